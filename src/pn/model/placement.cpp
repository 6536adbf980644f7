/*
 * Turns elements that arrive through the rdzeps calls into display objects filed in the octree.
 * The placing functions turn away input that is not finite, choose an object type, copy the
 * geometry into model storage, mostly in single precision, and hand the object to file_object.
 * That step reads the type and the geometry to find the box, so both must be complete before it.
 * Some kinds pass through others: a revolved line becomes two conic sections for place_proj_arc,
 * and a complex shape of vertices alone goes to place_shape, which falls back to
 * place_cshape_object for a polygon it cannot hold.
 */
#include "pn/model/placement.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/status.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/object_routines.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/shapes/triangulate.hpp"
#include "rdzeps/zeps_element.hpp"
#include "vhl/bspline_build.hpp"

namespace {

using base::Vec3;
using base::Vec3f;

constexpr double two_pi = 2.0 * std::numbers::pi;
/// A revolution sweep beyond a full turn by more than this is cut to a full turn.
constexpr double sweep_tolerance = 0.01;
/// Most point pairs one projected line string holds (its count is 16 bits).
constexpr std::size_t proj_lstr_pairs_max = 32767;

// A double that is finite but beyond the range of float does not stay finite here, so a check of
// the doubles alone is not enough: file_object checks the box again, and place_mesh checks the
// converted corners.
Vec3f to_float(const Vec3& v) {
    return {float(v.x), float(v.y), float(v.z)};
}

bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool finite(const Vec3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Covers the same fields that section_of copies; a field added to one belongs in the other too.
bool finite_conic(const zeps_conic& c) {
    return finite(c.origin) && finite(c.x_axis) && finite(c.y_axis) && std::isfinite(c.primary_radius) &&
           std::isfinite(c.secondary_radius) && std::isfinite(c.start) && std::isfinite(c.sweep);
}

/// Whether every coordinate is finite, without a branch for each: x - x is 0 for a finite x and NaN
/// for an infinite one or a NaN, so the differences sum to 0 exactly when all are finite.
bool finite_points(std::span<const Vec3> points) {
    // An empty span leaves the sum at 0 and passes. The test needs strict floating-point rules: a
    // build that lets the compiler assume finite values may fold x - x to 0, and then everything
    // would pass.
    double sum = 0;
    for (const Vec3& p : points)
        sum += (p.x - p.x) + (p.y - p.y) + (p.z - p.z);
    return sum == 0;
}

/// Links, gives symbology and membership, computes the range and files the object. Returns false (the
/// object left unplaced) when its range is not finite.
bool file_object(display_object& object, const zeps_place_head& head, const zeps_place_tail& tail,
                 const zeps_linkage_key* key) {
    auto& tables = object_methods();
    // The range method is chosen by the object's type, so the type must be set before filing; a
    // type without an entry in the table uses range_default.
    range_method range = tables.range[std::size_t(object.type)];
    if (!range) range = range_default;
    Vec3f low, high;
    range(object, low, high, nullptr);
    if (!finite(low) || !finite(high)) return false;
    (void)tail;
    // Linking comes after the range check, so that a rejected object is never attached to its
    // element.
    int element = element_link_object(object, key, zeps_element_number());
    object.symbology = symbology_get(head.level, head.colour_index, head.colour, head.second_colour);
    object.membership = dset_record_for_element(std::uint32_t(element));
    // An element that its display set has moved is filed under the box of its moved geometry,
    // computed again with the transform. When that box is not finite, the unmoved box, already
    // known to be finite, is computed once more and used.
    if (object.membership && object.membership->move.moved) {
        range(object, low, high, &object.membership->move.transform);
        if (!finite(low) || !finite(high)) range(object, low, high, nullptr);
    }
    object.low = low;
    object.high = high;
    // With loading set, the insertion may draw the object at once, so its geometry, symbology,
    // membership and box must all be stored by now.
    rtree_insert(nullptr, object, low, high, true);
    return true;
}

arc_section section_of(const zeps_conic& c) {
    return {to_float(c.origin),        to_float(c.x_axis), to_float(c.y_axis), float(c.primary_radius),
            float(c.secondary_radius), float(c.start),     float(c.sweep)};
}

// The first section becomes the base and the second the top; the order is the caller's choice, and
// place_proj_arc puts the larger end of a cone first.
void store_proj_arc(proj_arc_geometry& g, const zeps_conic& a, const zeps_conic& b) {
    arc_section s = section_of(a), t = section_of(b);
    g.base_centre = s.centre;
    g.base_axis_u = s.axis_u;
    g.base_axis_v = s.axis_v;
    g.base_radius_u = s.radius_u;
    g.base_radius_v = s.radius_v;
    g.base_start = s.start;
    g.base_sweep = s.sweep;
    g.top_centre = t.centre;
    g.top_axis_u = t.axis_u;
    g.top_axis_v = t.axis_v;
    g.top_radius_u = t.radius_u;
    g.top_radius_v = t.radius_v;
    g.top_start = t.start;
    g.top_sweep = t.sweep;
}

// Compares bits rather than values, so 0 and -0 differ. Both users drop one of two values and keep
// the other in its place, which loses nothing only when they are identical.
bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool same_bits(const Vec3f& a, const Vec3f& b) {
    using bits = std::array<std::uint32_t, 3>;
    return std::bit_cast<bits>(a) == std::bit_cast<bits>(b);
}

/// The top section has the base's axes, start and sweep, so that a round_arc_object holds it.
bool top_shares_base(const proj_arc_geometry& g) {
    // Centres and radii are not compared, because a round_arc_object stores those separately for
    // each end.
    return same_bits(g.top_axis_u, g.base_axis_u) && same_bits(g.top_axis_v, g.base_axis_v) &&
           same_bits(g.top_start, g.base_start) && same_bits(g.top_sweep, g.base_sweep);
}

/// The corner test of a polygon in single precision: the normal, and whether all corners turn alike.
bool corner_test(std::span<const Vec3f> v, Vec3f& normal) {
    // Walks the closed loop of edges. At step w the cross product belongs to corner w - 1, between
    // the edge that enters it and the one that leaves it; e0, the closing edge, serves both the
    // first and the last step. The caller must pass at least one vertex, and place_shape passes
    // three or more.
    const std::size_t n = v.size();
    Vec3f e0 = v[0] - v[n - 1];
    Vec3f current = e0, sum{};
    bool convex = true;
    for (std::size_t w = 1; w <= n; ++w) {
        Vec3f previous = current;
        current = w < n ? v[w] - v[w - 1] : e0;
        Vec3f c = base::cross(previous, current);
        // A corner that turns against the sum so far is subtracted, so it strengthens the normal
        // instead of cancelling it, and marks the polygon concave. A straight corner has a zero
        // product and does not affect convexity. The normal's side is set by the first corner that
        // turns: if that one is the notch of an L, the normal points opposite to the one the other
        // corners give.
        if (w == 1 || base::dot(sum, c) >= 0) {
            sum += c;
        } else {
            sum -= c;
            convex = false;
        }
    }
    normal = base::normalized(sum);
    return convex;
}

void place_cshape_object(const zeps_place_head& head, std::span<const Vec3> entries,
                         std::span<const char> codes, const Vec3f& normal, const zeps_place_tail& tail) {
    // Entries and codes are copied into model storage, so the caller's buffers may be temporary.
    // The codes must be at least as long as the entries, since one count serves both arrays.
    auto* o = model_new<cshape_object>();
    o->type = obj_cshape;
    o->entry_count = std::int32_t(entries.size());
    o->normal = normal;
    o->entries = model_new_array<Vec3f>(entries.size());
    o->codes = model_new_array<char>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        o->entries[i] = to_float(entries[i]);
        o->codes[i] = codes[i];
    }
    file_object(*o, head, tail, tail.linkage);
}

/// The vertices in single precision, in a buffer of the calling thread kept for the next shape.
const std::vector<Vec3f>& shape_vertices(std::span<const Vec3> vertices) {
    // The returned reference shows this one buffer, so the next call on the same thread overwrites
    // it; a caller must finish with the vertices before another shape is placed.
    thread_local std::vector<Vec3f> v;
    v.resize(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
        v[i] = to_float(vertices[i]);
    return v;
}

/// A concave shape's strips in the words of shape_strip_view, and the cut points that its places
/// after the corners name.
struct shape_strips_built {
    std::vector<std::uint16_t> words;
    std::vector<Vec3f> cuts;
};

/// Most words a shape's strips take, and the places they can name.
constexpr std::size_t shape_strip_words_max = 0xFFFF;

/// Triangulates the polygon; a cut point is stored once however many strips pass through it. The
/// strips are listed last made first, the order in which shapes have always drawn them. False when
/// the strips do not fit 16-bit words (a shape then becomes a complex shape of one loop).
bool shape_strips_of(std::span<const Vec3f> corners, const Vec3f& normal, shape_strips_built& built) {
    thread_local std::vector<std::uint16_t> counts;
    thread_local std::vector<std::size_t> places;
    built.words.clear();
    built.cuts.clear();
    counts.clear();
    places.clear();
    // Places below this number name corners and places from it on name cut points: with 6 corners,
    // place 7 is the second cut point. place_shape stores its vertices in the same order.
    const std::size_t first_cut = corners.size();
    const int size = int(corners.size());
    triangulate_polygon(std::span<const int>(&size, 1), corners, normal,
                        [&](std::span<const Vec3f> strip, std::span<const int> sources, const Vec3f&) {
                            // A strip too long for 16 bits would be cut short here, but its places
                            // alone then exceed the word limit tested below, so the result is
                            // refused.
                            counts.push_back(std::uint16_t(strip.size()));
                            for (std::size_t i = 0; i < strip.size(); ++i) {
                                // A source of 0 or more is the index of a polygon corner; a
                                // negative one marks a point that the triangulation added where
                                // edges are cut.
                                if (sources[i] >= 0) {
                                    places.push_back(std::size_t(sources[i]));
                                    continue;
                                }
                                auto known =
                                    std::find_if(built.cuts.begin(), built.cuts.end(),
                                                 [&](const Vec3f& c) { return same_bits(c, strip[i]); });
                                // The place is worked out before the push: for a new point, known
                                // equals end(), which gives exactly the index it is about to get,
                                // and the push may invalidate the iterator.
                                places.push_back(first_cut + std::size_t(known - built.cuts.begin()));
                                if (known == built.cuts.end()) built.cuts.push_back(strip[i]);
                            }
                        });
    // A triangulation that yields no strip is still a success, with words left empty.
    if (counts.empty()) return true;
    // One word holds the strip count, one each strip's length and one each strip vertex: strips of
    // 3 and 4 vertices take 1 + 2 + 7 = 10 words. The second test keeps every place, cut points
    // included, within 16 bits.
    if (1 + counts.size() + places.size() > shape_strip_words_max ||
        first_cut + built.cuts.size() > shape_strip_words_max) {
        return false;
    }
    built.words.reserve(1 + counts.size() + places.size());
    built.words.push_back(std::uint16_t(counts.size()));
    built.words.insert(built.words.end(), counts.rbegin(), counts.rend());
    std::size_t end = places.size();
    for (std::uint16_t count : counts) {
        built.words.insert(built.words.end(), places.begin() + std::ptrdiff_t(end - count),
                           places.begin() + std::ptrdiff_t(end));
        end -= count;
    }
    return true;
}

} // namespace

// Near means that the smaller magnitude is more than 99.9% of the larger: 1000 and 999.5 are near,
// 1000 and 998 are not. Signs are ignored. Equal magnitudes are handled first, so that two zeros
// give 1 rather than 0 / 0; zero is near nothing else.
bool values_near(double x, double y) {
    double ax = std::fabs(x), ay = std::fabs(y);
    double ratio = ax == ay ? 1.0 : std::min(ax, ay) / std::max(ax, ay);
    return ratio > 0.999;
}

void place_proj_arc(const zeps_place_head& head, const zeps_conic& first_in, const zeps_conic& second_in,
                    const zeps_place_tail& tail) {
    if (!finite_conic(first_in) || !finite_conic(second_in)) return;
    zeps_conic first = first_in, second = second_in;
    const double r1 = first.primary_radius, r2 = second.primary_radius;
    const double s1 = first.sweep, s2 = second.sweep;
    object_type type = obj_proj_arc;
    // Round means that both sections are nearly circles, with nearly equal sweeps of about a full
    // turn. Everything else stays a general projected arc.
    bool round = values_near(r1, first.secondary_radius) && values_near(r2, second.secondary_radius) &&
                 values_near(s1, s2) && std::fabs(s1) / two_pi > 0.999;
    if (round) {
        // Near-equal radii make a pipe. Otherwise the centres must be further apart than half the
        // larger radius: radii 10 and 4 make a cone at distance 6 (12 > 10), but at distance 5 the
        // flat ring stays a projected arc.
        if (values_near(r1, r2))
            type = obj_pipe;
        else if (2.0 * base::length(second.origin - first.origin) > std::max(std::fabs(r1), std::fabs(r2)))
            type = obj_cone;
    }
    const bool larger_second = type == obj_cone && r2 > r1;
    // The cross product of the base's axes must point from the base towards the top. Swapping the
    // two axes reverses it; the radii and start angles can stay as they are because both sections
    // are nearly circles swept through a full turn. Both sections are swapped together, so axes
    // they share remain shared.
    if (type == obj_pipe || type == obj_cone) {
        Vec3 d = larger_second ? first.origin - second.origin : second.origin - first.origin;
        Vec3 n = larger_second ? base::cross(second.x_axis, second.y_axis)
                               : base::cross(first.x_axis, first.y_axis);
        if (base::dot(d, n) < 0) {
            std::swap(first.x_axis, first.y_axis);
            std::swap(second.x_axis, second.y_axis);
        }
    }
    proj_arc_geometry g;
    if (larger_second)
        store_proj_arc(g, second, first);
    else
        store_proj_arc(g, first, second);
    // Nearly equal is not enough for the smaller object, which has only one set of axes and
    // angles. A pipe or cone whose ends differ in some bit keeps its type but is held in a
    // proj_arc_object, so the type alone does not tell which struct it is; the top_shares_base
    // flag is set only on the smaller one.
    if ((type == obj_pipe || type == obj_cone) && top_shares_base(g)) {
        auto* o = model_new<round_arc_object>();
        o->type = type;
        o->flags = object_flag::top_shares_base;
        o->base_centre = g.base_centre;
        o->top_centre = g.top_centre;
        o->axis_u = g.base_axis_u;
        o->axis_v = g.base_axis_v;
        o->base_radius_u = g.base_radius_u;
        o->base_radius_v = g.base_radius_v;
        o->top_radius_u = g.top_radius_u;
        o->top_radius_v = g.top_radius_v;
        o->start = g.base_start;
        o->sweep = g.base_sweep;
        file_object(*o, head, tail, tail.linkage);
        return;
    }
    auto* o = model_new<proj_arc_object>();
    o->type = type;
    o->g = g;
    file_object(*o, head, tail, tail.linkage);
}

void place_rev_line(const zeps_place_head& head, const Vec3& start, const Vec3& end, const zeps_conic& axis,
                    const zeps_place_tail& tail) {
    if (!finite(start) || !finite(end) || !finite_conic(axis)) return;
    // Used below as a unit vector to project points on the axis, so the conic's two axes must be
    // perpendicular and of unit length.
    const Vec3 n = base::cross(axis.x_axis, axis.y_axis);
    const double ra = axis.primary_radius, rb = axis.secondary_radius;
    // Gives the section that an end point sweeps: centred at the foot of its perpendicular on the
    // axis, with radii in the proportion of the axis conic's. An end on the axis gets radius 0,
    // which values_near still accepts as a circle, so a line that meets the axis can become a
    // cone.
    auto section = [&](const Vec3& p) {
        Vec3 foot = axis.origin + n * base::dot(n, p - axis.origin);
        double ua = base::dot(p - foot, axis.x_axis), ub = base::dot(p - foot, axis.y_axis);
        // Zero radii are treated as circular, which avoids dividing by them.
        const bool elliptic = ra != rb && ra != 0 && rb != 0;
        if (elliptic) {
            // Stretches the component along the shorter axis so that the ellipse through the point
            // becomes a circle, whose radius is then the longer one. With ra = 4, rb = 2 and a
            // point at (0, 1), ub becomes 2, r is 2 and the radii are 2 and 1: the ellipse passes
            // through the point.
            if (rb < ra)
                ub *= ra / rb;
            else
                ua *= rb / ra;
        }
        double r = std::sqrt(ua * ua + ub * ub);
        zeps_conic c;
        c.origin = foot;
        c.x_axis = axis.x_axis;
        c.y_axis = axis.y_axis;
        c.primary_radius = r;
        c.secondary_radius = r;
        if (elliptic && rb < ra) c.secondary_radius = rb * r / ra;
        if (elliptic && rb > ra) c.primary_radius = ra * r / rb;
        c.start = axis.start;
        c.sweep = axis.sweep;
        return c;
    };
    place_proj_arc(head, section(start), section(end), tail);
}

void place_rev_arc(const zeps_place_head& head, const zeps_conic& profile, const zeps_conic& axis,
                   const zeps_place_tail& tail) {
    if (!finite_conic(profile) || !finite_conic(axis)) return;
    const double ra = profile.primary_radius, rb = profile.secondary_radius;
    Vec3 dir = base::normalized(base::cross(axis.x_axis, axis.y_axis));
    Vec3 offset = profile.origin - axis.origin;
    // What remains of the offset after its part along the axis is removed: the distance from the
    // section's centre to the axis of revolution.
    double distance = base::length(offset - dir * base::dot(offset, dir));
    double turn = std::fabs(profile.sweep) / two_pi;
    // An elbow needs a nearly circular section that does not reach across the axis, and a nearly
    // circular revolution that starts at exactly 0. With radius 2, a centre 5 from the axis
    // qualifies and a centre 1 from it does not. A profile sweep close to zero passes as well as a
    // full turn.
    bool elbow = distance >= std::max(ra, rb) && values_near(ra, rb) &&
                 values_near(axis.primary_radius, axis.secondary_radius) && (turn < 0.001 || turn > 0.999) &&
                 axis.start == 0.0;
    auto* o = model_new<rev_arc_object>();
    o->type = elbow ? obj_elbow : obj_rev_arc;
    rev_arc_geometry& g = o->g;
    arc_section s = section_of(profile);
    g.section_centre = s.centre;
    g.section_axis_u = s.axis_u;
    g.section_axis_v = s.axis_v;
    g.section_radius_u = s.radius_u;
    g.section_radius_v = s.radius_v;
    g.section_start = s.start;
    g.section_sweep = s.sweep;
    arc_section r = section_of(axis);
    g.axis_point = r.centre;
    g.rev_axis_u = r.axis_u;
    g.rev_axis_v = r.axis_v;
    g.rev_radius_u = r.radius_u;
    g.rev_radius_v = r.radius_v;
    g.rev_start = r.start;
    g.rev_sweep = r.sweep;
    // Overrides the sweep copied above. A sweep of 7 radians exceeds about 6.293, so the warning
    // gives about 401 degrees and a full turn is stored; an excess within the tolerance is kept
    // unchanged.
    if (axis.sweep > two_pi + sweep_tolerance) {
        base::print_status("Warning - element #%d sweep = %lf, truncating to 360 degrees",
                           int(zeps_element_number()), axis.sweep * 180.0 / std::numbers::pi);
        g.rev_sweep = float(two_pi);
    }
    file_object(*o, head, tail, tail.linkage);
}

void place_proj_lstring(const zeps_place_head& head, std::span<const Vec3> first,
                        std::span<const Vec3> second, const zeps_place_tail& tail) {
    // Points are paired by index, so the surplus of the longer string is dropped; a surface needs
    // at least two pairs.
    std::size_t n = std::min(first.size(), second.size());
    if (n < 2 || !finite_points(first.first(n)) || !finite_points(second.first(n))) return;
    // A longer surface is kept whole as consecutive pieces that share their boundary pairs.
    for (std::size_t begin = 0; begin + 1 < n; begin += proj_lstr_pairs_max - 1) {
        // With 40,000 pairs the first piece takes pairs 0 to 32,766 and the second begins again at
        // 32,766 with the remaining 7,234. The loop's condition stops before a piece of a single
        // pair.
        std::size_t pairs = std::min(proj_lstr_pairs_max, n - begin);
        proj_lstr_object* o = proj_lstr_new(pairs);
        Vec3f* points = o->points();
        Vec3f* normals = o->normals();
        for (std::size_t j = 0; j < pairs; ++j) {
            // The two strings alternate, first at even places and second at odd, so that
            // neighbouring pairs bound one face.
            points[2 * j] = to_float(first[begin + j]);
            points[2 * j + 1] = to_float(second[begin + j]);
        }
        for (std::size_t j = 0; j + 1 < pairs; ++j) {
            // One normal for each face between two pairs, hence one fewer than the pairs. It comes
            // from three of the four corners, in double precision before rounding; a face with no
            // area there keeps a zero normal instead of dividing by zero.
            Vec3 d1 = first[begin + j] - second[begin + j];
            Vec3 d2 = second[begin + j + 1] - second[begin + j];
            Vec3 c = base::cross(d1, d2);
            double len = base::length(c);
            normals[j] = to_float(len != 0 ? c / len : c);
        }
        file_object(*o, head, tail, tail.linkage);
    }
}

void place_ellipse(const zeps_place_head& head, const zeps_conic& e, const zeps_place_tail& tail) {
    if (!finite_conic(e)) return;
    auto* o = model_new<ellipse_object>();
    o->type = obj_ellipse;
    o->g.centre = to_float(e.origin);
    o->g.axis_u = to_float(e.x_axis);
    o->g.axis_v = to_float(e.y_axis);
    o->g.radius_u = float(e.primary_radius);
    o->g.radius_v = float(e.secondary_radius);
    // Computed from the stored, rounded axes; the order of the axes decides which side it points
    // to.
    o->g.normal = base::normalized(base::cross(o->g.axis_u, o->g.axis_v));
    file_object(*o, head, tail, tail.linkage);
}

void place_shape(const zeps_place_head& head, std::span<const Vec3> vertices, const zeps_place_tail& tail) {
    // Drops an explicit closing vertex, because corner_test closes the loop itself and a repeated
    // corner would add an edge of no length. Five points ending where they began leave four
    // corners.
    if (!vertices.empty() && vertices.back() == vertices.front())
        vertices = vertices.first(vertices.size() - 1);
    if (vertices.size() < 3 || !finite_points(vertices)) return;
    const std::vector<Vec3f>& v = shape_vertices(vertices);
    Vec3f normal;
    const bool convex = corner_test(v, normal);
    // Filled only for a concave polygon within the vertex limit, since the condition below stops
    // earlier otherwise. For a convex polygon it may still hold the strips of an earlier shape and
    // must not be read.
    thread_local shape_strips_built built;
    if (vertices.size() > std::size_t(shape_vertex_max) || (!convex && !shape_strips_of(v, normal, built))) {
        // Kept whole as a complex shape of one loop.
        std::vector<char> codes(vertices.size(), cshape_code::point);
        place_cshape_object(head, vertices, codes, normal, tail);
        return;
    }
    const std::size_t n = v.size();
    shape_object* o =
        convex ? shape_new(true, n, n) : shape_new(false, n, n + built.cuts.size(), built.words);
    o->normal = normal;
    Vec3f* slots = o->vertices();
    if (convex) {
        // Takes corners from both ends in turn, so that the slots run as one triangle strip across
        // the convex polygon: five corners are stored as 0, 4, 1, 3, 2.
        std::size_t lo = 0, hi = n - 1;
        for (std::size_t slot = 0; slot < n; ++slot)
            slots[slot] = (slot % 2 == 0) ? v[lo++] : v[hi--];
    } else {
        // Corners first, cut points after them, as the places in the strip words expect.
        std::copy(v.begin(), v.end(), slots);
        std::copy(built.cuts.begin(), built.cuts.end(), slots + n);
    }
    file_object(*o, head, tail, tail.linkage);
}

void place_facet(const zeps_place_head& head, const zeps_facet_args& f, const zeps_place_tail& tail) {
    if (!finite_points(f.vertices) || !finite_points(f.normals)) return;
    auto* o = model_new<facet_object>();
    o->type = obj_facet;
    for (std::size_t i = 0; i < 3; ++i) {
        o->s[i] = float(f.s[i]);
        o->t[i] = float(f.t[i]);
        o->normals[i] = to_float(f.normals[i]);
        o->vertices[i] = to_float(f.vertices[i]);
    }
    o->extent_x = float(f.extent.x);
    o->extent_y = float(f.extent.y);
    // Facets are filed without a linkage key, even when the tail has one; place_mesh does the
    // same.
    file_object(*o, head, tail, nullptr);
}

namespace {

/// A mesh's corners as the model keeps them, null for a mesh of no corners or of more than a facet's
/// corner word can name.
facet_mesh* keep_mesh_corners(const zeps_mesh_args& m) {
    const std::size_t n = std::min(m.points.size(), m.normals.size());
    if (n == 0 || n > mesh_facet_object::corner_max) return nullptr;
    auto* mesh = model_new<facet_mesh>();
    mesh->corner_count = std::uint32_t(n);
    mesh->extent_x = float(m.texture.u_extent);
    mesh->extent_y = float(m.texture.v_extent);
    mesh->points = model_new_array<Vec3f>(n);
    mesh->normals = model_new_array<Vec3f>(n);
    mesh->texture = model_new_array<std::array<float, 2>>(n);
    for (std::size_t i = 0; i < n; ++i) {
        mesh->points[i] = to_float(m.points[i]);
        mesh->normals[i] = to_float(m.normals[i]);
        // Texture coordinates come from the double-precision points, before rounding.
        mesh->texture[i] = {float(m.texture.s(m.points[i])), float(m.texture.t(m.points[i]))};
    }
    return mesh;
}

/// Whether the triangle shares a corner with one of the run's, given as their corner words. The
/// latest are looked at first: a neighbour is most often one of them.
bool shares_a_corner(const zeps_mesh_triangle& t, std::span<const std::uint32_t> run) {
    for (std::size_t i = run.size(); i-- > 0;) {
        // corner_max serves as a mask as well as a limit: it strips the reversed mark from the
        // word, so the mark's bit must lie outside it.
        const std::uint32_t c = run[i] & mesh_facet_object::corner_max;
        if (c == t.corners[0] || c == t.corners[1] || c == t.corners[2]) return true;
    }
    return false;
}

} // namespace

bool place_mesh(const zeps_place_head& head, const zeps_mesh_args& m,
                std::span<const zeps_mesh_triangle> triangles, const zeps_place_tail& tail) {
    // The corners are kept once and shared by every run of facets below. False means that no
    // corners could be kept; true does not promise that a triangle was placed.
    facet_mesh* mesh = keep_mesh_corners(m);
    if (!mesh) return false;
    // A corner whose point or normal is not finite in single precision places none of its triangles.
    thread_local std::vector<std::uint8_t> usable;
    usable.resize(mesh->corner_count);
    for (std::size_t i = 0; i < mesh->corner_count; ++i)
        usable[i] = finite(mesh->points[i]) && finite(mesh->normals[i]);
    std::array<std::uint32_t, 3 * facet_run_max> words{};
    std::size_t held = 0;
    // Files the triangles held so far as one object and starts an empty run; with none held it
    // does nothing. The mesh's first object is the first one that file_object accepts, so a
    // rejected run leaves that place for a later one.
    auto place_run = [&] {
        if (held == 0) return;
        mesh_facet_object* o = mesh_facets_new(*mesh, held);
        std::copy_n(words.begin(), 3 * held, o->corner_words());
        if (file_object(*o, head, tail, nullptr) && !mesh->first) mesh->first = o;
        held = 0;
    };
    for (const zeps_mesh_triangle& t : triangles) {
        // The index is compared with the count before usable is read, so a corner number out of
        // range skips the triangle rather than reading past the array.
        if (!std::all_of(t.corners.begin(), t.corners.end(),
                         [&](std::uint32_t c) { return c < mesh->corner_count && usable[c]; }))
            continue;
        // Each triangle joins a run only if it touches one already in it, so an object's box does
        // not span separate patches. Triangles (0, 1, 2) and (2, 1, 3) share a run; (7, 8, 9)
        // after them starts a new one. The test must come before the words are written, as a full
        // run has no room left.
        if (held == facet_run_max || (held > 0 && !shares_a_corner(t, std::span(words).first(3 * held))))
            place_run();
        // Bit k of reversed belongs to corner k and travels in that corner's word: a value of 2
        // marks only the second corner.
        for (std::size_t k = 0; k < 3; ++k)
            words[3 * held + k] =
                t.corners[k] | ((t.reversed >> k) & 1u ? mesh_facet_object::reversed_bit : 0u);
        ++held;
    }
    // The last run is still held when the triangles end.
    place_run();
    return true;
}

void place_cshape(const zeps_place_head& head, std::span<const Vec3> entries, std::span<const char> codes,
                  const zeps_place_tail& tail) {
    const std::size_t count = std::min(entries.size(), codes.size());
    entries = entries.first(count);
    codes = codes.first(count);
    if (count == 0 || !finite_points(entries)) return;
    Vec3f sum{}, origin{}, previous{};
    int points_seen = 0;
    bool complex = false;
    // Folds each product to the side of the sum, as corner_test does, so that loops or arcs
    // running the other way do not cancel the normal.
    auto accumulate = [&](const Vec3f& c) {
        if (base::dot(sum, c) >= 0)
            sum += c;
        else
            sum -= c;
    };
    for (std::size_t k = 0; k < count; ++k) {
        Vec3f p = to_float(entries[k]);
        if (codes[k] == cshape_code::point) {
            if (points_seen == 0) {
                origin = p;
            } else if (points_seen == 1) {
                previous = p - origin;
            } else {
                // Points form a fan from the first point of the whole shape, which carries on
                // through later loops; in a flat shape each product lies along the same normal,
                // whichever loop it comes from.
                Vec3f current = p - origin;
                accumulate(base::cross(previous, current));
                previous = current;
            }
            ++points_seen;
        } else if (codes[k] == cshape_code::arc) {
            complex = true;
            // An arc's two axes are in the next two entries and its radii in x and y of the third.
            // An arc cut short by the end adds nothing to the normal but still makes the shape
            // complex. The loop does not jump over these entries, so their codes must not be those
            // of a point, an arc or a new loop.
            if (k + 3 < count) {
                Vec3f u = to_float(entries[k + 1]) * float(entries[k + 3].x);
                Vec3f v = to_float(entries[k + 2]) * float(entries[k + 3].y);
                accumulate(base::cross(u, v));
            }
        } else if (codes[k] == cshape_code::new_loop && k + 1 < count) {
            complex = true;
        }
    }
    if (!complex) {
        // Only vertices: a shape. A final loop mark carries no vertex.
        thread_local std::vector<Vec3> vertices;
        vertices.clear();
        for (std::size_t k = 0; k < count; ++k)
            if (codes[k] == cshape_code::point) vertices.push_back(entries[k]);
        // place_shape copies these into a different buffer and never comes back to this function,
        // so the vertices stay intact during the call.
        place_shape(head, vertices, tail);
        return;
    }
    place_cshape_object(head, entries, codes, base::normalized(sum), tail);
}

void place_bsurf(const zeps_place_head& head, const zeps_bsurf_args& s, const zeps_place_tail& tail) {
    // Multiplied in 64 bits so that large counts do not overflow. Both counts must be positive
    // before first() is reached, since the tests run in order.
    const std::int64_t poles = std::int64_t(s.poles_per_row) * std::int64_t(s.rows);
    if (s.poles_per_row <= 0 || s.rows <= 0 || std::int64_t(s.poles.size()) < poles ||
        !finite_points(s.poles.first(std::size_t(poles)))) {
        return;
    }
    GBspSurfaceSource src;
    src.uOrder = s.u_order;
    src.vOrder = s.v_order;
    // Knots are passed on only when there is both a pointer and a positive count; otherwise the
    // source's knots stay as they were constructed.
    if (s.u_knots && s.u_knot_count > 0) src.uKnots = {s.u_knots, std::size_t(s.u_knot_count)};
    if (s.v_knots && s.v_knot_count > 0) src.vKnots = {s.v_knots, std::size_t(s.v_knot_count)};
    src.nu = s.poles_per_row;
    src.nv = s.rows;
    src.poles = s.poles.data();
    src.weights = s.weights;
    src.boundaryCount = std::int32_t(s.boundary.size());
    src.boundaryPoints = s.boundary.empty() ? nullptr : s.boundary.data();
    src.uClosed = s.closed_u != 0;
    src.vClosed = s.closed_v != 0;
    src.holeFlag = s.boundary.empty() ? true : s.solid != 0;
    GBspSurface* surface = ViewBuildGBspSurface(src, model_surface_storage);
    if (!surface) {
        base::print_status("place_bsurf out of memory\n");
        return;
    }
    auto* o = model_new<bsurf_object>();
    o->type = obj_bsurf;
    o->surface = surface;
    // A surface whose object has no finite range stays in its storage, unused, until the reset.
    if (file_object(*o, head, tail, tail.linkage)) model_keep_surface(surface);
}

void place_text(const zeps_place_head& head, const zeps_text_args& t, const zeps_place_tail& tail) {
    if (!finite(t.origin) || !finite(t.x_axis) || !finite(t.y_axis) || !std::isfinite(t.width) ||
        !std::isfinite(t.height)) {
        return;
    }
    auto* o = model_new<text_object>();
    o->type = obj_text;
    o->origin = t.origin;
    o->x_dir = t.x_axis;
    o->y_dir = t.y_axis;
    o->char_width = t.width;
    o->char_height = t.height;
    o->length = std::uint32_t(t.characters.size());
    // One more than the length, for the closing zero that length leaves out. The copy is skipped
    // for empty text because memcpy must not be given a null pointer, even for no bytes.
    o->text = model_new_array<char>(t.characters.size() + 1);
    if (!t.characters.empty()) std::memcpy(o->text, t.characters.data(), t.characters.size());
    o->text[t.characters.size()] = '\0';
    file_object(*o, head, tail, tail.linkage);
}

// Must run before elements are read, because the placing functions receive them through these
// registrations.
void placement_register() {
    rdzeps_bsurf(place_bsurf);
    rdzeps_cshape(place_cshape);
    rdzeps_ellipse(place_ellipse);
    rdzeps_proj_arc(place_proj_arc);
    rdzeps_rev_line(place_rev_line);
    rdzeps_rev_arc(place_rev_arc);
    rdzeps_shape(place_shape);
    rdzeps_facet(place_facet);
    rdzeps_mesh(place_mesh);
    rdzeps_text(place_text);
    rdzeps_proj_lstring(place_proj_lstring);
}

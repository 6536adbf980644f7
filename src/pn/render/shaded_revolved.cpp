// Shaded elbows (the facing half of a bent tube) and revolved arcs (in full, with true normals).
#include <algorithm>
#include <array>
#include <cmath>

#include "pn/model/object_routines.hpp"
#include "pn/render/draw_common.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/facet_output.hpp"
#include "pn/render/gl_object_state.hpp"

using base::Vec3f;
using namespace draw_detail;

namespace {

/// Points of one ring or column.
constexpr int column_points_max = segment_count_max + 1;

// Drops p at right angles onto the axis line; axis must have unit length. With the axis along z
// through the origin, p = (3, 4, 5) gives (0, 0, 5).
Vec3f foot_point(const rev_arc_geometry& g, const Vec3f& axis, const Vec3f& p) {
    return g.axis_point + axis * dot(p - g.axis_point, axis);
}

// One cross-section or one swept path, with points and normals paired by index. A run of n
// segments fills n + 1 entries, so callers must keep n at or below column_points_max - 1.
struct ring {
    std::array<Vec3f, column_points_max> points;
    std::array<Vec3f, column_points_max> normals;
};

/// The half of the tube's ring at centre c facing the eye: h + 1 points.
void elbow_ring(const Vec3f& c, const Vec3f& tangent, const Vec3f& eye, float r, int h, float hc, float hs,
                ring& out) {
    // w is square to both the line of sight and the tangent, which puts it on the silhouette; m is
    // then the part of the eye direction across the tube. The points run from w through m to -w.
    const Vec3f w = normalized(cross(eye - c, tangent));
    const Vec3f m = cross(tangent, w);
    Vec3f prev = w * r;
    Vec3f cur = w * (r * hc) + m * (r * hs);
    for (int k = 0; k <= h; ++k) {
        out.points[std::size_t(k)] = c + prev;
        out.normals[std::size_t(k)] = normalized(prev);
        // Cosine recurrence: each offset follows from the two before it, without a sine or cosine
        // per point. For h = 2, hc is 0 and the offsets are w, m and -w, times r.
        const Vec3f next = cur * (2 * hc) - prev;
        prev = cur;
        cur = next;
    }
}

// Both rings must hold at least count entries, indexed in the same direction, because equal
// indices are joined across the strip.
void strip_between(const ring& a, const ring& b, int count) {
    auto& rec = gl();
    rec.begin(platform::gl_primitive::triangle_strip);
    for (int k = 0; k < count; ++k) {
        send(rec, a.normals[std::size_t(k)], a.points[std::size_t(k)]);
        send(rec, b.normals[std::size_t(k)], b.points[std::size_t(k)]);
    }
    rec.end();
}

} // namespace

// Places a half ring at each step along the bend's centre line and joins neighbouring rings with a
// strip. The centre line starts on rev_axis_u, so rev_start plays no part.
void elbow_draw_shaded(display_object& object, const view_record& view) {
    auto& g = static_cast<rev_arc_object&>(object).g;
    const dset_move* move = membership_move(object.membership);
    const Vec3f axis = cross(g.rev_axis_u, g.rev_axis_v);
    const Vec3f foot = foot_point(g, axis, g.section_centre);
    int h = segment_count(view, g.section_radius_u, g.section_radius_v, foot, move, segment_kind::half_circle,
                          nullptr);
    if (h < 1) return;
    const float radius = length(g.section_centre - foot);
    // The outermost path of the bend is the longest, so its radius sets the number of steps. A
    // bend radius of 10 with a tube radius of 2 is measured at 12.
    const float outer = radius + g.section_radius_u;
    const int ns = std::min(segment_count(view, outer, outer, foot, move, segment_kind::arc, &g.rev_sweep),
                            column_points_max - 1);
    if (ns < 1) return;
    const material_result r = set_gl_material(view, symbology_of(object), object.membership, false);
    if (r == material_result::tessellate) return tessellate_for_view(view, object, rev_arc_tessellate);
    if (r != material_result::draw) return;
    // Two segments are the least that reach out towards the eye; a single one would join w
    // straight to -w. The upper limit keeps h + 1 points inside a ring.
    h = std::clamp(h, 2, column_points_max - 1);
    float hc, hs;
    half_step(h, hc, hs);

    const float step = g.rev_sweep / float(ns);
    Vec3f prev = g.rev_axis_u * radius;
    Vec3f cur = g.rev_axis_u * (radius * std::cos(step)) + g.rev_axis_v * (radius * std::sin(step));
    const float twice_cos = 2 * std::cos(step);
    // For a positive step below a half turn this points along -axis, so cross(offset, bend)
    // follows the direction of travel: an offset along rev_axis_u gives a tangent along
    // rev_axis_v. A negative step reverses both.
    Vec3f bend = normalized(cross(cur, prev));
    // A path step of a half turn leaves the two offsets parallel: bend about the axis instead.
    if (length(bend) == 0) bend = g.rev_sweep > 0 ? -axis : axis;
    // The rings are worked out in the object's unmoved coordinates, so the eye is taken back
    // through the inverse move; otherwise the wrong half of a moved tube would be chosen.
    const Vec3f eye = move ? move_point(move->inverse, view.eye_f) : view.eye_f;

    ring rings[2];
    auto ring_at = [&](const Vec3f& offset, ring& out) {
        const Vec3f centre = foot + offset;
        elbow_ring(centre, normalized(cross(offset, bend)), eye, g.section_radius_u, h, hc, hs, out);
    };
    ring_at(prev, rings[0]);
    for (int j = 0; j < ns; ++j) {
        // Two buffers serve the whole bend. Step 0 fills rings[1] beside the first ring, and step
        // 1 overwrites rings[0], which the strip before it has finished with.
        ring_at(cur, rings[(j + 1) & 1]);
        strip_between(rings[j & 1], rings[(j + 1) & 1], h + 1);
        const Vec3f next = cur * twice_cos - prev;
        prev = cur;
        cur = next;
    }
}

namespace {

/// A section point's path: its foot, radial offset and normal parts, revolved step by step.
struct path_walk {
    // The prev members belong to the point about to be output and the cur members to the one after
    // it, so a caller reads prev first and then advances. The foot and the axial part of the
    // normal stay fixed, as turning about the axis does not change them.
    Vec3f foot, axial_normal;
    Vec3f offset_prev, offset_cur, normal_prev, normal_cur;
    float twice_cos;

    void advance() {
        const Vec3f o = offset_cur * twice_cos - offset_prev;
        const Vec3f n = normal_cur * twice_cos - normal_prev;
        offset_prev = offset_cur;
        offset_cur = o;
        normal_prev = normal_cur;
        normal_cur = n;
    }
};

/// Semi-axes along rev_axis_u and rev_axis_v of the path ellipse through the radial vector v.
void path_radii(const rev_arc_geometry& g, const Vec3f& v, float& pu, float& pv) {
    // Solves v = u * pu * cos(rev_start) + v-axis * pv * sin(rev_start) for the semi-axes.
    // Dividing by the larger of cosine and sine keeps the divisor well away from zero, and the
    // other semi-axis follows from the ratio of the radii. With rev_start 0, radii 2 and 1, and a
    // vector of 3 along rev_axis_u, pu is 3 and pv is 1.5.
    const float c = std::cos(g.rev_start), s = std::sin(g.rev_start);
    if (std::fabs(c) > std::fabs(s)) {
        pu = dot(v, g.rev_axis_u) / c;
        pv = g.rev_radius_u != 0 ? pu * g.rev_radius_v / g.rev_radius_u : 0;
    } else {
        pv = dot(v, g.rev_axis_v) / s;
        pu = g.rev_radius_v != 0 ? pv * g.rev_radius_u / g.rev_radius_v : 0;
    }
}

// Sweeps one section point along its path and stores nrev + 1 vertices with their normals. nrev
// must be at least 1, as it divides the sweep, and must fit the ring.
void column(const rev_arc_geometry& g, const Vec3f& axis, const Vec3f& point, const Vec3f& section_normal,
            int nrev, const Vec3f& eye, ring& out) {
    const Vec3f foot = foot_point(g, axis, point);
    const Vec3f radial = point - foot;
    const Vec3f axial = axis * dot(section_normal, axis);
    // Only the part of the normal across the axis turns with the path, so it is split off and
    // walked like a second offset.
    const Vec3f nu = section_normal - axial;
    float pu, pv, qu, qv;
    path_radii(g, radial, pu, pv);
    path_radii(g, nu, qu, qv);
    const float step = g.rev_sweep / float(nrev);
    const float a1 = g.rev_start + step;
    path_walk w{foot,
                axial,
                radial,
                g.rev_axis_u * (pu * std::cos(a1)) + g.rev_axis_v * (pv * std::sin(a1)),
                nu,
                g.rev_axis_u * (qu * std::cos(a1)) + g.rev_axis_v * (qv * std::sin(a1)),
                2 * std::cos(step)};
    for (int i = 0; i <= nrev; ++i) {
        const Vec3f vertex = w.foot + w.offset_prev;
        Vec3f normal = w.axial_normal + w.normal_prev;
        // Each normal is turned at its own vertex, since one swept surface can show its inner side
        // in one place and its outer side in another.
        turn_towards(normal, eye, vertex);
        out.points[std::size_t(i)] = vertex;
        out.normals[std::size_t(i)] = normalized(normal);
        w.advance();
    }
}

} // namespace

// Walks the section arc point by point, sweeps each point into a column and joins neighbouring
// columns with strips.
void rev_arc_draw_shaded(display_object& object, const view_record& view) {
    auto& g = static_cast<rev_arc_object&>(object).g;
    const dset_move* move = membership_move(object.membership);
    const Vec3f axis = cross(g.rev_axis_u, g.rev_axis_v);
    const Vec3f foot = foot_point(g, axis, g.section_centre);
    // This count needs no cap to fit a buffer: section points are made one at a time and only two
    // columns are held at once.
    const int nsec = segment_count(view, g.section_radius_u, g.section_radius_v, foot, move,
                                   segment_kind::arc, &g.section_sweep);
    if (nsec < 1) return;
    // An upper bound on the distance of a section point from the axis, so that the longest path
    // sets the step count. A centre 10 from the axis with section radii 2 and 3 gives 13.
    const float reach = length(g.section_centre - foot) + std::max(g.section_radius_u, g.section_radius_v);
    // A column never holds more than its buffer: very long negative sweeps are cut to its count.
    const int nrev = std::min(segment_count(view, reach, reach, foot, move, segment_kind::arc, &g.rev_sweep),
                              column_points_max - 1);
    if (nrev < 1) return;
    const material_result r = set_gl_material(view, symbology_of(object), object.membership, false);
    if (r == material_result::tessellate) return tessellate_for_view(view, object, rev_arc_tessellate);
    if (r != material_result::draw) return;

    const Vec3f su = g.section_axis_u, sv = g.section_axis_v;
    const float step = g.section_sweep / float(nsec);
    auto offset = [&](float t) {
        return su * (g.section_radius_u * std::cos(t)) + sv * (g.section_radius_v * std::sin(t));
    };
    auto normal = [&](float t) {
        // The radii change places because an ellipse's normal goes as cos/radius_u and
        // sin/radius_v; multiplying both by the two radii removes the divisions. The result is not
        // of unit length, and column normalises it after adding its parts.
        return su * (g.section_radius_v * std::cos(t)) + sv * (g.section_radius_u * std::sin(t));
    };
    Vec3f o_prev = offset(g.section_start), o_cur = offset(g.section_start + step);
    Vec3f n_prev = normal(g.section_start), n_cur = normal(g.section_start + step);
    const float twice_cos = 2 * std::cos(step);

    ring columns[2];
    column(g, axis, g.section_centre + o_prev, n_prev, nrev, view.eye_f, columns[0]);
    for (int j = 0; j < nsec; ++j) {
        column(g, axis, g.section_centre + o_cur, n_cur, nrev, view.eye_f, columns[(j + 1) & 1]);
        strip_between(columns[j & 1], columns[(j + 1) & 1], nrev + 1);
        // Point offsets and normals share the angle step, so one factor carries both forward.
        const Vec3f o = o_cur * twice_cos - o_prev, n = n_cur * twice_cos - n_prev;
        o_prev = o_cur;
        o_cur = o;
        n_prev = n_cur;
        n_cur = n;
    }
}

/*
 * Cuts ellipses, arc sections, revolved arcs and complex shapes into straight pieces. With a view
 * the chord counts come from segment_count; without one they are fixed, so the points do not
 * depend on the screen. Points along a curve come from a cosine recurrence instead of trigonometry
 * at every step. The two revolved-arc strokers either hand polylines to a sink, when there is a
 * view, or widen a range, when there is none. The circular one strokes each turned section through
 * arc_stroke_silhouette and joins it to the one before, but collects its range by a vector walk
 * over all sections at once.
 */
#include "pn/shapes/strokers.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "pn/shapes/segment_count.hpp"

namespace {

using base::Vec3f;

/// Chords of every curve stroked without a view.
constexpr int viewless_chords = 36;
/// The most chords segment_count gives an arc of any sweep (sweeps count up to 64 radians), so
/// that the mesh stroker's points fit buffers on the stack.
constexpr int mesh_chords_max = int(segment_count_max * 64.0f / (2 * std::numbers::pi_v<float>)) + 1;
using mesh_points = std::array<Vec3f, std::size_t(mesh_chords_max) + 1>;
/// Chords of a complex-shape arc stroked without a view.
constexpr int viewless_cshape_chords = 50;
/// An arc whose sweep is at most this is open (its ends are drawn).
constexpr float open_sweep_limit = 1.999f * std::numbers::pi_v<float>;

/// Offsets of centre + ru cos(t) u + rv sin(t) v for t = start + k d, by the cosine recurrence.
struct conic_walk {
    // The offsets at start - d and at start. After construction current is the curve's first
    // offset, and the first call of next() gives the one at start + d.
    Vec3f previous, current;
    float two_cos = 0;
    conic_walk(const Vec3f& u, const Vec3f& v, float ru, float rv, float start, float d) {
        previous = u * (ru * std::cos(start - d)) + v * (rv * std::sin(start - d));
        current = u * (ru * std::cos(start)) + v * (rv * std::sin(start));
        two_cos = 2.0f * std::cos(d);
    }
    Vec3f next() {
        // Rests on cos(t + d) = 2 cos(d) cos(t) - cos(t - d), which holds for the sine too and so
        // for the whole vector. With d at 60 degrees and t = 0 the cosine part is 1 * 1 - 0.5 =
        // 0.5. Each step builds on the last two, so rounding errors carry forward.
        Vec3f n = current * two_cos - previous;
        previous = current;
        current = n;
        return n;
    }
};

void widen(wire_range& range, const Vec3f& p) {
    if (!range.started) {
        range.low = range.high = p;
        range.started = true;
        return;
    }
    // The order of the arguments matters: std::min and std::max return the first when a comparison
    // fails, so a coordinate that is not a number leaves the range as it was.
    range.low = {std::min(range.low.x, p.x), std::min(range.low.y, p.y), std::min(range.low.z, p.z)};
    range.high = {std::max(range.high.x, p.x), std::max(range.high.y, p.y), std::max(range.high.z, p.z)};
}

/// Hands a polyline to the sink when drawing, or widens the range when collecting.
struct stroke_output {
    // When both pointers are set the range wins; when neither is, the polylines are dropped.
    const polyline_sink* sink;
    wire_range* range;
    void operator()(std::span<const Vec3f> pts) const {
        if (range) {
            for (const Vec3f& p : pts)
                widen(*range, p);
        } else if (sink) {
            (*sink)(pts);
        }
    }
};

/// Sections of the viewless circular mesh, padded to a multiple of eight for the section-wise loop.
constexpr int range_sections = viewless_chords + 1;
// 37 sections become 40 lanes, leaving three spare ones at the end.
constexpr int range_lanes = (range_sections + 7) / 8 * 8;

/// One coordinate of every section of the range walk, a lane a section.
struct range_lanes_of {
    alignas(32) float x[range_lanes];
    alignas(32) float y[range_lanes];
    alignas(32) float z[range_lanes];
};

/// The walk's state across the sections: point offsets, centres and each section's bounds.
struct range_lane_set {
    // The fields before and at hold offsets from the section's centre, while low and high are
    // bounds of finished points with the centre added.
    range_lanes_of centre{}, before{}, at{}, low{}, high{};
};

/// One coordinate of a few sections' walk, in vectors of V's width.
template <typename V> struct range_walk {
    V cur, prev, cen, lo, hi;
    [[gnu::always_inline]] void load(const float* at, const float* before, const float* centre,
                                     const float* low, const float* high) {
        // Copying with memcpy lets plain float arrays be read as vectors without breaking the
        // aliasing rules.
        std::memcpy(&cur, at, sizeof(V));
        std::memcpy(&prev, before, sizeof(V));
        std::memcpy(&cen, centre, sizeof(V));
        std::memcpy(&lo, low, sizeof(V));
        std::memcpy(&hi, high, sizeof(V));
    }
    [[gnu::always_inline]] void store(float* low, float* high) const {
        std::memcpy(low, &lo, sizeof(V));
        std::memcpy(high, &hi, sizeof(V));
    }
    /// Widens the bounds by the current points.
    [[gnu::always_inline]] void widen() {
        const V p = cen + cur;
        // Written so that a failed comparison keeps the old bound, as std::min and std::max do in
        // the scalar widen. Swapping the operands would change what happens on equal values and on
        // values that are not numbers.
        lo = p < lo ? p : lo;
        hi = hi < p ? p : hi;
    }
    /// The next point of every lane by the cosine recurrence, and the bounds widened by it.
    [[gnu::always_inline]] void step(float two_cos) {
        const V n = cur * two_cos - prev;
        prev = cur;
        cur = n;
        widen();
    }
};

/// Walks every section's points and widens its bounds: a few lanes of each axis at a time, the three
/// axes side by side, every step in registers. Each lane takes the same operations in the same order
/// as a walk of its own, whatever the width.
template <typename V> [[gnu::always_inline]] inline void walk_range_lanes(range_lane_set& l, float two_cos) {
    constexpr int width = int(sizeof(V) / sizeof(float));
    // Lets the loop run without a remainder: 40 lanes are ten vectors of four or five of eight.
    static_assert(range_lanes % width == 0);
    for (int i = 0; i < range_lanes; i += width) {
        range_walk<V> x, y, z;
        x.load(l.at.x + i, l.before.x + i, l.centre.x + i, l.low.x + i, l.high.x + i);
        y.load(l.at.y + i, l.before.y + i, l.centre.y + i, l.low.y + i, l.high.y + i);
        z.load(l.at.z + i, l.before.z + i, l.centre.z + i, l.low.z + i, l.high.z + i);
        // Counts the first point, which step() would pass over; the 36 steps that follow bring
        // each section to 37 points.
        x.widen();
        y.widen();
        z.widen();
        for (int k = 1; k <= viewless_chords; ++k) {
            x.step(two_cos);
            y.step(two_cos);
            z.step(two_cos);
        }
        x.store(l.low.x + i, l.high.x + i);
        y.store(l.low.y + i, l.high.y + i);
        z.store(l.low.z + i, l.high.z + i);
    }
}

using range_vector4 = float __attribute__((vector_size(16)));
using range_vector8 = float __attribute__((vector_size(32)));

/// Whether the wide walk may run where the processor has it.
std::atomic<bool>& range_wide_allowed() {
    // Affects speed and not results, since both widths compute the same values. No other data
    // depends on the flag, so relaxed access is enough.
    static std::atomic<bool> allowed{true};
    return allowed;
}

void walk_range_lanes_narrow(range_lane_set& l, float two_cos) {
    walk_range_lanes<range_vector4>(l, two_cos);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
/// Eight lanes a vector on processors that have them; the operations stay the same, so do the bits.
[[gnu::target("avx2")]] void walk_range_lanes_wide(range_lane_set& l, float two_cos) {
    // The target names avx2 alone. Adding fma would let the compiler fuse the multiplication and
    // subtraction of the recurrence, which rounds once instead of twice and could change the last
    // bits.
    walk_range_lanes<range_vector8>(l, two_cos);
}

void walk_range(range_lane_set& l, float two_cos) {
    // The processor is asked once. The wide walk must not be entered without this test, as its
    // instructions do not exist on every x86-64 processor.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && range_wide_allowed().load(std::memory_order_relaxed))
        walk_range_lanes_wide(l, two_cos);
    else
        walk_range_lanes_narrow(l, two_cos);
}
#else
// Elsewhere the narrow walk is the one choice, and rev_arc_range_allow_wide has no effect.
void walk_range(range_lane_set& l, float two_cos) {
    walk_range_lanes_narrow(l, two_cos);
}
#endif

/// The range of the viewless circular mesh. Every point is the one the stroking walk gives (the same
/// operations in the same order), but the walk runs across all sections at once, and each section
/// keeps its own low and high corners; folding them in section order then leaves exactly what
/// widening point by point gives, ties and all.
void rev_arc_circular_range(const std::array<Vec3f, range_sections>& centres,
                            const std::array<Vec3f, range_sections>& axes_u,
                            const std::array<Vec3f, range_sections>& axes_v, const rev_arc_geometry& g,
                            wire_range& range) {
    range_lane_set l;
    range_lanes_of &centre = l.centre, &before = l.before, &at = l.at, &low = l.low, &high = l.high;
    const float d = g.section_sweep / float(viewless_chords);
    float two_cos = 0;
    for (int i = 0; i < range_lanes; ++i) {
        // The spare lanes 37 to 39 repeat section 0, so they compute on ordinary values; the fold
        // at the end does not read them.
        const int from = i < range_sections ? i : 0;
        const conic_walk walk(axes_u[std::size_t(from)], axes_v[std::size_t(from)], g.section_radius_u,
                              g.section_radius_v, g.section_start, d);
        // Depends on the step angle alone, so it is the same for every section and one value
        // serves all lanes.
        two_cos = walk.two_cos;
        const Vec3f& c = centres[std::size_t(from)];
        centre.x[i] = c.x, centre.y[i] = c.y, centre.z[i] = c.z;
        before.x[i] = walk.previous.x, before.y[i] = walk.previous.y, before.z[i] = walk.previous.z;
        at.x[i] = walk.current.x, at.y[i] = walk.current.y, at.z[i] = walk.current.z;
        low.x[i] = low.y[i] = low.z[i] = INFINITY;
        high.x[i] = high.y[i] = high.z[i] = -INFINITY;
    }
    walk_range(l, two_cos);
    // The lanes began unbounded so that a point that is not a number is passed over as widening
    // passes it over; only the very first point sets the range whatever it is.
    if (!range.started) {
        range.low = range.high = centres[0] + conic_walk(axes_u[0], axes_v[0], g.section_radius_u,
                                                         g.section_radius_v, g.section_start, d)
                                                  .current;
        range.started = true;
    }
    // Stops before the spare lanes. A bound that is still infinite, because none of its points was
    // a number, changes nothing here.
    for (int i = 0; i < range_sections; ++i) {
        const Vec3f lo{low.x[i], low.y[i], low.z[i]}, hi{high.x[i], high.y[i], high.z[i]};
        range.low = {std::min(range.low.x, lo.x), std::min(range.low.y, lo.y), std::min(range.low.z, lo.z)};
        range.high = {std::max(range.high.x, hi.x), std::max(range.high.y, hi.y),
                      std::max(range.high.z, hi.z)};
    }
}

} // namespace

// Returns the number of points written, one more than the chords, or 0 when the ellipse is too
// small on the screen to draw.
int ellipse_stroke(const ellipse_geometry& e, const view_record* view, const dset_move* move,
                   std::array<Vec3f, ellipse_stroke_max>& points) {
    int n = viewless_chords;
    if (view) {
        n = segment_count(*view, e.radius_u, e.radius_v, e.centre, move, segment_kind::full_circle, nullptr);
        if (n < 1) return 0;
        // The step tables begin at 4, and step_cos gives 0 below that. A count of 2, left after
        // halving for display quality, is therefore raised to a four-sided outline.
        n = std::clamp(n, 4, ellipse_stroke_max - 1);
    }
    const float c = step_cos(n), s = step_sin(n);
    Vec3f o0 = e.axis_u * e.radius_u;
    // The recurrence needs two offsets to start from: the one at angle 0 and the one a full turn /
    // n further on.
    Vec3f o1 = e.axis_u * (e.radius_u * c) + e.axis_v * (e.radius_v * s);
    points[0] = e.centre + o0;
    points[1] = e.centre + o1;
    // The last point, k = n, comes back to the first up to rounding and is not set equal to it.
    for (int k = 2; k <= n; ++k) {
        Vec3f o2 = o1 * (2.0f * c) - o0;
        points[std::size_t(k)] = e.centre + o2;
        o0 = o1;
        o1 = o2;
    }
    return n + 1;
}

// Gives the bounds of the points ellipse_stroke makes without a view, but keeps no points. The
// operations and their order match that function, so a change to one recurrence has to be made in
// the other. Three coordinates go side by side in one vector and the fourth lane stays 0.
void ellipse_stroke_box(const ellipse_geometry& e, Vec3f& low, Vec3f& high) {
    using point_lanes = float __attribute__((vector_size(16)));
    auto lanes_of = [](const Vec3f& p) { return point_lanes{p.x, p.y, p.z, 0.0f}; };
    const int n = viewless_chords;
    const float c = step_cos(n), s = step_sin(n);
    const float two_cos = 2.0f * c;
    const point_lanes centre = lanes_of(e.centre);
    point_lanes o0 = lanes_of(e.axis_u * e.radius_u);
    point_lanes o1 = lanes_of(e.axis_u * (e.radius_u * c) + e.axis_v * (e.radius_v * s));
    // The first point sets both corners, as in the scalar widen.
    point_lanes lo = centre + o0, hi = lo;
    auto widen = [&](const point_lanes& p) {
        lo = p < lo ? p : lo;
        hi = hi < p ? p : hi;
    };
    widen(centre + o1);
    for (int k = 2; k <= n; ++k) {
        const point_lanes o2 = o1 * two_cos - o0;
        widen(centre + o2);
        o0 = o1;
        o1 = o2;
    }
    low = {lo[0], lo[1], lo[2]};
    high = {hi[0], hi[1], hi[2]};
}

// Strokes the arc and, with a view, finds the two places where the surface swept by it turns from
// facing the viewer to facing away. The offset from the centre stands in for the surface normal,
// so a negative product with the line of sight means facing the viewer.
void arc_stroke_silhouette(const view_record* view, const arc_section& arc, const dset_move* move,
                           arc_stroke_result& out) {
    int n = viewless_chords;
    if (view) {
        n = segment_count(*view, arc.radius_u, arc.radius_v, arc.centre, move, segment_kind::arc, &arc.sweep);
        n = std::max(n, 0);
    }
    // A sweep of several turns can ask for more chords than the array holds; the chords then
    // become longer and the arc still covers its whole sweep.
    if (n >= ellipse_stroke_max) n = ellipse_stroke_max - 1;
    if (arc.radius_u == 0 && arc.radius_v == 0) n = 0;
    out.silhouette_found = false;
    // A section with no radius, or too small on the screen, shrinks to its centre. Both silhouette
    // points are put there and reported as found, so the circular stroker still draws a line from
    // centre to centre and a thin pipe does not vanish.
    if (n == 0) {
        out.count = 1;
        out.points[0] = out.silhouette_a = out.silhouette_b = arc.centre;
        out.silhouette_found = true;
        return;
    }
    const float d = arc.sweep / float(n);
    conic_walk walk(arc.axis_u, arc.axis_v, arc.radius_u, arc.radius_v, arc.start, d);
    out.count = n + 1;
    // Without a view there is no line of sight: silhouette_found stays false and the two
    // silhouette points are left untouched.
    if (!view) {
        out.points[0] = arc.centre + walk.current;
        for (int k = 1; k <= n; ++k)
            out.points[std::size_t(k)] = arc.centre + walk.next();
        return;
    }
    std::array<Vec3f, ellipse_stroke_max> offsets;
    // The offset one step before the start gives the first point a sign to be compared with.
    Vec3f before = walk.previous;
    offsets[0] = walk.current;
    for (int k = 1; k <= n; ++k)
        offsets[std::size_t(k)] = walk.next();
    for (int k = 0; k <= n; ++k)
        out.points[std::size_t(k)] = arc.centre + offsets[std::size_t(k)];

    const bool moved = move && move->moved;
    // Stored geometry is never moved, so the eye and the line of sight are taken back into its
    // coordinates by the inverse instead.
    Vec3f eye = moved ? move_point(move->inverse, view->eye_f) : view->eye_f;
    Vec3f sight = view->target_f - view->eye_f;
    if (moved) sight = move_direction(move->inverse, sight);
    // In perspective the line of sight differs from point to point; in a parallel view one
    // direction serves all.
    auto sight_of = [&](const Vec3f& p) { return view->perspective ? p - eye : sight; };
    Vec3f prev_point = arc.centre + before;
    float p = base::dot(sight_of(prev_point), before);
    bool seen_a = false, seen_b = false;
    for (int k = 0; k <= n; ++k) {
        const Vec3f& pt = out.points[std::size_t(k)];
        float c = base::dot(sight_of(pt), offsets[std::size_t(k)]);
        // Of the two points on either side of the change, the one with the product nearer to zero
        // is taken: p = 0.2 and c = -0.5 choose the earlier point. Point b marks the turn towards
        // the viewer and point a the turn away. If a turn occurs more than once, the last one
        // stays.
        if (p >= 0 && c < 0) {
            out.silhouette_b = std::fabs(c) <= std::fabs(p) ? pt : prev_point;
            seen_b = true;
        } else if (p < 0 && c >= 0) {
            out.silhouette_a = std::fabs(c) < std::fabs(p) ? pt : prev_point;
            seen_a = true;
        }
        p = c;
        prev_point = pt;
    }
    out.silhouette_found = seen_a && seen_b;
}

// Strokes the mesh for any elliptic path: the section is cut into points once and each point is
// carried along an ellipse of its own. With a view the range is not widened, though a range whose
// mode is not 1 still ends the call.
void rev_arc_stroke(const rev_arc_geometry& g, const view_record* view, const dset_move* move,
                    const polyline_sink* sink, wire_range* range) {
    if (range && range->mode != 1) return;
    if (!view && !range) return;
    const stroke_output emit{view ? sink : nullptr, view ? nullptr : range};
    // Not normalised, so the feet on the axis come out right when rev_axis_u and rev_axis_v are
    // perpendicular unit vectors.
    const Vec3f a = base::cross(g.rev_axis_u, g.rev_axis_v);
    const Vec3f foot = g.axis_point + a * base::dot(g.section_centre - g.axis_point, a);
    int nsec = viewless_chords, nrev = viewless_chords;
    if (view) {
        nsec = segment_count(*view, g.section_radius_u, g.section_radius_v, foot, move, segment_kind::arc,
                             &g.section_sweep);
        if (nsec < 1) return;
        // The distance of the section's centre from the axis plus its larger radius, so that the
        // chords are fine enough for the outer side of the bend.
        float big = std::max(g.section_radius_u, g.section_radius_v) + base::length(g.section_centre - foot);
        nrev = segment_count(*view, big, big, foot, move, segment_kind::arc, &g.rev_sweep);
        if (nrev < 1) return;
    }
    // The point buffers have a fixed size on the stack, so a count above the bound must not get
    // past this line.
    if (nsec > mesh_chords_max || nrev > mesh_chords_max) return;
    mesh_points section;
    conic_walk walk(g.section_axis_u, g.section_axis_v, g.section_radius_u, g.section_radius_v,
                    g.section_start, g.section_sweep / float(nsec));
    section[0] = g.section_centre + walk.current;
    for (int k = 1; k <= nsec; ++k)
        section[std::size_t(k)] = g.section_centre + walk.next();

    const float phi0 = g.rev_start;
    const float dphi = g.rev_sweep / float(nrev);
    // Carries a section point along its path ellipse: nrev + 1 positions.
    auto path_of = [&](const Vec3f& x, mesh_points& path) {
        Vec3f foot_x = g.axis_point + a * base::dot(x - g.axis_point, a);
        Vec3f rho = x - foot_x;
        float pu = 0, pv = 0;
        // Finds the path's radii through this point from its distance at the start angle. Dividing
        // by the larger of cosine and sine keeps the divisor away from zero, and the other radius
        // follows from the ratio of the path's radii: with phi0 = 0, a distance of 3 and path
        // radii 6 and 4, pu = 3 and pv = 3 * 4 / 6 = 2.
        if (std::fabs(std::cos(phi0)) > std::fabs(std::sin(phi0))) {
            pu = base::dot(rho, g.rev_axis_u) / std::cos(phi0);
            pv = g.rev_radius_u != 0 ? pu * g.rev_radius_v / g.rev_radius_u : 0;
        } else {
            pv = base::dot(rho, g.rev_axis_v) / std::sin(phi0);
            pu = g.rev_radius_v != 0 ? pv * g.rev_radius_u / g.rev_radius_v : 0;
        }
        // The path starts from the section point itself, not from a recomputed one, so it joins
        // the section.
        Vec3f r0 = rho;
        Vec3f r1 = g.rev_axis_u * (pu * std::cos(phi0 + dphi)) + g.rev_axis_v * (pv * std::sin(phi0 + dphi));
        const float two_cos = 2.0f * std::cos(dphi);
        path[0] = foot_x + r0;
        if (nrev >= 1) path[1] = foot_x + r1;
        for (int j = 2; j <= nrev; ++j) {
            Vec3f r2 = r1 * two_cos - r0;
            path[std::size_t(j)] = foot_x + r2;
            r0 = r1;
            r1 = r2;
        }
    };
    mesh_points here, there;
    for (int i = 0; i < nsec; ++i) {
        path_of(section[std::size_t(i)], here);
        path_of(section[std::size_t(i) + 1], there);
        // The quads below have four points and are not closed. Each leaves out its side at
        // position j, which the quad before it has drawn as its middle side; for j = 0 this line
        // supplies it.
        std::array<Vec3f, 2> line{here[0], there[0]};
        emit(line);
        for (int j = 0; j < nrev; ++j) {
            std::array<Vec3f, 4> quad{here[std::size_t(j)], here[std::size_t(j) + 1],
                                      there[std::size_t(j) + 1], there[std::size_t(j)]};
            emit(quad);
        }
    }
}

// For circular paths: the whole section is turned rigidly about the axis in equal steps. The start
// is the section as stored, and neither rev_start nor the path radii are read.
void rev_arc_stroke_circular(const rev_arc_geometry& g, const view_record* view, const dset_move* move,
                             const polyline_sink* sink, wire_range* range) {
    if (range && range->mode != 1) return;
    if (!view && !range) return;
    const bool drawing = view != nullptr;
    const Vec3f a = base::cross(g.rev_axis_u, g.rev_axis_v);
    const Vec3f foot = g.axis_point + a * base::dot(g.section_centre - g.axis_point, a);
    const Vec3f rho0 = g.section_centre - foot;
    int n = viewless_chords;
    if (view) {
        float big = base::length(rho0) + std::max(g.section_radius_u, g.section_radius_v);
        n = segment_count(*view, big, big, foot, move, segment_kind::arc, &g.rev_sweep);
        if (n < 1) return;
    }
    // A sweep of 1.5 pi is open, a full turn is closed. The margin below 2 pi lets a full turn
    // that was rounded down still count as closed.
    const bool open = std::fabs(g.section_sweep) <= open_sweep_limit;
    // An open section is drawn at every second station, and an even count makes the last station
    // one of them: 7 becomes 8, drawn at 0, 2, 4, 6 and 8.
    n += n & 1;

    // Rotation by dphi about a in the frame (rev_axis_u, rev_axis_v, a).
    const float dphi = g.rev_sweep / float(n);
    const float c = std::cos(dphi), s = std::sin(dphi);
    const Vec3f bu = g.rev_axis_u, bv = g.rev_axis_v;
    auto rotate = [&](const Vec3f& x) {
        // Splits the vector along the three axes, turns the first two parts and keeps the part
        // along the axis. For a quarter turn c = 0 and s = 1, which carries rev_axis_u to
        // rev_axis_v.
        float xu = base::dot(x, bu), xv = base::dot(x, bv), xa = base::dot(x, a);
        return bu * (c * xu - s * xv) + bv * (s * xu + c * xv) + a * xa;
    };

    Vec3f rho = rho0, u = g.section_axis_u, v = g.section_axis_v;
    // Without a view the range is known to be set, because the call returned earlier otherwise.
    // Sections with both radii zero take the loop below, where each one is a single point.
    if (!drawing && n == viewless_chords && (g.section_radius_u != 0 || g.section_radius_v != 0)) {
        // The offset and the two axes turn together, one to a lane: each coordinate of the three
        // is a vector, and each lane takes the operations of rotate in their order.
        using turn_lanes = float __attribute__((vector_size(16)));
        turn_lanes x{rho.x, u.x, v.x, 0.0f}, y{rho.y, u.y, v.y, 0.0f}, z{rho.z, u.z, v.z, 0.0f};
        std::array<Vec3f, range_sections> centres, axes_u, axes_v;
        for (int i = 0; i <= n; ++i) {
            // Stored before turning, so entry 0 is the section as given and entry 36 the end of
            // the sweep.
            centres[std::size_t(i)] = foot + Vec3f{x[0], y[0], z[0]};
            axes_u[std::size_t(i)] = {x[1], y[1], z[1]};
            axes_v[std::size_t(i)] = {x[2], y[2], z[2]};
            const turn_lanes xu = x * bu.x + y * bu.y + z * bu.z;
            const turn_lanes xv = x * bv.x + y * bv.y + z * bv.z;
            const turn_lanes xa = x * a.x + y * a.y + z * a.z;
            const turn_lanes along_u = c * xu - s * xv, along_v = s * xu + c * xv;
            // All three coordinates must be read into xu, xv and xa before x, y and z are
            // overwritten.
            x = bu.x * along_u + bv.x * along_v + a.x * xa;
            y = bu.y * along_u + bv.y * along_v + a.y * xa;
            z = bu.z * along_u + bv.z * along_v + a.z * xa;
        }
        rev_arc_circular_range(centres, axes_u, axes_v, g, *range);
        return;
    }
    // The current and the previous section swap places after each station. At station 0 there is
    // no previous one, so every line between sections is guarded by i > 0.
    arc_stroke_result results[2];
    int which = 0;
    for (int i = 0; i <= n; ++i) {
        arc_section sec{foot + rho,     u, v, g.section_radius_u, g.section_radius_v, g.section_start,
                        g.section_sweep};
        arc_stroke_result& current = results[which];
        const arc_stroke_result& previous = results[1 - which];
        arc_stroke_silhouette(view, sec, move, current);
        std::span<const Vec3f> pts(current.points.data(), std::size_t(current.count));
        // Reached without a view just when both radii are zero, since other sections have gone to
        // the vector walk.
        if (!drawing) {
            for (const Vec3f& p : pts)
                widen(*range, p);
        } else if (sink) {
            // Inner sections of a closed shape are left out; its sides show through the silhouette
            // lines. A section shrunk to one point has no outline to draw.
            if (current.count > 1 && (i == 0 || i == n || (open && i % 2 == 0))) (*sink)(pts);
            // The two free edges of an open section, drawn station by station.
            if (i > 0 && open) {
                std::array<Vec3f, 2> first{current.points[0], previous.points[0]};
                std::array<Vec3f, 2> last{current.points[std::size_t(current.count - 1)],
                                          previous.points[std::size_t(previous.count - 1)]};
                (*sink)(first);
                (*sink)(last);
            }
            // Both stations need both silhouette points, otherwise the line would end at a point
            // that was not set for this section.
            if (i > 0 && current.silhouette_found && previous.silhouette_found) {
                std::array<Vec3f, 2> sa{current.silhouette_a, previous.silhouette_a};
                std::array<Vec3f, 2> sb{current.silhouette_b, previous.silhouette_b};
                (*sink)(sa);
                (*sink)(sb);
            }
        }
        which = 1 - which;
        // Each turn starts from the last result, so the three vectors have to be turned together
        // and after the station is stroked.
        rho = rotate(rho);
        u = rotate(u);
        v = rotate(v);
    }
}

void rev_arc_range_allow_wide(bool allow) {
    range_wide_allowed().store(allow, std::memory_order_relaxed);
}

int cshape_capacity_for(int entry_count) {
    // Past the default, a shape gets 100 points more than it has entries. Arcs may still need
    // more, as five entries can become 51 points without a view; cshape_build_loops then coarsens
    // them.
    return entry_count > cshape_default_capacity ? entry_count + 100 : cshape_default_capacity;
}

// Collects the shape's points into one array and records where each loop starts and how long it
// is. If the points do not fit the capacity, everything is built again with the arcs' chords
// halved, up to three passes in all.
void cshape_build_loops(const cshape_view& shape, const view_record* view, const dset_move* move,
                        int capacity, cshape_loops& out) {
    const std::size_t count = std::min(shape.entries.size(), shape.codes.size());
    // At least one slot, because a point is written before the capacity is tested.
    capacity = std::max(capacity, 1);
    out.points.assign(std::size_t(capacity), Vec3f{});
    for (int pass = 0; pass < 3; ++pass) {
        int loops = 0, j = 0, b = 0;
        bool finished = true;
        out.starts[0] = 0;
        for (std::size_t k = 0; k < count && finished; ++k) {
            char code = shape.codes[k];
            if (code == cshape_code::new_loop) {
                // An empty loop is not counted and its slot is used again, so two separators in a
                // row, or one at the very start, leave no loop of size 0.
                out.sizes[std::size_t(loops)] = j - b;
                if (j > b) ++loops;
                b = j;
                // Once the table is full, the loops so far are the result and the remaining
                // entries are ignored. The return comes before the start of a further loop would
                // be stored.
                if (loops == cshape_loop_max) {
                    out.loop_count = loops;
                    return;
                }
                out.starts[std::size_t(loops)] = j;
            } else if (code == cshape_code::point) {
                out.points[std::size_t(j++)] = shape.entries[k];
                // A pass that fills the array to its last slot counts as not fitting, so at most
                // capacity - 1 points are delivered.
                if (j >= capacity) finished = false;
            } else if (code == cshape_code::arc) {
                if (k + 4 >= count) continue; // an arc block cut short draws nothing
                // The four entries after the centre are read by position and their codes are not
                // checked. The loop then steps over them itself, as their letters match none of
                // the branches.
                const Vec3f& centre = shape.entries[k];
                const Vec3f& u = shape.entries[k + 1];
                const Vec3f& v = shape.entries[k + 2];
                float ru = shape.entries[k + 3].x, rv = shape.entries[k + 3].y;
                float start = shape.entries[k + 4].x, sweep = shape.entries[k + 4].y;
                int n = view ? segment_count(*view, ru, rv, centre, move, segment_kind::arc, &sweep)
                             : viewless_cshape_chords;
                // Without a view the passes give 50, 25 and 12 chords. An arc whose count drops to
                // 0 is left out, as with 3 chords in the third pass, while any other gets at least
                // 4.
                n = std::max(n, 0) >> pass;
                if (n == 0) continue;
                n = std::max(n, 4);
                // Tested before the first point is written, because the arc adds n + 1 points
                // without further checks.
                if (n + j + 1 >= capacity) {
                    finished = false;
                    break;
                }
                conic_walk walk(u, v, ru, rv, start, sweep / float(n));
                out.points[std::size_t(j++)] = centre + walk.current;
                for (int i = 1; i <= n; ++i)
                    out.points[std::size_t(j++)] = centre + walk.next();
            }
        }
        // The last loop needs no separator after it and is closed here.
        if (finished) {
            out.sizes[std::size_t(loops)] = j - b;
            if (j > b) ++loops;
            out.loop_count = loops;
            return;
        }
    }
    // Even the coarsest pass did not fit. The point array may hold part of the shape, but with a
    // count of 0 no loop refers to it.
    out.loop_count = 0;
}

// The range boxes of the object types, sampled at a resolution that does not depend on any view.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "pn/model/object_routines.hpp"
#include "pn/shapes/stroke_font.hpp"
#include "pn/shapes/strokers.hpp"
#include "vhl/geometry_records.hpp"

namespace {

using base::Vec3f;

/// Steps of a projected-arc section in its range.
constexpr int section_steps = 36;

struct box_builder {
    Vec3f low, high;
    bool started = false;
    void add(const Vec3f& p) {
        if (!started) {
            low = high = p;
            started = true;
            return;
        }
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    }
};

Vec3f moved_point(const Vec3f& p, const move_matrix* m) {
    return m ? move_point(*m, p) : p;
}
Vec3f moved_direction(const Vec3f& d, const move_matrix* m) {
    return m ? move_direction(*m, d) : d;
}

void store(const box_builder& b, Vec3f& low, Vec3f& high) {
    low = b.low;
    high = b.high;
}

/// A point's coordinates in the first three lanes of a vector.
using point_lanes = float __attribute__((vector_size(16)));

point_lanes lanes_of(const Vec3f& p) {
    return point_lanes{p.x, p.y, p.z, 0.0f};
}

void point_set_range(std::span<const Vec3f> points, Vec3f& low, Vec3f& high, const move_matrix* m) {
    if (points.empty()) {
        low = high = Vec3f{};
        return;
    }
    if (m) {
        box_builder b;
        for (const Vec3f& p : points)
            b.add(move_point(*m, p));
        store(b, low, high);
        return;
    }
    // The comparisons of box_builder, on the three coordinates at once.
    point_lanes lo = lanes_of(points[0]), hi = lo;
    for (const Vec3f& point : points.subspan(1)) {
        const point_lanes p = lanes_of(point);
        lo = p < lo ? p : lo;
        hi = hi < p ? p : hi;
    }
    low = {lo[0], lo[1], lo[2]};
    high = {hi[0], hi[1], hi[2]};
}

arc_section moved_section(arc_section s, const move_matrix* m) {
    s.centre = moved_point(s.centre, m);
    s.axis_u = moved_direction(s.axis_u, m);
    s.axis_v = moved_direction(s.axis_v, m);
    return s;
}

/// The ratio test of path radii, formed in single precision.
bool values_near_f(float x, float y) {
    float ax = std::fabs(x), ay = std::fabs(y);
    float ratio = ax == ay ? 1.0f : std::min(ax, ay) / std::max(ax, ay);
    return double(ratio) > 0.999;
}

/// A box_builder whose coordinates are the lanes of a vector: the same comparisons on each. The
/// first point sets it.
struct lane_box {
    point_lanes low, high;
    bool started = false;
    void add_first(const point_lanes& p) {
        if (!started) {
            low = high = p;
            started = true;
        }
        add(p);
    }
    void add(const point_lanes& p) {
        low = p < low ? p : low;
        high = high < p ? p : high;
    }
};

/// The walk of one section's points, as proj_arc_points steps them: the same recurrence on each
/// coordinate, the three at once.
struct section_walk {
    point_lanes centre, before, at;
    float two_cos = 0;
    bool single = false; ///< both radii 0: the centre is the section's one point

    section_walk(const arc_section& in, const move_matrix* transform) {
        const arc_section s = moved_section(in, transform);
        centre = at = before = lanes_of(s.centre);
        if (s.radius_u == 0 && s.radius_v == 0) {
            single = true;
            return;
        }
        const float d = s.sweep / float(section_steps);
        two_cos = 2.0f * std::cos(d);
        const Vec3f before_point = s.centre + s.axis_u * (s.radius_u * std::cos(s.start - d)) +
                                   s.axis_v * (s.radius_v * std::sin(s.start - d));
        const Vec3f at_point = s.centre + s.axis_u * (s.radius_u * std::cos(s.start)) +
                               s.axis_v * (s.radius_v * std::sin(s.start));
        before = lanes_of(before_point);
        at = lanes_of(at_point);
    }
    void step() {
        const point_lanes next = centre + (at - centre) * two_cos - (before - centre);
        before = at;
        at = next;
    }
};

/// Widens the box by every point of the section in order.
void widen_by_section(section_walk w, lane_box& box) {
    box.add_first(w.at);
    if (w.single) return;
    for (int k = 1; k <= section_steps; ++k) {
        w.step();
        box.add(w.at);
    }
}

/// Widens the box by the points of both sections, base first: the two walks step side by side, so
/// that one's step fills the wait on the other's. The top's points widen bounds of their own that
/// begin unbounded, so that a point that is not a number is passed over as the box passes it over;
/// folded in after the base's, they leave what widening by each point in turn leaves, ties of equal
/// zeros included (the first one stays).
void widen_by_sections(section_walk base, section_walk top, lane_box& box) {
    if (base.single || top.single) {
        widen_by_section(base, box);
        widen_by_section(top, box);
        return;
    }
    box.add_first(base.at);
    point_lanes top_low = point_lanes{} + INFINITY, top_high = point_lanes{} - INFINITY;
    auto widen_top = [&](const point_lanes& p) {
        top_low = p < top_low ? p : top_low;
        top_high = top_high < p ? p : top_high;
    };
    widen_top(top.at);
    for (int k = 1; k <= section_steps; ++k) {
        base.step();
        top.step();
        box.add(base.at);
        widen_top(top.at);
    }
    box.low = top_low < box.low ? top_low : box.low;
    box.high = box.high < top_high ? top_high : box.high;
}

} // namespace

int proj_arc_points(const arc_section& in, const move_matrix* transform, std::array<Vec3f, 37>& points) {
    arc_section s = moved_section(in, transform);
    if (s.radius_u == 0 && s.radius_v == 0) {
        points[0] = s.centre;
        return 1;
    }
    const float d = s.sweep / float(section_steps);
    const float two_cos = 2.0f * std::cos(d);
    Vec3f before = s.centre + s.axis_u * (s.radius_u * std::cos(s.start - d)) +
                   s.axis_v * (s.radius_v * std::sin(s.start - d));
    Vec3f at =
        s.centre + s.axis_u * (s.radius_u * std::cos(s.start)) + s.axis_v * (s.radius_v * std::sin(s.start));
    points[0] = at;
    for (int k = 1; k <= section_steps; ++k) {
        // The recurrence on points about the centre.
        Vec3f next = s.centre + (at - s.centre) * two_cos - (before - s.centre);
        before = at;
        at = next;
        points[std::size_t(k)] = at;
    }
    return section_steps + 1;
}

void ellipse_range(const display_object& object, Vec3f& low, Vec3f& high, const move_matrix* m) {
    ellipse_geometry g = static_cast<const ellipse_object&>(object).g;
    g.centre = moved_point(g.centre, m);
    g.axis_u = moved_direction(g.axis_u, m);
    g.axis_v = moved_direction(g.axis_v, m);
    ellipse_stroke_box(g, low, high);
}

void proj_arc_range(const display_object& object, Vec3f& low, Vec3f& high, const move_matrix* m) {
    const proj_arc_geometry g = proj_arc_of(object);
    lane_box b;
    widen_by_sections(section_walk(g.base(), m), section_walk(g.top(), m), b);
    low = {b.low[0], b.low[1], b.low[2]};
    high = {b.high[0], b.high[1], b.high[2]};
}

void rev_arc_range(const display_object& object, Vec3f& low, Vec3f& high, const move_matrix* m) {
    rev_arc_geometry g = static_cast<const rev_arc_object&>(object).g;
    g.section_centre = moved_point(g.section_centre, m);
    g.axis_point = moved_point(g.axis_point, m);
    g.section_axis_u = moved_direction(g.section_axis_u, m);
    g.section_axis_v = moved_direction(g.section_axis_v, m);
    g.rev_axis_u = moved_direction(g.rev_axis_u, m);
    g.rev_axis_v = moved_direction(g.rev_axis_v, m);
    wire_range range;
    range.low = range.high = g.axis_point;
    if (values_near_f(g.rev_radius_u, g.rev_radius_v))
        rev_arc_stroke_circular(g, nullptr, nullptr, nullptr, &range);
    else
        rev_arc_stroke(g, nullptr, nullptr, nullptr, &range);
    low = range.low;
    high = range.high;
}

void proj_lstr_range(const display_object& object, Vec3f& low, Vec3f& high, const move_matrix* m) {
    const auto& o = static_cast<const proj_lstr_object&>(object);
    point_set_range({o.points(), o.point_count}, low, high, m);
}

void shape_range(const display_object& object, Vec3f& low, Vec3f& high, const move_matrix* m) {
    const auto& o = static_cast<const shape_object&>(object);
    point_set_range({o.vertices(), o.vertex_count}, low, high, m);
}

void facet_range(const display_object& object, Vec3f& low, Vec3f& high, const move_matrix* m) {
    const std::size_t n = facet_count_of(object);
    std::array<Vec3f, 3 * facet_run_max> corners;
    for (std::size_t i = 0; i < n; ++i) {
        const std::array<Vec3f, 3> v = facet_vertices_of(object, i);
        std::copy(v.begin(), v.end(), corners.begin() + std::ptrdiff_t(3 * i));
    }
    point_set_range(std::span(corners).first(3 * n), low, high, m);
}

void cshape_range(const display_object& object, Vec3f& low, Vec3f& high, const move_matrix* m) {
    const auto& o = static_cast<const cshape_object&>(object);
    box_builder b;
    b.add(moved_point(o.entries[0], m));
    cshape_loops loops;
    cshape_build_loops(o.view(), nullptr, nullptr, cshape_capacity_for(o.entry_count), loops);
    for (int l = 0; l < loops.loop_count; ++l)
        for (int i = 0; i < loops.sizes[std::size_t(l)]; ++i)
            b.add(moved_point(loops.points[std::size_t(loops.starts[std::size_t(l)]) + std::size_t(i)], m));
    store(b, low, high);
}

void bsurf_range(const display_object& object, Vec3f& low, Vec3f& high, const move_matrix* m) {
    const GBspSurface* s = static_cast<const bsurf_object&>(object).surface;
    box_builder b;
    if (s && s->poles) {
        std::int64_t n = std::int64_t(s->nu) * std::int64_t(s->nv);
        for (std::int64_t i = 0; i < n; ++i) {
            const base::Vec3& p = s->poles[i];
            b.add(moved_point({float(p.x), float(p.y), float(p.z)}, m));
        }
    }
    if (!b.started) b.low = b.high = Vec3f{};
    store(b, low, high);
}

void text_range(const display_object& object, Vec3f& low, Vec3f& high, const move_matrix* m) {
    const auto& o = static_cast<const text_object&>(object);
    const double w = stroke_text_width(o.characters(), o.char_width);
    const double h = o.char_height;
    const base::Vec3 corners[4] = {o.origin, o.origin + o.x_dir * w, o.origin + o.x_dir * w + o.y_dir * h,
                                   o.origin + o.y_dir * h};
    box_builder b;
    for (const auto& c : corners)
        b.add(moved_point({float(c.x), float(c.y), float(c.z)}, m));
    store(b, low, high);
}

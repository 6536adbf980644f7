// Shaded ellipses, pipes, cones and projected arcs.
#include <algorithm>
#include <array>
#include <cmath>

#include "pn/model/object_routines.hpp"
#include "pn/render/draw_common.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/gl_object_state.hpp"

using base::Vec3f;
using namespace draw_detail;

namespace {

/// The ends of AB clipped to the view's planes, measured along the unclipped segment; unchanged when
/// the segment lies wholly outside one plane.
void clip_axis(const view_record& view, Vec3f& a, Vec3f& b) {
    // t0 and t1 bound the part of the segment inside the planes handled so far, as fractions from
    // a to b. A signed distance below zero is outside. With da = -1 and db = 3 the crossing is at
    // -1 / (-1 - 3) = 0.25, so t0 rises to 0.25.
    double t0 = 0, t1 = 1;
    for (int i = 0; i < view.cull_count && i < view_clip_plane_max; ++i) {
        const auto& p = view.cull_points[std::size_t(i)];
        const auto& n = view.cull_normals[std::size_t(i)];
        const double da = dot(a - p, n), db = dot(b - p, n);
        if (da < 0 && db < 0) return;
        if (da < 0) t0 = std::max(t0, da / (da - db));
        if (db < 0) t1 = std::min(t1, da / (da - db));
        // The planes together leave nothing of the segment; both ends are still untouched at this
        // point.
        if (t1 <= t0) return;
    }
    const Vec3f ab = b - a;
    // The original start is kept because a may change on the next line, while t1 is also measured
    // from it.
    const Vec3f start = a;
    if (t0 > 0) a = start + ab * float(t0);
    if (t1 < 1) b = start + ab * float(t1);
}

/// The eye in the object's own coordinates.
Vec3f eye_in_object(const view_record& view, const dset_membership* membership) {
    // The geometry is stored unmoved, so the eye goes through the inverse move instead of every
    // vertex going through the move.
    const dset_move* move = membership_move(membership);
    return move ? move_point(move->inverse, view.eye_f) : view.eye_f;
}

/// Silhouette direction w and the direction m towards the eye across the axis a.
void facing_frame(const Vec3f& axis, const Vec3f& eye, const Vec3f& centre, Vec3f& w, Vec3f& m) {
    // axis must have unit length, or m would be scaled and the tube's near side would bulge or
    // flatten.
    w = normalized(cross(eye - centre, axis));
    m = cross(axis, w);
}

} // namespace

void ellipse_draw_shaded(display_object& object, const view_record& view) {
    auto& e = static_cast<ellipse_object&>(object).g;
    int n = segment_count(view, e.radius_u, e.radius_v, e.centre, membership_move(object.membership),
                          segment_kind::full_circle, nullptr);
    if (n < 1) return;
    // At least four corners are drawn. The outline is closed without repeating its first point, so
    // n points fit the array exactly at the upper limit.
    n = std::clamp(n, 4, segment_count_max);
    const material_result r = set_gl_material(view, symbology_of(object), object.membership, true);
    if (r == material_result::tessellate) return ellipse_tessellate(object);
    if (r != material_result::draw) return;

    std::array<Vec3f, segment_count_max> points;
    const float c = step_cos(n), s = step_sin(n);
    Vec3f prev = e.axis_u * e.radius_u;
    Vec3f cur = e.axis_u * (e.radius_u * c) + e.axis_v * (e.radius_v * s);
    points[0] = e.centre + prev;
    for (int k = 1; k < n; ++k) {
        points[std::size_t(k)] = e.centre + cur;
        // Cosine recurrence: the next offset comes from the last two, so the sine and cosine are
        // taken once for the whole outline.
        const Vec3f next = cur * (2 * c) - prev;
        prev = cur;
        cur = next;
    }
    // One normal serves the flat face. e refers to the object's own geometry, so a turned normal
    // stays stored in the object.
    turn_towards(e.normal, view.eye_f, points[0]);
    auto& rec = gl();
    rec.begin(platform::gl_primitive::triangle_strip);
    rec.normal(e.normal.x, e.normal.y, e.normal.z);
    // Zig-zag across the ellipse: 0, n-1, 1, n-2, ...
    for (int i = 0, lo = 0, hi = n - 1; i < n; ++i) {
        // For n = 6 the order is 0, 5, 1, 4, 2, 3. The outline is convex, so this fills it without
        // a centre point.
        const Vec3f& v = points[std::size_t(i % 2 == 0 ? lo++ : hi--)];
        rec.vertex(v.x, v.y, v.z);
    }
    rec.end();
}

namespace {

/// The half of a tube facing the eye between two rings: normals S(k) at the base, `top_normal` decides
/// the cone's half-step normal at the top.
void facing_half_strip(const Vec3f& base, const Vec3f& top, float radius, float top_scale, int h,
                       const Vec3f& w, const Vec3f& m, bool cone) {
    // The offsets run from w through m to -w in h steps. Each is used at the base and, scaled for
    // a cone, at the top. Points go straight to OpenGL, so h is not bound by an array size.
    float c, s;
    half_step(h, c, s);
    Vec3f prev = w * radius;
    Vec3f cur = w * (radius * c) + m * (radius * s);
    auto& rec = gl();
    rec.begin(platform::gl_primitive::triangle_strip);
    for (int k = 0; k <= h; ++k) {
        // Worked out before prev is replaced. On the last pass cur already lies one step past the
        // silhouette, which gives the cone's last top normal its second direction.
        const Vec3f next = cur * (2 * c) - prev;
        send(rec, normalized(prev), base + prev);
        // A cone's top corner takes the direction midway between this step and the next. A pipe's
        // top corner sends no normal: OpenGL keeps the current one, and both ends of a straight
        // edge along the pipe share it.
        if (cone)
            send(rec, normalized(prev + cur), top + prev * top_scale);
        else
            rec.vertex(top.x + prev.x, top.y + prev.y, top.z + prev.z);
        prev = cur;
        cur = next;
    }
    rec.end();
}

} // namespace

void pipe_draw_shaded(display_object& object, const view_record& view) {
    const proj_arc_geometry g = proj_arc_of(object);
    const material_result r = set_gl_material(view, symbology_of(object), object.membership, false);
    if (r == material_result::tessellate) return proj_arc_tessellate(object);
    if (r != material_result::draw) return;

    const dset_move* move = membership_move(object.membership);
    // Clipping and the depth comparison use the view's planes and eye, so the ends are moved
    // first.
    Vec3f a = move ? move_point(move->transform, g.base_centre) : g.base_centre;
    Vec3f b = move ? move_point(move->transform, g.top_centre) : g.top_centre;
    // The clipped ends serve only to choose the segment count; the strip below still spans the
    // whole pipe. This stops an end outside the view from setting the fineness.
    clip_axis(view, a, b);
    const Vec3f sight = view.target_f - view.eye_f;
    // Distance along the line of sight decides which end is nearer. sight is not normalised, which
    // scales both sides alike and leaves the comparison unchanged.
    Vec3f nearer = dot(b - view.eye_f, sight) < dot(a - view.eye_f, sight) ? b : a;
    // Back to the object's coordinates, since segment_count is given the move as well and the
    // centres passed elsewhere are unmoved.
    if (move) nearer = move_point(move->inverse, nearer);
    int h = segment_count(view, g.base_radius_u, g.base_radius_v, nearer, move, segment_kind::half_circle,
                          nullptr);
    if (h < 1) return;
    // With two segments the strip still has its middle edge towards the eye; one would leave a
    // flat sheet between the silhouettes.
    h = std::max(h, 2);

    Vec3f w, m;
    facing_frame(cross(g.base_axis_u, g.base_axis_v), eye_in_object(view, object.membership), g.base_centre,
                 w, m);
    facing_half_strip(g.base_centre, g.top_centre, g.base_radius_u, 1, h, w, m, false);
}

void cone_draw_shaded(display_object& object, const view_record& view) {
    const proj_arc_geometry g = proj_arc_of(object);
    const dset_move* move = membership_move(object.membership);
    int h = segment_count(view, g.base_radius_u, g.base_radius_v, g.base_centre, move,
                          segment_kind::half_circle, nullptr);
    if (h < 1) return;
    const material_result r = set_gl_material(view, symbology_of(object), object.membership, false);
    if (r == material_result::tessellate) return proj_arc_tessellate(object);
    if (r != material_result::draw) return;
    h = std::max(h, 2);
    // The top offsets are the base offsets times this ratio: a base radius of 5 and a top radius
    // of 2 give 0.4. A zero base radius gives 0 instead of a division by zero.
    const float q = g.base_radius_u != 0 ? g.top_radius_u / g.base_radius_u : 0;
    Vec3f w, m;
    facing_frame(cross(g.base_axis_u, g.base_axis_v), eye_in_object(view, object.membership), g.base_centre,
                 w, m);
    facing_half_strip(g.base_centre, g.top_centre, g.base_radius_u, q, h, w, m, true);
}

namespace {

/// Offsets of an arc section by the cosine recurrence.
struct arc_walk {
    // prev is the offset at the current step and cur the one ahead, so a loop reads prev and then
    // calls advance.
    Vec3f prev, cur;
    float twice_cos;
    arc_walk(const arc_section& a, float step) {
        prev = a.axis_u * (a.radius_u * std::cos(a.start)) + a.axis_v * (a.radius_v * std::sin(a.start));
        cur = a.axis_u * (a.radius_u * std::cos(a.start + step)) +
              a.axis_v * (a.radius_v * std::sin(a.start + step));
        twice_cos = 2 * std::cos(step);
    }
    void advance() {
        const Vec3f next = cur * twice_cos - prev;
        prev = cur;
        cur = next;
    }
};

// Derivative of the arc at its start, reversed for a negative step so that it points along the
// travel, as the later chords do. Only its direction matters, so the step length is left out.
Vec3f start_tangent(const arc_section& a, float step) {
    const Vec3f t =
        a.axis_u * (-a.radius_u * std::sin(a.start)) + a.axis_v * (a.radius_v * std::cos(a.start));
    return step < 0 ? -t : t;
}

} // namespace

void proj_arc_draw_shaded(display_object& object, const view_record& view) {
    const proj_arc_geometry g = proj_arc_of(object);
    const material_result r = set_gl_material(view, symbology_of(object), object.membership, false);
    if (r == material_result::tessellate) return proj_arc_tessellate(object);
    if (r != material_result::draw) return;
    const dset_move* move = membership_move(object.membership);
    const int nb = segment_count(view, g.base_radius_u, g.base_radius_v, g.base_centre, move,
                                 segment_kind::arc, &g.base_sweep);
    const int nt = segment_count(view, g.top_radius_u, g.top_radius_v, g.top_centre, move, segment_kind::arc,
                                 &g.top_sweep);
    // Both arcs are cut into the larger count, so that point k of one pairs with point k of the
    // other even where their sweeps differ.
    const int n = std::max(nb, nt);
    if (n < 1) return;
    const arc_section base = g.base(), top = g.top();
    const float d1 = g.base_sweep / float(n), d2 = g.top_sweep / float(n);
    arc_walk p(base, d1), q(top, d2);
    // The arc that asked for more segments supplies the tangents for both edges.
    const bool by_top = nt > nb;
    Vec3f tangent = by_top ? start_tangent(top, d2) : start_tangent(base, d1);
    Vec3f p_before{}, q_before{};
    auto& rec = gl();
    rec.begin(platform::gl_primitive::triangle_strip);
    for (int k = 0; k <= n; ++k) {
        // The chord from the previous point to the next is parallel to the ellipse's tangent at
        // the point between them. The first point has no predecessor and keeps the start tangent.
        if (k >= 1) tangent = by_top ? q.cur - q_before : p.cur - p_before;
        const Vec3f bottom = g.base_centre + p.prev, upper = g.top_centre + q.prev;
        Vec3f normal = cross(tangent, upper - bottom);
        // The cross product's sign depends on the sweep direction and on which end is the top, so
        // the normal is brought to the side of view.sight_f.
        if (dot(normal, view.sight_f) < 0) normal = -normal;
        send(rec, normalized(normal), bottom);
        // The upper corner reuses the normal just sent, as both lie on the same straight edge.
        rec.vertex(upper.x, upper.y, upper.z);
        // These must be saved before the walks advance, or the next chord would span one step
        // instead of two.
        p_before = p.prev;
        q_before = q.prev;
        p.advance();
        q.advance();
    }
    rec.end();
}

/*
 * Draws line overlays on top of a view's restored picture: the main view's cone, the encircle
 * circles, marker crosses and dotted bands. Markers, bands and the encircle hook sit in one shared
 * state; the set calls only store into it, the clear calls also redraw, and overlay_redraw draws
 * whatever is switched on. Shapes are built as world points and end in overlay_polyline, where
 * view_clip_segment cuts each segment to the culling planes and turns it into pixels for the pen.
 * Cone and circles are computed afresh from the main view and the hook at each redraw.
 */
#include "pn/views/overlay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "pn/render/gl_object_state.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/view_table.hpp"
#include "winsys/pen.hpp"

using base::Vec3;
using base::Vec3f;

namespace {

constexpr int line_style_solid = -1;
constexpr int line_style_dotted = 0xAAAA;
constexpr int colour_plane_group = 0;

/// Pixel radii up to which the segment table reaches, and the computed counts' limits.
constexpr int circle_table_radius = 150;
// At this radius the formula gives 79.97, rounded to 80, so the fixed count above it continues
// without a jump.
constexpr int circle_formula_radius = 648;
constexpr int circle_wide_segments = 80;
/// The near-plane multiple the cone's far rectangle lies at (at least) without a far clip.
constexpr float cone_depth_near_factor = 1000;
/// Below this ratio of horizontal half-axis to radius, the elevation view shows a vertical track as
/// a line.
constexpr double track_edge_on = 0.01;

/// Segment counts for pixel radii 0..150: the first radius of each count.
struct segment_step {
    int first_radius;
    int segments;
};
// Must stay sorted by rising radius, because the lookup keeps the last entry whose first radius is
// reached: radius 50 passes 47 but not 66 and gets 24 segments.
constexpr segment_step circle_steps[] = {{1, 8},   {10, 12}, {19, 16},  {32, 20}, {47, 24},
                                         {66, 28}, {89, 32}, {114, 36}, {143, 40}};

// Narrowing rounds large coordinates: above 2^24 a float no longer holds every whole number, so
// 16777217 becomes 16777216.
Vec3f to_f(const Vec3& v) {
    return {float(v.x), float(v.y), float(v.z)};
}

float lengthf(const Vec3f& v) {
    return std::sqrt(dot(v, v));
}

/// Unit vector, or zero when the length is zero.
Vec3f unitf(const Vec3f& v) {
    const float len = lengthf(v);
    return len > 0 ? v / len : Vec3f{};
}

// An exact test, meant for the zero vector unitf returns when a cross product vanishes. Directions
// that are only nearly parallel pass as usable.
bool is_zero(const Vec3f& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

void line(view_record& view, const Vec3f& a, const Vec3f& b, std::uint32_t colour) {
    const Vec3f points[2] = {a, b};
    overlay_polyline(view, points, colour);
}

/// Pixel coordinates beyond this are held there: a point just beside the eye projects far away, and
/// the conversion to an integer must stay defined.
constexpr float pixel_limit = 1.0e8f;

int to_pixel(float v) {
    // NaN is the one value unequal to itself; std::clamp would hand it on to the integer
    // conversion, so it is caught first.
    if (!(v == v)) return 0;
    return int(std::clamp(v, -pixel_limit, pixel_limit));
}

/// Projects a point to window coordinates as view_clip_segment does.
void project(const view_record& view, const Vec3f& p, int& x, int& y) {
    // Working relative to the eye keeps the numbers small before the three view axes split the
    // point into across, vertical and depth parts.
    const Vec3f r = p - view.eye_f;
    const auto& a = view.axes;
    const float xv = float(a[0].x) * r.x + float(a[0].y) * r.y + float(a[0].z) * r.z;
    const float yv = float(a[1].x) * r.x + float(a[1].y) * r.y + float(a[1].z) * r.z;
    const float zv = float(a[2].x) * r.x + float(a[2].y) * r.y + float(a[2].z) * r.z;
    float px = 0, py = 0;
    if (!view.perspective) {
        px = float(view.proj_scale) * xv;
        py = float(view.proj_scale) * yv;
    } else if (zv != 0) {
        // Perspective divides by depth: with a screen distance of 500, a point 20 across at depth
        // 1000 lands 10 pixels from the centre. At depth zero the offsets stay 0, which puts the
        // point at the screen centre instead of dividing by zero.
        px = float(view.screen_dist) * xv / zv;
        py = float(view.screen_dist) * yv / zv;
    }
    // Adding 0.5 before truncation rounds non-negative pixel positions to the nearest one.
    x = to_pixel(float(view.screen_centre.x) + px + 0.5f);
    y = to_pixel(float(view.screen_centre.y) + py + 0.5f);
}

/// Draws the rectangle of the cone at distance r from the eye along -v.
void cone_rectangle(view_record& view, const view_record& main, const Vec3f& eye, const Vec3f& v,
                    const Vec3f& right, const Vec3f& down, float r, bool with_sides) {
    const Vec3f f = eye - v * r;
    // Half the width the main window covers at distance r: 800 pixels wide with a screen distance
    // of 400 gives 100 at r = 100.
    const float h = float(main.width) / float(main.screen_dist) * r * 0.5f;
    const float k = float(main.height) / float(main.screen_dist) * r * 0.5f;
    // Since down points to lower z, c1 and c4 are the upper corners and c2 and c3 the lower ones.
    // The lower edges of the cone are drawn white, the upper ones red (c4) and green (c1), so the
    // main view's orientation can be read from the colours.
    const Vec3f c1 = f + right * h - down * k;
    const Vec3f c2 = f + right * h + down * k;
    const Vec3f c3 = f - right * h + down * k;
    const Vec3f c4 = f - right * h - down * k;
    if (with_sides) {
        const Vec3f sides[3] = {c2, eye, c3};
        overlay_polyline(view, sides, overlay_colour::white);
    }
    // The first corner is repeated to close the frame.
    const Vec3f frame[5] = {c1, c2, c3, c4, c1};
    overlay_polyline(view, frame, overlay_colour::yellow);
    if (with_sides) {
        line(view, eye, c4, overlay_colour::red);
        line(view, eye, c1, overlay_colour::green);
    }
}

overlay_encircle encircle_state() {
    const auto& hooks = overlay_globals().hooks;
    // The hook is asked at every call, so nothing here can go stale; without a hook the default
    // answer has encircling false.
    return hooks.encircle ? hooks.encircle() : overlay_encircle{};
}

} // namespace

// Built on first use and shared by every view; callers get a reference and change it in place.
overlay_state& overlay_globals() {
    static overlay_state s;
    return s;
}

// Drops the hooks along with markers and bands, so overlay_set_hooks has to follow if the encircle
// state is still wanted. Nothing is redrawn.
void overlay_reset() {
    overlay_globals() = overlay_state{};
}

void overlay_set_hooks(overlay_hooks hooks) {
    overlay_globals().hooks = std::move(hooks);
}

void overlay_redraw(view_record& view, const view_record& main) {
    // Comes before any drawing, since putting the picture back would cover lines already drawn.
    // Cone, markers and band then follow in that order, later ones lying on top.
    view_restore_image(view);
    overlay_wide_lines_on(view);
    draw_state_reset_colour(view);
    if (view.view_number == view_plan || view.view_number == view_elevation) overlay_view_cone(view, main);
    // View 2 gives bit 0x4, matching overlay_in; the mask with 7 keeps the shift within the eight
    // bits of the type.
    const std::uint8_t bit = std::uint8_t(1u << (view.view_number & 7));
    for (const overlay_marker& m : overlay_globals().markers)
        if (m.views & bit) overlay_marker_draw(view, m.point, m.colour);
    if (view.view_number >= 0 && view.view_number < view_table_size &&
        overlay_globals().bands[std::size_t(view.view_number)].on)
        overlay_band_draw(view);
    overlay_wide_lines_off(view);
}

void overlay_marker_set(int index, std::uint8_t views, std::uint32_t colour, const Vec3& point) {
    if (index < 0 || index >= overlay_marker_count) return;
    overlay_marker& m = overlay_globals().markers[std::size_t(index)];
    m.views = views;
    // Switching off keeps the old point and colour, and the picture stays as it is until the next
    // redraw.
    if (views == 0) return;
    m.point = to_f(point);
    m.colour = colour;
}

void overlay_marker_clear(int index) {
    if (index < 0 || index >= overlay_marker_count) return;
    overlay_globals().markers[std::size_t(index)].views = 0;
    if (view_count() == 0) return;
    // Every view is redrawn, whether or not the marker was shown there.
    for (int n = 0; n < view_count(); ++n)
        overlay_redraw(view_at(n), view_at(view_main));
}

void overlay_band_set(int view_number, const Vec3& first, const Vec3& second) {
    if (view_number < 0 || view_number >= view_table_size) return;
    overlay_band& b = overlay_globals().bands[std::size_t(view_number)];
    b.points = {to_f(first), to_f(second)};
    b.on = true;
}

void overlay_bands_clear() {
    auto& bands = overlay_globals().bands;
    for (int n = 0; n < view_table_size; ++n) {
        if (!bands[std::size_t(n)].on) continue;
        // Cleared before the redraw, which would otherwise draw the band again. Bands of views
        // that do not exist at present are switched off without a redraw.
        bands[std::size_t(n)].on = false;
        if (n < view_count()) overlay_redraw(view_at(n), view_at(view_main));
    }
}

void overlay_polyline(view_record& view, std::span<const Vec3f> points, std::uint32_t colour) {
    winsys::Set_fg_colour(view.window, colour_plane_group, colour);
    for (std::size_t i = 1; i < points.size(); ++i) {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // Each segment is clipped on its own, and a dropped one does not end the polyline. The pen
        // is therefore moved to every segment's start: after clipping it need not be where the
        // previous segment ended.
        if (!view_clip_segment(view, points[i - 1], points[i], x1, y1, x2, y2)) continue;
        winsys::Move_pen(view.window, x1, y1);
        winsys::Draw_line_to(view.window, x2, y2);
    }
}

void overlay_polyline_xform(view_record& view, std::span<const Vec3f> points, std::uint32_t colour,
                            const move_matrix& m) {
    // The points are mapped into a copy with column 3 as the translation, leaving the caller's
    // span untouched.
    std::vector<Vec3f> moved;
    moved.reserve(points.size());
    for (const Vec3f& p : points)
        moved.push_back({m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                         m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                         m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]});
    overlay_polyline(view, moved, colour);
}

// Narrows the parameter range tmin..tmax of a + (b - a) * t plane by plane, then projects the two
// ends that remain. Normals point inward: a negative distance is outside, and a point exactly on a
// plane counts as inside. With no culling planes the whole segment is projected unclipped.
int view_clip_segment(const view_record& view, const Vec3f& a, const Vec3f& b, int& x1, int& y1, int& x2,
                      int& y2) {
    x1 = y1 = x2 = y2 = 0;
    float tmin = 0, tmax = 1;
    const int planes = std::min(view.cull_count, view_clip_plane_max);
    for (int i = 0; i < planes; ++i) {
        const Vec3f& p = view.cull_points[std::size_t(i)];
        const Vec3f& n = view.cull_normals[std::size_t(i)];
        const float da = dot(n, a - p), db = dot(n, b - p);
        if (da < 0 && db < 0) return 0;
        if (da < 0) {
            // The crossing splits the segment in the ratio of the two distances: da = -1 and db =
            // 3 give t = 0.25. Only one end is outside here, so da - db cannot be zero.
            const float t = da / (da - db);
            if (t > tmin) tmin = t;
        }
        if (db < 0) {
            const float t = da / (da - db);
            if (t < tmax) tmax = t;
        }
        // The entry point lies at or beyond the exit point, so the segment passes the view by even
        // though no single plane rejected it.
        if (tmax <= tmin) return 0;
    }
    const Vec3f ab = b - a;
    // An uncut end is used as given, which avoids the rounding of recomputing it.
    const Vec3f a2 = tmin > 0 ? a + ab * tmin : a;
    const Vec3f b2 = tmax < 1 ? a + ab * tmax : b;
    project(view, a2, x1, y1);
    project(view, b2, x2, y2);
    return 1;
}

void overlay_marker_draw(view_record& view, const Vec3f& point, std::uint32_t colour) {
    const Vec3f sight = view.sight_f;
    const Vec3f up = to_f(view.up);
    const Vec3f a = unitf(cross(sight, up));
    const Vec3f b = unitf(cross(sight, a));
    // Looking exactly along the up vector leaves no sideways direction, and no cross is drawn.
    if (is_zero(a) || is_zero(b)) return;
    float s = 0;
    if (!view.perspective) {
        if (view.proj_scale == 0) return;
        s = overlay_marker_half_pixels / float(view.proj_scale);
    } else {
        const float depth = dot(point - view.eye_f, view.axis3_f);
        // World length that projects to 15 pixels at this depth: depth 1000 and screen distance
        // 500 give s = 30, and 30 * 500 / 1000 is 15 again. The cross thus keeps its size at any
        // distance.
        s = overlay_marker_half_pixels * depth / float(view.screen_dist);
    }
    line(view, point - a * s, point + a * s, colour);
    line(view, point - b * s, point + b * s, colour);
}

int overlay_circle_segments(int pixel_radius) {
    int r = pixel_radius < 0 ? -pixel_radius : pixel_radius;
    if (r == 0) return 0;
    if (r <= circle_table_radius) {
        int n = circle_steps[0].segments;
        for (const segment_step& step : circle_steps)
            if (r >= step.first_radius) n = step.segments;
        return n;
    }
    if (r > circle_formula_radius) return circle_wide_segments;
    // The count at which a chord strays half a pixel from the arc. It is then brought to a
    // multiple of four, so that vertices fall on the circle's extreme points on both axes: radius
    // 300 gives 54 and becomes 52, radius 330 gives 57 and becomes 60.
    int n = int(std::lround(std::numbers::pi / std::acos(1.0 - 0.5 / r)));
    const int rest = n % 4;
    if (rest == 1)
        n += 3;
    else if (rest == 2 || rest == 3)
        n -= rest;
    return n;
}

void overlay_circle(const Vec3& centre, double radius, double dx, double dy, view_record& view,
                    std::uint32_t colour) {
    // The radius in pixels, rounded. A circle under half a pixel gets 0 segments and is not drawn;
    // infinite or NaN sizes stop here, and huge ones are clamped before the integer conversion.
    const double scaled = view.proj_scale * radius + 0.5;
    if (!std::isfinite(scaled)) return;
    const int pixels = int(std::clamp(scaled, -double(pixel_limit), double(pixel_limit)));
    const int n = overlay_circle_segments(pixels);
    if (n <= 0) return;
    const float angle = float(2 * std::numbers::pi) / float(n);
    const float c = std::cos(angle), s = std::sin(angle);
    const float r = float(radius);
    // u_k = radius sin(2 pi k / n) and w_k = -radius cos(2 pi k / n) by the two-term recurrence.
    std::vector<float> u(std::size_t(n) + 1), w(std::size_t(n) + 1);
    u[0] = 0;
    w[0] = -r;
    u[1] = r * s;
    w[1] = -r * c;
    for (std::size_t k = 2; k <= std::size_t(n); ++k) {
        // Only one sine and cosine are needed for the whole circle. With n = 8, c is 0.7071 and
        // u[1] is 0.7071 r, so u[2] = 2 * 0.7071 * 0.7071 r - 0 = r. Point n returns to point 0
        // apart from rounding, closing the circle.
        u[k] = 2 * c * u[k - 1] - u[k - 2];
        w[k] = 2 * c * w[k - 1] - w[k - 2];
    }
    const Vec3f o = to_f(centre);
    const bool plan = view.view_number == view_plan;
    std::vector<Vec3f> points(std::size_t(n) + 1);
    for (std::size_t k = 0; k <= std::size_t(n); ++k)
        points[k] = plan ? Vec3f{o.x + u[k], o.y + w[k], o.z}
                         : Vec3f{o.x + float(dx) * u[k], o.y + float(dy) * u[k], o.z + w[k]};
    overlay_polyline(view, points, colour);
}

void overlay_view_cone(view_record& view, const view_record& main) {
    if (!main.perspective) return;
    const overlay_encircle e = encircle_state();
    const Vec3f eye = to_f(main.eye), target = to_f(main.target);
    if (e.encircling) {
        overlay_circle(main.target, e.radius, 1, 0, view, overlay_colour::green);
        overlay_marker_draw(view, target, overlay_colour::green);
        const bool eye_above = main.eye.z > main.target.z;
        const bool target_north = main.target.y > main.eye.y;
        // A track drawn here lies under the cone, one drawn at the end of the function over it.
        // The two conditions exclude each other, so the track is not drawn twice.
        if (e.track == 1 || (e.track == 0 && !eye_above) || (e.track == 2 && !target_north))
            overlay_encircle_track(view, main);
    }
    Vec3f v = eye - target;
    const float len = lengthf(v);
    if (len == 0) return;
    v = v / len;
    // Without a far clip the rectangle reaches at least the target; a far clip replaces this
    // distance even when it is nearer.
    float r = std::max(cone_depth_near_factor * float(main.near_dist), len);
    if (main.far_clip != 0) r = float(main.far_clip);
    // With the eye due south of the target v is (0, -1, 0), which gives right = (-1, 0, 0) and
    // down = (0, 0, -1). A vertical line of sight makes the cross product zero, and no cone is
    // drawn.
    const Vec3f right = unitf(cross(v, Vec3f{0, 0, 1}));
    if (is_zero(right)) return;
    const Vec3f down = unitf(cross(v, right));
    if (is_zero(down)) return;
    cone_rectangle(view, main, eye, v, right, down, r, true);
    // The near frame is drawn without sides, as the far one's already run from the eye, and only
    // when it lies in front of that one.
    if (main.near_clip != 0 && float(main.near_clip) < r)
        cone_rectangle(view, main, eye, v, right, down, float(main.near_clip), false);
    if (e.encircling) {
        const bool eye_above = main.eye.z > main.target.z;
        const bool target_north = main.target.y > main.eye.y;
        if ((e.track == 0 && eye_above) || (e.track == 2 && target_north)) overlay_encircle_track(view, main);
    }
}

void overlay_encircle_track(view_record& view, const view_record& main) {
    const overlay_encircle e = encircle_state();
    const std::uint32_t colour = overlay_colour::light_blue;
    if (e.track == 0) {
        // The level circle through the eye; the motion engine keeps its own copy of it.
        const Vec3 centre{main.target.x, main.target.y, main.eye.z};
        const double dz = main.target.z - main.eye.z;
        // Pythagoras on the sphere around the target: radius 5 with the eye 3 above leaves 25 - 9
        // = 16, a level circle of radius 4. With the eye straight above or below, nothing is left
        // to draw.
        const double squared = e.radius * e.radius - dz * dz;
        if (!(squared > 0)) return;
        const double radius = std::sqrt(squared);
        if (view.view_number == view_plan)
            overlay_circle(centre, radius, 1, 0, view, colour);
        else
            line(view, to_f(centre + Vec3{radius, 0, 0}), to_f(centre - Vec3{radius, 0, 0}), colour);
        return;
    }
    if (!(e.circle_radius > 0)) return;
    const Vec3 half{e.circle_radius * e.axis.x, e.circle_radius * e.axis.y, 0};
    if (view.view_number == view_plan) {
        // Seen from above, a vertical circle is edge-on: a line of one diameter along its
        // horizontal direction.
        line(view, to_f(e.centre + half), to_f(e.centre - half), colour);
    } else if (std::fabs(half.x) / e.circle_radius <= track_edge_on) {
        line(view, to_f(e.centre + Vec3{0, 0, e.circle_radius}), to_f(e.centre - Vec3{0, 0, e.circle_radius}),
             colour);
    } else {
        overlay_circle(e.centre, e.circle_radius, e.axis.x, e.axis.y, view, colour);
    }
}

void overlay_band_draw(view_record& view) {
    if (view.view_number < 0 || view.view_number >= view_table_size) return;
    const overlay_band& b = overlay_globals().bands[std::size_t(view.view_number)];
    winsys::Set_line_style(view.window, line_style_dotted);
    overlay_polyline(view, b.points, overlay_colour::yellow);
    // The style belongs to the window, so it is put back to solid or later lines would come out
    // dotted too.
    winsys::Set_line_style(view.window, line_style_solid);
}

void overlay_wide_lines_on(view_record& view) {
    winsys::Set_line_weight(view.window, 1);
}

void overlay_wide_lines_off(view_record& view) {
    winsys::Set_line_weight(view.window, 0);
}

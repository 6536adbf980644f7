/*
 * Moves the main view's eye around its target, which stays put, either freely on a sphere of
 * encircle_radius or along a circle. Each entry turns its input into a new eye position and hands
 * it to place_eye, which may refuse it. The circle's centre, radius and axis live in the motion
 * mode state and the angle on it in track_bearing; encircle_circle_compute derives them from the
 * current eye. Entries that move the eye off the circle or change the radius must therefore be
 * followed by encircle_track_setup, or the next step along a track starts from an old bearing.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/motion_moves.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/views/design_space.hpp"

namespace {

using base::Vec3;
constexpr double pi = std::numbers::pi;
constexpr double degrees_per_radian = 180.0 / pi;
/// sin and cos of 0.05 degrees: how close to straight above or below the point the eye may come.
constexpr double s0 = 0.000872664515;
constexpr double c0 = 0.999999619;

motion_mode_state& M() {
    return motion_mode_globals();
}

bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Zero counts as positive, so the steps that push the eye off the vertical never multiply by 0.
double sign_of(double v) {
    return v < 0 ? -1.0 : 1.0;
}

/// Puts the eye at E when it is finite, inside the design space and away from the point; the
/// target stays the point.
void place_eye(const Vec3& e) {
    view_record& view = view_at(view_main);
    // The negated comparison refuses a NaN distance as well as zero. A refused position leaves the
    // old eye in the view.
    if (!finite(e) || !(length(view.target - e) > 0)) return;
    const bool inside = in_design_space(e);
    motion_note_design_space_edge(!inside);
    if (inside) view.eye = e;
}

/// The view's own horizontal direction across the line of sight.
base::Vec2 horizontal_across(const view_record& view) {
    // A line of sight looking along +y gives (1, 0), the viewer's right. Looking straight up or
    // down makes the cross product zero, so the view's up vector stands in for the line of sight;
    // if that is vertical too, the result is (1, 0).
    Vec3 r = cross(view.target - view.eye, Vec3{0, 0, 1});
    if (length(r) == 0) r = cross(view.up, Vec3{0, 0, 1});
    const double len = std::hypot(r.x, r.y);
    if (!(len > 0)) return {1, 0};
    return {r.x / len, r.y / len};
}

void redraw_main() {
    auto& hooks = motion_hook_table();
    if (hooks.view_overlays_update) hooks.view_overlays_update(0);
    motion_view_update();
}

/// The eye at the angle theta (degrees from straight above) on the current circle.
void place_on_circle(double theta) {
    // Angles within 0.05 degrees of the poles are moved off them: 359.97 becomes 0.05 and 180
    // becomes 180.05. At a pole the sine vanishes, and on the track through the point the eye
    // would stand exactly above or below it, where no horizontal direction can be derived.
    if (theta < 0.05 || theta > 359.95) theta = 0.05;
    if (theta > 179.95 && theta < 180.05) theta = 180.05;
    const double t = theta / degrees_per_radian;
    const double rc = M().circle_radius;
    const double s = std::sin(t), c = std::cos(t);
    // Angle 0 is above the centre, 90 lies at the centre's height on the side the axis points to,
    // and 180 is below.
    place_eye(M().circle_centre + Vec3{s * M().circle_axis.x * rc, s * M().circle_axis.y * rc, c * rc});
}

} // namespace

void encircle_track_setup() {
    encircle_circle_compute(true);
}

// With measure false only the circle is rebuilt and track_bearing stays, which callers need when
// they hold the wanted angle themselves.
void encircle_circle_compute(bool measure) {
    auto& m = M();
    const view_record& view = view_at(view_main);
    const Vec3 e = view.eye, p = view.target;
    const double big_r = m.encircle_radius;
    if (m.encircle_track == track_free ||
        !(m.motion_mode & (motion_mode_encircle | motion_mode_encircle_pick))) {
        // The free track's circle: about the vertical through the point at the eye's height.
        m.circle_centre = Vec3{p.x, p.y, e.z};
        m.circle_radius = std::hypot(e.x - p.x, e.y - p.y);
        return;
    }
    // The axis becomes (b / f, a / f), so the two cases choose between the eye's horizontal
    // direction from the point and that direction turned a quarter counterclockwise. For an eye 3
    // along x and 4 along y from the point, f is 5 and the axis is (0.6, 0.8) or (-0.8, 0.6).
    double a, b;
    if (m.encircle_track == track_through) {
        a = e.y - p.y;
        b = e.x - p.x;
    } else {
        a = e.x - p.x;
        b = p.y - e.y;
    }
    const double f = std::sqrt(a * a + b * b);
    // Straight above or below the point the plane of the circle keeps its last direction.
    if (f > 0 && std::isfinite(f)) m.circle_axis = {b / f, a / f};
    if (m.encircle_track == track_through) {
        m.circle_radius = big_r;
        m.circle_centre = p;
        // The axis is kept on the +x side, so an eye on the other side gets a bearing above 180
        // instead of a reversed axis.
        if (b < 0) m.circle_axis = {-m.circle_axis.x, -m.circle_axis.y};
    } else {
        // This circle is the sphere's section by the vertical plane through the eye: with radius
        // 10 and the eye 6 away horizontally, the circle's radius is 8. The max keeps the root
        // real when the eye is farther out than the sphere.
        m.circle_radius = std::sqrt(std::max(0.0, big_r * big_r - f * f));
        m.circle_centre = Vec3{e.x, e.y, p.z};
    }
    if (!measure) return;
    const Vec3 d = e - m.circle_centre;
    // Dividing by the larger component of the unit axis, at least 0.7, avoids a division by a
    // value near zero.
    const double w = std::abs(m.circle_axis.x) >= std::abs(m.circle_axis.y) ? d.x / m.circle_axis.x
                                                                            : d.y / m.circle_axis.y;
    const double z = d.z;
    auto& g = motion_globals();
    if (w == 0 && z == 0) {
        g.track_bearing = 0;
    } else if (std::isfinite(w) && std::isfinite(z)) {
        // With w first, atan2 counts from straight up: above is 0, the axis side 90. Negative
        // results move into the range 180 to 360.
        g.track_bearing = std::atan2(w, z) * degrees_per_radian;
        if (g.track_bearing < 0) g.track_bearing += 360;
    }
}

void encircle_orbit(double x, int redraw) {
    auto& m = M();
    if (!std::isfinite(x)) return;
    auto& g = motion_globals();
    if (m.encircle_track != track_free) {
        // The circle follows the eye; the angle on it is the one last asked for.
        encircle_circle_compute(false);
        if (!(m.circle_radius > encircle_degenerate)) return;
        double theta = std::fmod(g.track_bearing - x, 360.0);
        if (theta < 0) theta += 360;
        // Adding 360 to a tiny negative remainder can round to exactly 360, which must become 0 to
        // keep the range half open.
        if (theta >= 360) theta = 0;
        // The angle is stored before place_on_circle moves it off a pole, so small steps add up.
        // From 0.06, steps of 0.02 store 0.04, 0.02 and so on past the top; storing the adjusted
        // 0.05 would hold the eye there.
        g.track_bearing = theta;
        place_on_circle(theta);
    } else {
        view_record& view = view_at(view_main);
        const Vec3 p = view.target, off = view.eye - p;
        const double a = x / degrees_per_radian, c = std::cos(a), s = std::sin(a);
        // The offset turns about the vertical and its height is kept: 90 degrees takes (10, 0) to
        // (0, 10).
        place_eye(p + Vec3{off.x * c - off.y * s, off.x * s + off.y * c, off.z});
    }
    if (redraw) redraw_main();
}

void encircle_eye_on_circle(double a) {
    if (!std::isfinite(a)) return;
    auto& g = motion_globals();
    double degrees = a * degrees_per_radian;
    if (a == 0 || a == pi) degrees += 0.05;
    g.track_bearing = degrees;
    encircle_track_setup();
    // The setup measures the bearing from the old eye and overwrites the requested one, so it is
    // written again.
    g.track_bearing = degrees;
    if (!(M().circle_radius > encircle_degenerate)) return;
    // The double fmod brings negative angles into range: -30 becomes 330.
    place_on_circle(std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0));
}

void encircle_sphere_point(double bearing, double elevation) {
    const view_record& view = view_at(view_main);
    const double r = M().encircle_radius;
    if (!(r > encircle_degenerate)) return;
    const double b = bearing / degrees_per_radian, e = elevation / degrees_per_radian;
    // Bearing 0 lies along +y and 90 along +x; elevation 90 is straight above the point.
    place_eye(view.target + Vec3{std::sin(b) * std::cos(e), std::cos(b) * std::cos(e), std::sin(e)} * r);
}

void encircle_move_view(const Vec3& t, const Vec3& r) {
    const double big_r = M().encircle_radius;
    if (!(big_r > encircle_degenerate)) return;
    const view_record& view = view_at(view_main);
    const Vec3 p = view.target, off = view.eye - p;
    // Shifts become angles as arc length over radius, so t.x of 10 on a radius of 100 turns the
    // eye by 0.1 radian.
    const double a = t.x / big_r + r.y;
    const double hx = off.x * std::cos(a) - off.y * std::sin(a),
                 hy = off.x * std::sin(a) + off.y * std::cos(a);
    double h = std::hypot(hx, hy);
    base::Vec2 unit{hx / h, hy / h};
    // With h zero the divisions above gave no usable direction, so unit must be replaced before it
    // is used.
    if (!(h > 0)) {
        // Straight above or below: the eye leaves towards the back of the view.
        const base::Vec2 across = horizontal_across(view);
        unit = {across.y, -across.x};
        h = 0;
    }
    const double g = t.y / big_r - r.x;
    // The tilt happens in the vertical plane through the eye. A negative h2 means that the eye
    // went over the pole to the other side, which is why unit is left alone and the sign kept.
    double h2 = h * std::cos(g) - off.z * std::sin(g), z2 = h * std::sin(g) + off.z * std::cos(g);
    if (std::abs(h2) / big_r < s0) {
        h2 = sign_of(h2) * big_r * s0;
        z2 = sign_of(z2) * big_r * c0;
    }
    place_eye(p + Vec3{unit.x * h2, unit.y * h2, z2});
    encircle_track_setup();
}

void encircle_move_north(const Vec3& t, const Vec3& r) {
    const double big_r = M().encircle_radius;
    if (!(big_r > encircle_degenerate)) return;
    const view_record& view = view_at(view_main);
    const Vec3 p = view.target, off = view.eye - p;
    const double turn = r.y;
    double east = off.x * std::cos(turn) - off.y * std::sin(turn);
    double north = off.x * std::sin(turn) + off.y * std::cos(turn);
    double z = off.z;
    // The sign change below the point makes the same push carry the eye the same horizontal way on
    // both halves of the sphere. The next rotation tests z1 rather than z, because this one may
    // have crossed the point's height.
    const double v = (z < 0 ? -t.z : t.z) / big_r + r.x;
    const double north1 = north * std::cos(v) - z * std::sin(v);
    const double z1 = north * std::sin(v) + z * std::cos(v);
    const double w = (z1 < 0 ? -t.x : t.x) / big_r + r.z;
    const double east2 = east * std::cos(w) + z1 * std::sin(w);
    const double z2 = z1 * std::cos(w) - east * std::sin(w);
    east = east2;
    north = north1;
    z = z2;
    const double h = std::hypot(east, north);
    // Too close to the vertical, the offset is stretched to the ring 0.05 degrees from it in its
    // own direction, or towards +y when it has none.
    if (h / big_r < s0) {
        if (h > 0) {
            east *= big_r * s0 / h;
            north *= big_r * s0 / h;
        } else {
            north = big_r * s0;
        }
        z = sign_of(z) * big_r * c0;
    }
    place_eye(p + Vec3{east, north, z});
    encircle_track_setup();
}

void encircle_move_track(const Vec3& t, const Vec3& r) {
    auto& m = M();
    encircle_circle_compute(false);
    const double rc = m.circle_radius;
    if (!(rc > encircle_degenerate) || !std::isfinite(rc)) return;
    const double bearing = motion_globals().track_bearing;
    double a;
    // On the half with bearings from 180 the top is reached by increasing the angle, on the other
    // by decreasing it. Changing the sign makes a positive t.z lead towards the top from either
    // side.
    if (m.encircle_track == track_through)
        a = (bearing >= 180 ? -t.z : t.z) / rc + r.x;
    else if (m.encircle_track == track_across)
        a = (bearing >= 180 ? -t.z : t.z) / rc + (r.x - r.z);
    else
        a = t.x / rc + r.y;
    encircle_orbit(a * degrees_per_radian, 0);
}

void encircle_reset_clip() {
    auto& m = M();
    view_record& view = view_at(view_main);
    const double r = length(view.eye - view.target);
    if (!std::isfinite(r)) return;
    m.encircle_radius = m.encircle_radius_base = r;
    view.near_clip = 0;
    // The far clip at twice the radius puts the point midway through the visible depth.
    view.far_clip = 2 * r;
    encircle_track_setup();
}

/// Moves the eye along the line from the point to distance r, its direction kept.
static void eye_to_radius(double r) {
    view_record& view = view_at(view_main);
    const Vec3 dir = normalized(view.eye - view.target);
    if (length(dir) == 0 || !(r > encircle_degenerate) || !std::isfinite(r)) return;
    place_eye(view.target + dir * r);
    view.far_clip = 2 * r;
}

void encircle_scale_radius(double factor) {
    auto& m = M();
    // The factor applies to the base radius, not the current one, so repeated calls do not
    // compound: with base 100, factors 2 and then 0.5 give 200 and then 50.
    const double r = factor * m.encircle_radius_base;
    if (!(r > encircle_degenerate) || !std::isfinite(r)) return;
    m.encircle_radius = r;
    eye_to_radius(r);
    posform_show_radius();
    encircle_track_setup();
}

void encircle_radius_entry(const std::string& text) {
    auto& m = M();
    auto& hooks = motion_hook_table();
    double value = 0;
    const bool parsed = !text.empty() && hooks.coord_from_text && hooks.coord_from_text(text, 0, value);
    if (parsed && value != 0 && std::isfinite(value)) {
        value = std::abs(value);
        // The base changes along with the radius and the slider goes back to 1.0, so later factors
        // count from the typed value. A negative entry counts by its size; zero is refused.
        m.encircle_radius = m.encircle_radius_base = value;
        posform_set_radius_slider(1.0);
        eye_to_radius(value);
        encircle_track_setup();
        if (hooks.view_overlays_update) hooks.view_overlays_update(3);
        motion_view_update();
    }
    posform_show_radius();
}

void encircle_dial_move(int) {
    double bearing = 0, elevation = 0;
    posform_view_angles(bearing, elevation);
    encircle_sphere_point(bearing, elevation);
    // encircle_sphere_point does not update the circle, so it is brought in line here, before the
    // track is shown.
    encircle_track_setup();
    if (M().encircle_track != track_free) posform_show_track();
    auto& hooks = motion_hook_table();
    if (hooks.view_overlays_update) hooks.view_overlays_update(1);
    motion_view_update();
}

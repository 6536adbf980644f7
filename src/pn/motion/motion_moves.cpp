#include "pn/motion/motion_moves.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/views/design_space.hpp"
#include "pn/views/point_input.hpp"
#include "pn/views/view_commands.hpp"

namespace {

using base::Vec3;
constexpr double pi = std::numbers::pi;
constexpr double degrees_per_radian = 180.0 / pi;

bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

/// Rotates v about the unit axis by angle, right-handed.
Vec3 rotate_about(const Vec3& v, const Vec3& axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1 - c));
}

/// The view's horizontal right vector: across the line of sight, or across the up vector when the
/// view looks straight up or down. Zero when neither gives a direction.
Vec3 horizontal_right(const view_record& view) {
    const Vec3 world_up{0, 0, 1};
    Vec3 r = cross(view.target - view.eye, world_up);
    if (length(r) == 0) r = cross(view.up, world_up);
    r.z = 0;
    return normalized(r);
}

/// Whether the status field says that the edge of the design space stopped a move.
struct edge_note_state {
    bool shown = false;
};
edge_note_state& edge_note() {
    static edge_note_state s;
    return s;
}

void redraw_main_after_move() {
    auto& hooks = motion_hook_table();
    if (hooks.view_overlays_update) hooks.view_overlays_update(0);
    motion_view_update();
}

/// Moves eye and target by d when the result stays finite. The clipping planes stay where they are
/// in the world: a near plane kept at its distance would move into the model ahead of the eye.
void shift_view(view_record& view, const Vec3& step) {
    if (!finite(step)) return;
    // The eye goes no further than the edge of the design space; a target the move would carry
    // beyond it shortens the line of sight there.
    Vec3 d = step;
    const double asked = length(d);
    bool stopped = false;
    if (asked > 0 && in_design_space(view.eye)) {
        const Vec3 way = d / asked;
        const double room = design_space_room(view.eye, way);
        stopped = room < asked;
        d = way * std::min(asked, room);
    }
    view_record moved = view;
    moved.eye = view.eye + d;
    moved.target = view.target + d;
    // A move so far that the eye and the target fall on one value would lose the line of sight.
    if (!finite(moved.eye) || !finite(moved.target) || !(length(moved.target - moved.eye) > 0)) {
        if (asked > 0) motion_note_design_space_edge(stopped);
        return;
    }
    const bool held = view_hold_in_design_space(moved);
    // A step of nothing (a turn alone) leaves what a turn said.
    if (asked > 0) motion_note_design_space_edge(stopped || !held);
    if (!held) return;
    const double forward = dot(d, normalized(view.target - view.eye));
    view.eye = moved.eye;
    view.target = moved.target;
    view.screen_dist = moved.screen_dist;
    if (std::isfinite(forward)) view_keep_clips_in_place(view, forward);
}

} // namespace

void motion_note_design_space_edge(bool stopped) {
    if (stopped) {
        pn::msg_field_set(pn::field_status, winsys::justify_left,
                          pn::translate("The edge of the design space stops the view"));
    } else if (edge_note().shown) {
        pn::msg_field_set(pn::field_status, winsys::justify_left, " ");
    }
    edge_note().shown = stopped;
}

bool view_is_finite(const view_record& view) {
    return finite(view.eye) && finite(view.target) && finite(view.up);
}

double view_sight_bearing(const view_record& view) {
    const Vec3 d = view.target - view.eye;
    if (d.x == 0 && d.y == 0) return 0;
    double b = std::atan2(d.x, d.y) * degrees_per_radian;
    if (b < 0) b += 360;
    return b;
}

double view_sight_elevation(const view_record& view) {
    const Vec3 d = view.target - view.eye;
    const double len = length(d);
    if (!(len > 0)) return 0;
    return std::asin(std::clamp(d.z / len, -1.0, 1.0)) * degrees_per_radian;
}

void motion_translate_view(view_record& view, const Vec3& t) {
    const Vec3 u = normalized(view.target - view.eye);
    if (length(u) == 0) return;
    shift_view(view, {-t.z * u.x + t.x * u.y, -t.z * u.y - t.x * u.x, -t.z * u.z + t.y});
}

void motion_translate_track(view_record& view, const Vec3& t) {
    const auto& g = motion_globals();
    const double b = g.track_bearing / degrees_per_radian, e = g.track_elevation / degrees_per_radian;
    shift_view(view, {t.x * std::sin(b + pi / 2) - t.z * std::cos(e) * std::sin(b),
                      t.x * std::cos(b + pi / 2) - t.z * std::cos(e) * std::cos(b), t.y - t.z * std::sin(e)});
}

void motion_translate_axes(view_record& view, const Vec3& t) {
    shift_view(view, {t.x, -t.z, t.y});
}

void motion_track_record(const Vec3& old_eye) {
    auto& g = motion_globals();
    const Vec3 d = view_at(view_main).eye - old_eye;
    const double len = length(d);
    if (!std::isfinite(len)) return;
    g.step_value = len;
    if (len == 0) return;
    g.track_elevation = std::asin(std::clamp(d.z / len, -1.0, 1.0)) * degrees_per_radian;
    if (d.x != 0 || d.y != 0) {
        g.track_bearing = std::atan2(d.x, d.y) * degrees_per_radian;
        if (g.track_bearing < 0) g.track_bearing += 360;
    }
}

void motion_apply(int kind, double angle) {
    if (!std::isfinite(angle)) return;
    view_record& view = view_at(view_main);
    const Vec3 d = view.target - view.eye;
    const double len = length(d);
    if (!(len > 0)) return;
    const Vec3 world_up{0, 0, 1};
    const Vec3 r = horizontal_right(view);
    if (length(r) == 0) return;
    const Vec3 back = normalized(cross(r, world_up));
    const Vec3 vertical = normalized(cross(back, r));
    Vec3 axis;
    if (kind == rotate_tilt) {
        const double e = std::asin(std::clamp(d.z / len, -1.0, 1.0));
        if (e + angle > tilt_limit) angle = tilt_limit - e;
        if (e + angle < -tilt_limit) angle = -tilt_limit - e;
        axis = r;
    } else if (kind == rotate_turn) {
        axis = vertical;
    } else {
        return;
    }
    const Vec3 nd = rotate_about(d, axis, angle);
    const Vec3 nu = rotate_about(view.up, axis, angle);
    view_record turned = view;
    turned.target = view.eye + nd;
    if (!finite(nd) || !finite(nu) || !finite(turned.target) || !(length(turned.target - view.eye) > 0))
        return;
    // Turned towards the edge of the design space, the line of sight ends there; an eye on the edge
    // does not turn to look out of the space.
    if (!view_hold_in_design_space(turned) || turned.eye != view.eye) {
        motion_note_design_space_edge(true);
        return;
    }
    view.target = turned.target;
    view.screen_dist = turned.screen_dist;
    view.up = nu;
}

void motion_dispatch(const Vec3& translation, const Vec3& rotation) {
    const auto& g = motion_globals();
    auto& hooks = motion_hook_table();
    const int mode = motion_mode_globals().motion_mode;
    if (mode & motion_mode_encircle) {
        if (g.direction_reference == reference_track)
            encircle_move_track(translation, rotation);
        else if (g.direction_reference == reference_north)
            encircle_move_north(translation, rotation);
        else
            encircle_move_view(translation, rotation);
        return;
    }
    if (mode & motion_mode_dset) {
        const auto& f = g.direction_reference == reference_track   ? hooks.dset_move_by_track_motion
                        : g.direction_reference == reference_north ? hooks.dset_move_by_axes_motion
                                                                   : hooks.dset_move_by_view_motion;
        if (f) f(translation, rotation);
        return;
    }
    const Vec3 old_eye = view_at(view_main).eye;
    if (rotation.x != 0) motion_apply(rotate_tilt, rotation.x);
    if (rotation.y != 0) motion_apply(rotate_turn, rotation.y);
    view_record& view = view_at(view_main);
    if (g.direction_reference == reference_track)
        motion_translate_track(view, translation);
    else if (g.direction_reference == reference_north)
        motion_translate_axes(view, translation);
    else
        motion_translate_view(view, translation);
    if (g.direction_reference != reference_track) motion_track_record(old_eye);
}

void motion_set_bearing(double degrees) {
    if (!std::isfinite(degrees)) return;
    const double c = view_sight_bearing(view_at(view_main)) / degrees_per_radian;
    motion_apply(rotate_turn, c - degrees / degrees_per_radian);
    redraw_main_after_move();
}

void motion_set_elevation(double degrees) {
    if (!std::isfinite(degrees)) return;
    const double e = view_sight_elevation(view_at(view_main)) / degrees_per_radian;
    motion_apply(rotate_tilt, degrees / degrees_per_radian - e);
    redraw_main_after_move();
}

void motion_move_distance(double s, double bearing, double elevation) {
    const double b = bearing / degrees_per_radian, e = elevation / degrees_per_radian;
    const double h = s * std::cos(e);
    Vec3 d{0, 0, s * std::sin(e)};
    if (h != 0) {
        d.x = h * std::sin(b);
        d.y = h * std::cos(b);
    }
    shift_view(view_at(view_main), d);
    redraw_main_after_move();
}

void motion_move_eye_to(double x, double y, double z, int pick) {
    Vec3 p{x, y, z};
    if (pick) {
        const motion_point_result r = motion_point_input(point_flag::describe_in_text);
        if (!r.ok) return;
        p = r.point;
    }
    view_record& view = view_at(view_main);
    shift_view(view, p - view.eye);
    redraw_main_after_move();
}

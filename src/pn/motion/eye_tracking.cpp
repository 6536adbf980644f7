/*
 * Places the main view's eye, or a display set's reference point, by following the pointer over
 * the views. Both entries fill a track_run and give it to track_loop, which polls the pointer,
 * lets track_pointer work out the point and handle_button decide how the run ends; the entry then
 * acts on run.end. A point is found in one phase on a plane of one view, or in two, where a double
 * click freezes a line of sight and a second view gives the depth along it. While the eye is
 * tracked, eye_track_apply only previews it, so ending without accepting needs no undo of the eye.
 * The locks and prompts set at the start are undone at the end whatever the outcome.
 */
#include "pn/motion/eye_tracking.hpp"

#include <array>
#include <cmath>

#include "pn/model/symbology.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/motion_moves.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/design_space.hpp"
#include "pn/views/overlay.hpp"
#include "pn/views/point_input.hpp"
#include "winsys/buttons.hpp"
#include "winsys/events.hpp"

namespace {

using base::Vec3;

/// Buttons and transitions of the tracking loops.
constexpr int button_left = 0, button_data = 1, button_right = 2;
constexpr int transition_release = 0, transition_click = 2, transition_double = 4;
constexpr int justify_left_code = 3;
/// Overlay markers: where tracking started, and the tracked position.
constexpr int start_marker = 0, track_marker = 1;
constexpr std::uint32_t start_colour = 0xffff, track_colour = 0xffffff;
constexpr std::uint8_t plan_and_elevation = overlay_in::plan | overlay_in::elevation;
/// What the loop waits for between pointer moves.
constexpr std::uint32_t track_wait_kinds =
    winsys::EV_BUTTON | winsys::EV_KEYIN | winsys::EV_CROSSING | winsys::EV_GONE;

// The loop runs while this is none. With left_as_is the entries apply no tracked point; typed
// means that the line is handed back to the entry.
enum class track_end { none, accepted, restore, left_as_is, typed };

/// One tracking run: the eye or a display set's reference point.
struct track_run {
    // True when a display set's point is tracked; the main view's eye is then not previewed.
    bool dset = false;
    Vec3 saved; ///< the eye (or caller's point) when tracking began
    Vec3 start; ///< where the location phase started
    // A view goes false once its line of sight is frozen; pointing in it no longer changes what is
    // shown.
    std::array<bool, view_table_size> active{true, true, true};
    bool depth_phase = false;
    Vec3 first_point, first_direction;
    int first_view = -1;
    int last_view = -1, last_x = -1, last_y = -1;
    Vec3 point; ///< the tracked point
    track_end end = track_end::none;
};

// Window number 0 matches no view, so a view without a window is never found.
int view_of_window(int window) {
    for (int n = 0; n < view_count(); ++n)
        if (view_at(n).window == window && window != 0) return n;
    return -1;
}

void redraw_side_overlays() {
    if (view_count() < view_table_size) return;
    overlay_redraw(view_at(view_plan), view_at(view_main));
    overlay_redraw(view_at(view_elevation), view_at(view_main));
}

/// Shows the tracked point: the eye moved for the readouts, or the display set's point written out.
void show_tracked(track_run& run, const Vec3& p, int mode) {
    if (!run.dset) {
        eye_track_apply(p, mode);
        return;
    }
    (void)mode;
    redraw_side_overlays();
    if (motion_hook_table().dset_move_show_point) motion_hook_table().dset_move_show_point(p);
}

/// Recomputes the tracked point for the pointer at (x, y) of view n.
void track_pointer(track_run& run, int n, int x, int y) {
    const view_record& view = view_at(n);
    Vec3 ray_point, ray_direction;
    pn::view_window_to_world(view, x, y, ray_point, ray_direction);
    const view_record& main = view_at(view_main);
    Vec3 marker = run.point;
    if (!run.depth_phase) {
        // One view gives only a line of sight, so the missing depth comes from the plane through a
        // reference: the start point for a display set, the view's own target in perspective
        // views, else the main eye.
        const Vec3 reference = run.dset ? run.start : (view.perspective ? view.target : main.eye);
        if (point_on_view_plane(view, ray_point, ray_direction, &reference, marker)) run.point = marker;
        marker = run.point;
    } else {
        // In the depth phase this plane point serves the marker only. The tracked point is the
        // spot on the frozen line closest to the pointer's line, so it moves only when the pointer
        // is in another view than the first and the lines give a solution.
        point_on_view_plane(view, ray_point, ray_direction, &main.eye, marker);
        double s = 0, t = 0;
        if (n != run.first_view &&
            pn::line_closest_points(run.first_point, run.first_direction, ray_point, ray_direction, s, t))
            run.point = run.first_point + run.first_direction * s;
    }
    // The main view gets no marker. Elsewhere the view bit shows it in view n alone, as view 1
    // gives bit value 2.
    if (n == view_main)
        overlay_globals().markers[track_marker].views = 0;
    else
        overlay_marker_set(track_marker, std::uint8_t(1u << n), track_colour, marker);
    eye_tracking_globals().track_point = run.point;
    if (!run.active[std::size_t(n)]) {
        redraw_side_overlays();
        return;
    }
    // The marker was set from the point before this step, so it stays where the pointer put it,
    // while run.point and the preview move onto the sphere around the target.
    if (!run.dset && (motion_mode_globals().motion_mode & (motion_mode_encircle | motion_mode_encircle_pick)))
        track_point_to_radius(run.point);
    show_tracked(run, run.point, track_preview);
}

void start_depth_phase(track_run& run, int n, int x, int y) {
    // The start moves to the point found so far, so a pointer leaving the views during the depth
    // phase falls back to it and not to where tracking began.
    run.start = run.point;
    pn::view_window_to_world(view_at(n), x, y, run.first_point, run.first_direction);
    run.first_view = n;
    run.active[std::size_t(n)] = false;
    run.depth_phase = true;
    ray_band_show(n, run.first_point, run.first_direction);
}

void handle_button(track_run& run, const winsys::ButtonEvent& b) {
    if (b.button == button_left) return;
    const int n = view_of_window(b.window);
    // A right click counts outside the views too, so tracking can be cancelled from any window
    // whose buttons arrive here.
    if (n < 0 && !(b.button == button_right && b.transition == transition_click)) return;
    // A double click with the data button on an object takes the located point at once, depth
    // included. Without a hit, or with the right button, it freezes the line of sight.
    if (b.transition == transition_double && !run.depth_phase) {
        if (b.button == button_data) {
            Vec3 hit;
            if (display_object* o = pn::locate_object(n, b.x, b.y, &hit, false)) {
                object_describe(*o, 1);
                for (int v = 0; v < view_count(); ++v)
                    highlight_end(view_at(v));
                run.point = hit;
                run.end = track_end::accepted;
                return;
            }
        }
        start_depth_phase(run, n, b.x, b.y);
        return;
    }
    if (b.button == button_data && (b.transition == transition_click || b.transition == transition_release)) {
        run.end = track_end::accepted;
        return;
    }
    // The depth phase is already running here, so a second double click neither restarts nor ends
    // it.
    if (b.transition == transition_double) return;
    // Of what remains, the right button asks for the old position and other events end the run
    // without applying a point.
    run.end = b.button == button_right ? track_end::restore : track_end::left_as_is;
}

/// The loop both tracking entries share; returns with run.end set and the typed line in `line`.
void track_loop(track_run& run, std::string& line) {
    auto& state = eye_tracking_globals();
    // Pointer moves over the plan and elevation views wake the wait below.
    const bool reports_were_on = winsys::crossing_reports_on();
    constexpr int all_crossings = winsys::crossing_moved | winsys::crossing_entered | winsys::crossing_left;
    if (view_count() == view_table_size)
        for (int n : {view_plan, view_elevation})
            winsys::Set_crossing_mask(view_at(n).window, all_crossings);
    winsys::Enable_event_kinds(winsys::EV_CROSSING);
    while (run.end == track_end::none) {
        // The position is asked for directly and not taken from events, so however many moves have
        // queued up, one pass handles the newest.
        int window = 0, x = 0, y = 0, inside = 0;
        winsys::Query_pointer_window(window, x, y, inside);
        const int n = inside ? view_of_window(window) : -1;
        state.track_view_index = n < 0 ? 0 : n;
        // Testing last_view makes the fall back to the start happen once, on leaving the views,
        // and not on each pass outside them.
        if (n < 0 && run.last_view >= 0) {
            last_input_point() = run.start;
            overlay_globals().markers[track_marker].views = 0;
            show_tracked(run, run.start, track_preview);
        } else if (n >= 0 && (n != run.last_view || x != run.last_x || y != run.last_y)) {
            track_pointer(run, n, x, y);
        }
        run.last_view = n;
        run.last_x = x;
        run.last_y = y;
        std::uint32_t pending = 0;
        pn::input_inq(pending);
        if (pending & winsys::EV_KEYIN) {
            if (std::optional<std::string> typed = pn::input_take_keyin_line()) {
                run.end = track_end::typed;
                line = std::move(*typed);
            }
            break;
        }
        if (pending & winsys::EV_GONE) {
            run.end = track_end::left_as_is;
            break;
        }
        if (pending & winsys::EV_BUTTON) {
            winsys::ButtonEvent b;
            if (winsys::Take_button_event(b) == 0) handle_button(run, b);
            // Going round again tests run.end at once and takes further waiting input before the
            // loop sleeps.
            continue;
        }
        // Nothing to do until the pointer moves or a button or line comes.
        winsys::CrossingEvent c;
        // Crossing events serve only to wake the wait. Those already queued are dropped first, as
        // they would end it immediately, and those that woke it are dropped afterwards.
        while (winsys::Take_crossing_event(c) == 0) {
        }
        winsys::Await_event_kinds(track_wait_kinds, pending);
        while (winsys::Take_crossing_event(c) == 0) {
        }
    }
    if (view_count() == view_table_size)
        for (int n : {view_plan, view_elevation})
            winsys::Set_crossing_mask(view_at(n).window, 0);
    if (!reports_were_on) winsys::Disable_event_kinds(winsys::EV_CROSSING);
    ray_band_clear();
}

// Locks and unlocks must pair up, so an entry has to reach its locks(false) on each way out. With
// fewer views than the full table, nothing is locked.
void locks(bool on) {
    if (view_count() < view_table_size) return;
    for (int n : {view_plan, view_elevation}) {
        if (on)
            pn::view_draw_lock(view_at(n));
        else
            pn::view_draw_unlock(view_at(n));
    }
}

} // namespace

eye_tracking_state& eye_tracking_globals() {
    static eye_tracking_state state;
    return state;
}

// The direction from the target is kept and the distance becomes the encircle radius: with the
// target at the origin and radius 10, (3, 4, 0) becomes (6, 8, 0). A point on the target has no
// direction and is left as it is.
void track_point_to_radius(Vec3& point) {
    const Vec3 target = view_at(view_main).target;
    const Vec3 dir = normalized(point - target);
    const double r = motion_mode_globals().encircle_radius;
    if (length(dir) == 0 || !(r > 0)) return;
    point = target + dir * r;
}

void eye_track_apply(const Vec3& point, int mode) {
    auto& m = motion_mode_globals();
    auto& g = motion_globals();
    view_record& view = view_at(view_main);
    const Vec3 saved_eye = view.eye, saved_target = view.target;
    const Vec3 saved_centre = m.circle_centre;
    const double saved_radius = m.circle_radius, saved_bearing = g.track_bearing;
    const base::Vec2 saved_axis = m.circle_axis;
    const Vec3 offset = point - view.eye;
    const Vec3 eye = view.eye + offset;
    const bool encircling = m.motion_mode & (motion_mode_encircle | motion_mode_encircle_pick);
    // An eye put beyond the design space is refused; a target carried past its edge ends the line
    // of sight there.
    view_record moved = view;
    moved.eye = eye;
    // Without encircling the target travels by the same offset, which keeps the viewing direction;
    // while encircling it stays as the centre of the sphere.
    if (!encircling) moved.target += offset;
    // One infinite or NaN coordinate makes the whole sum non-finite, so a single test covers all
    // three.
    const bool finite_eye = std::isfinite(eye.x + eye.y + eye.z);
    if (finite_eye) motion_note_design_space_edge(!in_design_space(eye));
    // The trial copy is checked first, so a refused eye leaves the view untouched. The hold may
    // change the copy's target, but if it had to move the eye as well, the position is refused.
    if (length(view.target - eye) > 0 && finite_eye && in_design_space(eye) &&
        view_hold_in_design_space(moved) && moved.eye == eye) {
        view.eye = eye;
        if (!encircling) {
            view.target = moved.target;
            view.screen_dist = moved.screen_dist;
        } else {
            encircle_track_setup();
        }
    }
    // A preview keeps the new eye only for the form's refresh. Eye and target must then go back
    // because track_pointer uses the main eye as a reference, and the circle and bearing because
    // encircle_track_setup has changed them.
    if (mode == track_preview) {
        posform_fast_refresh(0);
        view_record& v = view_at(view_main);
        v.eye = saved_eye;
        v.target = saved_target;
        m.circle_centre = saved_centre;
        m.circle_radius = saved_radius;
        m.circle_axis = saved_axis;
        g.track_bearing = saved_bearing;
        return;
    }
    overlay_globals().markers[start_marker].views = 0;
    overlay_globals().markers[track_marker].views = 0;
    eye_tracking_globals().track_view_index = 0;
    posform_fast_refresh(0);
    // The point becomes the last input point even when the eye was refused. Of the modes that get
    // here, only track_accept updates the view.
    last_input_point() = point;
    if (mode == track_accept) motion_view_update();
}

void eye_track_typed(const std::string& text) {
    if (text.empty()) return;
    const Vec3 p = point_from_text(text, last_input_point());
    eye_track_apply(p, track_accept);
    last_input_point() = p;
}

void pointer_track_3d() {
    // The main loop's prompt gives way to this one; it opens its own again afterwards.
    if (motion_hook_table().keyin_prompt_show) motion_hook_table().keyin_prompt_show(0);
    pn::msg_field_set(pn::field_prompt, justify_left_code, " ");
    pn::keyin_keys_off();
    pn::keyin_prompt_open(pn::field_keyin, justify_left_code, "location>");
    locks(true);
    track_run run;
    // All three begin at the eye, so accepting before the pointer has moved over a view applies
    // the present position.
    run.saved = run.start = run.point = view_at(view_main).eye;
    overlay_marker_set(start_marker, plan_and_elevation, start_colour, run.start);
    redraw_side_overlays();
    std::string line;
    track_loop(run, line);
    if (run.end == track_end::restore) {
        last_input_point() = run.saved;
        eye_track_apply(run.saved, track_restore);
    } else if (run.end == track_end::accepted) {
        eye_track_apply(run.point, track_accept);
    } else if (run.end == track_end::typed) {
        eye_track_typed(line);
    }
    // Runs that end as left_as_is never reach eye_track_apply's own clearing, so the markers are
    // switched off here for them too.
    overlay_globals().markers[start_marker].views = 0;
    overlay_globals().markers[track_marker].views = 0;
    redraw_side_overlays();
    posform_refresh(1);
    pn::keyin_end_prompt();
    pn::msg_field_set(pn::field_keyin, justify_left_code, " ");
    pn::msg_field_set(pn::field_legend, justify_left_code, " ");
    pn::keyin_keys_on();
    locks(false);
}

// Returns 1 and changes point only when the run was accepted; otherwise it returns 0 and the
// caller's point keeps its value.
int point_input_dset_move(Vec3& point) {
    locks(true);
    track_run run;
    run.dset = true;
    run.saved = run.start = run.point = point;
    overlay_marker_set(start_marker, plan_and_elevation, start_colour, run.start);
    redraw_side_overlays();
    std::string line;
    track_loop(run, line);
    const bool accepted = run.end == track_end::accepted;
    overlay_globals().markers[start_marker].views = 0;
    overlay_globals().markers[track_marker].views = 0;
    eye_tracking_globals().track_view_index = 0;
    redraw_side_overlays();
    // A typed line cancels the move and stays for the main loop, which opens its prompt again,
    // emptying the key-in buffer, before it takes the line.
    if (run.end == track_end::typed) pn::input_requeue_keyin_line(line);
    // Tracking may have changed the last input point, for instance when the pointer left the
    // views, so a run not accepted sets it to the caller's point.
    if (!accepted) last_input_point() = point;
    if (motion_hook_table().dset_move_show_point)
        motion_hook_table().dset_move_show_point(accepted ? run.point : point);
    pn::keyin_end_prompt();
    pn::msg_field_set(pn::field_keyin, justify_left_code, " ");
    pn::msg_field_set(pn::field_legend, justify_left_code, " ");
    pn::keyin_keys_on();
    locks(false);
    // The caller's point is written last because the steps above still need its old value for a
    // cancelled run.
    if (accepted) point = run.point;
    return accepted ? 1 : 0;
}

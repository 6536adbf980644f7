/*
 * Connects the motion engine, the spaceball and the position form with the rest of the program,
 * and carries their settings in and out. The wiring functions fill the hook tables through which
 * engine, views, overlays, renderer and main loop reach one another. At start-up the engine is
 * initialised and given the saved settings before the position form is created. While the program
 * runs, key, serial and timer events go to the engine, or are dropped if there is no motion
 * record. Applying and capturing settings mirror each other, so a change to one usually needs the
 * same change in the other.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "pn/motion/eye_tracking.hpp"
#include "pn/motion/motion_engine.hpp"
#include "pn/motion/motion_form.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/motion/spaceball.hpp"
#include "pn/render/overlay_drawing.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/shell/view_windows.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/settings.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/overlay.hpp"
#include "pn/views/point_input.hpp"
#include "pn/views/view_hooks.hpp"
#include "pn/views/window_title.hpp"
#include "winsys/events.hpp"

namespace {

/// A design distance as the 32-bit value coordinate text takes; out of range values are clamped.
std::int32_t design_value(double value) {
    // Infinities and NaN become 0, not the limit; a NaN would pass through the clamp and has no
    // meaningful rounded value.
    if (!std::isfinite(value)) return 0;
    // The clamp comes before the rounding, so the result fits 32 bits: 3e9 gives 2147483647, -3e9
    // gives -2147483647, and 2.5 rounds to 3.
    const double limit = double(std::numeric_limits<std::int32_t>::max());
    return std::int32_t(std::llround(std::clamp(value, -limit, limit)));
}

void fill_motion_hooks() {
    auto& h = motion_hook_table();
    h.view_overlays_update = [](int flags) { view_overlays_update(flags); };
    h.menu_bar_enable = [](int on) { menu_bar_enable(on != 0); };
    h.keyin_prompt_show = [](int on) { keyin_prompt_show(on != 0); };
    h.coord_to_text = [](double value, int axis) {
        return coord_value_to_text(views_units_file(), value, axis);
    };
    h.coord_from_text = [](const std::string& text, int axis, double& value) {
        // The value is assigned before the text is tested, so for an empty text the caller gets
        // false and its old value is already overwritten. True means that some text was there, not
        // that it could be read.
        value = coord_value_from_text(views_units_file(), text, axis);
        return !text.empty();
    };
}

/// The main window's title reaches the motion record; the program's windows take input together.
void fill_title_hooks() {
    window_title_hooks h;
    h.motion_title = [](const std::string& title) {
        motion_input* in = motion_input_ptr();
        if (!in) return;
        // The field is zeroed first and at most its size less one is copied, so the text stays
        // terminated: a longer title is cut, and a shorter one leaves nothing of the title before
        // it.
        in->title_text = {};
        std::copy_n(title.begin(), std::min(title.size(), in->title_text.size() - 1), in->title_text.begin());
    };
    // The window numbers are asked for at each call, so the list follows windows that are created
    // later.
    h.other_windows = [] { return std::vector<int>{position_form_window(), pn::textwin_window()}; };
    window_title_set_hooks(std::move(h));
}

void fill_view_hooks() {
    pn::view_input_globals().hooks.route_posform = [](std::uint32_t& pending) {
        input_route_posform(pending);
    };
    auto& v = views_hooks_table();
    v.motion_mode = [] { return motion_mode_globals().motion_mode; };
    v.motion_mode_reset = [] { motion_mode_reset(); };
    v.posform_show_cone_angle = [](double) { posform_show_cone_angle(); };
    overlay_hooks o;
    o.encircle = [] {
        const auto& m = motion_mode_globals();
        overlay_encircle e;
        // Either of the two mode bits is enough. The fields below are filled even when neither is
        // set, so the overlay has to test this flag before using them.
        e.encircling = (m.motion_mode & (motion_mode_encircle | motion_mode_encircle_pick)) != 0;
        e.radius = m.encircle_radius;
        e.track = m.encircle_track;
        e.centre = m.circle_centre;
        e.circle_radius = m.circle_radius;
        e.axis = m.circle_axis;
        return e;
    };
    overlay_set_hooks(o);
}

} // namespace

void wire_motion_commands(command_tables& t) {
    set_keyin_handler(t, keyin_row::motion_menu, [](int) { return motion_menu(); });
    set_menu_handler(t, menu_row::motion_settings, cmd_motion_settings);
    set_keyin_handler(t, keyin_row::spaceball_reset, spaceball_reset);
    set_keyin_handler(t, keyin_row::sbreset, spaceball_reset);
    set_keyin_handler(t, keyin_row::linear_on, linear_on);
    set_keyin_handler(t, keyin_row::linear_off, linear_off);
    set_keyin_handler(t, keyin_row::finish, finish);
    set_keyin_handler(t, keyin_row::nofinish, nofinish);
    fill_motion_hooks();
    fill_view_hooks();
    fill_title_hooks();
    auto& loop = loop_hooks();
    // This hook works on its own copy of the event bits and drops the result, while the position
    // form's routing below gets the caller's bits by reference and can change them.
    loop.motion_run = [](std::uint32_t pending) { motion_main_loop_input(pending); };
    loop.input_route_posform = [](std::uint32_t& pending) { input_route_posform(pending); };
    // This table starts empty and holds display_first alone. display_sets_start_up later adds its
    // own hook to the table in force, so this has to run before it.
    traversal_hooks traversal;
    traversal.display_first = display_first_head;
    traversal_set_hooks(traversal);
}

void wire_motion_render_hooks(render_hooks& render) {
    render.motion_poll_in_draw = motion_poll_in_draw;
    render.motion_mode = [] { return motion_mode_globals().motion_mode; };
}

void motion_app_forms(pn::app_form_hooks& forms) {
    forms.create_motion_form = [] { motion_form_create(); };
    forms.delete_motion_form = motion_form_reset_state;
    forms.delete_position_form = posform_reset_state;
}

void motion_apply_settings(const pn::settings_record& s) {
    motion_input* in = motion_input_ptr();
    auto& g = motion_globals();
    // Without a motion record the update periods and the push-time setting are skipped, while the
    // globals below are still set.
    if (in) {
        // Periods are held in tenths: 1.5 in the settings becomes 15 here, and
        // motion_capture_settings divides by 10 to get 1.5 back. A period of 0 sets the matching
        // off flag.
        in->motion_update_period = int(pn::update_period_tenths(s.motion_update_time));
        in->static_update_period = int(pn::update_period_tenths(s.static_update_time));
        in->motion_updates_off = in->motion_update_period == 0;
        in->static_updates_off = in->static_update_period == 0;
        in->push_time_averaging = s.spaceball_sense_push_time == 0 ? 0 : 1;
    }
    g.motion_shading_mode = s.motion_shading_mode;
    g.display_quality = s.static_shading_mode;
    view_at(view_main).display_quality = s.static_shading_mode;
    const auto distance = [](const std::string& text, double fallback) {
        const double v = coord_from_text(views_units_file(), text, coord_axis::distance);
        // A zero may be meant or may come from text that gives no distance. It is accepted when
        // the text begins with the digit 0, so "0" gives 0, while an empty text gives the
        // fallback.
        return v != 0 || (!text.empty() && text[0] == '0') ? v : fallback;
    };
    // The length of one unit is worked out before the scales, because it is their fallback. A
    // result that is not positive is replaced by 1, so the fallback stays above zero.
    const double unit = coord_from_text(views_units_file(), "1", coord_axis::distance);
    g.master_unit_length = unit > 0 ? unit : 1;
    motion_set_keyboard_trans_scale(distance(s.keyboard_trans_scale, g.master_unit_length));
    motion_set_keyboard_rotate_scale(s.keyboard_rotate_scale);
    motion_set_device_trans_scale(distance(s.spaceball_trans_scale, g.master_unit_length));
    motion_set_device_rotate_scale(s.spaceball_rotate_scale);
    g.spaceball_move_mode = s.spaceball_move_mode;
    g.device_sign_only = s.spaceball_sense_force == 0 ? 0 : 1;
    g.spaceball_null_region = s.spaceball_null_region;
    g.spaceball_trans_feel = s.spaceball_trans_feel;
    g.spaceball_rotate_feel = s.spaceball_rotate_feel;
}

void motion_capture_settings(pn::settings_record& s) {
    const auto& g = motion_globals();
    // Without a motion record these three fields keep the values that the settings already held.
    if (const motion_input* in = motion_input_ptr()) {
        s.motion_update_time = in->motion_update_period / 10.0;
        s.static_update_time = in->static_update_period / 10.0;
        s.spaceball_sense_push_time = in->push_time_averaging ? 1 : 0;
    }
    s.motion_shading_mode = std::int16_t(g.motion_shading_mode);
    s.static_shading_mode = std::int16_t(g.display_quality);
    // The engine keeps a speed that is one sixtieth of the scale shown as text: a speed of 50 is
    // written as a distance of 3000. A product beyond 32 bits is clamped by design_value.
    s.keyboard_trans_scale =
        coord_to_text(views_units_file(), design_value(g.keyboard_trans_speed * 60), coord_axis::distance);
    s.keyboard_rotate_scale = motion_get_keyboard_rotate_scale();
    s.spaceball_trans_scale =
        coord_to_text(views_units_file(), motion_get_device_trans_scale(), coord_axis::distance);
    s.spaceball_rotate_scale = motion_get_device_rotate_scale();
    s.spaceball_move_mode = std::int8_t(g.spaceball_move_mode);
    s.spaceball_sense_force = g.device_sign_only ? 1 : 0;
    s.spaceball_null_region = g.spaceball_null_region;
    s.spaceball_trans_feel = g.spaceball_trans_feel;
    s.spaceball_rotate_feel = g.spaceball_rotate_feel;
}

void motion_start_up(const pn::settings_record& settings) {
    motion_init();
    // The settings go in after the engine's initialisation and before the spaceball's and the
    // position form's, so both of those start with them in place.
    motion_apply_settings(settings);
    spaceball_init();
    posform_create(settings.windows[pn::settings_posform]);
}

bool motion_main_loop_input(std::uint32_t& pending) {
    // Other events are left untouched for the rest of the main loop. True is returned just when
    // the engine was run.
    if (!(pending & (winsys::EV_KEY | winsys::EV_SERIAL | winsys::EV_TIMER))) return false;
    if (motion_input_ptr()) {
        motion_run(pending);
        return true;
    }
    // Without the motion record the events are dropped, so that the next wait blocks again.
    int count = 0;
    // The event bit chooses the queue and does not change inside the loop; what ends the loop is a
    // nonzero result, when no further key can be taken. The timer and serial loops below work the
    // same way.
    while ((pending & winsys::EV_KEY) && pn::input_get_keyboard(count) == 0) {
    }
    std::int32_t timer = 0;
    while ((pending & winsys::EV_TIMER) && winsys::Take_timer_event(timer) == 0) {
    }
    winsys::SerialEvent serial;
    while ((pending & winsys::EV_SERIAL) && winsys::Take_serial_event(serial) == 0) {
    }
    pending &= ~winsys::EV_KEY;
    return false;
}

void motion_shut_down() {
    motion_exit();
}

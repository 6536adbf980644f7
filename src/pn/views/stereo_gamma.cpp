/*
 * Edits the main view's focal distance and eye separation, and the display gamma, through two
 * dialogs, and supplies number-field and repaint helpers. The stereo dialog works on copies held
 * in one static state: the view's values are loaded into it, typing or picking changes the copies,
 * and Apply or OK writes them back and redraws. Its callbacks end it by setting the shared result,
 * which the wait loop tests after each event. The gamma dialog keeps nothing in that state and
 * reads its field once run_dialog has returned. Picking and repainting go through hooks, each
 * tested before it is called.
 */
#include "pn/views/stereo_gamma.hpp"

#include <cmath>

#include "base/format.hpp"
#include "base/number_text.hpp"
#include "forms/form.hpp"
#include "platform/dialogs.hpp"
#include "platform/menus.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/display_settings.hpp"
#include "pn/views/view_hooks.hpp"

namespace {

constexpr int data_button = 1;
constexpr int transition_click = 2;
constexpr int transition_double_click = 4;
/// Every kind but the external requests.
constexpr std::uint32_t stereo_wait_mask = 0xffffffffu & ~winsys::EV_EXTERNAL;

enum class pick_kind { depth_point, object };

// Shared by the stereo dialog's callbacks, its wait loop and the pick functions. The hooks outlive
// a run of the dialog; the other members belong to one run.
struct stereo_gamma_state {
    stereo_gamma_hooks hooks;
    int dialog = 0;
    // 0 keeps stereo_wait looping; 1 means OK, and -1 means Cancel, closing the dialog or a failed
    // wait.
    int result = 0;
    // Edited copies in design units. They may differ from the main view's values until
    // store_values runs.
    double focal = 0, separation = 0;
};

stereo_gamma_state& state() {
    static stereo_gamma_state s;
    return s;
}

// Cuts the text to dialog_field_limit bytes before any parsing, so a number running past the 40th
// byte is read from its first 40 only.
std::string field_text(int dialog, int control) {
    std::string text = platform::item_text(dialog, control);
    if (text.size() > dialog_field_limit) text.resize(dialog_field_limit);
    return text;
}

view_record& main_view() {
    return view_at(view_main);
}

bool is_view_window(int window) {
    for (int n = 0; n < view_count(); ++n)
        if (view_at(n).window == window) return true;
    return false;
}

void say(int field, const std::string& text) {
    pn::msg_field_set(field, winsys::justify_left, text);
}

} // namespace

// Replaces the whole set: an entry left unset in the argument clears the one set before.
void set_stereo_gamma_hooks(stereo_gamma_hooks hooks) {
    state().hooks = std::move(hooks);
}

// ---- number fields ----------------------------------------------------------------------------

double dlg_get_double(int dialog, int control) {
    // Text without a leading number gives 0, which the caller cannot tell from a typed 0.
    return base::parse_double_prefix(field_text(dialog, control)).value_or(0);
}
// Two decimals are all the field keeps: 3.14159 is written as 3.14, and reading it back gives
// 3.14.
void dlg_set_double(int dialog, int control, double value) {
    platform::set_item_text(dialog, control, base::format("%.2lf", value));
}
float dlg_get_float(int dialog, int control) {
    return float(dlg_get_double(dialog, control));
}
void dlg_set_float(int dialog, int control, float value) {
    platform::set_item_text(dialog, control, base::format("%.2f", double(value)));
}
long dlg_get_long(int dialog, int control) {
    return long(base::parse_int_prefix(field_text(dialog, control)).value_or(0));
}
void dlg_set_long(int dialog, int control, long value) {
    platform::set_item_text(dialog, control, base::format("%ld", value));
}

namespace {

// Uses the same units file as dlg_set_coord, so text written to a field is read back in the same
// units.
std::int32_t coordinate_of(std::string_view text, int axis) {
    return coord_from_text(views_units_file(), text, axis);
}

} // namespace

double dlg_get_coord(int dialog, int control, int axis) {
    return coordinate_of(field_text(dialog, control), axis);
}

void dlg_set_coord(int dialog, int control, std::int32_t coordinate, int axis) {
    platform::set_item_text(dialog, control, coord_to_text(views_units_file(), coordinate, axis));
}

void dlg_set_distance(int dialog, int control, double value, int axis) {
    // Truncated toward zero to whole design units, within the coordinate range.
    const double whole = std::trunc(value);
    // Bounds the value before the cast, because converting a double outside the int32 range is
    // undefined. A value of 1e12 is written as 2147483647.
    const double bounded = std::fmax(std::fmin(whole, 2147483647.0), -2147483648.0);
    dlg_set_coord(dialog, control, std::int32_t(std::isfinite(bounded) ? bounded : 0), axis);
}

int dlg_get_distance(int dialog, int control, double& value, int axis) {
    const std::string text = field_text(dialog, control);
    int changed = 0;
    if (!text.empty()) {
        const std::int32_t result = coordinate_of(text, axis);
        // A conversion result of 0 may also mean unreadable text, hence the look at the first
        // character. With value at 1500, a text that converts to 0 but starts with a letter leaves
        // 1500 and puts it back in the field, while "0" sets value to 0.
        if (result != 0 || text.front() == '0') {
            // Compared before the assignment and against the unrounded value: if value is 10.6 and
            // the text converts to 10, value becomes 10 and the function returns 1.
            changed = double(result) != value;
            value = result;
        }
    }
    dlg_set_distance(dialog, control, value, axis);
    return changed;
}

// ---- repaints ---------------------------------------------------------------------------------

void process_pending_repaints() {
    const auto& hooks = state().hooks;
    std::uint32_t pending = 0;
    while (pn::input_inq(pending) == 0 && (pending & winsys::EV_REPAINT)) {
        // A hook that returns true must have taken the event. Nothing here removes it, so the loop
        // would otherwise meet the same one again.
        if (hooks.position_form_repaint && hooks.position_form_repaint()) continue;
        // Window and rectangle are noted before the refresh hook runs; the same five numbers at
        // the head of the queue afterwards mark the event as still there.
        winsys::RepaintEvent before;
        winsys::Peek_repaint_event(before);
        if (hooks.view_refresh_event) hooks.view_refresh_event();
        // An event the handler left queued is dropped, so the loop always moves on.
        winsys::RepaintEvent after;
        if (winsys::Peek_repaint_event(after) == 0 && after.window == before.window &&
            after.ex1 == before.ex1 && after.ey1 == before.ey1 && after.ex2 == before.ex2 &&
            after.ey2 == before.ey2)
            winsys::Take_repaint_event(after);
    }
}

// ---- the stereo dialog ------------------------------------------------------------------------

namespace {

// The comparison is exact, so the smallest difference in either number counts as a change.
bool values_differ() {
    const stereo_gamma_state& s = state();
    return s.focal != main_view().stereo_focal || s.separation != main_view().stereo_sep;
}

void apply_enable() {
    platform::enable_item(state().dialog, stereo_apply, values_differ());
}

// Works from the state, not from the field texts, so the fields must have been read back first.
// Equal values cause no redraw.
void store_values() {
    stereo_gamma_state& s = state();
    if (!values_differ()) return;
    main_view().stereo_focal = s.focal;
    main_view().stereo_sep = s.separation;
    redraw_view(main_view());
}

// The result is set before the event is posted, so the loop finds it non-zero once the event wakes
// it. Without the event, the loop could stay blocked in its wait.
void end_wait(int result) {
    state().result = result;
    winsys::Post_command_event(stereo_wake_command);
}

/// The located point of an object the user clicks in a view; nullopt when the user gives up.
std::optional<base::Vec3> stereo_pick_object() {
    const auto& hooks = state().hooks;
    say(pn::field_legend, std::string(pn::translate("Select object")));
    std::optional<base::Vec3> found;
    while (!found) {
        std::uint32_t kind = 0;
        // Any command event ends the pick, including the one end_wait posts, so closing the dialog
        // is not held up by an unfinished pick.
        if (pn::input_wait_one(winsys::EV_BUTTON | winsys::EV_COMMAND, kind) != 0 ||
            kind == winsys::EV_COMMAND)
            break;
        winsys::ButtonEvent press;
        if (winsys::Take_button_event(press) != 0) continue;
        if (press.button != data_button) break;
        // A press outside the views, or one that locates nothing, does not end the pick; the loop
        // waits for another.
        if (!is_view_window(press.window) || !hooks.locate_point) continue;
        found = hooks.locate_point(press);
    }
    say(pn::field_legend, " ");
    return found;
}

// Sets the focal distance copy from a picked point. The view itself stays unchanged until Apply or
// OK.
void stereo_pick_focal(pick_kind kind) {
    stereo_gamma_state& s = state();
    std::optional<base::Vec3> point;
    if (kind == pick_kind::depth_point) {
        say(pn::field_prompt, std::string(pn::translate("Select depth point or object")));
        if (s.hooks.point_input_3d) point = s.hooks.point_input_3d();
        say(pn::field_prompt, " ");
    } else {
        point = stereo_pick_object();
    }
    if (!point) return;
    const view_record& view = main_view();
    const base::Vec3 sight = base::normalized(view.target - view.eye);
    // Measures depth along the line of sight only. With the eye at (0,0,0), the target at
    // (0,100,0) and the point at (30,250.7,0), the sight is (0,1,0), the dot product 250.7 and the
    // focal distance 250; the 30 sideways does not count.
    s.focal = std::trunc(base::dot(*point - view.eye, sight));
    // The field has to follow the copy, because the focus callback and read_fields read the text
    // back into it and would otherwise undo the pick.
    dlg_set_distance(s.dialog, stereo_focal_distance, s.focal, 0);
    apply_enable();
    platform::focus_item(s.dialog, stereo_focal_distance);
}

void stereo_discard_event(std::uint32_t mask) {
    forms::FIlib_discard_event(mask);
    // A press or key that went elsewhere hands the keyboard back to the focal distance; pointer
    // movement and the like leave it where the user put it.
    if (mask & (winsys::EV_BUTTON | winsys::EV_KEY))
        platform::focus_item(state().dialog, stereo_focal_distance);
}

platform::DialogLayout stereo_layout() {
    using platform::ItemKind;
    platform::DialogLayout plan;
    plan.title = "Stereo Distances";
    plan.items = {
        {ItemKind::label, 0, "Focal Distance", 0, 0, 1},
        {ItemKind::edit, stereo_focal_distance, "", 0, 1, 2},
        {ItemKind::label, 0, "Between Eyes", 1, 0, 1},
        {ItemKind::edit, stereo_eye_separation, "", 1, 1, 2},
        {ItemKind::default_button, stereo_ok, "OK", 2, 0, 1},
        {ItemKind::button, stereo_apply, "Apply", 2, 1, 1},
        {ItemKind::button, stereo_cancel, "Cancel", 2, 2, 1},
        {ItemKind::label, 0, "(Or pick 3D point)", 3, 0, 3},
    };
    return plan;
}

// None of these callbacks destroys the dialog. OK, Cancel and closing only set the result, and
// stereo_distances does the clean-up after its wait.
platform::DialogCallbacks stereo_callbacks() {
    platform::DialogCallbacks callbacks;
    callbacks.command = [](int dialog, int item) {
        if (item == stereo_ok) end_wait(1);
        if (item == stereo_cancel) end_wait(-1);
        if (item == stereo_apply) {
            store_values();
            platform::enable_item(dialog, stereo_apply, false);
            platform::focus_item(dialog, stereo_focal_distance);
        }
    };
    callbacks.closed = [](int) { end_wait(-1); };
    // Enables Apply on any edit without parsing the text. Leaving the field then settles it:
    // apply_enable disables the button again if the numbers equal the view's.
    callbacks.edited = [](int dialog, int) { platform::enable_item(dialog, stereo_apply, true); };
    callbacks.focus = [](int dialog, int item, bool gained) {
        if (gained) {
            platform::select_all_text(dialog, item);
            return;
        }
        stereo_gamma_state& s = state();
        // Besides updating the copy, this rewrites the field, so unreadable text is replaced by
        // the last good value as the user leaves.
        if (item == stereo_eye_separation) dlg_get_distance(dialog, item, s.separation, 0);
        if (item == stereo_focal_distance) dlg_get_distance(dialog, item, s.focal, 0);
        apply_enable();
    };
    return callbacks;
}

/// Reads both fields back, as leaving them would.
void read_fields() {
    stereo_gamma_state& s = state();
    dlg_get_distance(s.dialog, stereo_eye_separation, s.separation, 0);
    dlg_get_distance(s.dialog, stereo_focal_distance, s.focal, 0);
}

void stereo_wait() {
    stereo_gamma_state& s = state();
    s.result = 0;
    while (s.result == 0) {
        std::uint32_t kind = 0;
        // A failed wait, or one that reports no event, counts as Cancel, so the loop cannot spin
        // on an input error.
        if (pn::input_wait_one(stereo_wait_mask, kind) != 0 || kind == 0) {
            s.result = -1;
            break;
        }
        if (kind == winsys::EV_BUTTON) {
            winsys::ButtonEvent press;
            // Only peeked at, because each branch below deals with the queued event differently.
            winsys::Peek_button_event(press);
            // A double click of any button starts the depth-point pick, while a single click has
            // to be of the data button. The event is taken first, so the point input does not meet
            // it again.
            if (is_view_window(press.window) && press.transition == transition_double_click) {
                winsys::Take_button_event(press);
                stereo_pick_focal(pick_kind::depth_point);
            } else if (is_view_window(press.window) && press.transition == transition_click &&
                       press.button == data_button) {
                // The press is left queued on purpose: stereo_pick_object waits for button events
                // and takes this one first, so the click that starts the pick also selects the
                // object.
                stereo_pick_focal(pick_kind::object);
            } else {
                stereo_discard_event(kind);
            }
        } else if (kind == winsys::EV_REPAINT) {
            process_pending_repaints();
        } else {
            stereo_discard_event(kind);
        }
    }
}

} // namespace

int stereo_distances(int) {
    stereo_gamma_state& s = state();
    // Loaded before the dialog exists, since its callbacks compare and change these copies.
    s.separation = main_view().stereo_sep;
    s.focal = main_view().stereo_focal;
    platform::enable_menu_bar(false);
    s.dialog = platform::create_dialog(stereo_layout(), stereo_callbacks());
    if (s.dialog <= 0) {
        platform::message_box(platform::BoxKind::note, platform::BoxButtons::ok, "Panoscope",
                              "Error creating stereo dialog box");
        platform::enable_menu_bar(true);
        s.dialog = 0;
        return -2;
    }
    dlg_set_distance(s.dialog, stereo_eye_separation, s.separation, 0);
    dlg_set_distance(s.dialog, stereo_focal_distance, s.focal, 0);
    // Comes after the fields are filled, so that an edited callback set off by filling them cannot
    // leave Apply enabled.
    platform::enable_item(s.dialog, stereo_apply, false);
    platform::show_dialog(s.dialog);
    platform::focus_item(s.dialog, stereo_focal_distance);
    stereo_wait();
    // A field still being typed in when OK was pressed counts as left.
    if (s.result == 1) read_fields();
    // The fields must be read before this call, while the controls exist. store_values needs only
    // the state and the view, so it can follow.
    platform::destroy_dialog(s.dialog);
    s.dialog = 0;
    if (s.result == 1) store_values();
    platform::enable_menu_bar(true);
    return s.result;
}

// Returns 1 whatever the dialog's outcome; callers that need the outcome use stereo_distances.
int cmd_stereo_settings(double) {
    stereo_distances(0);
    return 1;
}

int stereo_dialog_handle() {
    return state().dialog;
}

int cmd_stereo_mode(double) {
    if (!gl_caps().stereo_format) return 1;
    int& mode = camera_globals().stereo_mode;
    // The flag is raised before switching on and cleared after switching off, so
    // stereo_display_set runs with it at 1 both ways.
    if (!mode) {
        mode = 1;
        stereo_display_set(1);
    } else {
        stereo_display_set(0);
        mode = 0;
    }
    redraw_view(main_view());
    return 1;
}

// ---- the gamma dialog -------------------------------------------------------------------------

double gamma_from_text(std::string_view text, double current) {
    const auto typed = base::parse_double_prefix(text);
    // NaN needs its own test, because fmax and fmin ignore a NaN operand and would turn it into
    // gamma_min. Otherwise "0" gives 0.1 and "25" gives 10.
    if (!typed || std::isnan(*typed)) return current;
    return std::fmin(std::fmax(*typed, gamma_min), gamma_max);
}

int cmd_gamma(double) {
    using platform::ItemKind;
    stereo_display_set(0);
    platform::DialogLayout plan;
    plan.title = "SET GAMMA VALUE";
    plan.items = {
        {ItemKind::label, 0, "Gamma Value:", 0, 0, 1},
        {ItemKind::edit, gamma_value, "", 0, 1, 1},
        {ItemKind::default_button, gamma_ok, "&OK", 1, 0, 1},
        {ItemKind::button, gamma_cancel, "&Cancel", 1, 1, 1},
        {ItemKind::label, 0, "(larger is brighter, 1.0 is linear)", 2, 0, 2},
    };
    platform::DialogCallbacks callbacks;
    // The dialog runs inside run_dialog rather than stereo_wait, so repaints are served from these
    // two callbacks when it is moved or its activation changes.
    callbacks.moved = [](int) { process_pending_repaints(); };
    callbacks.activated = [](int, bool) { process_pending_repaints(); };
    const int dialog = platform::create_dialog(plan, callbacks);
    if (dialog <= 0) {
        platform::message_box(platform::BoxKind::note, platform::BoxButtons::ok, "Panoscope",
                              "Error creating gamma dialog box");
        stereo_display_set(1);
        return -1;
    }
    // Shown with two decimals, and OK applies the shown text: a gamma of 1.234 becomes 1.23 even
    // if the field is not touched.
    platform::set_item_text(dialog, gamma_value, base::format("%2.2lf", pn::display_gamma()));
    if (gl_caps().palette_extension) {
        platform::select_all_text(dialog, gamma_value);
        platform::focus_item(dialog, gamma_value);
    } else {
        platform::enable_item(dialog, gamma_value, false);
    }
    const int result = platform::run_dialog(dialog);
    // Has to read the field before the dialog is destroyed. Text that is no number passes the
    // current gamma to gamma_set.
    if (result == gamma_ok) gamma_set(gamma_from_text(field_text(dialog, gamma_value), pn::display_gamma()));
    platform::destroy_dialog(dialog);
    stereo_display_set(1);
    return result;
}

void reset_stereo_gamma() {
    // Resets the dialog handle, the result and both distances along with the hooks.
    state() = stereo_gamma_state{};
}

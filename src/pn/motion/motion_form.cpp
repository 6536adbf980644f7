/*
 * Runs the modal form on which the user changes how the view moves. One static form_state holds
 * the form pointer and the working values: motion_form_fill copies the engine's settings into the
 * values and shows them, motion_form_callback turns gadget events into changes of the values, and
 * motion_form_apply writes them back. motion_menu calls these in that order, creating the form on
 * first use and applying only when done is 1. The gadget helpers skip their form calls while no
 * form exists, so the values can be filled, changed and applied without one.
 */
#include "pn/motion/motion_form.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/format.hpp"
#include "base/number_text.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/motion/motion_engine.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_timer.hpp"
#include "pn/motion/spaceball.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/message_fields.hpp"

using namespace forms;

namespace {

/// Gadget labels of the form.
namespace gad {
inline constexpr int accept = 1, cancel = 4;
inline constexpr int textures = 15, static_time = 16, motion_time = 17;
inline constexpr int keyboard_trans = 23, keyboard_rotate = 24;
inline constexpr int null_region = 28;
inline constexpr int motion_quality = 35, static_quality = 36;
inline constexpr int trans_feel = 47, rotate_feel = 48;
inline constexpr int device_group = 53, force = 54, move_mode = 55;
inline constexpr int device_trans = 56, device_rotate = 57, push_time = 58;
inline constexpr int reset = 70;
inline constexpr int first_frame_line = 100, last_frame_line = 119;
} // namespace gad

constexpr int frame_effect = 2;
constexpr double time_max = 60, rotate_min = 0.1, rotate_max = 360;
constexpr int axis_plain = 0;

struct form_state {
    FI_form* form = nullptr;
    motion_form_values values;
};

form_state& F() {
    static form_state state;
    return state;
}

motion_form_values& V() {
    return F().values;
}

// Without a form the text is empty, which read_distance treats as nothing parsed and so keeps its
// value.
std::string field_text(int gadget) {
    std::string text;
    int select = 0, position = 0;
    if (F().form) FIfield_get_text(F().form, gadget, 0, 0, 256, text, select, position);
    return text;
}

void set_text(int gadget, const std::string& text) {
    if (F().form) FIfield_set_text(F().form, gadget, 0, 0, text, 0);
}

void set_value(int gadget, double value) {
    if (F().form) FIgad_set_value(F().form, gadget, value);
}

/// The row a roll-through list shows (the shading and move-mode lists).
void set_list_row(int gadget, int row) {
    if (!F().form) return;
    FIfield_set_top_row(F().form, gadget, row);
    FIfield_set_active_row(F().form, gadget, row, 0);
}

/// The row shown now; `fallback` when the form is absent.
int list_row(int gadget, double fallback) {
    int row = 0;
    // The list's own row wins; the callback's value counts only when there is no form or the row
    // cannot be read.
    if (F().form && FIfield_get_top_row(F().form, gadget, row) == FI_ST_OK) return row;
    return motion_round(fallback);
}

// Pads on the left to 13 characters and never cuts a longer text. With no hook, 2.5 gives ten
// spaces and then 2.5.
std::string distance_text(double value) {
    auto& hooks = motion_hook_table();
    const std::string text =
        hooks.coord_to_text ? hooks.coord_to_text(value, axis_plain) : base::format("%g", value);
    return base::format("%13s", text.c_str());
}

void highlight(int gadget, bool on) {
    if (!F().form) return;
    if (on)
        FIgad_highlight(F().form, gadget);
    else
        FIgad_unhighlight(F().form, gadget);
}

// With sign_only set, the dependent gadgets show 0 and the axis-priority row, but this function
// leaves the working values alone, so switching force back on brings the old settings up again.
void device_state() {
    auto& v = V();
    if (v.sign_only) {
        set_value(gad::push_time, 0);
        set_value(gad::rotate_feel, 0);
        set_value(gad::trans_feel, 0);
        set_list_row(gad::move_mode, move_axis_priority);
        for (int g : {gad::push_time, gad::rotate_feel, gad::trans_feel, gad::move_mode})
            highlight(g, true);
        return;
    }
    // The gadget is the inverse of the value: averaging 0 shows as 1, and the callback turns a
    // gadget value of 0 into averaging 1.
    set_value(gad::push_time, !v.averaging);
    set_value(gad::rotate_feel, v.rotate_feel);
    set_value(gad::trans_feel, v.trans_feel);
    set_list_row(gad::move_mode, v.move_mode);
    // The highlight comes off only while a device is present; without one these gadgets keep the
    // state they have.
    if (device_present())
        for (int g : {gad::push_time, gad::rotate_feel, gad::trans_feel, gad::move_mode})
            highlight(g, false);
}

/// A time field: seconds 0 to 60 kept in tenths; written back in any case.
void read_time(int gadget, int& tenths) {
    const auto v = base::parse_double_prefix(field_text(gadget));
    // Both limits are accepted, so a typed time gives 0 to 600 tenths: 2.5 becomes 25 and is shown
    // as 2.5 again, while 75 is refused and the old time returns.
    if (v && std::isfinite(*v) && *v >= 0 && *v <= time_max) tenths = motion_round(*v * 10);
    set_text(gadget, base::format(" %4.1lf", tenths / 10.0));
}

void read_distance(int gadget, double& value) {
    const std::string text = field_text(gadget);
    // distance_text pads on the left and the zero test below looks at the first character, so
    // leading blanks have to go first.
    const auto first = text.find_first_not_of(' ');
    const std::string t = first == std::string::npos ? "" : text.substr(first);
    auto& hooks = motion_hook_table();
    double v = 0;
    bool parsed = false;
    if (!t.empty()) {
        if (hooks.coord_from_text) {
            parsed = hooks.coord_from_text(t, axis_plain, v);
        } else {
            char* end = nullptr;
            // strtod leaves end at the start when it finds no number; text after a number is
            // ignored, so 12abc reads as 12.
            v = std::strtod(t.c_str(), &end);
            parsed = end != t.c_str();
        }
    }
    // Zero passes only when the text starts with the digit 0: read by strtod, 0 is taken, while .0
    // and -5 keep the old value. An empty text never reaches t[0], because parsed is still false.
    if (parsed && std::isfinite(v) && (v > 0 || t[0] == '0')) value = v;
    set_text(gadget, distance_text(value));
}

void read_rotation(int gadget, double& value) {
    const auto v = base::parse_double_prefix(field_text(gadget));
    // 0.1 is accepted, 360 is not, and NaN fails the comparison. The value keeps its full
    // precision although the field shows one decimal: 12.34 is held and 12.3 displayed.
    if (v && *v >= rotate_min && *v < rotate_max) value = *v;
    set_text(gadget, base::format("%13.1lf", value));
}

int whole(double value) {
    return motion_round(value);
}

} // namespace

motion_form_values& motion_form_working() {
    return V();
}

FI_form* motion_form() {
    return F().form;
}

// The form is destroyed before the state is replaced, because form_state holds only a plain
// pointer and the form could not be reached afterwards.
void motion_form_reset_state() {
    if (F().form) FIf_destroy(F().form);
    F() = form_state{};
}

// The pointer is stored only after a successful load, so a failed call leaves the state empty and
// the next call tries again.
bool motion_form_create() {
    if (F().form) return true;
    FI_form* form = nullptr;
    auto notify = [](int, int gadget, double value, FI_form*) { motion_form_callback(gadget, value); };
    if (!pn::create_app_form(motion_form_label, "motion.frm", notify, form, true) || !form) return false;
    F().form = form;
    for (int l = gad::first_frame_line; l <= gad::last_frame_line; ++l)
        FIgad_set_effect(form, l, frame_effect);
    return true;
}

int device_present() {
    const motion_input* in = motion_input_ptr();
    return in && in->device_ok ? 1 : 0;
}

// All values are read before the gadgets are set, since device_state depends on several of them
// together. Without an input record the two periods and averaging keep what the working values
// held before.
void motion_form_fill() {
    auto& v = V();
    const auto& g = motion_globals();
    if (const motion_input* in = motion_input_ptr()) {
        v.motion_period = in->motion_update_period;
        v.static_period = in->static_update_period;
        v.averaging = in->push_time_averaging;
    }
    v.static_quality = g.display_quality;
    v.motion_quality = g.motion_shading_mode;
    v.textures_off = g.texture_off_in_motion;
    v.keyboard_trans = motion_get_keyboard_trans_scale();
    v.device_trans = motion_get_device_trans_scale();
    v.keyboard_rotate = motion_get_keyboard_rotate_scale();
    v.device_rotate = motion_get_device_rotate_scale();
    v.sign_only = g.device_sign_only;
    v.move_mode = g.spaceball_move_mode;
    v.null_region = g.spaceball_null_region;
    v.trans_feel = g.spaceball_trans_feel;
    v.rotate_feel = g.spaceball_rotate_feel;
    // Force and textures are inverted gadgets: each shows 1 while its value, sign_only or
    // textures_off, is 0. The callback inverts them back.
    set_value(gad::force, !v.sign_only);
    set_value(gad::null_region, v.null_region);
    set_list_row(gad::static_quality, v.static_quality);
    set_list_row(gad::motion_quality, v.motion_quality);
    set_value(gad::textures, !v.textures_off);
    device_state();
    set_text(gad::keyboard_trans, distance_text(v.keyboard_trans));
    set_text(gad::device_trans, distance_text(v.device_trans));
    set_text(gad::keyboard_rotate, base::format("%13.1lf", v.keyboard_rotate));
    set_text(gad::device_rotate, base::format("%13.1lf", v.device_rotate));
    // Tenths become seconds here: a period of 7 shows as 0.7.
    set_text(gad::motion_time, base::format(" %4.1lf", v.motion_period / 10.0));
    set_text(gad::static_time, base::format(" %4.1lf", v.static_period / 10.0));
}

// The time, distance and rotation cases reread the field's text and ignore value; the list cases
// use it only as a fallback. done is what motion_menu tests after the modal run.
void motion_form_callback(int gadget, double value) {
    auto& v = V();
    switch (gadget) {
    case gad::accept:
        v.done = 1;
        break;
    case gad::cancel:
        v.done = -1;
        break;
    case gad::textures:
        v.textures_off = value == 0;
        break;
    case gad::static_time:
        read_time(gadget, v.static_period);
        break;
    case gad::motion_time:
        read_time(gadget, v.motion_period);
        break;
    case gad::keyboard_trans:
        read_distance(gadget, v.keyboard_trans);
        break;
    case gad::device_trans:
        read_distance(gadget, v.device_trans);
        break;
    case gad::keyboard_rotate:
        read_rotation(gadget, v.keyboard_rotate);
        break;
    case gad::device_rotate:
        read_rotation(gadget, v.device_rotate);
        break;
    case gad::null_region:
        v.null_region = whole(value);
        break;
    case gad::trans_feel:
        v.trans_feel = whole(value);
        break;
    case gad::rotate_feel:
        v.rotate_feel = whole(value);
        break;
    case gad::move_mode:
        // The clamp keeps the row within the three move modes, so a row of 5 would give 2; the two
        // quality lists below allow 0 to 3.
        v.move_mode = std::clamp(list_row(gadget, value), 0, 2);
        break;
    case gad::motion_quality:
        v.motion_quality = std::clamp(list_row(gadget, value), 0, 3);
        break;
    case gad::static_quality:
        v.static_quality = std::clamp(list_row(gadget, value), 0, 3);
        break;
    case gad::force:
        v.sign_only = value == 0;
        // Must follow the change, as device_state decides from sign_only what the dependent
        // gadgets show.
        device_state();
        break;
    case gad::push_time:
        v.averaging = value == 0;
        break;
    case gad::reset:
        // Calls the device code at once instead of waiting for motion_form_apply, so cancelling
        // the form does not take it back. The presence of the device is then read anew for the
        // highlight.
        spaceball_reset(0);
        highlight(gad::device_group, !device_present());
        break;
    default:
        break;
    }
}

int motion_form_apply() {
    auto& v = V();
    auto& g = motion_globals();
    if (motion_input* in = motion_input_ptr()) {
        in->motion_update_period = v.motion_period;
        in->static_update_period = v.static_period;
        in->push_time_averaging = std::uint8_t(v.averaging);
        // A period of 0 sets the matching off flag, and a later nonzero period clears it.
        in->static_updates_off = v.static_period == 0;
        in->motion_updates_off = v.motion_period == 0;
    }
    // Read before it is overwritten, because the result compares the two: going from quality 0 to
    // 2 gives 1, while changing only speeds gives 0.
    const int old_quality = g.display_quality;
    g.display_quality = v.static_quality;
    // The quality is held both in the motion settings and in the main view's record, so the two
    // are changed together.
    view_at(view_main).display_quality = v.static_quality;
    g.motion_shading_mode = v.motion_quality;
    g.texture_off_in_motion = v.textures_off;
    motion_set_keyboard_trans_scale(v.keyboard_trans);
    motion_set_device_trans_scale(v.device_trans);
    motion_set_keyboard_rotate_scale(v.keyboard_rotate);
    motion_set_device_rotate_scale(v.device_rotate);
    g.device_sign_only = v.sign_only;
    g.spaceball_move_mode = v.move_mode;
    g.spaceball_null_region = v.null_region;
    g.spaceball_trans_feel = v.trans_feel;
    g.spaceball_rotate_feel = v.rotate_feel;
    using namespace motion_command;
    // The unprefixed names are motion_command codes; the gadget labels of the same names need the
    // gad prefix.
    motion_device_command(engine_flag | null_region, v.null_region);
    motion_device_command(engine_flag | trans_feel, v.trans_feel);
    motion_device_command(engine_flag | rotate_feel, v.rotate_feel);
    return g.display_quality != old_quality ? 1 : 0;
}

// A form that cannot be created, a cancel and an accept without a quality change all give 0,
// though in the last case the accepted settings are in force.
int motion_menu() {
    auto& hooks = motion_hook_table();
    if (!F().form && !motion_form_create()) return 0;
    if (hooks.keyin_prompt_show) hooks.keyin_prompt_show(0);
    highlight(gad::device_group, !device_present());
    motion_form_fill();
    FIf_show(F().form);
    pn::run_form_modal(F().form, V().done);
    FIf_hide(F().form);
    if (V().done != 1) return 0;
    if (!motion_form_apply()) return 0;
    if (hooks.view_overlays_update) hooks.view_overlays_update(0);
    motion_view_update();
    return 1;
}

int cmd_motion_settings(double) {
    // The result is dropped, so a cancelled form gives 1 as well.
    motion_menu();
    return 1;
}

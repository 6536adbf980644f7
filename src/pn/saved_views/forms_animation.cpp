/*
 * Picks a group of saved views and a frame range through a modal form, then starts the keyframe
 * animation. frame_show_motion fills the form and hands over to the modal loop; gadget events come
 * back through framemot_callback, which ends the loop by setting done to a non-zero value. Choices
 * go straight into the shared keyframe settings, so closing the form calls vw_data_free but does
 * not roll them back. The group and frame functions take their gadget labels as parameters, which
 * lets a form with other labels use them.
 */
#include "pn/saved_views/forms_animation.hpp"

#include <cmath>
#include <limits>

#include "base/format.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/saved_views/forms_small.hpp"
#include "pn/saved_views/keyframes.hpp"
#include "pn/saved_views/view_file.hpp"

namespace {

namespace gadget {
constexpr int group = 12;
constexpr int start = 17;
constexpr int stop = 18;
constexpr int lines_first = 19, lines_last = 23;
constexpr int loop = 24;
constexpr int setup_partial = 25;
constexpr int run = 27;
constexpr int update_time = 29;
constexpr int close = 31;
constexpr int run_partial = 32;
} // namespace gadget

/// Longest group name kept from the field.
constexpr int group_name_limit = 255;
/// Update times the form takes, seconds.
constexpr double update_time_max = 60;

// Returns a reference to the one shared record, so a write through it is seen at once by the
// keyframe code.
animation_settings& settings() {
    return keyframes().settings;
}

void show_frames(forms::FI_form* form, int start_gadget, int stop_gadget,
                 std::pair<std::int32_t, std::int32_t> frames) {
    forms::FIfield_set_value(form, start_gadget, 0, 0, frames.first, 0);
    forms::FIfield_set_value(form, stop_gadget, 0, 0, frames.second, 0);
}

void show_update_time(forms::FI_form* form) {
    set_field_text(form, gadget::update_time, base::format("%g", settings().update_time / 10.0));
}

// A frame typed into a field, kept within the group's keyframes.
std::optional<std::int32_t> typed_frame(forms::FI_form* form, int label) {
    const std::optional<double> value = field_number(form, label);
    // field_number can return infinity or NaN, since strtod reads both. NaN would pass the two
    // limit tests below and reach lround, so it is refused first.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    const animation_settings& s = settings();
    if (*value < s.first_keyframe) return s.first_keyframe;
    if (*value > s.last_keyframe) return s.last_keyframe;
    // Rounds to the nearest frame, halves away from zero. With keyframes 10 to 50, an entry of
    // 12.5 gives 13, while 7.6 has already been answered with 10 and 80 with 50.
    return std::int32_t(std::lround(*value));
}

void take_update_time(forms::FI_form* form) {
    const std::optional<double> value = field_number(form, gadget::update_time);
    // The field is in seconds and the setting in tenths: 2.5 is kept as 25, and 0.04 rounds to 0.
    // An unreadable, negative or NaN entry, or one above 60, leaves the setting alone.
    if (value && *value >= 0 && *value <= update_time_max)
        settings().update_time = int(std::lround(*value * 10));
    // Rewritten in every case, so a refused entry gives way to the value in force and an accepted
    // one shows its rounding: 1.26 comes back as 1.3.
    show_update_time(form);
}

} // namespace

int framemot_group_index(std::string_view name) {
    // Index 0 stands both for the first group and for no match. It is no valid index into an empty
    // list, so a caller has to test for that first.
    const int index = vw_group_find(name);
    return index < 0 ? 0 : index;
}

void framemot_fill_groups(bool other_form, forms::FI_form* form, int group_gadget, int start_gadget,
                          int stop_gadget) {
    animation_settings& s = settings();
    // An empty kept name goes in as nullopt, meaning no name, rather than as a name to search for.
    vw_load_groups(s.group_name.empty() ? std::nullopt : std::optional<std::string_view>(s.group_name));
    if (!other_form) engrave_lines(form, gadget::lines_first, gadget::lines_last);
    const auto& groups = vw_data().groups;
    forms::FIfield_set_list_row_count(form, group_gadget, 0, int(groups.size()));
    int row = 0;
    // Rows count only the groups of the main kind, so a row number can differ from the group's
    // index. That is why framemot_select_group goes by the text in the field.
    for (const auto& group : groups)
        if (group->kind == view_kind_main)
            forms::FIfield_set_list_text(form, group_gadget, row++, 0, group->name, 0);
    const view_group* selected = current_group();
    set_field_text(form, group_gadget, selected ? selected->name : std::string());
    if (!other_form) {
        forms::FIgad_set_state(form, gadget::loop, s.loop ? 1 : 0);
        const view_forms_hooks& hooks = view_forms();
        // The period in force is noted at each opening of the animation form; without the hook,
        // the animation's own time is noted instead. Calls with other_form true leave it
        // untouched.
        s.saved_update_period = hooks.motion_update_period ? hooks.motion_update_period() : s.update_time;
        show_update_time(form);
    }
    if (selected) show_frames(form, start_gadget, stop_gadget, keyframe_bounds_for_group(*selected));
}

void framemot_select_group(forms::FI_form* form, int group_gadget, int start_gadget, int stop_gadget) {
    // Has to precede the lookup, because the fallback index 0 is used below to address a group.
    if (vw_data().groups.empty()) return;
    const int index = framemot_group_index(field_text(form, group_gadget, 0, 0, group_name_limit));
    saved_views().current_view_group = index;
    view_group& group = *vw_data().groups[std::size_t(index)];
    // A group's views are read from the view file on its first selection only, and must be there
    // before its bounds are taken.
    if (!group.loaded) pvf_read_group(saved_views().view_file_path, group);
    // Drops the range typed for the previously selected group before the new group's bounds are
    // worked out.
    settings().start_frame = 0;
    settings().stop_frame = std::numeric_limits<std::int32_t>::max();
    show_frames(form, start_gadget, stop_gadget, keyframe_bounds_for_group(group));
}

void framemot_set_first_frame(forms::FI_form* form, int gadget) {
    // Blank or unreadable text keeps the former start frame. Writing the field back afterwards
    // makes it agree with the setting, also when the entry was clamped or rounded.
    if (std::optional<std::int32_t> frame = typed_frame(form, gadget)) settings().start_frame = *frame;
    forms::FIfield_set_value(form, gadget, 0, 0, settings().start_frame, 0);
}

void framemot_set_last_frame(forms::FI_form* form, int gadget) {
    if (std::optional<std::int32_t> frame = typed_frame(form, gadget)) settings().stop_frame = *frame;
    forms::FIfield_set_value(form, gadget, 0, 0, settings().stop_frame, 0);
}

bool framemot_no_keyframes() {
    // Zero in either setting counts as not set: 5 and 40 return true, 0 and 40 give the note and
    // false.
    if (settings().start_frame != 0 && settings().stop_frame != 0) return true;
    form_error(" No keyframes", {}, box_note_type);
    return false;
}

void framemot_set_group_name(forms::FI_form* form, int gadget) {
    settings().group_name = field_text(form, gadget, 0, 0, group_name_limit);
}

void framemot_callback(forms::FI_form* form, int label, int& done) {
    animation_settings& s = settings();
    switch (label) {
    case gadget_accept:
    case gadget::run:
        s.partial_recall = false;
        // A refusal leaves done at 0, so the modal loop goes on and the user can still choose
        // other frames.
        done = framemot_no_keyframes() ? animation_form_play : 0;
        break;
    case gadget::run_partial:
        s.partial_recall = true;
        done = framemot_no_keyframes() ? animation_form_play : 0;
        break;
    case gadget_cancel:
    case gadget::close:
        done = animation_form_closed;
        break;
    case gadget::group:
        framemot_select_group(form, gadget::group, gadget::start, gadget::stop);
        break;
    case gadget::start:
        framemot_set_first_frame(form, label);
        break;
    case gadget::stop:
        framemot_set_last_frame(form, label);
        break;
    case gadget::loop:
        s.loop = gadget_state(form, gadget::loop) != 0;
        break;
    case gadget::setup_partial:
        vw_recall_mask_form_open(recall_mask_motion, saved_views().motion_recall_mask);
        break;
    case gadget::update_time:
        take_update_time(form);
        break;
    default:
        break;
    }
}

int frame_show_motion() {
    int done = 0;
    // The routine holds a reference to the local done, so the form must be destroyed before this
    // function returns.
    forms::FI_form* form =
        form_create(animation_form_label, "framemot.frm", [&done](int, int label, double, forms::FI_form* f) {
            framemot_callback(f, label, done);
        });
    if (!form) return 0;
    framemot_fill_groups(false, form, gadget::group, gadget::start, gadget::stop);
    forms::FIf_show(form);
    form_run_modal(form, done);
    // Read while the form still exists, and for both ways of leaving it, so that a closed form
    // also reopens on the same group.
    framemot_set_group_name(form, gadget::group);
    forms::FIf_destroy(form);
    if (done != animation_form_play) {
        vw_data_free();
        return done;
    }
    const int update_time = settings().update_time;
    // The second argument is true just for an update time of 0. The period is handed over before
    // the motion starts.
    if (keyframes().hooks.set_motion_update_period)
        keyframes().hooks.set_motion_update_period(update_time, update_time == 0);
    keyframe_motion_start();
    return done;
}

int cmd_display_animation(double) {
    return frame_show_motion();
}

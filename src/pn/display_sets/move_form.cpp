/*
 * Edits the move values of one display set in the gadgets of the position form. dset_move_edit
 * borrows the form, puts dset_move_panel_notify in place of its notify routine and loops until
 * done or accept, while S().copy points at its local working copy. Typed fields reach the copy
 * through store_typed and points from the views through prompt_point. dset_move_panel_show then
 * fills the fields from the copy and also sets the prompt state, which decides whether the loop
 * asks for a point next.
 */
#include "pn/display_sets/move_form.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "base/format.hpp"
#include "base/number_text.hpp"
#include "base/status.hpp"
#include "base/text_lines.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/display_sets/units.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/overlay.hpp"
#include "pn/views/point_input.hpp"
#include "winsys/events.hpp"
#include "winsys/message_strip.hpp"

namespace {

namespace g = move_panel_gadget;

constexpr double degrees_per_radian = 180 / std::numbers::pi;
constexpr double radians_per_degree = std::numbers::pi / 180;
constexpr std::uint32_t marker_yellow = 0x00FFFF, marker_white = 0xFFFFFF;
constexpr std::uint8_t all_views = 7;
constexpr std::uint32_t app_event_mask = 0xFFFFFFFFu;

// Lives across edits, but copy and editing hold only while dset_move_edit runs. mode keeps the
// last choice, so the next edit opens with it.
struct move_state {
    move_entry_mode mode = move_entry_mode::destination;
    move_prompt prompt = move_prompt::none;
    bool editing = false;
    dset_edit* copy = nullptr;
    forms::FI_form* form = nullptr;
    // The form's own routine, called for gadgets the panel does not handle and put back when the
    // edit ends.
    forms::FI_notify_routine saved;
};

move_state& S() {
    static move_state s;
    return s;
}

forms::FI_form* F() {
    return S().form;
}
void show(int gadget) {
    forms::FIgad_show(F(), gadget);
}
void hide(int gadget) {
    forms::FIgad_hide(F(), gadget);
}
bool on(int gadget) {
    int v = 0;
    forms::FIgad_get_state(F(), gadget, v);
    return v != 0;
}
void set_on(int gadget, bool value) {
    forms::FIgad_set_state(F(), gadget, value ? 1 : 0);
}

// The panel's gadgets are hidden one by one in the form file, so they are shown one by one too.
constexpr std::array<int, 4> frame_gadgets{g::buttons, 107, g::done, g::accept};
constexpr std::array<int, 4> move_gadgets{g::move_group, g::mode_delta, g::mode_distance,
                                          g::mode_destination};
constexpr std::array<int, 7> rotate_gadgets{g::rotate_group, 101, 102, 103, g::plan, g::front, g::side};
constexpr std::array<int, 6> field_gadgets{g::panel, g::rotate, 93, g::first, g::second, g::third};

template <std::size_t N> void show_each(const std::array<int, N>& gadgets) {
    for (int gadget : gadgets)
        show(gadget);
}
template <std::size_t N> void hide_each(const std::array<int, N>& gadgets) {
    for (int gadget : gadgets)
        hide(gadget);
}

std::string field_text(int gadget) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(F(), gadget, 0, 0, 64, text, select, position);
    return text;
}

// Measured clockwise from north, with y as north and x as east, hence the order of the atan2
// arguments. (1, 0) gives 90; (-1, 0) gives -90 and so 270. No horizontal offset counts as 0.
double bearing_of(const base::Vec3f& d) {
    if (d.x == 0 && d.y == 0) return 0;
    double b = std::atan2(double(d.x), double(d.y)) * degrees_per_radian;
    return b < 0 ? b + 360 : b;
}

// Horizontal length only; the elevation part is shown and edited on its own.
double distance_of(const base::Vec3f& d) {
    return std::sqrt(double(d.x) * d.x + double(d.y) * d.y);
}

void set_coord(double value, int gadget, int axis) {
    posform_set_coord(value, gadget, axis);
}

/// The captions of the fields by mode; those going away are hidden first, since two share a box.
void show_captions() {
    // Rotation shows its reference point in north and east, so the polar captions are left out
    // while it is on, whatever the mode.
    const bool polar = S().mode == move_entry_mode::distance && !on(g::rotate);
    for (int gadget : polar ? std::array{g::caption_north, g::caption_east}
                            : std::array{g::caption_distance, g::caption_bearing})
        hide(gadget);
    for (int gadget : polar ? std::array{g::caption_distance, g::caption_bearing}
                            : std::array{g::caption_north, g::caption_east})
        show(gadget);
    if (S().mode == move_entry_mode::destination)
        show(g::reference_point);
    else
        hide(g::reference_point);
}

std::optional<double> typed_number(const std::string& text) {
    return base::parse_double(text);
}

void store_typed(int gadget, const std::string& text) {
    auto& s = S();
    if (!s.copy) return;
    dset_edit& c = *s.copy;
    const bool rotation = on(g::rotate);
    // The three field gadgets must be numbered one after the other, since the difference serves as
    // an index.
    const int index = gadget - g::first; // 0 north, 1 east, 2 elevation
    static constexpr std::array<int, 3> axes{coord_axis::north, coord_axis::east, coord_axis::elevation};
    // Rotation and destination fields hold positions and are read along their own axis; the other
    // modes hold lengths, which are read as distances.
    const bool with_origin = rotation || s.mode == move_entry_mode::destination;
    const int axis = with_origin ? axes[std::size_t(index)] : coord_axis::distance;
    const float v = float(dset_coord_from_text(text, axis));
    // North comes first among the fields but is y in the vectors, so index 0 picks y and index 1
    // picks x.
    auto component = [](base::Vec3f& p, int i) -> float& { return i == 0 ? p.y : i == 1 ? p.x : p.z; };
    if (rotation) {
        component(c.ang_ref_pnt, index) = v;
    } else if (s.mode == move_entry_mode::delta) {
        component(c.dist_delta, index) = v;
    } else if (s.mode == move_entry_mode::distance) {
        // Distance and bearing are not stored but derived from dist_delta, so a change of one
        // recomputes x and y with the other kept. With no offset yet the bearing is 0, and a typed
        // distance of 10 gives x 0, y 10.
        if (index == 0) {
            const double b = bearing_of(c.dist_delta) * radians_per_degree;
            c.dist_delta.y = float(std::cos(b) * v);
            c.dist_delta.x = float(std::sin(b) * v);
        } else if (index == 1) {
            // Text that is no number, or a bearing beyond 360 either way, counts as 0. While the
            // distance is 0 a typed bearing has no effect, so the distance has to come first.
            // Distance 10 with bearing 90 gives x 10 and y about 0.
            double b = typed_number(text).value_or(0);
            if (b < -360 || b > 360) b = 0;
            const double d = distance_of(c.dist_delta);
            c.dist_delta.y = float(std::cos(b * radians_per_degree) * d);
            c.dist_delta.x = float(std::sin(b * radians_per_degree) * d);
        } else {
            c.dist_delta.z = v;
        }
    } else if (on(g::reference_point)) {
        component(c.dist_ref_pnt, index) = v;
    } else {
        // The field shows the destination but the offset is what is stored: a reference at north
        // 100 and a typed 130 give 30. In the branch above a new reference leaves the offset
        // alone, so the destination shifts with it.
        component(c.dist_delta, index) = v - component(c.dist_ref_pnt, index);
    }
}

/// One point from the views for the prompt state.
bool prompt_point() {
    auto& s = S();
    dset_edit& c = *s.copy;
    auto& hooks = motion_hook_table();
    if (s.prompt != move_prompt::destination && s.prompt != move_prompt::reference &&
        s.prompt != move_prompt::rotation) {
        base::print_status("Error: inside prompt_dset_move_form, dset_prompt_state = %d\n", int(s.prompt));
        return false;
    }
    if (hooks.menu_bar_enable) hooks.menu_bar_enable(0);
    if (hooks.keyin_prompt_show) hooks.keyin_prompt_show(0);
    const base::Vec3 reference{c.dist_ref_pnt.x, c.dist_ref_pnt.y, c.dist_ref_pnt.z};
    const base::Vec3 destination{c.dist_ref_pnt.x + c.dist_delta.x, c.dist_ref_pnt.y + c.dist_delta.y,
                                 c.dist_ref_pnt.z + c.dist_delta.z};
    const base::Vec3 turn{c.ang_ref_pnt.x, c.ang_ref_pnt.y, c.ang_ref_pnt.z};
    std::string_view prompt;
    switch (s.prompt) {
    case move_prompt::destination:
        overlay_marker_set(0, all_views, marker_yellow, reference);
        overlay_marker_set(1, all_views, marker_white, destination);
        prompt = "Select or enter move destination point";
        break;
    case move_prompt::reference:
        overlay_marker_set(1, all_views, marker_white, destination);
        overlay_marker_set(0, all_views, marker_yellow, reference);
        prompt = "Select or enter move reference point";
        break;
    default:
        overlay_marker_set(0, all_views, marker_yellow, turn);
        prompt = "Select or enter rotate reference point";
        break;
    }
    for (int v = 0; v < view_count(); ++v)
        overlay_redraw(view_at(v), view_at(0));
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, pn::translate(prompt));
    const point_input in = point_input_3d(nullptr, point_flag::describe_in_text);
    // The edit may have ended while the point was asked for.
    if (s.editing && s.copy) {
        if (in.ok()) {
            const base::Vec3f p{float(in.point.x), float(in.point.y), float(in.point.z)};
            overlay_marker_set(s.prompt == move_prompt::destination ? 1 : 0, all_views,
                               s.prompt == move_prompt::destination ? marker_white : marker_yellow, in.point);
            if (s.prompt == move_prompt::destination)
                c.dist_delta = {p.x - c.dist_ref_pnt.x, p.y - c.dist_ref_pnt.y, p.z - c.dist_ref_pnt.z};
            else if (s.prompt == move_prompt::reference)
                c.dist_ref_pnt = p;
            else
                c.ang_ref_pnt = p;
            dset_move_panel_show();
        }
        // A reference prompt that was not aborted switches the toggle off, and
        // dset_move_panel_show moves the prompt on to the destination; a reset there goes back to
        // the reference. The else matters, as the prompt is already at the destination when the
        // first branch ends.
        if (in.abort == 0 && s.prompt == move_prompt::reference) {
            set_on(g::reference_point, false);
            dset_move_panel_show();
        } else if (in.reset != 0 && s.prompt == move_prompt::destination) {
            set_on(g::reference_point, true);
            dset_move_panel_show();
        }
    }
    overlay_marker_clear(0);
    overlay_marker_clear(1);
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, " ");
    if (hooks.menu_bar_enable) hooks.menu_bar_enable(1);
    return true;
}

} // namespace

move_prompt dset_move_prompt_state() {
    return S().prompt;
}
dset_edit* dset_move_edit_copy() {
    return S().copy;
}

// Besides filling the fields this sets s.prompt, so it has to follow a change of mode or toggle
// for the loop in dset_move_edit to ask for the right point.
void dset_move_panel_show() {
    auto& s = S();
    if (!s.copy || !F()) return;
    const dset_edit& c = *s.copy;
    using namespace coord_axis;
    if (on(g::rotate)) {
        s.prompt = move_prompt::rotation;
        forms::FIfield_set_value(F(), g::plan, 0, 0, c.ang_delta.z, 0);
        forms::FIfield_set_value(F(), g::front, 0, 0, c.ang_delta.y, 0);
        forms::FIfield_set_value(F(), g::side, 0, 0, c.ang_delta.x, 0);
        set_coord(c.ang_ref_pnt.y, g::first, north);
        set_coord(c.ang_ref_pnt.x, g::second, east);
        set_coord(c.ang_ref_pnt.z, g::third, elevation);
        return;
    }
    switch (s.mode) {
    case move_entry_mode::delta:
        // Delta and distance are entered by typing alone, so no point is asked for and the loop
        // waits for events instead.
        s.prompt = move_prompt::none;
        set_coord(c.dist_delta.y, g::first, distance);
        set_coord(c.dist_delta.x, g::second, distance);
        set_coord(c.dist_delta.z, g::third, distance);
        break;
    case move_entry_mode::distance:
        s.prompt = move_prompt::none;
        set_coord(c.dist_delta.z, g::third, distance);
        set_coord(distance_of(c.dist_delta), g::first, distance);
        forms::FIfield_set_text(F(), g::second, 0, 0, base::format("       %6.1f", bearing_of(c.dist_delta)),
                                0);
        break;
    case move_entry_mode::destination:
        if (on(g::reference_point)) {
            s.prompt = move_prompt::reference;
            set_coord(c.dist_ref_pnt.y, g::first, north);
            set_coord(c.dist_ref_pnt.x, g::second, east);
            set_coord(c.dist_ref_pnt.z, g::third, elevation);
        } else {
            s.prompt = move_prompt::destination;
            set_coord(c.dist_ref_pnt.y + c.dist_delta.y, g::first, north);
            set_coord(c.dist_ref_pnt.x + c.dist_delta.x, g::second, east);
            set_coord(c.dist_ref_pnt.z + c.dist_delta.z, g::third, elevation);
        }
        break;
    }
}

void dset_move_panel_notify(int form_label, int gadget, double value, forms::FI_form* form) {
    auto& s = S();
    if (!s.copy) return;
    // A press ends a running point entry.
    if (s.prompt != move_prompt::none) pn::view_input_globals().view_input_interrupt = 1;
    dset_edit& c = *s.copy;
    switch (gadget) {
    // Clearing editing ends the loop in dset_move_edit. Accept also sets has_move, which that
    // function reads to decide whether the working copy is taken.
    case g::done:
    case g::accept:
        s.prompt = move_prompt::none;
        s.editing = false;
        if (gadget == g::accept) c.has_move = true;
        set_on(gadget, false);
        return;
    case g::mode_delta:
    case g::mode_distance:
    case g::mode_destination: {
        const auto chosen = gadget == g::mode_delta      ? move_entry_mode::delta
                            : gadget == g::mode_distance ? move_entry_mode::distance
                                                         : move_entry_mode::destination;
        // The modes act as radio buttons, so the former one is released first. The chosen gadget
        // is switched on even when the mode stays the same, so that pressing it again does not
        // leave all three off.
        if (chosen != s.mode) {
            set_on(s.mode == move_entry_mode::delta      ? g::mode_delta
                   : s.mode == move_entry_mode::distance ? g::mode_distance
                                                         : g::mode_destination,
                   false);
            s.mode = chosen;
        }
        set_on(gadget, true);
        show_captions();
        dset_move_panel_show();
        return;
    }
    case g::rotate:
        if (on(g::rotate)) {
            hide_each(move_gadgets);
            show_each(rotate_gadgets);
            hide(g::caption_distance);
            hide(g::caption_bearing);
            show(g::caption_north);
            show(g::caption_east);
            hide(g::reference_point);
        } else {
            hide_each(rotate_gadgets);
            show_each(move_gadgets);
            show_captions();
        }
        dset_move_panel_show();
        return;
    case g::reference_point:
        dset_move_panel_show();
        return;
    case g::first:
    case g::second:
    case g::third: {
        const std::string text = field_text(gadget);
        // A blank field leaves the stored value as it is, and the refresh writes that value back
        // into the field.
        if (!base::trim_blanks(text).empty()) store_typed(gadget, text);
        dset_move_panel_show();
        return;
    }
    case g::plan:
    case g::front:
    case g::side: {
        // Angles are kept as typed, without the reduction of dset_normal_angle; text that is no
        // number gives 0.
        const double v = typed_number(field_text(gadget)).value_or(0);
        (gadget == g::plan ? c.ang_delta.z : gadget == g::front ? c.ang_delta.y : c.ang_delta.x) = float(v);
        if (gadget == g::plan) dset_move_panel_show();
        return;
    }
    default:
        if (s.saved) s.saved(form_label, gadget, value, form);
        return;
    }
}

bool dset_move_edit(dset_edit& copy, const std::string& name) {
    auto& s = S();
    s.form = position_form();
    if (!s.form) return false;
    // Edits go to work, and copy is written only at the end, so an edit that is not taken leaves
    // the caller's values alone. s.copy points at this local and must be null again before the
    // return.
    dset_edit work = copy;
    s.copy = &work;
    s.editing = true;
    // The current routine has to be saved before the panel's own is installed. The other way
    // round, the panel would save itself and call itself for gadgets it does not handle.
    forms::FIf_get_notify_routine(F(), s.saved);
    forms::FIf_set_notify_routine(F(), dset_move_panel_notify);
    set_on(g::rotate, false);
    posform_lock_gadgets();
    // The mode button stands where the accept button goes.
    hide(posform_gadget::mode_button);
    hide_each(rotate_gadgets);
    forms::FIfield_set_text(F(), g::name, 0, 0, name, 0);
    show_each(frame_gadgets);
    show(g::name);
    show_each(field_gadgets);
    show_each(move_gadgets);
    set_on(s.mode == move_entry_mode::delta      ? g::mode_delta
           : s.mode == move_entry_mode::distance ? g::mode_distance
                                                 : g::mode_destination,
           true);
    show_captions();
    dset_move_panel_show();
    const pn::FormKeptAbove kept(F());
    // While a prompt state is set, prompt_point does the waiting, and a press on the panel ends it
    // through the interrupt flag. Otherwise one event is taken at a time, and a failed wait leaves
    // the loop.
    while (s.editing) {
        if (s.prompt != move_prompt::none) {
            prompt_point();
            continue;
        }
        std::uint32_t kind = 0;
        if (pn::input_wait_one(app_event_mask, kind) < 0) break;
        if (forms::FIlib_process_event(kind) == 0) forms::FIlib_discard_event(kind);
    }
    // The press that ended the edit must not reach the motion gadgets that come back in its place.
    for (int n = 0; n < 16; ++n) {
        std::uint32_t pending = 0;
        pn::input_inq(pending);
        if (!(pending & winsys::EV_BUTTON)) break;
        forms::FIlib_discard_event(winsys::EV_BUTTON);
    }
    // has_move starts with the caller's value, so a set that already had a move gets the edits on
    // done as well as on accept.
    const bool taken = work.has_move;
    if (taken) copy = work;
    // The panel's gadgets go before the motion gadgets come back, since the accept button shares
    // its place with the mode button.
    for (int gadget : {g::name, g::reference_point, g::caption_north, g::caption_east, g::caption_distance,
                       g::caption_bearing})
        hide(gadget);
    hide_each(field_gadgets);
    hide_each(move_gadgets);
    hide_each(rotate_gadgets);
    hide_each(frame_gadgets);
    show(posform_gadget::mode_button);
    posform_update_gadgets();
    forms::FIf_set_notify_routine(F(), s.saved);
    posform_refresh(1);
    s.copy = nullptr;
    s.editing = false;
    s.prompt = move_prompt::none;
    return taken;
}

// Also returns the entry mode to destination, which otherwise lasts from one edit to the next.
void dset_move_form_reset() {
    S() = move_state{};
}

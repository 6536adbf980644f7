/*
 * Fills in one criterion line through the position form, either as a volume given by two corners
 * or as a list of picked objects. Both entry functions take the form over, loop until the shared
 * result leaves running, and then give the form back; the line is changed only on accept. Presses
 * arrive in dset_criterion_panel_notify while a point or view input is waiting; it stores the
 * result and raises the view input interrupt so that the wait ends. The found list holds the
 * picked objects meanwhile, so its earlier contents are lost.
 */
#include "pn/display_sets/criterion_panels.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/format.hpp"
#include "base/status.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/display_sets/line_editor.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/display_sets/units.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/symbology.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/overlay.hpp"
#include "pn/views/point_input.hpp"
#include "winsys/message_strip.hpp"

namespace {

namespace g = criterion_panel_gadget;

constexpr std::uint32_t marker_yellow = 0x00FFFF, marker_white = 0xFFFFFF;
constexpr std::uint8_t all_views = 7;
constexpr int first_marker = 0, second_marker = 1;
/// Gaps between a line's operator word and the word after it.
constexpr int volume_word_gap = 6, pick_word_gap = 4;
/// The position form's interaction result that ends a running point entry.
constexpr int interaction_ended = 1;
/// Display quality while highlights are drawn: no specular light.
constexpr int highlight_quality = 1;
constexpr int running = 0, accepted = 1, cancelled = -1;

// One state serves both panels, so only one of them can run at a time. The prompt state outlives a
// run: the next volume panel starts at the corner where the last one stopped, unless it is set or
// reset in between.
struct panel_state {
    volume_corner prompt_state = volume_corner::first;
    int result = running;
    /// Set by the panel routine: a point input that ended early was ended by the panel.
    bool panel_pressed = false;
    forms::FI_form* form = nullptr;
    forms::FI_notify_routine saved;
    /// The first object of every element in the found list.
    std::unordered_set<const display_object*> elements;
};

panel_state& S() {
    static panel_state s;
    return s;
}

// Null until an entry function has stored the position form; the helpers below use it unchecked.
forms::FI_form* F() {
    return S().form;
}

void show(int gadget) {
    forms::FIgad_show(F(), gadget);
}
void hide(int gadget) {
    forms::FIgad_hide(F(), gadget);
}

void menu_bar(bool on) {
    if (const auto& enable = motion_hook_table().menu_bar_enable) enable(on ? 1 : 0);
}

std::string field_text(int gadget) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(F(), gadget, 0, 0, 20, text, select, position);
    return text;
}

/// A design coordinate typed as working units; the origin of the axis removed.
double read_coord(const std::string& text, int axis) {
    // With the hook, text that cannot be parsed counts as coordinate 0.
    if (const auto& parse = motion_hook_table().coord_from_text) {
        double value = 0;
        return parse(text, axis, value) ? value : 0;
    }
    return dset_coord_from_text(text, axis);
}

/// The corner shown in three fields, as north into y, east into x and elevation into z.
base::Vec3 read_corner(int north_field) {
    // The three fields must have consecutive gadget numbers in the order north, east, elevation.
    // Since x is east, it comes from the second field and y from the first.
    return {read_coord(field_text(north_field + 1), coord_axis::east),
            read_coord(field_text(north_field), coord_axis::north),
            read_coord(field_text(north_field + 2), coord_axis::elevation)};
}

void show_corner(int north_field, const base::Vec3& p) {
    posform_set_coord(p.y, north_field, coord_axis::north);
    posform_set_coord(p.x, north_field + 1, coord_axis::east);
    posform_set_coord(p.z, north_field + 2, coord_axis::elevation);
}

/// Puts the second word of the line 'gap' pixels right of the operator word, at its height.
void place_after(int operator_word, int word, int gap) {
    // An operator word at x 100 and 40 wide with a gap of 6 puts the next word at x 146.
    int x = 0, y = 0, w = 0, h = 0;
    forms::FIgad_get_origin(F(), operator_word, x, y);
    forms::FIgad_get_size(F(), operator_word, w, h);
    forms::FIgad_set_origin(F(), word, x + w + gap, y);
}

/// The panel's routine replaces the form's own; the motion gadgets go away.
void take_over() {
    auto& s = S();
    // The form's own routine is saved before it is replaced. Taking over twice without give_back
    // between would save the panel's routine and lose the form's.
    forms::FIf_get_notify_routine(F(), s.saved);
    forms::FIf_set_notify_routine(F(), dset_criterion_panel_notify);
    posform_lock_gadgets();
    // The mode button stands where the accept button goes.
    hide(posform_gadget::mode_button);
}

/// Hides the panel and gives the form back to the motion.
void give_back(int panel_group) {
    auto& s = S();
    // The panel's buttons go before the mode button returns, because it stands in the accept
    // button's place.
    hide(panel_group);
    hide(g::buttons);
    hide(g::set_name);
    show(posform_gadget::mode_button);
    posform_update_gadgets();
    forms::FIf_set_notify_routine(F(), s.saved);
    posform_refresh(1);
    // The panel's routine leaves this set after a press; cleared here, it cannot cut short the
    // next input that looks at it.
    pn::view_input_globals().view_input_interrupt = 0;
}

/// The frame first: it paints the whole panel and would cover what was drawn before it.
void show_panel(int panel_group, std::string_view name) {
    if (!name.empty()) forms::FIfield_set_text(F(), g::set_name, 0, 0, std::string(name), 0);
    show(g::buttons);
    show(panel_group);
    if (!name.empty()) show(g::set_name);
}

void set_words(int operator_gadget, int criterion_gadget, const dset_line& line, int gap) {
    forms::FIgad_set_text(F(), operator_gadget, dset_word_text(dset_operator_word(line)));
    // A kind's word number is its value plus 6, so kind 2 takes word 8. The order of the kinds and
    // of the words must stay in step.
    if (criterion_gadget != 0)
        forms::FIgad_set_text(F(), criterion_gadget, dset_word_text(int(line.kind) + 6));
    place_after(operator_gadget, criterion_gadget, gap);
}

void redraw_overlays() {
    for (int v = 0; v < view_count(); ++v)
        overlay_redraw(view_at(v), view_at(view_main));
}

motion_point_result ask_point() {
    if (const auto& ask = motion_hook_table().point_input_3d) return ask(int(point_flag::describe_in_text));
    const point_input in = point_input_3d(nullptr, point_flag::describe_in_text);
    motion_point_result r;
    r.point = in.point;
    r.reset = in.reset;
    r.abort = in.abort;
    r.ok = in.ok();
    return r;
}

// ---- Picking ---------------------------------------------------------------------------------------

void for_each_found(const std::function<void(display_object&)>& visit) {
    // The cast is unchecked: while a panel runs, the found list may hold display objects only.
    found_list().for_each([&](void* entry) { visit(*static_cast<display_object*>(entry)); });
}

void highlight_found(bool on) {
    for (int v = 0; v < view_count(); ++v) {
        view_record& view = view_at(v);
        if (!on) {
            highlight_end(view);
            continue;
        }
        // The view's quality is lowered only for the drawing and put back straight after, view by
        // view.
        const int quality = view.display_quality;
        view.display_quality = highlight_quality;
        highlight_begin(view);
        for_each_found([&](display_object& o) { highlight_object(o, view); });
        view.display_quality = quality;
    }
}

void show_found_count() {
    forms::FIfield_set_text(F(), g::pick_count, 0, 0, base::format("%d", int(found_count())), 0);
}

// List and element set are emptied together. An element left in the set would make
// dset_pick_add_element refuse objects that are no longer in the list.
void clear_found() {
    found_list_clear();
    S().elements.clear();
}

/// The objects that are already there: highlighted, and the question whether they are dropped.
/// False when the user cancelled.
bool keep_or_clear(const dset_line& line) {
    // The line's objects go into the found list first, because highlighting draws from that list.
    // Null entries are skipped.
    for (display_object* o : line.picked)
        if (o) found_list_add(o);
    highlight_found(true);
    // The toggle shows its first text while on: "Yes", the default, clears them.
    const int answer = pn::msg_popup_ask("Pick Objects", " Objects already exist.",
                                         " Clear previous objects before picking?", std::nullopt, "Yes", "No",
                                         pn::answer_yes, true, -1, -1);
    // Keeping the objects also records their element heads, so picking the same element again adds
    // nothing. The highlights stay on for the pick loop.
    if (answer == pn::answer_no) {
        for (display_object* o : line.picked)
            if (o) S().elements.insert(dset_element_head(*o));
        return true;
    }
    highlight_found(false);
    clear_found();
    // Yes and cancel both empty the found list, but the line itself still has its objects, so a
    // cancel loses nothing.
    return answer != pn::answer_cancel;
}

/// Picks until the panel is accepted or cancelled.
void pick_loop() {
    auto& s = S();
    while (s.result == running) {
        // Reset on each pass, so that it tells only of presses made during the wait that follows.
        s.panel_pressed = false;
        pn::msg_field_set(pn::field_prompt, winsys::justify_left,
                          base::format(pn::translate("Enter object %d"), int(found_count())));
        pn::msg_field_set(pn::field_legend, winsys::justify_centre, pn::translate("Left button to locate"));
        show_found_count();
        const pn::view_input in = pn::get_view_input(nullptr, false);
        highlight_found(false);
        // A press on accept or cancel also ends the wait, but then the result is already set and
        // the loop condition stops the picking.
        if (in.abort != pn::input_no_abort && !s.panel_pressed) {
            // Something else ended the wait (a window went away): nothing more can be picked.
            s.result = cancelled;
            break;
        }
        if (in.plain() && in.in_view()) {
            pn::msg_field_set(pn::field_legend, winsys::justify_centre, " ");
            if (display_object* o = pn::locate_object(in.view_number, in.x, in.y, nullptr, true)) {
                object_describe(*o, 1);
                dset_pick_add_element(*o);
            }
        }
        // Highlights were taken off after the wait; drawing the whole list again includes an
        // element just added.
        highlight_found(true);
    }
    show_found_count();
}

} // namespace

volume_corner dset_volume_prompt_state() {
    return S().prompt_state;
}
void dset_set_volume_prompt_state(volume_corner corner) {
    S().prompt_state = corner;
}

// Any gadget interrupts the running input, coordinate fields included. Only cancel and accept set
// a result; after a typed coordinate the panel's loop goes round again and picks up the new value.
void dset_criterion_panel_notify(int, int gadget, double, forms::FI_form*) {
    auto& s = S();
    s.panel_pressed = true;
    pn::view_input_globals().view_input_interrupt = interaction_ended;
    switch (gadget) {
    case g::cancel:
        s.result = cancelled;
        forms::FIgad_set_off(F(), gadget);
        return;
    case g::accept:
        s.result = accepted;
        forms::FIgad_set_off(F(), gadget);
        return;
    default:
        break;
    }
    static constexpr std::array<std::pair<int, int>, 6> fields{
        {{g::first_north, coord_axis::north},
         {g::first_east, coord_axis::east},
         {g::first_elevation, coord_axis::elevation},
         {g::second_north, coord_axis::north},
         {g::second_east, coord_axis::east},
         {g::second_elevation, coord_axis::elevation}}};
    // The typed text is read and written back through posform_set_coord, so the field then shows
    // the value as it was understood.
    for (const auto& [field, axis] : fields)
        if (field == gadget) posform_set_coord(read_coord(field_text(field), axis), field, axis);
}

// Runs one point entry for the corner named by the prompt state. Returns 0 only when that state is
// neither corner; a cancelled entry still returns 1, and the caller learns of it from the result.
int prompt_dset_vol_form() {
    auto& s = S();
    if (const auto& prompt_show = motion_hook_table().keyin_prompt_show) prompt_show(0);
    const bool second = s.prompt_state == volume_corner::second;
    if (!second && s.prompt_state != volume_corner::first) {
        base::print_status("Error: inside prompt_dset_vol_form, prompt_state = %d\n", int(s.prompt_state));
        return 0;
    }
    const int entered_field = second ? g::second_north : g::first_north;
    const int entered_marker = second ? second_marker : first_marker;
    const std::uint32_t entered_colour = second ? marker_white : marker_yellow;
    // The corner not being entered is marked from its fields, so both ends of the volume are
    // visible during the entry.
    if (second)
        overlay_marker_set(first_marker, all_views, marker_yellow, read_corner(g::first_north));
    else
        overlay_marker_set(second_marker, all_views, marker_white, read_corner(g::second_north));
    forms::FIgad_set_color(F(), g::first_caption, second ? corner_caption_done : corner_caption_active);
    forms::FIgad_set_color(F(), g::second_caption, second ? corner_caption_active : corner_caption_idle);
    show(g::first_caption);
    show(g::second_caption);
    pn::msg_field_set(pn::field_prompt, winsys::justify_left,
                      pn::translate(second ? "Select or enter second point of volume"
                                           : "Select or enter first point of volume"));
    // Until a new point is given, the marker of the corner being entered stands at the values now
    // in its fields.
    overlay_marker_set(entered_marker, all_views, entered_colour, read_corner(entered_field));
    redraw_overlays();

    s.panel_pressed = false;
    const motion_point_result in = ask_point();
    if (in.ok) {
        overlay_marker_set(entered_marker, all_views, entered_colour, in.point);
        show_corner(entered_field, in.point);
    }
    // Without an abort the turn passes to the other corner, even if no valid point came and the
    // fields stayed as they were. First and second thus alternate until accept or cancel. After a
    // press on the panel the state is kept, so a typed coordinate leads back to the same corner.
    if (in.abort == 0)
        s.prompt_state = second ? volume_corner::first : volume_corner::second;
    else if (!s.panel_pressed && s.result == running)
        s.result = cancelled; // the input ended for another reason: a window went away
    overlay_marker_clear(first_marker);
    overlay_marker_clear(second_marker);
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, " ");
    return 1;
}

// Returns accepted or cancelled, unlike pick_objects_form, which gives 0 for accept. Without a
// position form it returns cancelled before anything is changed.
int volume_form(dset_line& line, std::string_view name) {
    auto& s = S();
    s.form = position_form();
    if (!s.form) return cancelled;
    menu_bar(false);
    take_over();
    set_words(g::volume_operator, g::volume_criterion, line, volume_word_gap);
    forms::FIgad_set_color(F(), g::second_caption, corner_caption_idle);
    forms::FIgad_set_color(F(), g::first_caption, corner_caption_active);
    show_corner(g::first_north, {line.lo.x, line.lo.y, line.lo.z});
    show_corner(g::second_north, {line.hi.x, line.hi.y, line.hi.z});
    show_panel(g::volume_group, name);

    s.result = running;
    {
        const pn::FormKeptAbove kept(F());
        // An invalid prompt state is set back to the first corner here; otherwise the loop would
        // repeat the error without end.
        while (s.result == running)
            if (!prompt_dset_vol_form()) s.prompt_state = volume_corner::first;
    }
    give_back(g::volume_group);
    if (s.result == accepted) {
        // The corners may be entered in any order, as each axis is sorted by itself. Corners (5,
        // 2, 0) and (1, 8, 3) give lo (1, 2, 0) and hi (5, 8, 3).
        const base::Vec3 a = read_corner(g::first_north), b = read_corner(g::second_north);
        line.lo = {float(std::min(a.x, b.x)), float(std::min(a.y, b.y)), float(std::min(a.z, b.z))};
        line.hi = {float(std::max(a.x, b.x)), float(std::max(a.y, b.y)), float(std::max(a.z, b.z))};
    }
    menu_bar(true);
    return s.result;
}

// Adds the whole element that the located object belongs to. Returns false when its head is
// already recorded, so an element enters the found list once however many of its parts are picked.
bool dset_pick_add_element(display_object& located) {
    display_object* head = dset_element_head(located);
    if (!S().elements.insert(head).second) return false;
    // An object in a group that has objects brings in the chain from the element's head; any other
    // object is added alone.
    if (located.group && located.group->objects)
        for (display_object* o = head; o; o = o->next_of_element)
            found_list_add(o);
    else
        found_list_add(&located);
    return true;
}

int pick_objects_form(dset_line& line, std::string_view name) {
    auto& s = S();
    s.form = position_form();
    if (!s.form) return cancelled;
    menu_bar(false);
    take_over();
    set_words(g::pick_operator, g::pick_criterion, line, pick_word_gap);
    clear_found();
    show_found_count();
    show_panel(g::pick_group, name);

    s.result = running;
    // This way out comes before the key-in keys are switched off, so only the form and the menu
    // bar need restoring.
    if (!line.picked.empty() && !keep_or_clear(line)) {
        give_back(g::pick_group);
        menu_bar(true);
        return cancelled;
    }
    pn::keyin_keys_off();
    {
        const pn::FormKeptAbove kept(F());
        pick_loop();
    }
    if (s.result == accepted) {
        std::vector<display_object*> objects;
        objects.reserve(std::size_t(found_count()));
        // The pointers are copied out before clear_found empties the list. Accepting with nothing
        // picked gives the line an empty list.
        for_each_found([&](display_object& o) { objects.push_back(&o); });
        line.set_picked(std::move(objects));
    }
    clear_found();
    pn::keyin_keys_on();
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, " ");
    pn::msg_field_set(pn::field_legend, winsys::justify_centre, " ");
    give_back(g::pick_group);
    menu_bar(true);
    return s.result == cancelled ? cancelled : 0;
}

// Must not run while a panel is open: give_back still needs the form and the saved routine, and
// both are dropped here. The prompt state goes back to the first corner.
void dset_criterion_panels_reset() {
    clear_found();
    S() = panel_state{};
}

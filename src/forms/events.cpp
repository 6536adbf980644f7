// Event processing: one queued event goes to the form of its window; a press is tracked and
// notified; keyboard entry moves along the chain of next and previous gadgets.
#include <cmath>
#include <cstdlib>

#include "forms/draw.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "winsys/pointers.hpp"

namespace forms {
namespace {

// A simple gadget's entry waits for these two kinds: a key is handled in the loop, a button ends
// the entry.
constexpr std::uint32_t entry_wait_mask = winsys::EV_KEY | winsys::EV_BUTTON;

// Finds the form an event belongs to, or null for a window outside the table's range. With
// stack_serves_all the top save/restore form receives the events of other windows too; the range
// check still comes first.
FI_form* form_of_window(int window, bool stack_serves_all) {
    FI_library& lib = fi_lib();
    if (window < 0 || window > form_window_limit) return nullptr;
    if (stack_serves_all && !lib.save_restore_stack.empty()) return lib.save_restore_stack.back();
    return lib.window_forms[std::size_t(window)];
}

// Fits the gadgets to a new form size. Fixed forms just shift the anchor gadget sideways by the
// change in width; others scale from the root, so a width going from 200 to 300 gives a factor of
// 1.5.
void scale_or_anchor(FI_form* f, int old_w, int old_h) {
    const int w = f->width(), h = f->height();
    if (f->attributes & FI_FORM_FIXED_GADGETS) {
        if (FI_gadget* g7 = fi_find_gadget(f, FI_LABEL_RESIZE_ANCHOR))
            if (w - old_w != 0) fi_move_gadget(*g7, w - old_w, 0);
        return;
    }
    double sx = old_w > 0 ? double(w) / old_w : 1, sy = old_h > 0 ? double(h) / old_h : 1;
    // A factor of zero would collapse the gadgets to nothing, and no later factor could bring them
    // back, so that axis is left unscaled.
    if (sx == 0) sx = 1;
    if (sy == 0) sy = 1;
    fi_scale_gadget(*f->root, sx, sy);
}

// Starts the keyboard entry scheduled for a form. The event is peeked at first and taken once a
// form is found for it; otherwise 0 is returned and it stays queued for the caller to deal with.
int process_command() {
    FI_library& lib = fi_lib();
    std::int32_t value = 0;
    if (lib.ops.peek_command_event(value) != 0) return 0;
    const int window = value - winsys::form_command_base;
    FI_form* f = form_of_window(window, true);
    if (!f) return 0;
    lib.ops.take_command_event(value);
    // At or above the limit no start is pending, and the event is consumed without effect.
    if (f->start_gadget >= pending_start_limit) return 1;
    // The pending gadget is stored as a negative code: -15 stands for label 5. The field is reset
    // before the entry begins, so a further command event does not start the same entry again.
    const int label = -f->start_gadget - 10;
    f->start_gadget = -1;
    FI_gadget* g = fi_find_gadget(f, label);
    if (!g) return 1;
    if (f->initial_notify && g->has(FI_ATTR_INITIAL_NOTIFY)) {
        const FI_press_scope no_press(0); // the entry comes of a scheduled start, not of a press
        f->initial_notify(f->label, label, g->value, f);
        // The routine just called may have removed the form or the gadget, so g must not be used
        // until this check succeeds.
        if (fi_check_gadget(f, label) != FI_ST_OK) return 1;
    }
    // Coming from label 0 gives a simple gadget no previous one, so Backspace there ends the
    // entry.
    fi_start_entry(*g, 1, 0);
    return 1;
}

int process_button() {
    FI_library& lib = fi_lib();
    winsys::ButtonEvent e;
    if (lib.ops.peek_button_event(e) != 0) return 0;
    FI_form* f = form_of_window(e.window, true);
    if (!f) return 0;
    // A form with its own button routine gets the buttons unfiltered, and the form is not touched
    // after the call, since the routine may destroy it. Without one, buttons other than 1 stay
    // queued and 0 is returned.
    if (f->button_routine) {
        lib.ops.take_button_event(e);
        f->button_routine(f, e.x, e.y, e.button, e.transition, e.time);
        return 1;
    }
    if (e.button != 1) return 0;
    lib.ops.take_button_event(e);
    FIf_handle_button(f, e.x, e.y, e.button, e.transition, e.time);
    return 1;
}

// Brings a form in line with its base position and size after a geometry notice. Notices with
// another code are consumed without effect.
int process_notice() {
    FI_library& lib = fi_lib();
    int window = 0, code = 0;
    if (lib.ops.peek_notice(window, code) != 0) return 0;
    FI_form* f = form_of_window(window, false);
    if (!f) return 0;
    lib.ops.take_notice(window, code);
    if (code != notice_geometry_check) return 1;
    bool moved = false, resized = false;
    if (f->x1 != f->base_x || f->y1 != f->base_y) {
        // The size is read before the corner moves, because the opposite corner is then rebuilt
        // from it.
        const int w = f->width(), h = f->height();
        f->x1 = f->base_x, f->y1 = f->base_y;
        f->x2 = std::int16_t(f->x1 + w), f->y2 = std::int16_t(f->y1 + h);
        moved = true;
    }
    // The anchor moves by the difference between base and current width, so this must come before
    // FIf_set_size changes the width.
    if ((f->attributes & FI_FORM_FIXED_GADGETS))
        if (FI_gadget* g7 = fi_find_gadget(f, FI_LABEL_RESIZE_ANCHOR))
            if (f->base_width - f->width() != 0) fi_move_gadget(*g7, f->base_width - f->width(), 0);
    if (f->width() == f->base_width && f->height() == f->base_height) {
        fi_place_form_window(f);
    } else {
        FIf_set_size(f, f->base_width, f->base_height);
        resized = true;
    }
    // One event is reported even when both changed, and the resize takes precedence.
    if (f->window_event && (resized || moved))
        f->window_event(f->label, resized ? FI_EV_RESIZED : FI_EV_MOVED, f);
    return 1;
}

int process_iconic() {
    FI_library& lib = fi_lib();
    winsys::IconicEvent e;
    if (lib.ops.peek_iconic_event(e) != 0) return 0;
    FI_form* f = form_of_window(e.window, false);
    if (!f) return 0;
    lib.ops.take_iconic_event(e);
    // The routine runs before the collapsed attribute is updated, so it still sees the old state.
    // It may also destroy the form, hence the check before the attribute is written.
    if (f->window_event) f->window_event(f->label, e.iconic ? FI_EV_COLLAPSED : FI_EV_RESTORED, f);
    if (fi_check_form(f) != FI_ST_OK) return 1;
    if (e.iconic)
        f->attributes |= FI_FORM_COLLAPSED;
    else
        f->attributes &= ~FI_FORM_COLLAPSED;
    return 1;
}

// Applies a repaint in a fixed order: screen, new corners, clip box and scaling, the form's
// routine, then the redraw, so that the gadgets are drawn at their new places.
int process_repaint() {
    FI_library& lib = fi_lib();
    winsys::RepaintEvent e;
    if (lib.ops.peek_repaint_event(e) != 0) return 0;
    FI_form* f = nullptr;
    if (e.window == 0 && !lib.save_restore_stack.empty())
        f = lib.save_restore_stack.back();
    else
        f = form_of_window(e.window, false);
    if (!f) {
        // A window without a form is offered to the hook, whose result becomes the return value.
        // The event is not taken here, so without a hook it stays queued and 0 is returned.
        const auto& hook = fi_app_hooks().view_refresh_pending;
        return hook ? hook(e) : 0;
    }
    // The old size has to be saved before the event's corners overwrite it; the scale factors are
    // computed from it.
    const int old_w = f->width(), old_h = f->height();
    lib.ops.take_repaint_event(e);
    constexpr std::int32_t screen_changed = 0x40;
    if (e.flags & screen_changed) {
        f->screen = std::int8_t(e.screen);
        // Colour indices start at 0, so a screen of 16 colours has 15 as its largest.
        f->largest_colour = lib.screens[std::size_t(std::clamp(e.screen, 0, 7))][sr_colours] - 1;
    }
    if (e.flags & (winsys::repaint_moved | winsys::repaint_resized)) {
        f->x1 = std::int16_t(e.x1), f->y1 = std::int16_t(e.y1), f->x2 = std::int16_t(e.x2),
        f->y2 = std::int16_t(e.y2);
    }
    if (e.flags & winsys::repaint_resized) {
        lib.ops.set_clip_box(f->window, 0, 0, f->width(), f->height());
        scale_or_anchor(f, old_w, old_h);
        if (f->window_event) f->window_event(f->label, FI_EV_RESIZED, f);
    }
    if (e.flags & winsys::repaint_moved)
        if (f->window_event) f->window_event(f->label, FI_EV_MOVED, f);
    if (fi_check_form(f) != FI_ST_OK) return 1;
    // A pure move needs no redraw; one further flag beside it is enough to refresh the exposed
    // area.
    if (e.flags & ~winsys::repaint_moved) {
        FIf_refresh_area(f, e.ex1, e.ey1, e.ex2, e.ey2);
        if (f->window_event) f->window_event(f->label, FI_EV_AREA_REDRAWN, f);
    }
    return 1;
}

int process_gone() {
    FI_library& lib = fi_lib();
    std::int32_t window = 0;
    if (lib.ops.peek_gone_event(window) != 0) return 0;
    FI_form* f = form_of_window(window, false);
    if (!f) return 0;
    // The event is taken before the form is destroyed, so it cannot be found again for a window
    // whose form is gone.
    lib.ops.take_gone_event(window);
    FIf_destroy(f);
    return 1;
}

/// What one step of keyboard entry decided.
struct EntryStep {
    // A value other than FI_ST_OK ends the whole entry, and the gadget must then be left alone
    // because it may no longer exist.
    FI_status status = FI_ST_OK;
    FI_gadget* next = nullptr; ///< where entry goes on, or null when it ends
    // 1 when entry moves forward, 0 when Backspace takes it back.
    int direction = 1;
    // The gadget being left; a simple gadget entered in the forward direction stores it as its
    // previous one.
    int from_label = 0;
};

// Kinds that cannot hold keyboard entry. A chain that reaches one of them ends there; it is not
// skipped in favour of the gadget after it.
bool takes_no_entry(const FI_gadget& g) {
    switch (g.type) {
    case FI_KIND_GROUP:
    case FI_KIND_TEXT:
    case FI_KIND_LINE:
    case FI_KIND_GAUGE:
    case FI_KIND_RECTANGLE:
    case FI_KIND_SYMBOL:
    case FI_KIND_BEVEL:
        return true;
    default:
        return false;
    }
}

/// One key of a simple gadget's entry: a slider or dial gathers a number and applies it when the
/// text is full or at keypad Enter; any other gadget flips its state on a blank and notifies.
FI_status take_entry_key(FI_gadget& g, std::uint8_t c, std::string& typed) {
    const bool numeric = g.type == FI_KIND_SLIDER || g.type == FI_KIND_DIAL;
    if (!numeric) {
        if (c != ' ' || g.has(FI_ATTR_INACTIVE)) return FI_ST_OK;
        // The state is flipped before the notification, so the form's routine receives the new
        // value.
        fi_set_state(g, g.value == 0 ? 1 : 0);
        return fi_notify(g, g.value);
    }
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
        if (typed.size() < typed_value_limit) {
            typed += char(c);
            return FI_ST_OK;
        }
        // The character that no longer fits triggers the number gathered so far and is itself
        // dropped.
        return fi_apply_typed_value(g, typed);
    }
    if (c == key_delete) {
        if (!typed.empty()) typed.pop_back();
    } else if (c == key_keypad_enter && !typed.empty()) {
        // Keypad Enter with nothing typed does nothing, so the value is not replaced by zero.
        return fi_apply_typed_value(g, typed);
    }
    return FI_ST_OK;
}

/// Ends a simple gadget's entry at Backspace (back to the previous gadget) or at Tab or Return
/// (a number still typed is applied, then on to the next gadget).
EntryStep end_entry(FI_gadget& g, std::uint8_t end_key, std::string& typed) {
    EntryStep out;
    const bool numeric = g.type == FI_KIND_SLIDER || g.type == FI_KIND_DIAL;
    // Going back abandons a number still being typed; it is not applied.
    if (end_key == key_previous) {
        fi_clear_dimmed(g);
        if (g.previous_label > 0) {
            out.next = fi_find_gadget(g.form, g.previous_label);
            out.direction = 0;
            out.from_label = g.label;
        }
        return out;
    }
    if (numeric && !typed.empty()) {
        out.status = fi_apply_typed_value(g, typed);
        // Applying the number notifies the form, which may remove the gadget, so a failing status
        // returns before g is touched again.
        if (out.status != FI_ST_OK) return out;
    }
    fi_clear_dimmed(g);
    if (g.next_label > 0) {
        out.next = fi_find_gadget(g.form, g.next_label);
        out.direction = 1;
        out.from_label = g.label;
    }
    return out;
}

/// The loop of a simple gadget; tells where entry goes next instead of going there.
EntryStep keyboard_loop(FI_gadget& g, int direction, int from_label) {
    FI_library& lib = fi_lib();
    FI_form* form = g.form;
    // Form and label are copied up front because a notification can destroy the gadget, and the
    // check after each key must work without it.
    const int label = g.label;
    // Only a forward move records where entry came from. Going from 3 to 4 stores 3 in gadget 4;
    // Backspace then returns to 3 with direction 0 and leaves 3's own previous gadget intact, so
    // one can go back further.
    if (direction == 1) g.previous_label = from_label;
    if (!g.has(FI_ATTR_INACTIVE)) fi_set_dimmed(g);
    std::string typed;
    for (;;) {
        std::uint32_t kind = 0;
        lib.ops.await_first_kind(entry_wait_mask, kind);
        // The button event is not taken here, so the press that ended the entry can still be
        // processed as an ordinary press.
        if (kind & winsys::EV_BUTTON) {
            fi_clear_dimmed(g);
            return {};
        }
        std::string keys;
        lib.routines.read_keyboard(keys, g.char_set);
        if (keys.empty()) continue;
        // One read acts on its first byte; further bytes of the same read are dropped.
        const std::uint8_t c = std::uint8_t(keys[0]);
        if (c == key_previous || c == key_tab || c == key_return) return end_entry(g, c, typed);
        EntryStep out;
        out.status = take_entry_key(g, c, typed);
        if (out.status != FI_ST_OK) return out;
        out.status = fi_check_gadget(form, label);
        if (out.status != FI_ST_OK) return out;
    }
}

} // namespace

// Handles one event of one kind and gives 1 when it was dealt with, 0 when not. With several bits
// set, the first match in this order decides. Keys have no branch, since the entry loops read them
// themselves.
int FIlib_process_event(std::uint32_t mask) {
    if (fi_lib().shown_forms <= 0) return 0;
    if (mask & winsys::EV_COMMAND) return process_command();
    if (mask & winsys::EV_BUTTON) return process_button();
    if (mask & winsys::EV_NOTICE) return process_notice();
    if (mask & winsys::EV_ICONIC) return process_iconic();
    if (mask & winsys::EV_REPAINT) return process_repaint();
    if (mask & winsys::EV_GONE) return process_gone();
    return 0;
}

namespace {

/// Takes and drops the oldest event of one kind; false for a bit that names no kind.
bool drop_oldest_event(std::uint32_t kind) {
    using namespace winsys;
    FI_library& lib = fi_lib();
    std::int32_t v = 0;
    Triple t;
    // The mask must be a single bit: a combination matches no case and drops nothing. The event is
    // read into a local that is then thrown away.
    switch (kind) {
    case EV_KEY: {
        int count = 0;
        Take_key_event(count);
        return true;
    }
    case EV_BUTTON: {
        ButtonEvent b;
        lib.ops.take_button_event(b);
        return true;
    }
    case EV_REPAINT: {
        RepaintEvent r;
        lib.ops.take_repaint_event(r);
        return true;
    }
    case EV_GONE:
        lib.ops.take_gone_event(v);
        return true;
    case EV_RES10:
        Take_res10_event(v);
        return true;
    case EV_KEYIN:
        Take_keyin_event(v);
        return true;
    case EV_RES40:
        Take_res40_event(t);
        return true;
    case EV_RES80:
        Take_res80_event(t);
        return true;
    case EV_SERIAL: {
        SerialEvent e;
        Take_serial_event(e);
        return true;
    }
    case EV_ICONIC: {
        IconicEvent e;
        lib.ops.take_iconic_event(e);
        return true;
    }
    case EV_RES800:
        Take_res800_event(v);
        return true;
    case EV_TIMER:
        Take_timer_event(v);
        return true;
    case EV_NOTICE: {
        int window = 0, code = 0;
        lib.ops.take_notice(window, code);
        return true;
    }
    case EV_COMMAND:
        lib.ops.take_command_event(v);
        return true;
    case EV_RES8000:
        Take_res8000_event(v);
        return true;
    case EV_CROSSING: {
        CrossingEvent e;
        Take_crossing_event(e);
        return true;
    }
    case EV_EXTERNAL:
        Take_external_event(v);
        return true;
    default:
        return false; // a bit that names no kind
    }
}

} // namespace

FI_status FIlib_discard_event(std::uint32_t mask) {
    // Goes through the kinds in the table's order and stops after the first one dropped, so a mask
    // with several bits removes one event, not one of each kind.
    for (const std::uint32_t kind : winsys::event_kinds)
        if ((mask & kind) && drop_oldest_event(kind)) break;
    return FI_ST_OK;
}

FI_status FIlib_run_forms() {
    FI_library& lib = fi_lib();
    // The count is read again on each pass, because a routine called from an event can hide or
    // destroy the last form and so end the loop.
    while (lib.shown_forms > 0) {
        std::uint32_t kind = 0;
        lib.ops.await_first_kind(run_forms_mask, kind);
        // An event nobody handled must be removed, or the next wait would report the same one
        // again and the loop would spin.
        if (!FIlib_process_event(kind)) FIlib_discard_event(kind);
    }
    return FI_ST_OK;
}

// Runs the library hook and then the form's routine. Both may destroy the form, so form and label
// are copied first and the form is checked in between. Callers must stop using the gadget when the
// result is not FI_ST_OK.
FI_status fi_notify(FI_gadget& g, double value) {
    FI_form* f = g.form;
    const int label = g.label;
    if (!f->notify || g.has(FI_ATTR_PASSIVE)) return FI_ST_OK;
    if (fi_lib().notify_hook) fi_lib().notify_hook(f->label, label, value, f);
    if (fi_check_form(f) != FI_ST_OK) return FI_ST_NO_SUCH_FORM;
    f->notify(f->label, label, value, f);
    return fi_check_gadget(f, label);
}

// Takes a press from hit test through tracking to notification. After each routine that could
// remove the gadget or form, the check ends the press quietly with FI_ST_OK, because the press
// itself has been dealt with.
FI_status FIf_handle_button(FI_form* f, int x, int y, int button, int transition, int time) {
    FI_library& lib = fi_lib();
    if (button != 1) return FI_ST_BAD_VALUE;
    if (transition == 0) return FI_ST_OK;
    FI_gadget* g = nullptr;
    if (!fi_gadget_at(*f->root, x, y, g)) {
        // The default action runs when the form has no routine for presses outside its gadgets, or
        // when that routine returns 0; a non-zero result suppresses it.
        if (!f->outside_button || f->outside_button(f->label, x, y, button, transition, time, f) == 0)
            lib.ops.default_button_action(f->window, x, y);
        return FI_ST_OK;
    }
    const int label = g->label;
    // The scope gives the press its own number and position and lasts to the end of the function,
    // so tracking and the notifications below run inside it.
    const FI_press_scope press(++lib.presses, x, y);
    if (f->initial_notify && g->has(FI_ATTR_INITIAL_NOTIFY) && label > 0) {
        f->initial_notify(f->label, label, g->value, f);
        if (fi_check_gadget(f, label) != FI_ST_OK) return FI_ST_OK;
    }
    FI_track_result result;
    if (fi_track_gadget(*g, f->window, x, y, transition, result) != FI_ST_OK) return FI_ST_OK;
    if (fi_check_gadget(f, label) != FI_ST_OK) return FI_ST_OK;
    // Labels of zero or less are tracked but not reported to the form.
    if (!result.notify || !f->notify || g->has(FI_ATTR_PASSIVE) || label <= 0) return FI_ST_OK;
    // A scroll bar reports the value it holds after tracking, other gadgets the value that
    // tracking returned.
    const double value = g->type == FI_KIND_SCROLLBAR ? g->value : result.value;
    if (lib.notify_hook) lib.notify_hook(f->label, label, value, f);
    if (fi_check_form(f) != FI_ST_OK) return FI_ST_OK;
    f->notify(f->label, label, value, f);
    return FI_ST_OK;
}

namespace {

/// An entry that ended (by a press elsewhere as much as by a key) leaves no pop-up list of its
/// field shown, unless the field is itself a pop-up list.
void hide_list_after_entry(FI_gadget& g) {
    const FI_field_part& f = fi_field(g);
    if (fi_field_state().list_shown && f.list && !(f.mode & FM_IS_LIST)) fi_field_hide_list(g);
}

} // namespace

FI_status fi_start_entry(FI_gadget& first, int direction, int from_label) {
    // Tab, Return and Backspace hand entry on to another gadget: a loop, not a call chain, so that a
    // cyclic chain of next gadgets never deepens the stack.
    FI_gadget* g = &first;
    while (g) {
        // A hidden, inactive or entry-less gadget ends the chain with FI_ST_OK; entry does not
        // look past it.
        if (g->has(FI_ATTR_HIDDEN) || g->has(FI_ATTR_INACTIVE) || takes_no_entry(*g)) return FI_ST_OK;
        EntryStep step;
        if (const auto& entry = fi_type_ops(g->type).keyboard_entry) {
            int old_mode = 0;
            // The kind is noted before the entry routine runs, because the gadget may be gone
            // afterwards, while the input mode must be restored in either case.
            const bool field = g->type == FI_KIND_FIELD;
            if (field) winsys::Exchange_input_mode(0, old_mode);
            FI_entry_next next;
            step.status = entry(*g, direction, from_label, next);
            if (field) winsys::Exchange_input_mode(old_mode, old_mode);
            // The gadget is looked at again just after a successful entry; on failure it may no
            // longer exist.
            if (field && step.status == FI_ST_OK) hide_list_after_entry(*g);
            step.next = next.gadget;
            step.direction = next.direction;
            step.from_label = next.from_label;
        } else {
            step = keyboard_loop(*g, direction, from_label);
        }
        if (step.status != FI_ST_OK) return step.status;
        g = step.next;
        direction = step.direction;
        from_label = step.from_label;
    }
    return FI_ST_OK;
}

FI_status fi_apply_typed_value(FI_gadget& g, std::string& text) {
    // strtod reads the leading number and ignores the rest, so "12-3" gives 12, and a lone "-"
    // gives 0.
    const double v = std::strtod(text.c_str(), nullptr);
    if (g.has(FI_ATTR_INACTIVE)) return FI_ST_OK;
    if (g.type == FI_KIND_SLIDER)
        fi_slider_set_value(g, v);
    else if (g.type == FI_KIND_DIAL)
        fi_dial_set_value(g, v);
    text.clear();
    // The value is read back from the gadget, so the form is told what it now holds, which need
    // not be the number typed. The text was cleared first, so the next number starts empty.
    const double shown = g.type == FI_KIND_SLIDER ? fi_slider_get_value(g) : g.value;
    return fi_notify(g, shown);
}

// Moves the value by one unit of its last decimal place: with 2 decimals, 1.25 goes to 1.26 or
// 1.24. Without decimals nothing happens. The result passes through text, so setting and notifying
// work just as for a typed number.
FI_status fi_step_value(FI_gadget& g, bool up) {
    const int d = g.type == FI_KIND_DIAL ? g.dial.decimals : g.slider.decimals;
    if (d == 0) return FI_ST_OK;
    double step = 1.0 / std::pow(10.0, d);
    if (!up) step = -step;
    std::string text = fi_lf(g.value + step);
    return fi_apply_typed_value(g, text);
}

} // namespace forms

/*
 * Runs a pop-up form of command buttons as a modal loop and returns the chosen button's index from
 * 0, or -1. pocket_menu creates the form once, puts it under the pointer and then handles events
 * until a key, a button press or the form's notify callback ends it. The callback returns no value
 * to the loop; it leaves its result in the shared pocket_state as current and done. Pointer moves
 * and keys change the same current button, so either can carry on where the other stopped. Names
 * and the refresh handler are set from outside, before the menu is run.
 */
#include "pn/ui/pocket_menu.hpp"

#include <string>

#include "base/format.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "winsys/buttons.hpp"
#include "winsys/events.hpp"
#include "winsys/pointers.hpp"
#include "winsys/popups.hpp"
#include "winsys/streams.hpp"
#include "winsys/windows.hpp"

namespace pn {
namespace {

using namespace forms;
using namespace winsys;

/// The plain left (or middle) button, and the right button, as the window layer reports them.
constexpr int data_button = 1;
constexpr int reset_button = 2;
/// Form attribute: the form saves and restores what lies under it.
constexpr std::uint32_t form_save_restore = 0x1;
/// The last button shows this symbol of the menu's symbol font.
constexpr int last_button_symbol = 31;
/// Limits of the form while the user sizes it.
constexpr int resize_min_w = 80, resize_min_h = 51, resize_max_w = 1184, resize_max_h = 884;

// One instance serves the whole program. current outlives a run, so the menu opens again on the
// button last used, while window is reset to -1 when a run ends.
struct pocket_state {
    FI_form* form = nullptr;
    // Stops pocket_create from trying again, and from repeating its message, after a failure; only
    // reset_pocket_menu clears it.
    bool create_failed = false;
    int window = -1;
    int current = pocket_first_button;
    bool done = false;
    // A view only: both the array and the characters its entries point to must outlive the menu's
    // use of them.
    std::span<const std::string_view> names;
    std::function<void()> refresh;
};

pocket_state& state() {
    static pocket_state s;
    return s;
}

void show_item(int label) {
    auto& s = state();
    std::string text;
    if (label == pocket_resize) {
        msg_field_set(field_keyin, justify_left, " ");
        text = std::string(translate("Resize Pocket Menu"));
    } else {
        const std::string_view name = pocket_command_name(label);
        text = std::string(translate(name));
        // The name is copied into a std::string because a string_view need not end in the zero
        // byte that %s relies on. The key-in field shows the name untranslated, the status field
        // its translation.
        msg_field_set(field_keyin, justify_left, base::format("CMD> %s", std::string(name).c_str()));
    }
    msg_field_set(field_status, justify_left, text);
    if (s.form) {
        // Hidden first, so that the old text is erased before the new one is drawn.
        FIgad_hide(s.form, pocket_help_line);
        FIgad_set_text(s.form, pocket_help_line, text);
        FIgad_show(s.form, pocket_help_line);
    }
}

/// Highlights the current button and shows its texts.
void select_current() {
    auto& s = state();
    FIgad_set_on(s.form, s.current);
    show_item(s.current);
}

/// Moves the form so that the current button's centre lies under the pointer, and shows it.
void place() {
    auto& s = state();
    int bx = 0, by = 0, bw = 0, bh = 0;
    FIgad_get_origin(s.form, s.current, bx, by);
    FIgad_get_size(s.form, s.current, bw, bh);
    int px = 0, py = 0, inside = 0;
    Query_pointer(0, px, py, inside);
    // Subtracting the button's offset and half its size puts its centre on the pointer: pointer x
    // 500, button x 100 and width 40 give a form x of 380, and 380 + 100 + 20 is 500 again.
    FIf_set_origin(s.form, px - bx - bw / 2, py - by - bh / 2);
    FIgad_set_on(s.form, s.current);
    FIf_show(s.form);
    // The event loop compares events with this window, so it is read once the form is up and
    // before the loop starts.
    FIf_get_window(s.form, s.window);
    show_item(s.current);
}

/// The user sizes the menu: a top-most pop-up over the form's box is sized and its box taken.
void resize_by_user() {
    auto& s = state();
    // current now names no command button; pocket_menu, follow_pointer and take_key each treat
    // this value specially.
    s.current = pocket_resize;
    int x = 0, y = 0, w = 0, h = 0;
    FIf_get_origin(s.form, x, y);
    FIf_get_size(s.form, w, h);
    FIf_hide(s.form);
    int popup = -1;
    // The corners are inclusive, hence the -1 here and the +1 when the size is taken back: x 100
    // and width 200 give a right edge of 299, and 299 - 100 + 1 is 200. If the pop-up cannot be
    // opened, the form reappears with its old box.
    if (Open_window_with_id(0, topmost_popup_id, x, y, x + w - 1, y + h - 1, popup) == 0) {
        Set_size_limits(popup, resize_min_w, resize_min_h, resize_max_w, resize_max_h);
        Size_window_by_user(popup);
        int x1 = x, y1 = y, x2 = x + w - 1, y2 = y + h - 1;
        Query_window_area(popup, x1, y1, x2, y2);
        Close_window(popup);
        FIf_set_size(s.form, x2 - x1 + 1, y2 - y1 + 1);
        FIf_set_origin(s.form, x1, y1);
    }
    FIf_show(s.form);
}

// Callback given to FIf_new. Only a command button sets done and so ends the loop; the help line
// is just switched off again, and resizing leaves the menu running.
void notify(int, int gadget, double, FI_form*) {
    auto& s = state();
    FIgad_set_off(s.form, pocket_help_line);
    if (gadget == pocket_help_line) return;
    if (gadget == pocket_resize) {
        resize_by_user();
        return;
    }
    if (gadget < pocket_first_button || gadget > pocket_last_button) return;
    s.current = gadget;
    s.done = true;
}

/// The button under the pointer follows it.
void follow_pointer(int x, int y) {
    auto& s = state();
    int label = 0;
    // Between buttons nothing changes, so the last button stays current and highlighted.
    if (FIf_find_gadget_at(s.form, pocket_group, x, y, label) != FI_ST_OK) return;
    if (label < pocket_first_button || label > pocket_last_button) return;
    // The old button goes dark before the new one lights. The texts are rewritten only when the
    // button really changes, not at each move inside it.
    if (label != s.current && s.current != pocket_resize) FIgad_set_off(s.form, s.current);
    FIgad_set_on(s.form, label);
    if (label != s.current) show_item(label);
    s.current = label;
}

/// Keys in the keyboard buffer; true when the menu ends (result in `choice`).
bool take_key(int& choice) {
    std::uint8_t* buffer = nullptr;
    int size = 0;
    int count = 0;
    // The order matters: the event is taken only once there is a buffer to read from. When no key
    // arrives, choice is left untouched and the menu goes on.
    if (Get_key_buffer(buffer, size) != 0 || !buffer || Take_key_event(count) != 0 || count < 1) return false;
    auto& s = state();
    // The key arithmetic works on button numbers, so after a resize the keys start from the first
    // button.
    const int from = s.current == pocket_resize ? pocket_first_button : s.current;
    const pocket_key_result r = pocket_key_move(from, buffer[0]);
    if (r.done) {
        choice = r.choice;
        return true;
    }
    if (r.moved) {
        // The old highlight must go before current is overwritten, since select_current lights
        // whatever current then holds.
        FIgad_set_off(s.form, s.current);
        s.current = r.current;
        select_current();
    }
    return false;
}

/// Waits for the next event; pointer moves arrive as crossings of the menu's window.
std::uint32_t wait_inner() {
    std::uint32_t pending = 0;
    input_wait(mask_all_but_external, pending);
    return pending & mask_all_but_external;
}

} // namespace

// Works on its arguments alone and touches no form. A result is either done, with a choice, or
// moved, with a new current; an unknown key gives neither, and take_key then ignores it.
pocket_key_result pocket_key_move(int current, std::uint8_t key) {
    pocket_key_result r;
    r.current = current;
    switch (key) {
    case pocket_key_escape:
        r.done = true;
        r.choice = -1;
        return r;
    case pocket_key_return:
        r.done = true;
        // Choices count from 0, the same index pocket_command_name uses for the list of names.
        r.choice = current - pocket_first_button;
        return r;
    case pocket_key_tab:
    case pocket_key_right:
        // Left and right run through the buttons in number order and wrap at both ends, so right
        // on the last button goes to the first.
        r.current = current == pocket_last_button ? pocket_first_button : current + 1;
        break;
    case pocket_key_left:
        r.current = current == pocket_first_button ? pocket_last_button : current - 1;
        break;
    case pocket_key_down:
        r.current = current + pocket_columns;
        if (r.current > pocket_last_button)
            r.current = (current - pocket_columns) % pocket_columns + pocket_first_button;
        break;
    case pocket_key_up:
        r.current = current - pocket_columns;
        // The remainder keeps the sign of the dividend, as the column arithmetic expects.
        if (r.current < pocket_first_button) r.current = (current - 17) % pocket_columns + pocket_last_button;
        break;
    case pocket_key_home:
        r.current = pocket_first_button;
        break;
    case pocket_key_end:
        r.current = pocket_last_button;
        break;
    default:
        return r;
    }
    r.moved = true;
    return r;
}

void pocket_set_refresh_handler(std::function<void()> handler) {
    // An empty handler is allowed; the loop tests for it and then drops the repaint.
    state().refresh = std::move(handler);
}

void pocket_set_command_names(std::span<const std::string_view> names) {
    state().names = names;
}

std::string_view pocket_command_name(int label) {
    const auto& names = state().names;
    const int row = label - pocket_first_button;
    // The range is tested first, so row cannot be negative when it is converted to an unsigned
    // index. A list shorter than the menu gives an empty name for the remaining buttons.
    if (label < pocket_first_button || label > pocket_last_button || std::size_t(row) >= names.size())
        return {};
    return names[std::size_t(row)];
}

int pocket_current() {
    return state().current;
}

void pocket_create() {
    auto& s = state();
    // Repeated calls do nothing, so pocket_menu can call this at each start.
    if (s.form || s.create_failed) return;
    const FI_status st = FIf_new(pocket_form_label, "pocket.frm", notify, s.form);
    if (st != FI_ST_OK) {
        s.form = nullptr;
        s.create_failed = true;
        Note_printf("Error (%d): creating pocket.frm\n", int(st));
        return;
    }
    std::uint32_t attributes = 0;
    FIf_get_attributes(s.form, attributes);
    // The existing attributes are read first and kept; only the one bit is added.
    FIf_set_attributes(s.form, attributes | form_save_restore);
    FIgad_put_symbol(s.form, pocket_last_button, last_button_symbol);
    FIgad_prepare(s.form, pocket_last_button);
}

int pocket_menu() {
    auto& s = state();
    pocket_create();
    if (!s.form) return -1;
    // A run that was resized and then cancelled leaves this value behind, and place needs a
    // command button to centre on.
    if (s.current == pocket_resize) s.current = pocket_first_button;
    place();
    // Still true from an earlier run that ended on a button; without this the loop would not
    // start.
    s.done = false;
    int choice = -1;
    int last_x = -1, last_y = -1;
    // Pointer moves inside the menu's window come as crossing events while it is up.
    std::uint32_t enabled = 0;
    // Remembered so that crossing events are switched off at the end only if they were off before.
    Query_enabled_kinds(enabled);
    if (s.window >= 0) Set_crossing_mask(s.window, crossing_entered | crossing_left | crossing_moved);
    Enable_event_kinds(EV_CROSSING);
    while (!s.done) {
        std::uint32_t pending = wait_inner();
        if (pending & EV_CROSSING) {
            CrossingEvent c;
            bool moved = false;
            // The queue is emptied first, so a burst of moves costs one pointer query and one
            // highlight change. The starting -1, -1 lets the first position inside the window
            // through.
            while (Take_crossing_event(c) == 0)
                if (c.window == s.window) moved = true;
            int x = 0, y = 0, inside = 0;
            if (moved && Query_pointer(s.window, x, y, inside) == 0 && (x != last_x || y != last_y)) {
                last_x = x;
                last_y = y;
                follow_pointer(x, y);
            }
            pending &= ~EV_CROSSING;
        }
        if (pending & EV_KEY) {
            if (take_key(choice)) break;
            continue;
        }
        if (pending & EV_BUTTON) {
            ButtonEvent b;
            // The event is only looked at here, so that the form library can still take a left
            // press itself. What the library does not take is removed below, and the right button
            // cancels.
            if (Peek_button_event(b) != 0) continue;
            if (b.button == data_button && FIlib_process_event(EV_BUTTON)) {
                // The library may have run notify during the call; done tells a command button
                // from a press on the resize or help gadget.
                if (s.done) choice = s.current - pocket_first_button;
                continue;
            }
            Take_button_event(b);
            if (b.button == reset_button) {
                choice = -1;
                break;
            }
            continue;
        }
        const std::uint32_t others = pending & ~(EV_KEY | EV_BUTTON);
        if (!others) continue;
        if (FIlib_process_event(others)) continue;
        // A refresh no form took belongs to a view; anything else no form took is dropped.
        if ((others & EV_REPAINT) && s.refresh) {
            RepaintEvent r;
            // Only a repaint for another window goes to the handler; one for the menu's own window
            // falls through and is discarded.
            if (Peek_repaint_event(r) == 0 && r.window != s.window) {
                s.refresh();
                continue;
            }
        }
        FIlib_discard_event(others);
    }
    if (!(enabled & EV_CROSSING)) Disable_event_kinds(EV_CROSSING);
    if (s.window >= 0) Set_crossing_mask(s.window, 0);
    FIf_hide(s.form);
    s.window = -1;
    msg_field_set(field_status, justify_left, " ");
    msg_field_set(field_keyin, justify_left, "CMD>");
    return choice;
}

void reset_pocket_menu() {
    // The form is destroyed before its pointer is lost. Names, refresh handler and the failure
    // flag go too, so the first two must be set again before the next run.
    auto& s = state();
    if (s.form) FIf_destroy(s.form);
    s = pocket_state{};
}

} // namespace pn

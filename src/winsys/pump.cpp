/*
 * Turns host messages into queued events, changes of window state and calls of the application's
 * callbacks. Pump_messages shows the canvas, takes the waiting messages and hands each one to
 * dispatch_message, which picks a handler by kind. Key messages go through a filter first, and the
 * flag it leaves in the shared PumpState decides whether the characters typed after them are
 * dropped. Moves and resizes only mark the window's record; the next repaint event carries those
 * marks and clears them. Timers and the held mouse press are served after the messages, so they
 * work on the state the messages left.
 */
#include "winsys/pump.hpp"

#include <algorithm>

#include "platform/clock.hpp"
#include "platform/screen.hpp"
#include "platform/strip.hpp"
#include "winsys/buttons.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/pointers.hpp"
#include "winsys/popups.hpp"
#include "winsys/small_caption.hpp"
#include "winsys/timers.hpp"
#include "winsys/virtual_screen.hpp"
#include "winsys/windows.hpp"

namespace winsys {
namespace {

using platform::KeyCode;
using platform::Message;
using platform::MessageKind;

constexpr std::uint8_t byte_delete_word = 11;
constexpr std::uint8_t byte_backspace = 127;
constexpr int escape_button = 2;
constexpr int escape_transition = 2;

struct KeyNumber {
    KeyCode key;
    int number;
};

// Each number is sent as the single second byte of a key event, so it must fit in eight bits, and
// 0 is not usable because function_key_number returns it for a key not listed.
constexpr KeyNumber function_keys[] = {
    {KeyCode::escape, 55},       {KeyCode::page_up, 32},      {KeyCode::page_down, 54},
    {KeyCode::pad_0, 85},        {KeyCode::pad_1, 63},        {KeyCode::pad_2, 75},
    {KeyCode::pad_3, 76},        {KeyCode::pad_4, 53},        {KeyCode::pad_5, 64},
    {KeyCode::pad_6, 65},        {KeyCode::pad_7, 31},        {KeyCode::pad_8, 42},
    {KeyCode::pad_9, 43},        {KeyCode::pad_multiply, 10}, {KeyCode::pad_add, 9},
    {KeyCode::pad_subtract, 20}, {KeyCode::pad_decimal, 86},  {KeyCode::pad_divide, 21},
};

// The low half holds x and the high half y. With x = -5 and y = 10 the 16-bit cast makes x 65531,
// and the result is 0x000AFFFB.
std::uint32_t pack_position(int x, int y) {
    // Positions left of or above a capturing window arrive as 65536 + n.
    return std::uint32_t(std::uint16_t(x)) | (std::uint32_t(std::uint16_t(y)) << 16);
}

// The count of 1 marks only the first byte as meant; a function key sends both bytes with a count
// of 2.
void post_key_byte(std::uint8_t byte) {
    const std::uint8_t bytes[2] = {byte, 0};
    queue_key_event(1, bytes);
}

WindowRecord* record_of(const Message& m) {
    return window_record(m.window);
}

// A record can stand for the frame itself by holding its handle; repaint and maximise handling
// must pass over such a record.
bool is_frame_picture(const WindowRecord& r) {
    return r.handle == window_table_state().frame_handle;
}

// The event holds two boxes in different coordinates: the client area on the virtual screen
// (canvas plus scroll) and the exposed part relative to the client area. A client area starting at
// canvas x 10 with scroll_x 40 is reported at 50.
void post_repaint(int number, WindowRecord& r, int ex1, int ey1, int ex2, int ey2) {
    // A closing pop-up puts the covered pixels back itself, so a repaint would be wasted.
    // Returning here also keeps the moved and resized flags for a later event.
    if (menu_mode_state().closing_popup) return;
    const auto& v = virtual_screen();
    const platform::Box c = platform::window_client(r.handle);
    RepaintEvent e;
    e.window = number;
    e.screen = 0;
    e.x1 = c.x1 + v.scroll_x;
    e.y1 = c.y1 + v.scroll_y;
    e.x2 = c.x2 + v.scroll_x;
    e.y2 = c.y2 + v.scroll_y;
    // After a resize the old contents no longer fit, so the exposed part is widened to the whole
    // client area.
    if (r.repaint_flags & rf_resized) {
        ex1 = ey1 = 0;
        ex2 = c.width();
        ey2 = c.height();
    }
    e.ex1 = ex1;
    e.ey1 = ey1;
    e.ex2 = ex2;
    e.ey2 = ey2;
    e.flags = r.repaint_flags;
    queue_repaint_event(e);
    // Cleared only after the event has copied them, so each move or resize is reported once; other
    // flag bits stay as they are.
    r.repaint_flags &= std::uint16_t(~(rf_moved | rf_resized));
}

void on_exposed(const Message& m) {
    WindowRecord* r = record_of(m);
    if (!r || is_frame_picture(*r)) return; // the frame paints nothing of its own
    // Nothing is queued while the user drags or sizes a window; flags set meanwhile wait in the
    // record for the first repaint afterwards.
    if (pump_state().size_move_active) return;
    // Each 64-bit field packs two coordinates, x in the high half and y in the low. The 32-bit
    // cast on the low half brings back the sign of a negative y.
    const int ex1 = int(m.a >> 32), ey1 = int(std::int32_t(m.a)), ex2 = int(m.b >> 32),
              ey2 = int(std::int32_t(m.b));
    if (ex2 <= ex1 || ey2 <= ey1) return;
    const int n = m.window & window_mask;
    // During a scroll the exposed part is painted through scroll_paint at once instead of waiting
    // in the event queue.
    if (virtual_screen().scroll_in_progress) {
        scroll_paint(n, ex1, ey1, ex2, ey2);
        return;
    }
    post_repaint(n, *r, ex1, ey1, ex2, ey2);
}

void on_minimised(const Message& m) {
    const int n = m.window & window_mask;
    WindowRecord* r = window_record(n);
    if (!r || n < 1 || n >= window_limit || !r->displayed) return;
    const std::uint8_t iconic = m.a ? 1 : 0;
    // A repeated report of the same state queues nothing, so the program sees only real changes.
    if (iconic == r->iconic) return;
    r->iconic = iconic;
    queue_iconic_event({n, iconic});
}

void on_maximise_request(const Message& m) {
    WindowRecord* r = record_of(m);
    if (!r || is_frame_picture(*r)) return;
    platform::maximise_window(r->handle, m.a != 0, strip_height());
    // Marked here so that the next repaint event covers the whole client area at its new size.
    r->repaint_flags |= rf_resized;
}

/// The frame's canvas has a new size: maximised windows cover it again, the application fits its
/// windows to it, and the scroll range follows what they then reach.
void on_frame_resized(const Message& m) {
    pump_state().frame_sizing = 1;
    // A maximised frame's client area is the usable screen (it shrinks when a menu bar comes), but
    // no more than the screen holds: without a desktop to refuse it, a frame counted maximised can be
    // given a size larger than the screen.
    if (m.repeat) {
        int usable_w = 0, usable_h = 0;
        platform::maximised_canvas_size(usable_w, usable_h);
        // The limits are the largest coordinates, hence the minus one: a reported width of 1400
        // with 1280 usable gives 1279.
        set_screen_max(std::min(int(m.a), usable_w) - 1, std::min(int(m.b), usable_h) - 1);
    }
    auto& t = window_table_state();
    for (int n = 1; n < window_limit; ++n) {
        WindowRecord& r = t.records[n];
        // Skips free slots, records without a host window, the frame's own record and windows that
        // are not maximised. This loop runs before the callback, so the application finds these
        // windows already at their new size.
        if (!t.used[n] || !r.handle || is_frame_picture(r) || !platform::window_maximised(r.handle)) continue;
        platform::maximise_window(r.handle, true, strip_height());
        r.repaint_flags |= rf_resized;
    }
    // The canvas as it is now: a message queued before a later change tells an older size.
    if (auto& app = app_callbacks(); app.frame_resized)
        app.frame_resized(platform::canvas_width(), platform::canvas_height());
    frame_size_changed(m.repeat, int(m.a), int(m.b));
    if (message_strip().created) Layout_message_fields();
}

void on_user(const Message& m) {
    const auto code = std::int32_t(m.a);
    if (code == user_external) {
        queue_external_event(0);
    } else if (code >= user_serial_first && code < user_serial_first + 4) {
        // Code 3 with 1 in the high half of b and 12 in the low half becomes port 2, buffer 1,
        // count 12.
        queue_serial_event({code - user_serial_first, std::int32_t(m.b >> 32), std::int32_t(m.b)});
    } else if (code == user_close_request) {
        queue_command_event(command_close_request);
    }
}

void on_command(const Message& m) {
    auto& app = app_callbacks();
    // The application's procedure sees the command first; a nonzero result means it was handled,
    // and no command event follows.
    if (app.app_window_proc && app.app_window_proc(m.window, int(m.kind), m.a, m.b)) return;
    queue_command_event(std::int32_t(m.a));
}

void on_key(const Message& m) {
    const bool taken = prefilter_key(m);
    // Written on every key message, so a key-up clears it even when the filter takes that key-up.
    // Only characters arriving between a taken key-down and the next key message are lost.
    pump_state().drop_typed_text = taken && m.kind == MessageKind::key_down;
    if (taken) return;
    if (m.kind != MessageKind::key_down) return;
    if (const int byte = navigation_key_byte(m.a, std::uint64_t(m.b))) post_key_byte(std::uint8_t(byte));
}

void on_character(const Message& m) {
    auto byte = std::uint8_t(m.a);
    if (byte == byte_backspace) return; // Delete's own character; the key itself gave its byte
    // This must come after the test above: a backspace (8) turned into 127 first would be dropped
    // as Delete's character.
    if (byte == 8) byte = byte_backspace;
    post_key_byte(byte);
}

void on_button(const Message& m) {
    const int n = m.window & window_mask;
    // A button message for a window that is not in the table is still noted, with -1 as its
    // window.
    const int window = window_exists(n) ? n : -1;
    const std::uint32_t key_state = (m.b & platform::mod_control) ? key_state_control : 0;
    note_mouse_button(window, int(m.a), m.kind == MessageKind::button_down ? 1 : 0, key_state,
                      pack_position(m.x, m.y), std::uint32_t(m.time));
    // A click can move the focus away, so it is handed back while the key-in box is shown.
    if (m.kind == MessageKind::button_down && message_strip().keyin_shown) platform::keyin_focus();
}

} // namespace

PumpState& pump_state() {
    static PumpState state;
    return state;
}

int function_key_number(std::int64_t key) {
    for (const auto& k : function_keys)
        if (std::int64_t(k.key) == key) return k.number;
    return 0;
}

int navigation_key_byte(std::int64_t key, std::uint64_t modifiers) {
    switch (KeyCode(key)) {
    case KeyCode::home:
        return 1;
    case KeyCode::end:
        return 5;
    case KeyCode::left:
        return 0x80;
    case KeyCode::up:
        return 0x85;
    case KeyCode::right:
        return 0x84;
    case KeyCode::down:
        return 0x83;
    case KeyCode::del:
        return (modifiers & platform::mod_control) ? byte_delete_word : 4;
    default:
        return 0;
    }
}

bool translate_function_key(const Message& m) {
    const bool down = m.kind == MessageKind::key_down;
    if (!pump_state().function_key_mode) {
        if (KeyCode(m.a) == KeyCode::escape && !m.repeat) {
            ButtonEvent e;
            e.window = 0;
            e.button = escape_button;
            e.transition = escape_transition;
            e.time = std::int32_t(m.time);
            queue_button_event(e);
        }
        return false;
    }
    const int number = function_key_number(m.a);
    if (!number) return false;
    // Auto-repeat is consumed without an event: a held key reports one press, and the characters
    // it would type are dropped as well.
    if (down && m.repeat) return true;
    const std::uint8_t bytes[2] = {std::uint8_t(down ? function_key_down : function_key_up),
                                   std::uint8_t(number)};
    queue_key_event(2, bytes);
    return true;
}

bool prefilter_key(const Message& m) {
    if (m.kind != MessageKind::key_down && m.kind != MessageKind::key_up) return false;
    if (KeyCode(m.a) == KeyCode::f1) {
        // Help opens on the first press only, but repeats and the release are consumed too, so F1
        // never reaches the function-key translation.
        if (m.kind == MessageKind::key_down && !m.repeat) Show_help_contents();
        return true;
    }
    return translate_function_key(m);
}

void dispatch_message(const Message& m) {
    auto& p = pump_state();
    // Done before the switch, so the time is already set when the first message is itself a button
    // press.
    if (!p.first_message_seen) {
        p.first_message_seen = true;
        set_first_message_time(std::int64_t(platform::now_ms()));
    }
    switch (m.kind) {
    case MessageKind::mouse_move:
        // A move outside the known windows is noted with window -1.
        note_pointer_move(window_exists(m.window) ? (m.window & window_mask) : -1, pack_position(m.x, m.y));
        apply_pointer_shape(m.window & window_mask);
        break;
    case MessageKind::button_down:
    case MessageKind::button_up:
        on_button(m);
        break;
    case MessageKind::key_down:
    case MessageKind::key_up:
        on_key(m);
        break;
    case MessageKind::character:
        if (!p.drop_typed_text) on_character(m);
        break;
    case MessageKind::keyin_char:
        if (!p.drop_typed_text) keyin_typed(int(m.a));
        break;
    case MessageKind::keyin_focus:
        break;
    case MessageKind::exposed:
        on_exposed(m);
        break;
    case MessageKind::moved:
        // Only the flag is set here; the program learns of the move with the next repaint event
        // for this window.
        if (WindowRecord* r = record_of(m)) r->repaint_flags |= rf_moved;
        break;
    case MessageKind::resized:
        if (WindowRecord* r = record_of(m)) r->repaint_flags |= rf_resized;
        break;
    case MessageKind::size_move_begin:
        p.size_move_active = true;
        break;
    case MessageKind::size_move_end:
        p.size_move_active = false;
        break;
    case MessageKind::minimised:
        on_minimised(m);
        break;
    case MessageKind::maximised:
        on_maximise_request(m);
        break;
    case MessageKind::activated:
        break;
    case MessageKind::system_menu:
        if (WindowRecord* r = record_of(m); r && !system_menu_request_swallowed(r->handle, m.time))
            show_small_system_menu(m.window & window_mask);
        break;
    case MessageKind::focus_in:
        // While a prompt is shown the key-in box takes the focus back.
        if (message_strip().keyin_shown) platform::keyin_focus();
        break;
    case MessageKind::frame_close: {
        auto& app = app_callbacks();
        // Without a callback the close request is posted and the comma expression yields 0, so the
        // frame stays and the program decides when the command event reaches it.
        const int destroy = app.close_request ? app.close_request() : (Request_close(), 0);
        if (destroy) leave_program();
        break;
    }
    case MessageKind::session_end:
        if (auto& app = app_callbacks(); app.session_end) app.session_end();
        break;
    case MessageKind::frame_resized:
        on_frame_resized(m);
        break;
    case MessageKind::scroll: {
        // The high half of b is the scroll code and the low half a signed position; a nonzero a
        // selects the vertical direction.
        const auto code = platform::ScrollCode(std::uint64_t(m.b) >> 32);
        const int position = int(std::int32_t(m.b));
        if (m.a)
            scroll_vertical(code, position);
        else
            scroll_horizontal(code, position);
        break;
    }
    case MessageKind::command:
        on_command(m);
        break;
    case MessageKind::files_dropped: {
        auto& app = app_callbacks();
        // The drop's x and y take the places that a and b have for a command, and the result is
        // ignored.
        if (app.app_window_proc) app.app_window_proc(m.window, int(m.kind), m.x, m.y);
        break;
    }
    case MessageKind::user:
        on_user(m);
        break;
    case MessageKind::quit:
        leave_program();
    case MessageKind::none:
        break;
    }
}

bool Pump_messages() {
    // Comes first so that what the program drew since the last pump is visible before any message
    // is handled.
    platform::present();
    // Windows the program opened, moved or sized since the last pump, and then those the user moved
    // or sized, may reach further than the frame scrolls.
    refresh_scroll_range();
    if (auto first = platform::take()) {
        dispatch_message(*first);
        while (auto m = platform::take_queued())
            dispatch_message(*m);
        refresh_scroll_range();
    }
    // Timers run on every pump, even when no message was waiting.
    service_timers();
    return resolve_pending_button();
}

int Request_close() {
    // Posting sends the request through the message queue, so it reaches the program behind
    // messages already waiting, by way of on_user.
    platform::post_user(user_close_request, 0);
    return 0;
}

void reset_pump() {
    // The state is overwritten in place, so references from pump_state() stay valid, and the next
    // message sets the first-message time again.
    pump_state() = PumpState{};
    platform::clear_messages();
}

} // namespace winsys

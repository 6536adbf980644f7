// The host's message queue: what the screen, the input devices and other threads tell the window
// layer.
//
// One thread-safe queue of small records. Any thread may post. The screen's own events are looked at
// only inside take(), wait() and modal dialogs: there they are turned into messages and appended, so
// no application code ever runs below a toolkit handler. Every message is stamped with now_ms().
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

/// What happened. The meaning of the two words and of the window tag is given per kind.
enum class MessageKind : std::uint8_t {
    none,
    mouse_move,  ///< a: x, b: y, client coordinates of `window` (65536 + n left of/above while captured)
    button_down, ///< a: button (0 left, 1 middle, 2 right), b: modifier bits, position in the pointer fields
    button_up,   ///< as button_down
    key_down,    ///< a: key code (KeyCode), b: modifier bits; `repeat` set for auto-repeat
    key_up,      ///< a: key code, b: modifier bits
    character,   ///< a: Latin-1 byte, b: modifier bits; typed in `window` (0: frame)
    keyin_char,  ///< a: Latin-1 byte typed into the key-in box (not inserted; the layer decides)
    keyin_focus, ///< the key-in box gained (a 1) or lost (a 0) the focus
    exposed,     ///< `window` needs its picture: a, b pack the box (see pack_box)
    moved,       ///< `window` was moved by the user
    resized,     ///< `window` changed size; a: 1 while a drag still goes on, 0 when it ended
    size_move_begin, ///< a user drag (move or resize) started on `window`
    size_move_end,   ///< ... and ended
    minimised,       ///< a: 1 minimised, 0 restored
    maximised,       ///< the user asked to maximise (a 1) or restore (a 0) `window`; the layer decides
    activated,       ///< `window` became (a 1) or stopped being (a 0) the active window
    focus_in,        ///< the canvas took the keyboard focus
    system_menu,     ///< the user asked for `window`'s system menu (its box pressed, or Alt+Space)
    frame_close,     ///< the user asked to close the frame
    session_end,     ///< the desktop session ends and the program agreed to end with it
    frame_resized,   ///< the frame's client area changed; a: width, b: height; maximised in `repeat`
    scroll,          ///< a: 0 horizontal, 1 vertical; b: ScrollCode << 32 | position
    command,         ///< a: menu or accelerator command id
    files_dropped,   ///< `window` got files; fetch them with take_dropped_files
    user,            ///< posted by post_user(): a: code, b: value
    quit,            ///< the frame is gone; the program must end
};

/// Modifier bits of input messages.
enum Modifier : std::uint32_t { mod_shift = 1, mod_control = 2, mod_alt = 4, mod_keypad = 8 };

/// Scroll-bar actions.
enum class ScrollCode : std::uint8_t { line_up, line_down, page_up, page_down, thumb, end };

/// Key codes of key_down and key_up: printable keys arrive as characters; these are the others.
enum class KeyCode : std::int32_t {
    unknown = 0,
    escape = 27,
    page_up = 33,
    page_down = 34,
    end = 35,
    home = 36,
    left = 37,
    up = 38,
    right = 39,
    down = 40,
    del = 46,
    backspace = 8,
    enter = 13,
    tab = 9,
    pad_0 = 96,
    pad_1,
    pad_2,
    pad_3,
    pad_4,
    pad_5,
    pad_6,
    pad_7,
    pad_8,
    pad_9,
    pad_multiply = 106,
    pad_add = 107,
    pad_subtract = 109,
    pad_decimal = 110,
    pad_divide = 111,
    f1 = 112,
    other = 1000,
};

struct Message {
    std::int32_t window = 0; ///< the tag given when the window was made; 0 the frame's canvas
    MessageKind kind = MessageKind::none;
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::uint64_t time = 0;    ///< now_ms() when posted
    std::int32_t x = 0, y = 0; ///< pointer position in the window's client coordinates (input kinds)
    bool repeat = false;
};

/// Box packing of `exposed`: a = x1 << 32 | y1, b = x2 << 32 | y2 (right and bottom exclusive).
inline void pack_box(Message& m, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    m.a = (std::int64_t(x1) << 32) | std::uint32_t(y1);
    m.b = (std::int64_t(x2) << 32) | std::uint32_t(y2);
}

/// Appends a message; any thread. The time stamp is set here. Wakes a waiting wait().
void post(Message message);

/// Posts a user message to the frame (code, value); any thread.
void post_user(std::int32_t code, std::int64_t value);

/// Looks at the screen's events once, without blocking, then removes and returns the oldest message.
std::optional<Message> take();

/// Removes and returns the oldest message without looking at the screen's events.
std::optional<Message> take_queued();

/// Whether a mouse message waits in the queue (looked at without removing it).
bool peek_mouse();

/// Blocks until a message waits or the clock reaches `deadline_ms`, whichever is first; looks at
/// the screen's events while it waits. Returns whether a message waits. Uses no CPU while blocked.
/// Returns early, false, while a stop request is pending (stop_request.hpp).
bool wait(std::uint64_t deadline_ms);

/// Blocks until a message waits, without deadline, or while a stop request is pending.
void wait_forever();

/// Wakes a blocked wait() without posting anything; any thread.
void wake();

/// Empties the queue (tests).
void clear_messages();

} // namespace platform

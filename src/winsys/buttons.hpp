// Mouse buttons, pointer queries and crossing events.
//
// Button messages are not posted as raw presses and releases but as transitions that already tell a
// click, a double click and so on, decided per window and per button by the press combiner. A press
// is held for up to combine_interval_ms while a further message may still combine with it.
//
// Transitions in combine mode 0: 0 released, 1 pressed (held longer than the interval), 2 click,
// 3 click and pressed again, 4 double click. Mode 1 gives no double click, mode 3 only 0 and 1, and
// mode 2 also combines a release with the following press (7) and the release after it (6).
// GUI thread only.
#pragma once

#include <cstdint>

namespace winsys {

inline constexpr std::uint32_t combine_interval_ms = 210;
inline constexpr int window_slots = 64; ///< window numbers are masked with window_mask
inline constexpr int window_mask = 63;
inline constexpr int window_limit = 40; ///< numbers 0..39 are used

/// Key-state bit of a button message: Ctrl held.
inline constexpr std::uint32_t key_state_control = 8;

enum class ButtonMode : std::uint8_t {
    two_button = 2,   ///< a left press without Ctrl is reported as the middle button (initial)
    three_button = 3, ///< buttons are reported as they are
};

/// One button message of an emulated window: window number (negative: not a window of the table),
/// button 0..2, down 1 for a press, the message's key state (key_state_control), its position
/// (x in the low 16 bits, y in the high 16 bits) and its time in milliseconds.
void note_mouse_button(int window, int button, int down, std::uint32_t key_state, std::uint32_t position,
                       std::uint32_t time);
/// Posts the held press when it can no longer combine; returns whether a press was held on entry.
bool resolve_pending_button();
/// The clock time at which the held press is settled (UINT64_MAX when none is held): a wait should
/// not block past it.
std::uint64_t pending_button_deadline();

/// The message time before which (inclusive) button messages are ignored: the time of the first
/// message the window procedures handled. -1 while unset.
void set_first_message_time(std::int64_t time);

void Map_left_to_middle();
void Unmap_left_button();
ButtonMode button_mode();

/// Per-window input settings, reset when a window is created.
void reset_window_input(int window);
/// Combine mode (0..3) of one button (0..2) of a window; storage of the window operation calls.
void set_button_combine_mode(int window, int button, int mode);
int button_combine_mode(int window, int button);
/// All three buttons of a window; 0 always.
int Set_button_masks(int window, int mode);
/// The crossing mask of a window (1 entered, 2 left, 4 moved inside).
void Set_crossing_mask(int window, int mask);

/// The pointer in a window's client coordinates and whether it is inside the client area;
/// -1 for a window that does not exist.
int Query_pointer(int window, int& x, int& y, int& inside);
/// The emulated window under the pointer (0 when none), the position in its coordinates; 0 always.
int Query_pointer_window(int& window, int& x, int& y, int& inside);

/// A pointer move in a window (position packed as for buttons); posts crossing events while crossing
/// reports are on.
void note_pointer_move(int window, std::uint32_t position);

/// Clears the held press, the modes and every window's settings (tests).
void reset_buttons();

} // namespace winsys

// The pocket menu: a palette of 30 picture buttons that pops up under the pointer, one button for
// each of the first 30 key-in commands.
//
// The menu is modal. The highlighted button follows the pointer and the arrow, Tab, Home and End
// keys; its command word is echoed after "CMD>" in message field 4 and its description (the word
// through the message catalogue) in field 1 and in the menu's help line. A left click or Return
// chooses; Escape or a right click closes the menu without a choice. The menu reopens with the last
// choice under the pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace pn {

/// Labels of the pocket form.
inline constexpr int pocket_form_label = 101;
inline constexpr int pocket_group = 11;
inline constexpr int pocket_first_button = 12;
inline constexpr int pocket_last_button = 41;
inline constexpr int pocket_help_line = 42;
/// The label the form reports while the user resizes it.
inline constexpr int pocket_resize = 5000;
inline constexpr int pocket_columns = 6;
inline constexpr int pocket_button_count = pocket_last_button - pocket_first_button + 1;

/// Key bytes the menu answers.
enum pocket_key : std::uint8_t {
    pocket_key_home = 1,
    pocket_key_end = 5,
    pocket_key_tab = 9,
    pocket_key_return = 13,
    pocket_key_escape = 27,
    pocket_key_left = 0x80,
    pocket_key_down = 0x83,
    pocket_key_right = 0x84,
    pocket_key_up = 0x85,
};

/// What one key does to the highlighted button.
struct pocket_key_result {
    int current = pocket_first_button; ///< the highlighted button after the key
    bool done = false;                 ///< the menu ends
    int choice = -1;                   ///< with done: the chosen key-in row, or -1
    bool moved = false;                ///< the highlight moved
};

/// The effect of key byte `key` with button `current` highlighted. Moves wrap: right of the last
/// button is the first, below the last row is the first row's button in the same column, and so on.
pocket_key_result pocket_key_move(int current, std::uint8_t key);

/// Creates the form (once; later calls do nothing). A failure shows a "NOTE" box and leaves the
/// menu unusable: pocket_menu then chooses nothing.
void pocket_create();

/// Runs the menu: the chosen key-in row 0..29, or -1 when nothing was chosen.
int pocket_menu();

/// The key-in names in table order (the shell's table); the buttons stand for the first 30. The
/// span must outlive the menu.
void pocket_set_command_names(std::span<const std::string_view> names);

/// Handles a refresh of a view window that arrives while the menu is up (it takes the event).
/// Without one, such refreshes are dropped.
void pocket_set_refresh_handler(std::function<void()> handler);

/// The key-in word of a button label; empty for a label outside the buttons or without a name.
std::string_view pocket_command_name(int label);

/// The highlighted button (kept between uses).
int pocket_current();

/// Forgets the form and the highlighted button (tests).
void reset_pocket_menu();

} // namespace pn

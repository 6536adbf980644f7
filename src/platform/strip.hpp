// The message strip of the frame: four one-line labels and one line edit, laid over the bottom
// of the canvas at places the window layer computes.
//
// Characters typed into the line edit are not inserted by it: each arrives as a keyin_char message
// and the window layer answers with keyin_insert, keyin_home, keyin_end or nothing. Cursor keys,
// backspace and delete edit the line directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/messages.hpp"

namespace platform {

enum class Align : std::uint8_t { centre = 1, right = 2, left = 3 };

/// Height in pixels of one line of the strip's font.
int strip_text_height();
/// Width in pixels of a Latin-1 text in the strip's font.
int strip_text_width(std::string_view latin1);

/// The band behind the fields: full canvas width from row y, `height` rows, in the strip's background
/// colour, over every window; hidden and shown with the labels.
void strip_place_band(int y, int height);

/// Field labels 1..4 (0-based index 0..3), each with a one-pixel white frame around its box.
void label_place(int index, int x, int y, int width, int height);
/// The text shows on one line: line breaks at its end are dropped, others show as a space.
void label_set_text(int index, std::string_view latin1, Align align);
std::string label_text(int index);
/// Colours as 0x00BBGGRR.
void label_set_colours(int index, std::uint32_t text, std::uint32_t background);
void label_show(int index, bool shown);
bool label_shown(int index);
void label_geometry(int index, int& x, int& y, int& width, int& height);

void keyin_place(int x, int y, int width, int height);
void keyin_show(bool shown);
bool keyin_shown();
void keyin_set_text(std::string_view latin1);
/// Shows a message of the program's on the line: the next character typed replaces it, unless a
/// key that moves in it or deletes from it comes first.
void keyin_show_message(std::string_view latin1);
std::string keyin_text();
/// Whether the line holds a message of the program's (keyin_show_message) rather than typed text.
bool keyin_message_shown();
void keyin_set_align(Align align);
void keyin_set_colours(std::uint32_t text, std::uint32_t background);
void keyin_focus();
void keyin_insert(char latin1);
void keyin_home();
void keyin_end();
void keyin_geometry(int& x, int& y, int& width, int& height);

/// Types text into the line edit as the user would, each key pressed and released (tests); '\r' is
/// Enter.
void inject_keyin_text(std::string_view latin1);
/// Presses or releases a key while the line edit has the focus (tests); keypad keys as with Num Lock
/// on or off.
void inject_keyin_key(KeyCode key, bool down, bool num_lock, std::uint32_t modifiers = 0,
                      bool repeat = false);

/// Background of the strip's rows (the canvas under the labels), 0x00BBGGRR.
void strip_set_background(std::uint32_t colour);

} // namespace platform

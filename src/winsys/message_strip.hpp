// The message strip along the bottom of the frame: four one-line message fields in two rows of two
// and a key-in box shown after a prompt in one of them; also the help-file calls.
//
// Typed lines reach the program as key-in events; the text lands in the caller's key-in buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace winsys {

inline constexpr int message_fields = 4;
inline constexpr int keyin_box_id = 0x13;

/// Justifications of field texts.
enum Justification : int { justify_centre = 1, justify_right = 2, justify_left = 3 };

/// What the key-in box does with a typed character.
enum KeyinClass : std::uint16_t {
    keyin_to_program = 1,
    keyin_ordinary = 2,
    keyin_enter = 8,
    keyin_home = 64,
    keyin_end = 128,
};
/// Results of keyin_char_action.
enum KeyinAction : int {
    keyin_post_key = 0,
    keyin_edit = 1,
    keyin_cursor = 2,
    keyin_line_done = 3,
};

struct FieldGeometry {
    int x[message_fields] = {}, y[message_fields] = {};
    int width = 0, height = 0;
    int strip_height = 0;
};

/// Places of the four fields for a frame client area `client_width` wide whose last row is
/// `bottom` (exclusive), with text height h.
FieldGeometry strip_geometry(int client_width, int bottom, int text_height);

struct MessageStrip {
    bool created = false;
    bool hidden = true;
    int strip_height = 0;
    int field_count = message_fields;
    FieldGeometry geometry;
    int prompt_width = 0;
    std::uint32_t field_colour[message_fields] = {7, 7, 7, 7};
    std::uint32_t background = 6;
    int justification[message_fields] = {justify_left, justify_left, justify_left, justify_left};
    int prompt_field = 0;
    int keyin_justification = justify_left;
    bool keyin_shown = false;
    char* keyin_buffer = nullptr;
    int keyin_max = 0;
    int keyin_length = 0;
    bool clear_on_prompt = true;
    std::uint16_t classes[256] = {};
    std::string help_path;
    bool help_set = false;
    bool help_open = false;
};

/// What the strip shows: each field's text and justification, and the key-in prompt that is open
/// with what its box holds. Taken and put back around an input asked of the user on another's
/// behalf, which shows prompts of its own in the same fields.
struct StripContents {
    std::array<std::string, message_fields> text{}; ///< a prompt field's is empty
    std::array<int, message_fields> justification{};
    int prompt_field = 0; ///< 0: no prompt open
    std::string prompt;
    int keyin_justification = justify_left;
    std::string typed;          ///< what the key-in box holds
    bool typed_message = false; ///< the box holds a message of the program's, not typed text
    char* keyin_buffer = nullptr;
    int keyin_max = 0;
};

MessageStrip& message_strip();
/// The strip's height in pixels (0 before the strip exists).
int strip_height();

int Set_field_count(int count);
int Set_field_text(int field, int justification, std::string_view text);
int Clear_field_text(int field);
int Set_field_colour(int screen, int field, std::uint32_t index);
void Set_strip_background(int screen, std::uint32_t index);
int Set_field_attribute(int a, int b, int c);
int Query_fields_present(int screen, int& value);
int Begin_keyin_prompt(int field, int justification, std::string_view prompt);
int End_keyin_prompt();
/// What the strip shows now (a strip not made yet shows blank fields and no prompt).
StripContents Save_strip_contents();
/// Shows what Save_strip_contents took: the field texts, and the prompt opened again after its
/// field with the box holding what it held then (a prompt open now is closed first).
void Restore_strip_contents(const StripContents& contents);
/// The caller's buffer for typed lines; size includes the terminating zero.
int Set_keyin_buffer(char* buffer, int size);
void Set_keyin_clear(int flag);
void create_message_fields();
void hide_message_fields();
void Layout_message_fields();
/// The decision for one character typed into the key-in box; `code` may become a cursor key.
int keyin_char_action(int character, int& code);
/// Handles a character typed into the key-in box (the pump calls it).
void keyin_typed(int character);

int Set_help_file(int mode, std::string_view directory, std::string_view file_name);
/// The help calls open the file set by Set_help_file; when it is not on disk, the embedded resource
/// of the same file name (case ignored) is shown instead.
int Show_help_contents();
int Show_help_index();
int Show_help_search();
void Close_help();

/// Forgets the strip (tests).
void reset_message_strip();

} // namespace winsys

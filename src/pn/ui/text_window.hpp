// The text window: the program's scrolling text area for status output, diagnostics and object
// information, with a title line, eight fonts, a selection that can be copied to the clipboard, and
// an edit mode in which it serves as the editor of tag texts.
//
// Its rows are the rows of the form's multi-row text field. Batches of rows are written while the
// field is held hidden (textwin_field_mode) and drawn once by textwin_show. Until the window is
// created (textwin_create) it does not exist: textwin_window() is 0 and every output call does
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pn/ui/settings.hpp"

namespace forms {
struct FI_form;
}

namespace pn {

/// Form and gadget labels of the text window and its font chooser.
inline constexpr int textwin_form_label = 103;
inline constexpr int font_form_label = 104;
enum textwin_gadget : int {
    tw_field = 11,
    tw_title = 12,
    tw_font = 13,
    tw_cut = 14,
    tw_copy = 15,
    tw_paste = 16,
    tw_cancel = 17,
    tw_accept = 18,
    tw_goto_cursor = 19,
};
inline constexpr int font_group = 11;
inline constexpr int font_first_button = 12;
inline constexpr int font_last_button = 19;

/// The smallest size of the window, in pixels.
inline constexpr int textwin_min_width = 250;
inline constexpr int textwin_min_height = 75;

/// The body size of the forms library and the bitmap size of the selection's drawing, by font index.
inline constexpr int textwin_body_sizes[4] = {12, 15, 18, 20};
inline constexpr int textwin_bitmap_sizes[4] = {14, 18, 22, 24};
inline constexpr int textwin_initial_font = 1;

/// Flags of textwin_print_block.
inline constexpr int block_clear = 0x1;
inline constexpr int block_show_first = 0x2;
inline constexpr int block_centre_column = 0x4;

/// A cell of the text: row (0 = first) and column (0 = first character). A column past a row's
/// last character stands for the row's line end.
struct text_cell {
    int row = 0, column = 0;
    friend bool operator==(const text_cell&, const text_cell&) = default;
};

/// The selection: start and end, both inclusive, the start never after the end.
struct text_selection {
    bool on = false;
    text_cell start, end;
};

/// Flags of textwin_selection_take.
inline constexpr int take_copy = 0x1;
inline constexpr int take_delete = 0x2;
inline constexpr int take_crlf = 0x4;

/// Flags of textwin_cursor_set. Below cursor_at they act on the cursor as it is: cursor_hide takes
/// the running field editor's cursor off the screen, cursor_stop ends editing (no cursor shown, the
/// field editor stopped). From cursor_at up they name a cell: by pixel or by row and column (else
/// the cursor's own), clamped to the rows and to 0 .. the row's length. Then cursor_scroll scrolls
/// the cell into view and starts the field editor there (or, with cursor_place, moves the running
/// editor's cursor there); cursor_record keeps the cell without starting the editor; with neither,
/// the window draws its own cursor when the cell is visible.
inline constexpr int cursor_hide = 0x1;
inline constexpr int cursor_stop = 0x2;
inline constexpr int cursor_at = 0x4;
inline constexpr int cursor_from_pixel = 0x8;
inline constexpr int cursor_from_cell = 0x10;
inline constexpr int cursor_scroll = 0x20;
inline constexpr int cursor_place = 0x40;
inline constexpr int cursor_record = 0x80;

/// Event kinds the edit loop waits for: keyboard, button, refresh, delete, collapse, timer, notice
/// and command events.
inline constexpr std::uint32_t textwin_edit_wait_mask = 0x740f;

/// A cursor move the edit loop carries out once the field editor has stopped.
struct cursor_request {
    bool pending = false;
    text_cell cell;
    bool force = false; ///< start the editor there even when the cell is scrolled away
};

/// The forms library's wait for the first event kind of a mask.
using await_routine = std::function<int(std::uint32_t mask, std::uint32_t& kind)>;

/// The text window's state: one record, reset by tests.
struct textwin_state {
    forms::FI_form* form = nullptr;
    forms::FI_form* font_form = nullptr;
    int window = 0; ///< 0 until the form is shown
    int form_width = 0, form_height = 0;
    int designed_width = 0, designed_height = 0;
    int field_left = 0, field_top = 0, field_width = 0, field_height = 0;
    int field_right = 0, field_bottom = 0;
    /// Where the buttons above the field's right end align: the field's right edge, or where it
    /// would stand had it not given up columns for its scroll arrows.
    int buttons_right = 0;
    int char_width = 8, row_height = 16;
    int bitmap_font = -1;
    int font_index = textwin_initial_font;
    bool bold = false;
    int first_row = 0, first_column = 0;
    int visible_columns = 1, visible_rows = 1;
    text_cell cursor;
    bool rows_changed = true;
    bool modified = false;
    bool edit_mode = false;
    bool font_done = false;
    int font_choice = -1;
    std::string title;
    // Selection and editing.
    text_selection selection;
    text_cell anchor, previous;
    bool cursor_shown = false;
    bool editor_running = false; ///< the field editor runs on the field, or its start is queued
    bool start_queued = false;   ///< the editor's start is posted and not yet handed to the library
    bool in_entry = false;       ///< the library is running the editor's entry on the field now
    bool key_to_editor = false;  ///< the last key was left to the running field editor
    bool plain_waits = false;    ///< a box of the window is open: its events are not routed
    cursor_request request;
    int redraw_row = -1;
    int edit_result = 0;
    bool wait_installed = false;
    await_routine saved_wait; ///< the library's own wait while the window's routine replaces it
};

/// What the text window needs of the program around it; empty members do nothing.
struct textwin_hook_table {
    /// Hides the key-in prompt when a click starts the editor.
    std::function<void()> hide_keyin_prompt;
};
textwin_hook_table& textwin_hooks();

textwin_state& textwin();
/// Destroys the forms and returns the state to before creation (tests).
void reset_text_window();

/// The text window's window number, 0 when it does not exist.
int textwin_window();

/// Creates and shows the window at the settings' place; a form that cannot be made gives a "NOTE"
/// box and no window. Installs the window as the destination of status output.
void textwin_create(const window_settings& settings);

/// Output operations. None does anything while the window does not exist.
void textwin_set_title(std::string_view text);
std::string textwin_get_title();
/// Deletes all rows, resets scrolling and the cursor, then lets the start-up log close.
void textwin_clear();
int textwin_num_rows();
/// Sets a row's text, making rows up to it; one trailing newline is not shown.
void textwin_set_row(std::string_view text, int row);
/// The row's text, empty for a row that does not exist.
std::string textwin_get_row_text(int row);
/// Holds the field: rows changed from now on are drawn by textwin_show.
void textwin_field_mode();
void textwin_show();
/// 0: the last rows are shown; otherwise the first.
void textwin_scroll(int flag);
void textwin_hscroll(int column, bool centre);
/// Appends a text (rows split at newlines); flags are block_* bits.
void textwin_print_block(int flags, const std::string* title, const std::string* text, int column);
/// Replaces the contents by a text; flag 0 shows the last rows, 1 the first.
void textwin_show_text(const std::string* text, const std::string* title, int flag);
/// The title, the row count and the sum over the rows of their length plus 1.
struct textwin_edit_text {
    std::string title;
    int rows = 0;
    long long total = 0;
};
textwin_edit_text textwin_get_edit_text();

/// One attribute of an element's plant-design label.
struct label_attribute {
    std::string name, value;
};
/// An element's description (file, level, colour, type, separated by commas) and its label
/// attributes in two columns: names right-aligned, values after them.
void textwin_print_wrapped(const std::vector<label_attribute>* label, const std::string* description);
/// The rows textwin_print_wrapped makes, and the name width it scrolls to.
std::vector<std::string> wrapped_rows(const std::vector<label_attribute>* label,
                                      const std::string* description, int& name_width);

/// Fonts: index 0..3, normal or bold; the chooser's button b gives index b / 2 - 6, bold when odd.
void textwin_set_font(int index, bool bold);
/// Runs the font chooser; the chosen button minus 12, or -1.
int textwin_font_form_run();

/// Lays the form out again for its present size (after a resize).
void textwin_layout_after_resize();

// ---- selection, clipboard and editing ------------------------------------------------------------

/// Orders two cells (earlier by row, then by column).
text_selection ordered_selection(text_cell a, text_cell b);
/// The selected text of rows: line ends LF, or CR LF with take_crlf (then also a terminating NUL).
std::string selection_text(const std::vector<std::string>& rows, const text_selection& sel, int flags);
/// Removes exactly the characters selection_text yields, joining rows whose line ends go.
void selection_delete(std::vector<std::string>& rows, const text_selection& sel);
/// Inserts text at a cell, splitting the row at each newline; the cell moves to just after the text.
/// False (rows unchanged) for a cell outside the rows or past the row's end.
bool paste_into_rows(std::vector<std::string>& rows, text_cell& at, std::string_view text);

/// Whether a cell lies inside the selection.
bool textwin_in_selection(int row, int column);
/// 1 removes, 2 starts at the anchor and extends to the pointer, 3 redraws, 4 extends after the
/// field scrolled, 5 extends. Positions are pixels within the form.
void textwin_select_update(int kind, int anchor_x, int anchor_y, int x, int y);
/// Follows the pointer from a press at x, y (pixels within the form) until the selecting button is
/// released, scrolling the field one row or column a pass while the pointer is outside it.
void textwin_drag_select(int x, int y);
/// The cell under a pixel of the field (clamped to the visible part and the last row).
text_cell textwin_cell_at(int x, int y);
/// Copies the selection as text: see take_* flags. Nothing for an empty selection.
std::optional<std::string> textwin_selection_take(int flags);
/// Copies, or cuts, the selection to the clipboard.
void textwin_copy(bool cut);
/// Pastes the clipboard at the selection's start (replacing it) or at the cursor.
void textwin_paste(int hint_x, int hint_y);
void textwin_paste_at(std::string_view text, text_cell at);
/// Inserts a text into any multi-row field; 0, or 1 with a message for bad arguments.
int PN_paste_text_into_field(forms::FI_form* form, int gadget, int& row, int& column, std::string_view text);
/// The clipboard's text without carriage returns, or nothing.
std::optional<std::string> get_scrap_text();
/// The Edit menu's text commands: 1 copy, 2 cut, 3 paste. 1 when carried out, else 0.
int cmd_text_clipboard(int command);

/// Edit mode: the tag commands switch the window into it, fill the rows, run the edit loop and take
/// the text back.
void textwin_begin_edit();
void textwin_end_edit();
void textwin_reset_edit();
/// Runs the forms library's field editor on the rows, modally, until button 17 (result 1 after a
/// change) or 18 (0 and the rows joined by newlines, after a change). Without any change: 0 and no
/// text. Every change, by typing, the editor's own commands, cutting or pasting, counts.
int textwin_edit_loop(std::optional<std::string>& text, bool* ended_by_cancel);

/// Controls the edit cursor; flags are cursor_* bits, a and b a column and row, or x and y with
/// cursor_from_pixel.
void textwin_cursor_set(int flags, int a, int b);
/// Takes the shown cursor away and asks the edit loop to put it at the cell.
void textwin_cursor_request(int row, int column, bool force);
/// The wait the forms library uses while the cursor is shown: routes keys between the window and
/// the field editor and gives the window's presses to textwin_button. Kind 0 when it used the event.
int textwin_edit_event(std::uint32_t mask, std::uint32_t& kind);

/// The form's button routine and notification routine.
int textwin_button(forms::FI_form* form, int x, int y, int button, int transition, int time);
void textwin_notify(int form_label, int gadget, double value, forms::FI_form* form);

} // namespace pn

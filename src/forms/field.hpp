// Fields: the forms library's text and list gadget, and the multi-column field built from them.
//
// A field shows a window of visible rows by visible characters onto an array of text rows. One
// record serves as a one-line entry box, a multi-line editor, a numeric box with a format and
// limits, a single- or multiple-selection list, a roll-through box and a box with a pop-up list.
// Its parts (the pop-up list, a vertical scroll bar and two horizontal scroll buttons) are gadgets
// of their own that point back at the field. A multi-column field keeps fields as its columns and
// every field call can address one of them.
//
// The field types join the library through fi_register_field_types, which fills the per-type
// operation tables of types 3 and 13; FIfield_* and FImcol_* are the public calls. Row counts are
// int and rows grow by doubling, so appending a row costs amortised constant time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/form.hpp"
#include "forms/gadget.hpp"

namespace forms {

/// Data types.
enum FI_field_data_type : int { FI_ALPHA = 0, FI_INT = 1, FI_DOUBLE = 2 };

/// Selection modes.
enum FI_field_select_mode : int {
    FI_INSERT = 0,
    FI_REVIEW = 1,
    FI_SINGLE_SELECT = 2,
    FI_MULTI_SELECT = 3,
    FI_APPEND = 4,
};

/// The mode word kept in the record and in form files.
enum FI_field_mode : std::uint32_t {
    FM_VERTICAL = 0x1,
    FM_HORIZONTAL = 0x2,
    FM_ROLL_THROUGH = 0x4,
    FM_WRAP = 0x8,
    FM_SHOW_BAR = 0x10,
    FM_SHOW_BUTTONS = 0x20,
    FM_CLEAR_ON_ENTRY = 0x40,
    FM_HIDDEN_TEXT = 0x80,
    FM_NOTIFY_ROWS = 0x100,
    FM_KEPT_200 = 0x200,
    FM_IS_LIST = 0x400,
    FM_LIST_ON_DEMAND = 0x800,
    FM_LIST_PICK_COPIES = 0x1000,
    FM_MUST_MATCH_LIST = 0x2000,
    FM_IS_COLUMN = 0x4000,
    FM_HATCHED = 0x8000,
    FM_SWAP_ARROWS = 0x10000,
    FM_KEPT_20000 = 0x20000,
    FM_KEPT_40000 = 0x40000,
};

/// The public mode mask of FIfield_set_mode and FIfield_get_mode.
enum FI_field_public_mode : std::uint32_t {
    FP_VERTICAL = 0x1,
    FP_HORIZONTAL = 0x2,
    FP_SHOW_BAR = 0x4,
    FP_SHOW_BUTTONS = 0x8,
    FP_ROLL_THROUGH = 0x10,
    FP_WRAP = 0x20,
    FP_CLEAR_ON_ENTRY = 0x40,
    FP_NOTIFY_ROWS = 0x80,
    FP_LIST_ON_DEMAND = 0x200,
    FP_LIST_PICK_COPIES = 0x400,
    FP_MUST_MATCH_LIST = 0x800,
    FP_KEPT_200 = 0x1000,
    FP_HIDDEN_TEXT = 0x2000,
    FP_HATCHED = 0x4000,
    FP_SWAP_ARROWS = 0x8000,
    FP_KEPT_20000 = 0x10000,
    FP_KEPT_40000 = 0x20000,
    FP_LIST_SHOWN = 0x80000000u,
};

/// The row selection bit.
inline constexpr int FI_ROW_SELECTED = 0x1;
/// Largest characters per row.
inline constexpr int field_char_limit = 32767;
/// The field's value while a press lies on its arrow box.
inline constexpr double arrow_box_value = 2147483648.0;
/// Width of the arrow box at the right edge of a roll-through field or a field with a list.
inline constexpr int arrow_box_width = 15;

/// The routine that checks an entered row: 1 rejects it.
using FI_verify_routine = std::function<int(std::string_view text, int data_type)>;

struct FI_field_row {
    std::string text;
    bool has_text = false; ///< false: the row has no text buffer (it reads as empty)
    int select = 0;
    std::uint8_t line_break = 0;
};

struct FI_stored_row {
    std::string text;
    int flags = 0;
};

/// The type part of a field.
struct FI_field_part : FI_extension_part {
    int data_type = FI_ALPHA;
    int select_mode = FI_INSERT;
    int active_row = 0, active_char = 0;
    int max_rows = 0, visible_rows = 1, top_row = 0;
    int max_chars = 0, visible_chars = 1, left_char = 0;
    int row_count = 0;
    int row_height = 0;
    int char_width = 0;
    FI_verify_routine verify;
    double low = 0, high = 0;
    std::string format;
    std::vector<FI_field_row> rows; ///< its size is the row capacity
    std::vector<FI_stored_row> stored;
    std::unique_ptr<FI_gadget> list;
    std::unique_ptr<FI_gadget> bar;
    std::unique_ptr<FI_gadget> left_button, right_button;
    std::uint32_t mode = 0;
    int last_selected = -1;
    /// List geometry set before the list exists.
    int list_x = 0, list_y = 0;
};

/// The type part of a multi-column field.
struct FI_mcol_part : FI_extension_part {
    FI_member_list columns;
    int count = 0;
    int active = 0, previous_active = 0;
    int first_visible = 0, visible = 0;
    std::unique_ptr<FI_gadget> row_bar, column_bar;
    std::uint32_t mode = 0;
    FI_member_list* members() override { return &columns; }
};

/// FI_mcol_mode bits.
enum FI_mcol_mode : std::uint32_t {
    MC_ROW_BAR = 0x1,
    MC_COLUMN_BAR = 0x2,
    MC_SHOW_ROW_BAR = 0x4,
    MC_SHOW_COLUMN_BAR = 0x8,
    MC_ROW_BAR_INACTIVE = 0x10,
    MC_COLUMN_BAR_INACTIVE = 0x20,
    MC_ROW_SELECTING = 0x40,
    MC_NO_ROW_BUTTONS = 0x80,
};

/// Library-wide field state; reset with fi_field_state_reset.
struct FI_field_state {
    bool selection_on = false;
    int sel_start_row = 0, sel_end_row = 0, sel_start_char = 0, sel_end_char = 0;
    bool list_shown = false;
    bool column_entry = false;   ///< the line editor runs inside a multi-column field's loop
    bool column_pressed = false; ///< a press during entry hit a column of the same field
    std::string cut_buffer;
    bool scroll_guard = true;
};
FI_field_state& fi_field_state();
void fi_field_state_reset();

/// Fills the operation tables of fields and multi-column fields (once).
void fi_register_field_types();
/// Fills the operation table of multi-column fields.
void fi_register_mcol_type();
/// Lets the form-file reader hand fields and multi-column fields to this module.
void fi_register_field_loader();

// ---- internal operations ------------------------------------------------------------------------

/// The field part of a type-3 gadget (made on first use).
FI_field_part& fi_field(FI_gadget& field);
FI_mcol_part& fi_mcol(FI_gadget& mcol);
bool fi_is_column(const FI_gadget& g);
/// The multi-column field a column belongs to, or null.
FI_gadget* fi_column_owner(FI_gadget& g);
FI_status fi_get_field(FI_form* form, int label, int column, FI_gadget*& field);
FI_status fi_notify_field(FI_gadget& field, double value);

/// Whether a format has exactly one conversion that fits the data type.
bool fi_field_format_fits(std::string_view format, int data_type);
/// A number as a row text: the field's format when it fits, else the default one.
std::string fi_field_number_text(const FI_gadget& field, double value);
/// Characters of a text in the field's character set.
int fi_field_chars(const FI_gadget& field, std::string_view text);
/// Byte offset of character n.
std::size_t fi_field_offset(const FI_gadget& field, std::string_view text, int n);

/// Sets the rows in use; new rows are empty. With propagate a column passes it to its siblings.
void fi_field_set_rows(FI_gadget& field, int n, bool propagate);
/// The row's text, empty when it has none.
std::string_view fi_field_text(const FI_gadget& field, int row);
void fi_field_put_text(FI_gadget& field, int row, std::string text);
void fi_field_update_scroll_bar(FI_gadget& field);
void fi_field_reset_rows(FI_gadget& field);
/// The field's reset: its stored rows copied in (every column of a multi-column field), redrawn
/// when shown.
void fi_field_reset(FI_gadget& field);

// Display (widths and positions in window pixels).
void fi_field_measure(FI_gadget& field);
void fi_field_fit(FI_gadget& field);
void fi_field_draw(FI_gadget& field, int window);
void fi_field_draw_row(FI_gadget& field, int window, int row);
void fi_field_draw_rows(FI_gadget& field);
/// Redraws a row from character from to its end, clearing the rest of the text area (after typing).
void fi_field_draw_row_from(FI_gadget& field, int window, int row, int from);
/// The cursor cell: drawn in cell colour on, removed with cell colour 1.
void fi_field_draw_cursor(FI_gadget& field, int window, bool on);
void fi_field_scroll_down(FI_gadget& field, int n);
void fi_field_scroll_up(FI_gadget& field, int n);
void fi_field_scroll_right(FI_gadget& field, int n);
void fi_field_scroll_left(FI_gadget& field, int n);
FI_status fi_field_cursor_down(FI_gadget& field, int n);
FI_status fi_field_cursor_up(FI_gadget& field, int n);
FI_status fi_field_cursor_right(FI_gadget& field, int n);
void fi_field_cursor_left(FI_gadget& field, int n);
void fi_field_cursor_home(FI_gadget& field);
/// The cursor to the end of the row, past its last character.
void fi_field_cursor_end(FI_gadget& field);
/// In a right-aligned or centred field that does not scroll sideways: drops the active row's first
/// blank, so that its text and the cursor move one cell left and a cell comes free after the text.
/// False (nothing changed) when the row does not begin with a blank or the field is not aligned so.
bool fi_field_shift_aligned_left(FI_gadget& field);
FI_status fi_field_scroll_notify(FI_gadget& field, double value);
/// A press on scroll button 0 (left) or 1 (right): one step, repeated on a timer while held.
void fi_field_button_scroll(FI_gadget& field, int button, int transition);
/// Text area of the field (inside its frame, left of the arrow box).
FI_box fi_field_text_box(const FI_gadget& field);
bool fi_field_in_selection(int row, int character, int slack);

// Entry.
bool fi_field_hit(FI_gadget& field, int x, int y, FI_gadget*& hit);
FI_status fi_field_track(FI_gadget& field, int window, int x, int y, int transition, FI_track_result& result);
FI_status fi_field_entry(FI_gadget& field, int direction, int from_label, FI_entry_next& next);
/// Runs the line editor; 2 row finished, 1 next, -1 previous, 0 another event (status in st).
int fi_field_edit_loop(FI_gadget& field, int window, bool& notify, FI_status& st);
void fi_field_place_at(FI_gadget& field, int x, int y);
/// 17 when the active row was rejected and put back, else 0.
FI_status fi_field_verify(FI_gadget& field);
void fi_field_justify(FI_gadget& field);
void fi_field_insert_char(FI_gadget& field, std::string_view bytes, std::size_t& position);
/// Return: 1 ends the entry, 0 stays; a status in st.
int fi_field_return(FI_gadget& field, FI_status& st);
/// Carries out an editing command; 1 next, -1 previous, else 0.
int fi_field_command(FI_gadget& field, int code);
void fi_field_select_row(FI_gadget& field, int row);
void fi_field_deselect_row(FI_gadget& field, int row);

// Pop-up lists.
FI_status fi_field_make_list(FI_gadget& field);
void fi_field_show_list(FI_gadget& field);
void fi_field_hide_list(FI_gadget& field);
/// A row chosen in a pop-up list reaches its field.
FI_status fi_list_row_chosen(FI_gadget& list, int row);

// Multi-column fields.
void fi_mcol_place_columns(FI_gadget& mcol);
void fi_mcol_layout_row_bar(FI_gadget& mcol);
void fi_mcol_layout_column_bar(FI_gadget& mcol);
void fi_mcol_sync_rows(FI_gadget& column);
void fi_mcol_scroll_columns(FI_gadget& mcol, double code);
/// Keyboard entry over the columns; names the gadget entry moves on to in next.
FI_status fi_mcol_entry_loop(FI_gadget& mcol, FI_entry_next& next);
FI_gadget* fi_mcol_column(FI_gadget& mcol, int index);
/// Appends a column like the form reader makes one.
FI_gadget* fi_mcol_add_column(FI_gadget& mcol, int label);
/// Every column's field part.
void fi_mcol_each_column(FI_gadget& mcol, const std::function<void(FI_gadget&)>& fn);

// ---- public calls -------------------------------------------------------------------------------

FI_status FIfield_get_data_type(FI_form* form, int label, int column, int& type);
FI_status FIfield_set_data_type(FI_form* form, int label, int column, int type);
FI_status FIfield_set_format(FI_form* form, int label, int column, std::string_view format);
FI_status FIfield_set_select_mode(FI_form* form, int label, int column, int mode);
FI_status FIfield_get_mode(FI_form* form, int label, int column, std::uint32_t& mask);
FI_status FIfield_set_mode(FI_form* form, int label, int column, std::uint32_t mask);
FI_status FIfield_set_max_chars(FI_form* form, int label, int column, int n);
FI_status FIfield_set_max_rows(FI_form* form, int label, int n);
FI_status FIfield_get_visible_rows(FI_form* form, int label, int& n);
/// The band under a field's box that holds its horizontal scroll buttons (a gap and the buttons).
inline constexpr int field_scroll_band_height = 2 + 12;
FI_status FIfield_set_visible_rows(FI_form* form, int label, int n);
FI_status FIfield_get_visible_chars(FI_form* form, int label, int column, int& n);
FI_status FIfield_set_visible_chars(FI_form* form, int label, int column, int n);
FI_status FIfield_get_row_height(FI_form* form, int label, int& n);
FI_status FIfield_get_row_count(FI_form* form, int label, int& n);
FI_status FIfield_set_row_count(FI_form* form, int label, int n);
FI_status FIfield_get_top_row(FI_form* form, int label, int& row);
FI_status FIfield_set_top_row(FI_form* form, int label, int row);
FI_status FIfield_get_left_char(FI_form* form, int label, int column, int& n);
FI_status FIfield_set_left_char(FI_form* form, int label, int column, int n);
FI_status FIfield_scroll_to(FI_form* form, int label, int row, int ignored, int character);
FI_status FIfield_get_active_row(FI_form* form, int label, int& row, int& position);
FI_status FIfield_set_active_row(FI_form* form, int label, int row, int position);
FI_status FIfield_get_active_char(FI_form* form, int label, int column, int& character, int& position);
FI_status FIfield_set_active_char(FI_form* form, int label, int column, int character, int position);
FI_status FIfield_place_cursor(FI_form* form, int label, int row, int row_pos, int column, int column_pos,
                               int character, int char_pos);
FI_status FIfield_edit_at(FI_form* form, int label, int row, int row_pos, int column, int column_pos,
                          int character, int char_pos);
FI_status FIfield_end_entry(FI_form* form, int label);
FI_status FIfield_show_cursor(FI_form* form, int label, int column, int flag);
FI_status FIfield_draw_row(FI_form* form, int label, int column, int row);
FI_status FIfield_get_text(FI_form* form, int label, int row, int column, int size, std::string& text,
                           int& select, int& position);
FI_status FIfield_get_text_length(FI_form* form, int label, int row, int column, int& n);
FI_status FIfield_set_text(FI_form* form, int label, int row, int column, std::string_view text, int select);
FI_status FIfield_get_value(FI_form* form, int label, int row, int column, double& value, int& select,
                            int& position);
FI_status FIfield_set_value(FI_form* form, int label, int row, int column, double value, int select);
FI_status FIfield_get_select(FI_form* form, int label, int row, int column, int& select);
FI_status FIfield_set_select(FI_form* form, int label, int row, int column, int select);
FI_status FIfield_insert_row(FI_form* form, int label, int row);
FI_status FIfield_delete_rows(FI_form* form, int label, int first, int count);
FI_status FIfield_set_default_text(FI_form* form, int label, int row, int column, std::string_view text,
                                   int flags);
FI_status FIfield_set_verify_routine(FI_form* form, int label, int column, FI_verify_routine routine);
FI_status FIfield_get_verify_routine(FI_form* form, int label, int column, FI_verify_routine& routine);
/// The numeric range of a field (the library's low and high value calls for other types).
FI_status FIfield_set_range(FI_form* form, int label, int column, double low, double high);
FI_status FIlib_set_text_selection(int on, int start_row, int end_row, int start_char, int end_char);

// Pop-up lists.
FI_status FIfield_get_list_row_count(FI_form* form, int label, int column, int& n);
FI_status FIfield_set_list_row_count(FI_form* form, int label, int column, int n);
FI_status FIfield_get_list_text(FI_form* form, int label, int row, int column, int size, std::string& text,
                                int& select);
FI_status FIfield_set_list_text(FI_form* form, int label, int row, int column, std::string_view text,
                                int select);
FI_status FIfield_get_list_select(FI_form* form, int label, int row, int column, int& select);
FI_status FIfield_set_list_select(FI_form* form, int label, int row, int column, int select);
FI_status FIfield_get_list_size(FI_form* form, int label, int column, int& width, int& height);
FI_status FIfield_set_list_size(FI_form* form, int label, int column, int width, int height);
FI_status FIfield_get_list_origin(FI_form* form, int label, int column, int& x, int& y);
FI_status FIfield_set_list_origin(FI_form* form, int label, int column, int x, int y);

// Multi-column fields.
FI_status FImcol_get_active_col(FI_form* form, int label, int& column, int& position);
FI_status FImcol_set_active_col(FI_form* form, int label, int column, int position);
FI_status FImcol_get_column_count(FI_form* form, int label, int& n);
FI_status FImcol_set_column_count(FI_form* form, int label, int n);
FI_status FImcol_insert_column(FI_form* form, int label, int index, int chars, int select_mode,
                               int data_type);
FI_status FImcol_delete_column(FI_form* form, int label, int index);
FI_status FImcol_get_visible_cols(FI_form* form, int label, int& n);
FI_status FImcol_set_visible_cols(FI_form* form, int label, int n);
FI_status FImcol_get_scroll_position(FI_form* form, int label, int& first, int& visible);
FI_status FImcol_get_mode(FI_form* form, int label, std::uint32_t& mode);
FI_status FImcol_set_mode(FI_form* form, int label, std::uint32_t mode);
/// A column's size in pixels; setting moves its right and bottom edges and redraws nothing.
FI_status FImcol_get_col_size(FI_form* form, int label, int column, int& width, int& height);
FI_status FImcol_set_col_size(FI_form* form, int label, int column, int width, int height);
/// A column's numeric entry range.
FI_status FImcol_get_col_low_value(FI_form* form, int label, int column, double& value);
FI_status FImcol_set_col_low_value(FI_form* form, int label, int column, double value);
FI_status FImcol_get_col_high_value(FI_form* form, int label, int column, double& value);
FI_status FImcol_set_col_high_value(FI_form* form, int label, int column, double value);
/// A column's justification byte.
FI_status FImcol_get_col_justification(FI_form* form, int label, int column, int& justification);
FI_status FImcol_set_col_justification(FI_form* form, int label, int column, int justification);
FI_status FImcol_get_row_select(FI_form* form, int label, int row, int& flag);
FI_status FImcol_set_row_select(FI_form* form, int label, int row, int flag);
FI_status FImcol_get_linked(FI_form* form, int label, int& other);
FI_status FImcol_set_linked(FI_form* form, int label, int other);

} // namespace forms

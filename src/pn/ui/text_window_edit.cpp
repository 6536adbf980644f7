// Selection, clipboard and editing in the text window.
#include <algorithm>
#include <limits>

#include "base/status.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/status_output.hpp"
#include "pn/ui/text_window.hpp"
#include "winsys/buttons.hpp"
#include "winsys/events.hpp"
#include "winsys/fonts.hpp"
#include "winsys/pen.hpp"
#include "winsys/pointers.hpp"
#include "winsys/streams.hpp"

namespace pn {
namespace {

using namespace forms;
using namespace winsys;

/// Colour indices of the highlight: text on background, in view mode and in edit mode.
constexpr std::uint32_t view_text = 3, view_back = 5, edit_text = 4, edit_back = 2;
/// Key bytes of the editor.
constexpr std::uint8_t key_row_start = 1, key_left = 2, key_upper = 3, key_delete = 4, key_row_end = 5,
                       key_right = 6, key_backspace = 8, key_ctrl_delete = 11, key_lower = 12,
                       key_next_row = 14, key_previous_row = 16, key_exchange = 20, key_paste_cut = 25,
                       key_escape = 27, key_rubout = 127;
// These codes lie above 127, so key bytes must be handled as unsigned here; arrow_as_move turns
// them into the matching control keys before anything is decided on them.
constexpr std::uint8_t key_arrow_left = 128, key_arrow_down = 131, key_arrow_right = 132, key_arrow_up = 133;
/// Buttons and transitions of the window layer.
constexpr int ctrl_left_button = 0, select_button = 1, reset_button = 2;
/// Pixels between the field's edge and its first character.
constexpr int field_inset = 2;
/// Width of the field's scroll bar to its right, and the height of its buttons at the bottom.
constexpr int scroll_bar_width = 27;
constexpr int scroll_bar_buttons = 55;

/// While a box or a gadget of the window runs a loop of its own, the window's wait is a plain one.
class plain_waits_while_open {
  public:
    // The earlier value is kept because guards nest: route_event holds one around textwin_button,
    // and a hint shown from there opens a second. Setting the flag to false on leaving the inner
    // one would route events again while the outer one still stands.
    plain_waits_while_open() : before_(textwin().plain_waits) { textwin().plain_waits = true; }
    ~plain_waits_while_open() { textwin().plain_waits = before_; }
    // A copy would put the old value back a second time, when the copy ends rather than the
    // original, so copying is ruled out.
    plain_waits_while_open(const plain_waits_while_open&) = delete;
    plain_waits_while_open& operator=(const plain_waits_while_open&) = delete;

  private:
    bool before_;
};

// Takes a snapshot of the field's text, so that selection_text and selection_delete can work on
// plain strings; write_rows puts the result back.
std::vector<std::string> read_rows() {
    std::vector<std::string> rows(static_cast<std::size_t>(textwin_num_rows()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        rows[r] = textwin_get_row_text(int(r));
    return rows;
}

/// Writes rows back, from `from` on, deleting rows past the new end.
void write_rows(const std::vector<std::string>& rows, int from) {
    // Rows before `from` must be unchanged, as they are not written. If rows 1 to 3 of five are
    // joined into one, three rows remain: field rows 3 and 4 are deleted, and with `from` 1 the
    // rows 1 and 2 are rewritten.
    auto& s = textwin();
    const int old_count = textwin_num_rows();
    if (old_count > int(rows.size()))
        FIfield_delete_rows(s.form, tw_field, int(rows.size()), old_count - int(rows.size()));
    for (int r = std::max(0, from); r < int(rows.size()); ++r)
        FIfield_set_text(s.form, tw_field, r, 0, rows[std::size_t(r)], 0);
    // Both flags are set without comparing old and new text, so a call counts as a change for
    // textwin_edit_loop.
    s.rows_changed = true;
    s.modified = true;
}

// Joins the nonempty parts with newlines, so a hint of two lines is passed with an empty third
// part and gets no blank line at its end.
void hint(int x, int y, std::string_view a, std::string_view b, std::string_view c) {
    std::string text(a);
    for (std::string_view line : {b, c})
        if (!line.empty()) text += "\n" + std::string(line);
    (void)x;
    (void)y;
    // The note is open while the window's wait routine may be installed; without the guard,
    // route_event would take keys and presses during the note and apply them to the text.
    const plain_waits_while_open plain;
    Show_note(text);
}

void hint_at_form(std::string_view a, std::string_view b, std::string_view c) {
    int x = 0, y = 0;
    if (textwin().form) FIf_get_origin(textwin().form, x, y);
    hint(x + 20, y + 20, a, b, c);
}

// Passes the current selection to the forms library. It has to follow a change of the selection,
// or the library goes on with the old range; the functions here call it before they redraw.
void tell_forms_selection() {
    const auto& sel = textwin().selection;
    FIlib_set_text_selection(sel.on ? 1 : 0, sel.start.row, sel.end.row, sel.start.column, sel.end.column);
}

/// Draws the selection over the visible rows; rows that were drawn highlighted are drawn back first.
void draw_selection() {
    // The visible rows are first drawn plain, which wipes an old highlight and also the window's
    // own cursor bar; the highlight is painted on top afterwards. textwin_cursor_set relies on
    // this to erase the bar, and redraw_all draws the cursor after it for the same reason.
    auto& s = textwin();
    if (!s.form || !s.window) return;
    FIfield_get_top_row(s.form, tw_field, s.first_row);
    FIfield_get_left_char(s.form, tw_field, 0, s.first_column);
    const int rows = textwin_num_rows();
    const int last = std::min(rows, s.first_row + s.visible_rows);
    for (int r = s.first_row; r < last; ++r)
        FIfield_draw_row(s.form, tw_field, 0, r);
    // With no bitmap font the highlighted characters could not be drawn again over the filled box,
    // so the rows stay plain.
    if (!s.selection.on || s.bitmap_font < 0) return;
    const std::uint32_t text = s.edit_mode ? edit_text : view_text,
                        back = s.edit_mode ? edit_back : view_back;
    const int left = s.field_left + field_inset, right = s.field_right - field_inset;
    for (int r = std::max(s.first_row, s.selection.start.row); r <= std::min(last - 1, s.selection.end.row);
         ++r) {
        const std::string row = textwin_get_row_text(r);
        const int y = s.field_top + field_inset + (r - s.first_row) * s.row_height;
        // The start row begins at the selection's column and the end row stops at its column; rows
        // between cover the visible width. With columns 10 to 89 visible, a selection from row 2
        // column 5 to row 4 column 20 gives 10 to 89 in rows 2 and 3, and 10 to 20 in row 4.
        int c1 = r == s.selection.start.row ? s.selection.start.column : s.first_column;
        int c2 = r == s.selection.end.row ? s.selection.end.column : s.first_column + s.visible_columns - 1;
        c1 = std::max(c1, s.first_column);
        c2 = std::min(c2, s.first_column + s.visible_columns - 1);
        // Empty when this row's part is scrolled out sideways, such as an end column left of the
        // first visible one.
        if (c2 < c1) continue;
        // Pixels count from the first visible column. With characters 8 wide, columns 10 to 20 and
        // first column 10 give x1 = left and x2 = left + 87, the last pixel of column 20.
        int x1 = left + (c1 - s.first_column) * s.char_width;
        int x2 = left + (c2 - s.first_column + 1) * s.char_width - 1;
        // A row before the end row has its line end selected too, which shows as a highlight
        // running on to the field's right side.
        if (r != s.selection.end.row) x2 = right;
        if (r != s.selection.start.row) x1 = left;
        Set_fg_index(s.window, text);
        Fill_rect(s.window, x1, y, x2, y + s.row_height - 1);
        // Cells past the row's text have a box but no characters. The test also keeps substr from
        // being given a start beyond the string, which would throw.
        if (c1 < int(row.size())) {
            Set_fg_index(s.window, back);
            const std::string part = row.substr(std::size_t(c1), std::size_t(std::max(0, c2 - c1 + 1)));
            Draw_string(s.window, s.bitmap_font, left + (c1 - s.first_column) * s.char_width, y, part);
        }
    }
}

// Does nothing when no selection is on, so callers need not test first. The start and end cells
// keep their values; just the flag goes.
void selection_off() {
    auto& s = textwin();
    if (!s.selection.on) return;
    s.selection.on = false;
    tell_forms_selection();
    draw_selection();
}

int row_length(int row) {
    return int(textwin_get_row_text(row).size());
}

/// The cell clamped to the rows and to 0 .. its row's length.
text_cell clamp_cell(text_cell c) {
    // The row is settled first because the column's limit depends on it. With three rows, the last
    // of 12 characters, row 9 column 40 becomes row 2 column 12; with no rows the result is row 0
    // column 0.
    c.row = std::clamp(c.row, 0, std::max(0, textwin_num_rows() - 1));
    c.column = std::clamp(c.column, 0, row_length(c.row));
    return c;
}

// The field can scroll without the window's doing, for instance through a press handed to the
// forms library, so the kept scroll position is fetched again before it is relied on.
void read_scroll() {
    auto& s = textwin();
    FIfield_get_top_row(s.form, tw_field, s.first_row);
    FIfield_get_left_char(s.form, tw_field, 0, s.first_column);
}

// Judges by the kept scroll position, not by asking the field, so read_scroll must come first
// wherever the field may have scrolled.
bool cell_visible(text_cell c) {
    const auto& s = textwin();
    return c.row >= s.first_row && c.row < s.first_row + s.visible_rows && c.column >= s.first_column &&
           c.column < s.first_column + s.visible_columns;
}

/// Scrolls the field by the least amount that shows the cell.
void scroll_to(text_cell c) {
    auto& s = textwin();
    read_scroll();
    // With 10 visible rows and top row 0, a cell in row 12 gives top 12 - 10 + 1 = 3, so it
    // becomes the last row shown; a cell above the top becomes the first. Columns work the same
    // way, and a visible cell leaves the field alone.
    int top = s.first_row, left = s.first_column;
    if (c.row < top) top = c.row;
    if (c.row >= top + s.visible_rows) top = c.row - s.visible_rows + 1;
    if (c.column < left) left = c.column;
    if (c.column >= left + s.visible_columns) left = c.column - s.visible_columns + 1;
    if (top != s.first_row || left != s.first_column) FIfield_scroll_to(s.form, tw_field, top, 0, left);
    // Read back rather than assumed, so that the positions computed from it match where the field
    // really stands.
    read_scroll();
}

/// Whether the field editor is at work on the field now (not merely about to start).
bool editor_in_field() {
    // editor_running becomes true as soon as a start is asked for, while start_queued stays true
    // until hand_on passes the start to the library. Between the two there is no editor cursor to
    // hide or move.
    const auto& s = textwin();
    return s.editor_running && !s.start_queued;
}

/// The window's own cursor, a bar before its cell, while the field editor does not run.
void draw_own_cursor() {
    auto& s = textwin();
    // A scrolled-away cell gets no bar, but the cursor still counts as shown; redraw_all draws the
    // bar once the cell is back in view.
    if (!s.cursor_shown || s.editor_running || !s.window || !cell_visible(s.cursor)) return;
    const int x = s.field_left + field_inset + (s.cursor.column - s.first_column) * s.char_width;
    const int y = s.field_top + field_inset + (s.cursor.row - s.first_row) * s.row_height;
    Set_fg_index(s.window, edit_text);
    Fill_rect(s.window, x, y, x + 1, y + s.row_height - 1);
}

// The order matters, since draw_selection redraws the rows and would wipe a cursor drawn before
// it. At most one of the two cursors appears: the bar needs editor_running false, the editor's
// cursor needs it true.
void redraw_all() {
    draw_selection();
    draw_own_cursor();
    if (editor_in_field()) FIfield_show_cursor(textwin().form, tw_field, 0, 1);
}

/// Puts the window's routine in the library's place for its waits, once per edit.
void install_edit_wait() {
    auto& s = textwin();
    s.cursor_shown = true;
    // A second installation would save textwin_edit_event as the library's own wait, and the
    // routine would then call itself without end.
    if (s.wait_installed) return;
    await_routine& wait = FIlib_window_ops().await_first_kind;
    s.saved_wait = wait;
    wait = textwin_edit_event;
    s.wait_installed = true;
}

void give_back_wait() {
    auto& s = textwin();
    if (!s.wait_installed) return;
    // An empty saved routine means the plain window-layer wait, the same fallback
    // textwin_edit_event uses while it is installed.
    FIlib_window_ops().await_first_kind = s.saved_wait ? s.saved_wait : await_routine(Await_first_kind);
    s.wait_installed = false;
    s.saved_wait = nullptr;
}

void extend_to(text_cell pointer, int kind) {
    auto& s = textwin();
    // A pointer that stays in its cell needs no redraw while a drag goes on (kind 5). Kind 4 must
    // not take this way out, because after a scroll the highlight has to be painted at new places
    // even for the same cell.
    if (kind == 5 && pointer == s.previous && s.selection.on) return;
    s.previous = pointer;
    // The anchor stays where the drag began and the pointer may go to either side of it: anchor
    // row 3 column 5 with pointer row 1 column 2 selects from row 1 column 2 to row 3 column 5.
    s.selection = ordered_selection(s.anchor, pointer);
    s.selection.on = true;
    tell_forms_selection();
    draw_selection();
}

bool inside_field(int x, int y) {
    const auto& s = textwin();
    // The right and bottom edges lie outside, so x equal to field_right belongs to the scroll bar
    // test in textwin_button and counts as outside in textwin_drag_select.
    return x >= s.field_left && x < s.field_right && y >= s.field_top && y < s.field_bottom;
}

// The translation serves the window's own decisions. The queued bytes are not altered, so a key
// left to the field editor reaches it as it was typed.
std::uint8_t arrow_as_move(std::uint8_t key) {
    switch (key) {
    case key_arrow_up:
        return key_previous_row;
    case key_arrow_down:
        return key_next_row;
    case key_arrow_left:
        return key_left;
    case key_arrow_right:
        return key_right;
    default:
        return key;
    }
}

bool is_move_key(std::uint8_t key) {
    return key == key_row_start || key == key_left || key == key_row_end || key == key_right ||
           key == key_next_row || key == key_previous_row;
}

/// The field editor's own commands on the text: upper case, lower case, exchange, paste of its cut.
bool is_editor_command(std::uint8_t key) {
    return key == key_upper || key == key_lower || key == key_exchange || key == key_paste_cut;
}

// With a selection on, these keys remove the selected text and nothing more, and route_key takes
// them from the queue; other text keys remove it and are then typed in its place.
bool is_deleting_key(std::uint8_t key) {
    return key == key_delete || key == key_backspace || key == key_ctrl_delete || key == key_rubout;
}

/// The cursor's cell after a move key while the window, not the field editor, owns the cursor.
text_cell moved(text_cell c, std::uint8_t key) {
    const int rows = textwin_num_rows();
    const int length = row_length(c.row);
    switch (key) {
    case key_row_start:
        c.column = 0;
        break;
    case key_row_end:
        c.column = length;
        break;
    // At the start of a row the cursor goes to the end of the row above, past its last character;
    // in the first row it stays. Moving right at a row's end mirrors this.
    case key_left:
        if (c.column > 0)
            --c.column;
        else if (c.row > 0)
            c = {c.row - 1, row_length(c.row - 1)};
        break;
    case key_right:
        if (c.column < length)
            ++c.column;
        else if (c.row + 1 < rows)
            c = {c.row + 1, 0};
        break;
    // The column is kept and then limited by clamp_cell: from column 30 down to a row of 12
    // characters the cursor lands in column 12. The wider column is not remembered for the next
    // move.
    case key_next_row:
        if (c.row + 1 < rows) ++c.row;
        break;
    case key_previous_row:
        if (c.row > 0) --c.row;
        break;
    default:
        break;
    }
    return clamp_cell(c);
}

/// Leaves the queued key to the field editor. A start of the editor that is still queued is handed
/// on first (as a command event), so the editor reads the key once it runs.
void leave_key_to_editor(std::uint32_t& kind, bool changes_text) {
    auto& s = textwin();
    // The change is counted when the key is handed over, not by comparing the text afterwards, so
    // a key that leaves the text as it was still counts.
    if (changes_text) s.modified = true;
    s.key_to_editor = true;
    // textwin_edit_event gives this kind back to the edit loop, where hand_on recognises the
    // queued start. The key itself stays in the queue meanwhile.
    if (s.start_queued) kind = EV_COMMAND;
}

/// After a key the field editor handled, the cursor is where the editor left it.
void take_over_editor() {
    auto& s = textwin();
    const int old_top = s.first_row, old_left = s.first_column;
    // Comes before the test on key_to_editor, so the scroll position is brought up to date ahead
    // of each routed wait, even if no key went to the editor.
    read_scroll();
    // Without a key handled by the editor, the window's own cursor cell is the valid one and must
    // not be overwritten by the field's active character.
    if (!s.key_to_editor) return;
    s.key_to_editor = false;
    int row = 0, column = 0, position = 0;
    FIfield_get_active_row(s.form, tw_field, row, position);
    FIfield_get_active_char(s.form, tw_field, 0, column, position);
    s.cursor = {row, column};
    // If the editor's key scrolled the field, the selected rows stand elsewhere on the screen and
    // the highlight has to be painted there.
    if ((old_top != s.first_row || old_left != s.first_column) && s.selection.on) redraw_all();
}

/// A key while editing; true when the window used it (it is then taken from the queue).
bool route_key(std::uint32_t& kind) {
    auto& s = textwin();
    int count = 0, size = 0;
    std::uint8_t* bytes = nullptr;
    // The key is looked at, not taken. Returning false therefore leaves it queued for the library
    // or the field editor, and each path that returns true must have taken it first.
    if (Peek_key_event(count) != 0 || Get_key_buffer(bytes, size) != 0 || !bytes || count < 1) return false;
    const auto first = std::int8_t(bytes[0]);
    // Such two-byte events are not text. Left to go on, they would reach the branch for a
    // selection and delete it.
    if (count == 2 && (first == function_key_down || first == function_key_up)) return false;
    const std::uint8_t key = arrow_as_move(bytes[0]);
    // Escape drops the cursor and the selection but leaves edit_result at 0, so the edit loop goes
    // on and a click can start the editor again.
    if (key == key_escape) {
        Take_key_event(count);
        textwin_cursor_set(cursor_stop, 0, 0);
        selection_off();
        return true;
    }
    if (is_move_key(key) || is_editor_command(key)) {
        if (!s.cursor_shown) return false;
        // Upper case, lower case, exchange and paste of the cut exist just in the field editor, so
        // it is started at the cursor's own cell if need be. Move keys go to it if it already
        // runs.
        if (s.editor_running || is_editor_command(key)) {
            if (!s.editor_running) textwin_cursor_set(cursor_at | cursor_scroll, 0, 0);
            leave_key_to_editor(kind, is_editor_command(key));
            return false;
        }
        // Here the cursor is shown but the editor is not running, as after the cursor's cell was
        // scrolled away. The window moves the cursor itself: a visible new cell starts the editor
        // there, while one out of view is merely recorded, so the view does not jump.
        Take_key_event(count);
        const text_cell c = moved(s.cursor, key);
        textwin_cursor_set(cursor_from_cell | (cell_visible(c) ? cursor_scroll : cursor_record), c.column,
                           c.row);
        return true;
    }
    // Typing replaces the selection. With "bcd" selected in "abcdef", the key x leaves "aef" with
    // the cursor at column 1, and the editor then makes it "axef". This stands before the test for
    // a shown cursor, so a selection alone is enough.
    if (s.selection.on) {
        const text_cell start = s.selection.start;
        textwin_selection_take(take_delete);
        const bool deleting = is_deleting_key(key);
        if (deleting) Take_key_event(count);
        // A running editor has its cursor hidden and moved to where the text was removed;
        // otherwise a start is queued there. Both must happen before the key is left to the
        // editor, or it would go in at the old place.
        if (s.editor_running) {
            textwin_cursor_set(cursor_hide, 0, 0);
            textwin_cursor_set(cursor_from_cell | cursor_scroll | cursor_place, start.column, start.row);
        } else {
            textwin_cursor_set(cursor_from_cell | cursor_scroll, start.column, start.row);
        }
        if (deleting) return true;
        leave_key_to_editor(kind, true);
        return false;
    }
    // Without a cursor and without a selection there is no place for the character, so the key
    // goes on to the library.
    if (!s.cursor_shown) return false;
    if (!s.editor_running) textwin_cursor_set(cursor_at | cursor_scroll, 0, 0);
    leave_key_to_editor(kind, true);
    return false;
}

/// An event while editing; true when the window used it.
bool route_event(std::uint32_t& kind) {
    auto& s = textwin();
    if (kind & EV_BUTTON) {
        ButtonEvent b;
        // Presses in other windows are not taken, so they reach the library through hand_on and
        // those windows keep working during an edit.
        if (Peek_button_event(b) != 0 || b.window != s.window) return false;
        // The press leaves the queue before it is acted on, because textwin_drag_select waits for
        // button events itself and would otherwise meet this same press first.
        Take_button_event(b);
        const plain_waits_while_open plain;
        textwin_button(s.form, b.x, b.y, b.button, b.transition, b.time);
        return true;
    }
    if (kind & EV_KEY) return route_key(kind);
    return false;
}

/// Hands an event the window did not use to the forms library. The window's own start of the
/// field editor runs the editor inside this call; when it ends with the cursor still shown and
/// nothing else asked for, the loop starts it again where it stopped.
void hand_on(std::uint32_t kind) {
    auto& s = textwin();
    bool start = false;
    if (kind & EV_COMMAND) {
        std::int32_t value = 0;
        // Other commands may arrive too. Just the one carrying this window's number, while a start
        // is queued, is treated as the editor's start.
        start = s.start_queued && Peek_command_event(value) == 0 && value == form_command_base + s.window;
    }
    if (start) {
        // Both are set before the library is called, because the editor waits for its events
        // inside that call: textwin_edit_event, entered again from there, must already see the
        // editor at work.
        s.start_queued = false;
        s.in_entry = true;
    }
    // An event the library did not process is thrown away, or the edit loop would keep meeting it
    // at the head of the queue.
    if (!FIlib_process_event(kind)) FIlib_discard_event(kind);
    if (!start) return;
    s.in_entry = false;
    // The entry is over, so the editor counts as running just if a new start was queued while it
    // ran.
    s.editor_running = s.start_queued;
    // A stopped cursor, a request already made or a pressed end button each decide what comes next
    // and must not be overridden by this restart.
    if (s.cursor_shown && !s.editor_running && !s.request.pending && s.edit_result == 0)
        s.request = cursor_request{true, s.cursor, false};
}

/// Carries out a cursor request once the field editor has stopped.
void carry_out_request() {
    auto& s = textwin();
    if (!s.request.pending) return;
    const cursor_request r = s.request;
    s.request.pending = false;
    // The decision below depends on what is visible now, and the editor or the scroll bar may have
    // moved the field since the request was made.
    read_scroll();
    const int top = s.first_row, left = s.first_column;
    // After scrolling from row 2 down to row 40, an unforced request finds the cell out of view
    // and records it, so the reader's view stays. A forced one scrolls back to row 2.
    if (r.force || cell_visible(clamp_cell(r.cell))) {
        textwin_cursor_set(cursor_from_cell | cursor_scroll, r.cell.column, r.cell.row);
        if (r.force && (top != s.first_row || left != s.first_column) && s.selection.on) redraw_all();
    } else {
        textwin_cursor_set(cursor_from_cell | cursor_record, r.cell.column, r.cell.row);
    }
}

/// The rows joined by newlines.
std::string joined_rows() {
    std::string joined;
    const int rows = textwin_num_rows();
    for (int r = 0; r < rows; ++r) {
        joined += textwin_get_row_text(r);
        // Newlines stand between rows and not after the last: rows "a" and "" give "a" and one
        // newline, a single row gives none, and no rows give an empty text.
        if (r + 1 < rows) joined += '\n';
    }
    return joined;
}

} // namespace

text_selection ordered_selection(text_cell a, text_cell b) {
    text_selection s;
    // Equal cells give a selection of one cell, since both ends are inclusive; a plain press
    // therefore selects the cell under it.
    const bool a_first = a.row < b.row || (a.row == b.row && a.column <= b.column);
    s.start = a_first ? a : b;
    s.end = a_first ? b : a;
    s.on = true;
    return s;
}

std::string selection_text(const std::vector<std::string>& rows, const text_selection& sel, int flags) {
    std::string out;
    if (!sel.on || rows.empty() || sel.start.row >= int(rows.size())) return out;
    const std::string eol = (flags & take_crlf) ? "\r\n" : "\n";
    // If the selection reaches below the last row, that row is taken to its end but adds no line
    // end, because its number is not the end row's.
    const int last = std::min(sel.end.row, int(rows.size()) - 1);
    for (int r = sel.start.row; r <= last; ++r) {
        const std::string& row = rows[std::size_t(r)];
        const int L = int(row.size());
        const int from = r == sel.start.row ? sel.start.column : 0;
        // An empty row has L = 0 and so `to` = -1, which the next test turns into no characters.
        // For rows "abc" and "de", row 0 column 1 to row 1 column 0 yields "bc", a line end and
        // "d"; with end column 2 it yields "bc", a line end, "de" and another line end.
        const int to = r == sel.end.row ? std::min(sel.end.column, L - 1) : L - 1;
        if (from <= to && from < L) out.append(row, std::size_t(from), std::size_t(to - from) + 1);
        // Every row but the last ends its line; the last one too when the end lies past its text.
        if (r < last || (r == sel.end.row && sel.end.column > L - 1)) out += eol;
    }
    if (flags & take_crlf) out += '\0';
    return out;
}

void selection_delete(std::vector<std::string>& rows, const text_selection& sel) {
    if (!sel.on || rows.empty() || sel.start.row >= int(rows.size())) return;
    const int last = std::min(sel.end.row, int(rows.size()) - 1);
    std::string& first = rows[std::size_t(sel.start.row)];
    // A start past the row's text is pulled back to its end, so nothing is cut from the row and
    // the following text joins directly after it.
    const int start_col = std::min(sel.start.column, int(first.size()));
    const std::string& end_row = rows[std::size_t(last)];
    const int L = int(end_row.size());
    // The end row keeps what follows the removed characters; its line end goes when the selection
    // reaches past its last character.
    const bool takes_line_end = sel.end.column > L - 1 && last == sel.end.row;
    std::string tail =
        sel.end.column + 1 <= L ? end_row.substr(std::size_t(sel.end.column) + 1) : std::string();
    // For rows "abc", "de", "f", a selection from row 0 column 1 to row 1 column 0 keeps the tail
    // "e" and leaves "ae", "f". With end column 2 the line end goes too, so the tail becomes the
    // next row and the result is the single row "af".
    int remove_to = last;
    // The last row of the text has no row after it to join, so a selected line end there removes
    // nothing further.
    if (takes_line_end && last + 1 < int(rows.size())) {
        tail = rows[std::size_t(last) + 1];
        remove_to = last + 1;
    }
    // The tail is a string of its own, which matters when the first and the end row are the same:
    // the row is overwritten here after its remainder was saved.
    first = first.substr(0, std::size_t(start_col)) + tail;
    if (remove_to > sel.start.row) rows.erase(rows.begin() + sel.start.row + 1, rows.begin() + remove_to + 1);
}

bool paste_into_rows(std::vector<std::string>& rows, text_cell& at, std::string_view text) {
    // An empty text takes a paste at its very first cell, and gets a row for it.
    if (rows.empty() && at.row == 0 && at.column == 0) rows.emplace_back();
    if (at.row < 0 || at.row >= int(rows.size())) return false;
    const std::string original = rows[std::size_t(at.row)];
    if (at.column < 0 || at.column > int(original.size())) return false;
    // What follows the cell is held back and added after the last pasted character, on whichever
    // row that falls.
    const std::string rest = original.substr(std::size_t(at.column));
    std::string built = original.substr(0, std::size_t(at.column));
    int row = at.row;
    for (char c : text) {
        if (c == '\n') {
            rows[std::size_t(row)] = built;
            rows.insert(rows.begin() + row + 1, std::string());
            ++row;
            built.clear();
        } else {
            built += c;
        }
    }
    // Taken before the rest is added, so the cell lies between the pasted text and what followed.
    // Pasting "X", a newline and "Y" into "abef" at column 2 gives "abX" and "Yef", with the cell
    // at row 1 column 1.
    at = {row, int(built.size())};
    rows[std::size_t(row)] = built + rest;
    return true;
}

bool textwin_in_selection(int row, int column) {
    const auto& sel = textwin().selection;
    if (!sel.on) return false;
    const text_cell c{row, column};
    const auto before = [](text_cell a, text_cell b) {
        return a.row < b.row || (a.row == b.row && a.column < b.column);
    };
    // Both comparisons are strict and negated, so the start and the end cell themselves count as
    // inside.
    return !before(c, sel.start) && !before(sel.end, c);
}

text_cell textwin_cell_at(int x, int y) {
    const auto& s = textwin();
    int vr = s.row_height > 0 ? (y - s.field_top) / s.row_height : 0;
    int vc = s.char_width > 0 ? (x - s.field_left) / s.char_width : 0;
    if (y < s.field_top) vr = 0;
    if (x < s.field_left) vc = 0;
    // A pixel outside the field counts as the nearest visible row or column. With field top 50,
    // rows 16 high and first row 20, y = 90 gives (90 - 50) / 16 = 2 and so row 22.
    vr = std::clamp(vr, 0, std::max(0, s.visible_rows - 1));
    vc = std::clamp(vc, 0, std::max(0, s.visible_columns - 1));
    text_cell c{s.first_row + vr, s.first_column + vc};
    // Just the row is limited to the text. The column may lie past the row's characters, which a
    // selection reads as the line end; textwin_cursor_set limits it when the cell is used for the
    // cursor.
    c.row = std::min(c.row, std::max(0, textwin_num_rows() - 1));
    return c;
}

void textwin_select_update(int kind, int anchor_x, int anchor_y, int x, int y) {
    auto& s = textwin();
    switch (kind) {
    case 1:
        selection_off();
        break;
    case 2:
        s.anchor = textwin_cell_at(anchor_x, anchor_y);
        extend_to(textwin_cell_at(x, y), 2);
        break;
    case 3:
        draw_selection();
        break;
    default:
        // Kinds 4 and 5 measure from the anchor an earlier kind 2 set, so a selection must have
        // been started before them.
        extend_to(textwin_cell_at(x, y), kind);
        break;
    }
}

std::optional<std::string> textwin_selection_take(int flags) {
    auto& s = textwin();
    if (!s.selection.on) return std::nullopt;
    // One snapshot serves both steps, so with copy and delete together the text returned is the
    // text removed.
    std::vector<std::string> rows = read_rows();
    std::optional<std::string> text;
    if (flags & take_copy) {
        text = selection_text(rows, s.selection, flags);
        // With take_crlf a selection without characters still yields the terminator, which counts
        // as nothing selected.
        if (text->empty() || *text == std::string(1, '\0')) text.reset();
    }
    if (flags & take_delete) {
        selection_delete(rows, s.selection);
        // Switching the selection off leaves its start cell readable, and that gives the first
        // changed row for write_rows. The redraw follows the new text, with no highlight left to
        // paint.
        s.selection.on = false;
        tell_forms_selection();
        write_rows(rows, s.selection.start.row);
        draw_selection();
    }
    return text;
}

void textwin_copy(bool cut) {
    auto& s = textwin();
    // Kept from before the deletion: it is where the cursor belongs after a cut.
    const text_cell start = s.selection.start;
    const std::optional<std::string> text =
        textwin_selection_take(take_copy | take_crlf | (cut ? take_delete : 0));
    if (text) {
        // Text on this desktop's clipboard ends its lines with a bare line feed, so the carriage
        // returns are left out; the byte count includes the terminator.
        std::string plain;
        for (char c : *text)
            if (c != '\r' && c != '\0') plain += c;
        // The length passed on is one more than the text's, and that sum still has to fit an int.
        if (plain.size() < std::size_t(std::numeric_limits<int>::max()))
            Put_scrap(s.window, plain.c_str(), int(plain.size()) + 1);
    }
    // Copying ends the selection. After a cut it is gone already, and the cursor goes to the cut's
    // place.
    if (!cut) {
        selection_off();
    } else if (s.cursor_shown) {
        // The field editor may be running on the old text, so it is stopped first and the edit
        // loop starts it again at the cell.
        textwin_cursor_request(start.row, start.column, true);
    } else {
        textwin_cursor_set(cursor_from_cell | cursor_scroll, start.column, start.row);
    }
    redraw_all();
}

std::optional<std::string> get_scrap_text() {
    // One read of the whole text: counting first and copying in a second call could meet a longer
    // text that another program put on the clipboard in between.
    std::string text;
    // A failed read gives no value, while an empty text comes back as an empty string;
    // textwin_paste tests for both.
    if (Get_scrap_text(text) != 0) return std::nullopt;
    return text;
}

void textwin_paste_at(std::string_view text, text_cell at) {
    auto& s = textwin();
    // These go in as the place to paste at and come back as the cell just after the pasted text,
    // where the cursor is then put. A refused paste changes neither the flags nor the cursor.
    int row = at.row, column = at.column;
    if (PN_paste_text_into_field(s.form, tw_field, row, column, text) != 0) return;
    s.rows_changed = true;
    s.modified = true;
    if (s.cursor_shown)
        textwin_cursor_request(row, column, true);
    else
        textwin_cursor_set(cursor_from_cell | cursor_scroll, column, row);
    redraw_all();
}

void textwin_paste(int hint_x, int hint_y) {
    auto& s = textwin();
    const std::optional<std::string> text = get_scrap_text();
    // Tested before the selection is touched, so with nothing to paste the selected text stays.
    if (!text || text->empty()) {
        hint(hint_x + 20, hint_y + 20, "No text available to paste", "", "");
        return;
    }
    text_cell at = s.cursor;
    if (s.selection.on) {
        // The start cell still marks the right spot after the deletion, because the text that
        // followed the selection closes up to it.
        at = s.selection.start;
        textwin_selection_take(take_delete);
    }
    textwin_paste_at(*text, at);
}

int PN_paste_text_into_field(FI_form* form, int gadget, int& row, int& column, std::string_view text) {
    if (!form || gadget == 0 || row < 0 || column < 0 || text.empty()) {
        base::print_status("Error: PN_paste_text_into_field: Bad parameters.\n");
        return 1;
    }
    int count = 0;
    FIfield_get_row_count(form, gadget, count);
    // A row below the last one is allowed: with 2 rows and row 4 there are five strings, the last
    // three empty. As row 4 is empty, the column must then be 0.
    std::vector<std::string> rows(std::size_t(std::max(count, row + 1)));
    for (int r = 0; r < count; ++r) {
        int length = 0, select = 0, position = 0;
        FIfield_get_text_length(form, gadget, r, 0, length);
        FIfield_get_text(form, gadget, r, 0, length + 1, rows[std::size_t(r)], select, position);
    }
    text_cell at{row, column};
    if (!paste_into_rows(rows, at, text)) {
        base::print_status("Error: PN_paste_text_into_field: Bad parameters.\n");
        return 1;
    }
    // A paste never lowers the number of rows, so none has to be deleted, and the rows above the
    // paste place are untouched. `row` must keep its old value until this loop is done.
    for (int r = row; r < int(rows.size()); ++r)
        FIfield_set_text(form, gadget, r, 0, rows[std::size_t(r)], 0);
    row = at.row;
    column = at.column;
    return 0;
}

int cmd_text_clipboard(int command) {
    auto& s = textwin();
    if (!s.form) return 0;
    switch (command) {
    case 1:
        // Copying is allowed in view mode as well; cut and paste change the text and need edit
        // mode.
        if (!s.selection.on) return 0;
        textwin_copy(false);
        return 1;
    case 2:
        if (!s.edit_mode || !s.selection.on) return 0;
        textwin_copy(true);
        return 1;
    case 3:
        if (!s.edit_mode || !(s.cursor_shown || s.selection.on)) return 0;
        textwin_paste(120, 120);
        return 1;
    default:
        return 0;
    }
}

// Prepares the window alone: the rows still have to be filled, and textwin_edit_loop does the
// editing. textwin_end_edit undoes these steps.
void textwin_begin_edit() {
    auto& s = textwin();
    if (!s.form) return;
    FIgad_hide(s.form, tw_title);
    for (int label : {tw_accept, tw_cancel, tw_cut, tw_paste, tw_goto_cursor})
        FIgad_show(s.form, label);
    s.edit_mode = true;
    FIfield_set_select_mode(s.form, tw_field, 0, 0);
}

void textwin_end_edit() {
    auto& s = textwin();
    if (!s.form) return;
    FIgad_hide(s.form, tw_title);
    for (int label : {tw_accept, tw_cancel, tw_cut, tw_paste, tw_goto_cursor})
        FIgad_hide(s.form, label);
    // Edit mode is off and the kept title is back before status_edit_ended lets the held output
    // through.
    s.edit_mode = false;
    textwin_set_title(s.title);
    FIfield_set_select_mode(s.form, tw_field, 0, 1);
    FIgad_show(s.form, tw_field);
    // Status output held while the text was edited comes now.
    status_edit_ended();
}

// Leaves `modified` and `start_queued` alone: textwin_edit_loop calls this at its end and reads
// `modified` afterwards, and it clears start_queued itself at its beginning.
void textwin_reset_edit() {
    auto& s = textwin();
    s.selection.on = false;
    if (s.form) tell_forms_selection();
    s.rows_changed = true;
    // Must come before editor_running is cleared, since editor_in_field depends on it and the
    // editor's cursor would stay on the screen.
    if (s.form && editor_in_field()) FIfield_show_cursor(s.form, tw_field, 0, 0);
    s.cursor_shown = false;
    s.editor_running = false;
    s.key_to_editor = false;
    s.request = cursor_request{};
    s.redraw_row = -1;
    s.cursor = text_cell{};
    s.first_row = s.first_column = 0;
    if (s.form && textwin_num_rows() > 0) {
        FIfield_set_active_row(s.form, tw_field, 0, 0);
        FIfield_set_active_char(s.form, tw_field, 0, 0, 0);
    }
}

textwin_hook_table& textwin_hooks() {
    // Made at the first call, so other code can set its hooks at any point of start-up.
    static textwin_hook_table hooks;
    return hooks;
}

void textwin_cursor_set(int flags, int a, int b) {
    auto& s = textwin();
    if (!s.form) return;
    // Values below cursor_at take a cursor away and ignore a and b; the others go on to name a
    // cell.
    if (flags < cursor_at) {
        if ((flags & (cursor_hide | cursor_stop)) && editor_in_field())
            FIfield_show_cursor(s.form, tw_field, 0, 0);
        if (flags & cursor_stop) {
            // Worked out before the flags are cleared. Redrawing the rows is how the window's own
            // bar is erased; a running editor's cursor was already hidden above.
            const bool own_cursor = s.cursor_shown && !s.editor_running;
            s.cursor_shown = false;
            // Clearing this makes textwin_edit_event return to a running editor instead of waiting
            // on, which lets its entry end.
            s.editor_running = false;
            if (own_cursor) draw_selection();
        }
        return;
    }
    // Without a pixel or cell flag the cursor's own cell is used, and is limited again because the
    // text may have become shorter.
    text_cell c = s.cursor;
    if (flags & cursor_from_pixel)
        c = textwin_cell_at(a, b);
    else if (flags & cursor_from_cell)
        c = {b, a};
    c = clamp_cell(c);
    if (s.cursor_shown && !s.editor_running) {
        // The window's own bar goes before the cursor moves.
        s.cursor_shown = false;
        draw_selection();
        s.cursor_shown = true;
    }
    s.cursor = c;
    if (flags & cursor_scroll) {
        scroll_to(c);
        // The library wants the place within the visible part as well, so this has to follow
        // scroll_to: row 12 with first row 3 is position 9.
        const int row_pos = c.row - s.first_row, char_pos = c.column - s.first_column;
        // A running editor inside its entry can have its cursor moved at once. One that is queued
        // picks up the active row and character instead. Otherwise a start is asked for, which
        // arrives later as a command event.
        if (editor_in_field() && s.in_entry) {
            FIfield_place_cursor(s.form, tw_field, c.row, row_pos, 0, 0, c.column, char_pos);
        } else if (s.start_queued || (flags & cursor_place)) {
            // The editor is about to start, and starts at the active row and character.
            FIfield_set_active_row(s.form, tw_field, c.row, row_pos);
            FIfield_set_active_char(s.form, tw_field, 0, c.column, char_pos);
        } else if (FIfield_edit_at(s.form, tw_field, c.row, row_pos, 0, 0, c.column, char_pos) == FI_ST_OK) {
            s.start_queued = true;
        }
        install_edit_wait();
        s.editor_running = true;
        return;
    }
    if (flags & cursor_record) {
        // The cursor counts as shown although no editor runs, so keys still reach route_key, which
        // starts the editor when text is typed.
        install_edit_wait();
        s.editor_running = false;
        return;
    }
    draw_own_cursor();
}

void textwin_cursor_request(int row, int column, bool force) {
    // The editor is stopped first; carry_out_request can act once the library has returned from
    // the editor's entry to the edit loop.
    textwin_cursor_set(cursor_stop, 0, 0);
    textwin().request = cursor_request{true, {row, column}, force};
}

int textwin_edit_event(std::uint32_t mask, std::uint32_t& kind) {
    auto& s = textwin();
    for (;;) {
        // Asked again on each pass, because handling one event can change the answer for the next.
        const bool routed = !s.plain_waits && s.form;
        if (routed && s.cursor_shown) take_over_editor();
        if (s.saved_wait)
            s.saved_wait(mask, kind);
        else
            Await_first_kind(mask, kind);
        if (!routed || !route_event(kind)) return 0;
        kind = 0;
        // The running editor goes on waiting unless the window stopped it or the edit ended.
        const bool editor_goes_on =
            s.in_entry && editor_in_field() && s.edit_result == 0 && !s.request.pending;
        // Called straight from the edit loop, in_entry is false and each used event returns here,
        // so the loop can carry out requests. Called from within the editor's entry, the wait
        // continues, as the used event does not concern the editor.
        if (!editor_goes_on) return 0;
    }
}

int textwin_edit_loop(std::optional<std::string>& text, bool* ended_by_cancel) {
    auto& s = textwin();
    text.reset();
    if (!s.form) return 1;
    s.edit_result = 0;
    s.start_queued = false;
    close_startup_log();
    textwin_reset_edit();
    // Filling the rows before the edit may have set the flag, and that must not count as a change
    // by the user.
    s.modified = false;
    textwin_cursor_set(cursor_from_cell | cursor_scroll, 0, 0);
    redraw_all();
    // The text is edited while the views go on being clicked, to place and point at things.
    const FormKeptAbove kept(s.form);
    while (s.edit_result == 0) {
        std::uint32_t kind = 0;
        textwin_edit_event(textwin_edit_wait_mask, kind);
        // Kind 0 means the window used the event, so nothing is left to hand on.
        if (kind != 0) hand_on(kind);
        if (s.redraw_row >= 0) {
            FIfield_draw_row(s.form, tw_field, 0, s.redraw_row);
            s.redraw_row = -1;
        }
        // Comes after hand_on, which returns from an editor's start once the editor has ended, so
        // a request never meets an editor inside its entry.
        carry_out_request();
    }
    if (ended_by_cancel) *ended_by_cancel = s.edit_result == 1;
    const int result = s.edit_result;
    // The reset may hide the editor's cursor and clears the cursor state before the library gets
    // its own wait back. The flag tested next survives it.
    textwin_reset_edit();
    give_back_wait();
    // Both end buttons give 0 and no text here; a caller that must tell them apart uses
    // ended_by_cancel.
    if (!s.modified) return 0;
    if (result == 1) return 1;
    text = joined_rows();
    return 0;
}

void textwin_drag_select(int x, int y) {
    auto& s = textwin();
    s.anchor = textwin_cell_at(x, y);
    extend_to(s.anchor, 2);
    for (;;) {
        std::uint32_t pending = 0;
        Await_event_kinds(EV_BUTTON | EV_CROSSING, pending);
        CrossingEvent c;
        // Waiting crossing events are emptied in one go, so they lead to one scroll step instead
        // of one each.
        while (Take_crossing_event(c) == 0) {
        }
        if (pending & EV_BUTTON) {
            ButtonEvent b;
            if (Take_button_event(b) != 0) continue;
            if (b.button == select_button && (b.transition == 0 || b.transition == 6)) {
                extend_to(textwin_cell_at(b.x, b.y), 5);
                return;
            }
            // Another button event during the drag abandons the selection so far and begins a new
            // one at its own place.
            selection_off();
            s.anchor = textwin_cell_at(b.x, b.y);
            extend_to(s.anchor, 2);
            continue;
        }
        int px = 0, py = 0, inside = 0;
        if (Query_pointer(s.window, px, py, inside) != 0) continue;
        // Each pass moves by at most one row and one column. Zero is the lower limit; beyond the
        // other end the position is read back from the field instead of being assumed.
        int top = s.first_row, left = s.first_column;
        if (py < s.field_top) --top;
        if (py >= s.field_bottom) ++top;
        if (px < s.field_left) --left;
        if (px >= s.field_right) ++left;
        const bool scrolled = top != s.first_row || left != s.first_column;
        if (scrolled) {
            FIfield_scroll_to(s.form, tw_field, std::max(0, top), 0, std::max(0, left));
            FIfield_get_top_row(s.form, tw_field, s.first_row);
            FIfield_get_left_char(s.form, tw_field, 0, s.first_column);
        }
        extend_to(textwin_cell_at(px, py), scrolled ? 4 : 5);
    }
}

int textwin_button(FI_form* form, int x, int y, int button, int transition, int time) {
    auto& s = textwin();
    if (!inside_field(x, y)) {
        // The library gets the press first, as it may scroll the field or work a gadget. The kept
        // scroll position is still the old one afterwards, which is how a scroll is noticed below.
        FIf_handle_button(form, x, y, button, transition, time);
        const int old_top = s.first_row, old_left = s.first_column;
        read_scroll();
        if (editor_in_field()) {
            int row = 0, column = 0, position = 0;
            FIfield_get_active_row(s.form, tw_field, row, position);
            FIfield_get_active_char(s.form, tw_field, 0, column, position);
            // The edit loop redraws the editor's row later. A row whose cursor lies in the
            // selection is left out, since a plain redraw would wipe its highlight.
            if (!textwin_in_selection(row, column)) s.redraw_row = row;
        }
        const bool on_bar = button == select_button && x >= s.field_right &&
                            x <= s.field_right + scroll_bar_width && y >= s.field_top &&
                            y <= s.field_bottom - scroll_bar_buttons;
        if (s.first_row != old_top || s.first_column != old_left || on_bar) redraw_all();
        // Not forced, so after scrolling the cursor away the view stays put. A request made during
        // the library's call has already cleared cursor_shown and is not replaced here, and after
        // an end button no restart is wanted.
        if (s.cursor_shown && s.edit_result == 0)
            textwin_cursor_request(s.cursor.row, s.cursor.column, false);
        return 1;
    }
    if (button == reset_button) {
        textwin_cursor_set(cursor_stop, 0, 0);
        selection_off();
        return 1;
    }
    // The quick paste inserts the selected text at the cursor without touching the clipboard. It
    // is read before the selection is dropped, and the original text stays in its place.
    if (button == ctrl_left_button) {
        if (s.selection.on && s.cursor_shown) {
            const text_cell at = s.cursor;
            std::optional<std::string> copy = textwin_selection_take(take_copy);
            selection_off();
            if (copy) textwin_paste_at(*copy, at);
        } else {
            hint_at_form("The cursor must be active and some", "text must be highlighted in order",
                         "to perform a quick paste.");
        }
        return 1;
    }
    if (button != select_button || transition == 0) return 1;
    // These transitions begin a drag; the remaining nonzero ones place the cursor, and do so in
    // edit mode alone.
    if (transition == 1 || transition == 3 || transition == 5 || transition == 7) {
        selection_off();
        textwin_drag_select(x, y);
        // The drag may have scrolled the field, so the cursor returns to its cell if that is still
        // visible and is otherwise recorded.
        if (s.cursor_shown) textwin_cursor_request(s.cursor.row, s.cursor.column, false);
        return 1;
    }
    if (!s.edit_mode) return 1;
    // With no cursor shown the editor can be started directly. With one shown it has to stop
    // first, so the cell is worked out now and left to the edit loop as a request.
    if (!s.cursor_shown) {
        if (textwin_hooks().hide_keyin_prompt) textwin_hooks().hide_keyin_prompt();
        textwin_cursor_set(cursor_from_pixel | cursor_scroll, x, y);
    } else {
        const text_cell at = textwin_cell_at(x, y);
        textwin_cursor_request(at.row, at.column, false);
    }
    return 1;
}

void textwin_notify(int, int gadget, double, FI_form*) {
    auto& s = textwin();
    switch (gadget) {
    case tw_font: {
        // The chooser waits for its own events, which must not be routed into the text behind it.
        const plain_waits_while_open plain;
        textwin_font_form_run();
        break;
    }
    case tw_cut:
        if (s.selection.on)
            textwin_copy(true);
        else
            hint_at_form("Some text must be highlighted to", "perform a copy to the buffer and",
                         "have it deleted from the field.");
        break;
    case tw_copy:
        if (s.selection.on)
            textwin_copy(false);
        else
            hint_at_form("Some text must be highlighted to", "perform a copy to the buffer.", "");
        break;
    case tw_paste:
        if (s.cursor_shown || s.selection.on) {
            int x = 0, y = 0;
            FIf_get_origin(s.form, x, y);
            textwin_paste(x, y);
        } else {
            hint_at_form("The cursor must be active or some", "text must be highlighted in order",
                         "to paste text from the buffer.");
        }
        break;
    case tw_cancel:
        // Any value but 0 ends textwin_edit_loop: 1 gives the text up, 2 hands it back if it
        // changed.
        s.edit_result = 1;
        break;
    case tw_accept:
        s.edit_result = 2;
        break;
    case tw_goto_cursor:
        if (s.cursor_shown) {
            // Forced, because the cell is typically out of view when this is asked for, and an
            // unforced request would merely record it.
            textwin_cursor_request(s.cursor.row, s.cursor.column, true);
        } else {
            hint_at_form("The cursor must be active in", "order to go to the cursor.", "");
        }
        break;
    default:
        break;
    }
}

} // namespace pn

/*
 * Keeps one text window, a form with a title, a scrolling text field and a row of buttons, and a
 * second form for choosing its font. The functions share the static textwin_state, which holds the
 * title, the scroll position and a cached copy of the field's geometry. Creation, resizing and
 * font changes lead to textwin_layout_after_resize, which refits the field, clamps the scroll
 * position and then places title and buttons. Printing functions fill rows, scroll, and show the
 * field last. Creation ends by making the window the destination of status output.
 */
#include "pn/ui/text_window.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/status_output.hpp"
#include "winsys/buttons.hpp"
#include "winsys/events.hpp"
#include "winsys/fonts.hpp"
#include "winsys/streams.hpp"
#include "winsys/windows.hpp"

namespace pn {
namespace {

using namespace forms;

constexpr std::string_view face_normal = "mono821";
constexpr std::string_view face_bold = "mono821b";
/// Every gadget of the form file is moved by this much once, at creation.
constexpr int gadget_shift_x = -7, gadget_shift_y = -4;
/// The field takes the form's size less these margins.
constexpr int field_margin_w = 37, field_margin_h = 40;
/// Room the field's scroll bar leaves at the form's right edge.
constexpr int bar_margin_right = 4;
/// Bounds of the title line in view mode and edit mode, from the field's edges; in edit mode it
/// ends this far left of the cancel button.
constexpr int title_left_view = 56, title_right_view = 5;
constexpr int title_left_edit = 137, title_gap_edit = 4;
/// Where the accept and cancel buttons stand left of the field's right edge, less their width.
constexpr int accept_from_right = 2, cancel_from_right = -25;
/// The longest description or label name the wrapped rows align.
constexpr int wrapped_name_limit = 1000;
// The width of the name column is taken off this to get the longest value: beside names 20 wide,
// 1002 characters remain.
constexpr int wrapped_value_limit = 1022;

FI_form*& form() {
    return textwin().form;
}

// A form alone is not enough: textwin_create stores window 0 when the form has no window, and
// status output then treats the text window as absent.
bool exists() {
    return textwin().form && textwin().window != 0;
}

// Copies the field's place and size into the state. Title, buttons and scroll clamping read these
// copies and not the gadget, so this must run again after a change of rows, columns or font.
void field_geometry() {
    auto& s = textwin();
    int x = 0, y = 0, w = 0, h = 0;
    FIgad_get_origin(s.form, tw_field, x, y);
    FIgad_get_size(s.form, tw_field, w, h);
    s.field_left = x;
    s.field_top = y;
    s.field_width = w;
    s.field_height = h;
    s.field_right = x + w;
    s.field_bottom = y + h;
    FIfield_get_visible_rows(s.form, tw_field, s.visible_rows);
    FIfield_get_visible_chars(s.form, tw_field, 0, s.visible_columns);
}

/// The right edge of the field's scroll bar. A bar too short to stack its arrows lays them side by
/// side and grows wider than the margin right of the field holds.
int bar_right() {
    FI_gadget* field = fi_find_gadget(form(), tw_field);
    // Zero, here and for a field without a bar, lies left of the limit in
    // textwin_layout_after_resize, so no columns are given up.
    if (!field) return 0;
    const FI_field_part& f = fi_field(*field);
    return f.bar ? int(f.bar->x2) : 0;
}

/// Title bounds: left and right of the area above the field.
/// Left edge of a button above the field's right end.
int right_button_x(int from_right) {
    int w = 0, h = 0;
    FIgad_get_size(form(), tw_accept, w, h);
    // The accept button's width serves for both buttons. With buttons_right at 600 and a width of
    // 20, accept stands at 600 + 2 - 20 = 582 and cancel at 600 - 25 - 20 = 555.
    return textwin().buttons_right + from_right - w;
}

void title_bounds(int& left, int& right) {
    auto& s = textwin();
    if (s.edit_mode) {
        left = s.field_left + title_left_edit;
        // With cancel at 555 the title has to end at 551.
        right = right_button_x(cancel_from_right) - title_gap_edit;
    } else {
        left = s.field_left + title_left_view;
        right = s.form_width - title_right_view;
    }
}

void title_erase() {
    if (form()) FIgad_hide(form(), tw_title);
}

// Sets the whole title to measure it, shortens the gadget's text if it is too wide, then positions
// and shows it. The title in the state stays whole, so a wider window later shows more of it.
void title_centre() {
    auto& s = textwin();
    if (!s.form) return;
    int left = 0, right = 0;
    title_bounds(left, right);
    // A title longer than its area is cut at the area's end; its face has one width for every
    // character.
    FIgad_set_text(s.form, tw_title, s.title);
    int w = 0, h = 0;
    FIgad_get_size(s.form, tw_title, w, h);
    if (w > right - left && !s.title.empty()) {
        // A title of 50 characters that measures 400 in an area 200 wide keeps 200 * 50 / 400 = 25
        // characters.
        const std::size_t fit = std::size_t(std::max(0, right - left)) * s.title.size() / std::size_t(w);
        FIgad_set_text(s.form, tw_title, std::string_view(s.title).substr(0, fit));
        FIgad_get_size(s.form, tw_title, w, h);
    }
    // With the field's top at 40 and a title 16 high this gives (40 - 16 - 8) / 2 + 6 = 14.
    const int y = (s.field_top - h - 8) / 2 + 6;
    // In edit mode the title is centred between the two groups of buttons, in view mode over the
    // field itself.
    int x = s.edit_mode ? left + (right - left) / 2 - w / 2 : s.field_left + s.field_width / 2 - w / 2;
    // A title centred over the field could begin left of its area; it is pushed right to the
    // area's start.
    x = std::max(x, left);
    FIgad_set_origin(s.form, tw_title, x, y);
    FIgad_show(s.form, tw_title);
}

void place_buttons() {
    auto& s = textwin();
    int bw = 0, bh = 0;
    FIgad_get_size(s.form, tw_accept, bw, bh);
    // The buttons share one line, ending 2 pixels above the field as measured by the accept
    // button. The cached geometry and buttons_right must be current here.
    const int y = s.field_top - bh - 2;
    FIgad_set_origin(s.form, tw_accept, right_button_x(accept_from_right), y);
    FIgad_set_origin(s.form, tw_cancel, right_button_x(cancel_from_right), y);
    const int x = s.field_left;
    FIgad_set_origin(s.form, tw_font, x - 2, y);
    FIgad_set_origin(s.form, tw_copy, x + 25, y);
    FIgad_set_origin(s.form, tw_cut, x + 52, y);
    FIgad_set_origin(s.form, tw_paste, x + 79, y);
    FIgad_set_origin(s.form, tw_goto_cursor, x + 106, y);
}

/// The longest of the visible rows.
int widest_visible_row() {
    auto& s = textwin();
    const int rows = textwin_num_rows();
    int widest = 0;
    // The upper bound stops at the last row, as fewer rows than the field can show may be present.
    for (int r = s.first_row; r < std::min(rows, s.first_row + s.visible_rows); ++r)
        widest = std::max(widest, int(textwin_get_row_text(r).size()));
    return widest;
}

void put_rows_from(int row, std::string_view text) {
    // An empty piece that ends the text is no row: a text ending in two newlines adds no empty row.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            textwin_set_row(text, row);
            return;
        }
        const std::string_view piece = text.substr(0, end);
        // A lone newline writes nothing, while "a\n\nb" gives three rows, the middle one empty.
        if (!(piece.empty() && end + 1 == text.size())) textwin_set_row(piece, row++);
        text.remove_prefix(end + 1);
    }
}

// Called by the chooser form from within the event loop of textwin_font_form_run and answers it
// through font_done and font_choice.
void font_notify(int, int gadget, double, FI_form*) {
    auto& s = textwin();
    // Set before the label is checked: a gadget that is not a font button also ends the loop, but
    // leaves no choice.
    s.font_done = true;
    if (gadget < font_first_button || gadget > font_last_button) return;
    s.font_choice = gadget;
    FIf_hide(s.font_form);
    // Labels go in pairs, the even one normal and the odd one bold: 14 gives index 14 / 2 - 6 = 1
    // in the normal face, and 15 gives index 1 in bold.
    textwin_set_font(gadget / 2 - 6, gadget % 2 == 1);
}

void window_event(int, int code, FI_form*) {
    // The layout comes first, so that the selection update below works with the new geometry.
    if (code == FI_EV_RESIZED) textwin_layout_after_resize();
    if (code == FI_EV_RESIZED || code == FI_EV_AREA_REDRAWN || code == FI_EV_DRAWN) {
        auto& s = textwin();
        if (s.selection.on) textwin_select_update(3, 0, 0, 0, 0);
    }
}

/// Makes the window the destination of status output.
void connect_status_output() {
    status_text_window w;
    w.exists = [] { return exists(); };
    w.editing = [] { return textwin().edit_mode; };
    w.set_title = [](std::string_view t) { textwin_set_title(t); };
    w.clear = [] { textwin_clear(); };
    // Marks the field hidden while rows are written; textwin_show at the end makes it visible
    // again.
    w.set_append_mode = [] { textwin_field_mode(); };
    w.row_count = [] { return textwin_num_rows(); };
    w.set_row = [](int row, std::string_view text) { textwin_set_row(text, row); };
    w.scroll_to_end_and_show = [] {
        textwin_scroll(0);
        textwin_show();
    };
    set_status_text_window(std::move(w));
}

} // namespace

textwin_state& textwin() {
    static textwin_state s;
    return s;
}

// Gives back forms, font and wait routine before the state is replaced, because the state holds
// the sole handles to them known here.
void reset_text_window() {
    auto& s = textwin();
    if (s.form) FIf_destroy(s.form);
    if (s.font_form) FIf_destroy(s.font_form);
    // A negative handle means that no bitmap font is loaded.
    if (s.bitmap_font >= 0) winsys::release_font(s.bitmap_font);
    if (s.wait_installed)
        FIlib_window_ops().await_first_kind =
            s.saved_wait ? s.saved_wait : await_routine(winsys::Await_first_kind);
    s = textwin_state{};
}

int textwin_window() {
    return textwin().window;
}

// Builds both forms, sizes and places the window from the settings and shows it. A second call
// does nothing while the form exists. When either form fails to load, both pointers end null, so a
// later call can try again.
void textwin_create(const window_settings& settings) {
    auto& s = textwin();
    if (s.form) return;
    FI_status st = FIf_new(textwin_form_label, "textwin.frm", textwin_notify, s.form);
    if (st != FI_ST_OK) {
        s.form = nullptr;
        winsys::Note_printf("Error (%d): creating textwin.frm form\n", int(st));
        return;
    }
    st = FIf_new(font_form_label, "font.frm", font_notify, s.font_form);
    if (st != FI_ST_OK) {
        FIf_destroy(s.form);
        s.form = nullptr;
        s.font_form = nullptr;
        winsys::Note_printf("Error (%d): creating font.frm form\n", int(st));
        return;
    }
    // The form file's title stands until the program sets one.
    if (s.title.empty()) FIgad_get_text(s.form, tw_title, s.title);
    std::uint32_t attributes = 0;
    FIf_get_attributes(s.form, attributes);
    FIf_set_attributes(s.form, attributes | FI_FORM_PLAIN);
    for (int label = tw_field; label <= tw_goto_cursor; ++label) {
        int x = 0, y = 0;
        // Labels in the range for which the form has no gadget are passed over.
        if (FIgad_get_origin(s.form, label, x, y) == FI_ST_OK)
            FIgad_set_origin(s.form, label, x + gadget_shift_x, y + gadget_shift_y);
    }
    // Read before the settings change the size, so these hold the form file's own size.
    FIf_get_size(s.form, s.designed_width, s.designed_height);
    // Settings smaller than the minimum, such as a zero size from an empty record, are raised to
    // it.
    const int w = std::max(int(settings.width), textwin_min_width);
    const int h = std::max(int(settings.height), textwin_min_height);
    FIf_set_size(s.form, w, h);
    FIf_set_origin(s.form, settings.x, settings.y);
    s.form_width = w;
    s.form_height = h;
    textwin_end_edit();
    textwin_reset_edit();
    textwin_set_font(textwin_initial_font, false);
    FIf_set_collapse_origin(s.form, settings.collapse_x, settings.collapse_y);
    if (settings.collapsed) FIf_collapse(s.form);
    FIf_set_window_event_routine(s.form, window_event);
    FIf_set_button_routine(s.form, textwin_button);
    textwin_layout_after_resize();
    set_next_form_window(form_window_caption, translate("Text Window"));
    FIf_show(s.form);
    int window = -1;
    FIf_get_window(s.form, window);
    // Zero stands for no window throughout the state, which is what exists() tests.
    s.window = window > 0 ? window : 0;
    FIf_set_min_size(s.form, textwin_min_width, textwin_min_height);
    if (s.window) winsys::Set_icon_position(s.window, settings.collapse_x, settings.collapse_y);
    // Until the first call of this, status texts take the route for a missing window.
    connect_status_output();
}

// Fits the field to the form's present size, keeps the scroll position within the text, then
// places title and buttons. The steps build on each other: rows before columns, the first row
// before the first column, and the field before what stands above it.
void textwin_layout_after_resize() {
    auto& s = textwin();
    if (!s.form) return;
    int W = 0, H = 0;
    FIf_get_size(s.form, W, H);
    field_geometry();
    if (s.field_width > 0 && s.field_height > 0) {
        // Scales the present columns by the ratio of widths: in a form 637 wide, a field of 50
        // columns measuring 400 gets (637 - 37) * 50 / 400 = 75. The test above keeps the divisors
        // from being zero, and at least one column stays.
        const int columns = std::max(1, (W - field_margin_w) * s.visible_columns / s.field_width);
        const int rows = std::max(1, (H - field_margin_h) * s.visible_rows / s.field_height);
        FIfield_set_visible_chars(s.form, tw_field, 0, columns);
        FIfield_set_visible_rows(s.form, tw_field, rows);
        // The margin leaves no room for the horizontal scroll buttons under the field: rows go
        // until they and the last row lie inside the form.
        for (int fewer = rows - 1; fewer >= 1; --fewer) {
            // Measured afresh on each pass, as the pass before may have taken a row away. The
            // first pass tests the size just set, and one row always remains.
            field_geometry();
            if (s.field_bottom + field_scroll_band_height <= H) break;
            FIfield_set_visible_rows(s.form, tw_field, fewer);
        }
        field_geometry();
        // Taken before columns are given up for the bar, so the buttons keep their place when the
        // field narrows.
        s.buttons_right = s.field_right;
        // A field so low that its bar lays the arrows side by side gives up columns for them.
        for (int fewer = columns - 1; fewer >= 1 && bar_right() > W - bar_margin_right; --fewer)
            FIfield_set_visible_chars(s.form, tw_field, 0, fewer);
    }
    s.form_width = W;
    s.form_height = H;
    field_geometry();
    // Covers the case where the block above was skipped, or the field ends further right than
    // recorded.
    if (s.buttons_right < s.field_right) s.buttons_right = s.field_right;
    const int count = textwin_num_rows();
    // With 100 rows, 30 of them visible, a first row of 80 is pulled back to 70, so the field does
    // not show empty space below the text.
    if (count <= s.visible_rows)
        s.first_row = 0;
    else if (s.first_row + s.visible_rows > count)
        s.first_row = count - s.visible_rows;
    // Measures the rows in view, so first_row must be settled before this.
    const int widest = widest_visible_row();
    if (widest <= s.visible_columns)
        s.first_column = 0;
    else if (s.first_column + s.visible_columns > widest)
        s.first_column = widest - s.visible_columns;
    FIfield_scroll_to(s.form, tw_field, s.first_row, 0, s.first_column);
    // Title and buttons are placed from the field's edges and buttons_right, which are final from
    // here on.
    title_erase();
    title_centre();
    place_buttons();
    FIgad_show(s.form, tw_field);
}

void textwin_set_title(std::string_view text) {
    auto& s = textwin();
    // Stored even without a form; textwin_create then keeps this title instead of the form file's.
    s.title = std::string(text);
    if (!s.form) return;
    title_erase();
    title_centre();
}

std::string textwin_get_title() {
    return textwin().title;
}

// Empties the field and returns scroll position, cursor and selection to their start. The title is
// left as it is.
void textwin_clear() {
    auto& s = textwin();
    if (!s.form) return;
    int rows = 0;
    FIfield_get_row_count(s.form, tw_field, rows);
    if (rows > 0) FIfield_delete_rows(s.form, tw_field, 0, rows);
    FIfield_set_row_count(s.form, tw_field, 0);
    FIfield_set_active_row(s.form, tw_field, 0, 0);
    FIfield_set_active_char(s.form, tw_field, 0, 0, 0);
    s.first_row = s.first_column = 0;
    s.cursor = text_cell{};
    s.rows_changed = true;
    s.selection.on = false;
    // Ends collecting in status output, so the next status text sets its own title and clears
    // again. During a status append collecting is turned back on afterwards.
    close_startup_log();
}

int textwin_num_rows() {
    auto& s = textwin();
    int rows = 0;
    if (s.form) FIfield_get_row_count(s.form, tw_field, rows);
    return rows;
}

void textwin_set_row(std::string_view text, int row) {
    auto& s = textwin();
    if (!s.form || row < 0) return;
    // One trailing newline is dropped, as a row is a single line; further ones stay in the text.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    FIfield_set_text(s.form, tw_field, row, 0, text, 0);
    s.rows_changed = true;
}

std::string textwin_get_row_text(int row) {
    auto& s = textwin();
    std::string text;
    if (!s.form || row < 0 || row >= textwin_num_rows()) return text;
    int length = 0;
    // The row's own length sets the limit of the read, so long rows are not cut.
    FIfield_get_text_length(s.form, tw_field, row, 0, length);
    int select = 0, position = 0;
    FIfield_get_text(s.form, tw_field, row, 0, length + 1, text, select, position);
    return text;
}

// Adds the hidden attribute to those the field already has. A caller that fills rows after this
// has to finish with textwin_show.
void textwin_field_mode() {
    auto& s = textwin();
    if (!s.form) return;
    int attributes = 0;
    FIgad_get_attributes(s.form, tw_field, attributes);
    FIgad_set_attributes(s.form, tw_field, attributes | FI_ATTR_HIDDEN);
}

void textwin_show() {
    auto& s = textwin();
    if (!s.form) return;
    FIgad_show(s.form, tw_field);
    // A show that is not part of a status append ends the start-up collection and closes its log.
    close_startup_log();
}

// Flag 0 shows the end of the text, other values its beginning.
void textwin_scroll(int flag) {
    auto& s = textwin();
    if (!s.form) return;
    const int rows = textwin_num_rows();
    // With 100 rows and 30 visible the top row becomes 70; a text shorter than the field starts at
    // row 0.
    const int top = flag == 0 ? std::max(0, rows - s.visible_rows) : 0;
    // The active row moves along to the new top row, held to the last existing row; an empty field
    // has no row to activate.
    if (rows > 0) FIfield_set_active_row(s.form, tw_field, std::min(top, rows - 1), 0);
    FIfield_set_top_row(s.form, tw_field, top);
    int position = 0;
    // The state takes what the field reports and not what was asked for, so both agree afterwards.
    FIfield_get_active_row(s.form, tw_field, s.cursor.row, position);
    FIfield_get_top_row(s.form, tw_field, s.first_row);
}

void textwin_hscroll(int column, bool centre) {
    auto& s = textwin();
    if (!s.form) return;
    // With 80 columns visible, centring column 60 puts column 20 at the left edge; for column 30
    // the result would be -10 and is held at 0.
    const int left = std::max(0, centre ? column - s.visible_columns / 2 : column);
    FIfield_set_left_char(s.form, tw_field, 0, left);
    FIfield_get_left_char(s.form, tw_field, 0, s.first_column);
    // The cursor keeps the requested column even where the left edge had to differ from it.
    s.cursor.column = column;
}

void textwin_print_block(int flags, const std::string* title, const std::string* text, int column) {
    if (!form()) return;
    textwin_field_mode();
    if (flags & block_clear) {
        textwin_clear();
        // A blank title replaces the old one, which would not belong to the new text; a given
        // title overrides it below.
        textwin_set_title(" ");
    }
    if (title) textwin_set_title(*title);
    // The text goes after the existing rows; after a clear the count is 0 and it starts at the
    // top.
    if (text) put_rows_from(textwin_num_rows(), *text);
    textwin_scroll(flags & block_show_first ? 1 : 0);
    textwin_hscroll(column, (flags & block_centre_column) != 0);
    textwin_show();
}

// Replaces the window's text. A null text leaves the window empty and its title unchanged, even
// when a title is given.
void textwin_show_text(const std::string* text, const std::string* title, int flag) {
    if (!form()) return;
    textwin_clear();
    if (text) {
        textwin_field_mode();
        if (title) textwin_set_title(*title);
        put_rows_from(0, *text);
        textwin_scroll(flag);
    }
    textwin_show();
}

textwin_edit_text textwin_get_edit_text() {
    textwin_edit_text t;
    t.title = textwin().title;
    t.rows = textwin_num_rows();
    // Each row counts one more than its length, for its line end: the rows "ab" and "" make a
    // total of 4.
    for (int r = 0; r < t.rows; ++r)
        t.total += (long long)textwin_get_row_text(r).size() + 1;
    return t;
}

// Builds rows with names right-aligned in one column and values beside them. The description
// "Bolt, M8" with an attribute MATERIAL of value steel gives a name width of 8 and the rows "
// Bolt, M8" and "MATERIAL steel", with both values starting in the same column. Either pointer may
// be null; with both null there are no rows and the width is 0.
std::vector<std::string> wrapped_rows(const std::vector<label_attribute>* label,
                                      const std::string* description, int& name_width) {
    std::vector<std::string> rows;
    const std::size_t comma = description ? description->find(',') : std::string::npos;
    // Without a comma the whole description counts as a name and can widen the column, though it
    // is printed unpadded.
    name_width = description ? int(comma == std::string::npos ? description->size() : comma) : 0;
    if (label)
        for (const label_attribute& a : *label)
            name_width = std::max(name_width, int(a.name.size()));
    name_width = std::min(name_width, wrapped_name_limit);
    if (description) {
        if (comma == std::string::npos) {
            rows.push_back(*description);
        } else {
            const std::string before =
                description->substr(0, std::min<std::size_t>(comma, wrapped_name_limit));
            // With the name column at its largest, 1000, there is still room for 22 characters.
            const std::string rest =
                description->substr(comma + 1, std::size_t(std::max(0, wrapped_value_limit - name_width)));
            // Padded to one less than the column, so that the comma takes the column's last place
            // when a longer name sets the width.
            rows.push_back(base::format("%*s,%s", std::max(0, name_width - 1), before.c_str(), rest.c_str()));
        }
    }
    if (label)
        for (const label_attribute& a : *label) {
            const std::string name = a.name.substr(0, wrapped_name_limit);
            const std::string value =
                a.value.substr(0, std::size_t(std::max(0, wrapped_value_limit - name_width)));
            rows.push_back(base::format("%*s %s", name_width, name.c_str(), value.c_str()));
        }
    return rows;
}

void textwin_print_wrapped(const std::vector<label_attribute>* label, const std::string* description) {
    if (!form()) return;
    textwin_field_mode();
    textwin_clear();
    int name_width = 0;
    const std::vector<std::string> rows = wrapped_rows(label, description, name_width);
    for (std::size_t r = 0; r < rows.size(); ++r)
        textwin_set_row(rows[r], int(r));
    // Centres the view on the end of the name column, so names and values are visible on both
    // sides of it.
    textwin_hscroll(name_width, true);
    textwin_scroll(1);
    textwin_show();
}

// Changes the face and size of title and field, updates the measured character and row sizes, and
// lays the window out again. The title uses the bold face whatever the field has.
void textwin_set_font(int index, bool bold) {
    auto& s = textwin();
    if (!s.form) return;
    // Keeps the index within the four entries that the size tables are read for.
    index = std::clamp(index, 0, 3);
    s.font_index = index;
    s.bold = bold;
    const float body = float(textwin_body_sizes[index]);
    title_erase();
    FIgad_set_font(s.form, tw_title, face_bold, body);
    // The new size changes the title's width, so it has to be measured and cut again.
    title_centre();
    // Hidden while the font changes, so the rows are drawn again in the new face when shown.
    FIgad_hide(s.form, tw_field);
    FIgad_set_font(s.form, tw_field, bold ? face_bold : face_normal, body);
    int font = -1;
    if (winsys::Load_font_family(bold ? face_bold : face_normal, textwin_bitmap_sizes[index], font) == 0) {
        // An equal handle is the font just loaded and must not be released.
        if (s.bitmap_font >= 0 && s.bitmap_font != font) winsys::release_font(s.bitmap_font);
        s.bitmap_font = font;
        int width = 0;
        // The field's faces have one width for every character, so the letter a stands for the
        // rest. On failure the old width stays.
        if (winsys::Query_string_width(font, "a", width) == 0 && width > 0) s.char_width = width;
    }
    int row_height = 0;
    if (FIfield_get_row_height(s.form, tw_field, row_height) == FI_ST_OK && row_height > 0)
        s.row_height = row_height;
    // Rows and columns are refitted to the new character size here, and the field hidden above is
    // shown again.
    textwin_layout_after_resize();
}

// Runs the font chooser in an event loop of its own and returns the chosen button's offset from
// the first font button, or -1 when nothing was chosen. The font itself has by then been set by
// font_notify, which the form library calls from inside the loop.
int textwin_font_form_run() {
    auto& s = textwin();
    if (!s.form || !s.font_form) return -1;
    FIgad_set_off(s.form, tw_font);
    int fx = 0, fy = 0, bx = 0, by = 0;
    FIf_get_origin(s.form, fx, fy);
    FIgad_get_origin(s.form, tw_font, bx, by);
    // The chooser opens at the font button: its place in the form is added to the form's own
    // origin.
    FIf_set_origin(s.font_form, fx + bx, fy + by);
    FIf_show(s.font_form);
    // Both are reset before the loop, as they still hold the result of the previous run.
    s.font_done = false;
    s.font_choice = -1;
    int result = -1;
    int font_window = -1;
    FIf_get_window(s.font_form, font_window);
    // Pointer moves over the chooser arrive as crossings of its window while it is up.
    std::uint32_t enabled = 0;
    // Remembered so that crossing events are turned off at the end just when they were off before.
    winsys::Query_enabled_kinds(enabled);
    if (font_window >= 0)
        winsys::Set_crossing_mask(font_window,
                                  winsys::crossing_entered | winsys::crossing_left | winsys::crossing_moved);
    winsys::Enable_event_kinds(winsys::EV_CROSSING);
    int current = -1;
    while (!s.font_done) {
        std::uint32_t pending = 0;
        winsys::Await_event_kinds(winsys::EV_BUTTON | winsys::EV_REPAINT | winsys::EV_KEY |
                                      winsys::EV_COMMAND | winsys::EV_CROSSING,
                                  pending);
        if (pending & winsys::EV_CROSSING) {
            winsys::CrossingEvent c;
            // Empties the queue of crossings; the pointer's present position, asked for next, is
            // what counts.
            while (winsys::Take_crossing_event(c) == 0) {
            }
            int x = 0, y = 0, inside = 0, label = 0;
            if (winsys::Query_pointer(font_window, x, y, inside) == 0 &&
                FIf_find_gadget_at(s.font_form, font_group, x, y, label) == FI_ST_OK &&
                label >= font_first_button && label <= font_last_button && label != current) {
                // The highlight follows the pointer from button to button, and the last button
                // stays lit when the pointer leaves it.
                if (current >= 0) FIgad_set_off(s.font_form, current);
                FIgad_set_on(s.font_form, label);
                current = label;
            }
            continue;
        }
        if (pending & winsys::EV_BUTTON) {
            winsys::ButtonEvent b;
            if (winsys::Peek_button_event(b) != 0) continue;
            // Button 2 cancels. Its event is taken from the queue here, so it is not handled again
            // after the chooser closes.
            if (b.button == 2) {
                winsys::Take_button_event(b);
                s.font_done = true;
                result = -1;
                break;
            }
            if (FIlib_process_event(winsys::EV_BUTTON)) {
                // font_notify may have run inside the call above; it ends the loop with a choice,
                // or without one for another gadget.
                if (s.font_done) result = s.font_choice >= 0 ? s.font_choice - font_first_button : -1;
            } else {
                // An event that no form takes is dropped, or the wait would report it again
                // without end.
                FIlib_discard_event(winsys::EV_BUTTON);
            }
            continue;
        }
        const std::uint32_t others = pending & ~winsys::EV_BUTTON;
        if (others && !FIlib_process_event(others)) FIlib_discard_event(others);
    }
    if (!(enabled & winsys::EV_CROSSING)) winsys::Disable_event_kinds(winsys::EV_CROSSING);
    if (font_window >= 0) winsys::Set_crossing_mask(font_window, 0);
    // font_notify hides the form when a font is chosen; this also covers the cancelled run.
    FIf_hide(s.font_form);
    return result;
}

} // namespace pn

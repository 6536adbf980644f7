// Field display: the mode word and the parts it asks for, fitting to the font, the frame, rows and
// cursor, and the elementary cursor and view moves that entry and the scrolling calls are built of.
#include <algorithm>
#include <array>

#include "forms/draw.hpp"
#include "forms/field.hpp"

namespace forms {
namespace {

/// Pixels between the text area's right edge and x2 with an arrow box.
constexpr int arrow_box_inset = 13;
/// Extra width a list or roll-through adds to the field on a mode change.
constexpr int mode_widening = 15;
constexpr int bar_width = 26;
// The shared band height includes a two-pixel gap above the buttons. Taking the gap off again
// leaves 12 pixels, and place_buttons starts the buttons two pixels under y2, so gap and buttons
// together fill the band of 14.
constexpr int scroll_button_height = field_scroll_band_height - 2;
constexpr int sym_scroll_left = 30, sym_scroll_right = 31;
// The entry background is also the bar behind a selected list row and the cell colour that takes
// the cursor away, so a change to it shows in all three places.
constexpr int colour_entry_back = 1, colour_list_back = 4, colour_frame_dark = 2, colour_frame_light = 6;

// Frame, text box and character count all ask this one question. Their answers have to agree, or
// text would run under the divider that draw_frame puts beside the arrow box.
bool has_arrow_box(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    return f.list || (f.mode & FM_ROLL_THROUGH);
}

// Insert and append are the modes that take typing. The answer picks the background and text
// colour, and it also decides how far the view may move sideways: entry fields may scroll right up
// to the end of the text, lists stop when the end reaches the right edge.
bool entry_mode(const FI_field_part& f) {
    return f.select_mode == FI_INSERT || f.select_mode == FI_APPEND;
}

int background_of(const FI_field_part& f) {
    return entry_mode(f) ? colour_entry_back : colour_list_back;
}

// Leaves the colour set in the window afterwards; the trapezoids in draw_frame take no colour of
// their own and follow the line drawn just before them.
void line(const FI_gadget& g, int w, int colour, int x1, int y1, int x2, int y2) {
    FI_library& lib = fi_lib();
    fi_set_colour(g, w, colour);
    lib.ops.move_pen(w, x1, y1);
    lib.ops.draw_line_to(w, x2, y2);
}

// Draws two outlines one pixel apart, both outside the box. With x from 10 to 110 the dark one
// runs from 9 to 112 and the light one from 8 to 111. field_erase clears two pixels around the box
// for this reason, so a thicker frame needs a larger erase.
void draw_frame(FI_gadget& g, int w) {
    FI_library& lib = fi_lib();
    const int X1 = int(g.x1), Y1 = int(g.y1), X2 = int(g.x2), Y2 = int(g.y2);
    lib.ops.set_line_style(w, -1);
    lib.ops.set_line_weight(w, 0);
    // Dimming draws the dark outline in the light colour, which flattens the frame. The inactive
    // state is tested separately and changes the other outline, so both can apply at once.
    const int dark = g.has(FI_ATTR_DIMMED) ? colour_frame_light : colour_frame_dark;
    const int light = g.has(FI_ATTR_INACTIVE) ? colour_list_back : colour_frame_light;
    line(g, w, dark, X1 - 1, Y2 + 2, X1 - 1, Y1 - 1);
    line(g, w, dark, X1 - 1, Y1 - 1, X2 + 2, Y1 - 1);
    line(g, w, dark, X2 + 2, Y1 - 1, X2 + 2, Y2 + 2);
    line(g, w, dark, X2 + 2, Y2 + 2, X1 - 1, Y2 + 2);
    line(g, w, light, X1 - 2, Y1 - 2, X2 + 1, Y1 - 2);
    line(g, w, light, X2 + 1, Y1 - 2, X2 + 1, Y2 + 1);
    line(g, w, light, X2 + 1, Y2 + 1, X1 - 2, Y2 + 1);
    line(g, w, light, X1 - 2, Y2 + 1, X1 - 2, Y1 - 2);
    if (!has_arrow_box(g)) return;
    // The divider's two lines lie 12 and 11 pixels left of x2. The text area ends at 13, directly
    // beside them, so these offsets and arrow_box_inset must change together.
    line(g, w, colour_frame_dark, X2 - 11, Y1, X2 - 11, Y2);
    line(g, w, colour_frame_light, X2 - 12, Y1 - 1, X2 - 12, Y2);
    // A roll-through field that also has a list gets the loop drawn below and not the list's bars.
    if (!(fi_field(g).mode & FM_ROLL_THROUGH)) {
        // Bars four pixels apart until the next one would touch the lower edge: with Y1 = 10 and
        // Y2 = 26 they lie at 12, 16, 20 and 24.
        for (int y = Y1 + 2; y + 1 < Y2; y += 4)
            line(g, w, colour_frame_dark, X2 - 8, y, X2 - 2, y);
        return;
    }
    // The loop starts below the middle on the right, runs round the bottom, the left side and the
    // top, and comes back down to just above the middle, where the last trapezoid fills the gap
    // left between M - 2 and M + 3.
    const int M = Y1 + (Y2 - Y1) / 2;
    line(g, w, colour_frame_dark, X2 - 3, M + 3, X2 - 3, Y2 - 4);
    lib.ops.fill_trapezoid(w, Y2 - 1, Y2 - 3, X2 - 7, X2 - 9, X2 - 4, X2 - 2);
    line(g, w, colour_frame_dark, X2 - 9, Y2 - 4, X2 - 9, Y1 + 4);
    lib.ops.fill_trapezoid(w, Y1 + 3, Y1 + 1, X2 - 9, X2 - 7, X2 - 2, X2 - 4);
    line(g, w, colour_frame_dark, X2 - 3, Y1 + 4, X2 - 3, M - 2);
    lib.ops.fill_trapezoid(w, M + 1, M - 1, X2 - 3, X2 - 5, X2 - 2, X2);
}

// Hatching goes over the fill at once, so callers draw text afterwards to keep it on top. Filling
// a hatched field directly through fi_fill would leave a patch without the pattern.
void fill_band(FI_gadget& g, int w, int colour, int x1, int y1, int x2, int y2) {
    FI_field_part& f = fi_field(g);
    fi_fill(g, w, colour, x1, y1, x2, y2);
    if (f.mode & FM_HATCHED) fi_stipple(g, w, FI_stipple::sparse, colour_frame_light, x1, y1, x2, y2);
}

/// Draws the visible part of a row's text at y.
bool draw_text_of_row(FI_gadget& g, int w, int row, int y) {
    // The result tells whether drawing may go on. It is false only when the font routine reports
    // an error; a row that is empty or scrolled out sideways counts as drawn.
    FI_field_part& f = fi_field(g);
    const std::string_view t = fi_field_text(g, row);
    if (t.empty()) return true;
    const int chars = fi_field_chars(g, t);
    // Characters left to show from the view's left edge. With 12 characters, left_char 5 and 10
    // visible cells, 7 are drawn; with left_char 15 the difference is negative and clamps to 0.
    const int n = std::clamp(chars - f.left_char, 0, f.visible_chars);
    if (n <= 0) return true;
    // Positions are counted in characters but the text is cut in bytes, so both ends go through
    // fi_field_offset. Using the counts as byte offsets would split characters longer than one
    // byte.
    const std::size_t from = fi_field_offset(g, t, f.left_char);
    const std::size_t to = fi_field_offset(g, t, f.left_char + n);
    // The selection bit may be set on a row in any mode, but it changes the look in the two
    // selection modes alone.
    const bool selected = (f.rows[std::size_t(row)].select & FI_ROW_SELECTED) &&
                          (f.select_mode == FI_SINGLE_SELECT || f.select_mode == FI_MULTI_SELECT);
    const bool on = entry_mode(f) || selected;
    fi_set_colour(g, w, on ? g.on_colour : g.colour);
    return fi_lib().routines.draw_text(w, g.font, t.substr(from, to - from), int(g.x1), y, g.content_height,
                                       g.char_set) == 0;
}

// Roll-through fields get no bar; there the selected row differs by its text colour. The row must
// lie below the row capacity, as it indexes the array directly.
bool row_selected_bar(const FI_field_part& f, int row) {
    return (f.select_mode == FI_SINGLE_SELECT || f.select_mode == FI_MULTI_SELECT) &&
           (f.rows[std::size_t(row)].select & FI_ROW_SELECTED) && !(f.mode & FM_ROLL_THROUGH);
}

// The button comes back without a position, so place_buttons has to run before it is drawn. Its
// owner pointer is a plain pointer to the field, which holds the button in turn and must outlive
// it.
std::unique_ptr<FI_gadget> make_scroll_button(FI_gadget& g, int label, int symbol) {
    auto b = fi_new_part(g.form, FI_KIND_BUTTON, label);
    b->colour = FI_BLACK;
    b->on_colour = FI_WHITE;
    b->background = -1;
    b->justification = FI_CENTER;
    b->font_name = std::string(library_symbol_file);
    b->glyphs[0].character = std::uint8_t(symbol);
    b->owner = &g;
    b->user = &g;
    return b;
}

void place_buttons(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    // The two buttons are made as a pair, so testing the left one is enough for both.
    if (!f.left_button) return;
    // The halves are cut at a whole pixel offset and meet without a gap: for x from 100 to 301 the
    // half is 100, giving a left button from 98 to 200 and a right one from 200 to 303. The extra
    // two pixels on each side line them up with the frame.
    const int half_width = int(g.x2 - g.x1) / 2;
    const float mid = g.x1 + float(half_width);
    const float y1 = float(int(g.y2) + 2);
    f.left_button->x1 = g.x1 - 2, f.left_button->x2 = mid;
    f.right_button->x1 = mid, f.right_button->x2 = g.x2 + 2;
    for (FI_gadget* b : {f.left_button.get(), f.right_button.get()}) {
        b->y1 = y1, b->y2 = y1 + scroll_button_height;
        b->base_width = b->x2 - b->x1, b->base_height = b->y2 - b->y1;
    }
}

// The bar stands against the right side of the frame and is as tall as the frame. Its place is
// derived from the field's box, so each change to x2, y1 or y2 has to be followed by this call.
void place_bar(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if (!f.bar) return;
    f.bar->x1 = g.x2 + 2;
    f.bar->x2 = f.bar->x1 + bar_width;
    f.bar->y1 = g.y1 - 2;
    f.bar->y2 = g.y2 + 2;
    f.bar->base_width = f.bar->x2 - f.bar->x1;
    f.bar->base_height = f.bar->y2 - f.bar->y1;
    fi_scroll_layout(*f.bar);
}

// Does nothing when the bar exists, so it can be called on each fit. Columns get none because they
// share the row bar of their multi-column field. A failed creation leaves bar null, and callers
// have to test for that.
void make_bar(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if (f.bar || fi_is_column(g) || !g.form) return;
    int label = -1;
    FIf_get_free_neg_label(g.form, label);
    FI_gadget* raw = nullptr;
    if (fi_create_gadget(g.form, FI_KIND_SCROLLBAR, label, raw) != FI_ST_OK) return;
    // The gadget was created as a member of the form; from here on the field holds it and decides
    // when it goes.
    f.bar = fi_take_part(g.form, raw);
    f.bar->owner = &g;
    f.bar->user = &g;
    f.bar->font_name = std::string(library_symbol_file);
    f.bar->scroll->orientation = 0;
    // The range is empty until fi_field_update_scroll_bar derives it from the row counts.
    f.bar->scroll->low = f.bar->scroll->high = 0;
    f.bar->colour = FI_BLACK;
    f.bar->on_colour = FI_WHITE;
    // The bar exists but stays unseen unless the mode asks for it. FM_SHOW_BAR must therefore be
    // settled before the bar is made; fi_field_draw lifts the hidden attribute later if the bit
    // gets set.
    if (!(f.mode & FM_SHOW_BAR)) {
        f.bar->attributes |= FI_ATTR_HIDDEN;
        f.bar->default_attributes |= FI_ATTR_HIDDEN;
    }
    place_bar(g);
}

// Needs FM_SHOW_BUTTONS settled first, as make_bar does with its own bit. Both buttons are made
// here together, which the other functions rely on when they test just one.
void make_buttons(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if (f.left_button || !g.form) return;
    f.left_button = make_scroll_button(g, FI_LABEL_SCROLL_UP, sym_scroll_left);
    f.right_button = make_scroll_button(g, FI_LABEL_SCROLL_DOWN, sym_scroll_right);
    for (FI_gadget* b : {f.left_button.get(), f.right_button.get()})
        if (!(f.mode & FM_SHOW_BUTTONS)) {
            b->attributes |= FI_ATTR_HIDDEN;
            b->default_attributes |= FI_ATTR_HIDDEN;
        }
    place_buttons(g);
}

// The bar is erased while it still exists, since nothing else would clear its place on the screen.
void delete_bar(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if (!f.bar) return;
    if (f.bar->drawn) fi_erase_gadget(*f.bar);
    // The label is read before the gadget is destroyed. Negative labels are handed out downwards,
    // so the free mark moves only if this label is nearer to zero: with the mark at -7, label -5
    // moves it to -5 and label -9 leaves it.
    const int label = f.bar->label;
    f.bar.reset();
    if (g.form && label > g.form->next_free_negative_label) g.form->next_free_negative_label = label;
}

/// Measures the font and derives the visible rows and characters from the box.
void measure_and_derive(FI_gadget& g, double factor) {
    FI_field_part& f = fi_field(g);
    // A field keeps a single M as its gadget text. It is the yardstick for the cell width and
    // height; the field's real contents are in its rows.
    if (g.text != "M") {
        g.text.assign(1, 'M');
        g.text_length = 1;
    }
    // The size is multiplied in place, so calls add up. Scaling passes its vertical factor, while
    // plain measuring passes 1.0 and leaves the size as it is.
    g.body_size = float(g.body_size * factor);
    FI_font_choice choice;
    FI_library& lib = fi_lib();
    // When no font can be found, the font, cell sizes and visible counts from the last successful
    // measurement stay in force.
    if (lib.routines.map_font(g.font_name, g.body_size, FI_KIND_FIELD, choice) != 0) return;
    g.font = choice.font;
    g.char_set = choice.char_set;
    FI_text_size size;
    lib.routines.measure_text(g.font, "M", size, g.char_set);
    g.content_height = size.height;
    g.content_width = size.width;
    f.char_width = size.width;
    f.row_height = size.font_height;
    int width = int(g.x2 - g.x1);
    if (has_arrow_box(g)) width -= arrow_box_inset;
    // A part of a cell does not count: a box 100 pixels wide with an arrow box leaves 87, and
    // 8-pixel cells give 10 characters. The floor of 1 matters elsewhere, because cursor positions
    // are clamped to visible_chars - 1, which must not be negative.
    f.visible_chars = g.content_width > 0 ? std::max(1, width / g.content_width) : 1;
    // A limit that fits the view leaves nothing to scroll to, so sideways scrolling is switched
    // off. A max_chars of 0 means that no limit is set and keeps the mode.
    if (f.max_chars > 0 && f.visible_chars >= f.max_chars) f.mode &= ~FM_HORIZONTAL;
    if ((g.justification == FI_RIGHT || g.justification == FI_CENTER) && f.row_count > 0) {
        // fi_field_justify works on the active row, so active_row is lent to each row in turn and
        // put back. All rows are realigned because their padding depends on the view width just
        // derived, which then also becomes the character limit.
        const int keep = f.active_row;
        for (int r = 0; r < f.row_count; ++r) {
            f.active_row = r;
            fi_field_justify(g);
        }
        f.active_row = keep;
        f.max_chars = f.visible_chars;
    }
    f.visible_rows = f.row_height > 0 ? std::max(1, int(g.y2 - g.y1) / f.row_height) : 1;
    // As with characters, a limit below the view ends vertical scrolling, and 0 means no limit. A
    // limit equal to the view keeps the mode here.
    if (f.max_rows > 0 && f.max_rows < f.visible_rows) f.mode &= ~FM_VERTICAL;
}

// The box has to be scaled before measuring, since the visible counts come from it. The list has a
// geometry of its own and is scaled; the bar and the buttons are placed anew from the field's new
// box, and the bar's range follows the new number of visible rows.
void field_scale(FI_gadget& g, double sx, double sy) {
    FI_field_part& f = fi_field(g);
    g.x1 = float(g.x1 * sx), g.x2 = float(g.x2 * sx);
    g.y1 = float(g.y1 * sy), g.y2 = float(g.y2 * sy);
    measure_and_derive(g, sy);
    if (f.list) fi_scale_gadget(*f.list, sx, sy);
    if (f.bar) {
        place_bar(g);
        fi_field_update_scroll_bar(g);
    }
    place_buttons(g);
}

void field_erase(FI_gadget& g, int w) {
    FI_field_part& f = fi_field(g);
    if (w < 0) return;
    if (g.drawn) {
        // Two pixels more on each side take the frame along with the box. The parts lie beyond
        // this rectangle, so each one is erased on its own below.
        fi_lib().ops.fill_rect(w, int(g.x1) - 2, int(g.y1) - 2, int(g.x2) + 2, int(g.y2) + 2);
        g.drawn = 0;
    }
    for (FI_gadget* part : {f.list.get(), f.bar.get(), f.left_button.get(), f.right_button.get()})
        if (part) {
            // The parts take over the field's background first, so that their places are cleared
            // in the same colour as the field's.
            part->background = g.background;
            fi_erase_gadget(*part);
        }
}

// The parts point back at the field, so they are destroyed here while it still exists.
void field_release(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    f.rows.clear();
    f.stored.clear();
    f.list.reset();
    f.bar.reset();
    f.left_button.reset();
    f.right_button.reset();
}

void pass_attribute(FI_gadget& g, std::uint32_t attr, bool set) {
    FI_field_part& f = fi_field(g);
    for (FI_gadget* part : {f.list.get(), f.bar.get(), f.left_button.get(), f.right_button.get()}) {
        if (!part) continue;
        // Hiding reaches the parts but showing does not. The bar and buttons come back in
        // fi_field_draw if the mode asks for them, and a list that opens on demand must not appear
        // just because its field does.
        if (attr == FI_ATTR_HIDDEN) {
            if (set) part->attributes |= FI_ATTR_HIDDEN;
            continue;
        }
        if (set)
            part->attributes |= attr;
        else
            part->attributes &= ~attr;
    }
}

// The bar's value says what was pressed, as a scroll code or a row, and fi_field_scroll_notify
// sorts that out. Presses on the other parts need nothing here.
FI_status part_pressed(FI_gadget& g, FI_gadget& part) {
    FI_field_part& f = fi_field(g);
    if (&part == f.bar.get()) return fi_field_scroll_notify(g, part.value);
    return FI_ST_OK;
}

/// The visible rows' largest character count.
int widest_visible(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    // Rows outside the view do not count, so the limit for sideways scrolling changes as the field
    // scrolls vertically. The result is 0 when no row is in view.
    int widest = 0;
    for (int r = f.top_row; r < std::min(f.row_count, f.top_row + f.visible_rows); ++r)
        widest = std::max(widest, fi_field_chars(g, fi_field_text(g, r)));
    return widest;
}

int active_chars(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    return fi_field_chars(g, fi_field_text(g, f.active_row));
}

// Needed after each change of active_row, since the new row may be shorter. The position just past
// the last character is allowed: from 8, a row of three characters gives 3.
void clip_active_char(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    f.active_char = std::min(f.active_char, active_chars(g));
}

// The last page stays full: 20 rows with 6 visible allow a top row up to 14. With fewer rows than
// the view the inner maximum gives 0, which also keeps the clamp's bounds in order.
int clamp_top(const FI_field_part& f, int row) {
    return std::clamp(row, 0, std::max(0, f.row_count - f.visible_rows));
}

} // namespace

FI_box fi_field_text_box(const FI_gadget& cg) {
    // fi_field takes a gadget it may change, because it makes the field part on first use; the
    // cast is there for that call, and the box itself is not altered.
    FI_gadget& g = const_cast<FI_gadget&>(cg);
    FI_box b{int(g.x1), int(g.y1), int(g.x2), int(g.y2)};
    if (has_arrow_box(g)) b.x2 -= arrow_box_inset;
    return b;
}

void fi_field_measure(FI_gadget& g) {
    measure_and_derive(g, 1.0);
}

void fi_field_fit(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    // Measuring comes first because it can clear the two scrolling bits, and those decide below
    // which parts get made.
    measure_and_derive(g, 1.0);
    if (f.mode & FM_VERTICAL) {
        make_bar(g);
        if (f.bar) {
            // make_bar places a bar only when it makes one, so a bar kept from an earlier fit is
            // moved to the current box here.
            place_bar(g);
            fi_fit_gadget(*f.bar);
            fi_field_update_scroll_bar(g);
        }
    } else if (f.max_rows == 0 && !(f.mode & FM_ROLL_THROUGH)) {
        // A field that can neither scroll nor roll takes no more rows than it shows. Roll-through
        // fields stay without a limit, since they reach further rows without a bar.
        f.max_rows = f.visible_rows;
    }
    if (f.mode & FM_HORIZONTAL)
        make_buttons(g);
    else if (f.max_chars == 0)
        f.max_chars = f.visible_chars;
    // The buttons load their arrow symbols as every button does; they are placed again after.
    if (f.left_button) fi_fit_gadget(*f.left_button);
    if (f.right_button) fi_fit_gadget(*f.right_button);
    place_buttons(g);
    if (f.list) fi_fit_gadget(*f.list);
}

// Paints the whole text area first and then the rows in view, so whatever was there before is
// gone. It does not touch the bar, buttons or list; fi_field_draw adds those.
void fi_field_draw_rows(FI_gadget& g) {
    const int w = fi_gadget_window(g);
    if (w < 0 || g.has(FI_ATTR_HIDDEN)) return;
    FI_field_part& f = fi_field(g);
    FI_update_batch batch(w);
    const FI_box b = fi_field_text_box(g);
    fill_band(g, w, background_of(f), b.x1, b.y1, b.x2, b.y2);
    bool no_overlay = g.has(FI_ATTR_NO_STIPPLE);
    // A column also obeys its multi-column field, so switching the overlay off there covers all
    // the columns.
    if (FI_gadget* owner = fi_column_owner(g)) no_overlay = no_overlay || owner->has(FI_ATTR_NO_STIPPLE);
    // The inactive overlay steps by the measured height of "m".
    FI_text_size m;
    fi_lib().routines.measure_text(g.font, "m", m, g.char_set);
    // With hidden text just the background and the frame appear.
    if (!(f.mode & FM_HIDDEN_TEXT)) {
        if (f.top_row < 0) f.top_row = 0;
        int y = b.y1;
        for (int k = 0; k < f.visible_rows && f.top_row + k < f.row_count; ++k, y += f.row_height) {
            const int r = f.top_row + k;
            if (row_selected_bar(f, r)) fi_fill(g, w, colour_entry_back, b.x1, y, b.x2, y + g.content_height);
            if (!draw_text_of_row(g, w, r, y)) return;
            if (g.has(FI_ATTR_INACTIVE) && !no_overlay) {
                // The overlay uses the background colour of the row under it, so it thins out the
                // text and leaves the background looking the same. It runs to x2 and so covers the
                // arrow box as well.
                const int c = entry_mode(f) || row_selected_bar(f, r) ? colour_entry_back : colour_list_back;
                fi_stipple(g, w, FI_stipple::checker, c, b.x1, b.y1 + k * m.height, int(g.x2),
                           b.y1 + (k + 1) * m.height - 1);
            }
        }
    }
    // The frame comes last, on top of the fills and the overlay, which may reach into the arrow
    // box.
    draw_frame(g, w);
}

void fi_field_draw_row(FI_gadget& g, int w, int row) {
    FI_field_part& f = fi_field(g);
    if (w < 0 || g.has(FI_ATTR_HIDDEN) || (f.mode & FM_HIDDEN_TEXT)) return;
    // Rows out of view are skipped quietly, so callers may pass a row they have just changed
    // without checking where it is.
    if (row < f.top_row || row >= f.top_row + f.visible_rows || row >= f.row_count) return;
    const FI_box b = fi_field_text_box(g);
    // With y1 = 100, top_row 5 and 16-pixel rows, row 7 starts at 132. Its band ends at 147, one
    // pixel short of the next row.
    const int y = b.y1 + (row - f.top_row) * f.row_height;
    fill_band(g, w, background_of(f), b.x1, y, b.x2, y + f.row_height - 1);
    if (row_selected_bar(f, row)) fi_fill(g, w, colour_entry_back, b.x1, y, b.x2, y + f.row_height - 1);
    draw_text_of_row(g, w, row, y);
}

void fi_field_draw_row_from(FI_gadget& g, int w, int row, int from) {
    FI_field_part& f = fi_field(g);
    if (w < 0 || g.has(FI_ATTR_HIDDEN) || (f.mode & FM_HIDDEN_TEXT)) return;
    if (row < f.top_row || row >= f.top_row + f.visible_rows || row >= f.row_count) return;
    // The change starts left of the view, so everything visible in the row may have moved and the
    // whole row is drawn.
    if (from < f.left_char) {
        fi_field_draw_row(g, w, row);
        return;
    }
    const FI_box b = fi_field_text_box(g);
    const int y = b.y1 + (row - f.top_row) * f.row_height;
    const std::string_view t = fi_field_text(g, row);
    // The start is measured from the text between the view's left edge and the character, not from
    // a count of cells, so it also holds for fonts whose characters differ in width.
    const std::size_t left = fi_field_offset(g, t, f.left_char);
    const std::size_t at = fi_field_offset(g, t, from);
    const int x = b.x1 + fi_text_width(g.font, t.substr(left, at - left));
    FI_text_size a;
    fi_lib().routines.measure_text(g.font, "A", a, g.char_set);
    // Clearing to the right edge removes the tail of a longer previous text. The entry background
    // is used without a test, because this path serves typing.
    fill_band(g, w, colour_entry_back, x, y, b.x2, y + a.height);
    // The smaller of what the row has left and what the view has left: 30 characters, from 12,
    // left_char 5 and 10 cells give min(18, 3) = 3. Zero or less means that clearing was all there
    // was to do, as after deleting at the end.
    const int n = std::min(fi_field_chars(g, t) - from, f.visible_chars - (from - f.left_char));
    if (n <= 0) return;
    const std::size_t to = fi_field_offset(g, t, from + n);
    fi_set_colour(g, w, g.on_colour);
    fi_lib().routines.draw_text(w, g.font, t.substr(at, to - at), x, y, g.content_height, g.char_set);
}

void fi_field_draw(FI_gadget& g, int w) {
    FI_field_part& f = fi_field(g);
    g.drawn = 1;
    fi_field_draw_rows(g);
    if (f.bar && (f.mode & FM_SHOW_BAR)) {
        // The bar may have been hidden when it was made or together with the field; the mode bit
        // has the last word. The buttons are treated alike below.
        f.bar->attributes &= ~FI_ATTR_HIDDEN;
        fi_draw_gadget(*f.bar, w);
    }
    if (f.left_button && (f.mode & FM_SHOW_BUTTONS))
        for (FI_gadget* b : {f.left_button.get(), f.right_button.get()}) {
            b->attributes &= ~FI_ATTR_HIDDEN;
            fi_draw_gadget(*b, w);
        }
    // The list goes by its own hidden attribute, so one that opens on demand stays away until it
    // is shown.
    if (f.list && !f.list->has(FI_ATTR_HIDDEN)) fi_draw_gadget(*f.list, w);
}

// The lit cursor is the character in exchanged colours, and removing it repaints the same cell in
// normal ones. It works from the current cursor and view position, so the old cursor has to be
// removed before active_row, active_char or the view changes.
void fi_field_draw_cursor(FI_gadget& g, int w, bool on) {
    FI_field_part& f = fi_field(g);
    if (w < 0 || f.active_row >= f.row_count || f.row_count == 0) return;
    FI_library& lib = fi_lib();
    int cell = on ? g.on_colour : colour_entry_back;
    int character = on ? colour_entry_back : g.on_colour;
    const bool hidden = (f.mode & FM_HIDDEN_TEXT) != 0;
    // With hidden text the cursor stays in the first cell and no character is drawn, so it shows
    // neither the text nor how much has been typed.
    const int position = hidden ? 0 : f.active_char;
    // A selected character is shown reversed, so taking the cursor off it has to leave the
    // reversed colours behind.
    if (!on && fi_field_in_selection(f.active_row, position, 0)) std::swap(cell, character);
    const std::string_view t = fi_field_text(g, f.active_row);
    const FI_box b = fi_field_text_box(g);
    const std::size_t from = fi_field_offset(g, t, f.left_char);
    const std::size_t at = fi_field_offset(g, t, position);
    FI_text_size before;
    // The guard keeps a cursor left of the view from asking for a negative length, which would
    // wrap to a huge one.
    lib.routines.measure_text(g.font, at > from ? t.substr(from, at - from) : std::string_view(), before,
                              g.char_set);
    const int x = b.x1 + (position > f.left_char ? before.width : 0);
    const int y = b.y1 + (f.active_row - f.top_row) * f.row_height;
    // At the end of the row there is no character underneath. The cell then takes the width of an
    // M, and the function ends after filling it.
    std::string_view under = hidden || at >= t.size()
                                 ? std::string_view()
                                 : t.substr(at, fi_field_offset(g, t, position + 1) - at);
    FI_text_size size;
    lib.routines.measure_text(g.font, under.empty() ? std::string_view("M") : under, size, g.char_set);
    const int width = size.width > 0 ? size.width : g.content_width;
    const int height = g.content_height;
    // A cell that is not wholly inside the text area is left out, for instance when the view has
    // been scrolled away from the cursor. Without this the cursor would paint over the frame or
    // the arrow box.
    if (x < b.x1 || x + width - 1 > b.x2 || y < b.y1 || y + height - 1 > b.y2) return;
    fi_fill(g, w, cell, x, y, x + width - 1, y + height - 1);
    if (hidden || under.empty()) return;
    fi_set_colour(g, w, character);
    const int dy = on && under == "_" ? -2 : 0;
    if (lib.routines.draw_text(w, g.font, under, x, y + dy, g.content_height, g.char_set) != 0) return;
    // Inside a selection the lit cursor would look much like the characters around it, so it also
    // gets full lines at top and bottom with short turns at the four corners.
    if (on && fi_field_in_selection(f.active_row, position, 1)) {
        fi_lib().ops.set_fg_index(w, 0);
        auto seg = [&](int x1, int y1, int x2, int y2) {
            lib.ops.move_pen(w, x1, y1);
            lib.ops.draw_line_to(w, x2, y2);
        };
        seg(x, y + 3, x, y);
        seg(x, y, x + width - 1, y);
        seg(x + width - 1, y, x + width - 1, y + 3);
        seg(x, y + height - 4, x, y + height - 1);
        seg(x, y + height - 1, x + width - 1, y + height - 1);
        seg(x + width - 1, y + height - 1, x + width - 1, y + height - 4);
    }
}

// ---- scroll bar ---------------------------------------------------------------------------------

void fi_field_update_scroll_bar(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if (!f.bar || !f.bar->scroll) return;
    FI_scroll_part& s = *f.bar->scroll;
    const bool more = f.row_count > f.visible_rows;
    // The share of the rows in view, which is 0.3 for 6 of 20, and 1.0 when all of them fit or
    // there are none, so there is no division by zero.
    const double view = more ? double(f.visible_rows) / double(f.row_count) : 1.0;
    if (view != s.view) {
        // The value -1 lies outside the range, so the call at the end passes a different value
        // even when top_row has not moved.
        fi_scroll_set_value(*f.bar, -1.0);
        s.view = view;
    }
    s.low = 0;
    // The upper limit is the largest top row, 14 for 20 rows with 6 visible, so the bar's value
    // and top_row are the same number and need no conversion.
    s.high = more ? double(f.row_count - f.visible_rows) : 0.0;
    if (fi_gadget_window(*f.bar) >= 0 && f.bar->drawn) {
        FI_update_batch batch(fi_gadget_window(*f.bar));
        fi_scroll_set_value(*f.bar, f.top_row);
    } else {
        fi_scroll_set_value(*f.bar, f.top_row);
    }
}

// The value is either one of the scroll codes or the row that should come to the top. All moves go
// through the scroll functions, which keep the cursor in view, redraw and set the bar.
FI_status fi_field_scroll_notify(FI_gadget& g, double value) {
    FI_field_part& f = fi_field(g);
    // For a column the value is taken as a target row and no codes are looked up. Each column
    // works out its own distance from its own top_row, so they end on the same row even if they
    // differed before.
    if (FI_gadget* owner = fi_column_owner(g)) {
        FI_field_state& s = fi_field_state();
        // The guard marks a move across all columns that is already under way. Without it, a
        // scroll reported back from one column would start the whole round again. It has to be
        // raised again on each way out.
        if (!s.scroll_guard) return FI_ST_OK;
        s.scroll_guard = false;
        fi_mcol_each_column(*owner, [&](FI_gadget& c) {
            FI_field_part& cf = fi_field(c);
            const int v = int(value);
            if (cf.row_count <= cf.visible_rows) return;
            // The target is held to the last full page: with 20 rows, 6 visible and top_row 3, a
            // value of 18 gives min(18, 14) - 3 = 11 steps.
            if (v > cf.top_row)
                fi_field_scroll_down(c, std::min(v, cf.row_count - cf.visible_rows) - cf.top_row);
            else if (v < cf.top_row)
                fi_field_scroll_up(c, cf.top_row - v);
        });
        s.scroll_guard = true;
        return FI_ST_OK;
    }
    if (f.row_count <= f.visible_rows) return FI_ST_OK;
    const int code = int(value);
    switch (code) {
    case scroll_to_low:
        fi_field_scroll_up(g, f.top_row);
        break;
    case scroll_page_low:
        // Near the top a page is cut to the rows that are left, so it ends on row 0.
        fi_field_scroll_up(g, std::min(f.top_row, f.visible_rows));
        break;
    case scroll_step_low:
        fi_field_scroll_up(g, 1);
        break;
    case scroll_step_high:
        fi_field_scroll_down(g, 1);
        break;
    case scroll_page_high:
        // A full page if another one still lies beyond it, else whatever remains. With 20 rows and
        // 6 visible, top_row 5 moves by 6 to 11, and from there by 3 to 14.
        fi_field_scroll_down(g, f.top_row + 2 * f.visible_rows < f.row_count
                                    ? f.visible_rows
                                    : std::max(0, f.row_count - f.top_row - f.visible_rows));
        break;
    case scroll_to_high:
        fi_field_scroll_down(g, std::max(0, f.row_count - f.top_row - f.visible_rows));
        break;
    default:
        // Not a code, so the value is the row wanted at the top, and the distance to it is
        // scrolled in one call.
        if (code > f.top_row)
            fi_field_scroll_down(g, std::min(code, f.row_count - f.visible_rows) - f.top_row);
        else if (code < f.top_row)
            fi_field_scroll_up(g, f.top_row - code);
        break;
    }
    // The program hears of the scroll through the value -3, and only if the field asks for it.
    // Pop-up lists are left out, since they are parts of another field.
    if (g.form && g.form->notify && !g.has(FI_ATTR_PASSIVE) && !(f.mode & FM_IS_LIST) &&
        g.has(FI_ATTR_NOTIFY_ON_SCROLL))
        return fi_notify_field(g, -3.0);
    return FI_ST_OK;
}

// ---- view moves ---------------------------------------------------------------------------------

void fi_field_scroll_down(FI_gadget& g, int n) {
    FI_field_part& f = fi_field(g);
    const int top = f.top_row, active = f.active_row;
    for (int i = 0; i < n; ++i) {
        // The view moves one row at a time and pushes the cursor ahead of its upper edge, so one
        // step of active_row per turn keeps the cursor visible. The character is clipped each time
        // because row lengths differ.
        if (f.top_row + f.visible_rows < f.row_count) {
            ++f.top_row;
            if (f.active_row < f.top_row) {
                ++f.active_row;
                clip_active_char(g);
            }
        } else if (f.mode & FM_ROLL_THROUGH) {
            // A roll-through field at its end starts again at the first row, with the cursor there
            // too.
            f.top_row = f.active_row = 0;
        }
    }
    // Drawing is skipped when nothing moved, while the bar is brought up to date in any case,
    // since the row count may have changed before the call.
    if (f.top_row != top || f.active_row != active) fi_field_draw_rows(g);
    fi_field_update_scroll_bar(g);
}

void fi_field_scroll_up(FI_gadget& g, int n) {
    FI_field_part& f = fi_field(g);
    const int top = f.top_row;
    // Stops at row 0 for roll-through fields too; they wrap only downwards. Here it is the lower
    // edge of the view that pushes the cursor.
    for (int i = 0; i < n && f.top_row > 0; ++i) {
        --f.top_row;
        if (f.active_row >= f.top_row + f.visible_rows) {
            --f.active_row;
            clip_active_char(g);
        }
    }
    if (f.top_row != top) fi_field_draw_rows(g);
    fi_field_update_scroll_bar(g);
}

void fi_field_scroll_right(FI_gadget& g, int n) {
    FI_field_part& f = fi_field(g);
    const int widest = widest_visible(g);
    const int left = f.left_char;
    for (int i = 0; i < n; ++i) {
        // An entry field may scroll until the longest visible row has left the view, which makes
        // room for a cursor past its end; a list stops when the end reaches the right edge. With
        // 30 characters and 10 cells the limits are 30 and 20, as in clamp_left.
        if ((entry_mode(f) && f.left_char < widest) || f.left_char + f.visible_chars < widest) {
            ++f.left_char;
            if (f.active_char < f.left_char) ++f.active_char;
        }
    }
    if (left != f.left_char) fi_field_draw_rows(g);
}

void fi_field_scroll_left(FI_gadget& g, int n) {
    FI_field_part& f = fi_field(g);
    const int left = f.left_char;
    for (int i = 0; i < n && f.left_char > 0; ++i) {
        --f.left_char;
        // The cursor is taken along when it would fall off the right edge. In a review field it
        // moves back with each step instead.
        if (f.active_char - f.left_char >= f.visible_chars || f.select_mode == FI_REVIEW) --f.active_char;
    }
    if (left != f.left_char) fi_field_draw_rows(g);
}

// ---- cursor moves -------------------------------------------------------------------------------

namespace {

// Callers ask this before they move, so the program gets the row being left, and any status other
// than FI_ST_OK cancels the move.
FI_status notify_active_row(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if ((f.mode & FM_NOTIFY_ROWS) && g.form && g.form->notify) return fi_notify_field(g, f.active_row);
    return FI_ST_OK;
}

/// A column's vertical move is made by every column of its field.
template <typename Move> FI_status column_move(FI_gadget& g, Move move) {
    FI_gadget* owner = fi_column_owner(g);
    FI_field_state& s = fi_field_state();
    // With the guard lowered, another call is already going through the columns, so this one moves
    // its own gadget alone. Without that test each column would move all the others again.
    if (!owner || !s.scroll_guard) return move(g);
    // The program is told once, by the column where the move began, and before any column has
    // changed.
    if (const FI_status st = notify_active_row(g); st != FI_ST_OK) return st;
    s.scroll_guard = false;
    FI_status result = FI_ST_OK;
    fi_mcol_each_column(*owner, [&](FI_gadget& c) {
        // Siblings may have fewer rows. They are first brought to the same count, or they would
        // run out of rows and stop on a different one.
        fi_field_set_rows(c, fi_field(g).row_count, false);
        const std::uint32_t keep = fi_field(c).mode;
        // Row notices are switched off while the siblings move, so one key press does not produce
        // one notice per column. The whole mode word is put back afterwards.
        fi_field(c).mode &= ~FM_NOTIFY_ROWS;
        const FI_status st = move(c);
        fi_field(c).mode = keep;
        // One failing column does not stop the others, which keeps them all on the same row; the
        // last failure is reported.
        if (st != FI_ST_OK) result = st;
    });
    s.scroll_guard = true;
    fi_mcol_layout_row_bar(*owner);
    return result;
}

/// Moves the active row n rows down (direction 1) or up (-1); at the last or first row the cursor
/// goes to its end or start instead. Scrolls by the rows the cursor went past the visible ones.
FI_status move_active_row(FI_gadget& g, int n, int direction) {
    return column_move(g, [n, direction](FI_gadget& c) {
        FI_field_part& f = fi_field(c);
        if (!fi_column_owner(c))
            if (const FI_status st = notify_active_row(c); st != FI_ST_OK) return st;
        const bool down = direction > 0;
        // Counts the rows the cursor has gone past the view, so that one scroll and one redraw
        // serve the whole move. With top_row 0, 6 visible rows and the cursor on 4, three rows
        // down lead to 7 and two steps, and the view then starts at 2.
        int steps = 0;
        for (int i = 0; i < n; ++i) {
            const bool room = down ? f.active_row + 1 < f.row_count : f.active_row > 0;
            if (!room) {
                if (down)
                    fi_field_cursor_end(c);
                else
                    fi_field_cursor_home(c);
                steps = 0;
                continue;
            }
            f.active_row += direction;
            clip_active_char(c);
            const bool past =
                down ? f.active_row >= f.top_row + f.visible_rows + steps : f.active_row < f.top_row - steps;
            if (past) ++steps;
        }
        if (steps > 0) {
            if (down)
                fi_field_scroll_down(c, steps);
            else
                fi_field_scroll_up(c, steps);
        }
        // Clipping to a shorter row can leave the cursor left of the view, so the view goes back
        // to it.
        if (f.active_char < f.left_char) fi_field_scroll_left(c, f.left_char - f.active_char);
        return FI_ST_OK;
    });
}

} // namespace

FI_status fi_field_cursor_down(FI_gadget& g, int n) {
    return move_active_row(g, n, 1);
}

FI_status fi_field_cursor_up(FI_gadget& g, int n) {
    return move_active_row(g, n, -1);
}

FI_status fi_field_cursor_right(FI_gadget& g, int n) {
    FI_field_part& f = fi_field(g);
    int steps = 0;
    for (int i = 0; i < n; ++i) {
        const int c = active_chars(g);
        // Without sideways scrolling the cursor stops in the last visible cell, at 9 for a view of
        // 10 from character 0, and the next step goes on to the following row.
        const bool room = (f.mode & FM_HORIZONTAL) || f.active_char - f.left_char != f.visible_chars - 1;
        if (f.active_char < c && room) {
            ++f.active_char;
            if (f.active_char >= f.left_char + f.visible_chars + steps) ++steps;
        } else if (f.active_row + 1 < f.row_count) {
            // Home comes before the move down, so the new row is entered at its first character
            // with the view at the left. On the last row neither branch applies and the cursor
            // stays.
            fi_field_cursor_home(g);
            if (const FI_status st = fi_field_cursor_down(g, 1); st != FI_ST_OK) return st;
            // The steps counted so far belonged to the row just left; the view has already gone
            // back to the left edge.
            steps = 0;
        }
    }
    if (steps > 0) fi_field_scroll_right(g, steps);
    return FI_ST_OK;
}

void fi_field_cursor_left(FI_gadget& g, int n) {
    FI_field_part& f = fi_field(g);
    int steps = 0;
    for (int i = 0; i < n; ++i) {
        if (f.active_char > 0) {
            --f.active_char;
            if (f.active_char < f.left_char - steps) ++steps;
        } else if (f.active_row > 0) {
            // The step back over a row's start ends behind the last character of the row above.
            // fi_field_cursor_end scrolls by itself, so the count begins again.
            fi_field_cursor_up(g, 1);
            fi_field_cursor_end(g);
            steps = 0;
        }
    }
    if (steps > 0) fi_field_scroll_left(g, steps);
}

void fi_field_cursor_home(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    f.active_char = 0;
    if (f.left_char != 0) {
        // The rows are drawn again only if the view had moved; the cursor itself is not painted
        // here.
        f.left_char = 0;
        fi_field_draw_rows(g);
    }
}

bool fi_field_shift_aligned_left(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if ((g.justification != FI_RIGHT && g.justification != FI_CENTER) || (f.mode & FM_HORIZONTAL))
        return false;
    if (f.active_row >= f.row_count) return false;
    // This has to be a copy: fi_field_text gives a view of the row's text, and that text is
    // replaced below.
    std::string t(fi_field_text(g, f.active_row));
    if (t.empty() || t.front() != ' ') return false;
    t.erase(0, 1);
    fi_field_put_text(g, f.active_row, std::move(t));
    // One character fewer stands before the cursor, so it moves along and stays on the same
    // character.
    if (f.active_char > 0) --f.active_char;
    if (g.drawn) fi_field_draw_rows(g);
    return true;
}

void fi_field_cursor_end(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    // The cursor goes past the last character: a right-aligned row as wide as the field makes a
    // cell free there first.
    while (!(f.mode & FM_HORIZONTAL) && active_chars(g) - f.left_char >= f.visible_chars &&
           fi_field_shift_aligned_left(g)) {
    }
    // A row that still fills the view puts the cursor past its last character all the same,
    // beyond the last cell, so that Backspace from there takes the last character too.
    if (!(f.mode & FM_HORIZONTAL) && active_chars(g) - f.left_char >= f.visible_chars) {
        f.active_char = active_chars(g);
        return;
    }
    // The difference is negative when the row has become shorter than the cursor position, and the
    // cursor then goes left.
    int d = active_chars(g) - f.active_char;
    if (!(f.mode & FM_HORIZONTAL)) d = std::min(d, f.visible_chars - 1 - (f.active_char - f.left_char));
    if (d > 0)
        fi_field_cursor_right(g, d);
    else if (d < 0)
        fi_field_cursor_left(g, -d);
}

// ---- public calls -------------------------------------------------------------------------------

namespace {

// Common start of the public calls: the field is looked up first, and the lookup's error goes
// straight back to the caller, so the functions passed in can count on a field that exists.
FI_status with_field(FI_form* form, int label, int column, const std::function<FI_status(FI_gadget&)>& fn) {
    FI_gadget* g = nullptr;
    const FI_status st = fi_get_field(form, label, column, g);
    return st != FI_ST_OK ? st : fn(*g);
}

/// After a change of a column's rows: its siblings follow, and the shared bar.
void after_vertical_move(FI_gadget& g) {
    if (FI_gadget* owner = fi_column_owner(g)) {
        // The siblings are aligned before the shared bar is laid out. A column has no bar of its
        // own to update.
        fi_mcol_sync_rows(g);
        fi_mcol_layout_row_bar(*owner);
    } else {
        fi_field_update_scroll_bar(g);
    }
}

std::uint32_t public_mask_of(const FI_field_part& f) {
    std::uint32_t m = 0;
    // Vertical scrolling and roll-through exclude each other in the answer, as do horizontal
    // scrolling and wrapping. The scrolling bit wins if both are set in the mode word.
    m |= (f.mode & FM_VERTICAL)       ? std::uint32_t(FP_VERTICAL)
         : (f.mode & FM_ROLL_THROUGH) ? std::uint32_t(FP_ROLL_THROUGH)
                                      : 0u;
    m |= (f.mode & FM_HORIZONTAL) ? std::uint32_t(FP_HORIZONTAL)
         : (f.mode & FM_WRAP)     ? std::uint32_t(FP_WRAP)
                                  : 0u;
    // The two masks give the same property different bits, hidden text being 0x80 inside and
    // 0x2000 outside, so a mode word cannot be handed out unchanged.
    const std::array<std::pair<std::uint32_t, std::uint32_t>, 10> pairs{{
        {FM_SHOW_BAR, FP_SHOW_BAR},
        {FM_SHOW_BUTTONS, FP_SHOW_BUTTONS},
        {FM_CLEAR_ON_ENTRY, FP_CLEAR_ON_ENTRY},
        {FM_NOTIFY_ROWS, FP_NOTIFY_ROWS},
        {FM_KEPT_200, FP_KEPT_200},
        {FM_HIDDEN_TEXT, FP_HIDDEN_TEXT},
        {FM_HATCHED, FP_HATCHED},
        {FM_SWAP_ARROWS, FP_SWAP_ARROWS},
        {FM_KEPT_20000, FP_KEPT_20000},
        {FM_KEPT_40000, FP_KEPT_40000},
    }};
    for (const auto& [word, pub] : pairs)
        if (f.mode & word) m |= pub;
    // The list bits are reported just while a list exists, whatever the mode word still holds. One
    // of on-demand and shown is then set, never both.
    if (f.list) {
        m |= (f.mode & FM_LIST_ON_DEMAND) ? FP_LIST_ON_DEMAND : FP_LIST_SHOWN;
        if (f.mode & FM_LIST_PICK_COPIES) m |= FP_LIST_PICK_COPIES;
        if (f.mode & FM_MUST_MATCH_LIST) m |= FP_MUST_MATCH_LIST;
    }
    return m;
}

void follow(std::uint32_t& word, std::uint32_t bit, bool on) {
    if (on)
        word |= bit;
    else
        word &= ~bit;
}

} // namespace

FI_status FIfield_get_mode(FI_form* form, int label, int column, std::uint32_t& mask) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        mask = public_mask_of(fi_field(g));
        return FI_ST_OK;
    });
}

FI_status FIfield_set_mode(FI_form* form, int label, int column, std::uint32_t p) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        // The show bits come first because make_bar and make_buttons below read them to decide
        // whether new parts start hidden.
        follow(f.mode, FM_SHOW_BAR, p & FP_SHOW_BAR);
        follow(f.mode, FM_SHOW_BUTTONS, p & FP_SHOW_BUTTONS);
        follow(f.mode, FM_SWAP_ARROWS, p & FP_SWAP_ARROWS);
        follow(f.mode, FM_KEPT_20000, p & FP_KEPT_20000);
        follow(f.mode, FM_KEPT_40000, p & FP_KEPT_40000);
        if (p & FP_VERTICAL) {
            f.mode |= FM_VERTICAL;
            f.mode &= ~FM_ROLL_THROUGH;
            // A scrolling field has no row limit. A limit left over from before would make the
            // next measurement clear the vertical bit again if it were smaller than the view.
            f.max_rows = 0;
            if (!(f.mode & FM_IS_COLUMN)) make_bar(g);
        } else {
            f.mode &= ~FM_VERTICAL;
            if (p & FP_ROLL_THROUGH) {
                // Widens on every call that asks for roll-through, as callers of old expect.
                f.mode |= FM_ROLL_THROUGH;
                f.max_rows = 0;
                g.x2 += float(mode_widening);
            }
            delete_bar(g);
        }
        if (p & FP_HORIZONTAL) {
            f.mode |= FM_HORIZONTAL;
            f.mode &= ~FM_WRAP;
            f.max_chars = 0;
            make_buttons(g);
        } else {
            f.mode &= ~FM_HORIZONTAL;
            follow(f.mode, FM_WRAP, p & FP_WRAP);
        }
        follow(f.mode, FM_CLEAR_ON_ENTRY, p & FP_CLEAR_ON_ENTRY);
        follow(f.mode, FM_NOTIFY_ROWS, p & FP_NOTIFY_ROWS);
        follow(f.mode, FM_KEPT_200, p & FP_KEPT_200);
        follow(f.mode, FM_HIDDEN_TEXT, p & FP_HIDDEN_TEXT);
        follow(f.mode, FM_HATCHED, p & FP_HATCHED);
        if (p & (FP_LIST_ON_DEMAND | FP_LIST_SHOWN)) {
            if (!f.list) {
                // Room for the arrow box is added just when the list is made, so asking again for
                // a list that exists does not widen the field further.
                g.x2 += float(mode_widening);
                if (fi_field_make_list(g) != FI_ST_OK) return FI_ST_OK;
            }
            // If the caller asks for both, on demand wins and the list stays hidden.
            const bool on_demand = (p & FP_LIST_ON_DEMAND) != 0;
            follow(f.mode, FM_LIST_ON_DEMAND, on_demand);
            follow(f.list->attributes, FI_ATTR_HIDDEN, on_demand);
            follow(f.list->default_attributes, FI_ATTR_HIDDEN, on_demand);
            follow(f.mode, FM_LIST_PICK_COPIES, p & FP_LIST_PICK_COPIES);
            follow(f.mode, FM_MUST_MATCH_LIST, p & FP_MUST_MATCH_LIST);
        } else if (f.list) {
            if (f.list->drawn) fi_erase_gadget(*f.list);
            // As in delete_bar, the label is read before the list is destroyed and given back to
            // the form.
            const int l = f.list->label;
            f.list.reset();
            if (g.form && l > g.form->next_free_negative_label) g.form->next_free_negative_label = l;
        }
        return FI_ST_OK;
    });
}

FI_status FIfield_get_visible_rows(FI_form* form, int label, int& n) {
    return with_field(form, label, 0, [&](FI_gadget& g) {
        n = fi_field(g).visible_rows;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_visible_rows(FI_form* form, int label, int n) {
    if (fi_check_form(form) != FI_ST_OK) return FI_ST_NO_SUCH_FORM;
    FI_gadget* target = fi_find_gadget(form, label);
    if (!target || (target->type != FI_KIND_FIELD && target->type != FI_KIND_COLUMNS))
        return FI_ST_WRONG_TYPE;
    if (n < 1) return FI_ST_BAD_ROW;
    // Applied to a plain field or to each column in turn. Columns share their rows, so the call
    // has no column argument and they all get the same height.
    auto one = [n](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        if (n == f.visible_rows) return;
        const bool column = fi_is_column(g);
        // This must be read before the erase, which hides the field.
        const bool was_hidden = g.has(FI_ATTR_HIDDEN);
        // A column is not erased by itself; its multi-column field has been erased as a whole
        // before.
        if (!column) fi_erase_gadget(g);
        // The new height is a multiple of row_height, so a field that was never fitted has to be
        // measured first.
        if (g.font == 0 || g.content_width == 0 || g.content_height == 0 || f.row_height == 0)
            fi_field_measure(g);
        // A limit equal to the view belongs to a field that cannot scroll and follows the new
        // count. Any other limit was set separately and is kept.
        if (f.max_rows == f.visible_rows) f.max_rows = n;
        f.visible_rows = n;
        g.y2 = g.y1 + float(n * f.row_height);
        place_bar(g);
        place_buttons(g);
        fi_field_update_scroll_bar(g);
        // Erasing hid the field; one that was shown is shown again, drawn once it has a window.
        if (!column && !was_hidden) {
            fi_show_gadget(g);
            if (fi_gadget_window(g) >= 0) fi_draw_gadget(g, fi_gadget_window(g));
        }
    };
    if (target->type == FI_KIND_FIELD) {
        one(*target);
        return FI_ST_OK;
    }
    const bool was_hidden = target->has(FI_ATTR_HIDDEN);
    fi_erase_gadget(*target);
    fi_mcol_each_column(*target, one);
    // All columns now have the same number of rows, so the first one gives the height; the two
    // pixels added make room for its frame.
    if (FI_gadget* first = fi_mcol_column(*target, 0)) {
        FI_mcol_part& m = fi_mcol(*target);
        target->y2 = first->y2 + 2;
        if (m.row_bar) {
            m.row_bar->y2 = target->y2;
            fi_scale_gadget(*m.row_bar, 1.0, 1.0);
        }
        if (m.column_bar) fi_set_gadget_y(m.column_bar.get(), int(target->y2));
        fi_mcol_layout_row_bar(*target);
    }
    if (!was_hidden && form->window >= 0) {
        fi_show_gadget(*target);
        fi_draw_gadget(*target, form->window);
    }
    return FI_ST_OK;
}

FI_status FIfield_get_visible_chars(FI_form* form, int label, int column, int& n) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        n = fi_field(g).visible_chars;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_visible_chars(FI_form* form, int label, int column, int n) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        if (n == f.visible_chars) return FI_ST_OK;
        if (n < 1) return FI_ST_BAD_VALUE;
        const bool was_hidden = g.has(FI_ATTR_HIDDEN);
        FI_gadget* owner = fi_column_owner(g);
        if (!owner) fi_erase_gadget(g);
        if (g.font == 0 || g.content_width == 0 || g.content_height == 0 || f.row_height == 0)
            fi_field_measure(g);
        if (f.max_chars == f.visible_chars) f.max_chars = n;
        f.visible_chars = n;
        // The allowance must give back the same count when the field is measured again: 10 cells
        // of 8 pixels and an arrow box make 97, and (97 - 13) / 8 is 10.
        g.x2 = g.x1 + float(n * g.content_width + (has_arrow_box(g) ? 17 : 0));
        if (owner) {
            // The columns are placed again because a wider or narrower one moves its neighbours;
            // the whole field is then drawn, not this column alone.
            fi_mcol_place_columns(*owner);
            if (!was_hidden && fi_gadget_window(*owner) >= 0)
                fi_draw_gadget(*owner, fi_gadget_window(*owner));
            return FI_ST_OK;
        }
        place_bar(g);
        place_buttons(g);
        if (!was_hidden) {
            fi_show_gadget(g);
            if (fi_gadget_window(g) >= 0) fi_draw_gadget(g, fi_gadget_window(g));
        }
        return FI_ST_OK;
    });
}

FI_status FIfield_get_row_height(FI_form* form, int label, int& n) {
    return with_field(form, label, 0, [&](FI_gadget& g) {
        n = fi_field(g).row_height;
        return FI_ST_OK;
    });
}

FI_status FIfield_get_top_row(FI_form* form, int label, int& row) {
    return with_field(form, label, 0, [&](FI_gadget& g) {
        row = fi_field(g).top_row;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_top_row(FI_form* form, int label, int row) {
    return with_field(form, label, -1, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        row = clamp_top(f, row);
        // A field that neither scrolls nor rolls keeps its top row, and the call still succeeds.
        // The cursor is not moved, so it can end up outside the view.
        if (row != f.top_row && (f.mode & (FM_VERTICAL | FM_ROLL_THROUGH))) {
            f.top_row = row;
            fi_field_draw_rows(g);
        }
        after_vertical_move(g);
        return FI_ST_OK;
    });
}

FI_status FIfield_get_left_char(FI_form* form, int label, int column, int& n) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        n = fi_field(g).left_char;
        return FI_ST_OK;
    });
}

namespace {

int clamp_left(FI_gadget& g, int c) {
    FI_field_part& f = fi_field(g);
    // Entry fields may go as far as the longest visible row, lists just far enough to show its
    // end, the same limits as in fi_field_scroll_right.
    const int widest = widest_visible(g);
    c = std::max(c, 0);
    if (entry_mode(f))
        c = std::min(c, widest);
    else if (c > widest - f.visible_chars)
        c = std::max(0, widest - f.visible_chars);
    return c;
}

} // namespace

FI_status FIfield_set_left_char(FI_form* form, int label, int column, int c) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        c = clamp_left(g, c);
        if ((f.mode & FM_HORIZONTAL) && c != f.left_char) {
            f.left_char = c;
            fi_field_draw_rows(g);
        }
        return FI_ST_OK;
    });
}

FI_status FIfield_scroll_to(FI_form* form, int label, int row, int, int c) {
    return with_field(form, label, -1, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        bool changed = false;
        // The top row is set before the left character is limited, because that limit depends on
        // the rows in view. Both changes share a single redraw.
        row = clamp_top(f, row);
        if (row != f.top_row && (f.mode & (FM_VERTICAL | FM_ROLL_THROUGH))) {
            f.top_row = row;
            changed = true;
        }
        fi_field_update_scroll_bar(g);
        c = clamp_left(g, c);
        if ((f.mode & FM_HORIZONTAL) && c != f.left_char) {
            f.left_char = c;
            changed = true;
        }
        if (changed) fi_field_draw_rows(g);
        return FI_ST_OK;
    });
}

FI_status FIfield_get_active_row(FI_form* form, int label, int& row, int& position) {
    return with_field(form, label, -1, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        row = f.active_row;
        const int p = f.active_row - f.top_row;
        // The cursor's line within the view, or -1 when it has been scrolled away: with top_row 5
        // and 6 visible rows, row 8 is at 3 and row 12 gives -1.
        position = p >= 0 && p < f.visible_rows ? p : -1;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_active_row(FI_form* form, int label, int row, int p) {
    return with_field(form, label, -1, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        // An empty field accepts any row that is not negative, and the cursor goes to row 0.
        if (row < 0 || (f.row_count > 0 && row >= f.row_count)) return FI_ST_BAD_ROW;
        f.active_row = f.row_count == 0 ? 0 : row;
        clip_active_char(g);
        p = std::min(p, f.visible_rows - 1);
        if (p >= 0 && f.active_row - p != f.top_row && (f.mode & (FM_VERTICAL | FM_ROLL_THROUGH))) {
            f.top_row = clamp_top(f, f.active_row - p);
            fi_field_draw_rows(g);
        }
        after_vertical_move(g);
        return FI_ST_OK;
    });
}

FI_status FIfield_get_active_char(FI_form* form, int label, int column, int& character, int& position) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        character = f.active_char;
        const int p = f.active_char - f.left_char;
        position = p >= 0 && p < f.visible_chars ? p : -1;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_active_char(FI_form* form, int label, int column, int c, int p) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        // The position after the last character is valid, since typing goes on there.
        f.active_char = f.row_count == 0 ? 0 : std::clamp(c, 0, active_chars(g));
        p = std::clamp(p, 0, f.visible_chars - 1);
        if ((f.mode & FM_HORIZONTAL) && f.active_char - p != f.left_char) {
            // The view cannot start before the first character: character 3 wanted in cell 5 gives
            // 0, and the cursor shows in cell 3.
            f.left_char = std::max(0, f.active_char - p);
            fi_field_draw_rows(g);
        }
        return FI_ST_OK;
    });
}

FI_status FIfield_show_cursor(FI_form* form, int label, int column, int flag) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        const int w = fi_gadget_window(g);
        // Review fields have no cursor, and without a window there is nothing to draw on; neither
        // counts as an error.
        if (fi_field(g).select_mode == FI_REVIEW || w < 0) return FI_ST_OK;
        FI_update_batch batch(w);
        fi_field_draw_cursor(g, w, flag != 0);
        return FI_ST_OK;
    });
}

FI_status FIfield_draw_row(FI_form* form, int label, int column, int row) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        const int w = fi_gadget_window(g);
        if (fi_field(g).select_mode == FI_REVIEW || w < 0) return FI_ST_OK;
        FI_update_batch batch(w);
        fi_field_draw_row(g, w, row);
        return FI_ST_OK;
    });
}

FI_status FIfield_place_cursor(FI_form* form, int label, int row, int row_pos, int column, int column_pos,
                               int character, int char_pos) {
    // The status is dropped, so the call goes on with a plain field too. The column has to come
    // first because the calls below pass -1 and not a column number. The row goes before the
    // character, which is limited to the length of the active row.
    FImcol_set_active_col(form, label, column, column_pos);
    if (const FI_status st = FIfield_set_active_row(form, label, row, row_pos); st != FI_ST_OK) return st;
    if (const FI_status st = FIfield_set_active_char(form, label, -1, character, char_pos); st != FI_ST_OK)
        return st;
    return FIfield_show_cursor(form, label, -1, 1);
}

FI_status FIfield_edit_at(FI_form* form, int label, int row, int row_pos, int column, int column_pos,
                          int character, int char_pos) {
    // Same order as in FIfield_place_cursor and for the same reasons, but it ends by starting
    // keyboard entry.
    FImcol_set_active_col(form, label, column, column_pos);
    if (const FI_status st = FIfield_set_active_row(form, label, row, row_pos); st != FI_ST_OK) return st;
    if (const FI_status st = FIfield_set_active_char(form, label, -1, character, char_pos); st != FI_ST_OK)
        return st;
    return FIgad_start_entry(form, label);
}

FI_status FIfield_end_entry(FI_form* form, int label) {
    return with_field(form, label, -1, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        const int w = fi_gadget_window(g);
        if (w >= 0 && entry_mode(f)) {
            FI_update_batch batch(w);
            fi_field_draw_cursor(g, w, false);
        }
        // Only entry inside a multi-column field is told to stop here. The flag belongs to the
        // library, not to this field.
        if (fi_column_owner(g)) fi_lib().stop_entry = true;
        return FI_ST_OK;
    });
}

void fi_register_field_types() {
    // The tables have to exist before a reference to one of them is taken.
    fi_ensure_type_ops();
    FI_type_ops& ops = fi_type_ops(FI_KIND_FIELD);
    ops.scale = field_scale;
    ops.fit = fi_field_fit;
    ops.draw = fi_field_draw;
    ops.erase = field_erase;
    ops.track = fi_field_track;
    // The table asks only whether the field was hit, so the part that fi_field_hit names is
    // dropped.
    ops.hit = [](FI_gadget& g, int x, int y) {
        FI_gadget* hit = nullptr;
        return fi_field_hit(g, x, y, hit);
    };
    ops.keyboard_entry = fi_field_entry;
    ops.release = field_release;
    ops.part_pressed = part_pressed;
    ops.pass_attribute = pass_attribute;
    // A linked field passes on its active row and receives into it, so the row under the cursor
    // decides what is exchanged.
    ops.linked_text = [](FI_gadget& g) { return std::string(fi_field_text(g, fi_field(g).active_row)); };
    ops.take_linked_text = [](FI_gadget& g, std::string_view text) {
        if (g.form) FIfield_set_text(g.form, g.label, fi_field(g).active_row, 0, text, 0);
    };
    fi_register_mcol_type();
    fi_register_field_loader();
}

} // namespace forms

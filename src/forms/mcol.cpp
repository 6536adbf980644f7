// Multi-column fields: a table whose columns are fields sharing one row scroll bar, with row buttons
// at the left edge that select a row across all columns and a column scroll bar below.
#include <algorithm>
#include <cmath>

#include "forms/draw.hpp"
#include "forms/field.hpp"
#include "winsys/buttons.hpp"
#include "winsys/pointers.hpp"

namespace forms {
namespace {

// Width in pixels of the strip of row buttons that mcol_draw paints at the table's left edge. The
// column bar starts to the right of it, and mcol_fit_width counts it into the table's width.
constexpr int row_button_strip = 10;
// Presses count up to 8 pixels from the left edge, a little less than the 10 that are drawn.
// mcol_hit and mcol_track must use the same limit, or a press accepted by one would be dropped by
// the other.
constexpr int row_button_hit = 8;
// The first visible column starts 2 pixels to the right of the button strip.
constexpr int first_column_offset = 12;
constexpr int column_gap = 4;
// Extra width given to the first visible column when its field has a list or rolls through its
// values.
constexpr int arrow_room = 17;
constexpr int bar_width = 26;
// Taken off the column bar's visible share when not every column fits.
constexpr double column_view_slack = 0.03;
// Added to a bar position before it is cut to an integer, so that a value just below a whole
// column still counts as that column: 2.97 becomes 3.02 and gives 3.
constexpr double column_position_slack = 0.05;

// Width of the text area alone. The arrow room and the gap are added by the callers, so this value
// is not x2 - x1 for a column with arrows.
int column_width(FI_gadget& c) {
    return fi_field(c).visible_chars * c.content_width;
}

// Common entry of the public calls. The form is checked first, then the label, then the type, and
// fn runs only on a real multi-column gadget, which is what makes the cast in fi_mcol valid.
FI_status with_mcol(FI_form* form, int label, const std::function<FI_status(FI_gadget&)>& fn) {
    if (fi_check_form(form) != FI_ST_OK) return FI_ST_NO_SUCH_FORM;
    FI_gadget* g = fi_find_gadget(form, label);
    if (!g) return FI_ST_NO_SUCH_GADGET;
    if (g->type != FI_KIND_COLUMNS) return FI_ST_WRONG_TYPE;
    return fn(*g);
}

// Builds a scroll bar that belongs to the table instead of the form: it is created in the form
// under a free negative label, then taken out as a part. The result is null when creation fails,
// so callers test the pointer after assigning it. The range stays 0 to 0 until one of the layout
// routines sets it.
std::unique_ptr<FI_gadget> make_bar(FI_gadget& g, bool horizontal) {
    int label = -1;
    FIf_get_free_neg_label(g.form, label);
    FI_gadget* raw = nullptr;
    if (fi_create_gadget(g.form, FI_KIND_SCROLLBAR, label, raw) != FI_ST_OK) return nullptr;
    auto bar = fi_take_part(g.form, raw);
    bar->owner = &g;
    // fi_mcol_each_column does not visit the bars, so these back pointers are what ties a bar to
    // its table.
    bar->user = &g;
    bar->font_name = std::string(library_symbol_file);
    bar->scroll->orientation = horizontal ? 1 : 0;
    bar->scroll->low = bar->scroll->high = 0;
    bar->colour = FI_BLACK;
    bar->on_colour = FI_WHITE;
    return bar;
}

// The bar lies outside the table's own box, starting at x2, which is why mcol_hit and mcol_erase
// treat it separately. It has to be placed again whenever the table's box changes.
void place_row_bar(FI_gadget& g) {
    FI_mcol_part& m = fi_mcol(g);
    if (!m.row_bar) return;
    m.row_bar->x1 = g.x2;
    m.row_bar->x2 = g.x2 + bar_width;
    m.row_bar->y1 = g.y1;
    m.row_bar->y2 = g.y2;
    m.row_bar->base_width = float(bar_width);
    m.row_bar->base_height = g.y2 - g.y1;
    // A bar can exist without being shown: MC_ROW_BAR decides whether there is one,
    // MC_SHOW_ROW_BAR whether it is visible.
    if (m.mode & MC_SHOW_ROW_BAR)
        m.row_bar->attributes &= ~FI_ATTR_HIDDEN;
    else
        m.row_bar->attributes |= FI_ATTR_HIDDEN;
    fi_scroll_layout(*m.row_bar);
}

void place_column_bar(FI_gadget& g) {
    FI_mcol_part& m = fi_mcol(g);
    if (!m.column_bar) return;
    // One column that shows its buttons is enough to push the bar 13 pixels down and leave them
    // room below the table. With y2 = 200 the bar then covers 213 to 239, otherwise 200 to 226.
    int d = 0;
    fi_mcol_each_column(g, [&](FI_gadget& c) {
        if (fi_field(c).mode & FM_SHOW_BUTTONS) d = 13;
    });
    m.column_bar->x1 = g.x1 + float(row_button_strip);
    m.column_bar->x2 = g.x2;
    m.column_bar->y1 = g.y2 + float(d);
    m.column_bar->y2 = m.column_bar->y1 + float(bar_width);
    m.column_bar->base_width = m.column_bar->x2 - m.column_bar->x1;
    m.column_bar->base_height = float(bar_width);
    if (m.mode & MC_SHOW_COLUMN_BAR)
        m.column_bar->attributes &= ~FI_ATTR_HIDDEN;
    else
        m.column_bar->attributes |= FI_ATTR_HIDDEN;
    fi_scroll_layout(*m.column_bar);
}

// Relies on the hidden bits that fi_mcol_place_columns has set, so the columns must be placed
// before this is called.
void draw_columns(FI_gadget& g) {
    const int w = fi_gadget_window(g);
    if (w < 0) return;
    fi_mcol_each_column(g, [&](FI_gadget& c) {
        if (!c.has(FI_ATTR_HIDDEN)) fi_draw_gadget(c, w);
    });
}

// Paints over each drawn column with the table's background, 2 pixels beyond its box on every
// side. It uses the coordinates of the last placement, so it has to run before the columns are
// placed again.
void erase_columns(FI_gadget& g) {
    const int w = fi_gadget_window(g);
    fi_mcol_each_column(g, [&](FI_gadget& c) {
        if (c.drawn && w >= 0) {
            FI_update_batch batch(w);
            fi_set_colour(c, w, fi_back_colour(g));
            fi_lib().ops.fill_rect(w, int(c.x1) - 2, int(c.y1) - 2, int(c.x2) + 2, int(c.y2) + 2);
        }
        // Cleared even when there is no window, so that no column still counts as drawn after this
        // call.
        c.drawn = 0;
    });
}

/// A change of the first visible column: the columns are placed again, the linked field follows
/// and the application hears -2.
FI_status columns_moved(FI_gadget& g, int first, bool notify) {
    FI_mcol_part& m = fi_mcol(g);
    // The order matters: erase at the old coordinates, change the first column, compute the new
    // coordinates, then draw. Placing first would overwrite the boxes that erase_columns needs and
    // leave old pixels behind.
    if (first != m.first_visible) {
        erase_columns(g);
        m.first_visible = first;
        fi_mcol_place_columns(g);
        draw_columns(g);
        g.symbol_scale_x = float(first);
        // The label of the linked table is kept in two bytes, the low one in second_off_colour and
        // the high one in second_on_colour. Label 300 is stored as 44 and 1, and 44 | (1 << 8)
        // gives 300 again. Zero means no link.
        const int linked = (g.second_off_colour & 0xff) | ((g.second_on_colour & 0xff) << 8);
        if (linked != 0)
            if (FI_gadget* other = fi_find_gadget(g.form, linked); other && other->type == FI_KIND_COLUMNS) {
                FI_mcol_part& om = fi_mcol(*other);
                // The other table may have fewer columns, so the position is limited to its own
                // range: with 5 columns and 3 visible, a request for column 4 ends at 2.
                const int f2 = std::clamp(first, 0, std::max(0, om.count - om.visible));
                // The linked table is moved here directly and not through columns_moved. Its own
                // link is therefore not followed, two tables linked to each other do not call back
                // and forth, and no -2 is sent for it.
                if (f2 != om.first_visible) {
                    erase_columns(*other);
                    om.first_visible = f2;
                    fi_mcol_place_columns(*other);
                    if (!other->has(FI_ATTR_HIDDEN)) draw_columns(*other);
                    fi_mcol_layout_column_bar(*other);
                    other->symbol_scale_x = float(f2);
                }
            }
        fi_mcol_layout_column_bar(g);
    }
    // The notification goes out even when the first column stayed the same. Its status is returned
    // because the application may destroy the form in its routine, and callers that go on using
    // the table must look at it.
    if (notify && g.form && g.form->notify && !g.has(FI_ATTR_PASSIVE)) return fi_notify(g, -2.0);
    return FI_ST_OK;
}

/// The table's width from its visible columns: the row bar moves to the new right edge and the
/// column bar ends there.
void mcol_fit_width(FI_gadget& g) {
    FI_mcol_part& m = fi_mcol(g);
    // Before the first placement no column counts as visible, and the width the table already has
    // is kept.
    if (m.visible == 0) return;
    // Strip plus width and gap of each visible column. With x1 = 100 and columns of 80 and 60
    // pixels, x2 becomes 100 + 10 + 84 + 64 = 258. The second column then ends at 256, just inside
    // the strict limit in fi_mcol_place_columns.
    float x2 = g.x1 + float(row_button_strip);
    for (int i = m.first_visible; i < std::min(m.count, m.first_visible + m.visible); ++i)
        if (FI_gadget* c = fi_mcol_column(g, i)) x2 += float(column_width(*c) + column_gap);
    g.x2 = x2;
    if (m.row_bar) fi_set_gadget_x(m.row_bar.get(), int(x2));
    if (m.column_bar) {
        m.column_bar->x2 = x2;
        m.column_bar->base_width = m.column_bar->x2 - m.column_bar->x1;
        fi_scroll_layout(*m.column_bar);
    }
}

void mcol_fit(FI_gadget& g) {
    FI_mcol_part& m = fi_mcol(g);
    // The columns are fitted before the table because its width is the sum of theirs. Placing
    // comes next, since it sets the visible count that the column bar's layout needs.
    fi_mcol_each_column(g, [](FI_gadget& c) { fi_fit_gadget(c); });
    mcol_fit_width(g);
    fi_mcol_place_columns(g);
    if (m.mode & MC_ROW_BAR) {
        // Bars are made on the first fit that finds the mode bit set. make_bar may give null,
        // hence the test before the bar is fitted; the place and layout routines test for
        // themselves.
        if (!m.row_bar) m.row_bar = make_bar(g, false);
        place_row_bar(g);
        if (m.row_bar) fi_fit_gadget(*m.row_bar);
        fi_mcol_layout_row_bar(g);
    }
    if (m.mode & MC_COLUMN_BAR) {
        if (!m.column_bar) m.column_bar = make_bar(g, true);
        place_column_bar(g);
        if (m.column_bar) fi_fit_gadget(*m.column_bar);
        fi_mcol_layout_column_bar(g);
    }
}

void mcol_draw(FI_gadget& g, int w) {
    FI_mcol_part& m = fi_mcol(g);
    // A dimmed table has a white outline. An inactive one gets light grey for both light and
    // shadow, which flattens the buttons' relief.
    const int outline = g.has(FI_ATTR_DIMMED) ? FI_WHITE : FI_BLACK;
    const int light = g.has(FI_ATTR_INACTIVE) ? FI_LT_GREY : FI_WHITE;
    const int shadow = g.has(FI_ATTR_INACTIVE) ? FI_LT_GREY : FI_BLACK;
    FI_gadget* first = fi_mcol_column(g, 0);
    // Column 0 supplies the row height for the whole table. Without columns the height is 0 and no
    // buttons are drawn, which also keeps the loop below from running without end.
    const int h = first ? fi_field(*first).row_height : 0;
    if (!(m.mode & MC_NO_ROW_BUTTONS) && h > 0) {
        int y = int(g.y1);
        const int y2 = int(g.y2);
        for (int k = 0; y < y2; ++k) {
            // The first button is 2 pixels taller than the rest, and the last one is stretched
            // when 2 pixels or fewer would remain. For a height of 63 and rows of 20 the buttons
            // end at 22, 42 and 63, not at 62 with a thin line left over.
            int end = y + (k == 0 ? h + 2 : h);
            if (end + 2 >= y2) end = y2;
            fi_bevel(g, w, int(g.x1), y, int(g.x1) + row_button_strip, end, 2, light, FI_LT_GREY, shadow,
                     outline, bevel_plain);
            y = end;
        }
    }
    draw_columns(g);
    if (m.row_bar && (m.mode & MC_SHOW_ROW_BAR)) {
        // Rows may have been scrolled or added since the last draw, so range and position are
        // taken from column 0 again before the bar is drawn.
        fi_mcol_layout_row_bar(g);
        m.row_bar->attributes &= ~FI_ATTR_HIDDEN;
        fi_draw_gadget(*m.row_bar, w);
    }
    if (m.column_bar && (m.mode & MC_SHOW_COLUMN_BAR)) {
        m.column_bar->attributes &= ~FI_ATTR_HIDDEN;
        fi_draw_gadget(*m.column_bar, w);
    }
}

void mcol_erase(FI_gadget& g, int w) {
    FI_mcol_part& m = fi_mcol(g);
    if (w >= 0) {
        // With row buttons the whole box is filled; without them the fill starts to the right of
        // the strip. No colour is set here, so the window's current one is used.
        if (!(m.mode & MC_NO_ROW_BUTTONS))
            fi_lib().ops.fill_rect(w, int(g.x1), int(g.y1), int(g.x2), int(g.y2));
        else if (!g.has(FI_ATTR_HIDDEN))
            fi_lib().ops.fill_rect(w, int(g.x1) + row_button_strip, int(g.y1), int(g.x2), int(g.y2));
    }
    // The fill above has already covered the columns, so they are just marked as not drawn instead
    // of being erased one by one.
    fi_mcol_each_column(g, [](FI_gadget& c) {
        c.drawn = 0;
        fi_field_state().list_shown = false;
    });
    for (FI_gadget* b : {m.row_bar.get(), m.column_bar.get()})
        if (b) fi_erase_gadget(*b);
    // Ends a keyboard entry that is under way: fi_mcol_entry_loop tests this flag after the
    // current edit returns, clears it and leaves.
    fi_lib().stop_entry = true;
}

// Box and columns are scaled, but the bars are placed anew along the scaled box, so they keep
// their thickness of 26 pixels at every scale.
void mcol_scale(FI_gadget& g, double sx, double sy) {
    FI_mcol_part& m = fi_mcol(g);
    g.x1 = float(g.x1 * sx), g.x2 = float(g.x2 * sx);
    g.y1 = float(g.y1 * sy), g.y2 = float(g.y2 * sy);
    fi_mcol_each_column(g, [&](FI_gadget& c) { fi_scale_gadget(c, sx, sy); });
    if (m.row_bar) {
        place_row_bar(g);
        fi_mcol_layout_row_bar(g);
    }
    if (m.column_bar) {
        place_column_bar(g);
        fi_mcol_layout_column_bar(g);
    }
}

/// A press on the row buttons selects or deselects the row in every column.
FI_status row_button_press(FI_gadget& g, int x, int y) {
    FI_mcol_part& m = fi_mcol(g);
    // The active column stands for the table here: its select mode decides how the press works,
    // and its active row is the row that gets selected.
    FI_gadget* active = fi_mcol_column(g, m.active);
    if (!active) return FI_ST_OK;
    m.mode |= MC_ROW_SELECTING;
    FI_field_part& af = fi_field(*active);
    // Read before the loop below resets last_selected to -1. Without this copy a second press on
    // the selected row could not be told from a first one.
    const int previous = af.last_selected;
    if (af.select_mode == FI_SINGLE_SELECT) {
        // MC_ROW_SELECTING is off while this loop clears the columns one by one, and on for the
        // calls made on the active column alone.
        m.mode &= ~MC_ROW_SELECTING;
        fi_mcol_each_column(g, [](FI_gadget& c) {
            FI_field_part& cf = fi_field(c);
            if (cf.select_mode == FI_SINGLE_SELECT && cf.last_selected >= 0) {
                fi_field_deselect_row(c, cf.last_selected);
                cf.last_selected = -1;
            }
        });
        m.mode |= MC_ROW_SELECTING;
    }
    // Turns the press's y into a row, using the left edge of the active column as x. The row is
    // read from active_row right afterwards, so this call must come first.
    fi_field_place_at(*active, int(active->x1), y);
    (void)x;
    const int row = af.active_row;
    // In single select the old selection has just been cleared, so the saved row decides; in other
    // modes the row's own bit does. With row 3 selected, a press on row 3 deselects it, and a
    // press on row 5 selects row 5.
    const bool was_selected = af.select_mode == FI_SINGLE_SELECT
                                  ? previous == row
                                  : (af.rows[std::size_t(row)].select & FI_ROW_SELECTED) != 0;
    if (was_selected) {
        fi_field_deselect_row(*active, row);
        fi_mcol_each_column(g, [](FI_gadget& c) {
            if (fi_field(c).select_mode == FI_SINGLE_SELECT) fi_field(c).last_selected = -1;
        });
    } else {
        fi_field_select_row(*active, row);
    }
    m.mode &= ~MC_ROW_SELECTING;
    if (g.form && g.form->notify && !g.has(FI_ATTR_PASSIVE)) return fi_notify(g, -1.0);
    return FI_ST_OK;
}

FI_status mcol_track(FI_gadget& g, int window, int x, int y, int transition, FI_track_result& result) {
    FI_mcol_part& m = fi_mcol(g);
    // The routines called from here send their own notifications, so the caller is told not to add
    // one. For the same reason the columns and bars get a result record of their own that is not
    // passed on.
    result.notify = false;
    // Tells fi_mcol_entry_loop that the entry was ended by a press in the table, so it returns
    // without the closing notification unless the entry has moved on.
    fi_field_state().column_pressed = true;
    for (int i = 0; i < m.count; ++i) {
        FI_gadget* c = fi_mcol_column(g, i);
        if (c && fi_point_in_gadget(*c, x, y)) {
            // The column left behind is saved before active is overwritten.
            m.previous_active = m.active;
            m.active = i;
            FI_track_result r;
            return fi_field_track(*c, window, x, y, transition, r);
        }
    }
    const bool in_strip =
        x >= int(g.x1) && x <= int(g.x1) + row_button_hit && y >= int(g.y1) && y <= int(g.y2);
    // Outside the strip the bars are tried next. A press that meets neither, for example in the
    // gap between two columns, does nothing.
    if (!in_strip) {
        if (m.row_bar && fi_point_in_gadget(*m.row_bar, x, y)) {
            FI_track_result r;
            return fi_track_gadget(*m.row_bar, window, x, y, transition, r);
        }
        if (m.column_bar && fi_point_in_gadget(*m.column_bar, x, y)) {
            FI_track_result r;
            return fi_track_gadget(*m.column_bar, window, x, y, transition, r);
        }
        return FI_ST_OK;
    }
    return row_button_press(g, x, y);
}

bool mcol_hit(FI_gadget& g, int x, int y) {
    FI_mcol_part& m = fi_mcol(g);
    const bool usable = !g.has(FI_ATTR_HIDDEN) && !g.has(FI_ATTR_INACTIVE);
    // The strip has no gadget of its own, so the hidden and inactive attributes are tested here by
    // hand, unlike for the columns and bars.
    if (usable && !(m.mode & MC_NO_ROW_BUTTONS) && x >= int(g.x1) && x <= int(g.x1) + row_button_hit &&
        y >= int(g.y1) && y <= int(g.y2))
        return true;
    // Inside the box a point counts only when it is on a column, so the gaps are not part of the
    // table. The bars are tried just for points outside the box, which is where they are placed.
    if (fi_point_in_gadget(g, x, y)) {
        for (int i = 0; i < m.count; ++i)
            if (FI_gadget* c = fi_mcol_column(g, i); c && fi_point_in_gadget(*c, x, y)) return true;
        return false;
    }
    for (FI_gadget* b : {m.row_bar.get(), m.column_bar.get()})
        if (b && fi_point_in_gadget(*b, x, y)) return true;
    return false;
}

FI_status bar_pressed(FI_gadget& g, FI_gadget& bar) {
    FI_mcol_part& m = fi_mcol(g);
    // The bar is recognised by its address. The column bar's value can be a scroll command or a
    // position, and first_column_after tells them apart.
    if (&bar == m.column_bar.get()) {
        fi_mcol_scroll_columns(g, bar.value);
        return FI_ST_OK;
    }
    if (&bar == m.row_bar.get()) {
        if (FI_gadget* first = fi_mcol_column(g, 0)) {
            const int v = int(bar.value);
            fi_mcol_each_column(g, [&](FI_gadget& c) {
                FI_field_part& cf = fi_field(c);
                // The top row is limited for each column on its own: 100 rows with 10 visible give
                // at most 90. The step is measured from the column's present top row, so a column
                // that is already there is not scrolled again.
                const int top = std::clamp(v, 0, std::max(0, cf.row_count - cf.visible_rows));
                if (top > cf.top_row)
                    fi_field_scroll_down(c, top - cf.top_row);
                else if (top < cf.top_row)
                    fi_field_scroll_up(c, cf.top_row - top);
            });
            (void)first;
        }
        // Row scrolling is reported as -3, and just to applications that asked for it with
        // FI_ATTR_NOTIFY_ON_SCROLL. Column scrolling is reported as -2 without that attribute.
        if (g.form && g.form->notify && !g.has(FI_ATTR_PASSIVE) && g.has(FI_ATTR_NOTIFY_ON_SCROLL))
            return fi_notify(g, -3.0);
    }
    return FI_ST_OK;
}

/// Next column of an entry mode after `from`, wrapping; -1 when there is none.
int next_entry_column(FI_gadget& g, int from, bool& wrapped) {
    FI_mcol_part& m = fi_mcol(g);
    wrapped = false;
    // Starting at -1 tries column 0 first without counting as a wrap. From column 2 of 3, the
    // first try is column 0 with wrapped set. The last try is the starting column itself, so a
    // single entry column finds itself and moves down a row. With no columns the loop does not run
    // and the modulo by zero is avoided.
    for (int k = 1; k <= m.count; ++k) {
        const int i = (from + k) % m.count;
        if (from + k >= m.count) wrapped = true;
        FI_gadget* c = fi_mcol_column(g, i);
        const int mode = c ? fi_field(*c).select_mode : -1;
        if (mode == FI_INSERT || mode == FI_APPEND) return i;
    }
    return -1;
}

/// The keyboard loop over the columns. It tells where entry goes next.
/// What moving the entry to the next column came to.
enum class NextColumn : std::uint8_t { entered, none, form_gone };

/// Moves the entry to the next column that takes entries. Past the last column the entry wraps to
/// the first and the row moves down, a row being added at the end when the field may grow. A hidden
/// column is scrolled into view; the new column is drawn in window w.
NextColumn enter_next_column(FI_gadget& g, int w) {
    FI_mcol_part& m = fi_mcol(g);
    bool wrapped = false;
    const int to = next_entry_column(g, m.active, wrapped);
    // Nothing has been changed at this point, so the active column stays as it was.
    if (to < 0) return NextColumn::none;
    FI_gadget* from = fi_mcol_column(g, m.active);
    m.active = to;
    if (wrapped && from) {
        FI_field_part& ff = fi_field(*from);
        if (ff.active_row + 1 >= ff.row_count && (ff.max_rows == 0 || ff.row_count < ff.max_rows))
            fi_mcol_each_column(g, [&](FI_gadget& c) { fi_field_set_rows(c, ff.row_count + 1, false); });
        // The row notification is switched off while the cursor moves down, because the entry loop
        // reports rows itself.
        const std::uint32_t keep = ff.mode;
        ff.mode &= ~FM_NOTIFY_ROWS;
        fi_field_cursor_down(*from, 1);
        ff.mode = keep;
    }
    FI_gadget* c = fi_mcol_column(g, m.active);
    fi_field(*c).left_char = 0;
    fi_field(*c).active_char = 0;
    // Scrolls one column at a time and goes back to 0 past the last full view. With 5 columns and
    // 3 visible the first column runs 1, 2, 0. The break below ends the search when the column is
    // still hidden with the view back at 0.
    while (c->has(FI_ATTR_HIDDEN) && m.count > 0) {
        const int first = m.first_visible + 1 > m.count - std::max(m.visible, 1) ? 0 : m.first_visible + 1;
        // The notification may have destroyed the form. After any other status than OK neither g
        // nor c may be touched, so this returns at once.
        if (columns_moved(g, first, true) != FI_ST_OK) return NextColumn::form_gone;
        if (first == 0 && m.first_visible == 0 && c->has(FI_ATTR_HIDDEN)) break;
    }
    if (w >= 0) fi_draw_gadget(*c, w);
    return NextColumn::entered;
}

} // namespace

// Edits one cell after another until something ends the entry. Each pass runs the field's edit
// loop on the active column and then decides by its result: 1 or a negative value leaves the
// table, 0 ends the loop, and anything else goes on to the next column. When a linked gadget takes
// over, it is handed back in next.
FI_status fi_mcol_entry_loop(FI_gadget& g, FI_entry_next& next) {
    FI_mcol_part& m = fi_mcol(g);
    FI_field_state& s = fi_field_state();
    FI_library& lib = fi_lib();
    // Form and label are copied because g can be destroyed while the edit loop runs; the check
    // after it must not read them from g.
    FI_form* form = g.form;
    const int label = g.label;
    const int w = fi_gadget_window(g);
    FI_gadget* active = fi_mcol_column(g, m.active);
    if (!active) return FI_ST_OK;
    // An empty table gets one row, so that there is a cell to edit.
    if (fi_field(*active).row_count == 0)
        fi_mcol_each_column(g, [](FI_gadget& c) { fi_field_set_rows(c, 1, false); });
    bool notified = false;
    bool moved_on = false;
    for (;;) {
        // When column_entry is set, this pass edits the active column as it is. mcol_entry sets it
        // for the first pass, and the end of the loop clears it so that the next pass moves on.
        if (!s.column_entry) {
            const NextColumn step = enter_next_column(g, w);
            if (step == NextColumn::none) break;
            if (step == NextColumn::form_gone) return FI_ST_NO_SUCH_FORM;
        }
        FI_gadget* c = fi_mcol_column(g, m.active);
        s.column_entry = true;
        int old_mode = 0;
        // The input mode is saved around the edit and put back right after it, before any of the
        // returns below.
        winsys::Exchange_input_mode(0, old_mode);
        bool notify = false;
        FI_status st = FI_ST_OK;
        const int result = fi_field_edit_loop(*c, w, notify, st);
        winsys::Exchange_input_mode(old_mode, old_mode);
        // This has to come before any further use of g or c, since both may be gone. An error from
        // the edit itself takes precedence.
        if (fi_check_gadget(form, label) != FI_ST_OK) return st != FI_ST_OK ? st : FI_ST_NO_SUCH_GADGET;
        if (w >= 0) {
            FI_update_batch batch(w);
            fi_field_draw_cursor(*c, w, false);
            if (fi_field(*c).mode & FM_HATCHED) fi_field_draw_row(*c, w, fi_field(*c).active_row);
        }
        // A bad value does not end the entry here; other errors do.
        if (st != FI_ST_OK && st != FI_ST_BAD_VALUE) return st;
        if (form->notify && (fi_field(*c).mode & FM_NOTIFY_ROWS)) {
            if (const FI_status n = fi_notify(g, fi_field(*c).active_row); n != FI_ST_OK) return n;
            // Remembered so that leaving the table does not report the same row a second time.
            notified = true;
            fi_update_linked_gadget(g);
        }
        if (lib.stop_entry) {
            // The request is used up here; left set, it would end the next entry after its first
            // edit.
            lib.stop_entry = false;
            break;
        }
        if (result == 1 || result < 0) {
            // Result 1 leads to the next gadget and a negative one to the previous. A label of 0
            // or below means there is none, and the entry then ends with the closing notification.
            const int to = result == 1 ? g.next_label : g.previous_label;
            if (to > 0) {
                fi_clear_dimmed(g);
                if (!g.has(FI_ATTR_PASSIVE) && !notified) fi_notify(g, fi_field(*c).active_row);
                next.gadget = fi_find_gadget(form, to);
                next.direction = result == 1 ? 1 : 0;
                next.from_label = label;
                return FI_ST_OK;
            }
            moved_on = true;
            break;
        }
        // A foreign event (result 0) ends the loop: it stays queued for the form, and taking
        // another pass would meet it again at once.
        if (result == 0) break;
        s.column_entry = false;
    }
    // After a press in the table the entry ends quietly, because the press gets its own handling.
    if (s.column_pressed && !moved_on) return FI_ST_OK;
    if (g.next_label > 0 || g.previous_label > 0) fi_clear_dimmed(g);
    FI_gadget* c = fi_mcol_column(g, m.active);
    if (!notified && form->notify && !g.has(FI_ATTR_PASSIVE) && c)
        return fi_notify(g, fi_field(*c).active_row);
    return FI_ST_OK;
}

namespace {

FI_status mcol_entry(FI_gadget& g, int direction, int from, FI_entry_next& next) {
    FI_mcol_part& m = fi_mcol(g);
    next = FI_entry_next{};
    // When the entry arrives from another gadget, or the table is part of a chain, it starts at
    // the first column that takes entries. Otherwise the active column is kept.
    if (g.next_label > 0 || from > 0) {
        bool wrapped = false;
        const int first = next_entry_column(g, -1, wrapped);
        if (first >= 0) {
            // A starting column outside the view is scrolled in without a notification. The limit
            // keeps the view full: column 4 of 5 with 3 visible gives 2 as the first column.
            if (first < m.first_visible || first >= m.first_visible + m.visible)
                columns_moved(g, std::min(first, std::max(0, m.count - m.visible)), false);
            m.active = first;
        }
        fi_set_dimmed(g);
    }
    // Remembers where a forward entry came from, so that leaving backwards can return there.
    if (direction == 1) g.previous_label = from;
    FI_field_state& s = fi_field_state();
    s.column_entry = true;
    s.column_pressed = false;
    FI_gadget* c = fi_mcol_column(g, m.active);
    if (!c) return FI_ST_OK;
    const int mode = fi_field(*c).select_mode;
    // Columns that are just for selecting have no keyboard loop; the call succeeds with next
    // empty.
    if (mode != FI_INSERT && mode != FI_APPEND) return FI_ST_OK;
    return fi_mcol_entry_loop(g, next);
}

} // namespace

// ---- internal -----------------------------------------------------------------------------------

FI_mcol_part& fi_mcol(FI_gadget& g) {
    // The part is made on first use, so it is never missing. The cast does not check the type: the
    // gadget must be of kind FI_KIND_COLUMNS.
    if (!g.extension) g.extension = std::make_unique<FI_mcol_part>();
    return static_cast<FI_mcol_part&>(*g.extension);
}

FI_gadget* fi_mcol_column(FI_gadget& g, int index) {
    FI_mcol_part& m = fi_mcol(g);
    // There can be more slots than columns, because lowering the column count empties slots
    // without removing them. Both limits are tested, and an empty slot gives null as well.
    if (index < 0 || index >= m.count || std::size_t(index) >= m.columns.slots.size()) return nullptr;
    return m.columns.slots[std::size_t(index)].get();
}

void fi_mcol_each_column(FI_gadget& g, const std::function<void(FI_gadget&)>& fn) {
    FI_mcol_part& m = fi_mcol(g);
    // Visits the columns from left to right, hidden ones included, and skips empty slots. The
    // count is read again at each step.
    for (int i = 0; i < m.count; ++i)
        if (FI_gadget* c = fi_mcol_column(g, i)) fn(*c);
}

// Appends a field with the table's colours and font. The table owns it and the caller gets a plain
// pointer. The box set here is provisional: fi_mcol_place_columns gives x1 and x2 to the columns
// in view.
FI_gadget* fi_mcol_add_column(FI_gadget& g, int label) {
    FI_mcol_part& m = fi_mcol(g);
    auto c = fi_new_part(g.form, FI_KIND_FIELD, label);
    c->group = &g;
    c->x1 = g.x1 + 8, c->y1 = g.y1 + 2, c->x2 = g.x2 - 2, c->y2 = g.y2 - 2;
    c->colour = g.colour;
    c->on_colour = g.on_colour;
    c->font_name = g.font_name;
    c->body_size = g.body_size;
    FI_field_part& f = fi_field(*c);
    f.mode = FM_IS_COLUMN | ((m.mode & MC_ROW_BAR) ? std::uint32_t(FM_VERTICAL) : 0u);
    f.select_mode = FI_APPEND;
    f.last_selected = -1;
    FI_gadget* raw = c.get();
    // An empty slot left by an earlier shrink is used again; the vector grows just when there is
    // none at this index.
    if (std::size_t(m.count) >= m.columns.slots.size()) m.columns.slots.resize(std::size_t(m.count) + 1);
    m.columns.slots[std::size_t(m.count)] = std::move(c);
    ++m.count;
    return raw;
}

// Lays the columns out from first_visible to the right and counts those that fit. With x1 = 100,
// x2 = 300 and three columns of 80, they get 112 to 192, 196 to 276 and 280 to 360; the third is
// hidden and visible becomes 2.
void fi_mcol_place_columns(FI_gadget& g) {
    FI_mcol_part& m = fi_mcol(g);
    int shown = 0;
    float x = g.x1 + float(first_column_offset);
    bool stopped = false;
    for (int i = 0; i < m.count; ++i) {
        FI_gadget* c = fi_mcol_column(g, i);
        if (!c) continue;
        // Columns skipped here keep their old coordinates, so the box of a hidden column says
        // nothing about where it would appear.
        if (i < m.first_visible || stopped) {
            c->attributes |= FI_ATTR_HIDDEN;
            continue;
        }
        const float width = float(column_width(*c));
        c->x1 = x;
        c->x2 = x + width +
                (i == m.first_visible && (fi_field(*c).list || (fi_field(*c).mode & FM_ROLL_THROUGH))
                     ? float(arrow_room)
                     : 0.0f);
        // The first visible column is shown even when it is wider than the table, so that the view
        // is not empty.
        if (c->x2 < g.x2 || i == m.first_visible) {
            c->attributes &= ~FI_ATTR_HIDDEN;
            ++shown;
        } else {
            c->attributes |= FI_ATTR_HIDDEN;
        }
        // Once a column reaches the right edge the rest are hidden. Without this a narrow column
        // could appear after a wider one that did not fit.
        if (c->x2 + float(column_gap) >= g.x2) stopped = true;
        x = c->x2 + float(column_gap);
    }
    m.visible = shown;
}

void fi_mcol_layout_row_bar(FI_gadget& g) {
    FI_mcol_part& m = fi_mcol(g);
    if (!m.row_bar || !m.row_bar->scroll) return;
    FI_gadget* first = fi_mcol_column(g, 0);
    if (!first) return;
    FI_field_part& f = fi_field(*first);
    const int R = f.row_count, V = f.visible_rows, T = f.top_row;
    FI_scroll_part& s = *m.row_bar->scroll;
    // With 40 rows, 10 of them visible, the share is 0.25 and the top row runs from 0 to 30. When
    // all rows fit, the share is 1 and the range is 0. Column 0 speaks for the others, as the rows
    // are shared.
    const double view = R > V ? double(V) / double(R) : 1.0;
    if (view != s.view) {
        fi_scroll_set_value(*m.row_bar, -1.0);
        s.view = view;
    }
    // The highest top row is R - V, so that the bar reaches the last row.
    s.low = 0;
    s.high = R > V ? double(R - V) : 0.0;
    fi_scroll_set_value(*m.row_bar, T);
}

void fi_mcol_layout_column_bar(FI_gadget& g) {
    FI_mcol_part& m = fi_mcol(g);
    if (!m.column_bar || !m.column_bar->scroll) return;
    FI_scroll_part& s = *m.column_bar->scroll;
    const int C = m.count, W = m.visible;
    // With 5 columns and 3 visible the share is 0.6 - 0.03 = 0.57 and the first column runs from 0
    // to 2. The visible count must be up to date, so the columns are placed before this is called.
    s.view = C > W ? double(W) / double(C) - column_view_slack : 1.0;
    s.low = 0;
    s.high = C > W ? double(C - W) : 0.0;
    fi_scroll_set_value(*m.column_bar, m.first_visible);
}

// Brings the other columns to the row position of the one that moved. A field that belongs to no
// table is left alone.
void fi_mcol_sync_rows(FI_gadget& column) {
    FI_gadget* owner = fi_column_owner(column);
    if (!owner) return;
    FI_field_part& f = fi_field(column);
    fi_mcol_each_column(*owner, [&](FI_gadget& c) {
        if (&c == &column) return;
        FI_field_part& cf = fi_field(c);
        // Taken before top_row is overwritten. A column is redrawn just when its rows have
        // shifted; a change of the active row alone does not redraw it here.
        const bool moved = cf.top_row != f.top_row;
        cf.active_row = f.active_row;
        cf.top_row = f.top_row;
        if (moved && fi_gadget_window(c) >= 0) fi_field_draw_rows(c);
    });
}

namespace {

/// The first visible column after a scroll command or a position, for F first visible, W visible
/// and C columns in all.
int first_column_after(double code, int F, int W, int C) {
    // Bar commands carry scroll_horizontal_offset, and any other value is taken as a position. The
    // result can be negative when there are fewer columns than W, which the caller corrects.
    switch (int(code)) {
    case scroll_to_low + scroll_horizontal_offset:
        return 0;
    case scroll_page_low + scroll_horizontal_offset:
        // A page keeps one column in view. With F = 5 and W = 3, columns 5 to 7 are followed by 3
        // to 5.
        return W < F + 1 ? F - W + 1 : 0;
    case scroll_step_low + scroll_horizontal_offset:
        return F > 0 ? F - 1 : F;
    case scroll_step_high + scroll_horizontal_offset:
        return F + W < C ? F + 1 : F;
    case scroll_page_high + scroll_horizontal_offset:
        // The same overlap to the right: F = 2, W = 3 and C = 10 give 4, so column 4 stays in
        // view. Near the end the result stops at C - W.
        return C - W < W + F ? C - W : W + F - 1;
    case scroll_to_high + scroll_horizontal_offset:
        return C - W;
    default:
        return std::clamp(int(code + column_position_slack), 0, std::max(0, C - W));
    }
}

} // namespace

void fi_mcol_scroll_columns(FI_gadget& g, double code) {
    const FI_mcol_part& m = fi_mcol(g);
    const int first = std::max(first_column_after(code, m.first_visible, m.visible, m.count), 0);
    columns_moved(g, first, true);
}

void fi_register_mcol_type() {
    // Fills in the table's entries of the per-type record. This has to happen before a
    // multi-column gadget is fitted, drawn or tracked.
    FI_type_ops& ops = fi_type_ops(FI_KIND_COLUMNS);
    ops.fit = mcol_fit;
    ops.draw = mcol_draw;
    ops.erase = mcol_erase;
    ops.scale = mcol_scale;
    ops.track = mcol_track;
    ops.hit = mcol_hit;
    ops.keyboard_entry = mcol_entry;
    ops.part_pressed = bar_pressed;
    // Destroys the parts and sets the count to 0, so that the loops over columns find nothing
    // afterwards.
    ops.release = [](FI_gadget& g) {
        FI_mcol_part& m = fi_mcol(g);
        m.columns.slots.clear();
        m.count = 0;
        m.row_bar.reset();
        m.column_bar.reset();
    };
    ops.pass_attribute = [](FI_gadget& g, std::uint32_t attr, bool set) {
        FI_mcol_part& m = fi_mcol(g);
        fi_mcol_each_column(g, [&](FI_gadget& c) {
            // The hidden attribute is not passed on: placement decides it for each column and the
            // show bits decide it for the bars. Copying it would make columns visible that are
            // scrolled out.
            if (attr == FI_ATTR_HIDDEN) return;
            FI_field_part& f = fi_field(c);
            for (FI_gadget* part : {&c, f.left_button.get(), f.right_button.get()}) {
                if (!part) continue;
                if (set)
                    part->attributes |= attr;
                else
                    part->attributes &= ~attr;
            }
        });
        for (FI_gadget* b : {m.row_bar.get(), m.column_bar.get()})
            if (b && attr != FI_ATTR_HIDDEN) {
                if (set)
                    b->attributes |= attr;
                else
                    b->attributes &= ~attr;
            }
        // The mode bits follow the attribute, so that FImcol_get_mode reports the bars' state. A
        // bar that does not exist gets no bit.
        if (attr == FI_ATTR_INACTIVE) {
            if (set)
                m.mode |= (m.row_bar ? std::uint32_t(MC_ROW_BAR_INACTIVE) : 0u) |
                          (m.column_bar ? std::uint32_t(MC_COLUMN_BAR_INACTIVE) : 0u);
            else
                m.mode &= ~(MC_ROW_BAR_INACTIVE | MC_COLUMN_BAR_INACTIVE);
        }
    };
}

// ---- public calls -------------------------------------------------------------------------------

FI_status FImcol_get_active_col(FI_form* form, int label, int& column, int& position) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        FI_mcol_part& m = fi_mcol(g);
        position = m.active - m.first_visible;
        column = m.active;
        // An active column that is scrolled out is reported as the first visible one, without
        // changing the stored one. With first 2 and 3 visible, active column 6 gives column 2 at
        // position 0, while active column 3 gives 3 at position 1.
        if (position < 0 || position >= m.visible) {
            column = m.first_visible;
            position = 0;
        }
        return FI_ST_OK;
    });
}

FI_status FImcol_set_active_col(FI_form* form, int label, int column, int position) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        FI_mcol_part& m = fi_mcol(g);
        if (column < 0 || column >= m.count || position < 0 || position >= m.count) return FI_ST_BAD_VALUE;
        m.active = column;
        // The position is the column's place within the view: column 4 at position 1 makes column
        // 3 the first. A position larger than the column number gives 0.
        const int first = std::max(0, column - position);
        if (first != m.first_visible) {
            m.first_visible = first;
            fi_mcol_place_columns(g);
            const int linked = (g.second_off_colour & 0xff) | ((g.second_on_colour & 0xff) << 8);
            // The linked table gets the same first column by a call of this function. Tables
            // linked to each other do not recurse for ever, because the second visit finds
            // first_visible already equal. The status is dropped, so a table that lacks this
            // column stays where it is.
            if (linked != 0) FImcol_set_active_col(form, linked, first, 0);
        }
        return FI_ST_OK;
    });
}

FI_status FImcol_get_column_count(FI_form* form, int label, int& n) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        n = fi_mcol(g).count;
        return FI_ST_OK;
    });
}

FI_status FImcol_set_column_count(FI_form* form, int label, int n) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        FI_mcol_part& m = fi_mcol(g);
        n = std::max(n, 0);
        const bool had = m.count > 0;
        // Erasing comes before any column is destroyed, while their boxes are still known.
        if (had) fi_erase_gadget(g);
        if (n < m.count) {
            // The slots are emptied but not removed, and fi_mcol_add_column fills them again
            // later.
            for (int i = n; i < m.count; ++i)
                m.columns.slots[std::size_t(i)].reset();
            m.count = n;
        }
        while (m.count < n) {
            int l = -1;
            FIf_get_free_neg_label(form, l);
            FI_gadget* c = fi_mcol_add_column(g, l);
            FI_field_part& f = fi_field(*c);
            f.select_mode = FI_APPEND;
            fi_fit_gadget(*c);
            // A new column gets as many rows as column 0, since the columns share their rows. The
            // very first column has no model and is skipped.
            if (FI_gadget* first = fi_mcol_column(g, 0); first && first != c)
                fi_field_set_rows(*c, fi_field(*first).row_count, false);
        }
        m.first_visible = std::min(m.first_visible, std::max(0, m.count - 1));
        fi_mcol_place_columns(g);
        if (m.column_bar && m.column_bar->scroll) m.column_bar->scroll->high = std::max(0, n - 1);
        if (had && form->window >= 0) {
            fi_show_gadget(g);
            fi_draw_gadget(g, form->window);
        }
        return FI_ST_OK;
    });
}

FI_status FImcol_insert_column(FI_form* form, int label, int index, int chars, int select_mode,
                               int data_type) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        FI_mcol_part& m = fi_mcol(g);
        if (index < 0 || index > m.count) return FI_ST_BAD_COLUMN;
        // The column that will be pushed to the right serves as a model, or the last one when
        // appending; an empty table has none. It must be looked up before the new column changes
        // the count. The pointer stays valid when slots move, because they hold just pointers to
        // the gadgets.
        FI_gadget* neighbour = index < m.count ? fi_mcol_column(g, index) : fi_mcol_column(g, m.count - 1);
        const bool was_drawn = g.drawn != 0;
        if (was_drawn) fi_erase_gadget(g);
        int l = -1;
        FIf_get_free_neg_label(form, l);
        FI_gadget* c = fi_mcol_add_column(g, l);
        // The new column was appended and is now turned into place, keeping the order of the
        // others: A B C D with index 1 becomes A D B C.
        std::rotate(m.columns.slots.begin() + index, m.columns.slots.begin() + (m.count - 1),
                    m.columns.slots.begin() + m.count);
        FI_field_part& f = fi_field(*c);
        f.mode |= FM_HORIZONTAL | FM_VERTICAL;
        f.select_mode = select_mode;
        f.data_type = data_type;
        if (neighbour) c->body_size = neighbour->body_size;
        fi_field_measure(*c);
        if (neighbour) {
            FI_field_part& nf = fi_field(*neighbour);
            f.visible_rows = nf.visible_rows;
            f.row_height = nf.row_height;
            c->y2 = neighbour->y2;
            fi_field_set_rows(*c, nf.row_count, false);
            for (int r = 0; r < f.row_count; ++r)
                fi_field_put_text(*c, r, std::string());
        }
        // Without a row bar the rows cannot go beyond those visible; with one, 0 stands for no
        // limit.
        f.max_rows = (m.mode & MC_ROW_BAR) ? 0 : f.visible_rows;
        f.visible_chars = std::max(chars, 1);
        f.max_chars = 0;
        // An insertion to the left of the view shifts it by one, so that the same columns stay in
        // sight.
        if (index < m.first_visible) ++m.first_visible;
        fi_mcol_place_columns(g);
        if (was_drawn && form->window >= 0) {
            fi_show_gadget(g);
            fi_draw_gadget(g, form->window);
        }
        return FI_ST_OK;
    });
}

FI_status FImcol_delete_column(FI_form* form, int label, int index) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        FI_mcol_part& m = fi_mcol(g);
        if (index < 0 || index >= m.count) return FI_ST_BAD_COLUMN;
        const bool was_drawn = g.drawn != 0;
        if (was_drawn) fi_erase_gadget(g);
        // Unlike in FImcol_set_column_count the slot itself is removed, so that the columns after
        // it move up and no gap is left in the middle.
        m.columns.slots.erase(m.columns.slots.begin() + index);
        --m.count;
        // The view moves back when a column to its left is gone or when it would reach past the
        // end. With 4 columns left, first 2 and 3 visible, 5 is more than 4 and the first column
        // becomes 1.
        if (m.first_visible > 0 && (index < m.first_visible || m.first_visible + m.visible > m.count))
            --m.first_visible;
        m.active = std::min(m.active, std::max(0, m.count - 1));
        fi_mcol_place_columns(g);
        if (was_drawn && form->window >= 0) {
            fi_show_gadget(g);
            fi_draw_gadget(g, form->window);
        }
        return FI_ST_OK;
    });
}

FI_status FImcol_get_visible_cols(FI_form* form, int label, int& n) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        n = fi_mcol(g).visible;
        return FI_ST_OK;
    });
}

FI_status FImcol_set_visible_cols(FI_form* form, int label, int n) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        // The count serves as a request from which the table's width is computed. The next
        // fi_mcol_place_columns replaces it with the number of columns that fit.
        fi_mcol(g).visible = std::max(n, 1);
        mcol_fit_width(g);
        return FI_ST_OK;
    });
}

FI_status FImcol_get_scroll_position(FI_form* form, int label, int& first, int& visible) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        first = fi_mcol(g).first_visible;
        visible = fi_mcol(g).visible;
        return FI_ST_OK;
    });
}

FI_status FImcol_get_mode(FI_form* form, int label, std::uint32_t& mode) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        mode = fi_mcol(g).mode;
        return FI_ST_OK;
    });
}

FI_status FImcol_set_mode(FI_form* form, int label, std::uint32_t mode) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        FI_mcol_part& m = fi_mcol(g);
        // These bits are taken over as they are. MC_ROW_BAR and MC_COLUMN_BAR are left out because
        // they also create or destroy a bar, which is done below.
        constexpr std::uint32_t copied = MC_SHOW_ROW_BAR | MC_SHOW_COLUMN_BAR | MC_ROW_BAR_INACTIVE |
                                         MC_COLUMN_BAR_INACTIVE | MC_ROW_SELECTING | MC_NO_ROW_BUTTONS;
        m.mode = (m.mode & ~copied) | (mode & copied);
        if (mode & MC_ROW_BAR) {
            m.mode |= MC_ROW_BAR;
            if (!m.row_bar) m.row_bar = make_bar(g, false);
            fi_mcol_each_column(g, [](FI_gadget& c) { fi_field(c).mode |= FM_VERTICAL; });
            if (m.row_bar) {
                // Must be read before place_row_bar, which rewrites the hidden attribute. The bar
                // is then drawn or erased just when its visibility really changes.
                const bool was_shown = !m.row_bar->has(FI_ATTR_HIDDEN) && m.row_bar->drawn;
                place_row_bar(g);
                fi_mcol_layout_row_bar(g);
                if (!g.has(FI_ATTR_HIDDEN) && form->window >= 0) {
                    if ((mode & MC_SHOW_ROW_BAR) && !was_shown) fi_draw_gadget(*m.row_bar, form->window);
                    if (!(mode & MC_SHOW_ROW_BAR) && was_shown) fi_erase_gadget(*m.row_bar);
                }
                if (mode & MC_ROW_BAR_INACTIVE)
                    m.row_bar->attributes |= FI_ATTR_INACTIVE;
                else
                    m.row_bar->attributes &= ~FI_ATTR_INACTIVE;
            }
        } else {
            m.mode &= ~MC_ROW_BAR;
            // A drawn bar is erased while it still exists; after the reset nothing would know its
            // place on the window.
            if (m.row_bar && m.row_bar->drawn) fi_erase_gadget(*m.row_bar);
            m.row_bar.reset();
            fi_mcol_each_column(g, [](FI_gadget& c) { fi_field(c).mode &= ~FM_VERTICAL; });
        }
        if (mode & MC_COLUMN_BAR) {
            m.mode |= MC_COLUMN_BAR;
            if (!m.column_bar) m.column_bar = make_bar(g, true);
            if (m.column_bar) {
                place_column_bar(g);
                fi_mcol_layout_column_bar(g);
                if (mode & MC_COLUMN_BAR_INACTIVE)
                    m.column_bar->attributes |= FI_ATTR_INACTIVE;
                else
                    m.column_bar->attributes &= ~FI_ATTR_INACTIVE;
            }
        } else {
            m.mode &= ~MC_COLUMN_BAR;
            if (m.column_bar && m.column_bar->drawn) fi_erase_gadget(*m.column_bar);
            m.column_bar.reset();
        }
        return FI_ST_OK;
    });
}

namespace {

/// Runs fn on column index of a multi-column field.
FI_status with_column(FI_form* form, int label, int index, const std::function<FI_status(FI_gadget&)>& fn) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        // A column index out of range gives FI_ST_BAD_COLUMN, after the form, label and type have
        // passed their own checks.
        if (index < 0 || index >= fi_mcol(g).count) return FI_ST_BAD_COLUMN;
        FI_gadget* c = fi_mcol_column(g, index);
        return c ? fn(*c) : FI_ST_BAD_COLUMN;
    });
}

} // namespace

FI_status FImcol_get_col_size(FI_form* form, int label, int column, int& width, int& height) {
    return with_column(form, label, column, [&](FI_gadget& c) {
        width = int(c.x2 - c.x1);
        height = int(c.y2 - c.y1);
        return FI_ST_OK;
    });
}

FI_status FImcol_set_col_size(FI_form* form, int label, int column, int width, int height) {
    return with_column(form, label, column, [&](FI_gadget& c) {
        // Left and top edge stay where they are. The right edge holds until the columns are placed
        // again, when it is computed from visible_chars; the bottom edge is not touched by
        // placement.
        c.x2 = c.x1 + float(width);
        c.y2 = c.y1 + float(height);
        return FI_ST_OK;
    });
}

FI_status FImcol_get_col_low_value(FI_form* form, int label, int column, double& value) {
    return with_column(form, label, column, [&](FI_gadget& c) {
        value = fi_field(c).low;
        return FI_ST_OK;
    });
}

FI_status FImcol_set_col_low_value(FI_form* form, int label, int column, double value) {
    return with_column(form, label, column, [&](FI_gadget& c) {
        fi_field(c).low = value;
        return FI_ST_OK;
    });
}

FI_status FImcol_get_col_high_value(FI_form* form, int label, int column, double& value) {
    return with_column(form, label, column, [&](FI_gadget& c) {
        value = fi_field(c).high;
        return FI_ST_OK;
    });
}

FI_status FImcol_set_col_high_value(FI_form* form, int label, int column, double value) {
    return with_column(form, label, column, [&](FI_gadget& c) {
        fi_field(c).high = value;
        return FI_ST_OK;
    });
}

FI_status FImcol_get_col_justification(FI_form* form, int label, int column, int& justification) {
    return with_column(form, label, column, [&](FI_gadget& c) {
        justification = c.justification;
        return FI_ST_OK;
    });
}

FI_status FImcol_set_col_justification(FI_form* form, int label, int column, int justification) {
    return with_column(form, label, column, [&](FI_gadget& c) {
        c.justification = std::uint8_t(justification);
        return FI_ST_OK;
    });
}

FI_status FImcol_get_row_select(FI_form* form, int label, int row, int& flag) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        FI_gadget* first = fi_mcol_column(g, 0);
        // Set before the checks, so that the caller has a defined value when the row is refused.
        flag = 0;
        if (!first || row < 0 || row >= fi_field(*first).row_count) return FI_ST_BAD_ROW;
        // Gives the whole select word of column 0, which stands for the row.
        flag = fi_field(*first).rows[std::size_t(row)].select;
        return FI_ST_OK;
    });
}

FI_status FImcol_set_row_select(FI_form* form, int label, int row, int flag) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        FI_gadget* first = fi_mcol_column(g, 0);
        if (!first || row < 0 || row >= fi_field(*first).row_count) return FI_ST_BAD_ROW;
        const int w = fi_gadget_window(g);
        // Held by pointer because it exists just when there is a window. It lives until the end of
        // the call, so the redraws of all columns fall into one update.
        std::unique_ptr<FI_update_batch> batch;
        if (w >= 0) batch = std::make_unique<FI_update_batch>(w);
        fi_mcol_each_column(g, [&](FI_gadget& c) {
            FI_field_part& f = fi_field(c);
            if (row >= f.row_count) return;
            // Keeps a single-select column to one row. With row 2 selected, selecting row 5 first
            // clears and redraws row 2; clearing row 2 itself sets last_selected back to -1.
            if (f.select_mode == FI_SINGLE_SELECT && f.last_selected >= 0) {
                if (flag && f.last_selected != row) {
                    f.rows[std::size_t(f.last_selected)].select &= ~FI_ROW_SELECTED;
                    if (w >= 0) fi_field_draw_row(c, w, f.last_selected);
                } else if (!flag && f.last_selected == row) {
                    f.last_selected = -1;
                }
            }
            f.rows[std::size_t(row)].select = flag;
            if (flag) f.last_selected = row;
            if (w >= 0) fi_field_draw_row(c, w, row);
        });
        return FI_ST_OK;
    });
}

FI_status FImcol_get_linked(FI_form* form, int label, int& other) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        // Puts the label together from its two bytes; 0 means that no table is linked.
        other = (g.second_off_colour & 0xff) | ((g.second_on_colour & 0xff) << 8);
        return FI_ST_OK;
    });
}

FI_status FImcol_set_linked(FI_form* form, int label, int other) {
    return with_mcol(form, label, [&](FI_gadget& g) {
        FI_gadget* o = fi_find_gadget(form, other);
        if (!o) return FI_ST_NO_SUCH_GADGET;
        if (o->type != FI_KIND_COLUMNS) return FI_ST_WRONG_TYPE;
        // The reverse of the decoding in FImcol_get_linked, which leaves room for labels up to
        // 65535. The link works one way: the other table follows this one, and needs a link of its
        // own to lead in turn.
        g.second_off_colour = other & 0xff;
        g.second_on_colour = (other >> 8) & 0xff;
        g.symbol_scale_x = float(fi_mcol(g).first_visible);
        return FI_ST_OK;
    });
}

} // namespace forms

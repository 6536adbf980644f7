// Pop-up lists: a second field inside a field whose rows offer values for it, shown with the field
// or popped up from the arrow box, and what a pick copies into the field.
#include <algorithm>

#include "forms/draw.hpp"
#include "forms/field.hpp"

namespace forms {
namespace {

// Lists lower than this get a bar of wide_bar, the others one of narrow_bar: a height of 30 gives
// 50, a height of 31 gives 25.
constexpr int narrow_list_height = 31;
constexpr int wide_bar = 50, narrow_bar = 25;
constexpr int list_button_height = 10;

// The list calls in the public part below go through here, so they share one set of checks: the
// status of a failed lookup is passed on, and a field without a list answers FI_ST_WRONG_TYPE. fn
// runs after both have passed and may dereference the list freely; its status becomes the call's
// result.
FI_status with_list(FI_form* form, int label, int column,
                    const std::function<FI_status(FI_gadget&, FI_gadget&)>& fn) {
    FI_gadget* g = nullptr;
    if (const FI_status st = fi_get_field(form, label, column, g); st != FI_ST_OK) return st;
    FI_field_part& f = fi_field(*g);
    if (!f.list) return FI_ST_WRONG_TYPE;
    return fn(*g, *f.list);
}

// Does nothing while the list is hidden or has no window, so callers can change rows first and
// call this unconditionally. The batch groups the row drawing into one update.
void redraw_list(FI_gadget& list) {
    const int w = fi_gadget_window(list);
    if (w < 0 || list.has(FI_ATTR_HIDDEN)) return;
    FI_update_batch batch(w);
    fi_field_draw_rows(list);
}

} // namespace

// Calling it again on a field that has a list is harmless and keeps the existing one. The field
// must already belong to a form, because the list's label is taken from that form's free negative
// labels.
FI_status fi_field_make_list(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if (f.list) return FI_ST_OK;
    if (!g.form) return FI_ST_NO_MEMORY;
    int label = -1;
    FIf_get_free_neg_label(g.form, label);
    auto list = fi_new_part(g.form, FI_KIND_FIELD, label);
    FI_field_part& lf = fi_field(*list);
    // The arrow-swapping and the two kept bits follow the field; the rest of the list's mode is
    // fixed here, whatever the field has.
    lf.mode = FM_IS_LIST | FM_NOTIFY_ROWS | FM_VERTICAL | FM_HORIZONTAL | FM_SHOW_BAR | FM_SHOW_BUTTONS |
              (f.mode & (FM_SWAP_ARROWS | FM_KEPT_20000 | FM_KEPT_40000));
    lf.select_mode = FI_SINGLE_SELECT;
    lf.last_selected = -1;
    // Font, size and colours are copied once, at creation; nothing here carries a later change of
    // the field over to its list.
    list->font_name = g.font_name;
    list->body_size = g.body_size;
    list->colour = g.colour;
    list->on_colour = g.on_colour;
    // This back pointer is how fi_list_row_chosen gets from a picked list row to the field that
    // receives the text; without it a pick is ignored.
    list->owner = &g;
    list->user = &g;
    f.list = std::move(list);
    return FI_ST_OK;
}

// The hidden bit is cleared even when the field has no window, so the list counts as visible from
// then on. list_shown lives in the shared field state, not in the field, and fi_list_row_chosen
// reads it to tell a popped-up list from one displayed beside its field.
void fi_field_show_list(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if (!f.list) return;
    f.list->attributes &= ~FI_ATTR_HIDDEN;
    const int w = fi_gadget_window(g);
    if (w >= 0) {
        FI_update_batch batch(w);
        fi_draw_gadget(*f.list, w);
    }
    fi_field_state().list_shown = true;
}

void fi_field_hide_list(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if (!f.list) return;
    FI_gadget& list = *f.list;
    FI_field_part& lf = fi_field(list);
    // Read before drawn is cleared below, since the clearing and refreshing further down is needed
    // only for a list that was on the window.
    const bool was_drawn = list.drawn != 0;
    list.attributes |= FI_ATTR_HIDDEN;
    list.drawn = 0;
    for (FI_gadget* p : {lf.bar.get(), lf.left_button.get(), lf.right_button.get()})
        if (p) fi_erase_gadget(*p);
    // The covered area reaches to the outer edge of the bar and of the buttons where they exist,
    // otherwise two units past the list itself, matching the two units taken off at the left and
    // top.
    const int x2 = lf.bar ? int(lf.bar->x2) : int(list.x2) + 2;
    const int y2 = lf.left_button ? int(lf.left_button->y2) : int(list.y2) + 2;
    if (was_drawn && g.form && g.form->window >= 0) {
        // Clear what the list covered, then let the form redraw whatever lay beneath it.
        const int w = g.form->window;
        {
            FI_update_batch batch(w);
            fi_set_colour(g, w, g.form->background);
            fi_lib().ops.fill_rect(w, int(list.x1) - 2, int(list.y1) - 2, x2, y2);
        }
        FIf_refresh_area(g.form, int(list.x1) - 2, int(list.y1) - 2, x2, y2);
    }
    fi_field_state().list_shown = false;
    if (lf.mode & FM_LIST_PICK_COPIES) lf.last_selected = -1;
}

// Handles a pick in one of two ways. With a list popped up and FM_LIST_PICK_COPIES set on the
// field, the list closes and its text replaces the active row. Otherwise the list stays as it is,
// the text goes into the active row, and a multi-select list also moves the field on to its next
// row.
FI_status fi_list_row_chosen(FI_gadget& list, int row) {
    FI_gadget* owner = list.owner;
    if (!owner) return FI_ST_OK;
    FI_gadget& g = *owner;
    FI_field_part& f = fi_field(g);
    FI_field_part& lf = fi_field(list);
    FI_field_state& s = fi_field_state();
    if (row < 0 || row >= lf.row_count) return FI_ST_OK;
    // An own copy, taken before the list is hidden or the field edited, so neither step can change
    // the text being transferred.
    const std::string text(fi_field_text(list, row));
    if (s.list_shown && (f.mode & FM_LIST_PICK_COPIES)) {
        fi_field_hide_list(g);
        FIfield_set_text(g.form, g.label, f.active_row, 0, text, 0);
        // In review mode the new text is reported at once. A passive field is left out unless it
        // has FM_NOTIFY_ROWS.
        if (f.select_mode == FI_REVIEW && (!g.has(FI_ATTR_PASSIVE) || (f.mode & FM_NOTIFY_ROWS)))
            return fi_notify_field(g, f.active_row);
        return FI_ST_OK;
    }
    // A pick that leaves the row unselected, such as one that switches it off, copies nothing.
    if (!(lf.rows[std::size_t(row)].select & FI_ROW_SELECTED)) return FI_ST_OK;
    // An empty field has no row to write to, so one is made before the active row is filled.
    if (f.row_count == 0) fi_field_set_rows(g, 1, true);
    const int r = f.active_row;
    std::string copy = text;
    // The cut falls where fi_field_offset places max_chars in the text. Taking the smaller of that
    // and the current size means resize can shorten the copy but not pad it.
    if (f.max_chars > 0) copy.resize(std::min(copy.size(), fi_field_offset(g, copy, f.max_chars)));
    fi_field_put_text(g, r, std::move(copy));
    if (fi_gadget_window(g) >= 0 && g.drawn) {
        FI_update_batch batch(fi_gadget_window(g));
        fi_field_draw_row(g, fi_gadget_window(g), r);
    }
    // Each pick in a multi-select list fills the next field row. With max_rows 3, a pick into row
    // 1 moves on to row 2, while one into row 2 stays there, as 2 < 2 fails. A max_rows of 0 means
    // no limit.
    if (lf.select_mode == FI_MULTI_SELECT && (f.max_rows == 0 || r < f.max_rows - 1)) {
        // The row has to exist before the cursor can move down to it.
        if (r + 1 >= f.row_count) fi_field_set_rows(g, f.row_count + 1, true);
        if (const FI_status st = fi_field_cursor_down(g, 1); st != FI_ST_OK) return st;
    }
    // The form's routine hears of the row before the linked gadget is updated; if it returns an
    // error, that update is skipped and the error is passed up.
    if (g.form && g.form->notify && !g.has(FI_ATTR_PASSIVE))
        if (const FI_status st = fi_notify_field(g, r); st != FI_ST_OK) return st;
    fi_update_linked_gadget(g);
    return FI_ST_OK;
}

// ---- public calls -------------------------------------------------------------------------------

FI_status FIfield_get_list_row_count(FI_form* form, int label, int column, int& n) {
    return with_list(form, label, column, [&](FI_gadget&, FI_gadget& list) {
        n = fi_field(list).row_count;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_list_row_count(FI_form* form, int label, int column, int n) {
    return with_list(form, label, column, [&](FI_gadget&, FI_gadget& list) {
        if (n < 0) return FI_ST_BAD_ROW;
        FI_field_part& lf = fi_field(list);
        fi_field_set_rows(list, n, false);
        // When the active row falls off the end, it moves to the last row and the view scrolls to
        // show the end. Cutting to 10 rows with 4 visible and row 12 active gives active row 9 and
        // top row 6; cutting to 0 gives 0 for both.
        if (lf.active_row >= n) {
            lf.active_row = n > 0 ? n - 1 : 0;
            lf.top_row = n > 0 ? std::max(0, n - lf.visible_rows) : 0;
        }
        redraw_list(list);
        return FI_ST_OK;
    });
}

FI_status FIfield_get_list_text(FI_form* form, int label, int row, int column, int size, std::string& text,
                                int& select) {
    return with_list(form, label, column, [&](FI_gadget&, FI_gadget& list) {
        FI_field_part& lf = fi_field(list);
        text.clear();
        if (row < 0 || row >= lf.row_count) {
            select = -1;
            return FI_ST_BAD_ROW;
        }
        // size counts a terminator, as for a C buffer: 20 returns at most 19 bytes, and 1 or less
        // returns an empty text.
        text.assign(fi_field_text(list, row).substr(0, size > 0 ? std::size_t(size - 1) : 0));
        select = lf.rows[std::size_t(row)].select;
        return FI_ST_OK;
    });
}

// Writing past the end extends the list: row 5 of a two-row list makes it six rows long. With
// max_rows set, rows at or beyond that limit are refused before anything changes.
FI_status FIfield_set_list_text(FI_form* form, int label, int row, int column, std::string_view text,
                                int select) {
    return with_list(form, label, column, [&](FI_gadget& g, FI_gadget& list) {
        FI_field_part& lf = fi_field(list);
        if (row < 0 || (lf.max_rows > 0 && row >= lf.max_rows)) return FI_ST_BAD_ROW;
        if (row >= lf.row_count) fi_field_set_rows(list, row + 1, false);
        fi_field_put_text(list, row, std::string(text));
        lf.rows[std::size_t(row)].select = select;
        if (select != 0) {
            // A chosen list row is also the field's default: it goes after the field's rows.
            FI_field_part& f = fi_field(g);
            int at = f.row_count;
            // In a full field the default replaces the last row: with three rows and max_rows 3,
            // at goes from 3 to 2.
            if (f.max_rows > 0 && at >= f.max_rows) at = f.max_rows - 1;
            FIfield_set_default_text(g.form, g.label, at, 0, text, select);
        }
        redraw_list(list);
        return FI_ST_OK;
    });
}

FI_status FIfield_get_list_select(FI_form* form, int label, int row, int column, int& select) {
    return with_list(form, label, column, [&](FI_gadget&, FI_gadget& list) {
        FI_field_part& lf = fi_field(list);
        if (row < 0 || row >= lf.row_count) {
            select = -1;
            return FI_ST_BAD_ROW;
        }
        select = lf.rows[std::size_t(row)].select;
        return FI_ST_OK;
    });
}

// Unlike FIfield_set_list_text, this does not add rows; the row must exist already. In a
// single-select list it also clears the previously selected row, which last_selected remembers, so
// that at most one redraw is added for it.
FI_status FIfield_set_list_select(FI_form* form, int label, int row, int column, int select) {
    return with_list(form, label, column, [&](FI_gadget&, FI_gadget& list) {
        FI_field_part& lf = fi_field(list);
        if (row < 0 || (lf.max_rows > 0 && row >= lf.max_rows) || row >= lf.row_count) return FI_ST_BAD_ROW;
        int deselected = -1;
        if (lf.select_mode == FI_SINGLE_SELECT && lf.last_selected >= 0) {
            if (select != 0 && lf.last_selected != row) {
                lf.rows[std::size_t(lf.last_selected)].select = 0;
                deselected = lf.last_selected;
            } else if (select == 0 && lf.last_selected == row) {
                lf.last_selected = -1;
            }
        }
        if (lf.select_mode == FI_SINGLE_SELECT && select != 0) lf.last_selected = row;
        lf.rows[std::size_t(row)].select = select;
        const int w = fi_gadget_window(list);
        if (w >= 0 && !list.has(FI_ATTR_HIDDEN)) {
            FI_update_batch batch(w);
            fi_field_draw_row(list, w, row);
            if (deselected >= 0) fi_field_draw_row(list, w, deselected);
        }
        return FI_ST_OK;
    });
}

FI_status FIfield_get_list_size(FI_form* form, int label, int column, int& width, int& height) {
    return with_list(form, label, column, [&](FI_gadget&, FI_gadget& list) {
        width = int(list.x2 - list.x1);
        height = int(list.y2 - list.y1);
        return FI_ST_OK;
    });
}

FI_status FIfield_set_list_size(FI_form* form, int label, int column, int width, int height) {
    return with_list(form, label, column, [&](FI_gadget&, FI_gadget& list) {
        if (width < 1 || height < 1) return FI_ST_BAD_VALUE;
        if (int(list.x2 - list.x1) == width && int(list.y2 - list.y1) == height) return FI_ST_OK;
        // Worked out before the edges change. A list getting its first real size has nothing to
        // rescale, so the call ends once the geometry is stored, without touching the bar or
        // buttons.
        const bool was_empty = list.x2 - list.x1 <= 0 || list.y2 - list.y1 <= 0;
        list.x2 = list.x1 + float(width);
        list.y2 = list.y1 + float(height);
        list.base_width = float(width);
        list.base_height = float(height);
        if (was_empty) return FI_ST_OK;
        fi_scale_gadget(list, 1.0, 1.0);
        FI_field_part& lf = fi_field(list);
        if (lf.bar) {
            lf.bar->x1 = list.x2 + 2;
            lf.bar->x2 = lf.bar->x1 + float(height < narrow_list_height ? wide_bar : narrow_bar);
            lf.bar->y2 = lf.bar->y1 + float(height);
            fi_scroll_layout(*lf.bar);
        }
        if (lf.left_button) {
            // Both buttons get the same whole-number width, so an odd unit is left over at the
            // right: a width of 101 gives two halves of 50, ending 100 units from the left edge.
            const int half_width = width / 2;
            const float x = lf.left_button->x1, half = float(half_width);
            lf.left_button->x2 = x + half;
            lf.right_button->x1 = x + half;
            lf.right_button->x2 = x + 2 * half;
            for (FI_gadget* b : {lf.left_button.get(), lf.right_button.get()}) {
                b->y1 = list.y2 + 2;
                b->y2 = b->y1 + float(list_button_height);
            }
        }
        return FI_ST_OK;
    });
}

FI_status FIfield_get_list_origin(FI_form* form, int label, int column, int& x, int& y) {
    return with_list(form, label, column, [&](FI_gadget&, FI_gadget& list) {
        x = int(list.x1);
        y = int(list.y1);
        return FI_ST_OK;
    });
}

// The bar and both buttons have coordinates of their own, so they are shifted by the same distance
// as the list. Nothing is redrawn here.
FI_status FIfield_set_list_origin(FI_form* form, int label, int column, int x, int y) {
    return with_list(form, label, column, [&](FI_gadget&, FI_gadget& list) {
        const int dx = x - int(list.x1), dy = y - int(list.y1);
        if (dx == 0 && dy == 0) return FI_ST_OK;
        list.x1 += float(dx), list.x2 += float(dx);
        list.y1 += float(dy), list.y2 += float(dy);
        FI_field_part& lf = fi_field(list);
        if (lf.bar) fi_move_gadget(*lf.bar, dx, dy);
        for (FI_gadget* b : {lf.left_button.get(), lf.right_button.get()})
            if (b) fi_move_gadget(*b, dx, dy);
        return FI_ST_OK;
    });
}

} // namespace forms

// The field's record and rows, its formats, and the public calls that read and write rows.
#include <algorithm>
#include <cstdlib>

#include "base/format.hpp"
#include "forms/draw.hpp"
#include "forms/field.hpp"

namespace forms {
namespace {

/// First capacity of a rows array; it doubles from there.
constexpr int first_row_capacity = 16;
/// Text buffers are reserved in steps of this size.
constexpr std::size_t text_step = 64;

// A window number below zero means the gadget is on no window, so the calls below can change its
// rows but must not draw.
bool displayed(const FI_gadget& g) {
    return fi_gadget_window(g) >= 0;
}

/// Calls fn for the field or for every column of a multi-column field.
FI_status each_column(FI_form* form, int label, const std::function<FI_status(FI_gadget&)>& fn) {
    // The form is checked before the label is looked up in it, and any failure of that check is
    // reported as FI_ST_NO_SUCH_FORM.
    if (fi_check_form(form) != FI_ST_OK) return FI_ST_NO_SUCH_FORM;
    FI_gadget* g = fi_find_gadget(form, label);
    if (!g) return FI_ST_NO_SUCH_GADGET;
    if (g->type == FI_KIND_FIELD) return fn(*g);
    if (g->type != FI_KIND_COLUMNS) return FI_ST_WRONG_TYPE;
    FI_mcol_part& m = fi_mcol(*g);
    for (int i = 0; i < m.count; ++i)
        if (FI_gadget* c = fi_mcol_column(*g, i)) {
            // The first column that refuses ends the walk. Columns already visited keep their
            // change, since nothing is rolled back.
            const FI_status st = fn(*c);
            if (st != FI_ST_OK) return st;
        }
    return FI_ST_OK;
}

// Row calls that address one column go through here. fn runs only once fi_get_field has found a
// field, so it can use the reference without checking it, and its status becomes the result of the
// call.
FI_status with_field(FI_form* form, int label, int column, const std::function<FI_status(FI_gadget&)>& fn) {
    FI_gadget* g = nullptr;
    const FI_status st = fi_get_field(form, label, column, g);
    return st != FI_ST_OK ? st : fn(*g);
}

/// The redraw of one row (or of a column's whole multi-column field) when it shows.
void redraw_row(FI_gadget& g, int row) {
    const int w = fi_gadget_window(g);
    if (w < 0) return;
    FI_field_part& f = fi_field(g);
    // Rows scrolled out of view need no drawing. With top_row 4 and visible_rows 3, only rows 4, 5
    // and 6 pass.
    if (row < f.top_row || row >= f.top_row + f.visible_rows) return;
    // A column is shown or hidden through its multi-column field, so the hidden attribute is read
    // from the owner when there is one.
    FI_gadget* owner = fi_column_owner(g);
    if ((owner ? owner : &g)->has(FI_ATTR_HIDDEN)) return;
    FI_update_batch batch(w);
    fi_field_draw_row(g, w, row);
}

/// The selection rule: in single selection a new selection clears the last selected row.
void apply_selection(FI_gadget& g, int row, int word, int& deselected) {
    // The caller must pass an existing row, as rows is indexed without a check. A row cleared on
    // the way comes back in deselected, or -1 if there is none, so that the caller can redraw it
    // too. With last_selected 2, selecting row 5 zeroes the word of row 2, returns 2 and leaves
    // last_selected at 5.
    FI_field_part& f = fi_field(g);
    deselected = -1;
    if (f.select_mode == FI_SINGLE_SELECT && f.last_selected >= 0) {
        if (word != 0 && f.last_selected != row && f.last_selected < f.row_count) {
            f.rows[std::size_t(f.last_selected)].select = 0;
            deselected = f.last_selected;
        } else if (word == 0 && f.last_selected == row) {
            // Taking the selection off the remembered row leaves the field with no selected row to
            // clear next time.
            f.last_selected = -1;
        }
    }
    if (f.select_mode == FI_SINGLE_SELECT && word != 0) f.last_selected = row;
    f.rows[std::size_t(row)].select = word;
}

/// Clamps a row for writing and grows the rows to hold it.
int row_for_writing(FI_gadget& g, int row) {
    FI_field_part& f = fi_field(g);
    if (row < 0) row = 0;
    // Writes past the limit land on the last permitted row instead of failing: with max_rows 10,
    // row 12 becomes row 9. A max_rows of 0 means no limit.
    if (f.max_rows > 0 && row >= f.max_rows) row = f.max_rows - 1;
    // Growth is propagated so that the other columns of a multi-column field get the same number
    // of rows.
    if (row >= f.row_count) fi_field_set_rows(g, row + 1, true);
    return row;
}

/// Word wrap of a text into pieces of at most V - 1 bytes, broken at the last blank.
struct Piece {
    std::string text;
    // True when the text had a newline just before this piece, false for a break made by wrapping.
    // FIfield_set_text keeps it as the row's line_break.
    bool after_newline = false;
};
// Blanks and newlines at a break are dropped. With visible 6 the limit is 5, and "ab cd ef" gives
// "ab" and "cd ef": at the sixth byte the last blank seen is the one after "ab".
std::vector<Piece> wrap_pieces(std::string_view text, int visible) {
    std::vector<Piece> out;
    const std::size_t limit = std::size_t(std::max(visible - 1, 1));
    std::size_t pos = 0;
    bool after_newline = false;
    while (pos < text.size()) {
        std::size_t i = pos, blank = std::string_view::npos;
        std::size_t end = text.size(), next = text.size();
        bool newline = false;
        for (; i < text.size(); ++i) {
            // The newline test comes before the length test, so a line of exactly limit bytes
            // followed by a newline stays whole.
            if (text[i] == '\n') {
                end = i;
                next = i + 1;
                newline = true;
                break;
            }
            if (i - pos == limit) {
                // Each pass moves pos forward: next is either one past a blank at or after pos, or
                // limit bytes further on, and limit is at least 1. The loop depends on this to
                // end.
                if (blank != std::string_view::npos) {
                    end = blank;
                    next = blank + 1;
                } else {
                    end = i;
                    next = i;
                }
                break;
            }
            if (text[i] == ' ') blank = i;
        }
        out.push_back({std::string(text.substr(pos, end - pos)), after_newline});
        // The flag belongs to the following piece, so it is set only after the current one has
        // been stored with the old value.
        after_newline = newline;
        pos = next;
    }
    // Empty text still yields one empty piece, so a caller that writes the pieces clears the row
    // instead of leaving the old text.
    if (out.empty()) out.push_back({});
    return out;
}

} // namespace

// One state serves all fields and is built on the first call. It holds the text selection, which
// therefore exists once and not per field.
FI_field_state& fi_field_state() {
    static FI_field_state state;
    return state;
}

void fi_field_state_reset() {
    fi_field_state() = FI_field_state{};
}

// The record is made on first use. The cast is unchecked, so the caller must know that the gadget
// is a field; on another kind the extension would be read as the wrong type.
FI_field_part& fi_field(FI_gadget& g) {
    if (!g.extension) g.extension = std::make_unique<FI_field_part>();
    return static_cast<FI_field_part&>(*g.extension);
}

// Type and extension are tested before the cast, so this can be asked of a gadget of another kind
// or of a field that has no record yet.
bool fi_is_column(const FI_gadget& g) {
    return g.type == FI_KIND_FIELD && g.extension &&
           (static_cast<const FI_field_part&>(*g.extension).mode & FM_IS_COLUMN);
}

// Returns null for a field that stands alone, which is how the callers tell the two cases apart.
FI_gadget* fi_column_owner(FI_gadget& g) {
    if (!fi_is_column(g)) return nullptr;
    return g.group && g.group->type == FI_KIND_COLUMNS ? g.group : nullptr;
}

// For a plain field the column argument is ignored. For a multi-column field -1 stands for the
// active column, and other values must lie in 0 to count - 1. The output is null whenever the
// status is not FI_ST_OK.
FI_status fi_get_field(FI_form* form, int label, int column, FI_gadget*& field) {
    field = nullptr;
    if (fi_check_form(form) != FI_ST_OK) return FI_ST_NO_SUCH_FORM;
    FI_gadget* g = fi_find_gadget(form, label);
    if (!g) return FI_ST_NO_SUCH_GADGET;
    if (g->type == FI_KIND_FIELD) {
        field = g;
        return FI_ST_OK;
    }
    if (g->type != FI_KIND_COLUMNS) return FI_ST_WRONG_TYPE;
    FI_mcol_part& m = fi_mcol(*g);
    if (column == -1) column = m.active;
    if (column < 0 || column >= m.count) return FI_ST_BAD_COLUMN;
    field = fi_mcol_column(*g, column);
    return field ? FI_ST_OK : FI_ST_BAD_COLUMN;
}

FI_status fi_notify_field(FI_gadget& g, double value) {
    // A column reports under its multi-column field's label.
    FI_gadget* owner = fi_column_owner(g);
    FI_gadget& who = owner ? *owner : g;
    // Having no one to notify counts as success, so a form without a notify routine or a passive
    // gadget causes no error.
    if (!who.form || !who.form->notify || who.has(FI_ATTR_PASSIVE)) return FI_ST_OK;
    return fi_notify(who, value);
}

// ---- formats ------------------------------------------------------------------------------------

bool fi_field_format_fits(std::string_view fmt, int data_type) {
    int conversions = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') continue;
        ++i;
        if (i < fmt.size() && fmt[i] == '%') continue;
        while (i < fmt.size() && std::string_view("-+ 0#").find(fmt[i]) != std::string_view::npos)
            ++i;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
            ++i;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
                ++i;
        }
        // Only one length letter is skipped, so "%ld" fits an integer field while "%lld" fails on
        // its second l.
        if (i < fmt.size() && fmt[i] == 'l') ++i;
        // A format that ends inside a conversion, such as "100%", is refused.
        if (i >= fmt.size()) return false;
        const char c = fmt[i];
        const bool fits = data_type == FI_INT ? (c == 'd' || c == 'i')
                                              : std::string_view("feEgG").find(c) != std::string_view::npos;
        if (!fits) return false;
        ++conversions;
    }
    return conversions == 1;
}

// The record must already exist, since this const version cannot create it. The format is checked
// on each call because format and data type can be set independently.
std::string fi_field_number_text(const FI_gadget& g, double value) {
    const FI_field_part& f = static_cast<const FI_field_part&>(*g.extension);
    const bool own =
        !f.format.empty() && f.data_type != FI_ALPHA && fi_field_format_fits(f.format, f.data_type);
    if (f.data_type == FI_INT) {
        // The cast drops the fraction towards zero, so 3.9 is shown as 3 and -3.9 as -3.
        const long long v = static_cast<long long>(value);
        return base::format(own ? std::string_view(f.format) : std::string_view("%d"), v);
    }
    return base::format(own ? std::string_view(f.format) : std::string_view("%lG"), value);
}

// Outside character set 2 a character is one byte, so the size is the answer. Limits such as
// max_chars are compared with this count, not with the byte size.
int fi_field_chars(const FI_gadget& g, std::string_view text) {
    if (g.char_set != 2) return int(text.size());
    return fi_lib().routines.count_chars(text, g.char_set);
}

// Turns a character count into a byte position, for cutting text after n characters. If the text
// is shorter than that, the result is its full size, so substr can use it directly.
std::size_t fi_field_offset(const FI_gadget& g, std::string_view text, int n) {
    if (n <= 0) return 0;
    if (g.char_set != 2) return std::min(std::size_t(n), text.size());
    const int at = fi_lib().routines.char_offset(text, 0, n, g.char_set);
    return at < 0 ? text.size() : std::size_t(at);
}

// ---- rows ---------------------------------------------------------------------------------------

std::string_view fi_field_text(const FI_gadget& g, int row) {
    const FI_field_part& f = static_cast<const FI_field_part&>(*g.extension);
    if (row < 0 || row >= f.row_count) return {};
    const FI_field_row& r = f.rows[std::size_t(row)];
    return r.has_text ? std::string_view(r.text) : std::string_view();
}

// The row must already be inside rows, so callers grow the field first.
void fi_field_put_text(FI_gadget& g, int row, std::string text) {
    FI_field_row& r = fi_field(g).rows[std::size_t(row)];
    r.text = std::move(text);
    // Only a row getting its first text reserves the step, which spares short texts from
    // reallocating as they grow.
    if (!r.has_text && r.text.capacity() < text_step) r.text.reserve(text_step);
    r.has_text = true;
}

// rows.size() is the capacity and row_count the number in use. The array grows by doubling and
// does not shrink here: 40 rows in an empty field take 16, 32, then 64 entries. Growth can move
// the rows, so references to them must be taken again afterwards.
void fi_field_set_rows(FI_gadget& g, int n, bool propagate) {
    FI_field_part& f = fi_field(g);
    if (n < 0) n = 0;
    const int old = f.row_count;
    if (n > 0) {
        std::size_t capacity = f.rows.empty() ? std::size_t(first_row_capacity) : f.rows.size();
        while (capacity < std::size_t(n))
            capacity *= 2;
        if (capacity != f.rows.size()) f.rows.resize(capacity);
        // Dropped rows are blanked while still in the array, so old text and selection do not
        // return when the count grows again.
        for (int i = n; i < old; ++i)
            f.rows[std::size_t(i)] = FI_field_row{};
        if (n > old) {
            // Only the first new row gets an empty text of its own. Others added in the same call
            // stay without text, which fi_field_text reads as empty.
            FI_field_row& first = f.rows[std::size_t(old)];
            if (!first.has_text) {
                first.text.clear();
                first.text.reserve(text_step);
                first.has_text = true;
            }
        }
        f.row_count = n;
    } else {
        for (int i = 0; i < old; ++i)
            f.rows[std::size_t(i)] = FI_field_row{};
        f.row_count = 0;
        f.top_row = f.left_char = f.active_row = f.active_char = 0;
    }
    if (f.bar && f.top_row != 0 && n < old) fi_field_scroll_up(g, old - n);
    // Keeps the view from starting beyond the last full page: with 10 rows and 4 visible, top_row
    // is at most 6, and with fewer rows than visible it is 0.
    if (f.top_row > std::max(0, f.row_count - f.visible_rows))
        f.top_row = std::max(0, f.row_count - f.visible_rows);
    if (f.last_selected >= f.row_count) f.last_selected = -1;
    fi_field_update_scroll_bar(g);
    if (propagate)
        if (FI_gadget* owner = fi_column_owner(g)) {
            // The other columns are called with propagate false, otherwise each would call its
            // siblings again without end. The shared row bar is laid out once, after all columns
            // agree.
            fi_mcol_each_column(*owner, [&](FI_gadget& c) {
                if (&c != &g) fi_field_set_rows(c, n, false);
            });
            fi_mcol_layout_row_bar(*owner);
        }
}

// Rebuilds the live rows from the stored defaults, up to max_rows. Other columns are not touched,
// so the caller resets each one itself.
void fi_field_reset_rows(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    int n = int(f.stored.size());
    if (f.max_rows > 0 && f.max_rows < n) n = f.max_rows;
    fi_field_set_rows(g, n, false);
    f.last_selected = -1;
    for (int i = 0; i < n; ++i) {
        std::string t = f.stored[std::size_t(i)].text;
        // This cap counts bytes, at twice max_chars: a limit of 10 characters keeps up to 20
        // bytes.
        if (f.max_chars > 0 && t.size() > 2 * std::size_t(f.max_chars))
            t.resize(2 * std::size_t(f.max_chars));
        fi_field_put_text(g, i, std::move(t));
        FI_field_row& r = f.rows[std::size_t(i)];
        r.select = f.stored[std::size_t(i)].flags;
        // If several stored rows are flagged in single selection, the last one wins, because each
        // new one clears the row before it.
        if ((r.select & FI_ROW_SELECTED) && f.select_mode == FI_SINGLE_SELECT) {
            if (f.last_selected >= 0) f.rows[std::size_t(f.last_selected)].select = 0;
            f.last_selected = i;
        }
        if ((r.select & FI_ROW_SELECTED) && (f.mode & FM_ROLL_THROUGH)) f.active_row = f.top_row = i;
    }
}

void fi_field_reset(FI_gadget& g) {
    if (g.type == FI_KIND_COLUMNS) {
        // Each column takes the field path of this same function. Row syncing and the row bar come
        // after the loop, when all columns hold their default rows.
        fi_mcol_each_column(g, [](FI_gadget& c) { fi_field_reset(c); });
        if (FI_gadget* first = fi_mcol_column(g, 0)) fi_mcol_sync_rows(*first);
        fi_mcol_layout_row_bar(g);
        return;
    }
    if (g.type != FI_KIND_FIELD) return;
    fi_field_reset_rows(g);
    fi_field_update_scroll_bar(g);
    if (displayed(g) && g.drawn) fi_field_draw_rows(g);
}

// ---- public calls -------------------------------------------------------------------------------

FI_status FIfield_get_data_type(FI_form* form, int label, int column, int& type) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        type = fi_field(g).data_type;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_data_type(FI_form* form, int label, int column, int type) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        if (type < FI_ALPHA || type > FI_DOUBLE) return FI_ST_BAD_VALUE;
        // Rows already written keep their text; the type affects later conversions and checks.
        fi_field(g).data_type = type;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_format(FI_form* form, int label, int column, std::string_view format) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        // The format is stored unchecked. Whether it fits is decided when a number is written, so
        // format and data type can be set in either order.
        fi_field(g).format = std::string(format);
        return FI_ST_OK;
    });
}

FI_status FIfield_set_select_mode(FI_form* form, int label, int column, int mode) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        if (mode < FI_INSERT || mode > FI_APPEND) return FI_ST_BAD_VALUE;
        FI_field_part& f = fi_field(g);
        f.select_mode = mode;
        if (mode == FI_SINGLE_SELECT) {
            // Entering single selection takes the selected bit off all rows, then gives it back to
            // the remembered row alone, so at most one remains selected.
            for (int i = 0; i < f.row_count; ++i)
                f.rows[std::size_t(i)].select &= ~FI_ROW_SELECTED;
            if (f.last_selected >= 0 && f.last_selected < f.row_count)
                f.rows[std::size_t(f.last_selected)].select = 1;
        }
        return FI_ST_OK;
    });
}

FI_status FIfield_set_max_chars(FI_form* form, int label, int column, int n) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        if (n < 0) return FI_ST_BAD_VALUE;
        n = std::min(n, field_char_limit);
        FI_field_part& f = fi_field(g);
        // A limit of 0 means unlimited, so nothing is cut. Otherwise the existing rows are
        // shortened at once, counted in bytes.
        if (n > 0)
            for (int i = 0; i < f.row_count; ++i) {
                FI_field_row& r = f.rows[std::size_t(i)];
                if (r.text.size() > std::size_t(n)) r.text.resize(std::size_t(n));
            }
        f.max_chars = n;
        // Sideways scrolling is needed only when text can be longer than the visible width: with
        // 20 visible characters a limit of 30 turns it on and 20 turns it off.
        if (n == 0 || n > f.visible_chars)
            f.mode |= FM_HORIZONTAL;
        else
            f.mode &= ~FM_HORIZONTAL;
        if (n < f.visible_chars && g.drawn && !g.has(FI_ATTR_HIDDEN) && displayed(g)) fi_field_draw_rows(g);
        return FI_ST_OK;
    });
}

FI_status FIfield_set_max_rows(FI_form* form, int label, int n) {
    return each_column(form, label, [&](FI_gadget& g) {
        if (n < 0) return FI_ST_BAD_VALUE;
        // Rows already beyond the new limit stay; the limit acts on later writes and resets.
        fi_field(g).max_rows = n;
        return FI_ST_OK;
    });
}

FI_status FIfield_get_row_count(FI_form* form, int label, int& n) {
    // For a multi-column field the active column answers for all of them.
    return with_field(form, label, -1, [&](FI_gadget& g) {
        n = fi_field(g).row_count;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_row_count(FI_form* form, int label, int n) {
    return with_field(form, label, -1, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        n = std::max(n, 0);
        fi_field_set_rows(g, n, true);
        // An active row that was cut off moves to the new last row, with the view placed so that
        // this row is at the bottom: 10 rows with 4 visible give top_row 6.
        if (f.active_row >= n) {
            if (n > 0) {
                f.active_row = n - 1;
                f.top_row = std::max(0, n - f.visible_rows);
            } else {
                f.active_row = f.top_row = 0;
            }
            if (fi_is_column(g)) fi_mcol_sync_rows(g);
        }
        if (displayed(g)) {
            // Changing one column's count changed its siblings too, so the whole multi-column
            // field is redrawn.
            if (FI_gadget* owner = fi_column_owner(g)) {
                if (!owner->has(FI_ATTR_HIDDEN))
                    fi_mcol_each_column(*owner, [](FI_gadget& c) { fi_field_draw_rows(c); });
            } else {
                fi_field_draw_rows(g);
            }
        }
        return FI_ST_OK;
    });
}

FI_status FIfield_get_text(FI_form* form, int label, int row, int column, int size, std::string& text,
                           int& select, int& position) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        text.clear();
        // An empty field returns empty text and success for any row, while a bad row in a filled
        // field is an error with -1 in both outputs.
        if (f.row_count == 0) {
            select = position = 0;
            return FI_ST_OK;
        }
        if (row < 0 || row >= f.row_count) {
            select = position = -1;
            return FI_ST_BAD_ROW;
        }
        const std::string_view t = fi_field_text(g, row);
        // size counts a terminating byte, so a size of 5 returns at most 4 bytes and a size of 0
        // returns none.
        const std::size_t room = size > 0 ? std::size_t(size - 1) : 0;
        text.assign(t.substr(0, room));
        // The newline that wrapping removed is put back when the next row began after one,
        // provided there is room. Reading the rows in turn thus restores the line structure.
        if ((f.mode & FM_WRAP) && row + 1 < f.row_count && f.rows[std::size_t(row) + 1].line_break &&
            text.size() < room)
            text.push_back('\n');
        select = f.rows[std::size_t(row)].select;
        // The position is the row's place in the view, counted from 0, or -1 when it is scrolled
        // out.
        const int p = row - f.top_row;
        position = p >= 0 && p < f.visible_rows ? p : -1;
        return FI_ST_OK;
    });
}

FI_status FIfield_get_text_length(FI_form* form, int label, int row, int column, int& n) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        if (row < 0 || row >= f.row_count) {
            n = 0;
            return FI_ST_BAD_ROW;
        }
        // The terminating byte is included, so the result can be passed as size to
        // FIfield_get_text, and an empty row gives 1.
        n = int(fi_field_text(g, row).size()) + 1;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_text(FI_form* form, int label, int row, int column, std::string_view text, int select) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        row = row_for_writing(g, row);
        const int n = fi_field_chars(g, text);
        // If the active row's new text is shorter, the caret moves back to its end and the left
        // edge follows, so neither points past the text.
        if (row == f.active_row && n < f.active_char) {
            f.active_char = n;
            if (n == 0)
                f.left_char = 0;
            else if (n <= f.left_char)
                f.left_char = n - 1;
        }
        const int m = f.max_chars;
        int last_row = row;
        if (m > 0 && (f.mode & FM_WRAP)) {
            std::vector<Piece> pieces = wrap_pieces(text, f.visible_chars);
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                // Pieces fill the rows from row downwards, replacing what is there. At max_rows
                // the index stays on the last row, so later pieces replace earlier ones there.
                int r = row + int(i);
                if (f.max_rows > 0 && r >= f.max_rows) r = f.max_rows - 1;
                if (r >= f.row_count) fi_field_set_rows(g, r + 1, true);
                fi_field_put_text(g, r, std::move(pieces[i].text));
                // The first piece starts the text, so it has no break before it; the others record
                // whether a newline or the wrapping separated them.
                f.rows[std::size_t(r)].line_break = i == 0 ? 0 : std::uint8_t(pieces[i].after_newline);
                last_row = r;
            }
        } else if (m > 0 && n >= m) {
            fi_field_put_text(g, row, std::string(text.substr(0, fi_field_offset(g, text, m))));
            f.rows[std::size_t(row)].line_break = 0;
        } else {
            fi_field_put_text(g, row, std::string(text));
            f.rows[std::size_t(row)].line_break = 0;
            if (g.justification == FI_RIGHT || g.justification == FI_CENTER) {
                // fi_field_justify is given no row, so active_row is pointed at the written row
                // for the call and then restored.
                const int keep = f.active_row;
                f.active_row = row;
                fi_field_justify(g);
                f.active_row = keep;
            }
        }
        int deselected = -1;
        // Only the first row written takes the selection word, even when the text wraps over
        // several.
        apply_selection(g, row, select, deselected);
        if (f.mode & FM_ROLL_THROUGH) f.active_row = f.top_row = row;
        for (int r = row; r <= last_row; ++r)
            redraw_row(g, r);
        if (deselected >= 0) redraw_row(g, deselected);
        return FI_ST_OK;
    });
}

FI_status FIfield_set_value(FI_form* form, int label, int row, int column, double value, int select) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        row = row_for_writing(g, row);
        const std::string text = fi_field_number_text(g, value);
        const int m = f.max_chars;
        const int n = fi_field_chars(g, text);
        // A number shorter than the limit is stored whole. Otherwise it is cut to max_chars, or
        // with FM_WRAP spread over the following rows.
        if (m == 0 || n < m) {
            fi_field_put_text(g, row, text);
        } else if (!(f.mode & FM_WRAP)) {
            fi_field_put_text(g, row, text.substr(0, fi_field_offset(g, text, m)));
        } else {
            std::size_t pos = 0;
            int r = row;
            while (pos < text.size()) {
                std::size_t len = std::min(std::size_t(m), text.size() - pos);
                if (pos + len < text.size()) {
                    // A blank in the slice moves the break to just after it. With max_chars 4,
                    // "1234567" has none and becomes "1234" and "567".
                    const std::size_t blank = text.substr(pos, len).rfind(' ');
                    if (blank != std::string::npos) len = blank + 1;
                }
                if (r >= f.row_count) fi_field_set_rows(g, r + 1, true);
                fi_field_put_text(g, r, text.substr(pos, len));
                pos += len;
                if (pos < text.size() && !(f.max_rows > 0 && r >= f.max_rows - 1)) ++r;
            }
        }
        if (row == f.active_row)
            f.active_char = std::min(f.active_char, fi_field_chars(g, fi_field_text(g, row)));
        int deselected = -1;
        apply_selection(g, row, select, deselected);
        redraw_row(g, row);
        if (deselected >= 0) redraw_row(g, deselected);
        return FI_ST_OK;
    });
}

FI_status FIfield_get_value(FI_form* form, int label, int row, int column, double& value, int& select,
                            int& position) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        if (f.data_type == FI_ALPHA) return FI_ST_BAD_VALUE;
        if (f.row_count == 0) {
            value = 0;
            select = position = 0;
            return FI_ST_OK;
        }
        if (row < 0 || row >= f.row_count) {
            value = 0;
            select = position = -1;
            return FI_ST_BAD_ROW;
        }
        // strtod needs a terminated string, which a view does not promise, hence the copy.
        const std::string text(fi_field_text(g, row));
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // If the text does not start with a number, value keeps what the caller had in it. "12abc"
        // gives 12.
        if (end != text.c_str()) value = v;
        select = f.rows[std::size_t(row)].select;
        const int p = row - f.top_row;
        position = p >= 0 && p < f.visible_rows ? p : -1;
        return FI_ST_OK;
    });
}

FI_status FIfield_get_select(FI_form* form, int label, int row, int column, int& select) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        if (row < 0 || row >= f.row_count) {
            select = 0;
            return FI_ST_BAD_ROW;
        }
        select = f.rows[std::size_t(row)].select;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_select(FI_form* form, int label, int row, int column, int select) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        // Unlike the calls that write text, selecting does not create rows.
        if (row < 0 || row >= f.row_count) return FI_ST_BAD_ROW;
        int deselected = -1;
        apply_selection(g, row, select, deselected);
        if (f.mode & FM_ROLL_THROUGH) f.active_row = f.top_row = row;
        redraw_row(g, row);
        if (deselected >= 0) redraw_row(g, deselected);
        return FI_ST_OK;
    });
}

FI_status FIfield_insert_row(FI_form* form, int label, int row) {
    return each_column(form, label, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        if (row < 0 || row >= f.row_count) return FI_ST_BAD_ROW;
        const int n = f.row_count;
        // Room is made first, so that rows row to n - 1 can move down by one: inserting at 2 in 5
        // rows moves 2, 3 and 4 to 3, 4 and 5. Propagation is off because each_column visits the
        // other columns.
        fi_field_set_rows(g, n + 1, false);
        // Copied before the move, which leaves the source row unspecified. The new empty row takes
        // over its selection word and line break.
        const FI_field_row moved = f.rows[std::size_t(row)];
        std::move_backward(f.rows.begin() + row, f.rows.begin() + n, f.rows.begin() + n + 1);
        f.rows[std::size_t(row)] = FI_field_row{std::string(), true, moved.select, moved.line_break};
        // A row inserted below the view changes nothing on screen, so no redraw is needed.
        if (row < f.top_row + f.visible_rows && displayed(g)) fi_field_draw_rows(g);
        return FI_ST_OK;
    });
}

FI_status FIfield_delete_rows(FI_form* form, int label, int first, int count) {
    return each_column(form, label, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        if (count < 1 || first < 0 || first >= f.row_count) return FI_ST_BAD_ROW;
        const int n = f.row_count;
        // A count reaching past the end deletes up to the last row.
        count = std::min(count, n - first);
        std::move(f.rows.begin() + first + count, f.rows.begin() + n, f.rows.begin() + first);
        // The remembered selection follows its row. Deleting rows 3 and 4 turns 7 into 5, turns 4
        // into -1 and leaves 1 alone. This must precede fi_field_set_rows, which drops an index
        // beyond the new count.
        if (f.last_selected >= first + count)
            f.last_selected -= count;
        else if (f.last_selected >= first)
            f.last_selected = -1;
        fi_field_set_rows(g, n - count, false);
        if (f.active_row >= f.row_count) f.active_row = std::max(0, f.row_count - 1);
        f.active_char = std::min(f.active_char, fi_field_chars(g, fi_field_text(g, f.active_row)));
        if (displayed(g)) fi_field_draw_rows(g);
        return FI_ST_OK;
    });
}

// Sets both the stored default, which fi_field_reset_rows restores, and the live row. It does not
// redraw. The stored text is kept before the max_chars cut, and the live row gets the shortened
// one.
FI_status FIfield_set_default_text(FI_form* form, int label, int row, int column, std::string_view text,
                                   int flags) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        FI_field_part& f = fi_field(g);
        if ((f.mode & FM_WRAP) && text.size() > std::size_t(f.visible_chars))
            text = text.substr(0, std::size_t(f.visible_chars));
        row = std::max(row, 0);
        if (std::size_t(row) >= f.stored.size()) f.stored.resize(std::size_t(row) + 1);
        f.stored[std::size_t(row)] = {std::string(text), flags};
        if (row >= f.row_count) fi_field_set_rows(g, row + 1, true);
        const std::string_view shown =
            f.max_chars > 0 ? text.substr(0, fi_field_offset(g, text, f.max_chars)) : text;
        fi_field_put_text(g, row, std::string(shown));
        f.rows[std::size_t(row)].select = flags;
        if (flags & FI_ROW_SELECTED) {
            // Only the live row of the earlier selection is cleared; its stored flags stay as they
            // were.
            if (f.select_mode == FI_SINGLE_SELECT && f.last_selected >= 0 && f.last_selected < f.row_count &&
                f.last_selected != row)
                f.rows[std::size_t(f.last_selected)].select = 0;
            f.last_selected = row;
        }
        return FI_ST_OK;
    });
}

FI_status FIfield_set_verify_routine(FI_form* form, int label, int column, FI_verify_routine routine) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        fi_field(g).verify = std::move(routine);
        return FI_ST_OK;
    });
}

FI_status FIfield_get_verify_routine(FI_form* form, int label, int column, FI_verify_routine& routine) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        routine = fi_field(g).verify;
        return FI_ST_OK;
    });
}

FI_status FIfield_set_range(FI_form* form, int label, int column, double low, double high) {
    return with_field(form, label, column, [&](FI_gadget& g) {
        // The limits are just stored. Rows already present are not checked against them.
        fi_field(g).low = low;
        fi_field(g).high = high;
        return FI_ST_OK;
    });
}

FI_status FIlib_set_text_selection(int on, int start_row, int end_row, int start_char, int end_char) {
    // The selection carries no field label and goes into the shared state, so a new call replaces
    // the previous selection.
    FI_field_state& s = fi_field_state();
    s.selection_on = on != 0;
    s.sel_start_row = start_row;
    s.sel_end_row = end_row;
    s.sel_start_char = start_char;
    s.sel_end_char = end_char;
    return FI_ST_OK;
}

bool fi_field_in_selection(int r, int c, int slack) {
    const FI_field_state& s = fi_field_state();
    if (!s.selection_on) return false;
    // Both ends are included, and slack widens them by that many characters. On a single row both
    // limits apply together.
    if (s.sel_start_row == s.sel_end_row)
        return r == s.sel_start_row && s.sel_start_char - slack <= c && c <= s.sel_end_char + slack;
    // Over several rows the start limits only the first row and the end only the last. From row 2,
    // character 5 to row 4, character 3 with slack 0, row 2 matches from 5 on, row 3 entirely and
    // row 4 up to 3.
    return (r == s.sel_start_row && c >= s.sel_start_char - slack) ||
           (r > s.sel_start_row && r < s.sel_end_row) || (r == s.sel_end_row && c <= s.sel_end_char + slack);
}

} // namespace forms

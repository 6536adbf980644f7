// Field entry: the pointer on a field and its parts, keyboard entry with its event loop, the
// editing commands with a one-level cut buffer, the numeric filter, the end of a row (verification,
// reformatting, justification) and the selection of rows in list fields.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "forms/draw.hpp"
#include "forms/field.hpp"
#include "winsys/buttons.hpp"
#include "winsys/pointers.hpp"

namespace forms {
namespace {

/// Kinds the entry loops wait for: keyboard, button, refresh, delete, 0x10, collapse, notice and
/// command events.
constexpr std::uint32_t entry_wait_mask = 0x641f;
/// Editing command codes of the key translation.
enum Command : int {
    cmd_home = 1,
    cmd_left = 2,
    cmd_upper = 3,
    cmd_delete_here = 4,
    cmd_end = 5,
    cmd_right = 6,
    cmd_delete_before = 8,
    cmd_delete_to_end = 11,
    cmd_lower = 12,
    cmd_down = 14,
    cmd_up = 16,
    cmd_exchange = 20,
    cmd_paste = 25,
    cmd_next = 100,
    cmd_previous = 101,
};
constexpr char row_end_mark = 13;
/// Button transition of a press held past the click interval.
constexpr int held_transition = 1;
/// Ticks between the steps of a held scroll button.
constexpr int scroll_repeat_ticks = 30;
constexpr int select_button = 1;

bool entry_mode(const FI_field_part& f) {
    return f.select_mode == FI_INSERT || f.select_mode == FI_APPEND;
}

int window_of(const FI_gadget& g) {
    return fi_gadget_window(g);
}

std::string& active_text(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    FI_field_row& r = f.rows[std::size_t(f.active_row)];
    r.has_text = true;
    return r.text;
}

void redraw_active(FI_gadget& g) {
    const int w = window_of(g);
    if (w < 0 || !g.drawn) return;
    FI_update_batch batch(w);
    fi_field_draw_row(g, w, fi_field(g).active_row);
}

void cursor(FI_gadget& g, bool on) {
    const int w = window_of(g);
    if (w < 0) return;
    FI_update_batch batch(w);
    fi_field_draw_cursor(g, w, on);
    if (!on && (fi_field(g).mode & FM_HATCHED)) fi_field_draw_row(g, w, fi_field(g).active_row);
}

std::size_t cursor_byte(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    return fi_field_offset(g, fi_field_text(g, f.active_row), f.active_char);
}

/// Joins the next row to the active row at its end.
void join_next(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if (f.active_row + 1 >= f.row_count) return;
    fi_field_state().cut_buffer = std::string(1, row_end_mark);
    const std::string next(fi_field_text(g, f.active_row + 1));
    std::string& t = active_text(g);
    if (f.max_chars > 0 && fi_field_chars(g, t) + fi_field_chars(g, next) > f.max_chars) return;
    t += next;
    const int below = f.active_row + 1;
    const int n = f.row_count;
    std::move(f.rows.begin() + below + 1, f.rows.begin() + n, f.rows.begin() + below);
    fi_field_set_rows(g, n - 1, true);
    f.rows[std::size_t(f.active_row)].line_break = 1;
    fi_field_draw_rows(g);
}

/// Opens a row after the active row (all columns), moving the text after the cursor into it.
void open_row(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    const int n = f.row_count;
    const int at = f.active_row + 1;
    fi_field_set_rows(g, n + 1, true);
    std::move_backward(f.rows.begin() + at, f.rows.begin() + n, f.rows.begin() + n + 1);
    f.rows[std::size_t(at)] = FI_field_row{std::string(), true, 0, 0};
    if (g.justification == FI_LEFT && f.data_type == FI_ALPHA) {
        std::string& t = active_text(g);
        const std::size_t b = cursor_byte(g);
        f.rows[std::size_t(at)].text = t.substr(b);
        t.resize(b);
    }
    fi_field_cursor_home(g);
    fi_field_cursor_down(g, 1);
    fi_field_draw_rows(g);
    fi_field_update_scroll_bar(g);
}

} // namespace

// ---- scroll buttons -----------------------------------------------------------------------------

void fi_field_button_scroll(FI_gadget& g, int button, int transition) {
    FI_field_part& f = fi_field(g);
    FI_gadget* b = button == 1 ? f.right_button.get() : f.left_button.get();
    if (!b) return;
    FI_library& lib = fi_lib();
    const int w = window_of(g);
    std::uint32_t enabled = 0;
    winsys::Query_enabled_kinds(enabled);
    winsys::Enable_event_kinds(enabled | winsys::EV_TIMER);
    int timer = -1;
    if (transition == held_transition) lib.ops.arm_timer(scroll_repeat_ticks, 1, timer);
    fi_set_state(*b, 1);
    auto step = [&] {
        FI_update_batch batch(w);
        if (button == 1)
            fi_field_scroll_right(g, 1);
        else
            fi_field_scroll_left(g, 1);
    };
    step();
    if (transition == held_transition) {
        // Held: a step on every timer tick until the release arrives, which stays queued.
        for (;;) {
            std::uint32_t pending = 0;
            lib.ops.query_pending_kinds(pending);
            if (pending & winsys::EV_BUTTON) break;
            if (pending & winsys::EV_TIMER) {
                lib.ops.flush_timer_events();
                step();
                continue;
            }
            std::uint32_t kind = 0;
            lib.ops.await_first_kind(winsys::EV_BUTTON | winsys::EV_TIMER, kind);
        }
        lib.ops.disarm_timer(timer);
    }
    fi_set_state(*b, 0);
}

// ---- hit test and tracking ----------------------------------------------------------------------

bool fi_field_hit(FI_gadget& g, int x, int y, FI_gadget*& hit) {
    FI_field_part& f = fi_field(g);
    hit = nullptr;
    if (f.list) {
        FI_field_part& lf = fi_field(*f.list);
        for (FI_gadget* p : {f.list.get(), lf.left_button.get(), lf.right_button.get(), lf.bar.get()})
            if (p && fi_point_in_gadget(*p, x, y)) {
                hit = p;
                return true;
            }
    }
    if (fi_point_in_gadget(g, x, y)) {
        g.value = x >= int(g.x2) - arrow_box_width ? arrow_box_value : double(f.active_row);
        hit = &g;
        return true;
    }
    for (FI_gadget* p : {f.bar.get(), f.left_button.get(), f.right_button.get()})
        if (p && fi_point_in_gadget(*p, x, y)) {
            hit = p;
            return true;
        }
    return false;
}

namespace {

FI_status press_select(FI_gadget& g, int x, int y, bool& notified);

/// A press on a part of the field: its scroll bar, its buttons or its list.
FI_status track_part(FI_gadget& g, FI_gadget& part, int window, int x, int y, int transition) {
    FI_field_part& f = fi_field(g);
    if (&part == f.left_button.get() || &part == f.right_button.get()) {
        fi_field_button_scroll(g, &part == f.right_button.get() ? 1 : 0, transition);
        return FI_ST_OK;
    }
    FI_track_result r;
    return fi_track_gadget(part, window, x, y, transition, r);
}

} // namespace

FI_status fi_field_track(FI_gadget& g, int window, int x, int y, int transition, FI_track_result& result) {
    FI_field_part& f = fi_field(g);
    FI_field_state& s = fi_field_state();
    result.notify = false;
    FI_gadget* hit = nullptr;
    fi_field_hit(g, x, y, hit);
    if (hit && hit != &g) {
        if (f.list && hit == f.list.get()) {
            FI_track_result r;
            return fi_field_track(*hit, window, x, y, transition, r);
        }
        return track_part(g, *hit, window, x, y, transition);
    }
    int old_mode = 0;
    winsys::Exchange_input_mode(0, old_mode);
    if (f.list && (f.mode & FM_LIST_ON_DEMAND) && x >= int(g.x2) - arrow_box_width) fi_field_show_list(g);
    FI_status st = FI_ST_OK;
    if (f.select_mode == FI_SINGLE_SELECT || f.select_mode == FI_MULTI_SELECT) {
        if (fi_is_column(g)) s.column_pressed = false;
        bool notified = false;
        st = press_select(g, x, y, notified);
        if (st == FI_ST_OK && fi_is_column(g) && !g.has(FI_ATTR_PASSIVE))
            st = fi_notify_field(g, f.active_row);
    } else {
        if (f.select_mode != FI_REVIEW) fi_field_place_at(g, x, y);
        FI_entry_next next;
        st = fi_field_entry(g, 1, 0, next);
        if (st == FI_ST_OK && next.gadget) st = fi_start_entry(*next.gadget, next.direction, next.from_label);
    }
    winsys::Exchange_input_mode(old_mode, old_mode);
    if (st != FI_ST_OK) return st;
    if (s.list_shown && !(f.mode & FM_IS_LIST) && f.list && (f.mode & FM_LIST_ON_DEMAND))
        fi_field_hide_list(g);
    result.notify = false;
    return FI_ST_OK;
}

// ---- placing the cursor -------------------------------------------------------------------------

void fi_field_place_at(FI_gadget& g, int x, int y) {
    FI_field_part& f = fi_field(g);
    const FI_box b = fi_field_text_box(g);
    int k = f.row_height > 0 ? (y - b.y1) / f.row_height : 0;
    k = std::max(k, 0);
    const int candidate = f.top_row + k;
    int count = 0;
    if (candidate < f.row_count) {
        const std::string_view t = fi_field_text(g, candidate);
        int sum = b.x1;
        const int chars = fi_field_chars(g, t);
        for (int c = f.left_char; c < chars && count < f.visible_chars - 1; ++c) {
            const std::size_t a = fi_field_offset(g, t, c), e = fi_field_offset(g, t, c + 1);
            FI_text_size size;
            fi_lib().routines.measure_text(g.font, t.substr(a, e - a), size, g.char_set);
            if (sum + size.width > x) break;
            sum += size.width;
            ++count;
        }
    }
    if (f.row_count == 0) fi_field_set_rows(g, 1, true);
    k = std::min(k, f.row_count - f.top_row - 1);
    f.active_row = f.top_row + std::max(k, 0);
    const int length = fi_field_chars(g, fi_field_text(g, f.active_row));
    if (f.left_char + count < length) {
        f.active_char = f.left_char + count;
    } else {
        f.active_char = length;
        if (length < f.left_char) {
            f.left_char = std::max(0, length - 1);
            fi_field_draw_rows(g);
        }
    }
    if (fi_is_column(g)) fi_mcol_sync_rows(g);
}

// ---- rows: verify, justify, done ----------------------------------------------------------------

FI_status fi_field_verify(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if (f.active_row >= f.row_count) return FI_ST_OK;
    const std::string text(fi_field_text(g, f.active_row));
    bool rejected = false;
    if (f.verify) {
        rejected = f.verify(text, f.data_type) == 1;
    } else {
        if (f.low != f.high) {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            rejected = end == text.c_str() || !(f.low <= v && v <= f.high);
        }
        if ((f.mode & FM_MUST_MATCH_LIST) && f.list) {
            FI_field_part& lf = fi_field(*f.list);
            rejected = true;
            for (int r = 0; r < lf.row_count; ++r)
                if (fi_field_text(*f.list, r) == text) rejected = false;
        }
    }
    if (!rejected) return FI_ST_OK;
    std::string back;
    if (!f.stored.empty())
        back = f.stored[std::size_t(f.active_row) < f.stored.size() ? std::size_t(f.active_row) : 0].text;
    fi_field_put_text(g, f.active_row, back);
    f.active_char = fi_field_chars(g, back);
    if (g.drawn && !g.has(FI_ATTR_HIDDEN)) redraw_active(g);
    return FI_ST_BAD_VALUE;
}

void fi_field_justify(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if ((g.justification != FI_RIGHT && g.justification != FI_CENTER) || (f.mode & FM_HORIZONTAL)) return;
    if (f.active_row >= f.row_count) return;
    std::string t(fi_field_text(g, f.active_row));
    const std::size_t a = t.find_first_not_of(' ');
    if (a == std::string::npos) {
        t.clear();
    } else {
        t = t.substr(a, t.find_last_not_of(' ') - a + 1);
        const int room = std::max(f.max_chars, f.visible_chars) - int(t.size());
        const int pad = g.justification == FI_RIGHT ? room : room / 2;
        if (pad > 0) t.insert(0, std::size_t(pad), ' ');
    }
    fi_field_put_text(g, f.active_row, std::move(t));
    if (g.drawn && !g.has(FI_ATTR_HIDDEN)) redraw_active(g);
}

namespace {

/// A chosen or entered row reaches the application (or the list's field).
FI_status row_done(FI_gadget& g, bool& notify, double value) {
    FI_field_part& f = fi_field(g);
    if (fi_is_column(g)) {
        notify = true;
        return FI_ST_OK;
    }
    notify = false;
    if (f.mode & FM_IS_LIST) return fi_list_row_chosen(g, int(value));
    const FI_status st = fi_notify_field(g, value);
    if (st != FI_ST_OK) return st;
    fi_update_linked_gadget(g);
    return FI_ST_OK;
}

} // namespace

// ---- typing -------------------------------------------------------------------------------------

namespace {

/// Characters a row takes while typing; 0 for no limit. The cursor of a field that does not scroll
/// sideways stops at its last cell, so such a row holds no more than it shows: with a larger
/// maximum each character typed there would land before the last one.
int row_limit(FI_gadget& g) {
    const FI_field_part& f = fi_field(g);
    if (f.mode & (FM_HORIZONTAL | FM_WRAP)) return f.max_chars;
    return f.max_chars > 0 ? std::min(f.max_chars, f.visible_chars) : f.visible_chars;
}

} // namespace

void fi_field_insert_char(FI_gadget& g, std::string_view bytes, std::size_t& position) {
    FI_field_part& f = fi_field(g);
    const std::uint8_t c = std::uint8_t(bytes[position]);
    ++position;
    if (f.data_type != FI_ALPHA) {
        const std::string& row = active_text(g);
        const bool digit = std::isdigit(c) != 0;
        const std::string_view extra = f.data_type == FI_INT ? "-+" : ".,-+eE";
        if (!digit && extra.find(char(c)) == std::string_view::npos) return;
        if (std::string_view(".,eE").find(char(c)) != std::string_view::npos &&
            row.find(char(c)) != std::string::npos)
            return;
    }
    std::string ch(1, char(c));
    if (g.char_set == 2 && (c & 0x80) && position < bytes.size()) ch.push_back(bytes[position++]);
    const int m = row_limit(g);
    // A right-aligned row that is full gives up a leading blank rather than its last character.
    if (const int n = fi_field_chars(g, active_text(g));
        (m > 0 && n >= m) || n - f.left_char >= f.visible_chars)
        fi_field_shift_aligned_left(g);
    std::string& t = active_text(g);
    if (m > 0 && !(f.mode & FM_WRAP) && fi_field_chars(g, t) >= m - 1 && fi_field_chars(g, t) >= m)
        t.resize(fi_field_offset(g, t, m - 1));
    const std::size_t at = std::min(cursor_byte(g), t.size());
    const int from = f.active_char;
    t.insert(at, ch);
    const int chars = fi_field_chars(g, t) + (ch.size() > 1 ? 1 : 0);
    if ((m <= 0 || chars < m) && !(f.mode & FM_HIDDEN_TEXT)) {
        // Only the rest of the row moves.
        const int w = window_of(g);
        if (w >= 0 && g.drawn) {
            FI_update_batch batch(w);
            fi_field_draw_row_from(g, w, f.active_row, from);
        }
    } else {
        if (m > 0 && fi_field_chars(g, t) > m) t.resize(fi_field_offset(g, t, m));
        redraw_active(g);
    }
    // At the last place the cursor stays after the new character: an aligned text moves left.
    const bool last_place = (m > 0 && f.active_char >= m - 1) ||
                            (!(f.mode & FM_HORIZONTAL) && f.active_char - f.left_char >= f.visible_chars - 1);
    if (last_place) fi_field_shift_aligned_left(g);
    if (!(m > 0 && f.active_char >= m - 1)) fi_field_cursor_right(g, 1);
}

int fi_field_return(FI_gadget& g, FI_status& st) {
    FI_field_part& f = fi_field(g);
    st = FI_ST_OK;
    if (f.mode & FM_WRAP) return 0;
    int result = 0;
    if (fi_field_verify(g) != FI_ST_OK) {
        st = FI_ST_BAD_VALUE;
        result = 1;
    } else {
        if (f.data_type != FI_ALPHA && !f.format.empty()) {
            const std::string text(fi_field_text(g, f.active_row));
            const double v = text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
            fi_field_put_text(g, f.active_row, fi_field_number_text(g, v));
            f.active_char = std::min(f.active_char, fi_field_chars(g, fi_field_text(g, f.active_row)));
            redraw_active(g);
        }
        fi_field_justify(g);
        if (fi_is_column(g) || (f.max_rows > 0 && f.row_count >= f.max_rows)) {
            result = 1;
        } else if (f.select_mode == FI_APPEND && f.active_row + 1 < f.row_count) {
            fi_field_cursor_home(g);
            fi_field_cursor_down(g, 1);
        } else {
            open_row(g);
        }
    }
    if (f.visible_rows == 1 && (f.mode & FM_NOTIFY_ROWS) && !fi_is_column(g) && g.form && g.form->notify) {
        if (const FI_status n = fi_notify_field(g, f.active_row); n != FI_ST_OK) {
            st = n;
            return 1;
        }
        fi_update_linked_gadget(g);
    }
    fi_lib().value_text = std::string(fi_field_text(g, f.active_row).substr(0, 999));
    return result;
}

namespace {

/// Turns the character under the cursor to upper or lower case and steps past it; a two-byte
/// character stays as it is.
void change_case(FI_gadget& g, bool upper) {
    std::string& t = active_text(g);
    const std::size_t b = cursor_byte(g);
    if (b >= t.size() || (g.char_set == 2 && (std::uint8_t(t[b]) & 0x80))) return;
    const unsigned char c = std::uint8_t(t[b]);
    t[b] = char(upper ? std::toupper(c) : std::tolower(c));
    redraw_active(g);
    fi_field_cursor_right(g, 1);
}

/// Swaps the character under the cursor with the next one and steps past it.
void exchange_chars(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    std::string& t = active_text(g);
    if (f.active_char + 1 >= fi_field_chars(g, t)) return;
    const std::size_t a = cursor_byte(g), m = fi_field_offset(g, t, f.active_char + 1),
                      e = fi_field_offset(g, t, f.active_char + 2);
    std::rotate(t.begin() + std::ptrdiff_t(a), t.begin() + std::ptrdiff_t(m), t.begin() + std::ptrdiff_t(e));
    redraw_active(g);
    fi_field_cursor_right(g, 1);
}

/// Whether the active row may be joined with the next one: not in a column, and an append field
/// only on its last row (`last_row` tells whether the active row is the last).
bool may_join(FI_gadget& g, bool last_row) {
    const FI_field_part& f = fi_field(g);
    return !fi_is_column(g) && (f.select_mode != FI_APPEND || last_row);
}

/// Cuts the character before the cursor, or at the start of a row joins it to the row above.
void delete_before(FI_gadget& g, bool last_row) {
    FI_field_part& f = fi_field(g);
    if (f.active_char > 0) {
        fi_field_cursor_left(g, 1);
        std::string& t = active_text(g);
        const std::size_t a = cursor_byte(g), e = fi_field_offset(g, t, f.active_char + 1);
        fi_field_state().cut_buffer = t.substr(a, e - a);
        t.erase(a, e - a);
        redraw_active(g);
    } else if (f.active_row > 0 && may_join(g, last_row)) {
        fi_field_cursor_up(g, 1);
        f.active_char = fi_field_chars(g, fi_field_text(g, f.active_row));
        join_next(g);
    }
}

/// Cuts the character under the cursor, or at the end of a row joins the next row to it.
void delete_here(FI_gadget& g, bool last_row) {
    FI_field_part& f = fi_field(g);
    std::string& t = active_text(g);
    const std::size_t a = cursor_byte(g);
    if (a < t.size()) {
        const std::size_t e = fi_field_offset(g, t, f.active_char + 1);
        fi_field_state().cut_buffer = t.substr(a, e - a);
        t.erase(a, e - a);
        redraw_active(g);
    } else if (!last_row && f.select_mode != FI_APPEND && !fi_is_column(g)) {
        join_next(g);
        fi_field_update_scroll_bar(g);
    }
}

/// Cuts the rest of the row, or at its end joins the next row to it.
void delete_to_end(FI_gadget& g, bool last_row) {
    const FI_field_part& f = fi_field(g);
    std::string& t = active_text(g);
    const std::size_t a = cursor_byte(g);
    if (a < t.size()) {
        fi_field_state().cut_buffer = t.substr(a);
        t.resize(a);
        redraw_active(g);
    } else if (!last_row && f.select_mode != FI_APPEND && !fi_is_column(g)) {
        join_next(g);
    }
}

/// Types the cut text again; its row ends end rows.
void paste_cut_text(FI_gadget& g) {
    const std::string bytes = fi_field_state().cut_buffer;
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] == row_end_mark) {
            ++i;
            FI_status st = FI_ST_OK;
            fi_field_return(g, st);
            if (st != FI_ST_OK) break;
        } else {
            fi_field_insert_char(g, bytes, i);
        }
    }
}

} // namespace

int fi_field_command(FI_gadget& g, int code) {
    FI_field_part& f = fi_field(g);
    const bool wrap = (f.mode & FM_WRAP) != 0;
    const bool swap = (f.mode & FM_SWAP_ARROWS) != 0;
    if (code == cmd_next) return 1;
    if (code == cmd_previous) return -1;
    if (f.row_count == 0) fi_field_set_rows(g, 1, true);
    if (f.mode & FM_HIDDEN_TEXT) {
        if (code == cmd_delete_before) {
            std::string& t = active_text(g);
            if (!t.empty()) t.pop_back();
            f.active_char = fi_field_chars(g, t);
        }
        return 0;
    }
    const bool last_row = f.active_row + 1 >= f.row_count;
    switch (code) {
    case cmd_home:
        fi_field_cursor_home(g);
        break;
    case cmd_end:
        fi_field_cursor_end(g);
        break;
    case cmd_left:
    case cmd_right:
        if ((code == cmd_right) != swap)
            fi_field_cursor_right(g, 1);
        else
            fi_field_cursor_left(g, 1);
        break;
    case cmd_down:
    case cmd_up:
        fi_field_verify(g);
        fi_field_justify(g);
        if (code == cmd_down)
            fi_field_cursor_down(g, 1);
        else
            fi_field_cursor_up(g, 1);
        break;
    case cmd_upper:
    case cmd_lower:
        change_case(g, code == cmd_upper);
        break;
    case cmd_exchange:
        exchange_chars(g);
        break;
    case cmd_delete_before:
        if (!wrap) delete_before(g, last_row);
        break;
    case cmd_delete_here:
        if (!wrap) delete_here(g, last_row);
        break;
    case cmd_delete_to_end:
        delete_to_end(g, last_row);
        break;
    case cmd_paste:
        if (!wrap) paste_cut_text(g);
        break;
    default:
        break;
    }
    return 0;
}

// ---- the loops ----------------------------------------------------------------------------------

namespace {

/// How an event left a field's entry: still waiting, ended with the loop's result at once, or
/// ended so that the entry is wound up first (a press elsewhere, another event).
enum class EditStepResult : std::uint8_t { wait, done, wind_up };

struct EditStep {
    EditStepResult what = EditStepResult::wait;
    int result = 0;
};

/// Clears the field on entry when its mode asks for it, and shows the cursor.
void begin_edit(FI_gadget& g) {
    FI_field_part& f = fi_field(g);
    if (f.select_mode == FI_REVIEW) return;
    if ((f.mode & FM_CLEAR_ON_ENTRY) && !fi_field_text(g, f.active_row).empty()) {
        fi_field_put_text(g, f.active_row, std::string());
        f.active_char = f.left_char = 0;
        redraw_active(g);
    }
    cursor(g, true);
}

/// Applies the typed keys: Return ends the row, translated keys are commands, others are inserted.
EditStep edit_keys(FI_gadget& g, int window, bool& notify, FI_status& st) {
    FI_field_part& f = fi_field(g);
    FI_library& lib = fi_lib();
    FI_form* form = g.form;
    const int label = g.label;
    std::string keys;
    if (f.select_mode == FI_REVIEW) {
        lib.routines.read_keyboard(keys, g.char_set);
        return {};
    }
    EditStep step;
    {
        FI_update_batch batch(window);
        cursor(g, false);
        lib.routines.read_keyboard(keys, g.char_set);
        for (std::size_t i = 0; i < keys.size() && step.what == EditStepResult::wait;) {
            const std::uint8_t c = std::uint8_t(keys[i]);
            if (c == std::uint8_t(row_end_mark)) {
                ++i;
                const int r = fi_field_return(g, st);
                if (fi_check_gadget(form, label) != FI_ST_OK) return {EditStepResult::done, 0};
                if (st != FI_ST_OK) {
                    step = {EditStepResult::done, 0};
                } else if (r != 0) {
                    step = {EditStepResult::done, 2};
                    notify = fi_is_column(g);
                    fi_field_state().column_entry = false;
                }
                continue;
            }
            std::uint8_t translated = c;
            if (lib.routines.translate_key(translated) == 1) {
                ++i;
                const int r = fi_field_command(g, translated);
                if (r != 0) step = {EditStepResult::done, r};
                continue;
            }
            if (translated != c) keys[i] = char(translated);
            fi_field_insert_char(g, keys, i);
        }
        if (step.what == EditStepResult::wait && !lib.stop_entry) cursor(g, true);
    }
    if (step.what == EditStepResult::wait && lib.stop_entry) return {EditStepResult::done, 0};
    return step;
}

/// A press in the field places the cursor; one on its scroll buttons or list tracks that part.
/// A press anywhere else ends the entry and stays queued.
EditStep edit_press(FI_gadget& g, int window, FI_status& st) {
    FI_field_part& f = fi_field(g);
    FI_library& lib = fi_lib();
    FI_form* form = g.form;
    const int label = g.label;
    const EditStep wind_up{EditStepResult::wind_up, 0};
    const EditStep done{EditStepResult::done, 0};
    winsys::ButtonEvent e;
    lib.ops.peek_button_event(e);
    if (e.button != select_button || e.window != window) return wind_up;
    if (FI_gadget* owner = fi_column_owner(g)) {
        FI_gadget* at = nullptr;
        fi_field_state().column_pressed = fi_gadget_at(*owner, e.x, e.y, at);
    }
    FI_gadget* hit = nullptr;
    if (!fi_field_hit(g, e.x, e.y, hit)) return wind_up;
    lib.ops.take_button_event(e);
    FI_update_batch batch(window);
    const bool list_on_demand = f.list && (f.mode & FM_LIST_ON_DEMAND);
    if (hit == &g) {
        if (list_on_demand && e.x >= int(g.x2) - arrow_box_width) fi_field_show_list(g);
        fi_field_verify(g);
        fi_field_justify(g);
        if ((f.mode & FM_NOTIFY_ROWS) && form->notify) {
            st = fi_notify_field(g, f.active_row);
            if (st != FI_ST_OK) return done;
        }
        if (f.select_mode != FI_REVIEW) {
            cursor(g, false);
            fi_field_place_at(g, e.x, e.y);
            if (f.mode & FM_CLEAR_ON_ENTRY) {
                fi_field_put_text(g, f.active_row, std::string());
                f.active_char = 0;
                redraw_active(g);
            }
        }
    } else if (hit == f.left_button.get() || hit == f.right_button.get()) {
        track_part(g, *hit, window, e.x, e.y, e.transition);
    } else {
        FI_track_result r;
        if (f.list && hit == f.list.get())
            st = fi_field_track(*hit, window, e.x, e.y, e.transition, r);
        else
            st = fi_track_gadget(*hit, window, e.x, e.y, e.transition, r);
        if (st != FI_ST_OK) return done;
        if (fi_check_gadget(form, label) != FI_ST_OK) return done;
        if (list_on_demand && g.previous_label <= 0 && g.next_label <= 0 && !f.list->drawn) return wind_up;
    }
    if (f.select_mode != FI_REVIEW) cursor(g, true);
    if (f.select_mode == FI_REVIEW && list_on_demand && !f.list->drawn) return wind_up;
    return {};
}

} // namespace

int fi_field_edit_loop(FI_gadget& g, int window, bool& notify, FI_status& st) {
    FI_field_part& f = fi_field(g);
    st = FI_ST_OK;
    notify = false;
    begin_edit(g);
    for (;;) {
        std::uint32_t kind = 0;
        fi_lib().ops.await_first_kind(entry_wait_mask, kind);
        EditStep step{EditStepResult::wind_up, 0}; // any other event stays queued for the form
        if (kind & winsys::EV_KEY)
            step = edit_keys(g, window, notify, st);
        else if (kind & winsys::EV_BUTTON)
            step = edit_press(g, window, st);
        if (step.what == EditStepResult::done) return step.result;
        if (step.what == EditStepResult::wind_up) break;
    }
    notify = false;
    fi_field_state().column_entry = true;
    // Taking the list away gives back the gadgets it covered.
    if (f.list && (f.mode & FM_LIST_ON_DEMAND) && f.list->drawn) fi_field_hide_list(g);
    return 0;
}

namespace {

int select_loop(FI_gadget& g, FI_status& st) {
    FI_field_part& f = fi_field(g);
    FI_library& lib = fi_lib();
    st = FI_ST_OK;
    for (;;) {
        std::uint32_t kind = 0;
        lib.ops.await_first_kind(entry_wait_mask, kind);
        if (!(kind & winsys::EV_KEY)) return 0;
        std::string keys;
        lib.routines.read_keyboard(keys, g.char_set);
        for (char ch : keys) {
            const std::uint8_t c = std::uint8_t(ch);
            if (c == 9 || c == 13) return 1;
            if (c == 8) return -1;
            if (c == ' ') {
                const FI_box b = fi_field_text_box(g);
                bool notified = false;
                st = press_select(g, b.x1 + (f.active_char - f.left_char) * g.content_width,
                                  b.y1 + (f.active_row - f.top_row) * f.row_height, notified);
                if (st != FI_ST_OK) return 0;
                continue;
            }
            std::uint8_t t = c;
            if (lib.routines.translate_key(t) != 1) continue;
            if (t == cmd_left) fi_field_scroll_left(g, 1);
            if (t == cmd_right) fi_field_scroll_right(g, 1);
            if (t == cmd_down) st = fi_field_cursor_down(g, 1);
            if (t == cmd_up) st = fi_field_cursor_up(g, 1);
            if (st != FI_ST_OK) return 0;
        }
    }
}

FI_status press_select(FI_gadget& g, int x, int y, bool& notified) {
    FI_field_part& f = fi_field(g);
    FI_field_state& s = fi_field_state();
    notified = false;
    if (f.row_count == 0) return FI_ST_OK;
    const int w = window_of(g);
    if (f.select_mode == FI_MULTI_SELECT) {
        fi_field_place_at(g, x, y);
        if (f.rows[std::size_t(f.active_row)].select & FI_ROW_SELECTED) {
            fi_field_deselect_row(g, f.active_row);
            f.last_selected = -1;
        } else {
            fi_field_select_row(g, f.active_row);
        }
    } else if (f.mode & FM_ROLL_THROUGH) {
        fi_field_scroll_down(g, 1);
    } else {
        const int previous = f.last_selected;
        if (FI_gadget* owner = fi_column_owner(g)) {
            fi_mcol_each_column(*owner, [&](FI_gadget& c) {
                FI_field_part& cf = fi_field(c);
                if (cf.select_mode == FI_SINGLE_SELECT && cf.last_selected >= 0)
                    fi_field_deselect_row(c, cf.last_selected);
            });
        } else if (previous >= 0) {
            fi_field_deselect_row(g, previous);
        }
        fi_field_place_at(g, x, y);
        if (f.active_row == previous) {
            f.last_selected = -1;
        } else {
            fi_field_select_row(g, f.active_row);
        }
    }
    (void)w;
    if (s.list_shown && (f.mode & FM_IS_LIST) && g.owner && (fi_field(*g.owner).mode & FM_LIST_PICK_COPIES)) {
        notified = true;
        return fi_list_row_chosen(g, f.active_row);
    }
    if (g.has(FI_ATTR_PASSIVE) && !(f.mode & FM_NOTIFY_ROWS)) return FI_ST_OK;
    notified = true;
    bool flag = false;
    return row_done(g, flag, f.active_row);
}

} // namespace

FI_status fi_field_entry(FI_gadget& g, int direction, int from, FI_entry_next& next) {
    FI_field_part& f = fi_field(g);
    FI_field_state& s = fi_field_state();
    FI_form* form = g.form;
    const int label = g.label;
    const int window = window_of(g);
    next = FI_entry_next{};
    const bool chained = g.next_label > 0 || from > 0;
    if (f.select_mode != FI_REVIEW && chained) fi_set_dimmed(g);
    if (direction == 1) g.previous_label = from;
    int result = 0;
    FI_status st = FI_ST_OK;
    bool notify = false;
    if (entry_mode(f) && fi_column_owner(g)) {
        // A column's entry is the multi-column field's loop over its columns.
        s.column_entry = true;
        s.column_pressed = false;
        FI_gadget& owner = *fi_column_owner(g);
        const FI_status ls = fi_mcol_entry_loop(owner, next);
        if (chained) fi_clear_dimmed(g);
        return ls;
    }
    if (entry_mode(f)) {
        if (f.row_count == 0) fi_field_set_rows(g, 1, true);
        result = fi_field_edit_loop(g, window, notify, st);
        if (fi_check_gadget(form, label) != FI_ST_OK) return st != FI_ST_OK ? st : FI_ST_NO_SUCH_GADGET;
        cursor(g, false);
    } else if (f.select_mode == FI_REVIEW) {
        if (f.list && (f.mode & FM_LIST_ON_DEMAND) && f.list->drawn)
            result = fi_field_edit_loop(g, window, notify, st);
        else
            result = 1;
    } else {
        result = select_loop(g, st);
    }
    if (st != FI_ST_OK && st != FI_ST_BAD_VALUE) return st;
    if (f.select_mode == FI_REVIEW) return FI_ST_OK;
    if (chained) fi_clear_dimmed(g);
    if (entry_mode(f)) {
        fi_field_verify(g);
        fi_field_justify(g);
    }
    if (!g.has(FI_ATTR_PASSIVE)) {
        bool flag = false;
        if (const FI_status n = row_done(g, flag, f.active_row); n != FI_ST_OK) return n;
    }
    if (s.list_shown && f.list && result != 0) fi_field_hide_list(g);
    if (result > 0 && g.next_label > 0) {
        next.gadget = fi_find_gadget(form, g.next_label);
        next.direction = 1;
        next.from_label = label;
    } else if (result < 0 && g.previous_label > 0) {
        next.gadget = fi_find_gadget(form, g.previous_label);
        next.direction = 0;
        next.from_label = label;
    }
    if (next.gadget && next.gadget->has(FI_ATTR_INITIAL_NOTIFY) && form->initial_notify) {
        const int to = next.gadget->label;
        const FI_press_scope no_press(0); // a key, not a press, moves the entry there
        form->initial_notify(form->label, to, next.gadget->value, form);
        if (const FI_status c = fi_check_gadget(form, to); c != FI_ST_OK) {
            next = FI_entry_next{};
            return c;
        }
        next.gadget = fi_find_gadget(form, to);
    }
    return FI_ST_OK;
}

// ---- row selection ------------------------------------------------------------------------------

void fi_field_select_row(FI_gadget& g, int row) {
    FI_field_part& f = fi_field(g);
    if (row < 0 || row >= f.row_count) return;
    FI_gadget* owner = fi_column_owner(g);
    auto select_in = [row](FI_gadget& c) {
        FI_field_part& cf = fi_field(c);
        if (row >= cf.row_count) return;
        if (cf.select_mode == FI_SINGLE_SELECT && cf.last_selected >= 0 && cf.last_selected != row) {
            cf.rows[std::size_t(cf.last_selected)].select &= ~FI_ROW_SELECTED;
            if (fi_gadget_window(c) >= 0) fi_field_draw_row(c, fi_gadget_window(c), cf.last_selected);
        }
        cf.rows[std::size_t(row)].select |= FI_ROW_SELECTED;
        cf.last_selected = row;
        if (fi_gadget_window(c) >= 0) fi_field_draw_row(c, fi_gadget_window(c), row);
    };
    if (owner && (fi_mcol(*owner).mode & MC_ROW_SELECTING)) {
        fi_mcol_each_column(*owner, [&](FI_gadget& c) {
            const int m = fi_field(c).select_mode;
            if (m == FI_SINGLE_SELECT || m == FI_MULTI_SELECT) select_in(c);
        });
    } else {
        f.rows[std::size_t(row)].select |= FI_ROW_SELECTED;
        f.last_selected = row;
        if (fi_gadget_window(g) >= 0 &&
            (f.select_mode == FI_SINGLE_SELECT || f.select_mode == FI_MULTI_SELECT))
            fi_field_draw_row(g, fi_gadget_window(g), row);
    }
    fi_update_linked_gadget(g);
}

void fi_field_deselect_row(FI_gadget& g, int row) {
    FI_field_part& f = fi_field(g);
    if (row < 0 || row >= f.row_count) return;
    FI_gadget* owner = fi_column_owner(g);
    auto clear_in = [row](FI_gadget& c) {
        FI_field_part& cf = fi_field(c);
        if (row >= cf.row_count) return;
        cf.rows[std::size_t(row)].select &= ~FI_ROW_SELECTED;
        if (fi_gadget_window(c) >= 0) fi_field_draw_row(c, fi_gadget_window(c), row);
    };
    if (owner && (fi_mcol(*owner).mode & MC_ROW_SELECTING)) {
        fi_mcol_each_column(*owner, [&](FI_gadget& c) {
            const int m = fi_field(c).select_mode;
            if (m == FI_SINGLE_SELECT || m == FI_MULTI_SELECT) clear_in(c);
        });
    } else {
        clear_in(g);
    }
}

} // namespace forms

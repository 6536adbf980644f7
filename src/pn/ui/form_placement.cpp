/*
 * Finds room by a recursive search: place_compute refreshes the obstacle table, lets find_free cut
 * the screen down one obstacle at a time, and sets the box inside the rectangle that remains. The
 * table and the working rectangle share one static state, so two searches must not overlap.
 * place_form_free and place_window_free add a margin or the frame to the size before the search
 * and take it off again when they move the real object.
 */
#include "pn/ui/form_placement.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <vector>

#include "forms/library.hpp"
#include "pn/ui/form_helpers.hpp"
#include "winsys/windows.hpp"

namespace pn {

namespace {

/// The margin kept around a form.
constexpr int form_margin = 2;

// The sign of window tells the two kinds apart. The box is only current after collect_obstacles
// has run.
struct place_entry {
    int window = -1; ///< -1: the entry stands for a form
    forms::FI_form* form = nullptr;
    place_box box;
};

struct place_state {
    std::vector<place_entry> entries;
    // The search in progress.
    int width = 0, height = 0;
    std::uint32_t flags = 0;
    place_box free;
    place_box best;
    long long best_area = LLONG_MAX;
    bool found = false;
};

place_state& state() {
    static place_state s;
    return s;
}

void collect_obstacles() {
    place_state& s = state();
    // Form entries go first, so that a form hidden or collapsed since the last search no longer
    // takes up room; the scan below adds the displayed ones again.
    std::erase_if(s.entries, [](const place_entry& e) { return e.window < 0; });
    for (int slot = 0; slot < forms::form_window_limit; ++slot) {
        forms::FI_form* form = nullptr;
        if (forms::FIlib_get_form_by_window(slot, form) != forms::FI_ST_OK || !form) continue;
        int shown = 0, collapsed = 0;
        forms::FIf_is_displayed(form, shown);
        forms::FIf_is_collapsed(form, collapsed);
        if (!shown || collapsed) continue;
        place_add_form(form);
    }
    const int frame_w = winsys::Query_frame_width(), frame_h = winsys::Query_frame_height();
    // Boxes are read anew for each search because forms and windows may have moved. A form at x
    // 100 with width 50 blocks 98 to 152; a window grows by its frame instead.
    for (place_entry& e : s.entries) {
        if (e.window < 0) {
            int x = 0, y = 0, w = 0, h = 0;
            forms::FIf_get_origin(e.form, x, y);
            forms::FIf_get_size(e.form, w, h);
            e.box = {x - form_margin, y - form_margin, x + w + form_margin, y + h + form_margin};
        } else {
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            winsys::Query_window_area(e.window, x1, y1, x2, y2);
            e.box = {x1 - frame_w, y1 - frame_h, x2 + frame_w, y2 + frame_h};
        }
    }
}

/// Searches the entries from index on within the current free rectangle; true when it ends.
bool find_free(std::size_t index) {
    place_state& s = state();
    // Every obstacle is now outside the rectangle. Without place_smallest the first such rectangle
    // ends the search and stays in s.free.
    if (index == s.entries.size()) {
        if (!(s.flags & place_smallest)) {
            s.found = true;
            return true;
        }
        // Widened before the multiplication, so that the area cannot overflow an int.
        const long long area = (long long)(s.free.x2 - s.free.x1) * (s.free.y2 - s.free.y1);
        if (area > s.best_area) return true;
        s.best = s.free, s.best_area = area, s.found = true;
        return false;
    }
    // A side of the obstacle is tried only if the box still fits there. With height 100, a free
    // span of 0 to 800 and an obstacle from 300 to 450, the first cut leaves 0 to 300 and the
    // second 450 to 800.
    const place_box e = s.entries[index].box;
    place_box& f = s.free;
    if (e.y1 - f.y1 >= s.height) {
        const int kept = f.y2;
        f.y2 = std::min(f.y2, e.y1);
        if (find_free(index + 1)) return true;
        // The edge is put back before the next side is tried, otherwise the cuts would add up.
        f.y2 = kept;
    }
    if (f.y2 - e.y2 >= s.height) {
        const int kept = f.y1;
        f.y1 = std::max(f.y1, e.y2);
        if (find_free(index + 1)) return true;
        f.y1 = kept;
    }
    if (e.x1 - f.x1 >= s.width) {
        const int kept = f.x2;
        f.x2 = std::min(f.x2, e.x1);
        if (find_free(index + 1)) return true;
        f.x2 = kept;
    }
    if (f.x2 - e.x2 >= s.width) {
        const int kept = f.x1;
        f.x1 = std::max(f.x1, e.x2);
        if (find_free(index + 1)) return true;
        f.x1 = kept;
    }
    return false;
}

/// The start of a box of size within [low, high) nearest to the centred start.
int keep_inside(int centred, int size, int low, int high) {
    // On a 1000 pixel screen a box of 200 starts centred at 400; a free span of 500 to 1000 moves
    // it to 500, one of 0 to 450 moves it to 250. Testing low first keeps the start of an
    // oversized box visible.
    if (centred < low) return low;
    if (centred + size > high) return high - size;
    return centred;
}

} // namespace

place_box place_compute(std::uint32_t flags, int width, int height) {
    place_state& s = state();
    int screen_w = 0, screen_h = 0;
    current_screen_size(screen_w, screen_h);
    s.width = width, s.height = height, s.flags = flags;
    const place_box screen{0, 0, screen_w, screen_h};
    s.free = screen;
    s.best_area = LLONG_MAX;
    s.found = false;
    collect_obstacles();
    find_free(0);
    if (!s.found)
        s.free = screen;
    else if (flags & place_smallest)
        s.free = s.best;
    const place_box& f = s.free;
    place_box r;
    if (flags & place_screen) {
        r.x1 = keep_inside((screen_w - width) / 2, width, f.x1, f.x2);
        r.y1 = keep_inside((screen_h - height) / 2, height, f.y1, f.y2);
    } else {
        r.x1 = (f.x1 + f.x2 - width) / 2;
        r.y1 = (f.y1 + f.y2 - height) / 2;
    }
    r.x2 = r.x1 + width, r.y2 = r.y1 + height;
    if (!(flags & place_screen) && !(flags & place_centred)) {
        auto shift_y = [&](int to) { r.y1 = to, r.y2 = to + height; };
        auto shift_x = [&](int to) { r.x1 = to, r.x2 = to + width; };
        // The later test overrides the earlier one on the same axis, which is what gives top and
        // left their precedence.
        if ((flags & place_bottom) && r.y2 < f.y2) shift_y(f.y2 - height);
        if ((flags & place_top) && f.y1 < r.y1) shift_y(f.y1);
        if ((flags & place_right) && r.x2 < f.x2) shift_x(f.x2 - width);
        if ((flags & place_left) && f.x1 < r.x1) shift_x(f.x1);
    }
    return r;
}

forms::FI_status place_form_free(forms::FI_form* form, std::uint32_t flags) {
    int w = 0, h = 0;
    if (const forms::FI_status st = forms::FIf_get_size(form, w, h); st != forms::FI_ST_OK) return st;
    const place_box r = place_compute(flags, w + form_margin, h + form_margin);
    // The search size is 2 larger than the form, so this offset leaves 1 pixel on each side. With
    // the obstacle's own margin, two forms stay at least 3 pixels apart.
    return forms::FIf_set_origin(form, r.x1 + 1, r.y1 + 1);
}

int place_window_free(int window, std::uint32_t flags) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (winsys::Query_window_area(window, x1, y1, x2, y2) != 0) return -1;
    const int fw = winsys::Query_frame_width(), fh = winsys::Query_frame_height();
    const place_box r = place_compute(flags, x2 - x1 + 2 * fw, y2 - y1 + 2 * fh);
    const int status = winsys::Place_window(window, r.x1 + fw, r.y1 + fh, r.x2 - fw, r.y2 - fh);
    // Registered only after the search, so that a window placed for the first time is not an
    // obstacle to itself. This happens even when the move failed.
    place_add_window(window);
    return status;
}

void place_add_form(forms::FI_form* form) {
    auto& entries = state().entries;
    for (const place_entry& e : entries)
        if (e.window < 0 && e.form == form) return;
    entries.push_back({-1, form, {}});
}

void place_remove_form(forms::FI_form* form) {
    std::erase_if(state().entries, [form](const place_entry& e) { return e.window < 0 && e.form == form; });
}

void place_add_window(int window) {
    auto& entries = state().entries;
    for (const place_entry& e : entries)
        if (e.window == window) return;
    entries.push_back({window, nullptr, {}});
}

void place_remove_window(int window) {
    std::erase_if(state().entries, [window](const place_entry& e) { return e.window == window; });
}

void place_reset() {
    state() = place_state{};
}

} // namespace pn

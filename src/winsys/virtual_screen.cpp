/*
 * Scrolls the frame by moving its windows on the canvas: the offset and the canvas positions
 * change by opposite amounts, which keeps virtual coordinates fixed. Scroll actions and frame size
 * changes work out a new offset, shift the windows, blacken the strips that come into view and
 * gather them per window in a shared damage list. That list is filled only between
 * begin_scroll_damage and end_scroll_damage, and the end turns each gathered box into one repaint
 * event. The scroll range comes from how far the shown windows reach.
 */
#include "winsys/virtual_screen.hpp"

#include <algorithm>

#include "winsys/events.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/windows.hpp"

namespace winsys {
namespace {

struct ScreenLimits {
    int max_x = 0, max_y = 0;
};

ScreenLimits& limits() {
    static ScreenLimits state;
    return state;
}

// Deliberately inside out, so that the first min and max in scroll_paint yield exactly the painted
// rectangle, and an untouched window fails the test in end_scroll_damage.
constexpr platform::Box empty_damage{32767, 32767, -32768, -32768};

/// Windows that scroll with the frame: every displayed window but the frame's picture and the
/// windows placed in screen coordinates.
bool scrolls(const WindowRecord& r) {
    return r.handle && r.handle != window_table_state().frame_handle &&
           !(r.creation_flags & cf_screen_coordinates);
}

platform::Box canvas_box() {
    return {0, 0, platform::canvas_width() - 1, platform::canvas_height() - 1};
}

platform::Box intersect(platform::Box a, platform::Box b) {
    return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

/// Moves the scrolling windows by (dx, dy) on the canvas and paints what they uncover black.
void scroll_canvas(int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    const platform::Box view = canvas_box();
    auto& t = window_table_state();
    for (int n = 1; n < window_limit; ++n) {
        if (!t.used[n] || !scrolls(t.records[n])) continue;
        const int h = t.records[n].handle;
        const platform::Box before = platform::window_client(h);
        const platform::Box seen_before = intersect(before, view);
        platform::Box outer = platform::window_outer(h);
        platform::place_window(h, {outer.x1 + dx, outer.y1 + dy, outer.x2 + dx, outer.y2 + dy});
        // Hidden and minimised windows are moved as well, to keep their virtual position, but have
        // nothing to paint.
        if (!platform::window_shown(h) || platform::window_minimised(h)) continue;
        const platform::Box after = platform::window_client(h);
        const platform::Box seen_after = intersect(after, view);
        if (seen_after.empty()) continue;
        // The part now in view that was not before, in window coordinates, as at most two strips.
        const platform::Box old_in_new{seen_before.x1 + dx - after.x1, seen_before.y1 + dy - after.y1,
                                       seen_before.x2 + dx - after.x1, seen_before.y2 + dy - after.y1};
        const platform::Box now{seen_after.x1 - after.x1, seen_after.y1 - after.y1, seen_after.x2 - after.x1,
                                seen_after.y2 - after.y1};
        if (seen_before.empty()) {
            scroll_paint(n, now.x1, now.y1, now.x2 + 1, now.y2 + 1);
            continue;
        }
        // Corners here are inclusive while scroll_paint takes an exclusive end, hence the + 1.
        // With a canvas 100 rows high, a client at rows 50 to 149 and dy = -10, the old part lands
        // on window rows 0 to 49 and rows 0 to 59 are now in view, so rows 50 to 59 are painted.
        if (old_in_new.y1 > now.y1) scroll_paint(n, now.x1, now.y1, now.x2 + 1, old_in_new.y1);
        if (old_in_new.y2 < now.y2) scroll_paint(n, now.x1, old_in_new.y2 + 1, now.x2 + 1, now.y2 + 1);
        if (old_in_new.x1 > now.x1) scroll_paint(n, now.x1, now.y1, old_in_new.x1, now.y2 + 1);
        if (old_in_new.x2 < now.x2) scroll_paint(n, old_in_new.x2 + 1, now.y1, now.x2 + 1, now.y2 + 1);
    }
}

/// The furthest right and bottom pixels of the shown windows that scroll, in virtual coordinates
/// (plus one, so that a window ending at the client's last pixel needs no scrolling).
platform::Box windows_reach() {
    const auto& v = virtual_screen();
    const auto& t = window_table_state();
    platform::Box reach{0, 0, 0, 0};
    for (int n = 1; n < window_limit; ++n) {
        if (!t.used[n] || !scrolls(t.records[n])) continue;
        const int h = t.records[n].handle;
        // A maximised window's borders lie outside the canvas on purpose.
        if (!platform::window_shown(h) || platform::window_minimised(h) || platform::window_maximised(h))
            continue;
        const platform::Box outer = platform::window_outer(h);
        // Adding the offset turns the canvas edge back into a virtual one, so the result doesn't
        // depend on how far the frame is scrolled.
        reach.x2 = std::max(reach.x2, outer.x2 + 1 + v.scroll_x);
        reach.y2 = std::max(reach.y2, outer.y2 + 1 + v.scroll_y);
    }
    return reach;
}

struct ScrollLimits {
    int max_x = 0, max_y = 0;
};

/// How far a restored frame of the present client size scrolls to show every window it holds.
ScrollLimits scroll_limits() {
    const auto& v = virtual_screen();
    const platform::Box reach = windows_reach();
    // With a client 800 wide, a screen maximum of 1279 and windows reaching 1000, the range is
    // 200; windows that fit give 0.
    return {std::max(0, std::min(screen_max_x(), reach.x2) - v.client_width),
            std::max(0, std::min(screen_max_y(), reach.y2) - v.client_height)};
}

// Repeated codes of one gesture share the damage list, because begin_scroll_damage leaves a list
// in use alone; only the end code queues the repaints. Until then scroll_in_progress holds off
// refresh_scroll_range.
void scroll_by_code(bool vertical, platform::ScrollCode code, int position) {
    auto& v = virtual_screen();
    int& offset = vertical ? v.scroll_y : v.scroll_x;
    const int max = vertical ? v.scroll_max_y : v.scroll_max_x;
    const int page = vertical ? v.client_height : v.client_width;
    begin_scroll_damage();
    v.scroll_in_progress = true;
    int wanted = offset;
    switch (code) {
    case platform::ScrollCode::line_up:
        wanted -= scroll_line;
        break;
    case platform::ScrollCode::line_down:
        wanted += scroll_line;
        break;
    case platform::ScrollCode::page_up:
        wanted -= page;
        break;
    case platform::ScrollCode::page_down:
        wanted += page;
        break;
    case platform::ScrollCode::thumb:
        wanted = position;
        break;
    case platform::ScrollCode::end:
        end_scroll_damage();
        Layout_message_fields();
        v.scroll_in_progress = false;
        return;
    }
    wanted = std::clamp(wanted, 0, std::max(0, max));
    if (wanted != offset) {
        hide_message_fields();
        // Windows move against the offset: line_down from 0 makes the offset 16 and shifts them by
        // -16. The name offset refers to the shared state, so the assignment below stores it and
        // delta has to be taken first.
        const int delta = offset - wanted;
        offset = wanted;
        if (vertical)
            scroll_canvas(0, delta);
        else
            scroll_canvas(delta, 0);
        platform::set_scroll_bar(vertical ? 1 : 0, max, offset);
    }
}

} // namespace

VirtualScreen& virtual_screen() {
    static VirtualScreen state;
    return state;
}

int screen_max_x() {
    return limits().max_x;
}
int screen_max_y() {
    return limits().max_y;
}
void set_screen_max(int max_x, int max_y) {
    limits().max_x = max_x;
    limits().max_y = max_y;
}

void reset_virtual_screen() {
    auto& v = virtual_screen();
    hide_message_fields();
    // While this is set, frame_size_changed and refresh_scroll_range return at once, so neither
    // recomputes the range before the windows are back in place.
    v.resetting = true;
    platform::set_scroll_bar(0, 0, 0);
    platform::set_scroll_bar(1, 0, 0);
    // Shifting by the full offset makes canvas and virtual coordinates equal again. Unless a
    // damage list is open, scroll_paint ignores the calls this makes, so nothing is blackened.
    scroll_canvas(v.scroll_x, v.scroll_y);
    v.scroll_x = v.scroll_y = v.scroll_max_x = v.scroll_max_y = 0;
    v.resetting = false;
}

void frame_size_changed(bool maximised, int client_width, int client_height) {
    auto& v = virtual_screen();
    if (v.resetting) return;
    v.client_width = client_width;
    v.client_height = client_height;
    v.frame_maximised = maximised;
    const int old_x = v.scroll_x, old_y = v.scroll_y;
    if (!maximised) {
        // The bars reach no further than the windows do: the rest of the screen is empty.
        const ScrollLimits limits = scroll_limits();
        // Both limits were measured before either offset changes, since the reach adds the current
        // offset to canvas positions.
        v.scroll_max_y = limits.max_y;
        v.scroll_y = std::min(v.scroll_y, v.scroll_max_y);
        v.scroll_max_x = limits.max_x;
        v.scroll_x = std::min(v.scroll_x, v.scroll_max_x);
    }
    if (old_x != v.scroll_x || old_y != v.scroll_y) {
        begin_scroll_damage();
        v.scroll_in_progress = true;
        hide_message_fields();
        // Going from offset 200 to a new limit of 50 moves the windows right by 150.
        scroll_canvas(old_x - v.scroll_x, old_y - v.scroll_y);
        end_scroll_damage();
        v.scroll_in_progress = false;
    }
    platform::set_scroll_bar(1, v.scroll_max_y, v.scroll_y);
    platform::set_scroll_bar(0, v.scroll_max_x, v.scroll_x);
}

void refresh_scroll_range() {
    auto& v = virtual_screen();
    if (v.resetting || v.scroll_in_progress || v.frame_maximised) return;
    const ScrollLimits limits = scroll_limits();
    // Scrolled to 120 with windows needing only 40, the range stays 120 and can shrink on a later
    // call once the user scrolls back.
    const int max_x = std::max(limits.max_x, v.scroll_x), max_y = std::max(limits.max_y, v.scroll_y);
    if (max_x == v.scroll_max_x && max_y == v.scroll_max_y) return;
    v.scroll_max_x = max_x;
    v.scroll_max_y = max_y;
    platform::set_scroll_bar(1, v.scroll_max_y, v.scroll_y);
    platform::set_scroll_bar(0, v.scroll_max_x, v.scroll_x);
}

void scroll_vertical(platform::ScrollCode code, int position) {
    scroll_by_code(true, code, position);
}
void scroll_horizontal(platform::ScrollCode code, int position) {
    scroll_by_code(false, code, position);
}

void begin_scroll_damage() {
    auto& v = virtual_screen();
    if (v.damage.empty()) v.damage.assign(window_limit, empty_damage);
}

void scroll_paint(int window, int x1, int y1, int x2, int y2) {
    auto& v = virtual_screen();
    const int n = window & window_mask;
    if (n == 0 || n >= window_limit || !window_exists(n) || v.damage.empty()) return;
    clear_box_black(n, x1, y1, x2, y2);
    platform::Box& d = v.damage[std::size_t(n)];
    // The union may cover pixels that were not painted: strips along the top and the left edge
    // grow to the whole area in view.
    d = {std::min(d.x1, x1), std::min(d.y1, y1), std::max(d.x2, x2), std::max(d.y2, y2)};
}

void end_scroll_damage() {
    auto& v = virtual_screen();
    if (v.damage.empty()) return;
    for (int n = 0; n < window_limit; ++n) {
        const platform::Box d = v.damage[std::size_t(n)];
        const WindowRecord* r = window_record(n);
        if (!r || n == 0 || !(d.x1 < d.x2 || d.y1 < d.y2)) continue;
        const platform::Box c = platform::window_client(r->handle);
        RepaintEvent e;
        e.window = n;
        e.x1 = c.x1 + v.scroll_x;
        e.y1 = c.y1 + v.scroll_y;
        e.x2 = c.x2 + v.scroll_x;
        e.y2 = c.y2 + v.scroll_y;
        // The client box above is in virtual coordinates, while this painted box stays in window
        // coordinates, which hold however far the window moved during the scroll.
        e.ex1 = d.x1;
        e.ey1 = d.y1;
        e.ex2 = d.x2;
        e.ey2 = d.y2;
        WindowRecord* w = window_record(n);
        e.flags = w->repaint_flags;
        // The moved and resized bits go out with this event and are then cleared, so a later
        // repaint doesn't report them again.
        w->repaint_flags &= std::uint16_t(~(rf_moved | rf_resized));
        queue_repaint_event(e);
    }
    v.damage.clear();
}

void clear_box_black(int window, int x1, int y1, int x2, int y2) {
    int w = 0, h = 0;
    auto pixels = window_pixels(window, w, h);
    if (pixels.empty() || x2 <= x1 || y2 <= y1) return;
    x1 = std::max(0, x1);
    y1 = std::max(0, y1);
    // Clipped to the pixel buffer, because the fill below does no bounds check; ends are
    // exclusive, so w and h themselves are allowed.
    x2 = std::min(w, x2);
    y2 = std::min(h, y2);
    for (int y = y1; y < y2; ++y)
        std::fill_n(pixels.begin() + std::ptrdiff_t(y) * w + x1, std::max(0, x2 - x1), 0u);
    window_mark_dirty(window, x1, y1, x2, y2);
}

} // namespace winsys

/*
 * Runs pop-ups that take turns being window 0 while menu mode is on. Opening one pushes the
 * present record, pen, active window and covered pixels on a chain and puts a new window in slot
 * 0; closing pops the newest entry and puts it all back. Menu mode must be entered before the
 * first pop-up and can be left once the chain is empty.
 */
#include "winsys/popups.hpp"

#include <algorithm>

#include "winsys/colours.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/pen.hpp"
#include "winsys/pointers.hpp"
#include "winsys/virtual_screen.hpp"

namespace winsys {

MenuModeState& menu_mode_state() {
    static MenuModeState state;
    return state;
}

int Enter_menu_mode(int, int, int& window) {
    auto& m = menu_mode_state();
    // A second call while menu mode is on just returns window 0 again; saving the displayed count
    // twice would replace the real count with 1.
    if (!m.menu_mode) {
        std::uint32_t pending = 0;
        Query_pending_kinds(pending);
        Hold_screen();
        m.menu_mode = 1;
        m.saved_displayed_count = window_table_state().displayed_count;
        window_table_state().displayed_count = 1;
        if (app_callbacks().stereo_display_set) app_callbacks().stereo_display_set(0);
    }
    window = 0;
    return 0;
}

int Leave_menu_mode(int window) {
    auto& m = menu_mode_state();
    if ((window & window_mask) != 0 || !m.menu_mode || !m.chain.empty()) return -1;
    Release_screen();
    m.menu_mode = 0;
    window_table_state().displayed_count = m.saved_displayed_count;
    if (app_callbacks().views_clear_overlay_planes) app_callbacks().views_clear_overlay_planes();
    if (app_callbacks().stereo_display_set) app_callbacks().stereo_display_set(1);
    return 0;
}

int Open_save_under_popup(int window, int x1, int y1, int x2, int y2) {
    auto& m = menu_mode_state();
    auto& t = window_table_state();
    if ((window & window_mask) != 0 || !m.menu_mode || !t.used[0] || x2 < x1 || y2 < y1) return -1;
    const int width = x2 - x1 + 1, height = y2 - y1 + 1;
    // The box is in frame client coordinates; keep it on the screen.
    int x = x1, y = y1;
    // Shifts the box left to fit: x = 900 and width 200 on a screen 1000 wide give x = 800.
    // Clamping to 0 comes afterwards, so a box wider than the screen keeps its left edge visible.
    if (x + width > screen_max_x()) x = screen_max_x() - width;
    if (y + height > screen_max_y()) y = screen_max_y() - height;
    x = std::max(0, x);
    y = std::max(0, y);
    const platform::Box box{x, y, x + width - 1, y + height - 1};

    platform::NewWindow plan;
    plan.tag = 0;
    plan.outer = box;
    plan.layer = t.topmost_popup ? platform::Layer::topmost : platform::Layer::popup;
    plan.title = t.records[0].title;
    const int handle = platform::create_window(plan);
    if (!handle) return -1;

    MenuModeState::Saved saved;
    // Record and pen must be saved before slot 0 is reused below. For a nested pop-up they are
    // those of the pop-up beneath it.
    saved.record = t.records[0];
    saved.pen = save_whole_pen(0);
    saved.box = box;
    saved.active = platform::active_window();
    saved.under = platform::read_canvas(box);
    // The pop-up starts out showing what it covers.
    int w = 0, h = 0;
    auto pixels = platform::client_pixels(handle, w, h);
    // The smaller of the two sizes bounds the copy, in case the client buffer and the saved pixels
    // differ in length.
    std::copy_n(saved.under.begin(), std::min(saved.under.size(), pixels.size()), pixels.begin());
    m.chain.push_back(std::move(saved));

    // The replaced window 0's pen waits with its record; the pop-up starts with a fresh pen.
    WindowRecord r;
    r.handle = handle;
    r.title = t.records[0].title;
    r.displayed = 1;
    r.clip_width = width;
    r.clip_height = height;
    // The record goes in before the pen calls, since these act on whatever window 0 is at that
    // moment.
    t.records[0] = r;
    reset_pen_state(0, width, height);
    Set_clip_box(0, 0, 0, width - 1, height - 1);
    Move_pen(0, 0, 0);
    Set_line_weight(0, 0);
    Set_line_style(0, line_style_solid);
    Set_fg_index(0, largest_index());
    Set_bg_index(0, 0);
    platform::raise_window(handle);
    platform::show_window(handle, true);
    platform::activate_window(handle);
    platform::capture_mouse(handle);
    return 0;
}

int Close_save_under_popup(int window) {
    auto& m = menu_mode_state();
    auto& t = window_table_state();
    if ((window & window_mask) != 0 || !m.menu_mode || m.chain.empty()) return -1;
    MenuModeState::Saved saved = std::move(m.chain.back());
    m.chain.pop_back();
    const int handle = t.records[0].handle;
    int w = 0, h = 0;
    auto pixels = platform::client_pixels(handle, w, h);
    std::copy_n(saved.under.begin(), std::min(saved.under.size(), pixels.size()), pixels.begin());
    // The flag stays up while record 0 still holds the destroyed window's handle, and drops just
    // before the saved record returns.
    m.closing_popup = true;
    platform::destroy_window(handle);
    std::uint32_t pending = 0;
    Query_pending_kinds(pending);
    m.closing_popup = false;
    t.records[0] = saved.record;
    restore_whole_pen(0, std::move(saved.pen));
    platform::activate_window(saved.active);
    // Runs after the record is restored, so with another pop-up still open the handle is that
    // pop-up's; with none left, 0 is passed.
    platform::capture_mouse(m.chain.empty() ? 0 : t.records[0].handle);
    return 0;
}

} // namespace winsys

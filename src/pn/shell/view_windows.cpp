#include "pn/shell/view_windows.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "forms/form.hpp"
#include "platform/clipboard.hpp"
#include "platform/menus.hpp"
#include "platform/screen.hpp"
#include "pn/api/annotations.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/tessellate.hpp"
#include "pn/shell/commands.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/tags/tags.hpp"
#include "pn/ui/form_points.hpp"
#include "pn/ui/programs.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/views/display_settings.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/virtual_screen.hpp"
#include "winsys/windows.hpp"

namespace {

using namespace winsys;

/// Rows of the Edit menu greyed while a tag text is edited: the two copies and the object search.
constexpr menu_row edit_rows_while_editing[] = {menu_row::copy_main_view, menu_row::copy_full_window,
                                                menu_row::find_object};

/// Rows without a handler stay greyed; before the loop has its tables every row counts as served.
bool has_command(menu_row row) {
    const command_tables* t = loop_tables();
    const int n = int(row);
    return !t || (n > 0 && n < menu_row_count && bool(t->menu[std::size_t(n)].handler));
}

void enable_row(menu_row row, bool on) {
    platform::enable_menu_item(menu_id_base + int(row), on && has_command(row));
}

void check_row(menu_row row, bool on) {
    platform::check_menu_item(menu_id_base + int(row), on);
}

void update_edit_menu() {
    const pn::textwin_state& text = pn::textwin();
    const bool selection = text.selection.on, editing = text.edit_mode;
    enable_row(menu_row::copy_text, selection);
    enable_row(menu_row::cut_text, editing && selection);
    enable_row(menu_row::paste_text,
               editing && platform::clipboard_has_text() && (text.cursor_shown || selection));
}

void update_view_menu() {
    const bool textures_disabled = view_window_settings().textures_disabled;
    const bool shaded = view_count() > view_main && (view_at(view_main).view_flags & view_display::shaded);
    check_row(menu_row::wireframe, !shaded);
    check_row(menu_row::double_buffered, render_frame().double_buffered != 0);
    enable_row(menu_row::textures, !textures_disabled);
    check_row(menu_row::textures, !textures_disabled && tessellation_globals().texture_display.load());
    const bool stereo_found = gl_caps().stereo_format != 0;
    enable_row(menu_row::stereo_mode, stereo_found);
    check_row(menu_row::stereo_mode, stereo_found && camera_globals().stereo_mode != 0);
    check_row(menu_row::annotations, annotation_globals().display != 0);
    check_row(menu_row::full_screen, full_screen_on());
    check_row(menu_row::update_on_refresh, loop_state().update_on_refresh != 0);
}

void update_tags_menu() {
    check_row(menu_row::display_tags, pntag_get_display() != 0);
    check_row(menu_row::active_tag_only, pntag_get_all() == 0);
}

/// The window a show command addresses; 0 when it does not exist.
int window_of(int which) {
    switch (which) {
    case shown_main:
    case shown_plan:
    case shown_elevation:
        return which < view_count() ? view_at(which).window : 0;
    case shown_posform:
        return position_form_window();
    case shown_textwin:
        return pn::textwin_window();
    default:
        return 0;
    }
}

void place_view(int number, const pn::window_settings& ws) {
    if (number >= view_count()) return;
    const int window = view_at(number).window;
    if (window <= 0 || !window_exists(window)) return;
    int iconic = 0;
    if (Query_iconic(window, iconic) == 0 && iconic) Deiconify_window(window);
    Place_and_raise_window(window, ws.x, ws.y, ws.x + ws.width - 1, ws.y + ws.height - 1, 0);
    Set_icon_position(window, ws.collapse_x, ws.collapse_y);
}

/// Places the text window at its settings, un-collapsing it first when asked to.
void place_text_window(const pn::window_settings& ws, bool uncollapse = true) {
    forms::FI_form* form = pn::textwin().form;
    if (!form) return;
    int collapsed = 0;
    forms::FIf_is_collapsed(form, collapsed);
    if (collapsed && uncollapse) forms::FIf_uncollapse(form);
    forms::FIf_set_size(form, ws.width, ws.height);
    forms::FIf_set_origin(form, ws.x, ws.y);
    forms::FIf_set_collapse_origin(form, ws.collapse_x, ws.collapse_y);
    pn::textwin_layout_after_resize();
}

/// The five windows in the settings' order; 0 for one that is not made (yet).
std::array<int, pn::settings_window_count> layout_windows() {
    std::array<int, pn::settings_window_count> windows{};
    const int views[] = {view_main, view_plan, view_elevation};
    for (int n = 0; n < 3; ++n)
        if (views[n] < view_count()) windows[std::size_t(n)] = view_at(views[n]).window;
    windows[pn::settings_textwin] = pn::textwin_window();
    windows[pn::settings_posform] = position_form_window();
    for (int& w : windows)
        if (w <= 0 || !window_exists(w)) w = 0;
    return windows;
}

bool same_box(const pn::window_settings& a, const pn::window_settings& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

/// Whether the windows stand at the boxes; the position form's size is its own.
bool at_boxes(const pn::settings_record& r,
              const std::array<pn::window_settings, pn::settings_window_count>& boxes) {
    for (int n = 0; n < pn::settings_window_count; ++n) {
        const pn::window_settings &a = r.windows[n], &b = boxes[std::size_t(n)];
        if (n == pn::settings_posform ? a.x != b.x || a.y != b.y : !same_box(a, b)) return false;
    }
    return true;
}

void copy_boxes(const pn::settings_record& r,
                std::array<pn::window_settings, pn::settings_window_count>& boxes) {
    for (int n = 0; n < pn::settings_window_count; ++n)
        boxes[std::size_t(n)] = r.windows[n];
}

/// Moves one made window to its fitted place, leaving it as collapsed or maximised as it is.
void move_to_fitted(int n, int window, const pn::window_settings& ws) {
    switch (n) {
    case pn::settings_textwin:
        place_text_window(ws, false);
        break;
    case pn::settings_posform: {
        int iconic = 0;
        if (Query_iconic(window, iconic) != 0 || !iconic) posform_place(ws);
        break;
    }
    default:
        Place_window(window, ws.x, ws.y, ws.x + ws.width - 1, ws.y + ws.height - 1);
        Set_icon_position(window, ws.collapse_x, ws.collapse_y);
        break;
    }
}

/// The five windows' places as they stand: the made ones as the window layer has them, the others
/// (and a maximised one, whose kept box is its restored one) as `record` says.
pn::settings_record live_places(const pn::settings_record& record,
                                const std::array<int, pn::settings_window_count>& windows) {
    pn::settings_record live = record;
    for (int n = 0; n < pn::settings_window_count; ++n) {
        const int w = windows[std::size_t(n)];
        if (!w || platform::window_maximised(Hwnd_of_window(w))) continue;
        pn::window_settings& ws = live.windows[n];
        const int form_width = ws.width, form_height = ws.height;
        pn::window_capture_geometry(ws, w);
        if (n == pn::settings_textwin) {
            // The text window's stored size is one less than it is.
            ws.width -= 1;
            ws.height -= 1;
        } else if (n == pn::settings_posform) {
            // The position form's size is its own; its settings give its whole window.
            ws.width = form_width;
            ws.height = form_height;
        }
    }
    return live;
}

/// Handles the refreshes that are pending, one at a time, so that a copy shows finished pictures.
void settle_refreshes() {
    for (;;) {
        std::uint32_t pending = 0;
        Query_pending_kinds(pending);
        if (!(pending & EV_REPAINT)) return;
        const std::uint32_t before = pending;
        input_route_posform(pending);
        if (pending == before) view_refresh_event();
    }
}

} // namespace

view_window_options& view_window_settings() {
    static view_window_options options;
    return options;
}

void busy_pointer_over_program_windows() {
    std::vector<int> windows{position_form_window(), pn::textwin_window()};
    for (int n = 0; n < view_count(); ++n)
        windows.push_back(view_at(n).window);
    // A window not made has number 0, which is the frame's.
    for (int window : windows)
        if (window > 0) pn::window_busy_cursor(window);
}

void reset_view_windows() {
    view_window_settings() = view_window_options{};
}

void layout_area(int& width, int& height) {
    if (screen_max_x() > 0) width = std::min(width, screen_max_x() + 1);
    if (screen_max_y() > 0) height = std::min(height, screen_max_y() + 1);
}

int tile_windows(int) {
    if (full_screen_on()) cmd_full_screen(0);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (Query_window_area(0, x1, y1, x2, y2) != 0) return 1;
    int width = x2 - x1 + 1, height = y2 - y1 + 1;
    layout_area(width, height);
    pn::settings_record layout;
    pn::settings_default_windows(layout, width, height);
    place_view(view_main, layout.windows[pn::settings_main]);
    place_view(view_plan, layout.windows[pn::settings_plan]);
    place_view(view_elevation, layout.windows[pn::settings_elev]);
    place_text_window(layout.windows[pn::settings_textwin]);
    posform_place(layout.windows[pn::settings_posform]);
    // The arrangement asked for is the layout to keep, and to fit to the frame's later sizes.
    auto& o = view_window_settings();
    if (o.layout_width > 0) {
        const pn::settings_record live = live_places(layout, layout_windows());
        for (int n = 0; n < pn::settings_window_count; ++n)
            layout.windows[n].collapsed = live.windows[n].collapsed;
        set_layout_canvas(width, height, layout, live);
    }
    return 1;
}

void set_layout_canvas(int width, int height, const pn::settings_record& kept,
                       const pn::settings_record& fitted) {
    auto& o = view_window_settings();
    o.layout_width = width;
    o.layout_height = height;
    copy_boxes(kept, o.kept_boxes);
    std::tie(o.kept_width, o.kept_height) = pn::settings_kept_area(kept, width, height);
    copy_boxes(fitted, o.fitted_boxes);
}

void keep_fitted_layout(pn::settings_record& captured) {
    const auto& o = view_window_settings();
    if (o.layout_width <= 0 || !at_boxes(captured, o.fitted_boxes)) return;
    for (int n = 0; n < pn::settings_window_count; ++n) {
        pn::window_settings& ws = captured.windows[n];
        const pn::window_settings& kept = o.kept_boxes[std::size_t(n)];
        ws.x = kept.x;
        ws.y = kept.y;
        ws.width = kept.width;
        ws.height = kept.height;
        ws.collapse_x = kept.collapse_x;
        ws.collapse_y = kept.collapse_y;
    }
}

void frame_canvas_resized(pn::settings_record& kept, int width, int height) {
    auto& o = view_window_settings();
    layout_area(width, height);
    const int from_width = o.layout_width, from_height = o.layout_height;
    if (from_width <= 0 || from_height <= 0 || (from_width == width && from_height == height)) return;
    o.layout_width = width;
    o.layout_height = height;
    const auto windows = layout_windows();
    const pn::settings_record live = live_places(kept, windows);
    // Windows the user has moved since they were laid out are the layout to keep from now on, as
    // arranged on the canvas they were moved on.
    if (!at_boxes(live, o.fitted_boxes)) {
        copy_boxes(live, o.kept_boxes);
        o.kept_width = from_width;
        o.kept_height = from_height;
    }
    // Every size is fitted from the kept layout: a frame shrunk to almost nothing and grown again
    // gets back the layout it had, whatever the window layer made of the small one.
    pn::settings_record layout = live;
    for (int n = 0; n < pn::settings_window_count; ++n) {
        layout.windows[n] = o.kept_boxes[std::size_t(n)];
        layout.windows[n].collapsed = live.windows[n].collapsed;
    }
    pn::settings_refit_windows(layout, o.kept_width, o.kept_height, width, height);
    for (int n = 0; n < pn::settings_window_count; ++n) {
        const int w = windows[std::size_t(n)];
        if (w && !platform::window_maximised(Hwnd_of_window(w)) &&
            !same_box(live.windows[n], layout.windows[n]))
            move_to_fitted(n, w, layout.windows[n]);
        kept.windows[n] = layout.windows[n];
    }
    copy_boxes(live_places(layout, windows), o.fitted_boxes);
}

int cmd_arrange_windows(double) {
    return tile_windows(0);
}

int cmd_show_window(double which) {
    const int n = int(which);
    if (n < shown_main || n > shown_textwin) return 0;
    const int window = window_of(n);
    if (window <= 0 || !window_exists(window)) return 0;
    int iconic = 0;
    if (Query_iconic(window, iconic) == 0 && iconic) Deiconify_window(window);
    Raise_window(window);
    return 1;
}

int cmd_copy_to_clipboard(double which) {
    settle_refreshes();
    const int window = int(which) == 0 ? (view_count() > view_main ? view_at(view_main).window : 0) : 0;
    if (int(which) == 0 && window <= 0) return 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!window_exists(window) || Query_window_area(window, x1, y1, x2, y2) != 0) return 0;
    const int width = x2 - x1 + 1, height = y2 - y1 + 1;
    if (width <= 0 || height <= 0) return 0;
    const std::vector<std::uint32_t> pixels = read_window_composite(window, 0, 0, width, height);
    if (pixels.size() != std::size_t(width) * std::size_t(height)) return 0;
    return platform::put_clipboard_image(pixels, width, height) ? 1 : 0;
}

void menu_update_checks(int index) {
    switch (index) {
    case menu_edit:
        update_edit_menu();
        break;
    case menu_view:
        update_view_menu();
        break;
    case menu_tags:
        update_tags_menu();
        break;
    case menu_accessories:
        pn::accessories_build_menu(winsys::frame_state().program_directory);
        break;
    default:
        break;
    }
}

void menu_bar_enable(bool enabled) {
    platform::enable_menu_bar(enabled);
}

void menu_bar_enable_edit(bool enabled) {
    // Every item outside the Edit menu, found by walking the bar's table with its pop-up depth.
    int top = -1, depth = 0;
    for (const platform::MenuEntry& e : menu_bar_rows()) {
        if (e.row == platform::MenuRow::popup) {
            if (depth++ == 0) ++top;
            continue;
        }
        if (e.row == platform::MenuRow::popup_end) {
            --depth;
            continue;
        }
        if (e.row != platform::MenuRow::item || top == menu_edit) continue;
        const int row = e.id - menu_id_base;
        if (row > 0 && row < menu_row_count) enable_row(menu_row(row), enabled);
    }
    for (menu_row row : edit_rows_while_editing)
        enable_row(row, enabled);
}

int view_is_iconic(int window) {
    if (platform::frame_minimised()) return 1;
    int iconic = 0;
    if (window_exists(window) && Query_iconic(window, iconic) == 0 && iconic) return 1;
    return 0;
}

void view_invalidate(int window) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!window_exists(window) || Query_window_area(window, x1, y1, x2, y2) != 0) return;
    Clear_window(window);
    RepaintEvent r;
    r.window = window;
    r.x1 = x1;
    r.y1 = y1;
    r.x2 = x2;
    r.y2 = y2;
    r.ex2 = x2 - x1 + 1;
    r.ey2 = y2 - y1 + 1;
    r.flags = repaint_always;
    queue_repaint_event(r);
}

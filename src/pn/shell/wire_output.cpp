// Snapshots and printing: their key-ins and menu rows, and what the renderer, the window layer and
// the animation ask of them.
#include "platform/printer.hpp"
#include "pn/output/hires.hpp"
#include "pn/output/print.hpp"
#include "pn/output/snapshot_cmd.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/update.hpp"
#include "pn/saved_views/keyframes.hpp"
#include "pn/shell/debug_keyins.hpp"
#include "pn/shell/view_windows.hpp"
#include "pn/shell/wiring.hpp"
#include "winsys/frame.hpp"

namespace {

constexpr int offscreen_print = 2;

/// The renderer's preparation while a picture is rendered off screen. A print tile is drawn only
/// where it lies inside the printed image, the rest of the area blacked out; a snapshot prepares
/// the whole area.
void redraw_offscreen_view(view_record& view) {
    if (camera_globals().offscreen_render_mode != offscreen_print) {
        hires_redraw_view(view);
        return;
    }
    const auto& r = hires_globals().capture_rect;
    const print_state& p = print_globals();
    redraw_view_area(view, tile_box{r[0], r[1], r[2], r[3], r[4], p.tile_columns, p.tile_rows});
}

} // namespace

void wire_output_commands(command_tables& tables) {
    set_keyin_handler(tables, keyin_row::snapshot, [](int) { return snapshot(0, 0); });
    set_keyin_handler(tables, keyin_row::frame_snapshot, [](int) { return frame_snapshot(); });
    set_keyin_handler(tables, keyin_row::ntsc_on, [](int) { return ntsc_on(); });
    set_keyin_handler(tables, keyin_row::ntsc_off, [](int) { return ntsc_off(); });
    set_menu_handler(tables, menu_row::printer_setup, cmd_printer_setup);
    set_menu_handler(tables, menu_row::print, cmd_print_any_res);
    set_menu_handler(tables, menu_row::quick_print_main, [](double) { return cmd_print_screen_res(0); });
    set_menu_handler(tables, menu_row::quick_print_full, [](double) { return cmd_print_screen_res(1); });
    print_globals().hooks.menu_bar_enable = [](bool enabled) { menu_bar_enable(enabled); };
    set_menu_handler(tables, menu_row::snapshot_view, [](double) { return snapshot(0, 0); });
    set_menu_handler(tables, menu_row::snapshot_animation, [](double) { return frame_snapshot(); });
    // The animation writes its frames through the snapshot form in frame mode.
    keyframes().hooks.snapshot = [] { snapshot(0, 0); };
    winsys::app_callbacks().screen_saver_allowed = screen_saver_allowed;
}

void output_apply_settings(const pn::settings_record& settings) {
    if (!settings.print_file.empty()) platform::set_print_file(settings.print_file);
}

void output_capture_settings(pn::settings_record& settings) {
    const platform::PrinterCaps caps = platform::printer_caps();
    if (caps.is_file && !caps.port.empty()) settings.print_file = caps.port;
}

void wire_output_render_hooks(render_hooks& render) {
    render.hires_poll_cancel = hires_poll_cancel;
    render.hires_redraw_view = redraw_offscreen_view;
}

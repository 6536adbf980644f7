// Snapshots and printing: their key-ins and menu rows, and what the renderer, the window layer and
// the animation ask of them.
#include "pn/output/hires.hpp"
#include "pn/output/print.hpp"
#include "pn/output/snapshot_cmd.hpp"
#include "pn/render/update.hpp"
#include "pn/saved_views/keyframes.hpp"
#include "pn/shell/view_windows.hpp"
#include "pn/shell/wiring.hpp"
#include "winsys/frame.hpp"

namespace {

// Menu rows of printing and the snapshots.
constexpr int menu_print_setup = 1;
constexpr int menu_print = 2;
constexpr int menu_quick_print_main = 3;
constexpr int menu_quick_print_full = 4;
constexpr int menu_snapshot_view = 5;
constexpr int menu_snapshot_animation = 6;

} // namespace

void wire_output_commands(command_tables& tables) {
    set_keyin_handler(tables, "snapshot", [](int) { return snapshot(0, 0); });
    set_keyin_handler(tables, "frame snapshot", [](int) { return frame_snapshot(); });
    set_keyin_handler(tables, "ntsc on", [](int) { return ntsc_on(); });
    set_keyin_handler(tables, "ntsc off", [](int) { return ntsc_off(); });
    set_menu_handler(tables, menu_print_setup, cmd_printer_setup);
    set_menu_handler(tables, menu_print, cmd_print_any_res);
    set_menu_handler(tables, menu_quick_print_main, [](double) { return cmd_print_screen_res(0); });
    set_menu_handler(tables, menu_quick_print_full, [](double) { return cmd_print_screen_res(1); });
    print_globals().hooks.menu_bar_enable = [](bool enabled) { menu_bar_enable(enabled); };
    set_menu_handler(tables, menu_snapshot_view, [](double) { return snapshot(0, 0); });
    set_menu_handler(tables, menu_snapshot_animation, [](double) { return frame_snapshot(); });
    // The animation writes its frames through the snapshot form in frame mode.
    keyframes().hooks.snapshot = [] { snapshot(0, 0); };
    winsys::app_callbacks().screen_saver_allowed = screen_saver_allowed;
}

void wire_output_render_hooks(render_hooks& render) {
    render.hires_poll_cancel = hires_poll_cancel;
    render.hires_redraw_view = hires_redraw_view;
}

// The interactive display-set move in the program: the motion engine hands it its input, the main
// view's frame end keeps the picture under the moving set, and a restore of the kept picture draws
// the set again.

#include "pn/display_sets/interactive_move.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shell/wiring.hpp"

void wire_dset_move_render_hooks(render_hooks& render) {
    render.dset_move_save_screen = [](int) { dset_move_save_screen(); };
}

void wire_dset_move_commands(command_tables&) {
    auto& m = motion_hook_table();
    m.dset_move_start = dset_move_start;
    m.dset_move_end = [] {
        dset_move_end();
        // The plan and elevation views show the set where the move left it.
        for (int v = 0; v < view_count(); ++v)
            if (v != view_main) view_update(view_at(v));
    };
    m.dset_move_step = dset_move_step;
    m.dset_move_by_view_motion = dset_move_by_view_motion;
    m.dset_move_by_axes_motion = dset_move_by_axes_motion;
    m.dset_move_by_track_motion = dset_move_by_track_motion;
    m.dset_move_by_distance = dset_move_by_distance;
    m.dset_move_set_position = dset_move_set_position;
    m.dset_move_set_angle = dset_move_set_angle;
    m.dset_move_select_angle = dset_move_select_angle;
    m.dset_move_pick_point = dset_move_pick_point;
    m.dset_move_show_point = dset_move_show_point;
    auto& h = highlight_hooks_table();
    h.moving_display_set = dset_move_active;
    h.dset_move_draw = dset_move_draw;
    display_mode_hooks_table().dset_move_drawing = dset_move_drawing;
}

/*
 * Joins the view commands, locating, levels and overlays to the renderer, the main loop and the
 * loader. Command rows get their handlers directly, while the other links are callbacks written
 * into shared hook tables, so that the code calling them needs no knowledge of the view code. The
 * loader's part is separate: it fills hook structs owned by its caller and installs only the level
 * hooks itself.
 */
#include <utility>

#include "pn/model/file_table.hpp"
#include "pn/model/octree.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/shell/start_file.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/levels.hpp"
#include "pn/views/levels_form.hpp"
#include "pn/views/locating.hpp"
#include "pn/views/measure.hpp"
#include "pn/views/overlay.hpp"
#include "pn/views/point_input.hpp"
#include "pn/views/view_commands.hpp"
#include "pn/views/view_hooks.hpp"
#include "rdzeps/zeps_hooks.hpp"

namespace {

/// Overlay lines for the renderer's highlights in the plan and elevation views, and the pick's marker.
void wire_overlays() {
    render_draw_hooks_table().overlay_polyline = [](const view_record& view,
                                                    std::span<const base::Vec3f> points, std::uint32_t colour,
                                                    const move_matrix* move) {
        // A view number outside the table draws nothing: with two views, 0 and 1 pass, while -1
        // and 2 are dropped.
        if (view.view_number < 0 || view.view_number >= view_count()) return;
        // The argument is const, so the record to draw into is fetched from the table by its
        // number.
        view_record& v = view_at(view.view_number);
        // The move is optional. A null pointer means that the points are drawn as they stand;
        // otherwise the matrix goes along with them.
        if (move)
            overlay_polyline_xform(v, points, colour, *move);
        else
            overlay_polyline(v, points, colour);
    };
    // This has to be a reference: with a plain auto the assignments below would go to a copy and
    // the shared table would stay unchanged.
    auto& h = highlight_hooks_table();
    h.overlay_redraw = [](view_record& view) {
        // The main view is passed along with the view to redraw, so nothing is done until at least
        // one view exists.
        if (view_count() > 0) overlay_redraw(view, view_at(view_main));
    };
    h.draw_lock = pn::view_draw_lock;
    h.draw_unlock = pn::view_draw_unlock;
    pn::view_input_globals().hooks.marker_draw = overlay_marker_draw;
}

/// What the main loop asks of locating and the overlays, and what the view commands ask of the loop.
void wire_main_loop() {
    // The loop's hooks are written in place through this reference, one member at a time, so
    // members not named here keep their values.
    auto& loop = loop_hooks();
    // The main loop's show and select-under states locate whole elements.
    loop.locate_at_point = [](view_record& view, int x, int y) {
        locate_at_point(view.view_number, x, y, true);
    };
    // Locating answers with an int, and the comparison turns any value but 0 into true for the
    // loop.
    loop.locate_has_element = [] { return locate_has_element() != 0; };
    loop.locate_unhighlight = [] { locate_unhighlight(true); };
    loop.locate_highlight = [] { locate_highlight(true); };
    loop.locate_select_under = [] { return locate_select_under(true) != 0; };
    views_hooks_table().view_overlays_update = view_overlays_update;
    auto& input = pn::view_input_globals().hooks;
    input.refresh_event = view_refresh_event;
    // The input code has separate hooks for hiding and showing, both served by one function with a
    // different flag.
    input.keyin_prompt_hide = [] { keyin_prompt_show(false); };
    input.keyin_prompt_show = [] { keyin_prompt_show(true); };
    // A report replaces the text window's contents under its own title, first rows shown.
    views_hooks_table().textwin_show_text = [](const std::string& text, const std::string& title) {
        pn::textwin_show_text(&text, &title, 1);
    };
}

} // namespace

void wire_view_commands(command_tables& t) {
    set_keyin_handler(t, keyin_row::fit, fit);
    set_keyin_handler(t, keyin_row::area, area);
    set_keyin_handler(t, keyin_row::center, center);
    set_keyin_handler(t, keyin_row::zoom_in, zoom_in);
    set_keyin_handler(t, keyin_row::zoom_out, zoom_out);
    set_keyin_handler(t, keyin_row::zoom_in_1_5, zoom_in_1_5);
    set_keyin_handler(t, keyin_row::zoom_out_1_5, zoom_out_1_5);
    set_keyin_handler(t, keyin_row::perspect_on, perspect_on);
    set_keyin_handler(t, keyin_row::perspect_off, perspect_off);
    set_keyin_handler(t, keyin_row::viewcone, viewcone);
    set_keyin_handler(t, keyin_row::pl_target, pl_target);
    set_keyin_handler(t, keyin_row::place_head, place_head);
    set_keyin_handler(t, keyin_row::measure, measure);
    set_keyin_handler(t, keyin_row::set_levels, set_levels);

    set_menu_handler(t, menu_row::fit, cmd_fit_view);
    // All six zoom rows share one handler. Nothing about the factor or direction is bound here, so
    // a new zoom row needs more than an entry in this list.
    for (menu_row row : {menu_row::zoom_in_1_5, menu_row::zoom_in_2, menu_row::zoom_in_4,
                         menu_row::zoom_out_1_5, menu_row::zoom_out_2, menu_row::zoom_out_4})
        set_menu_handler(t, row, cmd_zoom_view);
    set_menu_handler(t, menu_row::area, cmd_area_view);
    set_menu_handler(t, menu_row::center, cmd_center_view);
    set_menu_handler(t, menu_row::level_settings, cmd_level_settings);
    set_menu_handler(t, menu_row::measure, cmd_measure);

    // The hooks are set together with the command rows, so a single call of this function makes
    // both the commands and their links to the renderer and loop available.
    wire_overlays();
    wire_main_loop();
}

void wire_view_loader_hooks(zeps_load_hooks& load, file_table_hooks& table, octree_hooks& tree) {
    // The three structs are changed through references and belong to the caller. Only the members
    // named here are set.
    load.levels_add_file = levels_add_file;
    table.levels_names_from_interface = levels_names_from_interface;
    tree.apply_levels = levels_apply_object;
    // Level names come from the project behind a generated master, when there is one.
    levels_hooks levels;
    // The function itself is stored, not its result, so the project is asked for when the levels
    // code calls the hook and not during wiring.
    levels.interface_data = start_project;
    levels_set_hooks(std::move(levels));
}

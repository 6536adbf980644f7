// Tags: their key-ins and menu rows, the draw operations in the model's tables, the tag file of the
// master at start-up, and what the menu bar, the saved views and the renderer ask of them.
#include "pn/output/hires.hpp"
#include "pn/render/view_table.hpp"
#include "pn/saved_views/saved_views.hpp"
#include "pn/shell/view_windows.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/tags/tag_commands.hpp"
#include "pn/tags/tag_draw.hpp"
#include "pn/tags/tag_font.hpp"
#include "pn/tags/tag_search.hpp"
#include "pn/tags/tags.hpp"
#include "pn/views/levels.hpp"
#include "rdzeps/zeps_element.hpp"

object_draw_routines wire_tag_draw_routines(object_draw_routines routines) {
    routines.draw_wire[std::size_t(obj_pntag)] = pntag_draw_wire;
    routines.draw_shaded[std::size_t(obj_pntag)] = pntag_draw_shaded;
    routines.tag_display_flag = pntag_set_display_flag;
    routines.tag_init_symbology = pntag_init_symbology;
    return routines;
}

void wire_tag_commands(command_tables& tables) {
    set_keyin_handler(tables, keyin_row::place_tag, place_tag);
    set_keyin_handler(tables, keyin_row::place_tag2, place_tag2);
    set_keyin_handler(tables, keyin_row::prev_tag, prev_tag);
    set_keyin_handler(tables, keyin_row::next_tag, next_tag);
    set_keyin_handler(tables, keyin_row::select_tag, select_tag);
    set_keyin_handler(tables, keyin_row::find_tag, [](int) { return find_tag(); });
    set_keyin_handler(tables, keyin_row::delete_tag, delete_tag);
    set_keyin_handler(tables, keyin_row::edit_tag, edit_tag);
    set_keyin_handler(tables, keyin_row::show_action, show_action);
    set_keyin_handler(tables, keyin_row::tag_display, tag_display);
    set_keyin_handler(tables, keyin_row::tags_on, tags_on);
    set_keyin_handler(tables, keyin_row::tags_off, tags_off);
    set_keyin_handler(tables, keyin_row::tags_one, tags_one);
    set_keyin_handler(tables, keyin_row::tags_all, tags_all);
    set_keyin_handler(tables, keyin_row::activate_tag, activate_tag);
    set_keyin_handler(tables, keyin_row::set_font, set_font);
    set_keyin_handler(tables, keyin_row::rewrite_tags, rewrite_tags);

    set_menu_handler(tables, menu_row::place_tag_leader, cmd_place_tag);
    set_menu_handler(tables, menu_row::place_tag_no_leader, cmd_place_tag);
    set_menu_handler(tables, menu_row::edit_tag, cmd_edit_tag);
    set_menu_handler(tables, menu_row::delete_tag, cmd_delete_tag);
    set_menu_handler(tables, menu_row::find_tag, cmd_find_tags);
    set_menu_handler(tables, menu_row::next_tag, cmd_next_tag);
    set_menu_handler(tables, menu_row::previous_tag, cmd_prev_tag);
    set_menu_handler(tables, menu_row::goto_tag, cmd_goto_tag);
    set_menu_handler(tables, menu_row::show_action, cmd_show_action);
    set_menu_handler(tables, menu_row::display_tags, cmd_display_tags);
    set_menu_handler(tables, menu_row::active_tag_only, cmd_active_tag_only);

    tag_hooks hooks;
    hooks.origin = [] { return zeps_origin().vec(); };
    tags_set_hooks(std::move(hooks));
    // While a snapshot renders turned by a quarter turn, tags keep their place against the model.
    tag_set_offscreen_rotated([] { return hires_globals().offscreen_rotated != 0; });
    tag_command_hooks commands;
    commands.menu_bar = [](bool on) { menu_bar_enable(on); };
    commands.menu_bar_except_edit = [](bool on) { menu_bar_enable_edit(on); };
    tag_commands_set_hooks(std::move(commands));
}

void wire_tag_saved_view_hooks(saved_view_hooks& hooks) {
    hooks.tags_displayed = [] { return pntag_get_display() != 0; };
    hooks.set_tags_displayed = [](bool on) { tags_draw_enable(on ? 1 : 0); };
    hooks.active_tag_only = [] { return pntag_get_all() == 0; };
    hooks.set_active_tag_only = [](bool on) { pntag_set_active_only(on ? 1 : 0); };
}

void tags_start_up(const std::string& design_file_path) {
    tag_font_prepare(tag_font_path());
    // Reading the tags puts each one's level masks into the main view's for a moment: with every
    // level forced off meanwhile, nothing is shown or drawn by masks that are no one's.
    levels_force_off();
    pntag_open_file_for_design(design_file_path);
    levels_force_off_end();
}

void tags_before_reading_again() {
    tags_reset();
}

void tags_after_first_drawing() {
    pntag_draw_current(view_at(view_main));
}

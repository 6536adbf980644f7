// The two command tables: key-in words and menu-bar commands.
//
// Every command the user gives arrives as a typed key-in line (or a pocket-menu choice, which names
// a key-in row) or as a menu command. Rows are constant; a row whose command is not in the program
// yet has no handler, does nothing when given, and its menu entry is greyed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/menus.hpp"

/// Menu ids are this base plus the row number.
inline constexpr int menu_id_base = 0x1000;
/// Command-event values carrying a menu command have this bit.
inline constexpr std::int32_t menu_command_bit = 0x4000000;
/// Rows of the menu table, row 0 included.
inline constexpr int menu_row_count = 67;

/// The menu table's rows by name; row 0 is the table's unused first row.
enum class menu_row : int {
    none,
    printer_setup,
    print,
    quick_print_main,
    quick_print_full,
    snapshot_view,
    snapshot_animation,
    run_program,
    exit,
    copy_main_view,
    copy_full_window,
    copy_text,
    cut_text,
    paste_text,
    find_object,
    fit,
    zoom_in_1_5,
    zoom_in_2,
    zoom_in_4,
    zoom_out_1_5,
    zoom_out_2,
    zoom_out_4,
    area,
    center,
    wireframe,
    double_buffered,
    main_view_settings,
    view_operations,
    define_display_sets,
    manipulate_display_sets,
    level_settings,
    material_editor,
    display_first,
    motion_settings,
    display_animation,
    measure,
    stereo_settings,
    stereo_mode,
    about,
    place_tag_leader,
    place_tag_no_leader,
    edit_tag,
    delete_tag,
    find_tag,
    next_tag,
    previous_tag,
    goto_tag,
    show_action,
    display_tags,
    active_tag_only,
    arrange_windows,
    refresh_window,
    show_main_view,
    show_plan_view,
    show_elevation_view,
    show_position_form,
    show_text_window,
    help_contents,
    help_search,
    help_index,
    full_screen,
    textures,
    gamma,
    update_on_refresh,
    refresh_all,
    materials_from_colour_table,
    annotations,
};
static_assert(int(menu_row::annotations) == menu_row_count - 1);

/// The key-in rows by name, in table order: a row's number is its place in the table (the pocket
/// menu's buttons are the first 30). keyin_names() gives each row's typed text.
enum class keyin_row : int {
    toggle_shade,           ///< "toggle shade"
    fit,                    ///< "fit"
    area,                   ///< "area"
    place_tag,              ///< "place tag"
    place_tag2,             ///< "place tag2"
    find_object,            ///< "find object"
    center,                 ///< "center"
    zoom_in,                ///< "zoom in"
    zoom_out,               ///< "zoom out"
    prev_tag,               ///< "prev tag"
    next_tag,               ///< "next tag"
    define_display_set,     ///< "define display set"
    set_levels,             ///< "set levels"
    zoom_in_1_5,            ///< "zoom in 1.5"
    zoom_out_1_5,           ///< "zoom out 1.5"
    select_tag,             ///< "select tag"
    find_tag,               ///< "find tag"
    manipulate_display_set, ///< "manipulate display set"
    measure,                ///< "measure"
    set_display_first,      ///< "set display first"
    snapshot,               ///< "snapshot"
    delete_tag,             ///< "delete tag"
    edit_tag,               ///< "edit tag"
    edit_material,          ///< "edit material"
    motion_menu,            ///< "motion menu"
    view_operations,        ///< "view operations"
    frame_show_motion,      ///< "frame show motion"
    edit_main,              ///< "edit main"
    exit,                   ///< "exit"
    tile,                   ///< "tile"
    menu,                   ///< "menu"
    viewcone,               ///< "viewcone"
    ambient,                ///< "ambient"
    lightdir,               ///< "lightdir"
    bright,                 ///< "bright"
    gamma,                  ///< "gamma"
    dbupdate,               ///< "dbupdate"
    show_action,            ///< "show action"
    tag_display,            ///< "tag display"
    tags_on,                ///< "tags on"
    tags_off,               ///< "tags off"
    tags_one,               ///< "tags one"
    tags_all,               ///< "tags all"
    two_button,             ///< "2button"
    two_button_spaced,      ///< "2 button"
    three_button,           ///< "3button"
    three_button_spaced,    ///< "3 button"
    spaceball_reset,        ///< "spaceball reset"
    sbreset,                ///< "sbreset"
    frame_menu,             ///< "frame menu"
    ntsc_on,                ///< "ntsc on"
    ntsc_off,               ///< "ntsc off"
    stereo,                 ///< "stereo"
    mono,                   ///< "mono"
    stereo_distances,       ///< "stereo distances"
    stereo_dist,            ///< "stereo dist"
    vbform,                 ///< "vbform"
    frame_snapshot,         ///< "frame snapshot"
    procs,                  ///< "procs"
    activate_tag,           ///< "activate tag"
    set_font,               ///< "set font"
    rewrite_tags,           ///< "rewrite tags"
    perspect_on,            ///< "perspect on"
    perspect_off,           ///< "perspect off"
    place_head,             ///< "place head"
    pl_target,              ///< "pl target"
    ugly,                   ///< "ugly"
    ugly_off,               ///< "ugly off"
    linear_on,              ///< "linear on"
    linear_off,             ///< "linear off"
    finish,                 ///< "finish"
    nofinish,               ///< "nofinish"
    kvqt_on,                ///< "kvqt on"
    kvqt_off,               ///< "kvqt off"
    time,                   ///< "time"
    display,                ///< "display"
    time_on,                ///< "time on"
    timing_on,              ///< "timing on"
    time_off,               ///< "time off"
    timing_off,             ///< "timing off"
    vhl,                    ///< "vhl"
    range_debug,            ///< "range debug"
    range,                  ///< "range"
};
/// Rows of the key-in table.
inline constexpr int keyin_row_count = 83;
static_assert(int(keyin_row::range) == keyin_row_count - 1);

using keyin_handler = std::function<int(int)>;
using menu_handler = std::function<int(double)>;

struct keyin_entry {
    std::string_view name;
    keyin_handler handler; ///< empty: not in the program yet
};

struct menu_entry {
    std::string_view help; ///< shown in field 1 while the item is hovered; empty for none
    menu_handler handler;  ///< empty: no command (greyed)
    double argument = 0;
};

struct command_tables {
    std::vector<keyin_entry> keyins; ///< in table order, without the end row
    std::vector<menu_entry> menu;    ///< menu_row_count rows
    keyin_handler run_line;          ///< any key-in line beginning "run"; empty: none
    /// Second bindings that were refused (each also reported on the status output).
    int refused_bindings = 0;
};

/// Both tables with every row and no handler. Each part of the program then gives the rows it
/// serves their handlers (see the wiring files of the shell).
command_tables build_command_tables();

/// Gives a key-in row, or a menu row other than none, its handler. A row is bound once: a second
/// binding is refused (reported on the status output and counted in refused_bindings), the first
/// handler stays, and the call gives false.
bool set_keyin_handler(command_tables& tables, keyin_row row, keyin_handler handler);
bool set_menu_handler(command_tables& tables, menu_row row, menu_handler handler);
/// A menu handler that runs a key-in handler with 0 (the row's argument is not passed on).
menu_handler keyin_as_menu(keyin_handler handler);

/// Runs a key-in line: a line beginning "run" goes to the run handler, else the first row whose name
/// equals the whole line, exactly. Returns the handler's result, 0 when nothing ran.
int keyin_dispatch(const command_tables& tables, std::string_view line, int argument);
/// Runs the menu row of a command value (the row number with the menu bit); 0 when there is no
/// such row or it has no handler.
int menu_dispatch(const command_tables& tables, std::int32_t value);

/// The command-event value of a menu-bar id, 0 (no menu command) for an id outside the table.
inline std::int32_t menu_command_value(int menu_id) {
    const int row = menu_id - menu_id_base;
    return row > 0 && row < menu_row_count ? (row | menu_command_bit) : 0;
}
/// Whether a command-event value carries a menu command.
inline bool is_menu_command(std::int32_t value) {
    return (value & menu_command_bit) != 0;
}

/// The menu bar's rows (texts and accelerators) with the ids of the menu table.
std::span<const platform::MenuEntry> menu_bar_rows();
/// The key-in names in table order (the pocket menu's buttons are the first 30).
std::span<const std::string_view> keyin_names();
/// Top-level menu help texts, File to Help.
std::span<const std::string_view> menu_top_help();

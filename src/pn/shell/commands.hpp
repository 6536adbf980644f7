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
};

/// Both tables with every row and no handler. Each part of the program then gives the rows it
/// serves their handlers (see the wiring files of the shell).
command_tables build_command_tables();

/// Gives the key-in row named `name` (exactly) its handler. False when no row has that name.
bool set_keyin_handler(command_tables& tables, std::string_view name, keyin_handler handler);
/// Gives menu row `row` its handler; a row outside 1..menu_row_count-1 is ignored.
void set_menu_handler(command_tables& tables, int row, menu_handler handler);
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

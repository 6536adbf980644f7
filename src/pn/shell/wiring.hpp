// Where each part of the program gives the command rows it serves their handlers.
//
// The tables are built without handlers (commands.hpp); app_main calls each of these once, after
// the shell's own rows, so a row left without a handler stays greyed in the menu bar.
#pragma once

#include "pn/shell/commands.hpp"

/// Dialogs, the file picker, running programs and the display settings.
void wire_ui_commands(command_tables& tables);
/// View commands, picking, measuring and levels.
void wire_view_commands(command_tables& tables);
/// Motion, its forms and the six-axis device.
void wire_motion_commands(command_tables& tables);
/// Saved views, view files and animation.
void wire_saved_view_commands(command_tables& tables);

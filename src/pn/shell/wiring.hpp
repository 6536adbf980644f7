// Where each part of the program gives the command rows it serves their handlers.
//
// The tables are built without handlers (commands.hpp); app_main calls each of these once, after
// the shell's own rows, so a row left without a handler stays greyed in the menu bar.
#pragma once

#include <cstdint>
#include <string>

#include "pn/shell/commands.hpp"

struct zeps_load_hooks;
struct file_table_hooks;
struct octree_hooks;
struct symbology_hooks;
struct render_hooks;
namespace pn {
struct settings_record;
struct app_form_hooks;
} // namespace pn

/// Dialogs, the file picker, running programs and the display settings.
void wire_ui_commands(command_tables& tables);
/// View commands, picking, measuring and levels.
void wire_view_commands(command_tables& tables);
/// The level masks' part of the loader's hooks: a reference's masks when it is attached, its level
/// names when the file table begins it, and each object's level bits as it is filed. The shell's
/// loader wiring calls this on its hook structs before installing them.
void wire_view_loader_hooks(zeps_load_hooks& load, file_table_hooks& table, octree_hooks& tree);
/// Motion, its forms and the six-axis device.
void wire_motion_commands(command_tables& tables);
/// The motion engine's poll inside the renderer's walk (the draw-first list is wired with the commands).
void wire_motion_render_hooks(render_hooks& render);
/// After the views exist: the motion record with the settings, the device, the motion settings form
/// and the position form at its window settings.
void motion_start_up(const pn::settings_record& settings);
/// The main loop's motion input: runs the motion when keyboard, serial or timer events wait (the
/// keyboard bit is cleared from pending); false when there was nothing for it.
bool motion_main_loop_input(std::uint32_t& pending);
/// Closes the device and drops the motion record (exit).
void motion_shut_down();
/// The motion settings form and the position form among the forms kept for the whole run.
void motion_app_forms(pn::app_form_hooks& forms);
/// The motion values between the settings record and the engine.
void motion_apply_settings(const pn::settings_record& settings);
void motion_capture_settings(pn::settings_record& settings);
/// An object's description as the viewer shows it: its line in message field 4, and in the text
/// window under its title with the element's plant-design label.
void wire_object_descriptions(symbology_hooks& symbology);
/// The model's and renderer's other reports: the bad-object warning box, the texture loading line
/// (field 4, centred), and which views are minimised (nothing is drawn into those).
void wire_report_hooks();
/// The loaded-file table's note box (the file-limit warning), an information box captioned "NOTE".
void wire_file_table_note(file_table_hooks& table);
/// Saved views, view files and animation.
void wire_saved_view_commands(command_tables& tables);
/// The renderer's input poll while it draws: 1 when a button or window deletion waits or the oldest
/// command is a menu command; when typed characters wait, they are used up and the answer is whether
/// Esc was among them. Nothing else is taken from its queue.
int shell_render_poll_input();
/// Display sets: the loader's calls around each file and the object hook; at start-up the -m choice,
/// the boxes and the renderer's wire state; after loading the evaluation; at exit the file.
void wire_display_set_loader_hooks(file_table_hooks& table, octree_hooks& tree, symbology_hooks& symbology);
void display_sets_start_up(int manipulations_option);
/// The manipulation form on its key-in and menu row.
void wire_display_set_commands(command_tables& tables);
void display_sets_after_load();
void display_sets_at_exit(const std::string& design_path);
/// The renderer's display-mode key-ins: hidden lines, stereo, draw threads, the button mode.
void wire_render_commands(command_tables& tables);

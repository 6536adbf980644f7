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
/// The material editor's key-in and menu rows, and the colour bar of the saved views' colour form
/// (after wire_saved_view_commands, whose hooks it completes).
void wire_material_editor_commands(command_tables& tables);
/// Initialises the material editor the first time a form of it is needed.
void material_editor_open();
/// Display sets: the loader's calls around each file and the object hook; at start-up the -m choice,
/// the boxes and the renderer's wire state; after loading the evaluation; at exit the file.
void wire_display_set_loader_hooks(file_table_hooks& table, octree_hooks& tree, symbology_hooks& symbology);
void display_sets_start_up(int manipulations_option);
/// The manipulation form on its key-in and menu row.
void wire_display_set_commands(command_tables& tables);
/// The define and search forms, made with the program's other long-lived forms.
void display_set_app_forms(pn::app_form_hooks& forms);
void display_sets_after_load();
/// Before the design file is read again from the start: the display-set file's manipulations are
/// loaded or cleared as the user chose at the first reading, without asking again.
void display_sets_before_reading_again();
/// Writes the display-set file at exit, unless loading was aborted and the user chose to skip it.
void display_sets_at_exit(const std::string& design_path);
/// The interactive display-set move: the motion engine's move hooks, the main view's frame end and
/// kept-image restore, the eye switch's front-buffer test.
void wire_dset_move_render_hooks(render_hooks& render);
void wire_dset_move_commands(command_tables& tables);
/// The renderer's display-mode key-ins: hidden lines, stereo, draw threads, the button mode.
void wire_render_commands(command_tables& tables);
/// The programming interface for other programs: started after the first loading pass (design
/// file and directory for the registry), served in every input wait, stopped at exit. textures_off
/// is the start-up option that switches textures off for the run.
void api_shell_start(const std::string& design_path, bool textures_off);
/// From api_shell_start until this call, as the program starts, clients are answered busy but for
/// what needs nothing of it; the main loop calls it as it begins.
void api_shell_started();
void api_shell_stop();
void api_shell_stop_from_signal();
/// The polled protocol: started before the first loading pass, polled by the main loop, woken by
/// its clients through the window layer's external event; stopped at exit and on a fatal signal
/// (the latter only marks the shared record stopped).
void apiold_shell_start();
void apiold_shell_stop();
void apiold_shell_stop_from_signal();
/// Materials in loading: the file table's calls around each design file, the symbology records
/// filled from the material files, the renderer's textures, the readers' notes and questions.
void wire_material_loader_hooks(file_table_hooks& table, symbology_hooks& symbology);
/// The material editor's assign, parameters and colour-table forms.
void wire_material_commands(command_tables& tables);
/// The master's rendering parameters and the background material, before the second pass; the
/// main view's background colour word changes when the master overrides it.
void materials_start_up(std::uint32_t& background_colour);
/// At exit, while the views' GL contexts still exist: the textures the materials share are released.
void materials_shut_down();
/// Tags: their key-ins and menu rows, and the menu bar's check marks.
void wire_tag_commands(command_tables& tables);
/// The tag draw operations and the tags' set-up added to the drawing layer's routines.
struct object_draw_routines;
object_draw_routines wire_tag_draw_routines(object_draw_routines routines);
/// Annotations placed by client programs: the display menu command, locating, "finish"; their draw
/// operations, their redraw after the main view's walk, and their names and descriptions.
void wire_annotation_commands(command_tables& tables);
object_draw_routines wire_annotation_draw_routines(object_draw_routines routines);
void wire_annotation_render_hooks(render_hooks& render);
void wire_annotation_descriptions(symbology_hooks& symbology);
/// Dropped files and picked annotations go to the client programs that subscribed to them.
void wire_notifications();
/// What the saved views capture and recall of the tag display.
struct saved_view_hooks;
void wire_tag_saved_view_hooks(saved_view_hooks& hooks);
/// Once the views exist: the tag font and the master's tag file, read into tags.
void tags_start_up(const std::string& design_file_path);
/// Before the design file is read again from the start: the tags read from the tag file go with the
/// model they were filed in; tags_start_up reads them again.
void tags_before_reading_again();
/// The current tag drawn over the main view after its first drawing.
void tags_after_first_drawing();
/// Snapshots and printing, and the window layer's screen-saver question.
void wire_output_commands(command_tables& tables);
/// The off-screen renders' cancel poll and redraw preparation inside the renderer.
void wire_output_render_hooks(render_hooks& render);
/// The print file kept in the settings: taken at start-up, and the one the printer writes kept at exit.
void output_apply_settings(const pn::settings_record& settings);
void output_capture_settings(pn::settings_record& settings);

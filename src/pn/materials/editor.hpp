// The material editor: the family of modal forms in which the user defines materials in palettes,
// assigns them to levels and colours of design files, sets the rendering parameters and makes
// materials from a colour table.
//
// This module holds what those forms share: the editor's state for the whole run (directories,
// file-picker filters, the material being edited, the preview renderer, the forms), its one-time
// initialisation, the hub form with its buttons to the other forms, the modal loop every material
// form runs, and how a material form is displayed. Material forms show rendered pictures (the
// preview sphere, gauges and the colour bar), so they are displayed in direct-colour windows whose
// form colours are the program's sixteen base colours (display_form_front of the user interface).
//
// The assign, parameters and colour-table forms are reached through a table of their operations,
// filled by the code that builds them; an entry left empty is a form that was not created, whose
// button and run operation do nothing. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/form.hpp"
#include "pn/materials/mat_record.hpp"

namespace pn {

struct mat_preview;

/// Option bits of mat_editor_init.
namespace mat_option {
inline constexpr int save_restore_forms = 0x1; ///< every material form is a save/restore form
inline constexpr int pick_elements = 0x2;      ///< "Element Properties" takes a picked element's material
inline constexpr int rgb_windows = 0x4;        ///< forms shown in direct-colour windows; bars flagged so
} // namespace mat_option

/// Form labels of the editor's forms.
inline constexpr int mat_hub_form_label = 108;
inline constexpr int mat_define_form_label = 105;

/// Gadgets of the hub form.
namespace hub_gadget {
inline constexpr int close = 1;
inline constexpr int title = 11;
inline constexpr int define = 14;
inline constexpr int assign = 15;
inline constexpr int parameters = 16;
inline constexpr int colour_table = 17;
inline constexpr int version = 18;
} // namespace hub_gadget

/// The events the material forms wait for: keyboard, button, repaint, window gone, minimised,
/// timer, notice and command.
inline constexpr std::uint32_t mat_event_mask = 0x740F;
/// The editor's version as the hub shows it.
inline constexpr const char* mat_editor_version = "3.3";

/// File-picker filters the editor starts with.
inline constexpr const char* mat_palette_filter = "Palettes (*.pal)";
inline constexpr const char* mat_design_filter = "All Design Files    (*.dgn,*.dxf,*.dwg,*.dtm,*.PN)";
inline constexpr const char* mat_raster_filter =
    "All Raster Files    (*.rgb,*.tif,*.gif,*.jpg,*.tga,*.bmp,*.pcx,*.bum)";
inline constexpr const char* mat_bump_filter = "Bump Maps (*.bum)";

/// One of the forms the hub reaches besides the definition form.
struct mat_subform_ops {
    /// Creates the form; false when it cannot be (it then shows its own message).
    std::function<bool()> create;
    /// Runs the created form modally.
    std::function<void()> run;
    std::function<void()> destroy;
    /// The loaded design files' names in name order, given at initialisation.
    std::function<void(std::span<const std::string> names)> set_design_files;
};

struct mat_editor_subforms {
    mat_subform_ops assign, parameters, colour_table;
    /// Lets the user pick an element in the views and gives its material; nullopt when none was
    /// picked (unset: nothing can be picked).
    std::function<std::optional<mat_values>()> pick_material;
};

/// The editor's state for the whole run.
struct mat_editor_state {
    bool ready = false; ///< the hub form exists; nothing of the editor runs before
    bool first = true;  ///< the first initialisation has not run yet
    int options = 0;
    int view_colour_mode = 0;
    bool low_colour_screen = false;
    /// Directories, each with a trailing '/'.
    std::string design_dir, palette_dir, pattern_dir, bump_dir, resource_dir, current_dir;
    /// The current filter of each file picker.
    std::string palette_filter, design_filter, raster_filter, bump_filter;
    /// What the definition form shows: the palette's file name and the material's name.
    std::string palette_name, material_name;
    /// The material being edited, pattern and bump-map names included.
    mat_values values;
    std::unique_ptr<mat_preview> preview;
    /// The material form displayed last; file pickers centre on it.
    forms::FI_form* active_form = nullptr;
    forms::FI_form* hub = nullptr;
    bool assign_created = false, parameters_created = false, colour_table_created = false;
    bool define_created = false;
    bool design_files_given = false;
    int hub_done = 0;

    mat_editor_state();
    ~mat_editor_state();
};

mat_editor_state& mat_editor();
/// The assign, parameters and colour-table forms' operations (filled by their own code).
mat_editor_subforms& mat_editor_subform_table();

/// Initialises the editor: filters, options, directories (an empty one is the current directory,
/// one that does not exist its nearest existing parent), and on the first call the material
/// defaults, the forms and the preview. 1, or 0 when the hub form cannot be created.
int mat_editor_init(std::string_view design_dir, std::string_view palette_dir, std::string_view pattern_dir,
                    std::string_view bump_dir, std::string_view resource_dir, int view_colour_mode,
                    std::span<const std::string> design_files, int options);
/// Runs the assign or colour-table form: 0 when the editor is not ready or the form was not
/// created, else 1 after it ended.
int mat_editor_run_assign();
int mat_editor_run_vlt();
/// Runs the hub form modally; nothing before the editor is ready.
void mat_editor_run();
/// Destroys the hub and every form it created.
void mat_editor_destroy();
void mat_editor_notify(int form_label, int gadget_label, double value, forms::FI_form* form);

/// Displays and erases a material form.
void mat_form_display(forms::FI_form* form);
void mat_form_erase(forms::FI_form* form);

/// The modal loop of a displayed material form: until done is set, keyboard bytes go to the key
/// handler and other events to the forms library; what no form takes is dropped.
void mat_run_modal(forms::FI_form* form, const int& done, const std::function<void(int key)>& key_handler);
/// The extra event handler of the modal loops: takes nothing.
int mat_event_filter(std::uint32_t kinds);

/// A directory with its trailing '/': the nearest existing one of the path, or the current
/// directory for an empty path.
std::string mat_existing_dir(std::string_view path);

/// Back to the state before the first initialisation, forms destroyed (tests).
void mat_editor_reset();

} // namespace pn

// What the material editor's forms share: the directories and file filters they start in, the
// palette and material being edited, the loaded design files, and the editor's calls into its
// preview and definition form.
//
// The editor keeps one record for the run (mat_editor_shared_state) and fills it when it is
// initialised; the assign, colour-table and rendering-parameters forms read and update it. Every
// directory ends with '/'. Unset calls do nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pn/materials/mat_record.hpp"

namespace forms {
struct FI_form;
}

/// The editor's option bits.
namespace mat_editor_option {
inline constexpr int save_restore_forms = 0x1; ///< every material form is a save/restore form
inline constexpr int element_pick = 0x2;       ///< picking an element in the views is offered
inline constexpr int view_colour_mode = 0x4;   ///< material windows take the views' colour mode
} // namespace mat_editor_option

/// The file pickers' first filters.
inline constexpr const char* mat_filter_palettes = "Palettes (*.pal)";
inline constexpr const char* mat_filter_design = "All Design Files    (*.dgn,*.dxf,*.dwg,*.dtm,*.PN)";
inline constexpr const char* mat_filter_raster =
    "All Raster Files    (*.rgb,*.tif,*.gif,*.jpg,*.tga,*.bmp,*.pcx,*.bum)";
inline constexpr const char* mat_filter_bump = "Bump Maps (*.bum)";

struct mat_editor_shared {
    std::string design_dir, palette_dir, pattern_dir, bump_dir, resource_dir, current_dir;
    std::string palette_filter = mat_filter_palettes;
    std::string design_filter = mat_filter_design;
    std::string raster_filter = mat_filter_raster;
    std::string bump_filter = mat_filter_bump;
    std::string palette_name;                       ///< the palette file's name in palette_dir; never cut
    std::string material_name;                      ///< never cut
    mat_values values = mat_display_set_defaults(); ///< the material being edited
    int options = 0;
    /// The loaded design files (in name order) were given: the file lists hold them and no
    /// design-file picker is offered.
    bool design_files_given = false;
    std::vector<std::string> design_files;
    forms::FI_form* active_form = nullptr; ///< the material form displayed last
    /// Redraws the preview sphere (and, with `gauges`, the gauges) of the active form.
    std::function<void(bool sphere, bool gauges)> preview_redraw;
    /// Runs the material definition form on palette_name and material_name.
    std::function<void()> define_form_run;
    /// Shows `values` in the definition form.
    std::function<void()> define_set_values;
    /// Takes the editor's window hooks out while a form works in the views, and puts them back.
    std::function<void()> restore_screen_hooks;
    std::function<void()> install_screen_hooks;
};

/// The record of the run.
mat_editor_shared& mat_editor_shared_state();

/// Fills the directories (the nearest existing directory of each given path, the current directory
/// for an empty one) and the loaded design files.
void mat_editor_shared_init(mat_editor_shared& shared, const std::string& design_dir,
                            const std::string& palette_dir, const std::string& pattern_dir,
                            const std::string& bump_dir, const std::string& resource_dir,
                            const std::vector<std::string>& design_files, unsigned options);

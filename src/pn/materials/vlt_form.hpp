// The colour-table form: a colour table of the design system becomes a palette with one material
// "ZEPS_COLOR_<index>" per colour index, assigned to the same colour indices on the chosen levels
// of the chosen design files, so that the elements keep their colours as editable materials.
#pragma once

#include <string>
#include <vector>

inline constexpr int mat_vlt_form_label = 106;
namespace mat_vlt_gadget {
inline constexpr int ok = 12, apply = 13, cancel = 14;
inline constexpr int colours = 16, colours_all = 17, colours_clear = 18;
inline constexpr int levels = 20, levels_all = 21, levels_clear = 22;
inline constexpr int files = 24, files_all = 25, files_clear = 26;
inline constexpr int tables = 28, browse_tables = 30, browse_files = 31;
} // namespace mat_vlt_gadget

/// Creates the form ("mtvlt.frm") and takes the editor's material as the template of the materials
/// it makes; false with a note when it cannot be made.
bool mat_vlt_form_create();
void mat_vlt_form_set_files(const std::vector<std::string>& names);
void mat_vlt_form_destroy();
/// Runs the form until OK succeeds or Cancel; 0.
int mat_vlt_form_run();

// The assign-material form: assigns a palette's material to chosen levels and colours of chosen
// design files, removes such assignments, and shows the material assigned to one file, level and
// colour. It runs modally on the editor's shared state; Return presses OK, Escape Cancel.
#pragma once

#include <string>
#include <vector>

struct mat_editor_shared;

/// Form label and gadgets.
inline constexpr int mat_assign_form_label = 107;
namespace mat_assign_gadget {
inline constexpr int ok = 12, apply = 13, cancel = 14;
inline constexpr int colours = 16, colours_all = 17, colours_clear = 18;
inline constexpr int levels = 20, levels_all = 21, levels_clear = 22;
inline constexpr int files = 24, files_all = 25, files_clear = 26;
inline constexpr int select_element = 27, show_material = 28, delete_assignment = 31;
inline constexpr int define = 37, browse_files = 39, palette = 40, undefined = 42, move = 43;
inline constexpr int materials = 44, browse_palette = 48, pixie = 49, preview = 30;
} // namespace mat_assign_gadget

/// Creates the form ("mtassign.frm", or "mtasvga.frm" on a screen narrower than it); false with a
/// note when it cannot be made.
bool mat_assign_form_create(mat_editor_shared& shared);
/// The design files of the file list.
void mat_assign_form_set_files(const std::vector<std::string>& names);
void mat_assign_form_destroy();
/// Runs the form until OK succeeds or Cancel; 0.
int mat_assign_form_run();
/// Shows "Undefined" when no material is chosen, else the pixie note when the material has a pixie
/// switch on.
void mat_assign_show_state();

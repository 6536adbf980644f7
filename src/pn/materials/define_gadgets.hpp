// What the definition form's gadget handlers and its life share: the palette and material lists,
// the names in its fields, the file texts of the pattern and bump-map buttons, the lower area of the
// file modes and the form's message boxes. GUI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pn/materials/mat_record.hpp"
#include "pn/ui/boxes.hpp"

namespace pn {

/// The palette directory and palette name of the editor.
std::string define_palette_path();
/// A box of the type at the form's message position.
void define_report(box_text line1, box_text line2, int type);
/// The text of a field's first row.
std::string define_field_text(int label);
/// The host name of the palette that the palette field shows or was typed with.
std::string define_palette_field_name();
/// The palette files of the palette directory into the palette field's list, its text the name.
void define_refill_palettes();
/// The palette's materials, sorted, into the material field's list, its text the material name.
void define_refill_materials();
/// The material named in the material field, from the palette of the palette field.
std::optional<mat_values> define_fetch_selected();
/// A pattern or bump-map button and its field show a path's file name, or "(None)" (the field
/// then empty).
void define_set_file_text(int button, std::string_view path);
/// In a file mode: the file list of the current directory; in a colour mode the bar's colour.
void define_show_lower();
/// The bump height the field shows: the stored scale in file units, positive.
double define_bump_height(const mat_values& values);
/// Moves a file that is no palette to its backup name ('p'), with the note or the warning; false
/// when it could not be moved.
bool define_move_foreign_file(const std::string& path);
/// Whether a material name can be stored and read back: it begins with a letter or a digit and is
/// no word the palette reader takes for the end of a block.
bool define_name_acceptable(std::string_view name);

} // namespace pn

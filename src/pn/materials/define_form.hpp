// The material definition form: pick a palette file and a material in it, edit every value of the
// material with the preview sphere, gauges and colour bar beside, and add it to the palette,
// replace it there or delete it.
//
// The form edits the editor's material values in place; they stay with the editor between runs, so
// leaving without saving keeps them as the current values without writing anything. Saving writes
// every changed palette and assignment table through the material database; a file that cannot be
// written is reported and the form stays open with nothing lost. GUI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forms/form.hpp"
#include "pn/materials/mat_record.hpp"

namespace pn {

/// What the lower part of the drawing area shows, named by the button that selects it.
namespace define_mode {
inline constexpr int colour = 52;
inline constexpr int specular = 53;
inline constexpr int pattern = 27;
inline constexpr int bump_map = 63;
} // namespace define_mode

/// Gadgets of the definition form.
namespace define_gadget {
inline constexpr int drawing_area = 11;
inline constexpr int material = 17;
inline constexpr int move = 19;
inline constexpr int palette = 20;
inline constexpr int ok = 23;
inline constexpr int scale_y = 24;
inline constexpr int scale_mode = 25;
inline constexpr int pattern_mode = 27;
inline constexpr int offset_x = 30;
inline constexpr int offset_y = 31;
inline constexpr int scale_x = 32;
inline constexpr int angle = 33;
inline constexpr int flip = 34;
inline constexpr int close = 36;
inline constexpr int bgtrans = 38;
inline constexpr int clear_bump = 39;
inline constexpr int pick = 40;
inline constexpr int browse_palette = 41;
inline constexpr int pattern_group = 42;
inline constexpr int gauges = 43;
inline constexpr int colour_default = 44;
inline constexpr int colour_caption = 45;
inline constexpr int preview = 46;
inline constexpr int colour_swatch = 47;
inline constexpr int specular_swatch = 48;
inline constexpr int add = 50;
inline constexpr int remove = 51;
inline constexpr int colour_mode = 52;
inline constexpr int specular_mode = 53;
inline constexpr int specular_default = 54;
inline constexpr int fresnel = 57;
inline constexpr int pixie = 58;
inline constexpr int radiosity = 59;
inline constexpr int shadows = 60;
inline constexpr int pixie_marker = 62;
inline constexpr int bump_mode = 63;
inline constexpr int bump_invert = 65;
inline constexpr int bump_height = 66;
inline constexpr int clear_pattern = 72;
inline constexpr int clear_colour = 73;
inline constexpr int colour_bar = 75;
inline constexpr int specular_caption = 77;
inline constexpr int pattern_file = 80;
inline constexpr int browse_pattern = 81;
inline constexpr int bump_file = 82;
inline constexpr int browse_bump = 83;
inline constexpr int bump_group = 84;
inline constexpr int placement_group = 85;
inline constexpr int drape = 86;
inline constexpr int clear_specular = 87;
inline constexpr int gamma = 88;
} // namespace define_gadget

/// The longest palette name the form keeps.
inline constexpr std::size_t define_palette_name_limit = 15;
inline constexpr std::size_t define_material_name_limit = 255;
/// The gamma a pattern may be given.
inline constexpr float pattern_gamma_low = 0.1f, pattern_gamma_high = 10.0f;

struct define_form_state {
    forms::FI_form* form = nullptr;
    int mode = 0; ///< define_mode; 0 until the first run
    bool first_run = true;
    bool modified = false;
    bool adding = true, save_possible = false, delete_possible = false, new_palette_file = false;
    int done = 0;
    bool list_popup = false;       ///< the forms library runs a pop-up list of the form
    bool redraw_on_events = false; ///< window events redraw the drawing area
    bool assignments_changed = false;
    int message_x = -1, message_y = -1;
    std::vector<std::string> file_list;
};

define_form_state& mat_define();

/// Creates the form once; 1 when it exists, 0 after "Error (%d): creating material definition
/// form\n".
int mat_define_form_create();
void mat_define_form_run();
void mat_define_form_destroy();
void mat_define_notify(int form_label, int gadget_label, double value, forms::FI_form* form);
/// Shows a material's values in the form (and makes them the editor's colours where not given).
void mat_define_set_values(mat_values& values, bool redraw);
/// Selects a palette file and a material in it and loads the material.
void mat_define_select(std::string_view palette_path, std::string_view material_name);
/// Writes the material's pattern gamma into its field while the form is displayed.
void mat_define_show_gamma();
void mat_define_pattern_error(std::string_view path);
/// Fills the pop-up list of the pattern (or bump-map) file field with the names in the directory,
/// or its nearest existing parent, that the filter's patterns match.
void mat_file_list_fill(const std::string& directory, std::string_view filter, bool bump);

/// Stores the editor's material in the palette; true when it was stored (save and its messages).
bool mat_define_save();
/// Recomputes the Add/Replace, Delete and Close/Cancel buttons.
void mat_define_update_buttons(bool modified);

/// Back to the state before the first run (tests).
void mat_define_reset();

} // namespace pn

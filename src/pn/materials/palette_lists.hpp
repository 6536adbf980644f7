// The palette gadget and material list of the material forms: listing a palette's materials and
// fetching the chosen one.
#pragma once

#include <optional>
#include <string>

#include "pn/materials/mat_record.hpp"

namespace forms {
struct FI_form;
}

/// The host name of the palette that row 0 of the palette gadget shows (never cut): the listed
/// palette of the directory that shows so, else the text's own host name.
std::string mat_palette_gadget_name(forms::FI_form* form, int palette_gadget, const std::string& palette_dir);

/// Lists the materials of palette_dir + the palette gadget's name into the list, sorted with runs
/// of digits compared as numbers; an empty name or a palette that cannot be had empties the list.
void mat_list_palette_materials(forms::FI_form* form, int palette_gadget, int list_gadget,
                                const std::string& palette_dir);

/// The chosen material: its name and values fetched from its palette (row 0 with first_row, else
/// the list's first selected row); nullopt when no palette is named, no row is chosen or the
/// material cannot be fetched.
struct mat_chosen_material {
    std::string name;
    mat_values values;
};
std::optional<mat_chosen_material> mat_get_selected_material(forms::FI_form* form, int palette_gadget,
                                                             int list_gadget, const std::string& palette_dir,
                                                             bool first_row);

/*
 * Turns what the palette gadget shows into a palette's path, then uses the path either to fill a
 * material list or to fetch one material's values. Both uses share the same name lookup and join
 * its result straight to the directory, so the directory must end with its separator. The list
 * supplies only the chosen name; the values come from the palette.
 */
#include "pn/materials/palette_lists.hpp"

#include <algorithm>

#include "base/natural_order.hpp"
#include "forms/field.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/ui/list_fields.hpp"

namespace {

constexpr int name_text_max = 4095;

std::string field_row(forms::FI_form* form, int label, int row) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(form, label, row, 0, name_text_max, text, select, position);
    return text;
}

} // namespace

std::string mat_palette_gadget_name(forms::FI_form* form, int palette_gadget,
                                    const std::string& palette_dir) {
    return pn::list_name_of_text(form, palette_gadget, field_row(form, palette_gadget, 0), palette_dir);
}

void mat_list_palette_materials(forms::FI_form* form, int palette_gadget, int list_gadget,
                                const std::string& palette_dir) {
    const std::string name = mat_palette_gadget_name(form, palette_gadget, palette_dir);
    // Cleared before the checks, so each early return leaves an empty list instead of another
    // palette's materials.
    pn::list_clear(form, list_gadget);
    if (name.empty()) return;
    if (!mat_palette_load(palette_dir + name)) return;
    std::vector<std::string> names = mat_list_materials(palette_dir + name);
    // Natural order puts "steel2" before "steel10"; plain text order would do the reverse.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return base::natural_cmp(a, b) < 0; });
    pn::list_fill(form, list_gadget, 0, names);
}

std::optional<mat_chosen_material> mat_get_selected_material(forms::FI_form* form, int palette_gadget,
                                                             int list_gadget, const std::string& palette_dir,
                                                             bool first_row) {
    const std::string palette = mat_palette_gadget_name(form, palette_gadget, palette_dir);
    if (palette.empty()) return std::nullopt;
    // A negative row means that nothing is selected; an empty row text also counts as no choice.
    const int row = first_row ? 0 : pn::list_next_selected(form, list_gadget, 0);
    if (row < 0) return std::nullopt;
    const std::string material = field_row(form, list_gadget, row);
    if (material.empty()) return std::nullopt;
    auto values = mat_fetch(palette_dir + palette, material);
    if (!values) return std::nullopt;
    return mat_chosen_material{material, *values};
}

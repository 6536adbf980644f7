#include "pn/materials/picked_element.hpp"

#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/symbology.hpp"
#include "pn/views/locating.hpp"

mat_values mat_values_from_symbology(const display_object& object) {
    const symbology_record* s = object.symbology;
    if (object.membership && object.membership->colour_valid) s = &object.membership->override_symbology;
    mat_values v;
    v.flags = 0;
    v.bump_map_scale = 1.0f / mat_bump_unit_48;
    if (!s) return v;
    const auto byte = [](std::uint32_t word, int shift) { return float((word >> shift) & 0xff) / 255.0f; };
    v.color = {byte(s->colour_word, 16), byte(s->colour_word, 8), byte(s->colour_word, 0)};
    v.specular_color = {1, 1, 1};
    v.diffuse = byte(s->colour_word, 24);
    v.transmit = byte(s->material_word, 16);
    v.specular = byte(s->material_word, 8);
    v.finish = byte(s->material_word, 0);
    v.reflect = 0;
    v.refract = 1;
    v.ambient = 0.1f;
    return v;
}

std::optional<mat_picked_element> mat_show_picked() {
    const locate_result picked = locate_accept_loop("Select object", false, true);
    if (!picked.element || !picked.element->symbology) return std::nullopt;
    const symbology_record& s = *picked.element->symbology;
    mat_picked_element out;
    if (const file_entry* e = file_table_entry(s.file_number))
        out.file = (e->directory ? *e->directory : std::string()) + e->name;
    out.level = s.level;
    out.colour = s.colour_index;
    out.values = mat_values_from_symbology(*picked.element);
    return out;
}

/*
 * Derives material values from the colour and material words of a display object, and lets the
 * user pick that object on screen. mat_show_picked runs the locate loop and returns nothing when
 * no element with a symbology was accepted. The values may come from a membership's override,
 * while the file, level and colour index are read from the element's own symbology.
 */
#include "pn/materials/picked_element.hpp"
#include "pn/model/colour_words.hpp"

#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/symbology.hpp"
#include "pn/ui/messages.hpp"
#include "pn/views/locating.hpp"

mat_values mat_values_from_symbology(const display_object& object) {
    const symbology_record* s = object.symbology;
    if (object.membership && object.membership->colour_valid) s = &object.membership->override_symbology;
    mat_values v;
    v.flags = 0;
    v.bump_map_scale = 1.0f / mat_bump_unit_48;
    // Without a symbology only the flags and bump scale are set here.
    if (!s) return v;
    // Maps a byte to 0 to 1: 51 becomes 0.2 and 255 becomes 1.
    const auto fraction = [](std::uint32_t component) { return float(component) / 255.0f; };
    const std::uint32_t colour = s->colour_word, material = s->material_word;
    v.color = {fraction(colour_word::red(colour)), fraction(colour_word::green(colour)),
               fraction(colour_word::blue(colour))};
    v.specular_color = {1, 1, 1};
    v.diffuse = fraction(colour_word::intensity(colour));
    v.transmit = fraction(material_word::transparency(material));
    v.specular = fraction(material_word::specular(material));
    v.finish = fraction(material_word::shininess_byte(material));
    v.reflect = 0;
    v.refract = 1;
    v.ambient = 0.1f;
    return v;
}

std::optional<mat_picked_element> mat_show_picked() {
    const locate_result picked = locate_accept_loop(pn::translate("Select object"), false, true);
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

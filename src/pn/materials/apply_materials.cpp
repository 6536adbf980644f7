/*
 * Turns material values into the colours, packed words and textures of symbology records, and
 * redraws the main view after a change. Colour is always set before texture, because the texture
 * is blended with the record's ambient colour, and the material name comes last, because setting
 * the colour clears it. Texture maps belong to the shared state and records only borrow them,
 * while records with equal image settings share one reference-counted image. Assignments reach the
 * records through the symbology chain of each marked file. Hooks, where set, take the place of the
 * file table, the view and the display switches.
 */
#include "pn/materials/apply_materials.hpp"
#include "pn/model/colour_words.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "pn/materials/mat_database.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/model/file_table.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/render/textures.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/tessellate.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_load.hpp"

namespace {

/// Transparency above which an assignment redraws the whole main view.
constexpr std::uint32_t partial_redraw_transmit_max = 50;
/// Reflection above which a textured material blends towards white.
constexpr float reflective_texture_min = 0.05f;
constexpr const char* background_palette = "background.pal";
constexpr const char* background_material = "background";

/// What makes two textures the same image: file, key colour, weight, gamma and, unless the pattern
/// covers the colour entirely, the colour it is blended with.
using share_key = std::tuple<std::string, std::uint8_t, std::uint8_t, std::uint16_t, std::array<float, 3>>;

// Each entry of maps owns the texture map its record points at and holds one reference on that
// map's image. The entries of shared and key_of_image mirror each other, so they must be added and
// removed together.
struct apply_state {
    mat_apply_hooks hooks;
    std::string current_file;
    std::unordered_map<const symbology_record*, std::unique_ptr<texture_map>> maps;
    std::map<share_key, texture_image*> shared;
    std::unordered_map<const texture_image*, share_key> key_of_image;
    std::unordered_set<std::string> names; ///< material names the records point at
    bool reapplied = false;
    std::unique_ptr<symbology_record> background;
};

apply_state& state() {
    static apply_state s;
    return s;
}

// Truncates rather than rounds, so 0.5 gives 127 and only 1.0 or more gives 255.
std::uint32_t byte_of(float v) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}

// Asks the hook first, then the file's own colour table, and falls back to white when the file has
// no context. The top byte is masked off.
std::uint32_t colour_table_rgb(int file_number, int colour_index) {
    if (state().hooks.colour_table_rgb)
        return state().hooks.colour_table_rgb(file_number, colour_index) & 0xffffffu;
    const file_entry* entry = file_table_entry(file_number);
    if (entry && entry->context) return zeps_colour_rgb(*entry->context, colour_index) & 0xffffffu;
    return 0xffffffu;
}

bool textures_off() {
    return state().hooks.textures_off && state().hooks.textures_off();
}

// Gives design units per sub unit and per master unit: 100 per sub unit and 12 sub units per
// master unit give 100 and 1200. Values below 1 in the file count as 1, and without an open master
// both results stay 1.
void units_of_master(double& per_sub, double& per_master) {
    per_sub = per_master = 1.0;
    if (state().hooks.units_per_sub) per_sub = state().hooks.units_per_sub();
    if (state().hooks.units_per_master) {
        per_master = state().hooks.units_per_master();
        return;
    }
    if (const file_entry* entry = file_table_entry(0); entry && entry->context) {
        per_sub = std::max(1, entry->context->uors_per_sub);
        per_master = per_sub * std::max(1, entry->context->sub_per_master);
    }
}

void release_texture(symbology_record& record) {
    if (!record.texture) return;
    auto& s = state();
    auto it = s.maps.find(&record);
    if (it != s.maps.end()) {
        texture_image* image = it->second->image;
        // This record is the last user, so the image must leave the sharing tables before it is
        // released; a later lookup would otherwise hand out an image that is gone.
        if (image && image->reference_count == 1) {
            if (auto k = s.key_of_image.find(image); k != s.key_of_image.end()) {
                s.shared.erase(k->second);
                s.key_of_image.erase(k);
            }
        }
        texture_release(image);
        s.maps.erase(it);
    }
    record.texture = nullptr;
}

std::array<float, 3> second_colour(const symbology_record& r) {
    return {r.ambient[0], r.ambient[1], r.ambient[2]};
}

share_key key_of(const texture_image& image, const symbology_record& record) {
    // At full weight nothing of the record's colour shows through, so records of different colours
    // can share the image. A weight of 0.99 gives 252, and then the ambient colours must be equal
    // too.
    const std::array<float, 3> colour = image.blend == 255 ? std::array<float, 3>{} : second_colour(record);
    return {image.file_name, image.key_colour, image.blend, image.gamma, colour};
}

/// Refills the record by the request's mode.
void visit_marked(const mat_marks& marks, const std::function<void(symbology_record&)>& refill) {
    for (int f = 0; f < file_count() && f < model_file_max; ++f) {
        if (!marks.files[static_cast<std::size_t>(f)]) continue;
        for (symbology_record* r = symbology_chain(f); r; r = r->next_of_file)
            if (marks.covers(*r)) refill(*r);
    }
}

void redraw_full() {
    if (state().hooks.redraw_full) {
        state().hooks.redraw_full();
        return;
    }
    if (view_count() > 0) view_update(view_at(0));
}

void redraw_changed_only(const mat_marks& marks) {
    const bool hooked = bool(state().hooks.redraw_over_kept);
    // These checks concern the built-in view alone; a hook is called whatever the views hold.
    if (!hooked && view_count() == 0) return;
    // Without a kept picture only the changed elements would be left on the screen.
    if (!hooked && view_at(0).kept_image == view_kept::none) {
        redraw_full();
        return;
    }
    // Only the refilled elements are drawn again: every other object is filtered for that one
    // redraw over the picture the view kept.
    objects_for_each([&](display_object& o) {
        if (!o.symbology || !marks.covers(*o.symbology)) o.flags |= object_flag::filtered;
        return 0;
    });
    if (hooked)
        state().hooks.redraw_over_kept();
    else
        view_update_restore(view_at(0));
    // The filter must not outlast this one redraw, or the objects would stay hidden in the next
    // full one. It is cleared on every object, whether or not it was set above.
    objects_for_each([](display_object& o) {
        o.flags &= static_cast<std::uint16_t>(~object_flag::filtered);
        return 0;
    });
}

} // namespace

// Packs diffuse into the top byte, then transmit, specular and finish. symbology_set_color later
// moves the top byte over into the colour word.
std::uint32_t mat_material_word(const mat_values& v) {
    return byte_of(v.diffuse) << 24 | byte_of(v.transmit) << 16 | byte_of(v.specular) << 8 |
           byte_of(v.finish);
}

std::uint32_t mat_colour_word(const std::array<float, 3>& c) {
    return byte_of(c[0]) << 16 | byte_of(c[1]) << 8 | byte_of(c[2]);
}

void color_to_symbology_values(std::uint32_t word, symbology_record& record) {
    const float red = static_cast<float>(colour_word::red(word)) / 255.0f;
    const float green = static_cast<float>(colour_word::green(word)) / 255.0f;
    const float blue = static_cast<float>(colour_word::blue(word)) / 255.0f;
    const float intensity = static_cast<float>(colour_word::intensity(word)) / 255.0f;
    record.diffuse = {red, green, blue, 1.0f};
    // Diffuse keeps the plain colour and ambient is the same colour scaled by the intensity.
    // Textures are blended with the ambient one, so this has to be filled in before
    // symbology_set_texture runs.
    record.ambient = {red * intensity, green * intensity, blue * intensity, 1.0f};
}

// Splits the material word between two fields: colour 0x336699 with material 0x7f800010 stores
// 0x7f336699 and 0x00800010. The old texture and material name are dropped, so a caller that wants
// a name must set it afterwards.
void symbology_set_color(std::uint32_t colour_word, std::uint32_t material_word, symbology_record& record) {
    release_texture(record);
    record.material_name = nullptr;
    record.colour_word = (material_word & 0xff000000u) | (colour_word & 0x00ffffffu);
    record.material_word = material_word & 0x00ffffffu;
    color_to_symbology_values(record.colour_word, record);
}

void symbology_apply_material(const mat_values& v, symbology_record& record) {
    const std::uint32_t colour = v.has(mat_flag::color_not_given)
                                     ? colour_table_rgb(record.file_number, record.colour_index)
                                     : mat_colour_word(v.color);
    symbology_set_color(colour, mat_material_word(v), record);
    // Must follow the colour: it reads the new ambient colour and may add the reflective bit to
    // the material word, which symbology_set_color would overwrite.
    symbology_set_texture(v, record);
}

void symbology_set_texture(const mat_values& v, symbology_record& record) {
    release_texture(record);
    // The old texture is already gone here, so an early return leaves the record in its plain
    // colour.
    if (textures_off() || v.pattern.empty()) return;
    std::unique_ptr<texture_image> opened = texture_open(v.pattern);
    if (!opened) return;
    // Gamma is held in hundredths, rounded to the nearest: 2.2 becomes 220. These three fields go
    // into the sharing key and must be set before key_of is called.
    opened->gamma = static_cast<std::uint16_t>(std::clamp(v.pattern_gamma * 100.0f + 0.5f, 0.0f, 65535.0f));
    opened->blend = static_cast<std::uint8_t>(byte_of(v.pattern_weight));
    opened->key_colour = v.has(mat_flag::bgtrans) ? 1 : 0;

    auto& s = state();
    auto map = std::make_unique<texture_map>();
    const share_key key = key_of(*opened, record);
    // An image with the same key is already loaded, so it gains a reference and the newly opened
    // one is discarded when the function returns.
    if (auto found = s.shared.find(key); found != s.shared.end()) {
        map->image = found->second;
        ++map->image->reference_count;
    } else {
        texture_image* image = opened.release();
        image->reference_count = 1;
        const float keep = 1.0f - std::clamp(v.pattern_weight, 0.0f, 1.0f);
        const std::array<float, 3> c = second_colour(record);
        // The record's share of the mix is worked out in advance, in 0..255: an ambient component
        // of 0.8 at weight 0.25 gives 0.8 * 0.75 * 255 = 153.
        const std::array<float, 4> blend{c[0] * keep * 255.0f, c[1] * keep * 255.0f, c[2] * keep * 255.0f,
                                         std::clamp(v.pattern_weight, 0.0f, 1.0f)};
        // The image enters the sharing tables only after it has loaded, so a failure leaves
        // nothing behind for a later record to find.
        if (!texture_load(*image, blend)) {
            texture_release(image);
            return;
        }
        s.shared.emplace(key, image);
        s.key_of_image.emplace(image, key);
        map->image = image;
    }

    // Scales of 0 are read as 1, so that a typed 0 divides nothing.
    const float sx = v.pattern_scale[0] == 0.0f ? 1.0f : v.pattern_scale[0];
    const float sy = v.pattern_scale[1] == 0.0f ? 1.0f : v.pattern_scale[1];
    const bool scaled =
        v.pattern_scalemode == mat_scale_mode::sub || v.pattern_scalemode == mat_scale_mode::master;
    float ox = v.pattern_offset[0], oy = v.pattern_offset[1];
    if (scaled) {
        double per_sub = 1, per_master = 1;
        units_of_master(per_sub, per_master);
        const double unit = v.pattern_scalemode == mat_scale_mode::sub ? per_sub : per_master;
        // In unit modes the scale goes into the repeat length and the matrix leaves it out, or it
        // would count twice. Scale 2 at 1000 units per sub unit repeats every 2000, and an offset
        // of 1 becomes 0.5 of a repeat.
        map->repeat = {static_cast<std::int32_t>(sx * unit), static_cast<std::int32_t>(sy * unit)};
        ox /= sx;
        oy /= sy;
    }

    const float diffuse = std::clamp(v.diffuse, 0.0f, 1.0f);
    std::array<float, 3> c{diffuse, diffuse, diffuse};
    // Without reflection the texture is tinted grey by the diffuse value. Above the limit the tint
    // runs from the material's colour to white: colour 0.5, reflect 0.4 and diffuse 1 give 0.6 *
    // 0.5 + 0.4 = 0.7.
    if (v.reflect > reflective_texture_min) {
        record.material_word |= mat_reflective_bit;
        for (std::size_t i = 0; i < 3; ++i)
            c[i] = std::clamp(((1.0f - v.reflect) * v.color[i] + v.reflect) * diffuse, 0.0f, 1.0f);
    }
    map->colour = {c[0], c[1], c[2], 1.0f};
    map->colour_word = byte_of(c[1]) << 8 | byte_of(c[0]) << 16 | byte_of(diffuse) << 24 | byte_of(c[2]);

    const double a = static_cast<double>(v.pattern_angle) * std::numbers::pi / 180.0;
    const float dx = scaled ? 1.0f : sx, dy = scaled ? 1.0f : sy;
    auto& m = map->matrix;
    m.fill(0.0f);
    // At angle 0 this leaves m[0] = 1/dx and m[5] = -1/dy, so the second axis is mirrored by
    // default. The flip flag negates m[4] and m[5] and so undoes the mirroring.
    m[0] = static_cast<float>(std::cos(a)) / dx;
    m[1] = static_cast<float>(std::sin(a)) / dx;
    m[4] = static_cast<float>(std::sin(a)) / dy;
    m[5] = static_cast<float>(-std::cos(a)) / dy;
    m[10] = 1.0f;
    m[12] = ox;
    m[13] = oy;
    m[15] = 1.0f;
    if (v.has(mat_flag::pattern_flip)) {
        m[4] = -m[4];
        m[5] = -m[5];
    }
    // The map stays at its address when its ownership passes to the table, and also when the table
    // grows, so the borrowed pointer holds until release_texture or mat_apply_reset.
    record.texture = map.get();
    s.maps.emplace(&record, std::move(map));
}

void symbology_set_material_name(std::string_view name, symbology_record& record) {
    if (name.empty()) return;
    // Set elements keep their address when the set grows, and names are not removed from it, so
    // records can hold the bare pointer. Equal names share one string.
    record.material_name = state().names.emplace(name).first->c_str();
}

// Uses the material assigned to the level and colour in the current material file, so
// mat_set_design_file has to come first. With no assignment, or a palette material that cannot be
// fetched, the record gets the plain colour and the default material.
void symbology_assign_material(int level, int colour, std::uint32_t colour_word, symbology_record& record) {
    const mat_assignment a = mat_lookup_assignment(state().current_file, level, colour);
    if (a.found) {
        if (auto values = mat_fetch(a.palette, a.material)) {
            symbology_apply_material(*values, record);
            symbology_set_material_name(a.material, record);
            return;
        }
    }
    symbology_set_color(colour_word, default_material_word, record);
}

void color_words_to_values(std::uint32_t colour_word, std::uint32_t material_word,
                           std::array<float, 3>& colour, std::array<float, 8>& values) {
    colour = {static_cast<float>(colour_word::red(colour_word)) / 255.0f,
              static_cast<float>(colour_word::green(colour_word)) / 255.0f,
              static_cast<float>(colour_word::blue(colour_word)) / 255.0f};
    // Entries the two words carry nothing for are set to 1. The shininess at index 6 is passed on
    // as an exponent, not scaled to 0..1 like its neighbours.
    values = {1.0f,
              static_cast<float>(material_word::intensity(material_word)) / 255.0f,
              static_cast<float>(material_word::specular(material_word)) / 255.0f,
              1.0f,
              1.0f,
              1.0f,
              static_cast<float>(material_word::shininess_exponent(material_word)),
              static_cast<float>(material_word::transparency(material_word)) / 255.0f};
}

// A colour table wins over material values, and with neither the records return to the colours of
// their own file and the default material. The material name is used with values alone.
void mat_apply_assignment(const mat_marks& marks, const mat_values* values,
                          const std::array<std::uint32_t, 256>* colours, std::string_view material_name) {
    if (colours) {
        visit_marked(marks, [&](symbology_record& r) {
            symbology_set_color((*colours)[r.colour_index], default_material_word, r);
        });
    } else if (values) {
        visit_marked(marks, [&](symbology_record& r) {
            symbology_apply_material(*values, r);
            symbology_set_material_name(material_name, r);
        });
    } else {
        visit_marked(marks, [&](symbology_record& r) {
            symbology_set_color(colour_table_rgb(r.file_number, r.colour_index), default_material_word, r);
        });
    }
    const bool shown = state().hooks.textures_shown ? state().hooks.textures_shown()
                                                    : tessellation_globals().texture_display.load();
    // The limit applies to the byte, not to a percentage: a transmit of 0.2 gives 51 and redraws
    // everything, while 0.19 gives 48 and redraws the changed elements alone.
    if (shown || (values && byte_of(values->transmit) > partial_redraw_transmit_max))
        redraw_full();
    else
        redraw_changed_only(marks);
}

// Works in two steps: calls without redraw refill the records and remember whether any matched,
// then one call with redraw draws once for all of them and ignores the values and name.
void mat_reapply_by_name(const mat_values& values, std::string_view material_name, bool redraw) {
    auto& s = state();
    if (redraw) {
        if (s.reapplied) redraw_full();
        s.reapplied = false;
        return;
    }
    auto refill = [&](symbology_record& r) {
        // The name has to be compared before the refill, which clears it; it is then set again so
        // that the next change finds the record too.
        if (!r.material_name || material_name != r.material_name) return;
        symbology_apply_material(values, r);
        symbology_set_material_name(material_name, r);
        s.reapplied = true;
    };
    if (s.hooks.for_each_override) s.hooks.for_each_override(refill);
    for (int f = 0; f < file_count() && f < model_file_max; ++f)
        for (symbology_record* r = symbology_chain(f); r; r = r->next_of_file)
            refill(*r);
}

void mat_set_design_file(const std::string& design_file) {
    state().current_file = mat_make_file_name(design_file, "mat");
}

const std::string& mat_current_file() {
    return state().current_file;
}

void mat_free_data() {
    mat_free_all();
}

// Builds the background's own record, then reads the master's render settings. The colour passed
// in is changed only when those settings override it. Palette data is freed at the end, since the
// record and its texture no longer need it.
void mat_load_design_params(std::uint32_t& background_colour) {
    auto& s = state();
    s.background.reset();
    if (auto values = mat_fetch(background_palette, background_material)) {
        s.background = std::make_unique<symbology_record>();
        symbology_apply_material(*values, *s.background);
        symbology_set_material_name(background_material, *s.background);
    }
    if (const file_entry* master = file_table_entry(0)) {
        const std::string directory = master->directory ? *master->directory : std::string();
        const render_params p = mat_get_render_params(mat_make_file_name(directory + master->name, "mat"));
        if (p.flags & render_flag::override_background) background_colour = mat_colour_word(p.background);
    }
    mat_free_all();
}

void mat_apply_background_colour(const render_params& params) {
    constexpr int background_index = 255;
    // Unlike mat_load_design_params, this falls back to entry 255 of the master's colour table
    // when the settings do not override the background.
    const std::uint32_t colour = (params.flags & render_flag::override_background)
                                     ? mat_colour_word(params.background)
                                     : colour_table_rgb(0, background_index);
    if (view_count() == 0) return;
    view_record& main = view_at(0);
    // An unchanged colour ends here and saves a full redraw.
    if (main.background == colour) return;
    main.background = colour;
    render_frame().clear_colour_set = 0; // the renderer takes the new colour at its next clear
    redraw_full();
}

const symbology_record* mat_background_symbology() {
    return state().background.get();
}

void mat_set_apply_hooks(mat_apply_hooks hooks) {
    state().hooks = std::move(hooks);
}

// Empties the texture tables and the per-design state. The hooks and the material names stay, so
// name pointers held by records remain valid.
void mat_apply_reset() {
    auto& s = state();
    // Each map holds its own reference, so an image shared by three records is released three
    // times.
    for (auto& [record, map] : s.maps)
        texture_release(map->image);
    s.maps.clear();
    s.shared.clear();
    s.key_of_image.clear();
    s.reapplied = false;
    s.background.reset();
    s.current_file.clear();
}

// Returns false and leaves the output untouched when the map has no image; otherwise it copies
// what is needed for drawing, while the image itself stays borrowed.
bool mat_texture_use(const texture_map& map, texture_use& out) {
    if (!map.image) return false;
    out.colour_word = map.colour_word;
    out.colour = map.colour;
    std::copy(map.matrix.begin(), map.matrix.end(), out.matrix.begin());
    out.image = map.image;
    out.texture = map.image->texture;
    out.key_colour = map.image->key_colour != 0;
    mat_texture_repeat(map, out.repeat_u, out.repeat_v);
    return true;
}

void mat_texture_repeat(const texture_map& map, double& repeat_u, double& repeat_v) {
    repeat_u = map.repeat[0];
    repeat_v = map.repeat[1];
}

// Materials on displayed elements: symbology records filled from materials as the loader creates
// them, refilled when the user assigns materials, and the textures their patterns give.
//
// The loader asks for every new (file, level, colour) record; the material file of the design file
// being loaded answers with a material or with nothing, and the record gets its colours, packed
// words and texture. Assignments made in the material forms refill the records of the marked files,
// levels and colours and redraw the main view.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pn/materials/mat_record.hpp"
#include "pn/model/symbology.hpp"

struct texture_image;
struct texture_use;

/// The texture of a symbology record: its image, placement and the colour it modulates. Owned by
/// the materials module; a record holds at most one and loses it whenever it is refilled.
struct texture_map {
    std::array<float, 4> colour{1, 1, 1, 1};
    std::array<float, 16> matrix{};           ///< column-major
    std::array<std::int32_t, 2> repeat{0, 0}; ///< design units per repeat; 0: relative scaling
    std::uint32_t colour_word = 0;            ///< diffuse in bits 24-31, then red, green, blue
    texture_image* image = nullptr;           ///< shared by reference count (texture_release)
};

/// The packed material word: diffuse in bits 24-31, transmit 16-23, specular 8-15, finish 0-7, each
/// trunc(value x 255) of the value clamped to 0..1.
std::uint32_t mat_material_word(const mat_values& values);
/// 0x00RRGGBB of a colour, each component clamped to 0..1 and truncated.
std::uint32_t mat_colour_word(const std::array<float, 3>& colour);
/// Bit of the stored material word set for a reflective textured material.
inline constexpr std::uint32_t mat_reflective_bit = 0x01000000;

/// Colours from a colour word: the first colour its red, green and blue, the second scaled by its
/// intensity byte.
void color_to_symbology_values(std::uint32_t colour_word, symbology_record& record);
/// Drops the record's texture and material name; the colour word takes the material word's top byte
/// over its own lower 24 bits; the material word keeps its lower 24 bits.
void symbology_set_color(std::uint32_t colour_word, std::uint32_t material_word, symbology_record& record);
/// Colour, packed words and texture from the material's values. A material without a colour keeps
/// the colour of the record's file's colour table.
void symbology_apply_material(const mat_values& values, symbology_record& record);
/// The texture of the values' pattern, shared with any record whose image is the same.
void symbology_set_texture(const mat_values& values, symbology_record& record);
/// A non-empty name becomes the record's material name.
void symbology_set_material_name(std::string_view name, symbology_record& record);
/// The loader's call for every new record: the assigned material of the current design file, or the
/// plain colour with default_material_word.
void symbology_assign_material(int level, int colour, std::uint32_t colour_word, symbology_record& record);

/// Colour and the eight lighting values of a record's two words, as the display-set file keeps them.
void color_words_to_values(std::uint32_t colour_word, std::uint32_t material_word,
                           std::array<float, 3>& colour, std::array<float, 8>& values);

/// Which files, levels and colours an assignment changes. Any of the 2,500 files can be marked.
struct mat_marks {
    std::array<bool, model_file_max> files{};
    std::array<bool, 64> levels{};
    std::array<bool, 256> colours{};
    bool covers(const symbology_record& r) const {
        return files[r.file_number] && levels[r.level] && colours[r.colour_index];
    }
};

/// Refills the marked records with the material (values given), with given colours (colours
/// given: indexed by colour index) or with their files' colour-table colours (neither), then
/// redraws the main view: fully when textures are shown or the material is transparent beyond 50 /
/// 255, otherwise only the changed elements over the kept picture.
void mat_apply_assignment(const mat_marks& marks, const mat_values* values,
                          const std::array<std::uint32_t, 256>* colours, std::string_view material_name);
/// Refills every record (and every display-set override) that carries the material name; with
/// `redraw` set, redraws the main view when something changed since the last such call.
void mat_reapply_by_name(const mat_values& values, std::string_view material_name, bool redraw);

/// Design files: `mat_current_file` follows the design file being loaded.
void mat_set_design_file(const std::string& design_file);
const std::string& mat_current_file();
/// Frees all material data without saving.
void mat_free_data();

/// Start-up, after loading: the background material and the master's background colour when its
/// rendering parameters override it (the colour word is changed in place).
void mat_load_design_params(std::uint32_t& background_colour);
/// The record of the material "background" of "background.pal", when there is one.
const symbology_record* mat_background_symbology();

/// What the materials module asks of the program around it. Unset entries behave as below.
struct mat_apply_hooks {
    /// The colour-table colour 0xRRGGBB of a file's colour index; unset: grey 0x808080.
    std::function<std::uint32_t(int file_number, int colour_index)> colour_table_rgb;
    /// Textures switched off for the run (option -t); unset: on.
    std::function<bool()> textures_off;
    /// Whether the main view shows textures now; unset: no.
    std::function<bool()> textures_shown;
    /// Design units per sub unit and per master unit of the master file; unset: 1.
    std::function<double()> units_per_sub;
    std::function<double()> units_per_master;
    /// Full redraw of the main view, and the redraw of only the unfiltered objects over its kept
    /// picture; unset: the main view's, when the views exist.
    std::function<void()> redraw_full;
    std::function<void()> redraw_over_kept;
    /// Every display-set override symbology in use; unset: none.
    std::function<void(const std::function<void(symbology_record&)>&)> for_each_override;
};
void mat_set_apply_hooks(mat_apply_hooks hooks);

/// What drawing needs of a map (the renderer's texture hook); false when it has no image.
bool mat_texture_use(const texture_map& map, texture_use& out);
/// Design units per repeat in u and v; 0 for relative scaling (the tessellators' repeat lookup).
void mat_texture_repeat(const texture_map& map, double& repeat_u, double& repeat_v);

/// Drops every texture map and the module's state (tests, a new load).
void mat_apply_reset();

// Material records: a material's values, the palette that holds materials, and the assignment table
// of one design file with its rendering parameters.
//
// A material tells the renderer how to shade the elements that carry it: base and highlight colour,
// the shares of diffuse, specular, ambient, reflected and transmitted light, the finish, the
// refraction index, an optional pattern image and bump map, and a set of switches. Palettes (one
// palette file each) hold materials by name; every design file's material file names the palettes it
// uses and assigns one material to each (level, colour index) pair the user assigned.
//
// Callers exchange materials as `mat_values`, copied in and out: a copy owns its texts. The caches
// in mat_database.hpp own every palette and table; nobody keeps a pointer to one across a flush.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// Switches of a material (`mat_values::flags`).
namespace mat_flag {
inline constexpr std::uint32_t pixie_color = 0x0001;
inline constexpr std::uint32_t pixie_pattern = 0x0002;
inline constexpr std::uint32_t bgtrans = 0x0004; ///< the pattern's key colour is transparent
inline constexpr std::uint32_t fresnel = 0x0008;
inline constexpr std::uint32_t pattern_flip = 0x0010;
inline constexpr std::uint32_t bump_map_invert = 0x0020;
inline constexpr std::uint32_t shadows = 0x0040;
/// The bump unit is 255 (clear: 48). Set on every material read from a palette file and by a scale
/// mode other than relative.
inline constexpr std::uint32_t bump_unit_255 = 0x0100;
inline constexpr std::uint32_t radiosity = 0x0200;
/// No colour given: the element keeps the colour of its design file's colour table.
inline constexpr std::uint32_t color_not_given = 0x0400;
inline constexpr std::uint32_t specular_not_given = 0x0800;
inline constexpr std::uint32_t elevation_drape = 0x1000;  ///< `pattern_mapping elevation_drape`
inline constexpr std::uint32_t pattern_resolved = 0x2000; ///< the pattern went through its search path
inline constexpr std::uint32_t bump_resolved = 0x4000;    ///< the bump map went through its search path
} // namespace mat_flag

/// How `pattern_scale` is measured.
enum class mat_scale_mode : std::int32_t {
    relative = 0, ///< in pattern repeats
    sub = 1,      ///< in sub units of the design file
    master = 2,   ///< in master units
};

/// The bump units a stored `bump_map_scale` was divided by.
inline constexpr float mat_bump_unit_255 = 255.0f;
inline constexpr float mat_bump_unit_48 = 48.0f;

/// A material's values: everything but its name and owner. The defaults are those of a material
/// made in a palette; mat_display_set_defaults() gives those of a display set's material. Colours
/// and shares run from 0 to 1. An empty text means "none".
struct mat_values {
    std::array<float, 3> color{0.5f, 0.5f, 0.5f};
    std::array<float, 3> specular_color{1.0f, 1.0f, 1.0f};
    float transmit = 0.0f; ///< transparency
    float reflect = 0.0f;  ///< mirror reflection
    float finish = 0.9f;   ///< smoothness of the highlight
    float refract = 1.0f;  ///< refraction index
    float diffuse = 0.6f;
    float specular = 0.4f;
    float ambient = 0.1f;
    std::string pattern; ///< the pattern image's file name
    std::array<std::int32_t, 2> pattern_size{0, 0};
    std::string bump_map;        ///< the bump map's file name
    float bump_map_scale = 1.0f; ///< the file's value / bump unit, negated when inverted
    float pattern_angle = 0.0f;  ///< degrees
    std::array<float, 2> pattern_scale{1.0f, 1.0f};
    std::array<float, 2> pattern_offset{0.0f, 0.0f};
    float pattern_weight = 0.0f; ///< weight of the pattern against the base colour
    float pattern_gamma = 0.0f;  ///< 0: none
    mat_scale_mode pattern_scalemode = mat_scale_mode::relative;
    std::uint32_t flags = mat_flag::shadows;
    std::int32_t spare = -1; ///< carries nothing; never stored
    std::string comment;

    bool has(std::uint32_t flag) const { return (flags & flag) != 0; }
    void set(std::uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; }
    bool operator==(const mat_values&) const = default;
};

/// The values of a material made for a display set: grey highlight, reflect 0.4, neither colour
/// given.
mat_values mat_display_set_defaults();

/// A pattern size as every reader of the field takes it from its file: a whole number beyond the
/// 32-bit range stands at the range's edge.
std::int32_t mat_pattern_size_of(std::int64_t n);

struct mat_palette;

/// One material. In a palette, `palette` points at its owner; a display set's material names its
/// palette in `palette_name` instead and has no owner.
struct mat_record {
    std::string name; ///< found by exact, case-sensitive comparison; the first of equal names wins
    mat_palette* palette = nullptr;
    std::string palette_name;
    mat_values values;
};

/// A palette: a library of named materials, one palette file.
struct mat_palette {
    std::string name;                                   ///< the cache key, normally the normalised file name
    std::string path;                                   ///< where it was found and is written back
    std::vector<std::unique_ptr<mat_record>> materials; ///< file order
    bool changed = false;
    /// A file exists under `path` but is no palette the reader could take: it must be moved aside
    /// (mat_backup_name) before this palette may be written there.
    bool foreign_file = false;
};

/// One palette named by an assignment table.
struct mat_palette_ref {
    std::string name;
    mat_palette* palette = nullptr; ///< in the palette cache; not owned
};

/// The faces of the environment cube, in `render_params::faces`.
enum class render_face : int { top, bottom, right, left, front, back };
inline constexpr int render_face_count = 6;

/// Switches of the rendering parameters.
namespace render_flag {
inline constexpr std::uint32_t environment = 0x1;
inline constexpr std::uint32_t override_background = 0x2;
} // namespace render_flag

/// The rendering parameters of a design file.
struct render_params {
    std::array<float, 3> background{0.0f, 0.0f, 0.0f};
    float reflect_thresh = 0.01f;
    float transmit_thresh = 0.1f;
    std::int32_t reflect_bounce = 1;
    std::int32_t transmit_bounce = 4;
    std::array<std::string, render_face_count> faces; ///< image file names by render_face; empty: none
    std::uint32_t flags = 0;

    std::string& face(render_face f) { return faces[static_cast<std::size_t>(f)]; }
    const std::string& face(render_face f) const { return faces[static_cast<std::size_t>(f)]; }
    bool operator==(const render_params&) const = default;
};

/// Levels and colour indexes an assignment table covers.
inline constexpr int mat_level_min = 1;
inline constexpr int mat_level_max = 63;
inline constexpr int mat_colour_count = 256;
inline constexpr int mat_grid_levels = 64;
inline constexpr const char* mat_orphans_name = "orphans";

/// The assignment table of one material file.
struct mat_table {
    std::string name; ///< the material-file name it is cached under
    std::string path; ///< where it was read and is written back
    render_params params;
    std::vector<std::unique_ptr<mat_palette_ref>> palettes; ///< file order; no palette twice
    /// Materials the assignments name that none of the palettes holds; never written as a palette.
    mat_palette orphans{mat_orphans_name, mat_orphans_name, {}, false, false};
    /// Level x 256 + colour; not owned. Row 0 stays empty.
    std::array<mat_record*, std::size_t(mat_grid_levels) * mat_colour_count> grid{};
    bool changed = false;
    /// A file exists under `path` that is no material file: writing asks before replacing it.
    bool foreign_file = false;

    mat_record*& cell(int level, int colour) {
        return grid[static_cast<std::size_t>(level) * mat_colour_count + static_cast<std::size_t>(colour)];
    }
    mat_record* cell(int level, int colour) const {
        return grid[static_cast<std::size_t>(level) * mat_colour_count + static_cast<std::size_t>(colour)];
    }
};

/// Whether a level and colour index lie inside the table.
inline bool mat_cell_in_range(int level, int colour) {
    return level >= mat_level_min && level <= mat_level_max && colour >= 0 && colour < mat_colour_count;
}

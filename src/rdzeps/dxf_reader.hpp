// The DXF reader: drawing interchange files loaded through the same passes as design files.
//
// A DXF file is read as a sequence of group pairs (a code line, then a value line; LF or CR LF).
// The reader walks its HEADER, TABLES, BLOCKS and ENTITIES sections and hands the passes one
// element at a time: loader type 29 for a drawable entity (LINE, CIRCLE, ARC, TEXT, 3DFACE,
// POLYLINE), 135 and 136 for texts that carry motion commands and lights, 137 for the active
// viewport. INSERT entities expand their block through a stack of reader frames, each with its
// insert transform; a block that inserts itself, directly or further down, is not expanded again.
//
// Coordinates and lengths are multiplied by 1,000,000 to give design units and points are reduced
// by the loader's global origin, like those of design files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/vec.hpp"
#include "rdzeps/zeps_dxf_slot.hpp"
#include "rdzeps/zeps_element.hpp"

struct zeps_file;

/// Design units per DXF drawing unit: a master unit of the drawing's working units.
inline constexpr double dxf_design_units = double(dxf_sub_units_per_master) * dxf_design_units_per_sub;

/// What an entity element holds.
enum class dxf_kind : int {
    none = 0,
    polyface = 1, ///< polyface mesh: vertices and face records
    lines = 2,    ///< LINE, or a polyline of straight segments
    arcs = 3,     ///< CIRCLE, ARC, or a polyline with bulges
    faces = 4,    ///< 3DFACE or polygon mesh: a grid of rows x columns vertices
    text = 5,
};

/// The active viewport of the file (loader type 137).
struct dxf_viewport {
    base::Vec3 eye, target, up; ///< design units; target and eye relative to the global origin
    int width = 1024;
    int height = 768;
    double focal_length = 0; ///< pixels
};

/// One entity as read, the content of an element of loader type 29, 135 or 136.
struct zeps_dxf_entity {
    dxf_kind kind = dxf_kind::none;
    int colour = 1;            ///< group 62 (default 1)
    bool colour_given = false; ///< the entity had a group 62
    /// Points in design units relative to the global origin. Arcs: centre, then the entity's x and
    /// y axes; texts: insertion point, then the text's x and y directions. A 3DFACE holds its corners
    /// as the grid (1, 2) over (4, 3), so that the grid's outline runs through them in their order.
    std::vector<base::Vec3> vertices;
    int rows = 0;    ///< mesh rows (2 for a 3DFACE)
    int columns = 0; ///< mesh columns (2 for a 3DFACE)
    /// Polyface face records: four 0-based vertex numbers, -1 where none.
    std::vector<std::array<int, 4>> faces;
    bool closed = false;
    /// A CIRCLE or ARC (of kind arcs): the vertices are its centre and axes, the sizes its radius,
    /// start and sweep.
    bool conic = false;
    /// Arcs: radius (design units), start and sweep (radians). Polylines with bulges: the bulge of
    /// each vertex. Texts: height and width (design units).
    std::vector<double> sizes;
    int smooth_type = 0;           ///< group 75 of a polygon mesh
    base::Vec3 extrusion{0, 0, 1}; ///< unit vector
    double thickness = 0;          ///< design units
    base::Vec3 low, high;          ///< the entity's box, relative to the global origin
    std::string text;              ///< the characters of a TEXT
    std::string layer;             ///< group 8, empty when none was given
    dxf_viewport viewport;         ///< loader type 137 only
};

/// How many entities of a name a drawing holds.
struct dxf_entity_count {
    std::string name;
    std::int64_t count = 0;
};

/// The entities of the drawing's ENTITIES section (INSERTs among them, not what they insert), by
/// name, as the file's last pass met them: most first, then by name. Empty for a design file.
std::vector<dxf_entity_count> dxf_entity_counts(const zeps_file& file);

/// What the file's last pass read and passed over, most first: open lines and polylines ("flat
/// lines") and circles and arcs ("flat circles or arcs") without thickness, each time a block
/// gives them, and the drawing's own entities of kinds the reader does not read, by name. Empty for
/// a design file.
std::vector<dxf_entity_count> dxf_passed_over(const zeps_file& file);

/// Installs the DXF reader in the loader (zeps_register_dxf_reader). Call once at start-up, after
/// the placement slots are registered and before the first file is opened.
void dxf_register_reader();

/// The bytes that the records of a file's blocks may hold in all, for files opened from now on;
/// with 0 every insert reads its block from the file again. dxf_register_reader gives back the
/// default, twice the file's size and at least 64 MB (tests, to compare the two readings).
void dxf_set_block_record_budget(std::size_t bytes);

/// The most bytes the first pass may keep of what it read of a file's entities for the second
/// pass, for readings from now on; a reading that would keep more is read from the file again.
/// With nullopt (the default, which dxf_register_reader gives back) the file's own size, and at
/// least a megabyte; 0 keeps nothing (tests, to compare the two readings).
void dxf_set_kept_reading_bound(std::optional<std::size_t> bytes);

/// The viewport of a type-137 element; nullopt for any other element.
std::optional<dxf_viewport> dxf_get_active_viewport(const zeps_element& viewport_element);

// The design-file element as the loader reads it, and the element reader every pass goes through.
//
// A design file is a sequence of elements of 16-bit little-endian words. The reader fills one
// element buffer at a time: it passes over deleted elements, cuts over-long ones, maps raw element
// types to loader types, remembers shared-cell definitions and expands their instances (with their
// transform and overrides) when the file ends, and captures each element's attribute linkage key.
// Beside it are the element-level services the passes and readers share: stored numbers, range
// merging, the level filter, the clip-plane test and the transformation of element coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/vec.hpp"
#include "rdzeps/rdzeps_placement.hpp"

struct zeps_file;
struct zeps_dxf_entity;
class zeps_byte_source;

/// Room for element words in the buffer, and the most words to follow that are kept.
inline constexpr int zeps_element_words = 1024;
inline constexpr int zeps_max_words_to_follow = zeps_element_words - 2;

/// Loader types beyond the raw element types 1 to 127.
enum zeps_loader_type : int {
    zeps_type_end = 0,
    zeps_type_line = 3,
    zeps_type_line_string = 4,
    zeps_type_shape = 6,
    zeps_type_header = 9,
    zeps_type_level_symbology = 10,
    zeps_type_complex_shape = 14,
    zeps_type_ellipse = 15,
    zeps_type_arc = 16,
    zeps_type_text = 17,
    zeps_type_surface = 18,
    zeps_type_solid = 19,
    zeps_type_cone = 23,
    zeps_type_bspline_surface = 24,
    zeps_type_dxf_entity = 29,
    zeps_type_orphan_cell = 128,
    zeps_type_light_cell = 129,
    zeps_type_colour_table = 130,
    zeps_type_passed_over = 131,
    zeps_type_attachment = 132,
    zeps_type_motion_text = 133,
    zeps_type_light_text = 134,
    zeps_type_dxf_motion_text = 135,
    zeps_type_dxf_light_text = 136,
    zeps_type_dxf_viewport = 137,
};
inline constexpr int zeps_loader_type_count = 138;

/// Raw element types that the loader reads specially.
namespace zeps_raw {
inline constexpr int cell_header = 2;
inline constexpr int line = 3;
inline constexpr int line_string = 4;
inline constexpr int colour_table = 5;
inline constexpr int shape = 6;
inline constexpr int header = 9;
inline constexpr int level_symbology = 10;
inline constexpr int curve = 11;
inline constexpr int conic_curve = 13;
inline constexpr int complex_shape = 14;
inline constexpr int ellipse = 15;
inline constexpr int arc = 16;
inline constexpr int text = 17;
inline constexpr int pole_row = 21;
inline constexpr int cone = 23;
inline constexpr int bspline_surface = 24;
inline constexpr int bspline_boundary = 25;
inline constexpr int bspline_knots = 26;
inline constexpr int bspline_weights = 28;
inline constexpr int shared_cell_definition = 34;
inline constexpr int shared_cell_instance = 35;
inline constexpr int attachment = 66;
} // namespace zeps_raw

/// Fields of the header word (word 0) and the properties word (word 16).
namespace zeps_word {
inline constexpr std::uint16_t level_mask = 0x003F;
inline constexpr std::uint16_t complex_bit = 0x0080;
inline constexpr std::uint16_t deleted_bit = 0x8000;
inline constexpr int type_shift = 8;
inline constexpr std::uint16_t type_mask = 0x7F;
inline constexpr std::uint16_t end_of_design = 0xFFFF;
inline constexpr std::uint16_t colour_table_header = 0x0501;
inline constexpr std::uint16_t attachment_header = 0x0509;
inline constexpr std::uint16_t property_class_mask = 0x000F;
inline constexpr std::uint16_t property_attributes = 0x0800;
inline constexpr std::uint16_t property_bit15 = 0x8000;
inline constexpr std::uint16_t rad50_lum = 0x4E55;
inline constexpr int header_level = 8;
// Word indices of the common element header.
inline constexpr int words_to_follow = 1;
inline constexpr int range = 2;
inline constexpr int attribute_index = 15;
inline constexpr int properties = 16;
inline constexpr int symbology = 17;
inline constexpr int data = 18;
} // namespace zeps_word

/// One element as read: loader type, reference number and the element words from word 0.
/// Word 0 and word 17 may have been changed by shared-cell overrides and level symbology.
struct zeps_element {
    int type = zeps_type_end; ///< loader type; 0 at the end of the file
    int reference_number = 0; ///< 0 the master, 1 to 2499 a reference
    int stored_words = 0;     ///< element words actually held (2 + words kept), <= 1024
    std::array<std::uint16_t, zeps_element_words> words{};
    /// The DXF reader's entity for loader types 29 and 135-137, else null (owned by that reader).
    const zeps_dxf_entity* dxf_entity = nullptr;

    std::uint16_t word(int i) const {
        return i >= 0 && i < stored_words ? words[static_cast<std::size_t>(i)] : 0;
    }
    /// True when words [first, first + count) are held.
    bool has_words(int first, int count) const {
        return first >= 0 && count >= 0 && first + count <= stored_words;
    }
    int level() const { return words[0] & zeps_word::level_mask; }
    int raw_type() const { return (words[0] >> zeps_word::type_shift) & zeps_word::type_mask; }
    bool is_member() const { return (words[0] & zeps_word::complex_bit) != 0; }
    int words_to_follow() const { return words[1]; }
    std::uint16_t properties() const { return word(zeps_word::properties); }
    std::uint16_t symbology() const { return word(zeps_word::symbology); }
    int colour_index() const { return symbology() >> 8; }
};

/// The 16 doubles of a cell, insert or attachment transform: v maps to
/// matrix x ((v - subtract) x scale) + add.
struct zeps_transform {
    base::Vec3 subtract;
    base::Vec3 add;
    base::Mat3 matrix;
    double scale = 1.0;

    base::Vec3 point(const base::Vec3& v) const { return matrix * ((v - subtract) * scale) + add; }
};

// ---- Stored numbers ----------------------------------------------------------------------------

/// A 32-bit value stored high word first.
std::int32_t zeps_int32(std::uint16_t high, std::uint16_t low);
/// A 32-bit range value in offset binary (top bit inverted), high word first.
std::int32_t zeps_range_value(std::uint16_t high, std::uint16_t low);
/// The D-float at word i of the element (0.0 when the words are not held).
double zeps_element_dfloat(const zeps_element& e, int i);
/// The 32-bit value at words i, i+1, high word first (0 when not held).
std::int32_t zeps_element_int32(const zeps_element& e, int i);
/// Three D-floats at word i less the global origin.
base::Vec3 zeps_point_minus_origin(const zeps_element& e, int i);
/// Three 32-bit integers at word i less the global origin.
base::Vec3 zeps_int_point_minus_origin(const zeps_element& e, int i);
/// The rotation of the quaternion (w, x, y, z as 32-bit values / 2147483647) at word i, as a
/// matrix whose columns are the rotated axes: m[r][c] is value 3r + c of the stored order.
base::Mat3 zeps_quaternion_matrix(const zeps_element& e, int i);

// ---- The global origin and linkage ------------------------------------------------------------

/// The global origin (design units) that loaded coordinates are relative to; zero during a
/// shared-cell expansion.
struct zeps_origin_t {
    std::int32_t x = 0, y = 0, z = 0;
    base::Vec3 vec() const { return {double(x), double(y), double(z)}; }
};
zeps_origin_t zeps_origin();
void zeps_set_origin(zeps_origin_t origin);

/// The linkage key of the element read last, or null when none was found.
const zeps_linkage_key* zeps_element_linkage();
/// Forgets the linkage key (a new top-level element or file begins).
void zeps_clear_linkage();

/// The number of the element being placed (pass 2 sets it after each read).
std::int64_t zeps_element_number();
void zeps_set_element_number(std::int64_t n);
void zeps_reset_element_counters();

// ---- Reading -----------------------------------------------------------------------------------

/// Where the chain of element records of a design file breaks off before its end-of-design mark.
struct zeps_cut {
    std::size_t offset = 0;           ///< byte offset of the first record the file's end cuts short
    std::int64_t elements_before = 0; ///< whole records before it, the first and deleted ones not counted
    /// For a file that became shorter while it was read: where its elements had been read to,
    /// beyond `offset`, from bytes read before the file shrank. 0 otherwise.
    std::size_t read_to = 0;
};

/// Walks the element records of a design file, each by its words-to-follow, up to the
/// end-of-design mark or the end of the file. nullopt when every record is whole; a cut at offset 0
/// means not even the first element (the design-file header) is whole. Moves the source's window.
std::optional<zeps_cut> zeps_find_cut(zeps_byte_source& source);

/// Reads the next element of the file into the buffer and maps its type; type 0 at the end.
/// Shared-cell instances queued in the file are expanded at its end, last read first.
void zeps_next_element(zeps_file& file, zeps_element& e);

/// Reads the next member of a complex element or cell (through the file's own reader), merges its
/// range unless the file's ranges are final and runs the level filter with view 0's masks.
/// Returns whether it passes the level filter.
bool zeps_next_member(zeps_file& file, zeps_element& e);

/// True while a shared-cell instance is being expanded.
bool zeps_cell_transform_active();
/// The active cell transform (shared-cell instance or DXF block insert), or null.
const zeps_transform* zeps_cell_transform();
/// Installs the transform of a DXF block insert (saving the global origin), or with null ends it
/// (restoring the origin). For the DXF reader.
void zeps_set_insert_transform(const zeps_transform* t);
/// Ends an active shared-cell expansion, restoring the global origin.
void zeps_end_cell_expansion();
/// Drops every remembered definition and queued instance (end of loading, tests).
void zeps_reset_element_reader();

// ---- Element services --------------------------------------------------------------------------

/// Whether elements of a loader type carry a range: the drawable ones.
bool zeps_type_has_range(int type);
/// Merges the element's range into the file's range tables (types that carry a range only).
void zeps_element_range(const zeps_element& e, zeps_file& file);
/// Merges a box given in design units relative to the global origin, for the element's level.
void zeps_merge_range(zeps_file& file, int level, const base::Vec3& low, const base::Vec3& high);

/// Symbology table of the level filter: which bits of word 17 are replaced, and by what per level.
struct zeps_level_symbology {
    std::uint16_t mask = 0;
    std::array<std::uint16_t, 63> table{};
};

/// Applies level symbology (when enabled) and tells whether the element's level is on.
bool zeps_level_filter(zeps_element& e, std::uint32_t levels_1_32, std::uint32_t levels_33_64,
                       const zeps_level_symbology& symbology);

/// Whether the element's range lies on the kept side of every clip plane of the file.
bool zeps_clip_keep(const zeps_element& e, const zeps_file& file);

/// Whether zeps_transform_values can change a value of this file at this moment: false when no cell
/// transform is active and the file has neither an attachment transform nor motion commands.
bool zeps_values_transformed(const zeps_file& file);
/// Maps values (points 'p'/'o', sizes 's', directions 'u'; other letters untouched) through the
/// active cell transform, the file's attachment transform and its parametric motion for the level.
/// Without kinds every value is a point.
void zeps_transform_values(const zeps_file& file, std::span<base::Vec3> values, std::span<const char> kinds,
                           int level);

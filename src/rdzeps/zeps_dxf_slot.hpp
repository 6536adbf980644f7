// The seam between the file contexts and the DXF reader.
//
// A file whose name ends in ".dxf" is read by the DXF reader, which registers its operations here.
// Until then such a file is refused with a message. The operations work on the file's own
// zeps_file::dxf state; design files never reach them.
#pragma once

#include <cstdint>
#include <functional>

struct zeps_file;
struct zeps_element;

/// A DXF drawing's working units: one drawing unit is a master unit of 1,000 sub-units of 1,000
/// design units each, so that coordinates read in the drawing's own units.
inline constexpr std::int32_t dxf_sub_units_per_master = 1000;
inline constexpr std::int32_t dxf_design_units_per_sub = 1000;

struct zeps_dxf_reader_ops {
    /// Checks the file's bytes (zeps_file::bytes) and sets up zeps_file::dxf; false when the file
    /// is not a DXF file.
    std::function<bool(zeps_file& file)> open;
    /// Reads the next entity of the file into the element buffer as loader type 29 or 135-137;
    /// type 0 at the end.
    std::function<void(zeps_file& file, zeps_element& e)> next_element;
    /// Positions the file at its first entity again.
    std::function<void(zeps_file& file)> rewind;
    /// With true, called after a rewind: what this reading makes of the file's entities is kept
    /// for the reading after the next rewind, which goes through it instead of the file's bytes
    /// when the file and the global origin are as they were. With false, what is kept is dropped.
    std::function<void(zeps_file& file, bool keep)> keep_reading;
    /// Merges a type-29 entity's range into the file's range tables (from its own doubles).
    std::function<void(const zeps_element& e, zeps_file& file)> merge_range;
    /// Element reader of loader type 29 and the text types 135 and 136 (pass 1 and pass 2).
    std::function<void(zeps_element& e, zeps_file& file)> place_entity;
};

/// Installs the DXF reader; an empty struct removes it.
void zeps_register_dxf_reader(zeps_dxf_reader_ops ops);
const zeps_dxf_reader_ops& zeps_dxf_reader();

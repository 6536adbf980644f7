// Coordinates as users read and type them, and the names of a design file's companion files.
//
// Inside the program coordinates are design units relative to the global origin; users see and
// type absolute values in the design file's working units ("1:2:3" master, sub and positional
// units). The axis code says which origin component a value takes: 1 north (y), 2 east (x),
// 4 elevation (z); any other code is a distance and takes none.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct zeps_file;

/// Axis codes of a coordinate.
namespace coord_axis {
inline constexpr int distance = 0;
inline constexpr int north = 1;
inline constexpr int east = 2;
inline constexpr int elevation = 4;
} // namespace coord_axis

/// The global origin's component that a value of the axis takes: 0 for a distance.
std::int32_t coord_origin_of(int axis);
/// A coordinate as the program hands it out, in reports and to other programs: the value relative
/// to the origin truncated toward zero, then the origin's component added, bounded to the edge of the
/// design plane (a value that is no number counts as 0). The measure and the tag information both
/// give their points this way, so that a point reads the same in each.
std::int32_t design_coordinate(double relative, std::int32_t origin);
/// The value plus the axis's origin component, bounded to the edge of the design plane, in the file's
/// working units: "%d:%d:%d", "%d:%d" or "%d", a negative value with a leading '-'.
std::string coord_to_text(const zeps_file& file, std::int32_t value, int axis);
/// As coord_to_text for a coordinate held as a double: the sum is rounded to whole design units
/// before it is bounded.
std::string coord_value_to_text(const zeps_file& file, double value, int axis);
/// Parses working units (blanks skipped, optional '-', master units with an optional fraction,
/// optionally ":" sub-units and ":" positional units; ',' or the end stops) and removes the axis's
/// origin component. Text without a number reads as 0. A value beyond the design plane stands at
/// its edge; the result, relative to the origin, is bounded to 32 bits and never wraps.
std::int32_t coord_from_text(const zeps_file& file, std::string_view text, int axis);
/// As coord_from_text, exact: every point of the design plane keeps its value whatever the origin,
/// also where the value relative to the origin needs more than 32 bits.
double coord_value_from_text(const zeps_file& file, std::string_view text, int axis);

/// Whether the design file's view file (companion name with "pvf") exists.
bool pvf_file_exists(std::string_view design_path);
/// The old-style display-set name: the directory, the rest of the name cut to 13 characters, 'D'.
std::string dst_old_file_name(std::string_view design_path);
/// Moves an old-style display-set file to the companion name once at start-up, unless a file of
/// the new name exists; tells the user through `note` either way it moved or failed.
void dst_file_rename_old(std::string_view design_path, const std::function<void(const std::string&)>& note);
/// The display-set file to write (`path`); the old-style name to read from after a failed rename.
std::optional<std::string> dst_file_name(std::string_view design_path, std::string& path);
/// Forgets the kept old-style name (tests).
void dst_names_reset();

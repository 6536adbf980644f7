// Working units: distances in design units written and read as master units, sub units and
// positional units ("1:2:345"), with the units of a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/vec.hpp"
#include "rdzeps/zeps_file.hpp"

std::string zeps_format_distance(const zeps_file& file, std::int32_t distance);
/// Parses a distance; returns the offset at which reading stopped (text.size() at the end).
/// The value read so far is kept when it stops early.
std::size_t zeps_parse_distance(const zeps_file& file, std::string_view text, std::int32_t& distance);
/// "x,y,z" of a point relative to the global origin.
std::string zeps_format_point(const zeps_file& file, const base::Vec3& p);
/// Parses "x,y,z" (missing fields 0) into a point relative to the global origin.
base::Vec3 zeps_parse_point(const zeps_file& file, std::string_view text);

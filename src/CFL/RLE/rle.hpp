// Run-length raster files.
//
// One bilevel or 8-bit image stored as line records of runs, followed by an image block, a parameter
// block (and for 8-bit images the value counts and the value map), and a 344-byte trailer whose
// directory finds those blocks. Line records are big-endian (the image block's "MM" mark); the
// blocks and the trailer are little-endian. The trailer is written when a new file is closed, so a
// file whose writer never closed it is not recognised.
#pragma once

#include <cstdint>
#include <span>

#include "CFL/CORE/open.hpp"

namespace cfl::rle {

inline constexpr std::size_t trailer_bytes = 344;

/// The driver's table entry (standard 20).
const FormatDriver& driver();

/// True when the last 344 bytes of a file of the given bytes begin with the trailer's signature.
bool is_run_length_trailer(std::span<const std::uint8_t> last_bytes);

} // namespace cfl::rle

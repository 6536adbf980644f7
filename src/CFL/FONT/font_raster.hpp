// Symbol fonts as raster files.
//
// The window layer's bitmap font files ("FONT": a character map, a table of glyph records and their
// bitmaps) read and written as multi-image bilevel rasters: image i is glyph i, its size the glyph's
// cell, the bitmap placed in the cell at the glyph's left and top offsets.
#pragma once

#include "CFL/CORE/open.hpp"

namespace cfl::font_raster {

inline constexpr std::size_t map_at = 12;
inline constexpr std::size_t records_at = 268;
inline constexpr std::size_t record_bytes = 8;
/// The map holds glyph number + 1 in a byte, so a file carries at most 255 glyphs.
inline constexpr int max_glyphs = 255;
inline constexpr int max_side = 255;

/// The driver's table entry (standard 10).
const FormatDriver& driver();

} // namespace cfl::font_raster

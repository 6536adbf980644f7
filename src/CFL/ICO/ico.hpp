// Windows icon files: one or more square images of 16, 32 or 64 pixels with 2 or 16 colours, each
// with its colour table, colour (XOR) map and transparency (AND) map. A file is read whole at open;
// a new file is built in memory and written in one pass at close. Rows of both maps are padded to
// 32 bits on writing; reading takes padded or unpadded rows, as the image's byte count says.
#pragma once

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 9).
const FormatDriver& ico_driver();

namespace ico {
/// Header field of the active image's transparency map: (width x height + 7) / 8 bytes, bottom row
/// first, carried in the value's text.
inline constexpr int field_and_map = 630;
} // namespace ico

} // namespace cfl

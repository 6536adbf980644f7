// Windows and OS/2 device-independent bitmaps.
//
// Reads Windows (40-byte header) and OS/2 (12-byte header) bitmaps of 1, 4, 8 and 24 bits per pixel,
// uncompressed, and 4- and 8-bit run-length coded Windows files; writes Windows bitmaps of the same
// depths, run-length coding 4- and 8-bit images. Lines are delivered in file order: header field 9
// is 6 when line 0 is the bottom row, 4 when it is the top row. A written file is gathered in memory
// and goes out at close.
#pragma once

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 4).
const FormatDriver& bmp_driver();

} // namespace cfl

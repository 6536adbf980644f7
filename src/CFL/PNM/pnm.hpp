// Portable anymaps: P1 to P6 (bilevel, grey and colour, ASCII and raw).
//
// Lines go straight to and from the file; each line's start is recorded as it is passed, so that
// seeking back is direct and seeking forward reads the lines between. Samples of another maximum
// value than 255 (up to 65535, two bytes in the raw forms) are scaled to 8 bits. In the library's
// bilevel lines a set bit is white: the complement of PBM's 1 for black.
#pragma once

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 14).
const FormatDriver& pnm_driver();

} // namespace cfl

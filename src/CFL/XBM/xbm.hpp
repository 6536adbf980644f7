// X bitmaps: bilevel images kept as C text, "#define" lines for the size and hot spot, then an array
// of "0x" byte values, eight pixels to a byte with the leftmost pixel in the least significant bit.
// Rows are read in order or from the positions recorded while reading; rows are written in order.
#pragma once

#include <string>
#include <string_view>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 13).
const FormatDriver& xbm_driver();

namespace xbm {
/// The identifier made from a file name: the part after its last '/', each character other than a
/// letter or digit turned into '_', at most 31 characters.
std::string identifier_of(std::string_view file_name);
} // namespace xbm

} // namespace cfl

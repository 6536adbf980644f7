// Imagery transmission files of version 2.0: a text file header, then for each image a text
// subheader and its uncompressed data.
//
// The reader parses the file header and every image subheader field by field, and delivers lines
// of the first band of the active image: samples of 2 to 16 bits in one continuous bit stream,
// most significant bit first, or blocks of a blocked image. Any line or block can be reached
// directly. Compressed data, bilevel data and images of more than one band are refused with a
// status.
#pragma once

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 12).
const FormatDriver& nitf_driver();

} // namespace cfl

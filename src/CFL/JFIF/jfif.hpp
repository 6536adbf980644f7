// JPEG files in the JFIF interchange form.
//
// Reading decodes the whole image into memory at the first line and hands out grey or RGB lines;
// writing gathers every line in memory and compresses the image at close (baseline, quality 75,
// one component for grey data). The codec reads and writes through the handle's stream.
#pragma once

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 6).
const FormatDriver& jfif_driver();

} // namespace cfl

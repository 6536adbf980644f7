// The drivers of the ARC-system raster map products, read only. ADRG (three colour planes), ADRI
// (grey), their overviews, legends and colour patches; ASRP and USRP (colour-indexed, optionally
// run-length coded). A product is a set of interchange files: the image the user opens and the
// description files beside it (general information, source, quality), found by name, in the case
// of the image's extension or else ignoring case. Images come as 128 x 128 tiles.
#pragma once

#include <span>
#include <string_view>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The product kind of a file: 1 an ADRG or ADRI image, 2 an ADRG legend, 3 an ASRP or USRP image;
/// 0 when it is none. `bytes` are the file's first bytes (at least 1,024 when the file has them).
int cfl_is_arc(std::string_view name, std::span<const std::uint8_t> bytes);

/// The entry for the library's table: detects the products and opens them by name.
const FormatDriver& arc_driver();

} // namespace cfl

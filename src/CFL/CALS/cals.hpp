// The CALS raster driver: bilevel images behind a 2,048-byte text header of sixteen 128-byte
// records, in either of its two layouts (the older one opening with "srcdocid:", the newer with
// "specversion:"). A Type I file holds one CCITT Group 4 coded image; a Type II file holds its
// page inside an office document stream (which may also stand alone, without the text header),
// Group 4 coded or as plain bits, whole or in 512 x 512 tiles.
//
// One page is read and written; the pages after the first of a document are read past.
#pragma once

#include <span>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// Whether the first bytes are a CALS text header.
bool cfl_is_cals(std::span<const std::uint8_t> first_bytes);

/// The driver's entry for the library's table (standard 11).
const FormatDriver& cals_driver();

} // namespace cfl

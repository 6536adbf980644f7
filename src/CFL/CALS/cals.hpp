// The CALS raster driver: bilevel images behind a 2,048-byte text header of sixteen 128-byte
// records, in either of its two layouts (the older one opening with "srcdocid:", the newer with
// "specversion:"), the raster being one CCITT Group 4 coded image (Type I).
//
// Type II files, whose raster comes inside an office document stream, are refused with status
// feature_cals rather than misread.
#pragma once

#include <span>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// Whether the first bytes are a CALS text header.
bool cfl_is_cals(std::span<const std::uint8_t> first_bytes);

/// The driver's entry for the library's table (standard 11).
const FormatDriver& cals_driver();

} // namespace cfl

// PCX image files: bilevel, 8-bit (grey or with a 16- or 256-entry palette) and true colour in
// three planes, run-length coded or (for reading) uncoded. Written files are run-length coded,
// version 5, with a 256-entry palette at the end for one-plane 8-bit images.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 5).
const FormatDriver& pcx_driver();

namespace pcx {
/// Run-length codes one plane-line of bytes, padded with zero bytes to bytes_per_line.
void encode_plane(std::span<const std::uint8_t> bytes, int bytes_per_line, std::vector<std::uint8_t>& out);
} // namespace pcx

} // namespace cfl

// HRF tiled rasters: one layer of bilevel (run-coded or plain), 8-bit or 24-bit tiles behind a
// fixed header area, with a tile directory at the end of the file that the layer block points to.
// Lines are cut out of rows of tiles, and written lines gathered into them, by the library's tiling.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 19).
const FormatDriver& hrf_driver();

namespace hrf {
/// Codes one row of packed bits (first pixel in the most significant bit), appended to out.
void encode_bits_row(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out);
/// Decodes one row of row.size() bytes from coded data starting at at; false when the data is cut
/// short or holds an invalid header byte.
bool decode_bits_row(std::span<const std::uint8_t> coded, std::size_t& at, std::span<std::uint8_t> row);
} // namespace hrf

} // namespace cfl

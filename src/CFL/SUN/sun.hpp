// Sun rasterfiles in either byte order: 1, 8, 24 and 32 bits a pixel, standard, byte-encoded
// (run-length) and RGB types, with or without a colour map. Written files are big-endian, 1-bit
// images byte-encoded and deeper ones of the standard type, line by line straight to the file.
// Standard colour pixels are stored blue, green, red (a 32-bit pixel's pad byte first); the RGB
// type stores red, green, blue.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 15).
const FormatDriver& sun_driver();

namespace sun {
/// Byte-encodes line bytes (escape 0x80), appended to out.
void encode_bytes(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
} // namespace sun

} // namespace cfl

// PostScript output: a raster image as a one-page program that prints it in grey, turned to
// landscape and scaled to a letter page with half-inch margins. Write-only: nothing detects it.
// Pixels go out as two hexadecimal digits of an 8-bit grey value, 40 pixels to a text line.
#pragma once

#include <cstdint>
#include <string>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The writer's entry for the library's table (standard 21; no detection).
const FormatDriver& ps_driver();

namespace ps {
/// The grey of an 8-bit colour: (77 r + 150 g + 29 b) / 256, truncated.
std::uint8_t grey_of(std::uint8_t r, std::uint8_t g, std::uint8_t b);
/// The placement line that maps the unit square onto the page for a width x height image.
std::string placement_line(int width, int height);
} // namespace ps

} // namespace cfl

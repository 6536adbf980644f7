// TARGA image files: colour-mapped, true-colour and grey images, uncompressed or run-length coded.
//
// Reads image types 1-3 and 9-11 of 8, 16, 24 and 32 bits a pixel; writes 8-bit (colour-mapped or
// grey) and 24-bit images, raw or run-length. Lines come in file order; header field 9 tells which
// row is first. Run-length files are decoded whole at the first line.
#pragma once

#include <cstdint>
#include <vector>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 3). Having no signature, TARGA is tried last.
const FormatDriver& targa_driver();

namespace targa {
/// Run-length packets of one line of pixels of `size` bytes each (compared whole), appended to out.
void encode_line(const std::uint8_t* pixels, int width, int size, std::vector<std::uint8_t>& out);
} // namespace targa

} // namespace cfl

// GIF files: the first image of a GIF87a or GIF89a file is read, single-image GIF87a files with a
// 256-entry colour table are written. Both directions hold the whole image in memory: reading
// decodes it at the first line, writing codes it when the last line arrives. Lines are one byte per
// pixel (colour-table indices), or bilevel words for two-colour files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 2).
const FormatDriver& gif_driver();

namespace gif {

/// Codes pixels (each below 2^8) as GIF LZW data with minimum code size 8, packed least significant
/// bit first: the bytes before their division into sub-blocks.
std::vector<std::uint8_t> lzw_encode(std::span<const std::uint8_t> pixels);

/// How a decode ended.
enum class DecodeResult { complete, corrupt };

/// Decodes LZW data of minimum code size 2 to 8 into exactly out.size() pixels. A full table stays
/// frozen until the next clear code. Data that ends before the pixels are complete, or a code that is
/// neither known nor the next to be assigned, is corrupt (out is then zero beyond what was decoded).
DecodeResult lzw_decode(std::span<const std::uint8_t> data, int minimum_code_size,
                        std::span<std::uint8_t> out);

} // namespace gif
} // namespace cfl

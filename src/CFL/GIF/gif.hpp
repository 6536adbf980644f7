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
enum class DecodeResult {
    complete, ///< every pixel decoded
    cut,      ///< the data (or an end code) came before the last pixel
    corrupt,  ///< a code that is neither known nor the next to be assigned, or a bad code size
};

/// What a decode gave: how it ended and the pixels decoded from the start of the output.
struct Decoded {
    DecodeResult result = DecodeResult::corrupt;
    std::size_t pixels = 0;
};

/// Decodes LZW data of minimum code size 2 to 8 into out.size() pixels, out zero beyond the pixels
/// decoded. A full table stays frozen until the next clear code. Decoding stops where the data or
/// the codes end, and at the first code that cannot be decoded.
Decoded lzw_decode(std::span<const std::uint8_t> data, int minimum_code_size, std::span<std::uint8_t> out);

} // namespace gif
} // namespace cfl

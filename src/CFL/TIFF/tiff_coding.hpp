// The byte-stream coders of TIFF strips and tiles: LZW (compression 5) and PackBits (compression
// 32773).
//
// LZW codes are 9 to 12 bits wide, most significant bit first; 256 clears the table and 257 ends the
// data. The decoders are told the length of their input and never read or write past either buffer:
// what a cut or damaged stream holds up to the fault is delivered and the fault reported.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cfl {

/// How a decode ended.
enum class CodingResult {
    complete, ///< the output is full or the data ended properly
    damaged,  ///< a code that cannot be in the table, or the input ended first
};

/// Decodes one LZW strip, appending at most `limit` bytes to out. Only codes already in the table and
/// the next code to be assigned are accepted; a stream that does not start with Clear starts from the
/// table a Clear leaves.
CodingResult tif_lzw_decode(std::span<const std::uint8_t> coded, std::vector<std::uint8_t>& out,
                            std::size_t limit);

/// The same into out from its start, what it held replaced: a buffer kept from strip to strip is
/// reused as it is, without being cleared first.
CodingResult tif_lzw_decode_replacing(std::span<const std::uint8_t> coded, std::vector<std::uint8_t>& out,
                                      std::size_t limit);

/// Codes bytes as one LZW strip (Clear first, End-of-Information last); the table is cleared after
/// code 4094 is assigned. Returns the coded bytes.
std::vector<std::uint8_t> tif_lzw_encode(std::span<const std::uint8_t> source);

/// Decodes PackBits packets until `limit` bytes have been appended to out or the input ends; bytes a
/// packet holds beyond the limit are dropped. `consumed` receives the coded bytes used. damaged when
/// the input ended before the limit was reached.
CodingResult tif_packbits_decode(std::span<const std::uint8_t> coded, std::vector<std::uint8_t>& out,
                                 std::size_t limit, std::size_t& consumed);

/// The same into out from its start, what it held replaced (see tif_lzw_decode_replacing).
CodingResult tif_packbits_decode_replacing(std::span<const std::uint8_t> coded,
                                           std::vector<std::uint8_t>& out, std::size_t limit,
                                           std::size_t& consumed);

/// Decodes the PackBits packets of one piece of a strip into out at `written` (advanced), until
/// `limit` bytes are there; bytes beyond the limit are dropped. Unless the piece is the strip's
/// last, a packet not wholly in it is left for the next piece. Returns the coded bytes used. A last
/// piece that leaves `written` below the limit is damaged or short.
std::size_t tif_packbits_decode_piece(std::span<const std::uint8_t> coded, bool last,
                                      std::span<std::uint8_t> out, std::size_t limit, std::size_t& written);

/// Codes bytes as PackBits in packets of at most 64 bytes; appends to out.
void tif_packbits_encode(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& out);

} // namespace cfl

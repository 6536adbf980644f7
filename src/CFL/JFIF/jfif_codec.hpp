// The JPEG codec behind the JFIF driver: decoding a stream from the handle's stream into a buffer
// of pixels, and coding a buffer of pixels into the handle's stream. The codec's fatal errors end the
// operation with a false result; its messages go to the error report while debugging.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CFL/CORE/cfile.hpp"

namespace cfl::jfif {

/// Colour-space codes of the driver.
inline constexpr int space_none = 0;
inline constexpr int space_grey = 1;
inline constexpr int space_rgb = 2;
inline constexpr int space_ycbcr = 3;
inline constexpr int space_yiq = 4;
inline constexpr int space_cmyk = 5;

struct Decoder;
struct DecoderDeleter {
    void operator()(Decoder* d) const;
};
using DecoderHandle = std::unique_ptr<Decoder, DecoderDeleter>;

struct StreamHeader {
    int width = 0, height = 0;
    int colour_space = space_none;
    int components = 0; ///< of the decoded output: 1 grey, 3 RGB, 4 four-band
};

/// Reads the stream's header from the handle's current position; null when it is not a JPEG
/// stream the codec can decode (the reason is reported while debugging).
DecoderHandle start_decoding(CFILE& h, StreamHeader& header);
/// Decodes every row into pixels (components x width x height bytes, rows top first, RGB per pixel).
bool finish_decoding(Decoder& d, std::vector<std::uint8_t>& pixels);

/// Codes width x height pixels of 1 or 3 components (RGB per pixel) at the quality into the handle's
/// stream; false on a codec error or when the stream refused bytes.
bool encode(CFILE& h, const std::uint8_t* pixels, int width, int height, int components, int quality);

} // namespace cfl::jfif

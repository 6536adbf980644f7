// The 32-bit colour word the layers pass between them: red in the low byte, green in the next,
// blue in the third. The high byte is not colour (the window layer marks palette indices there).
#pragma once

#include <cstdint>

namespace base {

/// The three 8-bit components of a colour word.
struct Rgb8 {
    std::uint8_t red = 0, green = 0, blue = 0;
};

/// The components of a colour word; its high byte is ignored.
constexpr Rgb8 unpack_rgb(std::uint32_t word) {
    constexpr unsigned byte_bits = 8, byte_mask = 0xFF;
    return {std::uint8_t(word & byte_mask), std::uint8_t(word >> byte_bits & byte_mask),
            std::uint8_t(word >> 2 * byte_bits & byte_mask)};
}

/// The colour word of three components, each taken modulo 256; the high byte is 0.
constexpr std::uint32_t pack_rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    constexpr unsigned byte_bits = 8, byte_mask = 0xFF;
    return (red & byte_mask) | (green & byte_mask) << byte_bits | (blue & byte_mask) << 2 * byte_bits;
}

} // namespace base

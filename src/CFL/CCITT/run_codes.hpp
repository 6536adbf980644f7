// The run-length codes of T.4 and their look-up tables, shared by the coder's decoders and encoder.
//
// Codes are given as written in the recommendation (first bit on the left). The decoders look codes up
// by the next 13 bits of the stream taken least significant bit first: an entry is run x 16 + code
// length, 0 for no code; runs of 64 or more are make-up codes (entries of 1024 or more).
#pragma once

#include <array>
#include <cstdint>

namespace cfl::ccitt {

struct RunCode {
    std::uint16_t run;
    std::uint8_t length; ///< bits
    std::uint16_t bits;  ///< the code, first bit most significant
};

inline constexpr int lookup_bits = 13;
inline constexpr int lookup_size = 1 << lookup_bits;
inline constexpr std::uint16_t makeup_entry = 1024;
inline constexpr int largest_makeup = 2560;

/// The 8,192-entry look-up table of a colour (0 white, 1 black).
const std::array<std::uint16_t, lookup_size>& run_lookup(int colour);
/// The terminating code of a run below 64 and the make-up code of a multiple of 64 up to 2560.
RunCode terminating_code(int colour, int run);
RunCode makeup_code(int colour, int run);

/// A code's bits in stream order (first bit in bit 0).
constexpr std::uint32_t stream_order(std::uint32_t bits, int length) {
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i)
        if (bits & (1u << (length - 1 - i))) r |= 1u << i;
    return r;
}

} // namespace cfl::ccitt

#include "base/dfloat.hpp"

#include <bit>
#include <cmath>

namespace base {

namespace {

constexpr std::uint16_t sign_bit = 0x8000;
constexpr int exponent_shift = 7;
constexpr std::uint16_t exponent_mask = 0xFF;
constexpr std::uint16_t top_fraction_mask = 0x7F;
constexpr int exponent_excess = 128;
// A D-float's biased exponent e stands for 2^(e - 129) with a leading 1; IEEE's bias is 1023.
constexpr std::uint64_t ieee_from_dfloat_bias = 894;

bool all_zero(const DFloatWords& w) {
    return w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0;
}

} // namespace

double zeps_dfloat_to_double(const DFloatWords& w) {
    if (all_zero(w)) return 0.0;
    std::uint64_t sign = (w[0] & sign_bit) ? 1 : 0;
    std::uint64_t exponent = (w[0] >> exponent_shift) & exponent_mask;
    // Seven fraction bits in word 0 and 48 in words 1-3: 55 in all, of which IEEE keeps the top 52.
    std::uint64_t fraction = static_cast<std::uint64_t>(w[0] & top_fraction_mask) << 48 |
                             static_cast<std::uint64_t>(w[1]) << 32 | static_cast<std::uint64_t>(w[2]) << 16 |
                             w[3];
    std::uint64_t bits = sign << 63 | (exponent + ieee_from_dfloat_bias) << 52 | fraction >> 3;
    return std::bit_cast<double>(bits);
}

double dfloat_to_double(const DFloatWords& w) {
    if (all_zero(w)) return 0.0;
    int e = ((w[0] >> exponent_shift) & exponent_mask) - exponent_excess;
    // Each step is exact but the last addition, which rounds the 56-bit significand once.
    double f = ((((static_cast<double>(w[3]) / 65536.0 + w[2]) / 65536.0 + w[1]) / 65536.0) +
                (128 + (w[0] & top_fraction_mask))) /
               256.0;
    // 2^e is a normal double for every e in -128..127, so the product is exact.
    double value = f * std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
    return (w[0] & sign_bit) ? -value : value;
}

DFloatWords double_to_dfloat(double x) {
    // Not a number has no D-float form (it would be a reserved operand); it is stored as zero.
    if (x == 0.0 || std::isnan(x)) return {0, 0, 0, 0};
    const std::uint16_t sign = std::signbit(x) ? sign_bit : 0;
    // x = f * 2^e with 0.5 <= |f| < 1; the D-float's exponent field holds e + 128.
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto ieee_exponent = static_cast<std::int64_t>(bits >> 52 & 0x7FF);
    const std::int64_t field = ieee_exponent - static_cast<std::int64_t>(ieee_from_dfloat_bias);
    if (field > 255) {
        // Beyond the range (infinity too): the largest magnitude that a double gives back exactly.
        return {static_cast<std::uint16_t>(sign | 0x7FFF), 0xFFFF, 0xFFFF, 0xFFF8};
    }
    if (field < 1) return {0, 0, 0, 0}; // below 2^-128, subnormal doubles included
    // The 52 fraction bits below the hidden bit become the top of the D-float's 55; the lowest
    // three stay 0, so the conversion is exact.
    const std::uint64_t fraction = (bits & ((std::uint64_t{1} << 52) - 1)) << 3;
    return {static_cast<std::uint16_t>(sign | field << exponent_shift | (fraction >> 48 & top_fraction_mask)),
            static_cast<std::uint16_t>(fraction >> 32), static_cast<std::uint16_t>(fraction >> 16),
            static_cast<std::uint16_t>(fraction)};
}

} // namespace base

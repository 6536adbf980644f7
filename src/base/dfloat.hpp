// VAX D-floating doubles as stored in design files: four 16-bit words, most significant word first.
//
// Two readers exist on purpose and must stay apart: the loader's truncates the three lowest fraction
// bits, the writer module's rounds to the nearest double. Files depend on both behaviours.
#pragma once

#include <array>
#include <cstdint>

namespace base {

using DFloatWords = std::array<std::uint16_t, 4>;

/// The loader's conversion: four zero words give 0.0; otherwise sign, exponent + 894 as the biased
/// IEEE exponent, and the 55 fraction bits shifted right by 3 (truncated, no rounding).
double zeps_dfloat_to_double(const DFloatWords& w);

/// The writer module's conversion: the D-float's value rounded to the nearest double (ties to even).
double dfloat_to_double(const DFloatWords& w);

/// The only conversion the other way. Zero of either sign gives four zero words. Values beyond the
/// D-float range saturate to the largest magnitude of their sign; values too small to represent give
/// zero. Exact for every representable double (the lowest three bits of word 3 are 0).
DFloatWords double_to_dfloat(double x);

} // namespace base

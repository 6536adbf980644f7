/*
 * Checks the conversion of doubles to four 16-bit D-float words and back through two readers. Word
 * 0 holds the sign, an 8-bit exponent field and the top seven fraction bits, and the other words
 * carry the fraction on downwards. The value is a fraction in [0.5, 1) times 2^(field - 128), with
 * the fraction's leading bit not stored. The writer leaves the lowest three bits clear, which is
 * why both readers give its input back exactly.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

#include "base/dfloat.hpp"

namespace {

using base::DFloatWords;

TEST(DFloat, KnownValuesBothWays) {
    struct Case {
        double value;
        DFloatWords words;
    };
    // 100.0 is 0.78125 * 2^7, so the field is 135 (0x87). Without its leading bit the fraction
    // leaves 0x48, and 0x87 << 7 | 0x48 is 0x43C8.
    const Case cases[] = {
        {1.0, {0x4080, 0, 0, 0}},     {-0.5, {0xC000, 0, 0, 0}},
        {0.5, {0x4000, 0, 0, 0}},     {2.0, {0x4100, 0, 0, 0}},
        {0.75, {0x4040, 0, 0, 0}},    {1.0 + 0x1p-52, {0x4080, 0, 0, 0x0008}},
        {100.0, {0x43C8, 0, 0, 0}},   {0x1p-128, {0x0080, 0, 0, 0}},
        {0x1p126, {0x7F80, 0, 0, 0}}, {std::ldexp(1.0 - 0x1p-53, 127), {0x7FFF, 0xFFFF, 0xFFFF, 0xFFF8}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::double_to_dfloat(c.value), c.words) << c.value;
        EXPECT_EQ(base::dfloat_to_double(c.words), c.value) << c.value;
        EXPECT_EQ(base::zeps_dfloat_to_double(c.words), c.value) << c.value;
    }
}

TEST(DFloat, ZeroOfEitherSign) {
    EXPECT_EQ(base::double_to_dfloat(0.0), (DFloatWords{0, 0, 0, 0}));
    EXPECT_EQ(base::double_to_dfloat(-0.0), (DFloatWords{0, 0, 0, 0}));
    EXPECT_EQ(base::dfloat_to_double({0, 0, 0, 0}), 0.0);
    EXPECT_EQ(base::zeps_dfloat_to_double({0, 0, 0, 0}), 0.0);
}

TEST(DFloat, ReadersDifferOnlyInTheLowestThreeBits) {
    // Word 3's lowest three bits lie below a double's precision: the loader drops them, the writer
    // module rounds them (ties to even).
    struct Case {
        std::uint16_t word3;
        double truncated, rounded;
    };
    const Case cases[] = {
        {0x0003, 1.0, 1.0},           // below half an ulp
        {0x0004, 1.0, 1.0},           // a tie, to the even 1.0
        {0x0005, 1.0, 1.0 + 0x1p-52}, // above half
        {0x0007, 1.0, 1.0 + 0x1p-52},
        {0x000C, 1.0 + 0x1p-52, 1.0 + 0x1p-51}, // a tie from an odd value goes up
        {0xFFFF, 1.0 + 0x1p-52 * 0x1FFF, 1.0 + 0x1p-52 * 0x2000},
    };
    for (const Case& c : cases) {
        // One ulp of 1.0 is 8 in word 3, so 4 is exactly half. 0x000C is one and a half ulps:
        // truncating gives one, rounding to even gives two.
        DFloatWords w{0x4080, 0, 0, c.word3};
        EXPECT_EQ(base::zeps_dfloat_to_double(w), c.truncated) << c.word3;
        EXPECT_EQ(base::dfloat_to_double(w), c.rounded) << c.word3;
        w[0] |= 0x8000;
        EXPECT_EQ(base::zeps_dfloat_to_double(w), -c.truncated) << c.word3;
        EXPECT_EQ(base::dfloat_to_double(w), -c.rounded) << c.word3;
    }
    // Rounding that carries through every word into the exponent.
    EXPECT_EQ(base::dfloat_to_double({0x40FF, 0xFFFF, 0xFFFF, 0xFFFC}), 2.0);
    // Dropping the low bits leaves all 52 fraction bits of the double set, one ulp below 2.0.
    EXPECT_EQ(base::zeps_dfloat_to_double({0x40FF, 0xFFFF, 0xFFFF, 0xFFFC}), 2.0 - 0x1p-52);
}

// The hidden leading bit is still added when the field is 0: 0.5 + 1/256 = 129/256, scaled by
// 2^-128.
TEST(DFloat, ExponentFieldZeroIsConvertedLikeAnyOther) {
    EXPECT_EQ(base::dfloat_to_double({0x0001, 0, 0, 0}), 129.0 / 256.0 * 0x1p-128);
    EXPECT_EQ(base::zeps_dfloat_to_double({0x0001, 0, 0, 0}), 129.0 / 256.0 * 0x1p-128);
}

TEST(DFloat, RoundTripsEveryRepresentableDouble) {
    std::mt19937_64 random(12345);
    // These exponents span the whole range: 0.5 * 2^-127 is the smallest value, 2^-128, and a
    // fraction below 1 keeps 2^127 out of reach.
    std::uniform_int_distribution<int> exponent(-127, 127);
    std::uniform_real_distribution<double> fraction(0.5, 1.0);
    for (int i = 0; i < 20000; ++i) {
        double x = std::ldexp(fraction(random), exponent(random)) * (i % 2 ? -1 : 1);
        DFloatWords w = base::double_to_dfloat(x);
        EXPECT_EQ(w[3] & 7, 0) << x;
        ASSERT_EQ(base::dfloat_to_double(w), x);
        ASSERT_EQ(base::zeps_dfloat_to_double(w), x);
    }
}

TEST(DFloat, OutOfRangeSaturatesOrBecomesZero) {
    const DFloatWords largest{0x7FFF, 0xFFFF, 0xFFFF, 0xFFF8};
    const DFloatWords most_negative{0xFFFF, 0xFFFF, 0xFFFF, 0xFFF8};
    const double inf = std::numeric_limits<double>::infinity();
    // 2^127 is 0.5 * 2^128 and would need field 256, one more than eight bits hold.
    EXPECT_EQ(base::double_to_dfloat(0x1p127), largest);
    EXPECT_EQ(base::double_to_dfloat(1e300), largest);
    EXPECT_EQ(base::double_to_dfloat(inf), largest);
    EXPECT_EQ(base::double_to_dfloat(-1e300), most_negative);
    EXPECT_EQ(base::double_to_dfloat(-inf), most_negative);
    // Below the smallest D-float (2^-128): zero, never a wrapped exponent.
    EXPECT_EQ(base::double_to_dfloat(0x1p-129), (DFloatWords{0, 0, 0, 0}));
    EXPECT_EQ(base::double_to_dfloat(-1e-300), (DFloatWords{0, 0, 0, 0}));
    EXPECT_EQ(base::double_to_dfloat(std::numeric_limits<double>::denorm_min()), (DFloatWords{0, 0, 0, 0}));
    EXPECT_EQ(base::double_to_dfloat(std::numeric_limits<double>::quiet_NaN()), (DFloatWords{0, 0, 0, 0}));
    // The saturated value reads back as the largest double below 2^127.
    EXPECT_EQ(base::dfloat_to_double(largest), std::ldexp(1.0 - 0x1p-53, 127));
}

} // namespace

/*
 * Checks the conversions between text and numbers. The prefix parsers return an optional value and
 * the count of characters used, the whole-text parsers refuse anything left over but blanks and
 * tabs, and the leading forms turn a missing number into zero. The shortest text of a double is
 * then fed back through the whole-text parser and must give the same value.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

#include "base/number_text.hpp"

namespace {

TEST(NumberText, DoublePrefixLikeStrtod) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        std::optional<double> value;
        std::size_t used;
    };
    // The count includes the blanks passed over: two of them and "-2e3" make 6. An exponent
    // without digits is given back, so "1e+" uses 1, and "0x10" stops after its 0.
    const Case cases[] = {
        {"1.5xyz", 1.5, 3},       {" \t-2e3 rest", -2000.0, 6},
        {"+.5", 0.5, 3},          {"5.", 5.0, 2},
        {"1e", 1.0, 1},           {"1e+", 1.0, 1},
        {"-0", -0.0, 2},          {"0x10", 0.0, 1},
        {"1e400", inf, 5},        {"-1e400", -inf, 6},
        {"1e-400", 0.0, 6},       {"inf", inf, 3},
        {"12,5", 12.0, 2},        {"abc", std::nullopt, 0},
        {"+-1", std::nullopt, 0}, {"", std::nullopt, 0},
        {"  ", std::nullopt, 0},  {".", std::nullopt, 0},
        {"\n1", std::nullopt, 0}, // only blanks and tabs are passed
    };
    for (const Case& c : cases) {
        // No case expects 99, so a parser that leaves the count untouched on failure is caught.
        std::size_t used = 99;
        auto v = base::parse_double_prefix(c.text, &used);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
        // -0.0 and 0.0 compare equal, so the sign needs a check of its own.
        if (c.value) {
            EXPECT_EQ(std::signbit(*v), std::signbit(*c.value)) << c.text;
        }
    }
    EXPECT_TRUE(std::isnan(*base::parse_double_prefix("nan")));
    EXPECT_EQ(base::parse_double_prefix("4.9e-324"), std::numeric_limits<double>::denorm_min());
}

TEST(NumberText, WholeTextParsing) {
    EXPECT_EQ(base::parse_double(" 3.25 "), 3.25);
    EXPECT_EQ(base::parse_double("3.25x"), std::nullopt);
    EXPECT_EQ(base::parse_double(""), std::nullopt);
    EXPECT_EQ(base::parse_int(" -17\t"), -17);
    EXPECT_EQ(base::parse_int("17.0"), std::nullopt);
    EXPECT_EQ(base::parse_int("1 2"), std::nullopt);
}

TEST(NumberText, IntPrefixLikeAtolButSaturating) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
        std::size_t used;
    };
    // A value out of range is clamped but its digits are all consumed, so a caller goes on after
    // the whole number: max + 1 gives max and uses 19.
    const Case cases[] = {
        {"  -42abc", -42, 5},
        {"+7", 7, 2},
        {"007", 7, 3},
        {"9223372036854775807", max, 19},
        {"9223372036854775808", max, 19},
        {"99999999999999999999999", max, 23},
        {"-9223372036854775808", min, 20},
        {"-99999999999999999999999", min, 24},
        {"-", std::nullopt, 0},
        {"- 1", std::nullopt, 0},
        {"x1", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        std::size_t used = 99;
        EXPECT_EQ(base::parse_int_prefix(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    EXPECT_EQ(base::leading_int("abc"), 0);
    EXPECT_EQ(base::leading_int("12abc"), 12);
    EXPECT_EQ(base::leading_double("x"), 0.0);
    EXPECT_EQ(base::leading_double("2.5e1m"), 25.0);
}

TEST(NumberText, ShortestTextReadsBackExactly) {
    EXPECT_EQ(base::double_to_text(0.1), "0.1");
    EXPECT_EQ(base::double_to_text(1e30), "1e+30");
    EXPECT_EQ(base::double_to_text(-2.5), "-2.5");
    EXPECT_EQ(base::double_to_text(0.0), "0");
    EXPECT_EQ(base::double_to_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(base::double_to_text(-std::numeric_limits<double>::quiet_NaN()), "nan");
    std::mt19937_64 random(7);
    for (int i = 0; i < 10000; ++i) {
        // Random bit patterns reach every size of exponent, subnormals too. NaN is skipped because
        // it never equals itself.
        double x = std::bit_cast<double>(random());
        if (!std::isfinite(x)) continue;
        ASSERT_EQ(base::parse_double(base::double_to_text(x)), x) << base::double_to_text(x);
    }
}

} // namespace

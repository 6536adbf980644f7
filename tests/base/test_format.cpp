// base::format against the C library's snprintf in the "C" locale.
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "base/format.hpp"
#include "base/number_text.hpp"
#include "locale_fixture.hpp"

namespace {

// The first call only measures; GCC's truncation check cannot tell that from a short buffer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
template <typename... Args> std::string c_format(const char* fmt, Args... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

#define EXPECT_LIKE_PRINTF(fmt, ...)                                                                         \
    EXPECT_EQ(base::format(fmt, __VA_ARGS__), c_format(fmt, __VA_ARGS__)) << "format " << fmt

void check_against_printf() {
    // Integers: width, precision, flags, bases, extremes.
    EXPECT_LIKE_PRINTF("%d|%i|%5d|%-5d|%05d|%+d|% d", 42, -42, 42, 42, -42, 42, 42);
    EXPECT_LIKE_PRINTF("%.3d|%8.3d|%-8.3d|%08.3d|%.0d|%5.0d|", 7, -7, 7, 7, 0, 0);
    EXPECT_LIKE_PRINTF("%ld|%lld|%lu", std::numeric_limits<long>::min(),
                       std::numeric_limits<long long>::max(), std::numeric_limits<unsigned long>::max());
    EXPECT_LIKE_PRINTF("%x|%X|%#x|%#X|%#x|%o|%#o|%#o|%#.3o", 255u, 255u, 255u, 255u, 0u, 8u, 8u, 0u, 8u);
    EXPECT_LIKE_PRINTF("%.8x|%08X|%#010x|%-#10x|", 0x740fu, 0xabcu, 0x1234u, 0x1234u);
    EXPECT_LIKE_PRINTF("%u|%x|%o", -1, -1, -1); // negative int wraps at 32 bits
    EXPECT_LIKE_PRINTF("%lu|%lx", -1L, -2L);    // and long at 64
    EXPECT_LIKE_PRINTF("%hd|%zu|%zd", 12, std::size_t{77}, std::ptrdiff_t{-3});
    EXPECT_LIKE_PRINTF("%*d|%-*d|%*d|%.*d|%.*d", 6, 1, 6, 2, -6, 3, 4, 5, -1, 6);
    // Characters and texts.
    EXPECT_LIKE_PRINTF("%c|%3c|%-3c|", 'a', 'b', 'c');
    EXPECT_LIKE_PRINTF("%s|%10s|%-10s|%.2s|%10.2s|%.0s|", "text", "right", "left", "cut", "cut", "gone");
    EXPECT_LIKE_PRINTF("%%|%s%%", "x");
    static int anchor = 0;
    EXPECT_LIKE_PRINTF("%p|%p|%20p", static_cast<const void*>(&anchor), static_cast<const void*>(nullptr),
                       static_cast<const void*>(&anchor));
    // Fixed notation.
    EXPECT_LIKE_PRINTF("%f|%.0f|%.1f|%.2f|%10.3f|%-10.3f|%010.3f|%+f|% f", 3.14159265, 2.5, 0.05, 1.005,
                       -3.14159, 3.14159, -3.14159, 1.0, 1.0);
    EXPECT_LIKE_PRINTF("%#.0f|%#f|%.3f|%.0f|%.0f|%.0f", 3.0, 1.0, -0.0, 0.5, 1.5, 2.5);
    EXPECT_LIKE_PRINTF("%f|%.10f|%.20f", 1e20, 1.0 / 3.0, 0.1);
    EXPECT_LIKE_PRINTF("%f|%F", DBL_MAX, -DBL_MAX);
    EXPECT_LIKE_PRINTF("%.3f|%.17f|%.60f", DBL_MIN, DBL_TRUE_MIN, DBL_TRUE_MIN);
    // Scientific notation.
    EXPECT_LIKE_PRINTF("%e|%E|%.0e|%#.0e|%.3e|%12.4e|%-12.4e|%012.4e|%+e", 12345.678, 12345.678, 5e10, 5e10,
                       -0.000123456, 1e-300, 1e300, -1.5, 0.0);
    EXPECT_LIKE_PRINTF("%e|%e|%e", DBL_MAX, DBL_MIN, DBL_TRUE_MIN);
    // General notation, where most of the edge cases live.
    EXPECT_LIKE_PRINTF("%g|%g|%g|%g|%g|%g|%g|%g", 0.0, -0.0, 1.0, 100000.0, 1000000.0, 0.0001, 0.00001,
                       123456789.0);
    EXPECT_LIKE_PRINTF("%g|%g|%g|%g|%g", 0.1, 1.5, 2.0 / 3.0, 1e-5, 999999.5);
    EXPECT_LIKE_PRINTF("%g|%g|%g|%g", 9.9999995, 0.000099999995, 9999995.0, 999999.4);
    EXPECT_LIKE_PRINTF("%.0g|%.1g|%.2g|%.3g|%.10g|%.17g|%.20g", 123.456, 123.456, 123.456, 0.0001234,
                       1.0 / 3.0, 0.1, 0.1);
    EXPECT_LIKE_PRINTF("%#g|%#.3g|%#.1g|%#g|%#g", 1.0, 1.0, 5.0, 1e-10, 123456789.0);
    EXPECT_LIKE_PRINTF("%G|%G|%14.8g|%-14.8g|%014.8g|%+g|% g", 1e-10, 1e20, 0.5, 0.5, -0.5, 2.0, 2.0);
    EXPECT_LIKE_PRINTF("%g|%g|%g|%.0g", DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 0.0);
    // Non-finite values: no zero padding, signs kept.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_LIKE_PRINTF("%f|%F|%e|%E|%g|%G|%08f|%-8f|%+f", inf, inf, -inf, -inf, inf, -inf, inf, inf, inf);
    EXPECT_LIKE_PRINTF("%f|%F|%e|%g|%08g|% g", nan, nan, -nan, nan, nan, nan);
    // The program's own shapes of format.
    EXPECT_LIKE_PRINTF("Data %s = %.*s", "LINE:", 1991 - 5, "pattern*");
    EXPECT_LIKE_PRINTF("%*s%s %s\n", 4, " ", "FIND ALL BUT", "Level 3");
    EXPECT_LIKE_PRINTF("%lx %lx %lx %lx", 0ul, 0xfffffful, 0x12ul, 0xabcdeful);
}

TEST(Format, MatchesPrintfInTheCLocale) {
    check_against_printf();
}

TEST(Format, UnaffectedByTheProcessLocale) {
    test_support::GermanNumbers german;
    if (!german.active()) GTEST_SKIP() << "no German locale could be made here";
    ASSERT_EQ(c_format("%.1f", 1.5), "1,5"); // the C library now uses a decimal comma...
    EXPECT_EQ(base::format("%.1f|%g|%e", 1.5, 0.25, 1e5), "1.5|0.25|1.000000e+05"); // ...we do not
    EXPECT_EQ(base::format("%'d", 1234567), "%'d"); // and know no grouping flag
    EXPECT_EQ(base::parse_double("2.5"), 2.5);
    EXPECT_EQ(base::parse_double("2,5"), std::nullopt);
    EXPECT_EQ(base::double_to_text(0.1), "0.1");
}

TEST(Format, ArgumentsThatDoNotFitTheirConversion) {
    EXPECT_EQ(base::format("%f", 3), "3.000000"); // integer widened
    EXPECT_EQ(base::format("%d", 2.9), "2");      // floating truncated
    EXPECT_EQ(base::format("%d", -2.9), "-2");
    EXPECT_EQ(base::format("%s", 1.5), "1.5");     // number as %g
    EXPECT_EQ(base::format("%5s|", 42), "   42|"); // integer as %d
    EXPECT_EQ(base::format("%s", -7L), "-7");
    EXPECT_EQ(base::format("%d|%x", "text", "hex"), "text|hex"); // text as %s
    EXPECT_EQ(base::format("%c", "xyz"), "x");
    EXPECT_EQ(base::format("%s", std::string("owned")), "owned");
    EXPECT_EQ(base::format("%s", static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(base::format("%d", true), "1");
    EXPECT_EQ(base::format("%u", std::uint8_t{200}), "200");
    EXPECT_EQ(base::format("%.2f", 2.5L), "2.50");
    enum class Code : int { forty_two = 42 };
    EXPECT_EQ(base::format("%d", Code::forty_two), "42");
}

TEST(Format, BadFormatsNeverCrash) {
    EXPECT_EQ(base::format("a %d b %s c"), "a  b  c"); // missing arguments print nothing
    EXPECT_EQ(base::format("%d", 1, 2, 3), "1");       // extra ones are ignored
    EXPECT_EQ(base::format("%y %d", 5), "%y 5");       // unknown conversion kept as it stands
    EXPECT_EQ(base::format("%n", 5), "%n");            // never writes through an argument
    EXPECT_EQ(base::format("50%", 5), "50%");          // cut short at the end
    EXPECT_EQ(base::format("%-", 5), "%-");
    EXPECT_EQ(base::format("%5%|%d", 5), "%|5"); // a '%' conversion takes no argument
    EXPECT_EQ(base::format("%*d", 1 << 30, 1).size(), std::size_t{1} << 16); // width clipped
    EXPECT_EQ(base::format("%.*f", 100000, 1.0).size(), std::size_t{2} + (1 << 16));
    EXPECT_EQ(base::format(""), "");
    EXPECT_EQ(base::format("no conversions"), "no conversions");
}

} // namespace

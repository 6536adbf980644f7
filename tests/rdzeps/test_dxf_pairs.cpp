// Group pairs read straight from the bytes against the same lines read as text: every value line,
// of whatever form and line end, gives the value the text reading gives, bit for bit, and leaves
// the position at the next line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "base/number_text.hpp"
#include "rdzeps/dxf_stream.hpp"

namespace {

/// The value of a value line read as text by the general number reader.
double text_value(std::string_view text, double fallback) {
    return base::parse_double_prefix(text).value_or(fallback);
}

std::uint64_t bits(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

/// The text as a file in memory, opened for reading through its window.
struct pairs_file {
    zeps_file file;
    zeps_dxf_stream stream;
    dxf_input in{file, stream};
    explicit pairs_file(const std::string& text) {
        const int fd = memfd_create("pairs", 0);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        EXPECT_TRUE(file.source.open("/proc/self/fd/" + std::to_string(fd)));
        ::close(fd);
    }
};

std::string random_digits(std::mt19937& rng, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += char('0' + rng() % 10);
    return s;
}

/// A value line as drawing programs write them and a few they should not: blanks, signs, digits
/// with and without a fraction, exponents, trailing text.
std::string random_value(std::mt19937& rng) {
    std::string s(rng() % 4 == 0 ? rng() % 3 : 0, ' ');
    switch (rng() % 6) {
    case 0:
        s += '-';
        break;
    case 1:
        s += '+';
        break;
    default:
        break;
    }
    if (rng() % 8 == 0) s += "000";
    s += random_digits(rng, int(rng() % 12));
    if (rng() % 4 != 0) s += '.' + random_digits(rng, int(rng() % 26));
    switch (rng() % 12) {
    case 0:
        s += "e" + std::to_string(int(rng() % 40) - 20);
        break;
    case 1:
        s += ' ';
        break;
    case 2:
        s += "x";
        break;
    case 3:
        s += ".5";
        break;
    default:
        break;
    }
    return s;
}

TEST(DxfPairs, ValueLinesReadFromTheBytesGiveWhatTheirTextGives) {
    std::mt19937 rng(11);
    const char* const line_ends[] = {"\n", "\r\n", "\r", ""};
    for (int i = 0; i < 200000; ++i) {
        const std::string value = random_value(rng);
        const std::string line_end = line_ends[rng() % 4];
        // A value line without its LF can only be the file's last.
        const bool last = line_end.empty() || line_end == "\r" || rng() % 2 == 0;
        pairs_file f(value + line_end + (last ? "" : " 10\n"));
        const double read = f.in.real(-7);
        ASSERT_EQ(bits(read), bits(text_value(value, -7))) << '"' << value << '"';
        if (!last) {
            ASSERT_EQ(*f.in.code(), 10) << '"' << value << '"';
        } else {
            ASSERT_TRUE(f.in.at_end()) << '"' << value << '"';
        }
    }
}

TEST(DxfPairs, IntegerLinesReadFromTheBytesGiveWhatTheirTextGives) {
    std::mt19937 rng(5);
    const char* const line_ends[] = {"\n", "\r\n", "\r", ""};
    for (int i = 0; i < 100000; ++i) {
        std::string value(rng() % 3, ' ');
        if (rng() % 3 == 0) value += rng() % 2 ? '-' : '+';
        value += random_digits(rng, int(rng() % 13));
        if (rng() % 8 == 0) value += rng() % 2 ? ".5" : " x";
        const std::string line_end = line_ends[rng() % 4];
        const bool last = line_end.empty() || line_end == "\r" || rng() % 2 == 0;
        pairs_file f(value + line_end + (last ? "" : " 70\n"));
        const auto general = base::parse_int_prefix(value);
        const int expected = general ? int(std::clamp<std::int64_t>(*general, std::numeric_limits<int>::min(),
                                                                    std::numeric_limits<int>::max()))
                                     : -7;
        ASSERT_EQ(f.in.integer(-7), expected) << '"' << value << '"';
        if (!last) {
            ASSERT_EQ(*f.in.code(), 70) << '"' << value << '"';
        } else {
            ASSERT_TRUE(f.in.at_end()) << '"' << value << '"';
        }
    }
}

TEST(DxfPairs, CodeLinesReadFromTheBytesGiveTheirNumberAndPassCommentsOver) {
    struct case_ {
        const char* text;
        int code;
        const char* value; ///< the text line after the code, when one is read
    };
    const case_ cases[] = {
        {"  0\nLINE\n", 0, "LINE"},
        {" 10\r\n1.5\r\n", 10, "1.5"},
        {"999\ncomment\n  8\nwalls\n", 8, "walls"},
        {"10abc\n2\n", 10, "2"},
        {"  1005\nx\n", 1005, "x"},
        {"123456\nv\n", 123456, "v"},
        {"  +5\nv\n", 5, "v"},
        {"\n  5\nhandle\n", 5, "handle"},
    };
    for (const case_& c : cases) {
        pairs_file f(c.text);
        const dxf_code code = f.in.code();
        ASSERT_TRUE(code) << c.text;
        EXPECT_EQ(*code, c.code) << c.text;
        EXPECT_EQ(f.in.text(), c.value) << c.text;
    }
    pairs_file last("  0");
    EXPECT_EQ(*last.in.code(), 0);
    EXPECT_TRUE(last.in.at_end());
    EXPECT_FALSE(last.in.code());
}

} // namespace

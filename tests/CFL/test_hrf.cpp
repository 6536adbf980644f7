#include <gtest/gtest.h>

#include "CFL/HRF/hrf.hpp"
#include "CFL/test_small_formats.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    fs::create_directories(scratch_dir() / "hrf");
    return scratch_dir() / "hrf";
}

class Hrf : public ::testing::Test {
  protected:
    void SetUp() override {
        static const cfl::FormatDriver table[] = {cfl::pnm_driver(), cfl::hrf_driver()};
        cfl::install_driver_table(table);
    }
};

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | b[at + std::size_t(i)];
    return v;
}

TEST_F(Hrf, BitsRowCode) {
    std::vector<std::uint8_t> row(52, 0);
    std::fill_n(row.begin() + 10, 40, 0xFF);
    row[50] = 0x12, row[51] = 0x34;
    std::vector<std::uint8_t> coded;
    cfl::hrf::encode_bits_row(row, coded);
    EXPECT_EQ(coded, (std::vector<std::uint8_t>{0x0A, 0xE0, 0x28, 0x82, 0x12, 0x34}));
    std::vector<std::uint8_t> back(52);
    std::size_t at = 0;
    ASSERT_TRUE(cfl::hrf::decode_bits_row(coded, at, back));
    EXPECT_EQ(back, row);
    EXPECT_EQ(at, coded.size());
    // Cut data and the invalid header bytes 0x40 to 0x7F fail.
    at = 0;
    EXPECT_FALSE(cfl::hrf::decode_bits_row(std::span(coded).first(4), at, back));
    const std::vector<std::uint8_t> bad = {0x45};
    at = 0;
    EXPECT_FALSE(cfl::hrf::decode_bits_row(bad, at, back));
}

// Bilevel (coded and plain), grey and colour files round-trip, in any line order.
TEST_F(Hrf, RoundTripsAndLayout) {
    const Picture two = grey_of(colour_picture(1000, 700), true);
    const fs::path b = dir() / "bits.hrf";
    ASSERT_EQ(write_bilevel(b.string(), 19, two, {{cfl::field::data_type, cfl::data_type::bilevel_runs}}), 0);
    std::vector<std::uint8_t> bytes = read_bytes(b);
    ASSERT_GT(bytes.size(), 2600u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 11), "CADC/KR RST");
    const std::size_t d = 2368 + 24;
    EXPECT_EQ(le(bytes, d + 84, 2), 3u);   // tiles across
    EXPECT_EQ(le(bytes, d + 86, 2), 3u);   // tiles down
    EXPECT_EQ(le(bytes, d + 88, 4), 400u); // tile width
    EXPECT_EQ(le(bytes, d + 50, 2), 1u);   // coded
    const std::uint32_t directory = le(bytes, d + 96, 4);
    EXPECT_EQ(le(bytes, directory, 2), 76u);
    EXPECT_EQ(bytes[directory + 2], 4);
    EXPECT_EQ(std::string(bytes.begin() + 1088, bytes.begin() + 1095), "_LAYER0");
    EXPECT_EQ(le(bytes, 1088 + 36, 4), 2304u);
    EXPECT_EQ(picture_diff(read_with_library(b.string()), two), "");
    const fs::path plain = dir() / "plain.hrf";
    ASSERT_EQ(write_bilevel(plain.string(), 19, two), 0);
    EXPECT_EQ(le(read_bytes(plain), d + 50, 2), 0u);
    EXPECT_EQ(picture_diff(read_with_library(plain.string()), two), "");

    const Picture colour = colour_picture(240, 130);
    const fs::path c = dir() / "rgb.hrf";
    ASSERT_EQ(write_with_library(c.string(), 19, colour, cfl::data_type::rgb), 0);
    EXPECT_EQ(picture_diff(read_with_library(c.string()), colour), "");
    const std::vector<std::uint8_t> cb = read_bytes(c);
    EXPECT_EQ(le(cb, d + 84, 2), 2u);
    EXPECT_EQ(le(cb, d + 86, 2), 2u);
    EXPECT_EQ(le(cb, le(cb, d + 96, 4), 2), 4u * 8 + 4);
    const Picture grey = grey_of(colour_picture(130, 140, 3));
    const fs::path g = dir() / "grey.hrf";
    ASSERT_EQ(write_with_library(g.string(), 19, grey, cfl::data_type::bytes), 0);
    EXPECT_EQ(picture_diff(read_with_library(g.string()), grey), "");
    expect_run_lines_sized(b.string(), 10);
    expect_shuffled_lines_equal(b.string());
    expect_shuffled_lines_equal(c.string());
    expect_damage_survived(g);
    expect_damage_survived(b);
}

// A file with the byte-order flag set, its fields swapped by hand, reads as its twin; version 04 is
// refused.
TEST_F(Hrf, SwappedFieldsAndVersions) {
    const Picture grey = grey_of(colour_picture(130, 20, 5));
    const fs::path g = dir() / "le.hrf";
    ASSERT_EQ(write_with_library(g.string(), 19, grey, cfl::data_type::bytes), 0);
    std::vector<std::uint8_t> b = read_bytes(g);
    const auto swap = [&](std::size_t at, int n) {
        std::reverse(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at) + n);
    };
    const std::size_t d = 2368 + 24;
    const std::uint32_t directory = le(b, d + 96, 4);
    const std::uint32_t tiles = le(b, d + 84, 2) * le(b, d + 86, 2);
    std::vector<std::uint32_t> records;
    for (std::uint32_t i = 0; i < tiles; ++i)
        records.push_back(le(b, directory + 4 + 8 * i, 4));
    for (const std::uint32_t r : records)
        swap(r, 2);
    swap(280, 4);
    for (const std::size_t at : {d + 50, d + 76, d + 78, d + 80, d + 84, d + 86, d + 100, d + 102, d + 108})
        swap(at, 2);
    for (const std::size_t at : {d + 52, d + 56, d + 88, d + 92, d + 96})
        swap(at, 4);
    swap(directory, 2);
    for (std::uint32_t i = 0; i < tiles; ++i)
        swap(directory + 4 + 8 * i, 4);
    b[33] = 1;
    const fs::path s = dir() / "be.hrf";
    write_bytes(s, b);
    EXPECT_EQ(picture_diff(read_with_library(s.string()), grey), "");
    // The image placed at column 5 and row 3 of the grid: the rest of the grid is not read.
    std::vector<std::uint8_t> o = read_bytes(g);
    o[d + 100] = 5, o[d + 102] = 3;
    o[d + 56] = 125, o[d + 52] = 17;
    write_bytes(s, o);
    Picture cut{125, 17, {}};
    for (int y = 3; y < 20; ++y)
        for (int x = 5; x < 130; ++x)
            cut.rgb.insert(cut.rgb.end(), grey.px(x, y), grey.px(x, y) + 3);
    EXPECT_EQ(picture_diff(read_with_library(s.string()), cut), "");
    expect_shuffled_lines_equal(s.string());
    // The same for bits, whose lines are shifted by the column.
    const Picture two = grey_of(colour_picture(70, 20, 8), true);
    ASSERT_EQ(write_bilevel(s.string(), 19, two, {{cfl::field::data_type, cfl::data_type::bilevel_runs}}), 0);
    o = read_bytes(s);
    o[d + 100] = 3, o[d + 102] = 2;
    o[d + 56] = 60, o[d + 52] = 15;
    write_bytes(s, o);
    Picture bits{60, 15, {}};
    for (int y = 2; y < 17; ++y)
        for (int x = 3; x < 63; ++x)
            bits.rgb.insert(bits.rgb.end(), two.px(x, y), two.px(x, y) + 3);
    EXPECT_EQ(picture_diff(read_with_library(s.string()), bits), "");
    b[17] = '4';
    write_bytes(s, b);
    EXPECT_EQ(cfl::cfl_open_r(s.string()), nullptr);
    EXPECT_EQ(cfl::last_status(), cfl::status::bad_data);
}

} // namespace

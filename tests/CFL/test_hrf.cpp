/*
 * Exercises the HRF reader and writer through the library's calls and by looking at raw bytes at
 * fixed offsets. Tests write a synthetic picture, check header fields, tile directory or run
 * codes, then read the file back and compare pixels. Others patch a written file by hand to get
 * swapped fields, a shifted image or the older layout. The image header's fields are counted from
 * base 2392 (2368 + 24), and the offset of the tile directory is itself read from base + 96. The
 * fixture must install the driver table before a file is opened.
 */
#include <gtest/gtest.h>

#include "CFL/HRF/hrf.hpp"
#include "CFL/TIFF/tiff_coding.hpp"
#include "CFL/test_small_formats.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    // create_directories accepts a directory that already exists, so tests can call this in any
    // order and as often as they like.
    fs::create_directories(scratch_dir() / "hrf");
    return scratch_dir() / "hrf";
}

class Hrf : public ::testing::Test {
  protected:
    void SetUp() override {
        // Static storage keeps the table alive after SetUp returns, for the rest of the run.
        static const cfl::FormatDriver table[] = {cfl::pnm_driver(), cfl::hrf_driver()};
        cfl::install_driver_table(table);
    }
};

// Reads an n-byte little-endian number by folding bytes in from the highest down: 4C 00 gives
// 0x004C = 76. At most 4 bytes fit the result, and the index is not checked, so the caller has to
// know that the vector reaches at + n.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | b[at + std::size_t(i)];
    return v;
}

// The row is 10 zero bytes, 40 bytes of FF and two mixed bytes. It codes as 0A (10 zeros), E0 28
// (a run of FF with its length 0x28 = 40 in a second byte) and 82 followed by the 2 bytes as they
// stand.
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
    // The decoder moves the position past exactly the bytes it used, which lets coded rows follow
    // one another without a separator. The position is therefore set back to 0 before each new
    // attempt below.
    EXPECT_EQ(at, coded.size());
    // Cut data and the invalid header bytes 0x40 to 0x7F fail.
    at = 0;
    // Four bytes end just after the header 82, so the two literal bytes it announces are absent.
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
    // Base of the image header; the offsets added to it below are the same in the other tests.
    const std::size_t d = 2368 + 24;
    // Bilevel tiles are 400 x 320, so 1000 x 700 needs 3 across (two cover 800) and 3 down (two
    // cover 640). Partial tiles count as whole ones.
    EXPECT_EQ(le(bytes, d + 84, 2), 3u);   // tiles across
    EXPECT_EQ(le(bytes, d + 86, 2), 3u);   // tiles down
    EXPECT_EQ(le(bytes, d + 88, 4), 400u); // tile width
    EXPECT_EQ(le(bytes, d + 50, 2), 1u);   // coded
    const std::uint32_t directory = le(bytes, d + 96, 4);
    // The directory's length field counts its own 4-byte head: 9 tiles x 8 bytes + 4 = 76.
    EXPECT_EQ(le(bytes, directory, 2), 76u);
    EXPECT_EQ(bytes[directory + 2], 4);
    EXPECT_EQ(std::string(bytes.begin() + 1088, bytes.begin() + 1095), "_LAYER0");
    EXPECT_EQ(le(bytes, 1088 + 36, 4), 2304u);
    EXPECT_EQ(picture_diff(read_with_library(b.string()), two), "");
    const fs::path plain = dir() / "plain.hrf";
    ASSERT_EQ(write_bilevel(plain.string(), 19, two), 0);
    // Without the run data type the same picture is stored plain, and the coding field is 0
    // instead of 1.
    EXPECT_EQ(le(read_bytes(plain), d + 50, 2), 0u);
    EXPECT_EQ(picture_diff(read_with_library(plain.string()), two), "");

    const Picture colour = colour_picture(240, 130);
    const fs::path c = dir() / "rgb.hrf";
    ASSERT_EQ(write_with_library(c.string(), 19, colour, cfl::data_type::rgb), 0);
    EXPECT_EQ(picture_diff(read_with_library(c.string()), colour), "");
    const std::vector<std::uint8_t> cb = read_bytes(c);
    // Colour tiles are 120 x 128: 240 columns fill exactly 2, while 130 rows spill into a second
    // row of tiles. That makes 4 directory entries.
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
    // Reverses one field of n bytes in place. Swapping a field twice would restore it, so each
    // offset may appear only once in the steps below.
    const auto swap = [&](std::size_t at, int n) {
        std::reverse(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at) + n);
    };
    const std::size_t d = 2368 + 24;
    // The directory offset, tile counts and record offsets are gathered while the fields are still
    // little-endian; after the swaps, le would return wrong numbers for them.
    const std::uint32_t directory = le(b, d + 96, 4);
    const std::uint32_t tiles = le(b, d + 84, 2) * le(b, d + 86, 2);
    std::vector<std::uint32_t> records;
    for (std::uint32_t i = 0; i < tiles; ++i)
        records.push_back(le(b, directory + 4 + 8 * i, 4));
    // A tile record begins with its 2-byte length, which is swapped too.
    for (const std::uint32_t r : records)
        swap(r, 2);
    swap(280, 4);
    // Two-byte fields first, then the four-byte ones. The width given here must match the field's
    // size, or the bytes of its neighbour would be moved.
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
    // Column 5 and row 3 leave 130 - 5 = 125 columns and 20 - 3 = 17 rows. Writing the low byte is
    // enough, since these values are below 256 and the old sizes, 130 and 20, already had zero
    // high bytes.
    o[d + 100] = 5, o[d + 102] = 3;
    o[d + 56] = 125, o[d + 52] = 17;
    write_bytes(s, o);
    Picture cut{125, 17, {}};
    // Pixel (0, 0) of the result is pixel (5, 3) of the grid.
    for (int y = 3; y < 20; ++y)
        for (int x = 5; x < 130; ++x)
            cut.rgb.insert(cut.rgb.end(), grey.px(x, y), grey.px(x, y) + 3);
    EXPECT_EQ(picture_diff(read_with_library(s.string()), cut), "");
    expect_shuffled_lines_equal(s.string());
    // The same for bits, whose lines are shifted by the column.
    const Picture two = grey_of(colour_picture(70, 20, 8), true);
    ASSERT_EQ(write_bilevel(s.string(), 19, two, {{cfl::field::data_type, cfl::data_type::bilevel_runs}}), 0);
    o = read_bytes(s);
    // A column of 3 is not a multiple of 8, so the lines cannot be had by copying whole bytes. The
    // window takes columns 3 to 62 and rows 2 to 16, inside the 70 x 20 picture.
    o[d + 100] = 3, o[d + 102] = 2;
    o[d + 56] = 60, o[d + 52] = 15;
    write_bytes(s, o);
    Picture bits{60, 15, {}};
    for (int y = 2; y < 17; ++y)
        for (int x = 3; x < 63; ++x)
            bits.rgb.insert(bits.rgb.end(), two.px(x, y), two.px(x, y) + 3);
    EXPECT_EQ(picture_diff(read_with_library(s.string()), bits), "");
    // b is still the swapped file that read correctly above, so only the version digit can cause
    // the refusal.
    b[17] = '4';
    write_bytes(s, b);
    EXPECT_EQ(cfl::cfl_open_r(s.string()), nullptr);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::bad_data);
}

} // namespace

namespace {

// 8-bit and 24-bit tiles coded with LZW: each tile record holds the code of the tile's bytes (red,
// green and blue interleaved), and the file reads back.
TEST_F(Hrf, LzwTiles) {
    const Picture colour = colour_picture(240, 130);
    const fs::path c = dir() / "rgb_lzw.hrf";
    ASSERT_EQ(write_with_library(c.string(), 19, colour, cfl::data_type::rgb_compressed), 0);
    EXPECT_EQ(picture_diff(read_with_library(c.string()), colour), "");
    const std::vector<std::uint8_t> b = read_bytes(c);
    const std::size_t d = 2368 + 24;
    EXPECT_EQ(le(b, d + 50, 2), 1u);
    EXPECT_EQ(le(b, d + 108, 2), 24u);
    const std::uint32_t directory = le(b, d + 96, 4);
    const std::uint32_t first = le(b, directory + 4, 4);
    // The record's length includes its 4-byte head, so the code itself is length - 4 bytes.
    const std::uint32_t length = le(b, first, 2);
    EXPECT_EQ(b[first + 2], 5);
    std::vector<std::uint8_t> bytes;
    cfl::tif_lzw_decode(std::span(b).subspan(first + 4, length - 4), bytes, std::size_t{120} * 128 * 3);
    ASSERT_EQ(bytes.size(), 120u * 128 * 3);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 360, colour.px(0, 0)));
    EXPECT_TRUE(std::equal(bytes.begin() + 360, bytes.begin() + 720, colour.px(0, 1)));
    expect_shuffled_lines_equal(c.string());

    const Picture grey = grey_of(colour_picture(130, 140, 3));
    const fs::path g = dir() / "grey_lzw.hrf";
    ASSERT_EQ(write_with_library(g.string(), 19, grey, cfl::data_type::grey_compressed), 0);
    EXPECT_EQ(le(read_bytes(g), d + 50, 2), 1u);
    EXPECT_EQ(picture_diff(read_with_library(g.string()), grey), "");
    expect_damage_survived(g);
}

// The older layout (format flag 0): resolution fields before the doubles and 6-byte directory
// entries; it reads as its newer twin.
TEST_F(Hrf, OlderLayout) {
    const Picture two = grey_of(colour_picture(500, 400), true);
    const fs::path n = dir() / "new.hrf";
    ASSERT_EQ(write_bilevel(n.string(), 19, two,
                            {{cfl::field::data_type, cfl::data_type::bilevel_runs},
                             {cfl::field::header_value_a, -300}}),
              0);
    const std::vector<std::uint8_t> b = read_bytes(n);
    const std::size_t d = 2368 + 24;
    const std::uint32_t directory = le(b, d + 96, 4);
    const std::uint32_t tiles = le(b, d + 84, 2) * le(b, d + 86, 2);
    // Keeps everything before the directory, tile data included, so the record offsets stay valid.
    // The new directory is appended at the same offset as the old one, and the field at base + 96
    // needs no change.
    std::vector<std::uint8_t> o(b.begin(), b.begin() + directory);
    o[35] = 0;
    std::copy(b.begin() + d + 76, b.begin() + d + 84, o.begin() + d + 60); // resolutions first
    std::fill(o.begin() + d + 68, o.begin() + d + 84, 0);
    o[d + 108] = 0x55; // the bits field means nothing in this layout
    // 500 x 400 takes 2 x 2 tiles, so the length is 4 x 6 + 4 = 28.
    const std::uint32_t length = tiles * 6 + 4;
    o.insert(o.end(), {std::uint8_t(length), std::uint8_t(length >> 8), 4, 0});
    for (std::uint32_t i = 0; i < tiles; ++i) {
        // Each entry keeps the 4-byte record offset of the 8-byte one and gets 2 zero bytes in
        // place of the other 4.
        o.insert(o.end(), b.begin() + directory + 4 + 8L * i, b.begin() + directory + 8 + 8L * i);
        o.insert(o.end(), {0, 0});
    }
    o.insert(o.end(), {4, 0, 2, 0});
    const fs::path old = dir() / "old.hrf";
    write_bytes(old, o);
    EXPECT_EQ(picture_diff(read_with_library(old.string()), two), "");
    cfl::CFILE* h = cfl::cfl_open_r(old.string());
    ASSERT_NE(h, nullptr);
    std::int32_t res = 0;
    cfl::cfl_get_int(h, cfl::field::header_value_a, res);
    // The newer position was zeroed above, so a reader that ignored the format flag would not find
    // -300 there.
    EXPECT_EQ(res, -300);
    cfl::cfl_close(h);
}

// A bilevel tile as run lines: every row's runs cover the tile width with an odd count; a buffer
// too small is refused with the size needed.
TEST_F(Hrf, RunLengthTiles) {
    const Picture two = grey_of(colour_picture(500, 400), true);
    const fs::path n = dir() / "runs.hrf";
    ASSERT_EQ(write_bilevel(n.string(), 19, two, {{cfl::field::data_type, cfl::data_type::bilevel_runs}}), 0);
    cfl::CFILE* h = cfl::cfl_open_r(n.string());
    ASSERT_NE(h, nullptr);
    std::vector<std::uint16_t> runs(8);
    // The size is in bytes, 2 for each of the 8 runs. The refused call replaces it with the number
    // of bytes needed.
    std::int32_t size = 16;
    ASSERT_EQ(cfl::cfl_seek(h, 1), 0);
    EXPECT_NE(cfl::cfl_get_rle_tile(h, runs.data(), size, nullptr), 0);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::run_buffer_small);
    ASSERT_GT(size, 16);
    runs.resize(std::size_t(size) / 2);
    // There is no second seek: the refused call has to leave the file at tile 1, which the pixel
    // comparison below confirms.
    ASSERT_EQ(cfl::cfl_get_rle_tile(h, runs.data(), size, nullptr), 0);
    ASSERT_EQ(std::size_t(size) / 2, runs.size());
    std::size_t at = 0;
    for (int y = 0; y < 320; ++y) {
        int sum = 0, count = 0, x = 400;
        std::vector<std::uint8_t> colours;
        // Runs alternate from white, so a row that begins black starts with a run of length 0.
        bool on = false;
        while (sum < 400 && at < runs.size()) {
            for (int k = 0; k < runs[at]; ++k)
                colours.push_back(on ? 0 : 255);
            sum += runs[at++], ++count, on = !on;
        }
        // A row of 100 white and 300 black has 2 runs and gets a third of length 0. The loop stops
        // once the sum reaches 400, so this closing run must be stepped over here, or the next row
        // would start on it.
        if (count % 2 == 0) ++at, ++count; // the zero run closing an even row
        ASSERT_EQ(sum, 400) << y;
        EXPECT_EQ(count % 2, 1);
        // Tile 1 spans columns 400 to 799 but the picture ends at 500, so only the first 100
        // pixels of a row can be compared.
        for (int k = 0; k < 100; ++k, ++x) // tile 1 starts at column 400 of the image
            ASSERT_EQ(colours[std::size_t(k)], two.px(x, y)[0] < 128 ? 0 : 255) << y << "," << k;
    }
    EXPECT_EQ(at, runs.size());
    cfl::cfl_close(h);
}

} // namespace

namespace {

// Rewinding an open file, as the preview does before it reads a resampled copy, starts again at
// the first line: a resampled read after reading to the end gives the same lines as a fresh one.
TEST_F(Hrf, RewindAfterReadingRestartsResampledLines) {
    const Picture colour = colour_picture(40, 30);
    const fs::path c = dir() / "rewind.hrf";
    ASSERT_EQ(write_with_library(c.string(), 19, colour, cfl::data_type::rgb), 0);
    // Sets a 7 x 5 output size, rewinds, and collects 7 samples of each of the 5 lines. With
    // read_first the file is first read until a line fails, leaving the position at the end. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    auto resampled = [](cfl::CFILE* f, bool read_first) {
        std::vector<std::uint8_t> r(64), g(64), b(64), all;
        if (read_first)
            while (cfl::cfl_get_line(f, r, g, b) == 0) {
            }
        EXPECT_EQ(cfl::cfl_set_squetch_rgb(f, 7, 5), 0);
        cfl::cfl_rewind(*f);
        for (int y = 0; y < 5; ++y) {
            EXPECT_EQ(cfl::cfl_get_line(f, r, g, b), 0) << y;
            all.insert(all.end(), r.begin(), r.begin() + 7);
        }
        return all;
    };
    cfl::CFILE* first = cfl::cfl_open_r(c.string());
    ASSERT_NE(first, nullptr);
    const std::vector<std::uint8_t> after_reading = resampled(first, true);
    cfl::cfl_close(first);
    cfl::CFILE* fresh = cfl::cfl_open_r(c.string());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(resampled(fresh, false), after_reading);
    cfl::cfl_close(fresh);
}

} // namespace

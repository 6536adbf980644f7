#include <gtest/gtest.h>

#include "CFL/test_small_formats.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    fs::create_directories(scratch_dir() / "ico");
    return scratch_dir() / "ico";
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// A 16-colour picture whose colour i is grey 17 i (the writer's own colour ramp).
Picture ramp_picture(int size, unsigned seed) {
    Picture p = palette_picture(size, size, 16, seed);
    for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
        const std::uint8_t index = std::uint8_t(p.rgb[i] / 16);
        p.rgb[i] = p.rgb[i + 1] = p.rgb[i + 2] = std::uint8_t(index * 17);
    }
    return p;
}

// Writes the picture as 4-bit indices (grey / 17).
cfl::cfl_status write_icon(const fs::path& f, const Picture& p) {
    Picture indices = p;
    for (std::uint8_t& v : indices.rgb)
        v = std::uint8_t(v / 17);
    return write_with_library(f.string(), 9, indices, cfl::data_type::bytes, 4);
}

TEST_F(SmallFormats, IcoLayoutOfOurFiles) {
    const fs::path f = dir() / "a32.ico";
    const Picture p = ramp_picture(32, 1);
    ASSERT_EQ(write_icon(f, p), 0);
    const std::vector<std::uint8_t> b = read_bytes(f);
    ASSERT_EQ(b.size(), 766u);
    EXPECT_EQ(le32(b, 6 + 8), 744u); // the entry's byte count
    EXPECT_EQ(le32(b, 6 + 12), 22u); // the image's offset
    EXPECT_EQ(le32(b, 22 + 8), 64u); // twice the height
    // Line 0 is the last colour row in the file.
    const std::size_t xor_at = 22 + 40 + 64, last_row = xor_at + std::size_t{31} * 16;
    EXPECT_EQ(b[last_row] >> 4, p.px(0, 0)[0] / 17);
    // 16 x 16 maps have rows padded to 32 bits: an AND row of 2 bytes takes 4.
    const fs::path s = dir() / "a16.ico";
    ASSERT_EQ(write_icon(s, ramp_picture(16, 2)), 0);
    EXPECT_EQ(read_bytes(s).size(), 6u + 16 + 40 + 64 + 128 + 64);
    EXPECT_EQ(picture_diff(read_with_library(s.string()), ramp_picture(16, 2)), "");
    expect_shuffled_lines_equal(s.string());
}

TEST_F(SmallFormats, IcoToolsReadOurs) {
    if (!have_convert()) GTEST_SKIP() << "tools absent";
    for (int size : {16, 32, 64}) {
        const fs::path f = dir() / ("t" + std::to_string(size) + ".ico");
        const Picture p = ramp_picture(size, unsigned(size));
        ASSERT_EQ(write_icon(f, p), 0);
        EXPECT_EQ(picture_diff(read_with_library(f.string()), p), "") << size;
        EXPECT_EQ(picture_diff(convert_to_picture(f), p), "") << size;
        // This netpbm's winicontoppm reads none of these, nor what its own ppmtowinicon writes;
        // ImageMagick is the oracle.
        const fs::path b = dir() / ("b" + std::to_string(size) + ".ico");
        const Picture two = grey_of(colour_picture(size, size, unsigned(size)), true);
        ASSERT_EQ(write_bilevel(b.string(), 9, two), 0);
        EXPECT_EQ(picture_diff(convert_to_picture(b), two), "") << size;
    }
}

// ImageMagick's 4-bit icons, their directory's planes and bit count cleared as this format's own
// files have them, read back; so do unpadded 16-pixel maps.
TEST_F(SmallFormats, IcoReadsTheirsAndUnpaddedMaps) {
    if (!have_convert()) GTEST_SKIP() << "tools absent";
    const Picture p = ramp_picture(32, 9);
    write_ppm(dir() / "p.ppm", p);
    const fs::path f = dir() / "theirs.ico";
    ASSERT_TRUE(run(im_convert + " " + (dir() / "p.ppm").string() +
                    " -colors 16 -type Palette BMP3:" + (dir() / "p.bmp").string()));
    ASSERT_TRUE(run(im_convert + " " + (dir() / "p.bmp").string() + " -depth 4 ICO:" + f.string()));
    std::vector<std::uint8_t> b = read_bytes(f);
    ASSERT_GT(b.size(), 22u);
    if (b[6 + 6] != 4) GTEST_SKIP() << "this tool wrote " << int(b[6 + 6]) << " bits a pixel";
    b[6 + 2] = 16, b[6 + 4] = b[6 + 5] = b[6 + 6] = b[6 + 7] = 0;
    write_bytes(f, b);
    EXPECT_EQ(picture_diff(read_with_library(f.string()), convert_to_picture(dir() / "p.bmp")), "");
    // Our 16 x 16 file with its rows unpadded and a byte count to match.
    const fs::path s = dir() / "u16.ico";
    const Picture q = ramp_picture(16, 4);
    ASSERT_EQ(write_icon(s, q), 0);
    std::vector<std::uint8_t> u = read_bytes(s);
    const std::size_t xor_at = 22 + 40 + 64, and_at = xor_at + 128;
    std::vector<std::uint8_t> cut(u.begin(), u.begin() + std::ptrdiff_t(and_at));
    for (int y = 0; y < 16; ++y)
        cut.insert(cut.end(), u.begin() + std::ptrdiff_t(and_at + 4 * std::size_t(y)),
                   u.begin() + std::ptrdiff_t(and_at + 4 * std::size_t(y) + 2));
    const std::uint32_t bytes = le32(u, 14) - 32;
    for (int i = 0; i < 4; ++i)
        cut[14 + std::size_t(i)] = std::uint8_t(bytes >> (8 * i));
    write_bytes(s, cut);
    EXPECT_EQ(picture_diff(read_with_library(s.string()), q), "");
    expect_damage_survived(s);
}

TEST_F(SmallFormats, IcoImagesAndFields) {
    // Three images of 16, 32 and 64 pixels in one file.
    const fs::path f = dir() / "three.ico";
    cfl::CFILE* w = open_writer(f.string(), 9);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->slots.Set_number_of_images(*w, 3), 0);
    const int sizes[] = {16, 32, 64};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(cfl::cfl_set_image(w, i), 0);
        ASSERT_EQ(cfl::cfl_set_int(w, cfl::field::width, sizes[i]), 0);
        ASSERT_EQ(cfl::cfl_set_int(w, cfl::field::height, sizes[i]), 0);
        ASSERT_EQ(cfl::cfl_set_int(w, cfl::field::data_type, i == 1 ? 1 : 2), 0);
        const Picture p = ramp_picture(sizes[i], unsigned(i));
        for (int y = 0; y < sizes[i]; ++y) {
            std::vector<std::uint8_t> line(std::size_t(sizes[i]) + 16, 0);
            for (int x = 0; x < sizes[i]; ++x)
                line[std::size_t(x)] = std::uint8_t(p.px(x, y)[0] / 17);
            if (i == 1) { // bilevel: bits of index >= 8
                std::vector<std::uint8_t> bits(line.size(), 0);
                for (int x = 0; x < sizes[i]; ++x)
                    if (line[std::size_t(x)] >= 8)
                        bits[std::size_t(x / 16) * 2 + (x % 16 < 8 ? 1 : 0)] |= std::uint8_t(0x80 >> (x % 8));
                line = bits;
            }
            ASSERT_EQ(cfl::cfl_put_line(w, line), 0) << i << " " << y;
        }
    }
    EXPECT_EQ(cfl::cfl_set_int(w, cfl::field::width, 48), 1);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::bad_field_value);
    cfl::cfl_close(w);
    ASSERT_EQ(cfl::cfl_last_status(), 0u);
    cfl::CFILE* h = cfl::cfl_open_r(f.string());
    ASSERT_NE(h, nullptr) << std::hex << cfl::cfl_last_status();
    std::int32_t count = 0;
    cfl::cfl_get_int(h, cfl::field::image_count, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(h->slots.Get_number_of_images(*h), 3);
    ASSERT_EQ(cfl::cfl_set_image(h, 2), 0);
    EXPECT_EQ(h->width, 64);
    EXPECT_EQ(h->bits, 4);
    cfl::HdrValue map;
    cfl::cfl_get_hdr_data(h, cfl::ico::field_and_map, map);
    EXPECT_EQ(map.text.size(), 64u * 64 / 8);
    const Picture p = ramp_picture(64, 2);
    std::vector<std::uint8_t> r(80), g(80), bl(80);
    ASSERT_EQ(cfl::cfl_seek(h, 5), 0);
    ASSERT_EQ(cfl::cfl_get_line(h, r, g, bl), 0);
    EXPECT_EQ(r[3], p.px(3, 5)[0]);
    ASSERT_EQ(cfl::cfl_set_image(h, 1), 0);
    EXPECT_EQ(h->bits, 1);
    EXPECT_EQ(cfl::cfl_get_line(h, r, g, bl), 1); // bilevel icons are not read by lines
    cfl::cfl_close(h);
    // Closing a writer before its header is harmless; an image left unwritten is not.
    cfl::cfl_close(open_writer((dir() / "none.ico").string(), 9));
    EXPECT_EQ(cfl::cfl_last_status(), 0u);
    cfl::CFILE* two = open_writer((dir() / "half.ico").string(), 9);
    ASSERT_EQ(two->slots.Set_number_of_images(*two, 2), 0);
    cfl::cfl_set_int(two, cfl::field::width, 16);
    cfl::cfl_set_int(two, cfl::field::height, 16);
    ASSERT_EQ(cfl::cfl_write_header(two), 0);
    cfl::cfl_close(two);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::write_failed);
}

} // namespace

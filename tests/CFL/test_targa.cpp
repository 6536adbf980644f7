/*
 * Checks Targa files: the packet coder on short arrays, files passed both ways between the library
 * and the tools, and two 16-bit files built byte by byte. The tool test writes pictures as PPM,
 * lets netpbm and ImageMagick turn them into Targa, and then sends the library's own files back
 * through netpbm. The hand-built files pin down header fields, component scaling and the shortest
 * length accepted, and need no outside program.
 */
#include <gtest/gtest.h>

#include "CFL/TARGA/targa.hpp"
#include "CFL/test_pnm_oracle.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    return scratch_dir() / "targa";
}

// The low seven bits of a packet header hold the pixel count less one, and the top bit marks a
// run. 0x82 is thus a run of three 5s, 0x01 a raw packet of 7 and 8, and 0x00 a raw packet of the
// last 8: the closing pair does not become a run.
TEST_F(ImageFormats, TargaRunLengthPackets) {
    const std::vector<std::uint8_t> line = {5, 5, 5, 7, 8, 8};
    std::vector<std::uint8_t> out;
    cfl::targa::encode_line(line.data(), int(line.size()), 1, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x82, 5, 0x01, 7, 8, 0x00, 8}));
    // Runs stop at 128 pixels.
    const std::vector<std::uint8_t> flat(300, 9);
    out.clear();
    // 300 = 128 + 128 + 44, and the last count is stored as 43.
    cfl::targa::encode_line(flat.data(), 300, 1, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 9, 0xFF, 9, 0x80 | 43, 9}));
}

// Files of ImageMagick and netpbm (raw and run-length, colour and grey) read back; our raw and
// run-length files read in both tools.
TEST_F(ImageFormats, TargaToolFilesBothWays) {
    if (!have_convert() || !have_netpbm("pamtotga")) GTEST_SKIP() << "tools absent";
    fs::create_directories(dir());
    const Picture colour = colour_picture(37, 21);
    const Picture grey = grey_of(colour);
    write_ppm(dir() / "c.ppm", colour);
    write_ppm(dir() / "g.ppm", grey);
    ASSERT_TRUE(
        run("/usr/bin/pamtotga -rgb " + (dir() / "c.ppm").string() + " > " + (dir() / "n.tga").string()));
    ASSERT_TRUE(run("/usr/bin/ppmtopgm " + (dir() / "g.ppm").string() + " | /usr/bin/pamtotga -norle > " +
                    (dir() / "ng.tga").string()));
    ASSERT_TRUE(run(im_convert + " " + (dir() / "c.ppm").string() + " -depth 8 -compress RLE " +
                    (dir() / "im.tga").string()));
    ASSERT_TRUE(run(im_convert + " " + (dir() / "c.ppm").string() + " -depth 8 -compress None " +
                    (dir() / "imraw.tga").string()));
    EXPECT_EQ(picture_diff(read_with_library((dir() / "n.tga").string()), colour), "");
    EXPECT_EQ(picture_diff(read_with_library((dir() / "ng.tga").string()), grey), "");
    // This ImageMagick stores the top row first yet declares bottom-left: compare with what it reads.
    for (const char* name : {"im.tga", "imraw.tga"}) {
        Picture ours = read_with_library((dir() / name).string());
        Picture flipped = ours;
        for (int y = 0; y < ours.height; ++y)
            std::copy_n(ours.px(0, y), ours.width * 3, flipped.px(0, ours.height - 1 - y));
        // Either row order passes for these two files. The order itself is still checked by n.tga
        // above, which must match without flipping.
        const bool either = picture_diff(ours, colour).empty() || picture_diff(flipped, colour).empty();
        EXPECT_TRUE(either) << name << ": " << picture_diff(ours, colour);
    }
    struct Case {
        const char* name;
        const Picture& pic;
        int type;
    } ours[] = {{"w.tga", colour, cfl::data_type::rgb},
                {"wr.tga", colour, cfl::data_type::rgb_compressed},
                {"wg.tga", grey, cfl::data_type::grey_compressed}};
    for (const Case& c : ours) {
        const fs::path f = dir() / c.name;
        ASSERT_EQ(write_with_library(f.string(), 3, c.pic, c.type), 0) << c.name;
        EXPECT_EQ(picture_diff(read_with_library(f.string()), c.pic), "") << c.name;
        EXPECT_EQ(picture_diff(convert_to_picture(f), c.pic), "") << c.name;
        ASSERT_TRUE(run("/usr/bin/tgatoppm " + f.string() + " > " + f.string() + ".n.ppm")) << c.name;
        EXPECT_EQ(picture_diff(read_ppm(f.string() + ".n.ppm"), c.pic), "") << c.name;
    }
    expect_shuffled_lines_equal((dir() / "wr.tga").string());
    expect_shuffled_lines_equal((dir() / "n.tga").string());
    expect_damage_survived(dir() / "wr.tga");
    expect_damage_survived(dir() / "w.tga");
}

// A hand-built colour-mapped file with 16-bit map entries: 5-bit table, scaled lines, and the raw
// flag for unscaled components; 16-bit run-length true colour scaled as raw 16-bit pixels are.
TEST_F(ImageFormats, TargaSixteenBitColourMapAndPixels) {
    fs::create_directories(dir());
    std::vector<std::uint8_t> f = {0, 1, 1, 0, 0, 2, 0, 16, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20};
    // Map entries are little-endian words with five bits each for red, green and blue from bit 10
    // down, so red is 0x7C00 and blue is half strength at 16 of 31.
    const std::uint16_t red = 0x1F << 10, blue = 0x10;
    f.insert(f.end(),
             {std::uint8_t(red), std::uint8_t(red >> 8), std::uint8_t(blue), std::uint8_t(blue >> 8)});
    // The pixels name entry 1 and then entry 0, so blue must come out first and red second; a
    // reader that ignored the indices would give them the other way round.
    f.insert(f.end(), {1, 0});
    f.insert(f.end(), 26, 0); // room for the footer
    write_bytes(dir() / "map16.tga", f);
    cfl::CFILE* h = cfl::cfl_open_r((dir() / "map16.tga").string());
    ASSERT_NE(h, nullptr) << std::hex << cfl::cfl_last_status();
    std::int32_t bits = 0;
    cfl::cfl_get_int(h, cfl::field::colour_table_bits, bits);
    EXPECT_EQ(bits, 5);
    std::vector<std::uint8_t> r(2), g(2), b(2);
    ASSERT_EQ(cfl::cfl_get_line(h, r, g, b), 0);
    // Five-bit components are moved to the top of the byte without filling the low bits: 31 << 3
    // is 0xF8 and 16 << 3 is 0x80.
    EXPECT_EQ(r, (std::vector<std::uint8_t>{0, 0xF8}));
    EXPECT_EQ(b, (std::vector<std::uint8_t>{0x80, 0}));
    cfl::cfl_close(h);

    // Type 10, 16-bit pixels, one run packet of two pixels of pure green.
    std::vector<std::uint8_t> t = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 16, 0x20};
    const std::uint16_t green = 0x1F << 5;
    // 0x81 is a run of two pixels, followed by the one 16-bit value, low byte first: 0x03E0 is
    // stored as 0xE0, 0x03.
    t.insert(t.end(), {0x81, std::uint8_t(green), std::uint8_t(green >> 8)});
    t.insert(t.end(), 26, 0);
    write_bytes(dir() / "rle16.tga", t);
    h = cfl::cfl_open_r((dir() / "rle16.tga").string());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(cfl::cfl_get_line(h, r, g, b), 0);
    EXPECT_EQ(g, (std::vector<std::uint8_t>{0xF8, 0xF8}));
    cfl::cfl_close(h);
    // Fewer bytes than the footer's room: not a TARGA file.
    write_bytes(dir() / "short.tga", std::vector<std::uint8_t>(t.begin(), t.begin() + 21));
    // The 21 bytes kept are the 18-byte header and the 3-byte packet, so the image data is whole
    // and the refusal comes from the length alone.
    EXPECT_EQ(cfl::cfl_open_r((dir() / "short.tga").string()), nullptr);
}

} // namespace

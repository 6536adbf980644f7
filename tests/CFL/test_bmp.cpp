/*
 * Exercises the BMP driver at two levels: the run-length encoders are called directly on single
 * lines, and whole pictures go through the library to files and back. Files are also crossed with
 * netpbm and ImageMagick, so a mistake shared by the library's own reader and writer still shows.
 * The file tests create the common scratch directory for themselves and use different names in it,
 * so they do not depend on each other's output. Tests that need an outside program skip themselves
 * when it is absent.
 */
#include <gtest/gtest.h>

#include "CFL/BMP/bmp_specs.hpp"
#include "CFL/test_pnm_oracle.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    return scratch_dir() / "bmp";
}

// Each coded line ends in the pair 0, 0. Two unequal neighbours such as 7, 8 become runs of one,
// while 1, 2, 3 becomes a literal stretch (0, count 3, the bytes) with a zero added to keep the
// length even. In 4-bit coding one run holds two alternating colours, so 1 2 1 2 1 is just 5,
// 0x12.
TEST_F(ImageFormats, BmpRunLengthCodingOfLines) {
    struct Case {
        bool four;
        std::vector<std::uint8_t> line, coded;
    } cases[] = {
        {false, {5, 5, 5, 7, 8, 9, 9}, {3, 5, 1, 7, 1, 8, 2, 9, 0, 0}},
        {false, {1, 2, 3, 4}, {0, 3, 1, 2, 3, 0, 1, 4, 0, 0}},
        {true, {1, 2, 1, 2, 1}, {5, 0x12, 0, 0}},
        {true, {7}, {1, 0x70, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out;
        (c.four ? cfl::bmp::encode_rle4 : cfl::bmp::encode_rle8)(c.line.data(), int(c.line.size()), out);
        EXPECT_EQ(out, c.coded);
    }
}

// The picture in each depth, written by netpbm, and the same depths written by us and read by netpbm.
TEST_F(ImageFormats, BmpNetpbmFilesBothWays) {
    if (!have_netpbm("ppmtobmp") || !have_netpbm("bmptopnm")) GTEST_SKIP() << "netpbm absent";
    fs::create_directories(dir());
    // A width of 37 leaves a partly filled line at each depth: 111 bytes at 24 bits, 37 at 8, 19
    // at 4 and 5 at 1 bit, none a multiple of the 4 bytes that BMP lines are padded to.
    const Picture colour = colour_picture(37, 21);
    const Picture sixteen = palette_picture(37, 21, 16);
    const Picture two = grey_of(colour_picture(37, 21), true);
    struct Case {
        const char* name;
        const Picture& pic;
        int bpp;
        const char* header = "-windows";
    } cases[] = {{"c24", colour, 24}, {"p8", sixteen, 8},          {"p4", sixteen, 4},
                 {"b1", two, 1},      {"o24", colour, 24, "-os2"}, {"o8", sixteen, 8, "-os2"}};
    for (const Case& c : cases) {
        const fs::path ppm = dir() / (std::string(c.name) + ".ppm"),
                       bmp = dir() / (std::string(c.name) + ".bmp");
        write_ppm(ppm, c.pic);
        ASSERT_TRUE(run("/usr/bin/ppmtobmp " + std::string(c.header) + " -bpp " + std::to_string(c.bpp) +
                        " " + ppm.string() + " > " + bmp.string()));
        EXPECT_EQ(read_with_library(bmp.string()), c.pic) << c.name;
    }
    // Ours: 24 bits, and run-length 8 and 4 bits through a grey ramp (the red band as the index).
    const Picture grey = grey_of(colour);
    ASSERT_EQ(write_with_library((dir() / "w24.bmp").string(), 4, colour, cfl::data_type::rgb), 0);
    ASSERT_EQ(write_with_library((dir() / "w8.bmp").string(), 4, grey, cfl::data_type::grey_compressed), 0);
    ASSERT_EQ(write_with_library((dir() / "w1.bmp").string(), 4, two, cfl::data_type::bilevel, 1), 0);
    for (const char* name : {"w24", "w8", "w1"}) {
        const fs::path bmp = dir() / (std::string(name) + ".bmp"), ppm = dir() / (std::string(name) + ".ppm");
        // bmptopnm picks PBM, PGM or PPM by the content; ppmtoppm turns whichever comes out into
        // the PPM that read_ppm expects.
        ASSERT_TRUE(run("/usr/bin/bmptopnm " + bmp.string() + " | /usr/bin/ppmtoppm > " + ppm.string()));
        const Picture want = std::string(name) == "w24" ? colour : std::string(name) == "w8" ? grey : two;
        EXPECT_EQ(picture_diff(read_ppm(ppm), want), "") << name;
        EXPECT_EQ(picture_diff(read_with_library(bmp.string()), want), "") << name;
    }
}

TEST_F(ImageFormats, BmpImageMagickBmp3AndRefusedHeaders) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick absent";
    fs::create_directories(dir());
    const Picture colour = colour_picture(40, 21);
    const fs::path ppm = dir() / "im.ppm";
    write_ppm(ppm, colour);
    ASSERT_TRUE(run(im_convert + " " + ppm.string() + " -depth 8 BMP3:" + (dir() / "im3.bmp").string()));
    EXPECT_EQ(read_with_library((dir() / "im3.bmp").string()), colour);
    // 4-bit run-length, written by us, read by ImageMagick.
    const Picture sixteen = palette_picture(37, 21, 16);
    Picture indices = sixteen;
    // The reds of the sixteen-colour picture are divided by 16 to give indices from 0 to 15, and
    // they replace the red band, which the writer takes as the index.
    for (std::size_t i = 0; i < indices.rgb.size(); i += 3) {
        const std::uint8_t k = static_cast<std::uint8_t>(sixteen.rgb[i] / 16);
        indices.rgb[i] = k;
    }
    ASSERT_EQ(write_with_library((dir() / "w4.bmp").string(), 4, indices, cfl::data_type::grey_compressed, 4),
              0);
    // Sixteen indices on a grey ramp are 17 apart, so index 0 shows as 0, 9 as 153 and 15 as 255.
    Picture want = indices;
    for (std::size_t i = 0; i < want.rgb.size(); i += 3)
        want.rgb[i] = want.rgb[i + 1] = want.rgb[i + 2] = static_cast<std::uint8_t>(indices.rgb[i] * 17);
    EXPECT_EQ(picture_diff(convert_to_picture(dir() / "w4.bmp"), want), "");
    EXPECT_EQ(picture_diff(read_with_library((dir() / "w4.bmp").string()), want), "");
    // The default (version 5) header is a variant this driver does not read.
    ASSERT_TRUE(run(im_convert + " " + ppm.string() + " -depth 8 BMP:" + (dir() / "v5.bmp").string()));
    EXPECT_EQ(cfl::cfl_open_r((dir() / "v5.bmp").string()), nullptr);
    EXPECT_NE(cfl::cfl_last_status(), 0);
}

TEST_F(ImageFormats, BmpOrientationSeeksAndDamage) {
    fs::create_directories(dir());
    const Picture grey = grey_of(colour_picture(61, 33));
    const std::string coded = (dir() / "seek8.bmp").string();
    ASSERT_EQ(write_with_library(coded, 4, grey, cfl::data_type::grey_compressed), 0);
    expect_shuffled_lines_equal(coded);
    cfl::CFILE* h = cfl::cfl_open_r(coded);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(orientation_of(h), 6);
    cfl::cfl_close(h);
    // A top-down file: negative height, orientation 4, written top row first.
    const std::string top = (dir() / "top.bmp").string();
    {
        cfl::CFILE* w = open_writer(top, 4);
        ASSERT_NE(w, nullptr);
        cfl::cfl_set_int(w, cfl::field::data_type, cfl::data_type::rgb);
        cfl::cfl_set_int(w, cfl::field::width, 1);
        cfl::cfl_set_int(w, cfl::field::height, 2);
        cfl::cfl_set_int(w, cfl::field::header_value_b, 4);
        const std::uint8_t r0[] = {1}, g0[] = {2}, b0[] = {3}, r1[] = {4}, g1[] = {5}, b1[] = {6};
        ASSERT_EQ(cfl::cfl_put_line(w, r0, g0, b0), 0);
        ASSERT_EQ(cfl::cfl_put_line(w, r1, g1, b1), 0);
        // The file is examined after the close, because its size field is patched once the length
        // is known.
        cfl::cfl_close(w);
        ASSERT_EQ(cfl::cfl_last_status(), 0);
    }
    const auto bytes = read_bytes(top);
    // 14 bytes of file header and 40 of information header make 54; each one-pixel line is 3 bytes
    // in blue, green, red order plus one of padding, so two lines add 8.
    ASSERT_EQ(bytes.size(), 54u + 8u);
    EXPECT_EQ(bytes[2], 62); // patched file size
    EXPECT_EQ(bytes[10], 54);
    // Stored bottom row first: (4, 5, 6) then (1, 2, 3), each line padded to 4 bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 54, bytes.end()),
              (std::vector<std::uint8_t>{6, 5, 4, 0, 3, 2, 1, 0}));
    expect_damage_survived(coded);
    expect_damage_survived(top);
}

} // namespace

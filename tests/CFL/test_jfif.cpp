/*
 * Checks JPEG files in both directions against ImageMagick: files it makes are decoded by the
 * library, and files the library writes are decoded by it. JPEG loses detail, so pictures are
 * compared within limits, tight where both sides decode the same file and looser against the
 * original picture. The tests that run ImageMagick skip when it is absent; the last one needs the
 * library alone. Each test creates the scratch directory before it writes there.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CFL/test_pnm_oracle.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    return scratch_dir() / "jfif";
}

// The largest difference of any sample.
int max_difference(const Picture& a, const Picture& b) {
    // A size mismatch gives 1000, above the 255 that two byte samples can differ by, so it fails
    // the limits used here.
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return 1000;
    int d = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        d = std::max(d, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return d;
}

double mean_difference(const Picture& a, const Picture& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1000;
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

// Colour and grey files from ImageMagick decode as ImageMagick decodes them (the same codec below
// both, so within rounding), grey into three equal bands.
TEST_F(ImageFormats, JfifImageMagickFilesDecode) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick absent";
    fs::create_directories(dir());
    // Neither side is a multiple of 8: 37 = 4 * 8 + 5 and 21 = 2 * 8 + 5, so the blocks at the
    // right and bottom edges are partly filled.
    const Picture colour = colour_picture(37, 21);
    write_ppm(dir() / "src.ppm", colour);
    ASSERT_TRUE(
        run(im_convert + " " + (dir() / "src.ppm").string() + " -quality 90 " + (dir() / "c.jpg").string()));
    ASSERT_TRUE(run(im_convert + " " + (dir() / "src.ppm").string() + " -colorspace Gray -quality 90 " +
                    (dir() / "g.jpg").string()));
    for (const char* name : {"c.jpg", "g.jpg"}) {
        const Picture ours = read_with_library((dir() / name).string());
        const Picture theirs = convert_to_picture(dir() / name);
        ASSERT_EQ(ours.width, 37) << name;
        EXPECT_LE(max_difference(ours, theirs), 2) << name;
    }
    // The comparison above sees three equal bands, so the file is opened again to check that the
    // handle itself reports one grey band.
    cfl::CFILE* h = cfl::cfl_open_r((dir() / "g.jpg").string());
    ASSERT_NE(h, nullptr);
    std::int32_t type = 0;
    cfl::cfl_get_int(h, cfl::field::data_type, type);
    EXPECT_EQ(type, cfl::data_type::jpeg_grey);
    EXPECT_EQ(h->bands, 1);
    cfl::cfl_close(h);
    expect_shuffled_lines_equal((dir() / "c.jpg").string());
    expect_damage_survived(dir() / "c.jpg");
}

// Ours, colour and grey, read by ImageMagick close to the picture given.
TEST_F(ImageFormats, JfifWrittenFilesReadElsewhere) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick absent";
    fs::create_directories(dir());
    const Picture smooth = [] {
        Picture p{64, 40, std::vector<std::uint8_t>(std::size_t{64} * 40 * 3)};
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 64; ++x) {
                // No ramp wraps: x * 4 reaches 252, y * 6 reaches 234 and 255 - x * 2 falls to
                // 129. A wrap would put a sharp edge in the picture and raise the coding loss.
                std::uint8_t* c = p.px(x, y);
                c[0] = std::uint8_t(x * 4), c[1] = std::uint8_t(y * 6), c[2] = std::uint8_t(255 - x * 2);
            }
        return p;
    }();
    ASSERT_EQ(write_with_library((dir() / "w.jpg").string(), 6, smooth, cfl::data_type::rgb), 0);
    ASSERT_EQ(write_with_library((dir() / "wg.jpg").string(), 6, grey_of(smooth), cfl::data_type::bytes), 0);
    const auto bytes = cfl_test::read_bytes(dir() / "w.jpg");
    ASSERT_GT(bytes.size(), 10u);
    // The start marker, the segment marker and the segment length take two bytes each, so the
    // identifier begins at byte 6.
    EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 10), "JFIF");
    EXPECT_LT(mean_difference(convert_to_picture(dir() / "w.jpg"), smooth), 3.0);
    EXPECT_LT(mean_difference(convert_to_picture(dir() / "wg.jpg"), grey_of(smooth)), 3.0);
    EXPECT_LE(
        max_difference(read_with_library((dir() / "w.jpg").string()), convert_to_picture(dir() / "w.jpg")),
        2);
    // One component for grey data.
    ASSERT_TRUE(run("/usr/bin/identify -format %[channels] " + (dir() / "wg.jpg").string() + " > " +
                    (dir() / "wg.txt").string()));
    const auto channels = cfl_test::read_bytes(dir() / "wg.txt");
    EXPECT_EQ(std::string(channels.begin(), channels.end()).substr(0, 4), "gray");
}

TEST_F(ImageFormats, JfifRefusalsAndLimits) {
    fs::create_directories(dir());
    ::setenv("CFL_STANDARD", "6", 1);
    EXPECT_EQ(cfl::cfl_open_wr((dir() / "rw.jpg").string()), nullptr);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::cannot_open);
    // An eleventh line of a ten-line image is refused.
    cfl::CFILE* h = open_writer((dir() / "ten.jpg").string(), 6);
    ASSERT_NE(h, nullptr);
    cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::bytes);
    cfl::cfl_set_int(h, cfl::field::width, 8);
    cfl::cfl_set_int(h, cfl::field::height, 10);
    std::vector<std::uint8_t> line(8, 100);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(cfl::cfl_put_line(h, line), 0);
    EXPECT_NE(cfl::cfl_put_line(h, line), 0);
    // The refused line does not spoil the file: closing still ends with status 0.
    cfl::cfl_close(h);
    EXPECT_EQ(cfl::cfl_last_status(), 0);
    // A header that ends before its first scan.
    auto bytes = cfl_test::read_bytes(dir() / "ten.jpg");
    // With the usual Huffman tables a grey file has 2 + 18 + 69 + 13 + 33 + 183 = 318 bytes before
    // its scan, so 200 falls among the tables.
    bytes.resize(200);
    cfl_test::write_bytes(dir() / "cut.jpg", bytes);
    EXPECT_EQ(cfl::cfl_open_r((dir() / "cut.jpg").string()), nullptr);
    EXPECT_NE(cfl::cfl_last_status(), 0);
}

} // namespace

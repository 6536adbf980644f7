#include <gtest/gtest.h>

#include "CFL/test_small_formats.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    fs::create_directories(scratch_dir() / "ps");
    return scratch_dir() / "ps";
}

TEST_F(SmallFormats, PsPlacementAndGrey) {
    EXPECT_EQ(cfl::ps::placement_line(100, 50), "486 36 translate 90 rotate 720 360 scale screen\n");
    EXPECT_EQ(cfl::ps::grey_of(255, 0, 0), 0x4C);
}

TEST_F(SmallFormats, PsLinesAndPage) {
    Picture p{300, 2, std::vector<std::uint8_t>(std::size_t{300} * 2 * 3, 0)};
    std::fill_n(p.px(0, 0), 1, 255); // red
    const fs::path f = dir() / "lines.ps";
    ASSERT_EQ(write_with_library(f.string(), 21, p, cfl::data_type::rgb), 0);
    const std::string text = text_of(f);
    ASSERT_EQ(text.rfind("%!PS-Adobe-2.0\n%%BoundingBox: 36 36 540 720 \n%%EndComments\n", 0), 0u);
    EXPECT_NE(text.find("/picstr 300 string def\n/screen {300 2 8 [300 0 0 -2 0 2]\n"), std::string::npos);
    const std::size_t first = text.find("screen\n\n4C00");
    ASSERT_NE(first, std::string::npos);
    // Eight groups a line: seven of 80 digits, one of 40, then the line's own line feed.
    std::string line0 = "\n4C" + std::string(78, '0');
    for (int i = 0; i < 6; ++i)
        line0 += "\n" + std::string(80, '0');
    line0 += "\n" + std::string(40, '0') + "\n";
    EXPECT_EQ(text.substr(first + 7, line0.size()), line0);
    EXPECT_TRUE(text.ends_with("%%Trailer\nshowpage\n"));
}

// Ghostscript prints our page: the image lies turned a quarter on the page, so a dark left half
// of the image is the dark lower half of the page.
TEST_F(SmallFormats, PsRendersInGhostscript) {
    if (!have_tool("gs")) GTEST_SKIP() << "no Ghostscript";
    Picture p{40, 20, std::vector<std::uint8_t>(std::size_t{40} * 20 * 3, 230)};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            std::fill_n(p.px(x, y), 3, 20);
    const fs::path f = dir() / "half.ps";
    ASSERT_EQ(write_with_library(f.string(), 21, p, cfl::data_type::rgb), 0);
    const fs::path png = dir() / "half.ppm";
    ASSERT_TRUE(run(
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -sPAPERSIZE=letter -dFIXEDMEDIA -r18 -sOutputFile=" +
        png.string() + " " + f.string()));
    const Picture page = read_ppm(png);
    ASSERT_EQ(page.width, 153); // 8.5 in at 18 dpi
    ASSERT_EQ(page.height, 198);
    // The image covers x 36..540 pt and y 36..756 (page coordinates, origin at the bottom left).
    auto at = [&](double x_pt, double y_pt) {
        return int(page.px(int(x_pt / 72 * 18), page.height - 1 - int(y_pt / 72 * 18))[0]);
    };
    EXPECT_LT(at(288, 200), 128); // lower half of the page: the image's left half
    EXPECT_GT(at(288, 600), 128); // upper half: its right half
    EXPECT_GT(at(10, 10), 250);   // the margin stays white
}

TEST_F(SmallFormats, PsFromIndicesAndWithoutLines) {
    const Picture p = grey_of(colour_picture(5, 3));
    const fs::path f = dir() / "grey.ps";
    ASSERT_EQ(write_with_library(f.string(), 21, p, cfl::data_type::bytes), 0);
    const char* digits = "0123456789ABCDEF";
    const std::uint8_t g = p.px(0, 0)[0];
    const std::string first = {digits[g >> 4], digits[g & 15]};
    EXPECT_NE(text_of(f).find("screen\n\n" + first), std::string::npos);
    cfl::CFILE* h = open_writer((dir() / "empty.ps").string(), 21);
    ASSERT_NE(h, nullptr);
    cfl::cfl_set_int(h, cfl::field::width, 4);
    cfl::cfl_set_int(h, cfl::field::height, 4);
    ASSERT_EQ(cfl::cfl_write_header(h), 0);
    cfl::cfl_close(h);
    const std::string text = text_of(dir() / "empty.ps");
    EXPECT_TRUE(text.ends_with("scale screen\n%%Trailer\nshowpage\n")) << text;
}

// A 16-bit colour map: table entry i takes the colour of the map entry whose index is the slot that
// entry i names, so a map that names its slots crosswise swaps the two colours.
TEST_F(SmallFormats, PsColoursOfASixteenBitMapFollowTheirSlots) {
    cfl::CFILE* h = open_writer((dir() / "map.ps").string(), 21);
    ASSERT_NE(h, nullptr);
    cfl::cfl_set_int(h, cfl::field::width, 3);
    cfl::cfl_set_int(h, cfl::field::height, 1);
    h->colour_map16 = {{1, 0x1100, 0x1100, 0x1100}, {0, 0xAA00, 0xAA00, 0xAA00}, {7, 0x3300, 0x3300, 0x3300}};
    const std::vector<std::uint8_t> indices = {0, 1, 2};
    ASSERT_EQ(cfl::cfl_put_line(h, indices), 0);
    cfl::cfl_close(h);
    const std::string text = text_of(dir() / "map.ps");
    // Entry 2 names a slot beyond the map and keeps the grey ramp's value.
    EXPECT_NE(text.find("screen\n\nAA1102"), std::string::npos) << text;
}

// A device that takes no bytes: the writer and the close report the failure.
TEST_F(SmallFormats, PsWriteFailureIsReported) {
    const Picture p = grey_of(colour_picture(5, 3));
    EXPECT_EQ(write_with_library("/dev/full", 21, p, cfl::data_type::bytes), cfl::status::write_failed);
}

} // namespace

#include <gtest/gtest.h>

#include "CFL/test_small_formats.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    fs::create_directories(scratch_dir() / "xbm");
    return scratch_dir() / "xbm";
}

TEST_F(SmallFormats, XbmWritesTheExactText) {
    // 16 x 2: first pixel and the sixteenth set on row 0, every ninth on row 1.
    Picture p{16, 2, std::vector<std::uint8_t>(std::size_t{16} * 2 * 3, 255)};
    std::fill_n(p.px(0, 0), 3, 0), std::fill_n(p.px(15, 0), 3, 0), std::fill_n(p.px(8, 1), 3, 0);
    const fs::path f = dir() / "my-icon.xbm";
    ASSERT_EQ(write_bilevel(f.string(), 13, p, {{651, 7}}), 0);
    EXPECT_EQ(text_of(f), "#define _width 16\n#define _height 2\n#define _x_hot 0\n#define _y_hot 7\n"
                          "static char _bits[] = {\n0x01, 0x80, \n0x00, 0x01};\n");
    // A row of 9 bytes breaks after its eighth value.
    Picture wide{72, 1, std::vector<std::uint8_t>(std::size_t{72} * 3, 255)};
    ASSERT_EQ(write_bilevel((dir() / "wide.xbm").string(), 13, wide), 0);
    EXPECT_NE(text_of(dir() / "wide.xbm").find("0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, \n0x00};\n"),
              std::string::npos);
    EXPECT_EQ(cfl::xbm::identifier_of("my-icon.xbm"), "my_icon_xbm");
    EXPECT_EQ(cfl::xbm::identifier_of("dir/a.b"), "a_b");
}

// Rows that share text lines, a "# define" statement, a hot spot and a name; every row is read
// back in any order, as one band or as three.
TEST_F(SmallFormats, XbmReadsSharedLinesInAnyOrder) {
    const fs::path f = dir() / "shared.xbm";
    const std::string text = "# define sh_width 10\n#define sh_height 3\n#define sh_x_hot 4\n"
                             "#define sh_y_hot 2\nstatic unsigned char sh_bits[] = {0x01, 0x02,\n"
                             "   0xff, 0x03, 0x00,\n0x80 };\n";
    write_bytes(f, {text.begin(), text.end()});
    cfl::CFILE* h = cfl::cfl_open_r(f.string());
    ASSERT_NE(h, nullptr) << std::hex << cfl::cfl_last_status();
    EXPECT_EQ(h->width, 10);
    EXPECT_EQ(h->height, 3);
    std::int32_t hot = 0;
    cfl::cfl_get_int(h, 650, hot);
    EXPECT_EQ(hot, 4);
    cfl::HdrValue name;
    cfl::cfl_get_hdr_data(h, 652, name);
    EXPECT_EQ(name.text, "shared_xbm");
    std::vector<std::uint8_t> line(4);
    const std::vector<std::vector<std::uint8_t>> want = {
        {0x40, 0x80, 0, 0}, {0xC0, 0xFF, 0, 0}, {0x00, 0x00, 0, 0}};
    for (int y : {2, 0, 1, 2, 0}) {
        ASSERT_EQ(cfl::cfl_seek(h, y), 0) << y;
        ASSERT_EQ(cfl::cfl_get_line_buf(h, line), 0) << y;
        // Only the row's 10 pixels count.
        line[0] &= 0xC0, line[2] = line[3] = 0;
        EXPECT_EQ(line, want[std::size_t(y)]) << "row " << y;
    }
    // A rewind (the slot runs under the public rewind) starts again at the first row.
    cfl::cfl_rewind(*h);
    ASSERT_EQ(cfl::cfl_get_line_buf(h, line), 0);
    line[0] &= 0xC0, line[2] = line[3] = 0;
    EXPECT_EQ(line, want[0]);
    cfl::cfl_close(h);
    expect_shuffled_lines_equal(f.string());
}

TEST_F(SmallFormats, XbmToolsReadOursAndWeReadTheirs) {
    if (!have_convert() || !have_netpbm("xbmtopbm")) GTEST_SKIP() << "tools absent";
    const Picture two = grey_of(colour_picture(37, 21), true);
    const fs::path ours = dir() / "ours.xbm";
    ASSERT_EQ(write_bilevel(ours.string(), 13, two), 0);
    EXPECT_EQ(picture_diff(read_with_library(ours.string()), two), "");
    ASSERT_TRUE(
        run("/usr/bin/xbmtopbm " + ours.string() + " | /usr/bin/ppmtoppm > " + ours.string() + ".n.ppm"));
    EXPECT_EQ(picture_diff(read_ppm(ours.string() + ".n.ppm"), two), "");
    EXPECT_EQ(picture_diff(convert_to_picture(ours), two), "");
    write_ppm(dir() / "two.ppm", two);
    const fs::path theirs = dir() / "theirs.xbm";
    ASSERT_TRUE(run(im_convert + " " + (dir() / "two.ppm").string() + " " + theirs.string()));
    EXPECT_EQ(picture_diff(read_with_library(theirs.string()), two), "");
    expect_shuffled_lines_equal(theirs.string());
    const fs::path pbm = dir() / "theirs2.xbm";
    ASSERT_TRUE(run("/usr/bin/ppmtopgm " + (dir() / "two.ppm").string() +
                    " | /usr/bin/pgmtopbm -threshold | /usr/bin/pbmtoxbm > " + pbm.string()));
    EXPECT_EQ(picture_diff(read_with_library(pbm.string()), two), "");
    expect_damage_survived(theirs);
}

TEST_F(SmallFormats, XbmRefusals) {
    // A short array fails its last row; a width past the check's first 4096 bytes is not seen.
    const fs::path f = dir() / "short.xbm";
    const std::string text = "#define s_width 8\n#define s_height 3\nstatic char s_bits[] = {0x01, 0x02};\n";
    write_bytes(f, {text.begin(), text.end()});
    cfl::CFILE* h = cfl::cfl_open_r(f.string());
    ASSERT_NE(h, nullptr);
    std::vector<std::uint8_t> line(2);
    EXPECT_EQ(cfl::cfl_get_line_buf(h, line), 0);
    EXPECT_EQ(cfl::cfl_get_line_buf(h, line), 0);
    EXPECT_EQ(cfl::cfl_get_line_buf(h, line), 1);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::read_failed);
    cfl::cfl_close(h);
    const std::string late = std::string(5000, '\n') + text;
    write_bytes(f, {late.begin(), late.end()});
    EXPECT_EQ(cfl::cfl_open_r(f.string()), nullptr);
    // Another directive ends the header before any size.
    const std::string other = "#include <x>\n" + text;
    write_bytes(f, {other.begin(), other.end()});
    EXPECT_EQ(cfl::cfl_open_r(f.string()), nullptr);
    // Writers take bilevel data only.
    cfl::CFILE* w = open_writer((dir() / "w.xbm").string(), 13);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(cfl::cfl_set_int(w, cfl::field::data_type, cfl::data_type::bytes), 1);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::bad_data);
    cfl::cfl_close(w);
}

} // namespace

#include <gtest/gtest.h>

#include "CFL/PCX/pcx.hpp"
#include "CFL/test_pnm_oracle.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    return scratch_dir() / "pcx";
}

TEST_F(ImageFormats, PcxPlaneCoding) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        int bytes_per_line;
        std::vector<std::uint8_t> coded;
    } cases[] = {
        {{7, 7, 7, 200, 5}, 6, {0xC3, 7, 0xC1, 0xC8, 5, 0}},
        {std::vector<std::uint8_t>(70, 9), 70, {0xFF, 9, 0xC7, 9}},
        {{0xC0}, 2, {0xC1, 0xC0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out;
        cfl::pcx::encode_plane(c.bytes, c.bytes_per_line, out);
        EXPECT_EQ(out, c.coded);
    }
}

// ImageMagick's and netpbm's files (24-bit, palette, bilevel) read back; ours read in both tools.
TEST_F(ImageFormats, PcxToolFilesBothWays) {
    if (!have_convert() || !have_netpbm("ppmtopcx")) GTEST_SKIP() << "tools absent";
    fs::create_directories(dir());
    const Picture colour = colour_picture(37, 21);
    const Picture pal = palette_picture(37, 21, 16);
    const Picture grey = grey_of(colour);
    const Picture two = grey_of(colour, true);
    write_ppm(dir() / "c.ppm", colour);
    write_ppm(dir() / "p.ppm", pal);
    write_ppm(dir() / "b.ppm", two);
    ASSERT_TRUE(
        run(im_convert + " " + (dir() / "c.ppm").string() + " -depth 8 " + (dir() / "im.pcx").string()));
    ASSERT_TRUE(run(im_convert + " " + (dir() / "p.ppm").string() + " -depth 8 -type Palette " +
                    (dir() / "imp.pcx").string()));
    ASSERT_TRUE(
        run("/usr/bin/ppmtopcx -24bit " + (dir() / "c.ppm").string() + " > " + (dir() / "n.pcx").string()));
    ASSERT_TRUE(
        run("/usr/bin/ppmtopcx -8bit " + (dir() / "p.ppm").string() + " > " + (dir() / "np.pcx").string()));
    ASSERT_TRUE(run("/usr/bin/ppmtopgm " + (dir() / "b.ppm").string() +
                    " | /usr/bin/pgmtopbm -threshold | "
                    "/usr/bin/ppmtopcx > " +
                    (dir() / "nb.pcx").string()));
    const std::pair<const char*, const Picture*> theirs[] = {
        {"im.pcx", &colour}, {"imp.pcx", &pal}, {"n.pcx", &colour}, {"np.pcx", &pal}, {"nb.pcx", &two}};
    for (const auto& [name, want] : theirs)
        EXPECT_EQ(picture_diff(read_with_library((dir() / name).string()), *want), "") << name;
    expect_shuffled_lines_equal((dir() / "n.pcx").string());
    // Four planes of one bit (netpbm's choice for 12 colours) open, but their lines are refused.
    write_ppm(dir() / "p12.ppm", palette_picture(37, 21, 12));
    ASSERT_TRUE(
        run("/usr/bin/ppmtopcx " + (dir() / "p12.ppm").string() + " > " + (dir() / "n12.pcx").string()));
    if (cfl::CFILE* h = cfl::cfl_open_r((dir() / "n12.pcx").string())) {
        std::vector<std::uint8_t> r(64), g(64), b(64);
        EXPECT_NE(cfl::cfl_get_line(h, r, g, b), 0);
        EXPECT_EQ(cfl::cfl_last_status(), cfl::status::feature_pcx);
        cfl::cfl_close(h);
    } else {
        ADD_FAILURE() << "the four-plane file did not open";
    }

    struct Ours {
        const char* name;
        const Picture& pic;
        int type;
    } ours[] = {{"w24.pcx", colour, cfl::data_type::rgb},
                {"w8.pcx", grey, cfl::data_type::bytes},
                {"w1.pcx", two, cfl::data_type::bilevel}};
    for (const Ours& o : ours) {
        const fs::path f = dir() / o.name;
        ASSERT_EQ(write_with_library(f.string(), 5, o.pic, o.type, o.type == cfl::data_type::bilevel ? 1 : 8),
                  0);
        EXPECT_EQ(picture_diff(read_with_library(f.string()), o.pic), "") << o.name;
        // This ImageMagick shows a set bit of a one-plane bilevel file black whatever the palette
        // says; netpbm follows the palette.
        if (o.type != cfl::data_type::bilevel) {
            EXPECT_EQ(picture_diff(convert_to_picture(f), o.pic), "") << o.name;
        }
        ASSERT_TRUE(run("/usr/bin/pcxtoppm " + f.string() + " > " + f.string() + ".n.ppm"));
        EXPECT_EQ(picture_diff(read_ppm(f.string() + ".n.ppm"), o.pic), "") << o.name;
    }
    // The grey file ends with its palette: 12 and a ramp.
    const auto bytes = read_bytes(dir() / "w8.pcx");
    ASSERT_GT(bytes.size(), 128u + 769u);
    EXPECT_EQ(bytes[bytes.size() - 769], 12);
    EXPECT_EQ(bytes[bytes.size() - 3], 255);
    expect_shuffled_lines_equal((dir() / "w24.pcx").string());
    expect_damage_survived(dir() / "w24.pcx");
    expect_damage_survived(dir() / "w8.pcx");
}

// A grey image whose data holds the byte 12 where the end palette would stand still gets its own
// palette appended, and resolution fields in micrometres become dots per inch.
TEST_F(ImageFormats, PcxNewFileAppendsItsPalette) {
    fs::create_directories(dir());
    // 769 bytes from the end of the data: make one line of 12s fill it.
    Picture p{800, 1, std::vector<std::uint8_t>(std::size_t{800} * 3, 12)};
    for (int x = 0; x < 800; ++x)
        p.px(x, 0)[0] = std::uint8_t(x % 7 == 0 ? 12 : x % 200);
    ASSERT_EQ(write_with_library((dir() / "twelve.pcx").string(), 5, p, cfl::data_type::bytes, 8,
                                 {{cfl::field::header_value_a, 254}}),
              0);
    const auto bytes = read_bytes(dir() / "twelve.pcx");
    EXPECT_EQ(bytes[bytes.size() - 769], 12);
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 100); // 25400 / 254 micrometres
    cfl::CFILE* h = cfl::cfl_open_r((dir() / "twelve.pcx").string());
    ASSERT_NE(h, nullptr);
    std::vector<std::uint8_t> line(800);
    ASSERT_EQ(cfl::cfl_get_line(h, line), 0);
    for (int x = 0; x < 800; ++x)
        ASSERT_EQ(line[std::size_t(x)], p.px(x, 0)[0]) << x;
    cfl::cfl_close(h);
}

} // namespace

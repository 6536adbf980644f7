/*
 * Checks Sun raster files in three ways: the byte coder against worked examples, files exchanged
 * with netpbm and ImageMagick, and a file built by hand whose one run covers the whole image.
 * Files go through the scratch directory and come back through the library's own open, seek and
 * line calls, so the coder is also tested as part of the reader. The tool-based test is skipped
 * when its programs are absent, while the other two need nothing but the library.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "CFL/SUN/sun.hpp"
#include "CFL/test_pnm_oracle.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    return scratch_dir() / "sun";
}

// 0x80 is the escape byte, followed by a count less one and the value, so six 0xFF become 0x80, 5,
// 0xFF. Two equal bytes stay as they are, since a run would take three, and a literal 0x80 is
// written as 0x80, 0.
TEST_F(ImageFormats, SunByteEncoding) {
    struct Case {
        std::vector<std::uint8_t> bytes, coded;
    } cases[] = {
        {std::vector<std::uint8_t>(6, 0xFF), {0x80, 5, 0xFF}},
        {{0xFF, 0xFF}, {0xFF, 0xFF}},
        {{0x80, 1}, {0x80, 0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out;
        cfl::sun::encode_bytes(c.bytes, out);
        EXPECT_EQ(out, c.coded);
    }
    std::vector<std::uint8_t> out;
    // One run holds at most 256 bytes: 600 = 256 + 256 + 88, hence the count bytes 255, 255 and
    // 87.
    cfl::sun::encode_bytes(std::vector<std::uint8_t>(600, 7), out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x80, 255, 7, 0x80, 255, 7, 0x80, 87, 7}));
}

// netpbm's files (standard and byte-encoded 8-bit with a map, 24-bit, 1-bit) and ImageMagick's
// (RGB type) read back with red staying red; ours read in both tools.
TEST_F(ImageFormats, SunToolFilesBothWays) {
    if (!have_convert() || !have_netpbm("pnmtorast")) GTEST_SKIP() << "tools absent";
    fs::create_directories(dir());
    const Picture colour = colour_picture(37, 21);
    const Picture pal = palette_picture(37, 21, 16);
    const Picture two = grey_of(colour, true);
    write_ppm(dir() / "c.ppm", colour);
    write_ppm(dir() / "p.ppm", pal);
    write_ppm(dir() / "b.ppm", two);
    const std::pair<std::string, const Picture*> theirs[] = {
        {"/usr/bin/pnmtorast -standard " + (dir() / "c.ppm").string(), &colour},
        {"/usr/bin/pnmtorast " + (dir() / "p.ppm").string(), &pal},
        {"/usr/bin/pnmtorast -standard " + (dir() / "p.ppm").string(), &pal},
        {im_convert + " " + (dir() / "c.ppm").string() + " -depth 8 sun:-", &colour},
    };
    // The counter names the outputs t0.ras to t3.ras in table order. The checks below use t1.ras,
    // the palette picture written without -standard, so a new entry must not be put ahead of it.
    int i = 0;
    for (const auto& [command, want] : theirs) {
        const fs::path f = dir() / ("t" + std::to_string(i++) + ".ras");
        ASSERT_TRUE(run(command + " > " + f.string())) << command;
        EXPECT_EQ(picture_diff(read_with_library(f.string()), *want), "") << command;
    }
    expect_shuffled_lines_equal((dir() / "t1.ras").string());
    // A standard 1-bit file: compared with netpbm's own reading of it.
    const fs::path b1 = dir() / "b1.ras";
    ASSERT_TRUE(run("/usr/bin/ppmtopgm " + (dir() / "b.ppm").string() +
                    " | /usr/bin/pgmtopbm -threshold | "
                    "/usr/bin/pnmtorast -standard > " +
                    b1.string()));
    ASSERT_TRUE(
        run("/usr/bin/rasttopnm " + b1.string() + " | /usr/bin/ppmtoppm > " + b1.string() + ".n.ppm"));
    EXPECT_EQ(picture_diff(read_with_library(b1.string()), read_ppm(b1.string() + ".n.ppm")), "");
    // The grey picture is a temporary bound to a reference member. Brace initialisation of the
    // aggregate keeps it alive as long as the array; giving the struct a constructor would leave
    // the reference dangling.
    struct Ours {
        const char* name;
        const Picture& pic;
        int type;
    } ours[] = {{"w24.ras", colour, cfl::data_type::rgb},
                {"w8.ras", grey_of(colour), cfl::data_type::bytes},
                {"w1.ras", two, cfl::data_type::bilevel_runs}};
    for (const Ours& o : ours) {
        const fs::path f = dir() / o.name;
        ASSERT_EQ(write_with_library(f.string(), 15, o.pic, o.type, cfl::is_bilevel_type(o.type) ? 1 : 8), 0);
        EXPECT_EQ(picture_diff(read_with_library(f.string()), o.pic), "") << o.name;
        ASSERT_TRUE(
            run("/usr/bin/rasttopnm " + f.string() + " | /usr/bin/ppmtoppm > " + f.string() + ".n.ppm"));
        EXPECT_EQ(picture_diff(read_ppm(f.string() + ".n.ppm"), o.pic), "") << o.name;
        if (!cfl::is_bilevel_type(o.type)) {
            EXPECT_EQ(picture_diff(convert_to_picture(f), o.pic), "") << o.name;
        }
    }
    expect_run_lines_sized((dir() / "t1.ras").string(), 10);
    expect_run_lines_sized((dir() / "w1.ras").string(), 10);
    expect_damage_survived(dir() / "t1.ras");
    expect_damage_survived(dir() / "w24.ras");
}

// A run that crosses line ends, seeks back into it, and both byte orders.
TEST_F(ImageFormats, SunRunsAcrossLinesAndByteOrder) {
    fs::create_directories(dir());
    std::vector<std::uint8_t> f;
    // The eight header words: magic, width 20, height 3, depth 1, length 0, type 2 (byte-encoded),
    // and no map. A row of 20 bits is padded to 16-bit units, so it takes 4 bytes, and the single
    // run of 12 bytes (0x0B + 1) covers all three rows.
    for (const std::uint32_t v : {0x59A66A95u, 20u, 3u, 1u, 0u, 2u, 0u, 0u})
        for (int b = 3; b >= 0; --b)
            f.push_back(std::uint8_t(v >> (8 * b)));
    f.insert(f.end(), {0x80, 0x0B, 0x00});
    write_bytes(dir() / "run.ras", f);
    std::vector<std::uint8_t> words(6);
    for (const int line : {0, 2, 1, 2}) {
        cfl::CFILE* h = cfl::cfl_open_r((dir() / "run.ras").string());
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(cfl::cfl_get_line(h, words), 0);
        ASSERT_EQ(cfl::cfl_seek(h, line), 0);
        ASSERT_EQ(cfl::cfl_get_line(h, words), 0) << line;
        std::uint16_t w0, w1;
        std::memcpy(&w0, words.data(), 2);
        std::memcpy(&w1, words.data() + 2, 2);
        // Stored zero bits come back as set bits here. Twenty pixels fill one word and the top
        // four bits of the next.
        EXPECT_EQ(w0, 0xFFFF) << line;
        EXPECT_EQ(w1, 0xF000) << line; // padding bits clear
        cfl::cfl_close(h);
    }
    // The same 24-bit image little-endian.
    const Picture colour = colour_picture(5, 3);
    ASSERT_EQ(write_with_library((dir() / "big.ras").string(), 15, colour, cfl::data_type::rgb), 0);
    auto b = read_bytes(dir() / "big.ras");
    // Reversing the eight 4-byte header words is enough, because the pixel samples after them are
    // single bytes and have no byte order.
    for (int i = 0; i < 32; i += 4)
        std::reverse(b.begin() + i, b.begin() + i + 4);
    write_bytes(dir() / "little.ras", b);
    EXPECT_EQ(picture_diff(read_with_library((dir() / "little.ras").string()), colour), "");
}

} // namespace

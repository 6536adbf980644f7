#include <gtest/gtest.h>

#include "CFL/GIF/gif.hpp"
#include "CFL/test_pnm_oracle.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    return scratch_dir() / "gif";
}

// Noise long enough to fill the string table several times comes back unchanged.
TEST_F(ImageFormats, GifLzwRoundTripThroughFullTables) {
    std::mt19937 rng(1);
    for (const int levels : {2, 16, 256}) {
        std::vector<std::uint8_t> px(200000);
        for (auto& p : px)
            p = std::uint8_t(rng() % unsigned(levels));
        const auto coded = cfl::gif::lzw_encode(px);
        std::vector<std::uint8_t> back(px.size());
        const cfl::gif::Decoded whole = cfl::gif::lzw_decode(coded, 8, back);
        ASSERT_EQ(whole.result, cfl::gif::DecodeResult::complete) << levels;
        EXPECT_EQ(whole.pixels, px.size());
        EXPECT_EQ(back, px) << levels;
        // Cut short, it gives the pixels up to the cut and zeros after them.
        std::vector<std::uint8_t> cut(coded.begin(), coded.begin() + std::ptrdiff_t(coded.size() / 2));
        const cfl::gif::Decoded part = cfl::gif::lzw_decode(cut, 8, back);
        EXPECT_EQ(part.result, cfl::gif::DecodeResult::cut) << levels;
        ASSERT_GT(part.pixels, px.size() / 4);
        ASSERT_LT(part.pixels, px.size());
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + std::ptrdiff_t(part.pixels), px.begin()));
        EXPECT_TRUE(std::all_of(back.begin() + std::ptrdiff_t(part.pixels), back.end(),
                                [](std::uint8_t p) { return p == 0; }));
    }
    // Clear (256, 9 bits), then code 300: neither a root nor the next code.
    const std::vector<std::uint8_t> bad = {0x00, 0x01 | (300 & 0x7F) << 1, std::uint8_t(300 >> 7)};
    std::vector<std::uint8_t> out(4);
    EXPECT_EQ(cfl::gif::lzw_decode(bad, 8, out).result, cfl::gif::DecodeResult::corrupt);
    EXPECT_EQ(cfl::gif::lzw_decode(bad, 9, out).result, cfl::gif::DecodeResult::corrupt); // size beyond 8
}

// ImageMagick's files (global and local tables, interlaced, two colours, GIF89a with extensions)
// read back; ours read in both tools.
TEST_F(ImageFormats, GifToolFilesBothWays) {
    if (!have_convert() || !have_netpbm("giftopnm")) GTEST_SKIP() << "tools absent";
    fs::create_directories(dir());
    const Picture pal = palette_picture(37, 21, 16);
    const Picture two = grey_of(colour_picture(37, 21), true);
    write_ppm(dir() / "p.ppm", pal);
    write_ppm(dir() / "b.ppm", two);
    ASSERT_TRUE(run(im_convert + " " + (dir() / "p.ppm").string() + " " + (dir() / "p.gif").string()));
    ASSERT_TRUE(run(im_convert + " " + (dir() / "p.ppm").string() + " -interlace GIF " +
                    (dir() / "pi.gif").string()));
    ASSERT_TRUE(run(im_convert + " " + (dir() / "b.ppm").string() + " " + (dir() / "b.gif").string()));
    ASSERT_TRUE(run("/usr/bin/ppmtogif -comment hello " + (dir() / "p.ppm").string() + " > " +
                    (dir() / "n.gif").string()));
    // The same image with its table moved from the screen to the image: a local table.
    {
        const auto g = read_bytes(dir() / "p.gif");
        ASSERT_TRUE(g[10] & 0x80);
        const std::size_t table = std::size_t{3} * (2u << (g[10] & 7));
        std::size_t i = 13 + table;
        while (g[i] == 0x21) {
            i += 2;
            while (g[i] != 0)
                i += g[i] + 1u;
            ++i;
        }
        ASSERT_EQ(g[i], 0x2C);
        std::vector<std::uint8_t> l(g.begin(), g.begin() + 13);
        l[10] = 0;
        l.insert(l.end(), g.begin() + 13 + std::ptrdiff_t(table), g.begin() + std::ptrdiff_t(i + 10));
        l.back() = std::uint8_t(l.back() | 0x80 | (g[10] & 7));
        l.insert(l.end(), g.begin() + 13, g.begin() + 13 + std::ptrdiff_t(table));
        l.insert(l.end(), g.begin() + std::ptrdiff_t(i + 10), g.end());
        write_bytes(dir() / "local.gif", l);
    }
    for (const char* name : {"p.gif", "pi.gif", "n.gif", "local.gif"})
        EXPECT_EQ(picture_diff(read_with_library((dir() / name).string()), pal), "") << name;
    EXPECT_EQ(picture_diff(read_with_library((dir() / "b.gif").string()), two), "");
    expect_shuffled_lines_equal((dir() / "pi.gif").string());
    expect_damage_survived(dir() / "pi.gif");

    // Ours: the red band as indices into a grey ramp.
    const Picture grey = grey_of(colour_picture(300, 200));
    ASSERT_EQ(write_with_library((dir() / "w.gif").string(), 2, grey, cfl::data_type::bytes), 0);
    EXPECT_EQ(picture_diff(convert_to_picture(dir() / "w.gif"), grey), "");
    ASSERT_TRUE(run("/usr/bin/giftopnm " + (dir() / "w.gif").string() + " | /usr/bin/ppmtoppm > " +
                    (dir() / "w.ppm").string()));
    EXPECT_EQ(picture_diff(read_ppm(dir() / "w.ppm"), grey), "");
    EXPECT_EQ(picture_diff(read_with_library((dir() / "w.gif").string()), grey), "");
    const auto bytes = read_bytes(dir() / "w.gif");
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 2, bytes.end()), (std::vector<std::uint8_t>{0, ';'}));
}

// Where an image's data stops: the offset just after its image descriptor and colour tables.
std::size_t image_data_start(const std::vector<std::uint8_t>& g) {
    std::size_t i = 13 + ((g[10] & 0x80) ? std::size_t{3} * (2u << (g[10] & 7)) : 0);
    while (g.at(i) == 0x21) {
        i += 2;
        while (g.at(i) != 0)
            i += g[i] + 1u;
        ++i;
    }
    const std::uint8_t packed = g.at(i + 9);
    return i + 10 + ((packed & 0x80) ? std::size_t{3} * (2u << (packed & 7)) : 0);
}

// A file cut inside its image data reads as far as its data goes, every row before the cut as
// netpbm salvages it; a file cut before any pixel is refused.
TEST_F(ImageFormats, GifCutInItsImageDataGivesWhatItHolds) {
    if (!have_convert() || !have_netpbm("giftopnm")) GTEST_SKIP() << "tools absent";
    fs::create_directories(dir());
    write_ppm(dir() / "c.ppm", palette_picture(200, 150, 64));
    for (const char* interlace : {"None", "GIF"}) {
        SCOPED_TRACE(interlace);
        ASSERT_TRUE(run(im_convert + " " + (dir() / "c.ppm").string() + " -interlace " + interlace + " " +
                        (dir() / "c.gif").string()));
        const auto whole = read_bytes(dir() / "c.gif");
        const std::size_t start = image_data_start(whole);
        for (const double share : {0.3, 0.5, 0.9}) {
            SCOPED_TRACE(share);
            const auto cut_at = start + std::size_t(double(whole.size() - start) * share);
            write_bytes(dir() / "cut.gif",
                        std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(cut_at)));
            ASSERT_TRUE(run("/usr/bin/giftopnm -repair " + (dir() / "cut.gif").string() + " 2> /dev/null > " +
                            (dir() / "cut.ppm").string()));
            const Picture salvaged = read_ppm(dir() / "cut.ppm"),
                          original = read_with_library((dir() / "c.gif").string());
            const Picture got = read_with_library((dir() / "cut.gif").string());
            ASSERT_EQ(got.width, 200);
            ASSERT_EQ(got.height, 150);
            // The rows netpbm salvaged are those it gives as the uncut file has them (in passes,
            // when interlaced); each of them is read so.
            const std::size_t row_bytes = 200 * 3;
            const auto row = [&](const Picture& p, int y) {
                return std::vector<std::uint8_t>(p.rgb.begin() + std::ptrdiff_t(y * row_bytes),
                                                 p.rgb.begin() + std::ptrdiff_t((y + 1) * row_bytes));
            };
            int rows = 0, same = 0;
            for (int y = 0; y < 150; ++y) {
                if (row(salvaged, y) != row(original, y)) continue;
                ++rows;
                same += row(got, y) == row(original, y);
            }
            EXPECT_GT(rows, 150 * share / 2);
            EXPECT_EQ(same, rows);
        }
        write_bytes(dir() / "cut.gif",
                    std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(start)));
        EXPECT_TRUE(read_with_library((dir() / "cut.gif").string()).rgb.empty());
    }
}

TEST_F(ImageFormats, GifRefusalsAndTwoColourWriting) {
    fs::create_directories(dir());
    // Three-band lines are refused, and so is a data type GIF cannot hold.
    cfl::CFILE* h = open_writer((dir() / "rgb.gif").string(), 2);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::rgb), 0);
    cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::bytes);
    cfl::cfl_set_int(h, cfl::field::width, 4);
    cfl::cfl_set_int(h, cfl::field::height, 1);
    std::vector<std::uint8_t> r(4, 1), g(4, 2), b(4, 3);
    EXPECT_NE(cfl::cfl_put_line(h, r, g, b), 0);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::unsupported);
    cfl::cfl_close(h);
    // Two colours: a table starting black, white, then greys 2, 3, ...
    Picture two = grey_of(colour_picture(20, 3), true);
    ASSERT_EQ(write_with_library((dir() / "two.gif").string(), 2, two, cfl::data_type::bilevel, 1), 0);
    const auto bytes = read_bytes(dir() / "two.gif");
    ASSERT_GT(bytes.size(), 13u + 768u);
    EXPECT_EQ(bytes[10], 0xFF);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 13, bytes.begin() + 22),
              (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 2, 2, 2}));
    EXPECT_EQ(picture_diff(read_with_library((dir() / "two.gif").string()), two), "");
    // A file that ends before any image.
    write_bytes(dir() / "noimage.gif", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 13 + 768));
    EXPECT_EQ(cfl::cfl_open_r((dir() / "noimage.gif").string()), nullptr);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::read_failed);
}

} // namespace

/*
 * Checks reading and writing of the PNM forms P1 to P6 against netpbm, ImageMagick and small
 * hand-written files. Tool-made files are read through the library and compared with the source
 * picture, and files the library writes are read back both by it and by the tools. The
 * hand-written cases pin down header parsing, sample scaling, bit order and the exact bytes of a
 * plain file. The tests share one scratch folder and need no particular order, since each writes
 * its own inputs first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CFL/test_pnm_oracle.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    return scratch_dir() / "pnm";
}

// A string literal passed here ends at its first zero byte, so hand-written sample data must not
// contain one.
std::vector<std::uint8_t> text_bytes(const std::string& t) {
    return {t.begin(), t.end()};
}

// Raw and plain forms from netpbm, and 16-bit samples from ImageMagick, read back; every form we
// write reads in both tools.
TEST_F(ImageFormats, PnmToolFilesBothWays) {
    // One netpbm program is probed and stands for the others used below, such as ppmtopgm and
    // pgmtopbm.
    if (!have_convert() || !have_netpbm("pnmtopnm")) GTEST_SKIP() << "tools absent";
    fs::create_directories(dir());
    const Picture colour = colour_picture(37, 21);
    const Picture grey = grey_of(colour);
    const Picture two = grey_of(colour, true);
    write_ppm(dir() / "c.ppm", colour);
    write_ppm(dir() / "g.ppm", grey);
    write_ppm(dir() / "b.ppm", two);
    // Each command reads the source PPM from standard input and writes the finished file to
    // standard output. The grey and bilevel rows start from pictures whose three channels are
    // already equal, so ppmtopgm keeps their values and the result can be compared exactly.
    struct Tool {
        const char* name;
        std::string command;
        const Picture& want;
        const char* source = "c.ppm";
    } tools[] = {
        {"p3", "/usr/bin/pnmtopnm -plain", colour},
        {"p2", "/usr/bin/ppmtopgm | /usr/bin/pnmtopnm -plain", grey, "g.ppm"},
        {"p5", "/usr/bin/ppmtopgm", grey, "g.ppm"},
        {"p1", "/usr/bin/ppmtopgm | /usr/bin/pgmtopbm -threshold | /usr/bin/pnmtopnm -plain", two, "b.ppm"},
        {"p4", "/usr/bin/ppmtopgm | /usr/bin/pgmtopbm -threshold", two, "b.ppm"},
        {"p6x", im_convert + " ppm:- -depth 16 ppm:-", colour},
    };
    for (const Tool& t : tools) {
        const fs::path f = dir() / (std::string(t.name) + ".pnm");
        ASSERT_TRUE(run("cat " + (dir() / t.source).string() + " | " + t.command + " > " + f.string()))
            << t.name;
        EXPECT_EQ(picture_diff(read_with_library(f.string()), t.want), "") << t.name;
    }
    struct Ours {
        const char* name;
        const Picture& pic;
        int type;
        bool ascii;
    } ours[] = {{"w6", colour, cfl::data_type::rgb, false},  {"w3", colour, cfl::data_type::rgb, true},
                {"w5", grey, cfl::data_type::bytes, false},  {"w2", grey, cfl::data_type::bytes, true},
                {"w4", two, cfl::data_type::bilevel, false}, {"w1", two, cfl::data_type::bilevel, true}};
    for (const Ours& o : ours) {
        const fs::path f = dir() / (std::string(o.name) + ".pnm");
        const int bits = o.type == cfl::data_type::bilevel ? 1 : 8;
        // Field 660 selects the plain (text) form when 1 and the raw form when 0.
        ASSERT_EQ(write_with_library(f.string(), 14, o.pic, o.type, bits, {{660, o.ascii ? 1 : 0}}), 0)
            << o.name;
        // Raw forms are 4, 5 and 6, and the plain form of the same kind is three lower: a bilevel
        // text file gives 4 - 3 = 1, so its second byte must be '1'.
        const int digit = (o.type == cfl::data_type::rgb     ? 6
                           : o.type == cfl::data_type::bytes ? 5
                                                             : 4) -
                          (o.ascii ? 3 : 0);
        EXPECT_EQ(read_bytes(f)[1], '0' + digit) << o.name;
        EXPECT_EQ(picture_diff(read_with_library(f.string()), o.pic), "") << o.name;
        EXPECT_EQ(picture_diff(convert_to_picture(f), o.pic), "") << o.name;
        // The second tool turns grey and bilevel output into a PPM, because read_ppm accepts
        // nothing but P6.
        ASSERT_TRUE(
            run("/usr/bin/pnmtopnm < " + f.string() + " | /usr/bin/ppmtoppm > " + f.string() + ".n.ppm"));
        EXPECT_EQ(picture_diff(read_ppm(f.string() + ".n.ppm"), o.pic), "") << o.name;
    }
    expect_shuffled_lines_equal((dir() / "w3.pnm").string());
    expect_shuffled_lines_equal((dir() / "p6x.pnm").string());
    expect_run_lines_sized((dir() / "w5.pnm").string(), 10);
    expect_run_lines_sized((dir() / "w1.pnm").string(), 10);
    // One plain and one raw file, so damage reaches both the text samples and the binary ones.
    expect_damage_survived(dir() / "w2.pnm");
    expect_damage_survived(dir() / "w6.pnm");
}

TEST_F(ImageFormats, PnmHeadersSamplesAndBits) {
    fs::create_directories(dir());
    // A comment between the magic and the size; the data right after the maxval's line feed.
    write_bytes(dir() / "c.ppm", text_bytes("P6\n# made by hand\n3 2\n255\n" + std::string(18, 'A')));
    cfl::CFILE* h = cfl::cfl_open_r((dir() / "c.ppm").string());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->width, 3);
    EXPECT_EQ(h->height, 2);
    EXPECT_EQ(h->bands, 3);
    std::vector<std::uint8_t> r(3), g(3), b(3);
    ASSERT_EQ(cfl::cfl_get_line(h, r, g, b), 0);
    EXPECT_EQ(r, (std::vector<std::uint8_t>{'A', 'A', 'A'}));
    cfl::cfl_close(h);
    // Maxval 15: 7 reads as 119, 15 as 255 (not wrapped to 0).
    write_bytes(dir() / "m.pgm", text_bytes("P5 2 1 15 \x07\x0F"));
    h = cfl::cfl_open_r((dir() / "m.pgm").string());
    ASSERT_NE(h, nullptr);
    std::vector<std::uint8_t> line(2);
    ASSERT_EQ(cfl::cfl_get_line(h, line), 0);
    // Samples scale by 255 / 15 = 17, so 7 gives 119.
    EXPECT_EQ(line, (std::vector<std::uint8_t>{119, 255}));
    cfl::cfl_close(h);
    // P1: white pixels are the set bits; three buffers give black and white bytes.
    write_bytes(dir() / "b.pbm", text_bytes("P1\n9 1\n1 0 1 1 0 0 0 0 1\n"));
    h = cfl::cfl_open_r((dir() / "b.pbm").string());
    ASSERT_NE(h, nullptr);
    std::vector<std::uint8_t> words(32);
    ASSERT_EQ(cfl::cfl_get_line(h, words), 0);
    std::uint16_t w0 = 0;
    std::memcpy(&w0, words.data(), 2);
    // Pixel x sits in bit 15 - x of the 16-bit word. The zeros in the text are at x = 1, 4, 5, 6
    // and 7, which sets bits 14, 11, 10, 9 and 8; the ninth pixel is 1 and leaves bit 7 clear.
    EXPECT_EQ(w0, (1 << 14) | (1 << 11) | (1 << 10) | (1 << 9) | (1 << 8));
    // The first read used up the only line, so go back before reading it in the other layout.
    ASSERT_EQ(cfl::cfl_seek(h, 0), 0);
    std::vector<std::uint8_t> rr(9), gg(9), bb(9);
    ASSERT_EQ(cfl::cfl_get_line(h, rr, gg, bb), 0);
    EXPECT_EQ(rr, (std::vector<std::uint8_t>{0, 255, 0, 0, 255, 255, 255, 255, 0}));
    cfl::cfl_close(h);
    // A stray character fails the line with a status.
    write_bytes(dir() / "bad.pbm", text_bytes("P1\n3 1\n1 2 1\n"));
    h = cfl::cfl_open_r((dir() / "bad.pbm").string());
    // The header is valid, so the file opens; the 2 among the bits is met only when the line is
    // read.
    ASSERT_NE(h, nullptr);
    EXPECT_NE(cfl::cfl_get_line(h, words), 0);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::read_failed);
    cfl::cfl_close(h);
    // P2 lines: four characters a sample, one line feed.
    h = open_writer((dir() / "p2.pgm").string(), 14);
    ASSERT_NE(h, nullptr);
    cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::bytes);
    cfl::cfl_set_int(h, 501, 7);
    cfl::cfl_set_int(h, cfl::field::width, 3);
    cfl::cfl_set_int(h, cfl::field::height, 1);
    const std::vector<std::uint8_t> samples = {1, 20, 200};
    ASSERT_EQ(cfl::cfl_put_line(h, samples), 0);
    cfl::cfl_close(h);
    // Samples are right-aligned in four columns, and the header fields share one line, separated
    // by single spaces.
    EXPECT_EQ(read_bytes(dir() / "p2.pgm"), text_bytes("P2 3 1 255\n   1  20 200\n"));
}

} // namespace

namespace {

// A picture read through the RGB line call, as the copying tool reads it.
Picture read_rgb_lines(const std::string& name) {
    cfl::CFILE* h = cfl::cfl_open_r(name);
    if (!h) return {};
    Picture p{h->width, h->height, std::vector<std::uint8_t>(std::size_t(h->width) * h->height * 3)};
    std::vector<std::uint8_t> r(std::size_t(p.width)), g(r.size()), b(r.size());
    for (int y = 0; y < p.height; ++y) {
        if (cfl::cfl_read_rgb_line(h, r, g, b) != 0) {
            cfl::cfl_close(h);
            return {};
        }
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* c = p.px(x, y);
            c[0] = r[std::size_t(x)], c[1] = g[std::size_t(x)], c[2] = b[std::size_t(x)];
        }
    }
    cfl::cfl_close(h);
    return p;
}

// ImageMagick's 16-bit files (maxval 65535) of an 8-bit picture copy exactly: read as RGB lines and
// written as PPM, they give the 8-bit picture again, colour and grey alike.
TEST_F(ImageFormats, SixteenBitFilesCopyExactlyThroughRgbLines) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick absent";
    fs::create_directories(dir());
    const Picture colour = colour_picture(37, 21);
    const Picture grey = grey_of(colour);
    write_ppm(dir() / "c8.ppm", colour);
    write_ppm(dir() / "g8.ppm", grey);
    const struct {
        const char* name;
        const char* source;
        const char* form;
        const Picture& want;
    } cases[] = {{"c16.ppm", "c8.ppm", "ppm", colour}, {"g16.pgm", "g8.ppm", "pgm", grey}};
    for (const auto& c : cases) {
        const fs::path in = dir() / c.name, out = dir() / (std::string(c.name) + ".copy.ppm");
        ASSERT_TRUE(
            run(im_convert + " " + (dir() / c.source).string() + " -depth 16 " + c.form + ":" + in.string()));
        // The second letter of the form tells the two apart: "ppm" must give a P6 file and "pgm" a
        // P5 file, which proves the tool wrote the raw kind the case is meant to cover.
        ASSERT_EQ(read_bytes(in)[1], c.form[1] == 'p' ? '6' : '5') << c.name;
        const Picture read = read_rgb_lines(in.string());
        // An 8-bit value v is stored in 16 bits as 257 v, for example 200 as 51400 (0xC8C8), so
        // the reduction to 8 bits must return exactly 200.
        EXPECT_EQ(picture_diff(read, c.want), "") << c.name;
        // Both cases are written as RGB, so even the grey copy is a P6 file that read_ppm can
        // take.
        ASSERT_EQ(write_with_library(out.string(), 14, read, cfl::data_type::rgb), 0u) << c.name;
        EXPECT_EQ(read_ppm(out), c.want) << c.name;
    }
    ::unsetenv("CFL_STANDARD");
}

} // namespace

// The TIFF reader against files written by public tools, and its coders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <random>

#include "CFL/CORE/convert.hpp"
#include "CFL/TIFF/tiff.hpp"
#include "CFL/TIFF/tiff_coding.hpp"
#include "CFL/cfl.hpp"
#include "CFL/test_support.hpp"

namespace {

using namespace cfl;
using namespace cfl_test;
namespace fs = std::filesystem;

// Installs the TIFF reader and the preview reader that hands over to it (other tests of this program
// install tables of their own).
void use_tiff_drivers() {
    // Static, so the table is still valid after this function returns, whatever the library keeps
    // of it.
    static const FormatDriver table[] = {
        tiff_driver(),
        {.name = "EPS preview",
         .detect = eps_preview_detect,
         .open_read = [](CFILE& h, std::string_view name,
                         bool modify) { return cfl_open_eps_preview(h, name, modify, cfl_open_tif); }},
    };
    install_driver_table(table);
}

// For tests that build their files by hand: it installs the drivers and asks for no outside tool,
// so these tests run everywhere.
class TiffFixtures : public ::testing::Test {
  protected:
    void SetUp() override { use_tiff_drivers(); }
};

// An asymmetric RGB picture with smooth areas and noise, so that every coder mode is met.
struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> px; // red, green, blue
    // Points at the three samples of a pixel. There is no range check, so x and y must lie inside
    // the picture.
    const std::uint8_t* at(int x, int y) const { return px.data() + (std::size_t(y) * width + x) * 3; }
};

Rgb test_picture(int w, int h) {
    Rgb p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    // The seed is constant, so the same size gives the same picture on every call, and tests may
    // build it again instead of passing it around.
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* q = p.px.data() + (std::size_t(y) * w + x) * 3;
            // For 37 x 21 the noise fills columns 19 to 36 of rows 0 to 6, and the rest are ramps.
            // Mirrored, flipped or channel-swapped reads therefore differ from the source.
            const bool noisy = x > w / 2 && y < h / 3;
            // The divisor is kept at 1 or more, so a picture one pixel wide or high does not
            // divide by zero.
            q[0] = static_cast<std::uint8_t>(noisy ? rng() : x * 255 / std::max(1, w - 1));
            q[1] = static_cast<std::uint8_t>(noisy ? rng() : y * 255 / std::max(1, h - 1));
            q[2] = static_cast<std::uint8_t>(x < 5 ? 255 : (x * 7 + y * 3) & 0xFF);
        }
    return p;
}

void write_ppm(const fs::path& path, const Rgb& p) {
    std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), p.px.begin(), p.px.end());
    write_bytes(path, bytes);
}

// Reads a P6 or P5 file (one-byte samples) as RGB.
Rgb read_pnm(const fs::path& path) {
    const auto b = read_bytes(path);
    Rgb p;
    // Starts past the two magic characters; the second of them has to tell P5 from P6 before the
    // numbers are read.
    std::size_t at = 2;
    const bool grey = b.size() > 1 && b[1] == '5';
    auto number = [&] {
        while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#')
                while (at < b.size() && b[at] != '\n')
                    ++at;
            else
                ++at;
        }
        int v = 0;
        while (at < b.size() && std::isdigit(b[at]))
            v = v * 10 + (b[at++] - '0');
        return v;
    };
    p.width = number();
    p.height = number();
    // The maximum value is read to move past it and is otherwise ignored, which is why samples
    // must be one byte wide. Exactly one whitespace byte follows it, and skipping more could
    // swallow pixels whose value happens to be a blank.
    number();
    ++at;
    p.px.resize(std::size_t(p.width) * p.height * 3);
    for (std::size_t i = 0; i < std::size_t(p.width) * p.height; ++i)
        for (int k = 0; k < 3; ++k) {
            const std::size_t src = grey ? at + i : at + i * 3 + k;
            // A file cut short is filled up with zeros. An absent file gives a 0 x 0 picture,
            // which worst_difference then reports as a size mismatch.
            p.px[i * 3 + k] = src < b.size() ? b[src] : 0;
        }
    return p;
}

// Every line of the file as RGB through the three-buffer read, in the given line order.
Rgb read_tiff_rgb(const fs::path& path, const std::vector<int>& order = {}) {
    CFILE* h = cfl_open_r(path.string());
    // EXPECT and an explicit return are used because ASSERT macros cannot be used in a function
    // that returns a value. The empty picture makes the caller's comparison fail too.
    EXPECT_NE(h, nullptr) << path << " status " << std::hex << cfl_last_status();
    if (!h) return {};
    Rgb p{h->width, h->height, std::vector<std::uint8_t>(std::size_t(h->width) * h->height * 3)};
    std::vector<int> lines(std::size_t(h->height));
    std::iota(lines.begin(), lines.end(), 0);
    // A given order replaces the full list, so lines it leaves out stay zero in the result;
    // callers pass a permutation of all lines.
    if (!order.empty()) lines = order;
    std::vector<std::uint8_t> r(std::size_t(h->width) * 2 + 2), g(r.size()), b(r.size());
    for (int y : lines) {
        // Without an order no seek is made, so the sequential case also tests that each read moves
        // on to the next line.
        if (!order.empty()) {
            EXPECT_EQ(cfl_seek(h, y), 0);
        }
        EXPECT_EQ(cfl_get_line(h, r, g, b), 0) << "line " << y << " status " << std::hex << cfl_last_status();
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* q = p.px.data() + (std::size_t(y) * p.width + x) * 3;
            // One byte per pixel is taken from each buffer, also for 16-bit files, although the
            // buffers have room for two.
            q[0] = r[std::size_t(x)], q[1] = g[std::size_t(x)], q[2] = b[std::size_t(x)];
        }
    }
    cfl_close(h);
    return p;
}

int worst_difference(const Rgb& a, const Rgb& b) {
    // 999 is larger than any difference between two bytes (at most 255), so a size mismatch fails
    // whatever the tolerance.
    if (a.width != b.width || a.height != b.height) return 999;
    int worst = 0;
    for (std::size_t i = 0; i < a.px.size(); ++i)
        worst = std::max(worst, std::abs(int(a.px[i]) - int(b.px[i])));
    return worst;
}

// Replaces the value of a one-value tag in the first directory of a little-endian file.
bool set_single_value(std::vector<std::uint8_t>& f, std::uint16_t tag, std::uint32_t value) {
    const auto u16 = [&](std::size_t at) { return std::uint32_t(f[at] | f[at + 1] << 8); };
    // The directory offset is the 32-bit value at byte 4, put together from two little-endian
    // halves. The directory is a 16-bit entry count followed by 12-byte entries: tag at 0, type at
    // 2, count at 4, value at 8.
    const std::size_t ifd = u16(4) | u16(6) << 16;
    for (std::size_t i = 0, n = u16(ifd); i < n; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        // An entry holding several values stores an offset in its value field when they do not
        // fit, and overwriting that would redirect the reader instead of changing a value. Such
        // entries are passed over.
        if (u16(e) != tag || u16(e + 4) != 1) continue;
        // Type 3 is SHORT and uses the first two bytes of the field; other types are written as
        // four bytes.
        if (u16(e + 2) == 3) {
            f[e + 8] = std::uint8_t(value), f[e + 9] = std::uint8_t(value >> 8);
        } else {
            for (int k = 0; k < 4; ++k)
                f[e + 8 + k] = std::uint8_t(value >> (8 * k));
        }
        return true;
    }
    // False means that the file has no such one-value tag, for example when it has more than one
    // strip. Callers must check this, or they would test an unchanged file.
    return false;
}

class TiffTools : public ::testing::Test {
  protected:
    void SetUp() override {
        // The drivers are installed before the tool check. GTEST_SKIP returns from SetUp, and the
        // test body is then not run, so the bodies can rely on the directory and source.ppm being
        // there.
        use_tiff_drivers();
        if (!have_tool("convert") || !have_tool("tiffcp"))
            GTEST_SKIP() << "ImageMagick or libtiff tools absent";
        dir = scratch_dir() / "tiff";
        fs::create_directories(dir);
        source = test_picture(37, 21);
        write_ppm(dir / "source.ppm", source);
    }
    fs::path dir;
    Rgb source;
};

// One file to make with the tools and the largest difference allowed in any one sample when it is
// read back.
struct Variant {
    const char* name;
    const char* command; // %s: source PPM; %o: the TIFF made
    int tolerance;
};

// A file name for a case name (no blanks, which the shell would split).
std::string file_name(std::string name) {
    std::replace(name.begin(), name.end(), ' ', '_');
    return name + ".tif";
}

// Replaces every occurrence, because some commands name the output several times. Each search
// starts again from the beginning, so the paths themselves must not contain %s or %o, or the loop
// would not end.
std::string expand(std::string c, const fs::path& in, const fs::path& out) {
    for (std::size_t at; (at = c.find("%s")) != std::string::npos;)
        c.replace(at, 2, in.string());
    for (std::size_t at; (at = c.find("%o")) != std::string::npos;)
        c.replace(at, 2, out.string());
    return c;
}

TEST_F(TiffTools, ColourFilesReadBackPixelForPixel) {
    // The geometries do not divide the 37 x 21 picture evenly, so edges are tested as well. Four
    // rows per strip give five full strips and one of a single row; five rows per strip give five
    // strips for each of three planes; 16 x 16 tiles form a grid of three by two with padding on
    // the right and bottom.
    const Variant variants[] = {
        {"none", "convert %s -depth 8 -compress none %o", 0},
        {"lzw", "convert %s -depth 8 -compress lzw %o", 0},
        {"packbits", "convert %s -depth 8 -compress rle %o", 0},
        {"big-endian", "convert %s -depth 8 -compress lzw -define tiff:endian=msb %o", 0},
        {"planar", "convert %s -depth 8 -interlace plane -compress lzw %o", 0},
        {"tiled", "convert %s -depth 8 -define tiff:tile-geometry=16x16 -compress lzw %o", 0},
        {"16-bit", "convert %s -depth 16 -compress none %o", 0},
        {"16-bit big-endian lzw", "convert %s -depth 16 -compress lzw -define tiff:endian=msb %o", 0},
        {"alpha lzw", "convert %s -depth 8 -alpha set -compress lzw %o", 0},
        {"predictor strips",
         "convert %s -depth 8 -compress none %o.a.tif && tiffcp -c lzw:2 -r 4 %o.a.tif %o", 0},
        {"planar packbits strips",
         "convert %s -depth 8 -compress none %o.a.tif && tiffcp -p separate -c packbits -r 5 %o.a.tif %o", 0},
        {"tiled planar",
         "convert %s -depth 8 -compress none %o.a.tif && tiffcp -p separate -t -w 16 -l 16 %o.a.tif %o", 0},
        {"palette", "convert %s -depth 8 -colors 200 -type palette %o && convert %o %o.ppm", 1}, // 16-bit map
        {"cmyk",
         "convert %s -depth 8 -colorspace cmyk -compress lzw %o && convert %o -colorspace srgb %o.ppm", 2},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const fs::path out = dir / file_name(v.name);
        ASSERT_TRUE(run(expand(v.command, dir / "source.ppm", out))) << v.command;
        // Variants that change the colours are checked against the tool's own reading.
        const Rgb expected = fs::exists(out.string() + ".ppm") ? read_pnm(out.string() + ".ppm") : source;
        EXPECT_LE(worst_difference(read_tiff_rgb(out), expected), v.tolerance);
    }
}

// The grey formula belongs to ImageMagick, so the source cannot serve as the reference; each file
// is compared with the tool's own 8-bit PGM of it. The 16-bit case allows 1 because taking the top
// byte is not the same as rounding: 0x12FF gives 0x12 by its top byte but 0x13 when scaled to 8
// bits.
TEST_F(TiffTools, GreyFilesReadBackThroughTheTool) {
    const Variant variants[] = {
        {"grey 8", "convert %s -colorspace gray -depth 8 %o", 0},
        {"grey 4", "convert %s -colorspace gray -depth 4 %o", 0},
        {"grey 16 lzw", "convert %s -colorspace gray -depth 16 -compress lzw %o", 1}, // top byte
        {"grey 2 packbits", "convert %s -colorspace gray -depth 2 -compress rle %o", 0},
        {"grey min-is-white", "convert %s -colorspace gray -depth 8 -define tiff:photometric=min-is-white %o",
         0},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const fs::path out = dir / file_name(v.name);
        ASSERT_TRUE(run(expand(v.command, dir / "source.ppm", out))) << v.command;
        ASSERT_TRUE(run("convert " + out.string() + " -depth 8 " + out.string() + ".pgm"));
        EXPECT_LE(worst_difference(read_tiff_rgb(out), read_pnm(out.string() + ".pgm")), v.tolerance);
    }
}

// A read into one buffer leaves 4-bit samples unscaled, unlike the three-buffer read. A sample of
// 0xA becomes 0xAA in the tool's 8-bit file but 0xA0 here, so the expected value is the tool's
// byte with its low half cleared.
TEST_F(TiffTools, GreyLinesInOneBufferKeepTheFileForm) {
    ASSERT_TRUE(run("convert " + (dir / "source.ppm").string() + " -colorspace gray -depth 4 " +
                    (dir / "g4.tif").string()));
    ASSERT_TRUE(run("convert " + (dir / "g4.tif").string() + " -depth 8 " + (dir / "g4.pgm").string()));
    const Rgb grey = read_pnm(dir / "g4.pgm");
    CFILE* h = cfl_open_r((dir / "g4.tif").string());
    ASSERT_NE(h, nullptr);
    std::vector<std::uint8_t> line(64);
    for (int y = 0; y < h->height; ++y) {
        ASSERT_EQ(cfl_get_line(h, line), 0);
        for (int x = 0; x < h->width; ++x) // 4-bit samples at the top of the byte, shifted once
            ASSERT_EQ(line[std::size_t(x)], grey.at(x, y)[0] & 0xF0) << x << "," << y;
    }
    cfl_close(h);
}

TEST_F(TiffTools, BilevelCodingsReadBack) {
    // 333 pixels are 20 full words and 13 bits of a 21st, and 47 rows in strips of 10 leave a last
    // strip of 7, so each coding meets a part word and a short strip.
    const Bilevel b = noise_image(333, 47, 3);
    write_pbm(dir / "bits.pbm", b);
    ASSERT_TRUE(
        run("convert " + (dir / "bits.pbm").string() + " -compress none " + (dir / "bits.tif").string()));
    for (const char* coding : {"none", "lzw", "packbits", "g3", "g3:2d", "g4"}) {
        SCOPED_TRACE(coding);
        const fs::path out = dir / (std::string("bits_") + coding + ".tif");
        ASSERT_TRUE(run("tiffcp -c " + std::string(coding) + " -r 10 " + (dir / "bits.tif").string() + " " +
                        out.string()));
        CFILE* h = cfl_open_r(out.string());
        ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
        ASSERT_EQ(h->width, b.width);
        std::vector<std::uint8_t> words(64), r(400), g(400), bl(400);
        for (int y = 0; y < b.height; ++y) {
            ASSERT_EQ(cfl_get_line(h, words), 0) << y;
            const auto expect = line_words(b, y);
            // Polarity as stored: the words are the file's bits, the colours follow the photometric.
            std::vector<std::uint16_t> got(expect.size());
            std::memcpy(got.data(), words.data(), got.size() * 2);
            // The polarity is found from each line: if the words equal the picture's, a set bit is
            // black; otherwise they are inverted before the comparison. A wrongly decoded line
            // matches neither way and fails in the pixel loop.
            const bool min_is_white = std::memcmp(got.data(), expect.data(), got.size() * 2) == 0;
            if (!min_is_white)
                for (std::size_t i = 0; i < got.size(); ++i)
                    got[i] = static_cast<std::uint16_t>(~got[i]);
            // Only real pixels are compared, since inverting the words also sets the padding bits
            // after pixel 333.
            for (int x = 0; x < b.width; ++x)
                ASSERT_EQ(((got[std::size_t(x) / 16] >> (15 - x % 16)) & 1) != 0, b.at(x, y) != 0)
                    << x << "," << y;
        }
        // The first loop has used up all lines, so the second needs a seek to the start. Through
        // three buffers black must be 0 and white 255, whichever way the bits are stored.
        ASSERT_EQ(cfl_seek(h, 0), 0);
        for (int y = 0; y < b.height; ++y) {
            ASSERT_EQ(cfl_get_line(h, r, g, bl), 0);
            for (int x = 0; x < b.width; ++x)
                ASSERT_EQ(r[std::size_t(x)], b.at(x, y) ? 0 : 255) << x << "," << y;
        }
        cfl_close(h);
    }
}

// Reading lines out of order makes the decoder leave strips half read, return to earlier ones and
// start again inside them. With 3 rows per strip the 21 lines lie in 7 strips, so a random order
// changes strip at almost every line.
TEST_F(TiffTools, ShuffledLinesEqualSequentialOnes) {
    std::vector<int> order(std::size_t(source.height));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    for (const char* coding : {"lzw:2", "packbits", "none"}) {
        SCOPED_TRACE(coding);
        const fs::path out = dir / (std::string("shuffle_") + coding + ".tif");
        ASSERT_TRUE(run("convert " + (dir / "source.ppm").string() + " -depth 8 " + out.string() +
                        ".a.tif && tiffcp -c " + coding + " -r 3 " + out.string() + ".a.tif " +
                        out.string()));
        EXPECT_EQ(worst_difference(read_tiff_rgb(out, order), read_tiff_rgb(out)), 0);
        // Comparing with the sequential read shows that order does not matter; comparing with the
        // source shows that the two reads are not wrong in the same way.
        EXPECT_EQ(worst_difference(read_tiff_rgb(out, order), source), 0);
    }
    const Bilevel b = noise_image(200, 60, 5);
    write_pbm(dir / "s.pbm", b);
    // Group 4 codes each line against the one above it, so a line can be reached only by decoding
    // its strip from the top. Sixty lines in strips of 7 give nine strips, the last of 4 lines.
    ASSERT_TRUE(run("convert " + (dir / "s.pbm").string() + " " + (dir / "s0.tif").string() +
                    " && tiffcp -c g4 -r 7 " + (dir / "s0.tif").string() + " " + (dir / "s.tif").string()));
    std::vector<int> lines(60);
    std::iota(lines.begin(), lines.end(), 0);
    std::shuffle(lines.begin(), lines.end(), std::mt19937(3));
    EXPECT_EQ(worst_difference(read_tiff_rgb(dir / "s.tif", lines), read_tiff_rgb(dir / "s.tif")), 0);
}

// A valid file of an unsupported kind must be refused at open with feature_tiff, which callers can
// tell from the read_failed given for damage. The grey picture with alpha belongs here although
// RGB with alpha is read above.
TEST_F(TiffTools, UnsupportedVariantsAreRefused) {
    for (const char* command :
         {"convert %s -depth 8 -compress zip %o", "convert %s -depth 8 -compress jpeg %o",
          "convert %s -colorspace gray -alpha set -depth 8 %o",
          "(convert %s -define quantum:format=floating-point -depth 32 %o || true) && test -s %o"}) {
        SCOPED_TRACE(command);
        const fs::path out = dir / "refused.tif";
        // All commands write to the same name. Removing the old file first keeps a command that
        // made nothing from passing with its predecessor's output, above all the last one, which
        // ignores convert's exit code and tests for a non-empty file.
        fs::remove(out);
        ASSERT_TRUE(run(expand(command, dir / "source.ppm", out)));
        CFILE* h = cfl_open_r(out.string());
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(cfl_last_status(), status::feature_tiff);
        if (h) cfl_close(h);
    }
}

TEST_F(TiffTools, PagesAndOverviews) {
    const fs::path pages = dir / "pages.tif";
    const Rgb second = test_picture(20, 9);
    write_ppm(dir / "second.ppm", second);
    ASSERT_TRUE(run("convert " + (dir / "source.ppm").string() + " " + (dir / "second.ppm").string() + " " +
                    (dir / "source.ppm").string() + " -depth 8 " + pages.string()));
    CFILE* h = cfl_open_r(pages.string());
    ASSERT_NE(h, nullptr);
    std::int32_t count = 0;
    EXPECT_EQ(cfl_get_int(h, field::image_count, count), 0);
    EXPECT_EQ(count, 3);
    // Images are numbered from zero, so 1 is the 20 x 9 page in the middle. Choosing it must
    // update the handle's width and start at that page's first line.
    EXPECT_EQ(cfl_set_image(h, 1), 0);
    EXPECT_EQ(h->width, 20);
    std::vector<std::uint8_t> r(64), g(64), b(64);
    ASSERT_EQ(cfl_get_line(h, r, g, b), 0);
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(r[std::size_t(x)], second.at(x, 0)[0]);
    // With three pages, 3 is the first number out of range.
    EXPECT_NE(cfl_set_image(h, 3), 0);
    EXPECT_EQ(cfl_last_status(), status::no_such_image);
    cfl_close(h);

    // A full image followed by reduced-resolution ones: those are the overviews.
    const fs::path ov = dir / "overviews.tif";
    // Tag 254 set to 1 marks a directory as a reduced-resolution image. Directories 1 and 2 are
    // marked, so the file counts as one image with two overviews.
    ASSERT_TRUE(run("convert " + (dir / "source.ppm").string() + " " + (dir / "second.ppm").string() + " " +
                    (dir / "second.ppm").string() + " -depth 8 " + ov.string() +
                    " && tiffset -d 1 -s 254 1 " + ov.string() + " && tiffset -d 2 -s 254 1 " + ov.string()));
    h = cfl_open_r(ov.string());
    ASSERT_NE(h, nullptr);
    std::int32_t overviews = 0;
    EXPECT_EQ(cfl_get_int(h, field::overview_count, overviews), 0);
    EXPECT_EQ(overviews, 2);
    // Overviews have their own numbering from zero that leaves out the full image: 1 is the third
    // directory, and 2 is already too high.
    EXPECT_EQ(cfl_set_overview(h, 1), 0);
    EXPECT_EQ(h->width, 20);
    EXPECT_NE(cfl_set_overview(h, 2), 0);
    EXPECT_EQ(cfl_last_status(), status::no_such_overview);
    // -1 goes back to the full image, here right after a refused call, so a failed choice must
    // leave the handle usable.
    EXPECT_EQ(cfl_set_overview(h, -1), 0);
    EXPECT_EQ(h->width, 37);
    cfl_close(h);
}

// Every call on a damaged file must either work or fail with a status that is not zero. Pixel
// values are not compared, because changed bytes can still decode to something. The constant seed
// makes a failing trial repeatable.
TEST_F(TiffTools, CutAndDamagedFilesGiveAStatus) {
    ASSERT_TRUE(run("convert " + (dir / "source.ppm").string() + " -depth 8 " + (dir / "c.a.tif").string() +
                    " && tiffcp -c lzw:2 -r 4 " + (dir / "c.a.tif").string() + " " +
                    (dir / "c.tif").string()));
    const auto whole = read_bytes(dir / "c.tif");
    std::mt19937 rng(1);
    const fs::path bad = dir / "bad.tif";
    for (int trial = 0; trial < 300; ++trial) {
        auto bytes = whole;
        // Even trials cut the file to a random length, which may be zero; odd ones overwrite eight
        // random bytes, which can hit the header, the directory or the coded data.
        if (trial % 2 == 0)
            bytes.resize(rng() % bytes.size());
        else
            for (int k = 0; k < 8; ++k)
                bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        write_bytes(bad, bytes);
        CFILE* h = cfl_open_r(bad.string());
        if (!h) {
            EXPECT_NE(cfl_last_status(), 0);
            continue;
        }
        std::vector<std::uint8_t> r(std::size_t(h->width) * 2 + 2), g(r.size()), b(r.size());
        // The height comes from a file that may be damaged and can claim a huge number of lines,
        // so at most 200 are tried. Reading goes on after a failed line, to test that the handle
        // survives it.
        for (int y = 0; y < std::min(h->height, 200); ++y) {
            if (cfl_get_line(h, r, g, b) != 0) {
                EXPECT_NE(cfl_last_status(), 0);
            }
        }
        cfl_close(h);
    }
}

TEST_F(TiffTools, AStripCutShortDeliversItsFirstLinesAndFailsTheRest) {
    // Each file is written with 21 rows per strip, so one strip holds the whole picture and its
    // byte count is a single value that set_single_value can change.
    const int row = source.width * 3;
    for (const char* coding : {"none", "lzw", "packbits"}) {
        SCOPED_TRACE(coding);
        const fs::path out = dir / (std::string("cut_") + coding + ".tif");
        ASSERT_TRUE(run("convert " + (dir / "source.ppm").string() + " -depth 8 " + out.string() +
                        ".a.tif && tiffcp -c " + coding + " -r 21 " + out.string() + ".a.tif " +
                        out.string()));
        // Keep the bytes of about ten lines: the stored count says so, the rest of the strip is gone.
        const int keep = std::string(coding) == "none" ? 10 * row : 6 * row / 2;
        auto bytes = read_bytes(out);
        // Tag 279 is the strip's byte count. The file keeps its length, so the reader must obey
        // the count and not read on into the bytes that are still there.
        ASSERT_TRUE(set_single_value(bytes, 279, std::uint32_t(keep)));
        write_bytes(out, bytes);
        CFILE* h = cfl_open_r(out.string());
        ASSERT_NE(h, nullptr);
        std::vector<std::uint8_t> r(64), g(64), b(64);
        ASSERT_EQ(cfl_get_line(h, r, g, b), 0);
        for (int x = 0; x < source.width; ++x)
            EXPECT_EQ(r[std::size_t(x)], source.at(x, 0)[0]);
        int failed = 0;
        for (int y = 1; y < source.height; ++y)
            if (cfl_get_line(h, r, g, b) != 0) { // NOLINT
                ++failed;
                EXPECT_EQ(cfl_last_status(), status::read_failed);
            }
        EXPECT_GT(failed, 5);
        cfl_close(h);
    }
}

TEST(TiffCoding, LzwRoundTripAndKnownCodes) {
    // One byte: Clear, the byte and End-of-Information in 9 bits each, 27 bits.
    const std::uint8_t zero[1] = {0};
    // The codes 256, 0 and 257 make 100000000 000000000 100000001; five zero bits fill the last
    // byte, which gives 80 00 20 20.
    EXPECT_EQ(tif_lzw_encode(zero), (std::vector<std::uint8_t>{0x80, 0x00, 0x20, 0x20}));
    std::mt19937 rng(4);
    for (std::size_t size : {std::size_t(2), std::size_t(600), std::size_t(20000), std::size_t(300000)}) {
        std::vector<std::uint8_t> data(size);
        for (std::size_t i = 0; i < size; ++i) // runs and noise, so the table fills and clears
            data[i] = static_cast<std::uint8_t>(i % 97 < 50 ? (i / 13) & 0xFF : rng() & 0x0F);
        const auto coded = tif_lzw_encode(data);
        std::vector<std::uint8_t> back;
        EXPECT_EQ(tif_lzw_decode(coded, back, size), CodingResult::complete);
        EXPECT_EQ(back, data);
        // A cut stream gives what it holds and says so.
        std::vector<std::uint8_t> part;
        // Half a stream must end as damaged and leave a correct beginning. For the size of 2 the
        // stream is 5 bytes, of which 2 are kept: room for the Clear code but not for a second
        // code, so the output is empty.
        EXPECT_EQ(tif_lzw_decode(std::span(coded).first(coded.size() / 2), part, size),
                  CodingResult::damaged);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin()));
        // Appended after what the vector holds already, and cut at a limit inside a string.
        std::vector<std::uint8_t> after(7, 0xEE);
        // The limit is the size of the whole vector, including the 7 bytes it held before, not the
        // number of bytes to add. Reaching it counts as complete even though the last byte and the
        // End code have not been used.
        EXPECT_EQ(tif_lzw_decode(coded, after, 7 + size - 1), CodingResult::complete);
        ASSERT_EQ(after.size(), 7 + size - 1);
        EXPECT_TRUE(std::all_of(after.begin(), after.begin() + 7, [](std::uint8_t b) { return b == 0xEE; }));
        EXPECT_TRUE(std::equal(after.begin() + 7, after.end(), data.begin()));
    }
    // Long repeats make strings far longer than a block copy, each overlapping its own source.
    std::vector<std::uint8_t> runs(50000);
    for (std::size_t i = 0; i < runs.size(); ++i)
        runs[i] = static_cast<std::uint8_t>((i / 5000) * 3);
    std::vector<std::uint8_t> back;
    EXPECT_EQ(tif_lzw_decode(tif_lzw_encode(runs), back, runs.size()), CodingResult::complete);
    EXPECT_EQ(back, runs);
    // A code beyond the next one to be assigned is refused: Clear, 'A', then 300.
    const std::uint8_t bad[] = {0x80, 0x10, 0x65, 0x90, 0x10};
    std::vector<std::uint8_t> out;
    EXPECT_EQ(tif_lzw_decode(bad, out, 100), CodingResult::damaged);
    // After Clear and one literal the next code to be assigned is 258, so 300 refers to nothing.
    // The byte decoded before it must remain in the output.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{'A'}));
}

// The LZW rules decoded plainly, each string a vector of its own: what the decoder must agree with
// on any stream, damaged and cut ones too.
CodingResult plain_lzw_decode(std::span<const std::uint8_t> coded, std::vector<std::uint8_t>& out,
                              std::size_t limit) {
    // A limit below what the vector already holds is raised to that size. Nothing is then removed,
    // and limit - out.size() further down cannot wrap around.
    limit = std::max(limit, out.size());
    std::vector<std::vector<std::uint8_t>> table(4096);
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = {std::uint8_t(i)};
    // last is the highest code in use: 257 (End) while the table holds just the single bytes and
    // the two control codes, so the first string gets 258.
    int last = 257, width = 9;
    std::size_t bit = 0;
    std::optional<std::vector<std::uint8_t>> previous; // none after Clear
    for (;;) {
        // The limit is tested before the remaining bits, so a stream that ends exactly when the
        // output is full is complete, not damaged.
        if (out.size() >= limit) return CodingResult::complete;
        if (bit + std::size_t(width) > coded.size() * 8) return CodingResult::damaged;
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code = code << 1 | ((coded[bit / 8] >> (7 - bit % 8)) & 1);
        if (code == 257) return CodingResult::complete;
        if (code == 256) {
            last = 257, width = 9;
            previous.reset();
            continue;
        }
        std::vector<std::uint8_t> string;
        if (!previous) {
            // The first code after Clear has no string before it to extend, so it must be a single
            // byte; it also adds nothing to the table.
            if (code > 255) return CodingResult::damaged;
            string = table[std::size_t(code)];
        } else {
            // A code may be one ahead of the table: it then means the string being defined at this
            // moment, the previous one plus its own first byte. With 'A' as the previous string,
            // 258 stands for "AA". Anything higher is refused.
            if (code > last && (code != last + 1 || last + 1 >= 4096)) return CodingResult::damaged;
            string = code > last ? *previous : table[std::size_t(code)];
            if (code > last) string.push_back((*previous)[0]);
            if (last + 1 < 4096) {
                table[std::size_t(++last)] = *previous;
                table[std::size_t(last)].push_back(string[0]);
                // The width grows one code early, as TIFF's LZW requires: once entry 510 has been
                // added, 510 + 2 reaches 512 and the next code has 10 bits. At 12 bits it stays,
                // and a full table is used unchanged until a Clear.
                if (last + 2 >= (1 << width) && width < 12) ++width;
            }
        }
        const std::size_t kept = std::min(string.size(), limit - out.size());
        out.insert(out.end(), string.begin(), string.begin() + std::ptrdiff_t(kept));
        // A string cut by the limit still ends in complete, the same result as a limit that falls
        // between two strings.
        if (kept < string.size()) return CodingResult::complete;
        previous = std::move(string);
    }
}

// Codes written most significant bit first, for streams no coder would write.
struct CodeStream {
    std::vector<std::uint8_t> bytes;
    std::uint64_t bits = 0;
    int pending = 0;
    // The code is not masked, so it must fit in width or it would alter bits still waiting. Fewer
    // than 8 bits wait between calls; bits already written out stay in the upper part of the
    // 64-bit word and are shifted out in time.
    void put(int code, int width) {
        bits = bits << width | std::uint64_t(code);
        for (pending += width; pending >= 8; pending -= 8)
            bytes.push_back(std::uint8_t(bits >> (pending - 8)));
    }
    void finish() {
        // The last bits are moved to the top of a byte and filled up with zeros. It must be called
        // once at the end, or up to 7 bits are lost.
        if (pending > 0) bytes.push_back(std::uint8_t(bits << (8 - pending)));
        pending = 0;
    }
};

// Mostly sound codes with a few faults in them: a code beyond the next, a Clear or End anywhere, the
// stream cut, and long strings that run past a 16-byte block.
std::vector<std::uint8_t> random_lzw_stream(std::mt19937& rng) {
    CodeStream w;
    int last = 257, width = 9;
    bool cleared = true;
    // A quarter of the streams start without the Clear code, which the decoder has to accept
    // because its table starts in the cleared state.
    if (rng() % 4 != 0) w.put(256, 9);
    // Up to 4999 codes, enough to fill the table: 3838 strings fit between 258 and 4095.
    const int codes = int(rng() % 5000);
    const int repeat = int(rng() % 3); // 2: mostly the newest codes, so strings grow long
    for (int i = 0; i < codes; ++i) {
        const int r = int(rng() % 100);
        int code = 0;
        // After a Clear only a literal is valid, so one is always chosen there. last is at least
        // 257 at all times, which keeps the modulus last - 256 below above zero.
        if (cleared || r < (repeat == 2 ? 5 : 40))
            code = int(rng() % 256);
        else if (r < 90)
            code = repeat == 2 ? last - int(rng() % 3) : 258 + int(rng() % unsigned(last - 256));
        else if (r < 97)
            code = last + 1;
        else if (r < 98)
            code = 256;
        else if (r < 99)
            code = last + 2 + int(rng() % 3);
        else
            code = 257;
        // With a nearly full table last + 4 could pass 4095, the largest value 12 bits can hold.
        code = std::clamp(code, 0, 4095);
        w.put(code, width);
        if (code == 256) {
            last = 257, width = 9, cleared = true;
            continue;
        }
        // End adds nothing to the table, so last and width stay as they are. The codes written
        // after it are leftovers that a decoder must not read.
        if (code == 257) continue;
        // Follows the decoder's table and width rules, so that later codes are written at the
        // width the decoder expects. The order of the tests matters: last is increased only when a
        // previous code exists and the table has room.
        if (!cleared && last < 4095 && ++last + 2 >= (1 << width) && width < 12) ++width;
        cleared = false;
    }
    if (rng() % 2) w.put(257, width);
    w.finish();
    if (rng() % 4 == 0 && !w.bytes.empty()) w.bytes.resize(rng() % w.bytes.size());
    return w.bytes;
}

// The fast decoder must match the plain one in both result and output. A fifth of the rounds use
// the encoder's streams, a fifth are random bytes, and the rest are made code by code. The seed is
// constant, so the round number in a failure message is enough to find the case again.
TEST(TiffCoding, LzwDecoderAgreesWithThePlainRulesOnAnyStream) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> coded;
        if (round % 5 == 0) { // a coder's stream of runs and noise, the table filled and cleared
            std::vector<std::uint8_t> data(rng() % 30000 + 1);
            const unsigned symbols = 1 + rng() % 256, run = 1 + rng() % 200;
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = std::uint8_t(rng() % 3 == 0 ? rng() % symbols : (i / run) % symbols);
            coded = tif_lzw_encode(data);
        } else if (round % 5 == 1) {
            coded.resize(rng() % 300);
            for (auto& b : coded)
                b = std::uint8_t(rng());
        } else {
            coded = random_lzw_stream(rng);
        }
        // Limits inside the data and beyond it, after bytes the vector held already.
        const std::size_t limit = rng() % 2 ? rng() % 200000 : rng() % 400;
        std::vector<std::uint8_t> expected(rng() % 3 == 0 ? rng() % 40 : 0, 0xA5);
        std::vector<std::uint8_t> got = expected;
        // Spare capacity differs from round to round, but it must not show in the result.
        if (rng() % 4 == 0) got.reserve(rng() % 300000); // room an earlier strip left
        const CodingResult want = plain_lzw_decode(coded, expected, limit);
        ASSERT_EQ(tif_lzw_decode(coded, got, limit), want) << "round " << round;
        ASSERT_EQ(got, expected) << "round " << round;
        // Decoding in place of what a vector held, of any size, gives what a fresh one gets.
        std::vector<std::uint8_t> fresh, replaced(rng() % 3 == 0 ? rng() % 300000 : rng() % 50, 0x5A);
        const CodingResult fresh_result = plain_lzw_decode(coded, fresh, limit);
        ASSERT_EQ(tif_lzw_decode_replacing(coded, replaced, limit), fresh_result) << "round " << round;
        ASSERT_EQ(replaced, fresh) << "round " << round;
    }
}

// The PackBits decoders that replace what their vector holds and that decode a strip piece by
// piece, packets copied in whole blocks where both buffers have room, against the appending decoder
// on sound, damaged and cut streams.
TEST(TiffCoding, PackBitsInPlaceAgreesWithAppending) {
    std::mt19937 rng(23);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> coded;
        if (round % 3 == 0) { // a coder's rows of runs and noise
            std::vector<std::uint8_t> data(rng() % 20000 + 1);
            const unsigned run = 1 + rng() % 300;
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = std::uint8_t(rng() % 4 == 0 ? rng() : i / run);
            tif_packbits_encode(data, coded);
        } else { // any bytes: packets of every header, runs cut and literals past the end
            coded.resize(rng() % 3000);
            for (auto& b : coded)
                b = std::uint8_t(rng());
        }
        if (rng() % 4 == 0 && !coded.empty()) coded.resize(rng() % coded.size());
        const std::size_t limit = rng() % 2 ? rng() % 100000 : rng() % 600;
        std::vector<std::uint8_t> appended, replaced(rng() % 3 == 0 ? rng() % 200000 : rng() % 40, 0x5A);
        std::size_t used_appending = 0, used_replacing = 0;
        const CodingResult want = tif_packbits_decode(coded, appended, limit, used_appending);
        ASSERT_EQ(tif_packbits_decode_replacing(coded, replaced, limit, used_replacing), want)
            << "round " << round;
        ASSERT_EQ(replaced, appended) << "round " << round;
        // The number of input bytes used must agree as well, since a caller decoding row by row
        // continues from there.
        ASSERT_EQ(used_replacing, used_appending) << "round " << round;
        // Read piece by piece into a window that holds a whole packet and more, as a copy reads a
        // strip, and decoded into a buffer of any room: the same bytes.
        std::vector<std::uint8_t> window(130 + rng() % 2000), out(limit + rng() % 3 * 100, 0x5A);
        std::size_t read = 0, held = 0, written = 0;
        for (;;) {
            // read counts the bytes taken from the stream, held those in the window not yet
            // decoded, and written those put out. Unless the stream is used up, this fills the
            // window.
            const std::size_t take = std::min(window.size() - held, coded.size() - read);
            std::copy_n(coded.begin() + std::ptrdiff_t(read), take, window.begin() + std::ptrdiff_t(held));
            read += take, held += take;
            // Tells the decoder that no more input will follow, so a part packet at the end is
            // damage or a cut and not something to keep for the next piece.
            const bool last = read == coded.size();
            const std::size_t used =
                tif_packbits_decode_piece(std::span(window.data(), held), last, out, limit, written);
            ASSERT_LE(used, held);
            if (last || written >= limit) break;
            // The unused tail moves to the front, ahead of the next bytes. The ranges may overlap,
            // which std::copy allows because the destination starts before the source.
            std::copy(window.begin() + std::ptrdiff_t(used), window.begin() + std::ptrdiff_t(held),
                      window.begin());
            held -= used;
        }
        // out keeps its size throughout, so the decoded part is its first written bytes; the rest
        // is still filling.
        ASSERT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + std::ptrdiff_t(written)), appended)
            << "round " << round;
    }
}

TEST(TiffCoding, PackBitsPackets) {
    std::vector<std::uint8_t> run(130, 9), out;
    tif_packbits_encode(run, out);
    // A header n above 128 repeats the next byte 257 - n times. 193 gives 64 and 255 gives 2, so
    // 130 bytes become 64 + 64 + 2: this encoder stops a run at 64.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{193, 9, 193, 9, 255, 9}));
    out.clear();
    const std::uint8_t three[] = {1, 2, 3};
    tif_packbits_encode(three, out);
    // A header below 128 means that many literal bytes plus one, so 2 introduces three.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{2, 1, 2, 3}));
    // -128 is skipped by itself; a packet running past the count is cut there.
    const std::uint8_t coded[] = {0x80, 2, 7, 8, 9, 0xFE, 4};
    std::vector<std::uint8_t> back;
    std::size_t used = 0;
    // After the skipped 0x80 come three literals, and then 0xFE asks for three 4s, of which two
    // fit below the limit of 5.
    EXPECT_EQ(tif_packbits_decode(coded, back, 5, used), CodingResult::complete);
    EXPECT_EQ(back, (std::vector<std::uint8_t>{7, 8, 9, 4, 4}));
    back.clear();
    // The first three bytes leave a packet that promises three literals and holds one, so the
    // result is damaged.
    EXPECT_EQ(tif_packbits_decode(std::span(coded).first(3), back, 5, used), CodingResult::damaged);
}

} // namespace

namespace {

// A small big-endian file built by hand: 4 x 2 grey, one row per strip, both offsets and both counts
// as two SHORT values inside their entries, and a next-directory field pointing back to the
// directory itself.
std::vector<std::uint8_t> big_endian_fixture() {
    std::vector<std::uint8_t> f = {'M', 'M', 0, 42, 0, 0, 0, 8};
    const auto be16 = [&](std::uint32_t v) {
        f.push_back(std::uint8_t(v >> 8)), f.push_back(std::uint8_t(v));
    };
    const auto be32 = [&](std::uint32_t v) { be16(v >> 16), be16(v & 0xFFFF); };
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t a,
                           std::uint32_t b = 0) {
        // Two SHORT values share the 4-byte field, the first in the leading half. For a single
        // value b is zero and acts as the padding.
        be16(tag), be16(type), be32(count);
        if (type == 3)
            be16(a), be16(b);
        else
            be32(a);
    };
    // The pixels start at 8 + 2 + 96 + 4 = 110. The entry count is part of this sum, so adding an
    // entry below means changing it too; the malformed cases also depend on the positions of the
    // entries.
    const std::uint32_t entries = 8, data = 8 + 2 + 12 * entries + 4;
    be16(entries);
    entry(256, 3, 1, 4);
    entry(257, 3, 1, 2);
    entry(258, 3, 1, 8);
    entry(262, 3, 1, 1);
    entry(273, 3, 2, data + 4, data); // the second row is stored first
    entry(277, 3, 1, 1);
    entry(278, 3, 1, 1);
    entry(279, 3, 2, 4, 4);
    be32(8); // loops back to this directory
    for (std::uint8_t v : {50, 60, 70, 80, 10, 20, 30, 40})
        f.push_back(v);
    return f;
}

TEST_F(TiffFixtures, BigEndianShortValuesAndALoopingChain) {
    const fs::path path = scratch_dir() / "mm.tif";
    write_bytes(path, big_endian_fixture());
    CFILE* h = cfl_open_r(path.string());
    ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
    std::int32_t images = 0;
    EXPECT_EQ(cfl_get_int(h, field::image_count, images), 0);
    // The chain of directories returns to its first one. The reader must notice this and count one
    // image instead of following the loop.
    EXPECT_EQ(images, 1);
    std::vector<std::uint8_t> line(4);
    ASSERT_EQ(cfl_get_line(h, line), 0);
    // Row 0 lies at offset 114, after row 1 at 110, so this fails if rows are taken in storage
    // order instead of by their offsets.
    EXPECT_EQ(line, (std::vector<std::uint8_t>{10, 20, 30, 40}));
    ASSERT_EQ(cfl_get_line(h, line), 0);
    EXPECT_EQ(line, (std::vector<std::uint8_t>{50, 60, 70, 80}));
    EXPECT_NE(cfl_get_line(h, line), 0);
    EXPECT_EQ(cfl_last_status(), status::past_end);
    cfl_close(h);
}

TEST_F(TiffFixtures, MalformedDirectoriesAreRefused) {
    // Each case overwrites a few bytes of the good file at a given position, so a refusal can be
    // put down to that change alone.
    struct Case {
        const char* name;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        cfl_status expected;
    };
    // Entry i starts at 8 + 2 + 12 * i; adding 6 reaches the low half of its count and adding 8
    // its value. The deflate case replaces the tag, type, count and value of entry 3, so it
    // becomes tag 259 with value 8. The offset 0x00010000 lies far beyond the 118 bytes of the
    // file.
    const Case cases[] = {
        {"bad version", 2, {0, 43}, status::read_failed},
        {"first directory below 8", 4, {0, 0, 0, 4}, status::read_failed},
        {"no entries", 8, {0, 0}, status::read_failed},
        {"directory beyond the file", 4, {0, 1, 0, 0}, status::read_failed},
        {"two bits values for one sample", 8 + 2 + 2 * 12 + 6, {0, 2}, status::feature_tiff},
        {"photometric 4", 8 + 2 + 3 * 12 + 8, {0, 4}, status::feature_tiff},
        {"deflate", 8 + 2 + 3 * 12, {1, 3, 0, 3, 0, 0, 0, 1, 0, 8}, status::feature_tiff}, // 259 = 8
        {"five samples", 8 + 2 + 5 * 12 + 8, {0, 5}, status::feature_tiff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = big_endian_fixture();
        std::copy(c.bytes.begin(), c.bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(c.at));
        const fs::path path = scratch_dir() / "bad_dir.tif";
        write_bytes(path, f);
        CFILE* h = cfl_open_r(path.string());
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(cfl_last_status(), c.expected) << std::hex << cfl_last_status();
        if (h) cfl_close(h);
    }
}

// A small little-endian grey file of one line in one strip or one tile, of the width a case claims:
// the core refuses at open an image whose one line cannot fit its bound, before a caller allocates
// from the claim.
std::vector<std::uint8_t> claimed_size_fixture(std::uint32_t width, std::uint32_t tile) {
    std::vector<std::uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto le16 = [&](std::uint32_t v) {
        f.push_back(std::uint8_t(v)), f.push_back(std::uint8_t(v >> 8));
    };
    const auto entry = [&](std::uint16_t tag, std::uint32_t value) {
        // Every value is a LONG with a count of 1, written in 16-bit halves with the low half
        // first.
        le16(tag), le16(4), le16(1), le16(0), le16(value & 0xFFFF), le16(value >> 16);
    };
    // A tiled file has one entry more, which moves the data from offset 110 to 122. The number
    // must match the entry calls below.
    const std::uint16_t entries = tile ? 9 : 8;
    const std::uint32_t data = 8 + 2 + 12u * entries + 4;
    le16(entries);
    entry(256, width);
    entry(257, 1);
    entry(258, 8);
    entry(262, 1);
    entry(tile ? 324 : 273, data);
    if (!tile) entry(278, 1);
    entry(tile ? 325 : 279, 16);
    if (tile) {
        entry(322, tile);
        entry(323, tile);
    }
    entry(277, 1);
    le16(0), le16(0);
    // There are 16 bytes of pixels whatever width is claimed, so a huge claim costs the test no
    // disk space.
    f.resize(f.size() + 16, 7);
    return f;
}

TEST_F(TiffFixtures, ImagesWhoseLineOrTileCannotFitAreRefusedAtOpen) {
    struct Case {
        const char* name;
        std::uint32_t width, tile;
        bool opens;
    };
    // The bound is 1 GiB for a line counted at four bytes a pixel, although the file stores one:
    // 2^28 pixels reach it exactly and are accepted, and one more is refused. No lines are read,
    // so the large case does not make the test allocate them.
    const Case cases[] = {
        {"narrow", 16, 0, true},
        {"a line of 2,147,483,647 pixels", 0x7FFFFFFF, 0, false},
        {"a line of 1 GiB at four bytes a pixel", 1u << 28, 0, true},
        {"a line just beyond it", (1u << 28) + 1, 0, false},
        {"tiles of 256", 16, 256, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = scratch_dir() / "claimed.tif";
        write_bytes(path, claimed_size_fixture(c.width, c.tile));
        CFILE* h = cfl_open_r(path.string());
        EXPECT_EQ(h != nullptr, c.opens) << std::hex << cfl_last_status();
        if (!c.opens) {
            EXPECT_EQ(cfl_last_status(), status::bad_image_size);
        }
        if (h) cfl_close(h);
    }
}

TEST_F(TiffTools, FaxAndGreyFromLibtiffTools) {
    // SetUp has checked for convert and tiffcp alone, so the further tools of this test are
    // checked here.
    if (!have_tool("fax2tiff") || !have_tool("pbmtog3") || !have_tool("tiff2bw") || !have_tool("tifftopnm"))
        GTEST_SKIP() << "fax tools absent";
    const Bilevel b = noise_image(1728, 40, 9);
    write_pbm(dir / "fax.pbm", b);
    ASSERT_TRUE(run("pbmtog3 " + (dir / "fax.pbm").string() + " > " + (dir / "fax.g3").string()));
    for (const char* options : {"-5", "-6", "-8", "-5 -p"}) {
        SCOPED_TRACE(options);
        const fs::path out = dir / "fax.tif";
        ASSERT_TRUE(run("fax2tiff -M " + std::string(options) + " -o " + out.string() + " " +
                        (dir / "fax.g3").string()));
        ASSERT_TRUE(run("tifftopnm " + out.string() + " > " + (dir / "fax_back.pbm").string()));
        // The reference is what tifftopnm makes of the same file. read_pbm returns an empty image
        // on failure, which the width check then catches before any pixel is compared.
        const Bilevel tool = read_pbm(dir / "fax_back.pbm");
        const Rgb ours = read_tiff_rgb(out);
        ASSERT_EQ(ours.width, tool.width);
        ASSERT_EQ(ours.height, tool.height);
        for (int y = 0; y < tool.height; ++y)
            for (int x = 0; x < tool.width; ++x)
                ASSERT_EQ(ours.at(x, y)[0], tool.at(x, y) ? 0 : 255) << x << "," << y;
    }
    ASSERT_TRUE(run("convert " + (dir / "source.ppm").string() + " -depth 8 " + (dir / "rgb.tif").string() +
                    " && tiff2bw " + (dir / "rgb.tif").string() + " " + (dir / "bw.tif").string() +
                    " && tifftopnm " + (dir / "bw.tif").string() + " > " + (dir / "bw.pgm").string()));
    EXPECT_EQ(worst_difference(read_tiff_rgb(dir / "bw.tif"), read_pnm(dir / "bw.pgm")), 0);
}

} // namespace

namespace {

TEST_F(TiffFixtures, APreviewInsideEncapsulatedPostScriptIsReadAtItsOffset) {
    const auto tiff = big_endian_fixture();
    // The binary header is 4 signature bytes, six 32-bit numbers and a 2-byte checksum, 30 in all;
    // two zero bytes bring the preview to offset 32. The PostScript follows the 118-byte TIFF, at
    // 150.
    std::vector<std::uint8_t> f = {0xC5, 0xD0, 0xD3, 0xC6};
    const auto le32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            f.push_back(std::uint8_t(v >> (8 * k)));
    };
    const std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\n";
    le32(32 + std::uint32_t(tiff.size())), le32(std::uint32_t(postscript.size())); // the PostScript
    le32(0), le32(0);                                                              // no metafile
    le32(32), le32(std::uint32_t(tiff.size()));                                    // the preview
    f.push_back(0xFF), f.push_back(0xFF);                                          // no checksum
    f.push_back(0), f.push_back(0);                                                // to the preview
    f.insert(f.end(), tiff.begin(), tiff.end());
    f.insert(f.end(), postscript.begin(), postscript.end());
    const fs::path path = scratch_dir() / "preview.eps";
    write_bytes(path, f);
    CFILE* h = cfl_open_r(path.string());
    ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
    EXPECT_EQ(h->width, 4);
    std::vector<std::uint8_t> line(4);
    // Row 1 is at offset 110 of the TIFF but at 142 of this file, so the read succeeds only if the
    // preview's own offsets are counted from where it starts.
    ASSERT_EQ(cfl_seek(h, 1), 0);
    ASSERT_EQ(cfl_get_line(h, line), 0);
    EXPECT_EQ(line, (std::vector<std::uint8_t>{50, 60, 70, 80}));
    cfl_close(h);
}

} // namespace

namespace {

TEST_F(TiffTools, BilevelLinesAsRuns) {
    const Bilevel b = noise_image(300, 30, 21);
    write_pbm(dir / "runs.pbm", b);
    ASSERT_TRUE(run("convert " + (dir / "runs.pbm").string() + " " + (dir / "runs0.tif").string()));
    for (const char* coding : {"none", "packbits", "g4"}) {
        SCOPED_TRACE(coding);
        const fs::path out = dir / (std::string("runs_") + coding + ".tif");
        ASSERT_TRUE(run("tiffcp -c " + std::string(coding) + " -r 8 " + (dir / "runs0.tif").string() + " " +
                        out.string()));
        CFILE* h = cfl_open_r(out.string());
        ASSERT_NE(h, nullptr);
        std::vector<std::uint16_t> runs(400), words(32), direct(32);
        // Too small a buffer: the size needed comes back and the line is not passed.
        h->run_buffer_size = 4;
        // This slot returns 0 for failure, the opposite of cfl_get_line. The size is in bytes, so
        // 4 leaves room for two runs; the line must stay current so that the caller can try again
        // with a larger buffer.
        EXPECT_EQ(h->slots.Getrleline(*h, 1, runs.data()), 0);
        EXPECT_EQ(h->status, status::run_buffer_small);
        EXPECT_GT(h->run_buffer_size, 4);
        EXPECT_EQ(h->current_line, 0);
        for (int y = 0; y < b.height; ++y) {
            h->status = 0; // as the public calls do before each slot call
            // Each call replaces the capacity with the number of bytes it used, so it has to be
            // set again to the full 800 before every line.
            h->run_buffer_size = int(runs.size() * 2);
            ASSERT_NE(h->slots.Getrleline(*h, 1, runs.data()), 0) << y;
            const std::size_t count = std::size_t(h->run_buffer_size) / 2;
            EXPECT_EQ(count % 2, 1u);
            cfl_runs_to_bits(b.width, std::span(runs.data(), count), words.data());
            // The run read has moved on to the next line. Going back lets the same line be read as
            // bits, and that read moves forward again, which leaves the handle at y + 1 for the
            // next round.
            EXPECT_EQ(cfl_seek(h, y), 0);
            std::vector<std::uint8_t> line(64);
            ASSERT_EQ(cfl_get_line(h, line), 0);
            // 300 pixels take 19 words or 38 bytes, so 40 bytes cover them, and the loop below
            // compares just those 19.
            std::memcpy(direct.data(), line.data(), 40);
            for (int w = 0; w < (b.width + 15) / 16; ++w)
                ASSERT_EQ(words[std::size_t(w)], direct[std::size_t(w)]) << y << " word " << w;
        }
        cfl_close(h);
    }
}

} // namespace

namespace {

// Signatures come before names: a file that begins with "MM" is the TIFF reader's, even when its
// name ends as an MRG set's does and the rest is no TIFF header (the TIFF reader then says why).
TEST(TiffDetection, TwoLettersClaimTheFileBeforeItsName) {
    // Detection is under test here, so the complete driver table is needed instead of the short
    // one the fixtures install. It stays installed afterwards; tests that need another table set
    // their own.
    install_standard_drivers();
    const fs::path path = scratch_dir() / "scan_h.mrg";
    std::vector<std::uint8_t> bytes = big_endian_fixture();
    bytes[3] = 43; // no TIFF version
    write_bytes(path, bytes);
    ::setenv("CFL_DEBUG", "1", 1);
    // Capture starts before the open and ends before any check of the text, so the message is
    // caught and stderr is restored even if a check fails. EXPECT is used throughout for the same
    // reason: the test goes on to its clean-up.
    testing::internal::CaptureStderr();
    EXPECT_EQ(cfl_open_r(path.string()), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    ::unsetenv("CFL_DEBUG");
    // The debug level is reset along with the environment variable, so that later tests in this
    // process do not print messages.
    set_cfl_debug(0);
    EXPECT_EQ(cfl_last_status(), status::read_failed);
    // The status alone could come from another reader. The words about the version number show
    // that the TIFF reader took the file and gave the reason.
    EXPECT_NE(said.find("version number"), std::string::npos) << said;
}

} // namespace

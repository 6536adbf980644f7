// The TIFF writer: files read back by libtiff's tools and by our reader, the strip plan, the
// directory's fields, pages and overviews, and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CFL/CORE/tiles.hpp"
#include "CFL/TIFF/tiff.hpp"
#include "CFL/cfl.hpp"
#include "CFL/test_support.hpp"

namespace {

using namespace cfl;
using namespace cfl_test;
namespace fs = std::filesystem;

// The table is static so that its storage outlives this call, whatever install_driver_table keeps
// of it.
void use_tiff_driver() {
    static const FormatDriver table[] = {tiff_driver()};
    install_driver_table(table);
}

// A value-initialised Picture has no pixels and serves as the failure result of
// decode_with_libtiff and read_back: its empty px differs from that of a real source, so a
// comparison fails without a separate check. Code that fills one must give px exactly width *
// height * samples bytes, because row() and the tests index it without looking at its length.
struct Picture {
    int width = 0, height = 0, samples = 3;
    std::vector<std::uint8_t> px; // samples per pixel, row after row
    // The first factor is a std::size_t, so the whole product is computed in that width. Row 2 of
    // a 37-pixel colour picture starts at 2 * 37 * 3 = 222.
    const std::uint8_t* row(int y) const { return px.data() + std::size_t(y) * width * samples; }
};

// Makes a repeatable test image: the generator has a fixed seed, so two calls with the same size
// give the same bytes and a test can compare against a second copy. The ramps give the coders runs
// and small differences, the noisy quarter gives them data that does not compress.
Picture colour_picture(int w, int h) {
    Picture p{w, h, 3, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Address of the pixel's red byte; the three samples lie side by side, so the pixel
            // index is multiplied by 3.
            std::uint8_t* q = p.px.data() + (std::size_t(y) * w + x) * 3;
            // The upper right quarter is noise. At 37 by 21 that is x from 19 to 36 and y from 0
            // to 9.
            const bool noisy = x > w / 2 && y < h / 2;
            // Red ramps across and green ramps down, each reaching 255 at the far edge; at width
            // 37, x = 18 gives 18 * 255 / 36 = 127. The std::max keeps a picture one pixel wide or
            // high from dividing by zero. In the noisy part the cast keeps the low byte of the
            // generator's number.
            q[0] = std::uint8_t(noisy ? rng() : x * 255 / std::max(1, w - 1));
            q[1] = std::uint8_t(noisy ? rng() : y * 255 / std::max(1, h - 1));
            // Blue follows its own pattern everywhere, also inside the noise, so swapped bands
            // show up as differences. The mask wraps it: x = 36, y = 20 gives 252 + 60 = 312,
            // stored as 56.
            q[2] = std::uint8_t((x * 7 + y * 3) & 0xFF);
        }
    return p;
}

// Derives its pixels from the colour picture of the same size, so it has the same ramps and noisy
// quarter with one sample a pixel.
Picture grey_picture(int w, int h) {
    Picture c = colour_picture(w, h), p{w, h, 1, std::vector<std::uint8_t>(std::size_t(w) * h)};
    // The weights 1, 2, 1 add up to the divisor 4, so the largest result is (255 + 510 + 255) / 4
    // = 255 and the cast loses nothing.
    for (std::size_t i = 0; i < p.px.size(); ++i)
        p.px[i] = std::uint8_t((c.px[3 * i] + c.px[3 * i + 1] * 2 + c.px[3 * i + 2]) / 4);
    return p;
}

// The image as a PNM file decoded by libtiff's tool (P6 as three samples, P5 and P4 as one).
Picture decode_with_libtiff(const fs::path& file) {
    // The output is named after the input, so each test file gets its own decoded copy. Both names
    // are quoted in the command because case names such as "lzw predictor" put spaces in them.
    const fs::path out = file.string() + ".pnm";
    if (!run("tifftopnm '" + file.string() + "' > '" + out.string() + "'")) return {};
    const auto b = read_bytes(out);
    // Fewer than three bytes cannot hold the two-byte magic and any header, and the code below
    // reads b[1] without a further check.
    if (b.size() < 3 || b[0] != 'P') return {};
    std::size_t at = 2;
    // Reads the next decimal number of the header, first skipping white space and comments that
    // run from # to the end of the line. It leaves `at` on the byte after the last digit and gives
    // 0 when the file ends early.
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
    Picture p;
    const char kind = char(b[1]);
    p.samples = kind == '6' ? 3 : 1;
    // The comma operator fixes the order of the two calls: the width stands first in the header.
    p.width = number(), p.height = number();
    // A P4 header has no maximum value. Calling number() for it would consume bytes of the raster.
    const int maxval = kind == '4' ? 1 : number();
    // Exactly one white-space byte separates header and raster. Skipping more, as number() does,
    // could swallow pixel bytes whose values happen to be white space.
    ++at;
    const std::size_t n = std::size_t(p.width) * p.height * p.samples;
    p.px.resize(n);
    if (kind == '4') { // bits, 1 black: back to the library's set bit black as 1
        // Each row of bits is padded to a whole byte: a width of 45 takes (45 + 7) / 8 = 6 bytes.
        const std::size_t row = (std::size_t(p.width) + 7) / 8;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const std::size_t i = at + std::size_t(y) * row + std::size_t(x) / 8;
                // The most significant bit is the leftmost pixel, so x = 10 is bit 5 of the row's
                // second byte. A raster that ends early gives 0 here, as in the other two
                // branches, and so shows up as a pixel difference instead of a read past the
                // buffer.
                p.px[std::size_t(y) * p.width + x] = i < b.size() && (b[i] >> (7 - x % 8)) & 1;
            }
    } else if (maxval > 255) { // two bytes a sample, most significant first: keep the top byte
        // write_picture makes its 16-bit samples as 257 times the byte, which repeats the byte in
        // both halves, so the top half is the source value again: 0x12 was written as 0x1212.
        for (std::size_t i = 0; i < n; ++i)
            p.px[i] = at + 2 * i < b.size() ? b[at + 2 * i] : 0;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            p.px[i] = at + i < b.size() ? b[at + i] : 0;
    }
    return p;
}

// The values of every tag of the first directory (or of directory `index`) of a little-endian file.
using Tags = std::map<std::uint16_t, std::vector<std::uint32_t>>;
// Walks the chain of directories and collects each tag's values as 32-bit numbers, whatever their
// stored type. A missing directory gives an empty map, and the callers' use of operator[] turns a
// missing tag into an empty vector, so either one fails a comparison with expected values.
Tags tags_of(const fs::path& file, int index = 0) {
    const auto f = read_bytes(file);
    // Reads past the end give 0, so a short file yields zeros and empty results instead of an
    // access outside the buffer. The bytes are joined low first, which is why this suits
    // little-endian files alone.
    const auto u16 = [&](std::size_t at) {
        return at + 2 <= f.size() ? std::uint32_t(f[at] | f[at + 1] << 8) : 0u;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // Bytes 4 to 7 of the file header hold the offset of the first directory.
    std::size_t ifd = u32(4);
    // The offset of the next directory follows the entries: two bytes of count, then 12 bytes an
    // entry. A directory at 8 with 10 entries has its link at 8 + 2 + 120 = 130. A link of 0 ends
    // the chain, so asking for a directory beyond the last one leaves ifd at 0.
    for (int i = 0; i < index && ifd; ++i)
        ifd = u32(ifd + 2 + std::size_t{12} * u16(ifd));
    Tags tags;
    if (!ifd) return tags;
    for (std::size_t i = 0, n = u16(ifd); i < n; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        const std::uint32_t type = u16(e + 2), count = u32(e + 4);
        // Bytes for one value: 2 for a short (type 3), 4 for a long (4), 8 for a rational (5).
        // Other types are taken byte by byte.
        const std::size_t size = type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 1;
        // Values that fit in four bytes lie in the entry itself, larger ones at the offset held
        // there. Two shorts are inline; the three bit depths of an RGB image take 6 bytes and lie
        // elsewhere.
        const std::size_t at = size * count <= 4 ? e + 8 : u32(e + 8);
        auto& v = tags[std::uint16_t(u16(e))];
        // A rational adds two numbers, numerator then denominator, so a resolution of 150/1
        // becomes {150, 1}. At most four rationals of a tag are read.
        for (std::size_t k = 0; k < count && (type != 5 || k < 4); ++k) {
            if (type == 3)
                v.push_back(u16(at + 2 * k));
            else if (type == 4)
                v.push_back(u32(at + 4 * k));
            else if (type == 5)
                v.push_back(u32(at + 8 * k)), v.push_back(u32(at + 8 * k + 4));
            else
                v.push_back(at + k < f.size() ? f[at + k] : 0);
        }
    }
    return tags;
}

// Tag numbers of the first directory in file order.
std::vector<std::uint16_t> tag_order(const fs::path& file) {
    // The map that tags_of returns sorts its keys and would hide the order in the file, so the
    // directory is walked again here. This needs a complete little-endian file, because offsets
    // are used as they are read.
    const auto f = read_bytes(file);
    const auto u16 = [&](std::size_t at) { return std::uint16_t(f[at] | f[at + 1] << 8); };
    const std::size_t ifd = u16(4) | std::size_t(u16(6)) << 16;
    std::vector<std::uint16_t> order;
    for (std::size_t i = 0, n = u16(ifd); i < n; ++i)
        order.push_back(u16(ifd + 2 + 12 * i));
    return order;
}

// How write_picture is to describe the file. A zero in compression, tile or rows_per_strip means
// the field is not set at all and the library decides; predictor and planar are passed on in every
// case. A rows_per_strip of -1 is not zero, so it does reach the library, which the tests use to
// ask for a single strip.
struct WriteOptions {
    int data_type = data_type::rgb;
    int compression = 0; // 0: the data type's
    int predictor = 1;
    int planar = 1;
    std::uint32_t tile = 0;
    int rows_per_strip = 0;
};

// Writes the picture through the library; the handle's last status on failure.
cfl_status write_picture(const fs::path& file, const Picture& p, const WriteOptions& o) {
    CFILE* h = cfl_open_w(file.string());
    if (!h) return cfl_last_status();
    // The data type comes first and the coding after it, so that an explicit compression replaces
    // the one the type implies.
    cfl_set_int(h, field::data_type, o.data_type);
    cfl_set_int(h, field::width, p.width);
    cfl_set_int(h, field::height, p.height);
    // Fields 501, 502, 503 and 505 carry the compression, predictor, planar layout and rows per
    // strip, as the option names show.
    if (o.compression) cfl_set_int(h, 501, o.compression);
    cfl_set_int(h, 502, o.predictor);
    cfl_set_int(h, 503, o.planar);
    if (o.rows_per_strip) cfl_set_int(h, 505, o.rows_per_strip);
    if (o.tile) cfl_set_int(h, field::tile_width, std::int32_t(o.tile));
    const std::size_t w = std::size_t(p.width);
    std::vector<std::uint8_t> r(w), g(w), b(w);
    // Holds the status of the first line refused and ends the loop. It is taken at once, because
    // cfl_close below also sets the last status and would hide the reason.
    cfl_status failed = 0;
    for (int y = 0; y < p.height && !failed; ++y) {
        const std::uint8_t* row = p.row(y);
        if (p.samples == 3) {
            for (std::size_t x = 0; x < w; ++x)
                r[x] = row[3 * x], g[x] = row[3 * x + 1], b[x] = row[3 * x + 2];
            if (cfl_put_line(h, r, g, b)) failed = cfl_last_status();
        } else if (o.data_type == data_type::bilevel || is_bilevel_type(o.data_type)) {
            // A bilevel line goes in as 16-bit words in the machine's own byte order, leftmost
            // pixel in the top bit. A width of 45 needs (45 + 15) / 16 = 3 words, and pixel 17 is
            // bit 0x4000 of word 1. Any nonzero source byte counts as a set bit.
            std::vector<std::uint16_t> words((w + 15) / 16, 0);
            for (std::size_t x = 0; x < w; ++x)
                if (row[x]) words[x / 16] |= std::uint16_t(0x8000u >> (x % 16));
            if (cfl_put_line(h, std::span<const std::uint8_t>(
                                    reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 2)))
                failed = cfl_last_status();
        } else if (o.data_type == data_type::samples16) {
            std::vector<std::uint16_t> s(w);
            // Multiplying by 257 spreads 0..255 over the whole 16-bit range: 255 becomes 65535.
            // Both halves are equal, so the picture can be checked from either byte.
            for (std::size_t x = 0; x < w; ++x)
                s[x] = std::uint16_t(row[x] * 257);
            if (cfl_put_line(
                    h, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), 2 * w)))
                failed = cfl_last_status();
        } else {
            if (cfl_put_line(h, std::span<const std::uint8_t>(row, w))) failed = cfl_last_status();
        }
    }
    // The handle is closed on failure too. When all lines went in, the status of the close is the
    // result, since the last strips and the directory may reach the file only there.
    cfl_close(h);
    return failed ? failed : cfl_last_status();
}

// The picture read back through our reader's three-buffer lines.
Picture read_back(const fs::path& file, int samples) {
    CFILE* h = cfl_open_r(file.string());
    if (!h) return {};
    // The size comes from the file, not from the caller, so a wrong width or height in the
    // directory gives a px of another length and fails the comparison.
    Picture p{h->width, h->height, samples,
              std::vector<std::uint8_t>(std::size_t(h->width) * h->height * samples)};
    // Each band has room for two bytes a pixel and a little more, although one byte a pixel is
    // taken from it below.
    std::vector<std::uint8_t> r(std::size_t(p.width) * 2 + 2), g(r.size()), b(r.size());
    for (int y = 0; y < p.height; ++y) {
        // A single unreadable line discards the whole picture, so a test cannot pass on the part
        // that was read.
        if (cfl_get_line(h, r, g, b) != 0) {
            cfl_close(h);
            return {};
        }
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* q = p.px.data() + (std::size_t(y) * p.width + x) * samples;
            // With one sample the grey value arrives in the first buffer; the other two are still
            // passed but ignored.
            q[0] = r[std::size_t(x)];
            if (samples == 3) q[1] = g[std::size_t(x)], q[2] = b[std::size_t(x)];
        }
    }
    cfl_close(h);
    return p;
}

// With -D the tool also decodes the image data, not just the directory. The exit code alone is not
// enough, since the tool can complain and still end with 0, so its error output is kept in a file
// and searched for both words. Normal output is thrown away.
bool libtiff_accepts(const fs::path& file) {
    const fs::path log = file.string() + ".info";
    const bool ok =
        std::system(("tiffinfo -D '" + file.string() + "' > /dev/null 2> '" + log.string() + "'").c_str()) ==
        0;
    const auto text = read_bytes(log);
    const std::string s(text.begin(), text.end());
    return ok && s.find("Error") == std::string::npos && s.find("Warning") == std::string::npos;
}

// Each test runs with the TIFF driver installed and CFL_STANDARD set, and writes into one scratch
// directory that all tests here share. Tests that reuse a file name simply write over the earlier
// file.
class TiffWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        use_tiff_driver();
        ::setenv("CFL_STANDARD", "1", 1);
        dir = scratch_dir() / "tiff_write";
        fs::create_directories(dir);
    }
    // The environment belongs to the process, so the variable is taken out again before tests of
    // other fixtures run.
    void TearDown() override { ::unsetenv("CFL_STANDARD"); }
    void need_tools() {
        if (!have_tool("tifftopnm") || !have_tool("tiffinfo")) GTEST_SKIP() << "libtiff tools absent";
    }
    fs::path dir;
};

// The name serves as both the trace label and the stem of the file name, so it must be unique
// within a table.
struct Case {
    const char* name;
    WriteOptions options;
};

TEST_F(TiffWrite, ColourFilesReadBackInLibtiffAndOurReader) {
    need_tools();
    // The odd size leaves partial pieces at the edges: tiles of 16 make a grid of 3 by 2 with cut
    // tiles right and below, and strips of 4 rows make 6 a plane, the last holding a single row.
    const Picture source = colour_picture(37, 21);
    const Case cases[] = {
        {"none", {.data_type = data_type::rgb}},
        {"lzw", {.data_type = data_type::rgb_compressed}},
        {"lzw predictor", {.data_type = data_type::rgb_compressed, .predictor = 2}},
        {"packbits", {.data_type = data_type::rgb, .compression = 32773}},
        {"planar lzw predictor", {.data_type = data_type::rgb_compressed, .predictor = 2, .planar = 2}},
        {"planar packbits rows 4",
         {.data_type = data_type::rgb, .compression = 32773, .planar = 2, .rows_per_strip = 4}},
        {"tiled lzw", {.data_type = data_type::rgb_compressed, .tile = 16}},
        {"tiled planar packbits",
         {.data_type = data_type::rgb, .compression = 32773, .planar = 2, .tile = 16}},
        {"one strip", {.data_type = data_type::rgb_compressed, .rows_per_strip = -1}},
        // Strips of one row go out as their lines come.
        {"none rows 1", {.data_type = data_type::rgb, .rows_per_strip = 1}},
        {"planar lzw rows 1", {.data_type = data_type::rgb_compressed, .planar = 2, .rows_per_strip = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".tif");
        // Writing is asserted because the checks after it need a file; the comparisons are
        // expectations, so one failing case still reports everything about itself.
        ASSERT_EQ(write_picture(file, source, c.options), 0u);
        EXPECT_TRUE(libtiff_accepts(file));
        const Picture theirs = decode_with_libtiff(file);
        // The outside decoder is what catches an error that our writer and reader share; the
        // reader alone would undo its own writer's mistake.
        EXPECT_EQ(theirs.px, source.px);
        EXPECT_EQ(read_back(file, 3).px, source.px);
    }
}

TEST_F(TiffWrite, OneSampleFilesReadBackInLibtiff) {
    need_tools();
    const Picture grey = grey_picture(45, 30);
    Picture noise{250, 80, 1,
                  std::vector<std::uint8_t>(std::size_t{250} * 80)}; // 20,000 bytes: several Clears
    std::mt19937 rng(5);
    for (auto& v : noise.px)
        v = std::uint8_t(rng());
    // Thresholding the grey picture gives solid areas from the ramps and ragged ones from the
    // noise, so the bilevel coders meet both long and short runs.
    Picture bits = grey;
    for (auto& v : bits.px)
        v = v < 100 ? 1 : 0;
    struct OneCase {
        const char* name;
        // A pointer, not a copy: the loop below recognises the bilevel cases by comparing this
        // address with that of bits.
        const Picture* picture;
        WriteOptions options;
    };
    const OneCase cases[] = {
        {"grey", &grey, {.data_type = data_type::bytes}},
        {"grey lzw predictor", &grey, {.data_type = data_type::grey_compressed, .predictor = 2}},
        {"noise lzw", &noise, {.data_type = data_type::grey_compressed, .rows_per_strip = -1}},
        {"noise lzw predictor", &noise, {.data_type = data_type::grey_compressed, .predictor = 2}},
        {"grey packbits", &grey, {.data_type = data_type::bytes, .compression = 32773}},
        {"grey rows 1", &grey, {.data_type = data_type::bytes, .rows_per_strip = 1}},
        {"grey 16", &grey, {.data_type = data_type::samples16}},
        {"grey 16 lzw predictor",
         &grey,
         {.data_type = data_type::samples16, .compression = 5, .predictor = 2}},
        {"grey tiled", &grey, {.data_type = data_type::bytes, .tile = 32}},
        {"bilevel", &bits, {.data_type = data_type::bilevel}},
        {"bilevel packbits", &bits, {.data_type = data_type::bilevel_runs}},
        {"bilevel lzw", &bits, {.data_type = data_type::bilevel, .compression = 5}},
        {"bilevel modified huffman", &bits, {.data_type = data_type::ccitt_g3}},
        {"bilevel group 3", &bits, {.data_type = data_type::ccitt_g3, .compression = 3}},
        {"bilevel group 4", &bits, {.data_type = data_type::ccitt_g4}},
        {"bilevel group 4 rows 7", &bits, {.data_type = data_type::ccitt_g4, .rows_per_strip = 7}},
        {"bilevel group 4 tiled", &bits, {.data_type = data_type::ccitt_g4, .tile = 16}},
    };
    // At 45 by 30 the strips of 7 rows end with one of 2 rows, and the tiles of 16 form 3 columns
    // and 2 rows with cut edges.
    for (const OneCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".tif");
        ASSERT_EQ(write_picture(file, *c.picture, c.options), 0u);
        EXPECT_TRUE(libtiff_accepts(file));
        Picture theirs = decode_with_libtiff(file);
        if (c.picture == &bits) // photometric 1: a set bit is white, so the tool's black is our 0
            for (auto& v : theirs.px)
                v ^= 1;
        EXPECT_EQ(theirs.px, c.picture->px);
    }
}

TEST_F(TiffWrite, PaletteImagesCarryTheirColourMap) {
    need_tools();
    const fs::path file = dir / "palette.tif";
    CFILE* h = cfl_open_w(file.string());
    ASSERT_NE(h, nullptr);
    // Three bytes for each of 256 entries. The bands rise, fall and rise three times as fast, so
    // swapped bands or a shifted index give visibly different colours; the third wraps, as 200 * 3
    // = 600 is stored as 88.
    h->colour_table.assign(768, 0);
    for (int i = 0; i < 256; ++i)
        h->colour_table[3 * std::size_t(i)] = std::uint8_t(i),
                            h->colour_table[3 * std::size_t(i) + 1] = std::uint8_t(255 - i),
                            h->colour_table[3 * std::size_t(i) + 2] = std::uint8_t(i * 3);
    cfl_set_int(h, field::data_type, data_type::bytes);
    cfl_set_int(h, field::width, 4);
    cfl_set_int(h, field::height, 2);
    // The indices include both ends of the table, 0 and 255, where an error of one entry would
    // show.
    const std::uint8_t rows[2][4] = {{0, 1, 2, 3}, {200, 100, 50, 255}};
    for (const auto& row : rows)
        ASSERT_EQ(cfl_put_line(h, std::span<const std::uint8_t>(row, 4)), 0);
    cfl_close(h);
    ASSERT_EQ(cfl_last_status(), 0u);
    // Photometric 3 marks a palette image.
    EXPECT_EQ(tags_of(file)[262], std::vector<std::uint32_t>{3});
    const Picture theirs = decode_with_libtiff(file);
    // Fatal, because the loop below takes three samples for each pixel: the tool must have turned
    // indices into colours.
    ASSERT_EQ(theirs.samples, 3);
    for (int i = 0; i < 8; ++i) {
        // Pixel 5, for example, is rows[1][1] = 100 and must come out as 100, 155 and 300 - 256 =
        // 44.
        const int v = rows[i / 4][i % 4];
        EXPECT_EQ(theirs.px[3 * std::size_t(i)], v);
        EXPECT_EQ(theirs.px[3 * std::size_t(i) + 1], 255 - v);
        EXPECT_EQ(theirs.px[3 * std::size_t(i) + 2], std::uint8_t(v * 3));
    }
}

// Checks the layout the library chooses when the caller sets no rows per strip: the row count, the
// bytes of each strip and their places in the file.
TEST_F(TiffWrite, StripPlan) {
    struct Plan {
        int data_type, width, height, planar;
        std::uint32_t rows;
        std::vector<std::uint32_t> counts;
    };
    // Worked for the first plan: 200 rows in strips of 81 are 81 + 81 + 38, at 100 bytes a row
    // 8100, 8100 and 3800. Bilevel rows of 1000 pixels take 125 bytes. In the planar plan each
    // band is one byte a pixel and has its own strips of 8 and 2 rows, listed band after band.
    const Plan plans[] = {
        {data_type::bytes, 100, 200, 1, 81, {8100, 8100, 3800}},
        {data_type::bytes, 100, 50, 1, 50, {5000}},
        {data_type::bilevel, 1000, 70, 1, 65, {65 * 125, 5 * 125}},
        {data_type::rgb, 1000, 4, 1, 3, {9000, 3000}},
        {data_type::rgb, 1000, 10, 2, 8, {8000, 2000, 8000, 2000, 8000, 2000}},
    };
    for (const Plan& p : plans) {
        SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height));
        Picture pic{p.width, p.height, p.data_type == data_type::rgb ? 3 : 1,
                    std::vector<std::uint8_t>(
                        std::size_t(p.width) * p.height * (p.data_type == data_type::rgb ? 3 : 1), 9)};
        const fs::path file = dir / "plan.tif";
        ASSERT_EQ(write_picture(file, pic, {.data_type = p.data_type, .planar = p.planar}), 0u);
        // Not const, since operator[] may have to add an empty entry for a tag that is absent.
        Tags t = tags_of(file);
        // Tags 278, 279 and 273 are the rows per strip, the strip byte counts and the strip
        // offsets.
        EXPECT_EQ(t[278], std::vector<std::uint32_t>{p.rows});
        EXPECT_EQ(t[279], p.counts);
        // The strips follow one another after the directory, in the order they were completed.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> strips;
        for (std::size_t i = 0; i < t[273].size(); ++i)
            strips.emplace_back(t[273][i], t[279][i]);
        // The table lists planar strips by band, while the lines supply all three bands at once,
        // so table order need not be file order. Sorting by offset makes neighbours in the file
        // neighbours in the list; each must then start where the one before ends, with no gap or
        // overlap.
        std::sort(strips.begin(), strips.end());
        for (std::size_t i = 1; i < strips.size(); ++i)
            EXPECT_EQ(strips[i].first, strips[i - 1].first + strips[i - 1].second);
    }
}

TEST_F(TiffWrite, StoredBytes) {
    // Predictor 2 stores differences; CMYK is stored complemented; one strip's tables sit in the
    // directory entries themselves and are patched there after the data.
    const fs::path file = dir / "cmyk.tif";
    CFILE* h = cfl_open_w(file.string());
    ASSERT_NE(h, nullptr);
    cfl_set_int(h, field::data_type, data_type::rgba);
    cfl_set_int(h, field::width, 2);
    cfl_set_int(h, field::height, 1);
    // With this flag one buffer holds whole pixels, here two of four samples each, instead of one
    // buffer a band.
    h->flags |= flag::interleaved;
    const std::uint8_t line[8] = {0, 0, 0, 255, 10, 20, 30, 40};
    ASSERT_EQ(cfl_put_line(h, std::span<const std::uint8_t>(line, 8)), 0);
    cfl_close(h);
    ASSERT_EQ(cfl_last_status(), 0u);
    Tags t = tags_of(file);
    ASSERT_EQ(t[273].size(), 1u);
    // Two pixels of four bytes in one uncoded strip. With a single strip both tables hold one
    // value, which fits inside its directory entry.
    ASSERT_EQ(t[279], std::vector<std::uint32_t>{8});
    const auto bytes = read_bytes(file);
    // The offset is taken from the file's own directory, so the check also proves that the patched
    // entry points at the data.
    const std::vector<std::uint8_t> stored(bytes.begin() + t[273][0], bytes.begin() + t[273][0] + 8);
    // Each stored byte is 255 minus the given one: 10, 20, 30, 40 become 245, 235, 225, 215, and
    // the solid 255 becomes 0.
    EXPECT_EQ(stored, (std::vector<std::uint8_t>{255, 255, 255, 0, 245, 235, 225, 215}));
    // Photometric 5 marks separated (ink) samples.
    EXPECT_EQ(t[262], std::vector<std::uint32_t>{5});
}

// The caller's lines are left as they were: differencing and byte order work on copies.
TEST_F(TiffWrite, CallersBuffersStayUnchanged) {
    struct Case {
        int data_type, compression, predictor;
    };
    // The cases cover differencing before LZW, bilevel words stored uncoded, Group 4 coding and
    // PackBits.
    for (const Case c : {Case{data_type::grey_compressed, 0, 2}, Case{data_type::bilevel, 0, 1},
                         Case{data_type::ccitt_g4, 0, 1}, Case{data_type::bytes, 32773, 1}}) {
        CFILE* h = cfl_open_w((dir / "buffers.tif").string());
        ASSERT_NE(h, nullptr);
        cfl_set_int(h, field::data_type, c.data_type);
        if (c.compression) cfl_set_int(h, 501, c.compression);
        cfl_set_int(h, 502, c.predictor);
        cfl_set_int(h, field::width, 32);
        cfl_set_int(h, field::height, 2);
        // One buffer suits all cases: 32 pixels take 32 bytes as grey and 4 as bits, so for the
        // bilevel types the rest of the buffer is checked for stray writes too.
        std::vector<std::uint8_t> line(32);
        for (int i = 0; i < 32; ++i)
            line[std::size_t(i)] = std::uint8_t(i * 7 + 3);
        const auto kept = line;
        ASSERT_EQ(cfl_put_line(h, line), 0);
        EXPECT_EQ(line, kept) << c.data_type;
        // The second line completes the two-row image, so the close below has nothing left to
        // complain of.
        ASSERT_EQ(cfl_put_line(h, line), 0);
        cfl_close(h);
        EXPECT_EQ(cfl_last_status(), 0u);
    }
}

TEST_F(TiffWrite, HeaderFieldsBecomeTags) {
    const fs::path file = dir / "fields.tif";
    CFILE* h = cfl_open_w(file.string());
    ASSERT_NE(h, nullptr);
    cfl_set_int(h, field::data_type, data_type::bytes);
    cfl_set_int(h, field::width, 3);
    cfl_set_int(h, field::height, 2);
    // A negative value stands for dots an inch: -150 is written as resolution 150/1 with unit 2.
    cfl_set_int(h, field::header_value_a, -150);
    cfl_set_int(h, field::header_value_b, 6); // line 0 at the bottom
    HdrValue matrix;
    // The values run from -3 to 19.5 in steps of 1.5, all exact in binary, so the matrix can be
    // compared for equality after the round trip.
    for (int i = 0; i < 16; ++i)
        matrix.doubles.push_back(i * 1.5 - 3);
    ASSERT_EQ(cfl_set_hdr_data(h, field::matrix, matrix), 0);
    HdrValue tag300, tag280, text;
    // A raw tag is given as number, type, count and then its values. Tag 300 is handed over before
    // 280 on purpose, so the check that the directory is sorted has something to prove.
    tag300.words = {300, 3, 2, 7, 8};
    tag280.words = {280, 3, 1, 250};
    // Text carries its characters in the text member; the words then hold the number, type 2 and a
    // count of 0.
    text.words = {270, 2, 0};
    text.text = "plant";
    ASSERT_EQ(cfl_set_hdr_data(h, field::tiff_tag, tag300), 0);
    ASSERT_EQ(cfl_set_hdr_data(h, field::tiff_tag, tag280), 0);
    ASSERT_EQ(cfl_set_hdr_data(h, field::tiff_tag, text), 0);
    HdrValue refused;
    // Tag 257 is the image height, which the writer derives from the header. A caller's own value
    // of 9 would contradict the two rows written, so it must be refused.
    refused.words = {257, 4, 1, 9};
    EXPECT_NE(cfl_set_hdr_data(h, field::tiff_tag, refused), 0);
    // Caller packets: a matrix packet of theirs gives way to the header field's.
    const std::uint16_t packets[] = {2, 10, 1, 0, 99, 5, 1, 1, 0, 77};
    std::vector<std::uint8_t> packet_bytes;
    // Each word is split low byte first by hand, so the packet bytes do not depend on the
    // machine's byte order.
    for (std::uint16_t w : packets)
        packet_bytes.push_back(std::uint8_t(w)), packet_bytes.push_back(std::uint8_t(w >> 8));
    ASSERT_EQ(h->slots.Put_packet(*h, packet_bytes), 0);
    const std::uint8_t row[3] = {1, 2, 3};
    ASSERT_EQ(cfl_put_line(h, std::span<const std::uint8_t>(row, 3)), 0);
    ASSERT_EQ(cfl_put_line(h, std::span<const std::uint8_t>(row, 3)), 0);
    // A line too many is refused with its own status, and the close below still succeeds: the
    // refusal does not harm the two lines already given.
    EXPECT_NE(cfl_put_line(h, std::span<const std::uint8_t>(row, 3)), 0) << "past the last line";
    EXPECT_EQ(cfl_last_status(), status::past_end);
    cfl_close(h);
    ASSERT_EQ(cfl_last_status(), 0u);

    Tags t = tags_of(file);
    EXPECT_EQ(t[282], (std::vector<std::uint32_t>{150, 1}));
    EXPECT_EQ(t[296], std::vector<std::uint32_t>{2});
    EXPECT_EQ(t[274], std::vector<std::uint32_t>{4});
    EXPECT_EQ(t[300], (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(t[280], std::vector<std::uint32_t>{250});
    const auto order = tag_order(file);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // The matrix packet is 4 header words and 16 doubles of 4 words, 4 + 64 = 68, and the caller's
    // second packet adds 5. The caller's matrix packet with 99 is gone, which the two slices below
    // confirm.
    ASSERT_EQ(t[33918].size(), 68u + 5u);
    EXPECT_EQ(std::vector<std::uint32_t>(t[33918].begin(), t[33918].begin() + 4),
              (std::vector<std::uint32_t>{2, 10, 64, 0}));
    EXPECT_EQ(std::vector<std::uint32_t>(t[33918].begin() + 68, t[33918].end()),
              (std::vector<std::uint32_t>{5, 1, 1, 0, 77}));

    CFILE* r = cfl_open_r(file.string());
    ASSERT_NE(r, nullptr);
    HdrValue back;
    ASSERT_EQ(cfl_get_hdr_data(r, field::matrix, back), 0);
    EXPECT_EQ(back.doubles, matrix.doubles);
    std::int32_t v = 0;
    cfl_get_int(r, field::header_value_a, v);
    EXPECT_EQ(v, -150);
    cfl_get_int(r, field::header_value_b, v);
    EXPECT_EQ(v, 6);
    HdrValue tag;
    // The tag wanted can be named in the integer member, as here with words still empty, or as the
    // first word, as in the requests that follow.
    tag.integer = 300;
    ASSERT_EQ(cfl_get_hdr_data(r, field::tiff_tag, tag), 0);
    EXPECT_EQ(tag.words, (std::vector<std::int32_t>{300, 3, 2, 7, 8}));
    tag.words = {282};
    ASSERT_EQ(cfl_get_hdr_data(r, field::tiff_tag, tag), 0);
    // A rational has count 1 but gives two numbers, so five words come back.
    EXPECT_EQ(tag.words, (std::vector<std::int32_t>{282, 5, 1, 150, 1}));
    tag.words = {270};
    ASSERT_EQ(cfl_get_hdr_data(r, field::tiff_tag, tag), 0);
    EXPECT_EQ(tag.text, "plant");
    // Asking for an absent tag must fail with its own status instead of returning the text or
    // words left from the request before.
    tag.words = {999};
    EXPECT_NE(cfl_get_hdr_data(r, field::tiff_tag, tag), 0);
    EXPECT_EQ(cfl_last_status(), status::no_such_tag);
    cfl_close(r);
    if (have_tool("tiffinfo")) {
        EXPECT_TRUE(run("tiffinfo '" + file.string() + "' | grep -q plant"));
    }
}

TEST_F(TiffWrite, OrientationOneIsNotWrittenAndCentimetresArePositive) {
    const fs::path file = dir / "units.tif";
    CFILE* h = cfl_open_w(file.string());
    ASSERT_NE(h, nullptr);
    cfl_set_int(h, field::width, 2);
    cfl_set_int(h, field::height, 1);
    cfl_set_int(h, field::header_value_b, 4);
    // A positive value is a pixel size in thousandths of a millimetre; the resolution stored is
    // pixels a centimetre.
    cfl_set_int(h, field::header_value_a, 84);
    const std::uint8_t row[2] = {0, 0};
    ASSERT_EQ(cfl_put_line(h, std::span<const std::uint8_t>(row, 2)), 0);
    cfl_close(h);
    Tags t = tags_of(file);
    // count() looks the tag up without adding it, so absence is told apart from a tag with no
    // values.
    EXPECT_EQ(t.count(274), 0u);
    EXPECT_EQ(t[296], std::vector<std::uint32_t>{3});
    // The fraction 10000/84 is reduced by 4 to 2500/21 and so stays exact, which is why reading
    // gives back 84 without rounding.
    EXPECT_EQ(t[282], (std::vector<std::uint32_t>{2500, 21})); // 10,000 / 84 pixels a centimetre
    CFILE* r = cfl_open_r(file.string());
    ASSERT_NE(r, nullptr);
    std::int32_t v = 0;
    cfl_get_int(r, field::header_value_a, v);
    EXPECT_EQ(v, 84);
    cfl_close(r);
}

TEST_F(TiffWrite, PagesAndOverviews) {
    const Picture a = colour_picture(20, 12), b = colour_picture(9, 30);
    const fs::path pages = dir / "pages.tif";
    {
        CFILE* h = cfl_open_w(pages.string());
        ASSERT_NE(h, nullptr);
        cfl_set_int(h, field::data_type, data_type::rgb_compressed);
        for (int page = 0; page < 3; ++page) {
            // The middle page has another size, so a page that kept the dimensions or buffers of
            // the one before would fail.
            const Picture& p = page == 1 ? b : a;
            if (page > 0) {
                // Page 0 is current after opening. Each later page is begun first and described
                // afterwards, since the width and height set next belong to the current page; the
                // data type is set once, before the loop.
                ASSERT_EQ(cfl_set_image(h, page), 0);
            }
            cfl_set_int(h, field::width, p.width);
            cfl_set_int(h, field::height, p.height);
            std::vector<std::uint8_t> r(std::size_t(p.width)), g(r.size()), bl(r.size());
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x)
                    r[std::size_t(x)] = p.row(y)[3L * x], g[std::size_t(x)] = p.row(y)[3L * x + 1],
                    bl[std::size_t(x)] = p.row(y)[3L * x + 2];
                ASSERT_EQ(cfl_put_line(h, r, g, bl), 0);
            }
        }
        cfl_close(h);
        ASSERT_EQ(cfl_last_status(), 0u);
    }
    CFILE* r = cfl_open_r(pages.string());
    ASSERT_NE(r, nullptr);
    std::int32_t count = 0;
    cfl_get_int(r, field::image_count, count);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(cfl_set_image(r, 1), 0);
    EXPECT_EQ(r->width, 9);
    EXPECT_EQ(r->height, 30);
    cfl_close(r);
    // In tag 254 the value 2 marks one page of a multi-page document.
    EXPECT_EQ(tags_of(pages, 1)[254], std::vector<std::uint32_t>{2});
    if (have_tool("tiffinfo")) {
        EXPECT_TRUE(libtiff_accepts(pages));
        EXPECT_TRUE(run("test $(tiffinfo '" + pages.string() + "' | grep -c 'Image Width') = 3"));
    }

    const fs::path ov = dir / "overviews.tif";
    {
        CFILE* h = cfl_open_w(ov.string());
        ASSERT_NE(h, nullptr);
        cfl_set_int(h, field::data_type, data_type::bytes);
        cfl_set_int(h, field::width, 64);
        cfl_set_int(h, field::height, 64);
        // The number of overviews is announced before the first image line.
        ASSERT_EQ(cfl_set_int(h, field::overview_count, 2), 0);
        std::vector<std::uint8_t> row(64);
        for (int y = 0; y < 64; ++y) {
            std::fill(row.begin(), row.end(), std::uint8_t(y));
            ASSERT_EQ(cfl_put_line(h, row), 0);
        }
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(cfl_set_overview(h, k), 0);
            // The sides are 32 and 16, each half of the level above, with reductions 1 and 2.
            const int side = 32 >> k;
            cfl_set_int(h, field::width, side);
            cfl_set_int(h, field::height, side);
            cfl_set_int(h, field::overview_reduction, k + 1);
            for (int y = 0; y < side; ++y) {
                // Image rows hold 0 to 63 and overview rows start at 100, so a line read from the
                // wrong level is recognised by its value.
                std::fill(row.begin(), row.end(), std::uint8_t(100 + k * 10 + y));
                ASSERT_EQ(cfl_put_line(h, std::span<const std::uint8_t>(row.data(), std::size_t(side))), 0);
            }
        }
        // Two overviews were announced, so index 2 is one too many. The refusal leaves the file
        // intact: the close below must still succeed.
        EXPECT_NE(cfl_set_overview(h, 2), 0);
        EXPECT_EQ(cfl_last_status(), status::no_such_overview);
        cfl_close(h);
        ASSERT_EQ(cfl_last_status(), 0u);
    }
    r = cfl_open_r(ov.string());
    ASSERT_NE(r, nullptr);
    cfl_get_int(r, field::overview_count, count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(cfl_set_overview(r, 1), 0);
    EXPECT_EQ(r->width, 16);
    std::vector<std::uint8_t> line(16);
    ASSERT_EQ(cfl_seek(r, 5), 0);
    ASSERT_EQ(cfl_get_line(r, line), 0);
    // Overview 1, row 5: 100 + 1 * 10 + 5 = 115.
    EXPECT_EQ(line[3], 115);
    EXPECT_NE(cfl_set_overview(r, 2), 0);
    cfl_close(r);
    // Directory 2 is the last of three, after the image and its first overview.
    EXPECT_EQ(tags_of(ov, 2)[33919].size(), 16u);
    EXPECT_EQ(tags_of(ov, 2)[33919][0], 2u);
    if (have_tool("tiffinfo")) {
        EXPECT_TRUE(run("tiffinfo '" + ov.string() + "' >/dev/null"));
    }
}

TEST_F(TiffWrite, UniformTilesKeepTheirColourBlackIncluded) {
    const fs::path file = dir / "uniform.tif";
    CFILE* h = cfl_open_w(file.string());
    ASSERT_NE(h, nullptr);
    cfl_set_int(h, field::data_type, data_type::rgb);
    cfl_set_int(h, field::width, 64);
    cfl_set_int(h, field::height, 32);
    cfl_set_int(h, field::tile_width, 32);
    // Before its header the handle answers the tiling it will write.
    std::int32_t tile = 0, across = 0, down = 0;
    // A width of 64 in tiles of 32 makes two tiles across, and 32 rows make one down.
    ASSERT_EQ(cfl_get_int(h, field::tile_width, tile), 0);
    cfl_get_int(h, field::tiles_across, across);
    cfl_get_int(h, field::tiles_down, down);
    EXPECT_EQ(tile, 32);
    EXPECT_EQ(across, 2);
    EXPECT_EQ(down, 1);
    // The header is written explicitly because no image line will be given: the tiles are put
    // straight into the file.
    ASSERT_EQ(cfl_write_header(h), 0);
    ASSERT_EQ(cfl_seek(h, 0), 0);
    // Each call fills the current tile and moves on, so the second colour lands in the right-hand
    // tile. Black comes first because a tile of zeros could be mistaken for one that was not
    // written.
    ASSERT_EQ(cfl_put_uniform_tile(h, 0x000000), 0);
    ASSERT_EQ(cfl_put_uniform_tile(h, 0x208040), 0);
    cfl_close(h);
    ASSERT_EQ(cfl_last_status(), 0u);
    const Picture back = read_back(file, 3);
    // read_back gives width 0 on failure, so this stops the test before the pixels are indexed.
    ASSERT_EQ(back.width, 64);
    EXPECT_EQ(back.px[0], 0);
    // Pixel 40 of row 0 lies in the second tile, which covers pixels 32 to 63. The colour 0x208040
    // holds red in its highest byte, then green, then blue.
    const std::uint8_t* right = back.px.data() + 3L * 40;
    EXPECT_EQ(right[0], 0x20);
    EXPECT_EQ(right[1], 0x80);
    EXPECT_EQ(right[2], 0x40);
}

// ImageMagick's CMYK files read as RGB through the RGB line call (the tool's own conversion back
// gives the source within rounding).
TEST_F(TiffWrite, CmykFilesReadAsRgbThroughTheRgbLineCall) {
    if (!have_tool("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick absent";
    const Picture source = colour_picture(37, 21);
    const fs::path ppm = dir / "cmyk_source.ppm", tif = dir / "cmyk.tif";
    std::string head = "P6\n37 21\n255\n";
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), source.px.begin(), source.px.end());
    write_bytes(ppm, bytes);
    ASSERT_TRUE(run("/usr/bin/convert '" + ppm.string() + "' -colorspace cmyk -depth 8 -compress lzw '" +
                    tif.string() + "'"));
    CFILE* h = cfl_open_r(tif.string());
    ASSERT_NE(h, nullptr);
    // Makes sure the tool really wrote four inks. An RGB file would pass the comparison below
    // without exercising the conversion.
    ASSERT_TRUE(is_four_band_type(h->data_type));
    std::vector<std::uint8_t> r(37), g(37), b(37);
    int worst = 0;
    for (int y = 0; y < 21; ++y) {
        ASSERT_EQ(cfl_read_rgb_line(h, r, g, b), 0);
        for (int x = 0; x < 37; ++x) {
            const std::uint8_t* want = source.row(y) + 3L * x;
            // The byte differences are computed as int, so std::abs sees negative values
            // correctly. Keeping the largest gives one check for the whole image.
            worst = std::max({worst, std::abs(r[std::size_t(x)] - want[0]),
                              std::abs(g[std::size_t(x)] - want[1]), std::abs(b[std::size_t(x)] - want[2])});
        }
    }
    cfl_close(h);
    EXPECT_LE(worst, 2);
}

// Copying a file read into a file written moves the coded strips byte for byte, overviews with
// their image.
TEST_F(TiffWrite, CopiesKeepTheCodedStrips) {
    need_tools();
    const Picture source = colour_picture(45, 30);
    const fs::path plain = dir / "copy_plain.tif", coded = dir / "copy_coded.tif";
    ASSERT_EQ(write_picture(plain, source, {.data_type = data_type::rgb}), 0u);
    // The outside tool codes with LZW and predictor 2 in strips of 4 rows, so 30 rows make 8
    // strips, the last of 2 rows. The copy thus starts from strips our writer did not make.
    ASSERT_TRUE(run("tiffcp -c lzw:2 -r 4 '" + plain.string() + "' '" + coded.string() + "'"));
    // With overviews: a grey image and one overview of half its size.
    const fs::path with_ov = dir / "copy_ov.tif";
    {
        CFILE* h = cfl_open_w(with_ov.string());
        ASSERT_NE(h, nullptr);
        cfl_set_int(h, field::data_type, data_type::grey_compressed);
        cfl_set_int(h, field::width, 40);
        cfl_set_int(h, field::height, 40);
        cfl_set_int(h, field::overview_count, 1);
        std::vector<std::uint8_t> row(40);
        for (int y = 0; y < 40; ++y) {
            std::fill(row.begin(), row.end(), std::uint8_t(y * 3));
            ASSERT_EQ(cfl_put_line(h, row), 0);
        }
        ASSERT_EQ(cfl_set_overview(h, 0), 0);
        cfl_set_int(h, field::width, 20);
        cfl_set_int(h, field::height, 20);
        for (int y = 0; y < 20; ++y) {
            // Falling values from 200 keep the overview apart from the image, whose rows rise from
            // 0 to 117.
            std::fill(row.begin(), row.end(), std::uint8_t(200 - y));
            ASSERT_EQ(cfl_put_line(h, std::span<const std::uint8_t>(row.data(), 20)), 0);
        }
        cfl_close(h);
        ASSERT_EQ(cfl_last_status(), 0u);
    }
    for (const fs::path& from : {coded, with_ov}) {
        SCOPED_TRACE(from.filename().string());
        const fs::path to = dir / ("copied_" + from.filename().string());
        CFILE* src = cfl_open_r(from.string());
        ASSERT_NE(src, nullptr);
        CFILE* dst = cfl_open_w(to.string());
        ASSERT_NE(dst, nullptr);
        // The three slots build on each other: the first describes the destination's image, the
        // second its overviews, and the third moves the data into the layout so described.
        ASSERT_EQ(src->slots.init_std_hdr(*src, *dst), 0) << std::hex << dst->status;
        ASSERT_EQ(src->slots.init_ov(*src, *dst), 0) << std::hex << dst->status;
        ASSERT_EQ(src->slots.copydata(*src, *dst), 0) << std::hex << dst->status;
        // The destination is closed first and its status read at once; closing the source could
        // replace it. The file is complete only after this close, and it is read again below.
        cfl_close(dst);
        ASSERT_EQ(cfl_last_status(), 0u);
        cfl_close(src);
        // The overviews' flag-word tag is private, which the tool notes with a warning.
        EXPECT_TRUE(from == coded ? libtiff_accepts(to)
                                  : run("tiffinfo -D '" + to.string() + "' > /dev/null"));
        EXPECT_EQ(decode_with_libtiff(to).px, decode_with_libtiff(from).px);
        // For the file without overviews directory 1 does not exist in either copy, so both maps
        // are empty and the comparisons hold trivially.
        for (int d = 0; d < 2; ++d) {
            Tags a = tags_of(from, d), b = tags_of(to, d);
            // Equal byte counts, compression (259) and predictor (317) mean the strips were not
            // coded anew with other settings.
            EXPECT_EQ(a[279], b[279]) << "directory " << d;
            EXPECT_EQ(a[259], b[259]);
            EXPECT_EQ(a[317], b[317]);
        }
        const auto x = read_bytes(from), y = read_bytes(to);
        Tags a = tags_of(from), b = tags_of(to);
        ASSERT_FALSE(a[273].empty());
        // The strips may lie at different offsets in the two files, so each side uses its own
        // table. The assertion above keeps an empty table from being indexed.
        EXPECT_TRUE(
            std::equal(x.begin() + a[273][0], x.begin() + a[273][0] + a[279][0], y.begin() + b[273][0]));
    }
    CFILE* r = cfl_open_r((dir / "copied_copy_ov.tif").string());
    ASSERT_NE(r, nullptr);
    std::int32_t count = 0;
    cfl_get_int(r, field::overview_count, count);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(cfl_set_overview(r, 0), 0);
    std::vector<std::uint8_t> line(20);
    ASSERT_EQ(cfl_seek(r, 7), 0);
    ASSERT_EQ(cfl_get_line(r, line), 0);
    // Overview row 7 was filled with 200 - 7 = 193.
    EXPECT_EQ(line[5], 193);
    cfl_close(r);
}

// Whole-strip copies of a file cut after it was opened: the strips beyond the cut (and beyond what
// the reader holds of the file already) are not there, and the copy fails with the read status
// instead of writing what it could not read.
TEST_F(TiffWrite, StripCopiesOfAFileCutWhileOpenFail) {
    const Picture colour = colour_picture(400, 300);
    struct Source {
        const char* name;
        int type, compression;
        bool decoded;
    } cases[] = {{"uncoded", data_type::rgb, 1, false},
                 {"packbits", data_type::rgb, 32773, true},
                 {"lzw", data_type::rgb_compressed, 5, true}};
    for (const Source& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path from = dir / (std::string(c.name) + "_cut_source.tif"), to = dir / "cut_copy.tif";
        // 300 rows in strips of 4 make 75 strips, many of them beyond the cut, so part of the copy
        // can succeed before the failure must be noticed.
        ASSERT_EQ(write_picture(from, colour,
                                {.data_type = c.type, .compression = c.compression, .rows_per_strip = 4}),
                  0u);
        CFILE* src = cfl_open_r(from.string());
        ASSERT_NE(src, nullptr);
        // The cut comes after opening, so the header and directory have been read and the handle
        // believes in strips that are no longer there.
        fs::resize_file(from, fs::file_size(from) / 2);
        CFILE* dst = cfl_open_w(to.string());
        ASSERT_NE(dst, nullptr);
        EXPECT_NE(c.decoded ? cfl_copy_tif_decoded(src, dst) : cfl_copy_stored(src, dst), 0);
        // The status is read before the closes, which set it again. They are not checked
        // themselves, as the destination is incomplete by design.
        EXPECT_EQ(cfl_last_status(), status::read_failed);
        cfl_close(dst);
        cfl_close(src);
    }
}

// A coded copy reads the file where the system maps it: a file cut by another program after it was
// mapped fails the copy with the read status, as a cut file read into memory does, and the process
// lives through the pages the file no longer has.
TEST_F(TiffWrite, DecodedCopiesOfAFileCutWhileMappedFail) {
    // Large enough that its strips are written while the next is decoded.
    const Picture colour = colour_picture(400, 300), large = colour_picture(1800, 1600);
    struct Source {
        const char* name;
        int type, compression;
        bool at_page_edge; ///< cut where a page starts, so that reading past it faults
        const Picture& picture;
    } cases[] = {{"packbits", data_type::rgb, 32773, true, colour},
                 {"lzw", data_type::rgb_compressed, 5, true, colour},
                 {"lzw inside a page", data_type::rgb_compressed, 5, false, colour},
                 {"large lzw", data_type::rgb_compressed, 5, true, large}};
    for (const Source& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path from = dir / "mapped_cut_source.tif", to = dir / "mapped_cut_copy.tif";
        ASSERT_EQ(write_picture(from, c.picture,
                                {.data_type = c.type, .compression = c.compression, .rows_per_strip = 4}),
                  0u);
        CFILE* src = cfl_open_r(from.string());
        ASSERT_NE(src, nullptr);
        // The test is about mapped files, so it stops if the handle offers no view of the file.
        ASSERT_NE(src->io_handle->io_view(), nullptr);
        const std::uintmax_t page = std::uintmax_t(::sysconf(_SC_PAGESIZE));
        const std::uintmax_t half = fs::file_size(from) / 2;
        // With pages of 4096 bytes and a half of 100,000 the cut falls at 24 * 4096 = 98,304.
        // There the next byte lies on a page without file behind it and touching it raises a
        // signal. With 7 bytes more the rest of that page still reads, as zeros, so the loss must
        // be noticed without a fault.
        fs::resize_file(from, c.at_page_edge ? half / page * page : half / page * page + 7);
        CFILE* dst = cfl_open_w(to.string());
        ASSERT_NE(dst, nullptr);
        EXPECT_NE(cfl_copy_tif_decoded(src, dst), 0);
        EXPECT_EQ(cfl_last_status(), status::read_failed);
        cfl_close(dst);
        cfl_close(src);
    }
}

// A decoded copy into a file the system lets grow only so far, as a full disk refuses writes part
// way, fails with the write status, never with success or another strip's status; strips small
// enough to be gathered before they are written, and strips written each at once.
TEST_F(TiffWrite, DecodedCopiesIntoAFileThatCannotGrowFail) {
    // The large picture's strips are written while the next is decoded.
    const Picture colour = colour_picture(400, 300), large = colour_picture(1800, 1600);
    struct Source {
        int type, compression, rows;
        const Picture& picture;
    } cases[] = {{data_type::rgb, 32773, 4, colour},        {data_type::rgb, 32773, 120, colour},
                 {data_type::rgb_compressed, 5, 4, colour}, {data_type::rgb_compressed, 5, 120, colour},
                 {data_type::rgb_compressed, 5, 1, large},  {data_type::rgb_compressed, 5, 48, large}};
    for (const Source& c : cases) {
        SCOPED_TRACE(std::to_string(c.compression) + " in strips of " + std::to_string(c.rows) + " of " +
                     std::to_string(c.picture.width));
        const fs::path from = dir / "limited_source.tif", to = dir / "limited_copy.tif";
        ASSERT_EQ(
            write_picture(from, c.picture,
                          {.data_type = c.type, .compression = c.compression, .rows_per_strip = c.rows}),
            0u);
        // Unlimited, the copy is the picture.
        {
            CFILE* src = cfl_open_r(from.string());
            ASSERT_NE(src, nullptr);
            CFILE* dst = cfl_open_w(to.string());
            ASSERT_NE(dst, nullptr);
            EXPECT_EQ(cfl_copy_tif_decoded(src, dst), 0);
            cfl_close(dst);
            cfl_close(src);
            // Compared inside EXPECT_TRUE, so a failure does not print pictures of up to 8,640,000
            // bytes.
            EXPECT_TRUE(read_back(to, 3).px == c.picture.px);
        }
        // The complete copy is removed so that the child has to grow a new file from nothing.
        fs::remove(to);
        // The size limit applies to a whole process, and a lowered hard limit cannot in general be
        // raised again, so it is set in a child and the test process stays as it was.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The small picture decoded is 360,000 bytes.
            ::signal(SIGXFSZ, SIG_IGN);
            // With the signal ignored, a write beyond 200,000 bytes returns an error instead of
            // ending the process, which is what a full disk looks like to the library.
            const rlimit limit{200000, 200000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            CFILE* src = cfl_open_r(from.string());
            CFILE* dst = cfl_open_w(to.string());
            // Exit code 3 keeps a failed open apart from the outcomes of the copy. The child
            // leaves through _exit throughout, so it does not run the parent's exit handlers or go
            // on with the test.
            if (!src || !dst) ::_exit(3);
            const int r = cfl_copy_tif_decoded(src, dst);
            // Saved before the closes: the status wanted is that of the copy, not of closing a
            // file that could not be finished.
            const std::uint32_t st = cfl_last_status();
            cfl_close(dst);
            cfl_close(src);
            ::_exit(r == 0 ? 1 : st == status::write_failed ? 0 : 2);
        }
        int how = 0;
        ASSERT_EQ(::waitpid(child, &how, 0), child);
        // A child ended by a signal has no exit code; this reports the crash instead of reading a
        // meaningless one.
        ASSERT_TRUE(WIFEXITED(how));
        EXPECT_EQ(WEXITSTATUS(how), 0) << "1: the copy succeeded, 2: another status";
    }
}

// Samples of more than a byte in a big-endian file: an uncoded copy turns them into the
// little-endian order it writes, and a coded one, whose strips hold them in the source's order, is
// refused so that the caller copies the lines instead.
TEST_F(TiffWrite, StoredCopiesOfBigEndianWideSamplesKeepTheirValues) {
    need_tools();
    if (!have_tool("/usr/bin/convert") || !have_tool("/usr/bin/compare"))
        GTEST_SKIP() << "ImageMagick absent";
    struct Source {
        int bits;
        const char* compression;
        bool copied;
    } cases[] = {{16, "none", true}, {16, "lzw", false}, {16, "packbits", false}};
    for (const Source& c : cases) {
        const std::string name = "be" + std::to_string(c.bits) + "_" + c.compression;
        SCOPED_TRACE(name);
        const fs::path ramp = dir / (name + "_ramp.tif"), from = dir / (name + ".tif"),
                       to = dir / "be_copy.tif";
        // The ramp is made uncoded first and recoded by the next command, so byte order, strips
        // and coding all come from a single step. Its 23 rows make strips of 5, 5, 5, 5 and 3.
        ASSERT_TRUE(run("/usr/bin/convert -size 37x23 gradient:'#0102f0'-'#fe03a7' -colorspace Gray -depth " +
                        std::to_string(c.bits) + " -compress none '" + ramp.string() + "'"));
        ASSERT_TRUE(run(std::string("tiffcp -B -r 5 -c ") + c.compression + " '" + ramp.string() + "' '" +
                        from.string() + "'"));
        // A big-endian TIFF begins with "MM". Without this check a tool that ignored the option
        // would make the test pass on little-endian files.
        ASSERT_EQ(read_bytes(from)[0], 'M');
        CFILE* src = cfl_open_r(from.string());
        ASSERT_NE(src, nullptr);
        CFILE* dst = cfl_open_w(to.string());
        ASSERT_NE(dst, nullptr);
        // Result and status are both saved so that the handles can be closed on one path before
        // the cases divide.
        const int r = cfl_copy_stored(src, dst);
        const std::uint32_t st = cfl_last_status();
        cfl_close(dst);
        cfl_close(src);
        if (!c.copied) {
            EXPECT_NE(r, 0);
            EXPECT_EQ(st, status::feature_tiff);
            // A refused copy leaves no image worth checking.
            continue;
        }
        ASSERT_EQ(r, 0) << std::hex << st;
        ASSERT_EQ(cfl_last_status(), 0u);
        EXPECT_EQ(tags_of(to)[258], std::vector<std::uint32_t>{std::uint32_t(c.bits)});
        // The comparison goes through decoded pixel values, so samples stored in different byte
        // orders count as equal when their numbers are; the tool's exit code tells whether any
        // pixel differs.
        EXPECT_TRUE(run("/usr/bin/compare -metric AE '" + from.string() + "' '" + to.string() +
                        "' null: 2> /dev/null"));
    }
}

TEST_F(TiffWrite, FailuresGiveAStatus) {
    // Closing before anything was described leaves a harmless file and no status.
    CFILE* h = cfl_open_w((dir / "empty.tif").string());
    ASSERT_NE(h, nullptr);
    cfl_close(h);
    EXPECT_EQ(cfl_last_status(), 0u);

    // A file that cannot grow: the line or the close reports the write failure.
    std::vector<std::uint8_t> room(600);
    // The image needs 20 * 100 = 2000 bytes of pixels, so 600 bytes cannot hold it. The record
    // points into room, so both must live until the key is unregistered.
    cfl_memfile record{.data = room.data(), .size = std::int64_t(room.size())};
    const int key = register_memfile(record);
    h = cfl_open_w(memfile_name(key));
    ASSERT_NE(h, nullptr);
    cfl_set_int(h, field::data_type, data_type::bytes);
    cfl_set_int(h, field::width, 100);
    cfl_set_int(h, field::height, 20);
    std::vector<std::uint8_t> row(100, 7);
    // Lines may be gathered in memory before they are written, so the failure can surface at a
    // line or at the close. The flag collects both, and the loop goes on after a refused line.
    bool failed = false;
    for (int y = 0; y < 20; ++y)
        failed |= cfl_put_line(h, row) != 0;
    cfl_close(h);
    failed |= cfl_last_status() != 0;
    EXPECT_TRUE(failed);
    // Done after the close, since the handle may write to the memory until then.
    unregister_memfile(key);

    // A data type the writer has no form for.
    h = cfl_open_w((dir / "wide.tif").string());
    ASSERT_NE(h, nullptr);
    // The type is refused as soon as it is set, before any line is given.
    EXPECT_NE(cfl_set_int(h, field::data_type, data_type::samples64a), 0);
    EXPECT_EQ(cfl_last_status(), status::feature_tiff);
    cfl_close(h);
}

} // namespace

namespace {

// Writes picture p (8-bit grey or RGB) through an open handle in the given line order, each line
// after a seek to it.
void put_lines_in_order(CFILE* h, const Picture& p, const std::vector<int>& order) {
    // The function returns void because gtest's fatal assertions need that. A failed assertion
    // leaves this helper but not the test that called it.
    const std::size_t w = std::size_t(p.width);
    std::vector<std::uint8_t> r(w), g(w), b(w);
    for (int y : order) {
        // The seek before each line lets `order` be a shuffle, a part of the rows or a row given a
        // second time.
        ASSERT_EQ(cfl_seek(h, y), 0) << y;
        const std::uint8_t* row = p.row(y);
        if (p.samples == 3) {
            for (std::size_t x = 0; x < w; ++x)
                r[x] = row[3 * x], g[x] = row[3 * x + 1], b[x] = row[3 * x + 2];
            ASSERT_EQ(cfl_put_line(h, r, g, b), 0) << y;
        } else {
            ASSERT_EQ(cfl_put_line(h, std::span<const std::uint8_t>(row, w)), 0) << y;
        }
    }
}

// Opens a file and sets its type, size, coding and strips, leaving the handle ready for the first
// line. Anything further, such as the planar layout or bit depth, must be set by the caller before
// that line. The caller owns the handle and must check it for null; read_back chooses the mode
// that can also read what was written.
CFILE* open_described(const fs::path& file, const Picture& p, int type, int compression, int rows,
                      bool read_back = false) {
    CFILE* h = read_back ? cfl_open_wr(file.string()) : cfl_open_w(file.string());
    if (!h) return nullptr;
    cfl_set_int(h, field::data_type, type);
    cfl_set_int(h, field::width, p.width);
    cfl_set_int(h, field::height, p.height);
    cfl_set_int(h, 501, compression);
    // Differencing goes with LZW (5); the other codings get predictor 1, which means none.
    cfl_set_int(h, 502, compression == 5 ? 2 : 1);
    cfl_set_int(h, 505, rows);
    return h;
}

TEST_F(TiffWrite, LinesMayComeInAnyOrder) {
    const Picture colour = colour_picture(37, 41), grey = grey_picture(37, 41);
    std::vector<int> shuffled(41);
    std::iota(shuffled.begin(), shuffled.end(), 0);
    // The fixed seed keeps the order the same from run to run. Consecutive lines now mostly fall
    // into different strips.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    struct Order {
        const char* name;
        const Picture* picture;
        int type, compression, planar;
    } cases[] = {
        {"lzw_rgb", &colour, data_type::rgb_compressed, 5, 1},
        {"planar_packbits_rgb", &colour, data_type::rgb, 32773, 2},
        {"plain_grey", &grey, data_type::bytes, 1, 1},
    };
    for (const Order& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + "_shuffled.tif");
        // 41 rows in strips of 8 make 6 strips, the last with a single row. In shuffled order
        // several are part filled at once, so the writer must keep each until its last row
        // arrives.
        CFILE* h = open_described(file, *c.picture, c.type, c.compression, 8);
        ASSERT_NE(h, nullptr);
        cfl_set_int(h, 503, c.planar);
        put_lines_in_order(h, *c.picture, shuffled);
        cfl_close(h);
        ASSERT_EQ(cfl_last_status(), 0u);
        EXPECT_EQ(read_back(file, c.picture->samples).px, c.picture->px);
        if (have_tool("tifftopnm")) {
            EXPECT_TRUE(libtiff_accepts(file));
            EXPECT_EQ(decode_with_libtiff(file).px, c.picture->px);
        }
    }
}

TEST_F(TiffWrite, StripsLeftIncompleteAndLinesWrittenAgain) {
    const Picture grey = grey_picture(20, 16);
    // Rows 0-2 and 5 of strip 0 given, strip 1 never: the stored strip has zero rows where none
    // was given; stored uncoded rows may be written again, coded ones not.
    const fs::path plain = dir / "incomplete.tif";
    CFILE* h = open_described(plain, grey, data_type::bytes, 1, 8);
    ASSERT_NE(h, nullptr);
    // Row 5 comes first, leaving a hole before it; rows 3, 4, 6 and 7 are not given at all.
    put_lines_in_order(h, grey, {5, 0, 1, 2});
    put_lines_in_order(h, grey, {8, 9, 10, 11, 12, 13, 14, 15}); // strip 1 complete and stored
    Picture changed = grey;
    // Row 9 starts at byte 9 * 20 = 180 and lies in strip 1, which is already stored. Uncoded rows
    // have a fixed place in the file, so one can be replaced there.
    std::fill_n(changed.px.begin() + 9L * 20, 20, std::uint8_t(77));
    put_lines_in_order(h, changed, {9});
    cfl_close(h);
    ASSERT_EQ(cfl_last_status(), 0u);
    Picture expected = changed;
    // These are the rows of strip 0 left out above; they must read as zeros.
    for (int y : {3, 4, 6, 7})
        std::fill_n(expected.px.begin() + 20L * y, 20, std::uint8_t(0));
    EXPECT_EQ(read_back(plain, 1).px, expected.px);

    const fs::path coded = dir / "coded_again.tif";
    h = open_described(coded, grey, data_type::grey_compressed, 5, 8);
    ASSERT_NE(h, nullptr);
    // All eight rows of strip 0 are given, so it is coded and stored. A changed row could alter
    // its coded length, so the strip cannot be patched in place.
    put_lines_in_order(h, grey, {0, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(cfl_seek(h, 3), 0);
    // The line offered differs from the row stored, so had it been taken in spite of the status,
    // the final comparison would show it.
    EXPECT_NE(cfl_put_line(h, std::span<const std::uint8_t>(changed.row(9), 20)), 0);
    EXPECT_EQ(cfl_last_status(), status::modify_compressed);
    // The handle must stay usable after the refusal: the second strip still goes in and the file
    // closes without error.
    put_lines_in_order(h, grey, {8, 9, 10, 11, 12, 13, 14, 15});
    cfl_close(h);
    ASSERT_EQ(cfl_last_status(), 0u);
    EXPECT_EQ(read_back(coded, 1).px, grey.px);
}

// Reads line y of an open handle into a picture row (one band or three).
void get_line_at(CFILE* h, int y, Picture& into) {
    // The target must already have its size and pixels, as the line is copied to its place in it.
    // The call moves the handle's position, so a writer has to seek before its next line.
    const std::size_t w = std::size_t(into.width);
    std::vector<std::uint8_t> r(2 * w + 2), g(r.size()), b(r.size());
    ASSERT_EQ(cfl_seek(h, y), 0);
    ASSERT_EQ(cfl_get_line(h, r, g, b), 0) << y << " status " << std::hex << cfl_last_status();
    std::uint8_t* q = into.px.data() + std::size_t(y) * w * into.samples;
    for (std::size_t x = 0; x < w; ++x) {
        q[x * into.samples] = r[x];
        if (into.samples == 3) q[3 * x + 1] = g[x], q[3 * x + 2] = b[x];
    }
}

// A strip gathered after another was stored starts from zero rows: its rows never given are stored
// as zeros and read as zeros while it is gathered, whatever the strip before held.
TEST_F(TiffWrite, StripsGatheredAfterAStoredOneHoldNothingOfIt) {
    const Picture colour = colour_picture(20, 16), grey = grey_picture(20, 16);
    for (const Picture* p : {&colour, &grey}) {
        SCOPED_TRACE(p->samples);
        const fs::path file = dir / "after_stored.tif";
        CFILE* h = open_described(file, *p, p->samples == 3 ? data_type::rgb : data_type::bytes, 1, 8, true);
        ASSERT_NE(h, nullptr);
        put_lines_in_order(h, *p, {0, 1, 2, 3, 4, 5, 6, 7}); // strip 0 stored
        // Strip 1 covers rows 8 to 15 and gets two of them, so it is still in memory when row 10
        // is read below. Row 10 is the third row of its strip: a reused buffer would show row 2 of
        // strip 0 there.
        put_lines_in_order(h, *p, {9, 12});                  // strip 1 gathered
        Picture seen{p->width, p->height, p->samples, std::vector<std::uint8_t>(p->px.size())};
        get_line_at(h, 10, seen);
        const auto zero = [&](int y) {
            return std::all_of(seen.row(y), seen.row(y) + p->width * p->samples,
                               [](std::uint8_t v) { return v == 0; });
        };
        EXPECT_TRUE(zero(10));
        cfl_close(h);
        ASSERT_EQ(cfl_last_status(), 0u);
        Picture expected = *p;
        // The rows of strip 1 that were not given; the rest of the picture must be unchanged.
        for (int y : {8, 10, 11, 13, 14, 15})
            std::fill_n(expected.px.begin() + std::ptrdiff_t(y) * p->width * p->samples,
                        p->width * p->samples, std::uint8_t(0));
        EXPECT_EQ(read_back(file, p->samples).px, expected.px);
    }
}

// A layout of a colour file written line by line: its data type, coding, rows a strip and planes.
struct LineLayout {
    const char* name;
    int type, compression, rows, planar;
};

// Interleaved pixels (handle flag) write the same file as separate bands, and read back as the
// bands read, whatever the coding, strips and planes.
TEST_F(TiffWrite, InterleavedLinesAreTheBandLinesSideBySide) {
    const Picture colour = colour_picture(29, 19);
    const LineLayout cases[] = {{"rows", data_type::rgb, 1, 1, 1},
                                {"strips", data_type::rgb, 1, 8, 1},
                                {"lzw", data_type::rgb_compressed, 5, 4, 1},
                                {"packbits", data_type::rgb, 32773, 3, 1},
                                {"planes", data_type::rgb, 1, 5, 2}};
    for (const LineLayout& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bands = dir / (std::string(c.name) + "_bands.tif");
        const fs::path pixels = dir / (std::string(c.name) + "_pixels.tif");
        for (const fs::path& file : {bands, pixels}) {
            CFILE* h = open_described(file, colour, c.type, c.compression, c.rows);
            ASSERT_NE(h, nullptr);
            cfl_set_int(h, 503, c.planar);
            if (file == pixels) {
                // The flag is set on the open handle before the first line and changes how the
                // same bytes are handed over: 29 * 3 = 87 in a single buffer.
                h->flags |= flag::interleaved;
                for (int y = 0; y < colour.height; ++y)
                    ASSERT_EQ(cfl_put_line(h, std::span(colour.row(y), std::size_t(colour.width) * 3)), 0)
                        << y;
            } else {
                // The lambda is called on the spot and gives all rows in natural order, matching
                // the order of the other file, so strips are completed in the same sequence in
                // both.
                put_lines_in_order(h, colour, [&] {
                    std::vector<int> all(std::size_t(colour.height));
                    std::iota(all.begin(), all.end(), 0);
                    return all;
                }());
            }
            cfl_close(h);
            ASSERT_EQ(cfl_last_status(), 0u);
        }
        // Comparing whole files covers the directory and the strip layout as well as the pixels.
        EXPECT_EQ(read_bytes(pixels), read_bytes(bands));
        CFILE* r = cfl_open_r(bands.string());
        ASSERT_NE(r, nullptr);
        r->flags |= flag::interleaved;
        std::vector<std::uint8_t> line(std::size_t(colour.width) * 3);
        for (int y = 0; y < colour.height; ++y) {
            ASSERT_EQ(cfl_get_line_buf(r, line), 0) << y;
            EXPECT_TRUE(std::equal(line.begin(), line.end(), colour.row(y))) << y;
        }
        cfl_close(r);
    }
}

// The 16-bit samples of a TIFF as ImageMagick decodes them, red, green and blue side by side; empty
// when it cannot.
std::vector<std::uint16_t> samples16_with_imagemagick(const fs::path& file) {
    const fs::path out = file.string() + ".rgb";
    // The tool is told to write 16 bits with the high byte first, so the bytes can be joined below
    // without regard to the machine. Its messages are dropped; a failure shows as an empty result.
    if (!run("convert '" + file.string() + "' -depth 16 -endian MSB 'rgb:" + out.string() + "' 2> /dev/null"))
        return {};
    const auto b = read_bytes(out);
    std::vector<std::uint16_t> v;
    for (std::size_t at = 0; at + 1 < b.size(); at += 2)
        v.push_back(std::uint16_t(b[at] << 8 | b[at + 1]));
    return v;
}

// Lines of 16-bit RGB samples side by side (flags interleaved and samples16) are written with every
// bit, in strips, coded or in planes, and read back so from files of either byte order; either side
// refuses them for an 8-bit image rather than taking them as bytes.
TEST_F(TiffWrite, SixteenBitRgbLinesKeepEverySample) {
    need_tools();
    if (!have_tool("convert")) GTEST_SKIP() << "ImageMagick absent";
    const int width = 29, height = 19;
    // Samples in a row, not bytes: 29 * 3 = 87 samples take 174 bytes, which is why the spans
    // below are 2 * n long.
    const std::size_t n = std::size_t(width) * 3;
    std::vector<std::uint16_t> words(n * height);
    std::mt19937 rng(7);
    // Random words have unrelated high and low bytes, so a lost low byte or a swapped pair changes
    // the values. The 257-fold samples of write_picture would hide a swap.
    for (std::uint16_t& v : words)
        v = std::uint16_t(rng());
    // Only the size matters here: open_described does not look at the pixels.
    const Picture shape{width, height, 3, {}};
    constexpr std::uint32_t wide = flag::interleaved | flag::samples16;
    const LineLayout cases[] = {{"strips", data_type::rgb, 1, 8, 1},
                                {"rows", data_type::rgb, 1, 1, 1},
                                {"lzw", data_type::rgb_compressed, 5, 4, 1},
                                {"planes", data_type::rgb, 1, 5, 2}};
    for (const LineLayout& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string("wide_") + c.name + ".tif");
        CFILE* h = open_described(file, shape, c.type, c.compression, c.rows);
        ASSERT_NE(h, nullptr);
        cfl_set_int(h, 503, c.planar);
        // Set after the type and before the first line; without it the image would have 8-bit
        // samples and refuse the wide lines, as the end of this test shows.
        ASSERT_EQ(cfl_set_int(h, field::bits, 16), 0);
        h->flags |= wide;
        for (int y = 0; y < height; ++y)
            ASSERT_EQ(cfl_put_line(
                          h, std::span(reinterpret_cast<const std::uint8_t*>(words.data() + n * y), 2 * n)),
                      0)
                << y;
        cfl_close(h);
        ASSERT_EQ(cfl_last_status(), 0u);
        EXPECT_EQ(samples16_with_imagemagick(file), words);
        // The big-endian twin comes from the outside tool. Both files must give the same numbers,
        // so the reader has to swap bytes for one of them alone.
        const fs::path big = dir / (std::string("wide_") + c.name + "_big.tif");
        ASSERT_TRUE(run("tiffcp -B '" + file.string() + "' '" + big.string() + "'"));
        for (const fs::path& source : {file, big}) {
            CFILE* r = cfl_open_r(source.string());
            ASSERT_NE(r, nullptr);
            r->flags |= wide;
            std::vector<std::uint16_t> seen(words.size());
            for (int y = 0; y < height; ++y)
                ASSERT_EQ(cfl_get_line_buf(
                              r, std::span(reinterpret_cast<std::uint8_t*>(seen.data() + n * y), 2 * n)),
                          0)
                    << y;
            cfl_close(r);
            EXPECT_EQ(seen, words) << source;
        }
    }
    const Picture colour = colour_picture(width, height);
    const fs::path narrow = dir / "narrow.tif";
    // No bit depth is set, so this is an 8-bit image. A wide line holds 174 bytes where a row
    // needs 87, and taken as bytes it would give wrong pixels without an error.
    CFILE* h = open_described(narrow, colour, data_type::rgb, 1, 8);
    ASSERT_NE(h, nullptr);
    h->flags |= wide;
    EXPECT_NE(cfl_put_line(h, std::span(reinterpret_cast<const std::uint8_t*>(words.data()), 2 * n)), 0);
    EXPECT_EQ(cfl_last_status(), status::feature_tiff);
    // The handle is given up instead of closed, as no line was accepted. The same path is then
    // written properly for the reading half.
    cfl_discard(h);
    ASSERT_EQ(write_picture(narrow, colour, {}), 0u);
    CFILE* r = cfl_open_r(narrow.string());
    ASSERT_NE(r, nullptr);
    r->flags |= wide;
    std::vector<std::uint8_t> line(2 * n);
    EXPECT_NE(cfl_get_line_buf(r, line), 0);
    // The reader refuses with a different status from the writer's feature_tiff.
    EXPECT_EQ(cfl_last_status(), status::unsupported);
    cfl_close(r);
}

TEST_F(TiffWrite, FilesForWritingAndReadingBackReadWhatIsWritten) {
    const Picture colour = colour_picture(33, 30);
    struct ReadBack {
        const char* name;
        int type, compression;
    } cases[] = {{"lzw", data_type::rgb_compressed, 5}, {"plain", data_type::rgb, 1}};
    for (const ReadBack& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + "_readback.tif");
        CFILE* h = open_described(file, colour, c.type, c.compression, 8, true);
        ASSERT_NE(h, nullptr);
        // Strips 0 and 1 stored, strip 2 half gathered, strip 3 not begun.
        std::vector<int> given(20);
        std::iota(given.begin(), given.end(), 0);
        put_lines_in_order(h, colour, given);
        Picture seen{colour.width, colour.height, 3, std::vector<std::uint8_t>(colour.px.size())};
        // The order jumps between the gathered strip (19, 16) and the two stored ones (3, 0, 7 and
        // 12), so a stored strip must be fetched without disturbing the one still being filled.
        for (int y : {19, 3, 16, 0, 12, 7})
            get_line_at(h, y, seen);
        for (int y : {19, 3, 16, 0, 12, 7})
            EXPECT_TRUE(std::equal(colour.row(y), colour.row(y) + 3L * 33, seen.row(y))) << y;
        // Not yet given: a gathered strip's rows read as zero, a strip never begun gives a status.
        get_line_at(h, 21, seen);
        EXPECT_TRUE(std::all_of(seen.row(21), seen.row(21) + 3L * 33, [](std::uint8_t v) { return v == 0; }));
        std::vector<std::uint8_t> r(33), g(33), b(33);
        // Row 27 lies in strip 3, of which nothing exists yet. The seek is allowed; it is the read
        // that must fail.
        ASSERT_EQ(cfl_seek(h, 27), 0);
        EXPECT_NE(cfl_get_line(h, r, g, b), 0);
        std::vector<int> rest(10);
        std::iota(rest.begin(), rest.end(), 20);
        // Writing goes on after all those reads, including the failed one. Rows 20 to 23 complete
        // strip 2 and the rest make strip 3.
        put_lines_in_order(h, colour, rest);
        for (int y = 0; y < colour.height; ++y)
            get_line_at(h, y, seen);
        EXPECT_EQ(seen.px, colour.px);
        cfl_close(h);
        ASSERT_EQ(cfl_last_status(), 0u);
        // Closed and opened again, the file must hold the same pixels, which shows that the reads
        // in between did not change what was stored.
        EXPECT_EQ(read_back(file, 3).px, colour.px);
        if (have_tool("tiffinfo")) {
            EXPECT_TRUE(libtiff_accepts(file));
        }
    }
}

TEST_F(TiffWrite, BilevelFilesReadBackWhileGathered) {
    const fs::path file = dir / "g4_readback.tif";
    CFILE* h = cfl_open_wr(file.string());
    ASSERT_NE(h, nullptr);
    cfl_set_int(h, field::data_type, data_type::ccitt_g4);
    cfl_set_int(h, field::width, 40);
    cfl_set_int(h, field::height, 6);
    std::vector<std::vector<std::uint16_t>> rows;
    for (int y = 0; y < 6; ++y) {
        // Each row differs from the others, so a read of the wrong line is noticed. The second
        // word stays within 16 bits: 6 * 0x1234 = 0x6D38. A width of 40 uses 5 bytes, so the low
        // byte of the third word is padding.
        rows.push_back({std::uint16_t(0xF0F0 >> y), std::uint16_t(0x1234 * (y + 1)), std::uint16_t(0xFF00)});
        ASSERT_EQ(cfl_put_line(h, std::span<const std::uint8_t>(
                                      reinterpret_cast<const std::uint8_t*>(rows.back().data()), 6)),
                  0);
        // Goes back to the line just given, so it is read while later lines of the image are still
        // to come.
        ASSERT_EQ(cfl_seek(h, y), 0);
        // One word longer than the line and filled with a pattern, so a word the read did not fill
        // cannot be taken for a pixel value.
        std::vector<std::uint16_t> back(4, 0xAAAA);
        ASSERT_EQ(
            cfl_get_line_buf(h, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(back.data()), 8)), 0);
        EXPECT_EQ(back[0], rows[std::size_t(y)][0]) << y;
        EXPECT_EQ(back[1], rows[std::size_t(y)][1]) << y;
        // Only the top byte holds pixels 32 to 39; the padding below it is left out of the
        // comparison.
        EXPECT_EQ(back[2] & 0xFF00, 0xFF00) << y;
        // Reading moved the handle, so the next line to write is set explicitly. After the last
        // row it stays at row 5, because row 6 does not exist.
        ASSERT_EQ(cfl_seek(h, y + 1 < 6 ? y + 1 : y), 0);
    }
    cfl_close(h);
    ASSERT_EQ(cfl_last_status(), 0u);
    if (have_tool("tiffinfo")) {
        EXPECT_TRUE(libtiff_accepts(file));
    }
}

} // namespace

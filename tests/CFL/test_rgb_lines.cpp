// Reading any image as 8-bit red, green and blue lines: one-band formats that take a single buffer,
// bilevel images whose colours come from their palette or polarity, and top-to-bottom copies.
#include <gtest/gtest.h>

#include <array>

#include "CFL/BMP/bmp.hpp"
#include "CFL/PNM/pnm.hpp"
#include "CFL/QRNT/qrnt.hpp"
#include "CFL/RLE/rle.hpp"
#include "CFL/cfl.hpp"
#include "test_support.hpp"

namespace {

using namespace cfl;

// Several drivers share the table, so opening for reading has to find the format from the file's
// contents or name.
const FormatDriver some_formats[] = {qrnt::driver(), bmp_driver(), pnm_driver(), rle::driver()};

class RgbLines : public ::testing::Test {
  protected:
    void SetUp() override {
        install_driver_table(some_formats);
        set_cfl_debug(0);
        unsetenv("CFL_STANDARD");
    }
    // Runs even when an ASSERT ends a test early, so the variable set by the run-length test
    // doesn't reach the tests after it.
    void TearDown() override { unsetenv("CFL_STANDARD"); }
    std::string path(const std::string& n) const { return (cfl_test::scratch_dir() / n).string(); }
};

// Appends the low bytes of v, lowest first: the value 62 in 4 bytes becomes 62, 0, 0, 0.
void put_le(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 1-bit BMP whose two colours are given, stored bottom row first; pixel (x, y) uses colour
// (x + y) % 3 == 0.
std::vector<std::uint8_t> two_colour_bmp(int w, int h, std::array<std::uint8_t, 3> c0,
                                         std::array<std::uint8_t, 3> c1) {
    // BMP rows are padded to a multiple of 4 bytes: 21 pixels give (21 + 31) / 32 * 4 = 4.
    const int row = (w + 31) / 32 * 4;
    std::vector<std::uint8_t> b = {'B', 'M'};
    // The file size is both headers, the palette of two 4-byte entries and the rows: 62 + 4 * 5 =
    // 82 for 21 x 5. The pixel offset written below is the same 62 without the rows.
    put_le(b, static_cast<std::uint32_t>(14 + 40 + 8 + row * h), 4);
    put_le(b, 0, 4);
    put_le(b, 14 + 40 + 8, 4);
    put_le(b, 40, 4);
    put_le(b, static_cast<std::uint32_t>(w), 4);
    put_le(b, static_cast<std::uint32_t>(h), 4);
    // One plane, then one bit per pixel.
    put_le(b, 1, 2);
    put_le(b, 1, 2);
    for (int i = 0; i < 6; ++i)
        put_le(b, i == 4 ? 2 : 0, 4); // compression, size, resolutions, colours used 2, important
    // A palette entry is stored as blue, green, red and a zero byte, hence the reversed order. A
    // clear bit selects c0 and a set bit c1.
    for (const auto& c : {c0, c1})
        b.insert(b.end(), {c[2], c[1], c[0], 0});
    for (int y = h - 1; y >= 0; --y) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(row), 0);
        // The leftmost pixel is the highest bit of its byte, so x = 9 is the bit 0x40 of byte 1.
        for (int x = 0; x < w; ++x)
            if ((x + y) % 3 == 0)
                line[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

TEST_F(RgbLines, BilevelColoursFromPaletteAndPolarity) {
    const int w = 21, h = 5;
    const auto bmp = path("two.bmp");
    cfl_test::write_bytes(bmp, two_colour_bmp(w, h, {200, 10, 20}, {5, 6, 250}));
    // A P4 file: a set bit is black.
    std::vector<std::uint8_t> pbm = {'P', '4', '\n', '2', '1', ' ', '5', '\n'};
    // The same pattern as in the BMP, but top row first and padded to whole bytes: 21 pixels take
    // 3 bytes, the last 3 bits unused.
    for (int y = 0; y < h; ++y) {
        std::uint8_t bytes[3] = {0, 0, 0};
        for (int x = 0; x < w; ++x)
            if ((x + y) % 3 == 0) bytes[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        pbm.insert(pbm.end(), bytes, bytes + 3);
    }
    const auto pbm_name = path("two.pbm");
    cfl_test::write_bytes(pbm_name, pbm);
    // The colours expected for set and clear bits, and whether lines arrive from the bottom row
    // up.
    struct Case {
        std::string name;
        std::array<std::uint8_t, 3> set, clear;
        bool bottom_first;
    };
    for (const Case& c :
         {Case{bmp, {5, 6, 250}, {200, 10, 20}, true}, Case{pbm_name, {0, 0, 0}, {255, 255, 255}, false}}) {
        SCOPED_TRACE(c.name);
        CFILE* f = cfl_open_r(c.name);
        ASSERT_NE(f, nullptr) << std::hex << cfl_last_status();
        std::vector<std::uint8_t> r(w), g(w), b(w);
        for (int k = 0; k < h; ++k) {
            // Lines come in the order they are stored. In the BMP the first one read, k = 0, is
            // image row 4; in the PBM it is row 0.
            const int y = c.bottom_first ? h - 1 - k : k;
            ASSERT_EQ(cfl_read_rgb_line(f, r, g, b), 0) << std::hex << cfl_last_status();
            for (int x = 0; x < w; ++x) {
                const auto& want = (x + y) % 3 == 0 ? c.set : c.clear;
                ASSERT_EQ(r[x], want[0]) << x << "," << y;
                ASSERT_EQ(g[x], want[1]) << x << "," << y;
                ASSERT_EQ(b[x], want[2]) << x << "," << y;
            }
        }
        cfl_close(f);
    }
}

// Resampled reads of a palette bilevel file scale the colours, not the bits.
TEST_F(RgbLines, ResampledBilevelKeepsItsPalette) {
    const int w = 21, h = 5;
    const auto bmp = path("two_big.bmp");
    const std::array<std::uint8_t, 3> c0 = {200, 10, 20}, c1 = {5, 6, 250};
    cfl_test::write_bytes(bmp, two_colour_bmp(w, h, c0, c1));
    // Whole factors make the sizes 42 x 10 and 63 x 15, so an output pixel corresponds to exactly
    // one source pixel.
    for (int factor : {2, 3}) {
        SCOPED_TRACE(factor);
        CFILE* f = cfl_open_r(bmp);
        ASSERT_NE(f, nullptr) << std::hex << cfl_last_status();
        // With smoothing, neighbouring colours could be mixed into shades that aren't in the
        // palette, and the exact comparison below would not hold.
        ASSERT_EQ(cfl_set_int(f, field::smoothing, 0), 0);
        ASSERT_EQ(cfl_set_squetch_rgb(f, w * factor, h * factor), 0);
        const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(factor);
        std::vector<std::uint8_t> r(n), g(n), b(n);
        for (int k = 0; k < h * factor; ++k) {
            const int y = h - 1 - k / factor; // stored bottom row first
            ASSERT_EQ(cfl_read_rgb_line(f, r, g, b), 0) << std::hex << cfl_last_status();
            for (std::size_t x = 0; x < n; ++x) {
                // Dividing by the factor leads back to the source pixel: with factor 3, output
                // columns 3 to 5 all show source column 1.
                const auto& want = (int(x) / factor + y) % 3 == 0 ? c1 : c0;
                ASSERT_EQ(r[x], want[0]) << x << "," << k;
                ASSERT_EQ(g[x], want[1]) << x << "," << k;
                ASSERT_EQ(b[x], want[2]) << x << "," << k;
            }
        }
        cfl_close(f);
    }
}

// Run-length grey files take one buffer only; the helper reads it and copies it to all three.
TEST_F(RgbLines, OneBandRunLengthFile) {
    // Set before the file is opened for writing, since the open is where the format has to be
    // settled.
    setenv("CFL_STANDARD", "20", 1);
    const auto name = path("grey.ir");
    const int w = 37, h = 3;
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    cfl_set_int(f, field::data_type, data_type::grey_compressed);
    cfl_set_int(f, field::width, w);
    cfl_set_int(f, field::height, h);
    // Ten equal pixels followed by changing ones bring both runs and literal bytes into a line.
    // The largest value is 36 * 5 + 2 = 182, so nothing wraps, and adding y tells the lines apart.
    const auto grey = [](int x, int y) { return static_cast<std::uint8_t>(x < 10 ? 40 : x * 5 + y); };
    std::vector<std::uint8_t> line(w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            line[static_cast<std::size_t>(x)] = grey(x, y);
        ASSERT_EQ(cfl_put_line(f, line), 0);
    }
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);
    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
    std::vector<std::uint8_t> r(w), g(w), b(w);
    for (int y = 0; y < h; ++y) {
        ASSERT_EQ(cfl_read_rgb_line(in, r, g, b), 0) << std::hex << cfl_last_status();
        for (int x = 0; x < w; ++x) {
            // Run-length coding loses nothing, so the samples must be equal, and the single grey
            // band must appear in all three buffers.
            ASSERT_EQ(r[x], grey(x, y));
            ASSERT_EQ(g[x], grey(x, y));
            ASSERT_EQ(b[x], grey(x, y));
        }
    }
    cfl_close(in);
}

} // namespace

// Pixel-interleaved and 16-bit access to the library's own format: interleaved lines store what
// band lines store, read back side by side, and 16-bit lines and tiles round-trip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "CFL/QRNT/qrnt.hpp"
#include "CFL/cfl.hpp"
#include "test_support.hpp"

namespace {

using namespace cfl;
namespace fs = std::filesystem;

// Writes small images with known sample values through the library's own format, reads them back
// and compares. Files are created, opened and closed with the cfl_ calls, but most lines and tiles
// go straight through the slots of the open file, so the tests take its lock and set flags and the
// current line themselves. Sample values come from formulas in the coordinates, so writer and
// reader need no shared buffer. One test covers interleaved colour lines, one covers grey, JPEG
// and refused types, and one covers 16-bit samples by line and by tile.
const FormatDriver qrnt_only[] = {qrnt::driver()};

class QrntAccess : public ::testing::Test {
  protected:
    // Runs before each test, so that the driver table, debug level and environment do not depend
    // on what ran earlier in the process or on the caller's shell.
    void SetUp() override {
        install_driver_table(qrnt_only);
        set_cfl_debug(0);
        unsetenv("CFL_STANDARD");
    }
    fs::path path(const std::string& name) const { return cfl_test::scratch_dir() / name; }
};

// Opens a file for writing and sets its type and size; a tile of 0 leaves the image untiled. The
// checks are EXPECT because gtest's ASSERT macros need a function returning void. A failed open
// comes back as null, which each caller must test.
CFILE* create(const fs::path& p, int type, int w, int h, int tile = 0) {
    CFILE* f = cfl_open_w(p.string());
    if (!f) return nullptr;
    EXPECT_EQ(cfl_set_int(f, field::data_type, type), 0);
    EXPECT_EQ(cfl_set_int(f, field::width, w), 0);
    EXPECT_EQ(cfl_set_int(f, field::height, h), 0);
    if (tile) {
        EXPECT_EQ(cfl_set_int(f, field::tile_width, tile), 0);
    }
    return f;
}

// Mixes runs with changing values, so run coding meets both: in each five pixels the first three
// are equal and the next two differ. For y = 1, b = 2, pixels 0 to 2 give 41, then 46 and 53.
std::uint8_t sample(int x, int y, int b) {
    return static_cast<std::uint8_t>(x % 5 < 3 ? 20 * b + y : x * 7 + y * 3 + b * 11);
}

TEST_F(QrntAccess, InterleavedLinesStoreWhatBandLinesStore) {
    const int w = 13, h = 5;
    for (int type : {data_type::rgb_runs, data_type::rgb_compressed, data_type::rgb,
                     data_type::rgba_compressed, data_type::rgba}) {
        for (bool four_bytes : {false, true}) {
            SCOPED_TRACE(testing::Message() << type << (four_bytes ? " four-byte pixels" : ""));
            const int bands = is_four_band_type(type) ? 4 : 3;
            // Bytes from one pixel to the next. Four-band types take 4 whichever way four_bytes is
            // set; three-band types take 3, or 4 when padded.
            const std::size_t step = four_bytes || bands == 4 ? 4 : 3;
            CFILE* f = create(path("inlv.qrnt"), type, w, h);
            ASSERT_NE(f, nullptr);
            if (four_bytes) {
                ASSERT_EQ(cfl_set_int(f, field::four_byte_pixels, 1), 0);
            }
            {
                // The guard has its own block so that it lets go of f->lock before cfl_close gets
                // the file.
                std::scoped_lock guard(f->lock);
                f->flags |= flag::interleaved;
                for (int y = 0; y < h; ++y) {
                    // In padded three-band pixels the fourth byte keeps this 0xEE on purpose: the
                    // byte comparison with the band-written file below fails if the filler gets
                    // stored.
                    std::vector<std::uint8_t> line(step * w, 0xEE);
                    for (int x = 0; x < w; ++x)
                        for (int b = 0; b < bands; ++b)
                            line[step * std::size_t(x) + std::size_t(b)] = sample(x, y, b);
                    // The line number is set by hand for each Putinlv, whereas cfl_put_line below
                    // is called without setting it.
                    f->current_line = y;
                    ASSERT_EQ(f->slots.Putinlv(*f, line.data()), w) << y << std::hex << " " << f->status;
                }
            }
            cfl_close(f);
            // Failures while finishing the file are picked up here, through the last status, once
            // the handle is gone.
            ASSERT_EQ(cfl_last_status(), 0);

            if (bands == 3) {
                // The same image from band buffers gives the same file.
                CFILE* g = create(path("bands.qrnt"), type, w, h);
                ASSERT_NE(g, nullptr);
                for (int y = 0; y < h; ++y) {
                    std::vector<std::uint8_t> b[3];
                    for (int k = 0; k < 3; ++k)
                        for (int x = 0; x < w; ++x)
                            b[k].push_back(sample(x, y, k));
                    // Returns 0 for success, unlike the slots, which return the number of pixels
                    // handled.
                    ASSERT_EQ(cfl_put_line(g, b[0], b[1], b[2]), 0);
                }
                cfl_close(g);
                EXPECT_EQ(cfl_test::read_bytes(path("inlv.qrnt")), cfl_test::read_bytes(path("bands.qrnt")));
            }

            CFILE* in = cfl_open_r(path("inlv.qrnt").string());
            ASSERT_NE(in, nullptr);
            if (four_bytes) {
                ASSERT_EQ(cfl_set_int(in, field::four_byte_pixels, 1), 0);
            }
            // A unique_lock, since it must be released by hand before cfl_close; otherwise its
            // destructor would touch in->lock after the close.
            std::unique_lock guard(in->lock);
            for (int y = 0; y < h; ++y) {
                std::vector<std::uint8_t> line(step * w, 0xEE);
                ASSERT_EQ(in->slots.Getinlv(*in, line.data()), w) << y << std::hex << " " << in->status;
                for (int x = 0; x < w; ++x) {
                    for (int b = 0; b < bands; ++b)
                        EXPECT_EQ(line[step * std::size_t(x) + std::size_t(b)], sample(x, y, b))
                            << x << " " << y;
                    // The padding byte must be written as 0, not left at the 0xEE put there before
                    // the read.
                    if (bands == 3 && step == 4) {
                        EXPECT_EQ(line[step * std::size_t(x) + 3], 0);
                    }
                }
            }
            // Getinlv moves the current line on by itself: the loop never sets it, yet it ends at
            // h.
            EXPECT_EQ(in->current_line, h);
            guard.unlock();
            cfl_close(in);
        }
    }
}

TEST_F(QrntAccess, InterleavedReadsOfOtherTypes) {
    // A one-band type fills every third byte; a null buffer skips a line.
    CFILE* f = create(path("grey.qrnt"), data_type::grey_compressed, 6, 3);
    ASSERT_NE(f, nullptr);
    for (int y = 0; y < 3; ++y)
        ASSERT_EQ(cfl_put_line(f, std::vector<std::uint8_t>(6, static_cast<std::uint8_t>(10 + y))), 0);
    cfl_close(f);
    CFILE* in = cfl_open_r(path("grey.qrnt").string());
    ASSERT_NE(in, nullptr);
    {
        std::scoped_lock guard(in->lock);
        ASSERT_EQ(in->slots.Getinlv(*in, nullptr), 6);
        std::vector<std::uint8_t> line(18, 0xEE);
        ASSERT_EQ(in->slots.Getinlv(*in, line.data()), 6);
        for (std::size_t i = 0; i < line.size(); ++i)
            EXPECT_EQ(line[i], i % 3 == 0 ? 11 : 0xEE) << i;
    }
    cfl_close(in);

    // An untiled colour JPEG image gives all three bands interleaved.
    const int w = 16, h = 8;
    f = create(path("jpeg.qrnt"), data_type::jpeg_rgb, w, h);
    ASSERT_NE(f, nullptr);
    // A gentle slope, which suits lossy coding. Values run from 40 to 40 + 120 + 15 + 7 = 182, so
    // the cast never wraps.
    const auto value = [](int x, int y, int b) { return static_cast<std::uint8_t>(40 + 60 * b + x + y); };
    for (int y = 0; y < h; ++y) {
        std::vector<std::uint8_t> b[3];
        for (int k = 0; k < 3; ++k)
            for (int x = 0; x < w; ++x)
                b[k].push_back(value(x, y, k));
        ASSERT_EQ(cfl_put_line(f, b[0], b[1], b[2]), 0);
    }
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);
    in = cfl_open_r(path("jpeg.qrnt").string());
    ASSERT_NE(in, nullptr);
    {
        std::scoped_lock guard(in->lock);
        // JPEG does not give back exact samples, so the largest error over all pixels and bands is
        // gathered and held against one limit.
        int worst = 0;
        for (int y = 0; y < h; ++y) {
            std::vector<std::uint8_t> line(std::size_t{3} * w);
            ASSERT_EQ(in->slots.Getinlv(*in, line.data()), w) << y;
            for (int x = 0; x < w; ++x)
                for (int b = 0; b < 3; ++b)
                    worst = std::max(
                        worst, std::abs(int(line[3 * std::size_t(x) + std::size_t(b)]) - value(x, y, b)));
        }
        EXPECT_LE(worst, 12);
    }
    cfl_close(in);
    // Types without an interleaved form are refused.
    f = create(path("bytes.qrnt"), data_type::bytes, 4, 1);
    ASSERT_NE(f, nullptr);
    {
        std::scoped_lock guard(f->lock);
        const std::uint8_t line[12] = {};
        // Refusal shows as a count of 0 together with a status on the file, so both are checked.
        EXPECT_EQ(f->slots.Putinlv(*f, line), 0);
        EXPECT_EQ(f->status, status::bad_data);
    }
    cfl_close(f);
}

TEST_F(QrntAccess, SixteenBitLinesAndTiles) {
    struct Case {
        int type, tile;
    };
    const int w = 40, h = 37;
    // Twenty equal samples, then steps of 977, so run coding sees one long run and then single
    // values. The largest, 39 * 977 + 36 * 31 = 39219, fits 16 bits, and values above 255 show up
    // a lost high byte.
    const auto value = [](int x, int y) {
        return static_cast<std::uint16_t>(x < 20 ? 1000 + y : x * 977 + y * 31);
    };
    for (const Case c : {Case{data_type::samples16, 0}, Case{data_type::grey_runs, 0},
                         Case{data_type::samples16, 32}, Case{data_type::grey_runs, 32}}) {
        SCOPED_TRACE(testing::Message() << c.type << " tile " << c.tile);
        for (bool by_tile : {false, true}) {
            // Untiled cases have no tiles to write, so they run once; tiled ones are written by
            // line and then by tile, and both files must pass the same reads.
            if (by_tile && !c.tile) continue;
            CFILE* f = create(path("wide.qrnt"), c.type, w, h, c.tile);
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(cfl_set_int(f, field::bits, 16), 0);
            {
                std::scoped_lock guard(f->lock);
                if (by_tile) {
                    ASSERT_EQ(cfl_write_header(f), 0);
                    // 40 x 37 samples in tiles of 32 need two columns and two rows. Tiles go in
                    // row order, with t % 2 as column and t / 2 as row. The inner loops stop at
                    // the image edge, leaving zeros beyond it: tile 3 gets only 8 x 5 samples.
                    for (int t = 0; t < 4; ++t) {
                        std::vector<std::uint16_t> tile(std::size_t{32} * 32, 0);
                        for (int y = 0; y < 32 && t / 2 * 32 + y < h; ++y)
                            for (int x = 0; x < 32 && t % 2 * 32 + x < w; ++x)
                                tile[std::size_t(y) * 32 + std::size_t(x)] =
                                    value(t % 2 * 32 + x, t / 2 * 32 + y);
                        std::uint16_t* one[1] = {tile.data()};
                        ASSERT_NE(f->slots.Puttile16(*f, 1, Bands16(one, 1)), 0)
                            << t << std::hex << " " << f->status;
                    }
                } else {
                    for (int y = 0; y < h; ++y) {
                        std::vector<std::uint16_t> line(w);
                        for (int x = 0; x < w; ++x)
                            line[std::size_t(x)] = value(x, y);
                        std::uint16_t* one[1] = {line.data()};
                        ASSERT_EQ(f->slots.Putline16(*f, 1, Bands16(one, 1)), w)
                            << y << std::hex << " " << f->status;
                        // The caller must move on after each Putline16 slot call.
                        ++f->current_line;
                    }
                }
            }
            cfl_close(f);
            ASSERT_EQ(cfl_last_status(), 0);
            if (c.type == data_type::grey_runs && !c.tile) {
                // The first line: a line header, then (1000, 20) and the pairs of the rest.
                const auto file = cfl_test::read_bytes(path("wide.qrnt"));
                // Bytes 2 and 3 hold a low-byte-first count of 16-bit words, and the data starts 4
                // bytes after that many words. A count of 256 would give 2 * 256 + 4 = 516.
                const std::size_t data = 2 * std::size_t(file[2] | file[3] << 8) + 4;
                const auto word = [&](std::size_t k) {
                    return file[data + 2 * k] | file[data + 2 * k + 1] << 8;
                };
                EXPECT_EQ(word(0), 0x5900);
                EXPECT_EQ(word(2), 1);
                EXPECT_EQ(word(4), 1000);
                EXPECT_EQ(word(5), 20);
                EXPECT_EQ(word(6), 20 * 977);
                EXPECT_EQ(word(7), 1);
            }

            CFILE* in = cfl_open_r(path("wide.qrnt").string());
            ASSERT_NE(in, nullptr);
            std::unique_lock guard(in->lock);
            for (int y : {0, 36, 31, 32, 5}) {
                if (!c.tile) {
                    in->slots.Seek(*in, y);
                } else {
                    in->current_line = y;
                }
                // The filler 0xEEEE is 61166, above the largest sample, so a position left
                // unwritten cannot pass.
                std::vector<std::uint16_t> line(w, 0xEEEE);
                std::uint16_t* one[1] = {line.data()};
                ASSERT_EQ(in->slots.Getline16(*in, 1, Bands16(one, 1)), w)
                    << y << std::hex << " " << in->status;
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(line[std::size_t(x)], value(x, y)) << x << " " << y;
            }
            if (c.tile && c.type == data_type::grey_runs) {
                // Lines of 8 and of 16 bits from the same tile row: the row is loaded for each size.
                for (int round = 0; round < 2; ++round) {
                    in->current_line = 3;
                    std::vector<std::uint8_t> narrow(w);
                    std::uint8_t* b8[1] = {narrow.data()};
                    ASSERT_EQ(in->slots.Getline(*in, 1, bands_of(b8)), w);
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(narrow[std::size_t(x)], value(x, 3) & 0xFF) << x;
                    in->current_line = 3;
                    std::vector<std::uint16_t> line(w);
                    std::uint16_t* one[1] = {line.data()};
                    ASSERT_EQ(in->slots.Getline16(*in, 1, Bands16(one, 1)), w);
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(line[std::size_t(x)], value(x, 3)) << x;
                }
            }
            std::vector<std::uint16_t> two[2] = {std::vector<std::uint16_t>(w),
                                                 std::vector<std::uint16_t>(w)};
            std::uint16_t* both[2] = {two[0].data(), two[1].data()};
            // Asking for two bands of a one-band image is refused with a count of 0. In tiled
            // files the tile read below must still work afterwards.
            EXPECT_EQ(in->slots.Getline16(*in, 2, Bands16(both, 2)), 0);
            EXPECT_EQ(in->status, status::feature_qrnt);
            if (c.tile) {
                // The right-hand tile of the second row: 8 x 5 samples of the image, the rest zero.
                in->current_line = 3;
                std::vector<std::uint16_t> tile(std::size_t{32} * 32, 0xEEEE);
                // Here the current line counts tiles, not lines: 3 is row 1, column 1, starting at
                // x = 32, y = 32. The result counts only samples inside the image, 40 of the
                // tile's 1024.
                ASSERT_EQ(in->slots.Gettile16(*in, tile.data(), nullptr), 8 * 5);
                for (int y = 0; y < 5; ++y)
                    for (int x = 0; x < 8; ++x)
                        ASSERT_EQ(tile[std::size_t(y) * 32 + std::size_t(x)], value(32 + x, 32 + y));
            }
            guard.unlock();
            cfl_close(in);
        }
    }
}

} // namespace

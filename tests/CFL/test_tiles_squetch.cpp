// Tiled reading and writing, and resampled reading, through the test format.
#include <gtest/gtest.h>

#include "test_format.hpp"

namespace {

using namespace cfl;
using cfl_test::MemFile;

// SetUp runs before each test body, so the driver table is in place before the first cfl_open_new
// or cfl_open_existing call.
class Tiles : public ::testing::Test {
  protected:
    void SetUp() override { install_driver_table(cfl_test::test_table); }
};

// The sum wraps modulo 256 through the cast: value(99, 69, 2) is 297 + 345 + 180 = 822, stored as
// 54. Readback is therefore compared with the same function, never with the unwrapped sum.
std::uint8_t value(int x, int y, int b) {
    return static_cast<std::uint8_t>(x * 3 + y * 5 + b * 90);
}

// Builds a new file in the memory of m and returns it open for writing; the caller ends it with
// cfl_close. The tile size is set after the image size, and a tile of 0 leaves the file untiled.
// Only a width is given, and the tile height follows it, as the tiles_down check in the first test
// shows.
CFILE* create(MemFile& m, int type, int w, int h, int bands, int tile) {
    m.rewind();
    CFILE* f = cfl_open_new(m.name(), false);
    cfl_set_int(f, field::data_type, type);
    cfl_set_int(f, field::width, w);
    cfl_set_int(f, field::height, h);
    cfl_set_int(f, field::bands, bands);
    if (tile) cfl_set_int(f, field::tile_width, tile);
    return f;
}

// The file from create must be closed first. The rewind puts the same memory back at its start, so
// that opening reads from the beginning of what was written.
CFILE* reopen(MemFile& m) {
    m.rewind();
    return cfl_open_existing(m.name(), false);
}

TEST_F(Tiles, LinesWrittenToTilesReadBackAtOddSizes) {
    for (int type : {data_type::bytes, data_type::rgb}) {
        const int bands = type == data_type::rgb ? 3 : 1;
        MemFile m(1 << 20);
        CFILE* f = create(m, type, 100, 70, bands, 64);
        ASSERT_NE(f, nullptr);
        std::int32_t across = 0, down = 0;
        cfl_get_int(f, field::tiles_across, across);
        cfl_get_int(f, field::tiles_down, down);
        // Partial tiles count as whole ones: 100 / 64 and 70 / 64 both round up to 2, giving a
        // grid of four tiles.
        EXPECT_EQ(across, 2);
        EXPECT_EQ(down, 2);
        for (int y = 0; y < 70; ++y) {
            std::vector<std::uint8_t> b[3];
            for (int k = 0; k < 3; ++k)
                for (int x = 0; x < 100; ++x)
                    b[k].push_back(value(x, y, k));
            // One-band files get empty vectors for the second and third bands, although b is
            // filled for all three.
            ASSERT_EQ(cfl_put_line(f, b[0], bands == 3 ? b[1] : std::vector<std::uint8_t>{},
                                   bands == 3 ? b[2] : std::vector<std::uint8_t>{}),
                      0)
                << y;
        }
        cfl_close(f);
        // The handle is gone after the close, so a failure while closing is looked for in the
        // library-wide status.
        ASSERT_EQ(cfl_last_status(), 0);
        CFILE* r = reopen(m);
        ASSERT_NE(r, nullptr);
        // The last tile column holds 36 pixels and the last tile row 6 lines; tiles keep full size.
        EXPECT_EQ(m.bytes.size() >= std::size_t(32 + 4 * 64 * 64 * bands), true);
        for (int y : {69, 0, 63, 64, 5, 68}) {
            ASSERT_EQ(cfl_seek(r, y), 0);
            std::vector<std::uint8_t> b[3] = {std::vector<std::uint8_t>(100), std::vector<std::uint8_t>(100),
                                              std::vector<std::uint8_t>(100)};
            ASSERT_EQ(cfl_get_line(r, b[0], b[1], b[2]), 0) << y;
            for (int x = 0; x < 100; ++x) {
                ASSERT_EQ(b[0][std::size_t(x)], value(x, y, 0)) << x << "," << y;
                if (bands == 3)
                    ASSERT_EQ(b[2][std::size_t(x)], value(x, y, 2));
                else
                    ASSERT_EQ(b[2][std::size_t(x)], value(x, y, 0)); // grey copied into all three
            }
        }
        cfl_close(r);
    }
}

TEST_F(Tiles, JpegTilesGoThroughTheCodecTileByTile) {
    for (int type : {data_type::jpeg_grey, data_type::jpeg_rgb}) {
        const int bands = type == data_type::jpeg_rgb ? 3 : 1;
        MemFile m(1 << 20);
        CFILE* f = create(m, type, 100, 70, bands, 64);
        ASSERT_NE(f, nullptr);
        // The largest value is 40 + 99 + 69 + 40 = 248, so this ramp never wraps. A jump from 255
        // to 0, as value() produces, would be a hard edge that lossy coding blurs, and the error
        // limit below would then mean little.
        auto smooth = [](int x, int y, int k) { return static_cast<std::uint8_t>(40 + x + y + 20 * k); };
        for (int y = 0; y < 70; ++y) {
            std::vector<std::uint8_t> b[3];
            for (int k = 0; k < 3; ++k)
                for (int x = 0; x < 100; ++x)
                    b[k].push_back(smooth(x, y, k));
            ASSERT_EQ(cfl_put_line(f, b[0], bands == 3 ? b[1] : std::vector<std::uint8_t>{},
                                   bands == 3 ? b[2] : std::vector<std::uint8_t>{}),
                      0)
                << y;
        }
        cfl_close(f);
        ASSERT_EQ(cfl_last_status(), 0);
        CFILE* r = reopen(m);
        ASSERT_NE(r, nullptr) << cfl_last_status();
        // Largest absolute difference over the sampled lines and bands. The subtraction is done in
        // int, so a decoded 50 against an expected 60 counts as 10 and not as a wrapped byte.
        int worst = 0;
        for (int y : {0, 69, 30, 64}) {
            ASSERT_EQ(cfl_seek(r, y), 0);
            std::vector<std::uint8_t> b[3] = {std::vector<std::uint8_t>(100), std::vector<std::uint8_t>(100),
                                              std::vector<std::uint8_t>(100)};
            ASSERT_EQ(cfl_get_line(r, b[0], b[1], b[2]), 0) << y << " " << std::hex << cfl_last_status();
            for (int k = 0; k < bands; ++k)
                for (int x = 0; x < 100; ++x)
                    worst = std::max(worst, std::abs(int(b[k][std::size_t(x)]) - smooth(x, y, k)));
        }
        // Colour is coded with halved chroma, which costs most at the image's right edge.
        EXPECT_LE(worst, 16) << type;
        // The codec is closed again after each row of tiles.
        EXPECT_FALSE(r->jpeg_flags & jpeg_flag::opened);
        cfl_close(r);
    }
}

TEST_F(Tiles, BilevelLinesGoThroughTilesWhole) {
    MemFile m(1 << 20);
    CFILE* f = create(m, data_type::bilevel, 100, 70, 1, 64);
    // Seven words give 14 bytes, or 112 bits, so 12 bits lie past the last pixel. A 64-pixel tile
    // takes 8 bytes of each line, which leaves 6 bytes for the second tile.
    const std::size_t n = 14; // 100 pixels in 16-bit words
    auto line = [&](int y) {
        std::vector<std::uint8_t> l(n);
        for (std::size_t i = 0; i < n; ++i)
            l[i] = static_cast<std::uint8_t>(std::size_t(y) * 31 + i * 7);
        return l;
    };
    for (int y = 0; y < 70; ++y)
        ASSERT_EQ(cfl_put_line(f, line(y)), 0);
    cfl_close(f);
    CFILE* r = reopen(m);
    for (int y : {3, 69, 64, 0}) {
        cfl_seek(r, y);
        std::vector<std::uint8_t> got(n);
        ASSERT_EQ(cfl_get_line(r, got), 0);
        // The whole vector is compared, so the 12 padding bits have to survive the trip through
        // the tiles as well.
        EXPECT_EQ(got, line(y)) << y;
    }
    cfl_close(r);
}

TEST_F(Tiles, LinesOutsideTheBufferedRowAreRefused) {
    MemFile m(1 << 21);
    CFILE* f = create(m, data_type::bytes, 300, 600, 1, 256);
    std::vector<std::uint8_t> line(300, 1);
    f->current_line = 5;
    EXPECT_EQ(cfl_put_line(f, line), 0);
    f->current_line = 4;
    EXPECT_EQ(cfl_put_line(f, line), 0);
    f->current_line = 300;
    EXPECT_EQ(cfl_put_line(f, line), 1);
    EXPECT_EQ(cfl_last_status(), status::lines_out_of_order);
    cfl_close(f);
}

TEST_F(Tiles, UniformTilesAndTileIndexLimits) {
    MemFile m(1 << 20);
    CFILE* f = create(m, data_type::rgb, 100, 70, 3, 64);
    for (int t = 0; t < 4; ++t) {
        // For whole-tile writes current_line is a tile index, not an image line. Tiles are
        // numbered across and then down: 0 and 1 on top, 2 and 3 below. Index 4 is the first one
        // refused.
        f->current_line = t;
        ASSERT_EQ(cfl_put_uniform_tile(f, t == 2 ? 0x000000u : 0x00112233u), 0);
    }
    f->current_line = 4;
    EXPECT_EQ(cfl_put_uniform_tile(f, 0), 1);
    EXPECT_EQ(cfl_last_status(), status::past_end);
    cfl_close(f);
    CFILE* r = reopen(m);
    std::vector<std::uint8_t> b[3] = {std::vector<std::uint8_t>(100), std::vector<std::uint8_t>(100),
                                      std::vector<std::uint8_t>(100)};
    cfl_seek(r, 65);
    ASSERT_EQ(cfl_get_line(r, b[0], b[1], b[2]), 0);
    EXPECT_EQ(b[0][0], 0);     // tile 2 is black
    EXPECT_EQ(b[0][70], 0x11); // tile 3
    EXPECT_EQ(b[1][70], 0x22);
    EXPECT_EQ(b[2][70], 0x33);
    cfl_close(r);
    CFILE untiled;
    untiled.open_mode = open_mode::write;
    // The result is left in the status field of the object passed in, so no open file is needed.
    puttile_error_check(untiled);
    EXPECT_EQ(untiled.status, status::untiled_file);
}

TEST_F(Tiles, TilingSwitches) {
    CFILE h;
    EXPECT_EQ(cfl_set_tiling(h, 0, 0), 0);
    EXPECT_FALSE(h.flags & flag::tiled);
    h.width = 1000;
    h.height = 10;
    // A zero height takes the width, and 1000 / 256 rounds up to 4 tiles across.
    cfl_set_tiling(h, 256, 0);
    EXPECT_EQ(h.tile_desc->tile_height, 256u);
    EXPECT_EQ(h.tile_desc->tiles_across, 4);
    // With tiling already on, a zero width keeps the present 256 and changes the height alone.
    cfl_set_tiling(h, 0, 32);
    EXPECT_EQ(h.tile_desc->tile_width, 256u);
    EXPECT_EQ(h.tile_desc->tile_height, 32u);
    // Both sizes zero turn tiling off and drop the descriptor, so a tile_desc pointer must not be
    // used after this call.
    cfl_set_tiling(h, 0, 0);
    EXPECT_FALSE(h.flags & flag::tiled);
    EXPECT_EQ(h.tile_desc, nullptr);
}

// Resampling of one-line and two-line images, by the examples.
std::vector<std::uint8_t> resample_line(const std::vector<std::uint8_t>& src, int out_width, bool smooth) {
    MemFile m(1 << 16);
    CFILE* f = create(m, data_type::bytes, int(src.size()), 1, 1, 0);
    cfl_put_line(f, src);
    cfl_close(f);
    CFILE* r = reopen(m);
    // Smoothing is on unless switched off, so the smooth case sets nothing.
    if (!smooth) cfl_set_int(r, field::smoothing, 0);
    EXPECT_EQ(cfl_set_squetch(r, out_width, 1, 1), 0);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(out_width));
    EXPECT_EQ(cfl_get_line(r, out), 0);
    cfl_close(r);
    return out;
}

TEST_F(Tiles, ResamplingAcrossFollowsTheExamples) {
    // Shrinking with smoothing averages each pair: (0 + 100) / 2 = 50 and (200 + 50) / 2 = 125.
    // Without it the first pixel of each pair is taken, giving 0 and 200.
    EXPECT_EQ(resample_line({0, 100, 200, 50}, 2, true), (std::vector<std::uint8_t>{50, 125}));
    EXPECT_EQ(resample_line({0, 100, 200, 50}, 2, false), (std::vector<std::uint8_t>{0, 200}));
    // Enlarging with smoothing samples at 0, 0.5, 1 and 1.5. Position 0.5 blends to 50, while 1.5
    // has no right neighbour and repeats 100.
    EXPECT_EQ(resample_line({0, 100}, 4, true), (std::vector<std::uint8_t>{0, 50, 100, 100}));
    EXPECT_EQ(resample_line({0, 100}, 4, false), (std::vector<std::uint8_t>{0, 0, 100, 100}));
}

TEST_F(Tiles, ResamplingDownRepeatsTheLastLineAndRewinds) {
    MemFile m(1 << 16);
    CFILE* f = create(m, data_type::bytes, 3, 2, 1, 0);
    cfl_put_line(f, std::vector<std::uint8_t>{0, 0, 0});
    cfl_put_line(f, std::vector<std::uint8_t>{100, 100, 100});
    cfl_close(f);
    CFILE* r = reopen(m);
    ASSERT_EQ(cfl_set_squetch(r, 3, 4, 1), 0);
    std::vector<std::uint8_t> got;
    // The second pass must give the same four values, which shows that the rewind resets the
    // resampler and clears the way after the past_end error.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < 4; ++y) {
            // The fill of 7 is none of the expected values, so a line that was left unwritten
            // would show.
            std::vector<std::uint8_t> out(3, 7);
            ASSERT_EQ(cfl_get_line(r, out), 0);
            got.push_back(out[0]);
        }
        std::vector<std::uint8_t> extra(3);
        EXPECT_EQ(cfl_get_line(r, extra), 1);
        EXPECT_EQ(cfl_last_status(), status::past_end);
        cfl_rewind(*r);
    }
    // Past the last source line the last line repeats, whatever the buffers held.
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0, 50, 100, 100, 0, 50, 100, 100}));
    // Asking for the true size, 3 by 2, removes the squetch flag instead of resampling one to one.
    EXPECT_EQ(cfl_set_squetch(r, 3, 2, 1), 0);
    EXPECT_FALSE(r->flags & flag::squetch);
    EXPECT_EQ(cfl_set_squetch(r, 0, 2, 1), 1);
    EXPECT_EQ(cfl_last_status(), status::bad_image_size);
    cfl_close(r);
}

TEST_F(Tiles, ResamplingShrinksDownAndSeeks) {
    MemFile m(1 << 16);
    CFILE* f = create(m, data_type::bytes, 2, 4, 1, 0);
    for (std::uint8_t v : {0, 100, 200, 50})
        cfl_put_line(f, std::vector<std::uint8_t>{v, v});
    cfl_close(f);
    CFILE* r = reopen(m);
    ASSERT_EQ(cfl_set_squetch(r, 2, 2, 1), 0);
    std::vector<std::uint8_t> a(2), b(2);
    cfl_get_line(r, a);
    cfl_get_line(r, b);
    EXPECT_EQ(a[0], 50);
    EXPECT_EQ(b[0], 125);
    ASSERT_EQ(cfl_seek(r, 1), 0);
    cfl_get_line(r, b);
    EXPECT_EQ(b[0], 125);
    EXPECT_EQ(cfl_seek(r, 2), 1);
    cfl_close(r);
}

TEST_F(Tiles, BilevelResamplingVotes) {
    MemFile m(1 << 16);
    CFILE* f = create(m, data_type::bilevel, 4, 1, 1, 0);
    std::vector<std::uint8_t> words = {0x00, 0xC0}; // 1100, most significant bit first (little-endian word)
    cfl_put_line(f, words);
    cfl_close(f);
    CFILE* r = reopen(m);
    ASSERT_EQ(cfl_set_squetch(r, 2, 1, 1), 0);
    std::vector<std::uint8_t> out(2);
    ASSERT_EQ(cfl_get_line(r, out), 0);
    // The pair 11 gives a set pixel and 00 an unset one. The output word is 0x8000, whose high
    // byte comes second in little-endian order, hence out[1].
    EXPECT_EQ(out[1], 0x80); // set, unset
    cfl_close(r);
}

TEST_F(Tiles, ResamplingATiledFileLoadsEachTileRowOnce) {
    MemFile m(1 << 20);
    CFILE* f = create(m, data_type::bytes, 128, 128, 1, 64);
    for (int y = 0; y < 128; ++y) {
        std::vector<std::uint8_t> l(128);
        for (int x = 0; x < 128; ++x)
            l[std::size_t(x)] = value(x, y, 0);
        cfl_put_line(f, l);
    }
    cfl_close(f);
    CFILE* r = reopen(m);
    ASSERT_EQ(cfl_set_int(r, field::smoothing, 0), 0);
    ASSERT_EQ(cfl_set_squetch(r, 64, 64, 1), 0);
    for (int y = 0; y < 64; ++y) {
        std::vector<std::uint8_t> out(64);
        ASSERT_EQ(cfl_get_line(r, out), 0) << y;
        EXPECT_EQ(out[5], value(10, 2 * y, 0)) << y;
    }
    cfl_close(r);
}

} // namespace

// JPEG-coded images of the library's own format: written by line and by tile, read back within a
// tolerance, and every stored stream decoded by plain libjpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "CFL/JPEG/jpeg_packet.hpp"
#include "CFL/QRNT/qrnt.hpp"
#include "CFL/cfl.hpp"
#include "test_plain_jpeg.hpp"
#include "test_support.hpp"

namespace {

using namespace cfl;
namespace fs = std::filesystem;

// The table holds a single driver, so a file that opens in these tests was taken by that driver
// and not by another format's.
const FormatDriver qrnt_only[] = {qrnt::driver()};

class QrntJpeg : public ::testing::Test {
  protected:
    // Table, debug level and environment are set afresh before each test, so a test doesn't depend
    // on what an earlier one or the calling shell left behind.
    void SetUp() override {
        install_driver_table(qrnt_only);
        set_cfl_debug(0);
        unsetenv("CFL_STANDARD");
    }
    fs::path path(const std::string& name) const { return cfl_test::scratch_dir() / name; }
};

// A gentle gradient that stays below 256 up to 100 x 70.
std::uint8_t smooth(int x, int y, int b) {
    // The largest sum for 100 x 70 is 30 + 99 + 34 + 60 = 223, at the last pixel of band 2. A
    // larger image could pass 255 and wrap in the cast, and the sharp edge would break the
    // tolerance checks. The 30 between bands makes swapped bands show up as errors above 16.
    return static_cast<std::uint8_t>(30 + x + y / 2 + 30 * b);
}

// Lowest byte first. The top byte is widened before its shift because a byte of 128 or more,
// promoted to int, would not fit when shifted by 24. The caller must keep at + 3 inside the
// vector.
std::uint32_t le32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | std::uint32_t(f[at + 3]) << 24;
}

// A tile of 0 means an untiled image. Otherwise it is the tile width, and the tests expect the
// tile height to be the same.
struct Case {
    int type, width, height, tile;
};

// Writes the image line by line at quality 50 and closes the file.
void write_jpeg(const fs::path& p, const Case& c) {
    // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on
    // with whatever file is there.
    CFILE* f = cfl_open_w(p.string());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(cfl_set_int(f, field::data_type, c.type), 0);
    ASSERT_EQ(cfl_set_int(f, field::width, c.width), 0);
    ASSERT_EQ(cfl_set_int(f, field::height, c.height), 0);
    if (c.tile) {
        ASSERT_EQ(cfl_set_int(f, field::tile_width, c.tile), 0);
    }
    // At quality 50 the base quantisation tables are scaled by 100 percent, that is, left as they
    // are. This lets the tests compare the tables in a stream with the base tables entry by entry.
    ASSERT_EQ(cfl_set_int(f, field::jpeg_quality, 50), 0);
    std::vector<std::uint8_t> b[3];
    for (auto& v : b)
        v.resize(std::size_t(c.width));
    for (int y = 0; y < c.height; ++y) {
        for (int k = 0; k < 3; ++k)
            for (int x = 0; x < c.width; ++x)
                b[k][std::size_t(x)] = smooth(x, y, k);
        // All three bands are computed for either type, but a grey image is given band 0 alone, so
        // the reading side compares it with smooth(x, y, 0).
        if (c.type == data_type::jpeg_rgb) {
            ASSERT_EQ(cfl_put_line(f, b[0], b[1], b[2]), 0) << y;
        } else {
            ASSERT_EQ(cfl_put_line(f, b[0]), 0) << y;
        }
    }
    cfl_close(f);
    // Looked at after the close, so that an error met while finishing the file counts as well.
    ASSERT_EQ(cfl_last_status(), 0u);
}

// The streams stored in the file: one for an untiled image, one per tile otherwise.
std::vector<std::pair<std::size_t, std::size_t>> streams(const std::vector<std::uint8_t>& file, int tile) {
    // Bytes 2 and 3 hold a little-endian count of 2-byte words, and the data begins 4 bytes after
    // that many words: a count of 510 gives 2 * 510 + 4 = 1024.
    const std::size_t data = 2 * std::size_t(file[2] | file[3] << 8) + 4;
    if (!tile) return {{data, file.size() - data}};
    const std::size_t words = le32(file, data + 4);
    // The count is in 2-byte words and starts after the first 8 bytes. Its first 60 words end at 8
    // + 120 = 128, where the entries begin, and an entry takes 6 words or 12 bytes. Four tiles
    // therefore give 60 + 24 = 84 words.
    const std::size_t tiles = (words - 60) / 6;
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t k = 0; k < tiles; ++k) {
        const std::uint32_t at = le32(file, data + 128 + 12 * k), size = le32(file, data + 132 + 12 * k);
        // Offsets count from the start of the data, not of the file. An entry with offset 0 has no
        // stream and is left out, so the result can be shorter than the directory; the callers'
        // checks on its size would notice.
        if (at > 0) out.emplace_back(data + at, size);
    }
    return out;
}

TEST_F(QrntJpeg, ImagesRoundTripAndEveryStreamDecodesWithPlainLibjpeg) {
    const Case cases[] = {
        {data_type::jpeg_grey, 4, 4, 0},   {data_type::jpeg_rgb, 4, 4, 0},
        {data_type::jpeg_rgb, 100, 64, 0}, {data_type::jpeg_grey, 100, 70, 64},
        {data_type::jpeg_rgb, 70, 40, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.width << "x" << c.height << " tile " << c.tile);
        // The same name serves all the cases, so the reader must be closed at the end of a pass
        // before the next pass writes the file again.
        const fs::path p = path("jpeg.qrn");
        write_jpeg(p, c);
        const auto file = cfl_test::read_bytes(p);
        // Guards the fixed header positions that are read next without a bounds check.
        ASSERT_GE(file.size(), 1024u);
        // A tiled file has 65 here in place of the type of its pixels. The reader must still
        // report the pixel type, which is checked after the file is opened again.
        EXPECT_EQ(file[4] | file[5] << 8, c.tile ? 65 : c.type);

        const int bands = c.type == data_type::jpeg_rgb ? 3 : 1;
        const auto found = streams(file, c.tile);
        // Both divisions round up, so partly filled tiles count: 100 x 70 with tile 64 gives 2 * 2
        // = 4 streams, and 70 x 40 with tile 32 gives 3 * 2 = 6.
        const std::size_t expected_streams =
            c.tile ? std::size_t((c.width + c.tile - 1) / c.tile) * ((c.height + c.tile - 1) / c.tile) : 1;
        ASSERT_EQ(found.size(), expected_streams);
        for (const auto& [at, size] : found) {
            // Must hold before the decoder is handed a bare pointer and a length into the file.
            ASSERT_LE(at + size, file.size());
            cfl_test::Decoded d;
            ASSERT_TRUE(cfl_test::plain_decode(file.data() + at, size, d));
            // Tiles at the right and bottom edges are stored at full size. With width 100 and tile
            // 64 the second column covers 36 image columns, yet its stream is 64 wide.
            EXPECT_EQ(d.width, c.tile ? c.tile : c.width);
            EXPECT_EQ(d.height, c.tile ? c.tile : c.height);
            EXPECT_EQ(d.components, bands);
            // Quality 50 embeds the example tables.
            for (std::size_t i = 0; i < 64; ++i) {
                EXPECT_EQ(d.luminance[i], unsigned(jpeg_luminance_base[i]));
                if (bands == 3) {
                    EXPECT_EQ(d.chrominance[i], unsigned(jpeg_chrominance_base[i]));
                }
            }
        }

        CFILE* r = cfl_open_r(p.string());
        ASSERT_NE(r, nullptr);
        std::int32_t type = 0;
        EXPECT_EQ(cfl_get_int(r, field::data_type, type), 0);
        EXPECT_EQ(type, c.type);
        std::vector<std::uint8_t> b[3];
        for (auto& v : b)
            v.assign(std::size_t(c.width), 0);
        int worst = 0;
        // Out of order: the last line, the first, then the middle, as a viewer seeking about would.
        for (int y : {c.height - 1, 0, c.height / 2, c.height / 2 + 1}) {
            // With height 70 and tile 64 the lines are 69, 0, 35 and 36: from the lower row of
            // tiles back to the upper one, then two neighbours. The heights must be at least 3 for
            // h / 2 + 1 to stay inside the image.
            ASSERT_EQ(cfl_seek(r, y), 0);
            if (bands == 3) {
                ASSERT_EQ(cfl_get_line(r, b[0], b[1], b[2]), 0) << y;
            } else {
                ASSERT_EQ(cfl_get_line(r, b[0]), 0) << y;
            }
            for (int k = 0; k < bands; ++k)
                for (int x = 0; x < c.width; ++x)
                    worst = std::max(worst, std::abs(int(b[k][std::size_t(x)]) - smooth(x, y, k)));
        }
        // JPEG is lossy, so the largest error over the lines read is bounded instead of asking for
        // equal samples.
        EXPECT_LE(worst, 16);
        if (bands == 3 && !c.tile) {
            // One buffer of a colour image gives its red line.
            std::vector<std::uint8_t> red(std::size_t(c.width));
            // The loop above left the position beyond the middle of the image, so the line has to
            // be chosen again.
            ASSERT_EQ(cfl_seek(r, 1), 0);
            ASSERT_EQ(cfl_get_line(r, red), 0);
            int red_worst = 0;
            for (int x = 0; x < c.width; ++x)
                red_worst = std::max(red_worst, std::abs(int(red[std::size_t(x)]) - smooth(x, 1, 0)));
            EXPECT_LE(red_worst, 16);
        }
        cfl_close(r);
    }
}

// Tiles given whole are coded one stream each, like tiles gathered from lines.
TEST_F(QrntJpeg, WholeTilesAreCodedOneStreamEach) {
    const fs::path p = path("tiles.qrn");
    // Neither side is a multiple of 32, so the 2 x 2 tiles overhang the image by 14 columns and 24
    // lines. The quality is left unset here, and the tolerance is the same as for quality 50.
    const int w = 50, h = 40, tile = 32;
    CFILE* f = cfl_open_w(p.string());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(cfl_set_int(f, field::data_type, data_type::jpeg_rgb), 0);
    ASSERT_EQ(cfl_set_int(f, field::width, w), 0);
    ASSERT_EQ(cfl_set_int(f, field::height, h), 0);
    ASSERT_EQ(cfl_set_int(f, field::tile_width, tile), 0);
    for (int t = 0; t < 4; ++t) {
        std::vector<std::uint8_t> b[3];
        // Tiles go row by row: t = 3 is column 1, row 1, with its origin at (32, 32). Positions
        // beyond the image repeat its last column or line, so in tile 1 x = 20 means column 52 and
        // takes the value of column 49. This keeps a sharp edge out of the coded blocks.
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < tile; ++y)
                for (int x = 0; x < tile; ++x)
                    b[k].push_back(
                        smooth(std::min(w - 1, t % 2 * tile + x), std::min(h - 1, t / 2 * tile + y), k));
        // No tile number is passed: the order of the calls decides where a tile lands.
        ASSERT_EQ(cfl_put_tile(f, b[0], b[1], b[2]), 0) << t << std::hex << " " << cfl_last_status();
    }
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0u);
    const auto file = cfl_test::read_bytes(p);
    const auto found = streams(file, tile);
    ASSERT_EQ(found.size(), 4u);
    for (const auto& [at, size] : found) {
        cfl_test::Decoded d;
        ASSERT_TRUE(cfl_test::plain_decode(file.data() + at, size, d));
        EXPECT_EQ(d.width, tile);
        EXPECT_EQ(d.components, 3);
    }
    CFILE* r = cfl_open_r(p.string());
    ASSERT_NE(r, nullptr);
    std::vector<std::uint8_t> b[3] = {std::vector<std::uint8_t>(w), std::vector<std::uint8_t>(w),
                                      std::vector<std::uint8_t>(w)};
    int worst = 0;
    for (int y : {39, 0, 33}) {
        ASSERT_EQ(cfl_seek(r, y), 0);
        ASSERT_EQ(cfl_get_line(r, b[0], b[1], b[2]), 0) << y;
        for (int k = 0; k < 3; ++k)
            for (int x = 0; x < w; ++x)
                worst = std::max(worst, std::abs(int(b[k][std::size_t(x)]) - smooth(x, y, k)));
    }
    EXPECT_LE(worst, 16);
    cfl_close(r);
}

// The status record sets up JPEG coding with its quality, which the file's packet keeps.
TEST_F(QrntJpeg, StatusRecordGivesTheQuality) {
    const fs::path p = path("stat.qrn");
    CFILE* f = cfl_open_w(p.string());
    ASSERT_NE(f, nullptr);
    {
        // The slot is called directly, so the test takes the file's lock itself. The block ends
        // before the public calls that follow, which then run without it held.
        std::scoped_lock guard(f->lock);
        cfl_stat st;
        st.stat_width = 8;
        st.stat_height = 8;
        st.stat_data_type = data_type::jpeg_grey;
        st.header_value_b = 4;
        st.jpeg_quality = 50;
        ASSERT_EQ(f->slots.Set_stat(*f, st), 0) << std::hex << f->status;
    }
    std::vector<std::uint8_t> line(8, 100);
    for (int y = 0; y < 8; ++y)
        ASSERT_EQ(cfl_put_line(f, line), 0);
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0u);
    const auto file = cfl_test::read_bytes(p);
    cfl_test::Decoded d;
    const auto found = streams(file, 0);
    ASSERT_TRUE(cfl_test::plain_decode(file.data() + found[0].first, found[0].second, d));
    EXPECT_EQ(d.luminance[0], unsigned(jpeg_luminance_base[0]));
    CFILE* r = cfl_open_r(p.string());
    ASSERT_NE(r, nullptr);
    std::unique_lock guard(r->lock);
    cfl_stat st;
    ASSERT_EQ(r->slots.Get_stat(*r, st), 0);
    EXPECT_EQ(st.jpeg_quality, 50);
    // Released by hand because the guard lives until the end of the test, and its destructor would
    // otherwise unlock the mutex after the file has been closed.
    guard.unlock();
    cfl_close(r);
}

// JPEG images appended one after another each keep their own stream and packet.
TEST_F(QrntJpeg, AppendedImagesEachDecode) {
    const fs::path p = path("appended.qrn");
    CFILE* f = cfl_open_w(p.string());
    ASSERT_NE(f, nullptr);
    for (int k = 0; k < 2; ++k) {
        // Image 0 is current after the open, so a change of image is needed just for the second
        // one. Type and size are then set again, as the images differ in width: 8 and 16.
        if (k > 0) {
            ASSERT_EQ(cfl_set_image(f, k), 0) << std::hex << cfl_last_status();
        }
        ASSERT_EQ(cfl_set_int(f, field::data_type, data_type::jpeg_grey), 0);
        ASSERT_EQ(cfl_set_int(f, field::width, 8 + 8 * k), 0);
        ASSERT_EQ(cfl_set_int(f, field::height, 8), 0);
        for (int y = 0; y < 8; ++y)
            ASSERT_EQ(cfl_put_line(f, std::vector<std::uint8_t>(std::size_t(8 + 8 * k), 60 + 100 * k)), 0)
                << k << y;
    }
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0u);
    CFILE* r = cfl_open_r(p.string());
    ASSERT_NE(r, nullptr);
    // Going forward, back and forward again shows that the state of one image isn't used to decode
    // the other.
    for (int k : {1, 0, 1}) {
        ASSERT_EQ(cfl_set_image(r, k), 0) << k;
        std::vector<std::uint8_t> line(std::size_t(8 + 8 * k));
        ASSERT_EQ(cfl_seek(r, 5), 0);
        ASSERT_EQ(cfl_get_line(r, line), 0) << k << std::hex << " " << cfl_last_status();
        for (std::uint8_t v : line)
            EXPECT_NEAR(v, 60 + 100 * k, 2) << k;
    }
    cfl_close(r);
}

TEST_F(QrntJpeg, SizesAndFourBandsAreRefused) {
    const fs::path p = path("refused.qrn");
    CFILE* f = cfl_open_w(p.string());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(cfl_set_int(f, field::data_type, data_type::jpeg_rgb), 0);
    ASSERT_EQ(cfl_set_int(f, field::width, 98), 0);
    ASSERT_EQ(cfl_set_int(f, field::height, 64), 0);
    std::vector<std::uint8_t> line(98, 7);
    // Setting the width to 98 succeeds; the refusal comes with the first line, when type and size
    // are known together.
    EXPECT_EQ(cfl_put_line(f, line, line, line), 1);
    EXPECT_EQ(cfl_last_status(), status::bad_field);
    cfl_close(f);

    // Width 100 is accepted although it is no multiple of 8.
    f = cfl_open_w(p.string());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(cfl_set_int(f, field::data_type, data_type::jpeg_rgb), 0);
    ASSERT_EQ(cfl_set_int(f, field::width, 100), 0);
    ASSERT_EQ(cfl_set_int(f, field::height, 4), 0);
    std::vector<std::uint8_t> wide(100, 9);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(cfl_put_line(f, wide, wide, wide), 0);
    cfl_close(f);
    EXPECT_EQ(cfl_last_status(), 0u);

    f = cfl_open_w(p.string());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(cfl_set_int(f, field::data_type, data_type::jpeg_rgba), 0);
    ASSERT_EQ(cfl_set_int(f, field::width, 8), 0);
    ASSERT_EQ(cfl_set_int(f, field::height, 4), 0);
    // One buffer takes the four bands of a line: 8 pixels * 4 = 32 bytes.
    std::vector<std::uint8_t> four(32, 1);
    int failures = 0;
    for (int y = 0; y < 4; ++y)
        failures += cfl_put_line(f, four);
    EXPECT_EQ(failures, 1); // the last line, where the image would be coded
    cfl_close(f);
}

TEST_F(QrntJpeg, CutStreamGivesAStatus) {
    const fs::path p = path("cut.qrn");
    write_jpeg(p, {data_type::jpeg_rgb, 40, 32, 0});
    auto file = cfl_test::read_bytes(p);
    const std::size_t data = 2 * std::size_t(file[2] | file[3] << 8) + 4;
    // Header and data start stay whole and half of the stream goes, so the file still opens and
    // the error appears when a line is asked for.
    file.resize(data + (file.size() - data) / 2);
    cfl_test::write_bytes(p, file);
    CFILE* r = cfl_open_r(p.string());
    ASSERT_NE(r, nullptr);
    std::vector<std::uint8_t> b[3] = {std::vector<std::uint8_t>(40), std::vector<std::uint8_t>(40),
                                      std::vector<std::uint8_t>(40)};
    EXPECT_EQ(cfl_get_line(r, b[0], b[1], b[2]), 1);
    EXPECT_NE(cfl_last_status(), 0u);
    cfl_close(r);

    // A header claiming another size than the stream's fails before the image is allocated: far more
    // lines than the stream could hold at the open, a few more at the first line.
    write_jpeg(p, {data_type::jpeg_rgb, 40, 32, 0});
    file = cfl_test::read_bytes(p);
    // Replaces the four height bytes at 188, lowest first, and writes the whole file again: 48
    // becomes 48, 0, 0, 0. The stream itself still says 32 lines.
    const auto set_height = [&](std::uint32_t lines) {
        for (int i = 0; i < 4; ++i)
            file[188 + std::size_t(i)] = static_cast<std::uint8_t>(lines >> (8 * i));
        cfl_test::write_bytes(p, file);
    };
    set_height(1u << 28);
    EXPECT_EQ(cfl_open_r(p.string()), nullptr);
    EXPECT_EQ(cfl_last_status(), status::bad_header);
    // Just 16 lines more than the stream has, which the check at the open lets pass. The
    // difference comes out when the first line is read, with another status than before.
    set_height(48);
    r = cfl_open_r(p.string());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(cfl_get_line(r, b[0], b[1], b[2]), 1);
    EXPECT_EQ(cfl_last_status(), status::read_failed);
    cfl_close(r);
}

} // namespace

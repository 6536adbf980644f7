// Symbol fonts as rasters: glyphs written as images and read back, the stored layout, a glyph placed
// in its cell, and refused sizes, counts and indexes.
#include <gtest/gtest.h>

#include "CFL/FONT/font_raster.hpp"
#include "CFL/cfl.hpp"
#include "test_support.hpp"

namespace {

using namespace cfl;

// This one-entry table is installed before each test, so the files here are opened and created
// with the font driver as the only candidate.
const FormatDriver font_only[] = {font_raster::driver()};

// The environment belongs to the whole process, so TearDown removes the variable that SetUp sets;
// the driver table stays installed.
class FontRaster : public ::testing::Test {
  protected:
    void SetUp() override {
        install_driver_table(font_only);
        set_cfl_debug(0);
        setenv("CFL_STANDARD", "10", 1);
    }
    void TearDown() override { unsetenv("CFL_STANDARD"); }
    std::string path(const std::string& n) const { return (cfl_test::scratch_dir() / n).string(); }
};

// Lines are 16-bit words with the low byte first, so the left eight pixels of a word lie in its
// second byte. Pixel 10 is in word 0 with x & 15 = 10, hence byte 0, shifted right by 7 - 2 = 5.
bool pixel(const std::vector<std::uint8_t>& line, int x) {
    return (line[2 * static_cast<std::size_t>(x >> 4) + ((x & 15) < 8 ? 1 : 0)] >> (7 - (x & 7))) & 1;
}
// Only ORs bits in, so the line must start zeroed. Pixel 0 sets 0x80 in byte 1.
void set_pixel(std::vector<std::uint8_t>& line, int x) {
    line[2 * static_cast<std::size_t>(x >> 4) + ((x & 15) < 8 ? 1 : 0)] |=
        static_cast<std::uint8_t>(0x80 >> (x & 7));
}
// Diagonal stripes that shift by one pixel per glyph: a given pixel is set in exactly one of
// glyphs 0, 1 and 2, so a mixed-up glyph, row or column shows.
bool glyph_pixel(int g, int x, int y) {
    return (x + y + g) % 3 == 0;
}

TEST_F(FontRaster, GlyphsWrittenAndReadBack) {
    const auto name = path("three.font");
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    // Eight pixels make one byte per bitmap row, and seven rows give an odd bitmap size, which
    // brings out the padding checked below.
    cfl_set_int(f, field::width, 8);
    cfl_set_int(f, field::height, 7);
    ASSERT_EQ(cfl_set_int(f, field::image_count, 3), 0);
    for (int g = 0; g < 3; ++g) {
        ASSERT_EQ(cfl_set_image(f, g), 0);
        for (int y = 0; y < 7; ++y) {
            std::vector<std::uint8_t> line(2, 0);
            for (int x = 0; x < 8; ++x)
                if (glyph_pixel(g, x, y)) set_pixel(line, x);
            ASSERT_EQ(cfl_put_line(f, line), 0) << g << " " << y;
        }
    }
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);
    const auto b = cfl_test::read_bytes(name);
    ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "FONT");
    // Low byte of the size 260 + 8 * 3 = 284, which is 256 + 28.
    EXPECT_EQ(b[8], 8 * 3 + 260 - 256);
    // The first three map entries hold 1, 2 and 3: the map numbers glyphs from 1, while
    // cfl_set_image counts from 0.
    EXPECT_EQ(b[12] | b[13] << 8 | b[14] << 16, 1 | 2 << 8 | 3 << 16);
    const std::size_t rec = font_raster::records_at;
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(b[rec + 8 * std::size_t(g)], 8 * g)
            << "bitmap offset of glyph " << g; // 7 bytes rounded up to even
        EXPECT_EQ(b[rec + 8 * std::size_t(g) + 2], 8);
        EXPECT_EQ(b[rec + 8 * std::size_t(g) + 7], 7);
    }
    // Three 8-byte records, two bitmaps padded to 8 bytes, and the last one left at its 7 bytes.
    EXPECT_EQ(b.size(), rec + 24 + 16 + 7);
    // The size at offset 4 leaves out the first eight bytes of the file.
    EXPECT_EQ(b[4] | b[5] << 8, static_cast<int>(b.size() - 8));

    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
    std::int32_t count = 0;
    cfl_get_int(in, field::image_count, count);
    EXPECT_EQ(count, 3);
    // Reading out of order shows that a glyph is found by its index and starts at its own first
    // line.
    for (int g : {2, 0, 1}) {
        ASSERT_EQ(cfl_set_image(in, g), 0);
        for (int y = 0; y < 7; ++y) {
            std::vector<std::uint8_t> line(2);
            ASSERT_EQ(cfl_get_line(in, line), 0);
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(pixel(line, x), glyph_pixel(g, x, y)) << g << " " << x << "," << y;
        }
    }
    EXPECT_EQ(cfl_set_image(in, 3), 1);
    EXPECT_EQ(cfl_last_status(), status::no_such_image);
    cfl_close(in);
}

// A hand-made font: one glyph of cell 10 x 12 whose 6 x 8 bitmap sits at left 2, top 3.
TEST_F(FontRaster, BitmapPlacedInItsCell) {
    // Room for one 8-byte record and eight bitmap rows of one byte each.
    std::vector<std::uint8_t> b(font_raster::records_at + 8 + 8, 0);
    std::copy_n("FONT", 4, b.begin());
    b[8] = 8 + 4; // 260 + 8 - 256
    b[9] = 1;
    b[font_raster::map_at + 'A'] = 1;
    const std::size_t r = font_raster::records_at;
    // Bitmap offset 0 in two bytes, bitmap width 6 and height 8, left 2, top 3, then cell width 10
    // and height 12.
    const std::uint8_t record[8] = {0, 0, 6, 8, 2, 3, 10, 12};
    std::copy(record, record + 8, b.begin() + static_cast<std::ptrdiff_t>(r));
    // Row 0 sets all six pixels; the others set one each, and row 6 wraps back to bit 0.
    for (int row = 0; row < 8; ++row)
        b[r + 8 + static_cast<std::size_t>(row)] =
            static_cast<std::uint8_t>(row == 0 ? 0x3F : 1 << (row % 6));
    const auto name = path("placed.font");
    cfl_test::write_bytes(name, b);
    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
    std::int32_t w = 0, h = 0;
    cfl_get_int(in, field::width, w);
    cfl_get_int(in, field::height, h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 12);
    for (int y = 0; y < 12; ++y) {
        std::vector<std::uint8_t> line(2);
        ASSERT_EQ(cfl_get_line(in, line), 0) << y;
        for (int x = 0; x < 10; ++x) {
            bool want = false;
            // Stored rows have their leftmost pixel in bit 0, the reverse of the lines handed out.
            // Row 5 holds only bit 5, so at y = 8 just x = 7 is set; outside the bitmap the cell
            // is blank.
            if (y >= 3 && y < 11 && x >= 2 && x < 8)
                want = (b[r + 8 + static_cast<std::size_t>(y - 3)] >> (x - 2)) & 1;
            EXPECT_EQ(pixel(line, x), want) << x << "," << y;
        }
    }
    cfl_close(in);
}

TEST_F(FontRaster, StatusRecordsOfReadAndWrittenFonts) {
    const auto name = path("stat.font");
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    cfl_stat st;
    st.stat_width = 9, st.stat_height = 5, st.stat_data_type = data_type::bilevel;
    ASSERT_EQ(f->slots.Set_stat(*f, st), 0) << std::hex << f->status;
    EXPECT_EQ(f->width, 9);
    EXPECT_EQ(f->height, 5);
    st.stat_width = 256;
    EXPECT_EQ(f->slots.Set_stat(*f, st), 1);
    EXPECT_EQ(f->status, status::bad_image_size);
    // The width goes back to a valid 9 so that the data type alone can cause the refusal.
    st.stat_width = 9, st.stat_data_type = data_type::bytes;
    EXPECT_EQ(f->slots.Set_stat(*f, st), 1);
    EXPECT_EQ(f->status, status::bad_data);
    // Five lines complete the glyph, which shows that the two refused calls left the 9 x 5 size in
    // force.
    for (int y = 0; y < 5; ++y)
        ASSERT_EQ(cfl_put_line(f, std::vector<std::uint8_t>(2, 0xFF)), 0);
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);

    CFILE* r = cfl_open_r(name);
    ASSERT_NE(r, nullptr);
    cfl_stat got;
    // Values other than zero beforehand prove that Get_stat itself clears these fields.
    got.stat_vlt_type = 2, got.stat_vlt_entries = 16;
    r->status = 0;
    ASSERT_EQ(r->slots.Get_stat(*r, got), 0);
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(got.stat_bits, 1);
    EXPECT_EQ(got.header_value_b, 4);
    EXPECT_EQ(got.stat_vlt_type, 0);
    EXPECT_EQ(got.stat_vlt_entries, 0);
    cfl_close(r);
}

TEST_F(FontRaster, RefusedSizesCountsAndMaps) {
    const auto name = path("refused.font");
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(cfl_set_int(f, field::width, 256), 1);
    EXPECT_EQ(cfl_last_status(), status::bad_image_size);
    // A map entry is one byte counting from 1, so it can name at most 255 glyphs.
    EXPECT_NE(cfl_set_int(f, field::image_count, 256), 0);
    ASSERT_EQ(cfl_set_int(f, field::image_count, 3), 0);
    EXPECT_EQ(cfl_set_image(f, 3), 1);
    cfl_close(f);

    // A map entry naming a glyph beyond the records is refused.
    std::vector<std::uint8_t> b(font_raster::records_at + 8, 0);
    std::copy_n("FONT", 4, b.begin());
    b[font_raster::map_at + 1] = 7;
    cfl_test::write_bytes(name, b);
    EXPECT_EQ(cfl_open_r(name), nullptr);
    EXPECT_NE(cfl_last_status(), 0);
    // At 100 bytes the file ends before the glyph records begin.
    b.resize(100);
    cfl_test::write_bytes(name, b);
    EXPECT_EQ(cfl_open_r(name), nullptr);
}

} // namespace

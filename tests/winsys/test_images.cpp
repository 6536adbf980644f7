/*
 * Checks how window pixels are read and written, as whole images and as rows of dithered colours.
 * The fixture opens window 4 in a fake host, 12 pixels wide, 10 high and filled with 0; the tests
 * call the window layer, then compare the host's pixels or the buffer read back with worked
 * values. RGB set-up is global state, so a test that needs a depth calls RGB_init before it draws.
 */
#include "fake_host.hpp"
#include "winsys/colours.hpp"
#include "winsys/rgb.hpp"
#include "winsys/window_images.hpp"

using namespace winsys;
using winsys_test::WindowLayerTest;

class ImageTest : public WindowLayerTest {
  protected:
    void SetUp() override {
        WindowLayerTest::SetUp();
        init_screen(display_planes);
        reset_rgb();
        host.open(4, 12, 10, 0);
    }
    void TearDown() override {
        // The RGB state outlives the fixture, so it is cleared here as well as in SetUp; otherwise
        // a depth set by one test would reach the next.
        reset_rgb();
        init_screen(display_planes);
        WindowLayerTest::TearDown();
    }
};

TEST_F(ImageTest, RgbWindowsReadFourBytesAPixel) {
    ASSERT_EQ(Set_colour_mode(4, colour_mode_rgb), 0);
    host.windows[4].pixels[0] = rgb_value(1, 2, 3);
    host.windows[4].pixels[1] = rgb_value(4, 5, 6);
    // The window is 12 pixels wide, so element 12 is pixel (0,1), which comes third in the 2 by 2
    // image.
    host.windows[4].pixels[12] = rgb_value(7, 8, 9);
    std::int64_t size = 0;
    Query_image_size(4, 0, 0, 1, 1, 0, size);
    ASSERT_EQ(size, 16);
    std::vector<std::uint8_t> buffer(16);
    ASSERT_EQ(Read_window_image(4, 0, 0, 1, 1, 0, buffer), 0);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Read_window_image(4, 0, 0, 1, 1, 1, buffer), -1);
    EXPECT_EQ(Read_window_image(4, 1, 0, 0, 1, 0, buffer), -1) << "inverted";
    std::vector<std::uint8_t> small(15);
    EXPECT_EQ(Read_window_image(4, 0, 0, 1, 1, 0, small), -1);
}

TEST_F(ImageTest, IndexImagesRoundTripInEveryWidth) {
    const std::uint8_t indices[4] = {4, 8, 9, 10};
    for (int bytes : {1, 2, 4}) {
        // The first byte of each element carries the index. The 0xEE filler must be ignored by the
        // write, and the 0x55 filler below must be replaced by zeros in the read.
        std::vector<std::uint8_t> pixels(4 * static_cast<std::size_t>(bytes), 0xEE);
        for (int i = 0; i < 4; ++i)
            pixels[static_cast<std::size_t>(i) * static_cast<std::size_t>(bytes)] = indices[i];
        ASSERT_EQ(put_index_image(4, 2, 2, 3, 3, pixels, bytes), 0);
        EXPECT_EQ(host.pixel(4, 3, 2), palette_rgb(8));
        std::vector<std::uint8_t> back(pixels.size(), 0x55);
        ASSERT_EQ(read_index_image(4, 2, 2, 3, 3, back, bytes), 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(back[static_cast<std::size_t>(i * bytes)], indices[i]);
            for (int k = 1; k < bytes; ++k)
                EXPECT_EQ(back[static_cast<std::size_t>(i * bytes + k)], 0);
        }
    }
}

TEST_F(ImageTest, LineFormsActOnOneRowOrColumnOnly) {
    std::vector<std::uint8_t> buffer(100, 0x55);
    // Neither one row nor one column: the call still returns 0, so the untouched buffer is the
    // sign that nothing was read.
    EXPECT_EQ(Read_window_line(4, 0, 0, 9, 9, 0, buffer), 0);
    EXPECT_EQ(buffer[0], 0x55) << "nothing read";
    host.windows[4].pixels[0] = palette_rgb(9);
    EXPECT_EQ(Read_window_line(4, 0, 0, 9, 0, 0, buffer), 0);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(Put_window_image(4, 0, 0, 1, 1, 1, buffer), -1);
}

TEST_F(ImageTest, FillRowsRepeatOneRowDitheredByPosition) {
    RGB_gamma = 1.0;
    ASSERT_EQ(RGB_init(0, 8), 8);
    const std::uint8_t r[3] = {128, 40, 200}, g[3] = {128, 90, 10}, b[3] = {128, 250, 60};
    RGB_fill_rows(4, 1, 3, 2, 5, r, g, b);
    int set = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            if (host.pixel(4, x, y) == 0) continue;
            ++set;
            // The colour arrays start at the left edge of the filled area, so column 1 takes entry
            // 0, while the dither uses the window's own x and y.
            int i = x - 1;
            EXPECT_EQ(host.pixel(4, x, y), palette_rgb(cube_pixel_dither(x, y, r[i], g[i], b[i])))
                << x << "," << y;
        }
    EXPECT_EQ(set, 12);
}

TEST_F(ImageTest, LargeCubeFillsCarryMirroredDitherRows) {
    RGB_gamma = 1.0;
    ASSERT_EQ(RGB_init(0, 8), 8);
    std::uint8_t grey[8];
    std::fill(std::begin(grey), std::end(grey), 128);
    RGB_fill_rows(4, 0, 7, 0, 3, grey, grey, grey); // 32 pixels: past the single-pixel limit
    // The dither rows run upside down here: window row 0 takes dither row 3, and row 3 takes row
    // 0.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(host.pixel(4, x, y), palette_rgb(cube_pixel_dither(x, 3 - y, 128, 128, 128)));
}

TEST_F(ImageTest, PutRowsStepThroughTheCallersLines) {
    RGB_gamma = 1.0;
    ASSERT_EQ(RGB_init(0, 24), 24);
    std::uint8_t red[2 * 5], green[2 * 5], blue[2 * 5];
    for (int i = 0; i < 10; ++i) {
        red[i] = static_cast<std::uint8_t>(i * 10);
        green[i] = 1;
        blue[i] = 2;
    }
    RGB_put_rows(4, 0, 1, 0, 1, red, green, blue, 5); // lines 5 bytes apart
    EXPECT_EQ(host.pixel(4, 1, 0), rgb_value(10, 1, 2));
    EXPECT_EQ(host.pixel(4, 0, 1), rgb_value(50, 1, 2));
    RGB_put_span(4, 5, 6, 9, red, green, blue);
    EXPECT_EQ(host.pixel(4, 6, 9), rgb_value(10, 1, 2));
}

TEST_F(ImageTest, RowWritersWaitForTheSetUp) {
    const std::uint8_t v[1] = {255};
    RGB_put_span(4, 0, 0, 0, v, v, v);
    EXPECT_EQ(host.pixel(4, 0, 0), 0u);
}

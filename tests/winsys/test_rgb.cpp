/*
 * Checks how RGB colours map to pixel values at the depths RGB_init can choose: a colour cube,
 * direct colour and sixteen fixed colours. Each test sets the global RGB_gamma, initialises a
 * depth where it needs one and compares pixel values; messages from the layer are collected in
 * notes.
 */
#include <gtest/gtest.h>

#include <string>

#include "winsys/colours.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/rgb.hpp"

using namespace winsys;

class RgbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_host_hooks();
        init_screen(display_planes);
        reset_rgb();
        host_hooks().message_box = [this](MessageBoxKind, std::string_view, std::string_view text) {
            notes += std::string(text);
            return 1;
        };
    }
    void TearDown() override {
        reset_rgb();
        init_screen(display_planes);
        // The message hook captures this fixture, so it must be removed before the fixture goes
        // away.
        reset_host_hooks();
    }
    std::string notes;
};

TEST_F(RgbTest, GammaBytes) {
    RGB_gamma = 2.0;
    // 255 * sqrt(64 / 255) is about 127.8, which rounds to 128; the inverse squares the fraction
    // and returns to 64.
    EXPECT_EQ(Gamma_byte(64), 128);
    EXPECT_EQ(Gamma_byte(0), 0);
    EXPECT_EQ(Gamma_byte(255), 255);
    EXPECT_EQ(Gamma_inverse_byte(128), 64);
}

TEST_F(RgbTest, EightPlanesUseTheColourCube) {
    RGB_gamma = 1.0;
    ASSERT_EQ(RGB_init(0, 8), 8);
    EXPECT_EQ(rgb_depth(), 8);
    EXPECT_EQ(palette_rgb(20), rgb_value(0, 0, 0));
    EXPECT_EQ(palette_rgb(235), rgb_value(255, 255, 255));
    // The cube has six levels per channel and starts at entry 20, with red in steps of 36: 20 + 5
    // * 36 = 200. Grey 128 is level 2.51, rounded to 3: 20 + 3 * (36 + 6 + 1) = 149.
    EXPECT_EQ(RGB_pixel(255, 0, 0), 200u);
    EXPECT_EQ(RGB_pixel(128, 128, 128), 149u);
    int r, g, b;
    RGB_of_pixel(200, r, g, b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    // Level 2 and a fraction: the dither takes level 3 in part of the block only.
    int high = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            high += RGB_pixel_dither(x, y, 128, 128, 128) == 149u;
    EXPECT_EQ(high, 8);
}

TEST_F(RgbTest, FifteenPlanesDitherToFiveBits) {
    RGB_gamma = 1.0;
    ASSERT_EQ(RGB_init(0, 16), 24);
    EXPECT_EQ(rgb_depth(), 15);
    EXPECT_EQ(rgb_window_mode(), colour_mode_rgb);
    // 104 is 13 * 8: with five bits a channel, values come in steps of eight.
    EXPECT_EQ(RGB_pixel(100, 100, 100), rgb_value(104, 104, 104));
    ASSERT_EQ(RGB_init(0, 24), 24) << "a second set-up keeps the claimed mode";
    EXPECT_EQ(rgb_depth(), 24);
    EXPECT_EQ(RGB_pixel(1, 2, 3), rgb_value(1, 2, 3));
}

TEST_F(RgbTest, SixteenColoursMixTheStandardColours) {
    RGB_gamma = 1.0;
    ASSERT_EQ(RGB_init(0, 4), 4);
    EXPECT_DOUBLE_EQ(RGB_gamma, sixteen_colour_gamma);
    EXPECT_EQ(dither16_fill_passes(), 3);
    EXPECT_EQ(RGB_pixel(128, 0, 0), 17u);
    EXPECT_EQ(RGB_pixel(153, 0, 0), 17u);
    // The change from dark to bright red falls between 153 and 154.
    EXPECT_EQ(RGB_pixel(154, 0, 0), 25u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(RGB_pixel_dither(x, y, 0, 0, 0), 16u);
            EXPECT_EQ(RGB_pixel_dither(x, y, 255, 255, 255), 31u);
            EXPECT_EQ(RGB_pixel_dither(x, y, 255, 0, 0), 25u);
            // Mid grey gives the same entry at each position, so it shows no pattern; that entry
            // reads back as 192.
            EXPECT_EQ(RGB_pixel_dither(x, y, 128, 128, 128), 23u) << x << "," << y;
        }
    int r, g, b;
    RGB_of_pixel(23, r, g, b);
    EXPECT_EQ(r, 192);
}

TEST_F(RgbTest, TooFewPlanesSayWhy) {
    EXPECT_EQ(RGB_init(0, 3), 0);
    EXPECT_EQ(rgb_depth(), 0);
    EXPECT_EQ(notes, "RGB_init: too few planes\n");
    EXPECT_EQ(RGB_pixel(9, 9, 9), 0u);
}

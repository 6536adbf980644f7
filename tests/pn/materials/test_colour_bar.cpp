#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "pn/materials/colour_bar.hpp"
#include "pn/materials/colour_model.hpp"
#include "window_fixture.hpp"

using namespace pn;
using material_test::pixel;

TEST(ColourModel, KnownColoursTakeTheirHueWhitenessAndValue) {
    struct row {
        double r, g, b, h, w, v;
    };
    const row rows[] = {
        {1, 0, 0, 0, 0, 1},       {0.5, 0.5, 0.5, 0, 1, 0.5}, {0, 0, 0, 0, 0, 0},
        {1, 1, 0, 1.0 / 6, 0, 1}, {0, 1, 0, 1.0 / 3, 0, 1},   {0, 0, 1, 2.0 / 3, 0, 1},
        {1, 0, 1, 5.0 / 6, 0, 1}, {1, 0.5, 0.5, 0, 0.5, 1},
    };
    for (const row& r : rows) {
        const hwv_colour h = color_rgb_to_hwv(r.r, r.g, r.b);
        EXPECT_NEAR(h.hue, r.h, 1e-12) << r.r << " " << r.g << " " << r.b;
        EXPECT_NEAR(h.whiteness, r.w, 1e-12) << r.r << " " << r.g << " " << r.b;
        EXPECT_NEAR(h.value, r.v, 1e-12) << r.r << " " << r.g << " " << r.b;
    }
}

TEST(ColourModel, RgbToHwvAndBackIsTheIdentity) {
    std::mt19937 random(20);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 2000; ++i) {
        const double r = unit(random), g = unit(random), b = i % 7 == 0 ? 0 : unit(random);
        const hwv_colour h = color_rgb_to_hwv(r, g, b);
        const rgb_colour back = color_hwv_to_rgb(h.hue, h.whiteness, h.value);
        ASSERT_NEAR(back.red, r, 1e-9);
        ASSERT_NEAR(back.green, g, 1e-9);
        ASSERT_NEAR(back.blue, b, 1e-9);
    }
    const rgb_colour yellow = color_hwv_to_rgb(1.0 / 6, 0, 1);
    EXPECT_NEAR(yellow.red, 1, 1e-12);
    EXPECT_NEAR(yellow.green, 1, 1e-12);
    EXPECT_NEAR(yellow.blue, 0, 1e-12);
}

class ColourBar : public material_test::WindowTest {};

TEST_F(ColourBar, GeometryOfTheBackgroundColourFormsBar) {
    auto bar = color_bar_new(window, 0, 15, 50, 450, 90, 0.2, 0.4, 0.6, 0x11);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->bw, 180);
    EXPECT_EQ(bar->g, 30);
    EXPECT_EQ(bar->x0, 15);
    EXPECT_EQ(bar->xs, 195);
    EXPECT_EQ(bar->xr, 285);
    EXPECT_EQ(bar->xe, 465);
    EXPECT_EQ(bar->y0, 50);
    EXPECT_EQ(bar->y1, 80);
    EXPECT_EQ(bar->y2, 110);
    EXPECT_EQ(bar->y3, 140);
    // A height whose remainder by three is 2 moves the bars down by one row.
    auto low = color_bar_new(window, 0, 15, 50, 452, 92, 0.2, 0.4, 0.6, 0);
    EXPECT_EQ(low->y0, 51);
}

TEST_F(ColourBar, DrawsGradientsSwatchAndMarks) {
    auto bar = color_bar_new(window, 0, 15, 50, 450, 90, 1, 0, 0, 0);
    ASSERT_TRUE(bar);
    // Swatch inside holds the colour; its bevel is light at the top-left.
    EXPECT_EQ(pixel(window, 240, 95), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(window, 195, 50), (std::array<int, 3>{221, 238, 238}));
    EXPECT_EQ(pixel(window, 195 + 90 - 1, 50 + 90 - 1), (std::array<int, 3>{0, 0, 0}));
    // The green bar runs from black to green (the mark sits at its left end, value 0).
    const auto green_left = pixel(window, 15 + 10, 80 + 10);
    const auto green_right = pixel(window, 15 + 180 - 3, 80 + 10);
    EXPECT_EQ(green_left[0], 0);
    EXPECT_LT(green_left[1], 20);
    EXPECT_GT(green_right[1], 250);
    EXPECT_EQ(green_right[0], 0);
    // The red mark at value 1: its light column at x0 + (bw - 7) + 2.
    const int m = 15 + (180 - 7) + 2;
    EXPECT_EQ(pixel(window, m, 60), (std::array<int, 3>{221, 238, 238}));
    EXPECT_EQ(pixel(window, m + 1, 60), (std::array<int, 3>{0, 0, 0}));
    // The hue bar is red at its left, green a third along and blue two thirds along.
    const auto hue_left = pixel(window, 285 + 10, 60);
    EXPECT_EQ(hue_left[0], 255);
    const auto hue_green = pixel(window, 285 + 60 + 1, 60);
    EXPECT_EQ(hue_green[1], 255);
    EXPECT_LT(hue_green[0], 10);
    const auto hue_blue = pixel(window, 285 + 120 + 1, 60);
    EXPECT_EQ(hue_blue[2], 255);
    // The whiteness bar starts at the pure hue (red) and ends white.
    EXPECT_EQ(pixel(window, 285 + 10, 90)[0], 255);
    const auto white_end = pixel(window, 465 - 3, 90);
    EXPECT_GT(white_end[1], 245);
    EXPECT_GT(white_end[2], 245);
}

TEST_F(ColourBar, PressesSetOneComponentAndTheOtherSideFollows) {
    auto bar = color_bar_new(window, 0, 15, 50, 450, 90, 1, 0, 0, 0);
    ASSERT_TRUE(bar);
    double r = -1, g = -1, b = -1;
    // Green to its right end: yellow, hue 1/6.
    EXPECT_EQ(color_bar_set_at(*bar, bar->xs - 3, bar->y1 + 5, r, g, b), 0);
    EXPECT_DOUBLE_EQ(r, 1);
    EXPECT_DOUBLE_EQ(g, 1);
    EXPECT_DOUBLE_EQ(b, 0);
    EXPECT_NEAR(bar->values[part_hue], 1.0 / 6, 1e-12);
    EXPECT_EQ(pixel(window, 240, 95), (std::array<int, 3>{255, 255, 0}));
    // The old green mark at the left end is gone: the gradient shows again under it.
    EXPECT_EQ(pixel(window, 15 + 2, 90), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(window, 15 + 4, 90)[0], 0);
    // Value to the left end: black whatever the hue.
    EXPECT_EQ(color_bar_set_at(*bar, bar->xr + 2, bar->y2 + 5, r, g, b), 0);
    EXPECT_DOUBLE_EQ(r, 0);
    EXPECT_DOUBLE_EQ(g, 0);
    EXPECT_DOUBLE_EQ(b, 0);
    // Hue two thirds along: pure blue at full value once value is back at 1.
    color_bar_set_at(*bar, bar->xe - 3, bar->y2 + 5, r, g, b);
    color_bar_set_at(*bar, bar->xr + 2 + (bar->xe - 3 - bar->xr - 2) * 2 / 3, bar->y0 + 5, r, g, b);
    EXPECT_NEAR(r, 0, 0.02);
    EXPECT_NEAR(g, 0, 0.02);
    EXPECT_NEAR(b, 1, 0.02);
}

TEST_F(ColourBar, PressesOffTheBarsLeaveTheColour) {
    auto bar = color_bar_new(window, 0, 15, 50, 450, 90, 0.25, 0.5, 0.75, 0);
    ASSERT_TRUE(bar);
    struct press {
        int x, y, result;
    };
    const press presses[] = {{240, 60, 1}, {240, 139, 1}, {100, 49, 0}, {100, 141, 0}};
    for (const press& p : presses) {
        double r = -1, g = -1, b = -1;
        EXPECT_EQ(color_bar_set_at(*bar, p.x, p.y, r, g, b), p.result) << p.x << "," << p.y;
        EXPECT_DOUBLE_EQ(r, 0.25);
        EXPECT_DOUBLE_EQ(g, 0.5);
        EXPECT_NEAR(b, 0.75, 1e-12);
    }
}

TEST_F(ColourBar, GradientBarRampsAndCarriesItsMark) {
    gauge_bar_draw(window, 10, 10, 0, 0, 0, 265, 21, 1, 1, 1, gauge_no_mark);
    EXPECT_EQ(pixel(window, 10, 10), (std::array<int, 3>{0, 0, 0}));
    // Column i of 256 holds trunc(i x 255 / 256) in fixed point.
    EXPECT_EQ(pixel(window, 10 + 128, 21), (std::array<int, 3>{127, 127, 127}));
    EXPECT_EQ(pixel(window, 265, 15)[0], 254);
    EXPECT_EQ(pixel(window, 10, 22), (std::array<int, 3>{0, 0, 0})) << "nothing below the bar";
    gauge_bar_draw(window, 10, 30, 0.35, 0.35, 0.35, 109, 35, 0.35, 0.35, 0.35, 0.5);
    // n = 100: the mark's columns start at trunc(95 x 0.5 + 0.5) + 1 - 1 = 48.
    EXPECT_EQ(pixel(window, 10 + 48, 32), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(window, 10 + 49, 32), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(window, 10 + 50, 32), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(window, 10 + 47, 32), (std::array<int, 3>{89, 89, 89}));
}

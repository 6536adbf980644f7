/*
 * Checks the palette, the screen and colour queries and the claim on the direct colour mode at
 * several screen depths. Each test starts with init_screen, since the palette and the capabilities
 * depend on the number of planes. That state outlives a test, so tear-down sets the display's own
 * depth again.
 */
#include <gtest/gtest.h>

#include "winsys/colours.hpp"
#include "winsys/virtual_screen.hpp"

using namespace winsys;

class ColourTest : public ::testing::Test {
  protected:
    void TearDown() override { init_screen(display_planes); }
};

TEST_F(ColourTest, TrueColourScreenReportsIndexAndDirectCapabilities) {
    init_screen(display_planes);
    EXPECT_EQ(screen_planes(), 24);
    EXPECT_EQ(largest_index(), 255u);
    std::array<ScreenRecord, screen_table_size> screens{};
    Query_screens(screens);
    EXPECT_EQ(screens[0][1], 8);
    EXPECT_EQ(screens[0][9], 0x102);
    EXPECT_EQ(screens[0][10], 256);
    EXPECT_EQ(screens[0][7], screen_max_x() + 1);
    EXPECT_EQ(screens[0][8], screen_max_y() + 1);
    for (int i = 1; i < screen_table_size; ++i)
        EXPECT_EQ(screens[i][0], -1);
    ColourCaps caps;
    Query_colour_caps(0, colour_kind_rgb, caps);
    EXPECT_EQ(caps.supported, 1);
    EXPECT_EQ(caps.depth, 24);
    EXPECT_EQ(caps.pixel_bytes, 4);
    EXPECT_EQ(Query_colour_caps(1, colour_kind_rgb, caps), -1);
    EXPECT_EQ(palette_rgb(255), rgb_value(255, 255, 255));
    EXPECT_EQ(palette_rgb(1), rgb_value(238, 238, 221));
}

TEST_F(ColourTest, SixteenColourScreenHasStandardColoursAbove) {
    init_screen(4);
    EXPECT_EQ(palette_size(), 32);
    // The standard colours follow the 16 indexed ones, so standard colour 9 sits in slot 25 of 32.
    EXPECT_EQ(palette_rgb(16 + 9), rgb_value(255, 0, 0));
    EXPECT_EQ(palette_rgb(15), rgb_value(255, 255, 255)) << "the largest index is white";
    const ColourCell* cells = nullptr;
    int count = 0;
    Query_default_colours(cells, count);
    EXPECT_EQ(count, 14);
    EXPECT_EQ(cells[0].slot, 1);
    EXPECT_EQ(cells[0].red, 0xFFFF);
    int mode = 0;
    EXPECT_EQ(Claim_colour_mode(colour_mode_rgb, mode), -1);
}

TEST_F(ColourTest, PaletteCellsRoundTripThroughTheHighBytes) {
    init_screen(8);
    // Slot 300 is past the largest index, 255, so the write reports -1, yet slot 40 is written, as
    // the read below shows.
    ColourCell cells[2] = {{40, 0xFF00, 0x0012, 0x8034}, {300, 1, 2, 3}};
    EXPECT_EQ(write_palette(0, cells), -1);
    ColourCell back[1];
    ASSERT_EQ(Read_palette(0, back, 40), 0);
    // Just the high byte of each part is kept and repeated on reading: 0xFF00 gives 0xFFFF, 0x0012
    // gives 0, and 0x8034 gives 0x8080, which is 32896.
    EXPECT_EQ(back[0].red, 65535);
    EXPECT_EQ(back[0].green, 0);
    EXPECT_EQ(back[0].blue, 32896);
    ColourCell beyond[2];
    // Two cells from slot 255 would reach slot 256, so the read is refused.
    EXPECT_EQ(Read_palette(0, beyond, 255), -1);
    EXPECT_EQ(nearest_palette_index(rgb_value(255, 0, 0)), 8u);
}

TEST_F(ColourTest, DirectModeIsClaimedOnce) {
    init_screen(display_planes);
    int mode = 0;
    EXPECT_EQ(Claim_colour_mode(colour_mode_rgb, mode), 0);
    EXPECT_EQ(mode, colour_mode_rgb);
    // A second claim fails while the first is held, and a second release fails once nothing is
    // held.
    EXPECT_EQ(Claim_colour_mode(colour_mode_rgb, mode), -1);
    EXPECT_EQ(Release_colour_mode(colour_mode_rgb), 0);
    EXPECT_EQ(Release_colour_mode(colour_mode_rgb), -1);
}

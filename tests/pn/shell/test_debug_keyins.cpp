#include <gtest/gtest.h>

#include "pn/render/update.hpp"
#include "pn/shell/debug_keyins.hpp"

namespace {

TEST(DebugKeyins, TimingWaitsForTheSwitchAndStopsWithIt) {
    reset_debug_keyins();
    timing_on(0);
    EXPECT_FALSE(debug_keyins().update_timing);
    kvqt_on(0);
    timing_on(0);
    EXPECT_TRUE(debug_keyins().update_timing);
    EXPECT_EQ(render_frame().update_timing, 1);
    kvqt_off(0);
    EXPECT_FALSE(debug_keyins().update_timing);
    EXPECT_EQ(render_frame().update_timing, 0);
    kvqt_on(0); // does not restart the reports
    EXPECT_FALSE(debug_keyins().update_timing);
    timing_off(0);
    reset_debug_keyins();
}

TEST(TileRedraw, FillsOnlyWhatLiesOutsideTheImage) {
    // A tile wholly inside the image: no fill, drawn over its own box.
    tile_plan inside = tile_redraw_plan({0, 0, 99, 49, 50, 100, 50});
    EXPECT_EQ(inside.fills, 0);
    EXPECT_EQ(inside.draw[2], 99);
    EXPECT_EQ(inside.draw[3], 49);
    // The last tile of a 150 x 120 image in tiles of 100 x 100: 50 columns and 20 rows inside.
    tile_plan corner = tile_redraw_plan({100, 100, 199, 199, 120, 50, 20});
    ASSERT_EQ(corner.fills, 2);
    EXPECT_EQ(corner.fill[0][0], 149);
    EXPECT_EQ(corner.fill[0][3], 119);
    EXPECT_EQ(corner.fill[1][1], 119);
    EXPECT_EQ(corner.fill[1][3], 199);
    // The drawing is lifted by the image height less the tile's height.
    EXPECT_EQ(corner.draw[1], 100 - 20);
    EXPECT_EQ(corner.draw[3], 119 - 20);
}

} // namespace

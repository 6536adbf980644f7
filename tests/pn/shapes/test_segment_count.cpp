/*
 * Checks how many chords a curve gets from its size on the screen. The views are built by hand, so
 * the expected pixel radius follows from a scale or a depth. The cases go from whole circles in a
 * parallel view, through the table behind them, to part circles, coarse display, perspective and
 * moved display sets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "pn/shapes/segment_count.hpp"

namespace {

view_record parallel_view(float pixels_per_unit) {
    view_record v;
    v.perspective = 0;
    v.proj_scale = pixels_per_unit;
    return v;
}

TEST(SegmentCount, FullCircleCountsFollowTheProjectedRadius) {
    struct row {
        float radius_px;
        int chords;
    };
    const row rows[] = {{1, 4},   {2, 5},    {3, 6},    {4, 7},    {5, 7},    {10, 10},  {20, 15},
                        {50, 23}, {100, 32}, {150, 39}, {199, 45}, {200, 45}, {511, 72}, {5000, 72}};
    const view_record v = parallel_view(1);
    for (const row& r : rows)
        EXPECT_EQ(segment_count(v, r.radius_px, 0, {}, nullptr, segment_kind::full_circle, nullptr), r.chords)
            << "radius " << r.radius_px;
}

TEST(SegmentCount, TableRowsKeepTheSagittaWithinHalfAPixel) {
    // Every entry is the least count whose chords stay within half a pixel of the circle.
    for (int r = 2; r < 200; ++r) {
        // For r = 10, ten chords leave 10 * (1 - cos 18°) = 0.49 pixels and nine leave 0.60, so 10
        // is the least. The loop starts at 2 because at radius 1 three chords already leave just
        // 0.5, while the count expected there is 4.
        int n = segment_table[std::size_t(r)];
        EXPECT_LE(r * (1 - std::cos(std::numbers::pi / n)), 0.5 + 1e-9) << r;
        EXPECT_GT(r * (1 - std::cos(std::numbers::pi / (n - 1))), 0.5) << r;
    }
    EXPECT_EQ(segment_table[213], segment_table[214]);
    EXPECT_EQ(segment_table[231], 71);
}

TEST(SegmentCount, KindsScaleAndCoarseDisplayHalves) {
    view_record v = parallel_view(1);
    const float quarter = float(std::numbers::pi / 2);
    EXPECT_EQ(segment_count(v, 100, 100, {}, nullptr, segment_kind::half_circle, nullptr), 16);
    // A radius of 100 takes 32 chords for the full circle; a sweep of a quarter turn takes 32 / 4
    // = 8.
    EXPECT_EQ(segment_count(v, 100, 100, {}, nullptr, 7, &quarter), 8);
    v.display_quality = 2;
    EXPECT_EQ(segment_count(v, 100, 100, {}, nullptr, segment_kind::full_circle, nullptr), 16);
    EXPECT_EQ(segment_count(v, 100, 100, {}, nullptr, segment_kind::half_circle, nullptr), 8);
}

TEST(SegmentCount, TinyCurvesAndPointsBehindTheEye) {
    view_record v = parallel_view(1);
    EXPECT_EQ(segment_count(v, 0.4f, 0, {}, nullptr, segment_kind::full_circle, nullptr), 0);
    EXPECT_EQ(segment_count(v, 0.5f, 0, {}, nullptr, segment_kind::half_circle, nullptr), 2);
    EXPECT_EQ(segment_count(v, 0, 0, {}, nullptr, segment_kind::full_circle, nullptr), 0);

    view_record p;
    p.perspective = 1;
    p.eye_f = {0, 0, 10};
    p.axis3_f = {0, 0, -1};
    p.screen_dist = 1000;
    p.display_quality = 3;
    // At depth 10 a radius of 1 is 100 pixels: 32 chords, halved by the coarse display.
    EXPECT_EQ(segment_count(p, 1, 1, {0, 0, 0}, nullptr, segment_kind::full_circle, nullptr), 16);
    // Behind the eye: the most chords, neither halved nor scaled.
    EXPECT_EQ(segment_count(p, 1, 1, {0, 0, 20}, nullptr, segment_kind::half_circle, nullptr), 72);
    // A moved display set is measured where it is drawn.
    dset_move move;
    move.moved = 1;
    // The translation stands in the last column: 20 along z carries the point from depth 10 to 10
    // behind the eye.
    move.transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 20}, {0, 0, 0, 1}}};
    EXPECT_EQ(segment_count(p, 1, 1, {0, 0, 0}, &move, segment_kind::full_circle, nullptr), 72);
}

} // namespace

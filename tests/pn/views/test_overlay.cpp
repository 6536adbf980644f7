/*
 * Checks the markers, bands and view cone drawn over a window's picture, along with the clipping
 * and circle helpers. Most tests copy a window's pixels, change the overlay state, and count the
 * pixels that differ. Drawing takes both the view and the main view, because the cone shown in the
 * other views comes from the main view's eye. Overlay state is global, and clearing it has to
 * bring back the picture underneath.
 */
#include <gtest/gtest.h>

#include "views_fixture.hpp"

using base::Vec3;
using base::Vec3f;
using views_test::Views;

namespace {

using Overlay = Views;

TEST_F(Overlay, CircleSegmentsFollowThePixelRadius) {
    struct Case {
        int radius, segments;
    };
    // The sign of the radius is ignored, and 0 gives no segments. The count does not simply grow:
    // it is 40 at 143 and 150 but back to 36 at 151, so both sides of these steps are listed.
    const Case cases[] = {{0, 0},    {1, 8},    {9, 8},    {10, 12},  {-10, 12}, {142, 36},
                          {143, 40}, {150, 40}, {151, 36}, {648, 80}, {700, 80}};
    for (const Case& c : cases)
        EXPECT_EQ(overlay_circle_segments(c.radius), c.segments) << c.radius;
}

TEST_F(Overlay, SegmentsAreClippedOnTheUnclippedSegmentAndDropWhollyOutside) {
    // The plan view shows x and y from -100 to 100 at one pixel a unit, north up.
    const view_record& plan = view_at(view_plan);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(view_clip_segment(plan, Vec3f{-300, 0, 0}, Vec3f{300, 0, 0}, x1, y1, x2, y2), 1);
    EXPECT_NEAR(x1, 0, 1);
    EXPECT_NEAR(x2, 200, 1);
    EXPECT_EQ(y1, 100);
    EXPECT_EQ(y2, 100);
    // World y points up and window rows run down from the centre at 100, so y = 50 lands on row 50
    // and y = -50 on row 150.
    ASSERT_EQ(view_clip_segment(plan, Vec3f{0, 50, 0}, Vec3f{0, -50, 0}, x1, y1, x2, y2), 1);
    EXPECT_EQ(x1, 100);
    EXPECT_EQ(y1, 50);
    EXPECT_EQ(y2, 150);
    EXPECT_EQ(view_clip_segment(plan, Vec3f{150, -50, 0}, Vec3f{150, 50, 0}, x1, y1, x2, y2), 0);
    // The previous call left nonzero values in these variables, so the zeros show that a dropped
    // segment clears its outputs.
    EXPECT_EQ(x1 | y1 | x2 | y2, 0);
}

TEST_F(Overlay, AMarkerShowsOnlyInItsViewsAndClearingPutsThePictureBack) {
    view_record& plan = view_at(view_plan);
    view_record& elev = view_at(view_elevation);
    const auto blank_plan = pixels(plan), blank_elev = pixels(elev);
    overlay_marker_set(1, overlay_in::plan, overlay_colour::yellow, {20, 30, 0});
    overlay_redraw(plan, view_at(view_main));
    overlay_redraw(elev, view_at(view_main));
    const auto marked = pixels(plan);
    // Two strokes of 30 by 2 pixels make 120, less the 4 they share at the crossing: 116.
    EXPECT_GT(changed(blank_plan, marked), 100) << "a cross of two 30-pixel strokes, two pixels wide";
    // The marker's centre lies 20 right and 30 up of the window centre.
    int w = 0, h = 0;
    auto span = winsys::window_pixels(plan.window, w, h);
    // Pixels are stored row by row, so the index is row times width plus column: row 100 - 30 =
    // 70, column 100 + 20 = 120.
    EXPECT_NE(span[std::size_t((100 - 30) * w + 120)], blank_plan[std::size_t((100 - 30) * w + 120)]);
    overlay_redraw(plan, view_at(view_main));
    EXPECT_EQ(changed(marked, pixels(plan)), 0) << "a second redraw leaves the same picture";
    // The elevation view shows the main view's cone but not the plan-only marker at (20, 0, 30).
    auto elev_span = winsys::window_pixels(elev.window, w, h);
    EXPECT_EQ(elev_span[std::size_t((100 - 30) * w + 120)], blank_elev[std::size_t((100 - 30) * w + 120)]);

    overlay_marker_clear(1);
    EXPECT_EQ(overlay_globals().markers[1].views, 0);
    const auto cleared = pixels(plan);
    // Read without another overlay_redraw, so clearing itself repairs the window. Just the
    // marker's pixel is compared, because the blank copy was taken before the cone was drawn.
    EXPECT_EQ(cleared[std::size_t((100 - 30) * w + 120)], blank_plan[std::size_t((100 - 30) * w + 120)]);
}

TEST_F(Overlay, TheConeShowsOnlyForAPerspectiveMainView) {
    view_record& plan = view_at(view_plan);
    const auto blank = pixels(plan);
    overlay_redraw(plan, view_at(view_main));
    const auto with_cone = pixels(plan);
    EXPECT_GT(changed(blank, with_cone), 50);
    // The cone is still in the window at this point, so the next redraw has to remove it as well
    // as not draw a new one.
    view_at(view_main).perspective = 0;
    overlay_redraw(plan, view_at(view_main));
    EXPECT_EQ(changed(blank, pixels(plan)), 0);
    // Looking straight down there is no horizontal side vector: no cone either.
    view_record& m = view_at(view_main);
    m.perspective = 1;
    m.eye = {0, 0, 100};
    overlay_redraw(plan, m);
    EXPECT_EQ(changed(blank, pixels(plan)), 0);
}

TEST_F(Overlay, BandsAreStoredDrawnAndClearedPerView) {
    view_record& plan = view_at(view_plan);
    const auto blank = pixels(plan);
    view_at(view_main).perspective = 0; // no cone in the way
    // In the window this runs from (50, 150) to (150, 50).
    overlay_band_set(view_plan, {-50, -50, 0}, {50, 50, 0});
    EXPECT_TRUE(overlay_globals().bands[view_plan].on);
    overlay_redraw(plan, view_at(view_main));
    EXPECT_GT(changed(blank, pixels(plan)), 20);
    overlay_bands_clear();
    EXPECT_FALSE(overlay_globals().bands[view_plan].on);
    // No redraw comes between the clear and this check: overlay_bands_clear has to switch the band
    // off and restore the pixels under it.
    EXPECT_EQ(changed(blank, pixels(plan)), 0);
}

} // namespace

/*
 * Checks how a live view record is captured into a saved_view and recalled from it. Live points
 * are relative to the origin 1000 2000 300, while saved points are absolute, so each crossing
 * shifts them. The tests set up the shared view records, camera globals, design range and level
 * masks, call vw_capture or vw_recall, then look at the state left behind. Recall also repairs its
 * input: it limits settings, separates coincident points and keeps points inside the 32-bit design
 * space.
 */
#include <cmath>
#include <limits>

#include "pn/render/camera.hpp"
#include "test_views_fixture.hpp"

namespace {

class Capture : public SavedViewsTest {};

TEST_F(Capture, MainViewRoundTripsEveryField) {
    view_record& r = view_at(view_main);
    r.eye = {12, -340, 56};
    r.target = {100, 200, 7};
    // Half of the 640 pixel width is 320, seen under half of the cone, so the distance is 320 /
    // tan 30, about 554.
    r.screen_dist = 320 / std::tan(30 * M_PI / 180); // 60 degree cone
    r.near_clip = 5;
    r.far_clip = 900;
    r.ambient = 0.4;
    r.brightness = 2.5;
    r.background = 0x336699;
    r.display_quality = quality_coarse_facets;
    r.view_flags = view_display::shaded | view_display::sun_north;
    r.stereo_sep = 7;
    r.stereo_focal = 444;
    // The four entries are the cosine and sine of the horizontal angle, then the cosine and sine
    // of the second angle. The saved view holds degrees instead, so 0.5 radians is captured as
    // about 28.65.
    camera_globals().sun_angles = {float(std::cos(0.5)), float(std::sin(0.5)), float(std::cos(0.25)),
                                   float(std::sin(0.25))};
    saved_view v;
    ASSERT_TRUE(vw_capture(v, view_main, false));
    EXPECT_EQ(v.eye_x, 1012);
    EXPECT_EQ(v.eye_y, 2000 - 340);
    EXPECT_EQ(v.center_z, 307);
    EXPECT_NEAR(v.persp_angle, 60, 1e-3);
    EXPECT_NEAR(v.sun_horiz_angle, 0.5 * 180 / M_PI, 1e-3);

    view_record fresh;
    fresh.width = 640;
    fresh.height = 480;
    // The live record and the sun are overwritten here, so the fields checked below with literal
    // values must come from the saved view. The pixel size is set again because a fresh record
    // need not have it.
    view_at(view_main) = fresh;
    camera_globals().sun_angles = {1, 0, 1, 0};
    ASSERT_EQ(vw_recall(v, view_main, false, recall_bit::all, false), 0);
    const view_record& b = view_at(view_main);
    EXPECT_EQ(b.eye, (base::Vec3{12, -340, 56}));
    EXPECT_EQ(b.target, (base::Vec3{100, 200, 7}));
    EXPECT_NEAR(b.screen_dist, r.screen_dist, 1e-3);
    EXPECT_EQ(b.near_clip, 5);
    EXPECT_EQ(b.far_clip, 900);
    EXPECT_NEAR(b.ambient, 0.4, 1e-6);
    EXPECT_NEAR(b.brightness, 2.5, 1e-6);
    EXPECT_EQ(b.background, 0x336699u);
    EXPECT_EQ(b.display_quality, quality_coarse_facets);
    EXPECT_EQ(b.view_flags, view_display::shaded | view_display::sun_north);
    EXPECT_EQ(b.stereo_sep, 7);
    EXPECT_EQ(b.stereo_focal, 444);
    EXPECT_NEAR(camera_globals().sun_angles[1], std::sin(0.5), 1e-6);
    EXPECT_NEAR(camera_globals().sun_angles[3], std::sin(0.25), 1e-6);
}

TEST_F(Capture, RecallKeepsValuesInTheirRanges) {
    struct Case {
        float cone, ambient, brightness;
        double cone_out, ambient_out, brightness_out;
    };
    const float nan = std::nanf("");
    // A value that is not a number leaves the setting of the case before.
    const Case cases[] = {{1.5f, -5, 12, 2, 0, 10},
                          {170, 250, 3, 160, 1.0, 3},
                          {90, 50, -1, 90, 0.5, 0},
                          {nan, nan, nan, 90, 0.5, 0}};
    for (const auto& c : cases) {
        saved_view v;
        v.eye_x = 1000;
        v.eye_y = 1900;
        v.center_x = 1000;
        v.center_y = 2000;
        v.persp_angle = c.cone;
        v.ambient = c.ambient;
        v.brightness = c.brightness;
        vw_recall(v, view_main, false, recall_bit::all, false);
        const view_record& r = view_at(view_main);
        // This turns the distance back into the full cone in degrees: twice the half angle, times
        // 180 / pi, hence the 360.
        EXPECT_NEAR(std::atan(320 / r.screen_dist) * 360 / M_PI, c.cone_out, 1e-6) << c.cone;
        EXPECT_NEAR(r.ambient, c.ambient_out, 1e-9) << c.ambient;
        EXPECT_NEAR(r.brightness, c.brightness_out, 1e-9) << c.brightness;
    }
}

TEST_F(Capture, CoincidentEyeAndCentreAreMovedApart) {
    saved_view v;
    v.eye_x = v.center_x = 1000;
    v.eye_y = v.center_y = 2000;
    v.eye_z = v.center_z = 300;
    vw_recall(v, view_main, false, recall_bit::all, false);
    // Equal points give no line of sight. When both are recalled the eye stays and the target goes
    // 10 up.
    EXPECT_EQ(view_at(view_main).target.z, 10);
    EXPECT_EQ(view_at(view_main).eye.z, 0);
    view_at(view_main).target = {0, 0, 0};
    vw_recall(v, view_main, false, recall_bit::eye, false);
    // When only the eye is recalled the target must stay, so the eye goes 10 down instead.
    EXPECT_EQ(view_at(view_main).eye.z, -10);
}

TEST_F(Capture, ARecallAtTheEdgeOfTheDesignSpaceStaysInside) {
    // Eye and centre on the top and bottom of the space: the points moved apart stay inside.
    saved_view top;
    top.eye_z = top.center_z = std::numeric_limits<std::int32_t>::max();
    view_record& m = view_at(view_main);
    vw_recall(top, view_main, false, recall_bit::all, false);
    // Saved z is absolute, so the top of the space is 300 lower in live coordinates. Moving the
    // target 10 up would leave the space, so it goes 10 down.
    EXPECT_EQ(m.eye.z, 2147483647.0 - 300);
    EXPECT_EQ(m.target.z, 2147483647.0 - 300 - 10);
    saved_view bottom;
    bottom.eye_z = std::numeric_limits<std::int32_t>::min();
    // This target coincides with the recalled eye, whose saved x and y of 0 are -1000 and -2000 in
    // live coordinates. At the bottom the eye has to go up, not down.
    m.target = {-1000, -2000, -2147483648.0 - 300};
    vw_recall(bottom, view_main, false, recall_bit::eye, false);
    EXPECT_EQ(m.eye.z, -2147483648.0 - 300 + 10);
    EXPECT_EQ(m.target.z, -2147483648.0 - 300);

    // A target left beyond the space by an earlier setter is brought in when only the eye is
    // recalled, the line of sight keeping its direction.
    m.target = {0, 3e9, 0};
    saved_view eye_only;
    eye_only.eye_x = 1000, eye_only.eye_y = 2000, eye_only.eye_z = 300;
    vw_recall(eye_only, view_main, false, recall_bit::eye, false);
    EXPECT_EQ(m.eye, (base::Vec3{0, 0, 0}));
    EXPECT_EQ(m.target, (base::Vec3{0, 2147483647.0 - 2000, 0}));

    // A design reaching the top of the space: the plan view's eye stands at the edge, not beyond,
    // and the visible width is kept.
    range_low = {0, 0, 0};
    range_high = {10, 10, 2147483647.0 - 300};
    view_record& p = view_at(view_plan);
    p.eye = {5, 5, 100};
    p.target = {5, 5, 0};
    p.screen_dist = 320;
    // No recall bits are set, yet a plan recall still refits the depth to the design range.
    vw_recall(saved_view{}, view_plan, false, 0, false);
    EXPECT_EQ(p.eye.z, 2147483647.0 - 300);
    // The visible width is pixels times depth over screen distance: 640 * 100 / 320 = 200 before
    // the recall, so 200 is expected after it.
    EXPECT_NEAR(p.width * (p.eye.z - p.target.z) / p.screen_dist, 200, 1e-6);
}

TEST_F(Capture, StereoUnchangedWithoutASeparation) {
    view_at(view_main).stereo_sep = 3;
    view_at(view_main).stereo_focal = 30;
    saved_view v;
    // The separation is not set in the saved view, so its focal distance of 99 must be ignored as
    // well.
    v.stereo_focal_dist = 99;
    vw_recall(v, view_main, false, recall_bit::all, false);
    EXPECT_EQ(view_at(view_main).stereo_sep, 3);
    EXPECT_EQ(view_at(view_main).stereo_focal, 30);
}

TEST_F(Capture, FarEyeIsMovedInAlongTheLineOfSight) {
    view_record& r = view_at(view_main);
    r.target = {0, 0, 0};
    // Both coordinates matter here: 3e9 exceeds the 32-bit limit, and cutting x alone would turn
    // the line of sight.
    r.eye = {3e9, 1.5e9, 0};
    saved_view v;
    vw_capture(v, view_main, false);
    EXPECT_GT(v.eye_x, 0);
    EXPECT_LE(double(v.eye_x), 2147483647.0);
    // Still on the line through the target: north over east is the original 1:2.
    EXPECT_NEAR(double(v.eye_y - 2000) / double(v.eye_x - 1000), 0.5, 1e-6);
}

TEST_F(Capture, PlanRecallRecentresDepthAndKeepsTheVisibleWidth) {
    view_record& p = view_at(view_plan);
    p.eye = {5, 6, 100};
    p.target = {5, 6, 0};
    p.screen_dist = 320;
    saved_view v;
    vw_capture(v, view_plan, false);
    EXPECT_EQ(v.eye_x, 200); // 640 pixels over 100 units at 320 pixels
    vw_recall(v, view_plan, false, 0, false);
    EXPECT_EQ(p.target.z, 10);
    EXPECT_EQ(p.eye.z, 50);
    // The depth falls from 100 to 40, so the screen distance must fall from 320 to 128 to keep 640
    // * 40 / 128 = 200.
    EXPECT_NEAR(p.width * (p.eye.z - p.target.z) / p.screen_dist, 200, 1e-9);
    // A width of 0 from a damaged file leaves the width alone.
    v.eye_x = 0;
    double before = p.screen_dist;
    // The saved width is a divisor when the screen distance is worked out, so 0 cannot be applied.
    vw_recall(v, view_plan, false, recall_bit::all, false);
    EXPECT_EQ(p.screen_dist, before);
}

TEST_F(Capture, EqualLevelDisplaysShareOneLevelSet) {
    level_files = 3;
    masks[{0, 0}] = {0xFFFFFFFF, 0xFFFFFFFF};
    // Bit 0 stands for level 1, so clearing bit 4 (0x10) turns off level 5.
    masks[{1, 0}] = {0xFFFFFFEF, 0xFFFFFFFF}; // level 5 off
    masks[{2, 0}] = {0xFFFFFFEF, 0xFFFFFFFF};
    saved_view a, b, c;
    vw_capture(a, view_main, true);
    vw_capture(b, view_main, true);
    EXPECT_GE(a.levels, 0);
    EXPECT_EQ(a.levels, b.levels);
    ASSERT_EQ(vw_data().level_sets.size(), 1u);
    masks[{1, 0}] = {0xFFFFFFFF, 0xFFFFFFFF};
    masks[{2, 0}] = {0xFFFFFFFF, 0xFFFFFFFF};
    vw_capture(c, view_main, true);
    // With all levels on in each file no level set is needed, and -1 records that. Recalling c
    // further down turns level 5 on again.
    EXPECT_EQ(c.levels, -1);

    // Recalling a puts level 5 back off for files 1 and 2; a second recall changes nothing and
    // does not visit the objects again.
    vw_recall(a, view_main, true, recall_bit::all, false);
    EXPECT_EQ(masks[std::make_pair(2, 0)].first, 0xFFFFFFEFu);
    EXPECT_EQ(levels_applied, 1);
    vw_recall(a, view_main, true, recall_bit::all, false);
    EXPECT_EQ(levels_applied, 1);
    vw_recall(c, view_main, true, recall_bit::all, false);
    EXPECT_EQ(masks[std::make_pair(1, 0)].first, 0xFFFFFFFFu);
}

TEST_F(Capture, ViewsSortByFrameThenName) {
    view_group g;
    // Frame 10 is added as b before a, so keeping the insertion order among equal frames would
    // fail.
    for (auto [num, name] : {std::pair{10, "b"}, {0, "z"}, {10, "a"}}) {
        saved_view& v = vw_view_new(g);
        v.num = num;
        v.name = name;
    }
    vw_group_sort_views(g);
    EXPECT_EQ(g.views[0]->name, "z");
    EXPECT_EQ(g.views[1]->name, "a");
    EXPECT_EQ(g.views[2]->name, "b");
}

TEST_F(Capture, BadViewNumbersChangeNothing) {
    saved_view v;
    // The two calls signal failure differently: recall returns 0 for success and -1 here, while
    // capture returns false.
    EXPECT_EQ(vw_recall(v, 3, false, recall_bit::all, false), -1);
    EXPECT_FALSE(vw_capture(v, -1, false));
}

} // namespace

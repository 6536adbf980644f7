#include <gtest/gtest.h>

#include "base/format.hpp"

#include "platform/strip.hpp"
#include "pn/shell/app.hpp"
#include "pn/views/design_space.hpp"
#include "pn/views/view_commands.hpp"
#include "winsys/frame_fixture.hpp"

namespace {

view_record made(int flags) {
    view_record v;
    v.width = 400;
    v.screen_dist = 1200;
    v.view_flags = flags;
    return v;
}

TEST(ViewPlacement, EyeBackAlongTheViewDirection) {
    view_record main = made(0), plan = made(view_display::plan);
    const base::Vec3 low{0, 0, 0}, high{10, 20, 4};
    view_place_eye(main, low, high);
    view_place_eye(plan, low, high);
    EXPECT_EQ(main.target, (base::Vec3{5, 10, 2}));
    // Three times the x extent: the eye distance is extent * screen distance / width.
    EXPECT_EQ(main.eye, (base::Vec3{5, 10 - 30, 2}));
    EXPECT_EQ(plan.eye, (base::Vec3{5, 10, 2 + 30}));
    EXPECT_EQ(plan.up, (base::Vec3{0, 1, 0}));
}

TEST(ViewPlacement, NoXExtentFallsBackToTheLargestExtentOrOne) {
    view_record flat = made(0), point = made(0);
    view_place_eye(flat, {3, 0, 0}, {3, 8, 2});
    view_place_eye(point, {1, 1, 1}, {1, 1, 1});
    EXPECT_EQ(flat.eye, (base::Vec3{3, 4 - 24, 1}));
    EXPECT_EQ(point.eye, (base::Vec3{1, 1 - 3, 1}));
}

TEST(ViewPlacement, AStartViewLookingStraightDownIsNudgedOffTheVertical) {
    // The start view of the view file replaces the placed eye; only then can the nudge see it.
    view_record main = made(0);
    main.view_number = view_main;
    main.height = 300;
    view_place_eye(main, {0, 0, 0}, {10, 20, 4});
    view_start_camera(main, [&](int number) {
        EXPECT_EQ(number, view_main);
        main.target = {5, 10, 0};
        main.eye = {5, 10, 100};
        return true;
    });
    EXPECT_NEAR(main.eye.y, 10 - main_view_vertical_nudge * 100, 1e-12);
    EXPECT_EQ(main.eye.x, 5);
    EXPECT_EQ(main.eye.z, 100);
    // The camera was set up from the nudged eye: its rows are defined.
    EXPECT_NEAR(base::length(main.axes[0]), 1, 1e-9);
    EXPECT_NEAR(base::length(main.axes[2]), 1, 1e-9);

    view_record plan = made(view_display::plan);
    plan.view_number = view_plan;
    plan.height = 300;
    view_place_eye(plan, {0, 0, 0}, {10, 20, 4});
    const base::Vec3 placed = plan.eye;
    view_start_camera(plan, nullptr);
    EXPECT_EQ(plan.eye, placed) << "only the main view is nudged";
}

// Holding a start view may say why in the message strip: the frame is there.
using StartViewPlacement = frame_test::Frame;

TEST_F(StartViewPlacement, AStartViewIsHeldInsideTheDesignSpace) {
    // A range 2e9 wide: three times its width back, the eye would stand far beyond the space.
    auto fresh_main = [] {
        view_record v = made(0);
        v.view_number = view_main;
        v.height = 300;
        v.perspective = 1;
        return v;
    };
    view_record main = fresh_main();
    view_place_eye(main, {-1e9, 0, 0}, {1e9, 10, 40});
    view_start_camera(main, nullptr);
    EXPECT_EQ(main.target, (base::Vec3{0, 5, 20}));
    EXPECT_EQ(main.eye, (base::Vec3{0, design_space_low, 20}))
        << "the eye comes to the edge, looking the same way";
    EXPECT_LT(main.screen_dist, 1200) << "the cone widens";
    EXPECT_LE(2e9 * main.screen_dist / (5 - design_space_low), main.width)
        << "the range still spans no more than the window's width at the target";
    EXPECT_EQ(platform::label_text(0),
              base::format("Cone angle widened to %5.1lf: the design space ends behind the eye",
                           view_cone_angle(main)));

    // A stored view inside the space is applied exactly; one with no line of sight inside gives
    // way to the range's.
    const base::Vec3 stored_eye{0.5, -123456789.25, 7}, stored_target{0.5, 1, 7};
    main = fresh_main();
    view_place_eye(main, {0, 0, 0}, {10, 20, 4});
    view_start_camera(main, [&](int) {
        main.eye = stored_eye;
        main.target = stored_target;
        return true;
    });
    EXPECT_EQ(main.eye, stored_eye);
    EXPECT_EQ(main.target, stored_target);
    main = fresh_main();
    view_place_eye(main, {0, 0, 0}, {10, 20, 4});
    view_start_camera(main, [&](int) {
        main.eye = {0, -3e9, 0};
        main.target = {-3e9, -3e9, 0};
        return true;
    });
    EXPECT_EQ(main.target, (base::Vec3{5, 10, 2}));
    EXPECT_EQ(main.eye, (base::Vec3{5, 10 - 30, 2}));
}

} // namespace

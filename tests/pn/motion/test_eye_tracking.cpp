// The tracking loops in the plan and elevation views, driven as the user would: the pointer placed
// over a view, buttons pressed and lines typed while the loop waits.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/strip.hpp"
#include "pn/motion/eye_tracking.hpp"
#include "pn/motion/motion_engine.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/views/point_input.hpp"
#include "pn/views/views_fixture.hpp"
#include "winsys/events.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/message_strip.hpp"

using base::Vec3;

namespace {

constexpr int button_data = 1, button_right = 2;
constexpr int transition_release = 0, transition_press = 1, transition_click = 2;

class Tracking : public views_test::Views {
  protected:
    void SetUp() override {
        Views::SetUp();
        motion_reset_state();
        motion_mode_reset_state();
        posform_reset_state();
        motion_hook_table() = motion_hooks{};
        motion_hook_table().main_view_update = [this] { ++main_redraws; };
        motion_hook_table().dset_move_show_point = [this](const Vec3& p) { shown.push_back(p); };
        motion_init();
        eye_tracking_globals() = {};
        winsys::host_hooks().pointer_window = [this] { return place; };
        winsys::host_hooks().wait_message = [this](std::uint64_t) {
            if (step == script.size()) throw std::runtime_error("the tracking does not end");
            script[step++]();
        };
        place = {0, 0, 0, 0, 0}; // over the frame, no view
    }
    void TearDown() override {
        winsys::connect_host_hooks();
        motion_exit();
        motion_reset_state();
        motion_hook_table() = motion_hooks{};
        Views::TearDown();
    }

    /// Puts the pointer over a view's window and wakes the loop as a pointer move does.
    void point_at(int view, int x, int y) {
        place = {view_at(view).window, x, y, views_test::view_size, views_test::view_size};
        winsys::CrossingEvent c{};
        c.window = place.window;
        winsys::queue_crossing_event(c);
    }

  public:
    void leave_views() { place = {0, 0, 0, 0, 0}; }
    static void button(int view, int which, int transition) {
        winsys::ButtonEvent b;
        b.window = view_at(view).window;
        b.button = which;
        b.transition = transition;
        b.x = b.y = 100;
        winsys::queue_button_event(b);
    }

  protected:
    winsys::PointerPlace place;
    std::vector<std::function<void()>> script;
    std::size_t step = 0;
    int main_redraws = 0;
    std::vector<Vec3> shown;
};

// The main view looks north from (0, -100, 0); in the plan view the pixel (150, 100) is 50 east of
// the target, at the height of the main view's eye.
TEST_F(Tracking, TheEyeFollowsThePointerAndTheReleasePutsItThereWithOneRedraw) {
    // The held press that the main loop took to start the tracking.
    button(view_plan, button_data, transition_press);
    winsys::ButtonEvent held;
    ASSERT_EQ(winsys::Take_button_event(held), 0);
    Vec3 previewed_eye{};
    script = {
        [&] { point_at(view_plan, 150, 100); },
        [&] {
            previewed_eye = view_at(view_main).eye;
            EXPECT_EQ(eye_tracking_globals().track_view_index, view_plan);
            EXPECT_EQ(main_redraws, 0) << "the preview never redraws the main view";
            button(view_plan, button_data, transition_release);
        },
    };
    pointer_track_3d();
    EXPECT_EQ(previewed_eye, (Vec3{0, -100, 0})) << "the preview puts the eye back";
    const view_record& m = view_at(view_main);
    EXPECT_NEAR(m.eye.x, 50, 1e-9);
    EXPECT_NEAR(m.eye.y, 0, 1e-9);
    EXPECT_NEAR(m.eye.z, 0, 1e-9);
    EXPECT_NEAR(m.target.y - m.eye.y, 100, 1e-9) << "the line of sight keeps its direction and length";
    EXPECT_EQ(main_redraws, 1);
    EXPECT_EQ(eye_tracking_globals().track_view_index, 0);
    EXPECT_EQ(last_input_point(), m.eye);
    EXPECT_EQ(platform::label_text(3), " ") << "the location prompt is gone";
    EXPECT_FALSE(platform::keyin_shown());
}

TEST_F(Tracking, ARightClickAnywhereRestoresAHeldPressLeavesAndATypedPointMoves) {
    struct Case {
        const char* name;
        std::function<void(Tracking&)> end;
        Vec3 eye;
    };
    const Case cases[] = {
        {"a right click outside the views restores the eye",
         [](Tracking& t) {
             t.leave_views();
             winsys::ButtonEvent b;
             b.window = 0;
             b.button = button_right;
             b.transition = transition_click;
             winsys::queue_button_event(b);
         },
         {0, -100, 0}},
        {"a second press held ends with the eye where it was",
         [](Tracking&) { button(view_plan, button_data, transition_press); },
         {0, -100, 0}},
        {"a typed point moves the eye there",
         [](Tracking&) { platform::inject_keyin_text("20,30,5\r"); },
         {20, 30, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_at(view_main).eye = {0, -100, 0};
        view_at(view_main).target = {0, 0, 0};
        main_redraws = 0;
        step = 0;
        script = {[&] { point_at(view_plan, 150, 100); }, [&] { c.end(*this); }};
        pointer_track_3d();
        EXPECT_EQ(step, script.size());
        EXPECT_NEAR(view_at(view_main).eye.x, c.eye.x, 1e-9);
        EXPECT_NEAR(view_at(view_main).eye.y, c.eye.y, 1e-9);
        EXPECT_NEAR(view_at(view_main).eye.z, c.eye.z, 1e-9);
    }
}

TEST_F(Tracking, LeavingTheViewsShowsTheStartAndADepthStepTakesTheHeightFromAnotherView) {
    std::optional<Vec3> after_leaving;
    script = {
        [&] { point_at(view_plan, 150, 100); },
        [&] {
            place = {0, 0, 0, 0, 0};
            winsys::CrossingEvent c{};
            winsys::queue_crossing_event(c);
        },
        [&] {
            after_leaving = last_input_point();
            point_at(view_plan, 130, 80);
            // A right double click over the plan view starts the depth step at x 30, y 20.
            winsys::ButtonEvent b;
            b.window = view_at(view_plan).window;
            b.button = button_right;
            b.transition = 4;
            b.x = 130;
            b.y = 80;
            winsys::queue_button_event(b);
        },
        [&] { point_at(view_elevation, 100, 60); }, // elevation 40
        [&] { button(view_elevation, button_data, transition_click); },
    };
    pointer_track_3d();
    ASSERT_TRUE(after_leaving);
    EXPECT_EQ(*after_leaving, (Vec3{0, -100, 0})) << "off the views the start point stands";
    const Vec3 eye = view_at(view_main).eye;
    EXPECT_NEAR(eye.x, 30, 1e-9);
    EXPECT_NEAR(eye.y, 20, 1e-9);
    EXPECT_NEAR(eye.z, 40, 1e-9);
    EXPECT_FALSE(overlay_globals().bands[view_elevation].on) << "the ray band is gone at the end";
}

// The same loop moves a display set's point: the eye stays, each position is shown, a click
// accepts and a typed line cancels. The line is the main loop's: it must still be there when the
// main loop opens its own prompt again (which empties the key-in buffer) before taking it.
TEST_F(Tracking, ADisplaySetPointIsShownAcceptedOrCancelledByATypedLineThatStaysForTheMainLoop) {
    Vec3 point{5, 5, 5};
    script = {[&] { point_at(view_plan, 150, 100); },
              [&] { button(view_plan, button_data, transition_click); }};
    EXPECT_EQ(point_input_dset_move(point), 1);
    EXPECT_NEAR(point.x, 50, 1e-9);
    EXPECT_NEAR(point.z, 5, 1e-9) << "the plane passes through the caller's point";
    EXPECT_EQ(view_at(view_main).eye, (Vec3{0, -100, 0})) << "the eye does not move";
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), point);
    EXPECT_EQ(main_redraws, 0);

    // The user typed a line in the main loop's prompt just as the move's point was asked for.
    pn::keyin_prompt_open(pn::field_keyin, winsys::justify_left, "CMD>");
    platform::inject_keyin_text("toggle shade\r");
    const Vec3 before = point;
    shown.clear();
    step = 0;
    script = {};
    EXPECT_EQ(point_input_dset_move(point), 0);
    EXPECT_EQ(point, before);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), before) << "the caller's point is shown again";
    std::uint32_t pending = 0;
    winsys::Query_pending_kinds(pending);
    EXPECT_NE(pending & winsys::EV_KEYIN, 0u) << "the line stays queued";
    pn::keyin_prompt_open(pn::field_keyin, winsys::justify_left, "CMD>");
    EXPECT_EQ(pn::input_take_keyin_line(), std::optional<std::string>("toggle shade"));
}

} // namespace

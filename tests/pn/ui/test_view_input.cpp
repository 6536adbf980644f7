/*
 * Exercises the wait for view input, along with pick rays, object picking and draw locks, against
 * event queues filled by hand. A test queues clicks, commands, keys or typed text first and then
 * calls get_view_input or get_view_input_or_command, which takes events until one answers; the
 * test checks the result and what is still queued. The geometry tests queue nothing: they fill a
 * view record, call view_setup_camera and then ask for rays or picks. The view table and the input
 * globals are shared state, so the fixture resets them before each test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/strip.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/view_input.hpp"
#include "winsys/frame_fixture.hpp"

using namespace pn;
using base::Vec3;

namespace {

/// Window numbers the three views claim; no real windows are needed for the waits.
constexpr int view_windows[3] = {21, 22, 23};

// Ties the first three view records to the numbers in view_windows, so that the window of an event
// decides its view: 22 gives view 1, while 0 belongs to no view.
class ViewInput : public frame_test::Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        view_input_reset();
        view_table_reset();
        for (int n = 0; n < 3; ++n)
            view_at(n).window = view_windows[n];
        view_tables().count = 3;
    }
    void TearDown() override { view_table_reset(); }

    // Queues one button event, at position 5, 6 unless the caller gives another. A failed ASSERT
    // here leaves only this helper; the calling test goes on.
    static void button(int window, int which, int transition, int x = 5, int y = 6) {
        winsys::ButtonEvent b;
        b.window = window;
        b.button = which;
        b.transition = transition;
        b.x = x;
        b.y = y;
        ASSERT_EQ(winsys::queue_button_event(b), 0);
    }
};

TEST_F(ViewInput, ButtonsInAndOutsideTheViewsGiveTheTableOfResults) {
    struct Case {
        int window, button, transition;
        int view, result, double_click;
    };
    // A second press and a right double click outside the views are passed over; the case that follows
    // them in the queue answers.
    const Case cases[] = {
        {view_windows[1], 2, 2, 1, input_reset, 0},
        {view_windows[0], 1, 1, 0, input_data, 0},
        {view_windows[2], 1, 4, 2, input_data, 1},
        {view_windows[0], 0, 2, 0, input_other, 0},
        {0, 2, 2, -1, input_reset, 0},
        {0, 0, 2, -1, input_other, 0},
    };
    for (const Case& c : cases) {
        // Three events that must not answer go in front in every round, so each result also shows
        // that they were skipped. They keep the default position 5, 6.
        button(0, 2, 4);
        button(view_windows[0], 1, 3);
        button(0, 1, 2);
        // Only this event carries the position 40, 50, so the checks of x and y tell it from the
        // skipped ones.
        button(c.window, c.button, c.transition, 40, 50);
        const view_input in = get_view_input(nullptr, false);
        EXPECT_EQ(in.view_number, c.view);
        EXPECT_EQ(in.button, c.result);
        EXPECT_EQ(in.double_click, c.double_click);
        EXPECT_EQ(in.abort, 0);
        if (c.view >= 0) {
            EXPECT_EQ(in.x, 40);
            EXPECT_EQ(in.y, 50);
        }
        winsys::ButtonEvent left;
        EXPECT_EQ(winsys::Peek_button_event(left), -1) << "every button event was taken";
    }
}

TEST_F(ViewInput, AMenuCommandEndsTheWaitAndStaysQueuedOtherCommandsAreDropped) {
    // Order matters: 77 is queued ahead of the menu command, so the wait has to drop it before it
    // reaches the command that ends it.
    ASSERT_EQ(winsys::queue_command_event(77), 0);
    ASSERT_EQ(winsys::queue_command_event(0x4000000 | 15), 0);
    const view_input in = get_view_input(nullptr, false);
    EXPECT_EQ(in.button, input_other);
    EXPECT_EQ(in.view_number, -1);
    std::int32_t value = 0;
    // Peek shows the front of the queue. Finding the menu command there proves both that 77 was
    // taken and that the wait left the menu command for its real reader.
    ASSERT_EQ(winsys::Peek_command_event(value), 0);
    EXPECT_EQ(value, 0x4000000 | 15);
}

TEST_F(ViewInput, AGoneWindowAndTheFormsInterruptAbort) {
    ASSERT_EQ(winsys::queue_gone_event(view_windows[0]), 0);
    EXPECT_EQ(get_view_input(nullptr, false).abort, input_gone);
    // The second half needs empty queues, or a leftover event could end the next wait in place of
    // the click.
    winsys::reset_event_queues();
    winsys::Enable_event_kinds(frame_test::all_kinds);

    // The position form takes a click of its own and raises its interrupt.
    int routed = 0;
    view_input_hooks hooks;
    hooks.route_posform = [&](std::uint32_t& pending) {
        ++routed;
        winsys::ButtonEvent b;
        winsys::Take_button_event(b);
        // The hook has already taken the click from the queue, so it also clears the button bit;
        // the wait must not go looking for an event that is gone.
        pending &= ~winsys::EV_BUTTON;
        view_input_globals().view_input_interrupt = 2;
    };
    view_input_set_hooks(hooks);
    button(view_windows[0], 1, 2);
    const view_input in = get_view_input(nullptr, false);
    EXPECT_EQ(routed, 1);
    // The interrupt value 2 set by the hook comes back as the abort code, and no view is reported
    // although the click lay in view 0. The global is back at 0 afterwards, so one interrupt ends
    // one wait.
    EXPECT_EQ(in.abort, 2);
    EXPECT_EQ(in.view_number, -1);
    EXPECT_EQ(view_input_globals().view_input_interrupt, 0);
}

TEST_F(ViewInput, ATypedLineEndsATextWaitButReturnAloneDoesNot) {
    // The empty keyin stands in front of the typed text; a wait that ended on it would return an
    // empty line instead of "+0,0,10".
    ASSERT_EQ(winsys::queue_keyin_event(0), 0);
    platform::inject_keyin_text("+0,0,10\r");
    const view_input in = get_view_input("location>", true);
    EXPECT_EQ(in.line, "+0,0,10");
    EXPECT_EQ(in.view_number, -1);
    EXPECT_FALSE(platform::keyin_shown());
}

TEST_F(ViewInput, ACommandTypedWhileACommandRepeatsEndsItAndWaitsForTheMainLoop) {
    std::uint8_t keys[80] = {};
    ASSERT_EQ(winsys::Set_key_buffer(keys, int(sizeof keys)), 0);
    view_input_hooks hooks;
    int opened = 0;
    // These hooks open and close a real prompt field, since the typed text needs one to land in.
    // The count is checked with "at least 1" because the wait may open the prompt more than once.
    hooks.keyin_prompt_show = [&] {
        ++opened;
        keyin_prompt_open(field_keyin, winsys::justify_left, "CMD>");
    };
    hooks.keyin_prompt_hide = [] { keyin_end_prompt(); };
    view_input_set_hooks(hooks);
    // Return alone and a keypad key go by; the line typed after them ends the wait, still queued.
    ASSERT_EQ(winsys::queue_keyin_event(0), 0);
    const std::uint8_t pad_8[2] = {std::uint8_t(winsys::function_key_down), 42};
    ASSERT_EQ(winsys::queue_key_event(2, pad_8), 0);
    platform::inject_keyin_text("zoom out\r");
    const view_input in = get_view_input_or_command();
    EXPECT_TRUE(in.typed_command);
    EXPECT_FALSE(in.plain()) << "the repeating command ends";
    EXPECT_EQ(in.view_number, -1);
    EXPECT_GE(opened, 1) << "the prompt CMD> is open while it waits";
    // The wait reports only that a command was typed; the text stays queued for the main loop. The
    // fallback "none" makes a missing line fail with a readable value.
    EXPECT_EQ(input_take_keyin_line().value_or("none"), "zoom out");

    // With the prompt open Esc is a function key: it resets, as it does without the prompt.
    const std::uint8_t escape[2] = {std::uint8_t(winsys::function_key_down), 55};
    ASSERT_EQ(winsys::queue_key_event(2, escape), 0);
    const view_input reset = get_view_input_or_command();
    EXPECT_EQ(reset.button, input_reset);
    EXPECT_FALSE(reset.typed_command);
    // A click in a view is the command's as before.
    button(view_windows[0], 1, 2);
    EXPECT_TRUE(get_view_input_or_command().plain());
}

TEST_F(ViewInput, ClosestPointsOfTwoLines) {
    double s = 9, t = 9;
    // The first line is the x axis, the second runs along z through (0, 1, 1). They are closest at
    // the origin and at (0, 1, 0), one step back on the second line, hence s = 0 and t = -1.
    EXPECT_EQ(line_closest_points({0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, 0, 1}, s, t), 1);
    EXPECT_DOUBLE_EQ(s, 0);
    EXPECT_DOUBLE_EQ(t, -1);
    // Parallel lines have no single closest pair, so the result is 0 and both parameters are set
    // to 0. As t was -1 after the call before, its 0 shows that it is written and not just left
    // alone.
    EXPECT_EQ(line_closest_points({0, 0, 0}, {1, 2, 3}, {5, 0, 0}, {2, 4, 6}, s, t), 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(line_closest_points({0, 0, 0}, {1, 0, 0}, {3, 2, -1}, {0, 1, 0}, s, t), 1);
    EXPECT_DOUBLE_EQ(s, 3);
    EXPECT_DOUBLE_EQ(t, -2);
}

TEST_F(ViewInput, PickRaysOfPerspectiveAndParallelViews) {
    view_record& m = view_at(view_main);
    // Half the width, 100 pixels, equals the screen distance, which makes the ray through the
    // right edge slant by a tangent of 1.
    m.width = 200;
    m.height = 100;
    m.screen_dist = 100;
    m.perspective = 1;
    m.eye = {0, -100, 0};
    m.target = {0, 0, 0};
    m.up = {0, 0, 1};
    // The camera setup derives its values from the fields above, so it has to follow every change
    // to them.
    view_setup_camera(m);
    Vec3 p, d;
    view_window_to_world(m, 100, 50, p, d);
    EXPECT_EQ(p, m.eye);
    EXPECT_NEAR(d.y, 1, 1e-12);
    // The right edge of the window: 45 degrees to the right with this eye distance.
    view_window_to_world(m, 200, 50, p, d);
    EXPECT_NEAR(d.x, std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(d.y, std::sqrt(0.5), 1e-9);

    view_record& plan = view_at(view_plan);
    plan.width = 100;
    plan.height = 100;
    plan.screen_dist = 300;
    plan.perspective = 0;
    plan.eye = {10, 20, 100};
    plan.target = {10, 20, 0};
    plan.up = {0, 1, 0};
    view_setup_camera(plan);
    // The scale of a parallel view is the screen distance over the distance from eye to target:
    // 300 / 100 = 3 pixels a unit.
    ASSERT_NEAR(plan.proj_scale, 3, 1e-12);
    view_window_to_world(plan, 80, 50, p, d);
    EXPECT_NEAR(p.x, 20, 1e-9) << "30 pixels right of the centre at 3 pixels a unit";
    EXPECT_NEAR(p.y, 20, 1e-9);
    // In a parallel view the ray starts beside the eye, at the eye's height of 100, and not in the
    // eye itself as in perspective.
    EXPECT_NEAR(p.z, 100, 1e-9);
    EXPECT_NEAR(d.z, -1, 1e-12);
    // Row 20 lies 30 pixels above the centre, so the point moves 30 / 3 = 10 units north, from 20
    // to 30.
    view_window_to_world(plan, 50, 20, p, d);
    EXPECT_NEAR(p.y, 30, 1e-9) << "window y grows downwards, north upwards";
}

TEST_F(ViewInput, NothingUnderThePointerSaysSoAndReturnsNull) {
    // The fixture does not touch the model or the octree, so a test that picks clears both before
    // and after its work.
    model_reset();
    octree_reset();
    rtree_init({-10, -10, -10}, {10, 10, 10});
    view_record& m = view_at(view_main);
    m.width = 100;
    m.height = 100;
    m.screen_dist = 100;
    m.perspective = 1;
    m.eye = {0, -100, 0};
    m.target = {0, 0, 0};
    view_setup_camera(m);
    // The odd value 7, 7, 7 shows that a pick that finds nothing leaves the caller's point
    // untouched.
    Vec3 point{7, 7, 7};
    EXPECT_EQ(locate_object(view_main, 50, 50, &point, false), nullptr);
    EXPECT_EQ(platform::label_text(0), "Nothing located");
    EXPECT_EQ(point, (Vec3{7, 7, 7}));
    octree_reset();
    model_reset();
}

TEST_F(ViewInput, PickLimitsFollowThePickedViewsOwnLineOfSight) {
    model_reset();
    octree_reset();
    rtree_init({-10, -10, -10}, {10, 10, 10});
    // Places a view that looks at the origin. The far clip is four times the near clip, so near 10
    // must give a far limit of 40.
    auto set_view = [](int n, Vec3 eye, Vec3 up, int perspective, double near_clip) {
        view_record& v = view_at(n);
        v.width = 100;
        v.height = 100;
        v.screen_dist = 100;
        v.perspective = perspective;
        v.eye = eye;
        v.target = {0, 0, 0};
        v.up = up;
        v.near_clip = near_clip;
        v.far_clip = 4 * near_clip;
        view_setup_camera(v);
    };
    // The main view looks north; the elevation view, in perspective, looks down, square to it.
    set_view(view_main, {0, -100, 0}, {0, 0, 1}, 1, 30);
    set_view(view_elevation, {0, 0, 100}, {0, 1, 0}, 1, 10);
    // A reference, not a copy: each check below reads the limits that the latest pick has stored.
    const auto& s = view_input_globals();
    locate_object(view_elevation, 50, 50, nullptr, false);
    EXPECT_NEAR(s.pick_near_limit, 10, 1e-9);
    EXPECT_NEAR(s.pick_far_limit, 40, 1e-9);
    // Off the centre the ray slants: the limits grow by one over its cosine to the line of sight.
    locate_object(view_elevation, 100, 50, nullptr, false);
    EXPECT_NEAR(s.pick_near_limit, 10 * std::sqrt(1.25), 1e-6); // 50 pixels off at 100: tan 0.5
    // A parallel view has none.
    set_view(view_elevation, {0, 0, 100}, {0, 1, 0}, 0, 10);
    locate_object(view_elevation, 50, 50, nullptr, false);
    EXPECT_EQ(s.pick_near_limit, 0);
    EXPECT_EQ(s.pick_far_limit, 0);
    octree_reset();
    model_reset();
}

TEST_F(ViewInput, DrawLocksNestAndAnUnlockAloneStaysAtZero) {
    view_record& v = view_at(view_main);
    view_draw_lock(v);
    view_draw_lock(v);
    EXPECT_EQ(v.draw_lock, 2);
    // Three unlocks answer two locks; the count goes 2, 1, 0 and stays at 0, so a surplus unlock
    // cannot cancel a later lock.
    view_draw_unlock(v);
    view_draw_unlock(v);
    view_draw_unlock(v);
    EXPECT_EQ(v.draw_lock, 0);
}

} // namespace

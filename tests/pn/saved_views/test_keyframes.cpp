/*
 * Checks the animation that runs a spline through the saved views of a group, with the frame
 * number as its parameter. The tests make a group current, build the spline from it, and then step
 * it into the main view or evaluate it at chosen frames. Settings and spline live in one shared
 * state, so a test sets the limits it relies on, and a build has to come before a step. The last
 * tests run the same path through the motion engine, from its start to the end that releases
 * spline and groups.
 */
#include "platform/strip.hpp"
#include "pn/motion/motion_engine.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "test_views_fixture.hpp"
#include "winsys/about.hpp"
#include "winsys/frame.hpp"
#include "winsys/host_hooks.hpp"

namespace {

class Keyframes : public SavedViewsTest {
  protected:
    /// A loaded main-view group "Tour" with keyframes at the frames, eye east as given.
    view_group& tour(const std::vector<std::pair<int, int>>& frames_and_east) {
        // Groups from an earlier call are dropped, so a reference returned by that call must not
        // be used again.
        vw_data_free();
        view_group& g = vw_group_add_sorted("Tour", view_kind_main, "");
        g.loaded = true;
        for (auto [frame, east] : frames_and_east) {
            saved_view& v = vw_view_new(g);
            v.name = "key" + std::to_string(frame);
            v.num = frame;
            v.eye_x = east;
            // Everything but the eye's east is the same in each keyframe, so one channel moves and
            // the others must stay constant.
            v.eye_y = 1000;
            v.center_x = 5000;
            v.center_y = 5000;
            v.persp_angle = 60;
            v.brightness = 1;
        }
        vw_group_sort_views(g);
        saved_views().current_view_group = vw_group_find("Tour");
        // The limits are opened as wide as they go, so that values left from an earlier round
        // cannot narrow the bounds worked out next.
        keyframes().settings.start_frame = 0;
        keyframes().settings.stop_frame = 2147483647;
        keyframe_bounds_for_group(g);
        return g;
    }

    /// The saved view that a frame recalls (captured back from the main view).
    saved_view shown() {
        // Reading the main view back tests the recall as well as the spline, and gives whole
        // coordinates.
        saved_view v;
        vw_capture(v, view_main, false);
        return v;
    }
};

TEST_F(Keyframes, InterpolatesLikeANaturalSplineBetweenKeyframes) {
    tour({{10, 0}, {20, 1000}, {30, 0}});
    // The build returns the first frame to play, here 10; 0 means failure.
    ASSERT_EQ(keyframe_build(true), 10);
    std::vector<int> east;
    for (int frame = 10; frame <= 15; ++frame) {
        // The first step shows frame 10 itself, so east[i] belongs to frame 10 + i.
        ASSERT_TRUE(keyframe_step(false));
        east.push_back(shown().eye_x);
    }
    EXPECT_EQ(east[0], 0);
    // With x frames past 10 the natural spline is 150x - 0.5x³. At x = 2 that is 300 - 4 = 296,
    // and at x = 5 it is 750 - 62.5 = 687.5, which rounds to 688.
    EXPECT_EQ(east[2], 296);
    EXPECT_EQ(east[5], 688); // a straight line would give 500
}

TEST_F(Keyframes, TwoKeyframesAreLinearAndKeyframesAreHitExactly) {
    tour({{10, 0}, {20, 100}});
    keyframe_build(false);
    keyframe_eval(15);
    // Channel 0 is the eye's east and channel 3 the center's. Results are floating point, hence
    // the tolerance.
    EXPECT_NEAR(keyframes().spline.result[0], 50, 1e-9);
    keyframe_eval(25); // beyond the last keyframe: held there
    EXPECT_NEAR(keyframes().spline.result[0], 100, 1e-9);
    EXPECT_NEAR(keyframes().spline.result[3], 5000, 1e-9);

    // Unevenly spaced keyframes with large swings: whatever the curve does between them, it must
    // pass through each one.
    tour({{1, 7}, {5, -300}, {9, 12000}, {20, 55}});
    ASSERT_EQ(keyframe_build(false), 1);
    for (int frame : {1, 5, 9, 20}) {
        keyframe_eval(frame);
        saved_view v;
        keyframe_channels_into(keyframes().spline.result, v);
        EXPECT_EQ(v.eye_x, frame == 1 ? 7 : frame == 5 ? -300 : frame == 9 ? 12000 : 55) << frame;
        EXPECT_EQ(v.center_x, 5000);
    }
}

// The third case has no duplicate but a single keyframe, which is too few for a curve and gets the
// same note. After a refused build a step must return false and not play an old spline.
TEST_F(Keyframes, DuplicateFramesAreRefusedWithANote) {
    for (const auto& frames : {std::vector<std::pair<int, int>>{{1, 0}, {3, 10}, {3, 20}, {10, 0}},
                               std::vector<std::pair<int, int>>{{1, 0}, {5, 10}, {5, 20}, {9, 0}},
                               std::vector<std::pair<int, int>>{{4, 0}}}) {
        // Cleared in each round, because the count of one note below is meant per case.
        notes.clear();
        tour(frames);
        EXPECT_EQ(keyframe_build(true), 0);
        EXPECT_FALSE(keyframes().spline.valid);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], " Invalid or duplicate frames");
        EXPECT_FALSE(keyframe_step(false));
    }
}

TEST_F(Keyframes, FarClipNoneStaysNoneAndNeverWraps) {
    view_group& g = tour({{10, 0}, {20, 0}, {30, 0}});
    for (auto& v : g.views)
        v->far_clip = 0;
    keyframe_build(false);
    for (int f = 10; f <= 30; ++f) {
        keyframe_eval(f);
        saved_view v;
        // 0 stands for no far clipping, so it must come out as exactly 0 and never as a small or
        // negative distance.
        keyframe_channels_into(keyframes().spline.result, v);
        EXPECT_EQ(v.far_clip, 0) << f;
    }
    g.views[1]->far_clip = 5000;
    // The keyframe was edited after the last build, so the spline is built again from the group.
    keyframe_build(false);
    for (int f = 10; f <= 30; ++f) {
        keyframe_eval(f);
        saved_view v;
        keyframe_channels_into(keyframes().spline.result, v);
        EXPECT_GE(v.far_clip, 0) << f;
        if (f == 20) {
            EXPECT_EQ(v.far_clip, 5000);
        }
    }
}

TEST_F(Keyframes, MessagesLoopAndDownwardPlay) {
    tour({{1, 0}, {3, 100}});
    auto& a = keyframes().settings;
    a.start_frame = 1;
    a.stop_frame = 3;
    a.loop = false;
    keyframe_build(false);
    std::vector<int> frames;
    while (keyframe_step(false))
        frames.push_back(a.animation_frame);
    // After a step the counter already holds the next frame: showing 1, 2 and 3 leaves 2, 3 and 4.
    EXPECT_EQ(frames, (std::vector<int>{2, 3, 4}));

    a.loop = true;
    keyframe_build(false);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(keyframe_step(false));
    // Three steps show 1, 2 and 3, and the counter then goes back to the start in place of 4.
    EXPECT_EQ(a.animation_frame, 1);

    // A start above the stop plays downward, so frames 3, 2 and 1 give 100, 50 and 0.
    a.start_frame = 3;
    a.stop_frame = 1;
    a.loop = false;
    keyframe_build(false);
    frames.clear();
    while (keyframe_step(false))
        frames.push_back(shown().eye_x);
    EXPECT_EQ(frames, (std::vector<int>{100, 50, 0}));
}

TEST_F(Keyframes, BoundsComeFromTheGroup) {
    view_group& g = tour({{0, 0}, {0, 0}});
    auto [start, stop] = keyframe_bounds_for_group(g);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(stop, 0);
    view_group& h = tour({{0, 0}, {7, 0}, {12, 0}});
    // Set after the group is made, since making it resets both limits. The view at frame 0 does
    // not count as a keyframe, so 3 is raised to 7 and 99 is lowered to 12.
    keyframes().settings.start_frame = 3;
    keyframes().settings.stop_frame = 99;
    auto bounds = keyframe_bounds_for_group(h);
    EXPECT_EQ(bounds, std::make_pair(7, 12));
}

TEST_F(Keyframes, RecallByNameAndFrameFromTheViewFile) {
    tour({{10, 0}, {20, 1000}, {30, 0}});
    view_group& plans = vw_group_add_sorted("Plans", view_kind_plan, "");
    plans.loaded = true;
    ASSERT_TRUE(pvf_write(path()));
    // With memory emptied, each recall below has to read the file.
    vw_data_free();

    EXPECT_EQ(vw_recall_by_name("Tour", "key20", 0, recall_bit::all), recall_by_name::done);
    EXPECT_EQ(shown().eye_x, 1000);
    EXPECT_EQ(vw_recall_by_name("Tour", std::nullopt, 12, recall_bit::all), recall_by_name::done);
    // Frame 12 lies between keyframes and is interpolated, giving the same 296 as the spline test.
    EXPECT_EQ(shown().eye_x, 296);
    EXPECT_TRUE(keyframes().settings.partial_recall);
    EXPECT_EQ(vw_recall_by_name("Tour", std::nullopt, 0, recall_bit::all), recall_by_name::frame_outside);
    EXPECT_EQ(vw_recall_by_name("Tour", std::nullopt, 31, recall_bit::all), recall_by_name::frame_outside);
    EXPECT_EQ(vw_recall_by_name("Tour", "nothing", 0, recall_bit::all), recall_by_name::no_view);
    EXPECT_EQ(vw_recall_by_name("Plans", std::nullopt, 12, recall_bit::all), recall_by_name::not_main_group);
    EXPECT_EQ(vw_recall_by_name("Missing", std::nullopt, 12, recall_bit::all), recall_by_name::group_differs);
    // A recall leaves no groups behind, whether it succeeds or fails.
    EXPECT_TRUE(vw_data().groups.empty());
}

/// The frame and its message strip, which the animation writes its frame count to.
void open_frame() {
    // The frame stays open across tests, so it is opened once, while the hooks are connected on
    // each call. A failed ASSERT here leaves this function but not the calling test.
    if (!winsys::frame_state().frame_open) {
        ASSERT_EQ(winsys::Open_frame_window(), 0);
        winsys::Close_billboard();
    }
    winsys::connect_host_hooks();
}

TEST_F(Keyframes, AStartedAnimationIsSteppedByTheMotionEngine) {
    open_frame();
    // Started by the engine itself, and through the start hook as the program does.
    for (bool through_hook : {false, true}) {
        SCOPED_TRACE(through_hook ? "through the start hook" : "directly");
        tour({{1, 0}, {3, 100}});
        keyframes().settings.start_frame = 1;
        keyframes().settings.stop_frame = 3;
        keyframes().settings.loop = false;
        keyframe_hooks hooks;
        if (through_hook) hooks.motion_start = [](int kind) { motion_start(kind); };
        // Set in both rounds, so that the direct round runs with an empty start hook.
        keyframe_set_hooks(hooks);
        motion_init();
        keyframe_motion_start();
        ASSERT_NE(motion_input_ptr(), nullptr);
        EXPECT_EQ(motion_input_ptr()->motion_kind, motion_keyframes);
        auto& engine = motion_hook_table();
        ASSERT_TRUE(engine.keyframe_step);
        std::vector<int> east;
        while (engine.keyframe_step(0))
            east.push_back(shown().eye_x);
        EXPECT_EQ(east, (std::vector<int>{0, 50, 100}));
        engine.keyframe_motion_end();
        EXPECT_FALSE(keyframes().spline.valid);
        EXPECT_TRUE(vw_data().groups.empty());
        motion_exit();
        // An emptied table makes the next round install its own step function and not reuse the
        // old one.
        engine = motion_hooks{};
    }
}

// The count is written as frames are stepped and still reads 3 after the step that returns false;
// the end call is what removes it.
TEST_F(Keyframes, TheFrameCountLeavesTheMessageStripWhenTheAnimationEnds) {
    open_frame();
    tour({{1, 0}, {3, 100}});
    keyframes().settings.start_frame = 1;
    keyframes().settings.stop_frame = 3;
    keyframes().settings.loop = false;
    motion_init();
    keyframe_motion_start();
    auto& engine = motion_hook_table();
    ASSERT_TRUE(engine.keyframe_step(1));
    EXPECT_EQ(platform::label_text(0), "frame number = 1");
    while (engine.keyframe_step(1)) {
    }
    EXPECT_EQ(platform::label_text(0), "frame number = 3");
    engine.keyframe_motion_end();
    EXPECT_EQ(platform::label_text(0).find("frame number"), std::string::npos) << platform::label_text(0);
    motion_exit();
    engine = motion_hooks{};
}

} // namespace

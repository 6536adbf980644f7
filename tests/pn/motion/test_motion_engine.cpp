#include <cmath>
#include <limits>
#include <random>

#include "platform/strip.hpp"
#include "pn/motion/motion_fixture.hpp"
#include "pn/render/camera.hpp"
#include "pn/views/design_space.hpp"
#include "pn/views/view_commands.hpp"

using namespace motion_test;

namespace {

using MotionKeys = MotionTest;

double north_of_eye() {
    return view_at(view_main).eye.y;
}

// The distance walked and the angle turned follow the time a key is held, whatever the update
// period: the keys are timed with the clock, not counted per frame.
TEST_F(MotionKeys, WalkAndTurnFollowTheHeldTimeAtEveryUpdatePeriod) {
    for (int period : {7, 1, 0}) {
        SetUp();
        motion_input_ptr()->motion_update_period = period;
        hold(key_pad8, 126, period);
        EXPECT_NEAR(north_of_eye(), 2.1, 1e-9) << "period " << period;
        hold(key_pad_divide, 180, period);
        EXPECT_NEAR(view_sight_bearing(view_at(view_main)), 354.0, 1e-6) << "period " << period;
        EXPECT_TRUE(view_is_finite(view_at(view_main)));
        TearDown();
    }
}

// A walk keeps the clipping planes where they are in the world, as a zoom does: the near plane that
// a fit left at the front of the model does not travel into it ahead of the eye, where a tilt would
// sweep it through what the user looks at. A near plane the eye has passed is dropped.
TEST_F(MotionKeys, WalkingKeepsTheClippingPlanesWhereTheyStand) {
    view_record& v = view_at(view_main);
    v.near_clip = 5;
    v.far_clip = 20;
    hold(key_pad8, 126, 7);
    ASSERT_NEAR(north_of_eye(), 2.1, 1e-9);
    EXPECT_NEAR(v.eye.y + v.near_clip, 5, 1e-9);
    EXPECT_NEAR(v.eye.y + v.far_clip, 20, 1e-9);
    hold(key_pad8, 252, 7);
    ASSERT_NEAR(north_of_eye(), 6.3, 1e-9);
    EXPECT_EQ(v.near_clip, 0);
    EXPECT_NEAR(v.eye.y + v.far_clip, 20, 1e-9);

    // A typed eye position moves the eye too.
    v.near_clip = 10;
    motion_move_eye_to(0, 10, 0, 0);
    EXPECT_NEAR(v.near_clip, 6.3, 1e-9);
}

// Walking back keeps the near plane in place only as far as the target (less the window's corner
// angle), so that a point a single click puts on the plane through the target is drawn. A plane the
// user put beyond that keeps its distance.
TEST_F(MotionKeys, WalkingBackNeverCarriesTheNearPlaneBeyondTheTarget) {
    constexpr int key_pad2 = 75;
    view_record& v = view_at(view_main);
    v.height = 480;
    const double bound = 10 * view_window_corner_cosine(v);
    v.near_clip = bound - 1;
    hold(key_pad2, 126, 7);
    ASSERT_NEAR(north_of_eye(), -2.1, 1e-9);
    EXPECT_NEAR(v.near_clip, bound, 1e-9);
    v.near_clip = 9.5;
    hold(key_pad2, 126, 7);
    EXPECT_NEAR(v.near_clip, 9.5, 1e-9);
}

// The far plane stays where it stands in the world while the eye walks towards it, and is dropped
// once the eye reaches it: kept at what was left of its distance, it went on one step ahead of the
// eye and hid everything beyond. Turned round on the far side of the plant, the view reaches back
// across it.
TEST_F(MotionKeys, AFarPlaneTheEyeReachesIsDropped) {
    view_record& v = view_at(view_main);
    v.far_clip = 100;
    constexpr int ticks_per_unit = 60;
    for (const double far : {70.0, 40.0, 10.0, 0.0, 0.0}) {
        hold(key_pad8, 30 * ticks_per_unit, 7);
        EXPECT_NEAR(v.far_clip, far, 1e-6) << "with the eye " << north_of_eye() << " north";
    }
    ASSERT_NEAR(north_of_eye(), 150, 1e-6);
    constexpr int ticks_per_degree = 30;
    hold(key_pad_divide, 180 * ticks_per_degree, 7);
    ASSERT_NEAR(view_sight_bearing(v), 180, 1e-6);
    camera_set_hooks({[](base::Vec3& low, base::Vec3& high) {
        low = {-10, 0, -10};
        high = {10, 100, 10};
        return true;
    }});
    view_setup_camera(v);
    camera_set_hooks({});
    EXPECT_NEAR(v.far_dist, 150, 1e-6) << "the view reaches the plant's near end";
}

// Walking and turning keep the eye and the target inside the design space: the eye goes no further
// than its edge, a target carried or turned past it shortens the line of sight there, and a move
// that would leave no line of sight inside is refused.
TEST_F(MotionKeys, WalkingAndTurningStayInsideTheDesignSpace) {
    const double high = design_space_high;
    view_record& v = view_at(view_main);
    v.eye = {0, high - 20, 0};
    v.target = {0, high - 10, 0};
    motion_move_distance(15, 0, 0);
    EXPECT_EQ(v.eye, (base::Vec3{0, high - 5, 0}));
    EXPECT_EQ(v.target, (base::Vec3{0, high, 0}));
    motion_move_distance(100, 0, 0);
    EXPECT_EQ(v.eye, (base::Vec3{0, high - 5, 0})) << "no line of sight is left beyond";
    EXPECT_EQ(v.target, (base::Vec3{0, high, 0}));
    // Sideways along the edge the walk goes on, the line of sight as it was.
    motion_move_distance(1000, 90, 0);
    EXPECT_EQ(v.eye, (base::Vec3{1000, high - 5, 0}));
    EXPECT_EQ(v.target, (base::Vec3{1000, high, 0}));

    // Looking east one unit short of the edge, a turn to the north ends the line of sight at it.
    v.eye = {0, high - 1, 0};
    v.target = {10, high - 1, 0};
    motion_set_bearing(0);
    EXPECT_EQ(v.eye, (base::Vec3{0, high - 1, 0}));
    EXPECT_NEAR(v.target.x, 0, 1e-6);
    EXPECT_EQ(v.target.y, high);
    // On the edge, a turn to look out of the space is refused.
    v.eye = {0, high, 0};
    v.target = {10, high, 0};
    motion_set_bearing(0);
    EXPECT_EQ(v.target, (base::Vec3{10, high, 0}));
}

// A view at a corner of the design space, as a zoom about a corner of the window once left it: a
// move out of the space stops and the status field says why, a move back into it goes and takes
// that back.
TEST_F(MotionKeys, AMoveTheEdgeOfTheDesignSpaceStopsSaysWhy) {
    const double low = design_space_low, high = design_space_high;
    const std::string why = "The edge of the design space stops the view";
    view_record& v = view_at(view_main);
    v.eye = {low, -1000, high};
    v.target = {low, 1000, high};
    v.up = {0, 0, 1};
    struct Step {
        const char* name;
        base::Vec3 translation; ///< right, up, toward the user
        bool moves;
    };
    const Step steps[] = {
        {"sideways out of the space", {-10, 0, 0}, false},
        {"rising out of it", {0, 10, 0}, false},
        {"sideways into it", {10, 0, 0}, true},
        {"sideways to the edge and no further", {-25, 0, 0}, true},
        {"down into it", {0, -10, 0}, true},
    };
    for (const Step& step : steps) {
        const base::Vec3 eye = v.eye;
        motion_translate_view(v, step.translation);
        EXPECT_EQ(v.eye != eye, step.moves) << step.name;
        EXPECT_TRUE(in_design_space(v.eye) && in_design_space(v.target)) << step.name;
        const bool short_of_asked = length(v.eye - eye) < length(step.translation);
        EXPECT_EQ(platform::label_text(0), short_of_asked ? why : " ") << step.name;
    }
    EXPECT_EQ(v.eye, (base::Vec3{low, -1000, high - 10}));
    // A turn that would look out of the space from its edge is refused and says so too.
    v.eye = {0, high, 0};
    v.target = {10, high, 0};
    motion_set_bearing(0);
    EXPECT_EQ(v.target, (base::Vec3{10, high, 0}));
    EXPECT_EQ(platform::label_text(0), why);
}

TEST_F(MotionKeys, TiltStopsShortOfTheVertical) {
    hold(key_pad_plus, 60 * 60, 7);
    EXPECT_NEAR(view_sight_elevation(view_at(view_main)), 89.9, 1e-4);
    EXPECT_TRUE(view_is_finite(view_at(view_main)));
}

TEST_F(MotionKeys, HeldKeysAreTimedAndAnEleventhPushesOutTheOldest) {
    key(key_pad8, true);
    advance_ticks(30);
    key(key_pad8, false);
    EXPECT_EQ(motion_input_ptr()->key_trans_time[2], -30);
    EXPECT_EQ(motion_input_ptr()->key_motion_pending, 1);
    // The same key twice keeps one entry with the newer time.
    key(key_pad8, true);
    advance_ticks(5);
    key(key_pad8, true);
    EXPECT_EQ(motion_input_ptr()->held_key_count, 1);
    key(key_pad8, false);
    EXPECT_EQ(motion_input_ptr()->key_trans_time[2], -30) << "the second press restarted the timing";
    const int keys[] = {42, 75, 65, 53, 31, 43, 63, 76, 32, 54, 9};
    for (int k : keys)
        key(k, true);
    EXPECT_EQ(motion_input_ptr()->held_key_count, held_key_limit);
    EXPECT_NE(motion_input_ptr()->held_keys[held_key_limit - 1], 1) << "keypad 8 was pushed out";
}

TEST_F(MotionKeys, TypedCharactersAreNotMotionKeys) {
    const std::uint8_t bytes[2] = {'U', 0}; // 85, the number of keypad 0
    winsys::queue_key_event(1, bytes);
    motion_keys_poll();
    EXPECT_EQ(motion_input_ptr()->pending, 0u);
}

TEST_F(MotionKeys, KeypadZeroRepeatsTheStepAndEscStopsIt) {
    hold(key_pad8, 126, 7);
    const double walked = north_of_eye();
    key(key_pad0, true);
    int flag = 1;
    motion_input_ptr()->pending |= motion_pending::tick;
    motion_step(flag);
    EXPECT_EQ(motion_input_ptr()->motion_kind, motion_constant);
    EXPECT_EQ(flag, 1);
    EXPECT_NEAR(north_of_eye(), walked + motion_globals().motion_step_size, 1e-9);
    EXPECT_GT(north_of_eye(), walked);
    // Esc while a frame is drawn cuts the frame short and is left for the step, which stops.
    view_at(view_main).moving = 1;
    key(key_esc, true);
    EXPECT_EQ(motion_poll_in_draw(), 1);
    EXPECT_NE(motion_input_ptr()->pending & motion_pending::stop, 0u);
    const double before = north_of_eye();
    motion_step(flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(motion_input_ptr()->motion_kind, motion_none);
    EXPECT_EQ(north_of_eye(), before);
}

TEST_F(MotionKeys, AZeroStepRefusesConstantMotion) {
    motion_start(motion_constant);
    EXPECT_EQ(motion_input_ptr()->motion_kind, motion_none);
}

TEST_F(MotionKeys, KeysSteerAndSpeedAConstantMotion) {
    auto& g = motion_globals();
    g.step_value = 1;
    motion_start(motion_constant);
    ASSERT_EQ(motion_input_ptr()->motion_kind, motion_constant);
    key(key_pad8, true);
    advance_ticks(21); // half of the 42-tick period: half as fast again
    int flag = 1;
    motion_input_ptr()->pending |= motion_pending::tick; // the timer's tick
    motion_step(flag);
    EXPECT_NEAR(g.motion_step_size, 1.5, 1e-9);
    // The speed changes by at most a factor of 2 a step.
    advance_ticks(1000);
    motion_input_ptr()->pending |= motion_pending::tick;
    motion_step(flag);
    EXPECT_NEAR(g.motion_step_size, 3.0, 1e-9);
}

TEST_F(MotionKeys, WithUpdatesOffATickAbandonsNoMotionFrame) {
    auto* in = motion_input_ptr();
    in->motion_kind = motion_constant;
    in->pending = motion_pending::tick;
    EXPECT_EQ(motion_poll_in_draw(), 1);
    in->pending = motion_pending::tick;
    in->motion_update_period = 0;
    in->motion_updates_off = 1;
    EXPECT_EQ(motion_poll_in_draw(), 0);
}

TEST_F(MotionKeys, TheLoopDrawsFramesUntilTheStaticFrameIsDone) {
    hold(key_pad8, 10, 7);
    // A key time is pending: the loop takes a step, then the static frame, then ends at a tick.
    key(key_pad8, true);
    advance_ticks(6);
    key(key_pad8, false);
    motion_input_ptr()->pending |= motion_pending::key_motion;
    auto* in = motion_input_ptr();
    int ticks_given = 0;
    motion_hook_table().draw_frame = [&] {
        ++frames_;
        if (ticks_given++ < 5) in->pending |= motion_pending::tick;
    };
    std::uint32_t mask = winsys::EV_KEY;
    motion_run(mask);
    EXPECT_EQ(mask & winsys::EV_KEY, 0u);
    EXPECT_EQ(view_at(view_main).moving, 0);
    EXPECT_EQ(frames_, 2) << "one motion frame and one at the static quality";
    EXPECT_EQ(motion_globals().display_quality, motion_globals().saved_display_quality);
}

TEST_F(MotionKeys, DevicePriorityFilters) {
    struct Case {
        int mode;
        double t[3], r[3];
        double want_t[3], want_r[3];
    };
    const Case cases[] = {
        // priority: the largest rotation or vertical push against the horizontal push
        {move_priority, {3, 1, 4}, {2, 4, 9}, {3, 0, 4}, {0, 0, 0}},
        {move_priority, {3, 1, 3}, {2, 5, 0}, {0, 0, 0}, {0, 5, 0}},
        // axis priority: one component survives
        {move_axis_priority, {3, 1, 7}, {2, 5, 0}, {0, 0, 7}, {0, 0, 0}},
        // free: only the roll goes
        {move_free, {3, 1, 7}, {2, 5, 9}, {3, 1, 7}, {2, 5, 0}},
    };
    for (const Case& c : cases) {
        motion_globals().spaceball_move_mode = c.mode;
        double t[3] = {c.t[0], c.t[1], c.t[2]}, r[3] = {c.r[0], c.r[1], c.r[2]};
        device_axis_filter(t, r);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t[i], c.want_t[i]) << "mode " << c.mode << " t" << i;
            EXPECT_EQ(r[i], c.want_r[i]) << "mode " << c.mode << " r" << i;
        }
    }
}

// No sequence of steps, in any mode, direction reference or track, leaves the view non-finite.
TEST_F(MotionKeys, NoInputMakesTheViewNonFinite) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    std::uniform_int_distribution<int> pick(0, 9);
    const double specials[] = {0.0, 1e300, -1e300, std::nan(""), INFINITY, 1e-300};
    for (int i = 0; i < 3000; ++i) {
        auto value = [&] { return pick(random) == 0 ? specials[random() % 6] : any(random) * 1e-4; };
        const base::Vec3 t{value(), value(), value()}, r{value(), value(), value()};
        switch (pick(random)) {
        case 0:
            encircle_start({value(), value(), value()});
            break;
        case 1:
            motion_mode_set(motion_mode_normal);
            break;
        case 2:
            motion_mode_globals().encircle_track = int(random() % 3);
            break;
        case 3:
            motion_globals().direction_reference = int(random() % 3);
            break;
        case 4:
            encircle_orbit(value(), 0);
            break;
        case 5:
            encircle_scale_radius(value());
            break;
        case 6:
            motion_move_distance(value(), value(), value());
            break;
        default:
            motion_dispatch(t, r);
        }
        ASSERT_TRUE(view_is_finite(view_at(view_main))) << "step " << i;
        ASSERT_NE(view_at(view_main).eye, view_at(view_main).target) << "step " << i;
    }
}

} // namespace

#include "pn/motion/disk_space.hpp"

namespace {

TEST_F(MotionKeys, TheClockCountsTicksAndMillisecondsFromTheStart) {
    advance_ticks(90);
    tick_record r;
    r.spare = {1, 2, 3};
    EXPECT_EQ(tick_clock(&r), 90);
    EXPECT_EQ(r.elapsed_ms, 1500);
    EXPECT_EQ(r.spare, (std::array<std::int32_t, 3>{0, 0, 0}));
}

TEST_F(MotionKeys, TranslationSpeedsReadBackWholeAndWithinTheIntRange) {
    const struct {
        double typed;
        int shown;
    } cases[] = {{2.4, 2}, {2.5, 3}, {60, 60}, {1e300, std::numeric_limits<int>::max()}};
    for (const auto& c : cases) {
        motion_set_keyboard_trans_scale(c.typed);
        motion_set_device_trans_scale(c.typed);
        EXPECT_EQ(motion_get_keyboard_trans_scale(), c.shown) << c.typed;
        EXPECT_EQ(motion_get_device_trans_scale(), c.shown) << c.typed;
    }
}

TEST(DiskSpace, APathNotYetWrittenAsksItsNearestParent) {
    disk_space d;
    ASSERT_EQ(disk_free_space("/tmp/no such dir/deeper/file.rgb", d), 0);
    EXPECT_GT(d.free_bytes, 0u);
    EXPECT_EQ(d.free_blocks, d.free_bytes / 512);
    ASSERT_FALSE(d.mount_point.empty());
    EXPECT_EQ(d.mount_point[0], '/');
    EXPECT_EQ(std::string("/tmp/x").compare(0, d.mount_point == "/" ? 1 : d.mount_point.size(),
                                            d.mount_point == "/" ? "/" : d.mount_point),
              0);
}

} // namespace

#include <chrono>

namespace {

// The whole loop on the real clock and timers: a held key walks frame by frame, its release lets
// the static frame come and the loop end; nothing spins meanwhile.
TEST_F(MotionKeys, TheTimerLoopWalksWhileAKeyIsHeldAndEndsAfterTheStaticFrame) {
    platform::set_clock({});
    motion_reset_state();
    motion_timer_reset_state();
    motion_init();
    auto* in = motion_input_ptr();
    in->motion_update_period = 1;
    in->static_update_period = 1;
    key(key_pad8, true);
    ASSERT_NE(in->pending & motion_pending::key_motion, 0u);
    motion_hook_table().draw_frame = [&] {
        if (++frames_ == 4) key(key_pad8, false);
    };
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    std::uint32_t mask = winsys::EV_KEY;
    motion_run(mask);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    EXPECT_GE(frames_, 5) << "motion frames, then the static one";
    EXPECT_GT(north_of_eye(), 0.2) << "about a third of a second of walking";
    EXPECT_LT(seconds, 3.0);
    EXPECT_LT(cpu, 0.8 * seconds + 0.1) << "the loop waits for its ticks instead of spinning";
    EXPECT_EQ(view_at(view_main).moving, 0);
    EXPECT_EQ(motion_timer_globals().loop_state, loop_idle);
}

} // namespace

// The interactive move without a screen: the window rectangle of a box, which objects move with a
// set, and what a step does to their ranges, the octree and the set's flags.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dset_fixture.hpp"
#include "pn/display_sets/interactive_move.hpp"
#include "pn/model/locate.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/view_table.hpp"

namespace {

using base::Vec3;
using base::Vec3f;

class MoveRect : public ::testing::Test {
  protected:
    void SetUp() override {
        view_table_reset();
        camera_globals().stereo_mode = 0;
        // Looking north from 100 south of the origin, 100 pixels to the screen, 400 x 300 pixels.
        view_record& v = view_at(view_main);
        v.width = 400;
        v.height = 300;
        v.perspective = 1;
        v.eye = {0, -100, 0};
        v.eye_f = {0, -100, 0};
        v.target = {0, 0, 0};
        v.up = {0, 0, 1};
        v.axes = {Vec3{1, 0, 0}, Vec3{0, 0, -1}, Vec3{0, 1, 0}};
        v.screen_centre_f = {200, 150, -100};
        v.screen_centre = {200, 150, -100};
    }
    void TearDown() override {
        camera_globals().stereo_mode = 0;
        view_table_reset();
    }
};

TEST_F(MoveRect, BoxesInsideAcrossAndOutsideTheWindow) {
    struct row {
        Vec3f lo, hi;
        int x0, y0, x1, y1, answer;
    };
    const row rows[] = {
        {{-10, 0, -5}, {10, 0, 5}, 190, 145, 210, 155, 1},   // inside
        {{-300, 0, -5}, {10, 0, 5}, 0, 145, 210, 155, 1},    // partly left
        {{250, 0, -5}, {300, 0, 5}, 400, 145, 399, 155, 0},  // wholly right
        {{-300, 0, -5}, {-250, 0, 5}, 0, 145, -1, 155, 0},   // wholly left
        {{-10, 0, -500}, {10, 0, 500}, 190, 0, 210, 299, 1}, // taller than the window
        {{10, 0, 0}, {-10, 0, 0}, 0, 0, 0, 0, 0},            // empty
    };
    for (const row& r : rows) {
        int x0 = 7, y0 = 7, x1 = 7, y1 = 7;
        const int answer = box_to_main_view_rect(r.lo, r.hi, x0, y0, x1, y1);
        EXPECT_EQ(answer, r.answer) << r.lo.x << " " << r.hi.x;
        EXPECT_EQ(x0, r.x0) << r.lo.x;
        EXPECT_EQ(y0, r.y0) << r.lo.x;
        EXPECT_EQ(x1, r.x1) << r.lo.x;
        EXPECT_EQ(y1, r.y1) << r.lo.x;
    }
}

TEST_F(MoveRect, StereoCoversBothEyes) {
    // Nearer than the focal point (the target), where the two eyes see it apart.
    const Vec3f lo{-10, -50, -5}, hi{10, -50, 5};
    int mx0, my0, mx1, my1;
    ASSERT_EQ(box_to_main_view_rect(lo, hi, mx0, my0, mx1, my1), 1);
    view_record& v = view_at(view_main);
    v.view_flags |= view_display::shaded;
    v.stereo_sep = 20;
    camera_globals().stereo_mode = 1;
    int x0, y0, x1, y1;
    ASSERT_EQ(box_to_main_view_rect(lo, hi, x0, y0, x1, y1), 1);
    EXPECT_LT(x0, mx0);
    EXPECT_GT(x1, mx1);
    EXPECT_NEAR(y0, my0, 1);
    EXPECT_NEAR(y1, my1, 1);
    // No separation: the mono rectangle.
    v.stereo_sep = 0;
    ASSERT_EQ(box_to_main_view_rect(lo, hi, x0, y0, x1, y1), 1);
    EXPECT_EQ((std::array<int, 4>{x0, y0, x1, y1}), (std::array<int, 4>{mx0, my0, mx1, my1}));
}

class InteractiveMove : public DsetTest {
  protected:
    void SetUp() override {
        DsetTest::SetUp();
        view_table_reset();
        dset_move_reset();
        motion_hook_table().dset_move_end = dset_move_end;
    }
    void TearDown() override {
        if (motion_mode_globals().motion_mode == motion_mode_dset) motion_mode_set(motion_mode_normal);
        motion_hook_table().dset_move_end = nullptr;
        dset_move_reset();
        view_table_reset();
        DsetTest::TearDown();
    }
    /// The objects a vertical ray through (x, y) meets.
    std::vector<display_object*> picked(double x, double y) {
        display_object* found[16];
        double distances[16];
        hit_list hits{found, distances, 0};
        view_record view;
        rtree_locate_range({{x, y, 50}, {0, 0, -1}}, hits, view, false);
        return {found, found + hits.count};
    }
};

TEST_F(InteractiveMove, PlanTurnAndShiftMovesRangesAndPicks) {
    display_object* a = square(3, 1, 10, 0, 0);
    display_object* other = square(4, 1, 0, 0, 0);
    define(2, "threes", "find level 3");
    ASSERT_TRUE(in_set(a, 2));
    ASSERT_FALSE(in_set(other, 2));

    dset_move_begin(2, {0, 0, 0}, {0, 0, 0}, false);
    ASSERT_EQ(motion_mode_globals().motion_mode, motion_mode_dset);
    ASSERT_EQ(dset_move_objects().size(), 1u);
    EXPECT_TRUE(a->flags & object_flag::moving);
    EXPECT_FALSE(other->flags & object_flag::moving);
    dset_record& set = *dset_get(2);
    EXPECT_TRUE(set.move);
    EXPECT_TRUE(set.has_move);
    EXPECT_TRUE(dset_settings().any_moved);

    // Plan 90 degrees about the origin, then 100 east: (10, 0, 0) goes to (100, -10, 0).
    set.ang_delta = {0, 0, 90};
    dset_move_set_position(100, 0, 0);
    EXPECT_NEAR(a->low.x, 99, 1e-3);
    EXPECT_NEAR(a->high.x, 101, 1e-3);
    EXPECT_NEAR(a->low.y, -11, 1e-3);
    EXPECT_NEAR(a->high.y, -9, 1e-3);
    Vec3f lo, hi;
    dset_move_box(lo, hi);
    EXPECT_NEAR(lo.x, 99, 1e-3);
    EXPECT_NEAR(hi.y, -9, 1e-3);

    // The octree files it at its new place: a pick there finds it, one at the old place does not.
    auto at_new = picked(100, -10);
    EXPECT_NE(std::find(at_new.begin(), at_new.end(), a), at_new.end());
    auto at_old = picked(10, 0);
    EXPECT_EQ(std::find(at_old.begin(), at_old.end(), a), at_old.end());
    const dset_membership& m = *a->membership;
    EXPECT_TRUE(m.move.moved);
    const Vec3f p = dset_transform_point({10, 0, 0}, m.move.transform);
    EXPECT_NEAR(p.x, 100, 1e-3);
    EXPECT_NEAR(p.y, -10, 1e-3);
    const Vec3f back = dset_transform_point(p, m.move.inverse);
    EXPECT_NEAR(back.x, 10, 1e-3);
    EXPECT_NEAR(back.y, 0, 1e-3);

    // Ending the move keeps the values and frees the objects of the moving mark.
    motion_mode_set(motion_mode_normal);
    EXPECT_TRUE(dset_move_objects().empty());
    EXPECT_FALSE(a->flags & object_flag::moving);
    EXPECT_TRUE(set.move);
    EXPECT_NEAR(a->low.x, 99, 1e-3);
}

TEST_F(InteractiveMove, LowerSetWithAMoveKeepsItsObjects) {
    display_object* both = square(3, 5, 0, 0, 0);
    display_object* only7 = square(3, 1, 20, 0, 0);
    display_object* three_only = square(1, 5, 40, 0, 0);
    define(3, "fives", "find color 5");
    define(7, "threes", "find level 3");
    ASSERT_TRUE(in_set(both, 3) && in_set(both, 7));
    dset_get(3)->move = true;
    dset_move_begin(7, {0, 0, 0}, {0, 0, 0}, false);
    const auto& moving = dset_move_objects();
    EXPECT_EQ(moving.size(), 1u);
    EXPECT_EQ(moving.front(), only7);
    EXPECT_FALSE(both->flags & object_flag::moving);
    EXPECT_FALSE(three_only->flags & object_flag::moving);
    dset_move_by_distance(10, 90, 0); // 10 east
    EXPECT_NEAR(only7->low.x, 29, 1e-3);
    EXPECT_NEAR(both->low.x, -1, 1e-3);

    // Without the lower set's move, set 7 takes both.
    motion_mode_set(motion_mode_normal);
    dset_get(3)->move = false;
    dset_move_begin(7, {0, 0, 0}, {0, 0, 0}, false);
    EXPECT_EQ(dset_move_objects().size(), 2u);
}

TEST_F(InteractiveMove, EveryRecordOfTheSetTakesTheSameMatrices) {
    // Three combinations of sets, all in set 1: three membership records.
    display_object* a = square(3, 1, 0, 0, 0);
    display_object* b = square(3, 2, 10, 0, 0);
    display_object* c = square(3, 3, 20, 0, 0);
    define(1, "threes", "find level 3");
    define(4, "twos", "find color 2");
    define(5, "threes again", "find color 3");
    ASSERT_NE(a->membership, b->membership);
    ASSERT_NE(b->membership, c->membership);
    dset_move_begin(1, {0, 0, 0}, {0, 0, 0}, false);
    EXPECT_EQ(dset_move_record_count(), 3u);
    dset_move_by_axes_motion({0, 0, 0}, {0, -std::numbers::pi / 2, 0}); // plan += 90
    EXPECT_NEAR(dset_get(1)->ang_delta.z, 90, 1e-4);
    dset_move_step();
    for (display_object* o : {a, b, c}) {
        EXPECT_TRUE(o->membership->move.moved);
        EXPECT_EQ(o->membership->move.transform, a->membership->move.transform);
    }
    // (10, 0, 0) turned a quarter clockwise about the origin.
    EXPECT_NEAR(b->low.y, -11, 1e-3);
}

TEST_F(InteractiveMove, AcceptWithResetClearsTheEarlierMove) {
    display_object* a = square(3, 1, 0, 0, 0);
    define(2, "threes", "find level 3");
    dset_move_begin(2, {0, 0, 0}, {0, 0, 0}, false);
    dset_move_by_distance(50, 0, 0); // 50 north
    EXPECT_NEAR(a->low.y, 49, 1e-3);
    dset_record& set = *dset_get(2);
    // A second accept with the same rotation reference and no reset changes nothing.
    dset_move_begin(2, {0, 0, 0}, Vec3{0, 50, 0}, false);
    EXPECT_NEAR(set.dist_delta.y, 50, 1e-4);
    EXPECT_NEAR(a->low.y, 49, 1e-3);
    // With reset the values go back to zero and the set is stepped back in place.
    dset_move_begin(2, {0, 0, 0}, {0, 0, 0}, true);
    EXPECT_EQ(set.dist_delta, (Vec3f{0, 0, 0}));
    EXPECT_EQ(set.ang_delta, (Vec3f{0, 0, 0}));
    EXPECT_NEAR(a->low.y, -1, 1e-3);
}

TEST_F(InteractiveMove, RangeOfASetWithOrWithoutTheMovingList) {
    square(3, 1, 0, 0, 0);
    square(3, 1, 30, 10, 5);
    square(4, 1, 100, 0, 0);
    define(2, "threes", "find level 3");
    Vec3f lo, hi;
    dset_move_range(2, lo, hi);
    EXPECT_EQ(lo, (Vec3f{-1, -1, 0}));
    EXPECT_EQ(hi, (Vec3f{31, 11, 5}));
    dset_move_range(9, lo, hi);
    EXPECT_GT(lo.x, hi.x);
}

} // namespace

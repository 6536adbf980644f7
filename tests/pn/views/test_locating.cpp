/*
 * Checks picking elements in a view, the modal loop around it, 3D point input by double click, and
 * the measurement text. The fixture puts squares at known depths into the spatial index, so the y
 * of a hit tells which square was found. The interactive calls read from the event queue, so a
 * test queues its clicks first and then makes the call. Locating keeps its candidates and current
 * element in globals that last from one call to the next until they are reset.
 */
#include <gtest/gtest.h>

#include <deque>

#include "platform/strip.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/views/locating.hpp"
#include "pn/views/measure.hpp"
#include "pn/views/point_input.hpp"
#include "views_fixture.hpp"

using base::Vec3;
using base::Vec3f;
using views_test::Views;

namespace {

/// Three squares facing the main view (two triangles each) at y = 10, 20 and 30.
class Locating : public Views {
  protected:
    void SetUp() override {
        Views::SetUp();
        model_reset();
        octree_reset();
        symbology_reset();
        objects_init();
        // The bounds enclose all the squares, which reach 10 in x and z and 30 in y.
        rtree_init({-100, -100, -100}, {100, 100, 100});
        locate_reset();
        // The depths are deliberately out of order: the nearest square, y = 10, is groups[1]. A
        // result in order of insertion would start with 20 and fail.
        for (float y : {20.0f, 10.0f, 30.0f}) {
            element_group& g = groups.emplace_back();
            facet_object* first = nullptr;
            for (int half = 0; half < 2; ++half) {
                facet_object& f = facets.emplace_back();
                f.type = obj_facet;
                f.vertices =
                    half == 0 ? std::array<Vec3f, 3>{Vec3f{-10, y, -10}, Vec3f{10, y, -10}, Vec3f{10, y, 10}}
                              : std::array<Vec3f, 3>{Vec3f{-10, y, -10}, Vec3f{10, y, 10}, Vec3f{-10, y, 10}};
                // Both triangles get the box of the whole square. It is flat in y, so low.y is the
                // exact depth that depth_of reads.
                f.low = {-10, y, -10};
                f.high = {10, y, 10};
                f.group = &g;
                // The first triangle becomes the head of the group's list and the second is linked
                // behind it. The head is the object that a locate by element returns.
                if (first)
                    first->next_of_element = &f;
                else
                    g.objects = &f;
                first = &f;
                rtree_insert(nullptr, f, f.low, f.high, false);
            }
        }
    }
    void TearDown() override {
        locate_reset();
        octree_reset();
        model_reset();
        Views::TearDown();
    }
    // The default position is the middle of the window, where all three squares lie behind one
    // another. A failed ASSERT leaves this helper only, not the calling test.
    static void click(int window, int button, int transition, int x = 100, int y = 100) {
        winsys::ButtonEvent b;
        b.window = window;
        b.button = button;
        b.transition = transition;
        b.x = x;
        b.y = y;
        ASSERT_EQ(winsys::queue_button_event(b), 0);
    }
    // No square lies at -1, so a missing element shows up as a plain mismatch instead of a null
    // access.
    static double depth_of(const display_object* o) { return o ? o->low.y : -1; }

    // Groups, triangles and the index refer to these objects by address. A deque keeps its
    // elements in place when it grows at the end; a vector could move them and leave those
    // pointers dangling.
    std::deque<facet_object> facets;
    std::deque<element_group> groups;
};

TEST_F(Locating, SelectUnderStepsDeeperUntilNothingIsLeft) {
    ASSERT_EQ(locate_at_point(view_main, 100, 100, true), 1);
    EXPECT_EQ(locate_globals().candidate_count, 3) << "one hit per element";
    EXPECT_EQ(depth_of(locate_get_element()), 10);
    EXPECT_EQ(locate_get_element(), groups[1].objects) << "the element's first object stands for it";
    EXPECT_NEAR(locate_globals().located_point.y, 10, 1e-9);
    ASSERT_EQ(locate_select_under(true), 1);
    EXPECT_EQ(platform::label_text(0), "Locate Depth = 2");
    EXPECT_EQ(depth_of(locate_get_element()), 20);
    ASSERT_EQ(locate_select_under(true), 1);
    EXPECT_EQ(platform::label_text(0), "Locate Depth = 3");
    // The third square was the last candidate. Stepping past it returns 0 and also drops the
    // current element, so the locate does not stay on the deepest hit.
    EXPECT_EQ(locate_select_under(true), 0);
    EXPECT_EQ(platform::label_text(0), "Nothing located");
    EXPECT_EQ(locate_has_element(), 0);
    // Without the element flag both triangles of a square may be hit.
    ASSERT_EQ(locate_at_point(view_main, 100, 100, false), 1);
    // Three squares of two triangles allow 3 to 6 hits, depending on how a ray on the shared
    // diagonal is counted, so only the lower bound is checked.
    EXPECT_GE(locate_globals().candidate_count, 3);
    EXPECT_EQ(locate_at_point(view_main, 5, 5, false), 0) << "a corner of the window misses the squares";
    EXPECT_EQ(platform::label_text(0), "Nothing located");
}

TEST_F(Locating, TheModalLoopStepsUnderAndAcceptsOrGivesWayToAMenuCommand) {
    const int main = view_at(view_main).window;
    click(main, 1, 2);
    click(main, 2, 2);
    click(main, 1, 2);
    // The first click locates the square at 10, button 2 steps under it to 20, and the last click
    // accepts that one.
    const locate_result accepted = locate_accept_loop("Locate element", true, true);
    EXPECT_EQ(accepted.result, 1);
    EXPECT_EQ(depth_of(accepted.element), 20);
    EXPECT_NEAR(accepted.point.y, 20, 1e-9);
    EXPECT_EQ(locate_has_element(), 0) << "the loop ends with nothing located";

    // With the main-view-only flag a click in the plan view does nothing; a menu command ends the loop.
    click(view_at(view_plan).window, 1, 2);
    ASSERT_EQ(winsys::queue_command_event(0x4000000 | 35), 0);
    const locate_result given_way = locate_accept_loop("Locate element", true, true);
    // The result is 1 here as well, so a caller has to look at the element to tell an accepted
    // pick from a loop ended by a menu command.
    EXPECT_EQ(given_way.result, 1);
    EXPECT_EQ(given_way.element, nullptr);
    std::int32_t value = 0;
    // Peek returns 0 while a command is waiting, which shows that the loop saw the command without
    // taking it off the queue.
    EXPECT_EQ(winsys::Peek_command_event(value), 0) << "the menu command stays for the main loop";
}

TEST_F(Locating, ADoubleClickedPointIsTheAcceptedHitPoint) {
    const int main = view_at(view_main).window;
    click(main, 1, 4); // double click: the squares under the pointer are offered
    click(main, 2, 2); // reject the nearest
    click(main, 1, 2); // accept the second
    const point_input in = point_input_3d(nullptr, point_flag::no_typing | point_flag::one_per_element);
    ASSERT_TRUE(in.ok());
    ASSERT_NE(in.element, nullptr);
    EXPECT_EQ(depth_of(in.element), 20);
    EXPECT_NEAR(in.point.y, 20, 1e-9);
    // The accepted point is also stored as the last input point, the base for relative input.
    EXPECT_EQ(pn::last_input_point(), in.point);
}

TEST_F(Locating, MeasuringReportsPointsWithTheOriginAndDifferencesWithout) {
    zeps_set_origin({1000, 2000, 300});
    const std::string text = measure_report({0, 0, 0}, {3, -4.9, 2.9});
    // X is east and y is north. For y, -4.9 is cut to -4, giving 2000 - 4 = 1996. The distance
    // uses the uncut differences: the root of 9 + 24.01 + 8.41 is about 6.4 and prints as 6, while
    // the cut ones 3, -4 and 2 would give about 5.4.
    EXPECT_EQ(text, "start point\n"
                    "N            2000\nE            1000\nEl            300\n"
                    "end point\n"
                    "N            1996\nE            1003\nEl            302\n"
                    "measured distance\n"
                    "N              -4\nE               3\nEl              2\n"
                    "linear distance\n"
                    "                6\n");
    // Where the value relative to the origin is negative and not whole it is truncated toward zero
    // before the origin is added, as the tag information gives the same point (the tags' test).
    zeps_set_origin({10, 20, 30});
    // For y, -3.2 is cut to -3 and gives 17; adding the origin first would give 16.8 and print 16.
    // Likewise z gives 28 and not 27.
    const std::string between = measure_report({2.2, -3.2, -2.5}, {2.2, -3.2, -2.5});
    EXPECT_EQ(between.substr(0, between.find("end point")),
              "start point\nN              17\nE              12\nEl             28\n");
    std::string shown, title;
    views_hooks_table().textwin_show_text = [&](const std::string& t, const std::string& ti) {
        shown = t;
        title = ti;
    };
    measure_show({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(title, "Measurement");
    EXPECT_NE(shown.find("linear distance\n                0\n"), std::string::npos);
}

} // namespace

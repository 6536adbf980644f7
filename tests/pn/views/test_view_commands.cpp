#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

#include "base/format.hpp"
#include "platform/strip.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/views/design_space.hpp"
#include "pn/views/point_input.hpp"
#include "pn/views/view_commands.hpp"
#include "views_fixture.hpp"

using base::Vec3;
using views_test::Views;

namespace {

class ViewCommands : public Views {
  protected:
    void SetUp() override {
        Views::SetUp();
        model_reset();
        octree_reset();
        objects_init();
        rtree_init({-1000, -1000, -1000}, {1000, 1000, 1000});
        views_hooks_table().view_update = [this](int n) {
            ++updates[n];
            view_setup_camera(view_at(n));
        };
    }
    void TearDown() override {
        octree_reset();
        model_reset();
        Views::TearDown();
    }

    /// A box-shaped object the fit sees through its range.
    display_object& add_box(const base::Vec3f& low, const base::Vec3f& high) {
        display_object& o = boxes.emplace_back();
        o.low = low;
        o.high = high;
        rtree_insert(nullptr, o, low, high, false);
        return o;
    }

    /// Whether a world point projects inside the view's window (with a pixel of slack).
    static bool inside(const view_record& v, const Vec3& p, double slack = 1) {
        const Vec3 r = p - v.eye;
        const double xv = dot(v.axes[0], r), yv = dot(v.axes[1], r), zv = dot(v.axes[2], r);
        double x = 0, y = 0;
        if (v.perspective) {
            x = v.screen_dist * xv / zv;
            y = v.screen_dist * yv / zv;
        } else {
            x = v.proj_scale * xv;
            y = v.proj_scale * yv;
        }
        return std::fabs(x) <= v.width / 2.0 + slack && std::fabs(y) <= v.height / 2.0 + slack;
    }

    std::deque<display_object> boxes;
    int updates[3] = {};
};

TEST_F(ViewCommands, AParallelFitFillsTheWidthKeepsTheDepthAndIsStable) {
    add_box({-50, -20, 0}, {150, 20, 10});
    view_record& plan = view_at(view_plan);
    plan.target = {0, 0, -30};
    plan.eye = {0, 0, 70};
    view_setup_camera(plan);
    ASSERT_TRUE(view_fit(view_plan));
    EXPECT_EQ(updates[view_plan], 1);
    EXPECT_NEAR(plan.target.x, 50, 1e-6);
    EXPECT_NEAR(plan.target.y, 0, 1e-6);
    EXPECT_NEAR(plan.target.z, -30, 1e-6) << "the target keeps its depth";
    EXPECT_NEAR(plan.proj_scale, 1.0, 1e-6) << "200 units across 200 pixels";
    EXPECT_NEAR(plan.eye.x, plan.target.x, 1e-9);
    const Vec3 eye = plan.eye, target = plan.target;
    ASSERT_TRUE(view_fit(view_plan));
    EXPECT_NEAR(base::length(plan.eye - eye), 0, 1e-6);
    EXPECT_NEAR(base::length(plan.target - target), 0, 1e-6);
}

TEST_F(ViewCommands, APerspectiveFitTouchesTheSidesAndSetsOnlyTheNearClip) {
    add_box({-40, 10, -10}, {60, 30, 20});
    add_box({0, 200, 0}, {5, 205, 5});
    view_record& m = view_at(view_main);
    const Vec3 direction = base::normalized(m.target - m.eye);
    ASSERT_TRUE(view_fit(view_main));
    EXPECT_NEAR(base::length(base::normalized(m.target - m.eye) - direction), 0, 1e-9);
    for (int k = 0; k < 8; ++k) {
        const Vec3 corner{k & 1 ? 60.0 : -40.0, k & 2 ? 30.0 : 10.0, k & 4 ? 20.0 : -10.0};
        EXPECT_TRUE(inside(m, corner)) << k;
    }
    // The left and right planes touch the design: it spans the width at its nearest face.
    const Vec3 left{-40, 10, 0}, right{60, 10, 0};
    const bool touches = !inside(m, left + Vec3{-2, 0, 0}, 0) || !inside(m, right + Vec3{2, 0, 0}, 0);
    EXPECT_TRUE(touches);
    EXPECT_GT(m.near_clip, 0);
    EXPECT_LT(m.near_clip, 10 - m.eye.y) << "the near plane stands before the nearest point";
    EXPECT_EQ(m.far_clip, 0) << "a far clip that was not set stays unset";
    const Vec3 eye = m.eye;
    ASSERT_TRUE(view_fit(view_main));
    EXPECT_NEAR(base::length(m.eye - eye), 0, 1e-3) << "a second fit changes nothing";
}

TEST_F(ViewCommands, TurningOrTiltingAFittedViewCutsNothingInSight) {
    // A block whose front face squarely faces the eye: at the nearest depth across the whole window.
    const base::Vec3f low{-40, 10, -10}, high{60, 30, 20};
    add_box(low, high);
    view_record& m = view_at(view_main);
    ASSERT_TRUE(view_fit(view_main));
    ASSERT_GT(m.near_clip, 0);
    std::vector<Vec3> samples;
    constexpr int steps = 8;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j)
            for (int k = 0; k <= steps; ++k)
                samples.push_back({low.x + (high.x - low.x) * i / steps, low.y + (high.y - low.y) * j / steps,
                                   low.z + (high.z - low.z) * k / steps});
    const Vec3 sight = m.target - m.eye, up = m.up;
    const Vec3 right = base::normalized(base::cross(sight, up));
    struct turn {
        Vec3 axis;
        double degrees;
    };
    const turn turns[] = {{up, 4.1},     {up, -7.5},  {right, 4.1},          {right, -4.1},
                          {right, 8.0},  {up, 9.4},   {up + right, 6.0},     {up - right, -9.0},
                          {right, 30.0}, {up, -45.0}, {right * 0.3 + up, 2}, {up, 0}};
    for (const turn& t : turns) {
        const Vec3 axis = base::normalized(t.axis);
        const double a = t.degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
        const Vec3 turned = sight * c + base::cross(axis, sight) * s + axis * (dot(axis, sight) * (1 - c));
        m.target = m.eye + turned;
        m.up = up * c + base::cross(axis, up) * s + axis * (dot(axis, up) * (1 - c));
        view_setup_camera(m);
        const Vec3 unit = base::normalized(turned);
        int seen = 0, cut = 0;
        for (const Vec3& p : samples) {
            const double depth = dot(p - m.eye, unit);
            if (!(depth > 0) || !inside(m, p, 0)) continue;
            ++seen;
            if (depth < m.near_clip) ++cut;
        }
        EXPECT_EQ(cut, 0) << "points in sight before the near plane at " << t.degrees << " degrees";
        EXPECT_GT(seen, 0) << t.degrees << " degrees leaves the block in sight";
    }
}

// A design tall and deep along the line of sight, seen through a narrow cone: the fit keeps the
// length of the line of sight, which leaves the target far in front of the design. A single click
// puts its point on the plane through the target, so the near plane stands before that plane, at
// the window's corner cosine of its distance (a turn about the eye brings no point of it nearer).
TEST_F(ViewCommands, AFitLeavesThePointsOfSingleClicksBeyondTheNearPlane) {
    add_box({-46, 0, -160}, {46, 150, 160});
    view_record& m = view_at(view_main);
    m.screen_dist = 3.0 * m.width;
    view_setup_camera(m);
    const double length_of_sight = base::length(m.target - m.eye);
    ASSERT_TRUE(view_fit(view_main));
    ASSERT_NEAR(base::length(m.target - m.eye), length_of_sight, 1e-9);
    ASSERT_LT(m.target.y, 0) << "the target stands in front of the design";
    EXPECT_GT(m.near_clip, 0);
    EXPECT_LE(m.near_clip, length_of_sight * view_window_corner_cosine(m) + 1e-9);
    const Vec3 sight = base::normalized(m.target - m.eye);
    for (const auto& [x, y] : {std::pair{m.width / 2, m.height / 2}, {0, 0}, {m.width - 1, m.height - 1}}) {
        Vec3 p, d;
        view_window_to_world(m, x, y, p, d);
        const Vec3 click = p + d * (dot(m.target - p, sight) / dot(d, sight));
        EXPECT_GT(dot(click - m.eye, sight), m.near_dist) << x << ", " << y << " is drawn";
    }
    // Zoomed out, the near plane keeps its place in the world only as far as the target.
    ASSERT_TRUE(view_zoom_at(view_main, m.width / 2, m.height / 2, zoom_factor::out));
    EXPECT_LE(m.near_clip, 2 * length_of_sight * view_window_corner_cosine(m) + 1e-9);
}

TEST_F(ViewCommands, AFitLookingDownKeepsItsDirectionAndTheEyeAboveThePlant) {
    const base::Vec3f low{-40, 10, 0}, high{60, 30, 20};
    add_box(low, high);
    add_box({-40, 100, 0}, {60, 120, 5});
    view_record& m = view_at(view_main);
    for (const double degrees : {-30.0, -60.0, -85.0, -89.9}) {
        const double a = degrees * std::numbers::pi / 180;
        const Vec3 sight{0, std::cos(a), std::sin(a)};
        m.eye = {10, -200, 10};
        m.target = m.eye + sight * 100;
        m.up = {0, -std::sin(a), std::cos(a)};
        view_setup_camera(m);
        ASSERT_TRUE(view_fit(view_main)) << degrees;
        EXPECT_NEAR(base::length(base::normalized(m.target - m.eye) - sight), 0, 1e-9) << degrees;
        EXPECT_GT(m.eye.z, high.z) << degrees << " degrees: the eye stays above the plant";
        for (int k = 0; k < 8; ++k) {
            const Vec3 corner{k & 1 ? high.x : low.x, k & 2 ? high.y : low.y, k & 4 ? high.z : low.z};
            EXPECT_TRUE(inside(m, corner) && dot(corner - m.eye, sight) > 0) << degrees << ", corner " << k;
        }
    }
}

TEST_F(ViewCommands, NothingDisplayedOrOnePointLeavesTheViewAlone) {
    view_record& plan = view_at(view_plan);
    const Vec3 eye = plan.eye, target = plan.target;
    EXPECT_FALSE(view_fit(view_plan)) << "an empty design";
    display_object& dot_object = add_box({3, 4, 5}, {3, 4, 5});
    EXPECT_TRUE(view_fit(view_plan));
    EXPECT_EQ(plan.eye, eye) << "a single point would put the eye on the target";
    EXPECT_EQ(plan.target, target);
    // An object on a level switched off in the view does not count.
    dot_object.flags = object_flag::level_off_plan;
    EXPECT_FALSE(view_fit(view_plan));
}

TEST_F(ViewCommands, ZoomAboutAPickedPoint) {
    view_record& m = view_at(view_main);
    const double distance = base::length(m.eye - m.target);
    ASSERT_TRUE(view_zoom_at(view_main, 100, 100, zoom_factor::in));
    EXPECT_DOUBLE_EQ(base::length(m.eye - m.target), distance / 2);
    ASSERT_TRUE(view_zoom_at(view_main, 100, 100, zoom_factor::out));
    EXPECT_DOUBLE_EQ(base::length(m.eye - m.target), distance);
    ASSERT_TRUE(view_zoom_at(view_main, 100, 100, zoom_factor::in_1_5));
    ASSERT_TRUE(view_zoom_at(view_main, 100, 100, zoom_factor::out_1_5));
    EXPECT_NE(base::length(m.eye - m.target), distance) << "0.66666667 x 1.5 is not 1";

    // The plan view: the picked point becomes the target, the scale changes, the offset stays.
    view_record& plan = view_at(view_plan);
    const Vec3 offset = plan.eye - plan.target;
    ASSERT_TRUE(view_zoom_at(view_plan, 150, 100, zoom_factor::in));
    EXPECT_EQ(plan.eye - plan.target, offset);
    EXPECT_NEAR(plan.target.x, 50, 1e-9);
    EXPECT_DOUBLE_EQ(plan.screen_dist, 200);
}

TEST_F(ViewCommands, ZoomingTheMainViewLeavesItsClippingPlanesWhereTheyAre) {
    // A fit from afar sets the near clip at the nearest object; zooming in by 2 must not leave the
    // whole model nearer than that distance, a black view. The cone is the program's own.
    view_record& m = view_at(view_main);
    m.screen_dist = 3.0 * m.width;
    const Vec3 sight = base::normalized(m.target - m.eye);
    const double distance = base::length(m.target - m.eye);
    m.near_clip = distance - 10;
    m.far_clip = distance + 10;
    const double near_depth = dot(m.eye + sight * m.near_clip, sight);
    const double far_depth = dot(m.eye + sight * m.far_clip, sight);
    ASSERT_TRUE(view_zoom_at(view_main, 100, 100, zoom_factor::in));
    EXPECT_NEAR(dot(m.eye + sight * m.near_clip, sight), near_depth, 1e-6);
    EXPECT_NEAR(dot(m.eye + sight * m.far_clip, sight), far_depth, 1e-6);
    ASSERT_TRUE(view_zoom_at(view_main, 100, 100, zoom_factor::out));
    EXPECT_NEAR(m.near_clip, distance - 10, 1e-6);
    EXPECT_NEAR(m.far_clip, distance + 10, 1e-6);
    // Zoomed in past the near plane: the near clip is dropped, the far one stays in place.
    for (int i = 0; i < 20 && base::length(m.target - m.eye) > 10; ++i)
        ASSERT_TRUE(view_zoom_at(view_main, 100, 100, 0.25));
    EXPECT_EQ(m.near_clip, 0);
    EXPECT_NEAR(dot(m.eye + sight * m.far_clip, sight), far_depth, 1e-6);
}

TEST_F(ViewCommands, ConeAnglesAreHeldAndTypedValuesOutOfRangeChangeNothing) {
    view_record& m = view_at(view_main);
    m.width = 640;
    view_set_cone_angle(m, -30);
    const double thirty = m.screen_dist;
    view_set_cone_angle(m, 30);
    EXPECT_DOUBLE_EQ(m.screen_dist, thirty);
    view_set_cone_angle(m, 0);
    EXPECT_NEAR(view_cone_angle(m), 2, 1e-9);
    view_set_cone_angle(m, 170);
    EXPECT_NEAR(view_cone_angle(m), 160, 1e-9);

    const double before = m.screen_dist;
    for (const char* line : {"1\r", "161\r", "abc\r"}) {
        platform::inject_keyin_text(line);
        viewcone(0);
        EXPECT_EQ(m.screen_dist, before) << line;
    }
    EXPECT_EQ(updates[view_main], 0);
    platform::inject_keyin_text("90\r");
    viewcone(0);
    EXPECT_NEAR(m.screen_dist, 320, 1e-9);
    EXPECT_EQ(platform::label_text(1), "New cone angle =  90.0");
    EXPECT_EQ(platform::label_text(2), " ");
    EXPECT_EQ(updates[view_main], 1);
}

TEST_F(ViewCommands, AreaCentreAndProjectionTakeTheirPointsAndViewFromTheUser) {
    auto click = [](int window, int button, int x = 100, int y = 100) {
        winsys::ButtonEvent b;
        b.window = window;
        b.button = button;
        b.transition = 2;
        b.x = x;
        b.y = y;
        winsys::queue_button_event(b);
    };
    const int main = view_at(view_main).window, plan = view_at(view_plan).window;
    view_record& m = view_at(view_main);
    // "area": two corners clicked in the plan view 100 units apart, then the main view.
    click(plan, 1, 50, 100);
    click(plan, 1, 150, 100);
    click(main, 1);
    area(0);
    EXPECT_NEAR(m.target.x, 0, 1e-9);
    EXPECT_NEAR(base::length(m.eye - m.target), 100 * 100 / 200.0, 1e-9) << "100 units span 200 pixels";
    EXPECT_EQ(updates[view_main], 1);
    // "center": a point clicked in the plan view, then the view; the offset to the eye stays.
    const Vec3 offset = m.eye - m.target;
    click(plan, 1, 107, 92);
    click(main, 1);
    center(0);
    EXPECT_NEAR(m.target.x, 7, 1e-9);
    EXPECT_NEAR(m.target.y, 8, 1e-9);
    EXPECT_NEAR(base::length(m.eye - m.target - offset), 0, 1e-9);
    // A reset at the view prompt leaves the view alone.
    const Vec3 target = m.target;
    click(plan, 1, 10, 10);
    click(main, 2);
    center(0);
    EXPECT_EQ(m.target, target);
    // "perspect off" on the main view, then again: the second changes nothing.
    click(main, 1);
    perspect_off(0);
    EXPECT_EQ(m.perspective, 0);
    EXPECT_EQ(updates[view_main], 3);
    click(main, 1);
    perspect_off(0);
    EXPECT_EQ(updates[view_main], 3);
}

TEST_F(ViewCommands, ZoomingOutStopsAtTheEdgeOfTheDesignSpace) {
    // The origin moves the space's edges: they lie in absolute coordinates. Nothing is displayed, so
    // only the space bounds the zoom.
    zeps_set_origin({1000000, -2000000, 0});
    const double span = design_space_high - design_space_low;
    for (const int n : {view_main, view_plan}) {
        view_record& v = view_at(n);
        const Vec3 direction = base::normalized(v.eye - v.target);
        double distance = 0, reach = 0;
        // Off the centre, so that each zoom also carries the target sideways.
        for (int i = 0; i < 80; ++i) {
            distance = base::length(v.eye - v.target);
            reach = views_test::view_size * distance / v.screen_dist;
            view_zoom_at(n, 150, 60, zoom_factor::out_1_5);
            ASSERT_TRUE(in_design_space(v.eye)) << n << " " << i;
            ASSERT_TRUE(in_design_space(v.target)) << n << " " << i;
        }
        EXPECT_EQ(base::length(v.eye - v.target), distance) << n << ": at the edge the distance is held";
        EXPECT_NEAR(base::length(base::normalized(v.eye - v.target) - direction), 0, 1e-9) << n;
        if (n == view_main) {
            EXPECT_GT(base::length(v.eye - v.target), 1e8);
        }
        if (n == view_plan) {
            // A parallel view's scale is not bounded by the space: its reach is.
            EXPECT_GE(reach, span);
            EXPECT_LT(reach, 1.5 * span) << "the zoom stops once the view covers the space";
            EXPECT_EQ(platform::label_text(0), "Zoom out stops: the view covers the design space");
        }
    }
    // Zooming in never closes the line of sight, and a zoom out opens it again.
    view_record& m = view_at(view_main);
    for (int i = 0; i < 120; ++i)
        view_zoom_at(view_main, 100, 100, zoom_factor::in);
    EXPECT_GE(base::length(m.eye - m.target), sight_length_min);
    EXPECT_EQ(platform::label_text(0), " ") << "a zoom done clears why the last one stopped";
    const double shortest = base::length(m.eye - m.target);
    ASSERT_TRUE(view_zoom_at(view_main, 100, 100, zoom_factor::out));
    EXPECT_DOUBLE_EQ(base::length(m.eye - m.target), 2 * shortest);
}

// Zooming out about a point near a corner carries the target further out each time; at the edge
// of the space the target is held and the view slides off the design. Zooming out at the centre
// shrinks the design until it spans less than a pixel. Either zoom stops with the design in sight.
TEST_F(ViewCommands, ZoomingOutStopsBeforeTheDesignIsLostFromSight) {
    const base::Vec3f low{-40, 10, -10}, high{60, 30, 20};
    add_box(low, high);
    struct Case {
        const char* name;
        int view, x, y;
    };
    const Case cases[] = {
        {"main, near the top-left corner", view_main, 3, 3},
        {"plan, near the top-left corner", view_plan, 3, 3},
        {"main, at the centre", view_main, 100, 100},
        {"plan, at the centre", view_plan, 100, 100},
    };
    const view_record starts[] = {view_at(view_main), view_at(view_plan)};
    for (const Case& c : cases) {
        view_record& v = view_at(c.view);
        v = starts[c.view];
        int zooms = 0;
        for (int i = 0; i < 60; ++i)
            zooms += view_zoom_at(c.view, c.x, c.y, zoom_factor::out);
        EXPECT_LT(zooms, 60) << c.name;
        EXPECT_EQ(platform::label_text(0), "Zoom out stops: the design would be lost from sight") << c.name;
        EXPECT_TRUE(in_design_space(v.eye) && in_design_space(v.target)) << c.name;
        for (const double coordinate : {v.eye.x, v.eye.z, v.target.x, v.target.z})
            EXPECT_TRUE(coordinate > design_space_low && coordinate < design_space_high) << c.name;
        view_setup_camera(v);
        int seen = 0;
        for (int k = 0; k < 8; ++k)
            seen += inside(v, {k & 1 ? high.x : low.x, k & 2 ? high.y : low.y, k & 4 ? high.z : low.z});
        EXPECT_GT(seen, 0) << c.name << ": the design is still in the window";
        EXPECT_TRUE(view_fit(c.view)) << c.name;
    }
}

TEST_F(ViewCommands, AFitFromAnyStateGivesASoundView) {
    add_box({-40, 10, -10}, {60, 30, 20});
    struct Start {
        const char* name;
        Vec3 eye, target;
    };
    const Start starts[] = {
        {"zoomed far out", {0, -2.0e9, 0}, {0, 2.1e9, 0}},
        {"eye on the target", {0, -100, 0}, {0, -100, 0}},
        {"target beyond everything", {0, -100, 0}, {0, 5000, 0}},
    };
    for (const Start& start : starts) {
        view_record& m = view_at(view_main);
        m.eye = start.eye;
        m.target = start.target;
        m.near_clip = m.far_clip = 0;
        ASSERT_TRUE(view_fit(view_main)) << start.name;
        EXPECT_TRUE(in_design_space(m.eye)) << start.name;
        EXPECT_TRUE(in_design_space(m.target)) << start.name;
        const Vec3 sight = m.target - m.eye;
        EXPECT_NEAR(base::length(base::normalized(sight) - Vec3{0, 1, 0}), 0, 1e-9) << start.name;
        for (int k = 0; k < 8; ++k) {
            const Vec3 corner{k & 1 ? 60.0 : -40.0, k & 2 ? 30.0 : 10.0, k & 4 ? 20.0 : -10.0};
            EXPECT_TRUE(inside(m, corner)) << start.name << " " << k;
        }
        EXPECT_GT(m.target.y, 10) << start.name << ": the target lies within the design's depth";
        EXPECT_LT(m.target.y, 30) << start.name;
        // Zooming in about the middle then comes nearer the design without passing it.
        ASSERT_TRUE(view_zoom_at(view_main, 100, 100, zoom_factor::in)) << start.name;
        EXPECT_LT(m.eye.y, 10) << start.name;
        EXPECT_GT(base::length(m.eye - m.target), 0) << start.name;
    }
}

// A drawing 3e9 units wide: a cone of 28 degrees sees it whole only from 6e9 units away. The eye
// comes forward into the space and the cone widens to take the drawing in; where no cone can, the
// strip says so.
TEST_F(ViewCommands, AFitFromBeyondTheDesignSpaceWidensTheConeToShowTheWholeDesign) {
    struct Case {
        const char* name;
        float near_y;
        bool whole;
    };
    const Case cases[] = {
        {"in the middle of the space", 0, true},
        {"off the middle", -1.0e9f, true},
        {"near the edge behind the eye", -2.1e9f, false},
    };
    // A redraw clears the status field, as the renderer's update does.
    views_hooks_table().view_update = [this](int n) {
        ++updates[n];
        view_setup_camera(view_at(n));
        pn::msg_field_set(pn::field_status, winsys::justify_left, " ");
    };
    const view_record start = view_at(view_main);
    for (const Case& c : cases) {
        octree_reset();
        rtree_init({-1000, -1000, -1000}, {1000, 1000, 1000});
        boxes.clear();
        const base::Vec3f low{-1.5e9f, c.near_y, -10}, high{1.5e9f, c.near_y + 10, 10};
        add_box(low, high);
        view_record& m = view_at(view_main);
        m = start;
        m.screen_dist = 400;
        view_setup_camera(m);
        ASSERT_TRUE(view_fit(view_main)) << c.name;
        EXPECT_TRUE(in_design_space(m.eye) && in_design_space(m.target)) << c.name;
        EXPECT_NEAR(m.eye.x, 0, 1) << c.name << ": the eye comes forward along its line of sight";
        EXPECT_NEAR(m.eye.y, design_space_low, 1) << c.name;
        EXPECT_NEAR(base::length(base::normalized(m.target - m.eye) - Vec3{0, 1, 0}), 0, 1e-9) << c.name;
        int seen = 0;
        for (int k = 0; k < 8; ++k)
            seen += inside(m, {k & 1 ? high.x : low.x, k & 2 ? high.y : low.y, k & 4 ? high.z : low.z}, 0);
        if (c.whole) {
            EXPECT_EQ(seen, 8) << c.name << ": the whole design is in the window";
            EXPECT_LT(m.screen_dist, 400) << c.name;
            EXPECT_GT(m.near_clip, 0) << c.name;
            EXPECT_LE(m.near_clip, (c.near_y - m.eye.y) * view_window_corner_cosine(m)) << c.name;
            EXPECT_EQ(platform::label_text(0), base::format("Cone angle widened to %5.1lf: the design space "
                                                            "ends behind the eye",
                                                            view_cone_angle(m)))
                << c.name;
            // A second fit finds the design inside the new cone: it keeps the cone and the design.
            const double screen_dist = m.screen_dist;
            ASSERT_TRUE(view_fit(view_main)) << c.name;
            EXPECT_DOUBLE_EQ(m.screen_dist, screen_dist) << c.name;
            EXPECT_TRUE(in_design_space(m.eye)) << c.name;
            seen = 0;
            for (int k = 0; k < 8; ++k)
                seen += inside(m, {k & 1 ? high.x : low.x, k & 2 ? high.y : low.y, k & 4 ? high.z : low.z});
            EXPECT_EQ(seen, 8) << c.name << ": fitted again";
        } else {
            EXPECT_EQ(m.screen_dist, 400) << c.name << ": a cone past its widest is not taken";
            EXPECT_EQ(platform::label_text(0), "The design cannot be seen whole from inside the design space")
                << c.name;
        }
    }
}

TEST_F(ViewCommands, AViewSetFromOutsideIsHeldInsideTheDesignSpace) {
    zeps_set_origin({1000, 0, -500});
    const double low = design_space_low, high = design_space_high;
    struct Case {
        const char* name;
        Vec3 eye, target;
        bool held;
        Vec3 eye_after, target_after;
    };
    const Case cases[] = {
        // Points inside are kept exactly, wherever they lie.
        {"inside", {0.25, -7, 3}, {1, 2, 3}, true, {0.25, -7, 3}, {1, 2, 3}},
        {"on the edge", {0, low, 0}, {0, 0, 0}, true, {0, low, 0}, {0, 0, 0}},
        {"eye beyond: it comes to the edge", {0, -6e9, 500}, {0, 0, 500}, true, {0, low, 500}, {0, 0, 500}},
        {"target beyond: the sight is cut", {0, 0, 0}, {0, 0, 3e9}, true, {0, 0, 0}, {0, 0, high + 500}},
        {"both beyond: the eye enters",
         {-1000 + 0, -3e9, 0},
         {-1000 + 0, 3e9, 0},
         true,
         {-1000, low, 0},
         {-1000, high, 0}},
        {"looking out from the edge", {0, low, 0}, {0, low - 100, 0}, false, {0, low, 0}, {0, low - 100, 0}},
        {"the sight misses the space", {0, -3e9, 0}, {-3e9, -3e9, 0}, false, {0, -3e9, 0}, {-3e9, -3e9, 0}},
    };
    for (const Case& c : cases) {
        view_record v = view_at(view_main);
        v.eye = c.eye;
        v.target = c.target;
        EXPECT_EQ(view_hold_in_design_space(v), c.held) << c.name;
        EXPECT_NEAR(base::length(v.eye - c.eye_after), 0, 1e-3) << c.name;
        EXPECT_NEAR(base::length(v.target - c.target_after), 0, 1e-3) << c.name;
    }
    // A parallel view keeps its scale through a shortened distance.
    view_record p = view_at(view_plan);
    p.target = {0, 0, 0};
    p.eye = {0, 0, 6e9};
    const double scale = p.screen_dist / 6e9;
    ASSERT_TRUE(view_hold_in_design_space(p));
    EXPECT_DOUBLE_EQ(p.eye.z, high + 500);
    EXPECT_NEAR(p.screen_dist / p.eye.z, scale, scale * 1e-12);
}

TEST_F(ViewCommands, HorizontalAxesOfAViewLookingDown) {
    Vec3 right, up;
    view_horizontal_axes(view_at(view_plan), right, up);
    EXPECT_EQ(right, (Vec3{1, 0, 0}));
    EXPECT_EQ(up, (Vec3{0, 0, 1}));
    view_horizontal_axes(view_at(view_main), right, up);
    EXPECT_NEAR(right.x, 1, 1e-12) << "looking north from the south, right is east";
}

TEST_F(ViewCommands, DraggingTheRangeFromThePlanView) {
    view_record& m = view_at(view_main);
    // 50 pixels above the plan view's centre is 50 units north of the origin: 150 from the eye.
    ASSERT_EQ(view_cone_drag_to(view_plan, 100, 50, false), 1);
    EXPECT_NEAR(m.far_clip, 150, 1e-9);
    ASSERT_EQ(view_cone_drag_to(view_plan, 100, 150, true), 1);
    EXPECT_NEAR(m.near_clip, 50, 1e-9);
    ASSERT_EQ(view_cone_drag_to(view_plan, 100, 20, true), 1);
    EXPECT_NEAR(m.near_clip, 50, 1e-9) << "the near distance stays nearer than the far one";
    // A main view looking straight down is parallel to the plan view's direction.
    m.eye = {0, 0, 100};
    EXPECT_EQ(view_cone_drag_to(view_plan, 100, 50, false), -1);
}

} // namespace

// Exact picks and highlights tessellate round objects for the view they are made in.
#include <cmath>

#include "pn/model/locate.hpp"
#include "pn/model/model_fixture.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/shapes/tessellate.hpp"

namespace {

bool tree_range(base::Vec3& low, base::Vec3& high) {
    return rtree_get_range(low, high);
}

class PickViews : public ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        camera_set_hooks({tree_range});
        draw_state().gl = nullptr;
        rtree_set_pick_context_hooks({}); // the draw machinery's start-up may have routed them
    }
    void TearDown() override {
        rtree_set_pick_context_hooks({});
        tessellation_reset();
        camera_set_hooks({});
        ModelTest::TearDown();
    }
    /// The nearest exact hit of the ray in the view, or NaN.
    static double nearest(const pick_ray& ray, const view_record& view) {
        display_object* objects[4];
        double distances[4];
        hit_list hits{objects, distances, 0};
        rtree_locate(ray, hits, view, false);
        return hits.count ? distances[0] : NAN;
    }
};

TEST_F(PickViews, APickTessellatesForThePickedViewNotTheLastOneDrawn) {
    // A pipe of radius 0.5 along x: 24 pixels across in the main view, a hundredth of a pixel in plan.
    zeps_conic a = circle({0, 0, 0}, 0.5), b = circle({20, 0, 0}, 0.5);
    a.x_axis = b.x_axis = {0, 1, 0};
    a.y_axis = b.y_axis = {0, 0, 1};
    place_proj_arc(head, a, b, tail);
    ASSERT_EQ(last()->type, obj_pipe);

    view_record main_view;
    main_view.width = 640;
    main_view.height = 480;
    main_view.screen_dist = 1920;
    main_view.perspective = 1;
    main_view.eye = {10, -40, 0};
    main_view.target = {10, 0, 0};
    main_view.up = {0, 0, 1};
    view_setup_camera(main_view);

    view_record plan;
    plan.view_number = view_plan;
    plan.width = 200;
    plan.height = 100;
    plan.screen_dist = 1;
    plan.perspective = 0;
    plan.eye = {10, 0, 100};
    plan.target = {10, 0, 0};
    plan.up = {0, 1, 0};
    view_setup_camera(plan);

    // The plan view was drawn last: its context is the thread's.
    VIEWCONTEXT* plan_context = gui_facet_context(view_plan);
    ASSERT_EQ(tessellation_define_view(plan_context, plan), 1);
    tessellation_thread().facet_context = plan_context;

    const pick_ray ray{{10, -40, 0}, {0, 1, 0}};
    EXPECT_TRUE(std::isnan(nearest(ray, main_view))) << "through the plan's context the pipe is too thin";

    route_picks_through_views();
    EXPECT_NEAR(nearest(ray, main_view), 39.5, 0.05);
    EXPECT_EQ(tessellation_thread().facet_context, plan_context) << "the thread's context comes back";
}

TEST_F(PickViews, APerspectiveViewRejectsHitsBeforeItsNearClipAndOutsideItsPlanes) {
    // A pipe across the line of sight 40 units ahead, and one behind the eye.
    for (double y : {0.0, -80.0}) {
        zeps_conic a = circle({0, y, 0}, 0.5), b = circle({20, y, 0}, 0.5);
        a.x_axis = b.x_axis = {0, 1, 0};
        a.y_axis = b.y_axis = {0, 0, 1};
        place_proj_arc(head, a, b, tail);
    }
    route_picks_through_views();
    view_record view;
    view.width = 640;
    view.height = 480;
    view.screen_dist = 1920;
    view.eye = {10, -40, 0};
    view.target = {10, 0, 0};
    view.up = {0, 0, 1};
    const pick_ray ahead{{10, -40, 0}, {0, 1, 0}};
    const pick_ray behind{{10, -40, 0}, {0, -1, 0}};

    view.perspective = 1;
    view_setup_camera(view);
    EXPECT_NE(view.clip_planes_on, 0);
    locate_near_distance() = 0;
    EXPECT_NEAR(nearest(ahead, view), 39.5, 0.05);
    EXPECT_TRUE(std::isnan(nearest(behind, view))) << "the pipe behind the eye lies outside the planes";
    locate_near_distance() = 45;
    EXPECT_TRUE(std::isnan(nearest(ahead, view))) << "the pipe is nearer than the near clip";

    view.perspective = 0;
    view_setup_camera(view);
    EXPECT_EQ(view.clip_planes_on, 0);
    EXPECT_NEAR(nearest(ahead, view), 39.5, 0.05) << "a parallel view has no near clip for picks";
    EXPECT_NEAR(nearest(behind, view), 39.5, 0.05);
    locate_near_distance() = 0;
}

} // namespace

#include <gtest/gtest.h>

#include "pn/render/camera.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/traversal.hpp"

namespace {

using base::Vec3;
using base::Vec3f;

bool cube_range(Vec3& low, Vec3& high) {
    low = {-50, -50, -50};
    high = {50, 50, 50};
    return true;
}

view_record perspective_view() {
    view_record v;
    v.width = 640;
    v.height = 480;
    v.screen_dist = 1920;
    v.perspective = 1;
    v.eye = {0, -100, 0};
    v.target = {0, 0, 0};
    v.up = {0, 0, 1};
    return v;
}

class Camera : public ::testing::Test {
  protected:
    void SetUp() override {
        camera_globals() = {};
        camera_set_hooks({cube_range});
        draw_state().gl = nullptr;
    }
    void TearDown() override { camera_set_hooks({}); }
};

TEST_F(Camera, PerspectivePointOneUnitRightAtDistanceTenLands192PixelsRight) {
    view_record v = perspective_view();
    view_setup_camera(v);
    int x = 0, y = 0;
    ASSERT_EQ(view_project_point(v, Vec3f{1, -90, 0}, x, y), 1);
    EXPECT_EQ(x, 320 + 192);
    EXPECT_EQ(y, 240);
    // Up on the screen is +z: the point 1 above goes 192 pixels up (y grows downwards).
    ASSERT_EQ(view_project_point(v, Vec3f{0, -90, 1}, x, y), 1);
    EXPECT_EQ(y, 240 - 192);
    // The same through the matrices the GL draws with.
    const auto& m = v.model_matrix;
    const auto& p = v.projection;
    const double q[4] = {1, -90, 0, 1};
    double eye[4] = {}, clip[4] = {};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            eye[r] += m[std::size_t(k * 4 + r)] * q[k];
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            clip[r] += p[std::size_t(k * 4 + r)] * eye[k];
    EXPECT_NEAR((clip[0] / clip[3] + 1) * 320, 512, 1e-6);
    EXPECT_GT(clip[2] / clip[3], -1);
    EXPECT_LT(clip[2] / clip[3], 1);
}

TEST_F(Camera, ADesignFlatInDepthIsNotCutByTheFarPlane) {
    // A drawing 2e9 wide lying in one plane, seen from the edge of the design space with the near
    // plane halfway to it: in the single floats the GL draws with, its points must stay in depth.
    camera_set_hooks({[](Vec3& low, Vec3& high) {
        low = {-1e9, 0, 0};
        high = {1e9, 0, 4e7};
        return true;
    }});
    view_record v = perspective_view();
    v.eye = {25e6, -2147483648.0, 20e6};
    v.target = {25e6, -1073741824.0, 20e6};
    v.near_clip = 1044927858;
    view_setup_camera(v);
    for (const Vec3f q : {Vec3f{25e6f, 0, 20e6f}, Vec3f{-1e8f, 0, 0}, Vec3f{1e8f, 0, 4e7f}}) {
        const float in[4] = {q.x, q.y, q.z, 1};
        float eye[4] = {}, clip[4] = {};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                eye[r] += float(v.model_matrix[std::size_t(k * 4 + r)]) * in[k];
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                clip[r] += float(v.projection[std::size_t(k * 4 + r)]) * eye[k];
        EXPECT_LE(clip[2], clip[3]) << q.x << " " << q.z;
        EXPECT_GE(clip[2], -clip[3]) << q.x << " " << q.z;
    }
}

TEST_F(Camera, ParallelPlanViewScaleAndCulling) {
    view_record v;
    v.view_number = view_plan;
    v.width = 200;
    v.height = 100;
    v.screen_dist = 1000;
    v.perspective = 0;
    v.eye = {0, 0, 100};
    v.target = {0, 0, 0};
    v.up = {0, 1, 0};
    view_setup_camera(v);
    EXPECT_FLOAT_EQ(v.proj_scale, 10);
    int x = 0, y = 0;
    ASSERT_EQ(view_project_point(v, Vec3f{5, 2, 0}, x, y), 1);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 30);
    // The window covers x in -10..10 and y in -5..5.
    EXPECT_EQ(view_project_point(v, Vec3f{11, 0, 0}, x, y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(view_project_point(v, Vec3f{0, -6, 0}, x, y), 0);
    EXPECT_EQ(
        box_visible({{9, -1, -1}, {12, 1, 1}}, v.cull_count, v.cull_points.data(), v.cull_normals.data()), 1);
    EXPECT_EQ(
        box_visible({{11, -1, -1}, {12, 1, 1}}, v.cull_count, v.cull_points.data(), v.cull_normals.data()),
        0);
}

TEST_F(Camera, CullPlanesOfPerspectiveViewAndAreaRectangle) {
    view_record v = perspective_view();
    view_setup_camera(v);
    ASSERT_EQ(v.cull_count, 4);
    const auto visible = [&](Vec3f lo, Vec3f hi) {
        return box_visible({lo, hi}, v.cull_count, v.cull_points.data(), v.cull_normals.data());
    };
    EXPECT_EQ(visible({-1, -1, -1}, {1, 1, 1}), 1);
    EXPECT_EQ(visible({40, -1, -1}, {41, 1, 1}), 0);     // beyond the right side at distance 100
    EXPECT_EQ(visible({-1, -200, -1}, {1, -150, 1}), 0); // behind the eye
    // A damage rectangle in the right half drops the left half's objects.
    view_set_cull_planes(v, 320, 0, 640, 480);
    EXPECT_EQ(visible({-10, -1, -1}, {-5, 1, 1}), 0);
    EXPECT_EQ(visible({5, -1, -1}, {10, 1, 1}), 1);
}

TEST_F(Camera, UserFarClipBringsNearDownAndAddsAFarPlane) {
    view_record v = perspective_view();
    view_setup_camera(v);
    EXPECT_NEAR(v.far_dist, 150, 1e-9);
    EXPECT_NEAR(v.near_dist, 150.0 / 1024, 1e-9);
    v.far_clip = 120;
    view_setup_camera(v);
    EXPECT_EQ(v.cull_count, 5);
    EXPECT_NEAR(v.near_dist, 120.0 / 1024, 1e-9);
    EXPECT_EQ(
        box_visible({{-1, 25, -1}, {1, 30, 1}}, v.cull_count, v.cull_points.data(), v.cull_normals.data()),
        0);
}

TEST_F(Camera, DegenerateCameraKeepsThePreviousMatrices) {
    view_record v = perspective_view();
    view_setup_camera(v);
    const auto before = v.model_matrix;
    v.target = v.eye;
    view_setup_camera(v);
    EXPECT_EQ(v.model_matrix, before);
    v.target = {0, 0, 0};
    v.up = {0, 1, 0}; // along the line of sight
    view_setup_camera(v);
    EXPECT_EQ(v.model_matrix, before);
}

TEST_F(Camera, SunVectorFollowsTheViewUnlessSunNorth) {
    view_record v = perspective_view();
    camera_globals().sun_angles = {1, 0, 1, 0}; // horizontal, straight along the view
    view_setup_camera(v);
    view_compute_sun_vector(v);
    EXPECT_NEAR(v.sun.y, -1, 1e-6); // towards the eye
    v.view_flags |= view_display::sun_north;
    view_compute_sun_vector(v);
    EXPECT_NEAR(v.sun.y, 1, 1e-6);
    EXPECT_FLOAT_EQ(v.sun_f[3], 0);
}

TEST(ChildOrder, NearestChildFirstMajorAxisChangesLast) {
    view_record v;
    v.target = {0, 0, 0};
    v.eye = {1, 2, 3}; // above, north and east; largest in z, then y, then x
    const std::array<int, 8> expected{7, 3, 5, 1, 6, 2, 4, 0};
    EXPECT_EQ(render_order_children(v), expected);
    v.eye = {-3, 0, 0};
    // Low x first; y and z differences of 0 count as not negative, so their upper halves come first.
    EXPECT_EQ(render_order_children(v)[0], 3);
    EXPECT_EQ(render_order_children(v)[7], 4);
}

} // namespace

#include "pn/render/tessellation.hpp"
#include "vhl/view_definition.hpp"

namespace {

TEST_F(Camera, TheTessellationViewFollowsTheProjectionInEveryView) {
    view_record v = perspective_view();
    VIEWCONTEXT* ctx = gui_facet_context(view_main);
    ASSERT_NE(ctx, nullptr);
    for (int perspective : {1, 0}) {
        v.perspective = perspective;
        view_setup_camera(v);
        ASSERT_EQ(tessellation_define_view(ctx, v), 1);
        const double near = ViewPixelsPerUnit(*ctx, {0, -50, 0});
        const double far = ViewPixelsPerUnit(*ctx, {0, 0, 0});
        if (perspective) {
            EXPECT_NEAR(near, 1920.0 / 50, 1e-6);
            EXPECT_NEAR(far, 1920.0 / 100, 1e-6);
        } else {
            EXPECT_NEAR(near, v.proj_scale, 1e-6);
            EXPECT_NEAR(far, v.proj_scale, 1e-6);
        }
    }
    // A model wholly behind the eye gives no tessellation view (and no warning every frame).
    v.perspective = 1;
    v.eye = {0, 200, 0};
    v.target = {0, 300, 0};
    view_setup_camera(v);
    EXPECT_EQ(tessellation_define_view(ctx, v), 0);
    tessellation_reset();
}

} // namespace

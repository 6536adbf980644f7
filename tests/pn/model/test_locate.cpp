/*
 * Checks ray picking against distances worked out on paper, and the tree search against a plain
 * loop over the objects. The first fixture sets up a facet context of known resolution, because
 * curved surfaces are hit to within a tolerance derived from that resolution, while flat facets
 * and text boxes are held to 1e-9. Tests place objects through the model fixture, send rays
 * through rtree_locate and read the first entry of the hit list. The second group covers
 * annotations: a symbol's square is tested directly, and tags go through the draw table and both
 * tree searches.
 */
#include <cmath>
#include <numbers>
#include <random>

#include "model_fixture.hpp"
#include "pn/model/locate.hpp"
#include "pn/shapes/tessellate.hpp"
#include "vhl/view_definition.hpp"

namespace {

using base::Vec3;

/// Picks with a facet context of known resolution: pixels per design unit.
class Locate : public ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        context_ = ViewAllocateFacetContext(VIEW_CONTEXT_SHADED);
        ASSERT_NE(context_, nullptr);
        // The context is handed a pointer into buffer_, so that vector must keep its size and
        // outlive the context's use.
        ViewSetOutputBuffer(context_, buffer_.data(), std::int32_t(buffer_.size()));
        ASSERT_EQ(ViewSetOrthographic(context_, {0, 0, 500}, {0, 0, -1}, {0, 1, 0}, 1, 1000,
                                      {500, 500, -1000}, 1000, 1000, pixels_per_unit, 1),
                  1);
        // Tessellation reads its context from this per-thread record, so it has to be set before a
        // test places or picks a curved object.
        tessellation_thread().facet_context = context_;
    }
    void TearDown() override {
        // The shared pointer is cleared before the context is freed, so that no later tessellation
        // can reach a freed context.
        tessellation_thread().facet_context = nullptr;
        ViewFreeContext(context_);
        ModelTest::TearDown();
    }
    /// The nearest exact hit of the ray, or NaN.
    double nearest(const pick_ray& ray) {
        // The arrays are the hit list's storage, with room for eight hits, and the list is only
        // valid while they are in scope. A miss gives NaN, which fails any EXPECT_NEAR, so misses
        // are tested with isnan.
        display_object* objects[8];
        double distances[8];
        hit_list hits{objects, distances, 0};
        rtree_locate(ray, hits, view, false);
        return hits.count ? distances[0] : NAN;
    }
    /// The largest error along a ray meeting the true surface at cos_angle to its normal: half a pixel
    /// off the surface.
    double tolerance(double cos_angle = 1) const { return 0.5 / pixels_per_unit / cos_angle + 1e-4; }

    // At 20 pixels a unit, half a pixel is 0.025 units, the tolerance for a head-on hit before the
    // added 1e-4.
    static constexpr double pixels_per_unit = 20;
    view_record view;

  private:
    VIEWCONTEXT* context_ = nullptr;
    std::vector<float> buffer_ = std::vector<float>(6000);
};

TEST_F(Locate, RayDistancesToAPipeAreAnalytic) {
    zeps_conic a = circle({0, 0, 0}, 5), b = circle({80, 0, 0}, 5);
    // Turning both circles into the yz plane makes the sweep from x = 0 to x = 80 a straight pipe
    // along x.
    a.x_axis = b.x_axis = {0, 1, 0};
    a.y_axis = b.y_axis = {0, 0, 1};
    place_proj_arc(head, a, b, tail);
    ASSERT_EQ(last()->type, obj_pipe);
    for (double y : {0.0, 1.0, 3.0, -4.0, 4.9}) {
        // The ray starts at z = 30 and meets the top of the pipe at z = sqrt(25 - y * y). For y =
        // 3 that is 4, so the distance is 26. At y = 4.9 the cosine is about 0.2, and the
        // tolerance grows to about 0.126.
        double expect = 30 - std::sqrt(25 - y * y);
        EXPECT_NEAR(nearest({{40, y, 30}, {0, 0, -1}}), expect, tolerance(std::sqrt(25 - y * y) / 5)) << y;
    }
    EXPECT_TRUE(std::isnan(nearest({{40, 5.2, 30}, {0, 0, -1}})));
    // A ray from inside hits the far wall ahead and the near one behind (negative distance, nearer in order).
    EXPECT_NEAR(nearest({{40, 0, 0}, {0, 0, 1}}), -5, tolerance());
}

TEST_F(Locate, RayDistancesToAnElbowAreAnalytic) {
    // The section stands in the xz plane, 20 from the z axis, and the path turns it a quarter
    // circle about that axis.
    zeps_conic section = circle({20, 0, 0}, 5);
    section.x_axis = {1, 0, 0};
    section.y_axis = {0, 0, 1};
    zeps_conic path = circle({0, 0, 0}, 20, std::numbers::pi / 2);
    place_rev_arc(head, section, path, tail);
    ASSERT_EQ(last()->type, obj_elbow);
    for (double angle : {0.3, 0.785, 1.2}) {
        for (double off : {0.0, 2.0, -3.0}) {
            // The ray comes down off units outside or inside the centre line. For off = -3 the
            // surface is at z = 4, so the distance from z = 40 is 36.
            double r = 20 + off;
            double expect = 40 - std::sqrt(25 - off * off);
            EXPECT_NEAR(nearest({{r * std::cos(angle), r * std::sin(angle), 40}, {0, 0, -1}}), expect,
                        tolerance(std::sqrt(25 - off * off) / 5))
                << angle << " " << off;
        }
    }
    // An angle of -0.2 lies before the start of the quarter turn, where the full ring would be hit
    // but the elbow is not.
    EXPECT_TRUE(std::isnan(nearest({{20 * std::cos(-0.2), 20 * std::sin(-0.2), 40}, {0, 0, -1}})));
}

TEST_F(Locate, RayDistancesToARationalBsplineCylinder) {
    // A full circle of radius 5 as a rational quadratic (9 poles), swept 40 along z.
    const double w = std::sqrt(0.5);
    const double cx[9] = {5, 5, 0, -5, -5, -5, 0, 5, 5}, cy[9] = {0, 5, 5, 5, 0, -5, -5, -5, 0};
    const double cw[9] = {1, w, 1, w, 1, w, 1, w, 1};
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (double z : {0.0, 40.0})
        for (int i = 0; i < 9; ++i) {
            poles.push_back({cx[i], cy[i], z});
            weights.push_back(cw[i]);
        }
    // Only interior knots are given: 9 poles of order 3 need 12 knots, less 3 at each end leaves
    // 6. Each value is doubled where two quarter arcs meet.
    const double u_knots[6] = {0.25, 0.25, 0.5, 0.5, 0.75, 0.75};
    zeps_bsurf_args s;
    s.u_order = 3;
    s.v_order = 2;
    s.poles_per_row = 9;
    s.rows = 2;
    s.poles = poles;
    s.u_knots = u_knots;
    s.u_knot_count = 6;
    s.weights = weights.data();
    place_bsurf(head, s, tail);
    ASSERT_EQ(last()->type, obj_bsurf);
    for (double x : {0.0, 2.0, -4.5}) {
        double expect = 30 - std::sqrt(25 - x * x);
        EXPECT_NEAR(nearest({{x, 30, 20}, {0, -1, 0}}), expect, tolerance(std::sqrt(25 - x * x) / 5)) << x;
    }
}

TEST_F(Locate, ExactPicksEqualBruteForce) {
    // The fixed seed makes each run place the same objects and send the same rays.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(-80, 80), d(-1, 1);
    for (int i = 0; i < 300; ++i) {
        next_element();
        Vec3 c{pos(rng), pos(rng), pos(rng)};
        zeps_conic a = circle(c, 2), b = circle(c + Vec3{0, 0, 10}, 2);
        if (i % 3 == 0)
            place_ellipse(head, a, tail);
        else
            place_proj_arc(head, a, b, tail);
    }
    auto all = objects();
    for (int r = 0; r < 100; ++r) {
        // Rays start at z = 120, above the highest pipe end at 90, and lean by at most 0.3 in x
        // and y for each unit down.
        pick_ray ray{{pos(rng), pos(rng), 120}, base::normalized(Vec3{d(rng) * 0.3, d(rng) * 0.3, -1})};
        display_object* objects_[64];
        double distances[64];
        hit_list hits{objects_, distances, 0};
        rtree_locate(ray, hits, view, false);
        display_object* brute_o[64];
        double brute_d[64];
        hit_list brute{brute_o, brute_d, 0};
        // Calling each object's own locate routine bypasses the tree, so a difference in the
        // results points to the tree's choice of objects or to the order of hits.
        for (display_object* o : all)
            object_methods().locate[std::size_t(o->type)](*o, ray, brute, view, false);
        // The counts must agree first, since the loop below reads both lists up to hits.count.
        ASSERT_EQ(hits.count, brute.count);
        for (int i = 0; i < hits.count; ++i) {
            EXPECT_EQ(objects_[i], brute_o[i]);
            EXPECT_DOUBLE_EQ(distances[i], brute_d[i]);
        }
    }
}

TEST_F(Locate, FacetsTextAndMovedDisplaySets) {
    std::array<Vec3, 3> v = {Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{0, 10, 0}};
    std::array<Vec3, 3> n = {Vec3{0, 0, 1}, Vec3{0, 0, 1}, Vec3{0, 0, 1}};
    zeps_facet_args f{v, n, {}, {}, {}};
    place_facet(head, f, tail);
    display_object& facet = *last();
    EXPECT_NEAR(nearest({{1, 1, 10}, {0, 0, -1}}), 10, 1e-9);
    // The point (9, 9) is inside the facet's box but beyond its slanted edge, where x + y = 10, so
    // a test of the box alone would report a hit.
    EXPECT_TRUE(std::isnan(nearest({{9, 9, 10}, {0, 0, -1}})));
    EXPECT_NEAR(nearest({{0, 0, 10}, {0, 0, -1}}), 10, 1e-9);  // through the first corner exactly
    EXPECT_TRUE(std::isnan(nearest({{1, 1, 10}, {1, 0, 0}}))); // parallel to the plane

    // Moved 20 up: hit where it is drawn, with the stored geometry unchanged.
    dset_membership m;
    m.move.moved = 1;
    m.move.transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 20}, {0, 0, 0, 1}}};
    m.move.inverse = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -20}, {0, 0, 0, 1}}};
    // The membership is a local of this test, so the facet's pointer to it is cleared again before
    // the test ends.
    facet.membership = &m;
    // The tree files an object by its box. The facet is therefore taken out, its low and high are
    // recomputed through the transform, and it is inserted again with the new box.
    rtree_unlink(facet);
    object_methods().range[obj_facet](facet, facet.low, facet.high, &m.move.transform);
    rtree_insert(rtree_root(), facet, facet.low, facet.high, false);
    EXPECT_NEAR(nearest({{1, 1, 30}, {0, 0, -1}}), 10, 1e-9);
    EXPECT_FLOAT_EQ(static_cast<facet_object&>(facet).vertices[0].z, 0);
    facet.membership = nullptr;
    rtree_unlink(facet);

    next_element();
    zeps_text_args t;
    t.origin = {0, 50, 0};
    t.x_axis = {1, 0, 0};
    t.y_axis = {0, 1, 0};
    t.width = 8;
    t.height = 8;
    t.characters = "I I";
    place_text(head, t, tail);
    // Between the characters, inside the text's box.
    EXPECT_NEAR(nearest({{4.5, 54, 10}, {0, 0, -1}}), 10, 1e-9);
    // The text starts at y = 50 and is 8 high, so y = 59 is above its box.
    EXPECT_TRUE(std::isnan(nearest({{4.5, 59, 10}, {0, 0, -1}})));
}

TEST_F(Locate, PolygonTestOfCornersAndBackFaces) {
    std::array<Vec3, 3> tri = {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}};
    Vec3 n = base::cross(tri[1] - tri[0], tri[2] - tri[0]);
    double t = 0;
    EXPECT_TRUE(ray_polygon_hit({{0.2, 0.2, 1}, {0, 0, -1}}, tri, n, t));
    EXPECT_DOUBLE_EQ(t, 1);
    EXPECT_TRUE(ray_polygon_hit({{0.2, 0.2, -1}, {0, 0, -1}}, tri, n, t)); // behind the origin
    EXPECT_DOUBLE_EQ(t, -1);
    // Here x + y = 1.2 is past the edge from (1, 0) to (0, 1), though both coordinates are within
    // the triangle's box.
    EXPECT_FALSE(ray_polygon_hit({{0.6, 0.6, 1}, {0, 0, -1}}, tri, n, t));
    EXPECT_FALSE(ray_polygon_hit({{0.2, 0.2, 0}, {1, 0, 0}}, tri, n, t)); // in the plane
}

} // namespace

namespace {

class Annotations : public ModelTest {};

int tag_draws = 0;
// Starting at -1, which is neither on nor off, lets the checks for 0 and 1 show that the setter
// was really called.
int tag_flag = -1;
void tag_draw(display_object&, const view_record&) {
    ++tag_draws;
}
int tag_symbology_inits = 0;
void tag_symbology_init() {
    ++tag_symbology_inits;
}
void tag_flag_set(int on) {
    tag_flag = on;
}

TEST_F(Annotations, SymbolSquaresFaceTheMainViewAndTagsAreNeverPicked) {
    auto* a = model_new<display_object>();
    a->type = obj_annotation;
    a->low = {-1, -1, 0};
    a->high = {1, 1, 0};
    view_record view;
    display_object* objs[2];
    double dist[2];
    hit_list hits{objs, dist, 0};
    annotation_projection square;
    square.corners = {Vec3{-1, -1, 0}, Vec3{1, -1, 0}, Vec3{1, 1, 0}, Vec3{-1, 1, 0}};
    // The square is left at its default, not visible, for this first call. The same ray gives a
    // hit once visible is set, so that flag alone decides the result.
    annotation_ray_hit(*a, {{0.5, 0.5, 10}, {0, 0, -1}}, hits, view, false, square, {0, 0, -1});
    EXPECT_EQ(hits.count, 0); // not visible in the main view
    square.visible = true;
    annotation_ray_hit(*a, {{0.5, 0.5, 10}, {0, 0, -1}}, hits, view, false, square, {0, 0, -1});
    ASSERT_EQ(hits.count, 1);
    EXPECT_DOUBLE_EQ(dist[0], 10);

    object_draw_routines draw;
    draw.draw_wire[obj_pntag] = tag_draw;
    draw.tag_display_flag = tag_flag_set;
    draw.tag_init_symbology = tag_symbology_init;
    objects_init(draw);
    EXPECT_EQ(tag_symbology_inits, 1);
    auto* tag = model_new<display_object>();
    tag->type = obj_pntag;
    tag->low = {-1, -1, -1};
    tag->high = {1, 1, 1};
    rtree_insert(rtree_root(), *tag, tag->low, tag->high, false);
    object_methods().draw_wire[obj_pntag](*tag, view);
    EXPECT_EQ(tag_draws, 1);
    tags_draw_enable(0);
    EXPECT_EQ(tag_flag, 0);
    // The routine is looked up in the table again after the switch. With tags off the count stays
    // at 1, so the call did not reach tag_draw.
    object_methods().draw_wire[obj_pntag](*tag, view);
    EXPECT_EQ(tag_draws, 1);
    tags_draw_enable(1);
    EXPECT_EQ(tag_flag, 1);
    // The ray passes through the middle of the tag's box. The exact search reports nothing even
    // with tag drawing on, whereas the range search below returns the tag by its box.
    hit_list picks{objs, dist, 0};
    rtree_locate({{0, 0, 10}, {0, 0, -1}}, picks, view, false);
    EXPECT_EQ(picks.count, 0);
    hit_list boxes{objs, dist, 0};
    rtree_locate_range({{0, 0, 10}, {0, 0, -1}}, boxes, view, false);
    EXPECT_EQ(boxes.count, 1);
}

} // namespace

// Ellipses, planar regions and boundary fans through the output protocol.
#include <cmath>
#include <numbers>
#include <random>

#include "core_test_support.hpp"
#include "vhl/curve_stroking.hpp"
#include "vhl/view_drawing.hpp"

using namespace vhltest;

namespace {

// Areas are added without sign, so overlapping or folded triangles make the sum too large instead
// of cancelling out.
double total_area(const std::vector<Triangle>& ts) {
    double a = 0;
    for (const Triangle& t : ts)
        a += Recorder::area(t);
    return a;
}

/// Every strip triangle's winding agrees with its segment's facet normal.
void expect_normals_agree(const Recorder& rec) {
    // Segments without a three-float header are skipped. Every second triangle of a strip has its
    // first two corners exchanged to undo the alternating orientation, and the small negative
    // bound lets degenerate triangles pass.
    for (const Segment& seg : rec.segments) {
        if (seg.header.size() != 3) continue;
        const Vec3 n{seg.header[0], seg.header[1], seg.header[2]};
        for (std::size_t i = 2; i < seg.vertices.size(); ++i) {
            Triangle t{{seg.position(i - 2), seg.position(i - 1), seg.position(i)}};
            if (i % 2) std::swap(t.p[0], t.p[1]);
            EXPECT_GE(base::dot(Recorder::cross_of(t), n), -1e-6);
        }
    }
}

} // namespace

TEST(CoreEllipse, DiscIsAZigZagOfPointsOnTheEllipse) {
    Context ctx(VIEW_CONTEXT_SHADED);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 4.0)); // radius 3 px: 6 segments, 7 points
    const GEllipse e{{1, 1, 0}, {0, 0, 1}, {0.75, 0, 0}, 0.5};
    viewGEllipse(ctx, e);
    ASSERT_EQ(rec.segments.size(), 1u);
    const Segment& seg = rec.segments[0];
    // The ellipse's own normal is +z, but the zigzag 0, 6, 1, 5 turns clockwise seen from +z. The
    // header follows the winding of the strip, hence −z.
    EXPECT_EQ(seg.header, (std::vector<float>{0, 0, -1}));
    ASSERT_EQ(seg.vertices.size(), 7u);
    std::vector<Vec3> P(7);
    ViewStrokeEllipse(e, 7, P.data(), nullptr);
    // The order works inwards from both ends of the stroke. Point 6 closes the ellipse at point 0,
    // so the first triangle is degenerate.
    const int order[] = {0, 6, 1, 5, 2, 4, 3};
    for (int k = 0; k < 7; ++k) {
        EXPECT_NEAR(base::length(seg.position(k) - P[order[k]]), 0, 1e-6);
        const Vec3 d = seg.position(k) - e.centre;
        // The last field of the ellipse is the ratio of the axes, so the minor radius is 0.75 ×
        // 0.5 = 0.375.
        EXPECT_NEAR(d.x * d.x / (0.75 * 0.75) + d.y * d.y / (0.375 * 0.375), 1.0, 1e-5);
    }
}

TEST(CoreEllipse, TextureSpansTheBoxAndSmallEllipsesVanish) {
    Context ctx(VIEW_CONTEXT_FACETS);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 10.0));
    ViewSetTexture(ctx, 1);
    viewGEllipse(ctx, GEllipse{{5, 5, 0}, {0, 0, 1}, {2, 0, 0}, 1.0});
    ASSERT_EQ(rec.segments.size(), 1u);
    double umin = 1, umax = 0, vmin = 1, vmax = 0;
    // With texture on, each vertex starts with its two texture coordinates and the position comes
    // last.
    for (const auto& v : rec.segments[0].vertices) {
        umin = std::min<double>(umin, v[0]);
        umax = std::max<double>(umax, v[0]);
        vmin = std::min<double>(vmin, v[1]);
        vmax = std::max<double>(vmax, v[1]);
    }
    // The stroked points reach the box of the circle to within one chord.
    EXPECT_NEAR(umin, 0, 0.02);
    // The stroke starts at the end of the major axis, so u reaches 1 almost exactly. The other
    // extremes may fall between two stroked points, hence their wider tolerance.
    EXPECT_NEAR(umax, 1, 1e-6);
    EXPECT_NEAR(vmin, 0, 0.02);
    EXPECT_NEAR(vmax, 1, 0.02);
    rec.segments.clear();
    viewGEllipse(ctx, GEllipse{{5, 5, 0}, {0, 0, 1}, {0.04, 0, 0}, 1.0}); // 0.4 px
    viewGEllipse(ctx, GEllipse{{5, 5, 0}, {0, 0, 1}, {0, 0, 0}, 1.0});
    // A centre that is not a number suppresses the whole ellipse, just like the two whose radius
    // is too small.
    viewGEllipse(ctx, GEllipse{{NAN, 5, 0}, {0, 0, 1}, {1, 0, 0}, 1.0});
    EXPECT_TRUE(rec.segments.empty());
}

TEST(CoreRegion, RectangleIsOneStripWithAnAgreeingNormal) {
    Context ctx(VIEW_CONTEXT_SHADED);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 1.0));
    const Vec3 pts[] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
    const GLineString s{pts, 4, GCURVE_CLOSED, 0};
    const GCurve c{&s, GCURVE_LINE_STRING};
    const GPlaneLoop loop{&c, 1};
    viewGPlane(ctx, GPlane{{}, {0, 0, 1}, {1, 0, 0}, &loop, 1, 0});
    ASSERT_EQ(rec.segments.size(), 1u);
    const Segment& seg = rec.segments[0];
    ASSERT_EQ(seg.vertices.size(), 4u);
    // The strip zigzags across the outline as corners 0, 3, 1, 2. Small integers are exact as
    // floats, so the positions can be compared for equality.
    EXPECT_EQ(seg.position(0), pts[0]);
    EXPECT_EQ(seg.position(1), pts[3]);
    EXPECT_EQ(seg.position(2), pts[1]);
    EXPECT_EQ(seg.position(3), pts[2]);
    // The first triangle 0, 3, 1 winds clockwise seen from +z, so the test compares the winding
    // with the delivered header and not with the plane's normal.
    expect_normals_agree(rec);
    EXPECT_NEAR(total_area(rec.triangles()), 12, 1e-12);

    // Wire: the loop's points, no closing point added.
    rec.segments.clear();
    ViewModifyContext(ctx, VIEW_CONTEXT_WIRE);
    viewGPlane(ctx, GPlane{{}, {0, 0, 1}, {1, 0, 0}, &loop, 1, 0});
    ASSERT_EQ(rec.segments.size(), 1u);
    EXPECT_EQ(rec.segments[0].vertices.size(), 4u);
}

TEST(CoreRegion, RandomOutlinesWithCircularHolesHaveTheirArea) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> r(6, 10), j(0, 0.8);
    for (int trial = 0; trial < 20; ++trial) {
        for (int floats : {100, 6000}) {
            Context ctx(VIEW_CONTEXT_SHADED);
            Recorder rec(floats);
            rec.attach(ctx);
            ASSERT_TRUE(parallel_view(ctx, 20.0));
            // Seeding by trial gives both buffer sizes the same corner angles. The radii come from
            // rng, which runs on, so the two outlines differ and each is measured against its own
            // expected area.
            std::mt19937 local(trial);
            const int n = 5 + trial;
            std::vector<Vec3> outer;
            for (int i = 0; i < n; ++i) {
                // The offset stays below 0.8 of a step, so the angles strictly increase and the
                // outline runs once round the origin without crossing itself.
                const double a = 2 * std::numbers::pi * (i + j(local)) / n, rr = r(local);
                outer.push_back({rr * std::cos(a), rr * std::sin(a), 0});
            }
            const GLineString s{outer.data(), n, GCURVE_CLOSED, 0};
            const GCurve oc{&s, GCURVE_LINE_STRING};
            const GEllipse hole1{{2.5, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.7};
            // This normal is opposite to that of the first hole, so the two are stroked in
            // opposite directions. A hole must be cut out whichever way it runs.
            const GEllipse hole2{{-2.5, 1, 0}, {0, 0, -1}, {0, 1.2, 0}, 0.5};
            const GCurve h1{&hole1, GCURVE_ELLIPSE}, h2{&hole2, GCURVE_ELLIPSE};
            const GPlaneLoop loops[] = {{&oc, 1}, {&h1, 1}, {&h2, 1}};
            viewGPlane(ctx, GPlane{{}, {0, 0, 1}, {1, 0, 0}, loops, 3, 0});
            // Expected: shoelace of the outline minus the stroked holes' polygons.
            auto shoelace = [](const std::vector<Vec3>& p) {
                double a = 0;
                for (std::size_t i = 0; i < p.size(); ++i)
                    a += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
                return std::fabs(a) / 2;
            };
            double expected = shoelace(outer);
            for (const GEllipse* h : {&hole1, &hole2}) {
                // The hole is measured as the polygon that is drawn, with the point count this
                // view yields. The exact ellipse area would differ by more than the 1e-4 allowed
                // below.
                const int m = ViewEllipseCount(ctx, *h);
                std::vector<Vec3> hp(m);
                ViewStrokeEllipse(*h, m, hp.data(), nullptr);
                // The stroke ends on its starting point; shoelace closes the polygon itself.
                hp.pop_back();
                expected -= shoelace(hp);
            }
            EXPECT_NEAR(total_area(rec.triangles()), expected, 1e-4) << trial << " " << floats;
            expect_normals_agree(rec);
        }
    }
}

TEST(CoreRegion, TextureRangesAndDegenerateLoops) {
    Context ctx(VIEW_CONTEXT_FACETS);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 1.0));
    ViewSetTexture(ctx, 1);
    ViewSetTextureDimensions(ctx, 10, 10);
    const Vec3 pts[] = {{0, 0, 0}, {25, 0, 0}, {25, 5, 0}, {0, 5, 0}};
    const GLineString s{pts, 4, GCURVE_CLOSED, 0};
    const GCurve c{&s, GCURVE_LINE_STRING};
    const GPlaneLoop loop{&c, 1};
    viewGPlane(ctx, GPlane{{}, {0, 0, 1}, {1, 0, 0}, &loop, 1, 0});
    ASSERT_EQ(rec.segments.size(), 1u);
    float umax = 0;
    for (const auto& v : rec.segments[0].vertices)
        umax = std::max(umax, v[0]);
    // The outline is 25 units wide and the texture 10, so u runs to 25 / 10 = 2.5 and the texture
    // repeats.
    EXPECT_NEAR(umax, 2.5, 1e-6);

    rec.segments.clear();
    // The three points lie on one line, so the loop encloses no area. A facet context draws
    // nothing for it, while a wire context still draws it as a polyline.
    const Vec3 line[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    const GLineString ls{line, 3, GCURVE_CLOSED, 0};
    const GCurve lc{&ls, GCURVE_LINE_STRING};
    const GPlaneLoop ll{&lc, 1};
    viewGPlane(ctx, GPlane{{}, {0, 0, 1}, {1, 0, 0}, &ll, 1, 0});
    EXPECT_TRUE(rec.segments.empty());
    ViewModifyContext(ctx, VIEW_CONTEXT_WIRE);
    viewGPlane(ctx, GPlane{{}, {0, 0, 1}, {1, 0, 0}, &ll, 1, 0});
    EXPECT_EQ(rec.segments.size(), 1u);
}

TEST(CoreFan, TriangleOfStraightPiecesIsThreeFanTriangles) {
    Context ctx(VIEW_CONTEXT_SHADED);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 1.0));
    const Vec3 P0{0, 0, 0}, P1{3, 0, 0}, P2{0, 3, 0};
    // Corners appear twice, once for each adjoining piece, because each piece brings its own
    // tangent at the corner.
    const Vec3 pts[] = {P0, P1, P1, P2, P2, P0};
    const Vec3 t01 = base::normalized(P1 - P0), t12 = base::normalized(P2 - P1),
               t20 = base::normalized(P0 - P2);
    const Vec3 tan[] = {t01, t01, t12, t12, t20, t20};
    const std::int32_t counts[] = {2, 2, 2};
    ViewFillPlanarBoundary(ctx, 3, counts, pts, tan);
    ASSERT_EQ(rec.segments.size(), 1u);
    const Segment& seg = rec.segments[0];
    // The strip alternates between the centre and the boundary points P0, P1, P2, P0, which gives
    // four pairs. Of its six triangles, three contain the centre twice and have no area.
    ASSERT_EQ(seg.vertices.size(), 8u);
    // The centre of the fan is the mean of the corners, for example (0 + 3 + 0) / 3 = 1 in x.
    const Vec3 G{1, 1, 0};
    for (int k = 0; k < 8; k += 2)
        EXPECT_NEAR(base::length(seg.position(k) - G), 0, 1e-6);
    EXPECT_EQ(seg.position(7), P0);
    EXPECT_NEAR(total_area(rec.triangles()), 4.5, 1e-6);
    // The boundary normal at the first point is the corner cross product Tp × Tf.
    const Vec3 b = base::cross(t20, t01);
    EXPECT_NEAR(seg.vertices[1][2], b.z, 1e-6);
}

namespace {

TEST(CoreRegion, LongCombOutlineIsFilledWhole) {
    // A comb of 70,000 teeth: more points than 16 bits count, and teeth far shorter than the
    // tolerance for the normal, which must not make the loop pass as convex.
    constexpr int n = 70000;
    std::vector<Vec3> pts;
    pts.reserve(n + 3);
    for (int i = 0; i <= n; ++i)
        pts.push_back({static_cast<double>(i), 10.0 + (i % 2), 0});
    // These two corners close the comb along y = 0, giving 70,003 points in all.
    pts.push_back({static_cast<double>(n), 0, 0});
    pts.push_back({0, 0, 0});
    Context ctx(VIEW_CONTEXT_FACETS);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 10.0));
    const GLineString s{pts.data(), static_cast<std::int32_t>(pts.size()), GCURVE_CLOSED, 0};
    const GCurve c{&s, GCURVE_LINE_STRING};
    const GPlaneLoop loop{&c, 1};
    viewGPlane(ctx, GPlane{{}, {0, 0, 1}, {1, 0, 0}, &loop, 1, 0});
    // The top edge alternates between 10 and 11, so each unit of width covers 10.5 and the whole
    // comb 735,000. The tolerance of 7 is less than the area of a single unit, so even one missing
    // column is noticed.
    EXPECT_NEAR(total_area(rec.triangles()), 10.5 * n, 1e-4 * n);
}

} // namespace

// Ruled surfaces, two-row strips and surfaces of revolution against the surfaces they approximate.
#include <cmath>
#include <numbers>

#include "core_test_support.hpp"
#include "vhl/curve_stroking.hpp"
#include "vhl/row_strips.hpp"
#include "vhl/view_drawing.hpp"

using namespace vhltest;

// Five base points pair with three top points: the top index moves on at every second pair, so
// base 3 goes with top 1. The last pair is sent twice, which gives 6 pairs and 12 vertices, the
// base vertex first in each. The whole surface raises the face counter by one.
TEST(CoreRuled, PairingWalkSpreadsTheShorterSide) {
    Context ctx(VIEW_CONTEXT_FACETS);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 1.0));
    const Vec3 b[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    const Vec3 t[] = {{0, 1, 0}, {2, 1, 0}, {4, 1, 0}};
    const GBspCurve base{b, nullptr, nullptr, 5, 0, 2}, top{t, nullptr, nullptr, 3, 0, 2};
    const GCurve cb{&base, GCURVE_BSPLINE}, ct{&top, GCURVE_BSPLINE};
    const int before = ctx->faceCounter;
    viewGRuled(ctx, GRuled{&cb, &ct});
    ASSERT_EQ(rec.segments.size(), 1u);
    const int expected[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {4, 2}};
    ASSERT_EQ(rec.segments[0].vertices.size(), 12u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(rec.segments[0].position(2 * k), b[expected[k][0]]);
        EXPECT_EQ(rec.segments[0].position(2 * k + 1), t[expected[k][1]]);
    }
    EXPECT_EQ(ctx->faceCounter, before + 1);
}

// The true lateral area is 2 * pi * 2 * 5 = 62.8. Half a pixel at scale 50 is 0.01 units, and a
// radius smaller by that much loses 0.31 of area; the tolerance of 0.63 is twice this.
TEST(CoreRuled, CylinderVerticesAndNormalsLieOnTheCylinder) {
    Context ctx(VIEW_CONTEXT_SHADED);
    Recorder rec(100);
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 50.0));
    const GEllipse e0{{0, 0, 0}, {0, 0, 1}, {2, 0, 0}, 1.0}, e1{{0, 0, 5}, {0, 0, 1}, {2, 0, 0}, 1.0};
    const GCurve c0{&e0, GCURVE_ELLIPSE}, c1{&e1, GCURVE_ELLIPSE};
    viewGRuled(ctx, GRuled{&c0, &c1});
    ASSERT_FALSE(rec.segments.empty());
    double area = 0;
    for (const Segment& seg : rec.segments)
        for (std::size_t i = 0; i < seg.vertices.size(); ++i) {
            const Vec3 p = seg.position(i);
            const Vec3 n{seg.vertices[i][0], seg.vertices[i][1], seg.vertices[i][2]};
            EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-5);
            const Vec3 radial = base::normalized(Vec3{p.x, p.y, 0});
            // Whether normals face in or out is left open, so the absolute cosine is compared.
            // Normalising first keeps the length of the stored normal out of the test.
            EXPECT_NEAR(std::fabs(base::dot(base::normalized(n), radial)), 1.0, 1e-5);
        }
    for (const Triangle& t : rec.triangles())
        area += Recorder::area(t);
    // The inscribed prism: within the half-pixel sagitta of the true lateral area.
    EXPECT_NEAR(area, 2 * std::numbers::pi * 2 * 5, 2 * std::numbers::pi * 5 * 0.5 / 50 * 2);
}

// The second curve is a single point, so it has no length to derive u from and no direction for a
// tangent. Both must come from the opposite vertex; dividing by the zero length would put NaN into
// the output, which all_finite looks for.
TEST(CoreRuled, ConeApexTakesTextureAndTangentsFromTheOtherSide) {
    Context ctx(VIEW_CONTEXT_MAPPED);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 20.0));
    ViewSetTexture(ctx, 1);
    const GEllipse e0{{0, 0, 0}, {0, 0, 1}, {2, 0, 0}, 1.0};
    const Vec3 apex[] = {{0, 0, 3}};
    const GLineString s{apex, 1, 0, 0};
    const GCurve c0{&e0, GCURVE_ELLIPSE}, c1{&s, GCURVE_LINE_STRING};
    viewGRuled(ctx, GRuled{&c0, &c1});
    ASSERT_FALSE(rec.segments.empty());
    EXPECT_TRUE(all_finite(rec));
    // Apex vertices carry the same u as the base vertex they pair with.
    const Segment& seg = rec.segments[0];
    // Vertices alternate between base and apex, hence the step of 2. In this context type the
    // first float of a vertex is u.
    for (std::size_t i = 0; i + 1 < seg.vertices.size(); i += 2)
        EXPECT_FLOAT_EQ(seg.vertices[i][0], seg.vertices[i + 1][0]);
    for (int type : {VIEW_CONTEXT_FACETS, VIEW_CONTEXT_SHADED}) {
        rec.segments.clear();
        ViewModifyContext(ctx, type);
        viewGRuled(ctx, GRuled{&c0, &c1});
        EXPECT_FALSE(rec.segments.empty());
        EXPECT_TRUE(all_finite(rec));
    }
}

// Two pieces against one leave a piece without a partner. The whole surface is then refused,
// including the pair that could have been matched.
TEST(CoreRuled, UnequalPieceCountsWarnAndDrawNothing) {
    WarningCatcher warnings;
    Context ctx(VIEW_CONTEXT_FACETS);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 1.0));
    const Vec3 p[] = {{0, 0, 0}, {1, 0, 0}};
    const GLineString s{p, 2, 0, 0};
    const GCurve pieces[] = {{&s, GCURVE_LINE_STRING}, {&s, GCURVE_LINE_STRING}};
    const GComplex two{pieces, 2, 0, 0};
    const GCurve cc{&two, GCURVE_COMPLEX}, one{&s, GCURVE_LINE_STRING};
    viewGRuled(ctx, GRuled{&cc, &one});
    EXPECT_TRUE(rec.segments.empty());
    EXPECT_EQ(warnings.take(), std::vector<std::string>{
                                   "View Warning - ViewGRuled, number of curves in Base and Top not equal"});
}

// Index k of row B goes with index k / 2 of row A in whole numbers, so B[3] meets A[1]. The 11
// vertices span 9 strip triangles; the three with a repeated vertex have no area, which leaves 2 +
// 4 = 6, one for each step along either row.
TEST(CoreRowStrips, EvenRuleOnRowsOfThreeAndFive) {
    Context ctx(VIEW_CONTEXT_FACETS);
    Recorder rec;
    rec.attach(ctx);
    const Vec3 A[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const Vec3 B[] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}};
    ViewBeginSegment(ctx, 0, 3);
    ViewRowPairStrip(ctx, 0, true, 3, A, 5, B);
    ViewEndSegment(ctx);
    ASSERT_EQ(rec.segments.size(), 1u);
    const std::vector<Vec3> expected = {A[0], B[0], A[0], B[1], A[1], B[2], A[1], B[3], A[2], B[4], B[4]};
    std::vector<Vec3> got;
    for (std::size_t i = 0; i < rec.segments[0].vertices.size(); ++i)
        got.push_back(rec.segments[0].position(i));
    EXPECT_EQ(got, expected);
}

// The same geometry is expected for both recorder sizes, however the output is divided into
// segments. Faceting sets the looser limits: a normal may be off by acos(0.998) = 3.6 degrees, and
// the area may miss 113.1 by 2 percent.
TEST(CoreRevolution, SphereVerticesNormalsAndChordsAgreeWithTheSphere) {
    for (int floats : {100, 6000}) {
        Context ctx(VIEW_CONTEXT_SHADED);
        Recorder rec(floats);
        rec.attach(ctx);
        const double scale = 30.0, R = 3.0;
        ASSERT_TRUE(parallel_view(ctx, scale));
        // A half circle in the x-z plane from the south pole to the north pole, turned a full turn.
        const GArc half{{0, 0, 0}, {0, 1, 0}, {0, 0, -R}, 1.0, 0.0, std::numbers::pi};
        const GCurve profile{&half, GCURVE_ARC};
        viewGRevolution(ctx, GRevolution{{0, 0, 0}, {0, 0, 1}, 2 * std::numbers::pi, &profile});
        ASSERT_FALSE(rec.segments.empty());
        for (const Segment& seg : rec.segments)
            for (std::size_t i = 0; i < seg.vertices.size(); ++i) {
                const Vec3 p = seg.position(i);
                EXPECT_NEAR(base::length(p), R, 1e-5);
                const Vec3 n =
                    base::normalized(Vec3{seg.vertices[i][0], seg.vertices[i][1], seg.vertices[i][2]});
                EXPECT_NEAR(std::fabs(base::dot(n, base::normalized(p))), 1.0, 2e-3);
            }
        double area = 0;
        for (const Triangle& t : rec.triangles()) {
            area += Recorder::area(t);
            // Chords along the rings and along the meridians lie within half a pixel of the sphere.
            for (int k = 0; k < 3; ++k) {
                const Vec3 a = t.p[k], b = t.p[(k + 1) % 3];
                const bool ring = std::fabs(a.z - b.z) < 1e-6;
                // A zero cross product of the xy parts means that both ends lie in one plane with
                // the axis. A pole has x = y = 0, so an edge from it counts as a meridian whatever
                // its other end.
                const bool meridian = std::fabs(a.x * b.y - a.y * b.x) < 1e-6 * R * R;
                // Diagonals cross a facet in both directions at once and can sink deeper than half
                // a pixel, so they are not measured.
                if (!ring && !meridian) continue;
                EXPECT_LE((R - base::length((a + b) * 0.5)) * scale, 0.5 + 1e-3);
            }
        }
        EXPECT_NEAR(area, 4 * std::numbers::pi * R * R, 0.02 * 4 * std::numbers::pi * R * R);
    }
}

// The first three calls must draw nothing: a profile on the axis sweeps no area, the second angle
// is NaN, and the third call has no profile. The loop then turns the profile used with NaN by a
// finite angle in context types 0 to 4, which shows that the profile itself was usable.
TEST(CoreRevolution, DegenerateProfilesDrawNothing) {
    Context ctx(VIEW_CONTEXT_SHADED);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 10.0));
    const Vec3 onAxis[] = {{0, 0, 0}, {0, 0, 1}};
    const GLineString s{onAxis, 2, 0, 0};
    const GCurve c{&s, GCURVE_LINE_STRING};
    viewGRevolution(ctx, GRevolution{{0, 0, 0}, {0, 0, 1}, 1.0, &c});
    const Vec3 off[] = {{1, 0, 0}, {1, 0, 1}};
    const GLineString so{off, 2, 0, 0};
    const GCurve co{&so, GCURVE_LINE_STRING};
    viewGRevolution(ctx, GRevolution{{0, 0, 0}, {0, 0, 1}, NAN, &co});
    viewGRevolution(ctx, GRevolution{{0, 0, 0}, {0, 0, 1}, 1.0, nullptr});
    EXPECT_TRUE(rec.segments.empty());
    for (int type = 0; type <= 4; ++type) {
        ViewModifyContext(ctx, type);
        viewGRevolution(ctx, GRevolution{{0, 0, 0}, {0, 0, 1}, 1.0, &co, 1, 0, 1});
    }
    EXPECT_FALSE(rec.segments.empty());
    EXPECT_TRUE(all_finite(rec));
}

// A tube of radius 1 around a circle of radius 3. Each recorded vertex is tested, so this context
// type must draw nothing here but contour lines: with a full turn and a closed profile there is no
// open border to outline.
TEST(CoreRevolution, SilhouetteLinesOfATorusLieOnItsContour) {
    Context ctx(VIEW_CONTEXT_WIRE_MESH);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(perspective_view(ctx, {7, -9, 9}, 400));
    const GEllipse profile{{3, 0, 0}, {0, 1, 0}, {1.0, 0, 0}, 1.0};
    const GCurve c{&profile, GCURVE_ELLIPSE};
    viewGRevolution(ctx, GRevolution{{0, 0, 0}, {0, 0, 1}, 2 * std::numbers::pi, &c});
    ASSERT_FALSE(rec.segments.empty());
    double worst = 0;
    int points = 0;
    for (const Segment& s : rec.segments)
        for (std::size_t i = 0; i < s.vertices.size(); ++i) {
            const Vec3 p = s.position(i);
            // The distance from the axis less 3, taken with z, is the position within the tube's
            // cross-section, so ring * ring + z * z is 1 on the surface.
            const double ring = std::hypot(p.x, p.y) - 3;
            EXPECT_NEAR(ring * ring + p.z * p.z, 1.0, 1e-4);
            // On the contour the view ray grazes the surface: the normal is nearly perpendicular to it.
            const Vec3 centre = Vec3{p.x, p.y, 0} * (3 / std::hypot(p.x, p.y));
            const Vec3 n = base::normalized(p - centre);
            const Vec3 ray = base::normalized(p - Vec3{7, -9, 9});
            worst = std::max(worst, std::fabs(base::dot(n, ray)));
            ++points;
        }
    // Without a minimum number of points the limit on the worst angle could be met by an almost
    // empty drawing.
    EXPECT_GT(points, 50);
    // Within one facet's turn: the profile circle of 28 pixels has 17 steps of 21 degrees (sin 0.36).
    EXPECT_LT(worst, 0.4);
}

// Contour lines stand where neighbouring facets turn from facing the eye to facing away. For a
// closed ring the last facet must also be compared with the first, or the line at x = 5 would be
// lost.
TEST(CoreRevolution, SilhouetteOnTheSeamOfAFullTurnIsDrawn) {
    // A cylinder turned from a straight profile at x = 5: angle 0 of its rings, where they close,
    // lies at +x. Seen along +y its contour lines stand at x = +5 (on the seam) and x = -5.
    const GLine line{{5, 0, 0}, {0, 0, 10}, 0, 1};
    const GCurve c{&line, GCURVE_LINE};
    Context ctx(VIEW_CONTEXT_WIRE_MESH);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_EQ(ViewSetOrthographic(ctx, {0, -100, 5}, {0, 1, 0}, {0, 0, 1}, 1, 1000, {320, 240, -1000}, 640,
                                  480, 20, 1.0),
              1);
    viewGRevolution(ctx, GRevolution{{0, 0, 0}, {0, 0, 1}, 2 * std::numbers::pi, &c});
    bool seam = false, opposite = false;
    for (const Segment& s : rec.segments) {
        if (s.vertices.size() != 2) continue;
        const Vec3 a = s.position(0), b = s.position(1);
        if (std::fabs(std::fabs(a.z - b.z) - 10) > 1e-4) continue; // not a line along the cylinder
        // The seam is the profile itself, so its limit is tight. The opposite side need not have a
        // ring point exactly at 180 degrees and is allowed 0.05 units, one pixel at scale 20.
        seam |= std::fabs(a.x - 5) < 1e-4 && std::fabs(b.x - 5) < 1e-4;
        opposite |= std::fabs(a.x + 5) < 0.05 && std::fabs(b.x + 5) < 0.05;
    }
    EXPECT_TRUE(seam);
    EXPECT_TRUE(opposite);
}

// Five segments would already stay within half a pixel, as 2.5 * (1 - cos 36°) = 0.48, but the
// wire types raise this to 8 so that the quadrant rulings start on ring points.
TEST(CoreRuled, WireCylinderRulingsAndSideOnSilhouettes) {
    // Radius 5 at scale 0.5: 2.5 pixels, 8 segments, 9 points in the wire types.
    const GEllipse e0{{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, 1.0}, e1{{0, 0, 10}, {0, 0, 1}, {5, 0, 0}, 1.0};
    const GCurve c0{&e0, GCURVE_ELLIPSE}, c1{&e1, GCURVE_ELLIPSE};
    Context ctx(VIEW_CONTEXT_WIRE);
    Recorder rec;
    rec.attach(ctx);
    // Seen side-on, looking along +y.
    ASSERT_EQ(ViewSetOrthographic(ctx, {0, -100, 5}, {0, 1, 0}, {0, 0, 1}, 1, 1000, {320, 240, -1000}, 640,
                                  480, 0.5, 1.0),
              1);
    viewGRuled(ctx, GRuled{&c0, &c1});
    ASSERT_EQ(rec.segments.size(), 6u); // two outlines and four rulings
    EXPECT_EQ(rec.segments[0].vertices.size(), 9u);
    std::vector<Vec3> P(9);
    // Stroking the base with the same count of 9 gives the points to compare with, so that each
    // ruling can be checked by index.
    ViewStrokeEllipse(e0, 9, P.data(), nullptr);
    // The rulings are expected in the order start, half, quarter and three quarters of the 8
    // steps.
    const int at[] = {0, 4, 2, 6};
    for (int k = 0; k < 4; ++k) {
        const Segment& r = rec.segments[2 + k];
        ASSERT_EQ(r.vertices.size(), 2u);
        EXPECT_NEAR(base::length(r.position(0) - P[at[k]]), 0, 1e-5);
        EXPECT_NEAR(r.position(1).z, 10, 1e-5);
    }
    // Type 1: the rulings where the faces turn away, at x = ±5 seen along y; none at index 0.
    rec.segments.clear();
    ViewModifyContext(ctx, VIEW_CONTEXT_WIRE_MESH);
    viewGRuled(ctx, GRuled{&c0, &c1});
    ASSERT_EQ(rec.segments.size(), 4u);
    for (int k = 2; k < 4; ++k) {
        const Segment& r = rec.segments[k];
        // Ring points are 45 degrees apart. The neighbours of x = 5 and x = -5 lie at 3.54 and
        // -3.54 and miss the limit of 0.8, so a ruling one step off fails.
        EXPECT_NEAR(std::fabs(r.position(0).x), 5, 0.8) << k;
        EXPECT_NEAR(r.position(0).y, 0, 4.0) << k;
    }
}

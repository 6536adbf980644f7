// View definition and curve stroking, checked against the geometry they approximate.
#include <cmath>
#include <numbers>

#include "core_test_support.hpp"
#include "vhl/curve_stroking.hpp"

using namespace vhltest;
using base::Vec2;

// Breaks one requirement per row and keeps the other arguments acceptable, so the warning can be
// tied to that one value. The last row has a NaN far distance and still expects the positivity
// message: NaN must be refused there, before near and far are compared.
TEST(CoreView, RefusedViewsNameTheirFault) {
    WarningCatcher warnings;
    Context ctx(VIEW_CONTEXT_FACETS);
    struct Case {
        double nearD, farD, scale, ez;
        Vec3 dir, up;
        const char* message;
    } cases[] = {
        {0, 10, 1, -100, {0, 0, -1}, {0, 1, 0}, "view nearClipDistance must be positive"},
        {5, 5, 1, -100, {0, 0, -1}, {0, 1, 0}, "view farClip must be greater than nearClip"},
        {1, 10, 0, -100, {0, 0, -1}, {0, 1, 0}, "view scaleWorldToPixels must be positive"},
        {1, 10, 1, 0, {0, 0, -1}, {0, 1, 0}, "view eyePointPixels.z must be negative"},
        {1, 10, 1, -100, {0, 0, 0}, {0, 1, 0}, "view has zero view direction"},
        {1, 10, 1, -100, {0, 0, -1}, {0, 0, 2}, "view direction and up not independent"},
        {1, NAN, 1, -100, {0, 0, -1}, {0, 1, 0}, "view farClipDistance must be positive"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewSetOrthographic(ctx, {0, 0, 0}, c.dir, c.up, c.nearD, c.farD, {320, 240, c.ez}, 640,
                                      480, c.scale, 1.0),
                  0);
        EXPECT_EQ(ctx->options & VIEW_DEFINED, 0);
        EXPECT_EQ(warnings.take(), std::vector<std::string>{std::string("View Warning - ") + c.message});
    }
}

// The view direction has length 3 and the up vector leans 0.5 out of the image plane. The expected
// pixels hold only if the direction is normalised and up loses its part along the view.
TEST(CoreView, PerspectiveMapsAsTheCameraModelSays) {
    Context ctx(VIEW_CONTEXT_FACETS);
    // Width 640, eye 1920 pixels from the window: a point 1 unit right at distance 10 is 192 px right.
    ASSERT_EQ(
        ViewSetPerspective(ctx, {0, 0, 0}, {0, 0, -3}, {0, 1, 0.5}, 1, 100, {320, 240, -1920}, 640, 480, 1),
        1);
    const Vec3 px = ViewProjectPoint(*ctx.ctx, {1, 0, -10});
    EXPECT_NEAR(px.x, 320 + 192, 1e-9);
    EXPECT_NEAR(px.y, 240, 1e-9);
    EXPECT_NEAR(ViewProjectPoint(*ctx.ctx, {0, 1, -10}).y, 240 - 192, 1e-9); // rows grow downwards
    EXPECT_EQ(ctx->scaleWorldToPixels, 1.0);
    // The window centre is inside all six planes; a point behind the eye is not.
    const Vec3 centre{0, 0, -50};
    for (int i = 0; i < 6; ++i)
        EXPECT_GE(base::dot(centre - ctx->clipPlanePoints[i], ctx->clipPlaneNormals[i]), 0) << i;
    // The eye looks along -z, so z = 5 lies behind it, and plane 4 is the one expected to cut it
    // off.
    EXPECT_LT(base::dot(Vec3{0, 0, 5} - ctx->clipPlanePoints[4], ctx->clipPlaneNormals[4]), 0);
    // A point on the left clip plane projects one pixel outside the window.
    const Vec3 n = ctx->clipPlaneNormals[0];
    // x is (-1 - 320) * 10 / 1920 = -1.67, which projects to pixel 320 - 321 = -1. The left plane
    // passes through the eye at the origin, so no plane point has to be subtracted before the dot
    // product.
    EXPECT_NEAR(base::dot(Vec3{(-1 - 320) * 10 / 1920.0, 0, -10}, n), 0, 1e-9);
}

// Radii are pixels because the view scale is 1. A full circle of radius 10 takes 10 segments with
// a sagitta of 10 * (1 - cos 18°) = 0.49, where 9 would give 0.60; the closing point makes 11. A
// quarter turn has 2.5 of those segments and expects 3 points. The radii 0, 0.4, 0.5 and NaN
// collapse to one point.
TEST(CoreStroking, ArcTableCountsFollowTheHalfPixelRule) {
    Context ctx(VIEW_CONTEXT_FACETS);
    ASSERT_TRUE(parallel_view(ctx, 1.0));
    // The count does not grow steadily with the radius: it falls from 72 at 231, the last radius
    // compared with the table below, to 49 at 232, where 48 segments give a sagitta of 0.497
    // pixel.
    struct Case {
        double radius, sweep;
        int points;
    } cases[] = {{0.4, 2 * std::numbers::pi, 1},
                 {0.5, 2 * std::numbers::pi, 1},
                 {10, 2 * std::numbers::pi, 11},
                 {231, 2 * std::numbers::pi, 72},
                 {232, 2 * std::numbers::pi, 49},
                 {10, std::numbers::pi / 2, 3},
                 {0, 1, 1},
                 {NAN, 1, 1}};
    // The second radius is half the first, yet the expected counts are those of the first, so the
    // larger one decides.
    for (const Case& c : cases)
        EXPECT_EQ(ViewArcPointCount(ctx, {0, 0, 0}, c.radius, c.radius * 0.5, c.sweep), c.points) << c.radius;
    // Every full-circle count from 1 to 231 pixels gives the table entry plus one.
    for (int k = 1; k <= 231; ++k)
        EXPECT_EQ(ViewArcPointCount(ctx, {}, k, k, 2 * std::numbers::pi), ViewArcTableEntry(k) + 1) << k;
}

TEST(CoreStroking, CirclesStayWithinHalfAPixel) {
    Context ctx(VIEW_CONTEXT_FACETS);
    // Up to the segment cap of 100, reached near a radius of 1000 pixels.
    for (double scale : {0.7, 3.0, 40.0, 300.0}) {
        ASSERT_TRUE(parallel_view(ctx, scale));
        const GEllipse e{{1, 2, 0}, {0, 0, 1}, {3, 0, 0}, 1.0};
        // ViewStrokeEllipse takes no context, so the pixel tolerance reaches the points only
        // through this count.
        const int n = ViewEllipseCount(ctx, e);
        std::vector<Vec3> p(n), t(n);
        ViewStrokeEllipse(e, n, p.data(), t.data());
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(base::length(p[i] - e.centre), 3.0, 1e-9);
            EXPECT_NEAR(base::dot(t[i], p[i] - e.centre), 0.0, 1e-9);
        }
        EXPECT_NEAR(base::length(p[n - 1] - p[0]), 0, 1e-9);
        // The chord's sagitta in pixels, from the largest step.
        double worst = 0;
        for (int i = 1; i < n; ++i) {
            const double half = base::length(p[i] - p[i - 1]) / 2;
            // The depth of a chord below the circle is r - sqrt(r * r - half * half) with r = 3: a
            // chord of length 2 would leave 3 - sqrt(8) = 0.17 units.
            worst = std::max(worst, 3.0 - std::sqrt(9.0 - half * half));
        }
        EXPECT_LE(worst * scale, 0.5 + 1e-9) << scale;
    }
}

// The circle of 2 pixels needs 5 segments, raised to 8 so that each quadrant ends on a point. The
// arc's 5 segments become 6, an even number that puts a point at its middle. Each point count is
// one more than its segments.
TEST(CoreStroking, WireContextsAddQuadrantAndMiddlePoints) {
    Context ctx(VIEW_CONTEXT_WIRE);
    ASSERT_TRUE(parallel_view(ctx, 1.0));
    const GEllipse e{{}, {0, 0, 1}, {2, 0, 0}, 1.0};                                // 6 points → 9
    const GArc a{{}, {0, 0, 1}, {10, 0, 0}, 1.0, 0.0, 0.55 * 2 * std::numbers::pi}; // 6 points → 7
    const GCurve curves[] = {{&e, GCURVE_ELLIPSE}, {&a, GCURVE_ARC}};
    std::int32_t counts[2];
    ViewModifyContext(ctx, VIEW_CONTEXT_FACETS);
    ViewToleranceGCurve(ctx, 2, curves, counts, false);
    EXPECT_EQ(counts[0], 6);
    EXPECT_EQ(counts[1], 6);
    ViewModifyContext(ctx, VIEW_CONTEXT_WIRE);
    EXPECT_EQ(ViewToleranceGCurve(ctx, 2, curves, counts, false), 16);
    EXPECT_EQ(counts[0], 9);
    EXPECT_EQ(counts[1], 7);
}

// Order 4 with 11 knots gives 7 poles and the spans 3 to 6. The double knot at 0.5 leaves span 5
// without length, so x = 0.5 has to step over it to span 6.
TEST(CoreStroking, BasisIsAPartitionOfUnityAndStaysOnTheLastSpan) {
    const double knots[] = {0, 0, 0, 0, 0.25, 0.5, 0.5, 1, 1, 1, 1};
    double N[4], dN[4];
    for (double x : {0.0, 0.1, 0.25, 0.49999, 0.5, 0.77, 0.999999, 1.0}) {
        const int span = ViewBspBasis(x, 11, knots, 4, N, dN);
        ASSERT_GE(span, 3);
        ASSERT_LE(span, 6);
        EXPECT_NEAR(N[0] + N[1] + N[2] + N[3], 1.0, 1e-12) << x;
        EXPECT_NEAR(dN[0] + dN[1] + dN[2] + dN[3], 0.0, 1e-9) << x;
    }
    // At x = 1 only the last pole carries weight.
    const int span = ViewBspBasis(1.0, 11, knots, 4, N, nullptr);
    // x = 1 is the end of the knots, where a half-open search would find no span; it must be held
    // at 11 - 4 - 1 = 6. N[0] being 1 also shows the storage order: N[0] belongs to pole 6, the
    // highest of the span, not to pole 3.
    EXPECT_EQ(span, 6);
    EXPECT_NEAR(N[0], 1.0, 1e-12);
    // Bad knot vectors and orders give no span instead of running off the array.
    const double flat[] = {1, 1, 1, 1, 1, 1};
    // With equal knots no span has length, yet the result is still at least order - 1 = 2, not -1.
    EXPECT_GE(ViewBspBasis(0.5, 6, flat, 3, N, dN), 2);
    // N and dN hold four values, so order 17 must be refused before anything is written to them.
    EXPECT_EQ(ViewBspBasis(0.5, 6, flat, 17, N, dN), -1);
}

// The middle weight, cos 45°, makes this quadratic an exact quarter circle. The poles are plain
// coordinates, not multiplied by their weights: halfway along, x = y = (0.25 + 0.5w) / (0.5 +
// 0.5w) = 0.707, which is on the unit circle.
TEST(CoreStroking, RationalQuadraticQuarterCircleLiesOnTheCircle) {
    const double w = std::sqrt(0.5);
    const Vec3 poles[] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const double weights[] = {1, w, 1};
    const double knots[] = {0, 0, 0, 1, 1, 1};
    const GBspCurve curve{poles, weights, knots, 3, 6, 3};
    Context ctx(VIEW_CONTEXT_SHADED);
    ASSERT_TRUE(parallel_view(ctx, 100.0));
    const int n = ViewBspCurveCount(ctx, curve);
    ASSERT_GE(n, 3);
    std::vector<Vec3> p(n), t(n);
    ViewStrokeGBspCurve(curve, n, p.data(), t.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(base::length(p[i]), 1.0, 1e-12);
        EXPECT_NEAR(base::length(t[i]), 1.0, 1e-12);
        EXPECT_NEAR(base::dot(t[i], p[i]), 0.0, 1e-9);
    }
    EXPECT_EQ(p.back(), (Vec3{0, 1, 0}));
    // Chords within half a pixel of the arc.
    for (int i = 1; i < n; ++i) {
        const Vec3 mid = (p[i] + p[i - 1]) * 0.5;
        EXPECT_LE((1.0 - base::length(mid)) * 100.0, 0.5);
    }
    // Coincident poles count three points.
    const Vec3 same[] = {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}};
    const double k4[] = {0, 0, 0, 0, 1, 1, 1, 1};
    EXPECT_EQ(ViewBspCurveCount(ctx, GBspCurve{same, nullptr, k4, 4, 8, 4}), 3);
}

// A corner has two directions, so when tangents are asked for each segment keeps both its ends: 3
// points become 2 * (3 - 1) = 4.
TEST(CoreStroking, LineStringTangentsDoubleInteriorPoints) {
    const Vec3 pts[] = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}};
    const GLineString s{pts, 3, 0, 0};
    const GCurve curve{&s, GCURVE_LINE_STRING};
    Context ctx(VIEW_CONTEXT_SHADED);
    ASSERT_TRUE(parallel_view(ctx, 1.0));
    std::int32_t n = 0;
    EXPECT_EQ(ViewToleranceGCurve(ctx, 1, &curve, &n, true), 4);
    std::vector<Vec3> p(4), t(4);
    ViewStrokeGCurve(ctx, 1, &curve, &n, p.data(), t.data());
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(t[0], (Vec3{1, 0, 0}));
    EXPECT_EQ(t[1], (Vec3{1, 0, 0}));
    EXPECT_EQ(t[2], (Vec3{0, 1, 0}));
}

// The first piece has no predecessor, so its direction follows from the second: a is turned to end
// at (1, 0), where b touches it. b is then turned to end at (2, 1), where c already starts. Shared
// points stay doubled, hence 2 + 3 + 2 = 7.
TEST(CoreStroking, PiecesAreTurnedToFollowEachOther) {
    const Vec2 a[] = {{1, 0}, {0, 0}};         // given backwards
    const Vec2 b[] = {{2, 1}, {1, 1}, {1, 0}}; // also backwards
    const Vec2 c[] = {{2, 1}, {0, 0}};
    const GLineString2d sa{a, 2, 0, 0}, sb{b, 3, 0, 0}, sc{c, 2, 0, 0};
    const GCurve pieces[] = {
        {&sa, GCURVE_LINE_STRING_2D}, {&sb, GCURVE_LINE_STRING_2D}, {&sc, GCURVE_LINE_STRING_2D}};
    const std::int32_t counts[] = {2, 3, 2};
    Context ctx(VIEW_CONTEXT_FACETS);
    std::vector<Vec2> out(7);
    ViewStrokePieces2d(ctx, 3, pieces, counts, out.data());
    const std::vector<Vec2> expected = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 1}, {0, 0}};
    EXPECT_EQ(out, expected);
}

// Four sides of four points and the closing point make 17; without the points between corners 5
// remain. The count and both arrays are rewritten in place, and model and parameter points must go
// together or their indices no longer match.
TEST(CoreStroking, ThinningKeepsCornersAndDropsCollinearPoints) {
    Context ctx(VIEW_CONTEXT_FACETS);
    ASSERT_TRUE(parallel_view(ctx, 10.0));
    // A square loop 0.2 … 0.8 with 5 points per side, model = parameter.
    std::vector<Vec2> param;
    const Vec2 corners[] = {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {0.2, 0.2}};
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k) {
            // Each side stops at t = 0.75 because its end is the next side's first point. At t = 0
            // the corner comes out exactly, which the exact comparison at the end relies on.
            const double t = k / 4.0;
            param.push_back({corners[s].x + t * (corners[s + 1].x - corners[s].x),
                             corners[s].y + t * (corners[s + 1].y - corners[s].y)});
        }
    param.push_back(corners[0]);
    std::vector<Vec3> model;
    model.reserve(param.size());
    for (const Vec2& p : param)
        model.push_back({p.x, p.y, 0});
    std::int32_t count = static_cast<std::int32_t>(param.size());
    ViewThinBoundary(ctx, 1, &count, model.data(), param.data());
    ASSERT_EQ(count, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(param[i], corners[i]);
}

// One loop of three two-point pieces. Each piece but the last gives up its end to the start of the
// next, so the counts 2, 2, 2 become 1, 1, 2 and the total drops from 6 to 4.
TEST(CoreStroking, JoinPiecesSharesEndPointsAndClosesTheLoop) {
    std::vector<Vec3> model = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0.01, 0, 0}};
    std::vector<Vec2> param = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {0.01, 0}};
    std::int32_t totals[1] = {6}, pieces[1] = {3}, counts[3] = {2, 2, 2};
    ViewJoinPieces(1, totals, pieces, counts, model.data(), param.data());
    EXPECT_EQ(totals[0], 4);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[2], 2);
    // The last point came in as (0.01, 0, 0) and must now equal the first, so the loop closes
    // exactly and not just nearly.
    EXPECT_EQ(model[3], model[0]);
    EXPECT_EQ(param[1], (Vec2{1, 0}));
    EXPECT_EQ(param[2], (Vec2{1, 1}));
}

/*
 * Tests the strokers that turn ellipses, complex shapes and revolved arcs into points, and the
 * builders that turn coded lists into curves and plane frames. Without a view the ellipse and
 * revolved-arc strokers use a fixed division and can widen a range; with a view the division
 * follows the size in pixels. The box and range shortcuts are held to plain point-by-point walks
 * and must agree with them to the last bit, so the order of operations in those walks matters. In
 * the coded lists each entry has a letter at the same index that says how to read it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "pn/shapes/strokers.hpp"
#include "pn/shapes/tessellate.hpp"

namespace {

using base::Vec3;
using base::Vec3f;

view_record parallel(float scale) {
    view_record v;
    v.proj_scale = scale;
    v.eye_f = {0, 0, 100};
    v.target_f = {0, 0, 0};
    return v;
}

TEST(Strokers, EllipseCountsWithAndWithoutAView) {
    ellipse_geometry e{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 10, 10};
    std::array<Vec3f, ellipse_stroke_max> pts{};
    // Without a view there are 36 chords, and the start point is repeated at the end to close the
    // curve, which makes 37 points.
    EXPECT_EQ(ellipse_stroke(e, nullptr, nullptr, pts), 37);
    EXPECT_NEAR(pts[36].x, pts[0].x, 1e-4);
    view_record v = parallel(1); // 10 pixels: 10 chords
    EXPECT_EQ(ellipse_stroke(e, &v, nullptr, pts), 11);
    v.proj_scale = 0.1f; // 1 pixel: 4 chords
    EXPECT_EQ(ellipse_stroke(e, &v, nullptr, pts), 5);
    v.proj_scale = 0.01f; // too small to draw
    EXPECT_EQ(ellipse_stroke(e, &v, nullptr, pts), 0);
    v.proj_scale = 100;
    // At 1000 pixels the result is 72 points. The loop then checks that each of them lies on the
    // circle of radius 10.
    EXPECT_EQ(ellipse_stroke(e, &v, nullptr, pts), 72);
    for (int i = 0; i < 72; ++i)
        EXPECT_NEAR(base::length(pts[std::size_t(i)]), 10, 1e-3);
}

TEST(Strokers, EllipseBoxIsTheBoxOfItsViewlessStrokeBitForBit) {
    const float h = std::sqrt(0.5f);
    // The sine and cosine of 10 degrees, one step of the 36-chord division. In the last row x is
    // 10 * cos(t - 10°), so its greatest value falls at t = 10°, the second point, and not at the
    // first.
    const float c10 = std::cos(std::numbers::pi_v<float> / 18),
                s10 = std::sin(std::numbers::pi_v<float> / 18);
    const ellipse_geometry rows[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 10, 10},
        {{3e6f, -2e6f, 4e5f}, {h, h, 0}, {0, 0, 1}, {h, -h, 0}, 150, 40},
        {{1, 2, 3}, {0, h, h}, {0, -h, h}, {1, 0, 0}, 0.001f, 7},
        {{5, 5, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 0},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, NAN, 1},
        // Turned so that the second point is the one farthest along x.
        {{0, 0, 0}, {c10, -s10, 0}, {s10, c10, 0}, {0, 0, 1}, 10, 10},
    };
    // Comparing bit patterns lets a NaN match an equal NaN and tells -0 from +0; the float
    // operator == does neither.
    auto bits = [](float f) {
        std::uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    for (const ellipse_geometry& e : rows) {
        std::array<Vec3f, ellipse_stroke_max> pts{};
        const int n = ellipse_stroke(e, nullptr, nullptr, pts);
        Vec3f want_low = pts[0], want_high = pts[0];
        for (int i = 1; i < n; ++i)
            for (int k = 0; k < 3; ++k) {
                // The running value must be the first argument: std::min and std::max return it
                // when the comparison is false. A NaN from the first point therefore stays, a
                // later NaN is passed over, and of two zeros the earlier one is kept.
                want_low[k] = std::min(want_low[k], pts[std::size_t(i)][k]);
                want_high[k] = std::max(want_high[k], pts[std::size_t(i)][k]);
            }
        Vec3f low, high;
        ellipse_stroke_box(e, low, high);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(bits(low[k]), bits(want_low[k])) << "low " << k << " of the ellipse at " << e.centre.x;
            EXPECT_EQ(bits(high[k]), bits(want_high[k]))
                << "high " << k << " of the ellipse at " << e.centre.x;
        }
    }
}

TEST(Strokers, ComplexShapeLoopsHalveArcsUntilTheyFit) {
    // The first loop is one full circle of radius 5, given as centre, two axes, radii, and start
    // with sweep. The 'd' entry ends it, and three plain points make the second loop.
    std::vector<Vec3f> entries = {
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}, {0, float(2 * std::numbers::pi), 0},
        {},        {1, 1, 0}, {2, 1, 0}, {2, 2, 0}};
    std::vector<char> codes = {'o', 'u', 'u', 's', 'a', 'd', 'p', 'p', 'p'};
    cshape_loops loops;
    cshape_build_loops({entries, codes}, nullptr, nullptr, 500, loops);
    ASSERT_EQ(loops.loop_count, 2);
    // Fifty chords and the closing point make 51. Loops are packed one after another, so the
    // second starts at 51.
    EXPECT_EQ(loops.sizes[0], 51);
    EXPECT_EQ(loops.sizes[1], 3);
    EXPECT_EQ(loops.starts[1], 51);
    cshape_build_loops({entries, codes}, nullptr, nullptr, 40, loops);
    // The capacity of 40 cannot hold 51 + 3 points. Half the chords give 25 + 1 = 26, and 26 + 3 =
    // 29 fits.
    EXPECT_EQ(loops.sizes[0], 26); // halved once
    cshape_build_loops({entries, codes}, nullptr, nullptr, 8, loops);
    EXPECT_EQ(loops.loop_count, 0); // three passes that do not fit
    // More than 100 loops: the first 100 are kept.
    std::vector<Vec3f> many;
    std::vector<char> many_codes;
    for (int i = 0; i < 120; ++i) {
        for (int k = 0; k < 3; ++k) {
            many.push_back({float(i), float(k), 0});
            many_codes.push_back('p');
        }
        many.push_back({});
        many_codes.push_back('d');
    }
    cshape_build_loops({many, many_codes}, nullptr, nullptr, cshape_capacity_for(int(many.size())), loops);
    EXPECT_EQ(loops.loop_count, cshape_loop_max);
    EXPECT_EQ(cshape_capacity_for(600), 700);
}

TEST(Strokers, RevolvedArcRangesCoverTheirSurface) {
    // Half a torus about z, with a tube of radius 5 whose centre runs at radius 20. Its x goes
    // from -25 to 25 and its y from 0 to 25, since the half turn stays on the positive y side; the
    // tube reaches 5 up in z.
    rev_arc_geometry g;
    g.section_centre = {20, 0, 0};
    g.section_axis_u = {1, 0, 0};
    g.section_axis_v = {0, 0, 1};
    g.section_radius_u = g.section_radius_v = 5;
    g.section_sweep = float(2 * std::numbers::pi);
    g.axis_point = {0, 0, 0};
    g.rev_axis_u = {1, 0, 0};
    g.rev_axis_v = {0, 1, 0};
    g.rev_radius_u = g.rev_radius_v = 20;
    g.rev_sweep = float(std::numbers::pi);
    wire_range circular;
    rev_arc_stroke_circular(g, nullptr, nullptr, nullptr, &circular);
    EXPECT_NEAR(circular.high.x, 25, 1e-3);
    EXPECT_NEAR(circular.low.x, -25, 1e-3);
    EXPECT_NEAR(circular.high.y, 25, 0.1);
    EXPECT_NEAR(circular.low.y, 0, 0.1 + 5 * (1 - std::cos(std::numbers::pi / 36)));
    wire_range mesh;
    rev_arc_stroke(g, nullptr, nullptr, nullptr, &mesh);
    EXPECT_NEAR(mesh.high.x, circular.high.x, 1e-2);
    EXPECT_NEAR(mesh.high.z, 5, 1e-3);
    wire_range other;
    // In this mode the stroker leaves the range alone, which shows in started remaining false.
    other.mode = 2;
    rev_arc_stroke(g, nullptr, nullptr, nullptr, &other);
    EXPECT_FALSE(other.started);

    // Drawn with a view, the circular stroker hands lines to the sink.
    view_record v = parallel(2);
    int lines = 0;
    polyline_sink sink = [&](std::span<const Vec3f> pts) {
        EXPECT_GE(pts.size(), 2u);
        ++lines;
    };
    rev_arc_stroke_circular(g, &v, nullptr, &sink, nullptr);
    EXPECT_GT(lines, 2);
}

/// The viewless circular mesh widened point by point: each section stroked on its own, its points
/// widening the range in order.
wire_range circular_range_by_points(const rev_arc_geometry& g) {
    const Vec3f a = base::cross(g.rev_axis_u, g.rev_axis_v);
    // The foot is the section centre dropped onto the axis of revolution. What remains, rho below,
    // is square to the axis, so turning it moves the section round the axis and not along it.
    const Vec3f foot = g.axis_point + a * base::dot(g.section_centre - g.axis_point, a);
    const float dphi = g.rev_sweep / 36.0f;
    const float c = std::cos(dphi), s = std::sin(dphi);
    // Splits a vector into its parts along the two revolution axes and the axis a, turns the first
    // two and keeps the third. This holds only while the revolution axes are unit vectors at right
    // angles.
    auto rotate = [&](const Vec3f& x) {
        float xu = base::dot(x, g.rev_axis_u), xv = base::dot(x, g.rev_axis_v), xa = base::dot(x, a);
        return g.rev_axis_u * (c * xu - s * xv) + g.rev_axis_v * (s * xu + c * xv) + a * xa;
    };
    // The frame is turned by one step from section to section, so rounding builds up along the
    // way. Turning the first frame by i * dphi instead could differ in the last bits and break the
    // exact comparison.
    Vec3f rho = g.section_centre - foot, u = g.section_axis_u, v = g.section_axis_v;
    wire_range range;
    // Thirty-six steps need 37 sections, as both ends of the sweep are stroked. A negative sweep
    // simply turns the other way.
    for (int i = 0; i <= 36; ++i) {
        arc_section sec{foot + rho,     u, v, g.section_radius_u, g.section_radius_v, g.section_start,
                        g.section_sweep};
        arc_stroke_result r;
        arc_stroke_silhouette(nullptr, sec, nullptr, r);
        for (int k = 0; k < r.count; ++k) {
            const Vec3f& p = r.points[std::size_t(k)];
            // The first point sets both corners instead of being compared with a starting box, so
            // a NaN there carries through to the result.
            if (!range.started) {
                range.low = range.high = p;
                range.started = true;
                continue;
            }
            for (int j = 0; j < 3; ++j) {
                range.low[j] = std::min(range.low[j], p[j]);
                range.high[j] = std::max(range.high[j], p[j]);
            }
        }
        rho = rotate(rho);
        u = rotate(u);
        v = rotate(v);
    }
    return range;
}

TEST(Strokers, CircularRangeIsTheBoxOfEveryStrokedPointBitForBit) {
    struct row {
        Vec3f section_centre, su, sv;
        float ru, rv, start, sweep;
        Vec3f axis_point, au, av;
        float rev_sweep;
    };
    const float pi = std::numbers::pi_v<float>;
    const float h = std::sqrt(0.5f);
    const row rows[] = {
        // A torus quarter about z, a full torus, an elliptical section tilted about x.
        {{20, 0, 0}, {1, 0, 0}, {0, 0, 1}, 5, 5, 0, 2 * pi, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, pi / 2},
        {{3e6f, 1e6f, 4e5f},
         {0, 1, 0},
         {0, 0, 1},
         150,
         150,
         0,
         2 * pi,
         {3e6f - 900, 1e6f, 4e5f},
         {1, 0, 0},
         {0, 0, 1},
         2 * pi},
        {{0, 40, 0}, {0, h, h}, {0, -h, h}, 8, 3, 0.3f, 1.5f, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, -2.0f},
        // Every axis turned off the coordinate axes, far from the origin: each rotation's terms
        // all count.
        {{2.5e6f + 480, 1.5e6f + 640, 7e5f},
         {0.6f, 0.8f, 0},
         {-0.48f, 0.36f, 0.8f},
         120,
         120,
         0.2f,
         2 * pi,
         {2.5e6f, 1.5e6f, 7e5f},
         {0.6f, 0.8f, 0},
         {-0.48f, 0.36f, 0.8f},
         pi / 2},
        // A half section that starts and ends on the revolution's plane.
        {{0, 10, 0}, {1, 0, 0}, {0, 1, 0}, 10, 10, pi, pi, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, pi},
        // A section of zero radius: every section is its centre.
        {{5, 5, 5}, {1, 0, 0}, {0, 1, 0}, 0, 0, 0, pi, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, pi},
        // A sweep that is not a number: every point and so the range are not numbers either.
        {{0, 10, 0}, {1, 0, 0}, {0, 1, 0}, 10, 10, 0, NAN, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, pi},
    };
    for (const row& r : rows) {
        rev_arc_geometry g;
        g.section_centre = r.section_centre;
        g.section_axis_u = r.su;
        g.section_axis_v = r.sv;
        g.section_radius_u = r.ru;
        g.section_radius_v = r.rv;
        g.section_start = r.start;
        g.section_sweep = r.sweep;
        g.axis_point = r.axis_point;
        g.rev_axis_u = r.au;
        g.rev_axis_v = r.av;
        // The reference walk does not read these radii; it gets the radius from the section centre
        // and the axis.
        g.rev_radius_u = g.rev_radius_v = base::length(r.section_centre - r.axis_point);
        g.rev_sweep = r.rev_sweep;
        const wire_range want = circular_range_by_points(g);
        // Both widths of the section walk, whichever this processor runs by default.
        for (bool wide : {true, false}) {
            rev_arc_range_allow_wide(wide);
            wire_range got;
            rev_arc_stroke_circular(g, nullptr, nullptr, nullptr, &got);
            // The switch outlives the call, so it goes back on before the ASSERT, which may leave
            // the test and would otherwise leave the narrow walk set for later tests.
            rev_arc_range_allow_wide(true);
            ASSERT_TRUE(got.started);
            for (int j = 0; j < 3; ++j) {
                // Got and wanted patterns lie side by side: the low pair at 0 and 1, the high pair
                // at 2 and 3. The row with a NaN sweep can pass only in this form.
                std::uint32_t bits[4];
                std::memcpy(&bits[0], &got.low[j], 4);
                std::memcpy(&bits[1], &want.low[j], 4);
                std::memcpy(&bits[2], &got.high[j], 4);
                std::memcpy(&bits[3], &want.high[j], 4);
                EXPECT_EQ(bits[0], bits[1]) << "low " << j << " of the row at " << r.section_centre.x
                                            << (wide ? " (wide)" : " (narrow)");
                EXPECT_EQ(bits[2], bits[3]) << "high " << j << " of the row at " << r.section_centre.x
                                            << (wide ? " (wide)" : " (narrow)");
            }
        }
    }
}

TEST(CurveLoops, ArcsBecomeArcsOrFullEllipsesByTheirSweep) {
    GPool pool;
    struct row {
        double start, sweep;
        int kind;
        double first, last;
    };
    const double two_pi = 2 * std::numbers::pi;
    // A sweep 0.00005 short of a full turn still counts as a whole ellipse, while 0.0001 short
    // stays an arc. The last row runs backwards from 45° to -45°; about the reversed normal the
    // angles change sign, so it becomes a forward arc from -45° to 45°.
    const row rows[] = {{0, two_pi - 0.00005, GCURVE_ELLIPSE, 0, 0},
                        {0, two_pi - 0.0001, GCURVE_ARC, 0, two_pi - 0.0001},
                        {std::numbers::pi / 4, -std::numbers::pi / 2, GCURVE_ARC, -std::numbers::pi / 4,
                         std::numbers::pi / 4}};
    for (const row& r : rows) {
        std::vector<Vec3> items = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 1, 0}, {r.start, r.sweep, 0}};
        std::vector<char> codes = {'o', 'u', 'u', 's', 'a'};
        std::span<GCurve> curves;
        bool failed = false;
        // The return value is the number of entries used up, here all five that describe the arc.
        EXPECT_EQ(build_curve_loop(items, codes, pool, curves, failed), 5u);
        ASSERT_EQ(curves.size(), 1u);
        EXPECT_EQ(curves[0].kind, r.kind);
        if (r.kind == GCURVE_ARC) {
            auto* arc = static_cast<const GArc*>(curves[0].data);
            EXPECT_NEAR(arc->startAngle, r.first, 1e-12);
            EXPECT_NEAR(arc->endAngle, r.last, 1e-12);
            EXPECT_DOUBLE_EQ(arc->ratio, 0.5);
            EXPECT_DOUBLE_EQ(arc->normal.z, r.sweep < 0 ? -1 : 1);
        }
        // The curve and its arc data are read above, so the pool is reset only after those checks.
        GPoolReset(&pool);
    }
    GPoolRelease(&pool);
}

TEST(CurveLoops, PlaneFramesOfCodedLists) {
    Vec3 origin, normal, x;
    std::vector<Vec3> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    std::vector<char> ppp = {'p', 'p', 'p'};
    plane_frame_from_items(line, ppp, origin, normal, x);
    // Points on one line span no plane, so the frame falls back to z as the normal and x as the
    // first axis.
    EXPECT_EQ(normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(x, (Vec3{1, 0, 0}));
    std::vector<Vec3> led = {{}, {0, 0, 0}, {0, 2, 0}, {0, 2, 2}, {0, 0, 2}};
    std::vector<char> dpppp = {'d', 'p', 'p', 'p', 'p'};
    plane_frame_from_items(led, dpppp, origin, normal, x);
    EXPECT_EQ(normal, (Vec3{0, 0, 1})); // stops at the leading loop mark
    std::vector<Vec3> arc_first = {{5, 5, 5}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                                   {0, 1, 0}, {9, 9, 9}, {9, 8, 7}};
    std::vector<char> arc_codes = {'o', 'u', 'u', 's', 'a', 'p', 'p'};
    plane_frame_from_items(arc_first, arc_codes, origin, normal, x);
    EXPECT_EQ(origin, (Vec3{5, 5, 5}));
    // The list opens with an arc, so the frame comes from its centre and the cross product of its
    // two axes, y × z = x. The points after the arc do not count.
    EXPECT_EQ(normal, (Vec3{1, 0, 0}));
}

TEST(ShapeOutline, StripOrderIsUndone) {
    // Strip order takes points alternately from the two ends of the outline: first, last, second,
    // last but one, middle. Even places thus hold 0, 1, 2 and odd places 4, 3.
    std::vector<Vec3f> stored = {{0, 0, 0}, {4, 0, 0}, {1, 0, 0}, {3, 0, 0}, {2, 0, 0}};
    std::vector<Vec3f> outline(5);
    shape_outline(stored, true, outline);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(outline[std::size_t(i)].x, float(i));
}

} // namespace

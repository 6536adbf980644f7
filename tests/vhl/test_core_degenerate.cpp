// Degenerate and non-finite geometry through every drawing entry point and context type: less or
// nothing is drawn, every delivered number is finite, and nothing crashes or hangs.
#include <cmath>
#include <limits>
#include <random>

#include "core_test_support.hpp"
#include "vhl/view_drawing.hpp"

using namespace vhltest;

TEST(CoreDegenerate, BadNumbersDrawLessAndStayFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    // Besides zeros, NAN and infinities, the list has 1e300, whose square overflows to infinity,
    // and 1e-300, whose square underflows to zero. Finite input can thus still spoil a length or a
    // division.
    const double values[] = {0.0, -0.0, NAN, inf, -inf, 1e300, -1e300, 1e-300, 1.0, -2.5};
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> pick(0, std::size(values) - 1);
    auto v = [&] { return values[pick(rng)]; };
    auto vec = [&] { return Vec3{v(), v(), v()}; };
    // The types 0 to 4 are the whole accepted range; ViewModifyContext reports −1 and 5 as
    // unknown.
    for (int type = 0; type <= 4; ++type) {
        for (bool textured : {false, true}) {
            Context ctx(static_cast<std::int16_t>(type));
            Recorder rec(100);
            rec.attach(ctx);
            ASSERT_TRUE(parallel_view(ctx, 5.0));
            ViewSetTexture(ctx, textured);
            ViewSetCaps(ctx, 1);
            for (int trial = 0; trial < 300; ++trial) {
                // Clearing after every call ties a failure to the shape named in the message. An
                // empty recording passes, since drawing nothing is a valid answer to bad input.
                auto check = [&](const char* what) {
                    EXPECT_TRUE(all_finite(rec)) << what << " type " << type << " textured " << textured;
                    rec.segments.clear();
                };
                const GEllipse e{vec(), vec(), vec(), v()};
                viewGEllipse(ctx, e);
                check("ellipse");
                const GArc arc{vec(), vec(), vec(), v(), v(), v()};
                const Vec3 pts[5] = {vec(), vec(), vec(), vec(), vec()};
                // The point count cycles through 1 to 5, so a closed outline of a single point
                // occurs too.
                const GLineString ls{pts, 1 + trial % 5, GCURVE_CLOSED, 0};
                // Five poles of order 3 need eight knots. The two inner ones are random, so they
                // may be NAN, infinite or out of order.
                const double knots[8] = {0, 0, 0, v(), v(), 1, 1, 1};
                const GBspCurve bsp{pts, nullptr, knots, 5, 8, 3};
                const GCurve curves[3] = {
                    {&arc, GCURVE_ARC}, {&ls, GCURVE_LINE_STRING}, {&bsp, GCURVE_BSPLINE}};
                const GPlaneLoop loops[2] = {{curves, 2}, {curves + 1, 2}};
                viewGPlane(ctx, GPlane{vec(), vec(), vec(), loops, 2, 0});
                check("plane");
                // The pairs cycle as arc with line string, line string with B-spline, and B-spline
                // with arc.
                viewGRuled(ctx, GRuled{&curves[trial % 3], &curves[(trial + 1) % 3]});
                check("ruled");
                viewGRevolution(ctx, GRevolution{vec(), base::normalized(vec()), v(), &curves[trial % 3]});
                check("revolution");
                // The major axis vector is zero, so the ellipse collapses to its centre. That
                // point also lies on the axis of revolution, so the sweep has no extent either.
                const GEllipse zero{{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 1};
                const GCurve zc{&zero, GCURVE_ELLIPSE};
                viewGRuled(ctx, GRuled{&zc, &zc});
                viewGRevolution(ctx, GRevolution{{0, 0, 0}, {0, 0, 1}, 1.0, &zc});
                check("zero radii");
            }
        }
    }
}

TEST(CoreDegenerate, RepeatedPointsAndEmptyRecords) {
    Context ctx(VIEW_CONTEXT_SHADED);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 5.0));
    const Vec3 same[6] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const GLineString s{same, 6, GCURVE_CLOSED, 0};
    const GCurve c{&s, GCURVE_LINE_STRING};
    const GPlaneLoop loop{&c, 1};
    viewGPlane(ctx, GPlane{{}, {}, {}, &loop, 1, 0});
    // A loop count of 3 comes with a null array, so the count alone must not lead to a read.
    viewGPlane(ctx, GPlane{{}, {}, {}, nullptr, 3, 0});
    viewGRuled(ctx, GRuled{&c, &c});
    const GComplex empty{nullptr, 0, 0, 0};
    const GCurve ec{&empty, GCURVE_COMPLEX};
    viewGRuled(ctx, GRuled{&ec, &ec});
    viewGRevolution(ctx, GRevolution{{}, {0, 0, 1}, 1, &ec});
    // The data pointer is valid but the type code is unknown. Since the code decides how the data
    // is read, nothing may be drawn from it.
    const GCurve unknown{&s, 99};
    viewGRuled(ctx, GRuled{&unknown, &unknown});
    double area = 0;
    for (const Triangle& t : rec.triangles())
        area += Recorder::area(t);
    // Exact zero is the right comparison: triangles() has already dropped those of zero area, so
    // any real sliver or a NAN area would show up in the sum.
    EXPECT_EQ(area, 0.0);
    EXPECT_TRUE(all_finite(rec));
}

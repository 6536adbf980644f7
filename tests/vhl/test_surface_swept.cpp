// Swept surfaces at library level: tubes, translational sweeps and surfaces of revolution.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "vhl/bspline_surface.hpp"
#include "vhl/view_definition.hpp"

namespace {

using base::Vec3;

// Draws swept surfaces from records that pack their curves into one pole array, and checks the
// vertices against the formula of each shape. `Swept` holds the poles and knots, and its `finish`
// must run after they are filled, since it stores their addresses and derives the counts. `Draw`
// ties a context to an output buffer and to `Collect`, which gathers vertices, the number of
// output runs and, for facet contexts, the area. In these records kind 1 is a tube, 2 a
// translational sweep and 3 a surface of revolution.
struct Collect {
    std::vector<Vec3> vertices;
    int segments = 0;
    double area = 0;
    static void eos(VIEWCONTEXT* ctx, std::int32_t, std::int32_t nVerts, std::int32_t flags, void* user) {
        auto* self = static_cast<Collect*>(user);
        ++self->segments;
        const int size = ViewFloatsPerVertex(flags);
        const float* f = ctx->callerBuffer + ViewHeaderFloats(flags);
        auto p = [&](int i) {
            return Vec3{f[i * size + size - 3], f[i * size + size - 2], f[i * size + size - 1]};
        };
        // Wire contexts leave `area` at 0. Repeated vertices in a strip only add triangles of zero
        // area, so they don't disturb the sum.
        if (ctx->contextType >= VIEW_CONTEXT_FACETS)
            for (int i = 0; i + 2 < nVerts; ++i)
                self->area += length(cross(p(i + 1) - p(i), p(i + 2) - p(i))) / 2;
        for (int i = 0; i < nVerts; ++i)
            self->vertices.push_back(
                {f[i * size + size - 3], f[i * size + size - 2], f[i * size + size - 1]});
    }
};

struct Swept {
    std::vector<Vec3> poles;
    std::vector<double> u_knots, v_knots;
    GBspSurface record;

    // `p1` and `p2` are the pole counts of the first and second curve. Extra poles, such as a base
    // point or an axis, follow the curves and count only in `nu`.
    void finish(std::uint8_t kind, int u_order, int v_order, int p1, int p2) {
        record.poles = poles.data();
        record.nu = static_cast<std::int32_t>(poles.size());
        record.nv = 1;
        record.uKnots = u_knots.data();
        record.vKnots = v_knots.empty() ? nullptr : v_knots.data();
        // A knot vector has as many entries as poles plus order: the cubic spine below has 4 + 4 =
        // 8. Without a second curve, order and count are both 0, which gives `nkv` 0 beside a null
        // `vKnots`.
        record.nku = p1 + u_order;
        record.nkv = p2 + v_order;
        record.uOrder = static_cast<std::uint8_t>(u_order);
        record.vOrder = static_cast<std::uint8_t>(v_order);
        record.sweptType = kind;
    }
};

struct Draw {
    VIEWCONTEXT* ctx;
    std::vector<float> buffer = std::vector<float>(600);
    Collect out;
    explicit Draw(int type) : ctx(ViewAllocateFacetContext(static_cast<std::int16_t>(type))) {
        // These addresses point into this object, so it must not move while the context lives.
        ViewSetOutputBuffer(ctx, buffer.data(), static_cast<std::int32_t>(buffer.size()));
        ViewSetEOSFunction(ctx, Collect::eos, &out);
        ViewSetPerspective(ctx, {30, 20, 25}, {-30, -20, -25}, {0, 0, 1}, 0.1, 1000, {400, 300, -800}, 800,
                           600, 1.0);
    }
    ~Draw() { ViewFreeContext(ctx); }
};

TEST(SurfaceSwept, TubeLiesAtItsRadiusFromAStraightSpine) {
    Swept t;
    // A cubic spine along x and a direction curve above it; the radius given negative.
    t.poles = {{0, 0, 0}, {2, 0, 0}, {5, 0, 0}, {10, 0, 0}, {0, 0, 1}, {10, 0, 1}};
    t.u_knots = {0, 0, 0, 0, 1, 1, 1, 1};
    t.v_knots = {0, 0, 1, 1};
    // Four spine poles of order 4, then two direction poles of order 2; together they use all six
    // poles.
    t.finish(1, 4, 2, 4, 2);
    t.record.sweepValue = -1.5;
    for (int type : {VIEW_CONTEXT_WIRE, VIEW_CONTEXT_FACETS, VIEW_CONTEXT_SHADED}) {
        Draw d(type);
        viewGBspSurface(d.ctx, &t.record);
        ASSERT_GT(d.out.vertices.size(), 10u) << type;
        for (const Vec3& p : d.out.vertices) {
            // The spine lies on the x axis, so the distance from it is hypot(y, z). It must be 1.5
            // although `sweepValue` is −1.5: the sign doesn't alter the distance.
            EXPECT_NEAR(std::hypot(p.y, p.z), 1.5, 1e-5);
            EXPECT_GE(p.x, -1e-5);
            EXPECT_LE(p.x, 10 + 1e-5);
        }
        if (type == VIEW_CONTEXT_WIRE) {
            // The p1 lines along the spine, then 5 round the tube: the second curve is not flagged
            // closed, so the line at v = 0 is drawn as well as the one at v = 1.
            EXPECT_EQ(d.out.segments, 4 + 5);
        }
    }
    // Flagged closed, the second family leaves out the line at v = 0.
    t.record.vClosed = 2;
    Draw closed(VIEW_CONTEXT_WIRE);
    viewGBspSurface(closed.ctx, &t.record);
    EXPECT_EQ(closed.out.segments, 4 + 4);
}

TEST(SurfaceSwept, RevolutionAndTranslationFollowTheirCurves) {
    Swept r;
    // Profile: a straight segment from radius 1 at z = 0 to radius 3 at z = 4; axis along z.
    r.poles = {{1, 0, 0}, {2, 0, 2}, {3, 0, 4}, {0, 0, 0}, {0, 0, 1}};
    r.u_knots = {0, 0, 0, 1, 1, 1};
    // The last two of the five poles give the axis, so `p1` is 3. No second curve is needed for
    // the turn, hence the zeros.
    r.finish(3, 3, 0, 3, 0);
    Draw d(VIEW_CONTEXT_SHADED);
    viewGBspSurface(d.ctx, &r.record);
    ASSERT_FALSE(d.out.vertices.empty());
    // The profile's poles are evenly spaced on a line, so radius grows linearly with height: at z
    // = 2 it is 1 + 2/2 = 2.
    for (const Vec3& p : d.out.vertices)
        EXPECT_NEAR(std::hypot(p.x, p.y), 1 + p.z / 2, 1e-5);

    Swept s;
    // A parabola-like profile in xz moved along a straight path along y from the base point.
    s.poles = {{0, 0, 0}, {1, 0, 2}, {2, 0, 0}, {0, 0, 0}, {0, 5, 0}, {0, 0, 0}};
    s.u_knots = {0, 0, 0, 1, 1, 1};
    s.v_knots = {0, 0, 1, 1};
    // Three profile poles and two path poles, with the sixth pole as the base point.
    s.finish(2, 3, 2, 3, 2);
    Draw t(VIEW_CONTEXT_FACETS);
    viewGBspSurface(t.ctx, &s.record);
    ASSERT_FALSE(t.out.vertices.empty());
    for (const Vec3& p : t.out.vertices) {
        double u = p.x / 2; // the profile's x runs linearly with its parameter
        // With poles at heights 0, 2, 0 the quadratic gives z = 2 · 2u(1 − u). At x = 1, u is 0.5
        // and z is 1, half the height of the middle pole.
        EXPECT_NEAR(p.z, 4 * u * (1 - u), 1e-5);
        EXPECT_GE(p.y, -1e-5);
        EXPECT_LE(p.y, 5 + 1e-5);
    }
}

TEST(SurfaceSwept, RecordsWithoutAKindOrWithDegenerateDataDrawNothing) {
    std::vector<std::string> warnings;
    // The sink captures the local `warnings` by reference, so it has to be removed before this
    // test returns.
    ViewSetWarningSink({[&](std::string_view text) { warnings.emplace_back(text); }, nullptr});
    Swept none;
    none.poles = {{0, 0, 0}, {1, 0, 0}};
    none.u_knots = {0, 0, 1, 1};
    none.finish(0, 2, 0, 2, 0);
    Draw d(VIEW_CONTEXT_SHADED);
    viewGBspSurface(d.ctx, &none.record);
    // A profile lying on its axis, and a tube with a non-finite radius.
    Swept axis;
    // All three profile poles have x = y = 0, so the radius of revolution is zero everywhere.
    axis.poles = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 0}, {0, 0, 1}};
    axis.u_knots = {0, 0, 0, 1, 1, 1};
    axis.finish(3, 3, 0, 3, 0);
    viewGBspSurface(d.ctx, &axis.record);
    Swept tube;
    tube.poles = {{0, 0, 0}, {10, 0, 0}, {0, 0, 1}, {10, 0, 1}};
    tube.u_knots = {0, 0, 1, 1};
    tube.v_knots = {0, 0, 1, 1};
    tube.finish(1, 2, 2, 2, 2);
    // Counts, orders and knots all fit here; the radius alone is at fault.
    tube.record.sweepValue = std::nan("");
    viewGBspSurface(d.ctx, &tube.record);
    // Drained while the sink is still set, and the sink is cleared before the assertions: a
    // failing `ASSERT_EQ` returns at once and would otherwise leave a reference to a dead vector.
    ViewWarningDrain();
    ViewSetWarningSink({});
    EXPECT_TRUE(d.out.vertices.empty());
    // Three records were drawn into the same context, but only the unknown kind warns; the two
    // degenerate ones are dropped silently.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "View Warning - ViewSwept, unknown surface type");
}

} // namespace

namespace {

TEST(SurfaceSwept, TrimmedSweepKeepsTheInsideOfItsBoundary) {
    Swept s;
    // Two straight curves from the origin, 10 long in x and in y, with the origin as base point: a
    // flat square where a parameter times 10 is the coordinate.
    s.poles = {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {0, 10, 0}, {0, 0, 0}};
    s.u_knots = {0, 0, 1, 1};
    s.v_knots = {0, 0, 1, 1};
    s.finish(2, 2, 2, 2, 2);
    std::vector<base::Vec2> uv = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.7}, {0.2, 0.7}, {0.2, 0.2}};
    // The same rectangle as `uv` in model space, point for point: (0.6, 0.7) becomes (6, 7).
    // Change one list and the other must follow.
    std::vector<Vec3> xyz = {{2, 2, 0}, {6, 2, 0}, {6, 7, 0}, {2, 7, 0}, {2, 2, 0}};
    GLineString2d string2{uv.data(), 5, 0, 0};
    GLineString string3{xyz.data(), 5, 0, 0};
    GCurve c2{&string2, GCURVE_LINE_STRING_2D}, c3{&string3, GCURVE_LINE_STRING};
    GPlaneLoop l2{&c2, 1, 0, 0}, l3{&c3, 1, 0, 0};
    s.record.loops2d = &l2;
    s.record.loops2dCount = 1;
    s.record.loops3d = &l3;
    s.record.loops3dCount = 1;
    Draw d(VIEW_CONTEXT_FACETS);
    viewGBspSurface(d.ctx, &s.record);
    ASSERT_FALSE(d.out.vertices.empty());
    for (const Vec3& p : d.out.vertices) {
        EXPECT_GE(p.x, 2 - 1e-4);
        EXPECT_LE(p.x, 6 + 1e-4);
        EXPECT_GE(p.y, 2 - 1e-4);
        EXPECT_LE(p.y, 7 + 1e-4);
    }
    // u from 0.2 to 0.6 and v from 0.2 to 0.7 on a square of side 10 leave 4 × 5 = 20; untrimmed
    // it would be 100.
    EXPECT_NEAR(d.out.area, 4 * 5, 1e-4);
    Draw wire(VIEW_CONTEXT_WIRE);
    viewGBspSurface(wire.ctx, &s.record);
    ASSERT_FALSE(wire.out.vertices.empty());
    for (const Vec3& p : wire.out.vertices) {
        EXPECT_GE(p.x, 2 - 1e-4);
        EXPECT_LE(p.y, 7 + 1e-4);
    }
}

} // namespace

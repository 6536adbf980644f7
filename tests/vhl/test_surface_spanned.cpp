// Surfaces spanned by their boundary curves, at library level.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vhl/bspline_surface.hpp"
#include "vhl/view_definition.hpp"

namespace {

using base::Vec3;

// Gives a surface record nothing but boundary loops, draws it with `viewGBspSurface` and measures
// what comes out. `Loop` turns corner points into line strings, curves and a plane loop that point
// into one another, ending in a record ready to draw. `Draw` owns a context whose output callback
// passes each finished run of vertices to `Tris`, which keeps triangles for facet contexts and
// only a count for wire ones. The tests compare area, extent and line count with figures worked
// out by hand.
struct Tris {
    std::vector<std::array<Vec3, 3>> list;
    int polylines = 0;
    static void eos(VIEWCONTEXT* ctx, std::int32_t, std::int32_t nVerts, std::int32_t flags, void* user) {
        auto* self = static_cast<Tris*>(user);
        const int size = ViewFloatsPerVertex(flags);
        const float* f = ctx->callerBuffer + ViewHeaderFloats(flags);
        auto p = [&](int i) {
            // The position is the last three floats of a vertex, whatever the flags put before it:
            // with `size` 6, vertex 2 starts at 12 and its x is `f[15]`.
            return Vec3{f[i * size + size - 3], f[i * size + size - 2], f[i * size + size - 1]};
        };
        if (ctx->contextType <= VIEW_CONTEXT_WIRE_MESH) {
            ++self->polylines;
            return;
        }
        // Every second triangle of a strip comes out wound the other way. `area` doesn't mind, as
        // it adds lengths of cross products, but a signed measure would.
        for (int i = 0; i + 2 < nVerts; ++i)
            self->list.push_back({p(i), p(i + 1), p(i + 2)});
    }
    double area() const {
        double a = 0;
        for (const auto& t : list)
            a += length(cross(t[1] - t[0], t[2] - t[0])) / 2;
        return a;
    }
};

/// A loop of line strings through the given corners, each side with `per_side` points.
struct Loop {
    std::vector<std::vector<Vec3>> sides;
    std::vector<GLineString> strings;
    std::vector<GCurve> curves;
    GPlaneLoop loop;
    GBspSurface record;

    // `per_side` must be at least 2, because `t` divides by `per_side - 1`. The record points at
    // this object's own `loop`, so a copied or moved `Loop` would still refer to the old one.
    Loop(const std::vector<Vec3>& corners, int per_side, double lift = 0) {
        for (size_t i = 0; i < corners.size(); ++i) {
            const Vec3 &a = corners[i], &b = corners[(i + 1) % corners.size()];
            std::vector<Vec3> side;
            for (int k = 0; k < per_side; ++k) {
                double t = static_cast<double>(k) / (per_side - 1);
                // The sine is zero at both ends of a side, so neighbouring sides still meet at
                // their corner while the middle rises by `lift`.
                side.push_back(a + (b - a) * t + Vec3{0, 0, lift * std::sin(t * 3.14159265358979)});
            }
            sides.push_back(side);
        }
        for (auto& side : sides)
            strings.push_back({side.data(), static_cast<std::int32_t>(side.size()), 0, 0});
        // Runs only once `strings` is complete: a later `push_back` could reallocate it and leave
        // the curves with dangling addresses.
        for (auto& string : strings)
            curves.push_back({&string, GCURVE_LINE_STRING});
        loop = {curves.data(), static_cast<std::int32_t>(curves.size()), 0, 0};
        record.nu = 1;
        record.nv = 1;
        record.loops3d = &loop;
        record.loops3dCount = 1;
    }
};

struct Draw {
    VIEWCONTEXT* ctx;
    std::vector<float> buffer = std::vector<float>(4000);
    Tris out;
    explicit Draw(int type) : ctx(ViewAllocateFacetContext(static_cast<std::int16_t>(type))) {
        // The context is given the addresses of `buffer` and `out`, so a `Draw` has to stay where
        // it was built. The destructor body frees the context before those members are destroyed.
        ViewSetOutputBuffer(ctx, buffer.data(), static_cast<std::int32_t>(buffer.size()));
        ViewSetEOSFunction(ctx, Tris::eos, &out);
        ViewSetPerspective(ctx, {5, -20, 25}, {0, 20, -25}, {0, 0, 1}, 0.1, 1000, {400, 300, -800}, 800, 600,
                           1.0);
    }
    ~Draw() { ViewFreeContext(ctx); }
};

TEST(SurfaceSpanned, FlatFourSidedLoopIsCoveredExactly) {
    Loop square({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, 6);
    for (int type : {VIEW_CONTEXT_FACETS, VIEW_CONTEXT_SHADED}) {
        Draw d(type);
        viewGBspSurface(d.ctx, &square.record);
        ASSERT_FALSE(d.out.list.empty());
        for (const auto& t : d.out.list)
            for (const Vec3& p : t) {
                EXPECT_NEAR(p.z, 0, 1e-4);
                EXPECT_GE(p.x, -1e-4);
                EXPECT_LE(p.x, 10 + 1e-4);
            }
        EXPECT_NEAR(d.out.area(), 100, 0.05) << type;
    }
    Draw wire(VIEW_CONTEXT_WIRE);
    viewGBspSurface(wire.ctx, &square.record);
    // The four sides are separate curves, yet the loop is expected as one polyline, with no
    // further lines inside it.
    EXPECT_EQ(wire.out.polylines, 1);
}

TEST(SurfaceSpanned, HoleGivenInModelSpaceIsCutOut) {
    // The hole's points get their parameters from the subdivision of the spanned surface.
    Loop square({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, 6);
    std::vector<Vec3> hole;
    constexpr int n = 40;
    for (int k = 0; k <= n; ++k) {
        double a = 2 * 3.14159265358979 * k / n;
        hole.push_back({4 + 2 * std::cos(a), 6 + 2 * std::sin(a), 0});
    }
    GLineString hole_string{hole.data(), static_cast<std::int32_t>(hole.size()), GCURVE_CLOSED, 0};
    GCurve hole_curve{&hole_string, GCURVE_LINE_STRING};
    // The outer loop comes first and the hole second; the copy of `square.loop` still refers to
    // the curves held by `square`.
    GPlaneLoop loops[2] = {square.loop, {&hole_curve, 1, 0, 0}};
    square.record.loops3d = loops;
    square.record.loops3dCount = 2;
    Draw d(VIEW_CONTEXT_FACETS);
    viewGBspSurface(d.ctx, &square.record);
    ASSERT_FALSE(d.out.list.empty());
    // Area of the 40-sided polygon, n/2 · r² · sin(2π/n) with r² = 4: about 12.515, so 87.485
    // should remain. The full circle's 12.566 would miss the tolerance.
    const double polygon = 0.5 * n * 4 * std::sin(2 * 3.14159265358979 / n);
    EXPECT_NEAR(d.out.area(), 100 - polygon, 0.05);
    for (const auto& t : d.out.list) {
        Vec3 c = (t[0] + t[1] + t[2]) * (1.0 / 3);
        // The polygon's sides come as near as 2 · cos(π/40) ≈ 1.994 to its centre, so a centroid
        // closer than 1.9 means a triangle inside the hole.
        EXPECT_GT(std::hypot(c.x - 4, c.y - 6), 1.9);
    }
}

TEST(SurfaceSpanned, CurvedBoundaryGivesAFiniteSurfaceThroughIt) {
    Loop bowl({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {-3, 5, 0}}, 9, 2.0);
    bowl.record.sweepValue = 1.0;
    Draw d(VIEW_CONTEXT_SHADED);
    viewGBspSurface(d.ctx, &bowl.record);
    ASSERT_FALSE(d.out.list.empty());
    for (const auto& t : d.out.list)
        for (const Vec3& p : t) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            // The corners span x from −3 to 10, widened here by 3 on each side; the sides rise to
            // z = 2. These limits catch a runaway surface rather than fix its exact shape.
            EXPECT_GT(p.x, -6);
            EXPECT_LT(p.x, 13);
            EXPECT_LT(std::fabs(p.z), 10);
        }
}

TEST(SurfaceSpanned, ShortPiecesMakeAFanAndTooManySidesNothing) {
    Loop triangle({{0, 0, 0}, {6, 0, 0}, {0, 6, 0}}, 2);
    Draw fan(VIEW_CONTEXT_SHADED);
    viewGBspSurface(fan.ctx, &triangle.record);
    EXPECT_NEAR(fan.out.area(), 18, 1e-4);

    std::vector<Vec3> corners;
    corners.reserve(21);
    // Steps of 0.3 radians end at 6.0, short of 2π, so the 21 corners are distinct and the closing
    // side has a real length.
    for (int i = 0; i < 21; ++i)
        corners.push_back({10 * std::cos(i * 0.3), 10 * std::sin(i * 0.3), 0});
    Loop many(corners, 5);
    Draw none(VIEW_CONTEXT_SHADED);
    viewGBspSurface(none.ctx, &many.record);
    EXPECT_TRUE(none.out.list.empty());
}

} // namespace

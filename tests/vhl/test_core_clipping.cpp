// Output clipping against the view volume, the block pool and the one-block surface copy.
#include <cmath>
#include <cstring>
#include <random>

#include "core_test_support.hpp"
#include "vhl/output_clipping.hpp"
#include "vhl/view_drawing.hpp"

using namespace vhltest;

namespace {

// Each clip plane is a point and a normal that points into the volume, so a negative dot product
// means p lies outside that plane. The slack is a positive tolerance for the rounding of delivered
// floats.
bool inside_all(const VIEWCONTEXT& ctx, const Vec3& p, double slack) {
    for (int i = 0; i < ctx.clipPlaneCount; ++i)
        if (base::dot(p - ctx.clipPlanePoints[i], ctx.clipPlaneNormals[i]) < -slack) return false;
    return true;
}

} // namespace

// The eye is at the origin looking along −z with the near plane at z = −1, so only the corner at z
// = −0.5 is outside. At z = −5 the window reaches 3.2 units sideways and 2.4 up, so the other
// corners are well inside and no side plane takes part.
TEST(CoreClipping, TriangleWithOneCornerBeforeTheNearPlaneBecomesTwo) {
    Context ctx(VIEW_CONTEXT_SHADED);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_EQ(
        ViewSetPerspective(ctx, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 1, 100, {320, 240, -500}, 640, 480, 1), 1);
    ViewOutputClipEnable(ctx, 1);
    ViewBeginSegment(ctx, EOS_FACET_NORMAL, 3);
    ViewWriteHeader(ctx, Vec3{0, 0, 1});
    ViewAddPoint(ctx, -1, -1, -5);
    ViewAddPoint(ctx, 1, -1, -5);
    ViewAddPoint(ctx, 0, 0.5, -0.5); // before the near plane
    ViewEndSegment(ctx);
    // Cutting off one corner leaves a quadrilateral, which is delivered as two separate triangles,
    // each repeating the facet normal header.
    ASSERT_EQ(rec.segments.size(), 2u);
    double area = 0;
    for (const Segment& s : rec.segments) {
        EXPECT_EQ(s.header, (std::vector<float>{0, 0, 1}));
        EXPECT_EQ(s.vertices.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(inside_all(*ctx.ctx, s.position(i), 1e-5));
    }
    for (const Triangle& t : rec.triangles()) {
        area += Recorder::area(t);
        EXPECT_GT(Recorder::cross_of(t).z, 0); // winding of the original triangle kept
    }
    // The part of the triangle with z ≤ −1: the original minus the cut-off tip.
    const double full = 0.5 * 2 * std::hypot(1.5, 4.5);
    // The edges cross z = −1 at 1/9 of their length from the tip, so 1/81 of the area is lost and
    // about 4.68 of 4.74 remains. The lower bound is deliberately loose.
    EXPECT_LT(area, full);
    EXPECT_GT(area, 0.5 * full);
}

TEST(CoreClipping, EveryDeliveredVertexIsInsideAndInsideStripsPassUnchanged) {
    Context ctx(VIEW_CONTEXT_FACETS);
    // A buffer of 100 floats holds few vertices, so the long strip below has to be flushed many
    // times.
    Recorder rec(100);
    rec.attach(ctx);
    ASSERT_TRUE(perspective_view(ctx, {30, -40, 20}, 300));
    ViewOutputClipEnable(ctx, 1);
    // A strip wholly inside is delivered whole, even across the clip buffer's flushes.
    ViewBeginSegment(ctx, 0, 3);
    for (int i = 0; i < 400; ++i) {
        const int pair = i / 2;
        ViewAddPoint(ctx, 0.01 * pair, 0.02 * (i % 2), 0);
    }
    ViewEndSegment(ctx);
    // The continuation repeats the kept vertices, which adds only degenerate triangles.
    const auto inside = rec.triangles(true);
    // 400 vertices make 398 triangles. A flush that lost or doubled a triangle would change this
    // count.
    EXPECT_EQ(inside.size(), 398u);
    // Random large triangles and polylines: whatever comes out lies inside the six planes.
    rec.segments.clear();
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-200, 200);
    for (int k = 0; k < 200; ++k) {
        ViewBeginSegment(ctx, 0, 3);
        for (int v = 0; v < 3 + k % 5; ++v)
            ViewAddPoint(ctx, d(rng), d(rng), d(rng) * 0.2);
        ViewEndSegment(ctx);
    }
    // The recorder is not cleared here, so the final loop checks the clipped strips and the
    // clipped polylines together.
    ViewModifyContext(ctx, VIEW_CONTEXT_WIRE);
    for (int k = 0; k < 200; ++k) {
        ViewBeginSegment(ctx, 0, 2);
        for (int v = 0; v < 2 + k % 7; ++v)
            ViewAddPoint(ctx, d(rng), d(rng), d(rng) * 0.2);
        ViewEndSegment(ctx);
    }
    // Without this the loop below would pass on an empty recording.
    ASSERT_FALSE(rec.segments.empty());
    // The slack grows with the distance from the origin because the positions were rounded to
    // floats: at 200 units it is about 0.2.
    for (const Segment& s : rec.segments)
        for (std::size_t i = 0; i < s.vertices.size(); ++i)
            EXPECT_TRUE(inside_all(*ctx.ctx, s.position(i), 1e-3 * base::length(s.position(i)) + 1e-4));
}

TEST(CoreClipping, PolylineLeavingAndReenteringGivesFourPieces) {
    Context ctx(VIEW_CONTEXT_WIRE);
    Recorder rec;
    rec.attach(ctx);
    ASSERT_TRUE(parallel_view(ctx, 10.0)); // 64 × 48 units
    ViewOutputClipEnable(ctx, 1);
    ViewBeginSegment(ctx, 0, 2);
    for (double x : {-20.0, -10.0, 0.0, 100.0, 10.0, 20.0})
        ViewAddPoint(ctx, x, 0, 0);
    ViewEndSegment(ctx);
    // The runs are −20, −10, 0, then 0 to the right side, the right side back to 10, and 10 to 20.
    // An edge that crosses the boundary is delivered as a piece of its own.
    ASSERT_EQ(rec.segments.size(), 4u);
    EXPECT_EQ(rec.segments[0].vertices.size(), 3u);
    // Half the window is 32 units, so the cut lies 0.1 unit, one pixel at this scale, beyond the
    // window edge.
    EXPECT_NEAR(rec.segments[1].position(1).x, 32.1, 1e-4); // out through the right side
    EXPECT_NEAR(rec.segments[2].position(0).x, 32.1, 1e-4);
    EXPECT_EQ(rec.segments[3].vertices.size(), 2u);
}

TEST(CoreRecords, PoolServesWordsAndChainsBlocks) {
    GPool pool;
    void* a = GPoolAlloc(&pool, 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 8, 0u);
    void* b = GPoolAlloc(&pool, 4);
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 8); // rounded to whole 8-byte units
    EXPECT_EQ(pool.capacity, GPOOL_BLOCK_WORDS);
    // These 8008 bytes do not fit in what is left of the first block, so a second one is chained,
    // sized to the request. Its capacity of 2002 shows that a word is four bytes.
    void* big = GPoolAlloc(&pool, std::size_t{4} * 2002);
    ASSERT_TRUE(big);
    ASSERT_TRUE(pool.next);
    EXPECT_EQ(pool.next->capacity, 2002);
    // A reset rewinds the pool to the start of its first block, so the next allocation returns
    // address a again. Pointers handed out earlier must not be used after it.
    GPoolReset(&pool);
    EXPECT_EQ(GPoolAlloc(&pool, 8), a);
    GPoolRelease(&pool);
    EXPECT_FALSE(pool.next);
    EXPECT_EQ(pool.capacity, 0);
}

TEST(CoreRecords, SurfaceCopyIsOneSelfContainedBlock) {
    const Vec3 poles[6] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 1}, {2, 1, 0}};
    const double weights[6] = {1, 0.5, 1, 1, 0.5, 1};
    // Each knot count is the pole count plus the order: 3 + 3 = 6 in u and 2 + 2 = 4 in v.
    const double uk[6] = {0, 0, 0, 1, 1, 1}, vk[4] = {0, 0, 1, 1};
    const base::Vec2 loopPts[4] = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.1}};
    const GLineString2d ls{loopPts, 4, GCURVE_CLOSED, 0};
    const GCurve pieces[1] = {{&ls, GCURVE_LINE_STRING_2D}};
    const GPlaneLoop loop{pieces, 1};
    GBspSurface s;
    s.poles = poles;
    s.weights = weights;
    s.uKnots = uk;
    s.vKnots = vk;
    s.nu = 3;
    s.nv = 2;
    s.nku = 6;
    s.nkv = 4;
    s.rational = 1;
    // A nonzero value here lets the test see that the copy starts with its cache word cleared.
    s.cacheWord = 77;
    s.uOrder = 3;
    s.vOrder = 2;
    s.loops2d = &loop;
    s.loops2dCount = 1;
    const std::size_t size = GBspSurfaceSize(s);
    GBspSurfacePtr copy = GBspSurfaceCopy(s);
    ASSERT_TRUE(copy);
    const char* lo = reinterpret_cast<const char*>(copy.get());
    const char* hi = lo + size;
    // The range is half open, from the start of the copy up to the size computed before copying. A
    // pointer still aimed at the arrays on this stack frame would fall outside it.
    auto inside = [&](const void* p) {
        return p >= static_cast<const void*>(lo) && p < static_cast<const void*>(hi);
    };
    EXPECT_TRUE(inside(copy->poles));
    EXPECT_TRUE(inside(copy->weights));
    EXPECT_TRUE(inside(copy->uKnots));
    EXPECT_TRUE(inside(copy->vKnots + 3));
    EXPECT_TRUE(inside(copy->loops2d));
    EXPECT_TRUE(inside(copy->loops2d[0].curves));
    // The trimming loop is nested: loop, curve, line string, points. Each level needs its pointer
    // redirected into the block, otherwise the copy would depend on the source staying alive.
    const auto* cls = static_cast<const GLineString2d*>(copy->loops2d[0].curves[0].data);
    EXPECT_TRUE(inside(cls));
    EXPECT_TRUE(inside(cls->points + 3));
    EXPECT_EQ(cls->points[2], (base::Vec2{0.9, 0.9}));
    EXPECT_EQ(copy->poles[4], poles[4]);
    EXPECT_EQ(copy->cacheWord, 0);
    EXPECT_EQ(copy->loops3d, nullptr);
    // Without weights and loops: the record, the poles and the knots.
    s.weights = nullptr;
    s.loops2d = nullptr;
    s.loops2dCount = 0;
    // Ten knots are 6 + 4, and the record is rounded up to whole 8-byte units. The rational flag
    // is still 1 here, so the size follows the weights pointer and not the flag.
    EXPECT_EQ(GBspSurfaceSize(s), (sizeof(GBspSurface) + 7) / 8 * 8 + 6 * sizeof(Vec3) + 10 * sizeof(double));
}

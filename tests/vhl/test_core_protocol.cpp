// The output protocol: flush continuation, minimum vertices, the context cache and warnings.
#include "core_test_support.hpp"

#include <algorithm>
#include <thread>

using namespace vhltest;

namespace {

/// Writes vertices 1 … n (x = index) as one segment.
void write_strip(VIEWCONTEXT* ctx, int n, bool header) {
    // The last argument is the least number of vertices worth delivering, three for a strip.
    ViewBeginSegment(ctx, header ? EOS_FACET_NORMAL : 0, 3);
    if (header) ViewWriteHeader(ctx, Vec3{0, 0, 1});
    for (int i = 1; i <= n; ++i)
        ViewAddPoint(ctx, i, 0, 0);
    ViewEndSegment(ctx);
}

// Reads back the numbers that write_strip stored in x, which shows exactly which vertices a piece
// holds or repeats.
std::vector<int> indices(const Segment& seg) {
    std::vector<int> out;
    for (std::size_t i = 0; i < seg.vertices.size(); ++i)
        out.push_back(static_cast<int>(seg.position(i).x));
    return out;
}

} // namespace

// 33 vertices of three floats fit in 100, but only 32 are delivered. The next piece repeats 31 and
// 32 and then brings the held-back 33. Cutting at an even count keeps the winding, because a
// strip's orientation alternates with each vertex.
TEST(CoreProtocol, FlushWithoutHeaderHoldsBackTheOddVertex) {
    Context ctx(VIEW_CONTEXT_FACETS);
    Recorder rec(100);
    rec.attach(ctx);
    write_strip(ctx, 34, false);
    ASSERT_EQ(rec.segments.size(), 2u);
    EXPECT_EQ(rec.segments[0].vertices.size(), 32u);
    EXPECT_EQ(indices(rec.segments[1]), (std::vector<int>{31, 32, 33, 34}));
}

// The header takes three floats, which leaves room for 32 vertices. That is already even, so none
// is held back.
TEST(CoreProtocol, FlushWithFacetNormalRestartsWithHeaderAndTwoVertices) {
    Context ctx(VIEW_CONTEXT_SHADED);
    Recorder rec(100);
    rec.attach(ctx);
    write_strip(ctx, 33, true);
    ASSERT_EQ(rec.segments.size(), 2u);
    EXPECT_EQ(rec.segments[0].vertices.size(), 32u);
    EXPECT_EQ(rec.segments[1].header, (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(indices(rec.segments[1]), (std::vector<int>{31, 32, 33}));
}

TEST(CoreProtocol, TrianglesAndWindingDoNotDependOnBufferSize) {
    std::vector<std::vector<double>> results;
    for (int floats : {100, 101, 137, 6000}) {
        Context ctx(VIEW_CONTEXT_FACETS);
        Recorder rec(floats);
        rec.attach(ctx);
        ViewBeginSegment(ctx, 0, 3);
        for (int i = 0; i < 301; ++i) {
            const int pair = i / 2;
            // The quadratic term gives the triangles differing areas, so a lost or exchanged one
            // changes the signature.
            ViewAddPoint(ctx, pair, (i % 2) * 1.0 + 0.01 * i * i, 0);
        }
        ViewEndSegment(ctx);
        std::vector<double> signature;
        // Degenerate triangles are kept so that the count is exact. The recorder starts each piece
        // with its own parity, so a flush at an odd count would flip the signs that follow.
        for (const Triangle& t : rec.triangles(false)) {
            signature.push_back(Recorder::cross_of(t).z);
            // The unequal weights 1, 3 and 7 make the number depend on which corner comes first,
            // not just on the set of corners.
            signature.push_back(t.p[0].x + 3 * t.p[1].x + 7 * t.p[2].x);
        }
        results.push_back(signature);
    }
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i], results[0]);
    // 301 vertices make 299 triangles.
    EXPECT_EQ(results[0].size(), 2u * 299);
}

TEST(CoreProtocol, PolylineFlushSharesOnePointAndShortSegmentsAreDropped) {
    Context ctx(VIEW_CONTEXT_WIRE);
    Recorder rec(100);
    rec.attach(ctx);
    ViewBeginSegment(ctx, 0, 2);
    for (int i = 1; i <= 40; ++i)
        ViewAddPoint(ctx, i, 0, 0);
    ViewEndSegment(ctx);
    ViewBeginSegment(ctx, 0, 2);
    ViewAddPoint(ctx, 1, 1, 1);
    ViewEndSegment(ctx);
    // The second segment has one point, below its minimum of two, so it never reaches the
    // callback.
    ASSERT_EQ(rec.segments.size(), 2u);
    // 33 points fill 99 floats. A polyline has no winding to preserve, so an odd count is
    // delivered and only the last point is repeated.
    EXPECT_EQ(indices(rec.segments[0]).back(), 33);
    EXPECT_EQ(indices(rec.segments[1]).front(), 33);
    EXPECT_EQ(indices(rec.segments[1]).back(), 40);
}

TEST(CoreProtocol, CallbackMayChangeTheBufferInsideAFlush) {
    struct Swapper {
        std::vector<float> a = std::vector<float>(100), b = std::vector<float>(200);
        std::vector<int> counts;
        std::vector<float> firstX;
        static void eos(VIEWCONTEXT* ctx, std::int32_t, std::int32_t nVerts, std::int32_t, void* user) {
            auto* self = static_cast<Swapper*>(user);
            self->counts.push_back(nVerts);
            float* cur = ctx->callerBuffer;
            // The first float is the x of the first vertex only because these segments have no
            // header. It is read before the buffer is exchanged.
            self->firstX.push_back(cur[0]);
            ViewSetOutputBuffer(ctx, cur == self->a.data() ? self->b.data() : self->a.data(),
                                cur == self->a.data() ? 200 : 100);
        }
    } sw;
    // The context is declared after sw and is therefore destroyed first, so both buffers outlive
    // it.
    Context ctx(VIEW_CONTEXT_FACETS);
    ViewSetOutputBuffer(ctx, sw.a.data(), 100);
    ViewSetEOSFunction(ctx, &Swapper::eos, &sw);
    write_strip(ctx, 80, false);
    ASSERT_EQ(sw.counts.size(), 2u);
    EXPECT_EQ(sw.counts[0], 32);
    EXPECT_EQ(sw.firstX[1], 31.0f); // the continuation was written into the new buffer
    // The second piece repeats vertices 31 and 32, so it runs from 31 to 80: 50 vertices, or 150
    // floats, which fit in the 200 of the new buffer.
    EXPECT_EQ(sw.counts[1], 80 - 30);
}

TEST(CoreProtocol, OutputBufferBelowMinimumIsRefused) {
    WarningCatcher warnings;
    Context ctx(VIEW_CONTEXT_FACETS);
    std::vector<float> buf(100);
    ViewSetOutputBuffer(ctx, buf.data(), 99);
    EXPECT_EQ(warnings.take(),
              (std::vector<std::string>{"View Warning - ViewSetOutputBuffer, maxFloats=100 is minimum"}));
    ViewSetOutputBuffer(ctx, buf.data(), 100);
    EXPECT_TRUE(warnings.take().empty());
    EXPECT_EQ(ctx->callerMaxFloats, 100);
}

TEST(CoreProtocol, ContextCacheKeepsSixteenAndHandsOutSlotZeroFirst) {
    // The cache is shared beyond a single context, so it is emptied first to keep earlier tests
    // from deciding which slot is used.
    ViewClearContextCache();
    std::vector<VIEWCONTEXT*> all;
    all.reserve(17);
    for (int i = 0; i < 17; ++i)
        all.push_back(ViewAllocateFacetContext(2));
    // The contexts are freed in the order they were allocated, so all[0] is the one that lands in
    // slot zero.
    for (VIEWCONTEXT* c : all)
        ViewFreeContext(c);
    VIEWCONTEXT* again = ViewAllocateFacetContext(3);
    EXPECT_EQ(again, all[0]);
    EXPECT_EQ(again->contextType, 3);
    // A reused context takes the newly requested type and has its options cleared, while a work
    // array of at least 300 is in place.
    EXPECT_EQ(again->options, 0);
    EXPECT_GE(again->vertexWorkCapacity, 300);
    ViewFreeContext(again);
    ViewClearContextCache();
}

TEST(CoreProtocol, MisuseWarnsAndChangesNothing) {
    WarningCatcher warnings;
    Context ctx(VIEW_CONTEXT_FACETS);
    ViewModifyContext(ctx, 5);
    ViewModifyContext(ctx, -1);
    EXPECT_EQ(ctx->contextType, 2);
    ViewSetCaps(nullptr, 1);
    std::vector<float> buf(100);
    ViewSetOutputBuffer(ctx, buf.data(), 100);
    ViewBeginSegment(ctx, 0, 3);
    ViewAddPoint(ctx, 0, 0, 0);
    // One vertex is waiting in the buffer, so switching clipping on is refused and clipOn stays 0.
    ViewOutputClipEnable(ctx, 1);
    EXPECT_EQ(ctx->clipOn, 0);
    // Beginning again without ending discards the waiting vertex: the report below counts three
    // vertices and nine floats, not four and twelve.
    ViewBeginSegment(ctx, 0, 3);
    ViewAddPoint(ctx, 0, 0, 0);
    ViewAddPoint(ctx, 1, 0, 0);
    ViewAddPoint(ctx, 1, 1, 0);
    ViewEndSegment(ctx); // the default end-of-segment function reports it
    const auto texts = warnings.take();
    const std::vector<std::string> expected = {
        "View Warning - ViewModifyContext, unknown contextType=5",
        "View Warning - ViewModifyContext, unknown contextType=-1",
        "View Warning - ViewSetCaps, invalid VIEWCONTEXT",
        "View Warning - ViewOutputClipEnable, output buffer not empty",
        "View Warning - EOSFunction not defined, nFloats=9, nVerts=3",
    };
    EXPECT_EQ(texts, expected);
}

TEST(CoreProtocol, WarningsFromManyThreadsArriveOnceEachAtTheDrain) {
    WarningCatcher warnings;
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // The 400 calls carry two distinct texts, and equal texts are merged until the next
            // drain.
            for (int i = 0; i < 100; ++i)
                ViewWarning(t % 2 ? "odd" : "even");
        });
    for (auto& th : threads)
        th.join();
    EXPECT_TRUE(warnings.texts.empty()); // nothing printed from the warning threads
    auto texts = warnings.take();
    // The order in which the threads report is not fixed, so the texts are sorted before
    // comparing.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"View Warning - even", "View Warning - odd"}));
    ViewWarning("odd");
    EXPECT_EQ(warnings.take().size(), 1u); // once per drain, not once ever
}

// Tessellation speed per surface kind (triangles a second) and hidden lines for growing face counts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "bench_counting_allocator.hpp"
#include "vhl/hidden_lines.hpp"
#include "vhl/view_definition.hpp"
#include "vhl/view_drawing.hpp"

namespace {

using base::Vec3;

using bench_heap::allocations;

// Measures two paths through the view library: surfaces cut into triangle strips, and quads turned
// into visible line pieces. In both, a context gets an output buffer and a callback, and the
// callback counts what arrives through its user pointer. The surface benchmarks build their
// geometry on the stack and hand a drawing function to run, which owns the context and reports the
// counters. The hidden-line benchmark sets up its own context and feeds it a whole scene per pass.
struct Counter {
    std::vector<float> buffer = std::vector<float>(6000);
    std::int64_t triangles = 0;
    static void eos(VIEWCONTEXT*, std::int32_t, std::int32_t nVerts, std::int32_t, void* user) {
        static_cast<Counter*>(user)->triangles += std::max(0, nVerts - 2);
    }
};

// The context keeps pointers to the counter and its buffer, so the counter must outlive it. The
// view direction is the eye position negated, which aims the view at the origin, where the
// surfaces lie.
VIEWCONTEXT* shaded_context(Counter& counter) {
    VIEWCONTEXT* ctx = ViewAllocateFacetContext(VIEW_CONTEXT_SHADED);
    ViewSetOutputBuffer(ctx, counter.buffer.data(), static_cast<std::int32_t>(counter.buffer.size()));
    ViewSetEOSFunction(ctx, &Counter::eos, &counter);
    ViewSetPerspective(ctx, {20, -25, 15}, {-20, 25, -15}, {0, 0, 1}, 0.5, 500, {640, 480, -1500}, 1280, 960,
                       1.0);
    return ctx;
}

template <typename Draw> void run(benchmark::State& state, Draw draw) {
    Counter counter;
    VIEWCONTEXT* ctx = shaded_context(counter);
    draw(ctx); // work areas grow on the first call only
    // Both baselines are taken after the warm-up call, so its triangles and allocations stay out
    // of the averages.
    counter.triangles = 0;
    const std::int64_t before = allocations.load();
    for ([[maybe_unused]] auto _ : state)
        draw(ctx);
    state.counters["allocations/call"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(counter.triangles), benchmark::Counter::kIsRate);
    state.counters["triangles/call"] =
        static_cast<double>(counter.triangles) / static_cast<double>(state.iterations());
    ViewFreeContext(ctx);
}

void BM_Ellipse(benchmark::State& state) {
    const GEllipse e{{0, 0, 0}, {0, 0, 1}, {4, 0, 0}, 0.7};
    run(state, [&](VIEWCONTEXT* ctx) { viewGEllipse(ctx, e); });
}

void BM_RegionWithHoles(benchmark::State& state) {
    std::vector<Vec3> outer;
    // Radii of 4.5 and 6 alternate every 9 degrees to make a star. The last point is at 351
    // degrees and does not repeat the first; GCURVE_CLOSED joins them.
    for (int i = 0; i < 40; ++i) {
        const double a = 2 * std::numbers::pi * i / 40, r = i % 2 ? 6 : 4.5;
        outer.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    const GLineString s{outer.data(), 40, GCURVE_CLOSED, 0};
    const GCurve oc{&s, GCURVE_LINE_STRING};
    // The holes are centred 1.5 to either side of the origin and reach at most 1.2 from their
    // centres, so they neither touch each other nor the star, whose nearest points are 4.5 away.
    const GEllipse h1{{1.5, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.6}, h2{{-1.5, 0, 0}, {0, 0, 1}, {0, 1.2, 0}, 0.5};
    const GCurve c1{&h1, GCURVE_ELLIPSE}, c2{&h2, GCURVE_ELLIPSE};
    // The plane reaches its points through a chain of pointers (loop, curve, line string, vector),
    // so all these locals must live until run returns.
    const GPlaneLoop loops[] = {{&oc, 1}, {&c1, 1}, {&c2, 1}};
    const GPlane plane{{}, {0, 0, 1}, {1, 0, 0}, loops, 3, 0};
    run(state, [&](VIEWCONTEXT* ctx) { viewGPlane(ctx, plane); });
}

void BM_RuledPipe(benchmark::State& state) {
    const GEllipse e0{{0, 0, -3}, {0, 0, 1}, {1, 0, 0}, 1.0}, e1{{0, 0, 3}, {0, 0, 1}, {1, 0, 0}, 1.0};
    const GCurve c0{&e0, GCURVE_ELLIPSE}, c1{&e1, GCURVE_ELLIPSE};
    const GRuled ruled{&c0, &c1};
    run(state, [&](VIEWCONTEXT* ctx) { viewGRuled(ctx, ruled); });
}

void BM_RevolutionElbow(benchmark::State& state) {
    // The circle of radius 0.8 stands 3 away from the z axis and turns a quarter round it, so the
    // elbow never meets its own axis.
    const GEllipse profile{{3, 0, 0}, {0, 1, 0}, {0.8, 0, 0}, 1.0};
    const GCurve c{&profile, GCURVE_ELLIPSE};
    const GRevolution rev{{0, 0, 0}, {0, 0, 1}, std::numbers::pi / 2, &c};
    run(state, [&](VIEWCONTEXT* ctx) { viewGRevolution(ctx, rev); });
}

struct LineCounter {
    std::vector<float> buffer = std::vector<float>(2000);
    std::int64_t pieces = 0;
    static void take(VIEWCONTEXT*, std::int32_t, std::int32_t, const void*, std::int16_t, void* user) {
        ++static_cast<LineCounter*>(user)->pieces;
    }
};

/// Hidden lines of state.range(0) random overlapping quads (two triangles each) in a 1280 × 960 view.
void BM_HiddenLines(benchmark::State& state) {
    const int faces = static_cast<int>(state.range(0));
    // A fixed seed gives the same quads on each run with the same count, so timings can be
    // compared.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-10, 10), height(-3, 3), size(0.05, 0.4);
    struct Quad {
        Vec3 p[4];
    };
    std::vector<Quad> quads(faces);
    for (Quad& q : quads) {
        // Braces evaluate their elements from left to right, which fixes the order of the random
        // draws; function arguments would not.
        const Vec3 c{pos(rng), pos(rng), height(rng)};
        // Sides shrink with the square root of the count, so the total area and the overlap, about
        // 15 quads deep, stay the same. With 10,000 quads a side is 0.16 to 1.26, with 100,000 it
        // is 0.05 to 0.4.
        const double s = size(rng) * 10 / std::sqrt(static_cast<double>(faces) / 1000);
        q = {{c, c + Vec3{s, 0, 0.2 * s}, c + Vec3{s, s, 0.1 * s}, c + Vec3{0, s, 0}}};
    }
    LineCounter lines;
    VIEWCONTEXT* view = VHLAllocateContext(nullptr);
    ViewSetPerspective(view, {0, 0, 40}, {0, 0, -1}, {0, 1, 0}, 0.5, 500, {640, 480, -2000}, 1280, 960, 1.0);
    ViewOutputClipEnable(view, 1);
    VHLSetOutputBuffer(view, lines.buffer.data(), static_cast<std::int32_t>(lines.buffer.size()));
    VHLSetEOSFunction(view, &LineCounter::take, &lines);
    // No warm-up pass comes before this, so the growth of work areas in the first set is spread
    // over the average, unlike in run.
    const std::int64_t before = allocations.load();
    for ([[maybe_unused]] auto _ : state) {
        for (const Quad& q : quads) {
            // The quad's address serves as its identity, so the vector must not be resized while
            // the view uses it.
            VHLSetObjectID(view, &q);
            ViewBeginSegment(view, 0, 3);
            ViewAddPoint(view, q.p[0]);
            ViewAddPoint(view, q.p[1]);
            // Corner 3 goes before corner 2 because a strip zigzags: 0, 1, 3 and 1, 3, 2 cover the
            // quad, while ring order would make the triangles overlap. The corners are not
            // coplanar, so the shared edge also shapes the surface.
            ViewAddPoint(view, q.p[3]);
            ViewAddPoint(view, q.p[2]);
            ViewEndSegment(view);
        }
        // This call is inside the timed loop, so any work it sets off counts towards the set.
        VHLSetObjectID(view, nullptr);
    }
    state.counters["faces"] = faces;
    state.counters["allocations/set"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["line pieces/set"] =
        static_cast<double>(lines.pieces) / static_cast<double>(state.iterations());
    VHLFreeContext(view);
}

} // namespace

BENCHMARK(BM_Ellipse);
BENCHMARK(BM_RegionWithHoles);
BENCHMARK(BM_RuledPipe);
BENCHMARK(BM_RevolutionElbow);
BENCHMARK(BM_HiddenLines)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

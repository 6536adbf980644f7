// Triangles a second for each kind of B-spline surface, and heap allocations per drawing once the
// context's pools and work areas have grown (steady drawing should allocate per surface at most,
// never per strip).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "bench_counting_allocator.hpp"
#include "vhl/bspline_build.hpp"
#include "vhl/bspline_surface.hpp"
#include "vhl/view_definition.hpp"

namespace {
using bench_heap::allocations;

using base::Vec2;
using base::Vec3;

// Builds four B-spline surfaces from their poles and times drawing them from a far and a near eye
// point. Each builder returns a Surface holding both the source arrays and the library's record
// made from them. The benchmarks keep that Surface in a static and pass it to draw, which makes a
// context, draws once to warm up and then counts triangles, strips and allocations. Building a
// surface is therefore not part of the measured loop.
struct Counter {
    long triangles = 0;
    long strips = 0;
    static void eos(VIEWCONTEXT*, std::int32_t, std::int32_t nVerts, std::int32_t, void* user) {
        auto* self = static_cast<Counter*>(user);
        self->triangles += std::max(0, nVerts - 2);
        ++self->strips;
    }
};

// The cosine of 45 degrees, the weight that bends a quadratic with three poles into an exact
// quarter circle.
const double r2 = std::numbers::sqrt2 / 2;
// Nine poles round a square make four quarter arcs: side midpoints lie on the circle with weight
// 1, corners lie outside it with weight r2, and the last pole repeats the first to close it.
const std::array<Vec2, 9> circle = {
    {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}}};
const std::array<double, 9> circle_w = {1, r2, 1, r2, 1, r2, 1, r2, 1};
// Interior knots only, so their number is poles minus order: 9 - 3 = 6 here and 5 - 3 = 2 for the
// half circle. Each value is doubled so that neighbouring quarter arcs share just their end pole.
const double circle_knots[] = {0.25, 0.25, 0.5, 0.5, 0.75, 0.75};
const double half_knots[] = {0.5, 0.5};

// The arrays stay beside the record made from them. Returning a Surface by value elides or moves
// it, so the vectors keep their storage and its addresses.
struct Surface {
    std::vector<Vec3> poles;
    std::vector<double> weights;
    std::vector<Vec2> boundary;
    GBspSurfacePtr record;
};

Surface sphere() {
    Surface s;
    const std::array<Vec2, 5> profile = {{{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}}};
    const std::array<double, 5> pw = {1, r2, 1, r2, 1};
    // The index round the circle runs fastest, so pole (i, j) is at j * 9 + i. The weight is the
    // product of both curves' weights: i = 1, j = 1 gives the pole (3, 3, -3) with weight 0.5. The
    // first and last rows have radius 0 and collapse into the two ends of the sphere.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            s.poles.push_back(
                {circle[i].x * profile[j].x * 3, circle[i].y * profile[j].x * 3, profile[j].y * 3});
            s.weights.push_back(circle_w[i] * pw[j]);
        }
    s.record =
        ViewCreateGBspSurface({3, 3, circle_knots, half_knots, 9, 5, s.poles.data(), s.weights.data()});
    return s;
}

Surface trimmed_cylinder() {
    Surface s;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 9; ++i) {
            s.poles.push_back({circle[i].x * 3, circle[i].y * 3, j * 5.0});
            s.weights.push_back(circle_w[i]);
        }
    // The boundary is an ellipse in the surface's 0 to 1 parameters, with u from 0.2 to 0.4 and v
    // from 0.2 to 0.8. It crosses the knot at 0.25, so it spans two arcs of the cylinder. The 65th
    // point comes back to the first to close it.
    for (int i = 0; i <= 64; ++i) {
        double a = 2 * std::numbers::pi * i / 64;
        s.boundary.push_back({0.3 + 0.1 * std::cos(a), 0.5 + 0.3 * std::sin(a)});
    }
    GBspSurfaceSource src{3, 2, circle_knots, {}, 9, 2, s.poles.data(), s.weights.data()};
    src.boundaryCount = static_cast<std::int32_t>(s.boundary.size());
    src.boundaryPoints = s.boundary.data();
    src.holeFlag = true;
    s.record = ViewCreateGBspSurface(src);
    return s;
}

Surface bicubic_with_star_hole() {
    Surface s;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            s.poles.push_back({i * 1.0, j * 1.0, std::sin(i * 0.9) * std::cos(j * 0.7)});
    for (int i = 0; i <= 1000; ++i) {
        // Even points lie at radius 0.3 and odd ones at 0.25, which makes 500 teeth. Point 1000 is
        // even like point 0, so the outline closes; an odd number of steps would end at the wrong
        // radius.
        double a = 2 * std::numbers::pi * i / 1000, r = i % 2 ? 0.25 : 0.3;
        s.boundary.push_back({0.5 + r * std::cos(a), 0.5 + r * std::sin(a)});
    }
    // Without weights the surface is not rational, and the two empty braces leave both knot lists
    // out.
    GBspSurfaceSource src{4, 4, {}, {}, 8, 8, s.poles.data(), nullptr};
    src.boundaryCount = static_cast<std::int32_t>(s.boundary.size());
    src.boundaryPoints = s.boundary.data();
    src.holeFlag = true;
    s.record = ViewCreateGBspSurface(src);
    return s;
}

Surface pole_grid() {
    Surface s;
    for (int j = 0; j < 40; ++j)
        for (int i = 0; i < 40; ++i)
            s.poles.push_back({i * 0.2, j * 0.2, std::sin(i * 0.3) * std::cos(j * 0.2)});
    s.record = ViewCreateGBspSurface({1, 1, {}, {}, 40, 40, s.poles.data(), nullptr});
    return s;
}

void draw(benchmark::State& state, const Surface& surface, int type, double distance) {
    VIEWCONTEXT* ctx = ViewAllocateFacetContext(static_cast<std::int16_t>(type));
    std::vector<float> buffer(6000);
    Counter counter;
    ViewSetOutputBuffer(ctx, buffer.data(), static_cast<std::int32_t>(buffer.size()));
    ViewSetEOSFunction(ctx, Counter::eos, &counter);
    // The direction is the eye negated, so the view aims at the origin. The eye is about 1.118
    // times the given distance away: 224 for 200 and 22 for 20.
    Vec3 eye{distance, distance * 0.4, distance * 0.3};
    ViewSetPerspective(ctx, eye, Vec3{} - eye, {0, 0, 1}, 0.01, 1e5, {640, 480, -1100}, 1280, 960, 1.0);
    viewGBspSurface(ctx, surface.record.get()); // grows the pools and work areas
    // Assigning resets the counts in place; the context still holds this counter's address.
    counter = {};
    const std::int64_t before = allocations.load();
    for ([[maybe_unused]] auto _ : state)
        viewGBspSurface(ctx, surface.record.get());
    const std::int64_t allocated = allocations.load() - before;
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(counter.triangles), benchmark::Counter::kIsRate);
    state.counters["triangles"] =
        static_cast<double>(counter.triangles) / static_cast<double>(state.iterations());
    state.counters["strips"] = static_cast<double>(counter.strips) / static_cast<double>(state.iterations());
    state.counters["allocs/draw"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
    ViewFreeContext(ctx);
}

void BM_RationalSphere(benchmark::State& state) {
    // The library may call a benchmark several times to settle its iteration count; the static
    // builds the surface on the first call and reuses it.
    static Surface s = sphere();
    draw(state, s, VIEW_CONTEXT_SHADED, static_cast<double>(state.range(0)));
}
void BM_TrimmedCylinder(benchmark::State& state) {
    static Surface s = trimmed_cylinder();
    draw(state, s, VIEW_CONTEXT_SHADED, static_cast<double>(state.range(0)));
}
void BM_BicubicStarHole(benchmark::State& state) {
    static Surface s = bicubic_with_star_hole();
    draw(state, s, VIEW_CONTEXT_SHADED, static_cast<double>(state.range(0)));
}
void BM_PoleGrid(benchmark::State& state) {
    static Surface s = pole_grid();
    draw(state, s, VIEW_CONTEXT_SHADED, static_cast<double>(state.range(0)));
}
void BM_SphereWire(benchmark::State& state) {
    static Surface s = sphere();
    draw(state, s, VIEW_CONTEXT_WIRE, static_cast<double>(state.range(0)));
}

} // namespace

BENCHMARK(BM_RationalSphere)->Arg(200)->Arg(20);
BENCHMARK(BM_TrimmedCylinder)->Arg(200)->Arg(20);
BENCHMARK(BM_BicubicStarHole)->Arg(200)->Arg(20);
BENCHMARK(BM_PoleGrid)->Arg(20);
BENCHMARK(BM_SphereWire)->Arg(200)->Arg(20);
BENCHMARK_MAIN();

// Display objects: placement rate, memory per object and picking in a large model.
//
// The model is a plant-like grid: straight pipes, elbows, flanges (cones), floor plates (shapes)
// and round discs (ellipses), tiled until it holds the requested number of objects.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "pn/model/display_object.hpp"
#include "pn/model/guard.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/placement.hpp"
#include "pn/model/symbology.hpp"
#include "pn/shapes/strokers.hpp"
#include "rdzeps/zeps_element.hpp"

namespace {

using base::Vec3;

zeps_conic ring(Vec3 centre, double r, Vec3 u, Vec3 v, double sweep = 2 * std::numbers::pi) {
    zeps_conic c;
    c.origin = centre;
    c.x_axis = u;
    c.y_axis = v;
    c.primary_radius = c.secondary_radius = r;
    c.sweep = sweep;
    return c;
}

/// Places about n objects; returns the number placed.
std::int64_t build_plant(std::int64_t n) {
    model_reset();
    objects_init();
    const double cell = 2000;
    const std::int64_t cells = n / 5 + 1;
    const std::int64_t side = std::int64_t(std::ceil(std::cbrt(double(cells))));
    rtree_init({0, 0, 0}, {side * cell, side * cell, side * cell});
    symbology_begin_master();
    zeps_place_head head{1, 3, 0x3366cc, 0x0066E5};
    zeps_place_tail tail;
    std::int64_t element = 0;
    std::int64_t placed = 0;
    for (std::int64_t i = 0; placed < n; ++i) {
        const std::int64_t column = i % side, row = (i / side) % side, layer = i / (side * side);
        Vec3 o{double(column) * cell, double(row) * cell, double(layer) * cell};
        head.level = int(i % 60) + 1;
        head.colour_index = int(i % 200);
        zeps_set_element_number(++element);
        place_proj_arc(head, ring(o, 50, {0, 1, 0}, {0, 0, 1}),
                       ring(o + Vec3{1500, 0, 0}, 50, {0, 1, 0}, {0, 0, 1}), tail);
        zeps_set_element_number(++element);
        place_rev_arc(head, ring(o + Vec3{1500, 300, 0}, 50, {0, 1, 0}, {0, 0, 1}),
                      ring(o + Vec3{1500, 0, 0}, 300, {0, 1, 0}, {-1, 0, 0}, std::numbers::pi / 2), tail);
        zeps_set_element_number(++element);
        place_proj_arc(head, ring(o + Vec3{-20, 0, 0}, 90, {0, 1, 0}, {0, 0, 1}),
                       ring(o + Vec3{20, 0, 0}, 80, {0, 1, 0}, {0, 0, 1}), tail);
        zeps_set_element_number(++element);
        std::vector<Vec3> plate = {o + Vec3{0, 0, -200}, o + Vec3{1800, 0, -200}, o + Vec3{1800, 1800, -200},
                                   o + Vec3{0, 1800, -200}};
        place_shape(head, plate, tail);
        zeps_set_element_number(++element);
        place_ellipse(head, ring(o + Vec3{900, 900, 400}, 120, {1, 0, 0}, {0, 1, 0}), tail);
        placed += 5;
    }
    symbology_end_load();
    return placed;
}

void BM_Placement(benchmark::State& state) {
    std::int64_t placed = 0;
    for ([[maybe_unused]] auto _ : state)
        placed = build_plant(state.range(0));
    state.counters["objects_per_s"] =
        benchmark::Counter(double(placed) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_per_object"] = double(model_memory().bytes_used) / double(placed);
}
BENCHMARK(BM_Placement)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PickInMillion(benchmark::State& state) {
    build_plant(1000000);
    Vec3 low, high;
    rtree_get_range(low, high);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    // A plan view zoomed in to close work: one 2,000-unit cell of the plant spans 200 pixels, so the
    // round objects under the ray are tessellated at a few dozen chords.
    view_record view;
    view.view_number = view_plan;
    view.width = 1280;
    view.height = 960;
    view.perspective = 0;
    view.proj_scale = 0.1;
    display_object* objects[16];
    double distances[16];
    std::int64_t hits_found = 0;
    for ([[maybe_unused]] auto _ : state) {
        // A ray straight down through a random point of the plant, as a pick in the plan view.
        Vec3 at{low.x + u(rng) * (high.x - low.x), low.y + u(rng) * (high.y - low.y), high.z + 10};
        hit_list hits{objects, distances, 0};
        rtree_locate({at, {0, 0, -1}}, hits, view, true);
        hits_found += hits.count;
    }
    state.counters["hits_per_pick"] = double(hits_found) / double(state.iterations());
}
// A fixed count of picks, so that every run casts the same rays.
BENCHMARK(BM_PickInMillion)->Unit(benchmark::kMillisecond)->Iterations(500);

// One guarded call around a trivial operation: what guarding adds to each object of a guarded pass.
void BM_GuardedCall(benchmark::State& state) {
    std::int64_t calls = 0;
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(run_guarded([&] { ++calls; }));
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_GuardedCall);

// The mesh of an elliptical revolved arc widening a range (36 chords each way): the stroker's own
// work per call, with no view to count chords for.
void BM_RevArcMesh(benchmark::State& state) {
    rev_arc_geometry g;
    g.section_centre = {10, 0, 0};
    g.section_axis_u = {1, 0, 0}, g.section_axis_v = {0, 0, 1};
    g.section_radius_u = g.section_radius_v = 2;
    g.section_sweep = 2 * std::numbers::pi_v<float>;
    g.rev_axis_u = {1, 0, 0}, g.rev_axis_v = {0, 1, 0};
    g.rev_radius_u = 10, g.rev_radius_v = 6;
    g.rev_sweep = std::numbers::pi_v<float> / 2;
    for ([[maybe_unused]] auto _ : state) {
        wire_range range;
        rev_arc_stroke(g, nullptr, nullptr, nullptr, &range);
        benchmark::DoNotOptimize(range.high);
    }
}
BENCHMARK(BM_RevArcMesh);

} // namespace

BENCHMARK_MAIN();

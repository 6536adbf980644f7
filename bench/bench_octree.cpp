// The octree's filing of loaded objects alone: boxes made once in the arena, then filed again from an
// empty tree on every iteration, as a load files them, to the end of the load.
//
// Three shapes of load: blocks of four small faces inserted at random over a wide flat plant (the
// blocks drawings of bench_dxf_shapes.sh), blocks of forty faces (their deep kind), and a plant
// walked run by run, each object beside the one before.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "pn/model/display_object.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"

namespace {

using base::Vec3f;

struct load_shape {
    Vec3f low, high;                    ///< the design range the root is made from
    std::vector<display_object*> boxes; ///< in the order they come
};

display_object* box_object(const Vec3f& low, const Vec3f& high) {
    auto* o = model_new<display_object>();
    o->low = low;
    o->high = high;
    return o;
}

/// Faces of blocks inserted at random over a square `side` wide and 20 high, each block's faces
/// within 4 x 4 x 3 of its insert, half of them flat and half upright.
load_shape blocks(std::int64_t count, int faces_per_block) {
    const float side = std::sqrt(float(count / faces_per_block)) * 6;
    load_shape shape{{0, 0, 0}, {side + 5, side + 5, 24}, {}};
    std::mt19937 random(1);
    std::uniform_real_distribution<float> along(0, side), up(0, 20), in_block(0, 4), size(0.2f, 1);
    while (std::int64_t(shape.boxes.size()) < count) {
        const Vec3f at{along(random), along(random), up(random)};
        for (int f = 0; f < faces_per_block; ++f) {
            const Vec3f low = at + Vec3f{in_block(random), in_block(random), in_block(random) * 0.75f};
            const bool flat = f % 2 == 0;
            const Vec3f extent{size(random), flat ? size(random) : 0, flat ? 0 : size(random)};
            shape.boxes.push_back(box_object(low, low + extent));
        }
    }
    return shape;
}

/// A plant of runs of 50 parts, each part beside the one before.
load_shape plant(std::int64_t count) {
    load_shape shape{{0, 0, 0}, {20000, 20000, 2000}, {}};
    std::mt19937 random(2);
    std::uniform_real_distribution<float> across(0, 19000), height(0, 1900), step(0.5f, 3), size(0.1f, 4);
    Vec3f at;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i % 50 == 0) at = {across(random), across(random), height(random)};
        at.x += step(random);
        shape.boxes.push_back(box_object(at, at + Vec3f{size(random), size(random), size(random)}));
    }
    return shape;
}

void file_all(benchmark::State& state, const load_shape& shape) {
    for ([[maybe_unused]] auto _ : state) {
        octree_reset();
        rtree_init({shape.low.x, shape.low.y, shape.low.z}, {shape.high.x, shape.high.y, shape.high.z});
        for (display_object* o : shape.boxes)
            rtree_insert(nullptr, *o, o->low, o->high, true);
        rtree_file_pending();
        benchmark::DoNotOptimize(rtree_root());
    }
    state.counters["objects_per_s"] = benchmark::Counter(
        double(shape.boxes.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FileBlocksOfFour(benchmark::State& state) {
    model_reset();
    file_all(state, blocks(state.range(0), 4));
}
BENCHMARK(BM_FileBlocksOfFour)->Arg(240000)->Arg(1920000)->Unit(benchmark::kMillisecond);

void BM_FileBlocksOfForty(benchmark::State& state) {
    model_reset();
    file_all(state, blocks(state.range(0), 40));
}
BENCHMARK(BM_FileBlocksOfForty)->Arg(1200000)->Unit(benchmark::kMillisecond);

void BM_FilePlant(benchmark::State& state) {
    model_reset();
    file_all(state, plant(state.range(0)));
}
BENCHMARK(BM_FilePlant)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

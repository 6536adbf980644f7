// Loading speed: design files of 100,000 to 1,000,000 elements through both passes, with placement
// slots that only keep what they are given (the loader alone), reported as objects a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "../tests/rdzeps/dgn_encoder.hpp"
#include "base/status.hpp"
#include "bench_loader_common.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "rdzeps/rdzeps_placement.hpp"
#include "rdzeps/zeps_attach.hpp"
#include "rdzeps/zeps_lights.hpp"
#include "rdzeps/zeps_load.hpp"

namespace {

using namespace dgnenc;

std::int64_t objects = 0;
double checksum = 0;

void install_slots() {
    rdzeps_shape([](auto&, auto v, auto&) { ++objects, checksum += v[0].x; });
    rdzeps_ellipse([](auto&, auto& c, auto&) { ++objects, checksum += c.origin.x; });
    rdzeps_proj_arc([](auto&, auto& a, auto&, auto&) { ++objects, checksum += a.origin.x; });
    rdzeps_cshape([](auto&, auto v, auto, auto&) { ++objects, checksum += v[0].x; });
    rdzeps_text([](auto&, auto& t, auto&) { ++objects, checksum += t.origin.x; });
}

// A plant-like mix: per group of ten elements, a pipe with its two discs, a cone, flat shapes, an
// ellipse, a text and a shared-cell instance of two components.
std::string make_file(int elements) {
    static bench_loading::made_files files;
    auto& made = files.paths;
    if (auto it = made.find(elements); it != made.end()) return it->second;
    File f;
    f.add(shared_cell_definition(
        "VALVE", {shape({{0, 0, 0}, {50, 0, 0}, {50, 50, 0}, {0, 0, 0}}), ellipse({25, 25, 0}, 10, 10)}));
    auto q = quat({0, 1, 0}, std::numbers::pi / 2);
    for (int i = 0; i < elements; i += 10) {
        const int column = i / 10 % 1000, row = i / 10000;
        const double x = column * 2000.0, y = row * 2000.0;
        f.add(cone({x, y, 0}, 50, {x + 1500, y, 0}, 50, q).linkage({1, std::uint16_t(i), 0, 0}));
        f.add(cone({x, y, 500}, 60, {x + 200, y, 500}, 40, q));
        for (int k = 0; k < 4; ++k)
            f.add(shape({{x, y + 100.0 * k, 0},
                         {x + 90, y + 100.0 * k, 0},
                         {x + 90, y + 100.0 * k + 90, 0},
                         {x, y + 100.0 * k + 90, 0},
                         {x, y + 100.0 * k, 0}}));
        f.add(ellipse({x, y, 900}, 40, 30));
        f.add(text({x, y, 1000}, "P-1001", 500, 800));
        f.add(shared_cell_instance("VALVE", {x, y, 1200}, rot_z(0.5)));
        f.add(line({x, y, 0}, {x, y + 10, 0}));
    }
    std::string path = bench_loading::temporary_path("bench_loader", elements, ".dgn");
    f.write(path);
    made[elements] = path;
    return path;
}

void BM_LoadDesignFile(benchmark::State& state) {
    base::set_status_sink([](std::string_view) {});
    rdzeps_reset_slots();
    install_slots();
    zeps_load_hooks hooks;
    hooks.view_from_header = [](zeps_file&, const zeps_element& h) { zeps_header_view(h); };
    zeps_set_hooks(hooks);
    std::string path = make_file(int(state.range(0)));
    std::int64_t total = 0;
    for ([[maybe_unused]] auto _ : state) {
        objects = 0;
        if (!bench_loading::load_both_passes(state, path)) return;
        total += objects;
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["objects"] = double(objects);
    state.counters["objects/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

// The same files into real display objects: placement, ranges, symbology and the octree.
void BM_LoadIntoModel(benchmark::State& state) {
    base::set_status_sink([](std::string_view) {});
    rdzeps_reset_slots();
    objects_init();
    zeps_load_hooks hooks;
    hooks.view_from_header = [](zeps_file&, const zeps_element& h) { zeps_header_view(h); };
    zeps_set_hooks(hooks);
    std::string path = make_file(int(state.range(0)));
    std::int64_t total = 0, last = 0;
    for ([[maybe_unused]] auto _ : state) {
        auto made = bench_loading::load_into_model(state, path);
        if (!made) return;
        last = *made;
        total += last;
    }
    state.counters["objects"] = double(last);
    state.counters["objects/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

// Light texts of one file, each filed at the head of its list: the time per light stays flat as
// their number grows.
void BM_LightTexts(benchmark::State& state) {
    const int count = int(state.range(0));
    for ([[maybe_unused]] auto _ : state) {
        zeps_file f;
        for (int i = 0; i < count; ++i)
            zeps_parse_light_text(f, 1, {double(i), 0, 0}, {0, 0, -1}, 10, "$rlwlight lamp point");
        benchmark::DoNotOptimize(f.lights.size());
    }
    state.counters["lights/s"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_LightTexts)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadIntoModel)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDesignFile)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

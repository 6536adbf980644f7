// The material preview: composing the sphere from cached tables (what every gauge drag redraws),
// and after a bump map or a pattern changed (what a new file costs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "pn/materials/preview.hpp"

namespace {

// Times mat_preview_compose on one fixed material, first with nothing changed between calls, then
// with a map setting changed before each call. The map benchmarks write a picture to the temporary
// folder, name it in the material and remove it after the loop, since the material carries a path
// and not pixels.
mat_values lit_material() {
    mat_values v;
    v.color = {0.7f, 0.4f, 0.2f};
    v.reflect = 0.3f;
    v.transmit = 0.2f;
    return v;
}

std::string write_ramp_picture(const char* name) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    // The pixels follow the text header as raw bytes, so binary mode keeps a value of 10 from
    // being translated as a line end. The stream closes when the function returns, which flushes
    // the picture before the caller uses its path.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n256 256\n255\n";
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const char rgb[3] = {char(x), char(y), char((x ^ y) & 0xFF)};
            out.write(rgb, 3);
        }
    return path.string();
}

void BM_ComposeCached(benchmark::State& state) {
    auto p = pn::mat_preview_new(int(state.range(0)), "", "");
    mat_values v = lit_material();
    for (auto _ : state) {
        pn::mat_preview_compose(*p, v);
        benchmark::DoNotOptimize(p->out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * p->d * p->d);
}
BENCHMARK(BM_ComposeCached)->Arg(64)->Arg(127);

void BM_ComposeNewBumpMap(benchmark::State& state) {
    const std::string picture = write_ramp_picture("pn_bench_bump.ppm");
    auto p = pn::mat_preview_new(pn::preview_radius, "", "");
    mat_values v = lit_material();
    v.bump_map = picture;
    float scale = 1;
    for (auto _ : state) {
        // The scale goes -1, 1, -1 and so on, so each call differs from the one before it.
        v.bump_map_scale = (scale = -scale);
        pn::mat_preview_compose(*p, v);
    }
    std::filesystem::remove(picture);
}
BENCHMARK(BM_ComposeNewBumpMap);

void BM_ComposeNewPattern(benchmark::State& state) {
    const std::string picture = write_ramp_picture("pn_bench_pattern.ppm");
    auto p = pn::mat_preview_new(pn::preview_radius, "", "");
    mat_values v = lit_material();
    v.pattern = picture;
    float weight = 0.5f;
    for (auto _ : state) {
        // The weight alternates between 1.0 and 0.5, both exact in a float, so it changes on each
        // pass without drifting.
        v.pattern_weight = (weight = 1.5f - weight);
        pn::mat_preview_compose(*p, v);
    }
    std::filesystem::remove(picture);
}
BENCHMARK(BM_ComposeNewPattern);

} // namespace

BENCHMARK_MAIN();

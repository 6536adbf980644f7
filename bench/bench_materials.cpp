// Materials: refilling the elements of a new assignment in a plant of up to a million objects,
// giving the symbology records of 10 to 100 references their materials while they load when all of
// them draw on one palette (with the palette parsed once per load, and parsed for every file), one
// design file attached 100 times, and reading a material file that names many materials.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/format.hpp"
#include "base/status.hpp"
#include "pn/materials/apply_materials.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/symbology.hpp"

namespace {

constexpr int levels_used = 63;
constexpr int colours_used = 16;
constexpr int palette_materials = 300;

/// Objects spread over the master's levels and colours, linked into the master's chain.
void make_plant(int objects) {
    model_reset();
    symbology_reset();
    set_file_count(1);
    set_file_current(0);
    for (int i = 0; i < objects; ++i) {
        auto* o = model_new<display_object>();
        o->symbology = symbology_get(1 + i % levels_used, i / levels_used % colours_used, 0x808080, 0);
        element_link_object(*o, nullptr, i);
    }
}

void BM_ApplyAssignment(benchmark::State& state) {
    base::set_status_sink([](std::string_view) {});
    make_plant(int(state.range(0)));
    mat_apply_hooks hooks;
    hooks.colour_table_rgb = [](int, int) { return 0x808080u; };
    hooks.textures_shown = [] { return false; };
    std::int64_t redraws = 0;
    hooks.redraw_over_kept = [&] { ++redraws; };
    mat_set_apply_hooks(hooks);
    mat_marks marks;
    marks.files[0] = true;
    for (int level = 1; level <= 10; ++level)
        marks.levels[std::size_t(level)] = true;
    marks.colours[3] = true;
    mat_values steel;
    steel.color = {0.6f, 0.6f, 0.7f};
    steel.set(mat_flag::color_not_given, false);
    for ([[maybe_unused]] auto _ : state)
        mat_apply_assignment(marks, &steel, nullptr, "steel");
    state.counters["objects"] = double(state.range(0));
    state.counters["objects/s"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(redraws);
    mat_set_apply_hooks({});
}

/// A scratch directory holding one palette and the material files of `references` design files.
struct reference_files {
    std::string dir;
    explicit reference_files(int references) {
        dir = (std::filesystem::temp_directory_path() / ("bench_materials_" + std::to_string(::getpid())))
                  .string();
        std::filesystem::create_directories(dir);
        std::ofstream pal(dir + "/shared.pal", std::ios::binary);
        pal << "RL_PL--0\r\n\r\n";
        for (int m = 0; m < palette_materials; ++m)
            pal << base::format("material mat%d\r\n color 0.5 0.25 %g\r\n diffuse 0.8\r\nend\r\n\r\n", m,
                                m / 300.0);
        for (int r = 0; r < references; ++r) {
            std::ofstream mat(dir + base::format("/ref%d.mat", r), std::ios::binary);
            mat << "RL_AS--0\r\n\r\npalette " << dir << "/shared.pal\r\n\r\nassign\r\n";
            for (int level = 1; level <= levels_used; ++level)
                mat << base::format("mat%d\r\n%2d %d\r\n", (level * 7 + r) % palette_materials, level,
                                    r % colours_used);
            mat << "end\r\n";
        }
    }
    ~reference_files() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

/// What loading does with materials for each reference: a fresh material file, a record for each
/// of the file's (level, colour) pairs. With one_file every reference attaches the same design file.
void load_references(const reference_files& files, int references, bool parse_once, bool one_file = false) {
    if (parse_once) mat_parse_cache_open();
    symbology_record record;
    for (int r = 0; r < references; ++r) {
        mat_free_data();
        mat_set_design_file(files.dir + base::format("/ref%d.dgn", one_file ? 0 : r));
        for (int level = 1; level <= levels_used; ++level)
            for (int colour = 0; colour < colours_used; ++colour) {
                record.level = std::uint8_t(level);
                record.colour_index = std::uint8_t(colour);
                symbology_assign_material(level, colour, 0x808080, record);
            }
        symbology_set_color(0, 0, record);
    }
    mat_free_data();
    mat_parse_cache_close();
}

void BM_LoadReferencesSharingAPalette(benchmark::State& state) {
    base::set_status_sink([](std::string_view) {});
    const int references = int(state.range(0));
    const bool parse_once = state.range(1) != 0;
    reference_files files(references);
    for ([[maybe_unused]] auto _ : state)
        load_references(files, references, parse_once);
    state.counters["references/s"] =
        benchmark::Counter(double(references) * double(state.iterations()), benchmark::Counter::kIsRate);
}

/// The same design file attached again and again: its one material file is read once per load with
/// the parse cache, and for every attachment without.
void BM_LoadOneFileAttachedRepeatedly(benchmark::State& state) {
    base::set_status_sink([](std::string_view) {});
    const int references = int(state.range(0));
    const bool parse_once = state.range(1) != 0;
    reference_files files(1);
    for ([[maybe_unused]] auto _ : state)
        load_references(files, references, parse_once, true);
    state.counters["references/s"] =
        benchmark::Counter(double(references) * double(state.iterations()), benchmark::Counter::kIsRate);
}

/// A material file naming `names` materials, one cell each, that none of its palettes holds (each
/// becomes an orphan) or, with `from_palette`, that its one palette holds.
void BM_ReadMaterialFileOfManyNames(benchmark::State& state) {
    base::set_status_sink([](std::string_view) {});
    const int names = int(state.range(0));
    const bool from_palette = state.range(1) != 0;
    reference_files files(0);
    std::string palette = "RL_PL--0\r\n";
    std::string text = "RL_AS--0\r\npalette " + files.dir + "/many.pal\r\nassign\r\n";
    for (int n = 0; n < names; ++n) {
        if (from_palette) palette += base::format("material m%d\r\nend\r\n", n);
        text += base::format("m%d\r\n%2d %d\r\n", n, 1 + n % levels_used, n / levels_used % 256);
    }
    std::ofstream(files.dir + "/many.pal", std::ios::binary) << palette;
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(mat_table_parse(text, files.dir + "/many.mat"));
        mat_free_all();
    }
    state.counters["names/s"] =
        benchmark::Counter(double(names) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ApplyAssignment)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadReferencesSharingAPalette)
    ->Args({10, 1})
    ->Args({100, 1})
    ->Args({10, 0})
    ->Args({100, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOneFileAttachedRepeatedly)->Args({100, 1})->Args({100, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMaterialFileOfManyNames)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// Tags on a plant with many of them: reading the tag file into tags at start-up, and editing the last
// tag's text (the edit is appended to the file). Both are measured at 1,000 to 100,000 tags; loading
// should grow linearly with the tags and an edit not at all. Opening a file of action blocks in the
// order that once made the action index a list, and adding actions in that order to an open file,
// should grow near-linearly too.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pn/model/octree.hpp"
#include "pn/render/view_table.hpp"
#include "pn/tags/tag_file.hpp"
#include "pn/tags/tags.hpp"
#include "pn/views/levels.hpp"

namespace {

namespace fs = std::filesystem;

/// A tag file of n tags spread over a square kilometre, every tenth from a new view, each with a
/// two-line text; the path is removed with its folder at exit.
const fs::path& bench_folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("bench_tags_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string tag_file_of(int n) {
    const std::string path = (bench_folder() / ("plant" + std::to_string(n) + ".tag")).string();
    fs::remove(path);
    auto file = pntag_file_open(path);
    tagfile_write_file(*file, "plant.dgn");
    for (int i = 1; i <= n; ++i) {
        tag_data t;
        t.number = i;
        t.size = 40;
        t.location = {double(i % 1000) * 1000, double(i / 1000) * 1000, 300};
        t.display = t.location + base::Vec3{200, 0, 200};
        t.text = "Tag " + std::to_string(i) + "\nvalve to check";
        t.settings.eye = {double(i / 10) * 50, -3000, 300};
        t.settings.target = {double(i / 10) * 50, 0, 300};
        pntag_write_next(*file, t);
    }
    return path;
}

void reset_model() {
    tags_reset();
    octree_reset();
    rtree_init({-1000, -1000, -1000}, {1e6, 1e6, 1000});
    levels_reset();
    view_table_reset();
    pntag_init_symbology();
}

void BM_load_tags(benchmark::State& state) {
    const std::string path = tag_file_of(int(state.range(0)));
    for ([[maybe_unused]] auto _ : state) {
        state.PauseTiming();
        reset_model();
        state.ResumeTiming();
        pntag_open_file(path);
        benchmark::DoNotOptimize(tags_globals().list);
    }
    state.SetComplexityN(state.range(0));
    reset_model();
}
BENCHMARK(BM_load_tags)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_edit_last_tag(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::string path = tag_file_of(n);
    reset_model();
    pntag_open_file(path);
    pntag_record* last = pntag_find(n);
    int k = 0;
    for ([[maybe_unused]] auto _ : state)
        pntag_replace_text(*last, "edited " + std::to_string(++k));
    state.SetComplexityN(n);
    reset_model();
}
BENCHMARK(BM_edit_last_tag)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

/// The numbers 1 to n in the order that makes a tree built one insertion at a time a list: their
/// reversed bits ascend.
std::vector<int> numbers_in_key_order(int n) {
    std::vector<int> numbers(std::size_t(n), 0);
    for (int i = 0; i < n; ++i)
        numbers[std::size_t(i)] = i + 1;
    std::sort(numbers.begin(), numbers.end(), [](int a, int b) {
        return std::int32_t(tag_index_reverse_bits(std::uint32_t(a))) <
               std::int32_t(tag_index_reverse_bits(std::uint32_t(b)));
    });
    return numbers;
}

/// A tag file of n action blocks in key order.
std::string hostile_actions_of(int n) {
    const std::string path = (bench_folder() / ("actions" + std::to_string(n) + ".tag")).string();
    std::ofstream out(path, std::ios::binary);
    for (int number : numbers_in_key_order(n))
        out << "action{" << number << ":check valve " << number << "}\r\n";
    return path;
}

void BM_open_hostile_actions(benchmark::State& state) {
    const std::string path = hostile_actions_of(int(state.range(0)));
    for ([[maybe_unused]] auto _ : state) {
        auto file = pntag_file_open(path);
        benchmark::DoNotOptimize(file->actions->size);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_open_hostile_actions)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

/// Actions added one at a time to an open tag file, as the viewer adds them, in key order: each is
/// written and indexed, and the index should grow near-linearly all the same.
void BM_add_actions_in_key_order(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<int> numbers = numbers_in_key_order(n);
    const std::string path = (bench_folder() / ("added" + std::to_string(n) + ".tag")).string();
    for ([[maybe_unused]] auto _ : state) {
        state.PauseTiming();
        fs::remove(path);
        auto file = pntag_file_open(path);
        state.ResumeTiming();
        for (int number : numbers)
            tagfile_write_action(*file, number, "check valve");
        benchmark::DoNotOptimize(file->actions->size);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_add_actions_in_key_order)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();

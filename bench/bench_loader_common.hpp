// What the loading benchmarks share: the generated files they keep for the run, one load of a file
// through both passes, and one timed load of a master file into real display objects.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

#include "pn/model/display_object.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "rdzeps/zeps_load.hpp"

namespace bench_loading {

/// Generated files by size, removed when the program ends.
struct made_files {
    std::map<int, std::string> paths;
    ~made_files() {
        for (auto& [n, p] : paths)
            std::filesystem::remove(p);
    }
};

/// A file name in the temporary folder, unique to this process and the file's size.
inline std::string temporary_path(const std::string& stem, int size, const std::string& extension) {
    return (std::filesystem::temp_directory_path() /
            (stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(size) + extension))
        .string();
}

/// Empties the loader and reads `path` through both passes. False, with the benchmark marked failed,
/// when the file does not open.
inline bool load_both_passes(benchmark::State& state, const std::string& path) {
    zeps_reset_loader();
    zeps_file* m = zeps_open(path);
    if (!m) {
        state.SkipWithError("the file does not open");
        return false;
    }
    zeps_pass1(*m);
    zeps_pass2(*m);
    return true;
}

/// Loads `path` into an emptied model (the emptying untimed): the first pass, the octree sized to
/// its range, then the second pass. Returns the number of display objects made; nothing, with the
/// benchmark marked failed, when the file does not open.
inline std::optional<std::int64_t> load_into_model(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    model_reset();
    zeps_reset_loader();
    state.ResumeTiming();
    zeps_file* m = zeps_open(path);
    if (!m) {
        state.SkipWithError("the file does not open");
        return std::nullopt;
    }
    zeps_pass1(*m);
    base::Vec3 lo, hi;
    zeps_get_range(*m, lo, hi);
    rtree_init(lo, hi);
    zeps_pass2(*m);
    std::int64_t made = 0;
    objects_for_each([&](display_object&) { return ++made, 0; });
    return made;
}

} // namespace bench_loading

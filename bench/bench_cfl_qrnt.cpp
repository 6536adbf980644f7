// Throughput of the library's own format: red-green-blue lines (interleaved and run-length coded)
// written to and read from a file, tile writing against the tile count, and JPEG-coded lines read
// against the image height (the image is decoded once, so time per line stays flat).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "CFL/cfl.hpp"

namespace {

using namespace cfl;

// The benchmark's own prefix and the process id keep the files of different benchmarks and of
// simultaneous runs apart.
std::string bench_file(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid())))
        .string();
}

// Holds a single line in three bands; write_lines repeats it for the whole height, so the rows of
// a picture are identical.
struct Image {
    int width = 2048, height = 256;
    std::vector<std::uint8_t> r, g, b;
    explicit Image(int w, int h)
        : width(w), height(h), r(std::size_t(w)), g(std::size_t(w)), b(std::size_t(w)) {
        // Smooth shading with some detail, as rendered views have.
        for (int x = 0; x < w; ++x) {
            r[std::size_t(x)] = static_cast<std::uint8_t>(x / 16);
            // Every seventh pixel breaks the run of 90s with the low byte of x: x = 259 gives 3.
            // Blue, by contrast, is one unbroken run, so the run-length coders meet both cases.
            g[std::size_t(x)] = static_cast<std::uint8_t>(x % 7 == 0 ? x : 90);
            b[std::size_t(x)] = static_cast<std::uint8_t>(200);
        }
    }
};

// The type and size are set before the first line is put. An existing file of that name is written
// anew, which lets the write benchmark call this repeatedly.
void write_lines(const std::string& name, int type, const Image& im) {
    CFILE* f = cfl_open_w(name);
    cfl_set_int(f, field::data_type, type);
    cfl_set_int(f, field::width, im.width);
    cfl_set_int(f, field::height, im.height);
    for (int y = 0; y < im.height; ++y)
        cfl_put_line(f, im.r, im.g, im.b);
    cfl_close(f);
}

void BM_write_rgb_lines(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const Image im(2048, 256);
    const std::string name = bench_file("bench_qrnt_w");
    for ([[maybe_unused]] auto _ : state)
        write_lines(name, type, im);
    // Counts the pixels' uncompressed size, 2048 x 256 x 3 = 1,572,864 bytes an iteration,
    // whatever the coding, so the rates of the three types can be compared.
    state.SetBytesProcessed(state.iterations() * std::int64_t(im.width) * im.height * 3);
    std::remove(name.c_str());
}
BENCHMARK(BM_write_rgb_lines)->Arg(data_type::rgb)->Arg(data_type::rgb_compressed)->Arg(data_type::rgb_runs);

void BM_read_rgb_lines(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const Image im(2048, 256);
    const std::string name = bench_file("bench_qrnt_r");
    // Written once, outside the timed loop; each iteration then opens, reads and closes the same
    // file.
    write_lines(name, type, im);
    std::vector<std::uint8_t> r(2048), g(2048), b(2048);
    for ([[maybe_unused]] auto _ : state) {
        CFILE* f = cfl_open_r(name);
        for (int y = 0; y < im.height; ++y)
            cfl_get_line(f, r, g, b);
        cfl_close(f);
        benchmark::DoNotOptimize(r.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(im.width) * im.height * 3);
    std::remove(name.c_str());
}
BENCHMARK(BM_read_rgb_lines)->Arg(data_type::rgb)->Arg(data_type::rgb_compressed)->Arg(data_type::rgb_runs);

// Time per tile should stay flat as the count grows.
void BM_write_tiles(benchmark::State& state) {
    // The picture is always 64 tiles high, so the arguments 8, 32 and 128 give 512, 2048 and 8192
    // tiles.
    const int tiles_across = static_cast<int>(state.range(0));
    const std::string name = bench_file("bench_qrnt_t");
    // One grey tile of 32 x 32 = 1024 equal bytes, put again for every position, so the coding
    // work per tile is constant.
    std::vector<std::uint8_t> tile(std::size_t(32) * 32, 7);
    for ([[maybe_unused]] auto _ : state) {
        CFILE* f = cfl_open_w(name);
        cfl_set_int(f, field::data_type, data_type::grey_compressed);
        cfl_set_int(f, field::width, 32 * tiles_across);
        cfl_set_int(f, field::height, 32 * 64);
        cfl_set_int(f, field::tile_width, 32);
        // No position is passed: the tiles are simply put one after another until the picture is
        // full.
        for (int t = 0; t < tiles_across * 64; ++t)
            cfl_put_tile(f, tile);
        cfl_close(f);
    }
    state.SetItemsProcessed(state.iterations() * tiles_across * 64);
    std::remove(name.c_str());
}
BENCHMARK(BM_write_tiles)->Arg(8)->Arg(32)->Arg(128);

void BM_read_jpeg_lines(benchmark::State& state) {
    // Only the height varies, with the width fixed at 512, so the work in a line is the same for
    // every argument.
    const Image im(512, static_cast<int>(state.range(0)));
    const std::string name = bench_file("bench_qrnt_j");
    write_lines(name, data_type::jpeg_rgb, im);
    std::vector<std::uint8_t> r(512), g(512), b(512);
    for ([[maybe_unused]] auto _ : state) {
        CFILE* f = cfl_open_r(name);
        for (int y = 0; y < im.height; ++y)
            cfl_get_line(f, r, g, b);
        cfl_close(f);
        benchmark::DoNotOptimize(r.data());
    }
    // Items are lines here, so a flat time per line shows as an equal item rate at heights 64, 256
    // and 1024.
    state.SetItemsProcessed(state.iterations() * im.height);
    std::remove(name.c_str());
}
BENCHMARK(BM_read_jpeg_lines)->Arg(64)->Arg(256)->Arg(1024);

} // namespace

BENCHMARK_MAIN();

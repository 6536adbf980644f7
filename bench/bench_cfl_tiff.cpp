// Reading a 4000 x 3000 RGB TIFF of LZW strips with the horizontal predictor (as ImageMagick and
// tiffcp write them) line by line in red, green and blue, and the LZW coder on its own. The file is
// built in the temporary directory and kept there, so that outside readers can be timed on it.
//
// Writing the same picture as LZW strips through the library is timed beside libtiff's tiffcp
// coding an uncoded copy of it to LZW, in the same run (the tool's run includes starting it).
//
// Pictures named in BENCH_CFL_TIFF_FILES (separated by ':') are read as cfl-copy reads them, in red,
// green and blue lines (BM_ReadFile), beside libtiff's tiffcp decoding each into an uncoded copy
// (BM_TiffcpDecodeFile) and its tiffinfo -D reading every strip without writing (BM_TiffinfoReadFile).
// With --benchmark_enable_random_interleaving the repetitions of all of them alternate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CFL/TIFF/tiff_coding.hpp"
#include "CFL/cfl.hpp"

namespace {

constexpr std::uint32_t picture_width = 4000;
constexpr std::uint32_t picture_height = 3000;
constexpr std::uint32_t rows_per_strip = 2; // about 24 KB a strip, as the tools choose

// A photograph-like picture: smooth gradients with a little noise.
std::vector<std::uint8_t> picture_row(std::uint32_t y, std::mt19937& rng) {
    std::vector<std::uint8_t> row(std::size_t(picture_width) * 3);
    for (std::size_t x = 0; x < picture_width; ++x) {
        row[3 * x] = static_cast<std::uint8_t>(x / 16 + (rng() & 3));
        row[3 * x + 1] = static_cast<std::uint8_t>(y / 12 + (rng() & 3));
        row[3 * x + 2] = static_cast<std::uint8_t>((x + y) / 28);
    }
    return row;
}

void put16(std::vector<std::uint8_t>& f, std::uint32_t v) {
    f.push_back(std::uint8_t(v)), f.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& f, std::uint32_t v) {
    put16(f, v & 0xFFFF), put16(f, v >> 16);
}

std::filesystem::path build_file() {
    auto path = std::filesystem::temp_directory_path() / "bench_cfl_tiff.tif";
    if (std::filesystem::exists(path)) return path;
    std::vector<std::uint8_t> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> offsets, counts;
    std::mt19937 rng(1);
    for (std::uint32_t y0 = 0; y0 < picture_height; y0 += rows_per_strip) {
        std::vector<std::uint8_t> strip;
        for (std::uint32_t y = y0; y < std::min(picture_height, y0 + rows_per_strip); ++y) {
            auto row = picture_row(y, rng);
            for (std::size_t i = row.size() - 1; i >= 3; --i) // horizontal differencing
                row[i] = static_cast<std::uint8_t>(row[i] - row[i - 3]);
            strip.insert(strip.end(), row.begin(), row.end());
        }
        const auto coded = cfl::tif_lzw_encode(strip);
        offsets.push_back(std::uint32_t(f.size()));
        counts.push_back(std::uint32_t(coded.size()));
        f.insert(f.end(), coded.begin(), coded.end());
    }
    const std::uint32_t bits_at = std::uint32_t(f.size());
    put16(f, 8), put16(f, 8), put16(f, 8);
    const std::uint32_t offsets_at = std::uint32_t(f.size());
    for (std::uint32_t v : offsets)
        put32(f, v);
    const std::uint32_t counts_at = std::uint32_t(f.size());
    for (std::uint32_t v : counts)
        put32(f, v);
    const std::uint32_t ifd = std::uint32_t(f.size());
    f[4] = std::uint8_t(ifd), f[5] = std::uint8_t(ifd >> 8), f[6] = std::uint8_t(ifd >> 16),
    f[7] = std::uint8_t(ifd >> 24);
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        put16(f, tag), put16(f, type), put32(f, count), put32(f, value);
    };
    put16(f, 10);
    entry(256, 4, 1, picture_width);
    entry(257, 4, 1, picture_height);
    entry(258, 3, 3, bits_at);
    entry(259, 3, 1, 5);
    entry(262, 3, 1, 2);
    entry(273, 4, std::uint32_t(offsets.size()), offsets_at);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, rows_per_strip);
    entry(279, 4, std::uint32_t(counts.size()), counts_at);
    entry(317, 3, 1, 2);
    put32(f, 0);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return path;
}

void BM_ReadLzwRgb(benchmark::State& state) {
    const auto path = build_file();
    std::vector<std::uint8_t> r(picture_width), g(picture_width), b(picture_width);
    for ([[maybe_unused]] auto _ : state) {
        cfl::CFILE* h = cfl::cfl_open_r(path.string());
        if (!h) {
            state.SkipWithError("open failed");
            return;
        }
        for (std::uint32_t y = 0; y < picture_height; ++y)
            cfl::cfl_get_line(h, r, g, b);
        cfl::cfl_close(h);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * picture_width * picture_height * 3);
}
BENCHMARK(BM_ReadLzwRgb)->Unit(benchmark::kMillisecond);

// The picture uncoded, for the outside tool to code.
std::filesystem::path plain_file() {
    auto path = std::filesystem::temp_directory_path() / "bench_cfl_tiff_plain.tif";
    if (std::filesystem::exists(path)) return path;
    ::setenv("CFL_STANDARD", "1", 1);
    cfl::CFILE* h = cfl::cfl_open_w(path.string());
    if (!h) return {};
    cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::rgb);
    cfl::cfl_set_int(h, cfl::field::width, picture_width);
    cfl::cfl_set_int(h, cfl::field::height, picture_height);
    std::mt19937 rng(1);
    std::vector<std::uint8_t> r(picture_width), g(picture_width), b(picture_width);
    for (std::uint32_t y = 0; y < picture_height; ++y) {
        const auto row = picture_row(y, rng);
        for (std::size_t x = 0; x < picture_width; ++x)
            r[x] = row[3 * x], g[x] = row[3 * x + 1], b[x] = row[3 * x + 2];
        cfl::cfl_put_line(h, r, g, b);
    }
    cfl::cfl_close(h);
    return path;
}

void BM_WriteLzwRgb(benchmark::State& state) {
    std::mt19937 rng(1);
    std::vector<std::vector<std::uint8_t>> bands(std::size_t(picture_height) * 3,
                                                 std::vector<std::uint8_t>(picture_width));
    for (std::uint32_t y = 0; y < picture_height; ++y) {
        const auto row = picture_row(y, rng);
        for (std::size_t x = 0; x < picture_width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                bands[3 * std::size_t(y) + c][x] = row[3 * x + c];
    }
    const auto out = std::filesystem::temp_directory_path() / "bench_cfl_tiff_ours.tif";
    ::setenv("CFL_STANDARD", "1", 1);
    for ([[maybe_unused]] auto _ : state) {
        cfl::CFILE* h = cfl::cfl_open_w(out.string());
        if (!h) {
            state.SkipWithError("open failed");
            return;
        }
        cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::rgb_compressed);
        cfl::cfl_set_int(h, cfl::field::width, picture_width);
        cfl::cfl_set_int(h, cfl::field::height, picture_height);
        for (std::size_t y = 0; y < picture_height; ++y)
            cfl::cfl_put_line(h, bands[3 * y], bands[3 * y + 1], bands[3 * y + 2]);
        cfl::cfl_close(h);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * picture_width * picture_height * 3);
}
BENCHMARK(BM_WriteLzwRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times libtiff's tool copying `in` to a file of the given name with the given coding (skipped
// where the tool is absent); the tool's run includes starting it.
void time_tiffcp(benchmark::State& state, const std::filesystem::path& in, const char* coding,
                 const char* out_name) {
    const auto out = std::filesystem::temp_directory_path() / out_name;
    const std::string command =
        std::string("tiffcp -c ") + coding + " '" + in.string() + "' '" + out.string() + "' 2>/dev/null";
    if (in.empty() || std::system("command -v tiffcp >/dev/null 2>&1") != 0) {
        state.SkipWithError("tiffcp absent");
        return;
    }
    for ([[maybe_unused]] auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("tiffcp failed");
            return;
        }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * picture_width * picture_height * 3);
}

// libtiff's tool coding the uncoded picture to LZW.
void BM_TiffcpLzwRgb(benchmark::State& state) {
    time_tiffcp(state, plain_file(), "lzw", "bench_cfl_tiff_tiffcp.tif");
}
BENCHMARK(BM_TiffcpLzwRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

// libtiff's tool decoding the LZW picture into an uncoded copy: the figure the library's reading of
// the same file (BM_ReadLzwRgb) is held against.
void BM_TiffcpDecodeLzwRgb(benchmark::State& state) {
    time_tiffcp(state, build_file(), "none", "bench_cfl_tiff_decoded.tif");
}
BENCHMARK(BM_TiffcpDecodeLzwRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LzwDecodeStrip(benchmark::State& state) {
    std::mt19937 rng(2);
    std::vector<std::uint8_t> strip;
    for (std::uint32_t y = 0; y < 8; ++y) {
        const auto row = picture_row(y, rng);
        strip.insert(strip.end(), row.begin(), row.end());
    }
    const auto coded = cfl::tif_lzw_encode(strip);
    std::vector<std::uint8_t> out;
    for ([[maybe_unused]] auto _ : state) {
        out.clear();
        cfl::tif_lzw_decode(coded, out, strip.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(strip.size()));
}
BENCHMARK(BM_LzwDecodeStrip);

// One picture read from the top row down as red, green and blue lines.
void BM_ReadFile(benchmark::State& state, const std::string& path) {
    for ([[maybe_unused]] auto _ : state) {
        cfl::CFILE* h = cfl::cfl_open_r(path);
        std::int32_t width = 0, height = 0;
        if (!h || cfl::cfl_get_int(h, cfl::field::width, width) ||
            cfl::cfl_get_int(h, cfl::field::height, height)) {
            state.SkipWithError("open failed");
            if (h) cfl::cfl_close(h);
            return;
        }
        const auto pixels = static_cast<std::size_t>(width);
        std::vector<std::uint8_t> r(pixels), g(pixels), b(pixels);
        for (std::int32_t y = 0; y < height; ++y)
            if (cfl::cfl_read_rgb_line(h, r, g, b)) {
                state.SkipWithError("reading failed");
                break;
            }
        cfl::cfl_close(h);
    }
}

// A libtiff tool's run on the picture (skipped where the tool is absent), starting it included.
void BM_ToolOnFile(benchmark::State& state, const std::string& command) {
    if (std::system("command -v tiffcp >/dev/null 2>&1") != 0) {
        state.SkipWithError("libtiff's tools absent");
        return;
    }
    for ([[maybe_unused]] auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the tool failed");
            return;
        }
}

void register_files() {
    const char* list = std::getenv("BENCH_CFL_TIFF_FILES");
    if (!list) return;
    const std::string names = list;
    const auto decoded = std::filesystem::temp_directory_path() / "bench_cfl_tiff_file_decoded.tif";
    for (std::size_t at = 0; at <= names.size();) {
        std::size_t end = names.find(':', at);
        if (end == std::string::npos) end = names.size();
        const std::string path = names.substr(at, end - at);
        at = end + 1;
        if (path.empty()) continue;
        const std::string name = std::filesystem::path(path).filename().string();
        benchmark::RegisterBenchmark(("BM_ReadFile/" + name).c_str(), BM_ReadFile, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_TiffcpDecodeFile/" + name).c_str(), BM_ToolOnFile,
                                     "tiffcp -c none '" + path + "' '" + decoded.string() + "' 2>/dev/null")
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_TiffinfoReadFile/" + name).c_str(), BM_ToolOnFile,
                                     "tiffinfo -D '" + path + "' >/dev/null 2>&1")
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    register_files();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

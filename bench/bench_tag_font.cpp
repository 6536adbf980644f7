// Loading a tag font: parsing and tracing every glyph. A font file of 255 glyph records over one
// checkerboard bitmap of 255 x 255 pixels (10 KB) is the worst case of glyphs that share their bits,
// each set pixel a polygon of its own; the embedded default font is the ordinary case. The counter
// peak_MB is the process's largest resident size after the runs.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/resources.hpp"
#include "pn/tags/tag_font.hpp"
#include "resources/embedded.hpp"

namespace {

std::vector<std::uint8_t> shared_checkerboard_font() {
    constexpr int count = 255, side = 255, row_bytes = (side + 7) / 8;
    std::vector<std::uint8_t> bits(std::size_t(row_bytes) * side, 0);
    for (int i = 0; i < side; ++i)
        for (int j = i % 2; j < side; j += 2)
            bits[std::size_t(i) * row_bytes + std::size_t(j) / 8] |= std::uint8_t(1u << (j % 8));
    std::vector<std::uint8_t> b(268, 0);
    std::copy_n("FONT", 4, b.begin());
    const std::uint32_t start = 260 + 8 * count, end = start + std::uint32_t(bits.size());
    for (int i = 0; i < 4; ++i) {
        b[4 + std::size_t(i)] = std::uint8_t(end >> (8 * i));
        b[8 + std::size_t(i)] = std::uint8_t(start >> (8 * i));
    }
    for (int g = 1; g <= count; ++g) {
        b[12 + std::size_t(g)] = std::uint8_t(g);
        const std::uint8_t record[8] = {0, 0, side, side, 0, 0, side, side};
        b.insert(b.end(), record, record + 8);
    }
    b.insert(b.end(), bits.begin(), bits.end());
    return b;
}

void parse(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    for ([[maybe_unused]] auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(tag_font_parse(bytes, error));
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_MB"] = double(u.ru_maxrss) / 1024.0;
    state.counters["file_KB"] = double(bytes.size()) / 1024.0;
}

void BM_parse_default_font(benchmark::State& state) {
    resources::install_embedded_resources();
    const auto bytes = base::find_resource("nonie.r.15");
    parse(state, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}
BENCHMARK(BM_parse_default_font)->Unit(benchmark::kMicrosecond);

void BM_parse_shared_checkerboard(benchmark::State& state) {
    parse(state, shared_checkerboard_font());
}
BENCHMARK(BM_parse_shared_checkerboard)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

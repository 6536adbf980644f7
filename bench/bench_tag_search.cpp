// The tag search's wildcard match over a long tag text: a text of 3.9 MB of one letter and a pattern
// of that letter ended by another, so that the pattern nearly matches at every place. The cost should
// grow with the text times the pattern's 64-bit words, not times its characters.
#include <benchmark/benchmark.h>

#include <string>

#include "pn/tags/tag_search.hpp"

namespace {

void BM_match_long_text(benchmark::State& state) {
    const std::string text(3'900'000, 'a');
    const std::string pattern = "*" + std::string(std::size_t(state.range(0)) - 1, 'a') + "b*";
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(pntag_text_match(pattern, text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_match_long_text)->Arg(16)->Arg(64)->Arg(256)->Arg(4001)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

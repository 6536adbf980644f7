// Throughput of the base helpers that loaders and writers call per element or per line.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/dfloat.hpp"
#include "base/format.hpp"
#include "base/number_text.hpp"
#include "base/text_lines.hpp"
#include "base/wildcard.hpp"

namespace {

// The generator is seeded with a constant, so each call returns the same sequence.
// BM_format_general and BM_snprintf_general therefore format identical numbers, and their times
// can be compared directly.
std::vector<double> sample_doubles(std::size_t n) {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    std::vector<double> out(n);
    for (double& d : out)
        d = value(random);
    return out;
}

void BM_format_general(benchmark::State& state) {
    auto values = sample_doubles(1024);
    std::size_t i = 0;
    for ([[maybe_unused]] auto _ : state) {
        // Both indices wrap at the sample size: at i = 1023 the pair is values[1023] and
        // values[0].
        std::string s =
            base::format("%14.8g %14.8g %d", values[i % 1024], values[(i + 1) % 1024], static_cast<int>(i));
        benchmark::DoNotOptimize(s);
        ++i;
    }
}
BENCHMARK(BM_format_general);

void BM_snprintf_general(benchmark::State& state) {
    auto values = sample_doubles(1024);
    std::size_t i = 0;
    // One buffer serves all iterations, so no allocation is timed here, while the other formatting
    // benchmark builds a new string every time.
    std::string s(64, '\0');
    for ([[maybe_unused]] auto _ : state) {
        int n = std::snprintf(s.data(), s.size(), "%14.8g %14.8g %d", values[i % 1024],
                              values[(i + 1) % 1024], static_cast<int>(i));
        benchmark::DoNotOptimize(n);
        ++i;
    }
}
BENCHMARK(BM_snprintf_general);

void BM_parse_double(benchmark::State& state) {
    std::vector<std::string> texts;
    // The texts are made before the loop, so only the parsing is timed.
    for (double d : sample_doubles(1024))
        texts.push_back(base::format("%.10g", d));
    std::size_t i = 0;
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(base::parse_double_prefix(texts[i++ % texts.size()]));
    }
}
BENCHMARK(BM_parse_double);

void BM_dfloat_round_trip(benchmark::State& state) {
    auto values = sample_doubles(1024);
    std::size_t i = 0;
    for ([[maybe_unused]] auto _ : state) {
        // One iteration is one encoding and two decodings: the same words go through both
        // decoders.
        auto words = base::double_to_dfloat(values[i++ % values.size()]);
        benchmark::DoNotOptimize(base::dfloat_to_double(words));
        benchmark::DoNotOptimize(base::zeps_dfloat_to_double(words));
    }
}
BENCHMARK(BM_dfloat_round_trip);

void BM_read_text_line(benchmark::State& state) {
    std::string text;
    // Each turn adds a padded line ending in CR LF and then an empty line, so the text holds
    // 40,000 line ends.
    for (int i = 0; i < 20000; ++i)
        text += "  key_" + std::to_string(i) + " value with several words  \r\n\n";
    for ([[maybe_unused]] auto _ : state) {
        // Reading uses the reader up, so every iteration makes a new one, and its construction is
        // part of the measured time.
        auto reader = base::TextReader::from_text(text);
        std::size_t lines = 0;
        while (base::read_text_line(reader))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_read_text_line);

void BM_wildcard(benchmark::State& state) {
    std::string text = "PIPE-100-AB-CARBON-STEEL-SCHEDULE-40";
    // With the usual meaning of the wildcards, the first * takes "100", the ? takes "A", the
    // second * takes "CARBON-" and the last takes "-SCHEDULE", so the matcher has to try several
    // positions before it succeeds.
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(base::wildcard_match("PIPE-*-?B-*STEEL*-40", text));
}
BENCHMARK(BM_wildcard);

} // namespace

BENCHMARK_MAIN();

// Copying a 4000 x 3000 picture through each common image format, as cfl-copy does it: open the
// file, read red, green and blue lines (bottom-up files from the last line up), write them to a new
// file of the same format, close. The files live in the temporary directory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CFL/cfl.hpp"

namespace {

constexpr int picture_width = 4000;
constexpr int picture_height = 3000;

// The name serves both as the benchmark's label and as the extension of the files.
struct Format {
    const char* name;
    int standard;
    int data_type; ///< written: RGB, or the red band as grey for the formats of one band
};
// BM_copy picks a row by its index, and the registration runs from 0 to 6, so a row added here
// also needs a wider range there.
const Format formats[] = {
    {"bmp", cfl::standard::bmp, cfl::data_type::rgb},
    {"jfif", cfl::standard::jfif, cfl::data_type::rgb},
    {"targa", cfl::standard::targa, cfl::data_type::rgb_compressed},
    {"gif", cfl::standard::gif, cfl::data_type::bytes},
    {"pnm", cfl::standard::pnm, cfl::data_type::rgb},
    {"pcx", cfl::standard::pcx, cfl::data_type::rgb},
    {"sun", cfl::standard::sun, cfl::data_type::rgb},
};

std::string path_of(const Format& f, const char* which) {
    return (std::filesystem::temp_directory_path() /
            (std::string("bench_cfl_images_") + which + "." + f.name))
        .string();
}

// The format is chosen through the environment variable, which therefore has to be set before the
// open. Returns null if the file cannot be opened; otherwise the caller closes the handle.
cfl::CFILE* create(const std::string& name, const Format& f) {
    ::setenv("CFL_STANDARD", std::to_string(f.standard).c_str(), 1);
    cfl::CFILE* out = cfl::cfl_open_w(name);
    if (!out) return nullptr;
    cfl::cfl_set_int(out, cfl::field::data_type, f.data_type);
    cfl::cfl_set_int(out, cfl::field::width, picture_width);
    cfl::cfl_set_int(out, cfl::field::height, picture_height);
    // The field that copy reads back as the orientation; 4 is not one of the two values it treats
    // as bottom-up.
    cfl::cfl_set_int(out, cfl::field::header_value_b, 4);
    return out;
}

// For a one-band format only r is written, and g and b are ignored.
bool put(cfl::CFILE* out, const Format& f, std::vector<std::uint8_t>& r, std::vector<std::uint8_t>& g,
         std::vector<std::uint8_t>& b) {
    return f.data_type == cfl::data_type::bytes ? cfl::cfl_put_line(out, r) == 0
                                                : cfl::cfl_put_line(out, r, g, b) == 0;
}

// A photograph-like picture: smooth gradients with some noise.
bool make_source(const Format& f) {
    cfl::CFILE* out = create(path_of(f, "source"), f);
    if (!out) return false;
    std::vector<std::uint8_t> r(picture_width), g(r.size()), b(r.size());
    std::mt19937 rng(3);
    bool ok = true;
    for (int y = 0; y < picture_height && ok; ++y) {
        for (int x = 0; x < picture_width; ++x) {
            // The divisors keep each band within a byte: red reaches at most 249 + 3 = 252, green
            // 2999 / 12 = 249 and blue 6998 / 28 = 249. Only red carries noise, from a fixed seed,
            // so the picture is the same every time.
            r[std::size_t(x)] = std::uint8_t(x / 16 + (rng() & 3));
            g[std::size_t(x)] = std::uint8_t(y / 12);
            b[std::size_t(x)] = std::uint8_t((x + y) / 28);
        }
        ok = put(out, f, r, g, b);
    }
    cfl::cfl_close(out);
    // The status is checked after the close, so that an error reported while closing also counts.
    return ok && cfl::cfl_last_status() == 0;
}

bool copy(const Format& f) {
    cfl::CFILE* in = cfl::cfl_open_r(path_of(f, "source"));
    if (!in) return false;
    cfl::CFILE* out = create(path_of(f, "copy"), f);
    // Stays 0, meaning top-down, if the call below does not fill it in.
    std::int32_t orientation = 0;
    cfl::cfl_get_int(in, cfl::field::header_value_b, orientation);
    const bool bottom_first = orientation == 6 || orientation == 7;
    std::vector<std::uint8_t> r(picture_width), g(r.size()), b(r.size());
    // A failed create skips the loop but still reaches the close of the input.
    bool ok = out != nullptr;
    for (int y = 0; y < picture_height && ok; ++y) {
        if (bottom_first) ok = cfl::cfl_seek(in, picture_height - 1 - y) == 0;
        ok = ok && cfl::cfl_read_rgb_line(in, r, g, b) == 0 && put(out, f, r, g, b);
    }
    if (out) cfl::cfl_close(out);
    cfl::cfl_close(in);
    return ok && cfl::cfl_last_status() == 0;
}

void BM_copy(benchmark::State& state) {
    const Format& f = formats[state.range(0)];
    state.SetLabel(f.name);
    if (!make_source(f)) {
        state.SkipWithError("cannot write the source picture");
        return;
    }
    for (auto _ : state)
        if (!copy(f)) {
            state.SkipWithError("copy failed");
            return;
        }
    // Items are pixels, 12 million a copy.
    state.SetItemsProcessed(state.iterations() * picture_width * picture_height);
    std::filesystem::remove(path_of(f, "source"));
    std::filesystem::remove(path_of(f, "copy"));
}
BENCHMARK(BM_copy)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();

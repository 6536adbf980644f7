// Costs of the pen on a window buffer: lines, fills, strings and the RGB row writers.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "winsys/colours.hpp"
#include "winsys/font_source.hpp"
#include "winsys/fonts.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/pen.hpp"
#include "winsys/rgb.hpp"
#include "winsys/window_images.hpp"

namespace {

// Times drawing calls against a plain pixel buffer in place of a real window. The first call of
// canvas() allocates the buffer, points the host's surface hook at it and resets the pen state for
// the window number; later calls return the same buffer, so the drawings pile up on it. Each
// benchmark therefore calls canvas() before it draws anything.
constexpr int width = 1280, height = 960, window = 1;

std::vector<std::uint32_t>& canvas() {
    static std::vector<std::uint32_t> pixels = [] {
        std::vector<std::uint32_t> p(static_cast<std::size_t>(width) * height, 0);
        // The hook fetches the buffer through canvas() at the time of the call, because p is a
        // local of this initialiser and must not be captured by reference.
        winsys::host_hooks().surface = [](int) {
            return std::optional<winsys::SurfaceView>(
                winsys::SurfaceView{canvas(), width, height, true, false});
        };
        winsys::reset_pen_state(window, width, height);
        return p;
    }();
    return pixels;
}

void BM_LineAcrossTheWindow(benchmark::State& state) {
    canvas();
    for ([[maybe_unused]] auto _ : state) {
        // Setting the pen again on each pass gives every line the same starting point.
        winsys::Move_pen(window, 0, 10);
        winsys::Draw_line_to(window, width - 1, height - 10);
    }
}
BENCHMARK(BM_LineAcrossTheWindow);

void BM_FarLineClippedAway(benchmark::State& state) {
    canvas();
    for ([[maybe_unused]] auto _ : state) {
        // The line runs through (0, 0) at a slope of 2/3 and leaves the right edge near y = 853,
        // so about 1280 of its 60,000 columns lie within the window.
        winsys::Move_pen(window, -30000, -20000);
        winsys::Draw_line_to(window, 30000, 20000);
    }
}
BENCHMARK(BM_FarLineClippedAway);

void BM_FillRect100(benchmark::State& state) {
    canvas();
    for ([[maybe_unused]] auto _ : state)
        winsys::Fill_rect(window, 10, 10, 109, 109);
}
BENCHMARK(BM_FillRect100);

void BM_DrawString40(benchmark::State& state) {
    canvas();
    // The first parent_path() gives the folder of this source, the second the folder that also
    // holds resources. If the compiler was given a relative path, the program must run from the
    // directory that path starts at.
    std::filesystem::path source = std::filesystem::path(__FILE__).parent_path().parent_path() / "resources" /
                                   "fonts" / "mono821.18.glyphs";
    std::vector<std::uint8_t> text = base::read_file(source.string());
    std::string error;
    auto font = winsys::parse_glyph_source(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), error);
    std::filesystem::path file = std::filesystem::temp_directory_path() / "bench_mono821.18";
    {
        std::vector<std::uint8_t> bytes = winsys::font_file_bytes(*font);
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closing flushes the buffered bytes, so the file is complete before Load_font opens it by
        // name.
        std::fclose(f);
    }
    int number = -1;
    winsys::Load_font(file.string(), number);
    const std::string line = "Element 1234 of 5678 in display set PIPING";
    for ([[maybe_unused]] auto _ : state)
        winsys::Draw_string(window, number, 20, 20, line);
    std::filesystem::remove(file);
}
BENCHMARK(BM_DrawString40);

void BM_PutRows256(benchmark::State& state) {
    canvas();
    winsys::RGB_init(0, static_cast<int>(state.range(0)));
    constexpr std::size_t pixel_count = std::size_t(256) * 256;
    std::vector<std::uint8_t> r(pixel_count), g(pixel_count), b(pixel_count);
    // Red follows the column, green the row, and blue wraps every 256 steps of i * 7: i = 300 is
    // row 1, column 44, and gives 44, 1 and 2100 mod 256 = 52.
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = static_cast<std::uint8_t>(i);
        g[i] = static_cast<std::uint8_t>(i >> 8);
        b[i] = static_cast<std::uint8_t>(i * 7);
    }
    for ([[maybe_unused]] auto _ : state)
        winsys::RGB_put_rows(window, 0, 255, 0, 255, r.data(), g.data(), b.data(), 256);
}
BENCHMARK(BM_PutRows256)->Arg(4)->Arg(8)->Arg(16)->Arg(24);

} // namespace

BENCHMARK_MAIN();

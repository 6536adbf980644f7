// A frame on the offscreen platform with a main view window filled with a known picture, and a
// scratch directory for the files written.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CFL/cfl.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/view_table.hpp"
#include "winsys/about.hpp"
#include "winsys/frame.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/pen.hpp"
#include "winsys/windows.hpp"

namespace output_test {

/// A picture read back from a file: red, green, blue per pixel, rows top first.
struct picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

/// Reads any raster file through the library (nullopt-like: width 0 when it cannot be read).
inline picture read_picture(const std::string& path) {
    picture p;
    cfl::CFILE* h = cfl::cfl_open_r(path);
    if (!h) return p;
    std::int32_t w = 0, hgt = 0;
    cfl::cfl_get_int(h, cfl::field::width, w);
    cfl::cfl_get_int(h, cfl::field::height, hgt);
    const auto n = static_cast<std::size_t>(w);
    std::vector<std::uint8_t> r(n), g(n), b(n);
    p.rgb.reserve(std::size_t(w) * std::size_t(hgt) * 3);
    for (int y = 0; y < hgt; ++y) {
        if (cfl::cfl_read_rgb_line(h, r, g, b) != 0) {
            cfl::cfl_close(h);
            return picture{};
        }
        for (int x = 0; x < w; ++x) {
            p.rgb.push_back(r[std::size_t(x)]);
            p.rgb.push_back(g[std::size_t(x)]);
            p.rgb.push_back(b[std::size_t(x)]);
        }
    }
    // Header field 9 tells the stored line order; 6 stores the bottom line first.
    std::int32_t order = 4;
    cfl::cfl_get_int(h, cfl::field::header_value_b, order);
    cfl::cfl_close(h);
    p.width = w;
    p.height = hgt;
    if (order == 6)
        for (int y = 0; y < hgt / 2; ++y)
            std::swap_ranges(p.rgb.begin() + std::ptrdiff_t(y) * w * 3,
                             p.rgb.begin() + std::ptrdiff_t(y + 1) * w * 3,
                             p.rgb.begin() + std::ptrdiff_t(hgt - 1 - y) * w * 3);
    return p;
}

/// The view's test colour of a pixel: every pixel differs from its neighbours in each channel.
inline std::uint32_t pattern(int x, int y) {
    return std::uint32_t((x * 7 + y) & 0xff) << 16 | std::uint32_t((y * 5 + 3 * x) & 0xff) << 8 |
           std::uint32_t((x * y + 11) & 0xff);
}

class OutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& f = winsys::frame_state();
        if (!f.frame_open) {
            f.screen_width = 1024;
            f.screen_height = 768;
            ASSERT_EQ(winsys::Open_frame_window(), 0);
            winsys::Close_billboard();
        }
        winsys::connect_host_hooks();
        ASSERT_EQ(winsys::init_window_zero(), 0);
        view_table_reset();
        camera_globals().ntsc_mode = 0;
        // A parameterised test's name holds a slash, which must not make a directory of its own
        // that outlives the test.
        const auto* unit = ::testing::UnitTest::GetInstance();
        std::string name = unit->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = std::filesystem::temp_directory_path() /
               ("pn_output_" + std::to_string(unit->random_seed()) + "_" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        unsetenv("CFL_STANDARD");
    }
    void TearDown() override {
        if (main_window_ >= 0) winsys::Close_window(main_window_);
        unsetenv("CFL_STANDARD");
        std::filesystem::remove_all(dir_);
    }

    /// Opens the main view's window, width x height at (10, 20), filled with pattern().
    void open_main_view(int width, int height, std::uint32_t background = 0x102030) {
        ASSERT_EQ(winsys::Open_plain_window(0, 10, 20, 10 + width - 1, 20 + height - 1, main_window_), 0);
        ASSERT_EQ(winsys::Reveal_window(main_window_), 0);
        ASSERT_EQ(winsys::Set_colour_mode(main_window_, 2), 0);
        int w = 0, h = 0;
        std::span<std::uint32_t> pixels = winsys::window_pixels(main_window_, w, h);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t c = pattern(x, y);
                // The window holds 0x00BBGGRR.
                pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                    (c >> 16 & 0xff) | (c & 0xff00) | (c & 0xff) << 16;
            }
        winsys::window_mark_dirty(main_window_, 0, 0, w, h);
        view_record& v = view_at(view_main);
        v.window = main_window_;
        v.width = width;
        v.height = height;
        v.background = background;
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    /// Files in the scratch directory (to see that nothing partial is left).
    int file_count() const {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_))
            ++n;
        return n;
    }

    std::filesystem::path dir_;
    int main_window_ = -1;
};

} // namespace output_test

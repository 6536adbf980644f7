// A window on the offscreen frame with direct colour, for the material widgets that draw into
// windows: a window of its own for each test, cleared to black, its pixels read back as red, green, blue.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/resources.hpp"

#include "winsys/about.hpp"
#include "winsys/colours.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/pen.hpp"
#include "winsys/rgb.hpp"
#include "winsys/windows.hpp"

namespace material_test {

inline constexpr int window_width = 520, window_height = 240;

/// The build's compiled forms, fonts and symbols and the source tree's images, read once and
/// installed as the program's embedded resources at each call (other fixtures install their own).
inline void install_build_resources() {
    namespace fs = std::filesystem;
    struct installed {
        std::vector<std::string> names;
        std::vector<std::vector<std::uint8_t>> bytes;
        std::vector<base::Resource> table;
        installed() {
            const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path() / "resources";
            const fs::path images =
                fs::path(PN_TEST_DATA).parent_path().parent_path().parent_path().parent_path() / "resources" /
                "images";
            for (const fs::path& dir :
                 {build / "compiled_forms", build / "compiled_fonts", build / "compiled_symbols", images}) {
                if (!fs::is_directory(dir)) continue;
                for (const auto& entry : fs::directory_iterator(dir)) {
                    std::string name = entry.path().filename().string();
                    for (char& c : name)
                        c = char(std::toupper(static_cast<unsigned char>(c)));
                    std::ifstream in(entry.path(), std::ios::binary);
                    names.push_back(name);
                    bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                }
            }
            for (std::size_t i = 0; i < names.size(); ++i)
                table.push_back({names[i], bytes[i]});
        }
    };
    static installed resources;
    base::install_resources(resources.table);
}

/// Opens the frame once for the whole run and sets up the window table anew for the caller: other
/// tests of the same run reset that table and install resources of their own, so nothing of theirs
/// is relied on. Returns a displayed RGB window of the caller's own, or -1.
inline int rgb_window() {
    auto& frame = winsys::frame_state();
    if (!frame.frame_open) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        frame.screen_width = 1280;
        frame.screen_height = 1024;
        if (winsys::Open_frame_window() != 0) return -1;
        winsys::Close_billboard();
    }
    install_build_resources();
    winsys::connect_host_hooks();
    winsys::reset_window_table();
    if (winsys::init_window_zero() != 0) return -1;
    winsys::RGB_gamma = 1.0;
    winsys::RGB_init(0, 24);
    int w = -1;
    if (winsys::Open_plain_window(0, 40, 40, 40 + window_width - 1, 40 + window_height - 1, w) != 0)
        return -1;
    winsys::Reveal_window(w);
    return w;
}

inline std::array<int, 3> pixel(int window, int x, int y) {
    int w = 0, h = 0;
    const auto pixels = winsys::window_pixels(window, w, h);
    if (x < 0 || y < 0 || x >= w || y >= h) return {-1, -1, -1};
    const std::uint32_t p = pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    return {int(p & 0xFF), int(p >> 8 & 0xFF), int(p >> 16 & 0xFF)};
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = rgb_window();
        ASSERT_GE(window, 0);
        winsys::Set_colour_mode(window, winsys::colour_mode_rgb);
        winsys::Set_fg_colour(window, 0, 0);
        winsys::Fill_rect(window, 0, 0, window_width - 1, window_height - 1);
        winsys::Set_colour_mode(window, winsys::colour_mode_index);
    }
    void TearDown() override {
        if (window >= 0 && winsys::window_exists(window)) winsys::Close_window(window);
        winsys::reset_window_table();
    }
    int window = -1;
};

} // namespace material_test

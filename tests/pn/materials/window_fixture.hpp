// A window on the offscreen frame with direct colour, for the material widgets that draw into
// windows: opened once, cleared to black for each test, its pixels read back as red, green, blue.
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

/// The build's compiled forms, fonts and symbols and the source tree's images, installed once as
/// the program's embedded resources.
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
            base::install_resources(table);
        }
    };
    static installed resources;
}

/// Opens the frame and one displayed RGB window, once for the whole run.
inline int rgb_window() {
    static int window = [] {
        install_build_resources();
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto& frame = winsys::frame_state();
        frame.screen_width = 1280;
        frame.screen_height = 1024;
        if (!frame.frame_open && winsys::Open_frame_window() != 0) return -1;
        winsys::Close_billboard();
        winsys::connect_host_hooks();
        winsys::init_window_zero();
        winsys::RGB_gamma = 1.0;
        winsys::RGB_init(0, 24);
        int w = -1;
        if (winsys::Open_plain_window(0, 40, 40, 40 + window_width - 1, 40 + window_height - 1, w) != 0)
            return -1;
        winsys::Reveal_window(w);
        return w;
    }();
    return window;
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
    int window = -1;
};

} // namespace material_test

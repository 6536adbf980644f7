// Development driver: draws a sample line in every compiled bitmap font into one picture.
//
//   pn_font_sample FONT_DIR OUTPUT.ppm [FONT_NAME...]
//   pn_font_sample --embedded OUTPUT.ppm
//
// Without font names it draws every font of the directory (sorted by name); --embedded draws every
// font built into the program, loaded by family and size as the forms load them. The picture is a
// binary PPM, black text on white, one line per font.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/resources.hpp"
#include "resources/embedded.hpp"
#include "winsys/colours.hpp"
#include "winsys/fonts.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/pen.hpp"

namespace {

constexpr int picture_width = 1500, margin = 8;
/// Pixels between one font's line and the next.
constexpr int line_gap = 6;

/// A compiled font's file name: FAMILY.SIZE, the size in digits. The program embeds other files too.
bool is_font_file_name(std::string_view name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
    const std::string_view size = name.substr(dot + 1);
    return std::all_of(size.begin(), size.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

/// The fonts to draw: those named, or every embedded font, or every file of the folder by name.
std::vector<std::string> font_names(int argc, char** argv, const std::string& dir, bool embedded) {
    std::vector<std::string> names;
    for (int i = 3; i < argc; ++i)
        names.push_back(argv[i]);
    if (embedded) {
        resources::install_embedded_resources();
        for (const base::Resource& r : base::all_resources())
            if (is_font_file_name(r.name)) names.emplace_back(r.name);
        return names;
    }
    if (!names.empty()) return names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// Loads one font into `f`: an embedded one as the forms load it, else the file in `dir`; the
/// window layer's result (0 when loaded).
int load_sample_font(const std::string& name, const std::string& dir, bool embedded, int& f) {
    if (!embedded) return winsys::Load_font(dir + "/" + name, f);
    const std::size_t dot = name.find_last_of('.');
    std::string family = name.substr(0, dot);
    for (char& c : family)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int size = std::stoi(name.substr(dot + 1));
    // The sizes on hand load by family; the two odd sizes by their own names.
    return winsys::font_size_on_hand(size) == size ? winsys::Load_font_family(family, size, f)
                                                   : winsys::Load_font(name, f);
}

/// Writes the pixels (0x00BBGGRR) as a binary PPM; false when the file does not write.
bool write_ppm(const char* path, const std::vector<std::uint32_t>& pixels, int width, int height) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    for (std::uint32_t p : pixels) {
        unsigned char rgb[3] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                                static_cast<unsigned char>(p >> 16)};
        std::fwrite(rgb, 1, 3, out);
    }
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pn_font_sample FONT_DIR OUTPUT.ppm [FONT_NAME...]\n"
                             "       pn_font_sample --embedded OUTPUT.ppm\n");
        return 1;
    }
    const std::string dir = argv[1];
    const bool embedded = dir == "--embedded";
    const std::vector<std::string> names = font_names(argc, argv, dir, embedded);
    const std::string sample = "Panoscope 0123456789 The quick brown fox jumps over the lazy dog. "
                               "\xC4\xD6\xDC\xE4\xF6\xFC\xDF \xA9 {[()]} +-*/=<>";
    const int width = picture_width;
    int height = margin;
    std::vector<int> fonts;
    for (const std::string& name : names) {
        int f = -1;
        if (load_sample_font(name, dir, embedded, f) != 0) {
            std::fprintf(stderr, "%s: cannot be loaded\n", name.c_str());
            return 1;
        }
        int h = 0, w = 0, base = 0;
        winsys::Query_font_metrics(f, h, w, base);
        fonts.push_back(f);
        height += h + line_gap;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFFFFFF);
    winsys::host_hooks().surface = [&](int) {
        return std::optional<winsys::SurfaceView>(winsys::SurfaceView{pixels, width, height, true, false});
    };
    winsys::reset_pen_state(1, width, height);
    winsys::Set_fg_index(1, 0);
    int y = margin;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        int h = 0, w = 0, base = 0;
        winsys::Query_font_metrics(fonts[i], h, w, base);
        winsys::Draw_string(1, fonts[i], margin, y, names[i] + "  " + sample);
        y += h + line_gap;
    }
    return write_ppm(argv[2], pixels, width, height) ? 0 : 1;
}

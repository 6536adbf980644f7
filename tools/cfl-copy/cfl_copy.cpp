// cfl-copy IN OUT
//
// Copies any image the raster library can read, as 8-bit red, green and blue lines from the top row
// down, into a new file of the standard that CFL_STANDARD selects. On any failure it prints the
// status's text and exits with 1. Its line buffers are sized from a width the library accepted at
// open; nothing is sized from the claimed height.
#include <array>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "CFL/cfl.hpp"

namespace {

// Scan-line orientation codes of header field 9 whose first stored line is the bottom one.
constexpr std::int32_t orientation_bottom_left = 6;
constexpr std::int32_t orientation_bottom_right = 7;
// The code of lines stored from the top row down, each from the left.
constexpr std::int32_t orientation_top_left = 4;

int report(const char* what) {
    const cfl::cfl_status code = cfl::cfl_last_status();
    std::fprintf(stderr, "cfl-copy: %s: %s", what, cfl::report_text(code, "cfl-copy", 0, what).c_str());
    return 1;
}

struct Handle {
    cfl::CFILE* h = nullptr;
    ~Handle() {
        if (h) cfl::cfl_close(h);
    }
};

// An image reduced to one band of colour-table indexes, for formats that store no other colour.
struct Indexed {
    std::vector<std::uint8_t> index;
    std::vector<std::uint8_t> table; // 256 red, green, blue entries; empty for grey
};

// Grey images keep their values as indexes into a grey ramp; images of at most 256 colours keep
// them exactly; others take the nearest of 8 reds, 8 greens and 4 blues.
Indexed reduce_colours(const std::vector<std::uint8_t>& rgb) {
    Indexed out;
    const std::size_t n = rgb.size() / 3;
    out.index.resize(n);
    bool grey = true;
    for (std::size_t i = 0; i < n && grey; ++i)
        grey = rgb[3 * i] == rgb[3 * i + 1] && rgb[3 * i] == rgb[3 * i + 2];
    if (grey) {
        for (std::size_t i = 0; i < n; ++i)
            out.index[i] = rgb[3 * i];
        return out;
    }
    out.table.assign(768, 0);
    std::unordered_map<std::uint32_t, std::uint8_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t key =
            std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
        auto it = seen.find(key);
        if (it == seen.end()) {
            if (seen.size() == 256) {
                seen.clear();
                break;
            }
            const auto slot = static_cast<std::uint8_t>(seen.size());
            for (int c = 0; c < 3; ++c)
                out.table[3u * slot + unsigned(c)] = rgb[3 * i + std::size_t(c)];
            it = seen.emplace(key, slot).first;
        }
        out.index[i] = it->second;
    }
    if (!seen.empty()) return out;
    for (int e = 0; e < 256; ++e) {
        const std::size_t at = 3 * std::size_t(e);
        out.table[at] = static_cast<std::uint8_t>((e >> 5) * 255 / 7);
        out.table[at + 1] = static_cast<std::uint8_t>(((e >> 2) & 7) * 255 / 7);
        out.table[at + 2] = static_cast<std::uint8_t>((e & 3) * 255 / 3);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const int r = (rgb[3 * i] * 7 + 127) / 255, g = (rgb[3 * i + 1] * 7 + 127) / 255,
                  b = (rgb[3 * i + 2] * 3 + 127) / 255;
        out.index[i] = static_cast<std::uint8_t>(r << 5 | g << 2 | b);
    }
    return out;
}

} // namespace

// Copies the image; 0, or 1 after the message. `created` tells whether the output was opened.
int copy_image(char** argv, bool& created) {
    Handle in{cfl::cfl_open_r(argv[1])};
    if (!in.h) return report(argv[1]);
    std::int32_t width = 0, height = 0;
    if (cfl::cfl_get_int(in.h, cfl::field::width, width) ||
        cfl::cfl_get_int(in.h, cfl::field::height, height) || width <= 0 || height <= 0)
        return report("image size");
    Handle out{cfl::cfl_open_w(argv[2])};
    if (!out.h) return report(argv[2]);
    created = true;
    // Files whose first stored line is the bottom one are read from the last line up.
    std::int32_t orientation = 0;
    cfl::cfl_get_int(in.h, cfl::field::header_value_b, orientation);
    const bool bottom_first =
        orientation == orientation_bottom_left || orientation == orientation_bottom_right;
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> r(w), g(w), b(w);
    const auto read_line = [&](std::int32_t y) {
        if (bottom_first && cfl::cfl_seek(in.h, height - 1 - y)) return report("positioning");
        if (cfl::cfl_read_rgb_line(in.h, r, g, b)) return report("reading a line");
        return 0;
    };
    const bool indexed_only = out.h->standard == cfl::standard::gif;
    if (indexed_only) {
        // The whole image is held, so it grows with the lines read: a claimed height with no data
        // behind it fails at its first missing line instead of being allocated.
        std::vector<std::uint8_t> rgb;
        for (std::int32_t y = 0; y < height; ++y) {
            if (read_line(y)) return 1;
            for (std::size_t x = 0; x < w; ++x) {
                rgb.push_back(r[x]);
                rgb.push_back(g[x]);
                rgb.push_back(b[x]);
            }
        }
        const Indexed image = reduce_colours(rgb);
        if (cfl::cfl_set_int(out.h, cfl::field::data_type, cfl::data_type::bytes) ||
            cfl::cfl_set_int(out.h, cfl::field::width, width) ||
            cfl::cfl_set_int(out.h, cfl::field::height, height) ||
            cfl::cfl_set_int(out.h, cfl::field::bands, 1))
            return report("output header");
        cfl::cfl_set_int(out.h, cfl::field::header_value_b, orientation_top_left);
        if (!image.table.empty() && cfl::cfl_set_colour_table(out.h, image.table))
            return report("colour table");
        for (std::int32_t y = 0; y < height; ++y)
            if (cfl::cfl_put_line(out.h,
                                  std::span<const std::uint8_t>(image.index.data() + std::size_t(y) * w, w)))
                return report("writing a line");
    } else {
        if (cfl::cfl_set_int(out.h, cfl::field::data_type, cfl::data_type::rgb) ||
            cfl::cfl_set_int(out.h, cfl::field::width, width) ||
            cfl::cfl_set_int(out.h, cfl::field::height, height) ||
            cfl::cfl_set_int(out.h, cfl::field::bands, 3))
            return report("output header");
        // Lines go out top row first; formats without the notion refuse the field harmlessly.
        cfl::cfl_set_int(out.h, cfl::field::header_value_b, orientation_top_left);
        for (std::int32_t y = 0; y < height; ++y) {
            if (read_line(y)) return 1;
            if (cfl::cfl_put_line(out.h, r, g, b)) return report("writing a line");
        }
    }
    cfl::cfl_close(out.h);
    out.h = nullptr;
    if (cfl::cfl_last_status() != 0) return report("closing the output");
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cfl-copy IN OUT\n");
        return 1;
    }
    // A copy that failed leaves no output behind: its header would claim what was never written.
    bool created = false;
    const int result = copy_image(argv, created);
    if (result != 0 && created) std::remove(argv[2]);
    return result;
}

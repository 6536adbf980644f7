// cfl-copy IN OUT
//
// Copies any image the raster library can read, as 8-bit red, green and blue lines from the top row
// down, into a new file of the standard that CFL_STANDARD selects. On any failure it prints the
// status's text and exits with 1.
#include <cstdio>
#include <string>
#include <vector>

#include "CFL/cfl.hpp"

namespace {

// Scan-line orientation codes of header field 9 whose first stored line is the bottom one.
constexpr std::int32_t orientation_bottom_left = 6;
constexpr std::int32_t orientation_bottom_right = 7;

int report(const char* what) {
    const cfl::cfl_status code = cfl::last_status();
    std::fprintf(stderr, "cfl-copy: %s: %s", what, cfl::report_text(code, "cfl-copy", 0, what).c_str());
    return 1;
}

struct Handle {
    cfl::CFILE* h = nullptr;
    ~Handle() {
        if (h) cfl::cfl_close(h);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cfl-copy IN OUT\n");
        return 1;
    }
    Handle in{cfl::cfl_open_r(argv[1])};
    if (!in.h) return report(argv[1]);
    std::int32_t width = 0, height = 0;
    if (cfl::cfl_get_int(in.h, cfl::field::width, width) ||
        cfl::cfl_get_int(in.h, cfl::field::height, height) || width <= 0 || height <= 0)
        return report("image size");
    Handle out{cfl::cfl_open_w(argv[2])};
    if (!out.h) return report(argv[2]);
    if (cfl::cfl_set_int(out.h, cfl::field::data_type, cfl::data_type::rgb) ||
        cfl::cfl_set_int(out.h, cfl::field::width, width) ||
        cfl::cfl_set_int(out.h, cfl::field::height, height) || cfl::cfl_set_int(out.h, cfl::field::bands, 3))
        return report("output header");
    // Files whose first stored line is the bottom one are read from the last line up.
    std::int32_t orientation = 0;
    cfl::cfl_get_int(in.h, cfl::field::header_value_b, orientation);
    const bool bottom_first =
        orientation == orientation_bottom_left || orientation == orientation_bottom_right;
    std::vector<std::uint8_t> r(static_cast<std::size_t>(width)), g(r.size()), b(r.size());
    for (std::int32_t y = 0; y < height; ++y) {
        if (bottom_first && cfl::cfl_seek(in.h, height - 1 - y)) return report("positioning");
        if (cfl::cfl_read_rgb_line(in.h, r, g, b)) return report("reading a line");
        if (cfl::cfl_put_line(out.h, r, g, b)) return report("writing a line");
    }
    cfl::cfl_close(out.h);
    out.h = nullptr;
    if (cfl::last_status() != 0) return report("closing the output");
    return 0;
}

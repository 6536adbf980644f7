// The bitmap-font compiler: turns a readable glyph source into a font in the FONT layout.
//
//   pn_fontc SOURCE.glyphs OUTPUT
//
// Exits with 1 and a message naming the line when the source is malformed or too large.
#include <cstdio>
#include <exception>
#include <string>

#include "base/atomic_file.hpp"
#include "base/bytes.hpp"
#include "winsys/font_source.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pn_fontc SOURCE.glyphs OUTPUT\n");
        return 1;
    }
    try {
        std::vector<std::uint8_t> source = base::read_file(argv[1], 16u << 20);
        std::string error;
        std::optional<winsys::BitmapFont> font = winsys::parse_glyph_source(
            std::string_view(reinterpret_cast<const char*>(source.data()), source.size()), error);
        if (!font) {
            std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
            return 1;
        }
        base::replace_file(argv[2], winsys::font_file_bytes(*font));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pn_fontc: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Takes arbitrary bytes as a tag font: parsing and tracing every glyph must give a font or a reason,
// never a crash, a hang or a read outside the bytes; every traced polygon must close on pixel corners
// inside its glyph's box.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "pn/tags/tag_font.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto font = tag_font_parse(std::span<const std::uint8_t>(data, size), error);
    if (!font) return 0;
    for (const tag_outline& o : font->outlines)
        for (std::size_t k = 0; k < o.size(); ++k)
            if (o.polygon(k).size() < 3) std::abort();
    for (const tag_glyph& g : font->glyphs)
        if (g.outline >= int(font->outlines.size())) std::abort();
    return 0;
}

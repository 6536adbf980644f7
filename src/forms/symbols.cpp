// Symbol glyphs: reading one glyph of a symbol file, drawing it at its natural size through the
// font or scaled from its bitmap, and the sizing of symbol gadgets.
#include <algorithm>
#include <cmath>

#include "base/bytes.hpp"
#include "forms/draw.hpp"
#include "forms/form.hpp"
#include "winsys/fonts.hpp"
#include "winsys/streams.hpp"

namespace forms {
namespace {

constexpr std::size_t symbol_header_bytes = 268;
constexpr std::size_t glyph_entry_bytes = 8;
constexpr std::size_t scaled_buffer_bytes = 32716;
/// Largest symbol file the reader takes.
constexpr std::size_t symbol_file_limit = 1 << 20;

struct Pattern {
    double at_least;
    std::string_view pattern;
};
constexpr Pattern patterns[] = {
    {0.95, "11111111110111111111"},
    {0.9, "1111101111"},
    {0.85, "11110111110111101111"},
    {0.8, "11011"},
    {0.75, "1101"},
    {0.67, "101"},
    {0.6, "10101"},
    {0.5, "10"},
    {0.4, "01010"},
    {0.3333, "010"},
    {0.25, "0100"},
    {0.2, "00100"},
    {0.1666, "001000"},
    {0.1, "0000010000"},
};

bool bit(const FI_glyph& g, int x, int y) {
    const int row_bytes = (g.width + 7) / 8;
    const std::size_t at = std::size_t(y) * std::size_t(row_bytes) + std::size_t(x / 8);
    return at < g.bitmap.size() && (g.bitmap[at] >> (x % 8) & 1);
}

/// For each source column (row), how many output columns (rows) it becomes.
std::vector<int> replication(int n_source, double factor, bool shrink) {
    std::vector<int> out(std::size_t(n_source), 0);
    if (shrink) {
        const std::string_view p = fi_pattern_for(factor, true);
        for (int i = 0; i < n_source; ++i)
            out[std::size_t(i)] = p[std::size_t(i) % p.size()] == '1' ? 1 : 0;
    } else {
        const int whole = int(factor);
        const std::string_view p = fi_pattern_for(factor - whole, false);
        for (int i = 0; i < n_source; ++i)
            out[std::size_t(i)] = whole + (p[std::size_t(i) % p.size()] == '1' ? 1 : 0);
    }
    return out;
}

} // namespace

std::string_view fi_pattern_for(double f, bool shrinking) {
    for (const Pattern& p : patterns)
        if (f >= p.at_least) return p.pattern;
    return shrinking ? "000000010000000" : "0";
}

int fi_read_symbol_glyph(std::string_view path, FI_glyph& glyph) {
    glyph.bitmap.clear();
    const winsys::StreamHandle h = winsys::Open_stream(path, "rb");
    if (h == 0) return 1;
    const std::vector<std::uint8_t> data = winsys::Stream_read_all(h, symbol_file_limit);
    winsys::Stream_close(h);
    try {
        base::ByteReader r(data);
        r.seek(8);
        const std::uint32_t base_offset = r.u32le();
        r.seek(12 + glyph.character);
        const int entry = r.u8();
        if (entry == 0) return 1;
        r.seek(symbol_header_bytes + glyph_entry_bytes * std::size_t(entry - 1));
        const std::uint16_t offset = r.u16le();
        glyph.width = r.u8();
        glyph.height = r.u8();
        glyph.left = r.u8();
        glyph.top = r.u8();
        glyph.advance = r.u8();
        glyph.cell_height = r.u8();
        const std::size_t bytes = std::size_t((glyph.width + 7) / 8) * glyph.height;
        r.seek(std::size_t(base_offset) + 8 + offset);
        std::span<const std::uint8_t> bits = r.bytes(bytes);
        glyph.bitmap.assign(bits.begin(), bits.end());
        glyph.bitmap.resize(((bytes + 1) & ~std::size_t(1)) + 1, 0);
    } catch (const base::FormatError&) {
        glyph.bitmap.clear();
        return 1;
    }
    return 0;
}

void fi_draw_symbol(int window, int value, int x, int y, int font, const FI_glyph& glyph, double sx,
                    double sy) {
    if (sx > 0.95 && sx < 1.05 && sy > 0.95 && sy < 1.05) {
        const char c = char(glyph.character);
        fi_lib().ops.draw_string(window, font, x, y, std::string_view(&c, 1));
        return;
    }
    if (!glyph.loaded() || glyph.width == 0 || glyph.height == 0) return;
    const bool shrink_x = sx < 1, shrink_y = sy < 1;
    // A stretched picture never outgrows the output buffer: lower the stretching factors until it fits.
    auto estimate = [&] {
        const double bytes = std::floor((glyph.width * sx + 7) / 8) * glyph.height * sy;
        return std::size_t(bytes + 1) & ~std::size_t(1);
    };
    while ((!shrink_x || !shrink_y) && estimate() > scaled_buffer_bytes) {
        if (!shrink_x) sx -= 0.1;
        if (!shrink_y) sy -= 0.1;
    }
    const std::vector<int> cols = replication(glyph.width, sx, shrink_x);
    const std::vector<int> rows = replication(glyph.height, sy, shrink_y);
    int out_w = 0, out_h = 0;
    for (int c : cols)
        out_w += c;
    for (int r : rows)
        out_h += r;
    if (out_w == 0 || out_h == 0) return;
    const int row_bytes = (out_w + 7) / 8;
    if (std::size_t(row_bytes) * std::size_t(out_h) > scaled_buffer_bytes) return;
    std::vector<std::uint8_t> out(std::size_t(row_bytes) * std::size_t(out_h), 0);
    int oy = 0;
    for (int sy_i = 0; sy_i < glyph.height; ++sy_i) {
        for (int rep = 0; rep < rows[std::size_t(sy_i)]; ++rep, ++oy) {
            int ox = 0;
            for (int sx_i = 0; sx_i < glyph.width; ++sx_i) {
                const bool on = bit(glyph, sx_i, sy_i);
                for (int k = 0; k < cols[std::size_t(sx_i)]; ++k, ++ox)
                    if (on)
                        out[std::size_t(oy) * std::size_t(row_bytes) + std::size_t(ox / 8)] |=
                            std::uint8_t(1 << (ox % 8));
            }
        }
    }
    fi_lib().ops.draw_bitmap(window, value, x, y, x + out_w - 1, y + out_h - 1, out);
}

bool fi_load_glyph(FI_gadget& g, int which, std::string_view file) {
    std::string path;
    int font = 0;
    fi_lib().routines.find_symbol_file(path, file, font);
    if (path.empty()) return false;
    g.font = font;
    return fi_read_symbol_glyph(path, g.glyphs[std::size_t(which)]) == 0;
}

void fi_size_symbol(FI_gadget& g) {
    if (g.font_name.empty()) return;
    FI_glyph& glyph = g.glyphs[0];
    if (!fi_load_glyph(g, 0, g.font_name)) return;
    glyph.box_width = std::uint8_t(glyph.left + glyph.width);
    glyph.box_height = std::uint8_t(glyph.top + glyph.height);
    g.content_width = int(glyph.box_width * g.symbol_scale_x);
    g.content_height = int(glyph.box_height * g.symbol_scale_y);
}

void fi_rescale_symbol(FI_gadget& g) {
    if (g.base_width > 0) g.symbol_scale_x = float(int(g.x2 - g.x1)) / g.base_width;
    if (g.base_height > 0) g.symbol_scale_y = float(int(g.y2 - g.y1)) / g.base_height;
    g.content_width = int(g.glyphs[0].box_width * g.symbol_scale_x);
    g.content_height = int(g.glyphs[0].box_height * g.symbol_scale_y);
}

void fi_free_glyphs(FI_gadget& g) {
    for (FI_glyph& glyph : g.glyphs)
        glyph.bitmap.clear();
}

int fi_copy_tail(std::string_view text, std::string& out, std::size_t start) {
    out = start < text.size() ? std::string(text.substr(start)) : std::string();
    return int(text.size());
}

int fi_reverse_string(std::string_view text, std::string& out) {
    out.assign(text.rbegin(), text.rend());
    return int(out.size());
}

} // namespace forms

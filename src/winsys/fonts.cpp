/*
 * Keeps loaded bitmap fonts in a fixed table, answers questions about their metrics and draws
 * strings with them. Loading looks for the name in the table first, and otherwise reads the file
 * and has parse_font check it before it takes a free entry, whose index becomes the font number.
 * Queries and drawing go from number to font and from character to glyph, where a null result
 * means not loaded or no such glyph. Drawing first composes the whole string into a one-bit image
 * and then hands that to the window.
 */
#include "winsys/fonts.hpp"

#include <algorithm>
#include <memory>

#include "base/bytes.hpp"
#include "base/format.hpp"
#include "winsys/pen.hpp"
#include "winsys/streams.hpp"

namespace winsys {
namespace {

/// Largest font file read; the embedded fonts are far smaller.
inline constexpr std::size_t font_file_limit = std::size_t(1) << 24;
// The start and end offsets stored in a font file count from this byte, not from the file's
// beginning.
inline constexpr std::uint32_t counted_from = 8;
// The character whose lower edge Query_font_metrics gives as the baseline.
inline constexpr int character_a = 65;

// The table owns its fonts; a null entry is free and its number may be given to another font
// later.
struct FontTable {
    std::array<std::unique_ptr<BitmapFont>, font_table_size> fonts;
};

FontTable& fonts() {
    static FontTable t;
    return t;
}

BitmapFont* font_of(int number) {
    if (number < 0 || number >= font_table_size) return nullptr;
    return fonts().fonts[number].get();
}

// Map entries count from 1, so entry 3 means glyphs[2], and 0 means the character has no glyph.
const FontGlyph* glyph_of(const BitmapFont& f, unsigned char c) {
    int g = f.char_map[c];
    if (g == 0 || static_cast<std::size_t>(g) > f.glyphs.size()) return nullptr;
    return &f.glyphs[static_cast<std::size_t>(g) - 1];
}

std::size_t glyph_bytes(const FontGlyph& g) {
    return static_cast<std::size_t>((g.width + 7) / 8) * g.height;
}

} // namespace

// Data that ends too early makes the reader throw FormatError, which becomes false here. After
// false the font may be partly filled and should be dropped.
bool parse_font(std::span<const std::uint8_t> data, BitmapFont& font) {
    try {
        base::ByteReader in(data);
        std::span<const std::uint8_t> magic = in.bytes(4);
        if (magic[0] != 'F' || magic[1] != 'O' || magic[2] != 'N' || magic[3] != 'T') return false;
        std::uint32_t end = in.u32le();
        std::uint32_t start = in.u32le();
        // The file stores no glyph count; it follows from the room between header and bits, so 24
        // bytes of 8-byte records mean 3 glyphs. Testing for a small start first keeps the
        // unsigned subtraction from wrapping.
        if (start < font_header_bytes || (start - font_header_bytes) % font_glyph_record_bytes != 0)
            return false;
        std::uint32_t count = (start - font_header_bytes) / font_glyph_record_bytes;
        if (count > static_cast<std::uint32_t>(font_max_glyphs) || end < start) return false;
        // Added in 64 bits, because an end near the 32-bit maximum would wrap and pass.
        if (std::uint64_t(counted_from) + end > data.size()) return false; // a cut file
        std::span<const std::uint8_t> map = in.bytes(256);
        for (int c = 0; c < 256; ++c) {
            if (map[c] > count) return false;
            font.char_map[c] = map[c];
        }
        font.glyphs.resize(count);
        std::uint32_t area = end - start;
        for (FontGlyph& g : font.glyphs) {
            g.bits_offset = in.u16le();
            g.width = in.u8();
            g.height = in.u8();
            g.left = in.u8();
            g.top = in.u8();
            g.advance = in.u8();
            g.cell_height = in.u8();
            // compose_string reads glyph bits without a bounds check and relies on this test. A
            // glyph without area reads no bits, so its offset may be anything.
            if (glyph_bytes(g) > 0 && std::uint64_t(g.bits_offset) + glyph_bytes(g) > area) return false;
        }
        in.seek(counted_from + start);
        std::span<const std::uint8_t> bits = in.bytes(area);
        font.bits.assign(bits.begin(), bits.end());
        return true;
    } catch (const base::FormatError&) {
        return false;
    }
}

int load_font_file(std::string_view name, int& number) {
    FontTable& t = fonts();
    // A name already in the table gives its existing number and the file is not opened again.
    for (int i = 0; i < font_table_size; ++i)
        if (t.fonts[i] && t.fonts[i]->name == name) {
            number = i;
            return 0;
        }
    if (name.size() > font_name_limit) return -1;
    int free_entry = -1;
    for (int i = 0; i < font_table_size && free_entry < 0; ++i)
        if (!t.fonts[i]) free_entry = i;
    if (free_entry < 0) return -1;
    StreamHandle stream = Open_stream(name, "rb");
    if (stream == 0) return -1;
    std::vector<std::uint8_t> data = Stream_read_all(stream, font_file_limit);
    Stream_close(stream);
    auto font = std::make_unique<BitmapFont>();
    font->name = std::string(name);
    // The font enters the table only after it parsed; on failure the entry stays free and number
    // is left unchanged.
    if (!parse_font(data, *font)) return -1;
    t.fonts[free_entry] = std::move(font);
    number = free_entry;
    return 0;
}

int Load_font(std::string_view name, int& font) {
    return load_font_file(name, font);
}

int font_size_on_hand(int size) {
    // The sizes the families come in, each with the largest size asked for that it serves.
    struct SizeOnHand {
        int up_to;
        int size;
    };
    constexpr SizeOnHand sizes[] = {{17, 14}, {21, 18}, {23, 22}, {29, 24}, {35, 30}};
    constexpr int largest_on_hand = 36;
    // The first limit that is not exceeded wins, so the table must stay ascending: 20 is over 17
    // but within 21 and gives 18, while 36 and above give 36.
    for (const SizeOnHand& s : sizes)
        if (size <= s.up_to) return s.size;
    return largest_on_hand;
}

int Load_font_family(std::string_view family, int size, int& font) {
    return load_font_file(base::format("%s/%s.%d", font_family_directory, family, font_size_on_hand(size)),
                          font);
}

// Frees the font once its count reaches 0, after which pointers from loaded_font for this number
// dangle.
void release_font(int number) {
    BitmapFont* f = font_of(number);
    if (!f) return;
    if (--f->ref_count <= 0) fonts().fonts[number].reset();
}

int Unload_font(std::string_view name, int number) {
    // A name that is not empty decides alone; the number is then ignored, even if the name is not
    // found.
    if (!name.empty()) {
        for (int i = 0; i < font_table_size; ++i)
            if (fonts().fonts[i] && fonts().fonts[i]->name == name) {
                release_font(i);
                return 0;
            }
        return -1;
    }
    if (!font_of(number)) return -1;
    release_font(number);
    return 0;
}

int Query_font_metrics(int number, int& height, int& width, int& baseline) {
    const BitmapFont* f = font_of(number);
    if (!f) return -1;
    height = 0;
    width = 0;
    for (int c = 0; c < 256; ++c) {
        const FontGlyph* g = glyph_of(*f, static_cast<unsigned char>(c));
        if (!g) continue;
        // Taken over the characters that have a glyph, and a glyph taller than its cell still
        // counts in full.
        height = std::max({height, int(g->cell_height), int(g->height)});
        width = std::max({width, int(g->advance), int(g->width)});
    }
    const FontGlyph* a = glyph_of(*f, character_a);
    // With top 3 and height 9 the baseline is 12; a font without this character gives -1.
    baseline = a ? a->top + a->height : -1;
    return 0;
}

// Adds the larger of advance and width for each glyph, so the sum can exceed the composed image:
// two glyphs of advance 6, width 8 and left 0 give 16 here but 14 in compose_string. Characters
// without a glyph add nothing.
int Query_string_width(int number, std::string_view text, int& width) {
    width = 0;
    const BitmapFont* f = font_of(number);
    if (!f) return -1;
    for (char ch : text)
        if (const FontGlyph* g = glyph_of(*f, static_cast<unsigned char>(ch)))
            width += std::max(g->advance, g->width);
    return 0;
}

int Query_glyph_metrics(int number, int character, int& advance, int& cell_height, int& left, int& top,
                        int& width, int& height) {
    const BitmapFont* f = font_of(number);
    if (!f || character < 0 || character > 255) return -1;
    const FontGlyph* g = glyph_of(*f, static_cast<unsigned char>(character));
    if (!g) return -1;
    advance = g->advance;
    cell_height = g->cell_height;
    left = g->left;
    top = g->top;
    width = g->width;
    height = g->height;
    return 0;
}

// Two passes with the same pen movement: the first measures, the second sets ink. Both must skip
// and advance alike, or pixels would fall outside the measured image.
StringImage compose_string(const BitmapFont& f, std::string_view text) {
    StringImage image;
    int pen = 0, right = 0, height = 0;
    for (char ch : text) {
        const FontGlyph* g = glyph_of(f, static_cast<unsigned char>(ch));
        if (!g) continue;
        // Ink may reach beyond the pen's advance, so the rightmost edge is tracked separately and
        // the image takes the larger of the two.
        right = std::max(right, pen + g->left + g->width);
        height = std::max({height, int(g->cell_height), g->top + g->height});
        pen += g->advance;
    }
    image.width = std::max(pen, right);
    image.height = height;
    if (image.width <= 0 || image.height <= 0) return StringImage{};
    // Rows are padded to 16 bits: a width of 17 takes 4 bytes.
    std::size_t row_bytes = static_cast<std::size_t>((image.width + 15) / 16) * 2;
    // Set bits are paper and ink clears them, so glyphs that overlap simply join.
    image.bits.assign(row_bytes * static_cast<std::size_t>(image.height), 0xFF);
    pen = 0;
    for (char ch : text) {
        const FontGlyph* g = glyph_of(f, static_cast<unsigned char>(ch));
        if (!g) continue;
        std::size_t glyph_row = static_cast<std::size_t>((g->width + 7) / 8);
        for (int r = 0; r < g->height; ++r)
            for (int col = 0; col < g->width; ++col) {
                std::size_t at = g->bits_offset + r * glyph_row + static_cast<std::size_t>(col / 8);
                // Glyph rows keep their first pixel in the lowest bit while the image keeps it in
                // the highest, so each pixel is moved singly: x of 10 clears 0x20 in byte 1.
                if (!(f.bits[at] >> (col & 7) & 1)) continue;
                int x = pen + g->left + col, y = g->top + r;
                image.bits[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8)] &=
                    static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
            }
        pen += g->advance;
    }
    return image;
}

int Draw_string(int window, int number, int x, int y, std::string_view text) {
    const BitmapFont* f = font_of(number);
    if (!f) return -1;
    StringImage image = compose_string(*f, text);
    // Nothing to draw counts as success, as with an empty text or one whose characters have no
    // glyphs.
    if (image.bits.empty()) return 0;
    return blit_mono_bits(window, x, y, image.width, image.height, image.bits);
}

// The table keeps ownership; the pointer holds only until the font is released or the table is
// reset.
const BitmapFont* loaded_font(int number) {
    return font_of(number);
}

// Frees each font whatever its reference count.
void reset_fonts() {
    fonts() = FontTable{};
}

} // namespace winsys

/*
 * Turns a readable glyph source into a BitmapFont and writes a BitmapFont out as FONT file bytes.
 * Parsing runs once through the text: a line reader hands over the two heading lines and then each
 * glyph's header and rows, whose pixels are appended to one shared bit area while the glyph record
 * and character map are filled in. The first error ends it with a message naming the line last
 * read. The writer's layout has to match what parse_font reads.
 */
#include "winsys/font_source.hpp"

#include "base/bytes.hpp"
#include "base/number_text.hpp"
#include "base/words.hpp"

namespace winsys {
namespace {

// A view into the caller's text, which must outlive it. The number counts skipped comment and
// blank lines too, so error messages give the line's place in the source.
struct SourceLines {
    std::string_view text;
    int number = 0;

    /// The next line, passing comment lines unless reading glyph rows; false at the end.
    bool next(std::string_view& line, bool rows = false) {
        while (!text.empty()) {
            std::size_t eol = text.find('\n');
            // A last line without a newline is still returned, since substr with npos takes all
            // that is left.
            line = text.substr(0, eol);
            text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
            ++number;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Within glyph rows '#' is ink, so a row starting with it must not be skipped as a
            // comment.
            if (!rows && (line.empty() || line[0] == '#')) continue;
            return true;
        }
        return false;
    }
};

// With an empty key only the number is read, otherwise the key word must come first. The cursor
// moves on even when the result is false.
bool word_number(std::string_view& cursor, std::string_view key, long low, long high, long& value) {
    std::string_view w = base::next_word(cursor);
    if (!key.empty()) {
        if (w != key) return false;
        w = base::next_word(cursor);
    }
    std::optional<std::int64_t> n = base::parse_int(w);
    if (!n || *n < low || *n > high) return false;
    value = static_cast<long>(*n);
    return true;
}

/// The largest value of a byte field of a glyph header.
constexpr long byte_field_max = 255;

/// A glyph header's numbers after "glyph": its code and its box, each 0..255.
struct GlyphHeader {
    long code = 0, advance = 0, left = 0, top = 0, width = 0, height = 0;
};

// The && chain runs left to right, each call moving the cursor on, so the fields must appear in
// exactly this order.
bool read_glyph_header(std::string_view cursor, GlyphHeader& h) {
    return word_number(cursor, "", 0, byte_field_max, h.code) &&
           word_number(cursor, "advance", 0, byte_field_max, h.advance) &&
           word_number(cursor, "left", 0, byte_field_max, h.left) &&
           word_number(cursor, "top", 0, byte_field_max, h.top) &&
           word_number(cursor, "width", 0, byte_field_max, h.width) &&
           word_number(cursor, "height", 0, byte_field_max, h.height);
}

/// Appends a glyph's rows of '#' (set) and '.' (clear) to the bits, each row padded to whole bytes
/// with the first pixel in the lowest bit. An empty text when they were read, else why not.
std::string read_glyph_rows(SourceLines& lines, long width, long height, std::vector<std::uint8_t>& bits) {
    // Rounded up to whole bytes: a row 10 pixels wide takes 2.
    const auto row_bytes = static_cast<std::size_t>((width + 7) / 8);
    std::string_view line;
    for (long r = 0; r < height; ++r) {
        if (!lines.next(line, true)) return "missing glyph rows";
        if (line.size() != static_cast<std::size_t>(width))
            return "row is not " + std::to_string(width) + " wide";
        const std::size_t at = bits.size();
        // New bytes start at 0, so clear pixels and padding need no writing.
        bits.resize(at + row_bytes, 0);
        for (long c = 0; c < width; ++c) {
            const char p = line[static_cast<std::size_t>(c)];
            if (p != '#' && p != '.') return "rows hold only '#' and '.'";
            // Column 9 sets bit 1 of the row's second byte.
            if (p == '#')
                bits[at + static_cast<std::size_t>(c / 8)] |= static_cast<std::uint8_t>(1u << (c % 8));
        }
    }
    return {};
}

} // namespace

std::optional<BitmapFont> parse_glyph_source(std::string_view text, std::string& error) {
    SourceLines lines{text};
    BitmapFont font;
    std::string_view line;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lines.number) + ": " + why;
        return std::nullopt;
    };
    long cell = 0;
    if (!lines.next(line)) return fail("empty source");
    std::string_view cursor = line;
    if (base::next_word(cursor) != "font") return fail("expected \"font NAME\"");
    font.name = std::string(base::next_word(cursor));
    if (font.name.empty() || font.name.size() > font_name_limit) return fail("bad font name");
    if (!lines.next(line)) return fail("expected \"cell HEIGHT\"");
    cursor = line;
    if (!word_number(cursor, "cell", 1, byte_field_max, cell)) return fail("expected \"cell HEIGHT\"");

    while (lines.next(line)) {
        cursor = line;
        if (base::next_word(cursor) != "glyph") return fail("expected \"glyph CODE ...\"");
        GlyphHeader h;
        if (!read_glyph_header(cursor, h)) return fail("bad glyph header");
        // Glyph numbers start at 1, so a nonzero entry means this code already has a glyph.
        if (font.char_map[static_cast<std::size_t>(h.code)] != 0) return fail("character given twice");
        // A map entry is one byte and 0 means no glyph, which leaves 255 usable numbers.
        if (font.glyphs.size() >= static_cast<std::size_t>(font_max_glyphs))
            return fail("more than 255 glyphs");
        // A glyph without area has no row lines: after width 5 height 0 the next line is expected
        // to be another glyph header.
        if (h.width == 0 || h.height == 0) h.width = h.height = 0;
        // Bits start at even offsets; an odd byte count is followed by a pad byte.
        if (font.bits.size() % 2) font.bits.push_back(0);
        FontGlyph g;
        g.bits_offset = static_cast<std::uint16_t>(font.bits.size());
        g.advance = static_cast<std::uint8_t>(h.advance);
        g.left = static_cast<std::uint8_t>(h.left);
        g.top = static_cast<std::uint8_t>(h.top);
        g.width = static_cast<std::uint8_t>(h.width);
        g.height = static_cast<std::uint8_t>(h.height);
        g.cell_height = static_cast<std::uint8_t>(cell);
        const auto row_bytes = static_cast<std::size_t>((h.width + 7) / 8);
        // Checked before the rows are read, so the bit area does not grow past the limit.
        if (font.bits.size() + row_bytes * static_cast<std::size_t>(h.height) > font_bits_limit)
            return fail("more than 64 KB of glyph bits");
        if (std::string why = read_glyph_rows(lines, h.width, h.height, font.bits); !why.empty())
            return fail(why);
        font.glyphs.push_back(g);
        // The size after push_back is the new glyph's number, counted from 1.
        font.char_map[static_cast<std::size_t>(h.code)] = static_cast<std::uint8_t>(font.glyphs.size());
    }
    if (font.bits.size() % 2) font.bits.push_back(0);
    return font;
}

std::vector<std::uint8_t> font_file_bytes(const BitmapFont& font) {
    base::ByteWriter out;
    // Both offsets count from byte 8 of the file, where the start field itself lies; parse_font
    // adds the same 8 back.
    std::uint32_t start =
        font_header_bytes + font_glyph_record_bytes * static_cast<std::uint32_t>(font.glyphs.size());
    std::uint32_t end = start + static_cast<std::uint32_t>(font.bits.size());
    out.bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("FONT"), 4));
    out.u32le(end);
    out.u32le(start);
    out.bytes(font.char_map);
    // Eight bytes per glyph, in the order in which parse_font reads them; a change to one must be
    // made in both.
    for (const FontGlyph& g : font.glyphs) {
        out.u16le(g.bits_offset);
        out.u8(g.width);
        out.u8(g.height);
        out.u8(g.left);
        out.u8(g.top);
        out.u8(g.advance);
        out.u8(g.cell_height);
    }
    out.bytes(font.bits);
    return out.take();
}

} // namespace winsys

/*
 * Builds and parses the tagged, length-prefixed descriptors that stand in front of a page's raster
 * data. The writer nests small byte builders from the inside out, because a length can only be
 * written once its contents are known, and emits the profile, layout root, page, frame, block and
 * content attributes in that order. The reader walks the same order with one running position and
 * gathers optional values in an oda_page, where a later descriptor overwrites an earlier one. Only
 * after the pages have been read does describe_page turn those values into sizes, orientation,
 * density and coding. Errors travel up as non-zero numbers, and the raster content itself is left
 * to the caller, who finds its start with oda_content_header.
 */
#include "CFL/CALS/cals_oda.hpp"

#include <algorithm>
#include <optional>

namespace cfl {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int standard_page_width = 9240, standard_page_height = 13200; // basic units of 1/1200 inch
constexpr int units_per_inch = 1200;
// At most 127 bytes, so that the length of a text still fits the single-byte form that put_length
// uses below 128.
constexpr std::size_t text_limit = 127;
constexpr std::size_t descriptor_limit = 512;
constexpr std::string_view oda_version_text =
    "ITU-T Rec. T.410 series (1993) | ISO/IEC 8613:1994; version 2.00";
constexpr std::string_view oda_version_date = "1992-05-01";
constexpr std::string_view no_reference = "No document reference given.";
constexpr std::string_view no_name = "No user visible name given.";
constexpr std::string_view no_comments = "No user readable comments given.";

// Type-of-coding codes: the last number of 2.8.3.7.c.
constexpr int coding_bits = 3, coding_group4_tiled = 5, coding_group4 = 6;
// Object types of the layout descriptors, and the tags that open the document's parts.
constexpr int object_layout_root = 0, object_page = 2, object_frame = 3, object_block = 4;
constexpr std::uint8_t tag_document_profile = 0xA0, tag_layout_style = 0xA7, tag_content_portion = 0xA3;

// ---- Writing --------------------------------------------------------------------------------------

void put_length(Bytes& out, std::size_t n) {
    // Below 128 the length is its own byte. From 128 on, a byte of 0x80 plus the count of length
    // bytes comes first, then the length with its high byte in front: 300 becomes 82 01 2C.
    if (n < 128) {
        out.push_back(std::uint8_t(n));
        return;
    }
    Bytes be;
    for (; n; n >>= 8)
        be.insert(be.begin(), std::uint8_t(n));
    out.push_back(std::uint8_t(0x80 + be.size()));
    out.insert(out.end(), be.begin(), be.end());
}

Bytes tlv(std::uint8_t tag, const Bytes& contents) {
    Bytes out{tag};
    put_length(out, contents.size());
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// Cuts at a byte count, not at a character boundary, so a multi-byte character at the limit would
// be split.
Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.begin() + std::ptrdiff_t(std::min(s.size(), text_limit)));
}

// Gives the shortest big-endian form, so 9240 becomes 24 18. The do loop runs once even for 0,
// which yields one zero byte instead of an empty value. No sign byte is put before a high bit: 200
// is the single byte C8, which oda_get_uint reads back as unsigned.
Bytes uint_bytes(std::uint64_t v) {
    Bytes be;
    do {
        be.insert(be.begin(), std::uint8_t(v));
        v >>= 8;
    } while (v);
    return be;
}

// Takes the left side by value, so neither operand is changed and a chain of + keeps the written
// order, which is the order of the bytes in the output.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes integer(std::uint8_t tag, std::uint64_t v) {
    return tlv(tag, uint_bytes(v));
}
// Both numbers carry tag 0x80, so only their order tells them apart; the reader takes the first as
// horizontal and the second as vertical.
Bytes two_numbers(std::uint64_t x, std::uint64_t y) {
    return integer(0x80, x) + integer(0x80, y);
}
Bytes pair(std::uint8_t tag, std::uint64_t x, std::uint64_t y) {
    return tlv(tag, two_numbers(x, y));
}
Bytes dimension(std::uint8_t tag, std::uint64_t x, std::uint64_t y) {
    return tlv(tag, tlv(0x30, two_numbers(x, y)));
}
// The two numbers sit in a sequence, followed by an integer 0. integers_in therefore returns x, y,
// 0 for it, and take_size uses just the first two.
Bytes measure_plain(std::uint8_t tag, std::uint64_t x, std::uint64_t y) {
    return tlv(tag, tlv(0x30, two_numbers(x, y)) + Bytes{0x02, 0x01, 0x00});
}
Bytes measure_nested(std::uint8_t tag, std::uint64_t x, std::uint64_t y) {
    return tlv(tag, tlv(0x30, tlv(0x30, two_numbers(x, y)) + Bytes{0x02, 0x01, 0x00}));
}
Bytes coding_id(int c) {
    return {0x58, 0x03, 0x07, std::uint8_t(c)};
}
Bytes digit_text(std::string_view digits) {
    return Bytes(digits.begin(), digits.end());
}

// The identifier "1 p 0 0 ..." of a descriptor with `zeros` trailing zeros.
Bytes identifier(int page, int zeros) {
    // One character stands for the page, so page must be 0 to 9. Page 0 with two zeros gives "1 0
    // 0 0", the identifier of the block.
    std::string s = "1 " + std::string(1, char('0' + page));
    for (int i = 0; i < zeros; ++i)
        s += " 0";
    return digit_text(s);
}

// Picks the first candidate that is neither empty nor longer than 127 bytes; one that is too long
// is passed over, not cut. The result is a view into the arguments, so it must be used while those
// strings still live.
std::string_view chosen(const std::string& first, const std::string& second, std::string_view fixed) {
    if (!first.empty() && first.size() <= text_limit) return first;
    if (!second.empty() && second.size() <= text_limit) return second;
    return fixed;
}

} // namespace

// Returns everything up to the raster content. tile_types_at receives the offset of the first tile
// type's value byte, or stays 0 when no list is written.
std::vector<std::uint8_t> oda_write_descriptors(const OdaPageOut& p, std::size_t& tile_types_at) {
    tile_types_at = 0;
    const int density = p.density > 0 ? p.density : 300;
    // Pel spacing in basic units, rounded down: 300 per inch gives 4 and 200 gives 6. The lower
    // bound of 1 keeps densities above 1200 from giving a spacing of 0.
    const int g = std::max(1, units_per_inch / density);
    // Widened before multiplying, so a large pel count times the spacing can't overflow int.
    const std::uint64_t w = std::uint64_t(p.width) * std::uint64_t(g),
                        h = std::uint64_t(p.height) * std::uint64_t(g);
    // True for 2310 by 3300 pels at 300 per inch, as 2310 * 4 = 9240 and 3300 * 4 = 13200. The
    // size entries of the defaults, page and block are then left out, and the reader falls back on
    // the same two constants.
    const bool standard_size = w == standard_page_width && h == standard_page_height;
    const int sx = p.spacing_x ? p.spacing_x : 1, sy = p.spacing_y ? p.spacing_y : 1;
    const bool uncoded = p.data_type == 1;
    // Uncoded data wins over tiled here, so an uncoded tiled page carries code 3, not 5.
    const int c = uncoded ? coding_bits : p.tiled ? coding_group4_tiled : coding_group4;
    const bool offsets = p.offset_x != 0 || p.offset_y != 0;
    // Every version number but 32 takes this branch, which adds the 0x99 entries to the layout
    // descriptors and leaves out the list of tile types.
    const bool v33 = p.version != 32;
    const bool g_usual = (g >= 1 && g <= 6) || g == 8 || g == 12 || g == 16;
    const Bytes spacing = {0xA5, 0x08, 0xA0, 0x06, 0x02, 0x01, std::uint8_t(g), 0x02, 0x01, 0x01};
    // The vertical spacing goes first. The reader stores it as ratio_a and the horizontal one as
    // ratio_b, so its spacing_ratio comes out as sy / sx.
    const Bytes ratio = {0xA6, 0x06, 0x02, 0x01, std::uint8_t(sy), 0x02, 0x01, std::uint8_t(sx)};

    // Document profile.
    Bytes presentation;
    // A spacing of 6 alone adds nothing here, as it is among the usual values, but the defaults
    // further down still state it because it differs from 4. The reader thus gets the spacing from
    // one place or the other.
    if (p.pel_path != 0 || p.line_progression == 90 || !g_usual || sy != sx) {
        Bytes in;
        // Directions come in as degrees and are stored as quarter turns, so 90 becomes 1 and 270
        // becomes 3.
        if (p.pel_path != 0) in = in + Bytes{0x89, 0x01, std::uint8_t(p.pel_path / 90)};
        if (p.line_progression != 270) in = in + Bytes{0x8A, 0x01, 0x01};
        if (g != 4) in = in + spacing;
        if (sy != sx) in = in + ratio;
        presentation = tlv(0xA4, in);
    }
    Bytes block;
    if (w > standard_page_width || h > standard_page_height) block = dimension(0xA2, w, h);
    if (uncoded) block = block + Bytes{0xA3, 0x03, 0x80, 0x01, 0x00};
    block = block + presentation + measure_nested(0xA8, w, h);
    Bytes defaults_a0 = Bytes{0x80, 0x04, 0x58, 0x02, 0x07, 0x02};
    if (!standard_size) defaults_a0 = defaults_a0 + pair(0xA2, w, h) + measure_plain(0xA6, w, h);
    if (offsets) defaults_a0 = defaults_a0 + pair(0xA9, std::uint64_t(p.offset_x), std::uint64_t(p.offset_y));
    defaults_a0 = defaults_a0 + tlv(0xAA, tlv(0x86, coding_id(c)));
    Bytes defaults = tlv(0xA0, defaults_a0);
    // These are the values in which a page departs from what describe_page assumes when nothing is
    // stated: path 0, progression 3, spacing 4 and equal spacing both ways. A new non-default
    // property has to be added to this condition as well, or it is never written.
    if (p.pel_path != 0 || p.line_progression == 90 || g != 4 || sy != sx || uncoded) {
        Bytes in{0x80, 0x01, std::uint8_t(p.pel_path / 90)};
        if (p.line_progression == 90) in = in + Bytes{0x81, 0x01, 0x01};
        if (g != 4) in = in + spacing;
        if (sy != sx) in = in + ratio;
        if (uncoded) in = in + Bytes{0xA8, 0x03, 0x80, 0x01, 0x00};
        defaults = defaults + tlv(0xA2, in);
    }
    const Bytes characteristics =
        Bytes{0x81, 0x01, 0x00} + tlv(0xA2, block) + Bytes{0x84, 0x05, 0x2B, 0x0E, 0x0B, 0x01, 0x01} +
        Bytes{0xA5, 0x06, 0x06, 0x04, 0x58, 0x02, 0x07, 0x02} + Bytes{0x86, 0x01, 0x00} +
        tlv(0xA8, tlv(0x43, text(oda_version_text)) + tlv(0x44, text(oda_version_date))) +
        tlv(0xAA, defaults);
    // The notes stand in when there is no usable reference, and the fixed sentence when neither
    // will do, so the text is never empty.
    const std::string_view reference = chosen(p.document_reference, p.notes, no_reference);
    Bytes out = tlv(0xA0, Bytes{0x81, 0x01, 0x31} + tlv(0xA2, characteristics) +
                              tlv(0xA3, tlv(0xA7, tlv(0xA5, tlv(0x43, text(reference))))));

    // Document layout root.
    std::string pages;
    // Lists the page numbers as single digits with a space between, "0 1 2" for three pages. The
    // clamp to 10 keeps each number to one digit, which the reader needs because it counts pages
    // from the length of this text.
    for (int i = 0; i < std::clamp(p.page_count, 1, 10); ++i)
        pages += (i ? " " : "") + std::string(1, char('0' + i));
    Bytes root = Bytes{0x41, 0x01, '1'} + tlv(0xA0, tlv(0x12, digit_text(pages)));
    if (v33) root = root + Bytes{0x99, 0x05, 0x30, 0x03, 0x80, 0x01, '0'};
    out = out + tlv(0xA2, Bytes{0x02, 0x01, 0x00} + tlv(0x31, root));

    const int pg = 0;
    // Page.
    Bytes page = tlv(0x41, identifier(pg, 0)) + Bytes{0xA0, 0x03, 0x12, 0x01, '0'};
    if (v33) page = page + Bytes{0x99, 0x05, 0x30, 0x03, 0x80, 0x01, '2'};
    if (offsets) page = page + pair(0xAF, std::uint64_t(p.offset_x), std::uint64_t(p.offset_y));
    if (!standard_size) page = page + pair(0xA4, w, h) + measure_plain(0xB0, w, h);
    // The three bytes 02 01 and the object type must lead each descriptor; read_descriptor
    // compares them before it looks at the attribute set under tag 0x31.
    out = out + tlv(0xA2, Bytes{0x02, 0x01, 0x02} + tlv(0x31, page));
    // Frame.
    Bytes frame = tlv(0x41, identifier(pg, 1)) + Bytes{0xA0, 0x03, 0x12, 0x01, '0'};
    if (v33) frame = frame + Bytes{0x99, 0x06, 0x30, 0x03, 0x80, 0x02, '2', '8'};
    out = out + tlv(0xA2, Bytes{0x02, 0x01, 0x03} + tlv(0x31, frame));
    // Block.
    Bytes blk = tlv(0x41, identifier(pg, 2)) + Bytes{0xA1, 0x03, 0x12, 0x01, '0'};
    if (v33) blk = blk + Bytes{0x99, 0x06, 0x30, 0x03, 0x80, 0x02, '3', '0'};
    if (offsets) blk = blk + pair(0xA3, std::uint64_t(p.offset_x), std::uint64_t(p.offset_y));
    if (!standard_size) blk = blk + pair(0xA4, w, h);
    // An empty second choice is never picked, so the name falls straight back to the fixed text,
    // while the comments try the notes first.
    blk = blk + tlv(0x8E, text(chosen(p.user_visible_name, {}, no_name))) +
          tlv(0x88, text(chosen(p.user_readable_comments, p.notes, no_comments)));
    out = out + tlv(0xA2, Bytes{0x02, 0x01, 0x04} + tlv(0x31, blk));
    // Content portion header (indefinite length; the raster content and the end follow).
    Bytes coding = integer(0x80, std::uint64_t(p.width)) + integer(0x81, std::uint64_t(p.height));
    Bytes types;
    if (p.tiled) {
        coding = coding + Bytes{0xA8, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00};
        // One three-byte integer per tile, 02 01 and the type, all set to the same type at first.
        // The fixed entry size lets a caller change single types later without moving any other
        // byte.
        if (!v33)
            for (int t = 0; t < p.tiles; ++t)
                types = types + Bytes{0x02, 0x01, std::uint8_t(uncoded ? 5 : 6)};
        if (!types.empty()) coding = coding + tlv(0xA9, types);
    }
    // The types must stay last in coding, and coding last in the set, because the offset below is
    // counted back from the end of the set. With two coded tiles the list is 02 01 06 02 01 06;
    // tile_types_at points at the first 06 and the next value byte lies three further on.
    const Bytes set = tlv(0x31, tlv(0x40, identifier(pg, 3)) + tlv(0x86, coding_id(c)) + tlv(0xA2, coding));
    out = out + Bytes{0xA3, 0x80};
    if (!types.empty()) // the list ends the set: its first entry's value byte
        tile_types_at = out.size() + set.size() - types.size() + 2;
    out = out + set;
    // A sequence header with a four-byte length, written as zero. These are the last bytes of the
    // result, and oda_content_header steps over all six without looking at the length.
    if (p.tiled) out = out + Bytes{0x30, 0x84, 0x00, 0x00, 0x00, 0x00};
    return out;
}

// ---- Reading --------------------------------------------------------------------------------------

namespace {

// Error numbers of the reader.
namespace oda_error {
// No error may be numbered 0, as each() and its callers take 0 for success and go on.
constexpr int short_read = 1;
constexpr int characteristics_item = 2;
constexpr int defaults_item = 4;
constexpr int presentation_item = 5;
constexpr int profile_tag = 6;
constexpr int profile_length = 9;
constexpr int profile_item = 10;
constexpr int orientation_item = 11;
constexpr int defaults_presentation_item = 12;
constexpr int pel_path = 20;
constexpr int coding = 21;
constexpr int descriptor_tag = 23;
constexpr int root_type = 24;
constexpr int descriptor_length = 29;
constexpr int page_item = 34;
constexpr int frame_type = 36;
constexpr int block_item = 43;
constexpr int content_tag = 50;
constexpr int content_item = 51;
constexpr int raster_item = 53;
constexpr int spacing = 55;
} // namespace oda_error

// Contents is a view into the input buffer, not a copy, so an Element is valid only as long as
// that buffer.
struct Element {
    std::uint8_t tag = 0;
    std::span<const std::uint8_t> contents;
};

// Reads one element at pos; an indefinite length (only the content portion has one) gives the
// rest of the data as contents.
bool read_element(std::span<const std::uint8_t> b, std::size_t& pos, Element& e) {
    // On success with a definite length pos lands just after the element. On failure it may
    // already have moved past the tag and length bytes, so a caller can't retry from it.
    if (pos + 2 > b.size()) return false;
    e.tag = b[pos++];
    std::uint8_t first = b[pos++];
    std::size_t length = first;
    if (first & 0x80) {
        const int n = first & 0x7F;
        // Here pos stays at the start of the contents, since the end is not known; the next read
        // with the same pos sees the first element inside.
        if (n == 0) {
            e.contents = b.subspan(pos);
            return true;
        }
        // More than four length bytes are refused, which also keeps the shift below within 32
        // bits.
        if (n > 4 || pos + std::size_t(n) > b.size()) return false;
        length = 0;
        for (int i = 0; i < n; ++i)
            length = length << 8 | b[pos++];
    }
    // Compared by subtraction: pos can't exceed b.size() at this point, so the difference doesn't
    // wrap, whereas pos + length could on a 32-bit size.
    if (length > b.size() - pos) return false;
    e.contents = b.subspan(pos, length);
    pos += length;
    return true;
}

// Empty contents give 0, and bytes after the eighth are ignored.
std::uint64_t oda_get_uint(std::span<const std::uint8_t> b) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < b.size() && i < 8; ++i)
        v = v << 8 | b[i];
    return v;
}

// Calls f(element) for each element of contents; the first non-zero result stops the walk.
template <typename F> int each(std::span<const std::uint8_t> contents, F f) {
    std::size_t pos = 0;
    while (pos < contents.size()) {
        Element e;
        if (!read_element(contents, pos, e)) return oda_error::short_read;
        if (const int r = f(e)) return r;
    }
    return 0;
}

// The integers (tags 0x80 or 0x02) inside an element, descending into sequences.
void integers_in(std::span<const std::uint8_t> contents, std::vector<std::uint64_t>& out) {
    std::size_t pos = 0;
    while (pos < contents.size()) {
        Element e;
        if (!read_element(contents, pos, e)) return;
        if (e.tag == 0x80 || e.tag == 0x02 || e.tag == 0x81)
            out.push_back(oda_get_uint(e.contents));
        else if (e.tag == 0x30 || e.tag == 0xA0)
            integers_in(e.contents, out);
    }
}

// Optional members keep "not stated" apart from a stated 0; describe_page applies a default to the
// first and may refuse the second. One object serves the profile and the first page, so page
// values replace the profile's.
struct oda_page {
    std::optional<std::uint64_t> width_units, height_units, pels, lines;
    std::optional<int> pel_path, line_progression;
    std::optional<std::uint64_t> spacing_length, spacing_spaces, ratio_a, ratio_b;
    std::optional<std::uint64_t> clip_x, clip_y;
    std::optional<int> coding;
    bool tiled = false;
};

void take_size(oda_page& p, std::span<const std::uint8_t> contents) {
    std::vector<std::uint64_t> v;
    integers_in(contents, v);
    // With fewer than two numbers the size from an earlier descriptor stays in force.
    if (v.size() >= 2) p.width_units = v[0], p.height_units = v[1];
}

void take_spacing(oda_page& p, std::span<const std::uint8_t> contents) {
    std::vector<std::uint64_t> v;
    integers_in(contents, v);
    if (v.size() >= 1) p.spacing_length = v[0];
    if (v.size() >= 2) p.spacing_spaces = v[1];
}

void take_ratio(oda_page& p, std::span<const std::uint8_t> contents) {
    std::vector<std::uint64_t> v;
    integers_in(contents, v);
    if (v.size() >= 2) p.ratio_a = v[0], p.ratio_b = v[1];
}

int take_coding(oda_page& p, std::span<const std::uint8_t> id) {
    if (id.empty()) return oda_error::coding;
    // Only the last byte of the identifier is looked at: 58 03 07 06 gives 6. Whether the code is
    // a known one is checked later, in describe_page.
    p.coding = id.back();
    return 0;
}

int read_presentation(oda_page& p, std::span<const std::uint8_t> contents, bool block) {
    return each(contents, [&](const Element& e) -> int {
        // The same two directions have different tags in the profile and in a block, so the flag
        // selects the pair. It also selects the error number and whether a clipping entry is
        // allowed.
        const std::uint8_t path = block ? 0x80 : 0x89, progression = block ? 0x81 : 0x8A;
        if (e.tag == path)
            p.pel_path = int(oda_get_uint(e.contents));
        else if (e.tag == progression)
            p.line_progression = int(oda_get_uint(e.contents));
        else if (e.tag == 0xA5)
            take_spacing(p, e.contents);
        else if (e.tag == 0xA6)
            take_ratio(p, e.contents);
        else if (block && e.tag == 0xA4) {
            std::vector<std::uint64_t> v;
            integers_in(e.contents, v);
            // The third and fourth numbers are the far corner of the clipping area, counted from
            // 0; describe_page adds 1 to turn them into a size.
            if (v.size() >= 4) p.clip_x = v[2], p.clip_y = v[3];
        } else
            return block ? oda_error::raster_item : oda_error::orientation_item;
        return 0;
    });
}

int oda_read_profile(oda_page& p, std::span<const std::uint8_t> contents, OdaPageIn& out) {
    return each(contents, [&](const Element& e) -> int {
        switch (e.tag) {
        case 0x81:
        case 0x86:
            return 0;
        case 0xA3: { // document description: A7 A5 43 and the reference text
            std::span<const std::uint8_t> inner = e.contents;
            for (std::uint8_t want : {0xA7, 0xA5, 0x43}) {
                std::size_t pos = 0;
                Element x;
                // A description of some other shape is no error; the reference is then just left
                // as it was.
                if (!read_element(inner, pos, x) || x.tag != want) return 0;
                inner = x.contents;
            }
            out.document_reference.assign(inner.begin(), inner.end());
            return 0;
        }
        case 0xA2:
            return each(e.contents, [&](const Element& c) -> int {
                switch (c.tag) {
                case 0x81:
                case 0x84:
                case 0x86:
                case 0xA5:
                case 0xA8:
                    return 0;
                case 0xA2: // profile presentation block
                    return each(c.contents, [&](const Element& b) -> int {
                        if (b.tag == 0xA2 || b.tag == 0xA8)
                            take_size(p, b.contents);
                        else if (b.tag == 0xA4)
                            return read_presentation(p, b.contents, false);
                        else if (b.tag != 0xA3)
                            return oda_error::presentation_item;
                        return 0;
                    });
                case 0xAA: // defaults
                    // Two groups lie below: 0xA0 with page sizes and the coding, 0xA2 with
                    // directions and spacing. They are read after the presentation block when they
                    // follow it in the data, and then overwrite its values.
                    return each(c.contents, [&](const Element& d) -> int {
                        if (d.tag == 0xA0)
                            return each(d.contents, [&](const Element& a) -> int {
                                if (a.tag == 0xA2 || a.tag == 0xA6)
                                    take_size(p, a.contents);
                                else if (a.tag == 0xAA) {
                                    std::size_t pos = 0;
                                    Element id;
                                    if (!read_element(a.contents, pos, id)) return oda_error::defaults_item;
                                    return take_coding(p, id.contents);
                                } else if (a.tag != 0x80 && a.tag != 0xA9)
                                    return oda_error::defaults_item;
                                return 0;
                            });
                        if (d.tag == 0xA2)
                            return each(d.contents, [&](const Element& a) -> int {
                                if (a.tag == 0x80)
                                    p.pel_path = int(oda_get_uint(a.contents));
                                else if (a.tag == 0x81)
                                    p.line_progression = int(oda_get_uint(a.contents));
                                else if (a.tag == 0xA5)
                                    take_spacing(p, a.contents);
                                else if (a.tag == 0xA6)
                                    take_ratio(p, a.contents);
                                else if (a.tag != 0x8E && a.tag != 0xA8 && a.tag != 0xAD)
                                    return oda_error::defaults_presentation_item;
                                return 0;
                            });
                        return oda_error::defaults_item;
                    });
                default:
                    return oda_error::characteristics_item;
                }
            });
        default:
            return oda_error::profile_item;
        }
    });
}

// A descriptor (A2) of the given object type; its attribute set handed to f.
template <typename F>
int read_descriptor(std::span<const std::uint8_t> b, std::size_t& pos, int object_type, int type_error, F f) {
    // Moves pos past the whole descriptor, so anything after the attribute set inside it is
    // skipped. The size limit applies to the layout root alone, and the check for three bytes has
    // to come before contents[2] is compared.
    Element e;
    if (!read_element(b, pos, e)) return oda_error::short_read;
    if (e.tag != 0xA2) return oda_error::descriptor_tag;
    if (object_type == 0 && e.contents.size() >= descriptor_limit) return oda_error::descriptor_length;
    if (e.contents.size() < 3 || e.contents[0] != 0x02 || e.contents[1] != 0x01 ||
        e.contents[2] != object_type)
        return type_error;
    std::size_t at = 3;
    Element set;
    if (!read_element(e.contents, at, set) || set.tag != 0x31) return type_error;
    return each(set.contents, f);
}

} // namespace

// One page's descriptors (page, frame, block) and its content portion's attributes, from pos on;
// only the first page (first set) is taken into q and out, the others are read past. 0 or an
// error number.
int oda_read_page(std::span<const std::uint8_t> b, std::size_t& pos, bool first, oda_page& q,
                  OdaPageIn& out) {
    if (const int r =
            read_descriptor(b, pos, object_page, oda_error::page_item, [&](const Element& e) -> int {
                // The size tags appear again in the list below, so that later pages may carry them
                // without being refused although their values are dropped.
                if (first && (e.tag == 0xA4 || e.tag == 0xB0))
                    take_size(q, e.contents);
                else if (e.tag != 0x31 && e.tag != 0x99 && e.tag != 0x41 && e.tag != 0xA0 && e.tag != 0xAF &&
                         e.tag != 0xA4 && e.tag != 0xB0)
                    return oda_error::page_item;
                return 0;
            }))
        return r;
    if (const int r =
            read_descriptor(b, pos, object_frame, oda_error::frame_type, [](const Element&) { return 0; }))
        return r;
    if (const int r =
            read_descriptor(b, pos, object_block, oda_error::block_item, [&](const Element& e) -> int {
                switch (e.tag) {
                case 0x41:
                case 0xA1:
                case 0x91:
                case 0x99:
                case 0xB9:
                case 0xA3:
                    return 0;
                case 0x88:
                    if (first) out.user_readable_comments.assign(e.contents.begin(), e.contents.end());
                    return 0;
                case 0x8E:
                    if (first) out.user_visible_name.assign(e.contents.begin(), e.contents.end());
                    return 0;
                case 0xA4:
                    if (first) take_size(q, e.contents);
                    return 0;
                case 0xA6: {
                    std::size_t at = 0;
                    Element raster;
                    if (!read_element(e.contents, at, raster) || raster.tag != 0xA1)
                        return oda_error::raster_item;
                    return first ? read_presentation(q, raster.contents, true) : 0;
                }
                default:
                    return oda_error::block_item;
                }
            }))
        return r;
    // Content portion: its attribute set; the raster content follows it.
    if (pos + 2 > b.size()) return oda_error::short_read;
    if (b[pos] != tag_content_portion) return oda_error::content_tag;
    ++pos;
    const std::uint8_t l = b[pos++];
    // Skips the bytes of a long length; for the indefinite form 0x80 that is none. Should this
    // pass the end of the data, the next read_element reports it.
    if (l & 0x80) pos += std::size_t(l & 0x7F);
    Element set;
    if (!read_element(b, pos, set)) return oda_error::short_read;
    if (const int r = each(set.contents, [&](const Element& e) -> int {
            // On later pages the attributes are walked for their framing but not checked against
            // the known tags.
            if (!first) return 0;
            if (e.tag == 0x40) return 0;
            if (e.tag == 0x86) {
                // Replaces the coding given in the profile's defaults, which was read earlier.
                if (const int c = take_coding(q, e.contents)) return c;
                if (q.coding == coding_group4_tiled) q.tiled = true;
                return 0;
            }
            if (e.tag == 0xA2)
                return each(e.contents, [&](const Element& a) -> int {
                    if (a.tag == 0x80)
                        q.pels = oda_get_uint(a.contents);
                    else if (a.tag == 0x81)
                        q.lines = oda_get_uint(a.contents);
                    else if (a.tag == 0xA9) {
                        // Entries are three bytes each, 02 01 and the type, and an incomplete last
                        // one is dropped. Types are appended, so out must come in with an empty
                        // list.
                        for (std::size_t i = 0; i + 3 <= a.contents.size(); i += 3)
                            out.tile_types.push_back(a.contents[i + 2]);
                        q.tiled = q.tiled || !out.tile_types.empty();
                    } else if (a.tag != 0x82 && a.tag != 0xA8)
                        return oda_error::content_item;
                    return 0;
                });
            return oda_error::content_item;
        }))
        return r;
    return 0;
}

// The image of the first page, from what its descriptors gave; 0 or an error number.
int describe_page(const oda_page& p, OdaPageIn& out) {
    // Sizes are sought in order: the stated pel count, then the clipping corner plus 1 (1727 gives
    // 1728), then the page size in basic units divided by ratio_b. A ratio_b of 0 skips the
    // division and is refused below as a spacing error. Values too big for int are capped at
    // 0x7FFFFFFF.
    const std::uint64_t ratio_b = p.ratio_b.value_or(1);
    if (p.pels)
        out.width = int(std::min<std::uint64_t>(*p.pels, 0x7FFFFFFF));
    else if (p.clip_x)
        out.width = int(std::min<std::uint64_t>(*p.clip_x + 1, 0x7FFFFFFF));
    else if (ratio_b)
        out.width =
            int(std::min<std::uint64_t>(p.width_units.value_or(standard_page_width) / ratio_b, 0x7FFFFFFF));
    out.lines_given = p.lines.has_value();
    if (p.lines)
        out.height = int(std::min<std::uint64_t>(*p.lines, 0x7FFFFFFF));
    else if (p.clip_y)
        out.height = int(std::min<std::uint64_t>(*p.clip_y + 1, 0x7FFFFFFF));
    else if (ratio_b)
        out.height =
            int(std::min<std::uint64_t>(p.height_units.value_or(standard_page_height) / ratio_b, 0x7FFFFFFF));
    const int path = p.pel_path.value_or(0);
    // Keeps the table index in range. The negative test is needed because the value was narrowed
    // to int: FF FF FF FF in the data arrives as -1.
    if (path < 0 || path > 3) return oda_error::pel_path;
    static constexpr int upward[] = {6, 3, 5, 0}, downward[] = {4, 2, 7, 1};
    // Only a progression of 1 selects the upward table. Path 1 with the default progression 3
    // gives downward[1], which is 2.
    out.orientation = p.line_progression.value_or(3) == 1 ? upward[path] : downward[path];
    // With neither number stated, spacing_ratio keeps the value it came in with, so out must not
    // arrive with 0 there or the page is refused below.
    if (p.ratio_a && p.ratio_b)
        out.spacing_ratio = *p.ratio_b ? double(*p.ratio_a) / double(*p.ratio_b) : 0.0;
    else if (p.ratio_a)
        out.spacing_ratio = double(*p.ratio_a);
    else if (p.ratio_b)
        out.spacing_ratio = *p.ratio_b ? 1.0 / double(*p.ratio_b) : 0.0;
    // Density from the pel spacing in basic units; a spacing that gives no density is refused.
    std::uint64_t per_pel = 0;
    // Length divided by the number of spaces: 6 over 1 gives 6 units, hence 1200 / 6 = 200 per
    // inch. When nothing is stated the spacing is 4, which is 300 per inch, matching what the
    // writer leaves out. A zero divisor ends as per_pel 0 and is refused.
    if (p.spacing_length && p.spacing_spaces)
        per_pel = *p.spacing_spaces ? *p.spacing_length / *p.spacing_spaces : 0;
    else if (p.spacing_spaces)
        per_pel = *p.spacing_spaces ? 4 / *p.spacing_spaces : 0;
    else if (p.spacing_length)
        per_pel = *p.spacing_length;
    else
        per_pel = 4;
    if (per_pel == 0 || out.spacing_ratio == 0.0) return oda_error::spacing;
    out.density = int(units_per_inch / per_pel);
    // Without any coding in the data, data_type is left as the caller set it.
    if (p.coding) {
        if (*p.coding == coding_bits)
            out.data_type = 1;
        else if (*p.coding == coding_group4 || *p.coding == coding_group4_tiled)
            out.data_type = 24;
        else
            return oda_error::coding;
    }
    out.tiled = p.tiled;
    return 0;
}

int oda_read_descriptors(std::span<const std::uint8_t> b, OdaPageIn& out) {
    // Fills out step by step, so after an error it may hold part of the values; only a return of 0
    // makes it complete.
    oda_page p;
    std::size_t pos = 0;
    Element profile;
    if (!read_element(b, pos, profile)) return oda_error::short_read;
    if (profile.tag != tag_document_profile) return oda_error::profile_tag;
    if (profile.contents.size() >= descriptor_limit) return oda_error::profile_length;
    if (const int r = oda_read_profile(p, profile.contents, out)) return r;

    // An optional layout style, then the layout root.
    std::size_t look = pos;
    Element style;
    if (!read_element(b, look, style)) return oda_error::short_read;
    if (style.tag == tag_layout_style) pos = look;
    int pages = 1;
    const int root =
        read_descriptor(b, pos, object_layout_root, oda_error::root_type, [&](const Element& e) -> int {
            if (e.tag == 0xA0) {
                std::size_t at = 0;
                Element list;
                // Counts digits separated by single spaces: "0 1 2" has 5 bytes, and 5 / 2 + 1 =
                // 3. An empty list, or none at all, counts as one page.
                if (read_element(e.contents, at, list) && list.tag == 0x12)
                    pages = int(list.contents.size() / 2 + 1);
            }
            return 0;
        });
    if (root) return root;
    out.page_count = pages;
    for (int page = 0; page < pages; ++page)
        if (const int r = oda_read_page(b, pos, page == 0, p, out)) return r;
    // Offset just behind the last attribute set, where the content header is to be looked for.
    out.consumed = pos;
    return describe_page(p, out);
}

// Finds the octet string that holds the raster data. For 30 84 00 00 00 00 04 82 01 2C the
// sequence header takes 6 bytes, so header_bytes becomes 10 and length 300. The length is not
// compared with the size of b, so the caller must do that before using it.
bool oda_content_header(std::span<const std::uint8_t> b, std::size_t& header_bytes, std::uint64_t& length) {
    std::size_t pos = 0;
    if (b.size() >= 2 && b[0] == 0x30) { // a sequence around the content: its header is passed over
        pos = 2 + std::size_t(b[1] & 0x80 ? b[1] & 0x7F : 0);
    }
    if (pos + 2 > b.size() || b[pos] != 0x04) return false;
    ++pos;
    const std::uint8_t first = b[pos++];
    length = first;
    if (first & 0x80) {
        const int n = first & 0x7F;
        // An indefinite length is refused, since the caller needs a real byte count, and eight
        // bytes are the most that length can hold. On this path length has already been
        // overwritten, so it has meaning only when the result is true.
        if (n == 0 || n > 8 || pos + std::size_t(n) > b.size()) return false;
        length = 0;
        for (int i = 0; i < n; ++i)
            length = length << 8 | b[pos++];
    }
    header_bytes = pos;
    return true;
}

} // namespace cfl

/*
 * Reads and writes a symbol font as a set of one-bit images, one per glyph. Both open functions
 * attach a FontSpecs to the handle and fill its slot table, through which the rest is called. When
 * reading, the map and glyph records are loaded at open, while bitmap rows are fetched from the
 * file line by line. When writing, rows go straight to the file but the map, records and size word
 * stay in memory until sym_close. A writer therefore sets the glyph count first, then takes the
 * glyphs in ascending order and writes each one's lines from 0 down.
 */
#include "CFL/FONT/font_raster.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"

namespace cfl::font_raster {
namespace {

constexpr std::string_view unit_open = "CFL/FONT/open";
constexpr std::string_view unit_info = "CFL/FONT/info";
constexpr std::string_view unit_line = "CFL/FONT/line";
// Distance from byte 8, where the area word is stored, to the glyph records: 4 bytes for the word
// itself plus 256 for the map. With three glyphs the area word is 260 + 24 = 284, so the bitmaps
// start at byte 292, which equals records_at + 24.
constexpr std::uint32_t empty_bitmap_area = 260;
constexpr std::size_t bitmap_limit = 0xFFFF;

// One glyph record. The offset counts from the start of the bitmap area, not of the file. The
// bitmap may be smaller than its cell, with left and top placing it inside.
struct Glyph {
    std::uint16_t offset = 0;
    std::uint8_t width = 0, height = 0, left = 0, top = 0, cell_width = 0, cell_height = 0;
};

// State kept per open font. It starts with one default glyph, so a new file can be written without
// setting a count, and area_word begins with the value for that one record. file_bytes is measured
// when opening for reading and bounds the row reads.
struct FontSpecs : DriverSpecs {
    std::uint32_t size_word = 0;
    std::uint32_t area_word = empty_bitmap_area + record_bytes;
    std::array<std::uint8_t, 256> map{};
    std::vector<Glyph> glyphs{Glyph{}};
    std::vector<std::uint8_t> row;
    std::int64_t file_bytes = 0;
};

// The cast is unchecked, so it holds only once one of the open functions has stored a FontSpecs in
// the handle.
FontSpecs& specs(CFILE& h) {
    return static_cast<FontSpecs&>(*h.specs);
}

std::uint32_t le32(const std::uint8_t* p) {
    // The top byte is widened to unsigned before the shift, because a value of 128 or more moved
    // up by 24 would not fit a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rows are padded to whole bytes: width 8 takes 1 byte, width 9 takes 2 and width 0 takes none.
std::size_t row_bytes(int w) {
    return static_cast<std::size_t>((w + 7) / 8);
}

// Counts the non-null buffers among the first count bands, also stopping at the end of the span. A
// result of 1 guarantees that first_band finds that same buffer.
int count_bands(int count, Bands bands) {
    int n = 0;
    for (int i = 0; i < count && static_cast<std::size_t>(i) < bands.size(); ++i)
        if (bands[static_cast<std::size_t>(i)]) ++n;
    return n;
}
std::uint8_t* first_band(Bands bands) {
    for (std::uint8_t* b : bands)
        if (b) return b;
    return nullptr;
}

// Makes the bitmap fill its whole cell, with no left or top offset. The sizes are stored in bytes,
// so the handle's width and height must be within max_side; sym_set_hdr_data enforces that range.
void size_glyph(CFILE& h, Glyph& g) {
    g.width = g.cell_width = static_cast<std::uint8_t>(h.width);
    g.height = g.cell_height = static_cast<std::uint8_t>(h.height);
    g.left = g.top = 0;
}

// Builds one line of the cell from the matching bitmap row and returns the width, or 0 on failure.
// Once the glyph is found, current_line moves on even for a blank line or a failed read.
int sym_get_line(CFILE& h, int count, Bands bands) {
    FontSpecs& s = specs(h);
    if (count_bands(count, bands) != 1) {
        fail(h, status::feature_reserved, unit_line, __LINE__, "one line buffer");
        return 0;
    }
    std::uint8_t* out = first_band(bands);
    const std::size_t a = static_cast<std::size_t>(h.active_image);
    if (a >= s.glyphs.size()) {
        fail(h, status::no_such_image, unit_line, __LINE__, "glyph");
        return 0;
    }
    const Glyph& g = s.glyphs[a];
    const int w = h.width;
    // The output line is made of whole 16-bit words, so width 17 clears 4 bytes. Clearing first
    // lets the loop below set only the dark pixels.
    std::memset(out, 0, static_cast<std::size_t>(w + 15) / 16 * 2);
    const int row = h.current_line - g.top;
    ++h.current_line;
    if (row < 0 || row >= g.height) return w;
    const std::size_t n = row_bytes(g.width);
    s.row.resize(n);
    // The area word counts from byte 8, hence the 8 added here. Summing in 64 bits keeps a large
    // area word from the file from wrapping round before it is compared with the file size.
    const std::int64_t at = std::int64_t(s.area_word) + 8 + g.offset + std::int64_t(row) * std::int64_t(n);
    if (at + std::int64_t(n) > s.file_bytes || h.io_handle->io_seek(at, SeekFrom::start) != 0 ||
        h.io_handle->io_read(s.row.data(), 1, n) != n) {
        fail(h, status::read_failed, unit_line, __LINE__, "glyph row");
        return 0;
    }
    for (int x = 0; x < g.width; ++x) {
        // The file keeps the leftmost pixel in the lowest bit; the output keeps it in the highest
        // bit of a word stored low byte first. Pixel 10 with left 0 is thus read from byte 1, bit
        // 2, and sets 0x20 in output byte 0.
        if (!((s.row[static_cast<std::size_t>(x >> 3)] >> (x & 7)) & 1)) continue;
        const int px = x + g.left;
        // A bitmap reaching past the right edge of the cell is cut here, as the output line has
        // room only for the cell width.
        if (px >= w) break;
        out[2 * (px >> 4) + ((px & 15) < 8 ? 1 : 0)] |= static_cast<std::uint8_t>(0x80 >> (px & 7));
    }
    return w;
}

// Writes nothing to the file: it settles the area word, map entry and size of the active glyph and
// marks the header as present. The bytes themselves go out in sym_close.
int sym_write_header(CFILE& h) {
    FontSpecs& s = specs(h);
    const std::size_t a = static_cast<std::size_t>(h.active_image);
    if (h.active_image < 0 || a >= s.glyphs.size()) {
        fail(h, status::no_such_image, unit_info, __LINE__, "glyph");
        return 1;
    }
    s.area_word = static_cast<std::uint32_t>(record_bytes * s.glyphs.size()) + empty_bitmap_area;
    // Map entries are glyph number plus 1, since 0 means that a character has no glyph. Here
    // character code a gets glyph a.
    s.map[a] = static_cast<std::uint8_t>(a + 1);
    size_glyph(h, s.glyphs[a]);
    h.flags |= flag::header_exists;
    return 0;
}

// Packs one line and writes it at the current file position, returning the width or 0. It leaves
// current_line as it is, unlike sym_get_line.
int sym_put_line(CFILE& h, int count, Bands bands) {
    FontSpecs& s = specs(h);
    h.status = 0;
    if (count_bands(count, bands) != 1) {
        fail(h, status::feature_reserved, unit_line, __LINE__, "one line buffer");
        return 0;
    }
    if (!(h.flags & flag::header_exists) && sym_write_header(h)) return 0;
    const std::size_t a = static_cast<std::size_t>(h.active_image);
    if (a >= s.glyphs.size() || h.current_line < 0 || h.current_line >= h.height) {
        fail(h, status::past_end, unit_line, __LINE__, "glyph line");
        return 0;
    }
    Glyph& g = s.glyphs[a];
    // The row length comes from the cell width, while sym_get_line uses the bitmap width. They
    // agree for written glyphs because both are set together.
    const std::size_t n = row_bytes(g.cell_width);
    if (h.current_line == 0) {
        std::size_t offset = 0;
        if (a > 0) {
            // The start derives from the previous glyph, whose offset and size must be final by
            // now. After a glyph at offset 0 that is 5 wide and 7 high, the end is 7, rounded up
            // to the even offset 8.
            const Glyph& p = s.glyphs[a - 1];
            offset = p.offset + row_bytes(p.cell_width) * p.cell_height;
            offset += offset & 1;
        }
        // Bitmap offsets are 16-bit: a bitmap that would start or end past them is refused.
        if (offset + n * g.cell_height > bitmap_limit) {
            fail(h, status::bad_image_size, unit_line, __LINE__, "bitmap area full");
            return 0;
        }
        g.offset = static_cast<std::uint16_t>(offset);
        h.io_handle->io_seek(static_cast<std::int64_t>(records_at + record_bytes * s.glyphs.size() + offset),
                             SeekFrom::start);
    }
    const std::uint8_t* in = first_band(bands);
    s.row.assign(n, 0);
    // The reverse of the bit conversion in sym_get_line: pixel 0 comes from the top bit of input
    // byte 1 and goes to bit 0 of the row.
    for (int x = 0; x < g.cell_width; ++x)
        if ((in[2 * (x >> 4) + ((x & 15) < 8 ? 1 : 0)] >> (7 - (x & 7))) & 1)
            s.row[static_cast<std::size_t>(x >> 3)] |= static_cast<std::uint8_t>(1 << (x & 7));
    if (h.io_handle->io_write(s.row.data(), 1, n) != n) {
        fail(h, status::write_failed, unit_line, __LINE__, "glyph row");
        return 0;
    }
    return h.width;
}

// Sets the number of glyph records; it does nothing on a file that is not writable. The count
// decides where the bitmaps begin, so it must be settled before the first line is written, or rows
// already in the file would no longer match their offsets.
int sym_set_number_of_images(CFILE& h, int n) {
    FontSpecs& s = specs(h);
    if (!h.may_write()) return 0;
    if (n < 1 || n > max_glyphs) {
        fail(h, status::bad_field_value, unit_info, __LINE__, "glyph count");
        return 1;
    }
    if (n > 1) h.flags |= flag::multi_image;
    s.glyphs.resize(static_cast<std::size_t>(n));
    s.area_word = record_bytes * static_cast<std::uint32_t>(n) + empty_bitmap_area;
    std::uint8_t w[4];
    put32(w, s.area_word);
    h.io_handle->io_seek(8, SeekFrom::start);
    if (h.io_handle->io_write(w, 1, 4) != 4) {
        fail(h, status::write_failed, unit_info, __LINE__, "header");
        return 1;
    }
    return 0;
}

int sym_set_active_image(CFILE& h, int i) {
    FontSpecs& s = specs(h);
    if (i < 0 || static_cast<std::size_t>(i) >= s.glyphs.size()) {
        fail(h, status::no_such_image, unit_info, __LINE__, "glyph");
        return 1;
    }
    h.current_line = 0;
    h.active_image = i;
    Glyph& g = s.glyphs[static_cast<std::size_t>(i)];
    if (h.may_write()) {
        s.map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
        // Glyph 0 is left out because sym_write_header and the size fields set it; coming back to
        // it keeps its recorded size. Selecting a later glyph again gives it whatever size the
        // handle has then.
        if (i > 0) size_glyph(h, g);
    } else {
        h.width = g.cell_width;
        h.height = g.cell_height;
    }
    h.bands = 1;
    h.bits = 1;
    s.row.clear();
    return 0;
}

int get_number_of_images(CFILE& h) {
    return (h.flags & flag::multi_image) ? static_cast<int>(specs(h).glyphs.size()) : 1;
}

// Answers from constants, as the font stores none of these fields. A result of 1 tells the caller
// that the field is not handled here.
int sym_get_hdr_data(CFILE&, int id, HdrValue& v) {
    switch (id) {
    case field::matrix:
        v.doubles.assign(16, 0.0);
        return 0;
    case field::header_value_b:
        v.integer = 4;
        return 0;
    case field::colour_table_type:
    case field::colour_table_entries:
    case field::packet_length:
    case field::header_value_a:
    case field::line_header_flag:
    case field::tile_width:
    case field::tiles_across:
    case field::tiles_down:
    case field::overview_count:
    case field::overview_reduction:
    case field::spare_after_colour_table:
    case field::spare_after_packets:
    case field::particular_1:
        v.integer = 0;
        return 0;
    default:
        v.integer = 0;
        return 1;
    }
}

// Whatever the field, the handle is first put back to one band of one bit. A width or height also
// goes to the active glyph's bitmap and cell, so the two stay equal.
int sym_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    FontSpecs& s = specs(h);
    h.bands = 1;
    h.bits = 1;
    const bool fixed = h.may_read() && (h.flags & flag::header_exists);
    if (fixed && id >= 1 && id <= 3) return 0;
    const std::size_t a = static_cast<std::size_t>(h.active_image);
    switch (id) {
    case field::width:
    case field::height:
        // The limit keeps the byte casts below from losing bits; 0 is accepted.
        if (v.integer < 0 || v.integer > max_side) {
            fail(h, status::bad_image_size, unit_info, __LINE__, "glyph size");
            return 1;
        }
        (id == field::width ? h.width : h.height) = v.integer;
        if (a < s.glyphs.size()) {
            Glyph& g = s.glyphs[a];
            if (id == field::width)
                g.width = g.cell_width = static_cast<std::uint8_t>(v.integer), g.left = 0;
            else
                g.height = g.cell_height = static_cast<std::uint8_t>(v.integer), g.top = 0;
        }
        return 0;
    case field::data_type:
        if (v.integer != data_type::bilevel) {
            fail(h, status::bad_data, unit_info, __LINE__, "data type");
            return 1;
        }
        h.data_type = data_type::bilevel;
        return 0;
    case field::image_count:
        return sym_set_number_of_images(h, v.integer);
    default:
        return 1;
    }
}

int sym_get_stat(CFILE& h, cfl_stat& st) {
    HdrValue orientation;
    sym_get_hdr_data(h, field::header_value_b, orientation);
    st.stat_bits = 1;
    st.header_value_b = orientation.integer;
    st.stat_vlt_type = 0;
    st.stat_vlt_entries = 0;
    return 0;
}

/// The record's size and data type, taken as the header fields would be; a file read with its
/// header in place keeps its own.
int sym_set_stat(CFILE& h, const cfl_stat& st) {
    if (h.may_read() && (h.flags & flag::header_exists)) return 0;
    HdrValue v;
    v.integer = st.stat_width;
    // The first refused field ends the call, so a width already accepted stays set when the height
    // is refused.
    if (sym_set_hdr_data(h, field::width, v)) return 1;
    v.integer = st.stat_height;
    if (sym_set_hdr_data(h, field::height, v)) return 1;
    v.integer = st.stat_data_type;
    return sym_set_hdr_data(h, field::data_type, v);
}

// Completes a written file: first the area word, map and records from byte 8 on, then the size
// word at byte 4. Files not open for writing are left alone.
void sym_close(CFILE& h) {
    if (!h.specs || !h.may_write() || !h.io_handle) return;
    FontSpecs& s = specs(h);
    if (!(h.flags & flag::header_exists) && sym_write_header(h)) return;
    std::vector<std::uint8_t> out(4 + 256 + record_bytes * s.glyphs.size());
    put32(out.data(), s.area_word);
    std::memcpy(out.data() + 4, s.map.data(), 256);
    for (std::size_t i = 0; i < s.glyphs.size(); ++i) {
        const Glyph& g = s.glyphs[i];
        // The buffer starts at file byte 8, so its position 260 is records_at in the file.
        std::uint8_t* p = out.data() + 260 + record_bytes * i;
        p[0] = static_cast<std::uint8_t>(g.offset);
        p[1] = static_cast<std::uint8_t>(g.offset >> 8);
        const std::uint8_t rest[6] = {g.width, g.height, g.left, g.top, g.cell_width, g.cell_height};
        std::memcpy(p + 2, rest, 6);
    }
    h.io_handle->io_seek(8, SeekFrom::start);
    if (h.io_handle->io_write(out.data(), 1, out.size()) != out.size() || h.io_handle->io_flush() != 0) {
        fail(h, status::write_failed, unit_info, __LINE__, "glyph table");
        return;
    }
    // The length is measured after the table is written, so that a font without any bitmap rows
    // still counts its records. One 8 by 8 glyph gives 268 + 8 + 8 = 284 bytes and a size word of
    // 276.
    h.io_handle->io_seek(0, SeekFrom::end);
    const std::int64_t size = h.io_handle->io_tell();
    std::uint8_t w[4];
    put32(w, static_cast<std::uint32_t>(size - 8));
    h.io_handle->io_seek(4, SeekFrom::start);
    if (h.io_handle->io_write(w, 1, 4) != 4) fail(h, status::write_failed, unit_info, __LINE__, "size");
}

int seek(CFILE& h, int line) {
    h.status = 0;
    if ((h.flags & flag::squetch) && h.squetch) {
        line = squetch_seek(h, line);
        if (line < 0) return 1;
    }
    if (line < 0 || line >= h.height) {
        fail(h, status::past_end, unit_line, __LINE__, "glyph line");
        return 1;
    }
    h.current_line = line;
    return 0;
}

// One table serves both reading and writing, so functions that differ between the two test
// may_read or may_write themselves.
void install_slots(CFILE& h) {
    FormatSlots& t = h.slots;
    t.Getline = getline_default;
    t.Get_line = sym_get_line;
    t.Putline = sym_put_line;
    t.Put_line = sym_put_line;
    t.Seek = seek;
    t.Rewind = [](CFILE& f) { f.current_line = 0; };
    t.Get_hdr_data = sym_get_hdr_data;
    t.Set_hdr_data = sym_set_hdr_data;
    t.Get_stat = sym_get_stat;
    t.Set_stat = sym_set_stat;
    t.Get_vlt = [](CFILE&, std::vector<cfl_vlt_entry>& out) {
        out.clear();
        return 0;
    };
    t.Get_format = [](CFILE&) { return data_type::bilevel; };
    t.Wrt_hdr = sym_write_header;
    t.Get_number_of_images = get_number_of_images;
    t.Set_number_of_images = sym_set_number_of_images;
    t.Set_active_image = sym_set_active_image;
    t.Randomize = [](CFILE&) { return 0; };
    t.Close = sym_close;
}

Detect cfl_is_sym(const DetectInput& in) {
    return std::memcmp(in.bytes.data(), "FONT", 4) == 0 ? Detect::yes : Detect::no;
}

// Loads everything but the bitmaps. The reference s stays valid after the move, since only
// ownership passes to the handle.
bool cfl_open_sym(CFILE& h, std::string_view, bool) {
    auto owned = std::make_unique<FontSpecs>();
    FontSpecs& s = *owned;
    h.specs = std::move(owned);
    h.io_handle->io_seek(0, SeekFrom::end);
    s.file_bytes = h.io_handle->io_tell();
    h.io_handle->io_seek(0, SeekFrom::start);
    std::uint8_t head[records_at];
    if (h.io_handle->io_read(head, 1, records_at) != records_at) {
        fail(h, status::read_failed, unit_open, __LINE__, "header");
        return false;
    }
    s.size_word = le32(head + 4);
    s.area_word = le32(head + 8);
    std::memcpy(s.map.data(), head + map_at, 256);
    // The number of records is not stored in the file, so it is taken as the number of non-zero
    // map entries.
    const std::size_t count = static_cast<std::size_t>(
        std::count_if(s.map.begin(), s.map.end(), [](std::uint8_t m) { return m != 0; }));
    // Every map entry must name one of the glyph records.
    for (std::uint8_t m : s.map)
        if (m > count) {
            fail(h, status::bad_data, unit_open, __LINE__, "character map");
            return false;
        }
    // An empty map passes the loop above, so it is refused here, before glyph 0 supplies the image
    // size.
    if (count == 0) {
        fail(h, status::bad_data, unit_open, __LINE__, "no glyphs");
        return false;
    }
    std::vector<std::uint8_t> rec(record_bytes * count);
    if (h.io_handle->io_read(rec.data(), 1, rec.size()) != rec.size()) {
        fail(h, status::read_failed, unit_open, __LINE__, "glyph records");
        return false;
    }
    s.glyphs.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = rec.data() + record_bytes * i;
        s.glyphs[i] = {static_cast<std::uint16_t>(p[0] | p[1] << 8), p[2], p[3], p[4], p[5], p[6], p[7]};
    }
    h.data_type = data_type::bilevel;
    h.width = s.glyphs[0].cell_width;
    h.height = s.glyphs[0].cell_height;
    h.bits = 1;
    h.bands = 1;
    if (count > 1) h.flags |= flag::multi_image;
    h.standard = standard::symbol_font;
    h.active_overview = -2;
    install_slots(h);
    return true;
}

// Reserves the first 268 bytes with the size word and map still zero; sym_close fills them in.
int cfl_open_sym_w(CFILE& h) {
    h.specs = std::make_unique<FontSpecs>();
    FontSpecs& s = specs(h);
    std::uint8_t head[records_at] = {'F', 'O', 'N', 'T'};
    put32(head + 8, s.area_word);
    h.io_handle->io_seek(0, SeekFrom::start);
    if (h.io_handle->io_write(head, 1, sizeof head) != sizeof head) {
        fail(h, status::write_failed, unit_open, __LINE__, "header");
        return 1;
    }
    h.data_type = data_type::bilevel;
    h.bits = 1;
    h.bands = 1;
    install_slots(h);
    return 0;
}

const FormatDriver font_driver{.name = "symbol font",
                               .standard = standard::symbol_font,
                               .detect = cfl_is_sym,
                               .open_read = cfl_open_sym,
                               .open_write = cfl_open_sym_w};

} // namespace

const FormatDriver& driver() {
    return font_driver;
}

} // namespace cfl::font_raster

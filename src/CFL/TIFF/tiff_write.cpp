/*
 * Turns lines, tiles or whole source strips given to a CFILE into a little-endian TIFF file.
 * Header fields and stats describe a record, planning fixes its strip or tile layout and tables,
 * and rows are then converted to the file's form, gathered per strip, coded and appended at the
 * end of the file. A directory goes out either before the data, with its tables patched later, or
 * when the image is left or the handle closed. The slots share the TiffWriter behind the handle,
 * whose current record they work on. Reading back rebuilds the reader's description from that
 * record when writing has made it stale, and the copy functions at the end fill records straight
 * from another TIFF handle.
 */
#include "CFL/TIFF/tiff_write.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "CFL/CCITT/ccitt.hpp"
#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/open.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/TIFF/tiff.hpp"
#include "CFL/TIFF/tiff_coding.hpp"
#include "CFL/TIFF/tiff_specs.hpp"
#include "CFL/TIFF/tiff_strips.hpp"

namespace cfl {
namespace {

constexpr std::string_view unit_open = "tifopen";
constexpr std::string_view unit_header = "tifwrthd";
constexpr std::string_view unit_lines = "tifputli";
constexpr std::string_view unit_tiles = "tifputti";
constexpr std::string_view unit_info = "tifinfo";
constexpr std::string_view unit_multi = "tifmulti";
constexpr std::string_view unit_overview = "tifov";

// As the rows asked for a strip, this value means one strip for the whole image. tif_plan_strips
// tests it before its range check, since it would otherwise count as more rows than the image has
// and get the default strip size. A header field value of -1 converts to it.
constexpr std::uint32_t all_rows = 0xFFFFFFFF;
// The file header: two byte-order letters, the 16-bit number 42, and at byte 4 the offset of the
// first directory, which tif_write_ifd fills in when it links that directory.
constexpr std::int64_t header_bytes = 8;
// Offsets, byte counts and directory links are stored in 32 bits, so no block may end beyond this
// position, counted from the header offset.
constexpr std::int64_t largest_offset = 0xFFFFFFFF;
constexpr std::uint16_t packet_type_transform = 2;
constexpr std::uint16_t packet_subtype_matrix = 10;
// The matrix packet's body length in 16-bit words: 16 doubles of four words each. The four words
// of the packet's own head are not counted.
constexpr std::uint16_t matrix_packet_words = 64;
// tif_build_ifd declares this many longs while it fills the value from the record's flag words, so
// the two sizes have to agree. At 64 bytes the value is stored outside the directory entry.
constexpr std::size_t flag_word_count = 16;
constexpr std::int32_t spare_words = 4096;
constexpr int colour_table_type_rgb = 2;

// Header fields the driver takes beyond the core's names.
namespace tiff_field {
constexpr int compression = 501;
constexpr int predictor = 502;
constexpr int planar_configuration = 503;
constexpr int photometric = 504;
constexpr int rows_per_strip = 505;
} // namespace tiff_field

// Tags the writer writes itself: a user tag may not stand beside them.
constexpr std::uint16_t own_tags[] = {tiff_tag::new_subfile_type,  tiff_tag::image_width,
                                      tiff_tag::image_length,      tiff_tag::bits_per_sample,
                                      tiff_tag::compression,       tiff_tag::photometric,
                                      tiff_tag::strip_offsets,     tiff_tag::orientation,
                                      tiff_tag::samples_per_pixel, tiff_tag::rows_per_strip,
                                      tiff_tag::strip_byte_counts, tiff_tag::x_resolution,
                                      tiff_tag::y_resolution,      tiff_tag::planar_configuration,
                                      tiff_tag::resolution_unit,   tiff_tag::predictor,
                                      tiff_tag::colour_map,        tiff_tag::tile_width,
                                      tiff_tag::tile_length,       tiff_tag::tile_offsets,
                                      tiff_tag::tile_byte_counts,  tiff_tag::application_packets,
                                      tiff_tag::flag_words};

// The cast is unchecked: it holds for handles whose specs were made by cfl_open_tif_w. The copy
// functions, which are given handles from elsewhere, ask is_tiff_writer first.
TiffWriter& writer(CFILE& h) {
    return static_cast<TiffWriter&>(*h.specs);
}

// Bytes of one value of a directory type; the default covers the one-byte types. A rational counts
// as 8 here, although get_user_tag reads it as two words of 4.
int type_size(std::uint16_t type) {
    switch (type) {
    case tiff_type::short_:
        return 2;
    case tiff_type::long_:
        return 4;
    case tiff_type::rational:
        return 8;
    default:
        return 1;
    }
}

// Takes the low 16 bits of v and drops the rest, low byte first whatever the machine's order. le32
// builds on it: 0x11223344 is stored as 44 33 22 11.
void le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

bool is_ccitt(int compression) {
    return compression == tiff_compression::modified_huffman || compression == tiff_compression::group3 ||
           compression == tiff_compression::group4;
}

// ---- File access ----------------------------------------------------------------------------

// Writes bytes at a position relative to the header offset.
bool write_at(CFILE& h, std::int64_t position, std::span<const std::uint8_t> bytes, int line) {
    // An empty span only moves the file position. After a write the position is left behind the
    // patched bytes, so callers that patch older parts of the file seek back to its end before
    // they return.
    if (!h.io_handle || seek_image(h, position) != 0 ||
        (!bytes.empty() && h.io_handle->io_write(bytes.data(), 1, bytes.size()) != bytes.size())) {
        fail(h, status::write_failed, unit_header, line, "tiff write");
        return false;
    }
    return true;
}

// Appends bytes at the end of the file; position receives where they start. Offsets must fit the
// 32-bit fields of the directory.
bool append(CFILE& h, std::span<const std::uint8_t> bytes, std::int64_t& position, int line) {
    // Seeks to the end by itself, so it does not depend on where an earlier read or patch left the
    // stream. An empty span writes nothing but still reports the end position, which append_copied
    // uses.
    if (!h.io_handle || h.io_handle->io_seek(0, SeekFrom::end) != 0) {
        fail(h, status::write_failed, unit_lines, line, "tiff append");
        return false;
    }
    // The stream counts from the start of the file, while directories and seek_image count from
    // the header offset; the difference is taken here so that the result can be stored as it is.
    position = h.io_handle->io_tell() - h.header_offset;
    // The end of the block is tested, not just its start. With the file at 4294967290, five more
    // bytes end exactly on the limit and pass, while six are refused before anything is written.
    if (position < 0 || position + std::int64_t(bytes.size()) > largest_offset) {
        fail(h, status::write_failed, unit_lines, line, "tiff file beyond 4 GB");
        return false;
    }
    if (!bytes.empty() && h.io_handle->io_write(bytes.data(), 1, bytes.size()) != bytes.size()) {
        fail(h, status::write_failed, unit_lines, line, "tiff write");
        return false;
    }
    return true;
}

// ---- Description and plan ---------------------------------------------------------------------

bool has_colour_source(const CFILE& h) {
    // 768 bytes are 256 entries of three bytes, so a shorter 8-bit table does not count as a
    // source. One 16-bit entry is enough, because fill_colour_map supplies a grey ramp for the
    // slots that are not given.
    return h.colour_table.size() >= 768 || !h.colour_map16.empty();
}

// The data type chosen for writing sets bits, samples, photometric interpretation and coding.
int tif_set_data_type(CFILE& h, TiffOutImage& rec, int t) {
    // Replaces the record's coding with the one the type implies, so a coding chosen separately
    // must be set after this call, as tif_set_stat does. Both the record and the handle's bands,
    // bits, compression and data type are updated. The refused range returns 1 before anything has
    // changed.
    if (t >= data_type::samples64a && t <= data_type::samples128) {
        fail(h, status::feature_tiff, unit_info, __LINE__, "tiff data type");
        return 1;
    }
    int bands = 1, bits = 8;
    if (is_bilevel_type(t)) {
        bits = 1;
    } else if (t == data_type::samples16) {
        bits = 16;
    } else if (t == data_type::samples32a || t == data_type::samples32b) {
        bits = 32;
    } else if (is_three_band_type(t)) {
        bands = 3;
        rec.photometric = tiff_photometric::rgb;
    } else if (is_four_band_type(t)) {
        bands = 4;
        rec.photometric = tiff_photometric::cmyk;
    }
    // An RGB or CMYK interpretation left from an earlier type makes no sense for one band and
    // falls back to black-is-zero. Another interpretation already chosen for one band is kept.
    if (bands == 1 && (rec.photometric == tiff_photometric::rgb || rec.photometric == tiff_photometric::cmyk))
        rec.photometric = tiff_photometric::black_is_zero;
    // The sample depth is not considered yet: a 16-bit image with colours becomes palette here,
    // and tif_plan_strips turns it back into black-is-zero once the depth is final.
    if (bands == 1 && (has_colour_source(h) || rec.colour_map_wanted))
        rec.photometric = tiff_photometric::palette;
    switch (t) {
    case data_type::bilevel_runs:
    case data_type::grey_runs:
        rec.compression = tiff_compression::packbits;
        break;
    case data_type::ccitt_g3:
        rec.compression = tiff_compression::modified_huffman;
        break;
    case data_type::ccitt_g4:
        rec.compression = tiff_compression::group4;
        break;
    case data_type::rgb_compressed:
    case data_type::grey_compressed:
    case data_type::rgba_compressed:
        rec.compression = tiff_compression::lzw;
        break;
    default:
        rec.compression = tiff_compression::none;
        break;
    }
    h.bands = bands;
    h.bits = bits;
    h.compression = rec.compression;
    h.data_type = t;
    // Depth and sample count enter into the row size and the number of strips, so the layout is
    // worked out again at the next use.
    rec.planned = false;
    return 0;
}

// Bytes of one row in one plane, rounded up to a whole byte: 10 bilevel pixels give (10 + 7) / 8 =
// 2 bytes. The product is formed in 64 bits so that wide rows of several samples do not overflow.
std::uint64_t row_bytes(const TiffOutImage& rec, std::uint32_t pixels) {
    return (std::uint64_t(pixels) * std::uint64_t(rec.bits) * std::uint64_t(rec.samples_in_plane()) + 7) / 8;
}

// The last strip holds just the rows that are left: for 100 rows in strips of 30, strip 3 starts
// at row 90 and has 10. A strip index past the image gives 0, because the start is clamped to the
// height before subtracting. Tiles have their full length even at the lower edge.
std::uint32_t rows_in_strip(const TiffOutImage& rec, std::uint32_t strip) {
    if (rec.tiled) return rec.tile_length;
    const std::uint64_t first = std::uint64_t(strip) * rec.rows;
    return std::uint32_t(
        std::min<std::uint64_t>(rec.rows, rec.height - std::min<std::uint64_t>(first, rec.height)));
}

// Builds the map as the file stores it: all reds, then all greens, then all blues, each run 2^bits
// entries long. A record that is not palette, or has more than 8 bits, ends up with an empty map,
// and tif_build_ifd then writes no colour map entry.
void fill_colour_map(const CFILE& h, TiffOutImage& rec) {
    rec.colour_map.clear();
    if (rec.photometric != tiff_photometric::palette || rec.bits > 8) return;
    const std::size_t e = std::size_t(1) << rec.bits;
    rec.colour_map.assign(3 * e, 0);
    for (std::size_t i = 0; i < e; ++i) {
        // A grey ramp over the full 16-bit range stands in slots that get no colour. With 4 bits
        // there are 16 entries, and entry 1 is 65535 / 15 = 4369.
        const auto ramp = std::uint16_t(e > 1 ? i * 65535 / (e - 1) : 0);
        rec.colour_map[i] = rec.colour_map[e + i] = rec.colour_map[2 * e + i] = ramp;
    }
    // The 16-bit entries win over the 8-bit table when both are there. They may come in any order
    // and leave gaps; a slot past the end is skipped, since its red would land among the greens.
    if (!h.colour_map16.empty()) {
        for (const cfl_vlt_entry& v : h.colour_map16) {
            if (v.slot >= e) continue;
            rec.colour_map[v.slot] = v.red;
            rec.colour_map[e + v.slot] = v.green;
            rec.colour_map[2 * e + v.slot] = v.blue;
        }
    } else if (h.colour_table.size() >= 768) {
        for (std::size_t i = 0; i < e && i < 256; ++i) {
            // Multiplying by 257 repeats the byte in both halves of the 16-bit value, so 255
            // becomes 65535 and 0 stays 0.
            rec.colour_map[i] = std::uint16_t(h.colour_table[3 * i] * 257);
            rec.colour_map[e + i] = std::uint16_t(h.colour_table[3 * i + 1] * 257);
            rec.colour_map[2 * e + i] = std::uint16_t(h.colour_table[3 * i + 2] * 257);
        }
    }
}

// Sets the strip or tile layout of the record from the handle. false with the status set when the
// image has no size yet or a layout that cannot be written.
bool tif_plan_strips(CFILE& h, TiffOutImage& rec) {
    // The plan is made once and kept until a setter clears the flag. Planning again zeroes the
    // offset tables and drops the strips still being gathered, so clearing the flag after data has
    // been stored loses track of where that data lies.
    if (rec.planned) return true;
    if (rec.width == 0 || rec.height == 0) {
        fail(h, status::bad_image_size, unit_header, __LINE__, "tiff image size");
        return false;
    }
    // Sample count comes from the handle's data type, while the depth comes from the handle's bits
    // where the type leaves a choice. A depth the writer does not know is taken as 8.
    const int t = h.data_type;
    rec.bilevel = is_bilevel_type(t);
    rec.samples = is_three_band_type(t) ? 3 : is_four_band_type(t) ? 4 : 1;
    if (rec.bilevel)
        rec.bits = 1;
    else if (rec.samples > 1)
        rec.bits = h.bits == 16 ? 16 : 8; // 16 as a copy describes it, or for 16-bit RGB lines
    else
        rec.bits = (h.bits == 2 || h.bits == 4 || h.bits == 8 || h.bits == 16 || h.bits == 32) ? h.bits : 8;
    // For several samples the count decides the interpretation, whatever was asked for: three are
    // RGB, four are CMYK. describe_like refuses RGB with alpha for that reason.
    if (rec.samples == 3) rec.photometric = tiff_photometric::rgb;
    if (rec.samples == 4) rec.photometric = tiff_photometric::cmyk;
    if (rec.samples == 1 && rec.bits <= 8 && (has_colour_source(h) || rec.colour_map_wanted))
        rec.photometric = tiff_photometric::palette;
    // A colour map is built for up to 8 bits a sample, so a deeper image cannot stay palette
    // without lacking its map.
    if (rec.samples == 1 && rec.photometric == tiff_photometric::palette && rec.bits > 8)
        rec.photometric = tiff_photometric::black_is_zero;
    // With one sample the two planar layouts are the same; fixing it at 1 gives one plane and one
    // table entry a strip.
    if (rec.samples == 1) rec.planar = 1;
    if (rec.planar != 1 && rec.planar != 2) {
        fail(h, status::feature_tiff, unit_header, __LINE__, "tiff photometric interpretation");
        return false;
    }
    // The fax codings store runs of black and white and have no form for deeper samples.
    if (is_ccitt(rec.compression) && !rec.bilevel) {
        fail(h, status::feature_tiff, unit_header, __LINE__, "tiff compression type");
        return false;
    }
    // The tiled flag alone is not enough: the handle also needs a tile descriptor with a width.
    // Without them the image is laid out in strips.
    rec.tiled = (h.flags & flag::tiled) && h.tile_desc && h.tile_desc->tile_width > 0;
    if (rec.tiled) {
        rec.tile_width = h.tile_desc->tile_width;
        // A tile height of 0 means square tiles. The counts are then rounded up, so an image 1000
        // wide with tiles of 256 has 4 across, the last one partly beyond the edge.
        rec.tile_length = h.tile_desc->tile_height ? h.tile_desc->tile_height : rec.tile_width;
        rec.tiles_across = (rec.width + rec.tile_width - 1) / rec.tile_width;
        rec.tiles_down = (rec.height + rec.tile_length - 1) / rec.tile_length;
        rec.rows = rec.tile_length;
        rec.chunks_per_plane = rec.tiles_across * rec.tiles_down;
    } else {
        std::uint64_t r = rec.asked_rows;
        const std::uint64_t w = rec.width;
        if (r == all_rows) {
            r = rec.height;
        } else if (r == 0 || r > rec.height) {
            // When no usable strip height was asked for, a strip gets about 8 to 9 KB of uncoded
            // 8-bit data. The budget is divided by the width in pixels, or in bytes for bilevel:
            // 1000 grey pixels give 8 rows, 1000 interleaved RGB pixels 3072 / 1000 = 3, and 1000
            // bilevel pixels 8192 / 125 = 65. A row wider than the budget still gets a strip of
            // its own.
            std::uint64_t budget = 8192;
            if (rec.samples == 3 && rec.planar == 1) budget = 3072;
            if (rec.samples == 4 && rec.planar == 1) budget = 2048;
            r = std::max<std::uint64_t>(1, budget / (rec.bilevel ? (w + 7) / 8 : w));
        }
        rec.rows = std::uint32_t(std::min<std::uint64_t>(r, rec.height));
        rec.chunks_per_plane = (rec.height + rec.rows - 1) / rec.rows;
    }
    // Entries run plane after plane: the strips of plane k start at k × chunks_per_plane. All are
    // zero until data is stored.
    const std::size_t entries = std::size_t(rec.chunks_per_plane) * std::size_t(rec.planes_count());
    rec.offsets.assign(entries, 0);
    rec.byte_counts.assign(entries, 0);
    rec.assembling.clear();
    // One mark a strip, not one an entry, since write_chunk stores all planes of a strip together.
    rec.stored.assign(rec.chunks_per_plane, false);
    // The map depends on the final depth and interpretation, so it is built after both are
    // settled.
    fill_colour_map(h, rec);
    rec.planned = true;
    return true;
}

// ---- Directory --------------------------------------------------------------------------------

struct Entry {
    // One directory entry before it has a place in the file. The value is kept already encoded;
    // tif_write_ifd puts up to four bytes into the entry itself and longer values elsewhere, with
    // their offset in the entry.
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value; ///< little-endian bytes, count × the type's size
    // Marks the values that may be rewritten in place after the directory is out; tif_write_ifd
    // notes in the record where each of them landed.
    enum class Role { plain, offsets, counts, flag_words } role = Role::plain;
};

// The value is two bytes long; tif_write_ifd fills the entry's four-byte field up with zeros
// behind it.
Entry short_entry(std::uint16_t tag, std::uint32_t v) {
    Entry e{tag, tiff_type::short_, 1, {}};
    le16(e.value, v);
    return e;
}
Entry long_entry(std::uint16_t tag, std::uint32_t v) {
    Entry e{tag, tiff_type::long_, 1, {}};
    le32(e.value, v);
    return e;
}
Entry rational_entry(std::uint16_t tag, std::uint32_t num, std::uint32_t den) {
    Entry e{tag, tiff_type::rational, 1, {}};
    le32(e.value, num);
    le32(e.value, den);
    return e;
}
// Tables are written as longs whatever their values, so that offsets still zero when the directory
// is written can later be replaced without changing the entry's type or size. A table of one strip
// is four bytes and sits inside the entry.
Entry table_entry(std::uint16_t tag, const std::vector<std::uint32_t>& table, Entry::Role role) {
    Entry e{tag, tiff_type::long_, std::uint32_t(table.size()), {}};
    for (std::uint32_t v : table)
        le32(e.value, v);
    e.role = role;
    return e;
}

// The application packets: the matrix packet first, then the caller's others.
std::vector<std::uint16_t> packet_words(const TiffOutImage& rec) {
    // Each packet is a head of four words (type, subtype, low and high word of the body length)
    // followed by its body. The matrix packet is therefore 4 + 64 = 68 words, each double split
    // into four words with the lowest first.
    std::vector<std::uint16_t> out;
    if (rec.has_matrix) {
        out = {packet_type_transform, packet_subtype_matrix, matrix_packet_words, 0};
        for (double d : rec.matrix) {
            const auto bits = std::bit_cast<std::uint64_t>(d);
            for (int k = 0; k < 4; ++k)
                out.push_back(std::uint16_t(bits >> (16 * k)));
        }
    }
    std::size_t i = 0;
    // Walks the caller's words packet by packet. Each turn moves on by at least the four head
    // words, so a body length of 0 cannot stall it, and fewer than four words left at the end are
    // dropped.
    while (i + 4 <= rec.packets.size()) {
        const std::size_t body = std::size_t(rec.packets[i + 2]) | std::size_t(rec.packets[i + 3]) << 16;
        // A body said to be longer than what is there is cut to the words that remain: a head
        // claiming 3 words in a list of 5 ends at 5, not at 7.
        const std::size_t end = std::min(rec.packets.size(), i + 4 + body);
        // A matrix packet among the caller's words is left out, so the matrix set on the record is
        // the one that is written and there are not two of them.
        const bool matrix =
            rec.packets[i] == packet_type_transform && rec.packets[i + 1] == packet_subtype_matrix;
        if (!matrix)
            out.insert(out.end(), rec.packets.begin() + std::ptrdiff_t(i),
                       rec.packets.begin() + std::ptrdiff_t(end));
        i = end;
    }
    return out;
}

// Collects the entries in a convenient order; tif_write_ifd sorts them by tag. The record has to
// be planned, since the tables, the colour map and the layout fields are taken from it as they
// are.
std::vector<Entry> tif_build_ifd(const TiffWriter& s, const TiffOutImage& rec) {
    std::vector<Entry> list;
    // The first record is recognised by its address, so this must be called with the element of
    // the list itself and not with a copy of it.
    const bool first = &rec == &s.records.front();
    list.push_back(long_entry(tiff_tag::new_subfile_type, first ? 0 : rec.subfile_type));
    list.push_back(long_entry(tiff_tag::image_width, rec.width));
    list.push_back(long_entry(tiff_tag::image_length, rec.height));
    if (rec.samples == 1) {
        list.push_back(short_entry(tiff_tag::bits_per_sample, std::uint32_t(rec.bits)));
    } else {
        Entry e{tiff_tag::bits_per_sample, tiff_type::short_, std::uint32_t(rec.samples), {}};
        for (int i = 0; i < rec.samples; ++i)
            le16(e.value, std::uint32_t(rec.bits));
        list.push_back(std::move(e));
    }
    list.push_back(short_entry(tiff_tag::compression, std::uint32_t(rec.compression)));
    list.push_back(short_entry(tiff_tag::photometric, std::uint32_t(rec.photometric)));
    if (!rec.tiled) list.push_back(table_entry(tiff_tag::strip_offsets, rec.offsets, Entry::Role::offsets));
    // 1 is the orientation a reader assumes when the entry is absent.
    if (rec.orientation != 1)
        list.push_back(short_entry(tiff_tag::orientation, std::uint32_t(rec.orientation)));
    list.push_back(short_entry(tiff_tag::samples_per_pixel, std::uint32_t(rec.samples)));
    if (!rec.tiled) {
        list.push_back(long_entry(tiff_tag::rows_per_strip, rec.rows));
        list.push_back(table_entry(tiff_tag::strip_byte_counts, rec.byte_counts, Entry::Role::counts));
    }
    list.push_back(rational_entry(tiff_tag::x_resolution, rec.x_num, rec.x_den));
    list.push_back(rational_entry(tiff_tag::y_resolution, rec.y_num, rec.y_den));
    if (rec.samples > 1)
        list.push_back(short_entry(tiff_tag::planar_configuration, std::uint32_t(rec.planar)));
    list.push_back(short_entry(tiff_tag::resolution_unit, std::uint32_t(rec.resolution_unit)));
    // The same condition as in code_chunk, where the differences are taken, and in reader_view. If
    // they disagreed, a reader would undo a prediction that was never applied, or leave one in
    // place.
    if (rec.compression == tiff_compression::lzw && rec.predictor == tiff_horizontal_predictor &&
        (rec.bits == 8 || rec.bits == 16))
        list.push_back(short_entry(tiff_tag::predictor, tiff_horizontal_predictor));
    if (!rec.colour_map.empty()) {
        Entry e{tiff_tag::colour_map, tiff_type::short_, std::uint32_t(rec.colour_map.size()), {}};
        for (std::uint16_t v : rec.colour_map)
            le16(e.value, v);
        list.push_back(std::move(e));
    }
    if (rec.tiled) {
        list.push_back(short_entry(tiff_tag::tile_width, rec.tile_width));
        list.push_back(short_entry(tiff_tag::tile_length, rec.tile_length));
        list.push_back(table_entry(tiff_tag::tile_offsets, rec.offsets, Entry::Role::offsets));
        list.push_back(table_entry(tiff_tag::tile_byte_counts, rec.byte_counts, Entry::Role::counts));
    }
    for (const tif_user_tag& u : rec.user_tags)
        list.push_back({u.tag, u.type, u.count, u.bytes});
    // A reduced image carries flag words where a full one carries application packets. A matrix or
    // packets set on an overview's record are therefore not written.
    const bool reduced = (rec.subfile_type & tiff_subfile_reduced) != 0;
    if (reduced) {
        Entry e{tiff_tag::flag_words, tiff_type::long_, flag_word_count, {}};
        for (std::uint32_t v : rec.flag_words)
            le32(e.value, v);
        e.role = Entry::Role::flag_words;
        list.push_back(std::move(e));
    } else {
        const std::vector<std::uint16_t> words = packet_words(rec);
        if (!words.empty()) {
            Entry e{tiff_tag::application_packets, tiff_type::short_, std::uint32_t(words.size()), {}};
            for (std::uint16_t v : words)
                le16(e.value, v);
            list.push_back(std::move(e));
        }
    }
    return list;
}

// Writes the record's out-of-line values and its directory at the end of the file and links it
// into the chain.
bool tif_write_ifd(CFILE& h, TiffWriter& s, TiffOutImage& rec) {
    // Works in three steps: the long values, the directory that points to them, and last the link
    // from the previous directory. Because the link comes last, a failure in an earlier step
    // leaves the chain in the file as it was.
    std::vector<Entry> list = tif_build_ifd(s, rec);
    std::vector<std::uint32_t> value_field(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        Entry& e = list[i];
        if (e.value.size() <= 4) continue;
        std::int64_t at = 0;
        if (!append(h, e.value, at, __LINE__)) return false;
        value_field[i] = std::uint32_t(at);
        // These positions let tif_update_strip_tables and the overview reduction field patch the
        // values later without writing the directory again.
        if (e.role == Entry::Role::offsets) rec.offsets_at = at;
        if (e.role == Entry::Role::counts) rec.counts_at = at;
        if (e.role == Entry::Role::flag_words) rec.flag_words_at = at;
    }
    // Ascending tags; equal tags in reverse list order.
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return list[a].tag != list[b].tag ? list[a].tag < list[b].tag : a > b;
    });
    if (h.io_handle->io_seek(0, SeekFrom::end) != 0)
        return fail(h, status::write_failed, unit_header, __LINE__), false;
    // The directory's place must be known before its bytes are built, since the positions of
    // values stored inside entries are worked out from it. Nothing else may be written between
    // here and the append below.
    std::int64_t ifd = h.io_handle->io_tell() - h.header_offset;
    std::vector<std::uint8_t> bytes;
    // The padding byte is part of the block appended: with the file ending at 1001, it takes that
    // place and the directory starts at 1002.
    if (ifd & 1) bytes.push_back(0), ++ifd; // directories start on a word boundary
    le16(bytes, std::uint32_t(list.size()));
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Entry& e = list[order[k]];
        le16(bytes, e.tag);
        le16(bytes, e.type);
        le32(bytes, e.count);
        // The directory opens with a two-byte count, each entry takes 12 bytes, and an entry's
        // value field starts at its byte 8. For the fourth entry (k = 3) that is ifd + 2 + 36 + 8
        // = ifd + 46.
        const std::int64_t field_at = ifd + 2 + 12 * std::int64_t(k) + 8;
        if (e.value.size() <= 4) {
            // Short values start at the first byte of the field and the rest is zero, as
            // little-endian readers expect of a 16-bit value.
            std::array<std::uint8_t, 4> v{};
            std::copy(e.value.begin(), e.value.end(), v.begin());
            bytes.insert(bytes.end(), v.begin(), v.end());
            if (e.role == Entry::Role::offsets) rec.offsets_at = field_at;
            if (e.role == Entry::Role::counts) rec.counts_at = field_at;
            if (e.role == Entry::Role::flag_words) rec.flag_words_at = field_at;
        } else {
            le32(bytes, value_field[order[k]]);
        }
    }
    // A next-directory offset of 0 ends the chain; it is overwritten when another directory is
    // linked behind this one.
    le32(bytes, 0);
    std::int64_t at = 0;
    if (!append(h, bytes, at, __LINE__)) return false;
    rec.ifd_position = ifd;
    rec.next_field = ifd + 2 + 12 * std::int64_t(list.size());
    std::vector<std::uint8_t> link;
    le32(link, std::uint32_t(ifd));
    // The first directory is linked from byte 4 of the file header, a later one from the last
    // field of the directory before it. The chain thus follows the order in which directories are
    // written, not the order of the records.
    if (!write_at(h, s.last_next_field >= 0 ? s.last_next_field : 4, link, __LINE__)) return false;
    s.last_next_field = rec.next_field;
    rec.tables_dirty = false;
    // The link was written in an older part of the file, so the position is brought back to the
    // end.
    return h.io_handle->io_seek(0, SeekFrom::end) == 0;
}

// Brings the strip tables of a directory written before its data up to date in the file.
bool tif_update_strip_tables(CFILE& h, TiffOutImage& rec) {
    // Overwrites both tables where tif_write_ifd left them, whether inside an entry or apart from
    // it. This relies on the tables having the same number of entries as when the directory was
    // written, for there is no room to grow.
    if (rec.ifd_position < 0 || rec.offsets_at < 0 || rec.counts_at < 0) {
        fail(h, status::no_such_tag, unit_header, __LINE__, "tiff strip tables");
        return false;
    }
    std::vector<std::uint8_t> offsets, counts;
    for (std::uint32_t v : rec.offsets)
        le32(offsets, v);
    for (std::uint32_t v : rec.byte_counts)
        le32(counts, v);
    if (!write_at(h, rec.offsets_at, offsets, __LINE__) || !write_at(h, rec.counts_at, counts, __LINE__))
        return false;
    rec.tables_dirty = false;
    return h.io_handle->io_seek(0, SeekFrom::end) == 0;
}

// ---- Coding -----------------------------------------------------------------------------------

void apply_predictor(const TiffOutImage& rec, std::uint8_t* row, std::uint32_t pixels) {
    // Replaces each sample by its difference from the same component of the pixel to its left,
    // modulo the sample size. It runs from the end of the row so that the left neighbour is still
    // the original value: 10, 12, 15 becomes 10, 2, 3. The first pixel stays as it is, and a row
    // of one pixel is unchanged.
    const std::size_t stride = std::size_t(rec.samples_in_plane());
    const std::size_t n = std::size_t(pixels) * stride;
    if (rec.bits == 16) {
        for (std::size_t i = n; i-- > stride;) {
            // The planes already hold 16-bit samples in the file's little-endian order, so they
            // are put together from bytes here and not read as machine words.
            const auto at = [&](std::size_t k) { return std::uint16_t(row[2 * k] | row[2 * k + 1] << 8); };
            const auto d = std::uint16_t(at(i) - at(i - stride));
            row[2 * i] = std::uint8_t(d), row[2 * i + 1] = std::uint8_t(d >> 8);
        }
        return;
    }
    for (std::size_t i = n; i-- > stride;)
        row[i] = std::uint8_t(row[i] - row[i - stride]);
}

// Codes the bilevel rows of a strip or tile with one of the fax codings.
bool code_ccitt(CFILE& h, const TiffOutImage& rec, const std::vector<std::uint8_t>& raw, std::uint32_t rows,
                std::uint32_t pixels, std::vector<std::uint8_t>& out) {
    // Each row goes from bytes to 16-bit words, then to run lengths, then to the coder. The work
    // buffers hold one row and are used again for the next.
    const std::size_t bytes_per_row = (std::size_t(pixels) + 7) / 8;
    std::vector<std::uint16_t> words((pixels + 15) / 16 + 1), runs(std::size_t(pixels) + 4);
    std::unique_ptr<cit_encoder> coder;
    if (cit_enc_alloc(coder) != coder_status::ok)
        return fail(h, status::no_memory, unit_lines, __LINE__), false;
    // Bounds the retries below: coded data may outgrow the rows it came from, but past eight times
    // their size plus 1 MiB the strip is given up as failed.
    const std::size_t limit = raw.size() * 8 + (1u << 20);
    // The first guess is an eighth of the uncoded size, at least 4096 bytes and a multiple of
    // four: 100,000 bytes of rows start with 12,500. If the coder fills the buffer, the size is
    // doubled and the strip is coded again from its first row.
    for (std::size_t size = std::max<std::size_t>(4096, raw.size() / 8) & ~std::size_t(3); size <= limit;
         size *= 2) {
        out.assign(size, 0);
        const std::span<std::uint8_t> buffer(out);
        std::int32_t r = coder_status::ok;
        if (rec.compression == tiff_compression::group4)
            r = cit_g4_enc_init(*coder, int(pixels), int(rows), buffer, false);
        else // Group 3 rows each after an EOL; modified Huffman rows each on a byte boundary
            r = cit_g3_enc_init(*coder, int(pixels), int(rows), buffer, false,
                                rec.compression == tiff_compression::group3 ? -1 : -2, 0);
        for (std::uint32_t y = 0; y < rows && r == coder_status::ok; ++y) {
            std::fill(words.begin(), words.end(), std::uint16_t(0));
            const std::uint8_t* row = raw.data() + std::size_t(y) * bytes_per_row;
            // The first byte of each pair goes into the high half, so the first pixel ends up in
            // the word's top bit on any machine. An odd last byte leaves the low half zero.
            for (std::size_t i = 0; i < bytes_per_row; ++i)
                words[i / 2] |= std::uint16_t(i % 2 == 0 ? row[i] << 8 : row[i]);
            const int n = cfl_bits_to_runs(int(pixels), words.data(), runs.data());
            const std::span<const std::uint16_t> line(runs.data(), std::size_t(n));
            r = rec.compression == tiff_compression::group4 ? cit_enc_line_2d(*coder, line)
                                                            : cit_g3_enc_line(*coder, line);
        }
        std::int64_t coded_words = 0;
        if (r == coder_status::ok)
            r = rec.compression == tiff_compression::group4 ? cit_g4_enc_finish(*coder, coded_words)
                                                            : cit_g3_enc_finish(*coder, coded_words);
        // Just this result leads to another try with a larger buffer; another error leaves the
        // loop and fails the strip.
        if (r == coder_status::output_full) continue;
        if (r != coder_status::ok) break;
        // The coder counts 16-bit words, the file bytes.
        out.resize(std::size_t(coded_words) * 2);
        // The coder leaves the first code bit lowest in each byte. The directory has no fill-order
        // entry from this writer, so readers expect it highest, and load_chunk turns such bytes
        // back before its fax decoders see them.
        const auto& reverse = bit_reverse_table();
        for (std::uint8_t& b : out)
            b = reverse[b];
        return true;
    }
    fail(h, status::write_failed, unit_lines, __LINE__, "tiff fax coding");
    return false;
}

// Codes one plane of a strip or tile (rows of raw samples, possibly changed in place).
bool code_chunk(CFILE& h, const TiffOutImage& rec, std::vector<std::uint8_t>& raw, std::uint32_t rows,
                std::uint32_t pixels, std::vector<std::uint8_t>& out) {
    // The rows may be consumed: the predictor changes them in place, and the default case trades
    // buffers with the caller. After the call `raw` must not be taken for the strip's samples.
    const std::size_t rb = std::size_t(row_bytes(rec, pixels));
    switch (rec.compression) {
    case tiff_compression::lzw:
        if (rec.predictor == tiff_horizontal_predictor && (rec.bits == 8 || rec.bits == 16))
            for (std::uint32_t y = 0; y < rows; ++y)
                apply_predictor(rec, raw.data() + std::size_t(y) * rb, pixels);
        out = tif_lzw_encode(raw);
        return true;
    case tiff_compression::packbits:
        out.clear();
        // Each row is packed on its own, so that no run crosses from one row into the next, as
        // TIFF asks of PackBits.
        for (std::uint32_t y = 0; y < rows; ++y)
            tif_packbits_encode(std::span<const std::uint8_t>(raw.data() + std::size_t(y) * rb, rb), out);
        return true;
    case tiff_compression::modified_huffman:
    case tiff_compression::group3:
    case tiff_compression::group4:
        return code_ccitt(h, rec, raw, rows, pixels, out);
    default:
        // Hands the rows over without copying them; `raw` is left with whatever `out` held before.
        out.swap(raw);
        return true;
    }
}

// Appends an uncoded one-plane strip or tile as it stands and records it as entry `chunk`.
bool write_uncoded(CFILE& h, TiffOutImage& rec, std::uint32_t chunk, std::span<const std::uint8_t> bytes) {
    // With one plane the strip number is also the table entry. The tables are marked dirty so that
    // finish_image patches a directory that is already in the file.
    std::int64_t at = 0;
    if (!append(h, bytes, at, __LINE__)) return false;
    rec.offsets[chunk] = std::uint32_t(at);
    rec.byte_counts[chunk] = std::uint32_t(bytes.size());
    rec.stored[chunk] = true;
    rec.tables_dirty = true;
    rec.data_written = true;
    return true;
}

// Codes and appends the planes of strip or tile `chunk` (their bytes are used up); plane k becomes
// entry chunk + k × chunks.
bool write_chunk(CFILE& h, TiffOutImage& rec, std::uint32_t chunk, std::uint32_t rows, std::uint32_t pixels,
                 std::vector<std::vector<std::uint8_t>>& planes) {
    // One coding buffer serves every strip of the writer, so what it holds is good just until the
    // next strip is coded.
    std::vector<std::uint8_t>& coded = writer(h).coded;
    const bool uncoded = rec.compression == tiff_compression::none;
    for (int k = 0; k < rec.planes_count(); ++k) {
        std::vector<std::uint8_t>& raw = planes[std::size_t(k)];
        // Uncoded rows go out as they stand, and their buffer keeps its size for the next rows.
        if (!uncoded && !code_chunk(h, rec, raw, rows, pixels, coded)) return false;
        const std::vector<std::uint8_t>& out = uncoded ? raw : coded;
        std::int64_t at = 0;
        if (!append(h, out, at, __LINE__)) return false;
        // With 10 strips a plane, strip 3 of plane 2 is entry 3 + 2 × 10 = 23.
        const std::size_t entry = std::size_t(chunk) + std::size_t(k) * rec.chunks_per_plane;
        rec.offsets[entry] = std::uint32_t(at);
        rec.byte_counts[entry] = std::uint32_t(out.size());
    }
    // Set after the last plane is in the file. If a plane fails, the strip does not count as
    // stored, even though entries of earlier planes are filled in.
    rec.stored[chunk] = true;
    rec.tables_dirty = true;
    rec.data_written = true;
    return true;
}

// ---- Lines and tiles --------------------------------------------------------------------------

// Copies `count` samples of `size` bytes from machine words into the file's little-endian order.
void little_endian_samples(const std::uint8_t* in, std::uint8_t* out, std::size_t count, std::size_t size) {
    // On a little-endian machine the bytes are already in file order. Elsewhere the bytes of each
    // sample are reversed, so 0x1234 goes out as 34 12. Bytes are moved singly, so neither buffer
    // needs to be aligned to the sample size.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, in, count * size);
    } else {
        for (std::size_t x = 0; x < count; ++x)
            for (std::size_t k = 0; k < size; ++k)
                out[x * size + k] = in[x * size + size - 1 - k];
    }
}

// Puts `rows` rows of the caller's buffers (each row in_stride bytes a band) into the planes (one per
// plane of the record) from row first_row on, in the file's form: bilevel words become bytes with the first
// pixel in the most significant bit, short samples are packed, CMYK samples are stored complemented.
bool add_rows(CFILE& h, const TiffOutImage& rec, std::vector<std::vector<std::uint8_t>>& planes, Bands bands,
              std::uint32_t pixels, std::uint32_t rows, std::size_t in_stride, const std::uint32_t* fill,
              std::uint32_t first_row = 0) {
    // Turns caller rows, or a fill colour when `fill` is given, into stored rows. tif_put_line
    // passes one row and its place in the strip as first_row; tif_puttile passes a whole tile from
    // row 0. The planes must be as many as the record has, but they may be empty, as they grow to
    // fit.
    const std::size_t rb = std::size_t(row_bytes(rec, pixels));
    const int samples = rec.samples;
    const bool interleaved = (h.flags & flag::interleaved) && samples > 1;
    // Interleaved pixels may stand four bytes apart although three of them are stored; the fourth
    // is then stepped over.
    const std::size_t pixel_step = (h.flags & flag::four_byte_pixels) ? 4 : std::size_t(samples);
    // The fill colour has band 0 in bits 16 to 23, band 1 in bits 8 to 15 and band 2 in the lowest
    // eight: 0x00112233 gives 0x11, 0x22 and 0x33.
    const auto fill_byte = [&](int band) -> std::uint8_t {
        if (!fill || band > 2) return 0;
        return std::uint8_t(*fill >> (16 - 8 * band));
    };
    // Interleaved input arrives whole in the first buffer. Otherwise a buffer is needed for each
    // sample, and all of them are checked before a row is touched.
    const int wanted = interleaved ? 1 : samples;
    for (int b = 0; b < wanted && !fill; ++b) {
        const bool missing = std::size_t(b) >= bands.size() || !bands[std::size_t(b)];
        // CMYK's black may be left out: it is then no ink.
        if (missing && !(samples == 4 && b == 3)) {
            fail(h, status::no_buffer, unit_lines, __LINE__,
                 "There is no output buffer for the requested function");
            return false;
        }
    }
    const auto sample = [&](int band, std::uint32_t y, std::uint32_t x) -> std::uint8_t {
        if (fill) return fill_byte(band);
        if (interleaved)
            return bands[0][std::size_t(y) * in_stride + std::size_t(x) * pixel_step + std::size_t(band)];
        // A black band left out reads as 255, which the complement below turns into a stored 0.
        if (std::size_t(band) >= bands.size() || !bands[std::size_t(band)]) return 255;
        return bands[std::size_t(band)][std::size_t(y) * in_stride + x];
    };
    // Row y of a plane; a plane's bytes beyond are kept, and a plane shorter than the rows is grown.
    const auto row_of = [rb, first_row](std::vector<std::uint8_t>& p, std::uint32_t y) {
        const std::size_t at = std::size_t(first_row + y) * rb;
        // Grows when the row does not fit and does not shrink, so rows placed earlier in a
        // gathered strip stay where they are.
        if (p.size() < at + rb) p.resize(at + rb);
        return p.data() + at;
    };
    for (std::uint32_t y = 0; y < rows; ++y) {
        if (samples > 1) {
            const bool cmyk = samples == 4;
            // Depth 16 with three samples is reached through wide_rgb_lines, which has made sure
            // that the words stand side by side in the first buffer; no other band and no fill
            // colour is looked at here.
            if (rec.bits == 16) {
                // 16-bit RGB lines: machine words side by side, as wide_rgb_lines takes them.
                const std::uint8_t* in = bands[0] + std::size_t(y) * in_stride;
                if (rec.planar != 2) {
                    little_endian_samples(in, row_of(planes[0], y), std::size_t(pixels) * 3, 2);
                    continue;
                }
                // Splits the triples into planes: sample k of pixel x is word 3x + k of the line.
                for (std::size_t k = 0; k < 3; ++k) {
                    std::uint8_t* o = row_of(planes[k], y);
                    for (std::size_t x = 0; x < pixels; ++x)
                        little_endian_samples(in + 2 * (3 * x + k), o + 2 * x, 1, 2);
                }
                continue;
            }
            if (rec.planar == 2) {
                for (int k = 0; k < samples; ++k) {
                    std::uint8_t* o = row_of(planes[std::size_t(k)], y);
                    for (std::uint32_t x = 0; x < pixels; ++x) {
                        const std::uint8_t v = sample(k, y, x);
                        o[x] = cmyk ? std::uint8_t(255 - v) : v;
                    }
                }
            } else {
                std::uint8_t* o = row_of(planes[0], y);
                // Two layouts avoid the sample-by-sample loop: pixels already interleaved as
                // stored are copied, and three separate bands are merged in one call. CMYK,
                // four-byte pixels and fills take the general loop, which complements or skips as
                // needed.
                if (!fill && interleaved && !cmyk && pixel_step == std::size_t(samples)) {
                    std::memcpy(o, bands[0] + std::size_t(y) * in_stride, rb);
                } else if (!fill && !interleaved && !cmyk) {
                    const std::size_t at_row = std::size_t(y) * in_stride;
                    cfl_merge_rgb(bands[0] + at_row, bands[1] + at_row, bands[2] + at_row, o, pixels);
                } else {
                    for (std::uint32_t x = 0; x < pixels; ++x)
                        for (int k = 0; k < samples; ++k) {
                            const std::uint8_t v = sample(k, y, x);
                            *o++ = cmyk ? std::uint8_t(255 - v) : v;
                        }
                }
            }
            continue;
        }
        std::uint8_t* o = row_of(planes[0], y);
        const std::uint8_t* in = fill ? nullptr : bands[0] + std::size_t(y) * in_stride;
        // Samples of fewer than 8 bits, and fills, are put into the row's bytes bit by bit.
        if (fill || rec.bilevel || rec.bits < 8) std::memset(o, 0, rb);
        if (fill) {
            const std::uint8_t v = fill_byte(0);
            // A bilevel fill is 1 for any nonzero byte. Other small depths take the top bits of
            // the fill byte, so 0xC0 at 2 bits is 3. Samples are packed from the top of each byte
            // down: at 4 bits, pixel 3 lands in byte 1 with a shift of 8 - 4 - 4 = 0.
            if (rec.bilevel || rec.bits < 8) {
                const unsigned mask = (1u << rec.bits) - 1;
                const unsigned value = rec.bilevel ? (v ? 1u : 0u) : (v >> (8 - rec.bits)) & mask;
                for (std::uint32_t x = 0; x < pixels; ++x)
                    o[std::size_t(x) * unsigned(rec.bits) / 8] |=
                        std::uint8_t(value << (8 - unsigned(rec.bits) - (x * unsigned(rec.bits)) % 8));
            } else {
                // The row was zeroed above, so setting the highest byte of each sample scales the
                // fill to the depth: 0x80 in 16 bits is stored as 00 80, which is 0x8000.
                for (std::size_t i = 0; i < rb; i += std::size_t(rec.bits / 8))
                    o[i + std::size_t(rec.bits / 8) - 1] = v; // the top byte of little-endian samples
            }
        } else if (rec.bilevel) {
            // Swaps the two bytes of each word, since the high byte, which holds the first pixels,
            // comes second in memory: the word 0x8001 lies there as 01 80 and is stored as 80 01.
            // For an odd row length the last byte is read from one past it, so the caller's row
            // must fill whole words.
            for (std::size_t i = 0; i < rb; ++i) // 16-bit words, first pixel in the top bit
                o[i] = in[(i & ~std::size_t(1)) + (i % 2 == 0 ? 1 : 0)];
        } else if (rec.bits < 8) {
            // Here the value is in the low bits of each input byte and higher bits are masked off,
            // unlike a fill, which is taken from the top bits.
            const unsigned mask = (1u << rec.bits) - 1;
            for (std::uint32_t x = 0; x < pixels; ++x)
                o[std::size_t(x) * unsigned(rec.bits) / 8] |=
                    std::uint8_t((in[x] & mask) << (8 - unsigned(rec.bits) - (x * unsigned(rec.bits)) % 8));
        } else if (rec.bits == 8) {
            std::memcpy(o, in, rb);
        } else {
            little_endian_samples(in, o, pixels, std::size_t(rec.bits / 8));
        }
    }
    return true;
}

// Replaces row y of a stored uncoded strip in the file; coded strips cannot be changed.
bool rewrite_row(CFILE& h, TiffOutImage& rec, std::uint32_t strip, std::uint32_t y,
                 const std::vector<std::vector<std::uint8_t>>& row) {
    // Just uncoded rows have a fixed place and length in the file; a changed row of coded data
    // could need more room than the old one had.
    if (rec.compression != tiff_compression::none) {
        fail(h, status::modify_compressed, unit_lines, __LINE__, "Cannot modify compressed data");
        return false;
    }
    // Row y of a strip starts y full rows behind the strip's offset. The image width is used, so
    // this serves strips and not tiles.
    const std::uint64_t rb = row_bytes(rec, rec.width);
    for (int k = 0; k < rec.planes_count(); ++k) {
        const std::size_t entry = std::size_t(strip) + std::size_t(k) * rec.chunks_per_plane;
        if (!write_at(h, std::int64_t(rec.offsets[entry] + rb * y), row[std::size_t(k)], __LINE__))
            return false;
    }
    // The next strip is appended at the end, and the patch has moved the position away from there.
    return h.io_handle->io_seek(0, SeekFrom::end) == 0;
}

// Codes and stores a strip gathered in memory, its rows not given zero. Its planes are kept for the
// next strip to be gathered.
bool store_assembly(CFILE& h, TiffWriter& s, TiffOutImage& rec,
                    std::map<std::uint32_t, TiffOutImage::Assembly>::iterator at) {
    // Rows never given have to be zeroed here, because the planes may come from an earlier strip
    // and still hold its rows.
    TiffOutImage::Assembly& a = at->second;
    const std::size_t rb = std::size_t(row_bytes(rec, rec.width));
    for (std::size_t y = 0; y < a.given.size(); ++y)
        if (!a.given[y])
            for (std::vector<std::uint8_t>& plane : a.planes)
                std::fill_n(plane.begin() + std::ptrdiff_t(y * rb), rb, std::uint8_t(0));
    // If coding or writing fails, the strip stays in the map.
    if (!write_chunk(h, rec, at->first, rows_in_strip(rec, at->first), rec.width, a.planes)) return false;
    // Only the buffers are of use now, since coding may have changed their contents; tif_put_line
    // sets their size again before it fills them.
    s.spare_planes = std::move(a.planes);
    // Ends the life of the iterator and of each reference into this strip, so callers must not use
    // theirs after a successful return.
    rec.assembling.erase(at);
    return true;
}

// Whether a line of the caller's first buffer is already the row the file stores: uncoded 8-bit
// samples in one plane, pixels interleaved as given (or one sample a pixel).
bool line_is_row(const CFILE& h, const TiffOutImage& rec) {
    // Decides whether tif_put_line may write the caller's buffer directly, without a copy. Every
    // condition stands for a change that add_rows would otherwise make: coding, splitting into
    // planes, packing bits or turning bytes.
    if (rec.compression != tiff_compression::none || rec.planes_count() != 1 || rec.bilevel || rec.bits != 8)
        return false;
    if (rec.samples == 1) return true;
    // CMYK is left out because its samples are stored complemented, and four-byte pixels because
    // one byte of each has to be dropped.
    return (h.flags & flag::interleaved) && !(h.flags & flag::four_byte_pixels) &&
           rec.photometric != tiff_photometric::cmyk;
}

// Whether the record's pixels of several samples are ones that lines and tiles give, a byte a
// sample; false with feature_tiff for the 16-bit samples that only a copy of strips or 16-bit RGB
// lines write.
bool pixels_given_as_bytes(CFILE& h, const TiffOutImage& rec) {
    // Samples of a single-sample image may have another depth, since add_rows packs or copies
    // those by itself.
    if (rec.samples == 1 || rec.bits == 8) return true;
    fail(h, status::feature_tiff, unit_lines, __LINE__, "tiff lines of wide samples");
    return false;
}

// Whether the handle gives its RGB lines as 16-bit samples side by side (flags interleaved and
// samples16), which the record of 16-bit RGB takes.
bool wide_rgb_lines(const CFILE& h, const TiffOutImage& rec) {
    // Both flags are required: 16-bit samples in separate buffers are a form add_rows does not
    // take.
    constexpr std::uint32_t wide = flag::interleaved | flag::samples16;
    return (h.flags & wide) == wide && rec.samples == 3 && rec.bits == 16 &&
           rec.photometric == tiff_photometric::rgb && !(h.flags & flag::four_byte_pixels);
}

// Whether lines of the handle are in the form the record stores; false with feature_tiff else.
bool lines_fit_record(CFILE& h, const TiffOutImage& rec) {
    // Single-sample images pass whatever their depth. For several samples, either the 16-bit RGB
    // form fits or the handle must give bytes and the record store bytes.
    if (rec.samples == 1 || wide_rgb_lines(h, rec)) return true;
    if (!(h.flags & flag::samples16)) return pixels_given_as_bytes(h, rec);
    fail(h, status::feature_tiff, unit_lines, __LINE__, "tiff lines of 16-bit samples");
    return false;
}

// Puts the line at current_line into its strip: lines may come in any order.
int tif_put_line(CFILE& h, int, Bands bands) {
    // Returns the image width when the line is taken and 0 on failure. A line goes one of three
    // ways: into a strip already in the file, straight out when the strip has one row, or into a
    // strip being gathered, which is stored when its last missing row arrives. current_line is not
    // advanced here, unlike in tif_puttile.
    TiffWriter& s = writer(h);
    TiffOutImage& rec = s.record();
    if (!tif_plan_strips(h, rec)) return 0;
    if (!lines_fit_record(h, rec)) return 0;
    // Lines of a tiled image are collected into tile rows by cfl_put_line_to_tile, which
    // tif_putline calls instead.
    if (rec.tiled) {
        fail(h, status::lines_out_of_order, unit_lines, __LINE__, "tif_putline");
        return 0;
    }
    const auto line = std::uint32_t(h.current_line);
    const std::uint32_t strip = line / rec.rows, y = line - strip * rec.rows;
    // One row is converted at a time, so the stride is multiplied by row 0 and does not affect
    // what is read.
    const std::size_t in_stride = std::size_t(line_bytes(h, rec.width));
    const std::size_t plane_bytes = std::size_t(row_bytes(rec, rec.width));
    const auto planes = std::size_t(rec.planes_count());
    // The line in the file's form, in the row kept from line to line: each line overwrites it whole.
    const auto line_row = [&]() -> std::vector<std::vector<std::uint8_t>>* {
        // The buffer must be exactly one row long, because write_chunk writes a plane to its full
        // size. Larger planes are cut here, and smaller ones grow in add_rows. They can change
        // size between lines when coding trades buffers.
        std::vector<std::vector<std::uint8_t>>& row = s.line_rows;
        row.resize(planes);
        for (std::vector<std::uint8_t>& plane : row)
            if (plane.size() > plane_bytes) plane.resize(plane_bytes);
        return add_rows(h, rec, row, bands, rec.width, 1, in_stride, nullptr) ? &row : nullptr;
    };
    // The strip is complete in the file, so a line given again overwrites its row there;
    // rewrite_row refuses this for coded strips.
    if (rec.stored[strip]) {
        const auto* row = line_row();
        if (!row) return 0;
        rec.data_written = true;
        s.read_view_stale = true;
        return rewrite_row(h, rec, strip, y, *row) ? h.width : 0;
    }
    auto at = rec.assembling.find(strip);
    // A strip of one row is complete with it: it goes out as it stands, without being gathered, and
    // straight from the caller's buffer when that holds the row as stored.
    if (at == rec.assembling.end() && rows_in_strip(rec, strip) == 1) {
        s.read_view_stale = true;
        if (line_is_row(h, rec) && !bands.empty() && bands[0])
            return write_uncoded(h, rec, strip, std::span(bands[0], plane_bytes)) ? h.width : 0;
        auto* row = line_row();
        if (!row) return 0;
        return write_chunk(h, rec, strip, 1, rec.width, *row) ? h.width : 0;
    }
    if (at == rec.assembling.end()) {
        // The planes of the strip stored last are taken again; rows never given are zeroed when the
        // strip is stored.
        TiffOutImage::Assembly fresh;
        // The strip at the lower edge may have fewer rows, and it counts as complete with those.
        const std::uint32_t rows = rows_in_strip(rec, strip);
        fresh.planes = std::move(s.spare_planes);
        s.spare_planes.clear();
        fresh.planes.resize(planes);
        for (std::vector<std::uint8_t>& plane : fresh.planes)
            plane.resize(plane_bytes * rows);
        fresh.given.assign(rows, false);
        at = rec.assembling.emplace(strip, std::move(fresh)).first;
    }
    TiffOutImage::Assembly& a = at->second;
    // Converts the line straight into its row of the gathered planes; the row counts as given just
    // when that has worked.
    if (!add_rows(h, rec, a.planes, bands, rec.width, 1, in_stride, nullptr, y)) return 0;
    rec.data_written = true;
    s.read_view_stale = true;
    // A row is counted the first time it comes. Giving the same line twice replaces its samples
    // without making the strip look complete too early.
    if (!a.given[y]) a.given[y] = true, ++a.given_count;
    if (a.given_count == a.given.size() && !store_assembly(h, s, rec, at)) return 0;
    return h.width;
}

int tif_puttile(CFILE& h, int, Bands bands, const std::uint32_t* fill) {
    // Takes one whole tile, or fills it with one colour, and returns 1 on success. current_line is
    // the index of the tile here, not a line of the image.
    TiffWriter& s = writer(h);
    TiffOutImage& rec = s.record();
    if (!tif_plan_strips(h, rec)) return 0;
    if (!pixels_given_as_bytes(h, rec)) return 0;
    if (!rec.tiled) {
        fail(h, status::untiled_file, unit_tiles, __LINE__, "tif_puttile");
        return 0;
    }
    if (h.current_line < 0 || std::uint32_t(h.current_line) >= rec.chunks_per_plane) {
        fail(h, status::past_end, unit_tiles, __LINE__, "tif_puttile");
        return 0;
    }
    // Tiles with separate planes are written uncoded or in PackBits; the other codings are refused
    // for them before any input is read.
    if (rec.planar == 2 && rec.compression != tiff_compression::none &&
        rec.compression != tiff_compression::packbits) {
        fail(h, status::feature_tiff, unit_tiles, __LINE__, "tiff compression type");
        return 0;
    }
    std::vector<std::vector<std::uint8_t>> planes(std::size_t(rec.planes_count()));
    const std::int32_t width = h.width;
    // line_bytes is asked while the handle carries the tile's width, and the image's width is put
    // back straight afterwards.
    h.width = std::int32_t(rec.tile_width);
    std::size_t in_stride = std::size_t(line_bytes(h, rec.tile_width));
    // Rows of a tile lie one behind the other in the caller's buffer, so with interleaved pixels
    // the step from row to row covers all samples of a pixel. A four-byte pixel counts as four
    // even when three samples are stored.
    if ((h.flags & flag::interleaved) && rec.samples > 1)
        in_stride *= (h.flags & flag::four_byte_pixels) ? 4 : std::size_t(rec.samples);
    h.width = width;
    if (!add_rows(h, rec, planes, bands, rec.tile_width, rec.tile_length, in_stride, fill)) return 0;
    s.read_view_stale = true;
    // The tile is appended even if the same one was written before: its table entry then points to
    // the new bytes, and the old ones stay in the file unused.
    if (!write_chunk(h, rec, std::uint32_t(h.current_line), rec.tile_length, rec.tile_width, planes))
        return 0;
    ++h.current_line;
    return 1;
}

// Writes what is left of the active image: the strips still gathered (coded like the others, in
// strip order), then its directory, or its strip tables when the directory went out before the data.
bool finish_image(CFILE& h, TiffWriter& s, TiffOutImage& rec) {
    // Called when another image is selected and on closing. An image that was described but given
    // no lines is planned here and still gets a directory, with its table entries at zero.
    if (!rec.planned && rec.ifd_position < 0) {
        if (rec.width == 0 || rec.height == 0) return true; // nothing to write yet
        if (!tif_plan_strips(h, rec)) return false;
    }
    // store_assembly removes the strip it has stored, so the first one left is taken each time.
    // The map is ordered by strip number, which gives the strips their order in the file.
    while (!rec.assembling.empty())
        if (!store_assembly(h, s, rec, rec.assembling.begin())) return false;
    // Written after the strips, so that its tables already hold the final offsets and need no
    // patch.
    if (rec.ifd_position < 0) return tif_write_ifd(h, s, rec);
    if (rec.tables_dirty) return tif_update_strip_tables(h, rec);
    return true;
}

// ---- Header fields ----------------------------------------------------------------------------

int orientation_from_code(int code) {
    // Maps the core's orientation codes to TIFF's values 1 to 8. Code 4 and unknown codes give 1,
    // the normal orientation. code_from_orientation is the inverse, so the two have to be changed
    // together: code 2 gives 8, and 8 gives 2 again.
    switch (code) {
    case 0:
        return 5;
    case 1:
        return 6;
    case 2:
        return 8;
    case 3:
        return 7;
    case 5:
        return 2;
    case 6:
        return 4;
    case 7:
        return 3;
    default:
        return 1;
    }
}

int code_from_orientation(int o) {
    static constexpr int codes[] = {4, 5, 7, 6, 0, 1, 3, 2};
    return o >= 1 && o <= 8 ? codes[o - 1] : 4;
}

// A rational near v with a denominator of up to 10,000.
void to_rational(double v, std::uint32_t& num, std::uint32_t& den) {
    // Tries denominators 1, 10, 100 and so on until the product is whole within 1e-9, then reduces
    // the fraction: 72.5 becomes 725/10 and then 145/2. One third does not come out whole and
    // stops at 3333/10000. Negative values become 0, and values too large for the numerator are
    // cut to its largest.
    den = 1;
    while (den < 10000 && std::fabs(v * den - std::round(v * den)) > 1e-9)
        den *= 10;
    const double n = std::round(v * den);
    num = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n < 0 ? 0 : std::uint32_t(n);
    const std::uint32_t g = std::gcd(num, den);
    if (g > 1) num /= g, den /= g;
}

void tif_set_resolution(TiffOutImage& rec, std::int32_t v) {
    // The sign of the code chooses the unit: negative is pixels an inch, positive is micrometres a
    // pixel. 0 means no known resolution and gives 72/1 without an absolute unit; the pixel aspect
    // is not applied then.
    if (v == 0) {
        rec.x_num = rec.y_num = 72, rec.x_den = rec.y_den = 1, rec.resolution_unit = 1;
        return;
    }
    if (v < 0) {
        rec.resolution_unit = 2;
        // Widened before the sign is changed, since the lowest 32-bit value has no positive
        // counterpart in 32 bits. A code of -300 gives 300/1 an inch.
        rec.x_num = std::uint32_t(-std::int64_t(v)), rec.x_den = 1;
    } else {
        rec.resolution_unit = 3; // micrometres per pixel: 10,000 / v pixels a centimetre
        // A code of 50 micrometres gives 10000/50, reduced to 200/1 pixels a centimetre.
        rec.x_num = 10000, rec.x_den = std::uint32_t(v);
        const std::uint32_t g = std::gcd(rec.x_num, rec.x_den);
        rec.x_num /= g, rec.x_den /= g;
    }
    // The vertical resolution is the horizontal one times the aspect; without an aspect both are
    // equal. tif_set_stat therefore sets the aspect before it calls this function.
    if (rec.pixel_aspect > 0.0) {
        to_rational(double(rec.x_num) / rec.x_den * rec.pixel_aspect, rec.y_num, rec.y_den);
    } else {
        rec.y_num = rec.x_num, rec.y_den = rec.x_den;
    }
}

std::int32_t tif_resolution_code(const TiffOutImage& rec) {
    // Turns the horizontal resolution back into the core's code, in whole units: 200/1 a
    // centimetre gives 1 × 10000 / 200 = 50. The product is formed in 64 bits, and the result is
    // cut to the largest positive 32-bit value. A zero in either half of the fraction gives 0 and
    // avoids a division by it.
    if (rec.x_den == 0 || rec.x_num == 0) return 0;
    if (rec.resolution_unit <= 2)
        return -std::int32_t(std::min<std::uint32_t>(rec.x_num / rec.x_den, 0x7FFFFFFF));
    if (rec.resolution_unit == 3)
        return std::int32_t(
            std::min<std::uint64_t>(std::uint64_t(rec.x_den) * 10000 / rec.x_num, 0x7FFFFFFF));
    return 0;
}

bool refused_tag(std::uint16_t tag) {
    return std::find(std::begin(own_tags), std::end(own_tags), tag) != std::end(own_tags);
}

// Header field 509: words hold tag, type, count, then the values (one word each; a rational takes
// two, numerator first); ASCII values come in the text.
int add_user_tag(CFILE& h, TiffOutImage& rec, const HdrValue& v) {
    // Encodes the values into file bytes at once, so tif_build_ifd can pass them on as they are.
    // For a short tag with count 2 and the words 10 and 20, the bytes are 0A 00 14 00. The tag is
    // added to the record when everything has been checked; a refused one leaves the list
    // unchanged.
    if (v.words.size() < 3) {
        fail(h, status::bad_field_value, unit_info, __LINE__, "Tag not found");
        return 1;
    }
    tif_user_tag u;
    u.tag = std::uint16_t(v.words[0]);
    u.type = std::uint16_t(v.words[1]);
    if (refused_tag(u.tag)) {
        fail(h, status::bad_field, unit_info, __LINE__, "Field cannot be modified");
        return 1;
    }
    if (u.type < tiff_type::byte || u.type > tiff_type::rational) {
        fail(h, status::bad_field_value, unit_info, __LINE__, "Bad generic tag");
        return 1;
    }
    if (u.type == tiff_type::ascii) {
        // For text the count in the words is ignored: the length comes from the text plus its
        // closing zero byte, which TIFF counts as part of the value.
        u.bytes.assign(v.text.begin(), v.text.end());
        u.bytes.push_back(0);
        u.count = std::uint32_t(u.bytes.size());
    } else {
        const std::size_t per = u.type == tiff_type::rational ? 2 : 1;
        // A negative count becomes 0 and is refused. Words beyond those the count calls for are
        // ignored.
        const std::size_t count = std::size_t(std::max(0, v.words[2]));
        if (count == 0 || v.words.size() < 3 + count * per) {
            fail(h, status::bad_field_value, unit_info, __LINE__, "Bad generic tag");
            return 1;
        }
        u.count = std::uint32_t(count);
        for (std::size_t i = 0; i < count * per; ++i) {
            // Bytes and shorts keep the low bits of the word; longs and both halves of a rational
            // take it whole.
            const auto w = std::uint32_t(v.words[3 + i]);
            if (u.type == tiff_type::byte)
                u.bytes.push_back(std::uint8_t(w));
            else if (u.type == tiff_type::short_)
                le16(u.bytes, w);
            else
                le32(u.bytes, w);
        }
    }
    rec.user_tags.push_back(std::move(u));
    return 0;
}

int get_user_tag(CFILE& h, const TiffOutImage& rec, HdrValue& v) {
    const std::uint16_t tag = v.words.empty() ? std::uint16_t(v.integer) : std::uint16_t(v.words[0]);
    for (const tif_user_tag& u : rec.user_tags) {
        if (u.tag != tag) continue;
        // The answer has the form add_user_tag takes: tag, type, count, then the values, or the
        // text for ASCII with its closing zeros removed.
        v.words = {u.tag, u.type, std::int32_t(u.count)};
        v.text.clear();
        if (u.type == tiff_type::ascii) {
            v.text.assign(u.bytes.begin(), u.bytes.end());
            while (!v.text.empty() && v.text.back() == '\0')
                v.text.pop_back();
            return 0;
        }
        // A rational is given back as two words, numerator first, so a count of 1 adds two words
        // to the answer.
        const int size = u.type == tiff_type::rational ? 4 : type_size(u.type);
        for (std::size_t i = 0; i + std::size_t(size) <= u.bytes.size(); i += std::size_t(size)) {
            std::uint32_t w = 0;
            // Goes from the last byte to the first, which puts little-endian bytes together
            // whatever the machine's order.
            for (int k = size; k-- > 0;)
                w = w << 8 | u.bytes[i + std::size_t(k)];
            v.words.push_back(std::int32_t(w));
        }
        return 0;
    }
    fail(h, status::no_such_tag, unit_info, __LINE__, "Tag not found.\n");
    return 1;
}

int tif_add_overviews(CFILE& h, TiffWriter& s, int n) {
    // The number of overviews can grow but not shrink: asking for as many as there are, or fewer,
    // succeeds without a change. New ones take coding, resolution and flag words from the first
    // image, but no size; that is set through set_overview_field.
    if (n <= s.overview_count) return 0;
    if (n > 64) {
        fail(h, status::bad_field_value, unit_overview, __LINE__, "overview count");
        return 1;
    }
    const TiffOutImage base = s.records.front(); // the chain grows below
    for (int k = s.overview_count; k < n; ++k) {
        TiffOutImage ov;
        ov.compression = base.compression, ov.photometric = base.photometric, ov.planar = base.planar;
        ov.predictor = base.predictor, ov.asked_rows = base.asked_rows;
        ov.x_num = base.x_num, ov.x_den = base.x_den, ov.y_num = base.y_num, ov.y_den = base.y_den;
        ov.resolution_unit = base.resolution_unit, ov.pixel_aspect = base.pixel_aspect;
        ov.colour_map_wanted = base.colour_map_wanted;
        ov.flag_words = base.flag_words;
        ov.subfile_type = tiff_subfile_reduced;
        // Overview k belongs at index k + 1, behind the first image and before the further pages.
        // Inserting may move the records, so a reference to one taken earlier must not be used
        // afterwards.
        s.records.insert(s.records.begin() + 1 + k, std::move(ov));
        // Keeps the current record the same one: with a page current at index 1, inserting
        // overview 0 pushes it to 2.
        if (s.current > std::size_t(k)) ++s.current;
    }
    s.overview_count = n;
    return 0;
}

int set_overview_field(CFILE& h, TiffWriter& s, int id, const HdrValue& v) {
    // Takes the fields that differ between an overview and its image. Fields not handled here are
    // accepted without effect, so that a caller can go on setting common ones while an overview is
    // active.
    TiffOutImage& rec = s.record();
    switch (id) {
    case field::width:
    case field::height: {
        std::uint32_t& side = id == field::width ? rec.width : rec.height;
        // Once the directory or data is out, the size can no longer change; the call still
        // succeeds but does nothing.
        if (rec.ifd_position >= 0 || rec.data_written) return 0;
        side = std::uint32_t(std::max(0, v.integer));
        (id == field::width ? h.width : h.height) = v.integer;
        if (h.tile_desc) update_tile_counts(h);
        h.flags |= flag::overview_tiles_dirty;
        rec.planned = false;
        return 0;
    }
    case field::tile_width:
        // 0 and multiples of 32 pass.
        if (v.integer < 0 || v.integer % 32 != 0) {
            fail(h, status::tile_size_needed, unit_overview, __LINE__, "Invalid tile size");
            return 1;
        }
        rec.planned = false;
        return 0;
    case field::overview_reduction:
        // The reduction takes the two lowest bits of the first flag word. If the overview's
        // directory is already in the file, all its flag words are rewritten in place, since
        // finish_image does not write a directory twice.
        rec.flag_words[0] = std::uint32_t(v.integer) & 3;
        if (rec.flag_words_at >= 0) {
            std::vector<std::uint8_t> words;
            for (std::uint32_t w : rec.flag_words)
                le32(words, w);
            if (!write_at(h, rec.flag_words_at, words, __LINE__)) return 1;
            h.io_handle->io_seek(0, SeekFrom::end);
        }
        return 0;
    default:
        return 0;
    }
}

int tif_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    // While an overview is active, every field goes to set_overview_field, and the image's own
    // fields below are out of reach.
    TiffWriter& s = writer(h);
    s.read_view_stale = true;
    if (h.active_overview >= 0) {
        if (s.current == 0) {
            fail(h, status::no_overviews, unit_overview, __LINE__, "No overviews");
            return 1;
        }
        return set_overview_field(h, s, id, v);
    }
    TiffOutImage& rec = s.record();
    // Fields that shape the data are silently left alone once the directory or any line is out,
    // because the strips already written depend on them. Matrix, resolution and user tags may
    // still change, but they reach the file only if the directory has yet to be written.
    const bool locked = rec.ifd_position >= 0 || rec.data_written;
    switch (id) {
    case field::width:
        if (!locked) rec.width = std::uint32_t(std::max(0, v.integer)), rec.planned = false;
        return 0;
    case field::height:
        if (!locked) rec.height = std::uint32_t(std::max(0, v.integer)), rec.planned = false;
        return 0;
    case field::data_type:
        return locked ? 0 : tif_set_data_type(h, rec, v.integer);
    case field::matrix:
        if (v.doubles.size() < 16) {
            fail(h, status::bad_field_value, unit_info, __LINE__, "matrix");
            return 1;
        }
        std::copy_n(v.doubles.begin(), 16, rec.matrix.begin());
        // An all-zero matrix means that there is none, and packet_words then writes no matrix
        // packet.
        rec.has_matrix = std::any_of(rec.matrix.begin(), rec.matrix.end(), [](double d) { return d != 0.0; });
        return 0;
    case field::colour_table_type:
        if (v.integer == 0) {
            rec.colour_table_type = 0, rec.colour_map_entries = 0, rec.colour_map_wanted = false;
        } else if (v.integer == 1 || v.integer == 2) {
            rec.colour_table_type = v.integer;
            // A colour map is wanted when both type and entry count are set, in whichever order
            // they come; each of the two cases checks the other's value.
            rec.colour_map_wanted = rec.colour_map_entries > 0;
        } else {
            fail(h, status::bad_field, unit_info, __LINE__, "Field cannot be modified");
            return 1;
        }
        // Drops the plan so that the interpretation is decided again, but not once the image is
        // locked, as a new plan would empty its tables.
        rec.planned = locked && rec.planned;
        return 0;
    case field::colour_table_entries:
        rec.colour_map_entries = std::max(0, v.integer);
        rec.colour_map_wanted = rec.colour_map_entries > 0 && rec.colour_table_type != 0;
        if (rec.colour_map_entries == 0) rec.colour_table_type = 0;
        rec.planned = locked && rec.planned;
        return 0;
    case field::header_value_a:
        tif_set_resolution(rec, v.integer);
        return 0;
    case field::header_value_b:
        if (!locked) rec.orientation = orientation_from_code(v.integer);
        return 0;
    case field::tile_width:
    case field::tile_height:
        if (!locked) rec.planned = false;
        return 0;
    case field::overview_count:
        return tif_add_overviews(h, s, v.integer);
    case tiff_field::compression:
        // 0 is taken as 1, the value for uncoded data.
        if (!locked) rec.compression = v.integer == 0 ? 1 : v.integer, h.compression = rec.compression;
        return 0;
    case tiff_field::predictor:
        if (!locked) rec.predictor = v.integer;
        return 0;
    case tiff_field::planar_configuration:
        if (!locked) rec.planar = v.integer, rec.planned = false;
        return 0;
    case tiff_field::photometric:
        if (!locked) rec.photometric = v.integer;
        return 0;
    case tiff_field::rows_per_strip:
        if (!locked) rec.asked_rows = std::uint32_t(v.integer), rec.planned = false;
        return 0;
    case field::tiff_tag:
        return add_user_tag(h, rec, v);
    default:
        return 0;
    }
}

int get_format(CFILE& h) {
    // Before planning, the type the caller chose is the answer. Afterwards it is derived from what
    // will really be written, so a coding set by its own field shows up here. Modified Huffman and
    // Group 3 share one type.
    TiffWriter& s = writer(h);
    const TiffOutImage& rec = s.record();
    if (!rec.planned) return h.data_type;
    const bool coded = rec.compression != tiff_compression::none;
    if (rec.samples == 3) return coded ? data_type::rgb_compressed : data_type::rgb;
    if (rec.samples == 4) return coded ? data_type::rgba_compressed : data_type::rgba;
    if (rec.bits == 1) {
        if (rec.compression == tiff_compression::group4) return data_type::ccitt_g4;
        if (is_ccitt(rec.compression)) return data_type::ccitt_g3;
        return coded ? data_type::bilevel_runs : data_type::bilevel;
    }
    if (coded) return data_type::grey_compressed;
    return rec.bits <= 8 ? data_type::bytes : rec.bits <= 16 ? data_type::samples16 : data_type::samples32a;
}

// The tiling the image is written with: the record's once its layout is planned, before that the
// handle's, which the plan will take.
std::array<std::uint32_t, 4> tiling(const CFILE& h, const TiffOutImage& rec) {
    if (rec.planned) return {rec.tile_width, rec.tile_length, rec.tiles_across, rec.tiles_down};
    if (!(h.flags & flag::tiled) || !h.tile_desc || h.tile_desc->tile_width == 0) return {};
    // Rounds up as tif_plan_strips does, so that the counts reported before planning match those
    // the plan will hold.
    const std::uint32_t w = h.tile_desc->tile_width,
                        l = h.tile_desc->tile_height ? h.tile_desc->tile_height : w;
    return {w, l, (rec.width + w - 1) / w, (rec.height + l - 1) / l};
}

int tif_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    TiffWriter& s = writer(h);
    const TiffOutImage& rec = s.record();
    // An unknown field thus answers 0 and still succeeds.
    v.integer = 0;
    const bool palette = rec.photometric == tiff_photometric::palette;
    switch (id) {
    case field::tile_width:
        v.integer = std::int32_t(tiling(h, rec)[0]);
        return 0;
    case field::tile_height:
        v.integer = std::int32_t(tiling(h, rec)[1]);
        return 0;
    case field::tiles_across:
        v.integer = std::int32_t(tiling(h, rec)[2]);
        return 0;
    case field::tiles_down:
        v.integer = std::int32_t(tiling(h, rec)[3]);
        return 0;
    case field::matrix:
        v.doubles.assign(rec.matrix.begin(), rec.matrix.end());
        return 0;
    case field::colour_table_type:
        v.integer = palette ? colour_table_type_rgb : 0;
        return 0;
    case field::colour_table_entries:
        // The number of entries follows from the depth: 8 bits give 256. The bound of 16 keeps the
        // shift small for deep samples before the plan has settled the interpretation.
        v.integer = palette ? 1 << std::min(rec.bits, 16) : 0;
        return 0;
    case field::packet_length:
        v.integer = std::int32_t(rec.packets.size());
        return 0;
    case field::header_value_a:
        v.integer = tif_resolution_code(rec);
        return 0;
    case field::header_value_b:
        v.integer = code_from_orientation(rec.orientation);
        return 0;
    case field::overview_count:
        v.integer = s.overview_count;
        return 0;
    case field::overview_reduction:
        v.integer = std::int32_t(rec.flag_words[0] & 3);
        return 0;
    case field::spare_after_colour_table:
    case field::spare_after_packets:
        v.integer = spare_words;
        return 0;
    case tiff_field::compression:
        v.integer = rec.compression;
        return 0;
    case tiff_field::predictor:
        v.integer = rec.predictor;
        return 0;
    case tiff_field::planar_configuration:
        v.integer = rec.planar;
        return 0;
    case tiff_field::photometric:
        v.integer = rec.photometric;
        return 0;
    case tiff_field::rows_per_strip:
        // Before planning this is what was asked for, which may be 0 or the value for all rows;
        // afterwards it is the real strip height.
        v.integer = std::int32_t(rec.planned ? rec.rows : rec.asked_rows);
        return 0;
    case field::tiff_tag:
        return get_user_tag(h, rec, v);
    default:
        return 0;
    }
}

int tif_get_stat(CFILE& h, cfl_stat& st) {
    TiffWriter& s = writer(h);
    const TiffOutImage& rec = s.record();
    st.stat_width = h.width;
    st.stat_height = h.height;
    st.stat_data_type = h.data_type;
    st.stat_standard = standard::tiff;
    st.stat_bits = rec.planned ? rec.bits : h.bits;
    st.header_value_a = tif_resolution_code(rec);
    st.header_value_b = code_from_orientation(rec.orientation);
    st.overview_count = s.overview_count;
    st.flag_word = std::int32_t(rec.flag_words[0] & 3);
    const bool palette = rec.photometric == tiff_photometric::palette;
    st.stat_vlt_type = palette ? colour_table_type_rgb : 0;
    st.stat_vlt_entries = palette ? 1 << std::min(rec.bits, 16) : 0;
    st.spare_after_colour_table = st.spare_after_packets = spare_words;
    st.packet_count = std::int32_t(rec.packets.size());
    st.planar_configuration = rec.planar;
    st.compression = rec.compression;
    std::copy(rec.matrix.begin(), rec.matrix.end(), st.stat_matrix.begin());
    st.aspect_ratio = 0.0;
    return 0;
}

int tif_set_stat(CFILE& h, const cfl_stat& st) {
    // Describes the image in one call. The order matters: the data type comes first because it
    // replaces coding and interpretation, so an explicit coding is applied after it. Once the
    // directory or data is out, the call succeeds without changing the description.
    TiffWriter& s = writer(h);
    s.read_view_stale = true;
    TiffOutImage& rec = s.record();
    if (rec.ifd_position >= 0 || rec.data_written) return 0;
    rec.width = std::uint32_t(std::max(0, st.stat_width)), h.width = st.stat_width;
    rec.height = std::uint32_t(std::max(0, st.stat_height)), h.height = st.stat_height;
    if (tif_set_data_type(h, rec, st.stat_data_type) != 0) return 1;
    // Has to be set before the next line, which works the vertical resolution out from it.
    rec.pixel_aspect = st.aspect_ratio;
    tif_set_resolution(rec, st.header_value_a);
    rec.orientation = orientation_from_code(st.header_value_b);
    rec.flag_words[0] = std::uint32_t(st.flag_word) & 3;
    if (st.stat_tile_size > 0) {
        h.flags |= flag::tiled;
        if (cfl_set_tiling(h, std::uint32_t(st.stat_tile_size), std::uint32_t(st.stat_tile_size)) != 0)
            return 1;
    }
    if (st.stat_vlt_type != 0 && st.stat_vlt_entries != 0) {
        rec.colour_table_type = st.stat_vlt_type;
        rec.colour_map_entries = st.stat_vlt_entries;
        rec.colour_map_wanted = true;
    }
    if (st.planar_configuration == 1 || st.planar_configuration == 2) rec.planar = st.planar_configuration;
    if (st.compression > 0) rec.compression = st.compression;
    std::copy(st.stat_matrix.begin(), st.stat_matrix.end(), rec.matrix.begin());
    rec.has_matrix = std::any_of(rec.matrix.begin(), rec.matrix.end(), [](double d) { return d != 0.0; });
    rec.planned = false;
    return 0;
}

int tif_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    TiffWriter& s = writer(h);
    TiffOutImage& rec = s.record();
    // A planned record answers from the map it will write; before that, a map can be given if one
    // is wanted or the handle has colours.
    if (rec.planned ? rec.colour_map.empty() : !(rec.colour_map_wanted || has_colour_source(h))) {
        fail(h, status::no_colour_table, unit_info, __LINE__, "tif get vlt");
        return 1;
    }
    if (!rec.planned) {
        // The map is worked out on a copy with palette and a depth of at most 8 forced on, so that
        // a mere query does not alter the record's depth or interpretation.
        TiffOutImage probe = rec;
        probe.bits = h.bits <= 8 ? h.bits : 8;
        probe.photometric = tiff_photometric::palette;
        fill_colour_map(h, probe);
        rec.colour_map = probe.colour_map;
    }
    const std::size_t e = rec.colour_map.size() / 3;
    // The table has 256 slots whatever the depth. With 4 bits the first 16 carry colours and the
    // rest stay zero.
    out.assign(256, {});
    for (std::size_t i = 0; i < 256; ++i) {
        out[i].slot = std::uint16_t(i);
        if (i >= e) continue;
        out[i].red = rec.colour_map[i], out[i].green = rec.colour_map[e + i],
        out[i].blue = rec.colour_map[2 * e + i];
    }
    return 0;
}

int tif_put_packet(CFILE& h, std::span<const std::uint8_t> bytes) {
    // Replaces the packets given before. Bytes are paired into words with the low byte first, as
    // read_packet gives them back, and an odd last byte is dropped.
    TiffOutImage& rec = writer(h).record();
    rec.packets.clear();
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        rec.packets.push_back(std::uint16_t(bytes[i] | bytes[i + 1] << 8));
    return 0;
}

// ---- Slots ------------------------------------------------------------------------------------

int tif_wrt_hdr(CFILE& h) {
    // Writes the directory of the first image before its data, with the tables still empty unless
    // strips were stored already. finish_image later patches them in place. It is the first record
    // that is meant here, whichever one is current.
    TiffWriter& s = writer(h);
    TiffOutImage& first = s.records.front();
    if (!tif_plan_strips(h, first)) return 1;
    if (first.ifd_position < 0 && !tif_write_ifd(h, s, first)) return 1;
    h.flags |= flag::header_exists;
    h.current_line = 0;
    return 0;
}

int tif_seek(CFILE& h, int line) {
    // With squetch reading, the line asked for is a line of the scaled image, and current_line
    // receives the source line it stands on.
    h.status = 0;
    if (h.may_read() && (h.flags & flag::squetch) && h.squetch) {
        const int source = squetch_seek(h, line);
        if (source < 0) return 1;
        h.current_line = source;
        return 0;
    }
    TiffOutImage& rec = writer(h).record();
    // For a tiled image current_line may count tiles, for tif_puttile, or lines, for tif_putline,
    // so the larger of the two ranges is allowed.
    const std::int64_t limit =
        rec.tiled ? std::max<std::int64_t>(rec.chunks_per_plane, h.height) : std::int64_t(h.height);
    // Position 0 is accepted even for an image that has no height yet.
    if (line < 0 || (line >= limit && line != 0)) {
        fail(h, status::past_end, unit_lines, __LINE__, "tiff seek");
        return 1;
    }
    h.current_line = line;
    return 0;
}

void tif_rewind(CFILE& h) {
    h.current_line = 0;
}

std::int64_t tif_get_image_offset(CFILE&) {
    return header_bytes;
}

int tif_get_number_of_images(CFILE& h) {
    const TiffWriter& s = writer(h);
    // Overviews are not images of their own; the first record counts whatever its subfile type
    // says.
    return int(std::count_if(s.records.begin(), s.records.end(), [&](const TiffOutImage& r) {
        return &r == &s.records.front() || !(r.subfile_type & tiff_subfile_reduced);
    }));
}

int tif_set_number_of_images(CFILE& h, int count) {
    if (count < 2)
        h.flags &= ~flag::multi_image;
    else
        h.flags |= flag::multi_image;
    return 0;
}

// Makes record `index` the one written: the handle's size and tiling follow it.
void activate(CFILE& h, TiffWriter& s, std::size_t index) {
    // The image left behind must have been finished before, as its gathered strips are not looked
    // at here.
    s.current = index;
    s.read_view_stale = true;
    TiffOutImage& rec = s.record();
    h.width = std::int32_t(rec.width);
    h.height = std::int32_t(rec.height);
    if (rec.tiled && h.tile_desc) update_tile_counts(h);
    // The tile rows collected so far belong to the image that was active before.
    if (h.tile_desc) h.tile_desc->row_buffer.clear();
    h.current_line = 0;
}

int tif_set_active_image(CFILE& h, int n) {
    // Images are numbered from 0, and asking for the one just behind the last creates it. Numbers
    // further on are refused.
    TiffWriter& s = writer(h);
    if (n == h.active_image && h.active_overview < 0) return 0;
    if (n < 0) {
        fail(h, status::no_such_image, unit_multi, __LINE__, "tif set active image");
        return 1;
    }
    const int count = tif_get_number_of_images(h);
    if (n > count) {
        fail(h, status::no_such_image, unit_multi, __LINE__, "tif set active image");
        return 1;
    }
    // Stores the strips and directory of the image being left, so that its directory is linked
    // before the next image's.
    if (!finish_image(h, s, s.record())) return 1;
    std::size_t index = 0;
    if (n == count) { // a new page, described like the one before it
        const TiffOutImage& prev = s.record();
        TiffOutImage page;
        // Coding, layout and resolution are carried over. Orientation, matrix, packets and user
        // tags are not and start at their defaults on the new page.
        page.compression = prev.compression, page.photometric = prev.photometric, page.planar = prev.planar;
        page.predictor = prev.predictor, page.asked_rows = prev.asked_rows;
        page.x_num = prev.x_num, page.x_den = prev.x_den, page.y_num = prev.y_num, page.y_den = prev.y_den;
        page.resolution_unit = prev.resolution_unit, page.pixel_aspect = prev.pixel_aspect;
        page.colour_map_wanted = prev.colour_map_wanted;
        page.subfile_type = tiff_subfile_page;
        // The size comes from the handle, which still describes the image being left.
        page.width = std::uint32_t(std::max(0, h.width));
        page.height = std::uint32_t(std::max(0, h.height));
        // May move the records, so `prev` must not be used from here on.
        s.records.push_back(std::move(page));
        index = s.records.size() - 1;
    } else {
        int seen = 0;
        // Translates an image number into a place in the list by skipping overviews: with a first
        // image, two overviews and a page, image 1 is record 3.
        for (std::size_t i = 0; i < s.records.size(); ++i) {
            if (i != 0 && (s.records[i].subfile_type & tiff_subfile_reduced)) continue;
            if (seen++ == n) index = i;
        }
    }
    activate(h, s, index);
    h.active_image = n;
    h.active_overview = -1;
    h.flags |= flag::multi_image;
    return 0;
}

int tif_setactiveov(CFILE& h, int k) {
    // Overview k is record k + 1, and any negative k leads back to the first image. The record
    // being left is finished even when the same overview is chosen again.
    TiffWriter& s = writer(h);
    if (k < 0) k = -1;
    if (k != h.active_overview && k >= s.overview_count) {
        fail(h, status::no_such_overview, unit_overview, __LINE__, "tif set active overview");
        return 1;
    }
    if (!finish_image(h, s, s.record())) return 1;
    if (k != h.active_overview) activate(h, s, k < 0 ? 0 : std::size_t(k) + 1);
    h.active_overview = k;
    return 0;
}

void tif_close(CFILE& h) {
    if (!h.specs || !h.may_write()) return;
    TiffWriter& s = writer(h);
    // The status is cleared so that a failure during closing can be told from an older one. If all
    // goes well, the earlier status is put back; otherwise the new failure stays.
    const cfl_status before = h.status;
    h.status = 0;
    // The active image is finished first, with or without data. The loop below then picks up
    // records filled while another was active, such as those tif_copydata has written, which still
    // lack a directory or current tables.
    bool ok = finish_image(h, s, s.record());
    // Images selected but never written, and a first image of no size, leave nothing behind.
    for (TiffOutImage& rec : s.records)
        if (ok && rec.data_written && (rec.ifd_position < 0 || rec.tables_dirty))
            ok = finish_image(h, s, rec);
    if (ok && h.io_handle && h.io_handle->io_flush() != 0) {
        fail(h, status::write_failed, unit_lines, __LINE__, "tiff close");
        ok = false;
    }
    if (ok)
        h.status = before;
    else if (h.status == 0)
        h.status = status::write_failed;
}

// The Putline slot: the header before the first line, lines within the image, tiled images through
// the core's tile rows.
int tif_putline(CFILE& h, int band_count, Bands bands) {
    if (!h.may_write()) {
        fail(h, status::needs_write, unit_lines, __LINE__, "tif_putline");
        return 0;
    }
    // The header goes out before the first line unless it is already there or the handle writes a
    // raw file.
    if (!(h.flags & (flag::header_exists | flag::raw_file))) {
        // Writing the header rewinds; a line sought before it stays the line written.
        const std::int32_t line = h.current_line;
        if (cfl_write_header(&h) != 0) return 0;
        h.status = 0;
        h.current_line = line;
    }
    // Checked after the header step, because that is where current_line may have been moved and
    // put back.
    if (h.current_line < 0 || h.current_line >= h.height) {
        fail(h, status::past_end, unit_lines, __LINE__, "tif_putline");
        return 0;
    }
    if (h.flags & flag::tiled) return cfl_put_line_to_tile(h, band_count, bands);
    return tif_put_line(h, band_count, bands);
}

// ---- Reading back -----------------------------------------------------------------------------

// The record being written as the reader describes an image read.
TiffImage reader_view(const TiffOutImage& rec) {
    // Gives the reading code of the other TIFF files a description it can decode from, built from
    // the writer's record and not from the directory in the file, which may be missing or behind.
    // The predictor is reported just where code_chunk applies it.
    TiffImage im;
    im.subfile_type = rec.subfile_type;
    im.width = rec.width, im.height = rec.height;
    im.samples = rec.samples;
    im.bits.fill(rec.bits);
    im.compression = rec.compression;
    im.photometric = rec.photometric;
    im.planar = rec.planar;
    im.predictor =
        rec.compression == tiff_compression::lzw && (rec.bits == 8 || rec.bits == 16) ? rec.predictor : 1;
    im.orientation = rec.orientation;
    im.rows_per_strip = std::max<std::uint32_t>(1, rec.rows);
    if (rec.tiled) {
        im.tile_width = rec.tile_width, im.tile_length = rec.tile_length;
        im.tiles_across = rec.tiles_across, im.tiles_down = rec.tiles_down;
    }
    im.offsets = rec.offsets;
    im.byte_counts = rec.byte_counts;
    // A strip not stored lies beyond the file, so that its rows fail when asked for.
    for (std::size_t i = 0; i < im.offsets.size(); ++i)
        if (!rec.stored[i % rec.chunks_per_plane]) im.offsets[i] = std::numeric_limits<std::uint32_t>::max();
    im.colour_map = rec.colour_map;
    return im;
}

// Brings the reader's description up to the writing, when it lags behind.
void sync_reader(CFILE& h) {
    // Every read slot calls this first. The work is done just when something was written or set
    // since the last read, so reading many lines in a row costs one test each.
    TiffWriter& s = writer(h);
    if (!s.read_view_stale) return;
    TiffOutImage& rec = s.record();
    if (!rec.planned && rec.width > 0 && rec.height > 0) {
        // If the layout cannot be planned, the error is dropped here and the reader gets an empty
        // description instead.
        const cfl_status kept = h.status;
        if (!tif_plan_strips(h, rec)) h.status = kept;
    }
    s.chain.assign(1, rec.planned ? reader_view(rec) : TiffImage{});
    s.active = 0;
    // The strip held decoded may have been replaced in the file since.
    tif_drop_held(s);
    if (h.io_handle && h.io_handle->io_seek(0, SeekFrom::end) == 0)
        s.file_size = h.io_handle->io_tell() - h.header_offset;
    // A palette given as 16-bit entries colours three-band reads as it colours the file.
    if (!rec.colour_map.empty() && !h.colour_map16.empty()) {
        // The map is stored by colour, the handle's table by entry; the high byte of each 16-bit
        // value is kept, so 65535 becomes 255.
        const std::size_t n = rec.colour_map.size() / 3;
        h.colour_table.assign(768, 0);
        for (std::size_t i = 0; i < 256 && i < n; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                h.colour_table[3 * i + k] = std::uint8_t(rec.colour_map[k * n + i] >> 8);
    }
    s.read_view_stale = false;
}

// A strip still gathered, as the reader holds a decoded one: its rows not given read as zero, as
// they will be stored.
bool gathered_chunk(tif_specs& base, std::uint32_t chunk, tif_specs::Held& held) {
    // load_chunk asks this before it goes to the file and has emptied the runs and line starts by
    // then. Returning false means that the strip is not in memory and is to be read from the file.
    TiffWriter& s = static_cast<TiffWriter&>(base);
    TiffOutImage& rec = s.record();
    if (rec.tiled || rec.chunks_per_plane == 0) return false;
    // The chunk index runs over all planes: with 10 strips a plane, chunk 23 is strip 3 of plane
    // 2.
    const std::uint32_t strip = chunk % rec.chunks_per_plane, plane = chunk / rec.chunks_per_plane;
    const auto at = rec.assembling.find(strip);
    if (at == rec.assembling.end()) return false;
    const TiffOutImage::Assembly& a = at->second;
    const auto rows = std::uint32_t(a.given.size());
    const std::size_t rb = std::size_t(row_bytes(rec, rec.width));
    // Rows not given yet read as zero, as they will be stored.
    std::vector<std::uint8_t> bytes = a.planes[plane];
    for (std::size_t y = 0; y < rows; ++y)
        if (!a.given[y]) std::fill_n(bytes.begin() + std::ptrdiff_t(y * rb), rb, std::uint8_t(0));
    // The whole strip counts as decoded, including rows not given yet.
    held.valid_rows = rows;
    if (!is_ccitt(rec.compression)) {
        held.bytes = std::move(bytes);
        return true;
    }
    // For the fax codings the reader works on run lengths and not on bytes, so the rows are
    // converted here just as code_ccitt does before coding them.
    std::vector<std::uint16_t> words((rec.width + 15) / 16 + 1), runs(std::size_t(rec.width) + 4);
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::fill(words.begin(), words.end(), std::uint16_t(0));
        for (std::size_t i = 0; i < rb; ++i)
            words[i / 2] |= std::uint16_t(i % 2 == 0 ? bytes[y * rb + i] << 8 : bytes[y * rb + i]);
        const int n = cfl_bits_to_runs(int(rec.width), words.data(), runs.data());
        // Each row's start is noted before its runs are added, so that it points to the first of
        // them.
        held.line_starts.push_back(std::int32_t(held.runs.size()));
        held.runs.insert(held.runs.end(), runs.begin(), runs.begin() + n);
    }
    return true;
}

int read_getline(CFILE& h, int band_count, Bands bands) {
    sync_reader(h);
    return tif_getline(h, band_count, bands);
}
int read_get_line(CFILE& h, int band_count, Bands bands) {
    sync_reader(h);
    return tif_get_line(h, band_count, bands);
}
int read_getinlv(CFILE& h, std::uint8_t* line) {
    sync_reader(h);
    return tif_getinlv(h, line);
}
int read_getrleline(CFILE& h, int band_count, std::uint16_t* runs) {
    sync_reader(h);
    return tif_getrleline(h, band_count, runs);
}
int read_gettile(CFILE& h, int band_count, Bands bands, std::int32_t* info) {
    sync_reader(h);
    return tif_gettile(h, band_count, bands, info);
}

// The application packets as they will be written: the matrix packet first, then the caller's.
int read_packet(CFILE& h, std::vector<std::uint8_t>& out) {
    // Works even before anything is written, since the packets are put together from the record in
    // memory.
    const std::vector<std::uint16_t> words = packet_words(writer(h).record());
    if (words.empty()) {
        fail(h, status::no_packets, unit_info, __LINE__, "Application packet not found");
        return 1;
    }
    out.clear();
    for (std::uint16_t w : words)
        out.push_back(std::uint8_t(w)), out.push_back(std::uint8_t(w >> 8));
    return 0;
}

void install_read_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = read_getline;
    f.Get_line = read_get_line;
    f.Getlinefromtile = getlinefromtile_default;
    f.Getinlv = read_getinlv;
    f.Getrleline = read_getrleline;
    f.Gettile = read_gettile;
    f.Get_packet = read_packet;
    // The hook lets reads see strips that are still being gathered. It needs the writer in the
    // handle's specs, so this must run after cfl_open_tif_w has put it there.
    writer(h).chunk_in_memory = gathered_chunk;
}

void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Putline = tif_putline;
    f.Put_line = tif_put_line;
    f.Putlinetotile = cfl_put_line_to_tile;
    f.Puttile = tif_puttile;
    f.Get_hdr_data = tif_get_hdr_data;
    f.Set_hdr_data = tif_set_hdr_data;
    f.Get_stat = tif_get_stat;
    f.Set_stat = tif_set_stat;
    f.Get_vlt = tif_get_vlt;
    f.Get_format = get_format;
    f.Put_packet = tif_put_packet;
    f.Wrt_hdr = tif_wrt_hdr;
    f.Seek = tif_seek;
    f.Rewind = tif_rewind;
    f.Get_image_offset = tif_get_image_offset;
    f.Get_number_of_images = tif_get_number_of_images;
    f.Set_number_of_images = tif_set_number_of_images;
    f.Set_active_image = tif_set_active_image;
    f.setactiveov = tif_setactiveov;
    f.Close = tif_close;
}

} // namespace

namespace {

bool is_tiff_writer(const CFILE& h) {
    // The standard alone is not enough, since a handle's specs may be of the reading kind. The
    // checked cast makes the unchecked one in writer() valid afterwards.
    return h.standard == standard::tiff && h.may_write() && dynamic_cast<const TiffWriter*>(h.specs.get());
}

// Whether every uncoded strip or tile of the image holds all its rows: a copy of a short one would
// claim rows it never had. Coded data cannot be judged without decoding it. false with read_failed.
bool uncoded_chunks_whole(CFILE& dst, const TiffImage& im) {
    if (im.compression != tiff_compression::none) return true;
    const std::uint32_t per_plane = im.chunks_per_plane();
    // chunk_shape shortens the strip at the lower edge, so a last strip with fewer rows is
    // measured against its own size.
    for (std::size_t k = 0; k < im.offsets.size() && per_plane > 0; ++k) {
        const ChunkShape shape = chunk_shape(im, std::uint32_t(k % per_plane));
        if (std::uint64_t(im.byte_counts[k]) < shape.row_bytes * shape.rows) {
            fail(dst, status::read_failed, unit_info, __LINE__, "tiff copy: strip data cut short");
            return false;
        }
    }
    return true;
}

// The bytes of one sample whose order the file's byte order sets: 0 for samples of a byte or less.
std::size_t ordered_sample_bytes(const TiffImage& im) {
    // 16 bits give 2 and 32 bits give 4. Depths that do not fill whole bytes, such as 12, give 0
    // as well, so such samples are not turned.
    return im.bits[0] > 8 && im.bits[0] % 8 == 0 ? std::size_t(im.bits[0] / 8) : 0;
}

// Whether the source's strips may be copied into the little-endian file written: coded strips of a
// big-endian file hold samples of more than a byte in the source's order once decoded, and they
// cannot be reordered without decoding them. false with feature_tiff, so that the lines are copied.
bool stored_order_fits(CFILE& dst, const tif_specs& s, const TiffImage& im) {
    if (!s.big_endian || ordered_sample_bytes(im) == 0 || im.compression == tiff_compression::none)
        return true;
    fail(dst, status::feature_tiff, unit_info, __LINE__, "tiff copy of coded big-endian samples");
    return false;
}

// Turns each sample of the strip into the other byte order; bytes past the last whole sample stay.
void reverse_samples(std::span<std::uint8_t> strip, std::size_t sample_bytes) {
    for (std::size_t i = 0; i + sample_bytes <= strip.size(); i += sample_bytes)
        std::reverse(strip.begin() + std::ptrdiff_t(i), strip.begin() + std::ptrdiff_t(i + sample_bytes));
}

// The most bytes of adjoining strips that a copy reads and writes at once.
constexpr std::uint64_t copy_piece_bytes = std::uint64_t{1} << 20;

// Appends n bytes of the source from its offset `at` on; `where` receives their place. The system
// copies them from file to file where it can, and what it leaves is read and written in pieces, so
// that a file cut short or a full disk gets the status it gets when read and written.
bool append_copied(CFILE& src, CFILE& dst, std::uint64_t at, std::uint64_t n,
                   std::vector<std::uint8_t>& piece, std::int64_t& where) {
    // Writes nothing: it moves the stream to its end and yields the place where the copy will
    // start.
    if (!append(dst, {}, where, __LINE__)) return false;
    // The whole length is checked beforehand, so a copy that does not fit fails without leaving
    // part of itself behind.
    if (std::uint64_t(where) + n > std::uint64_t(largest_offset)) {
        fail(dst, status::write_failed, unit_lines, __LINE__, "tiff file beyond 4 GB");
        return false;
    }
    // The result is how many bytes were copied, which may be fewer than asked for or none; the
    // loop goes on from there, for source and destination alike.
    std::uint64_t done = dst.io_handle->io_copy_from(*src.io_handle, src.header_offset + std::int64_t(at), n);
    while (done < n) {
        const std::size_t take = std::size_t(std::min(n - done, copy_piece_bytes));
        piece.resize(take);
        if (seek_image(src, std::int64_t(at + done)) != 0 ||
            src.io_handle->io_read(piece.data(), 1, take) != take) {
            fail(dst, status::read_failed, unit_info, __LINE__, "tiff copy");
            return false;
        }
        if (dst.io_handle->io_write(piece.data(), 1, take) != take) {
            fail(dst, status::write_failed, unit_lines, __LINE__, "tiff write");
            return false;
        }
        done += take;
    }
    return true;
}

// The description of a record read, for the record written.
int describe_like(CFILE& dst, TiffOutImage& rec, const TiffImage& im, int data_type) {
    // A record of four samples is planned as CMYK, so RGB with alpha would be labelled wrongly.
    if (im.samples == 4 && im.photometric == tiff_photometric::rgb) {
        fail(dst, status::feature_tiff, unit_info, __LINE__, "tiff copy of RGB with alpha");
        return 1;
    }
    // The directories written here carry no fill-order entry, and a reader would take the copied
    // bits in the default order.
    if (im.fill_order != 1) {
        fail(dst, status::feature_tiff, unit_info, __LINE__, "tiff copy of fill order 2");
        return 1;
    }
    rec.width = im.width, rec.height = im.height;
    rec.compression = im.compression, rec.photometric = im.photometric, rec.planar = im.planar;
    rec.predictor = im.predictor;
    // One strip of more rows than the image has is a strip of all its rows.
    rec.asked_rows = im.tiled() ? 0 : std::min(im.rows_per_strip, im.height);
    to_rational(im.x_resolution, rec.x_num, rec.x_den);
    to_rational(im.y_resolution, rec.y_num, rec.y_den);
    rec.resolution_unit = im.resolution_unit;
    rec.colour_map_wanted = !im.colour_map.empty();
    rec.planned = false;
    // These belong to the handle and not to the record, so a caller describing a record other than
    // the active one has to save and restore them, as tif_init_ov does.
    dst.data_type = data_type;
    dst.bands = im.samples;
    dst.bits = im.bits[0];
    dst.compression = im.compression;
    return 0;
}

// Plans the destination record and checks that its strips are the source's.
bool plan_like(CFILE& dst, TiffOutImage& rec, const TiffImage& im) {
    // tif_plan_strips takes the tiling from the handle, so the handle is made to look like the
    // source image while the plan is made. For a record that is not the active one, size and flags
    // are put back afterwards.
    const std::uint32_t flags = dst.flags;
    if (im.tiled()) {
        dst.flags |= flag::tiled;
        if (cfl_set_tiling(dst, im.tile_width, im.tile_length) != 0) return false;
    } else if (dst.tile_desc) {
        cfl_set_tiling(dst, 0, 0);
        dst.flags &= ~flag::tiled;
    }
    const std::int32_t width = dst.width, height = dst.height;
    dst.width = std::int32_t(im.width), dst.height = std::int32_t(im.height);
    const bool ok = tif_plan_strips(dst, rec);
    if (&rec != &writer(dst).record()) dst.width = width, dst.height = height, dst.flags = flags;
    if (!ok) return false;
    const std::uint32_t rows = im.tiled() ? im.rows_per_strip : std::min(im.rows_per_strip, im.height);
    // The copies fill the tables index by index from the source's strips, which is right only when
    // both sides have the same number of strips with the same rows, samples and depth.
    if (rec.offsets.size() != im.offsets.size() || rec.rows != rows || rec.samples != im.samples ||
        rec.bits != im.bits[0]) {
        fail(dst, status::bad_data, unit_info, __LINE__, "tiff copy: another strip layout");
        return false;
    }
    // The plan has built a map from the handle's colours or a grey ramp; the source's own map
    // replaces it when the sizes agree.
    if (!im.colour_map.empty() && im.colour_map.size() == rec.colour_map.size())
        rec.colour_map = im.colour_map;
    return true;
}

// The bytes of each sample that a decoded copy turns into the order written: samples of more than a
// byte of a big-endian file; 0 for every other.
std::size_t turned_sample_bytes(const tif_specs& s, const TiffImage& im) {
    return s.big_endian ? ordered_sample_bytes(im) : 0;
}

// The coded bytes of a PackBits strip read at once when a copy decodes it: a piece that stays in
// the processor's cache, and big enough to be read straight into it.
constexpr std::size_t packbits_piece_bytes = std::size_t{256} * 1024;

// Appends PackBits strip k decoded, read piece by piece into `piece` and decoded straight into
// `strip`, where a whole strip read first would be copied once more and touch a buffer of its size
// again. false with the status on dst when the strip decodes short.
bool append_packbits_strip(CFILE& src, const tif_specs& s, const TiffImage& im, std::uint32_t k, CFILE& dst,
                           std::vector<std::uint8_t>& piece, std::vector<std::uint8_t>& strip,
                           std::int64_t& where) {
    const ChunkShape shape = chunk_shape(im, k % im.chunks_per_plane());
    const std::uint64_t size = std::uint64_t(std::max<std::int64_t>(0, s.file_size));
    const std::uint64_t offset = im.offsets[k];
    std::uint64_t left = offset < size ? im.byte_counts[k] : 0;
    // A byte count of 0 or one that runs past the file means up to the end of the file, the same
    // rule read_coded follows.
    if (offset < size && (left == 0 || left > size - offset)) left = size - offset;
    // Two coded bytes give at most 128: a claimed size with little data behind it is not allocated.
    const std::size_t limit =
        std::size_t(std::min<std::uint64_t>(shape.rows * shape.row_bytes, left / 2 * 128 + 128));
    // The buffer is kept from strip to strip and does not shrink, so `written`, and not its size,
    // tells how much of it belongs to this strip.
    if (strip.size() < limit) strip.resize(limit);
    if (piece.size() < packbits_piece_bytes) piece.resize(packbits_piece_bytes);
    std::size_t written = 0, held = 0;
    if (left > 0 && seek_image(src, std::int64_t(offset)) != 0) {
        fail(dst, status::read_failed, unit_info, __LINE__, "tiff copy");
        return false;
    }
    while (written < limit && left + held > 0) {
        // Fills the space behind the bytes left over from the last piece: with 5 bytes held in a
        // piece of 262144, up to 262139 more are read.
        const std::size_t take = std::size_t(std::min<std::uint64_t>(piece.size() - held, left));
        if (take > 0 && src.io_handle->io_read(piece.data() + held, 1, take) != take) {
            fail(dst, status::read_failed, unit_info, __LINE__, "tiff copy");
            return false;
        }
        held += take, left -= take;
        // The decoder reports how many bytes it has used. A code cut off by the end of the piece
        // stays unused and is completed by the next read; the second argument tells it that no
        // further piece will come.
        const std::size_t used =
            tif_packbits_decode_piece(std::span(piece.data(), held), left == 0, strip, limit, written);
        if (left == 0) break;
        // Source and target may overlap, which memmove allows.
        std::memmove(piece.data(), piece.data() + used, held - used);
        held -= used;
    }
    // Tested before anything is appended, so a damaged strip adds no bytes to the destination.
    if (written < shape.rows * shape.row_bytes) {
        fail(dst, status::read_failed, unit_info, __LINE__, "tiff copy: strip data cut short or damaged");
        return false;
    }
    if (const std::size_t turned = turned_sample_bytes(s, im))
        reverse_samples(std::span(strip.data(), written), turned);
    return append(dst, std::span<const std::uint8_t>(strip.data(), written), where, __LINE__);
}

// The coded bytes of strip k where the view holds them, as a read would give them: cut to what the
// file held when it was opened. `end` receives the byte the file must still reach for a read of
// them to have been whole.
std::span<const std::uint8_t> coded_in_view(const CFILE& src, const tif_specs& s, const TiffImage& im,
                                            std::uint32_t k, const FileView& view, std::uint64_t& end) {
    // The view covers the whole file while the strip offsets count from the header offset, hence
    // the base added to each of them.
    const std::span<const std::uint8_t> all = view.bytes();
    const std::uint64_t base = std::uint64_t(std::max<std::int64_t>(0, src.header_offset));
    const std::uint64_t size = std::uint64_t(std::max<std::int64_t>(0, s.file_size));
    const std::uint64_t offset = im.offsets[k];
    end = 0;
    if (offset >= size) return {};
    std::uint64_t count = im.byte_counts[k];
    // With a file of 1000 bytes, a strip at 900 that claims 200 is cut to 100, and `end` is the
    // base plus 1000.
    if (count == 0 || count > size - offset) count = size - offset;
    end = base + offset + count;
    // The view may be shorter than the file was when it was opened. What remains is returned, and
    // the caller finds the loss by asking the view whether it still holds `end`.
    if (base + offset >= all.size()) return {};
    return all.subspan(std::size_t(base + offset),
                       std::size_t(std::min<std::uint64_t>(count, all.size() - base - offset)));
}

// Writes the strips of a copy on a thread of its own, so that the next strip is decoded while one
// is written. The thread alone touches the stream from the first strip handed over until `finish`,
// which every return path reaches through the destructor. After a write falls short, nothing more
// is written. Unthreaded, or where no thread can be started, each strip is written as it is handed
// over.
class StripWriter {
  public:
    StripWriter(Stream& out, bool threaded) : out_(out) {
        if (!threaded) return;
        try {
            // All members are constructed before the constructor's body runs, so the thread finds
            // the mutex and the flags ready.
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    ~StripWriter() { finish(); }
    bool threaded() const { return thread_.joinable(); }
    StripWriter(const StripWriter&) = delete;
    StripWriter& operator=(const StripWriter&) = delete;

    // Waits until the strip handed over before is written, then hands over `bytes`, which stay
    // untouched until the next call or `finish`. false once a write has fallen short.
    bool hand(std::span<const std::uint8_t> bytes) {
        // Without a thread the strip is written here and the buffer is free again on return. A
        // failure sticks, and later strips are then not written.
        if (!thread_.joinable()) {
            failed_ = failed_ || !write(bytes);
            return !failed_;
        }
        std::unique_lock lock(mutex_);
        // There is room for one strip. When this wait ends, the strip handed over before is done
        // with, and its buffer may be filled again while the new one is being written; two buffers
        // are therefore enough.
        written_.wait(lock, [this] { return !pending_; });
        if (failed_) return false;
        next_ = bytes;
        pending_ = true;
        lock.unlock();
        handed_.notify_one();
        return true;
    }

    // Waits for every strip handed over and ends the thread; true when each was written whole.
    bool finish() {
        // May be called more than once: after the join the thread is no longer joinable, and later
        // calls, such as the destructor's, just report the result.
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                // Set under the mutex so that the thread cannot miss it between testing its
                // condition and going to sleep.
                stop_ = true;
            }
            handed_.notify_one();
            thread_.join();
        }
        // Needs no lock, as the thread that also sets the flag has ended.
        return !failed_;
    }

  private:
    bool write(std::span<const std::uint8_t> bytes) {
        return bytes.empty() || out_.io_write(bytes.data(), 1, bytes.size()) == bytes.size();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            handed_.wait(lock, [this] { return pending_ || stop_; });
            // Stops only when nothing is pending, so a strip handed over just before `finish` is
            // still written.
            if (!pending_) return;
            const std::span<const std::uint8_t> bytes = next_;
            // After a failure the strip is skipped, but it is still marked as done below, for
            // otherwise `hand` would wait for it forever.
            const bool skip = failed_;
            // The lock is released while writing. The bytes do not change in the meantime, because
            // whoever handed them over leaves them alone until the next call returns.
            lock.unlock();
            const bool ok = skip || write(bytes);
            lock.lock();
            failed_ = failed_ || !ok;
            pending_ = false;
            written_.notify_one();
        }
    }

    Stream& out_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable handed_, written_;
    std::span<const std::uint8_t> next_;
    // With a thread running, these flags and `next_` are guarded by the mutex. `pending_` stays
    // true until the strip has been written, not just until it has been picked up.
    bool pending_ = false, stop_ = false, failed_ = false;
};

// The least a decoded copy writes for its strips to be written on a thread of their own: below it
// the other thread's start and its fetching of each strip from this processor's cache cost more
// than the overlap saves.
constexpr std::uint64_t threaded_copy_bytes = std::uint64_t{8} << 20;

// Appends every strip decoded from the file's view. Over the library's own file, LZW strips are
// written on another thread while the next is decoded, two buffers taking turns. (PackBits decodes
// in a fraction of the time the system takes to write what it gives, and the other thread's
// fetching of the strip from this processor's cache cost as much as the overlap saved.) false with the
// status on dst: a strip that decodes short, a file cut while it was read or a write that fell
// short, whichever the strips met first.
bool append_viewed_strips(CFILE& src, const tif_specs& s, const TiffImage& im, const FileView& view,
                          CFILE& dst, TiffOutImage& rec) {
    const std::uint32_t strips = std::uint32_t(im.offsets.size());
    const std::uint32_t per_plane = im.chunks_per_plane();
    std::uint64_t decoded = 0;
    for (std::uint32_t k = 0; k < strips; ++k) {
        const ChunkShape shape = chunk_shape(im, k % per_plane);
        decoded += std::uint64_t(shape.rows) * shape.row_bytes;
    }
    // A thread is used when all four hold: more than one strip, at least 8 MiB decoded, LZW as the
    // source's coding, and a stream for which named_file() is true.
    StripWriter out(*dst.io_handle, strips > 1 && decoded >= threaded_copy_bytes &&
                                        im.compression == tiff_compression::lzw &&
                                        dst.io_handle->named_file());
    // Each strip before the one that failed was handed over; one of them may have failed to be
    // written, which then is the failure.
    const auto failed = [&](cfl_status st, std::string_view unit, int line, std::string_view text) {
        // Ending the writer first does two things: the stream is no longer in use by the thread,
        // and a write that failed earlier takes precedence over the later error.
        if (!out.finish())
            fail(dst, status::write_failed, unit_lines, __LINE__, "tiff write");
        else
            fail(dst, st, unit, line, text);
        return false;
    };
    tif_specs::Held held[2];
    std::int64_t where = -1;
    for (std::uint32_t k = 0; k < strips; ++k) {
        // Written at once, each strip may take the buffer of the one before.
        tif_specs::Held& h = held[out.threaded() ? k % 2 : 0];
        std::uint64_t end = 0;
        decode_chunk(s, k, coded_in_view(src, s, im, k, view, end), h);
        // Asked after decoding, since the file could have been cut short while its bytes were
        // being read through the view.
        if (!view.holds(end)) return failed(status::read_failed, unit_info, __LINE__, "tiff copy");
        const ChunkShape shape = chunk_shape(im, k % per_plane);
        if (h.valid_rows < shape.rows)
            return failed(status::read_failed, unit_info, __LINE__,
                          "tiff copy: strip data cut short or damaged");
        const std::size_t bytes = std::size_t(shape.rows * shape.row_bytes);
        // The position is asked for once, before the first strip is handed over, while the writing
        // thread has nothing to do. From then on it is counted up from the strip sizes.
        if (where < 0) {
            // The strips follow each other from the file's end on; the stream is not touched again
            // until the writer is finished.
            if (dst.io_handle->io_seek(0, SeekFrom::end) != 0)
                return failed(status::write_failed, unit_lines, __LINE__, "tiff append");
            where = dst.io_handle->io_tell() - dst.header_offset;
            if (where < 0) return failed(status::write_failed, unit_lines, __LINE__, "tiff file beyond 4 GB");
        }
        if (where + std::int64_t(bytes) > largest_offset)
            return failed(status::write_failed, unit_lines, __LINE__, "tiff file beyond 4 GB");
        // The samples must be turned before the strip is handed over, because the buffer may not
        // be touched afterwards.
        if (const std::size_t turned = turned_sample_bytes(s, im))
            reverse_samples(std::span(h.bytes.data(), bytes), turned);
        if (!out.hand(std::span<const std::uint8_t>(h.bytes.data(), bytes)))
            return failed(status::write_failed, unit_lines, __LINE__, "tiff write");
        // Entered before the strip is known to be written; if a write falls short, the copy fails
        // as a whole and does not mark the record as holding data.
        rec.offsets[k] = std::uint32_t(where);
        rec.byte_counts[k] = std::uint32_t(bytes);
        where += std::int64_t(bytes);
    }
    if (!out.finish()) return failed(status::write_failed, unit_lines, __LINE__, "tiff write");
    return true;
}

// Describes the destination as the source's image uncoded and appends each source strip decoded,
// as many rows as it has. A strip that decodes short fails the copy. false with the status on dst.
bool copy_decoded_strips(CFILE& src, tif_specs& s, const TiffImage& im, CFILE& dst, TiffOutImage& rec) {
    // The source's description is taken over first, then its coding and predictor are replaced,
    // because decoding undoes both. Planning comes after that, so the layout is checked for the
    // uncoded record.
    if (describe_like(dst, rec, im, src.data_type) != 0) return false;
    rec.compression = tiff_compression::none, rec.predictor = 1;
    dst.compression = tiff_compression::none;
    dst.data_type = im.samples == 1 ? data_type::bytes : im.samples == 3 ? data_type::rgb : data_type::rgba;
    if (!plan_like(dst, rec, im)) return false;
    tif_specs::Held held;
    const std::uint32_t per_plane = im.chunks_per_plane();
    // A file only read is decoded where the system keeps it, without being copied in first.
    const bool decoder =
        im.compression == tiff_compression::lzw || im.compression == tiff_compression::packbits;
    // The view serves the two codings that decode_chunk knows. A source with strips still in
    // memory has to go through load_chunk, which asks for those first.
    const FileView* view =
        !decoder || s.chunk_in_memory || !src.io_handle ? nullptr : src.io_handle->io_view();
    const bool packbits = im.compression == tiff_compression::packbits && !s.chunk_in_memory;
    std::vector<std::uint8_t> piece;
    if (view) {
        if (!append_viewed_strips(src, s, im, *view, dst, rec)) return false;
    }
    for (std::uint32_t k = 0; !view && k < im.offsets.size(); ++k) {
        if (packbits) {
            std::int64_t where = 0;
            // held.bytes serves as the strip buffer here and may be longer than the strip, so the
            // byte count below is worked out from the shape.
            if (!append_packbits_strip(src, s, im, k, dst, piece, held.bytes, where)) return false;
            rec.offsets[k] = std::uint32_t(where);
            const ChunkShape shape = chunk_shape(im, k % per_plane);
            rec.byte_counts[k] = std::uint32_t(shape.rows * shape.row_bytes);
            continue;
        }
        // load_chunk leaves its status on the source; it is passed on, as callers look at the
        // destination's.
        if (!load_chunk(src, s, k, held)) {
            dst.status = src.status ? src.status : status::read_failed;
            return false;
        }
        const ChunkShape shape = chunk_shape(im, k % per_plane);
        if (held.valid_rows < shape.rows) {
            fail(dst, status::read_failed, unit_info, __LINE__, "tiff copy: strip data cut short or damaged");
            return false;
        }
        std::int64_t where = 0;
        const std::size_t bytes = std::size_t(shape.rows * shape.row_bytes);
        if (const std::size_t turned = turned_sample_bytes(s, im))
            reverse_samples(std::span(held.bytes.data(), bytes), turned);
        if (!append(dst, std::span<const std::uint8_t>(held.bytes.data(), bytes), where, __LINE__))
            return false;
        rec.offsets[k] = std::uint32_t(where);
        rec.byte_counts[k] = std::uint32_t(bytes);
    }
    // Marks all strips as stored together once the last one is in. The directory or its tables
    // follow when finish_image runs for this record.
    rec.stored.assign(rec.chunks_per_plane, true);
    rec.data_written = true;
    rec.tables_dirty = true;
    writer(dst).read_view_stale = true;
    return true;
}

} // namespace

int tif_init_std_hdr(CFILE& src, CFILE& dst) {
    // Describes the destination's current record after the source's active image, so that
    // tif_copydata can then take the strips over unchanged. It writes nothing itself.
    if (!is_tiff_writer(dst)) {
        fail(dst, status::unsupported, unit_info, __LINE__, "tiff copy");
        return 1;
    }
    const tif_specs& s = tiff_specs(src);
    const TiffImage& im = s.image();
    TiffOutImage& rec = writer(dst).record();
    // An image already begun keeps its own description, and the call succeeds.
    if (rec.ifd_position >= 0 || rec.data_written) return 0;
    // Tested before the description is changed, so that after a refusal the caller can still
    // describe the image itself and copy lines.
    if (!stored_order_fits(dst, s, im)) return 1;
    rec.subfile_type = 0;
    if (describe_like(dst, rec, im, src.data_type) != 0) return 1;
    dst.width = std::int32_t(im.width), dst.height = std::int32_t(im.height);
    return plan_like(dst, rec, im) ? 0 : 1;
}

int tif_init_ov(CFILE& src, CFILE& dst) {
    if (!is_tiff_writer(dst)) {
        fail(dst, status::unsupported, unit_info, __LINE__, "tiff copy");
        return 1;
    }
    const tif_specs& s = tiff_specs(src);
    TiffWriter& w = writer(dst);
    if (tif_add_overviews(dst, w, s.overview_count) != 0) return 1;
    for (int k = 0; k < s.overview_count; ++k) {
        // In the source's chain the overviews follow directly behind the active image; in the
        // writer overview k is record k + 1.
        const std::size_t from = std::size_t(s.active) + 1 + std::size_t(k);
        if (from >= s.chain.size()) break;
        TiffOutImage& ov = w.records[std::size_t(k) + 1];
        if (ov.ifd_position >= 0 || ov.data_written) continue;
        // describe_like also sets these three on the handle, where they belong to the main image,
        // so they are put back after each overview.
        const std::int32_t type = dst.data_type, bands = dst.bands, bits = dst.bits;
        if (describe_like(dst, ov, s.chain[from], src.data_type) != 0) return 1;
        ov.subfile_type = tiff_subfile_reduced;
        dst.data_type = type, dst.bands = bands, dst.bits = bits;
    }
    return 0;
}

int tif_copydata(CFILE& src, CFILE& dst) {
    if (!is_tiff_writer(dst)) {
        fail(dst, status::unsupported, unit_info, __LINE__, "tiff copy");
        return 1;
    }
    // Copies the stored bytes of each image without decoding them. Source image i goes to record
    // i, and a record with another size or with data of its own is passed over.
    const tif_specs& s = tiff_specs(src);
    TiffWriter& w = writer(dst);
    // Nothing is written unless every image described alike can be copied.
    for (std::size_t i = 0; i < s.chain.size() && i < w.records.size(); ++i) {
        const TiffImage& im = s.chain[i];
        const TiffOutImage& rec = w.records[i];
        if (!rec.data_written && rec.width == im.width && rec.height == im.height &&
            !stored_order_fits(dst, s, im))
            return 1;
    }
    w.read_view_stale = true;
    for (std::size_t i = 0; i < s.chain.size() && i < w.records.size(); ++i) {
        const TiffImage& im = s.chain[i];
        TiffOutImage& rec = w.records[i];
        if (rec.data_written) continue;
        if (rec.width != im.width || rec.height != im.height) continue; // not described alike
        if (!rec.planned && !plan_like(dst, rec, im)) return 1;
        // Nonzero just for uncoded images of a big-endian file, whose samples have to be turned;
        // the check above has refused the coded ones.
        const std::size_t reordered = s.big_endian ? ordered_sample_bytes(im) : 0;
        if (!uncoded_chunks_whole(dst, im)) return 1;
        std::vector<std::uint8_t> piece;
        for (std::size_t k = 0; k < im.offsets.size();) {
            // Strips that follow each other in the source are copied as one run; those whose samples
            // are turned go through memory, in pieces.
            const std::uint64_t at = im.offsets[k];
            std::uint64_t n = 0;
            std::size_t last = k;
            // Gathers strips that lie back to back: offsets 8, 108 and 208 with counts 100, 100
            // and 50 make one run of 250 bytes from 8. The first strip matches by itself, so each
            // turn takes at least one.
            for (; last < im.offsets.size() && im.offsets[last] == at + n; ++last) {
                // Samples to be turned pass through memory, so such a run is limited to 1 MiB. A
                // single strip larger than that still goes in one piece.
                if (reordered != 0 && last > k && n + im.byte_counts[last] > copy_piece_bytes) break;
                n += im.byte_counts[last];
            }
            // Checked before the run is copied, so that offsets or counts pointing past the file
            // fail here.
            if (at + n > std::uint64_t(s.file_size)) {
                fail(dst, status::read_failed, unit_info, __LINE__, "tiff copy: strip beyond the file");
                return 1;
            }
            std::int64_t where = 0;
            if (reordered == 0) {
                if (!append_copied(src, dst, at, n, piece, where)) return 1;
            } else {
                piece.resize(std::size_t(n));
                if (seek_image(src, std::int64_t(at)) != 0 ||
                    src.io_handle->io_read(piece.data(), 1, piece.size()) != piece.size()) {
                    fail(dst, status::read_failed, unit_info, __LINE__, "tiff copy");
                    return 1;
                }
                std::size_t from = 0;
                // Each strip is turned from its own start, so that a strip with an odd number of
                // bytes does not shift the samples of the ones behind it.
                for (std::size_t j = k; j < last; from += im.byte_counts[j], ++j)
                    reverse_samples(std::span(piece).subspan(from, im.byte_counts[j]), reordered);
                if (!append(dst, piece, where, __LINE__)) return 1;
            }
            for (; k < last; ++k) {
                // The run keeps its strips in order and without gaps, so each new offset is the
                // one before plus that strip's bytes.
                rec.offsets[k] = std::uint32_t(where);
                rec.byte_counts[k] = im.byte_counts[k];
                where += im.byte_counts[k];
            }
        }
        // No directory is written here. tif_close finishes the records marked this way, including
        // those that were never active.
        rec.stored.assign(rec.chunks_per_plane, true);
        rec.data_written = true;
        rec.tables_dirty = true;
    }
    if (dst.io_handle && dst.io_handle->io_flush() != 0) {
        fail(dst, status::write_failed, unit_info, __LINE__, "tiff copy");
        return 1;
    }
    return 0;
}

int cfl_copy_tif_decoded(CFILE* src, CFILE* dst) {
    // The same handle on both sides is refused before the locks are taken, since its one lock
    // would be taken twice.
    if (!valid_handle(src) || !valid_handle(dst) || src == dst) {
        set_last_status(status::bad_handle);
        return 1;
    }
    // Takes both locks with deadlock avoidance, so two copies running in opposite directions do
    // not block each other.
    std::scoped_lock guard(src->lock, dst->lock);
    dst->status = 0;
    const auto refuse = [&](std::string_view why) {
        fail(*dst, status::feature_tiff, unit_info, __LINE__, why);
        set_last_status(dst->status);
        return 1;
    };
    if (!is_tiff_writer(*dst) || src->standard != standard::tiff || src->open_mode != open_mode::read)
        return refuse("tiff copy of decoded strips");
    tif_specs& s = tiff_specs(*src);
    const TiffImage im = s.image();
    // What is left are images in strips with 8 or 16 bits a sample. Tiles, other depths and the
    // fax codings, which decode to runs and not to bytes, are refused before the destination is
    // changed.
    if (im.tiled() || (im.bits[0] != 8 && im.bits[0] != 16) || is_ccitt(im.compression))
        return refuse("tiff copy of decoded strips");
    TiffOutImage& rec = writer(*dst).record();
    if (rec.ifd_position >= 0 || rec.data_written) return refuse("tiff copy into a written image");
    int r = 1;
    // An exception, for instance from an allocation, is turned into a status on the destination
    // and does not leave this function.
    try {
        r = copy_decoded_strips(*src, s, im, *dst, rec) ? 0 : 1;
    } catch (...) {
        status_from_exception(*dst);
        r = 1;
    }
    set_last_status(dst->status);
    return r;
}

int cfl_open_tif_w(CFILE& h) {
    h.flags &= ~flag::lsb_first;
    h.flags |= flag::whole_tile_rows;
    // The writer starts with one record for the first image, which takes the size the handle has
    // now; header fields may still change it later.
    auto s = std::make_unique<TiffWriter>();
    s->records.emplace_back();
    TiffOutImage& first = s->records.front();
    first.width = std::uint32_t(std::max(0, h.width));
    first.height = std::uint32_t(std::max(0, h.height));
    // Has to be in place before any call of writer(h), which reads the specs of the handle.
    h.specs = std::move(s);
    // The letters II announce little-endian order. The last four bytes, the offset of the first
    // directory, stay zero until tif_write_ifd links one.
    const std::uint8_t header[header_bytes] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    if (!h.io_handle || !write_at(h, 0, header, __LINE__)) {
        fail(h, status::write_failed, unit_open, __LINE__, "tiff header");
        return 1;
    }
    h.standard = standard::tiff;
    h.active_image = 0;
    h.active_overview = -1;
    install_slots(h);
    // Gives the reading side one empty image description to start from; sync_reader replaces it at
    // the first read.
    writer(h).chain.emplace_back();
    // The read slots are installed just for a handle opened for both writing and reading.
    if (h.open_mode == open_mode::write_read) install_read_slots(h);
    if (h.data_type != 0) tif_set_data_type(h, writer(h).record(), h.data_type);
    return 0;
}

} // namespace cfl

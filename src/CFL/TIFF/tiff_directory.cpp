/*
 * Walks the chain of image directories in a TIFF file and turns each into a TiffImage appended to
 * s.chain. tif_read_ifd first reads the header, which settles the byte order that later number
 * reads depend on, then has read_image handle one directory after another until the next offset is
 * zero or already visited. Within an image the raw entries are copied, decoded by tag, and then
 * checked and laid out as a whole, because tags can depend on one another. A failure sets the
 * status on the handle and travels up as false; tif_read_ifd forgives it once an earlier image is
 * held.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "CFL/CORE/open.hpp"
#include "CFL/TIFF/tiff_specs.hpp"

namespace cfl {
namespace {

// Both bytes of the mark are equal, so it compares the same whichever way round it is read, before
// the byte order is known.
constexpr std::uint16_t order_big = 0x4D4D;
constexpr std::uint16_t tiff_version = 42;
// The header fills bytes 0 to 7, so a directory cannot start before offset 8; a first offset of
// zero, a file without images, fails the same test.
constexpr std::uint32_t first_ifd_minimum = 8;
// Also the default TIFF itself gives RowsPerStrip, so a file that writes this value out is treated
// like one that omits the tag.
constexpr std::uint32_t rows_absent = 0xFFFFFFFF;
constexpr std::size_t entry_bytes = 12;

// Tag, type and count are already machine numbers, but value keeps the four bytes in file order:
// type and count decide whether they hold the values themselves or the file offset of a longer
// list.
struct Entry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    std::array<std::uint8_t, 4> value{};
};

// Keeps references to the handle and the record, so it must not outlive either. read_header has to
// come first, since u16 and u32 follow the s_.big_endian it sets.
class DirectoryReader {
  public:
    DirectoryReader(CFILE& h, tif_specs& s) : h_(h), s_(s) {}

    std::uint16_t u16(const std::uint8_t* p) const {
        return s_.big_endian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    // The top byte is widened before its shift, because shifting it as an int would move a byte of
    // 0x80 or more into the sign bit.
    std::uint32_t u32(const std::uint8_t* p) const {
        return s_.big_endian ? std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                             : std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    }

    /// n bytes at a file offset (relative to the header); false with read_failed when the file ends.
    bool read_at(std::uint64_t offset, std::size_t n, std::vector<std::uint8_t>& out, std::string_view what) {
        // The sum is made in 64 bits, so an offset near the 32-bit limit does not wrap past the
        // test. Testing before the resize keeps a false length from causing a huge allocation.
        if (offset + n > static_cast<std::uint64_t>(s_.file_size) ||
            seek_image(h_, std::int64_t(offset)) != 0) {
            fail(h_, status::read_failed, tiff_unit_open, __LINE__, what);
            return false;
        }
        out.resize(n);
        if (n && h_.io_handle->io_read(out.data(), 1, n) != n) {
            fail(h_, status::read_failed, tiff_unit_open, __LINE__, what);
            return false;
        }
        return true;
    }

    // Gives the bytes one value takes; 0 marks a type this reader does not take, which values
    // turns into a failure.
    static int type_size(std::uint16_t type) {
        switch (type) {
        case tiff_type::byte:
        case tiff_type::ascii:
            return 1;
        case tiff_type::short_:
            return 2;
        case tiff_type::long_:
            return 4;
        case tiff_type::rational:
            return 8;
        default:
            return 0;
        }
    }

    /// The entry's values as unsigned numbers (BYTE, SHORT or LONG); false with a status on a bad
    /// type or a list beyond the file.
    bool values(const Entry& e, std::vector<std::uint32_t>& out, std::string_view what) {
        // Refusing a count of zero guarantees a non-empty list on success, which single relies on
        // when it takes v[0]. Rationals, of size 8, are refused here too and go through rational
        // instead.
        const int size = type_size(e.type);
        if (size == 0 || size == 8 || e.count == 0) {
            fail(h_, status::read_failed, tiff_unit_open, __LINE__, what);
            return false;
        }
        // Must be 64 bits wide: 0x40000001 LONGs take 0x100000004 bytes, which would wrap to 4 in
        // 32 bits and pass for a value held in the entry.
        const std::uint64_t total = std::uint64_t(e.count) * size;
        std::vector<std::uint8_t> bytes;
        // Two SHORTs fill the four bytes of the entry exactly; three need 6 bytes, so the field
        // then holds the offset where they lie.
        if (total <= 4) {
            bytes.assign(e.value.begin(), e.value.begin() + static_cast<std::ptrdiff_t>(total));
        } else if (!read_at(u32(e.value.data()), static_cast<std::size_t>(total), bytes, what)) {
            return false;
        }
        out.resize(e.count);
        for (std::size_t i = 0; i < e.count; ++i) {
            const std::uint8_t* p = bytes.data() + i * std::size_t(size);
            out[i] = size == 1 ? *p : size == 2 ? u16(p) : u32(p);
        }
        return true;
    }

    // Takes the first value and ignores further ones; out keeps its old content on failure.
    bool single(const Entry& e, std::uint32_t& out, std::string_view what) {
        std::vector<std::uint32_t> v;
        if (!values(e, v, what)) return false;
        out = v[0];
        return true;
    }

    // Reads the first numerator and denominator pair: 3000 over 10 gives 300.0. A zero denominator
    // leaves out unchanged and still succeeds, so just a failed read returns false.
    bool rational(const Entry& e, double& out) {
        std::vector<std::uint8_t> b;
        if (e.type != tiff_type::rational || e.count == 0) return true; // other types: keep the default
        if (!read_at(u32(e.value.data()), 8, b, "resolution")) return false;
        const std::uint32_t num = u32(b.data()), den = u32(b.data() + 4);
        if (den != 0) out = double(num) / double(den);
        return true;
    }

    bool read_header(std::uint32_t& first) {
        std::vector<std::uint8_t> b;
        if (!read_at(0, 8, b, "byte order")) return false;
        // Has to be set before the u16 and u32 calls below, so the mark itself is put together by
        // hand.
        s_.big_endian = (b[0] << 8 | b[1]) == order_big;
        if (u16(b.data() + 2) != tiff_version) {
            fail(h_, status::read_failed, tiff_unit_open, __LINE__, "version number");
            return false;
        }
        first = u32(b.data() + 4);
        if (first < first_ifd_minimum) {
            fail(h_, status::read_failed, tiff_unit_open, __LINE__, "Invalid ifd_offset");
            return false;
        }
        return true;
    }

    // The count is read on its own because it gives the length of the rest: 10 entries take 10 *
    // 12 bytes plus 4 for the next directory's offset, 124 in all, starting at offset + 2.
    bool read_entries(std::uint32_t offset, std::vector<Entry>& entries, std::uint32_t& next) {
        std::vector<std::uint8_t> b;
        if (!read_at(offset, 2, b, "entry_count")) return false;
        const std::size_t count = u16(b.data());
        if (count == 0) {
            fail(h_, status::read_failed, tiff_unit_open, __LINE__, "Invalid entry count");
            return false;
        }
        if (!read_at(std::uint64_t(offset) + 2, count * entry_bytes + 4, b, "IFD")) return false;
        entries.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = b.data() + i * entry_bytes;
            entries[i].tag = u16(p);
            entries[i].type = u16(p + 2);
            entries[i].count = u32(p + 4);
            std::copy(p + 8, p + 12, entries[i].value.begin());
        }
        next = u32(b.data() + count * entry_bytes);
        return true;
    }

    bool read_image(std::uint32_t offset, TiffImage& im, std::uint32_t& next);

  private:
    // What a directory's entries give before they are checked and laid out.
    struct Tables {
        std::uint32_t rows = rows_absent;
        std::vector<std::uint32_t> bits, strip_offsets, strip_counts, tile_offsets, tile_counts;
        // Points into the entries vector of read_image, which must stay alive and unresized until
        // take_colour_map has run.
        const Entry* colour_map = nullptr;
    };
    bool take_entry(const Entry& e, TiffImage& im, Tables& t);
    bool take_bits(TiffImage& im, const Tables& t);
    bool lay_out_chunks(TiffImage& im, Tables& t);
    bool take_colour_map(TiffImage& im, const Tables& t);

    CFILE& h_;
    tif_specs& s_;
};

// The raw copy of the entries is made before decoding, so im.entries also holds tags that
// take_entry passes over.
bool DirectoryReader::read_image(std::uint32_t offset, TiffImage& im, std::uint32_t& next) {
    std::vector<Entry> entries;
    if (!read_entries(offset, entries, next)) return false;
    im.ifd_offset = offset;
    im.entries.clear();
    for (const Entry& e : entries)
        im.entries.push_back({e.tag, e.type, e.count, e.value});
    Tables t;
    for (const Entry& e : entries)
        if (!take_entry(e, im, t)) return false;
    // take_colour_map must follow take_bits, whose im.bits[0] decides how long the map has to be;
    // the first step to fail skips the others.
    return take_bits(im, t) && lay_out_chunks(im, t) && take_colour_map(im, t);
}

// One entry into the image record (or, for the tables, into t); false with the status set.
bool DirectoryReader::take_entry(const Entry& e, TiffImage& im, Tables& t) {
    std::uint32_t v = 0;
    bool ok = true;
    switch (e.tag) {
    case tiff_tag::new_subfile_type:
        ok = single(e, im.subfile_type, "IFD");
        break;
    case tiff_tag::image_width:
        ok = single(e, im.width, "IFD");
        break;
    case tiff_tag::image_length:
        ok = single(e, im.height, "IFD");
        break;
    case tiff_tag::bits_per_sample:
        ok = values(e, t.bits, "IFD");
        break;
    case tiff_tag::compression:
        // The comma stores v even when single fails, and v is then still 0; the false result makes
        // tif_read_ifd drop the whole record.
        ok = single(e, v, "IFD"), im.compression = int(v);
        break;
    case tiff_tag::photometric:
        ok = single(e, v, "IFD"), im.photometric = int(v);
        break;
    case tiff_tag::fill_order:
        ok = single(e, v, "IFD"), im.fill_order = int(v);
        break;
    case tiff_tag::orientation:
        ok = single(e, v, "IFD"), im.orientation = int(v);
        break;
    case tiff_tag::samples_per_pixel:
        // Capped so that a huge count cannot turn negative as an int; take_bits does the real
        // range check.
        ok = single(e, v, "IFD"), im.samples = int(std::min<std::uint32_t>(v, 0xFFFF));
        break;
    case tiff_tag::rows_per_strip:
        ok = single(e, t.rows, "IFD");
        break;
    case tiff_tag::planar_configuration:
        ok = single(e, v, "IFD"), im.planar = int(v);
        break;
    case tiff_tag::predictor:
        ok = single(e, v, "IFD"), im.predictor = int(v);
        break;
    case tiff_tag::sample_format:
        ok = single(e, v, "IFD"), im.sample_format = int(v);
        break;
    case tiff_tag::t4_options:
        ok = single(e, im.t4_options, "IFD");
        break;
    case tiff_tag::tile_width:
        ok = single(e, im.tile_width, "IFD");
        break;
    case tiff_tag::tile_length:
        ok = single(e, im.tile_length, "IFD");
        break;
    case tiff_tag::strip_offsets:
        ok = values(e, t.strip_offsets, "IFD");
        break;
    case tiff_tag::strip_byte_counts:
        ok = values(e, t.strip_counts, "IFD");
        break;
    case tiff_tag::tile_offsets:
        ok = values(e, t.tile_offsets, "IFD");
        break;
    case tiff_tag::tile_byte_counts:
        ok = values(e, t.tile_counts, "IFD");
        break;
    case tiff_tag::x_resolution:
        ok = rational(e, im.x_resolution);
        break;
    case tiff_tag::y_resolution:
        ok = rational(e, im.y_resolution);
        break;
    case tiff_tag::resolution_unit:
        ok = single(e, v, "IFD"), im.resolution_unit = int(v);
        break;
    case tiff_tag::colour_map:
        // Just remembered here, since its length can be judged only when the bits per sample are
        // settled, after the last entry.
        t.colour_map = &e;
        break;
    case tiff_tag::min_sample_value:
    case tiff_tag::max_sample_value: {
        std::vector<std::uint32_t> m;
        ok = values(e, m, "IFD");
        auto& to = e.tag == tiff_tag::min_sample_value ? im.min_sample : im.max_sample;
        // Values beyond the array are dropped, and places the file gives no value for keep what
        // they held.
        for (std::size_t i = 0; ok && i < m.size() && i < to.size(); ++i)
            to[i] = static_cast<std::uint16_t>(m[i]);
        break;
    }
    case tiff_tag::flag_words: {
        std::vector<std::uint32_t> w;
        // An entry of another type or count is passed over without an error. File bytes 12 34 00
        // 00 give 0x1234 in a big-endian file and 0x3412 in a little-endian one.
        if (e.type == tiff_type::long_ && e.count == 16 && values(e, w, "IFD"))
            for (std::size_t i = 0; i < 16; ++i) // the first two bytes of each value, in file order
                im.flag_words[i] = static_cast<std::uint16_t>(s_.big_endian ? w[i] >> 16 : w[i] & 0xFFFF);
        // The condition above is false both for an entry passed over and for a failed read; the
        // status tells them apart, as only the failed read sets it.
        ok = h_.status == 0;
        break;
    }
    case tiff_tag::application_packets:
        if (e.type != tiff_type::short_) {
            fail(h_, status::read_failed, tiff_unit_open, __LINE__, "Invalid packet type");
            ok = false;
        } else {
            // The packets are not loaded with the directory; their length and place are noted.
            im.packet_words = e.count;
            im.packet_offset = u32(e.value.data());
        }
        break;
    default:
        break;
    }
    return ok;
}

// Samples and their bits; false with the status set.
bool DirectoryReader::take_bits(TiffImage& im, const Tables& t) {
    const std::vector<std::uint32_t>& bits = t.bits;
    // Bounds the index the loop below uses on im.bits, and is tested even when the file gives no
    // BitsPerSample.
    if (im.samples < 1 || im.samples > tiff_max_samples) {
        fail(h_, status::feature_tiff, tiff_unit_open, __LINE__, "Tiff samp/pix");
        return false;
    }
    if (!bits.empty()) {
        // A single value stands for every sample, so a lone 8 with three samples gives 8, 8, 8;
        // two values for three samples are refused.
        if (bits.size() != 1 && bits.size() != std::size_t(im.samples)) {
            fail(h_, status::feature_tiff, tiff_unit_open, __LINE__, "# BPS entries != SPP");
            return false;
        }
        // The cap of 64 keeps a huge value from turning negative as an int while leaving it larger
        // than any sample size the reader decodes.
        for (int i = 0; i < im.samples; ++i)
            im.bits[std::size_t(i)] =
                int(std::min<std::uint32_t>(bits[bits.size() == 1 ? 0 : std::size_t(i)], 64));
    }
    return true;
}

// The image size, and the strip or tile tables cut to the chunks the size needs; false with the
// status set.
bool DirectoryReader::lay_out_chunks(TiffImage& im, Tables& t) {
    // Sides above 0x7FFFFFFF would not fit a signed 32-bit int, and a zero side would leave no
    // chunks to lay out.
    if (im.width == 0 || im.height == 0 || im.width > 0x7FFFFFFF || im.height > 0x7FFFFFFF) {
        fail(h_, status::bad_image_size, tiff_unit_open, __LINE__, "image size");
        return false;
    }
    // Either tile tag alone makes the image count as tiled, and then both sides must be present
    // and nonzero, as they are divisors below.
    if (im.tile_width || im.tile_length) {
        if (im.tile_width == 0 || im.tile_length == 0 || im.tile_width > 0xFFFF || im.tile_length > 0xFFFF) {
            fail(h_, status::feature_tiff, tiff_unit_open, __LINE__, "tile size");
            return false;
        }
        im.rows_per_strip = im.tile_length;
        // Rounds up so that a partly filled last tile counts: width 1000 with tiles of 256 gives
        // 1255 / 256 = 4. With the limits checked above, the sum stays within 32 bits.
        im.tiles_across = (im.width + im.tile_width - 1) / im.tile_width;
        im.tiles_down = (im.height + im.tile_length - 1) / im.tile_length;
        im.offsets = std::move(t.tile_offsets);
        im.byte_counts = std::move(t.tile_counts);
    } else {
        // RowsPerStrip absent or beyond the height: one strip of each plane, unless more offsets
        // were given than planes, when the planes' offsets share the height.
        const std::uint32_t planes = std::uint32_t(im.planes());
        const std::uint64_t per_plane = std::max<std::uint64_t>(1, t.strip_offsets.size() / planes);
        // Zero is taken as absent, which also keeps it from becoming a divisor below. With no
        // RowsPerStrip, height 100, one plane and four offsets, each strip gets 103 / 4 = 25 rows.
        std::uint32_t rows = t.rows == 0 ? rows_absent : t.rows;
        if (rows == rows_absent || rows > im.height)
            rows = per_plane > 1 ? std::uint32_t((im.height + per_plane - 1) / per_plane) : im.height;
        im.rows_per_strip = rows;
        im.offsets = std::move(t.strip_offsets);
        im.byte_counts = std::move(t.strip_counts);
    }
    // Counted in 64 bits: a claimed size must not wrap into a small table.
    const std::uint64_t per_plane =
        im.tiled() ? std::uint64_t(im.tiles_across) * im.tiles_down
                   : (std::uint64_t(im.height) + im.rows_per_strip - 1) / im.rows_per_strip;
    // Height 100 in strips of 30 rows makes 129 / 30 = 4 strips a plane, so three planes need 12
    // offsets.
    const std::uint64_t chunks = per_plane * std::uint64_t(im.planes());
    // Tested before the resize, so the table is only ever cut to size: a claimed image size cannot
    // make it grow beyond the offsets the file really gave.
    if (im.offsets.size() < chunks) {
        fail(h_, status::read_failed, tiff_unit_open, __LINE__, "strip offsets");
        return false;
    }
    im.offsets.resize(chunks);
    im.byte_counts.resize(chunks, 0); // a missing count reads to the end of the file
    return true;
}

// The colour map of an image of up to 8 bits; false with the status set.
bool DirectoryReader::take_colour_map(TiffImage& im, const Tables& t) {
    const Entry* colour_map = t.colour_map;
    if (colour_map) {
        // Limits the shift, as im.bits[0] can be as high as 64 here; depths above 8 are refused
        // just below.
        const std::uint64_t entries = std::uint64_t(1) << std::min(im.bits[0], 16);
        std::vector<std::uint32_t> words;
        // The map needs three words for each possible index: 48 for 4-bit samples, 768 for 8-bit
        // ones.
        if (im.bits[0] > 8 || colour_map->count != 3 * entries) {
            fail(h_, status::feature_tiff, tiff_unit_open, __LINE__, "colour map");
            return false;
        }
        if (!values(*colour_map, words, "colour map")) return false;
        im.colour_map.assign(words.begin(), words.end());
    }
    return true;
}

} // namespace

// Returns 0 with at least one image added to s.chain, or 1 with the status set when the header or
// the first directory fails.
int tif_read_ifd(CFILE& h, tif_specs& s) {
    DirectoryReader r(h, s);
    std::uint32_t offset = 0;
    if (!r.read_header(offset)) return 1;
    std::set<std::uint32_t> seen;
    // A chain that leads back to a directory already read ends here without an error; otherwise
    // such a file would keep the loop running forever.
    while (offset != 0 && seen.insert(offset).second) {
        TiffImage im;
        std::uint32_t next = 0;
        if (!r.read_image(offset, im, next)) {
            // A damaged later directory leaves the images before it readable.
            if (s.chain.empty()) return 1;
            // The failed read left its status on the handle, which would contradict the success
            // returned for the images already held.
            h.status = 0;
            break;
        }
        s.chain.push_back(std::move(im));
        offset = next;
    }
    return 0;
}

} // namespace cfl

/*
 * Opens a TIFF for reading and answers questions about it. cfl_open_tif reads the chain of
 * directory records into a tif_specs that the handle owns, fills the handle's slots and selects
 * record 0. Images and overviews are both records of that chain: image_record and tif_setactiveov
 * turn their numbers into a chain index, and tif_select_record checks the record with
 * tif_check_variant and copies its size, depth, format, palette and tiling into the CFILE. The
 * query functions answer from the selected record, so they need a successful selection first.
 * Packet and tag reads go to the file and put its position back afterwards.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/TIFF/tiff.hpp"
#include "CFL/TIFF/tiff_specs.hpp"
#include "CFL/TIFF/tiff_write.hpp"

namespace cfl {
namespace {

constexpr int spare_words = 4096;

// Header fields the driver answers beyond the core's names.
namespace tiff_field {
constexpr int min_sample = 22;
constexpr int max_sample = 23;
constexpr int compression = 501;
constexpr int predictor = 502;
constexpr int planar_configuration = 503;
constexpr int photometric = 504;
constexpr int rows_per_strip = 505;
} // namespace tiff_field
constexpr int colour_table_type_rgb = 2;

bool is_ccitt(int compression) {
    return compression == tiff_compression::modified_huffman || compression == tiff_compression::group3 ||
           compression == tiff_compression::group4;
}

Detect detect(const DetectInput& in) {
    const auto& b = in.bytes;
    // "II*" or "MM": a file that begins so is the TIFF reader's, whatever follows.
    const bool le = b[0] == 'I' && b[1] == 'I' && b[2] == '*';
    // Two bytes are enough for big-endian files, while the little-endian test also wants the '*'.
    const bool be = b[0] == 'M' && b[1] == 'M';
    return le || be ? Detect::yes : Detect::no;
}

// The index in the chain of the n-th image (records that are neither reduced images nor masks).
int image_record(const tif_specs& s, int n) {
    // Record 0 counts as an image whatever its subfile type. With a chain of full, reduced, page,
    // image 0 is index 0 and image 1 is index 2; asking for image 2 runs off the end and gives -1.
    int seen = 0;
    for (std::size_t i = 0; i < s.chain.size(); ++i) {
        const std::uint32_t t = s.chain[i].subfile_type;
        if (i != 0 && (t & (tiff_subfile_reduced | tiff_subfile_mask))) continue;
        if (seen++ == n) return int(i);
    }
    return -1;
}

int tif_get_number_of_images(CFILE& h) {
    const tif_specs& s = tiff_specs(h);
    // There is no stored count: images are asked for by number until image_record finds none, so
    // each call walks the chain again.
    int n = 0;
    while (image_record(s, n) >= 0)
        ++n;
    return n;
}

// Overviews follow the first image until another full image comes.
int count_overviews(const tif_specs& s) {
    int n = 0;
    for (std::size_t i = 1; i < s.chain.size(); ++i) {
        const std::uint32_t t = s.chain[i].subfile_type;
        // One further full image anywhere in the chain makes the count 0, even when reduced
        // records were already counted. Records that are only masks are passed over: full,
        // reduced, mask, reduced gives 2.
        if (t == 0 || t == tiff_subfile_page) return 0; // a multi-image file has none
        if (t & tiff_subfile_reduced) ++n;
    }
    return n;
}

int tif_orientation_code(int tiff_orientation) {
    // Indexed by the TIFF orientation less one, so orientation 1 gives 4 and orientation 8 gives
    // 2. A value outside 1 to 8 is answered like orientation 1.
    static constexpr int codes[] = {4, 5, 7, 6, 0, 1, 3, 2};
    return tiff_orientation >= 1 && tiff_orientation <= 8 ? codes[tiff_orientation - 1] : 4;
}

// The sign tells the unit. Up to unit 2 the result is minus the pixels per unit, so 300 gives
// -300; for unit 3, the centimetre, it is the pixel size in micrometres, so 100 pixels per
// centimetre gives 10000 / 100 = 100. Fractions are cut off.
int tif_resolution_code(const TiffImage& im) {
    // Written as a negated comparison so that a NaN ends here too, before it could reach a cast to
    // int. The 1e9 caps below keep the casts in range for huge or tiny resolutions.
    if (!(im.x_resolution > 0)) return 0;
    if (im.resolution_unit <= 2) return -static_cast<int>(std::min(im.x_resolution, 1e9));
    if (im.resolution_unit == 3) return static_cast<int>(std::min(10000.0 / im.x_resolution, 1e9));
    return 0;
}

// Clears the previous record's table before looking for a new one, so that selecting a grey image
// after a palette image leaves none behind.
void install_colour_table(CFILE& h, const TiffImage& im) {
    h.colour_table.clear();
    h.colour_table_bits = 0;
    h.flags &= ~flag::raw_lines;
    if (im.colour_map.empty()) return;
    // The map holds all reds, then all greens, then all blues, n of each, in 16 bits. The handle's
    // table holds the three side by side in 8 bits: with n = 16, entry 3 is read from 3, 19 and 35
    // and written to 9, 10 and 11. The table has 768 bytes whatever n is: missing entries stay
    // black and those past 256 are dropped.
    const std::size_t n = im.colour_map.size() / 3;
    h.colour_table.assign(768, 0);
    for (std::size_t i = 0; i < 256 && i < n; ++i) {
        h.colour_table[3 * i] = static_cast<std::uint8_t>(im.colour_map[i] >> 8);
        h.colour_table[3 * i + 1] = static_cast<std::uint8_t>(im.colour_map[n + i] >> 8);
        h.colour_table[3 * i + 2] = static_cast<std::uint8_t>(im.colour_map[2 * n + i] >> 8);
    }
    h.colour_table_bits = 8;
}

// The application packets of the image, as 16-bit words; false with the status set.
bool read_packets(CFILE& h, const TiffImage& im, std::vector<std::uint16_t>& words) {
    if (im.packet_words == 0 || im.packet_offset == 0) {
        fail(h, status::no_packets, tiff_unit_info, __LINE__, "Application packet not found");
        return false;
    }
    const tif_specs& s = tiff_specs(h);
    const std::uint64_t bytes = std::uint64_t(im.packet_words) * 2;
    // Compared before the buffer is made, so that a packet count larger than the file is refused
    // instead of allocated.
    if (im.packet_offset + bytes > std::uint64_t(s.file_size)) {
        fail(h, status::read_failed, tiff_unit_info, __LINE__, "Packet data");
        return false;
    }
    std::vector<std::uint8_t> raw(bytes);
    // The caller's place in the file is kept and restored whether or not the read succeeds, before
    // any failure is reported.
    const std::int64_t kept = h.io_handle->io_tell();
    const bool ok =
        seek_image(h, im.packet_offset) == 0 && h.io_handle->io_read(raw.data(), 1, raw.size()) == raw.size();
    h.io_handle->io_seek(kept, SeekFrom::start);
    if (!ok) {
        fail(h, status::read_failed, tiff_unit_info, __LINE__, "Packet data");
        return false;
    }
    words.resize(im.packet_words);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = s.big_endian ? std::uint16_t(raw[2 * i] << 8 | raw[2 * i + 1])
                                : std::uint16_t(raw[2 * i + 1] << 8 | raw[2 * i]);
    return true;
}

// The transformation matrix of the packets (type 2, subtype 10): 16 doubles of four words each,
// the lowest word first. out is left alone when the file has none.
void read_matrix(CFILE& h, const TiffImage& im, std::vector<double>& out) {
    std::vector<std::uint16_t> words;
    // A file without packets is an ordinary answer to a matrix query, but read_packets reports it
    // as a failure. The status from before the call is put back so that the query does not leave
    // an error behind.
    const cfl_status kept = h.status;
    if (!read_packets(h, im, words)) {
        h.status = kept;
        return;
    }
    for (std::size_t i = 0; i + 4 <= words.size();) {
        // A packet starts with four words: type, subtype, and the body's length in words, low half
        // first. The matrix needs 16 * 4 = 64 body words, and both the stated length and the words
        // really present are checked before they are read.
        const std::size_t body = std::size_t(words[i + 2]) | std::size_t(words[i + 3]) << 16;
        if (words[i] == 2 && words[i + 1] == 10 && body >= 64 && i + 4 + 64 <= words.size()) {
            out.assign(16, 0.0);
            for (std::size_t k = 0; k < 16; ++k) {
                std::uint64_t bits = 0;
                // Goes from word 3 down to word 0, so that the highest word is shifted up furthest
                // and word 0 ends in the low 16 bits.
                for (std::size_t w = 4; w-- > 0;)
                    bits = bits << 16 | words[i + 4 + 4 * k + w];
                out[k] = std::bit_cast<double>(bits);
            }
            return;
        }
        // The four header words are added even for an empty body, so the walk moves on every time.
        // A packet at 0 with a body of 64 words is followed by one at 68.
        i += 4 + body;
    }
}

int tif_get_packet(CFILE& h, std::vector<std::uint8_t>& out) {
    std::vector<std::uint16_t> words;
    if (!read_packets(h, tiff_specs(h).image(), words)) return 1;
    // The words were already brought to native values by read_packets and are given out low byte
    // first whatever the file's byte order: 0x1234 becomes 34 12. On failure `out` keeps what it
    // held.
    out.clear();
    for (std::uint16_t w : words)
        out.push_back(std::uint8_t(w)), out.push_back(std::uint8_t(w >> 8));
    return 0;
}

// Header field 509 on a file read: the tag asked for (the first word, or the integer) as words
// tag, type, count and the values (a rational as numerator and denominator), ASCII in the text.
int tif_get_tag(CFILE& h, const TiffImage& im, HdrValue& v) {
    tif_specs& s = tiff_specs(h);
    // The request and the answer share `v`, so the tag is taken out first; the words are replaced
    // only once the values have been read, and a failure leaves the request as it was.
    const std::uint16_t tag = v.words.empty() ? std::uint16_t(v.integer) : std::uint16_t(v.words[0]);
    const auto it =
        std::find_if(im.entries.begin(), im.entries.end(), [&](const auto& e) { return e.tag == tag; });
    if (it == im.entries.end()) {
        fail(h, status::no_such_tag, tiff_unit_info, __LINE__, "Tag not found.\n");
        return 1;
    }
    // Bytes per value; a type not listed gets 0 and is refused below.
    const int size = it->type == tiff_type::byte || it->type == tiff_type::ascii ? 1
                     : it->type == tiff_type::short_                             ? 2
                     : it->type == tiff_type::long_                              ? 4
                     : it->type == tiff_type::rational                           ? 8
                                                                                 : 0;
    if (size == 0) {
        fail(h, status::no_such_tag, tiff_unit_info, __LINE__, "Invalid user tag");
        return 1;
    }
    const std::uint64_t total = std::uint64_t(it->count) * std::uint64_t(size);
    std::vector<std::uint8_t> bytes(it->value.begin(), it->value.end());
    // Values of four bytes or less sit in the entry itself; larger ones are elsewhere, and the
    // four bytes are their offset in the file's byte order. Two shorts (4 bytes) are read in
    // place, three (6 bytes) through the offset.
    if (total > 4) {
        const std::uint64_t at =
            s.big_endian
                ? std::uint64_t(it->value[0]) << 24 | it->value[1] << 16 | it->value[2] << 8 | it->value[3]
                : std::uint64_t(it->value[3]) << 24 | it->value[2] << 16 | it->value[1] << 8 | it->value[0];
        // Checked before the resize, which would otherwise take its size from an unverified count.
        if (at + total > std::uint64_t(s.file_size)) {
            fail(h, status::read_failed, tiff_unit_info, __LINE__, "tag values");
            return 1;
        }
        bytes.resize(std::size_t(total));
        const std::int64_t kept = h.io_handle->io_tell();
        const bool ok = seek_image(h, std::int64_t(at)) == 0 &&
                        h.io_handle->io_read(bytes.data(), 1, bytes.size()) == bytes.size();
        h.io_handle->io_seek(kept, SeekFrom::start);
        if (!ok) {
            fail(h, status::read_failed, tiff_unit_info, __LINE__, "tag values");
            return 1;
        }
    }
    // Cuts values held in the entry to the bytes in use, so that a single short leaves two; values
    // read from the file already have this size.
    bytes.resize(std::size_t(total));
    // Joins n bytes in the file's order: the bytes 01 02 give 0x0102 in a big-endian file and
    // 0x0201 in a little-endian one.
    const auto number = [&](std::size_t at, int n) {
        std::uint32_t x = 0;
        for (int k = 0; k < n; ++k)
            x = s.big_endian ? x << 8 | bytes[at + std::size_t(k)]
                             : x | std::uint32_t(bytes[at + std::size_t(k)]) << (8 * k);
        return x;
    };
    // The count is the one in the entry, so for ASCII it still includes the trailing zero bytes
    // that are removed from the text below.
    v.words = {it->tag, it->type, std::int32_t(it->count)};
    v.text.clear();
    if (it->type == tiff_type::ascii) {
        v.text.assign(bytes.begin(), bytes.end());
        while (!v.text.empty() && v.text.back() == '\0')
            v.text.pop_back();
        return 0;
    }
    for (std::size_t i = 0; i < it->count; ++i) {
        // A rational adds two words, so the answer has 3 + 2 * count words instead of 3 + count.
        // The words are signed: an unsigned value from 2^31 up comes out negative.
        if (it->type == tiff_type::rational) {
            v.words.push_back(std::int32_t(number(8 * i, 4)));
            v.words.push_back(std::int32_t(number(8 * i + 4, 4)));
        } else {
            v.words.push_back(std::int32_t(number(i * std::size_t(size), size)));
        }
    }
    return 0;
}

int tif_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    tif_specs& s = tiff_specs(h);
    const TiffImage& im = s.image();
    // Must come before `v.integer` is cleared, since the integer may hold the number of the tag
    // asked for.
    if (id == field::tiff_tag) return tif_get_tag(h, im, v);
    v.integer = 0;
    switch (id) {
    case field::matrix:
        read_matrix(h, im, v.doubles);
        break;
    case field::colour_table_type:
        v.integer = im.photometric == tiff_photometric::palette ? colour_table_type_rgb : 0;
        break;
    case field::colour_table_entries:
        // Entries follow from the depth, not from the stored map: 4 bits give 16 and 8 bits give
        // 256.
        v.integer = im.photometric == tiff_photometric::palette ? 1 << std::min(im.bits[0], 16) : 0;
        break;
    case field::packet_length:
        v.integer = std::int32_t(im.packet_words);
        break;
    case field::header_value_a:
        v.integer = tif_resolution_code(im);
        break;
    case field::header_value_b:
        v.integer = tif_orientation_code(im.orientation);
        break;
    case tiff_field::min_sample:
        v.integer = im.min_sample[0];
        break;
    case tiff_field::max_sample:
        v.integer = im.max_sample[0];
        break;
    case field::tile_width:
        v.integer = std::int32_t(im.tile_width);
        break;
    case field::tiles_across:
        v.integer = std::int32_t(im.tiles_across);
        break;
    case field::tiles_down:
        v.integer = std::int32_t(im.tiles_down);
        break;
    case field::tile_height:
        v.integer = std::int32_t(im.tile_length);
        break;
    case field::overview_count:
        v.integer = s.overview_count;
        break;
    case field::overview_reduction:
        v.integer = im.flag_words[0] & 3;
        break;
    case field::spare_after_colour_table:
    case field::spare_after_packets:
        v.integer = spare_words;
        break;
    case tiff_field::compression:
        v.integer = im.compression;
        break;
    case tiff_field::predictor:
        v.integer = im.predictor;
        break;
    case tiff_field::planar_configuration:
        v.integer = im.planar;
        break;
    case tiff_field::photometric:
        v.integer = im.photometric;
        break;
    case tiff_field::rows_per_strip:
        // TIFF uses 2^32 - 1 for an image in one strip, which would turn into -1 in the signed
        // field without the cap.
        v.integer = std::int32_t(std::min<std::uint32_t>(im.rows_per_strip, 0x7FFFFFFF));
        break;
    // An unknown id is no error: the caller gets 0 in the integer and a return of 0.
    default:
        break;
    }
    return 0;
}

// Size and data type come from the handle, where tif_select_record put them, so they describe the
// selected overview when one is active. The remaining values are worked out as in
// tif_get_hdr_data, and the two must be kept in step.
int tif_get_stat(CFILE& h, cfl_stat& st) {
    tif_specs& s = tiff_specs(h);
    const TiffImage& im = s.image();
    st.stat_width = h.width;
    st.stat_height = h.height;
    st.stat_data_type = h.data_type;
    st.stat_standard = standard::tiff;
    st.stat_bits = im.bits[0];
    st.header_value_a = tif_resolution_code(im);
    st.header_value_b = tif_orientation_code(im.orientation);
    st.stat_tile_size = std::int32_t(im.tile_width);
    st.stat_tiles_across = std::int32_t(im.tiles_across);
    st.stat_tiles_down = std::int32_t(im.tiles_down);
    // The chain is counted only while the flag is set, so after tif_set_number_of_images with a
    // count below 2 this reports 1.
    st.image_count = (h.flags & flag::multi_image) ? tif_get_number_of_images(h) : 1;
    st.overview_count = s.overview_count;
    st.flag_word = im.flag_words[0] & 3;
    const bool palette = im.photometric == tiff_photometric::palette;
    st.stat_vlt_type = palette ? colour_table_type_rgb : 0;
    st.stat_vlt_entries = palette ? 1 << std::min(im.bits[0], 16) : 0;
    st.spare_after_colour_table = st.spare_after_packets = spare_words;
    st.packet_count = std::int32_t(im.packet_words);
    st.planar_configuration = im.planar;
    st.compression = im.compression;
    st.aspect_ratio = 0.0;
    return 0;
}

int tif_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    const TiffImage& im = tiff_specs(h).image();
    if (im.colour_map.empty()) {
        fail(h, status::no_colour_table, tiff_unit_info, __LINE__, "tif get vlt");
        return 1;
    }
    const std::size_t n = im.colour_map.size() / 3;
    // The answer has 256 entries whatever the map's length, each with its slot number; those past
    // the map keep their default colours. Unlike install_colour_table, this keeps the full 16 bits
    // of each colour.
    out.assign(256, {});
    for (std::size_t i = 0; i < 256; ++i) {
        out[i].slot = static_cast<std::uint16_t>(i);
        if (i >= n) continue;
        out[i].red = im.colour_map[i];
        out[i].green = im.colour_map[n + i];
        out[i].blue = im.colour_map[2 * n + i];
    }
    return 0;
}

int get_format_slot(CFILE& h) {
    return tif_get_format(h);
}

int tif_seek(CFILE& h, int line) {
    // Moves only the handle's line number, not the file position. An earlier error is cleared
    // first, so the status afterwards belongs to this seek.
    h.status = 0;
    if ((h.flags & flag::squetch) && h.squetch) {
        // With squetch active, `line` is handed to squetch_seek, and the line it returns becomes
        // the current one.
        const int source = squetch_seek(h, line);
        if (source < 0) return 1;
        h.current_line = source;
        return 0;
    }
    // Tiled files are also moved by tile index (the core's tile rows); both stay within the image.
    const std::int64_t limit =
        (h.flags & flag::tiled) && h.tile_desc
            ? std::max<std::int64_t>(h.height,
                                     std::int64_t(h.tile_desc->tiles_across) * h.tile_desc->tiles_down)
            : h.height;
    // A tiled image 100 lines high with 10 by 20 tiles accepts 0 to 199, since its tile indexes
    // run further than its lines; without tiles the last position is 99.
    if (line < 0 || line >= limit) {
        fail(h, status::past_end, tiff_unit_lines, __LINE__, "tiff seek");
        return 1;
    }
    h.current_line = line;
    return 0;
}

void tif_rewind(CFILE& h) {
    h.current_line = 0;
}

int tif_set_active_image(CFILE& h, int n) {
    tif_specs& s = tiff_specs(h);
    // `n` counts full images, so it has to be turned into a chain index: overviews and masks lie
    // between them.
    const int record = image_record(s, n);
    if (record < 0) {
        fail(h, status::no_such_image, tiff_unit_info, __LINE__, "tif set active image");
        return 1;
    }
    // The active numbers are changed only after the record has been accepted, so a refused image
    // leaves them as they were.
    if (tif_select_record(h, record) != 0) return 1;
    h.active_image = n;
    h.active_overview = -1;
    cfl_rewind(h);
    return 0;
}

int tif_set_number_of_images(CFILE& h, int count) {
    // Changes the flag alone; the chain stays as it is, and tif_get_number_of_images still counts
    // its records.
    if (count < 2)
        h.flags &= ~flag::multi_image;
    else
        h.flags |= flag::multi_image;
    return 0;
}

// Overview k of the active image: the k-th reduced record after it, before the next full image.
int tif_setactiveov(CFILE& h, int k) {
    tif_specs& s = tiff_specs(h);
    // The search starts from the active image's own record and not from the selected one, so it
    // gives the same result while another overview is selected. A negative k goes back to the full
    // image.
    const int base = image_record(s, std::max(0, h.active_image));
    int record = -1;
    if (k < 0) {
        record = base;
    } else {
        int seen = 0;
        for (std::size_t i = std::size_t(base) + 1; i < s.chain.size(); ++i) {
            const std::uint32_t t = s.chain[i].subfile_type;
            if (!(t & tiff_subfile_reduced)) {
                // A mask between overviews is stepped over, while another full image ends the
                // search. In full, reduced, mask, reduced, full, k = 1 gives index 3 and k = 2
                // fails.
                if (t & tiff_subfile_mask) continue;
                break;
            }
            if (seen++ == k) {
                record = int(i);
                break;
            }
        }
    }
    if (record < 0) {
        fail(h, status::no_such_overview, tiff_unit_info, __LINE__, "tif set active overview");
        return 1;
    }
    if (tif_select_record(h, record) != 0) return 1;
    h.active_overview = k < 0 ? -1 : k;
    cfl_rewind(h);
    return 0;
}

// Destroys the specs, so the functions that go through tiff_specs cannot be used on this handle
// afterwards.
void tif_close(CFILE& h) {
    h.specs.reset();
}

void tif_free_specs(CFILE& h) {
    // The specs themselves stay in the handle; the test allows a call after tif_close, when there
    // are none.
    if (h.specs) tif_drop_held(tiff_specs(h));
}

void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = tif_getline;
    f.Get_line = tif_get_line;
    f.Getlinefromtile = getlinefromtile_default;
    f.Getinlv = tif_getinlv;
    f.Getrleline = tif_getrleline;
    f.Gettile = tif_gettile;
    f.Get_hdr_data = tif_get_hdr_data;
    f.Get_stat = tif_get_stat;
    f.Get_vlt = tif_get_vlt;
    f.Get_packet = tif_get_packet;
    f.Get_format = get_format_slot;
    f.setactiveov = tif_setactiveov;
    f.Seek = tif_seek;
    f.Rewind = tif_rewind;
    f.Get_number_of_images = tif_get_number_of_images;
    f.Set_number_of_images = tif_set_number_of_images;
    f.Set_active_image = tif_set_active_image;
    f.Randomize = no_line_table;
    f.copydata = tif_copydata;
    f.init_std_hdr = tif_init_std_hdr;
    f.init_ov = tif_init_ov;
    f.Close = tif_close;
    f.Free_specs = tif_free_specs;
}

} // namespace

// Samples are looked at before bits, so RGB of 8 and of 16 bits gets the same type; a caller that
// must tell them apart needs `h.bits`. For one sample, 2, 4 and 8 bits share a type, and more than
// 8 bits gives samples16 whether compressed or not.
int tif_get_format(CFILE& h) {
    const TiffImage& im = tiff_specs(h).image();
    const bool coded = im.compression != tiff_compression::none;
    if (im.samples == 3) return coded ? data_type::rgb_compressed : data_type::rgb;
    if (im.samples == 4) return coded ? data_type::rgba_compressed : data_type::rgba;
    if (im.bits[0] == 1) {
        // Group 4 also passes is_ccitt, so it has to be tested first; what is left there is Group
        // 3 and modified Huffman, which share a type.
        if (im.compression == tiff_compression::group4) return data_type::ccitt_g4;
        if (is_ccitt(im.compression)) return data_type::ccitt_g3;
        return coded ? data_type::bilevel_runs : data_type::bilevel;
    }
    if (im.bits[0] > 8) return data_type::samples16;
    return coded ? data_type::grey_compressed : data_type::bytes;
}

// Accepts only the combinations listed here and reports the first one that does not fit. It
// changes nothing but the reported error, so tif_select_record can call it before touching its
// state.
int tif_check_variant(CFILE& h, const TiffImage& im) {
    const auto refuse = [&](std::string_view what) {
        fail(h, status::feature_tiff, tiff_unit_open, __LINE__, what);
        return 1;
    };
    const int p = im.photometric;
    if (p == 4 || p > tiff_photometric::cmyk) return refuse("Tiff photometric type");
    const int c = im.compression;
    if (c != tiff_compression::none && c != tiff_compression::lzw && c != tiff_compression::packbits &&
        !is_ccitt(c))
        return refuse("Tiff compression type");
    if (im.planar != 1 && im.planar != 2) return refuse("Tiff planar");
    if (im.sample_format != 1) return refuse("Tiff sample format");
    // Once the samples are known to have equal depth, `bits[0]` can stand for all of them, as it
    // does in the rest of this code.
    for (int i = 1; i < im.samples; ++i)
        if (im.bits[std::size_t(i)] != im.bits[0]) return refuse("Tiff bits per sample");
    const int b = im.bits[0];
    if (p == tiff_photometric::rgb || p == tiff_photometric::cmyk) {
        // RGB may have 3 or 4 samples, CMYK exactly 4.
        if (im.samples != (p == tiff_photometric::rgb ? 3 : 4) &&
            !(p == tiff_photometric::rgb && im.samples == 4))
            return refuse("Tiff samp/pix");
        if (b != 8 && b != 16) return refuse("Tiff bits per sample");
    } else {
        if (im.samples != 1) return refuse("Tiff samp/pix"); // grey or palette with alpha
        // 16 bits are taken for grey but not for palette images.
        if (b != 1 && b != 2 && b != 4 && b != 8 && !(b == 16 && p != tiff_photometric::palette))
            return refuse("Tiff bits per sample");
        if (p == tiff_photometric::palette && im.colour_map.empty()) return refuse("Tiff colour map");
    }
    if (is_ccitt(c)) {
        if (b != 1 || im.samples != 1) return refuse("Tiff compression type");
        if (c == tiff_compression::group3 && (im.t4_options & tiff_t4_uncompressed))
            return refuse("Tiff T4 options");
    }
    if (im.predictor != 1) {
        // Differences are accepted between whole 8-bit or 16-bit samples only, so a predictor on
        // packed 1, 2 or 4 bit pixels is refused.
        if (im.predictor != tiff_horizontal_predictor || (b != 8 && b != 16)) return refuse("Tiff predictor");
    }
    if (im.fill_order != 1 && im.fill_order != 2) return refuse("Tiff fill order");
    return 0;
}

int tif_select_record(CFILE& h, int index) {
    tif_specs& s = tiff_specs(h);
    if (index < 0 || std::size_t(index) >= s.chain.size()) {
        fail(h, status::no_such_image, tiff_unit_info, __LINE__, "tif select");
        return 1;
    }
    const TiffImage& im = s.chain[std::size_t(index)];
    // Both checks come before the first change, so a refused record leaves the earlier one
    // selected with the handle's fields still matching it.
    if (tif_check_variant(h, im) != 0) return 1;
    // tif_get_format below takes the image from the specs and not from `im`, so the new index has
    // to be in place before it is called.
    s.active = index;
    tif_drop_held(s);
    h.width = std::int32_t(im.width);
    h.height = std::int32_t(im.height);
    h.bands = im.samples;
    h.bits = im.bits[0];
    h.compression = im.compression;
    h.data_type = tif_get_format(h);
    if (im.fill_order == 2)
        h.flags |= flag::lsb_first;
    else
        h.flags &= ~flag::lsb_first;
    install_colour_table(h, im);
    if (im.tiled()) {
        if (!h.tile_desc) h.tile_desc = std::make_unique<cfl_tile_desc>();
        cfl_tile_desc& t = *h.tile_desc;
        // The descriptor is reused from one tiled record to the next, so it is reset first and
        // nothing of the last record's tiling remains.
        t = cfl_tile_desc{};
        t.tile_width = im.tile_width;
        t.tile_height = im.tile_length;
        t.tiles_across = std::int32_t(im.tiles_across);
        t.tiles_down = std::int32_t(im.tiles_down);
        h.flags |= flag::tiled;
    } else {
        // Descriptor and flag go together, as tif_seek looks at both before it allows tile
        // indexes.
        h.tile_desc.reset();
        h.flags &= ~flag::tiled;
    }
    h.current_line = 0;
    return 0;
}

bool cfl_open_tif(CFILE& h, std::string_view, bool) {
    h.flags &= ~flag::lsb_first;
    h.flags |= flag::whole_tile_rows;
    auto specs = std::make_unique<tif_specs>();
    // The reference stays valid after the move below: the pointer changes owner, but the object
    // stays where it is.
    tif_specs& s = *specs;
    h.specs = std::move(specs);
    // The size is counted from the header offset, to match the offsets stored in the TIFF, which
    // are compared with it before packets and tag values are read.
    if (h.io_handle && h.io_handle->io_seek(0, SeekFrom::end) == 0)
        s.file_size = h.io_handle->io_tell() - h.header_offset;
    if (tif_read_ifd(h, s) != 0) return false;
    s.overview_count = count_overviews(s);
    for (std::size_t i = 1; i < s.chain.size(); ++i) {
        const std::uint32_t t = s.chain[i].subfile_type;
        // The same test that makes count_overviews return 0, so a file marked here as having
        // several images reports no overviews.
        if (t == 0 || t == tiff_subfile_page) h.flags |= flag::multi_image;
    }
    h.standard = standard::tiff;
    h.active_image = 0;
    // Stays -2 until an image or overview is chosen by a call: tif_select_record does not touch
    // it, and going to a full image later sets -1.
    h.active_overview = -2;
    install_slots(h);
    // An unsupported first record makes the open fail even if later records could be read.
    return tif_select_record(h, 0) == 0;
}

const FormatDriver& tiff_driver() {
    // Built on the first call and kept for the rest of the program, so the returned reference may
    // be held.
    static const FormatDriver driver{
        .name = "TIFF",
        .standard = standard::tiff,
        .detect = detect,
        .open_read = cfl_open_tif,
        .open_write = cfl_open_tif_w,
    };
    return driver;
}

} // namespace cfl

/*
 * Reads and writes HRF rasters tile by tile, while the library's tiling turns tiles into lines and
 * back. Opening a file checks the header and layer descriptor and loads the tile directory into
 * hrf_specs; read_tile then finds each record by the offset stored there, and get_line cuts the
 * image out of the tile grid. Writing needs hrf_write_header first, which fixes the tile layout;
 * hrf_puttile then appends records and notes their offsets, and hrf_close appends the directory
 * and fills in its position. In the tile calls h.current_line is a tile index, in the line calls
 * an image line.
 */
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/HRF/hrf.hpp"
#include "CFL/TIFF/tiff_coding.hpp"
#include "base/format.hpp"

namespace cfl::hrf {
namespace {

constexpr std::string_view unit_open = "CFL/HRF/hrfopen";
constexpr std::string_view unit_info = "CFL/HRF/hrfinfo";
constexpr std::string_view unit_put = "CFL/HRF/hrfput";
constexpr std::string_view unit_get = "CFL/HRF/hrfget";

constexpr char signature[] = "CADC/KR RST";
constexpr std::size_t signature_length = 11;
// Fixed places of the blocks that hrf_write_header lays out. On reading, the layer's place is
// taken from the file instead.
constexpr std::uint32_t directory_offset = 1024;
constexpr std::uint32_t management_offset = 2048;
constexpr std::uint32_t layer_offset = 2368;
constexpr std::uint32_t layer_entry_offset = 2304; // what the directory names for "_LAYER0"
constexpr int block_header_bytes = 24;
constexpr int descriptor_bytes = 114;
constexpr std::uint8_t directory_type = 4;
constexpr std::uint8_t tile_type = 5;
constexpr std::uint8_t end_type = 2;

/// Run-code header bytes.
constexpr std::uint8_t zeros_run = 0x00, literal_run = 0x80, ones_run = 0xC0;
constexpr std::uint8_t long_count = 0x20;
// A long count has 5 bits in the header byte and 8 in the next: 2^13 - 1 = 8191.
constexpr int longest_count = 8191;

// State of one open file, owned by the handle through h.specs. It is filled from the descriptor on
// reading, and by the set calls and hrf_write_header on writing.
struct hrf_specs : DriverSpecs {
    // True when the file stores the high byte first. Written files leave this byte 0, and put16
    // and put32 store the low byte first.
    bool swapped = false;
    // 0 marks the older layout, with resolutions at another place, 6-byte directory entries and
    // bilevel data only.
    int format_flag = 1;
    // Whether tile data is compressed: run codes for 1-bit tiles, LZW for 8 and 24 bits.
    bool coded = false;
    std::uint32_t image_width = 0, image_height = 0;
    std::uint32_t tile_width = 0, tile_height = 0;
    std::uint16_t hdpi = 0, vdpi = 0, resolution_unit = 32;
    std::int16_t x_offset = 0, y_offset = 0;
    // Bits of a whole pixel: 1, 8 or 24. h.bits is per band, so 24 here goes with 8 there.
    int file_bits = 1;
    int tiles_across = 0, tiles_down = 0;
    // File position of each tile's record, indexed by the tile number that current_line holds in
    // the tile calls.
    std::vector<std::uint32_t> tile_offsets;
    std::int64_t directory_field_at = 0; ///< position of the layer's tile-directory-offset field
    std::string date;
};

hrf_specs& specs(CFILE& h) {
    return static_cast<hrf_specs&>(*h.specs);
}

// Compares 11 bytes, so the detection input must hold at least that many.
Detect cfl_is_hrf(const DetectInput& in) {
    return std::memcmp(in.bytes.data(), signature, signature_length) == 0 ? Detect::yes : Detect::no;
}

// Reading fields in the file's byte order.
struct Fields {
    const std::vector<std::uint8_t>& b;
    bool swapped;
    std::uint32_t u16(std::size_t at) const {
        // Bytes 01 02 give 0x0102 = 258 when swapped and 0x0201 = 513 otherwise.
        return swapped ? std::uint32_t(b[at] << 8 | b[at + 1]) : std::uint32_t(b[at] | b[at + 1] << 8);
    }
    std::uint32_t u32(std::size_t at) const {
        return swapped ? (u16(at) << 16 | u16(at + 2)) : (u16(at) | u16(at + 2) << 16);
    }
};

// False on a short read, with out still n bytes long. After success the stream stands right behind
// the bytes read, which read_tile relies on to go on with the tile data.
bool read_at(CFILE& h, std::int64_t at, std::vector<std::uint8_t>& out, std::size_t n) {
    out.assign(n, 0);
    return seek_image(h, at) == 0 && h.io_handle->io_read(out.data(), 1, n) == n;
}

int hrf_get_format(CFILE& h) {
    const hrf_specs& s = specs(h);
    if (s.coded)
        return s.file_bits == 8    ? data_type::grey_compressed
               : s.file_bits == 24 ? data_type::rgb_compressed
                                   : data_type::bilevel_runs;
    return s.file_bits == 8 ? data_type::bytes : s.file_bits == 24 ? data_type::rgb : data_type::bilevel;
}

// Packed rows end on a byte border: 400 pixels take 50 bytes, 401 would take 51.
std::int64_t packed_row_bytes(const hrf_specs& s) {
    return (std::int64_t(s.tile_width) + 7) / 8;
}

// Reads the tile at current_line into its record data.
bool read_tile(CFILE& h, std::vector<std::uint8_t>& data) {
    hrf_specs& s = specs(h);
    const std::size_t index = std::size_t(h.current_line);
    if (index >= s.tile_offsets.size())
        return fail(h, status::past_end, unit_get, __LINE__, "hrf tile"), false;
    std::vector<std::uint8_t> head;
    if (!read_at(h, s.tile_offsets[index], head, 4) || head[2] != tile_type)
        return fail(h, status::read_failed, unit_get, __LINE__, "hrf tile record"), false;
    const std::uint32_t length = Fields{head, s.swapped}.u16(0);
    // A length below 4 would make the unsigned subtraction in the next step wrap to a huge size.
    if (length < 4) return fail(h, status::read_failed, unit_get, __LINE__, "hrf tile record"), false;
    data.assign(length - 4, 0);
    if (h.io_handle->io_read(data.data(), 1, data.size()) != data.size())
        return fail(h, status::read_failed, unit_get, __LINE__, "hrf tile data"), false;
    return true;
}

// Unpacks one tile into the caller's buffers: packed words for 1 bit, one plane for 8 bits, three
// planes for 24. Returns the pixel count; on failure it returns 0 and current_line stays on the
// same tile.
int hrf_gettile(CFILE& h, int band_count, Bands bands, std::int32_t*) {
    hrf_specs& s = specs(h);
    std::vector<std::uint8_t> data;
    if (!read_tile(h, data)) return 0;
    const std::size_t pixels = std::size_t(s.tile_width) * s.tile_height;
    if (s.file_bits == 1 && !bands.empty() && bands[0]) {
        const std::size_t packed = std::size_t(packed_row_bytes(s));
        // The caller's rows are padded to 16-bit words, the file's rows to bytes: 120 pixels are 8
        // words (16 bytes) there and 15 bytes here.
        const std::size_t words = (s.tile_width + 15) / 16;
        std::vector<std::uint8_t> row(packed);
        // Carried from row to row: coded rows differ in length, so a row's start is known once the
        // one before it has been decoded.
        std::size_t at = 0;
        for (std::uint32_t y = 0; y < s.tile_height; ++y) {
            if (s.coded) {
                if (!decode_bits_row(data, at, row))
                    return fail(h, status::read_failed, unit_get, __LINE__, "hrf bits"), 0;
            } else {
                if (at + packed > data.size())
                    return fail(h, status::read_failed, unit_get, __LINE__, "hrf bits"), 0;
                std::copy_n(data.begin() + std::ptrdiff_t(at), packed, row.begin());
                at += packed;
            }
            packed_to_bilevel(row.data(), reinterpret_cast<std::uint16_t*>(bands[0] + y * words * 2),
                              int(s.tile_width), false);
        }
    } else if (s.coded && (s.file_bits == 8 || s.file_bits == 24)) {
        // LZW of the tile's bytes (red, green, blue interleaved for 24 bits); it must give them all.
        const std::size_t want = s.file_bits == 24 ? 3 * pixels : pixels;
        std::vector<std::uint8_t> bytes;
        bytes.reserve(want);
        tif_lzw_decode(data, bytes, want);
        // Damaged or short data gives fewer bytes; the tile is then refused as a whole and nothing
        // has been copied out.
        if (bytes.size() != want)
            return fail(h, status::read_failed, unit_get, __LINE__, "hrf coded tile"), 0;
        if (s.file_bits == 8 && !bands.empty() && bands[0]) {
            std::copy_n(bytes.begin(), pixels, bands[0]);
        } else if (s.file_bits == 24 && band_count >= 3 && bands.size() >= 3 && bands[0] && bands[1] &&
                   bands[2]) {
            for (std::size_t i = 0; i < pixels; ++i)
                for (std::size_t c = 0; c < 3; ++c)
                    bands[c][i] = bytes[3 * i + c];
        } else {
            return fail(h, status::feature_runlength, unit_get, __LINE__, "hrf tile"), 0;
        }
    } else if (s.file_bits == 8 && !bands.empty() && bands[0]) {
        // A plain tile may hold more bytes than needed; the surplus is ignored.
        if (data.size() < pixels) return fail(h, status::read_failed, unit_get, __LINE__, "hrf tile"), 0;
        std::copy_n(data.begin(), pixels, bands[0]);
    } else if (s.file_bits == 24 && band_count >= 3 && bands.size() >= 3 && bands[0] && bands[1] &&
               bands[2]) {
        if (data.size() < 3 * pixels) return fail(h, status::read_failed, unit_get, __LINE__, "hrf tile"), 0;
        for (std::size_t i = 0; i < pixels; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                bands[c][i] = data[3 * i + c];
    } else {
        return fail(h, status::feature_runlength, unit_get, __LINE__, "hrf tile"), 0;
    }
    ++h.current_line;
    return int(pixels);
}

// The tile at current_line as run lines (off first, each row an odd count), within the run
// buffer's size; a buffer too small leaves the tile unread and suggests a size.
int hrf_getrletile(CFILE& h, std::uint16_t* runs, std::int32_t*) {
    hrf_specs& s = specs(h);
    if (s.file_bits != 1) return fail(h, status::feature_qrnt, unit_get, __LINE__, "hrf runs"), 0;
    if (!runs) return fail(h, status::no_buffer, unit_get, __LINE__, "hrf runs"), 0;
    std::vector<std::uint8_t> data;
    if (!read_tile(h, data)) return 0;
    const std::size_t packed = std::size_t(packed_row_bytes(s)), words = (s.tile_width + 15) / 16;
    std::vector<std::uint8_t> row(packed);
    // Room for the longest case: a row of alternating pixels has about one run per pixel, plus a
    // leading empty run and the padding one.
    std::vector<std::uint16_t> line(words + 1), row_runs(std::size_t(s.tile_width) + 4), all;
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < s.tile_height; ++y) {
        if (s.coded) {
            if (!decode_bits_row(data, at, row))
                return fail(h, status::read_failed, unit_get, __LINE__, "hrf bits"), 0;
        } else {
            if (at + packed > data.size())
                return fail(h, status::read_failed, unit_get, __LINE__, "hrf bits"), 0;
            std::copy_n(data.begin() + std::ptrdiff_t(at), packed, row.begin());
            at += packed;
        }
        packed_to_bilevel(row.data(), line.data(), int(s.tile_width), false);
        int n = cfl_bits_to_runs(int(s.tile_width), line.data(), row_runs.data());
        // Keeps the count odd, so that a row begins and ends with an off run: 100 off and 300 on
        // becomes 100, 300, 0.
        if (n % 2 == 0) row_runs[std::size_t(n++)] = 0;
        all.insert(all.end(), row_runs.begin(), row_runs.begin() + n);
    }
    // Run buffer sizes are in bytes, two for each run.
    const std::int64_t bytes = std::int64_t(all.size()) * 2;
    // Nothing has been copied and current_line hasn't moved, so the caller can repeat the call
    // with a buffer of the size left in run_buffer_size.
    if (bytes > h.run_buffer_size) {
        h.run_buffer_size = std::int32_t(std::min<std::int64_t>(bytes, INT32_MAX));
        return fail(h, status::run_buffer_small, unit_get, __LINE__, "hrf run tile"), 0;
    }
    std::copy(all.begin(), all.end(), runs);
    // On success the field reports the bytes used rather than the bytes available.
    h.run_buffer_size = std::int32_t(bytes);
    ++h.current_line;
    return int(all.size());
}

// One line of the tile grid, width grid_width, through the library's tiling.
int grid_line(CFILE& h, int grid_line_index, int grid_width, int grid_height, int band_count, Bands bands) {
    const std::int32_t width = h.width, height = h.height, line = h.current_line;
    h.width = grid_width, h.height = grid_height, h.current_line = grid_line_index;
    const int r = getline_default(h, band_count, bands);
    h.width = width, h.height = height, h.current_line = line;
    return r;
}

// Lines come from the library's tiles; the image may sit at an offset in the tile grid (line L is
// grid row y offset + L, its pixels start at grid column x offset). Three buffers always get red,
// green and blue.
int get_line(CFILE& h, int band_count, Bands bands) {
    hrf_specs& s = specs(h);
    // While resampling, lines go straight through the library's default and the grid offsets below
    // play no part.
    if ((h.flags & flag::squetch) && h.squetch) return getline_default(h, band_count, bands);
    getline_error_check(h);
    if (h.status) return 0;
    const bool rgb = rgb_buffers(band_count, bands);
    // The grid is treated as an image that reaches from its own origin to the far edge of the
    // picture. cfl_open_hrf has checked that the tiles cover that area.
    const int gw = h.width + s.x_offset, gh = h.height + s.y_offset;
    const std::size_t grid_bytes = std::size_t(line_bytes(h, gw)) + 16;
    std::vector<std::uint8_t> r(grid_bytes), g(grid_bytes), b(grid_bytes);
    const bool colour = s.file_bits == 24;
    // The two null buffers ask for a single plane when the file is not in colour.
    std::uint8_t* three[3] = {r.data(), colour ? g.data() : nullptr, colour ? b.data() : nullptr};
    if (grid_line(h, h.current_line + s.y_offset, gw, gh, 3, bands_of(three)) == 0) return 0;
    // Advanced here because grid_line has restored the old value.
    ++h.current_line;
    const std::size_t x0 = std::size_t(s.x_offset);
    if (s.file_bits == 1) {
        std::vector<std::uint16_t> words(std::size_t((h.width + 15) / 16) + 1, 0);
        const std::uint16_t* grid = reinterpret_cast<const std::uint16_t*>(r.data());
        // Moves the line bit by bit, since the offset need not be a multiple of 16. With x offset
        // 5, pixel 12 comes from grid column 17, which is word 1, mask 0x4000, and goes to word 0,
        // mask 0x0008.
        for (int x = 0; x < h.width; ++x) {
            const std::size_t at = x0 + std::size_t(x);
            if (grid[at / 16] & (0x8000u >> (at % 16)))
                words[std::size_t(x / 16)] |= std::uint16_t(0x8000u >> (x % 16));
        }
        if (rgb)
            deliver_bilevel_rgb(h, words.data(), bands, h.width, false);
        else if (!bands.empty() && bands[0])
            std::memcpy(bands[0], words.data(), std::size_t(line_bytes(h, h.width)));
        return h.width;
    }
    // Byte pixels need no shifting: the copy starts x0 bytes into each plane.
    const int planes = colour ? 3 : 1;
    for (int p = 0; p < planes && std::size_t(p) < bands.size(); ++p)
        if (bands[std::size_t(p)]) std::memcpy(bands[std::size_t(p)], three[p] + x0, std::size_t(h.width));
    // Runs after the copy because the indices must already be in the first buffer; no source row
    // is passed.
    if (!colour && rgb) deliver_indexed_line(h, bands, band_count, h.width);
    return h.width;
}

// A bilevel line as runs, within the run buffer's size; a buffer too small keeps the line and
// suggests a size.
int hrf_getrleline(CFILE& h, int, std::uint16_t* runs) {
    if (specs(h).file_bits != 1) return fail(h, status::feature_qrnt, unit_get, __LINE__, "hrf runs"), 0;
    if ((h.flags & flag::squetch) && h.squetch)
        return fail(h, status::feature_qrnt, unit_get, __LINE__, "hrf runs while resampling"), 0;
    std::vector<std::uint16_t> words(std::size_t((h.width + 15) / 16) + 1);
    // Null second and third buffers make get_line deliver packed bits instead of colours.
    std::uint8_t* one[3] = {reinterpret_cast<std::uint8_t*>(words.data()), nullptr, nullptr};
    if (get_line(h, 3, bands_of(one)) == 0) return 0;
    // cfl_bits_to_runs_n changes size, so the size the caller gave is kept in given for the
    // estimate below.
    std::int32_t size = h.run_buffer_size;
    const std::int32_t given = size;
    const int done = cfl_bits_to_runs_n(size, h.width, words.data(), runs);
    if (done < h.width) {
        fail(h, status::run_buffer_small, unit_get, __LINE__, "hrf runs");
        // get_line has already moved on; stepping back lets the caller ask for the same line
        // again.
        --h.current_line;
        // Scales the given size by the share of the line that fitted: 100 bytes that reached pixel
        // 399 of 1,000 suggest 100 x 1000 / 400 = 250. The + 1 avoids a division by zero when
        // nothing fitted.
        h.run_buffer_size = static_cast<std::int32_t>(std::int64_t(given) * h.width / (done + 1));
        return 0;
    }
    h.run_buffer_size = size;
    return h.width;
}

// Derives coding, depth, bands and tile size from the data type. CCITT types are stored as bilevel
// tiles in HRF's own run code.
void set_type(CFILE& h, hrf_specs& s, int type) {
    s.coded = false;
    if (type == data_type::bilevel_runs || type == data_type::bilevel || type == data_type::ccitt_g3 ||
        type == data_type::ccitt_g4) {
        s.coded = type != data_type::bilevel;
        s.file_bits = 1, h.bits = 1, h.bands = 1;
        s.tile_width = 400, s.tile_height = 320;
    } else {
        s.coded = type == data_type::rgb_compressed || type == data_type::grey_compressed;
        const bool colour = is_three_band_type(type);
        s.file_bits = colour ? 24 : 8, h.bits = 8, h.bands = colour ? 3 : 1;
        // A plain colour tile takes 120 x 128 x 3 = 46,080 bytes, which fits the 16-bit record
        // length.
        s.tile_width = 120, s.tile_height = 128;
    }
}

// Refuses types outside the listed ones before set_type runs, so the tile layout then stays as it
// was.
int hrf_set_data_type(CFILE& h, int type) {
    hrf_specs& s = specs(h);
    const bool known = type == 1 || type == 2 || type == 9 || type == 27 || type == 28 || type == 29;
    h.data_type = type;
    if (!known) return fail(h, status::feature_runlength, unit_info, __LINE__, "HRF"), 1;
    set_type(h, s, type);
    return 0;
}

int hrf_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    const hrf_specs& s = specs(h);
    v.integer = 0;
    switch (id) {
    case field::header_value_a:
        // Resolution goes out as a negative number when it means dots per inch, the same
        // convention that hrf_set_hdr_data accepts.
        v.integer = s.resolution_unit == 32 ? -std::int32_t(s.hdpi) : 0;
        return 0;
    case field::header_value_b:
        v.integer = top_first;
        return 0;
    case field::header_version:
        v.integer = '0' - '3';
        return 0;
    case field::ratio:
        // Horizontal over vertical dots per inch; a missing resolution on either side counts as
        // square pixels.
        v.doubles.assign(1, s.hdpi && s.vdpi ? double(s.hdpi) / s.vdpi : 1.0);
        return 0;
    case field::tile_width:
        v.integer = std::int32_t(s.tile_width);
        return 0;
    case field::tiles_across:
        v.integer = s.tiles_across;
        return 0;
    case field::tiles_down:
        v.integer = s.tiles_down;
        return 0;
    case field::tile_height:
        v.integer = std::int32_t(s.tile_height);
        return 0;
    case field::particular_3:
        v.integer = 1;
        return 0;
    case field::particular_1:
        v.integer = -1;
        return 0;
    case 1000:
        v.integer = s.x_offset;
        return 0;
    case 1001:
        v.integer = s.y_offset;
        return 0;
    default:
        return 0;
    }
}

int hrf_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    hrf_specs& s = specs(h);
    h.status = 0;
    // In a file opened for modification the data type is fixed, so a request to set it is accepted
    // and ignored.
    const bool modifying = h.open_mode == open_mode::modify;
    switch (id) {
    case field::data_type:
        return modifying ? 0 : hrf_set_data_type(h, v.integer);
    // For example, 127 micrometres give (25400 + 63) / 127 = 200 dots per inch, and -200 means 200
    // directly. Both are capped at 65535 to fit the 16-bit fields.
    case field::header_value_a:
        // Micrometres per pixel give 25400 / v dots per inch; a negative value is dots per inch.
        if (v.integer > 0)
            s.hdpi = std::uint16_t(std::min(65535, (25400 + v.integer / 2) / v.integer));
        else
            s.hdpi = s.vdpi = std::uint16_t(std::min(65535, -v.integer));
        s.resolution_unit = 32;
        return 0;
    case field::ratio:
        if (!v.doubles.empty() && v.doubles[0] != 0.0) {
            h.aspect_ratio = v.doubles[0];
            // Works from the horizontal resolution, so that has to be set first: 400 dots per inch
            // with a ratio of 2.0 give 200 vertically. A later negative header_value_a overwrites
            // the result.
            s.vdpi = s.hdpi ? std::uint16_t(std::min(65535.0, s.hdpi / v.doubles[0] + 0.5)) : s.hdpi;
        }
        return 0;
    default:
        return 0;
    }
}

int hrf_get_stat(CFILE& h, cfl_stat& st) {
    const hrf_specs& s = specs(h);
    st.stat_data_type = h.data_type = hrf_get_format(h);
    st.stat_vlt_type = 0, st.stat_vlt_entries = 0;
    st.header_value_b = top_first;
    st.stat_tile_size = std::int32_t(s.tile_width);
    // Without a stored resolution both fields of st keep what the caller had in them.
    if (s.hdpi) {
        st.header_value_a = -std::int32_t(s.hdpi);
        st.aspect_ratio = s.vdpi ? double(s.hdpi) / s.vdpi : 1.0;
    }
    st.compression = -1;
    st.stat_bits = h.bits;
    return 0;
}

// Size and type are taken over except when modifying. A refused type returns before the resolution
// is set.
int hrf_set_stat(CFILE& h, const cfl_stat& st) {
    if (h.open_mode != open_mode::modify) {
        h.width = st.stat_width, h.height = st.stat_height;
        if (hrf_set_data_type(h, st.stat_data_type)) return 1;
    }
    HdrValue v;
    v.integer = st.header_value_a;
    hrf_set_hdr_data(h, field::header_value_a, v);
    return 0;
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v), b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF), put16(b, at + 2, v >> 16);
}
void put_double(std::vector<std::uint8_t>& b, std::size_t at, double v) {
    std::uint64_t bits = 0;
    // Copies the bits of the double so that they can be stored low byte first like the other
    // fields.
    std::memcpy(&bits, &v, 8);
    put32(b, at, std::uint32_t(bits)), put32(b, at + 4, std::uint32_t(bits >> 32));
}

// Lays out the fixed 2,506-byte header area in memory, writes it at position 0 and resets the tile
// bookkeeping. Width, height, type and resolution must be set before, since they are copied into
// the descriptor here.
int hrf_write_header(CFILE& h) {
    hrf_specs& s = specs(h);
    if (!h.may_write()) return fail(h, status::needs_write, unit_info, __LINE__), 1;
    if (h.width < 1 || h.height < 1)
        return fail(h, status::bad_image_size, unit_info, __LINE__, "hrf size"), 1;
    // Derived again from h.data_type, so that tile size, depth and coding match the type in force
    // at this moment.
    set_type(h, s, h.data_type);
    s.image_width = std::uint32_t(h.width), s.image_height = std::uint32_t(h.height);
    // An earlier tile description is dropped before cfl_set_tiling is called with the new tile
    // size.
    h.tile_desc.reset();
    h.flags |= flag::tiled | flag::whole_tile_rows;
    if (cfl_set_tiling(h, s.tile_width, s.tile_height)) return 1;
    // Rounds up so that the last column covers the rest of the image: 1,000 pixels in 400-pixel
    // tiles need 1399 / 400 = 3 tiles.
    s.tiles_across = int((s.image_width + s.tile_width - 1) / s.tile_width);
    s.tiles_down = int((s.image_height + s.tile_height - 1) / s.tile_height);
    // Keeps the directory, at 8 bytes a tile plus a 4-byte header, within 31 bits.
    if (std::int64_t(s.tiles_across) * s.tiles_down * 8 + 4 > 0x7FFFFFFF)
        return fail(h, status::bad_image_size, unit_info, __LINE__, "hrf size"), 1;
    std::vector<std::uint8_t> b(std::size_t(layer_offset) + block_header_bytes + descriptor_bytes, 0);
    std::memcpy(b.data(), signature, signature_length);
    // The first two characters are what cfl_open_hrf checks as the version.
    std::memcpy(&b[16], "0300", 4);
    std::memcpy(&b[20], s.date.data(), std::min<std::size_t>(8, s.date.size()));
    // Marks the newer layout, whose resolutions sit at d + 76 and whose directory entries have 8
    // bytes.
    b[35] = 1;
    put32(b, 256, directory_offset), put32(b, 260, 1152);
    put32(b, 268, management_offset), put32(b, 272, layer_offset);
    // The field at 280 is where cfl_open_hrf looks for the layer block.
    put32(b, 280, layer_offset), put32(b, 292, 1);
    const auto dir_entry = [&](std::size_t at, const char* name, std::uint32_t offset, std::uint32_t length) {
        std::memcpy(&b[at], name, std::strlen(name));
        put32(b, at + 36, offset), put32(b, at + 40, length);
    };
    dir_entry(directory_offset, "_MANAGE", management_offset, 256);
    dir_entry(directory_offset + 64, "_LAYER0", layer_entry_offset, 64);
    // Image size in inches: 4,000 pixels at 400 dots per inch are 10.0. With no resolution set it
    // is 0.
    const double wide = s.hdpi ? double(s.image_width) / s.hdpi : 0.0;
    const double high = s.hdpi ? double(s.image_height) / (s.vdpi ? s.vdpi : s.hdpi) : 0.0;
    const std::size_t m = management_offset;
    put_double(b, m + 84, wide), put_double(b, m + 92, high);
    put_double(b, m + 100, wide), put_double(b, m + 108, high);
    put16(b, m + 116, 32), put16(b, m + 118, 32);
    std::fill_n(&b[m + 240], 64, std::uint8_t(0xFF));
    const std::size_t l = layer_offset;
    // Block types 1 here and 3 for the descriptor below are the values cfl_open_hrf insists on.
    put16(b, l, 24), b[l + 2] = 1;
    const std::size_t d = l + block_header_bytes;
    put16(b, d, 24), b[d + 2] = 3;
    std::fill_n(&b[d + 4], 30, std::uint8_t(' '));
    put16(b, d + 34, 32), put_double(b, d + 36, 1.0);
    put16(b, d + 44, 8), put16(b, d + 46, 1);
    put16(b, d + 50, s.coded ? 1 : 0);
    put32(b, d + 52, s.image_height), put32(b, d + 56, s.image_width);
    put16(b, d + 76, s.hdpi), put16(b, d + 78, s.vdpi), put16(b, d + 80, 32), put16(b, d + 82, 32);
    put16(b, d + 84, std::uint32_t(s.tiles_across)), put16(b, d + 86, std::uint32_t(s.tiles_down));
    put32(b, d + 88, s.tile_width), put32(b, d + 92, s.tile_height);
    put16(b, d + 108, std::uint32_t(s.file_bits));
    // The field stays 0 until hrf_close knows where the directory landed.
    s.directory_field_at = std::int64_t(d) + 96;
    seek_image(h, 0);
    if (!write_all(h, b, unit_info, __LINE__)) return 1;
    h.flags |= flag::header_exists;
    h.current_line = 0;
    // Also resets earlier offsets; a tile that is never put keeps 0 in the directory.
    s.tile_offsets.assign(std::size_t(s.tiles_across) * std::size_t(s.tiles_down), 0);
    return 0;
}

// Codes one tile and appends it to the file as a record, so tiles may be put in any order. Returns
// the pixel count, or 0 with current_line unchanged.
int hrf_puttile(CFILE& h, int band_count, Bands bands, const std::uint32_t* fill) {
    hrf_specs& s = specs(h);
    if (fill) return fail(h, status::feature_runlength, unit_put, __LINE__, "hrf uniform tile"), 0;
    const std::size_t pixels = std::size_t(s.tile_width) * s.tile_height;
    std::vector<std::uint8_t> data;
    if (s.file_bits == 1 && !bands.empty() && bands[0]) {
        const std::size_t packed = std::size_t(packed_row_bytes(s)), words = (s.tile_width + 15) / 16;
        // Rows are packed and coded one by one, since decode_bits_row expects runs to end at each
        // row's end.
        std::vector<std::uint8_t> row(packed);
        for (std::uint32_t y = 0; y < s.tile_height; ++y) {
            bilevel_to_packed(reinterpret_cast<const std::uint16_t*>(bands[0] + y * words * 2), row.data(),
                              int(s.tile_width), false);
            if (s.coded)
                encode_bits_row(row, data);
            else
                data.insert(data.end(), row.begin(), row.end());
        }
    } else if (s.file_bits == 8 && !bands.empty() && bands[0]) {
        data.assign(bands[0], bands[0] + pixels);
        if (s.coded) data = tif_lzw_encode(data);
    } else if (s.file_bits == 24 && rgb_buffers(band_count, bands)) {
        data.resize(3 * pixels);
        for (std::size_t i = 0; i < pixels; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                data[3 * i + c] = bands[c][i];
        if (s.coded) data = tif_lzw_encode(data);
    } else {
        return fail(h, status::feature_runlength, unit_put, __LINE__, "hrf tile"), 0;
    }
    // The record length is 16 bits and includes the 4-byte header, which leaves 65,531 bytes for
    // data. Coded data is tested too, as its size depends on the pixels.
    if (data.size() + 4 > 0xFFFF)
        return fail(h, status::bad_image_size, unit_put, __LINE__, "hrf tile size"), 0;
    const std::size_t index = std::size_t(h.current_line);
    h.io_handle->io_seek(0, SeekFrom::end);
    const std::int64_t at = h.io_handle->io_tell();
    if (index >= s.tile_offsets.size() || at > 0xFFFFFFFFLL)
        return fail(h, status::past_end, unit_put, __LINE__, "hrf tile"), 0;
    // A tile put twice gets a second record at the end, and the directory then names the later
    // one.
    s.tile_offsets[index] = std::uint32_t(at);
    std::vector<std::uint8_t> record = {0, 0, tile_type, 0};
    put16(record, 0, std::uint32_t(data.size() + 4));
    record.insert(record.end(), data.begin(), data.end());
    if (!write_all(h, record, unit_put, __LINE__)) return 0;
    ++h.current_line;
    return int(pixels);
}

std::int64_t image_offset(CFILE&) {
    return 0;
}

// Accepts a number outside the image or directory without complaint; read_tile and hrf_puttile
// refuse an index beyond tile_offsets, and a negative one becomes a huge index there.
int hrf_seek(CFILE& h, int line) {
    h.status = 0;
    h.current_line = line;
    return 0;
}

void hrf_rewind(CFILE& h) {
    hrf_seek(h, 0);
}

void hrf_close(CFILE& h) {
    // Acts on write-only handles whose header has been written; others have no directory to add.
    if (!h.specs || !h.may_write() || h.may_read() || !(h.flags & flag::header_exists) || !h.io_handle)
        return;
    hrf_specs& s = specs(h);
    h.io_handle->io_seek(0, SeekFrom::end);
    const std::int64_t at = h.io_handle->io_tell();
    std::vector<std::uint8_t> field(4);
    put32(field, 0, std::uint32_t(at));
    std::vector<std::uint8_t> dir = {0, 0, directory_type, 0};
    // The length field has 16 bits, so larger directories wrap: 8,192 tiles give 65,540, stored as
    // 4. cfl_open_hrf works out the size from the tile counts and doesn't use this field.
    put16(dir, 0, std::uint32_t((s.tile_offsets.size() * 8 + 4) & 0xFFFF));
    for (const std::uint32_t offset : s.tile_offsets) {
        // An entry is the offset followed by a 4-byte size field that is left 0; read_tile takes
        // the size from the record itself.
        std::vector<std::uint8_t> e(8, 0);
        put32(e, 0, offset);
        dir.insert(dir.end(), e.begin(), e.end());
    }
    // A closing block of length 4, which is a header and nothing else.
    dir.insert(dir.end(), {4, 0, end_type, 0});
    if (!write_all(h, dir, unit_info, __LINE__)) return;
    // The position goes in after the directory has been written, so a failed directory write
    // leaves the header field at 0.
    seek_image(h, s.directory_field_at);
    write_all(h, field, unit_info, __LINE__);
}

void install_slots(CFILE& h, bool reading) {
    FormatSlots& f = h.slots;
    // When reading, get_line applies the grid offsets; when writing, the grid and the image start
    // at the same point.
    f.Getline = reading ? get_line : getline_default;
    f.Getlinefromtile = getlinefromtile_default;
    f.Gettile = hrf_gettile;
    f.Getrleline = hrf_getrleline;
    if (reading) f.Getrletile = hrf_getrletile;
    f.Puttile = hrf_puttile;
    f.Putline = cfl_putline;
    f.Get_hdr_data = hrf_get_hdr_data;
    f.Set_hdr_data = hrf_set_hdr_data;
    f.Get_stat = hrf_get_stat;
    f.Set_stat = hrf_set_stat;
    f.Get_format = hrf_get_format;
    f.Wrt_hdr = hrf_write_header;
    f.Seek = hrf_seek;
    f.Rewind = hrf_rewind;
    f.Randomize = no_line_table;
    f.Get_image_offset = image_offset;
    f.Close = hrf_close;
}

// Reads the header, follows its pointer to the layer block, checks the sizes and loads the tile
// directory. Tile data itself is read later, tile by tile.
bool cfl_open_hrf(CFILE& h, std::string_view, bool) {
    h.specs = std::make_unique<hrf_specs>();
    hrf_specs& s = specs(h);
    const std::int64_t size = stream_size(h);
    std::vector<std::uint8_t> head;
    if (!read_at(h, 0, head, 296))
        return fail(h, status::read_failed, unit_open, __LINE__, "hrf header"), false;
    if (head[16] != '0' || head[17] < '1' || head[17] > '3')
        return fail(h, status::bad_data, unit_open, __LINE__, "hrf version"), false;
    // Must be known before any other multi-byte field can be read.
    s.swapped = head[33] != 0;
    s.format_flag = head[35];
    const std::uint32_t layer = Fields{head, s.swapped}.u32(280);
    std::vector<std::uint8_t> lb;
    // Reads the layer header and the descriptor behind it in one piece, 24 + 114 = 138 bytes,
    // which covers the descriptor fields used below.
    if (!read_at(h, layer, lb, block_header_bytes + descriptor_bytes) || lb[2] != 1 ||
        lb[block_header_bytes + 2] != 3)
        return fail(h, status::read_failed, unit_open, __LINE__, "hrf layer"), false;
    const Fields f{lb, s.swapped};
    const std::size_t d = block_header_bytes;
    s.coded = f.u16(d + 50) != 0;
    s.image_height = f.u32(d + 52), s.image_width = f.u32(d + 56);
    // The older layout (format flag 0) has the four 16-bit resolution fields before the two doubles.
    const std::size_t resolutions = s.format_flag == 0 ? d + 60 : d + 76;
    s.hdpi = std::uint16_t(f.u16(resolutions)), s.vdpi = std::uint16_t(f.u16(resolutions + 2));
    s.resolution_unit = std::uint16_t(f.u16(resolutions + 4));
    s.tiles_across = int(f.u16(d + 84)), s.tiles_down = int(f.u16(d + 86));
    s.tile_width = f.u32(d + 88), s.tile_height = f.u32(d + 92);
    const std::uint32_t dir_at = f.u32(d + 96);
    s.x_offset = std::int16_t(f.u16(d + 100)), s.y_offset = std::int16_t(f.u16(d + 102));
    s.file_bits = s.format_flag == 0 ? 1 : int(f.u16(d + 108));
    // A depth of 0 in the field is taken as bilevel.
    if (s.file_bits == 0) s.file_bits = 1;
    if (s.file_bits != 1 && s.file_bits != 8 && s.file_bits != 24)
        return fail(h, status::feature_runlength, unit_open, __LINE__, "hrf bits"), false;
    // get_line turns the offsets into unsigned columns, so negative ones can't be used.
    if (s.x_offset < 0 || s.y_offset < 0)
        return fail(h, status::bad_header, unit_open, __LINE__, "hrf offsets"), false;
    const std::int64_t tiles = std::int64_t(s.tiles_across) * s.tiles_down;
    // Tiles must cover image plus offset: 1,000 pixels at x offset 100 in 400-pixel tiles need 3
    // columns, as 3 x 400 >= 1,100. The upper limits keep the image size within h.width and
    // h.height.
    const bool sizes_ok =
        s.image_width > 0 && s.image_height > 0 && s.tile_width > 0 && s.tile_height > 0 &&
        s.image_width <= 0x7FFFFFFF && s.image_height <= 0x7FFFFFFF && s.tile_width <= 65536 &&
        s.tile_height <= 65536 &&
        std::int64_t(s.tiles_across) * s.tile_width >= s.image_width + std::int64_t(s.x_offset) &&
        std::int64_t(s.tiles_down) * s.tile_height >= s.image_height + std::int64_t(s.y_offset);
    // Directory entries: the tile's offset and a size field of 4 bytes (2 in the older layout).
    const std::int64_t entry = s.format_flag == 0 ? 6 : 8;
    // Tested before the directory is allocated: it has to fit between its start and the end of the
    // file, so false tile counts can't ask for more memory than the file is long.
    if (!sizes_ok || tiles * entry + 4 > size - std::int64_t(dir_at))
        return fail(h, status::read_failed, unit_open, __LINE__, "hrf layer"), false;
    std::vector<std::uint8_t> dir;
    if (!read_at(h, dir_at, dir, std::size_t(4 + tiles * entry)))
        return fail(h, status::read_failed, unit_open, __LINE__, "hrf tile directory"), false;
    if (dir[2] != directory_type)
        return fail(h, status::bad_header, unit_open, __LINE__, "hrf tile directory"), false;
    s.tile_offsets.resize(std::size_t(tiles));
    const Fields df{dir, s.swapped};
    for (std::int64_t i = 0; i < tiles; ++i)
        s.tile_offsets[std::size_t(i)] = df.u32(std::size_t(4 + entry * i));
    h.width = std::int32_t(s.image_width), h.height = std::int32_t(s.image_height);
    h.bands = s.file_bits == 24 ? 3 : 1;
    h.bits = s.file_bits == 24 ? 8 : s.file_bits;
    h.standard = standard::hrf;
    h.compression = s.coded ? (s.file_bits == 1 ? 1 : 3) : 0;
    // hrf_get_format looks at coded and file_bits, so both have to be final by now.
    h.data_type = hrf_get_format(h);
    h.active_overview = -2;
    h.current_line = 0;
    h.flags |= flag::tiled | flag::whole_tile_rows;
    if (cfl_set_tiling(h, s.tile_width, s.tile_height)) return false;
    install_slots(h, true);
    return true;
}

// Prepares a new file without writing to it. The type starts as run-coded bilevel until a set call
// changes it, and hrf_write_header does the first write.
int cfl_open_hrf_w(CFILE& h) {
    h.specs = std::make_unique<hrf_specs>();
    hrf_specs& s = specs(h);
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    s.date = base::format("%2d/%2d/%2d", t.tm_mon, t.tm_mday, t.tm_year).substr(0, 8);
    if (h.io_handle) h.io_handle->io_rewind();
    h.line_offsets.clear();
    h.aspect_ratio = 0.0;
    set_type(h, s, data_type::bilevel_runs);
    h.data_type = data_type::bilevel_runs;
    install_slots(h, false);
    return 0;
}

} // namespace

// Works on bytes, not pixels: runs of 00, runs of FF, and literal stretches of other bytes. The
// row 00 00 FF 5A 3C becomes 02 C1 82 5A 3C.
void encode_bits_row(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out) {
    const auto header = [&](std::uint8_t kind, std::size_t count) {
        // Counts up to 31 fit the header byte. A zero run of 300 takes two: 0x21 holds the flag
        // and 300 >> 8 = 1, and 0x2C holds the remaining 44.
        if (count < 32) {
            out.push_back(std::uint8_t(kind | count));
        } else {
            out.push_back(std::uint8_t(kind | long_count | (count >> 8)));
            out.push_back(std::uint8_t(count));
        }
    };
    std::size_t i = 0;
    while (i < row.size()) {
        const std::uint8_t v = row[i];
        std::size_t n = 1;
        if (v == 0x00 || v == 0xFF) {
            while (i + n < row.size() && row[i + n] == v && n < std::size_t(longest_count))
                ++n;
            header(v == 0 ? zeros_run : ones_run, n);
        } else {
            // A literal stops before the next 00 or FF byte, even a single one, which then starts
            // a run of its own.
            while (i + n < row.size() && row[i + n] != 0x00 && row[i + n] != 0xFF &&
                   n < std::size_t(longest_count))
                ++n;
            header(literal_run, n);
            out.insert(out.end(), row.begin() + std::ptrdiff_t(i), row.begin() + std::ptrdiff_t(i + n));
        }
        i += n;
    }
}

// Advances at past the bytes it uses, so a tile is decoded by calling it row after row with the
// same at. On false, row may be partly filled.
bool decode_bits_row(std::span<const std::uint8_t> coded, std::size_t& at, std::span<std::uint8_t> row) {
    std::size_t filled = 0;
    while (filled < row.size()) {
        if (at >= coded.size()) return false;
        const std::uint8_t hb = coded[at++];
        if ((hb & 0xC0) == 0x40) return false;
        std::size_t count = hb & 0x1F;
        if (hb & long_count) {
            if (at >= coded.size()) return false;
            // The five low bits are the high part: 0x21 0x2C gives 1 x 256 + 44 = 300.
            count = count * 256 + coded[at++];
        }
        count = std::min(count, row.size() - filled); // a run never crosses the row's end
        if ((hb & 0xC0) == literal_run) {
            if (at + count > coded.size()) return false;
            std::copy_n(coded.begin() + std::ptrdiff_t(at), count, row.begin() + std::ptrdiff_t(filled));
            at += count;
        } else {
            // With literals handled and 0x40 refused above, the top bit alone tells a run of ones
            // from a run of zeros.
            std::fill_n(row.begin() + std::ptrdiff_t(filled), count, hb & 0x80 ? 0xFF : 0x00);
        }
        filled += count;
        if (count == 0 && (hb & 0x1F) == 0 && !(hb & long_count)) continue;
    }
    return true;
}

} // namespace cfl::hrf

namespace cfl {

const FormatDriver& hrf_driver() {
    static const FormatDriver driver{.name = "HRF",
                                     .standard = standard::hrf,
                                     .detect = hrf::cfl_is_hrf,
                                     .open_read = hrf::cfl_open_hrf,
                                     .open_write = hrf::cfl_open_hrf_w};
    return driver;
}

} // namespace cfl

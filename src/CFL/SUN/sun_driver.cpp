/*
 * Reads and writes Sun rasterfiles through a table of slots that both open functions install on
 * the handle. The state lives in sun_specs: header values, map bytes, the buffered reader and a
 * list of line starts. Reading fetches one stored line, decoding it if the type is byte-encoded,
 * then spreads it into the caller's bands and notes where the next line begins, so seeking can
 * resume from a noted line. Writing sends the header and map first, then each line, and closing
 * fills in the data length. Run-based calls are conversions around these same line paths.
 */
#include <algorithm>
#include <cstring>
#include <optional>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/SUN/sun.hpp"

namespace cfl::sun {
namespace {

constexpr std::string_view unit_open = "CFL/SUN/sunopen";
constexpr std::string_view unit_info = "CFL/SUN/suninfo";
constexpr std::string_view unit_seek = "CFL/SUN/sunseek";
constexpr std::string_view unit_put = "CFL/SUN/sunputli";
constexpr std::string_view unit_get = "CFL/SUN/sungetli";

constexpr std::uint32_t magic = 0x59A66A95;
// Eight 4-byte words; the colour map follows directly, and the pixels follow the map.
constexpr int header_bytes = 32;
constexpr std::uint8_t escape = 0x80;
// A run's count byte holds the length less one, so its top value 255 stands for 256 bytes.
constexpr int longest_run = 256;

/// File types.
[[maybe_unused]] constexpr int type_old = 0; ///< read like the standard type
constexpr int type_standard = 1;
constexpr int type_byte_encoded = 2;
constexpr int type_rgb = 3;
/// Map types.
constexpr int map_none = 0;
constexpr int map_equal_rgb = 1;

// The position of a line's start: the stream offset and the byte-encoded run pending there.
struct LineStart {
    // The reader position after the bytes already consumed, which include the code of the pending
    // run. The offset alone is therefore not enough to resume decoding.
    std::int64_t offset = 0;
    // Bytes of the last run that belong to this line or later ones; 0 when the line begins on a
    // fresh code.
    int pending_count = 0;
    std::uint8_t pending_value = 0;
    // Stays false until reading has reached the line; sun_seek relies on it to find a usable
    // entry.
    bool known = false;
};

// State kept for one open file, reached through h.specs. The handle repeats width, height, bands
// and bits, so code that changes one side has to keep the other in step.
struct sun_specs : DriverSpecs {
    std::int32_t width = 0, height = 0, depth = 8, length = 0, type = type_standard, map_type = 0,
                 map_length = 0;
    // Bytes as the file stores them. An equal-RGB map is three planes, all reds, then all greens,
    // then all blues, not triples.
    std::vector<std::uint8_t> map;
    // Filled only when a file is opened for reading; sun_rewind tests it for that reason.
    std::optional<BufferedReader> reader;
    // The live decoder state, carried from one line to the next. Moving the reader without also
    // setting this and the value would put stale bytes at the front of the next line.
    int pending_count = 0;
    std::uint8_t pending_value = 0;
    // One entry per image line, so it must be sized again whenever the height changes.
    std::vector<LineStart> starts;
    std::vector<std::uint8_t> line;
};

sun_specs& specs(CFILE& h) {
    return static_cast<sun_specs&>(*h.specs);
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
// sign of an int.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

Detect detect(const DetectInput& in) {
    const auto& b = in.bytes;
    const bool big = b[0] == 0x59 && b[1] == 0xA6 && b[2] == 0x6A && b[3] == 0x95;
    const bool little = b[0] == 0x95 && b[1] == 0x6A && b[2] == 0xA6 && b[3] == 0x59;
    return big || little ? Detect::yes : Detect::no;
}

std::int64_t stored_line_bytes(const sun_specs& s) {
    const std::int64_t bits = std::int64_t(s.width) * s.depth;
    return (bits + 15) / 16 * 2;
}

// The RGB type is tested first because it means colour at either depth. One-bit images report runs
// whether or not they are byte-encoded, and an unhandled depth gives 0.
int sun_get_format(CFILE& h) {
    const sun_specs& s = specs(h);
    if (s.type == type_rgb) return data_type::rgb_compressed;
    const bool coded = s.type == type_byte_encoded;
    if (s.depth == 1) return data_type::bilevel_runs;
    if (s.depth == 8) return coded ? data_type::grey_compressed : data_type::bytes;
    if (s.depth == 24 || s.depth == 32) return data_type::rgb_compressed;
    return 0;
}

// Colour is presented as three 8-bit bands, so the pad byte of a 32-bit pixel never appears as a
// band.
void set_bands(CFILE& h, const sun_specs& s) {
    const bool colour = s.type == type_rgb || s.depth == 24 || s.depth == 32;
    h.bands = colour ? 3 : 1;
    h.bits = colour ? 8 : s.depth;
}

// Reads the stored bytes of the current line (decoding byte-encoded data) into s.line.
bool read_line_bytes(CFILE& h, sun_specs& s) {
    const std::size_t n = std::size_t(stored_line_bytes(s));
    s.line.resize(n);
    BufferedReader& in = *s.reader;
    if (s.type != type_byte_encoded) return in.read(s.line.data(), n);
    std::size_t at = 0;
    while (at < n) {
        // An unfinished run is used up before another code is read, and it may cross line ends.
        // With 2-byte lines, the code 80 04 FF means five bytes of FF: this line takes two and
        // leaves three pending, the next takes two, and the one after begins with the last.
        if (s.pending_count > 0) {
            const std::size_t take = std::min<std::size_t>(std::size_t(s.pending_count), n - at);
            std::fill_n(s.line.data() + at, take, s.pending_value);
            at += take;
            s.pending_count -= int(take);
            continue;
        }
        const int b = in.get();
        if (b < 0) return false;
        if (b != escape) {
            s.line[at++] = std::uint8_t(b);
            continue;
        }
        const int count = in.get();
        if (count < 0) return false;
        // A count of 0 stands for one literal byte equal to the escape value, with no value byte
        // after it.
        if (count == 0) {
            s.line[at++] = escape;
            continue;
        }
        const int v = in.get();
        if (v < 0) return false;
        // Only sets the run up; the top of the loop does the copying, so the clipping at the line
        // end is in one place.
        s.pending_count = count + 1;
        s.pending_value = std::uint8_t(v);
    }
    (void)h;
    return true;
}

// Must be called when the reader stands exactly between two lines, since it records the reader and
// the pending run together. Lines outside the table are ignored.
void remember_start(sun_specs& s, int line) {
    if (line < 0 || std::size_t(line) >= s.starts.size()) return;
    s.starts[std::size_t(line)] = {s.reader->position(), s.pending_count, s.pending_value, true};
}

// Decodes the current line into the bands and returns the width, or 0 on failure. current_line
// moves on only after success. The reader must already stand at the start of that line; nothing
// here positions it.
int sun_get_line(CFILE& h, int band_count, Bands bands) {
    sun_specs& s = specs(h);
    if (h.current_line < 0 || h.current_line >= h.height)
        return fail(h, status::past_end, unit_get, __LINE__), 0;
    if (!s.starts[std::size_t(h.current_line)].known) remember_start(s, h.current_line);
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_get, __LINE__, "sun"), 0;
    if (!read_line_bytes(h, s)) return fail(h, status::read_failed, unit_get, __LINE__, "sun line"), 0;
    const int w = h.width;
    const std::uint8_t* in = s.line.data();
    const bool rgb = rgb_buffers(band_count, bands);
    if (s.depth == 1) {
        // The library's bits: byte-encoded data complemented, standard data as stored.
        std::vector<std::uint16_t> file_bits(std::size_t((w + 15) / 16));
        packed_to_bilevel(in, file_bits.data(), w, false);
        if (rgb) {
            deliver_bilevel_rgb(h, file_bits.data(), bands, w, false); // file bit 1 is black
        } else {
            // Standard data passes through as stored, while byte-encoded data is complemented;
            // sun_put_line makes the same choice, so a written line reads back unchanged.
            packed_to_bilevel(in, reinterpret_cast<std::uint16_t*>(bands[0]), w, s.type == type_byte_encoded);
        }
    } else if (s.depth == 8) {
        std::memcpy(bands[0], in, std::size_t(w));
        // The indices are already in the first band at this point, and this step works on from
        // there with all the bands.
        deliver_indexed_line(h, bands, band_count, w);
    } else if (s.depth == 24 || s.depth == 32) {
        const int size = s.depth / 8;
        const int first = s.depth == 32 ? 1 : 0; // a 32-bit pixel's pad byte comes first
        const bool rgb_order = s.type == type_rgb;
        for (std::size_t c = 0; c < 3 && c < bands.size(); ++c) {
            if (!bands[c]) continue;
            // Picks the byte within a pixel for band c. For red (c = 0) of a standard 32-bit
            // pixel, k = 1 + 2 = 3, and for blue k = 1. In the RGB type red is at 1 and blue at 3.
            const std::size_t k = std::size_t(first) + (rgb_order ? c : 2 - c);
            for (int x = 0; x < w; ++x)
                bands[c][x] = in[std::size_t(x) * std::size_t(size) + k];
        }
    } else {
        return fail(h, status::feature_reserved, unit_get, __LINE__, "sun depth"), 0;
    }
    ++h.current_line;
    // Noting each start as it is passed is what lets a later seek go there without decoding from
    // the top again.
    if (h.current_line < h.height) remember_start(s, h.current_line);
    return w;
}

int sun_getline(CFILE& h, int band_count, Bands bands) {
    getline_error_check(h);
    if (h.status != 0) return 0;
    if ((h.flags & flag::squetch) && h.squetch) return cfl_squetch_line(h, band_count, bands);
    return sun_get_line(h, band_count, bands);
}

int sun_seek(CFILE& h, int line) {
    // An earlier error would otherwise make sun_getline return 0 even after a good seek.
    h.status = 0;
    sun_specs& s = specs(h);
    if ((h.flags & flag::squetch) && h.squetch) {
        line = squetch_seek(h, line);
        if (line < 0) return fail(h, status::past_end, unit_seek, __LINE__, "Sun Squetch"), 1;
    }
    if (line < 0 || line >= h.height) return fail(h, status::past_end, unit_seek, __LINE__, "sun seek"), 1;
    int from = line;
    while (from > 0 && !s.starts[std::size_t(from)].known)
        --from;
    const LineStart& at = s.starts[std::size_t(from)];
    s.reader->seek(at.offset);
    // The pending run has to be restored with the offset, because its code lies before that offset
    // and will not be read again.
    s.pending_count = at.pending_count;
    s.pending_value = at.pending_value;
    h.current_line = from;
    // The spare 16 bytes leave room for bilevel lines, which are delivered in whole 16-bit words.
    // The pixels are thrown away; only the reader's progress and the noted starts matter.
    const std::size_t w = std::size_t(h.width) + 16;
    std::vector<std::uint8_t> r(w), g(w), b(w);
    std::uint8_t* three[3] = {r.data(), g.data(), b.data()};
    const int count = h.bands == 3 ? 3 : 1;
    while (h.current_line < line)
        if (sun_get_line(h, count, Bands(three, std::size_t(count))) != h.width) return 1;
    return 0;
}

void sun_rewind(CFILE& h) {
    sun_specs& s = specs(h);
    if (s.reader && !s.starts.empty()) {
        s.reader->seek(s.starts[0].offset);
        // The first line follows no code, so no run can be pending there.
        s.pending_count = 0;
    }
    h.current_line = 0;
}

// Reads a line in the ordinary way, then turns it into runs. If the caller's buffer is too small,
// the reader, the pending run and the line number are put back so the same line can be asked for
// again.
int sun_getrleline(CFILE& h, int, std::uint16_t* runs) {
    sun_specs& s = specs(h);
    const LineStart saved{s.reader->position(), s.pending_count, s.pending_value, true};
    const std::size_t w = std::size_t(h.width) + 16;
    std::vector<std::uint8_t> r(w), g(w), b(w);
    std::uint8_t* three[3] = {r.data(), g.data(), b.data()};
    const bool colour = h.bands == 3;
    if (sun_getline(h, colour ? 3 : 1, Bands(three, colour ? 3 : 1)) != h.width) return 0;
    std::int32_t size = h.run_buffer_size;
    // Kept apart because size is handed to the converters and is stored back afterwards.
    const std::int32_t given = size;
    int done = 0;
    if (colour)
        done = cfl_rgb_to_runs(size, h.width, r.data(), g.data(), b.data(),
                               reinterpret_cast<std::uint8_t*>(runs));
    else if (s.depth == 1)
        done = cfl_bits_to_runs_n(size, h.width, reinterpret_cast<const std::uint16_t*>(r.data()), runs);
    else
        done = cfl_bytes_to_runs(size, h.width, r.data(), runs);
    if (done < h.width) {
        fail(h, status::run_buffer_small, unit_get, __LINE__, "sun runs");
        s.reader->seek(saved.offset);
        s.pending_count = saved.pending_count, s.pending_value = saved.pending_value;
        --h.current_line;
        // Estimates the size needed from the share of the line that fitted. With 100 given, a
        // width of 1000 and 399 pixels done, it suggests 100 * 1000 / 400 = 250. Adding 1 avoids
        // dividing by zero when nothing fitted, and the 64-bit product avoids overflow.
        h.run_buffer_size = static_cast<std::int32_t>(std::int64_t(given) * h.width / (done + 1));
        return 0;
    }
    h.run_buffer_size = size;
    return h.width;
}

// Maps a requested library type to the nearest file type and depth, then reads the type back with
// sun_get_format. The handle can thus end with another type than was asked for: ccitt_g4 becomes
// bilevel_runs. An unknown type fails before anything is changed.
int set_type(CFILE& h, sun_specs& s, int type) {
    if (type == data_type::bilevel_runs || type == data_type::ccitt_g3 || type == data_type::ccitt_g4)
        s.type = type_byte_encoded, s.depth = 1;
    else if (type == data_type::bilevel)
        s.type = type_standard, s.depth = 1;
    else if (type == data_type::bytes || type == data_type::grey_runs || type == data_type::grey_compressed ||
             type == data_type::jpeg_grey)
        s.type = type_standard, s.depth = 8;
    else if (is_three_band_type(type))
        s.type = type_standard, s.depth = 24;
    else
        return fail(h, status::bad_header, unit_info, __LINE__, "sun data type"), 1;
    set_bands(h, s);
    h.data_type = sun_get_format(h);
    return 0;
}

// Converts the map's length in bytes to entries: 768 bytes of equal-RGB map are 256 entries, while
// other map types count one byte per entry.
int entries(const sun_specs& s) {
    if (s.map_type == map_none || s.map_length == 0) return 0;
    return s.map_type == map_equal_rgb ? s.map_length / 3 : s.map_length;
}

int sun_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    const sun_specs& s = specs(h);
    // Cleared first so that the fields grouped near the end, for which this driver holds no value,
    // answer 0 and succeed.
    v.integer = 0;
    switch (id) {
    case field::width:
        v.integer = s.width;
        return 0;
    case field::height:
        v.integer = s.height;
        return 0;
    case field::colour_table_type:
        v.integer = entries(s) && !s.map.empty() ? 2 : 0;
        return 0;
    case field::colour_table_entries:
        v.integer = s.map.empty() ? 0 : entries(s);
        return 0;
    case field::header_value_b:
        v.integer = top_first;
        return 0;
    case field::ratio:
        v.doubles.assign(1, 1.0);
        return 0;
    case field::particular_3:
        v.integer = 1;
        return 0;
    case field::packet_length:
    case field::header_value_a:
    case field::application_type:
    case field::line_header_flag:
    case field::header_version:
    case field::overview_count:
    case field::overview_reduction:
    case field::spare_after_colour_table:
    case field::spare_after_packets:
    case field::particular_1:
    case field::jpeg_quality:
        return 0;
    default:
        return fail(h, status::bad_field, unit_info, __LINE__, "sun field"), 1;
    }
}

int sun_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    sun_specs& s = specs(h);
    switch (id) {
    case field::width:
        s.width = v.integer;
        return 0;
    case field::height:
        s.height = v.integer;
        // Sizing the table anew also forgets every start noted so far.
        s.starts.assign(std::size_t(std::max(0, v.integer)), {});
        return 0;
    case field::data_type:
        return set_type(h, s, v.integer);
    case field::colour_table_type:
        s.map_type = map_equal_rgb;
        return 0;
    case field::colour_table_entries:
        // Depends on the table type having been set first: 256 entries give 768 bytes once the map
        // is equal-RGB, but 256 bytes before that.
        s.map_length = s.map_type == map_equal_rgb ? v.integer * 3 : v.integer;
        return 0;
    default:
        return fail(h, status::bad_field, unit_info, __LINE__, "sun field"), 1;
    }
}

int sun_get_stat(CFILE& h, cfl_stat& st) {
    const sun_specs& s = specs(h);
    const bool map = entries(s) && !s.map.empty();
    st.stat_vlt_type = map ? 2 : 0;
    st.stat_vlt_entries = map ? s.map_length / 3 : 0;
    st.stat_bits = h.colour_table_bits;
    return 0;
}

// Sets the size on both the handle and the specs, since later calls read from either. The map
// length is kept in bytes, three per entry. The map fields are filled in even when the data type
// is refused, and that refusal is what is returned.
int sun_set_stat(CFILE& h, const cfl_stat& st) {
    sun_specs& s = specs(h);
    h.width = s.width = st.stat_width;
    h.height = s.height = st.stat_height;
    s.starts.assign(std::size_t(std::max(0, s.height)), {});
    const int r = set_type(h, s, st.stat_data_type);
    s.map_type = st.stat_vlt_type != 0 ? map_equal_rgb : map_none;
    s.map_length = st.stat_vlt_entries * 3;
    return r;
}

// Widens 8-bit map values to 16 bits by placing them in the high byte, so 0xFF becomes 0xFF00.
// With 256 entries, entry 5 takes red from byte 5, green from 261 and blue from 517. Without a
// map, out is left empty.
int sun_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    const sun_specs& s = specs(h);
    out.clear();
    if (!entries(s) || s.map.empty()) {
        fail(h, status::no_colour_table, unit_info, __LINE__, "sun colour map");
        return 0;
    }
    const int n = s.map_type == map_equal_rgb ? s.map_length / 3 : s.map_length;
    for (int i = 0; i < n; ++i) {
        if (s.map_type == map_equal_rgb)
            out.push_back({std::uint16_t(i), std::uint16_t(s.map[std::size_t(i)] << 8),
                           std::uint16_t(s.map[static_cast<std::size_t>(n) + i] << 8),
                           std::uint16_t(s.map[std::size_t{2} * n + i] << 8)});
        else
            out.push_back({std::uint16_t(i), std::uint16_t(s.map[std::size_t(i)] << 8),
                           std::uint16_t(s.map[std::size_t(i)] << 8),
                           std::uint16_t(s.map[std::size_t(i)] << 8)});
    }
    return 0;
}

// Takes the size from the handle, so width and height must be final by now. Lines are then written
// straight after the map, which means the header has to go out before the first of them.
int sun_write_header(CFILE& h) {
    sun_specs& s = specs(h);
    if (!h.may_write()) return fail(h, status::needs_write, unit_info, __LINE__), 1;
    s.width = h.width, s.height = h.height;
    if (s.width < 1 || s.height < 1)
        return fail(h, status::bad_image_size, unit_info, __LINE__, "sun size"), 1;
    if (s.starts.size() != std::size_t(s.height)) s.starts.assign(std::size_t(s.height), {});
    std::vector<std::uint8_t> out;
    // The fifth word, the data length, goes out as 0 because it is not known yet; sun_close writes
    // over it.
    for (const std::int32_t v :
         {std::int32_t(magic), s.width, s.height, s.depth, 0, s.type, s.map_type, s.map_length})
        put_be32(out, std::uint32_t(v));
    if (s.map_length > 0) {
        const std::vector<std::uint8_t> t = writer_colour_table(h);
        const int n = s.map_type == map_equal_rgb ? s.map_length / 3 : s.map_length;
        for (int c = 0; c < (s.map_type == map_equal_rgb ? 3 : 1); ++c)
            for (int i = 0; i < n; ++i) {
                const std::size_t at = std::size_t(c) * std::size_t(n) + std::size_t(i);
                // The writer's table holds triples while the file wants planes, hence 3 * i + c.
                // The table serves the first 256 entries; beyond those, or without a table, the
                // byte comes from the map already held, or is 0.
                out.push_back(!t.empty() && i < 256 ? t[3u * std::size_t(i) + std::size_t(c)]
                              : at < s.map.size()   ? s.map[at]
                                                    : std::uint8_t(0));
            }
    }
    seek_image(h, 0);
    const bool ok = write_all(h, out, unit_info, __LINE__);
    h.io_handle->io_flush();
    if (!ok) return 1;
    // sun_close looks for this flag before it patches the length, so a failed header write leaves
    // the file alone at closing.
    h.flags |= flag::header_exists;
    return 0;
}

int sun_put_line(CFILE& h, int band_count, Bands bands) {
    sun_specs& s = specs(h);
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_put, __LINE__), 0;
    const int w = h.width;
    // Starts as zeros, so line padding and the pad byte of 32-bit pixels are written as 0.
    std::vector<std::uint8_t> line(std::size_t(stored_line_bytes(s)), 0);
    if (s.depth == 1) {
        bilevel_to_packed(reinterpret_cast<const std::uint16_t*>(bands[0]), line.data(), w,
                          s.type == type_byte_encoded);
    } else if (s.depth == 8) {
        std::memcpy(line.data(), bands[0], std::size_t(w));
    } else if (s.depth == 24 || s.depth == 32) {
        if (!rgb_buffers(band_count, bands))
            return fail(h, status::feature_reserved, unit_put, __LINE__, "sun"), 0;
        const std::size_t size = std::size_t(s.depth / 8), first = s.depth == 32 ? 1 : 0;
        for (int x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                line[std::size_t(x) * size + first + 2 - c] = bands[c][x];
    } else {
        return fail(h, status::feature_reserved, unit_put, __LINE__, "sun depth"), 0;
    }
    if (s.type != type_byte_encoded) return write_all(h, line, unit_put, __LINE__) ? w : 0;
    std::vector<std::uint8_t> coded;
    // Each line is encoded on its own, so written runs stop at line ends, although the reader
    // accepts runs that go on.
    encode_bytes(line, coded);
    return write_all(h, coded, unit_put, __LINE__) ? w : 0;
}

// Turns the runs into bilevel words and hands them to the common line writer, so lines given as
// runs and lines given as pixels take the same way out. A negative run count is treated as no
// runs.
int sun_putrleline(CFILE& h, int band_count, const std::uint16_t* runs, int run_count) {
    if (band_count != 1) return fail(h, status::unsupported, unit_put, __LINE__, "sun runs"), 0;
    std::vector<std::uint16_t> words(std::size_t((h.width + 15) / 16) + 1);
    cfl_runs_to_bits(h.width, std::span<const std::uint16_t>(runs, std::size_t(std::max(0, run_count))),
                     words.data());
    std::uint8_t* one[1] = {reinterpret_cast<std::uint8_t*>(words.data())};
    return cfl_putline(h, 1, Bands(one, 1));
}

// Copies from wherever h stands to wherever other stands; neither is positioned here. A piece
// shorter than asked for ends the copy, and a failed write marks both handles.
int sun_copydata(CFILE& h, CFILE& other) {
    if (!other.may_write()) return fail(other, status::needs_write, unit_info, __LINE__), 1;
    if (!h.may_read()) return fail(h, status::needs_read, unit_info, __LINE__), 1;
    std::vector<std::uint8_t> piece(4096);
    for (;;) {
        const std::size_t n = h.io_handle->io_read(piece.data(), 1, piece.size());
        if (n > 0 && other.io_handle->io_write(piece.data(), 1, n) != n) {
            fail(h, status::write_failed, unit_info, __LINE__);
            other.status = status::write_failed;
            return 1;
        }
        if (n < piece.size()) return 0;
    }
}

// Copies the description from h to other, which must already have its specs. The noted starts are
// not copied, since they are offsets into h's own data; other gets an empty table of the right
// size.
int sun_init_std_hdr(CFILE& h, CFILE& other) {
    if (!other.specs) return 1;
    sun_specs& d = specs(other);
    const sun_specs& s = specs(h);
    d.width = s.width, d.height = s.height, d.depth = s.depth, d.type = s.type;
    d.map_type = s.map_type, d.map_length = s.map_length;
    d.map = s.map;
    other.width = s.width, other.height = s.height;
    set_bands(other, d);
    d.starts.assign(std::size_t(std::max(0, d.height)), {});
    return 0;
}

// Opening for reading places the reader by the same sum: with a 768-byte map the pixels begin at
// 32 + 768 = 800.
std::int64_t sun_get_image_offset(CFILE& h) {
    return header_bytes + specs(h).map_length;
}

// Works out the data length from the end of the file and writes it into the header. A file ending
// at 1000 with header_offset 0 and a 768-byte map has 1000 - 32 - 768 = 200 bytes of data.
void sun_close(CFILE& h) {
    if (!h.specs || !h.may_write() || !(h.flags & flag::header_exists)) return;
    sun_specs& s = specs(h);
    h.io_handle->io_seek(0, SeekFrom::end);
    const std::int64_t length = h.io_handle->io_tell() - h.header_offset - header_bytes - s.map_length;
    std::vector<std::uint8_t> word;
    put_be32(word, std::uint32_t(std::max<std::int64_t>(0, length)));
    // Four words of 4 bytes come before the length, which puts it at byte 16.
    seek_image(h, 16);
    write_all(h, word, unit_put, __LINE__);
}

void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = sun_getline;
    f.Get_line = sun_get_line;
    f.Getrleline = sun_getrleline;
    f.Putline = cfl_putline;
    f.Put_line = sun_put_line;
    f.Putrleline = sun_putrleline;
    f.Get_hdr_data = sun_get_hdr_data;
    f.Set_hdr_data = sun_set_hdr_data;
    f.Get_stat = sun_get_stat;
    f.Set_stat = sun_set_stat;
    f.Get_vlt = sun_get_vlt;
    f.Get_format = sun_get_format;
    f.copydata = sun_copydata;
    f.init_std_hdr = sun_init_std_hdr;
    f.Wrt_hdr = sun_write_header;
    f.Seek = sun_seek;
    f.Rewind = sun_rewind;
    f.Randomize = no_line_table;
    f.Get_image_offset = sun_get_image_offset;
    f.Close = sun_close;
}

bool cfl_open_sun(CFILE& h, std::string_view, bool) {
    h.specs = std::make_unique<sun_specs>();
    sun_specs& s = specs(h);
    const std::int64_t size = stream_size(h);
    std::uint8_t head[header_bytes];
    seek_image(h, 0);
    if (h.io_handle->io_read(head, 1, sizeof head) != sizeof head)
        return fail(h, status::read_failed, unit_open, __LINE__, "sun header"), false;
    // The two magic byte orders differ in their first byte, so that byte is enough to choose the
    // order.
    const bool little = head[0] == 0x95;
    std::int64_t v[8];
    for (int i = 0; i < 8; ++i) {
        std::uint8_t b[4];
        std::memcpy(b, head + std::int64_t{4} * i, 4);
        if (little) std::reverse(b, b + 4);
        // Going through a signed 32-bit value makes a word with its top bit set negative, so the
        // size and map length tests below reject it.
        v[i] = std::int32_t(be32(b));
    }
    s.width = std::int32_t(v[1]), s.height = std::int32_t(v[2]), s.depth = std::int32_t(v[3]);
    s.type = std::int32_t(v[5]), s.map_type = std::int32_t(v[6]), s.map_length = std::int32_t(v[7]);
    if (s.type > type_rgb) {
        fail(h, status::feature_reserved, unit_open, __LINE__, "sun type");
        if (s.type <= 5) cfl_report_error(h.status, unit_open, __LINE__, "sun type");
        return false;
    }
    const bool depth_ok = s.depth == 1 || s.depth == 8 || s.depth == 24 || s.depth == 32;
    if (!depth_ok || (s.type == type_rgb && s.depth < 24) || s.width < 1 || s.height < 1 ||
        s.map_length < 0 || s.map_length > size - header_bytes)
        return fail(h, status::bad_header, unit_open, __LINE__, "sun header"), false;
    const std::int64_t data = size - header_bytes - s.map_length;
    // Byte-encoded data holds at most 256 bytes in three; stored lines take their full size.
    const std::int64_t least = s.type == type_byte_encoded ? stored_line_bytes(s) / 86 : stored_line_bytes(s);
    // These limits are checked before the line table is sized from the height. The first wants
    // enough data for the least each line can take: a 216-byte line coded gives 216 / 86 = 2.
    // Coded lines under 86 bytes round down to 0, which would allow any height, so the second test
    // limits the height by the data size as well.
    if (std::int64_t(s.height) * std::max<std::int64_t>(least, 0) > data || s.height > data * 86 + 1)
        return fail(h, status::read_failed, unit_open, __LINE__, "sun image beyond the file"), false;
    h.width = s.width, h.height = s.height;
    h.standard = standard::sun;
    h.active_overview = -1;
    set_bands(h, s);
    if (s.map_type != map_none && s.map_length > 0) {
        s.map.resize(std::size_t(s.map_length));
        // The stream stands just past the 32 header bytes, which is where the map begins, so no
        // seek is needed.
        if (h.io_handle->io_read(s.map.data(), 1, s.map.size()) != s.map.size())
            return fail(h, status::read_failed, unit_open, __LINE__, "sun colour map"), false;
        std::vector<std::uint8_t> rgb;
        const int n = s.map_type == map_equal_rgb ? s.map_length / 3 : s.map_length;
        // Reorders the planes into triples for the handle's table, which gets at most 256 entries;
        // a map of another type repeats its one byte as a grey. The full map stays in the specs.
        for (int j = 0; j < n && j < 256; ++j) {
            if (s.map_type == map_equal_rgb)
                rgb.insert(rgb.end(), {s.map[std::size_t(j)], s.map[static_cast<std::size_t>(n) + j],
                                       s.map[std::size_t{2} * n + j]});
            else
                rgb.insert(rgb.end(), 3, s.map[std::size_t(j)]);
        }
        set_colour_table(h, rgb, std::min(n, 256));
    } else {
        h.colour_table_bits = 0;
    }
    s.starts.assign(std::size_t(h.height), {});
    s.reader.emplace(h);
    s.reader->seek(header_bytes + s.map_length);
    remember_start(s, 0);
    install_slots(h);
    return true;
}

// Prepares the specs from the handle without writing anything; the header goes out later through
// its slot. Depth is bands times bits, so three bands of 8 give 24, and only 1-bit images are
// byte-encoded.
int cfl_open_sun_w(CFILE& h) {
    if (!h.specs) h.specs = std::make_unique<sun_specs>();
    sun_specs& s = specs(h);
    s.width = h.width, s.height = h.height;
    s.depth = h.bands * h.bits;
    s.type = s.depth == 1 ? type_byte_encoded : type_standard;
    if (h.io_handle) h.io_handle->io_rewind();
    install_slots(h);
    return 0;
}

} // namespace

// Gathers equal bytes and writes them as escape, length less one, value. Runs of one or two are
// written as plain bytes, since a code takes three. A literal 0x80 is followed by 0, which cannot
// be taken for a run because the count bytes written here are at least 2.
void encode_bytes(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    auto literal = [&](std::uint8_t v) {
        out.push_back(v);
        if (v == escape) out.push_back(0);
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t v = bytes[i];
        std::size_t n = 1;
        while (i + n < bytes.size() && bytes[i + n] == v)
            ++n;
        i += n;
        // Splits long runs: 300 zeros become 80 FF 00 for 256 of them, then 80 2B 00 for the other
        // 44. A run of exactly 256 skips this loop and is written below with count 255.
        while (n > std::size_t(longest_run)) {
            out.insert(out.end(), {escape, 255, v});
            n -= longest_run;
        }
        if (n >= 3) {
            out.insert(out.end(), {escape, std::uint8_t(n - 1), v});
        } else {
            for (std::size_t k = 0; k < n; ++k)
                literal(v);
        }
    }
}

} // namespace cfl::sun

namespace cfl {

const FormatDriver& sun_driver() {
    // Built on the first call and shared after that, so the returned reference stays valid for the
    // rest of the program's normal run.
    static const FormatDriver driver{.name = "Sun rasterfile",
                                     .standard = standard::sun,
                                     .detect = sun::detect,
                                     .open_read = sun::cfl_open_sun,
                                     .open_write = sun::cfl_open_sun_w};
    return driver;
}

} // namespace cfl

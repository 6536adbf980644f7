/*
 * Reads and writes PCX images behind the library's slot table, which both open functions fill
 * through install_slots. On reading, read_header turns the 128-byte header into a pcx_specs kept
 * in the handle, and pcx_get_line then fetches plane-lines through read_planes, either by
 * run-length decoding or by direct offset. Coded lines have no fixed length, so their starts are
 * recorded in the specs as they are passed, and find_line uses them to go back or ahead. On
 * writing, pcx_write_header must settle bits, planes and bytes_per_line before put_line codes a
 * line with encode_plane. pcx_close adds the end palette last, because readers look for it at the
 * very end of the file.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/PCX/pcx.hpp"
#include "base/bytes.hpp"

namespace cfl::pcx {
namespace {

constexpr std::string_view unit_open = "CFL/PCX/pcxopen";
constexpr std::string_view unit_info = "CFL/PCX/pcxinfo";
constexpr std::string_view unit_get = "CFL/PCX/pcxgetli";
constexpr std::string_view unit_put = "CFL/PCX/pcxputli";
constexpr std::string_view unit_rle = "CFL/PCX/pcxrle";

constexpr int header_bytes = 128;
constexpr int manufacturer = 10;
constexpr int end_palette_marker = 12;
// One marker byte followed by 256 entries of three bytes: 1 + 768 = 769.
constexpr int end_palette_bytes = 769;
// A count byte has its top two bits set as a flag, which leaves six bits for the count.
constexpr int largest_count = 63;
constexpr double micrometres_per_inch = 25400.0;

// Where the colour table lives: header16 is the 48 bytes at offset 16 of the header, end256 the
// last 769 bytes of the file.
enum class Palette { none, header16, end256 };

// The PCX state of one handle. The defaults describe a new file; read_header overwrites them when
// a file is opened for reading. The reader is filled in by cfl_open_pcx alone, and decode_line
// dereferences it without a test.
struct pcx_specs : DriverSpecs {
    int version = 5, encoding = 1, bits = 8;
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int x_dpi = 300, y_dpi = 300;
    Palette palette = Palette::none;
    std::array<std::uint8_t, 48> header_palette{};
    int planes = 3;
    int bytes_per_line = 0;
    int palette_info = 1;
    // Reading: the reader, the line it stands at and each line's start (0 while unknown).
    std::optional<BufferedReader> reader;
    // The line whose first byte the reader stands at after a successful coded read; while it
    // equals current_line, read_planes can go on without seeking.
    int next_line = 0;
    // Has height + 1 entries, so that the end of the last line can be recorded too. Zero can mean
    // unknown because no line starts before offset 128.
    std::vector<std::int64_t> starts;
    std::vector<std::uint8_t> plane;
    bool header_written = false;
};

// The cast is unchecked: h.specs must already hold the pcx_specs that cfl_open_pcx or
// cfl_open_pcx_w put there.
pcx_specs& specs(CFILE& h) {
    return static_cast<pcx_specs&>(*h.specs);
}

// True when the handle may read and a header already exists. The setters then leave the size and
// data type alone, since the lines in the file are laid out for them.
bool modifying(const CFILE& h) {
    return h.may_read() && (h.flags & flag::header_exists);
}

// Tests the first byte, the version and the bits per sample, but not the encoding byte. A yes does
// not promise readable lines: 2 and 4 bits are accepted here and refused later by pcx_get_line.
Detect cfl_is_pcx(const DetectInput& in) {
    const int v = in.bytes[1], b = in.bytes[3];
    const bool version = v == 0 || v == 2 || v == 3 || v == 4 || v == 5;
    const bool bits = b == 1 || b == 2 || b == 4 || b == 8;
    return in.bytes[0] == manufacturer && version && bits ? Detect::yes : Detect::no;
}

// Derives the library's data type from planes, bits and encoding, and sets h.bits and h.bands on
// the way. An unsupported plane count leaves feature_pcx in h.status, so callers that only want
// the type restore or clear the status afterwards.
int pcx_get_format(CFILE& h) {
    pcx_specs& s = specs(h);
    h.bits = s.bits;
    const bool coded = s.encoding == 1;
    if (s.planes == 1) {
        h.bands = 1;
        if (s.bits == 8) return coded ? data_type::grey_compressed : data_type::bytes;
        if (s.bits == 1) return coded ? data_type::bilevel_runs : data_type::bilevel;
        return data_type::bytes;
    }
    // A fourth plane is not counted as a band; decode_line and read_planes pass over its bytes.
    if (s.planes == 3 || s.planes == 4) {
        h.bands = 3;
        return coded ? data_type::rgb_compressed : data_type::rgb;
    }
    h.status = status::feature_pcx;
    return data_type::bytes;
}

// Decodes one plane-line of bytes_per_line bytes, keeping the first `wanted` in out (null: none).
// A run that goes on past the plane-line carries into the next plane of the same line.
struct PlaneDecoder {
    // What is left of the run being expanded. It lives as long as the decoder, so one decoder has
    // to serve all the planes of a line.
    int pending_count = 0;
    std::uint8_t pending_value = 0;
    // Returns false when the data ends early. Bytes beyond wanted, such as the padding of a
    // plane-line, are consumed but not stored.
    bool decode(BufferedReader& in, int bytes_per_line, std::uint8_t* out, int wanted) {
        int n = 0;
        while (n < bytes_per_line) {
            if (pending_count == 0) {
                const int c = in.get();
                if (c < 0) return false;
                // Top two bits set means a count with the value in the next byte: C5 20 gives five
                // bytes of 20 hex. Any other byte stands for itself once. A count of zero (C0)
                // adds nothing, and the loop simply reads the next code.
                if ((c & 0xC0) == 0xC0) {
                    const int v = in.get();
                    if (v < 0) return false;
                    pending_count = c & 0x3F, pending_value = std::uint8_t(v);
                } else {
                    pending_count = 1, pending_value = std::uint8_t(c);
                }
            }
            // Stops the run at the end of the plane-line. With 10 pending and 4 bytes still to
            // fill, 4 are used and 6 stay for the next plane.
            const int take = std::min(pending_count, bytes_per_line - n);
            if (out)
                for (int i = 0; i < take; ++i)
                    if (n + i < wanted) out[n + i] = pending_value;
            n += take;
            pending_count -= take;
        }
        return true;
    }
};

// Decodes the planes of the current line into the buffers (null: decoded and dropped).
bool decode_line(pcx_specs& s, std::uint8_t* const* outs, int wanted) {
    // A fresh decoder for each line drops whatever a run has left over at the line's end, so
    // decoding can begin at any recorded start without knowing the line before.
    PlaneDecoder d;
    for (int p = 0; p < s.planes; ++p)
        if (!d.decode(*s.reader, s.bytes_per_line, p < 3 ? outs[p] : nullptr, wanted)) return false;
    return true;
}

// Positions the reader on current_line's start, decoding the lines before it that are not yet known.
bool find_line(CFILE& h, pcx_specs& s) {
    const int target = h.current_line;
    if (s.starts[std::size_t(target)] == 0) {
        int from = target;
        while (from > 0 && s.starts[std::size_t(from)] == 0)
            --from;
        s.reader->seek(s.starts[std::size_t(from)]);
        // Null buffers make this pass only move the reader; no samples are kept.
        std::uint8_t* none[3] = {nullptr, nullptr, nullptr};
        for (int l = from; l < target; ++l) {
            if (!decode_line(s, none, 0))
                return fail(h, status::read_failed, unit_get, __LINE__, "PCX"), false;
            s.starts[static_cast<std::size_t>(l) + 1] = s.reader->position();
        }
    }
    s.reader->seek(s.starts[std::size_t(target)]);
    return true;
}

// Reads the current line into the plane buffers: wanted bytes a plane.
bool read_planes(CFILE& h, pcx_specs& s, std::uint8_t* const* outs, int wanted) {
    if (s.encoding != 1) {
        const std::int64_t line = std::int64_t(s.planes) * s.bytes_per_line;
        s.reader->seek(header_bytes + line * h.current_line);
        s.plane.resize(std::size_t(s.bytes_per_line));
        for (int p = 0; p < s.planes; ++p) {
            if (!s.reader->read(s.plane.data(), s.plane.size()))
                return fail(h, status::read_failed, unit_get, __LINE__, "PCX"), false;
            if (p < 3 && outs[p]) std::memcpy(outs[p], s.plane.data(), std::size_t(wanted));
        }
        return true;
    }
    // Reading in order skips the seek. After a jump, or after a line that failed, the two numbers
    // differ and find_line positions the reader.
    if (s.next_line != h.current_line && !find_line(h, s)) return false;
    if (!decode_line(s, outs, wanted)) return fail(h, status::read_failed, unit_get, __LINE__, "PCX"), false;
    // Updated only after a successful decode, when the reader's position really is the start of
    // the next line.
    s.next_line = h.current_line + 1;
    s.starts[static_cast<std::size_t>(h.current_line) + 1] = s.reader->position();
    return true;
}

// Delivers current_line in the caller's buffers and returns the width, or 0 with h.status set. The
// line number advances on failure too, so a caller can go on past a damaged line or must step back
// itself to retry.
int pcx_get_line(CFILE& h, int band_count, Bands bands) {
    h.status = 0;
    pcx_specs& s = specs(h);
    const int type = pcx_get_format(h);
    // Clears what pcx_get_format may have set; an unsupported layout is reported by the final else
    // branch below.
    h.status = 0;
    const bool rgb = rgb_buffers(band_count, bands);
    const int w = h.width;
    int got = 0;
    if (band_count != 1 && band_count != 3) {
        fail(h, status::feature_pcx, unit_get, __LINE__, "PCX");
    } else if (bands.empty() || !bands[0]) {
        fail(h, status::no_buffer, unit_get, __LINE__, "PCX");
    } else if (s.planes == 1 && s.bits == 1) {
        const int bytes = (w + 7) / 8;
        s.plane.resize(std::size_t(std::max(bytes, s.bytes_per_line)) + 2, 0);
        // The file's bits are unpacked through a row of their own because the library's bilevel
        // lines are 16-bit words, which packed_to_bilevel produces.
        std::vector<std::uint8_t> row(std::size_t(bytes) + 2, 0);
        std::uint8_t* one[3] = {row.data(), nullptr, nullptr};
        if (read_planes(h, s, one, bytes)) {
            std::vector<std::uint16_t> words(std::size_t((w + 15) / 16));
            packed_to_bilevel(row.data(), words.data(), w, false);
            if (rgb)
                deliver_bilevel_rgb(h, words.data(), bands, w, true);
            else
                std::memcpy(bands[0], words.data(), words.size() * 2);
            got = w;
        }
    } else if (s.planes == 1 && s.bits == 8) {
        std::uint8_t* one[3] = {bands[0], nullptr, nullptr};
        if (read_planes(h, s, one, w)) got = w;
    } else if ((s.planes == 3 || s.planes == 4) && s.bits == 8 && band_count == 3) {
        std::uint8_t* three[3] = {bands[0], bands.size() > 1 ? bands[1] : nullptr,
                                  bands.size() > 2 ? bands[2] : nullptr};
        if (read_planes(h, s, three, w)) got = w;
    } else {
        fail(h, status::feature_pcx, unit_get, __LINE__, "PCX");
    }
    ++h.current_line;
    // The width is at least 1, so a got still at zero always means failure. The generic error is
    // added only when no more precise one was recorded.
    if (got != w) {
        if (h.status == 0) fail(h, status::read_failed, unit_get, __LINE__, "PCX line");
        return 0;
    }
    // Done last because the first buffer holds the raw 8-bit samples until here, and this step
    // delivers them in the form the caller's buffers ask for.
    if (type == data_type::bytes || type == data_type::grey_compressed)
        deliver_indexed_line(h, bands, band_count, w);
    return w;
}

// Reads a bilevel line through pcx_get_line and converts it to runs. On success run_buffer_size is
// replaced by the value cfl_bits_to_runs_n leaves in size.
int pcx_getrleline(CFILE& h, int band_count, std::uint16_t* runs) {
    pcx_specs& s = specs(h);
    if (s.bits != 1 || s.planes != 1 || band_count != 1)
        return fail(h, status::feature_pcx, unit_rle, __LINE__, "PCX"), 0;
    const int line = h.current_line;
    std::vector<std::uint16_t> words(std::size_t((h.width + 15) / 16) + 1);
    std::uint8_t* one[1] = {reinterpret_cast<std::uint8_t*>(words.data())};
    if (pcx_get_line(h, 1, Bands(one, 1)) != h.width) return 0;
    std::int32_t size = h.run_buffer_size;
    const int done = cfl_bits_to_runs_n(size, h.width, words.data(), runs);
    if (done < h.width) {
        fail(h, status::run_buffer_small, unit_rle, __LINE__, "PCX");
        h.run_buffer_size =
            static_cast<std::int32_t>(std::int64_t(h.width) * h.run_buffer_size / (h.width - done) + 128);
        // Steps back to the line just read, so that the caller can ask for it again with a larger
        // buffer. Its start is already in the table, so the repeat needs no search.
        h.current_line = line;
        return 0;
    }
    h.run_buffer_size = size;
    return h.width;
}

// A negative value is dots per inch with the sign turned, a positive one is the pixel size in
// micrometres, and zero means unknown: -300 gives 300 dpi, and 85 gives 25400 / 85, rounded to
// 299.
void set_resolution(pcx_specs& s, std::int32_t v) {
    if (v < 0)
        s.x_dpi = -v;
    else if (v > 0)
        s.x_dpi = static_cast<int>(std::lround(micrometres_per_inch / v));
    else
        s.x_dpi = 0;
}

// The ratio is horizontal over vertical resolution, so 300 dpi with a ratio of 1.5 gives 200 dpi
// vertically. It relies on x_dpi, which must be set first. Zero, infinite and NaN ratios change
// nothing.
void set_aspect(CFILE& h, pcx_specs& s, double ratio) {
    if (ratio == 0.0 || !std::isfinite(ratio)) return;
    h.aspect_ratio = ratio;
    s.y_dpi = s.x_dpi ? static_cast<int>(std::lround(s.x_dpi / ratio)) : 0;
}

int pcx_set_data_type(CFILE& h, int type) {
    pcx_specs& s = specs(h);
    if (type == data_type::bilevel || type == data_type::bilevel_runs) {
        h.bands = 1, h.bits = 1, s.bits = 1, s.planes = 1;
    } else if (type == data_type::bytes || type == data_type::grey_compressed) {
        h.bands = 1, s.planes = 1;
        if (h.bits == 4 || h.bits == 8) s.bits = h.bits;
    } else if (is_three_band_type(type)) {
        h.bands = 3, h.bits = 8, s.bits = 8, s.planes = 3;
    } else {
        return fail(h, status::feature_pcx, unit_info, __LINE__, "PCX"), 1;
    }
    s.encoding = 1;
    h.data_type = type;
    return 0;
}

int entries_of(Palette p) {
    return p == Palette::header16 ? 16 : p == Palette::end256 ? 256 : 0;
}

int pcx_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    const pcx_specs& s = specs(h);
    v.integer = 0;
    switch (id) {
    case field::colour_table_type:
        v.integer = s.palette != Palette::none ? 2 : 0;
        break;
    case field::colour_table_entries:
        v.integer = entries_of(s.palette);
        break;
    case field::header_value_a:
        // Reported in the negative dots-per-inch form that set_resolution accepts, and only when
        // both resolutions are known.
        v.integer = s.x_dpi && s.y_dpi ? -s.x_dpi : 0;
        break;
    case field::header_value_b:
        v.integer = top_first;
        break;
    case field::ratio:
        v.doubles.assign(1, s.x_dpi && s.y_dpi ? double(s.x_dpi) / s.y_dpi : 0.0);
        break;
    case field::particular_3:
        v.integer = 1;
        break;
    case field::particular_1:
        v.integer = s.encoding;
        break;
    default:
        break;
    }
    return 0;
}

// Chooses the place by size: 16 entries fit in the header, 17 already need the end palette.
// Bilevel images use the header palette for any count but zero.
void set_palette_length(CFILE& h, pcx_specs& s, int n) {
    if (is_bilevel_type(h.data_type) && n != 0)
        s.palette = Palette::header16;
    else
        s.palette = n > 16 ? Palette::end256 : n > 0 ? Palette::header16 : Palette::none;
}

int pcx_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    h.status = 0;
    pcx_specs& s = specs(h);
    switch (id) {
    case field::data_type:
        return modifying(h) ? 0 : pcx_set_data_type(h, v.integer);
    case field::colour_table_entries:
        set_palette_length(h, s, v.integer);
        return 0;
    case field::header_value_a:
        set_resolution(s, v.integer);
        return 0;
    case field::ratio:
        set_aspect(h, s, v.doubles.empty() ? 0.0 : v.doubles[0]);
        return 0;
    case field::particular_1:
        s.encoding = 1;
        return 0;
    default:
        return 0;
    }
}

int pcx_get_stat(CFILE& h, cfl_stat& st) {
    const pcx_specs& s = specs(h);
    // Asking for the statistics must not disturb an earlier status, and pcx_get_format may write
    // one.
    const cfl_status kept = h.status;
    h.data_type = st.stat_data_type = pcx_get_format(h);
    h.status = kept;
    st.stat_vlt_type = s.palette != Palette::none ? 2 : 0;
    st.stat_vlt_entries = entries_of(s.palette);
    st.header_value_b = top_first;
    if (s.x_dpi && s.y_dpi) st.header_value_a = -s.x_dpi, st.aspect_ratio = double(s.x_dpi) / s.y_dpi;
    st.compression = s.encoding;
    st.stat_bits = h.bits;
    return 0;
}

int pcx_set_stat(CFILE& h, const cfl_stat& st) {
    pcx_specs& s = specs(h);
    int r = 0;
    if (!modifying(h)) {
        h.width = st.stat_width, h.height = st.stat_height;
        r = pcx_set_data_type(h, st.stat_data_type);
    }
    if (st.stat_vlt_type != 0) {
        if (st.stat_vlt_entries > 256)
            s.palette = Palette::none;
        else
            set_palette_length(h, s, st.stat_vlt_entries);
    }
    // Resolution comes before aspect ratio because set_aspect computes y_dpi from x_dpi.
    set_resolution(s, st.header_value_a);
    if (st.header_value_a != 0) set_aspect(h, s, st.aspect_ratio);
    return r;
}

int pcx_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    const pcx_specs& s = specs(h);
    const int n = entries_of(s.palette);
    if (n == 0 || h.colour_table.size() < 768)
        return fail(h, status::no_colour_table, unit_info, __LINE__, "pcx getvlt"), 1;
    out.clear();
    // Table bytes are widened to 16 bits by a shift, so 255 becomes 65280, not 65535.
    for (int i = 0; i < n; ++i)
        out.push_back({std::uint16_t(i), std::uint16_t(h.colour_table[std::int64_t{3} * i] << 8),
                       std::uint16_t(h.colour_table[3u * i + 1] << 8),
                       std::uint16_t(h.colour_table[3u * i + 2] << 8)});
    return 0;
}

// The 256-entry grey ramp, or the writer's colour table.
std::vector<std::uint8_t> palette_to_write(const CFILE& h) {
    std::vector<std::uint8_t> t = writer_colour_table(h);
    if (!t.empty()) return t;
    t.resize(768);
    for (int i = 0; i < 256; ++i)
        t[std::int64_t{3} * i] = t[3u * i + 1] = t[3u * i + 2] = std::uint8_t(i);
    return t;
}

// Fixes the layout from h.data_type and writes the 128 header bytes at the start of the image.
// Returns 1 with the status set for a type or size the format cannot hold; nothing has been
// written at that point.
int pcx_write_header(CFILE& h) {
    pcx_specs& s = specs(h);
    const int type = h.data_type;
    const bool bilevel = is_bilevel_type(type);
    if (is_three_band_type(type))
        s.bits = 8, s.planes = 3, s.palette = Palette::none;
    else if (bilevel)
        s.bits = 1, s.planes = 1;
    else if (type == data_type::bytes || type == data_type::grey_runs || type == data_type::grey_compressed ||
             type == data_type::jpeg_grey)
        s.bits = 8, s.planes = 1;
    else
        return fail(h, status::feature_pcx, unit_info, __LINE__, "PCX"), 1;
    // The corner coordinates are 16-bit fields, which limits both dimensions.
    if (h.width < 1 || h.height < 1 || h.width > 0xFFFF || h.height > 0xFFFF)
        return fail(h, status::bad_image_size, unit_info, __LINE__, "pcx size"), 1;
    s.encoding = 1;
    s.xmax = h.width - 1, s.ymax = h.height - 1;
    if (s.x_dpi != 0)
        s.y_dpi = h.aspect_ratio != 0.0 ? static_cast<int>(std::lround(s.x_dpi / h.aspect_ratio)) : s.x_dpi;
    const int bytes = bilevel ? (h.width + 7) / 8 : h.width;
    s.bytes_per_line = (bytes + 1) / 2 * 2;
    if (bilevel && s.palette == Palette::none) s.palette = Palette::header16;
    std::vector<std::uint8_t> out = {manufacturer, 5, 1, std::uint8_t(s.bits)};
    put_le16(out, 0);
    put_le16(out, 0);
    put_le16(out, std::uint32_t(s.xmax));
    put_le16(out, std::uint32_t(s.ymax));
    put_le16(out, std::uint32_t(s.x_dpi));
    put_le16(out, std::uint32_t(s.y_dpi));
    const std::vector<std::uint8_t> table = writer_colour_table(h);
    // All 16 entries are written whatever the type, because the fields after them have fixed
    // offsets. Without a table, bilevel images get black and white as entries 0 and 1; the rest is
    // a grey ramp from 0 to 240 in steps of 16.
    for (int k = 0; k < 16; ++k) {
        std::uint8_t c[3] = {std::uint8_t(16 * k), std::uint8_t(16 * k), std::uint8_t(16 * k)};
        if (s.palette != Palette::none && !table.empty())
            std::copy_n(table.begin() + std::int64_t{3} * k, 3, c);
        else if (s.palette != Palette::none && bilevel && k < 2)
            c[0] = c[1] = c[2] = std::uint8_t(k ? 0xFF : 0);
        out.insert(out.end(), c, c + 3);
    }
    out.push_back(0);
    out.push_back(std::uint8_t(s.planes));
    put_le16(out, std::uint32_t(s.bytes_per_line));
    put_le16(out, std::uint32_t(s.palette_info));
    put_le16(out, 0);
    put_le16(out, 0);
    out.resize(header_bytes, 0);
    seek_image(h, 0);
    if (!write_all(h, out, unit_info, __LINE__)) return 1;
    // pcx_close adds a palette only when this is set, so a file opened for reading gets no second
    // one as long as its header is not rewritten.
    s.header_written = true;
    h.flags |= flag::header_exists;
    return 0;
}

void encode_bytes(const pcx_specs& s, const std::uint8_t* bytes, int n, std::vector<std::uint8_t>& out) {
    encode_plane(std::span<const std::uint8_t>(bytes, std::size_t(n)), s.bytes_per_line, out);
}

// Codes one line and writes it at the stream's current position, returning the width or 0. It
// relies on bits, planes and bytes_per_line as pcx_write_header left them.
int put_line(CFILE& h, int band_count, Bands bands) {
    h.status = 0;
    pcx_specs& s = specs(h);
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_put, __LINE__), 0;
    const bool rgb = rgb_buffers(band_count, bands);
    if (!rgb && !one_band_buffers(band_count, bands))
        return fail(h, status::feature_pcx, unit_put, __LINE__, "PCX"), 0;
    std::vector<std::uint8_t> out;
    const int w = h.width;
    if (s.planes == 3) {
        if (!rgb) return fail(h, status::feature_pcx, unit_put, __LINE__, "PCX"), 0;
        // The planes follow one another within the line, and each is coded by itself, so no
        // written run crosses from one plane to the next.
        for (int c = 0; c < 3; ++c)
            encode_bytes(s, bands[std::size_t(c)], w, out);
    } else if (s.bits == 8) {
        encode_bytes(s, bands[0], w, out);
    } else if (s.bits == 1) {
        std::vector<std::uint8_t> row(std::size_t((w + 7) / 8));
        bilevel_to_packed(reinterpret_cast<const std::uint16_t*>(bands[0]), row.data(), w, false);
        encode_bytes(s, row.data(), int(row.size()), out);
    } else {
        return fail(h, status::feature_pcx, unit_put, __LINE__, "PCX"), 0;
    }
    return write_all(h, out, unit_put, __LINE__) ? w : 0;
}

// Expands the runs to a bilevel line and hands it to put_line. The header is written first if need
// be, since put_line pads to the bytes_per_line computed there. A negative run count is taken as
// no runs.
int pcx_putrleline(CFILE& h, int band_count, const std::uint16_t* runs, int run_count) {
    pcx_specs& s = specs(h);
    if (band_count != 1) return fail(h, status::feature_pcx, unit_rle, __LINE__, "PCX"), 0;
    if (!is_bilevel_type(h.data_type) || s.bits != 1)
        return fail(h, status::bad_data, unit_rle, __LINE__, "PCX"), 0;
    if (!s.header_written && pcx_write_header(h) != 0) return 0;
    std::vector<std::uint16_t> words(std::size_t((h.width + 15) / 16) + 1);
    cfl_runs_to_bits(h.width, std::span<const std::uint16_t>(runs, std::size_t(std::max(0, run_count))),
                     words.data());
    std::uint8_t* one[1] = {reinterpret_cast<std::uint8_t*>(words.data())};
    return put_line(h, 1, Bands(one, 1));
}

int pcx_seek(CFILE& h, int line) {
    if (seek_to_line(h, line, "pcx squetch") != 0) return 1;
    return 0;
}

int refuse_image(CFILE& h, int) {
    fail(h, status::feature_pcx, unit_info, __LINE__, "PCX");
    return 0;
}
// A new file gets its end palette after the image data: one-plane 8-bit images always (grey when no
// table is given), other images when a 256-entry palette was asked for.
void pcx_close(CFILE& h) {
    if (!h.specs || !h.may_write()) return;
    pcx_specs& s = specs(h);
    if (!s.header_written) return;
    const bool end_palette = s.palette == Palette::end256 || (s.planes == 1 && s.bits == 8);
    if (!end_palette) return;
    std::vector<std::uint8_t> out = {end_palette_marker};
    const std::vector<std::uint8_t> t = palette_to_write(h);
    out.insert(out.end(), t.begin(), t.end());
    h.io_handle->io_seek(0, SeekFrom::end);
    write_all(h, out, unit_put, __LINE__);
}

void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = getline_default;
    f.Get_line = pcx_get_line;
    f.Getrleline = pcx_getrleline;
    f.Putrleline = pcx_putrleline;
    f.Get_hdr_data = pcx_get_hdr_data;
    f.Set_hdr_data = pcx_set_hdr_data;
    f.Get_stat = pcx_get_stat;
    f.Set_stat = pcx_set_stat;
    f.Get_vlt = pcx_get_vlt;
    f.Get_format = pcx_get_format;
    f.Wrt_hdr = pcx_write_header;
    f.Seek = pcx_seek;
    f.Rewind = rewind_to_first_line;
    f.Set_number_of_images = refuse_image;
    f.Set_active_image = refuse_image;
    f.Randomize = no_line_table;
    f.Close = pcx_close;
}

// Fills the specs, the image size and the colour table from the header, and checks that they agree
// before cfl_open_pcx sizes its line table by the height. Returns false with h.status set when the
// file cannot be used.
bool read_header(CFILE& h, pcx_specs& s) {
    const std::int64_t size = stream_size(h);
    std::uint8_t head[header_bytes];
    seek_image(h, 0);
    if (h.io_handle->io_read(head, 1, sizeof head) != sizeof head) {
        fail(h, status::read_failed, unit_open, __LINE__, "pcx header");
        cfl_report_error(h.status, unit_open, __LINE__, "pcx header");
        return false;
    }
    base::ByteReader in(head);
    in.skip(1);
    s.version = in.u8();
    s.encoding = in.u8();
    s.bits = in.u8();
    s.xmin = in.u16le(), s.ymin = in.u16le(), s.xmax = in.u16le(), s.ymax = in.u16le();
    s.x_dpi = in.u16le(), s.y_dpi = in.u16le();
    std::copy_n(head + 16, 48, s.header_palette.begin());
    // Jumps over the 48 palette bytes and the byte after them, at offset 64, to the plane count.
    in.seek(65);
    s.planes = in.u8();
    s.bytes_per_line = in.u16le();
    s.palette_info = in.u16le();
    // The corners are inclusive: 0 to 639 is a width of 640.
    const int width = s.xmax - s.xmin + 1, height = s.ymax - s.ymin + 1;
    const int least = s.planes * ((width * s.bits + 7) / 8);
    if (width < 1 || height < 1 || s.bytes_per_line < 1 || s.planes < 1 ||
        s.bytes_per_line * 8 < width * s.bits) {
        fail(h, status::bad_header, unit_open, __LINE__, "pcx header");
        cfl_report_error(h.status, unit_open, __LINE__, "pcx header");
        return false;
    }
    // A coded plane-line takes at least two bytes per 63 of its bytes.
    if (std::int64_t(height) * std::max(1, least / 32) > size) {
        fail(h, status::read_failed, unit_open, __LINE__, "pcx image beyond the file");
        return false;
    }
    h.width = width, h.height = height;
    s.palette = Palette::header16;
    std::vector<std::uint8_t> rgb(s.header_palette.begin(), s.header_palette.end());
    // The end palette counts only if the file has room for it after the header, 128 + 769 = 897
    // bytes, and the marker is in place. Otherwise the header's 16 entries stay in force.
    if (s.version == 5 && size >= header_bytes + end_palette_bytes) {
        std::uint8_t end[end_palette_bytes];
        seek_image(h, size - end_palette_bytes);
        if (h.io_handle->io_read(end, 1, sizeof end) == sizeof end && end[0] == end_palette_marker) {
            s.palette = Palette::end256;
            rgb.assign(end + 1, end + end_palette_bytes);
        }
    }
    if (s.planes != 1) s.palette = Palette::none;
    if (s.palette != Palette::none) set_colour_table(h, rgb, entries_of(s.palette));
    return true;
}

bool cfl_open_pcx(CFILE& h, std::string_view, bool) {
    h.specs = std::make_unique<pcx_specs>();
    pcx_specs& s = specs(h);
    if (!read_header(h, s)) return false;
    h.standard = standard::pcx;
    h.aspect_ratio = s.y_dpi ? double(s.x_dpi) / s.y_dpi : 0.0;
    h.active_overview = -2;
    // Needs the height from read_header. Entry 0 must be non-zero, as it is what ends the backward
    // search in find_line.
    s.starts.assign(std::size_t(h.height) + 1, 0);
    s.starts[0] = header_bytes;
    s.reader.emplace(h);
    s.reader->seek(header_bytes);
    pcx_get_format(h);
    // An unsupported plane count does not stop the file from opening; its size and header can
    // still be queried, and pcx_get_line refuses the lines.
    h.status = 0;
    install_slots(h);
    return true;
}

int cfl_open_pcx_w(CFILE& h) {
    h.specs = std::make_unique<pcx_specs>();
    if (h.io_handle) h.io_handle->io_rewind();
    // Zero stands for no ratio given, in which case pcx_write_header uses the horizontal
    // resolution for both directions.
    h.aspect_ratio = 0.0;
    install_slots(h);
    h.slots.Putline = cfl_putline;
    h.slots.Put_line = put_line;
    return 0;
}

} // namespace

// The bytes must not outnumber bytes_per_line, as a longer input is coded in full and not cut.
void encode_plane(std::span<const std::uint8_t> bytes, int bytes_per_line, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t v = bytes[i];
        std::size_t n = 1;
        // Runs are capped at what a count byte can hold: 100 equal bytes become a run of 63 and
        // one of 37, with count bytes FF and E5.
        while (i + n < bytes.size() && n < largest_count && bytes[i + n] == v)
            ++n;
        // A single byte of C0 or more would be read back as a count, so it is coded as a run of
        // one: C8 becomes C1 C8.
        if (n == 1 && v < 0xC0)
            out.push_back(v);
        else
            out.insert(out.end(), {std::uint8_t(0xC0 | n), v});
        i += n;
    }
    for (std::size_t k = bytes.size(); k < std::size_t(bytes_per_line); ++k)
        out.push_back(0);
}

} // namespace cfl::pcx

namespace cfl {

const FormatDriver& pcx_driver() {
    // A function-local static is built once on first use, so the returned reference stays valid
    // for the rest of the program.
    static const FormatDriver driver{.name = "PCX",
                                     .standard = standard::pcx,
                                     .detect = pcx::cfl_is_pcx,
                                     .open_read = pcx::cfl_open_pcx,
                                     .open_write = pcx::cfl_open_pcx_w};
    return driver;
}

} // namespace cfl

/*
 * Reads and writes bilevel images held as C source text, as one entry in the library's table of
 * format drivers. Opening for reading parses the "#define" lines, keeps the offset just past the
 * '{', and hands rows out by scanning value tokens from a buffered reader. The current line, the
 * table of row offsets and the reader's position are shared: a row with no recorded offset is read
 * from wherever the reader stands, so seek and rewind have to place it first. Writing puts out the
 * header ahead of the first row, then one block of text for each row. Both opens install the same
 * slots.
 */
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/XBM/xbm.hpp"
#include "base/format.hpp"
#include "base/number_text.hpp"

namespace cfl::xbm {
namespace {

constexpr std::string_view unit_open = "CFL/XBM/xbmopen";
constexpr std::string_view unit_info = "CFL/XBM/xbminfo";
constexpr std::string_view unit_seek = "CFL/XBM/xbmseek";

constexpr std::int64_t header_search_limit = 4096; ///< the check looks no further for the size
constexpr std::size_t longest_text_line = 512;
constexpr std::size_t longest_name = 31;
constexpr int values_per_text_line = 8;
constexpr std::string_view blanks = " \n\t\r";
// The '}' counts as a separator, so the last value in "0xff};" is cut off cleanly as "0xff".
constexpr std::string_view value_separators = ",}\n\t\r ";

/// Field ids of the hot spot and the name.
constexpr int field_x_hot = 650;
constexpr int field_y_hot = 651;
constexpr int field_name = 652;

struct xbm_specs : DriverSpecs {
    std::int32_t x_hot = 0, y_hot = 0;
    std::string name;
    // Filled by cfl_open_xbm; specs made by the write open leave it empty, which is why seek and
    // rewind test it.
    std::optional<BufferedReader> reader;
    std::int64_t data_start = 0; ///< just after the array's '{'
};

// The cast is unchecked: h.specs must already hold an xbm_specs, as both opens arrange before they
// call this.
xbm_specs& specs(CFILE& h) {
    return static_cast<xbm_specs&>(*h.specs);
}

bool is_in(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

// One text line (without its newline), at most 512 bytes; false at the end of the file.
bool read_text_line(BufferedReader& in, std::string& line) {
    line.clear();
    int c = in.get();
    if (c < 0) return false;
    // A zero byte ends a line just as a newline does. An empty line still returns true, so the
    // caller can tell it from the end of the file.
    while (c >= 0 && c != '\n' && c != 0) {
        // The excess of a long line is read and dropped, so the next call starts on the next line
        // and not in the middle of this one.
        if (line.size() < longest_text_line) line += char(c);
        c = in.get();
    }
    return true;
}

// Splits at blanks. The views point into the caller's buffer: they last only until that line is
// changed, and parse_header relies on this when it turns a token's address into an offset.
std::vector<std::string_view> tokens_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_in(line[i], blanks))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_in(line[i], blanks))
            ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Takes an optional sign and the leading digits and ignores what follows, so "48abc" gives 48,
// while "abc" or a lone "-" returns false.
bool decimal(std::string_view t, std::int32_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    if (i == t.size() || t[i] < '0' || t[i] > '9') return false;
    std::int64_t v = 0;
    // Clamping at each step keeps v within 32 bits, so the multiplication cannot overflow however
    // many digits there are, and the negated value fits too.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
        v = std::min<std::int64_t>(v * 10 + (t[i] - '0'), 0x7FFFFFFF);
    out = std::int32_t(negative ? -v : v);
    return true;
}

// A width or height of 0 means that no usable size was found; both callers test for it.
struct Header {
    std::int32_t width = 0, height = 0, x_hot = 0, y_hot = 0;
    bool found_brace = false;
    std::int64_t data_start = 0;
};

// Parses the "#define" statements up to the array's '{' (or, for the check, up to the limit).
void parse_header(BufferedReader& in, Header& hd, std::int64_t limit) {
    std::string line;
    // The limit is tested only between lines, so a line that starts within it is still read to its
    // end. The open passes INT64_MAX, which amounts to no limit.
    while (in.position() <= limit) {
        const std::int64_t line_start = in.position();
        if (!read_text_line(in, line)) return;
        const std::vector<std::string_view> t = tokens_of(line);
        if (t.empty()) continue;
        std::size_t k = 0;
        if (t[0] != "#define") {
            // A line that is not a directive is passed over, unless one of its tokens begins with
            // '{', which ends the header.
            if (t[0][0] != '#') {
                for (const std::string_view tok : t)
                    if (tok[0] == '{') {
                        hd.found_brace = true;
                        // If "static char a_bits[] = {" starts at offset 60, the brace is at index
                        // 23 and data_start becomes 60 + 23 + 1 = 84, the first byte after it.
                        hd.data_start = line_start + (tok.data() - line.data()) + 1;
                        return;
                    }
                continue;
            }
            // "# define" with a blank is accepted too, and k then shifts the name and value by one
            // token. Another directive ends the parse with whatever was found so far.
            if (t[0] != "#" || t.size() < 2 || t[1] != "define") return;
            k = 1;
        }
        if (t.size() < k + 3) return;
        const std::string_view name = t[k + 1];
        const std::size_t under = name.rfind('_');
        if (under == std::string_view::npos) return;
        // Only the text from the last '_' matters, so "my_map_width" gives "_width". For "a_x_hot"
        // it gives "_hot", and the character before that underscore tells x from y.
        const std::string_view part = name.substr(under);
        std::int32_t value = 0;
        // An unreadable number counts as 0, which for a size makes the check and the open turn the
        // file down. A repeated name overwrites the earlier value.
        if (!decimal(t[k + 2], value)) value = 0;
        if (part == "_width")
            hd.width = value;
        else if (part == "_height")
            hd.height = value;
        else if (part == "_hot" && under > 0 && name[under - 1] == 'x')
            hd.x_hot = value;
        else if (part == "_hot" && under > 0 && name[under - 1] == 'y')
            hd.y_hot = value;
    }
}

// Says yes when both sizes are positive within the searched part; the brace is not required here,
// though the open insists on it. The handle's stream position is saved first and put back
// afterwards, because the reader moves it.
Detect cfl_is_xbm(const DetectInput& in) {
    CFILE& h = in.handle;
    const std::int64_t here = h.io_handle->io_tell();
    Header hd;
    {
        BufferedReader reader(h);
        reader.seek(0);
        parse_header(reader, hd, header_search_limit);
    }
    h.io_handle->io_seek(here, SeekFrom::start);
    return hd.width > 0 && hd.height > 0 ? Detect::yes : Detect::no;
}

// Rounds up to whole bytes: 8 pixels take 1 byte, 9 take 2. Widening first keeps the addition from
// overflowing.
std::int64_t row_bytes(const CFILE& h) {
    return (std::int64_t(h.width) + 7) / 8;
}

// The next value token; its stream position in at. False at the end of the file.
bool next_value_token(BufferedReader& in, std::string& token, std::int64_t& at) {
    token.clear();
    int c = in.get();
    // The '}' is itself in the separator set, so it has to be excluded here or the scan would run
    // past the end of the array.
    while (c >= 0 && c != '}' && is_in(char(c), value_separators))
        c = in.get();
    if (c == '}') in.seek(in.position() - 1); // the array ends here, for every later row too
    if (c < 0 || c == '}') return false;
    // The first character has already been consumed, so the token starts one byte back.
    at = in.position() - 1;
    while (c >= 0 && !is_in(char(c), value_separators)) {
        // Characters beyond 64 are consumed but not kept, which bounds memory on a long run
        // without separators.
        if (token.size() < 64) token += char(c);
        c = in.get();
    }
    // The brace that ended this value is put back, so the next call finds it and reports the end.
    if (c == '}') in.seek(in.position() - 1);
    return true;
}

// Needs a lower-case "0x" and at least one hex digit, and stops at the first other character:
// "0x1f" gives 31, "0x" alone returns false. Digits beyond the width of unsigned shift out at the
// top; read_row uses just the low byte.
bool hex_value(const std::string& t, unsigned& out) {
    if (t.size() < 3 || t[0] != '0' || t[1] != 'x') return false;
    unsigned v = 0;
    std::size_t i = 2;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        const int d = base::hex_digit_value(c);
        if (d < 0) break;
        v = v << 4 | unsigned(d);
    }
    if (i == 2) return false;
    out = v;
    return true;
}

// Mirrors the bits by swapping halves, then pairs, then neighbours: 0x01 becomes 0x10, 0x40, 0x80.
// It is its own inverse, so reading and writing share it.
std::uint8_t reversed(std::uint8_t b) {
    b = std::uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = std::uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return std::uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Reads the current row's values into out (library order: 16-bit words, first pixel in the most
// significant bit), recording the row's position. False when the array ends first.
bool read_row(CFILE& h, std::uint8_t* out) {
    xbm_specs& s = specs(h);
    BufferedReader& in = *s.reader;
    const std::size_t line = std::size_t(h.current_line);
    // An offset of 0 stands for "not known yet"; no row can start there, since the header comes
    // first. For such a row the reader must already stand just after the row before it.
    const bool known = line < h.line_offsets.size() && h.line_offsets[line] != 0;
    if (known) in.seek(h.line_offsets[line]);
    const std::int64_t n = row_bytes(h);
    std::string token;
    // The repeated value starts afresh at 0 in each row, so a row decodes the same whether reached
    // in order or by a seek.
    unsigned value = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t at = 0;
        if (!next_value_token(in, token, at)) return false;
        if (i == 0 && !known && line < h.line_offsets.size()) h.line_offsets[line] = at;
        unsigned v = 0;
        if (hex_value(token, v)) value = v; // a token that is no value repeats the one before it
        // Swaps the bytes of each pair: i = 0, 1, 2, 3 go to 1, 0, 3, 2. With an odd count the
        // last value lands one past n - 1, so out must hold an even number of bytes: three values
        // need four.
        if (out) out[(i & 1) ? i - 1 : i + 1] = reversed(std::uint8_t(value));
    }
    return true;
}

// Returns the width, or 0 on failure with the status set. For a single band the caller's buffer
// must hold whole 16-bit words: 20 pixels need 4 bytes.
int xbm_get_line(CFILE& h, int band_count, Bands bands) {
    h.status = 0;
    const bool rgb = rgb_buffers(band_count, bands);
    if (!rgb && !(one_band_buffers(band_count, bands) && !bands.empty() && bands[0]))
        return fail(h, status::unsupported, unit_info, __LINE__, "xbm buffers"), 0;
    if (h.current_line < 0 || h.current_line >= h.height)
        return fail(h, status::past_end, unit_info, __LINE__, "xbm row"), 0;
    const std::size_t words = std::size_t((h.width + 15) / 16);
    std::vector<std::uint16_t> row(words + 1, 0);
    std::uint8_t* bytes = rgb ? reinterpret_cast<std::uint8_t*>(row.data()) : bands[0];
    // Clears the padding byte that read_row skips when the count is odd, and whatever a short
    // array leaves unfilled.
    if (!rgb) std::fill_n(bytes, words * 2, std::uint8_t(0));
    const bool ok = read_row(h, bytes);
    // The line advances even when the array ended early, so repeated calls run on to the end of
    // the image instead of sticking at this row.
    ++h.current_line;
    if (!ok) return fail(h, status::read_failed, unit_info, __LINE__, "xbm short array"), 0;
    if (rgb) deliver_bilevel_rgb(h, row.data(), bands, h.width, false);
    return h.width;
}

// Unlike xbm_get_line, this returns 1 for success and not the width, and it is the path that
// honours a squetch.
int xbm_getline(CFILE& h, int band_count, Bands bands) {
    getline_error_check(h);
    if (h.status != 0) return 0;
    if ((h.flags & flag::squetch) && h.squetch) return cfl_squetch_line(h, band_count, bands);
    return xbm_get_line(h, band_count, bands) != 0 ? 1 : 0;
}

int xbm_seek(CFILE& h, int line) {
    h.status = 0;
    if ((h.flags & flag::squetch) && h.squetch) {
        line = squetch_seek(h, line);
        if (line < 0) return fail(h, status::past_end, unit_seek, __LINE__, "xbm squetch"), 1;
    }
    if (line < 0 || line >= h.height) return fail(h, status::past_end, unit_seek, __LINE__, "xbm seek"), 1;
    // With nothing to read from, only the line number moves.
    if (!h.may_read() || !specs(h).reader) {
        h.current_line = line;
        return 0;
    }
    const std::size_t at = std::size_t(line);
    if (at < h.line_offsets.size() && h.line_offsets[at] != 0) {
        h.current_line = line;
        return 0; // the row's values are read from its recorded position
    }
    // Skip forward from the last row whose position is known.
    int from = std::min(h.current_line, line);
    while (from > 0 && h.line_offsets[std::size_t(from)] == 0)
        --from;
    // Row 0 has not been read yet, so the scan starts just after the brace.
    if (from == 0 && h.line_offsets[0] == 0) specs(h).reader->seek(specs(h).data_start);
    h.current_line = from;
    while (h.current_line < line) {
        // A null buffer discards the pixels, but the row's offset is still recorded and the reader
        // ends at the next row.
        if (!read_row(h, nullptr)) return fail(h, status::read_failed, unit_seek, __LINE__, "xbm seek"), 1;
        ++h.current_line;
    }
    return h.current_line == line ? 0 : 1;
}

void xbm_rewind(CFILE& h) {
    xbm_specs& s = specs(h);
    if (s.reader)
        s.reader->seek(!h.line_offsets.empty() && h.line_offsets[0] ? h.line_offsets[0] : s.data_start);
    h.current_line = 0;
}

int xbm_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    const xbm_specs& s = specs(h);
    // The ids grouped below are answered with this 0.
    v.integer = 0;
    switch (id) {
    case field::colour_table_type:
    case field::colour_table_entries:
    case field::packet_length:
    case field::header_value_a:
    case field::line_header_flag:
    case field::overview_count:
    case field::overview_reduction:
    case field::spare_after_colour_table:
    case field::particular_1:
        return 0;
    case field::header_value_b:
        v.integer = top_first;
        return 0;
    case field::ratio:
        v.doubles.assign(1, 0.0);
        return 0;
    case field::particular_3:
        v.integer = 1;
        return 0;
    case field_x_hot:
        v.integer = s.x_hot;
        return 0;
    case field_y_hot:
        v.integer = s.y_hot;
        return 0;
    case field_name:
        v.text = s.name;
        return 0;
    default:
        return fail(h, status::bad_field, unit_info, __LINE__, "xbm field"), 1;
    }
}

int xbm_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    xbm_specs& s = specs(h);
    h.status = 0;
    const bool modifying = h.open_mode == open_mode::modify;
    switch (id) {
    case field::width:
    case field::height:
        if (modifying) return fail(h, status::needs_write, unit_info, __LINE__, "xbm size"), 1;
        // The table is sized from h.height and not from v, so the handle must already hold the new
        // height.
        if (id == field::height && h.height > 0) h.line_offsets.assign(std::size_t(h.height), 0);
        return 0;
    case field::data_type:
        if (!is_bilevel_type(v.integer))
            return fail(h, status::bad_data, unit_info, __LINE__, "xbm data type"), 1;
        return 0;
    case field_x_hot:
        s.x_hot = v.integer;
        return 0;
    case field_y_hot:
        s.y_hot = v.integer;
        return 0;
    case field_name:
        s.name = identifier_of(v.text);
        return 0;
    // Ids without a case are accepted silently, whereas xbm_get_hdr_data fails on them.
    default:
        return 0;
    }
}

int xbm_get_stat(CFILE& h, cfl_stat& st) {
    (void)h;
    st.stat_standard = standard::xbm;
    return 0;
}

int xbm_set_stat(CFILE& h, const cfl_stat& st) {
    // A size already set on the handle wins over the one in st.
    if (h.width == 0) h.width = st.stat_width;
    if (h.height == 0 && st.stat_height > 0) {
        h.height = st.stat_height;
        h.line_offsets.assign(std::size_t(h.height), 0);
    }
    h.bands = 1, h.bits = 1;
    // Assigned and not or-ed in, so flags set earlier are dropped.
    h.flags = flag::raw_file;
    h.standard = st.stat_standard;
    h.active_overview = -1;
    h.active_image = 0;
    return 0;
}

int xbm_get_format(CFILE&) {
    return data_type::bilevel;
}

bool write_text(CFILE& h, const std::string& text, int line) {
    return write_all(h, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), unit_info,
                     line);
}

int xbm_write_header(CFILE& h) {
    xbm_specs& s = specs(h);
    if (!h.may_write()) return fail(h, status::needs_write, unit_info, __LINE__), 1;
    if (h.width < 1 || h.height < 1)
        return fail(h, status::bad_image_size, unit_info, __LINE__, "xbm size"), 1;
    // Offsets are kept when the table already fits the height; otherwise all rows become unknown
    // again.
    if (h.line_offsets.size() != std::size_t(h.height)) h.line_offsets.assign(std::size_t(h.height), 0);
    seek_image(h, 0);
    const std::string& n = s.name;
    std::string text = base::format("#define %s_width %d\n", n, h.width);
    text += base::format("#define %s_height %d\n", n, h.height);
    text += base::format("#define %s_x_hot %d\n", n, s.x_hot);
    text += base::format("#define %s_y_hot %d\n", n, s.y_hot);
    // The brace stands apart as its own token, which is how parse_header recognises it.
    text += base::format("static char %s_bits[] = {\n", n);
    if (!write_text(h, text, __LINE__)) return 1;
    // Set only after the text went out, so after a failed write the next xbm_putline tries the
    // header again.
    h.flags |= flag::header_exists;
    h.current_line = 0;
    return 0;
}

int xbm_putline(CFILE& h, int band_count, Bands bands) {
    h.status = 0;
    if (!h.may_write()) return fail(h, status::needs_write, unit_info, __LINE__), 0;
    if (!one_band_buffers(band_count, bands) || bands.empty() || !bands[0])
        return fail(h, status::unsupported, unit_info, __LINE__, "xbm buffers"), 0;
    // The header is written on the first row if nobody wrote it before; doing so also sets the
    // current line to 0.
    if (!(h.flags & flag::header_exists) && xbm_write_header(h) != 0) return 0;
    if (h.current_line < 0 || h.current_line >= h.height)
        return fail(h, status::past_end, unit_info, __LINE__, "xbm putline"), 0;
    const std::size_t line = std::size_t(h.current_line);
    // The row's text begins with its first value, so this offset is of the same kind as those
    // read_row records.
    if (line < h.line_offsets.size()) h.line_offsets[line] = h.io_handle->io_tell();
    const std::int64_t n = row_bytes(h);
    const bool last_row = h.current_line == h.height - 1;
    std::string text;
    for (std::int64_t i = 0; i < n; ++i) {
        // Undoes the byte swap and bit order of read_row, so bands[0] must likewise hold an even
        // number of bytes.
        const std::uint8_t b = reversed(bands[0][(i & 1) ? i - 1 : i + 1]);
        text += base::format("0x%2.2x", int(b));
        text += last_row && i == n - 1 ? "};" : ", ";
        // No break after the row's last value, since the newline below ends it: 10 values give a
        // line of 8 and a line of 2.
        if ((i + 1) % values_per_text_line == 0 && i != n - 1) text += '\n';
    }
    text += '\n';
    if (!write_text(h, text, __LINE__)) return 0;
    if (h.io_handle->io_flush() != 0)
        return fail(h, status::write_failed, unit_info, __LINE__, "xbm flush"), 0;
    return h.width;
}

// Copies the hot spot and name only; the reader and data_start belong to the source's own stream.
// The other handle must carry this driver's specs, and having none returns 1.
int xbm_copydata(CFILE& h, CFILE& other) {
    if (!other.specs) return 1;
    xbm_specs& d = specs(other);
    const xbm_specs& s = specs(h);
    d.x_hot = s.x_hot, d.y_hot = s.y_hot, d.name = s.name;
    return 0;
}

// Rows go out as they are written: nothing is left for the close.
void xbm_close(CFILE&) {}

void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = xbm_getline;
    f.Get_line = xbm_get_line;
    f.Putline = xbm_putline;
    f.Put_line = xbm_putline;
    f.Get_hdr_data = xbm_get_hdr_data;
    f.Set_hdr_data = xbm_set_hdr_data;
    f.Get_stat = xbm_get_stat;
    f.Set_stat = xbm_set_stat;
    f.Get_format = xbm_get_format;
    f.Wrt_hdr = xbm_write_header;
    f.Seek = xbm_seek;
    f.Rewind = xbm_rewind;
    f.copydata = xbm_copydata;
    f.Randomize = no_line_table;
    f.Close = xbm_close;
}

bool cfl_open_xbm(CFILE& h, std::string_view name, bool) {
    auto s = std::make_unique<xbm_specs>();
    s->name = identifier_of(name);
    // The specs go in before anything else, because specs(h) depends on them.
    h.specs = std::move(s);
    xbm_specs& sp = specs(h);
    sp.reader.emplace(h);
    sp.reader->seek(0);
    Header hd;
    parse_header(*sp.reader, hd, INT64_MAX);
    if (hd.width < 1 || hd.height < 1 || !hd.found_brace)
        return fail(h, status::read_failed, unit_open, __LINE__, "xbm size"), false;
    // Each row takes at least one byte of text a value: refuse sizes the file cannot hold.
    const std::int64_t size = stream_size(h);
    // The product is formed in 64 bits and tested before the offset table is allocated. An 800 by
    // 600 image needs 100 * 600 = 60000 values, so a smaller file is refused. A negative size
    // skips the test.
    if (size >= 0 && (std::int64_t(hd.width) + 7) / 8 * hd.height > size)
        return fail(h, status::read_failed, unit_open, __LINE__, "xbm array beyond the file"), false;
    h.width = hd.width, h.height = hd.height;
    sp.x_hot = hd.x_hot, sp.y_hot = hd.y_hot;
    sp.data_start = hd.data_start;
    sp.reader->seek(sp.data_start);
    h.bands = 1, h.bits = 1;
    h.data_type = data_type::bilevel;
    h.standard = standard::xbm;
    h.active_overview = -1;
    h.line_offsets.assign(std::size_t(h.height), 0);
    install_slots(h);
    return true;
}

// Leaves the size at 0; xbm_write_header refuses to go on until a width and height have been set.
// Specs already on the handle are reused with the hot spot and name cleared.
int cfl_open_xbm_w(CFILE& h) {
    if (!h.specs) h.specs = std::make_unique<xbm_specs>();
    if (h.io_handle) h.io_handle->io_rewind();
    h.width = h.height = 0;
    xbm_specs& s = specs(h);
    s.x_hot = s.y_hot = 0;
    s.name.clear();
    h.bands = 1, h.bits = 1;
    h.data_type = data_type::bilevel;
    install_slots(h);
    return 0;
}

} // namespace

std::string identifier_of(std::string_view file_name) {
    const std::size_t slash = file_name.rfind('/');
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    std::string out;
    // Works byte by byte, so each byte outside ASCII becomes its own '_'. "/tmp/my-map.xbm" gives
    // "my_map_xbm".
    for (const char c : file_name.substr(0, longest_name)) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += word ? c : '_';
    }
    return out;
}

} // namespace cfl::xbm

namespace cfl {

const FormatDriver& xbm_driver() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const FormatDriver driver{.name = "X bitmap",
                                     .standard = standard::xbm,
                                     .detect = xbm::cfl_is_xbm,
                                     .open_read = xbm::cfl_open_xbm,
                                     .open_write = xbm::cfl_open_xbm_w};
    return driver;
}

} // namespace cfl

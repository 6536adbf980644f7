/*
 * Recognises, reads and writes rasters whose file starts with four text records, each padded to
 * the image width, so that image line n of the first band begins at byte (n + 4) × width.
 * Detection checks the fields of the first record and then the text of the other three; opening
 * parses the records into usgs_specs and fills the handle's slots, through which later calls
 * arrive. A seek places the main stream and, for a colour file, both band streams; line reads then
 * run on from there without seeking. Writing covers one-band images: size and codes are set first,
 * then the header is written, then the lines.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/USGS/usgs.hpp"

namespace cfl {
namespace usgs {
namespace {

constexpr std::string_view unit_open = "CFL/USGS/usgopen";
constexpr std::string_view unit_info = "CFL/USGS/usginfo";
constexpr std::string_view unit_get = "CFL/USGS/usggetli";
constexpr std::string_view unit_put = "CFL/USGS/usgputli";

constexpr double two_pi = 2 * std::numbers::pi;
constexpr int band_grey = 1;
constexpr int band_colour = 5;
constexpr int field_angle = 29;
constexpr int field_ratio = 26;
constexpr int debug_detection = 0x4;

/// A field of a header record: first byte and length.
struct Span {
    // Offsets count from 0 within one 400-byte record, not within the file; record k itself starts
    // at k × width.
    int at, length;
};
// Record 0.
constexpr Span hemisphere{38, 1};
constexpr Span east_west{39, 1};
// From here to code_195 the fields adjoin with no separator (144 + 6 = 150, 150 + 6 = 156), so a
// value wider than its field would run into its neighbour. put_field refuses such values.
constexpr Span first_code{141, 3};
constexpr Span line_count{144, 6};
constexpr Span sample_count{150, 6};
constexpr Span band_code{156, 3};
constexpr Span second_code{159, 3};
constexpr Span third_code{162, 3};
constexpr Span code_165{165, 2};
constexpr Span code_167{167, 2};
constexpr Span code_169{169, 2};
constexpr Span angle{171, 24};
constexpr Span code_195{195, 3};
constexpr Span code_204{204, 3};
// Record 2.
constexpr Span x_origin{288, 24};
constexpr Span y_origin{312, 24};
// Record 3.
constexpr Span x_pixel{59, 12};
constexpr Span y_pixel{71, 12};
constexpr Span record3_number{276, 6};

/// An integer code field and its allowed range, as detection tests them in order.
struct CodeRange {
    Span span;
    int low, high;
};
// A blank field parses as 0, so a range that starts at 1 also demands that the field be filled in,
// while one that starts at 0 lets it stay blank.
constexpr CodeRange code_tests[] = {
    {first_code, 1, 2}, {band_code, 1, 9}, {second_code, 0, 2}, {third_code, 0, 4},
    {code_165, 0, 4},   {code_167, 1, 6},  {code_169, 1, 6},
};

using Record = std::array<char, record_bytes>;

// State kept between calls on one handle. The int members share their names with the Span
// constants above: inside this struct band_code is the parsed value, in the free functions it is
// the field's place.
struct usgs_specs : DriverSpecs {
    std::array<Record, record_count> records{};
    int band_code = band_grey;
    int third_code = 1;
    int second_code = 0;
    bool records_supplied = false;                  ///< header field 720 gave the records
    std::array<std::unique_ptr<Stream>, 2> band_io; ///< bands 2 and 3 of a colour file
    std::vector<std::uint8_t> scratch;
    usgs_specs() {
        // Blanks rather than zero bytes: fields that are not set later still pass the printable
        // test when the written file is read again.
        for (Record& r : records)
            r.fill(' ');
    }
};

// The cast is unchecked, so it holds only once one of the two open functions has put a usgs_specs
// on the handle; both do so before they install the slots.
usgs_specs& specs(CFILE& h) {
    return static_cast<usgs_specs&>(*h.specs);
}

std::string_view text_of(const Record& r, Span s) {
    return std::string_view(r.data() + s.at, std::size_t(s.length));
}

// Strips the space character alone and returns a view into the caller's text. A tab stays in place
// and makes the number parsers fail.
std::string_view trimmed(std::string_view t) {
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    return t;
}

/// A right-justified field of digits; an all-blank field counts as 0.
bool parse_code(std::string_view text, int& out) {
    text = trimmed(text);
    out = 0;
    if (text.empty()) return true;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole trimmed text must be used up: "  12" gives 12, but "1 2" stops at the inner blank
    // and is refused.
    return ec == std::errc() && end == text.data() + text.size();
}

// Unparsable text and a real 0 look the same to the caller, which suits the open function: a bad
// size becomes 0 and is refused there.
int code_or_zero(const Record& r, Span s) {
    int v = 0;
    return parse_code(text_of(r, s), v) ? v : 0;
}

bool printable(const char* p, std::size_t n) {
    // Bytes from 0x80 up fail whether char is signed or not: as signed values they are negative
    // and miss the lower bound, as unsigned ones they miss the upper.
    return std::all_of(p, p + n, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

/// Writes text into a field, right-justified with blanks; false when it does not fit.
bool put_field(Record& r, Span s, std::string_view text) {
    if (text.size() > std::size_t(s.length)) return false;
    char* at = r.data() + s.at;
    // The field is blanked first so that no digits of a longer earlier value remain on the left;
    // 12 in a field of three becomes " 12".
    std::fill_n(at, s.length, ' ');
    std::memcpy(at + (std::size_t(s.length) - text.size()), text.data(), text.size());
    return true;
}

bool put_number(Record& r, Span s, int v) {
    std::array<char, 16> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return ec == std::errc() && put_field(r, s, std::string_view(buf.data(), std::size_t(end - buf.data())));
}

void debug_detection_failure(CFILE& h, int line) {
    // Silent unless the debug bit is set, because failing detection is the normal result for a
    // file of another format. The line number passed in tells which test failed.
    if (cfl_debug() & debug_detection) cfl_report_error(h.status, unit_open, line, "usgs detection");
}

// The tests of record 0; the file's further records are tested by the caller.
bool record0_passes(const Record& r, CFILE& h) {
    // This must come before the strchr tests below: strchr also matches the terminating zero of
    // its string, so a zero byte would otherwise pass as a hemisphere letter.
    if (!printable(r.data(), r.size())) return debug_detection_failure(h, __LINE__), false;
    const char ns = r[std::size_t(hemisphere.at)], ew = r[std::size_t(east_west.at)];
    if (!std::strchr(" NSns", ns) || !std::strchr(" EWew", ew))
        return debug_detection_failure(h, __LINE__), false;
    int v = 0;
    for (const CodeRange& c : code_tests) {
        if (c.span.at == band_code.at) {
            // The size comes between the first code and the band code.
            for (Span s : {line_count, sample_count})
                if (!parse_code(text_of(r, s), v) || v <= 0)
                    return debug_detection_failure(h, __LINE__), false;
        }
        if (!parse_code(text_of(r, c.span), v) || v < c.low || v > c.high)
            return debug_detection_failure(h, __LINE__), false;
    }
    double a = 0;
    // The range is tested as a negated conjunction so that a field reading "nan", which parses as
    // a number, fails as well: both comparisons are false for it.
    if (!parse_decimal(text_of(r, angle), a) || !(a >= 0.0 && a <= two_pi))
        return debug_detection_failure(h, __LINE__), false;
    for (const CodeRange& c : {CodeRange{code_195, 0, 2}, CodeRange{code_204, 0, 4}})
        if (!parse_code(text_of(r, c.span), v) || v < c.low || v > c.high)
            return debug_detection_failure(h, __LINE__), false;
    return true;
}

bool read_record(Stream& io, std::int64_t at, Record& r) {
    return io.io_seek(at, SeekFrom::start) == 0 && io.io_read(r.data(), 1, r.size()) == r.size();
}

Detect cfl_is_usgs(const DetectInput& in) {
    Record r0{};
    // Copies a full record without looking at the length, so the caller must supply at least 400
    // bytes.
    std::memcpy(r0.data(), in.bytes.data(), r0.size());
    CFILE& h = in.handle;
    if (!record0_passes(r0, h) || !h.io_handle) return Detect::no;
    const std::int64_t w = code_or_zero(r0, sample_count);
    // The stream is shared with whoever called, so its position is noted here and put back after
    // the loop, whether the records passed or not.
    const std::int64_t kept = h.io_handle->io_tell();
    bool ok = true;
    for (int k = 1; k < record_count && ok; ++k) {
        Record r{};
        // Records lie one image line apart: with a width of 500 they start at 0, 500, 1000 and
        // 1500. Only their 400 bytes are tested, not the padding up to the next record.
        ok = read_record(*h.io_handle, k * w, r) && printable(r.data(), r.size());
    }
    h.io_handle->io_seek(kept, SeekFrom::start);
    if (!ok) debug_detection_failure(h, __LINE__);
    return ok ? Detect::yes : Detect::no;
}

// Besides returning the data type it sets bands and bits on the handle. A band code other than 5
// is described as one grey band, even one that usgs_get_line will refuse.
int usgs_get_format(CFILE& h) {
    const bool colour = specs(h).band_code == band_colour;
    h.bands = colour ? 3 : 1;
    h.bits = 8;
    return colour ? data_type::rgb : data_type::bytes;
}

/// Reads one stored line of one band; false on a short read.
bool read_band(Stream& io, std::uint8_t* into, std::vector<std::uint8_t>& scratch, int w) {
    // A band the caller does not want is still read, into scratch, since the read is what moves
    // the stream on to the next line.
    if (!into) {
        scratch.resize(std::size_t(w));
        into = scratch.data();
    }
    return io.io_read(into, 1, std::size_t(w)) == std::size_t(w);
}

int usgs_get_line(CFILE& h, int band_count, Bands bands) {
    usgs_specs& s = specs(h);
    if (h.current_line < 0 || h.current_line >= h.height)
        return fail(h, status::past_end, unit_get, __LINE__, "usgs line"), 0;
    // Detection lets second codes 0 to 2 through, so a file with 1 or 2 can be opened and
    // described; its lines are refused here.
    if (s.second_code != 0) return fail(h, status::unsupported, unit_get, __LINE__, "usgs second code"), 0;
    const int w = h.width;
    std::uint8_t* b0 = bands.empty() ? nullptr : bands[0];
    std::uint8_t* b1 = bands.size() > 1 ? bands[1] : nullptr;
    std::uint8_t* b2 = bands.size() > 2 ? bands[2] : nullptr;
    if (s.band_code == band_grey) {
        if (!read_band(*h.io_handle, b0, s.scratch, w))
            return fail(h, status::read_failed, unit_get, __LINE__, "usgs line"), 0;
        // With a null b0 the line went to scratch and the caller's buffer holds nothing to expand.
        if (b0 && rgb_buffers(band_count, bands)) cfl_expand_line(h, b0, b1, b2, w);
    } else if (s.band_code == band_colour) {
        if (!s.band_io[0] || !s.band_io[1])
            return fail(h, status::cannot_open, unit_get, __LINE__, "usgs band file"), 0;
        // All three streams advance together, whichever bands the caller wants.
        if (!read_band(*h.io_handle, b0, s.scratch, w) || !read_band(*s.band_io[0], b1, s.scratch, w) ||
            !read_band(*s.band_io[1], b2, s.scratch, w))
            return fail(h, status::read_failed, unit_get, __LINE__, "usgs line"), 0;
    } else {
        return fail(h, status::unsupported, unit_get, __LINE__, "usgs band code"), 0;
    }
    // Counted only after every band was read in full, so a failed call leaves the line number as
    // it was.
    ++h.current_line;
    return w;
}

int usgs_seek(CFILE& h, int line) {
    usgs_specs& s = specs(h);
    if ((h.flags & flag::squetch) && h.squetch) {
        // From here on the line is the one squetch_seek returned, and that is also what ends up in
        // current_line. A negative result means there is no such line.
        line = squetch_seek(h, line);
        if (line < 0) return fail(h, status::past_end, unit_get, __LINE__, "usgs Squetch"), 1;
    }
    if (line < 0 || line >= h.height) return fail(h, status::past_end, unit_get, __LINE__, "usgs seek"), 1;
    const std::int64_t w = h.width, rows = h.height;
    // The 4 skips the header records. The product is formed in 64 bits because six-digit sizes
    // allow offsets far beyond 32: 999,999 lines of 999,999 bytes come to about 10^12.
    if (h.io_handle->io_seek((line + 4) * w, SeekFrom::start) != 0)
        return fail(h, status::read_failed, unit_get, __LINE__, "usgs seek"), 1;
    if (s.band_code == band_colour) {
        for (int k = 0; k < 2; ++k)
            if (!s.band_io[std::size_t(k)] ||
                s.band_io[std::size_t(k)]->io_seek((line + 4 + (k + 1) * rows) * w, SeekFrom::start) != 0)
                return fail(h, status::read_failed, unit_get, __LINE__, "usgs seek"), 1;
    }
    h.current_line = line;
    return 0;
}

void usgs_rewind(CFILE& h) {
    if (h.height > 0) usgs_seek(h, 0);
    h.current_line = 0;
}

// The file holds no runs: the line is read as plain bytes through usgs_get_line and coded here.
// The result is the number of pixels coded, or 0 on failure.
int usgs_getrleline(CFILE& h, int, std::uint16_t* runs) {
    usgs_specs& s = specs(h);
    const bool colour = s.band_code == band_colour;
    if (!colour && s.band_code != band_grey)
        return fail(h, status::unsupported, unit_get, __LINE__, "usgs band code"), 0;
    const int line = h.current_line;
    const std::size_t w = std::size_t(std::max(0, h.width));
    // The second and third buffers stay empty for a grey file; count is then 1, so their pointers
    // are not passed on.
    std::vector<std::uint8_t> r(w), g(colour ? w : 0), b(colour ? w : 0);
    std::uint8_t* three[3] = {r.data(), g.data(), b.data()};
    const int count = colour ? 3 : 1;
    if (usgs_get_line(h, count, Bands(three, std::size_t(count))) != h.width) return 0;
    std::int32_t size = h.run_buffer_size;
    const std::int32_t given = size;
    const int done = colour ? cfl_rgb_to_runs(size, h.width, r.data(), g.data(), b.data(),
                                              reinterpret_cast<std::uint8_t*>(runs))
                            : cfl_bytes_to_runs(size, h.width, r.data(), runs);
    if (done < h.width) {
        usgs_seek(h, line);
        fail(h, status::run_buffer_small, unit_get, __LINE__, "usgs runs");
        // Suggests a size for the next try by scaling the given one to the whole line. With 100
        // given, 400 of 1,000 pixels done, it is 100 × 1000 / 401 + 1 = 250. The + 1 on done
        // avoids a division by zero when nothing fitted, and the result is capped at the 32-bit
        // maximum.
        h.run_buffer_size = std::int32_t(
            std::min<std::int64_t>(INT32_MAX, std::int64_t(given) * h.width / (std::int64_t(done) + 1) + 1));
        return 0;
    }
    return done;
}

// Writes at the stream's present position without seeking, so the header must already be in place
// and lines go out in file order. One grey band is all it takes.
int usgs_put_line(CFILE& h, int, Bands bands) {
    usgs_specs& s = specs(h);
    if (h.current_line < 0 || h.current_line >= h.height)
        return fail(h, status::past_end, unit_put, __LINE__, "usgs line"), 0;
    if (s.second_code != 0) return fail(h, status::unsupported, unit_put, __LINE__, "usgs second code"), 0;
    if (s.band_code != band_grey)
        return fail(h, status::unsupported, unit_put, __LINE__, "usgs band code"), 0;
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_put, __LINE__, "usgs line"), 0;
    return write_all(h, std::span<const std::uint8_t>(bands[0], std::size_t(h.width)), unit_put, __LINE__)
               ? h.width
               : 0;
}

int usgs_putrleline(CFILE&, int, const std::uint16_t*, int) {
    return 0;
}

// Fills the fields that detection tests from the handle, so that a written file is recognised.
int fill_record0(CFILE& h, usgs_specs& s) {
    Record& r = s.records[0];
    double a = 0;
    // An angle set earlier through its header field is kept. A blank one would fail detection,
    // which needs a number there, so it is replaced by the text for 0.
    if (!parse_decimal(text_of(r, angle), a)) {
        const std::string t = angle_text(0.0);
        std::memcpy(r.data() + angle.at, t.data(), std::size_t(angle.length));
    }
    // The fixed values are the lowest that code_tests and the later range tests allow, which is
    // why code_167 and code_169 are 1 and the others 0. The chain stops with false at a width or
    // height over 999,999, as the size fields have six places.
    const bool fits = put_number(r, first_code, 1) && put_number(r, line_count, h.height) &&
                      put_number(r, sample_count, h.width) && put_number(r, band_code, s.band_code) &&
                      put_number(r, second_code, s.second_code) && put_number(r, third_code, s.third_code) &&
                      put_number(r, code_165, 0) && put_number(r, code_167, 1) &&
                      put_number(r, code_169, 1) && put_number(r, code_195, 0) && put_number(r, code_204, 0);
    if (!fits) return fail(h, status::bad_image_size, unit_info, __LINE__, "usgs size"), 1;
    return 0;
}

int usgs_write_header(CFILE& h) {
    usgs_specs& s = specs(h);
    if (!h.may_write()) return fail(h, status::needs_write, unit_info, __LINE__, "usgs header"), 1;
    // Each record must fit within one image line, so narrower images cannot be stored. The test
    // also keeps the padding length below from going negative.
    if (h.width < record_bytes) return fail(h, status::header_full, unit_info, __LINE__, "usgs width"), 1;
    // Records supplied through field 720 are written as they are; the handle's size and codes are
    // not put into them.
    if (!s.records_supplied && fill_record0(h, s) != 0) return 1;
    const std::vector<std::uint8_t> blanks(std::size_t(h.width - record_bytes), ' ');
    if (seek_image(h, 0) != 0) return fail(h, status::write_failed, unit_info, __LINE__, "usgs header"), 1;
    for (const Record& r : s.records) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(r.data());
        if (!write_all(h, std::span<const std::uint8_t>(p, r.size()), unit_info, __LINE__) ||
            !write_all(h, blanks, unit_info, __LINE__))
            return 1;
    }
    // Set only when all four records and their padding are written, so a failed write does not
    // mark the header as present.
    h.flags |= flag::header_exists;
    return 0;
}

bool field_value(const Record& r, Span s, double& out) {
    return parse_decimal(text_of(r, s), out);
}

// Fills a row-major 4 × 4 matrix: pixel sizes at 0 and 5, origins at 3 and 7. A field that holds
// no number leaves its entry as the caller had it, so the starting contents matter.
void fill_matrix(usgs_specs& s, std::vector<double>& m) {
    if (m.size() < 16) m.resize(16, 0.0);
    double v = 0;
    if (field_value(s.records[3], x_pixel, v)) m[0] = v;
    if (field_value(s.records[2], x_origin, v)) m[3] = v;
    if (field_value(s.records[3], y_pixel, v)) m[5] = v;
    if (field_value(s.records[2], y_origin, v)) m[7] = v;
}

int record3_value(usgs_specs& s) {
    double v = 0;
    // The bound keeps the value inside the range of int before the conversion. Text without a
    // number, infinities and larger values give 0, and fractions are dropped: "12.7" gives 12.
    if (!field_value(s.records[3], record3_number, v) || !std::isfinite(v) || std::fabs(v) > 2e9) return 0;
    return int(std::trunc(v));
}

std::string all_records(const usgs_specs& s) {
    std::string out;
    // The records are joined without their padding or any separator, 1,600 characters in all, the
    // same form that usgs_set_hdr_data takes back.
    for (const Record& r : s.records)
        out.append(r.data(), r.size());
    return out;
}

int usgs_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    usgs_specs& s = specs(h);
    switch (id) {
    case field::matrix:
        fill_matrix(s, v.doubles);
        return 0;
    case field::colour_table_type:
    case field::colour_table_entries:
    case field::packet_length:
    case field::application_type:
    case field::line_header_flag:
    case field::header_version:
    case field::overview_count:
    case field::overview_reduction:
    case field::spare_after_colour_table:
    case field::spare_after_packets:
    case field::particular_1:
        v.integer = 0;
        return 0;
    case field::header_value_a:
        v.integer = record3_value(s);
        return 0;
    case field::header_value_b:
        v.integer = top_first;
        return 0;
    case field::text_1:
    case field::words_to_follow:
    case field::particular_3:
        v.integer = 1;
        return 0;
    case field_ratio:
        v.doubles.assign(1, 1.0);
        return 0;
    case field_angle: {
        double a = 0;
        parse_decimal(text_of(s.records[0], angle), a);
        v.doubles.assign(1, a);
        return 0;
    }
    case field::usgs_blocks:
        v.text = all_records(s);
        return 0;
    default:
        v.integer = 0;
        return fail(h, status::bad_field, unit_info, __LINE__, "usgs field"), 1;
    }
}

int usgs_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    usgs_specs& s = specs(h);
    switch (id) {
    case field::width:
    case field::height:
        // Accepted without storing anything here: the header takes its size from the handle's
        // width and height when it is written.
        return 0;
    case field::data_type:
        // Only grey types pass, matching usgs_put_line, which refuses any band code but the grey
        // one.
        if (v.integer != data_type::bytes && v.integer != data_type::grey_runs &&
            v.integer != data_type::grey_compressed && v.integer != data_type::jpeg_grey)
            return fail(h, status::bad_data, unit_info, __LINE__, "usgs data type"), 1;
        s.band_code = band_grey;
        s.third_code = 0;
        return 0;
    case field_angle: {
        if (v.doubles.empty()) return fail(h, status::bad_field_value, unit_info, __LINE__, "usgs angle"), 1;
        const std::string t = angle_text(v.doubles[0]);
        // angle_text returns exactly 24 characters, the length of the field, so the copy neither
        // overruns the string nor leaves old digits behind.
        std::memcpy(s.records[0].data() + angle.at, t.data(), std::size_t(angle.length));
        return 0;
    }
    case field::usgs_blocks:
        // Shorter text is refused before anything is changed; anything past the first 1,600
        // characters is ignored.
        if (v.text.size() < static_cast<std::size_t>(record_bytes) * record_count)
            return fail(h, status::bad_field_value, unit_info, __LINE__, "usgs records"), 1;
        for (std::size_t k = 0; k < s.records.size(); ++k)
            std::memcpy(s.records[k].data(), v.text.data() + k * record_bytes, record_bytes);
        s.records_supplied = true;
        return 0;
    default:
        return fail(h, status::bad_field, unit_info, __LINE__, "usgs field"), 1;
    }
}

int usgs_get_stat(CFILE& h, cfl_stat& st) {
    usgs_specs& s = specs(h);
    st.stat_standard = standard::usgs;
    st.stat_header_type = record3_value(s);
    std::vector<double> m(16, 0.0);
    // Puts 1 on the diagonal (entries 0, 5, 10 and 15), so header fields without a number leave an
    // identity matrix behind.
    for (int i = 0; i < 4; ++i)
        m[static_cast<std::size_t>(i) * 5] = 1.0;
    fill_matrix(s, m);
    std::copy(m.begin(), m.end(), st.stat_matrix.begin());
    return 0;
}

// Takes just the size from the description and resets the codes to one grey band; the records
// themselves are left alone.
int usgs_set_stat(CFILE& h, const cfl_stat& st) {
    usgs_specs& s = specs(h);
    h.width = st.stat_width;
    h.height = st.stat_height;
    s.band_code = band_grey;
    s.third_code = 0;
    s.second_code = 0;
    return 0;
}

int usgs_init_std_hdr(CFILE&, CFILE&) {
    if (cfl_debug() & debug_detection) std::fputs("usgs: no standard header to copy\n", stderr);
    return 0;
}

std::int64_t usgs_get_image_offset(CFILE& h) {
    // The width is widened before the multiplication so that the product is formed in 64 bits.
    return 4 * std::int64_t(h.width);
}

void usgs_close(CFILE& h) {
    // A handle whose open never got as far as making the specs has no band streams to close.
    if (!h.specs) return;
    for (auto& io : specs(h).band_io)
        if (io) {
            io->io_close();
            // Dropping the stream after closing it makes a second close do nothing. The handle's
            // main stream is not touched here.
            io.reset();
        }
}

// Used for reading and writing alike, so each function has to check for itself what the handle can
// do.
void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = getline_default;
    f.Get_line = usgs_get_line;
    f.Getrleline = usgs_getrleline;
    f.Putline = cfl_putline;
    f.Put_line = usgs_put_line;
    f.Putrleline = usgs_putrleline;
    f.Get_hdr_data = usgs_get_hdr_data;
    f.Set_hdr_data = usgs_set_hdr_data;
    f.Get_stat = usgs_get_stat;
    f.Set_stat = usgs_set_stat;
    f.Get_format = usgs_get_format;
    f.init_std_hdr = usgs_init_std_hdr;
    f.Wrt_hdr = usgs_write_header;
    f.Seek = usgs_seek;
    f.Rewind = usgs_rewind;
    f.Close = usgs_close;
    f.Get_image_offset = usgs_get_image_offset;
    f.Randomize = no_line_table;
}

bool cfl_open_usgs(CFILE& h, std::string_view, bool) {
    h.specs = std::make_unique<usgs_specs>();
    usgs_specs& s = specs(h);
    // Record 0 has to be read first: the width in it tells where the other three records begin.
    if (!read_record(*h.io_handle, 0, s.records[0]))
        return fail(h, status::read_failed, unit_open, __LINE__, "usgs header"), false;
    const Record& r0 = s.records[0];
    s.band_code = code_or_zero(r0, band_code);
    s.second_code = code_or_zero(r0, second_code);
    s.third_code = code_or_zero(r0, third_code);
    h.height = code_or_zero(r0, line_count);
    h.width = code_or_zero(r0, sample_count);
    if (h.width <= 0 || h.height <= 0)
        return fail(h, status::bad_header, unit_open, __LINE__, "usgs size"), false;
    for (int k = 1; k < record_count; ++k)
        if (!read_record(*h.io_handle, std::int64_t(k) * h.width, s.records[std::size_t(k)]))
            return fail(h, status::read_failed, unit_open, __LINE__, "usgs header"), false;
    if (s.band_code == band_colour) {
        if (h.file_name.empty())
            return fail(h, status::cannot_open, unit_open, __LINE__, "usgs band file"), false;
        for (auto& io : s.band_io) {
            // The same file is opened twice more so that each band keeps its own position; a
            // colour line is then three plain reads with no seeks between them.
            io = h.io_handle->io_open(h.file_name, "rb");
            if (!io) return fail(h, status::cannot_open, unit_open, __LINE__, h.file_name), false;
        }
    }
    h.standard = standard::usgs;
    h.data_type = usgs_get_format(h);
    install_slots(h);
    if (usgs_seek(h, 0) != 0) return false;
    return true;
}

// Nothing is written yet: the size is not needed until usgs_write_header runs, so the codes and
// slots are all that is prepared.
int cfl_open_usgs_w(CFILE& h) {
    h.specs = std::make_unique<usgs_specs>();
    usgs_specs& s = specs(h);
    s.band_code = band_grey;
    s.third_code = 1;
    s.second_code = 0;
    install_slots(h);
    return 0;
}

} // namespace

std::string angle_text(double radians) {
    // Room for the longest double in fixed form: 309 digits, a sign, the point and 15 decimals.
    std::array<char, 400> buf{};
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), radians, std::chars_format::fixed, 15);
    std::string digits = ec == std::errc() ? std::string(buf.data(), end) : std::string("0.000000000000000");
    constexpr std::size_t printed_width = 25;
    if (digits.size() < printed_width) digits.insert(0, printed_width - digits.size(), ' ');
    // Cutting 25 characters to 24 drops the last decimal. For 2π the digits 6.283185307179586 get
    // 8 blanks in front and end as 6.28318530717958, which is still not above two_pi and so passes
    // detection.
    return digits.substr(0, std::size_t(angle.length));
}

bool parse_decimal(std::string_view text, double& out) {
    text = trimmed(text);
    // std::from_chars takes a leading minus but not a plus, so the plus is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 64) return false;
    std::string t(text);
    for (char& c : t)
        if (c == 'D' || c == 'd') c = 'E';
    // With the exponent letter changed, "1.5D+01" reads as 15. Trailing characters make the result
    // false, but out may already have been changed by then, so callers should go by the return
    // value.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::general);
    return ec == std::errc() && end == t.data() + t.size();
}

} // namespace usgs

const FormatDriver& usgs_driver() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The file name is asked for because a colour file is opened again by name.
    static const FormatDriver driver{.name = "USGS text-header raster",
                                     .standard = standard::usgs,
                                     .wants_file_name = true,
                                     .detect = usgs::cfl_is_usgs,
                                     .open_read = usgs::cfl_open_usgs,
                                     .open_write = usgs::cfl_open_usgs_w};
    return driver;
}

} // namespace cfl

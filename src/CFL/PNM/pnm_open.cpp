#include <charconv>
#include <string>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/PNM/pnm.hpp"
#include "CFL/PNM/pnm_specs.hpp"

namespace cfl::pnm {
namespace {

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

Detect detect(const DetectInput& in) {
    return in.bytes[0] == 'P' && in.bytes[1] >= '1' && in.bytes[1] <= '6' ? Detect::yes : Detect::no;
}

// The next header number; -1 when the header ends or holds something else. The character after the
// number is consumed (for the last token: the single whitespace before the data).
std::int64_t header_number(BufferedReader& in) {
    int c = in.get();
    for (;;) {
        // Whitespace and comments may alternate any number of times before a number, so both are
        // skipped until something else turns up.
        while (is_space(c))
            c = in.get();
        if (c != '#') break;
        while (c >= 0 && c != '\n')
            c = in.get();
    }
    // The end of the file arrives here as a negative character and is refused by the same test.
    if (c < '0' || c > '9') return -1;
    std::int64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        // Testing after each digit keeps v small enough that the next multiplication by 10 cannot
        // overflow 64 bits.
        if (v > INT32_MAX) return -1;
        c = in.get();
    }
    // A number must end at whitespace or at the end of the file, so "12a" is refused, not read as
    // 12.
    if (c >= 0 && !is_space(c)) return -1;
    return v;
}

// True when the header already exists on a readable handle. The data type is then the file's own,
// and pnm_set_hdr_data ignores requests to change it.
bool modifying(const CFILE& h) {
    return h.may_read() && (h.flags & flag::header_exists);
}

// The checked entry for reading a line. A handle with an active squetch goes to cfl_squetch_line,
// and the rest go straight to pnm_get_line.
int pnm_getline(CFILE& h, int band_count, Bands bands) {
    getline_error_check(h);
    if (h.status != 0) return 0;
    if ((h.flags & flag::squetch) && h.squetch) return cfl_squetch_line(h, band_count, bands);
    return pnm_get_line(h, band_count, bands);
}

int pnm_get_format(CFILE& h) {
    switch (specs(h).digit) {
    case 2:
    case 5:
        return data_type::bytes;
    case 3:
    case 6:
        return data_type::rgb_compressed;
    // Digit 0, no form chosen yet, also ends up here.
    default:
        return data_type::bilevel;
    }
}

// The form of a data type, kept ASCII or raw as the current form is.
int digit_of_type(int type, int current) {
    int raw = 0;
    if (type == data_type::bilevel || type == data_type::bilevel_runs || type == data_type::ccitt_g3 ||
        type == data_type::ccitt_g4)
        raw = 4;
    else if (type == data_type::bytes || type == data_type::grey_runs || type == data_type::grey_compressed ||
             type == data_type::jpeg_grey)
        raw = 5;
    else if (is_three_band_type(type))
        raw = 6;
    if (raw == 0) return 0;
    // Each ASCII form is numbered three below its raw counterpart, so bytes gives 5, or 2 when the
    // current form is ASCII. A current digit of 0 counts as raw.
    return is_ascii(current) ? raw - 3 : raw;
}

int set_type(CFILE& h, int type) {
    pnm_specs& s = specs(h);
    const int d = digit_of_type(type, s.digit);
    if (d == 0) return fail(h, status::bad_field, unit_info, __LINE__, "pnm data type"), 1;
    s.digit = d;
    set_bands(h, d);
    // The stored type is the one the form yields, not the one asked for: a request for grey_runs
    // leaves data_type at bytes.
    h.data_type = pnm_get_format(h);
    return 0;
}

// Replaces the offset table with zeros, which forgets all recorded line starts. A negative height
// gives an empty table, and h.height is not touched.
int set_height(CFILE& h, int height) {
    h.line_offsets.assign(static_cast<std::size_t>(std::max(0, height)), 0);
    return 0;
}

int pnm_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    const pnm_specs& s = specs(h);
    v.integer = 0;
    switch (id) {
    // These fields have no counterpart in a PNM header. They read as 0 and succeed, while ids not
    // listed in this switch are refused.
    case field::colour_table_type:
    case field::colour_table_entries:
    case field::packet_length:
    case field::header_value_a:
    case field::application_type:
    case field::line_header_flag:
    case field::header_version:
    case field::overview_count:
    case field::overview_reduction:
    case field::spare_after_colour_table:
    case field::spare_after_packets:
    case field::jpeg_quality:
        return 0;
    case field::header_value_b:
        v.integer = top_first;
        return 0;
    case field::ratio:
        v.doubles.assign(1, 1.0);
        return 0;
    case field::particular_1:
        v.integer = is_ascii(s.digit) ? ascii_compression : 0;
        return 0;
    case field::particular_3:
        v.integer = 1;
        return 0;
    case field_ascii:
        v.integer = is_ascii(s.digit) ? 1 : 0;
        return 0;
    default:
        return fail(h, status::bad_field, unit_info, __LINE__, "pnm field"), 1;
    }
}

int pnm_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    pnm_specs& s = specs(h);
    switch (id) {
    case field::height:
        return set_height(h, v.integer);
    case field::data_type:
        // On an existing file the request is dropped but still reported as a success.
        return modifying(h) ? 0 : set_type(h, v.integer);
    case field_maxval:
        if (v.integer < 1 || v.integer > largest_maxval)
            return fail(h, status::bad_field_value, unit_info, __LINE__, "pnm maxval"), 1;
        s.maxval = v.integer;
        return 0;
    case field::particular_1:
    case field_ascii: {
        const bool ascii = id == field::particular_1 ? v.integer == ascii_compression : v.integer != 0;
        // The test for a nonzero digit keeps an unset form at 0 instead of letting it become -3. A
        // 5 turns into 2 here, and the line below turns a 2 back into 5.
        if (ascii && !is_ascii(s.digit) && s.digit) s.digit -= 3;
        if (!ascii && is_ascii(s.digit)) s.digit += 3;
        h.data_type = pnm_get_format(h);
        return 0;
    }
    default:
        return 0;
    }
}

int pnm_get_stat(CFILE&, cfl_stat&) {
    return 0;
}

int pnm_set_stat(CFILE& h, const cfl_stat& st) {
    h.width = st.stat_width;
    h.height = st.stat_height;
    if (st.stat_width != 0) set_height(h, st.stat_height);
    // The width and height have already been changed by the time an unsupported data type is
    // refused.
    return set_type(h, st.stat_data_type);
}

// Carries over the geometry, flags, form, maxval and line offsets; no pixel is moved. The other
// handle must already hold a pnm_specs record, because specs() casts without a check.
int pnm_copydata(CFILE& h, CFILE& other) {
    if (!other.specs) return 1;
    pnm_specs& d = specs(other);
    const pnm_specs& s = specs(h);
    other.width = h.width, other.height = h.height, other.bands = h.bands, other.bits = h.bits;
    other.flags = h.flags;
    d.digit = s.digit;
    d.maxval = s.maxval;
    other.line_offsets = h.line_offsets;
    return 0;
}

int pnm_write_header(CFILE& h) {
    pnm_specs& s = specs(h);
    int r = 0;
    if (!h.may_write()) {
        fail(h, status::needs_write, unit_misc, __LINE__, "pnm header");
        r = 1;
    } else if (s.digit < 1 || s.digit > 6) {
        fail(h, status::write_failed, unit_misc, __LINE__, "pnm form");
        r = 1;
    } else {
        std::string text =
            "P" + std::to_string(s.digit) + " " + std::to_string(h.width) + " " + std::to_string(h.height);
        // The bilevel forms have no maxval in their header.
        if (!is_bilevel_form(s.digit)) text += " " + std::to_string(s.maxval);
        text += "\n";
        seek_image(h, 0);
        if (write_all(h, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                      unit_misc, __LINE__)) {
            h.current_line = 0;
            h.flags |= flag::header_exists;
            if (!h.line_offsets.empty()) h.line_offsets[0] = static_cast<std::int64_t>(text.size());
        } else {
            r = 1;
        }
    }
    if (h.io_handle) h.io_handle->io_flush();
    return r;
}

void pnm_rewind(CFILE& h) {
    pnm_specs& s = specs(h);
    if (s.reader && !h.line_offsets.empty()) s.reader->seek(h.line_offsets[0]);
    h.current_line = 0;
}

// Empties the offset table but leaves the pnm_specs record attached to the handle.
void pnm_free_specs(CFILE& h) {
    h.line_offsets.clear();
}
void pnm_close(CFILE& h) {
    pnm_free_specs(h);
}

void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = pnm_getline;
    // Get_line bypasses the error check and the squetch handling that Getline performs first.
    f.Get_line = pnm_get_line;
    f.Getrleline = pnm_getrleline;
    f.Putline = cfl_putline;
    f.Put_line = pnm_put_line;
    f.Get_hdr_data = pnm_get_hdr_data;
    f.Set_hdr_data = pnm_set_hdr_data;
    f.Get_stat = pnm_get_stat;
    f.Set_stat = pnm_set_stat;
    f.Get_format = pnm_get_format;
    f.copydata = pnm_copydata;
    f.Wrt_hdr = pnm_write_header;
    f.Seek = pnm_seek;
    f.Rewind = pnm_rewind;
    f.Randomize = no_line_table;
    f.Close = pnm_close;
    f.Free_specs = pnm_free_specs;
}

bool cfl_open_pnm(CFILE& h, std::string_view, bool) {
    // The record must be attached before specs(h) is called, as that dereferences h.specs.
    h.specs = std::make_unique<pnm_specs>();
    pnm_specs& s = specs(h);
    const std::int64_t size = stream_size(h);
    s.reader.emplace(h);
    BufferedReader& in = *s.reader;
    in.seek(0);
    in.get();
    // A file that ends here gives a negative digit, which the range test refuses.
    s.digit = in.get() - '0';
    if (s.digit < 1 || s.digit > 6)
        return fail(h, status::bad_header, unit_open, __LINE__, "pnm magic"), false;
    // The two initialisers run in the order written, so the first number is the width and the
    // second the height.
    const std::int64_t width = header_number(in), height = header_number(in);
    const std::int64_t maxval = is_bilevel_form(s.digit) ? 1 : header_number(in);
    if (width < 1 || height < 1 || maxval < 1 || maxval > largest_maxval)
        return fail(h, status::bad_header, unit_open, __LINE__, "pnm header"), false;
    // header_number has consumed the single whitespace after the last number, so the reader now
    // stands on the first data byte.
    const std::int64_t data = in.position();
    // Every pixel takes at least one bit of the file.
    if (width * height > (size - data) * 8)
        return fail(h, status::read_failed, unit_open, __LINE__, "pnm image beyond the file"), false;
    s.maxval = is_bilevel_form(s.digit) ? 255 : static_cast<int>(maxval);
    h.width = static_cast<std::int32_t>(width);
    h.height = static_cast<std::int32_t>(height);
    // Zero means not yet recorded. pnm_get_line fills the entries in as lines are read.
    h.line_offsets.assign(static_cast<std::size_t>(height), 0);
    h.line_offsets[0] = data;
    h.standard = standard::pnm;
    h.active_overview = -1;
    h.colour_table_bits = 0;
    set_bands(h, s.digit);
    install_slots(h);
    return true;
}

int cfl_open_pnm_w(CFILE& h) {
    if (!h.specs) h.specs = std::make_unique<pnm_specs>();
    pnm_specs& s = specs(h);
    if (h.io_handle) h.io_handle->io_rewind();
    // Three bands give 6, one band of 1 bit gives 4 and one of 8 bits gives 5. Other layouts give
    // 0, which pnm_write_header and pnm_put_line refuse until a data type has been set.
    s.digit = h.bands == 3 ? 6 : h.bands != 1 ? 0 : h.bits == 1 ? 4 : h.bits == 8 ? 5 : 0;
    s.maxval = 255;
    if (h.width != 0) set_height(h, h.height);
    install_slots(h);
    return 0;
}

} // namespace

pnm_specs& specs(CFILE& h) {
    return static_cast<pnm_specs&>(*h.specs);
}

// Grey and colour forms get 8 bits whatever their maxval, because pnm_get_line hands samples over
// as single bytes.
void set_bands(CFILE& h, int digit) {
    h.bands = is_colour_form(digit) ? 3 : 1;
    h.bits = is_bilevel_form(digit) ? 1 : 8;
}

} // namespace cfl::pnm

namespace cfl {

const FormatDriver& pnm_driver() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const FormatDriver driver{.name = "PNM",
                                     .standard = standard::pnm,
                                     .detect = pnm::detect,
                                     .open_read = pnm::cfl_open_pnm,
                                     .open_write = pnm::cfl_open_pnm_w};
    return driver;
}

} // namespace cfl

/*
 * Translates between the BMP header record in bmp_specs and the library's own view of an image:
 * data type, header fields, status record and colour table. The getters derive their answers from
 * the record, and bmp_get_format also refreshes h.bands and h.bits. The setters change memory
 * only; bmp_write_header later turns the record into bytes. The data type fixes depth, colour
 * count and compression together, so values that refine these have to follow it. Resolution and
 * aspect ratio may come in either order, because the ratio is also kept in the handle.
 */
#include <algorithm>
#include <cmath>

#include "CFL/BMP/bmp_specs.hpp"
#include "CFL/CORE/header.hpp"

namespace cfl::bmp {
namespace {

constexpr double metres_per_inch = 0.0254;
// The value is 1 / 2.54, so multiplying a count per inch by it gives a count per centimetre.
constexpr double centimetres_per_inch = 0.39370078740157477;

bool has_colour_table(const bmp_specs& s) {
    return s.bit_count != 24 && s.colours > 0;
}

// A resolution counts only if both axes are non-zero, which also keeps aspect_of from dividing by
// zero.
bool both_resolutions(const bmp_specs& s) {
    return s.kind == HeaderKind::windows && s.x_pels_per_metre != 0 && s.y_pels_per_metre != 0;
}

// The result is negative because field 8 marks dots per inch that way, and the cast drops the
// fraction: 2835 pixels per metre gives 72.009, returned as -72.
std::int32_t resolution_of(const bmp_specs& s) {
    if (!both_resolutions(s)) return 0;
    return static_cast<std::int32_t>(-(s.x_pels_per_metre * metres_per_inch));
}

double aspect_of(const bmp_specs& s) {
    if (!both_resolutions(s)) return 0.0;
    return double(s.x_pels_per_metre) / double(s.y_pels_per_metre);
}

// Run-length coding belongs to depths 4 and 8, so the other cases report 0 whatever the record
// holds.
std::int32_t compression_of(const bmp_specs& s) {
    if (s.kind == HeaderKind::os2 || s.bit_count == 1 || s.bit_count == 24) return 0;
    return static_cast<std::int32_t>(s.compression);
}

// Field 8: micrometres per pixel (positive) or dots per inch (negative) to pixels per metre.
void set_resolution(CFILE& h, bmp_specs& s, std::int32_t v) {
    if (s.kind != HeaderKind::windows) {
        s.x_pels_per_metre = s.y_pels_per_metre = 0;
        return;
    }
    // Zero stays zero, meaning no resolution. A v of 100 micrometres gives 10000 pixels per metre;
    // a v of -300 gives 300 * 100 * 0.3937 = 11811.
    std::int32_t x = 0;
    if (v > 0) x = static_cast<std::int32_t>(std::lround(1000000.0 / v));
    if (v < 0) x = static_cast<std::int32_t>(std::lround(-double(v) * 100 * centimetres_per_inch));
    s.x_pels_per_metre = s.y_pels_per_metre = x;
    // Applies a ratio stored earlier: x = 4000 with a ratio of 2 gives y = 2000.
    if (h.aspect_ratio != 0.0)
        s.y_pels_per_metre = static_cast<std::int32_t>(std::lround(x / h.aspect_ratio));
}

// Field 26: the ratio is horizontal over vertical pixels per metre.
void set_aspect(CFILE& h, bmp_specs& s, double ratio) {
    // Kept in the handle so that a resolution set later still honours it. A zero or non-finite
    // ratio makes y equal to x.
    h.aspect_ratio = ratio;
    s.y_pels_per_metre = ratio != 0.0 && std::isfinite(ratio)
                             ? static_cast<std::int32_t>(std::lround(s.x_pels_per_metre / ratio))
                             : s.x_pels_per_metre;
}

bool modifying(const CFILE& h) {
    return h.may_read() && (h.flags & flag::header_exists);
}

} // namespace

// Sets h.bands and h.bits as a side effect. An unsupported depth leaves both unchanged and still
// returns the bytes type, so the failure shows only in h.status.
int bmp_get_format(CFILE& h) {
    bmp_specs& s = specs(h);
    const bool coded = s.kind == HeaderKind::windows && s.compression != compression_none;
    int type = data_type::bytes;
    switch (s.bit_count) {
    case 1:
        h.bands = 1, h.bits = 1;
        type = coded ? data_type::bytes : data_type::bilevel;
        break;
    case 4:
    case 8:
        h.bands = 1, h.bits = s.bit_count;
        type = coded ? data_type::grey_compressed : data_type::bytes;
        break;
    case 24:
        h.bands = 3, h.bits = 8;
        type = coded ? data_type::bytes : data_type::rgb;
        break;
    default:
        h.status = status::feature_bmp;
        return type;
    }
    // Depths 4 and 8 have a compressed type of their own, so only a coded file of depth 1 or 24 is
    // refused here.
    if (coded && type == data_type::bytes) h.status = status::feature_bmp;
    return type;
}

// Returns 0 on success and 1 on refusal. For one-band byte types the depth comes from h.bits,
// which therefore has to be set first.
int bmp_set_data_type(CFILE& h, int type) {
    bmp_specs& s = specs(h);
    if (s.kind == HeaderKind::os2) return fail(h, status::feature_bmp, unit_info, __LINE__, "OS/2"), 1;
    const bool coded = type == data_type::grey_compressed;
    if (type == data_type::bilevel || type == data_type::bilevel_runs) {
        h.bands = 1, h.bits = 1;
        s.bit_count = 1, s.colours = 2, s.compression = compression_none;
    } else if (type == data_type::bytes || coded) {
        h.bands = 1;
        if (h.bits == 4 || h.bits == 8) {
            s.bit_count = static_cast<std::uint16_t>(h.bits);
            s.colours = h.bits == 4 ? 16 : 256;
            s.compression = !coded ? compression_none : h.bits == 4 ? compression_rle4 : compression_rle8;
        }
    } else if (is_three_band_type(type)) {
        // Every three-band type is stored as uncompressed 24-bit pixels.
        h.bands = 3, h.bits = 8;
        s.bit_count = 24, s.colours = 0, s.compression = compression_none;
        type = data_type::rgb;
    } else {
        return fail(h, status::feature_bmp, unit_info, __LINE__, "data type"), 1;
    }
    h.data_type = type;
    return 0;
}

int bmp_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    const bmp_specs& s = specs(h);
    v.integer = 0;
    switch (id) {
    case field::colour_table_type:
        v.integer = has_colour_table(s) ? 2 : 0;
        break;
    case field::colour_table_entries:
        v.integer = has_colour_table(s) ? s.colours : 0;
        break;
    case field::header_value_a:
        v.integer = resolution_of(s);
        break;
    case field::header_value_b:
        v.integer = s.orientation;
        break;
    case field::ratio:
        v.doubles.assign(1, aspect_of(s));
        break;
    case field::particular_3:
        v.integer = 1;
        break;
    case field::particular_1:
        v.integer = compression_of(s);
        break;
    default:
        break;
    }
    return 0;
}

int bmp_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    h.status = 0;
    bmp_specs& s = specs(h);
    const bool fixed = modifying(h);
    switch (id) {
    case field::width:
    case field::height:
        return 0; // the core sets the size
    case field::data_type:
        // On a readable handle whose header already exists the request is ignored, yet reported as
        // success.
        return fixed ? 0 : bmp_set_data_type(h, v.integer);
    case field::header_value_a:
        set_resolution(h, s, v.integer);
        return 0;
    case field::header_value_b:
        s.orientation = v.integer;
        return 0;
    case field::ratio:
        set_aspect(h, s, v.doubles.empty() ? 0.0 : v.doubles[0]);
        return 0;
    case field::particular_1:
        if (s.kind == HeaderKind::windows && s.bit_count != 1 && s.bit_count != 24)
            s.compression = static_cast<std::uint32_t>(v.integer & 0xFF);
        return 0;
    default:
        return 0;
    }
}

int bmp_get_stat(CFILE& h, cfl_stat& st) {
    const bmp_specs& s = specs(h);
    st.stat_vlt_type = has_colour_table(s) ? 2 : 0;
    st.stat_vlt_entries = has_colour_table(s) ? s.colours : 0;
    st.header_value_b = s.orientation;
    st.header_value_a = resolution_of(s);
    st.aspect_ratio = aspect_of(s);
    st.compression = compression_of(s);
    // bmp_get_format may set a status, which must not replace the caller's. It also sets h.bits,
    // so stat_bits is read after it.
    const cfl_status kept = h.status;
    st.stat_data_type = bmp_get_format(h);
    h.status = kept;
    st.stat_bits = h.bits;
    return 0;
}

int bmp_set_stat(CFILE& h, const cfl_stat& st) {
    bmp_specs& s = specs(h);
    int r = 0;
    // Has to precede bmp_set_data_type, which picks depth 4 or 8 from it.
    h.bits = st.stat_bits;
    if (!modifying(h)) {
        h.width = st.stat_width;
        h.height = st.stat_height;
        r = bmp_set_data_type(h, st.stat_data_type);
    }
    s.orientation = st.header_value_b;
    // Follows the data type call, which would overwrite the count with 16 or 256.
    if (st.stat_vlt_type != 0) s.colours = std::clamp(st.stat_vlt_entries, 0, max_colours);
    // Has to precede set_resolution, which divides by this ratio. Without a resolution the ratio
    // is dropped.
    h.aspect_ratio = st.header_value_a != 0 ? st.aspect_ratio : 0.0;
    set_resolution(h, s, st.header_value_a);
    return r;
}

int bmp_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    const bmp_specs& s = specs(h);
    // 768 bytes are 256 entries of 3, so the loop below stays inside the table for up to 256
    // colours.
    if (!has_colour_table(s) || h.colour_table.size() < 768) {
        fail(h, status::no_colour_table, unit_info, __LINE__, "bmp colour table");
        return 1;
    }
    // Scales entries to 16 bits: in an 8-bit table 255 becomes 255 << 8 = 65280.
    const int shift = 16 - h.colour_table_bits;
    out.clear();
    for (int i = 0; i < s.colours; ++i) {
        const std::uint8_t* e = h.colour_table.data() + std::int64_t{3} * i;
        out.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(e[0] << shift),
                       static_cast<std::uint16_t>(e[1] << shift), static_cast<std::uint16_t>(e[2] << shift)});
    }
    return 0;
}

} // namespace cfl::bmp

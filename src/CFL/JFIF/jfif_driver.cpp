/*
 * Fills a handle's slot table with functions for one-image JPEG files and keeps their state in
 * h.specs. On reading, the open checks the header and the decoded size, and jfif_get_line serves
 * lines from the decoded buffer. On writing the order is fixed: jfif_write_header settles type and
 * size and allocates the buffer, put_line fills it, and jfif_close codes it. Both buffers hold
 * interleaved pixels, with components as the bytes per pixel. Four-band images can be opened but
 * are refused when a line is read or a header is written.
 */
#include <algorithm>
#include <cstring>
#include <optional>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/JFIF/jfif.hpp"
#include "CFL/JFIF/jfif_codec.hpp"

namespace cfl::jfif {
namespace {

constexpr std::string_view unit_open = "CFL/JFIF/jfifopen";
constexpr std::string_view unit_info = "CFL/JFIF/jfifinfo";
constexpr std::string_view unit_get = "CFL/JFIF/jfifget";
constexpr int quality = 75;
/// The codec's limit on either side of an image.
constexpr int largest_dimension = 65500;
/// A decoded image may be this many times larger than its file (flat images compress that far).
constexpr std::int64_t largest_expansion = 2048;
// 64 MiB whatever the file's size. The ratio takes over above 32768 bytes, since 32768 * 2048 =
// 67108864.
constexpr std::int64_t always_allowed_bytes = 64 << 20;

struct jfif_specs : DriverSpecs {
    int colour_space = space_none;
    int components = 1;
    // Reading.
    DecoderHandle decoder;
    bool decoded = false;
    std::vector<std::uint8_t> image;
    // Writing: each line as whole band lines one after the other.
    std::vector<std::uint8_t> gathered;
    bool header_written = false;
};

jfif_specs& specs(CFILE& h) {
    return static_cast<jfif_specs&>(*h.specs);
}

// A handle that can read and already has a header keeps its size and type; jfif_set_stat and
// jfif_set_hdr_data ask here before changing them.
bool modifying(const CFILE& h) {
    return h.may_read() && (h.flags & flag::header_exists);
}

// In a JFIF file two bytes of start marker, two of segment marker and two of length come before
// the name, hence offset 6. Ten bytes must be readable.
Detect detect(const DetectInput& in) {
    return std::memcmp(in.bytes.data() + 6, "JFIF", 4) == 0 ? Detect::yes : Detect::no;
}

int jfif_get_format(CFILE& h) {
    switch (specs(h).colour_space) {
    case space_none:
        return 0;
    case space_grey:
        return data_type::jpeg_grey;
    case space_cmyk:
        return data_type::jpeg_rgba;
    default:
        return data_type::jpeg_rgb;
    }
}

void jfif_set_data_type(CFILE& h, int type) {
    jfif_specs& s = specs(h);
    switch (type) {
    case data_type::bytes:
    case data_type::grey_runs:
    case data_type::grey_compressed:
    case data_type::jpeg_grey:
        s.components = 1, s.colour_space = space_grey, h.data_type = data_type::jpeg_grey, h.bands = 1;
        break;
    case data_type::rgb_runs:
    case data_type::rgb_compressed:
    case data_type::rgb:
    case data_type::jpeg_rgb:
        s.components = 3, s.colour_space = space_ycbcr, h.data_type = data_type::jpeg_rgb, h.bands = 3;
        break;
    case data_type::jpeg_rgba:
    case data_type::rgba_compressed:
    case data_type::rgba:
        s.components = 4, s.colour_space = space_cmyk, h.data_type = data_type::jpeg_rgba, h.bands = 4;
        break;
    default:
        // An unlisted type leaves bands alone and is kept as bytes. When jfif_write_header passes
        // that back in, it matches the first group and the file becomes grey.
        s.components = 1, s.colour_space = space_none, h.data_type = data_type::bytes;
        break;
    }
}

bool decode_image(CFILE& h) {
    jfif_specs& s = specs(h);
    if (s.decoded) return true;
    if (!s.decoder || !finish_decoding(*s.decoder, s.image)) {
        // Dropping the decoder makes each later line fail at once instead of resuming a broken
        // decode.
        s.decoder.reset();
        fail(h, status::read_failed, unit_get, __LINE__, "JFIF");
        return false;
    }
    s.decoder.reset();
    // Has to be set, because the released decoder would otherwise count as a failure on the next
    // line.
    s.decoded = true;
    return true;
}

int jfif_get_line(CFILE& h, int band_count, Bands bands) {
    jfif_specs& s = specs(h);
    const int type = jfif_get_format(h);
    if (type != data_type::jpeg_grey && type != data_type::jpeg_rgb) {
        // The line moves on after failures as well as successes, so a caller that reads in
        // sequence stays in step.
        ++h.current_line;
        return fail(h, status::feature_jfif, unit_get, __LINE__, "JFIF"), 0;
    }
    if (!decode_image(h) || bands.empty() || !bands[0]) {
        ++h.current_line;
        if (h.status == 0) fail(h, status::no_buffer, unit_get, __LINE__, "JFIF");
        return 0;
    }
    const std::size_t w = static_cast<std::size_t>(h.width);
    const std::uint8_t* row = s.image.data() + w * std::size_t(s.components) * std::size_t(h.current_line);
    if (s.components == 1) {
        std::memcpy(bands[0], row, w);
        deliver_indexed_line(h, bands, band_count, h.width);
    } else {
        // Takes the interleaved row apart, skipping bands the caller left null; green of pixel 10
        // is byte 31.
        for (std::size_t c = 0; c < 3 && c < bands.size(); ++c)
            if (bands[c])
                for (std::size_t x = 0; x < w; ++x)
                    bands[c][x] = row[3 * x + c];
    }
    ++h.current_line;
    return h.width;
}

int jfif_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    v.integer = 0;
    if (id == field::header_value_b) v.integer = top_first;
    if (id == 26) v.doubles.assign(1, 1.0);
    if (id == field::image_count || id == 503) v.integer = 1;
    if (id == field::bits) v.integer = h.bits;
    return 0;
}

int jfif_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    h.status = 0;
    if (id == field::data_type && !modifying(h)) jfif_set_data_type(h, v.integer);
    return 0;
}

int jfif_get_stat(CFILE& h, cfl_stat& st) {
    st.stat_vlt_type = 0;
    st.stat_vlt_entries = 0;
    st.header_value_b = top_first;
    st.stat_bits = h.bits;
    return 0;
}

int jfif_set_stat(CFILE& h, const cfl_stat& st) {
    if (!modifying(h)) {
        h.width = st.stat_width;
        h.height = st.stat_height;
        jfif_set_data_type(h, st.stat_data_type);
    }
    h.bits = st.stat_bits;
    return 0;
}

int jfif_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>&) {
    return fail(h, status::no_colour_table, unit_info, __LINE__, "JFIF"), 1;
}

int jfif_set_number_of_images(CFILE& h, int) {
    return fail(h, status::feature_jfif, unit_info, __LINE__, "JFIF"), 1;
}
int jfif_set_active_image(CFILE& h, int image) {
    // The file holds one image, so 0 and below mean the one already active.
    if (image <= 0) return 0;
    return fail(h, status::feature_jfif, unit_info, __LINE__, "JFIF"), 1;
}

int jfif_seek(CFILE& h, int line) {
    return seek_to_line(h, line, "JFIF squetch");
}

int jfif_write_header(CFILE& h) {
    jfif_specs& s = specs(h);
    // The type may have been set on the handle since the open, so components and bands are worked
    // out again before they are used below.
    jfif_set_data_type(h, h.data_type);
    if (s.components == 4) return fail(h, status::feature_jfif, unit_info, __LINE__, "four-band JPEG"), 1;
    if (h.width <= 0 || h.height <= 0 || h.width > largest_dimension || h.height > largest_dimension)
        return fail(h, status::bad_image_size, unit_info, __LINE__, "JFIF size"), 1;
    // Multiplied as size_t because 65500 * 65500 * 3 = 12870750000 does not fit an int. The zero
    // fill makes lines that are never put come out black.
    s.gathered.assign(std::size_t(s.components) * std::size_t(h.width) * std::size_t(h.height), 0);
    s.header_written = true;
    h.flags |= flag::header_exists;
    return 0;
}

int put_line(CFILE& h, int band_count, Bands bands) {
    jfif_specs& s = specs(h);
    if (!s.header_written || bands.empty() || !bands[0])
        return fail(h, status::no_buffer, unit_info, __LINE__, "JFIF"), 0;
    const std::size_t w = static_cast<std::size_t>(h.width);
    // Placed by current_line, so lines may come in any order; unlike jfif_get_line, this does not
    // move current_line on.
    std::uint8_t* row = s.gathered.data() + w * std::size_t(s.components) * std::size_t(h.current_line);
    if (s.components == 1) {
        std::memcpy(row, bands[0], w);
    } else if (rgb_buffers(band_count, bands)) {
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                row[3 * x + c] = bands[c][x];
    } else {
        // When rgb_buffers declines, the first band serves all three components, which gives a
        // grey picture.
        for (std::size_t x = 0; x < w; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = bands[0][x];
    }
    return h.width;
}

void jfif_close(CFILE& h) {
    if (!h.may_write() || !h.specs) return;
    jfif_specs& s = specs(h);
    if (!s.header_written) return;
    // The codec writes from the current position, so the stream goes back to the start first. A
    // refused write shows up only here, since put_line never touches the stream.
    seek_image(h, 0);
    if (!encode(h, s.gathered.data(), h.width, h.height, s.components, quality))
        fail(h, status::write_failed, unit_open, __LINE__, "JFIF compression");
    s.gathered.clear();
}

void jfif_free_specs(CFILE& h) {
    if (!h.specs) return;
    jfif_specs& s = specs(h);
    s.decoder.reset();
    s.image.clear();
    s.gathered.clear();
}

// Both opens install the same table; put_line still refuses until jfif_write_header has run, and
// jfif_get_line fails when the open made no decoder.
void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = getline_default;
    f.Get_line = jfif_get_line;
    f.Putline = cfl_putline;
    f.Put_line = put_line;
    f.Get_hdr_data = jfif_get_hdr_data;
    f.Set_hdr_data = jfif_set_hdr_data;
    f.Get_stat = jfif_get_stat;
    f.Set_stat = jfif_set_stat;
    f.Get_vlt = jfif_get_vlt;
    f.Get_format = jfif_get_format;
    f.Wrt_hdr = jfif_write_header;
    f.Seek = jfif_seek;
    f.Rewind = rewind_to_first_line;
    f.Set_number_of_images = jfif_set_number_of_images;
    f.Set_active_image = jfif_set_active_image;
    f.Close = jfif_close;
    f.Free_specs = jfif_free_specs;
}

bool cfl_open_jfif(CFILE& h, std::string_view, bool) {
    h.standard = standard::jfif;
    h.specs = std::make_unique<jfif_specs>();
    jfif_specs& s = specs(h);
    const std::int64_t size = stream_size(h);
    seek_image(h, 0);
    StreamHeader head;
    // The decoder goes on from where the header left the stream and keeps a pointer to h, so
    // neither may move before the first line is read.
    s.decoder = start_decoding(h, head);
    if (!s.decoder) return fail(h, status::read_failed, unit_open, __LINE__, "JFIF header"), false;
    if (head.colour_space < space_grey || head.colour_space > space_cmyk)
        return fail(h, status::feature_jfif, unit_open, __LINE__, "JFIF interpretation"), false;
    // Checked before a pixel buffer is allocated: a 10000-byte file may claim up to 67108864
    // bytes, a 100000-byte file up to 204800000.
    const std::int64_t bytes = std::int64_t(head.width) * head.height * head.components;
    if (head.width <= 0 || head.height <= 0 ||
        bytes > std::max(always_allowed_bytes, size * largest_expansion))
        return fail(h, status::read_failed, unit_open, __LINE__, "JFIF size beyond the file"), false;
    h.width = head.width;
    h.height = head.height;
    s.colour_space = head.colour_space;
    s.components = head.components;
    h.bands = head.colour_space == space_grey ? 1 : head.colour_space == space_cmyk ? 4 : 3;
    h.bits = 8;
    h.tile_desc.reset();
    h.active_overview = -2;
    install_slots(h);
    return true;
}

// Returns 0 on success, where cfl_open_jfif returns true. The size is not checked until
// jfif_write_header, as jfif_set_stat may still set it.
int cfl_open_jfif_w(CFILE& h) {
    if (h.open_mode == open_mode::write_read)
        return fail(h, status::cannot_open, unit_open, __LINE__, "JFIF does not support modify"), 1;
    h.specs = std::make_unique<jfif_specs>();
    if (h.io_handle) h.io_handle->io_rewind();
    jfif_set_data_type(h, h.data_type);
    install_slots(h);
    return 0;
}

} // namespace
} // namespace cfl::jfif

namespace cfl {

const FormatDriver& jfif_driver() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const FormatDriver driver{.name = "JFIF",
                                     .standard = standard::jfif,
                                     .detect = jfif::detect,
                                     .open_read = jfif::cfl_open_jfif,
                                     .open_write = jfif::cfl_open_jfif_w};
    return driver;
}

} // namespace cfl

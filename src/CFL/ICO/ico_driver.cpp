/*
 * Reads and writes Windows icons through a table of slots that both open functions install on the
 * handle. Opening for reading parses the whole file into entries and images, and lines are then
 * served from that memory. Writing gathers colours and maps image by image, and ico_close lays
 * them all out in one pass. Both paths share the ico_specs held by the handle and index it by
 * active_image. A writer's width, height and bits live on the handle, so fill_active has to copy
 * them into the image's records before a switch or the close.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/ICO/ico.hpp"

namespace cfl::ico {
namespace {

constexpr std::string_view unit_open = "CFL/ICO/icoopen";
constexpr std::string_view unit_info = "CFL/ICO/icoinfo";
constexpr std::string_view unit_get = "CFL/ICO/icogetli";
constexpr std::string_view unit_put = "CFL/ICO/icoputli";

// Sizes in the file of the directory header, one directory entry and the bitmap header. The
// reader's bounds checks and the writer's offsets both rest on them.
constexpr int dir_bytes = 6;
constexpr int entry_bytes = 16;
constexpr int info_bytes = 40;
constexpr std::string_view size_text = "Xsize must be either 16, 32, or 64";

// One directory entry, with its fields in file order. In files written here planes and bit_count
// stay zero, because cfl_is_ico demands zeros in those bytes.
struct Entry {
    std::uint8_t width = 0, height = 0, colours = 0, reserved = 0;
    std::uint16_t planes = 0, bit_count = 0;
    std::uint32_t bytes = 0, offset = 0;
};

struct ico_image {
    // Once fill_active has run, height is twice the picture's height, as it counts both maps;
    // ico_set_active_image and ico_close halve it again. For images read from a file, the entry's
    // height is used instead.
    std::int32_t size = info_bytes, width = 0, height = 0;
    std::uint16_t planes = 1, bit_count = 4;
    std::uint32_t compression = 0, image_size = 0;
    std::int32_t x_ppm = 0, y_ppm = 0;
    std::uint32_t used = 0, important = 0;
    std::vector<std::uint8_t> colours; ///< blue, green, red per entry
    std::vector<std::uint8_t> xor_map; ///< unpadded rows, bottom row first
    std::vector<std::uint8_t> and_map; ///< unpadded rows, bottom row first
    // Set when ico_write_header has filled the record. It lets ico_putline begin an image just
    // once, and ico_close refuses to write if some images have it and others lack it.
    bool header_done = false;
};

// entries and images run in parallel and both hold count elements; ico_read_file and
// ico_init_images resize them together.
struct ico_specs : DriverSpecs {
    std::uint16_t reserved = 0, type = 1, count = 1;
    std::vector<Entry> entries;
    std::vector<ico_image> images;
};

// The cast is unchecked, so the handle must have been opened by this driver.
ico_specs& specs(CFILE& h) {
    return static_cast<ico_specs&>(*h.specs);
}

bool good_size(int v) {
    return v == 16 || v == 32 || v == 64;
}
// Eight colours are let through as well as 2 and 16, in step with format_of, which accepts 3 bits.
bool good_colours(int v) {
    return v == 2 || v == 8 || v == 16;
}

std::uint16_t le16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
// Each byte is widened before its shift, so a top byte of 128 or more does not run into the sign
// bit of an int.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Judges by the first 14 bytes: reserved 0 and type 1, then the start of the first entry. Bytes 6
// to 8 are its width, height and colour count; bytes 9 to 13 cover its reserved byte, planes and
// bit count and have to be zero. The image count in bytes 4 and 5 is left to ico_read_file.
Detect cfl_is_ico(const DetectInput& in) {
    const auto& b = in.bytes;
    if (b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0) return Detect::no;
    if (!good_size(b[6]) || !good_size(b[7]) || !good_colours(b[8])) return Detect::no;
    for (int i = 9; i <= 13; ++i)
        if (b[std::size_t(i)] != 0) return Detect::no;
    return Detect::yes;
}

// Bytes of a map row: unpadded, or padded to 32 bits.
std::int64_t row_bytes(int width, int bits, bool padded) {
    // A 16 pixel row at 1 bit takes 2 bytes raw and 4 padded. At 4 bits the accepted widths give
    // 8, 16 and 32 bytes, which need no padding.
    const std::int64_t raw = (std::int64_t(width) * bits + 7) / 8;
    return padded ? (raw + 3) / 4 * 4 : raw;
}

// Gives the data type for a bit depth. Depths other than 1, 3 and 4 still yield bytes, but set
// refused when the caller passes one; null means the caller does not want to know.
int format_of(int bit_count, cfl_status* refused) {
    if (bit_count == 1) return data_type::bilevel;
    if (bit_count != 3 && bit_count != 4 && refused) *refused = status::feature_ico;
    return data_type::bytes;
}

int ico_get_format(CFILE& h) {
    const ico_specs& s = specs(h);
    // A negative active image counts as the first, and an index past the end answers bytes instead
    // of reading outside the vector.
    const std::size_t i = std::size_t(std::max(0, h.active_image));
    if (i >= s.images.size()) return data_type::bytes;
    cfl_status refused = 0;
    const int t = format_of(s.images[i].bit_count, &refused);
    if (refused) h.status = refused;
    return t;
}

// The colour table of an image as the handle's (red, green, blue).
void take_colour_table(CFILE& h, const ico_image& im) {
    std::vector<std::uint8_t> rgb;
    // Depths above 4 bits are capped at 16 entries. The loop also stops where the stored colours
    // end, so an image without a table yields an empty list.
    const int n = 1 << std::min<int>(im.bit_count, 4);
    for (int j = 0; j < n && std::size_t{3} * j + 2 < im.colours.size(); ++j) {
        const std::size_t at = std::size_t{3} * j;
        rgb.insert(rgb.end(), {im.colours[at + 2], im.colours[at + 1], im.colours[at]});
    }
    set_colour_table(h, rgb, n);
}

// Parses all directory entries, then each image's header, colours and maps. Positions are worked
// out in 64 bits and compared with the file size before the bytes are touched, so a 32-bit offset
// near its limit cannot wrap round. The first bad image ends the whole open with false.
bool ico_read_file(CFILE& h, ico_specs& s) {
    const std::int64_t size = stream_size(h);
    std::vector<std::uint8_t> file(std::size_t(std::max<std::int64_t>(0, size)));
    seek_image(h, 0);
    // The size test has to come first: it keeps an empty or tiny file from reaching the fixed
    // offsets read below.
    if (size < dir_bytes || h.io_handle->io_read(file.data(), 1, file.size()) != file.size())
        return fail(h, status::read_failed, unit_open, __LINE__, "ICONDIR"), false;
    s.reserved = le16(&file[0]), s.type = le16(&file[2]), s.count = le16(&file[4]);
    // The entries must fit as a whole before any is read. Three images, for example, need 6 + 3 *
    // 16 = 54 bytes.
    if (s.count < 1 || dir_bytes + std::int64_t(s.count) * entry_bytes > size)
        return fail(h, status::read_failed, unit_open, __LINE__, "ICONDIRENTRY"), false;
    s.entries.resize(s.count);
    s.images.resize(s.count);
    for (std::size_t i = 0; i < s.count; ++i) {
        const std::uint8_t* p = &file[std::size_t(dir_bytes) + i * entry_bytes];
        Entry& e = s.entries[i];
        e = {p[0], p[1], p[2], p[3], le16(p + 4), le16(p + 6), le32(p + 8), le32(p + 12)};
    }
    for (std::size_t i = 0; i < s.count; ++i) {
        const Entry& e = s.entries[i];
        ico_image& im = s.images[i];
        if (std::int64_t(e.offset) + info_bytes > size)
            return fail(h, status::read_failed, unit_open, __LINE__, "BITMAPINFOHEADER"), false;
        const std::uint8_t* p = &file[e.offset];
        im.size = std::int32_t(le32(p)), im.width = std::int32_t(le32(p + 4)),
        im.height = std::int32_t(le32(p + 8));
        im.planes = le16(p + 12), im.bit_count = le16(p + 14);
        im.compression = le32(p + 16), im.image_size = le32(p + 20);
        im.x_ppm = std::int32_t(le32(p + 24)), im.y_ppm = std::int32_t(le32(p + 28));
        im.used = le32(p + 32), im.important = le32(p + 36);
        // Images that do not fit the driver's record (wider than 64, deeper than 4 bits, coded) are
        // refused rather than guessed at.
        if (!good_size(e.width) || !good_size(e.height) || im.bit_count < 1 || im.bit_count > 4 ||
            im.compression != 0)
            return fail(h, status::feature_ico, unit_open, __LINE__, "BITMAPINFOHEADER"), false;
        const int n = 1 << im.bit_count;
        // A header longer than 40 bytes is skipped in full, while a smaller or negative size
        // counts as 40. An overlong one fails the next check, as the colours would then lie past
        // the end.
        std::int64_t at = std::int64_t(e.offset) + std::max<std::int64_t>(info_bytes, im.size);
        if (at + std::int64_t{4} * n > size)
            return fail(h, status::read_failed, unit_open, __LINE__, "XOR MAP"), false;
        im.colours.resize(std::size_t{3} * n);
        // The file keeps four bytes per colour; the fourth is dropped here and written back as
        // zero by ico_close.
        for (int j = 0; j < n; ++j)
            std::copy_n(&file[std::size_t(at + std::int64_t{4} * j)], 3,
                        im.colours.begin() + std::int64_t{3} * j);
        at += std::int64_t{4} * n;
        // Rows padded to 32 bits, as is usual, or unpadded: whichever the image's byte count (or,
        // failing that, the file) holds.
        const std::int64_t maps_padded =
            e.height * (row_bytes(e.width, im.bit_count, true) + row_bytes(e.width, 1, true));
        const std::int64_t maps_raw =
            e.height * (row_bytes(e.width, im.bit_count, false) + row_bytes(e.width, 1, false));
        // What the entry's byte count leaves for the maps after header and colours. For 16 x 16 at
        // 4 bits, 40 + 64 bytes come first: a count of 296 leaves 192 = 16 * (8 + 4), so padded,
        // and 264 leaves 160 = 16 * (8 + 2), so unpadded. A count matching neither falls back on
        // padded rows if the file has room for them.
        const std::int64_t given = std::int64_t(e.bytes) - (at - e.offset);
        const bool padded = given >= maps_padded || (given != maps_raw && at + maps_padded <= size);
        const std::int64_t xr = row_bytes(e.width, im.bit_count, padded), ar = row_bytes(e.width, 1, padded);
        if (at + e.height * (xr + ar) > size)
            return fail(h, status::read_failed, unit_open, __LINE__, "XOR MAP"), false;
        // In memory rows are unpadded whatever the file used, so the source steps by xr or ar and
        // the target by xw or aw.
        const std::int64_t xw = row_bytes(e.width, im.bit_count, false), aw = row_bytes(e.width, 1, false);
        im.xor_map.resize(std::size_t(xw * e.height));
        im.and_map.resize(std::size_t(aw * e.height));
        for (int y = 0; y < e.height; ++y)
            std::copy_n(&file[std::size_t(at + y * xr)], xw, im.xor_map.begin() + y * xw);
        // The transparency map follows directly on the colour map, so the position moves on by the
        // rows as stored in the file, padding included.
        at += e.height * xr;
        for (int y = 0; y < e.height; ++y)
            std::copy_n(&file[std::size_t(at + y * ar)], aw, im.and_map.begin() + y * aw);
    }
    return true;
}

// Delivers the current line of a 4-bit image and advances the line, returning the pixel count or 0
// on failure. Colour indices are first unpacked into the first buffer, even when the caller wants
// red, green and blue; deliver_indexed_line then takes over from there.
int ico_get_line(CFILE& h, int band_count, Bands bands) {
    h.status = 0;
    ico_specs& s = specs(h);
    const bool rgb = rgb_buffers(band_count, bands);
    if (!rgb && !(one_band_buffers(band_count, bands) && !bands.empty() && bands[0]))
        return fail(h, status::feature_ico, unit_get, __LINE__, "ico buffers"), 0;
    if (h.data_type != data_type::bytes && h.data_type != data_type::bilevel_runs)
        return fail(h, status::bad_data, unit_get, __LINE__, "ico data type"), 0;
    const ico_image& im = s.images[std::size_t(h.active_image)];
    if (im.bit_count != 4) return fail(h, status::feature_ico, unit_get, __LINE__, "ico bits"), 0;
    if (h.current_line < 0 || h.current_line >= h.height)
        return fail(h, status::past_end, unit_get, __LINE__, "ico line"), 0;
    const std::int64_t rb = row_bytes(h.width, 4, false);
    const std::uint8_t* row = im.xor_map.data() + (h.height - 1 - h.current_line) * rb;
    for (int x = 0; x < h.width; ++x) {
        const std::uint8_t b = row[x / 2];
        // The left pixel of each pair sits in the high four bits: byte 0x3A gives index 3, then
        // 10.
        bands[0][x] = std::uint8_t(x % 2 ? b & 15 : b >> 4);
    }
    ++h.current_line;
    deliver_indexed_line(h, bands, band_count, h.width);
    return h.width;
}

int ico_seek(CFILE& h, int line) {
    return seek_to_line(h, line, "ico squetch");
}

int bits_of_image(const ico_image& im) {
    return im.bit_count;
}

// Answers the fields this format knows for the active image. An unknown field is not an error: it
// returns 0 with the integer cleared.
int ico_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    ico_specs& s = specs(h);
    const ico_image& im = s.images[std::size_t(h.active_image)];
    v.integer = 0;
    switch (id) {
    case field::matrix:
        v.doubles.assign(16, 0.0);
        return 0;
    case field::colour_table_type:
        v.integer = 2;
        return 0;
    case field::colour_table_entries:
        v.integer = 1 << bits_of_image(im);
        return 0;
    case field::header_value_b:
        v.integer = top_first;
        return 0;
    case field_and_map:
        // The accepted widths fill whole bytes at 1 bit, so the unpadded rows join without gaps
        // and 32 x 32 pixels make 128 bytes. The smaller length wins, so a map not yet sized gives
        // a shorter text.
        v.text.assign(reinterpret_cast<const char*>(im.and_map.data()),
                      std::min<std::size_t>(im.and_map.size(), (std::size_t(h.width) * h.height + 7) / 8));
        return 0;
    default:
        return 0;
    }
}

// Both maps come out zeroed at the handle's present size; whatever they held is lost.
void size_image_maps(CFILE& h, ico_image& im) {
    im.xor_map.assign(std::size_t(row_bytes(h.width, std::max(1, h.bits), false) * h.height), 0);
    im.and_map.assign(std::size_t(row_bytes(h.width, 1, false) * h.height), 0);
}

int ico_set_data_type(CFILE& h, int type) {
    if (type != data_type::bilevel && type != data_type::bytes)
        return fail(h, status::bad_data, unit_info, __LINE__, size_text), 1;
    // The depth is kept on the handle and in the image record, and the two must agree: fill_active
    // reads the handle, while the colour count is taken from the record.
    h.bits = type == data_type::bilevel ? 1 : 4;
    h.bands = 1;
    h.data_type = type;
    specs(h).images[std::size_t(h.active_image)].bit_count = std::uint16_t(h.bits);
    return 0;
}

// Sets size, type or transparency map of the active image. In modify mode size and type requests
// are passed over with success, and unknown fields are likewise accepted without effect.
int ico_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    ico_specs& s = specs(h);
    h.status = 0;
    const bool modifying = h.open_mode == open_mode::modify;
    ico_image& im = s.images[std::size_t(h.active_image)];
    Entry& e = s.entries[std::size_t(h.active_image)];
    switch (id) {
    case field::width:
    case field::height:
        if (modifying) return 0;
        if (!good_size(v.integer)) {
            // The library has taken the value already: the image keeps its size.
            (id == field::width ? h.width : h.height) = id == field::width ? e.width : e.height;
            return fail(h, status::bad_field_value, unit_info, __LINE__, size_text), 1;
        }
        if (id == field::width) {
            h.width = im.width = v.integer;
            e.width = std::uint8_t(v.integer);
        } else {
            h.height = im.height = v.integer;
            e.height = std::uint8_t(v.integer);
        }
        return 0;
    case field::data_type:
        if (modifying) return 0;
        return ico_set_data_type(h, v.integer);
    case field_and_map: {
        const std::size_t n = (std::size_t(h.width) * h.height + 7) / 8;
        // A text shorter than the map leaves the remaining bits zero, and a longer one is cut off
        // at the map's length.
        im.and_map.assign(n, 0);
        std::copy_n(v.text.begin(), std::min(n, v.text.size()), im.and_map.begin());
        return 0;
    }
    default:
        return 0;
    }
}

int ico_get_stat(CFILE& h, cfl_stat& st) {
    const ico_image& im = specs(h).images[std::size_t(h.active_image)];
    st.stat_vlt_type = 2;
    st.stat_vlt_entries = 1 << bits_of_image(im);
    st.stat_bits = bits_of_image(im);
    st.header_value_b = top_first;
    return 0;
}

int ico_set_stat(CFILE& h, const cfl_stat& st) {
    if (h.open_mode != open_mode::modify) {
        // Both sizes are checked before either is stored, so a bad height does not leave a new
        // width behind.
        if (!good_size(st.stat_width) || !good_size(st.stat_height))
            return fail(h, status::bad_field_value, unit_info, __LINE__, size_text), 1;
        HdrValue v;
        v.integer = st.stat_width;
        if (ico_set_hdr_data(h, field::width, v)) return 1;
        v.integer = st.stat_height;
        if (ico_set_hdr_data(h, field::height, v)) return 1;
        if (ico_set_data_type(h, st.stat_data_type)) return 1;
    }
    return 0;
}

// Lists index, red, green and blue, turning the stored blue-first order round. Each 8-bit level
// moves to the high byte of 16, so 255 becomes 65280. Before a writer's header is made there are
// no colours and the list is empty.
int ico_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    const ico_image& im = specs(h).images[std::size_t(h.active_image)];
    out.clear();
    const int n = 1 << bits_of_image(im);
    for (int j = 0; j < n && std::size_t{3} * j + 2 < im.colours.size(); ++j)
        out.push_back({std::uint16_t(j), std::uint16_t(im.colours[std::size_t{3} * j + 2] << 8),
                       std::uint16_t(im.colours[std::size_t{3} * j + 1] << 8),
                       std::uint16_t(im.colours[std::size_t{3} * j] << 8)});
    return 0;
}

// The colours written: the caller's table when there is one, else a ramp from black to white (a set
// bilevel bit black, as the library draws it).
void writer_colours(CFILE& h, ico_image& im) {
    const int n = 1 << im.bit_count;
    const std::vector<std::uint8_t> t = writer_colour_table(h);
    im.colours.assign(std::size_t{3} * n, 0);
    for (int j = 0; j < n; ++j) {
        std::uint8_t r = 0, g = 0, b = 0;
        if (!t.empty()) {
            // A table from the caller is indexed for all n colours, so it must hold at least 3 * n
            // bytes.
            r = t[std::size_t{3} * j], g = t[std::size_t{3} * j + 1], b = t[std::size_t{3} * j + 2];
        } else {
            // With 16 colours the ramp climbs in steps of 17, from 0 to 255. With two it is
            // reversed: index 0 is white and index 1 black.
            const int level = n == 2 ? (j ? 0 : 255) : j * 255 / (n - 1);
            r = g = b = std::uint8_t(level);
        }
        im.colours[std::size_t{3} * j] = b, im.colours[std::size_t{3} * j + 1] = g;
        im.colours[std::size_t{3} * j + 2] = r;
    }
}

// Size of both maps as ico_close writes them, padding included: 32 x 32 at 4 bits gives 32 * (16 +
// 4) = 640 bytes.
std::uint32_t image_bytes(int width, int height, int bits) {
    return std::uint32_t(height * (row_bytes(width, bits, true) + row_bytes(width, 1, true)));
}

// Fills the active directory entry and image record from the handle.
int fill_active(CFILE& h) {
    ico_specs& s = specs(h);
    ico_image& im = s.images[std::size_t(h.active_image)];
    Entry& e = s.entries[std::size_t(h.active_image)];
    if (!good_size(h.width) || !good_size(h.height))
        return fail(h, status::bad_field_value, unit_info, __LINE__, size_text), 1;
    if (h.bits != 1 && h.bits != 4) return fail(h, status::feature_ico, unit_info, __LINE__, "ico bits"), 1;
    const int n = 1 << h.bits;
    // The byte count has to match exactly what ico_close emits for the image, since the offsets of
    // later images are summed from it. For 32 x 32 at 4 bits it is 40 + 64 + 640 = 744. The offset
    // stays 0 until the close, when all sizes are known.
    e = {std::uint8_t(h.width),
         std::uint8_t(h.height),
         std::uint8_t(n),
         0,
         0,
         0,
         std::uint32_t(info_bytes + 4 * n) + image_bytes(h.width, h.height, h.bits),
         0};
    im.size = info_bytes, im.width = h.width, im.height = h.height * 2, im.planes = 1;
    im.bit_count = std::uint16_t(h.bits), im.compression = 0;
    im.image_size = image_bytes(h.width, h.height, h.bits);
    im.x_ppm = im.y_ppm = 0, im.used = im.important = 0;
    return 0;
}

// Completes the active image's record in memory; nothing reaches the file yet. fill_active must
// run first, as writer_colours takes the number of colours from the bit depth it sets.
int ico_write_header(CFILE& h) {
    if (!h.may_write()) return fail(h, status::needs_write, unit_info, __LINE__), 1;
    if (fill_active(h)) return 1;
    ico_image& im = specs(h).images[std::size_t(h.active_image)];
    writer_colours(h, im);
    // Maps are renewed only when the size no longer fits, so a repeated call with the same size
    // and depth keeps the pixels already put.
    if (im.xor_map.size() != std::size_t(row_bytes(h.width, h.bits, false) * h.height))
        size_image_maps(h, im);
    im.header_done = true;
    h.flags |= flag::header_exists;
    return 0;
}

// Packs one line into the active image's colour map and returns the width, or 0 on failure. The
// first line put also creates the header, so size and data type should be settled by then.
int ico_putline(CFILE& h, int band_count, Bands bands) {
    h.status = 0;
    if (!h.may_write()) return fail(h, status::needs_write, unit_put, __LINE__), 0;
    if (!one_band_buffers(band_count, bands) || bands.empty() || !bands[0])
        return fail(h, status::feature_ico, unit_put, __LINE__, "ico buffers"), 0;
    ico_image& im = specs(h).images[std::size_t(h.active_image)];
    if (!im.header_done && ico_write_header(h) != 0) return 0;
    if (h.current_line < 0 || h.current_line >= h.height)
        return fail(h, status::past_end, unit_put, __LINE__, "ico putline"), 0;
    const std::int64_t rb = row_bytes(h.width, im.bit_count, false);
    std::uint8_t* row = im.xor_map.data() + (h.height - 1 - h.current_line) * rb;
    if (im.bit_count == 4) {
        // Two indices go into one byte, the left one high: 3 and 10 give 0x3A. Bits above the low
        // four are dropped. The accepted widths are even, so reading x + 1 stays inside the row.
        for (int x = 0; x < h.width; x += 2)
            row[x / 2] = std::uint8_t((bands[0][x] & 15) << 4 | (bands[0][x + 1] & 15));
    } else if (im.bit_count == 1) {
        // For bilevel data the buffer is taken as 16-bit values, not as one byte per pixel, so it
        // must be suitable for that type.
        bilevel_to_packed(reinterpret_cast<const std::uint16_t*>(bands[0]), row, h.width, false);
    } else {
        return fail(h, status::feature_ico, unit_put, __LINE__, "ico bits"), 0;
    }
    return h.width;
}

int putline_slot(CFILE& h, int band_count, Bands bands) {
    const int r = ico_putline(h, band_count, bands);
    return r;
}

int ico_get_number_of_images(CFILE& h) {
    return (h.flags & flag::multi_image) ? specs(h).count : 1;
}

void ico_init_images(ico_specs& s) {
    s.reserved = 0, s.type = 1;
    s.entries.assign(s.count, Entry{});
    s.images.assign(s.count, ico_image{});
}

int ico_set_number_of_images(CFILE& h, int count) {
    // Only a write-only handle can change the count; for others the request is ignored and
    // reported as success.
    if (!h.may_write() || h.may_read()) return 0;
    if (count < 1 || count > 0xFFFF)
        return fail(h, status::bad_field_value, unit_info, __LINE__, "ico count"), 1;
    ico_specs& s = specs(h);
    s.count = std::uint16_t(count);
    // Every entry and image is replaced by a blank one, so a count set after lines were put throws
    // them away.
    ico_init_images(s);
    if (count > 1) h.flags |= flag::multi_image;
    h.active_image = 0;
    return 0;
}

// Makes another image active and starts again at its first line. Write-only handles save the image
// being left and restore the chosen one if it was begun; other handles load size, depth and
// colours from the parsed file.
int ico_set_active_image(CFILE& h, int index) {
    ico_specs& s = specs(h);
    if (index < 0 || index >= s.count)
        return fail(h, status::no_such_image, unit_info, __LINE__, "ico image"), 1;
    h.current_line = 0;
    if (h.may_write() && !h.may_read()) {
        // The handle's values belong to the old image until this point, so they must be saved
        // before active_image changes. If that fails, the switch does not happen.
        if (s.images[std::size_t(h.active_image)].header_done && fill_active(h)) return 1;
        h.active_image = index;
        const ico_image& im = s.images[std::size_t(index)];
        // An image not yet begun has no size of its own, and the handle keeps the previous one as
        // a starting value.
        if (im.header_done) h.width = im.width, h.height = im.height / 2, h.bits = im.bit_count;
        h.bands = 1;
        return 0;
    }
    const Entry& e = s.entries[std::size_t(index)];
    const ico_image& im = s.images[std::size_t(index)];
    h.active_image = index;
    h.width = e.width, h.height = e.height, h.bits = im.bit_count, h.bands = 1;
    cfl_status refused = 0;
    h.data_type = format_of(im.bit_count, &refused);
    // Each image has its own colours.
    take_colour_table(h, im);
    return 0;
}

// Writes the finished file, for write-only handles alone. All images have to be complete, because
// the directory at the front needs every size; otherwise an error is reported and nothing is
// written.
void ico_close(CFILE& h) {
    if (!h.specs || !h.may_write() || h.may_read() || !h.io_handle) return;
    ico_specs& s = specs(h);
    // Images left earlier were saved by ico_set_active_image, but the last active one still has to
    // be brought up to date here.
    if (s.images[std::size_t(h.active_image)].header_done && fill_active(h)) return;
    // A writer closed before any image was begun leaves the file empty, without complaint.
    if (std::none_of(s.images.begin(), s.images.end(), [](const ico_image& im) { return im.header_done; }))
        return;
    for (const ico_image& im : s.images)
        if (!im.header_done)
            return fail(h, status::write_failed, unit_put, __LINE__, "ico image never written");
    std::vector<std::uint8_t> out;
    put_le16(out, s.reserved), put_le16(out, s.type), put_le16(out, s.count);
    // Image data starts after the directory. With two images the first lies at 6 + 2 * 16 = 38,
    // and if it takes 744 bytes the second lies at 782.
    std::uint32_t offset = std::uint32_t(dir_bytes + entry_bytes * s.count);
    for (std::size_t i = 0; i < s.count; ++i) {
        Entry& e = s.entries[i];
        e.offset = offset;
        offset += e.bytes;
        out.insert(out.end(), {e.width, e.height, e.colours, e.reserved});
        put_le16(out, e.planes), put_le16(out, e.bit_count), put_le32(out, e.bytes), put_le32(out, e.offset);
    }
    for (std::size_t i = 0; i < s.count; ++i) {
        const ico_image& im = s.images[i];
        const int w = im.width, ht = im.height / 2;
        for (const std::uint32_t v :
             {std::uint32_t(im.size), std::uint32_t(im.width), std::uint32_t(im.height)})
            put_le32(out, v);
        put_le16(out, im.planes), put_le16(out, im.bit_count);
        for (const std::uint32_t v : {im.compression, im.image_size, std::uint32_t(im.x_ppm),
                                      std::uint32_t(im.y_ppm), im.used, im.important})
            put_le32(out, v);
        for (std::size_t j = 0; j + 2 < im.colours.size(); j += 3)
            out.insert(out.end(), {im.colours[j], im.colours[j + 1], im.colours[j + 2], 0});
        // Adds the padding that the maps lack in memory: a 16 pixel transparency row has 2 bytes
        // and gets 2 zero bytes more. The row order is kept, since the maps are already bottom row
        // first.
        const auto put_map = [&](const std::vector<std::uint8_t>& map, int bits) {
            const std::int64_t raw = row_bytes(w, bits, false), padded = row_bytes(w, bits, true);
            for (int y = 0; y < ht; ++y) {
                out.insert(out.end(), map.begin() + y * raw, map.begin() + (y + 1) * raw);
                out.insert(out.end(), std::size_t(padded - raw), 0);
            }
        };
        put_map(im.xor_map, im.bit_count);
        put_map(im.and_map, 1);
    }
    seek_image(h, 0);
    write_all(h, out, unit_open, __LINE__);
}

void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = getline_default;
    f.Get_line = ico_get_line;
    f.Putline = putline_slot;
    f.Get_hdr_data = ico_get_hdr_data;
    f.Set_hdr_data = ico_set_hdr_data;
    f.Get_stat = ico_get_stat;
    f.Set_stat = ico_set_stat;
    f.Get_vlt = ico_get_vlt;
    f.Get_format = ico_get_format;
    f.Wrt_hdr = ico_write_header;
    f.Seek = ico_seek;
    f.Rewind = rewind_to_first_line;
    f.Get_number_of_images = ico_get_number_of_images;
    f.Set_number_of_images = ico_set_number_of_images;
    f.Set_active_image = ico_set_active_image;
    f.Close = ico_close;
}

bool cfl_open_ico(CFILE& h, std::string_view, bool) {
    h.specs = std::make_unique<ico_specs>();
    ico_specs& s = specs(h);
    if (!ico_read_file(h, s)) return false;
    // The first image always exists here, as ico_read_file refuses a count of zero.
    const ico_image& im = s.images[0];
    h.status = 0;
    // Passing null leaves the status clear: an unusual depth does not stop the open, and
    // ico_get_format reports it when asked.
    h.data_type = format_of(im.bit_count, nullptr);
    h.bits = im.bit_count, h.bands = 1;
    h.width = s.entries[0].width, h.height = s.entries[0].height;
    take_colour_table(h, im);
    if (s.count > 1) h.flags |= flag::multi_image;
    h.standard = standard::icon;
    h.active_overview = -2;
    h.active_image = 0;
    install_slots(h);
    return true;
}

int cfl_open_ico_w(CFILE& h) {
    h.specs = std::make_unique<ico_specs>();
    ico_specs& s = specs(h);
    // One blank image is set up at once, so the slots have a valid active image even if the caller
    // never sets a count.
    s.count = 1;
    ico_init_images(s);
    if (h.io_handle) h.io_handle->io_rewind();
    h.active_image = 0;
    // A new icon starts as 4-bit bytes, matching the default depth of the image record. Its width
    // and height must still be set to accepted sizes before the first line.
    h.bits = 4, h.bands = 1, h.data_type = data_type::bytes;
    install_slots(h);
    return 0;
}

} // namespace
} // namespace cfl::ico

namespace cfl {

const FormatDriver& ico_driver() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const FormatDriver driver{.name = "Windows icon",
                                     .standard = standard::icon,
                                     .detect = ico::cfl_is_ico,
                                     .open_read = ico::cfl_open_ico,
                                     .open_write = ico::cfl_open_ico_w};
    return driver;
}

} // namespace cfl

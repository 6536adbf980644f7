/*
 * Opens TARGA files, keeps their header state and writes it back. cfl_open_tga parses the header
 * into a tga_specs owned by the handle; cfl_open_tga_w starts from a fresh one, which the setters
 * change and tga_write_header puts into the file. Both install the same slots, through which the
 * line, header, stat and colour table functions are reached. Image type, map flag, depth and
 * run-length choice depend on one another, so the setters and tga_write_header adjust them
 * together, and tga_get_format turns them back into the core's data type, bands and bits.
 */
#include <algorithm>
#include <cstring>

#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/TARGA/targa.hpp"
#include "CFL/TARGA/targa_specs.hpp"
#include "base/bytes.hpp"

namespace cfl::targa {
namespace {

// Header fields of the format beyond the core's names.
namespace targa_field {
// These ids are accepted by tga_set_hdr_data only; tga_get_hdr_data has no case for them.
constexpr int map_type = 600;
constexpr int map_first = 601;
constexpr int map_length = 602;
constexpr int map_entry_size = 603;
constexpr int x_origin = 604;
constexpr int y_origin = 605;
constexpr int descriptor = 606;
constexpr int id_length = 607;
constexpr int id_text = 608;
constexpr int depth = 609;
} // namespace targa_field

/// A run-length pixel packet of at most 4 bytes covers up to 128 pixels.
constexpr std::int64_t rle_pixels_per_byte = 64;

// Looks at the map type and image type bytes alone; sizes, depth and offsets are checked later by
// read_header.
Detect cfl_is_tga(const DetectInput& in) {
    const int map = in.bytes[1], type = in.bytes[2];
    const bool known = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    return (map == 0 || map == 1) && known ? Detect::yes : Detect::no;
}

// Bit 0x20 says that the top row comes first, bit 0x10 that pixels run from right to left. The
// four combinations map to the codes 4 to 7, and orientation_bits_of is the inverse.
int orientation_code(std::uint8_t descriptor) {
    switch (descriptor & orientation_bits) {
    case 0x00:
        return 6;
    case 0x10:
        return 7;
    case 0x20:
        return 4;
    default:
        return 5;
    }
}

// Code 6 and every code outside 4 to 7 give no bits, which is the bottom row first, left to right.
std::uint8_t orientation_bits_of(int code) {
    switch (code) {
    case 4:
        return 0x20;
    case 5:
        return 0x30;
    case 7:
        return 0x10;
    default:
        return 0x00;
    }
}

// True for a readable handle whose header already exists. Changes of size and data type are then
// ignored by the setters, because the stored pixels are already laid out for the old ones.
bool modifying(const CFILE& h) {
    return h.may_read() && (h.flags & flag::header_exists);
}

// 16-bit colour: red in bits 10-14, green 5-9, blue 0-4.
void unpack_map(CFILE& h, const tga_specs& s, const std::vector<std::uint8_t>& map) {
    const int size = (s.map_entry_size + 7) / 8;
    // Always a full table of 256 colours; entries that the file's map does not cover stay black.
    std::vector<std::uint8_t> rgb(std::int64_t{3} * 256, 0);
    for (int n = 0; n < s.map_length; ++n) {
        // The first stored entry belongs to index map_first, not to 0: with map_first 16, the
        // file's entry 0 becomes colour 16. Entries that would land past 255 are dropped.
        const int index = s.map_first + n;
        if (index >= 256) break;
        const std::uint8_t* e = map.data() + std::size_t(n) * size;
        std::uint8_t* t = rgb.data() + std::int64_t{3} * index;
        if (size == 2) {
            const int w = e[0] | e[1] << 8;
            t[0] = std::uint8_t(w >> 10 & 0x1F), t[1] = std::uint8_t(w >> 5 & 0x1F),
            t[2] = std::uint8_t(w & 0x1F);
        } else {
            t[0] = e[2], t[1] = e[1], t[2] = e[0];
        }
    }
    set_colour_table(h, rgb, 256);
    // Colours from 16-bit entries keep their 5-bit values, so the table's width is recorded for
    // tga_get_vlt to scale them.
    h.colour_table_bits = size == 2 ? 5 : 8;
}

// Fills the specs, the size and the colour table, or returns false with the status set. The order
// matters: the id and the map can only be found and read once the fixed fields before them have
// been checked.
bool read_header(CFILE& h, tga_specs& s) {
    const std::int64_t size = stream_size(h);
    std::uint8_t head[header_bytes];
    seek_image(h, 0);
    if (size < footer_bytes || h.io_handle->io_read(head, 1, sizeof head) != sizeof head)
        return fail(h, status::read_failed, unit_open, __LINE__, "targa header"), false;
    base::ByteReader in(head);
    s.id_length = in.u8();
    s.map_type = in.u8();
    s.image_type = in.u8();
    s.map_first = in.u16le();
    s.map_length = in.u16le();
    s.map_entry_size = in.u8();
    s.x_origin = in.u16le();
    s.y_origin = in.u16le();
    const int width = in.u16le(), height = in.u16le();
    s.depth = in.u8();
    s.descriptor = in.u8();
    // A 15-bit entry takes two bytes and has the same colour bits as a 16-bit one, so both are
    // treated alike from here on.
    if (s.map_entry_size == 15) s.map_entry_size = 16;
    // The map fields are checked only if a map is present; without one their values are not used
    // for the layout.
    const bool map_ok =
        s.map_type == 0 || (s.map_length <= largest_map &&
                            (s.map_entry_size == 16 || s.map_entry_size == 24 || s.map_entry_size == 32));
    const bool depth_ok = s.depth == 8 || s.depth == 16 || s.depth == 24 || s.depth == 32;
    if (!map_ok || width < 1 || width > largest_side || height < 1 || height > largest_side || !depth_ok ||
        s.descriptor >= 64)
        return fail(h, status::read_failed, unit_open, __LINE__, "targa header"), false;
    s.id.resize(s.id_length);
    if (s.id_length && h.io_handle->io_read(s.id.data(), 1, s.id.size()) != s.id.size())
        return fail(h, status::read_failed, unit_open, __LINE__, "targa id"), false;
    // The id follows the 18-byte header, then come the map and the pixels. With a 10-byte id and
    // 256 entries of 24 bits, the map starts at 28 and the pixels at 28 + 768 = 796.
    s.map_offset = header_bytes + s.id_length;
    const std::int64_t map_bytes = s.map_type ? std::int64_t(s.map_length) * ((s.map_entry_size + 7) / 8) : 0;
    s.data_offset = static_cast<std::uint32_t>(s.map_offset + map_bytes);
    if (s.map_offset > size - footer_bytes || s.data_offset > size - footer_bytes)
        return fail(h, status::read_failed, unit_open, __LINE__, "targa offsets"), false;
    const bool coded = s.image_type >= type_mapped_rle;
    // The densest packet is a head and one 8-bit pixel: 2 bytes for 128 pixels, or 64 a byte. So
    // 1000 bytes of data can hold at most about 64000 pixels, and a header claiming far more is
    // refused before decode_rle allocates room for them.
    if (coded && std::int64_t(width) * height > (size - s.data_offset) * rle_pixels_per_byte + 128)
        return fail(h, status::read_failed, unit_open, __LINE__, "targa image beyond the file"), false;
    h.width = width;
    h.height = height;
    if (s.map_type) {
        std::vector<std::uint8_t> map(static_cast<std::size_t>(map_bytes));
        seek_image(h, s.map_offset);
        if (h.io_handle->io_read(map.data(), 1, map.size()) != map.size())
            return fail(h, status::read_failed, unit_open, __LINE__, "targa colour map"), false;
        unpack_map(h, s, map);
    }
    return true;
}

bool cfl_open_tga(CFILE& h, std::string_view, bool) {
    h.specs = std::make_unique<tga_specs>();
    tga_specs& s = specs(h);
    if (!read_header(h, s)) return false;
    h.standard = standard::targa;
    h.active_overview = -2;
    // Called for the bands and bits it sets. The status is cleared afterwards, so an image type it
    // does not accept does not make the open itself fail.
    tga_get_format(h);
    h.status = 0;
    install_slots(h);
    seek_image(h, s.data_offset);
    return true;
}

// No header is written at this point; that waits for tga_write_header, when size, type and colours
// have been set.
int cfl_open_tga_w(CFILE& h) {
    h.specs = std::make_unique<tga_specs>();
    if (h.io_handle) h.io_handle->io_rewind();
    install_slots(h);
    return 0;
}

// Returns 0, or 1 for an unsupported type. The compressed types force run-length coding, while the
// plain ones leave an earlier choice as it is. The image type also depends on the map flag, so a
// change of that flag has to come through here again, as set_map does.
int tga_set_data_type(CFILE& h, int type) {
    tga_specs& s = specs(h);
    switch (type) {
    case data_type::bytes:
    case data_type::grey_compressed:
        h.bands = 1;
        if (h.bits == 8) s.depth = 8;
        if (type == data_type::grey_compressed) s.choice = choice_rle;
        s.image_type =
            std::uint8_t(type == data_type::bytes ? (s.map_type ? type_mapped : type_grey)
                                                  : (s.map_type ? type_mapped_rle : type_grey_rle));
        break;
    case data_type::rgb_compressed:
    case data_type::rgb:
        h.bands = 3;
        if (h.bits == 8) s.depth = 24;
        if (type == data_type::rgb_compressed) s.choice = choice_rle;
        s.image_type = type == data_type::rgb ? type_true_colour : type_true_colour_rle;
        break;
    default:
        fail(h, status::feature_tga, unit_info, __LINE__, "targa data type");
        return 1;
    }
    h.data_type = type;
    return 0;
}

// Switches the colour map on or off; a map set here has 24-bit entries.
void set_map(CFILE& h, tga_specs& s, bool present, int length) {
    s.map_type = present ? 1 : 0;
    s.map_length = present ? static_cast<std::uint16_t>(length) : 0;
    s.map_entry_size = present ? 24 : 0;
    // For 8-bit data the image type differs between mapped and grey, so it must follow the new
    // flag. Colour types do not depend on it.
    if (h.data_type == data_type::bytes || h.data_type == data_type::grey_compressed)
        tga_set_data_type(h, h.data_type);
}

int tga_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    const tga_specs& s = specs(h);
    // Zeroed first, so an id without a case below gives 0, still with a return value of success.
    v.integer = 0;
    switch (id) {
    case field::colour_table_type:
        v.integer = s.map_type ? 2 : 0;
        break;
    case field::colour_table_entries:
        v.integer = s.map_type ? s.map_length : 0;
        break;
    case field::header_value_b:
        v.integer = orientation_code(s.descriptor);
        break;
    case field::ratio:
        v.doubles.assign(1, 1.0);
        break;
    case field::particular_3:
        v.integer = 1;
        break;
    case field::particular_1:
        v.integer = s.choice;
        break;
    default:
        break;
    }
    return 0;
}

// Ids not handled here are ignored and return 0. Some fields depend on the order of calls: the id
// length must be set before its text, and the descriptor before the orientation.
int tga_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    h.status = 0;
    tga_specs& s = specs(h);
    const int x = v.integer;
    switch (id) {
    case field::data_type:
        return modifying(h) ? 0 : tga_set_data_type(h, x);
    case field::colour_table_type:
    case targa_field::map_type:
        set_map(h, s, x != 0, 256);
        return 0;
    case field::colour_table_entries:
    case targa_field::map_length:
        if (x != 0)
            set_map(h, s, true, x & 0xFFFF);
        else
            s.map_length = 0;
        return 0;
    case field::header_value_b:
        // Codes outside 4 to 7 leave the orientation alone, unlike in tga_set_stat, where they
        // reset it.
        if (x >= 4 && x <= 7)
            s.descriptor = std::uint8_t((s.descriptor & ~orientation_bits) | orientation_bits_of(x));
        return 0;
    case field::particular_1:
        s.choice = x & 0xFF;
        return 0;
    case targa_field::map_first:
        s.map_first = std::uint16_t(x);
        return 0;
    case targa_field::map_entry_size:
        s.map_entry_size = std::uint8_t(x);
        return 0;
    case targa_field::x_origin:
        s.x_origin = std::uint16_t(x);
        return 0;
    case targa_field::y_origin:
        s.y_origin = std::uint16_t(x);
        return 0;
    case targa_field::descriptor:
        // Keeps only the low four attribute bits, which also clears the orientation.
        s.descriptor = std::uint8_t(x & 0x0F);
        return 0;
    case targa_field::id_length:
        s.id_length = x > 255 || x < 0 ? 0 : std::uint8_t(x);
        return 0;
    case targa_field::id_text:
        // The text is dropped while the id length is 0. tga_write_header later cuts or pads it to
        // exactly that length.
        if (s.id_length) s.id = v.text.substr(0, 255);
        return 0;
    case targa_field::depth:
        s.depth = std::uint8_t(x);
        // Holds until tga_write_header, which sets depth and bits anew from the data type.
        h.bits = x == 15 || x == 16 ? 5 : 8;
        return 0;
    default:
        return 0;
    }
}

int tga_get_stat(CFILE& h, cfl_stat& st) {
    const tga_specs& s = specs(h);
    st.stat_bits = h.bits;
    st.stat_vlt_type = s.map_type ? 2 : 0;
    st.stat_vlt_entries = s.map_type ? s.map_length : 0;
    st.header_value_b = orientation_code(s.descriptor);
    st.compression = s.choice;
    // tga_get_format may report an unsupported image type; a mere query must not disturb the
    // handle's status, so the old one is put back.
    const cfl_status kept = h.status;
    h.data_type = st.stat_data_type = tga_get_format(h);
    h.status = kept;
    return 0;
}

int tga_set_stat(CFILE& h, const cfl_stat& st) {
    tga_specs& s = specs(h);
    if (!modifying(h)) h.width = st.stat_width, h.height = st.stat_height;
    // The map comes before the data type, because tga_set_data_type reads the map flag to choose
    // between mapped and grey. The run-length choice also comes first, so that a compressed type
    // can still override it.
    set_map(h, s, st.stat_vlt_type != 0, st.stat_vlt_entries);
    s.choice = st.compression;
    s.descriptor = std::uint8_t((s.descriptor & ~orientation_bits) | orientation_bits_of(st.header_value_b));
    if (!modifying(h)) return tga_set_data_type(h, st.stat_data_type);
    return 0;
}

// Gives 256 entries, of which only those inside the file's map are filled; the others stay at
// their defaults. Returns 1 if the image has no map or the table is shorter than 256 * 3 = 768
// bytes.
int tga_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    const tga_specs& s = specs(h);
    if (!s.map_type || h.colour_table.size() < 768)
        return fail(h, status::no_colour_table, unit_info, __LINE__, "targa colour table"), 1;
    out.assign(256, {});
    // Moves a component to the top of 16 bits: with 8-bit colours 255 << 8 = 65280, with 5-bit
    // colours 31 << 11 = 63488.
    const int shift = 16 - h.colour_table_bits;
    for (int i = s.map_first; i < s.map_first + s.map_length && i < 256; ++i) {
        const std::uint8_t* e = h.colour_table.data() + std::int64_t{3} * i;
        out[std::size_t(i)] = {std::uint16_t(i), std::uint16_t(e[0] << shift), std::uint16_t(e[1] << shift),
                               std::uint16_t(e[2] << shift)};
    }
    return 0;
}

// Settles the fields that depend on each other, builds the whole header with id and map in memory,
// and writes it at the start of the image. Returns 0, or 1 with the status set. The map is decided
// first, since the image type depends on it.
int tga_write_header(CFILE& h) {
    tga_specs& s = specs(h);
    const int type = h.data_type;
    if (is_three_band_type(type)) s.map_type = 0, s.map_length = 0, s.map_entry_size = 0;
    if (type != data_type::bytes && type != data_type::grey_compressed && type != data_type::rgb &&
        type != data_type::rgb_compressed)
        return fail(h, status::feature_tga, unit_info, __LINE__, "targa data type"), 1;
    const bool rgb = is_three_band_type(type);
    // Without colours to write, a colour map would make every index black: write grey instead.
    if (s.map_type && writer_colour_table(h).empty()) s.map_type = 0, s.map_length = 0, s.map_entry_size = 0;
    // Only a choice that nobody has made is derived from the data type; an explicit one stays.
    if (s.choice == choice_unset)
        s.choice =
            type == data_type::rgb_compressed || type == data_type::grey_compressed ? choice_rle : choice_raw;
    const bool rle = s.choice != choice_raw;
    if (rgb)
        s.image_type = rle ? type_true_colour_rle : type_true_colour;
    else if (s.map_type)
        s.image_type = rle ? type_mapped_rle : type_mapped;
    else
        s.image_type = rle ? type_grey_rle : type_grey;
    // Only 8-bit and 24-bit pixels are written, whatever depth was read or set before.
    s.depth = rgb ? 24 : 8;
    h.bands = rgb ? 3 : 1;
    h.bits = 8;
    // Width and height are 16-bit fields in the header, so 65535 is the largest side that fits.
    if (h.width < 1 || h.width > 0xFFFF || h.height < 1 || h.height > 0xFFFF)
        return fail(h, status::bad_image_size, unit_info, __LINE__, "targa size"), 1;
    std::vector<std::uint8_t> out;
    out.push_back(s.id_length);
    out.push_back(s.map_type);
    out.push_back(s.image_type);
    if (s.map_type) {
        put_le16(out, s.map_first);
        put_le16(out, s.map_length);
        out.push_back(s.map_entry_size ? s.map_entry_size : 24);
    } else {
        // The three map fields take five bytes (2 + 2 + 1) and must be there even without a map,
        // or all later fields would shift.
        out.insert(out.end(), 5, 0);
    }
    put_le16(out, s.x_origin);
    put_le16(out, s.y_origin);
    put_le16(out, std::uint32_t(h.width));
    put_le16(out, std::uint32_t(h.height));
    out.push_back(s.depth);
    out.push_back(s.descriptor);
    std::string id = s.id;
    // The header has already stated id_length, so exactly that many bytes must follow, padded with
    // zeros if the text is shorter.
    id.resize(s.id_length, '\0');
    out.insert(out.end(), id.begin(), id.end());
    if (s.map_type) {
        const std::vector<std::uint8_t> table = writer_colour_table(h);
        const int size = (s.map_entry_size ? s.map_entry_size : 24) / 8;
        for (int i = s.map_first; i < s.map_first + s.map_length; ++i) {
            // The core's table has 256 colours; map entries beyond it are written as black to keep
            // the stated length.
            const std::uint8_t r = i < 256 && !table.empty() ? table[std::int64_t{3} * i] : 0;
            const std::uint8_t g = i < 256 && !table.empty() ? table[3u * i + 1] : 0;
            const std::uint8_t b = i < 256 && !table.empty() ? table[3u * i + 2] : 0;
            if (size == 2) {
                // Each component loses its low three bits: red 255, green 0, blue 8 become 31 <<
                // 10 | 0 | 1 = 31745.
                put_le16(out, std::uint32_t((r >> 3) << 10 | (g >> 3) << 5 | b >> 3));
            } else {
                out.insert(out.end(), {b, g, r});
                if (size == 4) out.push_back(0);
            }
        }
    }
    seek_image(h, 0);
    if (!write_all(h, out, unit_info, __LINE__)) return 1;
    // The pixels start right after the header, id and map, so the offset used for reading lines
    // must follow what was just written.
    s.data_offset = static_cast<std::uint32_t>(out.size());
    // From now on modifying() is true for a handle that may also read.
    h.flags |= flag::header_exists;
    return 0;
}

int tga_seek(CFILE& h, int line) {
    return seek_to_line(h, line, "Targa squetch");
}
// A handle without specs is left alone, as there are no buffers to empty.
void tga_close(CFILE& h) {
    if (!h.specs) return;
    specs(h).decoded.clear();
    specs(h).line.clear();
}

} // namespace

// The cast is unchecked: it holds only after cfl_open_tga or cfl_open_tga_w has given the handle
// its tga_specs.
tga_specs& specs(CFILE& h) {
    return static_cast<tga_specs&>(*h.specs);
}

// Colour bits without the attribute bits of the descriptor: a 32-bit pixel with 8 attribute bits
// has 24, a 16-bit pixel with any has 15. An 8-bit result occurs only at depth 8, which the line
// readers rely on.
int colour_width(const tga_specs& s) {
    const int attribute = s.descriptor & 0x0F;
    if (s.depth == 32) return attribute == 8 ? 24 : 32;
    if (s.depth == 16) return attribute ? 15 : 16;
    return s.depth;
}

// Derives the data type from the image type and also updates h.bands and h.bits. A mapped type
// without a map, a grey type with one, or an unknown type sets the status and returns 0.
int tga_get_format(CFILE& h) {
    tga_specs& s = specs(h);
    const bool mapped = s.map_type != 0;
    const int depth_bits = s.depth == 16 ? 5 : 8;
    switch (s.image_type) {
    case type_mapped:
    case type_mapped_rle:
        if (!mapped) break;
        h.bands = 1, h.bits = 8;
        return s.image_type == type_mapped ? data_type::bytes : data_type::grey_compressed;
    case type_true_colour:
    case type_true_colour_rle:
        h.bands = 3, h.bits = depth_bits;
        return s.image_type == type_true_colour ? data_type::rgb : data_type::rgb_compressed;
    case type_grey:
    case type_grey_rle:
        if (mapped) break;
        h.bands = 1, h.bits = 8;
        return s.image_type == type_grey ? data_type::bytes : data_type::grey_compressed;
    default:
        break;
    }
    fail(h, status::feature_tga, unit_info, __LINE__, "targa image type");
    return 0;
}

// Used for reading and writing alike, so a handle opened either way answers the same calls.
void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = getline_default;
    f.Get_line = tga_get_line;
    f.Putline = cfl_putline;
    f.Put_line = put_line;
    f.Get_hdr_data = tga_get_hdr_data;
    f.Set_hdr_data = tga_set_hdr_data;
    f.Get_stat = tga_get_stat;
    f.Set_stat = tga_set_stat;
    f.Get_vlt = tga_get_vlt;
    f.Get_format = tga_get_format;
    f.Wrt_hdr = tga_write_header;
    f.Seek = tga_seek;
    f.Rewind = rewind_to_first_line;
    f.Set_number_of_images = keep_one_image;
    f.Set_active_image = keep_one_image;
    f.Randomize = no_line_table;
    f.Close = tga_close;
}

} // namespace cfl::targa

namespace cfl {

const FormatDriver& targa_driver() {
    // Built once, at the first call; the reference stays valid until the program ends.
    static const FormatDriver driver{.name = "TARGA",
                                     .standard = standard::targa,
                                     .detect = targa::cfl_is_tga,
                                     .open_read = targa::cfl_open_tga,
                                     .open_write = targa::cfl_open_tga_w};
    return driver;
}

} // namespace cfl

/*
 * Recognises a BMP file, checks its headers and prepares a handle for reading or writing. For
 * reading, read_header fills bmp_specs and the handle's size and colour table, bmp_get_format
 * derives bands and bits from them, and the stream is left at the pixel data. For writing, only a
 * default record is made, and bmp_write_header produces the bytes later. Both paths install the
 * same slot table, through which the driver's routines are reached.
 */
#include <cstring>

#include "CFL/BMP/bmp.hpp"
#include "CFL/BMP/bmp_specs.hpp"
#include "CFL/CORE/lines.hpp"
#include "base/bytes.hpp"

namespace cfl::bmp {
namespace {

Detect detect(const DetectInput& in) {
    return in.bytes[0] == 'B' && in.bytes[1] == 'M' ? Detect::yes : Detect::no;
}

// Returns 0 for depth 24, whose pixels hold their colours directly, and -1 for depths such as 16
// or 32, which read_header then refuses.
int colours_of(int bit_count) {
    switch (bit_count) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    case 24:
        return 0;
    default:
        return -1;
    }
}

// Reads the file and info headers and the colour table; false with the status set.
bool read_header(CFILE& h, bmp_specs& s) {
    const std::int64_t size = stream_size(h);
    std::vector<std::uint8_t> head(file_header_size + windows_header_size);
    seek_image(h, 0);
    const std::size_t got = h.io_handle->io_read(head.data(), 1, head.size());
    // A read shorter than 54 bytes can still be valid: a one-pixel OS/2 file of depth 1 takes 14 +
    // 12 + 6 + 4 = 36. The Windows branch asks for all 54.
    if (got < file_header_size + os2_header_size)
        return fail(h, status::read_failed, unit_open, __LINE__), false;
    base::ByteReader in(std::span<const std::uint8_t>(head.data(), got));
    // Passes over the signature, the stored file size and the reserved words. The checks below use
    // the stream's real size instead.
    in.skip(10);
    s.data_offset = in.u32le();
    s.header_size = in.u32le();
    std::int64_t width = 0, height = 0;
    if (s.header_size == windows_header_size) {
        if (got < head.size()) return fail(h, status::read_failed, unit_open, __LINE__), false;
        s.kind = HeaderKind::windows;
        width = in.i32le();
        height = in.i32le();
        s.orientation = bottom_first;
        // A negative height means the top row is stored first. Negating in 64 bits keeps
        // -2147483648 from overflowing, and the size check below then refuses it.
        if (height < 0) {
            height = -height;
            s.orientation = top_first;
        }
        s.planes = in.u16le();
        s.bit_count = in.u16le();
        s.compression = in.u32le();
        in.skip(4); // image size
        s.x_pels_per_metre = in.i32le();
        s.y_pels_per_metre = in.i32le();
        const std::uint32_t used = in.u32le();
        s.colours = colours_of(s.bit_count);
        if (s.colours < 0) return fail(h, status::read_failed, unit_open, __LINE__, "bit count"), false;
        // A zero count stands for the full table of the depth. The limit is tested before the cast
        // to int and also bounds the table allocated below.
        if (used != 0 && s.bit_count < 24) {
            if (used > max_colours)
                return fail(h, status::bad_header, unit_open, __LINE__, "colours used"), false;
            s.colours = static_cast<int>(used);
        }
    } else if (s.header_size == os2_header_size) {
        s.kind = HeaderKind::os2;
        width = in.u16le();
        height = in.u16le();
        s.planes = in.u16le();
        s.bit_count = in.u16le();
        s.compression = compression_none;
        s.colours = colours_of(s.bit_count);
        // OS/2 bitmaps store the bottom row first, as Windows ones with a positive height.
        s.orientation = bottom_first;
        if (s.colours < 0) return fail(h, status::read_failed, unit_open, __LINE__, "bit count"), false;
    } else {
        return fail(h, status::read_failed, unit_open, __LINE__, "header size"), false;
    }
    const bool codable = s.bit_count == 4 || s.bit_count == 8;
    if (s.compression > compression_rle4 || (s.compression != compression_none && !codable))
        return fail(h, status::feature_bmp, unit_open, __LINE__, "compression"), false;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return fail(h, status::bad_header, unit_open, __LINE__, "size"), false;
    // Every stored line takes at least two bytes (a coded line's end code, or four padded bytes), and
    // a coded line of 255-pixel runs at least two bytes per 255 pixels.
    const std::int64_t data = size - s.data_offset;
    const bool coded = s.compression != compression_none;
    const std::int64_t least_line = coded ? 2 + 2 * (width / 255) : padded_line_bytes(s.bit_count, width);
    if (size < 0 || data <= 0 || height > data / 2 || least_line > data)
        return fail(h, status::read_failed, unit_open, __LINE__, "image larger than the file"), false;
    h.width = static_cast<std::int32_t>(width);
    h.height = static_cast<std::int32_t>(height);

    // Windows entries carry a fourth byte that is ignored. Both kinds store blue, green, red, and
    // the loop below reverses them to red, green, blue.
    const std::size_t entry = s.kind == HeaderKind::windows ? 4 : 3;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(s.colours) * entry);
    seek_image(h, file_header_size + s.header_size);
    if (!table.empty() && h.io_handle->io_read(table.data(), 1, table.size()) != table.size())
        return fail(h, status::read_failed, unit_open, __LINE__, "colour table"), false;
    if (s.colours > 0) {
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < s.colours; ++i) {
            const std::uint8_t* e = table.data() + std::size_t(i) * entry;
            rgb.insert(rgb.end(), {e[2], e[1], e[0]});
        }
        set_colour_table(h, rgb, s.colours);
    }
    return true;
}

bool cfl_open_bmp(CFILE& h, std::string_view, bool) {
    h.specs = std::make_unique<bmp_specs>();
    bmp_specs& s = specs(h);
    if (!read_header(h, s)) return false;
    h.aspect_ratio = 0.0;
    h.standard = standard::bmp;
    // Called for its effect on h.bands and h.bits; it needs the depth and compression that
    // read_header has just stored.
    bmp_get_format(h);
    if (s.compression != compression_none) s.rle_starts.assign(static_cast<std::size_t>(h.height), 0);
    h.active_overview = -2;
    install_slots(h);
    s.reader.emplace(h);
    seek_image(h, s.data_offset);
    return true;
}

int cfl_open_bmp_w(CFILE& h) {
    // The default record describes an uncompressed 24-bit Windows bitmap, bottom row first, until
    // the setters change it.
    h.specs = std::make_unique<bmp_specs>();
    h.aspect_ratio = 0.0;
    install_slots(h);
    if (h.io_handle) h.io_handle->io_rewind();
    return 0;
}

int bmp_seek(CFILE& h, int line) {
    return seek_to_line(h, line, "Bmp squetch");
}
void bmp_free_specs(CFILE& h) {
    // Drops the line starts only; the record itself stays with the handle.
    if (h.specs) specs(h).rle_starts.clear();
}

} // namespace

bmp_specs& specs(CFILE& h) {
    // The cast is unchecked: h.specs has to be non-null and to hold a bmp_specs, as both open
    // routines ensure.
    return static_cast<bmp_specs&>(*h.specs);
}
const bmp_specs& specs(const CFILE& h) {
    return static_cast<const bmp_specs&>(*h.specs);
}

std::int64_t padded_line_bytes(int bit_count, std::int64_t width) {
    // Rounds up to whole 32-bit words: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 = 2 words,
    // so 8 bytes. The 64-bit width keeps the product from overflowing an int.
    const std::int64_t bits = width * bit_count;
    return (bits + 31) / 32 * 4;
}

// Reading and writing share these slots, so routines check the state themselves: put_line fails
// before a header is written, and bmp_close returns at once on a handle that may not write.
void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = getline_default;
    f.Get_line = bmp_get_line;
    f.Putline = cfl_putline;
    f.Put_line = put_line;
    f.Get_hdr_data = bmp_get_hdr_data;
    f.Set_hdr_data = bmp_set_hdr_data;
    f.Get_stat = bmp_get_stat;
    f.Set_stat = bmp_set_stat;
    f.Get_vlt = bmp_get_vlt;
    f.Get_format = bmp_get_format;
    f.Wrt_hdr = bmp_write_header;
    f.Seek = bmp_seek;
    f.Rewind = rewind_to_first_line;
    f.Set_number_of_images = keep_one_image;
    f.Set_active_image = keep_one_image;
    f.Randomize = no_line_table;
    f.Close = bmp_close;
    f.Free_specs = bmp_free_specs;
}

} // namespace cfl::bmp

namespace cfl {

const FormatDriver& bmp_driver() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const FormatDriver driver{.name = "BMP",
                                     .standard = standard::bmp,
                                     .detect = bmp::detect,
                                     .open_read = bmp::cfl_open_bmp,
                                     .open_write = bmp::cfl_open_bmp_w};
    return driver;
}

} // namespace cfl

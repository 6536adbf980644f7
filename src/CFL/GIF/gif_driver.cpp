/*
 * Reads and writes GIF files through the slots that install_slots puts in the handle, with a
 * gif_specs keeping the state between calls. On reading, the open walks the blocks up to the first
 * image descriptor and notes where its coded data starts; gif_get_line decodes the image at the
 * first line and then serves rows from memory. On writing, prepare_header must run before
 * put_line, which gathers rows into the image buffer until the last line makes write_file code and
 * write the whole file. gif_close writes a prepared file that is still unwritten.
 */
#include <algorithm>
#include <cstring>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/GIF/gif.hpp"

namespace cfl::gif {
namespace {

constexpr std::string_view unit_open = "CFL/GIF/gifopen";
constexpr std::string_view unit_info = "CFL/GIF/gifinfo";
constexpr std::string_view unit_get = "CFL/GIF/gifgetli";
constexpr std::string_view unit_put = "CFL/GIF/gifputli";
constexpr std::string_view corrupt_text = "Corrupt Gif file";

constexpr std::uint8_t extension_introducer = 0x21;
constexpr std::uint8_t image_separator = 0x2C;
constexpr std::uint8_t trailer = 0x3B;
// Tested in the flag bytes of both the file header and the image descriptor; interlace_flag
// matters in the descriptor alone.
constexpr std::uint8_t table_flag = 0x80;
constexpr std::uint8_t interlace_flag = 0x40;
constexpr int written_code_size = 8;
// A sub-block's length is one byte and a length of 0 ends the chain, so a block carries 1 to 255
// bytes.
constexpr int sub_block = 255;
/// The most pixels a byte of LZW data can stand for: over a table's life strings grow by one pixel a
/// code, so 12-bit codes average under 2,048 pixels (about 1,400 a byte); the bound leaves room.
constexpr std::int64_t pixels_per_coded_byte = 2048;

// State of one open file, owned by the handle through h.specs. Reading and writing share
// table_bits, has_table and image.
struct gif_specs : DriverSpecs {
    int table_bits = 0; ///< n of the colour table: 2^(n+1) entries; 0 means two colours
    bool has_table = false;
    bool interlaced = false;
    // Position of the code-size byte, just past the descriptor and any local table; decode_image
    // starts here.
    std::int64_t data_start = 0;
    // Set after a successful decode, so that later lines are copied straight from image.
    bool decoded = false;
    std::vector<std::uint8_t> image; ///< width x height indices
    // Writing.
    bool prepared = false;
    // Set once write_file has succeeded; keeps gif_close from writing the file a second time.
    bool file_written = false;
    std::vector<std::uint8_t> table; ///< 256 x red, green, blue
};

// The cast is unchecked: h.specs must already hold the gif_specs made by one of the two open
// functions.
gif_specs& specs(CFILE& h) {
    return static_cast<gif_specs&>(*h.specs);
}

// True for a readable handle that already has a header. The set calls then leave size and data
// type as they are.
bool modifying(const CFILE& h) {
    return h.may_read() && (h.flags & flag::header_exists);
}

// Compares six bytes, so the detection input must hold at least that many.
Detect detect(const DetectInput& in) {
    const char* b = reinterpret_cast<const char*>(in.bytes.data());
    return std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0 ? Detect::yes : Detect::no;
}

// Two-colour images are bilevel; a file being written always has a 256-entry table but keeps the
// lines of the depth it was given.
int gif_get_format(CFILE& h) {
    // prepare_header sets table_bits to 7 whatever the depth, so a writable handle has to go by
    // h.bits.
    const bool two_colours = h.may_write() ? h.bits == 1 : specs(h).table_bits == 0;
    return two_colours ? data_type::bilevel_runs : data_type::grey_compressed;
}

// Reads a colour table of 2^(bits) entries into the handle's table, the rest grey.
bool read_colour_table(CFILE& h, BufferedReader& in, int entries) {
    // The buffer starts as a grey ramp, entry i being (i, i, i), so entries the file doesn't
    // supply keep a usable colour.
    std::vector<std::uint8_t> rgb(768);
    for (int i = 0; i < 256; ++i)
        rgb[std::int64_t{3} * i] = rgb[3u * i + 1] = rgb[3u * i + 2] = std::uint8_t(i);
    // entries is at most 2 << 7 = 256, which fills the 768 bytes exactly; 0 leaves the whole ramp
    // in place.
    if (entries > 0 && !in.read(rgb.data(), std::size_t(entries) * 3)) return false;
    set_colour_table(h, rgb, 256);
    return true;
}

// Skips sub-blocks up to and including the zero count; false at the end of the file.
bool skip_sub_blocks(BufferedReader& in) {
    // Each length byte is followed by that many data bytes: 3 a b c 0 is passed over as five
    // bytes.
    for (;;) {
        const int n = in.get();
        if (n < 0) return false;
        if (n == 0) return true;
        if (!in.skip(std::size_t(n))) return false;
    }
}

bool open_read(CFILE& h, std::string_view, bool) {
    h.specs = std::make_unique<gif_specs>();
    gif_specs& s = specs(h);
    const std::int64_t size = stream_size(h);
    BufferedReader in(h);
    in.seek(0);
    std::uint8_t head[13];
    if (!in.read(head, sizeof head))
        return fail(h, status::read_failed, unit_open, __LINE__, corrupt_text), false;
    // The low three bits count towards the depth even when no table follows: 7 gives h.bits 8, and
    // 2 << 7 = 256 entries if table_flag is set.
    s.table_bits = head[10] & 7;
    s.has_table = (head[10] & table_flag) != 0;
    if (!read_colour_table(h, in, s.has_table ? 2 << s.table_bits : 0))
        return fail(h, status::read_failed, unit_open, __LINE__, corrupt_text), false;
    for (;;) {
        const int b = in.get();
        if (b < 0) return fail(h, status::read_failed, unit_open, __LINE__, corrupt_text), false;
        if (b == extension_introducer) {
            // The label byte after the introducer is read but not looked at, since extensions of
            // every kind are skipped alike.
            if (in.get() < 0 || !skip_sub_blocks(in))
                return fail(h, status::read_failed, unit_open, __LINE__, corrupt_text), false;
            continue;
        }
        // Other bytes are stepped over one at a time, so a file without an image descriptor runs
        // to its end and fails there.
        if (b != image_separator) continue;
        std::uint8_t d[9];
        if (!in.read(d, sizeof d))
            return fail(h, status::read_failed, unit_open, __LINE__, corrupt_text), false;
        // Sizes are stored low byte first: 0x40 0x01 is 0x0140 = 320.
        const int width = d[4] | d[5] << 8, height = d[6] | d[7] << 8;
        s.interlaced = (d[8] & interlace_flag) != 0;
        if (d[8] & table_flag) {
            // A local colour table replaces the global one for this image.
            s.table_bits = d[8] & 7;
            s.has_table = true;
            if (!read_colour_table(h, in, 2 << s.table_bits))
                return fail(h, status::read_failed, unit_open, __LINE__, corrupt_text), false;
        }
        s.data_start = in.position();
        // Checked before decode_image allocates width x height bytes: with 1,000 bytes left in the
        // file, more than 2,048,000 pixels are refused.
        if (width == 0 || height == 0 ||
            std::int64_t(width) * height > (size - s.data_start) * pixels_per_coded_byte)
            return fail(h, status::read_failed, unit_open, __LINE__, corrupt_text), false;
        h.width = width;
        h.height = height;
        break;
    }
    // Set after the loop because a local table may have replaced table_bits.
    h.bits = s.table_bits + 1;
    h.bands = 1;
    h.standard = standard::gif;
    h.active_overview = -2;
    return true;
}

// Decodes the image. A file that ends inside its data (or whose codes end early) gives the pixels
// decoded up to there, the rest index 0, as long as any were; a code that cannot be decoded, or no
// pixel at all, fails.
bool decode_image(CFILE& h, gif_specs& s) {
    BufferedReader in(h);
    in.seek(s.data_start);
    const int code_size = in.get();
    if (code_size < 0) return false;
    std::vector<std::uint8_t> data;
    // Joins the sub-blocks into one run of bytes, as codes may straddle their borders. The inner
    // loop counts n down to 0 when a block is whole.
    for (int n = in.get(); n > 0; n = in.get()) {
        for (int b; n > 0 && (b = in.get()) >= 0; --n)
            data.push_back(std::uint8_t(b));
        if (n > 0) break; // the file ends inside this sub-block
    }
    // Sized from the dimensions set at open; lzw_decode takes its pixel count from this buffer.
    s.image.assign(std::size_t(h.width) * std::size_t(h.height), 0);
    const Decoded d = lzw_decode(data, code_size, s.image);
    return d.result == DecodeResult::complete || (d.result == DecodeResult::cut && d.pixels > 0);
}

// Maps image row c of an h-row image to its place in the stored order. Interlaced files store rows
// 0, 8, ... first, then 4, 12, ..., then 2, 6, ..., then the odd ones. With h = 10 these passes
// hold 2, 1, 2 and 5 rows, so row 5 is stored at 2 + 1 + 2 + (5 - 1) / 2 = 7.
int stored_row(const gif_specs& s, int c, int h) {
    if (!s.interlaced) return c;
    if (c % 8 == 0) return c / 8;
    if (c % 8 == 4) return (h + 7) / 8 + (c - 4) / 8;
    if (c % 4 == 2) return (h + 7) / 8 + (h + 3) / 8 + (c - 2) / 4;
    return (h + 7) / 8 + (h + 3) / 8 + (h + 1) / 4 + (c - 1) / 2;
}

// Delivers the row at current_line as packed bits, indices or three colour bands. Failing calls
// advance current_line too, so a caller going line by line stays in step.
int gif_get_line(CFILE& h, int band_count, Bands bands) {
    gif_specs& s = specs(h);
    if (band_count != 1 && band_count != 3) {
        ++h.current_line;
        return fail(h, status::feature_tiff, unit_get, __LINE__, "gif buffers"), 0;
    }
    if (!s.decoded) {
        if (!decode_image(h, s)) {
            // decoded stays false here, so the next call tries the decode again.
            s.image.clear();
            ++h.current_line;
            return fail(h, status::read_failed, unit_get, __LINE__, corrupt_text), 0;
        }
        s.decoded = true;
    }
    if (bands.empty() || !bands[0]) {
        ++h.current_line;
        return fail(h, status::no_buffer, unit_get, __LINE__, "gif line"), 0;
    }
    const std::size_t w = std::size_t(h.width);
    const std::uint8_t* row = s.image.data() + w * std::size_t(stored_row(s, h.current_line, h.height));
    ++h.current_line;
    if (rgb_buffers(band_count, bands)) {
        // cfl_expand_line is given no source row, so the indices must already lie in the first
        // buffer when it runs.
        std::memcpy(bands[0], row, w);
        cfl_expand_line(h, bands[0], bands[1], bands[2], h.width);
    } else if (h.bits == 1) {
        cfl_bytes_to_bits(reinterpret_cast<std::uint16_t*>(bands[0]), row, h.width, 1);
    } else {
        std::memcpy(bands[0], row, w);
    }
    return h.width;
}

int gif_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    const gif_specs& s = specs(h);
    v.integer = 0;
    switch (id) {
    case field::colour_table_type:
        v.integer = 2;
        break;
    case field::colour_table_entries:
        v.integer = s.has_table ? 2 << s.table_bits : 0;
        break;
    case field::header_value_b:
        v.integer = top_first;
        break;
    case field::ratio:
        v.doubles.assign(1, 1.0);
        break;
    case field::particular_1:
    case field::particular_3:
        v.integer = 1;
        break;
    default:
        break;
    }
    return 0;
}

// Takes bilevel types as 1 bit and byte types as 8 bits in one band. Another type leaves 8 bits
// set, keeps h.data_type as it was and returns 1.
int gif_set_data_type(CFILE& h, int type) {
    h.bands = 1;
    if (type == data_type::bilevel || type == data_type::bilevel_runs) {
        h.bits = 1;
    } else if (type == data_type::bytes || type == data_type::grey_compressed) {
        h.bits = 8;
    } else {
        h.bits = 8;
        return fail(h, status::bad_data, unit_info, __LINE__, "gif data type"), 1;
    }
    h.data_type = type;
    return 0;
}

int gif_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    h.status = 0;
    if (id == field::data_type && !modifying(h)) return gif_set_data_type(h, v.integer);
    return 0;
}

int gif_get_stat(CFILE& h, cfl_stat& st) {
    const gif_specs& s = specs(h);
    st.stat_vlt_type = 2;
    st.stat_vlt_entries = s.has_table ? 2 << s.table_bits : 0;
    st.header_value_b = top_first;
    st.compression = 1;
    st.stat_bits = s.table_bits + 1;
    return 0;
}

int gif_set_stat(CFILE& h, const cfl_stat& st) {
    if (modifying(h)) return 0;
    h.width = st.stat_width;
    h.height = st.stat_height;
    return gif_set_data_type(h, st.stat_data_type);
}

// Fills 256 entries. Those past the file's table get their slot number but no colour, and 8-bit
// values move to the high byte: 255 becomes 65280.
int gif_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    const gif_specs& s = specs(h);
    const int n = s.has_table ? 2 << s.table_bits : 0;
    out.assign(256, {});
    for (int j = 0; j < 256; ++j) {
        out[std::size_t(j)].slot = std::uint16_t(j);
        if (j >= n || h.colour_table.size() < 768) continue;
        out[std::size_t(j)].red = std::uint16_t(h.colour_table[std::int64_t{3} * j] << 8);
        out[std::size_t(j)].green = std::uint16_t(h.colour_table[3u * j + 1] << 8);
        out[std::size_t(j)].blue = std::uint16_t(h.colour_table[3u * j + 2] << 8);
    }
    return 0;
}

// The Wrt_hdr slot: prepares the image buffer and the colour table; nothing goes to the file yet.
int prepare_header(CFILE& h) {
    gif_specs& s = specs(h);
    // Width and height go into 16-bit fields, hence the upper limit of 65535.
    if (h.width <= 0 || h.height <= 0 || h.width > 0xFFFF || h.height > 0xFFFF)
        return fail(h, status::bad_image_size, unit_info, __LINE__, "gif size"), 1;
    // Rows that are never put keep index 0 in the written file.
    s.image.assign(std::size_t(h.width) * std::size_t(h.height), 0);
    s.table = writer_colour_table(h);
    // Without a table from the caller a grey one is made. For 1 bit the step is 255 / 1, so
    // entries 0 and 1 are 0 and 255; for 8 bits the step is 1 and entry i is grey i.
    if (s.table.empty()) {
        s.table.assign(768, 0);
        const int bits = std::clamp(int(h.bits), 1, 8);
        const int count = 1 << bits;
        for (int i = 0; i < 256; ++i) {
            const int grey = i < count ? std::min(255, i * (255 / (count - 1))) : i;
            s.table[std::int64_t{3} * i] = s.table[3u * i + 1] = s.table[3u * i + 2] = std::uint8_t(grey);
        }
    }
    s.table_bits = 7;
    s.has_table = true;
    s.prepared = true;
    h.flags |= flag::header_exists;
    return 0;
}

bool write_file(CFILE& h, gif_specs& s) {
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '7', 'a'};
    put_le16(out, std::uint32_t(h.width));
    put_le16(out, std::uint32_t(h.height));
    // 0xFF sets table_flag and a size of 7, which announces 256 entries; the next two bytes are
    // the background index and the aspect ratio.
    out.insert(out.end(), {0xFF, 0, 0});
    out.insert(out.end(), s.table.begin(), s.table.end());
    out.push_back(image_separator);
    // Four zero bytes: the image's left and top position.
    put_le32(out, 0);
    put_le16(out, std::uint32_t(h.width));
    put_le16(out, std::uint32_t(h.height));
    out.push_back(7);
    out.push_back(written_code_size);
    const std::vector<std::uint8_t> coded = lzw_encode(s.image);
    // 600 coded bytes become sub-blocks of 255, 255 and 90; the zero count after the loop ends the
    // chain.
    for (std::size_t at = 0; at < coded.size(); at += sub_block) {
        const std::size_t n = std::min<std::size_t>(sub_block, coded.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), coded.begin() + std::ptrdiff_t(at), coded.begin() + std::ptrdiff_t(at + n));
    }
    out.push_back(0);
    out.push_back(trailer);
    seek_image(h, 0);
    if (!write_all(h, out, unit_put, __LINE__)) return false;
    s.file_written = true;
    return true;
}

int put_line(CFILE& h, int band_count, Bands bands) {
    gif_specs& s = specs(h);
    if (!one_band_buffers(band_count, bands)) {
        fail(h, status::unsupported, unit_put, __LINE__, "gif");
        cfl_report_error(h.status, unit_put, __LINE__,
                         "Can't write 3-bands to gif file\nGif is 8-bit w/color_table format\n");
        return 0;
    }
    // The image buffer exists once prepare_header has run, so lines put before that are refused.
    if (!s.prepared || bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_put, __LINE__), 0;
    std::uint8_t* row = s.image.data() + std::size_t(h.width) * std::size_t(h.current_line);
    if (h.bits == 1)
        cfl_bits_to_bytes(reinterpret_cast<const std::uint16_t*>(bands[0]), row, h.width, 0, 1);
    else
        std::memcpy(row, bands[0], std::size_t(h.width));
    // The line numbered height - 1 triggers the write, whether or not the earlier ones were put.
    if (h.current_line + 1 == h.height && !write_file(h, s)) return 0;
    return h.width;
}

int gif_seek(CFILE& h, int line) {
    return seek_to_line(h, line, "GIF Squetch");
}
// A file whose last line never came is written at close as it stands, so that it is complete.
void gif_close(CFILE& h) {
    if (!h.specs) return;
    gif_specs& s = specs(h);
    // After a failed write at the last line file_written is still false, so this also tries that
    // write again.
    if (h.may_write() && s.prepared && !s.file_written) write_file(h, s);
    s.image.clear();
}

void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = getline_default;
    f.Get_line = gif_get_line;
    f.Putline = cfl_putline;
    f.Put_line = put_line;
    f.Get_hdr_data = gif_get_hdr_data;
    f.Set_hdr_data = gif_set_hdr_data;
    f.Get_stat = gif_get_stat;
    f.Set_stat = gif_set_stat;
    f.Get_vlt = gif_get_vlt;
    f.Get_format = gif_get_format;
    f.Wrt_hdr = prepare_header;
    f.Seek = gif_seek;
    f.Rewind = rewind_to_first_line;
    f.Randomize = no_line_table;
    f.Close = gif_close;
}

bool cfl_open_gif(CFILE& h, std::string_view name, bool modify) {
    if (!open_read(h, name, modify)) return false;
    install_slots(h);
    return true;
}

// Nothing is written here; the Wrt_hdr slot must be called before lines are put.
int cfl_open_gif_w(CFILE& h) {
    h.specs = std::make_unique<gif_specs>();
    h.colour_table_bits = 8;
    if (h.io_handle) h.io_handle->io_rewind();
    install_slots(h);
    return 0;
}

} // namespace
} // namespace cfl::gif

namespace cfl {

const FormatDriver& gif_driver() {
    static const FormatDriver driver{.name = "GIF",
                                     .standard = standard::gif,
                                     .detect = gif::detect,
                                     .open_read = gif::cfl_open_gif,
                                     .open_write = gif::cfl_open_gif_w};
    return driver;
}

} // namespace cfl

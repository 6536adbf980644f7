/*
 * Keeps the JPEG state of a CFILE, derives its quantiser tables and moves tiles and lines between
 * the caller's bands, a compressed buffer and the file. jppkt_setup comes first, because the
 * coding and transfer routines fail without the jppkt it attaches to the handle. Tiles are coded
 * one by one; lines go through a whole image in memory, decoded at the first jp_get_line or
 * compressed when jp_put_line gets the last row. Both paths meet in code_image, which checks the
 * bands and runs the codec. The bits in jpeg_flags and the state's stream_size link these steps,
 * so their order matters.
 */
#include "CFL/JPEG/jpeg_packet.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/JPEG/jpeg_codec.hpp"

namespace cfl {

// Both base tables run row by row, eight entries a row, and not in zigzag order. A quality of 50
// uses them unchanged, as jp_quantiser shows.
const std::array<std::int32_t, 64> jpeg_luminance_base = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99,
};

const std::array<std::int32_t, 64> jpeg_chrominance_base = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

namespace {

constexpr std::string_view unit_pkt = "CFL/JPEG/jppkt";
constexpr std::string_view unit_tile = "CFL/JPEG/jptile";
constexpr std::string_view unit_line = "CFL/JPEG/jpline";

// Packet layout.
constexpr std::size_t packet_quality_at = 10;
// packet_tables reads this field: 0 keeps both base tables, 1 takes luminance from the packet, 2
// takes both, and a higher value takes luminance alone.
constexpr std::size_t packet_table_mode_at = 14;
constexpr std::size_t packet_chrominance_at = 136;
constexpr std::uint32_t default_packet_words = 32;

int band_bytes(const CFILE& h) {
    if (is_three_band_type(h.data_type)) return 3;
    if (is_four_band_type(h.data_type)) return 4;
    return 1;
}

// Stores the low byte first. A packet that is too short, such as the empty one of a no_copy
// handle, is left alone; get_u16 reads 0 from it, which selects the base tables.
void put_u16(std::vector<std::uint8_t>& p, std::size_t at, std::uint16_t v) {
    if (p.size() < at + 2) return;
    p[at] = static_cast<std::uint8_t>(v);
    p[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
int get_u16(const std::vector<std::uint8_t>& p, std::size_t at) {
    return p.size() < at + 2 ? 0 : p[at] | p[at + 1] << 8;
}

// Starts from the base tables on each call, so a packet too short for a table it announces falls
// back to the base one and not to values from an earlier call.
void packet_tables(jppkt& s) {
    s.base_tables[0] = jpeg_luminance_base;
    s.base_tables[1] = jpeg_chrominance_base;
    const int mode = get_u16(s.packet, packet_table_mode_at);
    if (mode >= 1 && s.packet.size() >= jpeg_packet_table_offset + 64) {
        for (int i = 0; i < 64; ++i)
            s.base_tables[0][std::size_t(i)] =
                signed_byte(s.packet[jpeg_packet_table_offset + std::size_t(i)]);
        s.flags |= jppkt_flag::custom_luminance;
    }
    if (mode == 2 && s.packet.size() >= packet_chrominance_at + 64) {
        for (int i = 0; i < 64; ++i)
            s.base_tables[1][std::size_t(i)] = signed_byte(s.packet[packet_chrominance_at + std::size_t(i)]);
        s.flags |= jppkt_flag::custom_chrominance;
    }
}

// Closes the codec after a call unless it is kept; 0 or the failing close code.
int close_after_call(CFILE& h, jppkt& s) {
    if (h.jpeg_flags & (jpeg_flag::keep_open | jpeg_flag::keep_for_row)) return 0;
    // The bits are cleared before the close, so a failing close also leaves the handle marked as
    // closed and the next codec_ready opens a new driver.
    h.jpeg_flags &= ~(jpeg_flag::opened | jpeg_flag::tables_sent);
    return s.codec ? codec_close(s.codec) : 0;
}

// Returns 0 on success and 1 on failure. In the form "return fail(...), 1" the call records the
// error and the comma then yields the 1.
int code_image(CFILE& h, int count, Bands bands, bool compressing) {
    jppkt* s = jpeg_state(h);
    if (!s) return fail(h, status::no_memory, unit_pkt, __LINE__, "JPEG state"), 1;
    int mode = codec_mode_grey, layout = codec_layout_one_buffer;
    std::uint8_t* buffers[3] = {nullptr, nullptr, nullptr};
    // Entries past count or past the end of bands stay null, and the checks below turn a missing
    // band into no_buffer before the codec is touched.
    for (int i = 0; i < 3 && std::size_t(i) < bands.size() && i < count; ++i)
        buffers[i] = bands[std::size_t(i)];
    if (h.data_type == data_type::jpeg_rgb) {
        mode = codec_mode_colour;
        if (!(h.flags & flag::interleaved)) {
            layout = codec_layout_planes;
            if (!buffers[0] || !buffers[1] || !buffers[2])
                return fail(h, status::no_buffer, unit_pkt, __LINE__,
                            "There is no output buffer for the requested function"),
                       1;
        }
    } else if (h.data_type == data_type::jpeg_rgba) {
        mode = codec_mode_four_band;
    }
    if (!buffers[0]) return fail(h, status::no_buffer, unit_pkt, __LINE__), 1;
    if (mode == codec_mode_four_band) {
        // The codec codes grey and colour only; nothing is sent to it for four bands.
        codec_print_error(codec_code::unsupported);
        return fail(h, status::jpeg_codec, unit_pkt, __LINE__, "four-band JPEG"), 1;
    }
    const int direction = compressing ? 1 : 2;
    // Handles with keep_open skip this step; jp_prepare_write and jp_get_tile do it for them. The
    // status is overwritten because codec_ready may have stored a raw codec code there.
    if (!(h.jpeg_flags & jpeg_flag::keep_open) && codec_ready(h, *s, direction) != 0) {
        h.status = status::jpeg_codec;
        return 1;
    }
    codec_result result;
    const int code = compressing ? codec_compress(s->codec, mode, layout, h.width, h.height, buffers,
                                                  s->compressed.data(), s->capacity, result)
                                 : codec_decompress(s->codec, mode, layout, h.width, h.height, buffers,
                                                    s->compressed.data(), s->stream_size, result);
    if (code != 0) {
        codec_print_error(code);
        fail(h, status::jpeg_codec, unit_pkt, __LINE__, compressing ? "compress" : "decompress");
        // A failed coding call drops the driver even on a keep_open handle, so the bits must not
        // go on claiming an open codec with tables.
        h.jpeg_flags &= ~(jpeg_flag::opened | jpeg_flag::tables_sent);
        if (s->codec) {
            const int closed = codec_close(s->codec);
            if (closed != 0) codec_print_error(closed);
        }
        return 1;
    }
    // After a decompress stream_size holds the decoded byte count and no longer the length of the
    // stream, so the compressed data has to be read again before another decode.
    s->stream_size = result.bytes;
    s->last_result = result.bytes;
    const int closed = close_after_call(h, *s);
    if (closed != 0) {
        codec_print_error(closed);
        h.status = compressing ? status::jpeg_codec : closed;
        return 1;
    }
    return 0;
}

// Grows the buffer and does not shrink it, so its size may exceed the request. Bytes already there
// are kept and new ones are zero. Negative sizes and sizes above 2 to the 34th are refused before
// any allocation.
bool ensure(std::vector<std::uint8_t>& v, std::int64_t bytes) {
    if (bytes < 0 || bytes > (std::int64_t(1) << 34)) return false;
    try {
        if (static_cast<std::int64_t>(v.size()) < bytes) v.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The frame size of a JPEG stream from its start-of-frame segment; false when the stream has none
// before its data.
bool stream_frame(const std::uint8_t* p, std::size_t n, int& width, int& height, int& components) {
    constexpr std::uint8_t marker = 0xFF, start_of_image = 0xD8, start_of_scan = 0xDA;
    if (n < 4 || p[0] != marker || p[1] != start_of_image) return false;
    std::size_t at = 2;
    while (at + 4 <= n) {
        if (p[at] != marker) return false;
        const std::uint8_t code = p[at + 1];
        if (code == marker) { // fill bytes
            ++at;
            continue;
        }
        // The length is stored high byte first and counts its own two bytes but not the marker: a
        // segment at offset 2 with length 16 is followed by the next one at offset 20.
        const std::size_t length = std::size_t(p[at + 2]) << 8 | p[at + 3];
        if (length < 2 || at + 2 + length > n) return false;
        // C4, C8 and CC lie in the range of the frame markers but do not start a frame; C4, for
        // one, carries Huffman tables.
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            // With a length of at least 8 and the bounds check above, the read at offset 9 stays
            // inside the stream. Height comes before width, so bytes 01 E0 at offset 5 mean 480
            // rows.
            if (length < 8) return false;
            height = p[at + 5] << 8 | p[at + 6];
            width = p[at + 7] << 8 | p[at + 8];
            components = p[at + 9];
            return true;
        }
        if (code == start_of_scan) return false;
        at += 2 + length;
    }
    return false;
}

} // namespace

jppkt::jppkt() = default;
jppkt::~jppkt() = default;

// The cfl:: qualifier is needed: inside the class the plain name finds this member, which hides
// the free function.
int jppkt::codec_ready(CFILE& h, int mode) {
    return cfl::codec_ready(h, *this, mode);
}
int jppkt::codec_close(CFILE&) {
    return codec ? cfl::codec_close(codec) : 0;
}
void jppkt::print_codec_error(int code) {
    codec_print_error(code);
}
int jppkt::set_quality(CFILE& h, int q) {
    return jppkt_set_quality(*this, q, &h);
}
int jppkt::put_tile(CFILE& h, Bands bands) {
    return jp_put_tile(h, static_cast<int>(bands.size()), bands);
}

// Gives null both when the handle has no packet and when the packet is of another type, so callers
// test one result for both.
jppkt* jpeg_state(CFILE& h) {
    return dynamic_cast<jppkt*>(h.jpeg_packet.get());
}

// Scales a base entry by q/50, so a larger q quantises more coarsely. Base 16 with q 75 gives 24;
// with q 3 the division yields 0 and the floor of 2 applies. That floor also keeps the divisor in
// jp_scale_tables away from zero.
int jp_quantiser(int base, int q) {
    if (q < 1) q = 1;
    const unsigned v = (static_cast<unsigned>(base) * static_cast<unsigned>(q) / 50u) & 0xFFFFu;
    return v < 2 ? 2 : static_cast<int>(v);
}

// Derives two forms of each quantiser: a rounded reciprocal, and the product with the factor b
// packed into 16 bits. Both are capped at 0x7FFF before they are stored; a factor a of 1000 with
// quantiser 24 gives the reciprocal 42.
void jp_scale_tables(int q, const std::array<std::int32_t, 64>& luminance,
                     const std::array<std::int32_t, 64>& chrominance, std::uint16_t* reciprocal_luminance,
                     std::uint16_t* reciprocal_chrominance, std::uint16_t* packed_luminance,
                     std::uint16_t* packed_chrominance) {
    const platform::JpegTableFactors& f = platform::jpeg_table_factors();
    const std::array<std::int32_t, 64>* bases[2] = {&luminance, &chrominance};
    std::uint16_t* reciprocal[2] = {reciprocal_luminance, reciprocal_chrominance};
    std::uint16_t* packed[2] = {packed_luminance, packed_chrominance};
    for (int t = 0; t < 2; ++t)
        for (std::size_t i = 0; i < 64; ++i) {
            const int quant = jp_quantiser((*bases[t])[i], q);
            reciprocal[t][i] =
                static_cast<std::uint16_t>(std::min(double(0x7FFF), std::floor(f.a[i] / quant + 0.5)));
            const unsigned low = static_cast<unsigned>(quant) & 0xFF;
            // e counts the leading zero bits in the low byte of the quantiser, at most 7, and
            // stays 0 when that byte is zero. Quantiser 24 is 00011000 in binary, so e is 3.
            int e = 0;
            if (low != 0)
                while (e < 7 && !(low & (0x80u >> e)))
                    ++e;
            const double t_value =
                std::min(double(0x7FFF), std::floor(std::ldexp(1.0, e) * f.b[i] * quant * 0.5 + 0.5));
            // The top three bits hold 7 - e and the lower thirteen the value. The cap makes the
            // shifted value at most 8191, so it cannot spill into the exponent. With e 3,
            // quantiser 24 and a factor b of 100, the value is 9600, and the result is 2400 +
            // 32768 = 35168.
            packed[t][i] =
                static_cast<std::uint16_t>((static_cast<unsigned>(t_value) >> 2) + unsigned(7 - e) * 8192u);
        }
}

// Returns true only when it had to create the packet. An existing packet is kept, and its own
// tables are taken over by packet_tables.
bool jppkt_init_tables(jppkt& s, CFILE* h) {
    s.base_tables[0] = jpeg_luminance_base;
    s.base_tables[1] = jpeg_chrominance_base;
    s.flags &= ~0xFFu;
    // Without a handle, or with no_copy, no packet is made and the base tables stand.
    if (!h || (h->flags & flag::no_copy)) return false;
    bool created = false;
    if (s.packet.empty()) {
        s.packet.assign(jpeg_packet_bytes, 0);
        put_u16(s.packet, 0, jpeg_packet_type);
        put_u16(s.packet, 2, jpeg_packet_subtype);
        s.packet[4] = static_cast<std::uint8_t>(default_packet_words);
        put_u16(s.packet, packet_quality_at, static_cast<std::uint16_t>(s.quality_value));
        created = true;
    }
    packet_tables(s);
    return created;
}

// Changes the tables in the state alone; the driver gets them when codec_ready next sends them.
// The packet stores the low 16 bits of q, while quality_value keeps it whole.
int jppkt_set_quality(jppkt& s, int q, CFILE* h) {
    s.quality_value = q;
    put_u16(s.packet, packet_quality_at, static_cast<std::uint16_t>(q));
    packet_tables(s);
    std::uint16_t* t = s.codec_tables.data();
    // The four blocks of 64 entries are ordered by direction: reading puts the packed tables first
    // and the reciprocals at 128, writing the other way round. The read flag must therefore be
    // right before this call.
    if (s.flags & jppkt_flag::read)
        jp_scale_tables(q, s.base_tables[0], s.base_tables[1], t + 128, t + 192, t, t + 64);
    else
        jp_scale_tables(q, s.base_tables[0], s.base_tables[1], t, t + 64, t + 128, t + 192);
    // For four-band data the first luminance block is copied over the other three blocks.
    if (h && is_four_band_type(h->data_type))
        for (int k = 1; k < 4; ++k)
            std::copy(t, t + 64, t + std::int64_t{64} * k);
    return 0;
}

// May be called again on the same handle: a jppkt already attached is reused with its buffers,
// while flags and tables are set up anew. A quality of 0 selects the default.
int jppkt_setup(CFILE& h, int quality) {
    if (!(h.flags & flag::tiled)) {
        if (h.height % 4 != 0)
            return fail(h, status::bad_field, unit_pkt, __LINE__, "JPEG ysize must be multiple of 8"), 1;
        if (h.width % 4 != 0)
            return fail(h, status::bad_field, unit_pkt, __LINE__, "JPEG xsize must be multiple of 8"), 1;
        // Clearing the bit makes the next codec_ready send the tables again, unless keep_tables
        // vouches for those in the driver.
        if (!(h.jpeg_flags & jpeg_flag::keep_tables)) h.jpeg_flags &= ~jpeg_flag::tables_sent;
    }
    if (!jpeg_state(h)) {
        try {
            h.jpeg_packet = std::make_unique<jppkt>();
        } catch (const std::bad_alloc&) {
            return fail(h, status::no_memory, unit_pkt, __LINE__, "JPEG state"), 1;
        }
    }
    jppkt& s = *jpeg_state(h);
    if (!(h.jpeg_flags & jpeg_flag::opened)) {
        const int code = codec_open(s.codec);
        if (code != 0) {
            codec_print_error(code);
            return fail(h, status::jpeg_tables, unit_pkt, __LINE__, "JPEG codec"), 1;
        }
        h.jpeg_flags |= jpeg_flag::opened;
        // Without keep_open the codec was opened just to find out whether it can be, so a driver
        // that fails to open shows up here and not at the first line. It is closed again at once.
        if (!(h.jpeg_flags & jpeg_flag::keep_open)) {
            h.jpeg_flags &= ~(jpeg_flag::opened | jpeg_flag::tables_sent);
            codec_close(s.codec);
        }
    }
    jppkt_init_tables(s, &h);
    // The direction is set after jppkt_init_tables, which clears the low flag bits, and before
    // jppkt_set_quality, which orders the tables by it.
    s.flags &= ~(jppkt_flag::read | jppkt_flag::write);
    s.flags |= h.open_mode == open_mode::read ? jppkt_flag::read : jppkt_flag::write;
    jppkt_set_quality(s, quality == 0 ? jpeg_default_quality : quality, &h);
    return 0;
}

// Makes the next line call start over: reading fetches and decodes the stream again, and rows
// collected for writing but not yet compressed are dropped. The codec and its tables are not
// touched.
void jp_forget_image(CFILE& h) {
    if (jppkt* s = jpeg_state(h)) {
        s->stream_read = false;
        s->writing = false;
        s->image.clear();
    }
}

int jp_prepare_write(CFILE& h) {
    jppkt* s = jpeg_state(h);
    if (!s) return fail(h, status::no_memory, unit_pkt, __LINE__, "JPEG state"), 1;
    // Room for the raw picture plus 16 bytes, or the platform's bound if that is larger. For 64 by
    // 64 pixels in three bands the first term is 12304.
    const std::int64_t need =
        std::max<std::int64_t>(std::int64_t(h.width) * h.height * band_bytes(h) + 16,
                               platform::jpeg_stream_bound(h.width, h.height, band_bytes(h)));
    if (static_cast<std::int64_t>(s->compressed.size()) < need) {
        // Emptying the vector first spares the copy of old bytes when it is reallocated.
        s->compressed.clear();
        if (!ensure(s->compressed, need))
            return fail(h, status::no_memory, unit_pkt, __LINE__, "JPEG buffer"), 1;
    }
    s->bytes_used = 0;
    s->capacity = static_cast<std::int64_t>(s->compressed.size()) - s->bytes_used;
    // code_image does not ready a keep_open codec, so it is put into compress mode with its tables
    // here.
    if ((h.jpeg_flags & jpeg_flag::keep_open) && codec_ready(h, *s, 1) != 0) {
        h.status = status::jpeg_codec;
        h.jpeg_flags &= ~(jpeg_flag::opened | jpeg_flag::tables_sent);
        codec_close(s->codec);
        return 1;
    }
    return 0;
}

// Loads one tile's stream from the current position, or for an untiled file all data from its
// start to the end of the file. An untiled read puts file position and current line back; a tiled
// read leaves the file after the tile.
int jp_read_data(CFILE& h) {
    jppkt* s = jpeg_state(h);
    if (!s || !h.io_handle) return fail(h, status::no_memory, unit_pkt, __LINE__, "JPEG state"), 1;
    std::int64_t length = 0;
    const std::int64_t pos = h.io_handle->io_tell();
    const int line = h.current_line;
    std::int64_t start = pos;
    if ((h.flags & flag::tiled) && h.tile_desc) {
        length = h.tile_desc->tile_coded_size;
        // A coded size of 0 is replaced by one byte a pixel: a tile of 128 by 128 reads 16384
        // bytes.
        if (length == 0) length = std::int64_t(h.tile_desc->tile_width) * h.tile_desc->tile_height;
    } else {
        cfl_rewind(h);
        h.status = 0;
        start = h.io_handle->io_tell();
    }
    h.io_handle->io_seek(0, SeekFrom::end);
    const std::int64_t end = h.io_handle->io_tell();
    if (!(h.flags & flag::tiled)) length = end - start;
    h.io_handle->io_seek(start, SeekFrom::start);
    // A length that the file cannot hold is refused before anything is allocated.
    if (length < 0 || start + length > end) {
        h.io_handle->io_seek(pos, SeekFrom::start);
        return fail(h, status::read_failed, unit_pkt, __LINE__, "JPEG data"), 1;
    }
    // Rounds up to a multiple of 4 with at least 4 bytes to spare: length 10 becomes 16 and length
    // 8 becomes 12. The gap is filled with 0xFF, and stream_size includes it.
    const std::int64_t rounded = (length + 7) & ~std::int64_t(3);
    if (!ensure(s->compressed, std::max<std::int64_t>(rounded, 8)))
        return fail(h, status::no_memory, unit_pkt, __LINE__), 1;
    const std::size_t got = h.io_handle->io_read(s->compressed.data(), 1, static_cast<std::size_t>(length));
    std::fill(s->compressed.begin() + static_cast<std::ptrdiff_t>(length),
              s->compressed.begin() + static_cast<std::ptrdiff_t>(rounded), std::uint8_t(0xFF));
    s->stream_size = rounded;
    if (!(h.flags & flag::tiled)) {
        h.io_handle->io_seek(pos, SeekFrom::start);
        h.current_line = line;
    }
    // A short read is reported only after the position is restored, so the handle stays in step on
    // failure too.
    if (got != static_cast<std::size_t>(length))
        return fail(h, status::read_failed, unit_pkt, __LINE__, "JPEG data"), 1;
    return 0;
}

int jp_compress(CFILE& h, int count, Bands bands) {
    return code_image(h, count, bands, true);
}
int jp_decompress(CFILE& h, int count, Bands bands) {
    return code_image(h, count, bands, false);
}

// Returns the number of pixels delivered, 0 on failure. It reads from the current file position,
// so the caller must have placed the file at the tile.
int jp_get_tile(CFILE& h, int count, Bands bands) {
    jppkt* s = jpeg_state(h);
    if (!s) return fail(h, status::no_memory, unit_tile, __LINE__, "JPEG state"), 0;
    if (!(h.jpeg_flags & jpeg_flag::tables_sent) && (h.jpeg_flags & jpeg_flag::keep_open)) {
        if (codec_ready(h, *s, 2) != 0) {
            h.status = status::jpeg_codec;
            return 0;
        }
        // Unless keep_tables is set, the bit is dropped again so that the next tile sends the
        // tables anew.
        if (!(h.jpeg_flags & jpeg_flag::keep_tables)) h.jpeg_flags &= ~jpeg_flag::tables_sent;
    }
    if (jp_read_data(h) != 0) return h.status = status::no_memory, 0;
    if (jp_decompress(h, count, bands) != 0) return 0;
    const cfl_tile_desc* t = h.tile_desc.get();
    // A tile smaller than the handle's picture size reports its own pixel count; otherwise width
    // times height is the limit.
    if (t && (std::int64_t(t->tile_width) * t->tile_height < std::int64_t(h.width) * h.height))
        return static_cast<int>(t->tile_width * t->tile_height);
    return h.width * h.height;
}

int jp_put_tile(CFILE& h, int count, Bands bands) {
    jppkt* s = jpeg_state(h);
    if (!s) return fail(h, status::no_memory, unit_tile, __LINE__, "JPEG state"), 0;
    // Preparing is skipped when the tables are in the driver and a buffer exists from an earlier
    // tile.
    if (!(h.jpeg_flags & jpeg_flag::tables_sent) || s->compressed.empty()) {
        if (jp_prepare_write(h) != 0) return h.status = status::no_memory, 0;
        if (!(h.jpeg_flags & jpeg_flag::keep_tables)) h.jpeg_flags &= ~jpeg_flag::tables_sent;
    }
    s->capacity = static_cast<std::int64_t>(s->compressed.size());
    if (jp_compress(h, count, bands) != 0) return h.status = status::write_failed, 0;
    // jp_compress has just set stream_size to the bytes produced, so only that part of the larger
    // buffer is written.
    const std::size_t n = static_cast<std::size_t>(s->stream_size);
    if (!h.io_handle || h.io_handle->io_write(s->compressed.data(), 1, n) != n)
        return fail(h, status::write_failed, unit_tile, __LINE__, "JPEG tile"), 0;
    return h.width * h.height;
}

// The first call reads and decodes the whole picture into image, and later calls copy one row from
// it. The row is chosen by current_line, which is not advanced here. Returns the width, or 0 on
// failure.
int jp_get_line(CFILE& h, int count, Bands bands) {
    jppkt* s = jpeg_state(h);
    if (!s) return fail(h, status::no_memory, unit_line, __LINE__, "JPEG state"), 0;
    const std::int64_t plane = std::int64_t(h.width) * h.height;
    const int per_pixel = h.data_type == data_type::jpeg_rgba ? 4 : 1;
    if (!s->stream_read) {
        if (jp_read_data(h) != 0) return h.status = status::no_memory, 0;
        s->stream_read = true;
        s->image.clear();
    }
    if (s->image.empty()) {
        const int planes = h.data_type == data_type::jpeg_rgb ? 3 : 1;
        // The image is allocated for the size the header gives only when the stream codes that size.
        int fw = 0, fh = 0, fc = 0;
        const bool framed =
            stream_frame(s->compressed.data(),
                         static_cast<std::size_t>(std::min<std::int64_t>(
                             s->stream_size, static_cast<std::int64_t>(s->compressed.size()))),
                         fw, fh, fc);
        if (!framed || fw != h.width || fh != h.height ||
            (h.data_type != data_type::jpeg_rgba && fc != planes)) {
            s->stream_read = false;
            return fail(h, status::read_failed, unit_line, __LINE__, "JPEG image of another size"), 0;
        }
        if (!ensure(s->image, plane * planes * per_pixel + 12))
            return fail(h, status::no_memory, unit_line, __LINE__), 0;
        std::uint8_t* p[3] = {s->image.data(), s->image.data() + plane, s->image.data() + 2 * plane};
        const std::uint32_t saved = h.flags;
        // The image is kept as separate planes, so the interleaved bit is hidden from code_image
        // during the decode and put back before the result is looked at.
        h.flags &= ~flag::interleaved;
        const int r = jp_decompress(h, planes, Bands(p, static_cast<std::size_t>(planes)));
        h.flags = saved;
        if (r != 0) {
            s->image.clear();
            // The next call must read the file again, since stream_size may by now hold a decoded
            // count.
            s->stream_read = false;
            return fail(h, status::read_failed, unit_line, __LINE__, "JPEG image"), 0;
        }
    }
    if (h.current_line < 0 || h.current_line >= h.height)
        return fail(h, status::past_end, unit_line, __LINE__), 0;
    const std::size_t row = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(per_pixel);
    const std::size_t at = row * static_cast<std::size_t>(h.current_line);
    if (!bands.empty() && bands[0]) std::memcpy(bands[0], s->image.data() + at, row);
    // Bands 1 and 2 lie one and two planes further on: in an 8 by 8 picture, row 3 of band 1
    // starts at 64 + 24 = 88. Null bands are skipped.
    if (h.data_type == data_type::jpeg_rgb)
        for (int b = 1; b < 3 && b < count && std::size_t(b) < bands.size(); ++b)
            if (bands[std::size_t(b)])
                std::memcpy(bands[std::size_t(b)], s->image.data() + plane * b + std::int64_t(at), row);
    return h.width;
}

// Collects rows in image and returns the width for each, but nothing reaches the file until the
// last row arrives. Earlier rows may come in any order, as each is placed by current_line.
int jp_put_line(CFILE& h, int count, Bands bands) {
    jppkt* s = jpeg_state(h);
    if (!s) return fail(h, status::no_memory, unit_line, __LINE__, "JPEG state"), 0;
    if (!s->writing) {
        if (jp_prepare_write(h) != 0) return h.status = status::no_memory, 0;
        s->writing = true;
        s->image.clear();
    }
    const bool planes3 = h.data_type == data_type::jpeg_rgb && !(h.flags & flag::interleaved);
    int per_pixel = 1;
    if (h.flags & flag::interleaved)
        per_pixel = (h.flags & flag::four_byte_pixels) ? 4 : std::max(1, h.bands);
    if (h.data_type == data_type::jpeg_rgba) per_pixel = 4;
    const std::int64_t plane = std::int64_t(h.width) * h.height;
    // The image was emptied when writing began, so this resize fills it with zeros, and rows or
    // bands that are not supplied are coded as zeros.
    if (s->image.empty() && !ensure(s->image, plane * (planes3 ? 3 : per_pixel)))
        return fail(h, status::no_memory, unit_line, __LINE__), 0;
    if (h.current_line < 0 || h.current_line >= h.height)
        return fail(h, status::past_end, unit_line, __LINE__), 0;
    const std::size_t row =
        static_cast<std::size_t>(h.width) * static_cast<std::size_t>(planes3 ? 1 : per_pixel);
    const std::size_t at = row * static_cast<std::size_t>(h.current_line);
    const int given = planes3 ? 3 : 1;
    for (int b = 0; b < given && b < count && std::size_t(b) < bands.size(); ++b)
        if (bands[std::size_t(b)])
            std::memcpy(s->image.data() + plane * b + std::int64_t(at), bands[std::size_t(b)], row);
    // Row height - 1 triggers the coding whether or not the others have come, so it has to be sent
    // last.
    if (h.current_line != h.height - 1) return h.width;
    std::uint8_t* p[3] = {s->image.data(), s->image.data() + plane, s->image.data() + 2 * plane};
    // Cleared before the coding, so the next call begins a new picture even if compressing or
    // writing fails.
    s->writing = false;
    s->capacity = static_cast<std::int64_t>(s->compressed.size());
    if (jp_compress(h, given, Bands(p, static_cast<std::size_t>(given))) != 0)
        return h.status = status::write_failed, 0;
    const std::size_t n = static_cast<std::size_t>(s->stream_size);
    if (!h.io_handle || h.io_handle->io_write(s->compressed.data(), 1, n) != n)
        return fail(h, status::write_failed, unit_line, __LINE__, "JPEG image"), 0;
    return h.width;
}

} // namespace cfl

// JPEG-coded images of the format: the handle's JPEG state tied to the file's JPEG packet, the
// switch between coding and decoding, and the line and tile paths of data types 30 to 32.
#include <algorithm>
#include <cstring>
#include <new>

#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/JPEG/jpeg_codec.hpp"
#include "CFL/JPEG/jpeg_packet.hpp"
#include "CFL/QRNT/qrnt.hpp"

namespace cfl::qrnt {
namespace {

constexpr std::string_view unit_jpeg = "CFL/QRNT/jpeg";
// Counted from the start of the packet including its 8-byte head, which qrn_read_packets keeps, so
// this is the third byte of the body.
constexpr std::size_t packet_quality_at = 10;
constexpr std::uint32_t write_direction = jppkt_flag::write;
constexpr std::uint32_t read_direction = jppkt_flag::read;

// The quality word of the file's JPEG packet, or the default when there is none.
int packet_quality(const std::vector<std::uint8_t>& packet) {
    // Both bytes of the word must be present, so a packet under 12 bytes gives the default, as
    // does a stored zero. The bytes 75 and 0 give quality 75.
    if (packet.size() < packet_quality_at + 2) return jpeg_default_quality;
    const int q = packet[packet_quality_at] | packet[packet_quality_at + 1] << 8;
    return q == 0 ? jpeg_default_quality : q;
}

} // namespace

// Makes the handle's JPEG state, or reuses the present one, and resets it for the image just
// selected. select_full_image calls it for readable JPEG images after s.data_type is set. Returns
// 0 on success and 1 on failure, with the status set.
int qrn_init_jpeg(CFILE& h) {
    qrn_state& s = state(h);
    if (!jpeg_state(h)) {
        try {
            h.jpeg_packet = std::make_unique<jppkt>();
        } catch (const std::bad_alloc&) {
            fail(h, status::no_memory, unit_jpeg, __LINE__, "error mallocing jpeg specs");
            return 1;
        }
    }
    jppkt& j = *jpeg_state(h);
    if (!(h.jpeg_flags & jpeg_flag::opened)) {
        // Opening the codec once tells whether one is present.
        const int code = codec_open(j.codec);
        if (code != 0) {
            codec_print_error(code);
            fail(h, status::jpeg_tables, unit_jpeg, __LINE__, "JPEG codec");
            return 1;
        }
        h.jpeg_flags |= jpeg_flag::opened;
        h.jpeg_flags &= ~jpeg_flag::tables_sent;
    }
    // Unless the codec is to be kept open it is closed at once and its flags are cleared, so the
    // next call here opens it again.
    if (!(h.jpeg_flags & jpeg_flag::keep_open)) {
        h.jpeg_flags &= ~(jpeg_flag::opened | jpeg_flag::tables_sent);
        codec_close(j.codec);
    }
    j.packet = s.jpeg_pkt;
    j.stream_read = false;
    j.writing = false;
    j.image.clear();
    jppkt_init_tables(j, &h);
    // Leaves exactly one direction bit set. A file opened for modification starts out reading and
    // is switched by set_jpeg_direction at its first write.
    j.flags &= ~(read_direction | write_direction);
    j.flags |= h.open_mode == open_mode::write ? write_direction : read_direction;
    jppkt_set_quality(j, packet_quality(s.jpeg_pkt), &h);
    return 0;
}

int set_jpeg_direction(CFILE& h, std::uint32_t m) {
    // A value that is not exactly one of the two directions is ignored and reported as success.
    if (m != write_direction && m != read_direction) return 0;
    jppkt* j = jpeg_state(h);
    if (!j) {
        fail(h, status::no_memory, unit_jpeg, __LINE__, "JPEG state");
        return 1;
    }
    // Callers ask for their direction before each line or tile, so the usual case of no change
    // must return before anything is reset. On a real switch tables_sent is cleared and the
    // quality is set again from the packet; coding also needs jp_prepare_write.
    if (j->flags & m) return 0;
    j->flags &= ~(read_direction | write_direction);
    j->flags |= m;
    h.jpeg_flags &= ~jpeg_flag::tables_sent;
    jppkt_set_quality(*j, packet_quality(j->packet), &h);
    if (m == write_direction) return jp_prepare_write(h);
    return 0;
}

void qrn_ckjpeg(CFILE& h, std::uint32_t m) {
    // The result is dropped, so a caller can learn of a failure only from the handle's status.
    set_jpeg_direction(h, m);
}

void sync_jpeg_packet(CFILE& h) {
    qrn_state& s = state(h);
    if (!is_jpeg_type(s.data_type)) return;
    // An empty packet in the JPEG state is not copied, as it would wipe out the one loaded from
    // the file. qrn_write_header relies on this copy being made before it adds up the packet
    // sizes.
    if (const jppkt* j = jpeg_state(h); j && !j->packet.empty()) s.jpeg_pkt = j->packet;
}

int put_jpeg_line(CFILE& h, int count, Bands bands) {
    if (h.flags & flag::line_headers) {
        fail(h, status::bad_data, unit_jpeg, __LINE__, "JPEG lines with line headers");
        return 0;
    }
    if (set_jpeg_direction(h, write_direction) != 0) return 0;
    return jp_put_line(h, count, bands);
}

int get_jpeg_line(CFILE& h, int count, Bands bands) {
    if (set_jpeg_direction(h, read_direction) != 0) return 0;
    const int r = jp_get_line(h, count, bands);
    // Makes sure a failed line leaves a status, without replacing a more exact one.
    if (r == 0 && h.status == 0) h.status = status::read_failed;
    return r;
}

int get_jpeg_tile(CFILE& h, int count, Bands bands, std::int64_t coded_bytes) {
    if (set_jpeg_direction(h, read_direction) != 0) return 0;
    if (coded_bytes <= 0) return 0;
    cfl_tile_desc& t = *h.tile_desc;
    t.tile_coded_size = coded_bytes;
    const int planes = bands_of_type(state(h).data_type);
    const std::size_t plane = static_cast<std::size_t>(t.tile_width) * t.tile_height;
    // A colour tile is decoded into three planes; bands the caller does not want go to scratch.
    std::vector<std::uint8_t> scratch;
    std::uint8_t* b[3] = {nullptr, nullptr, nullptr};
    int given = 1;
    if (planes == 3 && !(h.flags & flag::interleaved)) {
        // Room for all three planes, so any band can fall back on its own part. For 128 by 128
        // tiles a plane is 16384 bytes and band 2 starts at 32768. A caller asking for one band
        // gets that one while the other two decode into scratch.
        scratch.assign(plane * 3, 0);
        for (int p = 0; p < 3; ++p) {
            const bool wanted =
                p < count && static_cast<std::size_t>(p) < bands.size() && bands[std::size_t(p)];
            b[p] = wanted ? bands[std::size_t(p)] : scratch.data() + plane * static_cast<std::size_t>(p);
        }
        given = 3;
    } else {
        if (bands.empty() || !bands[0]) {
            fail(h, status::no_buffer, unit_jpeg, __LINE__, "tile buffer");
            return 0;
        }
        b[0] = bands[0];
    }
    // The codec is called with the tile's size in place of the image's. The old values must be put
    // back whatever the result, so nothing may return between here and there.
    const std::int32_t width = h.width, height = h.height;
    h.width = static_cast<std::int32_t>(t.tile_width);
    h.height = static_cast<std::int32_t>(t.tile_height);
    const int r = jp_get_tile(h, given, Bands(b, static_cast<std::size_t>(given)));
    h.width = width;
    h.height = height;
    return r;
}

int put_jpeg_tile(CFILE& h, int count, Bands bands) {
    cfl_tile_desc& t = *h.tile_desc;
    if (set_jpeg_direction(h, write_direction) != 0) return 0;
    // Without keep_tables the mark is cleared before each tile, so the tables count as not yet
    // sent for every one.
    if (!(h.jpeg_flags & jpeg_flag::keep_tables)) h.jpeg_flags &= ~jpeg_flag::tables_sent;
    const std::int32_t width = h.width, height = h.height;
    h.width = static_cast<std::int32_t>(t.tile_width);
    h.height = static_cast<std::int32_t>(t.tile_height);
    const int r = jp_put_tile(h, count, bands);
    h.width = width;
    h.height = height;
    return r;
}

} // namespace cfl::qrnt

/*
 * Opens QRNT files, checks and rewrites their headers, and keeps the tile and overview directories
 * in step with the data. Each handle owns one qrn_state, reached through state(), which holds the
 * raw header bytes and the packets; the get and put helpers work on those bytes, low byte first.
 * Opening for reading goes from the header check to the colour table, the packets and then
 * select_full_image, which fixes size, type and tiling and relies on flags set before it. Writing
 * starts with qrn_write_header, tile_written then records tiles in memory, and qrn_close brings
 * changed directories to the file.
 */
#include <algorithm>
#include <cstring>

#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/QRNT/qrnt.hpp"

namespace cfl::qrnt {
namespace {

constexpr std::string_view unit_open = "CFL/QRNT/open";
constexpr std::string_view unit_header = "CFL/QRNT/header";
constexpr std::int32_t max_colour_entries = 512;
constexpr std::int64_t colour_table_one_at = 768;
constexpr std::size_t colour_one_bytes = 768; // 256 entries of red, green and blue
constexpr std::int32_t table_one_entries = 256;
constexpr std::int32_t type_two_step = 64;      // entries are stored in groups of 64
constexpr std::size_t type_two_entry_bytes = 8; // index, red, green, blue words
// The table takes the 768 bytes after byte 768, so the header is 1536 bytes long, and
// header_length gives the same: 2 * 766 + 4.
constexpr std::int16_t colour_one_words = 766;
constexpr std::uint16_t overview_packet_type = 1, overview_packet_subtype = 10;
constexpr std::uint16_t jpeg_packet_type = 2, jpeg_packet_subtype = 12;
constexpr std::uint16_t tile_dir_type = 1, tile_dir_subtype = 7;
constexpr std::int64_t max_line_bytes = std::int64_t(1) << 30;
constexpr std::int64_t max_tile_row_bytes = std::int64_t(1) << 30;
constexpr std::size_t tile_dir_words_at = 4, tile_dir_code_at = 18, tile_dir_size_at = 120;
// The most lines one byte of stored data can hold: Group 4 codes an unchanged line in one bit, and a
// JPEG row of blocks takes a few bits for every 8 or 16 lines.
constexpr std::int64_t g4_lines_per_byte = 8;
constexpr std::int64_t jpeg_lines_per_byte = 128;

// The fewest bytes a stored line of the untiled data type takes, or 0 where several lines can share
// a byte (then lines_per_byte gives how many at the most).
std::int64_t least_line_bytes(const CFILE& h, int code, std::int64_t& lines_per_byte) {
    // Has a meaning for the caller only when the result is 0; otherwise the returned byte count
    // decides.
    lines_per_byte = 1;
    switch (code) {
    case data_type::ccitt_g3: // an end-of-line code and a run for every line
    case data_type::bilevel_runs:
    case data_type::grey_runs_wide:
    case data_type::grey_compressed:
        return code == data_type::ccitt_g3 ? 1 : 2;
    case data_type::grey_runs:
    case data_type::rgb_runs:
        return 4;
    case data_type::rgb_compressed:
        return std::int64_t{3} * 2;
    case data_type::rgba_compressed:
        return std::int64_t{4} * 2;
    case data_type::rgb:
        return 3 * std::int64_t(h.width);
    case data_type::rgba:
        return 4 * std::int64_t(h.width);
    case data_type::ccitt_g4:
        lines_per_byte = g4_lines_per_byte;
        return 0;
    default:
        if (is_jpeg_type(code)) {
            lines_per_byte = jpeg_lines_per_byte;
            return 0;
        }
        return line_bytes(h, h.width);
    }
}

// A file only read cannot hold more lines than its image data has room for: a damaged height is
// refused here rather than found line by line. Line-header files may leave lines out (they read as
// zeros), so only their stored lines are bounded, by the reader itself.
bool height_fits_data(CFILE& h, qrn_state& s, int code, std::int64_t data_start) {
    // A file that can be written may have a height whose lines are still to come, so the limit is
    // applied to files that are only read.
    if (!h.may_read() || h.may_write() || (h.flags & flag::line_headers)) return true;
    const std::int64_t data = std::max<std::int64_t>(0, s.file_bytes - data_start);
    std::int64_t per_byte = 1;
    const std::int64_t least = least_line_bytes(h, code, per_byte);
    if (least > 0) return h.height <= data / least;
    return h.height <= data * per_byte;
}

std::int32_t rd32(const std::uint8_t* p) {
    // The top byte is shifted as an unsigned value so that it may reach the sign bit. The bytes FF
    // FF FF FF give -1.
    return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24);
}
void wr32(std::uint8_t* p, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// Resets the whole state, packets included, and gives the header the values of a new two-block
// file of plain bytes. Size fields come from the handle, so its width and height count here when a
// file is created.
void qrn_init_state(CFILE& h, qrn_state& s) {
    s = qrn_state{};
    put16(s, at::header_type, header_type_word);
    put16(s, at::words_to_follow, two_block_words);
    put16(s, at::data_type, data_type::bytes);
    put32(s, at::width, h.width);
    put32(s, at::height, h.height);
    s.width = h.width;
    s.height = h.height;
    s.header[at::value_b] = 4;
    s.header[at::version] = library_version;
    h.line_offsets.clear();
}

// Accepts a QRNT header (and the one legacy form with a zero type word); 0 / 1.
int qrn_check_header(CFILE& h, qrn_state& s, std::string_view name) {
    const std::int16_t code = static_cast<std::int16_t>(get16(s, at::data_type));
    const std::int16_t app = static_cast<std::int16_t>(get16(s, at::application_type));
    // The legacy form is recognised by its type, application and length words together, and its
    // type word is then filled in so that the test below accepts it.
    if (get16(s, at::header_type) == 0 && (code >= 2 && code <= 4) && (app == 1 || app == 2) &&
        (get16(s, at::words_to_follow) & 0xFF) == 0xFE)
        put16(s, at::header_type, header_type_word);
    // Only the high byte of the type word is compared, so any low byte passes. The status is set
    // in every refusal, while the message appears only with debugging on.
    if ((get16(s, at::header_type) >> 8) != 9 || !accepted_type(code)) {
        h.status = status::read_failed;
        if (cfl_debug() != 0)
            cfl_report_error(h.status, unit_open, __LINE__,
                             std::string("cfl_open_r: Failure in header format of file ") +
                                 std::string(name));
        return 1;
    }
    // qrn_open reads the full header array even when the file's header is shorter. For such a file
    // these fields hold bytes from behind the header, so they are replaced by neutral values
    // before anything uses them.
    if (static_cast<std::int16_t>(get16(s, at::words_to_follow)) <= one_block_words) {
        put16(s, at::colour_table_type, 0);
        put32(s, at::colour_table_entries, 0);
        put32(s, at::packet_offset, 0);
        put32(s, at::packet_length, 0);
        put32(s, at::next_image, 0);
        const double one = 1.0;
        std::memcpy(s.header.data() + at::ratio, &one, 8);
    }
    return 0;
}

void qrn_read_colour_table(CFILE& h, qrn_state& s) {
    const std::int16_t type = static_cast<std::int16_t>(get16(s, at::colour_table_type));
    // The 256-entry form has a fixed size, so the count stored in the file is not relied on.
    if (type == 1) put32(s, at::colour_table_entries, 256);
    const std::int32_t entries = get32(s, at::colour_table_entries);
    h.colour_table.clear();
    if (type == 0 || entries == 0) return;
    // A bad table does not stop the file from opening: type and count are cleared and the image
    // goes on without colours.
    if ((type != 1 && type != 2) || entries < 0 || entries > max_colour_entries) {
        if (cfl_debug() != 0)
            cfl_report_error(0, unit_open, __LINE__, "cfl_open_r: WARNING - Color table in file ignored");
        put16(s, at::colour_table_type, 0);
        put32(s, at::colour_table_entries, 0);
        return;
    }
    std::vector<std::uint8_t> table(768, 0);
    if (type == 1) {
        seek_image(h, colour_table_one_at);
        // On a short read the handle's table stays empty, because the local one is moved in only
        // at the end.
        if (h.io_handle->io_read(table.data(), 1, table.size()) != table.size()) return;
    } else {
        seek_image(h, static_cast<std::int64_t>(header_bytes));
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(entries) * 8);
        if (h.io_handle->io_read(raw.data(), 1, raw.size()) != raw.size()) {
            h.colour_table_bits = 0;
            return;
        }
        // Each entry is four words, low byte first: index, red, green and blue, with the 8-bit
        // colour in the high byte. The bytes 05 00 00 FF 00 80 00 00 set slot 5 to 255, 128, 0.
        // The index is cut to its low byte, so entry 261 also lands in slot 5 and the later one
        // wins.
        for (std::int32_t e = 0; e < entries; ++e) {
            const std::uint8_t* p = raw.data() + std::int64_t{8} * e;
            const std::size_t slot = p[0];
            table[3 * slot] = p[3];
            table[3 * slot + 1] = p[5];
            table[3 * slot + 2] = p[7];
        }
    }
    h.colour_table = std::move(table);
    h.colour_table_bits = 8;
}

// Loads the overview directory and the JPEG packet from the packet area.
void qrn_read_packets(CFILE& h, qrn_state& s) {
    const std::int64_t offset = get32(s, at::packet_offset);
    std::int64_t words = get32(s, at::packet_length);
    if (offset <= 0 || words <= 0) return;
    const std::int64_t header_words =
        std::int64_t(static_cast<std::int16_t>(get16(s, at::words_to_follow))) + 2;
    // All in 16-bit words: the packets are in place when they end inside the header. With
    // words_to_follow 1022, an offset of 1536 and 200 packet words, 1024 >= 200 + 768 holds.
    const bool in_place = header_words >= words + (offset + 1) / 2;
    if (!in_place) {
        if (cfl_debug() != 0)
            cfl_report_error(0, unit_open, __LINE__,
                             "cfl_open_r: WARNING - Application packet infile out of position");
        // Packets outside the header are still tried if offset and length both fit the file;
        // otherwise the header is made to say there are none.
        if (offset >= s.file_bytes || words * 2 >= s.file_bytes) {
            put32(s, at::packet_offset, 0);
            put32(s, at::packet_length, 0);
            return;
        }
    }
    seek_image(h, offset);
    std::int64_t pos = offset;
    bool found_overviews = false;
    // A packet head alone takes four words, so fewer cannot hold another packet.
    while (words > 3) {
        std::uint8_t head[8];
        if (h.io_handle->io_read(head, 1, 8) != 8) break;
        const std::uint16_t type = static_cast<std::uint16_t>(head[0] | head[1] << 8);
        const std::uint16_t sub = static_cast<std::uint16_t>(head[2] | head[3] << 8);
        const std::int32_t follow = rd32(head + 4);
        // A negative length or one beyond the packet area would walk backwards or for ever.
        if (follow < 0 || follow + 4 > words || pos + 8 + 2 * std::int64_t(follow) > s.file_bytes) break;
        const bool overview = type == overview_packet_type && sub == overview_packet_subtype;
        const bool jpeg = in_place && type == jpeg_packet_type && sub == jpeg_packet_subtype;
        if (overview || jpeg) {
            std::vector<std::uint8_t>& into = overview ? s.overview_dir : s.jpeg_pkt;
            // The 8 bytes of the head are kept in front of the body, so offsets into the packet
            // count from its start and it can be written back unchanged.
            into.assign(8 + 2 * static_cast<std::size_t>(follow), 0);
            std::memcpy(into.data(), head, 8);
            if (h.io_handle->io_read(into.data() + 8, 1, into.size() - 8) != into.size() - 8) {
                into.clear();
                break;
            }
            if (overview) found_overviews = true;
            // Out of position, the overview directory is the one packet looked for, so the walk
            // ends with it.
            if (overview && !in_place) break;
        } else {
            h.io_handle->io_seek(2 * std::int64_t(follow), SeekFrom::current);
        }
        pos += 8 + 2 * std::int64_t(follow);
        // The length in the head leaves out the head itself, hence the extra 4 words, the same 8
        // bytes added to pos.
        words -= follow + 4;
    }
    if (!in_place && !found_overviews) {
        put32(s, at::packet_offset, 0);
        put32(s, at::packet_length, 0);
    }
}

// The order matters: the state must belong to the handle before state() is used, the header check
// may correct fields the later steps read, and the line-header flag must be set before
// select_full_image, whose height test skips such files. The reference s stays valid after the
// move, since only the pointer changes hands.
bool qrn_open(CFILE& h, std::string_view name, bool) {
    auto owned = std::make_unique<qrn_state>();
    qrn_state& s = *owned;
    h.specs = std::move(owned);
    qrn_init_state(h, s);
    // Measured from the start of this file's header, as the offsets it is compared with are.
    if (h.io_handle->io_seek(0, SeekFrom::end) == 0) s.file_bytes = h.io_handle->io_tell() - h.header_offset;
    seek_image(h, 0);
    const std::size_t got = h.io_handle->io_read(s.header.data(), 1, s.header.size());
    if (got == 0) {
        h.status = status::read_failed;
        return false;
    }
    if (qrn_check_header(h, s, name)) return false;
    qrn_read_colour_table(h, s);
    qrn_read_packets(h, s);
    h.flags |= flag::lsb_first;
    if (get32(s, at::next_image) != 0 &&
        static_cast<std::int16_t>(get16(s, at::words_to_follow)) >= two_block_words)
        h.flags |= flag::multi_image;
    if (s.header[at::line_header_flag] & 1) h.flags |= flag::line_headers;
    h.active_overview = -1;
    h.standard = standard::qrnt;
    install_slots(h, true);
    if (select_full_image(h)) return false;
    qrn_rewind(h);
    return true;
}

} // namespace

// Sets up the handle for reading with a header made from its own width and height, without looking
// at the bytes in the file. The file size is still taken, since the later limit checks use it.
bool open_as_fresh_header(CFILE& h) {
    auto owned = std::make_unique<qrn_state>();
    qrn_init_state(h, *owned);
    h.specs = std::move(owned);
    qrn_state& s = state(h);
    if (h.io_handle->io_seek(0, SeekFrom::end) == 0) s.file_bytes = h.io_handle->io_tell() - h.header_offset;
    h.flags |= flag::lsb_first;
    h.standard = standard::qrnt;
    h.active_overview = -1;
    install_slots(h, true);
    return true;
}

namespace {

// Only prepares the state and the slots; the header bytes go out later, through qrn_write_header.
int qrn_open_w(CFILE& h) {
    auto owned = std::make_unique<qrn_state>();
    qrn_init_state(h, *owned);
    h.specs = std::move(owned);
    h.flags |= flag::lsb_first;
    install_slots(h, false);
    return 0;
}

Detect detect(const DetectInput& in) {
    return looks_like_qrnt(in.bytes) ? Detect::yes : Detect::no;
}

const FormatDriver qrnt_driver{.name = "QRNT",
                               .standard = standard::qrnt,
                               .detect = detect,
                               .open_read = qrn_open,
                               .open_write = qrn_open_w};

} // namespace

// Expects the header in the state to be that of the wanted image already, and replaces the colour
// table from it.
void load_image_records(CFILE& h) {
    qrn_read_colour_table(h, state(h));
    qrn_read_packets(h, state(h));
}

qrn_state& state(CFILE& h) {
    // The cast is unchecked, so the handle must have specs made by this driver; qrn_close tests
    // the pointer before coming here.
    return static_cast<qrn_state&>(*h.specs);
}

const FormatDriver& driver() {
    return qrnt_driver;
}

bool looks_like_qrnt(std::span<const std::uint8_t> b) {
    if (b.size() < 4) return false;
    // The length word plus 2 must be a multiple of 256 words. The bytes FE 01 give 256 + 254 + 2 =
    // 512 and pass. The high byte is signed, so FE FF gives -256 + 254 + 2 = 0, which is refused.
    const int words = static_cast<std::int8_t>(b[3]) * 256 + b[2] + 2;
    return words != 0 && words % 256 == 0 && (b[0] == 0 || b[0] == 8 || b[0] == 9) &&
           (b[1] == 0 || b[1] == 9);
}

std::uint16_t get16(const qrn_state& s, std::size_t a) {
    return static_cast<std::uint16_t>(s.header[a] | s.header[a + 1] << 8);
}
std::int32_t get32(const qrn_state& s, std::size_t a) {
    return rd32(s.header.data() + a);
}
void put16(qrn_state& s, std::size_t a, std::uint16_t v) {
    s.header[a] = static_cast<std::uint8_t>(v);
    s.header[a + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(qrn_state& s, std::size_t a, std::int32_t v) {
    wr32(s.header.data() + a, v);
}
std::int64_t header_length(const qrn_state& s) {
    // The length word counts from behind the first 4 bytes and is signed. The result is also where
    // the image data starts, so 766 words put the data at byte 1536.
    return 2 * std::int64_t(static_cast<std::int16_t>(get16(s, at::words_to_follow))) + 4;
}

bool accepted_type(int t) {
    // tiled_code is accepted as a header's type, but load_tile_directory refuses it inside a
    // directory, where the type of the samples themselves is needed.
    return (t >= 1 && t <= 10) || (t >= 23 && t <= 32) || t == tiled_code || t == 67 || t == 69;
}
int bands_of_type(int t) {
    if (is_three_band_type(t)) return 3;
    if (is_four_band_type(t)) return 4;
    return 1;
}
int bits_of_type(int t, int handle_bits) {
    switch (t) {
    case data_type::bilevel:
    case data_type::bilevel_runs:
    case data_type::ccitt_g3:
    case data_type::ccitt_g4:
        return 1;
    case data_type::samples16:
        return 16;
    case data_type::samples32a:
    case data_type::samples32b:
        return 32;
    case data_type::samples64a:
    case data_type::samples64b:
        return 64;
    case data_type::samples128:
        return 128;
    case data_type::grey_runs:
        // The file's type does not tell 8 from 16 bits here, so the width already set in the
        // handle decides.
        return handle_bits == 16 ? 16 : 8;
    case data_type::grey_runs_wide:
        return handle_bits > 0 && handle_bits <= 16 ? handle_bits : 8;
    default:
        return 8;
    }
}
std::int64_t plain_line_bytes(int type, std::int64_t w) {
    // Bilevel lines are filled up to whole 16-bit words: 17 pixels take (17 + 15) / 16 * 2 = 4
    // bytes. For other types w is multiplied by the bytes of one sample.
    return type == data_type::bilevel ? (w + 15) / 16 * 2 : w * sample_bytes(type);
}
int sample_bytes(int t) {
    switch (t) {
    case data_type::samples16:
        return 2;
    case data_type::samples32a:
    case data_type::samples32b:
        return 4;
    case data_type::samples64a:
    case data_type::samples64b:
        return 8;
    case data_type::samples128:
        return 16;
    default:
        return 1;
    }
}

// Reads the directory at the given offset and makes the handle tiled. On success code holds the
// type of the samples in the tiles, which replaces tiled_code for the caller. With check_packet
// the head must also carry the directory's packet type.
int load_tile_directory(CFILE& h, std::int64_t at, std::int32_t w, std::int32_t ht, int& code,
                        bool check_packet) {
    qrn_state& s = state(h);
    const std::int64_t data_start = header_length(s);
    h.tile_desc.reset();
    h.flags &= ~flag::tiled;
    {
        std::uint8_t head[tile_dir_head];
        seek_image(h, at);
        if (h.io_handle->io_read(head, 1, sizeof head) != sizeof head) {
            fail(h, status::read_failed, unit_open, __LINE__, "tile directory");
            return 1;
        }
        if (check_packet &&
            (head[0] != tile_dir_type || head[1] != 0 || head[2] != tile_dir_subtype || head[3] != 0)) {
            fail(h, status::bad_data, unit_open, __LINE__, "tile directory packet");
            return 1;
        }
        code = static_cast<std::int16_t>(head[tile_dir_code_at] | head[tile_dir_code_at + 1] << 8);
        const std::int32_t size = rd32(head + tile_dir_size_at);
        // One size serves for both directions, so tiles are square, and their side must be a
        // positive multiple of 32.
        if (size <= 0 || size % 32 != 0 || code == tiled_code || !accepted_type(code)) {
            fail(h, check_packet ? status::read_failed : status::bad_header, unit_open, __LINE__,
                 "tile directory");
            return 1;
        }
        // Partly filled tiles count as whole ones: an image of 1000 by 300 with tiles of 128 needs
        // 8 across and 3 down. At three words a tile that is 72 words; an odd total, such as 9 for
        // three tiles, is raised to the next even one.
        const std::int64_t across = (std::int64_t(w) + size - 1) / size,
                           down = (std::int64_t(ht) + size - 1) / size;
        const std::int64_t n = 3 * across * down + ((3 * across * down) & 1);
        const std::int64_t bytes = static_cast<std::int64_t>(tile_dir_head) + 4 * n;
        // Must come before the directory is allocated, as the counts derive from sizes in the
        // file. The side of 32 or more keeps the products well inside 64 bits.
        if (bytes > s.file_bytes - at || across * down > (std::int64_t(1) << 28)) {
            fail(h, status::read_failed, unit_open, __LINE__, "tile directory beyond the file");
            return 1;
        }
        if (cfl_set_tiling(h, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size))) return 1;
        cfl_tile_desc& t = *h.tile_desc;
        t.tile_directory.assign(static_cast<std::size_t>(bytes), 0);
        std::memcpy(t.tile_directory.data(), head, sizeof head);
        const std::size_t rest = t.tile_directory.size() - sizeof head;
        if (h.io_handle->io_read(t.tile_directory.data() + sizeof head, 1, rest) != rest) {
            fail(h, status::read_failed, unit_open, __LINE__, "tile directory");
            return 1;
        }
        // Tiles written later, in a file opened for modification, go after the present ones.
        std::int64_t end = at - data_start + bytes;
        // Tile starts count from the data start, so end does too. It begins behind the directory
        // and moves to the furthest stored tile; entries with a start of zero or less have no data
        // and a negative size adds nothing.
        for (std::int64_t k = 0; k < across * down; ++k) {
            const std::uint8_t* e = t.tile_directory.data() + tile_dir_head + 12 * k;
            if (rd32(e) > 0)
                end = std::max<std::int64_t>(end, std::int64_t(rd32(e)) + std::max(0, rd32(e + 4)));
        }
        s.tile_data_end = end;
        t.tile_bytes_written = end;
    }
    return 0;
}

int select_full_image(CFILE& h) {
    qrn_state& s = state(h);
    const std::int32_t w = get32(s, at::width), ht = get32(s, at::height);
    if (w <= 0 || ht <= 0) {
        fail(h, status::bad_image_size, unit_open, __LINE__, "image size");
        return 1;
    }
    h.width = s.width = w;
    h.height = s.height = ht;
    int code = static_cast<std::int16_t>(get16(s, at::data_type));
    const std::int64_t data_start = header_length(s);
    // A header longer than one block must reach at least byte 1024, where the data can start.
    if (data_start < 1024 && static_cast<std::int16_t>(get16(s, at::words_to_follow)) > one_block_words) {
        fail(h, status::bad_header, unit_open, __LINE__, "header length");
        return 1;
    }
    h.tile_desc.reset();
    h.flags &= ~flag::tiled;
    if (code == tiled_code && load_tile_directory(h, data_start, w, ht, code, false)) return 1;
    // Sizes from the file decide buffers: a line or a row of tiles must stay within reason.
    const std::int64_t planes = bands_of_type(code);
    // Reckons with 8 bytes a sample, or 16 for samples128, whatever the type really takes. A
    // three-band line of 10000 pixels counts as 240000 bytes.
    const std::int64_t line = std::int64_t(w) * planes * (code == data_type::samples128 ? 16 : 8);
    const std::int64_t tile_rows = h.tile_desc ? std::int64_t(h.tile_desc->tile_height) : 1;
    const std::int64_t tile_line = h.tile_desc ? std::int64_t(h.tile_desc->tile_width) * planes * 16 : 0;
    // The tests run in this order on purpose: once line is known to be at most 2^30, its product
    // with tile_rows fits in 64 bits, and passing that test in turn keeps tile_rows small enough
    // for the last product.
    if (line > max_line_bytes || line * tile_rows > max_tile_row_bytes ||
        tile_line * tile_rows > max_tile_row_bytes) {
        h.tile_desc.reset();
        h.flags &= ~flag::tiled;
        fail(h, status::bad_image_size, unit_open, __LINE__, "image too large");
        return 1;
    }
    s.data_type = code;
    h.data_type = code;
    h.bands = bands_of_type(code);
    // Tiled images are left out, because their data is found through the directory and not line
    // after line.
    if (code != tiled_code && !(h.flags & flag::tiled) && !height_fits_data(h, s, code, data_start)) {
        fail(h, status::bad_header, unit_open, __LINE__, "more lines than the file holds");
        return 1;
    }
    if (code == data_type::ccitt_g3 || code == data_type::ccitt_g4) {
        h.compression = 5;
        h.compression_param = code == data_type::ccitt_g4 ? 4 : 1;
        if (!h.line_state && cfl_init_line_state(h) != 0) {
            fail(h, status::no_memory, unit_open, __LINE__, "CCITT state");
            return 1;
        }
        h.line_state->decoding_pending = true;
        // The coded data ends where the next image begins.
        const std::int32_t next = get32(s, at::next_image);
        // The last image has no next one, and -1 then stands for no known end.
        h.line_state->coded_data_end = next > 0 ? next : -1;
    }
    // The old bits go in, so a 16-bit setting made before the call is kept for grey_runs, and the
    // flag below is set to match.
    h.bits = bits_of_type(code, h.bits);
    if (code == data_type::grey_runs && h.bits == 16) h.flags |= flag::samples16;
    // JPEG state from an image selected earlier must not outlive a change to another type.
    if (!is_jpeg_type(code))
        h.jpeg_packet.reset();
    else if (h.may_read() && qrn_init_jpeg(h) != 0)
        return 1;
    return 0;
}

int init_tile_pkt(CFILE& h) {
    if (!h.tile_desc) return cfl_check_alloc(false, "Init_tile_pkt: Tile struct Not Malloced");
    cfl_tile_desc& t = *h.tile_desc;
    // A directory that is already there is kept, since it may hold tile entries. Without a tile
    // size there is nothing to build yet.
    if (!t.tile_directory.empty() || t.tile_width == 0 || t.tile_height == 0) return 0;
    update_tile_counts(h);
    const std::int64_t tiles = std::int64_t(t.tiles_across) * t.tiles_down;
    const std::int64_t n = 3 * tiles + ((3 * tiles) & 1);
    // The length word holds 2 * n + 60 and has to fit 32 signed bits. For 24 tiles n is 72 and the
    // word is 204.
    if (tiles <= 0 || 2 * n + 60 > INT32_MAX) {
        fail(h, status::bad_image_size, unit_header, __LINE__, "tile directory");
        return 1;
    }
    t.tile_directory.assign(tile_dir_head + 4 * static_cast<std::size_t>(n), 0);
    std::uint8_t* d = t.tile_directory.data();
    d[0] = tile_dir_type;
    d[2] = tile_dir_subtype;
    wr32(d + tile_dir_words_at, static_cast<std::int32_t>(2 * n + 60));
    d[8] = 1;
    d[10] = 1;
    d[16] = state(h).overview_dir.empty() ? 1 : 3;
    d[18] = static_cast<std::uint8_t>(state(h).data_type);
    d[19] = static_cast<std::uint8_t>(state(h).data_type >> 8);
    wr32(d + tile_dir_size_at, static_cast<std::int32_t>(t.tile_width));
    // The first tile goes right behind the directory. Starts count from the directory's first
    // byte, so a written tile has a start above zero, and zero stays free to mark a tile not
    // written.
    state(h).tile_data_end = static_cast<std::int64_t>(t.tile_directory.size());
    t.tile_bytes_written = state(h).tile_data_end;
    return 0;
}

// Called through the tile descriptor, where qrn_write_header puts it. It changes the directory in
// memory only and marks it dirty; qrn_flush_directories writes it later. A tile outside the
// directory is ignored.
void tile_written(CFILE& h, int tile, std::int64_t start, std::int64_t size) {
    cfl_tile_desc& t = *h.tile_desc;
    const std::size_t e = tile_dir_head + 12 * static_cast<std::size_t>(tile);
    if (tile < 0 || e + 12 > t.tile_directory.size()) return;
    wr32(t.tile_directory.data() + e, static_cast<std::int32_t>(start));
    wr32(t.tile_directory.data() + e + 4, static_cast<std::int32_t>(size));
    wr32(t.tile_directory.data() + e + 8, static_cast<std::int32_t>(size));
    qrn_state& s = state(h);
    // Writing an earlier tile again must not move the end back over the tiles behind it.
    s.tile_data_end = std::max(s.tile_data_end, start + size);
    h.flags |= flag::tiles_dirty;
    if (h.active_overview >= 0) add_overview_bytes(h, size);
}

// The colour table a header stores: its type (0 none, 1 the 256-entry table, 2 entries), the
// entry count and the entries, (index, red, green, blue) with the 8-bit values in the high byte.
struct StoredTable {
    std::int16_t type = 0;
    std::int32_t entries = 0;
    std::vector<cfl_vlt_entry> source;
};

StoredTable stored_colour_table(const CFILE& h, const qrn_state& s) {
    StoredTable t;
    t.type = static_cast<std::int16_t>(get16(s, at::colour_table_type));
    t.entries = get32(s, at::colour_table_entries);
    // A table the caller gave without choosing its stored form is stored whole, as entries.
    if (t.type == 0 && h.colour_table.size() >= colour_one_bytes && h.colour_table_bits == 8) {
        t.type = 2;
        t.entries = table_one_entries;
    }
    if (t.type == 1 || t.type == 2) {
        if (t.type == 1) t.entries = table_one_entries;
        // A count out of range becomes 256 for type 1, but 0 for type 2, which turns into no table
        // at all further down.
        if (t.entries <= 0 || t.entries > max_colour_entries) t.entries = t.type == 1 ? table_one_entries : 0;
        // The 16-bit map goes before the 8-bit table when the handle has both, and is cut to the
        // entry count.
        if (!h.colour_map16.empty()) {
            t.source = h.colour_map16;
            if (static_cast<std::int32_t>(t.source.size()) > t.entries)
                t.source.resize(static_cast<std::size_t>(t.entries));
        } else if (h.colour_table.size() >= colour_one_bytes) {
            // The 8-bit table has 256 entries, so a larger count is not read beyond them;
            // append_colour_table leaves the remaining stored entries zero. A value of 255 is
            // stored as 0xFF00.
            for (std::int32_t i = 0; i < std::min(t.entries, table_one_entries); ++i)
                t.source.push_back({static_cast<std::uint16_t>(i),
                                    static_cast<std::uint16_t>(h.colour_table[std::int64_t{3} * i] << 8),
                                    static_cast<std::uint16_t>(h.colour_table[3 * i + 1] << 8),
                                    static_cast<std::uint16_t>(h.colour_table[3 * i + 2] << 8)});
        }
        if (t.source.empty() || t.entries == 0) t.type = 0, t.entries = 0;
    } else {
        t.type = 0, t.entries = 0;
    }
    return t;
}

// Appends the stored form of the table to the header bytes.
void append_colour_table(std::vector<std::uint8_t>& out, const StoredTable& t) {
    if (t.type == 2) {
        // Rounds up to whole groups: 100 entries take 128 places, or 1024 bytes. qrn_write_header
        // works out the same padding for its length word, and the two must agree or the packets
        // would not lie at their stored offset.
        const std::size_t padded =
            static_cast<std::size_t>(t.entries + type_two_step - 1) / type_two_step * type_two_step;
        std::vector<std::uint8_t> table(padded * type_two_entry_bytes, 0);
        for (std::size_t e = 0; e < t.source.size(); ++e) {
            const std::uint16_t v[4] = {t.source[e].slot, t.source[e].red, t.source[e].green,
                                        t.source[e].blue};
            for (int k = 0; k < 4; ++k) {
                table[type_two_entry_bytes * e + std::int64_t{2} * k] = static_cast<std::uint8_t>(v[k]);
                table[type_two_entry_bytes * e + std::int64_t{2} * k + 1] =
                    static_cast<std::uint8_t>(v[k] >> 8);
            }
        }
        out.insert(out.end(), table.begin(), table.end());
    } else if (t.type == 1) {
        std::vector<std::uint8_t> table(colour_one_bytes, 0);
        // The place comes from the entry's slot and not from its order, so slots not named stay
        // black and the last of several entries for one slot counts.
        for (const cfl_vlt_entry& e : t.source) {
            const std::size_t i = e.slot & 0xFF;
            table[3 * i] = static_cast<std::uint8_t>(e.red >> 8);
            table[3 * i + 1] = static_cast<std::uint8_t>(e.green >> 8);
            table[3 * i + 2] = static_cast<std::uint8_t>(e.blue >> 8);
        }
        out.insert(out.end(), table.begin(), table.end());
    }
}

// Works out the lengths first, then builds the header in memory and writes it in one go, leaving
// the file at the data start, or behind the directory in a tiled file. The table, the packets and
// the data each start where the one before ends, so their sizes must be final before the offsets
// are stored.
int qrn_write_header(CFILE& h) {
    h.status = 0;
    if (!h.may_write()) {
        fail(h, status::needs_write, unit_header, __LINE__, "write header");
        return 1;
    }
    qrn_state& s = state(h);
    if (s.data_type == data_type::grey_runs && !(h.flags & flag::tiled)) h.flags |= flag::line_headers;
    seek_image(h, 0);
    // A raw file gets no header bytes, but is marked as having a header so that write_checks lets
    // lines through.
    if (h.flags & flag::raw_file) {
        h.current_line = 0;
        h.flags |= flag::header_exists;
        return 0;
    }
    put16(s, at::data_type, static_cast<std::uint16_t>(s.data_type));
    std::int32_t w = two_block_words;
    StoredTable table = stored_colour_table(h, s);
    const std::int16_t table_type = table.type;
    const std::int32_t entries = table.entries;
    if (table_type == 2) {
        w = two_block_words + 4 * ((entries + type_two_step - 1) / type_two_step * type_two_step);
    } else if (table_type == 1) {
        w = colour_one_words;
    }
    put16(s, at::colour_table_type, static_cast<std::uint16_t>(table_type));
    put32(s, at::colour_table_entries, entries);
    if (h.flags & flag::tiled) {
        // The header of a tiled file says just that it is tiled. The type of the samples goes into
        // the directory, which init_tile_pkt makes the first time.
        put16(s, at::data_type, static_cast<std::uint16_t>(tiled_code));
        if (!(h.flags & flag::header_exists) && init_tile_pkt(h)) return 1;
        ieee_header_doubles(s);
        s.header[at::version] = library_version;
    } else if (is_jpeg_type(s.data_type)) {
        if (h.width & 3) {
            fail(h, status::bad_field, unit_header, __LINE__, "JPEG xsize must be multiple of 8\n");
            return 1;
        }
        if (h.height & 3) {
            fail(h, status::bad_field, unit_header, __LINE__, "JPEG ysize must be multiple of 8\n");
            return 1;
        }
    }
    sync_jpeg_packet(h);
    // Packets are kept as bytes but counted in 16-bit words. The JPEG packet counts only for JPEG
    // types, the same condition as when it is appended below.
    std::int64_t packets = static_cast<std::int64_t>(s.overview_dir.size() / 2 + s.user_packets.size() / 2);
    if (is_jpeg_type(s.data_type)) packets += static_cast<std::int64_t>(s.jpeg_pkt.size() / 2);
    put32(s, at::packet_length, static_cast<std::int32_t>(packets));
    std::int64_t words = w;
    if (packets != 0) {
        // The byte right behind the colour table, for instance 2 * 766 + 4 = 1536 with the
        // 256-entry form.
        put32(s, at::packet_offset, 2 * w + 4);
        ieee_header_doubles(s);
        s.header[at::version] = library_version;
        // Room for packets is taken in steps of 256 words, so 300 words take 512. This keeps the
        // length word plus 2 the multiple of 256 that looks_like_qrnt asks for: 766 + 512 + 2 =
        // 1280.
        words += (packets + 255) / 256 * 256;
    } else {
        put32(s, at::packet_offset, 0);
    }
    words += s.spare_words;
    s.header[at::line_header_flag] = (h.flags & flag::line_headers) ? 1 : 0;
    put32(s, at::width, h.width);
    put32(s, at::height, h.height);
    s.width = h.width;
    s.height = h.height;
    const std::int32_t present = static_cast<std::int16_t>(get16(s, at::words_to_follow));
    // In a file being modified the image data already lies behind the header, so the header must
    // keep its length. A shorter one is filled up to the present length and a longer one is
    // refused.
    if (h.open_mode == open_mode::modify && (h.flags & flag::header_exists)) {
        if (words < present) words = present;
        if (words > present) {
            fail(h, status::header_full, unit_header, __LINE__, "header");
            return 1;
        }
    }
    // The length word is read back as a signed 16-bit number, so 32767 is its limit.
    if (words > INT16_MAX) {
        fail(h, status::header_full, unit_header, __LINE__, "header too long");
        return 1;
    }
    put16(s, at::words_to_follow, static_cast<std::uint16_t>(words));
    // With the 256-entry form the header proper stops at byte 768, because the table takes the
    // place of the bytes after that.
    std::vector<std::uint8_t> out(s.header.begin(),
                                  s.header.begin() + (table_type == 1 ? colour_table_one_at : header_bytes));
    append_colour_table(out, table);
    if (packets != 0) {
        out.insert(out.end(), s.overview_dir.begin(), s.overview_dir.end());
        if (is_jpeg_type(s.data_type)) out.insert(out.end(), s.jpeg_pkt.begin(), s.jpeg_pkt.end());
        out.insert(out.end(), s.user_packets.begin(), s.user_packets.end());
    }
    const std::size_t data_at = static_cast<std::size_t>(2 * words + 4);
    // Everything up to the image data is written, spare space as zeros, so the data start exists.
    out.resize(std::max(out.size(), data_at), 0);
    seek_image(h, 0);
    if (h.io_handle->io_write(out.data(), 1, out.size()) != out.size()) {
        fail(h, status::write_failed, unit_header, __LINE__, "header");
        return 1;
    }
    seek_image(h, static_cast<std::int64_t>(data_at));
    if ((h.flags & flag::tiled) && h.tile_desc) {
        cfl_tile_desc& t = *h.tile_desc;
        t.tile_written = tile_written;
        // An existing directory is stepped over and not overwritten. A new one is written now with
        // empty entries to hold its place, and its filled form follows from qrn_flush_directories.
        if (h.flags & flag::header_exists) {
            h.io_handle->io_seek(static_cast<std::int64_t>(t.tile_directory.size()), SeekFrom::current);
        } else if (h.io_handle->io_write(t.tile_directory.data(), 1, t.tile_directory.size()) !=
                   t.tile_directory.size()) {
            fail(h, status::write_failed, unit_header, __LINE__, "tile directory");
            return 1;
        }
    }
    // Writing the header also goes back to the first line, or the first tile.
    h.current_line = 0;
    h.flags |= flag::header_exists;
    return 0;
}

// Writes each directory over its old place in the file, and only when marked as changed. Neither
// may have grown since the header was written, as what follows it would be overwritten.
void qrn_flush_directories(CFILE& h) {
    qrn_state& s = state(h);
    const std::int64_t packets = get32(s, at::packet_offset);
    if (!s.overview_dir.empty() && (h.flags & flag::overview_tiles_dirty) && packets > 0) {
        seek_image(h, packets);
        if (h.io_handle->io_write(s.overview_dir.data(), 1, s.overview_dir.size()) != s.overview_dir.size())
            fail(h, status::write_failed, unit_header, __LINE__, "overview directory");
        h.flags &= ~flag::overview_tiles_dirty;
    }
    if ((h.flags & flag::tiled) && h.tile_desc && !h.tile_desc->tile_directory.empty() &&
        (h.flags & flag::tiles_dirty)) {
        const auto& dir = h.tile_desc->tile_directory;
        // The directory sits at the start of the data of the image in use, which for an overview
        // lies further on by overview_data_offset.
        seek_image(h, header_length(s) + overview_data_offset(s, h.active_overview));
        if (h.io_handle->io_write(dir.data(), 1, dir.size()) != dir.size())
            fail(h, status::write_failed, unit_header, __LINE__, "tile directory");
        h.flags &= ~flag::tiles_dirty;
    }
}

void qrn_close(CFILE& h) {
    // A handle whose opening failed early may lack either of these, and then there is nothing to
    // write.
    if (!h.specs || !h.io_handle) return;
    // Without a header in the file the directories have no place yet. They must be written before
    // the flush so that it takes them along.
    if (h.may_write() && (h.flags & flag::header_exists)) {
        qrn_flush_directories(h);
        if (h.io_handle->io_flush() != 0) fail(h, status::write_failed, unit_header, __LINE__, "close");
    }
}

} // namespace cfl::qrnt

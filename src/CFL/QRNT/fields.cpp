// Header fields by id, the colour table, application packets and the slot table.
#include <algorithm>
#include <array>
#include <cstring>

#include "CFL/CCITT/ccitt.hpp"
#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/JPEG/jpeg_packet.hpp"
#include "CFL/QRNT/qrnt.hpp"

namespace cfl::qrnt {
namespace {

constexpr std::string_view unit_info = "CFL/QRNT/info";
// Background colour and description are readable only while the header carries this application
// type, and setting either of them stores it.
constexpr std::int16_t background_application = 9;
constexpr std::int32_t top_bit = static_cast<std::int32_t>(0x80000000u);

// True when the layout can no longer change: for a raw file, or for a readable handle whose header
// already exists. Data type, tile size and spare space are refused in that state.
bool fixed_header(const CFILE& h) {
    return (h.flags & flag::raw_file) || (h.may_read() && (h.flags & flag::header_exists));
}

// The header doubles are in VAX format only when both signs agree: application type 1 or 2, and
// the VAX version byte.
bool vax_doubles(const qrn_state& s) {
    const std::int16_t app = static_cast<std::int16_t>(get16(s, at::application_type));
    return (app == 1 || app == 2) && s.header[at::version] == vax_version;
}

double get_double(const qrn_state& s, std::size_t a) {
    if (vax_doubles(s)) return vax_to_ieee_double(std::span<const std::uint8_t, 8>(s.header.data() + a, 8));
    double v = 0;
    // Copied byte by byte because the offset within the header need not be aligned for a double.
    std::memcpy(&v, s.header.data() + a, 8);
    return v;
}

// The application type at the time of the call decides the format, so it should be set before the
// doubles are.
void set_double(qrn_state& s, std::size_t a, double v) {
    const std::int16_t app = static_cast<std::int16_t>(get16(s, at::application_type));
    if (app == 1 || app == 2) {
        const auto vax = ieee_to_vax_double(v);
        std::memcpy(s.header.data() + a, vax.data(), 8);
        // The version byte is stamped along with the value, since vax_doubles looks at it when the
        // value is read back.
        s.header[at::version] = vax_version;
    } else {
        std::memcpy(s.header.data() + a, &v, 8);
    }
}

} // namespace

// Rewrites the VAX doubles of the header in place as native ones. A header that vax_doubles does
// not recognise is left alone.
void ieee_header_doubles(qrn_state& s) {
    if (!vax_doubles(s)) return;
    for (std::size_t a : {at::origin, at::origin + 8, at::origin + 16, at::extent, at::extent + 8,
                          at::extent + 16, at::double_c, at::double_d}) {
        const double v = vax_to_ieee_double(std::span<const std::uint8_t, 8>(s.header.data() + a, 8));
        std::memcpy(s.header.data() + a, &v, 8);
    }
    // The doubles are native from here on, and the version byte has to say so or get_double would
    // convert them again.
    s.header[at::version] = library_version;
}

namespace {

std::string get_text(const qrn_state& s, std::size_t a, int n) {
    const char* p = reinterpret_cast<const char*>(s.header.data() + a);
    // The search for the terminator is bounded, because a text may fill its field without one.
    return std::string(p, strnlen(p, static_cast<std::size_t>(n)));
}

void set_text(qrn_state& s, std::size_t a, int n, const std::string& t, bool terminated) {
    std::memset(s.header.data() + a, 0, static_cast<std::size_t>(n));
    // A terminated field gives up its last byte, so 8 bytes hold at most 7 characters; otherwise
    // the text may use all 8. Longer text is cut, and the rest of the field is zero from the
    // memset.
    const std::size_t k = std::min(t.size(), static_cast<std::size_t>(terminated ? n - 1 : n));
    std::memcpy(s.header.data() + a, t.data(), k);
}

// The length, in 16-bit words, of the overview directory and JPEG packet that the library keeps
// itself. qrn_get_hdr_data and qrn_get_packet subtract it from the header's packet length to get
// the caller's share.
std::int32_t library_packet_words(const qrn_state& s) {
    return static_cast<std::int32_t>(s.overview_dir.size() / 2 + s.jpeg_pkt.size() / 2);
}

int set_data_type(CFILE& h, qrn_state& s, int v) {
    if (fixed_header(h)) {
        fail(h, status::bad_field, unit_info, __LINE__, "Field cannot be modified\n");
        return 1;
    }
    // The tiled code is refused as a data type; tiling is requested through the tile size fields
    // instead.
    if (!accepted_type(v) || v == tiled_code) {
        fail(h, status::bad_field_value, unit_info, __LINE__, "data type");
        return 1;
    }
    // An existing JPEG state is kept when the type changes from one JPEG type to another.
    if (is_jpeg_type(v) && !jpeg_state(h)) {
        h.data_type = v;
        if (jppkt_setup(h, 0) != 0) {
            h.jpeg_packet.reset();
            // When the JPEG setup fails, the handle falls back to plain bytes, so it is not left
            // with a JPEG type that has no tables.
            s.data_type = h.data_type = data_type::bytes;
            h.status = status::jpeg_tables;
            return 1;
        }
        s.jpeg_pkt = jpeg_state(h)->packet;
    } else if (!is_jpeg_type(v)) {
        // Leaving the JPEG types drops both the state and its packet, so that library_packet_words
        // no longer counts it.
        h.jpeg_packet.reset();
        s.jpeg_pkt.clear();
    }
    s.data_type = v;
    h.data_type = v;
    h.bands = bands_of_type(v);
    if (v == data_type::ccitt_g3 || v == data_type::ccitt_g4) {
        h.compression |= 5;
        h.compression_param |= v == data_type::ccitt_g4 ? 4 : 1;
        // The CCITT types need a line state; one that is already there is reused.
        if (!h.line_state && cfl_init_line_state(h) != 0) {
            fail(h, status::no_memory, unit_info, __LINE__, "CCITT state");
            return 1;
        }
    }
    // For the wide grey runs the current bit depth is kept as the caller set it.
    if (v != data_type::grey_runs_wide) h.bits = bits_of_type(v, h.bits);
    // The flag follows type and depth together, so it is cleared again on a change to another
    // type.
    if (v == data_type::grey_runs && h.bits == 16)
        h.flags |= flag::samples16;
    else
        h.flags &= ~flag::samples16;
    return 0;
}

int set_tile_size(CFILE& h, qrn_state& s, int v) {
    const bool ccitt = s.data_type == data_type::ccitt_g3 || s.data_type == data_type::ccitt_g4;
    // A size must be a multiple of 32: 96 passes and 100 does not. The CCITT types accept only
    // 512, or 0 for no tiling. A refused size also removes any tiling set before.
    if (v < 0 || v % 32 != 0 || (ccitt && v != 0 && v != 512)) {
        cfl_set_tiling(h, 0, 0);
        fail(h, status::tile_size_needed, unit_info, __LINE__, "tile size");
        return 1;
    }
    if (cfl_set_tiling(h, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v))) return 1;
    if (v != 0 && h.tile_desc) {
        // Multiplied in 64 bits, since the two counts together may exceed 32.
        const std::int64_t tiles = std::int64_t(h.tile_desc->tiles_across) * h.tile_desc->tiles_down;
        // Three words per tile may not exceed 2^29, which allows at most 178956970 tiles.
        if (tiles * 3 > (std::int64_t(1) << 29)) {
            cfl_set_tiling(h, 0, 0);
            fail(h, status::bad_image_size, unit_info, __LINE__, "too many tiles");
            return 1;
        }
    }
    return 0;
}

} // namespace

int qrn_get_format(CFILE& h) {
    return h.specs ? state(h).data_type : h.data_type;
}

int qrn_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    h.status = 0;
    qrn_state& s = state(h);
    const std::int16_t app = static_cast<std::int16_t>(get16(s, at::application_type));
    // Sign-extends a 16-bit header value, so a stored 0xFFFF is reported as -1.
    const auto i16 = [&](std::size_t a) {
        return static_cast<std::int32_t>(static_cast<std::int16_t>(get16(s, a)));
    };
    switch (id) {
    case field::matrix:
        v.doubles.resize(16);
        std::memcpy(v.doubles.data(), s.header.data() + at::matrix, 128);
        return 0;
    case field::colour_table_type:
        v.integer = i16(at::colour_table_type);
        return 0;
    case field::colour_table_entries:
        v.integer = get32(s, at::colour_table_entries);
        return 0;
    case field::packet_length:
        // Reports the caller's packets alone: a header length of 300 words with 50 words of
        // library packets gives 250. The result is never negative.
        v.integer = std::max(0, get32(s, at::packet_length) - library_packet_words(s));
        return 0;
    case field::header_value_a:
        v.integer = i16(at::value_a);
        return 0;
    case field::header_value_b:
        v.integer = signed_byte(s.header[at::value_b]);
        return 0;
    case field::application_type:
        v.integer = app;
        return 0;
    case field::background_red:
    case field::background_green:
    case field::background_blue:
        if (app != background_application) {
            fail(h, status::field_absent, unit_info, __LINE__, "background");
            return 1;
        }
        // The three colours are 4-byte values in a row, so the distance of the id from
        // background_red selects one.
        v.integer = get32(s, at::background + 4 * static_cast<std::size_t>(id - field::background_red));
        return 0;
    case field::creator:
        v.text = get_text(s, at::creator, creator_length);
        return 0;
    case field::description:
        if (app != background_application) {
            fail(h, status::field_absent, unit_info, __LINE__, "description");
            return 1;
        }
        v.text = get_text(s, at::description, description_length);
        return 0;
    case field::text_1:
    case field::text_2:
    case field::text_3:
        v.text =
            get_text(s, at::text1 + static_cast<std::size_t>(id - field::text_1) * text_length, text_length);
        return 0;
    case field::line_header_flag:
        // Taken from the handle's flag and not from the header byte, because qrn_set_hdr_data
        // changes only the flag.
        v.integer = (h.flags & flag::line_headers) ? 1 : 0;
        return 0;
    case field::words_to_follow:
        v.integer = i16(at::words_to_follow);
        return 0;
    case field::header_version:
        v.integer = s.header[at::version];
        return 0;
    case field::value_pair_1_first:
    case field::value_pair_2_first:
        v.integer = get32(s, id == field::value_pair_1_first ? at::pair1 : at::pair2);
        return 0;
    case field::value_pair_1:
    case field::value_pair_2: {
        const std::size_t a = id == field::value_pair_1 ? at::pair1 : at::pair2;
        v.words = {get32(s, a), get32(s, a + 4)};
        // The first word of the pair is also given as the integer, for callers that read only
        // that.
        v.integer = v.words[0];
        return 0;
    }
    case field::ratio: {
        double r = 0;
        std::memcpy(&r, s.header.data() + at::ratio, 8);
        v.doubles = {r};
        return 0;
    }
    case field::origin:
    case field::extent: {
        const std::size_t a = id == field::origin ? at::origin : at::extent;
        v.doubles = {get_double(s, a), get_double(s, a + 8), get_double(s, a + 16)};
        return 0;
    }
    case field::header_double_c:
    case field::header_double_d:
        v.doubles = {get_double(s, id == field::header_double_c ? at::double_c : at::double_d)};
        return 0;
    case field::format_33:
        v.integer = i16(at::value_e);
        return 0;
    case field::tile_width:
    case field::tile_height:
        // Both ids report the tile width, because set_tile_size makes tiles square. An untiled
        // image reports 0.
        v.integer = h.tile_desc ? static_cast<std::int32_t>(h.tile_desc->tile_width) : 0;
        return 0;
    case field::tiles_across:
        v.integer = h.tile_desc ? h.tile_desc->tiles_across : 0;
        return 0;
    case field::tiles_down:
        v.integer = h.tile_desc ? h.tile_desc->tiles_down : 0;
        return 0;
    case field::tile_byte_counts: {
        if (!h.tile_desc) {
            fail(h, status::tile_size_needed, unit_info, __LINE__, "tile byte counts");
            return 1;
        }
        const auto& dir = h.tile_desc->tile_directory;
        const std::int64_t tiles = std::int64_t(h.tile_desc->tiles_across) * h.tile_desc->tiles_down;
        v.words.clear();
        for (std::int64_t t = 0; t < tiles; ++t) {
            const std::size_t e = tile_dir_head + 12 * static_cast<std::size_t>(t);
            // A directory shorter than the tile counts suggest ends the list early, so fewer
            // counts than tiles may come back.
            if (e + 12 > dir.size()) break;
            const std::uint8_t* p = dir.data() + e;
            const auto rd = [p](int k) {
                // Assembles a little-endian word byte by byte, whatever the byte order of the
                // machine. The top byte is widened to unsigned before its shift.
                return static_cast<std::int32_t>(p[std::int64_t{4} * k] | p[4 * k + 1] << 8 |
                                                 p[4 * k + 2] << 16 | std::uint32_t(p[4 * k + 3]) << 24);
            };
            // The second word of the entry is the count. Its top bit is cleared when the first
            // word is positive and set when it is not, so a caller can tell the two kinds of tile
            // apart by sign.
            v.words.push_back(rd(0) > 0 ? (rd(1) & ~top_bit) : (rd(1) | top_bit));
        }
        return 0;
    }
    case field::overview_count:
        v.integer = overview_count(s);
        return 0;
    case field::overview_reduction:
        v.integer = overview_reduction(s, h.active_overview);
        return 0;
    case field::spare_after_packets: {
        const std::int32_t l = get32(s, at::packet_length);
        // The words left up to the next multiple of 256: a length of 300 leaves 212. Requested
        // spare words are added while the header does not exist yet.
        v.integer = (l % 256 ? 256 - l % 256 : 0) + ((h.flags & flag::header_exists) ? 0 : s.spare_words);
        return 0;
    }
    case field::particular_1:
        v.integer = 0;
        return 0;
    case field::particular_3:
        v.integer = 1;
        return 0;
    default:
        return 0;
    }
}

int qrn_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    h.status = 0;
    qrn_state& s = state(h);
    // Handled before the overview test, so strip lines can be set whichever overview is active.
    if (id == field::strip_lines) {
        // Strips let a Group 4 image be decoded a strip at a time while it is read.
        if (!h.may_read()) {
            fail(h, status::needs_read, unit_info, __LINE__, "CCITT STRIP LINES can only be set for read");
            return 1;
        }
        if (!h.line_state) {
            fail(h, status::bad_field, unit_info, __LINE__, "Field cannot be modified\n");
            return 1;
        }
        // Asking for the present value succeeds at once and leaves the strips as they are.
        if (v.integer == h.line_state->strip_lines) return 0;
        if (cit_set_strip_lines(h, v.integer) != 0) {
            if (h.status == 0) fail(h, status::no_memory, unit_info, __LINE__, "strips");
            return 1;
        }
        return 0;
    }
    // With an overview active, the remaining fields belong to that overview and not to the full
    // image.
    if (h.active_overview >= 0) return set_overview_field(h, id, v);
    if (id == field::overview_count) return qrn_set_overview_count(h, v.integer);
    const bool exists_readable = h.may_read() && (h.flags & flag::header_exists);
    switch (id) {
    case field::width:
        // An existing file keeps its width; the request is ignored but reported as a success.
        if (exists_readable) return 0;
        // The size lives in the state, the handle and the header bytes. All three must change
        // together, and the tile counts follow from them.
        s.width = h.width = v.integer;
        put32(s, at::width, v.integer);
        update_tile_counts(h);
        return 0;
    case field::height:
        // A tiled file that already exists cannot grow in height, so a larger value is silently
        // ignored. A smaller one is accepted.
        if (exists_readable && v.integer > s.height && (h.flags & flag::tiled)) return 0;
        s.height = h.height = v.integer;
        put32(s, at::height, v.integer);
        update_tile_counts(h);
        return 0;
    case field::data_type:
        return set_data_type(h, s, v.integer);
    case field::matrix:
        if (v.doubles.size() >= 16) std::memcpy(s.header.data() + at::matrix, v.doubles.data(), 128);
        return 0;
    case field::colour_table_type:
        put16(s, at::colour_table_type, static_cast<std::uint16_t>(v.integer));
        return 0;
    case field::colour_table_entries:
        put32(s, at::colour_table_entries, v.integer);
        return 0;
    case field::packet_length:
        // The value is added to the length already there, unlike the other fields here, which are
        // replaced. Setting 10 twice adds 20 words.
        put32(s, at::packet_length, get32(s, at::packet_length) + v.integer);
        return 0;
    case field::header_value_a:
        put16(s, at::value_a, static_cast<std::uint16_t>(v.integer));
        return 0;
    case field::header_value_b:
        s.header[at::value_b] = static_cast<std::uint8_t>(v.integer);
        return 0;
    case field::application_type:
        put16(s, at::application_type, static_cast<std::uint16_t>(v.integer));
        return 0;
    case field::background_red:
    case field::background_green:
    case field::background_blue:
        put32(s, at::background + 4 * static_cast<std::size_t>(id - field::background_red), v.integer);
        // The application type has to change as well, or qrn_get_hdr_data would report the
        // background as absent.
        put16(s, at::application_type, background_application);
        return 0;
    case field::creator:
        set_text(s, at::creator, creator_length, v.text, true);
        return 0;
    case field::description:
        set_text(s, at::description, description_length, v.text, true);
        put16(s, at::application_type, background_application);
        return 0;
    case field::text_1:
    case field::text_2:
    case field::text_3:
        // These texts may fill their whole field without a terminator, which get_text allows for.
        set_text(s, at::text1 + static_cast<std::size_t>(id - field::text_1) * text_length, text_length,
                 v.text, false);
        return 0;
    case field::line_header_flag:
        if (exists_readable) return 0;
        if (v.integer)
            h.flags |= flag::line_headers;
        else
            h.flags &= ~flag::line_headers;
        return 0;
    case field::header_version:
        s.header[at::version] = static_cast<std::uint8_t>(v.integer);
        return 0;
    case field::value_pair_1_first:
    case field::value_pair_2_first:
        put32(s, id == field::value_pair_1_first ? at::pair1 : at::pair2, v.integer);
        return 0;
    case field::value_pair_1:
    case field::value_pair_2: {
        const std::size_t a = id == field::value_pair_1 ? at::pair1 : at::pair2;
        // A caller may pass just the integer. It becomes the first word, and the second is set to
        // 0.
        put32(s, a, v.words.size() > 0 ? v.words[0] : v.integer);
        put32(s, a + 4, v.words.size() > 1 ? v.words[1] : 0);
        return 0;
    }
    case field::ratio:
        if (!v.doubles.empty()) std::memcpy(s.header.data() + at::ratio, v.doubles.data(), 8);
        return 0;
    case field::origin:
    case field::extent:
        // With fewer than three values given, the remaining coordinates stay as they are.
        for (std::size_t i = 0; i < 3 && i < v.doubles.size(); ++i)
            set_double(s, (id == field::origin ? at::origin : at::extent) + 8 * i, v.doubles[i]);
        return 0;
    case field::header_double_c:
    case field::header_double_d:
        if (!v.doubles.empty())
            set_double(s, id == field::header_double_c ? at::double_c : at::double_d, v.doubles[0]);
        return 0;
    case field::format_33:
        put16(s, at::value_e, static_cast<std::uint16_t>(v.integer));
        return 0;
    case field::tile_width:
    case field::tile_height:
        if (fixed_header(h)) {
            fail(h, status::bad_field, unit_info, __LINE__, "Field cannot be modified\n");
            return 1;
        }
        // Either id sets both dimensions, as tiles are square.
        return set_tile_size(h, s, v.integer);
    case field::spare_after_packets:
        if (fixed_header(h) || v.integer < 0) {
            fail(h, status::bad_field, unit_info, __LINE__, "Field cannot be modified\n");
            return 1;
        }
        // Rounds up to whole blocks of 256 words: 1 becomes 256, 256 stays, and 257 becomes 512.
        s.spare_words = (v.integer + 255) / 256 * 256;
        return 0;
    default:
        return 0;
    }
}

int qrn_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    h.status = 0;
    qrn_state& s = state(h);
    const std::int16_t type = static_cast<std::int16_t>(get16(s, at::colour_table_type));
    // Types 1 and 2 both need the 768 bytes of the table held in memory, 256 entries of three
    // colours.
    if ((type != 1 && type != 2) || h.colour_table.size() < 768) {
        fail(h, status::no_colour_table, unit_info, __LINE__, "Qrnt getvlt");
        return 1;
    }
    const std::int32_t entries = type == 1 ? 256 : get32(s, at::colour_table_entries);
    // The file position is put back after the table is read, so a line read in progress is not
    // disturbed.
    const std::int64_t pos = h.io_handle->io_tell();
    out.clear();
    if (type == 2) {
        // A type 2 entry takes 8 bytes in the file: slot, red, green and blue as little-endian
        // 16-bit values, starting right after the fixed header.
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(entries) * 8);
        seek_image(h, static_cast<std::int64_t>(header_bytes));
        const bool ok = h.io_handle->io_read(raw.data(), 1, raw.size()) == raw.size();
        h.io_handle->io_seek(pos, SeekFrom::start);
        if (!ok) {
            fail(h, status::read_failed, unit_info, __LINE__, "Qrnt getvlt");
            return 1;
        }
        for (std::int32_t e = 0; e < entries; ++e) {
            const std::uint8_t* p = raw.data() + std::int64_t{8} * e;
            const auto w = [p](int k) {
                return static_cast<std::uint16_t>(p[std::int64_t{2} * k] | p[2 * k + 1] << 8);
            };
            out.push_back({w(0), w(1), w(2), w(3)});
        }
        return 0;
    }
    // Type 1 entries come from memory. Slot i is i itself, and each 8-bit colour moves to the high
    // byte, so 0xFF becomes 0xFF00.
    for (int i = 0; i < 256; ++i)
        out.push_back({static_cast<std::uint16_t>(i),
                       static_cast<std::uint16_t>(h.colour_table[std::int64_t{3} * i] << 8),
                       static_cast<std::uint16_t>(h.colour_table[3 * i + 1] << 8),
                       static_cast<std::uint16_t>(h.colour_table[3 * i + 2] << 8)});
    return 0;
}

// Returns the caller's packets back to back, each with its 8-byte head, and leaves out those the
// library keeps for itself. After a read failure, out may hold the packets gathered so far.
int qrn_get_packet(CFILE& h, std::vector<std::uint8_t>& out) {
    h.status = 0;
    qrn_state& s = state(h);
    std::int64_t words = get32(s, at::packet_length) - library_packet_words(s);
    const std::int64_t offset = get32(s, at::packet_offset);
    if (offset <= 0 || words <= 0) {
        fail(h, status::no_packets, unit_info, __LINE__, "No application packet data found");
        return 1;
    }
    const std::int64_t pos = h.io_handle->io_tell();
    seek_image(h, offset);
    out.clear();
    // Two counters run side by side. area covers all packets in the file and words only the
    // caller's. With 300 and 250, a library packet of 50 words lowers area to 250 and leaves words
    // at 250.
    std::int64_t area = get32(s, at::packet_length);
    while (words > 0 && area > 0) {
        std::uint8_t head[8];
        // A packet head is 8 bytes, or 4 words, so fewer remaining words cannot hold another
        // packet.
        if (words < 4 || h.io_handle->io_read(head, 1, 8) != 8) {
            h.status = status::read_failed;
            break;
        }
        const std::uint16_t type = static_cast<std::uint16_t>(head[0] | head[1] << 8);
        const std::uint16_t sub = static_cast<std::uint16_t>(head[2] | head[3] << 8);
        const std::int32_t follow =
            static_cast<std::int32_t>(head[4] | head[5] << 8 | head[6] << 16 | std::uint32_t(head[7]) << 24);
        if (follow < 0 || follow + 4 > area) {
            h.status = status::read_failed;
            break;
        }
        // The length in the head counts the words after it, so the 4 words of the head are added.
        area -= follow + 4;
        const bool library = (type == 1 && sub == 10) || (type == 2 && (sub == 12 || sub == 13));
        if (library) {
            // The position must still move past the body, 2 bytes per word, or the next head would
            // be read from the middle of this packet.
            h.io_handle->io_seek(2 * std::int64_t(follow), SeekFrom::current);
            continue;
        }
        words -= follow + 4;
        if (words < 0) {
            h.status = status::read_failed;
            break;
        }
        const std::size_t at0 = out.size();
        out.resize(at0 + 8 + 2 * static_cast<std::size_t>(follow));
        std::memcpy(out.data() + at0, head, 8);
        if (h.io_handle->io_read(out.data() + at0 + 8, 1, 2 * static_cast<std::size_t>(follow)) !=
            2 * static_cast<std::size_t>(follow)) {
            h.status = status::read_failed;
            break;
        }
    }
    // Reached after success and failure alike, so the file position is restored in both cases.
    h.io_handle->io_seek(pos, SeekFrom::start);
    if (h.status) {
        // The loop sets the status directly without calling fail, so the error is reported here,
        // and only in debug mode.
        if (cfl_debug() != 0) cfl_report_error(h.status, unit_info, __LINE__, "packets");
        return 1;
    }
    return 0;
}

int qrn_put_packet(CFILE& h, std::span<const std::uint8_t> packets) {
    h.status = 0;
    // Replaces any packets given before. They are just held in memory here.
    state(h).user_packets.assign(packets.begin(), packets.end());
    // Packet lengths are counted in 16-bit words, so an odd size is padded with a zero byte: 5
    // bytes become 6.
    if (state(h).user_packets.size() & 1) state(h).user_packets.push_back(0);
    return 0;
}

int qrn_get_stat(CFILE& h, cfl_stat& st) {
    qrn_state& s = state(h);
    st.header_value_a = static_cast<std::int16_t>(get16(s, at::value_a));
    st.header_value_b = signed_byte(s.header[at::value_b]);
    st.stat_header_version = s.header[at::version];
    st.application_type = static_cast<std::int16_t>(get16(s, at::application_type));
    // The quality is read from bytes 10 and 11 of the JPEG packet, low byte first, so the packet
    // must have at least 12 bytes.
    if (is_jpeg_type(s.data_type) && s.jpeg_pkt.size() >= 12)
        st.jpeg_quality = s.jpeg_pkt[10] | s.jpeg_pkt[11] << 8;
    return 0;
}

// The whole record at once, field by field as the header calls take them (fields fixed by an
// existing header are left as they are there); 0, or 1 at the first field refused.
namespace {
int s_type(CFILE& h) {
    return state(h).data_type;
}
} // namespace

int qrn_set_stat(CFILE& h, const cfl_stat& st) {
    const bool fixed = h.may_read() && (h.flags & flag::header_exists);
    // Each value goes through qrn_set_hdr_data, so the range and state checks there apply here
    // too.
    const auto put = [&h](int id, std::int32_t value) {
        HdrValue v;
        v.integer = value;
        return qrn_set_hdr_data(h, id, v);
    };
    if (h.active_overview >= 0) {
        // An overview takes the width only if it has none yet. The other fields of the record are
        // not used for it.
        if (h.width == 0 && put(field::width, st.stat_width)) return 1;
        if (put(field::height, st.stat_height) || put(field::overview_reduction, st.overview_reduction))
            return 1;
        return 0;
    }
    if (!fixed) {
        // A zero type leaves the present one. The type comes before the tile size because
        // set_tile_size applies a stricter rule to the CCITT types.
        if (st.stat_data_type != 0 && put(field::data_type, st.stat_data_type)) return 1;
        if (put(field::width, st.stat_width) || put(field::height, st.stat_height)) return 1;
        if (put(field::header_value_b, st.header_value_b) ||
            put(field::line_header_flag, st.line_header_flag))
            return 1;
        if (st.stat_tile_size != 0 && put(field::tile_width, st.stat_tile_size)) return 1;
        // Must follow the data type, since setting a JPEG type is what creates the JPEG state.
        if (jppkt* j = jpeg_state(h); j && is_jpeg_type(s_type(h)) && st.jpeg_quality > 0)
            jppkt_set_quality(*j, st.jpeg_quality, &h);
        if (st.spare_after_packets != 0 && put(field::spare_after_packets, st.spare_after_packets)) return 1;
    }
    if (put(field::header_value_a, st.header_value_a) || put(field::application_type, st.application_type))
        return 1;
    if (st.stat_vlt_type != 0 && (put(field::colour_table_type, st.stat_vlt_type) ||
                                  put(field::colour_table_entries, st.stat_vlt_entries)))
        return 1;
    HdrValue matrix;
    matrix.doubles.assign(st.stat_matrix.begin(), st.stat_matrix.end());
    // An all-zero matrix counts as not given, and the one in the header is kept.
    const bool any =
        std::any_of(matrix.doubles.begin(), matrix.doubles.end(), [](double d) { return d != 0.0; });
    if (any && qrn_set_hdr_data(h, field::matrix, matrix)) return 1;
    return 0;
}

void install_slots(CFILE& h, bool reading) {
    FormatSlots& t = h.slots;
    t.Getline = qrn_getline;
    t.Get_line = qrn_get_line;
    t.Getlinefromtile = getlinefromtile_default;
    t.Putline = qrn_putline;
    t.Put_line = qrn_put_line;
    t.Gettile = qrn_get_tile;
    t.Getrleline = qrn_get_rle_line;
    t.Getrlestrip = qrn_get_rle_strip;
    t.Getrletile = qrn_get_rle_tile;
    t.Putrletile = qrn_putrletile;
    t.Puttile = qrn_puttile;
    t.Putrleline = qrn_rle_put_line;
    t.Get_hdr_data = qrn_get_hdr_data;
    t.Set_hdr_data = qrn_set_hdr_data;
    t.Get_stat = qrn_get_stat;
    t.Set_stat = qrn_set_stat;
    t.Get_vlt = qrn_get_vlt;
    t.Get_format = qrn_get_format;
    t.Get_packet = qrn_get_packet;
    t.Put_packet = qrn_put_packet;
    t.copydata = qrn_copydata;
    t.init_std_hdr = qrn_init_std_hdr;
    t.init_ov = qrn_init_ov;
    t.Wrt_hdr = qrn_write_header;
    t.Seek = qrn_seek;
    t.Rewind = qrn_rewind;
    t.Get_image_offset = qrn_image_offset;
    t.Close = qrn_close;
    t.setactiveov = set_active_overview;
    t.Get_number_of_images = qrn_get_number_of_images;
    t.Set_active_image = qrn_set_active_image;
    t.Set_number_of_images = qrn_set_number_of_images;
    t.Randomize = qrn_randomize;
    t.ckJPEG = qrn_ckjpeg;
    t.Putinlv = qrn_putinlv;
    // A handle opened for writing does not get this slot; whatever it held before stays.
    if (reading) t.Getinlv = qrn_getinlv;
    t.Putline16 = qrn_putline16;
    t.Put_line16 = qrn_put_line16;
    t.Getline16 = qrn_getline16;
    t.Get_line16 = qrn_get_line16;
    t.Gettile16 = qrn_gettile16;
    t.Puttile16 = qrn_puttile16;
}

} // namespace cfl::qrnt

namespace cfl::qrnt {

int qrn_copydata(CFILE& src, CFILE& dst) {
    if (src.flags & flag::copy_test) {
        fail(src, status::bad_data, "CFL/QRNT/info", __LINE__, "copy");
        return 1;
    }
    if ((src.flags & flag::no_copy) || (dst.flags & flag::no_copy)) {
        fail(src, status::feature_qrnt_header, "CFL/QRNT/info", __LINE__, "copy");
        dst.status = status::feature_qrnt_header;
        return 1;
    }
    if (!dst.specs || !dst.io_handle || dst.standard != standard::qrnt) {
        fail(src, status::unsupported, "CFL/QRNT/info", __LINE__, "copy to another format");
        return 1;
    }
    // Each file is positioned after its own header, because the two headers may differ in length.
    // Only the bytes behind them are copied, and dst keeps its own header.
    seek_image(src, header_length(state(src)));
    seek_image(dst, header_length(state(dst)));
    std::array<std::uint8_t, 512> block{};
    for (;;) {
        const std::size_t n = src.io_handle->io_read(block.data(), 1, block.size());
        // The copy runs until a read yields no bytes. The last block may be short, so n and not
        // the block size is written.
        if (n == 0) break;
        if (dst.io_handle->io_write(block.data(), 1, n) != n) {
            fail(src, status::write_failed, "CFL/QRNT/info", __LINE__, "copy");
            dst.status = status::write_failed;
            return 1;
        }
    }
    // Both line numbers are moved beyond the image, as its data has been passed as a whole.
    src.current_line = dst.current_line = INT32_MAX;
    return 0;
}

int qrn_init_std_hdr(CFILE& src, CFILE& dst) {
    if (!src.may_read()) {
        fail(src, status::needs_read, "CFL/QRNT/info", __LINE__, "header source");
        return 1;
    }
    if (!dst.may_write()) {
        fail(dst, status::needs_write, "CFL/QRNT/info", __LINE__, "header destination");
        return 1;
    }
    if ((src.flags & flag::raw_file) || (dst.flags & flag::raw_file) || !dst.specs ||
        dst.standard != standard::qrnt) {
        fail(src, status::bad_data, "CFL/QRNT/info", __LINE__, "header copy");
        dst.status = status::bad_data;
        return 1;
    }
    const qrn_state& s = state(src);
    qrn_state& d = state(dst);
    // Takes the whole header over first; what must not carry over is then reset field by field.
    d.header = s.header;
    put16(d, at::header_type, header_type_word);
    put16(d, at::words_to_follow, two_block_words);
    // The copied header announces no colour table.
    put16(d, at::colour_table_type, 0);
    put32(d, at::colour_table_entries, 0);
    // A tiled source has the tiled code in its header instead of the pixel type, so the real type
    // comes from its state and the tiling is set up again on dst.
    if (static_cast<std::int16_t>(get16(s, at::data_type)) == tiled_code && src.tile_desc) {
        d.data_type = s.data_type;
        cfl_set_tiling(dst, src.tile_desc->tile_width, src.tile_desc->tile_height);
    } else {
        d.data_type = static_cast<std::int16_t>(get16(s, at::data_type));
    }
    // Packet offset and length describe places in the source file, so they are cleared. For a JPEG
    // type they stay as copied.
    if (!is_jpeg_type(d.data_type)) {
        put32(d, at::packet_offset, 0);
        put32(d, at::packet_length, 0);
    }
    dst.data_type = d.data_type;
    // A destination marked kept_open holds on to its own size; otherwise the size comes from the
    // header just copied.
    if (!(dst.flags & flag::kept_open)) {
        dst.width = d.width = get32(d, at::width);
        dst.height = d.height = get32(d, at::height);
        update_tile_counts(dst);
    }
    // The header byte alone has no effect on later calls; the handle's flag is what
    // qrn_get_hdr_data reports.
    if (d.header[at::line_header_flag] & 1) dst.flags |= flag::line_headers;
    dst.bands = bands_of_type(d.data_type);
    dst.bits = bits_of_type(d.data_type, dst.bits);
    return 0;
}

} // namespace cfl::qrnt

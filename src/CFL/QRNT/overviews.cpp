// Reduced-resolution overviews of an image: their directory packet, selecting one for reading or
// writing, and placing a new overview's data at the end of the file.
#include <cstring>

#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/JPEG/jpeg_packet.hpp"
#include "CFL/QRNT/qrnt.hpp"

namespace cfl::qrnt {
namespace {

// Keeps the overview directory packet in memory as 20 head bytes, then one 16-byte entry per
// overview (height, width, a flag and reduction word), then one 12-byte placement per overview
// (data offset, byte totals). Selecting an overview changes the handle's size and active index,
// and the field setter and byte counter then act on whichever overview is active. For a file being
// written, the count has to be set before the header, and an overview selected before its fields
// are set. Edits touch the packet only and raise overview_tiles_dirty.
constexpr std::string_view unit_ov = "CFL/QRNT/overview";
constexpr std::size_t count_at = 16, entries_at = 20, entry_bytes = 16, placement_bytes = 12;
constexpr std::int32_t tiled_overview_bit = 0x10000;

// Little-endian on any machine. The top byte is widened to unsigned before its shift so it can't
// run into the sign bit. There is no bounds check, so callers first test the index against
// overview_count.
std::int32_t rd32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::int32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 |
                                     std::uint32_t(d[at + 3]) << 24);
}
void wr32(std::vector<std::uint8_t>& d, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        d[at + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

std::size_t entry_at(int k) {
    return entries_at + entry_bytes * static_cast<std::size_t>(k);
}
// Placements start after all the entries, so their position depends on the count: with 3
// overviews, placement 0 is at 20 + 48 = 68, with 1 it is at 36.
std::size_t placement_at(const qrn_state& s, int k) {
    return entries_at + entry_bytes * static_cast<std::size_t>(overview_count(s)) +
           placement_bytes * static_cast<std::size_t>(k);
}

// Gives up the tiling of the image or overview being left, writing its directory back first when
// it changed. A CCITT image decodes afresh after the change.
void give_up_tiling(CFILE& h) {
    // The flush has to come before the reset below, which drops the descriptor that holds the
    // directory.
    if ((h.flags & flag::tiled) && h.tile_desc && h.may_write() && (h.flags & flag::tiles_dirty))
        qrn_flush_directories(h);
    h.tile_desc.reset();
    h.flags &= ~(flag::tiled | flag::tiles_dirty);
    if (h.line_state) h.line_state->decoding_pending = true;
    jp_forget_image(h);
}

// Tiles the active overview being written once its size and tile size are known: its tile
// directory goes at once to the overview's place, and its tiles follow.
int tile_overview(CFILE& h) {
    qrn_state& s = state(h);
    const int k = h.active_overview;
    // Size and tile width arrive as separate fields in no fixed order, so an incomplete set is no
    // error: 0 is returned and the setter of the last one gets through. A directory that is
    // already filled stops a second write.
    if (!h.tile_desc || h.tile_desc->tile_width == 0 || h.width <= 0 || h.height <= 0 ||
        !h.tile_desc->tile_directory.empty())
        return 0;
    cfl_tile_desc& t = *h.tile_desc;
    update_tile_counts(h);
    if (init_tile_pkt(h)) return 1;
    const std::int64_t offset = overview_data_offset(s, k);
    seek_image(h, header_length(s) + offset);
    if (h.io_handle->io_write(t.tile_directory.data(), 1, t.tile_directory.size()) !=
        t.tile_directory.size()) {
        fail(h, status::write_failed, unit_ov, __LINE__, "overview tile directory");
        return 1;
    }
    // Counted from the end of the header, like the placement offset, so the first tile lands right
    // behind the directory.
    s.tile_data_end = offset + static_cast<std::int64_t>(t.tile_directory.size());
    t.tile_bytes_written = s.tile_data_end;
    t.tile_written = tile_written;
    add_overview_bytes(h, static_cast<std::int64_t>(t.tile_directory.size()));
    return 0;
}

} // namespace

int overview_count(const qrn_state& s) {
    // Also keeps the unsigned subtraction below from wrapping on an empty or short packet.
    if (s.overview_dir.size() < entries_at) return 0;
    const std::int32_t n = rd32(s.overview_dir, count_at);
    // Only as many as the packet holds.
    const std::int64_t room =
        static_cast<std::int64_t>(s.overview_dir.size() - entries_at) / (entry_bytes + placement_bytes);
    return n < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(n, room));
}

std::int64_t overview_data_offset(const qrn_state& s, int k) {
    if (k < 0 || k >= overview_count(s)) return 0;
    return rd32(s.overview_dir, placement_at(s, k));
}

int qrn_set_overview_count(CFILE& h, int n) {
    qrn_state& s = state(h);
    if ((h.flags & flag::header_exists) || n < 0 || n > 0xFFFF) {
        fail(h, status::bad_field_value, unit_ov, __LINE__, "overview count");
        return 1;
    }
    if (n == 0) {
        s.overview_dir.clear();
        return 0;
    }
    // Rounds the packet up to a multiple of 8 bytes. For n = 1 this gives 24 words, 48 bytes,
    // exactly 20 + 28; for n = 2 it gives 40 words, 80 bytes, where 76 are used.
    const std::size_t words = 14 * static_cast<std::size_t>(n) + 12 - 2 * static_cast<std::size_t>(n % 2);
    // The zeros matter later: an offset of 0 means not yet placed, and a width or height of 0
    // means not yet set.
    s.overview_dir.assign(2 * words, 0);
    s.overview_dir[0] = 1;
    s.overview_dir[2] = 10;
    wr32(s.overview_dir, 4, static_cast<std::int32_t>(words - 4));
    s.overview_dir[8] = 1;
    s.overview_dir[10] = 1;
    wr32(s.overview_dir, count_at, n);
    return 0;
}

int set_active_overview(CFILE& h, int k) {
    h.status = 0;
    qrn_state& s = state(h);
    if (k < 0) k = -1;
    if (k >= overview_count(s)) {
        fail(h, status::no_such_overview, unit_ov, __LINE__, "overview");
        return 1;
    }
    // Done while active_overview still names the one being left. Selecting the same overview again
    // skips it.
    if (k != h.active_overview) give_up_tiling(h);
    if (k == -1) {
        h.active_overview = -1;
        h.line_offsets.clear();
        if (h.may_read()) {
            if (select_full_image(h)) return 1;
        } else {
            h.width = s.width;
            h.height = s.height;
        }
        qrn_rewind(h);
        return 0;
    }
    const std::size_t e = entry_at(k);
    // Write-only handles whose header is out take this path, where a size of 0 is fine. Others go
    // on below and need an overview with a stored size.
    if (h.may_write() && (h.flags & flag::header_exists) && !h.may_read()) {
        if (h.flags & flag::multi_image) {
            fail(h, status::feature_qrnt, unit_ov, __LINE__,
                 "set_active_overview: Does not work for multi_image files");
            return 1;
        }
        // A new overview's data goes at the end of the file, from a multiple of 8 bytes.
        const std::size_t p = placement_at(s, k);
        if (rd32(s.overview_dir, p) == 0) {
            h.io_handle->io_seek(0, SeekFrom::end);
            std::int64_t end = h.io_handle->io_tell();
            const std::uint8_t zeros[8] = {};
            // The outer remainder turns 8 into 0 when the end is aligned already. An end of 5001
            // gets 7 zeros and becomes 5008.
            const std::size_t pad = static_cast<std::size_t>((8 - end % 8) % 8);
            if (pad && h.io_handle->io_write(zeros, 1, pad) != pad) {
                fail(h, status::write_failed, unit_ov, __LINE__, "overview placement");
                return 1;
            }
            end += static_cast<std::int64_t>(pad);
            // Relative to the end of the header: 5008 with image offset 0 and a 1024-byte header
            // is stored as 3984. The placement has only 32 bits for it, hence the limit below.
            const std::int64_t offset = end - h.header_offset - header_length(s);
            if (offset > INT32_MAX) {
                fail(h, status::write_failed, unit_ov, __LINE__, "overview beyond 2 GiB");
                return 1;
            }
            wr32(s.overview_dir, p, static_cast<std::int32_t>(offset));
            h.flags |= flag::overview_tiles_dirty;
        }
        h.io_handle->io_seek(0, SeekFrom::end);
        h.active_overview = k;
        // Both are 0 for a new overview, which is what lets set_overview_field accept them.
        h.width = rd32(s.overview_dir, e + 4);
        h.height = rd32(s.overview_dir, e);
        h.current_line = 0;
        return 0;
    }
    const std::int32_t lines = rd32(s.overview_dir, e), pixels = rd32(s.overview_dir, e + 4);
    // Allows at most 67,108,864 pixels a line; the 64-bit product can't overflow.
    if (lines <= 0 || pixels <= 0 || std::int64_t(pixels) * 16 > (std::int64_t(1) << 30)) {
        fail(h, status::bad_image_size, unit_ov, __LINE__, "overview size");
        return 1;
    }
    h.active_overview = k;
    h.width = pixels;
    h.height = lines;
    // These offsets belong to the image being left.
    h.line_offsets.clear();
    if (rd32(s.overview_dir, e + 8) & tiled_overview_bit) {
        int code = s.data_type;
        if (load_tile_directory(h, header_length(s) + overview_data_offset(s, k), pixels, lines, code,
                                true)) {
            h.tile_desc.reset();
            h.flags &= ~flag::tiled;
            return 1;
        }
        // The directory names its own data type, which must agree with the image's, since the
        // state keeps a single one.
        if (code != s.data_type) {
            fail(h, status::bad_data, unit_ov, __LINE__, "overview data type");
            h.tile_desc.reset();
            h.flags &= ~flag::tiled;
            return 1;
        }
    }
    qrn_rewind(h);
    return 0;
}

// Returns 0 both for success and when there is nothing to do, that is with no active overview or
// an id not handled here.
int set_overview_field(CFILE& h, int id, const HdrValue& v) {
    qrn_state& s = state(h);
    const int k = h.active_overview;
    if (k < 0 || k >= overview_count(s)) return 0;
    const std::size_t e = entry_at(k);
    if (id == field::width || id == field::height) {
        std::int32_t& side = id == field::width ? h.width : h.height;
        // Each side can be set once per selection while it is 0; even the same value again is
        // refused.
        if (side != 0) {
            fail(h, status::bad_field, unit_ov, __LINE__, "Field cannot be modified\n");
            return 1;
        }
        side = v.integer;
        wr32(s.overview_dir, id == field::width ? e + 4 : e, v.integer);
        h.flags |= flag::overview_tiles_dirty;
        return (h.flags & flag::tiled) && h.may_write() ? tile_overview(h) : 0;
    }
    if (id == field::tile_width) {
        // 256 passes, 100 is refused and tiling is switched off.
        if (v.integer < 0 || v.integer % 32 != 0) {
            cfl_set_tiling(h, 0, 0);
            fail(h, status::tile_size_needed, unit_ov, __LINE__, "tile size");
            return 1;
        }
        const std::int32_t word = rd32(s.overview_dir, e + 8);
        // Changes the tiled bit alone, so the reduction in the low half survives: 4 becomes
        // 0x10004, and 4 again when tiling is turned off.
        wr32(s.overview_dir, e + 8, v.integer ? word | tiled_overview_bit : word & ~tiled_overview_bit);
        h.flags |= flag::overview_tiles_dirty;
        if (v.integer == 0) {
            cfl_set_tiling(h, 0, 0);
            return 0;
        }
        return h.may_write() ? tile_overview(h) : 0;
    }
    if (id == field::overview_reduction) {
        // The reverse case: the upper half with the tiled bit stays, so reduction 2 turns 0x10004
        // into 0x10002.
        wr32(s.overview_dir, e + 8, (rd32(s.overview_dir, e + 8) & ~0xFFFF) | (v.integer & 0xFFFF));
        h.flags |= flag::overview_tiles_dirty;
    }
    return 0;
}

// Does nothing while the full image is active. Both total words of the placement get the same sum,
// which includes the tile directory's own bytes.
void add_overview_bytes(CFILE& h, std::int64_t bytes) {
    qrn_state& s = state(h);
    const int k = h.active_overview;
    if (k < 0 || k >= overview_count(s)) return;
    const std::size_t p = placement_at(s, k);
    const std::int32_t total = static_cast<std::int32_t>(rd32(s.overview_dir, p + 4) + bytes);
    wr32(s.overview_dir, p + 4, total);
    wr32(s.overview_dir, p + 8, total);
    h.flags |= flag::overview_tiles_dirty;
}

std::int32_t overview_reduction(const qrn_state& s, int k) {
    if (k < 0 || k >= overview_count(s)) return 0;
    return rd32(s.overview_dir, entry_at(k) + 8) & 0xFFFF;
}

} // namespace cfl::qrnt

namespace cfl::qrnt {

int qrn_init_ov(CFILE& src, CFILE& dst) {
    if (!src.may_read()) {
        fail(src, status::needs_read, unit_ov, __LINE__, "overview source");
        return 1;
    }
    if (!dst.may_write()) {
        fail(dst, status::needs_write, unit_ov, __LINE__, "overview destination");
        return 1;
    }
    // The specs test has to precede state(dst) below.
    if ((src.flags & flag::raw_file) || (dst.flags & flag::raw_file) || !dst.specs ||
        dst.standard != standard::qrnt) {
        fail(src, status::bad_data, unit_ov, __LINE__, "overview copy");
        // The failure is reported on src, so dst gets its status here too.
        dst.status = status::bad_data;
        return 1;
    }
    const qrn_state& s = state(src);
    qrn_state& d = state(dst);
    const int n = overview_count(s), room = overview_count(d);
    // A destination without a directory is refused even when the source has no overviews.
    if (d.overview_dir.empty() || room < n) {
        fail(dst, status::no_overviews, unit_ov, __LINE__, "overview directory");
        return 1;
    }
    for (int k = 0; k < n; ++k) {
        std::memcpy(d.overview_dir.data() + entry_at(k), s.overview_dir.data() + entry_at(k), entry_bytes);
        // Copied apart from the entries because the two directories may differ in count, which
        // shifts the placements. The offsets count from the end of the header, so they stay right
        // for data copied unchanged behind a header of another length.
        std::memcpy(d.overview_dir.data() + placement_at(d, k), s.overview_dir.data() + placement_at(s, k),
                    placement_bytes);
    }
    if (n > 0) dst.flags |= flag::overview_tiles_dirty;
    return 0;
}

} // namespace cfl::qrnt

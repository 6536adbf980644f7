// Several images in one file: counting them, selecting one, appending one.
#include <cstring>

#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/JPEG/jpeg_packet.hpp"
#include "CFL/QRNT/qrnt.hpp"

namespace cfl::qrnt {
namespace {

// Handles a file whose images form a linked list: each header holds the absolute offset of the
// next one, and zero ends the list. Counting and selecting share one walk that starts at offset 0
// and checks each link before following it. Selecting either appends, by patching the current
// header's pointer to the end of the file and resetting the state for a new image, or loads an
// existing header into a fresh state that replaces the old one. Both routes move the handle's
// header offset, so the old header must be finished first.
constexpr std::string_view unit_images = "CFL/QRNT/images";

// Returns 0 for a header of at most one block, whatever its pointer bytes hold. Otherwise the four
// bytes are joined lowest first, so 00 02 00 00 gives 512. A set top bit gives a negative value,
// which walk() rejects.
std::int32_t next_pointer(const std::array<std::uint8_t, header_bytes>& hd) {
    const std::uint8_t* p = hd.data() + at::next_image;
    const std::int16_t words =
        static_cast<std::int16_t>(hd[at::words_to_follow] | hd[at::words_to_follow + 1] << 8);
    if (words <= one_block_words) return 0;
    return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24);
}

bool read_header_at(CFILE& h, std::int64_t offset, std::array<std::uint8_t, header_bytes>& into) {
    // The buffer is reused from link to link, so without clearing it a short read would leave the
    // previous image's pointer in place.
    into.fill(0);
    if (h.io_handle->io_seek(offset, SeekFrom::start) != 0) return false;
    // A header cut off by the end of the file is accepted from five bytes up; the rest reads as
    // zero.
    return h.io_handle->io_read(into.data(), 1, into.size()) > 4;
}

std::int64_t file_length(CFILE& h) {
    const std::int64_t here = h.io_handle->io_tell();
    h.io_handle->io_seek(0, SeekFrom::end);
    const std::int64_t n = h.io_handle->io_tell();
    h.io_handle->io_seek(here, SeekFrom::start);
    return n;
}

// Walks the chain from image 0 up to image n (or its end). Offsets must grow, so a chain that
// points back fails instead of looping. Returns the images walked (index of the last reached).
struct Walk {
    int reached = 0;
    std::int64_t offset = 0;
    std::array<std::uint8_t, header_bytes> header{};
    bool ok = true;
};

// Running out of links before n is not an error: with two images and n = 5, ok stays true and
// reached is 1, so callers must compare reached with n.
Walk walk(CFILE& h, int n) {
    Walk w;
    if (!read_header_at(h, 0, w.header)) {
        w.ok = false;
        return w;
    }
    const std::int64_t length = file_length(h);
    while (w.reached < n) {
        const std::int64_t next = next_pointer(w.header);
        if (next == 0) break;
        if (next <= w.offset || next >= length || !read_header_at(h, next, w.header)) {
            w.ok = false;
            return w;
        }
        w.offset = next;
        ++w.reached;
    }
    return w;
}

} // namespace

int qrn_get_number_of_images(CFILE& h) {
    const std::int64_t pos = h.io_handle->io_tell();
    // The limit is out of practical reach, so the walk ends at a zero pointer or a bad link.
    const Walk w = walk(h, INT32_MAX);
    h.io_handle->io_seek(pos, SeekFrom::start);
    if (!w.ok) {
        fail(h, status::read_failed, unit_images, __LINE__, "image chain");
        return 0;
    }
    h.status = 0;
    // reached is a zero-based index, so a lone image gives 1; 0 is returned just for a broken
    // chain.
    return w.reached + 1;
}

int qrn_set_number_of_images(CFILE& h, int count) {
    if (count >= 2)
        h.flags |= flag::multi_image;
    else
        h.flags &= ~flag::multi_image;
    return 0;
}

int qrn_set_active_image(CFILE& h, int n) {
    h.status = 0;
    qrn_state& s = state(h);
    if (n < 0) n = 0;
    // Returns before any flush or seek, so reselecting the current image costs nothing.
    if (n == h.active_image) return 0;
    if (h.may_write() && (h.flags & flag::header_exists)) qrn_flush_directories(h);
    // Appending after the last image of a file being written.
    if (h.may_write() && n == h.active_image + 1 && get32(s, at::next_image) == 0) {
        // The header must be in the file before its pointer can be patched and before the end of
        // the file is measured.
        if (!(h.flags & flag::header_exists) && qrn_write_header(h)) return 1;
        qrn_flush_directories(h);
        const std::int64_t offset = file_length(h);
        // The new image must start beyond the current header, and its offset must fit the signed
        // 32 bits that next_pointer() returns.
        if (offset - h.header_offset < header_length(s) || offset > INT32_MAX) {
            fail(h, status::write_failed, unit_images, __LINE__, "image offset");
            return 1;
        }
        std::uint8_t ptr[4];
        // Lowest byte first, as next_pointer() reads it: 70000 is stored as 70 11 01 00 in hex.
        for (int i = 0; i < 4; ++i)
            ptr[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(offset) >> (8 * i));
        // header_offset still names the old image here; it must not move until this link is
        // written.
        h.io_handle->io_seek(h.header_offset + static_cast<std::int64_t>(at::next_image), SeekFrom::start);
        if (h.io_handle->io_write(ptr, 1, 4) != 4) {
            fail(h, status::write_failed, unit_images, __LINE__, "next-image pointer");
            return 1;
        }
        h.io_handle->io_seek(offset, SeekFrom::start);
        // The same state now serves the new image, which must begin as the end of the chain.
        put32(s, at::next_image, 0);
        h.open_mode = open_mode::write;
        h.flags &= ~(flag::header_exists | flag::tiles_dirty | flag::overview_tiles_dirty | flag::driver_800);
        h.flags |= flag::multi_image;
        h.line_offsets.clear();
        s.overview_dir.clear();
        s.jpeg_pkt.clear();
        jp_forget_image(h); // a JPEG state keeps its packet, which the new header takes again
        s.user_packets.clear();
        s.tile_data_end = 0;
        if (h.tile_desc) {
            // The size is read before the descriptor is destroyed, and the tiling is then set up
            // afresh for the new image.
            const std::uint32_t size = h.tile_desc->tile_width;
            h.tile_desc.reset();
            h.flags &= ~flag::tiled;
            cfl_set_tiling(h, size, size);
        }
        h.header_offset = offset;
        h.active_image = n;
        h.current_line = 0;
        return 0;
    }
    if (!h.may_read()) {
        fail(h, status::no_such_image, unit_images, __LINE__, "Invalid image number");
        return 1;
    }
    const std::int64_t pos = h.io_handle->io_tell();
    const Walk w = walk(h, n);
    // With three images, n = 5 stops at 2 with ok true and reports no_such_image; a bad link
    // reports read_failed.
    if (!w.ok || w.reached != n) {
        h.io_handle->io_seek(pos, SeekFrom::start);
        fail(h, w.ok ? status::no_such_image : status::read_failed, unit_images, __LINE__,
             "Invalid image number");
        return 1;
    }
    // Take the image over only when its header is sound, so a refusal leaves the handle as it was.
    auto next = std::make_unique<qrn_state>();
    next->header = w.header;
    const std::int64_t following = next_pointer(w.header);
    // An image's extent runs to the next header, or to the end of the file for the last one:
    // offsets 512 and 1536 give 1024 bytes.
    next->file_bytes = (following ? following : file_length(h)) - w.offset;
    const std::uint16_t type = static_cast<std::uint16_t>(w.header[0] | w.header[1] << 8);
    const int code = static_cast<std::int16_t>(w.header[at::data_type] | w.header[at::data_type + 1] << 8);
    // The type word is stored low byte first, so its second byte must be 9.
    if ((type >> 8) != 9 || !accepted_type(code)) {
        h.io_handle->io_seek(pos, SeekFrom::start);
        fail(h, status::read_failed, unit_images, __LINE__, "header of image");
        return 1;
    }
    const std::int64_t saved_offset = h.header_offset;
    const std::uint32_t saved_flags = h.flags;
    // Moved, not copied: the old state stays alive here until the new image is accepted, and can
    // be handed back.
    std::unique_ptr<DriverSpecs> saved = std::move(h.specs);
    const std::vector<std::uint8_t> saved_table = h.colour_table;
    h.specs = std::move(next);
    h.header_offset = w.offset;
    qrn_state& ns = state(h);
    if (h.tile_desc) h.tile_desc.reset();
    h.flags &= ~(flag::tiled | flag::line_headers | flag::driver_2000 | flag::driver_4000);
    if (ns.header[at::line_header_flag] & 1) h.flags |= flag::line_headers;
    // The flag is set but not cleared, so reaching the last image, which has no successor, keeps
    // an earlier setting.
    if (following) h.flags |= flag::multi_image;
    h.colour_table.clear();
    h.colour_table_bits = 0;
    h.line_offsets.clear();
    load_image_records(h);
    if (select_full_image(h)) {
        h.specs = std::move(saved);
        h.header_offset = saved_offset;
        h.flags = saved_flags;
        h.colour_table = saved_table;
        // Runs again once the old state is back, because the failed call worked on the new image.
        select_full_image(h);
        h.io_handle->io_seek(pos, SeekFrom::start);
        return 1;
    }
    h.active_image = n;
    qrn_rewind(h);
    return 0;
}

} // namespace cfl::qrnt

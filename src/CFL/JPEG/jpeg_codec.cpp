/*
 * Drives the JPEG codec through a codec_record that the caller owns in a unique_ptr slot.
 * codec_ready ties that record to a CFILE: it opens the driver, puts it in the wanted mode, sends
 * the tables and notes the progress in the opened and tables_sent bits of jpeg_flags.
 * codec_compress and codec_decompress then describe one picture in a code block and send it as a
 * single message. A change of mode replaces the driver, so tables have to be sent after the last
 * change and before the coding call.
 */
#include "CFL/JPEG/jpeg_codec.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "CFL/JPEG/jpeg_packet.hpp"

namespace cfl {
namespace {

constexpr std::string_view unit_codec = "CFL/JPEG/codec";

platform::JpegDriverHandle open_driver(const platform::JpegDriverOpen& params) {
    return platform::open_jpeg_driver(platform::jpeg_driver_name, params);
}

// A nonzero driver reply becomes message_failed. A record with an empty driver, as a failed reopen
// in codec_set_mode leaves it, gives invalid without any message being sent.
int message(codec_record& r, std::uint32_t msg, std::uintptr_t p1, std::uintptr_t p2) {
    if (!r.driver) return codec_code::invalid;
    return platform::send_jpeg_message(*r.driver, msg, p1, p2) == 0 ? codec_code::ok
                                                                    : codec_code::message_failed;
}

} // namespace

// The record is built in a local and moved into the slot last, so a failure leaves the slot as it
// was. The driver starts in decompress mode; codec_set_mode switches it for compressing.
int codec_open(std::unique_ptr<codec_record>& slot) {
    std::unique_ptr<codec_record> r;
    try {
        r = std::make_unique<codec_record>();
    } catch (const std::bad_alloc&) {
        return codec_code::no_memory;
    }
    r->params.mode = platform::jpeg_mode_decompress;
    r->driver = open_driver(r->params);
    if (!r->driver) return codec_code::invalid;
    slot = std::move(r);
    return codec_code::ok;
}

// A refused close returns before the reset, so the slot still holds its record then. An empty slot
// counts as invalid, not as already closed.
int codec_close(std::unique_ptr<codec_record>& slot) {
    if (!slot) return codec_code::invalid;
    if (slot->driver && !platform::close_jpeg_driver(std::move(slot->driver)))
        return codec_code::message_failed;
    slot.reset();
    return codec_code::ok;
}

// Returns plain 0 or 1. If the open fails, the record keeps the new mode with an empty driver; the
// shortcut therefore tests the driver too, and the next call with that mode tries the open again.
int codec_set_mode(std::unique_ptr<codec_record>& slot, std::uint32_t mode) {
    if (!slot) return 1;
    if (slot->params.mode == mode && slot->driver) return 0;
    if (slot->driver && !platform::close_jpeg_driver(std::move(slot->driver))) return 1;
    slot->params.mode = mode;
    slot->driver = open_driver(slot->params);
    return slot->driver ? 0 : 1;
}

// Failures are printed and the loop goes on, and the result is ok even then, so a caller learns of
// a lost driver from its next message. Setting the mode before each message also catches an empty
// slot, which must not be dereferenced.
int codec_reset(std::unique_ptr<codec_record>& slot, std::uint32_t mode) {
    for (std::uint32_t msg : {platform::jpeg_msg_reset_a, platform::jpeg_msg_reset_b}) {
        if (codec_set_mode(slot, mode) != 0) {
            codec_print_error(codec_code::mode_failed);
            continue;
        }
        if (message(*slot, msg, 0, 0) != 0) codec_print_error(codec_code::message_failed);
    }
    return codec_code::ok;
}

int codec_load_tables(std::unique_ptr<codec_record>& slot, const std::uint16_t* tables) {
    if (!slot) return codec_code::invalid;
    return message(*slot, platform::jpeg_msg_tables, reinterpret_cast<std::uintptr_t>(tables), 0);
}

namespace {

// Sets up the board's code block for a picture of the given mode and layout: grey or colour in one
// buffer, or colour in three planes (then through the interleaved work buffer). Grey data in planes
// is taken from the first plane when grey_from_planes is set, and refused otherwise.
int prepare_block(int mode, int layout, int width, int height, std::uint8_t* const buffers[3],
                  std::uint8_t* compressed, std::int64_t size, bool grey_from_planes,
                  platform::JpegCodeBlock& block, std::vector<std::uint8_t>& interleaved) {
    block.width = width;
    block.height = height;
    block.compressed = compressed;
    block.size = size;
    if (mode == codec_mode_grey && (layout == codec_layout_one_buffer || grey_from_planes)) {
        block.bits_per_pixel = 8;
        block.pixels = buffers[0];
    } else if (mode == codec_mode_colour && layout == codec_layout_one_buffer) {
        block.bits_per_pixel = 24;
        block.pixels = buffers[0];
    } else if (mode == codec_mode_colour && layout == codec_layout_planes) {
        block.bits_per_pixel = 24;
        try {
            // The block keeps a bare pointer into this vector, so the caller must keep the vector
            // alive and unresized until the message returns. A 640 by 480 picture takes 921600
            // bytes.
            interleaved.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        } catch (const std::bad_alloc&) {
            return codec_code::no_memory;
        }
        block.pixels = interleaved.data();
    } else {
        return codec_code::unsupported;
    }
    return codec_code::ok;
}

bool planes_of_colour(int mode, int layout) {
    return mode == codec_mode_colour && layout == codec_layout_planes;
}

} // namespace

// The block's size field carries the room for the stream here, and the stream's length in
// codec_decompress. result is written on success alone.
int codec_compress(std::unique_ptr<codec_record>& slot, int mode, int layout, int width, int height,
                   std::uint8_t* const buffers[3], std::uint8_t* compressed, std::int64_t capacity,
                   codec_result& result) {
    if (codec_set_mode(slot, platform::jpeg_mode_compress) != 0) return codec_code::mode_failed;
    platform::JpegCodeBlock block;
    std::vector<std::uint8_t> interleaved;
    if (const int r = prepare_block(mode, layout, width, height, buffers, compressed, capacity, false, block,
                                    interleaved);
        r != codec_code::ok)
        return r;
    if (planes_of_colour(mode, layout)) {
        const std::size_t n = interleaved.size() / 3;
        // Weaves the planes into pixel order: pixel 5 fills bytes 15, 16 and 17. A null plane is
        // coded as zeros.
        for (std::size_t i = 0; i < n; ++i)
            for (int b = 0; b < 3; ++b)
                interleaved[i * 3 + std::size_t(b)] = buffers[b] ? buffers[b][i] : 0;
    }
    std::int64_t produced = 0;
    if (message(*slot, platform::jpeg_msg_compress, reinterpret_cast<std::uintptr_t>(&block),
                reinterpret_cast<std::uintptr_t>(&produced)) != 0)
        return codec_code::message_failed;
    result.bytes = produced;
    return codec_code::ok;
}

int codec_decompress(std::unique_ptr<codec_record>& slot, int mode, int layout, int width, int height,
                     std::uint8_t* const buffers[3], std::uint8_t* compressed, std::int64_t stream_size,
                     codec_result& result) {
    if (codec_set_mode(slot, platform::jpeg_mode_decompress) != 0) return codec_code::mode_failed;
    platform::JpegCodeBlock block;
    std::vector<std::uint8_t> interleaved;
    if (const int r = prepare_block(mode, layout, width, height, buffers, compressed, stream_size, true,
                                    block, interleaved);
        r != codec_code::ok)
        return r;
    std::int64_t decoded = 0;
    if (message(*slot, platform::jpeg_msg_decompress, reinterpret_cast<std::uintptr_t>(&block),
                reinterpret_cast<std::uintptr_t>(&decoded)) != 0)
        return codec_code::message_failed;
    result.bytes = decoded;
    if (planes_of_colour(mode, layout)) {
        // The decoded byte count is rounded up to whole pixels and capped by the work buffer: 10
        // bytes give 4 pixels, a negative count gives none. Plane bytes past that point keep their
        // old contents.
        const std::size_t pixels = std::min(
            interleaved.size() / 3, static_cast<std::size_t>(std::max<std::int64_t>(0, decoded + 2) / 3));
        for (std::size_t i = 0; i < pixels; ++i)
            for (int b = 0; b < 3; ++b)
                if (buffers[b]) buffers[b][i] = interleaved[i * 3 + std::size_t(b)];
    }
    return codec_code::ok;
}

std::string codec_error_text(int code) {
    // With the debug word at zero the text is empty, so codec_print_error writes nothing.
    if (cfl_debug() == 0) return {};
    if (const std::string_view board = codec_board_text(code); !board.empty()) return std::string(board);
    return "KODEC_ERROR open " + std::to_string(code) + "\n";
}

void codec_print_error(int code) {
    std::fputs(codec_error_text(code).c_str(), stderr);
}

// Returns early when the tables are already in a driver of the wanted mode. Otherwise
// codec_load_tables decides the outcome, since codec_reset reports no failure to its caller.
int codec_ready(CFILE& h, jppkt& state, int mode) {
    if (!(h.jpeg_flags & jpeg_flag::opened)) {
        const int code = codec_open(state.codec);
        if (code != 0) {
            h.status = code;
            codec_print_error(code);
            return 1;
        }
        h.jpeg_flags |= jpeg_flag::opened;
        // A newly opened driver has no tables, so a bit left over from an earlier one must not
        // suppress the sending.
        h.jpeg_flags &= ~jpeg_flag::tables_sent;
    }
    if (h.jpeg_flags & jpeg_flag::tables_sent) {
        // The driver keeps one mode; switching reopens it, and a reopened driver has no tables.
        if (state.codec && state.codec->params.mode == static_cast<std::uint32_t>(mode)) return 0;
        h.jpeg_flags &= ~jpeg_flag::tables_sent;
    }
    codec_reset(state.codec, static_cast<std::uint32_t>(mode));
    const int code = codec_load_tables(state.codec, state.codec_tables.data());
    if (code == 0) {
        h.jpeg_flags |= jpeg_flag::tables_sent;
        return 0;
    }
    codec_print_error(code);
    fail(h, status::jpeg_codec, unit_codec, __LINE__);
    // Both bits are cleared whatever the close returns, so the next call opens a new codec.
    h.jpeg_flags &= ~(jpeg_flag::opened | jpeg_flag::tables_sent);
    const int closed = codec_close(state.codec);
    if (closed != 0) {
        codec_print_error(closed);
        fail(h, status::jpeg_codec, unit_codec, __LINE__);
    }
    return 1;
}

} // namespace cfl

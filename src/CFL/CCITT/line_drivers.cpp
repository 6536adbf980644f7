/*
 * Reads and writes CCITT-coded images line by line for an open CFILE, keeping its work in the
 * handle's line state. Reading loads the coded bytes, decodes the whole image or one strip into a
 * sink of runs, and turns the runs of the wanted line back into bits. Writing turns a line into
 * runs and codes it into a growing buffer, which goes to the file in one piece after the last
 * line. Both directions share the coded buffer. Line functions return the width, or 0 on failure,
 * while the decoding functions return 0 on success.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "CFL/CCITT/ccitt.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"

namespace cfl {
namespace {

constexpr std::string_view unit_g4 = "CFL/CCITT/citg4";
constexpr std::string_view unit_g3 = "CFL/CCITT/citg3";
// The first estimate of a large untiled image's coded size, in pixels per byte.
constexpr std::int64_t first_estimate_divisor = 115;
// Images up to this size get a first buffer of one byte per pixel instead of the divided estimate.
constexpr std::int64_t small_image_pixels = 7999;
constexpr int max_reserved_lines = 1 << 16;

// Creates the line state at first use. The helpers below dereference h.line_state unchecked, so
// the public functions call this before them.
cfl_line_state* line_state(CFILE& h) {
    if (!h.line_state && cfl_init_line_state(h) != 0) return nullptr;
    return h.line_state.get();
}

// The coded bytes of the current image or tile from the current position: the tile's coded size,
// or up to where the driver says the image ends (the end of the file otherwise).
bool coded_extent(CFILE& h, std::int64_t& size) {
    if (!h.io_handle) return false;
    if ((h.flags & flag::tiled) && h.tile_desc) {
        size = h.tile_desc->tile_coded_size;
        return size >= 0;
    }
    // The size is found by seeking to the end, so the position must be put back or the read that
    // follows would start at the end of the file.
    const std::int64_t pos = h.io_handle->io_tell();
    if (h.io_handle->io_seek(0, SeekFrom::end) != 0) return false;
    const std::int64_t file_end = h.io_handle->io_tell();
    h.io_handle->io_seek(pos, SeekFrom::start);
    // An end given by the file (the next image's offset) is believed only within the file.
    std::int64_t end = h.line_state->coded_data_end;
    // From position 100 in a file of 1000 bytes, a stated end of 5000 gives 900 bytes. An end
    // before the position gives 0, which is not an error here.
    if (end < 0 || end > file_end) end = file_end;
    size = std::max<std::int64_t>(0, end - pos);
    return true;
}

// Replaces the coded buffer with the bytes from the current file position on, so the handle must
// stand at the start of the coded data. With reverse set, the bits of each byte are turned round
// because the decoders take the least significant bit first.
bool read_coded(CFILE& h, bool reverse, std::string_view unit) {
    cfl_line_state& ls = *h.line_state;
    std::int64_t size = 0;
    if (!coded_extent(h, size)) {
        fail(h, status::read_failed, unit, __LINE__, "coded data");
        return false;
    }
    try {
        ls.coded.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        fail(h, status::no_memory, unit, __LINE__, "coded data");
        return false;
    }
    ls.coded_size = size;
    const std::size_t got = size > 0 ? h.io_handle->io_read(ls.coded.data(), 1, ls.coded.size()) : 0;
    ls.coded.resize(got); // a short file leaves less to decode; the decoder fails cleanly at its end
    ls.coded_size = static_cast<std::int64_t>(got);
    if (reverse)
        for (std::uint8_t& b : ls.coded)
            b = ls.bit_reverse[b];
    return true;
}

void reset_sink(cfl_line_state& ls, int width, int lines) {
    ls.sink.runs.clear();
    // The line count comes from the file: room grows with the lines the data really holds.
    ls.sink.line_starts.clear();
    ls.sink.line_starts.reserve(static_cast<std::size_t>(std::clamp(lines, 0, max_reserved_lines)));
    ls.sink.width = width;
    ls.sink.lines = lines;
    ls.sink.runs_stored = 0;
    ls.sink.capacity = 0;
    ls.sink.may_grow = ls.run_buffer_may_grow;
    if (ls.sink.may_grow) {
        // A growing sink starts with room for one line of single-pixel runs and a little more.
        ls.sink.runs.resize(static_cast<std::size_t>(width) + 16);
        ls.sink.capacity = width + 16;
    } else {
        ls.sink.capacity = static_cast<std::int64_t>(ls.sink.runs.size());
    }
}

// Decodes the strips from the last saved point up to the one holding current_line.
int decode_strips(CFILE& h) {
    // Strips are decoded in order because a Group 4 line needs the one above it. Each resume point
    // holds the reader's bit position and the reference line at the start of a strip, so going
    // back costs only the strips from the nearest saved point.
    cfl_line_state& ls = *h.line_state;
    const int s = ls.strip_lines;
    const int target = h.current_line / s;
    if (ls.strips.empty()) ls.strips.resize(1);
    // The coded data is read once, when strip 0 has no resume point yet; later calls work from the
    // buffer in memory.
    if (!ls.strips[0].saved) {
        if (!read_coded(h, !(h.flags & flag::lsb_first), unit_g4)) return 1;
        StripResume& first = ls.strips[0];
        first = StripResume{};
        first.saved = true;
        // The line above the first is taken as all white: one white run of the full width.
        first.reference = {static_cast<std::uint16_t>(h.width), 0, 0};
    }
    // Every coded line takes at least one bit, so the data bounds the strips it can hold; resume
    // points are kept only up to the strip asked for.
    if (std::int64_t(target) > std::int64_t(ls.coded.size()) * 8 / s + 1) {
        fail(h, status::read_failed, unit_g4, __LINE__, "coded data ends early");
        return 1;
    }
    // One entry beyond the target is needed for the resume point saved after decoding it.
    if (ls.strips.size() < static_cast<std::size_t>(target) + 2)
        ls.strips.resize(static_cast<std::size_t>(target) + 2);
    int k = target;
    while (k > 0 && !ls.strips[static_cast<std::size_t>(k)].saved)
        --k;
    cit_decoder_input in;
    in.width = h.width;
    in.data = ls.coded;
    for (; k <= target; ++k) {
        StripResume& start = ls.strips[static_cast<std::size_t>(k)];
        cit_reader_state state{start.position, start.accumulator, start.pending_bits};
        ls.reference_runs = start.reference;
        const int first = k * s;
        // The last strip is shorter when the height is not a multiple of the strip length.
        const int last = std::min(h.height, first + s);
        // The sink is emptied for each strip, so only the target strip's lines remain at the end.
        reset_sink(ls, h.width, s);
        for (int line = first; line < last; ++line) {
            bool eofb = false;
            const std::int32_t r = cit_g4_decode_line(in, ls.sink, cfl_run_buffer_append, ls.reference_runs,
                                                      ls.work_runs, line + 1, state, first, eofb);
            if (r == coder_status::no_memory_or_full) {
                fail(h, status::run_buffer_small, unit_g4, __LINE__, "strip");
                // Estimates the bytes a full strip needs from the lines done so far. With 400 runs
                // after 8 lines of a 64-line strip, that is 400 * 2 / 8 = 100 bytes a line, or
                // 6400. The max avoids a division by zero when the first line fails.
                const int done = std::max(1, line - first);
                h.run_buffer_size = static_cast<std::int32_t>(
                    std::min<std::int64_t>(INT32_MAX, std::int64_t(s) * (ls.sink.runs_stored * 2 / done)));
                return 1;
            }
            if (r != coder_status::ok || eofb) break; // missing lines fail when they are read
            // The line just decoded becomes the reference for the next; the old reference's
            // storage is reused for the output.
            std::swap(ls.reference_runs, ls.work_runs);
        }
        ls.strip_first_line = first;
        StripResume& next = ls.strips[static_cast<std::size_t>(k) + 1];
        // A resume point is saved only after a complete strip, because a reader stopped midway
        // does not stand at the start of the next one.
        if (!next.saved && static_cast<int>(ls.sink.line_starts.size()) == last - first) {
            next.saved = true;
            next.position = state.position;
            next.pending_bits = state.pending_bits;
            next.accumulator = state.accumulator;
            next.reference = ls.reference_runs;
            // Keeps the saved reference at an odd number of entries, like the one made for strip
            // 0.
            if (next.reference.size() % 2 == 0) next.reference.push_back(0);
        }
    }
    return 0;
}

// The bilevel line of decoded line index from the sink; width, or 0 when that line is missing.
int line_from_sink(CFILE& h, int index, std::uint16_t* line, std::string_view unit) {
    const cit_run_sink& sink = h.line_state->sink;
    if (index < 0 || static_cast<std::size_t>(index) >= sink.line_starts.size()) {
        fail(h, status::read_failed, unit, __LINE__, "coded data ends early");
        return 0;
    }
    const std::int64_t from = sink.line_starts[static_cast<std::size_t>(index)];
    // A line ends where the next begins; the last ends at runs_stored, as the vector may be longer
    // than its used part.
    const std::int64_t to = static_cast<std::size_t>(index) + 1 < sink.line_starts.size()
                                ? sink.line_starts[static_cast<std::size_t>(index) + 1]
                                : sink.runs_stored;
    const auto runs =
        std::span<const std::uint16_t>(sink.runs.data() + from, static_cast<std::size_t>(to - from));
    cfl_runs_to_bits(h.width, runs, line);
    return h.width;
}

// Grows the coded buffer so that the next line surely fits, moving the coder with it.
bool ensure_room(CFILE& h, cit_encoder& c, std::string_view unit) {
    cfl_line_state& ls = *h.line_state;
    const std::size_t worst_line = static_cast<std::size_t>(h.width) * 2 + 64;
    if (c.position + worst_line + 64 <= ls.coded.size()) return true;
    try {
        // At least doubling keeps the number of copies low over a tall image. The size is rounded
        // down to even because the encoder counts its room in 16-bit words.
        ls.coded.resize(std::max(ls.coded.size() * 2, c.position + 2 * worst_line + 64) & ~std::size_t(1));
    } catch (const std::bad_alloc&) {
        fail(h, status::no_memory, unit, __LINE__, "coded data");
        return false;
    }
    // The resize may have moved the storage, which leaves the encoder's span pointing at the old
    // memory until it is replaced here.
    cit_enc_move_buffer(c, ls.coded);
    return true;
}

cit_encoder* start_coder(CFILE& h, bool group4, std::string_view unit) {
    cfl_line_state* ls = line_state(h);
    if (!ls) return nullptr;
    // The coder lives from the first line put to the last, so later lines get the same one with
    // its reference line and pending bits.
    if (ls->coder) return static_cast<cit_encoder*>(ls->coder.get());
    if (h.width <= 0 || h.width > 0xFFFF || h.height <= 0) {
        fail(h, status::bad_image_size, unit, __LINE__, "CCITT line");
        return nullptr;
    }
    std::int64_t size = std::int64_t(h.height) * h.width;
    // An untiled 1728 by 2200 image has 3,801,600 pixels and starts with 33,057 bytes, rounded up
    // to 33,058. Tiles keep one byte per pixel. A low guess only costs a resize in ensure_room.
    if (!(h.flags & flag::tiled) && size > small_image_pixels) size /= first_estimate_divisor;
    size = std::max<std::int64_t>(size, 16);
    std::unique_ptr<cit_encoder> coder;
    try {
        // A line that starts black and changes at each pixel has width + 1 runs, counting the
        // empty white run in front.
        for (auto& runs : ls->put_runs)
            runs.assign(static_cast<std::size_t>(h.width) + 4, 0);
        ls->coded.assign(static_cast<std::size_t>((size + 1) & ~std::int64_t(1)), 0);
    } catch (const std::bad_alloc&) {
        fail(h, status::no_memory, unit, __LINE__, "coded data");
        return nullptr;
    }
    if (group4)
        ls->coded_size = size;
    else {
        ls->g3_coded_buffer_size = size;
        ls->g3_pixels = std::int64_t(h.height) * h.width;
    }
    if (cit_enc_alloc(coder) != coder_status::ok) {
        fail(h, status::no_memory, unit, __LINE__, "coder");
        return nullptr;
    }
    if (group4)
        cit_g4_enc_init(*coder, h.width, h.height, ls->coded, false);
    else
        cit_g3_enc_init(*coder, h.width, h.height, ls->coded, false, -1, 0);
    // Handed over only after setup succeeded, so a failure above leaves no coder behind and the
    // next call starts afresh.
    ls->coder = std::move(coder);
    return static_cast<cit_encoder*>(ls->coder.get());
}

int put_line(CFILE& h, const std::uint16_t* line, bool group4) {
    const std::string_view unit = group4 ? unit_g4 : unit_g3;
    cit_encoder* c = start_coder(h, group4, unit);
    if (!c) return 0;
    cfl_line_state& ls = *h.line_state;
    std::vector<std::uint16_t>& runs = ls.put_runs[static_cast<std::size_t>(h.current_line & 1)];
    const int n = cfl_bits_to_runs(h.width, line, runs.data());
    const auto line_runs = std::span<const std::uint16_t>(runs.data(), static_cast<std::size_t>(n));
    std::int32_t r = coder_status::output_full;
    // The encoder goes back to the start of the line when it runs out of room, so the same runs
    // can be tried a second time.
    for (int attempt = 0; attempt < 2 && r == coder_status::output_full; ++attempt) {
        if (!ensure_room(h, *c, unit)) return 0;
        r = group4 ? cit_enc_line_2d(*c, line_runs) : cit_g3_enc_line(*c, line_runs);
    }
    if (r != coder_status::ok) {
        fail(h, status::write_failed, unit, __LINE__, "coding a line");
        return 0;
    }
    // Only the last line goes on to finish and write; until then nothing reaches the file, so an
    // image with lines left unput is not written here.
    if (h.height - h.current_line != 1) return h.width;
    std::int64_t words = 0;
    if (!ensure_room(h, *c, unit)) return 0;
    if ((group4 ? cit_g4_enc_finish(*c, words) : cit_g3_enc_finish(*c, words)) != coder_status::ok) {
        fail(h, status::write_failed, unit, __LINE__, "finishing the data");
        return 0;
    }
    const std::size_t bytes = static_cast<std::size_t>(words) * 2;
    // The encoder fills bytes from the least significant bit; Group 4 files without the lsb_first
    // flag want the opposite order. Group 3 data is written as it is, just as it is read.
    if (group4 && !(h.flags & flag::lsb_first))
        for (std::size_t i = 0; i < bytes; ++i)
            ls.coded[i] = ls.bit_reverse[ls.coded[i]];
    ls.coded_size = static_cast<std::int64_t>(bytes);
    const bool written = h.io_handle && h.io_handle->io_write(ls.coded.data(), 1, bytes) == bytes;
    // Dropped even when the write failed, so the next line put begins new coded data, as each tile
    // needs.
    ls.coder.reset();
    if (h.flags & flag::tiled) h.current_line = -1;
    if (!written) {
        fail(h, status::write_failed, unit, __LINE__, "coded data");
        return 0;
    }
    return h.width;
}

} // namespace

// Selects decoding in strips of this many lines, or of the whole image at once for 0 or less.
// Saved resume points belong to the old strip length and are discarded, and the next line read
// decodes again.
int cit_set_strip_lines(CFILE& h, int lines) {
    cfl_line_state* ls = line_state(h);
    if (!ls) return 1;
    ls->strip_lines = lines > 0 ? lines : -1;
    ls->strips.clear();
    ls->decoding_pending = true;
    return 0;
}

int citg4_decode_strip(CFILE& h) {
    cfl_line_state* ls = line_state(h);
    if (!ls) return 1;
    if (h.width <= 0 || h.width > 0xFFFF || h.height <= 0) {
        fail(h, status::bad_image_size, unit_g4, __LINE__, "CCITT line");
        return 1;
    }
    if (ls->strip_lines > 0) return decode_strips(h);
    if (!read_coded(h, !(h.flags & flag::lsb_first), unit_g4)) return 1;
    reset_sink(*ls, h.width, h.height);
    cit_decoder_input in;
    in.width = h.width;
    in.lines = h.height;
    in.data = ls->coded;
    const std::int32_t r = cit_g4_decode(in, ls->sink, cfl_run_buffer_append);
    ls->strip_first_line = 0;
    if (r == coder_status::no_memory_or_full) {
        fail(h, status::run_buffer_small, unit_g4, __LINE__, "decoding");
        // Reported through fail, unlike damaged data, which returns 1 further down without setting
        // a status. citg4_get_line uses that difference to decide whether to go on.
        return 1;
    }
    // A failure keeps the lines before it; the lines after fail when read.
    ls->sink.runs.resize(static_cast<std::size_t>(ls->sink.runs_stored));
    ls->sink.capacity = ls->sink.runs_stored;
    // The size in bytes that the runs really took, at two bytes a run.
    h.run_buffer_size =
        static_cast<std::int32_t>(std::min<std::int64_t>(INT32_MAX, ls->sink.runs_stored * 2));
    return r == coder_status::ok ? 0 : 1;
}

int citg4_get_line(CFILE& h, std::uint16_t* line) {
    cfl_line_state* ls = line_state(h);
    if (!ls) return 0;
    const bool strips = ls->strip_lines > 0;
    if (ls->decoding_pending) {
        // Cleared before decoding, so a failure does not start another full decode at the next
        // line.
        ls->decoding_pending = false;
        if (citg4_decode_strip(h) != 0 && h.status != 0) return 0;
        // Damaged data alone does not stop the reading here: lines decoded before the damage can
        // still be delivered, and a missing one fails in line_from_sink.
        h.status = 0;
    } else if (strips && (h.current_line < ls->strip_first_line ||
                          h.current_line >= ls->strip_first_line + ls->strip_lines)) {
        if (h.data_type != data_type::ccitt_g4) {
            fail(h, status::unsupported, unit_g4, __LINE__, "strip of this data");
            return 0;
        }
        if (decode_strips(h) != 0) return 0;
    }
    return line_from_sink(h, h.current_line - (strips ? ls->strip_first_line : 0), line, unit_g4);
}

int citg4_put_line(CFILE& h, const std::uint16_t* line) {
    return put_line(h, line, true);
}

int citg3_decode_image(CFILE& h) {
    cfl_line_state* ls = line_state(h);
    if (!ls) return 1;
    if (h.width <= 0 || h.width > 0xFFFF || h.height <= 0) {
        fail(h, status::bad_image_size, unit_g3, __LINE__, "CCITT line");
        return 1;
    }
    if (!read_coded(h, false, unit_g3)) return 1;
    reset_sink(*ls, h.width, h.height);
    // Has to follow reset_sink, which sets may_grow from the handle's own setting; Group 3 runs
    // may grow whatever that setting is.
    ls->sink.may_grow = true;
    cit_decoder_input in;
    in.k = -1;
    in.width = h.width;
    in.lines = h.height;
    in.data = ls->coded;
    const std::int32_t r = cit_g3_decode(in, ls->sink, cfl_run_buffer_append);
    ls->strip_first_line = 0;
    return r == coder_status::ok ? 0 : 1;
}

int citg3_get_line(CFILE& h, std::uint16_t* line) {
    cfl_line_state* ls = line_state(h);
    if (!ls) return 0;
    if (ls->decoding_pending) {
        ls->decoding_pending = false;
        if (citg3_decode_image(h) != 0 && h.status != 0) return 0;
        h.status = 0;
    }
    return line_from_sink(h, h.current_line, line, unit_g3);
}

int citg3_put_line(CFILE& h, const std::uint16_t* line) {
    return put_line(h, line, false);
}

} // namespace cfl

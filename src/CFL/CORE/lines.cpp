/*
 * Moves single image lines between callers' buffers and the format driver slots of a handle. The
 * public calls check buffers and handles, go through the slots and turn the slots'
 * nonzero-for-success result into 0 for success and 1 for failure. On the reading side,
 * getline_default checks state and position, then takes the line from the resampler, the tiles or
 * the Get_line slot. On the writing side, cfl_putline writes a header that is still due before the
 * first line goes out. Both sides share current_line, status and flags in the handle, and with
 * resampling the output position is next_out_line instead.
 */
#include "CFL/CORE/lines.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/CORE/tiles.hpp"

namespace cfl {
namespace {

// Bytes a caller's buffer must hold for one line of the handle as delivered.
std::int64_t delivered_line_bytes(const CFILE& h) {
    const std::int64_t w = (h.flags & flag::squetch) && h.squetch ? h.squetch->out_width : h.width;
    std::int64_t n = line_bytes(h, w);
    // Interleaved lines hold all samples of a pixel side by side in one buffer. If line_bytes
    // gives 100 and there are 3 bands, 300 bytes are needed; with four-byte pixels it is 400,
    // whatever the band count.
    if (h.flags & flag::interleaved) n *= (h.flags & flag::four_byte_pixels) ? 4 : std::max(1, h.bands);
    return n;
}

// An empty span passes, because it means the caller doesn't want that band; ptr then turns it into
// a null pointer for the driver.
template <typename Span> bool too_small(const Span& s, std::int64_t need) {
    return !s.empty() && static_cast<std::int64_t>(s.size()) < need;
}

// The const is cast away so that read and write buffers fit the same Bands type; on the write path
// the drivers must treat the bytes as read-only.
template <typename T> std::uint8_t* ptr(std::span<T> s) {
    return s.empty() ? nullptr : const_cast<std::uint8_t*>(s.data());
}

// Fills three separate 8-bit planes from whatever the handle holds, choosing the path by data
// type. It needs three non-null buffers of at least one output width each, which cfl_read_rgb_line
// checks. Returns the slot's result, 0 for failure.
int rgb_line(CFILE& h, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) {
    const int w = (h.flags & flag::squetch) && h.squetch ? h.squetch->out_width : h.width;
    const std::size_t n = static_cast<std::size_t>(w);
    const int t = h.data_type;
    if (h.flags & flag::interleaved) {
        fail(h, status::unsupported, unit::getline, __LINE__, "interleaved RGB line");
        return 0;
    }
    const bool resampled = (h.flags & flag::squetch) && h.squetch;
    // With resampling, the resampler's own flag says whether bilevel lines come out as colour;
    // otherwise the file's standard decides.
    const bool colour_bilevel =
        resampled ? (h.squetch->sq_flags & squetch_flag::colour_bilevel) != 0 : cfl_bilevel_as_rgb(h);
    if (is_bilevel_type(t) && colour_bilevel) {
        std::uint8_t* three[3] = {r, g, b};
        return h.slots.Getline(h, 3, bands_of(three));
    }
    if (is_bilevel_type(t)) {
        // Bits are packed 16 to a word, rounded up, with one spare word: a width of 17 gives 2 + 1
        // = 3 words.
        std::vector<std::uint16_t> words(static_cast<std::size_t>((w + 15) / 16) + 1);
        std::uint8_t* one[3] = {reinterpret_cast<std::uint8_t*>(words.data()), nullptr, nullptr};
        const int got = h.slots.Getline(h, 1, std::span<std::uint8_t* const>(one, 1));
        if (got == 0) return 0;
        cfl_bits_to_bytes(words.data(), r, w, 255, 0); // a set bit is black
        std::memcpy(g, r, n);
        std::memcpy(b, r, n);
        return got;
    }
    if (t == data_type::samples16) {
        std::vector<std::uint16_t> samples(n);
        std::uint8_t* one[1] = {reinterpret_cast<std::uint8_t*>(samples.data())};
        const int got = h.slots.Getline(h, 1, bands_of(one));
        if (got == 0) return 0;
        // Keeps the high byte of each sample, so 0xABCD becomes 0xAB; the same grey then goes to
        // all three planes.
        for (std::size_t x = 0; x < n; ++x)
            r[x] = static_cast<std::uint8_t>(samples[x] >> 8);
        std::memcpy(g, r, n);
        std::memcpy(b, r, n);
        return got;
    }
    // Relies on the data_type constants from samples32a to samples128 being contiguous in value.
    if (t >= data_type::samples32a && t <= data_type::samples128) {
        fail(h, status::unsupported, unit::getline, __LINE__, "RGB line of wide samples");
        return 0;
    }
    // Four-band types (RGB with alpha, CMYK) are asked for three bands, as cfl_get_line asks: the
    // drivers then deliver red, green and blue (CMYK turned into RGB, alpha dropped).
    if (!is_three_band_type(t) && h.bands <= 1) {
        // One band of bytes: read it alone (some formats take no more) and look up or copy it.
        std::uint8_t* one[1] = {r};
        const int got = h.slots.Getline(h, 1, bands_of(one));
        if (got == 0) return 0;
        // The red plane holds raw indexes or grey values at this point; the expansion reads them
        // from there and overwrites them in place.
        cfl_expand_line(h, r, g, b, w);
        return got;
    }
    std::uint8_t* three[3] = {r, g, b};
    return h.slots.Getline(h, 3, bands_of(three));
}

} // namespace

// Empty spans stand for bands that aren't wanted, while a non-empty one must hold a whole
// delivered line. Three bands are always requested, whatever the data type.
int cfl_get_line(CFILE* h, std::span<std::uint8_t> red, std::span<std::uint8_t> green,
                 std::span<std::uint8_t> blue) {
    return locked_call(h, 1, [&](CFILE& f) {
        const std::int64_t need = delivered_line_bytes(f);
        if (too_small(red, need) || too_small(green, need) || too_small(blue, need)) {
            fail(f, status::no_buffer, unit::getline, __LINE__, "getline");
            return 1;
        }
        std::uint8_t* b[3] = {ptr(red), ptr(green), ptr(blue)};
        return f.slots.Getline(f, 3, bands_of(b)) != 0 ? 0 : 1;
    });
}

int cfl_get_line_buf(CFILE* h, std::span<std::uint8_t> line) {
    return locked_call(h, 1, [&](CFILE& f) {
        if (too_small(line, delivered_line_bytes(f))) {
            fail(f, status::no_buffer, unit::getline, __LINE__, "getline");
            return 1;
        }
        // Only the first pointer is set. A three-band type still asks for 3 bands, so its driver
        // sees null for the second and third.
        std::uint8_t* b[3] = {ptr(line), nullptr, nullptr};
        const int count = is_three_band_type(f.data_type) ? 3 : 1;
        return f.slots.Getline(f, count,
                               std::span<std::uint8_t* const>(b, static_cast<std::size_t>(count))) != 0
                   ? 0
                   : 1;
    });
}

int cfl_read_rgb_line(CFILE* h, std::span<std::uint8_t> red, std::span<std::uint8_t> green,
                      std::span<std::uint8_t> blue) {
    return locked_call(h, 1, [&](CFILE& f) {
        const std::int64_t w = (f.flags & flag::squetch) && f.squetch ? f.squetch->out_width : f.width;
        // Unlike too_small, this rejects empty spans for any width above 0, since rgb_line writes
        // to all three planes without testing for null.
        const auto small = [w](std::span<std::uint8_t> s) { return static_cast<std::int64_t>(s.size()) < w; };
        if (small(red) || small(green) || small(blue)) {
            fail(f, status::no_buffer, unit::getline, __LINE__, "read RGB line");
            return 1;
        }
        return rgb_line(f, red.data(), green.data(), blue.data()) != 0 ? 0 : 1;
    });
}

int cfl_put_line(CFILE* h, std::span<const std::uint8_t> red, std::span<const std::uint8_t> green,
                 std::span<const std::uint8_t> blue) {
    return locked_call(h, 1, [&](CFILE& f) {
        // Writing is sized by the file's own width; the resampler's output width plays no part
        // here.
        std::int64_t need = line_bytes(f, f.width);
        if (f.flags & flag::interleaved)
            need *= (f.flags & flag::four_byte_pixels) ? 4 : std::max(1, f.bands);
        int r = 1;
        if (too_small(red, need) || too_small(green, need) || too_small(blue, need)) {
            fail(f, status::no_buffer, unit::putline, __LINE__, "cfl_putline");
        } else {
            std::uint8_t* b[3] = {ptr(red), ptr(green), ptr(blue)};
            r = f.slots.Putline(f, 3, bands_of(b)) != 0 ? 0 : 1;
        }
        // Counts the line even when it was refused or failed, so one bad line doesn't shift those
        // that follow it.
        ++f.current_line;
        return r;
    });
}

// On entry size_bytes is the space the caller offers in bytes; on return it is whatever the driver
// left in run_buffer_size. An empty buffer or a size of 0 or less is refused before the driver is
// called, and size_bytes then stays unchanged.
int cfl_get_rle_line(CFILE* h, std::span<std::uint16_t> runs, std::int32_t& size_bytes) {
    return locked_call(h, 1, [&](CFILE& f) {
        const std::int64_t room = static_cast<std::int64_t>(runs.size()) * 2;
        if (runs.empty() || size_bytes <= 0) {
            fail(f, status::no_buffer, unit::getline, __LINE__, "Getrleline");
            return 1;
        }
        // The smaller limit wins: 100 words give 200 bytes of room, so an offered size of 500 is
        // cut to 200.
        f.run_buffer_size = static_cast<std::int32_t>(std::min<std::int64_t>(size_bytes, room));
        const int r = f.slots.Getrleline(f, 1, runs.data());
        size_bytes = f.run_buffer_size;
        // A nonzero result alone isn't enough, as the driver may return data and still have set a
        // status.
        return r != 0 && f.status == 0 ? 0 : 1;
    });
}

int cfl_put_rle_line(CFILE* h, std::span<const std::uint16_t> runs) {
    return locked_call(h, 1, [&](CFILE& f) {
        // The byte count is twice the word count and must fit a signed 32-bit integer, hence the
        // limit of INT32_MAX / 2 words.
        if (runs.empty() || runs.size() > std::size_t(INT32_MAX / 2)) {
            fail(f, status::no_buffer, unit::putline, __LINE__, "Putrleline");
            return 1;
        }
        f.run_buffer_size = static_cast<std::int32_t>(runs.size() * 2);
        const int r = f.slots.Putrleline(f, 1, runs.data(), static_cast<int>(runs.size()));
        return r != 0 && f.status == 0 ? 0 : 1;
    });
}

// Passes the Seek slot's result straight through, so here the slot itself must return 0 for
// success. If it throws, the exception becomes a status and the result stays 1.
int cfl_seek(CFILE* h, int line) {
    if (!valid_handle(h)) {
        fail_global(status::bad_handle, unit::position, __LINE__, "cfl_seek");
        return 1;
    }
    std::lock_guard guard(h->lock);
    int r = 1;
    try {
        r = h->slots.Seek(*h, line);
    } catch (...) {
        status_from_exception(*h);
    }
    set_last_status(h->status);
    return r;
}

int cfl_skip_lines(CFILE* h, int count) {
    if (!valid_handle(h)) {
        fail_global(status::bad_handle, unit::position, __LINE__, "cfl_skip_lines");
        return 1;
    }
    std::lock_guard guard(h->lock);
    const std::int64_t target = std::int64_t(h->current_line) + count;
    if (target < 0 || target > INT32_MAX) {
        fail(*h, status::past_end, unit::position, __LINE__, "cfl_skip_lines");
        set_last_status(h->status);
        return 1;
    }
    return cfl_seek(h, static_cast<int>(target));
}

int cfl_set_overview(CFILE* h, int overview) {
    if (!valid_handle(h)) {
        fail_global(status::bad_handle, unit::position, __LINE__, "cfl_set_overview");
        return 1;
    }
    return locked_call(h, 1, [&](CFILE& f) {
        // Choosing the overview that is already active succeeds without calling the driver.
        if (overview == f.active_overview) return 0;
        return f.slots.setactiveov(f, overview);
    });
}

int cfl_set_image(CFILE* h, int image) {
    if (!valid_handle(h)) {
        fail_global(status::bad_handle, unit::position, __LINE__, "cfl_set_image");
        return 1;
    }
    return locked_call(h, 1, [&](CFILE& f) { return f.slots.Set_active_image(f, image); });
}

// Copies the stored image by the source driver's slots: the header is set up first, and copydata
// runs only if that returned 0. Both handles stay locked throughout, and the outcome is reported
// through the destination's status.
int cfl_copy_stored(CFILE* src, CFILE* dst) {
    // Equal handles are refused because the scoped lock below would otherwise be given the same
    // mutex twice.
    if (!valid_handle(src) || !valid_handle(dst) || src == dst) {
        set_last_status(status::bad_handle);
        return 1;
    }
    // Locks both without risk of deadlock, even if another thread copies in the opposite
    // direction.
    std::scoped_lock guard(src->lock, dst->lock);
    src->status = dst->status = 0;
    int r = 1;
    try {
        r = src->slots.init_std_hdr(*src, *dst) != 0 || src->slots.copydata(*src, *dst) != 0 ? 1 : 0;
    } catch (...) {
        status_from_exception(*dst);
        r = 1;
    }
    // A failure noted only on the source is carried over, so the destination and the last status
    // show it too.
    if (r != 0 && dst->status == 0) dst->status = src->status;
    set_last_status(dst->status);
    return r;
}

void cfl_rewind(CFILE& h) {
    h.status = 0;
    h.slots.Rewind(h);
    set_last_status(h.status);
    // The resampler keeps its own position. Without this reset, reading would go on from the old
    // output line, or report past_end after a complete pass.
    if ((h.flags & flag::squetch) && h.squetch) {
        h.squetch->sq_flags |= squetch_flag::reload;
        h.squetch->next_out_line = 0;
    }
}

// Reports through h.status alone, so callers must test that afterwards.
void getline_error_check(CFILE& h) {
    if (!h.may_read()) {
        fail(h, status::needs_read, unit::getline, __LINE__);
        return;
    }
    const bool resampling = (h.flags & flag::squetch) && h.squetch;
    const bool beyond = resampling
                            ? h.squetch->next_out_line >= static_cast<std::uint32_t>(h.squetch->out_height)
                            : (h.current_line >= h.height || h.current_line < 0);
    if (beyond) fail(h, status::past_end, unit::getline, __LINE__, "getline");
}

int getline_default(CFILE& h, int band_count, Bands bands) {
    getline_error_check(h);
    // A status left from before stops the read too, not just one set by the check above.
    if (h.status != 0) return 0;
    int r = 0;
    if ((h.flags & flag::squetch) && h.squetch)
        r = cfl_squetch_line(h, band_count, bands);
    else if (h.flags & flag::tiled)
        r = getlinefromtile_default(h, band_count, bands);
    else
        r = h.slots.Get_line(h, band_count, bands);
    if (r == 0) return 0;
    // Notes the file position reached after the read, under the value current_line has by then.
    // The range tests matter because that value may already equal the height.
    if (!h.line_offsets.empty() && h.current_line < h.height && h.current_line >= 0 && h.io_handle) {
        const std::size_t at = static_cast<std::size_t>(h.current_line);
        if (at < h.line_offsets.size()) h.line_offsets[at] = h.io_handle->io_tell();
    }
    return r;
}

// Returns 0 when a line may be written and 1 when not, the reverse of cfl_putline. It may write
// the header as a side effect, before the position is checked.
int putline_error_check(CFILE* h) {
    if (!valid_handle(h)) {
        fail_global(status::bad_handle, unit::putline, __LINE__, "putline_error_check");
        return 1;
    }
    if (!h->may_write()) {
        fail(*h, status::needs_write, unit::putline, __LINE__);
        return 1;
    }
    if (!(h->flags & (flag::header_exists | flag::raw_file))) {
        if (cfl_write_header(h) != 0) return 1;
    }
    if (h->current_line < h->height && h->current_line >= 0) return 0;
    fail(*h, status::past_end, unit::putline, __LINE__);
    return 1;
}

int cfl_putline(CFILE& h, int band_count, Bands bands) {
    if (!h.may_write()) {
        fail(h, status::needs_write, unit::putline, __LINE__);
        return 0;
    }
    const bool rewriting = h.open_mode == open_mode::modify || h.open_mode == open_mode::write_read;
    // Lines of these types can't be replaced in place, so when modifying, they may only be added
    // where no data follows.
    if (rewriting && h.io_handle && (!rewritable_type(h.data_type) || (h.flags & flag::line_headers))) {
        const std::int64_t at = h.io_handle->io_tell();
        h.io_handle->io_seek(at, SeekFrom::start);
        // Reads one byte as a probe: a negative result means end of file, so appending is allowed.
        // The position is restored afterwards, as the write must start where it stood.
        const bool data_follows = h.io_handle->io_getc() >= 0;
        h.io_handle->io_seek(at, SeekFrom::start);
        if (data_follows) {
            fail(h, status::modify_compressed, unit::putline, __LINE__,
                 "Cannot modify compressed or scan format data");
            return 0;
        }
    }
    if (!(h.flags & (flag::header_exists | flag::raw_file))) {
        if (cfl_write_header(&h) != 0) return 0;
        // Drops any status left behind by a successful header write, so the line starts without
        // one.
        h.status = 0;
    }
    if (h.current_line >= 0 && h.current_line < h.height) {
        if (h.flags & flag::tiled) return cfl_put_line_to_tile(h, band_count, bands);
        return h.slots.Put_line(h, band_count, bands);
    }
    fail(h, status::past_end, unit::putline, __LINE__, "cfl_putline");
    return 0;
}

// Tells rgb_line whether to ask the driver for three bands of a bilevel image or for one band of
// packed bits. Standards not listed here count as RGB.
bool cfl_bilevel_as_rgb(const CFILE& h) {
    switch (h.standard) {
    case standard::none:
    case standard::qrnt:
    case standard::symbol_font:
    case standard::run_length:
    case standard::mrg:
        return false;
    default:
        return true;
    }
}

// Turns a line of indexes or grey values into 8-bit planes in place; green and blue may be null or
// the same buffer as line.
void cfl_expand_line(const CFILE& h, std::uint8_t* line, std::uint8_t* green, std::uint8_t* blue,
                     int pixels) {
    const std::size_t n = pixels > 0 ? static_cast<std::size_t>(pixels) : 0;
    // 768 bytes are 256 entries of 3, so every byte value is a valid index: 255 reads bytes 765 to
    // 767.
    const bool table = h.colour_table.size() >= 768;
    int shift = 0;
    // Scales short samples up to 8 bits: with 4-bit table entries the shift is 4, and 15 becomes
    // 240. Results outside 0 to 7, such as 8 from a depth of 0, fall back to no shift.
    if (!(h.colour_table_bits == 8 || (h.flags & flag::raw_lines)))
        shift = table ? 8 - h.colour_table_bits : (h.bits != 8 ? 8 - h.bits : 0);
    if (shift < 0 || shift > 7) shift = 0;
    // The bulk lookup is used only when all three planes are present and distinct; other cases
    // take the loop below.
    if (table && green && blue && green != line && blue != line && green != blue) {
        cfl_lookup_rgb(line, h.colour_table.data(), shift, line, green, blue, n);
        return;
    }
    if (table) {
        const std::uint8_t* t = h.colour_table.data();
        for (std::size_t i = 0; i < n; ++i) {
            // The index is taken before any plane is written, and red goes in last, since it
            // overwrites the index.
            const std::size_t e = std::size_t(line[i]) * 3;
            if (green) green[i] = static_cast<std::uint8_t>(t[e + 1] << shift);
            if (blue) blue[i] = static_cast<std::uint8_t>(t[e + 2] << shift);
            line[i] = static_cast<std::uint8_t>(t[e] << shift);
        }
        return;
    }
    if (shift)
        for (std::size_t i = 0; i < n; ++i)
            line[i] = static_cast<std::uint8_t>(line[i] << shift);
    if (green && green != line) std::memcpy(green, line, n);
    if (blue && blue != line) std::memcpy(blue, line, n);
}

// Scales grey samples of 1 to 7 bits up to 8: at 4 bits, 9 becomes 144. Lines with a colour table
// are left alone, because shifting would change their indexes.
void cfl_shift_line(const CFILE& h, std::uint8_t* line, int pixels) {
    if ((h.flags & flag::raw_lines) || h.has_colour_table() || h.bits >= 8 || h.bits <= 0) return;
    const int shift = 8 - h.bits;
    for (int i = 0; i < pixels; ++i)
        line[i] = static_cast<std::uint8_t>(line[i] << shift);
}

} // namespace cfl

/*
 * Resamples an image to another width and height while it is read line by line. cfl_set_squetch
 * hangs a state with its buffers on the handle; cfl_squetch_line then makes one output line a
 * call. load_line reads a source line and scales it across into a work set, the shrink functions
 * or enlarge combine such rows downwards into set 1, and deliver copies set 1 to the caller's
 * buffers. Rows and weights carry over between calls, so lines must be taken in order; after a
 * jump the reload flag makes the next call start afresh.
 */
#include "CFL/CORE/squetch.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "CFL/CORE/lines.hpp"

namespace cfl {
namespace {

using Row = std::uint8_t*;

// Pixels lie in 16-bit words of the host's byte order, the first in the top bit: pixel 17 is word
// 1, mask 0x4000. set_bit keeps the same layout.
bool bit_at(const std::uint8_t* line, std::int64_t i) {
    const std::uint16_t w = reinterpret_cast<const std::uint16_t*>(line)[i >> 4];
    return (w & (0x8000u >> (i & 15))) != 0;
}
void set_bit(std::uint8_t* line, std::int64_t i) {
    auto* words = reinterpret_cast<std::uint16_t*>(line);
    words[i >> 4] = static_cast<std::uint16_t>(words[i >> 4] | (0x8000u >> (i & 15)));
}

// Whether lines are scaled as packed bits rather than as bytes.
bool as_bits(const CFILE& h, const cfl_squetch_state& s) {
    return is_bilevel_type(h.data_type) && !(s.sq_flags & squetch_flag::colour_bilevel);
}

std::int64_t out_row_bytes(const CFILE& h, const cfl_squetch_state& s) {
    return as_bits(h, s) ? line_bytes(h, s.out_width) : s.out_width;
}
Row work_row(const CFILE& h, cfl_squetch_state& s, int set, int band) {
    // The work store holds three sets of s.bands rows: 0 is the line just scaled, or the upper one
    // when interpolating, 1 the output, 2 the line below. With 3 bands of 100 bytes, set 2, band 1
    // starts at (2 * 3 + 1) * 100 = 700.
    const std::int64_t n = out_row_bytes(h, s);
    return s.work.data() + (std::int64_t(set) * s.bands + band) * n;
}

// Bands the resampler reads and writes (see cfl_squetch_line's contract).
int band_count(const CFILE& h, const cfl_squetch_state& s, int buffers) {
    // A one-band image asked for in several separate buffers has the driver fill that many line
    // buffers, so colours are made before scaling, not after.
    if (h.bands == 1 && (s.sq_flags & squetch_flag::several_buffers) && !(h.flags & flag::interleaved))
        return std::min(buffers, s.bands);
    return std::min(h.bands, s.bands);
}

void scale_bytes(const std::uint8_t* src, std::int64_t W, std::uint8_t* out, std::int64_t w, bool smooth) {
    if (w < W && smooth) {
        // e is the source width of one output pixel in squetch units, and need what the current
        // output pixel still lacks. A source pixel on a border is split between two sums.
        // Shrinking 10, 20, 30, 40, 50 to two pixels makes e 2.5 units: (10 + 20 + 15) / 2.5 = 18
        // and (15 + 40 + 50) / 2.5 = 42.
        const std::int64_t e = static_cast<std::int64_t>(double(W) / double(w) * squetch_unit);
        std::int64_t need = e, sum = 0, j = 0;
        for (std::int64_t k = 0; k < W && j < w; ++k) {
            const std::int64_t s = src[k];
            if (need <= squetch_unit) {
                out[j++] = static_cast<std::uint8_t>(std::min<std::int64_t>(255, (sum + need * s) / e));
                sum = s * (squetch_unit - need);
                need = need + e - squetch_unit;
            } else {
                sum += s * squetch_unit;
                need -= squetch_unit;
            }
        }
        for (; j < w; ++j)
            out[j] = src[W - 1];
        return;
    }
    if (w < W) {
        const double ratio = double(W) / double(w);
        for (std::int64_t j = 0; j < w; ++j)
            out[j] = src[std::min<std::int64_t>(W - 1, std::int64_t(double(j) * ratio))];
        return;
    }
    // Source pixel k fills the output up to f * (k + 1), stepping towards its right neighbour when
    // smoothing: 10, 40 widened to six pixels give 10, 20, 30, 40, 40, 40. With equal widths f is
    // 1 and the line is copied.
    const double f = double(w) / double(W);
    std::int64_t j = 0;
    for (std::int64_t k = 0; k < W; ++k) {
        const double m = f * double(k + 1);
        const double d = k + 1 < W ? double(src[k + 1]) - double(src[k]) : 0.0;
        double t = 0.0;
        for (; j < std::int64_t(m) && j < w; ++j) {
            out[j] = smooth ? static_cast<std::uint8_t>(std::clamp(int(double(src[k]) + t), 0, 255)) : src[k];
            t += d / f;
        }
    }
    // Rounding in f * (k + 1) can leave the last pixel unfilled; it repeats the last sample.
    for (; j < w; ++j)
        out[j] = src[W - 1];
}

void scale_bits(const std::uint8_t* src, std::int64_t W, std::uint8_t* out, std::int64_t w, bool smooth,
                std::int64_t out_bytes) {
    std::memset(out, 0, static_cast<std::size_t>(out_bytes));
    if (w >= W) {
        std::int64_t j = 0;
        for (std::int64_t k = 0; k < W; ++k) {
            // Whole-number arithmetic makes the last end exactly w, so no pixel is left over: 3
            // pixels widened to 8 end at 2, 5 and 8.
            const std::int64_t end = std::min<std::int64_t>(w, (k + 1) * w / W);
            const bool on = bit_at(src, k);
            for (; j < end; ++j)
                if (on) set_bit(out, j);
        }
        return;
    }
    const double ratio = double(W) / double(w);
    // With smoothing, n source pixels vote from each start, and a tie leaves the bit clear. From
    // 10 pixels to 4 the ratio is 2.5 and n is 2, with starts at 0, 2, 5 and 7; both pixels must
    // be set to set the output.
    const std::int64_t n = std::max<std::int64_t>(1, std::int64_t(ratio));
    for (std::int64_t j = 0; j < w; ++j) {
        const std::int64_t first = std::min<std::int64_t>(W - 1, std::int64_t(double(j) * ratio));
        if (!smooth) {
            if (bit_at(src, first)) set_bit(out, j);
            continue;
        }
        std::int64_t k = 0;
        for (std::int64_t i = first; i < first + n && i < W; ++i)
            k += bit_at(src, i);
        if (n - k < k) set_bit(out, j);
    }
}

// Reads the next source line and scales it across into work set `set`; false on failure.
bool load_line(CFILE& h, cfl_squetch_state& s, int nb, int set, bool scale) {
    const std::uint32_t saved = h.flags;
    // Without these two flags the driver delivers the plain source line in separate bands; they
    // are put back straight after the read. The read must also advance current_line, on which the
    // loops of the shrink functions rely.
    h.flags &= ~(flag::interleaved | flag::squetch);
    const auto bands = std::span<std::uint8_t* const>(s.src_lines.data(), static_cast<std::size_t>(nb));
    const int got =
        (h.flags & flag::tiled) ? h.slots.Getlinefromtile(h, nb, bands) : h.slots.Get_line(h, nb, bands);
    h.flags = saved;
    if (got != h.width) {
        if (h.status == 0) h.status = status::read_failed;
        if (cfl_debug() != 0) cfl_report_error(h.status, unit::squetch, __LINE__, "squetch source line");
        return false;
    }
    if (!scale) return true;
    const bool smooth = (s.sq_flags & squetch_flag::smoothing) != 0;
    for (int b = 0; b < nb; ++b) {
        if (as_bits(h, s))
            scale_bits(s.src_lines[static_cast<std::size_t>(b)], h.width, work_row(h, s, set, b), s.out_width,
                       smooth, out_row_bytes(h, s));
        else
            scale_bytes(s.src_lines[static_cast<std::size_t>(b)], h.width, work_row(h, s, set, b),
                        s.out_width, smooth);
    }
    return true;
}

void copy_set(const CFILE& h, cfl_squetch_state& s, int nb, int from, int to) {
    for (int b = 0; b < nb; ++b)
        std::memcpy(work_row(h, s, to, b), work_row(h, s, from, b),
                    static_cast<std::size_t>(out_row_bytes(h, s)));
}

bool shrink_smooth(CFILE& h, cfl_squetch_state& s, int nb) {
    const std::int64_t f = static_cast<std::int64_t>(double(h.height) / double(s.out_height) * squetch_unit);
    const std::size_t w = static_cast<std::size_t>(s.out_width);
    if (s.sq_flags & squetch_flag::reload) {
        std::fill(s.accum.begin(), s.accum.end(), 0u);
        s.carry_weight = 0;
    }
    std::int64_t t = f - s.carry_weight, u = 0;
    for (;;) {
        // Past the last source line nothing is read, and the row still in set 0 is weighed again.
        if (h.current_line < h.height && !load_line(h, s, nb, 0, true)) return false;
        const std::int64_t weight = t > squetch_unit ? squetch_unit : t;
        for (int b = 0; b < nb; ++b) {
            const std::uint8_t* row = work_row(h, s, 0, b);
            std::uint32_t* acc = s.accum.data() + std::size_t(b) * w;
            for (std::size_t x = 0; x < w; ++x)
                acc[x] += static_cast<std::uint32_t>(weight * row[x]);
        }
        if (t > squetch_unit) {
            t -= squetch_unit;
            continue;
        }
        u = t;
        break;
    }
    for (int b = 0; b < nb; ++b) {
        std::uint8_t* row = work_row(h, s, 0, b);
        std::uint8_t* out = work_row(h, s, 1, b);
        std::uint32_t* acc = s.accum.data() + std::size_t(b) * w;
        for (std::size_t x = 0; x < w; ++x) {
            out[x] = static_cast<std::uint8_t>(
                std::min<std::uint32_t>(255, acc[x] / static_cast<std::uint32_t>(f)));
            // Starts the next output line with the unused share of this source row, so set 0 must
            // still hold that row.
            acc[x] = static_cast<std::uint32_t>(row[x] * (squetch_unit - u));
        }
    }
    s.carry_weight = static_cast<std::int32_t>(squetch_unit - u);
    return true;
}

// Shrinking without smoothing, and bilevel shrinking: the source lines of this output line.
bool shrink_lines(CFILE& h, cfl_squetch_state& s, int nb, bool bilevel_vote) {
    const std::int64_t line = s.next_out_line;
    // This output line takes the source lines before `end`: going from 10 lines to 4, the ends are
    // 2, 5, 7 and 10.
    const std::int64_t end = std::min<std::int64_t>(
        h.height, std::int64_t(double(line + 1) * double(h.height) / double(s.out_height)));
    const std::size_t w = static_cast<std::size_t>(s.out_width);
    std::fill(s.accum.begin(), s.accum.end(), 0u);
    std::int64_t n = 0;
    const bool smooth = (s.sq_flags & squetch_flag::smoothing) != 0;
    while (h.current_line < end || n == 0) {
        if (h.current_line >= h.height) break;
        // Lines that do not count are still read, to move the source on; without a vote the first
        // line alone makes the output.
        const bool counts = n == 0 || (bilevel_vote && smooth);
        if (!load_line(h, s, nb, 0, counts)) return false;
        if (counts && bilevel_vote) {
            for (std::size_t x = 0; x < w; ++x)
                s.accum[x] += bit_at(work_row(h, s, 0, 0), std::int64_t(x)) ? 2 : 0;
        } else if (counts) {
            copy_set(h, s, nb, 0, 1);
        }
        ++n;
    }
    if (bilevel_vote) {
        std::uint8_t* out = work_row(h, s, 1, 0);
        std::memset(out, 0, static_cast<std::size_t>(out_row_bytes(h, s)));
        // A set pixel added 2 for its line, so comparing with n asks for at least half: of 4
        // lines, 2 set pixels give 4 >= 4. A tie sets the bit here, unlike in scale_bits.
        const std::uint32_t need = smooth ? static_cast<std::uint32_t>(std::max<std::int64_t>(1, n)) : 1;
        for (std::size_t x = 0; x < w; ++x)
            if (s.accum[x] >= need) set_bit(out, std::int64_t(x));
    }
    return true;
}

bool enlarge(CFILE& h, cfl_squetch_state& s, int nb, bool interpolate) {
    const double g = double(s.out_height) / double(h.height);
    const std::int64_t line = s.next_out_line;
    const bool reload = (s.sq_flags & squetch_flag::reload) != 0;
    const bool new_line = line > 0 && std::int64_t(double(line - 1) / g) != std::int64_t(double(line) / g);
    // Sets: 0 the current source line, 2 the next one (with interpolation), 1 the output.
    if (reload) {
        if (!load_line(h, s, nb, 0, true)) return false;
        if (interpolate) {
            if (h.current_line < h.height) {
                if (!load_line(h, s, nb, 2, true)) return false;
            } else {
                copy_set(h, s, nb, 0, 2); // one source line: it is its own next line
            }
        }
    } else if (new_line) {
        if (interpolate) {
            // When interpolating, the source is read one line ahead, so the row below becomes the
            // current one before set 2 is refilled.
            copy_set(h, s, nb, 2, 0);
            if (h.current_line < h.height) {
                if (!load_line(h, s, nb, 2, true)) return false;
            } // past the last source line the last one repeats
        } else if (h.current_line < h.height) {
            if (!load_line(h, s, nb, 0, true)) return false;
        }
    }
    if (!interpolate) {
        copy_set(h, s, nb, 0, 1);
        return true;
    }
    const double pos = double(line) / g;
    const double frac = pos - double(std::int64_t(pos));
    for (int b = 0; b < nb; ++b) {
        const std::uint8_t* cur = work_row(h, s, 0, b);
        const std::uint8_t* next = work_row(h, s, 2, b);
        std::uint8_t* out = work_row(h, s, 1, b);
        for (std::int32_t x = 0; x < s.out_width; ++x)
            out[x] = static_cast<std::uint8_t>(cur[x] + int(frac * (int(next[x]) - int(cur[x]))));
    }
    return true;
}

void deliver(CFILE& h, cfl_squetch_state& s, int nb, int buffers, Bands out) {
    const std::size_t n = static_cast<std::size_t>(out_row_bytes(h, s));
    if (h.flags & flag::interleaved) {
        // With four-byte pixels and three bands, the fourth byte of each pixel is left as the
        // caller had it.
        const std::size_t stride =
            (h.flags & flag::four_byte_pixels) ? 4 : static_cast<std::size_t>(std::max(1, h.bands));
        if (!out[0]) return;
        for (int b = 0; b < nb && std::size_t(b) < stride; ++b) {
            const std::uint8_t* row = work_row(h, s, 1, b);
            for (std::size_t x = 0; x < n; ++x)
                out[0][x * stride + std::size_t(b)] = row[x];
        }
        return;
    }
    for (int b = 0; b < nb && std::size_t(b) < out.size(); ++b)
        if (out[std::size_t(b)]) std::memcpy(out[std::size_t(b)], work_row(h, s, 1, b), n);
    if (nb != 1 || out.empty() || !out[0]) return;
    if (buffers == 3 && !as_bits(h, s) && out.size() >= 3) {
        cfl_expand_line(h, out[0], out[1], out[2], s.out_width);
    } else {
        for (std::size_t b = 1; b < out.size(); ++b)
            if (out[b]) std::memcpy(out[b], out[0], n);
    }
}

} // namespace

int cfl_set_squetch(CFILE* h, int out_width, int out_height, int buffer_count) {
    if (!valid_handle(h)) {
        fail_global(status::bad_handle, unit::squetch, __LINE__, "cfl_set_squetch");
        return 1;
    }
    return locked_call(h, 1, [&](CFILE& f) {
        if (out_width == f.width && out_height == f.height) {
            f.squetch.reset();
            f.flags &= ~flag::squetch;
            return 0;
        }
        if (!f.may_read()) return fail(f, status::needs_read, unit::squetch, __LINE__), 1;
        if (out_width <= 0 || out_height <= 0 || f.width <= 0 || f.height <= 0)
            return fail(f, status::bad_image_size, unit::squetch, __LINE__), 1;
        auto s = std::make_unique<cfl_squetch_state>();
        const int n = std::max({f.bands, buffer_count, 1});
        s->bands = n;
        s->out_width = out_width;
        s->out_height = out_height;
        s->alloc_width = out_width;
        if (f.flags & flag::smoothing) s->sq_flags |= squetch_flag::smoothing;
        if (buffer_count != 1) s->sq_flags |= squetch_flag::several_buffers;
        // Has to be settled before the sizes below, since out_row_bytes asks as_bits, which reads
        // this flag.
        if (buffer_count >= 3 && is_bilevel_type(f.data_type) && cfl_bilevel_as_rgb(f))
            s->sq_flags |= squetch_flag::colour_bilevel;
        s->sq_flags |= squetch_flag::reload;
        // Source lines are read whole, and palette drivers may expand them in place.
        s->src_bytes = std::max<std::int64_t>({line_bytes(f, f.width), std::int64_t(f.width), 16}) + 16;
        const std::int64_t row = std::max<std::int64_t>(out_row_bytes(f, *s), 16);
        const std::int64_t total = s->src_bytes * n + row * n * 3 + std::int64_t(out_width) * n * 4;
        if (total > (std::int64_t(1) << 32))
            return fail(f, status::bad_image_size, unit::squetch, __LINE__), 1;
        s->src_store.assign(static_cast<std::size_t>(s->src_bytes * n), 0);
        // These pointers lead into src_store, which must not be resized while they are in use;
        // moving the state to the handle leaves them good.
        for (int b = 0; b < n; ++b)
            s->src_lines.push_back(s->src_store.data() + s->src_bytes * b);
        s->work.assign(static_cast<std::size_t>(out_row_bytes(f, *s) * n * 3), 0);
        s->accum.assign(static_cast<std::size_t>(out_width) * static_cast<std::size_t>(n), 0);
        // Replaced only once every buffer exists, so a refused size leaves the earlier resampling
        // as it was.
        f.squetch = std::move(s);
        f.flags |= flag::squetch;
        if (f.current_line != 0) return cfl_seek(&f, f.current_line);
        f.squetch->next_out_line = 0;
        return 0;
    });
}

int cfl_set_squetch_rgb(CFILE* h, int out_width, int out_height) {
    return cfl_set_squetch(h, out_width, out_height, 3);
}

int cfl_squetch_line(CFILE& h, int buffers, Bands out) {
    cfl_squetch_state* s = h.squetch.get();
    const bool any = std::any_of(out.begin(), out.end(), [](std::uint8_t* p) { return p != nullptr; });
    if (!s || !any) {
        fail(h, status::no_buffer, unit::squetch, __LINE__, "squetch");
        return 0;
    }
    const int nb = band_count(h, *s, buffers);
    const bool smooth = (s->sq_flags & squetch_flag::smoothing) != 0;
    bool ok = false;
    if (s->out_height < h.height) {
        if (as_bits(h, *s))
            ok = shrink_lines(h, *s, 1, true);
        else
            ok = smooth ? shrink_smooth(h, *s, nb) : shrink_lines(h, *s, nb, false);
    } else {
        ok = enlarge(h, *s, as_bits(h, *s) ? 1 : nb, smooth && !as_bits(h, *s));
    }
    if (!ok) return 0;
    deliver(h, *s, as_bits(h, *s) ? 1 : nb, buffers, out);
    ++s->next_out_line;
    // Cleared, like the line count is advanced, only after a line was delivered; a failed first
    // line leaves the next call to reload.
    s->sq_flags &= ~squetch_flag::reload;
    return s->out_width;
}

int squetch_seek(CFILE& h, int out_line) {
    cfl_squetch_state* s = h.squetch.get();
    if (!s || out_line < 0 || out_line >= s->out_height) {
        fail(h, status::past_end, unit::squetch, __LINE__, "seek");
        return -1;
    }
    s->next_out_line = static_cast<std::uint32_t>(out_line);
    s->sq_flags |= squetch_flag::reload;
    return static_cast<int>(double(h.height) / double(s->out_height) * double(out_line));
}

} // namespace cfl

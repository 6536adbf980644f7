/*
 * Turns image lines between packed bits, bytes, run lists and separate colour bands, and builds
 * the run store and bit-reversal table that a handle's line state uses. The bilevel converters
 * share bit_at and one convention: runs alternate in colour and the first is off, so a line that
 * begins with an on pixel gets a leading run of 0. Converters with a size_bytes argument read it
 * as the room available and write back a new size, while their return value tells how far along
 * the line they got. The RGB splitter and merger choose at run time between a 16-pixel vector loop
 * and a plain byte loop; the vector loop leaves its last pixels to the plain one.
 */
#include "CFL/CORE/convert.hpp"

#include <array>
#include <cstring>
#include <new>

namespace cfl {

const std::array<std::uint8_t, 256>& bit_reverse_table() {
    // Built on the first call and shared afterwards; the language makes this initialisation run
    // once even with several threads. Bit b moves to bit 7 - b, so 0x06 (bits 1 and 2) becomes
    // 0x60 (bits 6 and 5).
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b)) r |= 0x80 >> b;
            t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
        }
        return t;
    }();
    return table;
}

int cfl_init_line_state(CFILE& h) {
    try {
        h.line_state = std::make_unique<cfl_line_state>();
    } catch (const std::bad_alloc&) {
        fail(h, status::no_memory, unit::init, __LINE__, "line state");
        return 1;
    }
    // The state holds its own copy of the table, so coders can index it without calling
    // bit_reverse_table again.
    h.line_state->bit_reverse = bit_reverse_table();
    return 0;
}

void cfl_free_line_state(CFILE& h) {
    h.line_state.reset();
}

std::int32_t cfl_run_buffer_append(cit_run_sink& sink, std::span<const std::uint16_t> runs, int line_number) {
    std::size_t n = runs.size();
    // Only one trailing zero goes. {5, 3, 2, 0} is stored as {5, 3, 2}, while {5, 3, 0} shrinks to
    // two runs and gets its zero back below.
    if (n > 0 && runs[n - 1] == 0) --n; // a trailing zero run is dropped, then the count made odd
    // The extra 1 reserves room for the padding run that may be added after the copy.
    const std::int64_t needed = sink.runs_stored + static_cast<std::int64_t>(n) + 1;
    std::int64_t capacity = sink.capacity;
    while (needed > capacity - 1) {
        const double done = sink.lines > 0 ? double(line_number) / double(sink.lines) : 0.0;
        std::int64_t grown =
            done >= 0.5 ? static_cast<std::int64_t>(double(capacity) / done) + sink.width : 2 * capacity;
        // Guarantees progress. A capacity of 0 doubles to 0, and without this step the loop would
        // never end; with width 100 it becomes 116.
        if (grown <= capacity) grown = capacity + sink.width + 16;
        capacity = grown;
    }
    if (capacity != sink.capacity) {
        if (!sink.may_grow) return coder_status::no_memory_or_full;
        try {
            sink.runs.resize(static_cast<std::size_t>(capacity));
        } catch (const std::bad_alloc&) {
            return coder_status::output_full;
        }
        // Recorded only after the resize succeeded, so a failed growth leaves the sink's capacity
        // as it was.
        sink.capacity = capacity;
    }
    // Covers a sink whose capacity was set without sizing the vector; the copy below writes
    // through a raw pointer and needs the elements to exist.
    if (sink.runs.size() < static_cast<std::size_t>(sink.capacity))
        sink.runs.resize(static_cast<std::size_t>(sink.capacity));
    if (line_number < 1) return coder_status::bad_data;
    const std::size_t index = static_cast<std::size_t>(line_number - 1);
    // Lines that were skipped get start 0 until they are appended themselves.
    if (sink.line_starts.size() <= index) sink.line_starts.resize(index + 1, 0);
    sink.line_starts[index] = static_cast<std::int32_t>(sink.runs_stored);
    std::uint16_t* out = sink.runs.data() + sink.runs_stored;
    std::memcpy(out, runs.data(), n * sizeof(std::uint16_t));
    // An even count, including 0 for an empty line, gets a closing zero run. The count is then
    // odd, so the line both starts and ends with an off run.
    if (n % 2 == 0) out[n++] = 0;
    sink.runs_stored += static_cast<std::int64_t>(n);
    return coder_status::ok;
}

namespace {
// The upper part of i picks the word and the low four bits the position from the top: pixel 17 is
// word 1, mask 0x4000.
inline bool bit_at(const std::uint16_t* line, int i) {
    return (line[i >> 4] & (0x8000u >> (i & 15))) != 0;
}
} // namespace

int cfl_bits_to_runs(int pixels, const std::uint16_t* line, std::uint16_t* runs) {
    int count = 0;
    int i = 0;
    bool colour = false;
    // Each pass writes one run and flips the colour. Eight pixels from the word 0xE000 give 0, 3,
    // 5. Only the first run can be empty, which is why pixels + 1 entries are enough.
    while (i < pixels) {
        int start = i;
        while (i < pixels && bit_at(line, i) == colour)
            ++i;
        runs[count++] = static_cast<std::uint16_t>(i - start);
        colour = !colour;
    }
    // An empty line still yields one zero run.
    if (count == 0) runs[count++] = 0;
    return count;
}

int cfl_bits_to_runs_n(std::int32_t& size_bytes, int pixels, const std::uint16_t* line, std::uint16_t* runs) {
    // Room is counted in whole 16-bit runs; a negative or zero size gives none.
    const int bound = size_bytes > 0 ? size_bytes / 2 : 0;
    int count = 0, i = 0;
    bool colour = false;
    while (i < pixels) {
        if (count >= bound) {
            // Tell the caller how much more room the line needs.
            size_bytes = 2 * count + 256;
            return i == pixels ? pixels : (count == 0 ? 0 : i);
        }
        int start = i;
        while (i < pixels && bit_at(line, i) == colour)
            ++i;
        runs[count++] = static_cast<std::uint16_t>(i - start);
        colour = !colour;
    }
    // An even count means the last run is on, so a zero off run has to follow.
    if (count % 2 == 0) {
        if (count >= bound) {
            size_bytes = 2 * count + 256;
            // All pixels were converted but the closing run found no room; returning one less than
            // pixels lets the caller see that the line is incomplete.
            return pixels - 1 < 0 ? 0 : pixels - 1;
        }
        runs[count++] = 0;
    }
    size_bytes = 2 * count;
    return pixels;
}

int cfl_runs_to_bits(int pixels, std::span<const std::uint16_t> runs, std::uint16_t* line) {
    const int words = (pixels + 15) / 16;
    // Clearing whole words first means that off runs, pixels no run reaches and the padding bits
    // need no writes.
    std::memset(line, 0, static_cast<std::size_t>(words) * 2);
    int at = 0;
    bool on = false;
    for (std::uint16_t run : runs) {
        if (at >= pixels) break;
        int end = at + run;
        // A run that passes the end of the line is clipped, so no word beyond the line is touched.
        if (end > pixels) end = pixels;
        if (on) {
            for (int i = at; i < end;) {
                // Whole words are filled at once when aligned. An on run over pixels 10 to 39 sets
                // 10 to 15 singly, 16 to 31 in one store, then 32 to 39 singly.
                if ((i & 15) == 0 && end - i >= 16) {
                    line[i >> 4] = 0xFFFF;
                    i += 16;
                } else {
                    line[i >> 4] = static_cast<std::uint16_t>(line[i >> 4] | (0x8000u >> (i & 15)));
                    ++i;
                }
            }
        }
        at = end;
        on = !on;
    }
    return at;
}

int cfl_bytes_to_runs(std::int32_t& size_bytes, int pixels, const std::uint8_t* line, std::uint16_t* runs) {
    const int bound = size_bytes > 0 ? size_bytes / 2 : 0;
    int words = 0, i = 0;
    while (i < pixels) {
        // A pair is written whole or not at all: 10 bytes hold 5 words, hence 2 pairs.
        if (words + 2 > bound) break;
        const std::uint8_t v = line[i];
        int start = i;
        // The count must fit 16 bits, so 70000 equal bytes become two pairs with counts 65535 and
        // 4465.
        while (i < pixels && line[i] == v && i - start < 0xFFFF)
            ++i;
        runs[words++] = v;
        runs[words++] = static_cast<std::uint16_t>(i - start);
    }
    size_bytes = 2 * words;
    return i;
}

int cfl_rgb_to_runs(std::int32_t& size_bytes, int pixels, const std::uint8_t* red, const std::uint8_t* green,
                    const std::uint8_t* blue, std::uint8_t* entries) {
    const int bound = size_bytes > 0 ? size_bytes / 4 : 0;
    int count = 0, i = 0;
    while (i < pixels) {
        if (count >= bound) break;
        int start = i;
        // The count is one byte, so 600 equal pixels take three entries: 255, 255 and 90.
        while (i < pixels && i - start < 255 && red[i] == red[start] && green[i] == green[start] &&
               blue[i] == blue[start])
            ++i;
        std::uint8_t* e = entries + std::int64_t{4} * count++;
        e[0] = blue[start];
        e[1] = green[start];
        e[2] = red[start];
        e[3] = static_cast<std::uint8_t>(i - start);
    }
    size_bytes = 4 * count;
    return i;
}

void cfl_bytes_to_bits(std::uint16_t* line, const std::uint8_t* bytes, int pixels, int threshold) {
    std::uint16_t word = 0;
    int i = 0;
    for (; i < pixels; ++i) {
        // The comparison is made in int: a threshold of 0 turns every pixel on, one above 255
        // none.
        if (bytes[i] >= threshold) word = static_cast<std::uint16_t>(word | (0x8000u >> (i & 15)));
        if ((i & 15) == 15) {
            line[i >> 4] = word;
            word = 0;
        }
    }
    // Stores the last, partly filled word; its unused low bits are 0.
    if (i & 15) line[i >> 4] = word;
}

namespace {

void split_rgb_bytes(const std::uint8_t* in, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                     std::size_t pixels) {
    for (std::size_t x = 0; x < pixels; ++x, in += 3) {
        red[x] = in[0];
        green[x] = in[1];
        blue[x] = in[2];
    }
}

void merge_rgb_bytes(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                     std::uint8_t* out, std::size_t pixels) {
    for (std::size_t x = 0; x < pixels; ++x, out += 3) {
        out[0] = red[x];
        out[1] = green[x];
        out[2] = blue[x];
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
using byte_lanes = std::uint8_t __attribute__((vector_size(16)));

/// Sixteen pixels at a time where the processor shuffles bytes: each band gathers its samples from
/// the first two blocks of 16 bytes, then takes the rest from the third.
[[gnu::target("ssse3")]] void split_rgb_lanes(const std::uint8_t* in, std::uint8_t* red, std::uint8_t* green,
                                              std::uint8_t* blue, std::size_t pixels) {
    std::size_t x = 0;
    for (; x + 16 <= pixels; x += 16, in += 48) {
        byte_lanes a, b, c;
        // Copying through memcpy lets the caller's buffers have any alignment.
        std::memcpy(&a, in, 16);
        std::memcpy(&b, in + 16, 16);
        std::memcpy(&c, in + 32, 16);
        // Reds lie at bytes 0, 3, ... 45. The inner shuffle takes the eleven below 32 and the
        // outer adds 33 to 45, which are bytes 1 to 13 of c and so indices 17 to 29. The zeros in
        // the inner list are fillers that the outer shuffle discards.
        const byte_lanes r = __builtin_shufflevector(
            __builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0), c, 0, 1, 2,
            3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29);
        const byte_lanes g = __builtin_shufflevector(
            __builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0), c, 0, 1, 2,
            3, 4, 5, 6, 7, 8, 9, 10, 18, 21, 24, 27, 30);
        const byte_lanes bl = __builtin_shufflevector(
            __builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0), c, 0, 1, 2,
            3, 4, 5, 6, 7, 8, 9, 16, 19, 22, 25, 28, 31);
        std::memcpy(red + x, &r, 16);
        std::memcpy(green + x, &g, 16);
        std::memcpy(blue + x, &bl, 16);
    }
    // The pointers have advanced with the loop, so the 0 to 15 pixels left go through the byte
    // version.
    split_rgb_bytes(in, red + x, green + x, blue + x, pixels - x);
}

/// The reverse: each block of 16 output bytes takes its reds and greens first, then its blues.
[[gnu::target("ssse3")]] void merge_rgb_lanes(const std::uint8_t* red, const std::uint8_t* green,
                                              const std::uint8_t* blue, std::uint8_t* out,
                                              std::size_t pixels) {
    std::size_t x = 0;
    for (; x + 16 <= pixels; x += 16, out += 48) {
        byte_lanes r, g, b;
        std::memcpy(&r, red + x, 16);
        std::memcpy(&g, green + x, 16);
        std::memcpy(&b, blue + x, 16);
        // Produces r0 g0 b0 up to r5. The inner zeros at positions 2, 5, 8, 11 and 14 hold places
        // for b0 to b4, and the next two blocks carry on at g5 and b10.
        const byte_lanes first = __builtin_shufflevector(
            __builtin_shufflevector(r, g, 0, 16, 0, 1, 17, 0, 2, 18, 0, 3, 19, 0, 4, 20, 0, 5), b, 0, 1, 16,
            3, 4, 17, 6, 7, 18, 9, 10, 19, 12, 13, 20, 15);
        const byte_lanes second = __builtin_shufflevector(
            __builtin_shufflevector(r, g, 21, 0, 6, 22, 0, 7, 23, 0, 8, 24, 0, 9, 25, 0, 10, 26), b, 0, 21, 2,
            3, 22, 5, 6, 23, 8, 9, 24, 11, 12, 25, 14, 15);
        const byte_lanes third = __builtin_shufflevector(
            __builtin_shufflevector(r, g, 0, 11, 27, 0, 12, 28, 0, 13, 29, 0, 14, 30, 0, 15, 31, 0), b, 26, 1,
            2, 27, 4, 5, 28, 7, 8, 29, 10, 11, 30, 13, 14, 31);
        std::memcpy(out, &first, 16);
        std::memcpy(out + 16, &second, 16);
        std::memcpy(out + 32, &third, 16);
    }
    merge_rgb_bytes(red + x, green + x, blue + x, out, pixels - x);
}
#endif

} // namespace

void cfl_merge_rgb(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                   std::uint8_t* pixels_rgb, std::size_t pixels) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The processor is asked once. The vector version must not run without this check, since its
    // instructions would be illegal on a processor lacking them.
    static const bool lanes = __builtin_cpu_supports("ssse3");
    if (lanes) return merge_rgb_lanes(red, green, blue, pixels_rgb, pixels);
#endif
    merge_rgb_bytes(red, green, blue, pixels_rgb, pixels);
}

void cfl_split_rgb(const std::uint8_t* pixels_rgb, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                   std::size_t pixels) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool lanes = __builtin_cpu_supports("ssse3");
    if (lanes) return split_rgb_lanes(pixels_rgb, red, green, blue, pixels);
#endif
    split_rgb_bytes(pixels_rgb, red, green, blue, pixels);
}

void cfl_lookup_rgb(const std::uint8_t* indices, const std::uint8_t* table, int shift, std::uint8_t* red,
                    std::uint8_t* green, std::uint8_t* blue, std::size_t pixels) {
    // Each entry's three values in one word: one load a pixel, and nothing a store could change.
    std::array<std::uint32_t, 256> packed;
    // Reads all 768 table bytes whatever the indices are, so the table must be full size. The
    // shifted value is cut to 8 bits: 63 shifted by 2 gives 252.
    for (std::size_t e = 0; e < 256; ++e) {
        const auto value = [&](std::size_t k) {
            return std::uint32_t(std::uint8_t(table[3 * e + k] << shift));
        };
        packed[e] = value(0) | value(1) << 8 | value(2) << 16;
    }
    for (std::size_t x = 0; x < pixels; ++x) {
        // The index is read before red[x] is written, which is what lets red share the indices'
        // buffer.
        const std::uint32_t v = packed[indices[x]];
        red[x] = static_cast<std::uint8_t>(v);
        green[x] = static_cast<std::uint8_t>(v >> 8);
        blue[x] = static_cast<std::uint8_t>(v >> 16);
    }
}

void cfl_bits_to_bytes(const std::uint16_t* line, std::uint8_t* bytes, int pixels, std::uint8_t off,
                       std::uint8_t on) {
    for (int i = 0; i < pixels; ++i)
        bytes[i] = bit_at(line, i) ? on : off;
}

std::uint16_t cfl_swap16(std::uint16_t v) {
    // The operands widen to int, and the cast drops what the left shift pushes above 16 bits:
    // 0x1234 becomes 0x3412.
    return static_cast<std::uint16_t>(v >> 8 | v << 8);
}
std::uint32_t cfl_swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
double cfl_swap_double(std::uint32_t first, std::uint32_t second) {
    std::uint8_t b[8];
    std::memcpy(b, &first, 4);
    std::memcpy(b + 4, &second, 4);
    std::uint8_t r[8];
    // The reversal runs across both words, so the last byte of second becomes the first byte of
    // the double.
    for (int i = 0; i < 8; ++i)
        r[i] = b[7 - i];
    double d;
    std::memcpy(&d, r, 8);
    return d;
}

} // namespace cfl

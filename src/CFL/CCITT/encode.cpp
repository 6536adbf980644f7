/*
 * Codes bilevel lines, given as run lengths that start with white, as Group 3 or Group 4 data in a
 * buffer the caller owns. encode_1d or encode_2d turns a line into codes, put gathers their bits
 * with the first stream bit lowest, and store_word moves them out 16 at a time. An init function
 * comes first, then the lines from the top down, because a 2D line is coded against the one before
 * it, then a finish function. A call that runs out of room puts the write position back, and
 * cit_enc_move_buffer lets coding go on in a larger buffer.
 */
#include <algorithm>
#include <vector>

#include "CFL/CCITT/ccitt.hpp"
#include "CFL/CCITT/run_codes.hpp"

namespace cfl {
namespace {

using ccitt::stream_order;

constexpr std::uint32_t eol_code = 0x800; // 000000000001, stream order
constexpr int eol_bits = 12;

// The write position to return to when room runs out partway through a line. Bytes already stored
// stay in the buffer and are overwritten by the next attempt.
struct Saved {
    std::uint32_t accumulator, pending;
    std::int64_t words_left;
    std::size_t position;
};
Saved save(const cit_encoder& c) {
    return {c.accumulator, c.pending_bits, c.words_left, c.position};
}
void restore(cit_encoder& c, const Saved& s) {
    c.accumulator = s.accumulator;
    c.pending_bits = s.pending;
    c.words_left = s.words_left;
    c.position = s.position;
}

// Needs at least 16 pending bits, since pending_bits is unsigned and would wrap. The low byte goes
// first because bit 0 is the earliest bit of the stream.
bool store_word(cit_encoder& c) {
    if (c.words_left <= 0 || c.position + 2 > c.output.size()) return false;
    c.output[c.position++] = static_cast<std::uint8_t>(c.accumulator);
    c.output[c.position++] = static_cast<std::uint8_t>(c.accumulator >> 8);
    --c.words_left;
    c.accumulator >>= 16;
    c.pending_bits -= 16;
    return true;
}

// Appends a code given in stream order.
bool put(cit_encoder& c, std::uint32_t code, int length) {
    // Draining first leaves at most 15 pending bits, so even the longest piece, 16 zero bits,
    // stays within 32 bits.
    while (c.pending_bits >= 16)
        if (!store_word(c)) return false;
    c.accumulator |= code << c.pending_bits;
    c.pending_bits += static_cast<std::uint32_t>(length);
    return true;
}

bool put_code(cit_encoder& c, const ccitt::RunCode& code) {
    return put(c, stream_order(code.bits, code.length), code.length);
}

bool put_run(cit_encoder& c, int colour, int run) {
    // A run of 5200 becomes make-up 2560 twice, make-up 64 and terminating 16. The terminating
    // code is sent even for 0, as after a run of exactly 64.
    while (run > ccitt::largest_makeup) {
        if (!put_code(c, ccitt::makeup_code(colour, ccitt::largest_makeup))) return false;
        run -= ccitt::largest_makeup;
    }
    if (run >= 64) {
        if (!put_code(c, ccitt::makeup_code(colour, run / 64 * 64))) return false;
        run %= 64;
    }
    return put_code(c, ccitt::terminating_code(colour, run));
}

// Turns runs into the positions where the colour changes: 3, 2, 3 at width 8 gives 3, 5, 8, 8, 8.
// Even indexes are changes to black, odd ones to white, which encode_2d relies on.
void to_changes(std::span<const std::uint16_t> runs, int width, std::vector<int>& out) {
    out.clear();
    int pos = 0;
    for (std::uint16_t run : runs) {
        pos += run;
        if (pos >= width) break;
        // An empty run inside the line makes two changes at one place, which cancel: 3, 0, 2
        // leaves only the change at 5. Keeping both would code a change that is not there.
        if (!out.empty() && out.back() == pos)
            out.pop_back();
        else
            out.push_back(pos);
    }
    // The closing entries let encode_2d look one change beyond a1 and b1 without leaving the
    // vector.
    out.insert(out.end(), 3, width);
}

bool encode_2d(cit_encoder& c, std::span<const std::uint16_t> runs) {
    std::vector<int> cur, ref;
    to_changes(runs, c.width, cur);
    if (c.reference.empty()) {
        const std::uint16_t white[] = {static_cast<std::uint16_t>(c.width)};
        to_changes(white, c.width, ref);
    } else {
        to_changes(c.reference, c.width, ref);
    }
    // Starting at -1, left of the first pixel, lets a change at position 0 count as lying to the
    // right of a0.
    int a0 = -1, colour = 0;
    std::size_t ai = 0, bi = 0;
    while (a0 < c.width) {
        while (ai < cur.size() - 1 && cur[ai] <= a0)
            ++ai;
        const int a1 = cur[ai];
        // A vertical code can put a0 left of reference changes already passed over, so the search
        // steps back before it goes forward.
        while (bi > 0 && ref[bi - 1] > a0)
            --bi;
        while (ref[bi] <= a0 && ref[bi] < c.width)
            ++bi;
        // b1 must change to the colour opposite to the current one, so its index has the parity of
        // colour.
        if ((bi & 1) != static_cast<std::size_t>(colour)) ++bi;
        bi = std::min(bi, ref.size() - 2);
        const int b1 = ref[bi], b2 = ref[bi + 1];
        if (b2 < a1) {
            if (!put(c, stream_order(0b0001, 4), 4)) return false;
            a0 = b2;
            continue;
        }
        // Vertical mode: a1 = 9 with b1 = 8 gives d = 1, table index 4, the code 011. Outside -3
        // to 3 the two runs are written out instead.
        const int d = a1 - b1;
        if (d >= -3 && d <= 3) {
            static constexpr std::uint32_t vertical_bits[7] = {0b0000010, 0b000010, 0b010,    0b1,
                                                               0b011,     0b000011, 0b0000011};
            static constexpr int vertical_len[7] = {7, 6, 3, 1, 3, 6, 7};
            if (!put(c, stream_order(vertical_bits[d + 3], vertical_len[d + 3]), vertical_len[d + 3]))
                return false;
            a0 = a1;
            colour ^= 1;
            continue;
        }
        const int a2 = cur[std::min(ai + 1, cur.size() - 1)];
        if (!put(c, stream_order(0b001, 3), 3) || !put_run(c, colour, a1 - std::max(a0, 0)) ||
            !put_run(c, colour ^ 1, a2 - a1))
            return false;
        a0 = a2;
    }
    // Replaced only once the whole line is coded, so a line that ran out of room can be coded
    // again against the same reference.
    c.reference.assign(runs.begin(), runs.end());
    return true;
}

bool encode_1d(cit_encoder& c, std::span<const std::uint16_t> runs, bool& sum_ok) {
    int sum = 0, colour = 0;
    for (std::uint16_t run : runs) {
        if (sum >= c.width && run == 0) break;
        if (!put_run(c, colour, run)) return false;
        sum += run;
        colour ^= 1;
        if (sum >= c.width) break;
    }
    sum_ok = sum == c.width;
    return true;
}

bool pad_to(cit_encoder& c, std::uint32_t multiple) {
    // Output leaves in whole 16-bit words, so pending_bits alone gives the alignment for 8 or 16:
    // 13 pending bits padded to 8 take 3 zeros.
    const std::uint32_t rest = c.pending_bits % multiple;
    return rest == 0 || put(c, 0, static_cast<int>(multiple - rest));
}

std::int32_t finish(cit_encoder& c, std::int64_t& words, int eols, bool tagged) {
    const Saved s = save(c);
    for (int i = 0; i < eols; ++i) {
        const bool ok = tagged ? put(c, eol_code | 1u << eol_bits, eol_bits + 1) : put(c, eol_code, eol_bits);
        if (!ok) return restore(c, s), coder_status::output_full;
    }
    if (!pad_to(c, 16)) return restore(c, s), coder_status::output_full;
    while (c.pending_bits > 0)
        if (!store_word(c)) return restore(c, s), coder_status::output_full;
    // The data is rounded up to 4 bytes: 3 words get a zero word and count as 4.
    if (c.position % 4 != 0) {
        if (c.words_left <= 0 || c.position + 2 > c.output.size())
            return restore(c, s), coder_status::output_full;
        c.output[c.position++] = 0;
        c.output[c.position++] = 0;
        --c.words_left;
    }
    words = static_cast<std::int64_t>(c.position / 2);
    const bool wrote = words > 0;
    if (c.accumulate) c.accumulated_words += words;
    // The next image starts again at the front of the same buffer, so the caller must take the
    // finished bytes before coding more.
    c.position = 0;
    c.words_left = static_cast<std::int64_t>(c.output.size() / 2);
    c.accumulator = 0;
    c.pending_bits = 0;
    c.reference.clear();
    c.lines_left = 1;
    return c.accumulate && wrote ? coder_status::accumulated : coder_status::ok;
}

} // namespace

std::int32_t cit_enc_alloc(std::unique_ptr<cit_encoder>& coder) {
    try {
        coder = std::make_unique<cit_encoder>();
    } catch (const std::bad_alloc&) {
        return coder_status::no_memory_or_full;
    }
    return coder_status::ok;
}

std::int32_t cit_g4_enc_init(cit_encoder& c, int width, int height, std::span<std::uint8_t> output,
                             bool accumulate) {
    c = cit_encoder{};
    c.group4 = true;
    c.width = width;
    c.height = height;
    c.output = output;
    c.words_left = static_cast<std::int64_t>(output.size() / 2);
    c.accumulate = accumulate;
    return width > 0 && width <= 0xFFFF ? coder_status::ok : coder_status::bad_data;
}

std::int32_t cit_g3_enc_init(cit_encoder& c, int width, int height, std::span<std::uint8_t> output,
                             bool accumulate, int k, int min_words_per_line) {
    // Must come first, as it resets the whole encoder and would wipe the Group 3 settings below.
    const std::int32_t r = cit_g4_enc_init(c, width, height, output, accumulate);
    c.group4 = false;
    c.k = k;
    c.min_words_per_line = min_words_per_line;
    if (k == -2) c.mode_flags |= cit_mode_aligned;
    if (k >= 0) c.mode_flags |= cit_mode_2d;
    return r;
}

void cit_enc_move_buffer(cit_encoder& c, std::span<std::uint8_t> output) {
    c.output = output;
    c.words_left = static_cast<std::int64_t>(output.size() / 2) - static_cast<std::int64_t>(c.position / 2);
}

std::int32_t cit_enc_line_2d(cit_encoder& c, std::span<const std::uint16_t> runs) {
    const Saved s = save(c);
    if (!encode_2d(c, runs)) return restore(c, s), coder_status::output_full;
    return coder_status::ok;
}

std::int32_t cit_g3_enc_line_1d(cit_encoder& c, std::span<const std::uint16_t> runs) {
    const Saved s = save(c);
    bool sum_ok = false;
    if (!encode_1d(c, runs, sum_ok)) return restore(c, s), coder_status::output_full;
    if (!sum_ok) return restore(c, s), coder_status::bad_data;
    return coder_status::ok;
}

std::int32_t cit_g3_enc_line(cit_encoder& c, std::span<const std::uint16_t> runs) {
    const Saved s = save(c);
    const std::size_t line_start = c.position;
    bool ok = true;
    std::int32_t r = coder_status::ok;
    if (c.k < 0 || c.lines_left == 1) {
        if (c.mode_flags & cit_mode_2d)
            ok = put(c, eol_code | 1u << eol_bits, eol_bits + 1);
        else if (!(c.mode_flags & cit_mode_aligned))
            ok = put(c, eol_code, eol_bits);
        if (ok) r = cit_g3_enc_line_1d(c, runs);
        if (r == coder_status::ok) {
            c.reference.assign(runs.begin(), runs.end());
            // With k = 4 the count runs 4, 3, 2, 1 over three 2D lines, then the next line is 1D
            // again.
            c.lines_left = c.k;
        }
    } else {
        ok = put(c, eol_code, eol_bits + 1); // EOL and tag 0
        if (ok) r = cit_enc_line_2d(c, runs);
        if (c.lines_left > 1) --c.lines_left;
    }
    if (!ok) return restore(c, s), coder_status::output_full;
    if (r != coder_status::ok) return restore(c, s), r;
    if (c.mode_flags & cit_mode_aligned)
        if (!pad_to(c, 8)) return restore(c, s), coder_status::output_full;
    if (c.min_words_per_line > 0) {
        // Filling up to a word first makes pending_bits / 16 exact in the count below.
        if (!pad_to(c, 16)) return restore(c, s), coder_status::output_full;
        while ((c.position - line_start) / 2 + c.pending_bits / 16 <
               static_cast<std::size_t>(c.min_words_per_line))
            if (!put(c, 0, 16)) return restore(c, s), coder_status::output_full;
    }
    return coder_status::ok;
}

std::int32_t cit_g4_enc_finish(cit_encoder& c, std::int64_t& words) {
    // Two EOL codes in a row end Group 4 data; Group 3 ends with six, or with none when its lines
    // are byte-aligned.
    return finish(c, words, 2, false);
}

std::int32_t cit_g3_enc_finish(cit_encoder& c, std::int64_t& words) {
    if (c.mode_flags & cit_mode_aligned) return finish(c, words, 0, false);
    return finish(c, words, 6, (c.mode_flags & cit_mode_2d) != 0);
}

} // namespace cfl

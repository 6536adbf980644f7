/*
 * Decodes each line in two steps: the code becomes a list of changing elements, the pixel
 * positions where the colour flips, and deliver then turns that list into run lengths for the
 * caller's output routine. Positions suit two-dimensional code, which places changes relative to
 * the line above, so loops that may meet such lines swap each finished list into the reference.
 * Even indexes turn to black and odd ones back to white, and the decoders depend on that parity.
 * Once the width is accepted, the whole-image decoders leave through finish, while the single-line
 * decoder keeps its place in the caller's state.
 */
#include <algorithm>
#include <vector>

#include "CFL/CCITT/bit_reader.hpp"
#include "CFL/CCITT/ccitt.hpp"
#include "CFL/CCITT/run_codes.hpp"

namespace cfl {
namespace {

using ccitt::BitReader;

// The reader puts the first stream bit in bit 0, so eleven zeros and a one read as bit 11 alone,
// 0x800.
constexpr std::uint32_t eol_pattern = 0x800; // 000000000001 in stream order
constexpr int eol_bits = 12;

enum class LineResult { ok, bad, eofb };

// Changing elements of a run list: positions where the colour changes, below the width, followed by
// sentinels at the width.
void changes_from_runs(std::span<const std::uint16_t> runs, int width, std::vector<int>& out) {
    out.clear();
    int pos = 0;
    for (std::uint16_t run : runs) {
        pos += run;
        if (pos >= width) break;
        // Runs 3, 0, 4, 3 at width 10 push 3, pop it for the zero run, then push 7: white up to 7,
        // black after. Dropping both changes keeps the index parity. A zero first run finds the
        // list empty and pushes 0, which marks a line starting black.
        if (!out.empty() && out.back() == pos)
            out.pop_back(); // a zero run joins its neighbours
        else
            out.push_back(pos);
    }
    // Three sentinels let decode_2d look ahead unchecked: one stops its scan, one absorbs the step
    // that corrects the colour, and one is still there to be b2.
    out.insert(out.end(), 3, width);
}

void runs_from_changes(const std::vector<int>& changes, int width, std::vector<std::uint16_t>& runs) {
    runs.clear();
    int prev = 0;
    for (int c : changes) {
        if (c >= width) break;
        runs.push_back(static_cast<std::uint16_t>(c - prev));
        prev = c;
    }
    // The last run is added even without changes, so the list is never empty and sums to the
    // width: changes 3 and 7 at width 10 give 3, 4, 3.
    runs.push_back(static_cast<std::uint16_t>(width - prev));
}

// A table entry holds the code length in its low 4 bits and the run length above them: 0x24 takes
// 4 bits and adds 2. Make-up entries add to the total and the loop goes on until a terminating
// entry; -1 means no valid run.
int decode_run(BitReader& r, int colour) {
    const auto& table = ccitt::run_lookup(colour);
    int total = 0;
    for (;;) {
        const std::uint16_t entry = table[r.peek(ccitt::lookup_bits)];
        if (entry == 0) return -1;
        r.consume(entry & 15);
        if (r.overrun()) return -1;
        total += entry >> 4;
        if (entry < ccitt::makeup_entry) return total;
        // Stops a long chain of make-up codes from growing the total without bound.
        if (total > 0xFFFF) return -1;
    }
}

// Reads one line of one-dimensional code; clip cuts a run that would pass the width.
LineResult decode_1d(BitReader& r, int width, bool clip, std::vector<int>& changes) {
    changes.clear();
    int pos = 0, colour = 0;
    while (pos < width) {
        const int run = decode_run(r, colour);
        if (run < 0) return LineResult::bad;
        if (pos + run > width) {
            if (!clip) return LineResult::bad;
            break; // the run is cut at the width
        }
        pos += run;
        if (pos < width) {
            // Zero runs do not advance pos, so the width alone would not bound the list.
            if (changes.size() >= static_cast<std::size_t>(cit_max_line_runs)) return LineResult::bad;
            changes.push_back(pos);
        }
        colour ^= 1;
    }
    changes.insert(changes.end(), 3, width);
    return LineResult::ok;
}

// Reads one line of two-dimensional code against the reference line's changing elements.
LineResult decode_2d(BitReader& r, int width, const std::vector<int>& ref, std::vector<int>& changes) {
    changes.clear();
    // Starting at -1, left of the first pixel, lets a reference change at position 0 still count
    // as lying to the right of a0.
    int a0 = -1, colour = 0;
    std::size_t bi = 0;
    while (a0 < width) {
        // A vertical code with a negative delta can put a0 before reference changes already
        // passed, so the index may have to step back.
        while (bi > 0 && ref[bi - 1] > a0)
            --bi;
        while (ref[bi] <= a0 && ref[bi] < width)
            ++bi;
        // b1 must flip away from the current colour: even indexes serve white, odd ones black.
        if ((bi & 1) != static_cast<std::size_t>(colour)) ++bi;
        bi = std::min(bi, ref.size() - 2);
        const int b1 = ref[bi], b2 = ref[bi + 1];
        const std::uint32_t bits = r.peek(ccitt::lookup_bits);
        int zeros = 0;
        // The number of leading zeros selects the mode; in the vertical modes with an offset, the
        // bit after the first one gives the sign. 011 is one zero with bit 2 set, so delta is +1,
        // and 010 gives -1.
        while (zeros < ccitt::lookup_bits && !(bits & (1u << zeros)))
            ++zeros;
        int delta = 0;
        bool vertical = true;
        switch (zeros) {
        case 0:
            r.consume(1);
            break;
        case 1:
            delta = (bits & 4) ? 1 : -1;
            r.consume(3);
            break;
        case 4:
            delta = (bits & 32) ? 2 : -2;
            r.consume(6);
            break;
        case 5:
            delta = (bits & 64) ? 3 : -3;
            r.consume(7);
            break;
        case 2: {
            vertical = false;
            r.consume(3);
            const int start = std::max(a0, 0);
            const int run1 = decode_run(r, colour);
            const int run2 = run1 < 0 ? -1 : decode_run(r, colour ^ 1);
            if (run2 < 0) return LineResult::bad;
            const int a1 = start + run1, a2 = a1 + run2;
            if (a2 > width) return LineResult::bad;
            changes.push_back(a1);
            changes.push_back(a2);
            a0 = a2;
            break;
        }
        // Pass mode moves a0 below b2 without recording a change; the colour stays and the run
        // continues.
        case 3:
            vertical = false;
            r.consume(4);
            if (b2 > width) return LineResult::bad;
            a0 = b2;
            break;
        // No overrun check is needed here: bits past the end read as zero, so the closing one bit
        // must be real data.
        case 11:
            r.consume(eol_bits);
            return LineResult::eofb; // a line in progress is dropped
        default:
            return LineResult::bad; // extensions (uncompressed mode) and unknown codes
        }
        if (r.overrun()) return LineResult::bad;
        if (vertical) {
            const int a1 = b1 + delta;
            // An a1 equal to a0 is accepted as a zero-length run, but a change may not move
            // backwards or left of pixel 0.
            if (a1 < std::max(a0, 0) || a1 > width) return LineResult::bad;
            changes.push_back(a1);
            a0 = a1;
            colour ^= 1;
        }
        if (changes.size() > static_cast<std::size_t>(cit_max_line_runs)) return LineResult::bad;
    }
    // Changes at the width end the line; they are not pixels.
    while (!changes.empty() && changes.back() >= width)
        changes.pop_back();
    changes.insert(changes.end(), 3, width);
    return LineResult::ok;
}

// The offset is added to the first run before the black-first step, which turns 0, 5, 3 into 5, 3
// and 2, 6 into 0, 2, 6.
std::int32_t deliver(cit_decoder_input& in, cit_run_sink& sink, cit_output out,
                     const std::vector<int>& changes, std::vector<std::uint16_t>& runs, int line_number) {
    runs_from_changes(changes, in.width, runs);
    if (in.first_run_offset) runs[0] = static_cast<std::uint16_t>(runs[0] + in.first_run_offset);
    if (in.flags & cit_black_first) {
        if (runs[0] == 0)
            runs.erase(runs.begin());
        else
            runs.insert(runs.begin(), 0);
    }
    const std::size_t n = runs.size();
    // Two zero runs lie in memory just past the span during the call; they are removed afterwards
    // so that runs keeps only the line itself.
    runs.push_back(0);
    runs.push_back(0);
    const std::int32_t r = out(sink, std::span<const std::uint16_t>(runs.data(), n), line_number);
    runs.resize(n);
    return r;
}

// Ends a decoding run: the input record learns the lines decoded and the bytes taken, and the code
// is passed on.
std::int32_t finish(cit_decoder_input& in, const BitReader& r, int lines, std::int32_t code) {
    in.lines = lines;
    // A partly used byte counts as taken, so 17 bits make 3 bytes; the clamp covers a reader that
    // has run past the end.
    in.bytes_consumed =
        static_cast<std::int64_t>(std::min<std::uint64_t>((r.consumed() + 7) / 8, in.data.size()));
    in.first_run_offset = 0;
    return code;
}

// Skips fill bits up to an EOL; false when something else comes first.
bool sync_to_eol(BitReader& r) {
    int zeros = 0;
    for (;;) {
        if (r.overrun()) return false;
        if (r.peek(1)) break;
        r.consume(1);
        ++zeros;
    }
    // The one bit is left unread on this failure, so the caller can tell stray code from data that
    // ended, where overrun() is true.
    if (zeros < 11) return false;
    r.consume(1);
    return !r.overrun();
}

} // namespace

std::int32_t cit_g4_decode(cit_decoder_input& in, cit_run_sink& sink, cit_output out) {
    // Runs are 16 bits wide, and a blank line is a single run of the full width.
    if (in.width <= 0 || in.width > 0xFFFF) return coder_status::bad_data;
    BitReader r(in.data);
    std::vector<int> ref, cur;
    std::vector<std::uint16_t> runs;
    const std::uint16_t white[] = {static_cast<std::uint16_t>(in.width)};
    changes_from_runs(white, in.width, ref);
    const int expected = in.lines;
    int lines = 0;
    for (;;) {
        const LineResult res = decode_2d(r, in.width, ref, cur);
        if (res == LineResult::eofb) break;
        // EOFB is required even after the last expected line, and a further line is an error;
        // fewer lines than expected followed by EOFB are accepted.
        if (res == LineResult::bad || lines >= expected) return finish(in, r, lines, coder_status::bad_data);
        if (const std::int32_t o = deliver(in, sink, out, cur, runs, lines + 1); o != coder_status::ok)
            return finish(in, r, lines, o);
        ++lines;
        std::swap(ref, cur);
    }
    return finish(in, r, lines, coder_status::ok);
}

std::int32_t cit_g3_decode(cit_decoder_input& in, cit_run_sink& sink, cit_output out) {
    if (in.width <= 0 || in.width > 0xFFFF) return coder_status::bad_data;
    BitReader r(in.data);
    std::vector<int> ref, cur;
    std::vector<std::uint16_t> runs;
    const std::uint16_t white[] = {static_cast<std::uint16_t>(in.width)};
    changes_from_runs(white, in.width, ref);
    const int expected = in.lines;
    int lines = 0;
    for (;;) {
        if (!sync_to_eol(r)) {
            // Data that simply ends after the last line is complete; anything less is not.
            return finish(in, r, lines,
                          lines == expected && r.overrun() ? coder_status::ok : coder_status::bad_data);
        }
        bool one_d = true;
        if (in.k >= 0) {
            one_d = r.peek(1) != 0;
            r.consume(1);
        }
        // An EOL straight after the previous one (and its tag bit, if k >= 0) is enough to end the
        // image.
        if (r.peek(eol_bits) == eol_pattern) break; // RTC
        if (lines >= expected) return finish(in, r, lines, coder_status::bad_data);
        const LineResult res = one_d ? decode_1d(r, in.width, false, cur) : decode_2d(r, in.width, ref, cur);
        if (res != LineResult::ok || r.overrun()) return finish(in, r, lines, coder_status::bad_data);
        if (const std::int32_t o = deliver(in, sink, out, cur, runs, lines + 1); o != coder_status::ok)
            return finish(in, r, lines, o);
        ++lines;
        // One-dimensional lines are swapped in too, since the next line may be coded against them.
        std::swap(ref, cur);
    }
    return finish(in, r, lines, coder_status::ok);
}

std::int32_t cit_g3_decode_2d(cit_decoder_input& in, cit_run_sink& sink, cit_output out) {
    if (in.width <= 0 || in.width > 0xFFFF) return coder_status::bad_data;
    BitReader r(in.data);
    std::vector<int> cur;
    std::vector<std::uint16_t> runs;
    int lines = 0;
    for (; lines < in.lines; ++lines) {
        if (decode_1d(r, in.width, true, cur) != LineResult::ok || r.overrun())
            return finish(in, r, lines, coder_status::bad_data);
        // A line ending after 13 bits skips 3, so the next starts at bit 16.
        r.align_to_byte();
        if (const std::int32_t o = deliver(in, sink, out, cur, runs, lines + 1); o != coder_status::ok)
            return finish(in, r, lines, o);
    }
    return finish(in, r, lines, coder_status::ok);
}

std::int32_t cit_g4_decode_line(cit_decoder_input& in, cit_run_sink& sink, cit_output out,
                                std::span<const std::uint16_t> reference, std::vector<std::uint16_t>& coding,
                                int line_number, cit_reader_state& state, int strip_first_line, bool& eofb) {
    eofb = false;
    if (in.width <= 0 || in.width > 0xFFFF) return coder_status::bad_data;
    // Position 5 with 3 pending bits resumes at bit 43.
    BitReader r(in.data, std::uint64_t(state.position) * 8 + state.pending_bits);
    std::vector<int> ref, cur;
    // The reference is copied into positions before deliver rewrites coding, so both may refer to
    // the same runs. An empty reference acts as a white line.
    changes_from_runs(reference, in.width, ref);
    const LineResult res = decode_2d(r, in.width, ref, cur);
    if (res == LineResult::bad) {
        in.lines = line_number;
        in.bytes_consumed = static_cast<std::int64_t>(state.position);
        return coder_status::bad_data;
    }
    const std::uint64_t at = r.consumed();
    if (res == LineResult::eofb) {
        eofb = true;
        state.position = static_cast<std::size_t>(at / 8);
        state.pending_bits = static_cast<std::uint32_t>(at % 8);
        return coder_status::ok;
    }
    const std::int32_t o = deliver(in, sink, out, cur, coding, line_number - strip_first_line);
    // The state is not yet advanced, so a repeated call decodes the same line again.
    if (o != coder_status::ok) return o;
    state.position = static_cast<std::size_t>(at / 8);
    state.pending_bits = static_cast<std::uint32_t>(at % 8);
    state.accumulator = 0;
    in.lines = line_number;
    // Rounded up, unlike the position: stopping at bit 43 gives position 5 but 6 bytes consumed.
    in.bytes_consumed = static_cast<std::int64_t>((at + 7) / 8);
    return coder_status::ok;
}

} // namespace cfl

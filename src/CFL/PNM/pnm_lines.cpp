/*
 * Turns lines of a PNM file into sample buffers and back, and moves between lines. Reading goes
 * through the buffered reader in pnm_specs: pnm_get_line notes where the current line starts in
 * line_offsets, picks a reader by the form digit, and advances current_line after a complete line.
 * pnm_seek relies on those noted offsets and reads forward where one is missing, since ASCII lines
 * have no fixed length. pnm_getrleline puts run conversion on top of the handle's Getline slot,
 * and pnm_put_line builds a whole line in memory before one write.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/PNM/pnm_specs.hpp"

namespace cfl::pnm {
namespace {

constexpr int number_end = -1;
constexpr int number_comment = -2;
constexpr int number_bad = -3;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// An ASCII sample: the number, number_end at the end of the file, number_comment after skipping a
// comment, number_bad for any other character.
int read_number(BufferedReader& in) {
    int c = in.get();
    while (is_space(c))
        c = in.get();
    if (c < 0) return number_end;
    if (c == '#') {
        while (c >= 0 && c != '\n')
            c = in.get();
        return number_comment;
    }
    if (c < '0' || c > '9') return number_bad;
    int v = 0;
    while (c >= '0' && c <= '9') {
        // The cap keeps a long digit string from overflowing int: the largest product is 1048576 *
        // 10 + 9, which still fits. Such a value ends up as 255 in scaled.
        v = std::min(v * 10 + (c - '0'), 1 << 20);
        c = in.get();
    }
    return v;
}

// A sample of the file's range to 8 bits: scaled by 256 / maxval, at most 255.
std::uint8_t scaled(const CFILE& h, const pnm_specs& s, int v) {
    // With maxval 255, or with raw_lines set and a maxval below 256, values pass through unscaled.
    if (s.maxval == 255 || ((h.flags & flag::raw_lines) && s.maxval < 256))
        return std::uint8_t(std::min(v, 255));
    // With maxval 15, a 7 gives 7 * 256 / 15 = 119, and a 15 gives 256, which the limit brings
    // down to 255.
    return std::uint8_t(std::min<std::int64_t>(std::int64_t(v) * 256 / s.maxval, 255));
}

int read_p1(CFILE& h, pnm_specs& s, std::uint16_t* words) {
    BufferedReader& in = *s.reader;
    std::fill(words, words + (h.width + 15) / 16, std::uint16_t(0));
    int x = 0;
    while (x < h.width) {
        const int c = in.get();
        // The end of the file is no error here; the short count makes pnm_get_line report the
        // failure.
        if (c < 0) break;
        // Whitespace between pixels is optional in this form, so "0110" is four pixels. That is
        // why read_number cannot be used here.
        if (is_space(c)) continue;
        if (c == '#') {
            for (int d = in.get(); d >= 0 && d != '\n'; d = in.get()) {
            }
            continue;
        }
        if (c != '0' && c != '1') {
            fail(h, status::read_failed, unit_get, __LINE__, "Unexpected char in PBM file");
            return 0;
        }
        // The words start at zero and a '0' sets its bit, counted from the top of the word. Pixel
        // 17 sets 0x8000 >> 1 = 0x4000 in words[1].
        if (c == '0') words[x >> 4] = std::uint16_t(words[x >> 4] | (0x8000u >> (x & 15)));
        ++x;
    }
    return x;
}

// Reads `count` ASCII samples into out, skipping comments; returns the samples read.
int read_ascii(CFILE& h, pnm_specs& s, std::uint8_t* out, int count) {
    int n = 0;
    while (n < count) {
        const int v = read_number(*s.reader);
        if (v == number_comment) continue;
        if (v == number_end) break;
        if (v == number_bad) {
            fail(h, status::read_failed, unit_get, __LINE__, "Unexpected char in PNM file");
            return 0;
        }
        // Comments do not count towards n, so a line of samples may be interrupted by any number
        // of them.
        out[n++] = scaled(h, s, v);
    }
    return n;
}

// Reads `count` raw samples (two bytes each above maxval 255) into out; returns the samples read.
int read_raw(CFILE& h, pnm_specs& s, std::uint8_t* out, int count) {
    const bool wide = s.maxval > 255;
    const std::size_t n = std::size_t(count) * (wide ? 2 : 1);
    s.scratch.resize(n);
    // A short read gives up the whole line: 0 is returned and no sample is converted.
    if (!s.reader->read(s.scratch.data(), n)) return 0;
    // Two-byte samples have the high byte first, so the bytes 1 and 44 make 1 * 256 + 44 = 300
    // before scaling.
    for (int i = 0; i < count; ++i)
        out[i] = wide ? scaled(h, s, s.scratch[std::int64_t{2} * i] << 8 | s.scratch[2u * i + 1])
                      : scaled(h, s, s.scratch[std::size_t(i)]);
    return count;
}

// Splits interleaved samples into the caller's bands. With three samples per pixel, band 1 of
// pixel 2 comes from samples[2 * 3 + 1] = samples[7]. Null bands and bands the caller did not pass
// are skipped.
void deliver_bands(const std::uint8_t* samples, int pixels, int per_pixel, Bands bands) {
    for (std::size_t c = 0; c < std::size_t(per_pixel) && c < bands.size(); ++c)
        if (bands[c])
            for (int x = 0; x < pixels; ++x)
                bands[c][x] = samples[std::size_t(x) * std::size_t(per_pixel) + c];
}

// Pads to four characters, so 7 becomes three spaces and a 7. Values up to 255 thus start with at
// least one space, which is what separates the samples in the ASCII forms.
std::string padded(int v) {
    std::string t = std::to_string(v);
    return std::string(t.size() < 4 ? 4 - t.size() : 0, ' ') + t;
}

} // namespace

// Returns the width on success. On a short line the pixel count that was read comes back, the
// caller's bands are left unfilled and current_line stays where it was.
int pnm_get_line(CFILE& h, int band_count, Bands bands) {
    pnm_specs& s = specs(h);
    if (h.current_line >= h.height || h.current_line < 0)
        return fail(h, status::past_end, unit_get, __LINE__, "pnm line"), 0;
    if (!s.reader) s.reader.emplace(h);
    // Recorded before anything is consumed, so that pnm_seek can return straight to this line. The
    // table must already have an entry per line.
    h.line_offsets[std::size_t(h.current_line)] = s.reader->position();
    const int w = h.width;
    const bool rgb = rgb_buffers(band_count, bands);
    int got = 0;
    if (is_bilevel_form(s.digit)) {
        std::vector<std::uint16_t> words(std::size_t((w + 15) / 16));
        if (s.digit == 1) {
            got = read_p1(h, s, words.data());
        } else {
            // Raw bilevel lines are padded to whole bytes: 10 pixels take 2 bytes.
            const std::size_t n = std::size_t((w + 7) / 8);
            s.scratch.resize(n);
            if (s.reader->read(s.scratch.data(), n)) {
                packed_to_bilevel(s.scratch.data(), words.data(), w, true);
                got = w;
            }
        }
        // The copy moves whole 16-bit words, so the band must have room for them: a line of 17
        // pixels writes 4 bytes.
        if (got == w && !bands.empty() && bands[0]) {
            if (rgb)
                deliver_bilevel_rgb(h, words.data(), bands, w, true);
            else
                std::memcpy(bands[0], words.data(), words.size() * 2);
        }
    } else {
        const int per_pixel = is_colour_form(s.digit) ? 3 : 1;
        std::vector<std::uint8_t> samples(std::size_t(w) * std::size_t(per_pixel));
        const int count = w * per_pixel;
        const int n = is_ascii(s.digit) ? read_ascii(h, s, samples.data(), count)
                                        : read_raw(h, s, samples.data(), count);
        got = n / per_pixel;
        if (got == w) {
            deliver_bands(samples.data(), w, per_pixel, bands);
            // deliver_bands has put the grey samples in bands[0] by now; deliver_indexed_line
            // takes them from there for a caller with three colour buffers.
            if (per_pixel == 1 && rgb) deliver_indexed_line(h, bands, band_count, w);
        }
    }
    if (got != w) {
        // A reader that met a bad character has already set a status, and this more general error
        // must not replace it.
        if (h.status == 0) fail(h, status::read_failed, unit_get, __LINE__, "pnm line");
        return got == 0 ? 0 : got;
    }
    ++h.current_line;
    return w;
}

int pnm_getrleline(CFILE& h, int, std::uint16_t* runs) {
    pnm_specs& s = specs(h);
    const int line = h.current_line;
    const std::int64_t at = s.reader ? s.reader->position() : 0;
    const std::size_t w = std::size_t(h.width);
    // A bilevel line arrives as whole 16-bit words, so a one-pixel line needs 2 bytes. The two
    // spare bytes cover that.
    std::vector<std::uint8_t> r(w + 2), g(w + 2), b(w + 2);
    std::uint8_t* three[3] = {r.data(), g.data(), b.data()};
    const bool colour = is_colour_form(s.digit);
    if (h.slots.Getline(h, colour ? 3 : 1, Bands(three, colour ? 3 : 1)) != h.width) return 0;
    std::int32_t size = h.run_buffer_size;
    const std::int32_t given = size;
    int converted = 0;
    if (colour)
        converted = cfl_rgb_to_runs(size, h.width, r.data(), g.data(), b.data(),
                                    reinterpret_cast<std::uint8_t*>(runs));
    else if (is_bilevel_form(s.digit))
        converted = cfl_bits_to_runs_n(size, h.width, reinterpret_cast<const std::uint16_t*>(r.data()), runs);
    else
        converted = cfl_bytes_to_runs(size, h.width, r.data(), runs);
    // The runs did not fit. The reader and the line number return to their values on entry so that
    // the caller can read the same line again with a larger buffer.
    if (converted < h.width) {
        fail(h, status::run_buffer_small, unit_get, __LINE__, "pnm runs");
        s.reader->seek(at);
        h.current_line = line;
        // Estimates the size needed from the share that fitted: a size of 100 that held 319 of 640
        // pixels gives 100 * 640 / 320 = 200. Adding 1 avoids a division by zero when nothing
        // fitted, and the 64-bit product avoids overflow.
        h.run_buffer_size = static_cast<std::int32_t>(std::int64_t(given) * h.width / (converted + 1));
        return 0;
    }
    h.run_buffer_size = size;
    return h.width;
}

int pnm_seek(CFILE& h, int line) {
    h.status = 0;
    pnm_specs& s = specs(h);
    if ((h.flags & flag::squetch) && h.squetch) {
        line = squetch_seek(h, line);
        if (line < 0) return fail(h, status::past_end, unit_pos, __LINE__, "PNM squetch"), 1;
    }
    if (line < 0 || line >= h.height) return fail(h, status::past_end, unit_pos, __LINE__, "pnm seek"), 1;
    if (!s.reader) s.reader.emplace(h);
    const std::int64_t recorded = h.line_offsets[std::size_t(line)];
    if (recorded != 0 || line == 0) {
        s.reader->seek(line == 0 ? h.line_offsets[0] : recorded);
        h.current_line = line;
        return 0;
    }
    // Read forward from the last recorded line before it.
    int from = line;
    while (from > 0 && h.line_offsets[std::size_t(from)] == 0)
        --from;
    s.reader->seek(h.line_offsets[std::size_t(from)]);
    h.current_line = from;
    const std::size_t w = std::size_t(h.width) + 16;
    std::vector<std::uint8_t> r(w), g(w), b(w);
    std::uint8_t* three[3] = {r.data(), g.data(), b.data()};
    const int count = is_colour_form(s.digit) ? 3 : 1;
    // The flags must be put back on both ways out of the loop, or the handle would lose its
    // squetch setting.
    const std::uint32_t saved = h.flags;
    h.flags &= ~flag::squetch;
    while (h.current_line < line)
        if (pnm_get_line(h, count, Bands(three, std::size_t(count))) != h.width) {
            h.flags = saved;
            return 1;
        }
    h.flags = saved;
    return 0;
}

int pnm_put_line(CFILE& h, int band_count, Bands bands) {
    pnm_specs& s = specs(h);
    if (s.digit < 1 || s.digit > 6)
        return fail(h, status::bad_data, unit_put, __LINE__, "Invalid file format for pnm"), 0;
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_put, __LINE__, "pnm"), 0;
    if (h.current_line >= h.height) return fail(h, status::past_end, unit_put, __LINE__, "PNM putline"), 0;
    // Offsets are kept relative to the start of the image, hence the subtraction of header_offset.
    if (h.io_handle && std::size_t(h.current_line) < h.line_offsets.size())
        h.line_offsets[std::size_t(h.current_line)] = h.io_handle->io_tell() - h.header_offset;
    const int w = h.width;
    const std::uint8_t* r = bands[0];
    // A missing band of a colour line repeats the first (a grey line).
    const std::uint8_t* g = band_count >= 3 && bands.size() >= 3 && bands[1] ? bands[1] : r;
    const std::uint8_t* b = band_count >= 3 && bands.size() >= 3 && bands[2] ? bands[2] : r;
    std::vector<std::uint8_t> out;
    const auto* words = reinterpret_cast<const std::uint16_t*>(r);
    // Pixel 0 is the top bit of the first word. Pixel 18 is words[1] shifted right by 13.
    auto bit = [&](int x) { return (words[x >> 4] >> (15 - (x & 15))) & 1; };
    switch (s.digit) {
    case 1:
        for (int x = 0; x < w; ++x) {
            out.push_back(bit(x) ? '0' : '1'); // a set bit is white
            out.push_back((x + 1) % 32 == 0 ? '\n' : ' ');
        }
        out.push_back('\n');
        break;
    case 2:
        for (int x = 0; x < w; ++x) {
            const std::string t = padded(r[x]);
            out.insert(out.end(), t.begin(), t.end());
            if ((x + 1) % 16 == 0) out.push_back('\n');
        }
        if (w % 16 != 15) out.push_back('\n');
        break;
    case 3:
        for (int x = 0; x < w; ++x) {
            for (const std::uint8_t* band : {r, g, b}) {
                const std::string t = padded(band[x]);
                out.insert(out.end(), t.begin(), t.end());
            }
            if ((x + 1) % 6 == 0) out.push_back('\n');
        }
        if (w % 6 != 5) out.push_back('\n');
        break;
    case 4:
        out.resize(std::size_t((w + 7) / 8));
        bilevel_to_packed(words, out.data(), w, true);
        // Clears the padding bits after the last pixel. For a width of 10, 0xFF00 >> 2 leaves 0xC0
        // in the low byte, so the two real pixels are kept.
        if (w % 8) out.back() = std::uint8_t(out.back() & (0xFF00u >> (w % 8)));
        break;
    case 5:
        out.assign(r, r + w);
        break;
    default:
        out.resize(std::size_t(w) * 3);
        for (int x = 0; x < w; ++x)
            out[std::int64_t{3} * x] = r[x], out[3u * x + 1] = g[x], out[3u * x + 2] = b[x];
        break;
    }
    // Unlike pnm_get_line, this function does not advance current_line itself.
    return write_all(h, out, unit_put, __LINE__) ? w : 0;
}

} // namespace cfl::pnm

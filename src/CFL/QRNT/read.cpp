// Line decoders, positioning and tile reading of the format.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "CFL/CCITT/ccitt.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/QRNT/qrnt.hpp"

namespace cfl::qrnt {
namespace {

// Turns the coded lines and tiles of an image into caller-supplied band buffers, and moves the
// file to a wanted line. The decoders are templates over a byte source, so the same code reads
// from the file stream or from a segment or tile held in memory. Decoding takes the image size,
// line number and flags from the handle, which tile reading overrides for a while and then
// restores. In line-header mode the header of the next stored segment is read ahead into the
// state, so a seek must reload it. Line offsets gathered while reading let later seeks start close
// to their target.
constexpr std::string_view unit_get = "CFL/QRNT/getline";
constexpr std::string_view unit_pos = "CFL/QRNT/position";
constexpr std::uint16_t no_more_lines = 0xFFFF;

// Coded bytes from the handle's stream, whose image data ends at `end` (a file position).
struct StreamSrc {
    Stream& io;
    std::int64_t end = std::numeric_limits<std::int64_t>::max();
    int getc() { return io.io_getc(); }
    // Comparing with the distance left avoids adding a large claimed size to the position. With
    // the default end the test sets no practical limit.
    bool holds(std::int64_t n) { return n <= end - io.io_tell(); }
    bool read(void* p, std::size_t n) { return io.io_read(p, 1, n) == n; }
    bool skip(std::int64_t n) { return io.io_seek(n, SeekFrom::current) == 0; }
    std::int64_t tell() { return io.io_tell(); }
};

// Coded bytes held in memory (a segment or a tile).
struct MemSrc {
    // A view of bytes owned by the caller, which must outlive the source.
    const std::uint8_t* p;
    std::size_t n;
    std::size_t at = 0;
    int getc() { return at < n ? p[at++] : -1; }
    bool read(void* out, std::size_t k) {
        // Since at stays within n, n - at cannot wrap. A failed read moves to the end, so a
        // decoder that carries on gets no stray bytes from the middle of a record.
        if (k > n - at) {
            at = n;
            return false;
        }
        std::memcpy(out, p + at, k);
        at += k;
        return true;
    }
    bool skip(std::int64_t k) {
        // Skipping backwards is refused here, unlike in the stream source, and counts as the end
        // of the data.
        if (k < 0 || static_cast<std::uint64_t>(k) > n - at) return at = n, false;
        at += static_cast<std::size_t>(k);
        return true;
    }
    std::int64_t tell() { return static_cast<std::int64_t>(at); }
    bool holds(std::int64_t k) { return k >= 0 && static_cast<std::uint64_t>(k) <= n - at; }
};

// Where the image data of a file only read ends, for the stream's reads; a file also written may
// still grow, so it has no end.
StreamSrc stream_src(CFILE& h) {
    // The end is a position in the whole file, so the offset at which the image's header starts is
    // added to the image's own byte count.
    const qrn_state& s = state(h);
    StreamSrc src{*h.io_handle};
    if (h.may_read() && !h.may_write() && s.file_bytes > 0) src.end = h.header_offset + s.file_bytes;
    return src;
}

// A line whose data is not in the file: fails with the data-end status, so that a claimed size far
// beyond the data is not handed out line after line.
std::int64_t data_ended(CFILE& h) {
    fail(h, status::past_end, unit_get, __LINE__, "line data");
    return -1;
}

// Reads a 16-bit little-endian word as 0 to 65535, so that -1 can stand for the end of the data:
// bytes 34 12 (hex) give 0x1234. A lone last byte also gives -1.
template <typename Src> int word(Src& src) {
    const int a = src.getc();
    if (a < 0) return -1;
    const int b = src.getc();
    if (b < 0) return -1;
    return a | b << 8;
}

// Sets n samples from x on in a bilevel line of little-endian 16-bit words, where the leftmost
// sample is the top bit of its word. The high byte is stored second, so samples 0 to 7 lie in byte
// 1 and samples 8 to 15 in byte 0. Sample 17, for example, is bit 0x40 of byte 3. Bits are only
// turned on, so the line must be cleared beforehand.
void set_bits(std::uint8_t* line, std::int64_t x, std::int64_t n) {
    while (n > 0) {
        // At a word boundary with 16 or more samples left, both bytes are filled at once and byte
        // order does not matter.
        if ((x & 15) == 0 && n >= 16) {
            line[2 * (x >> 4)] = 0xFF;
            line[2 * (x >> 4) + 1] = 0xFF;
            x += 16;
            n -= 16;
            continue;
        }
        const std::size_t byte = static_cast<std::size_t>(2 * (x >> 4) + ((x & 15) < 8 ? 1 : 0));
        line[byte] = static_cast<std::uint8_t>(line[byte] | (0x80 >> (x & 7)));
        ++x;
        --n;
    }
}

// The state of one line being decoded over its segments.
struct LineCtx {
    // Width of the line in samples, the limit the run decoders check before they write.
    std::int64_t w;
    std::int64_t x = 0; // next sample
    bool on = false;    // colour of the next bilevel run
    // Set when a run would pass the width. The offending run is not written; plain-line decoding
    // turns the flag into a failure.
    bool overshoot = false;
};

// Bilevel runs while the line has room (or the segment words last, when words >= 0).
template <typename Src> bool runs_bilevel(Src& src, LineCtx& c, std::uint8_t* line, std::int64_t words) {
    // Runs alternate between off and on, beginning with the colour in the context. With a word
    // count the loop is bounded by the segment, without one by the line's width.
    std::int64_t read_words = 0;
    while (words >= 0 ? read_words < words : c.x < c.w) {
        const int r = word(src);
        if (r < 0) return false;
        ++read_words;
        if (c.x + r > c.w) {
            c.overshoot = true;
            if (words < 0) return true;
            // The dropped run still switches the colour, so the runs after it in the segment keep
            // their own colours.
            c.on = !c.on;
            continue;
        }
        if (c.on && line) set_bits(line, c.x, r);
        c.x += r;
        c.on = !c.on;
    }
    // For a width of 10, the runs 4, 6 fill the line after two words, so a third is consumed here.
    // The runs 4, 3, 3 are already odd in number and nothing more is read. Without this step the
    // next line would start one word early.
    if (words < 0 && (read_words & 1) == 0) {
        // Stored lines hold an odd number of runs: the closing off run of 0 follows.
        if (word(src) < 0) return false;
    }
    return true;
}

// Value-count pairs (pairs words < 0: until the line is full).
template <typename Src>
bool runs_pairs(Src& src, LineCtx& c, std::uint8_t* out, bool wide, std::int64_t pairs, bool strict) {
    // A pair with count 0 does not move the position, so a line's loop may read more pairs than
    // there are visible runs; the end of the source still stops it.
    for (std::int64_t k = 0; pairs >= 0 ? k < pairs : c.x < c.w; ++k) {
        // Declarators in one declaration are evaluated left to right, so the value word is read
        // before the count word.
        const int v = word(src), n = word(src);
        if (v < 0 || n < 0) return false;
        if (c.x + n > c.w) {
            c.overshoot = true;
            // Strict mode, used for segments, reports a run past the width as a failure. For a
            // plain line the call succeeds and the caller looks at the overshoot flag instead.
            if (strict || pairs < 0) return !strict;
            continue;
        }
        if (out) {
            if (wide)
                for (std::int64_t i = 0; i < n; ++i) {
                    out[2 * (c.x + i)] = static_cast<std::uint8_t>(v);
                    out[2 * (c.x + i) + 1] = static_cast<std::uint8_t>(v >> 8);
                }
            else
                std::memset(out + c.x, v & 0xFF, static_cast<std::size_t>(n));
        }
        c.x += n;
    }
    return true;
}

// Runs packed in one word: the low b bits are the sample value and the bits above them the count.
// With b = 8, the word 0x0503 is five samples of 3. Samples take two bytes in the output once b is
// above 8. The loop runs until the line is full, so a source that ends sooner gives false.
template <typename Src> bool runs_packed(Src& src, LineCtx& c, std::uint8_t* out, int b) {
    const bool wide = b > 8;
    const int mask = (1 << b) - 1;
    while (c.x < c.w) {
        const int v = word(src);
        if (v < 0) return false;
        int n = v >> b;
        // A count of 0 means that it did not fit above the value and follows in a word of its own.
        // With b = 8, the words 0x0003 and 0x0190 give 400 samples of 3.
        if (n == 0) {
            n = word(src);
            if (n < 0) return false;
        }
        if (c.x + n > c.w) {
            c.overshoot = true;
            return true;
        }
        if (out) {
            if (wide)
                for (int i = 0; i < n; ++i) {
                    out[2 * (c.x + i)] = static_cast<std::uint8_t>(v & mask);
                    out[2 * (c.x + i) + 1] = static_cast<std::uint8_t>((v & mask) >> 8);
                }
            else
                std::memset(out + c.x, v & mask, static_cast<std::size_t>(n));
        }
        c.x += n;
    }
    return true;
}

// Colour runs (blue, green, red, count), each cut at the line's end; bytes < 0: until full.
template <typename Src>
bool runs_colour(Src& src, LineCtx& c, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b,
                 std::int64_t bytes) {
    // Counts coded bytes, not samples, because a segment's length is known in bytes while a plain
    // line is bounded by its width.
    std::int64_t used = 0;
    // A run takes four bytes. Segment lengths are even, so a tail of two bytes cannot hold a run
    // and is left as padding.
    while (bytes >= 0 ? bytes - used > 2 : c.x < c.w) {
        std::uint8_t q[4];
        if (!src.read(q, 4)) return false;
        used += 4;
        // Cutting the count means this decoder has no overshoot to report. With 5 samples of room
        // a run of 9 writes 5, and later runs in the segment are read but write nothing.
        const std::int64_t n = std::min<std::int64_t>(q[3], c.w - c.x);
        if (n > 0) {
            if (r) std::memset(r + c.x, q[2], static_cast<std::size_t>(n));
            if (g) std::memset(g + c.x, q[1], static_cast<std::size_t>(n));
            if (b) std::memset(b + c.x, q[0], static_cast<std::size_t>(n));
            c.x += n;
        }
    }
    return true;
}

// One band of modified run length; the samples produced, or -1 when the data ended early.
template <typename Src> std::int64_t mrl_band(Src& src, std::int64_t w, std::uint8_t* out) {
    // Returns w for a complete band, the smaller number reached when the source runs dry, and -2
    // when a packet would pass w. Callers that need a whole band must compare with w, not just
    // test for a negative result.
    std::int64_t x = 0;
    while (x < w) {
        const int code = src.getc();
        if (code < 0) return x;
        // A code below 0x80 is followed by that many literal samples. With no output buffer they
        // are skipped, so the source still ends at the next packet.
        if (code < 0x80) {
            if (x + code > w) return -2;
            if (out) {
                if (!src.read(out + x, static_cast<std::size_t>(code))) return x;
            } else if (!src.skip(code)) {
                return x;
            }
            x += code;
        } else {
            // Codes from 0x80 up repeat the next byte 256 - code times: 0xFE gives 2 copies and
            // 0x80 gives 128.
            const int n = 256 - code;
            const int v = src.getc();
            if (v < 0) return x;
            if (x + n > w) return -2;
            if (out) std::memset(out + x, v, static_cast<std::size_t>(n));
            x += n;
        }
    }
    return x;
}

// The next line header into the state; words to follow then counts data words, the line number
// counts from 0. False at the end of the data (the line number then says no more lines).
template <typename Src> bool header_step(CFILE& h, qrn_state& s, Src& src, bool first = false) {
    // The four words are gathered locally first. When the data ends partway, only the line number
    // in the state changes, and it becomes the marker that ends the segment loops.
    std::uint16_t v[4];
    for (auto& x : v) {
        const int r = word(src);
        if (r < 0) {
            s.line_header[2] = no_more_lines;
            return false;
        }
        x = static_cast<std::uint16_t>(r);
    }
    // A first line numbered 0: numbers count from 0 from now on.
    if (first && v[2] == 0) h.flags |= flag::driver_2000;
    // The stored length also counts the line number and offset words, so 12 stored means 10 data
    // words. A length below 2 would wrap to a huge unsigned value and is replaced by 0 on the next
    // line.
    s.line_header = {v[0], static_cast<std::uint16_t>(v[1] - 2), v[2], v[3]};
    if (v[1] < 2) s.line_header[1] = 0;
    if (!(h.flags & flag::driver_2000)) s.line_header[2] = static_cast<std::uint16_t>(v[2] - 1);
    return true;
}

// The result may be ignored because the state itself tells when no header could be read.
template <typename Src> void first_header(CFILE& h, qrn_state& s, Src& src, bool detect_zero) {
    header_step(h, s, src, detect_zero);
}

// The flag comes from qrn_detect_line_padding, which a rewind runs. Tiles are excluded, which also
// keeps the one-byte step back in the pixel case away from tiles held in memory.
bool pad_rule(const CFILE& h) {
    return (h.flags & flag::driver_4000) && !(h.flags & flag::tiled);
}

// Decodes one line into the buffers (nulls for bands not wanted). Returns the samples, or -1 when
// the data is malformed or cut short.
// A stored line without line headers: the pixels delivered, or -1.
template <typename Src>
std::int64_t decode_plain_line(CFILE& h, Src& src, std::uint8_t* const* b, int count) {
    qrn_state& s = state(h);
    const int type = s.data_type;
    const std::int64_t w = h.width;
    // Decoders test for null rather than for the band count, so an unwanted band is consumed from
    // the source but not stored.
    const auto band = [&](int i) { return i < count ? b[i] : nullptr; };
    LineCtx c{w};
    switch (type) {
    case data_type::bilevel:
    case data_type::bytes:
    case data_type::samples16:
    case data_type::samples32a:
    case data_type::samples32b:
    case data_type::samples64a:
    case data_type::samples64b:
    case data_type::samples128: {
        const std::int64_t n = plain_line_bytes(type, w);
        if (band(0)) return src.read(band(0), static_cast<std::size_t>(n)) ? w : -1;
        return src.skip(n) ? w : -1;
    }
    case data_type::bilevel_runs:
        // The run decoder only turns bits on, so old contents must be cleared first. The line is
        // rounded up to whole 16-bit words: width 17 takes 4 bytes.
        if (band(0)) std::memset(band(0), 0, static_cast<std::size_t>((w + 15) / 16 * 2));
        if (!runs_bilevel(src, c, band(0), -1)) return -1;
        return c.overshoot ? -1 : c.x;
    case data_type::grey_runs:
        if (!runs_pairs(src, c, band(0), h.bits == 16, -1, false)) return -1;
        return c.overshoot ? -1 : c.x;
    case data_type::grey_runs_wide:
        if (!(h.bits >= 16 ? runs_pairs(src, c, band(0), true, -1, false)
                           : runs_packed(src, c, band(0), std::max(1, h.bits))))
            return -1;
        return c.overshoot ? -1 : c.x;
    case data_type::rgb_runs:
        if (!runs_colour(src, c, band(0), band(1), band(2), -1)) return -1;
        return c.x;
    case data_type::rgb_compressed:
    case data_type::grey_compressed:
    case data_type::rgba_compressed: {
        const int planes = type == data_type::grey_compressed ? 1 : bands_of_type(type);
        // The planes of a line follow one another, each coded on its own. One that gives fewer or
        // more than w samples leaves the start of the next plane unknown, so the line fails.
        for (int p = 0; p < planes; ++p) {
            const std::int64_t n = mrl_band(src, w, band(p));
            if (n != w) return -1;
        }
        return w;
    }
    case data_type::rgb:
    case data_type::rgba: {
        const int planes = bands_of_type(type);
        const std::int64_t n = w * planes;
        // Pixels are stored interleaved, so the line is read whole into the shared scratch buffer
        // and spread out: sample p of pixel x is at x * planes + p. With four planes, band 2 of
        // pixel 5 comes from byte 22.
        s.line_buffer.resize(static_cast<std::size_t>(n));
        if (!src.read(s.line_buffer.data(), static_cast<std::size_t>(n))) return -1;
        const std::uint8_t* d = s.line_buffer.data();
        for (int p = 0; p < planes; ++p)
            if (std::uint8_t* out = band(p))
                for (std::int64_t x = 0; x < w; ++x)
                    out[x] = d[x * planes + p];
        // An even byte count needs no padding.
        if (pad_rule(h) && (n & 1)) {
            const int pad = src.getc();
            if (pad > 0) src.skip(-1); // not a pad byte: the next line's first byte
        }
        return w;
    }
    default:
        fail(h, status::bad_data, unit_get, __LINE__, "data type");
        return -1;
    }
}

// One segment of a line-header line, its n data bytes in seg, into the bands; false when it does
// not fit the line. result becomes the pixels the line holds so far.
bool decode_segment(CFILE& h, const std::vector<std::uint8_t>& seg, std::int64_t offset, bool first,
                    LineCtx& c, std::uint8_t* const* b, int count, std::int64_t plane_bytes,
                    std::int64_t& result) {
    const int type = state(h).data_type;
    const std::int64_t w = h.width;
    const std::size_t n = seg.size();
    const bool bilevel = type == data_type::bilevel || type == data_type::bilevel_runs;
    const auto band = [&](int i) { return i < count ? b[i] : nullptr; };
    // Decoding through a bounded view of the segment keeps a bad run count from eating into the
    // next segment's header.
    MemSrc m{seg.data(), n};
    switch (type) {
    case data_type::bilevel:
    case data_type::bytes:
    case data_type::samples16:
    case data_type::samples32a:
    case data_type::samples32b:
    case data_type::samples64a:
    case data_type::samples64b:
    case data_type::samples128: {
        // The offset is in pixels and becomes a byte position. Bilevel offsets are rounded down to
        // a whole 16-pixel word, so offset 40 gives byte 4.
        const std::int64_t at = bilevel ? offset / 16 * 2 : offset * sample_bytes(type);
        std::int64_t k = static_cast<std::int64_t>(n);
        // Segments are counted in whole words, so a line of 101 bytes arrives as 102. The extra
        // byte is dropped before the bounds check, which would otherwise reject the line.
        if (at + k == plane_bytes + 1) --k; // the pad byte of an odd line
        if (at + k > plane_bytes) return false;
        if (band(0) && k > 0) std::memcpy(band(0) + at, seg.data(), static_cast<std::size_t>(k));
        // Taking the maximum keeps a segment for an earlier part of the line from lowering the
        // result. Bilevel bytes may cover more pixels than exist: 14 bytes cover 112, which a
        // width of 100 cuts to 100.
        result = std::max(result, bilevel ? std::min(w, (at + k) * 8) : (at + k) / sample_bytes(type));
        break;
    }
    case data_type::bilevel_runs:
        // The position moves forward over a gap, which keeps the zeros the caller wrote there, but
        // does not move back when segments overlap.
        if (first || offset > c.x) c.x = std::max<std::int64_t>(c.x, offset);
        // The runs of a segment begin with an off run again, whatever colour the previous segment
        // ended on.
        c.on = false;
        if (!runs_bilevel(m, c, band(0), static_cast<std::int64_t>(n / 2))) return false;
        result = c.x;
        break;
    case data_type::grey_runs:
    case data_type::grey_runs_wide:
        if (type == data_type::grey_runs || h.bits >= 16) {
            c.x = std::max<std::int64_t>(c.x, offset);
            // A pair is four bytes, hence n / 4; leftover bytes are ignored.
            if (!runs_pairs(m, c, band(0), h.bits >= 16, static_cast<std::int64_t>(n / 4), true))
                return false;
        } else if (!runs_packed(m, c, band(0), std::max(1, h.bits))) {
            return false;
        }
        result = c.x;
        break;
    case data_type::rgb_runs:
        c.x = std::max<std::int64_t>(c.x, offset);
        if (!runs_colour(m, c, band(0), band(1), band(2), static_cast<std::int64_t>(n))) return false;
        result = c.x;
        break;
    case data_type::grey_compressed: {
        c.x = std::max<std::int64_t>(c.x, offset);
        // The decoder gets the room left on the line as its width and a pointer moved along to
        // match, so it can count from 0.
        const std::int64_t got = mrl_band(m, w - c.x, band(0) ? band(0) + c.x : nullptr);
        // Only a packet past the line's end is rejected. A segment that stops early keeps what it
        // gave, and the caller sees the shorter pixel count.
        if (got < 0) return false;
        c.x += got;
        result = c.x;
        break;
    }
    case data_type::rgb: {
        // Word padding can leave one or two bytes after the last whole pixel; the division drops
        // them.
        const std::int64_t pixels = static_cast<std::int64_t>(n) / 3;
        if (offset + pixels > w) return false;
        for (std::int64_t i = 0; i < pixels; ++i)
            for (int p = 0; p < 3; ++p)
                if (band(p)) band(p)[offset + i] = seg[static_cast<std::size_t>(3 * i + p)];
        result = std::max(result, offset + pixels);
        break;
    }
    default:
        fail(h, status::bad_data, unit_get, __LINE__, "data type with line headers");
        return false;
    }
    return true;
}

// A line stored with line headers, segment by segment: the pixels delivered, or -1.
template <typename Src>
std::int64_t decode_headed_line(CFILE& h, Src& src, std::uint8_t* const* b, int count) {
    qrn_state& s = state(h);
    const int type = s.data_type;
    const std::int64_t w = h.width;
    const auto band = [&](int i) { return i < count ? b[i] : nullptr; };
    // One context serves the whole line, so a later segment continues from where the previous one
    // stopped.
    LineCtx c{w};
    // Line-header mode: the next segment's header is in the state. Line numbers have 16 bits, so no
    // line beyond them is stored.
    if (h.current_line < 0 || h.current_line > 0xFFFF) return -1;
    const std::uint16_t line = static_cast<std::uint16_t>(h.current_line);
    const bool bilevel = type == data_type::bilevel || type == data_type::bilevel_runs;
    const int planes = bands_of_type(type);
    // Bytes one band needs for the line. It sizes the clearing below and is also the limit against
    // which decode_segment checks plain segments.
    const std::int64_t plane_bytes =
        bilevel ? (w + 15) / 16 * 2
                : w * (type == data_type::grey_runs && h.bits == 16 ? 2 : sample_bytes(type));
    // With more than 8 bits these runs write two bytes a sample, so both are cleared. Clearing has
    // to come before the early returns: an absent line is reported as full width and relies on
    // these zeros, as do gaps between segments.
    if (type == data_type::grey_runs_wide && h.bits > 8)
        for (int p = 0; p < planes; ++p)
            if (band(p)) std::memset(band(p), 0, static_cast<std::size_t>(2 * w));
    for (int p = 0; p < planes; ++p)
        if (band(p)) std::memset(band(p), 0, static_cast<std::size_t>(plane_bytes));
    // The data ended before this line, or the next stored segment is not all in the file: lines
    // before it would be zeros read from nothing.
    if (s.line_header[2] == no_more_lines) return data_ended(h);
    if (!src.holds(2 * std::int64_t{s.line_header[1]})) return data_ended(h);
    if (s.line_header[2] > line) return w;  // absent from the file: zeros
    if (s.line_header[2] < line) return -1; // out of order
    std::vector<std::uint8_t>& seg = s.line_buffer;
    std::int64_t result = 0;
    bool first = true;
    // A line may be split over several segments with the same number. The loop ends when the
    // header read ahead names another line or the end marker.
    while (s.line_header[2] == line) {
        const std::size_t n = 2 * static_cast<std::size_t>(s.line_header[1]);
        const std::int64_t offset = s.line_header[3];
        seg.resize(n);
        if (n > 0 && !src.read(seg.data(), n)) return -1;
        if (!decode_segment(h, seg, offset, first, c, b, count, plane_bytes, result)) return -1;
        first = false;
        // Leaves the header of the next line in the state, where the next call expects it. The
        // line number in the handle is advanced by the callers, not here.
        header_step(h, s, src);
    }
    return result;
}

// The flag is looked up on each call, which lets tile reading switch it off to have a block
// decoded as plain lines.
template <typename Src> std::int64_t decode_line(CFILE& h, Src& src, std::uint8_t* const* b, int count) {
    return (h.flags & flag::line_headers) ? decode_headed_line(h, src, b, count)
                                          : decode_plain_line(h, src, b, count);
}

bool multi_band(int type) {
    return type == data_type::rgb_runs || type == data_type::rgb_compressed || type == data_type::rgb ||
           type == data_type::jpeg_rgb || type == data_type::jpeg_rgba ||
           type == data_type::rgba_compressed || type == data_type::rgba;
}

} // namespace

// Reads one line from the stream into the buffers with the temporaries and checks of a line read.
int qrn_read_line(CFILE& h, int count, Bands bands) {
    // Returns the samples delivered, or 0 on failure. The current line number moves on in either
    // case, so a caller that wants to read the same line again must set it back.
    qrn_state& s = state(h);
    const int type = s.data_type;
    std::uint8_t* b[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < count && i < 4 && static_cast<std::size_t>(i) < bands.size(); ++i)
        b[i] = bands[static_cast<std::size_t>(i)];
    if (type == data_type::ccitt_g3 || type == data_type::ccitt_g4) {
        // The image is decoded whole at its first line; lines then come from the decoded runs.
        const bool usable = h.line_state && !(h.flags & flag::tiled) && !(h.flags & flag::line_headers);
        // Decoding goes through a local buffer with a spare word, so the coded image advances even
        // when the caller gave no first band.
        std::vector<std::uint16_t> words(static_cast<std::size_t>(h.width + 15) / 16 + 1, 0);
        const int got = !usable                       ? 0
                        : type == data_type::ccitt_g4 ? citg4_get_line(h, words.data())
                                                      : citg3_get_line(h, words.data());
        ++h.current_line;
        if (got != h.width) {
            if (h.status == 0)
                fail(h, usable ? status::read_failed : status::unsupported, unit_get, __LINE__, "CCITT line");
            return 0;
        }
        if (b[0]) std::memcpy(b[0], words.data(), static_cast<std::size_t>(h.width + 15) / 16 * 2);
        return h.width;
    }
    if (is_jpeg_type(type)) {
        // The image is decoded whole at its first line; lines then come from memory.
        const int got = (h.flags & flag::tiled) ? 0 : get_jpeg_line(h, count, bands);
        ++h.current_line;
        if (got != h.width) {
            if (h.status == 0) fail(h, status::unsupported, unit_get, __LINE__, "JPEG line");
            return 0;
        }
        return got;
    }
    const int planes = bands_of_type(type);
    std::vector<std::uint8_t> temp;
    if (multi_band(type) && count >= 2) {
        // For colour types read with two or more bands, null entries among the requested ones are
        // pointed at temporary planes laid end to end, each h.width bytes long.
        temp.assign(static_cast<std::size_t>(h.width) * static_cast<std::size_t>(planes), 0);
        for (int p = 0; p < planes && p < count; ++p)
            if (!b[p]) b[p] = temp.data() + static_cast<std::size_t>(h.width) * static_cast<std::size_t>(p);
    }
    StreamSrc src = stream_src(h);
    const std::int64_t got = decode_line(h, src, b, std::min(count, 4));
    ++h.current_line;
    // With line headers, a run-coded line of width 100 that yields 60 samples returns 60 and the
    // rest stays zero. The same line without headers fails, because its successor's start could
    // not be relied on.
    if (got != h.width) {
        // A line that gave some samples stands with a warning; one that gave none is a failed line.
        const bool warn_only = got > 0 && (h.flags & flag::line_headers) && type >= data_type::bilevel_runs &&
                               type != data_type::rgb;
        if (warn_only) {
            if (cfl_debug() != 0)
                cfl_report_error(h.status, unit_get, __LINE__,
                                 "cfl_get_line:WARNING - data size doesn't match data size in header.");
        } else {
            if (h.status == 0) h.status = status::read_failed;
            if (cfl_debug() != 0) cfl_report_error(h.status, unit_get, __LINE__, "line");
            return 0;
        }
    }
    // Single-plane types decode into the first buffer only, so a request for three bands hands all
    // three buffers to cfl_expand_line afterwards.
    const bool expandable = planes == 1 && !is_bilevel_type(type) && sample_bytes(type) == 1 && h.bits <= 8;
    if (expandable && count == 3 && b[0] && b[1] && b[2]) cfl_expand_line(h, b[0], b[1], b[2], h.width);
    return static_cast<int>(got);
}

namespace {

// The position of the line about to be read: in line-header mode its header was read already.
std::int64_t line_position(CFILE& h) {
    // A line header is four 16-bit words, so 8 bytes are taken off: with the stream at 1032, the
    // line's header began at 1024.
    return h.io_handle->io_tell() - ((h.flags & flag::line_headers) ? 8 : 0);
}

// To be called after the current line has been advanced, so what it stores is the start of the
// line to be read next.
void note_offset(CFILE& h) {
    if (h.flags & flag::tiled) return;
    const std::size_t at = static_cast<std::size_t>(h.current_line);
    // An entry is added only when the table already reaches exactly up to this line, so entry k is
    // the start of line k with no holes. After lines have been jumped over the table stops growing
    // until reading resumes from its end.
    if (h.current_line < h.height && h.line_offsets.size() == at) h.line_offsets.push_back(line_position(h));
}

// Decodes forward to the target line, recording offsets.
int qrn_skip_lines(CFILE& h, int target) {
    // Returns 0 when the target line is reached and 1 on failure with the status set. Lines are
    // decoded with null buffers, because the length of a coded line is known only after going
    // through it.
    qrn_state& s = state(h);
    const int planes = bands_of_type(s.data_type);
    std::vector<std::uint8_t*> none(static_cast<std::size_t>(planes), nullptr);
    StreamSrc src = stream_src(h);
    const std::int64_t file_end = h.header_offset + s.file_bytes;
    while (h.current_line < target) {
        // Lines absent from a line-header file are zeros: they are passed over without reading.
        if ((h.flags & flag::line_headers) && !(h.flags & flag::tiled) && s.line_header[2] != no_more_lines &&
            s.line_header[2] > h.current_line) {
            if (!src.holds(2 * std::int64_t{s.line_header[1]})) return data_ended(h), 1;
            h.current_line = std::min<int>(target, s.line_header[2]);
            continue;
        }
        std::uint8_t* const* b = none.data();
        const std::int64_t before = h.io_handle->io_tell();
        const std::int64_t got = decode_line(h, src, b, planes);
        ++h.current_line;
        // Lines of fixed size are passed over by seeking, which does not notice the end of the data
        // (a read-only stream stops its seeks at the end): every stored line takes some bytes.
        const std::int64_t after = h.io_handle->io_tell();
        // Compares stream positions because a skip that did not move would otherwise count as a
        // line read. Header mode is exempt and detects the end through its header and the size
        // check.
        const bool stalled = !(h.flags & flag::line_headers) && after <= before;
        if (got < 0 || after > file_end || stalled) {
            if (h.status == 0) h.status = status::read_failed;
            return 1;
        }
        note_offset(h);
    }
    return 0;
}

// A CCITT tile is one coded stream of the tile's (cut) size, decoded whole; 1, or 0 with the status.
int get_ccitt_tile(CFILE& h, int count, Bands bands, std::int64_t at, std::int32_t size, std::int32_t tw,
                   std::int32_t th) {
    // Lends the handle to the CCITT line decoders by giving it the tile's size, then puts back the
    // image's values. Between saving and restoring there must be no early return, which is why a
    // failed row ends the loop through ok.
    const int type = state(h).data_type;
    if (h.flags & flag::line_headers) {
        fail(h, status::bad_data, unit_get, __LINE__, "CCITT tile with line headers");
        return 0;
    }
    // The decoding state is created at the first CCITT tile and kept on the handle for later ones.
    if (!h.line_state && cfl_init_line_state(h) != 0) {
        fail(h, status::no_memory, unit_get, __LINE__, "CCITT state");
        return 0;
    }
    cfl_line_state& ls = *h.line_state;
    cfl_tile_desc& t = *h.tile_desc;
    t.tile_coded_size = size;
    // Marks earlier decoded lines as stale, so the first row asked for decodes this tile.
    ls.decoding_pending = true;
    const std::int32_t strip_lines = ls.strip_lines;
    ls.strip_lines = -1; // a tile is one strip
    seek_image(h, at);
    const std::int32_t width = h.width, height = h.height, line = h.current_line;
    h.width = tw;
    h.height = th;
    std::uint8_t* out = count > 0 && !bands.empty() ? bands[0] : nullptr;
    const std::int64_t tile_line = tile_line_bytes(h);
    std::vector<std::uint16_t> words(static_cast<std::size_t>(tw + 15) / 16 + 1, 0);
    bool ok = true;
    for (std::int32_t y = 0; y < th && ok; ++y) {
        // The line decoders take the row from the handle, so here it counts rows within the tile.
        h.current_line = y;
        const int got =
            type == data_type::ccitt_g4 ? citg4_get_line(h, words.data()) : citg3_get_line(h, words.data());
        ok = got == tw;
        // Rows are placed tile_line bytes apart, while only the words covering the cut width are
        // copied: a width of 40 copies 6 bytes.
        if (ok && out)
            std::memcpy(out + tile_line * y, words.data(), static_cast<std::size_t>(tw + 15) / 16 * 2);
    }
    h.width = width;
    h.height = height;
    h.current_line = line;
    ls.strip_lines = strip_lines;
    ls.decoding_pending = true; // the next tile, or the next line read, decodes afresh
    if (!ok) {
        if (h.status == 0) fail(h, status::read_failed, unit_get, __LINE__, "CCITT tile");
        return 0;
    }
    return 1;
}

// Odd-width type 28 files may carry a pad byte after every line.
void qrn_detect_line_padding(CFILE& h) {
    qrn_state& s = state(h);
    // Cleared first so that a result from an earlier rewind does not survive.
    h.flags &= ~flag::driver_4000;
    if (s.data_type != data_type::rgb || !(h.width & 1) || (h.flags & flag::tiled)) return;
    // Padding is recognised by size alone: one extra byte for each line. At width 101 and height
    // 50 the samples take 15150 bytes, so 15200 bytes of data set the flag.
    const std::int64_t d = s.file_bytes - header_length(s);
    const std::int64_t size = std::int64_t(h.width) * h.height * 3;
    if (d - h.height == size) h.flags |= flag::driver_4000;
}

} // namespace

// Reads straight from the stream: unlike qrn_getline it makes no handle checks, ignores tiling and
// resampling through squetch, and records no line offset.
int qrn_get_line(CFILE& h, int count, Bands bands) {
    h.status = 0;
    if (count != 1 && count != 3 && count != 4) {
        fail(h, status::feature_qrnt, unit_get, __LINE__, "band count");
        return 0;
    }
    return qrn_read_line(h, count, bands);
}

int qrn_getline(CFILE& h, int count, Bands bands) {
    h.status = 0;
    if (count != 1 && count != 3 && count != 4) {
        fail(h, status::feature_qrnt, unit_get, __LINE__, "band count");
        return 0;
    }
    getline_error_check(h);
    if (h.status) return 0;
    // Squetch is tested before tiling, so a tiled file with an active squetch also takes this
    // path.
    if ((h.flags & flag::squetch) && h.squetch) return cfl_squetch_line(h, count, bands);
    if (h.flags & flag::tiled) return getlinefromtile_default(h, count, bands);
    const int r = qrn_read_line(h, count, bands);
    // After a failed read the stream need not stand at the start of a line, so its position is not
    // recorded.
    if (r) note_offset(h);
    return r;
}

void qrn_rewind(CFILE& h) {
    qrn_state& s = state(h);
    if (!(h.flags & flag::tiled)) {
        const std::int64_t start = header_length(s) + overview_data_offset(s, h.active_overview);
        seek_image(h, start);
        if ((h.flags & flag::line_headers) && h.may_read()) {
            StreamSrc src = stream_src(h);
            // The first header must be in the state before a line is decoded. This is also where
            // numbering from 0 is recognised.
            first_header(h, s, src, true);
        }
        if (h.may_read() && h.line_offsets.empty()) h.line_offsets.push_back(h.header_offset + start);
        // The test measures the data of the whole file against the main image's size, so it is not
        // made for an overview.
        if (h.may_read() && h.active_overview < 0) qrn_detect_line_padding(h);
    }
    h.current_line = 0;
}

// Fills the offset table by arithmetic where lines have a fixed size, so that seeks need no
// decoding. Returns 0 also when there is nothing to do, and 1 if memory runs out.
int qrn_randomize(CFILE& h) {
    qrn_state& s = state(h);
    const int type = s.data_type;
    if ((h.flags & flag::tiled) || type == data_type::ccitt_g3 || type == data_type::ccitt_g4 ||
        is_jpeg_type(type) || h.line_offsets.size() > 1)
        return 0;
    const std::int64_t first =
        h.header_offset + header_length(s) + overview_data_offset(s, h.active_overview);
    std::int64_t step = 0;
    if (!(h.flags & flag::line_headers) && type >= data_type::bytes && type <= 8)
        step = line_bytes(h, h.width);
    try {
        h.line_offsets.assign(step > 0 ? static_cast<std::size_t>(std::max(1, h.height)) : 1, first);
    } catch (const std::bad_alloc&) {
        fail(h, status::no_memory, unit_pos, __LINE__, "Randomize");
        set_last_status(h.status);
        return 1;
    }
    for (std::size_t k = 1; k < h.line_offsets.size(); ++k)
        h.line_offsets[k] = h.line_offsets[k - 1] + step;
    cfl_rewind(h);
    return 0;
}

// Returns 0 with the current line set, or 1 on failure. In a tiled file no stream movement is
// needed and only the number changes.
int qrn_seek(CFILE& h, int n) {
    h.status = 0;
    if (h.flags & flag::tiled) {
        if ((h.flags & flag::squetch) && h.squetch) {
            const int line = squetch_seek(h, n);
            if (line < 0) return 1;
            h.current_line = line;
            return 0;
        }
        h.current_line = n;
        return 0;
    }
    if ((h.flags & flag::squetch) && h.squetch) {
        // From here on n is the line that squetch_seek gave back, not the one the caller asked
        // for.
        n = squetch_seek(h, n);
        if (n < 0) return 1;
    } else if (n < 0 || n >= h.height) {
        fail(h, status::past_end, unit_pos, __LINE__, "Qrnt seek");
        return 1;
    }
    const int type = state(h).data_type;
    if (is_jpeg_type(type)) {
        h.current_line = n;
        return 0;
    }
    if (type == data_type::ccitt_g3 || type == data_type::ccitt_g4) {
        // Lines come from the decoded image: only the line number moves.
        if (n == 0 && !(h.line_state && !h.line_state->decoding_pending)) qrn_rewind(h);
        h.current_line = n;
        return 0;
    }
    if (n == 0) {
        qrn_rewind(h);
        return 0;
    }
    const std::size_t at = static_cast<std::size_t>(n);
    // In header mode the seek lands on the line's header, which has to be read into the state
    // before the line can be decoded.
    if (at < h.line_offsets.size()) {
        h.io_handle->io_seek(h.line_offsets[at], SeekFrom::start);
        if (h.flags & flag::line_headers) {
            StreamSrc src = stream_src(h);
            header_step(h, state(h), src);
        }
        h.current_line = n;
        return 0;
    }
    // From the last line whose position is known.
    if (h.current_line < 0 || static_cast<std::size_t>(h.current_line) >= h.line_offsets.size() ||
        h.current_line > n || h.line_offsets.size() - 1 > static_cast<std::size_t>(h.current_line)) {
        const int from = static_cast<int>(h.line_offsets.size()) - 1;
        if (from <= 0) {
            qrn_rewind(h);
        } else {
            h.io_handle->io_seek(h.line_offsets[static_cast<std::size_t>(from)], SeekFrom::start);
            if (h.flags & flag::line_headers) {
                StreamSrc src = stream_src(h);
                header_step(h, state(h), src);
            }
            h.current_line = from;
        }
    }
    return qrn_skip_lines(h, n);
}

std::int64_t qrn_image_offset(CFILE& h) {
    // Flushes pending output first; the zero-length relative seek leaves the position where it
    // was. The result is a file position, not an offset from the image's header.
    h.io_handle->io_flush();
    h.io_handle->io_seek(0, SeekFrom::current);
    return h.header_offset + header_length(state(h));
}

int qrn_get_tile(CFILE& h, int count, Bands bands, std::int32_t*) {
    h.status = 0;
    gettile_error_check(h);
    if (h.status) return 0;
    qrn_state& s = state(h);
    cfl_tile_desc& t = *h.tile_desc;
    // For a tile read the handle's current line holds the tile number. It is advanced once the
    // directory entry has been found, even if the tile then fails to decode.
    const int tile = h.current_line;
    const std::size_t e = tile_dir_head + 12 * static_cast<std::size_t>(tile);
    // A negative tile number gives a meaningless e after the cast, so the sign is tested before e
    // is looked at.
    if (tile < 0 || e + 12 > t.tile_directory.size()) {
        fail(h, status::past_end, unit_get, __LINE__, "tile");
        return 0;
    }
    const std::uint8_t* entry = t.tile_directory.data() + e;
    const auto rd = [entry](int k) {
        const std::uint8_t* p = entry + std::int64_t{4} * k;
        // The top byte is widened to unsigned before the shift, so it does not shift into the sign
        // of an int. An offset with its top bit set comes out negative and is handled like an
        // unstored tile.
        return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24);
    };
    const std::int32_t offset = rd(0), size = rd(1), fill = rd(2);
    const int planes = bands_of_type(s.data_type);
    const std::int64_t tile_line = tile_line_bytes(h);
    const std::size_t plane = static_cast<std::size_t>(tile_line * t.tile_height);
    ++h.current_line;
    // A tile without stored data is filled with a constant taken from its directory entry.
    if (offset <= 0) {
        for (int p = 0; p < planes && p < count && static_cast<std::size_t>(p) < bands.size(); ++p) {
            if (!bands[static_cast<std::size_t>(p)]) continue;
            int v = fill & 0xFF;
            if (is_bilevel_type(s.data_type))
                v = (fill & 0xFF) ? 0xFF : 0;
            else if (planes >= 3)
                v = p < 3 ? (fill >> (16 - 8 * p)) & 0xFF : 0;
            std::memset(bands[static_cast<std::size_t>(p)], v, plane);
        }
        t.tile_coded_size = 0;
        return 1;
    }
    // At least 1, so the divisions below cannot divide by zero.
    const int across = std::max(1, t.tiles_across);
    const int col = tile % across, row = tile / across;
    // Tiles at the right and bottom edges are cut to the image: at width 1000 with tiles of 256,
    // column 3 has 232 samples.
    const std::int32_t tw = static_cast<std::int32_t>(
        std::min<std::int64_t>(t.tile_width, std::int64_t(h.width) - std::int64_t(col) * t.tile_width));
    const std::int32_t th = static_cast<std::int32_t>(
        std::min<std::int64_t>(t.tile_height, std::int64_t(h.height) - std::int64_t(row) * t.tile_height));
    const std::int64_t data = header_length(s);
    // A size from the file is trusted only within the file and, for plain tiles, within the tile.
    const bool plain = s.data_type < data_type::bilevel_runs;
    // The check comes before the buffer is allocated, and the sum is widened so it cannot
    // overflow. Plain tiles may add an 8-byte header per line and one pad byte: 256 lines of 256
    // bytes allow 67585.
    if (size <= 0 || offset + std::int64_t(size) > s.file_bytes - data ||
        (plain && size > static_cast<std::int64_t>(plane) + 8 * std::int64_t(t.tile_height) + 1)) {
        fail(h, status::read_failed, unit_get, __LINE__, "tile size");
        return 0;
    }
    if (is_jpeg_type(s.data_type)) {
        seek_image(h, data + offset);
        const int r = get_jpeg_tile(h, count, bands, size);
        if (r == 0 && h.status == 0) fail(h, status::read_failed, unit_get, __LINE__, "JPEG tile");
        return r == 0 ? 0 : 1;
    }
    if (s.data_type == data_type::ccitt_g3 || s.data_type == data_type::ccitt_g4)
        return get_ccitt_tile(h, count, bands, data + offset, size, tw, th);
    std::vector<std::uint8_t> coded(static_cast<std::size_t>(size));
    seek_image(h, data + offset);
    if (h.io_handle->io_read(coded.data(), 1, coded.size()) != coded.size()) {
        fail(h, status::read_failed, unit_get, __LINE__, "tile");
        return 0;
    }
    t.tile_coded_size = size;
    const std::int32_t width = h.width, height = h.height, line = h.current_line;
    h.width = tw;
    h.height = th;
    MemSrc src{coded.data(), coded.size()};
    const bool headers = (h.flags & flag::line_headers) != 0;
    // Plain tiles of full width are read as one block without line headers even if the file uses
    // them. Dropping the flag makes decode_line choose the plain decoder; the saved flags are put
    // back afterwards.
    const bool block = plain && static_cast<std::uint32_t>(tw) == t.tile_width;
    const std::uint32_t saved_flags = h.flags;
    if (block) h.flags &= ~flag::line_headers;
    std::uint8_t* b[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int p = 0; p < planes && p < count && static_cast<std::size_t>(p) < bands.size(); ++p)
        b[p] = bands[static_cast<std::size_t>(p)];
    // Headed lines are matched against the current line, and their numbers start afresh in each
    // tile.
    h.current_line = 0;
    // Passing false leaves the numbering flag as it is, whatever number the tile's first header
    // carries.
    if (headers && !block) first_header(h, s, src, false);
    bool ok = true;
    for (std::int32_t y = 0; y < th && ok; ++y) {
        std::uint8_t* rowp[4];
        for (int p = 0; p < 4; ++p)
            rowp[p] = b[p] ? b[p] + tile_line * y : nullptr;
        const std::int64_t got = decode_line(h, src, rowp, planes);
        // A headed, run-coded line may come out short, its missing samples staying zero, as in a
        // line read. Other lines must fill the tile's width exactly.
        ok = got == tw || (got >= 0 && headers && !block && s.data_type >= data_type::bilevel_runs);
        ++h.current_line;
    }
    // The handle describes the tile up to here, so it is restored before success or failure is
    // told apart.
    h.flags = saved_flags;
    h.width = width;
    h.height = height;
    h.current_line = line;
    if (!ok) {
        if (h.status == 0) fail(h, status::read_failed, unit_get, __LINE__, "tile data");
        return 0;
    }
    return 1;
}

} // namespace cfl::qrnt

namespace cfl::qrnt {

// Decodes a line to samples and codes it again as runs. Returns the width, or 0 if no runs are
// delivered. run_buffer_size holds the buffer's capacity in bytes on entry and the bytes used or
// needed on return.
int qrn_get_rle_line(CFILE& h, int, std::uint16_t* runs) {
    qrn_state& s = state(h);
    getline_error_check(h);
    if (h.status) return 0;
    if ((h.flags & flag::squetch) && h.squetch) return 0;
    const int type = s.data_type;
    const RunForm form = run_form(type);
    const bool tiled = (h.flags & flag::tiled) != 0;
    // Plain bilevel lines are not offered as runs, nor JPEG and the pixel types.
    if (form == RunForm::none || (type == data_type::bilevel && !tiled)) return 0;
    if (tiled && form == RunForm::colour) return 0;
    if (!runs) {
        fail(h, status::no_buffer, unit_get, __LINE__, "run buffer");
        return 0;
    }
    // Where the line starts, so that a caller whose buffer is too small reads the same line again.
    const std::int64_t at = h.io_handle->io_tell();
    // Reading a line replaces the state's header with that of the next one, so a copy is needed to
    // step back.
    const auto header = s.line_header;
    const int line = h.current_line;
    const std::size_t w = static_cast<std::size_t>(h.width);
    const bool wide = wide_runs(h, type);
    // Bilevel lines take whole 16-bit words, wide samples two bytes each and others one.
    std::vector<std::uint8_t> a(form == RunForm::bilevel ? (w + 15) / 16 * 2 : wide ? 2 * w : w), g, b;
    std::uint8_t* bands[3] = {a.data(), nullptr, nullptr};
    const bool colour = form == RunForm::colour;
    if (colour) {
        g.resize(w);
        b.resize(w);
        bands[1] = g.data();
        bands[2] = b.data();
    }
    const int count = colour ? 3 : 1;
    const std::span<std::uint8_t* const> buffers(bands, static_cast<std::size_t>(count));
    // A tiled file gives the line out of its buffered tile row, loaded once for all its lines.
    const int got = tiled ? getlinefromtile_default(h, count, buffers) : qrn_read_line(h, count, buffers);
    if (got == 0) return 0;
    std::vector<std::uint16_t> out;
    // The length word is a placeholder until the runs are known. The line number is written
    // counting from 1.
    if (h.flags & flag::line_headers) out = {line_header_id, 0, static_cast<std::uint16_t>(line + 1), 0};
    const std::size_t head = out.size();
    append_line_runs(form, a.data(), g.data(), b.data(), w, wide, out);
    // The length includes the number and offset words, the same 2 that header_step takes off: 10
    // run words are stored as 12. It is capped at what 16 bits can hold.
    if (head) out[1] = static_cast<std::uint16_t>(std::min<std::size_t>(out.size() - head + 2, 0xFFFF));
    const std::int64_t need = 2 * static_cast<std::int64_t>(out.size());
    if (need > h.run_buffer_size) {
        // Position, header and line number go back together; restoring only some of them would
        // make the repeated read decode the wrong line. A tiled file needs just the number.
        if (!tiled) {
            h.io_handle->io_seek(at, SeekFrom::start);
            s.line_header = header;
        }
        h.current_line = line;
        h.run_buffer_size = static_cast<std::int32_t>(std::min<std::int64_t>(need, INT32_MAX));
        fail(h, status::run_buffer_small, unit_get, __LINE__, tiled ? "getrleline from tiled" : "run buffer");
        return 0;
    }
    std::memcpy(runs, out.data(), static_cast<std::size_t>(need));
    h.run_buffer_size = static_cast<std::int32_t>(need);
    // Recorded only after delivery, when the current line really has moved on to the next.
    if (!tiled) note_offset(h);
    return h.width;
}

} // namespace cfl::qrnt

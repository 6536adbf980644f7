/*
 * Delivers one bitmap line per call, in file order, into the caller's band buffers. bmp_get_line
 * picks a reader from the format and the number of bands, then advances current_line even when the
 * read failed. Uncompressed lines have a fixed stored size, so their place in the file is
 * computed. Coded lines vary in length, so they are reached by decoding forward, with the specs
 * keeping the line the stream stands at and the line starts found so far.
 */
#include <algorithm>
#include <cstring>

#include "CFL/BMP/bmp_specs.hpp"
#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/open.hpp"

namespace cfl::bmp {
namespace {

// Pixels decoded into line (null: positioning only). Stops at the line's end code.
struct RleResult {
    int pixels = 0;
    bool ok = true;
};

// Each pass reads a byte pair: a nonzero first byte is a run length, and a zero makes the second
// byte a code or a literal count. The pixel count advances even when line is null, so skipping a
// line consumes the same bytes as reading it.
RleResult decode_rle_line(CFILE& h, bmp_specs& s, std::uint8_t* line) {
    BufferedReader& in = *s.reader;
    const bool four = s.compression == compression_rle4;
    const int width = h.width;
    RleResult r;
    auto store = [&](std::uint8_t v) {
        if (line) line[r.pixels] = v;
        ++r.pixels;
    };
    auto cut = [&] {
        fail(h, status::read_failed, unit_getline, __LINE__, "BMP");
        r.ok = false;
        return r;
    };
    while (r.pixels < width) {
        const int count = in.get();
        const int value = in.get();
        if (count < 0 || value < 0) return cut();
        if (count > 0) {
            // Checked before anything is stored, so a run can't write past the width: with width
            // 10 and 8 pixels done, a run of 3 fails.
            if (r.pixels + count > width) return cut();
            // A 4-bit run alternates the two halves of its value, high half first: count 3 with
            // value 0x12 gives 1, 2, 1.
            for (int i = 0; i < count; ++i)
                store(four ? static_cast<std::uint8_t>(i % 2 ? value & 0xF : value >> 4)
                           : static_cast<std::uint8_t>(value));
            continue;
        }
        if (value == 0 || value == 1) return r; // end of line or of bitmap: a short line
        if (value == 2) return cut();           // deltas are not read
        const int n = value;
        if (r.pixels + n > width) return cut();
        if (four) {
            for (int i = 0; i < n; i += 2) {
                const int b = in.get();
                if (b < 0) return cut();
                store(static_cast<std::uint8_t>(b >> 4));
                if (i + 1 < n) store(static_cast<std::uint8_t>(b & 0xF));
            }
            // Literal data is padded to an even number of bytes. Five 4-bit pixels take 3 bytes
            // and need one skipped; seven take 4 and need none.
            if ((n & 3) == 1 || (n & 3) == 2) in.skip(1);
        } else {
            for (int i = 0; i < n; ++i) {
                const int b = in.get();
                if (b < 0) return cut();
                store(static_cast<std::uint8_t>(b));
            }
            if (n & 1) in.skip(1);
        }
    }
    // A full line is followed by its end-of-line code.
    in.skip(2);
    return r;
}

// Positions the coded stream on current_line, recording the starts of the lines passed.
bool skip_rle_lines(CFILE& h, bmp_specs& s) {
    const int target = h.current_line;
    int from = 0;
    std::int64_t at = s.data_offset;
    for (int l = target; l > 0; --l)
        if (s.rle_starts[static_cast<std::size_t>(l)] != 0) {
            from = l;
            at = s.rle_starts[static_cast<std::size_t>(l)];
            break;
        }
    s.reader->seek(at);
    for (int l = from; l < target; ++l) {
        s.rle_starts[static_cast<std::size_t>(l)] = s.reader->position();
        if (!decode_rle_line(h, s, nullptr).ok) return false;
    }
    return true;
}

int get_rle_line(CFILE& h, bmp_specs& s, std::uint8_t* line) {
    if (s.kind != HeaderKind::windows ||
        (s.compression != compression_rle8 && s.compression != compression_rle4)) {
        fail(h, status::feature_bmp, unit_getline, __LINE__, "BMP");
        return 0;
    }
    // When lines are read in sequence the stream already stands at the right place, so no seek is
    // made. After a failure rle_line is -1, which matches no line and forces the next call to
    // reposition.
    if (h.current_line != s.rle_line && !skip_rle_lines(h, s)) {
        s.rle_line = -1;
        return 0;
    }
    s.rle_starts[static_cast<std::size_t>(h.current_line)] = s.reader->position();
    const RleResult r = decode_rle_line(h, s, line);
    s.rle_line = r.ok ? h.current_line + 1 : -1;
    return r.ok ? r.pixels : 0;
}

// Reads the stored line current_line into the line buffer; false with the status set.
bool read_stored_line(CFILE& h, bmp_specs& s) {
    const std::int64_t n = padded_line_bytes(s.bit_count, h.width);
    s.line_buffer.resize(static_cast<std::size_t>(n));
    if (seek_image(h, s.data_offset + std::int64_t(h.current_line) * n) != 0 ||
        h.io_handle->io_read(s.line_buffer.data(), 1, s.line_buffer.size()) != s.line_buffer.size()) {
        fail(h, status::read_failed, unit_getline, __LINE__, "bmp line");
        return false;
    }
    return true;
}

// Uncompressed 1-, 4- and 8-bit lines: one byte per pixel, or bilevel words for 1 bit.
int get_raw_line(CFILE& h, bmp_specs& s, std::uint8_t* line) {
    if (s.bit_count != 1 && s.bit_count != 4 && s.bit_count != 8) {
        fail(h, status::feature_bmp, unit_getline, __LINE__, "bmp bits");
        return 0;
    }
    if (!read_stored_line(h, s)) return 0;
    const std::uint8_t* in = s.line_buffer.data();
    const int w = h.width;
    if (s.bit_count == 8) {
        std::memcpy(line, in, static_cast<std::size_t>(w));
    } else if (s.bit_count == 4) {
        for (int x = 0; x < w; ++x)
            line[x] = static_cast<std::uint8_t>(x % 2 ? in[x / 2] & 0xF : in[x / 2] >> 4);
    } else {
        // The bits are output as whole 16-bit words, so a width of 17 writes 4 bytes to line.
        std::vector<std::uint16_t> words(static_cast<std::size_t>((w + 15) / 16));
        packed_to_bilevel(in, words.data(), w, false);
        std::memcpy(line, words.data(), words.size() * 2);
    }
    return w;
}

int get_rgb_line(CFILE& h, bmp_specs& s, Bands bands) {
    if (s.bit_count != 24) {
        fail(h, status::feature_bmp, unit_getline, __LINE__, "bmp bits");
        return 0;
    }
    if (!read_stored_line(h, s)) return 0;
    const std::uint8_t* in = s.line_buffer.data();
    for (int c = 0; c < 3 && std::size_t(c) < bands.size(); ++c) {
        std::uint8_t* out = bands[std::size_t(c)];
        if (!out) continue;
        // Pixels are stored blue, green, red, so band 0 (red) of pixel 1 comes from byte 5 and
        // band 2 from byte 3. Null bands are skipped.
        for (int x = 0; x < h.width; ++x)
            out[x] = in[3 * x + 2 - c];
    }
    return h.width;
}

} // namespace

int bmp_get_line(CFILE& h, int band_count, Bands bands) {
    h.status = 0;
    bmp_specs& s = specs(h);
    const int type = bmp_get_format(h);
    // Cleared again so that a status left by the format query isn't taken for a failure of this
    // line.
    h.status = 0;
    const bool rgb = rgb_buffers(band_count, bands);
    const bool bilevel = type == data_type::bilevel;
    int got = 0;
    if (bands.empty() || !bands[0]) {
        fail(h, status::no_buffer, unit_getline, __LINE__, "bmp line");
    } else if (band_count != 1 && band_count != 3) {
        fail(h, status::feature_bmp, unit_getline, __LINE__, "buffer count");
    } else if (bilevel && rgb) {
        s.bit_words.resize(static_cast<std::size_t>((h.width + 15) / 16));
        got = get_raw_line(h, s, reinterpret_cast<std::uint8_t*>(s.bit_words.data()));
        if (got == h.width) deliver_bilevel_rgb(h, s.bit_words.data(), bands, got, true);
    } else if (type == data_type::bilevel || type == data_type::bytes) {
        got = get_raw_line(h, s, bands[0]);
    } else if (type == data_type::grey_compressed) {
        got = get_rle_line(h, s, bands[0]);
    } else if (type == data_type::rgb && band_count == 3) {
        got = get_rgb_line(h, s, bands);
    } else {
        fail(h, status::bad_data, unit_getline, __LINE__, "bmp data type");
    }
    ++h.current_line;
    if (got != h.width) {
        // A short coded line is accepted only if the line_headers flag is set. It returns its own
        // pixel count and bypasses deliver_indexed_line; otherwise a short line is a read failure
        // and returns 0.
        if (got > 0 && (h.flags & flag::line_headers) && type == data_type::grey_compressed) {
            if (cfl_debug() != 0) cfl_report_error(0, unit_getline, __LINE__, "Warning");
            return got;
        }
        if (h.status == 0) fail(h, status::read_failed, unit_getline, __LINE__, "bmp line length");
        return 0;
    }
    if (type == data_type::bytes || type == data_type::grey_compressed)
        deliver_indexed_line(h, bands, band_count, got);
    return got;
}

} // namespace cfl::bmp

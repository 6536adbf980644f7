// Line and tile coders of the format.
#include <algorithm>
#include <cstring>

#include "CFL/CCITT/ccitt.hpp"
#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/QRNT/qrnt.hpp"

namespace cfl::qrnt {
namespace {

constexpr std::string_view unit_put = "CFL/QRNT/putline";
constexpr std::string_view unit_tile = "CFL/QRNT/puttile";
// Runs in the bilevel and pair coders stop at this length, so a count fits a 16-bit word whether
// it is read as signed or unsigned.
constexpr std::uint16_t longest_run = 32767;
// Must stay odd: runs alternate starting with off, so word 32,765 of a segment is an off run, and
// the 0 placed at the head of the next segment keeps the alternation. With the two extra words
// that line_header counts, the length field comes to 32,767.
constexpr std::size_t bilevel_segment_words = 32765;
// Must stay even, so that a value and its count are not parted by a cut. A segment holds at most
// 16,382 pairs.
constexpr std::size_t run_segment_words = 32764;
// code_colour_runs adds four bytes at a time and cuts before it would pass this limit, so its
// largest segment is 16,381 runs, which is 65,524 bytes or 32,762 words.
constexpr std::size_t colour_segment_bytes = 65526;
/// The most words of packed runs one line may take when it has a line header.
constexpr std::size_t packed_segment_words = 32765;
constexpr std::uint32_t line_number_limit = 0xFFFF;

// The coded bytes of one line, written with one call.
struct Out {
    // Refers to the state's line buffer, which qrn_put_line clears for each line; the buffer must
    // outlive this object.
    std::vector<std::uint8_t>& bytes;
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    std::size_t size() const { return bytes.size(); }
};

void line_header(Out& o, const CFILE& h, std::size_t data_words, std::int64_t pixel_offset) {
    o.u16(line_header_id);
    // The length is in words and also covers the two words after it, the line number and the pixel
    // offset. Ten data bytes are 5 words, so the field holds 7.
    o.u16(static_cast<std::uint16_t>(data_words + 2));
    // Line numbers in the file count from 1, which is why qrn_put_line tests current_line + 1
    // against the 16-bit limit before anything is coded.
    o.u16(static_cast<std::uint16_t>(h.current_line + 1));
    o.u16(static_cast<std::uint16_t>(pixel_offset));
}

// Writes one line's segments: each is (first pixel, data bytes); with line headers each gets one.
struct Segments {
    std::vector<std::uint8_t> data;
    std::vector<std::pair<std::int64_t, std::size_t>> cuts; // first pixel, end in data
};

// Each cut stores only where its segment ends in the data, so a segment begins where the one
// before it ended. Without line headers the coders make a single cut, and the data goes out as one
// plain block.
void emit(Out& o, const CFILE& h, const Segments& seg, bool headers) {
    std::size_t begin = 0;
    for (const auto& [pixel, end] : seg.cuts) {
        const std::size_t n = end - begin;
        if (headers) line_header(o, h, (n + 1) / 2, pixel);
        o.raw(seg.data.data() + begin, n);
        // The length field can only express whole words, so an odd byte count was rounded up there
        // and needs this filler byte to match.
        if (headers && (n & 1)) o.u8(0);
        begin = end;
    }
}

void push16(std::vector<std::uint8_t>& v, std::uint16_t w) {
    v.push_back(static_cast<std::uint8_t>(w));
    v.push_back(static_cast<std::uint8_t>(w >> 8));
}

// Pixels are packed in 16-bit little-endian words with the leftmost pixel in the top bit. Pixel 0
// is therefore bit 7 of byte 1, and pixel 9 is bit 6 of byte 0.
bool bit_at(const std::uint8_t* line, std::int64_t x) {
    const std::uint16_t word = static_cast<std::uint16_t>(line[2 * (x >> 4)] | line[2 * (x >> 4) + 1] << 8);
    return (word >> (15 - (x & 15))) & 1;
}

// Bilevel runs, off first, each at most 32,767, an odd count per line. With line headers a long
// line is cut into segments of at most 32,765 runs; each segment ends with an off run and the next
// one begins with an off run of 0, so every segment reads off first.
void code_bilevel_runs(const std::uint8_t* line, std::int64_t w, bool headers, Segments& seg) {
    bool colour = false;
    std::uint32_t run = 0;
    std::size_t words = 0;
    std::int64_t segment_first = 0;
    std::int64_t x = 0;
    // Every run passes through here so that the cut is made at the exact word. Callers must have x
    // on the first pixel not covered by the run being stored, because a cut takes x as the first
    // pixel of the next segment.
    const auto store = [&](std::uint32_t r) {
        push16(seg.data, static_cast<std::uint16_t>(r));
        ++words;
        if (headers && words == bilevel_segment_words) {
            seg.cuts.emplace_back(segment_first, seg.data.size());
            segment_first = x;
            words = 0;
            push16(seg.data, 0);
            ++words;
        }
    };
    while (x < w) {
        // Whole words of one colour go at once.
        if ((x & 15) == 0 && x + 16 <= w && run + 16 < longest_run) {
            const std::uint16_t word =
                static_cast<std::uint16_t>(line[2 * (x >> 4)] | line[2 * (x >> 4) + 1] << 8);
            if ((word == 0 && !colour) || (word == 0xFFFF && colour)) {
                // This shortcut stops while the run is still below the limit, at 32,752 at the
                // latest, so the single-pixel path below reaches 32,767 exactly and does the split
                // there.
                run += 16;
                x += 16;
                continue;
            }
        }
        const bool p = bit_at(line, x);
        if (p == colour) {
            ++x;
            ++run;
            // A run at the limit is stored and the colour flipped with an empty run pending. If
            // the same colour goes on, the next pixel differs from the flipped colour and stores
            // that 0 first: 40,000 off pixels become 32767, 0, 7233.
            if (run == longest_run) {
                store(run);
                colour = !colour;
                run = 0;
            }
        } else {
            store(run);
            colour = p;
            run = 1;
            ++x;
        }
    }
    store(run);
    // The last run stored has the current colour. When that is on, the count of runs is even, and
    // an empty off run makes it odd.
    if (colour) store(0);
    seg.cuts.emplace_back(segment_first, seg.data.size());
}

// Value-count pairs of 8- or 16-bit samples.
void code_pairs(const std::uint8_t* line, std::int64_t w, bool wide, bool headers, Segments& seg) {
    const auto sample = [&](std::int64_t x) -> std::uint16_t {
        return wide ? static_cast<std::uint16_t>(line[2 * x] | line[2 * x + 1] << 8) : line[x];
    };
    std::int64_t segment_first = 0;
    std::size_t words = 0;
    for (std::int64_t x = 0; x < w;) {
        const std::uint16_t v = sample(x);
        std::int64_t n = 1;
        // The limit on n also splits long stretches: 40,000 equal samples give two pairs with the
        // same value, counts 32,767 and 7,233.
        while (x + n < w && n < longest_run && sample(x + n) == v)
            ++n;
        // The cut comes before the pair is added, so x is still the first pixel of the pair that
        // opens the new segment.
        if (headers && words + 2 > run_segment_words) {
            seg.cuts.emplace_back(segment_first, seg.data.size());
            segment_first = x;
            words = 0;
        }
        push16(seg.data, v);
        push16(seg.data, static_cast<std::uint16_t>(n));
        words += 2;
        x += n;
    }
    seg.cuts.emplace_back(segment_first, seg.data.size());
}

// Packed runs: value in the low b bits, count above, or the value alone and the count next.
void code_packed(const std::uint8_t* line, std::int64_t w, int b, Segments& seg) {
    const bool wide = b > 8;
    const auto sample = [&](std::int64_t x) -> std::uint16_t {
        return wide ? static_cast<std::uint16_t>(line[2 * x] | line[2 * x + 1] << 8) : line[x];
    };
    const std::uint16_t mask = static_cast<std::uint16_t>((1u << b) - 1);
    const std::uint32_t limit = (1u << (16 - b)) - 1;
    for (std::int64_t x = 0; x < w;) {
        const std::uint16_t v = sample(x);
        std::int64_t n = 1;
        while (x + n < w && n < 0xFFFF && sample(x + n) == v)
            ++n;
        if (static_cast<std::uint32_t>(n) <= limit) {
            push16(seg.data, static_cast<std::uint16_t>((v & mask) | (n << b)));
        } else {
            // The upper bits stay 0 here. A real run is at least 1 long, so a count of 0 marks
            // that the count is in the next word.
            push16(seg.data, static_cast<std::uint16_t>(v & mask));
            push16(seg.data, static_cast<std::uint16_t>(n));
        }
        x += n;
    }
    // There is a single cut from pixel 0 whatever the length; the caller checks that the words fit
    // one segment.
    seg.cuts.emplace_back(0, seg.data.size());
}

// Colour runs (blue, green, red, count of 1 to 255).
void code_colour_runs(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, std::int64_t w,
                      bool headers, Segments& seg) {
    std::int64_t segment_first = 0;
    std::size_t bytes = 0;
    for (std::int64_t x = 0; x < w;) {
        std::int64_t n = 1;
        // The count is one byte, so a stretch ends at 255 pixels, and all three planes must agree
        // for it to go on. 300 equal pixels give counts 255 and 45.
        while (x + n < w && n < 255 && r[x + n] == r[x] && g[x + n] == g[x] && b[x + n] == b[x])
            ++n;
        if (headers && bytes + 4 > colour_segment_bytes) {
            seg.cuts.emplace_back(segment_first, seg.data.size());
            segment_first = x;
            bytes = 0;
        }
        seg.data.push_back(b[x]);
        seg.data.push_back(g[x]);
        seg.data.push_back(r[x]);
        seg.data.push_back(static_cast<std::uint8_t>(n));
        bytes += 4;
        x += n;
    }
    seg.cuts.emplace_back(segment_first, seg.data.size());
}

} // namespace

// Appends one plane of a line to out, leaving what is already there. A code byte of 1 to 127 is
// followed by that many literal bytes; a code of 128 to 255 means 256 minus the code repeats of
// the next byte. The code 0 is not produced, as both kinds of count start at 1.
void code_modified_run_length(const std::uint8_t* p, std::int64_t w, std::vector<std::uint8_t>& out) {
    if (!p) {
        // A null plane is coded as a line of zeros. For a width of 300 this gives 80 00, 80 00 and
        // D4 00, that is 128 + 128 + 44 pixels.
        std::int64_t rest = w;
        for (; rest >= 128; rest -= 128) {
            out.push_back(0x80);
            out.push_back(0);
        }
        if (rest > 0) {
            out.push_back(static_cast<std::uint8_t>(256 - rest));
            out.push_back(0);
        }
        return;
    }
    std::int64_t x = 0;
    while (x < w) {
        if (x + 1 < w && p[x + 1] == p[x]) {
            std::int64_t n = 2;
            while (x + n < w && p[x + n] == p[x])
                ++n;
            // x moves past the whole run first, and p[x - n] then points back into it. Since all
            // bytes of the run are equal, each piece of up to 128 picks up the same value.
            x += n;
            for (; n > 0;) {
                const std::int64_t c = std::min<std::int64_t>(n, 128);
                out.push_back(static_cast<std::uint8_t>(256 - c));
                out.push_back(p[x - n]);
                n -= c;
            }
            continue;
        }
        std::int64_t n = 1;
        // Only three equal bytes end a literal stretch. A pair inside it costs two bytes either
        // way and would need a new code byte afterwards, so 1 2 2 3 is written as 04 01 02 02 03.
        // The 127 limit keeps the code below the repeat range.
        while (x + n < w && n < 127 &&
               !(x + n + 2 < w && p[x + n] == p[x + n + 1] && p[x + n] == p[x + n + 2]))
            ++n;
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), p + x, p + x + n);
        x += n;
    }
}

// Codes one line of h.width pixels and writes it at the current file position, without seeking or
// moving current_line. It returns the width, or 0 with a status set. qrn_puttile also calls it for
// each row of a tile after setting the handle's width, height and line to those of the tile.
int qrn_put_line(CFILE& h, int count, Bands bands) {
    qrn_state& s = state(h);
    const std::int64_t w = h.width;
    const int type = s.data_type;
    const bool headers = (h.flags & flag::line_headers) != 0;
    // A band that was not passed reads as null, so each case decides for itself whether it fails
    // or stands in zeros.
    const auto band = [&](int i) -> const std::uint8_t* {
        return i < count && static_cast<std::size_t>(i) < bands.size() ? bands[static_cast<std::size_t>(i)]
                                                                       : nullptr;
    };
    if (headers && static_cast<std::uint32_t>(h.current_line) + 1 > line_number_limit) {
        fail(h, status::bad_image_size, unit_put, __LINE__, "line number beyond 16 bits");
        return 0;
    }
    if (is_jpeg_type(type)) return put_jpeg_line(h, count, bands);
    s.line_buffer.clear();
    Out o{s.line_buffer};
    // A full-width tile of the plain single-band types is stored as one block, without line headers.
    const bool tile_block = (h.flags & flag::tiled) && h.tile_desc &&
                            static_cast<std::uint32_t>(h.width) == h.tile_desc->tile_width;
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
        const std::uint8_t* p = band(0);
        if (!p) {
            fail(h, status::no_buffer, unit_put, __LINE__, "line buffer");
            return 0;
        }
        // Within a tile h.width is the tile's clipped width, so a tile cut off at the image's
        // right edge does not count as full width and does get line headers. The other branch
        // writes straight from the caller's buffer and returns early, since the line buffer stays
        // empty.
        if (headers && !tile_block) {
            line_header(o, h, static_cast<std::size_t>((n + 1) / 2), 0);
            o.raw(p, static_cast<std::size_t>(n));
            if (n & 1) o.u8(0);
        } else {
            if (h.io_handle->io_write(p, 1, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) {
                fail(h, status::write_failed, unit_put, __LINE__, "line");
                return 0;
            }
            return h.width;
        }
        break;
    }
    case data_type::bilevel_runs:
    case data_type::grey_runs:
    case data_type::grey_runs_wide:
    case data_type::rgb_runs: {
        // The run coders read their planes without a null test, so all the planes of the type must
        // be present here.
        if (!band(0) || (type == data_type::rgb_runs && (!band(1) || !band(2)))) {
            fail(h, status::no_buffer, unit_put, __LINE__, "line buffer");
            return 0;
        }
        Segments seg;
        if (type == data_type::bilevel_runs)
            code_bilevel_runs(band(0), w, headers, seg);
        else if (type == data_type::rgb_runs)
            code_colour_runs(band(0), band(1), band(2), w, headers, seg);
        else if (type == data_type::grey_runs || h.bits >= 16)
            code_pairs(band(0), w, h.bits >= 16, headers, seg);
        else
            code_packed(band(0), w, std::max(1, h.bits), seg);
        // Packed runs are read to the line's end and cannot go on in a second segment: a line
        // whose words do not fit one segment's count is refused rather than written with a
        // count that wraps.
        if (headers && type == data_type::grey_runs_wide && h.bits < 16 &&
            (seg.data.size() + 1) / 2 > packed_segment_words) {
            fail(h, status::run_buffer_small, unit_put, __LINE__, "packed line beyond one segment");
            return 0;
        }
        emit(o, h, seg, headers);
        break;
    }
    case data_type::ccitt_g3:
    case data_type::ccitt_g4: {
        // Leaving the switch with nothing coded is how a case refuses a mode it cannot write: the
        // empty buffer is turned into bad_data after the switch.
        if (headers || !h.line_state || !band(0)) break;
        // The coder writes the whole image's data after its last line.
        std::vector<std::uint16_t> words(static_cast<std::size_t>(w + 15) / 16 + 1, 0);
        // Copies whole 16-bit words, leaving one zero word spare at the end. A width of 20 copies
        // two words into a vector of three.
        std::memcpy(words.data(), band(0), static_cast<std::size_t>((w + 15) / 16 * 2));
        const int r =
            type == data_type::ccitt_g4 ? citg4_put_line(h, words.data()) : citg3_put_line(h, words.data());
        if (r == 0 && h.status == 0) fail(h, status::write_failed, unit_put, __LINE__, "CCITT line");
        return r;
    }
    case data_type::rgb_compressed:
    case data_type::grey_compressed:
    case data_type::rgba_compressed: {
        if (headers) break;
        const int planes = type == data_type::grey_compressed ? 1 : bands_of_type(type);
        // The planes follow each other, each coded on its own, so no run spans two planes. A
        // missing plane is coded as zeros.
        for (int p = 0; p < planes; ++p)
            code_modified_run_length(band(p), w, s.line_buffer);
        break;
    }
    case data_type::rgb:
    case data_type::rgba: {
        if (headers) break;
        const int planes = bands_of_type(type);
        // Pixels are interleaved, so plane p of pixel x lands at x * planes + p; in a three-plane
        // type, plane 1 of pixel 4 is byte 13.
        s.line_buffer.resize(static_cast<std::size_t>(w * planes));
        std::uint8_t* d = s.line_buffer.data();
        for (int p = 0; p < planes; ++p) {
            const std::uint8_t* src = band(p);
            if (!src) {
                for (std::int64_t x = 0; x < w; ++x)
                    d[x * planes + p] = 0;
                continue;
            }
            for (std::int64_t x = 0; x < w; ++x)
                d[x * planes + p] = src[x];
        }
        break;
    }
    default:
        break;
    }
    if (s.line_buffer.empty()) {
        fail(h, status::bad_data, unit_put, __LINE__, "data type not written in this mode");
        return 0;
    }
    if (h.io_handle->io_write(s.line_buffer.data(), 1, s.line_buffer.size()) != s.line_buffer.size()) {
        fail(h, status::write_failed, unit_put, __LINE__, "line");
        return 0;
    }
    return h.width;
}

// Checks that a line may be written now, then hands over to cfl_putline. Only the last image in
// the file can take lines, because a next-image entry other than 0 means data already follows it.
int qrn_putline(CFILE& h, int count, Bands bands) {
    h.status = 0;
    qrn_state& s = state(h);
    if (get32(s, at::next_image) != 0) {
        fail(h, status::no_such_image, unit_put, __LINE__, "not the last image");
        return 0;
    }
    if (count != 1 && count != 3 && count != 4) {
        fail(h, status::feature_qrnt, unit_put, __LINE__, "band count");
        return 0;
    }
    if (!h.may_write()) {
        fail(h, status::needs_write, unit_put, __LINE__);
        return 0;
    }
    // The height is a limit only once the header exists.
    if (h.current_line >= h.height && (h.flags & flag::header_exists)) {
        fail(h, status::past_end, unit_put, __LINE__, "Qrnt putline");
        return 0;
    }
    // Tiles of a tiled overview add their bytes as they are written.
    if (h.active_overview < 0 || (h.flags & flag::tiled)) return cfl_putline(h, count, bands);
    // The bytes added to the overview are measured as the distance the file position moved, which
    // includes whatever cfl_putline wrote besides the line itself.
    const std::int64_t before = h.io_handle->io_tell();
    const int r = cfl_putline(h, count, bands);
    add_overview_bytes(h, h.io_handle->io_tell() - before);
    return r;
}

// Writes one tile and its place in the tile directory. For tiled images current_line holds the
// tile number, counted row by row, and moves on by one per tile. The result is the number of
// pixels written, or 0 on failure.
int qrn_puttile(CFILE& h, int count, Bands bands, const std::uint32_t* fill) {
    h.status = 0;
    qrn_state& s = state(h);
    if (get32(s, at::next_image) != 0) {
        fail(h, status::no_such_image, unit_tile, __LINE__, "not the last image");
        return 0;
    }
    if (count != 1 && count != 3 && count != 4) {
        fail(h, status::feature_qrnt, unit_tile, __LINE__, "band count");
        return 0;
    }
    puttile_error_check(h);
    if (h.status) return 0;
    cfl_tile_desc& t = *h.tile_desc;
    const int tile = h.current_line;
    const std::size_t e = tile_dir_head + 12 * static_cast<std::size_t>(tile);
    // The entry must lie wholly inside the directory before a pointer to it is formed, as both
    // set_entry and the read of the old place use all its bytes directly.
    if (tile < 0 || e + 12 > t.tile_directory.size()) {
        fail(h, status::past_end, unit_tile, __LINE__, "tile");
        return 0;
    }
    std::uint8_t* entry = t.tile_directory.data() + e;
    const auto set_entry = [entry](std::int32_t a, std::int32_t b, std::int32_t c) {
        const std::int32_t v[3] = {a, b, c};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 4; ++i)
                entry[4 * k + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v[k]) >> (8 * i));
    };
    const std::int64_t expected_full = std::int64_t(t.tile_width) * t.tile_height;
    if (fill) {
        // A tile of one value takes no data in the file: place and size are 0 and the third number
        // carries the value. The dirty flag records that the directory in memory has changed.
        set_entry(0, 0, static_cast<std::int32_t>(*fill));
        h.flags |= flag::tiles_dirty;
        ++h.current_line;
        return static_cast<int>(expected_full);
    }
    if (bands.empty() || !bands[0]) {
        fail(h, status::no_memory, unit_tile, __LINE__, "tile buffers");
        return 0;
    }
    if (is_jpeg_type(s.data_type)) {
        // A JPEG tile is coded at the full tile size after the tiles written so far.
        const std::int64_t d = h.header_offset + header_length(s);
        h.io_handle->io_seek(d + s.tile_data_end, SeekFrom::start);
        const std::int64_t start = s.tile_data_end;
        const int saved_line = h.current_line;
        const int r = put_jpeg_tile(h, count, bands);
        // The JPEG coder may use current_line for its own rows, so the tile number is put back,
        // already advanced, before the result is looked at.
        h.current_line = saved_line + 1;
        if (r == 0) {
            if (h.status == 0) fail(h, status::write_failed, unit_tile, __LINE__, "JPEG tile");
            return 0;
        }
        const std::int64_t end = h.io_handle->io_tell() - d;
        tile_written(h, tile, start, end - start);
        t.tile_bytes_written = s.tile_data_end;
        return static_cast<int>(expected_full);
    }
    // The core may hand a gathered tile with the handle sized to the tile: the image is the state's.
    const std::int32_t width = h.width, height = h.height;
    const std::int32_t image_width = s.width, image_height = s.height;
    const std::int64_t d = h.header_offset + header_length(s);
    // The first number of the entry is where the tile was placed before, counted from the end of
    // the header; 0 means it has no data yet.
    const std::int32_t placed =
        static_cast<std::int32_t>(entry[0] | entry[1] << 8 | entry[2] << 16 | std::uint32_t(entry[3]) << 24);
    const bool in_place = (h.open_mode == open_mode::modify || h.open_mode == open_mode::write_read) &&
                          placed > 0 && rewritable_type(s.data_type) && s.data_type != data_type::rgba;
    std::int64_t start = 0;
    if (in_place) {
        // Overwriting in place is possible only when the new tile takes the same room as the old
        // one, so it is limited to the rewritable types. Other tiles are appended, and the old
        // bytes stay unused.
        start = placed;
    } else {
        start = s.tile_data_end;
    }
    h.io_handle->io_seek(d + start, SeekFrom::start);
    const int across = std::max(1, t.tiles_across);
    const int col = tile % across, row = tile / across;
    // Tiles at the right and bottom edges are clipped to the image. With a width of 1,000 and
    // tiles of 256, column 3 starts at 768 and is 232 pixels wide.
    const std::int32_t tw = static_cast<std::int32_t>(
        std::min<std::int64_t>(t.tile_width, std::int64_t(image_width) - std::int64_t(col) * t.tile_width));
    const std::int32_t th = static_cast<std::int32_t>(std::min<std::int64_t>(
        t.tile_height, std::int64_t(image_height) - std::int64_t(row) * t.tile_height));
    const std::int64_t tile_line = tile_line_bytes(h);
    // qrn_put_line takes its sizes and row number from the handle, so they are swapped for the
    // tile's and restored after the loop. A failed row breaks out rather than returning, so the
    // restore still happens.
    h.width = tw;
    h.height = th;
    const int saved_line = h.current_line;
    int written = 0;
    std::vector<std::uint8_t*> ptrs(bands.begin(), bands.end());
    for (std::int32_t y = 0; y < th; ++y) {
        h.current_line = y;
        const int r = qrn_put_line(h, count, ptrs);
        if (r == 0) break;
        written += r;
        // Rows in the caller's buffers lie a full tile line apart even when fewer pixels of each
        // are written.
        for (auto& p : ptrs)
            if (p) p += tile_line;
    }
    h.width = width;
    h.height = height;
    h.current_line = saved_line;
    const std::int64_t end = h.io_handle->io_tell() - d;
    tile_written(h, tile, start, end - start);
    // A tile rewritten in place lies before the end of the data, so only appended tiles move that
    // end.
    if (!in_place) s.tile_data_end = std::max(s.tile_data_end, end);
    t.tile_bytes_written = s.tile_data_end;
    ++h.current_line;
    if (written != std::int64_t(tw) * th && h.status == 0)
        fail(h, status::write_failed, unit_tile, __LINE__, "tile");
    return h.status ? 0 : written;
}

} // namespace cfl::qrnt

namespace cfl::qrnt {

// Takes a line given as runs, expands it into samples and passes it to cfl_putline, so the stored
// form follows the image's type and not the form of the input. Bilevel runs are single counts,
// grey runs are value and count, colour runs are three values and a count.
int qrn_rle_put_line(CFILE& h, int, const std::uint16_t* runs, int words) {
    h.status = 0;
    qrn_state& s = state(h);
    if (!h.may_write()) {
        fail(h, status::needs_write, "CFL/QRNT/putrle", __LINE__);
        return 0;
    }
    if (get32(s, at::next_image) != 0) {
        fail(h, status::no_such_image, "CFL/QRNT/putrle", __LINE__, "not last multi-image");
        return 0;
    }
    if (h.flags & flag::tiled) return 0; // runs of tiled images go by tile
    if (!runs || words < 0) {
        fail(h, status::no_buffer, "CFL/QRNT/putrle", __LINE__, "runs");
        return 0;
    }
    const std::size_t w = static_cast<std::size_t>(h.width);
    const std::span<const std::uint16_t> in(runs, static_cast<std::size_t>(words));
    const int type = s.data_type;
    const bool wide = (type == data_type::grey_runs || type == data_type::grey_runs_wide) && h.bits >= 16;
    std::vector<std::uint8_t> a, g, b;
    std::uint8_t* bands[3] = {nullptr, nullptr, nullptr};
    int count = 1;
    std::size_t covered = 0;
    if (type == data_type::bilevel_runs) {
        std::vector<std::uint16_t> bits((w + 15) / 16 + 1, 0);
        covered = static_cast<std::size_t>(cfl_runs_to_bits(h.width, in, bits.data()));
        a.resize(bits.size() * 2);
        // The words are laid out low byte first, the order in which bit_at reads them.
        for (std::size_t i = 0; i < bits.size(); ++i) {
            a[2 * i] = static_cast<std::uint8_t>(bits[i]);
            a[2 * i + 1] = static_cast<std::uint8_t>(bits[i] >> 8);
        }
    } else if (type == data_type::rgb_runs) {
        a.assign(w, 0), g.assign(w, 0), b.assign(w, 0);
        for (std::size_t k = 0; k + 3 < in.size() && covered < w; k += 4) {
            // A run reaching past the line is clipped: with 4 pixels left, a count of 8 fills 4.
            // The line is refused only when the runs leave part of it uncovered.
            const std::size_t n = std::min<std::size_t>(in[k + 3], w - covered);
            std::memset(a.data() + covered, in[k] & 0xFF, n);
            std::memset(g.data() + covered, in[k + 1] & 0xFF, n);
            std::memset(b.data() + covered, in[k + 2] & 0xFF, n);
            covered += n;
        }
        count = 3;
    } else if (type == data_type::bytes || type == data_type::grey_runs ||
               type == data_type::grey_runs_wide || type == data_type::grey_compressed) {
        a.assign(wide ? 2 * w : w, 0);
        for (std::size_t k = 0; k + 1 < in.size() && covered < w; k += 2) {
            const std::size_t n = std::min<std::size_t>(in[k + 1], w - covered);
            for (std::size_t i = 0; i < n; ++i) {
                if (wide) {
                    a[2 * (covered + i)] = static_cast<std::uint8_t>(in[k]);
                    a[2 * (covered + i) + 1] = static_cast<std::uint8_t>(in[k] >> 8);
                } else {
                    a[covered + i] = static_cast<std::uint8_t>(in[k]);
                }
            }
            covered += n;
        }
    } else {
        fail(h, status::bad_data, "CFL/QRNT/putrle", __LINE__, "runs of this data type");
        return 0;
    }
    if (covered != w) {
        fail(h, status::bad_data, "CFL/QRNT/putrle", __LINE__, "runs do not cover the line");
        // The line counts as used even though it was refused, so the next call goes to the line
        // after it.
        ++h.current_line;
        return 0;
    }
    bands[0] = a.data();
    if (count == 3) {
        bands[1] = g.data();
        bands[2] = b.data();
    }
    const int r =
        cfl_putline(h, count, std::span<std::uint8_t* const>(bands, static_cast<std::size_t>(count)));
    ++h.current_line;
    return r;
}

} // namespace cfl::qrnt

// Lines and tiles of the active image, delivered in the library's forms.
//
// One-band reads give what the file stores: bilevel lines as 16-bit words (first pixel in the most
// significant bit), palette indices as they are, grey samples of fewer than 8 bits moved to the top
// of the byte, 16-bit grey as 16-bit values. A read with three non-null buffers always gives 8-bit
// red, green and blue: bilevel and grey by the photometric interpretation or the palette, deep
// samples by their top byte, CMYK converted. RGB samples of 16 bits give their top byte in every form
// but one: interleaved lines asked for as 16-bit samples (flag samples16), which give them whole as
// machine words.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/TIFF/tiff_specs.hpp"
#include "CFL/TIFF/tiff_strips.hpp"

namespace cfl {
namespace {

// One row of one plane as samples: the file's row bytes, every sample widened.
void row_samples(const TiffImage& im, const std::uint8_t* row, std::uint32_t pixels,
                 std::vector<std::uint16_t>& out, bool big_endian) {
    const int spp = im.samples_in_plane();
    const std::size_t n = std::size_t(pixels) * std::size_t(spp);
    const int bits = im.bits[0];
    out.resize(n);
    if (bits == 8) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = row[i];
    } else if (bits == 16) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = big_endian ? std::uint16_t(row[2 * i] << 8 | row[2 * i + 1])
                                : std::uint16_t(row[2 * i + 1] << 8 | row[2 * i]);
    } else {
        const unsigned mask = (1u << bits) - 1;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t bit = i * std::size_t(bits);
            const unsigned byte = row[bit / 8];
            out[i] = static_cast<std::uint16_t>((byte >> (8 - bits - bit % 8)) & mask);
        }
    }
}

std::uint8_t top_byte(std::uint16_t v, int bits) {
    return bits == 16 ? static_cast<std::uint8_t>(v >> 8) : static_cast<std::uint8_t>(v);
}

// The full-scale 8-bit grey of a sample, white where the file says white.
std::uint8_t grey_level(std::uint16_t v, const TiffImage& im) {
    const int bits = im.bits[0];
    std::uint8_t g = 0;
    if (bits == 16)
        g = static_cast<std::uint8_t>(v >> 8);
    else if (bits == 8)
        g = static_cast<std::uint8_t>(v);
    else
        g = static_cast<std::uint8_t>(v * 255u / ((1u << bits) - 1));
    return im.photometric == tiff_photometric::white_is_zero ? static_cast<std::uint8_t>(255 - g) : g;
}

bool three_buffers(Bands bands) {
    return bands.size() >= 3 && bands[0] && bands[1] && bands[2];
}

// Where the rows of a line come from: per plane, the held chunk row bytes.
struct LineSource {
    std::array<const std::uint8_t*, tiff_max_samples> rows{}; ///< one per plane
    std::size_t planes = 0;
    void push_back(const std::uint8_t* row) { rows[planes++] = row; }
};

// Whether the handle takes lines of 16-bit RGB samples side by side.
bool wide_rgb_lines(const CFILE& h, const TiffImage& im) {
    return (h.flags & flag::samples16) && im.samples > 1;
}

// Whether the image can give such lines: plain RGB of 16-bit samples, read without resampling.
bool gives_wide_rgb(const CFILE& h, const TiffImage& im) {
    return (h.flags & flag::interleaved) && im.samples == 3 && im.bits[0] == 16 &&
           im.photometric == tiff_photometric::rgb && !((h.flags & flag::squetch) && h.squetch);
}

// 16-bit RGB pixels as machine words, in the file's byte order, from the row (or the rows of each
// plane).
void deliver_wide_rgb(const TiffImage& im, const LineSource& src, std::uint32_t pixels, std::uint8_t* out,
                      bool big_endian, std::vector<std::uint16_t>& samples) {
    const std::size_t n = std::size_t(pixels) * 3;
    if (im.planar != 2) {
        if (big_endian == (std::endian::native == std::endian::big)) {
            std::memcpy(out, src.rows[0], 2 * n);
            return;
        }
        row_samples(im, src.rows[0], pixels, samples, big_endian);
        std::memcpy(out, samples.data(), 2 * n);
        return;
    }
    for (std::size_t p = 0; p < 3; ++p) {
        row_samples(im, src.rows[p], pixels, samples, big_endian);
        for (std::size_t x = 0; x < pixels; ++x)
            std::memcpy(out + 2 * (3 * x + p), &samples[x], 2);
    }
}

// Bilevel line (row of packed bits) in either form.
void deliver_bilevel(CFILE& h, const TiffImage& im, const std::uint8_t* row, std::uint32_t pixels,
                     Bands bands, std::uint8_t* words_out) {
    const std::size_t bytes = (pixels + 7) / 8;
    if (!three_buffers(bands)) {
        const std::size_t words = (pixels + 15) / 16;
        auto* w = reinterpret_cast<std::uint16_t*>(words_out);
        for (std::size_t i = 0; i < words; ++i) {
            const std::uint8_t hi = 2 * i < bytes ? row[2 * i] : 0;
            const std::uint8_t lo = 2 * i + 1 < bytes ? row[2 * i + 1] : 0;
            const std::uint16_t v = static_cast<std::uint16_t>(hi << 8 | lo);
            std::memcpy(w + i, &v, 2);
        }
        return;
    }
    std::uint8_t on[3] = {0, 0, 0}, off[3] = {255, 255, 255};
    if (!h.colour_table.empty()) {
        for (int k = 0; k < 3; ++k)
            off[k] = h.colour_table[std::size_t(k)], on[k] = h.colour_table[std::size_t{3} + k];
    } else if (im.photometric == tiff_photometric::black_is_zero) {
        std::swap(on, off);
    }
    for (std::uint32_t x = 0; x < pixels; ++x) {
        const bool set = (row[x / 8] >> (7 - x % 8)) & 1;
        for (int k = 0; k < 3; ++k)
            bands[std::size_t(k)][x] = set ? on[k] : off[k];
    }
}

// A line of 8-bit grey or palette indices, straight from the row: in one band as stored, in three
// through the palette or as grey levels.
void deliver_bytes(const CFILE& h, const TiffImage& im, const std::uint8_t* row, std::uint32_t pixels,
                   Bands bands) {
    const std::size_t n = pixels;
    if (!three_buffers(bands)) {
        std::memcpy(bands[0], row, n);
        return;
    }
    if (h.colour_table.size() >= 768) {
        cfl_lookup_rgb(row, h.colour_table.data(), 0, bands[0], bands[1], bands[2], n);
        return;
    }
    if (im.photometric == tiff_photometric::white_is_zero) {
        for (std::size_t x = 0; x < n; ++x)
            bands[0][x] = static_cast<std::uint8_t>(255 - row[x]);
    } else {
        std::memcpy(bands[0], row, n);
    }
    std::memcpy(bands[1], bands[0], n);
    std::memcpy(bands[2], bands[0], n);
}

// A line of pixels (row bytes per plane) into the buffers.
void deliver(CFILE& h, tif_specs& s, const LineSource& src, std::uint32_t pixels, Bands bands) {
    const TiffImage& im = s.image();
    if (im.samples == 1 && im.bits[0] == 1) {
        deliver_bilevel(h, im, src.rows[0], pixels, bands, bands[0]);
        return;
    }
    // Lines are delivered many times a second: the scratch rows stay with the thread.
    thread_local std::vector<std::uint16_t> samples;
    thread_local std::vector<std::uint8_t> pixel_bytes;
    if (im.samples == 1 && im.bits[0] == 8 && (h.colour_table.empty() || h.colour_table.size() >= 768)) {
        deliver_bytes(h, im, src.rows[0], pixels, bands);
        return;
    }
    if (im.samples == 1) {
        row_samples(im, src.rows[0], pixels, samples, s.big_endian);
        const bool palette = !h.colour_table.empty();
        if (three_buffers(bands)) {
            for (std::uint32_t x = 0; x < pixels; ++x) {
                if (palette) {
                    const std::size_t e = std::size_t(samples[x] & 0xFF) * 3;
                    for (int k = 0; k < 3; ++k)
                        bands[std::size_t(k)][x] = h.colour_table[e + std::size_t(k)];
                } else {
                    const std::uint8_t g = grey_level(samples[x], im);
                    bands[0][x] = bands[1][x] = bands[2][x] = g;
                }
            }
        } else if (im.bits[0] == 16) {
            std::memcpy(bands[0], samples.data(), static_cast<std::int64_t>(pixels) * 2u);
        } else {
            const int shift = palette || (h.flags & flag::raw_lines) ? 0 : 8 - im.bits[0];
            for (std::uint32_t x = 0; x < pixels; ++x)
                bands[0][x] = static_cast<std::uint8_t>(samples[x] << shift);
        }
        return;
    }
    if (wide_rgb_lines(h, im)) {
        deliver_wide_rgb(im, src, pixels, bands[0], s.big_endian, samples);
        return;
    }
    // RGB, RGB with alpha, CMYK: gather the samples of each pixel.
    const int spp = im.samples;
    const bool cmyk = im.photometric == tiff_photometric::cmyk;
    if (im.bits[0] == 8 && im.planar != 2 && !cmyk && (h.flags & flag::interleaved)) {
        // Interleaved 8-bit samples are what the row holds already.
        std::memcpy(bands[0], src.rows[0], std::size_t(pixels) * std::size_t(spp));
        return;
    }
    if (im.bits[0] == 8 && im.planar != 2 && !cmyk) {
        // The common case straight from the row: each wanted band takes its component.
        const std::uint8_t* row = src.rows[0];
        if (spp == 3 && three_buffers(bands)) {
            cfl_split_rgb(row, bands[0], bands[1], bands[2], pixels);
            return;
        }
        for (int c = 0; c < spp && std::size_t(c) < bands.size(); ++c)
            if (std::uint8_t* out = bands[std::size_t(c)])
                for (std::uint32_t x = 0; x < pixels; ++x)
                    out[x] = row[std::size_t(x) * std::size_t(spp) + std::size_t(c)];
        return;
    }
    pixel_bytes.resize(std::size_t(pixels) * std::size_t(spp));
    if (im.planar == 2) {
        for (int p = 0; p < spp; ++p) {
            row_samples(im, src.rows[std::size_t(p)], pixels, samples, s.big_endian);
            for (std::uint32_t x = 0; x < pixels; ++x)
                pixel_bytes[std::size_t(x) * spp + p] = top_byte(samples[x], im.bits[0]);
        }
    } else {
        row_samples(im, src.rows[0], pixels, samples, s.big_endian);
        for (std::size_t i = 0; i < pixel_bytes.size(); ++i)
            pixel_bytes[i] = top_byte(samples[i], im.bits[0]);
    }
    if (h.flags & flag::interleaved) {
        for (std::size_t i = 0; i < pixel_bytes.size(); ++i)
            bands[0][i] = cmyk ? static_cast<std::uint8_t>(255 - pixel_bytes[i]) : pixel_bytes[i];
        return;
    }
    const bool want_rgb_of_cmyk = cmyk && three_buffers(bands) && (bands.size() < 4 || !bands[3]);
    for (std::uint32_t x = 0; x < pixels; ++x) {
        const std::uint8_t* px = pixel_bytes.data() + std::size_t(x) * spp;
        if (want_rgb_of_cmyk) {
            const unsigned k = 255u - px[3];
            for (int c = 0; c < 3; ++c)
                bands[std::size_t(c)][x] = static_cast<std::uint8_t>((255u - px[c]) * k / 255u);
            continue;
        }
        for (int c = 0; c < spp && std::size_t(c) < bands.size(); ++c)
            if (bands[std::size_t(c)])
                bands[std::size_t(c)][x] = cmyk ? static_cast<std::uint8_t>(255 - px[c]) : px[c];
    }
}

// A bilevel CCITT row (runs) into packed bits, so that it is delivered as any other bilevel row.
void runs_to_row(const tif_specs::Held& held, std::uint32_t y, std::uint32_t pixels,
                 std::vector<std::uint8_t>& row) {
    const std::size_t start = std::size_t(held.line_starts[y]);
    const std::size_t end =
        y + 1 < held.line_starts.size() ? std::size_t(held.line_starts[y + 1]) : held.runs.size();
    std::vector<std::uint16_t> words((pixels + 15) / 16 + 1);
    cfl_runs_to_bits(int(pixels), std::span(held.runs.data() + start, end - start), words.data());
    row.resize((pixels + 7) / 8);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<std::uint8_t>(i % 2 == 0 ? words[i / 2] >> 8 : words[i / 2] & 0xFF);
}

bool is_ccitt(const TiffImage& im) {
    return im.compression == tiff_compression::modified_huffman ||
           im.compression == tiff_compression::group3 || im.compression == tiff_compression::group4;
}

// The bytes of row y of a held chunk, or null with read_failed when the chunk did not deliver it.
const std::uint8_t* held_row(CFILE& h, const TiffImage& im, tif_specs::Held& held, const ChunkShape& shape,
                             std::uint32_t y, std::vector<std::uint8_t>& ccitt_row) {
    if (y >= held.valid_rows) {
        fail(h, status::read_failed, tiff_unit_lines, __LINE__, "strip data cut short or damaged");
        return nullptr;
    }
    if (is_ccitt(im)) {
        runs_to_row(held, y, shape.pixels, ccitt_row);
        return ccitt_row.data();
    }
    return held.bytes.data() + std::size_t(y) * shape.row_bytes;
}

// Line `line` of a striped image into the buffers.
bool strip_line(CFILE& h, tif_specs& s, int line, Bands bands) {
    const TiffImage& im = s.image();
    const std::uint32_t strip = std::uint32_t(line) / im.rows_per_strip;
    const std::uint32_t y = std::uint32_t(line) - strip * im.rows_per_strip;
    const int planes = im.planes();
    if (s.held.size() != std::size_t(planes)) s.held.assign(std::size_t(planes), {});
    const ChunkShape shape = chunk_shape(im, strip);
    LineSource src;
    // Only CCITT rows are made here; the others are read where they are held.
    thread_local std::vector<std::vector<std::uint8_t>> ccitt_rows;
    if (ccitt_rows.size() < std::size_t(planes)) ccitt_rows.resize(std::size_t(planes));
    for (int p = 0; p < planes; ++p) {
        tif_specs::Held& held = s.held[std::size_t(p)];
        if (!load_chunk(h, s, strip + std::uint32_t(p) * im.chunks_per_plane(), held)) return false;
        const std::uint8_t* row = held_row(h, im, held, shape, y, ccitt_rows[std::size_t(p)]);
        if (!row) return false;
        src.push_back(row);
    }
    deliver(h, s, src, im.width, bands);
    return true;
}

// Line `line` of a tiled image: its row in every tile across, assembled into one row per plane.
bool tiled_line(CFILE& h, tif_specs& s, int line, Bands bands) {
    const TiffImage& im = s.image();
    const std::uint32_t across = im.tiles_across;
    const std::uint32_t tile_row = std::uint32_t(line) / im.tile_length;
    const std::uint32_t y = std::uint32_t(line) - tile_row * im.tile_length;
    const int planes = im.planes();
    const std::size_t slots = std::size_t(planes) * across;
    if (s.held.size() != slots) s.held.assign(slots, {});
    const ChunkShape shape = chunk_shape(im, 0);
    const std::uint64_t line_bytes_plane =
        (std::uint64_t(im.width) * std::uint64_t(im.samples_in_plane()) * std::uint64_t(im.bits[0]) + 7) / 8;
    std::vector<std::vector<std::uint8_t>> rows(
        std::size_t(planes), std::vector<std::uint8_t>(line_bytes_plane + shape.row_bytes));
    std::vector<std::uint8_t> ccitt_row;
    LineSource src;
    for (int p = 0; p < planes; ++p) {
        for (std::uint32_t t = 0; t < across; ++t) {
            tif_specs::Held& held = s.held[std::size_t(p) * across + t];
            const std::uint32_t chunk = tile_row * across + t + std::uint32_t(p) * im.chunks_per_plane();
            if (!load_chunk(h, s, chunk, held)) return false;
            const std::uint8_t* row = held_row(h, im, held, shape, y, ccitt_row);
            if (!row) return false;
            std::memcpy(rows[std::size_t(p)].data() + t * shape.row_bytes, row,
                        static_cast<std::size_t>(shape.row_bytes));
        }
        src.push_back(rows[std::size_t(p)].data());
    }
    deliver(h, s, src, im.width, bands);
    return true;
}

} // namespace

int tif_get_line(CFILE& h, int, Bands bands) {
    tif_specs& s = tiff_specs(h);
    const int line = h.current_line++;
    const auto first = std::find_if(bands.begin(), bands.end(), [](std::uint8_t* b) { return b != nullptr; });
    if (first == bands.end()) {
        fail(h, status::no_buffer, tiff_unit_lines, __LINE__, "tif get line");
        return 0;
    }
    std::uint8_t* one[1] = {*first};
    if (s.image().samples == 1 && !three_buffers(bands)) bands = bands_of(one);
    if (line < 0 || line >= h.height) {
        fail(h, status::past_end, tiff_unit_lines, __LINE__, "tif get line");
        return 0;
    }
    if (wide_rgb_lines(h, s.image()) && !gives_wide_rgb(h, s.image())) {
        fail(h, status::unsupported, tiff_unit_lines, __LINE__, "16-bit line of this image");
        return 0;
    }
    const bool ok = s.image().tiled() ? tiled_line(h, s, line, bands) : strip_line(h, s, line, bands);
    if (!ok) {
        if (h.status != status::no_memory)
            fail(h, status::read_failed, tiff_unit_lines, __LINE__, "tif get line");
        return 0;
    }
    return h.width;
}

int tif_getline(CFILE& h, int band_count, Bands bands) {
    if ((h.flags & flag::squetch) && h.squetch) return getline_default(h, band_count, bands);
    getline_error_check(h);
    if (h.status != 0) return 0;
    return tif_get_line(h, band_count, bands);
}

int tif_getinlv(CFILE& h, std::uint8_t* line) {
    const std::uint32_t saved = h.flags;
    h.flags |= flag::interleaved;
    std::uint8_t* one[1] = {line};
    const int got = tif_getline(h, 1, bands_of(one));
    h.flags = (saved & flag::interleaved) | (h.flags & ~flag::interleaved);
    return got != 0 ? 1 : 0;
}

int tif_gettile(CFILE& h, int, Bands bands, std::int32_t*) {
    tif_specs& s = tiff_specs(h);
    const TiffImage& im = s.image();
    const int tile = h.current_line++;
    if (!im.tiled() || tile < 0 || std::uint32_t(tile) >= im.chunks_per_plane()) {
        fail(h, im.tiled() ? status::past_end : status::untiled_file, tiff_unit_lines, __LINE__,
             "tif get tile");
        return 0;
    }
    if (wide_rgb_lines(h, im)) {
        fail(h, status::unsupported, tiff_unit_lines, __LINE__, "16-bit RGB tile");
        return 0;
    }
    const int planes = im.planes();
    // Tiles read one by one are held apart from the lines' tile row.
    std::vector<tif_specs::Held> held(static_cast<std::size_t>(planes));
    const ChunkShape shape = chunk_shape(im, 0);
    const std::int64_t band_line = tile_line_bytes(h);
    std::vector<std::uint8_t> ccitt_row;
    for (int p = 0; p < planes; ++p)
        if (!load_chunk(h, s, std::uint32_t(tile) + std::uint32_t(p) * im.chunks_per_plane(),
                        held[std::size_t(p)]))
            return 0;
    // The core's tile buffers take one band each; a grey line below 8 bits stays unshifted there, as
    // the core shifts it when it expands the line.
    const std::uint32_t saved = h.flags;
    h.flags |= flag::raw_lines;
    for (std::uint32_t y = 0; y < shape.rows; ++y) {
        LineSource src;
        std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(planes));
        for (int p = 0; p < planes; ++p) {
            const std::uint8_t* row = held_row(h, im, held[std::size_t(p)], shape, y, rows[std::size_t(p)]);
            if (!row) {
                h.flags = saved;
                return 0;
            }
            src.push_back(row);
        }
        std::vector<std::uint8_t*> out(bands.size());
        for (std::size_t b = 0; b < bands.size(); ++b)
            out[b] = bands[b] ? bands[b] + std::int64_t(y) * band_line : nullptr;
        std::uint8_t* none[3] = {out.empty() ? nullptr : out[0], nullptr, nullptr};
        // One-sample tiles go out in the one-band form, whatever buffers the core passes.
        deliver(h, s, src, shape.pixels, im.samples == 1 ? Bands(none, 1) : Bands(out.data(), out.size()));
    }
    h.flags = saved;
    return int(shape.pixels * shape.rows);
}

} // namespace cfl

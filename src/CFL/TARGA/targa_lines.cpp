/*
 * Reads and writes single lines of pixels for an open TARGA handle. tga_get_line picks a reader by
 * data type: uncompressed lines are fetched straight from their computed file position, while the
 * first run-length line decodes the whole image into the specs, from which the lines are then
 * copied. put_line turns the caller's bands into one row in the file's byte order and writes it,
 * as packets from encode_line if run-length was chosen. h.current_line selects the line to read,
 * and the buffers in the specs last from call to call.
 */
#include <algorithm>
#include <cstring>

#include "CFL/CORE/lines.hpp"
#include "CFL/TARGA/targa.hpp"
#include "CFL/TARGA/targa_specs.hpp"

namespace cfl::targa {
namespace {

// A packet's head keeps its count less one in 7 bits, so 128 pixels (stored as 127, 0x7F) is the
// most it can state.
constexpr int max_packet = 128;

// A 16-bit pixel's components: 5-bit values with the raw flag, else at the top of the byte.
void unpack16(int word, bool raw, std::uint8_t rgb[3]) {
    // Bit 15 is not part of the colour and is dropped. The word 0x7C00 gives red 31: raw callers
    // get 31, others 31 << 3 = 248.
    const int c[3] = {word >> 10 & 0x1F, word >> 5 & 0x1F, word & 0x1F};
    for (int i = 0; i < 3; ++i)
        rgb[i] = std::uint8_t(raw ? c[i] : c[i] << 3);
}

// One stored pixel to red, green, blue (8-bit pixels keep their byte in the first).
void pixel_to_rgb(const std::uint8_t* p, int size, bool raw, std::uint8_t rgb[3]) {
    // Colours are stored blue first, hence the swap; the fourth byte of a 32-bit pixel is ignored.
    if (size == 1)
        rgb[0] = p[0];
    else if (size == 2)
        unpack16(p[0] | p[1] << 8, raw, rgb);
    else
        rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
}

// True only if all n bytes arrive; a short read counts as a failure.
bool read_at(CFILE& h, std::int64_t offset, std::uint8_t* out, std::size_t n) {
    return seek_image(h, offset) == 0 && h.io_handle->io_read(out, 1, n) == n;
}

// Decodes the whole run-length image from the data offset into one byte or three bytes a pixel.
bool decode_rle(CFILE& h, tga_specs& s) {
    const int size = s.depth / 8;
    const int out_size = size == 1 ? 1 : 3;
    // The raw flag is applied while decoding, so it is settled for the whole image here and not
    // line by line.
    const bool raw = (h.flags & flag::raw_lines) != 0;
    const std::int64_t pixels = std::int64_t(h.width) * h.height;
    s.decoded.assign(static_cast<std::size_t>(pixels * out_size), 0);
    BufferedReader in(h);
    in.seek(s.data_offset);
    std::int64_t done = 0;
    std::uint8_t p[4], rgb[3] = {0, 0, 0};
    while (done < pixels) {
        const int head = in.get();
        if (head < 0) return fail(h, status::read_failed, unit_get, __LINE__, "targa packet"), false;
        // Head 0x83 is a run of 3 + 1 = 4 pixels sharing one stored pixel; head 0x03 is followed
        // by four separate pixels.
        const int count = (head & 0x7F) + 1;
        const bool run = (head & 0x80) != 0;
        for (int i = 0; i < count; ++i) {
            // A run reads its pixel only once; rgb then keeps the value for the repeats.
            if (i == 0 || !run) {
                if (!in.read(p, std::size_t(size)))
                    return fail(h, status::read_failed, unit_get, __LINE__, "targa packet"), false;
                pixel_to_rgb(p, size, raw, rgb);
            }
            // A packet may cross the end of a line, since done counts through the whole image. If
            // the last packet holds more pixels than are left, the surplus is read but not stored,
            // which keeps the copy inside the buffer.
            if (done < pixels) std::memcpy(s.decoded.data() + done * out_size, rgb, std::size_t(out_size));
            ++done;
        }
    }
    // Set only after the last pixel, so a decode that fails part way is not taken for a finished
    // image.
    s.is_decoded = true;
    return true;
}

int get_line8(CFILE& h, tga_specs& s, std::uint8_t* out) {
    if (colour_width(s) != 8) return fail(h, status::feature_tga, unit_get, __LINE__, "targa depth"), 0;
    if (!read_at(h, s.data_offset + std::int64_t(h.width) * h.current_line, out, std::size_t(h.width)))
        return fail(h, status::read_failed, unit_get, __LINE__, "targa line"), 0;
    return h.width;
}

int get_rgb_line(CFILE& h, tga_specs& s, Bands bands) {
    const int size = s.depth / 8;
    if (size < 2) return fail(h, status::feature_tga, unit_get, __LINE__, "targa depth"), 0;
    s.line.resize(std::size_t(h.width) * std::size_t(size));
    if (!read_at(h, s.data_offset + std::int64_t(h.width) * size * h.current_line, s.line.data(),
                 s.line.size()))
        return fail(h, status::read_failed, unit_get, __LINE__, "targa line"), 0;
    const bool raw = (h.flags & flag::raw_lines) != 0;
    std::uint8_t rgb[3];
    for (int x = 0; x < h.width; ++x) {
        pixel_to_rgb(s.line.data() + std::size_t(x) * size, size, raw, rgb);
        // Bands the caller left out, by a null pointer or a shorter list, are skipped.
        for (std::size_t c = 0; c < 3 && c < bands.size(); ++c)
            if (bands[c]) bands[c][x] = rgb[c];
    }
    return h.width;
}

int get_rle_line(CFILE& h, tga_specs& s, Bands bands, bool rgb) {
    // These depth checks must precede the copying below: they make sure that decode_rle stored one
    // byte a pixel for an 8-bit request and three for a colour request, which the row offsets rely
    // on.
    if (!rgb && colour_width(s) != 8)
        return fail(h, status::feature_tga, unit_get, __LINE__, "targa depth"), 0;
    if (rgb && s.depth < 16) return fail(h, status::feature_tga, unit_get, __LINE__, "targa depth"), 0;
    if (!s.is_decoded && !decode_rle(h, s)) return 0;
    const std::size_t w = std::size_t(h.width);
    if (!rgb) {
        std::memcpy(bands[0], s.decoded.data() + w * std::size_t(h.current_line), w);
        return h.width;
    }
    const std::uint8_t* row = s.decoded.data() + w * 3 * std::size_t(h.current_line);
    for (std::size_t c = 0; c < 3 && c < bands.size(); ++c)
        if (bands[c])
            for (std::size_t x = 0; x < w; ++x)
                bands[c][x] = row[3 * x + c];
    return h.width;
}

} // namespace

// Returns the width, or 0 with h.status set. 8-bit images accept one or three bands, colour images
// need three.
int tga_get_line(CFILE& h, int band_count, Bands bands) {
    h.status = 0;
    tga_specs& s = specs(h);
    // Besides giving the type, this call sets h.bands and h.bits from the header.
    const int type = tga_get_format(h);
    int got = 0;
    if (bands.empty() || !bands[0]) {
        fail(h, status::no_buffer, unit_get, __LINE__, "targa line");
    } else if (band_count != 1 && band_count != 3) {
        fail(h, status::feature_tga, unit_get, __LINE__, "buffer count");
    } else if (type == data_type::bytes) {
        got = get_line8(h, s, bands[0]);
    } else if (type == data_type::grey_compressed) {
        got = get_rle_line(h, s, bands, false);
    } else if (type == data_type::rgb && band_count == 3) {
        got = get_rgb_line(h, s, bands);
    } else if (type == data_type::rgb_compressed && band_count == 3) {
        got = get_rle_line(h, s, bands, true);
    } else {
        fail(h, status::bad_data, unit_get, __LINE__, "targa");
    }
    // The line counter moves on even after a failure, so the next call tries the following line.
    ++h.current_line;
    if (got != h.width) {
        if (h.status == 0) fail(h, status::read_failed, unit_get, __LINE__, "targa line length");
        return 0;
    }
    if (type == data_type::bytes || type == data_type::grey_compressed)
        deliver_indexed_line(h, bands, band_count, got);
    return got;
}

void encode_line(const std::uint8_t* px, int width, int size, std::vector<std::uint8_t>& out) {
    const std::size_t n = std::size_t(size);
    auto same = [&](int a, int b) { return std::memcmp(px + a * n, px + b * n, n) == 0; };
    int i = 0;
    while (i < width) {
        // Example with one-byte pixels A A A B C: the first three give the run 0x82 A, the other
        // two the literal packet 0x01 B C.
        int count = 1;
        if (i + 1 < width && same(i, i + 1)) {
            while (count < max_packet && i + count < width && same(i + count, i))
                ++count;
            out.push_back(std::uint8_t((count - 1) | 0x80));
            out.insert(out.end(), px + i * n, px + (i + 1) * n);
        } else {
            while (count < max_packet && i + count < width && !same(i + count, i + count - 1))
                ++count;
            // A pixel equal to the packet's last one ends it and starts the next packet.
            out.push_back(std::uint8_t(count - 1));
            out.insert(out.end(), px + i * n, px + (i + count) * n);
        }
        i += count;
    }
}

// Returns the width, or 0 on failure. The image type in the specs must already be settled, since
// it decides whether one band or three are accepted.
int put_line(CFILE& h, int band_count, Bands bands) {
    h.status = 0;
    tga_specs& s = specs(h);
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_put, __LINE__), 0;
    const bool rgb = rgb_buffers(band_count, bands);
    if (!rgb && !one_band_buffers(band_count, bands))
        return fail(h, status::feature_tga, unit_put, __LINE__, "buffer count"), 0;
    const bool true_colour = s.image_type == type_true_colour || s.image_type == type_true_colour_rle;
    if (rgb != true_colour) return fail(h, status::feature_tga, unit_put, __LINE__, "targa depth"), 0;
    const int size = rgb ? 3 : 1;
    const std::size_t w = std::size_t(h.width);
    std::vector<std::uint8_t>& px = s.line;
    px.resize(w * std::size_t(size));
    if (rgb) {
        for (std::size_t x = 0; x < w; ++x)
            px[3 * x] = bands[2][x], px[3 * x + 1] = bands[1][x], px[3 * x + 2] = bands[0][x];
    } else {
        std::memcpy(px.data(), bands[0], w);
    }
    if (s.choice != choice_rle) return write_all(h, px, unit_put, __LINE__) ? h.width : 0;
    std::vector<std::uint8_t> coded;
    // Each line is coded by itself, so no packet written here crosses the end of a line.
    encode_line(px.data(), h.width, size, coded);
    return write_all(h, coded, unit_put, __LINE__) ? h.width : 0;
}

} // namespace cfl::targa

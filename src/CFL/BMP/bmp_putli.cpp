/*
 * Writes BMP files, holding all pixel data in memory until the file is closed. bmp_write_header
 * settles the depth and compression, writes headers and colour table, and allocates the line
 * buffers. put_line then stores or encodes the line at h.current_line, so lines may arrive in any
 * order or be replaced. bmp_close writes the lines bottom row first and patches the file size into
 * the header. The header_written flag ties the three together: without it put_line fails and
 * bmp_close leaves the file alone.
 */
#include <algorithm>
#include <cstring>

#include "CFL/BMP/bmp_specs.hpp"
#include "CFL/CORE/open.hpp"

namespace cfl::bmp {
namespace {

constexpr int max_run = 255;

bool coded_type(int type) {
    return type >= data_type::bilevel_runs && type != data_type::rgb && type != data_type::rgba;
}

// The first pixel of a pair takes the high four bits, and an odd last pixel is paired with 0:
// pixels 1 2 3 become 0x12 0x30.
void put_rle4_pixels(std::vector<std::uint8_t>& out, const std::uint8_t* p, int m) {
    for (int i = 0; i < m; i += 2)
        out.push_back(static_cast<std::uint8_t>((p[i] & 0xF) << 4 | (i + 1 < m ? p[i + 1] & 0xF : 0)));
}

} // namespace

// Repeated pixels become a count and a value; differing ones are copied as a literal stretch.
// Pixels 1 2 3 4 4 give 0 3 1 2 3 0, then 2 4, then the end-of-line code 0 0.
void encode_rle8(const std::uint8_t* line, int width, std::vector<std::uint8_t>& out) {
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < max_run && line[x + run] == line[x])
            ++run;
        if (run >= 2) {
            out.insert(out.end(), {static_cast<std::uint8_t>(run), line[x]});
            x += run;
            continue;
        }
        // Extends while neighbours differ. Where it stops at an equal pair, the pair's first pixel
        // is left out so that the next step can code the run whole.
        int stretch = 1;
        while (x + stretch < width && stretch < max_run && line[x + stretch] != line[x + stretch - 1])
            ++stretch;
        // The stretch's last pixel begins the next step.
        const int m = stretch - 1;
        // A literal needs at least 3 pixels, because 0 followed by 0, 1 or 2 is an escape code.
        // Literals are padded to an even number of bytes; shorter stretches go out as runs of one.
        if (m >= 3) {
            out.insert(out.end(), {0, static_cast<std::uint8_t>(m)});
            out.insert(out.end(), line + x, line + x + m);
            if (m & 1) out.push_back(0);
        } else {
            for (int i = 0; i < std::max(m, 1); ++i)
                out.insert(out.end(), {1, line[x + i]});
        }
        // m is 0 only at the last pixel of the line; counting it as 1 codes that pixel and lets
        // the loop end.
        x += std::max(m, 1);
    }
    out.insert(out.end(), {0, 0});
}

// One run can alternate between two pixel values, so pixels 1 2 1 2 1 become 5 0x12. A run of a
// single value is the case where both halves are equal.
void encode_rle4(const std::uint8_t* line, int width, std::vector<std::uint8_t>& out) {
    int x = 0;
    while (x < width) {
        const std::uint8_t a = line[x] & 0xF;
        if (x + 1 == width) {
            out.insert(out.end(), {1, static_cast<std::uint8_t>(a << 4)});
            break;
        }
        const std::uint8_t b = line[x + 1] & 0xF;
        int run = 2;
        // Even positions in the run have to match a and odd ones b.
        while (x + run < width && run < max_run && (line[x + run] & 0xF) == (run % 2 ? b : a))
            ++run;
        if (run >= 3) {
            out.insert(out.end(), {static_cast<std::uint8_t>(run), static_cast<std::uint8_t>(a << 4 | b)});
            x += run;
            continue;
        }
        // Extends while each pixel differs from the one two before it, the opposite of the run
        // test. The last two pixels are held back to start the next run: 1 2 3 4 3 4 gives 2 0x12,
        // then 4 0x34.
        int stretch = 2;
        while (x + stretch < width && stretch < max_run &&
               (line[x + stretch] & 0xF) != (line[x + stretch - 2] & 0xF))
            ++stretch;
        const int m = stretch - 2;
        if (m >= 3) {
            out.insert(out.end(), {0, static_cast<std::uint8_t>(m)});
            put_rle4_pixels(out, line + x, m);
            // Pads the literal to an even number of bytes: 5 or 6 pixels fill 3 bytes and need one
            // more, while 7 or 8 fill 4.
            if ((m & 3) == 1 || (m & 3) == 2) out.push_back(0);
            x += m;
        } else if (m == 1) {
            out.insert(out.end(), {1, static_cast<std::uint8_t>(a << 4)});
            x += 1;
        } else {
            // Reached with m = 2, or with m = 0 when exactly two pixels are left in the line.
            out.insert(out.end(), {2, static_cast<std::uint8_t>(a << 4 | b)});
            x += 2;
        }
    }
    out.insert(out.end(), {0, 0});
}

int bmp_write_header(CFILE& h) {
    bmp_specs& s = specs(h);
    if (s.kind == HeaderKind::os2) return fail(h, status::feature_bmp, unit_info, __LINE__, "OS/2"), 1;
    const int type = h.data_type;
    // The bits may have been set after the data type: apply it again.
    if (bmp_set_data_type(h, type) != 0) return 1;
    if (is_bilevel_type(type)) s.bit_count = 1;
    if (coded_type(type) && type != data_type::bilevel_runs) {
        if (s.bit_count == 8)
            s.compression = compression_rle8;
        else if (s.bit_count == 4)
            s.compression = compression_rle4;
        else
            return fail(h, status::feature_bmp, unit_info, __LINE__, "coded bits"), 1;
    }
    if (h.width <= 0 || h.height <= 0)
        return fail(h, status::bad_image_size, unit_info, __LINE__, "bmp size"), 1;
    if (s.orientation != top_first && s.orientation != bottom_first)
        return fail(h, status::feature_bmp, unit_info, __LINE__, "orientation"), 1;
    // Computed in 64 bits so that the 4 GiB test sees the true size. At depth 8 the table ends at
    // 14 + 40 + 4 * 256 = 1078. The size of coded data is unknown here, so bmp_close tests it.
    const std::int64_t line = padded_line_bytes(s.bit_count, h.width);
    const std::int64_t colours = s.bit_count == 24 ? 0 : s.bit_count == 1 ? 2 : s.colours;
    const std::int64_t table_end = file_header_size + windows_header_size + 4 * colours;
    if (s.compression == compression_none && line * h.height + table_end > UINT32_MAX)
        return fail(h, status::write_failed, unit_info, __LINE__, "file over 4 GiB"), 1;

    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'B', 'M'});
    put_le32(out, 0); // file size, patched at close
    put_le32(out, 0);
    put_le32(out, static_cast<std::uint32_t>(table_end));
    put_le32(out, windows_header_size);
    put_le32(out, static_cast<std::uint32_t>(h.width));
    // A positive height declares the bottom row first, whatever s.orientation says; bmp_close
    // reverses top_first lines to match.
    put_le32(out, static_cast<std::uint32_t>(h.height));
    put_le16(out, 1);
    put_le16(out, s.bit_count);
    put_le32(out, s.compression);
    put_le32(out, 0);
    put_le32(out, static_cast<std::uint32_t>(s.x_pels_per_metre));
    put_le32(out, static_cast<std::uint32_t>(s.y_pels_per_metre));
    // Zero colours used stands for the full table of the depth, which is what the loop below
    // writes.
    put_le32(out, 0);
    put_le32(out, 0);
    const std::vector<std::uint8_t> table = writer_colour_table(h);
    // Without a table from the writer, depth 1 gets black and white and the others a grey ramp; at
    // depth 4 entry 15 becomes 15 * 17 = 255.
    for (int i = 0; i < colours; ++i) {
        std::uint8_t r = 0, g = 0, b = 0;
        if (!table.empty()) {
            r = table[std::int64_t{3} * i], g = table[3u * i + 1], b = table[3u * i + 2];
        } else if (s.bit_count == 1) {
            r = g = b = static_cast<std::uint8_t>(i ? 255 : 0);
        } else {
            // A grey ramp over the full range of the depth.
            r = g = b = static_cast<std::uint8_t>(s.bit_count == 4 ? i * 17 : i);
        }
        // Stored as blue, green, red and a zero byte.
        out.insert(out.end(), {b, g, r, 0});
    }
    seek_image(h, 0);
    if (!write_all(h, out, unit_info, __LINE__)) return 1;
    s.data_offset = static_cast<std::uint32_t>(table_end);
    // Lines never written stay zero in the image, or empty in coded_lines, where bmp_close
    // supplies an end-of-line code.
    if (s.compression == compression_none)
        s.image.assign(static_cast<std::size_t>(line * h.height), 0);
    else
        s.coded_lines.assign(static_cast<std::size_t>(h.height), {});
    // Set only once the header bytes are written, since it lets put_line and bmp_close go ahead.
    s.header_written = true;
    h.flags |= flag::header_exists;
    return 0;
}

// Returns the width on success and 0 on failure. h.current_line indexes the buffers directly, so
// it has to lie between 0 and the height less one.
int put_line(CFILE& h, int band_count, Bands bands) {
    h.status = 0;
    bmp_specs& s = specs(h);
    if (!s.header_written) return fail(h, status::write_failed, unit_putline, __LINE__, "no header"), 0;
    const int w = h.width;
    const bool rgb = rgb_buffers(band_count, bands);
    if (!rgb && !one_band_buffers(band_count, bands))
        return fail(h, status::feature_qrnt, unit_putline, __LINE__, "buffer count"), 0;
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_putline, __LINE__), 0;
    const std::uint8_t* in = bands[0];
    if (s.compression != compression_none) {
        if (rgb) return fail(h, status::feature_bmp, unit_putline, __LINE__, "rgb line"), 0;
        std::vector<std::uint8_t>& out = s.coded_lines[static_cast<std::size_t>(h.current_line)];
        // Encoders append, so a line written twice has to be emptied first.
        out.clear();
        if (s.bit_count == 8)
            encode_rle8(in, w, out);
        else
            encode_rle4(in, w, out);
        return w;
    }
    const std::int64_t n = padded_line_bytes(s.bit_count, w);
    std::uint8_t* out = s.image.data() + n * h.current_line;
    // Clears the padding and any earlier version of the line; the 4-bit branch combines pixels
    // with OR and relies on zeroed bytes.
    std::memset(out, 0, static_cast<std::size_t>(n));
    if (s.bit_count == 24) {
        if (!rgb) return fail(h, status::feature_bmp, unit_putline, __LINE__, "one band to 24 bits"), 0;
        for (int x = 0; x < w; ++x) {
            // The file stores blue, green, red, the reverse of the band order.
            out[std::int64_t{3} * x] = bands[2][x];
            out[3 * x + 1] = bands[1][x];
            out[3 * x + 2] = bands[0][x];
        }
        return w;
    }
    if (rgb) return fail(h, status::feature_bmp, unit_putline, __LINE__, "rgb line"), 0;
    if (s.bit_count == 8) {
        std::memcpy(out, in, static_cast<std::size_t>(w));
    } else if (s.bit_count == 4) {
        for (int x = 0; x < w; ++x)
            out[x / 2] = static_cast<std::uint8_t>(out[x / 2] | (x % 2 ? in[x] & 0xF : (in[x] & 0xF) << 4));
    } else if (s.bit_count == 1) {
        // Input is taken in whole 16-bit words, so 17 pixels read 4 bytes from the caller's
        // buffer. Copying into words gives them proper alignment.
        std::vector<std::uint16_t> words(static_cast<std::size_t>((w + 15) / 16));
        std::memcpy(words.data(), in, words.size() * 2);
        bilevel_to_packed(words.data(), out, w, false);
    } else {
        return fail(h, status::feature_bmp, unit_putline, __LINE__, "bits"), 0;
    }
    return w;
}

void bmp_close(CFILE& h) {
    if (!h.may_write() || !h.specs) return;
    bmp_specs& s = specs(h);
    if (!s.header_written) return; // nothing was written: leave the file as it is
    seek_image(h, s.data_offset);
    const bool reversed = s.orientation == top_first;
    const std::size_t lines = static_cast<std::size_t>(h.height);
    if (s.compression != compression_none) {
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < lines; ++i) {
            // The file runs bottom row first, so top_first lines are taken from the last to the
            // first.
            const std::vector<std::uint8_t>& l = s.coded_lines[reversed ? lines - 1 - i : i];
            if (l.empty())
                out.insert(out.end(), {0, 0}); // a line never written: empty
            else
                out.insert(out.end(), l.begin(), l.end());
            // Flushing at 1 MiB keeps the joined output from growing to a second copy of the
            // image.
            if (out.size() >= (1u << 20)) {
                if (!write_all(h, out, unit_putline, __LINE__)) return;
                out.clear();
            }
        }
        out.insert(out.end(), {0, 1}); // end of bitmap
        if (!write_all(h, out, unit_putline, __LINE__)) return;
    } else if (!reversed) {
        if (!write_all(h, s.image, unit_putline, __LINE__)) return;
    } else {
        // Each line has the same padded length; bmp_write_header has made sure that the height is
        // not zero.
        const std::size_t n = s.image.size() / lines;
        for (std::size_t i = 0; i < lines; ++i)
            if (!write_all(h, std::span<const std::uint8_t>(s.image.data() + n * (lines - 1 - i), n),
                           unit_putline, __LINE__))
                return;
    }
    // Taken before seeking back, while the stream stands at the end of the data. Subtracting
    // h.header_offset counts from the image's own start.
    const std::int64_t size = h.io_handle->io_tell() - h.header_offset;
    if (size > UINT32_MAX) return fail(h, status::write_failed, unit_putline, __LINE__, "file over 4 GiB");
    std::vector<std::uint8_t> word;
    put_le32(word, static_cast<std::uint32_t>(size));
    // The size field follows the two signature bytes.
    seek_image(h, 2);
    if (!write_all(h, word, unit_putline, __LINE__)) return;
    s.image.clear();
    s.coded_lines.clear();
}

} // namespace cfl::bmp

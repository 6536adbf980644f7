/*
 * Helpers shared by image format drivers: they place lines in the caller's band buffers, convert
 * between packed bytes and 16-bit bilevel words, move colour tables, and read or write the stream.
 * Image offsets are counted from the handle's header_offset. BufferedReader keeps one chunk of the
 * stream and its offset, and fetches another only when a read or skip uses the chunk up. Functions
 * that can fail report it through their return value, and some also record a status in the handle.
 */
#include "CFL/COMMON/driver_common.hpp"

#include <algorithm>
#include <cstring>

#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/open.hpp"
#include "CFL/CORE/squetch.hpp"

namespace cfl {
namespace {

constexpr std::size_t read_chunk = std::int64_t{64} * 1024;

// The leftmost pixel is the top bit of a word: x = 18 reads bit 13 of words[1].
bool word_bit(const std::uint16_t* words, int x) {
    return (words[x >> 4] >> (15 - (x & 15))) & 1;
}

} // namespace

bool rgb_buffers(int band_count, Bands bands) {
    return band_count >= 3 && bands.size() >= 3 && bands[0] && bands[1] && bands[2];
}

bool one_band_buffers(int band_count, Bands bands) {
    if (band_count == 1) return true;
    // Three bands with green or blue missing count as a request for a single band.
    return band_count == 3 && bands.size() >= 3 && (!bands[1] || !bands[2]);
}

int seek_to_line(CFILE& h, int line, std::string_view squetch_text) {
    h.status = 0;
    if ((h.flags & flag::squetch) && h.squetch) {
        // With squetch active the requested line is an output line and is mapped to its source
        // line. A failed mapping leaves current_line as it was.
        const int source = squetch_seek(h, line);
        if (source < 0) {
            fail(h, status::past_end, squetch_text, __LINE__, squetch_text);
            return 1;
        }
        h.current_line = source;
        return 0;
    }
    if (line < 0) {
        fail(h, status::past_end, squetch_text, __LINE__, "seek");
        return 1;
    }
    h.current_line = line;
    return 0;
}

void rewind_to_first_line(CFILE& h) {
    h.current_line = 0;
}

// Expects the pixels in bands[0] already. They are expanded over three buffers when all are there;
// otherwise only lines of fewer than 8 bits need work.
void deliver_indexed_line(CFILE& h, Bands bands, int band_count, int pixels) {
    if (bands.empty() || !bands[0]) return;
    if (rgb_buffers(band_count, bands))
        cfl_expand_line(h, bands[0], bands[1], bands[2], pixels);
    else if (h.bits < 8)
        cfl_shift_line(h, bands[0], pixels);
}

void deliver_bilevel_rgb(const CFILE& h, const std::uint16_t* words, Bands bands, int pixels,
                         bool set_is_white) {
    std::uint8_t colour[2][3] = {{0, 0, 0}, {255, 255, 255}};
    // set_is_white matters only without a colour table, since two table entries (6 bytes) replace
    // both colours below. The three buffers must be present, as they are not checked here.
    if (!set_is_white) std::swap(colour[0], colour[1]);
    if (h.colour_table.size() >= 6)
        for (int e = 0; e < 2; ++e)
            for (int c = 0; c < 3; ++c)
                colour[e][c] = h.colour_table[std::size_t{3} * e + c];
    for (int x = 0; x < pixels; ++x) {
        const int e = word_bit(words, x) ? 1 : 0;
        for (int c = 0; c < 3; ++c)
            bands[static_cast<std::size_t>(c)][x] = colour[e][c];
    }
}

void packed_to_bilevel(const std::uint8_t* row, std::uint16_t* words, int pixels, bool invert) {
    const int bytes = (pixels + 7) / 8;
    const int n = (pixels + 15) / 16;
    for (int w = 0; w < n; ++w) {
        const std::uint8_t hi = row[std::int64_t{2} * w];
        // An odd byte count leaves the last word without a low byte. At 20 pixels the row has 3
        // bytes, so word 1 takes row[2] and a zero, and row[3] is not touched.
        const std::uint8_t lo = 2 * w + 1 < bytes ? row[2 * w + 1] : 0;
        std::uint16_t v = static_cast<std::uint16_t>(hi << 8 | lo);
        if (invert) v = static_cast<std::uint16_t>(~v);
        words[w] = v;
    }
    // Bits past the last pixel stay clear.
    if (pixels % 16) words[n - 1] = static_cast<std::uint16_t>(words[n - 1] & (0xFFFF0000u >> (pixels % 16)));
}

void bilevel_to_packed(const std::uint16_t* words, std::uint8_t* row, int pixels, bool invert) {
    const int bytes = (pixels + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        const std::uint16_t w = words[i / 2];
        std::uint8_t v = static_cast<std::uint8_t>(i % 2 ? w & 0xFF : w >> 8);
        if (invert) v = static_cast<std::uint8_t>(~v);
        row[i] = v;
    }
    // Clears the unused low bits after any inversion: 20 pixels keep the top four bits of the
    // third byte. With no pixels the remainder is 0, so row[-1] is not reached.
    if (pixels % 8) row[bytes - 1] = static_cast<std::uint8_t>(row[bytes - 1] & (0xFF00u >> (pixels % 8)));
}

void set_colour_table(CFILE& h, std::span<const std::uint8_t> rgb, int entries) {
    entries = std::clamp(entries, 0, 256);
    // The table has 256 entries whatever the input holds. Entries beyond the given ones stay
    // black, and a short rgb span limits the copy.
    h.colour_table.assign(std::int64_t{256} * 3, 0);
    const std::size_t n = std::min(rgb.size(), static_cast<std::size_t>(entries) * 3);
    std::copy_n(rgb.begin(), n, h.colour_table.begin());
    h.colour_table_bits = 8;
}

// Prefers the 16-bit map, keeping the high byte of each value (0x80FF becomes 128); slots it does
// not name are black. The result is empty when the handle has no full table, so callers must check
// for that.
std::vector<std::uint8_t> writer_colour_table(const CFILE& h) {
    std::vector<std::uint8_t> out;
    if (!h.colour_map16.empty()) {
        out.assign(std::int64_t{256} * 3, 0);
        for (const cfl_vlt_entry& e : h.colour_map16) {
            if (e.slot > 255) continue;
            out[static_cast<std::int64_t>(e.slot) * 3u] = static_cast<std::uint8_t>(e.red >> 8);
            out[e.slot * 3u + 1] = static_cast<std::uint8_t>(e.green >> 8);
            out[e.slot * 3u + 2] = static_cast<std::uint8_t>(e.blue >> 8);
        }
    } else if (h.colour_table.size() >= 768) {
        out.assign(h.colour_table.begin(), h.colour_table.begin() + 768);
    }
    return out;
}

std::int64_t stream_size(CFILE& h) {
    if (!h.io_handle) return -1;
    const std::int64_t here = h.io_handle->io_tell();
    if (h.io_handle->io_seek(0, SeekFrom::end) != 0) return -1;
    const std::int64_t end = h.io_handle->io_tell();
    // Puts the stream back where it was, so asking for the size does not disturb a read in
    // progress.
    h.io_handle->io_seek(here, SeekFrom::start);
    return end - h.header_offset;
}

bool BufferedReader::refill() {
    if (!h_->io_handle) return false;
    // A negative base_ means nothing has been read or sought yet, so reading starts where the
    // handle stands.
    const std::int64_t at = base_ < 0 ? h_->io_handle->io_tell() - h_->header_offset : position();
    // Seeks before each chunk, so other code may move the handle between refills without upsetting
    // this reader.
    if (seek_image(*h_, at) != 0) return false;
    buffer_.resize(read_chunk);
    const std::size_t got = h_->io_handle->io_read(buffer_.data(), 1, buffer_.size());
    base_ = at;
    next_ = 0;
    fill_ = got;
    // A short chunk is still a success; only a read of nothing counts as the end of the data.
    return got > 0;
}

bool BufferedReader::read(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
        // On failure, bytes copied before the end was met stay in out and remain consumed.
        if (next_ == fill_ && !refill()) return false;
        const std::size_t take = std::min(n, fill_ - next_);
        std::memcpy(out, buffer_.data() + next_, take);
        next_ += take;
        out += take;
        n -= take;
    }
    return true;
}

bool BufferedReader::skip(std::size_t n) {
    while (n > 0) {
        // Skipping reads through the data, so going past the end fails here, while seek accepts
        // such an offset and leaves the failure to the next read.
        if (next_ == fill_ && !refill()) return false;
        const std::size_t take = std::min(n, fill_ - next_);
        next_ += take;
        n -= take;
    }
    return true;
}

bool BufferedReader::seek(std::int64_t offset) {
    if (offset < 0) return false;
    // The end of the chunk is included: there next_ equals fill_, and the next read refills from
    // that offset.
    if (base_ >= 0 && offset >= base_ && offset <= base_ + static_cast<std::int64_t>(fill_)) {
        next_ = static_cast<std::size_t>(offset - base_);
        return true;
    }
    // Nothing is read yet; an empty chunk at the new offset makes the next read fetch from there.
    base_ = offset;
    next_ = fill_ = 0;
    return true;
}

bool write_all(CFILE& h, std::span<const std::uint8_t> bytes, std::string_view unit_text, int line) {
    // Writing nothing succeeds even without an open handle.
    if (bytes.empty()) return true;
    if (!h.io_handle || h.io_handle->io_write(bytes.data(), 1, bytes.size()) != bytes.size()) {
        fail(h, status::write_failed, unit_text, line);
        return false;
    }
    return true;
}

// Takes the low 16 bits and ignores the rest.
void put_le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// 0x12345678 is stored as 78 56 34 12; put_be32 stores it as 12 34 56 78.
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}
void put_be16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_be16(out, v >> 16);
    put_be16(out, v & 0xFFFF);
}

} // namespace cfl

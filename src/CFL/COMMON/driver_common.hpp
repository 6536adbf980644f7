// What the common image-format drivers share: positioning by line, delivery of index, grey and bilevel lines
// into band buffers, colour tables, buffered reading of coded data and checked writing of whole buffers.
//
// A line call names up to three band buffers; three buffers of which the second or third is null
// mean a one-band line. With three non-null buffers a reader always delivers 8-bit red, green and
// blue, whatever the file stores.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "CFL/CORE/cfile.hpp"

namespace cfl {

/// The orientation code (header value b, field 9) of a file whose first row is the top one.
inline constexpr int top_first = 4;

/// True when the call gives three non-null buffers (an RGB line).
bool rgb_buffers(int band_count, Bands bands);
/// True when the call asks for one band: one buffer, or three with the second or third null.
bool one_band_buffers(int band_count, Bands bands);

/// The Seek body of untiled drivers: current_line becomes the line; while resampling, the line is an
/// output line (past_end reported with squetch_text beyond the output) and the source line is
/// derived. 0, or 1 with the status set. The stream is not moved.
int seek_to_line(CFILE& h, int line, std::string_view squetch_text);
/// The Rewind body: line 0.
void rewind_to_first_line(CFILE& h);

/// Finishes a line of one byte per pixel (indices or grey): with three non-null buffers it is turned
/// into red, green and blue through the colour table (or copied as grey); otherwise samples of fewer
/// than 8 bits are shifted to the top of the byte.
void deliver_indexed_line(CFILE& h, Bands bands, int band_count, int pixels);
/// Delivers a bilevel line (16-bit words, first pixel in the most significant bit) into three 8-bit
/// bands: through the colour table's entries 0 and 1 when there is one, else a set bit is white when
/// set_is_white, black otherwise.
void deliver_bilevel_rgb(const CFILE& h, const std::uint16_t* words, Bands bands, int pixels,
                         bool set_is_white);

/// Bytes of a file row of packed bits (first pixel in the most significant bit) to bilevel words;
/// invert complements every bit.
void packed_to_bilevel(const std::uint8_t* row, std::uint16_t* words, int pixels, bool invert);
/// The reverse: bilevel words to a packed row of (pixels + 7) / 8 bytes.
void bilevel_to_packed(const std::uint16_t* words, std::uint8_t* row, int pixels, bool invert);

/// Installs a colour table of `entries` (red, green, blue) triples, padded to 256 entries, with
/// colour_table_bits 8. Entries beyond 256 are dropped.
void set_colour_table(CFILE& h, std::span<const std::uint8_t> rgb, int entries);
/// The colour table a writer should use: colour_map16 (high bytes) when present, else colour_table;
/// empty when there is neither. Always 256 triples when not empty.
std::vector<std::uint8_t> writer_colour_table(const CFILE& h);

/// The size of the handle's stream in bytes (its position is kept); -1 when unknown.
std::int64_t stream_size(CFILE& h);

/// Reads the handle's stream forward through a buffer, for drivers that decode coded data byte by
/// byte. position() is the stream position of the next byte; seek() moves it. The stream must not be
/// moved behind the reader's back without a seek().
class BufferedReader {
  public:
    explicit BufferedReader(CFILE& h) : h_(&h) {}
    /// The next byte, or -1 at the end of the data or on error.
    int get() {
        if (next_ == fill_ && !refill()) return -1;
        return buffer_[next_++];
    }
    /// Reads n bytes; false when the data ends first.
    bool read(std::uint8_t* out, std::size_t n);
    bool skip(std::size_t n);
    std::int64_t position() const { return base_ + static_cast<std::int64_t>(next_); }
    /// Positions on a stream offset (relative to the image's header offset, as seek_image).
    bool seek(std::int64_t offset);

  private:
    bool refill();
    CFILE* h_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t base_ = -1; ///< stream position of buffer_[0] relative to the header offset
    std::size_t next_ = 0, fill_ = 0;
};

/// Writes a whole buffer to the handle's stream; false (status write_failed reported with the unit)
/// when fewer bytes went out.
bool write_all(CFILE& h, std::span<const std::uint8_t> bytes, std::string_view unit_text, int line);

/// Little-endian and big-endian appenders for building headers.
void put_le16(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_be16(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v);

} // namespace cfl

// Line and run-length converters, byte-order swaps and the run-length line state.
//
// Drivers exchange lines as packed bilevel words (one bit per pixel in 16-bit words, the first pixel
// in the most significant bit, a set bit on), bytes, run lists and values of the other byte order.
// The converters work on caller buffers and keep no state. The line state is what a handle keeps
// while its driver codes or decodes run lengths or CCITT data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "CFL/CORE/cfile.hpp"

namespace cfl {

/// A stored byte read as a signed 8-bit value.
constexpr int signed_byte(std::uint8_t b) {
    return b < 0x80 ? b : b - 0x100;
}

/// Statuses of the CCITT coder family (not raster statuses).
namespace coder_status {
inline constexpr std::int32_t ok = 1;
inline constexpr std::int32_t no_memory_or_full = 0x02660104;
inline constexpr std::int32_t output_full = 0x02660464;
inline constexpr std::int32_t bad_data = 0x02660514;
inline constexpr std::int32_t accumulated = 0x0266002C;
} // namespace coder_status

/// The growing store that the CCITT decoders fill line by line.
struct cit_run_sink {
    std::vector<std::uint16_t> runs;       ///< all lines one after another
    std::vector<std::int32_t> line_starts; ///< entry n - 1: index of line n's first run
    std::int32_t width = 0;
    std::int32_t lines = 0; ///< expected lines (for growth estimates)
    std::int64_t runs_stored = 0;
    std::int64_t capacity = 0; ///< in runs
    bool may_grow = true;
};

/// Appends one decoded line (runs of line number from 1) to the sink; every stored line ends up with
/// an odd number of runs. Returns coder_status::ok, no_memory_or_full when it must grow and may not,
/// or output_full when growing fails. Line numbers beyond the line-start array grow it.
std::int32_t cfl_run_buffer_append(cit_run_sink& sink, std::span<const std::uint16_t> runs, int line_number);

/// An owned coder hung on the line state (the CCITT encoder derives from it).
struct LineCoder {
    virtual ~LineCoder() = default;
};

/// A saved point of a strip-wise Group 4 decode.
struct StripResume {
    bool saved = false;
    std::size_t position = 0; ///< byte offset in the coded data of the next word
    std::uint32_t accumulator = 0;
    std::uint32_t pending_bits = 0;
    std::vector<std::uint16_t> reference; ///< runs of the line above the strip
};

/// Run-length and CCITT state of a handle (CFILE::line_state).
struct cfl_line_state {
    cit_run_sink sink; ///< decoded runs and line starts
    bool decoding_pending = true;
    std::vector<std::uint8_t> coded; ///< coded data being read or written
    std::int64_t coded_size = 0;
    /// Where the current image's coded data ends in the stream (-1: at the end of the file); set by
    /// drivers whose files hold more after the image.
    std::int64_t coded_data_end = -1;
    std::int64_t g3_coded_buffer_size = 0;
    std::int64_t g3_pixels = 0;
    std::unique_ptr<LineCoder> coder;
    std::array<std::uint8_t, 256> bit_reverse{};
    std::array<std::vector<std::uint16_t>, 2> put_runs;
    std::int32_t strip_first_line = 0;
    std::int32_t strip_lines = -1; ///< header field 32; -1 no strips
    bool run_buffer_may_grow = true;
    std::vector<StripResume> strips; ///< one per strip when strips are used
    std::vector<std::uint16_t> work_runs, reference_runs;
};

/// Creates the handle's line state; 0, or 1 with no_memory.
int cfl_init_line_state(CFILE& h);
void cfl_free_line_state(CFILE& h);
/// The table of each byte with its bits reversed.
const std::array<std::uint8_t, 256>& bit_reverse_table();

/// Bilevel line to runs (off first); returns the runs written (the list ends after the run holding
/// the last pixel). runs must hold pixels + 1 entries.
int cfl_bits_to_runs(int pixels, const std::uint16_t* line, std::uint16_t* runs);
/// The same bounded by size_bytes / 2 runs, always ending with an off run; size_bytes becomes the
/// bytes written. Returns the pixels converted (fewer than pixels when the bound was met).
int cfl_bits_to_runs_n(std::int32_t& size_bytes, int pixels, const std::uint16_t* line, std::uint16_t* runs);
/// Runs to a bilevel line of pixels; returns the pixels covered. Bits past the last pixel are 0.
int cfl_runs_to_bits(int pixels, std::span<const std::uint16_t> runs, std::uint16_t* line);
/// Bytes to (value, count) pairs within size_bytes; returns the pixels converted.
int cfl_bytes_to_runs(std::int32_t& size_bytes, int pixels, const std::uint8_t* line, std::uint16_t* runs);
/// Pixels to runs of equal (red, green, blue) triples within size_bytes, each run four bytes: blue,
/// green, red, count (1 to 255), as colour runs are stored. Returns the pixels converted.
int cfl_rgb_to_runs(std::int32_t& size_bytes, int pixels, const std::uint8_t* red, const std::uint8_t* green,
                    const std::uint8_t* blue, std::uint8_t* entries);
/// Bytes to a bilevel line: on when the byte is at least the threshold.
void cfl_bytes_to_bits(std::uint16_t* line, const std::uint8_t* bytes, int pixels, int threshold);
/// A bilevel line to bytes of the two values.
void cfl_bits_to_bytes(const std::uint16_t* line, std::uint8_t* bytes, int pixels, std::uint8_t off,
                       std::uint8_t on);

/// Pixels of three interleaved bytes (red, green, blue) into three band buffers of `pixels` bytes
/// each; the buffers must not overlap the pixels.
void cfl_split_rgb(const std::uint8_t* pixels_rgb, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                   std::size_t pixels);

/// Three band buffers of `pixels` bytes each into pixels of three interleaved bytes; the reverse of
/// cfl_split_rgb.
void cfl_merge_rgb(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                   std::uint8_t* pixels_rgb, std::size_t pixels);

/// Colour-table indices into red, green and blue: entry i of the table (256 x red, green, blue) gives
/// pixel i's three values, each shifted left by `shift` (0 to 7). `red` may be the indices' own buffer;
/// green and blue must not overlap them.
void cfl_lookup_rgb(const std::uint8_t* indices, const std::uint8_t* table, int shift, std::uint8_t* red,
                    std::uint8_t* green, std::uint8_t* blue, std::size_t pixels);

std::uint16_t cfl_swap16(std::uint16_t v);
std::uint32_t cfl_swap32(std::uint32_t v);
/// The double whose eight bytes are those of the two words, in reverse order.
double cfl_swap_double(std::uint32_t first, std::uint32_t second);

} // namespace cfl

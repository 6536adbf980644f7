// Bilevel lines read as runs: alternating off and on run lengths, off first, always an odd count.
#include <vector>

#include "CFL/CORE/lines.hpp"
#include "CFL/TIFF/tiff_specs.hpp"

namespace cfl {
namespace {

constexpr std::uint16_t longest_run = 32767; // a longer run continues after a zero run of the other colour
// Bytes added to the size handed back when the buffer is too small.
constexpr std::int32_t size_step = 128;
constexpr std::int32_t smallest_buffer = 4;

// The runs of a bilevel line of 16-bit words.
std::vector<std::uint16_t> line_runs(const std::vector<std::uint16_t>& words, int width) {
    std::vector<std::uint16_t> runs;
    bool on = false;
    std::uint32_t run = 0;
    for (int x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit of its word: x = 17 reads bit 14 of words[1].
        const bool bit = (words[std::size_t(x) / 16] >> (15 - x % 16)) & 1;
        // A line that starts on closes an empty off run here, so the first entry counts off
        // pixels: two on then three off gives 0, 2, 3.
        if (bit != on) {
            runs.push_back(static_cast<std::uint16_t>(run));
            run = 0;
            on = bit;
        }
        // Tested before the pixel is counted, so exactly 32767 equal pixels stay one run, while
        // 32768 off pixels become 32767, 0, 1.
        if (run == longest_run) {
            runs.push_back(longest_run);
            runs.push_back(0);
            run = 0;
        }
        ++run;
    }
    runs.push_back(static_cast<std::uint16_t>(run));
    // An even count means the line ended on; an empty off run keeps it odd, as in 3, 2, 0.
    if (runs.size() % 2 == 0) runs.push_back(0);
    return runs;
}

} // namespace

int tif_getrleline(CFILE& h, int, std::uint16_t* out) {
    getline_error_check(h);
    if (h.status != 0) return 0;
    if ((h.flags & flag::squetch) && h.squetch) {
        fail(h, status::feature_tiff, tiff_unit_lines, __LINE__, "No squetch for RLE lines");
        return 0;
    }
    const TiffImage& im = tiff_specs(h).image();
    const int c = im.compression;
    if (im.samples != 1 || im.bits[0] != 1 ||
        !(c == tiff_compression::none || c == tiff_compression::packbits ||
          c == tiff_compression::modified_huffman || c == tiff_compression::group4)) {
        fail(h, status::feature_tiff, tiff_unit_lines, __LINE__, "No RLE line this file");
        return 0;
    }
    // No line has been read yet, so the needed size is unknown and current_line needs no
    // restoring.
    if (h.run_buffer_size < smallest_buffer || !out) {
        h.run_buffer_size += size_step;
        fail(h, status::run_buffer_small, tiff_unit_lines, __LINE__, "tif get rle line");
        return 0;
    }
    const int line = h.current_line;
    std::vector<std::uint16_t> words(std::size_t(h.width + 15) / 16 + 1);
    std::uint8_t* one[1] = {reinterpret_cast<std::uint8_t*>(words.data())};
    if (tif_get_line(h, 1, bands_of(one)) == 0) return 0;
    const std::vector<std::uint16_t> runs = line_runs(words, h.width);
    const std::int64_t bytes = std::int64_t(runs.size()) * 2;
    if (bytes > h.run_buffer_size) {
        // Puts the position back so that a retry with a larger buffer gets this same line; 200
        // runs take 400 bytes and ask for 528.
        h.current_line = line;
        h.run_buffer_size = static_cast<std::int32_t>(std::min<std::int64_t>(bytes + size_step, INT32_MAX));
        fail(h, status::run_buffer_small, tiff_unit_lines, __LINE__, "tif get rle line");
        return 0;
    }
    std::copy(runs.begin(), runs.end(), out);
    // This replaces the capacity, so a caller must set it again before the next line.
    h.run_buffer_size = static_cast<std::int32_t>(bytes);
    return 1;
}

} // namespace cfl

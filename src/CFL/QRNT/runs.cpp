// Runs of the format by tile and by strip: the run form of a line of samples, whole tiles read and
// written as runs, and the runs of one strip of a Group 4 image.
#include <algorithm>
#include <cstring>

#include "CFL/CCITT/ccitt.hpp"
#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/QRNT/qrnt.hpp"

namespace cfl::qrnt {
namespace {

constexpr std::string_view unit_runs = "CFL/QRNT/runs";
// The limits split long stretches. A line of 70000 equal samples becomes pairs with counts 32767,
// 32767 and 4466; a bilevel line of 70000 off pixels becomes 65535, 0, 4465.
constexpr std::uint32_t longest_pair_count = 0x7FFF;
constexpr std::uint32_t longest_bilevel_run = 0xFFFF;
constexpr std::size_t longest_colour_run = 255;

// Pixels lie in 16-bit words with the low byte first, the leftmost pixel in the top bit. Pixels 0
// to 7 are therefore in byte 1 and 8 to 15 in byte 0; pixel 19 is bit 4 of byte 3.
bool bit_of(const std::uint8_t* line, std::size_t x) {
    return (line[2 * (x >> 4) + ((x & 15) < 8 ? 1 : 0)] >> (7 - (x & 7))) & 1;
}

// Can turn a pixel on but not off, so the line must start out zeroed.
void set_bit(std::uint8_t* line, std::size_t x) {
    line[2 * (x >> 4) + ((x & 15) < 8 ? 1 : 0)] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
}

} // namespace

// Each tile has an entry of three little-endian 32-bit words after the directory head; word 0 is
// used below as the data offset and word 2 as the fill value. For tile 2 and k 2 the word starts
// 32 bytes past the head. No range is checked here, so callers must know the entry exists.
std::uint32_t tile_entry_word(const cfl_tile_desc& t, int tile, int k) {
    const std::uint8_t* p = t.tile_directory.data() + tile_dir_head + 12 * static_cast<std::size_t>(tile) +
                            4 * static_cast<std::size_t>(k);
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

// Gives the part of a tile that lies inside the image. With a width of 100 and tiles of 64, two
// across, tile 1 is cut to 36 samples. The floor of 1 on the tiles across avoids a division by
// zero.
void tile_cut_size(const CFILE& h, int tile, std::int32_t& tw, std::int32_t& th) {
    const cfl_tile_desc& t = *h.tile_desc;
    const int across = std::max(1, t.tiles_across);
    const int col = tile % across, row = tile / across;
    tw = static_cast<std::int32_t>(
        std::min<std::int64_t>(t.tile_width, std::int64_t(h.width) - std::int64_t(col) * t.tile_width));
    th = static_cast<std::int32_t>(
        std::min<std::int64_t>(t.tile_height, std::int64_t(h.height) - std::int64_t(row) * t.tile_height));
}

// The form decides how a line's runs are laid out. Colour has a form for lines, but both tile
// functions below refuse it, as they do none.
RunForm run_form(int type) {
    switch (type) {
    case data_type::bilevel:
    case data_type::bilevel_runs:
    case data_type::ccitt_g3:
    case data_type::ccitt_g4:
        return RunForm::bilevel;
    case data_type::bytes:
    case data_type::grey_runs:
    case data_type::grey_runs_wide:
    case data_type::grey_compressed:
        return RunForm::pairs;
    case data_type::rgb_runs:
        return RunForm::colour;
    default:
        return RunForm::none;
    }
}

// Two-byte samples apply to the two run types alone; the other types of the pairs form are handled
// as one byte per sample whatever h.bits says.
bool wide_runs(const CFILE& h, int type) {
    return (type == data_type::grey_runs || type == data_type::grey_runs_wide) && h.bits >= 16;
}

// Appends to out without clearing it, so a tile is built by calling this line by line. g and b are
// read for the colour form alone and may be null otherwise.
void append_line_runs(RunForm form, const std::uint8_t* a, const std::uint8_t* g, const std::uint8_t* b,
                      std::size_t w, bool wide, std::vector<std::uint16_t>& out) {
    const std::size_t first = out.size();
    if (form == RunForm::bilevel) {
        // Runs alternate from off, so a line that begins with an on pixel gets a first run of 0:
        // three on, then two off, gives 0, 3, 2.
        bool on = false;
        std::uint32_t run = 0;
        for (std::size_t x = 0; x < w; ++x) {
            const bool p = bit_of(a, x);
            if (p != on) {
                out.push_back(static_cast<std::uint16_t>(run));
                on = p;
                run = 0;
            } else if (run == longest_bilevel_run) {
                // A longer stretch goes on after a run of 0 of the other colour.
                out.push_back(static_cast<std::uint16_t>(run));
                // The 0 keeps the alternation in step: the next count again belongs to the colour
                // of the stretch being split.
                out.push_back(0);
                run = 0;
            }
            ++run;
        }
        out.push_back(static_cast<std::uint16_t>(run));
        // An even count means the line ended in an on run. The added 0 makes every line an odd
        // number of runs, so the next line starts afresh with off: two off, three on gives 2, 3,
        // 0.
        if (((out.size() - first) & 1) == 0) out.push_back(0);
        return;
    }
    const auto sample = [&](std::size_t x) -> std::uint16_t {
        return wide ? static_cast<std::uint16_t>(a[2 * x] | a[2 * x + 1] << 8) : a[x];
    };
    const bool colour = form == RunForm::colour;
    // Samples 7 7 7 9 become the pairs 7, 3, 9, 1. A colour run takes four entries, the three
    // bands and then the count.
    for (std::size_t x = 0; x < w;) {
        std::size_t n = 1;
        const std::size_t limit = colour ? longest_colour_run : longest_pair_count;
        while (
            x + n < w && n < limit &&
            (colour ? a[x + n] == a[x] && g[x + n] == g[x] && b[x + n] == b[x] : sample(x + n) == sample(x)))
            ++n;
        if (colour) {
            out.insert(out.end(), {a[x], g[x], b[x], static_cast<std::uint16_t>(n)});
        } else {
            out.push_back(sample(x));
            out.push_back(static_cast<std::uint16_t>(n));
        }
        x += n;
    }
}

// Uses h.current_line as the tile index and h.run_buffer_size both ways: the capacity in bytes on
// entry, the bytes needed or stored afterwards. Reading runs returns the number of samples in the
// cut tile, or 0 on failure.
int qrn_get_rle_tile(CFILE& h, std::uint16_t* runs, std::int32_t* out_word) {
    gettile_error_check(h);
    if (h.status) return 0;
    qrn_state& s = state(h);
    cfl_tile_desc& t = *h.tile_desc;
    const int tile = h.current_line;
    if (!runs) {
        ++h.current_line;
        return h.width * h.height;
    }
    // The directory must hold the whole 12-byte entry of this tile before any word of it is read.
    if (tile < 0 || tile_dir_head + 12 * (static_cast<std::size_t>(tile) + 1) > t.tile_directory.size()) {
        fail(h, status::past_end, unit_runs, __LINE__, "tile");
        return 0;
    }
    const int type = s.data_type;
    const RunForm form = run_form(type);
    if (form != RunForm::bilevel && form != RunForm::pairs) {
        fail(h, status::feature_qrnt, unit_runs, __LINE__, "runs of tiles of this data type");
        return 0;
    }
    const bool wide = wide_runs(h, type);
    std::int32_t tw = 0, th = 0;
    tile_cut_size(h, tile, tw, th);
    // Read as signed, so an offset of 0 or one with the top bit set marks a tile without stored
    // data.
    const std::int32_t offset = static_cast<std::int32_t>(tile_entry_word(t, tile, 0));
    const std::uint32_t fill = tile_entry_word(t, tile, 2);
    std::vector<std::uint16_t> out;
    if (offset <= 0) {
        // An empty tile: its fill value, or runs of it for every line.
        if (out_word) {
            *out_word = static_cast<std::int32_t>(fill);
            // A size of 0 tells the caller that the answer is in out_word and that runs was left
            // untouched.
            h.run_buffer_size = 0;
            ++h.current_line;
            return tw * th;
        }
        for (std::int32_t y = 0; y < th; ++y) {
            if (form == RunForm::bilevel && (fill & 0xFF) == 0)
                out.push_back(static_cast<std::uint16_t>(tw));
            else if (form == RunForm::bilevel)
                out.insert(out.end(), {0, static_cast<std::uint16_t>(tw), 0});
            else
                out.insert(out.end(), {static_cast<std::uint16_t>(fill & (wide ? 0xFFFF : 0xFF)),
                                       static_cast<std::uint16_t>(tw)});
        }
    } else {
        // A stored tile is decoded to samples, then each of its lines becomes runs.
        const std::size_t line = static_cast<std::size_t>(tile_line_bytes(h));
        // Sized for the full tile, since edge tiles are decoded whole; the loop below then takes
        // just th lines of tw samples.
        std::vector<std::uint8_t> samples(line * t.tile_height, 0);
        std::uint8_t* bands[1] = {samples.data()};
        const int got = qrn_get_tile(h, 1, bands_of(bands), nullptr);
        // Whatever the decoding did to the index is undone, so that success and failure each
        // advance it by one and a buffer that is too small leaves it alone.
        h.current_line = tile;
        if (got == 0) {
            if (h.status == 0) fail(h, status::read_failed, unit_runs, __LINE__, "tile");
            ++h.current_line;
            return 0;
        }
        for (std::int32_t y = 0; y < th; ++y)
            append_line_runs(form, samples.data() + line * static_cast<std::size_t>(y), nullptr, nullptr,
                             static_cast<std::size_t>(tw), wide, out);
    }
    // Entries are 16 bits wide while the buffer size counts bytes.
    const std::int64_t need = 2 * static_cast<std::int64_t>(out.size());
    if (need > h.run_buffer_size) {
        // The tile index stays, so that a larger buffer reads the same tile.
        h.run_buffer_size = static_cast<std::int32_t>(std::min<std::int64_t>(need, INT32_MAX));
        fail(h, status::run_buffer_small, unit_runs, __LINE__, "tile runs");
        return 0;
    }
    std::memcpy(runs, out.data(), static_cast<std::size_t>(need));
    h.run_buffer_size = static_cast<std::int32_t>(need);
    ++h.current_line;
    return tw * th;
}

// Expands the runs to samples and hands them to qrn_puttile, so the tile is stored by the same
// path as one given as samples. byte_count[0] is the length of runs in bytes; the checks on mode,
// tiling and type come before the runs are touched.
int qrn_putrletile(CFILE& h, const std::uint16_t* runs, std::span<const std::int32_t> byte_count) {
    h.status = 0;
    qrn_state& s = state(h);
    if (!h.may_write()) {
        fail(h, status::needs_write, unit_runs, __LINE__, "cfl_put_rle_tile");
        return 0;
    }
    if (!(h.flags & flag::tiled) || !h.tile_desc) {
        fail(h, status::untiled_file, unit_runs, __LINE__, "cfl_put_rle_tile");
        return 0;
    }
    const int type = s.data_type;
    const RunForm form = run_form(type);
    if (form != RunForm::bilevel && form != RunForm::pairs) {
        fail(h, status::feature_qrnt, unit_runs, __LINE__, "runs of tiles of this data type");
        return 0;
    }
    if (!runs || byte_count.empty() || byte_count[0] < 0) {
        fail(h, status::no_buffer, unit_runs, __LINE__, "runs");
        return 0;
    }
    puttile_error_check(h);
    if (h.status) return 0;
    const int tile = h.current_line;
    std::int32_t tw = 0, th = 0;
    tile_cut_size(h, tile, tw, th);
    const bool wide = wide_runs(h, type);
    const cfl_tile_desc& t = *h.tile_desc;
    const std::size_t line = static_cast<std::size_t>(tile_line_bytes(h));
    // Zero is needed twice: off runs write nothing, and the padding beyond the cut size of an edge
    // tile stays 0.
    std::vector<std::uint8_t> samples(line * t.tile_height, 0);
    const std::span<const std::uint16_t> in(runs, static_cast<std::size_t>(byte_count[0]) / 2);
    std::size_t k = 0;
    std::int64_t written = 0;
    for (std::int32_t y = 0; y < th; ++y) {
        std::uint8_t* out = samples.data() + line * static_cast<std::size_t>(y);
        std::size_t x = 0;
        if (form == RunForm::bilevel) {
            bool on = false;
            std::size_t taken = 0;
            while (x < static_cast<std::size_t>(tw) && k < in.size()) {
                // A run that passes the edge of the tile is cut there, and the excess is dropped
                // rather than carried into the next line.
                const std::size_t n = std::min<std::size_t>(in[k++], static_cast<std::size_t>(tw) - x);
                // Counts the runs of this line to tell which colour came last. For 2, 3, 0 and a
                // width of 5 the line is full after two runs; a 0 left in place would be read as
                // the next line's first off run and invert that line.
                ++taken;
                if (on)
                    for (std::size_t i = 0; i < n; ++i)
                        set_bit(out, x + i);
                x += n;
                on = !on;
            }
            // Each stored line ends with an off run: a closing run of 0 is taken when present.
            if ((taken & 1) == 0 && k < in.size() && in[k] == 0) ++k;
        } else {
            while (x < static_cast<std::size_t>(tw) && k + 1 < in.size()) {
                const std::uint16_t v = in[k];
                const std::size_t n = std::min<std::size_t>(in[k + 1], static_cast<std::size_t>(tw) - x);
                // Both entries are consumed even when the count is 0, so the loop still ends.
                k += 2;
                for (std::size_t i = 0; i < n; ++i, ++x) {
                    if (wide) {
                        out[2 * x] = static_cast<std::uint8_t>(v);
                        out[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                    } else {
                        out[x] = static_cast<std::uint8_t>(v);
                    }
                }
            }
        }
        // A line left short means the runs gave out. Stopping here leaves written below tw * th,
        // which the check after the loop reports.
        if (x != static_cast<std::size_t>(tw)) break;
        written += tw;
    }
    // Nothing is stored for such a tile, yet the index moves past it. Entries left over after the
    // last line are not an error.
    if (written != std::int64_t(tw) * th) {
        fail(h, status::write_failed, unit_runs, __LINE__, "runs do not cover the tile");
        ++h.current_line;
        return 0;
    }
    std::uint8_t* bands[1] = {samples.data()};
    return qrn_puttile(h, 1, bands_of(bands), nullptr);
}

// Here h.current_line counts strips, not lines. Returns 1 on success rather than a sample count,
// and the index advances on success alone, so a failed call can be repeated for the same strip.
int qrn_get_rle_strip(CFILE& h, int, std::uint16_t* runs) {
    qrn_state& s = state(h);
    if (s.data_type != data_type::ccitt_g4 || (h.flags & flag::tiled)) {
        fail(h, status::unsupported, unit_runs, __LINE__, "strips of this data");
        return 0;
    }
    if (!runs) {
        fail(h, status::no_buffer, unit_runs, __LINE__, "run buffer");
        return 0;
    }
    if (!h.line_state && cfl_init_line_state(h) != 0) {
        fail(h, status::no_memory, unit_runs, __LINE__, "CCITT state");
        return 0;
    }
    cfl_line_state& ls = *h.line_state;
    const int index = h.current_line;
    // Without a strip height the whole image is one strip.
    const int lines = ls.strip_lines > 0 ? ls.strip_lines : h.height;
    if (index < 0 || std::int64_t(index) * lines >= h.height) {
        fail(h, status::past_end, unit_runs, __LINE__, "strip");
        return 0;
    }
    // The coded data is read from the start of the image data at the first decode.
    if (ls.decoding_pending || (ls.strip_lines > 0 && (ls.strips.empty() || !ls.strips[0].saved))) {
        qrn_rewind(h);
        ls.decoding_pending = false;
    }
    // The decoder reports its own run count in the run buffer size: the caller's capacity is kept.
    const std::int32_t capacity = h.run_buffer_size;
    h.current_line = index * lines;
    const bool decoded = ls.strip_lines > 0 ? citg4_decode_strip(h) == 0
                                            : (ls.strip_first_line == 0 && !ls.sink.line_starts.empty()) ||
                                                  citg4_decode_strip(h) == 0;
    h.current_line = index;
    if (!decoded) {
        if (h.status == 0) fail(h, status::no_memory, unit_runs, __LINE__, "strip");
        return 0;
    }
    const std::int64_t need = 2 * ls.sink.runs_stored;
    if (need > capacity) {
        // The size needed is reported in bytes, limited to what the field can hold, so the caller
        // can enlarge the buffer and call again.
        h.run_buffer_size = static_cast<std::int32_t>(std::min<std::int64_t>(need, INT32_MAX));
        fail(h, status::run_buffer_small, unit_runs, __LINE__, "strip runs");
        return 0;
    }
    std::memcpy(runs, ls.sink.runs.data(), static_cast<std::size_t>(need));
    h.run_buffer_size = static_cast<std::int32_t>(need);
    h.current_line = index + 1;
    return 1;
}

} // namespace cfl::qrnt

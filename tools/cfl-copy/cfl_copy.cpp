// cfl-copy IN OUT
//
// Copies any image the raster library can read, as 8-bit red, green and blue lines from the top row
// down, into a new file of the standard that CFL_STANDARD selects. From TIFF to TIFF an 8-bit grey or
// palette image stays one band (its grey or palette kept), 16-bit grey and RGB stay 16 bits, RGB lines
// go through as interleaved pixels, as both sides store them, and strips stored from the top row down
// are copied whole: uncoded ones as they stand, coded ones decoded. A copy that keeps fewer bits a
// sample than the source has says so. On any failure it prints the status's text and exits with 1.
// Its line buffers are sized from a width the library accepted at open; nothing is sized from the
// claimed height.
//
// OUT is written under a new name beside it and takes its name only once whole, so a failed or
// interrupted copy leaves whatever was there as it was; a copy whose output is its source, however
// named, is refused before anything is written. A character device (a terminal, /dev/null) is
// written as it stands.
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <signal.h>
#include <span>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "CFL/TIFF/tiff.hpp"
#include "CFL/cfl.hpp"

namespace {

// Scan-line orientation codes of header field 9 whose first stored line is the bottom one.
constexpr std::int32_t orientation_bottom_left = 6;
constexpr std::int32_t orientation_bottom_right = 7;
// The code of lines stored from the top row down, each from the left.
constexpr std::int32_t orientation_top_left = 4;
// TIFF's header field of the photometric interpretation, and its grey and palette codes.
constexpr int tiff_photometric_field = cfl::field::particular_4;
constexpr std::int32_t photometric_white_is_zero = 0;
constexpr std::int32_t photometric_black_is_zero = 1;
constexpr std::int32_t photometric_palette = 3;
// TIFF's compression code of uncoded strips.
constexpr std::int32_t tiff_uncoded = 1;

// How the lines of a copy travel.
enum class LineForm {
    rgb_bands,   ///< 8-bit red, green and blue bands, whatever the source stores
    interleaved, ///< 8-bit red, green and blue side by side, as TIFF stores them
    one_band,    ///< 8-bit grey or palette indexes, as stored
    grey16,      ///< 16-bit grey samples, as machine words
    rgb16,       ///< 16-bit RGB samples side by side, as machine words
};

int report(const char* what) {
    const cfl::cfl_status code = cfl::cfl_last_status();
    std::fprintf(stderr, "cfl-copy: %s: %s", what, cfl::report_text(code, "cfl-copy", 0, what).c_str());
    return 1;
}

struct Handle {
    cfl::CFILE* h = nullptr;
    ~Handle() {
        if (h) cfl::cfl_close(h);
    }
};

// The file being written, given up unless it was closed whole: its staged file is then removed and
// what was there before stays.
struct Output {
    cfl::CFILE* h = nullptr;
    ~Output() {
        if (h) cfl::cfl_discard(h);
    }
};

// The staged file that an ending signal must not leave behind, while it is written. Its text lives
// in `staged_text` until the copy is over.
std::string staged_text;
std::atomic<const char*> staged_path{nullptr};
constexpr std::array<int, 3> ending_signals = {SIGHUP, SIGINT, SIGTERM};

extern "C" void remove_staged_and_end(int signal) {
    // Once the file has taken its name the staged name is gone, and this removes nothing.
    if (const char* path = staged_path.load()) ::unlink(path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Opens the output staged, with the ending signals held back until they know its staged file: one
// that came in between would leave it behind.
cfl::CFILE* open_output(const char* name) {
    sigset_t ending{}, previous{};
    sigemptyset(&ending);
    for (const int s : ending_signals)
        sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    cfl::CFILE* out = cfl::cfl_open_w_staged(name);
    if (out) staged_text = cfl::cfl_staged_name(out);
    if (!staged_text.empty()) {
        staged_path.store(staged_text.c_str());
        // A signal ignored when the copy began (a job started in the background) stays ignored.
        for (const int s : ending_signals)
            if (std::signal(s, remove_staged_and_end) == SIG_IGN) std::signal(s, SIG_IGN);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return out;
}

// An image reduced to one band of colour-table indexes, for formats that store no other colour.
struct Indexed {
    std::vector<std::uint8_t> index;
    std::vector<std::uint8_t> table; // 256 red, green, blue entries; empty for grey
};

// Grey images keep their values as indexes into a grey ramp; images of at most 256 colours keep
// them exactly; others take the nearest of 8 reds, 8 greens and 4 blues.
Indexed reduce_colours(const std::vector<std::uint8_t>& rgb) {
    Indexed out;
    const std::size_t n = rgb.size() / 3;
    out.index.resize(n);
    bool grey = true;
    for (std::size_t i = 0; i < n && grey; ++i)
        grey = rgb[3 * i] == rgb[3 * i + 1] && rgb[3 * i] == rgb[3 * i + 2];
    if (grey) {
        for (std::size_t i = 0; i < n; ++i)
            out.index[i] = rgb[3 * i];
        return out;
    }
    out.table.assign(768, 0);
    std::unordered_map<std::uint32_t, std::uint8_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t key =
            std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
        auto it = seen.find(key);
        if (it == seen.end()) {
            if (seen.size() == 256) {
                seen.clear();
                break;
            }
            const auto slot = static_cast<std::uint8_t>(seen.size());
            for (int c = 0; c < 3; ++c)
                out.table[3u * slot + unsigned(c)] = rgb[3 * i + std::size_t(c)];
            it = seen.emplace(key, slot).first;
        }
        out.index[i] = it->second;
    }
    if (!seen.empty()) return out;
    for (int e = 0; e < 256; ++e) {
        const std::size_t at = 3 * std::size_t(e);
        out.table[at] = static_cast<std::uint8_t>((e >> 5) * 255 / 7);
        out.table[at + 1] = static_cast<std::uint8_t>(((e >> 2) & 7) * 255 / 7);
        out.table[at + 2] = static_cast<std::uint8_t>((e & 3) * 255 / 3);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const int r = (rgb[3 * i] * 7 + 127) / 255, g = (rgb[3 * i + 1] * 7 + 127) / 255,
                  b = (rgb[3 * i + 2] * 3 + 127) / 255;
        out.index[i] = static_cast<std::uint8_t>(r << 5 | g << 2 | b);
    }
    return out;
}

// The form the copy's lines take: TIFF to TIFF keeps 8-bit grey and palette images as one band,
// 16-bit grey as one band of words, and moves 8- and 16-bit RGB pixels interleaved; anything else goes
// as RGB bands. `photometric` receives the grey source's interpretation.
LineForm choose_form(cfl::CFILE* in, cfl::CFILE* out, std::int32_t& photometric) {
    if (in->standard != cfl::standard::tiff || out->standard != cfl::standard::tiff)
        return LineForm::rgb_bands;
    if (in->bits == 16 && in->bands == 1) {
        if (cfl::cfl_get_int(in, tiff_photometric_field, photometric)) return LineForm::rgb_bands;
        const bool grey =
            photometric == photometric_white_is_zero || photometric == photometric_black_is_zero;
        return grey ? LineForm::grey16 : LineForm::rgb_bands;
    }
    const int t = in->data_type;
    const bool rgb = in->bands == 3 && (t == cfl::data_type::rgb || t == cfl::data_type::rgb_compressed);
    if (in->bits == 16 && rgb) return LineForm::rgb16;
    if (in->bits != 8) return LineForm::rgb_bands;
    if (rgb) return LineForm::interleaved;
    if (in->bands != 1 || (t != cfl::data_type::bytes && t != cfl::data_type::grey_compressed))
        return LineForm::rgb_bands;
    if (cfl::cfl_get_int(in, tiff_photometric_field, photometric)) return LineForm::rgb_bands;
    const bool grey = photometric == photometric_white_is_zero || photometric == photometric_black_is_zero;
    const bool palette = photometric == photometric_palette && in->colour_table.size() >= 768;
    return grey || palette ? LineForm::one_band : LineForm::rgb_bands;
}

} // namespace

// Whether OUT is the file IN names or the library opened for it: the same file however named.
bool output_is_source(cfl::CFILE* in, const char* in_name, const char* out_name) {
    std::error_code ec;
    return cfl::cfl_output_is_source(in, out_name) || std::filesystem::equivalent(in_name, out_name, ec);
}

// Closes the output, which then takes its name; 0, or 1 after the message. A copy that kept fewer
// bits a sample than its source had says so.
int finish(Output& out, std::int32_t source_bits, std::int32_t kept) {
    cfl::CFILE* h = out.h;
    out.h = nullptr;
    cfl::cfl_close(h);
    if (cfl::cfl_last_status() != 0) return report("closing the output");
    if (source_bits > kept)
        std::fprintf(stderr, "cfl-copy: the source has %d bits a sample; the copy keeps %d\n",
                     int(source_bits), int(kept));
    return 0;
}

// Copies the image; 0, or 1 after the message.
int copy_image(char** argv) {
    Handle in{cfl::cfl_open_r(argv[1])};
    if (!in.h) return report(argv[1]);
    std::int32_t width = 0, height = 0;
    if (cfl::cfl_get_int(in.h, cfl::field::width, width) ||
        cfl::cfl_get_int(in.h, cfl::field::height, height) || width <= 0 || height <= 0)
        return report("image size");
    if (output_is_source(in.h, argv[1], argv[2])) {
        std::fprintf(stderr,
                     "cfl-copy: %s is the file being copied; a copy cannot be written over its source\n",
                     argv[2]);
        return 1;
    }
    // The writers go back over what they wrote, which a FIFO or socket cannot take, and a rename
    // cannot put a file in place of a directory or block device.
    std::error_code ec;
    const std::filesystem::file_status kind = std::filesystem::status(argv[2], ec);
    if (!ec && std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind) &&
        !std::filesystem::is_character_file(kind)) {
        std::fprintf(stderr,
                     "cfl-copy: %s is neither a file nor a character device; a copy is not written there\n",
                     argv[2]);
        return 1;
    }
    Output out{open_output(argv[2])};
    if (!out.h) return report(argv[2]);
    const std::int32_t source_bits = in.h->bits;
    // Files whose first stored line is the bottom one are read from the last line up.
    std::int32_t orientation = 0;
    cfl::cfl_get_int(in.h, cfl::field::header_value_b, orientation);
    const bool bottom_first =
        orientation == orientation_bottom_left || orientation == orientation_bottom_right;
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> r(w), g(w), b(w);
    const auto read_line = [&](std::int32_t y) {
        if (bottom_first && cfl::cfl_seek(in.h, height - 1 - y)) return report("positioning");
        if (cfl::cfl_read_rgb_line(in.h, r, g, b)) return report("reading a line");
        return 0;
    };
    std::int32_t photometric = photometric_black_is_zero;
    const LineForm form = choose_form(in.h, out.h, photometric);
    const bool indexed_only = out.h->standard == cfl::standard::gif;
    if (indexed_only) {
        // The whole image is held, so it grows with the lines read: a claimed height with no data
        // behind it fails at its first missing line instead of being allocated.
        std::vector<std::uint8_t> rgb;
        for (std::int32_t y = 0; y < height; ++y) {
            if (read_line(y)) return 1;
            for (std::size_t x = 0; x < w; ++x) {
                rgb.push_back(r[x]);
                rgb.push_back(g[x]);
                rgb.push_back(b[x]);
            }
        }
        const Indexed image = reduce_colours(rgb);
        if (cfl::cfl_set_int(out.h, cfl::field::data_type, cfl::data_type::bytes) ||
            cfl::cfl_set_int(out.h, cfl::field::width, width) ||
            cfl::cfl_set_int(out.h, cfl::field::height, height) ||
            cfl::cfl_set_int(out.h, cfl::field::bands, 1))
            return report("output header");
        cfl::cfl_set_int(out.h, cfl::field::header_value_b, orientation_top_left);
        if (!image.table.empty() && cfl::cfl_set_colour_table(out.h, image.table))
            return report("colour table");
        for (std::int32_t y = 0; y < height; ++y)
            if (cfl::cfl_put_line(out.h,
                                  std::span<const std::uint8_t>(image.index.data() + std::size_t(y) * w, w)))
                return report("writing a line");
    } else if (form != LineForm::rgb_bands) {
        const bool one_band = form == LineForm::one_band || form == LineForm::grey16;
        const int type = form == LineForm::grey16 ? cfl::data_type::samples16
                         : one_band               ? cfl::data_type::bytes
                                                  : cfl::data_type::rgb;
        if (cfl::cfl_set_int(out.h, cfl::field::data_type, type) ||
            cfl::cfl_set_int(out.h, cfl::field::width, width) ||
            cfl::cfl_set_int(out.h, cfl::field::height, height) ||
            cfl::cfl_set_int(out.h, cfl::field::bands, one_band ? 1 : 3))
            return report("output header");
        if (one_band && photometric == photometric_palette) {
            if (cfl::cfl_set_colour_table(out.h, std::span(in.h->colour_table).first(768)))
                return report("colour table");
        } else if (one_band && cfl::cfl_set_int(out.h, tiff_photometric_field, photometric)) {
            return report("output header");
        }
        cfl::cfl_set_int(out.h, cfl::field::header_value_b, orientation_top_left);
        // Strips from the top row down are what the copy would write once decoded: uncoded ones go
        // as they are, coded ones decoded whole. A layout the writer cannot take over is refused
        // before anything is written, and the lines are copied instead.
        if (orientation == orientation_top_left) {
            const bool uncoded = in.h->compression == tiff_uncoded;
            if ((uncoded ? cfl::cfl_copy_stored(in.h, out.h) : cfl::cfl_copy_tif_decoded(in.h, out.h)) == 0)
                return finish(out, source_bits, source_bits);
            if (cfl::cfl_last_status() != cfl::status::feature_tiff) return report("copying the strips");
        }
        // The refused strip copy may have described the output as the source: it is described again.
        if (form == LineForm::rgb16 && (cfl::cfl_set_int(out.h, cfl::field::data_type, type) ||
                                        cfl::cfl_set_int(out.h, cfl::field::bits, 16)))
            return report("output header");
        // Both handles move whole pixels: the driver reads and writes the stored row as it is.
        if (!one_band) in.h->flags |= cfl::flag::interleaved, out.h->flags |= cfl::flag::interleaved;
        if (form == LineForm::rgb16)
            in.h->flags |= cfl::flag::samples16, out.h->flags |= cfl::flag::samples16;
        const bool wide = form == LineForm::grey16 || form == LineForm::rgb16;
        std::vector<std::uint8_t> line((wide ? 2 : 1) * (one_band ? w : 3 * w));
        for (std::int32_t y = 0; y < height; ++y) {
            if (bottom_first && cfl::cfl_seek(in.h, height - 1 - y)) return report("positioning");
            if (cfl::cfl_get_line_buf(in.h, line)) return report("reading a line");
            if (cfl::cfl_put_line(out.h, line)) return report("writing a line");
        }
        if (wide) return finish(out, source_bits, 16);
    } else {
        if (cfl::cfl_set_int(out.h, cfl::field::data_type, cfl::data_type::rgb) ||
            cfl::cfl_set_int(out.h, cfl::field::width, width) ||
            cfl::cfl_set_int(out.h, cfl::field::height, height) ||
            cfl::cfl_set_int(out.h, cfl::field::bands, 3))
            return report("output header");
        // Lines go out top row first; formats without the notion refuse the field harmlessly.
        cfl::cfl_set_int(out.h, cfl::field::header_value_b, orientation_top_left);
        for (std::int32_t y = 0; y < height; ++y) {
            if (read_line(y)) return 1;
            if (cfl::cfl_put_line(out.h, r, g, b)) return report("writing a line");
        }
    }
    return finish(out, source_bits, 8);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cfl-copy IN OUT\n");
        return 1;
    }
    const int result = copy_image(argv);
    staged_path.store(nullptr);
    return result;
}

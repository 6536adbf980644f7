// Support for the tests of the common image formats: a small asymmetric colour picture, the outside
// tools that serve as oracles (ImageMagick, netpbm) with PPM as the exchange format between them
// and us, and reading and writing whole pictures through the library.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CFL/BMP/bmp.hpp"
#include "CFL/GIF/gif.hpp"
#include "CFL/JFIF/jfif.hpp"
#include "CFL/PCX/pcx.hpp"
#include "CFL/PNM/pnm.hpp"
#include "CFL/SUN/sun.hpp"
#include "CFL/TARGA/targa.hpp"
#include "CFL/cfl.hpp"
#include "CFL/test_support.hpp"

namespace cfl_test {

/// Installs the image formats' drivers in detection order (other tests of this program install tables
/// of their own).
inline void use_image_drivers() {
    static const cfl::FormatDriver table[] = {cfl::gif_driver(),  cfl::bmp_driver(), cfl::jfif_driver(),
                                              cfl::pnm_driver(),  cfl::sun_driver(), cfl::pcx_driver(),
                                              cfl::targa_driver()};
    cfl::install_driver_table(table);
}

/// Each test of the image formats starts with their drivers installed.
class ImageFormats : public ::testing::Test {
  protected:
    void SetUp() override { use_image_drivers(); }
};

/// A picture of 8-bit red, green and blue, row 0 at the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; ///< width x height x 3
    std::uint8_t* px(int x, int y) { return rgb.data() + (std::size_t(y) * width + x) * 3; }
    const std::uint8_t* px(int x, int y) const { return rgb.data() + (std::size_t(y) * width + x) * 3; }
    bool operator==(const Picture&) const = default;
};

/// What differs between two pictures ("" when they are equal), for readable failures.
inline std::string picture_diff(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height)
        return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const std::uint8_t *p = a.px(x, y), *q = b.px(x, y);
            if (std::equal(p, p + 3, q)) continue;
            if (count++ == 0)
                first = " first at (" + std::to_string(x) + "," + std::to_string(y) +
                        "): " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                        std::to_string(p[2]) + " against " + std::to_string(q[0]) + "," +
                        std::to_string(q[1]) + "," + std::to_string(q[2]);
        }
    return count ? std::to_string(count) + " pixels differ;" + first : "";
}

/// Full-colour noise with flat stretches, different in every row and column.
inline Picture colour_picture(int w, int h, unsigned seed = 7) {
    Picture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* c = p.px(x, y);
            if (x > 0 && rng() % 3 == 0) {
                std::copy_n(p.px(x - 1, y), 3, c);
                continue;
            }
            c[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
            c[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
            c[2] = static_cast<std::uint8_t>(rng());
        }
    return p;
}

/// A picture of at most `colours` distinct greys-and-colours (for palette formats): colour index
/// i has red 16 i, green 255 - 16 i, blue 40 i (mod 256).
inline Picture palette_picture(int w, int h, int colours, unsigned seed = 3) {
    Picture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    std::mt19937 rng(seed);
    int i = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (rng() % 4 != 0) i = static_cast<int>(rng() % unsigned(colours));
            std::uint8_t* c = p.px(x, y);
            c[0] = static_cast<std::uint8_t>(16 * i);
            c[1] = static_cast<std::uint8_t>(255 - 16 * i);
            c[2] = static_cast<std::uint8_t>(40 * i);
        }
    return p;
}

/// The same picture in grey (red = green = blue), or in black and white.
inline Picture grey_of(Picture p, bool bilevel = false) {
    for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
        std::uint8_t g = static_cast<std::uint8_t>((p.rgb[i] * 3 + p.rgb[i + 1] * 5 + p.rgb[i + 2] * 2) / 10);
        if (bilevel) g = g >= 128 ? 255 : 0;
        p.rgb[i] = p.rgb[i + 1] = p.rgb[i + 2] = g;
    }
    return p;
}

/// Tools by absolute path: a stand-in earlier on the path must not be taken for the real one.
inline const std::string im_convert = "/usr/bin/convert";
inline bool have_convert() {
    return std::filesystem::exists(im_convert);
}
inline bool have_netpbm(const std::string& tool) {
    return std::filesystem::exists("/usr/bin/" + tool);
}

inline void write_ppm(const std::filesystem::path& path, const Picture& p) {
    const std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), p.rgb.begin(), p.rgb.end());
    write_bytes(path, bytes);
}

/// Reads a binary P6 (8-bit) file as the tools write it; an empty picture when it is not one.
inline Picture read_ppm(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> b = read_bytes(path);
    std::size_t at = 0;
    auto number = [&]() {
        while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#')
                while (at < b.size() && b[at] != '\n')
                    ++at;
            else
                ++at;
        }
        int v = 0;
        while (at < b.size() && std::isdigit(b[at]))
            v = v * 10 + (b[at++] - '0');
        return v;
    };
    if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return {};
    at = 2;
    Picture p;
    p.width = number();
    p.height = number();
    if (number() != 255) return {};
    ++at;
    const std::size_t n = std::size_t(p.width) * p.height * 3;
    if (b.size() < at + n) return {};
    p.rgb.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + n));
    return p;
}

/// Converts any file the tool reads to an 8-bit PPM and reads it.
inline Picture convert_to_picture(const std::filesystem::path& file) {
    const auto out = file.string() + ".oracle.ppm";
    if (!run(im_convert + " '" + file.string() + "' -depth 8 ppm:'" + out + "'")) return {};
    return read_ppm(out);
}

inline int orientation_of(cfl::CFILE* h) {
    std::int32_t o = 0;
    cfl::cfl_get_int(h, cfl::field::header_value_b, o);
    return o;
}

/// Reads a file through the library with three band buffers, turning bottom-up files upright.
inline Picture read_with_library(const std::string& name) {
    cfl::CFILE* h = cfl::cfl_open_r(name);
    if (!h) return {};
    Picture p{h->width, h->height, std::vector<std::uint8_t>(std::size_t(h->width) * h->height * 3)};
    const bool bottom_up = orientation_of(h) == 6 || orientation_of(h) == 7;
    std::vector<std::uint8_t> r(std::size_t(p.width) + 16), g(r.size()), b(r.size());
    for (int y = 0; y < p.height; ++y) {
        if (cfl::cfl_get_line(h, r, g, b) != 0) {
            cfl::cfl_close(h);
            return {};
        }
        const int row = bottom_up ? p.height - 1 - y : y;
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* c = p.px(x, row);
            c[0] = r[std::size_t(x)], c[1] = g[std::size_t(x)], c[2] = b[std::size_t(x)];
        }
    }
    cfl::cfl_close(h);
    return p;
}

/// Every line read after seeking in a shuffled order equals the line read in sequence.
inline void expect_shuffled_lines_equal(const std::string& name) {
    cfl::CFILE* h = cfl::cfl_open_r(name);
    ASSERT_NE(h, nullptr) << std::hex << cfl::cfl_last_status();
    const std::size_t w = std::size_t(h->width) + 16;
    std::vector<std::vector<std::uint8_t>> seq;
    std::vector<std::uint8_t> r(w), g(w), b(w);
    for (int y = 0; y < h->height; ++y) {
        ASSERT_EQ(cfl::cfl_get_line(h, r, g, b), 0) << "line " << y;
        std::vector<std::uint8_t> all(r);
        all.insert(all.end(), g.begin(), g.end());
        all.insert(all.end(), b.begin(), b.end());
        seq.push_back(all);
    }
    std::vector<int> order(static_cast<std::size_t>(h->height));
    for (int i = 0; i < h->height; ++i)
        order[std::size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    for (int y : order) {
        ASSERT_EQ(cfl::cfl_seek(h, y), 0);
        ASSERT_EQ(cfl::cfl_get_line(h, r, g, b), 0) << "line " << y;
        std::vector<std::uint8_t> all(r);
        all.insert(all.end(), g.begin(), g.end());
        all.insert(all.end(), b.begin(), b.end());
        EXPECT_EQ(all, seq[std::size_t(y)]) << "line " << y;
    }
    cfl::cfl_close(h);
}

/// Creates a file in a standard, as a user would choose it: through CFL_STANDARD.
inline cfl::CFILE* open_writer(const std::string& name, int standard_id) {
    ::setenv("CFL_STANDARD", std::to_string(standard_id).c_str(), 1);
    return cfl::cfl_open_w(name);
}

/// Writes a picture through the library in a standard: RGB lines for data type 28 (or another
/// three-band type), else the picture's red band as one-band lines (indices or grey, or bilevel words
/// from red >= 128 for data type 1), after setting the further fields given. Returns the close status.
inline cfl::cfl_status write_with_library(const std::string& name, int standard_id, const Picture& p,
                                          int type, int bits = 8,
                                          const std::vector<std::pair<int, int>>& fields = {}) {
    cfl::CFILE* h = open_writer(name, standard_id);
    if (!h) return cfl::cfl_last_status();
    if (cfl::cfl_set_int(h, cfl::field::standard, standard_id) ||
        cfl::cfl_set_int(h, cfl::field::bits, bits) || cfl::cfl_set_int(h, cfl::field::data_type, type) ||
        cfl::cfl_set_int(h, cfl::field::width, p.width) ||
        cfl::cfl_set_int(h, cfl::field::height, p.height)) {
        const cfl::cfl_status s = cfl::cfl_last_status();
        cfl::cfl_close(h);
        return s ? s : -1;
    }
    // Lines go top row first; formats that store another order take the field, the rest ignore it.
    cfl::cfl_set_int(h, cfl::field::header_value_b, 4);
    for (const auto& [id, value] : fields)
        if (cfl::cfl_set_int(h, id, value) != 0) {
            cfl::cfl_close(h);
            return -1;
        }
    const std::size_t w = std::size_t(p.width);
    std::vector<std::uint8_t> r(w + 16), g(w + 16), b(w + 16);
    for (int y = 0; y < p.height; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* c = p.px(int(x), y);
            r[x] = c[0], g[x] = c[1], b[x] = c[2];
        }
        int result = 0;
        if (cfl::is_three_band_type(type)) {
            result = cfl::cfl_put_line(h, r, g, b);
        } else if (cfl::is_bilevel_type(type)) {
            std::vector<std::uint16_t> words((w + 15) / 16 + 1, 0);
            for (std::size_t x = 0; x < w; ++x)
                if (r[x] >= 128) words[x / 16] = std::uint16_t(words[x / 16] | (0x8000u >> (x % 16)));
            result = cfl::cfl_put_line(
                h, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(words.data()),
                                                 words.size() * 2));
        } else {
            result = cfl::cfl_put_line(h, r);
        }
        if (result != 0) {
            const cfl::cfl_status s = cfl::cfl_last_status();
            cfl::cfl_close(h);
            return s ? s : -1;
        }
    }
    cfl::cfl_close(h);
    return cfl::cfl_last_status();
}

/// A run-length read into a buffer too small fails with run_buffer_small, stays on its line and
/// suggests a larger size; with room, the line is converted and the next line follows.
inline void expect_run_lines_sized(const std::string& name, int line) {
    cfl::CFILE* h = cfl::cfl_open_r(name);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(cfl::cfl_seek(h, line), 0);
    std::vector<std::uint16_t> runs(std::size_t(h->width) * 4 + 64);
    {
        std::lock_guard guard(h->lock);
        h->status = 0;
        h->run_buffer_size = 2;
        EXPECT_EQ(h->slots.Getrleline(*h, 1, runs.data()), 0) << name;
        EXPECT_EQ(h->status, cfl::status::run_buffer_small) << name;
        EXPECT_EQ(h->current_line, line) << name;
        EXPECT_GT(h->run_buffer_size, 2) << name;
        h->status = 0;
        h->run_buffer_size = static_cast<std::int32_t>(runs.size() * 2);
        EXPECT_EQ(h->slots.Getrleline(*h, 1, runs.data()), h->width);
        EXPECT_EQ(h->current_line, line + 1);
        EXPECT_GT(h->run_buffer_size, 0);
    }
    cfl::cfl_close(h);
}

/// Truncations and byte changes of a good file: each opens and reads to a status or an image.
inline void expect_damage_survived(const std::filesystem::path& good) {
    const std::vector<std::uint8_t> bytes = read_bytes(good);
    std::mt19937 rng(5);
    const auto damaged = good.string() + ".damaged";
    for (int trial = 0; trial < 120; ++trial) {
        std::vector<std::uint8_t> b = bytes;
        if (trial < 40) {
            b.resize(bytes.size() * std::size_t(trial) / 40);
        } else {
            const int changes = 1 + trial % 6;
            for (int i = 0; i < changes; ++i)
                b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        }
        write_bytes(damaged, b);
        cfl::CFILE* h = cfl::cfl_open_r(damaged);
        if (!h) continue;
        const std::size_t w = std::size_t(std::max(0, h->width)) + 16;
        std::vector<std::uint8_t> r(w), g(w), bl(w);
        for (int y = 0; y < h->height && y < 4096; ++y)
            cfl::cfl_get_line(h, r, g, bl);
        cfl::cfl_seek(h, h->height / 2);
        cfl::cfl_get_line(h, r, g, bl);
        cfl::cfl_close(h);
    }
}

} // namespace cfl_test

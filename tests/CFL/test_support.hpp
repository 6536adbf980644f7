// Support for the raster library's tests: scratch files, the public-format tools used as oracles,
// and small readers of PBM and TIFF files written by those tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace cfl_test {

/// The process's scratch directory, removed with what it holds when the process ends (by the process
/// that made it, not by a child forked from it).
inline std::filesystem::path scratch_dir() {
    struct Scratch {
        pid_t owner = ::getpid();
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("cfl_test_" + std::to_string(owner));
        ~Scratch() {
            std::error_code ignored;
            if (::getpid() == owner) std::filesystem::remove_all(dir, ignored);
        }
    };
    static const Scratch scratch;
    std::filesystem::create_directories(scratch.dir);
    return scratch.dir;
}

/// Whether a public-format tool is on the path. Every tool these tests use comes from packages.txt,
/// so under continuous integration (CI set) a missing one fails the test instead of letting it skip.
inline bool have_tool(const std::string& name) {
    const bool found = std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
    const char* ci = std::getenv("CI");
    if (!found && ci && *ci) ADD_FAILURE() << name << " is missing under CI: install packages.txt";
    return found;
}

inline bool run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// A bilevel image: one byte per pixel, 1 black.
struct Bilevel {
    int width = 0, height = 0;
    std::vector<std::uint8_t> px;
    std::uint8_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
};

/// Noise with runs of varied length, so that every mode of the coders is met.
inline Bilevel noise_image(int w, int h, unsigned seed) {
    Bilevel b{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        int x = 0, colour = rng() & 1;
        while (x < w) {
            const int kind = rng() % 4;
            int run = kind == 0   ? 1 + rng() % 3
                      : kind == 1 ? 1 + rng() % 70
                      : kind == 2 ? 1 + rng() % 3000
                                  : 1;
            if (y > 0 && rng() % 3 == 0) { // copy from the line above, shifted a little
                for (int i = 0; i < run && x < w; ++i, ++x)
                    b.px[static_cast<std::size_t>(y) * w + x] =
                        b.at(std::min(w - 1, std::max(0, x + int(rng() % 3) - 1)), y - 1);
                continue;
            }
            for (int i = 0; i < run && x < w; ++i, ++x)
                b.px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(colour);
            colour ^= 1;
        }
    }
    return b;
}

/// The bilevel words of a line (most significant bit first, set bit black).
inline std::vector<std::uint16_t> line_words(const Bilevel& b, int y) {
    std::vector<std::uint16_t> w(static_cast<std::size_t>((b.width + 15) / 16), 0);
    for (int x = 0; x < b.width; ++x)
        if (b.at(x, y))
            w[static_cast<std::size_t>(x / 16)] |= static_cast<std::uint16_t>(0x8000u >> (x % 16));
    return w;
}

inline void write_pbm(const std::filesystem::path& p, const Bilevel& b) {
    std::vector<std::uint8_t> out;
    const std::string head = "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
    out.assign(head.begin(), head.end());
    const int row = (b.width + 7) / 8;
    for (int y = 0; y < b.height; ++y) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(row), 0);
        for (int x = 0; x < b.width; ++x)
            if (b.at(x, y)) r[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), r.begin(), r.end());
    }
    write_bytes(p, out);
}

/// Reads a binary PBM (P4) as written by netpbm; an empty image on any problem.
inline Bilevel read_pbm(const std::filesystem::path& p) {
    const auto bytes = read_bytes(p);
    std::size_t i = 0;
    auto token = [&]() {
        while (i < bytes.size() && (std::isspace(bytes[i]) || bytes[i] == '#')) {
            if (bytes[i] == '#')
                while (i < bytes.size() && bytes[i] != '\n')
                    ++i;
            else
                ++i;
        }
        std::string t;
        while (i < bytes.size() && !std::isspace(bytes[i]))
            t += static_cast<char>(bytes[i++]);
        return t;
    };
    if (token() != "P4") return {};
    Bilevel b;
    b.width = std::stoi(token());
    b.height = std::stoi(token());
    ++i;
    const int row = (b.width + 7) / 8;
    if (bytes.size() < i + static_cast<std::size_t>(row) * b.height) return {};
    b.px.resize(static_cast<std::size_t>(b.width) * b.height);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            b.px[static_cast<std::size_t>(y) * b.width + x] =
                (bytes[i + static_cast<std::size_t>(y) * row + x / 8] >> (7 - x % 8)) & 1;
    return b;
}

/// The bytes of the single strip of a TIFF file (either byte order); empty when not found.
inline std::vector<std::uint8_t> tiff_strip(const std::vector<std::uint8_t>& f) {
    if (f.size() < 8) return {};
    const bool big = f[0] == 'M';
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return big ? (f[at] << 8 | f[at + 1]) : (f[at] | f[at + 1] << 8);
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return big ? (std::uint32_t(u16(at)) << 16 | u16(at + 2))
                   : (u16(at) | std::uint32_t(u16(at + 2)) << 16);
    };
    const std::size_t ifd = u32(4);
    const std::uint32_t n = u16(ifd);
    std::uint32_t offset = 0, count = 0;
    for (std::uint32_t e = 0; e < n; ++e) {
        const std::size_t at = ifd + 2 + 12 * e;
        const std::uint32_t tag = u16(at), type = u16(at + 2);
        const std::uint32_t value = type == 3 ? u16(at + 8) : u32(at + 8);
        if (tag == 273) offset = value;
        if (tag == 279) count = value;
    }
    if (offset == 0 || offset + count > f.size()) return {};
    return {f.begin() + offset, f.begin() + offset + count};
}

} // namespace cfl_test

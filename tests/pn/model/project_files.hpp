// Test support: a seed design file and small project files written through the design-file writer,
// for the tests that generate and load masters.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rdzeps/wzeps.hpp"

/// Writes a seed design file at path: a header element and the end-of-design mark.
inline void write_seed_file(const std::filesystem::path& path) {
    constexpr std::uint16_t header_word = 0x09C8, header_words_after = 766, end_mark = 0xFFFF;
    std::vector<std::uint16_t> words(std::size_t(header_words_after) + 2, 0);
    words[0] = header_word;
    words[1] = header_words_after;
    words.push_back(end_mark);
    std::ofstream out(path, std::ios::binary);
    for (auto w : words) {
        out.put(char(w & 0xFF));
        out.put(char(w >> 8));
    }
}

/// Writes the design file path from the seed, holding one triangle (100 units a side) at x on level 2.
/// False when the writer failed.
inline bool write_triangle_file(const std::filesystem::path& path, const std::string& seed, double x) {
    auto f = wzeps_open(path.string(), seed);
    if (!f) return false;
    std::vector<base::Vec3> tri = {{x, 0, 0}, {x + 100, 0, 0}, {x, 100, 0}, {x, 0, 0}};
    write_string(*f, wzeps_type::shape, tri, 2, 0);
    return wzeps_close(std::move(f));
}

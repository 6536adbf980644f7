#include "pn/ui/file_tests.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "CFL/cfl.hpp"
#include "base/words.hpp"

namespace pn {
namespace {

constexpr std::size_t magic_word_limit = 256;
constexpr std::string_view palette_magic = "RL_PL--"; // the version digit after it is not compared
constexpr std::string_view old_palette_magic = "DW_PL-";
constexpr std::string_view assign_magic = "RL_AS--0";
constexpr std::uint16_t design_file_first_word = 2504;
constexpr std::uintmax_t colour_table_bytes = 768;

/// The first word of a text file (at most magic_word_limit characters read), or "" when the file
/// cannot be opened.
std::string first_word(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::string head(magic_word_limit, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    std::string_view cursor = head;
    return std::string(base::next_word(cursor));
}

} // namespace

bool is_palette_file(const std::string& path) {
    std::string word = first_word(path);
    return word.starts_with(palette_magic) || word.starts_with(old_palette_magic);
}

bool is_assign_file(const std::string& path) {
    return first_word(path).starts_with(assign_magic);
}

bool is_design_file_word(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char bytes[2] = {};
    if (!in.read(reinterpret_cast<char*>(bytes), 2)) return false;
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8) == design_file_first_word;
}

bool is_768_byte_file(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return !ec && size == colour_table_bytes;
}

bool is_raster_file(const std::string& path) {
    if (path.empty()) return false;
    cfl::CFILE* file = cfl::cfl_open_r(path);
    if (!file) return false;
    cfl::cfl_close(file);
    return true;
}

} // namespace pn

#include "pn/ui/file_tests.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string_view>

#include "CFL/cfl.hpp"
#include "base/positioned_file.hpp"
#include "base/words.hpp"

namespace pn {
namespace {

constexpr std::size_t magic_word_limit = 256;
constexpr std::string_view palette_magic = "RL_PL--"; // the version digit after it is not compared
constexpr std::string_view old_palette_magic = "DW_PL-";
constexpr std::string_view assign_magic = "RL_AS--0";
constexpr std::uint16_t design_file_first_word = 2504;
constexpr std::uintmax_t colour_table_bytes = 768;

/// The first bytes of a regular file, at most `limit`; none when it cannot be read (a FIFO is
/// refused without waiting for a writer).
std::string file_head(const std::string& path, std::size_t limit) {
    std::string head(limit, '\0');
    try {
        const base::PositionedFile file(path);
        head.resize(file.read_at(0, std::span(reinterpret_cast<std::uint8_t*>(head.data()), head.size())));
    } catch (const std::runtime_error&) {
        head.clear();
    }
    return head;
}

/// The first word of a text file (at most magic_word_limit characters read), or "" when the file
/// cannot be opened.
std::string first_word(const std::string& path) {
    const std::string head = file_head(path, magic_word_limit);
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
    const std::string head = file_head(path, 2);
    if (head.size() < 2) return false;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(head[i]); };
    return static_cast<std::uint16_t>(byte(0) | byte(1) << 8) == design_file_first_word;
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

/*
 * Lists directories in the picker's fixed order, which ignores ASCII case, and derives small texts
 * from paths. The listing calls are layered: dir_read collects and sorts everything,
 * dir_read_sorted normalises the path and filters by kind, and two shortcuts fix that kind.
 * Nothing is kept between calls, so each listing reads the directory afresh.
 */
#include "pn/ui/dir_read.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "pn/ui/path_utils.hpp"
#include "winsys/colours.hpp"

namespace pn {
namespace {

namespace fs = std::filesystem;

// Folds ASCII letters only and ignores the locale, so the order does not change with the user's
// settings and the bytes of non-ASCII names pass unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool picker_name_less(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The unsigned cast puts bytes above 127 after ASCII; a plain char may be signed and would
        // sort them first.
        auto ca = static_cast<unsigned char>(lower(a[i])), cb = static_cast<unsigned char>(lower(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Reached only by names that differ at most in case: "A.dgn" comes before "a.dgn", as 'A' is
    // 65 and 'a' 97. Identical names give false, which std::sort requires.
    return a < b;
}

std::string path_dos_normalize(std::string_view path) {
    return path_normalize(path);
}

std::optional<std::vector<dir_entry>> dir_read(const std::string& directory) {
    std::error_code ec;
    fs::directory_iterator it(directory.empty() ? "." : directory, ec);
    if (ec) return std::nullopt;
    std::vector<dir_entry> entries;
    // The iterator lists neither "." nor ".."; ".." is the picker's way up, and every directory
    // has one.
    entries.push_back({"..", true});
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        // An entry whose kind cannot be told is listed as a file; its separate error code keeps it
        // from ending the whole listing.
        std::error_code kind_error;
        bool is_directory = it->is_directory(kind_error);
        entries.push_back({it->path().filename().string(), is_directory && !kind_error});
    }
    std::sort(entries.begin(), entries.end(),
              [](const dir_entry& a, const dir_entry& b) { return picker_name_less(a.name, b.name); });
    return entries;
}

bool dir_read_sorted(const std::string& directory, int kind, std::vector<std::string>& names) {
    auto entries = dir_read(path_dos_normalize(directory));
    if (!entries) return false;
    for (dir_entry& entry : *entries) {
        int entry_kind = entry.is_directory ? dir_kind_dirs : dir_kind_files;
        if (kind & entry_kind) names.push_back(std::move(entry.name));
    }
    return true;
}

bool dir_read_files(const std::string& directory, std::vector<std::string>& names) {
    return dir_read_sorted(directory, dir_kind_files, names);
}

bool dir_read_dirs(const std::string& directory, std::vector<std::string>& names) {
    return dir_read_sorted(directory, dir_kind_dirs, names);
}

std::string path_stem(std::string_view path) {
    std::string normal = path_dos_normalize(path);
    std::string last(path_base(normal));
    if (last == "/") return "";
    std::size_t dot = last.rfind('.');
    // "part.v2.dgn" gives "part.v2"; a name without a dot comes back whole.
    return dot == std::string::npos ? last : last.substr(0, dot);
}

std::string path_dir_part(std::string_view path) {
    std::string normal = path_dos_normalize(path);
    std::size_t slash = normal.rfind('/');
    return slash == std::string::npos ? "/" : normal.substr(0, slash + 1);
}

std::string_view path_extension(std::string_view path) {
    std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

void path_prepend(std::string_view prefix, std::string& text) {
    text.insert(0, prefix);
}

int screen_of(int slot) {
    if (slot < 0 || slot >= winsys::screen_table_size) return -1;
    std::array<winsys::ScreenRecord, winsys::screen_table_size> table{};
    winsys::Query_screens(table);
    return table[static_cast<std::size_t>(slot)][0];
}

} // namespace pn

// Reading directories for the file picker and the file filters, and the picker's small path texts.
//
// Names are kept exactly as the file system has them (case included); tables are sorted without
// regard to ASCII case, ties by bytes, so "A.dgn" and "a.dgn" both appear, in a fixed order. ".."
// is listed and sorts first; "." is not listed. Symbolic links are followed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pn {

struct dir_entry {
    std::string name;
    bool is_directory = false;
};

/// Which entries dir_read_sorted keeps.
enum dir_kind : int { dir_kind_dirs = 1, dir_kind_files = 2, dir_kind_both = 3 };

/// The picker's form of a path: '/' for '\', separators and "." and ".." components resolved as
/// path_normalize does (a ".." pops only a real component, never another ".."); case kept.
std::string path_dos_normalize(std::string_view path);

/// The entries of a directory other than ".", sorted; nullopt when it cannot be read.
std::optional<std::vector<dir_entry>> dir_read(const std::string& directory);

/// Appends the names of the directory's entries of the given kinds, in sorted order; false (names
/// unchanged) when the directory cannot be read.
bool dir_read_sorted(const std::string& directory, int kind, std::vector<std::string>& names);
bool dir_read_files(const std::string& directory, std::vector<std::string>& names);
bool dir_read_dirs(const std::string& directory, std::vector<std::string>& names);

/// The normalised path's last component without its last '.' and what follows.
std::string path_stem(std::string_view path);
/// The normalised path up to and including its last '/'; "/" when it has none.
std::string path_dir_part(std::string_view path);
/// The text after the path's last '.', or "" when it has none.
std::string_view path_extension(std::string_view path);
/// Inserts prefix before the text.
void path_prepend(std::string_view prefix, std::string& text);

/// The screen number recorded for screen slot 0..7, or -1 for another slot or an absent screen.
int screen_of(int slot);

/// The picker's ordering of names: ASCII case ignored, then bytes.
bool picker_name_less(std::string_view a, std::string_view b);

} // namespace pn

// The application's paths: building, splitting and normalising file names, and simple questions
// about files.
//
// Paths are native: '/' separators, case kept, rooted when they begin with '/'. ':' is an ordinary
// character; no drive is ever invented. Normalising works on whole components: "." components go,
// a ".." component removes the component before it unless that is itself "..", and leading ".."
// components of a relative path stay. Several questions are answered relative to the start-up
// directory, which start-up records with set_start_dir.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pn {

/// Records the start-up directory (made to end in '/').
void set_start_dir(std::string_view dir);
/// The start-up directory, ending in '/'; the current directory until one is recorded.
const std::string& start_dir();

/// The current directory, ending in '/'; "/" when it cannot be read.
std::string get_cur_dir();

/// True when the path begins with '/'.
bool path_is_rooted(std::string_view path);

/// '\' read as '/', doubled and trailing separators removed, "." and ".." components resolved as
/// above. An empty result of a rooted path is "/", of a relative one ".".
std::string path_normalize(std::string_view path);

/// The path made absolute against base (a directory) and normalised; a rooted path is only
/// normalised.
std::string path_make_abs(std::string_view path, std::string_view base);

/// A rooted path normalised; any other joined to directory with '/' and normalised.
std::string path_join_norm(std::string_view path, std::string_view directory);

/// The directory holding a program: the name itself when it names a file (made absolute against
/// base), else the first entry of PATH (split at ':') that holds it. Ends in '/'.
std::string path_find_program(std::string_view name, std::string_view base);

/// The text after the last '/' (or '\'); the whole path when it has none or ends with one.
std::string_view path_base(std::string_view path);

/// Splits at the last separator after making a path that has one absolute against the start-up
/// directory. The directory has no trailing separator ("/data/x.dgn" gives "/data" and "x.dgn";
/// "/x.dgn" gives "" and "x.dgn"). Returns true when a directory was found.
bool path_split(std::string_view path, std::string* directory, std::string* name);

/// Every '\' made '/', and every '/' made '\'; the length.
std::size_t path_fwd_slashes(std::string& path);
std::size_t path_back_slashes(std::string& path);

/// Appends a name to a directory, or for ".." goes up one component; keeps a trailing separator
/// when the directory had one. Returns the new length + 1.
std::size_t path_append(std::string& directory, std::string_view name);

/// Modification time in seconds since 1970, or 0 when the file's status cannot be read.
std::int64_t file_mod_time(const std::string& path);
/// True when the path exists and is not a directory.
bool is_plain_file(const std::string& path);
/// True when the path is a directory.
bool is_dir(const std::string& path);
/// is_dir of the path made absolute against base.
bool is_dir_under(std::string_view path, std::string_view base);
/// is_dir_under the start-up directory.
bool dir_exists(std::string_view path);

/// Access modes of access_under.
enum access_mode : int { access_exists = 0, access_write = 2, access_read = 4 };
/// The system's access test of the path made absolute against the start-up directory: 0 allowed,
/// -1 not.
int access_under(std::string_view path, int mode);
/// True when the path exists, or when its base name exists in the start-up directory.
bool file_findable(std::string_view path);

/// Forgets the start-up directory (tests).
void reset_path_state();

} // namespace pn

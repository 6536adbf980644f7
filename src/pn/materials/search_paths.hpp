// Finding the files that material data name: palettes, pattern images, bump maps and the images of
// the environment faces.
//
// Such names were often written on another machine or in another directory. A name is looked for
// as it stands (with '\' read as '/', a drive prefix dropped and case ignored), then by its base name
// in the current directory, then in each directory of the kind's search path (an environment
// variable, directories separated by ';' or ','). When all fail the user is asked whether to edit
// the search path; a name the user declined is not asked for again in this run. The names that one
// file gives are asked about as that file's: from its second question on the user may answer "No to
// All", and no later name of that file is asked about in this run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The three search paths.
enum class mat_search_kind { palette, bump_map, pattern };
/// Its environment variable ("RL_PALETTE_PATH", "RL_BUMP_PATH", "RL_PATTERN_PATH").
const char* mat_search_variable(mat_search_kind kind);
/// The kind as the user reads it ("palette", "bump map", "pattern").
const char* mat_search_kind_name(mat_search_kind kind);

/// Characters of a search path's value that are read.
inline constexpr std::size_t mat_search_path_max = 4095;
/// A directory and file name from a search path must be shorter than this.
inline constexpr std::size_t mat_search_name_max = 512;

/// The directories of a search path value: split at ';' and ',', empty entries dropped.
std::vector<std::string> mat_split_search_path(std::string_view value);

/// The name under which the file exists, or the given name (with '\' made '/') when it cannot be
/// found and the user does not fix the search path, or when it names a file that is there but is no
/// readable regular file (nobody is asked then). May ask the user.
std::string path_resolve(std::string_view name, mat_search_kind kind);
inline std::string path_resolve_palette(std::string_view name) {
    return path_resolve(name, mat_search_kind::palette);
}
inline std::string path_resolve_bump(std::string_view name) {
    return path_resolve(name, mat_search_kind::bump_map);
}
inline std::string path_resolve_pattern(std::string_view name) {
    return path_resolve(name, mat_search_kind::pattern);
}

/// The question for a name that cannot be found: "The following KIND cannot be found:", the name,
/// "Do you wish to modify the KIND search path?". On yes, runs the search-path editor and, when it
/// was accepted, resolves again. A declined name is remembered for the run, and so is a file that
/// was answered "No to All".
std::string path_ask_edit(std::string_view name, mat_search_kind kind);

/// While one lives, the names resolved are those that the file (a material file or a palette, by
/// the name it is read under) gives. Scopes nest; the innermost one counts.
class mat_names_of_file {
  public:
    explicit mat_names_of_file(std::string file);
    ~mat_names_of_file();
    mat_names_of_file(const mat_names_of_file&) = delete;
    mat_names_of_file& operator=(const mat_names_of_file&) = delete;

  private:
    std::string outer_;
};

/// Moves an existing file aside to its first free backup name in its directory: the name cut at
/// its first '.' and to 8 characters, then ".L00" to ".L99" (L the letter), then ".100" to ".999".
/// Returns the new base name, or "" when the directory is not writable, all names are taken or the
/// rename failed.
std::string mat_backup_name(const std::string& file_name, char letter);

/// Forgets declined names and files (tests).
void mat_search_reset();

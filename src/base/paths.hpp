// File names: the one resolver for names read from files, and names derived from a design file.
//
// Names stored in design, control, catalogue and material files were often written on systems with
// '\' separators, drive letters and case-blind file systems. resolve_path is the single place that
// turns such a name into a file that exists here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

/// Finds the regular file a stored name refers to. Tries, in order: the name as it stands; then the
/// name with '\' taken as '/' and any drive prefix ("c:") removed, each component matched ignoring
/// case (ASCII), as its bytes or as their UTF-8 spelling (a name stored as Latin-1 text finds the
/// file the host names in UTF-8). A relative name is taken relative to base_dir when one is given,
/// else to the current directory. Returns the path as it exists on disk, or nullopt when no regular
/// file matches.
std::optional<std::string> resolve_path(std::string_view name, std::string_view base_dir = {});

/// As resolve_path, but for a directory.
std::optional<std::string> resolve_directory(std::string_view name, std::string_view base_dir = {});

/// The companion file of a design file: its directory kept, its base name cut at the last '.' and to
/// at most 10 characters (UTF-8 characters of the host name, a byte that is no UTF-8 counting as
/// one), then '.' and the extension (given without the dot).
/// "/proj/plant/boilerhouse12.dgn" with "dst" gives "/proj/plant/boilerhous.dst".
std::string companion_file_name(std::string_view design_path, std::string_view extension);

/// What a file-access test asks for; the values combine.
enum class FileAccess : int { exists = 0, read = 1, write = 2 };

/// Whether the calling user may access path as asked (exists, or read and/or write); false when the
/// path does not exist.
bool file_access(std::string_view path, int access);

/// The directory part of a path including its trailing '/', or "" when there is none.
std::string_view path_directory(std::string_view path);
/// The part after the last '/'.
std::string_view path_base_name(std::string_view path);

} // namespace base

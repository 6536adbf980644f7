// Replacing a user's file safely.
//
// Every file the program saves over an existing one (settings, views, display sets, tags, material
// assignments, palettes, images) is written through replace_file: the new contents go into an
// exclusive temporary file in the same directory (a PendingFile named ".<name>.<16 hex digits>.tmp"),
// every write is checked, the data is flushed, and only then is the temporary renamed over the
// target. On any failure the temporary is removed and the old file is left whole. A temporary is
// locked while it is written; the temporaries of the same file that a killed save left behind (old,
// of our own naming, and unlocked) are removed at the next replacement.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace base {

/// Raised when a file cannot be written; what() names the file and the system's reason.
class WriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// A sink for the new contents of a file. Writes are buffered; a failed write throws WriteError.
class FileSink {
  public:
    virtual ~FileSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    void write(std::string_view text);
};

/// Writes a new version of path through fill and renames it into place. Throws WriteError (after
/// removing the temporary) when the temporary cannot be created, a write fails, or the rename
/// fails; when fill throws, its own exception goes on after the temporary is removed. In every such
/// case the previous file is unchanged. The new file takes the old one's permissions (and its owner
/// and group where the system allows), else 0644 less the umask. A path that is a symbolic link
/// replaces the file it leads to, which need not exist yet; a path that names something other than
/// a regular file, or links that cannot be followed, are refused.
void replace_file(const std::string& path, const std::function<void(FileSink&)>& fill);

/// Convenience: replaces path with the given bytes.
void replace_file(const std::string& path, std::span<const std::uint8_t> contents);

/// Removes the temporaries of path that a killed save left behind: only regular files of the user's
/// own whose names are exactly those replace_file makes for path, older than a minute and locked by
/// no writer. replace_file does it itself; start-up does it for the files the program keeps.
void remove_stale_temporaries(const std::string& path);

} // namespace base

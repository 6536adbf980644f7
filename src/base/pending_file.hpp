// A new file written under a temporary name beside the one it replaces.
//
// Every writer that replaces a user's file (companion-file saves, snapshots, the raster library's
// staged outputs) makes its new file here: an exclusive temporary, ".<name>.<16 hex digits><suffix>",
// in the directory of the file it replaces, created with that file's permissions and, where the
// system lets us give them, its owner and group (a file not yet there gets the writer's mode less
// the umask). The temporary is locked while it is written, so that one a killed writer left behind,
// which nothing locks, is told from one being written; commit renames it over the name, and one
// never committed is removed when the record ends. A name that is a symbolic link replaces the file
// it leads to, as writing through the link would, and the link stays.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace base {

/// The name whose directory entry a new version of `name` takes: symbolic links followed to their
/// last target, which need not exist yet. nullopt, errno set, when they cannot be followed (a loop,
/// a directory that cannot be searched).
std::optional<std::string> link_target(const std::string& name);

class PendingFile {
  public:
    /// Creates and locks a temporary of an unused name beside `target` (a name whose links are
    /// followed already), open for reading and writing. When `target` is a regular file the
    /// temporary takes its permission bits, and its owner and group where the system allows;
    /// otherwise it is made with `new_file_mode` less the umask. On failure nothing is created:
    /// created() is false, error() gives the system's reason and path() the last name tried.
    PendingFile(std::string target, std::string_view suffix, mode_t new_file_mode);
    /// Removes the temporary unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool created() const { return created_; }
    int error() const { return error_; }
    /// The temporary's descriptor, owned by the record (-1 once closed); a writer that wants a
    /// handle of its own duplicates it, and the lock lasts while any copy is open.
    int fd() const { return fd_; }
    /// Where the new file is written meanwhile.
    const std::string& path() const { return path_; }
    /// The name it takes.
    const std::string& target() const { return target_; }

    /// Flushes the written data to the device; false with errno set.
    bool sync();
    /// Closes the descriptor, ending the lock; false with errno set when the system reports that
    /// written data was lost. The temporary stays until commit or destruction.
    bool close();
    /// Closes the descriptor if still open and renames the temporary over the target; false with
    /// errno set when either fails, the temporary then left for discard or the destructor.
    bool commit();
    /// Removes the temporary now, unless committed.
    void discard();

  private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool created_ = false;
    bool committed_ = false;
};

/// Whether a directory entry's name is one that PendingFile makes with `suffix`: for the file named
/// `target_name` when given, for any file otherwise.
bool is_pending_name(std::string_view entry, std::string_view suffix,
                     std::optional<std::string_view> target_name = std::nullopt);

/// Removes from `directory` ("" for the current one) the temporaries that killed writers left
/// behind: entries of is_pending_name's naming that are regular files of the user's own, older
/// than a minute and locked by no writer. Anything that cannot be examined is left alone.
void remove_stale_pending_files(const std::string& directory, std::string_view suffix,
                                std::optional<std::string_view> target_name = std::nullopt);

} // namespace base

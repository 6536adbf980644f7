// An output file written under a temporary name beside its final one.
//
// Snapshot writers hand the temporary path to the raster library (or write it themselves) and
// commit only when the whole file was written; otherwise the temporary is removed when the record
// ends. An existing file of the final name is replaced only by the rename, so a failed or cancelled
// write never leaves a partial file under the user's name, nor destroys the one that was there.
//
// The temporary, ".<name>.<16 hex digits>.part" (a base::PendingFile, with the replaced file's
// permissions), is made empty and locked at once; the writers open it again by name, truncating the
// same file, and the lock stays until the record ends. A temporary that a killed program left
// behind is told from one being written by its lock.
#pragma once

#include <string>

#include "base/pending_file.hpp"

class staged_file {
  public:
    /// Makes an empty temporary of an unused name in the directory of `final_path` (a symbolic
    /// link's target is the file replaced) and locks it; when it cannot be made (a directory that
    /// cannot be written) the name is still given, and the writer meets the failure.
    explicit staged_file(const std::string& final_path);
    ~staged_file();
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;

    /// Where the writer writes.
    const std::string& path() const { return file_.path(); }
    /// The name the file will have.
    const std::string& final_path() const { return file_.target(); }
    /// Renames the temporary into place; false (and the temporary removed) when that fails.
    bool commit();
    /// Removes the temporary now (also done by the destructor unless committed), noting whether its
    /// file system had run out of space (staged_space_ran_out).
    void discard();
    /// Removes a temporary that nothing was written to (a probe of the name), noting nothing.
    void discard_unwritten();

  private:
    base::PendingFile file_; ///< holds the temporary's lock while it is written
    bool done_ = false;
    void remove(bool note_space);
};

/// Whether a staged file given up since staged_clear_space_note (its write failed or was cancelled)
/// had run its file system out of space: less than staged_space_slack was left where it lay.
inline constexpr unsigned long long staged_space_slack = 1ull << 20;
bool staged_space_ran_out();
void staged_clear_space_note();

/// Removes from the directory the temporaries that snapshots of a killed program left behind: only
/// regular files of the user's own whose names are exactly those staged_file makes, older than a
/// minute and locked by no writer.
void remove_stale_staged_files(const std::string& directory);

/// Whether the final name may be written: it does not exist, or it is a regular file with a write
/// permission bit. A directory or other special file is refused.
bool output_name_writable(const std::string& path);

// New files written under a name of their own beside the file they replace.
//
// A copy into a file that is there already must not destroy it when the copy fails, nor when that
// file is the very one being read. A staged output is a new file, created exclusively (never
// through a link, never over anything) in the directory of the name it will take, with the mode
// (and, where the system allows, the owner) that name's file has, or else the mode a new file gets. It is
// written whole and renamed over the name only when its handle closes without failure; a failed or abandoned
// one is removed, and the file of that name is never touched. A name that is a symbolic link replaces the
// file it leads to, as writing through the link would. A character device (a terminal, /dev/null) cannot be
// replaced by a rename and is written in place, never removed; a directory, FIFO, socket or block device is
// refused, since the writers go back over what they wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CFL/CORE/stream.hpp"
#include "base/pending_file.hpp"

namespace cfl {

/// Where the bytes of a new file go, as open_output decides.
struct OutputPlace {
    std::unique_ptr<Stream> stream; ///< null when the name is refused or cannot be written
    std::unique_ptr<base::PendingFile>
        staged;    ///< the new file and its name; null for a device written in place
    int error = 0; ///< errno of a failure
};

/// Opens the new file that will become `name` (not empty, not an in-memory name): a staged file
/// (".<name>.<16 hex digits>.part", locked while it is written) beside a regular file or a name not
/// yet there, the device itself for a character device. `read_back` opens the stream for reading
/// too. The staged file is removed when its record ends unless it was committed.
OutputPlace open_output(const std::string& name, bool read_back);

/// The device and inode of what a name leads to (links followed), if it exists; an empty name
/// gives standard output's.
std::optional<FileIdentity> identity_of_name(const std::string& name);

} // namespace cfl

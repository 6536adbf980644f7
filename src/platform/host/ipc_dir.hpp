// The private directory where running instances of the viewer meet the programs that drive them.
//
// The registry, the idle events and each instance's socket live in one directory that only the
// user can enter. It is $PN_API_DIR when that is set (tests run side by side with a directory each),
// else "panoscope" under $XDG_RUNTIME_DIR, else "/tmp/panoscope-<uid>". A runtime directory that
// others could change (owned by another user, or writable by group or others) is refused and
// "/tmp/panoscope-<uid>" is used instead; viewer and clients choose alike, so they still meet.
//
// The directory is opened once, as a directory and without following a link in its place, and its
// owner and mode are checked on what was opened: the user's own, with no access for group or others.
// A directory that is missing is made with mode 0700 in the parent that was opened and checked. The
// path handed out leads through the opened descriptor ("/proc/self/fd/N"), so every file made in it
// later, on any thread, lands in the directory that was checked, even if its name is renamed and a
// link put in its place. Descriptors are kept for the life of the process, one for each directory.
#pragma once

#include <optional>
#include <string>

namespace platform {

/// The environment variable that overrides the directory.
inline constexpr const char* ipc_dir_variable = "PN_API_DIR";

/// Where the directory is by name, from the environment, after refusing a runtime directory
/// others could change; nothing is made. For messages and for finding it again by name.
std::string ipc_dir_path();

/// Why the runtime directory was passed over for the one ipc_dir_path names; empty when it was not.
std::string ipc_dir_notice();

/// The directory, made when missing, checked always, as a path that leads through its opened
/// descriptor; nullopt with *error set to a sentence naming the directory and the reason when it
/// cannot be made or may not be trusted.
std::optional<std::string> ipc_dir_open(std::string* error);

/// A path under a directory that ipc_dir_open handed out, shown with the directory's name.
std::string ipc_dir_shown(const std::string& path);

/// Makes room for one of the instance's own files at path in the directory: whatever stands there
/// that is not the user's own regular file closed to others (a link, a FIFO, a socket, another
/// user's file) is removed, never followed. The directory is the user's own, so nothing in it that
/// is not such a file can belong there. False with *error set when it stays (a directory there, or
/// the removal failed); a missing or trustworthy file is left as it is.
bool ipc_dir_clear_foreign(const std::string& path, std::string* error);

} // namespace platform

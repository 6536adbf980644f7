// The private directory where running instances of the viewer meet the programs that drive them.
//
// The registry, the idle events and each instance's socket live in one directory that only the
// user can enter. It is $PN_API_DIR when that is set (tests run side by side with a directory each),
// else "panoscope" under $XDG_RUNTIME_DIR, else "/tmp/panoscope-<uid>". A directory that is missing
// is made with mode 0700; one that exists must be a real directory (not a link) owned by the user
// with no access for group or others, and is refused otherwise.
#pragma once

#include <optional>
#include <string>

namespace platform {

/// The environment variable that overrides the directory.
inline constexpr const char* ipc_dir_variable = "PN_API_DIR";

/// Where the directory is, from the environment; nothing is made or checked.
std::string ipc_dir_path();

/// The directory, made when missing, checked always; nullopt with *error set to a sentence naming
/// the directory and the reason when it cannot be made or may not be trusted.
std::optional<std::string> ipc_dir_open(std::string* error);

/// Makes room for one of the instance's own files at path in the directory: whatever stands there
/// that is not the user's own regular file closed to others (a link, a FIFO, a socket, another
/// user's file) is removed, never followed. The directory is the user's own, so nothing in it that
/// is not such a file can belong there. False with *error set when it stays (a directory there, or
/// the removal failed); a missing or trustworthy file is left as it is.
bool ipc_dir_clear_foreign(const std::string& path, std::string* error);

} // namespace platform

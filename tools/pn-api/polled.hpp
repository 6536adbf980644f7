// pn-api --polled: the same commands over the polled protocol (the shared record of the viewer that
// started last).
#pragma once

#include <string>
#include <vector>

/// Runs a command given after --polled; the exit status as main's.
int polled_main(std::vector<std::string> args);

/// The file name a snapshot command hands the viewer: a relative name is taken from pn-api's own
/// directory, since the viewer's working directory is another.
std::string snapshot_path(const std::string& name);

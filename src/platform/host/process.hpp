// Running other programs: start one with its arguments (no shell involved), wait for it, read its
// exit code.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

/// A started program. Waiting on it once reaps it.
struct Process {
    int pid = 0;
};

/// Starts program (looked up in PATH when it has no '/') with the arguments after its name; the
/// child inherits the environment and standard streams. nullopt when it cannot be started (then
/// *error, when given, is the system's code).
std::optional<Process> start_process(const std::string& program, const std::vector<std::string>& arguments,
                                     int* error = nullptr);

/// Blocks until the program ends. Its exit code; 128 + the signal number when a signal ended it;
/// -1 when it cannot be waited for (already reaped, or not a child).
int wait_process(Process& process);

/// Whether the program has ended, without blocking; when it has, *exit_code is set as by
/// wait_process and the process is reaped.
bool process_finished(Process& process, int* exit_code);

/// start_process then wait_process; -1 when it cannot be started.
int run_process(const std::string& program, const std::vector<std::string>& arguments);

} // namespace platform

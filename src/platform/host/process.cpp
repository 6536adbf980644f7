/*
 * Starts child programs through posix_spawnp and collects their exit codes with waitpid. A Process
 * carries the pid from start_process to wait_process or process_finished, which set it to 0 once
 * they have the outcome, so a reused pid is not waited for by mistake.
 */
#include "platform/host/process.hpp"

#include <cerrno>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A program ended by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

std::optional<Process> start_process(const std::string& program, const std::vector<std::string>& arguments,
                                     int* error) {
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // argv points into the strings of words, which must therefore stay unchanged until the spawn.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        // posix_spawnp returns its error code directly instead of through errno.
        if (error) *error = rc;
        return std::nullopt;
    }
    return Process{static_cast<int>(pid)};
}

int wait_process(Process& process) {
    if (process.pid <= 0) return -1;
    int status = 0;
    pid_t r;
    // A signal handled by this process can interrupt the wait without the child having ended.
    do {
        r = waitpid(process.pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    process.pid = 0;
    if (r < 0) return -1;
    return exit_code_of(status);
}

bool process_finished(Process& process, int* exit_code) {
    // Already reaped: *exit_code is left as it was.
    if (process.pid <= 0) return true;
    int status = 0;
    pid_t r = waitpid(process.pid, &status, WNOHANG);
    if (r == 0) return false;
    process.pid = 0;
    if (exit_code) *exit_code = r < 0 ? -1 : exit_code_of(status);
    return true;
}

int run_process(const std::string& program, const std::vector<std::string>& arguments) {
    std::optional<Process> p = start_process(program, arguments);
    if (!p) return -1;
    return wait_process(*p);
}

} // namespace platform

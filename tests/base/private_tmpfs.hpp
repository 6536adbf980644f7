// A small tmpfs mounted for one test in a child process with a mount namespace of its own, so that a
// test can fill a device or make it read-only without touching the machine's file systems.
#pragma once

#include <fstream>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

/// Without root: a user namespace of our own, in which we are root and may mount.
inline bool enter_user_namespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto write_text = [](const char* path, const std::string& text) { std::ofstream(path) << text; };
    write_text("/proc/self/setgroups", "deny");
    write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    return true;
}

/// Runs body in a child process with a mount namespace of its own, in which a small tmpfs is
/// mounted at dir; the child's exit code is the result. Returns -1 when such a mount cannot be
/// made here.
inline int in_private_tmpfs(const std::string& dir, const char* options, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 && !enter_user_namespace()) ::_exit(99);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(99);
        if (::mount("pn_test", dir.c_str(), "tmpfs", 0, options) != 0) ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    const int code = WEXITSTATUS(status);
    return code == 99 ? -1 : code;
}

} // namespace test_support

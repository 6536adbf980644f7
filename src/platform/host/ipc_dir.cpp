#include "platform/host/ipc_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr const char* runtime_variable = "XDG_RUNTIME_DIR";
constexpr const char* runtime_leaf = "panoscope";
constexpr const char* fallback_parent = "/tmp";
constexpr const char* anchor_prefix = "/proc/self/fd/";

/// Where the directory goes: its parent's name and its own name in it.
struct Place {
    std::string parent;
    std::string leaf;
    /// A parent that others can write may hold the directory only when its sticky bit keeps them
    /// from renaming what is not theirs (the shared temporary directory).
    bool sticky_will_do = true;
    std::string notice; ///< why the runtime directory was passed over
    std::string shown() const { return (parent == "/" ? "" : parent) + "/" + leaf; }
};

/// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

/// Why a directory may not hold the private one, empty when it may: in a directory that others can
/// write they could rename the private one and put a link in its place.
std::string parent_flaw(const struct stat& st, bool sticky_will_do) {
    if (!S_ISDIR(st.st_mode)) return "is not a directory";
    if (st.st_uid != geteuid() && st.st_uid != 0) return "belongs to another user";
    const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (others_write && !(sticky_will_do && (st.st_mode & S_ISVTX))) return "can be written by other users";
    return {};
}

/// Opens the parent as a directory and checks what was opened; -1 with why set when it may not be used.
int open_parent(const std::string& path, bool sticky_will_do, std::string& why) {
    Descriptor parent(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(parent.fd, &st) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    why = parent_flaw(st, sticky_will_do);
    return why.empty() ? parent.release() : -1;
}

Place fallback_place() {
    return {fallback_parent, "panoscope-" + std::to_string(geteuid()), true, {}};
}

/// Splits an explicitly named directory into its parent and its own name.
Place named_place(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path, true, {}};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1), true, {}};
}

Place choose_place() {
    if (const char* own = std::getenv(ipc_dir_variable); own && *own) return named_place(own);
    const char* runtime = std::getenv(runtime_variable);
    if (!runtime || !*runtime) return fallback_place();
    std::string why;
    const int parent = open_parent(runtime, false, why);
    if (parent >= 0) {
        close(parent);
        return {runtime, runtime_leaf, false, {}};
    }
    Place place = fallback_place();
    place.notice = "the runtime directory '" + std::string(runtime) + "' " + why +
                   "; the interface's files go to '" + place.shown() + "' instead";
    return place;
}

/// One directory opened and checked, kept open for the life of the process: paths through its
/// descriptor are handed out and may be used at any later time, so the number is never reused.
struct KeptDir {
    dev_t device;
    ino_t inode;
    std::string anchor;
    std::string shown;
};

struct ipc_dir_state {
    std::mutex mutex;
    std::vector<KeptDir> kept;
};

ipc_dir_state& state() {
    static ipc_dir_state s;
    return s;
}

/// The path through the opened directory, keeping its descriptor (or the one kept for the same
/// directory before); nullopt when the process's own descriptors cannot be reached by path.
std::optional<std::string> keep(Descriptor& dir, const struct stat& st, const std::string& shown) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    for (auto& k : s.kept)
        if (k.device == st.st_dev && k.inode == st.st_ino) {
            k.shown = shown;
            return k.anchor;
        }
    const std::string anchor = anchor_prefix + std::to_string(dir.fd);
    struct stat through {};
    if (stat(anchor.c_str(), &through) != 0 || through.st_dev != st.st_dev || through.st_ino != st.st_ino)
        return std::nullopt;
    s.kept.push_back({st.st_dev, st.st_ino, anchor, shown});
    dir.release();
    return anchor;
}

} // namespace

std::string ipc_dir_path() {
    return choose_place().shown();
}

std::string ipc_dir_notice() {
    return choose_place().notice;
}

std::optional<std::string> ipc_dir_open(std::string* error) {
    const Place place = choose_place();
    const std::string shown = place.shown();
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error) *error = "directory '" + shown + "' " + why;
        return std::nullopt;
    };
    if (place.leaf.empty() || place.leaf == "." || place.leaf == "..")
        return fail("names no directory of its own");
    std::string why;
    Descriptor parent(open_parent(place.parent, place.sticky_will_do, why));
    if (parent.fd < 0) return fail("cannot be used: '" + place.parent + "' " + why);
    if (mkdirat(parent.fd, place.leaf.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(std::strerror(errno));
    Descriptor dir(openat(parent.fd, place.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0)
        return fail(errno == ELOOP || errno == ENOTDIR ? "is not a directory" : std::strerror(errno));
    struct stat st {};
    if (fstat(dir.fd, &st) != 0) return fail(std::strerror(errno));
    if (st.st_uid != geteuid()) return fail("belongs to another user");
    if ((st.st_mode & 077) != 0) return fail("is open to other users");
    auto anchored = keep(dir, st, shown);
    if (!anchored) return fail("cannot be reached through the process's own descriptors in /proc");
    return anchored;
}

std::string ipc_dir_shown(const std::string& path) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& k : s.kept)
        if (path.compare(0, k.anchor.size(), k.anchor) == 0 &&
            (path.size() == k.anchor.size() || path[k.anchor.size()] == '/'))
            return k.shown + path.substr(k.anchor.size());
    return path;
}

bool ipc_dir_clear_foreign(const std::string& path, std::string* error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return true;
    if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0) return true;
    if (!S_ISDIR(st.st_mode) && unlink(path.c_str()) == 0) return true;
    if (error)
        *error = "'" + ipc_dir_shown(path) + "' " +
                 (S_ISDIR(st.st_mode) ? "is a directory" : std::strerror(errno));
    return false;
}

} // namespace platform

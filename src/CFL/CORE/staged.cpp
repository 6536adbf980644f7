#include "CFL/CORE/staged.hpp"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/format.hpp"
#include "base/paths.hpp"

namespace cfl {
namespace {

/// The most symbolic links followed from a name to its file, as the system follows them.
constexpr int max_link_hops = 40;
constexpr int temporary_name_attempts = 100;
/// The part of the target's name that its new file's name keeps, so that it fits wherever the
/// target's does.
constexpr std::size_t max_kept_name_chars = 200;
constexpr mode_t new_file_mode = 0666; // before the umask, as any new file
constexpr mode_t kept_mode_bits = 0777;

std::string link_text(const std::string& path) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return {};
        if (std::size_t(n) < buffer.size()) return std::string(buffer.data(), std::size_t(n));
        buffer.resize(buffer.size() * 2);
    }
}

// The name whose directory entry the staged file replaces: symbolic links followed to their last
// target, which need not exist yet. Empty with errno set when the links cannot be followed.
std::string final_name(const std::string& name) {
    std::string path = name;
    for (int hop = 0; hop <= max_link_hops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? path : std::string();
        if (!S_ISLNK(st.st_mode)) return path;
        const std::string text = link_text(path);
        if (text.empty()) return {};
        path = text.front() == '/' ? text : std::string(base::path_directory(path)) + text;
    }
    errno = ELOOP;
    return {};
}

// Creates the new file beside `target`, with the mode of the file it replaces (`old`) or the mode
// of a new file; -1 with errno set.
int create_beside(const std::string& target, const struct stat* old, std::string& created) {
    const std::string dir(base::path_directory(target));
    const std::string kept(base::path_base_name(target).substr(0, max_kept_name_chars));
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        const std::string name =
            base::format("%s.%s.%016llx.part", dir, kept, static_cast<unsigned long long>(random()));
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        if (old) {
            // The replaced file's owner where the system lets us give it (as root), then its mode,
            // before a byte of the image is in the file.
            if (::fchown(fd, old->st_uid, old->st_gid) != 0) (void)::fchown(fd, uid_t(-1), old->st_gid);
            if (::fchmod(fd, old->st_mode & kept_mode_bits) != 0) {
                const int err = errno;
                ::close(fd);
                ::unlink(name.c_str());
                errno = err;
                return -1;
            }
        }
        created = name;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

StagedOutput::~StagedOutput() {
    if (!placed && !temporary.empty()) ::unlink(temporary.c_str());
}

bool StagedOutput::place() {
    if (placed) return true;
    if (::rename(temporary.c_str(), target.c_str()) != 0) return false;
    placed = true;
    return true;
}

OutputPlace open_output(const std::string& name, bool read_back) {
    OutputPlace out;
    const auto refuse = [&](int err) {
        out.error = err;
        return std::move(out);
    };
    struct stat now {};
    const bool exists = ::stat(name.c_str(), &now) == 0;
    if (!exists && errno != ENOENT) return refuse(errno);
    if (exists && S_ISCHR(now.st_mode)) {
        out.stream = cfl_use_stdio_io(name, read_back ? FileMode::create_read : FileMode::create);
        if (!out.stream) out.error = errno;
        return out;
    }
    if (exists && !S_ISREG(now.st_mode)) return refuse(EINVAL);
    const std::string target = final_name(name);
    if (target.empty()) return refuse(errno);
    struct stat old {};
    const bool replaces = ::lstat(target.c_str(), &old) == 0;
    // A name that leads to its file other than through a path (a descriptor's link to a file since
    // removed) has no directory entry to replace.
    if (exists != replaces ||
        (replaces && (!S_ISREG(old.st_mode) || old.st_dev != now.st_dev || old.st_ino != now.st_ino)))
        return refuse(EINVAL);
    auto staged = std::make_unique<StagedOutput>();
    staged->target = target;
    const int fd = create_beside(target, replaces ? &old : nullptr, staged->temporary);
    if (fd < 0) return refuse(errno);
    out.stream = cfl_use_new_file_io(fd);
    out.staged = std::move(staged);
    return out;
}

std::optional<FileIdentity> identity_of_name(const std::string& name) {
    struct stat st {};
    if ((name.empty() ? ::fstat(STDOUT_FILENO, &st) : ::stat(name.c_str(), &st)) != 0) return std::nullopt;
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

} // namespace cfl

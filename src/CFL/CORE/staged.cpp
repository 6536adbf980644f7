#include "CFL/CORE/staged.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace cfl {
namespace {

constexpr std::string_view staged_suffix = ".part";
constexpr mode_t new_file_mode = 0666; // before the umask, as any new file

} // namespace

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
    const std::optional<std::string> target = base::link_target(name);
    if (!target) return refuse(errno);
    struct stat old {};
    const bool replaces = ::lstat(target->c_str(), &old) == 0;
    // A name that leads to its file other than through a path (a descriptor's link to a file since
    // removed) has no directory entry to replace.
    if (exists != replaces ||
        (replaces && (!S_ISREG(old.st_mode) || old.st_dev != now.st_dev || old.st_ino != now.st_ino)))
        return refuse(EINVAL);
    auto staged = std::make_unique<base::PendingFile>(*target, staged_suffix, new_file_mode);
    if (!staged->created()) return refuse(staged->error());
    // The stream has a descriptor of its own, so that the staged file stays locked until it is put
    // in place or removed.
    const int fd = ::fcntl(staged->fd(), F_DUPFD_CLOEXEC, 0);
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

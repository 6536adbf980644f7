#include "pn/output/staged_file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "base/format.hpp"

namespace fs = std::filesystem;

namespace {

/// The file a path finally names: a symbolic link is followed so that the rename replaces its
/// target, not the link.
fs::path resolved_target(const std::string& path) {
    std::error_code ec;
    fs::path p(path);
    if (fs::is_symlink(fs::symlink_status(p, ec))) {
        fs::path target = fs::weakly_canonical(p, ec);
        if (!ec) return target;
    }
    return p;
}

constexpr std::string_view staged_suffix = ".part";
constexpr std::size_t staged_random_digits = 16;
constexpr int staged_name_attempts = 100;
/// A temporary left this long without its writer's lock is taken for the remains of a killed
/// snapshot; the age keeps apart one that a writer has made but not yet locked.
constexpr auto stale_staged_age = std::chrono::seconds(60);

std::string temporary_name(const fs::path& dir, const std::string& base, std::mt19937_64& generator) {
    return (dir / base::format(".%s.%016llx%s", base.c_str(), static_cast<unsigned long long>(generator()),
                               std::string(staged_suffix).c_str()))
        .string();
}

/// Whether a directory entry's name is one that staged_file makes: ".", a name, ".", sixteen
/// lower-case hex digits, ".part".
bool is_staged_name(std::string_view name) {
    const std::size_t tail = 1 + staged_random_digits + staged_suffix.size();
    if (name.size() < 1 + 1 + tail || name.front() != '.' || !name.ends_with(staged_suffix)) return false;
    const std::string_view digits = name.substr(name.size() - tail + 1, staged_random_digits);
    return name[name.size() - tail] == '.' && std::all_of(digits.begin(), digits.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

staged_file::staged_file(const std::string& final_path) {
    static std::mt19937_64 generator{std::random_device{}()};
    const fs::path target = resolved_target(final_path);
    final_ = target.string();
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string base = target.filename().string();
    for (int attempt = 0; attempt < staged_name_attempts; ++attempt) {
        temporary_ = temporary_name(dir, base, generator);
        lock_fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (lock_fd_ >= 0) {
            ::flock(lock_fd_, LOCK_EX);
            return;
        }
        if (errno != EEXIST) return;
    }
}

staged_file::~staged_file() {
    discard();
}

void staged_file::unlock() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

bool staged_file::commit() {
    if (done_) return false;
    std::error_code ec;
    fs::rename(temporary_, final_, ec);
    if (ec) {
        discard();
        return false;
    }
    unlock();
    done_ = true;
    return true;
}

void staged_file::discard() {
    if (done_) return;
    std::error_code ec;
    fs::remove(temporary_, ec);
    unlock();
    done_ = true;
}

void remove_stale_staged_files(const std::string& directory) {
    std::error_code ec;
    fs::directory_iterator it(directory.empty() ? std::string(".") : directory, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_staged_name(name)) continue;
        const std::string path = it->path().string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                           std::chrono::seconds(st.st_mtim.tv_sec) + stale_staged_age <= now;
        if (stale && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
        ::close(fd);
    }
}

bool output_name_writable(const std::string& path) {
    std::error_code ec;
    const fs::file_status s = fs::status(path, ec);
    if (!fs::exists(s)) return !path.empty();
    if (!fs::is_regular_file(s)) return false;
    const fs::perms p = s.permissions();
    return (p & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) !=
           fs::perms::none;
}

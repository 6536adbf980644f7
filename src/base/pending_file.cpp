#include "base/pending_file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/format.hpp"
#include "base/paths.hpp"

namespace base {
namespace {

/// The most symbolic links followed from a name to its file, as the system follows them.
constexpr int max_link_hops = 40;
constexpr int temporary_name_attempts = 100;
/// The part of the target's name that its temporary's name keeps, so that it fits wherever the
/// target's does.
constexpr std::size_t max_kept_name_chars = 200;
constexpr std::size_t random_digits = 16;
constexpr mode_t kept_mode_bits = 0777;
/// A temporary left this long without its writer's lock is taken for the remains of a killed
/// writer; the age keeps apart one that a writer has created but not yet locked.
constexpr auto stale_age = std::chrono::seconds(60);

std::string link_text(const std::string& path) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return {};
        if (std::size_t(n) < buffer.size()) return std::string(buffer.data(), std::size_t(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string_view kept_name(std::string_view target_name) {
    return target_name.substr(0, max_kept_name_chars);
}

std::mt19937_64& name_generator() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator;
}

/// Gives the new file the replaced one's owner where the system lets us (as root; else its group
/// where we belong to it), then its permissions, before a byte of the new contents is in it.
bool take_attributes(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, uid_t(-1), old.st_gid);
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) == (old.st_mode & kept_mode_bits)) return true;
    return ::fchmod(fd, old.st_mode & kept_mode_bits) == 0;
}

} // namespace

std::optional<std::string> link_target(const std::string& name) {
    std::string path = name;
    for (int hop = 0; hop <= max_link_hops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) return path;
        const std::string text = link_text(path);
        if (text.empty()) return std::nullopt;
        path = text.front() == '/' ? text : std::string(path_directory(path)) + text;
    }
    errno = ELOOP;
    return std::nullopt;
}

PendingFile::PendingFile(std::string target, std::string_view suffix, mode_t new_file_mode)
    : target_(std::move(target)) {
    struct stat old {};
    const bool replaces = ::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const std::string prefix = format("%s.%s.", path_directory(target_), kept_name(path_base_name(target_)));
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        path_ = format("%s%016llx%s", prefix, static_cast<unsigned long long>(name_generator()()), suffix);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode);
        if (fd_ < 0 && errno == EEXIST) continue;
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        created_ = true;
        // Held until the file is renamed or removed: it tells a live temporary from a stale one.
        ::flock(fd_, LOCK_EX);
        if (replaces && !take_attributes(fd_, old)) {
            error_ = errno;
            discard();
        }
        return;
    }
    error_ = EEXIST;
}

PendingFile::~PendingFile() {
    discard();
}

bool PendingFile::sync() {
    return fd_ >= 0 && ::fsync(fd_) == 0;
}

bool PendingFile::close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
}

bool PendingFile::commit() {
    if (!created_ || committed_) {
        errno = created_ ? EALREADY : error_;
        return false;
    }
    if (!close()) return false;
    if (::rename(path_.c_str(), target_.c_str()) != 0) return false;
    committed_ = true;
    return true;
}

void PendingFile::discard() {
    if (created_ && !committed_) ::unlink(path_.c_str());
    close();
    created_ = false;
}

bool is_pending_name(std::string_view entry, std::string_view suffix,
                     std::optional<std::string_view> target_name) {
    const std::size_t tail = 1 + random_digits + suffix.size();
    if (entry.size() < 1 + 1 + tail || entry.front() != '.' || !entry.ends_with(suffix)) return false;
    if (entry[entry.size() - tail] != '.') return false;
    const std::string_view digits = entry.substr(entry.size() - tail + 1, random_digits);
    const bool hex = std::all_of(digits.begin(), digits.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    const std::string_view name = entry.substr(1, entry.size() - 1 - tail);
    return hex && (!target_name || name == kept_name(*target_name));
}

void remove_stale_pending_files(const std::string& directory, std::string_view suffix,
                                std::optional<std::string_view> target_name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(directory.empty() ? std::string(".") : directory, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!is_pending_name(it->path().filename().string(), suffix, target_name)) continue;
        const std::string path = it->path().string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                           std::chrono::seconds(st.st_mtim.tv_sec) + stale_age <= now;
        // A writer holds an exclusive lock on its temporary until it is renamed or removed, so one
        // that can be locked and is old has no writer.
        if (stale && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
        ::close(fd);
    }
}

} // namespace base

#include "base/atomic_file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/format.hpp"
#include "base/paths.hpp"

namespace base {

void FileSink::write(std::string_view text) {
    write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {

constexpr std::size_t sink_buffer_size = std::size_t{64} * 1024;
constexpr int temp_name_attempts = 100;
constexpr mode_t new_file_mode = 0644; // before the umask
constexpr std::size_t max_temp_base_chars = 200;
constexpr std::size_t temp_random_digits = 16;
constexpr std::string_view temp_suffix = ".tmp";
/// A temporary left this long without its writer's lock is taken for the remains of a killed save.
/// The age keeps apart one that a writer has created but not yet locked.
constexpr auto stale_temp_age = std::chrono::seconds(60);

/// The leading part of the target's temporary names: ".<base name>." (base name shortened).
std::string temp_name_prefix(const std::string& target) {
    return format(".%s.", path_base_name(target).substr(0, max_temp_base_chars));
}

/// Whether a directory entry carries the name of one of the target's temporaries.
bool is_temp_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + temp_random_digits + temp_suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(temp_suffix)) return false;
    const std::string_view digits = name.substr(prefix.size(), temp_random_digits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

/// Removes the temporaries of the target that a killed save left behind. A writer holds an exclusive
/// lock on its temporary until it is renamed or removed, so one that can be locked and is old has
/// no writer. Anything that cannot be examined is left alone.
void remove_stale_temps(const std::string& target) {
    std::string dir(path_directory(target));
    const std::string prefix = temp_name_prefix(target);
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.empty() ? std::string(".") : dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_temp_name(name, prefix)) continue;
        const std::string path = dir + name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const bool old_file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                              std::chrono::seconds(st.st_mtim.tv_sec) + stale_temp_age <= now;
        if (old_file && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
        ::close(fd);
    }
}

WriteError failure(std::string_view what, const std::string& path, int err) {
    return WriteError(format("%s %s: %s", what, path, std::strerror(err)));
}

/// The file the new contents should replace: a symbolic link is followed, so that the file the
/// user linked to is the one updated and the link itself stays.
std::string replacement_target(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

/// An exclusive temporary file beside the target, removed again unless it is committed.
class TempFile final : public FileSink {
  public:
    explicit TempFile(const std::string& target) : target_(target) {
        std::string dir(path_directory(target));
        // Short enough that the temporary's name fits wherever the target's does.
        const std::string prefix = temp_name_prefix(target);
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
            std::string name =
                format("%s%s%016llx%s", dir, prefix, static_cast<unsigned long long>(random()), temp_suffix);
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
            if (fd_ >= 0) {
                // Held until the file is renamed or removed: it tells a live temporary from a stale one.
                ::flock(fd_, LOCK_EX);
                path_ = name;
                buffer_.reserve(sink_buffer_size);
                return;
            }
            if (errno != EEXIST) throw failure("cannot create a temporary file for", target, errno);
        }
        throw failure("cannot create a temporary file for", target, EEXIST);
    }

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    ~TempFile() override {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
    }

    void write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() >= sink_buffer_size) {
            flush();
            write_all(bytes);
            return;
        }
        if (buffer_.size() + bytes.size() > sink_buffer_size) flush();
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }
    using FileSink::write;

    /// Writes out the rest, gives the file the old one's permissions, syncs and renames it over the
    /// target.
    void commit(const struct stat* old) {
        flush();
        if (old && ::fchmod(fd_, old->st_mode & 07777) != 0)
            throw failure("cannot set the permissions of", target_, errno);
        if (::fsync(fd_) != 0) throw failure("cannot write", target_, errno);
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw failure("cannot write", target_, errno);
        if (::rename(path_.c_str(), target_.c_str()) != 0) throw failure("cannot replace", target_, errno);
        committed_ = true;
    }

  private:
    void flush() {
        write_all(buffer_);
        buffer_.clear();
    }

    void write_all(std::span<const std::uint8_t> bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw failure("cannot write", target_, errno);
            }
            if (n == 0) throw failure("cannot write", target_, ENOSPC);
            done += static_cast<std::size_t>(n);
        }
    }

    std::string target_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
    std::vector<std::uint8_t> buffer_;
};

} // namespace

void replace_file(const std::string& path, const std::function<void(FileSink&)>& fill) {
    if (path.empty()) throw WriteError("cannot write a file without a name");
    std::string target = replacement_target(path);
    struct stat old {};
    bool has_old = ::stat(target.c_str(), &old) == 0;
    if (has_old && !S_ISREG(old.st_mode))
        throw WriteError(format("cannot replace %s: not a regular file", target));
    remove_stale_temps(target);
    TempFile temp(target);
    fill(temp);
    temp.commit(has_old ? &old : nullptr);
}

void replace_file(const std::string& path, std::span<const std::uint8_t> contents) {
    replace_file(path, [contents](FileSink& sink) { sink.write(contents); });
}

void remove_stale_temporaries(const std::string& path) {
    if (!path.empty()) remove_stale_temps(replacement_target(path));
}

} // namespace base

/*
 * Opens, stamps and reads regular files through one descriptor. RegularFile::open returns either a
 * descriptor with the size fstat gave, or -1 with a reason. The descriptor has one owner at a
 * time: moves and release leave -1 behind, which close takes as nothing to do.
 */
#include "base/regular_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/format.hpp"

namespace base {

RegularFile RegularFile::open(const std::string& path) {
    RegularFile file;
    // Non-blocking, so that a FIFO without a writer cannot hold the open; only a regular file is kept.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // errno is tested here first, since strerror may change it.
        file.missing_ = errno == ENOENT;
        file.failure_ = std::strerror(errno);
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The reason is taken before the close, which could overwrite errno.
        file.failure_ = std::strerror(errno);
        ::close(fd);
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.failure_ = not_regular_reason;
        ::close(fd);
        return file;
    }
    // Reads of a regular file never wait long; the flag only served the open.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.fd_ = fd;
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    return file;
}

RegularFile::~RegularFile() {
    close();
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)),
      missing_(std::exchange(other.missing_, false)), failure_(std::move(other.failure_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this test a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        missing_ = std::exchange(other.missing_, false);
        failure_ = std::move(other.failure_);
    }
    return *this;
}

std::uint64_t RegularFile::current_size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<FileStamp> RegularFile::stamp() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    constexpr std::int64_t ns = 1000000000;
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds join in one count: 2 s and 5 ns give 2000000005.
    s.modified_ns = std::int64_t(st.st_mtim.tv_sec) * ns + st.st_mtim.tv_nsec;
    s.changed_ns = std::int64_t(st.st_ctim.tv_sec) * ns + st.st_ctim.tv_nsec;
    return s;
}

std::size_t RegularFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (fd_ < 0) return 0;
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = offset + done;
        // off_t is signed, so a larger offset would turn negative in the cast below.
        if (at > std::uint64_t(INT64_MAX)) break;
        // pread leaves the descriptor's own position alone. With 10 bytes in the file, 4 asked for
        // at offset 8 give 2, then 0 at offset 10, and the result is 2.
        const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // the end of the file, or a failure: the caller sees a short read
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// A caller that needs the size must take it first, as this clears it.
int RegularFile::release() {
    size_ = 0;
    return std::exchange(fd_, -1);
}

// Resetting to -1 lets close be repeated, as when the destructor follows an explicit call.
void RegularFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

std::string read_failure_text(const std::string& path, const RegularFile& file) {
    return format("cannot read %s: %s", path, file.failure());
}

} // namespace base

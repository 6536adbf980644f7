#include "base/positioned_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/format.hpp"

namespace base {

namespace {

std::runtime_error open_failure(const std::string& path, int err) {
    return std::runtime_error(format("cannot read %s: %s", path, std::strerror(err)));
}

} // namespace

PositionedFile::PositionedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw open_failure(path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw open_failure(path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error(format("cannot read %s: not a regular file", path));
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
}

PositionedFile::~PositionedFile() {
    close();
}

PositionedFile::PositionedFile(PositionedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

PositionedFile& PositionedFile::operator=(PositionedFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

std::size_t PositionedFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (fd_ < 0) return 0;
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = offset + done;
        if (at > std::uint64_t(INT64_MAX)) break;
        const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // the end of the file, or a failure: the caller sees a short read
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void PositionedFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

} // namespace base

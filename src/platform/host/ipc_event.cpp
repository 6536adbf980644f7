#include "platform/host/ipc_event.hpp"

#include "platform/host/ipc_dir.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

/// The event's file, opened (made, with create) and sized (when short, only with create or size),
/// and its word mapped; false with *error set.
bool open_word(const std::string& path, bool create, bool size, int& fd, std::uint32_t*& word,
               std::string* error) {
    fd = ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDWR) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                0600);
    if (fd < 0) {
        if (error) *error = "cannot open the event '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok && st.st_size < off_t(sizeof(std::uint32_t)))
        ok = (create || size) && ftruncate(fd, sizeof(std::uint32_t)) == 0;
    void* map =
        ok ? mmap(nullptr, sizeof(std::uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map == MAP_FAILED) {
        if (error) *error = "cannot map the event '" + path + "': " + std::strerror(errno);
        close(fd);
        fd = -1;
        return false;
    }
    word = static_cast<std::uint32_t*>(map);
    return true;
}

} // namespace

std::optional<IpcEvent> IpcEvent::create(const std::string& path, std::string* error) {
    if (!ipc_dir_clear_foreign(path, error)) return std::nullopt;
    IpcEvent e;
    if (!open_word(path, true, true, e.fd_, e.word_, error)) return std::nullopt;
    e.reset();
    return e;
}

std::optional<IpcEvent> IpcEvent::open(const std::string& path, bool restore) {
    IpcEvent e;
    if (!open_word(path, false, restore, e.fd_, e.word_, nullptr)) return std::nullopt;
    return e;
}

IpcEvent::IpcEvent(IpcEvent&& other) noexcept : fd_(other.fd_), word_(other.word_) {
    other.fd_ = -1;
    other.word_ = nullptr;
}

IpcEvent& IpcEvent::operator=(IpcEvent&& other) noexcept {
    if (this != &other) {
        if (word_) munmap(word_, sizeof(std::uint32_t));
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        word_ = other.word_;
        other.fd_ = -1;
        other.word_ = nullptr;
    }
    return *this;
}

IpcEvent::~IpcEvent() {
    if (word_) munmap(word_, sizeof(std::uint32_t));
    if (fd_ >= 0) close(fd_);
}

std::optional<std::uint32_t> IpcEvent::read_word() const {
    std::uint32_t v = 0;
    if (fd_ < 0 || pread(fd_, &v, sizeof v, 0) != ssize_t(sizeof v)) return std::nullopt;
    return v;
}

void IpcEvent::write_word(std::uint32_t v) const {
    if (fd_ < 0) return;
    [[maybe_unused]] const auto n = pwrite(fd_, &v, sizeof v, 0);
}

void IpcEvent::set() {
    if (!word_) return;
    write_word(1);
    // A cut file makes the wake fail harmlessly (the kernel finds no page to key it on).
    syscall(SYS_futex, word_, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

void IpcEvent::reset() {
    write_word(0);
}

bool IpcEvent::is_set() const {
    const auto v = read_word();
    return v && *v != 0;
}

bool IpcEvent::wait(int timeout_ms) const {
    if (!word_) return false;
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += timeout_ms / 1000;
    end.tv_nsec += long(timeout_ms % 1000) * 1000000L;
    if (end.tv_nsec >= 1000000000L) {
        end.tv_sec += 1;
        end.tv_nsec -= 1000000000L;
    }
    for (;;) {
        const auto v = read_word();
        if (v && *v != 0) return true;
        // Cut short: not signalled. The file is given back its word by extending it, which keeps a
        // set that another process made meanwhile, so that the futex has a page to sleep on.
        if (!v && ftruncate(fd_, sizeof(std::uint32_t)) != 0) return false;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left{end.tv_sec - now.tv_sec, end.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += 1000000000L;
        }
        if (left.tv_sec < 0) return false;
        syscall(SYS_futex, word_, FUTEX_WAIT, 0, &left, nullptr, 0);
    }
}

} // namespace platform

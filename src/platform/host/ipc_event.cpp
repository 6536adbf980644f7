#include "platform/host/ipc_event.hpp"

#include <atomic>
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

std::uint32_t* map_word(const std::string& path, bool create, std::string* error) {
    const int fd = ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDWR) | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = "cannot open the event '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok && st.st_size < off_t(sizeof(std::uint32_t))) {
        if (!create)
            ok = false;
        else
            ok = ftruncate(fd, sizeof(std::uint32_t)) == 0;
    }
    void* map =
        ok ? mmap(nullptr, sizeof(std::uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    const int saved = errno;
    close(fd);
    if (map == MAP_FAILED) {
        if (error) *error = "cannot map the event '" + path + "': " + std::strerror(saved);
        return nullptr;
    }
    return static_cast<std::uint32_t*>(map);
}

std::atomic_ref<std::uint32_t> atomic_word(std::uint32_t* word) {
    return std::atomic_ref<std::uint32_t>(*word);
}

} // namespace

std::optional<IpcEvent> IpcEvent::create(const std::string& path, std::string* error) {
    IpcEvent e;
    e.word_ = map_word(path, true, error);
    if (!e.word_) return std::nullopt;
    e.reset();
    return e;
}

std::optional<IpcEvent> IpcEvent::open(const std::string& path) {
    IpcEvent e;
    e.word_ = map_word(path, false, nullptr);
    if (!e.word_) return std::nullopt;
    return e;
}

IpcEvent::IpcEvent(IpcEvent&& other) noexcept : word_(other.word_) {
    other.word_ = nullptr;
}

IpcEvent& IpcEvent::operator=(IpcEvent&& other) noexcept {
    if (this != &other) {
        if (word_) munmap(word_, sizeof(std::uint32_t));
        word_ = other.word_;
        other.word_ = nullptr;
    }
    return *this;
}

IpcEvent::~IpcEvent() {
    if (word_) munmap(word_, sizeof(std::uint32_t));
}

void IpcEvent::set() {
    if (!word_) return;
    if (atomic_word(word_).exchange(1) == 1) return;
    syscall(SYS_futex, word_, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

void IpcEvent::reset() {
    if (word_) atomic_word(word_).store(0);
}

bool IpcEvent::is_set() const {
    return word_ && atomic_word(word_).load() != 0;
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
    while (atomic_word(word_).load() == 0) {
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
    return true;
}

} // namespace platform

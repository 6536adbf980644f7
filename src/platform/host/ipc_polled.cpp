#include "platform/host/ipc_polled.hpp"

#include "platform/host/ipc_dir.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

/// How often a wait for the client looks whether it still runs.
constexpr int client_check_ms = 50;

/// A file of the protocol that exists must be the user's own regular file, closed to others.
bool trusted_or_missing(const std::string& path, std::string* error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    const char* why = nullptr;
    if (!S_ISREG(st.st_mode))
        why = "is not a regular file";
    else if (st.st_uid != geteuid())
        why = "belongs to another user";
    else if ((st.st_mode & 077) != 0)
        why = "is open to other users";
    if (why && error) *error = "'" + path + "' " + why;
    return why == nullptr;
}

/// The record's file, checked and sized; its descriptor, or -1 with *error set.
int open_record(const std::string& path, bool create, std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + " '" + path + "': " + std::strerror(errno);
        return -1;
    };
    // The instance that sets the record up replaces whatever another program left in its place.
    if (create && !ipc_dir_clear_foreign(path, error)) return -1;
    const int fd = ::open(path.c_str(),
                          (create ? O_RDWR | O_CREAT : O_RDWR) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return fail("cannot open the shared record");
    auto fail_open = [&](const char* what) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return fail(what);
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail_open("cannot read the shared record");
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        errno = EPERM;
        return fail_open("cannot trust the shared record");
    }
    if (std::uint64_t(st.st_size) < polled_record_bytes && !create) {
        errno = ENOENT;
        return fail_open("no shared record yet");
    }
    // A new file reads as zeros once it is sized; a record made without its claim area gets one.
    if (create && std::uint64_t(st.st_size) < polled_record_bytes + polled_claim_bytes &&
        ftruncate(fd, off_t(polled_record_bytes + polled_claim_bytes)) != 0)
        return fail_open("cannot size the shared record");
    return fd;
}

std::optional<IpcEvent> open_event(const std::string& path, bool create, std::string* error) {
    if (create) {
        if (!ipc_dir_clear_foreign(path, error)) return std::nullopt;
        // An event that is there keeps its state: the instance sets its files up again while
        // clients wait, and a status it has just signalled must not be lost.
        if (auto there = IpcEvent::open(path, true)) return there;
        return IpcEvent::create(path, error);
    }
    if (!trusted_or_missing(path, error)) return std::nullopt;
    auto e = IpcEvent::open(path, true); // an event cut short is whole again for both sides
    if (!e && error) *error = "no event '" + path + "'";
    return e;
}

} // namespace

std::string polled_wake_path(const std::string& dir, std::uint32_t target) {
    return dir + "/Panoscope_API_wake_" + std::to_string(target);
}

std::optional<PolledRecord> PolledRecord::open(const std::string& dir, bool create, std::string* error) {
    PolledRecord r;
    r.path_ = dir + "/" + polled_record_name;
    r.fd_ = open_record(r.path_, create, error);
    if (r.fd_ < 0) return std::nullopt;
    r.func_ = open_event(dir + "/" + polled_func_event_name, create, error);
    if (!r.func_) return std::nullopt;
    r.cont_ = open_event(dir + "/" + polled_cont_event_name, create, error);
    if (!r.cont_) return std::nullopt;
    return r;
}

PolledRecord::PolledRecord(PolledRecord&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), func_(std::move(other.func_)),
      cont_(std::move(other.cont_)) {
    other.fd_ = -1;
}

PolledRecord& PolledRecord::operator=(PolledRecord&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
        func_ = std::move(other.func_);
        cont_ = std::move(other.cont_);
    }
    return *this;
}

PolledRecord::~PolledRecord() {
    if (fd_ >= 0) close(fd_);
}

bool PolledRecord::read(std::size_t offset, std::span<std::uint8_t> out) const {
    if (fd_ < 0 || offset > polled_record_bytes || out.size() > polled_record_bytes - offset) return false;
    return pread(fd_, out.data(), out.size(), off_t(offset)) == ssize_t(out.size());
}

bool PolledRecord::write(std::size_t offset, std::span<const std::uint8_t> bytes) {
    if (fd_ < 0 || offset > polled_record_bytes || bytes.size() > polled_record_bytes - offset) return false;
    return pwrite(fd_, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
}

bool PolledRecord::intact() const {
    struct stat own {
    }, named{};
    return fd_ >= 0 && fstat(fd_, &own) == 0 && std::uint64_t(own.st_size) >= polled_record_bytes &&
           lstat(path_.c_str(), &named) == 0 && named.st_ino == own.st_ino && named.st_dev == own.st_dev;
}

PolledFileId PolledRecord::id() const {
    struct stat own {};
    if (fd_ < 0 || fstat(fd_, &own) != 0) return {};
    return {std::uint64_t(own.st_dev), std::uint64_t(own.st_ino)};
}

bool polled_record_in_place(const std::string& dir, PolledFileId id) {
    struct stat named {};
    const std::string path = dir + "/" + polled_record_name;
    return lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           std::uint64_t(named.st_size) >= polled_record_bytes && std::uint64_t(named.st_dev) == id.device &&
           std::uint64_t(named.st_ino) == id.inode;
}

namespace {

struct flock claim_lock(short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(polled_claim_lock_at);
    l.l_len = 1;
    return l;
}

} // namespace

bool PolledRecord::take_claim() {
    if (fd_ < 0) return false;
    struct flock l = claim_lock(F_WRLCK);
    return fcntl(fd_, F_OFD_SETLK, &l) == 0;
}

void PolledRecord::release_claim() {
    if (fd_ < 0) return;
    struct flock l = claim_lock(F_UNLCK);
    fcntl(fd_, F_OFD_SETLK, &l);
}

bool PolledRecord::claim_held() const {
    if (fd_ < 0) return false;
    struct flock l = claim_lock(F_WRLCK);
    // A lock this open record holds itself is no conflict, and is not reported.
    return fcntl(fd_, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

std::optional<std::uint32_t> PolledRecord::claim_word(std::size_t field) const {
    std::array<std::uint8_t, 4> p{};
    if (fd_ < 0 || field > polled_claim_bytes - p.size() ||
        pread(fd_, p.data(), p.size(), off_t(polled_claim_at + field)) != ssize_t(p.size()))
        return std::nullopt;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void PolledRecord::put_claim_word(std::size_t field, std::uint32_t v) {
    const std::array<std::uint8_t, 4> p{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                        std::uint8_t(v >> 24)};
    if (fd_ < 0 || field > polled_claim_bytes - p.size()) return;
    [[maybe_unused]] const auto written = pwrite(fd_, p.data(), p.size(), off_t(polled_claim_at + field));
}

std::uint32_t PolledRecord::u32(std::size_t offset) const {
    std::array<std::uint8_t, 4> p{};
    if (!read(offset, p)) return 0;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t PolledRecord::u16(std::size_t offset) const {
    std::array<std::uint8_t, 2> p{};
    if (!read(offset, p)) return 0;
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint8_t PolledRecord::byte(std::size_t offset) const {
    std::array<std::uint8_t, 1> p{};
    return read(offset, p) ? p[0] : 0;
}

void PolledRecord::put_u32(std::size_t offset, std::uint32_t v) {
    const std::array<std::uint8_t, 4> p{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                        std::uint8_t(v >> 24)};
    write(offset, p);
}

void PolledRecord::put_u16(std::size_t offset, std::uint16_t v) {
    const std::array<std::uint8_t, 2> p{std::uint8_t(v), std::uint8_t(v >> 8)};
    write(offset, p);
}

void PolledRecord::put_byte(std::size_t offset, std::uint8_t v) {
    const std::array<std::uint8_t, 1> p{v};
    write(offset, p);
}

bool process_alive(std::uint32_t pid) {
    if (pid == 0 || pid > std::uint32_t(INT32_MAX)) return false;
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

namespace {

/// A descriptor that turns readable when the process ends, for a process of this user only; -1 when
/// it is not one to watch. *gone says whether it no longer exists.
int watch_process(std::uint32_t pid, bool& gone) {
    gone = false;
    if (pid == 0 || pid > std::uint32_t(INT32_MAX)) return -1;
    const int pidfd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (pidfd < 0) {
        gone = errno == ESRCH;
        return -1;
    }
    // Whose it is, read once the descriptor holds the process, so that the id cannot go to another
    // process between the two.
    struct stat st {};
    const std::string proc = "/proc/" + std::to_string(pid);
    if (stat(proc.c_str(), &st) != 0 || st.st_uid != geteuid()) {
        close(pidfd);
        return -1;
    }
    return pidfd;
}

} // namespace

ClientWait wait_for_client(const IpcEvent& event, std::uint32_t pid, int timeout_ms,
                           const std::atomic<bool>* stop, const std::function<bool()>& gone_now) {
    bool gone = false;
    const int pidfd = watch_process(pid, gone);
    if (gone) return event.is_set() ? ClientWait::answered : ClientWait::client_gone;
    if (pidfd < 0 && !stop && !gone_now)
        return event.wait(timeout_ms) ? ClientWait::answered : ClientWait::timed_out;
    struct closer {
        int fd;
        ~closer() {
            if (fd >= 0) close(fd);
        }
    } closing{pidfd};
    // The event has no descriptor to poll beside the process's, so the wait sleeps on the event in
    // short slices and looks at the process and the stop between them. A client that answers ends
    // the first slice at once; one that dies is noticed within a slice.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        const int left = timeout_ms - int(std::min<long long>(waited, timeout_ms));
        if (event.wait(std::min(left, client_check_ms))) return ClientWait::answered;
        if (stop && stop->load()) return ClientWait::stopped;
        pollfd fd{pidfd, POLLIN, 0};
        if (pidfd >= 0 && poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) return ClientWait::client_gone;
        if (gone_now && gone_now()) return event.is_set() ? ClientWait::answered : ClientWait::client_gone;
        if (left <= client_check_ms) return ClientWait::timed_out;
    }
}

std::unique_ptr<PolledWaker> PolledWaker::start(const std::string& dir, std::uint32_t target,
                                                std::function<void()> wake, std::string* error,
                                                std::function<bool()> lost) {
    std::unique_ptr<PolledWaker> w(new PolledWaker);
    w->path_ = polled_wake_path(dir, target);
    w->event_ = open_event(w->path_, true, error);
    if (!w->event_) return nullptr;
    w->wake_ = std::move(wake);
    w->lost_ = std::move(lost);
    w->thread_ = std::thread([p = w.get()] { p->run(); });
    return w;
}

PolledWaker::~PolledWaker() {
    stopping_ = true;
    if (event_) event_->set();
    if (thread_.joinable()) thread_.join();
    event_.reset();
    unlink(path_.c_str());
}

void PolledWaker::run() {
    // The thread sleeps in the kernel between the checks; without a check, the wait's limit only
    // bounds how long a stop takes to be seen if a set is lost.
    const int slice_ms = lost_ ? polled_check_ms : 60 * 60 * 1000;
    while (!stopping_) {
        if (!event_->wait(slice_ms)) {
            if (!stopping_ && lost_ && lost_() && wake_) wake_();
            continue;
        }
        event_->reset();
        if (stopping_) break;
        if (wake_) wake_();
    }
}

} // namespace platform

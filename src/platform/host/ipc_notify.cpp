/*
 * Carries each event record over its own Unix stream connection. The sending side connects, checks
 * the peer's user, writes a 4-byte length and the record, then waits for four answer bytes; the
 * listening side accepts, makes the same check, reads that frame and replies. Both sides wait
 * through one poll helper that takes an absolute deadline, so partial transfers and retries use up
 * the same time budget instead of restarting it. Socket descriptors sit in a small owner that
 * closes them on every early return.
 */
#include "platform/host/ipc_notify.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

using clock_type = std::chrono::steady_clock;

// The kernel supplies these credentials, so the check does not rest on anything the peer sends.
bool same_user(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == geteuid();
}

// A path as long as sun_path is refused too, because the copy includes the terminating zero.
// Cutting the path short instead would name a different socket.
std::optional<sockaddr_un> address_of(const std::string& path) {
    sockaddr_un a{};
    if (path.size() >= sizeof a.sun_path) return std::nullopt;
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

/// No deadline.
constexpr clock_type::time_point never = clock_type::time_point::max();

/// Milliseconds left before the deadline (-1 without one), at least 0.
int left_ms(clock_type::time_point deadline) {
    // poll takes -1 as waiting without limit.
    if (deadline == never) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    // The upper clamp, about 11.5 days, keeps the count within an int. Fractions are dropped, so
    // 0.7 ms left gives 0 and poll only looks once.
    return left < 0 ? 0 : left > 1000000000 ? 1000000000 : int(left);
}

// A hangup or error counts as ready, so that the send or recv that follows meets the end or the
// failure itself. After a signal the time left is worked out again from the deadline.
bool wait_for(int fd, short events, clock_type::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, left_ms(deadline));
        if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size, clock_type::time_point deadline) {
    while (size > 0) {
        if (!wait_for(fd, POLLOUT, deadline)) return false;
        // MSG_NOSIGNAL turns a peer that has closed into an error return; without it SIGPIPE could
        // end the process.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool read_all(int fd, std::uint8_t* data, std::size_t size, clock_type::time_point deadline) {
    while (size > 0) {
        if (!wait_for(fd, POLLIN, deadline)) return false;
        const ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // Zero means the peer closed before all the bytes came, so a truncated message fails as a
        // whole.
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Lowest byte first, whatever the host's order: 258 is stored as 2, 1, 0, 0.
void put_u32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

// Must not be copied, since both copies would close the same number. Ownership is passed on by
// setting fd to -1.
struct descriptor {
    int fd = -1;
    ~descriptor() {
        if (fd >= 0) close(fd);
    }
};

} // namespace

std::string notify_socket_path(const std::string& dir, std::uint32_t window) {
    return dir + "/notify-" + std::to_string(window);
}

bool notify_deliver(const std::string& path, std::span<const std::uint8_t> record, int timeout_ms) {
    const auto address = address_of(path);
    if (!address || record.size() > notify_record_max) return false;
    // Taken before connecting, so connect, send and answer share one limit.
    const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    descriptor s{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (s.fd < 0) return false;
    if (connect(s.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) return false;
        if (!wait_for(s.fd, POLLOUT, deadline)) return false;
        // A failed connect also makes the socket writable; SO_ERROR tells the two apart.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
    }
    // Checked before the first byte goes out, so another user's listener receives nothing of the
    // record.
    if (!same_user(s.fd)) return false;
    std::uint8_t size[4];
    put_u32(size, std::uint32_t(record.size()));
    if (!write_all(s.fd, size, 4, deadline) || !write_all(s.fd, record.data(), record.size(), deadline))
        return false;
    std::uint8_t answer[4];
    // Only the arrival of four bytes counts; their value is not looked at.
    return read_all(s.fd, answer, 4, deadline);
}

std::unique_ptr<NotifyListener> NotifyListener::listen(const std::string& dir, std::uint32_t window,
                                                       std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<NotifyListener> {
        if (error) *error = why;
        return nullptr;
    };
    const std::string path = notify_socket_path(dir, window);
    const auto address = address_of(path);
    if (!address) return fail("the socket path is too long: " + path);
    descriptor s{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0) return fail(std::string("cannot make a socket: ") + std::strerror(errno));
    if (bind(s.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        // A socket left by a client that died is taken over; a live one is not.
        struct stat st {};
        if (errno != EADDRINUSE || lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
            st.st_uid != geteuid())
            return fail("cannot listen at " + path + ": " + std::strerror(errno));
        // A successful connect shows a living listener, which drops this probe because it closes
        // without sending a length.
        descriptor probe{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        if (connect(probe.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0)
            return fail("another client listens at " + path);
        // bind refuses a name that exists, even one with no listener behind it.
        unlink(path.c_str());
        if (bind(s.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
            return fail("cannot listen at " + path + ": " + std::strerror(errno));
    }
    if (::listen(s.fd, 8) != 0) {
        unlink(path.c_str());
        return fail(std::string("cannot listen: ") + std::strerror(errno));
    }
    const int fd = s.fd;
    // The listener now owns the descriptor; left in s, it would be closed on return.
    s.fd = -1;
    return std::unique_ptr<NotifyListener>(new NotifyListener(fd, path));
}

NotifyListener::~NotifyListener() {
    close(fd_);
    unlink(path_.c_str());
}

std::optional<std::vector<std::uint8_t>> NotifyListener::next(int timeout_ms, std::uint32_t answer) {
    const clock_type::time_point deadline =
        timeout_ms < 0 ? never : clock_type::now() + std::chrono::milliseconds(timeout_ms);
    // A dropped connection leads back here with the same deadline, so a run of bad ones cannot
    // prolong the wait.
    while (wait_for(fd_, POLLIN, deadline)) {
        descriptor c{accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)};
        if (c.fd < 0 || !same_user(c.fd)) continue;
        // One record may take a while to arrive, but not past the caller's limit or a few seconds.
        const auto record_deadline = clock_type::now() + std::chrono::seconds(5);
        std::uint8_t size[4];
        if (!read_all(c.fd, size, 4, record_deadline)) continue;
        const std::uint32_t n = get_u32(size);
        // Tested before the allocation, so a bogus length cannot claim gigabytes.
        if (n > notify_record_max) continue;
        std::vector<std::uint8_t> record(n);
        if (!read_all(c.fd, record.data(), n, record_deadline)) continue;
        std::uint8_t reply[4];
        put_u32(reply, answer);
        // The reply's outcome is ignored: the record is complete and is returned even if the
        // sender has given up, in which case the sender reports failure for a record that did
        // arrive.
        write_all(c.fd, reply, 4, record_deadline);
        return record;
    }
    return std::nullopt;
}

} // namespace platform

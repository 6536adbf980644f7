#include "platform/host/ipc_transport.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t header_bytes = 12;
/// Requests a client may have waiting before the transport stops reading from it.
constexpr std::size_t queued_request_limit = 16;

std::uint32_t get_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

bool fill_address(const std::string& path, sockaddr_un& address, std::string* error) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        if (error) *error = "socket path '" + path + "' is too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

void frame_append(std::vector<std::uint8_t>& out, FrameKind kind, std::uint32_t value,
                  std::span<const std::uint8_t> payload) {
    put_u32(out, std::uint32_t(kind));
    put_u32(out, value);
    put_u32(out, std::uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

// ---- the instance's side ------------------------------------------------------------------------

struct IpcServer::State {
    using clock = std::chrono::steady_clock;

    struct Connection {
        int fd = -1;
        // The frame being read: its header, then its payload, kept or dropped.
        std::array<std::uint8_t, header_bytes> header{};
        std::size_t header_got = 0;
        bool in_payload = false; ///< the header is read
        std::uint32_t kind = 0, value = 0, length = 0;
        std::vector<std::uint8_t> payload;
        std::size_t payload_got = 0;
        bool dropping = false;     ///< the payload is read and dropped (an answer's, or refused)
        bool refusing = false;     ///< the request is answered without its block
        bool waiting_room = false; ///< the request waits for room in the queue, unread
        clock::time_point frame_started, last_heard;

        std::vector<std::uint8_t> out;
        std::size_t out_sent = 0;
        std::size_t queued = 0; ///< requests of this client in the queue
        std::size_t held = 0;   ///< bytes of its blocks in the queue or being read
        bool serving = false;   ///< the GUI thread serves one of its requests
        bool closing = false;   ///< close once nothing is being served
        bool dead = false;      ///< the socket is closed
        std::optional<std::uint32_t> answer;

        bool in_frame() const { return (header_got > 0 || in_payload) && !waiting_room; }
    };

    Options options;
    std::string path;
    int listen_fd = -1;
    int wake_fd = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> waiting{0};

    mutable std::mutex mutex;
    std::condition_variable answered;
    std::map<std::uint64_t, Connection> connections;
    std::deque<IpcRequest> queue;
    std::uint64_t next_id = 1;
    std::size_t held = 0; ///< bytes held for all clients together

    void poke() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_fd, &one, sizeof one);
    }

    void run();
    std::size_t live_count() const;
    void accept_clients();
    bool make_room(clock::time_point now);
    int expire_frames(clock::time_point now);
    void read_client(std::uint64_t id, Connection& c, bool& new_request);
    bool begin_payload(std::uint64_t id, Connection& c);
    void admit(Connection& c);
    void finish_frame(std::uint64_t id, Connection& c, bool& new_request);
    void write_client(Connection& c);
    void release(Connection& c, std::size_t bytes);
    void drop(std::uint64_t id, Connection& c);
};

void IpcServer::State::release(Connection& c, std::size_t bytes) {
    c.held -= bytes;
    held -= bytes;
}

void IpcServer::State::drop(std::uint64_t id, Connection& c) {
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
    c.dead = true;
    std::erase_if(queue, [id](const IpcRequest& r) { return r.connection == id; });
    waiting = queue.size();
    c.queued = 0;
    release(c, c.held);
    c.payload = {};
    answered.notify_all();
}

std::size_t IpcServer::State::live_count() const {
    std::size_t n = 0;
    for (const auto& [id, c] : connections)
        n += c.dead ? 0 : 1;
    return n;
}

/// Closes the connection that has been silent longest, when it has been silent for idle_age and
/// has nothing in hand; whether one was closed.
bool IpcServer::State::make_room(clock::time_point now) {
    auto victim = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        const Connection& c = it->second;
        if (c.dead || c.serving || c.queued > 0 || c.header_got > 0 || c.in_payload) continue;
        if (now - c.last_heard < options.idle_age) continue;
        if (victim == connections.end() || c.last_heard < victim->second.last_heard) victim = it;
    }
    if (victim == connections.end()) return false;
    drop(victim->first, victim->second);
    return true;
}

void IpcServer::State::accept_clients() {
    for (;;) {
        const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred peer{};
        socklen_t length = sizeof peer;
        const bool same_user = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                               length == sizeof peer && peer.uid == options.allowed_uid;
        const auto now = clock::now();
        if (!same_user || (live_count() >= connection_limit && !make_room(now))) {
            close(fd);
            continue;
        }
        Connection c;
        c.fd = fd;
        c.last_heard = now;
        std::vector<std::uint8_t> pid;
        put_u32(pid, options.pid);
        frame_append(c.out, FrameKind::hello, options.record, pid);
        connections.emplace(next_id++, std::move(c));
    }
}

/// Ends the connections whose frame is overdue; the milliseconds until the next one is, or -1.
int IpcServer::State::expire_frames(clock::time_point now) {
    std::optional<clock::duration> next;
    for (auto& [id, c] : connections) {
        if (c.dead || !c.in_frame()) continue;
        const auto left = c.frame_started + options.frame_time_limit - now;
        if (left <= clock::duration::zero()) {
            drop(id, c);
            continue;
        }
        if (!next || left < *next) next = left;
    }
    if (!next) return -1;
    return int(std::chrono::ceil<std::chrono::milliseconds>(*next).count());
}

/// Gives the request whose header is in hand room in the queue, refuses it, or lets it wait.
void IpcServer::State::admit(Connection& c) {
    const std::size_t share = options.queued_bytes_limit / std::max<std::size_t>(1, live_count());
    if (c.held > 0 && c.held + c.length > share) {
        c.waiting_room = false;
        c.dropping = c.refusing = true;
        return;
    }
    if (held + c.length > options.queued_bytes_limit) {
        c.waiting_room = true;
        return;
    }
    if (c.waiting_room) c.frame_started = clock::now(); // the time it waited was not the client's
    c.waiting_room = false;
    c.payload.assign(c.length, 0);
    c.held += c.length;
    held += c.length;
}

/// Reads the header in hand; false when it ended the connection.
bool IpcServer::State::begin_payload(std::uint64_t id, Connection& c) {
    const std::uint8_t* h = c.header.data();
    c.kind = get_u32(h), c.value = get_u32(h + 4), c.length = get_u32(h + 8);
    const bool request = c.kind == std::uint32_t(FrameKind::request);
    if ((!request && c.kind != std::uint32_t(FrameKind::answer)) || c.length > frame_limit) {
        drop(id, c);
        return false;
    }
    c.in_payload = true;
    c.payload_got = 0;
    if (request)
        admit(c);
    else
        c.dropping = true; // an answer carries nothing the server reads
    return true;
}

void IpcServer::State::finish_frame(std::uint64_t id, Connection& c, bool& new_request) {
    if (c.kind == std::uint32_t(FrameKind::answer)) {
        c.answer = c.value;
        answered.notify_all();
    } else {
        IpcRequest request{id, c.value, {}, c.refusing};
        if (!c.refusing) request.block = std::move(c.payload);
        queue.push_back(std::move(request));
        ++c.queued;
        waiting = queue.size();
        new_request = true;
    }
    c.header_got = 0;
    c.in_payload = c.dropping = c.refusing = false;
    c.payload = {};
    c.payload_got = 0;
}

void IpcServer::State::read_client(std::uint64_t id, Connection& c, bool& new_request) {
    std::uint8_t scratch[65536];
    for (;;) {
        if (c.waiting_room) return;
        if (c.in_payload && c.payload_got == c.length) {
            finish_frame(id, c, new_request);
            if (c.queued >= queued_request_limit) return;
            continue;
        }
        std::uint8_t* into = scratch;
        std::size_t want = 0;
        if (!c.in_payload) {
            into = c.header.data() + c.header_got;
            want = header_bytes - c.header_got;
        } else if (c.dropping) {
            want = std::min(sizeof scratch, std::size_t(c.length) - c.payload_got);
        } else {
            into = c.payload.data() + c.payload_got;
            want = c.length - c.payload_got;
        }
        const ssize_t n = recv(c.fd, into, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            drop(id, c);
            return;
        }
        const auto now = clock::now();
        if (!c.in_payload && c.header_got == 0) c.frame_started = now;
        c.last_heard = now;
        if (c.in_payload) {
            c.payload_got += std::size_t(n);
        } else {
            c.header_got += std::size_t(n);
            if (c.header_got == header_bytes && !begin_payload(id, c)) return;
        }
    }
}

void IpcServer::State::write_client(Connection& c) {
    while (c.out_sent < c.out.size()) {
        const ssize_t n = send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        c.out_sent += std::size_t(n);
    }
    c.out.clear();
    c.out_sent = 0;
}

void IpcServer::State::run() {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    while (!stopping) {
        fds.clear();
        ids.clear();
        fds.push_back({wake_fd, POLLIN, 0});
        fds.push_back({listen_fd, POLLIN, 0});
        int timeout = -1;
        bool new_request = false;
        {
            std::lock_guard lock(mutex);
            for (auto it = connections.begin(); it != connections.end();) {
                Connection& c = it->second;
                if (c.closing && !c.serving && !c.dead) drop(it->first, c);
                if (c.dead && !c.serving) {
                    it = connections.erase(it);
                    continue;
                }
                ++it;
            }
            // Requests that waited for room are admitted as the queue drains.
            for (auto& [id, c] : connections)
                if (!c.dead && c.waiting_room) {
                    admit(c);
                    if (!c.waiting_room) read_client(id, c, new_request);
                }
            timeout = expire_frames(clock::now());
            for (auto& [id, c] : connections) {
                if (c.dead) continue;
                short events = 0;
                if (c.queued < queued_request_limit && !c.waiting_room) events |= POLLIN;
                if (c.out_sent < c.out.size()) events |= POLLOUT;
                fds.push_back({c.fd, events, 0});
                ids.push_back(id);
            }
        }
        if (new_request && options.wake) options.wake();
        new_request = false;
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(wake_fd, &count, sizeof count);
        }
        {
            std::lock_guard lock(mutex);
            if (fds[1].revents & POLLIN) accept_clients();
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const short got = fds[i + 2].revents;
                if (!got) continue;
                auto found = connections.find(ids[i]);
                if (found == connections.end() || found->second.dead) continue;
                Connection& c = found->second;
                if (got & POLLOUT) write_client(c);
                if (got & (POLLIN | POLLHUP | POLLERR)) read_client(ids[i], c, new_request);
            }
        }
        if (new_request && options.wake) options.wake();
    }
}

std::unique_ptr<IpcServer> IpcServer::listen(const std::string& path, Options options, std::string* error) {
    sockaddr_un address{};
    if (!fill_address(path, address, error)) return nullptr;
    auto server = std::unique_ptr<IpcServer>(new IpcServer());
    auto state = std::make_unique<State>();
    state->options = std::move(options);
    state->path = path;
    state->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (state->listen_fd < 0) {
        if (error) *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
    if (bind(state->listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state->listen_fd, 16) != 0) {
        if (error) *error = "cannot listen on '" + path + "': " + std::strerror(errno);
        close(state->listen_fd);
        return nullptr;
    }
    chmod(path.c_str(), 0600);
    state->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->wake_fd < 0) {
        if (error) *error = std::string("cannot make an event descriptor: ") + std::strerror(errno);
        close(state->listen_fd);
        unlink(path.c_str());
        return nullptr;
    }
    State* s = state.get();
    state->thread = std::thread([s] { s->run(); });
    server->state_ = std::move(state);
    return server;
}

IpcServer::~IpcServer() {
    if (!state_) return;
    state_->stopping = true;
    state_->poke();
    state_->answered.notify_all();
    if (state_->thread.joinable()) state_->thread.join();
    for (auto& [id, c] : state_->connections)
        if (c.fd >= 0) close(c.fd);
    close(state_->listen_fd);
    close(state_->wake_fd);
    unlink(state_->path.c_str());
}

void IpcServer::unlink_from_signal() const noexcept {
    if (state_) unlink(state_->path.c_str());
}

bool IpcServer::has_request() const {
    return state_->waiting.load(std::memory_order_relaxed) != 0;
}

bool IpcServer::has_takeable_request() const {
    if (!has_request()) return false;
    std::lock_guard lock(state_->mutex);
    for (const IpcRequest& r : state_->queue) {
        auto found = state_->connections.find(r.connection);
        if (found != state_->connections.end() && !found->second.serving) return true;
    }
    return false;
}

std::optional<IpcRequest> IpcServer::take() {
    std::lock_guard lock(state_->mutex);
    auto& queue = state_->queue;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        auto found = state_->connections.find(it->connection);
        if (found == state_->connections.end() || found->second.serving) continue;
        IpcRequest request = std::move(*it);
        queue.erase(it);
        state_->waiting = queue.size();
        State::Connection& c = found->second;
        --c.queued;
        state_->release(c, request.block.size());
        c.serving = true;
        c.answer.reset();
        state_->poke(); // the client may be read from again
        return request;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> IpcServer::reply(std::uint64_t connection, std::span<const std::uint8_t> block,
                                              std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    auto found = state_->connections.find(connection);
    if (found == state_->connections.end() || found->second.dead) return std::nullopt;
    State::Connection& c = found->second;
    c.answer.reset();
    frame_append(c.out, FrameKind::reply, 0, block);
    state_->poke();
    const bool got = state_->answered.wait_for(
        lock, limit, [&] { return c.answer.has_value() || c.dead || state_->stopping.load(); });
    if (got && c.answer) {
        const std::uint32_t answer = *c.answer;
        c.answer.reset();
        return answer;
    }
    // A client that does not take its reply in time is cut off: its replies can no longer be paired.
    c.closing = true;
    state_->poke();
    return std::nullopt;
}

void IpcServer::finish(std::uint64_t connection, std::uint32_t status) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->connections.find(connection);
    if (found == state_->connections.end()) return;
    State::Connection& c = found->second;
    c.serving = false;
    if (!c.dead && !c.closing) frame_append(c.out, FrameKind::status, status, {});
    state_->poke();
}

std::size_t IpcServer::connection_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->live_count();
}

std::size_t IpcServer::held_bytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

// ---- a program's side ---------------------------------------------------------------------------

std::optional<IpcClient> IpcClient::connect(const std::string& path, std::string* error, int timeout_ms) {
    sockaddr_un address{};
    if (!fill_address(path, address, error)) return std::nullopt;
    IpcClient client;
    client.fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client.fd_ < 0 ||
        ::connect(client.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (error) *error = "cannot connect to '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    FrameKind kind{};
    std::uint32_t value = 0;
    std::vector<std::uint8_t> payload;
    if (!client.read_frame(kind, value, payload, timeout_ms) || kind != FrameKind::hello ||
        payload.size() < 4) {
        if (error) *error = "no instance answers at '" + path + "'";
        return std::nullopt;
    }
    client.record_ = value;
    client.pid_ = get_u32(payload.data());
    return client;
}

IpcClient::IpcClient(IpcClient&& other) noexcept : fd_(other.fd_), record_(other.record_), pid_(other.pid_) {
    other.fd_ = -1;
}

IpcClient& IpcClient::operator=(IpcClient&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        record_ = other.record_;
        pid_ = other.pid_;
        other.fd_ = -1;
    }
    return *this;
}

IpcClient::~IpcClient() {
    if (fd_ >= 0) close(fd_);
}

bool IpcClient::send_raw(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    return true;
}

bool IpcClient::read_frame(FrameKind& kind, std::uint32_t& value, std::vector<std::uint8_t>& payload,
                           int timeout_ms) {
    auto read_exact = [&](std::uint8_t* into, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, timeout_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            const ssize_t r = recv(fd_, into + got, n - got, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            got += std::size_t(r);
        }
        return true;
    };
    std::uint8_t header[header_bytes];
    if (!read_exact(header, header_bytes)) return false;
    kind = FrameKind(get_u32(header));
    value = get_u32(header + 4);
    payload.resize(get_u32(header + 8));
    return read_exact(payload.data(), payload.size());
}

std::optional<std::uint32_t> IpcClient::call(std::uint32_t function, std::span<const std::uint8_t> block,
                                             const ReplyHandler& on_reply, int timeout_ms) {
    std::vector<std::uint8_t> frame;
    frame_append(frame, FrameKind::request, function, block);
    if (!send_raw(frame)) return std::nullopt;
    for (;;) {
        FrameKind kind{};
        std::uint32_t value = 0;
        std::vector<std::uint8_t> payload;
        if (!read_frame(kind, value, payload, timeout_ms)) return std::nullopt;
        if (kind == FrameKind::status) return value;
        if (kind != FrameKind::reply) return std::nullopt;
        const std::uint32_t answer = on_reply ? on_reply(payload) : 0;
        frame.clear();
        frame_append(frame, FrameKind::answer, answer, {});
        if (!send_raw(frame)) return std::nullopt;
    }
}

} // namespace platform

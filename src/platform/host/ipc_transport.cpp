#include "platform/host/ipc_transport.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/sockios.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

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

std::size_t connection_table_size() {
    // What the rest of the program may want at once: its files, the display's, the threads' pipes.
    constexpr std::size_t kept_at_least = 256, smallest_table = 16;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
    const std::size_t descriptors = std::size_t(limit.rlim_cur);
    const std::size_t kept = std::max(kept_at_least, descriptors / 8);
    return descriptors > kept + smallest_table ? descriptors - kept : smallest_table;
}

struct IpcServer::State {
    using clock = std::chrono::steady_clock;

    struct Connection {
        int fd = -1;
        // The frame being read: its header, then its payload, kept or dropped.
        std::array<std::uint8_t, header_bytes> header{};
        std::size_t header_got = 0;
        bool in_payload = false; ///< the header is read
        std::uint32_t kind = 0, value = 0, length = 0;
        std::vector<std::uint8_t> payload; ///< as much of it as has come
        std::size_t payload_got = 0;
        bool dropping = false;     ///< the payload is read and dropped (an answer's, or refused)
        bool refusing = false;     ///< the request is answered without its block
        bool waiting_room = false; ///< reading waits for room in the queue
        clock::time_point frame_started;
        /// When it was accepted or last finished a frame: the progress that keeps it in the table.
        clock::time_point progressed;

        std::vector<std::uint8_t> out;
        std::size_t out_sent = 0;
        clock::time_point out_since; ///< when the output waiting now began to wait
        std::size_t queued = 0;      ///< requests of this client in the queue
        std::size_t held = 0;        ///< bytes of its blocks in the queue or being read
        bool serving = false;        ///< the GUI thread serves one of its requests
        /// Reply blocks sent whose answer has not come, and by when it must.
        std::size_t answers_owed = 0;
        clock::time_point answer_due;
        /// The client's last answer to a reply block of the request being served.
        std::optional<std::uint32_t> answer;
        /// The request's status is the client's answer, sent when it comes.
        bool status_is_answer = false;
        bool dead = false; ///< the socket is closed

        bool in_frame() const { return header_got > 0 || in_payload; }
        std::size_t unsent() const { return out.size() - out_sent; }
        /// Nothing of it is in hand: no request queued, served or owing its answer.
        bool at_rest() const { return !serving && queued == 0 && answers_owed == 0; }
        /// Its next request may be served: none is, and its reply is answered.
        bool takeable() const { return !dead && !serving && answers_owed == 0; }
    };

    Options options;
    std::size_t table_size = 0;
    std::string path;
    int listen_fd = -1;
    int wake_fd = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> waiting{0};
    /// accept() found no descriptor left: the listener rests until then.
    std::optional<clock::time_point> listener_rests_until;
    clock::time_point next_maintain;

    mutable std::mutex mutex;
    std::map<std::uint64_t, Connection> connections;
    std::deque<IpcRequest> queue;
    std::uint64_t next_id = 1;
    std::size_t live = 0;     ///< connections not yet closed
    std::size_t held = 0;     ///< bytes of request blocks held for all clients together
    std::size_t out_held = 0; ///< bytes of output waiting for all clients together
    /// The client of a request being served went: the GUI thread is woken to see it.
    bool served_client_went = false;

    void poke() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_fd, &one, sizeof one);
    }

    void run();
    int poll_timeout(clock::time_point now);
    std::size_t live_count() const;
    void accept_clients(clock::time_point now);
    bool make_room();
    void expire(clock::time_point now);
    void read_client(std::uint64_t id, Connection& c, bool& woken);
    bool begin_payload(std::uint64_t id, Connection& c);
    void admit(Connection& c);
    void finish_frame(std::uint64_t id, Connection& c, bool& woken);
    void take_answer(Connection& c, bool& woken);
    void send_out(Connection& c, FrameKind kind, std::uint32_t value, std::span<const std::uint8_t> payload);
    void make_output_room(std::uint64_t keep, std::size_t bytes);
    void write_client(std::uint64_t id, Connection& c);
    void send_what_is_left();
    void release(Connection& c, std::size_t bytes);
    void drop(std::uint64_t id, Connection& c);
};

void IpcServer::State::release(Connection& c, std::size_t bytes) {
    c.held -= bytes;
    held -= bytes;
}

void IpcServer::State::drop(std::uint64_t id, Connection& c) {
    if (!c.dead) --live;
    if (!c.dead && c.serving && !c.status_is_answer) served_client_went = true;
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
    c.dead = true;
    std::erase_if(queue, [id](const IpcRequest& r) { return r.connection == id; });
    waiting = queue.size();
    c.queued = 0;
    release(c, c.held);
    c.payload = {};
    out_held -= c.unsent();
    c.out = {};
    c.out_sent = 0;
    c.answers_owed = 0;
    // A request that only waited for its answer is no longer the GUI thread's.
    if (c.status_is_answer) c.serving = false;
    c.status_is_answer = false;
}

std::size_t IpcServer::State::live_count() const {
    return live;
}

/// Closes the connection that has gone longest without finishing a frame, of those with nothing in
/// hand; whether one was closed.
bool IpcServer::State::make_room() {
    auto victim = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        const Connection& c = it->second;
        if (c.dead || !c.at_rest()) continue;
        if (victim == connections.end() || c.progressed < victim->second.progressed) victim = it;
    }
    if (victim == connections.end()) return false;
    drop(victim->first, victim->second);
    return true;
}

void IpcServer::State::accept_clients(clock::time_point now) {
    for (;;) {
        const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // With no descriptor left the waiting connection stays queued and the listener stays
            // readable: rest it a moment rather than spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                listener_rests_until = now + std::chrono::milliseconds(100);
            return;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        const bool same_user = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                               length == sizeof peer && peer.uid == options.allowed_uid;
        if (!same_user) {
            close(fd);
            continue;
        }
        if (live_count() >= table_size && !make_room()) {
            // Told so, the client can wait for room instead of taking the instance for gone. A
            // fresh socket's buffer takes the one frame.
            std::vector<std::uint8_t> full;
            frame_append(full, FrameKind::full, 0, {});
            [[maybe_unused]] const auto n = send(fd, full.data(), full.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            close(fd);
            continue;
        }
        Connection c;
        c.fd = fd;
        c.progressed = now;
        const auto id = next_id++;
        auto& added = connections.emplace(id, std::move(c)).first->second;
        ++live;
        std::vector<std::uint8_t> pid;
        put_u32(pid, options.pid);
        send_out(added, FrameKind::hello, options.record, pid);
    }
}

/// Ends the connections whose header or frame is overdue and those that have not taken and
/// answered their reply in time.
void IpcServer::State::expire(clock::time_point now) {
    for (auto& [id, c] : connections) {
        if (c.dead) continue;
        const bool header_late =
            c.in_frame() && !c.in_payload && now >= c.frame_started + options.header_time_limit;
        const bool frame_late =
            c.in_payload && !c.waiting_room && now >= c.frame_started + options.frame_time_limit;
        const bool answer_late = c.answers_owed > 0 && now >= c.answer_due;
        const bool output_late = c.unsent() > 0 && now >= c.out_since + options.reply_time_limit;
        if (header_late || frame_late || answer_late || output_late) drop(id, c);
    }
}

/// The milliseconds until the next deadline of a connection or the next maintenance.
int IpcServer::State::poll_timeout(clock::time_point now) {
    clock::time_point next = next_maintain;
    auto sooner = [&](clock::time_point t) { next = std::min(next, t); };
    for (const auto& [id, c] : connections) {
        if (c.dead) continue;
        if (c.in_frame() && !c.in_payload) sooner(c.frame_started + options.header_time_limit);
        if (c.in_payload && !c.waiting_room) sooner(c.frame_started + options.frame_time_limit);
        if (c.answers_owed > 0) sooner(c.answer_due);
        if (c.unsent() > 0) sooner(c.out_since + options.reply_time_limit);
    }
    if (listener_rests_until) sooner(*listener_rests_until);
    if (next <= now) return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

/// Admits or refuses the request whose header is in hand. Nothing is held for it yet: its bytes
/// count as they come.
void IpcServer::State::admit(Connection& c) {
    const std::size_t share = options.queued_bytes_limit / std::max<std::size_t>(1, live_count());
    if (c.held > 0 && c.held + c.length > share) {
        c.dropping = c.refusing = true;
        return;
    }
    c.payload.clear();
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

void IpcServer::State::send_out(Connection& c, FrameKind kind, std::uint32_t value,
                                std::span<const std::uint8_t> payload) {
    if (c.unsent() == 0) {
        c.out.clear();
        c.out_sent = 0;
        c.out_since = clock::now();
    }
    const std::size_t before = c.out.size();
    frame_append(c.out, kind, value, payload);
    out_held += c.out.size() - before;
    poke();
}

/// An answer to a reply block; the last one owed ends a request whose status it is.
void IpcServer::State::take_answer(Connection& c, bool& woken) {
    if (c.answers_owed == 0) return; // one nobody asked for
    c.answer = c.value;
    if (--c.answers_owed > 0) return;
    if (c.status_is_answer) {
        c.status_is_answer = false;
        c.serving = false;
        send_out(c, FrameKind::status, c.value, {});
    }
    // Its next request may be served now.
    if (c.queued > 0) woken = true;
}

void IpcServer::State::finish_frame(std::uint64_t id, Connection& c, bool& woken) {
    if (c.kind == std::uint32_t(FrameKind::answer)) {
        take_answer(c, woken);
    } else {
        IpcRequest request{id, c.value, {}, c.refusing};
        if (!c.refusing) request.block = std::move(c.payload);
        queue.push_back(std::move(request));
        ++c.queued;
        waiting = queue.size();
        woken = true;
    }
    c.progressed = clock::now();
    c.header_got = 0;
    c.in_payload = c.dropping = c.refusing = false;
    c.payload = {};
    c.payload_got = 0;
}

void IpcServer::State::read_client(std::uint64_t id, Connection& c, bool& woken) {
    constexpr std::size_t piece = 65536;
    std::uint8_t scratch[piece];
    for (;;) {
        if (c.in_payload && c.payload_got == c.length) {
            finish_frame(id, c, woken);
            if (c.queued >= queued_request_limit) return;
            continue;
        }
        std::uint8_t* into = scratch;
        std::size_t want = 0;
        const bool keeping = c.in_payload && !c.dropping;
        if (!c.in_payload) {
            into = c.header.data() + c.header_got;
            want = header_bytes - c.header_got;
        } else if (c.dropping) {
            want = std::min(piece, std::size_t(c.length) - c.payload_got);
        } else {
            // Only bytes that have come are held, and only while there is room for them.
            const std::size_t room = options.queued_bytes_limit - std::min(held, options.queued_bytes_limit);
            want = std::min({piece, std::size_t(c.length) - c.payload_got, room});
            if (want == 0) {
                c.waiting_room = true;
                return;
            }
            c.payload.resize(c.payload_got + want);
            into = c.payload.data() + c.payload_got;
        }
        const ssize_t n = recv(c.fd, into, want, 0);
        const int error = errno;
        // The block grows only by what came, so that its memory follows the bytes held.
        if (keeping) c.payload.resize(c.payload_got + std::size_t(std::max<ssize_t>(n, 0)));
        if (n < 0 && error == EINTR) continue;
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return;
        if (n <= 0) {
            drop(id, c);
            return;
        }
        if (!c.in_payload && c.header_got == 0) c.frame_started = clock::now();
        if (keeping) {
            c.held += std::size_t(n);
            held += std::size_t(n);
        }
        if (c.in_payload) {
            c.payload_got += std::size_t(n);
        } else {
            c.header_got += std::size_t(n);
            if (c.header_got == header_bytes && !begin_payload(id, c)) return;
        }
    }
}

void IpcServer::State::write_client(std::uint64_t id, Connection& c) {
    while (c.unsent() > 0) {
        const ssize_t n = send(c.fd, c.out.data() + c.out_sent, c.unsent(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            drop(id, c);
            return;
        }
        c.out_sent += std::size_t(n);
        out_held -= std::size_t(n);
        c.out_since = clock::now(); // it takes what it is sent
    }
    // The buffer is kept for the next reply, unless a large one left it large.
    constexpr std::size_t kept_output = std::size_t(1) << 20;
    if (c.out.capacity() > kept_output)
        c.out = {};
    else
        c.out.clear();
    c.out_sent = 0;
}

/// Once the thread has stopped: what is queued for the clients (the status of the request that
/// ended the instance among it) goes out as their sockets take it, and the instance waits until
/// they have read it, for at most closing_time_limit. A client still reading a reply block answers
/// it before it reads the status, and that answer must find the socket open.
void IpcServer::State::send_what_is_left() {
    const auto until = clock::now() + closing_time_limit;
    constexpr int unread_step_ms = 2;
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    for (;;) {
        fds.clear();
        ids.clear();
        bool unread = false;
        for (auto& [id, c] : connections) {
            if (c.dead) continue;
            int queued = 0;
            if (c.unsent() > 0) {
                fds.push_back({c.fd, POLLOUT, 0});
                ids.push_back(id);
            } else if (ioctl(c.fd, SIOCOUTQ, &queued) == 0 && queued > 0) {
                unread = true;
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now()).count();
        if ((fds.empty() && !unread) || left <= 0) return;
        const int wait = unread ? int(std::min<long long>(left, unread_step_ms)) : int(left);
        if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) return;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) write_client(ids[i], connections.at(ids[i]));
    }
}

/// Drops the clients whose output has waited longest until bytes more fit within the bound,
/// sparing the connection keep.
void IpcServer::State::make_output_room(std::uint64_t keep, std::size_t bytes) {
    while (out_held + bytes > options.output_bytes_limit) {
        auto victim = connections.end();
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            const Connection& c = it->second;
            if (it->first == keep || c.dead || c.unsent() == 0) continue;
            if (victim == connections.end() || c.out_since < victim->second.out_since) victim = it;
        }
        if (victim == connections.end()) return; // one reply alone may be larger
        drop(victim->first, victim->second);
    }
}

void IpcServer::State::run() {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    next_maintain = clock::now() + options.maintain_interval;
    while (!stopping) {
        fds.clear();
        ids.clear();
        fds.push_back({wake_fd, POLLIN, 0});
        int timeout = -1;
        bool woken = false;
        {
            std::lock_guard lock(mutex);
            const auto now = clock::now();
            expire(now);
            for (auto it = connections.begin(); it != connections.end();) {
                Connection& c = it->second;
                if (c.dead && !c.serving) {
                    it = connections.erase(it);
                    continue;
                }
                ++it;
            }
            // Reading that waited for room goes on as the queue drains.
            for (auto& [id, c] : connections)
                if (!c.dead && c.waiting_room && held < options.queued_bytes_limit) {
                    c.waiting_room = false;
                    c.frame_started = now; // the time it waited was not the client's
                    read_client(id, c, woken);
                }
            if (listener_rests_until && now >= *listener_rests_until) listener_rests_until.reset();
            fds.push_back({listen_fd, short(listener_rests_until ? 0 : POLLIN), 0});
            timeout = poll_timeout(now);
            woken = std::exchange(served_client_went, false) || woken;
            for (auto& [id, c] : connections) {
                if (c.dead) continue;
                short events = 0;
                if (c.queued < queued_request_limit && !c.waiting_room) events |= POLLIN;
                if (c.unsent() > 0) events |= POLLOUT;
                fds.push_back({c.fd, events, 0});
                ids.push_back(id);
            }
        }
        if (woken && options.wake) options.wake();
        woken = false;
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(wake_fd, &count, sizeof count);
        }
        {
            std::lock_guard lock(mutex);
            if (fds[1].revents & POLLIN) accept_clients(clock::now());
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const short got = fds[i + 2].revents;
                if (!got) continue;
                auto found = connections.find(ids[i]);
                if (found == connections.end() || found->second.dead) continue;
                Connection& c = found->second;
                if (got & POLLOUT) write_client(ids[i], c);
                if (!c.dead && (got & (POLLIN | POLLHUP | POLLERR))) read_client(ids[i], c, woken);
            }
            woken = std::exchange(served_client_went, false) || woken;
        }
        if (woken && options.wake) options.wake();
        if (clock::now() >= next_maintain) {
            if (options.maintain) options.maintain();
            next_maintain = clock::now() + options.maintain_interval;
        }
    }
}

std::unique_ptr<IpcServer> IpcServer::listen(const std::string& path, Options options, std::string* error) {
    sockaddr_un address{};
    if (!fill_address(path, address, error)) return nullptr;
    auto server = std::unique_ptr<IpcServer>(new IpcServer());
    auto state = std::make_unique<State>();
    state->options = std::move(options);
    state->table_size =
        state->options.connection_limit ? state->options.connection_limit : connection_table_size();
    state->path = path;
    state->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (state->listen_fd < 0) {
        if (error) *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // The directory is the instance's own: a stale socket, or a link or file that another program
    // put where the socket belongs, is removed (never followed) so that the name is free.
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
    if (bind(state->listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state->listen_fd, 64) != 0) {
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
    if (state_->thread.joinable()) state_->thread.join();
    state_->send_what_is_left();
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
        if (found != state_->connections.end() && found->second.takeable()) return true;
    }
    return false;
}

std::optional<IpcRequest> IpcServer::take(std::uint64_t watched) {
    std::lock_guard lock(state_->mutex);
    if (watched != 0) {
        auto found = state_->connections.find(watched);
        if (found == state_->connections.end() || found->second.dead) return std::nullopt;
    }
    auto& queue = state_->queue;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        auto found = state_->connections.find(it->connection);
        if (found == state_->connections.end() || !found->second.takeable()) continue;
        IpcRequest request = std::move(*it);
        queue.erase(it);
        state_->waiting = queue.size();
        State::Connection& c = found->second;
        --c.queued;
        state_->release(c, request.block.size());
        c.serving = true;
        c.answer.reset();
        c.status_is_answer = false;
        state_->poke(); // the client may be read from again
        return request;
    }
    return std::nullopt;
}

bool IpcServer::reply(std::uint64_t connection, std::span<const std::uint8_t> block) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->connections.find(connection);
    if (found == state_->connections.end() || found->second.dead) return false;
    State::Connection& c = found->second;
    state_->make_output_room(connection, header_bytes + block.size());
    if (c.answers_owed++ == 0) c.answer_due = State::clock::now() + state_->options.reply_time_limit;
    state_->send_out(c, FrameKind::reply, 0, block);
    return true;
}

void IpcServer::finish(std::uint64_t connection, std::uint32_t status) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->connections.find(connection);
    if (found == state_->connections.end()) return;
    State::Connection& c = found->second;
    c.serving = false;
    if (!c.dead) state_->send_out(c, FrameKind::status, status, {});
}

void IpcServer::finish_with_answer(std::uint64_t connection) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->connections.find(connection);
    if (found == state_->connections.end()) return;
    State::Connection& c = found->second;
    if (c.dead || c.answers_owed == 0) {
        // The client has gone, or its answer came already.
        c.serving = false;
        if (!c.dead) state_->send_out(c, FrameKind::status, c.answer.value_or(0), {});
        return;
    }
    // The GUI thread is done with it; the transport's thread sends the status with the answer.
    c.status_is_answer = true;
}

bool IpcServer::client_present(std::uint64_t connection) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->connections.find(connection);
    return found != state_->connections.end() && !found->second.dead;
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

std::optional<IpcClient> IpcClient::connect(const std::string& path, std::string* error, int timeout_ms,
                                            bool* full) {
    sockaddr_un address{};
    if (full) *full = false;
    if (!fill_address(path, address, error)) return std::nullopt;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    // How long a client told that the instance has no room waits before it asks again.
    constexpr auto room_retry = std::chrono::milliseconds(50);
    bool told_full = false;
    for (;;) {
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
        const int left = int(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count()));
        const bool got = client.read_frame(kind, value, payload, left);
        if (got && kind == FrameKind::hello && payload.size() >= 4) {
            client.record_ = value;
            client.pid_ = get_u32(payload.data());
            return client;
        }
        if (got && kind == FrameKind::full) {
            told_full = true;
            if (clock::now() + room_retry < deadline) {
                std::this_thread::sleep_for(room_retry);
                continue;
            }
        }
        // An attempt that the time runs out in after the instance said it had no room is one that a
        // busy instance had no time to answer: its room is what it last said.
        if ((got && kind == FrameKind::full) || (told_full && !got)) {
            if (full) *full = true;
            if (error) *error = "the instance at '" + path + "' has no room for another client";
            return std::nullopt;
        }
        if (error) *error = "no instance answers at '" + path + "'";
        return std::nullopt;
    }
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

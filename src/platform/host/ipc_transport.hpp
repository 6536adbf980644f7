// The request transport between a running instance and the programs that drive it: one Unix stream
// socket per instance, framed messages, and a thread that does all socket work so that the GUI
// thread never waits on a client.
//
// Every frame is three little-endian 32-bit words, kind, value and payload length, then the payload.
// On connecting, the client gets a hello (value: the instance's record; payload: its process id), or
// a full frame when the instance has no room for it (the connection then closes). A client sends a
// request (value: the function number word; payload: the argument block). While the instance serves
// it, it may send one reply block, which the client answers with an answer frame (value: the
// client's answer); then it sends the status. Frames over frame_limit, unknown kinds and
// connections from another user end the connection.
//
// No client can hold the instance or the others up. Replies are queued and sent as each client's
// socket takes them; a client that has not taken and answered its reply within reply_time_limit is
// dropped, and a request whose status is the client's answer is finished by the transport's thread
// when the answer comes. A client's next request is served only once it has answered its reply.
// Output held for all clients together stays within output_bytes_limit: past it, the clients whose
// output has waited longest are dropped.
// As the instance closes, what it has sent goes out and is read for at most closing_time_limit.
//
// A header not finished within header_time_limit of its first byte, or a frame not finished within
// frame_time_limit, ends its connection. The table of connections is as large as the descriptors the
// process may open allow; when it is full, the connection that has gone longest without finishing
// a frame, and has nothing in hand, is closed to make room. When every connection has a request in
// hand the new one is told that the table is full.
//
// Request blocks held for all clients together, queued or being read, stay within
// queued_bytes_limit, counted as their bytes arrive (a length announced in a header holds nothing):
// reading stops while there is no room, and a client that already holds more than its share (the
// limit divided among the connections) has further requests refused: they are answered in their
// turn with IpcRequest::refused set, without their blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

/// The largest payload a frame may carry from a client.
inline constexpr std::uint32_t frame_limit = 4u << 20;
/// The longest a client may take to take a reply block and answer it before it is dropped.
inline constexpr std::chrono::milliseconds reply_time_limit{20000};
/// The longest a client may take to send a frame's header once it has sent its first byte.
inline constexpr std::chrono::milliseconds header_time_limit{2000};
/// The longest a client may take to send one frame once it has begun it.
inline constexpr std::chrono::milliseconds frame_time_limit{10000};
/// The bytes of request blocks held for all clients together.
inline constexpr std::size_t queued_bytes_limit = std::size_t(64) << 20;
/// The bytes of output waiting for all clients together (beyond the reply being queued).
inline constexpr std::size_t output_bytes_limit = std::size_t(64) << 20;
/// The longest a closing instance waits for its clients to take what it has sent them.
inline constexpr std::chrono::milliseconds closing_time_limit{1000};
/// How often the transport's thread runs the instance's own checks (Options::maintain).
inline constexpr std::chrono::milliseconds maintain_interval{1500};

/// Connections an instance takes at once: what the descriptors it may open allow, less a share kept
/// for the rest of the program.
std::size_t connection_table_size();

enum class FrameKind : std::uint32_t { hello = 1, request = 2, reply = 3, answer = 4, status = 5, full = 6 };

/// One request as it arrived.
struct IpcRequest {
    std::uint64_t connection = 0;
    std::uint32_t function = 0;
    std::vector<std::uint8_t> block;
    /// The client held more than its share of the queue: the block was dropped unread and the
    /// request is to be answered without being served.
    bool refused = false;
};

/// The instance's side.
class IpcServer {
  public:
    struct Options {
        std::uint32_t record = 0;
        std::uint32_t pid = 0;
        /// The only user whose connections are taken.
        std::uint32_t allowed_uid = 0;
        /// Called from the transport's thread when a request has arrived, a client whose
        /// requests wait has answered its reply, or the client of a request being served has gone.
        std::function<void()> wake;
        /// Called from the transport's thread about once a maintain_interval, while it runs.
        std::function<void()> maintain;
        /// The limits above; tests shorten them. A table size of 0 is connection_table_size().
        std::size_t connection_limit = 0;
        std::chrono::milliseconds reply_time_limit = platform::reply_time_limit;
        std::chrono::milliseconds header_time_limit = platform::header_time_limit;
        std::chrono::milliseconds frame_time_limit = platform::frame_time_limit;
        std::size_t queued_bytes_limit = platform::queued_bytes_limit;
        std::size_t output_bytes_limit = platform::output_bytes_limit;
        std::chrono::milliseconds maintain_interval = platform::maintain_interval;
    };

    /// Listens on a socket at path (a stale socket file is replaced); null with *error set.
    static std::unique_ptr<IpcServer> listen(const std::string& path, Options options, std::string* error);
    ~IpcServer();
    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;

    /// Whether a request waits; cheap enough for every pass of a pump.
    bool has_request() const;
    /// Whether a request waits whose client is not being served already (take() would give it).
    bool has_takeable_request() const;
    /// The oldest waiting request of a client not being served already; that client is then being
    /// served until finish(). With a connection to watch, nothing once that connection's client has
    /// gone. The transport's thread marks a client gone no later than it queues a request sent
    /// after the client went, so that what came later is served once the watched one has ended.
    std::optional<IpcRequest> take(std::uint64_t watched = 0);
    /// Queues a reply block for the request's client without waiting for it to be taken; false when
    /// the client is gone.
    bool reply(std::uint64_t connection, std::span<const std::uint8_t> block);
    /// Sends the request's status and ends serving that client's request.
    void finish(std::uint64_t connection, std::uint32_t status);
    /// Ends serving that client's request with the client's answer to its reply block as the
    /// status, sent when the answer comes; a client that does not answer in time is dropped.
    void finish_with_answer(std::uint64_t connection);
    /// Whether the client of a connection is still connected.
    bool client_present(std::uint64_t connection) const;
    /// Clients connected now.
    std::size_t connection_count() const;
    /// Bytes of request blocks held for clients now, queued or being read.
    std::size_t held_bytes() const;
    /// Takes the socket's name away at once, for a process about to die of a fault: a client that
    /// looks for the instance from now on finds nothing there instead of a listener nobody serves.
    /// Makes only async-signal-safe calls.
    void unlink_from_signal() const noexcept;

    struct State;

  private:
    IpcServer() = default;
    std::unique_ptr<State> state_;
};

/// A program's side of one connection.
class IpcClient {
  public:
    /// Connects and reads the hello; nullopt with *error set when nothing answers at path within
    /// timeout_ms. An instance that has no room is asked again until then; *full says whether that
    /// was why in the end.
    static std::optional<IpcClient> connect(const std::string& path, std::string* error,
                                            int timeout_ms = 5000, bool* full = nullptr);
    IpcClient(IpcClient&& other) noexcept;
    IpcClient& operator=(IpcClient&& other) noexcept;
    IpcClient(const IpcClient&) = delete;
    IpcClient& operator=(const IpcClient&) = delete;
    ~IpcClient();

    std::uint32_t record() const { return record_; }
    std::uint32_t pid() const { return pid_; }

    /// What the client answers to a reply block.
    using ReplyHandler = std::function<std::uint32_t(std::span<const std::uint8_t> block)>;

    /// Sends a request and waits for its status, handing every reply block that arrives meanwhile to
    /// on_reply and sending back its answer. nullopt when the connection broke, or timeout_ms passed
    /// without a frame (-1: no limit).
    std::optional<std::uint32_t> call(std::uint32_t function, std::span<const std::uint8_t> block,
                                      const ReplyHandler& on_reply, int timeout_ms = -1);

    /// Sends raw bytes (tests that send broken frames).
    bool send_raw(std::span<const std::uint8_t> bytes);
    /// The descriptor (tests).
    int descriptor() const { return fd_; }

  private:
    IpcClient() = default;
    bool read_frame(FrameKind& kind, std::uint32_t& value, std::vector<std::uint8_t>& payload,
                    int timeout_ms);
    int fd_ = -1;
    std::uint32_t record_ = 0;
    std::uint32_t pid_ = 0;
};

/// Appends one frame to out.
void frame_append(std::vector<std::uint8_t>& out, FrameKind kind, std::uint32_t value,
                  std::span<const std::uint8_t> payload);

} // namespace platform

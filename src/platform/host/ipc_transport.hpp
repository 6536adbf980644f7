// The request transport between a running instance and the programs that drive it: one Unix stream
// socket per instance, framed messages, and a thread that does all socket work so that the GUI
// thread never waits on a client it does not have to.
//
// Every frame is three little-endian 32-bit words, kind, value and payload length, then the payload.
// On connecting, the client gets a hello (value: the instance's record; payload: its process id).
// A client sends a request (value: the function number word; payload: the argument block). While
// the instance serves it, it may send one reply block, which the client answers with an answer frame
// (value: the client's answer); then it sends the status. Frames over frame_limit, unknown kinds and
// connections from another user end the connection.
//
// No client can hold the others out. A frame that is not finished within frame_time_limit ends its
// connection. When every place of the connection table is taken, the connection that has been
// silent longest, and at least idle_age, is closed to make room for a new one. Request blocks held
// for all clients together, queued or being read, stay within queued_bytes_limit: a request that
// would go past it waits unread, and a client that already holds more than its share (the limit
// divided among the connections) has further requests refused: they are answered in their turn
// with IpcRequest::refused set, without their blocks.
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
/// The longest an instance waits for a client to take a reply block and answer it.
inline constexpr std::chrono::milliseconds reply_time_limit{20000};
/// Clients served at once; further connections are closed at once unless an idle one makes room.
inline constexpr std::size_t connection_limit = 64;
/// How long a connection must have sent nothing before a new one may take its place.
inline constexpr std::chrono::milliseconds idle_age{5000};
/// The longest a client may take to send one frame once it has begun it.
inline constexpr std::chrono::milliseconds frame_time_limit{10000};
/// The bytes of request blocks held for all clients together.
inline constexpr std::size_t queued_bytes_limit = std::size_t(64) << 20;

enum class FrameKind : std::uint32_t { hello = 1, request = 2, reply = 3, answer = 4, status = 5 };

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
        /// Called from the transport's thread when a request has arrived.
        std::function<void()> wake;
        /// The limits above; tests shorten the times.
        std::chrono::milliseconds idle_age = platform::idle_age;
        std::chrono::milliseconds frame_time_limit = platform::frame_time_limit;
        std::size_t queued_bytes_limit = platform::queued_bytes_limit;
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
    /// served until finish().
    std::optional<IpcRequest> take();
    /// Sends a reply block to the request's client and waits until the client answers it; nullopt
    /// when the client is gone or did not answer within limit (its connection is then closed).
    std::optional<std::uint32_t> reply(std::uint64_t connection, std::span<const std::uint8_t> block,
                                       std::chrono::milliseconds limit = reply_time_limit);
    /// Sends the request's status and ends serving that client's request.
    void finish(std::uint64_t connection, std::uint32_t status);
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
    /// Connects and reads the hello; nullopt with *error set when nothing answers at path.
    static std::optional<IpcClient> connect(const std::string& path, std::string* error,
                                            int timeout_ms = 5000);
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

// Notifications from a running viewer to the client programs that subscribed to its events.
//
// A client names itself by a window number of its own choosing and listens on a socket in the
// private directory (ipc_dir.hpp) named for that number. The viewer delivers each event record on
// a connection of its own: the record's length, the record, then it waits for the client's 4-byte
// answer. Both ends check that the peer runs as the same user. A client that never answers holds
// only the delivering thread, and that no longer than the delivery's time limit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

/// The largest record either end accepts.
inline constexpr std::uint32_t notify_record_max = 16u << 20;

/// The socket of a client's window number inside the directory.
std::string notify_socket_path(const std::string& dir, std::uint32_t window);

/// Delivers one record to the client listening at path and waits at most timeout_ms in all for its
/// answer. False when nobody listens there, the peer is another user, or time runs out.
bool notify_deliver(const std::string& path, std::span<const std::uint8_t> record, int timeout_ms);

/// A client's end: listens on its window's socket until destroyed (the socket is then removed).
class NotifyListener {
  public:
    /// Null with *error set when the socket cannot be made (a live socket of that name is left alone).
    static std::unique_ptr<NotifyListener> listen(const std::string& dir, std::uint32_t window,
                                                  std::string* error);
    ~NotifyListener();
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    /// The next record, answered with `answer`; nullopt when none came within timeout_ms (-1 waits
    /// without limit). Connections from other users and malformed ones are dropped.
    std::optional<std::vector<std::uint8_t>> next(int timeout_ms, std::uint32_t answer = 0);

  private:
    NotifyListener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

} // namespace platform

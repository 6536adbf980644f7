// The client library's end of notifications: a window number of the client's own, the socket the
// viewer delivers its events to, and the records read back as events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pn_client {

/// One event as the viewer sent it.
struct notification {
    std::uint32_t type = 0;         ///< 1 dropped files, 2 annotation picked
    std::vector<std::string> files; ///< type 1, in drop order
    std::uint32_t annotation = 0;   ///< type 2: its handle
    std::string group;              ///< type 2: its group's name
    bool well_formed = false;       ///< the record held what it claimed
};

/// Reads a record; a malformed one gives well_formed false.
notification parse_notification(const std::vector<std::uint8_t>& record);

/// Listens for the events of one window number until destroyed.
class notification_listener {
  public:
    /// Null with *error set when the window's socket cannot be made.
    static std::unique_ptr<notification_listener> open(std::uint32_t window, std::string* error);
    ~notification_listener();
    /// The next event, or nullopt when none came within timeout_ms (-1: no limit).
    std::optional<notification> next(int timeout_ms);

  private:
    struct state;
    explicit notification_listener(std::unique_ptr<state> s);
    std::unique_ptr<state> state_;
};

} // namespace pn_client

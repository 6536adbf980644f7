// The client library of the programming interface: what another program links to find running
// viewers, connect to one and send it requests.
//
// A request is a function number and an argument block; the viewer answers with at most one reply
// block and a status. The reply block arrives while the request waits, and the library answers it
// for the caller (0, "taken", unless a handler says otherwise), so a call returns the reply and the
// status together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pn_client {

/// A running viewer as the registry describes it.
struct instance {
    std::uint32_t record = 0;
    std::uint32_t pid = 0;
    std::string design_name;
    std::string design_dir;
};

/// The viewers running now for this user, in record order (none when the registry is missing).
std::vector<instance> find_instances();

/// What a request brought back.
struct call_result {
    std::uint32_t status = 0;
    bool replied = false;            ///< a reply block came (it may be empty)
    std::vector<std::uint8_t> reply; ///< the last reply block's bytes
};

/// The largest argument block a request may carry; the viewer closes the connection of a client
/// that sends a larger one.
inline constexpr std::size_t request_block_limit = std::size_t(4) << 20;
/// How long a client waits for room at a viewer whose every place for a client is taken.
inline constexpr int room_wait_ms = 10000;

/// One connection to one viewer.
class connection {
  public:
    /// Connects to the viewer of a registry record; nullopt with *error set when none answers. A
    /// viewer with no room for another client is asked again for up to room_wait_ms; the error then
    /// says so.
    static std::optional<connection> open(std::uint32_t record, std::string* error);
    /// Connects to the only viewer running; fails when there is none or more than one.
    static std::optional<connection> open_only(std::string* error);

    connection(connection&&) noexcept;
    connection& operator=(connection&&) noexcept;
    ~connection();

    std::uint32_t record() const;
    std::uint32_t pid() const;

    /// What to answer to a reply block; the default answers 0.
    using reply_handler = std::function<std::uint32_t(std::span<const std::uint8_t> block)>;

    /// Sends a request and waits for its status (timeout_ms -1: no limit); nullopt when the
    /// connection broke or the time ran out. A block over request_block_limit is not sent (nullopt),
    /// and the connection stays usable.
    std::optional<call_result> call(std::uint32_t function, std::span<const std::uint8_t> block = {},
                                    int timeout_ms = -1, const reply_handler& on_reply = {});

    /// Sleeps until the viewer's main loop waits for input, or timeout_ms passes; whether it does.
    bool wait_idle(int timeout_ms) const;
    /// Whether the viewer's process still runs.
    bool viewer_alive() const;

  private:
    struct state;
    explicit connection(std::unique_ptr<state> s);
    std::unique_ptr<state> state_;
};

/// Little-endian block helpers for building requests and reading replies.
void put_u32(std::vector<std::uint8_t>& block, std::size_t offset, std::uint32_t value);
void put_f64(std::vector<std::uint8_t>& block, std::size_t offset, double value);
/// Copies at most 255 bytes of the text into the 256-byte field at offset.
void put_name(std::vector<std::uint8_t>& block, std::size_t offset, const std::string& text);
/// 0 when the block is too short.
std::uint32_t get_u32(std::span<const std::uint8_t> block, std::size_t offset);
double get_f64(std::span<const std::uint8_t> block, std::size_t offset);

} // namespace pn_client

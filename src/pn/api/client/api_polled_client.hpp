// The client's side of the polled protocol: the shared record of the running viewer that started
// last, one request at a time.
//
// A call first claims the record (platform/host/ipc_polled.hpp): it waits its turn behind another
// client's request, at most claim_wait_ms, and is answered busy at once while the request in hand
// waits for the user or a snapshot or print is made. It then writes the client's process id, its
// version word, the function number and the arguments (the record's data part, from +16), sets the
// request flag and wakes the viewer, and waits for the status. Intermediate statuses are answered
// through the caller's handlers: 0xFFFE hands the data part of a batch of results to on_output;
// 0xFFFF asks on_input for the next batch of input. The claim is given up once the final status is
// read, and a final status is taken only when the viewer says it answers this claim's request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pn_client {

inline constexpr std::size_t polled_data_offset = 16;
inline constexpr std::size_t polled_data_bytes = 4080;
inline constexpr std::uint16_t polled_batch_in = 0xFFFF, polled_batch_out = 0xFFFE;
/// The status of a call that did not get its turn: the viewer is busy with another's request.
inline constexpr std::uint16_t polled_busy = 50;
/// How long a call waits by default for the request of another client to end.
inline constexpr int polled_claim_wait_ms = 2000;

struct polled_result {
    std::uint16_t status = 0;
    std::vector<std::uint8_t> data; ///< the data part of the record as the final status left it
    /// The request was not sent: another client's request held the record (status polled_busy).
    bool not_sent = false;
};

class polled_connection {
  public:
    /// Opens the shared record and its events; nullopt with *error set when there are none or they
    /// cannot be trusted.
    static std::optional<polled_connection> open(std::string* error);

    polled_connection(polled_connection&&) noexcept;
    polled_connection& operator=(polled_connection&&) noexcept;
    ~polled_connection();

    /// Whether a viewer serves the record: its alive flag is set and its process runs.
    bool alive() const;
    /// The process id of the viewer the record names.
    std::uint32_t server() const;
    /// The record's alive flag and status word as they are now.
    std::uint8_t alive_flag() const;
    std::uint16_t status_word() const;

    /// Return false to leave the batch unanswered (the viewer then gives up after its limit).
    using output_handler = std::function<bool(std::span<const std::uint8_t> data)>;
    /// The next batch of input; nullopt leaves the request unanswered.
    using input_handler = std::function<std::optional<std::vector<std::uint8_t>>()>;

    /// Sends a request and waits for its final status, at most timeout_ms for each status; nullopt
    /// when the viewer is not running, went away or did not answer in time, a handler left a batch
    /// unanswered, or another program wrote into the record during the request (failure() says
    /// which). A request left untaken in a record that another program replaced or removed
    /// meanwhile is sent again through the record in its place (a few times at most). A call that
    /// does not get its turn within claim_wait_ms is answered polled_busy without being sent.
    std::optional<polled_result> call(std::uint16_t function, std::span<const std::uint8_t> data,
                                      std::uint16_t version, int timeout_ms,
                                      const output_handler& on_output = {},
                                      const input_handler& on_input = {},
                                      int claim_wait_ms = polled_claim_wait_ms);
    /// Why the last call gave no result.
    const std::string& failure() const;

  private:
    struct state;
    explicit polled_connection(std::unique_ptr<state> s);
    enum class turn { mine, busy, viewer_gone, no_claim_area };
    turn take_turn(int claim_wait_ms, std::uint32_t viewer);
    /// One sending of the request under a claim of its own, given up before it returns.
    std::optional<polled_result> once(std::uint16_t function, std::span<const std::uint8_t> data,
                                      std::uint16_t version, int timeout_ms, const output_handler& on_output,
                                      const input_handler& on_input, int claim_wait_ms, bool& resend);
    bool send(std::uint16_t function, std::span<const std::uint8_t> data, std::uint16_t version,
              std::uint32_t viewer);
    std::optional<polled_result> await(std::uint16_t function, int timeout_ms, std::uint32_t viewer,
                                       const output_handler& on_output, const input_handler& on_input,
                                       bool& resend);
    std::unique_ptr<state> state_;
};

} // namespace pn_client

#include "pn/api/client/api_polled_client.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

#include "platform/host/ipc_dir.hpp"
#include "platform/host/ipc_event.hpp"
#include "platform/host/ipc_polled.hpp"

namespace pn_client {

namespace {

namespace at {
constexpr std::size_t pid = 0, server = 4, request = 8, alive = 9, function = 10, version = 12, status = 14;
} // namespace at

/// How often a wait looks whether the viewer still runs.
constexpr int liveness_slice_ms = 250;
/// How often a request is sent again through a record put in place of the one it went to.
constexpr int resend_limit = 3;
/// The longest pause between two looks at a claim another client holds.
constexpr int claim_look_max_ms = 8;

using platform::PolledState;
namespace claim = platform::polled_claim_field;

/// How long a claimer leaves the last status for its client when no claim covered its request.
constexpr int unclaimed_read_ms = 200;

/// Whether the record holds a final status that no claim covered and that no one has taken yet.
bool status_unread(platform::PolledRecord& r) {
    return r.claim_word(claim::answered) == 0u && r.func_event().is_set();
}

/// Whether the viewer's request in hand keeps the record for longer than a turn is waited for.
bool busy_for_long(const platform::PolledRecord& r) {
    const auto state = r.claim_word(claim::state);
    return state &&
           (*state == std::uint32_t(PolledState::user_wait) || *state == std::uint32_t(PolledState::output));
}

/// Writes the data part whole, the rest zero.
bool write_data(platform::PolledRecord& r, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> part(polled_data_bytes, 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), part.size()), part.begin());
    return r.write(polled_data_offset, part);
}

} // namespace

struct polled_connection::state {
    std::string dir;
    std::optional<platform::PolledRecord> record;
    /// The token of the claim held for the call in progress.
    std::uint32_t token = 0;
    std::string failure;
};

polled_connection::polled_connection(std::unique_ptr<state> s) : state_(std::move(s)) {}
polled_connection::polled_connection(polled_connection&&) noexcept = default;
polled_connection& polled_connection::operator=(polled_connection&&) noexcept = default;
polled_connection::~polled_connection() = default;

std::optional<polled_connection> polled_connection::open(std::string* error) {
    auto s = std::make_unique<state>();
    const auto dir = platform::ipc_dir_open(error);
    if (!dir) return std::nullopt;
    s->dir = *dir;
    s->record = platform::PolledRecord::open(*dir, false, error);
    if (!s->record) return std::nullopt;
    return polled_connection(std::move(s));
}

std::uint32_t polled_connection::server() const {
    return state_->record->u32(at::server);
}

std::uint8_t polled_connection::alive_flag() const {
    return state_->record->byte(at::alive);
}

std::uint16_t polled_connection::status_word() const {
    return state_->record->u16(at::status);
}

bool polled_connection::alive() const {
    return alive_flag() != 0 && platform::process_alive(server());
}

const std::string& polled_connection::failure() const {
    return state_->failure;
}

polled_connection::turn polled_connection::take_turn(int claim_wait_ms, std::uint32_t viewer) {
    platform::PolledRecord& r = *state_->record;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(claim_wait_ms, 0));
    int pause_ms = 1;
    // Each look that finds the record another's waits a little longer, up to a few milliseconds.
    auto wait_a_little = [&] {
        if (!platform::process_alive(viewer)) return turn::viewer_gone;
        if (busy_for_long(r) || std::chrono::steady_clock::now() >= until) return turn::busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        pause_ms = std::min(pause_ms * 2, claim_look_max_ms);
        return turn::mine;
    };
    while (!r.take_claim())
        if (const turn t = wait_a_little(); t != turn::mine) return t;
    // The final status of a request that no claim covered may not have been read yet: its client
    // follows the old layout and reads it whenever it wakes. It is given a moment to, not more: a
    // client that went away never takes it.
    const auto unread_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(unclaimed_read_ms);
    std::uint32_t token = r.claim_word(claim::token).value_or(0) + 1;
    if (token == 0) token = 1;
    r.put_claim_word(claim::claimer, std::uint32_t(getpid()));
    r.put_claim_word(claim::token, token);
    state_->token = token;
    // The claim is this client's; the viewer may still have in hand the request of a client that
    // went away with it, or one that a client of the old layout left in the record.
    for (;;) {
        const auto st = r.claim_word(claim::state);
        if (!st) {
            r.release_claim();
            return turn::no_claim_area;
        }
        if (*st == std::uint32_t(PolledState::idle) && r.byte(at::request) == 0 &&
            !(status_unread(r) && std::chrono::steady_clock::now() < unread_until))
            return turn::mine;
        if (const turn t = wait_a_little(); t != turn::mine) {
            r.release_claim();
            return t;
        }
    }
}

std::optional<polled_result>
polled_connection::once(std::uint16_t function, std::span<const std::uint8_t> data, std::uint16_t version,
                        int timeout_ms, const output_handler& on_output, const input_handler& on_input,
                        int claim_wait_ms, bool& resend) {
    resend = false;
    const std::uint32_t viewer = server();
    switch (take_turn(claim_wait_ms, viewer)) {
    case turn::mine:
        break;
    case turn::busy: {
        polled_result busy;
        busy.status = polled_busy;
        busy.data.assign(polled_data_bytes, 0);
        busy.not_sent = true;
        return busy;
    }
    case turn::viewer_gone:
        state_->failure = "the viewer went away";
        return std::nullopt;
    case turn::no_claim_area:
        state_->failure = "the shared record has no claim area: no viewer has set it up";
        return std::nullopt;
    }
    // However the call ends, a request still untaken is taken back, so that it is never served for
    // a client that has stopped waiting, and the claim is given up.
    struct claim_ends {
        platform::PolledRecord& record;
        ~claim_ends() {
            if (record.byte(at::request) != 0 && record.u32(at::pid) == std::uint32_t(getpid()))
                record.put_byte(at::request, 0);
            record.put_claim_word(claim::claimer, 0);
            record.release_claim();
        }
    } ends{*state_->record};
    if (!send(function, data, version, viewer)) {
        state_->failure = "the shared record cannot be written";
        return std::nullopt;
    }
    return await(function, timeout_ms, viewer, on_output, on_input, resend);
}

std::optional<polled_result> polled_connection::call(std::uint16_t function,
                                                     std::span<const std::uint8_t> data,
                                                     std::uint16_t version, int timeout_ms,
                                                     const output_handler& on_output,
                                                     const input_handler& on_input, int claim_wait_ms) {
    state_->failure.clear();
    for (int sent = 0;; ++sent) {
        if (!alive()) {
            state_->failure = "the viewer is not running";
            return std::nullopt;
        }
        bool resend = false;
        auto result = once(function, data, version, timeout_ms, on_output, on_input, claim_wait_ms, resend);
        if (!resend) return result;
        // The record was replaced or removed before the viewer took the request: the viewer serves
        // the record now in its place, and the request goes there.
        // The viewer names itself in that record within a few seconds of finding it.
        if (sent + 1 >= resend_limit) {
            state_->failure = "the shared record was replaced again and again";
            return std::nullopt;
        }
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
        for (;;) {
            std::string error;
            if (auto fresh = platform::PolledRecord::open(state_->dir, false, &error)) {
                state_->record = std::move(fresh);
                if (alive()) break;
            }
            if (std::chrono::steady_clock::now() >= until) {
                state_->failure = "no viewer serves the record in place of the one replaced";
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(liveness_slice_ms));
        }
    }
}

bool polled_connection::send(std::uint16_t function, std::span<const std::uint8_t> data,
                             std::uint16_t version, std::uint32_t viewer) {
    platform::PolledRecord& r = *state_->record;
    r.put_u32(at::pid, std::uint32_t(getpid()));
    r.put_u16(at::version, version);
    r.put_u16(at::function, function);
    if (!write_data(r, data)) return false;
    r.func_event().reset();
    r.put_byte(at::request, 1);
    // A wake event that another program cut short is made whole again, so that the viewer is woken.
    if (auto wake = platform::IpcEvent::open(platform::polled_wake_path(state_->dir, viewer), true))
        wake->set();
    return true;
}

std::optional<polled_result> polled_connection::await(std::uint16_t, int timeout_ms, std::uint32_t viewer,
                                                      const output_handler& on_output,
                                                      const input_handler& on_input, bool& resend) {
    platform::PolledRecord& r = *state_->record;
    resend = false;
    auto fail = [&](const char* why) -> std::optional<polled_result> {
        state_->failure = why;
        return std::nullopt;
    };
    // The data part is read and written whole; a record cut short ends the call.
    auto data_part = [&]() -> std::optional<std::vector<std::uint8_t>> {
        std::vector<std::uint8_t> part(polled_data_bytes);
        if (!r.read(polled_data_offset, part)) return std::nullopt;
        return part;
    };
    // The status in the record is this request's while the viewer names this claim's token as the
    // one it answers and no other request has been put in the record over it.
    auto answers_this_claim = [&] {
        return r.claim_word(claim::answered) == state_->token && r.byte(at::request) == 0 &&
               r.u32(at::pid) == viewer;
    };
    for (;;) {
        // Wait for a status, looking now and then whether the viewer still runs and the record is
        // still the one it serves.
        const auto start = std::chrono::steady_clock::now();
        while (!r.func_event().wait(liveness_slice_ms)) {
            if (!platform::process_alive(viewer)) return fail("the viewer went away");
            if (!r.intact() && r.byte(at::request) != 0) {
                // Not taken, and never to be: the viewer looks only at the record in place.
                resend = true;
                return std::nullopt;
            }
            const auto waited = std::chrono::steady_clock::now() - start;
            if (timeout_ms >= 0 && waited >= std::chrono::milliseconds(timeout_ms))
                return fail("the viewer did not answer in time");
        }
        // The status is read before the event is taken: a viewer that stops after a final status
        // waits for the event to be taken before it puts the stop's status in its place.
        const std::uint16_t status = r.u16(at::status);
        r.func_event().reset();
        if (status == polled_batch_out) {
            const auto part = data_part();
            if (!part) return fail("the shared record was cut short");
            if (on_output && !on_output(*part)) return fail("a batch of results was left untaken");
            r.cont_event().set();
            continue;
        }
        if (status == polled_batch_in) {
            std::optional<std::vector<std::uint8_t>> next;
            if (on_input) next = on_input();
            if (!next) return fail("a batch of input was left unanswered");
            if (!write_data(r, *next)) return fail("the shared record cannot be written");
            r.cont_event().set();
            continue;
        }
        polled_result result;
        result.status = status;
        auto part = data_part();
        if (!part) return fail("the shared record was cut short");
        // Looked at once the data part is read: nothing was written over it before it was read.
        if (!answers_this_claim())
            return fail("another program wrote into the shared record during the request: its answer is "
                        "not known");
        result.data = std::move(*part);
        return result;
    }
}

} // namespace pn_client

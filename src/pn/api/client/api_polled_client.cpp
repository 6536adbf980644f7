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

std::optional<polled_result>
polled_connection::call(std::uint16_t function, std::span<const std::uint8_t> data, std::uint16_t version,
                        int timeout_ms, const output_handler& on_output, const input_handler& on_input) {
    for (int sent = 0;; ++sent) {
        if (!alive()) return std::nullopt;
        const std::uint32_t viewer = server();
        if (!send(function, data, version, viewer)) return std::nullopt;
        bool resend = false;
        auto result = await(function, timeout_ms, viewer, on_output, on_input, resend);
        if (!resend) return result;
        // The record was replaced or removed before the viewer took the request: the viewer serves
        // the record now in its place, and the request goes there.
        // The viewer names itself in that record within a few seconds of finding it.
        if (sent + 1 >= resend_limit) return std::nullopt;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
        for (;;) {
            std::string error;
            if (auto fresh = platform::PolledRecord::open(state_->dir, false, &error)) {
                state_->record = std::move(fresh);
                if (alive()) break;
            }
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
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
    // The data part is read and written whole; a record cut short ends the call.
    auto data_part = [&]() -> std::optional<std::vector<std::uint8_t>> {
        std::vector<std::uint8_t> part(polled_data_bytes);
        if (!r.read(polled_data_offset, part)) return std::nullopt;
        return part;
    };
    for (;;) {
        // Wait for a status, looking now and then whether the viewer still runs and the record is
        // still the one it serves.
        const auto start = std::chrono::steady_clock::now();
        while (!r.func_event().wait(liveness_slice_ms)) {
            if (!platform::process_alive(viewer)) return std::nullopt;
            if (!r.intact() && r.byte(at::request) != 0) {
                // Not taken, and never to be: the viewer looks only at the record in place.
                resend = true;
                return std::nullopt;
            }
            const auto waited = std::chrono::steady_clock::now() - start;
            if (timeout_ms >= 0 && waited >= std::chrono::milliseconds(timeout_ms)) return std::nullopt;
        }
        // The status is read before the event is taken: a viewer that stops after a final status
        // waits for the event to be taken before it puts the stop's status in its place.
        const std::uint16_t status = r.u16(at::status);
        r.func_event().reset();
        if (status == polled_batch_out) {
            const auto part = data_part();
            if (!part || (on_output && !on_output(*part))) return std::nullopt;
            r.cont_event().set();
            continue;
        }
        if (status == polled_batch_in) {
            std::optional<std::vector<std::uint8_t>> next;
            if (on_input) next = on_input();
            if (!next || !write_data(r, *next)) return std::nullopt;
            r.cont_event().set();
            continue;
        }
        polled_result result;
        result.status = status;
        auto part = data_part();
        if (!part) return std::nullopt;
        result.data = std::move(*part);
        return result;
    }
}

} // namespace pn_client

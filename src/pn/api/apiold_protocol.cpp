#include "pn/api/apiold_protocol.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <unistd.h>

#include "base/status.hpp"
#include "platform/host/ipc_dir.hpp"
#include "platform/host/ipc_polled.hpp"
#include "pn/views/window_title.hpp"

static_assert(apiold_record_bytes == platform::polled_record_bytes);

namespace {

std::uint32_t own_id() {
    return std::uint32_t(getpid());
}

struct apiold_state {
    std::optional<platform::PolledRecord> record;
    std::unique_ptr<platform::PolledWaker> waker;
    /// The client of the request in hand.
    std::uint32_t client_pid = 0;
    std::array<apiold_handler, apiold_function_count> table{};

    /// Only the instance that the record names serves it: a later instance has taken it over.
    bool serving() const { return record && record->u32(apiold_at::server) == own_id(); }
    /// When this instance serves the record: alive 0 and status 1, and a client waiting for an
    /// answer sees it at once. Writes to the mapped record only, so a fatal signal may call it.
    void mark_stopped() {
        if (!serving()) return;
        record->put_byte(apiold_at::alive, 0);
        record->put_u16(apiold_at::status, std::uint16_t(api_status::not_started));
        record->func_event().set();
    }
    /// A program that leaves without its orderly stop (a start-up that fails or is interrupted after
    /// the protocol started) still tells its clients that it has gone.
    ~apiold_state() { mark_stopped(); }
};

apiold_state& state() {
    static apiold_state s;
    return s;
}

/// The record's bytes as a fixed-size span.
std::span<std::uint8_t, apiold_record_bytes> record_span(platform::PolledRecord& r) {
    return std::span<std::uint8_t, apiold_record_bytes>(r.bytes(), apiold_record_bytes);
}

/// Input to the views is switched off while a request runs, so that clicks do not pile up.
struct view_input_off {
    view_input_off() { view_windows_apply(0); }
    ~view_input_off() { view_windows_apply(1); }
    view_input_off(const view_input_off&) = delete;
    view_input_off& operator=(const view_input_off&) = delete;
};

/// Hands the record to the client with an intermediate status and waits for it to answer.
bool apiold_reply(std::uint16_t status) {
    auto& s = state();
    if (!s.record) return false;
    platform::PolledRecord& r = *s.record;
    r.put_u16(apiold_at::status, status);
    r.cont_event().reset();
    r.func_event().set();
    const auto how = platform::wait_for_client(r.cont_event(), s.client_pid, platform::polled_batch_wait_ms);
    return how == platform::ClientWait::answered;
}

std::uint16_t apiold_unknown(apiold_request&) {
    return std::uint16_t(api_status::unknown_function);
}

} // namespace

apiold_request::apiold_request(std::span<std::uint8_t, apiold_record_bytes> record,
                               std::function<bool(std::uint16_t)> hand_over)
    : live_(record), args_copy_(record.begin(), record.end()), args_(args_copy_), input_(args_copy_),
      hand_over_(std::move(hand_over)) {}

std::uint16_t apiold_request::version() const {
    return *args_.u16(apiold_at::version);
}

void apiold_request::put_u32(std::size_t offset, std::uint32_t v) {
    if (offset > apiold_record_bytes - 4) return;
    for (int i = 0; i < 4; ++i)
        live_[offset + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

void apiold_request::put_u16(std::size_t offset, std::uint16_t v) {
    if (offset > apiold_record_bytes - 2) return;
    live_[offset] = std::uint8_t(v);
    live_[offset + 1] = std::uint8_t(v >> 8);
}

void apiold_request::put_byte(std::size_t offset, std::uint8_t v) {
    if (offset < apiold_record_bytes) live_[offset] = v;
}

void apiold_request::put_f64(std::size_t offset, double v) {
    if (offset > apiold_record_bytes - 8) return;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        live_[offset + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
}

void apiold_request::put_name(std::size_t offset, std::string_view text) {
    if (offset >= apiold_record_bytes) return;
    const std::size_t field = std::min(api_name_bytes, apiold_record_bytes - offset);
    const std::size_t n = std::min(text.size(), field - 1);
    std::copy_n(text.begin(), n, live_.begin() + std::ptrdiff_t(offset));
    std::fill_n(live_.begin() + std::ptrdiff_t(offset + n), field - n, std::uint8_t(0));
}

void apiold_request::put_bytes(std::size_t offset, std::span<const std::uint8_t> bytes) {
    if (offset >= apiold_record_bytes) return;
    const std::size_t n = std::min(bytes.size(), apiold_record_bytes - offset);
    std::copy_n(bytes.begin(), n, live_.begin() + std::ptrdiff_t(offset));
}

void apiold_request::clear(std::size_t offset, std::size_t count) {
    if (offset >= apiold_record_bytes) return;
    const std::size_t n = std::min(count, apiold_record_bytes - offset);
    std::fill_n(live_.begin() + std::ptrdiff_t(offset), n, std::uint8_t(0));
}

void apiold_request::hand_over(std::uint16_t status) {
    if (!hand_over_ || !hand_over_(status)) throw apiold_abandoned{};
    input_copy_.assign(live_.begin(), live_.end());
    input_ = api_block(input_copy_);
}

void apiold_set_handler(int number, apiold_handler handler) {
    if (number < 0 || number >= apiold_function_count) return;
    state().table[std::size_t(number)] = std::move(handler);
}

std::uint16_t apiold_execute(std::span<std::uint8_t, apiold_record_bytes> record,
                             const std::function<bool(std::uint16_t)>& hand_over) {
    const std::uint16_t number =
        std::uint16_t(record[apiold_at::function] | record[apiold_at::function + 1] << 8);
    if (number >= apiold_function_count) return std::uint16_t(api_status::unknown_function);
    const apiold_handler& handler = state().table[number];
    if (!handler) return std::uint16_t(api_status::unknown_function);
    apiold_request request(record, hand_over);
    try {
        return handler(request);
    } catch (const apiold_abandoned&) {
        return apiold_status::abandoned;
    } catch (const std::bad_alloc&) {
        return std::uint16_t(api_status::no_memory);
    }
}

bool apiold_start(std::function<void()> server_wake) {
    auto& s = state();
    if (s.record) return true;
    std::string error;
    auto fail = [&] {
        const int code = errno;
        apiold_close();
        base::print_status("APIold could not initialize, error = %d\n", code);
        base::print_status("%s\n", error);
        return false;
    };
    const auto dir = platform::ipc_dir_open(&error);
    if (!dir) return fail();
    s.record = platform::PolledRecord::open(*dir, true, &error);
    if (!s.record) return fail();
    s.waker = platform::PolledWaker::start(*dir, own_id(), std::move(server_wake), &error);
    if (!s.waker) return fail();
    platform::PolledRecord& r = *s.record;
    r.put_u32(apiold_at::pid, own_id());
    r.put_u32(apiold_at::server, own_id());
    r.put_byte(apiold_at::request, 0);
    r.put_u16(apiold_at::function, 0);
    r.put_u16(apiold_at::version, 0);
    r.put_u16(apiold_at::status, 0);
    r.put_byte(apiold_at::alive, 1);
    apiold_fill_function_table();
    return true;
}

void apiold_stop() {
    state().mark_stopped();
    apiold_close();
}

void apiold_stop_from_signal() {
    state().mark_stopped();
}

void apiold_close() {
    auto& s = state();
    s.waker.reset();
    s.record.reset();
    s.client_pid = 0;
}

bool apiold_started() {
    return state().record.has_value();
}

void apiold_poll() {
    auto& s = state();
    if (!s.serving() || s.record->byte(apiold_at::request) == 0) return;
    platform::PolledRecord& r = *s.record;
    r.put_byte(apiold_at::request, 0);
    s.client_pid = r.u32(apiold_at::pid);
    r.put_u32(apiold_at::pid, own_id());
    std::uint16_t status = 0;
    {
        view_input_off input_off;
        status = apiold_execute(record_span(r), apiold_reply);
    }
    if (!s.record) return; // stopped inside the request (the program is ending)
    r.put_u16(apiold_at::status, status);
    r.func_event().set();
    s.client_pid = 0;
}

void apiold_fill_function_table() {
    auto& s = state();
    for (auto& e : s.table)
        e = apiold_unknown;
    apiold_set_handler(0, [](apiold_request&) { return std::uint16_t(api_status::done); });
    apiold_fill_functions();
    apiold_fill_dset_functions();
    apiold_fill_tag_functions();
}

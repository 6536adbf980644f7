#include "pn/api/apiold_protocol.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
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

using record_bytes = std::array<std::uint8_t, apiold_record_bytes>;

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

struct apiold_state {
    std::string dir;
    std::optional<platform::PolledRecord> record;
    std::unique_ptr<platform::PolledWaker> waker;
    /// A client set the wake event since the last poll (the waker's thread sets it).
    std::atomic<bool> woken{false};
    /// Which file the record is, for the waker's thread to look whether it is still in place.
    std::atomic<std::uint64_t> record_device{0}, record_inode{0};
    /// The record was found cut short or replaced: it is set up again at the next poll.
    bool lost = false;
    bool set_up_failed = false;
    /// The client of the request in hand.
    std::uint32_t client_pid = 0;
    /// The client of the last request finished, until it has taken its final status.
    std::uint32_t answered_pid = 0;
    std::array<apiold_handler, apiold_function_count> table{};

    /// Only the instance that the record names serves it: a later instance has taken it over.
    bool serving() const { return record && record->u32(apiold_at::server) == own_id(); }
    /// When this instance serves the record: alive 0 and status 1, and a client waiting for an
    /// answer sees it at once. Writes to the record's file only, so a fatal signal may call it.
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

/// Notes which file the record now open is.
void note_record_file() {
    auto& s = state();
    const auto id = s.record ? s.record->id() : platform::PolledFileId{};
    s.record_device = id.device;
    s.record_inode = id.inode;
}

/// From the waker's thread: whether the record was cut short, replaced or removed. The instance is
/// then woken to set it up again, though no client can wake it through a record that is gone.
bool record_lost_meanwhile() {
    const auto& s = state();
    return !platform::polled_record_in_place(s.dir, {s.record_device.load(), s.record_inode.load()});
}

/// Input to the views is switched off while a request runs, so that clicks do not pile up.
struct view_input_off {
    view_input_off() { view_windows_apply(0); }
    ~view_input_off() { view_windows_apply(1); }
    view_input_off(const view_input_off&) = delete;
    view_input_off& operator=(const view_input_off&) = delete;
};

/// Serving stops when the record is no longer whole: another program cut it short or put a file of
/// its own in its place. The next poll sets it up again.
void record_lost() {
    auto& s = state();
    base::print_status("The polled protocol's shared record %s/%s was cut short or replaced: serving stops "
                       "and the record is set up again\n",
                       s.dir, platform::polled_record_name);
    s.record.reset();
    s.lost = true;
    s.client_pid = 0;
}

/// Opens the record again after it was lost, making it afresh when it is gone or short, and names
/// this instance in it as alive; a request that a client already left in it is served. A failure is
/// reported once.
bool record_set_up_again() {
    auto& s = state();
    std::string error;
    s.record = platform::PolledRecord::open(s.dir, true, &error);
    if (!s.record) {
        if (!s.set_up_failed) {
            base::print_status("APIold could not initialize, error = %d\n", errno);
            base::print_status("%s\n", error);
        }
        s.set_up_failed = true;
        return false;
    }
    s.lost = s.set_up_failed = false;
    note_record_file();
    s.record->put_u32(apiold_at::server, own_id());
    s.record->put_byte(apiold_at::alive, 1);
    return true;
}

/// Hands the record to the client with an intermediate status and waits for it to answer: the
/// request's copy of the data part is written first and read back afterwards.
bool apiold_reply(record_bytes& copy, std::uint16_t status) {
    auto& s = state();
    if (!s.record) return false;
    platform::PolledRecord& r = *s.record;
    const auto data = std::span(copy).subspan(apiold_at::data);
    if (!r.write(apiold_at::data, data)) return false;
    r.put_u16(apiold_at::status, status);
    r.cont_event().reset();
    r.func_event().set();
    const auto how = platform::wait_for_client(r.cont_event(), s.client_pid, platform::polled_batch_wait_ms);
    return how == platform::ClientWait::answered && r.read(apiold_at::data, data);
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
    s.dir = *dir;
    s.record = platform::PolledRecord::open(*dir, true, &error);
    if (!s.record) return fail();
    note_record_file();
    auto wake = [wake = std::move(server_wake)] {
        state().woken = true;
        if (wake) wake();
    };
    s.waker = platform::PolledWaker::start(*dir, own_id(), std::move(wake), &error, record_lost_meanwhile);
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
    auto& s = state();
    // The request that ended the program (its exit) has its status in the record: its client takes
    // it before the stop's status takes its place, for a second at most.
    constexpr auto step = std::chrono::milliseconds(2), longest = std::chrono::milliseconds(1000);
    for (auto waited = std::chrono::milliseconds(0);
         waited < longest && s.serving() && s.answered_pid != 0 && s.record->func_event().is_set() &&
         platform::process_alive(s.answered_pid);
         waited += step)
        std::this_thread::sleep_for(step);
    s.mark_stopped();
    apiold_close();
}

void apiold_stop_from_signal() {
    state().mark_stopped();
}

void apiold_close() {
    auto& s = state();
    s.waker.reset();
    s.record.reset();
    s.lost = s.set_up_failed = false;
    s.client_pid = 0;
}

bool apiold_started() {
    const auto& s = state();
    return s.record.has_value() || s.lost;
}

void apiold_poll() {
    auto& s = state();
    // A wake is when a client may have put a record of its own in place of this one.
    const bool woken = s.woken.exchange(false);
    if (woken && s.record && !s.record->intact()) record_lost();
    if (!s.record && !(s.lost && record_set_up_again())) return;
    std::array<std::uint8_t, apiold_at::data> header{};
    if (!s.record->read(0, header)) {
        record_lost();
        return;
    }
    std::uint32_t server = u32_at(header, apiold_at::server);
    // A client that wakes this instance takes it for the server; a record that names no running
    // instance (one a client made afresh) is taken over.
    if (woken && server != own_id() && !platform::process_alive(server)) {
        s.record->put_u32(apiold_at::server, own_id());
        s.record->put_byte(apiold_at::alive, 1);
        server = own_id();
    }
    if (server != own_id() || header[apiold_at::request] == 0) return;
    platform::PolledRecord& r = *s.record;
    record_bytes copy{};
    if (!r.read(0, copy)) {
        record_lost();
        return;
    }
    r.put_byte(apiold_at::request, 0);
    s.answered_pid = 0;
    s.client_pid = r.u32(apiold_at::pid);
    r.put_u32(apiold_at::pid, own_id());
    std::uint16_t status = 0;
    {
        view_input_off input_off;
        status = apiold_execute(
            copy, [&copy](std::uint16_t intermediate) { return apiold_reply(copy, intermediate); });
    }
    if (!s.record) return; // stopped inside the request (the program is ending)
    if (!r.intact() || !r.write(apiold_at::data, std::span(copy).subspan(apiold_at::data))) {
        record_lost();
        return;
    }
    r.put_u16(apiold_at::status, status);
    r.func_event().set();
    s.answered_pid = s.client_pid;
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

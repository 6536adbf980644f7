#include "pn/api/apiold_protocol.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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
using platform::PolledState;
namespace claim = platform::polled_claim_field;

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

/// The most bytes of output batches one request keeps for its client; a function that makes more
/// is answered as out of memory.
constexpr std::size_t batches_bytes_limit = std::size_t(256) << 20;

/// What a function's table entry holds: a handler, or a reader that gives the rest.
struct apiold_entry {
    apiold_handler handler;
    apiold_reader reader;
};

/// A request in hand while its client exchanges batches with the protocol's own thread: its input
/// before the function's rest runs, or its output batches and final status after.
struct apiold_exchange {
    std::shared_ptr<platform::PolledRecord> record;
    std::uint32_t client = 0;
    /// The token of the claim the request came under; 0 for one that no claim covered.
    std::uint32_t token = 0;
    record_bytes copy{};
    std::unique_ptr<apiold_request> request;
    apiold_reader reader;
    /// The rest of the function, once the reader has given it.
    apiold_handler rest;
    /// The data parts of the output batches, in order, and the final status after them.
    std::vector<std::vector<std::uint8_t>> batches;
    std::size_t batches_bytes = 0;
    std::uint16_t status = 0;
    /// The request has its final status: nothing of the function is left to run.
    bool final = false;
    /// Another client put a request in the record during the exchange: no more of this one's results
    /// are written over it.
    bool superseded = false;
    std::atomic<bool> stop{false}, done{false};
    std::thread thread;

    ~apiold_exchange() { end(); }
    /// Stops the thread's wait for the client and waits for the thread.
    void end() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

/// Whether the client of a request has gone. Under a claim: once the claim is no longer held, or is
/// another's (its client gives it up only after its final status). Without one: once the process
/// the request names has ended, when that can be told.
bool client_gone(const platform::PolledRecord& r, std::uint32_t client, std::uint32_t token) {
    if (token == 0) return !platform::process_alive(client);
    return !r.claim_held() || r.claim_word(claim::claimer) != client || r.claim_word(claim::token) != token;
}

/// Watches, on a thread of its own, the client of the request whose function waits for the user,
/// and wakes the main loop once the client has gone: the wait, which nothing else would end, then
/// sees it and is broken off.
class client_watch {
  public:
    client_watch(std::shared_ptr<platform::PolledRecord> record, std::uint32_t client, std::uint32_t token,
                 std::function<void()> wake)
        : thread_([this, record = std::move(record), client, token, wake = std::move(wake)] {
              std::unique_lock lock(m_);
              while (!stopping_) {
                  if (client_gone(*record, client, token)) {
                      gone_ = true;
                      if (wake) wake();
                      return;
                  }
                  cv_.wait_for(lock, look_every);
              }
          }) {}
    ~client_watch() {
        {
            const std::lock_guard lock(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    client_watch(const client_watch&) = delete;
    client_watch& operator=(const client_watch&) = delete;
    bool gone() const { return gone_; }

  private:
    static constexpr auto look_every = std::chrono::milliseconds(100);
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::atomic<bool> gone_{false};
    std::thread thread_;
};

struct apiold_state {
    std::string dir;
    std::shared_ptr<platform::PolledRecord> record;
    std::unique_ptr<platform::PolledWaker> waker;
    /// Called from the protocol's threads to have the main loop poll.
    std::function<void()> server_wake;
    /// A client set the wake event since the last poll (the waker's thread sets it).
    std::atomic<bool> woken{false};
    /// Which file the record is, for the waker's thread to look whether it is still in place.
    std::atomic<std::uint64_t> record_device{0}, record_inode{0};
    /// The record was found cut short or replaced: it is set up again at the next poll.
    bool lost = false;
    bool set_up_failed = false;
    /// The request whose client exchanges batches now.
    std::unique_ptr<apiold_exchange> exchange;
    /// The client of the last request finished, until it has taken its final status.
    std::uint32_t answered_pid = 0;
    /// A function runs on the GUI thread for the request in hand: the record is its client's.
    bool function_running = false;
    /// That request, while its function runs.
    apiold_exchange* running = nullptr;
    /// Its client's watch, from the first time its function waits for the user.
    std::unique_ptr<client_watch> watch;
    std::array<apiold_entry, apiold_function_count> table{};

    /// Only the instance that the record names serves it: a later instance has taken it over.
    bool serving() const { return record && record->u32(apiold_at::server) == own_id(); }
    /// When this instance serves the record: alive 0 and status 1, and a client waiting for an
    /// answer sees it at once. Writes to the record's file only, so a fatal signal may call it.
    void mark_stopped() {
        if (!serving()) return;
        record->put_byte(apiold_at::alive, 0);
        record->put_u16(apiold_at::status, std::uint16_t(api_status::not_started));
        record->put_claim_word(claim::state, std::uint32_t(PolledState::idle));
        record->func_event().set();
    }
    /// A program that leaves without its orderly stop (a start-up that fails or is interrupted after
    /// the protocol started) still tells its clients that it has gone.
    ~apiold_state() {
        exchange.reset();
        mark_stopped();
    }
};

apiold_state& state() {
    static apiold_state s;
    return s;
}

std::shared_ptr<platform::PolledRecord> open_record(const std::string& dir, std::string* error) {
    auto r = platform::PolledRecord::open(dir, true, error);
    return r ? std::make_shared<platform::PolledRecord>(std::move(*r)) : nullptr;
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
}

/// Opens the record again after it was lost, making it afresh when it is gone or short, and names
/// this instance in it as alive; a request that a client already left in it is served. A failure is
/// reported once.
bool record_set_up_again() {
    auto& s = state();
    std::string error;
    s.record = open_record(s.dir, &error);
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
    s.record->put_claim_word(claim::state, std::uint32_t(PolledState::idle));
    s.record->put_byte(apiold_at::alive, 1);
    return true;
}

/// Hands the record to the exchange's client with an intermediate status and the data part given,
/// and waits, on the exchange's thread, until the client answers; into, when given, then receives
/// the data part as the client left it.
bool hand_over_batch(apiold_exchange& x, std::span<const std::uint8_t> data, std::uint16_t status,
                     std::span<std::uint8_t> into = {}) {
    platform::PolledRecord& r = *x.record;
    // What another client has put in the record meanwhile is not written over.
    if (r.byte(apiold_at::request) != 0) {
        x.superseded = true;
        return false;
    }
    if (!r.write(apiold_at::data, data)) return false;
    r.put_u16(apiold_at::status, status);
    r.cont_event().reset();
    r.func_event().set();
    // The wait ends early when another file takes the record's place (new clients can only reach
    // the instance through that one, and it is set up again once the exchange ends), or another
    // client puts a request of its own in the record: that has spoilt the exchange, and the
    // newcomer is served next.
    constexpr int record_check_ms = 250;
    auto how = platform::ClientWait::timed_out;
    for (int waited = 0; waited < platform::polled_batch_wait_ms && r.intact(); waited += record_check_ms) {
        if (r.byte(apiold_at::request) != 0) {
            x.superseded = true;
            return false;
        }
        how = platform::wait_for_client(r.cont_event(), x.client,
                                        std::min(record_check_ms, platform::polled_batch_wait_ms - waited),
                                        &x.stop, [&x] { return client_gone(*x.record, x.client, x.token); });
        if (how != platform::ClientWait::timed_out) break;
    }
    return how == platform::ClientWait::answered && (into.empty() || r.read(apiold_at::data, into));
}

/// Runs part of a function; the status it ends the request with, if it does.
template <typename Part> std::optional<std::uint16_t> run_part(Part&& part) {
    try {
        part();
        return std::nullopt;
    } catch (const apiold_abandoned&) {
        return apiold_status::abandoned;
    } catch (const std::bad_alloc&) {
        return std::uint16_t(api_status::no_memory);
    }
}

/// Whether the record still holds the request in hand: no client has put another in it since it
/// was taken (a client that does not claim the record can).
bool record_still_holds(const apiold_exchange& x) {
    return x.record->byte(apiold_at::request) == 0 && x.record->u32(apiold_at::pid) == own_id();
}

/// Ends the request with a status of its own and wakes its client; the data part is left as it is.
void write_status(apiold_exchange& x, std::uint16_t status) {
    platform::PolledRecord& r = *x.record;
    r.put_u16(apiold_at::status, status);
    r.put_claim_word(claim::state, std::uint32_t(PolledState::idle));
    r.func_event().set();
}

/// Writes the request's final data part and status into its record and wakes its client. When
/// another request has been put in the record over it, its results are not written over that: its
/// client is told that the request was given up (and the newcomer's client, which reads the same
/// status, is not told success), and the newcomer is served next.
void write_final(apiold_exchange& x) {
    platform::PolledRecord& r = *x.record;
    if (!record_still_holds(x)) {
        write_status(x, apiold_status::abandoned);
        return;
    }
    if (!r.write(apiold_at::data, std::span(x.copy).subspan(apiold_at::data))) return;
    write_status(x, x.status);
}

/// Starts the exchange's thread on work; when it is done the main loop is woken to go on.
template <typename Work> void start_exchange_thread(apiold_exchange& x, Work work) {
    x.done = false;
    x.thread = std::thread([&x, work = std::move(work), wake = state().server_wake] {
        work();
        x.done = true;
        // A stopped exchange is being ended by the program itself, maybe as it exits.
        if (wake && !x.stop) wake();
    });
}

/// On the exchange's thread: the reader takes the input.
void read_input(apiold_exchange& x) {
    const auto ended = run_part([&] { x.rest = x.reader(*x.request); });
    if (ended || !x.rest) {
        x.status = ended.value_or(std::uint16_t(api_status::unknown_function));
        x.final = true;
    }
}

/// On the exchange's thread: the output batches one by one, then the final status. A batch the
/// client does not take ends the request, the batch left in the record.
void deliver_output(apiold_exchange& x) {
    for (const auto& batch : x.batches) {
        if (hand_over_batch(x, batch, apiold_status::batch_out)) continue;
        // A stop gives the client the stop's status.
        if (!x.stop) write_status(x, apiold_status::abandoned);
        return;
    }
    write_final(x);
}

/// On the GUI thread: the function, or the rest of it after its reader; output batches are kept
/// for the exchange's thread to hand over.
void run_function(apiold_exchange& x, const apiold_handler& function) {
    x.request->set_hand_over([&x](std::uint16_t status) {
        // Input is taken by readers only: a function that asks for it here cannot have it.
        if (status != apiold_status::batch_out) return false;
        const auto data = std::span(x.copy).subspan(apiold_at::data);
        if (x.batches_bytes + data.size() > batches_bytes_limit) throw std::bad_alloc();
        x.batches.emplace_back(data.begin(), data.end());
        x.batches_bytes += data.size();
        return true;
    });
    view_input_off input_off;
    auto& s = state();
    const bool outer = s.function_running;
    s.function_running = true;
    apiold_exchange* const outer_request = s.running;
    s.running = &x;
    struct running_ends {
        bool outer;
        apiold_exchange* outer_request;
        ~running_ends() {
            auto& s = state();
            s.watch.reset();
            s.function_running = outer;
            s.running = outer_request;
        }
    } ends{outer, outer_request};
    std::uint16_t status = 0;
    const auto ended = run_part([&] { status = function(*x.request); });
    x.status = ended.value_or(status);
    if (ended) x.batches.clear(); // nothing of a request that failed is handed over
    x.final = true;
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
    state().table[std::size_t(number)] = {std::move(handler), {}};
}

void apiold_set_reader(int number, apiold_reader reader) {
    if (number < 0 || number >= apiold_function_count) return;
    state().table[std::size_t(number)] = {{}, std::move(reader)};
}

std::uint16_t apiold_execute(std::span<std::uint8_t, apiold_record_bytes> record,
                             const std::function<bool(std::uint16_t)>& hand_over) {
    const std::uint16_t number =
        std::uint16_t(record[apiold_at::function] | record[apiold_at::function + 1] << 8);
    if (number >= apiold_function_count) return std::uint16_t(api_status::unknown_function);
    const apiold_entry& entry = state().table[number];
    if (!entry.handler && !entry.reader) return std::uint16_t(api_status::unknown_function);
    apiold_request request(record, hand_over);
    std::uint16_t status = std::uint16_t(api_status::unknown_function);
    const auto ended = run_part([&] {
        if (entry.handler) {
            status = entry.handler(request);
        } else if (const apiold_handler rest = entry.reader(request)) {
            status = rest(request);
        }
    });
    return ended.value_or(status);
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
    s.record = open_record(*dir, &error);
    if (!s.record) return fail();
    note_record_file();
    // A wake that came for an earlier start is not one for this one.
    s.woken = false;
    s.server_wake = server_wake;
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
    r.put_claim_word(claim::answered, 0);
    r.put_claim_word(claim::state, std::uint32_t(PolledState::idle));
    r.put_byte(apiold_at::alive, 1);
    apiold_fill_function_table();
    return true;
}

void apiold_stop() {
    auto& s = state();
    // A client in the middle of an exchange is left: the stop's status tells it the viewer went.
    s.exchange.reset();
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
    s.exchange.reset();
    s.waker.reset();
    s.record.reset();
    s.lost = s.set_up_failed = false;
    s.woken = false;
}

bool apiold_started() {
    const auto& s = state();
    return s.record != nullptr || s.lost;
}

namespace {

/// Goes on with the request in exchange once its thread is done: the rest of the function after
/// its input, then its output, and the end of the request after its final status.
void continue_exchange() {
    auto& s = state();
    // Held here while the rest of the function runs: a stop inside it must not end the exchange
    // under it.
    std::unique_ptr<apiold_exchange> held = std::move(s.exchange);
    apiold_exchange& x = *held;
    x.thread.join();
    if (!x.final) {
        run_function(x, x.rest);
        if (!s.record) return; // stopped inside the request (the program is ending)
        if (!x.batches.empty()) {
            s.exchange = std::move(held);
            start_exchange_thread(x, [&x] { deliver_output(x); });
            return;
        }
        write_final(x);
    } else if (x.batches.empty() && !x.stop) {
        // A request that ended while its input was taken; one whose record another request took
        // over is told so.
        write_final(x);
    }
    s.answered_pid = x.client;
}

/// Serves the request just taken from the record: a function without batches at once, the rest
/// through the exchange's thread.
void serve(std::unique_ptr<apiold_exchange> taken) {
    auto& s = state();
    apiold_exchange& x = *taken;
    const std::uint16_t number =
        std::uint16_t(x.copy[apiold_at::function] | x.copy[apiold_at::function + 1] << 8);
    const apiold_entry* entry = number < apiold_function_count ? &s.table[number] : nullptr;
    x.request = std::make_unique<apiold_request>(x.copy, nullptr);
    if (entry && entry->reader) {
        x.reader = entry->reader;
        x.request->set_hand_over([&x](std::uint16_t status) {
            const auto data = std::span(x.copy).subspan(apiold_at::data);
            return hand_over_batch(x, data, status, data);
        });
        s.exchange = std::move(taken);
        start_exchange_thread(x, [&x] { read_input(x); });
        return;
    }
    if (entry && entry->handler) {
        run_function(x, entry->handler);
    } else {
        x.status = std::uint16_t(api_status::unknown_function);
    }
    if (!x.batches.empty()) {
        s.exchange = std::move(taken);
        start_exchange_thread(x, [&x] { deliver_output(x); });
        return;
    }
    if (!s.record) return; // stopped inside the request (the program is ending)
    // The client reads its status in the record it wrote to, even if another file has taken that
    // record's place meanwhile; this instance then sets the record up again.
    write_final(x);
    s.answered_pid = x.client;
    if (!x.record->intact()) record_lost();
}

/// Takes the request that waits in the record, when this instance serves it: null when none waits.
/// The record is set up again first when it was lost.
std::unique_ptr<apiold_exchange> take_request() {
    auto& s = state();
    // A wake is when a client may have put a record of its own in place of this one.
    const bool woken = s.woken.exchange(false);
    if (woken && s.record && !s.record->intact()) record_lost();
    if (!s.record && !(s.lost && record_set_up_again())) return nullptr;
    std::array<std::uint8_t, apiold_at::data> header{};
    if (!s.record->read(0, header)) {
        record_lost();
        return nullptr;
    }
    std::uint32_t server = u32_at(header, apiold_at::server);
    // A client that wakes this instance takes it for the server; a record that names no running
    // instance (one a client made afresh) is taken over.
    if (woken && server != own_id() && !platform::process_alive(server)) {
        s.record->put_u32(apiold_at::server, own_id());
        s.record->put_byte(apiold_at::alive, 1);
        server = own_id();
    }
    if (server != own_id() || header[apiold_at::request] == 0) return nullptr;
    auto taken = std::make_unique<apiold_exchange>();
    taken->record = s.record;
    if (!s.record->read(0, taken->copy)) {
        record_lost();
        return nullptr;
    }
    platform::PolledRecord& r = *s.record;
    r.put_byte(apiold_at::request, 0);
    s.answered_pid = 0;
    taken->client = u32_at(taken->copy, apiold_at::pid);
    if (r.claim_held() && r.claim_word(claim::claimer) == taken->client)
        taken->token = r.claim_word(claim::token).value_or(0);
    // A request whose client has gone is not served: nobody waits for it.
    if (client_gone(r, taken->client, taken->token)) return nullptr;
    r.put_u32(apiold_at::pid, own_id());
    r.put_claim_word(claim::answered, taken->token);
    r.put_claim_word(claim::state, std::uint32_t(PolledState::serving));
    return taken;
}

} // namespace

void apiold_poll() {
    auto& s = state();
    // The record is the exchange's until it ends; its thread wakes the loop when it is done.
    if (s.exchange) {
        if (!s.exchange->done) return;
        continue_exchange();
        if (s.exchange) return;
    }
    if (auto taken = take_request()) serve(std::move(taken));
}

void apiold_answer_busy() {
    auto& s = state();
    // The record belongs to the request in hand until it has its final status: the function that
    // runs now (maybe the one that makes the output), or an exchange. An exchange whose function has
    // finished is ended here; one whose function has yet to run waits for the output's end. Clients
    // that wait for their turn meanwhile are told by the claim area that the viewer is busy.
    if (s.function_running) {
        if (s.running) s.running->record->put_claim_word(claim::state, std::uint32_t(PolledState::output));
        return;
    }
    if (s.exchange) {
        if (!s.exchange->done || !s.exchange->final) return;
        continue_exchange();
        if (s.exchange) return;
    }
    auto taken = take_request();
    if (!taken) return;
    taken->status = std::uint16_t(api_status::busy);
    write_final(*taken);
    s.answered_pid = taken->client;
    if (!taken->record->intact()) record_lost();
}

bool apiold_client_gone() {
    auto& s = state();
    if (!s.running) return false;
    apiold_exchange& x = *s.running;
    if ((s.watch && s.watch->gone()) || client_gone(*x.record, x.client, x.token)) return true;
    x.record->put_claim_word(claim::state, std::uint32_t(PolledState::user_wait));
    if (!s.watch) s.watch = std::make_unique<client_watch>(x.record, x.client, x.token, s.server_wake);
    return false;
}

void apiold_fill_function_table() {
    auto& s = state();
    for (auto& e : s.table)
        e = {apiold_unknown, {}};
    apiold_set_handler(0, [](apiold_request&) { return std::uint16_t(api_status::done); });
    apiold_fill_functions();
    apiold_fill_dset_functions();
    apiold_fill_tag_functions();
}

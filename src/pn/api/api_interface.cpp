#include "pn/api/api_interface.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <unistd.h>
#include <vector>

#include "base/status.hpp"
#include "platform/host/ipc_dir.hpp"
#include "platform/host/ipc_event.hpp"
#include "platform/host/ipc_registry.hpp"
#include "platform/host/ipc_transport.hpp"
#include "platform/host/request_hold.hpp"
#include "platform/messages.hpp"
#include "pn/output/snapshot.hpp"

namespace {

/// The user message that wakes the GUI thread's wait when a request arrives; the pump ignores it,
/// the wait then serves the request.
constexpr std::int32_t api_wake_code = 0x4150;

struct table_entry {
    std::size_t min_size = 0;
    api_handler handler;
};

/// What a viewer still starting serves: requests that need nothing of its views, model or main
/// loop. Every other request is answered busy until the main loop runs.
constexpr std::array<std::uint32_t, 3> served_while_starting = {
    0,  // ping
    3,  // version
    63, // process id
};

struct api_state {
    bool started = false;
    bool idle = false;
    bool starting = false;
    std::optional<platform::RegistryClaim> claim;
    std::optional<platform::IpcEvent> event;
    std::unique_ptr<platform::IpcServer> server;
    /// The clients of the requests being served, innermost last: each reply goes to its own.
    std::vector<std::uint64_t> serving;
    std::array<table_entry, api_function_count> table{};
    api_reply_sink sink;
    api_hooks hooks;
};

api_state& state() {
    static api_state s;
    return s;
}

/// Requests wait while the program is in the middle of something: a hold, a snapshot or a print.
bool requests_wait() {
    return platform::requests_held() || output_busy();
}

void close_interface() {
    auto& s = state();
    s.started = false;
    s.server.reset();
    s.event.reset();
    s.claim.reset();
}

/// Ends serving a request. A handler left by an exception means the program is ending: the
/// request gets no status then, and its client learns from the closed connection that the viewer
/// has gone instead of a status that says the request was done or refused.
struct serving_scope {
    std::uint64_t connection;
    std::uint32_t status = api_status::no_memory;
    int exceptions = std::uncaught_exceptions();
    ~serving_scope() {
        auto& s = state();
        if (!s.serving.empty()) s.serving.pop_back();
        if (!s.server || std::uncaught_exceptions() != exceptions) return;
        if (status == api_status::answer_follows)
            s.server->finish_with_answer(connection);
        else
            s.server->finish(connection, status);
    }
};

} // namespace

void api_set_handler(int number, std::size_t min_size, api_handler handler) {
    if (number < 0 || number >= api_function_count) return;
    state().table[std::size_t(number)] = {min_size, std::move(handler)};
}

void api_clear_handlers() {
    for (auto& e : state().table)
        e = {};
}

api_hooks& api_hooks_table() {
    return state().hooks;
}

bool api_start(const api_identity& identity) {
    auto& s = state();
    if (s.started) return true;
    std::string error;
    auto fail = [&] {
        const int code = errno;
        if (s.claim) s.claim->mark_free();
        close_interface();
        base::print_status("API could not initialize, error = %d\n", code);
        base::print_status("%s\n", error);
        return false;
    };
    const auto dir = platform::ipc_dir_open(&error);
    if (const std::string notice = platform::ipc_dir_notice(); !notice.empty())
        base::print_status("%s\n", notice);
    if (!dir) return fail();
    s.claim =
        platform::registry_claim(*dir, api_process_id(), identity.design_name, identity.design_dir, &error);
    if (!s.claim) return fail();
    const std::uint32_t record = s.claim->record();
    s.event = platform::IpcEvent::create(platform::registry_event_path(*dir, record), &error);
    if (!s.event) return fail();
    platform::IpcServer::Options options;
    options.record = record;
    options.pid = api_process_id();
    options.allowed_uid = geteuid();
    options.wake = [] { platform::post_user(api_wake_code, 0); };
    // Another program may cut, replace or remove the registry while the instance runs: it enters
    // itself again, so that clients go on finding it. The transport's thread stops before the
    // claim goes.
    options.maintain = [claim = &*s.claim] { claim->renew(); };
    s.server = platform::IpcServer::listen(platform::registry_socket_path(*dir, record), options, &error);
    if (!s.server) return fail();
    s.started = true;
    api_fill_function_table();
    return true;
}

void api_stop() {
    if (state().started || state().claim) close_interface();
}

void api_stop_from_signal() noexcept {
    const auto& s = state();
    if (s.server) s.server->unlink_from_signal();
}

bool api_started() {
    return state().started;
}

std::uint32_t api_record() {
    const auto& s = state();
    return s.started && s.claim ? s.claim->record() : 0;
}

bool api_request_waiting() {
    const auto& s = state();
    return s.server && (s.starting || !requests_wait()) && s.server->has_takeable_request();
}

void api_set_starting(bool starting) {
    state().starting = starting;
}

bool api_starting() {
    return state().starting;
}

void api_serve_pending(std::uint64_t watched) {
    auto& s = state();
    // While the viewer starts nothing is held: what it cannot serve yet is answered busy at once.
    if (!s.server || !s.server->has_request() || (!s.starting && requests_wait())) return;
    const bool was_idle = s.idle;
    if (was_idle) api_set_busy();
    while (auto request = s.server->take(watched)) {
        s.serving.push_back(request->connection);
        serving_scope scope{request->connection};
        // A request the transport had no room for is answered without being served.
        if (request->refused) {
            scope.status = api_status::no_memory;
            continue;
        }
        if (s.starting) {
            const std::uint32_t number = request->function & 0xFFFFu;
            const bool servable = std::find(served_while_starting.begin(), served_while_starting.end(),
                                            number) != served_while_starting.end();
            scope.status = servable ? api_dispatch(request->function, request->block) : api_status::busy;
            continue;
        }
        if (s.hooks.before_request) s.hooks.before_request();
        scope.status = api_dispatch(request->function, request->block);
    }
    if (was_idle) api_set_idle();
}

void api_answer_busy() {
    auto& s = state();
    if (!s.server || !s.server->has_request()) return;
    while (auto request = s.server->take())
        s.server->finish(request->connection, api_status::busy);
}

std::uint64_t api_serving_connection() {
    const auto& s = state();
    return s.serving.empty() ? 0 : s.serving.back();
}

bool api_client_present(std::uint64_t connection) {
    const auto& s = state();
    return s.server && s.server->client_present(connection);
}

void api_set_idle() {
    auto& s = state();
    s.idle = true;
    if (s.event) s.event->set();
}

void api_set_busy() {
    auto& s = state();
    s.idle = false;
    if (s.event) s.event->reset();
}

std::uint32_t api_reply(std::span<const std::uint8_t> block) {
    auto& s = state();
    if (!s.serving.empty() && s.server)
        return s.server->reply(s.serving.back(), block) ? api_status::answer_follows
                                                        : api_status::client_gone;
    if (s.sink) return s.sink(block);
    return api_status::client_gone;
}

std::uint32_t api_dispatch(std::uint32_t function_word, std::span<const std::uint8_t> block) {
    auto& s = state();
    if (!s.started) return api_status::not_started;
    const std::uint32_t number = function_word & 0xFFFFu; // the high half is not the function's
    if (number >= std::uint32_t(api_function_count)) return api_status::unknown_function;
    const table_entry& entry = s.table[number];
    if (!entry.handler) return api_status::unknown_function;
    if (block.size() < entry.min_size) return api_status::short_block;
    try {
        return entry.handler(api_block(block));
    } catch (const std::bad_alloc&) {
        return api_status::no_memory;
    }
}

void api_set_reply_sink(api_reply_sink sink) {
    state().sink = std::move(sink);
}

void api_set_started_for_tests(bool started) {
    state().started = started;
    if (started) api_fill_function_table();
}

std::uint32_t api_process_id() {
    return std::uint32_t(getpid());
}

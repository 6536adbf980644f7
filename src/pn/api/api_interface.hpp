// The programming interface: other programs on the machine find a running viewer in the registry
// and send it requests, each a function number and an argument block; the viewer answers with at
// most one reply block and a status.
//
// Requests are served on the GUI thread, one at a time, wherever the program waits for input: in
// the main loop's wait and in every modal input wait (point input, locate loops, forms). A request
// that arrives while the program redraws or loads waits until that ends (those never wait for
// input, and hold requests explicitly where they might); one that arrives while a snapshot or a
// print is made is answered busy at once. A request served inside another request's input wait
// replies to its own client; one request at a time waits for the user, and another that would wait
// too is answered busy.
//
// The function table has one entry per number. Each request group fills its own entries from its
// own file through api_set_handler; numbers nobody fills answer status 2.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pn/api/api_protocol.hpp"

/// A request handler: the client's block in, the status out. A handler sends at most one reply
/// block (api_reply) and then returns what api_reply returned, so that the client's answer to the
/// block becomes the status.
using api_handler = std::function<std::uint32_t(const api_block& block)>;

/// Fills a function number's entry; blocks shorter than min_size answer status 47 without calling
/// the handler. Numbers outside the table are ignored.
void api_set_handler(int number, std::size_t min_size, api_handler handler);
/// Empties every entry (all answer status 2).
void api_clear_handlers();
/// Fills the entries of the groups built so far.
void api_fill_function_table();

/// Calls the interface makes into the program above it; unset entries do nothing.
struct api_hooks {
    /// Before each request: the main loop's button interaction back to showing objects.
    std::function<void()> before_request;
    /// Function 37: the main loop ends at its next check, without asking.
    std::function<void()> leave_loop;
    /// Whether textures were switched off for the whole run at start-up.
    std::function<bool()> textures_disabled;
    /// Whether refreshes do a full update instead of restoring the kept picture, and its setter.
    std::function<bool()> full_update_on_refresh;
    std::function<void(bool on)> set_full_update_on_refresh;
};
api_hooks& api_hooks_table();

/// What the interface tells its clients about the instance.
struct api_identity {
    std::string design_name; ///< the master design file's name
    std::string design_dir;  ///< and its directory
};

/// Starts the interface: the registry record, the idle event and the socket. On failure it reports
/// through the status output and stays stopped; the program goes on without it. Returns whether it
/// started.
bool api_start(const api_identity& identity);
/// Stops the interface when started; the record is taken over by the next instance.
void api_stop();
/// The stop of a process that dies of a fault: the socket's name goes at once, so that no client
/// connects to a listener that will never serve it; the rest ends with the process. Makes only
/// async-signal-safe calls.
void api_stop_from_signal() noexcept;
bool api_started();
/// The registry record this instance holds, 0 when stopped.
std::uint32_t api_record();

/// Serves every request that waits, unless requests are held. Cheap when nothing waits. With a
/// connection to watch (that of a request waiting for the user), serves nothing once its client
/// has gone: what came after it went is served after that wait, not answered busy by it.
void api_serve_pending(std::uint64_t watched = 0);
/// While the viewer starts (from the interface's start until its main loop runs) requests are
/// taken wherever it pumps or waits, holds or not: ping, version and process id are served, every
/// other request is answered busy, so that a start that waits for the user (a question about the
/// display-set file) or reads a large model holds no client up.
void api_set_starting(bool starting);
bool api_starting();
/// What every input wait does before it blocks in the host: serves the requests that wait, and ends
/// a wait for the user whose client has gone (view_input_break_off). Whether the wait may block now.
bool api_serve_before_blocking();
/// The connection of the request being served innermost, 0 for none (a local call, a polled
/// request), and whether its client is still connected.
std::uint64_t api_serving_connection();
bool api_client_present(std::uint64_t connection);
/// Answers every request that waits api_status::busy without serving it: for the time a snapshot or
/// a print is made, so that nobody waits for its end. Cheap when nothing waits.
void api_answer_busy();
/// Whether a request waits that api_serve_pending would serve now (none while requests are held).
bool api_request_waiting();

/// The idle event: set just before the main loop waits, reset as soon as the wait returns.
void api_set_idle();
void api_set_busy();

/// Sends the reply block of the request being served to its client without waiting for the client
/// to take it: api_status::answer_follows (the request's status is then the client's answer, sent
/// when it comes), or api_status::client_gone when the client has gone. With a reply sink (tests)
/// the sink's answer.
std::uint32_t api_reply(std::span<const std::uint8_t> block);

/// Runs one request through the table as the transport would (the status the client gets); tests
/// and the serving loop use it. Replies go to the sink while one is given.
std::uint32_t api_dispatch(std::uint32_t function_word, std::span<const std::uint8_t> block);
/// Where replies go while no transport request is being served (tests): returns the answer.
using api_reply_sink = std::function<std::uint32_t(std::span<const std::uint8_t> block)>;
void api_set_reply_sink(api_reply_sink sink);

/// Marks the interface started or not without a transport (tests of the dispatcher).
void api_set_started_for_tests(bool started);

/// The process id of the instance.
std::uint32_t api_process_id();

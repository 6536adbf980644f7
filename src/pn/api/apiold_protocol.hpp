// The polled protocol: an older way for client programs to drive the viewer, through one shared
// 4096-byte record instead of messages (platform/host/ipc_polled.hpp).
//
// A client writes its process id, its version word, the function number and the arguments into the
// record, sets the request flag and wakes the viewer. The main loop looks at the record at the start
// of every pass and when woken, runs the function on the GUI thread and writes the results into the
// record and the status into its status word. Results that do not fit go over in batches: the
// viewer hands the record over with an intermediate status and waits, at most 20 s a batch, until
// the client has taken (0xFFFE) or supplied (0xFFFF) the batch. When the client dies or the time
// runs out, the request is abandoned with status apiold_status::abandoned.
//
// The GUI thread never waits for a client. Input batches are taken by the function's reader on a
// thread of the protocol's own before the rest of the function runs; output batches are kept as the
// function makes them, and that thread hands them over one by one, and then the final status, after
// the function has finished. Meanwhile the viewer serves everything else; the record takes its next
// request once the exchange has ended. While a snapshot or a print is made, a request that arrives
// is answered busy at once instead of waiting for its end.
//
// From the moment a client puts a request in the record until it has read the final status, the
// record is that client's. A client claims it first (the claim area after the record,
// platform/host/ipc_polled.hpp); the viewer notes with each request whose claim it came under and
// names that claim again with the final status, so that the client knows the answer is its own. A
// request whose client has gone (its claim given up or another's, or its process ended) is not
// served, and a function that waits for the user for it has its wait broken off within a fraction of
// a second. While the request in hand waits for the user or makes a snapshot or print, the claim
// area says so, and clients waiting for their turn are answered busy at once. A client that writes
// without a claim can still put a request over another's; the viewer then writes no results over
// it, and ends the request in hand with apiold_status::abandoned, which both clients read.
//
// The record is shared by every instance on the machine; the last one to start names itself in it
// and is the only one that serves it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "pn/api/api_protocol.hpp"

/// Function numbers 0 .. apiold_function_count - 1.
inline constexpr int apiold_function_count = 44;
inline constexpr std::size_t apiold_record_bytes = 4096;

/// Offsets of the record's header.
namespace apiold_at {
inline constexpr std::size_t pid = 0, server = 4, request = 8, alive = 9, function = 10, version = 12,
                             status = 14, data = 16;
} // namespace apiold_at

/// Statuses the record's status word carries besides those of api_status.
namespace apiold_status {
/// Intermediate: the viewer waits for the next batch of input in the record.
inline constexpr std::uint16_t batch_in = 0xFFFF;
/// Intermediate: the record holds a batch of output to read before the viewer overwrites it.
inline constexpr std::uint16_t batch_out = 0xFFFE;
/// Final: the client did not take or supply a batch in time, or went away, or another client put a
/// request in the record over this one; nothing more was done.
inline constexpr std::uint16_t abandoned = 0xFFFD;
} // namespace apiold_status

/// Thrown out of a handler when its client did not answer a batch; the request ends there.
struct apiold_abandoned {};

/// One request in hand: the arguments as the client left them, and the live record for results.
class apiold_request {
  public:
    /// hand_over(status) gives the record to the client and returns whether it answered in time.
    apiold_request(std::span<std::uint8_t, apiold_record_bytes> record,
                   std::function<bool(std::uint16_t)> hand_over);

    /// The record as it was when the request was taken (offsets from the record's start).
    const api_block& args() const { return args_; }
    std::uint16_t version() const;

    void put_u32(std::size_t offset, std::uint32_t v);
    void put_i32(std::size_t offset, std::int32_t v) { put_u32(offset, std::uint32_t(v)); }
    void put_u16(std::size_t offset, std::uint16_t v);
    void put_byte(std::size_t offset, std::uint8_t v);
    void put_f64(std::size_t offset, double v);
    /// At most 255 characters and a zero in the 256-byte field (cut at the record's end).
    void put_name(std::size_t offset, std::string_view text);
    /// Bytes at offset, as many as fit in the record.
    void put_bytes(std::size_t offset, std::span<const std::uint8_t> bytes);
    void clear(std::size_t offset, std::size_t count);

    /// Hands the record over with an intermediate status; throws apiold_abandoned when the client
    /// did not answer. After batch_in, input() holds what the client wrote.
    void hand_over(std::uint16_t status);
    /// The record as the client left it after the last hand-over.
    const api_block& input() const { return input_; }
    /// What serves the hand-overs from now on.
    void set_hand_over(std::function<bool(std::uint16_t)> hand_over) { hand_over_ = std::move(hand_over); }

  private:
    std::span<std::uint8_t, apiold_record_bytes> live_;
    std::vector<std::uint8_t> args_copy_, input_copy_;
    api_block args_, input_;
    std::function<bool(std::uint16_t)> hand_over_;
};

/// A function of the polled protocol: the request in, the final status out.
using apiold_handler = std::function<std::uint16_t(apiold_request& request)>;

/// The first part of a function whose client supplies input in batches: it takes the input, handing
/// the record over for it as often as it needs, and gives back the rest of the function, which runs
/// on the GUI thread like a handler. The server runs a reader on a thread of its own, where a client
/// that is slow to answer holds nothing up, so a reader touches nothing but its request; it may end
/// the request early by giving back a handler that only returns a status.
using apiold_reader = std::function<apiold_handler(apiold_request& request)>;

/// Fills a function number's entry; numbers outside the table are ignored.
void apiold_set_handler(int number, apiold_handler handler);
/// Fills a function number's entry with a function that takes input first.
void apiold_set_reader(int number, apiold_reader reader);
/// Every entry back to apiold_unknown, then the functions filled.
void apiold_fill_function_table();
/// Fill their entries: views, input, elements and program (apiold_functions.cpp), display sets
/// (apiold_dsets.cpp) and tags (apiold_tags.cpp).
void apiold_fill_functions();
void apiold_fill_dset_functions();
void apiold_fill_tag_functions();

/// Runs the function the record names on it, reader and rest one after the other: the status to
/// write. hand_over serves the batches as they come. Tests call it on a record of their own.
std::uint16_t apiold_execute(std::span<std::uint8_t, apiold_record_bytes> record,
                             const std::function<bool(std::uint16_t)>& hand_over);

/// Starts the protocol: maps the record and its events, names this instance in it and marks it
/// alive. server_wake is called from another thread when a client wakes the instance. Failures are
/// reported through the status output; returns whether it started.
bool apiold_start(std::function<void()> server_wake);
/// At exit: when this instance serves the record, alive 0 and status 1; then apiold_close.
void apiold_stop();
/// The same from a fatal signal: only writes to the mapped record and wakes its waiters.
void apiold_stop_from_signal();
/// Unmaps the record and closes the events, each when present.
void apiold_close();
/// Serves the request waiting in the record, if any and if this instance serves the record.
void apiold_poll();
/// Answers the request waiting in the record api_status::busy without serving it: for the time a
/// snapshot or a print is made, or another client's request waits for the user, so that its client
/// does not wait for the end. A request in hand is left alone: the function running now (which,
/// called while it runs, makes the output), and an exchange until its function has finished (then
/// its client gets the rest of it). Cheap when nothing waits; GUI thread only.
void apiold_answer_busy();
/// Before a wait for the user blocks inside a function of this protocol: whether the client of its
/// request has gone (false when no function of this protocol runs). The first call also marks the
/// record as held by a request that waits for the user and starts watching the client, which wakes
/// the program (through apiold_start's server_wake) once it goes. GUI thread only.
bool apiold_client_gone();
/// Whether the protocol is started.
bool apiold_started();

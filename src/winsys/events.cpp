/*
 * Holds events in one first-in first-out queue per kind and lets callers take them or wait for
 * them. A post is accepted only while its kind's bit is in the enabled mask, and it sets the same
 * bit in the pending mask; the bit goes when the queue runs empty. The waits look only at the
 * pending mask, and between looks let the host, the timers and the serial readers post more. All
 * of this shares one unlocked state object, so calls must stay on one thread.
 */
#include "winsys/events.hpp"

#include <cerrno>
#include <deque>
#include <new>
#include <type_traits>

#include "platform/stop_request.hpp"
#include "winsys/buttons.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/serial.hpp"
#include "winsys/timers.hpp"

namespace winsys {
namespace {

// The count is stored as posted, unchecked; copy_key_bytes brings it into 0..2 when the event is
// read.
struct KeyNode {
    int count = 0;
    std::uint8_t bytes[2] = {0, 0};
};

// A kind's pending bit is set exactly while its queue holds something. Code that changes a queue
// directly must keep the two in step, or a wait will either sleep on a queued event or return for
// an empty queue.
struct EventQueues {
    std::uint32_t enabled = 0;
    std::uint32_t pending = 0;
    bool crossing_reports = false;
    // Borrowed from the caller of Set_key_buffer and never freed here; it must stay valid until
    // another buffer is set.
    std::uint8_t* key_buffer = nullptr;
    int key_buffer_size = 0;
    // The transition last accepted for each button, indexed by button number 0..2;
    // queue_button_event judges releases by it.
    std::int32_t last_transition[3] = {0, 0, 0};

    std::deque<KeyNode> key;
    std::deque<ButtonEvent> button;
    std::deque<RepaintEvent> repaint;
    std::deque<std::int32_t> gone, res10, keyin, res800, timer, command, res8000, external;
    std::deque<Triple> res40, res80;
    std::deque<SerialEvent> serial;
    std::deque<IconicEvent> iconic;
    std::deque<NoticeEvent> notice;
    std::deque<CrossingEvent> crossing;
};

// Built on the first call, so it is ready even for a caller that runs during static
// initialisation.
EventQueues& queues() {
    static EventQueues q;
    return q;
}

int fail(int code) {
    errno = code;
    return -1;
}

// The pending bit is set only after push_back succeeded; a failed allocation leaves both queue and
// mask as they were.
template <typename T> int post(std::deque<T>& q, std::uint32_t bit, const T& value) {
    EventQueues& s = queues();
    if (!(s.enabled & bit)) return fail(event_refused);
    try {
        q.push_back(value);
    } catch (const std::bad_alloc&) {
        return fail(event_no_memory);
    }
    s.pending |= bit;
    return 0;
}

template <typename T> int peek(const std::deque<T>& q, T& out) {
    if (q.empty()) return fail(event_no_event);
    out = q.front();
    return 0;
}

template <typename T> int take(std::deque<T>& q, std::uint32_t bit, T& out) {
    if (q.empty()) return fail(event_no_event);
    out = q.front();
    q.pop_front();
    // With two events queued the first take leaves the bit set and the second clears it.
    if (q.empty()) queues().pending &= ~bit;
    return 0;
}

template <typename T> void flush(std::deque<T>& q, std::uint32_t bit) {
    q.clear();
    queues().pending &= ~bit;
}

/// Copies a key node's bytes into the keyboard buffer; the number copied.
int copy_key_bytes(const KeyNode& node) {
    EventQueues& s = queues();
    // The smaller of count and buffer size, then held to 0..2 because a node has two bytes: a
    // count of 2 with a one-byte buffer copies 1. A size of 0 copies nothing, so a null buffer is
    // not touched.
    int n = node.count < s.key_buffer_size ? node.count : s.key_buffer_size;
    if (n < 0) n = 0;
    if (n > 2) n = 2;
    for (int i = 0; i < n; ++i)
        s.key_buffer[i] = node.bytes[i];
    return n;
}

// Expects a single bit; a combination of bits matches no case and empties nothing. A new kind
// needs a case here, or disabling it would leave its events queued.
void flush_kind(std::uint32_t kind) {
    EventQueues& s = queues();
    switch (kind) {
    case EV_KEY:
        flush(s.key, EV_KEY);
        break;
    case EV_BUTTON:
        flush(s.button, EV_BUTTON);
        break;
    case EV_REPAINT:
        flush(s.repaint, EV_REPAINT);
        break;
    case EV_GONE:
        flush(s.gone, EV_GONE);
        break;
    case EV_RES10:
        flush(s.res10, EV_RES10);
        break;
    case EV_KEYIN:
        flush(s.keyin, EV_KEYIN);
        break;
    case EV_RES40:
        flush(s.res40, EV_RES40);
        break;
    case EV_RES80:
        flush(s.res80, EV_RES80);
        break;
    case EV_SERIAL:
        // Serial events refer to buffers held by the readers, so clearing the queue alone would
        // not give those back.
        Flush_serial_events();
        break;
    case EV_ICONIC:
        flush(s.iconic, EV_ICONIC);
        break;
    case EV_RES800:
        flush(s.res800, EV_RES800);
        break;
    case EV_TIMER:
        flush(s.timer, EV_TIMER);
        break;
    case EV_NOTICE:
        flush(s.notice, EV_NOTICE);
        break;
    case EV_COMMAND:
        flush(s.command, EV_COMMAND);
        break;
    case EV_RES8000:
        flush(s.res8000, EV_RES8000);
        break;
    case EV_CROSSING:
        flush(s.crossing, EV_CROSSING);
        break;
    case EV_EXTERNAL:
        flush(s.external, EV_EXTERNAL);
        break;
    default:
        break;
    }
}

/// One round of waiting: settle a held press, block in the host until something can have changed,
/// then let the host, the timers and the serial readers deliver.
/// The host's messages, the due timers and the kept serial data, turned into events.
void pump_and_deliver() {
    host_hooks().pump_messages();
    service_timers();
    deliver_serial_data();
}

void give_way_to_stop() {
    if (const int signal = platform::pending_stop()) throw StopRequested{signal};
}

// Makes one attempt and may return with nothing wanted pending, so callers loop on the mask.
// Timers, serial data and a held press are settled first, as they may yield an event without any
// host message.
void wait_round(std::uint32_t mask) {
    service_timers();
    deliver_serial_data();
    resolve_pending_button();
    // Blocking now would sleep although a wanted event is already queued.
    if (queues().pending & mask) return;
    // The host sleeps until the earlier of two deadlines: with a press due at 500 and a timer at
    // 300 it is given 300.
    std::uint64_t deadline = pending_button_deadline();
    std::uint64_t timers = timer_wakeup_deadline();
    if (timers < deadline) deadline = timers;
    host_hooks().wait_message(deadline);
    pump_and_deliver();
}

} // namespace

// Both bytes are read whatever the count, so even a one-byte event must pass two.
int queue_key_event(int count, const std::uint8_t bytes[2]) {
    KeyNode node;
    node.count = count;
    node.bytes[0] = bytes[0];
    node.bytes[1] = bytes[1];
    return post(queues().key, EV_KEY, node);
}
// Fills the keyboard buffer just as a take does, but leaves the event queued.
int Peek_key_event(int& count) {
    KeyNode node;
    if (peek(queues().key, node) != 0) return -1;
    count = copy_key_bytes(node);
    return 0;
}
// The node has left the queue before its bytes are copied, so bytes that do not fit the buffer are
// lost.
int Take_key_event(int& count) {
    KeyNode node;
    if (take(queues().key, EV_KEY, node) != 0) return -1;
    count = copy_key_bytes(node);
    return 0;
}
void Flush_key_events() {
    flush(queues().key, EV_KEY);
}

int Set_key_buffer(std::uint8_t* buffer, int size) {
    EventQueues& s = queues();
    s.key_buffer = buffer;
    // A null buffer is a valid way to switch copying off: the size becomes 0 and the result is 0.
    if (size < 0 || buffer == nullptr) {
        s.key_buffer_size = 0;
        return size < 0 ? -1 : 0;
    }
    s.key_buffer_size = size;
    return 0;
}
int Get_key_buffer(std::uint8_t*& buffer, int& size) {
    EventQueues& s = queues();
    if (s.key_buffer_size == 0) return -1;
    buffer = s.key_buffer;
    size = s.key_buffer_size;
    return 0;
}

int queue_button_event(const ButtonEvent& event) {
    EventQueues& s = queues();
    HostHooks& h = host_hooks();
    if (h.menu_mode_on() && event.button != 2 &&
        (event.window != 0 || !h.inside_window0_client(event.x, event.y)))
        h.beep();
    // Must come before the lookups below, since the button number indexes an array of three.
    if (event.button < 0 || event.button > 2) return fail(event_refused);
    if (!(s.enabled & EV_BUTTON)) return fail(event_refused);
    // Press 1 then release 0 is accepted and stores 0, so a second release is refused. After
    // transition 2, which is even, the release is refused as well.
    if (event.transition == 0 && s.last_transition[event.button] % 2 == 0) return fail(event_refused);
    if (post(s.button, EV_BUTTON, event) != 0) return -1;
    // Recorded only once the event is queued, so a refused or failed post does not alter how the
    // next release is judged.
    s.last_transition[event.button] = event.transition;
    return 0;
}
int Peek_button_event(ButtonEvent& out) {
    return peek(queues().button, out);
}
int Take_button_event(ButtonEvent& out) {
    return take(queues().button, EV_BUTTON, out);
}
void Flush_button_events() {
    flush(queues().button, EV_BUTTON);
}

int queue_repaint_event(const RepaintEvent& event) {
    EventQueues& s = queues();
    // Tested here because merging and inserting at the head both bypass post.
    if (!(s.enabled & EV_REPAINT)) return fail(event_refused);
    for (RepaintEvent& queued : s.repaint) {
        if (queued.window != event.window || queued.screen != event.screen) continue;
        queued.x1 = event.x1;
        queued.y1 = event.y1;
        queued.x2 = event.x2;
        queued.y2 = event.y2;
        // The exposed box grows to cover both: x from 10 to 20 merged with 15 to 40 gives 10 to
        // 40. The client box above is replaced, as only its newest position counts.
        if (event.ex1 < queued.ex1) queued.ex1 = event.ex1;
        if (event.ey1 < queued.ey1) queued.ey1 = event.ey1;
        if (event.ex2 > queued.ex2) queued.ex2 = event.ex2;
        if (event.ey2 > queued.ey2) queued.ey2 = event.ey2;
        queued.flags |= event.flags;
        return 0;
    }
    if (event.window == 0 && host_hooks().menu_mode_on()) {
        try {
            // Bypassing post means the pending bit has to be set by hand below.
            s.repaint.push_front(event);
        } catch (const std::bad_alloc&) {
            return fail(event_no_memory);
        }
        s.pending |= EV_REPAINT;
        return 0;
    }
    return post(s.repaint, EV_REPAINT, event);
}
int Peek_repaint_event(RepaintEvent& out) {
    return peek(queues().repaint, out);
}
int Take_repaint_event(RepaintEvent& out) {
    return take(queues().repaint, EV_REPAINT, out);
}
void Flush_repaint_events() {
    flush(queues().repaint, EV_REPAINT);
}

// The type argument is the parameter type, by value for integers and by const reference for
// structures; remove_cvref_t strips it to the stored type for the out parameters.
#define WINSYS_SIMPLE_KIND(name, member, bit, type)                                                          \
    int queue_##name##_event(type value) {                                                                   \
        return post(queues().member, bit, value);                                                            \
    }                                                                                                        \
    int Peek_##name##_event(std::remove_cvref_t<type>& out) {                                                \
        return peek(queues().member, out);                                                                   \
    }                                                                                                        \
    int Take_##name##_event(std::remove_cvref_t<type>& out) {                                                \
        return take(queues().member, bit, out);                                                              \
    }                                                                                                        \
    void Flush_##name##_events() {                                                                           \
        flush(queues().member, bit);                                                                         \
    }

// Only kinds that need nothing beyond post, peek, take and flush are made this way; a kind with a
// rule of its own is written out.
WINSYS_SIMPLE_KIND(gone, gone, EV_GONE, std::int32_t)
WINSYS_SIMPLE_KIND(res10, res10, EV_RES10, std::int32_t)
WINSYS_SIMPLE_KIND(keyin, keyin, EV_KEYIN, std::int32_t)
WINSYS_SIMPLE_KIND(res40, res40, EV_RES40, const Triple&)
WINSYS_SIMPLE_KIND(res80, res80, EV_RES80, const Triple&)
WINSYS_SIMPLE_KIND(iconic, iconic, EV_ICONIC, const IconicEvent&)
WINSYS_SIMPLE_KIND(res800, res800, EV_RES800, std::int32_t)
WINSYS_SIMPLE_KIND(timer, timer, EV_TIMER, std::int32_t)
WINSYS_SIMPLE_KIND(notice, notice, EV_NOTICE, const NoticeEvent&)
WINSYS_SIMPLE_KIND(command, command, EV_COMMAND, std::int32_t)
WINSYS_SIMPLE_KIND(res8000, res8000, EV_RES8000, std::int32_t)
WINSYS_SIMPLE_KIND(crossing, crossing, EV_CROSSING, const CrossingEvent&)
WINSYS_SIMPLE_KIND(external, external, EV_EXTERNAL, std::int32_t)
#undef WINSYS_SIMPLE_KIND

int Post_command_event(std::int32_t value) {
    return queue_command_event(value);
}
// The result is dropped, so a refusal shows only in errno.
void Post_external_event(std::int32_t value) {
    queue_external_event(value);
}

int queue_serial_event(const SerialEvent& event) {
    return post(queues().serial, EV_SERIAL, event);
}
int Peek_serial_event(SerialEvent& out) {
    return peek(queues().serial, out);
}
int Take_serial_event(SerialEvent& out) {
    // The buffer is released only after a successful take; a peek leaves it with the reader.
    if (take(queues().serial, EV_SERIAL, out) != 0) return -1;
    serial_release_buffer(out.port, out.buffer, out.count);
    return 0;
}
void Flush_serial_events() {
    flush(queues().serial, EV_SERIAL);
    serial_release_all(-1);
}

void Enable_event_kinds(std::uint32_t mask) {
    EventQueues& s = queues();
    s.enabled |= mask;
    if (mask & EV_CROSSING) s.crossing_reports = true;
}

void Disable_event_kinds(std::uint32_t mask) {
    // Done while the kinds are still enabled, so events already on their way are queued and then
    // flushed below.
    pump_and_deliver();
    EventQueues& s = queues();
    if (mask & EV_CROSSING) s.crossing_reports = false;
    s.enabled &= ~mask;
    // Kinds kept by the mask keep their pending bits too, so a wait for them still succeeds after
    // they are disabled.
    for (const std::uint32_t kind : event_kinds)
        if (mask & kind & ~EV_KEPT_BY_DISABLE) flush_kind(kind);
}

void Query_enabled_kinds(std::uint32_t& mask) {
    mask = queues().enabled;
}

int Query_pending_kinds(std::uint32_t& mask) {
    pump_and_deliver();
    mask = queues().pending;
    return 0;
}

// Stop is checked again after each round, so a request that came during the sleep wins over events
// delivered with it; those stay queued. A mask of 0 can never be met, and only an exception ends
// that wait.
int Await_event_kinds(std::uint32_t mask, std::uint32_t& pending) {
    give_way_to_stop();
    while (!(queues().pending & mask)) {
        wait_round(mask);
        give_way_to_stop();
    }
    pending = queues().pending;
    return 0;
}

int Await_first_kind(std::uint32_t mask, std::uint32_t& kind) {
    give_way_to_stop();
    while (!(queues().pending & mask)) {
        wait_round(mask);
        give_way_to_stop();
    }
    std::uint32_t both = queues().pending & mask;
    // A number ANDed with its two's complement negative keeps its lowest set bit: 0x1004 gives
    // 0x4, so a repaint is reported before a timer. The loop guarantees that both is not zero.
    kind = both & (~both + 1);
    return 0;
}

bool crossing_reports_on() {
    return queues().crossing_reports;
}

// Replaces this state only; buffers held by the serial readers are not released.
void reset_event_queues() {
    queues() = EventQueues{};
}

} // namespace winsys

// Event kinds and their queues.
//
// The application and the forms library never see host messages: the pump turns them into events,
// and every event goes into the queue of its kind. Each kind has one bit of a 32-bit mask. A kind
// must be enabled before its events are accepted; the pending mask tells which queues hold events;
// callers wait for a set of kinds and then take events kind by kind, oldest first.
//
// Every post, peek and take returns 0 on success and -1 with errno set on failure:
// event_no_event (2) for an empty queue, event_no_memory (12), event_refused (13) for a kind that is
// not enabled or a button release that follows no press. GUI thread only.
#pragma once

#include <array>
#include <cstdint>

namespace winsys {

inline constexpr std::uint32_t EV_KEY = 0x1;
inline constexpr std::uint32_t EV_BUTTON = 0x2;
inline constexpr std::uint32_t EV_REPAINT = 0x4;
inline constexpr std::uint32_t EV_GONE = 0x8;
inline constexpr std::uint32_t EV_RES10 = 0x10;
inline constexpr std::uint32_t EV_KEYIN = 0x20;
inline constexpr std::uint32_t EV_RES40 = 0x40;
inline constexpr std::uint32_t EV_RES80 = 0x80;
inline constexpr std::uint32_t EV_SERIAL = 0x200;
inline constexpr std::uint32_t EV_ICONIC = 0x400;
inline constexpr std::uint32_t EV_RES800 = 0x800;
inline constexpr std::uint32_t EV_TIMER = 0x1000;
inline constexpr std::uint32_t EV_NOTICE = 0x2000;
inline constexpr std::uint32_t EV_COMMAND = 0x4000;
inline constexpr std::uint32_t EV_RES8000 = 0x8000;
inline constexpr std::uint32_t EV_CROSSING = 0x10000;
inline constexpr std::uint32_t EV_EXTERNAL = 0x8000000;

/// Every kind there is, lowest bit first. Whatever walks the kinds or waits for all of them goes by
/// this list and the mask made from it, so a kind added above belongs here too.
inline constexpr std::array<std::uint32_t, 17> event_kinds{
    EV_KEY,    EV_BUTTON, EV_REPAINT, EV_GONE,   EV_RES10,   EV_KEYIN,   EV_RES40,    EV_RES80,   EV_SERIAL,
    EV_ICONIC, EV_RES800, EV_TIMER,   EV_NOTICE, EV_COMMAND, EV_RES8000, EV_CROSSING, EV_EXTERNAL};
/// The mask of every kind.
inline constexpr std::uint32_t EV_EVERY_KIND = [] {
    std::uint32_t mask = 0;
    for (const std::uint32_t kind : event_kinds)
        mask |= kind;
    return mask;
}();
static_assert([] {
    for (std::size_t i = 0; i < event_kinds.size(); ++i) {
        const std::uint32_t kind = event_kinds[i];
        if (kind == 0 || (kind & (kind - 1)) != 0) return false; // one bit each
        if (i > 0 && kind <= event_kinds[i - 1]) return false;   // ascending, no repeats
    }
    return true;
}());
/// Kinds that Disable_event_kinds leaves queued: crossings, which only their own reports switch,
/// and another process's wake, which the main loop must still see.
inline constexpr std::uint32_t EV_KEPT_BY_DISABLE = EV_CROSSING | EV_EXTERNAL;

/// errno values of the queue routines.
inline constexpr int event_no_event = 2;
inline constexpr int event_no_memory = 12;
inline constexpr int event_refused = 13;

/// First byte of a two-byte function-key event: key down, key up; the second byte is the key number.
inline constexpr std::int8_t function_key_down = -2;
inline constexpr std::int8_t function_key_up = -3;

/// Repaint flags: always set; moved and resized since the window's last repaint event.
inline constexpr std::int32_t repaint_always = 0x1;
inline constexpr std::int32_t repaint_moved = 0x10;
inline constexpr std::int32_t repaint_resized = 0x20;

/// Command value of the close request; form windows post form_command_base plus their number.
inline constexpr std::int32_t command_close_request = 0;
inline constexpr std::int32_t form_command_base = 77777;

/// Crossing what-codes.
inline constexpr std::int32_t crossing_entered = 1;
inline constexpr std::int32_t crossing_left = 2;
inline constexpr std::int32_t crossing_moved = 4;

struct ButtonEvent {
    std::int32_t window = 0, x = 0, y = 0;
    std::int32_t button = 0;     ///< 0 left, 1 middle, 2 right
    std::int32_t transition = 0; ///< 0..7, see buttons.hpp
    std::int32_t time = 0;       ///< milliseconds, the message time
};

struct RepaintEvent {
    std::int32_t window = 0, screen = 0;
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;     ///< client box, frame coordinates, inclusive
    std::int32_t ex1 = 0, ey1 = 0, ex2 = 0, ey2 = 0; ///< exposed box, window coordinates, x2/y2 exclusive
    std::int32_t flags = 0;                          ///< repaint_* bits
};

struct SerialEvent {
    std::int32_t port = 0, buffer = 0, count = 0;
};

struct IconicEvent {
    std::int32_t window = 0, iconic = 0; ///< 1 minimised, 0 restored
};

struct NoticeEvent {
    std::int32_t window = 0, code = 0;
};

struct CrossingEvent {
    std::int32_t window = 0, x = 0, y = 0;
    std::int32_t inside = 0; ///< 1 or 0
    std::int32_t what = 0;   ///< crossing_entered, crossing_left or crossing_moved
};

/// The three values of the reserved kinds 0x40 and 0x80.
using Triple = std::array<std::int32_t, 3>;

// ---- keyboard: a count (1 or 2) and two bytes ------------------------------------------------
// Peek and take copy min(count, keyboard buffer size) bytes into the keyboard buffer and give that
// number as the count.
int queue_key_event(int count, const std::uint8_t bytes[2]);
int Peek_key_event(int& count);
int Take_key_event(int& count);
void Flush_key_events();

/// Keeps the caller's keyboard receiving buffer; a negative size is stored as 0 and gives -1.
int Set_key_buffer(std::uint8_t* buffer, int size);
/// -1 when the size is 0, else the buffer and its size.
int Get_key_buffer(std::uint8_t*& buffer, int& size);

// ---- buttons ----------------------------------------------------------------------------------
/// While the full-screen menu mode is on, a press of a button other than the right one beeps when it
/// is outside window 0's client area (it is posted all the same). A release (transition 0) after an
/// even last transition of its button is refused.
int queue_button_event(const ButtonEvent& event);
int Peek_button_event(ButtonEvent& out);
int Take_button_event(ButtonEvent& out);
void Flush_button_events();

// ---- repaints: at most one queued event per window and screen ----------------------------------
/// A second event of the same window and screen merges into the queued one (new client box, union
/// of exposed boxes, flags ORed) and keeps its place; in the full-screen menu mode window 0's events
/// go to the head.
int queue_repaint_event(const RepaintEvent& event);
int Peek_repaint_event(RepaintEvent& out);
int Take_repaint_event(RepaintEvent& out);
void Flush_repaint_events();

int queue_gone_event(std::int32_t window);
int Peek_gone_event(std::int32_t& window);
int Take_gone_event(std::int32_t& window);
void Flush_gone_events();

int queue_res10_event(std::int32_t value);
int Peek_res10_event(std::int32_t& value);
int Take_res10_event(std::int32_t& value);
void Flush_res10_events();

/// Enter in the key-in box: the length of the line now in the key-in buffer.
int queue_keyin_event(std::int32_t length);
int Peek_keyin_event(std::int32_t& length);
int Take_keyin_event(std::int32_t& length);
void Flush_keyin_events();

int queue_res40_event(const Triple& values);
int Peek_res40_event(Triple& values);
int Take_res40_event(Triple& values);
void Flush_res40_events();

int queue_res80_event(const Triple& values);
int Peek_res80_event(Triple& values);
int Take_res80_event(Triple& values);
void Flush_res80_events();

/// Taking a serial event copies its bytes into the port's receiving buffer and frees the reader's
/// buffer; flushing frees every buffer of every open port, dropping their bytes (see serial.hpp).
int queue_serial_event(const SerialEvent& event);
int Peek_serial_event(SerialEvent& out);
int Take_serial_event(SerialEvent& out);
void Flush_serial_events();

int queue_iconic_event(const IconicEvent& event);
int Peek_iconic_event(IconicEvent& out);
int Take_iconic_event(IconicEvent& out);
void Flush_iconic_events();

int queue_res800_event(std::int32_t value);
int Peek_res800_event(std::int32_t& value);
int Take_res800_event(std::int32_t& value);
void Flush_res800_events();

int queue_timer_event(std::int32_t timer);
int Peek_timer_event(std::int32_t& timer);
int Take_timer_event(std::int32_t& timer);
void Flush_timer_events();

int queue_notice_event(const NoticeEvent& event);
int Peek_notice_event(NoticeEvent& out);
int Take_notice_event(NoticeEvent& out);
void Flush_notice_events();

/// Command values: a menu command, command_close_request, or form_command_base plus a window number.
int queue_command_event(std::int32_t value);
int Post_command_event(std::int32_t value);
int Peek_command_event(std::int32_t& value);
int Take_command_event(std::int32_t& value);
void Flush_command_events();

int queue_res8000_event(std::int32_t value);
int Peek_res8000_event(std::int32_t& value);
int Take_res8000_event(std::int32_t& value);
void Flush_res8000_events();

/// Crossing and external events are not emptied by Disable_event_kinds; flush them directly.
int queue_crossing_event(const CrossingEvent& event);
int Peek_crossing_event(CrossingEvent& out);
int Take_crossing_event(CrossingEvent& out);
void Flush_crossing_events();

/// Another process woke the program.
int queue_external_event(std::int32_t value);
void Post_external_event(std::int32_t value);
int Peek_external_event(std::int32_t& value);
int Take_external_event(std::int32_t& value);
void Flush_external_events();

/// Thrown by the waits below while a request to end the program is pending (platform's
/// stop_request.hpp): every loop nested in the main loop gives way to it, and the main loop, which
/// catches it, takes the request and ends the program.
struct StopRequested {
    int signal = 0;
};

// ---- masks and waiting (those with a result give 0) ---------------------------------------------
/// ORs the mask into the enabled kinds; EV_CROSSING also switches crossing reports on.
void Enable_event_kinds(std::uint32_t mask);
/// Pumps once, clears the mask's bits and empties the queues of its kinds in ascending order, but
/// for those of EV_KEPT_BY_DISABLE; EV_CROSSING switches crossing reports off.
void Disable_event_kinds(std::uint32_t mask);
void Query_enabled_kinds(std::uint32_t& mask);
/// Pumps once, then gives the pending kinds.
int Query_pending_kinds(std::uint32_t& mask);
/// Waits until a kind of the mask is pending and gives every pending kind. Returns at once, without
/// pumping, when one already is. The wait blocks in the host until a message arrives, a held mouse
/// press can no longer combine, or a software timer is due. Throws StopRequested, before looking
/// at the queues, while a stop request is pending.
int Await_event_kinds(std::uint32_t mask, std::uint32_t& pending);
/// The same wait; gives only the lowest set bit of mask AND pending.
int Await_first_kind(std::uint32_t mask, std::uint32_t& kind);

/// Whether pointer crossings are reported (EV_CROSSING enabled).
bool crossing_reports_on();

/// Empties every queue and clears all masks, the keyboard buffer and the release filter (tests).
void reset_event_queues();

} // namespace winsys

/*
 * Drives a six-axis input device over a serial line and turns its packets into motion and button
 * input for the motion loop. spaceball_read takes received bytes, spaceball_feed cuts them into
 * packets at CR, and spaceball_parse_packet undoes the escapes and calls the handlers that
 * spaceball_init installs before it opens the port. Data comes by request: the data handlers ask
 * for the next packet, and spaceball_request_data starts or revives that chain. Port records and
 * handlers share one static state, and waiting for a reply keeps reading the line, so handlers can
 * run in the middle of another command.
 */
#include "pn/motion/spaceball.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "base/format.hpp"
#include "base/number_text.hpp"
#include "base/status.hpp"
#include "platform/clock.hpp"
#include "platform/host/serial_line.hpp"
#include "pn/motion/motion_engine.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_timer.hpp"
#include "winsys/events.hpp"
#include "winsys/serial.hpp"
#include "winsys/timers.hpp"

namespace {

using namespace motion_pending;
using bytes = std::vector<std::uint8_t>;

// CR ends a packet and XON and XOFF are flow control, so inside an escaped packet these travel as
// a caret and a substitute byte; the caret itself must then be escaped too.
constexpr std::uint8_t cr = 0x0D, lf = 0x0A, xon = 0x11, xoff = 0x13, caret = '^';
/// The escaped output is written in parts of at most this many bytes.
constexpr std::size_t transmit_part = 254;
/// Pause between looks at the line while waiting for a reply.
constexpr int reply_poll_ms = 100;
/// The rate command sent after the greeting.
const bytes rate_command = {'P', 0x1F, 0x10, 0x00, '2', cr};

spaceball_state& S() {
    return spaceball_globals();
}

// Guards the indexing of the port arrays, since port numbers can come from the environment and may
// be negative or too large.
bool valid_port(int port) {
    return port >= 0 && port < spaceball_port_count;
}

void report(const std::string& text) {
    base::print_status("\n%s\n", text.c_str());
}

// Passes the characters on as raw bytes; the text must carry its own closing CR, because nothing
// here adds one.
int send_text(int port, const std::string& text, bool escape = false) {
    return spaceball_send(port, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                          escape);
}

/// Asks the device for its next data packet and notes when.
void ask_for_data(int port) {
    // A failed send leaves data_asked and its time untouched, so a request that never left is not
    // waited for.
    if (send_text(port, "d\r") != 0) return;
    spaceball_port& p = S().ports[std::size_t(port)];
    p.data_asked = true;
    p.data_asked_ms = platform::now_ms();
}

// Goes to the message handler, not the error handler, so during the greeting wait it passes
// through watch_greeting like any other text.
void invalid_packet(int port) {
    if (S().handlers.message) S().handlers.message(port, "Spaceball Error: Invalid packet received.");
}

// The high byte comes first and the cast to 16 bits restores the sign: FF FE becomes 0xFFFE, which
// is -2.
int be16(const std::uint8_t* p) {
    return std::int16_t(std::uint16_t(p[0] << 8 | p[1]));
}

/// Waits up to ms milliseconds of the program's clock for a reply flag, reading the line meanwhile.
int wait_reply(int port, bool spaceball_port::*flag, int ms) {
    // The caller clears the flag before calling. The flag is tested after each read and before the
    // deadline, so a reply found on the last look still counts. Packets other than the awaited one
    // are parsed here as well, and their handlers run before this returns.
    const std::uint64_t deadline = platform::now_ms() + std::uint64_t(ms);
    for (;;) {
        std::uint32_t pending = 0;
        winsys::Query_pending_kinds(pending);
        if (pending & winsys::EV_SERIAL) spaceball_read(port);
        if (S().ports[std::size_t(port)].*flag) return 0;
        if (platform::now_ms() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(reply_poll_ms));
    }
}

// Stands in for the message handler while wait_greeting runs. It only records which greeting lines
// have come; the text still goes on to the saved handler, so the user sees it.
void watch_greeting(int port, const std::string& text) {
    spaceball_port& p = S().ports[std::size_t(port)];
    if (text.compare(0, 18, "@1 Spaceball alive") == 0)
        p.alive_seen = true;
    else if (text.compare(0, 17, "@1 Spaceball sick") == 0)
        p.sick_seen = true;
    else if (text.compare(0, 2, "@2") == 0)
        p.second_greeting_seen = true;
    if (S().handlers.saved) S().handlers.saved(port, text);
}

// Succeeds once both the alive line and the @2 line have been seen, in either order. A sick line
// or the timer running out gives -1. The message handler is swapped for the duration, so every way
// out has to put the saved one back.
int wait_greeting(int port, int ticks) {
    auto& h = S().handlers;
    h.saved = h.message;
    h.message = watch_greeting;
    int timer = -1;
    if (winsys::Arm_timer(ticks, 0, timer) != 0) {
        h.message = h.saved;
        h.saved = nullptr;
        return -1;
    }
    const spaceball_port& p = S().ports[std::size_t(port)];
    int result = 0;
    for (;;) {
        std::uint32_t pending = 0;
        winsys::Await_event_kinds(winsys::EV_SERIAL | winsys::EV_TIMER, pending);
        bool expired = false;
        std::int32_t t = 0;
        while ((pending & winsys::EV_TIMER) && winsys::Take_timer_event(t) == 0)
            if (t == timer) expired = true;
        if (expired) {
            result = -1;
            // An expired one-shot timer is marked as gone so that the common exit below does not
            // disarm it.
            timer = -1;
            break;
        }
        if (pending & winsys::EV_SERIAL) spaceball_read(port);
        // Sick is tested first and also decides the result, so a device that reports both alive
        // and sick is refused.
        if (p.sick_seen || (p.alive_seen && p.second_greeting_seen)) {
            result = p.sick_seen ? -1 : 0;
            break;
        }
    }
    if (timer >= 0) winsys::Disarm_timer(timer);
    h.message = h.saved;
    h.saved = nullptr;
    return result;
}

void on_text(int, const std::string& text) {
    report(text);
}

// Each button packet is answered with a command before anything else, even when there is no motion
// input to store it. A word with bit 0x80 set asks the device to zero itself and is not queued;
// other words wait in button_events for the motion loop.
void on_button(int port, int word) {
    motion_input* in = motion_input_ptr();
    send_text(port, "Bc\r");
    if (!in) return;
    if (word & 0x80) {
        send_text(port, "Z\r");
        return;
    }
    // The count is also the next free slot, so this test keeps the write inside the array. A press
    // that finds the queue full is dropped and the device gets a different command instead.
    if (in->button_event_count < button_queue_limit) {
        in->button_events[in->button_event_count++] = std::int16_t(word);
        in->pending |= buttons;
    } else {
        send_text(port, "Boo\r");
    }
}

/// Clears the components the axis lock of encircle motion and normal motion keep from the engine.
void apply_axis_lock(motion_input& in) {
    // Works on the accumulated totals, so a locked component is wiped after each packet and cannot
    // build up. Modes 1 to 3 first look at the axis: 0 and 2 have their own rules, and other axes
    // fall through to the rule of the mode. Mode 1 with axis 1, for example, leaves only t[0] and
    // r[1].
    auto& t = in.device_trans;
    auto& r = in.device_rot;
    const int mode = in.axis_lock_mode, axis = in.axis_lock_axis;
    if (mode == 0) {
        r[2] = 0;
    } else if (mode <= 3 && axis == 0) {
        r[2] = 0;
        t[2] = 0;
    } else if (mode <= 3 && axis == 2) {
        t[1] = 0;
    } else if (mode == 1) {
        t[2] = r[2] = r[0] = t[1] = 0;
    } else if (mode == 2) {
        t[2] = r[1] = t[0] = r[2] = 0;
    } else if (mode == 3) {
        t[2] = r[1] = t[0] = 0;
    }
}

// Adds one packet to the motion input and, if the loop is free, starts device motion. The next
// packet is requested first, so the chain goes on even when there is no motion input.
void on_data(int port, int period, const std::array<int, 3>& t, const std::array<int, 3>& r) {
    ask_for_data(port);
    motion_input* in = motion_input_ptr();
    if (!in) return;
    const std::uint32_t n = ++in->data_count;
    // Without averaging, each reading is weighted by its period and summed: period 50 and reading
    // 10 add 500, or -500 for the third translation, whose sign is reversed. The first packet
    // takes this path in both cases, as there is no earlier value to average with.
    if (!in->push_time_averaging || n < 2) {
        for (int i = 0; i < 3; ++i) {
            in->device_trans[std::size_t(i)] += double(period) * t[std::size_t(i)] * (i == 2 ? -1 : 1);
            in->device_rot[std::size_t(i)] += double(period) * r[std::size_t(i)];
        }
    } else {
        // Running mean: the old value keeps (n-1)/n of its weight and the new reading gets 1/n. At
        // the fourth packet the old value counts 0.75 and the new one 0.25, scaled by
        // spaceball_average_factor.
        const double k = double(n - 1) / n;
        for (int i = 0; i < 3; ++i) {
            const double sign = i == 2 ? -1 : 1;
            in->device_trans[std::size_t(i)] = in->device_trans[std::size_t(i)] * k +
                                               sign * spaceball_average_factor * t[std::size_t(i)] / n;
            in->device_rot[std::size_t(i)] =
                in->device_rot[std::size_t(i)] * k + spaceball_average_factor * r[std::size_t(i)] / n;
        }
    }
    apply_axis_lock(*in);
    auto& loop = motion_timer_globals();
    // Only an idle or updating loop with no other motion under way is switched to device motion.
    // In other states the packet has still been added to the totals above, but the timer is left
    // alone.
    if ((loop.loop_state == loop_idle || loop.loop_state == loop_updating) &&
        in->motion_kind == motion_none) {
        if (loop.loop_state == loop_updating) motion_timer_disarm();
        // The settle time is taken off the update period; a period no longer than that would give
        // zero or less, so the timer is armed for at least one tick.
        const int wait = period_ticks(in->motion_update_period) - device_settle_ticks;
        motion_timer_arm(wait <= 0 ? 1 : wait);
        in->pending |= device_data;
        motion_loop_state_set(loop_device_motion);
    }
}

// A ball at rest keeps the request chain alive but neither counts as data nor starts the motion
// loop.
void on_zero_data(int port, int) {
    ask_for_data(port);
}

void parse_data(int port, std::span<const std::uint8_t> p) {
    auto& h = S().handlers;
    const spaceball_port& sp = S().ports[std::size_t(port)];
    if (!h.data && !h.zero_data) return;
    // One type byte and two period bytes, then six bytes for each part that is switched on: 15
    // with both, 9 with one. The flags come from the device's mode reply, so they have to match
    // its current mode.
    const std::size_t expected = 3 + (sp.translation_on ? 6 : 0) + (sp.rotation_on ? 6 : 0);
    if (p.size() != expected) {
        invalid_packet(port);
        return;
    }
    // Cleared only for a packet of the right length. After a bad one the request still counts as
    // open, and spaceball_request_data repeats it once the reply wait has passed. It must precede
    // the handlers, which set it again by asking for the next packet.
    S().ports[std::size_t(port)].data_asked = false;
    const int period = int(std::uint16_t(p[1] << 8 | p[2]));
    std::array<int, 3> t{}, r{};
    std::size_t at = 3;
    if (sp.translation_on) {
        for (int i = 0; i < 3; ++i, at += 2)
            t[std::size_t(i)] = be16(&p[at]);
    }
    if (sp.rotation_on) {
        for (int i = 0; i < 3; ++i, at += 2)
            r[std::size_t(i)] = be16(&p[at]);
    }
    // Magnitudes are summed so that opposite readings such as 5 and -5 do not cancel and pass for
    // a ball at rest.
    int sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += std::abs(t[std::size_t(i)]) + std::abs(r[std::size_t(i)]);
    if (sum <= 0) {
        if (h.zero_data) h.zero_data(port, period);
    } else if (h.data) {
        h.data(port, period, t, r);
    }
}

/// Sets a translation or rotation flag from a mode letter; false for a letter that is none of them.
bool mode_letter(std::uint8_t c, bool& flag) {
    // X is accepted but leaves the flag as it was, so a reply can report one part without changing
    // the other.
    if (c == 'L' || c == 'P' || c == 'S')
        flag = true;
    else if (c == 'N')
        flag = false;
    else if (c != 'X')
        return false;
    return true;
}

void parse_mode(int port, std::span<const std::uint8_t> p) {
    spaceball_port& sp = S().ports[std::size_t(port)];
    // Set before the length check, so even a malformed reply ends the wait in
    // spaceball_close_port.
    sp.mode_reply_seen = true;
    if (p.size() != 6) {
        invalid_packet(port);
        return;
    }
    if (!mode_letter(p[1], sp.translation_on)) invalid_packet(port);
    if (!mode_letter(p[2], sp.rotation_on)) invalid_packet(port);
    const std::string_view third = "VDAX", fourth = "LRX", fifth = "ABX";
    if (third.find(char(p[3])) == std::string_view::npos) invalid_packet(port);
    if (fourth.find(char(p[4])) == std::string_view::npos) invalid_packet(port);
    if (fifth.find(char(p[5])) == std::string_view::npos) invalid_packet(port);
}

// Each byte after the E is an error number, and the device is asked to explain them one at a time.
// When no explanation arrives within the reply wait, the bare number is reported instead. The
// handler is tested again after the wait because other packets are handled during it.
void parse_errors(int port, std::span<const std::uint8_t> p) {
    if (!S().handlers.error) return;
    const bytes numbers(p.begin() + 1, p.end());
    for (const std::uint8_t c : numbers) {
        const std::uint8_t request[3] = {'h', c, cr};
        spaceball_send(port, request, true);
        S().ports[std::size_t(port)].help_reply_seen = false;
        if (wait_reply(port, &spaceball_port::help_reply_seen, spaceball_reply_wait_ms) != 0 &&
            S().handlers.error)
            S().handlers.error(port, base::format("Spaceball Error Number %d", int(c)));
    }
}

} // namespace

spaceball_state& spaceball_globals() {
    static spaceball_state state;
    return state;
}

// Ports are closed while their records and mappings still exist, because closing sends a last
// command and waits for its reply. Only devices mapped through spaceball_map_port are unmapped;
// environment settings stay in force.
void spaceball_reset_state() {
    spaceball_close_all();
    for (int port = 0; port < spaceball_port_count; ++port)
        if (!S().mapped[std::size_t(port)].empty()) platform::set_serial_device(port, "");
    S() = spaceball_state{};
}

void spaceball_map_port(int port, const std::string& device) {
    if (!valid_port(port)) return;
    S().mapped[std::size_t(port)] = device;
    platform::set_serial_device(port, device);
}

// A mapping made by the program is found first, then the environment variable, whose number is one
// higher than the port: port 0 looks at the one ending in 1. A variable set to nothing counts as
// unmapped.
bool spaceball_port_mapped(int port) {
    if (!valid_port(port)) return false;
    if (!S().mapped[std::size_t(port)].empty()) return true;
    const std::string variable = base::format("PANOSCOPE_COM%d", port + 1);
    const char* value = std::getenv(variable.c_str());
    return value && *value;
}

// Returns 0 when all bytes were handed to the window layer and -1 for a bad or closed port, a line
// that stays blocked or a failed write. A long command goes out in parts, so on failure the
// earlier parts may already have left.
int spaceball_send(int port, std::span<const std::uint8_t> data, bool escape) {
    if (!valid_port(port) || !S().ports[std::size_t(port)].open) return -1;
    bytes out;
    out.reserve(data.size() * 2);
    auto flush = [&]() {
        if (out.empty()) return 0;
        // The previous command must have left before the next one goes; a line held by XOFF fails.
        if (!winsys::Wait_serial_write(port, spaceball_write_wait_ms)) return -1;
        const int r = winsys::Write_serial_port(port, out.data(), int(out.size()));
        out.clear();
        return r == 0 ? 0 : -1;
    };
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint8_t b = data[i];
        const bool last = i + 1 == data.size();
        // The last byte is sent raw, since it is the CR that ends the command. An inner CR, 0x0D,
        // becomes caret and 0x4D. Both bytes are added before the size test, so a pair is never
        // split between two writes.
        if (escape && !last && (b == cr || b == xon || b == xoff || b == caret)) {
            out.push_back(caret);
            out.push_back(std::uint8_t(b | 0x40));
        } else {
            out.push_back(b);
        }
        if (out.size() > transmit_part && flush() != 0) return -1;
    }
    return flush();
}

// Accepts any division of the stream: a packet may arrive over several calls, and one call may
// hold several packets. An unfinished tail waits in the port's packet buffer until the CR arrives.
void spaceball_feed(int port, std::span<const std::uint8_t> data) {
    if (!valid_port(port)) return;
    spaceball_port& p = S().ports[std::size_t(port)];
    std::size_t start = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint8_t b = data[i];
        // Skips stray CR and LF between packets, such as the LF of a CR LF pair. Once bytes of a
        // packet are held, or one is being dropped, a CR has to be seen as its end instead.
        if (i == start && p.packet_fill == 0 && !p.packet_overflow && (b == cr || b == lf)) {
            start = i + 1;
            continue;
        }
        if (b != cr) continue;
        const std::span<const std::uint8_t> segment = data.subspan(start, i - start);
        start = i + 1;
        // This CR ends the overlong packet, whose last piece is thrown away as well; the next byte
        // starts a fresh packet.
        if (p.packet_overflow) {
            p.packet_overflow = false;
            p.packet_fill = 0;
            continue;
        }
        bytes packet(p.packet.begin(), p.packet.begin() + p.packet_fill);
        packet.insert(packet.end(), segment.begin(), segment.end());
        // The packet is copied out and the buffer emptied before parsing, because a handler that
        // waits for a reply can come back into this routine for the same port.
        p.packet_fill = 0;
        if (!packet.empty()) spaceball_parse_packet(port, packet);
    }
    const std::size_t rest = data.size() - start;
    if (rest == 0 || p.packet_overflow) return;
    if (std::size_t(p.packet_fill) + rest > p.packet.size()) {
        // Too long for any packet the device sends: dropped up to the next CR.
        p.packet_overflow = true;
        p.packet_fill = 0;
        return;
    }
    std::copy(data.begin() + std::ptrdiff_t(start), data.end(), p.packet.begin() + p.packet_fill);
    p.packet_fill += int(rest);
}

// Takes at most one event: -1 means there was none or its port is not open, 0 that one was taken,
// even if it belonged to another port or held no bytes.
int spaceball_read(int port) {
    winsys::SerialEvent e;
    if (winsys::Take_serial_event(e) != 0) return -1;
    if (e.port != port) return 0;
    if (!valid_port(port) || !S().ports[std::size_t(port)].open) return -1;
    if (e.count <= 0 || e.buffer < 0 || e.buffer > 1) return 0;
    const auto& buffer = S().ports[std::size_t(port)].receive[std::size_t(e.buffer)];
    const std::size_t n = std::min<std::size_t>(std::size_t(e.count), buffer.size());
    // The bytes are copied because parsing may wait for a reply and read further events before
    // this block has been fully worked through.
    const bytes copy(buffer.begin(), buffer.begin() + std::ptrdiff_t(n));
    spaceball_feed(port, copy);
    return 0;
}

void spaceball_parse_packet(int port, std::span<std::uint8_t> packet) {
    if (!valid_port(port) || packet.empty()) return;
    bytes p;
    p.reserve(packet.size());
    for (std::size_t i = 0; i < packet.size(); ++i) {
        if (packet[i] == caret && i + 1 < packet.size()) {
            // Reverses the escape of spaceball_send: caret and 0x4D give 0x4D & 0x1F, which is
            // 0x0D. A doubled caret needs its own case, as the mask would turn it into 0x1E. A
            // caret at the very end has no partner and is kept as it is.
            const std::uint8_t next = packet[++i];
            p.push_back(next == caret ? caret : std::uint8_t(next & 0x1F));
        } else {
            p.push_back(packet[i]);
        }
    }
    auto& h = S().handlers;
    const std::string text(p.begin(), p.end());
    switch (p[0]) {
    case '@':
        if (h.message) h.message(port, text);
        break;
    case '?':
        if (h.message) h.message(port, "Spaceball Error: Invalid packet sent.");
        break;
    case 'D':
        parse_data(port, p);
        break;
    case 'E':
        parse_errors(port, p);
        break;
    case 'H':
        if (!h.error || p.size() != 3) break;
        S().ports[std::size_t(port)].help_reply_seen = true;
        h.error(port, base::format("Spaceball Error %d: %s", int(std::int8_t(p[1])), text.substr(2).c_str()));
        break;
    case 'K':
        if (!h.button) break;
        if (p.size() != 3) {
            invalid_packet(port);
            break;
        }
        // Five bits of the first byte and four of the second form one word: 0x48 and 0x41 give
        // 0x80 | 0x01 = 0x81. Zero means no button is down and is not passed on.
        if (const int word = ((p[1] & 0x1F) << 4) | (p[2] & 0x0F)) h.button(port, word);
        break;
    case 'M':
        parse_mode(port, p);
        break;
    default:
        break;
    }
}

// Opens the port, resets the device and waits for its greeting before any setting is sent. An open
// error is returned unchanged, so that spaceball_init can tell a port in use from a silent device;
// other failures give -1 and leave the port closed.
int spaceball_reset_port(int port) {
    if (!valid_port(port)) return -1;
    if (!spaceball_port_mapped(port)) return -1;
    spaceball_port& p = S().ports[std::size_t(port)];
    const int opened =
        winsys::Open_serial_port(port, p.receive[0].data(), p.receive[1].data(), spaceball_buffer_size);
    if (opened != 0) return opened;
    p.open = true;
    p.packet_fill = 0;
    p.packet_overflow = false;
    const std::uint8_t on = xon;
    spaceball_send(port, std::span(&on, 1), false);
    send_text(port, "@RESET\r");
    // Greetings of an earlier session are forgotten here; otherwise wait_greeting could succeed
    // without an answer to this reset.
    p.alive_seen = p.second_greeting_seen = p.sick_seen = false;
    if (wait_greeting(port, spaceball_greeting_ticks) != 0) {
        winsys::Close_serial_port(port);
        p.open = false;
        return -1;
    }
    send_text(port, "CB\r");
    spaceball_send(port, rate_command, true);
    const std::uint8_t null_region[3] = {'N', 0x14, cr};
    spaceball_send(port, null_region, false);
    const std::uint8_t trans_feel[4] = {'F', 'T', 0x00, cr};
    const std::uint8_t rotate_feel[4] = {'F', 'R', 0x00, cr};
    spaceball_send(port, trans_feel, true);
    spaceball_send(port, rotate_feel, true);
    // The device's mode reply switches the translation and rotation flags on in parse_mode, and
    // parse_data depends on them for the packet length.
    send_text(port, "MSSV\r");
    return 0;
}

// Handlers are installed before the port is opened because the greeting already arrives through
// them. Without a motion input they stay installed but no port is opened. Otherwise device_ok
// records the outcome, and each outcome is reported to the user.
void spaceball_init() {
    auto& h = S().handlers;
    h.button = on_button;
    h.error = on_text;
    h.message = on_text;
    h.data = on_data;
    h.zero_data = on_zero_data;
    h.saved = nullptr;
    // The window layer starts from four closed ports (one still open is closed there), then the
    // driver's own record of each port starts afresh.
    winsys::Reset_serial_ports();
    for (auto& p : S().ports)
        p = spaceball_port{};
    motion_input* in = motion_input_ptr();
    if (!in) return;
    const int port = in->device_port;
    if (!valid_port(port)) {
        // A number that names no port: nothing is opened, and the failure names the number given.
        in->device_ok = 0;
        report(base::format("Spaceball did not respond on COM %d.", port + 1));
        return;
    }
    if (!spaceball_port_mapped(port)) {
        // Nothing was sent anywhere: the device is looked for only on a port mapped to a device.
        in->device_ok = 0;
        report(base::format("No Spaceball looked for: COM %d is mapped to no serial device.", port + 1));
        return;
    }
    const int r = spaceball_reset_port(port);
    if (r != 0) {
        in->device_ok = 0;
        if (r == EACCES || r == EBUSY)
            report(base::format("COM %d already in use. Spaceball did not respond.", port + 1));
        else
            report(base::format("Spaceball did not respond on COM %d.", port + 1));
        return;
    }
    in->device_ok = 1;
    report("Spaceball initialized.");
}

// Closes the ports, reads the port number from the environment again and starts over. Pending
// input, key times and motion totals are cleared, so nothing gathered from the old session moves
// the view afterwards.
void spaceball_reinit() {
    motion_input* in = motion_input_ptr();
    if (!in) return;
    spaceball_close_all();
    in->device_port = spaceball_port_from_environment();
    in->pending = 0;
    in->device_trans = {};
    in->device_rot = {};
    in->key_trans_time = {};
    in->key_rot_time = {};
    in->data_count = 0;
    in->device_ok = 0;
    in->button_event_count = 0;
    in->motion_kind = motion_none;
    in->held_key_count = 0;
    in->key_motion_pending = 0;
    spaceball_init();
}

// Closes the device's own port first, then whatever else is still open; the second call skips
// ports already closed.
void spaceball_close() {
    motion_input* in = motion_input_ptr();
    if (!in || !in->device_ok) return;
    spaceball_close_port(in->device_port);
    spaceball_close_all();
}

int spaceball_close_port(int port) {
    if (!valid_port(port) || !S().ports[std::size_t(port)].open) return 0;
    send_text(port, "MNN\r");
    // The reply can only be noticed by the reads inside wait_reply, so clearing the flag after
    // sending loses nothing. The port is closed whether or not the reply comes.
    S().ports[std::size_t(port)].mode_reply_seen = false;
    wait_reply(port, &spaceball_port::mode_reply_seen, spaceball_reply_wait_ms);
    winsys::Close_serial_port(port);
    S().ports[std::size_t(port)].open = false;
    return 0;
}

void spaceball_close_all() {
    for (int port = 0; port < spaceball_port_count; ++port)
        if (S().ports[std::size_t(port)].open) spaceball_close_port(port);
}

// Meant to be called repeatedly. With no request open it sends one; while one is open it returns
// until the reply wait has passed.
void spaceball_request_data() {
    motion_input* in = motion_input_ptr();
    if (!in || !valid_port(in->device_port)) return;
    const spaceball_port& p = S().ports[std::size_t(in->device_port)];
    // Each packet asks for the next one itself; a request of every pass on top of that would
    // have the device answer ever more of them. A request that went unanswered is sent again, but
    // not while serial data waits to be read: after a command that kept the loop away longer than
    // the reply wait, the reply is most likely in it, and a second request would stay in flight
    // beside the first from then on.
    if (p.data_asked) {
        if (platform::now_ms() - p.data_asked_ms < std::uint64_t(spaceball_reply_wait_ms)) return;
        std::uint32_t pending = 0;
        winsys::Query_pending_kinds(pending);
        if (pending & winsys::EV_SERIAL) return;
    }
    ask_for_data(in->device_port);
}

// N takes only a value, while other letters become the second byte of an F command: T and 5 give
// F, T, 5, CR. The value is cut to one byte, and escaping is on because it may equal a control
// byte; 13 would otherwise end the command early.
void spaceball_send_setting(char which, int value) {
    motion_input* in = motion_input_ptr();
    if (!in || !in->device_ok) return;
    bytes command;
    if (which == 'N')
        command = {'N', std::uint8_t(value), cr};
    else
        command = {'F', std::uint8_t(which), std::uint8_t(value), cr};
    spaceball_send(in->device_port, command, true);
}

int spaceball_reset(int) {
    motion_device_command(motion_command::engine_flag | motion_command::reset_device, 0);
    return 1;
}

// The variable counts ports from one, the program from zero: "3" gives 2. Unset or non-numeric
// text gives port 0. "0" gives -1, which spaceball_init rejects and reports as COM 0.
int spaceball_port_from_environment() {
    const char* text = std::getenv("PN_6_AXIS_DEV_PORT");
    if (!text) return 0;
    const auto number = base::parse_int_prefix(text);
    if (!number) return 0;
    // The number as a report can show it: a port number held in an int, less one.
    constexpr std::int64_t lowest = std::numeric_limits<int>::min() + std::int64_t(1);
    // Clamping before subtracting one keeps the result within int, and the upper limit leaves room
    // for the port + 1 in the reports.
    return int(std::clamp<std::int64_t>(*number, lowest, std::numeric_limits<int>::max()) - 1);
}

finish_annotation_hooks& finish_hooks() {
    static finish_annotation_hooks hooks;
    return hooks;
}

// Does nothing unless both hooks are set, and a pick that finds no annotation removes nothing; the
// return value is 1 in all cases.
int finish(int) {
    const finish_annotation_hooks& hooks = finish_hooks();
    if (!hooks.locate || !hooks.remove) return 1;
    annotation* picked = hooks.locate(finish_group, finish_prompt);
    // The annotation leaves the view with its group, as users expect of a delete.
    if (picked) hooks.remove(finish_group, picked, 1);
    return 1;
}

int nofinish(int) {
    return 1;
}

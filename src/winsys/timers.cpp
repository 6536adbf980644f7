/*
 * Keeps the timer slots in one static table and folds their deadlines into a single wake-up time,
 * which waiting code reads so as not to sleep past it. At that time the due slots queue events,
 * one-shot slots are freed, repeating ones get a new deadline, and the wake-up is set again from
 * what remains. Delays run the same servicing between waits, so other timers and messages go on
 * being handled.
 */
#include "winsys/timers.hpp"

#include <array>

#include "winsys/buttons.hpp"
#include "winsys/events.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/serial.hpp"

namespace winsys {
namespace {

// As the largest value it loses every less-than comparison, so code taking the earliest deadline
// needs no separate case for an unset wake-up.
inline constexpr std::uint64_t no_wakeup = UINT64_MAX;

struct SoftTimer {
    bool in_use = false;
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
    bool repeat = false;
};

struct TimerTable {
    std::array<SoftTimer, timer_slots> slots{};
    int count = 0;                      ///< one more than the highest slot in use
    std::uint64_t armed_at = no_wakeup; ///< when the shared wake-up is due
};

TimerTable& table() {
    static TimerTable t;
    return t;
}

std::uint64_t period_of(int ticks) {
    std::uint64_t ms = ticks > 0 ? ticks_to_ms(static_cast<std::uint64_t>(ticks)) : 0;
    return ms < 1 ? 1 : ms;
}

std::uint64_t earliest_deadline() {
    TimerTable& t = table();
    std::uint64_t earliest = no_wakeup;
    for (int i = 0; i < t.count; ++i)
        if (t.slots[i].in_use && t.slots[i].deadline < earliest) earliest = t.slots[i].deadline;
    return earliest;
}

// Slots below count can be free too, so the scans also test in_use.
void free_slot(int i) {
    TimerTable& t = table();
    t.slots[i] = SoftTimer{};
    if (i == t.count - 1) t.count = i;
}

/// One round of a delay: block until the delay ends or something else needs the GUI thread.
void delay_round(std::uint64_t end) {
    std::uint64_t deadline = end;
    if (timer_wakeup_deadline() < deadline) deadline = timer_wakeup_deadline();
    if (pending_button_deadline() < deadline) deadline = pending_button_deadline();
    host_hooks().wait_message(deadline);
    service_timers();
    deliver_serial_data();
    host_hooks().pump_messages();
    resolve_pending_button();
}

} // namespace

int Arm_timer(int ticks, int repeat, int& timer) {
    TimerTable& t = table();
    std::uint64_t now = tick_count();
    if (!host_hooks().frame_exists()) return -1;
    int slot = 0;
    while (slot < t.count && t.slots[slot].in_use)
        ++slot;
    if (slot >= timer_slots) return -1;
    if (slot == t.count) ++t.count;
    SoftTimer& s = t.slots[slot];
    s.in_use = true;
    s.period = period_of(ticks);
    s.repeat = repeat != 0;
    s.deadline = s.period + tick_count();
    timer = slot;

    std::uint64_t earliest = earliest_deadline();
    // A pending wake-up at or before the earliest deadline is kept: with one armed for 300 and
    // this timer due at 500, 300 stands, and firing then sets the next one.
    if (t.armed_at != no_wakeup && t.armed_at >= now && t.armed_at <= earliest) return 0;
    // An overdue wake-up is simply due now: the wait before it is never negative.
    t.armed_at = earliest;
    return 0;
}

int Disarm_timer(int timer) {
    TimerTable& t = table();
    if (timer < 0 || timer >= t.count || !t.slots[timer].in_use) return -1;
    int result = t.count - 1;
    // The wake-up stays armed; it may come with nothing due and is then set again for the
    // remaining timers.
    free_slot(timer);
    return result;
}

int Delay_ticks(int ticks) {
    std::uint64_t now = tick_count();
    if (!host_hooks().frame_exists()) return -1;
    std::uint64_t wait = ticks > 0 ? ticks_to_ms(static_cast<std::uint64_t>(ticks)) : 0;
    if (ticks > 0 && wait == 0) wait = 1;
    std::uint64_t end = now + wait;
    while (tick_count() < end)
        delay_round(end);
    return 0;
}

void timer_tick() {
    // Cleared first so that fire_timers, which replaces only a later or past wake-up, accepts
    // whatever deadline it finds next; with no timer left it stays unset.
    table().armed_at = no_wakeup;
    fire_timers();
}

void fire_timers() {
    TimerTable& t = table();
    std::uint64_t now = tick_count();
    std::uint64_t earliest = no_wakeup;
    for (int i = 0; i < t.count; ++i) {
        SoftTimer& s = t.slots[i];
        if (!s.in_use) continue;
        if (now >= s.deadline) {
            queue_timer_event(i);
            if (s.repeat) {
                // Counting from now means a late round posts one event, not a backlog: a 16 ms
                // timer due at 100 but served at 150 is next due at 166.
                s.deadline = now + s.period;
            } else {
                free_slot(i);
                continue;
            }
        }
        if (s.deadline > now && s.deadline < earliest) earliest = s.deadline;
    }
    if (earliest != no_wakeup && (earliest < t.armed_at || t.armed_at < now)) t.armed_at = earliest;
}

void service_timers() {
    std::uint64_t armed = table().armed_at;
    if (armed != no_wakeup && tick_count() >= armed) timer_tick();
}

std::uint64_t timer_wakeup_deadline() {
    return table().armed_at;
}

int timer_count() {
    return table().count;
}

void reset_timers() {
    table() = TimerTable{};
}

} // namespace winsys

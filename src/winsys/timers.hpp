// Software timers: 32 one-shot or repeating timers counted in ticks of 1/60 second, reported as timer
// events, and a delay that keeps pumping messages while it waits.
//
// All timers share one wake-up: the host's wait never blocks past the nearest deadline, and the pump
// calls service_timers, which posts what is due. GUI thread only.
#pragma once

#include <cstdint>

namespace winsys {

inline constexpr int timer_slots = 32;

/// n ticks last n x 50 / 3 milliseconds (fraction dropped).
constexpr std::uint64_t ticks_to_ms(std::uint64_t ticks) {
    return ticks * 50 / 3;
}

/// Starts a timer of ticks (at least 1 ms long); 0 and its number, or -1 without a frame window or
/// when all 32 slots are in use.
int Arm_timer(int ticks, int repeat, int& timer);
/// Stops a running timer; -1 for a number outside the slots in use or a free slot, else the number
/// of slots in use before the call, less one.
int Disarm_timer(int timer);
/// Waits that long while pumping messages; events keep flowing into their queues. -1 without a
/// frame window, else 0.
int Delay_ticks(int ticks);

/// The host's timer wake-up came: posts due timers and sets the next wake-up.
void timer_tick();
/// Posts the due timers (repeating ones re-armed from now) and sets the wake-up for the rest.
void fire_timers();
/// Calls timer_tick when the wake-up is due; the pump and the waits call it.
void service_timers();
/// When the next timer wake-up is due (UINT64_MAX when none is set).
std::uint64_t timer_wakeup_deadline();

/// Number of slots in use (one more than the highest used slot).
int timer_count();

/// Frees every timer (tests).
void reset_timers();

} // namespace winsys

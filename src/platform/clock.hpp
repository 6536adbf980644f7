// The program's one monotonic clock.
//
// Every time stamp of the message queue, the button combiner and the software timers comes from
// here, in milliseconds since an arbitrary start. Tests replace the source with a clock they move by
// hand; waits then still block in real time, but only for as long as the replaced clock says is left.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

using ClockSource = std::function<std::uint64_t()>;

/// Milliseconds from the current source (steady, never goes back).
std::uint64_t now_ms();

/// Replaces the clock; an empty function restores the steady system clock. Not thread-safe against
/// concurrent now_ms calls: set it before other threads start.
void set_clock(ClockSource source);

/// A clock that moves only when told; handy for tests. install() makes it the program's clock.
struct ManualClock {
    std::uint64_t ms = 1000;
    void install();
    void advance(std::uint64_t by) { ms += by; }
};

} // namespace platform

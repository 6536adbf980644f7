// Requests to end the program that arrive as signals (interrupt, terminate, hang-up).
//
// A signal handler may do almost nothing safely, so it only records the request here and wakes the
// screen's wait. The program's own loops look at the request when they wake: the main loop ends the
// program, and every loop nested inside it gives way (the window layer's waits throw, and a modal
// dialog ends as cancelled).
#pragma once

namespace platform {

/// Records a request to end the program for `signal` (a later request keeps the first signal) and
/// wakes a blocked wait(). Safe to call from a signal handler; any thread.
void request_stop(int signal) noexcept;

/// The signal of a request that has not been taken yet; 0 when there is none.
int pending_stop() noexcept;

/// Takes the pending request: gives its signal (0 none) and forgets it, so that the waits of the
/// program's own shut-down block as usual again.
int take_stop() noexcept;

/// Makes request_stop wake the screen's event wait and end an open modal dialog. Called once the
/// screen is up, on its thread; further calls do nothing.
void watch_stop_requests();

/// The program is ending and writes what it keeps: from here on requests are dropped (a session's
/// end sends a hang-up right after the terminate, which must not cut the writing short), and a
/// request not yet taken is forgotten. Safe from any thread; only a test goes back.
void hold_stop_requests() noexcept;
/// No request, none held (tests).
void reset_stop_requests() noexcept;

} // namespace platform

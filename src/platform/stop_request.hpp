// Requests to end the program that arrive as signals (interrupt, terminate, hang-up).
//
// A signal handler may do almost nothing safely, so it only records the request here and wakes the
// screen's wait. The program's own loops look at the request when they wake: the main loop ends the
// program, and every loop nested inside it gives way (the window layer's waits throw, and a modal
// dialog ends as cancelled).
#pragma once

namespace platform {

/// Names the calling thread (the GUI thread) as the one that handles stop signals. Called before the
/// handlers are installed.
void handle_stops_on_this_thread() noexcept;

/// For a handler: a signal sent to the process may be delivered to any thread that does not block
/// it, Qt's and the program's own among them. On another thread than the one named above this sends
/// the signal on to that one and gives true, and the handler returns at once: what the handlers
/// read is the GUI thread's. Safe to call from a signal handler.
bool pass_stop_to_its_thread(int signal) noexcept;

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

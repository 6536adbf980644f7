/*
 * Puts events straight into the layer's queues on a fake host and checks how they merge, are
 * refused, are taken and show in the pending bits. A Take call gives 0 with an event and -1 when
 * its queue has none. Stop requests are a second state beside the queues: while one is pending the
 * waits throw StopRequested, until take_stop removes it or a hold drops it. The signal test checks
 * that a stop handler does its work on the thread named for it.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <pthread.h>

#include "fake_host.hpp"
#include "platform/stop_request.hpp"

using namespace winsys;
using winsys_test::WindowLayerTest;

using EventQueueTest = WindowLayerTest;

TEST_F(EventQueueTest, RepaintsOfOneWindowMergeInPlace) {
    Enable_event_kinds(EV_REPAINT);
    ASSERT_EQ(queue_repaint_event({3, 0, 10, 10, 50, 50, 5, 6, 20, 21, repaint_always}), 0);
    ASSERT_EQ(queue_repaint_event({4, 0, 0, 0, 9, 9, 0, 0, 10, 10, repaint_always}), 0);
    // This repaint joins the first one of window 3 and keeps its place ahead of window 4. Its
    // first box replaces the old one, while the second box grows to hold both: (5, 6, 20, 21) and
    // (1, 8, 15, 30) give (1, 6, 20, 30).
    ASSERT_EQ(queue_repaint_event({3, 0, 12, 12, 60, 60, 1, 8, 15, 30, repaint_always | repaint_moved}), 0);
    RepaintEvent e;
    ASSERT_EQ(Take_repaint_event(e), 0);
    EXPECT_EQ(e.window, 3);
    EXPECT_EQ(e.x1, 12);
    EXPECT_EQ(e.x2, 60);
    EXPECT_EQ(e.ex1, 1);
    EXPECT_EQ(e.ey1, 6);
    EXPECT_EQ(e.ex2, 20);
    EXPECT_EQ(e.ey2, 30);
    EXPECT_EQ(e.flags, repaint_always | repaint_moved);
    ASSERT_EQ(Take_repaint_event(e), 0);
    EXPECT_EQ(e.window, 4);
    EXPECT_EQ(Take_repaint_event(e), -1);
    EXPECT_EQ(errno, event_no_event);
}

TEST_F(EventQueueTest, MenuModeRepaintsOfWindowZeroGoFirst) {
    Enable_event_kinds(EV_REPAINT);
    queue_repaint_event({5, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1});
    // Window 5 was queued before menu mode came on, and the repaint of window 0 still overtakes
    // it.
    host.menu_mode = true;
    queue_repaint_event({0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1});
    RepaintEvent e;
    Take_repaint_event(e);
    EXPECT_EQ(e.window, 0);
}

TEST_F(EventQueueTest, KeyBytesAreCutToTheKeyboardBuffer) {
    Enable_event_kinds(EV_KEY);
    const std::uint8_t pair[2] = {std::uint8_t(function_key_down), 42};
    queue_key_event(2, pair);
    queue_key_event(2, pair);
    int count = -1;
    ASSERT_EQ(Take_key_event(count), 0); // no buffer set
    EXPECT_EQ(count, 0);
    std::uint8_t buffer[4] = {0, 0, 0, 0};
    Set_key_buffer(buffer, 1);
    // The event has two bytes but the buffer takes one, so the code byte 42 is cut off and
    // buffer[1] stays untouched.
    ASSERT_EQ(Take_key_event(count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(buffer[0], std::uint8_t(function_key_down));
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(Set_key_buffer(buffer, -3), -1);
    std::uint8_t* b = nullptr;
    int size = 7;
    // After the refused size there is no buffer to report, although a one-byte one had been set
    // before.
    EXPECT_EQ(Get_key_buffer(b, size), -1);
}

TEST_F(EventQueueTest, RefusalsSetTheirErrorNumbers) {
    EXPECT_EQ(Post_command_event(5), -1);
    EXPECT_EQ(errno, event_refused);
    Enable_event_kinds(EV_BUTTON);
    // The fifth value is the transition. After a click (2) a release (0) has no press to end;
    // after a press (1) it has.
    ASSERT_EQ(queue_button_event({1, 0, 0, 0, 2, 0}), 0);
    EXPECT_EQ(queue_button_event({1, 0, 0, 0, 0, 0}), -1) << "a release after a click";
    EXPECT_EQ(errno, event_refused);
    ASSERT_EQ(queue_button_event({1, 0, 0, 0, 1, 0}), 0);
    EXPECT_EQ(queue_button_event({1, 0, 0, 0, 0, 0}), 0) << "a release after a press";
}

TEST_F(EventQueueTest, PendingBitsFollowTheQueues) {
    Enable_event_kinds(EV_TIMER | EV_COMMAND);
    queue_timer_event(4);
    Post_command_event(9);
    std::uint32_t pending = 0;
    Query_pending_kinds(pending);
    EXPECT_EQ(pending, EV_TIMER | EV_COMMAND);
    std::int32_t v = 0;
    Take_timer_event(v);
    EXPECT_EQ(v, 4);
    Query_pending_kinds(pending);
    EXPECT_EQ(pending, EV_COMMAND);
    // A take from the empty timer queue fails and leaves the command bit as it was.
    EXPECT_EQ(Take_timer_event(v), -1);
    Query_pending_kinds(pending);
    EXPECT_EQ(pending, EV_COMMAND);
}

TEST_F(EventQueueTest, AwaitReturnsAtOnceWhenAKindIsPending) {
    Enable_event_kinds(EV_KEY | EV_REPAINT);
    const std::uint8_t b[2] = {'a', 0};
    queue_key_event(1, b);
    queue_repaint_event({1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1});
    std::uint32_t kind = 0;
    Await_first_kind(0x1004, kind);
    EXPECT_EQ(kind, EV_REPAINT);
    std::uint32_t pending = 0;
    Await_event_kinds(EV_KEY, pending);
    // The result lists what is pending as a whole, including the repaint that this wait did not
    // ask for.
    EXPECT_EQ(pending, EV_KEY | EV_REPAINT);
    EXPECT_EQ(host.pumps, 0);
    EXPECT_EQ(host.waits, 0);
}

TEST_F(EventQueueTest, WaitsGiveWayToAStopRequestUntilItIsTaken) {
    Enable_event_kinds(EV_COMMAND);
    // The event is queued first, so the wait could return at once; the stop request must win all
    // the same.
    queue_command_event(3);
    platform::request_stop(SIGTERM);
    platform::request_stop(SIGINT); // the first request's signal stays
    std::uint32_t pending = 0;
    try {
        Await_event_kinds(EV_COMMAND, pending);
        ADD_FAILURE() << "the wait did not give way";
    } catch (const StopRequested& stop) {
        EXPECT_EQ(stop.signal, SIGTERM);
    }
    std::uint32_t kind = 0;
    // Throwing does not use the request up: a second wait throws too, and take_stop is what ends
    // it.
    EXPECT_THROW(Await_first_kind(EV_COMMAND, kind), StopRequested);
    EXPECT_EQ(platform::take_stop(), SIGTERM);
    // Taken: the waits of the program's own shut-down work as usual, and the event is still there.
    Await_first_kind(EV_COMMAND, kind);
    EXPECT_EQ(kind, EV_COMMAND);
    EXPECT_EQ(platform::take_stop(), 0);
}

// Once the program has begun to write what it keeps, a second signal (a session's end sends a
// hang-up right after the terminate) must not cut that short: requests are dropped, and one that came
// just before the hold is not handed to the waits either.
TEST_F(EventQueueTest, HeldStopRequestsLeaveTheShutDownsWaitsAlone) {
    Enable_event_kinds(EV_COMMAND);
    platform::request_stop(SIGTERM);
    platform::hold_stop_requests();
    EXPECT_EQ(platform::pending_stop(), 0);
    platform::request_stop(SIGHUP);
    EXPECT_EQ(platform::pending_stop(), 0);
    queue_command_event(3);
    std::uint32_t kind = 0;
    Await_first_kind(EV_COMMAND, kind);
    EXPECT_EQ(kind, EV_COMMAND);
    EXPECT_EQ(platform::take_stop(), 0);
    // The hold lasts until this reset. Without it the SIGINT below, and requests made by later
    // tests, would be dropped.
    platform::reset_stop_requests();
    platform::request_stop(SIGINT);
    EXPECT_EQ(platform::take_stop(), SIGINT);
}

// A signal sent to the process may land on any thread that does not block it (Qt's, the
// interface's); what the stop handler reads is the GUI thread's, so it is handled there.
std::atomic<bool> handled_on_named_thread{false}, handled_elsewhere{false};
// Set by the test before the handler is installed, so the handler can compare against it on
// whichever thread it runs.
pthread_t named_thread;
extern "C" void note_handling_thread(int signal) {
    // True means the signal was sent on to the named thread, where this handler runs again; a flag
    // is set just in the run that keeps the signal.
    if (platform::pass_stop_to_its_thread(signal)) return;
    (pthread_equal(pthread_self(), named_thread) ? handled_on_named_thread : handled_elsewhere).store(true);
}

TEST_F(EventQueueTest, AStopSignalLandingOnAnotherThreadIsHandledOnTheNamedOne) {
    named_thread = pthread_self();
    platform::handle_stops_on_this_thread();
    const auto old = std::signal(SIGUSR1, note_handling_thread);
    // The thread signals itself, so the signal is sure to land away from the named thread first.
    std::thread other([] { pthread_kill(pthread_self(), SIGUSR1); });
    other.join();
    // The join does not promise that the passed-on signal has arrived yet, so the loop gives it up
    // to 500 times 2 ms, about a second.
    for (int i = 0; i < 500 && !handled_on_named_thread; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::signal(SIGUSR1, old);
    EXPECT_TRUE(handled_on_named_thread);
    EXPECT_FALSE(handled_elsewhere);
}

TEST_F(EventQueueTest, DisablingEmptiesQueuesButKeepsCrossingsAndExternals) {
    Enable_event_kinds(EV_TIMER | EV_CROSSING | EV_EXTERNAL);
    EXPECT_TRUE(crossing_reports_on());
    queue_timer_event(1);
    queue_crossing_event({1, 2, 3, 1, crossing_entered});
    Post_external_event(0);
    // The timer event is lost with its kind, while the crossing and the external event can still
    // be taken afterwards.
    Disable_event_kinds(EV_TIMER | EV_CROSSING | EV_EXTERNAL);
    EXPECT_FALSE(crossing_reports_on());
    std::int32_t t;
    EXPECT_EQ(Take_timer_event(t), -1);
    CrossingEvent c;
    EXPECT_EQ(Take_crossing_event(c), 0);
    EXPECT_EQ(c.y, 3);
    EXPECT_EQ(Take_external_event(t), 0);
    // Starts at 1 so that the zero below must have been written by the query.
    std::uint32_t enabled = 1;
    Query_enabled_kinds(enabled);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(host.pumps, 1);
}

TEST_F(EventQueueTest, MenuModeBeepsForPressesOutsideTheMenu) {
    Enable_event_kinds(EV_BUTTON);
    // Menu mode has to be on before the presses are queued: the beep is counted with no pump or
    // take in between.
    host.menu_mode = true;
    queue_button_event({3, 0, 0, 1, 1, 0});
    queue_button_event({3, 0, 0, 2, 1, 0}); // the right button never beeps
    EXPECT_EQ(host.beeps, 1);
    ButtonEvent e;
    EXPECT_EQ(Take_button_event(e), 0) << "posted all the same";
}

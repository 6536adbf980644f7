/*
 * Arms timers against a fake host whose millisecond clock the tests can read and move, so firing
 * times are compared exactly. A test arms a timer, then await_timer waits for a timer event and
 * takes the number of the timer that fired. Timer numbers are slots counted from 0, and durations
 * are given in ticks of a sixtieth of a second.
 */
#include "fake_host.hpp"

using namespace winsys;
using winsys_test::WindowLayerTest;

class TimerTest : public WindowLayerTest {
  protected:
    void SetUp() override {
        WindowLayerTest::SetUp();
        Enable_event_kinds(EV_TIMER);
    }
    std::int32_t await_timer() {
        std::uint32_t pending = 0;
        Await_event_kinds(EV_TIMER, pending);
        // Starting at -1 keeps a take that stores nothing from passing for timer 0.
        std::int32_t t = -1;
        EXPECT_EQ(Take_timer_event(t), 0);
        return t;
    }
};

TEST_F(TimerTest, OneShotFiresOnceAfterItsTicks) {
    int t = -1;
    std::uint64_t armed = host.now;
    ASSERT_EQ(Arm_timer(90, 0, t), 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(await_timer(), 0);
    EXPECT_EQ(host.now, armed + 1500);
    EXPECT_EQ(timer_count(), 0) << "a fired one-shot timer is free";
}

TEST_F(TimerTest, RepeatingTimerKeepsFiring) {
    int t = -1;
    ASSERT_EQ(Arm_timer(0, 1, t), 0);
    std::uint64_t start = host.now;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(await_timer(), t);
    EXPECT_EQ(host.now, start + 3) << "a zero-tick timer lasts one millisecond";
}

TEST_F(TimerTest, SlotsAreReusedAndTheCountFollowsTheHighest) {
    int t[3];
    for (int& n : t)
        ASSERT_EQ(Arm_timer(60, 0, n), 0);
    // Disarming returns how many timers remain armed, here 0 and 2, while the count stays 3
    // because slot 2 is still the highest.
    EXPECT_EQ(Disarm_timer(1), 2);
    EXPECT_EQ(timer_count(), 3);
    int again = -1;
    Arm_timer(60, 0, again);
    EXPECT_EQ(again, 1);
    EXPECT_EQ(Disarm_timer(2), 2);
    EXPECT_EQ(timer_count(), 2);
    EXPECT_EQ(Disarm_timer(5), -1);
    EXPECT_EQ(Disarm_timer(-1), -1);
}

TEST_F(TimerTest, NoFrameNoTimer) {
    host.frame = false;
    int t = -1;
    EXPECT_EQ(Arm_timer(10, 0, t), -1);
    EXPECT_EQ(Delay_ticks(10), -1);
}

TEST_F(TimerTest, ArmingBesideAnOverdueTimerWakesAtOnce) {
    int first = -1, second = -1;
    Arm_timer(1, 0, first);
    host.now += 500; // nobody pumped: the first timer is overdue
    Arm_timer(60, 0, second);
    EXPECT_LE(timer_wakeup_deadline(), host.now);
    std::uint64_t before = host.now;
    EXPECT_EQ(await_timer(), first);
    EXPECT_EQ(host.now, before) << "no wait for an overdue timer";
    EXPECT_EQ(await_timer(), second);
}

TEST_F(TimerTest, DelayOutlivesAnEarlierTimer) {
    int t = -1;
    // One tick is 16 ms and the delay is 100, so this timer fires partway through and its event
    // must still be queued afterwards.
    Arm_timer(1, 0, t);
    std::uint64_t start = host.now;
    ASSERT_EQ(Delay_ticks(6), 0);
    EXPECT_EQ(host.now, start + 100);
    std::int32_t fired = -1;
    EXPECT_EQ(Take_timer_event(fired), 0) << "events keep flowing during a delay";
    EXPECT_EQ(fired, t);
}

TEST_F(TimerTest, ZeroDelayReturnsAtOnce) {
    ASSERT_EQ(Delay_ticks(0), 0);
    EXPECT_EQ(host.waits, 0);
}

TEST(TickConversion, TicksAreFiftyThirdsOfAMillisecond) {
    EXPECT_EQ(ticks_to_ms(1), 16u);
    // 3 * 1000 / 60 is exactly 50; converting each tick first would give 3 * 16 = 48.
    EXPECT_EQ(ticks_to_ms(3), 50u);
    EXPECT_EQ(ticks_to_ms(60), 1000u);
    EXPECT_EQ(ticks_to_ms(90), 1500u);
}

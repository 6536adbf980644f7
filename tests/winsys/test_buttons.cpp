/*
 * Sends press, release and move notes to the window layer over a fake host and checks the button
 * and crossing events that come out. Time is the host's own counter, moved by hand or by a wait,
 * so a test decides whether two notes fall within one combine interval. A press is held back until
 * a release, another button or the passing of time settles what it was. The transitions checked
 * are 0 for a release, 1 for a press, 2 for a click and 4 for a double click.
 */
#include "fake_host.hpp"

using namespace winsys;
using winsys_test::pack;
using winsys_test::WindowLayerTest;

class ButtonTest : public WindowLayerTest {
  protected:
    // press() aims at window 3 unless told otherwise; window 5 gives the crossing test a second
    // window to move into.
    void SetUp() override {
        WindowLayerTest::SetUp();
        host.open(3);
        host.open(5);
        Enable_event_kinds(EV_BUTTON | EV_CROSSING);
    }
    // The note carries the host's current time, so the gap between a press and its release is
    // whatever the test adds to host.now between two calls. The position is fixed at (5, 6).
    void press(int button, bool down, std::uint32_t keys = 0, int window = 3) {
        note_mouse_button(window, button, down, keys, pack(5, 6), static_cast<std::uint32_t>(host.now));
    }
    std::vector<ButtonEvent> taken() {
        std::vector<ButtonEvent> out;
        ButtonEvent e;
        while (Take_button_event(e) == 0)
            out.push_back(e);
        return out;
    }
    ButtonEvent await_one() {
        std::uint32_t pending = 0;
        Await_event_kinds(EV_BUTTON, pending);
        ButtonEvent e;
        EXPECT_EQ(Take_button_event(e), 0);
        return e;
    }
};

TEST_F(ButtonTest, QuickClickIsOneEventAfterTheInterval) {
    press(0, true);
    host.now += 80;
    press(0, false);
    std::uint64_t released = host.now;
    EXPECT_TRUE(taken().empty());
    ButtonEvent e = await_one();
    EXPECT_EQ(e.button, 1) << "a plain left click counts as the middle button";
    EXPECT_EQ(e.transition, 2);
    EXPECT_EQ(e.time, static_cast<std::int32_t>(released));
    EXPECT_EQ(e.x, 5);
    EXPECT_EQ(e.y, 6);
    // Nothing in the test moves the clock here: the wait itself does, and it must stop at most one
    // millisecond past the interval.
    EXPECT_GE(host.now, released + combine_interval_ms);
    EXPECT_LE(host.now, released + combine_interval_ms + 1);
    EXPECT_TRUE(taken().empty());
}

TEST_F(ButtonTest, TwoQuickClicksAreOneDoubleClickAtTheSecondRelease) {
    for (int i = 0; i < 2; ++i) {
        press(0, true);
        host.now += 40;
        press(0, false);
        host.now += 40;
    }
    // The second release comes 120 ms after the first press and settles the double click, so it is
    // found without waiting out an interval.
    std::vector<ButtonEvent> events = taken();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].transition, 4);
}

TEST_F(ButtonTest, HeldPressGivesPressThenRelease) {
    press(0, true);
    ButtonEvent first = await_one();
    EXPECT_EQ(first.transition, 1);
    host.now += 1000;
    press(0, false);
    // The press was already reported alone, so the late release comes out by itself as transition
    // 0.
    std::vector<ButtonEvent> events = taken();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].transition, 0);
}

TEST_F(ButtonTest, ButtonNumbersFollowTheButtonMode) {
    struct Case {
        ButtonMode mode;
        std::uint32_t keys;
        int expected;
    } cases[] = {
        {ButtonMode::two_button, 0, 1},
        {ButtonMode::two_button, key_state_control, 0},
        {ButtonMode::three_button, 0, 0},
        {ButtonMode::three_button, key_state_control, 0},
    };
    for (const Case& c : cases) {
        if (c.mode == ButtonMode::two_button)
            Map_left_to_middle();
        else
            Unmap_left_button();
        press(0, true, c.keys);
        host.now += 30;
        press(0, false, c.keys);
        ButtonEvent e = await_one();
        EXPECT_EQ(e.button, c.expected);
        // A long pause keeps the next case's click from pairing with this one as a double click.
        host.now += 1000;
    }
}

TEST_F(ButtonTest, CombineModeThreePostsEveryPressAndReleaseAtOnce) {
    Set_button_masks(3, 3);
    press(2, true);
    host.now += 10;
    press(2, false);
    std::vector<ButtonEvent> events = taken();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].transition, 1);
    EXPECT_EQ(events[1].transition, 0);
}

TEST_F(ButtonTest, AnotherButtonEndsTheHeldPress) {
    press(2, true);
    host.now += 20;
    // Control keeps the left button as number 0; this press then becomes the pending one, with a
    // deadline counted from now.
    press(0, true, key_state_control);
    std::vector<ButtonEvent> events = taken();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].button, 2);
    EXPECT_EQ(events[0].transition, 1);
    EXPECT_EQ(pending_button_deadline(), host.now + combine_interval_ms + 1);
}

TEST_F(ButtonTest, MessagesBeforeTheFirstHandledOneAreIgnored) {
    set_first_message_time(static_cast<std::int64_t>(host.now));
    // The press carries exactly the first message's time and is still ignored. A deadline of
    // UINT64_MAX means that no press is pending.
    press(0, true);
    EXPECT_EQ(pending_button_deadline(), UINT64_MAX);
}

TEST_F(ButtonTest, HeldPressOfAClosedWindowIsDropped) {
    press(0, true);
    host.windows[3].exists = false;
    host.now += 500;
    EXPECT_TRUE(resolve_pending_button());
    EXPECT_TRUE(taken().empty());
}

TEST_F(ButtonTest, CrossingsFollowEachWindowsMask) {
    Set_crossing_mask(3, crossing_left);
    Set_crossing_mask(5, crossing_entered);
    note_pointer_move(3, pack(1, 1));
    note_pointer_move(5, pack(7, 8));
    // A move inside the window the pointer is already in adds no event.
    note_pointer_move(5, pack(9, 9));
    std::vector<CrossingEvent> events;
    CrossingEvent c;
    while (Take_crossing_event(c) == 0)
        events.push_back(c);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].window, 3);
    EXPECT_EQ(events[0].what, crossing_left);
    EXPECT_EQ(events[0].inside, 0);
    EXPECT_EQ(events[0].x, 7) << "coordinates of the move, relative to the new window";
    EXPECT_EQ(events[1].window, 5);
    EXPECT_EQ(events[1].what, crossing_entered);
    EXPECT_EQ(events[1].inside, 1);
}

/*
 * Drives the pocket menu without a user: the pure key-move function is checked with a table, and
 * the blocking pocket_menu() call is fed from the event queues. Tests that use the fixture queue
 * their input before opening the menu, so the call finds it waiting and returns; the wake test
 * instead posts its key from a second thread. The current cell outlives a call, so the fixture
 * resets the menu before and after each test.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>

#include "box_capture.hpp"
#include "forms/library.hpp"
#include "platform/messages.hpp"
#include "platform/strip.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/pocket_menu.hpp"
#include "resources/embedded.hpp"
#include "winsys/frame_fixture.hpp"

using namespace pn;

namespace {

TEST(PocketKeys, MovesWrapAroundTheGrid) {
    struct Case {
        int current;
        std::uint8_t key;
        int next;
    };
    // The cells are numbered 12 to 41 in five rows of six. Down adds 6 and wraps by 30: 38 gives
    // 44, then 14. Up from 17 gives 11, then 41.
    const Case cases[] = {
        {41, pocket_key_right, 12}, {12, pocket_key_left, 41}, {20, pocket_key_tab, 21},
        {38, pocket_key_down, 14},  {14, pocket_key_up, 38},   {12, pocket_key_up, 36},
        {17, pocket_key_up, 41},    {36, pocket_key_down, 12}, {20, pocket_key_down, 26},
        {30, pocket_key_home, 12},  {30, pocket_key_end, 41},
    };
    for (const Case& c : cases) {
        const pocket_key_result r = pocket_key_move(c.current, c.key);
        EXPECT_EQ(r.current, c.next) << c.current << " key " << int(c.key);
        EXPECT_TRUE(r.moved);
        EXPECT_FALSE(r.done);
    }
    // A choice counts from zero, so cell 20 yields 20 - 12 = 8, while Escape yields -1.
    EXPECT_EQ(pocket_key_move(20, pocket_key_return).choice, 8);
    EXPECT_TRUE(pocket_key_move(20, pocket_key_escape).done);
    EXPECT_EQ(pocket_key_move(20, pocket_key_escape).choice, -1);
    EXPECT_FALSE(pocket_key_move(20, 'x').moved);
}

class PocketMenu : public frame_test::Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        resources::install_embedded_resources();
        boxes = std::make_unique<ui_test::BoxCapture>();
        // The forms library stays initialised from one test to the next, so it is started once per
        // process.
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        reset_pocket_menu();
        // Thirty names, one per cell, repeat the three words in turn.
        for (std::size_t i = 0; i < names.size(); ++i)
            names[i] = words[i % words.size()];
        pocket_set_command_names(names);
        winsys::Set_key_buffer(keys, sizeof keys);
        msg_fields_set_count(4);
    }
    void TearDown() override {
        reset_pocket_menu();
        boxes.reset();
    }
    static void key(std::uint8_t byte) {
        const std::uint8_t bytes[2] = {byte, 0};
        winsys::queue_key_event(1, bytes);
    }
    std::array<std::string_view, 30> names{};
    static constexpr std::array<std::string_view, 3> words = {"toggle shade", "fit", "area"};
    std::uint8_t keys[16] = {};
    std::unique_ptr<ui_test::BoxCapture> boxes;
};

TEST_F(PocketMenu, KeysChooseAndTheMenuReopensOnTheLastChoice) {
    key(pocket_key_right);
    key(pocket_key_right);
    key(pocket_key_return);
    EXPECT_EQ(pocket_menu(), 2);
    // Any box the menu raised is a failure, reported with its text.
    for (const auto& b : boxes->boxes)
        ADD_FAILURE() << b.caption << ": " << b.text;
    EXPECT_EQ(pocket_current(), 14);
    // The fields are put back: the key-in prompt in 4, nothing in 1.
    EXPECT_EQ(platform::label_text(3), "CMD>");
    key(pocket_key_return);
    EXPECT_EQ(pocket_menu(), 2);
    // This moves from 14 to 20, but Escape still returns -1 rather than choice 8.
    key(pocket_key_down);
    key(pocket_key_escape);
    EXPECT_EQ(pocket_menu(), -1);
}

TEST_F(PocketMenu, ARightClickClosesTheMenuAndIsConsumed) {
    winsys::ButtonEvent b;
    b.window = 0;
    b.button = 2;
    b.transition = 2;
    winsys::queue_button_event(b);
    EXPECT_EQ(pocket_menu(), -1);
    winsys::ButtonEvent left;
    // Peek returns 0 when an event is waiting, so nonzero shows that the click was taken off the
    // queue.
    EXPECT_NE(winsys::Peek_button_event(left), 0);
}

// Another process's wake is the main loop's: the menu leaves it queued and goes on waiting for
// the user, who ends it with a key typed once the menu is up.
TEST_F(PocketMenu, AWakeFromAnotherProcessStaysQueuedAndTheMenuStillTakesKeys) {
    ASSERT_EQ(winsys::queue_external_event(0), 0);
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        platform::Message typed;
        typed.kind = platform::MessageKind::character;
        typed.a = pocket_key_escape;
        platform::post(typed);
        // Allows about 5 seconds for the menu to return. A stuck pocket_menu() would block the
        // main thread for good, so the process is ended from here.
        for (int i = 0; i < 500 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (returned) return;
        std::fputs("the pocket menu loops on the pending wake\n", stderr);
        std::_Exit(1);
    });
    const int choice = pocket_menu();
    // Must be set before the join, or the watchdog would wait out its limit and end the process.
    returned = true;
    watchdog.join();
    EXPECT_EQ(choice, -1);
    std::int32_t value = 0;
    EXPECT_EQ(winsys::Peek_external_event(value), 0) << "the wake is kept";
}

} // namespace

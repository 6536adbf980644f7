#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.hpp"
#include "platform/messages.hpp"

namespace {

using namespace platform;

TEST(MessageQueue, KeepsOrderAndStampsWithTheReplaceableClock) {
    ManualClock clock;
    clock.ms = 5000;
    clock.install();
    clear_messages();
    post_user(1, 10);
    clock.advance(7);
    Message m;
    m.kind = MessageKind::button_down;
    post(m);
    EXPECT_TRUE(peek_mouse());
    auto first = take_queued();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, MessageKind::user);
    EXPECT_EQ(first->a, 1);
    EXPECT_EQ(first->b, 10);
    EXPECT_EQ(first->time, 5000u);
    auto second = take_queued();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->time, 5007u);
    EXPECT_FALSE(take_queued());
    EXPECT_FALSE(peek_mouse());
    set_clock({});
}

TEST(MessageQueue, WaitEndsAtTheDeadlineOrWhenAnotherThreadPosts) {
    clear_messages();
    // A deadline already passed returns at once with nothing waiting.
    EXPECT_FALSE(wait(now_ms()));
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        post_user(3, 0);
    });
    EXPECT_TRUE(wait(now_ms() + 10000));
    poster.join();
    auto m = take_queued();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->a, 3);
}

} // namespace

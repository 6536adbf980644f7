/*
 * Drives function 72, which keeps a list of subscribed windows for each notification type, and
 * then checks that dropped files and picked annotations reach the listeners of those windows. The
 * Notifications fixture gives each test an empty subscription state and a private directory, named
 * in PN_API_DIR, where the listeners are opened. Requests go through api_dispatch with a sink that
 * always answers 0, while records are checked both by parsing them directly and by receiving them
 * through a listener. A listener has to be open before the notification that it is to receive is
 * sent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/ipc_notify.hpp"
#include "platform/screen.hpp"
#include "pn/api/annotations.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_notify.hpp"
#include "pn/api/client/api_notifications.hpp"
#include "pn/model/handles.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// Operation, type and window as three little-endian words, the complete 12-byte block of function
// 72.
bytes subscription(std::uint32_t op, std::uint32_t type, std::uint32_t window) {
    bytes b(12, 0);
    for (int i = 0; i < 4; ++i) {
        b[std::size_t(i)] = std::uint8_t(op >> (8 * i));
        b[std::size_t(4 + i)] = std::uint8_t(type >> (8 * i));
        b[std::size_t(8 + i)] = std::uint8_t(window >> (8 * i));
    }
    return b;
}

/// The dispatcher without a transport, in a private directory of the test's own.
struct Notifications : ::testing::Test {
    bytes reply;
    int replies = 0;
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/pn-notify-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // The environment belongs to the whole process, which is why TearDown removes the variable
        // again.
        setenv("PN_API_DIR", dir.c_str(), 1);
        notify_reset();
        handles_reset_for_tests();
        api_set_started_for_tests(true);
        api_fill_function_table();
        api_set_reply_sink([this](std::span<const std::uint8_t> b) {
            reply.assign(b.begin(), b.end());
            ++replies;
            return 0u;
        });
    }
    void TearDown() override {
        api_set_reply_sink({});
        api_set_started_for_tests(false);
        notify_reset();
        annotation_reset();
        unsetenv("PN_API_DIR");
        // rmdir removes only an empty directory. Listeners opened by a test are locals of its body
        // and are already destroyed when this runs.
        rmdir(dir.c_str());
    }
    std::uint32_t call(const bytes& block) {
        reply.clear();
        replies = 0;
        return api_dispatch(72, block);
    }
    /// Operation 2's answer: whether the window is subscribed to the type.
    std::uint32_t asked(std::uint32_t type, std::uint32_t window) {
        EXPECT_EQ(call(subscription(2, type, window)), 0u);
        // 99 is neither 0 nor 1, so a reply of the wrong size fails whichever answer the caller
        // expects.
        return reply.size() == 4 ? reply[0] : 99u;
    }
};

TEST_F(Notifications, SubscriptionsAreAddedOnceRemovedAndAsked) {
    // Types 0, 1 and 2 are accepted in these tests; 3 is the first number past them, and
    // 0xFFFFFFFF would pass a signed comparison as -1.
    EXPECT_EQ(call(subscription(1, 3, 7)), 49u);
    EXPECT_EQ(call(subscription(1, 0xFFFFFFFFu, 7)), 49u);
    EXPECT_EQ(call(subscription(5, 1, 7)), api_status::unknown_function);
    // Eight bytes hold the operation and the type but not the window.
    EXPECT_EQ(call(bytes(8, 0)), api_status::short_block);
    // None of the refused requests above has left window 7 in the list.
    EXPECT_EQ(asked(1, 7), 0u);

    EXPECT_EQ(call(subscription(1, 1, 7)), 0u);
    EXPECT_EQ(call(subscription(1, 1, 7)), 0u);
    EXPECT_EQ(call(subscription(1, 1, 8)), 0u);
    // The newest subscriber comes first, and 7 appears once although it subscribed twice.
    EXPECT_EQ(notify_subscribers(1), (std::vector<std::uint32_t>{8, 7}));
    EXPECT_EQ(asked(1, 7), 1u);
    // Each type has its own list, so a subscription to type 1 says nothing about type 2.
    EXPECT_EQ(asked(2, 7), 0u);

    EXPECT_EQ(call(subscription(0, 1, 7)), 0u);
    EXPECT_EQ(asked(1, 7), 0u);
    EXPECT_EQ(call(subscription(0, 1, 7)), 0u) << "removing a window not in the list is no error";
    EXPECT_EQ(notify_subscribers(1), (std::vector<std::uint32_t>{8}));
    // Type 0 can be subscribed to.
    EXPECT_EQ(call(subscription(1, 0, 7)), 0u);
    EXPECT_EQ(asked(0, 7), 1u);
}

TEST_F(Notifications, EachTypeTakesAFixedNumberOfSubscribers) {
    for (std::uint32_t w = 1; w <= notify_subscriber_limit; ++w)
        ASSERT_EQ(call(subscription(1, 2, w)), 0u) << w;
    EXPECT_EQ(call(subscription(1, 2, 1000)), api_status::no_memory);
    // The search for an existing entry has to come before the check for space; otherwise a full
    // list would refuse a window that it already holds.
    EXPECT_EQ(call(subscription(1, 2, 1)), 0u) << "a window already subscribed is no new one";
    EXPECT_EQ(notify_subscribers(2).size(), notify_subscriber_limit);
    // Removing one window frees its place, and window 1000, refused above, now fits.
    EXPECT_EQ(call(subscription(0, 2, 5)), 0u);
    EXPECT_EQ(call(subscription(1, 2, 1000)), 0u);
}

TEST_F(Notifications, TheFrameTakesDroppedFilesOnlyWhileSomeoneSubscribesToThem) {
    // The flag is global to the process, so the test begins from a known value.
    platform::set_drops_accepted(false);
    EXPECT_EQ(call(subscription(1, 2, 7)), 0u);
    EXPECT_FALSE(platform::drops_accepted()) << "another type of notification";
    EXPECT_EQ(call(subscription(1, 1, 7)), 0u);
    EXPECT_EQ(call(subscription(1, 1, 8)), 0u);
    EXPECT_TRUE(platform::drops_accepted());
    // Acceptance follows the number of type 1 subscribers: two, then one, then none. Switching it
    // off on the first removal would cut off window 8.
    EXPECT_EQ(call(subscription(0, 1, 7)), 0u);
    EXPECT_TRUE(platform::drops_accepted()) << "one subscriber is left";
    EXPECT_EQ(call(subscription(0, 1, 8)), 0u);
    EXPECT_FALSE(platform::drops_accepted());
}

TEST_F(Notifications, RecordsReadBackAsTheyWereMade) {
    // The empty third name must survive the round trip, so an empty string cannot serve as the end
    // mark of the list.
    const auto dropped =
        pn_client::parse_notification(notify_record_dropped({"/a/one.dgn", "two words", ""}));
    ASSERT_TRUE(dropped.well_formed);
    EXPECT_EQ(dropped.type, 1u);
    EXPECT_EQ(dropped.files, (std::vector<std::string>{"/a/one.dgn", "two words", ""}));
    // The name "pumps" has 5 letters, so the length is 5 + 5 = 10, which fits in the low byte at
    // offset 4.
    const bytes record = notify_record_annotation(48, "pumps");
    // cbData is 5 + the name's length.
    EXPECT_EQ(record[4], 10);
    const auto picked = pn_client::parse_notification(record);
    ASSERT_TRUE(picked.well_formed);
    EXPECT_EQ(picked.annotation, 48u);
    EXPECT_EQ(picked.group, "pumps");
    // A record cut short, or one whose name offsets lead outside it.
    bytes cut = notify_record_dropped({"abc"});
    cut.pop_back();
    EXPECT_FALSE(pn_client::parse_notification(cut).well_formed);
    bytes wild = notify_record_dropped({"abc"});
    // The record holds one three-letter name, so an offset of 200 points past its end; the parser
    // must refuse it before following it.
    wild[20] = 200;
    EXPECT_FALSE(pn_client::parse_notification(wild).well_formed);
}

TEST_F(Notifications, DroppedFilesReachEachSubscriberInOrderPastOneThatNeverAnswers) {
    std::string error;
    auto listening = pn_client::notification_listener::open(11, &error);
    ASSERT_TRUE(listening) << error;
    // This one takes the connection into its backlog and never reads it.
    auto silent = platform::NotifyListener::listen(dir, 12, &error);
    ASSERT_TRUE(silent) << error;
    // The list is newest first, so after these three requests it reads 13, 12, 11. The only window
    // that listens and reads stands last, behind one that nobody listens for and one that never
    // answers.
    ASSERT_EQ(call(subscription(1, 1, 11)), 0u);
    ASSERT_EQ(call(subscription(1, 1, 12)), 0u);
    // Nobody listens for window 13: its delivery fails on its own.
    ASSERT_EQ(call(subscription(1, 1, 13)), 0u);

    api_notify_dropped_files({"first.dgn", "second.dgn", "third.dgn"});
    const auto n = listening->next(10000);
    ASSERT_TRUE(n);
    ASSERT_TRUE(n->well_formed);
    EXPECT_EQ(n->type, 1u);
    EXPECT_EQ(n->files, (std::vector<std::string>{"first.dgn", "second.dgn", "third.dgn"}));
    // A drop without files sends nothing.
    api_notify_dropped_files({});
    // A second copy of the first drop would show up here too, not just a record for the empty one.
    EXPECT_FALSE(listening->next(200));
}

TEST_F(Notifications, APickedAnnotationTellsItsHandleAndGroup) {
    std::string error;
    auto listening = pn_client::notification_listener::open(21, &error);
    ASSERT_TRUE(listening) << error;
    ASSERT_EQ(call(subscription(1, 2, 21)), 0u);
    // Gives each text an image of one inked pixel, so that an annotation can be placed without
    // drawing real text.
    annotation_globals().render_text = [](const std::string&, int& w, int& h,
                                          std::vector<std::uint8_t>& ink) {
        w = h = 1;
        ink = {1};
        return true;
    };
    annotation_spec spec;
    spec.text = "t";
    // at() throws when nothing was placed, so the test fails there instead of reading past the end
    // of an empty result.
    annotation* a = annotation_place("valves", {spec}).at(0);
    ASSERT_NE(a, nullptr);
    api_notify_annotation(*a);
    const auto n = listening->next(10000);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->type, 2u);
    // The notification carries the same handle that handle_of gives for the annotation, so a
    // client can name the object in later requests.
    EXPECT_EQ(n->annotation, handle_of(a));
    EXPECT_EQ(n->group, "valves");
    annotation_globals().render_text = nullptr;
}

} // namespace

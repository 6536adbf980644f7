/*
 * Runs functions of the polled protocol in process: a test fills a byte record by offset,
 * apiold_execute serves the function number found in it, and the answer is read from the returned
 * status and the same record. The record's bytes persist between calls, so a test that reuses it
 * carries earlier fields along unless it clears them. The first fixture works without windows on
 * freshly reset handles, model and view tables; the second has real views and puts clicks in the
 * event queue before the request that consumes them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pn/api/apiold_protocol.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/model_store.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/views/views_fixture.hpp"
#include "winsys/events.hpp"

namespace {

/// A shared record of the test's own, served without another process: batches are collected.
struct Functions : ::testing::Test {
    std::array<std::uint8_t, apiold_record_bytes> record{};
    // Whole records, copied at each hand-over; the final state is only in record.
    std::vector<std::vector<std::uint8_t>> batches;
    void SetUp() override {
        handles_reset_for_tests();
        model_reset();
        view_table_reset();
        apiold_fill_function_table();
    }
    void TearDown() override {
        // One test opens the view table without windows; the count goes back to 0 so that no later
        // test sees those views.
        view_tables().count = 0;
        model_reset();
        handles_reset_for_tests();
    }
    void u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            record[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    }
    void f64(std::size_t at, double v) { std::memcpy(record.data() + at, &v, 8); }
    std::uint32_t u32_at(std::size_t at) const {
        return std::uint32_t(record[at]) | std::uint32_t(record[at + 1]) << 8 |
               std::uint32_t(record[at + 2]) << 16 | std::uint32_t(record[at + 3]) << 24;
    }
    std::uint16_t u16_at(std::size_t at) const { return std::uint16_t(record[at] | record[at + 1] << 8); }
    std::uint16_t call(std::uint16_t function, std::uint16_t version = 3) {
        // Written after the test has filled the record, so even random bytes there cannot change
        // which function is served.
        record[apiold_at::function] = std::uint8_t(function);
        record[apiold_at::function + 1] = std::uint8_t(function >> 8);
        record[apiold_at::version] = std::uint8_t(version);
        batches.clear();
        return apiold_execute(record, [this](std::uint16_t) {
            batches.emplace_back(record.begin(), record.end());
            return true;
        });
    }
};

TEST_F(Functions, TheVersionTextSitsInItsFortyBytes) {
    // The 0xAA filling shows what was written: the area runs from 16 to 55, so byte 55 must be
    // cleared and byte 56 left alone.
    std::fill(record.begin(), record.end(), 0xAA);
    EXPECT_EQ(call(3), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + 16), "3.6.beta.2");
    EXPECT_EQ(record[55], 0);
    EXPECT_EQ(record[56], 0xAA) << "nothing past the version area";
}

TEST_F(Functions, ARefusedViewChangeLeavesTheViewAndTheSettingsAsTheyWere) {
    view_tables().count = view_table_size;
    render_frame().double_buffered = 0;
    const int mode = motion_mode_globals().motion_mode;
    const view_record before = view_at(view_main);
    struct refusal {
        double cone, ambient, brightness;
        bool eye_is_target;
        std::uint16_t status;
    };
    // Each row spoils one value and leaves the others good: ambient 150 and -1 answer 7,
    // brightness 10.5 answers 8, cones of 1.5 and 160.01 answer 4, and an eye on the target
    // answers 9.
    const refusal cases[] = {{40, 150, 1, false, 7}, {40, -1, 1, false, 7},     {40, 50, 10.5, false, 8},
                             {1.5, 50, 1, false, 4}, {160.01, 50, 1, false, 4}, {40, 50, 1, true, 9}};
    for (const auto& c : cases) {
        record.fill(0);
        u32(16, view_main);
        u32(24, 100), u32(28, 200), u32(32, 300);
        // Only the middle coordinate of the eye varies, 0 against the target's 200; with 200 the
        // two points coincide.
        u32(48, 100), u32(52, c.eye_is_target ? 200 : 0), u32(56, 300);
        u32(72, 1); // double buffering asked for
        u32(76, 0);
        f64(80, c.cone), f64(104, c.ambient), f64(112, c.brightness);
        EXPECT_EQ(call(2), c.status) << c.cone << " " << c.ambient << " " << c.brightness;
        EXPECT_EQ(render_frame().double_buffered, 0);
        EXPECT_EQ(motion_mode_globals().motion_mode, mode);
        EXPECT_EQ(view_at(view_main).target.x, before.target.x);
        EXPECT_EQ(u32_at(24), 100u) << "the record keeps the client's target";
    }
    record.fill(0);
    u32(16, view_plan);
    f64(40, 0);
    EXPECT_EQ(call(2), 27);
    u32(16, 3);
    EXPECT_EQ(call(2), 3);
    EXPECT_EQ(call(1), 3);
    EXPECT_EQ(call(39), 3);
    EXPECT_EQ(view_at(view_plan).screen_dist, before.screen_dist);
}

TEST_F(Functions, AnElementDescriptionFillsTheFixedPartAtItsOffsets) {
    dset_init_records();
    dset_use_slot(3).name = "Pumps";
    dset_use_slot(40).name = "Unit 100";
    dset_membership m;
    dset_ids_add(m.ids, 3);
    dset_ids_add(m.ids, 40);
    display_object object;
    object.membership = &m;
    object.low = {10, 20, 30};
    object.high = {11.5f, 22, 33};
    u32(16, handle_of(&object));
    u32(20, 3); // the object alone, with attributes (it has none)
    ASSERT_EQ(call(13), 0);
    EXPECT_TRUE(batches.empty()) << "nothing to hand over without attributes";
    EXPECT_EQ(u32_at(24), 0u);
    // One bit per set, 32 to a word: set 3 is bit 3 of the word at 40, and set 40 is bit 40 - 32 =
    // 8 of the word at 44.
    EXPECT_EQ(u32_at(40), 1u << 3);
    EXPECT_EQ(u32_at(44), 1u << 8);
    EXPECT_EQ(std::int32_t(u32_at(128)), 10);
    EXPECT_EQ(std::int32_t(u32_at(140)), 11); // high x, truncated
    EXPECT_EQ(u16_at(152), 2);
    EXPECT_EQ(u16_at(154), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + 1188), "Pumps");
    EXPECT_EQ(record[164], 0) << "no file path";
    dset_init_records();

    const std::uint32_t live = handle_of(&object);
    for (std::uint32_t bad : {0u, 1u, live + 8}) {
        u32(16, bad);
        EXPECT_EQ(call(13), 23) << bad;
        EXPECT_EQ(call(15), 23) << bad;
        EXPECT_EQ(call(21), 23) << bad;
    }
    // Forgetting the object makes the very handle that worked above answer 23, although the object
    // itself still exists.
    handles_forget(&object);
    u32(16, live);
    EXPECT_EQ(call(13), 23);
}

TEST_F(Functions, ATextLongerThanTheLimitIsRefusedBeforeAnyBatchIsAskedFor) {
    u32(24, 0x7FFFFFFF);
    record[29] = 1;
    EXPECT_EQ(call(16), 47);
    EXPECT_TRUE(batches.empty());
}

TEST_F(Functions, RandomRecordsForTheQuietFunctionsNeverFault) {
    // The functions that need no view window, no user input and no program exit; the others are
    // driven against the running viewer.
    const std::uint16_t quiet[] = {0, 1, 2, 3, 7, 8, 13, 15, 16, 21, 22, 27, 39, 44, 200};
    // The fixed seed gives the same 3000 records on every run, so a failing round can be repeated.
    std::mt19937 random(99);
    display_object object;
    const std::uint32_t live = handle_of(&object);
    for (int round = 0; round < 3000; ++round) {
        for (auto& v : record)
            v = std::uint8_t(random());
        if (round % 3 == 0) u32(16, live);
        // Later lines win: round 15 gets the live handle and then a number from 0 to 3 over it.
        if (round % 5 == 0) u32(16, random() % 4);    // a view number now and then
        if (round % 7 == 0) u32(24, random() % 9000); // a size within reach
        const std::uint16_t status = call(quiet[random() % std::size(quiet)]);
        EXPECT_TRUE(status < 100 || status == apiold_status::abandoned) << status;
    }
}

} // namespace

namespace {

/// Three views on real windows of the offscreen frame, for the functions that ask the user.
class AskingFunctions : public views_test::Views {
  protected:
    void SetUp() override {
        Views::SetUp();
        apiold_fill_function_table();
    }
    static void click(int button, int x, int y) {
        winsys::ButtonEvent b;
        b.window = view_at(view_main).window;
        b.button = button;
        b.transition = 2;
        b.x = x;
        b.y = y;
        winsys::queue_button_event(b);
    }
};

TEST_F(AskingFunctions, ALocateRequestEndsAtTheFirstDataClickEvenOverNothing) {
    // Both clicks are queued beforehand, because apiold_execute runs on this thread and the test
    // cannot send them while it waits.
    click(1, 100, 100); // the data button over an empty view
    click(2, 100, 100); // a reset the request must leave for whatever comes next
    std::array<std::uint8_t, apiold_record_bytes> record{};
    record[apiold_at::function] = 5;
    // Nonzero bytes beforehand, so that the zeros checked below must come from the function.
    std::fill_n(record.begin() + 16, 4, std::uint8_t(0xAA));
    EXPECT_EQ(apiold_execute(record, [](std::uint16_t) { return true; }), 0);
    EXPECT_EQ(record[16] | record[17] | record[18] | record[19], 0) << "no element located";
    winsys::ButtonEvent left{};
    // Peek_button_event returns 0 when it has found an event; the flush afterwards keeps the reset
    // click from the next test.
    ASSERT_EQ(winsys::Peek_button_event(left), 0) << "the reset click was taken as well";
    EXPECT_EQ(left.button, 2);
    winsys::Flush_button_events();
}

} // namespace

/*
 * Exercises the message strip, the keyin box and the input queue on top of the frame fixture.
 * Message fields are numbered from 1 while the platform labels behind them count from 0. Input
 * tests inject or queue events, ask which kinds are pending, and then take them: waiting and
 * asking leave events queued, taking removes them. Typed lines and lines put back share one order,
 * so they come out in the order they reached the queue.
 */
#include <gtest/gtest.h>

#include "platform/strip.hpp"
#include "pn/ui/message_fields.hpp"
#include "winsys/frame_fixture.hpp"

using namespace pn;
using frame_test::Frame;

namespace {

using MessageFields = Frame;

TEST_F(MessageFields, FieldsTakeTextAndJustificationAndRefuseBadNumbers) {
    // Four fields make 1 to 4 the valid numbers, so 0 and 5 below lie just outside on either side.
    ASSERT_EQ(msg_fields_set_count(4), 0);
    struct Case {
        int field, justification;
        platform::Align align;
    };
    const Case cases[] = {{field_status, winsys::justify_centre, platform::Align::centre},
                          {field_prompt, winsys::justify_right, platform::Align::right},
                          {field_legend, winsys::justify_left, platform::Align::left}};
    for (const Case& c : cases) {
        ASSERT_EQ(msg_field_set(c.field, c.justification, "Nothing located"), 0);
        EXPECT_EQ(platform::label_text(c.field - 1), "Nothing located");
        EXPECT_EQ(winsys::message_strip().justification[c.field - 1], c.justification);
    }
    EXPECT_EQ(msg_field_set(0, winsys::justify_left, "x"), -1);
    EXPECT_EQ(msg_field_set(5, winsys::justify_left, "x"), -1);
    EXPECT_EQ(msg_field_set(field_status, 4, "x"), -1);
    // The refused calls left the text alone: field_status still shows what the loop gave it.
    EXPECT_EQ(platform::label_text(0), "Nothing located");
    // A single blank is stored as it is, neither trimmed nor taken as no text.
    ASSERT_EQ(msg_field_set(field_status, winsys::justify_left, " "), 0);
    EXPECT_EQ(platform::label_text(0), " ");
    int present = -1;
    ASSERT_EQ(msg_fields_inq(0, present), 0);
    EXPECT_EQ(present, 2);
}

TEST_F(MessageFields, APromptOpensTheKeyinBoxAndEndingItIsHarmlessTwice) {
    ASSERT_EQ(keyin_prompt_open(field_keyin, winsys::justify_left, "CMD>"), 0);
    EXPECT_TRUE(platform::keyin_shown());
    // The carriage return ends the line and is not part of it: "fit\r" is taken as "fit".
    platform::inject_keyin_text("fit\r");
    std::uint32_t kind = 0;
    ASSERT_EQ(input_wait_one(winsys::EV_KEYIN | winsys::EV_BUTTON, kind), 0);
    EXPECT_EQ(kind, winsys::EV_KEYIN);
    EXPECT_EQ(input_take_keyin_line(), std::optional<std::string>("fit"));
    // An empty queue gives nullopt, which a caller can tell apart from an empty line.
    EXPECT_EQ(input_take_keyin_line(), std::nullopt);
    EXPECT_EQ(keyin_end_prompt(), 0);
    EXPECT_EQ(keyin_end_prompt(), 0);
}

// Lines put back keep their text and their turn among typed lines; a line whose event was dropped
// unread is forgotten once the store is full, and never comes back as another's.
TEST_F(MessageFields, LinesPutBackKeepTheirTextAndTurn) {
    input_requeue_keyin_line("zoom in");
    ASSERT_EQ(keyin_prompt_open(field_keyin, winsys::justify_left, "CMD>"), 0);
    platform::inject_keyin_text("fit\r");
    std::uint32_t pending = 0;
    // Without this call the long line below could be queued ahead of "fit", and the expected order
    // would no longer hold.
    input_inq(pending); // the typed line reaches the queue
    ASSERT_NE(pending & winsys::EV_KEYIN, 0u);
    // Longer than a keyin line may be: it comes back cut to keyin_line_limit characters.
    input_requeue_keyin_line(std::string(100, 'x'));
    EXPECT_EQ(input_take_keyin_line(), std::optional<std::string>("zoom in"));
    EXPECT_EQ(input_take_keyin_line(), std::optional<std::string>("fit"));
    EXPECT_EQ(input_take_keyin_line(), std::optional<std::string>(std::string(keyin_line_limit, 'x')));
    EXPECT_EQ(input_take_keyin_line(), std::nullopt);

    input_requeue_keyin_line("dropped");
    std::int32_t value = 0;
    // This removes the event but not the stored text, so "dropped" stays in the store with no
    // event to claim it.
    ASSERT_EQ(winsys::Take_keyin_event(value), 0); // someone discards the event unread
    // Putting back a full store's worth of lines pushes the orphaned text out; line i must then
    // pair with event i.
    for (std::size_t i = 0; i < requeued_line_limit; ++i)
        input_requeue_keyin_line("line " + std::to_string(i));
    for (std::size_t i = 0; i < requeued_line_limit; ++i)
        EXPECT_EQ(input_take_keyin_line(), std::optional<std::string>("line " + std::to_string(i)));
    EXPECT_EQ(input_take_keyin_line(), std::nullopt);
}

TEST_F(MessageFields, WaitsReportKindsWithoutTakingEvents) {
    const std::uint8_t key[2] = {'a', 0};
    ASSERT_EQ(winsys::queue_key_event(1, key), 0);
    ASSERT_EQ(winsys::queue_repaint_event({3, 0, 0, 0, 9, 9, 0, 0, 9, 9, winsys::repaint_always}), 0);
    std::uint32_t kind = 0, pending = 0;
    ASSERT_EQ(input_wait_one(mask_modal_form, kind), 0);
    EXPECT_EQ(kind, winsys::EV_KEY);
    // Unlike input_wait_one, this reports the pending kinds together as bits; the key bit is still
    // set because the wait before took nothing.
    ASSERT_EQ(input_wait(mask_modal_form, pending), 0);
    EXPECT_EQ(pending, winsys::EV_KEY | winsys::EV_REPAINT);
    // The mask passes over the key event, although it was queued first.
    ASSERT_EQ(input_wait_one(winsys::EV_REPAINT, kind), 0);
    EXPECT_EQ(kind, winsys::EV_REPAINT);
    std::uint32_t mask = 0;
    ASSERT_EQ(input_inq(mask), 0);
    EXPECT_EQ(mask, winsys::EV_KEY | winsys::EV_REPAINT);

    std::uint8_t keys[4] = {};
    // input_get_keyboard returns just the count; the characters themselves arrive in the buffer
    // registered here.
    ASSERT_EQ(winsys::Set_key_buffer(keys, sizeof keys), 0);
    int count = -1;
    ASSERT_EQ(input_get_keyboard(count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(keys[0], 'a');
    // A marker value: a failed call must leave the caller's count as it was.
    count = 7;
    EXPECT_EQ(input_get_keyboard(count), -1);
    EXPECT_EQ(count, 7);
    ASSERT_EQ(input_inq(mask), 0);
    EXPECT_EQ(mask, winsys::EV_REPAINT);
}

} // namespace

// The keys that steer the views reach the program as function-key events from the canvas and from
// the key-in box alike; the pointer is known outside the windows while a button is held.
#include "frame_fixture.hpp"
#include "platform/strip.hpp"
#include "winsys/buttons.hpp"

namespace {

using namespace winsys;
using Frame = frame_test::Frame;
using platform::KeyCode;

// Drains the queued key events into one string, so a test can compare a whole sequence at once. A
// function key gives two bytes, marker then number, while a typed character such as "q" gives one;
// count says how many bytes of the buffer belong to the event just taken.
std::string key_bytes() {
    std::uint8_t buffer[2] = {};
    Set_key_buffer(buffer, 2);
    std::string out;
    int count = 0;
    while (Take_key_event(count) == 0)
        out.append(reinterpret_cast<char*>(buffer), std::size_t(count));
    // The buffer is a local, so it must be detached before the function returns.
    Set_key_buffer(nullptr, 0);
    return out;
}

std::string pair(std::uint8_t marker, int number) {
    return std::string{char(marker), char(number)};
}
std::string down(int number) {
    return pair(std::uint8_t(function_key_down), number);
}
std::string up(int number) {
    return pair(std::uint8_t(function_key_up), number);
}

class Keys : public Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        // The loss of focus ends keys still held from an earlier test, and settle runs before the
        // prompt opens, so their release events do not mix with this test's.
        platform::inject_focus_loss();
        settle();
        ASSERT_EQ(Set_keyin_buffer(line, sizeof line), 0);
        ASSERT_EQ(Begin_keyin_prompt(4, justify_left, "CMD>"), 0);
        platform::keyin_set_text("");
        pump_state().function_key_mode = 1; // as the key-in prompt sets it
    }
    void TearDown() override {
        pump_state().function_key_mode = 0;
        End_keyin_prompt();
        platform::inject_focus_loss();
        settle();
        // The line buffer is a member of the fixture, so it is unregistered last, once the prompt
        // that uses it has ended.
        Set_keyin_buffer(nullptr, 0);
    }
    char line[80] = {};
};

TEST_F(Keys, TheKeypadSteersWhileTheKeyinBoxHasTheFocus) {
    struct Case {
        KeyCode key;
        int number;
    };
    const Case cases[] = {{KeyCode::pad_8, 42},      {KeyCode::pad_2, 75},     {KeyCode::pad_0, 85},
                          {KeyCode::pad_divide, 21}, {KeyCode::pad_add, 9},    {KeyCode::pad_decimal, 86},
                          {KeyCode::page_up, 32},    {KeyCode::page_down, 54}, {KeyCode::escape, 55}};
    for (bool num_lock : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.number);
            SCOPED_TRACE(num_lock);
            // Two presses and two releases of the same key must come out as one down and one up
            // event. For pad_8 that is four bytes: the down marker, 42, the up marker, 42. With
            // num lock on, the key would otherwise type a digit, hence the check of the line's
            // text below.
            platform::inject_keyin_key(c.key, true, num_lock);
            platform::inject_keyin_key(c.key, true, num_lock, 0, true);
            platform::inject_keyin_key(c.key, false, num_lock, 0, true);
            platform::inject_keyin_key(c.key, false, num_lock);
            Pump_messages();
            EXPECT_EQ(key_bytes(), down(c.number) + up(c.number));
            EXPECT_EQ(platform::keyin_text(), ""); // no digit lands in the line
        }
    // The line still takes what is typed.
    platform::inject_keyin_text("fit");
    Pump_messages();
    EXPECT_EQ(platform::keyin_text(), "fit");
    EXPECT_EQ(key_bytes(), "");
}

TEST_F(Keys, ATakenKeyTypesNothingOnTheCanvasEither) {
    // Esc types its character; in function-key mode the key is the program's and the character goes.
    platform::inject_key(KeyCode::escape, true);
    platform::inject_key(KeyCode::escape, false);
    // Text that follows the taken key must still arrive, so the discarding may not reach beyond
    // the Esc character.
    platform::inject_text("q");
    Pump_messages();
    EXPECT_EQ(key_bytes(), down(55) + up(55) + "q");
}

TEST_F(Keys, WithoutFunctionKeysTheKeypadTypesIntoTheLine) {
    pump_state().function_key_mode = 0;
    platform::inject_keyin_key(KeyCode::pad_7, true, true);
    platform::inject_keyin_key(KeyCode::pad_7, false, true);
    platform::inject_keyin_key(KeyCode::pad_subtract, true, true);
    platform::inject_keyin_key(KeyCode::pad_subtract, false, true);
    Pump_messages();
    EXPECT_EQ(platform::keyin_text(), "7-");
    EXPECT_EQ(key_bytes(), "");
}

TEST_F(Keys, FocusLossEndsTheHeldKeys) {
    platform::inject_keyin_key(KeyCode::pad_8, true, false);
    // One key is held through the key-in box and one through the canvas; a single loss of focus
    // has to release both, in the order they were pressed.
    platform::inject_key(KeyCode::pad_4, true);
    Pump_messages();
    EXPECT_EQ(key_bytes(), down(42) + down(53));
    platform::inject_focus_loss();
    Pump_messages();
    EXPECT_EQ(key_bytes(), up(42) + up(53));
    platform::inject_key(KeyCode::pad_4, false); // the late release, back in the frame
    Pump_messages();
    EXPECT_EQ(key_bytes(), "");
}

TEST_F(Keys, ThePointerIsAskedForOutsideTheWindowWhileAButtonIsHeld) {
    const int w = open_view(100, 120, 399, 319);
    const platform::Box c = platform::window_client(window_record(w)->handle);
    platform::inject_button(0, true, c.x1 + 10, c.y1 + 10);
    // The target lies left of the client area and below the screen, so the coordinates relative to
    // the window become -90 and a value larger than the window's height.
    platform::inject_mouse_move(c.x1 - 90, frame_test::screen_h + 50);
    Pump_messages();
    int x = 0, y = 0, inside = 1;
    ASSERT_EQ(Query_pointer(w, x, y, inside), 0);
    EXPECT_EQ(x, -90);
    EXPECT_EQ(y, frame_test::screen_h + 50 - c.y1);
    EXPECT_EQ(inside, 0);
    int under = -1;
    ASSERT_EQ(Query_pointer_window(under, x, y, inside), 0);
    EXPECT_EQ(under, 0);
    EXPECT_EQ(inside, 0);
    // Back over the window, the pointer is in it again.
    platform::inject_mouse_move(c.x1 + 5, c.y1 + 6);
    // There is no Pump_messages between the move and this query, so the query itself must find the
    // new position.
    ASSERT_EQ(Query_pointer_window(under, x, y, inside), 0);
    EXPECT_EQ(under, w);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(inside, 1);
    // Releases the button so that it is not still held when the next test starts.
    platform::inject_button(0, false, c.x1 + 5, c.y1 + 6);
    Pump_messages();
}

} // namespace

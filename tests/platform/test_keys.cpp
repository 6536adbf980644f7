// The keys that steer the views: ahead of the key-in box, one down and one up per hold, released
// when the frame loses the keyboard.
#include <gtest/gtest.h>

#include "platform/strip.hpp"
#include "screen_fixture.hpp"

namespace {

using namespace platform;
using Screen = screen_test::Screen;

/// Key messages as "d<code>", "r<code>" (a repeat) and "u<code>", characters for the box as "k<c>",
/// other characters as "c<c>".
std::string key_trace(const std::vector<Message>& list) {
    std::string out;
    for (const Message& m : list) {
        switch (m.kind) {
        case MessageKind::key_down:
            out += (m.repeat ? "r" : "d") + std::to_string(m.a) + " ";
            break;
        case MessageKind::key_up:
            out += "u" + std::to_string(m.a) + " ";
            break;
        case MessageKind::keyin_char:
            out += std::string("k") + char(m.a) + " ";
            break;
        case MessageKind::character:
            out += std::string("c") + char(m.a) + " ";
            break;
        default:
            break;
        }
    }
    return out;
}

class Keys : public Screen {
  protected:
    void SetUp() override {
        Screen::SetUp();
        inject_focus_loss(); // nothing left down by an earlier test
        keyin_place(10, 400, 300, 20);
        keyin_show(true);
        keyin_set_text("");
        drain();
    }
    void TearDown() override {
        keyin_show(false);
        inject_focus_loss();
        drain();
    }
    static std::string code(KeyCode k) { return std::to_string(int(k)); }
};

TEST_F(Keys, TheKeypadReachesTheLayerFromTheKeyinBoxWhateverNumLockSays) {
    struct Case {
        KeyCode key;
        bool num_lock;
        std::string typed; // the box's character, given to the layer to place
    };
    const Case cases[] = {
        {KeyCode::pad_8, true, "k8 "},       {KeyCode::pad_8, false, ""},
        {KeyCode::pad_0, false, ""},         {KeyCode::pad_5, false, ""},
        {KeyCode::pad_decimal, true, "k. "}, {KeyCode::pad_decimal, false, ""},
        {KeyCode::pad_divide, true, "k/ "},  {KeyCode::page_up, false, ""},
        {KeyCode::page_down, false, ""},     {KeyCode::escape, false, "k\x1b "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        SCOPED_TRACE(c.num_lock);
        inject_keyin_key(c.key, true, c.num_lock);
        inject_keyin_key(c.key, false, c.num_lock);
        const auto list = drain();
        EXPECT_EQ(key_trace(list), "d" + code(c.key) + " " + c.typed + "u" + code(c.key) + " ");
        const bool on_keypad =
            c.key != KeyCode::escape && c.key != KeyCode::page_up && c.key != KeyCode::page_down;
        for (const Message& m : list) {
            if (m.kind == MessageKind::key_down) {
                EXPECT_EQ((m.b & mod_keypad) != 0, on_keypad);
            }
        }
        EXPECT_EQ(keyin_text(), ""); // the box inserts nothing itself
    }
}

TEST_F(Keys, OrdinaryTypingAndEditingStayTheBoxs) {
    inject_keyin_text("ab");
    auto list = drain();
    // Letters are the box's: they come as its characters and raise no key-down.
    EXPECT_EQ(key_trace(list).find('d'), std::string::npos);
    EXPECT_NE(key_trace(list).find("ka "), std::string::npos);
    // Keypad Enter is no motion key: the box takes it.
    EXPECT_FALSE(motion_key(KeyCode::enter));
    keyin_set_text("xy");
    inject_keyin_key(KeyCode::backspace, true, true);
    inject_keyin_key(KeyCode::backspace, false, true);
    EXPECT_EQ(keyin_text(), "x");
}

TEST_F(Keys, AHiddenBoxHandsItsEditingKeysToTheProgram) {
    // No prompt is shown: End, Backspace and the arrows move nothing of the box's, they reach the
    // program as the canvas's keys do.
    keyin_set_text("xy");
    keyin_show(false);
    drain();
    for (KeyCode k : {KeyCode::end, KeyCode::home, KeyCode::left, KeyCode::up, KeyCode::backspace}) {
        SCOPED_TRACE(int(k));
        inject_keyin_key(k, true, true);
        inject_keyin_key(k, false, true);
        const std::string trace = key_trace(drain());
        EXPECT_NE(trace.find("d" + code(k) + " "), std::string::npos) << trace;
        EXPECT_NE(trace.find("u" + code(k) + " "), std::string::npos) << trace;
    }
    EXPECT_EQ(keyin_text(), "xy");
    // Characters typed ahead stay the line's, for the next prompt.
    inject_keyin_text("z");
    EXPECT_NE(key_trace(drain()).find("kz "), std::string::npos);
}

TEST_F(Keys, AHeldKeyIsOneDownAndOneUpWhereverItIsTyped) {
    const std::string k = code(KeyCode::pad_8);
    // X11 repeats the release with each repeated press; a release of a key not down is dropped too.
    inject_keyin_key(KeyCode::pad_8, false, false);
    inject_keyin_key(KeyCode::pad_8, true, false);
    inject_keyin_key(KeyCode::pad_8, false, false, 0, true);
    inject_keyin_key(KeyCode::pad_8, true, false, 0, true);
    inject_keyin_key(KeyCode::pad_8, true, false); // a repeat the toolkit did not mark
    inject_keyin_key(KeyCode::pad_8, false, false);
    inject_keyin_key(KeyCode::pad_8, false, false);
    EXPECT_EQ(key_trace(drain()), "d" + k + " r" + k + " r" + k + " u" + k + " ");
    // On the canvas the same.
    inject_key(KeyCode::pad_8, true);
    inject_key(KeyCode::pad_8, false, 0, true);
    inject_key(KeyCode::pad_8, true, 0, true);
    inject_key(KeyCode::pad_8, false);
    inject_key(KeyCode::pad_8, false);
    EXPECT_EQ(key_trace(drain()), "d" + k + " r" + k + " u" + k + " ");
}

TEST_F(Keys, LosingTheFocusReleasesTheKeysStillDown) {
    inject_keyin_key(KeyCode::pad_8, true, true);
    inject_key(KeyCode::pad_divide, true);
    inject_key(KeyCode::page_up, true);
    inject_key(KeyCode::page_up, false);
    drain();
    inject_focus_loss();
    EXPECT_EQ(key_trace(drain()), "u" + code(KeyCode::pad_8) + " u" + code(KeyCode::pad_divide) + " ");
    // Their real releases come later, somewhere: they say nothing more.
    inject_keyin_key(KeyCode::pad_8, false, true);
    inject_key(KeyCode::pad_divide, false);
    EXPECT_EQ(key_trace(drain()), "");
    inject_focus_loss();
    EXPECT_EQ(key_trace(drain()), "");
}

TEST_F(Keys, ThePointerIsKnownOutsideTheCanvasWithAButtonHeld) {
    inject_button(0, true, 100, 100);
    inject_mouse_move(-40, screen_test::canvas_h + 300);
    int x = 0, y = 0;
    pointer_position(x, y);
    EXPECT_EQ(x, -40);
    EXPECT_EQ(y, screen_test::canvas_h + 300);
    const auto list = drain();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().kind, MessageKind::mouse_move);
    EXPECT_EQ(list.back().x, -40);
    inject_button(0, false, -40, screen_test::canvas_h + 300);
    drain();
}

} // namespace

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialogs.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/guard.hpp"
#include "pn/model/symbology.hpp"
#include "pn/shell/commands.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/text_window.hpp"
#include "winsys/events.hpp"
#include "winsys/frame_fixture.hpp"

namespace {

using namespace winsys;

constexpr std::uint8_t char_escape = 27;

class RenderPoll : public frame_test::Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        Set_key_buffer(keys, sizeof keys);
        drop_all();
    }
    void TearDown() override { drop_all(); }
    static void drop_all() {
        Flush_key_events();
        Flush_button_events();
        Flush_gone_events();
        Flush_command_events();
    }
    static void type(std::uint8_t c) {
        const std::uint8_t bytes[2] = {c, 0};
        queue_key_event(1, bytes);
    }
    std::uint8_t keys[80] = {};
};

TEST_F(RenderPoll, OnlyButtonsClosedWindowsMenuCommandsAndEscGiveUpTheFrame) {
    struct poll_case {
        const char* what;
        void (*queue)();
        int answer;
    };
    const poll_case cases[] = {
        {"nothing", [] {}, 0},
        {"a command that is no menu command", [] { queue_command_event(0); }, 0},
        {"a menu command", [] { queue_command_event(menu_command_value(menu_id_base + 4)); }, 1},
        {"a button",
         [] {
             queue_button_event(ButtonEvent{0, 5, 5, 1, 2, 0});
         },
         1},
        {"a closed window", [] { queue_gone_event(3); }, 1},
        {"a typed letter", [] { type('a'); }, 0},
        {"Esc", [] { type(char_escape); }, 1},
        {"a letter beside a button: the keys decide",
         [] {
             queue_button_event(ButtonEvent{0, 5, 5, 1, 2, 0});
             type('a');
         },
         0},
    };
    for (const poll_case& c : cases) {
        drop_all();
        c.queue();
        EXPECT_EQ(shell_render_poll_input(), c.answer) << c.what;
    }
}

TEST_F(RenderPoll, LeavesCommandsAndButtonsQueuedAndUsesUpTypedCharacters) {
    const std::int32_t menu = menu_command_value(menu_id_base + 4);
    queue_command_event(menu);
    queue_button_event(ButtonEvent{0, 5, 5, 1, 2, 0});
    EXPECT_EQ(shell_render_poll_input(), 1);
    EXPECT_EQ(shell_render_poll_input(), 1);
    std::int32_t value = 0;
    ASSERT_EQ(Take_command_event(value), 0);
    EXPECT_EQ(value, menu);
    ButtonEvent b;
    EXPECT_EQ(Take_button_event(b), 0);

    type(char_escape);
    EXPECT_EQ(shell_render_poll_input(), 1);
    int count = 0;
    EXPECT_NE(Take_key_event(count), 0) << "Esc is used up by the poll";
    EXPECT_EQ(shell_render_poll_input(), 0);
}

class Reports : public frame_test::Frame {};

TEST_F(Reports, AGuardedPassWithABadObjectEndsInAWarningBox) {
    guard_reset();
    wire_report_hooks();
    platform::script_answers({int(platform::Answer::ok)});
    display_object object{};
    bad_object_print(object);
    bad_objects_report();
    const auto texts = platform::take_scripted_box_texts();
    const auto kinds = platform::take_scripted_box_kinds();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("Bad Object(s) found and disabled"), std::string::npos) << texts[0];
    EXPECT_EQ(kinds[0], platform::BoxKind::warning);
    guard_reset();
    guard_set_report_box(nullptr);
}

TEST_F(Reports, TheFileTableNoteIsAnInformationBox) {
    file_table_hooks table;
    wire_file_table_note(table);
    ASSERT_TRUE(table.note);
    platform::script_answers({int(platform::Answer::ok)});
    table.note("PN_W_WARNING, Exceeding file limit of 2500 files");
    const auto texts = platform::take_scripted_box_texts();
    const auto kinds = platform::take_scripted_box_kinds();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "PN_W_WARNING, Exceeding file limit of 2500 files");
    EXPECT_EQ(kinds[0], platform::BoxKind::note);
}

TEST_F(Reports, AnObjectsDescriptionTitlesTheTextWindow) {
    symbology_hooks hooks;
    wire_object_descriptions(hooks);
    symbology_set_hooks(std::move(hooks));
    pn::textwin_set_title("PNS Startup Info");
    display_object object{};
    object.type = obj_pipe;
    const std::string line = object_describe(object, 1);
    EXPECT_NE(line.find("type="), std::string::npos) << line;
    EXPECT_EQ(pn::textwin_get_title(), "Object Data");
    symbology_reset();
}

} // namespace

// The key-in line around a client's request for input: the request shows its own prompt, takes only
// what is typed for it, and gives the line back as it found it, with the user's half-typed command
// or the prompt and fields of the user's own command that waited for a point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/strip.hpp"
#include "pn/api/annotations.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_services.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/model_store.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/views/views_fixture.hpp"
#include "winsys/host_hooks.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

/// What the strip showed the first time a wait blocked while a client's request waited for the
/// user.
struct strip_seen {
    std::string prompt_label, prompt_field, typed;
    bool box_shown = false;
};

class InputPrompts : public views_test::Views {
  protected:
    bytes reply;
    std::function<void(std::uint64_t)> plain_wait;
    strip_seen during;
    bool seen = false;
    /// Answers the request once its wait has blocked the first time (the input it waits for).
    std::function<void()> answer;

    void SetUp() override {
        Views::SetUp();
        handles_reset_for_tests();
        model_reset();
        annotation_reset();
        api_set_started_for_tests(true);
        api_fill_function_table();
        api_set_reply_sink([this](std::span<const std::uint8_t> b) {
            reply.assign(b.begin(), b.end());
            return 0u;
        });
        plain_wait = winsys::host_hooks().wait_message;
        winsys::host_hooks().wait_message = [this](std::uint64_t deadline) {
            if (api_user_waiting() && !seen) {
                seen = true;
                during = {platform::label_text(pn::field_keyin - 1),
                          platform::label_text(pn::field_prompt - 1), platform::keyin_text(),
                          winsys::message_strip().keyin_shown};
                if (answer) {
                    answer();
                    return;
                }
            }
            plain_wait(deadline);
        };
    }
    void TearDown() override {
        winsys::host_hooks().wait_message = plain_wait;
        pn::keyin_end_prompt();
        api_set_reply_sink({});
        api_set_started_for_tests(false);
        annotation_reset();
        model_reset();
        handles_reset_for_tests();
        Views::TearDown();
    }

    /// The main loop's prompt, open with a half-typed command in it.
    void command_prompt_with(const char* typed) {
        pn::msg_field_set(pn::field_prompt, winsys::justify_left, "plant.dgn");
        pn::keyin_prompt_open(pn::field_keyin, winsys::justify_left, "CMD>");
        platform::inject_keyin_text(typed);
        winsys::Pump_messages();
    }
    /// A right click on the main view.
    static void right_click_on_main_view() {
        winsys::ButtonEvent b;
        b.window = view_at(view_main).window;
        b.x = b.y = views_test::view_size / 2;
        b.button = 2;
        b.transition = 2;
        winsys::queue_button_event(b);
    }
    std::uint32_t call(std::uint32_t function, const bytes& block) {
        reply.clear();
        seen = false;
        return api_dispatch(function, block);
    }
    static bytes prompt_block(const char* prompt, std::size_t size) {
        bytes b(size, 0);
        std::memcpy(b.data(), prompt, std::strlen(prompt));
        return b;
    }
    /// Function 4's block: both texts present.
    static bytes keyin_block(const std::string& prompt, const std::string& field_text) {
        bytes b = {1, 0, 0, 0, 1, 0, 0, 0};
        b.insert(b.end(), prompt.begin(), prompt.end());
        b.push_back(0);
        b.insert(b.end(), field_text.begin(), field_text.end());
        b.push_back(0);
        return b;
    }
    std::string reply_text(std::size_t at) const {
        if (reply.size() <= at) return {};
        const char* p = reinterpret_cast<const char*>(reply.data() + at);
        return std::string(p, strnlen(p, reply.size() - at));
    }
    std::int32_t reply_word(std::size_t at) const {
        std::int32_t v = 0;
        if (reply.size() >= at + 4) std::memcpy(&v, reply.data() + at, 4);
        return v;
    }
    static void expect_command_prompt_back(const char* typed) {
        EXPECT_TRUE(winsys::message_strip().keyin_shown) << "the key-in line is open again";
        EXPECT_EQ(platform::label_text(pn::field_keyin - 1), "CMD>");
        EXPECT_EQ(platform::keyin_text(), typed) << "with the user's half-typed command";
        EXPECT_EQ(platform::label_text(pn::field_prompt - 1), "plant.dgn");
    }
};

// Function 4 shows its prompt over an empty box and sends only what was typed after it.
TEST_F(InputPrompts, AKeyinRequestTakesOnlyWhatIsTypedAtItsOwnPrompt) {
    command_prompt_with("ij");
    platform::inject_keyin_text("hello\r");
    call(4, keyin_block("name?", "Type a name"));
    ASSERT_TRUE(seen);
    EXPECT_EQ(during.prompt_label, "name?");
    EXPECT_EQ(during.prompt_field, "Type a name");
    EXPECT_TRUE(during.box_shown);
    EXPECT_EQ(during.typed, "") << "the request's box starts empty";
    EXPECT_EQ(reply_word(0), 0);
    EXPECT_EQ(reply_text(4), "hello");
    expect_command_prompt_back("ij");
}

// A command line typed before the request came waits for the main loop; the request does not take
// it, and it is still there, in its order, once the request has ended.
TEST_F(InputPrompts, ALineTypedBeforeTheRequestIsLeftForTheMainLoop) {
    command_prompt_with("fit\r");
    platform::inject_keyin_text("hello\r");
    call(4, keyin_block("name?", ""));
    EXPECT_EQ(reply_text(4), "hello");
    EXPECT_EQ(pn::input_take_keyin_line(), std::optional<std::string>("fit"));
    EXPECT_EQ(pn::input_take_keyin_line(), std::nullopt) << "nothing typed for the request is left over";
}

// Requests answered with the right button give back the key-in line they found: the main loop's
// prompt with its text, whether they ask for a typed line (6, 62) or for a click alone (5, and 69
// for an annotation).
TEST_F(InputPrompts, PointAndLocateRequestsGiveTheCommandLineBack) {
    annotation_find_group("notes", true);
    bytes annotation_request(8, 0);
    for (const char* text : {"notes", "client element?"})
        annotation_request.insert(annotation_request.end(), text, text + std::strlen(text) + 1);
    const struct {
        std::uint32_t function;
        bytes block;
        bool typing; // the request shows a key-in prompt of its own
    } cases[] = {{6, prompt_block("client point?", 260), true},
                 {62, prompt_block("client point?", 272), true},
                 {5, prompt_block("client element?", 260), false},
                 {69, annotation_request, false}};
    for (const auto& c : cases) {
        const char* typed = c.typing ? "" : "zo";
        command_prompt_with(typed);
        answer = right_click_on_main_view;
        EXPECT_EQ(call(c.function, c.block), 0u) << c.function;
        ASSERT_TRUE(seen) << c.function;
        EXPECT_EQ(during.prompt_field, c.typing ? "client point?" : "client element?") << c.function;
        EXPECT_EQ(during.box_shown, c.typing) << c.function << ": a box only for a request that takes typing";
        if (c.typing) {
            EXPECT_EQ(during.prompt_label, "location>") << c.function;
            EXPECT_NE(reply_word(16), 0) << c.function << ": the cancel word";
        }
        expect_command_prompt_back(typed);
        pn::input_take_keyin_line();
        pn::keyin_end_prompt();
    }
}

// The user's own command waits for its start point when a client asks for a point: afterwards
// the command's prompt, legend and key-in prompt are back, with what the user had typed.
TEST_F(InputPrompts, APointRequestDuringTheUsersPointInputResumesIt) {
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, "Enter starting point");
    pn::msg_field_set(pn::field_legend, winsys::justify_left, "3D input, enter location point");
    pn::keyin_prompt_open(pn::field_keyin, winsys::justify_left, "location>");
    platform::inject_keyin_text("12,");
    winsys::Pump_messages();
    answer = right_click_on_main_view;
    call(6, prompt_block("client point?", 260));
    EXPECT_EQ(during.prompt_field, "client point?");
    EXPECT_EQ(during.typed, "");
    EXPECT_EQ(platform::label_text(pn::field_prompt - 1), "Enter starting point");
    EXPECT_EQ(platform::label_text(pn::field_legend - 1), "3D input, enter location point");
    EXPECT_EQ(platform::label_text(pn::field_keyin - 1), "location>");
    EXPECT_EQ(platform::keyin_text(), "12,");
    EXPECT_TRUE(winsys::message_strip().keyin_shown);
}

} // namespace

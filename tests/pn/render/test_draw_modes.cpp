// Display-mode key-ins and the visible lines of a hidden-line update.
#include "test_draw_fixture.hpp"

#include <map>

#include "pn/render/camera.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/traversal.hpp"

using namespace draw_test;

namespace {

class draw_modes : public draw_fixture {
  protected:
    std::map<int, std::string> fields;
    int updates = 0;
    void SetUp() override {
        draw_fixture::SetUp();
        auto& hooks = display_mode_hooks_table();
        hooks.msg_field_set = [this](int field, const std::string& text) { fields[field] = text; };
        hooks.update_main_view = [this] { ++updates; };
    }
    void TearDown() override {
        // The hooks hold this fixture's address and the two modes are global, so all of them are
        // put back before the next test can run.
        display_mode_hooks_table() = {};
        camera_globals().hidden_line_mode = 0;
        camera_globals().stereo_mode = 0;
        draw_fixture::TearDown();
    }
};

} // namespace

TEST_F(draw_modes, ProcsTakesOnlyACountInRange) {
    draw_threads_init();
    const int max = draw_threads_max();
    struct answer {
        std::string line;
        int expected;
    };
    draw_threads_set(0);
    const int start = draw_threads_get();
    // Empty input, words, negative numbers, one above the maximum and a number with trailing
    // letters must leave the count alone; the two ends of the range, 1 and the maximum, are
    // accepted.
    for (const answer& a : {answer{"", start}, answer{"abc", start}, answer{"-1", start},
                            answer{std::to_string(max + 1), start}, answer{"2x", start}, answer{"1", 1},
                            answer{std::to_string(max), max}}) {
        SCOPED_TRACE(a.line);
        // Going back to the default for each answer keeps a count accepted earlier from passing as
        // the result of a refused one.
        draw_threads_set(0);
        display_mode_hooks_table().get_view_input = [&](const std::string& prompt, std::string& line) {
            EXPECT_EQ(prompt, "procs> ");
            line = a.line;
            return true;
        };
        fields.clear();
        procs_keyin();
        EXPECT_EQ(draw_threads_get(), a.expected);
        EXPECT_EQ(fields[procs_prompt_field], " ");
        // The message is looked at only when the expected count differs from the default; the
        // prompt field is blanked for refused answers too.
        if (a.expected != start) {
            EXPECT_EQ(fields[procs_count_field], "New num procs = " + a.line);
        }
    }
    draw_threads_set(0);
}

TEST_F(draw_modes, VhlNeedsTheDebugKeyins) {
    int debug = 0;
    // The hook reads the local variable by reference, so setting it to 1 below takes effect on the
    // next toggle.
    display_mode_hooks_table().debug_keyins_on = [&] { return debug; };
    EXPECT_EQ(vhl_toggle(), 0);
    EXPECT_EQ(camera_globals().hidden_line_mode, 0);
    EXPECT_EQ(updates, 0);
    debug = 1;
    EXPECT_EQ(vhl_toggle(), 1);
    EXPECT_EQ(camera_globals().hidden_line_mode, 1);
    EXPECT_EQ(vhl_toggle(), 1);
    EXPECT_EQ(camera_globals().hidden_line_mode, 0);
    // The refused toggle asks for no update, while switching on and switching off ask for one
    // each.
    EXPECT_EQ(updates, 2);
}

TEST_F(draw_modes, StereoWithoutAStereoFormatDoesNothing) {
    gl_caps().stereo_format = 0;
    stereo_on();
    EXPECT_EQ(camera_globals().stereo_mode, 0);
    EXPECT_EQ(updates, 0);
}

TEST_F(draw_modes, VisibleLinesAreDrawnInTheObjectsColour) {
    facet_object object;
    object.symbology = &sym;
    float line[] = {1, 2, 30, 2, 30, 40};
    vhl_line_eos(nullptr, 6, 3, &object, 0, line);
    ASSERT_EQ(batch.vertices.size(), 3u);
    // Three points make a strip of two segments, sent as four indices. The coordinates are window
    // pixels already and arrive unchanged, while the colour is found through the object pointer
    // given with the line.
    EXPECT_EQ(batch.indices.size(), 4u);
    const auto& v = batch.vertices[2];
    EXPECT_EQ(v.x, 30);
    EXPECT_EQ(v.y, 40);
    EXPECT_EQ(int(v.r), 0x20);
    EXPECT_EQ(int(v.g), 0x80);
    EXPECT_EQ(int(v.b), 0xc0);
}

/*
 * Checks the hooks and start-up steps that join the shell to the rest of the program: input
 * polling during a render, report boxes, offscreen print tiles, the display set file at exit,
 * reading tags at start-up and the motion form's coordinates. Most tests wire a hook, call it as
 * the program would, and look at what arrives in the event queues, scripted boxes, labels, window
 * pixels or files. Much of that state is global, so fixtures and tests put it back when they
 * finish, and a new test has to do the same.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dialogs.hpp"
#include "platform/strip.hpp"
#include "pn/display_sets/browse.hpp"
#include "pn/display_sets/dset_ui.hpp"
#include "pn/display_sets/dst_file.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/guard.hpp"
#include "pn/model/symbology.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/output/hires.hpp"
#include "pn/output/print.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/update.hpp"
#include "pn/shell/commands.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/tags/tags.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/levels.hpp"
#include "rdzeps/zeps_element.hpp"
#include "winsys/events.hpp"
#include "winsys/frame_fixture.hpp"
#include "winsys/windows.hpp"

namespace {

using namespace winsys;

constexpr std::uint8_t char_escape = 27;

// Empties the four event queues before and after each test, since an event left over from one test
// would change the poll's answer in the next.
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
    // The lambdas capture nothing, so they convert to plain function pointers. That is also why
    // type() is static: a case cannot reach the fixture object.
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
             // The same button alone answers 1 in the case above. With an 'a' queued as well the
             // answer is 0, so a poll that looked at buttons before keys would fail here.
             queue_button_event(ButtonEvent{0, 5, 5, 1, 2, 0});
             type('a');
         },
         0},
    };
    for (const poll_case& c : cases) {
        // Needed between cases because the poll leaves commands and buttons queued: the menu
        // command of one case would still be there when the next is polled.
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
    // The second answer is 1 again because the first poll took neither event off its queue. The
    // two takes below then find both, the command with its value unchanged.
    EXPECT_EQ(shell_render_poll_input(), 1);
    std::int32_t value = 0;
    ASSERT_EQ(Take_command_event(value), 0);
    EXPECT_EQ(value, menu);
    ButtonEvent b;
    EXPECT_EQ(Take_button_event(b), 0);

    // Both queues are empty by now, so the 1 can only come from Esc. The poll after it answers 0
    // because the character was consumed.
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
    // The answer is scripted before the report, so that it is ready when the box comes up.
    platform::script_answers({int(platform::Answer::ok)});
    display_object object{};
    bad_object_print(object);
    bad_objects_report();
    const auto texts = platform::take_scripted_box_texts();
    const auto kinds = platform::take_scripted_box_kinds();
    // Asserted rather than expected, because the first text and the first kind are indexed right
    // after.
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

TEST_F(Reports, DisplaySetProgressShowsInThePromptField) {
    // Start-up installs hooks in other modules. The traversal hooks are kept here and put back at
    // the end, while the other three sets are replaced by empty ones.
    const traversal_hooks traversal = traversal_current_hooks();
    // A known text goes in first, so the check cannot pass on something an earlier test left in
    // the field.
    pn::msg_field_set(pn::field_prompt, justify_left, "before");
    display_sets_start_up(1);
    dset_message("Updating 3 Display Set Definitions for All Files...");
    EXPECT_EQ(platform::label_text(pn::field_prompt - 1),
              "Updating 3 Display Set Definitions for All Files...");
    dset_ui_set_hooks({});
    dset_manip_set_hooks({});
    found_browse_set_hooks({});
    traversal_set_hooks(traversal);
}

TEST_F(Reports, AnObjectsDescriptionTitlesTheTextWindow) {
    symbology_hooks hooks;
    wire_object_descriptions(hooks);
    symbology_set_hooks(std::move(hooks));
    // Sets a different title beforehand, so that "Object Data" can only come from describing the
    // object.
    pn::textwin_set_title("PNS Startup Info");
    display_object object{};
    object.type = obj_pipe;
    const std::string line = object_describe(object, 1);
    EXPECT_NE(line.find("type="), std::string::npos) << line;
    EXPECT_EQ(pn::textwin_get_title(), "Object Data");
    symbology_reset();
}

class OffscreenRedraw : public frame_test::Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        // Corners 10,20 and 109,119 count inclusively, giving 100 by 100 pixels, the size the view
        // is given below.
        ASSERT_EQ(Open_plain_window(0, 10, 20, 109, 119, window_), 0);
        ASSERT_EQ(Reveal_window(window_), 0);
        ASSERT_EQ(Set_colour_mode(window_, 2), 0);
        int w = 0, h = 0;
        // Filled with white so that pixels blacked out by the redraw can be told from pixels it
        // left alone.
        for (std::uint32_t& px : window_pixels(window_, w, h))
            px = white;
        view.window = window_;
        view.width = view.height = 100;
        gl_caps_reset();
        ASSERT_GT(gl_choose_pixel_format(), 0);
        view_gl_create(view);
        hires_reset();
        print_reset();
        // The tile covers the whole area; its last 60 columns and 70 rows lie outside the image.
        hires_globals().capture_rect = {0, 0, 99, 99, 100};
        print_globals().tile_columns = 40;
        print_globals().tile_rows = 30;
        wire_output_render_hooks(hooks);
    }
    // The offscreen mode is global and would carry over into later tests. The view's GL side is
    // deleted while its window is still open.
    void TearDown() override {
        camera_globals().offscreen_render_mode = 0;
        view_gl_delete(view);
        Close_window(window_);
        hires_reset();
        print_reset();
    }
    // Pixels are stored row by row: with a width of 100, pixel(70, 10) is element 1070. The call
    // sets w before the index uses it, since C++17 evaluates the part before the bracket first.
    std::uint32_t pixel(int x, int y) {
        int w = 0, h = 0;
        return window_pixels(window_, w, h)[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    }
    static constexpr std::uint32_t white = 0xFFFFFF;
    int window_ = -1;
    view_record view{};
    render_hooks hooks;
};

TEST_F(OffscreenRedraw, APrintTileIsDrawnOnlyWhereItLiesInsideTheImage) {
    camera_globals().offscreen_render_mode = 2;
    hooks.hires_redraw_view(view);
    // Column 70 is past the 40 image columns and row 80 past the 30 image rows, so both are black.
    // The mask ignores the top byte.
    EXPECT_EQ(pixel(70, 10) & white, 0u) << "right of the image";
    EXPECT_EQ(pixel(10, 80) & white, 0u) << "below the image";
    EXPECT_EQ(pixel(10, 10), white) << "left to the drawing";
    view_render_finish(view, 0);
    // OpenGL counts scissor rows from the bottom, so the image's top 30 rows of 100 start at 70.
    const std::array<int, 4> inside{0, 100 - 30, 40, 30};
    EXPECT_EQ(render_frame().print_scissor, inside);
}

TEST(DisplaySetsAtExit, AnAbortedLoadWritesTheFileOnlyWhenTheUserSaidSo) {
    namespace fs = std::filesystem;
    // Of this process alone: test runs of other builds may run at the same time.
    const fs::path dir = fs::path(testing::TempDir()) / ("dsets_at_exit_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string design = (dir / "plant.dgn").string();
    std::ofstream(design) << "d";
    const fs::path dst = dir / "plant.dst";
    dset_file_reset();
    struct {
        // The file is withheld only for an aborted load without the user's consent.
        bool aborted, anyway, written;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        // Removed before each case, otherwise the file written by the first case would make the
        // second look written.
        fs::remove(dst);
        loop_state().load_aborted = c.aborted;
        loop_state().write_dst_anyway = c.anyway;
        display_sets_at_exit(design);
        EXPECT_EQ(fs::exists(dst), c.written) << "aborted " << c.aborted << ", written anyway " << c.anyway;
    }
    loop_state().load_aborted = loop_state().write_dst_anyway = false;
    fs::remove_all(dir);
}

// The tag file is read at start-up with every level forced off around it, and the levels are as
// they were afterwards.
TEST(TagsStartUp, TheTagFileIsReadWithEveryLevelForcedOff) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(testing::TempDir()) / ("tags_start_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "plant.tag", std::ios::binary) << "tag{1 1 0 12 110 210 310\r\ntext{1\r\na}}\r\n";
    levels_reset();
    tags_reset();
    std::vector<bool> forced;
    tag_hooks hooks;
    // The origin hook serves as a probe: whenever it is asked during the reading, it records
    // whether levels are forced off at that moment.
    hooks.origin = [&forced] {
        forced.push_back(levels_globals().forced_off);
        return base::Vec3{};
    };
    tags_set_hooks(std::move(hooks));
    // Start-up is given the design file's name and finds plant.tag beside it.
    tags_start_up((dir / "plant.dgn").string());
    ASSERT_NE(pntag_find(1), nullptr) << "the tag is read";
    // std::all_of is true for an empty range, so without this the next check would pass even if
    // the hook never ran.
    ASSERT_FALSE(forced.empty());
    EXPECT_TRUE(std::all_of(forced.begin(), forced.end(), [](bool f) { return f; }));
    EXPECT_FALSE(levels_globals().forced_off);
    EXPECT_EQ(level_is_on(1, 0, 0), 1);
    tags_reset();
    // The hook refers to the local vector, so it must be gone before this test returns.
    tags_set_hooks({});
    fs::remove_all(dir);
}

TEST(MotionWiring, ThePositionFormTakesEveryPointOfTheDesignPlaneWhateverTheOrigin) {
    command_tables tables = build_command_tables();
    wire_motion_commands(tables);
    const motion_hooks& h = motion_hook_table();
    ASSERT_TRUE(h.coord_from_text && h.coord_to_text);
    // The origin far up the north axis: the plane's south edge lies beyond 32 bits from it.
    zeps_set_origin({0, 2000000000, 0});
    double north = 0;
    // Text holds design plane coordinates, while the value is relative to the origin: -2000000000
    // - 2000000000 = -4000000000, which a 32-bit integer cannot hold but a double holds exactly.
    ASSERT_TRUE(h.coord_from_text("-2000000000", coord_axis::north, north));
    EXPECT_EQ(north, -4000000000.0);
    EXPECT_EQ(h.coord_to_text(north, coord_axis::north), "-2000000000");
    ASSERT_TRUE(h.coord_from_text("3000000000", coord_axis::north, north));
    EXPECT_EQ(h.coord_to_text(north, coord_axis::north), "2147483647") << "beyond the plane: its edge";
    // The origin is global, so it goes back to its default for later tests.
    zeps_set_origin({});
}

} // namespace

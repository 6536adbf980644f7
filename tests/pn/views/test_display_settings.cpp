/*
 * Tests the display setting commands, the draw-first command and the stereo dialog without a user.
 * Hooks replace what a user or the renderer would do: queued strings answer the text questions,
 * and redraws are only recorded. The commands run to their end inside the call, so answers, keys
 * and dialog steps must be in place before it. DisplaySettings holds the common state, and two
 * further fixtures build on it: DisplayFirst feeds presses to a picking loop, and StereoDialog
 * plays its steps from inside the dialog's own wait.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "forms/library.hpp"
#include "platform/dialogs.hpp"
#include "platform/menus.hpp"
#include "platform/strip.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/views/display_settings.hpp"
#include "pn/views/stereo_gamma.hpp"
#include "resources/embedded.hpp"
#include "winsys/frame_fixture.hpp"

namespace {

// Any other number counts as outside these views; the tests use 99, 30 and 31 for that.
constexpr int main_window = 5, plan_window = 6;

// Replaces the text questions and the redraws by members of the test, so that a test loads the
// answers, runs a command and then reads which views were to be drawn again.
class DisplaySettings : public frame_test::Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        reset_display_settings();
        reset_stereo_gamma();
        pn::reset_form_hooks();
        view_table_reset();
        view_tables().count = view_table_size;
        view_at(view_main).window = main_window;
        view_at(view_plan).window = plan_window;
        display_settings_hooks hooks;
        // Gives the queued answers in order. Both a queued nullopt and an empty queue mean that
        // the user gave no answer, so a command that asks more often than expected cannot hang.
        hooks.get_text = [this](const std::string&) -> std::optional<std::string> {
            if (answers.empty()) return std::nullopt;
            std::optional<std::string> a = answers.front();
            answers.pop_front();
            return a;
        };
        // Keeps the view number of each request, in order; nothing is drawn.
        hooks.redraw = [this](view_record& v) { redraws.push_back(v.view_number); };
        hooks.overlays_update = [this] { ++overlay_updates; };
        set_display_settings_hooks(std::move(hooks));
    }
    void TearDown() override {
        reset_display_settings();
        reset_stereo_gamma();
        pn::reset_form_hooks();
        view_table_reset();
    }

    std::deque<std::optional<std::string>> answers;
    std::vector<int> redraws;
    int overlay_updates = 0;
};

TEST_F(DisplaySettings, CoarseDisplayStopsAtThreeAndRedrawsOnlyOnChange) {
    for (int i = 0; i < 4; ++i)
        ugly(0);
    // The fourth call finds the quality at its maximum and asks for no redraw, which leaves three.
    // The first ugly_off goes straight back to 0 with one more redraw, and the second changes
    // nothing, so the total is four.
    EXPECT_EQ(view_at(view_main).display_quality, display_quality_max);
    EXPECT_EQ(redraws.size(), 3u);
    ugly_off(0);
    ugly_off(0);
    EXPECT_EQ(view_at(view_main).display_quality, 0);
    EXPECT_EQ(redraws.size(), 4u);
}

TEST_F(DisplaySettings, TypedValuesOutsideTheirRangeOrNotNumbersChangeNothing) {
    // The cases sit on the limits and just beyond them: 100 against 100.5 for ambient, 0.1 against
    // 0.09 for gamma. An empty text and no answer at all are refused alike.
    struct Case {
        int (*command)(int);
        std::optional<std::string> text;
        bool applied;
    } cases[] = {
        {ambient, "100", true},       {ambient, "100.5", false},      {ambient, "abc", false},
        {ambient, "", false},         {ambient, std::nullopt, false}, {bright, "10", true},
        {bright, "-0.1", false},      {gamma_keyin, "0.1", true},     {gamma_keyin, "10", true},
        {gamma_keyin, "0.09", false},
    };
    for (const Case& c : cases) {
        // Every case starts from the same three values, and no accepted text may stand for one of
        // them, as an applied value is recognised only by its difference.
        view_at(view_main).ambient = 0.25;
        view_at(view_main).brightness = 1.0;
        pn::set_display_gamma(2.05);
        redraws.clear();
        answers = {c.text};
        c.command(0);
        const bool changed = view_at(view_main).ambient != 0.25 || view_at(view_main).brightness != 1.0 ||
                             pn::display_gamma() != 2.05;
        EXPECT_EQ(changed, c.applied) << c.text.value_or("(none)");
    }
    // Ambient light is typed in percent and stored as a fraction, so 100 becomes 1.0, whereas
    // gamma is stored as typed.
    answers = {"100"};
    ambient(0);
    EXPECT_EQ(view_at(view_main).ambient, 1.0);
    answers = {"10"};
    gamma_keyin(0);
    EXPECT_EQ(pn::display_gamma(), 10.0);
    // Full intensity stays full even at the highest gamma.
    EXPECT_EQ(pn::gamma_correct(255), 255);
}

TEST_F(DisplaySettings, ALightDirectionWithoutAVerticalAnswerChangesOnlyTheHorizontal) {
    auto& sun = camera_globals().sun_angles;
    // Two pairs of cosine and sine, first the horizontal angle and then the vertical one; both
    // start at 0 degrees.
    sun = {1, 0, 1, 0};
    // At 90 degrees the first pair becomes 0, 1. The missing second answer leaves the vertical
    // pair alone, but the horizontal change still counts and redraws once.
    answers = {"90", std::nullopt};
    lightdir(0);
    EXPECT_NEAR(sun[0], 0, 1e-6);
    EXPECT_NEAR(sun[1], 1, 1e-6);
    EXPECT_EQ(sun[2], 1);
    EXPECT_EQ(sun[3], 0);
    EXPECT_EQ(redraws.size(), 1u);
    EXPECT_EQ(overlay_updates, 1);
    // 200 is refused: the redraw count stays at 1 and the angle read back is still 90.
    answers = {"200"};
    lightdir(0);
    EXPECT_EQ(redraws.size(), 1u);
    EXPECT_NEAR(light_angle_degrees(sun[0], sun[1]), 90, 1e-4);
}

TEST_F(DisplaySettings, SwitchesFlipAndSaySo) {
    render_frame().double_buffered = 0;
    dbupdate(0);
    EXPECT_EQ(render_frame().double_buffered, 1);
    EXPECT_EQ(platform::label_text(1), "Double Buffered Display Set to ON");
    dbupdate(0);
    EXPECT_EQ(render_frame().double_buffered, 0);
    const int flags = view_at(view_main).view_flags;
    toggle_shade(0);
    // The exclusive or demands that the shading bit alone changes and every other flag keeps its
    // value.
    EXPECT_EQ(view_at(view_main).view_flags, flags ^ view_display::shaded);
    // The list holds the redraw of toggle_shade alone, so neither call of dbupdate asked for one.
    EXPECT_EQ(redraws, (std::vector<int>{view_main}));
    cmd_refresh_all(0);
    // The refresh adds all three views behind the entry already there. The elevation view is
    // included although the fixture gave it no window number.
    EXPECT_EQ(redraws, (std::vector<int>{view_main, view_main, view_plan, view_elevation}));
}

/// The draw-first command with a list of two elements; presses are queued once the question is
/// gone (a box drops the presses queued before it).
class DisplayFirst : public DisplaySettings {
  protected:
    // The base class installs its hooks first. The ones for this command are then added to the
    // table in place, which keeps the base's answers and redraw recording.
    void SetUp() override {
        DisplaySettings::SetUp();
        resources::install_embedded_resources();
        forms::FIlib_reset();
        ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        display_settings_hooks& hooks = display_settings_hooks_table();
        hooks.display_first_exists = [this] { return exists; };
        hooks.display_first_elements = [] { return 2; };
        hooks.display_first_clear = [this] { ++clears; };
        // The first time the highlight goes away, the question has been answered, and only then
        // can presses be queued without being dropped. The flag keeps later calls from queueing
        // them again.
        hooks.display_first_highlight = [this](bool shown) {
            highlights.push_back(shown);
            if (!shown && !queued) queue_presses();
        };
        // Notes the prompt on show at the moment of the pick, which proves the numbering seen by
        // the user.
        hooks.display_first_pick = [this](const winsys::ButtonEvent&) {
            prompts.push_back(platform::label_text(1));
            return 2;
        };
    }
    void TearDown() override {
        forms::FIlib_reset();
        DisplaySettings::TearDown();
    }
    // Queues two presses in the main view with one outside between them, and then button 2, which
    // ends the picking. Two picks are therefore expected from three presses of button 1.
    void queue_presses() {
        queued = true;
        winsys::ButtonEvent e;
        e.window = main_window, e.button = 1, e.transition = 2;
        winsys::queue_button_event(e);
        e.window = 99; // outside the views: ignored
        winsys::queue_button_event(e);
        e.window = main_window;
        winsys::queue_button_event(e);
        e.button = 2;
        winsys::queue_button_event(e);
    }
    // Queues one character. This has to happen before the command runs, since the command waits in
    // its question; unlike button presses, keys queued early survive the opening of the box.
    static void key(std::uint8_t c) {
        const std::uint8_t bytes[2] = {c, 0};
        winsys::queue_key_event(1, bytes);
    }
    bool exists = true, queued = false;
    int clears = 0;
    std::vector<bool> highlights;
    std::vector<std::string> prompts;
};

TEST_F(DisplayFirst, ClearingAnExistingListNumbersFromOne) {
    // Return takes the default, so the test also pins down which answer that is.
    key('\r'); // the question's default answer: clear the list
    set_display_first(0);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(prompts, (std::vector<std::string>{"Enter object 1 to display", "Enter object 2 to display"}));
    // Shown for the question, then after every press in a view or elsewhere, gone at each next press.
    EXPECT_EQ(highlights, (std::vector<bool>{true, false, true, false, true, false, true, false}));
    // The menu bar must be usable again once the command is over.
    EXPECT_TRUE(platform::menu_bar_enabled());
}

TEST_F(DisplayFirst, TheQuestionsToggleShowsYesForItsDefaultOfClearing) {
    std::vector<std::string> drawn;
    auto& draw = forms::FIlib_window_ops().draw_string;
    // The capture copies the old drawing function before the assignment replaces it. The wrapper
    // can so pass each text on and still draw; a call through the table would only reach itself.
    draw = [&drawn, plain = draw](int window, int font, int x, int y, std::string_view text) {
        drawn.emplace_back(text);
        return plain(window, font, x, y, text);
    };
    key('\r');
    set_display_first(0);
    EXPECT_EQ(clears, 1) << "the default answer clears";
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Yes"), drawn.end());
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), "No"), drawn.end()) << "the toggle shows what it means";
}

TEST_F(DisplayFirst, ACancelledQuestionPicksNothingAndWithoutAListNoneIsAsked) {
    key('\x1b');
    set_display_first(0);
    EXPECT_EQ(clears, 0);
    EXPECT_TRUE(prompts.empty());
    // The cancel took the highlight away, which queued the presses the next run picks with.
    EXPECT_TRUE(queued);
    // No question means no box, so the presses left from the cancelled run stay in the queue and
    // serve this one. The clear runs here too, which takes its count from 0 to 1.
    exists = false;
    set_display_first(0);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(prompts.size(), 2u);
}

TEST(GammaText, ClampsAndKeepsTheCurrentValueForNonsense) {
    // A number beyond the limits is moved to the nearest one, 20 to 10 and 0.01 to 0.1, unlike the
    // typed gamma command, which refuses it.
    EXPECT_EQ(gamma_from_text("20", 2.05), 10.0);
    EXPECT_EQ(gamma_from_text("0.01", 2.05), 0.1);
    EXPECT_EQ(gamma_from_text("1.5", 2.05), 1.5);
    EXPECT_EQ(gamma_from_text("abc", 2.05), 2.05);
}

/// Runs the stereo dialog with steps played from inside its wait, one per repaint of a window
/// that is not a view.
class StereoDialog : public DisplaySettings {
  protected:
    void SetUp() override {
        DisplaySettings::SetUp();
        stereo_gamma_hooks hooks;
        // The dialog's wait calls this for a repaint. It takes the event, so that the same one
        // does not come back, runs one step and queues the next repaint only while steps remain.
        // The step is moved out of the queue before it runs, so the queue is already up to date if
        // the step ends the dialog.
        hooks.view_refresh_event = [this] {
            winsys::RepaintEvent e;
            winsys::Take_repaint_event(e);
            if (steps.empty()) return;
            auto step = std::move(steps.front());
            steps.pop_front();
            step(stereo_dialog_handle());
            if (!steps.empty()) poke();
        };
        hooks.point_input_3d = [this]() -> std::optional<base::Vec3> { return picked; };
        set_stereo_gamma_hooks(std::move(hooks));
        view_record& v = view_at(view_main);
        // Looking along y from the origin makes the depth of a point simply its y value, which the
        // picking test relies on.
        v.eye = {0, 0, 0};
        v.target = {0, 100, 0};
        v.stereo_focal = 100;
        v.stereo_sep = 10;
    }
    /// A repaint of a window no view has; successive ones differ, so none is taken for the last.
    static void poke() {
        static int next = 0;
        winsys::RepaintEvent e;
        e.window = 30 + (next++ % 2);
        e.flags = winsys::repaint_always;
        winsys::queue_repaint_event(e);
    }
    // Only loads the steps and queues the first repaint; nothing is played until stereo_distances
    // opens the dialog and waits.
    void run(std::initializer_list<std::function<void(int)>> list) {
        steps.assign(list.begin(), list.end());
        poke();
    }
    std::deque<std::function<void(int)>> steps;
    std::optional<base::Vec3> picked;
};

TEST_F(StereoDialog, OkStoresTypedValuesAndApplyThenOkRedrawsOnce) {
    // Typing and pressing OK are separate steps, so the dialog goes through its wait once between
    // them.
    run({[](int d) {
             EXPECT_EQ(platform::item_text(d, stereo_eye_separation), "10");
             EXPECT_FALSE(platform::item_enabled(d, stereo_apply));
             platform::set_item_text(d, stereo_eye_separation, "25");
         },
         [](int d) { platform::press_dialog_button(d, stereo_ok); }});
    EXPECT_EQ(stereo_distances(0), 1);
    EXPECT_EQ(view_at(view_main).stereo_sep, 25);
    EXPECT_EQ(redraws.size(), 1u);

    redraws.clear();
    run({[](int d) { platform::set_item_text(d, stereo_eye_separation, "30"); },
         [](int d) { platform::press_dialog_button(d, stereo_cancel); }});
    // The result is -1 for Cancel and 1 for OK. The typed 30 is dropped, and the 25 stored by the
    // first run stays without a redraw.
    EXPECT_EQ(stereo_distances(0), -1);
    EXPECT_EQ(view_at(view_main).stereo_sep, 25);
    EXPECT_TRUE(redraws.empty());
}

TEST_F(StereoDialog, ADoubleClickInAViewTakesTheDepthOfAPickedPoint) {
    // The point lies 40.7 behind the eye, and the field drops the fraction towards zero, hence -40
    // and not -41.
    picked = base::Vec3{0, -40.7, 3};
    winsys::ButtonEvent press;
    press.window = plan_window, press.button = 1, press.transition = 4;
    // The double click is queued before the first repaint, and the first step already expects the
    // picked depth in the field.
    ASSERT_EQ(winsys::queue_button_event(press), 0);
    run({[](int d) {
             EXPECT_EQ(platform::item_text(d, stereo_focal_distance), "-40");
             EXPECT_TRUE(platform::item_enabled(d, stereo_apply));
             platform::press_dialog_button(d, stereo_apply);
         },
         [](int d) { platform::press_dialog_button(d, stereo_ok); }});
    EXPECT_EQ(stereo_distances(0), 1);
    // The value comes from the field, so the -40 shown there is stored and not the exact -40.7.
    // Apply has done the redraw, and OK finds nothing left to change.
    EXPECT_EQ(view_at(view_main).stereo_focal, -40);
    EXPECT_EQ(redraws.size(), 1u);
}

TEST_F(StereoDialog, DistanceFieldsKeepTheirValueForTextThatIsNoNumber) {
    run({[](int d) {
             double value = 12;
             platform::set_item_text(d, stereo_focal_distance, "abc");
             // A text that is no number gives 0, keeps the value and writes it back into the
             // field, replacing "abc" by "12".
             EXPECT_EQ(dlg_get_distance(d, stereo_focal_distance, value, 0), 0);
             EXPECT_EQ(value, 12);
             EXPECT_EQ(platform::item_text(d, stereo_focal_distance), "12");
             platform::set_item_text(d, stereo_focal_distance, "0");
             // Zero is a valid distance: the result is 1, which tells it from a refused text.
             EXPECT_EQ(dlg_get_distance(d, stereo_focal_distance, value, 0), 1);
             EXPECT_EQ(value, 0);
             dlg_set_double(d, stereo_focal_distance, 1.0 / 3);
             // Distances are shown with at most two decimals, and whole ones without a point, as
             // "12" above.
             EXPECT_EQ(platform::item_text(d, stereo_focal_distance), "0.33");
         },
         [](int d) { platform::press_dialog_button(d, stereo_cancel); }});
    EXPECT_EQ(stereo_distances(0), -1);
}

} // namespace

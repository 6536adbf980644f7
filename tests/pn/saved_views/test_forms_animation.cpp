// The animation form and the export form.
#include "pn/model/file_table.hpp"
#include "pn/saved_views/forms_animation.hpp"
#include "pn/saved_views/forms_export.hpp"
#include "rdzeps/dxf_reader.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_load.hpp"
#include "test_forms_fixture.hpp"

namespace {

using forms_test::FormsTest;

// Field and gadget numbers of the animation form. The steps address the form by these numbers
// alone, so they must change together with the form's own numbering.
constexpr int group_field = 12;
constexpr int start_field = 17;
constexpr int stop_field = 18;
constexpr int loop_toggle = 24;
constexpr int update_field = 29;
constexpr int run_button = 27;
constexpr int close_button = 31;
constexpr int run_partial_button = 32;

// The number before a group's name is its kind: 0 for main views, 1 for plan views. Only the first
// group has frame numbers, 10 to 30; the view in the second has no num line, so that group has
// nothing to animate.
constexpr std::string_view tour_file = "Panoscope View File Version 1.0\n"
                                       "\n[GROUP]\n0 A tour\n"
                                       "\n<View>\nstart\nnum 10\n"
                                       "\n<View>\nmiddle\nnum 20\n"
                                       "\n<View>\nend\nnum 30\n"
                                       "\n[GROUP]\n0 B still\n"
                                       "\n<View>\nonly\n"
                                       "\n[GROUP]\n1 Plans\n";

// Replaces the keyframe hooks with recorders, so a test can see whether a motion was started and
// which update period was asked for without moving any real view.
class AnimationForm : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        keyframe_hooks hooks;
        hooks.motion_start = [this](int kind) { started_kind = kind; };
        hooks.set_motion_update_period = [this](int period, bool off) {
            period_set = period;
            updates_off = off;
        };
        keyframe_set_hooks(std::move(hooks));
    }
    // -1 means that the hook has not been called; the tests rely on it to show that nothing was
    // started.
    int started_kind = -1;
    int period_set = -1;
    bool updates_off = false;
};

TEST_F(AnimationForm, FramesAreKeptWithinTheKeyframesAndTheUpdateTimeWithinAMinute) {
    write_view_file(std::string(tour_file));
    // The step is queued before the form is opened, because frame_show_motion returns only with
    // the form's result; whatever is checked on the open form has to happen in here.
    steps.push_back([](forms::FI_form* f, int&) {
        EXPECT_EQ(text_of(f, group_field), "A tour");
        int list_rows = 0;
        forms::FIfield_get_list_row_count(f, group_field, 0, list_rows);
        EXPECT_EQ(list_rows, 3) << "one row per group, the main-view groups first";
        std::string last;
        int select = 0;
        // Rows count from 0, so row 2 is the plan-view group. It keeps its place in the list but
        // shows no name.
        forms::FIfield_get_list_text(f, group_field, 2, 0, 100, last, select);
        EXPECT_EQ(last, "");
        EXPECT_EQ(trim_blanks(text_of(f, start_field)), "10");
        EXPECT_EQ(trim_blanks(text_of(f, stop_field)), "30");
        // Frame 3 lies before the first keyframe, so the field goes back to 10. Then 12.5 lies
        // within 10 to 30 and is rounded to the whole frame 13.
        type_into(f, start_field, "3");
        EXPECT_EQ(trim_blanks(text_of(f, start_field)), "10");
        type_into(f, start_field, "12.5");
        EXPECT_EQ(trim_blanks(text_of(f, start_field)), "13");
        // A value outside the minute is not moved to the nearest limit: 61 does not become 60, nor
        // -1 become 0. The earlier 1 stays.
        for (const char* refused : {"61", "-1"}) {
            type_into(f, update_field, refused);
            EXPECT_EQ(trim_blanks(text_of(f, update_field)), "1") << refused;
        }
        // The update time is kept in tenths of a second: 0.75 is rounded to 0.8 on the form and
        // arrives as 8 in the settings and in the period hook.
        type_into(f, update_field, "0.75");
        EXPECT_EQ(trim_blanks(text_of(f, update_field)), "0.8");
        press(f, run_partial_button);
    });
    EXPECT_EQ(frame_show_motion(), animation_form_play);
    const animation_settings& s = keyframes().settings;
    EXPECT_EQ(s.start_frame, 13);
    EXPECT_EQ(s.update_time, 8);
    EXPECT_TRUE(s.partial_recall);
    EXPECT_EQ(s.group_name, "A tour");
    EXPECT_EQ(period_set, 8);
    EXPECT_FALSE(updates_off);
    EXPECT_EQ(started_kind, motion_kind_keyframes);
    // The form has really started a motion, and keyframes() is shared state, so the motion is
    // ended here before another test uses it.
    keyframe_motion_end();
}

TEST_F(AnimationForm, AGroupWithoutKeyframesDoesNotRunAndCloseStartsNothing) {
    write_view_file(std::string(tour_file));
    steps.push_back([](forms::FI_form* f, int& done) {
        type_into(f, group_field, "B still");
        EXPECT_EQ(trim_blanks(text_of(f, start_field)), "0");
        press(f, run_button);
        // The refused run must leave the form open; otherwise the press of the close button below
        // would prove nothing.
        EXPECT_EQ(done, 0);
        press(f, close_button);
    });
    EXPECT_EQ(frame_show_motion(), animation_form_closed);
    EXPECT_EQ(errors, (std::vector<std::string>{" No keyframes"}));
    EXPECT_EQ(started_kind, -1);
    // The form listed the groups of the file, yet closing it leaves none of them loaded in
    // vw_data.
    EXPECT_TRUE(vw_data().groups.empty());
}

// The form opens with Loop on, as the animation starts; the toggle's words say which state it is in,
// so that a user can tell a tour that plays again from one that ends.
TEST_F(AnimationForm, TheLoopToggleOpensOnAndSaysWhichStateItIsIn) {
    write_view_file(std::string(tour_file));
    steps.push_back([](forms::FI_form* f, int&) {
        int state = 0;
        forms::FIgad_get_state(f, loop_toggle, state);
        EXPECT_EQ(state, 1);
        std::string off_words, on_words;
        // The two calls answer crosswise for this toggle: the plain text holds the words for the
        // off state, and the off text holds the words for the on state.
        forms::FIgad_get_text(f, loop_toggle, off_words);
        forms::FIgad_get_off_text(f, loop_toggle, on_words);
        EXPECT_EQ(on_words, "Loop On");
        EXPECT_EQ(off_words, "Loop Off");
        set_check(f, loop_toggle, 0);
        press(f, close_button);
    });
    // Read before the form opens, this shows the setting the toggle starts from. The same setting
    // is read again afterwards, since closing without a run still keeps the change.
    EXPECT_TRUE(keyframes().settings.loop);
    EXPECT_EQ(frame_show_motion(), animation_form_closed);
    EXPECT_FALSE(keyframes().settings.loop) << "the toggle switched Loop off";
}

class ExportForm : public FormsTest {
  protected:
    /// A master design file for the export to name its views in.
    void open_master() {
        // The reader has to be registered before zeps_open, because the master is a DXF file.
        dxf_register_reader();
        std::filesystem::copy_file(std::string(PN_TEST_DATA) + "/line.dxf", dir / "site.dxf");
        ASSERT_NE(zeps_open((dir / "site.dxf").string()), nullptr);
        saved_views().view_file_path = (dir / "site.pvf").string(); // the master's view file
    }
    // The loader and the file table outlive a test, so both are reset; otherwise the master opened
    // here would still be there for the next test.
    void TearDown() override {
        FormsTest::TearDown();
        zeps_reset_loader();
        file_table_reset();
    }
    // Binary mode keeps the bytes as they are on disk, so two reads compare exactly. A file that
    // cannot be opened gives an empty string.
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// The current view and a group's keyframes go to the file; a second export over it asks first,
// a "No" keeps the file and the form, and a saved default view then replaces it.
TEST_F(ExportForm, AcceptWritesTheViewsAndAnExistingFileOnlyAfterYes) {
    open_master();
    write_view_file(std::string(tour_file));
    vw_load_groups(std::nullopt);
    const std::filesystem::path file = dir / "tour.vfa";
    steps.push_back([&](forms::FI_form* f, int& done) {
        // The path is typed without an extension; the form adds .vfa, which is why the result is
        // looked for in tour.vfa.
        type_into(f, 13, (dir / "tour").string());
        EXPECT_EQ(gadget_state(f, 17), 1) << "the current view is the default";
        type_into(f, 25, "A tour");
        press(f, 1);
        // If the form is still open after the press, the step ends it with -1, so a failure shows
        // up in the return value instead of leaving the form waiting.
        EXPECT_EQ(done, 1) << testing::PrintToString(errors);
        if (!done) done = -1;
    });
    EXPECT_EQ(vw_rlw_form_open(), 1);
    const std::string first = read(file);
    for (const char* name : {"Name = start\nFrame = 10\n", "Name = middle\nFrame = 20\n",
                             "Name = end\nFrame = 30\n", "Name = $viewfinder\n"})
        EXPECT_NE(first.find(name), std::string::npos) << name;
    EXPECT_TRUE(questions.empty());

    steps.push_back([&](forms::FI_form* f, int& done) {
        EXPECT_EQ(text_of(f, 13), "tour.vfa") << "the name last used";
        // Gadget 18 chooses a saved view as the default in place of the current view, gadget 17.
        // The group and the view must both be given, and (NONE) drops the keyframes of the first
        // export.
        set_check(f, 18, 1);
        type_into(f, 21, "B still");
        forms::FIfield_set_text(f, 22, 0, 0, "only", 0);
        type_into(f, 25, "(NONE)");
        // Answers are set just before each press: 0 is No, 1 is Yes. The file is compared between
        // the two presses, while the No is the only answer given.
        answers = {0};
        press(f, 1);
        EXPECT_EQ(done, 0) << "a No keeps the form";
        if (done) return;
        EXPECT_EQ(read(file), first);
        answers = {1};
        press(f, 1);
        EXPECT_EQ(done, 1);
    });
    EXPECT_EQ(vw_rlw_form_open(), 1);
    // One question for each of the two presses; the first export asked none because the file did
    // not exist yet.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0],
              "Write RLW View File|            View file exists.|        Overwrite existing file?|");
    const std::string second = read(file);
    EXPECT_EQ(second.find("Name = middle"), std::string::npos) << "no keyframes this time";
    EXPECT_NE(second.find("Name = $viewfinder\n"), std::string::npos);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ExportForm, TypedPathSetsTheDirectoryAndTheChoiceTogglesTheLists) {
    write_view_file(std::string(tour_file));
    vw_load_groups(std::nullopt);
    steps.push_back([this](forms::FI_form* f, int&) {
        EXPECT_EQ(text_of(f, 13), "plant.vfa");
        // The name is cut to ten characters and its extension replaced: longdesignname.x becomes
        // longdesign.vfa. The directory part leaves the field and is kept separately.
        type_into(f, 13, (dir / "sub" / "longdesignname.x").string());
        EXPECT_EQ(text_of(f, 13), "longdesign.vfa");
        int active = 1;
        forms::FIgad_get_attributes(f, 21, active);
        // Only a change in the attributes is tested, so the check does not depend on how the form
        // encodes an inactive field.
        const int attributes_current = active;
        set_check(f, 18, 1);
        EXPECT_EQ(gadget_state(f, 17), 0);
        forms::FIgad_get_attributes(f, 21, active);
        EXPECT_NE(active, attributes_current) << "the saved-view lists come alive";
        // A saved view is chosen but no group or view is named, so accepting gives one error and
        // the form stays open for button 4 to cancel.
        press(f, 1);
        EXPECT_EQ(errors.size(), 1u);
        press(f, 4);
    });
    EXPECT_EQ(vw_rlw_form_open(), -1);
    EXPECT_EQ(errors, (std::vector<std::string>{"      No view or group specified."}));
    // The typed directory and name stay in export_form() even though the form was cancelled. The
    // directory is stored with a closing slash.
    EXPECT_EQ(export_form().directory, (dir / "sub").string() + "/");
    EXPECT_EQ(export_form().file_name, "longdesign.vfa");
}

TEST_F(ExportForm, ATypedPathWithAccentsNamesTheDirectoryAndFileInUtf8) {
    write_view_file(std::string(tour_file));
    vw_load_groups(std::nullopt);
    steps.push_back([this](forms::FI_form* f, int&) {
        // The form's text is Latin-1, one byte for each accented letter. The literals are split
        // because a hex escape takes in every hex digit that follows: without the break, the e
        // after \xdf would become part of the escape.
        type_into(f, 13,
                  dir.string() + "/Gr\xf6\xdf"
                                 "e/Ma\xdfst\xe4"
                                 "be.x");
        EXPECT_EQ(text_of(f, 13), "Ma\xdfst\xe4"
                                  "be.vfa");
        press(f, 4);
    });
    EXPECT_EQ(vw_rlw_form_open(), -1);
    // The stored path is UTF-8, where each accented letter takes two bytes: \xf6 becomes \xc3\xb6.
    // The field above still shows the Latin-1 form.
    EXPECT_EQ(export_form().directory, dir.string() + "/Gr\xc3\xb6\xc3\x9f"
                                                      "e/");
    EXPECT_EQ(export_form().file_name, "Ma\xc3\x9fst\xc3\xa4"
                                       "be.vfa");
}

} // namespace

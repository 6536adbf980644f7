/*
 * Drives the levels form through its gadgets and checks what reaches the level masks. A test
 * changes a gadget with an FI call, reports it with levels_form_notify, then reads other gadgets,
 * level_is_on or the edited arrays. The level tables, the file table and the hooks are global, so
 * the fixture resets them before and after each test. The form runs from levels_form_begin through
 * levels_form_done to levels_form_end, and the form pointer has to be fetched again after each
 * begin.
 */
#include <gtest/gtest.h>

#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "pn/model/file_table.hpp"
#include "pn/views/levels.hpp"
#include "pn/views/levels_form.hpp"
#include "rdzeps/zeps_file.hpp"
#include "resources/embedded.hpp"
#include "views_fixture.hpp"

using namespace forms;
namespace g = levels_gadget;
using views_test::Views;

namespace {

/// The master and one reference with a long name; the reference has categories.
class LevelsForm : public Views {
  protected:
    void SetUp() override {
        Views::SetUp();
        resources::install_embedded_resources();
        levels_reset();
        file_table_reset();
        master.reference_number = 0;
        pipes.reference_number = 1;
        // Each view's mask is two 32-bit words: level n is bit n-1 of the low word up to 32, and
        // bit n-33 of the high word above that. Starting with all bits set means that a cleared
        // level found later was cleared by the test.
        for (zeps_file* f : {&master, &pipes})
            for (int v = 0; v < 3; ++v)
                zeps_set_view_levels(*f, level_word_all, level_word_all, v);
        file_table_hooks hooks;
        hooks.reference_identity = [](zeps_file& f, std::string& logical, int& number) {
            logical.clear();
            number = f.reference_number;
        };
        file_table_set_hooks(hooks);
        file_table_set_master("/plant/master.dgn", &master);
        file_table_begin_reference("/plant/longdesignname.dgn", &pipes);
        levels_init();
        levels_add_file(master);
        levels_add_file(pipes);
        auto& names = levels_globals().names;
        // One list for each file, in the order of the levels_add_file calls: 0 is the master, 1
        // the reference. Pipes 5 is in both lists, Pipes occurs with two levels, and Roof has
        // level 64, which gives the category test a duplicate, a shared name and an entry to leave
        // out.
        names.resize(2);
        names[0] = {{"Pipes", 5}, {"Vents", 9}};
        names[1] = {{"Steel", 7}, {"Pipes", 5}, {"Pipes", 6}, {"Roof", 64}};
        views_hooks_table().view_update = [this](int n) { ++updates[n]; };
        // A null edit makes the form work on the live masks of the loaded files; the saved-view
        // test passes its own arrays instead.
        ASSERT_TRUE(levels_form_begin(nullptr));
        form = levels_form();
    }
    // A test may already have ended the form, so it is ended here only if one is still open. The
    // file table was given the addresses of master and pipes, and is emptied while those members
    // still exist.
    void TearDown() override {
        if (levels_form()) levels_form_end();
        file_table_reset();
        file_table_set_hooks({});
        levels_reset();
        Views::TearDown();
    }

    int rows(int label) const {
        int n = 0;
        FIfield_get_row_count(form, label, n);
        return n;
    }
    std::string text(int label, int row, int column) const {
        std::string t;
        int sel = 0, pos = 0;
        FIfield_get_text(form, label, row, column, 100, t, sel, pos);
        return t;
    }
    bool selected(int label, int row) const {
        int sel = 0;
        FIfield_get_select(form, label, row, 0, sel);
        return sel != 0;
    }
    // Tests the hidden bit alone. If the call left a at 0, the gadget would count as shown.
    bool shown(int label) const {
        int a = 0;
        FIgad_get_attributes(form, label, a);
        return !(a & FI_ATTR_HIDDEN);
    }
    // Sets both rows before the single notify, so the form reacts to the finished selection and
    // not to a halfway state. The reference is row 0 although the master was added first.
    void select_files(bool master_row, bool pipes_row) {
        // Rows are sorted by name: longdesignname.dgn, master.dgn.
        FIfield_set_select(form, g::files, 0, 0, pipes_row ? 1 : 0);
        FIfield_set_select(form, g::files, 1, 0, master_row ? 1 : 0);
        levels_form_notify(g::files, 0);
    }

    zeps_file master, pipes;
    FI_form* form = nullptr;
    int updates[3] = {};
};

TEST_F(LevelsForm, OpensWithEveryLevelOnMainSelectedAndTheFilesByName) {
    ASSERT_EQ(rows(g::files), 2);
    EXPECT_EQ(text(g::files, 0, 0), "longdesignname.dgn");
    EXPECT_EQ(text(g::files, 1, 0), "master.dgn");
    // The first and last level of each 32-bit word, where a wrong shift or word choice would show.
    // Level n has the label first_level + n - 1.
    for (int level : {1, 32, 33, 64}) {
        int state = 0;
        FIgad_get_state(form, g::first_level + level - 1, state);
        EXPECT_EQ(state, 1) << level;
    }
    EXPECT_TRUE(selected(g::views, 0));
    EXPECT_FALSE(selected(g::views, 1));
    EXPECT_EQ(rows(g::categories), 0) << "no file selected yet";
}

TEST_F(LevelsForm, CategoriesOfTheSelectedFilesOnceEachSortedAndWithoutLevel64) {
    select_files(true, true);
    ASSERT_EQ(rows(g::categories), 4);
    // The two lists hold six entries. The second Pipes 5 and Roof 64 drop out, which leaves four,
    // ordered by name and with Pipes 5 ahead of Pipes 6.
    const char* expected[4][2] = {{"Pipes", "5"}, {"Pipes", "6"}, {"Steel", "7"}, {"Vents", "9"}};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(text(g::categories, r, 0), expected[r][0]);
        EXPECT_EQ(text(g::categories, r, 1), expected[r][1]);
        EXPECT_TRUE(selected(g::categories, r)) << "its level button is on";
    }
    // A level button switched off clears its rows; a row selected again switches it back on.
    FIgad_set_state(form, g::first_level + 4, 0);
    levels_form_notify(g::first_level + 4, 0);
    EXPECT_FALSE(selected(g::categories, 0));
    FIfield_set_select(form, g::categories, 0, 0, 1);
    levels_form_notify(g::categories, 0);
    // Row 0 is Pipes 5, hence button first_level + 4. Starting from 0 means the 1 has to come from
    // the form.
    int state = 0;
    FIgad_get_state(form, g::first_level + 4, state);
    EXPECT_EQ(state, 1);
}

TEST_F(LevelsForm, AcceptAppliesToTheSelectedFilesAndViewsOrSaysWhatIsMissing) {
    // Main is the one view selected at the start, so this leaves none. No file is picked either,
    // yet the missing view is reported first; the file error follows once a view is there.
    FIfield_set_select(form, g::views, 0, 0, 0);
    levels_form_notify(g::accept, 0);
    EXPECT_EQ(levels_form_done(), 0) << "the form stays open";
    EXPECT_TRUE(shown(g::no_view_error));
    FIfield_set_select(form, g::views, 1, 0, 1); // Plan
    levels_form_notify(g::accept, 0);
    EXPECT_FALSE(shown(g::no_view_error)) << "the next event hides it";
    EXPECT_TRUE(shown(g::no_file_error));
    EXPECT_EQ(levels_form_done(), 0);

    select_files(false, true);
    FIgad_set_state(form, g::first_level + 4, 0); // level 5 off
    levels_form_notify(g::accept, 0);
    EXPECT_EQ(levels_form_done(), levels_form_accepted);
    // The arguments are level, file index and view. The three checks change one index at a time to
    // show that neither the other view nor the other file was touched.
    EXPECT_EQ(level_is_on(5, 1, 1), 0);
    EXPECT_EQ(level_is_on(5, 1, 0), 1) << "only the plan view";
    EXPECT_EQ(level_is_on(5, 0, 1), 1) << "only the selected file";
    EXPECT_EQ(levels_form_end(), levels_form_accepted);
    // The counts are read after levels_form_end, so they cover redraws from both the accept and
    // the end: one for the plan view, none for main.
    EXPECT_EQ(updates[view_plan], 1);
    EXPECT_EQ(updates[view_main], 0);
}

TEST_F(LevelsForm, ReadCurrentSettingsTakesTheWholeNameOfTheFile) {
    // File 1 is the reference and view 2 the elevation; bit 2 of the low word is level 3.
    levels_set(1, 2, level_word_all & ~(1u << 2), level_word_all);
    FIfield_set_text(form, g::read_file, 0, 0, "longdesignname.dgn", 0);
    FIfield_set_active_row(form, g::read_view, 2, 0);
    levels_form_notify(g::read_settings, 0);
    EXPECT_FALSE(shown(g::no_file_error));
    // Starts at 1, the opposite of the expected value, so that a call which wrote nothing would
    // fail the check.
    int state = 1;
    FIgad_get_state(form, g::first_level + 2, state);
    EXPECT_EQ(state, 0) << "level 3 is off in that file's elevation view";
    FIfield_set_text(form, g::read_file, 0, 0, "notloaded.dgn", 0);
    levels_form_notify(g::read_settings, 0);
    EXPECT_TRUE(shown(g::no_file_error));
}

// The file to read settings from follows the file picked last under Files, so that reading the
// settings reads the file being edited.
TEST_F(LevelsForm, ThePickedFileBecomesTheFileToReadFrom) {
    EXPECT_EQ(text(g::read_file, 0, 0), "longdesignname.dgn") << "the first file at the start";
    // Unlike select_files, this changes one row and passes that row to the notify, because the
    // order of the picks is what the test is about.
    const auto pick = [this](int row, bool on) {
        FIfield_set_select(form, g::files, row, 0, on ? 1 : 0);
        levels_form_notify(g::files, row);
    };
    pick(1, true);
    EXPECT_EQ(text(g::read_file, 0, 0), "master.dgn");
    pick(0, true);
    EXPECT_EQ(text(g::read_file, 0, 0), "longdesignname.dgn");
    pick(0, false); // the one still picked
    EXPECT_EQ(text(g::read_file, 0, 0), "master.dgn");
    pick(1, false); // none picked: the field keeps its file
    EXPECT_EQ(text(g::read_file, 0, 0), "master.dgn");
    levels_set(0, 0, level_word_all & ~(1u << 3), level_word_all);
    pick(1, true);
    // No read view is set here, so the check also relies on the form starting with the main view.
    levels_form_notify(g::read_settings, 0);
    int state = 1;
    FIgad_get_state(form, g::first_level + 3, state);
    EXPECT_EQ(state, 0) << "level 4 is off in the picked file's main view";
}

// A file the host names in UTF-8 shows as its characters, and typed text finds it.
TEST_F(LevelsForm, FileNamesShowAsTheirCharactersAndTypedTextFindsThem) {
    // The form from SetUp is closed before the third file is added and opened again afterwards, so
    // that its file list is built with all three.
    levels_form_end();
    zeps_file third;
    third.reference_number = 2;
    for (int v = 0; v < 3; ++v)
        zeps_set_view_levels(third, level_word_all, level_word_all, v);
    // The literal is split because a hex escape takes in all hex digits that follow, and the e of
    // the name would be read as part of \x9f.
    file_table_begin_reference("/plant/Gr\xc3\xb6\xc3\x9f"
                               "e.dgn",
                               &third);
    levels_add_file(third);
    levels_globals().names.resize(3);
    ASSERT_TRUE(levels_form_begin(nullptr));
    form = levels_form();
    ASSERT_EQ(rows(g::files), 3);
    // The form holds one byte a character: the UTF-8 pair c3 b6 becomes f6, and c3 9f becomes df.
    // The pattern and the typed name below use the same one-byte form.
    EXPECT_EQ(text(g::files, 0, 0), "Gr\xf6\xdf"
                                    "e.dgn");
    EXPECT_EQ(levels_form_select_files(1, "Gr\xf6*"), 1);
    EXPECT_TRUE(selected(g::files, 0));
    FIfield_set_text(form, g::read_file, 0, 0,
                     "Gr\xf6\xdf"
                     "e.dgn",
                     0);
    levels_form_notify(g::read_settings, 0);
    EXPECT_FALSE(shown(g::no_file_error));
}

TEST_F(LevelsForm, ASavedViewEditsItsOwnArrays) {
    levels_form_end();
    // One word per file in each array, indexed like the files, so entry 0 belongs to the master.
    std::vector<std::uint32_t> low(2, level_word_all), high(2, level_word_all);
    levels_edit edit{view_elevation, &low, &high, false};
    ASSERT_TRUE(levels_form_begin(&edit));
    form = levels_form();
    EXPECT_TRUE(selected(g::views, 2));
    EXPECT_FALSE(selected(g::views, 0));
    select_files(true, false);
    FIgad_set_state(form, g::first_level + 63, 0); // level 64
    levels_form_notify(g::accept, 0);
    EXPECT_EQ(levels_form_done(), levels_form_accepted);
    EXPECT_TRUE(edit.changed);
    // Level 64 is bit 64 - 33 = 31 of the high word. Only the master was selected, so entry 1
    // keeps all its bits.
    EXPECT_EQ(high[0], level_word_all & ~(1u << 31));
    EXPECT_EQ(high[1], level_word_all);
    EXPECT_EQ(level_is_on(64, 0, 2), 1) << "the live masks stay";
}

} // namespace

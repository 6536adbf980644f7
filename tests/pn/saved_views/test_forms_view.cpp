// The saved-views form: the list and its selection, recall, add, copy, move, delete and the one
// write of the view file when the form closes.
#include "pn/saved_views/forms_common.hpp"
#include "pn/saved_views/forms_view.hpp"
#include "pn/saved_views/view_file.hpp"
#include "test_forms_fixture.hpp"

namespace {

using forms_test::FormsTest;

constexpr int group_field = 11;
constexpr int list = 13;
constexpr int view_description = 43;
constexpr int delete_group_button = 17;
constexpr int recall_button = 32;
constexpr int add_button = 34;
constexpr int copy_button = 35;
constexpr int move_button = 36;
constexpr int delete_button = 37;
constexpr int close_button = 42;
constexpr int name_field = 12; // of the edit form
// These two belong to the forms that the copy and move buttons open. Labels count per form, so a
// number means nothing without the form it is used on.
constexpr int destination_field = 15;
constexpr int new_name_field = 25;

// A view file with a main group of three views, a second main group and a plan group.
constexpr std::string_view three_groups = "Panoscope View File Version 1.0\n"
                                          "\n[GROUP]\n0 Tour\nthe walk\n"
                                          "\n<View>\nalpha\nnum 10\n"
                                          "\n<View>\nbeta\nnum 20\n"
                                          "\n<View Comment>\nfirst line\nsecond line\nthird line\n"
                                          "\n<View>\ngamma\nnum 30\n"
                                          "\n[GROUP]\n0 Spare\n"
                                          "\n<View>\nalpha\nnum 1\n"
                                          "\n<View>\nbeta\nnum 2\n"
                                          "\n<View>\ngamma\nnum 3\n"
                                          "\n[GROUP]\n1 Plans\n";

// Adds rows to the selection without clearing what was selected before: a call with row 1 followed
// by one with row 2 leaves both selected. The form's routine is told once, after the last row, so
// it sees the finished selection.
void select_rows(forms::FI_form* f, std::initializer_list<int> rows) {
    for (int row : rows)
        forms::FImcol_set_row_select(f, list, row, 1);
    FormsTest::press(f, list);
}

// Gives each view as name@frame, in the group's order. An unknown group gives an empty list. A
// null slot shows up as "<empty>", so a comparison fails if a move or delete leaves a hole behind.
std::vector<std::string> view_names(std::string_view group) {
    std::vector<std::string> names;
    const int index = vw_group_find(group);
    if (index < 0) return names;
    for (const auto& v : vw_data().groups[std::size_t(index)]->views)
        names.push_back(v ? v->name + "@" + std::to_string(v->num) : "<empty>");
    return names;
}

class ViewForm : public FormsTest {};

TEST_F(ViewForm, ListShowsTheGroupAndASingleSelectionItsDescriptionRows) {
    write_view_file(std::string(three_groups));
    steps.push_back([](forms::FI_form* f, int&) {
        // No group name was set beforehand, and the form opens on Spare although the file lists
        // Tour first.
        EXPECT_EQ(text_of(f, group_field), "Spare");
        type_into(f, group_field, "Tour");
        // An ASSERT that fails inside a step returns from the step alone. The form is then still
        // running, and the fixture reports that and ends it.
        ASSERT_EQ(rows_of(f, list), 3);
        EXPECT_EQ(text_of(f, list, 1, 1), "beta");
        select_rows(f, {1});
        EXPECT_EQ(rows_of(f, view_description), 3);
        EXPECT_EQ(text_of(f, view_description, 2), "third line");
        // Row 1 is still selected, so this makes two, and the description box shows a notice in
        // place of a comment.
        select_rows(f, {2});
        // The display box wraps what is wider than it at a blank.
        int width = 0;
        // The width is asked from the box, so the check does not depend on the font or the size of
        // the form.
        forms::FIfield_get_visible_chars(f, view_description, 0, width);
        ASSERT_EQ(rows_of(f, view_description), 2);
        EXPECT_LE(int(text_of(f, view_description, 0).size()), width);
        // Wrapping drops the blank at the break, so putting one back between the two rows must
        // give the whole sentence.
        EXPECT_EQ(text_of(f, view_description, 0) + " " + text_of(f, view_description, 1),
                  "More than one view is selected. Cannot display view description.");
        press(f, close_button);
    });
    EXPECT_EQ(view_operations(), view_form_closed);
    // The group shown at closing is remembered for the next opening; other tests set this name to
    // choose the group they start on.
    EXPECT_EQ(view_form().last_group_name, "Tour");
}

// In width 7 "one two" fits exactly; in width 8 the blank after it would fit too but is dropped.
// In width 4 the ten-letter word is cut into 4, 4 and 2 letters, and "ij kl" breaks at its blank
// because it needs 5. An empty line keeps its row, and width 0 still puts one character on a row.
TEST(WrapTextLines, BreaksAtTheLastBlankThatFitsElseWithinTheWord) {
    const struct {
        std::string_view text;
        int width;
        std::vector<std::string> rows;
    } cases[] = {
        {"short", 10, {"short"}},
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 8, {"one two", "three"}},
        {"abcdefghij kl", 4, {"abcd", "efgh", "ij", "kl"}},
        {"first\n\nthird line here", 10, {"first", "", "third line", "here"}},
        {"a b", 0, {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_text_lines(c.text, c.width), c.rows) << c.text << " in " << c.width;
}

// Recall with no row and with two rows gives a different error each time, and both leave the form
// open.
TEST_F(ViewForm, RecallWantsExactlyOneView) {
    write_view_file(std::string(three_groups));
    view_form().last_group_name = "Tour";
    steps.push_back([](forms::FI_form* f, int& done) {
        press(f, recall_button);
        select_rows(f, {0, 2});
        press(f, recall_button);
        EXPECT_EQ(done, 0);
        press(f, close_button);
    });
    EXPECT_EQ(view_operations(), view_form_closed);
    EXPECT_EQ(errors, (std::vector<std::string>{"      Must select a view to recall.",
                                                "      Only select 1 view to recall."}));
}

TEST_F(ViewForm, AddThenRecallWritesTheFileOnceAndTheViewReadsBack) {
    // The main view's eye and target are what the new view captures: target y 1200 comes back as
    // center_y and eye z 300 as eye_z.
    view_at(0).eye = {100, 200, 300};
    view_at(0).target = {100, 1200, 300};
    // Steps nest. The fixture takes this one off the queue before running it, so the edit form
    // opened by the add button, still inside this step, takes the next one. Steps are therefore
    // queued in the order in which forms open.
    steps.push_back([](forms::FI_form* f, int&) {
        press(f, add_button);
        ASSERT_EQ(rows_of(f, list), 1);
        select_rows(f, {0});
        // A recall of one view ends the form by itself, so no close press follows.
        press(f, recall_button);
    });
    steps.push_back([](forms::FI_form* f, int&) {
        type_into(f, name_field, "Entrance");
        press(f, 1);
    });
    EXPECT_EQ(view_operations(), view_form_recalled);
    const std::string file = read_view_file();
    EXPECT_NE(file.find("\nEntrance\n"), std::string::npos) << file;
    // The write happened once, when the form closed after the recall: the group is on disk.
    ASSERT_TRUE(vw_load_groups(std::string("Default")));
    ASSERT_EQ(current_group()->count(), 1);
    const saved_view& v = *current_group()->views[0];
    EXPECT_EQ(v.name, "Entrance");
    EXPECT_EQ(v.center_y, 1200);
    EXPECT_EQ(v.eye_z, 300);
}

// Closing writes when something was changed. The test directory starts out empty, so a file found
// here could come from nothing but a needless write.
TEST_F(ViewForm, CancelledAddLeavesNothingToWrite) {
    steps.push_back([](forms::FI_form* f, int&) {
        press(f, add_button);
        EXPECT_EQ(rows_of(f, list), 0);
        press(f, close_button);
    });
    steps.push_back([](forms::FI_form* f, int&) { press(f, 4); });
    EXPECT_EQ(view_operations(), view_form_closed);
    EXPECT_FALSE(std::filesystem::exists(saved_views().view_file_path));
}

// A main group must always be there for the form to show. The remaining group is of kind 2 and
// cannot take that place, so a new group of kind 0 named Default is made and written beside it.
TEST_F(ViewForm, DeletingTheOnlyMainGroupLeavesANewDefaultGroup) {
    write_view_file(
        "Panoscope View File Version 1.0\n\n[GROUP]\n0 Tour\n\n<View>\nalpha\nnum 1\n\n[GROUP]\n2 Elevs\n");
    answers = {1};
    steps.push_back([](forms::FI_form* f, int&) {
        press(f, delete_group_button);
        EXPECT_EQ(text_of(f, group_field), "Default");
        EXPECT_EQ(rows_of(f, list), 0);
        press(f, close_button);
    });
    EXPECT_EQ(view_operations(), view_form_closed);
    ASSERT_EQ(questions.size(), 1u);
    // The fixture joins the title and the three lines of the box with bars.
    EXPECT_EQ(questions[0],
              "Delete Group|      Do you wish to delete group,|\"Tour\",|        and its 1 saved views?");
    const std::string file = read_view_file();
    EXPECT_EQ(file.find("Tour"), std::string::npos) << file;
    EXPECT_NE(file.find("0 Default"), std::string::npos) << file;
    EXPECT_NE(file.find("2 Elevs"), std::string::npos) << file;
}

// Tour's beta is copied to Spare as gamma. It keeps its frame 20 and its comment but takes the new
// name, and Spare's own gamma@3 is gone.
TEST_F(ViewForm, CopyOverAnExistingNameAnsweredYesLeavesOneCopyOfTheSource) {
    write_view_file(std::string(three_groups));
    view_form().last_group_name = "Tour";
    answers = {1};
    steps.push_back([](forms::FI_form* f, int&) {
        select_rows(f, {1});
        press(f, copy_button);
        press(f, close_button);
    });
    steps.push_back([](forms::FI_form* f, int&) {
        forms::FIfield_set_text(f, destination_field, 0, 0, "Spare", 0);
        forms::FIfield_set_text(f, new_name_field, 0, 0, "gamma", 0);
        press(f, 1);
    });
    view_operations();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Copy View|          View alreay exists.|       Do you wish to overwrite?|");
    vw_load_groups(std::string("Spare"));
    EXPECT_EQ(view_names("Spare"), (std::vector<std::string>{"alpha@1", "beta@2", "gamma@20"}));
    EXPECT_EQ(current_group()->views[2]->comment, "first line\nsecond line\nthird line");
    // Dropping the data first makes the next load read Tour from the file, which shows that the
    // source was written back unchanged.
    vw_data_free();
    vw_load_groups(std::string("Tour"));
    EXPECT_EQ(view_names("Tour"), (std::vector<std::string>{"alpha@10", "beta@20", "gamma@30"}));
}

TEST_F(ViewForm, MoveAnsweredNoToAllMovesNothingAndAsksOnce) {
    write_view_file(std::string(three_groups));
    view_form().last_group_name = "Tour";
    // 3 is the answer No to all. All three names exist in Spare, yet the first clash settles the
    // others and one question is asked.
    answers = {3};
    steps.push_back([](forms::FI_form* f, int&) {
        select_rows(f, {0, 1, 2});
        press(f, move_button);
        EXPECT_EQ(rows_of(f, list), 3);
        press(f, close_button);
    });
    steps.push_back([](forms::FI_form* f, int&) {
        forms::FIfield_set_text(f, destination_field, 0, 0, "Spare", 0);
        press(f, 1);
    });
    view_operations();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Move Views|alpha|already exists. Do you wish to overwrite?");
}

TEST_F(ViewForm, MoveWithYesToAllReplacesTheDestinationsViewsAndEmptiesTheSlots) {
    write_view_file(std::string(three_groups));
    view_form().last_group_name = "Spare";
    steps.push_back([](forms::FI_form* f, int&) {
        // The form opens on Spare and then switches to Tour, so the destination has already been
        // shown once before views are moved into it.
        type_into(f, group_field, "Tour");
        select_rows(f, {0, 2});
        press(f, move_button);
        EXPECT_EQ(rows_of(f, list), 1);
        press(f, close_button);
    });
    steps.push_back([](forms::FI_form* f, int&) {
        // The first destination is refused for its kind and the form stays open, so the same step
        // can enter a second one.
        forms::FIfield_set_text(f, destination_field, 0, 0, "Plans", 0);
        press(f, 1);
        forms::FIfield_set_text(f, destination_field, 0, 0, "Spare", 0);
        press(f, 1);
    });
    // 2 is the answer Yes to all, so the clashes of alpha and gamma cost one question.
    answers = {2};
    view_operations();
    ASSERT_EQ(errors.size(), 1u) << "a plan group is no destination for main views";
    EXPECT_EQ(questions.size(), 1u);
    vw_load_groups(std::string("Tour"));
    EXPECT_EQ(view_names("Tour"), (std::vector<std::string>{"beta@20"}));
    vw_load_groups(std::string("Spare"));
    // Spare's alpha@1 and gamma@3 are replaced by the moved views. The group is then in frame
    // order, which puts the new alpha@10 behind beta@2.
    EXPECT_EQ(view_names("Spare"), (std::vector<std::string>{"beta@2", "alpha@10", "gamma@30"}));
}

// Taking out rows 0 and 2 must close the gaps at once: beta moves up to row 0 while the form is
// still open.
TEST_F(ViewForm, DeleteOfSelectedViewsAsksWithTheirCount) {
    write_view_file(std::string(three_groups));
    view_form().last_group_name = "Tour";
    answers = {1};
    steps.push_back([](forms::FI_form* f, int&) {
        select_rows(f, {0, 2});
        press(f, delete_button);
        ASSERT_EQ(rows_of(f, list), 1);
        EXPECT_EQ(text_of(f, list, 0, 1), "beta");
        press(f, close_button);
    });
    view_operations();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Delete Views|       Do you wish to delete the|          2 selected views?|");
}

TEST_F(ViewForm, AFailedWriteIsReportedAndTheFormMayBeResumed) {
    // The directory does not exist, so the file cannot be created and each write fails.
    saved_views().view_file_path = (dir / "missing" / "plant.pvf").string();
    // The first answer goes back to the form and the second gives up. The steps are used in the
    // order main form, edit form, resumed main form, and each of the two closes asks once.
    answers = {1, 0};
    steps.push_back([](forms::FI_form* f, int&) {
        press(f, add_button);
        press(f, close_button);
    });
    steps.push_back([](forms::FI_form* f, int&) {
        type_into(f, name_field, "Kept");
        press(f, 1);
    });
    steps.push_back([](forms::FI_form* f, int&) {
        EXPECT_EQ(rows_of(f, list), 1) << "the edits are still there";
        press(f, close_button);
    });
    // Giving up still counts as a normal close, although nothing was saved.
    EXPECT_EQ(view_operations(), view_form_closed);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[0].find("could not be written"), std::string::npos);
}

} // namespace

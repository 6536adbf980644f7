// The small saved-view forms: destinations of moves and copies, frame arithmetic, groups and the
// partial-recall mask.
#include <limits>

#include "pn/saved_views/forms_small.hpp"
#include "test_forms_fixture.hpp"

namespace {

using forms_test::add_group;
using forms_test::FormsTest;

// The numbers are gadget labels in the compiled forms, so they must change together with those
// forms. Labels 15 and 25 are fields of the move and copy forms; 14, 33, 12, 20 and 22 belong to
// the frame arithmetic form. The bare labels pressed below are 1 to accept, 2 to apply and stay
// open, and 4 to cancel.
constexpr int destination_field = 15;
constexpr int new_name_field = 25;
constexpr int operand_field = 14;
constexpr int operator_field = 33;
constexpr int range_check = 12;
constexpr int start_field = 20;
constexpr int stop_field = 22;

// Results are held between 0 and the largest 32-bit number. Division drops the fraction, so 10 / 4
// gives 2 and 3 / 4 gives 0. 4 - 5 stops at 0, and 2000000000 * 3 stops at the top instead of
// wrapping. An unknown operator such as 'x' returns the frame unchanged.
TEST(FrameArithmetic, ResultsStayWholeAndNeverNegative) {
    struct Case {
        std::int32_t frame;
        char op;
        std::int32_t operand;
        std::int32_t result;
    };
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    for (const Case& c :
         {Case{10, '/', 4, 2}, Case{3, '/', 4, 0}, Case{12, '-', 5, 7}, Case{4, '-', 5, 0},
          Case{5, '*', 3, 15}, Case{top - 1, '+', 5, top}, Case{2000000000, '*', 3, top}, Case{5, 'x', 3, 5}})
        EXPECT_EQ(frame_op_result(c.frame, c.op, c.operand), c.result) << c.frame << c.op << c.operand;
}

class SmallForms : public FormsTest {};

// Frames 0, 3 and 10 divided by 4 become 0, 0 and 2. Two results are zero, but frame 0 was zero
// before, so the question speaks of 1.
TEST_F(SmallForms, DivisionOfSelectedFramesAsksBeforeZeroingAndCountsOnlyNewZeros) {
    view_group& group = add_group("Tour", view_kind_main, {{0, "a"}, {3, "b"}, {10, "c"}});
    saved_views().current_view_group = vw_group_find("Tour");
    // The selection is handed over in the reverse of the group's order, and each result must still
    // land on its own view. The pointers are borrowed from the group, which has to keep its views
    // while the form runs.
    std::vector<saved_view*> selected{group.views[2].get(), group.views[1].get(), group.views[0].get()};
    steps.push_back([](forms::FI_form* f, int&) {
        forms::FIfield_set_text(f, operator_field, 0, 0, " / ", 0);
        forms::FIfield_set_value(f, operand_field, 0, 0, 4, 0);
        press(f, 1);
    });
    // The modal run happens inside the open call, so steps and answers must be queued before it. 1
    // is Yes; with an empty queue the fixture answers 0, which is No.
    answers = {1};
    EXPECT_EQ(vw_frame_ops_form_open(group, selected, {}), 1);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("     1 frame numbers will be zeroed"), std::string::npos) << questions[0];
    EXPECT_EQ(group.views[0]->num, 0);
    EXPECT_EQ(group.views[1]->num, 0);
    EXPECT_EQ(group.views[2]->num, 2);
    // The operand and the operator row outlive the closed form in the shared small-forms state.
    EXPECT_EQ(small_forms().last_operand, 4);
    EXPECT_EQ(small_forms().last_operator_row, frame_op_divide);
}

TEST_F(SmallForms, RangeOperationTakesTheFramesInTheRangeAndANoLeavesThemAlone) {
    view_group& group = add_group("Tour", view_kind_main, {{0, "a"}, {4, "b"}, {12, "c"}, {30, "d"}});
    saved_views().current_view_group = vw_group_find("Tour");
    // These calls set the gadgets without notifying the form's routine, so the form has to read
    // their values when a button is pressed.
    const auto subtract_five = [](forms::FI_form* f) {
        forms::FIgad_set_state(f, range_check, 1);
        forms::FIfield_set_text(f, operator_field, 0, 0, " - ", 0);
        forms::FIfield_set_value(f, operand_field, 0, 0, 5, 0);
        // The range is entered backwards, from 20 to 0, and is taken as 0 to 20. Frames 0, 4 and
        // 12 fall inside it and become 0, 0 and 7, while 30 lies outside and stays.
        forms::FIfield_set_value(f, start_field, 0, 0, 20, 0);
        forms::FIfield_set_value(f, stop_field, 0, 0, 0, 0);
    };
    // First answered No: nothing changes and the form stays; then cancelled.
    steps.push_back([&](forms::FI_form* f, int& done) {
        subtract_five(f);
        press(f, 1);
        EXPECT_EQ(done, 0);
        press(f, 4);
    });
    answers = {0};
    // A form left by cancel returns -1.
    EXPECT_EQ(vw_frame_ops_form_open(group, {}, {}), -1);
    EXPECT_EQ(group.views[1]->num, 4);
    // Then applied with the apply button, which keeps the form and refreshes the caller's list.
    int refreshed = 0;
    steps.push_back([&](forms::FI_form* f, int& done) {
        subtract_five(f);
        press(f, 2);
        EXPECT_EQ(done, 0);
        press(f, 4);
    });
    answers = {1};
    // The result is -1 here too, because the form is left by cancel after the apply. The refresh
    // callback runs for the apply and not again for the cancel, hence one call.
    EXPECT_EQ(vw_frame_ops_form_open(group, {}, [&] { ++refreshed; }), -1);
    EXPECT_EQ(refreshed, 1);
    std::vector<int> frames;
    for (const auto& v : group.views)
        frames.push_back(v->num);
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 7, 30}));
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[1].find("     1 frame numbers will be zeroed"), std::string::npos);
}

// A refused press leaves the form running with nothing changed, so one step can try both mistakes
// in turn and then cancel.
TEST_F(SmallForms, FrameOperationRefusesAZeroOperandAndAnEmptyChoice) {
    view_group& group = add_group("Tour", view_kind_main, {{5, "a"}});
    saved_views().current_view_group = vw_group_find("Tour");
    steps.push_back([](forms::FI_form* f, int& done) {
        forms::FIfield_set_value(f, operand_field, 0, 0, 0, 0);
        press(f, 1);
        forms::FIfield_set_value(f, operand_field, 0, 0, 2, 0);
        // With the range check cleared and an empty selection passed in, no frames are left to
        // work on, whatever state the form opened with.
        forms::FIgad_set_state(f, range_check, 0);
        press(f, 1);
        EXPECT_EQ(done, 0);
        press(f, 4);
    });
    EXPECT_EQ(vw_frame_ops_form_open(group, {}, {}), -1);
    // The fixture joins the two lines of an error box with a bar, so each entry is one box.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "The operand value must be greater than 0",
                          "   There were no frames selected and|          no range specified."}));
    EXPECT_EQ(group.views[0]->num, 5);
}

TEST_F(SmallForms, MoveDestinationMustBeAnotherGroupOfTheSameKind) {
    add_group("Main A", view_kind_main, {});
    add_group("Main B", view_kind_main, {});
    add_group("Plan A", view_kind_plan, {});
    saved_views().current_view_group = vw_group_find("Main A");
    std::string destination;
    steps.push_back([](forms::FI_form* f, int& done) {
        std::string title;
        // The title is put together from the caller's word and the count, here "Move" and 3.
        forms::FIgad_get_text(f, 11, title);
        EXPECT_EQ(title, "Move 3 Selected Views");
        // The four refusals are an empty name, the source group itself, a group that does not
        // exist and a group of another kind. Each must give one error and keep the form open.
        for (const char* typed : {"", "Main A", "Nowhere", "Plan A"}) {
            forms::FIfield_set_text(f, destination_field, 0, 0, typed, 0);
            press(f, 1);
            EXPECT_EQ(done, 0) << typed;
        }
        forms::FIfield_set_text(f, destination_field, 0, 0, "Main B", 0);
        press(f, 1);
    });
    EXPECT_EQ(vw_move_form_open(destination, 3, "Move"), 1);
    EXPECT_EQ(destination, "Main B");
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "   Must specify a desitination group.");
    EXPECT_EQ(errors[1], "  'To' group name must be different|     than the 'From' group name.");
    // An unknown group and a group of the wrong kind must be told apart; the wording itself is not
    // pinned.
    EXPECT_NE(errors[2], errors[3]);
}

// The form opens with the current group and the source view's own name, so accepting it untouched
// is a duplicate and is refused.
TEST_F(SmallForms, CopyNeedsANewNameInItsOwnGroup) {
    view_group& group = add_group("Main A", view_kind_main, {{0, "front"}});
    saved_views().current_view_group = vw_group_find("Main A");
    std::string destination, name;
    steps.push_back([](forms::FI_form* f, int& done) {
        EXPECT_EQ(text_of(f, destination_field), "Main A");
        EXPECT_EQ(text_of(f, new_name_field), "front");
        press(f, 1);
        EXPECT_EQ(done, 0);
        forms::FIfield_set_text(f, new_name_field, 0, 0, "", 0);
        press(f, 1);
        forms::FIfield_set_text(f, new_name_field, 0, 0, "back", 0);
        press(f, 1);
    });
    EXPECT_EQ(vw_copy_form_open(destination, name, *group.views[0]), 1);
    EXPECT_EQ(destination, "Main A");
    EXPECT_EQ(name, "back");
    EXPECT_EQ(errors,
              (std::vector<std::string>{" Cannot have two views with same name|          in the same group.",
                                        " Must specify a desitination view name."}));
}

// Uniqueness is tested against the group's present name as well, so pressing accept without an
// edit is an error. On success the form changes the group in place.
TEST_F(SmallForms, RenameRefusesItsOwnNameAndTakesANewNameAndDescription) {
    view_group& group = add_group("Tour", view_kind_main, {});
    group.comment = "old";
    steps.push_back([](forms::FI_form* f, int& done) {
        EXPECT_EQ(text_of(f, 13), "Tour");
        press(f, 1);
        EXPECT_EQ(done, 0);
        forms::FIfield_set_text(f, 13, 0, 0, "Walk", 0);
        forms::FIfield_set_text(f, 16, 0, 0, "first line", 0);
        // Each row of the description field becomes one line of the comment. Trailing blanks are
        // dropped and the rows are joined by a newline, so the old comment is replaced by "first
        // line\nsecond line".
        forms::FIfield_set_text(f, 16, 1, 0, "second line  ", 0);
        press(f, 1);
    });
    EXPECT_EQ(vw_rename_form_open(group), 1);
    EXPECT_EQ(errors, (std::vector<std::string>{"     New group name must be unique."}));
    EXPECT_EQ(group.name, "Walk");
    EXPECT_EQ(group.comment, "first line\nsecond line");
}

TEST_F(SmallForms, NewGroupGivesNameKindAndDescription) {
    add_group("Tour", view_kind_main, {});
    std::string name, description;
    // Starts at a value that is no kind, so the check below proves that the form filled it in.
    int kind = -1;
    steps.push_back([](forms::FI_form* f, int& done) {
        type_into(f, 13, "Tour");
        press(f, 1);
        EXPECT_EQ(done, 0);
        forms::FIfield_set_text(f, 13, 0, 0, "Plans", 0);
        // The kind is picked by its text, leading blank included, and unlike the name it is sent
        // through the form's routine.
        type_into(f, 14, " Plan View");
        forms::FIfield_set_text(f, 16, 0, 0, "level 2", 0);
        press(f, 1);
    });
    EXPECT_EQ(vw_newgrp_form_open(name, kind, description), 1);
    EXPECT_EQ(errors, (std::vector<std::string>{"     New group name must be unique."}));
    EXPECT_EQ(name, "Plans");
    EXPECT_EQ(kind, view_kind_plan);
    EXPECT_EQ(description, "level 2");
}

// Clearing check 14 takes away the sun bit alone. The second run changes a check and then cancels,
// which must leave the caller's mask as it was.
TEST_F(SmallForms, RecallMaskFormChangesOnlyTheSixteenChecks) {
    int mask = recall_bit::all;
    steps.push_back([](forms::FI_form* f, int&) {
        std::string title;
        forms::FIgad_get_text(f, 11, title);
        EXPECT_EQ(title, "View Partial Recall Setup");
        set_check(f, 14, 0);
        press(f, 1);
    });
    EXPECT_EQ(vw_recall_mask_form_open(recall_mask_view, mask), 1);
    EXPECT_EQ(mask, ~recall_bit::sun);
    // 0x10000 is set beside the levels bit so that a loss of bits the form was handed would show
    // after the cancel.
    int motion = 0x10000 | recall_bit::levels;
    steps.push_back([](forms::FI_form* f, int&) {
        EXPECT_EQ(gadget_state(f, 23), 1);
        EXPECT_EQ(gadget_state(f, 12), 0);
        set_check(f, 12, 1);
        press(f, 4);
    });
    EXPECT_EQ(vw_recall_mask_form_open(recall_mask_motion, motion), -1);
    EXPECT_EQ(motion, 0x10000 | recall_bit::levels);
}

} // namespace

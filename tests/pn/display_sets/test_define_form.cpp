/*
 * Exercises the form that defines display sets and the form that searches with a definition. Tests
 * type an id, a name and definition lines into the forms, then call save, show or search and
 * compare the sets, the memberships of placed objects, the questions asked and the errors raised.
 * Questions take their answers from a queue and are recorded with the error texts. The last test
 * runs the whole modal define form with a replaced message wait.
 */
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dset_forms_fixture.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/display_sets/define_form.hpp"
#include "pn/model/found_list.hpp"
#include "pn/ui/view_over_form.hpp"
#include "winsys/host_hooks.hpp"

namespace {

namespace g = dsdef_gadget;

/// Both forms made as at start-up; the questions answered and the error boxes noted by the test.
class DsetDefineForm : public DsetFormsTest {
  protected:
    void SetUp() override {
        DsetFormsTest::SetUp();
        dset_define_hooks h;
        // A question with no answer queued is noted and answered No. An unexpected question thus
        // declines the action and shows up in the list instead of stopping the test. The three
        // parts are joined by bars so that one search can span them.
        h.ask = [this](const std::string& a, const std::string& b, const std::string& c, int, int) {
            questions.push_back(a + "|" + b + "|" + c);
            if (answers.empty()) return false;
            const bool yes = answers.front();
            answers.pop_front();
            return yes;
        };
        h.error = [this](const std::string& text, int, int) { errors.push_back(text); };
        dset_define_set_hooks(h);
        dset_create_define_forms();
        form = dset_define_form();
        ASSERT_TRUE(form);
        ASSERT_TRUE(dset_search_form());
    }
    void TearDown() override {
        // The forms go first, while the hooks they may call are still there; the hooks refer to
        // this fixture and are dropped next. The found list holds pointers to placed objects and
        // is emptied before the base fixture ends.
        dset_destroy_define_forms();
        dset_define_set_hooks({});
        found_list_clear();
        DsetFormsTest::TearDown();
    }
    /// Types an id, a name and the definition into the form.
    void fill(int id, const std::string& name, const std::string& definition, dset_line_view& view) {
        // The id and the name go to the define form whichever view receives the lines, so a search
        // test passes values for them that play no part. A definition that does not parse ends
        // only this helper, though it still fails the test.
        forms::FIfield_set_value(form, g::id, 0, 0, double(id), 0);
        forms::FIfield_set_text(form, g::name, 0, 0, name, 0);
        dset_lines lines;
        ASSERT_TRUE(dset_parse_lines(dset_text_lines(definition), lines));
        dset_lines_build(view, lines);
    }
    void fill(int id, const std::string& name, const std::string& definition) {
        fill(id, name, definition, dset_define_lines());
    }
    std::string field(int gadget, int row = 0) const {
        std::string text;
        int sel = 0, pos = 0;
        forms::FIfield_get_text(form, gadget, row, 0, 256, text, sel, pos);
        return text;
    }
    // Collects the members by asking about every placed object, which checks the memberships
    // themselves and not a list kept by the set.
    std::set<const display_object*> members(int id) const {
        std::set<const display_object*> out;
        for (display_object* o : objects())
            if (in_set(o, id)) out.insert(o);
        return out;
    }

    forms::FI_form* form = nullptr;
    std::deque<bool> answers;
    std::vector<std::string> questions, errors;
};

TEST_F(DsetDefineForm, SavingEvaluatesTheDefinitionAsBruteForceWould) {
    std::vector<display_object*> all;
    // Twelve squares, one for each pair of level and colour, placed at x = level * 10 and y =
    // colour * 10. Level 4 with colour 5 is therefore at x 40, y 50.
    for (int level = 1; level <= 4; ++level)
        for (int colour = 4; colour <= 6; ++colour)
            all.push_back(square(level, colour, float(level * 10), float(colour * 10)));
    fill(7, "mixed", "FIND Level 3\nADD Color 5\nTHROW AWAY Volume Inside 45,35,-1,55,45,1\n");
    forms::FIfield_set_text(form, g::description, 0, 0, "first row", 0);
    forms::FIfield_set_text(form, g::description, 1, 0, "second row", 0);
    EXPECT_GE(dset_define_save(), 0);
    // Neither the id nor the name is in use, so there is nothing to ask about.
    EXPECT_TRUE(questions.empty());

    // The text gives the box north first: y 45..55, x 35..45, which holds level 4 colour 5.
    std::set<const display_object*> expected;
    for (display_object* o : all) {
        const bool level_or_colour = o->symbology->level == 3 || o->symbology->colour_index == 5;
        // An object is inside only when its whole extent is within the box, both corners on each
        // axis.
        const bool inside = o->low.y >= 45 && o->high.y <= 55 && o->low.x >= 35 && o->high.x <= 45;
        if (level_or_colour && !inside) expected.insert(o);
    }
    // Level 3 gives three objects and colour 5 four, one of them in both, which makes six; the
    // volume takes away one. The fixed number guards against a brute-force set that is wrong in
    // the same way as the result.
    EXPECT_EQ(expected.size(), 5u);
    EXPECT_EQ(members(7), expected);
    ASSERT_TRUE(dset_get(7));
    EXPECT_EQ(dset_get(7)->name, "mixed");
    // The rows of the form become one text with a line break between them.
    EXPECT_EQ(dset_get(7)->description, "first row\nsecond row");
    EXPECT_EQ(dset_lines_to_text(dset_get(7)->lines).size(), 3u);
    EXPECT_EQ(dset_define_lines().lines.size(), 3u) << "the form keeps its lines";
}

TEST_F(DsetDefineForm, ANewIdForAUsedNameAsksTwiceAndLeavesOneSet) {
    display_object* a = square(1, 1);
    display_object* b = square(2, 1);
    define(3, "pumps", "FIND Level 1\n");
    define(5, "valves", "FIND Level 2\n");
    // Only set 3 is hidden, so the flag on the saved set shows which of the two replaced sets it
    // came from.
    dset_get(3)->hide = true;

    // Saving "pumps" under id 5: both sets are replaced, after two questions; a No saves nothing.
    fill(5, "pumps", "FIND Level 2\n");
    // The set that already has the name is asked about first, then the one that already has the
    // id. The No to the second must also undo the effect of the first Yes, so both sets are still
    // whole afterwards.
    answers = {true, false};
    EXPECT_EQ(dset_define_save(), -1);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[0].find("pumps"), std::string::npos);
    EXPECT_NE(questions[0].find("(id 3) exists.|     Overwrite existing definition?"), std::string::npos);
    EXPECT_NE(questions[1].find("valves"), std::string::npos);
    EXPECT_NE(questions[1].find("(id 5)"), std::string::npos);
    EXPECT_TRUE(in_set(a, 3));
    EXPECT_TRUE(in_set(b, 5));

    questions.clear();
    // The form still holds what was typed, so the same save is tried again with both questions
    // granted.
    answers = {true, true};
    EXPECT_GE(dset_define_save(), 0);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_FALSE(dset_get(3)) << "the set of that name is gone";
    ASSERT_TRUE(dset_get(5));
    EXPECT_EQ(dset_get(5)->name, "pumps");
    EXPECT_TRUE(dset_get(5)->hide) << "the first replaced set hands on its manipulation flags";
    // Object a is on level 1, which only the old definition of pumps selected, so it ends in
    // neither set.
    EXPECT_FALSE(in_set(a, 5));
    EXPECT_TRUE(in_set(b, 5));
    EXPECT_FALSE(in_set(a, 3));
    expect_use_counts();

    // The same id and name again: one question, about an update.
    questions.clear();
    answers = {true};
    EXPECT_GE(dset_define_save(), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Update existing definition?"), std::string::npos);
}

TEST_F(DsetDefineForm, AMissingNameOrDefinitionIsReportedAndNothingSaved) {
    fill(2, "", "FIND Level 1\n");
    EXPECT_EQ(dset_define_save(), -1);
    fill(2, "named", "FIND Level 1\n");
    // Only the lines are cleared; the id and the name stay, so the missing definition is what
    // stops this save.
    dset_lines_clear(dset_define_lines());
    EXPECT_EQ(dset_define_save(), -1);
    fill(2, "named", "FIND Level 1\n");
    forms::FIfield_set_text(form, g::description, 0, 0, "fine", 0);
    // The display-set file marks the start of a definition with this very line, so a description
    // holding it would be cut short when read back.
    forms::FIfield_set_text(form, g::description, 1, 0, "<Definition>", 0);
    EXPECT_EQ(dset_define_save(), -1);
    // One text for each attempt, in order: a save stops at the first thing it finds wrong. The
    // leading blanks belong to the texts.
    EXPECT_EQ(errors,
              (std::vector<std::string>{"           No name selected.", "        No definition specified.",
                                        "  No description line may start a block or section."}));
    EXPECT_TRUE(dset_ids_in_use().empty());
}

TEST_F(DsetDefineForm, ShowingASetFillsTheFormAndTheButtonsClearItsParts) {
    define(9, "all of level 4", "FIND Level 4\nADD Color 2\n");
    dset_get(9)->description = "one\ntwo";
    dset_material m = dset_new_material();
    m.name = "steel";
    dset_get(9)->material = m;
    // Showing an id without a set answers 0, and one with a set answers 1.
    EXPECT_EQ(dset_define_show(form, 8), 0);
    ASSERT_EQ(dset_define_show(form, 9), 1);
    EXPECT_EQ(field(g::name), "all of level 4");
    EXPECT_EQ(field(g::description, 1), "two");
    // The name is padded on the left to 21 characters, 16 blanks and the five of the name.
    EXPECT_EQ(field(g::material_text), std::string(16, ' ') + "steel");
    EXPECT_EQ(dset_define_lines().lines.size(), 2u);

    // One answer for each of the two presses on the same button: the first leaves the lines, the
    // second clears them.
    answers = {false, true};
    dset_define_notify(dset_define_form_label, g::clear_definition, 0, form);
    EXPECT_EQ(dset_define_lines().lines.size(), 2u) << "answered No";
    dset_define_notify(dset_define_form_label, g::clear_definition, 0, form);
    EXPECT_TRUE(dset_define_lines().lines.empty());
    EXPECT_NE(questions.back().find("Clear the entire definition?"), std::string::npos);
    // No answer is left in the queue, so a question here would be answered No. The material goes
    // all the same, which shows that clearing it does not depend on an answer.
    dset_define_notify(dset_define_form_label, g::clear_material, 0, form);
    EXPECT_EQ(field(g::material_text), "Undefined");
    EXPECT_FALSE(dset_define_material());

    // Typing the name of a set offers to load it.
    answers = {true};
    forms::FIfield_set_text(form, g::name, 0, 0, "all of level 4", 0);
    dset_define_notify(dset_define_form_label, g::name, 0, form);
    // The lines were cleared above, so the two found here can only come from loading the set
    // again.
    EXPECT_EQ(dset_define_lines().lines.size(), 2u);
    EXPECT_NE(questions.back().find("Load existing definition?"), std::string::npos);

    dset_define_fill_lists();
    int rows = 0;
    forms::FIfield_get_list_row_count(form, g::id, 0, rows);
    EXPECT_EQ(rows, 1);
    std::string id_row;
    int sel = 0;
    forms::FIfield_get_list_text(form, g::id, 0, 0, 16, id_row, sel);
    // The list pads ids on the left to four characters.
    EXPECT_EQ(id_row, "   9");
}

TEST_F(DsetDefineForm, TheSearchFillsTheFoundListOrShowsThatNothingMatched) {
    display_object* hit = square(3, 1);
    square(4, 1);
    fill(1, "", "FIND Level 5\n", dset_search_lines());
    // No object is on level 5, so the search answers false, leaves the found list empty and shows
    // the note.
    EXPECT_FALSE(dset_search_accept());
    int attributes = 0;
    forms::FIgad_get_attributes(dset_search_form(), g::no_match, attributes);
    EXPECT_FALSE(attributes & forms::FI_ATTR_HIDDEN) << "\"No Match Found\" is shown";
    EXPECT_EQ(found_list().count(), 0);

    // The next press hides the note again.
    dset_define_notify(dset_define_form_label, dset_area_gadget::edit_mode, 0, dset_search_form());
    forms::FIgad_get_attributes(dset_search_form(), g::no_match, attributes);
    EXPECT_TRUE(attributes & forms::FI_ATTR_HIDDEN);

    fill(1, "", "FIND Level 3\n", dset_search_lines());
    EXPECT_TRUE(dset_search_accept());
    // The second square, on level 4, must not appear beside the hit.
    ASSERT_EQ(found_list().count(), 1);
    EXPECT_EQ(found_list().entries().front(), hit);
}

TEST_F(DsetDefineForm, MoreMatchesThanAChunkAreEachFoundOnce) {
    std::set<const display_object*> placed;
    // Eighty more objects than one chunk holds, on levels 1 and 2 in turn, so both levels of the
    // definition contribute and the found list needs a second chunk.
    for (int i = 0; i < found_chunk_capacity + 80; ++i)
        placed.insert(square(1 + i % 2, 1, float(i), 0));
    // An object outside the searched levels, to show that the search does not simply take
    // everything.
    square(3, 1);
    fill(1, "", "FIND Level 1,2\n", dset_search_lines());
    ASSERT_TRUE(dset_search_accept());
    const std::vector<void*> found = found_list().entries();
    // The sizes are compared first because the set built below would swallow an entry that was
    // found twice.
    EXPECT_EQ(found.size(), placed.size());
    std::set<const display_object*> seen;
    for (void* e : found)
        seen.insert(static_cast<const display_object*>(e));
    EXPECT_EQ(seen, placed) << "every match once, and nothing else";
}

TEST_F(DsetDefineForm, TheFormOpensOnTheFirstFreeIdUnlessItShowsThatSet) {
    define(1, "one", "FIND Level 1");
    define(2, "two", "FIND Level 2");
    // The gap at 3 tells the first free id from the one after the highest, which would be 5.
    define(4, "four", "FIND Level 4");
    // As the form file has it before anything was typed: id 1, no name.
    forms::FIfield_set_value(form, g::id, 0, 0, 1, 0);
    dset_define_offer_free_id();
    EXPECT_EQ(field(g::id), "3");
    // A set the form shows keeps its id when the form opens again.
    ASSERT_EQ(dset_define_show(form, 2), 1);
    dset_define_offer_free_id();
    EXPECT_EQ(field(g::id), "2");
    // A free id stays as typed.
    forms::FIfield_set_value(form, g::id, 0, 0, 7, 0);
    dset_define_offer_free_id();
    EXPECT_EQ(field(g::id), "7");
}

} // namespace

namespace {

// A press on a view's caption while the viewer waits in the define form raises the view among the
// ordinary windows only.
TEST_F(DsetDefineForm, StaysAboveAViewThatIsClickedWhileItWaits) {
    // Stays empty until the wait has run once, so the final comparison also fails when the form
    // never waited.
    std::optional<bool> above;
    int waits = 0;
    // This replaces the host's wait for messages, so it runs each time the form has nothing left
    // to do. The first call makes the check and queues the cancel; later calls return at once. The
    // limit of 1000 turns a form that ignores the cancel into an error instead of an endless loop.
    winsys::host_hooks().wait_message = [&](std::uint64_t) {
        if (++waits > 1000) throw std::runtime_error("the form does not end");
        if (above) return;
        above = test_support::form_stays_above_a_clicked_view(form);
        // The user cancels; an event for no form wakes the wait.
        dset_define_notify(0, g::cancel, 0, form);
        winsys::RepaintEvent wake;
        // The highest window number is used for an event that only has to bring the form's loop
        // round again to notice the cancel.
        wake.window = winsys::window_limit - 1;
        wake.flags = winsys::repaint_always;
        winsys::queue_repaint_event(wake);
    };
    // The wait must let repaint events through, or the one queued above would not wake it.
    winsys::Enable_event_kinds(winsys::EV_BUTTON | winsys::EV_REPAINT);
    define_display_set();
    // Puts the ordinary host hooks back, since the replaced one refers to locals of this test.
    winsys::connect_host_hooks();
    EXPECT_EQ(above, std::optional<bool>(true)) << "the view was raised over the form";
}

} // namespace

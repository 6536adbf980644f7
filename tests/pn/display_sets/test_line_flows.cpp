#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "dset_forms_fixture.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/display_sets/line_flows.hpp"
#include "pn/display_sets/pickers.hpp"
#include "pn/model/labels.hpp"
#include "winsys/events.hpp"

namespace {

namespace lg = dsdeflst_gadget;
namespace dg = data_gadget;

/// The define form's area, with the user's choices in the pop-up lists and the data form scripted
/// one after the other.
class DsetLineFlows : public DsetFormsTest {
  protected:
    using press = std::function<void(forms::FI_form*)>;

    void SetUp() override {
        DsetFormsTest::SetUp();
        label_names_init();
        ASSERT_EQ(forms::FIf_new(110, "dsdef.frm", nullptr, form), forms::FI_ST_OK);
        dset_view_attach(view, form);
        dset_lines_reset(view);
        dset_picker_hooks h;
        h.run_modal = [this](forms::FI_form* f, int&) {
            shown.push_back(rows_of(f));
            int label = 0;
            forms::FIf_get_label(f, label);
            if (label == dset_list_form_label) {
                list_corners.emplace_back();
                forms::FIf_get_origin(f, list_corners.back().x, list_corners.back().y);
            }
            if (script.empty()) {
                ADD_FAILURE() << "a list or form more than scripted";
                cancel()(f);
                return;
            }
            const press p = script.front();
            script.pop_front();
            p(f);
        };
        dset_picker_set_hooks(h);
    }
    void TearDown() override {
        EXPECT_TRUE(script.empty()) << script.size() << " scripted choices left";
        dset_picker_set_hooks({});
        dset_lines_reset(view);
        forms::FIf_destroy(form);
        DsetFormsTest::TearDown();
    }

    static std::vector<std::string> rows_of(forms::FI_form* f) {
        int label = 0;
        forms::FIf_get_label(f, label);
        if (label != dset_list_form_label) return {"<data form>"};
        int count = 0;
        forms::FIfield_get_row_count(f, lg::list, count);
        std::vector<std::string> rows;
        for (int r = 0; r < count; ++r) {
            std::string text;
            int sel = 0, pos = 0;
            forms::FIfield_get_text(f, lg::list, r, 0, 64, text, sel, pos);
            rows.push_back(text);
        }
        return rows;
    }
    static press choose(int row) {
        return [row](forms::FI_form* f) {
            forms::FIfield_set_active_row(f, lg::list, row, 0);
            dset_list_notify(dset_list_form_label, lg::list, 0, f);
        };
    }
    static press choose_many(std::vector<int> rows) {
        return [rows](forms::FI_form* f) {
            for (int row : rows) {
                forms::FIfield_set_select(f, lg::list, row, 0, 1);
                forms::FIfield_set_active_row(f, lg::list, row, 0);
                dset_list_notify(dset_list_form_label, lg::list, 0, f);
            }
            dset_list_notify(dset_list_form_label, lg::accept, 0, f);
        };
    }
    static press type(std::string text) {
        return [text](forms::FI_form* f) {
            forms::FIfield_set_text(f, dg::value, 0, 0, text, 0);
            dset_data_notify(dset_data_form_label, dg::accept, 0, f);
        };
    }
    static press cancel() {
        return [](forms::FI_form* f) {
            int label = 0;
            forms::FIf_get_label(f, label);
            if (label == dset_list_form_label)
                dset_list_notify(label, lg::cancel, 0, f);
            else
                dset_data_notify(label, dg::cancel, 0, f);
        };
    }

    /// The editor's lines in the file's text form.
    std::vector<std::string> text() const { return dset_lines_to_text(dset_editor_lines(view.lines)); }
    static std::vector<std::string> text_of(const std::string& definition) {
        dset_lines lines;
        EXPECT_TRUE(dset_parse_lines(dset_text_lines(definition), lines));
        return dset_lines_to_text(lines);
    }
    std::string word_text(std::size_t line, std::size_t word) const {
        std::string t;
        forms::FIgad_get_text(form, view.labels[line][word], t);
        return t;
    }
    int first_word(std::size_t line) const { return view.labels[line].front(); }

    forms::FI_form* form = nullptr;
    dset_line_view view;
    std::deque<press> script;
    std::vector<std::vector<std::string>> shown;
    struct corner {
        int x = 0, y = 0;
    };
    std::vector<corner> list_corners; ///< the top left corner of each list's form, on the screen
};

// The user reads the lines while choosing: a list's form starts at its word and below the word's
// line, so it hides neither that line nor the one above.
TEST_F(DsetLineFlows, AListOpensAtItsWordBelowTheLineItBelongsTo) {
    script = {choose(0), choose(2), choose_many({2}),  // FIND Level 3
              choose(0), choose(3), choose_many({5})}; // ADD Color 5
    dset_lines_insert(view, dset_track_none, {});
    dset_lines_insert(view, dset_track_none, {});
    ASSERT_EQ(list_corners.size(), 6u);
    ASSERT_EQ(view.labels.size(), 2u);
    int fx = 0, fy = 0;
    forms::FIf_get_origin(form, fx, fy);
    for (std::size_t n = 0; n < list_corners.size(); ++n) {
        const std::size_t line = n / 3, word = n % 3;
        int x = 0, y = 0;
        forms::FIgad_get_origin(form, view.labels[line][word], x, y);
        EXPECT_GE(list_corners[n].y, fy + y + dset_row_height) << "list " << n << " hides its line";
        EXPECT_EQ(list_corners[n].x + dset_list_inset, fx + x) << "list " << n << " is not at its word";
    }
}

TEST_F(DsetLineFlows, LinesBuiltByChoicesAreTheDefinitionAndShowTheirWords) {
    script = {choose(0), choose(2), choose_many({2}),      // FIND Level 3
              choose(0), choose(3), choose_many({5}),      // ADD Color 5
              choose(3), choose(2), choose_many({0, 63})}; // THROW AWAY Level 1,64
    dset_lines_insert(view, dset_track_none, {});
    dset_lines_insert(view, dset_track_none, {});
    dset_lines_insert(view, dset_track_none, {});
    EXPECT_EQ(text(), text_of("FIND Level 3\nADD Color 5\nTHROW AWAY Level 1,64\n"));

    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[0], (std::vector<std::string>{"FIND", "FIND ALL BUT"})) << "an empty definition";
    EXPECT_EQ(shown[1].size(), 8u) << "no nested FIND on a FIND line";
    EXPECT_EQ(shown[1][7], "Picked Object(s)");
    EXPECT_EQ(shown[2].size(), 64u);
    EXPECT_EQ(shown[3], (std::vector<std::string>{"ADD", "ADD ALL BUT", "KEEP ONLY", "THROW AWAY"}))
        << "no END FIND at the top";
    EXPECT_EQ(shown[4].back(), "FIND") << "a line after the first may open a block";

    ASSERT_EQ(view.labels.size(), 3u);
    EXPECT_EQ(word_text(0, 0), "FIND");
    EXPECT_EQ(word_text(1, 1), "Color");
    EXPECT_EQ(word_text(2, 2), "64,1") << "level 64 first, no blank";
    int x = 0, y0 = 0, y2 = 0;
    forms::FIgad_get_origin(form, view.labels[0][0], x, y0);
    forms::FIgad_get_origin(form, view.labels[2][0], x, y2);
    EXPECT_EQ(y2 - y0, 32);
}

TEST_F(DsetLineFlows, ANestedBlockStartsItsFirstLineAndADataValueGoesByItsSteps) {
    script = {choose(0), choose(2), choose_many({2}), // FIND Level 3
              choose(0), choose(8),                   // ADD, then FIND: a block
              // its first line is a FIND without a choice: Data ANY_NAME >= 10, with a way back
              choose(0), choose(0), choose(2), cancel(), cancel(), choose(0), choose(2), type("10"),
              choose(4)}; // END FIND, offered inside the block
    dset_lines_insert(view, dset_track_none, {});
    dset_lines_insert(view, dset_track_none, {});
    dset_lines_insert(view, dset_track_none, {});
    EXPECT_EQ(text(), text_of("FIND Level 3\nADD\n  FIND Data ANY_NAME >= 10\nEND\n"));
    ASSERT_EQ(view.lines.size(), 4u);
    EXPECT_EQ(view.lines[2].depth, 1);
    EXPECT_EQ(view.lines[3].depth, 1) << "END FIND keeps its block's depth";
    ASSERT_EQ(shown.size(), 14u);
    EXPECT_EQ(shown[5][0], "Data") << "the block's FIND was given: the criterion list comes first";
    EXPECT_EQ(shown[6][0], "ANY_NAME");
    EXPECT_EQ(shown[7], (std::vector<std::string>{"=", ">", ">=", "<", "<="}));
    EXPECT_EQ(shown[9], shown[7]) << "cancelling the value goes back to the comparison";
    EXPECT_EQ(shown[10][0], "ANY_NAME") << "cancelling the comparison goes back to the name";
    EXPECT_EQ(shown.back().back(), "END FIND");
    EXPECT_EQ(word_text(2, 4), "10");
}

TEST_F(DsetLineFlows, CancellingGoesBackAStepAndAnAbandonedInsertionLeavesTheLinesAsTheyWere) {
    script = {choose(0), choose(2), choose_many({2})};
    dset_lines_insert(view, dset_track_none, {});
    const std::vector<std::string> before = text();

    // Before the first line: it shows as ADD while the new line is chosen; cancelled, it is FIND.
    std::string while_chosen;
    script = {[&](forms::FI_form* f) {
        while_chosen = word_text(1, 0);
        cancel()(f);
    }};
    dset_lines_insert(view, first_word(0), {});
    EXPECT_EQ(while_chosen, "ADD");
    EXPECT_EQ(text(), before);
    EXPECT_EQ(word_text(0, 0), "FIND");

    // Values cancelled: the criterion list again; the criterion cancelled: the operator list again.
    script = {choose(0), choose(3), cancel(), cancel(), choose(1), choose(3), choose_many({7})};
    dset_lines_insert(view, first_word(0), {});
    EXPECT_EQ(text(), text_of("FIND ALL BUT Color 7\nADD Level 3\n"));
    EXPECT_EQ(shown[shown.size() - 3][0], "FIND") << "operator offered again";

    // No display set is defined: the criterion is cancelled and the list offered again.
    script = {choose(2), choose(4), cancel(), cancel()};
    dset_lines_insert(view, dset_track_none, {});
    EXPECT_EQ(text(), text_of("FIND ALL BUT Color 7\nADD Level 3\n"));
}

TEST_F(DsetLineFlows, EditingWordsChangesOperatorsCriteriaAndValues) {
    define(4, "pumps", "FIND Level 9\n");
    dset_lines lines;
    ASSERT_TRUE(dset_parse_lines(dset_text_lines("FIND Level 3\nADD Data ANY_NAME = a:b\n"), lines));
    dset_lines_build(view, lines);
    EXPECT_EQ(word_text(1, 4), "a:b");

    script = {choose(2)}; // ADD -> KEEP ONLY
    dset_lines_edit_word(view, view.labels[1][0], {});
    script = {choose_many({0, 63})};
    dset_lines_edit_word(view, view.labels[0][2], {});
    EXPECT_EQ(text(), text_of("FIND Level 1,64\nKEEP ONLY Data ANY_NAME = a:b\n"));

    // The comparison changes the value's type: the value is asked for again, from nothing.
    std::vector<std::string> initial;
    script = {choose(1), [&](forms::FI_form* f) {
                  std::string t;
                  int sel = 0, pos = 0;
                  forms::FIfield_get_text(f, dg::value, 0, 0, 64, t, sel, pos);
                  initial.push_back(t);
                  type("2.5")(f);
              }};
    dset_lines_edit_word(view, view.labels[1][3], {});
    EXPECT_EQ(initial, std::vector<std::string>{""});
    EXPECT_EQ(text(), text_of("FIND Level 1,64\nKEEP ONLY Data ANY_NAME > 2.5\n"));
    script = {choose(4)}; // ">" to "<=": a number still, the edit ends there
    dset_lines_edit_word(view, view.labels[1][3], {});
    EXPECT_EQ(text(), text_of("FIND Level 1,64\nKEEP ONLY Data ANY_NAME <= 2.5\n"));

    // Another criterion whose values are cancelled: the old one comes back and the list again.
    script = {choose(3), cancel(), cancel()};
    dset_lines_edit_word(view, view.labels[0][1], {});
    EXPECT_EQ(text(), text_of("FIND Level 1,64\nKEEP ONLY Data ANY_NAME <= 2.5\n"));
    script = {choose(4), choose_many({0})};
    dset_lines_edit_word(view, view.labels[0][1], {});
    EXPECT_EQ(text(), text_of("FIND Display Set pumps\nKEEP ONLY Data ANY_NAME <= 2.5\n"));
    EXPECT_EQ(word_text(0, 2), "pumps");

    // END FIND and a block's FIND are no words to edit: nothing is offered.
    lines.clear();
    ASSERT_TRUE(dset_parse_lines(dset_text_lines("FIND Level 3\nADD\nFIND Color 2\nEND\n"), lines));
    dset_lines_build(view, lines);
    dset_lines_edit_word(view, view.labels[3][0], {});
    EXPECT_EQ(text(), text_of("FIND Level 3\nADD\nFIND Color 2\nEND\n"));
}

TEST_F(DsetLineFlows, DeletingABlockOpenerTakesItsEndAndShowsTheLinesMovedOut) {
    dset_lines lines;
    ASSERT_TRUE(dset_parse_lines(dset_text_lines("FIND Level 3\nADD\nFIND Color 2\nKEEP ONLY Color 3\nEND\n"
                                                 "THROW AWAY Level 4\n"),
                                 lines));
    dset_lines_build(view, lines);
    dset_lines_delete(view, first_word(1));
    EXPECT_EQ(text(), text_of("FIND Level 3\nADD Color 2\nKEEP ONLY Color 3\nTHROW AWAY Level 4\n"));
    int x0 = 0, x1 = 0, y = 0;
    forms::FIgad_get_origin(form, view.labels[0][0], x0, y);
    forms::FIgad_get_origin(form, view.labels[1][0], x1, y);
    EXPECT_EQ(x1, x0) << "the block's lines moved out";
    EXPECT_EQ(view.labels.size(), 4u);
    dset_lines_clear(view);
    EXPECT_TRUE(view.lines.empty());
    EXPECT_TRUE(view.labels.empty());
}

TEST_F(DsetLineFlows, TrackingAnswersTheLineOrWordPressedAndLeavesOtherEventsPending) {
    dset_lines lines;
    ASSERT_TRUE(dset_parse_lines(dset_text_lines("FIND Level 3\nADD Color 5\n"), lines));
    dset_lines_build(view, lines);
    ASSERT_EQ(forms::FIf_show(form), forms::FI_ST_OK);
    int window = -1;
    forms::FIf_get_window(form, window);
    ASSERT_GE(window, 0);
    winsys::Enable_event_kinds(winsys::EV_KEY | winsys::EV_BUTTON | winsys::EV_REPAINT);
    auto press_at = [&](int x, int y, int button) {
        winsys::ButtonEvent b;
        b.window = window;
        b.x = x;
        b.y = y;
        b.button = button;
        b.transition = 2;
        winsys::queue_button_event(b);
    };
    int x = 0, y = 0;
    forms::FIgad_get_origin(form, view.labels[1][1], x, y);

    press_at(x + 3, y + 4, 1);
    EXPECT_EQ(dset_lines_track(view, dset_track_choose, false), view.labels[1][0]);
    press_at(x + 3, y + 4, 1);
    EXPECT_EQ(dset_lines_track(view, dset_track_choose, true), view.labels[1][1]);
    press_at(x + 3, y + 40, 1);
    EXPECT_EQ(dset_lines_track(view, dset_track_choose, false), dset_track_none);
    press_at(x + 3, y + 4, 2);
    EXPECT_EQ(dset_lines_track(view, dset_track_choose, false), dset_track_other_button);

    press_at(view.left + 2, y + 4, 1); // inside the frame, outside its margin
    EXPECT_EQ(dset_lines_track(view, dset_track_choose, false), dset_track_other_event);
    winsys::ButtonEvent left;
    EXPECT_EQ(winsys::Peek_button_event(left), 0) << "the press stays for the form";
    winsys::Flush_button_events();

    const std::uint8_t key[2] = {'a', 0};
    winsys::queue_key_event(1, key);
    press_at(x + 3, y + 4, 1);
    EXPECT_EQ(dset_lines_track(view, dset_track_delete, false), dset_track_other_event);
    winsys::Flush_key_events();
    winsys::Flush_button_events();

    int colour = 0;
    forms::FIgad_get_color(form, view.labels[1][1], colour);
    EXPECT_EQ(colour, 9) << "the highlight is taken off";
    forms::FIgad_get_color(form, view.labels[1][0], colour);
    EXPECT_EQ(colour, 10);
    forms::FIf_hide(form);
}

} // namespace

/*
 * Opens the message boxes, drives them with keys and clicks, and checks both what they show and
 * which answer they give back. A box that waits returns only once it is answered, so a test queues
 * its steps with script() before the call and they run inside it. Steps that look at the form
 * therefore come before the key or click that closes it. What a step reads goes into locals
 * captured by reference, which the test compares after the call has returned. Many tests end by
 * counting the forms left, so that a box which fails to remove its form is noticed. Line breaking
 * and centring are also tested alone, without a form.
 */
#include <gtest/gtest.h>

#include "box_fixture.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/file_select.hpp"
#include "pn/ui/form_helpers.hpp"

using namespace pn;
using box_test::BoxTest;

namespace {

using Boxes = BoxTest;

// Gadget labels within the form box_form_label. The number 13 has two names because the box
// variants use it differently: it is the Yes button of a question and the toggle of a popup, and
// in the five-answer box it gives answer_yes_to_all. The warning box is another form with its own
// numbering.
constexpr int ok_button = 15, yes_button = 13, no_button = 14, toggle = 13, lines = 12, title = 11;

// Rows are filled word by word up to box_line_width, which the broken word in the table shows to
// be 40. The long line's first five words take 34 characters; a blank and "cannot" would make 41,
// so the row ends after "file,".
TEST(BoxRows, ALongLineGoesOnInTheRowsLaterLinesLeaveFree) {
    using rows = std::vector<std::string>;
    const std::string_view long_line = "Error writing Panoscope view file, cannot open /tmp/a/plant.pvf";
    struct Case {
        // An absent line is nullopt, not an empty string. What counts is the room after the last
        // line given: with "second" given the third row is still free, so "second" moves down one;
        // with "third" given nothing is free, so the long line stays whole in its row, wider than
        // 40, and the absent middle line becomes an empty row.
        std::array<pn::box_text, pn::box_rows_shown> lines;
        rows expected;
    };
    const Case cases[] = {
        {{long_line, std::nullopt, std::nullopt},
         {"Error writing Panoscope view file,", "cannot open /tmp/a/plant.pvf"}},
        // The second line keeps its row, so the first has none to spare but the third's.
        {{long_line, "second", std::nullopt},
         {"Error writing Panoscope view file,", "cannot open /tmp/a/plant.pvf", "second"}},
        {{long_line, std::nullopt, "third"},
         {"Error writing Panoscope view file, cannot open /tmp/a/plant.pvf", "", "third"}},
        {{"one", "two", "three"}, {"one", "two", "three"}},
        // A word longer than a row is broken where the row ends.
        {{std::string_view("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH"), std::nullopt, std::nullopt},
         {"abcdefghijklmnopqrstuvwxyz0123456789ABCD", "EFGH"}},
        {{std::nullopt, std::nullopt, std::nullopt}, {}},
    };
    // The first line is printed on failure to tell the cases apart; value_or is needed because the
    // last case has no lines at all.
    for (const Case& c : cases)
        EXPECT_EQ(pn::box_rows(c.lines, pn::box_line_width), c.expected) << c.lines[0].value_or("");
}

// Return and the OK button give answer_yes and Escape gives answer_no, although a report has no
// visible No button.
TEST_F(Boxes, AReportAnswersOneToReturnAndOkAndZeroToEscape) {
    script({type("\r")});
    EXPECT_EQ(error_box("Cannot open", std::nullopt, std::nullopt, box_error, -1, 0), answer_yes);
    script({type("\x1b")});
    EXPECT_EQ(error_box("Cannot open", std::nullopt, std::nullopt, box_error, -1, 0), answer_no);
    // The inspection is queued ahead of the click, since the click on OK ends the box and its form
    // with it.
    script({inspect(box_form_label,
                    [](forms::FI_form* f) {
                        std::string t;
                        forms::FIgad_get_text(f, title, t);
                        EXPECT_EQ(t, "Warning");
                        // Rows count from 0, so row 1 holds the second line given.
                        EXPECT_EQ(row_text(f, lines, 1), "second");
                        // A report uses the same form as a question: the Yes button is still among
                        // its gadgets but hidden, and OK is shown in its stead. The second query
                        // overwrites the first result, so each has to be tested before the next is
                        // made.
                        int attributes = 0;
                        forms::FIgad_get_attributes(f, yes_button, attributes);
                        EXPECT_TRUE(attributes & forms::FI_ATTR_HIDDEN);
                        forms::FIgad_get_attributes(f, ok_button, attributes);
                        EXPECT_FALSE(attributes & forms::FI_ATTR_HIDDEN);
                    }),
            click_gadget(box_form_label, ok_button)});
    EXPECT_EQ(error_box("first", "second", std::nullopt, box_warning, 10, 20), answer_yes);
    // Nothing is scripted for this call, so it has to return by itself without an answer. It gives
    // answer_cancel, and the count that follows shows that no form stays behind.
    EXPECT_EQ(report_box("x", std::nullopt, std::nullopt, 4, -1, 0, false), answer_cancel);
    EXPECT_EQ(forms_left(), 0);
}

// Escape depends on the flag: answer_cancel where cancelling is allowed, answer_no where it is
// not. The other inputs give their own answer under the flag they are tried with.
TEST_F(Boxes, EscapeCancelsAQuestionOnlyWhenCancellingIsAllowed) {
    struct Case {
        std::function<void()> input;
        bool cancel_allowed;
        int answer;
    } cases[] = {
        {type("\x1b"), true, answer_cancel},
        {type("\x1b"), false, answer_no},
        {type("\r"), true, answer_yes},
        {click_gadget(box_form_label, no_button), true, answer_no},
        {click_gadget(box_form_label, yes_button), false, answer_yes},
    };
    for (const Case& c : cases) {
        script({c.input});
        EXPECT_EQ(ask_yes_no("Exit", " Do you wish to exit?", std::nullopt, std::nullopt, "Yes", "No", 0,
                             c.cancel_allowed, -1, 0),
                  c.answer);
        // The step must have been used up by its own box; one left over would be played into the
        // box of the next case and answer it.
        EXPECT_TRUE(steps.empty());
    }
    EXPECT_EQ(forms_left(), 0);
}

// The two labels after the text lines decide whether there is a toggle. With both absent the box
// loses 32 of its 160 in height, and accepting returns the initial value 1 unchanged.
TEST_F(Boxes, ThePopupWithoutAToggleIsShorterAndGivesItsInitialValue) {
    int height = 0;
    // The height has to be taken while the box is open, because its form is gone once msg_popup
    // returns.
    script({inspect(box_form_label,
                    [&](forms::FI_form* f) {
                        int w = 0;
                        forms::FIf_get_size(f, w, height);
                    }),
            type("\r")});
    EXPECT_EQ(msg_popup("Note", box_note, "line", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1,
                        true, -1, 0, false),
              1);
    EXPECT_EQ(height, 160 - 32);

    // With a toggle: flipping it and accepting gives its new state; cancelling gives -1.
    script({click_gadget(box_form_label, toggle), type("\r")});
    EXPECT_EQ(
        msg_popup_ask("Save", "Save the view?", std::nullopt, std::nullopt, "Yes", "No", 1, true, -1, 0), 0);
    script({type("\x1b")});
    EXPECT_EQ(
        msg_popup_ask("Save", "Save the view?", std::nullopt, std::nullopt, "Yes", "No", 1, true, -1, 0),
        answer_cancel);
    EXPECT_EQ(forms_left(), 0);
}

// The labels do not run in the order of the answers: 16 is Yes, while 13 and 14 are Yes to All and
// No. The table fixes this pairing, which code handling the gadgets relies on.
TEST_F(Boxes, TheFiveAnswerBoxGivesEachAnswerAndCentresItsLines) {
    const struct {
        int gadget, answer;
    } cases[] = {{16, answer_yes},
                 {13, answer_yes_to_all},
                 {14, answer_no},
                 {17, answer_no_to_all},
                 {18, answer_cancel}};
    for (const auto& c : cases) {
        script({click_gadget(box_form_label, c.gadget)});
        EXPECT_EQ(ask_yes_to_all("Delete", box_note, "one", std::nullopt, std::nullopt, -1, 0, false),
                  c.answer)
            << c.gadget;
    }
    // Fifty characters without a blank exceed the usual 40, so the rows become 50 wide. The short
    // line then gets (50 - 5) / 2 = 22 blanks in front, and the absent third line stays empty
    // without padding.
    const std::string long_line(50, 'x');
    script({inspect(box_form_label,
                    [&](forms::FI_form* f) {
                        // The word is longer than a row: the rows widen to it.
                        EXPECT_EQ(row_text(f, lines, 0), std::string(22, ' ') + "short");
                        EXPECT_EQ(row_text(f, lines, 1), long_line);
                        EXPECT_EQ(row_text(f, lines, 2), "");
                    }),
            type("\x1b")});
    // Escape means answer_no here, even though this box has a cancel button of its own, gadget 18,
    // which gives answer_cancel.
    EXPECT_EQ(ask_yes_to_all("Delete", box_note, "short", long_line, std::nullopt, -1, 0, false), answer_no);
}

TEST_F(Boxes, EveryBoxShowsItsLinesWholeAndWidensForThemAboutItsMiddle) {
    // The longest lines the program puts in these boxes are a view name or a file path with a
    // question; a line with no blank to break at widens the box instead of losing its end.
    const std::string name46 = "Piping without valves, east area, second floor";
    // The path is a single word of 73 characters, so it can be shown unbroken only if the box
    // widens for it.
    const std::string path = "/home/plant/models/2026/unit-14/materials/concrete_and_steel_finishes.pal";
    const std::string existing = "          Existing file " + path;
    const std::string three[] = {name46, "already exists. Do you wish to overwrite?",
                                 "Answer for every view."};
    // Selects the function that opens the box, as the three take their arguments in different
    // orders.
    enum box_kind { toggle_box, answer_box, all_answers_box };
    struct Case {
        const char* what;
        box_kind kind;
        std::array<pn::box_text, pn::box_rows_shown> given;
        // Answer gadgets whose common extent must lie about the middle of the form. Their number
        // also matters below: with a single one msg_box is called without a Yes label, as a
        // report.
        std::vector<int> centred;
        // Gadgets expected close to the right edge; empty for the boxes where this is not checked.
        std::vector<int> at_right;
    };
    const Case cases[] = {
        {"five answers, three lines",
         all_answers_box,
         {three[0], three[1], three[2]},
         {16, 13, 14, 17, 18},
         {}},
        {"five answers, a path", all_answers_box, {path, three[1], std::nullopt}, {16, 13, 14, 17, 18}, {}},
        {"two answers, three lines", answer_box, {three[0], three[1], three[2]}, {13, 14}, {}},
        {"report, a path", answer_box, {existing, "is an unknown format.", ""}, {15}, {}},
        {"toggle, three lines", toggle_box, {three[0], three[1], three[2]}, {13}, {1, 4}},
    };
    for (const Case& c : cases) {
        // The steps run within the box call, so this trace also names the case when an expectation
        // inside the inspection fails.
        SCOPED_TRACE(c.what);
        std::string shown;
        script({inspect(box_form_label,
                        [&](forms::FI_form* f) {
                            int form_width = 0, form_height = 0, chars = 0;
                            forms::FIf_get_size(f, form_width, form_height);
                            forms::FIfield_get_visible_chars(f, lines, 0, chars);
                            int attributes = 0;
                            forms::FIgad_get_attributes(f, lines, attributes);
                            EXPECT_FALSE(attributes & forms::FI_ATTR_HIDDEN);
                            for (int row = 0; row < pn::box_rows_shown; ++row) {
                                const std::string text = row_text(f, lines, row);
                                // A row longer than the field's visible characters would have its
                                // end out of sight, so the length is compared with what the
                                // widened field really shows.
                                EXPECT_LE(int(text.size()), chars) << text;
                                // Centring blanks are dropped and the rows joined with one blank,
                                // so the result is the same whether or not a line was wrapped.
                                // Blank rows are passed over, or they would add stray blanks.
                                const std::size_t a = text.find_first_not_of(' ');
                                if (a != std::string::npos)
                                    shown += (shown.empty() ? "" : " ") + text.substr(a);
                            }
                            // The list covers the gadgets of all the box variants tried here; a
                            // label that a given variant lacks fails the origin query and is
                            // skipped.
                            for (int label : {title, lines, 1, 4, 13, 14, 15, 16, 17, 18}) {
                                int x = 0, y = 0, width = 0, height = 0;
                                if (forms::FIgad_get_origin(f, label, x, y) != forms::FI_ST_OK) continue;
                                forms::FIgad_get_size(f, label, width, height);
                                EXPECT_GE(x, 0) << "gadget " << label;
                                EXPECT_LE(x + width, form_width) << "gadget " << label;
                            }
                            // The text field and the answers stay about the middle, the corner
                            // buttons at the right edge.
                            int x = 0, y = 0, width = 0, height = 0;
                            forms::FIgad_get_origin(f, lines, x, y);
                            forms::FIgad_get_size(f, lines, width, height);
                            const int right_margin = form_width - x - width;
                            // Starting from the opposite edges lets the first gadget replace both
                            // values; the loop then widens the span to take in the rest.
                            int left = form_width, right = 0;
                            for (int label : c.centred) {
                                int gx = 0, gy = 0, gw = 0, gh = 0;
                                forms::FIgad_get_origin(f, label, gx, gy);
                                forms::FIgad_get_size(f, label, gw, gh);
                                left = std::min(left, gx), right = std::max(right, gx + gw);
                            }
                            // The span is centred when its left margin equals the right one, left
                            // = form_width - right, so the two edges add up to the width. A
                            // tolerance of 6 on the sum lets the middle be off by 3.
                            EXPECT_NEAR(left + right, form_width, 6);
                            // If the box widened but the text field did not, the space to the
                            // right of the field would grow past this limit.
                            EXPECT_LE(right_margin, 30);
                            for (int label : c.at_right) {
                                int gx = 0, gy = 0;
                                forms::FIgad_get_origin(f, label, gx, gy);
                                EXPECT_GT(gx, form_width - 80) << "gadget " << label;
                            }
                        }),
                type("\x1b")});
        // The answer does not matter here, so the results are dropped; Escape merely closes the
        // box after the inspection.
        if (c.kind == all_answers_box)
            ask_yes_to_all("Copy Views", box_note, c.given[0], c.given[1], c.given[2], -1, 0, false);
        else if (c.kind == answer_box)
            msg_box("Copy View", box_note, c.given[0], c.given[1], c.given[2],
                    c.centred.size() > 1 ? pn::box_text("Yes") : std::nullopt, "No", 1, false, -1, 0, false);
        else
            msg_popup("Copy", box_note, c.given[0], c.given[1], c.given[2], "No", "Yes", 1, true, -1, 0,
                      false);
        std::string expected;
        for (const pn::box_text& line : c.given) {
            // Absent and empty lines are both left out, matching the blank rows passed over when
            // the shown text was gathered.
            if (!line || line->empty()) continue;
            std::string_view l = *line;
            // For a line of nothing but blanks find_first_not_of gives npos; taking the smaller
            // value keeps remove_prefix within the length of the view.
            l.remove_prefix(std::min(l.size(), l.find_first_not_of(' ')));
            expected += (expected.empty() ? "" : " ") + std::string(l);
        }
        EXPECT_EQ(shown, expected);
    }
    EXPECT_EQ(forms_left(), 0);
}

// A line with no blank that is wider than the screen is broken where the widest row ends and goes
// on in rows of its own: the box grows taller, its answers below the rows, and keeps on the screen.
TEST_F(Boxes, ALineWithNoBlankWiderThanTheScreenIsBrokenAndShownWhole) {
    // The test path is made from the actual screen width, so that it is too long whatever screen
    // the tests run on.
    int screen_width = 0, screen_height = 0;
    pn::current_screen_size(screen_width, screen_height);
    std::string path = "/home/plant/";
    // Stops when nine times the length reaches three screen widths. For a width of 1280 that is
    // 3840, so the length must be at least 427: from 12 characters, 24 additions of 18 give 444,
    // and the file name makes it 456.
    while (int(path.size()) * 9 < 3 * screen_width)
        path += "unit-14_materials/";
    path += "concrete.pal";
    enum box_kind { toggle_box, answer_box, all_answers_box };
    struct Case {
        const char* what;
        box_kind kind;
        std::array<pn::box_text, pn::box_rows_shown> given;
        // Answers that must lie under the text field. As in the test before, a single one makes
        // msg_box a report and two make it a question.
        std::vector<int> below;
    };
    // The path takes the first, middle and last place in turn, so its extra rows have to push down
    // the lines after it and may not overwrite them.
    const Case cases[] = {
        {"report, the path between two lines", answer_box, {"Cannot open", path, "for reading."}, {15}},
        {"question, the path first", answer_box, {path, "already exists.", "Overwrite it?"}, {13, 14}},
        {"toggle, the path alone", toggle_box, {path, std::nullopt, std::nullopt}, {13}},
        {"five answers, the path last", all_answers_box, {"Copy", "to", path}, {16, 13, 14, 17, 18}},
    };
    // A break inside the path adds no blank while centring and wrapping at a blank change their
    // number, so texts are compared without blanks. The argument is taken by value and the
    // caller's string stays as it was.
    const auto without_blanks = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string shown;
        script({inspect(box_form_label,
                        [&](forms::FI_form* f) {
                            int form_width = 0, form_height = 0, chars = 0, rows = 0, visible = 0;
                            forms::FIf_get_size(f, form_width, form_height);
                            EXPECT_LE(form_width, screen_width);
                            EXPECT_LE(form_height, screen_height);
                            forms::FIfield_get_visible_chars(f, lines, 0, chars);
                            forms::FIfield_get_row_count(f, lines, rows);
                            forms::FIfield_get_visible_rows(f, lines, visible);
                            // More rows than the box normally shows proves that the path was
                            // really broken; without this a screen wide enough for it would let
                            // the test pass without trying anything.
                            EXPECT_GT(rows, pn::box_rows_shown);
                            EXPECT_LE(rows, visible) << "every row is in sight";
                            for (int row = 0; row < rows; ++row) {
                                const std::string text = row_text(f, lines, row);
                                EXPECT_LE(int(text.size()), chars) << text;
                                shown += text;
                            }
                            int x = 0, y = 0, width = 0, height = 0;
                            forms::FIgad_get_origin(f, lines, x, y);
                            forms::FIgad_get_size(f, lines, width, height);
                            for (int label : c.below) {
                                int gx = 0, gy = 0, gw = 0, gh = 0;
                                forms::FIgad_get_origin(f, label, gx, gy);
                                forms::FIgad_get_size(f, label, gw, gh);
                                // The answers must start below the bottom of the grown field and
                                // also end inside the form; either check alone would miss answers
                                // covered by text or cut off at the bottom.
                                EXPECT_GT(gy, y + height) << "gadget " << label;
                                EXPECT_LE(gy + gh, form_height) << "gadget " << label;
                            }
                        }),
                type("\x1b")});
        if (c.kind == all_answers_box)
            ask_yes_to_all("Copy Views", box_note, c.given[0], c.given[1], c.given[2], -1, 0, false);
        else if (c.kind == answer_box)
            msg_box("Copy View", box_note, c.given[0], c.given[1], c.given[2],
                    c.below.size() > 1 ? pn::box_text("Yes") : std::nullopt, "No", 1, false, -1, 0, false);
        else
            msg_popup("Copy", box_note, c.given[0], c.given[1], c.given[2], "No", "Yes", 1, true, -1, 0,
                      false);
        // Lines are joined without a separator, since blanks are removed from both sides before
        // comparing.
        std::string expected;
        for (const pn::box_text& line : c.given)
            expected += line.value_or("");
        EXPECT_EQ(without_blanks(shown), without_blanks(expected));
    }
    EXPECT_EQ(forms_left(), 0);
}

// Delete, Escape's counterpart here, and Ctrl-C both give answer_no; this box is not seen to
// return answer_cancel. Its labels differ from the other form's: 11 is the heading, 12 the first
// line, and 16 gives answer_no, where in the five-answer box 16 means Yes.
TEST_F(Boxes, TheBuiltWarningBoxAnswersKeysAndButtons) {
    script({type("\r")});
    EXPECT_EQ(ask_warning("Overwrite?", std::nullopt, std::nullopt), answer_yes);
    script({type("\x7f")});
    EXPECT_EQ(ask_warning("Overwrite?", std::nullopt, std::nullopt), answer_no);
    script({inspect(warning_form_label,
                    [](forms::FI_form* f) {
                        std::string t;
                        forms::FIgad_get_text(f, 11, t);
                        EXPECT_EQ(t, "WARNING");
                        forms::FIgad_get_text(f, 12, t);
                        EXPECT_EQ(t, "Overwrite?");
                    }),
            click_gadget(warning_form_label, 16)});
    EXPECT_EQ(ask_warning("Overwrite?", std::nullopt, std::nullopt), answer_no);
    // Ctrl-C cancels the question and the program goes on.
    script({type("\x03")});
    EXPECT_EQ(ask_warning("Overwrite?", std::nullopt, std::nullopt), answer_no);
    EXPECT_EQ(forms_left(), 0);
}

TEST_F(Boxes, TheWarningBoxWidensToItsWidestLineAndKeepsTheButtonsInTheMiddle) {
    const std::string long_line = "Do you wish to modify the pattern search path?";
    // With "Overwrite?" the widest text is the first line, 38 characters; with the long question
    // it is the third, 46. The box must thus measure all its lines and not just one of them.
    for (const std::string& line : {std::string("Overwrite?"), long_line}) {
        script({inspect(warning_form_label,
                        [&](forms::FI_form* f) {
                            int form_width = 0, form_height = 0;
                            forms::FIf_get_size(f, form_width, form_height);
                            EXPECT_GE(form_width, 400);
                            for (int label = 11; label <= 16; ++label) {
                                int x = 0, y = 0, width = 0, height = 0;
                                forms::FIgad_get_origin(f, label, x, y);
                                forms::FIgad_get_size(f, label, width, height);
                                EXPECT_GE(x, 0) << line << " gadget " << label;
                                EXPECT_LE(x + width, form_width) << line << " gadget " << label;
                                // Each line is centred, to within a pixel of rounding.
                                if (label <= 14) {
                                    // A text is centred when its left margin x equals its right
                                    // margin, form_width - x - width, which makes 2 * x + width
                                    // equal to the form's width.
                                    EXPECT_NEAR(2 * x + width, form_width, 2) << line << " gadget " << label;
                                }
                            }
                            int yes_x = 0, no_x = 0, y = 0;
                            forms::FIgad_get_origin(f, 15, yes_x, y);
                            forms::FIgad_get_origin(f, 16, no_x, y);
                            // Taking a button as 60 wide, equal margins mean yes_x = form_width -
                            // no_x - 60. In a form of 400 with Yes at 100, No has to stand at 240.
                            EXPECT_EQ(yes_x + no_x + 60, form_width);
                        }),
                type("\x1b")});
        EXPECT_EQ(ask_warning("The following pattern cannot be found:", "concrete.ppm", line), answer_no);
    }
}

// A name with no blank wider than the screen goes on in rows of its own under its line; the box
// grows taller, keeps to the screen and shows every character.
TEST_F(Boxes, TheWarningBoxBreaksALineWiderThanTheScreen) {
    int screen_width = 0, screen_height = 0;
    pn::current_screen_size(screen_width, screen_height);
    std::string name = "/plant/";
    // The name grows with the screen until six times its length reaches two screen widths, and it
    // has no blank where it could be broken.
    while (int(name.size()) * 6 < 2 * screen_width)
        name += "patterns_of_unit_14/";
    name += "concrete.ppm";
    std::string shown;
    script({inspect(warning_form_label,
                    [&](forms::FI_form* f) {
                        int form_width = 0, form_height = 0;
                        forms::FIf_get_size(f, form_width, form_height);
                        EXPECT_LE(form_width, screen_width);
                        EXPECT_LE(form_height, screen_height);
                        // The texts from top to bottom, each inside the box and above the answers.
                        std::vector<std::pair<int, std::string>> texts;
                        // Starts at the bottom of the form and ends as the top of the highest
                        // button. The texts are compared with it only after the walk, because a
                        // button may be visited after a text.
                        int answers_top = form_height;
                        // The continuation rows are text gadgets of their own, so the texts are
                        // gathered by kind and not by known labels. Sorting the pairs by their top
                        // edge then restores reading order, however the form stores them.
                        forms::fi_for_each_member_all(*f->root, [&](forms::FI_gadget& g) {
                            if (g.type == forms::FI_KIND_BUTTON)
                                answers_top = std::min(answers_top, int(g.y1));
                            if (g.type != forms::FI_KIND_TEXT) return;
                            EXPECT_GE(g.x1, 0);
                            EXPECT_LE(g.x2, form_width) << g.text;
                            texts.emplace_back(int(g.y1), g.text);
                        });
                        std::sort(texts.begin(), texts.end());
                        for (const auto& [y, text] : texts) {
                            EXPECT_LT(y, answers_top) << text;
                            // The heading is the box's own text and not one of the lines passed
                            // in, so it is left out of the comparison.
                            if (text != "WARNING") shown += text;
                        }
                    }),
            type("\x1b")});
    EXPECT_EQ(ask_warning("The following pattern cannot be found:", name, "Modify the search path?"),
              answer_no);
    std::erase(shown, ' ');
    std::string expected = "The following pattern cannot be found:" + name + "Modify the search path?";
    std::erase(expected, ' ');
    EXPECT_EQ(shown, expected);
}

TEST_F(Boxes, TheWarningBoxCanOfferNoToAll) {
    script({inspect(warning_form_label,
                    [](forms::FI_form* f) {
                        int form_width = 0, form_height = 0;
                        forms::FIf_get_size(f, form_width, form_height);
                        int right_of_last = 0;
                        for (int label : {15, 16, 17}) {
                            int x = 0, y = 0, width = 0, height = 0;
                            // A failed ASSERT leaves just this step, not the test; the click
                            // queued after it still runs, so the box is not left waiting for that
                            // reason.
                            ASSERT_EQ(forms::FIgad_get_origin(f, label, x, y), forms::FI_ST_OK) << label;
                            forms::FIgad_get_size(f, label, width, height);
                            // Comparing with the previous button's right edge proves both the
                            // order 15, 16, 17 and that no two overlap.
                            EXPECT_GT(x, right_of_last) << "the answers stand side by side";
                            right_of_last = x + width;
                        }
                        EXPECT_LT(right_of_last, form_width);
                        std::string t;
                        forms::FIgad_get_text(f, 17, t);
                        EXPECT_EQ(t, "No to All");
                    }),
            click_gadget(warning_form_label, 17)});
    EXPECT_EQ(ask_warning("The following palette cannot be found:", "gone.pal", "Modify?", true),
              answer_no_to_all);
    // The extra answer must not change what Return means: it still gives answer_yes.
    script({type("\r")});
    EXPECT_EQ(ask_warning("Overwrite?", std::nullopt, std::nullopt, true), answer_yes);
    // Without the offer the box has no third answer.
    script({inspect(warning_form_label,
                    [](forms::FI_form* f) { EXPECT_EQ(forms::fi_find_gadget(f, 17), nullptr); }),
            type("\x1b")});
    EXPECT_EQ(ask_warning("Overwrite?", std::nullopt, std::nullopt), answer_no);
    EXPECT_EQ(forms_left(), 0);
}

TEST_F(Boxes, AFormThatCannotBeMadeIsReported) {
    // A pointer that is neither null nor valid shows that a failed creation sets the caller's
    // pointer to null; with null to begin with, the later check would prove nothing. It is never
    // dereferenced here.
    forms::FI_form* f = reinterpret_cast<forms::FI_form*>(1);
    EXPECT_EQ(create_app_form(40, "nosuch.frm", nullptr, f, true), 0);
    EXPECT_EQ(f, nullptr);
    ASSERT_EQ(notes->boxes.size(), 1u);
    EXPECT_NE(notes->boxes[0].text.find("Error (1): creating form nosuch.frm"), std::string::npos);
}

TEST_F(Boxes, TheFileSelectionFormSelectsByItsPatternAndKeepsIt) {
    // The accepted pattern outlives the form, so it is reset first to make the field open with "*"
    // whatever ran earlier, and again at the end for the tests that follow.
    reset_file_select();
    std::vector<std::pair<bool, std::string>> calls;
    set_file_select_hooks({[&](bool on, const std::string& pattern) {
        calls.emplace_back(on, pattern);
        // The returned number is the count of matches, which the form must show as "3 File(s)
        // Matched".
        return 3;
    }});
    // Makes a step that calls the open form's notify routine directly, as if the gadget had
    // reported an event. The label is captured by value because the step runs after notify has
    // returned.
    auto notify = [](int gadget) {
        return inspect(file_select_form_label, [gadget](forms::FI_form* f) {
            forms::FI_notify_routine routine;
            forms::FIf_get_notify_routine(f, routine);
            routine(f->label, gadget, 0, f);
        });
    };
    // The order matters: the pattern is put in the field before the notifications, the count is
    // read after them, and accepting comes last because it closes the form.
    script({inspect(file_select_form_label,
                    [](forms::FI_form* f) {
                        EXPECT_EQ(row_text(f, 11, 0), "*");
                        forms::FIfield_set_text(f, 11, 0, 0, "pipe*.dgn", 0);
                    }),
            notify(11), notify(13),
            inspect(file_select_form_label,
                    [](forms::FI_form* f) {
                        std::string t;
                        forms::FIgad_get_text(f, 15, t);
                        EXPECT_EQ(t, "3 File(s) Matched");
                        int attributes = 0;
                        forms::FIgad_get_attributes(f, 15, attributes);
                        EXPECT_FALSE(attributes & forms::FI_ATTR_HIDDEN);
                    }),
            notify(forms::FI_LABEL_ACCEPT)});
    select_loaded_file(nullptr);
    // Of the notifications for 11, 13 and accept just one may run the selection; a second call
    // would select the files twice.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].first);
    EXPECT_EQ(calls[0].second, "pipe*.dgn");
    EXPECT_EQ(file_select_pattern(), "pipe*.dgn");
    EXPECT_EQ(forms_left(), 0);
    reset_file_select();
}

// The blanks go in front only and are half the spare width rounded down: (45 - 5) / 2 = 20, while
// "ab" in 3 gets 1 / 2 = 0. A text that is too long keeps its beginning, and an empty one still
// gets its half of blanks.
TEST(CenteredText, CutsLongTextsAndPadsShortOnes) {
    EXPECT_EQ(centered_text("abcde", 45), std::string(20, ' ') + "abcde");
    EXPECT_EQ(centered_text("abcdef", 3), "abc");
    EXPECT_EQ(centered_text("ab", 3), "ab");
    EXPECT_EQ(centered_text("", 4), "  ");
}

} // namespace

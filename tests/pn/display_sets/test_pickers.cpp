#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/display_sets/pickers.hpp"
#include "pn/motion/motion_fixture.hpp"
#include "resources/embedded.hpp"
#include "winsys/events.hpp"
#include "winsys/windows.hpp"

namespace {

namespace lg = dsdeflst_gadget;
namespace dg = data_gadget;

/// The real form files under the offscreen window layer; the user's presses scripted in the event
/// loop's place.
class DsetPickers : public motion_test::MotionTest {
  protected:
    void SetUp() override {
        MotionTest::SetUp();
        resources::install_embedded_resources();
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
    }
    void TearDown() override {
        dset_picker_set_hooks({});
        MotionTest::TearDown();
    }
    void script(std::function<void(forms::FI_form*)> presses) {
        dset_picker_hooks h;
        h.run_modal = [presses](forms::FI_form* form, int&) { presses(form); };
        h.warning = [this](int, int, const std::string& a, const std::string&, const std::string&) {
            warnings.push_back(a);
        };
        dset_picker_set_hooks(h);
    }
    /// A press on a row of the list; in several-row mode it switches the row's selection.
    static void press_row(forms::FI_form* form, int row, bool several) {
        if (several) {
            int select = 0;
            forms::FIfield_get_select(form, lg::list, row, 0, select);
            forms::FIfield_set_select(form, lg::list, row, 0, select ? 0 : 1);
        }
        forms::FIfield_set_active_row(form, lg::list, row, 0);
        dset_list_notify(dset_list_form_label, lg::list, 0, form);
    }
    static void set_value(forms::FI_form* form, const std::string& text) {
        forms::FIfield_set_text(form, dg::value, 0, 0, text, 0);
    }
    std::vector<std::string> warnings;
};

TEST_F(DsetPickers, SingleChoiceAnswersTheFirstRowClickedAndShowsEveryText) {
    const std::vector<std::string> texts{"Data", "File", "Level", "Color", "Display Set"};
    int rows = 0, visible = 0;
    std::string third;
    script([&](forms::FI_form* f) {
        forms::FIfield_get_row_count(f, lg::list, rows);
        forms::FIfield_get_visible_rows(f, lg::list, visible);
        int sel = 0, pos = 0;
        forms::FIfield_get_text(f, lg::list, 2, 0, 64, third, sel, pos);
        press_row(f, 3, false);
        press_row(f, 1, false); // the list is already answered
    });
    EXPECT_EQ(list_pick(texts, 300, 200, 0, 3, 9, nullptr, false), 3);
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(visible, 3) << "rows shown are the fewer of the rows asked for and the texts";
    EXPECT_EQ(third, "Level");
}

TEST_F(DsetPickers, AListIsAsWideAsItsLongestEntryUpToTheScreen) {
    const std::vector<std::string> names{"Structure", "Piping without valves", std::string(400, 'x')};
    int visible = 0;
    std::uint32_t mode = 0;
    script([&](forms::FI_form* f) {
        forms::FIfield_get_visible_chars(f, lg::list, 0, visible);
        forms::FIfield_get_mode(f, lg::list, 0, mode);
        press_row(f, 1, false);
    });
    // Asked for 18 characters, as the definition area's name lists are.
    EXPECT_EQ(list_pick({names[0], names[1]}, 10, 10, 18, 12, 3, nullptr, false), 1);
    EXPECT_EQ(visible, int(names[1].size()));
    // An entry wider than the screen: the list is as wide as the screen and scrolls sideways.
    int form_width = 0, height = 0;
    script([&](forms::FI_form* f) {
        forms::FIfield_get_visible_chars(f, lg::list, 0, visible);
        forms::FIfield_get_mode(f, lg::list, 0, mode);
        forms::FIf_get_size(f, form_width, height);
        press_row(f, 0, false);
    });
    EXPECT_EQ(list_pick(names, 10, 10, 18, 12, 3, nullptr, false), 0);
    EXPECT_LT(visible, 400);
    EXPECT_LE(form_width, winsys::Query_screen_width());
    EXPECT_NE(mode & forms::FP_HORIZONTAL, 0u);
}

TEST_F(DsetPickers, SeveralRowsAreAcceptedOnlyWithOneChosenAndGiveTheirFlags) {
    const std::vector<std::string> levels{"  1", "  2", "  3", " 64"};
    std::vector<char> chosen;
    bool buttons_shown = false;
    script([&](forms::FI_form* f) {
        int attributes = 0;
        forms::FIgad_get_attributes(f, lg::accept, attributes);
        buttons_shown = !(attributes & forms::FI_ATTR_HIDDEN);
        dset_list_notify(0, lg::accept, 0, f); // nothing chosen: stays open
        press_row(f, 0, true);
        press_row(f, 3, true);
        press_row(f, 2, true);
        press_row(f, 2, true); // chosen and dropped again
        dset_list_notify(0, lg::accept, 0, f);
    });
    EXPECT_EQ(list_pick(levels, 300, 200, 4, 12, 3, &chosen, false), 1);
    EXPECT_TRUE(buttons_shown);
    EXPECT_EQ(chosen, (std::vector<char>{1, 0, 0, 1}));

    script([&](forms::FI_form* f) {
        press_row(f, 1, true);
        dset_list_notify(0, lg::cancel, 0, f);
    });
    EXPECT_EQ(list_pick(levels, 300, 200, 4, 12, 3, &chosen, false), -1);
    script([](forms::FI_form*) {});
    EXPECT_EQ(list_pick(levels, 300, 200, 4, 12, 3, &chosen, false), -1) << "a loop left without an answer";
}

TEST_F(DsetPickers, TheLengthLimitRefusesTheRowThatWouldPassIt) {
    // Each row counts its length and two for the separator: 3 x 330 = 990 fits, a fourth does not.
    const std::vector<std::string> names(5, std::string(328, 'n'));
    std::vector<char> chosen;
    script([&](forms::FI_form* f) {
        for (int row = 0; row < 4; ++row)
            press_row(f, row, true);
        press_row(f, 0, true); // dropping one makes room again
        press_row(f, 4, true);
        dset_list_notify(0, lg::accept, 0, f);
    });
    EXPECT_EQ(list_pick(names, 10, 10, 14, 12, 3, &chosen, true), 1);
    EXPECT_EQ(chosen, (std::vector<char>{0, 1, 1, 0, 1}));
    EXPECT_EQ(warnings, std::vector<std::string>{"File not selected. Line length limit of"});
}

TEST_F(DsetPickers, TheEventLoopCancelsOnTheRightButtonAndOnEscape) {
    // No script: the program's own loop takes the queued events.
    dset_picker_hooks h;
    h.warning = [](int, int, const std::string&, const std::string&, const std::string&) {};
    dset_picker_set_hooks(h);
    winsys::ButtonEvent press;
    press.window = 0;
    press.x = 5;
    press.y = 5;
    press.button = 2;
    press.transition = 2;
    ASSERT_EQ(winsys::queue_button_event(press), 0);
    EXPECT_EQ(list_pick({"a", "b"}, 300, 300, 0, 12, 9, nullptr, false), -1);

    std::uint8_t buffer[4]{};
    winsys::Set_key_buffer(buffer, 4);
    const std::uint8_t escape[2]{27, 0};
    ASSERT_EQ(winsys::queue_key_event(1, escape), 0);
    std::vector<char> chosen;
    EXPECT_EQ(list_pick({"a", "b"}, 300, 300, 0, 12, 9, &chosen, false), -1);
    EXPECT_TRUE(chosen.empty());
}

TEST(DsetDataValue, NumbersMustReadWholeAndTextsMustNotBeEmpty) {
    struct row {
        const char* text;
        bool numeric, accepted;
    };
    for (const row& r :
         {row{"", false, false}, row{"a*b?", false, true}, row{"12.5", true, true}, row{"-3e4", true, true},
          row{"12x", true, false}, row{"", true, false}, row{"0x10", true, false}, row{"inf", true, false},
          row{"1.5 2", true, false}, row{"12x", false, true}})
        EXPECT_EQ(dset_data_value_acceptable(r.text, r.numeric), r.accepted) << r.text << " " << r.numeric;
}

TEST_F(DsetPickers, DataValueFormTakesANumberOnlyWhenItReadsWhole) {
    bool number_caption = false;
    script([&](forms::FI_form* f) {
        int attributes = 0;
        forms::FIgad_get_attributes(f, dg::number_caption, attributes);
        number_caption = !(attributes & forms::FI_ATTR_HIDDEN);
        set_value(f, "12x");
        dset_data_notify(0, dg::accept, 0, f); // refused: the form stays
        dset_data_return_typed();
        dset_data_notify(0, dg::value, 0, f); // refused again: entry goes on
        set_value(f, "12.5");
        dset_data_notify(0, dg::value, 0, f); // entry left without Return: not yet taken
        dset_data_return_typed();
        dset_data_notify(0, dg::value, 0, f);
    });
    std::string text;
    double number = 0;
    EXPECT_EQ(data_value_form(300, 300, "7", text, 996, &number), 4);
    EXPECT_TRUE(number_caption);
    EXPECT_EQ(text, "12.5");
    EXPECT_DOUBLE_EQ(number, 12.5);
}

TEST_F(DsetPickers, DataValueFormKeepsTheInitialTextAndCutsToTheSize) {
    std::string shown;
    script([&](forms::FI_form* f) {
        int sel = 0, pos = 0;
        forms::FIfield_get_text(f, dg::value, 0, 0, 64, shown, sel, pos);
        dset_data_notify(0, dg::accept, 0, f);
    });
    std::string text = "old";
    EXPECT_EQ(data_value_form(300, 300, "PUMP*", text, 996, nullptr), 5);
    EXPECT_EQ(shown, "PUMP*");
    EXPECT_EQ(text, "PUMP*");

    script([&](forms::FI_form* f) {
        set_value(f, "");
        dset_data_notify(0, dg::accept, 0, f);
        dset_data_notify(0, dg::cancel, 0, f);
    });
    text = "old";
    EXPECT_EQ(data_value_form(300, 300, "x", text, 996, nullptr), -1);
    EXPECT_EQ(text, "old") << "a cancelled value changes nothing";
}

} // namespace

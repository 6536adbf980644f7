/*
 * Drives the rendering parameters form with scripted user steps and checks what ends up in
 * plant.mat, the file that goes with the design file plant.dgn. A test queues its steps with
 * script(), and mat_params_form_run() then plays them against the shown form until OK or Cancel
 * ends it. The form has to be created before it is given the design files, and a file is selected
 * in the list before values are set.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "form_fixture.hpp"
#include "pn/materials/params_form.hpp"

namespace {

namespace g = mat_params_gadget;

class ParamsForm : public material_form_test::MaterialFormTest {
  protected:
    void SetUp() override {
        MaterialFormTest::SetUp();
        start(mat_params_form_label, {"plant.dgn"});
        ASSERT_TRUE(mat_params_form_create());
        mat_params_form_set_files(design_files);
    }
    void TearDown() override {
        // The form goes first, while the base fixture's set-up that it was built on still stands.
        mat_params_form_destroy();
        MaterialFormTest::TearDown();
    }
    /// The field emptied, then a click into it, the text and Return, taken by the field as a user's
    /// typing is.
    std::function<void()> type_into(int label, std::string text) const {
        return [this, label, text] {
            // Without emptying the field first, the typed characters would mix with the value
            // already shown.
            forms::FIfield_set_text(shown(), label, 0, 0, "", 0);
            click_gadget(mat_params_form_label, label)();
            type(text + "\r")();
            // Works off the queued events, so that the text has reached the field before the next
            // step of the script looks at it.
            while (forms::FIlib_process_event(winsys::EV_BUTTON)) {
            }
        };
    }
};

} // namespace

TEST_F(ParamsForm, OkStoresTheParametersInTheMaterialFile) {
    script({edit([](forms::FI_form* f) {
                forms::FIfield_set_select(f, g::files, 0, 0, 1);
                forms::FIfield_set_value(f, g::reflect_bounce, 0, 0, 3, 0);
                forms::FIgad_set_state(f, g::environment, 1);
                // The image is named without a directory, yet it is stored with the working
                // directory in front. A face left empty is written as NULL, as the front one is
                // here.
                forms::FIfield_set_text(f, g::faces[4], 0, 0, "sky dome.jpg", 0);
            }),
            press(g::ok)});
    EXPECT_EQ(mat_params_form_run(), 0);
    const std::string text = test_support::slurp("plant.mat");
    EXPECT_NE(text.find(" environment on\r\n"), std::string::npos);
    EXPECT_NE(text.find(" reflect_bounce 3\r\n"), std::string::npos);
    EXPECT_NE(text.find(" top " + dir.path() + "/sky dome.jpg\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" front NULL\r\n"), std::string::npos);
}

// The existing file is not a parameters file, so OK asks before replacing it. Escape answers no
// and leaves the form up, which is why the script still needs Cancel to end the run.
TEST_F(ParamsForm, DecliningToReplaceAForeignFileSavesNothingAndStays) {
    dir.write("plant.mat", "not parameters");
    script({edit([](forms::FI_form* f) { forms::FIfield_set_select(f, g::files, 0, 0, 1); }), press(g::ok),
            type("\x1b"), press(g::cancel)});
    EXPECT_EQ(mat_params_form_run(), 0);
    EXPECT_EQ(test_support::slurp("plant.mat"), "not parameters");
}

// Typed values end at Return like any one-row field: a number and an image name typed into their
// fields are what OK stores, and Return opens no second row.
TEST_F(ParamsForm, TypedValuesEndAtReturnAndAreStored) {
    // Starts at a value no field can have, so the test fails if the inspect step is not reached.
    int face_rows = -1;
    script({edit([](forms::FI_form* f) { forms::FIfield_set_select(f, g::files, 0, 0, 1); }),
            type_into(g::reflect_thresh, "0.25"), type_into(g::faces[0], "front.rgb"),
            inspect(mat_params_form_label,
                    [&](forms::FI_form* f) { forms::FIfield_get_row_count(f, g::faces[0], face_rows); }),
            press(g::ok)});
    EXPECT_EQ(mat_params_form_run(), 0);
    EXPECT_EQ(face_rows, 1);
    const std::string text = test_support::slurp("plant.mat");
    EXPECT_NE(text.find(" reflect_thresh 0.25\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" front " + dir.path() + "/front.rgb\r\n"), std::string::npos) << text;
}

// A plain click on the red bar's right end, as the forms library reports it (the select button),
// makes the background red.
TEST_F(ParamsForm, APlainClickInTheColourBarSetsTheBackground) {
    script({select(g::files, 0),
            [this] {
                forms::FI_form* f = shown();
                ASSERT_NE(f, nullptr);
                int x = 0, y = 0, w = 0, h = 0;
                forms::FIgad_get_origin(f, g::colour_bar, x, y);
                forms::FIgad_get_size(f, g::colour_bar, w, h);
                // Repeats the gadget's layout to find the bar. With w = 221 and h = 59 the bar is
                // (220 - 60) / 2 = 80 wide; the click lands 78 pixels right of the origin and 10
                // down, the middle of the top third. Three pixels short of the end must still give
                // full red.
                const int bar_width = (w - 1 - (h + 1)) / 2;
                click(f->window, x + 1 + bar_width - 3, y + (h + 1) / 6);
                while (forms::FIlib_process_event(winsys::EV_BUTTON)) {
                }
            },
            press(g::ok)});
    EXPECT_EQ(mat_params_form_run(), 0);
    const std::string text = test_support::slurp("plant.mat");
    EXPECT_NE(text.find(" background 1 0 0\r\n"), std::string::npos) << text;
}

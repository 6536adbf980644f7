/*
 * Drives the material assignment form through scripted selections and presses, then checks the
 * material file it writes. Each test queues its steps with script before mat_assign_form_run,
 * which works through them until OK or Cancel ends the form. The chosen palette and material live
 * in the shared editor state, while the result is read back from plant.mat in the scratch
 * directory. A message box or picker opened by one step is handled by the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "form_fixture.hpp"
#include "pn/materials/assign_form.hpp"
#include "pn/ui/form_points.hpp"

namespace {

namespace g = mat_assign_gadget;

class AssignForm : public material_form_test::MaterialFormTest {
  protected:
    void SetUp() override {
        MaterialFormTest::SetUp();
        // Comes first because start resets the editor state, which would wipe the palette name set
        // below.
        start(mat_assign_form_label, {"plant.dgn", "pipes and valves.dgn"});
        dir.write("lib.pal", "RL_PL--0\nmaterial steel\n color 1 0 0\nend\nmaterial brass\nend\n");
        shared().palette_name = "lib.pal";
        // The form must exist before its file list can be filled, and it reads the palette named
        // above.
        ASSERT_TRUE(mat_assign_form_create());
        mat_assign_form_set_files(design_files);
    }
    void TearDown() override {
        // The form goes before the base class resets the editor state it works on.
        mat_assign_form_destroy();
        MaterialFormTest::TearDown();
    }
};

} // namespace

TEST_F(AssignForm, OkAssignsTheMaterialAndWritesTheMaterialFile) {
    // The materials are listed sorted: brass, steel.
    script({select(g::materials, 1), press(g::materials), select(g::levels, 0), select(g::colours, 7),
            select(g::files, 0), press(g::ok)});
    // Zero is returned after OK and after Cancel alike, so the tests tell the two apart by the
    // file on disk.
    EXPECT_EQ(mat_assign_form_run(), 0);
    const std::string text = test_support::slurp("plant.mat");
    EXPECT_EQ(text.rfind("RL_AS--0", 0), 0u);
    // The palette is written with its full path although it was given by bare name, and lines end
    // in CR LF.
    EXPECT_NE(text.find("palette " + dir.path() + "/lib.pal\r\n"), std::string::npos);
    // Level row 0 stands for level 1, while colour row 7 stands for colour 7, hence the pair 1 7.
    const std::string tail = "assign\r\nsteel\r\n 1 7\r\nend\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(shared().material_name, "steel");
    // Once the file is written, no table stays loaded.
    EXPECT_TRUE(mat_loaded_tables().empty());
}

TEST_F(AssignForm, MissingChoicesAreReportedAndNothingIsWritten) {
    std::string shown_line;
    // A material alone is not enough: level, colour and file are still unchosen when OK is
    // pressed. Return closes the message box, and the form is still there for Cancel.
    script({select(g::materials, 0), press(g::ok),
            inspect(pn::box_form_label,
                    [&](forms::FI_form* f) {
                        int select = 0, position = 0;
                        forms::FIfield_get_text(f, 12, 0, 0, 200, shown_line, select, position);
                    }),
            type("\r"), press(g::cancel)});
    EXPECT_EQ(mat_assign_form_run(), 0);
    EXPECT_NE(shown_line.find("No assignment made."), std::string::npos) << shown_line;
    EXPECT_FALSE(std::filesystem::exists("plant.mat"));
}

TEST_F(AssignForm, ThePalettePickerIsCentredOnTheForm) {
    int form_x = -1, form_y = -1, picker_x = -2, picker_y = -2;
    const auto measure = [&] {
        forms::FI_form* picker = nullptr;
        // The picker is recognised as a form with an open window that is not the assignment form,
        // so this has to run while the picker is up.
        for (const auto& f : forms::fi_lib().form_table)
            if (f && f->label != mat_assign_form_label && f->window >= 0) picker = f.get();
        ASSERT_NE(picker, nullptr);
        pn::get_form_center(picker, picker_x, picker_y);
        pn::get_form_center(shown(), form_x, form_y);
    };
    // Escape closes the picker first; only then does Cancel reach the assignment form.
    script({press(g::browse_palette), measure, type("\x1b"), press(g::cancel)});
    EXPECT_EQ(mat_assign_form_run(), 0);
    // The picker's size may be odd where the form's is even: one pixel either way is its centre.
    EXPECT_NEAR(picker_x, form_x, 1);
    EXPECT_NEAR(picker_y, form_y, 1);
}

TEST_F(AssignForm, NoToTheOverwriteQuestionSavesNothingAndStaysInTheForm) {
    { std::ofstream("plant.mat") << "hello, not a material file\n"; }
    std::string question;
    // Escape answers the question No; the form then still shows, and Cancel leaves it.
    script({select(g::materials, 1), press(g::materials), select(g::levels, 0), select(g::colours, 7),
            select(g::files, 0), press(g::ok), read_box(question), type("\x1b"), press(g::cancel)});
    EXPECT_EQ(mat_assign_form_run(), 0);
    EXPECT_EQ(question, "Material file(s) exist in unknown format");
    // The foreign file keeps its exact bytes, and the assignment made for it is dropped as well.
    EXPECT_EQ(test_support::slurp("plant.mat"), "hello, not a material file\n");
    EXPECT_TRUE(mat_loaded_tables().empty());
}

// Palettes named in UTF-8 show as their characters, a name typed in Latin-1 finds its UTF-8 file,
// and a palette whose name is no UTF-8 shows with a stand-in and is still the one assigned.
TEST_F(AssignForm, PaletteNamesShowAsTheirCharactersAndNameTheirFiles) {
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break the e of "e.pal" would become part of \x9F.
    const std::string utf8 = "Gr\xC3\xB6\xC3\x9F"
                             "e.pal",
                      latin1 = "f\xF6r.pal";
    dir.write(utf8, "RL_PL--0\nmaterial steel\nend\n");
    dir.write(latin1, "RL_PL--0\nmaterial brass\nend\n");
    shared().palette_name = utf8;
    // Reads up to 200 characters of one row of a field, as the form shows them.
    const auto field_row = [](forms::FI_form* f, int label, int row) {
        std::string text;
        int select = 0, position = 0;
        forms::FIfield_get_text(f, label, row, 0, 200, text, select, position);
        return text;
    };
    std::string shown, typed_material;
    std::vector<std::string> popup;
    // Copies the shown name and all popup rows for checks after the run, when the form has closed.
    script({edit([&](forms::FI_form* f) {
                shown = field_row(f, g::palette, 0);
                int rows = 0;
                forms::FIfield_get_list_row_count(f, g::palette, 0, rows);
                for (int row = 0; row < rows; ++row) {
                    std::string text;
                    int select = 0;
                    forms::FIfield_get_list_text(f, g::palette, row, 0, 200, text, select);
                    popup.push_back(text);
                }
            }),
            edit([](forms::FI_form* f) {
                // The same name as the UTF-8 file, typed with one byte per character: F6 for C3 B6
                // and DF for C3 9F. That steel is then listed proves the file was found.
                forms::FIfield_set_text(f, g::palette, 0, 0,
                                        "Gr\xF6\xDF"
                                        "e.pal",
                                        0);
            }),
            press(g::palette),
            edit([&](forms::FI_form* f) { typed_material = field_row(f, g::materials, 0); }),
            edit([&](forms::FI_form* f) {
                // The byte F6 alone is not valid UTF-8, so the list shows BF in its place. The row
                // is selected as well as the text set, since the shown text no longer spells the
                // file name.
                forms::FIfield_set_text(f, g::palette, 0, 0, "f\xBFr.pal", 0);
                const auto row = std::find(popup.begin(), popup.end(), "f\xBFr.pal") - popup.begin();
                forms::FIfield_set_list_select(f, g::palette, int(row), 0, 1);
            }),
            press(g::palette), select(g::materials, 0), press(g::materials), select(g::levels, 0),
            select(g::colours, 7), select(g::files, 0), press(g::ok)});
    EXPECT_EQ(mat_assign_form_run(), 0);
    EXPECT_EQ(shown, "Gr\xF6\xDF"
                     "e.pal");
    EXPECT_NE(std::find(popup.begin(), popup.end(),
                        "Gr\xF6\xDF"
                        "e.pal"),
              popup.end());
    EXPECT_NE(std::find(popup.begin(), popup.end(), "f\xBFr.pal"), popup.end());
    EXPECT_EQ(typed_material, "steel");
    const std::string text = test_support::slurp("plant.mat");
    EXPECT_NE(text.find("palette " + dir.path() + "/" + latin1 + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("assign\r\nbrass\r\n"), std::string::npos) << text;
    EXPECT_EQ(shared().palette_name, latin1);
}

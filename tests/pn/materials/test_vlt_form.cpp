/*
 * Runs the colour table import form with scripted input and checks the files it writes. A script
 * has to be queued before the form is run, because its steps are played during the run. Selections
 * name a table, colours, levels and design files; pressing OK then writes a palette named after
 * the table and a material table named after the design file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "form_fixture.hpp"
#include "pn/materials/vlt_form.hpp"

namespace {

namespace g = mat_vlt_gadget;

class VltForm : public material_form_test::MaterialFormTest {
  protected:
    void SetUp() override {
        MaterialFormTest::SetUp();
        start(mat_vlt_form_label, {"plant.dgn"});
        std::ofstream table("site.tbl", std::ios::binary);
        const unsigned char records[] = {11, 150, 255, 200, 0, 0};
        table.write(reinterpret_cast<const char*>(records), sizeof records);
        // Closing flushes the records to disk before the form is created.
        table.close();
        ASSERT_TRUE(mat_vlt_form_create());
        mat_vlt_form_set_files(design_files);
    }
    void TearDown() override {
        // The form goes first, while what the base fixture set up still exists.
        mat_vlt_form_destroy();
        MaterialFormTest::TearDown();
    }
};

} // namespace

TEST_F(VltForm, ImportMakesThePaletteAndAssignsEachColourItsMaterial) {
    script({select(g::tables, 0), select(g::colours, 0), select(g::colours, 1), select(g::levels, 0),
            select(g::files, 0), press(g::ok)});
    EXPECT_EQ(mat_vlt_form_run(), 0);
    const std::string palette = test_support::slurp("site.pal");
    // The expected parts are 1/255, 71/255 and 255/255, printed to six significant digits.
    EXPECT_NE(palette.find("material ZEPS_COLOR_0\r\n color 0.00392157 0.278431 1\r\n"), std::string::npos);
    EXPECT_NE(palette.find("material ZEPS_COLOR_1\r\n"), std::string::npos);
    const std::string table = test_support::slurp("plant.mat");
    // Each assignment line holds a level and a colour: row 0 of the levels is level 1, while
    // colour rows 0 and 1 keep their numbers.
    EXPECT_NE(table.find("assign\r\nZEPS_COLOR_0\r\n 1 0\r\nZEPS_COLOR_1\r\n 1 1\r\nend\r\n"),
              std::string::npos);
}

TEST_F(VltForm, NoTableChosenIsReported) {
    std::string line;
    // OK without a selection brings up a message box; its text is read while it is open, Return
    // closes it, and Cancel ends the run.
    script({press(g::ok),
            inspect(pn::box_form_label,
                    [&](forms::FI_form* f) {
                        // Inside this lambda, select is an output variable and hides the script
                        // helper of that name.
                        int select = 0, position = 0;
                        forms::FIfield_get_text(f, 12, 0, 0, 200, line, select, position);
                    }),
            type("\r"), press(g::cancel)});
    // The run returns 0 after Cancel as well as after an import, so the files have to show which
    // one happened.
    EXPECT_EQ(mat_vlt_form_run(), 0);
    EXPECT_NE(line.find("No ZEPS VLT selected."), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists("site.pal"));
}

TEST_F(VltForm, AnsweringYesReplacesAPaletteFileTheReaderRefuses) {
    { std::ofstream("site.pal") << "RL_PL--0\nmaterial a\nend\nbogus\n"; }
    std::string refusal;
    // The first Return answers the question about replacing the file; read_box then captures any
    // refusal that follows.
    script({select(g::tables, 0), select(g::colours, 0), select(g::levels, 0), select(g::files, 0),
            press(g::ok), type("\r"), read_box(refusal), type("\r"), press(g::cancel)});
    EXPECT_EQ(mat_vlt_form_run(), 0);
    EXPECT_EQ(refusal, "");
    EXPECT_NE(test_support::slurp("site.pal").find("material ZEPS_COLOR_0\r\n"), std::string::npos);
    EXPECT_NE(test_support::slurp("plant.mat").find("ZEPS_COLOR_0\r\n 1 0\r\n"), std::string::npos);
}

// A table whose name is no UTF-8 shows with a stand-in and is still the one imported, its palette
// named as the host names the table.
TEST_F(VltForm, TableNamesShowAsTheirCharactersAndNameTheirFiles) {
    // SetUp has already created the form, yet the table swapped in here is the one listed, so the
    // list is filled no earlier than the run.
    std::filesystem::remove("site.tbl");
    const unsigned char records[] = {11, 150, 255};
    std::ofstream(dir.path() + "/t\xE4.tbl", std::ios::binary)
        .write(reinterpret_cast<const char*>(records), 3);
    std::string shown;
    script({edit([&](forms::FI_form* f) {
                int select = 0, position = 0;
                forms::FIfield_get_text(f, g::tables, 0, 0, 200, shown, select, position);
            }),
            select(g::tables, 0), select(g::colours, 0), select(g::levels, 0), select(g::files, 0),
            press(g::ok)});
    EXPECT_EQ(mat_vlt_form_run(), 0);
    EXPECT_EQ(shown, "t\xBF.tbl");
    // The palette keeps the original byte E4; the BF seen in the list is for display only.
    EXPECT_NE(test_support::slurp(dir.path() + "/t\xE4.pal").find("material ZEPS_COLOR_0\r\n"),
              std::string::npos);
}

#include <gtest/gtest.h>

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
        start(mat_assign_form_label, {"plant.dgn", "pipes and valves.dgn"});
        dir.write("lib.pal", "RL_PL--0\nmaterial steel\n color 1 0 0\nend\nmaterial brass\nend\n");
        shared().palette_name = "lib.pal";
        ASSERT_TRUE(mat_assign_form_create());
        mat_assign_form_set_files(design_files);
    }
    void TearDown() override {
        mat_assign_form_destroy();
        MaterialFormTest::TearDown();
    }
};

} // namespace

TEST_F(AssignForm, OkAssignsTheMaterialAndWritesTheMaterialFile) {
    // The materials are listed sorted: brass, steel.
    script({select(g::materials, 1), press(g::materials), select(g::levels, 0), select(g::colours, 7),
            select(g::files, 0), press(g::ok)});
    EXPECT_EQ(mat_assign_form_run(), 0);
    const std::string text = test_support::slurp("plant.mat");
    EXPECT_EQ(text.rfind("RL_AS--0", 0), 0u);
    EXPECT_NE(text.find("palette " + dir.path() + "/lib.pal\r\n"), std::string::npos);
    const std::string tail = "assign\r\nsteel\r\n 1 7\r\nend\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(shared().material_name, "steel");
    EXPECT_TRUE(mat_loaded_tables().empty());
}

TEST_F(AssignForm, MissingChoicesAreReportedAndNothingIsWritten) {
    std::string shown_line;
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
        for (const auto& f : forms::fi_lib().form_table)
            if (f && f->label != mat_assign_form_label && f->window >= 0) picker = f.get();
        ASSERT_NE(picker, nullptr);
        pn::get_form_center(picker, picker_x, picker_y);
        pn::get_form_center(shown(), form_x, form_y);
    };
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
    EXPECT_EQ(test_support::slurp("plant.mat"), "hello, not a material file\n");
    EXPECT_TRUE(mat_loaded_tables().empty());
}

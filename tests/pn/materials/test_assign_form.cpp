#include <gtest/gtest.h>

#include <filesystem>

#include "form_fixture.hpp"
#include "pn/materials/assign_form.hpp"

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

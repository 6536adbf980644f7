#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/temp_dir.hpp"
#include "pn/materials/editor_shared.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/vlt_form.hpp"
#include "pn/ui/box_fixture.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/path_utils.hpp"

namespace {

namespace g = mat_vlt_gadget;

class VltForm : public box_test::BoxTest {
  protected:
    void SetUp() override {
        BoxTest::SetUp();
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        pn::set_start_dir(dir.path());
        mat_database_reset();
        std::ofstream table("site.tbl", std::ios::binary);
        const unsigned char records[] = {11, 150, 255, 200, 0, 0};
        table.write(reinterpret_cast<const char*>(records), sizeof records);
        table.close();
        mat_editor_shared_init(shared, dir.path(), dir.path(), dir.path(), dir.path(), "", {"plant.dgn"}, 0);
        ASSERT_TRUE(mat_vlt_form_create(shared));
        mat_vlt_form_set_files(shared.design_files);
    }
    void TearDown() override {
        mat_vlt_form_destroy();
        mat_database_reset();
        std::filesystem::current_path(old_dir);
        pn::reset_path_state();
        BoxTest::TearDown();
    }
    static std::function<void()> select(int label, int row) {
        return [label, row] {
            forms::FI_form* f = shown_form(mat_vlt_form_label);
            ASSERT_NE(f, nullptr);
            forms::FIfield_set_select(f, label, row, 0, 1);
        };
    }
    static std::function<void()> press(int gadget) {
        return [gadget] {
            forms::FI_form* f = shown_form(mat_vlt_form_label);
            ASSERT_NE(f, nullptr);
            poke();
            f->notify(mat_vlt_form_label, gadget, 0, f);
        };
    }
    test_support::TempDir dir;
    std::filesystem::path old_dir;
    mat_editor_shared shared;
};

} // namespace

TEST_F(VltForm, ImportMakesThePaletteAndAssignsEachColourItsMaterial) {
    script({select(g::tables, 0), select(g::colours, 0), select(g::colours, 1), select(g::levels, 0),
            select(g::files, 0), press(g::ok)});
    EXPECT_EQ(mat_vlt_form_run(), 0);
    const std::string palette = test_support::slurp("site.pal");
    EXPECT_NE(palette.find("material ZEPS_COLOR_0\r\n color 0.00392157 0.278431 1\r\n"), std::string::npos);
    EXPECT_NE(palette.find("material ZEPS_COLOR_1\r\n"), std::string::npos);
    const std::string table = test_support::slurp("plant.mat");
    EXPECT_NE(table.find("assign\r\nZEPS_COLOR_0\r\n 1 0\r\nZEPS_COLOR_1\r\n 1 1\r\nend\r\n"),
              std::string::npos);
}

TEST_F(VltForm, NoTableChosenIsReported) {
    std::string line;
    script({press(g::ok),
            inspect(pn::box_form_label,
                    [&](forms::FI_form* f) {
                        int select = 0, position = 0;
                        forms::FIfield_get_text(f, 12, 0, 0, 200, line, select, position);
                    }),
            type("\r"), press(g::cancel)});
    EXPECT_EQ(mat_vlt_form_run(), 0);
    EXPECT_NE(line.find("No ZEPS VLT selected."), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists("site.pal"));
}

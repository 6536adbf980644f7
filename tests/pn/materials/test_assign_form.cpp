#include <gtest/gtest.h>

#include <filesystem>

#include "base/temp_dir.hpp"
#include "pn/materials/assign_form.hpp"
#include "pn/materials/editor_shared.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/mat_messages.hpp"
#include "pn/ui/box_fixture.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/path_utils.hpp"

namespace {

namespace g = mat_assign_gadget;

class AssignForm : public box_test::BoxTest {
  protected:
    void SetUp() override {
        BoxTest::SetUp();
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        pn::set_start_dir(dir.path());
        mat_database_reset();
        dir.write("lib.pal", "RL_PL--0\nmaterial steel\n color 1 0 0\nend\nmaterial brass\nend\n");
        shared = mat_editor_shared{};
        mat_editor_shared_init(shared, dir.path(), dir.path(), dir.path(), dir.path(), "",
                               {"plant.dgn", "pipes and valves.dgn"}, 0);
        shared.palette_name = "lib.pal";
        ASSERT_TRUE(mat_assign_form_create(shared));
        mat_assign_form_set_files(shared.design_files);
    }
    void TearDown() override {
        mat_assign_form_destroy();
        mat_database_reset();
        std::filesystem::current_path(old_dir);
        pn::reset_path_state();
        BoxTest::TearDown();
    }
    static forms::FI_form* shown() { return shown_form(mat_assign_form_label); }
    static std::function<void()> select(int label, int row) {
        return [label, row] {
            forms::FI_form* f = shown();
            ASSERT_NE(f, nullptr);
            forms::FIfield_set_select(f, label, row, 0, 1);
        };
    }
    static std::function<void()> press(int gadget) {
        return [gadget] {
            forms::FI_form* f = shown();
            ASSERT_NE(f, nullptr);
            // A box the press opens waits for the next step.
            poke();
            f->notify(mat_assign_form_label, gadget, 0, f);
        };
    }
    test_support::TempDir dir;
    std::filesystem::path old_dir;
    mat_editor_shared shared;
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
    EXPECT_EQ(shared.material_name, "steel");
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

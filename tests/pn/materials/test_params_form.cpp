#include <gtest/gtest.h>

#include <filesystem>

#include "base/temp_dir.hpp"
#include "pn/materials/editor_shared.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/params_form.hpp"
#include "pn/ui/box_fixture.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/path_utils.hpp"

namespace {

namespace g = mat_params_gadget;

class ParamsForm : public box_test::BoxTest {
  protected:
    void SetUp() override {
        BoxTest::SetUp();
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        pn::set_start_dir(dir.path());
        mat_database_reset();
        mat_editor_shared_init(shared, dir.path(), dir.path(), dir.path(), dir.path(), "", {"plant.dgn"}, 0);
        ASSERT_TRUE(mat_params_form_create(shared));
        mat_params_form_set_files(shared.design_files);
    }
    void TearDown() override {
        mat_params_form_destroy();
        mat_database_reset();
        std::filesystem::current_path(old_dir);
        pn::reset_path_state();
        BoxTest::TearDown();
    }
    static forms::FI_form* shown() { return shown_form(mat_params_form_label); }
    static std::function<void()> edit(std::function<void(forms::FI_form*)> change) {
        return [change] {
            forms::FI_form* f = shown();
            ASSERT_NE(f, nullptr);
            change(f);
        };
    }
    static std::function<void()> press(int gadget) {
        return [gadget] {
            forms::FI_form* f = shown();
            ASSERT_NE(f, nullptr);
            poke();
            f->notify(mat_params_form_label, gadget, 0, f);
        };
    }
    test_support::TempDir dir;
    std::filesystem::path old_dir;
    mat_editor_shared shared;
};

} // namespace

TEST_F(ParamsForm, OkStoresTheParametersInTheMaterialFile) {
    script({edit([](forms::FI_form* f) {
                forms::FIfield_set_select(f, g::files, 0, 0, 1);
                forms::FIfield_set_value(f, g::reflect_bounce, 0, 0, 3, 0);
                forms::FIgad_set_state(f, g::environment, 1);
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

TEST_F(ParamsForm, DecliningToReplaceAForeignFileSavesNothingAndStays) {
    dir.write("plant.mat", "not parameters");
    script({edit([](forms::FI_form* f) { forms::FIfield_set_select(f, g::files, 0, 0, 1); }), press(g::ok),
            type("\x1b"), press(g::cancel)});
    EXPECT_EQ(mat_params_form_run(), 0);
    EXPECT_EQ(test_support::slurp("plant.mat"), "not parameters");
}

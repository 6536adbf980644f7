/*
 * Runs the display-set assign form with scripted user steps and checks what it writes into a set's
 * record. Each test queues its steps with script() and then calls dset_assign_material, whose
 * modal loop carries them out, so values captured by a step are filled only after that call. The
 * form works on the palette state returned by shared(), which SetUp points at a small palette file
 * before the form is created.
 */
#include <gtest/gtest.h>

#include <string>

#include "pn/display_sets/assign_form.hpp"
#include "pn/materials/form_fixture.hpp"
#include "pn/ui/list_fields.hpp"
#include "resources/embedded.hpp"

namespace {

namespace g = dsassign_gadget;

/// The assign form on the offscreen frame with a palette of two materials in the editor's palette
/// directory; the user's steps run from inside the form's own modal loop.
class DsetAssignForm : public material_form_test::MaterialFormTest {
  protected:
    void SetUp() override {
        MaterialFormTest::SetUp();
        resources::install_embedded_resources();
        start(dset_assign_form_label, {});
        dir.write("lib.pal",
                  "RL_PL--0\nmaterial steel\n color 1 0 0\nend\nmaterial brass\n color 0 0.5 1\nend\n");
        shared().palette_name = "lib.pal";
        request.name = "Pumps";
        ASSERT_EQ(dset_assign_form_create(), 1);
    }
    void TearDown() override {
        // The form is destroyed before the base fixture takes down what it was built on.
        dset_assign_form_destroy();
        MaterialFormTest::TearDown();
    }
    std::string field_text(forms::FI_form* f, int label) { return row_text(f, label, 0); }

    // Passed to the form as both input and result: it supplies the name and any present material,
    // and receives the choice.
    dset_record request;
};

TEST_F(DsetAssignForm, AcceptingGivesASetWithoutMaterialOneAndSwitchesItsColourOn) {
    std::string name_shown;
    // The materials are listed sorted: brass, steel.
    script(
        {inspect(dset_assign_form_label, [&](forms::FI_form* f) { name_shown = field_text(f, g::set_name); }),
         select(g::materials, 1), press(g::materials), press(g::accept)});
    EXPECT_EQ(dset_assign_material(request), 0);
    EXPECT_EQ(name_shown, "Pumps");
    ASSERT_TRUE(request.material.has_value());
    EXPECT_EQ(request.material->name, "steel");
    EXPECT_EQ(request.material->palette_name, dir.path() + "/lib.pal");
    EXPECT_EQ(request.material->values.color, (std::array<float, 3>{1, 0, 0}));
    // The red component is in the lowest byte, so the colour 1 0 0 becomes 0x0000FF.
    EXPECT_EQ(request.colour, 0x0000FFu);
    EXPECT_TRUE(request.colour_flag);
    EXPECT_EQ(dset_assign_form()->window, -1) << "the form is erased";
    EXPECT_TRUE(mat_loaded_palettes().empty()) << "the editor's material data are freed";
}

TEST_F(DsetAssignForm, MissingChoicesAreReportedAndCancelKeepsTheSet) {
    std::string no_palette, no_material;
    // The first accept stops at the empty palette. Entering the palette again lets the second
    // accept get as far as the missing material, and Return closes each message before the next
    // step.
    script({edit([](forms::FI_form* f) { forms::FIfield_set_text(f, g::palette, 0, 0, "", 0); }),
            press(g::accept), read_box(no_palette), type("\r"),
            edit([](forms::FI_form* f) { forms::FIfield_set_text(f, g::palette, 0, 0, "lib.pal", 0); }),
            press(g::palette), press(g::accept), read_box(no_material), type("\r"), type("\x1b")});
    // Cancelling returns 0 just as accepting does, so the outcome has to be read from the record.
    EXPECT_EQ(dset_assign_material(request), 0);
    EXPECT_EQ(no_palette, "           No palette selected.");
    EXPECT_EQ(no_material, "     No material definition selected.");
    EXPECT_FALSE(request.material.has_value()) << "Escape leaves the set as it was";
    EXPECT_FALSE(request.colour_flag);
}

TEST_F(DsetAssignForm, ASetsMaterialIsShownAndReplacedWithoutTouchingItsColourFlag) {
    // Its palette's directory is gone: the editor's directory stays, the palette name is taken.
    dset_material m = dset_new_material();
    m.name = "brass";
    m.palette_name = dir.path() + "/gone/lib.pal";
    request.material = m;
    request.colour_flag = false;
    // Both shared names differ from the set's own, so what the form shows must have come from the
    // set.
    shared().palette_name = "other.pal";
    shared().material_name = "steel";
    std::string palette_shown;
    // Starts at -1 because 0 is a real row, the one expected below.
    int chosen_row = -1;
    script({inspect(dset_assign_form_label,
                    [&](forms::FI_form* f) {
                        palette_shown = field_text(f, g::palette);
                        chosen_row = pn::list_next_selected(f, g::materials, 0);
                    }),
            press(g::accept)});
    EXPECT_EQ(dset_assign_material(request), 0);
    EXPECT_EQ(palette_shown, "lib.pal");
    EXPECT_EQ(chosen_row, 0) << "brass is chosen";
    EXPECT_EQ(shared().palette_dir, dir.path() + "/");
    EXPECT_EQ(request.material->name, "brass");
    EXPECT_EQ(request.material->palette_name, dir.path() + "/lib.pal");
    // Brass is 0 0.5 1: blue gives 0xFF in the high byte, green 0.5 * 255 = 127.5 is cut to 0x7F,
    // and red is 0.
    EXPECT_EQ(request.colour, 0xFF7F00u);
    EXPECT_FALSE(request.colour_flag) << "a set that had a material keeps its colour flag";
}

} // namespace

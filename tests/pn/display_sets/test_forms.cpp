#include <gtest/gtest.h>

#include <string>

#include "dset_fixture.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/display_sets/manip_form.hpp"
#include "pn/display_sets/move_form.hpp"
#include "pn/motion/motion_fixture.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/ui/settings.hpp"
#include "resources/embedded.hpp"

namespace {

/// The real form files under the offscreen window layer; the user's presses scripted in the modal
/// loop's place.
class DsetForms : public motion_test::MotionTest {
  protected:
    void SetUp() override {
        MotionTest::SetUp();
        resources::install_embedded_resources();
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        dset_init_records();
        dset_membership_alloc(0);
        dset_manip_reset();
        dset_manip_form_reset();
        dset_move_form_reset();
        for (int id : {2, 7}) {
            dset_record& r = dset_use_slot(id);
            r.name = id == 2 ? "pipes" : "steel";
        }
    }
    void TearDown() override {
        dset_manip_form_reset();
        dset_manip_form_set_hooks({});
        posform_reset_state();
        MotionTest::TearDown();
    }
    /// Runs the manipulation form with the presses given to its routine in turn.
    int run(const std::function<void(forms::FI_form*)>& script) {
        dset_manip_form_hooks h;
        h.run_modal = [&](forms::FI_form* form, int&) { script(form); };
        dset_manip_form_set_hooks(h);
        return manipulate_display_set();
    }
    /// A press on a cell of the list.
    static void press_cell(forms::FI_form* form, int row, int column) {
        forms::FIfield_set_active_row(form, dsmanip_gadget::list, row, 0);
        forms::FImcol_set_active_col(form, dsmanip_gadget::list, column, 0);
        dset_manip_form_notify(dset_manip_form_label, dsmanip_gadget::list, 0, form);
    }
    static void press(forms::FI_form* form, int gadget) { dset_manip_form_notify(0, gadget, 0, form); }
};

TEST_F(DsetForms, FlagsSwitchedBackAreNoChangeAndCancelRestoresTheDefaults) {
    namespace g = dsmanip_gadget;
    // Rows follow the names: pipes (2), then steel (7).
    EXPECT_EQ(run([](forms::FI_form* f) {
                  press_cell(f, 0, dsmanip_column::hide);
                  press_cell(f, 0, dsmanip_column::hide);
                  EXPECT_EQ(dset_change_byte(2), 0) << "on and off again is no change";
                  press_cell(f, 1, dsmanip_column::wire);
                  press_cell(f, 1, dsmanip_column::colour); // no material: stays off
                  EXPECT_EQ(dset_change_byte(7), dset_changed::wire);
                  press(f, g::accept);
              }),
              1);
    EXPECT_FALSE(dset_get(2)->hide);
    EXPECT_TRUE(dset_get(7)->wire);
    EXPECT_FALSE(dset_get(7)->colour_flag);

    EXPECT_EQ(run([](forms::FI_form* f) {
                  forms::FIgad_set_state(f, g::default_hide, 1);
                  press(f, g::default_hide);
                  press(f, g::hide_all);
                  EXPECT_EQ(dset_settings().default_hide, 1);
                  press(f, g::cancel);
              }),
              0);
    EXPECT_EQ(dset_settings().default_hide, 0) << "cancel puts the default back";
    EXPECT_FALSE(dset_get(2)->hide || dset_get(7)->hide) << "the live sets are untouched";
}

} // namespace

/*
 * Drives the position form and the motion settings form by writing text into their fields and then
 * calling the form callbacks, as a user's entry would. Position form entries act on the main view
 * at once, or once a group of three is complete. Motion settings entries change only a working
 * copy, which reaches the engine when motion_form_apply runs. The fixture resets both forms around
 * each test because their state is global.
 */
#include <cstdlib>

#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/motion/motion_fixture.hpp"
#include "pn/motion/motion_form.hpp"
#include "pn/ui/settings.hpp"
#include "resources/embedded.hpp"

using namespace motion_test;

namespace {

/// The real form files, loaded from the embedded resources.
class MotionForms : public MotionTest {
  protected:
    // The forms library outlives a single test, so it is initialised only when no earlier test has
    // done so.
    void SetUp() override {
        MotionTest::SetUp();
        resources::install_embedded_resources();
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        motion_form_reset_state();
        posform_reset_state();
        motion_hook_table().coord_to_text = [](double v, int) { return std::to_string(int(v)); };
        motion_hook_table().coord_from_text = [](const std::string& t, int, double& v) {
            v = std::atof(t.c_str());
            return true;
        };
    }
    void TearDown() override {
        motion_form_reset_state();
        posform_reset_state();
        MotionTest::TearDown();
    }
    // Setting the text alone does not submit it; the callback makes the form read the field, and
    // may rewrite it.
    static void type_into(int gadget, const std::string& text) {
        posform_set_field_text(gadget, text);
        posform_callback(gadget, 0);
    }
};

TEST_F(MotionForms, BearingFieldsWrapNegativeAnglesAndRefuseOutOfRange) {
    pn::window_settings ws;
    ws.x = 10;
    ws.y = 10;
    posform_create(ws);
    ASSERT_NE(position_form(), nullptr);
    type_into(posform_gadget::view_bearing_field, "-90");
    EXPECT_EQ(posform_field_text(posform_gadget::view_bearing_field), " 270.0");
    EXPECT_NEAR(view_sight_bearing(view_at(view_main)), 270, 1e-9) << "the view turned to face west";
    // Only negative bearings wrap (-90 + 360 = 270); 400 is refused, not reduced to 40.
    type_into(posform_gadget::view_bearing_field, "400");
    EXPECT_EQ(posform_field_text(posform_gadget::view_bearing_field), " 270.0") << "the old value again";
    EXPECT_NEAR(view_sight_bearing(view_at(view_main)), 270, 1e-9);
    type_into(posform_gadget::view_elevation_field, "89.95");
    EXPECT_NEAR(view_sight_elevation(view_at(view_main)), 0, 1e-9) << "beyond 89.9 is refused";
}

TEST_F(MotionForms, TypedEyeCoordinatesMoveTheEyeOnceAllThreeAreIn) {
    posform_create(pn::window_settings{});
    ASSERT_NE(position_form(), nullptr);
    const base::Vec3 sight = view_at(view_main).target - view_at(view_main).eye;
    type_into(posform_gadget::eye_north, "40");
    EXPECT_EQ(view_at(view_main).eye, (base::Vec3{0, 0, 0})) << "waits for the other two";
    // A blank entry still counts as entered. East and elevation end at 0, where the eye already
    // stood.
    type_into(posform_gadget::eye_east, "");
    type_into(posform_gadget::eye_elevation, "");
    EXPECT_EQ(view_at(view_main).eye, (base::Vec3{0, 40, 0}));
    EXPECT_EQ(view_at(view_main).target - view_at(view_main).eye, sight) << "the line of sight is kept";
}

TEST_F(MotionForms, MotionSettingsAreCheckedAndAppliedOnlyWhenAccepted) {
    ASSERT_TRUE(motion_form_create());
    motion_form_fill();
    // A reference to the working copy, so each callback's effect shows here without fetching it
    // again.
    auto& v = motion_form_working();
    std::string shown;
    int select = 0, position = 0, top = -1;
    forms::FIfield_get_top_row(motion_form(), 35, top);
    forms::FIfield_get_text(motion_form(), 35, top, 0, 40, shown, select, position);
    EXPECT_EQ(shown, "Flat Shading") << "the motion quality's row is the one shown";
    forms::FIfield_set_top_row(motion_form(), 36, 2);
    motion_form_callback(36, 0);
    EXPECT_EQ(v.static_quality, 2) << "the row rolled to";
    auto type = [](int gadget, const char* text) {
        forms::FIfield_set_text(motion_form(), gadget, 0, 0, text, 0);
        motion_form_callback(gadget, 0);
    };
    type(17, "0");
    EXPECT_EQ(v.motion_period, 0) << "an update time of 0 is allowed";
    // An out-of-range period falls back to the default, not to the nearest limit.
    type(16, "61");
    EXPECT_EQ(v.static_period, default_static_update_period);
    type(24, "360");
    EXPECT_DOUBLE_EQ(v.keyboard_rotate, 2.0);
    type(24, "0.1");
    EXPECT_DOUBLE_EQ(v.keyboard_rotate, 0.1);
    type(23, "0");
    EXPECT_DOUBLE_EQ(v.keyboard_trans, 0.0);
    // Nothing reached the engine yet.
    EXPECT_EQ(motion_input_ptr()->motion_update_period, default_motion_update_period);
    // This callback only marks the form as done with -1; the engine keeps its old period until the
    // apply call below.
    motion_form_callback(4, 0);
    EXPECT_EQ(v.done, -1);
    EXPECT_EQ(motion_input_ptr()->motion_update_period, default_motion_update_period);
    motion_form_apply();
    EXPECT_EQ(motion_input_ptr()->motion_update_period, 0);
    EXPECT_EQ(motion_input_ptr()->motion_updates_off, 1);
    EXPECT_EQ(motion_get_keyboard_trans_scale(), 0);
    EXPECT_NEAR(motion_get_keyboard_rotate_scale(), 0.1, 1e-12);
}

} // namespace

// The view edit form: values in their ranges, clipping by reference, names, sun conversion and the
// multi-edit.
#include "pn/saved_views/forms_edit.hpp"
#include "test_forms_fixture.hpp"

namespace {

using forms_test::add_group;
using forms_test::FormsTest;

// Field and gadget numbers of the edit form; they must match the form's own numbering.
constexpr int name_field = 12;
constexpr int near_field = 55;
constexpr int far_field = 56;
constexpr int reference_field = 114;
constexpr int cone_field = 64;
constexpr int sun_horizontal_field = 74;
constexpr int frame_field = 13;
constexpr int background_check = 116;
constexpr int shaded_check = 57;

// Whole turns are removed until the angle is within the range: 200 - 360 = -160 and -725 + 720 =
// -5. The upper end belongs to the range, so 540 gives 180 and not -180.
TEST(AngleNormalize, FoldsIntoPlusMinus180) {
    for (auto [in, out] : {std::pair{200.0, -160.0},
                           {-190.0, 170.0},
                           {90.0, 90.0},
                           {-90.0, -90.0},
                           {540.0, 180.0},
                           {-725.0, -5.0},
                           {0.0, 0.0}})
        EXPECT_DOUBLE_EQ(angle_normalize(in), out) << in;
}

// The distance is measured from the eye along the line of sight. Looking north from 100, a plane
// at 150 is 50 away and one at 80 lies behind, which gives 0, the value for no clipping. Looking
// south the sign turns round: 100 - 80 = 20. Measured from the eye itself, a value passes through
// unchanged.
TEST(ClipReference, APlaneOnAnAxisBecomesADistanceAndBehindTheEyeNone) {
    saved_view v;
    v.eye_y = 100;
    v.center_y = 500; // looking north
    EXPECT_EQ(clip_distance_from_reference(v, clip_reference_north, 150), 50);
    EXPECT_EQ(clip_distance_from_reference(v, clip_reference_north, 80), 0);
    EXPECT_EQ(clip_shown_for_reference(v, clip_reference_north, 50), 150);
    v.center_y = -500; // looking south
    EXPECT_EQ(clip_distance_from_reference(v, clip_reference_north, 80), 20);
    EXPECT_EQ(clip_distance_from_reference(v, clip_reference_north, 150), 0);
    EXPECT_EQ(clip_shown_for_reference(v, clip_reference_north, 20), 80);
    EXPECT_EQ(clip_distance_from_reference(v, clip_reference_eye, 77), 77);
}

TEST(SunConversion, RelativeAnglesFollowTheLineOfSight) {
    saved_view v;
    v.center_x = 1000; // looking east, level
    v.sun_horiz_angle = 30;
    v.sun_vert_angle = 10;
    // false turns an angle relative to the line of sight into one relative to north, and true
    // turns it back. The vertical angle stays at 10 because the view is level.
    vw_sun_convert_north(v, false);
    EXPECT_FLOAT_EQ(v.sun_horiz_angle, 120); // 30 - (90 - 180)
    EXPECT_FLOAT_EQ(v.sun_vert_angle, 10);
    vw_sun_convert_north(v, true);
    EXPECT_FLOAT_EQ(v.sun_horiz_angle, 30);
}

class EditForm : public FormsTest {};

TEST_F(EditForm, OutOfRangeEntriesLeaveTheValueAndTheFieldShowsIt) {
    add_group("Tour", view_kind_main, {});
    saved_view v;
    v.name = "front";
    v.persp_angle = 60;
    v.eye_y = 100;
    v.center_y = 500;
    steps.push_back([](forms::FI_form* f, int&) {
        // 170 is refused and 60 stays, whereas 160 is accepted. The sun angle behaves differently:
        // 200 is not refused but folded to -160.
        type_into(f, cone_field, "170");
        EXPECT_EQ(trim_blanks(text_of(f, cone_field)), "60");
        type_into(f, cone_field, "2");
        type_into(f, cone_field, "160");
        type_into(f, sun_horizontal_field, "200");
        EXPECT_EQ(trim_blanks(text_of(f, sun_horizontal_field)), "-160");
        type_into(f, frame_field, "1000000");
        EXPECT_EQ(trim_blanks(text_of(f, frame_field)), "0");
        type_into(f, frame_field, "12");
        // The reference has to be chosen before the clip fields are typed, as it decides how they
        // are read. With the eye at north 100 looking north, 150 is stored as the distance 50,
        // while 80 lies behind the eye and is stored as 0.
        type_into(f, reference_field, "North");
        type_into(f, near_field, "150");
        type_into(f, far_field, "80");
        EXPECT_EQ(text_of(f, far_field), "         none");
        press(f, 1);
    });
    EXPECT_EQ(vw_edit_form_open(v, view_edit_existing, vw_group_find("Tour")), 1);
    EXPECT_FLOAT_EQ(v.persp_angle, 160);
    EXPECT_FLOAT_EQ(v.sun_horiz_angle, -160);
    EXPECT_EQ(v.num, 12);
    EXPECT_EQ(v.near_clip, 50);
    EXPECT_EQ(v.far_clip, 0);
}

TEST_F(EditForm, AddRefusesATakenNameAndEditTakesIt) {
    add_group("Tour", view_kind_main, {{0, "front"}});
    const int group = vw_group_find("Tour");
    saved_view added;
    steps.push_back([](forms::FI_form* f, int& done) {
        // Three refusals in a row: an empty name, a name of blanks, and a taken one. Blanks around
        // a name are dropped before the comparison, so " front " clashes with front. The form
        // stays open until button 4 cancels it.
        press(f, 1);
        type_into(f, name_field, "   ");
        press(f, 1);
        forms::FIfield_set_text(f, name_field, 0, 0, "", 0);
        type_into(f, name_field, " front ");
        press(f, 1);
        EXPECT_EQ(done, 0);
        press(f, 4);
    });
    EXPECT_EQ(vw_edit_form_open(added, view_edit_add, group), -1);
    EXPECT_EQ(errors,
              (std::vector<std::string>{"        No view name specified.", "        No view name specified.",
                                        "       View name must be unique."}));
    // When editing, the same taken name is accepted without an error; uniqueness is enforced here
    // only for an added view.
    saved_view edited;
    edited.name = "back";
    steps.push_back([](forms::FI_form* f, int&) {
        forms::FIfield_set_text(f, name_field, 0, 0, "front", 0);
        forms::FIfield_set_text(f, 110, 0, 0, "by the door", 0);
        press(f, 1);
    });
    EXPECT_EQ(vw_edit_form_open(edited, view_edit_existing, group), 1);
    EXPECT_EQ(edited.name, "front");
    EXPECT_EQ(edited.comment, "by the door");
}

TEST_F(EditForm, PlanViewWidthMustBePositive) {
    add_group("Plans", view_kind_plan, {});
    saved_view v;
    v.name = "p";
    // For a plan view eye_x holds the width, as the caption checked below shows. Both -20 and 0
    // are refused, so 500 survives the accept.
    v.eye_x = 500;
    steps.push_back([](forms::FI_form* f, int&) {
        std::string caption;
        forms::FIgad_get_text(f, 25, caption);
        EXPECT_EQ(caption, "Width");
        type_into(f, 23, "-20");
        type_into(f, 23, "0");
        press(f, 1);
    });
    EXPECT_EQ(vw_edit_form_open(v, view_edit_existing, vw_group_find("Plans")), 1);
    EXPECT_EQ(v.eye_x, 500);
}

// A field starts blank, or a check in state 2, where the two views differ. What is left that way
// must not be written back, or one view's value would overwrite the other's.
TEST_F(EditForm, MultiEditWritesOnlyTheValuesThatAreSet) {
    view_group& group = add_group("Tour", view_kind_main, {{10, "a"}, {20, "b"}});
    saved_view& a = *group.views[0];
    saved_view& b = *group.views[1];
    a.backgrnd_color = 0x102030;
    b.backgrnd_color = 0x405060;
    a.view_shaded = 1;
    b.view_shaded = 0;
    a.brightness = b.brightness = 2;
    // Both views have the same clip distance but different eyes. Measured from north, 7 would be
    // 107 for one and 307 for the other, so there is no common value to show.
    a.near_clip = b.near_clip = 7;
    a.eye_y = 100;
    a.center_y = 500;
    b.eye_y = 300;
    b.center_y = 900;
    int levels_made = 0;
    steps.push_back([](forms::FI_form* f, int&) {
        EXPECT_EQ(trim_blanks(text_of(f, frame_field)), "") << "frames differ";
        EXPECT_EQ(gadget_state(f, background_check), 0);
        EXPECT_EQ(gadget_state(f, shaded_check), 2) << "shading differs";
        // Turning the background on is refused while no common color is defined: the check falls
        // back to 0, one error is reported, and both views keep their own colors.
        set_check(f, background_check, 1);
        EXPECT_EQ(gadget_state(f, background_check), 0);
        type_into(f, reference_field, "North");
        EXPECT_EQ(text_of(f, near_field), "") << "a distance is no north coordinate";
        // A single north coordinate is converted for each view from its own eye: 400 - 100 = 300
        // and 400 - 300 = 100.
        type_into(f, near_field, "400");
        type_into(f, 84, "3.5");
        press(f, 1);
    });
    EXPECT_EQ(vw_multi_edit_form_open({&a, &b}, vw_group_find("Tour"), levels_made), 1);
    EXPECT_EQ(errors, (std::vector<std::string>{"    Must define a background color."}));
    EXPECT_EQ(a.num, 10);
    EXPECT_EQ(b.num, 20);
    EXPECT_EQ(a.backgrnd_color, 0x102030u);
    EXPECT_EQ(b.backgrnd_color, 0x405060u);
    EXPECT_EQ(a.view_shaded, 1);
    EXPECT_EQ(b.view_shaded, 0);
    EXPECT_FLOAT_EQ(a.brightness, 3.5f);
    EXPECT_FLOAT_EQ(b.brightness, 3.5f);
    EXPECT_EQ(a.near_clip, 300) << "north 400 seen from north 100";
    EXPECT_EQ(b.near_clip, 100) << "north 400 seen from north 300";
    // The variable started at 0, so the -1 was written by the form.
    EXPECT_EQ(levels_made, -1);
}

TEST_F(EditForm, MultiEditOfPlanViewsLeavesMainViewValues) {
    view_group& group = add_group("Plans", view_kind_plan, {{0, "a"}, {0, "b"}});
    group.views[0]->brightness = 1;
    group.views[1]->brightness = 1;
    int levels_made = 0;
    steps.push_back([](forms::FI_form* f, int&) {
        // Field 84 is the brightness, which a plan view does not use: it is blank although both
        // views hold 1, and the 5 typed into it is dropped. Field 41, the center, is written to
        // both views.
        EXPECT_EQ(text_of(f, 84), "");
        type_into(f, 84, "5");
        type_into(f, 41, "250");
        press(f, 1);
    });
    EXPECT_EQ(vw_multi_edit_form_open({group.views[0].get(), group.views[1].get()}, vw_group_find("Plans"),
                                      levels_made),
              1);
    EXPECT_FLOAT_EQ(group.views[1]->brightness, 1);
    EXPECT_EQ(group.views[0]->center_x, 250);
    EXPECT_EQ(group.views[1]->center_x, 250);
}

} // namespace

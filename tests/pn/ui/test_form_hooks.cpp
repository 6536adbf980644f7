/*
 * Checks how the application's hooks shape the windows the forms library opens, and where forms
 * are placed on the screen. Requests for an RGB window or a caption are made before a form is
 * shown and are used up by the next window, so the tests show a second form to see that nothing
 * carries over. Hooks, gamma and pending requests are shared by the whole program, which is why
 * the tests reset them first. Placement depends on the forms currently shown, so its tests show,
 * cover and collapse forms and compare the computed positions.
 */
#include <gtest/gtest.h>

#include "forms/test_field_fixture.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/form_placement.hpp"
#include "winsys/pen.hpp"
#include "winsys/windows.hpp"

using namespace pn;

namespace {

class FormHooks : public field_test::FieldTest {
  protected:
    void SetUp() override {
        FieldTest::SetUp();
        // The form made by the base fixture is removed so that a test has just the forms it makes
        // itself, and the pointer is cleared because it no longer refers to a form.
        forms::FIf_destroy(form);
        form = nullptr;
        // The reset has to come before the registration, since it also drops registered
        // application hooks.
        reset_form_hooks();
        place_reset();
        ASSERT_EQ(forms_register_hooks(".", {}), forms::FI_ST_OK);
    }
    void TearDown() override {
        reset_form_hooks();
        place_reset();
        FieldTest::TearDown();
    }
    // Takes a size where make_form takes corners, hence the sums.
    forms::FI_form* shown(int label, int x, int y, int w, int h) {
        forms::FI_form* f = make_form(label, x, y, x + w, y + h);
        EXPECT_EQ(forms::FIf_show(f), forms::FI_ST_OK);
        return f;
    }
};

TEST(Gamma, CorrectionKeepsTheEndsAndBendsTheMiddle) {
    reset_form_hooks();
    for (double g : {0.5, 1.0, 2.05, 7.0}) {
        // Black and full intensity stay fixed whatever the gamma, below or above 1.
        set_display_gamma(g);
        EXPECT_EQ(gamma_correct(0), 0);
        EXPECT_EQ(gamma_correct(255), 255);
    }
    set_display_gamma(2.05);
    // The values follow 255 * (v / 255)^(1 / 2.05): 128 gives about 182.2 and 1 gives about 17.1.
    // The way back from 182 gives about 127.7, so 128 needs rounding, not truncation.
    EXPECT_EQ(gamma_correct(128), 182);
    EXPECT_EQ(gamma_correct(1), 17);
    EXPECT_EQ(gamma_uncorrect(182), 128);
    reset_form_hooks();
}

TEST_F(FormHooks, OnlyFormsShownInFrontGetRgbWindowsWithTheBaseColours) {
    forms::FI_form* front = make_form(30, 100, 100, 300, 200);
    ASSERT_EQ(display_form_front(front), forms::FI_ST_OK);
    EXPECT_TRUE(is_rgb_form_window(front->window));
    // Making the front form's window uses up the request, so the plain form shown next does not
    // inherit it.
    EXPECT_FALSE(rgb_form_request_pending());
    forms::FI_form* plain = shown(31, 400, 100, 200, 100);
    EXPECT_FALSE(is_rgb_form_window(plain->window));

    // Showing a displayed form again makes no window; its request must not reach the next form.
    EXPECT_NE(display_form_front(front), forms::FI_ST_WINDOW_FAILED);
    forms::FI_form* later = shown(32, 100, 400, 200, 100);
    EXPECT_FALSE(is_rgb_form_window(later->window));

    // A forms colour index in an RGB window draws the base colour of that index.
    ASSERT_EQ(forms_text_color_hook(front->window, 8), 0);
    EXPECT_EQ(base_colors()[8], 0x0000FFu);
    EXPECT_EQ(base_colors()[14], 0xCC0000u);
}

TEST_F(FormHooks, NestedPopupsGiveTheWindowBackItsRgbStateAndMode) {
    forms::FI_form* below = make_form(35, 100, 100, 300, 300);
    // With this attribute the pop-ups draw in the window already there, so a single window number
    // passes through three states: RGB, plain and RGB again.
    forms::FIf_set_attributes(below, forms::FI_FORM_SAVE_RESTORE);
    ASSERT_EQ(display_form_front(below), forms::FI_ST_OK);
    const int window = below->window;
    ASSERT_GE(window, 0);
    EXPECT_TRUE(is_rgb_form_window(window));
    int mode_before = -1;
    winsys::Query_colour_mode(window, mode_before);

    // A plain pop-up over it, then an RGB one over that: each close gives back the state below.
    forms::FI_form* plain = make_form(36, 150, 150, 250, 250);
    forms::FIf_set_attributes(plain, forms::FI_FORM_SAVE_RESTORE);
    ASSERT_EQ(forms::FIf_show(plain), forms::FI_ST_OK);
    EXPECT_FALSE(is_rgb_form_window(window));
    forms::FI_form* front = make_form(37, 160, 160, 240, 240);
    forms::FIf_set_attributes(front, forms::FI_FORM_SAVE_RESTORE);
    ASSERT_EQ(display_form_front(front), forms::FI_ST_OK);
    EXPECT_TRUE(is_rgb_form_window(window));

    // The pop-ups close in the reverse order of opening, and each one puts back the state it
    // found: plain after the front one, RGB after the plain one.
    ASSERT_EQ(forms::FIf_hide(front), forms::FI_ST_OK);
    EXPECT_FALSE(is_rgb_form_window(window));
    ASSERT_EQ(forms::FIf_hide(plain), forms::FI_ST_OK);
    EXPECT_TRUE(is_rgb_form_window(window));
    int mode_after = -1;
    winsys::Query_colour_mode(window, mode_after);
    // The window's own colour mode is compared as well as the RGB mark, since the two are held
    // separately.
    EXPECT_EQ(mode_after, mode_before);
}

TEST_F(FormHooks, TheNextFormWindowGetsItsCaptionOnce) {
    // The style and title apply to one window only; the plain form shown afterwards has no
    // creation flags.
    set_next_form_window(form_window_thin, "Position Form");
    forms::FI_form* thin = shown(50, 100, 100, 200, 100);
    const winsys::WindowRecord* r = winsys::window_record(thin->window);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->creation_flags, winsys::cf_small_caption | winsys::cf_thin_border);
    EXPECT_EQ(r->title, "Position Form");
    // The caption lies outside the box: the form's client area keeps its size.
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(winsys::Query_window_area(thin->window, x1, y1, x2, y2), 0);
    EXPECT_EQ(x2 - x1, thin->width());
    EXPECT_EQ(y2 - y1, thin->height());

    forms::FI_form* plain = shown(51, 400, 100, 200, 100);
    EXPECT_EQ(winsys::window_record(plain->window)->creation_flags, 0);

    set_next_form_window(form_window_caption, "Text Window");
    forms::FI_form* framed = shown(52, 100, 400, 200, 100);
    EXPECT_EQ(winsys::window_record(framed->window)->creation_flags,
              winsys::cf_sizing_frame | winsys::cf_small_caption);
}

TEST(AppForms, RegistrationCreatesTheKeptFormsAndTheEndDeletesThem) {
    reset_form_hooks();
    // The lambdas keep a reference to this string and stay registered after the call, so the later
    // reset also has to drop them before the string goes away.
    std::string calls;
    app_form_hooks hooks;
    hooks.create_pocket_menu = [&] { calls += "pocket "; };
    hooks.create_motion_form = [&] { calls += "motion "; };
    hooks.create_display_set_forms = [&] { calls += "sets "; };
    hooks.delete_position_form = [&] { calls += "-position "; };
    hooks.delete_pocket_menu = [&] { calls += "-pocket "; };
    hooks.delete_motion_form = [&] { calls += "-motion "; };
    ASSERT_EQ(forms_register_hooks(".", hooks), forms::FI_ST_OK);
    // Registration runs the create hooks at once and in this order. The end runs the delete hooks,
    // starting with the position form, which has no create hook here.
    EXPECT_EQ(calls, "pocket motion sets ");
    calls.clear();
    delete_app_forms();
    EXPECT_EQ(calls, "-position -pocket -motion ");

    // Without hooks (a failed start before any form) the end deletes nothing and does not fail.
    reset_form_hooks();
    calls.clear();
    delete_app_forms();
    EXPECT_EQ(calls, "");
}

TEST_F(FormHooks, PlacementAvoidsShownFormsAndSkipsCollapsedOnes) {
    int sw = 0, sh = 0;
    sw = forms::fi_lib().current_screen_width, sh = forms::fi_lib().current_screen_height;
    forms::FI_form* f = make_form(40, 0, 0, 500, 300);
    ASSERT_EQ(place_form_free(f, place_screen), forms::FI_ST_OK);
    int x = 0, y = 0;
    forms::FIf_get_origin(f, x, y);
    // The form takes up one pixel more on each side, so 500 wide counts as 502, and its origin
    // lies one pixel inside. On a screen 1280 wide that gives (1280 - 502) / 2 + 1 = 390.
    EXPECT_EQ(x, (sw - 502) / 2 + 1);
    EXPECT_EQ(y, (sh - 302) / 2 + 1);

    // One form over the left half: the new one moves just right of it.
    forms::FI_form* left = shown(41, 0, 0, sw / 2, sh);
    ASSERT_EQ(place_form_free(f, place_screen), forms::FI_ST_OK);
    forms::FIf_get_origin(f, x, y);
    // The free area begins two pixels past the left form's width, and the last 1 is again the
    // pixel between outer edge and origin.
    EXPECT_EQ(x, sw / 2 + 2 + 1);
    EXPECT_EQ(y, (sh - 302) / 2 + 1);

    // Top wins over bottom, left over right, inside the free rectangle.
    const place_box both = place_compute(place_top | place_bottom | place_left | place_right, 100, 50);
    EXPECT_EQ(both.y1, 0);
    EXPECT_EQ(both.x1, sw / 2 + 2);
    const place_box low = place_compute(place_bottom, 100, 50);
    // y2 is the outer bottom edge, so a bottom placement ends exactly at the screen height.
    EXPECT_EQ(low.y2, sh);

    // A collapsed form no longer takes up room, so the new one returns to the centre.
    ASSERT_EQ(forms::FIf_collapse(left), forms::FI_ST_OK);
    ASSERT_EQ(place_form_free(f, place_screen), forms::FI_ST_OK);
    forms::FIf_get_origin(f, x, y);
    EXPECT_EQ(x, (sw - 502) / 2 + 1);
}

TEST_F(FormHooks, WithNoRoomTheWholeScreenCounts) {
    const int sw = forms::fi_lib().current_screen_width, sh = forms::fi_lib().current_screen_height;
    shown(42, 0, 0, sw, sh);
    const place_box r = place_compute(0, 200, 100);
    // The covering form leaves no free rectangle, so the box is centred as if nothing were shown.
    // place_compute takes the outer size, so no border pixels are added here.
    EXPECT_EQ(r.x1, (sw - 200) / 2);
    EXPECT_EQ(r.y1, (sh - 100) / 2);
}

} // namespace

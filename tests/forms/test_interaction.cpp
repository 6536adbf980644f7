// Forms shown in emulated windows, driven by queued pointer and keyboard events.
#include <cmath>

#include "forms/draw.hpp"
#include "forms_fixture.hpp"

using namespace forms;
using forms_test::FormsTest;

namespace {

// Each test follows the same path: build a form, show it, queue pointer or key events, and only
// then let the library take them. Notifications are read back from notes, in the order the events
// were handled.
class Interaction : public FormsTest {
  protected:
    // Despite its name the form is not on screen yet. Gadgets are added first and show() is called
    // afterwards by the test. The label 42 comes back as the form number in each note.
    FI_form* shown_form() {
        FI_form* f = make_form(42, 100, 100, 500, 400);
        return f;
    }
    // A fatal assertion leaves only this helper, not the test that called it, so a test goes on
    // with window still unset when showing fails.
    void show(FI_form* f) {
        ASSERT_EQ(FIf_show(f), FI_ST_OK);
        ASSERT_GE(f->window, 0);
    }
    // Takes button events until the library declines one or none waits, and returns how many it
    // took. Since a declined press also ends the loop, events behind it stay queued.
    int process_all() {
        int taken = 0;
        while (FIlib_process_event(winsys::EV_BUTTON))
            ++taken;
        return taken;
    }
};

TEST_F(Interaction, ButtonPressNotifiesFormAndHookWithItsValue) {
    FI_form* f = shown_form();
    FI_gadget* b = add(f, FI_KIND_BUTTON, 20, text_def(20, 20, 120, 50, "Apply"));
    std::vector<forms_test::Note> hooked;
    // The lambda keeps a reference to a local vector, so no event may be processed through this
    // hook once the test has returned.
    FIlib_set_notify_hook([&](int fl, int gl, double v, FI_form*) { hooked.push_back({fl, gl, v}); });
    show(f);
    click(f->window, 60, 35);
    // One press counts as one event taken, although both the form's routine and the hook hear of
    // it.
    EXPECT_EQ(process_all(), 1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].form, 42);
    EXPECT_EQ(notes[0].gadget, 20);
    EXPECT_EQ(notes[0].value, 1.0);
    ASSERT_EQ(hooked.size(), 1u);
    EXPECT_EQ(b->value, 1.0);
    // Pressed buttons show the medium grey face.
    EXPECT_EQ(pixel(f->window, 25, 45), forms_rgb(FI_MED_GREY));
}

TEST_F(Interaction, AutoReleaseButtonPopsBackUp) {
    FI_form* f = shown_form();
    FI_gadget* b = add(f, FI_KIND_BUTTON, 21, text_def(20, 20, 120, 50, "OK"));
    FIgad_set_auto_release(f, 21);
    show(f);
    click(f->window, 60, 35);
    process_all();
    ASSERT_EQ(notes.size(), 1u);
    // The note holds 1.0 while the gadget has already gone back to 0.0. A handler for such a
    // button has to use the value passed to it, as the gadget's own value does not tell that it
    // was pressed.
    EXPECT_EQ(notes[0].value, 1.0);
    EXPECT_EQ(b->value, 0.0);
    // The sample lies 5 pixels in from the left and bottom edges, so it reads the button's face.
    EXPECT_EQ(pixel(f->window, 25, 45), forms_rgb(FI_LT_GREY));
}

TEST_F(Interaction, ReleasesAndOtherButtonsAreNotTracked) {
    FI_form* f = shown_form();
    add(f, FI_KIND_BUTTON, 20, text_def(20, 20, 120, 50, "Apply"));
    show(f);
    EXPECT_EQ(FIf_handle_button(f, 60, 35, 1, 0, 0), FI_ST_OK); // a release
    // The same spot pressed with button 2 is an error, whereas the release of button 1 above is
    // accepted and simply has no effect.
    EXPECT_EQ(FIf_handle_button(f, 60, 35, 2, 2, 0), FI_ST_BAD_VALUE);
    winsys::ButtonEvent right;
    right.window = f->window, right.x = 60, right.y = 35, right.button = 2, right.transition = 2;
    ASSERT_EQ(winsys::queue_button_event(right), 0);
    // The return value 0 means that nothing was taken. The peek below succeeds, with 0, because
    // the event is still there.
    EXPECT_EQ(FIlib_process_event(winsys::EV_BUTTON), 0); // left queued for the application
    winsys::ButtonEvent e;
    EXPECT_EQ(winsys::Peek_button_event(e), 0);
    EXPECT_TRUE(notes.empty());
}

TEST_F(Interaction, ToggleAndCheckBoxFlipNotifyAndRedraw) {
    FI_form* f = shown_form();
    FI_gadget_def td = text_def(20, 20, 180, 50, "Shaded");
    FI_gadget* t = add(f, FI_KIND_TOGGLE, 30, td);
    FIgad_set_off_text(f, 30, "Wire");
    FI_gadget* c = add(f, FI_KIND_CHECK, 31, text_def(20, 80, 20, 80, "Stereo"));
    show(f);
    // Eight pixels in from the left edge at half height is covered by the knob while the toggle is
    // off, and uncovered once the knob has moved to the right.
    const int knob_left_x = int(t->x1) + 8, mid_y = int(t->y1 + t->y2) / 2;
    const std::uint32_t before = pixel(f->window, knob_left_x, mid_y);
    EXPECT_EQ(before, forms_rgb(FI_LT_GREY)); // the knob's face at the left
    // Both presses wait in the queue before either is handled, so the notes must come in the order
    // of the clicks: toggle first, then check box.
    click(f->window, 100, 35);
    click(f->window, int(c->x1) + 5, int(c->y1) + 5);
    EXPECT_EQ(process_all(), 2);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].gadget, 30);
    EXPECT_EQ(notes[0].value, 1.0);
    EXPECT_EQ(notes[1].gadget, 31);
    EXPECT_EQ(notes[1].value, 1.0);
    EXPECT_EQ(pixel(f->window, knob_left_x, mid_y), forms_rgb(FI_MED_GREY)); // the well shows there now
    // The check mark is drawn in yellow inside the box.
    bool yellow = false;
    // Scanning the 20 by 20 pixels from the box's corner finds the mark without depending on its
    // exact shape.
    for (int y = int(c->y1); y < int(c->y1) + 20; ++y)
        for (int x = int(c->x1); x < int(c->x1) + 20; ++x)
            yellow |= pixel(f->window, x, y) == forms_rgb(FI_YELLOW);
    EXPECT_TRUE(yellow);
}

TEST_F(Interaction, ThreeStateCheckBoxCycles) {
    FI_form* f = shown_form();
    FI_gadget* c = add(f, FI_KIND_CHECK, 31, text_def(20, 80, 20, 80, "Mixed"));
    // For a check box the justification field carries the three-state flag. The value then runs 0,
    // 1, 2 and back to 0, one step for each press.
    c->justification = FI_CHECK_THREE_STATE;
    show(f);
    for (int i = 0; i < 3; ++i)
        click(f->window, int(c->x1) + 5, int(c->y1) + 5);
    process_all();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].value, 1.0);
    EXPECT_EQ(notes[1].value, 2.0);
    EXPECT_EQ(notes[2].value, 0.0);
}

TEST_F(Interaction, SingleSelectGroupKeepsOneToggleOn) {
    FI_form* f = shown_form();
    ASSERT_EQ(FIgad_new(f, FI_KIND_GROUP, 50), FI_ST_OK);
    add(f, FI_KIND_TOGGLE, 51, text_def(20, 20, 180, 50, "One"));
    add(f, FI_KIND_TOGGLE, 52, text_def(20, 60, 180, 90, "Two"));
    FIgad_add_to_group(f, 51, 50);
    FIgad_add_to_group(f, 52, 50);
    FIgroup_set_single_select(f, 50);
    // Turned on by a call, not by a press, so it adds no note. The two notes counted at the end
    // come from the two clicks alone, and switching gadget 51 off adds none either.
    FIgad_set_on(f, 51);
    show(f);
    click(f->window, 100, 75);
    click(f->window, 100, 75); // pressing the one that is on leaves it on
    process_all();
    // Starting at -1 keeps a failed FIgad_get_state from passing as the state off.
    int one = -1, two = -1;
    FIgad_get_state(f, 51, one);
    FIgad_get_state(f, 52, two);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(two, 1);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].value, 1.0);
}

TEST_F(Interaction, BlockedGroupPassesPressesBy) {
    FI_form* f = shown_form();
    ASSERT_EQ(FIgad_new(f, FI_KIND_GROUP, 50), FI_ST_OK);
    add(f, FI_KIND_BUTTON, 51, text_def(20, 20, 120, 50, "A"));
    FIgad_add_to_group(f, 51, 50);
    show(f);
    FIgroup_block_input(f, 50);
    click(f->window, 60, 35);
    process_all();
    EXPECT_TRUE(notes.empty());
    FIgroup_allow_input(f, 50);
    click(f->window, 60, 35);
    process_all();
    // Exactly one note also proves that the blocked press was taken off the queue. Had it been
    // left waiting, it would have been handled here as well and given a second note.
    EXPECT_EQ(notes.size(), 1u);
}

/// A slider from 0 to 10 at one decimal and step 0.5, dragged by a scripted pointer.
TEST_F(Interaction, SliderDraggedTo337Reports30) {
    FI_form* f = shown_form();
    FI_gadget_def d = text_def(20, 100, 380, 140, nullptr);
    d.attributes = 0;
    FIgad_new(f, FI_KIND_SLIDER, 60);
    FI_gadget* s = fi_find_gadget(f, 60);
    // The range and display are set before the gadget is defined and prepared, and the track
    // measures are read only after that. The pointer position below depends on this order.
    s->slider.low = 0, s->slider.high = 10, s->slider.decimals = 1, s->slider.display = FI_SHOW_VALUE;
    FIgad_define(f, 60, d);
    FIgad_set_increment(f, 60, 0.5);
    FIgad_prepare(f, 60);
    show(f);
    // The value 3.37 lies 0.337 along a track for 0 to 10. Half the puck is added because the
    // pointer marks the puck's middle, and the extra pixel makes up for the fraction cut off by
    // the cast.
    const FI_slider_part& p = s->slider;
    // The pointer position whose value is 3.37.
    const int x = int(s->x1) + p.low_margin + int(0.337 * p.track_length) + p.puck_length / 2 + 1;
    std::vector<double> dragged;
    FIgad_set_drag_routine(f, 60, [&](int, int, double v, FI_form*) { dragged.push_back(v); });
    int polls = 0;
    FI_library& lib = fi_lib();
    // Stands in for the pointer during the drag. The first five polls report 30, 50, 70, 90 and
    // 110 pixels from the slider's left edge, the later ones report x. The eighth poll queues the
    // release that ends the drag, without which polling would have no end.
    lib.ops.query_pointer = [&](int, int& px, int& py, int& inside) {
        px = polls < 5 ? int(s->x1) + 30 + polls * 20 : x;
        py = int(s->y1) + 20;
        inside = 1;
        if (++polls == 8) {
            winsys::ButtonEvent up;
            up.window = f->window, up.x = x, up.y = py, up.button = 1, up.transition = 0;
            winsys::queue_button_event(up);
        }
        return 0;
    };
    click(f->window, int(s->x1) + 30, int(s->y1) + 20, 1);
    process_all();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].gadget, 60);
    // Snapping cuts down to a step instead of rounding: 3.37 / 0.5 is 6.74, which becomes 6 steps,
    // or 3.0. The nearest step would have been 3.5.
    EXPECT_DOUBLE_EQ(notes[0].value, 3.0);
    EXPECT_FALSE(dragged.empty());
    double v = 0;
    FIgad_get_value(f, 60, v);
    EXPECT_DOUBLE_EQ(v, 3.0);
}

TEST_F(Interaction, SnapKeepsValuesOnAStep) {
    FI_form* f = shown_form();
    FIgad_new(f, FI_KIND_SLIDER, 60);
    FI_gadget* s = fi_find_gadget(f, 60);
    s->slider.decimals = 2;
    s->slider.increment = 0.01f;
    // These values are awkward in binary. 0.29 * 100 comes out just under 29, so plain truncation
    // would give 0.28. Multiplying 29 by the float step 0.01f is no way out, as it misses 0.29 by
    // about 6e-9, far more than the tolerance.
    for (double v : {0.29, 0.57, 1.13, -0.29}) {
        double w = v;
        fi_snap_to_increment(*s, w);
        EXPECT_NEAR(w, v, 1e-12) << v;
    }
    s->slider.decimals = 1;
    s->slider.increment = 0.5f;
    double w = 3.37;
    fi_snap_to_increment(*s, w);
    EXPECT_DOUBLE_EQ(w, 3.0);
}

TEST_F(Interaction, StepMovesBySlidersLastDecimalPlaceAndNotifies) {
    FI_form* f = shown_form();
    FIgad_new(f, FI_KIND_SLIDER, 60);
    FI_gadget* s = fi_find_gadget(f, 60);
    s->slider.low = 0, s->slider.high = 10, s->slider.decimals = 2;
    FIgad_set_value(f, 60, 1.0);
    // Two decimals make the step 0.01, whatever the slider's increment is. The form is not shown,
    // so stepping needs no window, and unlike FIgad_set_value above it sends a note.
    ASSERT_EQ(fi_step_value(*s, true), FI_ST_OK);
    EXPECT_NEAR(s->value, 1.01, 1e-9);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NEAR(notes[0].value, 1.01, 1e-9);
    ASSERT_EQ(fi_step_value(*s, false), FI_ST_OK);
    ASSERT_EQ(fi_step_value(*s, false), FI_ST_OK);
    EXPECT_NEAR(s->value, 0.99, 1e-9);
    // Without decimal places there is no step.
    s->slider.decimals = 0;
    ASSERT_EQ(fi_step_value(*s, true), FI_ST_OK);
    EXPECT_NEAR(s->value, 0.99, 1e-9);
    // One step up and two down gave three notes. The call without decimal places returned FI_ST_OK
    // but sent none.
    EXPECT_EQ(notes.size(), 3u);
}

TEST_F(Interaction, TabWalksTheChainAndACyclicChainRunsInALoop) {
    FI_form* f = shown_form();
    FI_gadget_def a = text_def(20, 20, 180, 50, "A");
    a.next_label = 71;
    FI_gadget_def b = text_def(20, 60, 180, 90, "B");
    b.next_label = 70;
    add(f, FI_KIND_TOGGLE, 70, a);
    FI_gadget* gb = add(f, FI_KIND_TOGGLE, 71, b);
    show(f);
    // Far more hand-overs than a call stack of entries could take.
    constexpr int tabs = 100001;
    // Gadgets 70 and 71 name each other as next, so every Tab swaps them. All keys are queued
    // beforehand because the whole walk runs inside the single command event taken below.
    for (int i = 0; i < tabs; ++i)
        key(key_tab);
    key(' ');
    // A press at (5, 5) hits neither toggle. It is what ends keyboard entry, since the looped
    // chain has no last gadget.
    click(f->window, 5, 5);
    FIgad_start_entry(f, 70);
    EXPECT_EQ(FIlib_process_event(winsys::EV_COMMAND), 1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].gadget, 71); // an odd number of Tabs ends in B
    EXPECT_EQ(notes[0].value, 1.0);
    EXPECT_EQ(gb->previous_label, 70);
    EXPECT_FALSE(gb->has(FI_ATTR_DIMMED));
    winsys::ButtonEvent e;
    EXPECT_EQ(winsys::Peek_button_event(e), 0); // the press that ended entry stays queued
}

TEST_F(Interaction, SliderKeyboardEntryAppliesDigitsOnly) {
    FI_form* f = shown_form();
    FIgad_new(f, FI_KIND_SLIDER, 60);
    FI_gadget* s = fi_find_gadget(f, 60);
    s->slider.low = 0, s->slider.high = 500, s->slider.decimals = 0;
    FI_gadget_def d = text_def(20, 100, 380, 140, nullptr);
    d.attributes = 0;
    FIgad_define(f, 60, d);
    FIgad_prepare(f, 60);
    show(f);
    // The letter is dropped and entry goes on, so the digits join up to 123. Return then applies
    // the number, which lies within 0 to 500.
    for (char c : std::string("12a3"))
        key(std::uint8_t(c));
    key(key_return);
    FIgad_start_entry(f, 60);
    EXPECT_EQ(FIlib_process_event(winsys::EV_COMMAND), 1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].value, 123.0);
}

TEST_F(Interaction, NotificationThatDestroysTheFormEndsTheKeyboardChain) {
    FI_form* f = shown_form();
    FI_gadget_def a = text_def(20, 20, 180, 50, "A");
    // The gadget is its own successor, so entry would come straight back to the gadget whose form
    // the first space destroys.
    a.next_label = 70;
    add(f, FI_KIND_TOGGLE, 70, a);
    FIf_set_notify_routine(f, [](int, int, double, FI_form* form) { FIf_destroy(form); });
    show(f);
    key(' ');
    key(key_tab);
    key(' ');
    FIgad_start_entry(f, 70);
    EXPECT_EQ(FIlib_process_event(winsys::EV_COMMAND), 1);
    // From here on f points to a destroyed form. It may be handed to fi_check_form but must not be
    // read.
    EXPECT_EQ(fi_check_form(f), FI_ST_NO_SUCH_FORM);
    int count = 0;
    // The Tab and the second space are still queued, which shows that no key was read after the
    // form had gone.
    EXPECT_EQ(winsys::Peek_key_event(count), 0); // entry stopped at once
}

TEST_F(Interaction, ScrollBarArrowsStepAndPressInTrackJumps) {
    FI_form* f = shown_form();
    FI_gadget_def d = text_def(300, 20, 324, 280, nullptr);
    d.attributes = 0;
    FIgad_new(f, FI_KIND_SCROLLBAR, 80);
    FI_gadget* bar = fi_find_gadget(f, 80);
    bar->scroll->low = 0, bar->scroll->high = 100, bar->scroll->view = 0.2;
    FIgad_define(f, 80, d);
    FIgad_prepare(f, 80);
    show(f);
    FI_gadget& down = *bar->scroll->buttons[2];
    ASSERT_FALSE(down.has(FI_ATTR_HIDDEN));
    click(f->window, int(down.x1 + down.x2) / 2, int(down.y1 + down.y2) / 2);
    process_all();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].value, 1.0);
    const FI_scroll_part& s = *bar->scroll;
    // The middle of the track stands for the middle of the range, 50. The tolerance of 1.0 allows
    // for whole pixels.
    click(f->window, 312, (s.track_y1 + s.track_y2) / 2);
    process_all();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NEAR(notes[1].value, 50.0, 1.0);
    // Paging: a page of a fifth in view is a quarter of the range.
    fi_scroll_set_value(*bar, scroll_page_high);
    // With 0.2 in view the bar can travel over the other 0.8, so a page is 0.2 / 0.8 * 100 = 25.
    EXPECT_NEAR(bar->value, notes[1].value + 25.0, 1e-9);
    fi_scroll_set_value(*bar, 99);
    // The same argument takes plain values and special step codes. The first step goes from 99 to
    // 100 and the second is held at the upper end.
    fi_scroll_set_value(*bar, scroll_step_high);
    fi_scroll_set_value(*bar, scroll_step_high);
    EXPECT_EQ(bar->value, 100.0);
}

TEST_F(Interaction, ScrollBarLayoutFollowsItsLength) {
    FI_form* f = shown_form();
    struct Case {
        int height;
        bool b0, b1, puck;
    } cases[] = {{260, true, true, true}, {80, true, true, false}, {50, false, true, false}};
    int label = 80;
    // All bars are 24 wide and differ in length only. At 80 the puck no longer fits, and at 50
    // just buttons[1] is left. Preparing the gadget settles this, so no window is needed.
    for (const Case& c : cases) {
        FI_gadget_def d;
        d.x1 = 20, d.y1 = 20, d.x2 = 44, d.y2 = std::uint16_t(20 + c.height);
        FIgad_new(f, FI_KIND_SCROLLBAR, label);
        FIgad_define(f, label, d);
        FIgad_prepare(f, label);
        FI_gadget* bar = fi_find_gadget(f, label);
        EXPECT_EQ(!bar->scroll->buttons[0]->has(FI_ATTR_HIDDEN), c.b0) << c.height;
        EXPECT_EQ(!bar->scroll->buttons[1]->has(FI_ATTR_HIDDEN), c.b1) << c.height;
        EXPECT_EQ(!bar->scroll->puck->has(FI_ATTR_HIDDEN), c.puck) << c.height;
        ++label;
    }
}

TEST_F(Interaction, HidingASaveRestoreFormUnderAnotherRemovesOnlyItsOwnEntry) {
    FI_form* lower = make_form(1, 100, 100, 300, 200);
    FI_form* upper = make_form(2, 150, 150, 400, 300);
    lower->attributes = upper->attributes = FI_FORM_SAVE_RESTORE;
    show(lower);
    show(upper);
    ASSERT_EQ(fi_lib().save_restore_stack.size(), 2u);
    ASSERT_EQ(winsys::menu_mode_state().chain.size(), 2u);
    // The lower form goes first, out of stacking order. The entry must be found by form, because
    // popping the last one would remove upper and leave a hidden form on the stack.
    FIf_hide(lower);
    ASSERT_EQ(fi_lib().save_restore_stack.size(), 1u);
    EXPECT_EQ(fi_lib().save_restore_stack.back(), upper);
    EXPECT_EQ(winsys::menu_mode_state().chain.size(), 1u);
    EXPECT_EQ(lower->window, -1);
    FI_form* got = nullptr;
    EXPECT_EQ(FIlib_get_form_by_window(5, got), FI_ST_OK);
    EXPECT_EQ(got, upper);
    EXPECT_EQ(FIf_destroy(lower), FI_ST_OK);
    FIf_hide(upper);
    EXPECT_TRUE(fi_lib().save_restore_stack.empty());
    // Menu mode lasts as long as a save/restore form is shown and has to end with the last of
    // them.
    EXPECT_FALSE(fi_lib().menu_mode);
    EXPECT_EQ(FIlib_count_shown_forms(), 0);
}

TEST_F(Interaction, HighlightMakesInactiveAndDisableOnlyDims) {
    FI_form* f = shown_form();
    add(f, FI_KIND_BUTTON, 20, text_def(20, 20, 120, 50, "Apply"));
    show(f);
    FIgad_disable(f, 20);
    click(f->window, 60, 35);
    process_all();
    EXPECT_EQ(notes.size(), 1u); // dimmed still takes input
    FIgad_enable(f, 20);
    FIgad_highlight(f, 20);
    int attr = 0;
    FIgad_get_attributes(f, 20, attr);
    // Highlighting sets the inactive bit, which is why the next press adds no note and the count
    // stays at 1.
    EXPECT_TRUE(attr & FI_ATTR_INACTIVE);
    click(f->window, 60, 35);
    process_all();
    EXPECT_EQ(notes.size(), 1u);
}

} // namespace

// Library state, the replaceable tables, search paths, fonts, groups, linked gadgets and labels.
#include <cmath>
#include <numbers>

#include "forms/draw.hpp"
#include "forms_fixture.hpp"

using namespace forms;
using forms_test::FormsTest;

namespace {

using Library = FormsTest;

TEST_F(Library, SecondInitChangesNothing) {
    // The path serves as a marker: an init that built the library state afresh would lose it.
    FIlib_set_form_path("/tmp/forms");
    EXPECT_EQ(FIlib_init(), FI_ST_OK);
    std::string path;
    FIlib_get_form_path(path);
    EXPECT_EQ(path, "/tmp/forms");
}

TEST_F(Library, AnAssignedRoutineIsTheOneTheLibraryCalls) {
    // Every slot is filled at start, so a caller can keep the routine it replaces.
    const auto map_before = FIlib_routines().map_color;
    ASSERT_TRUE(bool(map_before));
    ASSERT_TRUE(bool(FIlib_window_ops().set_fg_index));
    FI_form* f = make_form(1, 0, 0, 100, 100);
    FI_gadget* b = add(f, FI_KIND_BUTTON, 12, text_def(1, 1, 50, 20, "x"));
    const int library_red = fi_screen_colour(*b, FI_RED);
    // The replacement shows its input: 207 is 200 plus the Forms number of red, 7. The mapping is
    // therefore looked up in the table at each call and no earlier result is kept.
    FIlib_routines().map_color = [](int, int colour) { return 200 + colour; };
    EXPECT_EQ(fi_screen_colour(*b, FI_RED), 207);
    FIlib_routines().map_color = map_before;
    EXPECT_EQ(fi_screen_colour(*b, FI_RED), library_red);

    int calls = 0;
    FIlib_window_ops().set_window_palette_use = [&](int, int) { return ++calls; };
    // Set through FIlib_window_ops and called through fi_lib().ops, to show that both reach the
    // same table.
    EXPECT_EQ(fi_lib().ops.set_window_palette_use(3, 1), 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(Library, FormsColoursAreNotPaletteIndexes) {
    // The mapped number is an index into the window system's palette, so it is turned back into a
    // colour there. The mask leaves the 24 bits of red, green and blue to compare.
    EXPECT_EQ(winsys::palette_rgb(unsigned(FIlib_map_color(0, FI_RED))) & 0xFFFFFF,
              winsys::rgb_value(255, 0, 0));
    EXPECT_EQ(winsys::palette_rgb(unsigned(FIlib_map_color(0, FI_WHITE))) & 0xFFFFFF,
              winsys::rgb_value(255, 255, 255));
    EXPECT_NE(FIlib_map_color(0, FI_RED), FI_RED);
}

TEST_F(Library, KeyboardBufferOfNegativeSizeIsRefused) {
    std::uint8_t* before = nullptr;
    int size = 0;
    FIlib_get_keyboard_buffer(before, size);
    std::uint8_t mine[4];
    // A refused call must leave the old buffer in place. Here the array given is a local one, and
    // a library that kept it would hold a pointer past the end of the test.
    EXPECT_EQ(FIlib_set_keyboard_buffer(mine, -1), FI_ST_KEYBOARD_BUFFER);
    std::uint8_t* after = nullptr;
    FIlib_get_keyboard_buffer(after, size);
    EXPECT_EQ(after, before);
}

TEST_F(Library, DiscardDropsOneEventOfTheLowestKindOfTheMask) {
    const std::uint8_t bytes[2] = {'a', 0};
    ASSERT_EQ(winsys::queue_key_event(1, bytes), 0);
    ASSERT_EQ(winsys::queue_timer_event(4), 0);
    ASSERT_EQ(winsys::queue_timer_event(5), 0);
    // A single call drops at most one event. The lowest bit of the mask picks the kind, neither
    // the age of the events nor what is waiting, so clearing several kinds takes separate calls
    // for each.
    EXPECT_EQ(FIlib_discard_event(winsys::EV_TIMER | winsys::EV_KEY), FI_ST_OK);
    int count = 0;
    std::int32_t timer = 0;
    EXPECT_NE(winsys::Peek_key_event(count), 0); // the key went first
    ASSERT_EQ(winsys::Peek_timer_event(timer), 0);
    EXPECT_EQ(timer, 4);
    // The first kind of the mask is taken even when none of it waits.
    FIlib_discard_event(winsys::EV_TIMER | winsys::EV_KEY);
    ASSERT_EQ(winsys::Peek_timer_event(timer), 0);
    EXPECT_EQ(timer, 4);
    FIlib_discard_event(winsys::EV_TIMER);
    ASSERT_EQ(winsys::Peek_timer_event(timer), 0);
    EXPECT_EQ(timer, 5);
    // 0x100 names no kind: nothing is taken.
    FIlib_discard_event(0x100);
    // Timer 5 is still waiting: peeking does not remove an event, and the call before took
    // nothing.
    EXPECT_EQ(winsys::Peek_timer_event(timer), 0);
}

// Every kind there is can be dropped, the highest ones too: a loop that drops what it does not
// handle must always move on.
TEST_F(Library, DiscardTakesEveryKindThereIs) {
    winsys::Enable_event_kinds(winsys::EV_CROSSING | winsys::EV_EXTERNAL);
    ASSERT_EQ(winsys::queue_crossing_event({}), 0);
    ASSERT_EQ(winsys::queue_external_event(7), 0);
    std::uint32_t pending = 0;
    winsys::Query_pending_kinds(pending);
    // Makes sure that both events really wait. Otherwise the final check would pass even if
    // discarding did nothing.
    ASSERT_EQ(pending & (winsys::EV_CROSSING | winsys::EV_EXTERNAL),
              winsys::EV_CROSSING | winsys::EV_EXTERNAL);
    FIlib_discard_event(winsys::EV_EXTERNAL);
    FIlib_discard_event(winsys::EV_CROSSING);
    winsys::Query_pending_kinds(pending);
    EXPECT_EQ(pending & (winsys::EV_CROSSING | winsys::EV_EXTERNAL), 0u);
}

TEST_F(Library, SearchPathsSplitAtSemicolonsAndKeepInnerBlanks) {
    // The empty entry between the two semicolons vanishes, the blank after b stays and the blank
    // before c is dropped.
    EXPECT_EQ(FIlib_set_form_path("a;;b ; c"), FI_ST_OK);
    std::string text;
    FIlib_get_form_path(text);
    EXPECT_EQ(text, "a;b ;c");
    FIlib_set_form_path("a;bc");
    int n = 0;
    FIlib_get_form_path_length(n);
    // The length counts the end byte: four characters plus one. An empty path therefore has length
    // 1, not 0.
    EXPECT_EQ(n, 5);
    FIlib_set_form_path("");
    FIlib_get_form_path_length(n);
    EXPECT_EQ(n, 1);
    // One directory name of 257 characters is too long and is refused as a bad value.
    EXPECT_EQ(FIlib_add_form_path(std::string(257, 'x')), FI_ST_BAD_VALUE);
}

TEST_F(Library, FontsFallToTheNextSmallerSizeAndMissesAreRemembered) {
    float actual = 0;
    int font = -1;
    // Sizes are given in points, at 1.2 pixels to the point: 15 points are the 18 pixels that the
    // metrics report as height.
    EXPECT_EQ(fi_find_font("mono821", 15, actual, font), FI_ST_OK);
    EXPECT_EQ(actual, 15.0f);
    int h = 0, w = 0, base = 0;
    winsys::Query_font_metrics(font, h, w, base);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 18);
    // 40 px is not on hand: 39 down to 37 miss, 36 is found.
    EXPECT_EQ(fi_find_font("mono821", 33.4, actual, font), FI_ST_OK);
    // The size found is handed back in points. 33.4 points ask for 40 pixels, and the 36 pixel
    // font that is found answers to 30 points.
    EXPECT_EQ(actual, 30.0f);
    const std::size_t entries = fi_lib().font_cache.size();
    EXPECT_EQ(fi_find_font("mono821", 33.4, actual, font), FI_ST_OK);
    // Sizes that missed are cached like those that were found. Without that, each repeated request
    // would probe 40 down to 37 again.
    EXPECT_EQ(fi_lib().font_cache.size(), entries); // no new probe, no new entry
    EXPECT_EQ(fi_find_font("nosuchfont", 10, actual, font), FI_ST_NO_FONT);
    // A failed search sets font to -1, so the handle of the previous search is not left behind.
    EXPECT_EQ(font, -1);
}

TEST_F(Library, AbsurdFontSizesFromAFormFileLookOnlySoFar) {
    // A damaged form once asked for 2e9 points: the search ran down from there for minutes.
    EXPECT_EQ(fi_pixel_size(2e9), fi_pixel_size(font_body_size_max));
    // NaN compares false with every number, so a plain check for too small or too large lets it
    // through. It has to end as 0, just as a negative size does.
    EXPECT_EQ(fi_pixel_size(std::nan("")), 0);
    EXPECT_EQ(fi_pixel_size(-5), 0);
    float actual = 0;
    int font = -1;
    const std::size_t entries = fi_lib().font_cache.size();
    EXPECT_EQ(fi_find_font("nosuchfont", 2e9, actual, font), FI_ST_NO_FONT);
    // The search adds at most one cache entry for each pixel size from the limit downwards, so the
    // limit bounds both the time taken and the growth of the cache.
    EXPECT_LE(fi_lib().font_cache.size(), entries + std::size_t(fi_pixel_size(font_body_size_max)));
}

TEST_F(Library, OptionScanner) {
    const char* argv[] = {"prog", "-sl", "log.txt", "file"};
    EXPECT_EQ(get_next_option(4, argv, "?dawsitgl:m:"), 's');
    // Letters can share one dash. Nothing follows the l within its own word, so its argument is
    // the next word.
    EXPECT_EQ(get_next_option(4, argv, "?dawsitgl:m:"), 'l');
    EXPECT_EQ(option_scanner().argument, "log.txt");
    EXPECT_EQ(get_next_option(4, argv, "?dawsitgl:m:"), -1);
    // After -1 the index stands on the first word that is not an option, here "file".
    EXPECT_EQ(option_scanner().index, 3);
    // The scanner keeps its place between calls in one shared object. It must be reset before
    // another argument list is scanned, or the scan would start in the middle.
    option_scanner() = {};
    const char* argv2[] = {"prog", "-mfoo", "-x"};
    EXPECT_EQ(get_next_option(3, argv2, "?dawsitgl:m:"), 'm');
    // An argument may also be joined to its letter: in "-mfoo" the rest of the word is taken.
    EXPECT_EQ(option_scanner().argument, "foo");
    // x is not in the option string. As '?' is itself listed there, this return value alone does
    // not tell an unknown option from a request for '?'.
    EXPECT_EQ(get_next_option(3, argv2, "?dawsitgl:m:"), '?');
    // A lone "-" is refused, and the next call goes on with the next word, not past its end.
    option_scanner() = {};
    const char* argv3[] = {"prog", "-", "-s", "file"};
    EXPECT_EQ(get_next_option(4, argv3, "?dawsitgl:m:"), '?');
    EXPECT_EQ(get_next_option(4, argv3, "?dawsitgl:m:"), 's');
    EXPECT_EQ(get_next_option(4, argv3, "?dawsitgl:m:"), -1);
    EXPECT_EQ(option_scanner().index, 3);
}

TEST_F(Library, FindFormByNamePrefersTheDisplayedOne) {
    FI_form* a = make_form(1, 0, 0, 100, 100);
    FI_form* b = make_form(2, 0, 0, 100, 100);
    a->file_name = b->file_name = "same.frm";
    FI_form* got = nullptr;
    EXPECT_EQ(FIlib_find_form_by_name("same.frm", got), FI_ST_OK);
    // Neither form is shown yet, and the one made last is found. Showing a below turns the choice
    // round.
    EXPECT_EQ(got, b);
    ASSERT_EQ(FIf_show(a), FI_ST_OK);
    EXPECT_EQ(FIlib_find_form_by_name("same.frm", got), FI_ST_OK);
    EXPECT_EQ(got, a);
    // An empty name is no wildcard. It matches nothing even though forms exist.
    EXPECT_EQ(FIlib_find_form_by_name("", got), FI_ST_NO_SUCH_FORM);
    EXPECT_EQ(FIlib_get_form_by_window(41, got), FI_ST_NO_SUCH_FORM);
}

TEST_F(Library, DisabledDisplayRefusesToShow) {
    FI_form* f = make_form(1, 0, 0, 100, 100);
    FIlib_disable_display();
    // The form itself can still be made with the display disabled. Showing it is what gets
    // refused.
    EXPECT_EQ(FIf_show(f), FI_ST_NO_DISPLAY);
}

TEST_F(Library, CharacterCountsAndKeysFollowTheCharacterSet) {
    const FI_routine_code& r = fi_lib().routines;
    // The literal is split because b is a hex digit: written in one piece, \xA1b would be read as
    // a single, longer escape.
    const std::string two_byte = "a\xB0\xA1"
                                 "b";
    // With character set 0 each byte counts as a character, giving 4. With set 2 the pair B0 A1
    // counts as one, giving 3.
    EXPECT_EQ(r.count_chars(two_byte, 0), 4);
    EXPECT_EQ(r.count_chars(two_byte, 2), 3);
    EXPECT_EQ(r.char_offset(two_byte, 1, 1, 2), 3); // one character on from "a" steps over both bytes
    // Going back past the start gives -1, while going on past the end stops at the length, 4. Only
    // the backward case needs a check by the caller.
    EXPECT_EQ(r.char_offset(two_byte, 1, -2, 2), -1);
    EXPECT_EQ(r.char_offset(two_byte, 0, 10, 2), 4);
    // The routine rewrites the key in place and returns 1 when the result is a command, 0 when it
    // is a character. The return must be looked at first: 127 becomes command 8, yet a plain 8
    // becomes command 101. For 0x8d and 0xb3 just the high bit is removed, giving 13 and '3'.
    struct Key {
        std::uint8_t in, out;
        int command;
    } keys[] = {{0x80, 2, 1}, {0x8d, 13, 0}, {0xb3, '3', 0}, {8, 101, 1},
                {9, 100, 1},  {127, 8, 1},   {7, 102, 1},    {'a', 'a', 0}};
    for (const Key& k : keys) {
        std::uint8_t c = k.in;
        EXPECT_EQ(r.translate_key(c), k.command) << int(k.in);
        EXPECT_EQ(c, k.out) << int(k.in);
    }
}

TEST_F(Library, RepaintsOfOtherWindowsGoToTheApplicationsHook) {
    FI_form* f = make_form(1, 0, 0, 100, 100);
    ASSERT_EQ(FIf_show(f), FI_ST_OK);
    int asked = 0;
    fi_app_hooks().view_refresh_pending = [&](const winsys::RepaintEvent& e) {
        ++asked;
        // The hook's 1 tells the library that the application dealt with the repaint, and
        // FIlib_process_event then reports an event taken.
        return e.window == 33 ? 1 : 0;
    };
    winsys::RepaintEvent e;
    e.window = 33;
    e.flags = winsys::repaint_always;
    ASSERT_EQ(winsys::queue_repaint_event(e), 0);
    EXPECT_EQ(FIlib_process_event(winsys::EV_REPAINT), 1);
    EXPECT_EQ(asked, 1);
    // The hook refers to a local counter, so it has to be cleared before the test ends.
    fi_app_hooks().view_refresh_pending = nullptr;
    EXPECT_EQ(FIlib_process_event(winsys::EV_REPAINT), 0); // no hook: not taken
}

TEST_F(Library, FewColourScreensGetADistinctColour) {
    EXPECT_EQ(fi_distinct_color(0, 3, 3), 3); // a 256-colour screen changes nothing
    fi_lib().screens[0][sr_colours] = 8;
    fi_lib().routines.map_color = [](int, int c) { return c < 4 ? 0 : c; };
    // Colours 0 to 3 all look like 0 on this screen, so 4 is the first that can be told apart.
    EXPECT_EQ(fi_distinct_color(0, 0, 0), 4);
    // The search starts only when both numbers are equal. 2 against 0 is returned unchanged,
    // although both map to 0 here.
    EXPECT_EQ(fi_distinct_color(0, 2, 0), 2);
    fi_lib().routines.map_color = [](int, int) { return 0; };
    // When every colour maps to the same one there is nothing to find. 0 then gives 7, and 5 in
    // the case below gives 0.
    EXPECT_EQ(fi_distinct_color(0, 0, 0), 7);
    fi_lib().routines.map_color = [](int, int) { return 5; };
    EXPECT_EQ(fi_distinct_color(0, 5, 5), 0);
}

using Gadgets = FormsTest;

TEST_F(Gadgets, LookupIsDepthFirstInSlotOrder) {
    FI_form* f = make_form(1, 0, 0, 300, 300);
    // Label 0 stands for the root group, which holds all gadgets not put into another group.
    EXPECT_EQ(fi_find_gadget(f, 0), f->root.get());
    FIgad_new(f, FI_KIND_GROUP, 20);
    FIgad_new(f, FI_KIND_BUTTON, 21);
    FIgad_add_to_group(f, 21, 20);
    EXPECT_EQ(fi_find_gadget(f, 21)->group, fi_find_gadget(f, 20));
    // Labels are unique over the whole form. 21 is refused even though its holder now sits inside
    // group 20 and not in the root.
    EXPECT_EQ(FIgad_new(f, FI_KIND_BUTTON, 21), FI_ST_LABEL_IN_USE);
    EXPECT_EQ(FIgad_new(f, 15, 30), FI_ST_WRONG_TYPE);
    // A group grows past its first 32 slots and reuses a freed one.
    for (int l = 100; l < 133; ++l)
        FIgad_new(f, FI_KIND_TEXT, l);
    // Moving 21 into the group freed its root slot, so the group and 33 texts need 34 slots. That
    // is more than 32 and doubles the table.
    EXPECT_EQ(f->root->members.slots.size(), 64u);
    FIgad_delete(f, 105);
    FIgad_new(f, FI_KIND_TEXT, 200);
    EXPECT_EQ(f->root->members.slots[6]->label, 200); // slots 0, 1 hold 20 and 100
    // Deleting a group with a nested group puts every gadget into the root.
    FIgad_new(f, FI_KIND_GROUP, 22);
    FIgroup_add_to_group(f, 22, 20);
    FIgad_new(f, FI_KIND_BUTTON, 23);
    FIgad_add_to_group(f, 23, 22);
    // Group 22 lies within 20, so 23 is two levels down. It is lifted to the root together with
    // 21, and no gadget is deleted along with the group.
    EXPECT_EQ(FIgroup_delete(f, 20), FI_ST_OK);
    EXPECT_EQ(fi_find_gadget(f, 21)->group, f->root.get());
    EXPECT_EQ(fi_find_gadget(f, 23)->group, f->root.get());
    EXPECT_EQ(fi_find_gadget(f, 20), nullptr);
    // 21 exists but is a button, so a group call answers that there is no such group.
    EXPECT_EQ(FIgroup_block_input(f, 21), FI_ST_NO_SUCH_GROUP);
}

TEST_F(Gadgets, SingleSelectTurnsOffOnlyMembersThatAreExactlyOn) {
    FI_form* f = make_form(1, 0, 0, 300, 300);
    FIgad_new(f, FI_KIND_GROUP, 20);
    for (int l : {21, 22, 23}) {
        FIgad_new(f, FI_KIND_TOGGLE, l);
        FIgad_add_to_group(f, l, 20);
    }
    FIgroup_set_single_select(f, 20);
    // Written straight into the gadgets, because FIgad_set_on would apply the single-select rule
    // during the setup. 0.5 is neither on nor off and must survive the call below.
    fi_find_gadget(f, 22)->value = 1;
    fi_find_gadget(f, 23)->value = 0.5;
    FIgad_set_on(f, 21);
    EXPECT_EQ(fi_find_gadget(f, 22)->value, 0.0);
    EXPECT_EQ(fi_find_gadget(f, 23)->value, 0.5);
    // Blocked members are left alone by calls on the whole group.
    FIgroup_block_input(f, 20);
    // Given a group's label, the call goes to the members. 21 is blocked now and keeps its 1.0.
    FIgad_set_value(f, 20, 0);
    EXPECT_EQ(fi_find_gadget(f, 21)->value, 1.0);
}

TEST_F(Gadgets, LinkedGadgetsPassTheirValueAndStopAtALoop) {
    FI_form* f = make_form(1, 0, 0, 300, 300);
    FIgad_new(f, FI_KIND_TOGGLE, 21);
    FIgad_new(f, FI_KIND_TOGGLE, 22);
    FIgad_set_linked_label(f, 21, 22);
    FIgad_set_linked_label(f, 22, 21);
    FIgad_set_on(f, 21);
    EXPECT_EQ(fi_find_gadget(f, 22)->value, 1.0);
    // The gadgets reached are noted during the walk so that 21 is not set again through 22. The
    // list has to be empty afterwards, or the next change would find them already visited.
    EXPECT_TRUE(fi_lib().linked_visited.empty());
    // Linked label 0 feeds every gadget of the form.
    FIgad_new(f, FI_KIND_CHECK, 23);
    FIgad_new(f, FI_KIND_TEXT, 24);
    FIgad_set_linked_label(f, 21, 0);
    // 21 is still on from the first part, so it is turned off to make the next call a real change.
    FIgad_set_off(f, 21);
    FIgad_set_on(f, 21);
    EXPECT_EQ(fi_find_gadget(f, 23)->value, 1.0);
    // A text gadget receives the value as text, in the form that fi_lf gives it.
    EXPECT_EQ(fi_find_gadget(f, 24)->text, fi_lf(1.0));
    // The same text again does not update the linked gadget.
    FIgad_set_linked_label(f, 24, 23);
    FIgad_set_off(f, 23);
    // 24 already holds this text from the link, so nothing is passed on and 23 stays off.
    FIgad_set_text(f, 24, fi_lf(1.0));
    EXPECT_EQ(fi_find_gadget(f, 23)->value, 0.0);
}

TEST_F(Gadgets, OffTextLengthCountsTheEndByteAndIsForTogglesOnly) {
    FI_form* f = make_form(1, 0, 0, 300, 300);
    FIgad_new(f, FI_KIND_TOGGLE, 21);
    FIgad_new(f, FI_KIND_BUTTON, 22);
    FIgad_set_off_text(f, 21, "Wire");
    int length = 0;
    EXPECT_EQ(FIgad_get_off_text_length(f, 21, length), FI_ST_OK);
    EXPECT_EQ(length, 5);
    // -7 is a value no length can have. It is still there at the end, which shows that a failed
    // call leaves the caller's variable alone.
    length = -7;
    EXPECT_EQ(FIgad_get_off_text_length(f, 22, length), FI_ST_WRONG_TYPE);
    EXPECT_EQ(FIgad_get_off_text_length(f, 99, length), FI_ST_NO_SUCH_GADGET);
    EXPECT_EQ(length, -7);
}

TEST_F(Gadgets, ValuesByTypeAndTheirWrongTypes) {
    FI_form* f = make_form(1, 0, 0, 300, 300);
    FIgad_new(f, FI_KIND_TOGGLE, 21);
    FIgad_new(f, FI_KIND_TEXT, 22);
    FIgad_new(f, FI_KIND_DIAL, 23);
    FIgad_new(f, FI_KIND_BUTTON, 24);
    FIgad_new(f, FI_KIND_GAUGE, 25);
    FIgad_set_value(f, 21, 0.7);
    // A toggle holds on or off, and 0.7 is stored as off. The text gadget below keeps the same
    // number as given.
    EXPECT_EQ(fi_find_gadget(f, 21)->value, 0.0);
    FIgad_set_value(f, 22, 0.7);
    EXPECT_EQ(fi_find_gadget(f, 22)->value, 0.7);
    fi_find_gadget(f, 23)->dial.value_per_radian = 1.0f;
    double high = 0;
    FIgad_get_high_value(f, 23, high);
    // A dial stores its range as value per radian, so the high value is that of a full turn: 1.0 *
    // 2 pi.
    EXPECT_NEAR(high, 2 * std::numbers::pi, 1e-9);
    FIgad_set_high_value(f, 23, 100);
    FIgad_set_value(f, 23, 150);
    // 150 is held at the high value. That limit was converted to a float per radian, about 15.92,
    // and back, hence the wider tolerance.
    EXPECT_NEAR(fi_find_gadget(f, 23)->value, 100, 1e-4);
    FIgad_set_value(f, 23, -5);
    EXPECT_EQ(fi_find_gadget(f, 23)->value, 0);
    int weight = 0;
    // A button has no line weight, yet the answer is that there is no such gadget, not a wrong
    // type. The code does not prove that the label is free.
    EXPECT_EQ(FIgad_get_line_weight(f, 24, weight), FI_ST_NO_SUCH_GADGET);
    FI_gadget* gauge = fi_find_gadget(f, 25);
    gauge->gauge.high = 100, gauge->gauge.segments = 10;
    // With ten segments for 0 to 100, 35 lights 3 and the half segment is cut off. 250 is stored
    // as 100, so no more than the ten segments light up.
    for (auto [set, stored, lit] : {std::tuple{35.0, 35.0, 3}, {100.0, 100.0, 10}, {250.0, 100.0, 10}}) {
        FIgad_set_value(f, 25, set);
        EXPECT_EQ(gauge->value, stored);
        EXPECT_EQ(gauge->gauge.lit, lit);
    }
    EXPECT_EQ(FIgad_set_increment(f, 24, 1), FI_ST_WRONG_TYPE);
    FIgad_set_increment(f, 23, -0.5);
    // The sign of an increment is dropped, and 0 below is replaced by 1.0, so a dial does not end
    // up with a step of nothing.
    EXPECT_EQ(fi_find_gadget(f, 23)->dial.increment, 0.5f);
    FIgad_set_increment(f, 23, 0);
    EXPECT_EQ(fi_find_gadget(f, 23)->dial.increment, 1.0f);
}

TEST_F(Gadgets, DeletedLabelsBecomeFreeAgain) {
    FI_form* f = make_form(1, 0, 0, 300, 300);
    f->next_free_label = 20;
    FIgad_new(f, FI_KIND_BUTTON, 12);
    FIgad_new(f, FI_KIND_BUTTON, 4);
    FIgad_delete(f, 12);
    EXPECT_EQ(f->next_free_label, 12);
    FIgad_delete(f, 4);
    // Deleting 12 lowers the mark from 20 to 12, but deleting 4 takes it only to 11. Small labels
    // can be used by name without being handed out as free ones.
    EXPECT_EQ(f->next_free_label, 11);
}

TEST_F(Gadgets, ResetLeavesGadgetFiveOfAnOrdinaryForm) {
    FI_form* f = make_form(1, 0, 0, 300, 300);
    FIgad_new(f, FI_KIND_TOGGLE, 5);
    FIgad_new(f, FI_KIND_TOGGLE, 12);
    FIgad_set_on(f, 5);
    FIgad_set_on(f, 12);
    // Label 0 resets the whole form. 5 keeps its value while 12, set in the same way, goes back to
    // 0.
    FIgad_reset(f, 0);
    EXPECT_EQ(fi_find_gadget(f, 5)->value, 1.0);
    EXPECT_EQ(fi_find_gadget(f, 12)->value, 0.0);
}

TEST_F(Gadgets, GroupSizeAndOriginApplyToMembers) {
    FI_form* f = make_form(1, 0, 0, 300, 300);
    FIgad_new(f, FI_KIND_GROUP, 20);
    FI_gadget_def a;
    a.x1 = 10, a.y1 = 10, a.x2 = 30, a.y2 = 20;
    FI_gadget_def b;
    b.x1 = 50, b.y1 = 40, b.x2 = 60, b.y2 = 70;
    FIgad_new(f, FI_KIND_BEVEL, 21);
    FIgad_define(f, 21, a);
    FIgad_new(f, FI_KIND_BEVEL, 22);
    FIgad_define(f, 22, b);
    FIgad_add_to_group(f, 21, 20);
    FIgad_add_to_group(f, 22, 20);
    int x = 0, y = 0, w = 0, h = 0;
    FIgad_get_origin(f, 20, x, y);
    FIgad_get_size(f, 20, w, h);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
    // A group's extent is the box around its members: 10 to 60 across and 10 to 70 down, so 50 by
    // 60.
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 60);
    FIgad_set_origin(f, 20, 100, 100);
    // The group moves from (10, 10) to (100, 100), so each member shifts by 90 and 50 becomes 140.
    // Distances between members are kept.
    EXPECT_EQ(fi_find_gadget(f, 22)->x1, 140.0f);
    FIgad_set_size(f, 20, 5, 6);
    // Setting a group's size gives each member that very size. It does not scale the members to
    // fit a box of 5 by 6.
    EXPECT_EQ(fi_find_gadget(f, 21)->x2 - fi_find_gadget(f, 21)->x1, 5.0f);
    EXPECT_EQ(fi_find_gadget(f, 22)->y2 - fi_find_gadget(f, 22)->y1, 6.0f);
}

TEST_F(Gadgets, ACheckBoxWithATallLabelReachesAboveItsBox) {
    FI_form* f = make_form(1, 0, 0, 300, 300);
    FI_gadget* c = add(f, FI_KIND_CHECK, 21, text_def(10, 100, 10, 100, "one\ntwo\nthree"));
    int x = 0, y = 0, w = 0, h = 0;
    FIgad_get_origin(f, 21, x, y);
    FIgad_get_size(f, 21, w, h);
    EXPECT_EQ(x, 10);
    EXPECT_LT(y, 100); // the label is centred on the box
    // The stored corner stays at the box, so the origin reported and y1 differ. Code that needs
    // the area covered has to ask for origin and size.
    EXPECT_EQ(c->y1, 100.0f);
    EXPECT_EQ(y + h, int(c->y2));
    EXPECT_GT(w, c->check.box);
}

TEST_F(Gadgets, DefaultScaleKeepsZeroHeightLinesOnly) {
    FI_form* f = make_form(1, 0, 0, 300, 300);
    FI_gadget_def d;
    d.x1 = 10, d.y1 = 10, d.x2 = 30, d.y2 = 10;
    FIgad_new(f, FI_KIND_LINE, 21);
    FIgad_define(f, 21, d);
    FIgad_new(f, FI_KIND_RECTANGLE, 22);
    FIgad_define(f, 22, d);
    // Twice a height of 0 is still 0. The line keeps that and stays flat, while the rectangle is
    // raised to 1 so that it does not vanish.
    FIgad_scale(f, 21, 2, 2);
    FIgad_scale(f, 22, 2, 2);
    EXPECT_EQ(fi_find_gadget(f, 21)->y2 - fi_find_gadget(f, 21)->y1, 0.0f);
    EXPECT_EQ(fi_find_gadget(f, 22)->y2 - fi_find_gadget(f, 22)->y1, 1.0f);
}

TEST_F(Gadgets, LabelLinesAndSymbolPatterns) {
    EXPECT_EQ(fi_count_lines("", nullptr, 0, 0), 0);
    EXPECT_EQ(fi_count_lines("one", nullptr, 0, 0), 1);
    EXPECT_EQ(fi_count_lines("one\ntwo", nullptr, 0, 0), 2);
    // A backslash before the line end joins the two lines into one, while the empty line in the
    // next case counts.
    EXPECT_EQ(fi_count_lines("one\\\ntwo", nullptr, 0, 0), 1);
    EXPECT_EQ(fi_count_lines("a\n\nb", nullptr, 0, 0), 3);
    EXPECT_EQ(fi_pattern_for(0.5, false), "10");
    // The share of ones comes near the fraction asked for: 0.3 gives one in four. For 0.05 the
    // pattern has one in fifteen, not one in twenty.
    EXPECT_EQ(fi_pattern_for(0.3, true), "0100");
    EXPECT_EQ(fi_pattern_for(0.05, true), "000000010000000");
    EXPECT_EQ(fi_pattern_for(0.0, false), "0");
    std::string r;
    EXPECT_EQ(fi_reverse_string("abc", r), 3);
    EXPECT_EQ(r, "cba");
    // Copies from offset 4 to the end, which is "ef", but returns 6, the length of the source and
    // not of the copy.
    EXPECT_EQ(fi_copy_tail("abcdef", r, 4), 6);
    EXPECT_EQ(r, "ef");
}

TEST_F(Gadgets, SymbolGlyphsComeFromTheSymbolFile) {
    FI_glyph glyph;
    glyph.character = sym_check_mark;
    std::string path;
    int font = 0;
    fi_lib().routines.find_symbol_file(path, "FIsym", font);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fi_read_symbol_glyph(path, glyph), 0);
    int advance = 0, cell = 0, left = 0, top = 0, width = 0, height = 0;
    ASSERT_EQ(winsys::Query_glyph_metrics(font, sym_check_mark, advance, cell, left, top, width, height), 0);
    EXPECT_GT(glyph.width, 0);
    // The glyph read from the file must have the same measures that the window system reports for
    // the font loaded from it.
    EXPECT_EQ(glyph.width, width);
    EXPECT_EQ(glyph.height, height);
    EXPECT_EQ(glyph.bitmap.size() % 2, 1u); // padded to even, plus one cleared byte
    glyph.character = 200;
    // A character the file does not have gives 1. The glyph still held the check mark, so it must
    // be emptied too, or the old bitmap would be drawn for the new character.
    EXPECT_EQ(fi_read_symbol_glyph(path, glyph), 1);
    EXPECT_FALSE(glyph.loaded());
}

} // namespace

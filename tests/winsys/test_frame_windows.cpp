/*
 * Drives the window table, the frame and its scroll range, and the pop-ups drawn in menu mode,
 * through calls that return 0 on success and -1 on refusal. Window number 0 is the frame, and the
 * windows opened here get numbers from 1 up. User actions are injected as mouse input and take
 * effect when messages are pumped; the tests then read the table, the canvas or the repaint,
 * iconic and gone events. Canvas size, scroll position and callbacks outlive a single call, so
 * tests that change them put them back before they end.
 */
#include "frame_fixture.hpp"
#include "winsys/small_caption.hpp"

namespace {

using namespace winsys;
using Frame = frame_test::Frame;

TEST_F(Frame, TheTableHoldsFortyWindowsAndReusesFreedNumbers) {
    std::vector<int> opened;
    // Starts at 1 because entry 0 already belongs to the frame, so window_limit - 1 opens fill the
    // table and the next one is refused with -1.
    for (int i = 1; i < window_limit; ++i) {
        int w = -1;
        ASSERT_EQ(Open_plain_window(0, 10 + i, 10, 60 + i, 60, w), 0);
        opened.push_back(w);
    }
    int extra = -1;
    EXPECT_EQ(Open_plain_window(0, 0, 0, 10, 10, extra), -1);
    // With the table full, this close leaves exactly one free entry, so the next open can only
    // succeed by taking the same number again.
    ASSERT_EQ(Close_window(opened[4]), 0);
    ASSERT_EQ(Open_plain_window(0, 0, 0, 10, 10, extra), 0);
    EXPECT_EQ(extra, opened[4]);
    // The frame's own number is refused: window 0 cannot be closed this way.
    EXPECT_EQ(Close_window(0), -1);
    EXPECT_TRUE(window_exists(64)); // 64 & 63 is the frame
    // 45 is below 64, so masking leaves it as it is, and no window holds that number.
    EXPECT_FALSE(window_exists(45));
    reset_window_table();
}

TEST_F(Frame, AWindowTheScreenRefusesFreesItsEntry) {
    int w = -1;
    // An inverted box cannot be made; the entry must not stay taken.
    EXPECT_EQ(Open_plain_window(0, 50, 50, 10, 10, w), -1);
    int next = -1;
    ASSERT_EQ(Open_plain_window(0, 10, 10, 50, 50, next), 0);
    // 1 is the first number after the frame. Had the refused open kept its entry, this window
    // would have received 2.
    EXPECT_EQ(next, 1);
}

TEST_F(Frame, OnlyAWindowDestroyedBehindTheProgramsBackPostsGone) {
    int a = -1, b = -1;
    ASSERT_EQ(Open_plain_window(0, 10, 10, 50, 50, a), 0);
    ASSERT_EQ(Open_plain_window(0, 60, 10, 90, 50, b), 0);
    ASSERT_EQ(Close_window(a), 0);
    std::int32_t gone = -1;
    // The program closed this window itself, so the queue must still be empty. This check also
    // ensures that the event taken further down can only concern b.
    EXPECT_EQ(Take_gone_event(gone), -1);
    // Read the handle while the entry is still filled; once the slot is released the record no
    // longer describes this window.
    const int handle = window_record(b)->handle;
    platform::destroy_window(handle);
    // Plays the part of the destroy notification. It has to find the entry from the handle alone,
    // free it and queue the window's number.
    release_slot_on_destroy(handle);
    ASSERT_EQ(Take_gone_event(gone), 0);
    EXPECT_EQ(gone, b);
    EXPECT_FALSE(window_exists(b));
}

TEST_F(Frame, RevealCountsOnceAndTitlesAreCut) {
    int w = -1;
    ASSERT_EQ(Open_caption_window(0, std::string(100, 't'), 10, 40, 209, 139, w), 0);
    // A title of 100 characters keeps its first 76.
    EXPECT_EQ(window_record(w)->title.size(), 76u);
    const int before = window_table_state().displayed_count;
    EXPECT_EQ(Reveal_window(w), 0);
    // A second reveal is refused and must leave displayed_count alone, which is why the count
    // rises by one and not by two.
    EXPECT_EQ(Reveal_window(w), -1);
    EXPECT_EQ(window_table_state().displayed_count, before + 1);
    // The caption window's outer box sits the sizing frame and the small caption above its client.
    const platform::Box outer = platform::window_outer(window_record(w)->handle);
    EXPECT_EQ(outer.x1, 10 - platform::Metrics::sizing_frame);
    // To the left only the sizing frame lies outside the client; above it come the frame and the
    // 11 rows of the caption.
    EXPECT_EQ(outer.y1, 40 - platform::Metrics::sizing_frame - 11);
    EXPECT_EQ(repaint_count(), 0); // the first showing posts no repaint
}

TEST_F(Frame, PlacingAWindowWhereItSaysItIsMovesNothingAlsoWhenScrolled) {
    const int w = open_view(100, 120, 399, 319);
    // Query_window_area and Place_window must treat the scroll offset in opposite ways. If just
    // one of them applied it, the second pass would shift the window by 32 rows, while the pass at
    // 0 would not show the mistake.
    for (int scroll : {0, 32}) {
        virtual_screen().scroll_y = scroll;
        int x1, y1, x2, y2;
        ASSERT_EQ(Query_window_area(w, x1, y1, x2, y2), 0);
        const platform::Box before = platform::window_outer(window_record(w)->handle);
        ASSERT_EQ(Place_window(w, x1, y1, x2, y2), 0);
        const platform::Box after = platform::window_outer(window_record(w)->handle);
        EXPECT_EQ(after.x1, before.x1);
        EXPECT_EQ(after.y1, before.y1);
        EXPECT_EQ(after.x2, before.x2);
        EXPECT_EQ(after.y2, before.y2);
    }
    // The area is given in scrolled coordinates, so the offset goes back to 0 before the result is
    // compared with the numbers the window was opened with.
    virtual_screen().scroll_y = 0;
    int x1, y1, x2, y2;
    Query_window_area(w, x1, y1, x2, y2);
    EXPECT_EQ(x1, 100);
    EXPECT_EQ(y1, 120);
    EXPECT_EQ(x2, 399);
    EXPECT_EQ(y2, 319);
}

TEST_F(Frame, DraggingABorderRepaintsOnceWhenReleasedWithTheWholeArea) {
    const int w = open_view(100, 120, 399, 319);
    // The repaint counts below hold only if nothing from opening the view is still waiting.
    settle();
    const platform::Box outer = platform::window_outer(window_record(w)->handle);
    // The press is on the last column and row of the outer box, its bottom right corner, so the
    // drag changes width and height together.
    platform::inject_button(0, true, outer.x2, outer.y2);
    platform::inject_mouse_move(outer.x2 + 30, outer.y2 + 20);
    Pump_messages();
    // A second move, pumped separately, shows that steps within the drag post nothing; the repaint
    // comes with the button's release.
    platform::inject_mouse_move(outer.x2 + 60, outer.y2 + 40);
    Pump_messages();
    EXPECT_EQ(repaint_count(), 0);
    platform::inject_button(0, false, outer.x2 + 60, outer.y2 + 40);
    Pump_messages();
    RepaintEvent e;
    ASSERT_EQ(Take_repaint_event(e), 0);
    EXPECT_EQ(e.window, w);
    EXPECT_TRUE(e.flags & repaint_resized);
    // The exposed area is the whole client, not just the added edge. The client was 300 x 200 (100
    // to 399, 120 to 319) and grew by 60 and 40, giving 360 x 240.
    EXPECT_EQ(e.ex1, 0);
    EXPECT_EQ(e.ey1, 0);
    EXPECT_EQ(e.ex2, 360);
    EXPECT_EQ(e.ey2, 240);
    // x1 and x2 are both inside the area, hence the + 1, whereas ex2 and ey2 above equal the full
    // size.
    EXPECT_EQ(e.x2 - e.x1 + 1, 360);
    EXPECT_EQ(Take_repaint_event(e), -1);
}

TEST_F(Frame, ABorderDragStopsAtTheWindowsSizeLimits) {
    const int w = open_view(100, 120, 399, 319);        // a client of 300 x 200
    ASSERT_EQ(Set_size_limits(w, 250, 150, 320, 0), 0); // no largest height
    settle();
    // Press, move and release are queued together and handled by one pump, so each call is a
    // complete drag.
    const auto drag = [](int x, int y, int dx, int dy) {
        platform::inject_button(0, true, x, y);
        platform::inject_mouse_move(x + dx, y + dy);
        platform::inject_button(0, false, x + dx, y + dy);
        Pump_messages();
    };
    // Gives left, top, width and height, queried anew at every call, so one comparison shows both
    // which edge moved and how far.
    const auto client = [w] {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        Query_window_area(w, x1, y1, x2, y2);
        return std::vector<int>({x1, y1, x2 - x1 + 1, y2 - y1 + 1});
    };
    platform::Box outer = platform::window_outer(window_record(w)->handle);
    // Half way down the side the press meets the left border and no corner. 300 - 200 would leave
    // 100 columns, so the width stops at 250; with the right edge fixed at 399, the left one ends
    // at 399 - 250 + 1 = 150.
    drag(outer.x1, (outer.y1 + outer.y2) / 2, 200, 0); // the left edge, far right
    EXPECT_EQ(client(), std::vector<int>({150, 120, 250, 200})) << "the right edge stays";
    // The borders have moved, so the box is read again before each drag; a press at the old place
    // would miss the edge.
    outer = platform::window_outer(window_record(w)->handle);
    // 200 - 150 would give 50 rows, under the least height, so it stops at 150 and the top stays
    // at 120.
    drag(outer.x1 + outer.width() / 2, outer.y2, 0, -150); // the bottom edge, far up
    EXPECT_EQ(client(), std::vector<int>({150, 120, 250, 150}));
    outer = platform::window_outer(window_record(w)->handle);
    // The width would be 250 + 200 = 450 and is held at 320. The height becomes 150 + 300 = 450,
    // since 0 means no limit.
    drag(outer.x2, outer.y2, 200, 300); // the corner, far out: only the width has a largest
    EXPECT_EQ(client(), std::vector<int>({150, 120, 320, 450}));
    ASSERT_EQ(Set_size_limits(w, 0, 0, 0, 0), 0); // no limits: down to what the borders allow
    outer = platform::window_outer(window_record(w)->handle);
    drag(outer.x2, outer.y2, -200, 0);
    // 320 - 200 = 120, which the earlier least width of 250 would have prevented.
    EXPECT_EQ(client()[2], 120);
}

TEST_F(Frame, MinimiseRestoreAndMaximiseAreReportedAndMaximiseStopsAboveTheStrip) {
    // Without fields there would be no strip, and the maximised height would not show that room is
    // kept for it.
    Set_field_count(4); // makes the strip
    const int w = open_view(100, 120, 399, 319);
    settle();
    // The user's minimise box posts an iconic event; the program's own calls do not.
    const platform::Box box = platform::window_outer(window_record(w)->handle);
    // The boxes sit at the right end of the caption, 11 columns apart. The outermost one, used
    // further down, is pressed 5 columns in from the frame; this one is its left neighbour.
    const int mx = box.x2 - platform::Metrics::sizing_frame - 11 - 5,
              my = box.y1 + platform::Metrics::sizing_frame + 5;
    platform::inject_button(0, true, mx, my);
    platform::inject_button(0, false, mx, my);
    Pump_messages();
    IconicEvent ic;
    ASSERT_EQ(Take_iconic_event(ic), 0);
    EXPECT_EQ(ic.window, w);
    EXPECT_EQ(ic.iconic, 1);
    int x1, y1, x2, y2;
    Query_window_area(w, x1, y1, x2, y2);
    EXPECT_EQ(x1, 100); // a minimised window answers with its restored area
    int ix = 0, iy = 0;
    Query_icon_position(w, ix, iy);
    // Pressing a little inside the icon's corner restores the window as a user would, which posts
    // the iconic event with 0 and a single repaint.
    platform::inject_button(0, true, ix + 3, iy + 3);
    platform::inject_button(0, false, ix + 3, iy + 3);
    Pump_messages();
    ASSERT_EQ(Take_iconic_event(ic), 0);
    EXPECT_EQ(ic.iconic, 0);
    EXPECT_EQ(repaint_count(), 1);
    // The same change made by program calls. The pump gives any event the chance to arrive before
    // the queue is found empty.
    ASSERT_EQ(Iconify_window(w, 0, 0), 0);
    ASSERT_EQ(Deiconify_window(w), 0);
    Pump_messages();
    EXPECT_EQ(Take_iconic_event(ic), -1);
    repaint_count();

    // The maximise box, as the user would press it.
    const platform::Box outer = platform::window_outer(window_record(w)->handle);
    const int bx = outer.x2 - platform::Metrics::sizing_frame - 5,
              by = outer.y1 + platform::Metrics::sizing_frame + 5;
    platform::inject_button(0, true, bx, by);
    platform::inject_button(0, false, bx, by);
    Pump_messages();
    Pump_messages();
    Query_window_area(w, x1, y1, x2, y2);
    // The client starts at column 0, so the side borders of a maximised window fall outside the
    // canvas.
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, small_caption_size); // the caption stays in view
    // The last client row is the one just above the strip.
    EXPECT_EQ(y2, platform::canvas_height() - 1 - strip_height());
    EXPECT_EQ(x2, platform::canvas_width() - 1);
    RepaintEvent e;
    ASSERT_EQ(Take_repaint_event(e), 0);
    EXPECT_TRUE(e.flags & repaint_resized);
}

TEST_F(Frame, TheSystemMenuOffersWhatTheWindowsStateAllows) {
    const int w = open_view(100, 120, 399, 319);
    // Rebuilds the menu at each call, so the answer reflects the window's state at that moment. A
    // command that is not in the list also counts as not enabled.
    auto enabled = [&](SystemCommand c) {
        for (const auto& e : update_small_system_menu(w))
            if (e.command == c) return e.enabled;
        return false;
    };
    EXPECT_TRUE(enabled(sc_move));
    EXPECT_TRUE(enabled(sc_size));
    EXPECT_TRUE(enabled(sc_minimise));
    EXPECT_TRUE(enabled(sc_maximise));
    EXPECT_FALSE(enabled(sc_restore));
    EXPECT_FALSE(enabled(sc_close)); // never closes an emulated window
    // Maximising turns the choices round: restore becomes possible, while moving and sizing are
    // withdrawn.
    platform::maximise_window(window_record(w)->handle, true, strip_height());
    EXPECT_TRUE(enabled(sc_restore));
    EXPECT_FALSE(enabled(sc_move));
    EXPECT_FALSE(enabled(sc_size));
    int thin = -1;
    ASSERT_EQ(Open_thin_caption_window(0, "Form", 500, 100, 700, 300, thin), 0);
    // A thin-caption window offers neither sizing nor maximising, even in its normal state.
    for (const auto& e : update_small_system_menu(thin)) {
        if (e.command == sc_size || e.command == sc_maximise) {
            EXPECT_FALSE(e.enabled);
        }
    }
}

TEST_F(Frame, AFullScreenWindowGetsTheBorderlessTopLevelUntilClosed) {
    int w = -1;
    ASSERT_EQ(Open_full_screen_window(0, w), 0);
    ASSERT_EQ(Reveal_window(w), 0);
    // The platform keeps one handle as its full-screen window. It is this window's once revealed
    // and must be 0 again after the close.
    EXPECT_EQ(platform::full_screen_window(), window_record(w)->handle);
    int x1, y1, x2, y2;
    Query_window_area(w, x1, y1, x2, y2);
    EXPECT_EQ(x2 - x1 + 1, Query_screen_width());
    ASSERT_EQ(Close_window(w), 0);
    EXPECT_EQ(platform::full_screen_window(), 0);
}

TEST_F(Frame, ReadingTheFrameOrASeeThroughWindowGivesWhatTheUserSees) {
    const int w = open_view(100, 120, 399, 319);
    int ww = 0, wh = 0;
    auto px = window_pixels(w, ww, wh);
    // px writes straight into the window's own picture; marking the area dirty is what makes the
    // new pixels count for the screen.
    std::fill(px.begin(), px.end(), 0x000000FFu);
    window_mark_dirty(w, 0, 0, ww, wh);
    int glass = -1;
    ASSERT_EQ(Open_see_through_window(0, 0, 0, 599, 499, glass), 0);
    ASSERT_EQ(Reveal_window(glass), 0);
    Pump_messages();
    // The right and bottom limits are not included: 150 to 152 by 150 to 151 is two pixels in one
    // row. The glass window starts at 0, 0, so these points lie inside the view, whose client
    // begins at 100, 120.
    const auto through = read_window_composite(glass, 150, 150, 152, 151);
    ASSERT_EQ(through.size(), 2u);
    EXPECT_EQ(through[0], 0x000000FFu); // the view under it
    const auto frame = read_window_composite(0, 150, 150, 151, 151);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0], 0x000000FFu);
    // A number with no window gives an empty result, not black pixels.
    EXPECT_TRUE(read_window_composite(45, 0, 0, 1, 1).empty());
}

TEST_F(Frame, SetIconPositionIsKeptOnTheScreen) {
    const int w = open_view(100, 120, 399, 319);
    ASSERT_EQ(Set_icon_position(w, -5, screen_max_y() + 50), 0);
    int x = 0, y = 0;
    ASSERT_EQ(Query_icon_position(w, x, y), 0);
    // A negative column comes back as -1, not 0, while a row below the screen is pulled up to the
    // last one.
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, screen_max_y());
}

TEST_F(Frame, ClosingTwoNestedPopupsRestoresEveryPixelAndPostsNoRepaint) {
    const int w = open_view(100, 120, 399, 319);
    int ww = 0, wh = 0;
    auto px = window_pixels(w, ww, wh);
    // Gives neighbouring pixels different values, so a background put back one column or row out
    // of place fails the comparison. With a single colour it would pass unnoticed.
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = std::uint32_t(i * 2654435761u) & 0x00FFFFFF;
    window_mark_dirty(w, 0, 0, ww, wh);
    settle();
    // Takes in both pop-ups and a margin around them. The second one reaches past the view's right
    // and bottom edges, so pixels of the view and of the frame both have to come back.
    const platform::Box area{50, 80, 500, 420};
    const auto before = platform::read_canvas(area);

    int zero = -1;
    ASSERT_EQ(Open_save_under_popup(0, 10, 10, 100, 100), -1); // not in the mode
    ASSERT_EQ(Enter_menu_mode(0, 24, zero), 0);
    ASSERT_EQ(Open_save_under_popup(0, 150, 150, 300, 300), 0);
    int pw = 0, ph = 0;
    // While a pop-up is open, window 0 stands for it, so this is the pop-up's picture and not the
    // frame's.
    auto p1 = window_pixels(0, pw, ph);
    std::fill(p1.begin(), p1.end(), 0x0000FF00u);
    window_mark_dirty(0, 0, 0, pw, ph);
    ASSERT_EQ(Open_save_under_popup(0, 250, 200, 450, 380), 0);
    // The picture must be fetched again after the second open, because number 0 now means the
    // newer pop-up.
    auto p2 = window_pixels(0, pw, ph);
    std::fill(p2.begin(), p2.end(), 0x00FF00FFu);
    window_mark_dirty(0, 0, 0, pw, ph);
    EXPECT_EQ(platform::mouse_capture(), window_record(0)->handle);
    EXPECT_NE(platform::read_canvas(area), before);
    // The mode cannot be left while a pop-up is still open.
    EXPECT_EQ(Leave_menu_mode(0), -1);

    // Pop-ups close newest first. Each close hands number 0 and the mouse capture back to the one
    // below, and the last one returns them to the frame.
    ASSERT_EQ(Close_save_under_popup(0), 0);
    EXPECT_EQ(platform::mouse_capture(), window_record(0)->handle); // the first pop-up again
    ASSERT_EQ(Close_save_under_popup(0), 0);
    EXPECT_EQ(platform::mouse_capture(), 0);
    EXPECT_EQ(window_record(0)->handle, window_table_state().frame_handle);
    EXPECT_EQ(Close_save_under_popup(0), -1);
    ASSERT_EQ(Leave_menu_mode(0), 0);
    Pump_messages();
    EXPECT_EQ(platform::read_canvas(area), before);
    EXPECT_EQ(repaint_count(), 0);
}

TEST_F(Frame, APopupPastTheScreenEdgeMovesBackOntoIt) {
    int zero = -1;
    ASSERT_EQ(Enter_menu_mode(0, 24, zero), 0);
    // The requested right edge lies 49 columns beyond screen_max_x, so the box has to shift left.
    ASSERT_EQ(Open_save_under_popup(0, screen_max_x() - 50, 10, screen_max_x() + 49, 60), 0);
    const platform::Box b = platform::window_outer(window_record(0)->handle);
    EXPECT_EQ(b.x1 + b.width(), screen_max_x());
    ASSERT_EQ(Close_save_under_popup(0), 0);
    ASSERT_EQ(Leave_menu_mode(0), 0);
}

TEST_F(Frame, AResizedFrameHasItsWindowsFittedBeforeItsScrollRangeIsSet) {
    const int w = open_view(100, 120, 399, 319);
    const int big = open_view(50, 50, 249, 199);
    platform::maximise_window(window_record(big)->handle, true, strip_height());
    const int full_w = platform::canvas_width(), full_h = platform::canvas_height();
    // The application moves its window into the new canvas when told of it.
    std::vector<std::pair<int, int>> told;
    // The callback runs while the new canvas size is being handled. At 600 x 500 it puts the
    // client at 300 to 599 less the border, so the outer edge ends on the last column.
    app_callbacks().frame_resized = [&](int width, int height) {
        told.emplace_back(width, height);
        Place_window(w, width - 300, 120, width - 1 - platform::Metrics::sizing_frame, 319);
    };
    platform::set_canvas_size(600, 500);
    Pump_messages();
    settle();
    // The callback refers to locals of this test, so it must be removed before they go out of
    // scope.
    app_callbacks().frame_resized = nullptr;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], (std::pair{600, 500}));
    EXPECT_EQ(virtual_screen().scroll_max_x, 0) << "the window was moved inside before the bars were set";
    // A maximised window covers the new canvas above the strip.
    const platform::Box c = client_of(big);
    EXPECT_EQ(c.x2, 600 - 1);
    EXPECT_EQ(c.y2, 500 - 1 - strip_height());
    // Later tests count on the full canvas, so the size saved above is put back.
    platform::set_canvas_size(full_w, full_h);
    settle();
}

// The scroll range of a restored frame follows its windows: one opened, moved or grown past the
// frame's edge after the frame took its size can be scrolled to. A range that shrinks stays where
// the frame is scrolled to until the user scrolls back.
TEST_F(Frame, TheScrollRangeFollowsWindowsThatOpenMoveAndGrow) {
    const int full_w = platform::canvas_width(), full_h = platform::canvas_height();
    const int inside = open_view(100, 100, 399, 300);
    platform::set_canvas_size(800, 600);
    Pump_messages();
    settle();
    ASSERT_EQ(virtual_screen().scroll_max_y, 0);
    ASSERT_EQ(virtual_screen().scroll_max_x, 0);
    // One past the last row of the outer box, that is, the canvas height needed to show the whole
    // window without scrolling.
    const auto bottom = [](int w) { return platform::window_outer(window_record(w)->handle).y2 + 1; };
    const auto right = [](int w) { return platform::window_outer(window_record(w)->handle).x2 + 1; };

    const int opened = open_view(100, 500, 399, 650);
    Pump_messages();
    // The client's last row alone gives 650 + 1 - 600 = 51 rows of scrolling, and the lower border
    // adds to that.
    EXPECT_EQ(virtual_screen().scroll_max_y, bottom(opened) - 600) << "a window opened past the edge";
    ASSERT_EQ(Place_window(opened, 100, 520, 399, 700), 0);
    Pump_messages();
    EXPECT_EQ(virtual_screen().scroll_max_y, bottom(opened) - 600) << "moved further and grown";
    ASSERT_EQ(Place_window(inside, 600, 100, 899, 300), 0);
    Pump_messages();
    // Across, the client needs 899 + 1 - 800 = 100 columns, plus the right border.
    EXPECT_EQ(virtual_screen().scroll_max_x, right(inside) - 800) << "moved past the right edge";

    scroll_vertical(platform::ScrollCode::page_down, 0);
    // The end code finishes a scroll action; it does not jump to the bottom. The single page
    // before it already reached the limit.
    scroll_vertical(platform::ScrollCode::end, 0);
    const int scrolled = virtual_screen().scroll_y;
    ASSERT_EQ(scrolled, virtual_screen().scroll_max_y);
    // The window that needed the range is gone, but cutting the range at once would pull the
    // picture up, so it is held at the current position.
    ASSERT_EQ(Close_window(opened), 0);
    Pump_messages();
    EXPECT_EQ(virtual_screen().scroll_y, scrolled) << "nothing moves under the user";
    EXPECT_EQ(virtual_screen().scroll_max_y, scrolled);
    // Back at 0 nothing holds the range any longer. The remaining window ends near row 300, well
    // inside the 600, so the range falls to 0.
    scroll_vertical(platform::ScrollCode::thumb, 0);
    scroll_vertical(platform::ScrollCode::end, 0);
    Pump_messages();
    EXPECT_EQ(virtual_screen().scroll_max_y, 0) << "back at the top, the range is the windows' again";
    Close_window(inside);
    platform::set_canvas_size(full_w, full_h);
    settle();
}

TEST_F(Frame, ScrollingARestoredFrameRepaintsWhatItUncovers) {
    const int w = open_view(100, 600, 399, 700);
    const int full_w = platform::canvas_width(), full_h = platform::canvas_height();
    platform::set_canvas_size(800, 600);
    Pump_messages();
    settle();
    // It scrolls down as far as the window reaches, and not across, where it fits.
    EXPECT_EQ(virtual_screen().scroll_max_x, 0);
    EXPECT_EQ(virtual_screen().scroll_max_y, platform::window_outer(window_record(w)->handle).y2 + 1 - 600);
    scroll_vertical(platform::ScrollCode::line_down, 0);
    scroll_vertical(platform::ScrollCode::line_down, 0);
    scroll_vertical(platform::ScrollCode::end, 0);
    // Two line steps make 32, so one step is 16 rows.
    EXPECT_EQ(virtual_screen().scroll_y, 32);
    RepaintEvent e;
    ASSERT_EQ(Take_repaint_event(e), 0);
    // The client began at row 600, just under a canvas whose last row is 599. Scrolling by 32
    // brings its top rows into view, and both steps together leave a single repaint.
    EXPECT_EQ(e.window, w);
    EXPECT_EQ(Take_repaint_event(e), -1);
    // Its virtual place stays; the screen place moved up by the scroll.
    int x1, y1, x2, y2;
    Query_window_area(w, x1, y1, x2, y2);
    EXPECT_EQ(y1, 600);
    // Positions outside the range are held at its ends: -5 becomes 0, and paging down stops at the
    // maximum.
    scroll_vertical(platform::ScrollCode::thumb, -5);
    EXPECT_EQ(virtual_screen().scroll_y, 0);
    scroll_vertical(platform::ScrollCode::page_down, 0);
    scroll_vertical(platform::ScrollCode::page_down, 0);
    EXPECT_EQ(virtual_screen().scroll_y, virtual_screen().scroll_max_y);
    reset_virtual_screen();
    EXPECT_EQ(virtual_screen().scroll_y, 0);
    Query_window_area(w, x1, y1, x2, y2);
    EXPECT_EQ(y1, 600);
    // client_of gives the place on the screen, which equals the virtual 600 only when the reset
    // has also moved the window back down.
    EXPECT_EQ(client_of(w).y1, 600);
    platform::set_canvas_size(full_w, full_h);
    settle();
}

} // namespace

namespace {

TEST_F(Frame, LookupsBetweenWindowNumbersScreenWindowsAndDrawingContexts) {
    const int w = open_view(100, 120, 399, 319);
    const int handle = Hwnd_of_window(w);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(handle, window_record(w)->handle);
    // For example, window 1 is also reached as 65, since 65 & 63 is 1.
    EXPECT_EQ(Hwnd_of_window(w + 64), handle); // numbers are masked
    EXPECT_EQ(Window_of_hwnd(handle), w);
    EXPECT_EQ(Window_of_hwnd(Hwnd_of_window(0)), 0);

    const auto dc = Dc_of_window(w);
    ASSERT_TRUE(dc.has_value());
    EXPECT_EQ(dc->window, w);
    EXPECT_EQ(dc->handle, handle);
    EXPECT_EQ(dc->bits_per_pixel, 24);
    const auto same = Dc_of_hwnd(handle);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->window, w);

    ASSERT_EQ(Close_window(w), 0);
    // After the close, lookups fail in both directions: the number gives handle 0, and the old
    // handle kept in the local gives -1.
    EXPECT_EQ(Hwnd_of_window(w), 0);
    EXPECT_FALSE(Dc_of_window(w).has_value());
    EXPECT_EQ(Window_of_hwnd(handle), -1);
    EXPECT_FALSE(Dc_of_hwnd(handle).has_value());
    EXPECT_FALSE(Dc_of_window(45).has_value());
}

/// The pixel at (x, y) of a Read_window_bits buffer (blue, green, red, 0) as 0x00BBGGRR.
std::uint32_t bits_pixel(const std::vector<std::uint8_t>& bits, int width, int x, int y) {
    // Four bytes per pixel and no padding between rows, with row 0 at the top. In a buffer one
    // pixel wide, row 150 starts at byte 600.
    const std::size_t k = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    // Swaps the byte order: stored bytes 0, 0, 255, 0 are pure red and become 0x000000FF, the form
    // in which the windows are filled.
    return std::uint32_t(bits[k + 2]) | std::uint32_t(bits[k + 1]) << 8 | std::uint32_t(bits[k]) << 16;
}

TEST_F(Frame, ReadingTheBitsOfTheFrameGivesTheWindowsOverItAndTheStrip) {
    ASSERT_EQ(Set_field_count(4), 0);
    Layout_message_fields();
    ASSERT_EQ(Set_field_text(2, justify_left, "Strip text"), 0);
    int fw = 0, fh = 0;
    auto frame = window_pixels(0, fw, fh);
    // A colour used nowhere else here, so any other value read in the frame's area must come from
    // something lying over it.
    std::fill(frame.begin(), frame.end(), 0x00123456u);
    window_mark_dirty(0, 0, 0, fw, fh);
    const int w = open_view(100, 120, 399, 319);
    int ww = 0, wh = 0;
    auto px = window_pixels(w, ww, wh);
    std::fill(px.begin(), px.end(), 0x000000FFu);
    window_mark_dirty(w, 0, 0, ww, wh);
    Pump_messages();

    // A column from inside the view down through the strip at the bottom of the canvas.
    const int top = 200, bottom = fh - 1;
    std::int64_t size = 0;
    ASSERT_EQ(Query_bits_size(0, 150, top, 150, bottom, size), 0);
    std::vector<std::uint8_t> bits(std::size_t(size), 0xEE);
    // Both ends count here, so 150 to 150 is a column one pixel wide. Its row 0 is canvas row 200,
    // inside the view; row 150 is canvas row 350, below the view's last client row, 319.
    ASSERT_EQ(Read_window_bits(0, 0, 150, top, 150, bottom, bits), 0);
    EXPECT_EQ(bits_pixel(bits, 1, 0, 0), 0x000000FFu) << "the view over the frame";
    EXPECT_EQ(bits_pixel(bits, 1, 0, 150), 0x00123456u) << "the frame's own picture";
    ASSERT_GT(strip_height(), 0);
    bool strip_seen = false;
    // One differing pixel is enough, since the test does not depend on the strip's colours or on
    // where its text falls in this column.
    for (int y = bottom - strip_height() + 1; y <= bottom; ++y)
        strip_seen |= bits_pixel(bits, 1, 0, y - top) != 0x00123456u;
    EXPECT_TRUE(strip_seen) << "the strip covers the bottom rows";

    // A plain view reads its own buffer, whatever lies over it.
    int glass = -1;
    ASSERT_EQ(Open_see_through_window(0, 0, 0, 599, 499, glass), 0);
    ASSERT_EQ(Reveal_window(glass), 0);
    int gw = 0, gh = 0;
    auto gp = window_pixels(glass, gw, gh);
    std::fill(gp.begin(), gp.end(), 0x0000FF00u);
    window_mark_dirty(glass, 0, 0, gw, gh);
    Pump_messages();
    std::vector<std::uint8_t> one(4);
    // The coordinates are the window's own: 10, 10 is at 110, 130 on the screen, under the green
    // window, yet the view's red is read.
    ASSERT_EQ(Read_window_bits(w, 0, 10, 10, 10, 10, one), 0);
    EXPECT_EQ(bits_pixel(one, 1, 0, 0), 0x000000FFu);
    // A see-through window reads what shows through it, not its own buffer.
    ASSERT_EQ(Read_window_bits(glass, 0, 150, 150, 150, 150, one), 0);
    EXPECT_NE(bits_pixel(one, 1, 0, 0), 0x0000FF00u);
    // The same single pixel by both routes: the bits call includes its last column and row, while
    // the composite call stops before 151.
    EXPECT_EQ(bits_pixel(one, 1, 0, 0), read_window_composite(glass, 150, 150, 151, 151).at(0));
}

TEST_F(Frame, APopupLeavesTheFramesPenAndItsSavedCopiesAsTheyWere) {
    // Builds three distinct levels, weights 2 and 3 saved and 4 in use, so that a lost, added or
    // swapped copy shows up in the checks at the end.
    ASSERT_EQ(Set_line_weight(0, 2), 0);
    ASSERT_EQ(Push_pen_state(0), 0);
    ASSERT_EQ(Set_line_weight(0, 3), 0);
    ASSERT_EQ(Push_pen_state(0), 0);
    ASSERT_EQ(Set_line_weight(0, 4), 0);
    ASSERT_EQ(Move_pen(0, 7, 9), 0);

    int zero = -1;
    ASSERT_EQ(Enter_menu_mode(0, 24, zero), 0);
    ASSERT_EQ(Open_save_under_popup(0, 150, 150, 300, 300), 0);
    EXPECT_EQ(pen_state(0).line_weight, 0) << "the pop-up starts with a fresh pen";
    EXPECT_EQ(saved_pen_count(0), 0);
    EXPECT_EQ(Pop_pen_state(0), -1) << "the frame's copies are not the pop-up's";
    // This copy is deliberately left in place when the pop-up closes. It must vanish with the
    // pop-up, or the frame would count three saved copies and pop the wrong one first.
    ASSERT_EQ(Push_pen_state(0), 0);
    ASSERT_EQ(Set_line_weight(0, 9), 0);
    ASSERT_EQ(Close_save_under_popup(0), 0);
    ASSERT_EQ(Leave_menu_mode(0), 0);

    EXPECT_EQ(pen_state(0).line_weight, 4);
    EXPECT_EQ(pen_state(0).cur_x, 7);
    EXPECT_EQ(pen_state(0).cur_y, 9);
    ASSERT_EQ(saved_pen_count(0), 2);
    // Copies come back last in, first out: 3, then 2.
    ASSERT_EQ(Pop_pen_state(0), 0);
    EXPECT_EQ(pen_state(0).line_weight, 3);
    ASSERT_EQ(Pop_pen_state(0), 0);
    EXPECT_EQ(pen_state(0).line_weight, 2);
}

} // namespace

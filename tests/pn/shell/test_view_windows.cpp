#include <gtest/gtest.h>

#include <string>

#include "platform/clipboard.hpp"
#include "platform/menus.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shell/commands.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/shell/view_windows.hpp"
#include "winsys/frame_fixture.hpp"

namespace {

using namespace winsys;

class ViewWindows : public frame_test::Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        reset_view_windows();
        reset_main_loop();
        view_table_reset();
        view_tables().count = view_table_size;
    }
    void TearDown() override {
        for (int n = 0; n < view_table_size; ++n)
            if (view_at(n).window > 0) Close_window(view_at(n).window);
        view_table_reset();
        reset_view_windows();
    }
    void open_views() {
        for (int n = 0; n < view_table_size; ++n)
            view_at(n).window = open_view(10 + 30 * n, 40, 200 + 30 * n, 200);
    }
};

TEST_F(ViewWindows, TileRestoresAndPlacesEveryViewAtItsDefaultBox) {
    open_views();
    Iconify_window(view_at(view_plan).window, 0, 0);
    ASSERT_EQ(view_is_iconic(view_at(view_plan).window), 1);
    EXPECT_EQ(tile_windows(0), 1);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(Query_window_area(0, x1, y1, x2, y2), 0);
    pn::settings_record layout;
    pn::settings_default_windows(layout, x2 - x1 + 1, y2 - y1 + 1);
    EXPECT_EQ(view_is_iconic(view_at(view_plan).window), 0);
    const int order[] = {pn::settings_main, pn::settings_plan, pn::settings_elev};
    for (int n = 0; n < view_table_size; ++n) {
        const pn::window_settings& ws = layout.windows[order[n]];
        // The settings' box is the window's outer box: its client area lies inside, below the caption.
        int cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
        ASSERT_EQ(Query_window_area(view_at(n).window, cx1, cy1, cx2, cy2), 0);
        EXPECT_GE(cx1, ws.x) << n;
        EXPECT_LE(cx1, ws.x + 8) << n;
        EXPECT_GE(cy1, ws.y) << n;
        EXPECT_LE(cy1, ws.y + 30) << n;
        EXPECT_LE(cx2, ws.x + ws.width - 1) << n;
        EXPECT_LE(cy2, ws.y + ws.height - 1) << n;
    }
}

TEST_F(ViewWindows, TheViewsFollowTheFrameAndTheFileKeepsTheLayoutItHad) {
    open_views();
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(Query_window_area(0, x1, y1, x2, y2), 0);
    const int W = x2 - x1 + 1, H = y2 - y1 + 1;
    // The file's layout came from a larger frame; fitted to this one at start.
    pn::settings_record kept, fitted;
    pn::settings_default_windows(kept, W + 400, H + 300);
    fitted = kept;
    pn::settings_fit_windows(fitted, W, H);
    tile_windows(0);
    set_layout_canvas(W, H, kept, fitted);
    const int views[] = {view_at(view_main).window, view_at(view_plan).window, view_at(view_elevation).window,
                         0, 0};
    const auto captured = [&] {
        pn::settings_record r = fitted;
        pn::settings_capture_windows(r, views);
        return r;
    };
    // The frame shrinks: the views take the default layout of the smaller canvas.
    pn::settings_record live = fitted;
    frame_canvas_resized(live, W - 200, H - 150);
    pn::settings_record smaller;
    pn::settings_default_windows(smaller, W - 200, H - 150);
    for (int n : {pn::settings_main, pn::settings_plan, pn::settings_elev}) {
        pn::window_settings ws;
        ASSERT_TRUE(pn::window_capture_geometry(ws, views[n]));
        EXPECT_EQ(ws.x, smaller.windows[n].x) << n;
        EXPECT_EQ(ws.width, smaller.windows[n].width) << n;
        EXPECT_EQ(ws.height, smaller.windows[n].height) << n;
    }
    // Nothing was moved by hand: the file gets the layout it had.
    pn::settings_record r = captured();
    r.windows[pn::settings_textwin] = smaller.windows[pn::settings_textwin];
    r.windows[pn::settings_posform] = smaller.windows[pn::settings_posform];
    keep_fitted_layout(r);
    EXPECT_EQ(r.windows[pn::settings_plan].x, kept.windows[pn::settings_plan].x);
    EXPECT_EQ(r.windows[pn::settings_main].width, kept.windows[pn::settings_main].width);
    // A view moved by hand is the layout from then on.
    const pn::window_settings& plan = smaller.windows[pn::settings_plan];
    Place_window(views[pn::settings_plan], plan.x - 30, plan.y, plan.x - 30 + plan.width - 1,
                 plan.y + plan.height - 1);
    r = captured();
    r.windows[pn::settings_textwin] = smaller.windows[pn::settings_textwin];
    r.windows[pn::settings_posform] = smaller.windows[pn::settings_posform];
    keep_fitted_layout(r);
    EXPECT_EQ(r.windows[pn::settings_plan].x, plan.x - 30);
}

// A frame wider than the screen lays its windows out on the screen, the part of its canvas that the
// screen-sized virtual screen covers, as a smaller frame lays them out on its canvas: none stands
// past the screen's edge, where forms are pushed back over the main view. A smaller frame then
// gets the default layout of its canvas again.
TEST_F(ViewWindows, AFrameWiderThanTheScreenLaysItsWindowsOutOnTheScreen) {
    open_views();
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(Query_window_area(0, x1, y1, x2, y2), 0);
    const int W = x2 - x1 + 1, H = y2 - y1 + 1;
    ASSERT_EQ(W, screen_max_x() + 1);
    pn::settings_record kept;
    pn::settings_default_windows(kept, W, H);
    tile_windows(0);
    set_layout_canvas(W, H, kept, kept);
    const int views[] = {view_at(view_main).window, view_at(view_plan).window,
                         view_at(view_elevation).window};
    const auto expect_layout = [&](int width, int height, const char* what) {
        pn::settings_record expected;
        pn::settings_default_windows(expected, width, height);
        for (int n : {pn::settings_main, pn::settings_plan, pn::settings_elev}) {
            pn::window_settings ws;
            ASSERT_TRUE(pn::window_capture_geometry(ws, views[n]));
            EXPECT_EQ(ws.x, expected.windows[n].x) << what << ", window " << n;
            EXPECT_EQ(ws.width, expected.windows[n].width) << what << ", window " << n;
            EXPECT_EQ(ws.height, expected.windows[n].height) << what << ", window " << n;
            EXPECT_LE(ws.x + ws.width, screen_max_x() + 1) << what << ", window " << n;
        }
    };
    pn::settings_record live = kept;
    frame_canvas_resized(live, W + 300, H - 100);
    expect_layout(W, H - 100, "wider than the screen");
    frame_canvas_resized(live, W - 250, H - 150);
    expect_layout(W - 250, H - 150, "smaller again");
}

// The layout at a size is the kept layout fitted to that size, whatever sizes the frame passed
// through: a frame shrunk to almost nothing and grown again gets back the layout it had, the default
// one or one the user arranged, and a tiny frame gives every view its smallest size.
TEST_F(ViewWindows, AFrameShrunkToAlmostNothingAndGrownAgainGetsBackItsLayout) {
    open_views();
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(Query_window_area(0, x1, y1, x2, y2), 0);
    const int W = x2 - x1 + 1, H = y2 - y1 + 1;
    const int views[] = {view_at(view_main).window, view_at(view_plan).window,
                         view_at(view_elevation).window};
    const auto expect_at = [&](const pn::settings_record& expected, const std::string& what) {
        for (int n : {pn::settings_main, pn::settings_plan, pn::settings_elev}) {
            pn::window_settings ws;
            ASSERT_TRUE(pn::window_capture_geometry(ws, views[n]));
            const pn::window_settings& e = expected.windows[n];
            EXPECT_TRUE(ws.x == e.x && ws.y == e.y && ws.width == e.width && ws.height == e.height)
                << what << ", window " << n << ": " << ws.x << "," << ws.y << " " << ws.width << "x"
                << ws.height << " where the layout has " << e.x << "," << e.y << " " << e.width << "x"
                << e.height;
            EXPECT_GE(ws.width, 50) << what << ", window " << n;
            EXPECT_GE(ws.height, 50) << what << ", window " << n;
        }
    };
    const std::pair<int, int> sizes[] = {{W, H},   {300, 120},        {W, H}, {600, 340},
                                         {40, 30}, {W - 100, H - 50}, {W, H}};
    // The default layout, kept from the start.
    pn::settings_record kept;
    pn::settings_default_windows(kept, W, H);
    tile_windows(0);
    set_layout_canvas(W, H, kept, kept);
    pn::settings_record live = kept;
    for (const auto& [w, h] : sizes) {
        frame_canvas_resized(live, w, h);
        pn::settings_record expected;
        pn::settings_default_windows(expected, w, h);
        expect_at(expected, "default layout at " + std::to_string(w) + "x" + std::to_string(h));
    }
    // The plan view moved down and narrowed by hand: that arrangement comes back at the frame's size.
    frame_canvas_resized(live, W, H);
    pn::settings_record arranged = live;
    pn::window_settings& plan = arranged.windows[pn::settings_plan];
    plan.y += 20;
    plan.width -= 60;
    plan.height -= 20;
    Place_window(views[pn::settings_plan], plan.x, plan.y, plan.x + plan.width - 1, plan.y + plan.height - 1);
    for (const auto& [w, h] : sizes) {
        frame_canvas_resized(live, w, h);
        pn::settings_record expected = arranged;
        pn::settings_refit_windows(expected, W, H, w, h);
        expect_at(expected, "arranged layout at " + std::to_string(w) + "x" + std::to_string(h));
    }
    expect_at(arranged, "the arrangement at the frame's size");
}

// A view maximised in the frame is kept at the box it is restored to, so that the next start opens
// the layout rather than one view over all the others.
TEST_F(ViewWindows, AViewMaximisedInTheFrameIsKeptAtItsRestoredBox) {
    open_views();
    tile_windows(0);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(Query_window_area(0, x1, y1, x2, y2), 0);
    pn::settings_record r;
    pn::settings_default_windows(r, x2 - x1 + 1, y2 - y1 + 1);
    const pn::window_settings before = r.windows[pn::settings_main];
    const int main_window = view_at(view_main).window;
    platform::maximise_window(Hwnd_of_window(main_window), true, 0);
    ASSERT_TRUE(platform::window_maximised(Hwnd_of_window(main_window)));
    const int windows[] = {main_window, view_at(view_plan).window, view_at(view_elevation).window, 0, 0};
    pn::settings_capture_windows(r, windows);
    const pn::window_settings& kept = r.windows[pn::settings_main];
    EXPECT_EQ(kept.x, before.x);
    EXPECT_EQ(kept.y, before.y);
    EXPECT_EQ(kept.width, before.width);
    EXPECT_EQ(kept.height, before.height);
    pn::settings_record probe = r;
    EXPECT_EQ(pn::settings_clamp_windows(probe), 0) << "the kept layout is read back as it is";
}

TEST_F(ViewWindows, TheExitShowsTheWaitPointerOverEveryViewButNotOverTheFrame) {
    open_views();
    // The plan view was never made: its number 0 names the frame, which keeps its arrow.
    Close_window(view_at(view_plan).window);
    view_at(view_plan).window = 0;
    busy_pointer_over_program_windows();
    for (int n : {view_main, view_elevation}) {
        const WindowRecord* r = window_record(view_at(n).window);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->has_pointer_shape) << n;
        EXPECT_EQ(r->pointer_shape, platform::Cursor::wait) << n;
    }
    EXPECT_FALSE(window_record(0)->has_pointer_shape);
}

TEST_F(ViewWindows, ShowingAWindowThatDoesNotExistChangesNothing) {
    EXPECT_EQ(cmd_show_window(0), 0);
    EXPECT_EQ(cmd_show_window(5), 0);
    EXPECT_EQ(cmd_show_window(shown_textwin), 0);
    open_views();
    Iconify_window(view_at(view_elevation).window, 0, 0);
    EXPECT_EQ(cmd_show_window(shown_elevation), 1);
    EXPECT_EQ(view_is_iconic(view_at(view_elevation).window), 0);
}

TEST_F(ViewWindows, CopiesOfTheMainViewAndTheFrameReachTheClipboard) {
    EXPECT_EQ(cmd_copy_to_clipboard(0), 0); // no main view yet
    open_views();
    EXPECT_EQ(cmd_copy_to_clipboard(0), 1);
    EXPECT_TRUE(platform::clipboard_has_image());
    platform::put_clipboard_text("x");
    EXPECT_EQ(cmd_copy_to_clipboard(1), 1);
    EXPECT_TRUE(platform::clipboard_has_image());
}

TEST_F(ViewWindows, ViewMenuChecksFollowTheState) {
    ASSERT_TRUE(platform::build_menu_bar(menu_bar_rows()));
    const int wireframe = menu_id_base + 24, stereo = menu_id_base + 37, texture = menu_id_base + 61,
              refresh = menu_id_base + 63;
    view_at(view_main).view_flags |= view_display::shaded;
    gl_caps().stereo_format = 0;
    view_window_settings().textures_disabled = true;
    menu_update_checks(menu_view);
    EXPECT_FALSE(platform::menu_item_checked(wireframe));
    EXPECT_FALSE(platform::menu_item_enabled(stereo));
    EXPECT_FALSE(platform::menu_item_enabled(texture));
    EXPECT_TRUE(platform::menu_item_checked(refresh));

    view_at(view_main).view_flags &= ~view_display::shaded;
    gl_caps().stereo_format = 3;
    camera_globals().stereo_mode = 1;
    view_window_settings().textures_disabled = false;
    cmd_update_on_refresh(0);
    menu_update_checks(menu_view);
    EXPECT_TRUE(platform::menu_item_checked(wireframe));
    EXPECT_TRUE(platform::menu_item_enabled(stereo));
    EXPECT_TRUE(platform::menu_item_checked(stereo));
    EXPECT_TRUE(platform::menu_item_enabled(texture));
    EXPECT_FALSE(platform::menu_item_checked(refresh));
    gl_caps().stereo_format = 0;
    camera_globals().stereo_mode = 0;
}

TEST_F(ViewWindows, EditingATagGreysAllButTheTextCommands) {
    ASSERT_TRUE(platform::build_menu_bar(menu_bar_rows()));
    menu_bar_enable_edit(false);
    EXPECT_FALSE(platform::menu_item_enabled(menu_id_base + 8));  // Exit
    EXPECT_FALSE(platform::menu_item_enabled(menu_id_base + 9));  // Copy Main View
    EXPECT_FALSE(platform::menu_item_enabled(menu_id_base + 14)); // Find Object
    EXPECT_TRUE(platform::menu_item_enabled(menu_id_base + 11));  // Copy Text
    menu_bar_enable_edit(true);
    EXPECT_TRUE(platform::menu_item_enabled(menu_id_base + 8));
}

} // namespace

namespace {

TEST_F(ViewWindows, AResizedViewKeepsItsConeAngle) {
    open_views();
    view_record& m = view_at(view_main);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(Query_window_area(m.window, x1, y1, x2, y2), 0);
    m.width = x2 - x1 + 1;
    m.height = y2 - y1 + 1;
    m.screen_dist = 3.0 * m.width;
    const double ratio = m.screen_dist / m.width;
    const int old_width = m.width;
    ASSERT_EQ(Place_window(m.window, 10, 40, 330, 260), 0);
    settle();
    ASSERT_EQ(Query_window_area(m.window, x1, y1, x2, y2), 0);
    RepaintEvent r;
    r.window = m.window;
    r.x1 = x1;
    r.y1 = y1;
    r.x2 = x2;
    r.y2 = y2;
    r.ex2 = x2 - x1 + 1;
    r.ey2 = y2 - y1 + 1;
    r.flags = repaint_always | repaint_resized;
    ASSERT_EQ(queue_repaint_event(r), 0);
    view_refresh_event();
    EXPECT_EQ(m.width, x2 - x1 + 1);
    EXPECT_NE(m.width, old_width);
    EXPECT_DOUBLE_EQ(m.screen_dist / m.width, ratio);
    // A refresh of a window that is no view is dropped.
    r.window = 0;
    queue_repaint_event(r);
    view_refresh_event();
    RepaintEvent left;
    EXPECT_NE(Peek_repaint_event(left), 0);
}

} // namespace

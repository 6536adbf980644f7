// Three view records on real windows of the offscreen frame: the main view in perspective from the
// south, the plan view looking down and the elevation view looking north, all at the origin.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pn/render/camera.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/overlay.hpp"
#include "pn/views/view_hooks.hpp"
#include "rdzeps/zeps_element.hpp"
#include "winsys/frame_fixture.hpp"
#include "winsys/pen.hpp"

namespace views_test {

// Gives view tests a known start: SetUp clears state left by earlier tests, fills three records,
// derives their cameras and stores a blank picture for each, and TearDown undoes it. Derived
// fixtures call Views::SetUp first and then install their own hooks, because it empties the hook
// tables. A test can take pixels before and after drawing and count the differences with changed.
inline constexpr int view_size = 200;

class Views : public frame_test::Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        pn::view_input_reset();
        overlay_reset();
        views_hooks_table() = {};
        highlight_hooks_table() = {};
        zeps_set_origin({});
        view_table_reset();
        for (int n = 0; n < 3; ++n) {
            view_record& v = view_at(n);
            // The corners are inclusive, hence the - 1: view 0 covers x 20 to 219 and view 1
            // starts at 240, so the windows never overlap.
            v.window = open_view(20 + n * 220, 20, 20 + n * 220 + view_size - 1, 20 + view_size - 1);
            v.width = v.height = view_size;
            // With the eye 100 units from the target, a screen distance of 100 makes one unit at
            // the target's depth one pixel.
            v.screen_dist = 100;
            v.target = {0, 0, 0};
        }
        view_record& m = view_at(view_main);
        m.perspective = 1;
        m.eye = {0, -100, 0};
        m.up = {0, 0, 1};
        view_record& p = view_at(view_plan);
        p.eye = {0, 0, 100};
        // This view looks along -z, so up has to be y; z would be parallel to the line of sight.
        p.up = {0, 1, 0};
        p.view_flags = view_display::plan;
        view_record& e = view_at(view_elevation);
        e.eye = {0, -100, 0};
        e.up = {0, 0, 1};
        e.view_flags = view_display::elevation;
        for (int n = 0; n < 3; ++n)
            view_setup_camera(view_at(n));
        view_tables().count = 3;
        for (int n = 0; n < 3; ++n)
            keep_blank_picture(view_at(n));
    }
    void TearDown() override {
        for (int n = 0; n < 3; ++n) {
            // The image is dropped while the window it belongs to is still open.
            view_forget_image(view_at(n));
            winsys::Close_window(view_at(n).window);
        }
        view_table_reset();
        zeps_set_origin({});
    }

    /// Clears the window and keeps that as the view's picture.
    static void keep_blank_picture(view_record& v) {
        winsys::Clear_window(v.window);
        view_save_image(v);
    }

    static std::vector<std::uint32_t> pixels(const view_record& v) {
        // The result is a copy, so it keeps its values when the window is drawn on later.
        int w = 0, h = 0;
        auto span = winsys::window_pixels(v.window, w, h);
        return {span.begin(), span.end()};
    }
    static int changed(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        int n = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            n += a[i] != b[i];
        return n;
    }
};

} // namespace views_test

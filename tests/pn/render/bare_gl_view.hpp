// A main view with a real GL context on a bare screen window, for the tests that check pixels: the
// window, the renderer's state reset, and the view record set up to look at the origin from -y.
#pragma once

#include <cstdint>

#include "platform/screen.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"

namespace render_test {

/// Opens the frame with one shown screen window of the size given (all others gone) and makes views
/// address screen windows directly. Returns the window, or 0 when it could not be made.
inline int open_bare_window(int width, int height) {
    set_screen_window_lookup([](int window) { return window; });
    if (!platform::open_frame({"test", width, height + 40})) return 0;
    platform::set_canvas_size(width, height);
    for (int h : platform::stacking_order())
        platform::destroy_window(h);
    platform::NewWindow plan;
    plan.tag = 1;
    plan.outer = {0, 0, width - 1, height - 1};
    const int window = platform::create_window(plan);
    if (window > 0) platform::show_window(window, true);
    return window;
}

/// Resets the frame, traversal, camera, view table and capabilities and starts the draw threads;
/// returns the chosen pixel format (0: none).
inline int reset_renderer() {
    render_frame_reset();
    traversal_reset();
    camera_globals() = {};
    view_table_reset();
    gl_caps_reset();
    draw_threads_init();
    return gl_choose_pixel_format();
}

/// Sets up the main view on the window, shaded in perspective from (0, -100, 0) at the origin, and
/// makes its contexts.
inline view_record& make_main_view(int window, int width, int height, double screen_dist,
                                   std::uint32_t background) {
    view_record& v = view_at(view_main);
    v.window = window;
    v.width = width;
    v.height = height;
    v.screen_dist = screen_dist;
    v.perspective = 1;
    v.eye = {0, -100, 0};
    v.target = {0, 0, 0};
    v.view_flags = view_display::shaded;
    v.background = background;
    view_gl_create(v);
    return v;
}

} // namespace render_test

/*
 * Checks that OpenGL drawing and pen drawing on the same window see each other's pixels. GL output
 * reaches the client pixels after a swap and sync_for_pen, and pen pixels go the other way through
 * mark_pen_newer and sync_for_gl. Front-buffer drawing has to show at the next present without a
 * swap. Tests skip themselves where no off-screen context exists.
 */
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include "platform/gl_surface.hpp"
#include "screen_fixture.hpp"

namespace {

using namespace platform;
using Screen = screen_test::Screen;

TEST_F(Screen, GlDrawingReachesTheWindowBufferOnceAndPenPixelsReachGl) {
    if (!gl_available()) GTEST_SKIP() << "no off-screen OpenGL here";
    const int h = make_window(1, {10, 10, 109, 89}, 0x00FFFFFF);
    const int ctx = gl_create_context(h);
    ASSERT_GT(ctx, 0);
    ASSERT_TRUE(gl_make_current(ctx));
    gl_draw_buffer(ctx, true);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    int w = 0, ht = 0;
    auto px = client_pixels(h, w, ht);
    EXPECT_EQ(px[0], 0x00FFFFFFu); // back buffer: nothing shown yet
    gl_swap(ctx);
    sync_for_pen(h);
    // Red sits in the low byte of a client pixel, so GL's (1, 0, 0) reads as 0x000000FF. The span
    // taken before the swap is still the one filled.
    EXPECT_EQ(px[0], 0x000000FFu);
    EXPECT_EQ(px[std::size_t(ht - 1) * std::size_t(w) + std::size_t(w - 1)], 0x000000FFu);

    // A pen pixel goes up to GL's front buffer before GL draws over kept pixels.
    px[std::size_t(3) * std::size_t(w) + 5] = 0x0000FF00;
    mark_pen_newer(h, 5, 3, 6, 4);
    sync_for_gl(h);
    std::uint8_t rgba[4] = {};
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // GL counts rows from the bottom, the client from the top: client row 3 is GL row ht - 1 - 3.
    glReadPixels(5, ht - 1 - 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(rgba[1], 255);
    gl_make_current(0);
    gl_destroy_context(ctx);
}

TEST_F(Screen, FrontBufferDrawingAloneIsPresented) {
    if (!gl_available()) GTEST_SKIP() << "no off-screen OpenGL here";
    const int h = make_window(1, {10, 10, 109, 89}, 0x00FFFFFF);
    const int ctx = gl_create_context(h);
    ASSERT_GT(ctx, 0);
    // Presents the white window first, so that red found later can only have come from the GL
    // clear.
    present();
    const Box client = window_client(h);
    ASSERT_EQ(read_presented({client.x1, client.y1, client.x1, client.y1})[0], 0x00FFFFFFu);
    // Nothing but GL's front buffer changes: the next present still shows it.
    ASSERT_TRUE(gl_make_current(ctx));
    // False selects the front buffer, which is why a flush is enough here and no swap follows.
    gl_draw_buffer(ctx, false);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    gl_flush(ctx);
    present();
    EXPECT_EQ(read_presented({client.x1, client.y1, client.x1, client.y1})[0], 0x000000FFu);
    gl_make_current(0);
    gl_destroy_context(ctx);
}

} // namespace

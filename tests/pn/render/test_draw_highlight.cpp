// Highlights over the kept picture of a view window, and their removal.
#include "pn/render/thread_state_access.hpp"

#include <cmath>

#include "pn/model/symbology.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/render/highlight.hpp"
#include "winsys/colours.hpp"
#include "winsys/fake_host.hpp"

using base::Vec3f;

namespace {

constexpr int window = 2;
constexpr int size = 64;
constexpr std::uint32_t paper = 0x123456;

class draw_highlight : public winsys_test::WindowLayerTest {
  protected:
    view_record view;
    symbology_record sym;
    facet_object facet;
    int updates = 0;

    void SetUp() override {
        WindowLayerTest::SetUp();
        winsys::init_screen(winsys::display_planes);
        host.open(window, size, size, paper);
        winsys::Set_colour_mode(window, 2);
        winsys::Set_fg_colour(window, 0, 0x204080);
        // The filled rectangle gives the window a content of its own, so a removal that merely
        // repainted the paper would not match the saved pixels.
        winsys::Fill_rect(window, 10, 10, 40, 30);
        view.window = window;
        view.width = view.height = size;
        objects_init(render_draw_routines());
        facet.type = obj_facet;
        facet.symbology = &sym;
        // With the overlay hook below, one unit is one pixel about the window centre: the lower
        // edge at y = -20 lands on row 32 + 20 = 52, the row checked for white.
        facet.vertices = {Vec3f{-20, -20, 0}, Vec3f{20, -20, 0}, Vec3f{0, 20, 0}};
        // The views module's overlay lines: white pen lines, one pixel per unit about the centre.
        render_draw_hooks_table().overlay_polyline = [](const view_record& v, std::span<const Vec3f> points,
                                                        std::uint32_t colour, const move_matrix*) {
            winsys::Set_fg_colour(v.window, 0, colour);
            winsys::Move_pen(v.window, int(points[0].x) + size / 2, size / 2 - int(points[0].y));
            for (const Vec3f& p : points.subspan(1))
                winsys::Draw_line_to(v.window, int(p.x) + size / 2, size / 2 - int(p.y));
        };
        highlight_hooks_table().view_update = [this](view_record&) { ++updates; };
    }
    void TearDown() override {
        // The kept picture is dropped while the window layer still stands, and both hook tables
        // are emptied because the view_update lambda holds this fixture's address.
        view_forget_image(view);
        render_draw_hooks_table() = {};
        highlight_hooks_table() = {};
        WindowLayerTest::TearDown();
    }
    std::vector<std::uint32_t> pixels() const { return host.windows[window].pixels; }
};

} // namespace

TEST_F(draw_highlight, EndingAHighlightRestoresThePictureExactly) {
    const auto before = pixels();
    // The picture has to be kept before anything is lit, because ending the highlight can only put
    // back what was kept here.
    view_save_image(view);
    ASSERT_NE(view.kept_image, view_kept::none);

    highlight_begin(view);
    EXPECT_EQ(view.highlighting, view_highlight::overlay_lines);
    highlight_object(facet, view);
    const auto lit = pixels();
    EXPECT_NE(lit, before);
    EXPECT_EQ(host.pixel(window, size / 2, size / 2 + 20), 0xffffffu) << "the facet's lower edge is white";

    highlight_end(view);
    EXPECT_EQ(view.highlighting, view_highlight::none);
    EXPECT_EQ(pixels(), before);
    EXPECT_EQ(updates, 0) << "no traversal";

    // The view is no longer highlighting, so a second end must not bring back the kept picture,
    // which would wipe out this newly painted square.
    winsys::Fill_rect(window, 0, 0, 5, 5);
    const auto changed = pixels();
    highlight_end(view);
    EXPECT_EQ(pixels(), changed) << "no highlight: nothing is restored";
}

TEST_F(draw_highlight, RestoringWithoutAKeptPictureUpdatesTheView) {
    // Nothing was saved for this view, so there are no pixels to copy back and the restore falls
    // back on the view_update hook, exactly once.
    view_restore_image(view);
    EXPECT_EQ(updates, 1);
}

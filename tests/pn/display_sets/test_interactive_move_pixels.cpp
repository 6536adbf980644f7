// The move by hand on a real GL context: the moving set is drawn over the kept picture and depths of
// the main view, so nearer scenery hides it and its old place shows what lies behind it.

#include <algorithm>

#include "dset_fixture.hpp"
#include "platform/gl_surface.hpp"
#include "pn/display_sets/interactive_move.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/render/bare_gl_view.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/highlight.hpp"

namespace {

using base::Vec3;
using base::Vec3f;

constexpr int width = 640, height = 480;
constexpr std::uint32_t background = 0x203040;

/// A lit plate over the object's range (seen from the south), red on level 3 and green otherwise.
void draw_plate(display_object& o, const view_record&) {
    platform::gl_recorder& rec = gl_rec();
    const bool red = o.symbology && o.symbology->level == 3;
    const std::array<float, 4> colour{red ? 1.f : 0.f, red ? 0.f : 1.f, 0, 1};
    rec.material_diffuse(colour);
    rec.material_ambient(colour);
    const Vec3f l = o.low, h = o.high;
    rec.normal(0, -1, 0);
    rec.begin(platform::gl_primitive::triangle_strip);
    rec.vertex(l.x, l.y, l.z);
    rec.vertex(h.x, l.y, l.z);
    rec.vertex(l.x, l.y, h.z);
    rec.vertex(h.x, l.y, h.z);
    rec.end();
}

bool reddish(std::uint32_t c) {
    return ((c >> 16) & 0xff) > 0x40 && ((c >> 8) & 0xff) < 0x20;
}
bool greenish(std::uint32_t c) {
    return ((c >> 8) & 0xff) > 0x40 && ((c >> 16) & 0xff) < 0x20;
}

class MovePixels : public DsetTest {
  protected:
    void SetUp() override {
        if (!platform::gl_available()) GTEST_SKIP() << "no off-screen OpenGL here";
        window_ = render_test::open_bare_window(width, height);
        ASSERT_GT(window_, 0);
        DsetTest::SetUp();
        ASSERT_GT(render_test::reset_renderer(), 0);
        view_record& v = render_test::make_main_view(window_, width, height, 1920, background);
        ASSERT_NE(v.gl_contexts[0], 0);
        object_methods().draw_shaded[obj_shape] = draw_plate;
        object_methods().draw_wire[obj_shape] = draw_plate;
        dset_move_reset();
        motion_hook_table().dset_move_end = dset_move_end;
        // What the program wires: the frame end keeps the picture under the set.
        render_hooks r;
        r.dset_move_save_screen = [](int) { dset_move_save_screen(); };
        r.motion_mode = [] { return motion_mode_globals().motion_mode; };
        r.save_image = view_save_image;
        r.restore_image = view_restore_image;
        render_set_hooks(r);
        highlight_hooks_table().moving_display_set = dset_move_active;
        highlight_hooks_table().dset_move_draw = dset_move_draw;
    }
    void TearDown() override {
        if (!platform::gl_available()) return;
        if (motion_mode_globals().motion_mode == motion_mode_dset) motion_mode_set(motion_mode_normal);
        motion_hook_table().dset_move_end = nullptr;
        highlight_hooks_table().moving_display_set = nullptr;
        highlight_hooks_table().dset_move_draw = nullptr;
        render_set_hooks({});
        dset_move_reset();
        view_gl_delete(view_at(view_main));
        traversal_reset();
        render_frame_reset();
        DsetTest::TearDown();
        platform::destroy_window(window_);
    }
    /// A plate square to the line of sight at north y, from x0 to x1 and z0 to z1.
    display_object* plate(int level, float y, float x0, float x1, float z0, float z1) {
        next_element();
        head.level = std::uint8_t(level);
        const std::vector<Vec3> v{{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
        place_shape(head, v, tail);
        return last();
    }
    std::vector<std::uint32_t> pixels() {
        return platform::gl_read_colour(gl_context_real(view_at(view_main).gl_contexts[0]),
                                        platform::gl_buffer::front, 0, 0, width, height);
    }
    static std::uint32_t at(const std::vector<std::uint32_t>& px, int x, int y) {
        return px[std::size_t(height - 1 - y) * width + std::size_t(x)]; // rows from the bottom
    }
    /// Paints a white square into the main view's front buffer from (x, y) on, as at() counts rows.
    void paint_marker(int x, int y) {
        const view_record& v = view_at(view_main);
        ASSERT_TRUE(gl_make_current(v));
        platform::gl_recorder& rec = gl_rec();
        rec.draw_buffer(platform::gl_buffer::front);
        rec.scissor(x, y, marker_size, marker_size);
        rec.enable(platform::gl_cap::scissor_test, true);
        rec.clear_colour(1, 1, 1, 1);
        rec.clear(platform::gl_clear_bits::colour);
        rec.enable(platform::gl_cap::scissor_test, false);
        gl_flush_view(v);
    }
    static constexpr int marker_size = 4;
    int window_ = 0;
};

TEST_F(MovePixels, NearerSceneryHidesTheSetAndItsOldPlaceIsClean) {
    // The set: a red plate 20 north of the origin. In front of it a green plate covers the right half.
    plate(3, 20, -3, 3, -3, 3);
    plate(4, -20, 0, 10, -10, 10);
    define(2, "reds", "find level 3");
    view_update(view_at(view_main));
    dset_move_begin(2, {0, 0, 0}, {0, 0, 0}, false);
    ASSERT_EQ(dset_move_objects().size(), 1u);
    ASSERT_GT(dset_move_screen_bytes(), 0u);
    // 1920 pixels at 100 from the eye: 16 a unit at the red plate, 24 at the green one.
    auto px = pixels();
    EXPECT_TRUE(reddish(at(px, 320 - 24, 240)));  // the red plate's left half
    EXPECT_TRUE(greenish(at(px, 320 + 24, 240))); // its right half behind the green plate
    EXPECT_EQ(at(px, 100, 240), background);

    // Six east: the whole red plate lies behind the green one.
    dset_move_set_position(6, 0, 0);
    px = pixels();
    EXPECT_EQ(at(px, 320 - 24, 240), background) << "a trail where the set was";
    EXPECT_EQ(std::count_if(px.begin(), px.end(), reddish), 0) << "the set shows through the nearer plate";
    EXPECT_TRUE(greenish(at(px, 320 + 96, 240)));

    // Nine west: wholly in sight at its new place, nothing left behind the green plate.
    dset_move_set_position(-9, 0, 0);
    px = pixels();
    EXPECT_TRUE(reddish(at(px, 320 - 9 * 16, 240)));
    EXPECT_EQ(at(px, 320 - 24, 240), background);
    EXPECT_TRUE(greenish(at(px, 320 + 96, 240)));

    // The picture left at the end equals a full redraw of the moved set.
    motion_mode_set(motion_mode_normal);
    const auto kept = pixels();
    view_update(view_at(view_main));
    EXPECT_EQ(pixels(), kept);
}

TEST_F(MovePixels, AStepPutsBackOnlyWhatTheSetCovered) {
    plate(3, 20, -3, 3, -3, 3);
    define(2, "reds", "find level 3");
    view_update(view_at(view_main));
    dset_move_begin(2, {0, 0, 0}, {0, 0, 0}, false);
    ASSERT_EQ(dset_move_objects().size(), 1u);
    // Something drawn far from the set after the picture was kept: a step leaves it alone.
    paint_marker(600, 40);
    ASSERT_EQ(at(pixels(), 601, 41), 0xFFFFFFu);
    dset_move_set_position(2, 0, 0);
    const auto px = pixels();
    EXPECT_EQ(at(px, 601, 41), 0xFFFFFFu) << "the step put back more than the set's rectangle";
    EXPECT_TRUE(reddish(at(px, 320 + 2 * 16, 240)));
    EXPECT_EQ(at(px, 320 - 40, 240), background) << "a trail where the set was";
}

TEST_F(MovePixels, ASetWhoseBoxReachesBehindTheEyeHasTheWholeViewPutBack) {
    plate(3, 20, -3, 3, -3, 3);
    plate(3, -150, -3, 3, -3, 3);
    define(2, "reds and behind", "find level 3");
    view_update(view_at(view_main));
    dset_move_begin(2, {0, 0, 0}, {0, 0, 0}, false);
    ASSERT_EQ(dset_move_objects().size(), 2u);
    dset_move_rectangle rect;
    dset_move_rect(rect);
    EXPECT_TRUE(rect.whole);
    paint_marker(600, 40);
    dset_move_set_position(-4, 0, 0);
    const auto px = pixels();
    EXPECT_EQ(at(px, 601, 41), background);
    EXPECT_TRUE(reddish(at(px, 320 - 4 * 16, 240)));
    EXPECT_EQ(at(px, 320 + 40, 240), background) << "a trail where the set was";
}

} // namespace

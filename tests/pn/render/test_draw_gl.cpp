// The draw methods through a whole view update on real OpenGL: stipple transparency and texture key
// colours, read back from the view's front buffer.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "bare_gl_view.hpp"
#include "platform/gl_recorder.hpp"
#include "platform/gl_surface.hpp"
#include "platform/messages.hpp"
#include "platform/screen.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/render/overlay_drawing.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/tessellate.hpp"

namespace {

using base::Vec3f;

// The view's centre is pixel (80, 60), where most tests look.
constexpr int width = 160, height = 120;
constexpr std::uint32_t background = 0x203040;

/// A square in the plane y = depth facing the eye at y = -100, half size h, in strip order.
struct square {
    shape_object* object = nullptr; ///< in the model's arena
};

// Builds a window, an empty model and a renderer for each test, which then adds objects, calls
// view_update and checks what reached the front buffer. With a screen distance of 480 and the eye
// 100 away, a unit in the plane y = 0 covers 4.8 pixels, so a square of half size 5 reaches 24
// pixels to each side of the centre.
class draw_gl : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!platform::gl_available()) GTEST_SKIP() << "no off-screen OpenGL here";
        window_ = render_test::open_bare_window(width, height);
        ASSERT_GT(window_, 0);

        model_reset();
        objects_init(render_draw_routines());
        // The box the tree is built for; the objects of all tests here lie within it.
        rtree_init({-100, -100, -100}, {100, 100, 100});
        ASSERT_GT(render_test::reset_renderer(), 0);
        view_record& v = render_test::make_main_view(window_, width, height, 480, background);
        ASSERT_NE(v.gl_contexts[0], 0);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there is no window or context to release.
        if (!platform::gl_available()) return;
        tessellation_globals().texture_display = false;
        render_draw_hooks_table() = {};
        // The contexts were made on the window, so they go before it does.
        view_gl_delete(view());
        traversal_reset();
        render_frame_reset();
        model_reset();
        platform::destroy_window(window_);
    }

    view_record& view() { return view_at(view_main); }

    // Makes the shape, links it to the caller's symbology and enters it in the tree. The symbology
    // is kept by address, so it must outlive the drawing.
    square& add_square(float depth, float h, symbology_record& sym) {
        // Growing a deque at its end leaves references to earlier squares valid, which a vector
        // would not.
        square& s = squares_.emplace_back();
        s.object = shape_new(true, 4, 4);
        shape_object& o = *s.object;
        // Outline (-h, -h) (h, -h) (h, h) (-h, h) in x and z, stored in strip order P0, P3, P1, P2.
        const std::array<Vec3f, 4> points = {Vec3f{-h, depth, -h}, Vec3f{-h, depth, h}, Vec3f{h, depth, -h},
                                             Vec3f{h, depth, h}};
        std::copy(points.begin(), points.end(), o.vertices());
        o.normal = {0, 1, 0};
        o.symbology = &sym;
        o.low = {-h, depth, -h};
        o.high = {h, depth, h};
        // The box must be filled in before this, as the tree is given it along with the object;
        // here it is flat, with no extent in y.
        rtree_insert(rtree_root(), o, o.low, o.high, false);
        return s;
    }

    // Reads the front buffer, so the result is what the last view_update showed.
    std::vector<std::uint32_t> pixels() {
        return platform::gl_read_colour(gl_context_real(view().gl_contexts[0]), platform::gl_buffer::front, 0,
                                        0, width, height);
    }
    std::uint32_t at(const std::vector<std::uint32_t>& px, int x, int y) const {
        return px[std::size_t(y) * width + std::size_t(x)];
    }

    // The colour is given twice, packed and as fractions, and callers keep the two in step: 0xc0,
    // 0x80, 0x20 go with 0.75, 0.5, 0.125.
    static symbology_record colour(std::uint32_t word, const std::array<float, 4>& rgb) {
        symbology_record s;
        s.colour_word = word;
        s.material_word = default_material_word;
        s.ambient = s.diffuse = rgb;
        return s;
    }

    int window_ = 0;
    std::deque<square> squares_;
};

} // namespace

// The levels 0x32 and 0x33 are neighbours, which pins the step from opaque to stippled exactly;
// 0xe6 is a level at which nothing is drawn at all.
TEST_F(draw_gl, TransparencyIsOpaqueStippledOrAbsent) {
    struct level {
        std::uint32_t transparency;
        int covered_of_eight; ///< pixels of a row of eight inside the square that are not background
    };
    for (const level l : {level{0x32, 8}, level{0x33, 4}, level{0xe6, 0}}) {
        SCOPED_TRACE(l.transparency);
        // Each level needs an empty model, or the square of the level before would still be drawn.
        // It also drops the old object's link to a symbology that lived only for that pass.
        model_reset();
        objects_init(render_draw_routines());
        rtree_init({-100, -100, -100}, {100, 100, 100});
        squares_.clear();
        symbology_record sym = colour(0xff0000, {1, 0, 0, 1});
        // The transparency is the byte in bits 16 to 23, cleared first and then set: 0x33 becomes
        // 0x330000.
        sym.material_word = (default_material_word & ~0xff0000u) | (l.transparency << 16);
        add_square(0, 5, sym);
        view_update(view());
        const auto px = pixels();
        int covered = 0;
        // Pixels 76 to 83 lie well inside the square, which spans about 56 to 104. A checkerboard
        // keeps every second one of them, hence 4 of 8.
        for (int x = width / 2 - 4; x < width / 2 + 4; ++x)
            covered += at(px, x, height / 2) != background;
        EXPECT_EQ(covered, l.covered_of_eight);
        EXPECT_EQ(at(px, 2, 2), background);
    }
}

TEST_F(draw_gl, ATexturesKeyColourShowsWhatIsBehind) {
    symbology_record behind = colour(0xff0000, {1, 0, 0, 1});
    // Farther from the eye, at distance 120, yet large enough to fill the view's centre behind the
    // front square.
    add_square(20, 15, behind);
    symbology_record front = colour(0x00ff00, {0, 1, 0, 1});
    // Sphere-map coordinates: the texture needs no coordinates from the object.
    front.material_word |= material_sphere_map;
    // The address only has to be non-null to mark the object as textured: the hook below supplies
    // the texture and ignores its first argument.
    int dummy = 0;
    front.texture = reinterpret_cast<texture_map*>(&dummy);
    add_square(0, 5, front);
    // Creating a texture needs a current context, and the first one is made before any
    // view_update.
    ASSERT_TRUE(gl_make_current(view()));

    for (bool key : {false, true}) {
        SCOPED_TRACE(key);
        // Blue texels; with the key colour every texel is the key and transparent.
        const std::vector<std::uint8_t> texels =
            key ? std::vector<std::uint8_t>{0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0}
                : std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
        const std::uint32_t id = platform::gl_texture_create(2, 2, true, texels);
        ASSERT_NE(id, 0u);
        texture_use use;
        use.colour_word = 0x10000 + id;
        use.texture = id;
        // Set in both passes, so that the alpha of the texels is the only difference between them.
        use.key_colour = true;
        // The hook refers to this pass's local variables; the next pass replaces it before
        // drawing, and TearDown removes the last one.
        render_draw_hooks_table().texture = [&](const texture_map&, texture_use& out) {
            out = use;
            return true;
        };
        tessellation_globals().texture_display = true;
        view_update(view());
        const auto px = pixels();
        const std::uint32_t centre = at(px, width / 2, height / 2);
        if (key) {
            // Shading may dim the red, so only a lower limit is set, whereas green and blue must
            // be exactly 0: neither the front square's colour nor the texture may show.
            EXPECT_GT((centre >> 16) & 0xff, 0x40u) << "the red square behind";
            EXPECT_EQ(centre & 0xffff, 0u);
        } else {
            EXPECT_GT(centre & 0xff, 0x40u) << "the blue texture";
            // No red or green is left, so the object's own green does not mix into the texture.
            EXPECT_EQ(centre >> 8, 0u);
        }
        platform::gl_texture_delete(id);
    }
}

TEST_F(draw_gl, AMissingTextureLeavesTheObjectInItsColour) {
    symbology_record sym = colour(0x00ff00, {0, 1, 0, 1});
    int dummy = 0;
    sym.texture = reinterpret_cast<texture_map*>(&dummy);
    add_square(0, 5, sym);
    // Returning false says that no texture can be had for the object, which must then be drawn as
    // if untextured.
    render_draw_hooks_table().texture = [](const texture_map&, texture_use&) { return false; };
    tessellation_globals().texture_display = true;
    view_update(view());
    const std::uint32_t centre = at(pixels(), width / 2, height / 2);
    EXPECT_GT((centre >> 8) & 0xff, 0x40u);
    EXPECT_EQ(centre & 0xff00ff, 0u);
}

namespace {

/// Writes the pixels as a binary PPM into $PN_DRAW_PICTURES, when that is set.
void keep_gl_picture(const std::vector<std::uint32_t>& px, const std::string& name) {
    const char* dir = std::getenv("PN_DRAW_PICTURES");
    if (!dir) return;
    // A file that cannot be opened is passed over silently, as the picture is an aid and not a
    // check.
    if (FILE* f = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        // Rows go out in the order they were read, without the flip that the recorder's pictures
        // need.
        for (std::uint32_t p : px) {
            const unsigned char rgb[3] = {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
}

} // namespace

TEST_F(draw_gl, RoundObjectsShadedAndAsWireframe) {
    symbology_record sym = colour(0xc08020, {0.75f, 0.5f, 0.125f, 1});
    // A pipe across the view, bent up by an elbow at its right end, a cone at its left.
    proj_arc_object pipe;
    pipe.type = obj_pipe;
    pipe.g.base_centre = {-10, 0, 0};
    pipe.g.top_centre = {10, 0, 0};
    pipe.g.base_axis_u = pipe.g.top_axis_u = {0, 1, 0};
    pipe.g.base_axis_v = pipe.g.top_axis_v = {0, 0, 1};
    pipe.g.base_radius_u = pipe.g.base_radius_v = pipe.g.top_radius_u = pipe.g.top_radius_v = 3;
    // A full turn in radians, making the sections closed circles.
    pipe.g.base_sweep = pipe.g.top_sweep = 6.2831853f;
    // Starts from the pipe to inherit its base radius of 3 and its full sweeps; only what differs
    // is set below.
    proj_arc_object cone = pipe;
    cone.type = obj_cone;
    cone.g.base_centre = {-10, 0, 0};
    cone.g.top_centre = {-20, 0, 0};
    // The axes are swapped against the pipe's because the cone runs towards -x: in both, u cross v
    // points from the base to the top.
    cone.g.base_axis_u = cone.g.top_axis_u = {0, 0, 1};
    cone.g.base_axis_v = cone.g.top_axis_v = {0, 1, 0};
    cone.g.top_radius_u = cone.g.top_radius_v = 1;
    rev_arc_object elbow;
    elbow.type = obj_elbow;
    // The turn starts at axis point + 8 * u = (10, 0, 0), the pipe's end, and after a quarter turn
    // reaches axis point + 8 * v = (18, 0, 8).
    elbow.g.axis_point = {10, 0, 8};
    elbow.g.rev_axis_u = {0, 0, -1};
    elbow.g.rev_axis_v = {1, 0, 0};
    elbow.g.section_centre = {10, 0, 0};
    elbow.g.section_axis_u = {0, 0, -1};
    elbow.g.section_axis_v = {0, 1, 0};
    elbow.g.section_radius_u = elbow.g.section_radius_v = 3;
    elbow.g.section_sweep = 6.2831853f;
    elbow.g.rev_radius_u = elbow.g.rev_radius_v = 8;
    elbow.g.rev_sweep = 1.5707963f;
    for (display_object* o : std::initializer_list<display_object*>{&pipe, &cone, &elbow}) {
        o->symbology = &sym;
        range_method range = object_methods().range[std::size_t(o->type)];
        ASSERT_NE(range, nullptr);
        // These objects are built by hand, so their boxes come from the range method of their
        // type, which must run before the insertion that uses them.
        range(*o, o->low, o->high, nullptr);
        rtree_insert(rtree_root(), *o, o->low, o->high, false);
    }
    // An oblique view from about 199 units away, at roughly 2.4 pixels per unit, shows the round
    // sides as well as the bend.
    view().eye = {-45, -180, 75};
    view().target = {0, 0, 4};
    for (bool shaded : {true, false}) {
        view().view_flags = shaded ? view_display::shaded : 0;
        view_update(view());
        const auto px = pixels();
        keep_gl_picture(px, shaded ? "gl shaded round objects" : "gl wire round objects");
        // Wireframe views have a background of their own.
        const std::uint32_t ground = at(px, 2, 2);
        if (shaded) {
            EXPECT_EQ(ground, background);
        }
        int covered = 0;
        for (std::uint32_t p : px)
            covered += p != ground;
        if (shaded) {
            EXPECT_NE(at(px, width / 2, height / 2 + 8), background);
            EXPECT_GT(covered, 800);
        } else {
            // Loose limits out of 19200 pixels: the lines must be there, but must not flood the
            // view.
            EXPECT_GT(covered, 100);
            EXPECT_LT(covered, 1500);
        }
    }
}

TEST_F(draw_gl, CopiesAndOverlaysLeaveTheStateAsFound) {
    ASSERT_TRUE(gl_make_current(view()));
    auto& gl = *draw_state().gl;
    // Unusual settings on purpose: a copy that merely put back defaults instead of the state it
    // found would fail the comparison.
    gl.scissor(10, 10, 20, 20);
    gl.enable(platform::gl_cap::scissor_test, true);
    gl.enable(platform::gl_cap::depth_test, false);
    const platform::gl_state before = gl.state();
    copy_back_to_front();
    EXPECT_TRUE(gl.state() == before);

    ASSERT_TRUE(overlay_draw_buffer());
    overlay_begin();
    gl.matrix_mode(platform::gl_matrix_mode::model_view);
    // Spoils the model-view matrix between begin and end, so the test shows that overlay_end
    // brings the earlier one back.
    gl.load_identity();
    overlay_end();
    const platform::gl_state after = gl.state();
    // Here only the matrices and two switches are checked, not the whole state as after the copy.
    EXPECT_TRUE(after.model_view == before.model_view);
    EXPECT_TRUE(after.projection == before.projection);
    EXPECT_FALSE(after.on(platform::gl_cap::alpha_test));
    EXPECT_TRUE(after.on(platform::gl_cap::lighting)) << "a shaded main view draws lit again";
}

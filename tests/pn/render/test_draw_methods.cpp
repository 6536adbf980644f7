// Draw methods of each object type, checked by the pixels of a small parallel view.
#include "test_draw_fixture.hpp"

#include <functional>
#include <memory>
#include <numbers>

#include "pn/render/camera.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/facet_output.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/stroke_font.hpp"
#include "pn/shapes/tessellate.hpp"
#include "vhl/hidden_lines.hpp"

using base::Vec3f;
using namespace draw_test;

namespace {

constexpr float pi = std::numbers::pi_v<float>;

/// An object of the test scene with the storage its pointers use.
struct scene_object {
    std::shared_ptr<display_object> object; ///< keeps the deleter of the object's own type
    // A complex shape points into this vector and into codes, so the scene_object must live as
    // long as the shape is drawn.
    std::vector<Vec3f> points;
    std::vector<Vec3f> normals;
    std::vector<char> codes;
};

// The outline has radii 12 along x and 8 along y; z_normal is 1 or -1 and decides whether the
// stored normal starts out towards the eye or away from it.
scene_object make_ellipse(float z_normal) {
    auto e = std::make_unique<ellipse_object>();
    e->type = obj_ellipse;
    e->g = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, z_normal}, 12, 8};
    return {std::move(e), {}, {}, {}};
}

// A projected arc runs along y from -10 to 10, and with a sweep of pi it goes from +x over +z to
// -x. Other types run along x from -20 to 20, so their two radii are seen as half heights at the
// left and right end.
scene_object make_proj_arc(object_type type, float base_radius, float top_radius, float sweep) {
    auto p = std::make_unique<proj_arc_object>();
    p->type = type;
    auto& g = p->g;
    if (type == obj_proj_arc) {
        // A half cylinder bulging towards the eye, its rulings along y.
        g.base_centre = {0, -10, 0};
        g.top_centre = {0, 10, 0};
        g.base_axis_u = g.top_axis_u = {1, 0, 0};
        g.base_axis_v = g.top_axis_v = {0, 0, 1};
    } else {
        g.base_centre = {-20, 0, 0};
        g.top_centre = {20, 0, 0};
        g.base_axis_u = g.top_axis_u = {0, 1, 0};
        g.base_axis_v = g.top_axis_v = {0, 0, 1};
    }
    g.base_radius_u = g.base_radius_v = base_radius;
    g.top_radius_u = g.top_radius_v = top_radius;
    g.base_sweep = g.top_sweep = sweep;
    return {std::move(p), {}, {}, {}};
}

/// A quarter bend about the z axis through the origin, section radius r at distance R.
scene_object make_revolved(object_type type, float r, float radius) {
    auto p = std::make_unique<rev_arc_object>();
    p->type = type;
    auto& g = p->g;
    // The section circle starts on the x axis and is turned a quarter towards +y, so its centre
    // follows an arc of the given radius. With radius 20 and r 5 the bend covers distances 15 to
    // 25 from the origin: (14.1, 14.1) at 19.9 is inside, (8, 8) at 11.3 is not.
    g.section_centre = {radius, 0, 0};
    g.section_axis_u = {1, 0, 0};
    g.section_axis_v = {0, 0, 1};
    g.section_radius_u = g.section_radius_v = r;
    g.section_sweep = 2 * pi;
    g.rev_axis_u = {1, 0, 0};
    g.rev_axis_v = {0, 1, 0};
    g.rev_radius_u = g.rev_radius_v = radius;
    g.rev_sweep = pi / 2;
    return {std::move(p), {}, {}, {}};
}

scene_object make_square_shape() {
    scene_object s;
    // Strip order of the square (-10,-10) (10,-10) (10,10) (-10,10): P0, P3, P1, P2.
    const std::array<Vec3f, 4> points = {Vec3f{-10, -10, 0}, Vec3f{-10, 10, 0}, Vec3f{10, -10, 0},
                                         Vec3f{10, 10, 0}};
    shape_object* o = shape_new(true, 4, 4); // in the model's arena, freed with it
    std::copy(points.begin(), points.end(), o->vertices());
    // The normal starts out pointing away from an eye on the +z side, so drawing the shape also
    // has to cope with a back-facing normal.
    o->normal = {0, 0, -1};
    // The deleter does nothing because the arena owns the object; deleting it here as well would
    // free it twice.
    s.object = std::shared_ptr<display_object>(o, [](display_object*) {});
    return s;
}

scene_object make_proj_lstr() {
    scene_object s;
    // Three rulings at x = -15, 0 and 15, each a pair of points at y = -5 and 5, make two flat
    // pieces with one normal each.
    proj_lstr_object* o = proj_lstr_new(3); // in the model's arena, freed with it
    for (int j = 0; j < 3; ++j) {
        const float x = -15.0f + 15.0f * float(j);
        o->points()[2 * j] = {x, -5, 0};
        o->points()[2 * j + 1] = {x, 5, 0};
    }
    // The two normals are opposed on purpose: one has to be turned towards the eye and the other
    // left as it is.
    o->normals()[0] = {0, 0, -1};
    o->normals()[1] = {0, 0, 1};
    s.object = std::shared_ptr<display_object>(o, [](display_object*) {});
    return s;
}

scene_object make_facet() {
    auto f = std::make_unique<facet_object>();
    f->type = obj_facet;
    f->vertices = {Vec3f{-10, -10, 0}, Vec3f{10, -10, 0}, Vec3f{0, 10, 0}};
    f->normals = {Vec3f{0, 0, 1}, Vec3f{0, 0, 1}, Vec3f{0, 0, 1}};
    return {std::move(f), {}, {}, {}};
}

/// Adds one square loop of half size h about (cx, cy).
void add_square_loop(scene_object& s, float cx, float cy, float h) {
    // The marker entry gets a dummy point so that points and codes stay the same length and share
    // their indexes. One loop therefore takes five entries: the marker and four corners.
    s.points.push_back({});
    s.codes.push_back(cshape_code::new_loop);
    for (auto [dx, dy] : {std::pair{-h, -h}, {h, -h}, {h, h}, {-h, h}}) {
        s.points.push_back({cx + dx, cy + dy, 0});
        s.codes.push_back(cshape_code::point);
    }
}

// Call this only when all loops are added: the shape keeps raw pointers into the two vectors, and
// a later push_back could reallocate them. Returning the scene_object moves the vectors, which
// keeps their buffers and so the pointers valid.
scene_object finish_cshape(scene_object s) {
    auto c = std::make_unique<cshape_object>();
    c->type = obj_cshape;
    c->entry_count = std::int32_t(s.points.size());
    c->entries = s.points.data();
    c->codes = s.codes.data();
    c->normal = {0, 0, 1};
    s.object = std::move(c);
    return s;
}

scene_object make_cshape_with_hole() {
    scene_object s;
    add_square_loop(s, 0, 0, 15);
    // The second loop lies inside the first and cuts a hole from it: (10, 0) between the loops is
    // filled, while (0, 0) and (3, 3) within 5 of the centre stay background.
    add_square_loop(s, 0, 0, 5);
    return finish_cshape(std::move(s));
}

struct draw_case {
    const char* name;
    std::function<scene_object()> make;
    draw_method shaded;
    draw_method wire;
    std::vector<std::pair<float, float>> inside;  ///< covered when shaded
    std::vector<std::pair<float, float>> outside; ///< background in both modes
};

// Probe points are design coordinates chosen a little to either side of an edge. The cone narrows
// from radius 8 at x = -20 to 2 at x = 20, so at x = 15 its radius is 2.75: y = 1.5 is inside and
// y = 4 is outside.
std::vector<draw_case> draw_cases() {
    return {
        {"ellipse",
         [] { return make_ellipse(-1); },
         ellipse_draw_shaded,
         ellipse_draw_wire,
         {{0, 0}, {10, 0}, {0, 6.5f}},
         {{0, 0}, {14, 0}, {0, 10}}},
        {"pipe",
         [] { return make_proj_arc(obj_pipe, 5, 5, 2 * pi); },
         pipe_draw_shaded,
         proj_arc_draw_wire,
         {{0, 0}, {-15, 3.5f}, {15, -3.5f}},
         {{0, 8}, {-25, 0}, {25, 0}}},
        {"cone",
         [] { return make_proj_arc(obj_cone, 8, 2, 2 * pi); },
         cone_draw_shaded,
         proj_arc_draw_wire,
         {{-15, 6.5f}, {0, 4}, {15, 1.5f}},
         {{15, 4}, {0, 6.5f}, {-25, 0}}},
        {"projected arc",
         [] { return make_proj_arc(obj_proj_arc, 10, 10, pi); },
         proj_arc_draw_shaded,
         proj_arc_draw_wire,
         {{0, 0}, {8, 8}, {-8, -8}},
         {{0, 0}, {14, 0}, {0, 13}}},
        {"elbow",
         [] { return make_revolved(obj_elbow, 5, 20); },
         elbow_draw_shaded,
         rev_arc_draw_wire,
         {{14.1f, 14.1f}, {20, 2}, {2, 20}},
         {{0, 0}, {-14, -14}, {8, 8}}},
        {"revolved arc",
         [] { return make_revolved(obj_rev_arc, 5, 20); },
         rev_arc_draw_shaded,
         rev_arc_draw_wire,
         {{14.1f, 14.1f}, {20, 2}, {2, 20}},
         {{0, 0}, {-14, -14}, {8, 8}}},
        {"shape",
         make_square_shape,
         shape_draw_shaded,
         shape_draw_wire,
         {{0, 0}, {9, 9}, {-9, -9}},
         {{0, 0}, {12, 0}, {0, -12}}},
        {"projected line string",
         make_proj_lstr,
         proj_lstr_draw_shaded,
         proj_lstr_draw_wire,
         {{-7, 0}, {7, 3}, {14, -4}},
         {{-7, 0}, {0, 8}, {18, 0}}},
        {"facet",
         make_facet,
         facet_draw_shaded,
         facet_draw_wire,
         {{0, 0}, {-8, -8}, {0, 8}},
         {{0, 0}, {-8, 8}, {12, 0}}},
        {"complex shape with a hole",
         make_cshape_with_hole,
         cshape_draw_shaded,
         cshape_draw_wire,
         {{10, 0}, {-10, 10}, {0, -12}},
         {{0, 0}, {3, 3}, {18, 0}}},
    };
}

} // namespace

class draw_methods : public draw_fixture {};

namespace {

/// The letter "A" eight units high at the origin, in the plane of x and y.
text_object letter_a(symbology_record& sym) {
    // The text object only points at its characters, so they need static storage to outlive the
    // return of the object by value.
    static char a[] = "A";
    text_object t;
    t.type = obj_text;
    t.symbology = &sym;
    t.x_dir = {1, 0, 0};
    t.y_dir = {0, 1, 0};
    t.char_width = t.char_height = 8;
    t.text = a;
    t.length = 1;
    return t;
}

} // namespace

TEST_F(draw_methods, EachTypeCoversItsPlaceShadedAndOutlinesItInWire) {
    for (const draw_case& c : draw_cases()) {
        SCOPED_TRACE(c.name);
        // The object is held by s for both passes, so the wire method draws the same object that
        // the shaded method has already worked on, including any normal turned in place.
        scene_object s = c.make();
        s.object->symbology = &sym;
        c.shaded(*s.object, view);
        picture shaded = rasterise(batch);
        keep_picture(shaded, std::string("shaded ") + c.name);
        for (auto [x, y] : c.inside)
            EXPECT_EQ(shaded.at_design(x, y), fill) << "shaded at " << x << ", " << y;
        // A point in both lists is inside the filled object and inside its outline.
        for (auto p : c.outside) {
            if (std::find(c.inside.begin(), c.inside.end(), p) != c.inside.end()) continue;
            EXPECT_EQ(shaded.at_design(p.first, p.second), background)
                << "shaded at " << p.first << ", " << p.second;
        }

        batch.clear();
        // Assigning a fresh state makes the thread forget what it sent for the shaded pass, so the
        // wire pass sends its own state into the emptied batch. The assignment also drops the
        // recorder pointer, which must be set again before the next draw.
        draw_state() = draw_thread_state{};
        draw_state().gl = &recorder;
        c.wire(*s.object, view);
        picture wire = rasterise(batch);
        keep_picture(wire, std::string("wire ") + c.name);
        EXPECT_GT(wire.covered(), 20);
        // The lower bound catches a wire that draws nothing; the upper one is loose and only
        // catches a wire that fills far too much. For the square, 400 shaded pixels allow fewer
        // than 600 wire pixels.
        EXPECT_LT(wire.covered(), shaded.covered() + 200);
        for (auto [x, y] : c.outside)
            EXPECT_EQ(wire.at_design(x, y), background) << "wire at " << x << ", " << y;
        batch.clear();
        draw_state() = draw_thread_state{};
        draw_state().gl = &recorder;
        // The next case starts from the view's own matrix, whatever the wire method left loaded in
        // the recorder.
        recorder.load_matrix(view_matrix_for_eye(view, 0));
    }
}

TEST_F(draw_methods, TransparencyLevels) {
    struct level {
        std::uint32_t transparency;
        const char* seen;
    };
    // The levels are the last and first values on either side of two thresholds: up to 0x32 the
    // object is solid, from 0x33 to 0xe5 it is stippled, and from 0xe6 it is not drawn at all.
    for (level l : {level{0x32, "opaque"}, level{0x33, "checkerboard"}, level{0xe5, "checkerboard"},
                    level{0xe6, "absent"}}) {
        SCOPED_TRACE(l.seen);
        batch.clear();
        draw_state() = draw_thread_state{};
        draw_state().gl = &recorder;
        // The transparency takes bits 16 to 23 of the material word, and the mask keeps the other
        // bits at their defaults. Level 0x33, for instance, is put in as 0x330000.
        sym.material_word = (default_material_word & ~0xff0000u) | (l.transparency << 16);
        scene_object s = make_square_shape();
        s.object->symbology = &sym;
        shape_draw_shaded(*s.object, view);
        const picture pic = rasterise(batch);
        // The square spans -10 to 10 both ways, which is 400 pixels at one pixel a unit.
        const int inside = 20 * 20;
        if (std::string(l.seen) == "opaque") {
            EXPECT_EQ(pic.covered(), inside);
        } else if (std::string(l.seen) == "absent") {
            EXPECT_EQ(pic.covered(), 0);
        } else {
            EXPECT_EQ(pic.covered(), inside / 2);
            // The count of 200 alone would also fit a half-filled square, so two neighbouring
            // pixels are compared: exactly one of them must be filled.
            EXPECT_EQ(pic.at_design(0, 0) == fill, pic.at_design(1, 0) != fill);
        }
    }
}

TEST_F(draw_methods, BelowFullQualityTheStippleIsLeftAlone) {
    view.display_quality = 1;
    // Level 0x80 lies in the checkerboard range of the test above, so all 400 pixels being covered
    // shows that the lower quality, not the level, keeps the object solid.
    sym.material_word = (default_material_word & ~0xff0000u) | (0x80u << 16);
    scene_object s = make_square_shape();
    s.object->symbology = &sym;
    shape_draw_shaded(*s.object, view);
    EXPECT_EQ(rasterise(batch).covered(), 20 * 20);
}

TEST_F(draw_methods, ElbowQuarterBendGivesFiveStripsOfTwelve) {
    // Section radius 10 px halves 10 chords to 5 steps; the outer radius 50 px gives 23 chords of a
    // full circle, a quarter of them 5.
    scene_object s = make_revolved(obj_elbow, 10, 40);
    s.object->symbology = &sym;
    elbow_draw_shaded(*s.object, view);
    // Five section steps have six points, and a strip pairs them across two neighbouring rings,
    // which gives 12 vertices. Such a strip holds 10 triangles, so the totals are 60 vertices and
    // 150 indices.
    EXPECT_EQ(batch.vertices.size(), 5u * 12u);
    EXPECT_EQ(batch.indices.size(), 5u * 10u * 3u);
}

TEST_F(draw_methods, RoundSurfacesSendOnlyTheHalfFacingTheEye) {
    // Every ring point's outward direction faces the eye as seen from its ring's centre: a vertex v
    // with unit normal n lies at centre + r n.
    struct round_case {
        std::function<scene_object()> make;
        draw_method method;
        float radius;
        std::size_t vertex_step; ///< the cone's top vertices carry shifted normals
    };
    for (const round_case& c :
         {round_case{[] { return make_proj_arc(obj_pipe, 5, 5, 2 * pi); }, pipe_draw_shaded, 5, 1},
          round_case{[] { return make_proj_arc(obj_cone, 8, 2, 2 * pi); }, cone_draw_shaded, 8, 2},
          round_case{[] { return make_revolved(obj_elbow, 5, 20); }, elbow_draw_shaded, 5, 1}}) {
        batch.clear();
        scene_object s = c.make();
        s.object->symbology = &sym;
        c.method(*s.object, view);
        SCOPED_TRACE(s.object->type);
        // Without this check an empty batch would pass, as the loop below would test nothing.
        ASSERT_FALSE(batch.vertices.empty());
        for (std::size_t i = 0; i < batch.vertices.size(); i += c.vertex_step) {
            const auto& v = batch.vertices[i];
            const Vec3f n{v.nx, v.ny, v.nz};
            // Stepping back along the normal by the radius finds the ring's centre: a pipe vertex
            // at (0, 0, 5) with normal (0, 0, 1) gives the origin. The small negative bound below
            // leaves room for rounding at the silhouette, where the product is about zero.
            const Vec3f centre = Vec3f{v.x, v.y, v.z} - n * c.radius;
            EXPECT_GE(dot(n, view.eye_f - centre), -1e-3f) << "vertex " << i;
        }
    }
}

TEST_F(draw_methods, StoredNormalsTurnTowardsTheEye) {
    scene_object e = make_ellipse(-1);
    e.object->symbology = &sym;
    ellipse_draw_shaded(*e.object, view);
    // The turned normal is written back into the object itself, not just sent with the vertices.
    // The line string below behaves likewise: its first normal changes from -1 to 1 and its second
    // stays 1.
    EXPECT_EQ(static_cast<ellipse_object&>(*e.object).g.normal.z, 1);
    scene_object l = make_proj_lstr();
    l.object->symbology = &sym;
    proj_lstr_draw_shaded(*l.object, view);
    const Vec3f* normals = static_cast<proj_lstr_object&>(*l.object).normals();
    EXPECT_EQ(normals[0].z, 1);
    EXPECT_EQ(normals[1].z, 1);
}

TEST_F(draw_methods, AFacetIsLitFromTheSideTheEyeIsOnWithItsNormalsKept) {
    // The eye lies above the facet; its corners were listed so that the normals point down.
    for (const float stored : {1.0f, -1.0f}) {
        batch.clear();
        scene_object f = make_facet();
        auto& facet = static_cast<facet_object&>(*f.object);
        // The first normal is a tilted unit vector (0.6² + 0.8² = 1), so the test can tell a full
        // reversal from a change of z alone: (-0.6, 0, -0.8) has to be sent as (0.6, 0, 0.8).
        facet.normals = {Vec3f{0.6f * stored, 0, 0.8f * stored}, Vec3f{0, 0, stored}, Vec3f{0, 0, stored}};
        f.object->symbology = &sym;
        facet_draw_shaded(*f.object, view);
        ASSERT_EQ(batch.vertices.size(), 3u) << stored;
        EXPECT_FLOAT_EQ(batch.vertices[0].nx, 0.6f) << stored;
        EXPECT_FLOAT_EQ(batch.vertices[0].nz, 0.8f) << stored;
        EXPECT_FLOAT_EQ(batch.vertices[1].nz, 1.0f) << stored;
        // Unlike the ellipse and the line string above, a facet is turned only in the vertices
        // sent; writing the turned normal back would fail here for the stored value -1.
        EXPECT_EQ(facet.normals[1].z, stored) << "the stored normals stay as the file gave them";
    }
}

TEST_F(draw_methods, TinyRoundObjectsVanishWhenShaded) {
    scene_object e = make_ellipse(1);
    auto& g = static_cast<ellipse_object&>(*e.object).g;
    // At one pixel a unit, a radius of 0.3 is a disc less than a pixel wide. The ellipse and the
    // pipe go into the same batch, so the single check at the end covers both.
    g.radius_u = g.radius_v = 0.3f;
    e.object->symbology = &sym;
    ellipse_draw_shaded(*e.object, view);
    scene_object p = make_proj_arc(obj_pipe, 0.3f, 0.3f, 2 * pi);
    p.object->symbology = &sym;
    pipe_draw_shaded(*p.object, view);
    EXPECT_TRUE(batch.vertices.empty());
}

TEST_F(draw_methods, ComplexShapesOfManyPointsAndLoopsDrawWhole) {
    // 500 points fill a round outline: all of them must fit.
    scene_object round;
    round.points.push_back({});
    round.codes.push_back(cshape_code::new_loop);
    for (int i = 0; i < 500; ++i) {
        const float a = 2 * pi * float(i) / 500;
        round.points.push_back({20 * std::cos(a), 20 * std::sin(a), 0});
        round.codes.push_back(cshape_code::point);
    }
    // The leading marker is taken off again, leaving 500 plain points and no new_loop code: a
    // complex shape that is one single loop must draw without a marker.
    round.points.erase(round.points.begin());
    round.codes.erase(round.codes.begin());
    ASSERT_EQ(round.points.size(), 500u);
    scene_object disc = finish_cshape(std::move(round));
    disc.object->symbology = &sym;
    cshape_draw_shaded(*disc.object, view);
    picture pic = rasterise(batch);
    EXPECT_EQ(pic.at_design(0, 0), fill);
    // The point at 18 is near the rim of radius 20, so a polygon that lost part of its points
    // would be likely to miss it.
    EXPECT_EQ(pic.at_design(18, 0), fill);

    // 120 separate squares: the last ones are drawn too.
    batch.clear();
    scene_object many;
    // The squares form a grid of 12 columns and 10 rows, 5 units apart, and take 600 entries in
    // all. Square 119 is in column 11 and row 9, centred on (28, 18).
    for (int i = 0; i < 120; ++i)
        add_square_loop(many, -27 + float(i % 12) * 5, -27 + float(i / 12) * 5, 1.4f);
    scene_object squares = finish_cshape(std::move(many));
    squares.object->symbology = &sym;
    cshape_draw_shaded(*squares.object, view);
    pic = rasterise(batch);
    keep_picture(pic, "shaded 120 loops");
    EXPECT_EQ(pic.at_design(-27, -27), fill);
    EXPECT_EQ(pic.at_design(-27 + 11 * 5, -27 + 9 * 5), fill);
    // The first square ends at x = -25.6 and its neighbour begins at -23.4, so this point between
    // them shows that the loops are not joined.
    EXPECT_EQ(pic.at_design(-24.5f, -27), background);
}

TEST_F(draw_methods, BlackWireIsDarkGrey) {
    // The low 24 bits are zero, which is black; the wire must come out as 63 in each component
    // instead of 0.
    sym.colour_word = 0x1000000;
    scene_object s = make_square_shape();
    s.object->symbology = &sym;
    shape_draw_wire(*s.object, view);
    ASSERT_FALSE(batch.vertices.empty());
    const auto& v = batch.vertices.front();
    EXPECT_EQ(int(v.r), 63);
    EXPECT_EQ(int(v.g), 63);
    EXPECT_EQ(int(v.b), 63);
}

TEST_F(draw_methods, TextKeepsItsColourWhenTheThreadComesBackFromAnotherViewsContext) {
    // A lit pipe leaves the main view's context lit with its material.
    symbology_record pipe = sym;
    pipe.colour_word = 0x00a000;
    pipe.diffuse = pipe.ambient = {0, 0.6f, 0, 1};
    // This makes sure the starting condition holds: the main context really has lighting on,
    // otherwise the text would be unlit without anything having switched it off.
    ASSERT_NE(set_gl_material(view, pipe, nullptr, false), material_result::skip);
    ASSERT_TRUE(recorder.state().on(platform::gl_cap::lighting));
    // Another view's context draws wires on the same thread, which turn its lighting off.
    platform::gl_recorder other;
    platform::gl_batch other_batch;
    other.record_into(&other_batch);
    view_record plan = view;
    plan.view_number = view_plan;
    plan.view_flags = 0;
    // From here on the thread draws into the other context. What it learns there, that lighting is
    // off, must not be taken for the state of the main context, where lighting is still on.
    draw_state_use_recorder(&other);
    set_gl_colour(plan, sym, nullptr);
    EXPECT_FALSE(other.state().on(platform::gl_cap::lighting));
    // Back in the main view's context a text is drawn unlit, in its own colour.
    draw_state_use_recorder(&recorder);
    batch.clear();
    text_object t = letter_a(sym);
    text_draw_shaded(t, view);
    ASSERT_FALSE(batch.states.empty());
    // If the thread still believed lighting to be off, it would skip the switch and the text would
    // be drawn lit, with the pipe's material.
    EXPECT_FALSE(batch.states.back().on(platform::gl_cap::lighting));
    ASSERT_FALSE(batch.vertices.empty());
    // The green part 0x80 is the text's own symbology; the pipe's colour would have given 0xa0.
    EXPECT_EQ(int(batch.vertices.front().g), 0x80);
    draw_state_use_recorder(&recorder);
}

TEST_F(draw_methods, TextIsStrokedInItsColourAlsoWhenShaded) {
    text_object t;
    t.type = obj_text;
    t.symbology = &sym;
    t.origin = {0, 0, 0};
    t.x_dir = {1, 0, 0};
    t.y_dir = {0, 1, 0};
    t.char_width = t.char_height = 8;
    std::string a = "A";
    t.text = a.data();
    t.length = 1;
    text_draw_shaded(t, view);
    // 'A' is a stroke of 6 points and one of 2: six segments.
    EXPECT_EQ(batch.indices.size(), 12u);
    EXPECT_FALSE(batch.states.back().on(platform::gl_cap::lighting));
    EXPECT_EQ(int(batch.vertices.front().g), 0x80);

    batch.clear();
    std::string ab = "AB";
    t.text = ab.data();
    t.length = 2;
    text_draw_wire(t, view);
    EXPECT_GT(batch.indices.size(), 12u);
    // Both letters start from the origin and run along x, so every vertex must lie between 0 and
    // the width the font reports for the whole string; the small margins are for rounding.
    const double width = stroke_text_width(ab, 8);
    for (const auto& v : batch.vertices) {
        EXPECT_GE(v.x, -1e-4f);
        EXPECT_LE(v.x, width + 1e-4);
    }
}

TEST_F(draw_methods, ObjectsOfOneSymbologyShareTheirState) {
    dset_membership moved;
    moved.move.moved = 1;
    // The matrix holds its translation in the last column, so x grows by 3; the inverse below
    // takes the 3 away again.
    moved.move.transform = {{{1, 0, 0, 3}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    moved.move.inverse = {{{1, 0, 0, -3}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    scene_object a = make_square_shape(), b = make_square_shape();
    a.object->symbology = b.object->symbology = &sym;
    a.object->membership = b.object->membership = &moved;
    shape_draw_shaded(*a.object, view);
    const std::size_t states = batch.states.size();
    shape_draw_shaded(*b.object, view);
    // Symbology and membership are the same for both objects, so the second draw must reuse the
    // current state entry and not add another.
    EXPECT_EQ(batch.states.size(), states);
    // The move shifts the picture by 3 pixels.
    const picture pic = rasterise(batch);
    // The square now spans -7 to 13 in x, so 12 is covered. Had the inverse been applied it would
    // span -13 to 7, which would leave 12 empty and cover -11.5.
    EXPECT_EQ(pic.at_design(12, 0), fill);
    EXPECT_EQ(pic.at_design(-11.5f, 0), background);
}

TEST_F(draw_methods, HiddenLineModeOnlyWhileCollecting) {
    // The global flag alone does not divert any drawing; the thread must also have a collection in
    // hidden_line_context.
    tessellation_globals().hidden_line_mode = true;
    scene_object s = make_square_shape();
    s.object->symbology = &sym;
    shape_draw_shaded(*s.object, view);
    EXPECT_EQ(rasterise(batch).at_design(0, 0), fill) << "no collection open: drawn as usual";

    // With the collection open, facets go to it as triangles and nothing reaches the picture.
    batch.clear();
    VIEWCONTEXT* collection = VHLAllocateContext(nullptr);
    ASSERT_NE(collection, nullptr);
    tessellation_thread().hidden_line_context = collection;
    scene_object f = make_facet();
    f.object->symbology = &sym;
    facet_draw_shaded(*f.object, view);
    EXPECT_TRUE(batch.indices.empty());
    // The thread lets go of the collection before it is freed, so no later draw can reach it
    // through a dangling pointer. The global flag is put back because it outlives this test.
    tessellation_thread().hidden_line_context = nullptr;
    VHLFreeContext(collection);
    tessellation_globals().hidden_line_mode = false;
}

/// Window points of the visible lines of a hidden-line collection.
std::vector<std::array<float, 2>> visible_points;

// The output arrives as n pairs of x and y. They are copied and appended, since the callback may
// run several times for one collection and the caller's buffer does not outlive it.
void keep_visible_points(VIEWCONTEXT*, std::int32_t, std::int32_t n, const void*, std::int16_t, void* data) {
    const auto* xy = static_cast<const float*>(data);
    for (std::int32_t i = 0; i < n; ++i)
        visible_points.push_back({xy[2 * i], xy[2 * i + 1]});
}

TEST_F(draw_methods, HiddenLinesShowAMovedSetWhereItIsShown) {
    // The fixture's view as the collection sees it: parallel, one pixel a unit, centred.
    view.eye = {0, 0, 100};
    view.target = {0, 0, 0};
    view.up = {0, 1, 0};
    view.near_dist = 1;
    view.far_dist = 200;
    view.screen_centre = {size / 2.0, size / 2.0, -100};
    // A quarter turn about z, then 3 units along x: the facet (-10,-10) (10,-10) (0,10) is shown at
    // (13,-10) (13,10) (-7,0).
    dset_membership moved;
    moved.move.moved = 1;
    // The rows send (x, y) to (3 - y, x), so the apex (0, 10) goes to (-7, 0). The inverse sends
    // (x, y) to (y, 3 - x), which brings (-7, 0) back to (0, 10).
    moved.move.transform = {{{0, -1, 0, 3}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    moved.move.inverse = {{{0, 1, 0, 0}, {-1, 0, 0, 3}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // Runs one whole collection for a facet with the given membership and returns its visible
    // points. The output buffer and callback are set before the facet is fed, and the buffer is
    // declared first because the collection uses it until it is freed.
    auto collect = [&](const dset_membership* membership) {
        std::array<float, 600> buffer{};
        VIEWCONTEXT* collection = VHLAllocateContext(nullptr);
        EXPECT_NE(collection, nullptr);
        VHLSetOutputBuffer(collection, buffer.data(), std::int32_t(buffer.size()));
        VHLSetEOSFunction(collection, keep_visible_points, buffer.data());
        EXPECT_EQ(tessellation_define_view(collection, view), 1);
        tessellation_thread().hidden_line_context = collection;
        tessellation_globals().hidden_line_mode = true;
        tessellation_globals().set_object_id = [](VIEWCONTEXT* c, const void* o) { VHLSetObjectID(c, o); };
        // Each collection starts with no move noted as fed, so a note from the run before cannot
        // stand in for this facet's own move.
        draw_state().feed_move = nullptr;
        scene_object f = make_facet();
        f.object->symbology = &sym;
        f.object->membership = const_cast<dset_membership*>(membership);
        facet_draw_shaded(*f.object, view);
        // The points returned are those delivered between here and the freeing of the collection,
        // so the clearing has to come before these closing calls; after them it would throw the
        // result away.
        visible_points.clear();
        VHLSetObjectID(collection, nullptr);
        tessellation_thread().hidden_line_context = nullptr;
        tessellation_globals().hidden_line_mode = false;
        tessellation_globals().set_object_id = nullptr;
        VHLFreeContext(collection);
        // The return type is a copy of the vector, which the next run needs, as it clears the
        // shared one.
        return visible_points;
    };
    const auto plain = collect(nullptr);
    ASSERT_GE(plain.size(), 3u);
    float low_x = 1e9f, high_x = -1e9f;
    for (const auto& p : plain) {
        low_x = std::min(low_x, p[0]);
        high_x = std::max(high_x, p[0]);
    }
    EXPECT_NEAR(low_x, size / 2.0f - 10, 1);
    EXPECT_NEAR(high_x, size / 2.0f + 10, 1);
    // Its apex (0, 10) is one of them: the collection takes the facet's three corners, nothing else.
    EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [&](const std::array<float, 2>& p) {
        // Window y runs down, so the apex (0, 10) is looked for at (32, 22), within a pixel each
        // way.
        return std::abs(p[0] - size / 2.0f) <= 1 && std::abs(p[1] - (size / 2.0f - 10)) <= 1;
    }));
    // Every visible point of the moved facet is a visible point of the plain one, moved (window y runs
    // down).
    const auto shown = collect(&moved);
    ASSERT_EQ(shown.size(), plain.size());
    for (const auto& p : plain) {
        const float x = p[0] - size / 2.0f, y = size / 2.0f - p[1];
        // The plain point is turned back into design units, moved by (3 - y, x) and put in the
        // window again. The apex seen at (32, 22) is (0, 10), moves to (-7, 0) and is wanted at
        // (25, 32). The search ignores order, so the lines may come out in another sequence.
        const std::array<float, 2> want{size / 2.0f + (-y + 3), size / 2.0f - x};
        const bool found = std::any_of(shown.begin(), shown.end(), [&](const std::array<float, 2>& q) {
            return std::abs(q[0] - want[0]) <= 1 && std::abs(q[1] - want[1]) <= 1;
        });
        EXPECT_TRUE(found) << "plain (" << p[0] << ", " << p[1] << ") moved to (" << want[0] << ", "
                           << want[1] << ")";
    }
    EXPECT_EQ(batch.indices.size(), 0u) << "fed to the collection, not drawn";
}

TEST_F(draw_methods, WiresOfAHiddenLineUpdateUseTheViewsMatricesAndVisibleLinesThePixels) {
    camera_globals().hidden_line_mode = 1;
    view.view_flags = view_display::shaded;
    view_at(view_main).width = view_at(view_main).height = size; // visible lines are the main view's
    // The view needs its own copy of the projection, because the next call replaces the recorder's
    // with the one for window pixels and the wire has to get back to the view's.
    for (int i = 0; i < 16; ++i)
        view.projection[std::size_t(i)] = recorder.state().projection[std::size_t(i)];
    view_load_pixel_projection(view, recorder); // as the update starts
    const platform::gl_matrix pixels = recorder.state().projection;
    scene_object square = make_square_shape();
    square.object->symbology = &sym;
    shape_draw_wire(*square.object, view);
    const picture wired = rasterise(batch);
    // The square's outline is four sides of 20 pixels, about 80. Left in the pixel projection,
    // design points such as (-10, 0) would be taken as window positions and the outline would not
    // be where the view shows it.
    EXPECT_GT(wired.covered(), 70) << "the outline lies where the view shows it";
    EXPECT_NE(wired.at_design(-10, 0), background);
    EXPECT_NE(wired.at_design(0, 10), background);

    // A visible line after it is drawn in window pixels again.
    std::array<float, 4> line{2, 3, 20, 3};
    vhl_line_eos(nullptr, 4, 2, nullptr, 0, line.data());
    ASSERT_FALSE(batch.items.empty());
    const platform::gl_state& last = batch.states[batch.items.back().state];
    // The wire switched to the view's projection, so the visible line has to load the pixel one
    // again. Its end at x = 20 is then passed on unchanged.
    EXPECT_TRUE(last.projection == pixels);
    EXPECT_EQ(batch.vertices.back().x, 20.0f);
    camera_globals().hidden_line_mode = 0;
    view_at(view_main).width = view_at(view_main).height = 0;
}

TEST_F(draw_methods, HighlightsGoToOverlayLinesOrBothEyes) {
    struct overlay_call {
        std::size_t points;
        std::uint32_t colour;
        bool moved;
    };
    std::vector<overlay_call> calls;
    render_draw_hooks_table().overlay_polyline = [&](const view_record&, std::span<const Vec3f> points,
                                                     std::uint32_t colour, const move_matrix* move) {
        calls.push_back({points.size(), colour, move != nullptr});
    };
    dset_membership moved;
    moved.move.moved = 1;
    moved.move.transform = {{{1, 0, 0, 3}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    text_object t = letter_a(sym);
    t.membership = &moved;

    view.highlighting = view_highlight::overlay_lines;
    text_draw_wire(t, view);
    EXPECT_TRUE(batch.indices.empty());
    // The letter has two strokes and each becomes one overlay line, drawn in white and not in the
    // colour of its symbology.
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& c : calls) {
        EXPECT_EQ(c.colour, 0xffffffu);
        EXPECT_TRUE(c.moved) << "the highlight of a moved text follows its move";
    }

    view.highlighting = view_highlight::gl;
    scene_object s = make_facet();
    s.object->symbology = &sym;
    facet_draw_wire(*s.object, view);
    // The triangle's closed outline has 3 segments of 2 indices, and it is sent once for each eye:
    // 12 in all. It goes to the front buffer, so it shows without a buffer swap.
    EXPECT_EQ(batch.indices.size(), 2u * 3u * 2u) << "one line strip per eye";
    EXPECT_EQ(batch.states.back().draw_buffer, platform::gl_buffer::front);
}

TEST_F(draw_methods, LibraryStripsFaceTheEyeOfTheViewBeingDrawn) {
    // A flat strip whose normal points away from an eye above it, drawn for views above and below.
    auto strip_for = [&](const view_record& v) {
        batch.clear();
        float* b = draw_state().facet_buffer.data();
        // The first three floats are the normal (0, 0, -1) and the other twelve are four corners,
        // hence the 15 floats and 4 vertices given to facet_eos. The buffer is written anew for
        // each view, so both start from the same normal.
        const float strip[] = {0, 0, -1, -5, -5, 0, 5, -5, 0, -5, 5, 0, 5, 5, 0};
        std::copy(std::begin(strip), std::end(strip), b);
        facet_object carrier;
        tessellate_for_view(v, carrier,
                            [](display_object&) { facet_eos(nullptr, 15, 4, EOS_FACET_NORMAL, nullptr); });
        EXPECT_EQ(batch.vertices.size(), 4u);
        // An empty batch gives 0, which matches neither expected value, so the test fails cleanly
        // without reading a missing vertex.
        return batch.vertices.empty() ? 0.0f : batch.vertices.front().nz;
    };
    EXPECT_EQ(strip_for(view), 1.0f);
    view_record below = view;
    // The second view differs in both number and eye. Taking the eye of the first view for it
    // would turn the normal to 1 again; from below, the stored -1 already faces the eye.
    below.view_number = view_plan;
    below.eye_f = {0, 0, -100};
    EXPECT_EQ(strip_for(below), -1.0f);
}

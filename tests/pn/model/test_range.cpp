/*
 * Checks the boxes that placed display objects carry and the range routines that compute them
 * anew. The tests place objects through the fixture, collect them with objects() or last(), and
 * call the routine that object_methods() holds under the object's type. A null matrix asks for the
 * box as stored, a matrix for the box of the moved object. One test rebuilds boxes point by point
 * as a reference and compares them by their bits; the last one installs drawing routines that
 * record their calls.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "model_fixture.hpp"
#include "pn/model/object_routines.hpp"

namespace {

using base::Vec3;
using base::Vec3f;

class Range : public ModelTest {};

TEST_F(Range, EllipseBoxIsItsStrokeBox) {
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    // The stroke passes through 0, 90, 180 and 270 degrees.
    EXPECT_NEAR(last()->low.x, -1, 1e-5);
    EXPECT_NEAR(last()->high.y, 1, 1e-5);
    next_element();
    zeps_conic turned = circle({0, 0, 0}, 1);
    // The box follows the stroked vertices, not the exact curve: turned by 5 degrees, the vertex
    // of angle 0 lies at x = cos 5 = 0.9962, while the true circle would still reach 1.
    const double a = 5 * std::numbers::pi / 180;
    turned.x_axis = {std::cos(a), std::sin(a), 0};
    turned.y_axis = {-std::sin(a), std::cos(a), 0};
    place_ellipse(head, turned, tail);
    EXPECT_LT(last()->high.x, 1);
    EXPECT_GT(last()->high.x, 0.99);
}

TEST_F(Range, EveryTypeMovesWithATranslation) {
    place_proj_arc(head, circle({0, 0, 0}, 5), circle({0, 0, 100}, 3), tail);
    next_element();
    zeps_conic section = circle({20, 0, 0}, 5);
    section.y_axis = {0, 0, 1};
    place_rev_arc(head, section, circle({0, 0, 0}, 20, std::numbers::pi / 2), tail);
    next_element();
    zeps_conic elliptic_path = circle({0, 0, 0}, 20, std::numbers::pi / 2);
    elliptic_path.secondary_radius = 10;
    place_rev_arc(head, section, elliptic_path, tail);
    next_element();
    place_ellipse(head, circle({1, 2, 3}, 4), tail);
    next_element();
    std::vector<Vec3> quad = {{0, 0, 0}, {4, 0, 0}, {4, 4, 1}, {0, 4, 1}};
    place_shape(head, quad, tail);
    next_element();
    std::vector<Vec3> arc_shape = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 4, 0}, {0, 2 * std::numbers::pi, 0}};
    std::vector<char> codes = {'o', 'u', 'u', 's', 'a'};
    place_cshape(head, arc_shape, codes, tail);
    next_element();
    std::vector<Vec3> a = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, b = {{0, 0, 5}, {1, 0, 5}, {2, 1, 5}};
    place_proj_lstring(head, a, b, tail);
    next_element();
    zeps_text_args t;
    t.x_axis = {1, 0, 0};
    t.y_axis = {0, 0, 1};
    t.width = 8;
    t.height = 10;
    t.characters = "AB";
    place_text(head, t, tail);

    auto all = objects();
    // The checks after the loop pick objects by index, so the placing order counts: 1 is the
    // circular elbow, 5 the complex shape, 7 the text.
    ASSERT_EQ(all.size(), 8u);
    const move_matrix shift{{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (display_object* o : all) {
        Vec3f low, high, mlow, mhigh;
        object_methods().range[std::size_t(o->type)](*o, low, high, nullptr);
        object_methods().range[std::size_t(o->type)](*o, mlow, mhigh, &shift);
        EXPECT_EQ(low, o->low) << object_type_name(o->type);
        EXPECT_NEAR(mlow.x, low.x + 10, 1e-3) << object_type_name(o->type);
        EXPECT_NEAR(mhigh.x, high.x + 10, 1e-3) << object_type_name(o->type);
        EXPECT_NEAR(mlow.y, low.y, 1e-3) << object_type_name(o->type);
        EXPECT_NEAR(mhigh.z, high.z, 1e-3) << object_type_name(o->type);
        // A third call, again without a matrix, shows whether the moved call wrote its result into
        // the object's own data.
        Vec3f again_low, again_high;
        object_methods().range[std::size_t(o->type)](*o, again_low, again_high, nullptr);
        EXPECT_EQ(again_low, low) << "stored data changed by " << object_type_name(o->type);
    }
    // The ellipse arc of the complex shape: its centre widens the box though the arc lies around it.
    EXPECT_NEAR(all[5]->low.x, -3, 1e-4);
    // With 50 even chords from angle 0, the top falls halfway between vertices 12 and 13. Vertex
    // 12 stands at 86.4 degrees, so y = 4 sin 86.4 = 3.992. The left end is vertex 25, at 180
    // degrees exactly, so low.x can be held to 1e-4.
    EXPECT_NEAR(all[5]->high.y, 4, 0.01); // 50 chords miss the top by a little
    // Text: 14 wide, 10 up its y direction (here z).
    EXPECT_FLOAT_EQ(all[7]->high.x, 14);
    EXPECT_FLOAT_EQ(all[7]->high.z, 10);
    // The elbow's box holds its torus quarter: the tube reaches x = 25 and z = +-5.
    EXPECT_NEAR(all[1]->high.x, 25, 0.05);
    EXPECT_NEAR(all[1]->high.z, 5, 0.05);
    EXPECT_NEAR(all[1]->low.z, -5, 0.05);
}

/// The box of both sections' points, added one by one in order.
void proj_arc_box_by_points(const display_object& o, const move_matrix* m, Vec3f& low, Vec3f& high) {
    const proj_arc_geometry g = proj_arc_of(o);
    std::array<Vec3f, 37> points{};
    bool started = false;
    for (const arc_section& s : {g.base(), g.top()}) {
        const int n = proj_arc_points(s, m, points);
        for (int i = 0; i < n; ++i) {
            const Vec3f& p = points[std::size_t(i)];
            // The first point seeds both corners; starting from a zero vector would pull the
            // origin into boxes that lie away from it.
            if (!started) {
                low = high = p;
                started = true;
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                // std::min and std::max return their first argument when both compare equal, so
                // the running value stands first and a -0 already held is not replaced by a later
                // +0.
                low[k] = std::min(low[k], p[k]);
                high[k] = std::max(high[k], p[k]);
            }
        }
    }
}

TEST_F(Range, ProjectedArcBoxIsTheBoxOfItsPointsBitForBit) {
    struct row {
        zeps_conic base, top;
    };
    // Near 3e6 neighbouring floats are 0.25 apart, so rounding at another step of the calculation
    // can give other bits than the reference.
    zeps_conic tilted = circle({3e6, -2e6, 4e5}, 150);
    tilted.x_axis = {0.6, 0.8, 0};
    tilted.y_axis = {0, 0, 1};
    zeps_conic tilted_top = tilted;
    tilted_top.origin = {3e6, -2e6 + 900, 4e5};
    zeps_conic elliptic = circle({0, 0, 0}, 8, 1.5);
    elliptic.start = 0.3;
    elliptic.secondary_radius = 3;
    zeps_conic point = circle({5, 5, 5}, 0); // a section of zero radius is its centre
    // A section straddling zero, where the order of -0 and +0 among the points shows.
    zeps_conic about_zero = circle({0, 0, 0}, 1, std::numbers::pi);
    about_zero.start = -std::numbers::pi / 2;
    const row rows[] = {{circle({0, 0, 0}, 5), circle({0, 0, 100}, 3)},
                        {tilted, tilted_top},
                        {elliptic, circle({0, 0, 10}, 4, 1.5)},
                        {point, circle({5, 5, 6}, 2)},
                        {about_zero, about_zero}};
    // A quarter turn about z with a shift: x' = 7 - y, y' = x - 3, z' = z + 0.5, so (5, 0, 0) goes
    // to (7, 2, 0.5).
    const move_matrix turn{{{0, -1, 0, 7}, {1, 0, 0, -3}, {0, 0, 1, 0.5f}, {0, 0, 0, 1}}};
    for (const row& r : rows) {
        place_proj_arc(head, r.base, r.top, tail);
        next_element();
    }
    auto all = objects();
    ASSERT_EQ(all.size(), std::size(rows));
    // EXPECT_EQ on the floats themselves would take -0 and +0 for equal; their raw bits differ.
    auto bits = [](float f) {
        std::uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    for (display_object* o : all)
        for (const move_matrix* m : {static_cast<const move_matrix*>(nullptr), &turn}) {
            Vec3f low, high, want_low, want_high;
            object_methods().range[std::size_t(o->type)](*o, low, high, m);
            proj_arc_box_by_points(*o, m, want_low, want_high);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(bits(low[k]), bits(want_low[k])) << "low " << k << (m ? " moved" : "");
                EXPECT_EQ(bits(high[k]), bits(want_high[k])) << "high " << k << (m ? " moved" : "");
            }
        }
}

TEST_F(Range, PointBoxesKeepTheFirstOfEqualZeros) {
    // -0 and +0 compare equal: the box keeps whichever comes first among the stored vertices, as
    // widening point by point does. The signs are chosen so that the first and the last stored differ.
    const std::vector<Vec3> zeros = {{-0.0, 1, 0}, {0.0, 2, 0}, {0.0, 3, 1}, {-0.0, 1, 1}};
    place_shape(head, zeros, tail);
    auto all = objects();
    ASSERT_EQ(all.size(), 1u);
    const auto& shape = static_cast<const shape_object&>(*all[0]);
    ASSERT_EQ(shape.vertex_count, 4);
    // Read from the stored vertices, not from the list above, whose first and fourth x are both
    // -0. If the stored two agreed in sign, a box that kept the last zero would pass as well.
    const bool first_negative = std::signbit(shape.vertices()[0].x);
    ASSERT_NE(first_negative, std::signbit(shape.vertices()[3].x));
    EXPECT_EQ(std::signbit(all[0]->low.x), first_negative);
    EXPECT_EQ(std::signbit(all[0]->high.x), first_negative);
    EXPECT_EQ(all[0]->low.y, 1);
    EXPECT_EQ(all[0]->high.y, 3);
}

TEST_F(Range, DefaultRangeIgnoresTheTransform) {
    auto* o = model_new<display_object>();
    o->type = obj_pntag;
    o->low = {1, 1, 1};
    o->high = {2, 2, 2};
    const move_matrix shift{{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Vec3f low, high;
    // The routine for this type gives back the stored box whatever the matrix says, so low.x stays
    // 1 instead of becoming 11.
    object_methods().range[obj_pntag](*o, low, high, &shift);
    EXPECT_EQ(low, o->low);
    EXPECT_EQ(high, o->high);
}

} // namespace

namespace {

std::array<view_record, 3> debug_views;
std::vector<int> boxes_drawn_in;
std::vector<std::string> debug_notes;

TEST_F(Range, DebuggerDrawsTheBoxInEveryViewAndNamesAnUnknownKind) {
    for (int n = 0; n < 3; ++n)
        debug_views[std::size_t(n)].view_number = n;
    boxes_drawn_in.clear();
    debug_notes.clear();
    object_draw_routines draw;
    draw.draw_range_box = [](display_object&, const view_record& v) {
        boxes_drawn_in.push_back(v.view_number);
    };
    draw.view_count = [] { return 3; };
    draw.view_at = [](int n) -> const view_record& { return debug_views[std::size_t(n)]; };
    draw.note = [](const std::string& text) { debug_notes.push_back(text); };
    objects_init(draw);
    place_ellipse(head, circle({0, 0, 0}, 5), tail);
    display_object& o = *last();
    // A level switched off in the plan view hides nothing from the debugger.
    o.flags |= object_flag::level_off_plan;
    object_methods().debug_dump[std::size_t(o.type)](o, 1);
    EXPECT_EQ(boxes_drawn_in, (std::vector<int>{0, 1, 2}));
    // Kind 7 is unknown: it draws nothing, so the count stays at the 3 of the call before, and one
    // note with the number in it is written.
    object_methods().debug_dump[std::size_t(o.type)](o, 7);
    EXPECT_EQ(boxes_drawn_in.size(), 3u);
    EXPECT_EQ(debug_notes, (std::vector<std::string>{"Unknown debug type (7).\n"}));
}

} // namespace

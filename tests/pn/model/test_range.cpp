#include <array>
#include <cmath>
#include <numbers>

#include "model_fixture.hpp"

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
        Vec3f again_low, again_high;
        object_methods().range[std::size_t(o->type)](*o, again_low, again_high, nullptr);
        EXPECT_EQ(again_low, low) << "stored data changed by " << object_type_name(o->type);
    }
    // The ellipse arc of the complex shape: its centre widens the box though the arc lies around it.
    EXPECT_NEAR(all[5]->low.x, -3, 1e-4);
    EXPECT_NEAR(all[5]->high.y, 4, 0.01); // 50 chords miss the top by a little
    // Text: 14 wide, 10 up its y direction (here z).
    EXPECT_FLOAT_EQ(all[7]->high.x, 14);
    EXPECT_FLOAT_EQ(all[7]->high.z, 10);
    // The elbow's box holds its torus quarter: the tube reaches x = 25 and z = +-5.
    EXPECT_NEAR(all[1]->high.x, 25, 0.05);
    EXPECT_NEAR(all[1]->high.z, 5, 0.05);
    EXPECT_NEAR(all[1]->low.z, -5, 0.05);
}

TEST_F(Range, DefaultRangeIgnoresTheTransform) {
    auto* o = model_new<display_object>();
    o->type = obj_pntag;
    o->low = {1, 1, 1};
    o->high = {2, 2, 2};
    const move_matrix shift{{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Vec3f low, high;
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
    object_methods().debug_dump[std::size_t(o.type)](o, 7);
    EXPECT_EQ(boxes_drawn_in.size(), 3u);
    EXPECT_EQ(debug_notes, (std::vector<std::string>{"Unknown debug type (7).\n"}));
}

} // namespace

#include <array>
#include <cmath>
#include <random>

#include "model_fixture.hpp"
#include "pn/model/memory_report.hpp"

namespace {

using base::Vec3;

class MemoryReport : public ModelTest {};

// Every byte the arena handed out is found again by the counting pass, kind by kind: a record that
// the pass forgets, or an array it sizes wrongly, shows as a difference.
TEST_F(MemoryReport, CountsEveryArenaByte) {
    next_element();
    place_proj_arc(head, circle({0, 0, 0}, 5), circle({0, 0, 50}, 5), tail);
    place_ellipse(head, circle({0, 0, 0}, 5), tail); // same element: a group of two
    next_element();
    zeps_conic section = circle({20, 0, 0}, 5);
    section.x_axis = {1, 0, 0};
    section.y_axis = {0, 0, 1};
    place_rev_arc(head, section, circle({0, 0, 0}, 20, 1.5), tail);
    next_element();
    place_shape(head, std::vector<Vec3>{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, tail);
    next_element();
    // Concave: an L, triangulated into strips.
    place_shape(head, std::vector<Vec3>{{0, 0, 0}, {6, 0, 0}, {6, 2, 0}, {2, 2, 0}, {2, 6, 0}, {0, 6, 0}},
                tail);
    next_element();
    std::vector<Vec3> holed = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                               {},        {1, 1, 0}, {2, 1, 0}, {2, 2, 0}};
    std::vector<char> codes = {'p', 'p', 'p', 'p', 'd', 'p', 'p', 'p'};
    place_cshape(head, holed, codes, tail);
    next_element();
    std::vector<Vec3> a = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, b = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    place_proj_lstring(head, a, b, tail);
    next_element();
    zeps_text_args text;
    text.x_axis = {1, 0, 0};
    text.y_axis = {0, 1, 0};
    text.width = 8;
    text.height = 10;
    text.characters = "P-1001";
    place_text(head, text, tail);
    next_element();
    const std::array<Vec3, 3> corners = {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}};
    const std::array<Vec3, 3> normals = {Vec3{0, 0, 1}, Vec3{0, 0, 1}, Vec3{0, 0, 1}};
    place_facet(head, {corners, normals, {}, {}, {1, 1}}, tail);
    next_element();
    // A mesh whose last corner is not finite: its two facets that can be placed are one object, and
    // share the corners, counted once.
    const std::array<Vec3, 5> points = {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0},
                                        Vec3{INFINITY, 0, 0}};
    const std::array<Vec3, 5> mesh_normals = {normals[0], normals[0], normals[0], normals[0], normals[0]};
    const std::array<zeps_mesh_triangle, 3> triangles = {
        zeps_mesh_triangle{{0, 1, 2}, 0}, zeps_mesh_triangle{{0, 2, 3}, 5},
        zeps_mesh_triangle{{0, 2, 4}, 0}}; // the last is not placed: its corner is not finite
    ASSERT_TRUE(place_mesh(head, {points, mesh_normals, {}}, triangles, tail));

    model_memory_report r = model_memory_measure();
    EXPECT_EQ(r.objects, 10);
    EXPECT_EQ(r.types[obj_pipe].count, 1);
    EXPECT_EQ(r.types[obj_ellipse].count, 1);
    EXPECT_EQ(r.types[obj_elbow].count, 1);
    EXPECT_EQ(r.types[obj_shape].count, 2);
    EXPECT_EQ(r.types[obj_cshape].count, 1);
    EXPECT_EQ(r.types[obj_proj_lstr].count, 1);
    EXPECT_EQ(r.types[obj_text].count, 1);
    EXPECT_EQ(r.types[obj_facet].count, 2);
    EXPECT_GT(r.types[obj_facet].array_bytes, 0);
    EXPECT_GT(r.types[obj_shape].array_bytes, 0);
    EXPECT_EQ(r.groups, 1); // the mesh's one object needs no group
    EXPECT_EQ(r.symbology_records, 1);
    EXPECT_EQ(r.counted_bytes(), r.arena_used);
    EXPECT_LE(r.arena_used, r.arena_reserved);
    EXPECT_NE(model_memory_text(r).find("memory SHAPE 2 records"), std::string::npos);
}

// Children are kept as a list: each octant is found again, the list ascends, and each child covers
// its octant of the parent.
TEST_F(MemoryReport, NodeChildrenAreTheOctantsInOrder) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-99, 98);
    for (int i = 0; i < 400; ++i) {
        next_element();
        Vec3 p{u(rng), u(rng), u(rng)};
        place_shape(head, std::vector<Vec3>{p, p + Vec3{1, 0, 0}, p + Vec3{1, 1, 0}}, tail);
        // Now and then one far off, so that the root grows on both sides with children in place.
        if (i % 100 == 50) {
            const double far = i < 200 ? 5000 : -5000;
            place_shape(head, std::vector<Vec3>{{far, far, 0}, {far + 1, far, 0}, {far, far + 1, 0}}, tail);
        }
    }
    int nodes = 0, children = 0;
    rtree_for_each_node([&](const rtree_node& n, const box3f& box) {
        ++nodes;
        const base::Vec3f c = rtree_centre(box);
        int previous = -1;
        for (const rtree_node* k = n.first_child(); k; k = k->next_sibling()) {
            ++children;
            EXPECT_GT(int(k->octant), previous);
            previous = k->octant;
            EXPECT_EQ(n.child(k->octant), k);
            EXPECT_EQ(k->parent(), &n);
            const box3f kb = rtree_node_box(*k);
            for (int axis = 0; axis < 3; ++axis) {
                const bool upper = (k->octant >> (2 - axis)) & 1;
                EXPECT_EQ(kb.low[axis], upper ? c[axis] : box.low[axis]);
                EXPECT_EQ(kb.high[axis], upper ? box.high[axis] : c[axis]);
            }
        }
        for (int index = 0; index < rtree_octants; ++index)
            if (const rtree_node* k = n.child(index)) {
                EXPECT_EQ(k->octant, index);
            }
    });
    EXPECT_EQ(children, nodes - 1);
    EXPECT_GT(nodes, 50);
}

} // namespace

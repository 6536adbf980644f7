// Shared cells: transforms (nested, rotated, scaled, in a rotated reference), overrides, cycles
// and linkage keys.
#include <cmath>
#include <numbers>

#include "load_fixture.hpp"

using namespace dgnenc;
using std::numbers::pi;

namespace {

// The fourth point repeats the first to close the outline, so code that walks the result as
// triangle corners stops at index 2.
std::vector<P> unit_triangle() {
    return {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 0}};
}

} // namespace

TEST_F(LoaderTest, NestedRotatedScaledCellInRotatedReference) {
    // Inner cell: a triangle. Outer cell: the inner one at (1000, 0, 0), turned a quarter about z.
    File ref;
    ref.add(shared_cell_definition("INNER", {shape(unit_triangle())}));
    ref.add(shared_cell_definition("OUTER", {shared_cell_instance("INNER", {1000, 0, 0}, rot_z(pi / 2))}));
    // The second argument of rot_z is the instance's scale. It is the factor 2 in the expected
    // point below, and it stretches the inner cell's offset of 1000 as well as the triangle.
    ref.add(shared_cell_instance("OUTER", {5000, 5000, 0}, rot_z(0, 2.0)));
    ref.add(line({0, 0, 0}, {1, 1, 1})); // a top-level element after the last component
    write("pipe.dgn", ref);

    File master;
    // The attachment names the file in capitals while it was written as pipe.dgn, so the lookup
    // has to match the name regardless of case. The scale of 0.5 undoes the outer instance's 2, so
    // the triangle keeps its size and ends up turned by half a turn in total.
    master.add(attachment("PIPE.DGN", "", {5000, 5000, 0}, {100000, 0, 0}, rot_z(pi / 2), 0.5));
    load(master);

    auto shapes = rec.of("shape");
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0]->reference_number, 1);
    // Point q of the inner triangle: reference point = (5000,5000) + 2 (R90 q + (1000, 0));
    // master point = R90 ((p - (5000,5000)) 0.5) + (100000, 0).
    auto expected = [](P q) {
        // For q = (100, 0, 0): inner is (0, 100, 0), refp is (7000, 5200, 0), rel is (1000, 100,
        // 0), m is (-100, 1000, 0), and the master point is (99900, 1000, 0). The steps must stay
        // in this order, since each offset is turned and scaled only by the levels outside it.
        P inner = rotate(q, {0, 0, 1}, pi / 2);
        P refp{5000 + 2 * (inner.x + 1000), 5000 + 2 * inner.y, 2 * inner.z};
        P rel{(refp.x - 5000) * 0.5, (refp.y - 5000) * 0.5, refp.z * 0.5};
        P m = rotate(rel, {0, 0, 1}, pi / 2);
        return base::Vec3{m.x + 100000, m.y, m.z};
    };
    auto tri = unit_triangle();
    for (int i = 0; i < 3; ++i)
        expect_near(shapes[0]->values[std::size_t(i)], expected(tri[std::size_t(i)]), 1e-6);
}

TEST_F(LoaderTest, SelfInstancingCellEnds) {
    File f;
    f.add(shared_cell_definition(
        "LOOP", {shape(unit_triangle()), shared_cell_instance("LOOP", {10, 0, 0}, rot_z(0))}));
    // A and B instance each other, so this cycle runs through two cells where LOOP's is direct.
    // The instance comes before the triangle in A, which shows that cutting the cycle does not
    // lose the components that follow it.
    f.add(shared_cell_definition("A",
                                 {shared_cell_instance("B", {0, 0, 0}, rot_z(0)), shape(unit_triangle())}));
    f.add(shared_cell_definition("B", {shared_cell_instance("A", {0, 0, 0}, rot_z(0))}));
    f.add(shared_cell_instance("LOOP", {0, 0, 0}, rot_z(0)));
    f.add(shared_cell_instance("A", {0, 0, 0}, rot_z(0)));
    zeps_file* m = load(f);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(rec.of("shape").size(), 2u); // LOOP once, A once
}

TEST_F(LoaderTest, InstancesExpandLastReadFirstWithLaterDefinitionWinning) {
    File f;
    f.add(shared_cell_definition("CELL", {shape({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}));
    f.add(shared_cell_definition("CELL", {shape({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}})}));
    f.add(shared_cell_instance("CELL", {100, 0, 0}, rot_z(0)));
    f.add(shared_cell_instance("CELL", {200, 0, 0}, rot_z(0)));
    // No definition has this name. The instance adds no shape, and the other two are still
    // expanded.
    f.add(shared_cell_instance("NONE", {300, 0, 0}, rot_z(0)));
    load(f);
    auto s = rec.of("shape");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]->values[0].x, 200);
    // The corner is 200 + 2, from the second definition; the first would give 201.
    EXPECT_EQ(s[0]->values[1].x, 202);
    EXPECT_EQ(s[1]->values[0].x, 100);
}

TEST_F(LoaderTest, CellOverridesLevelAndColour) {
    File f;
    f.add(shared_cell_definition("CELL", {shape(unit_triangle(), 5)}, 5));
    // A relative level adds the instance's level to the component's and takes off the
    // definition's: 5 + 20 - 5 = 20.
    f.add(
        shared_cell_instance("CELL", {0, 0, 0}, rot_z(0), 20, 0x0002 | 0x0008, 7)); // relative level, colour
    f.add(shared_cell_instance("CELL", {0, 0, 0}, rot_z(0), 0, 0x0002)); // instance level 0 counts as 64
    load(f);
    auto s = rec.of("shape");
    ASSERT_EQ(s.size(), 2u);
    // The second instance is placed first, so index 0 belongs to it and index 1 to the instance
    // with level 20 and colour 7.
    EXPECT_EQ(s[0]->head.level, 63); // 5 + 64 - 5, clamped
    EXPECT_EQ(s[1]->head.level, 20);
    EXPECT_EQ(s[1]->head.colour_index, 7);
}

TEST_F(LoaderTest, CellComponentsDoNotInheritAnotherElementsKey) {
    File f;
    f.add(shared_cell_definition("CELL", {shape(unit_triangle())}));
    f.add(shared_cell_instance("CELL", {0, 0, 0}, rot_z(0)));
    f.add(shape(unit_triangle()).linkage({1, 2, 3, 4})); // the last element read before the expansion
    load(f);
    auto s = rec.of("shape");
    // The shape read directly from the file comes first, and the cell's triangle follows when the
    // instance is expanded. By then the last linkage read is the other shape's, and it must not
    // stick to the triangle.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s[0]->has_key);
    EXPECT_EQ(s[0]->key, (zeps_linkage_key{1, 2, 3, 4}));
    EXPECT_FALSE(s[1]->has_key);
}

TEST_F(LoaderTest, CellsThatMultiplyWithoutEndAreCut) {
    // Each cell holds two instances of the next: 2^30 triangles if followed to the end.
    File f;
    constexpr int depth = 30;
    for (int i = 0; i < depth; ++i) {
        std::string name = "C" + std::to_string(i), next = "C" + std::to_string(i + 1);
        // The last cell, C29, holds the triangle instead of instances, so no cell refers to a C30.
        if (i + 1 == depth)
            f.add(shared_cell_definition(name, {shape(unit_triangle())}));
        else
            f.add(shared_cell_definition(name, {shared_cell_instance(next, {0, 0, 0}, rot_z(0)),
                                                shared_cell_instance(next, {1, 0, 0}, rot_z(0))}));
    }
    f.add(shared_cell_instance("C0", {0, 0, 0}, rot_z(0)));
    ASSERT_NE(load(f), nullptr);
    EXPECT_TRUE(said("nest too deeply"));
    // The cut keeps the triangles placed before it, and the load as a whole still succeeds.
    EXPECT_GT(rec.of("shape").size(), 1000u);
}

// Each kind of element reaches the right placement slot with the right geometry.
#include <cmath>
#include <numbers>

#include "load_fixture.hpp"

using namespace dgnenc;
using std::numbers::pi;

namespace {

std::vector<P> square(double x0, double y0, double z, double side) {
    return {{x0, y0, z}, {x0 + side, y0, z}, {x0 + side, y0 + side, z}, {x0, y0 + side, z}, {x0, y0, z}};
}

} // namespace

TEST_F(LoaderTest, OneOfEachKindReachesItsSlot) {
    File f;
    f.add(shape(square(0, 0, 0, 100)).colour(3));
    // Complex shape: a line string and a half circle closing it.
    f.add(complex(14, 2,
                  {line_string({{0, 0, 0}, {100, 0, 0}, {100, 50, 0}}), arc({50, 50, 0}, 50, 50, 0, 180)}));
    f.add(ellipse({500, 0, 0}, 30, 20));
    f.add(text({0, 500, 0}, "P-101", 1000, 2000));
    f.add(cone({0, 0, 1000}, 5, {0, 0, 1100}, 5, quat({1, 0, 0}, pi / 2)));
    f.add(line({0, 0, 0}, {10, 10, 10}));
    f.add(arc({0, 0, 0}, 10, 10, 0, 0));
    load(f);
    auto c = rec.counts();
    EXPECT_EQ(c["shape"], 1);
    EXPECT_EQ(c["cshape"], 1);
    EXPECT_EQ(c["ellipse"], 3); // the ellipse and the cone's two discs
    EXPECT_EQ(c["text"], 1);
    EXPECT_EQ(c["proj_arc"], 1);
    EXPECT_EQ(c["lstring"], 1); // the line: the application registers no line-string slot
    EXPECT_EQ(c["arc"], 1);

    auto& s = *rec.of("shape")[0];
    ASSERT_EQ(s.values.size(), 4u); // the closing repeat is dropped
    expect_near(s.values[2], {100, 100, 0});
    EXPECT_EQ(s.head.colour_index, 3);
    EXPECT_EQ(s.head.level, 1);
    EXPECT_EQ(s.head.second_colour, 0x0066E5u);
    EXPECT_EQ(s.kind_code, 15);

    auto& cs = *rec.of("cshape")[0];
    EXPECT_EQ(std::string(cs.kinds.begin(), cs.kinds.end()), "pppouusa");
    EXPECT_EQ(cs.head.level, 2);
    expect_near(cs.values[3], {50, 50, 0});
    EXPECT_NEAR(cs.values[7].y, pi, 1e-9);

    auto& e = *rec.of("ellipse")[0];
    expect_near(e.conics[0].origin, {500, 0, 0});
    EXPECT_EQ(e.conics[0].primary_radius, 30);
    EXPECT_EQ(e.conics[0].secondary_radius, 20);
    EXPECT_NEAR(e.conics[0].sweep, 2 * pi, 1e-12);

    auto& t = *rec.of("text")[0];
    EXPECT_EQ(t.text, "P-101");
    EXPECT_NEAR(t.values[3].x, 6.0, 1e-12);
    EXPECT_NEAR(t.values[3].y, 12.0, 1e-12);

    auto& pa = *rec.of("proj_arc")[0];
    EXPECT_EQ(pa.kind_code, 5);
    expect_near(pa.conics[0].origin, {0, 0, 1000});
    expect_near(pa.conics[1].origin, {0, 0, 1100});
    EXPECT_EQ(pa.conics[1].primary_radius, 5);
    // A quarter turn about x: the cone's y axis points along z.
    expect_near(pa.conics[0].y_axis, {0, 0, 1}, 1e-9);
    auto discs = rec.of("ellipse");
    EXPECT_EQ(discs[1]->kind_code, 0);
    EXPECT_EQ(discs[2]->kind_code, 0);

    EXPECT_NEAR(rec.of("arc")[0]->conics[0].sweep, 2 * pi, 1e-12); // a stored sweep of 0 is a full circle
}

TEST_F(LoaderTest, ConeWithoutDiscsAndCurveVertices) {
    File f;
    f.add(cone({0, 0, 0}, 5, {0, 0, 100}, 3, no_rotation(), true));
    // A curve keeps its vertices but the first two and the last two.
    f.add(line_string(
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}}, 1, 11));
    load(f);
    EXPECT_EQ(rec.of("ellipse").size(), 0u);
    ASSERT_EQ(rec.of("lstring").size(), 1u);
    auto& ls = *rec.of("lstring")[0];
    ASSERT_EQ(ls.values.size(), 4u);
    EXPECT_EQ(ls.values[0].x, 2);
    EXPECT_EQ(ls.values[3].x, 5);
}

TEST_F(LoaderTest, SurfaceOfRevolutionGivesRevolvedPieces) {
    // An elbow: two circles as the boundary pair, then the rule arc about the bend's axis.
    File f;
    auto q = quat({1, 0, 0}, pi / 2); // circles in the xz plane
    Element c1 = ellipse({100, 0, 0}, 10, 10, q);
    Element c2 = ellipse({100, 0, 0}, 10, 10, q);
    Element rule = arc({0, 0, 0}, 100, 100, 0, 90);
    rule.props(1); // a rule element
    f.add(complex(18, 4, {c1, c2, rule}, 0x0008));
    load(f);
    ASSERT_EQ(rec.of("rev_arc").size(), 1u);
    auto& ra = *rec.of("rev_arc")[0];
    EXPECT_EQ(ra.kind_code, 5); // a full profile circle, revolution of a quarter turn
    expect_near(ra.conics[1].origin, {0, 0, 0});
    EXPECT_NEAR(ra.conics[1].sweep, pi / 2, 1e-9);
    EXPECT_EQ(ra.conics[1].primary_radius, 100);
    EXPECT_EQ(rec.of("shape").size(), 0u);
}

TEST_F(LoaderTest, SolidOfProjectionGivesCapsAndOneStrip) {
    File f;
    f.add(complex(19, 5, {shape(square(0, 0, 0, 100)), shape(square(0, 0, 50, 100))}, 0));
    load(f);
    auto caps = rec.of("cshape");
    ASSERT_EQ(caps.size(), 2u);
    EXPECT_EQ(caps[0]->kind_code, 0);
    auto strips = rec.of("proj_lstring");
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0]->values.size(), 5u);
    EXPECT_EQ(strips[0]->values[1].z, 0);
    EXPECT_EQ(strips[0]->second[1].z, 50);
    EXPECT_EQ(strips[0]->kind_code, 5 | 2);
}

TEST_F(LoaderTest, CylinderOfProjectionAlignsItsCircles) {
    File f;
    f.add(complex(18, 1, {ellipse({0, 0, 0}, 5, 5), ellipse({0, 0, 100}, 5, 5, quat({0, 0, 1}, pi / 3))}, 0));
    load(f);
    ASSERT_EQ(rec.of("proj_arc").size(), 1u);
    auto& pa = *rec.of("proj_arc")[0];
    EXPECT_EQ(pa.kind_code, 5);
    EXPECT_EQ(pa.conics[1].start, 0);
    // The first circle's start angle turns to meet the second's x axis.
    EXPECT_NEAR(std::abs(pa.conics[0].start), pi / 3, 1e-6);
}

TEST_F(LoaderTest, UnlikeBoundariesGoToTheFourthSurfaceSlot) {
    File f;
    f.add(complex(18, 1, {shape(square(0, 0, 0, 10)), shape({{0, 0, 5}, {10, 0, 5}, {5, 5, 5}, {0, 0, 5}})},
                  0));
    load(f);
    EXPECT_EQ(rec.of("surface4").size(), 1u);
    EXPECT_EQ(rec.of("proj_lstring").size(), 0u);
}

TEST_F(LoaderTest, BsplineSurfaceMembers) {
    auto poles = [](double z) {
        Element row(21, 1, 19 + 6 * 3);
        for (int i = 0; i < 3; ++i)
            row.ipoint(19 + 6 * i, {100.0 * i, 0, z});
        return row;
    };
    auto weights = [] {
        Element w(28, 1, 18 + 2 * 3);
        for (int i = 0; i < 3; ++i)
            w.i32(18 + 2 * i, 2147483647);
        return w;
    };
    auto header = [](bool rational) {
        Element h(24, 1, 30);
        h.w[20] = std::uint16_t(1 | (rational ? 0x40 : 0)); // U order 3
        h.w[21] = 3;
        h.w[24] = 0; // V order 2
        h.w[25] = 2;
        return h;
    };
    Element boundary(25, 1, 20 + 4 * 2);
    boundary.w[18] = 1;
    boundary.w[19] = 2;
    boundary.i32(20, 0), boundary.i32(22, 0), boundary.i32(24, 2147483647), boundary.i32(26, 2147483647);
    File f;
    f.add(header(false)).add(boundary.member()).add(poles(0).member()).add(poles(100).member());
    f.add(header(true))
        .add(poles(0).member())
        .add(weights().member())
        .add(poles(100).member())
        .add(weights().member());
    load(f);
    auto s = rec.of("bsurf");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]->bsurf.u_order, 3);
    EXPECT_EQ(s[0]->bsurf.v_order, 2);
    EXPECT_EQ(s[0]->values.size(), 6u);
    EXPECT_EQ(s[0]->values[5].z, 100);
    EXPECT_FALSE(s[0]->u_knots); // no knot element: no knot arrays
    EXPECT_FALSE(s[0]->weights);
    EXPECT_EQ(s[0]->bsurf.boundary.size(), 2u);
    EXPECT_EQ(s[0]->bsurf.solid, 1);
    EXPECT_TRUE(s[1]->weights);
}

TEST_F(LoaderTest, TerrainTrianglesBecomeSmoothFacets) {
    File f;
    // Two triangles of one sloped plane z = x / 10, sharing an edge.
    f.add(shape({{0, 0, 0}, {100, 0, 10}, {100, 100, 10}, {0, 0, 0}}));
    f.add(shape({{0, 0, 0}, {100, 100, 10}, {0, 100, 0}, {0, 0, 0}}));
    load(write("ground.dtm", f));
    auto facets = rec.of("facet");
    ASSERT_EQ(facets.size(), 2u);
    EXPECT_EQ(rec.of("shape").size(), 0u);
    base::Vec3 up = base::normalized(base::Vec3{-10, 0, 100});
    for (auto* fc : facets)
        for (auto& n : fc->second)
            expect_near(n, up, 1e-9);
    // s = 0 at the lowest x; t = 0 at the highest y.
    auto& last = *facets[1]; // the first triangle collected is placed last
    EXPECT_EQ(last.knot_values[0], 0);
    EXPECT_EQ(last.knot_values[1], 1);
    EXPECT_EQ(last.knot_values[5], 0);
}

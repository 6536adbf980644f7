// DXF entities as placement calls: geometry, kinds, colours and layers.
#include <numbers>

#include "rdzeps/zeps_motion.hpp"
#include "rdzeps/zeps_units.hpp"
#include "test_dxf_fixture.hpp"

namespace {

using base::Vec3;
constexpr double pi = std::numbers::pi;

// Half the length of the summed cross products gives the area in whatever plane the outline lies.
// The modulo joins the last vertex back to the first. Corner order matters: a unit square visited
// as a bow tie sums to +1 - 1 = 0, so a test on the area also catches swapped corners.
double polygon_area(const std::vector<Vec3>& v) {
    Vec3 sum;
    for (std::size_t i = 0; i < v.size(); ++i)
        sum += base::cross(v[i], v[(i + 1) % v.size()]);
    return base::length(sum) / 2;
}

TEST_F(DxfTest, OpeningNeedsASectionFirst) {
    EXPECT_NE(zeps_open(write_text("a.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n")), nullptr);
    zeps_reset_loader();
    // The same kind of pairs, but the section name stands before the SECTION pair, which is enough
    // for the file to be refused with a message.
    EXPECT_EQ(zeps_open(write_text("b.dxf", "  2\nENTITIES\n  0\nSECTION\n")), nullptr);
    EXPECT_TRUE(said("is not dxf file format"));
}

TEST_F(DxfTest, CoordinatesReadInTheDrawingsOwnUnits) {
    zeps_file* f = zeps_open(write_text("u.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n"));
    ASSERT_NE(f, nullptr);
    // One drawing unit is a master unit: 1.5 units read "1:500", not a million design units.
    EXPECT_EQ(zeps_format_distance(*f, std::int32_t(1.5 * du)), "1:500");
    EXPECT_EQ(zeps_format_distance(*f, std::int32_t(-117.420914 * du)), "-117:420:914");
    std::int32_t parsed = 0;
    // The field after the colon counts thousandths: 2 + 250/1000 = 2.25 master units. Starting
    // from 0 makes a parse that writes nothing fail the comparison.
    zeps_parse_distance(*f, "2:250", parsed);
    EXPECT_EQ(parsed, std::int32_t(2.25 * du));
}

TEST_F(DxfTest, CommentsArePassedOverWhereverTheyStand) {
    // Other programs begin their files with a comment; one may also stand inside an entity, in a
    // section's header or between entities.
    dxf_text d;
    // The comment values are chosen to look like structure ("0", "2", "LINE", "EOF"). A reader
    // that skipped just the 999 line and not its value would take them for group codes or entity
    // names and lose the pairing of the lines after them.
    d.g(999, "written by a drawing program").g(999, "0");
    d.g(0, "SECTION").g(999, "2").g(2, "ENTITIES");
    d.g(0, "LINE").g(999, "LINE").g(8, "0").point(10, 0, 0, 0).g(999, "0").point(11, 1, 0, 0);
    d.g(999, "between").line(0, 0, 0, 0, 3, 0);
    d.g(0, "ENDSEC").g(999, "EOF").eof();
    ASSERT_TRUE(load_dxf(d.s));
    auto lines = rec.of("lstring");
    ASSERT_EQ(lines.size(), 2u);
    expect_near(lines[0]->values[1], {du, 0, 0});
    expect_near(lines[1]->values[1], {0, 3 * du, 0});
}

TEST_F(DxfTest, LinesWithThicknessAreExtrudedAndFlatOnesGoToTheLineStringSlot) {
    dxf_text d;
    // Groups belong to the entity opened by the last group 0, so a 39 appended after line() gives
    // that line its thickness.
    d.line(0, 0, 0, 1, 0, 0).g(39, 5.0);
    d.line(0, 0, 0, 2, 0, 0);
    ASSERT_TRUE(load_entities(d));
    auto shapes = rec.of("shape");
    ASSERT_EQ(shapes.size(), 1u);
    ASSERT_EQ(shapes[0]->values.size(), 4u);
    // The extruded outline runs along the base and back along the top: start, end, raised end,
    // raised start. Swapping the last two would cross the outline.
    expect_near(shapes[0]->values[1], {du, 0, 0});
    expect_near(shapes[0]->values[2], {du, 0, 5 * du});
    expect_near(shapes[0]->values[3], {0, 0, 5 * du});
    ASSERT_EQ(rec.of("lstring").size(), 1u);
    expect_near(rec.of("lstring")[0]->values[1], {2 * du, 0, 0});
}

TEST_F(DxfTest, CirclesAndArcs) {
    dxf_text d;
    d.g(0, "CIRCLE").point(10, 1, 2, 3).g(40, 0.5).g(39, 2.0);
    // The arc runs through zero degrees: from 350 to 10 is 10 - 350 + 360 = 20 degrees, so the
    // sweep has to come out positive and small, not as -340.
    d.g(0, "ARC").point(10, 0, 0, 0).g(40, 1.0).g(50, 350.0).g(51, 10.0).g(39, 1.0);
    d.g(0, "CIRCLE").point(10, 1, 2, 3).g(40, 1.0).g(39, 1.0).point(210, 0, 0, -1);
    d.g(0, "CIRCLE").point(10, 0, 0, 0).g(40, 1.0); // flat: nothing
    ASSERT_TRUE(load_entities(d));
    auto arcs = rec.of("proj_arc");
    ASSERT_EQ(arcs.size(), 3u);
    const zeps_conic& c = arcs[0]->conics[0];
    expect_near(c.origin, {du, 2 * du, 3 * du});
    EXPECT_NEAR(c.primary_radius, 0.5 * du, 1e-6);
    EXPECT_NEAR(c.sweep, 2 * pi, 1e-12);
    // The second conic is the far end of the extrusion: base height 3 plus thickness 2 gives 5.
    expect_near(arcs[0]->conics[1].origin, {du, 2 * du, 5 * du});
    EXPECT_NEAR(arcs[1]->conics[0].start, 350 * pi / 180, 1e-12);
    EXPECT_NEAR(arcs[1]->conics[0].sweep, 20 * pi / 180, 1e-12);
    // The arbitrary axes of (0, 0, -1) mirror x.
    expect_near(arcs[2]->conics[0].origin, {-du, 2 * du, -3 * du});
    // Thickness follows the extrusion direction, here downwards, so the far end lies at -3 - 1 =
    // -4.
    expect_near(arcs[2]->conics[1].origin, {-du, 2 * du, -4 * du});
    EXPECT_TRUE(rec.of("cshape").empty());
}

// A bulge is the tangent of a quarter of the arc's angle, so 1 or -1 is a half circle and the sign
// picks the side. Going from (-1, 0) to (1, 0), a positive bulge turns counter-clockwise and
// passes below the chord; a negative one passes above.
TEST_F(DxfTest, BulgesMakeArcsOnTheRightSide) {
    struct bulge_case {
        double bulge;
        Vec3 through;
    } cases[] = {{-1, {0, du, 0}}, {1, {0, -du, 0}}};
    for (const auto& k : cases) {
        // Both cases share one fixture, so the recorded calls and the loader state are cleared
        // before each load; otherwise the second pass would also count the first one's shape.
        rec.calls.clear();
        zeps_reset_loader();
        dxf_text d;
        d.polyline(1, {{-1, 0, 0, k.bulge}, {1, 0, 0, 0}, {1, -3, 0, 0}});
        ASSERT_TRUE(load_entities(d));
        auto cs = rec.of("cshape");
        ASSERT_EQ(cs.size(), 1u) << k.bulge;
        // Kinds and values are read by fixed position from here on, so the length is asserted
        // before six characters are taken.
        ASSERT_GE(cs[0]->kinds.size(), 6u);
        EXPECT_EQ(std::string(cs[0]->kinds.begin(), cs[0]->kinds.begin() + 6), "pouusa");
        const auto& v = cs[0]->values;
        // Half way along the sweep the arc passes through the expected point.
        Vec3 mid = v[1] + (v[2] * std::cos(v[5].y / 2) + v[3] * std::sin(v[5].y / 2)) * v[4].x;
        expect_near(mid, k.through, 1e-3);
        EXPECT_NEAR(v[4].x, du, 1e-6);
    }
}

TEST_F(DxfTest, ClosedPolylineOfTwoBulgesIsACircleAndLongPolylinesKeepTheirBulges) {
    dxf_text d;
    // Each vertex's bulge shapes the segment that leaves it. The last one therefore bends the
    // closing segment, and two half circles over a chord of 2 give radius 1.
    d.polyline(1, {{0, 0, 0, 1}, {2, 0, 0, 1}});
    std::vector<std::array<double, 4>> many;
    many.reserve(150);
    for (int i = 0; i < 150; ++i)
        many.push_back({double(i), 0, 0, i == 149 ? 1.0 : 0.0});
    d.polyline(1, many);
    ASSERT_TRUE(load_entities(d));
    auto cs = rec.of("cshape");
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(std::string(cs[0]->kinds.begin(), cs[0]->kinds.end()), "pouusapouusa");
    EXPECT_NEAR(cs[0]->values[4].x, du, 1e-6);
    EXPECT_NEAR(cs[0]->values[5].y, pi, 1e-12);
    // A vertex adds one entry and an arc five more, as in "pouusa": 150 + 5 = 155.
    EXPECT_EQ(cs[1]->kinds.size(), 155u); // 150 vertices and the closing arc
}

// Three routes are told apart: a flat face becomes a shape, a face with a lifted corner a 2 x 2
// surface, and a polygon mesh a surface with its own rows and columns.
TEST_F(DxfTest, FacesAndMeshes) {
    dxf_text d;
    // Corners around the outline: a square of area 1.
    d.face({Vec3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // Not flat: the fourth corner is lifted on the far side of the plane (the absolute test).
    d.face({Vec3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.5}});
    // A 3 x 3 polygon mesh.
    d.g(0, "POLYLINE").g(66, "1").g(70, 16.0).g(71, 3.0).g(72, 3.0);
    for (int i = 0; i < 9; ++i) {
        const int row = i / 3;
        d.g(0, "VERTEX").point(10, i % 3, row, 0).g(70, 64.0);
    }
    d.g(0, "SEQEND");
    ASSERT_TRUE(load_entities(d));
    auto shapes = rec.of("shape");
    ASSERT_EQ(shapes.size(), 1u);
    // The area proves the corners kept their outline order, which a count of vertices would not
    // show.
    EXPECT_NEAR(polygon_area(shapes[0]->values), du * du, 1);
    expect_near(shapes[0]->values[2], {du, du, 0});
    auto surfaces = rec.of("bsurf");
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(surfaces[0]->bsurf.poles_per_row, 2);
    // The patch runs corner 1, 2 over 4, 3, so its diagonal pole is corner 3.
    expect_near(surfaces[0]->values[3], {du, du, 0});
    EXPECT_EQ(surfaces[1]->bsurf.rows, 3);
    EXPECT_EQ(surfaces[1]->values.size(), 9u);
    EXPECT_FALSE(surfaces[1]->u_knots);
}

TEST_F(DxfTest, PolyfaceQuadsSplitIntoFacetsWithExtent) {
    std::vector<base::Vec2> extents;
    // This handler is set here because the test needs the extent argument. It still files the call
    // in the recorder, with vertices in values and normals in second, so that rec.of("facet")
    // finds it below.
    rdzeps_facet([&](auto& h, auto& a, auto& t) {
        extents.push_back(a.extent);
        auto p = start("facet", h, t);
        p.values.assign(a.vertices.begin(), a.vertices.end());
        p.second.assign(a.normals.begin(), a.normals.end());
        rec.calls.push_back(p);
    });
    dxf_text d;
    d.g(0, "POLYLINE").g(66, "1").g(70, 64.0).g(71, 6.0).g(72, 3.0);
    for (int i = 0; i < 6; ++i) {
        const int row = i / 3;
        d.g(0, "VERTEX").point(10, i % 3, row * 2, 0).g(70, 192.0);
    }
    // Indices count from 1, and a negative one marks a hidden edge while its magnitude still names
    // the vertex. The quad 1, 2, 5, 4 yields two triangles and the next face a third; the face
    // naming vertex 99 is dropped.
    d.g(0, "VERTEX").point(10, 0, 0, 0).g(70, 128.0).g(71, 1.0).g(72, 2.0).g(73, 5.0).g(74, -4.0);
    d.g(0, "VERTEX").point(10, 0, 0, 0).g(70, 128.0).g(71, 2.0).g(72, 3.0).g(73, 6.0);
    d.g(0, "VERTEX").point(10, 0, 0, 0).g(70, 128.0).g(71, 1.0).g(72, 99.0).g(73, 2.0); // out of range
    d.g(0, "SEQEND");
    ASSERT_TRUE(load_entities(d));
    auto facets = rec.of("facet");
    ASSERT_EQ(facets.size(), 3u);
    // One flat mesh: every normal is the same unit vector across it.
    const Vec3 n0 = facets[0]->second[0];
    EXPECT_NEAR(std::abs(n0.z), 1, 1e-9);
    for (auto* f : facets)
        for (auto& n : f->second)
            expect_near(n, n0, 1e-9);
    // The quad's second triangle ends at vertex 4, reached through the index -4.
    expect_near(facets[1]->values[2], {0, 2 * du, 0});
    ASSERT_EQ(extents.size(), 3u);
    // The extent is that of the whole mesh: the first triangle is just 1 wide, yet 2 is expected.
    EXPECT_NEAR(extents[0].x, 2 * du, 1e-6);
    EXPECT_NEAR(extents[0].y, 2 * du, 1e-6);
}

// The magnitude of -2147483648 does not fit a 32-bit integer, so negating it would overflow. The
// face with -2 beside it shows that ordinary negative indices still work.
TEST_F(DxfTest, PolyfaceIndexOfTheMostNegativeIntegerDropsItsFace) {
    dxf_text d;
    d.g(0, "POLYLINE").g(66, "1").g(70, 64.0).g(71, 3.0).g(72, 1.0);
    for (int i = 0; i < 3; ++i)
        d.g(0, "VERTEX").point(10, i, i == 2 ? 1 : 0, 0).g(70, 192.0);
    d.g(0, "VERTEX").point(10, 0, 0, 0).g(70, 128.0).g(71, 1.0).g(72, "-2147483648").g(73, 3.0);
    d.g(0, "VERTEX").point(10, 0, 0, 0).g(70, 128.0).g(71, 1.0).g(72, -2.0).g(73, 3.0);
    d.g(0, "SEQEND");
    ASSERT_TRUE(load_entities(d));
    // The sum accepts the surviving face in either slot; what counts is that exactly one of the
    // two was placed.
    EXPECT_EQ(rec.of("facet").size() + rec.of("shape").size(), 1u);
}

TEST_F(DxfTest, AnIncompleteEntitySkipsOnlyItself) {
    dxf_text d;
    d.g(0, "LINE").point(10, 0, 0, 0).g(11, 1.0).g(21, 0.0).g(39, 1.0); // no group 31
    // This line runs along y while the incomplete one runs along x, so the end point checked below
    // tells which of them was placed.
    d.line(0, 0, 0, 0, 1, 0).g(39, 1.0);
    ASSERT_TRUE(load_entities(d));
    ASSERT_EQ(rec.of("shape").size(), 1u);
    expect_near(rec.of("shape")[0]->values[1], {0, du, 0});
}

TEST_F(DxfTest, TextsAndTheirCommandKinds) {
    dxf_text d;
    // Rotation and height show up in the values below: 90 degrees turns the text's x axis to (0,
    // 1, 0), and height 0.25 scales both directions.
    d.g(0, "TEXT").point(10, 1, 0, 0).g(40, 0.25).g(1, "P-101").g(50, 90.0);
    d.g(0, "TEXT").point(10, 0, 0, 0).g(40, 1.0).g(1, "$RLWROTATE door 0 0 90 (0)");
    d.g(0, "TEXT").point(10, 0, 0, 0).g(40, 1.0).g(1, "$rlwrotate door 0 0 90 (NOPE)");
    ASSERT_TRUE(load_entities(d));
    auto texts = rec.of("text");
    // The upper-case command stays ordinary text, so two of the three entities arrive here and the
    // third becomes a parameter of the master file.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, "P-101");
    expect_near(texts[0]->values[1], {0, 1, 0}, 1e-12);
    expect_near(texts[0]->values[3], {0.25 * du, 0.25 * du, 0});
    EXPECT_EQ(texts[1]->text, "$RLWROTATE door 0 0 90 (0)");
    // The lower-case one is a motion command of no existing layer: both masks 0.
    zeps_file* m = zeps_master_file();
    ASSERT_EQ(m->parameters.size(), 1u);
    EXPECT_EQ(m->parameters[0]->name, "door");
    EXPECT_EQ(m->parameters[0]->levels_1_32, 0u);
}

TEST_F(DxfTest, ColoursComeFromTheEntityTheInsertAndTheLayer) {
    dxf_text before;
    // The numbers after a layer's name are its colour and its flags; flag 1 freezes ICE, and
    // entities on it are not placed.
    layer_table(before, {{"BLUE", 5, 0}, {"ICE", 4, 1}});
    before.section("BLOCKS").g(0, "BLOCK").g(2, "B").point(10, 0, 0, 0);
    // Colour 0 defers to the insert that places the block, which is how this line takes colour 3
    // below.
    before.line(0, 0, 0, 1, 0, 0).g(62, 0.0).g(39, 1.0);
    before.g(0, "ENDBLK").endsec();
    dxf_text d;
    d.line(0, 0, 0, 1, 0, 0).g(39, 1.0);                                                     // 1, no layer
    d.g(0, "LINE").g(8, "BLUE").point(10, 0, 0, 0).point(11, 1, 0, 0).g(39, 1.0);            // layer's 5
    d.g(0, "LINE").g(8, "BLUE").g(62, 2.0).point(10, 0, 0, 0).point(11, 1, 0, 0).g(39, 1.0); // own 2
    d.g(0, "LINE").g(8, "ICE").point(10, 0, 0, 0).point(11, 1, 0, 0).g(39, 1.0);             // frozen
    d.g(0, "INSERT").g(2, "B").point(10, 0, 0, 0).g(62, 3.0);                                // insert's 3
    d.g(0, "INSERT").g(2, "B").g(8, "ICE").point(10, 0, 0, 0);                               // frozen
    ASSERT_TRUE(load_entities(d, before));
    auto shapes = rec.of("shape");
    ASSERT_EQ(shapes.size(), 4u);
    int expected[] = {1, 5, 2, 3};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(shapes[i]->head.colour_index, expected[i]) << i;
    EXPECT_EQ(shapes[1]->head.level, 1); // the first layer of the table
}

// At a million design units to the master unit, 5000 units are 5,000,000,000, beyond the
// 2,147,483,647 a signed 32-bit integer holds. Merging in that type would spoil both ends of the
// range.
TEST_F(DxfTest, RangesBeyondThe32BitDesignUnitsMergeAsDoubles) {
    dxf_text d;
    d.line(-5000, 0, 0, 5000, 1, 0);
    zeps_file* m = load_entities(d);
    ASSERT_TRUE(m);
    base::Vec3 lo, hi;
    zeps_get_range(*m, lo, hi);
    EXPECT_NEAR(lo.x, -5000 * du, 1);
    EXPECT_NEAR(hi.x, 5000 * du, 1);
    EXPECT_NEAR(hi.y, du, 1);
}

TEST_F(DxfTest, EachEntityAdvancesTheElementCount) {
    std::vector<std::int64_t> numbers;
    // The number is read inside the handler, while its entity is being placed. The checks below
    // ask for a strict rise, not for steps of one.
    rdzeps_shape([&](auto&, auto, auto&) { numbers.push_back(zeps_element_number()); });
    dxf_text d;
    for (int i = 0; i < 3; ++i)
        d.line(0, 0, 0, 1, 0, 0).g(39, 1.0);
    ASSERT_TRUE(load_entities(d));
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_LT(numbers[0], numbers[1]);
    EXPECT_LT(numbers[1], numbers[2]);
}

} // namespace

namespace {

// Levels run from 1 to 63 and then wrap: layer n takes (n - 1) % 63 + 1, so 63 stays 63 and 64
// becomes 1. Two layers can therefore share a level.
TEST_F(DxfTest, LayersTakeLevelsInTableOrderAndTheSixtyFourthStartsAgain) {
    std::vector<std::tuple<std::string, int, int>> layers;
    for (int i = 1; i <= 64; ++i)
        layers.emplace_back("L" + std::to_string(i), 7, 0);
    dxf_text before;
    layer_table(before, layers);
    dxf_text d;
    for (const char* name : {"L63", "L64"})
        d.g(0, "LINE").g(8, name).point(10, 0, 0, 0).point(11, 1, 0, 0).g(39, 1.0);
    ASSERT_TRUE(load_entities(d, before));
    auto shapes = rec.of("shape");
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0]->head.level, 63);
    EXPECT_EQ(shapes[1]->head.level, 1);
}

} // namespace

namespace {

TEST_F(DxfTest, AMeshClosedInMRepeatsItsFirstRow) {
    dxf_text d;
    // Flag 17 is 16 for a polygon mesh plus 1 for closed in M. Three rows of four vertices become
    // four rows, 16 poles in all.
    d.g(0, "POLYLINE").g(66, "1").g(70, 17.0).g(71, 3.0).g(72, 4.0);
    for (int i = 0; i < 12; ++i) {
        const int row = i / 4;
        d.g(0, "VERTEX").point(10, i % 4, row, row == 1 ? 1 : 0).g(70, 64.0);
    }
    d.g(0, "SEQEND");
    ASSERT_TRUE(load_entities(d));
    auto surfaces = rec.of("bsurf");
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_EQ(surfaces[0]->bsurf.rows, 4);
    EXPECT_EQ(surfaces[0]->bsurf.poles_per_row, 4);
    ASSERT_EQ(surfaces[0]->values.size(), 16u);
    // Poles 12 to 15 form the added row and must equal poles 0 to 3, which closes the surface.
    for (int k = 0; k < 4; ++k)
        expect_near(surfaces[0]->values[12 + std::size_t(k)], surfaces[0]->values[std::size_t(k)]);
}

} // namespace

/*
 * Checks how the place_* calls turn raw element geometry into display objects: which type is
 * chosen, what geometry, flags and range are stored, and how objects are grouped and counted. A
 * test passes conics, points or surface arguments with the fixture's head and tail, then reads the
 * newest object through last() or the whole list, oldest first, through objects(), and casts to
 * the concrete type. next_element() starts a new source element, so placements made without it in
 * between belong to one element. The Hooks tests install symbology hooks before placing, and the
 * last suite sends seeded random values through placement and then picking.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "model_fixture.hpp"
#include "pn/shapes/triangulate.hpp"
#include "vhl/geometry_records.hpp"

namespace {

using base::Vec3;
using base::Vec3f;

class Placement : public ModelTest {};

TEST_F(Placement, ConesBecomePipesConesOrProjectedArcs) {
    struct row {
        double r1, r2, length;
        int type;
    };
    // The rows bracket two choices. A radius difference of 0.004 still counts as equal and 0.006
    // makes a cone; radii 5 and 3 make a cone over length 100 but a plain projected arc over
    // length 1. The {3, 5, 100} row must stay last, because the checks after the loop read the
    // object it leaves behind.
    const row rows[] = {{5, 5, 100, obj_pipe},     {5, 3, 100, obj_cone},     {5, 3, 1, obj_proj_arc},
                        {5, 5.004, 100, obj_pipe}, {5, 5.006, 100, obj_cone}, {3, 5, 100, obj_cone}};
    for (const row& r : rows) {
        next_element();
        place_proj_arc(head, circle({0, 0, 0}, r.r1), circle({0, 0, r.length}, r.r2), tail);
        // An assertion rather than an expectation, since the next line dereferences the pointer.
        ASSERT_NE(last(), nullptr);
        EXPECT_EQ(last()->type, r.type) << r.r1 << "/" << r.r2 << " over " << r.length;
    }
    // The cone whose larger end came second is stored larger end first, axes turned towards the top.
    const display_object& cone = *last();
    const proj_arc_geometry g = proj_arc_of(cone);
    // The ends were given as radius 3 at z 0 and radius 5 at z 100, so base radius 5 with base
    // centre z 100 shows that the two were exchanged.
    EXPECT_FLOAT_EQ(g.base_radius_u, 5);
    EXPECT_FLOAT_EQ(g.base_centre.z, 100);
    base::Vec3f n = base::cross(g.base_axis_u, g.base_axis_v);
    // After the exchange the top lies below the base, so the direction from base to top is -z. The
    // cross product of the base axes has to point the same way, otherwise the surface would be
    // turned inside out relative to an unexchanged cone.
    EXPECT_GT(base::dot(n, g.top_centre - g.base_centre), 0);
    // The range does not depend on which end is the base: z still reaches 100, and x reaches -5
    // because of the larger radius.
    EXPECT_NEAR(cone.high.z, 100, 1e-4);
    EXPECT_NEAR(cone.low.x, -5, 1e-4);
}

TEST_F(Placement, APipeOrConeKeepsATopThatDiffersFromItsBase) {
    // Ends with one orientation share the base's axes; a top turned about the axis or starting
    // elsewhere keeps its own, for pipes and cones alike.
    const double turn = 0.3;
    zeps_conic turned = circle({0, 0, 100}, 5);
    // Both axes turn by the same 0.3 radians, so they stay perpendicular unit vectors and the
    // circle covers the same points. Only the place where its angle begins differs, which is why
    // the result is still a pipe.
    turned.x_axis = {std::cos(turn), std::sin(turn), 0};
    turned.y_axis = {-std::sin(turn), std::cos(turn), 0};
    zeps_conic started = circle({0, 0, 100}, 3);
    started.start = 0.5;
    struct row {
        zeps_conic top;
        object_type type;
        bool shared;
    };
    const row rows[] = {{circle({0, 0, 100}, 5), obj_pipe, true},
                        {circle({0, 0, 100}, 3), obj_cone, true},
                        {turned, obj_pipe, false},
                        {started, obj_cone, false}};
    for (const row& r : rows) {
        next_element();
        place_proj_arc(head, circle({0, 0, 0}, 5), r.top, tail);
        const display_object& o = *last();
        ASSERT_EQ(o.type, r.type);
        // The flag must be set only when the base's axes and start also describe the top. A
        // different radius alone, 3 against 5, does not prevent sharing.
        EXPECT_EQ((o.flags & object_flag::top_shares_base) != 0, r.shared) << o.type;
        const proj_arc_geometry g = proj_arc_of(o);
        EXPECT_EQ(g.base_axis_u, (Vec3f{1, 0, 0}));
        // proj_arc_of has to return the right top axes and start whether the object shares the
        // base's or holds its own, so these checks are the same for all four rows. The expected
        // values are narrowed to float first, which lets the comparison be exact.
        EXPECT_EQ(g.top_axis_u, (Vec3f{float(r.top.x_axis.x), float(r.top.x_axis.y), 0}));
        EXPECT_EQ(g.top_axis_v, (Vec3f{float(r.top.y_axis.x), float(r.top.y_axis.y), 0}));
        EXPECT_EQ(g.top_start, float(r.top.start));
        EXPECT_EQ(g.top_radius_u, float(r.top.primary_radius));
        EXPECT_EQ(g.top_centre.z, 100);
        EXPECT_NEAR(o.high.z, 100, 1e-4);
    }
}

TEST_F(Placement, HalfCirclesNeverMakeRoundPrimitives) {
    // With full circles, equal radii of 5 over length 100 would give a pipe, as in the first row
    // of the cone test. Here only the sweep of pi differs.
    place_proj_arc(head, circle({0, 0, 0}, 5, std::numbers::pi), circle({0, 0, 100}, 5, std::numbers::pi),
                   tail);
    EXPECT_EQ(last()->type, obj_proj_arc);
}

TEST_F(Placement, RevolvedLineParallelToItsAxisIsAPipe) {
    zeps_conic axis = circle({0, 0, 0}, 1);
    // The line runs parallel to z at distance 4 from the axis, so the pipe's radius is 4 and its
    // length is the line's 50. The radius 1 of the axis conic does not enter the result.
    place_rev_line(head, {4, 0, 0}, {4, 0, 50}, axis, tail);
    ASSERT_EQ(last()->type, obj_pipe);
    const proj_arc_geometry g = proj_arc_of(*last());
    EXPECT_NEAR(g.base_radius_u, 4, 1e-6);
    EXPECT_NEAR(g.top_centre.z, 50, 1e-6);
}

TEST_F(Placement, ElbowsAndRevolvedArcs) {
    // The section is a circle of radius 5 standing in the xz plane, centred 20 from the axis, and
    // the path is a quarter circle of radius 20 through that centre. This is the case that gives
    // an elbow.
    zeps_conic section = circle({20, 0, 0}, 5);
    section.x_axis = {1, 0, 0};
    section.y_axis = {0, 0, 1};
    zeps_conic path = circle({0, 0, 0}, 20, std::numbers::pi / 2);
    place_rev_arc(head, section, path, tail);
    EXPECT_EQ(last()->type, obj_elbow);

    next_element();
    zeps_conic near_axis = section;
    // At distance 3 from the axis a section of radius 5 reaches across it, so the swept surface
    // would cut through itself and is kept as a general revolved arc.
    near_axis.origin = {3, 0, 0};
    place_rev_arc(head, near_axis, path, tail);
    EXPECT_EQ(last()->type, obj_rev_arc);

    next_element();
    zeps_conic turned = path;
    // A path that does not start at angle 0 also rules out the elbow, although the section and the
    // radii are the ones that gave an elbow above.
    turned.start = 0.1;
    place_rev_arc(head, section, turned, tail);
    EXPECT_EQ(last()->type, obj_rev_arc);

    next_element();
    zeps_conic over = path;
    // A full turn is about 6.2832. A sweep of 6.30 is about 0.017 beyond it, so it is cut to a
    // full turn with a message.
    over.sweep = 6.30;
    place_rev_arc(head, section, over, tail);
    EXPECT_FLOAT_EQ(static_cast<rev_arc_object&>(*last()).g.rev_sweep, float(2 * std::numbers::pi));
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("truncating to 360 degrees"), std::string::npos);

    next_element();
    // 6.29 is only about 0.007 beyond a full turn, which is within tolerance, so the sweep is
    // stored as given.
    over.sweep = 6.29;
    place_rev_arc(head, section, over, tail);
    EXPECT_FLOAT_EQ(static_cast<rev_arc_object&>(*last()).g.rev_sweep, 6.29f);
}

// Translates the stored vertices back to indexes into the given points by comparing them exactly
// after narrowing to float. A vertex that matches nothing adds no index and a repeated given point
// adds several, so the result is an order only when the given points are distinct.
std::vector<int> strip_order(const shape_object& s, const std::vector<Vec3>& given) {
    std::vector<int> order;
    for (int i = 0; i < s.vertex_count; ++i)
        for (std::size_t k = 0; k < given.size(); ++k)
            if (s.vertices()[i] == base::Vec3f{float(given[k].x), float(given[k].y), float(given[k].z)})
                order.push_back(int(k));
    return order;
}

TEST_F(Placement, ConvexShapesAreStoredInStripOrder) {
    std::vector<Vec3> pentagon, square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 5; ++i)
        pentagon.push_back(
            {std::cos(2 * std::numbers::pi * i / 5), std::sin(2 * std::numbers::pi * i / 5), 0});
    struct row {
        std::vector<Vec3> v;
        std::vector<int> order;
    };
    // The order starts at corner 0 and then takes corners alternately from the end and the front:
    // for five corners 0, 4, 1, 3, 2. Each three neighbours in that list form one triangle of the
    // strip.
    const row rows[] = {{pentagon, {0, 4, 1, 3, 2}}, {square, {0, 3, 1, 2}}, {triangle, {0, 2, 1}}};
    for (const row& r : rows) {
        next_element();
        place_shape(head, r.v, tail);
        auto& s = static_cast<shape_object&>(*last());
        EXPECT_EQ(s.convex, 1);
        EXPECT_EQ(strip_order(s, r.v), r.order);
        // The outlines run anticlockwise, giving a normal of +z. The first stored triangle, such
        // as 0, 4, 1, winds the other way, so the normal must come from the outline and not from
        // the strip order.
        EXPECT_FLOAT_EQ(s.normal.z, 1);
    }
}

TEST_F(Placement, ShapeStripsReadBackInBytesOrSixteenBits) {
    // Words below 256 are kept as bytes; one word above keeps all of them in 16 bits.
    for (const std::size_t slots : {std::size_t(7), std::size_t(300)}) {
        // The words begin with the number of strips, 2, followed by the point count of each, 3 and
        // 4. The seven vertex places follow from index 3.
        std::vector<std::uint16_t> words = {2, 3, 4};
        // For 300 slots the first place is 299, which does not fit in a byte; for 7 slots each
        // word is below 7. With 7 slots the unsigned subtraction wraps for later i, and the
        // remainder still keeps the place below slots.
        for (std::size_t i = 0; i < 7; ++i)
            words.push_back(std::uint16_t((slots - 1 - i * 3) % slots));
        shape_object& s = *shape_new(false, 5, slots, words);
        EXPECT_EQ(s.slot_count(), slots);
        EXPECT_EQ(s.vertex_count, 5);
        const shape_strip_view strips = s.strip_view();
        // narrow is set only for the byte form, so callers read through place(), which has to give
        // the same numbers for both forms.
        EXPECT_EQ(strips.narrow != nullptr, slots < 256);
        ASSERT_EQ(strips.count(), 2u);
        EXPECT_EQ(strips.point_count(0), 3u);
        EXPECT_EQ(strips.point_count(1), 4u);
        // place() counts through all strips without restarting, so j from 3 to 6 belongs to the
        // second strip.
        for (std::size_t j = 0; j < 7; ++j)
            EXPECT_EQ(strips.place(j), words[3 + j]) << slots;
        // The strips lie past the last vertex slot, which stays the caller's to fill.
        s.vertices()[slots - 1] = {1, 2, 3};
        EXPECT_EQ(s.strip_view().place(0), words[3]);
    }
    // Without strip words the view must report zero strips rather than read past the vertices.
    EXPECT_EQ(shape_new(true, 4, 4)->strip_view().count(), 0u);
}

TEST_F(Placement, ClosingVertexIsDroppedAndShortShapesPlaceNothing) {
    std::vector<Vec3> closed = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}};
    place_shape(head, closed, tail);
    // Five points were given and the last repeats the first, so four are stored.
    EXPECT_EQ(static_cast<shape_object&>(*last()).vertex_count, 4);
    next_element();
    // Dropping the repeated first point leaves two corners, too few for an area. The object count
    // therefore stays at the one placed before.
    std::vector<Vec3> degenerate = {{0, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    place_shape(head, degenerate, tail);
    EXPECT_EQ(objects().size(), 1u);
}

TEST_F(Placement, ConcaveShapeKeepsItsTriangulation) {
    // An L and a comb whose sweep cuts edges: the strips are the triangulator's, last made first,
    // with every corner and every cut point stored once.
    std::vector<Vec3> ell = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    std::vector<Vec3> comb = {{0, 0, 0}, {6, 0, 0}, {6, 3, 0}, {5, 1, 0}, {4, 3, 0},
                              {3, 1, 0}, {2, 3, 0}, {1, 1, 0}, {0, 3, 0}};
    const struct {
        std::vector<Vec3> outline;
        double area;
    } rows[] = {{ell, 3}, {comb, 12}};
    // The L is a 2 by 1 and a 1 by 1 rectangle, area 3. The comb is a 6 by 1 bar plus teeth of 1,
    // 2, 2 and 1, area 12.
    for (const auto& row : rows) {
        next_element();
        place_shape(head, row.outline, tail);
        auto& s = static_cast<shape_object&>(*last());
        ASSERT_EQ(s.convex, 0);
        std::vector<Vec3f> corners;
        for (const Vec3& v : row.outline)
            corners.push_back({float(v.x), float(v.y), float(v.z)});
        std::vector<std::vector<Vec3f>> expected;
        const int size = int(corners.size());
        // The triangulator runs here on the same float corners, as one loop, with the normal the
        // shape stored. Using the same input is what makes the exact comparison of strips
        // possible. The callback inserts at the front because the shape keeps the last made strip
        // first.
        triangulate_polygon(std::span<const int>(&size, 1), corners, s.normal,
                            [&](std::span<const Vec3f> strip, const Vec3f&) {
                                expected.insert(expected.begin(),
                                                std::vector<Vec3f>(strip.begin(), strip.end()));
                            });
        std::vector<std::vector<Vec3f>> stored;
        std::vector<Vec3f> cut_points;
        double area = 0;
        const shape_strip_view strips = s.strip_view();
        std::size_t place = 0;
        for (std::size_t k = 0; k < strips.count(); ++k) {
            std::vector<Vec3f> strip;
            // place is not reset for each strip, since the places of all strips form one running
            // list.
            for (std::size_t i = 0; i < strips.point_count(k); ++i, ++place) {
                strip.push_back(s.vertices()[strips.place(place)]);
                // Slots below vertex_count hold the outline's corners in their given order; those
                // from vertex_count on hold points the sweep added on edges.
                if (strips.place(place) >= s.vertex_count)
                    cut_points.push_back(s.vertices()[strips.place(place)]);
            }
            // A strip of n points makes n - 2 triangles. Their winding alternates, so the sizes
            // are added as absolute values; a missing or extra triangle would move the sum away
            // from the outline's area.
            for (std::size_t i = 0; i + 2 < strip.size(); ++i)
                area += std::fabs(base::cross(strip[i + 1] - strip[i], strip[i + 2] - strip[i]).z) / 2;
            stored.push_back(strip);
        }
        EXPECT_EQ(stored, expected);
        EXPECT_NEAR(area, row.area, 1e-5);
        EXPECT_FLOAT_EQ(s.normal.z, 1);
        for (std::size_t i = 0; i < corners.size(); ++i)
            EXPECT_EQ(s.vertices()[i], corners[i]);
        // A cut point that coincides with a corner should have used the corner's slot, so none may
        // equal a corner.
        for (const Vec3f& c : cut_points)
            EXPECT_EQ(std::count(corners.begin(), corners.end(), c), 0);
        // Only the comb is required to produce cuts. Without this check the test on cut points
        // could pass with nothing to look at.
        if (&row == &rows[1]) {
            EXPECT_FALSE(cut_points.empty());
        }
    }
}

TEST_F(Placement, LongPolygonsAreKeptWhole) {
    std::vector<Vec3> ring;
    for (int i = 0; i < 150; ++i)
        ring.push_back({10 * std::cos(2 * std::numbers::pi * i / 150),
                        10 * std::sin(2 * std::numbers::pi * i / 150), 0});
    place_shape(head, ring, tail);
    // With 150 corners place_shape makes a cshape instead of a shape, holding all entries in one
    // object.
    ASSERT_EQ(last()->type, obj_cshape);
    auto& c = static_cast<cshape_object&>(*last());
    EXPECT_EQ(c.entry_count, 150);
    // Point 75 lies at angle pi and point 0 at angle 0, so the ring reaches both -10 and 10 in x.
    EXPECT_NEAR(c.low.x, -10, 1e-4);
    EXPECT_NEAR(c.high.x, 10, 1e-4);
}

TEST_F(Placement, ComplexShapeOfPointsIsAShapeWithoutItsFinalLoopMark) {
    std::vector<Vec3> entries = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}};
    std::vector<char> codes = {'p', 'p', 'p', 'p', 'd'};
    // The fifth entry, coded 'd', ends the only loop. Once it is removed four points remain, and
    // the result is an ordinary convex shape.
    place_cshape(head, entries, codes, tail);
    ASSERT_EQ(last()->type, obj_shape);
    auto& s = static_cast<shape_object&>(*last());
    EXPECT_EQ(s.vertex_count, 4);
    EXPECT_EQ(s.convex, 1);

    next_element();
    // The 'd' stands in the middle here, with three more points after it. There are two loops,
    // which a plain shape cannot hold, so the object stays a cshape. The empty entry only fills
    // the position of the mark.
    std::vector<Vec3> holed = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                               {},        {1, 1, 0}, {2, 1, 0}, {2, 2, 0}};
    std::vector<char> holed_codes = {'p', 'p', 'p', 'p', 'd', 'p', 'p', 'p'};
    place_cshape(head, holed, holed_codes, tail);
    EXPECT_EQ(last()->type, obj_cshape);
}

TEST_F(Placement, EllipsesTextsAndLineStrings) {
    zeps_conic flat = circle({0, 0, 0}, 2);
    // Parallel axes have a zero cross product, which cannot be scaled to unit length. The ellipse
    // must still be placed, with a zero normal instead of not-a-number values.
    flat.y_axis = flat.x_axis;
    place_ellipse(head, flat, tail);
    EXPECT_EQ(static_cast<ellipse_object&>(*last()).g.normal, (base::Vec3f{0, 0, 0}));

    next_element();
    zeps_text_args text;
    text.x_axis = {1, 0, 0};
    text.y_axis = {0, 1, 0};
    text.width = 8;
    text.height = 10;
    place_text(head, text, tail);
    auto& t = static_cast<text_object&>(*last());
    // No characters were given, so the text has height 10 but no extent in x, even though the
    // character width is 8.
    EXPECT_EQ(t.characters(), "");
    EXPECT_FLOAT_EQ(t.high.y, 10);
    EXPECT_FLOAT_EQ(t.high.x, 0);

    next_element();
    std::vector<Vec3> one = {{0, 0, 0}}, two = {{0, 0, 1}};
    place_proj_lstring(head, one, two, tail);
    // Strings of one point span no surface, so nothing is placed and the newest object is still
    // the text.
    EXPECT_EQ(last()->type, obj_text);
    std::vector<Vec3> a = {{0, 0, 0}, {1, 0, 0}}, b = {{0, 1, 0}, {1, 1, 0}};
    place_proj_lstring(head, a, b, tail);
    auto& l = static_cast<proj_lstr_object&>(*last());
    // Two strings of two points each are stored as four points. They enclose a unit square in the
    // xy plane, so the normal is along z; its sign is left open.
    EXPECT_EQ(l.point_count, 4);
    EXPECT_FLOAT_EQ(std::fabs(l.normals()[0].z), 1);
}

TEST_F(Placement, SurfaceKnotsAreReadOnlyAsFarAsTheirCount) {
    // Cubic in u over six poles needs two interior knots; the element stored one. The value after
    // it is not the element's and must not be taken for its second knot.
    std::vector<Vec3> poles;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 6; ++i)
            poles.push_back({double(i), double(j), 0});
    const double knots[] = {0.1, 0.2};
    zeps_bsurf_args s;
    s.u_order = 4;
    s.v_order = 2;
    s.poles_per_row = 6;
    s.rows = 3;
    s.poles = poles;
    s.u_knots = knots;
    s.u_knot_count = 1;
    place_bsurf(head, s, tail);
    ASSERT_EQ(last()->type, obj_bsurf);
    const GBspSurface& surface = *static_cast<bsurf_object&>(*last()).surface;
    // Six poles of order 4 need 6 + 4 = 10 knots. Four lie at each end, which leaves indexes 4 and
    // 5 as the interior ones.
    ASSERT_EQ(surface.nku, 6 + 4);
    // One stored knot is too few for the two needed, so even spacing at 1/3 and 2/3 replaces it.
    // Reading past the count would have shown 0.2 at index 5.
    EXPECT_NEAR(surface.uKnots[4], 1.0 / 3, 1e-12);
    EXPECT_NEAR(surface.uKnots[5], 2.0 / 3, 1e-12);

    next_element();
    s.u_knot_count = 2;
    place_bsurf(head, s, tail);
    // With the count raised to 2 the same array is sufficient and its second value is used.
    EXPECT_NEAR(static_cast<bsurf_object&>(*last()).surface->uKnots[5], 0.2, 1e-12);
}

TEST_F(Placement, SurfacesAreKeptWholeInTheModelsStorage) {
    // Surfaces of both ways of building, open and closed in u, each in storage of the model's own:
    // each keeps its poles and knots while thousands follow it (storage handed out twice would show
    // as another surface's values), and each kept one is counted.
    const std::size_t count = 3000;
    std::vector<const GBspSurface*> surfaces;
    for (std::size_t k = 0; k < count; ++k) {
        next_element();
        std::vector<Vec3> poles;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i)
                poles.push_back({double(i), double(j), double(k)});
        zeps_bsurf_args s;
        s.u_order = 3;
        s.v_order = 2;
        s.poles_per_row = 4;
        s.rows = 3;
        s.poles = poles;
        // One surface in three is closed in u, which mixes the two sizes in storage.
        s.closed_u = k % 3 == 0;
        place_bsurf(head, s, tail);
        ASSERT_EQ(last()->type, obj_bsurf);
        // The pointer is kept while later surfaces are placed, so storage that moved as it grew
        // would break the checks below.
        surfaces.push_back(static_cast<bsurf_object&>(*last()).surface);
    }
    EXPECT_EQ(model_surface_count(), count);
    for (std::size_t k = 0; k < count; ++k) {
        const GBspSurface& s = *surfaces[k];
        // A closed surface repeats order - 1 = 2 poles in each row, giving 4 + 3 - 1 = 6 poles and
        // 9 knots in u. An open one has 4 poles and 7 knots.
        ASSERT_EQ(s.nu, k % 3 == 0 ? 4 + 3 - 1 : 4) << k;
        ASSERT_EQ(s.nv, 3);
        ASSERT_EQ(s.nku, s.nu + 3);
        const auto wrong_pole = std::find_if(s.poles, s.poles + s.nu * s.nv, [&](const Vec3& p) {
            return p.z != double(k) || p.x < 0 || p.x > 3;
        });
        EXPECT_EQ(wrong_pole, s.poles + s.nu * s.nv) << "surface " << k;
        EXPECT_TRUE(std::is_sorted(s.uKnots, s.uKnots + s.nku)) << "surface " << k;
    }
    // Poles beyond single precision give no finite range: nothing placed, nothing counted.
    next_element();
    // 1e300 is a valid double but too large for the float range of an object.
    const std::vector<Vec3> far = {{1e300, 0, 0}, {1e300, 1, 0}, {1e300, 0, 1}, {1e300, 1, 1}};
    zeps_bsurf_args s;
    s.u_order = 2;
    s.v_order = 2;
    s.poles_per_row = 2;
    s.rows = 2;
    s.poles = far;
    place_bsurf(head, s, tail);
    EXPECT_EQ(objects().size(), count);
    EXPECT_EQ(model_surface_count(), count);
}

TEST_F(Placement, NonFiniteGeometryPlacesNothing) {
    // One bad coordinate in one end, or in one corner below, is enough to drop the whole object.
    place_proj_arc(head, circle({0, 0, NAN}, 5), circle({0, 0, 10}, 5), tail);
    std::vector<Vec3> v = {{0, 0, 0}, {INFINITY, 0, 0}, {0, 1, 0}};
    place_shape(head, v, tail);
    EXPECT_TRUE(objects().empty());
}

TEST_F(Placement, ObjectsOfOneElementShareAGroup) {
    next_element();
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    place_ellipse(head, circle({0, 0, 5}, 1), tail);
    next_element();
    place_ellipse(head, circle({0, 0, 9}, 1), tail);
    auto all = objects();
    ASSERT_EQ(all.size(), 3u);
    ASSERT_NE(all[0]->group, nullptr);
    EXPECT_EQ(all[0]->group, all[1]->group);
    // Only the oldest object of an element carries the flag, so the start of an element can be
    // found while walking the objects.
    EXPECT_TRUE(all[0]->flags & object_flag::first_of_element);
    EXPECT_FALSE(all[1]->flags & object_flag::first_of_element);
    EXPECT_EQ(all[2]->group, nullptr); // one object and no labels
    // Equal symbology is held once and shared between elements, so the pointers themselves must be
    // equal.
    EXPECT_EQ(all[0]->symbology, all[2]->symbology);
    EXPECT_EQ(all[0]->symbology->level, 3);
    EXPECT_EQ(all[0]->symbology->material_word, default_material_word);
    symbology_end_load();
    EXPECT_EQ(file_element_count(0), 1);
}

TEST_F(Placement, DescribeNamesFileLevelColourAndType) {
    place_proj_arc(head, circle({0, 0, 0}, 5), circle({0, 0, 100}, 5), tail);
    std::string field;
    symbology_hooks hooks;
    // The hook has to receive the same text that object_describe returns.
    hooks.message_field = [&](const std::string& t) { field = t; };
    symbology_set_hooks(hooks);
    EXPECT_EQ(object_describe(*last(), 0), ", lev=3, col=7, type=PIPE");
    EXPECT_EQ(field, ", lev=3, col=7, type=PIPE");
    // Type 40 has no name to print, so the number itself appears. The real type is put back
    // afterwards because the object still is a pipe.
    last()->type = 40;
    EXPECT_EQ(object_describe(*last(), 2), ", lev=3, col=7, type=40");
    last()->type = obj_pipe;
}

} // namespace

namespace {

class Hooks : public ModelTest {};

TEST_F(Hooks, KeyOnlyLabelEntriesOfLaterObjectsJoinTheElementGroup) {
    // The label module makes one entry per call; an entry holds only its element's key.
    std::vector<std::unique_ptr<element_group>> made;
    std::vector<element_group*> released;
    symbology_hooks hooks;
    hooks.label_entry = [&](const zeps_linkage_key* key) -> element_group* {
        if (!key) return nullptr;
        // made owns the entries for the whole test, so a pointer noted in released can still be
        // compared after its release.
        made.push_back(std::make_unique<element_group>());
        made.back()->pair_count = 1;
        return made.back().get();
    };
    hooks.key_only = [](const element_group& g) { return g.pair_count == 1; };
    hooks.release_entry = [&](element_group* g) { released.push_back(g); };
    symbology_set_hooks(hooks);
    zeps_linkage_key key{1, 2, 3, 4};
    tail.linkage = &key;
    next_element();
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    place_ellipse(head, circle({0, 0, 4}, 1), tail);
    auto all = objects();
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(made.size(), 2u);
    // The first object keeps the entry made for it. The second call's entry holds nothing but the
    // key, so it is released and the second object joins the first one's group.
    EXPECT_EQ(all[0]->group, made[0].get());
    EXPECT_EQ(all[1]->group, made[0].get());
    // The group's list starts at the newest object and leads back to older ones through
    // next_of_element.
    EXPECT_EQ(made[0]->objects, all[1]);
    EXPECT_EQ(all[1]->next_of_element, all[0]);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], made[1].get());
}

TEST_F(Hooks, MembershipsMoveTheRangeOfPlacedObjects) {
    dset_membership moved;
    moved.move.moved = 1;
    // The last column holds the shift, here 50 in y.
    moved.move.transform = {{{1, 0, 0, 0}, {0, 1, 0, 50}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    dset_element_table table;
    table.records = {0, 1}; // element 1 is in membership record 0
    table.memberships = {&moved};
    symbology_hooks hooks;
    hooks.element_table = [&] { return &table; };
    symbology_set_hooks(hooks);
    set_file_element_count(0, 1);
    next_element();
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    next_element();
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    auto all = objects();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->membership, nullptr);
    EXPECT_EQ(all[1]->membership, &moved);
    EXPECT_EQ(moved.use_count, 1);
    // The circle's own lowest y is -1, and the shift of 50 makes it 49. Only the range is moved;
    // the stored centre stays at 0, so the move must not be assumed to be in the geometry.
    EXPECT_NEAR(all[1]->low.y, 49, 1e-5);
    EXPECT_NEAR(static_cast<ellipse_object&>(*all[1]).g.centre.y, 0, 0);
}

} // namespace

namespace {

class Garbage : public ModelTest {};

/// Any value a damaged file can give: ordinary, huge, tiny, zero, infinite, not a number.
double wild(std::mt19937& rng) {
    const double values[] = {0, 1, -1, 1e-300, 1e300, -1e300, INFINITY, -INFINITY, NAN, 3.5, -7.25, 1e9};
    // Draws 0 to 11 choose a listed value and 12 to 14 an ordinary number, so about four values in
    // five come from the list.
    std::uniform_int_distribution<int> pick(0, 14);
    int k = pick(rng);
    if (k < 12) return values[k];
    return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
}

TEST_F(Garbage, PlacementAndPickingSurviveWildGeometry) {
    // The fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(5);
    auto vec = [&] { return Vec3{wild(rng), wild(rng), wild(rng)}; };
    auto conic = [&] {
        zeps_conic c;
        c.origin = vec();
        c.x_axis = vec();
        c.y_axis = vec();
        c.primary_radius = wild(rng);
        c.secondary_radius = wild(rng);
        c.start = wild(rng);
        c.sweep = wild(rng);
        return c;
    };
    for (int i = 0; i < 300; ++i) {
        next_element();
        place_proj_arc(head, conic(), conic(), tail);
        place_rev_arc(head, conic(), conic(), tail);
        place_rev_line(head, vec(), vec(), conic(), tail);
        place_ellipse(head, conic(), tail);
        std::vector<Vec3> pts = {vec(), vec(), vec(), vec(), vec()};
        place_shape(head, pts, tail);
        std::vector<char> codes = {'o', 'u', 'u', 's', 'a'};
        place_cshape(head, pts, codes, tail);
        std::vector<Vec3> other = {vec(), vec(), vec(), vec(), vec()};
        place_proj_lstring(head, pts, other, tail);
    }
    // Objects may be left out, but one that was placed must have a finite range. Not-a-number
    // compares false with everything, so it would spoil range tests during a search.
    for (display_object* o : objects()) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(std::isfinite(o->low[k]));
            EXPECT_TRUE(std::isfinite(o->high[k]));
        }
    }
    view_record view;
    display_object* objs[8];
    double dist[8];
    for (int r = 0; r < 50; ++r) {
        // The list starts empty in each round and has room for the 8 entries of objs and dist, so
        // the count must not go beyond that, even for a ray whose origin is infinite or not a
        // number.
        hit_list hits{objs, dist, 0};
        rtree_locate({{wild(rng), wild(rng), 1e6}, {0, 0, -1}}, hits, view, false);
        EXPECT_LE(hits.count, 8);
    }
}

} // namespace

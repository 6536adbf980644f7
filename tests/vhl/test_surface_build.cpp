// Knot vectors, closed-direction unwrapping and boundary closing of surface construction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vhl/bspline_boundary.hpp"
#include "vhl/bspline_build.hpp"
#include "vhl/bspline_knots.hpp"

namespace {

using base::Vec2;
using vhl::KnotDirection;
using vhl::ParamLoop;
using vhl::unwrap_direction;

void expect_knots(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << "knot " << i;
}

TEST(SurfaceKnots, OpenDirections) {
    auto cubic = unwrap_direction({4, 4, false, {}}, 4, false);
    expect_knots(cubic.knots, {0, 0, 0, 0, 1, 1, 1, 1});
    EXPECT_EQ(cubic.pole_index, (std::vector<int>{0, 1, 2, 3}));

    const double stored[] = {0.3, 0.6};
    auto kept = unwrap_direction({4, 6, false, stored}, 6, false);
    expect_knots(kept.knots, {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1});

    auto uniform = unwrap_direction({3, 5, false, {}}, 5, false);
    expect_knots(uniform.knots, {0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1});
}

TEST(SurfaceKnots, UnusableStoredKnotsGiveTheUniformVector) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> bad = {{0.6, 0.3}, {0.3, nan}, {-0.1, 0.5}, {0.5, 1.5}, {0.3}};
    for (const auto& knots : bad) {
        auto dir = unwrap_direction({4, 6, false, knots}, 6, false);
        expect_knots(dir.knots, {0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1});
    }
    const double closed_bad[] = {0.2, 0.8, 0.4, 0.6};
    auto closed = unwrap_direction({3, 5, true, closed_bad}, 5, false);
    expect_knots(closed.knots, {-0.4, -0.2, 0, 0.2, 0.4, 0.6, 0.8, 1, 1.2, 1.4});
}

TEST(SurfaceKnots, ClosedDirectionIsUnwrappedPeriodically) {
    auto uniform = unwrap_direction({3, 5, true, {}}, 5, false);
    expect_knots(uniform.knots, {-0.4, -0.2, 0, 0.2, 0.4, 0.6, 0.8, 1, 1.2, 1.4});
    EXPECT_EQ(uniform.pole_index, (std::vector<int>{4, 0, 1, 2, 3, 4, 0}));

    const double stored[] = {0.2, 0.4, 0.6, 0.8};
    auto given = unwrap_direction({3, 5, true, stored}, 5, false);
    expect_knots(given.knots, uniform.knots);
    EXPECT_EQ(given.pole_index, uniform.pole_index);

    // Five poles of which the last repeats the first: four distinct, the walk starts at pole 0, and a
    // stored 1.0 at the end (as the loader leaves it) is the period's end, not an interior knot.
    const double shifted[] = {0.25, 0.5, 0.75, 1.0};
    auto repeated = unwrap_direction({3, 5, true, shifted}, 4, true);
    expect_knots(repeated.knots, {-0.5, -0.25, 0, 0.25, 0.5, 0.75, 1, 1.25, 1.5});
    EXPECT_EQ(repeated.pole_index, (std::vector<int>{0, 1, 2, 3, 0, 1}));
}

TEST(SurfaceKnots, ClosedOrderTwoIsClampedToTheUnitDomain) {
    auto dir = unwrap_direction({2, 4, true, {}}, 4, false);
    EXPECT_EQ(dir.knots.front(), 0.0);
    EXPECT_EQ(dir.knots.back(), 1.0);
    EXPECT_EQ(dir.knots.size(), 4u + 3u);
}

double shoelace(const ParamLoop& loop) {
    double a = 0;
    for (size_t i = 0; i + 1 < loop.size(); ++i)
        a += loop[i].x * loop[i + 1].y - loop[i + 1].x * loop[i].y;
    return a / 2;
}

/// Even-odd area of the loops, sampled on a grid (the loops may run either way round).
double even_odd_area(const std::vector<ParamLoop>& loops) {
    const int n = 400;
    int inside = 0;
    for (int iy = 0; iy < n; ++iy) {
        for (int ix = 0; ix < n; ++ix) {
            Vec2 p{(ix + 0.5) / n, (iy + 0.5) / n};
            bool in = false;
            for (const ParamLoop& loop : loops) {
                for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
                    const Vec2 &a = loop[i], &b = loop[j];
                    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                        in = !in;
                }
            }
            inside += in;
        }
    }
    return static_cast<double>(inside) / (n * n);
}

TEST(SurfaceBoundary, InsideBoundaryStaysOneLoop) {
    std::vector<Vec2> points = {{-1, -1},   {0.2, 0.2}, {0.6, 0.2}, {0.6, 0.6},
                                {0.2, 0.6}, {0.2, 0.2}, {-1, -1}};
    auto loops = vhl::boundary_loops(points, false);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].front(), loops[0].back());
    EXPECT_NEAR(std::fabs(shoelace(loops[0])), 0.16, 1e-12);

    auto with_hole = vhl::boundary_loops(points, true);
    ASSERT_EQ(with_hole.size(), 2u);
    EXPECT_NEAR(even_odd_area(with_hole), 1 - 0.16, 0.01);
}

TEST(SurfaceBoundary, BoundaryRunningIntoAnEdgeIsClosedAlongIt) {
    // From the edge v = 0 into the square and back to the same edge, closed along the edge.
    std::vector<Vec2> notch = {{0.3, 0}, {0.3, 0.5}, {0.6, 0.5}, {0.6, 0}, {0.3, 0}};
    auto kept = vhl::boundary_loops(notch, false);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NEAR(std::fabs(shoelace(kept[0])), 0.15, 1e-12);

    auto cut = vhl::boundary_loops(notch, true);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_NEAR(std::fabs(shoelace(cut[0])), 0.85, 1e-12);
    EXPECT_NEAR(even_odd_area(cut), 0.85, 0.01);
}

TEST(SurfaceBoundary, BoundaryAcrossTheSquareAndRoundACorner) {
    // A boundary that enters at the bottom edge, leaves at the top, and runs back along the left
    // edge through both corners: the left half is kept.
    std::vector<Vec2> half = {{0.5, 0}, {0.5, 1}, {0, 1}, {0, 0}, {0.5, 0}};
    auto loops = vhl::boundary_loops(half, false);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_NEAR(std::fabs(shoelace(loops[0])), 0.5, 1e-12);

    // The corner region cut off by a diagonal through the corner (0, 0) region, with the hole flag.
    std::vector<Vec2> corner = {{0, 0.4}, {0.4, 0}, {0, 0}, {0, 0.4}};
    auto cut = vhl::boundary_loops(corner, true);
    EXPECT_NEAR(even_odd_area(cut), 1 - 0.08, 0.01);
}

TEST(SurfaceBoundary, SeparatorsAndNonFinitePointsSplitBoundaries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Vec2> points = {{-1, -1},   {-1, -1},   {0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2},
                                {0.1, 0.1}, {-1, -1},   {0.5, 0.5}, {0.7, 0.5}, {0.7, 0.7},
                                {0.5, 0.5}, {nan, 0.3}, {0.9, 0.9}, {0.95, 0.9}};
    auto loops = vhl::boundary_loops(points, false);
    ASSERT_EQ(loops.size(), 2u); // the two-point tail is dropped
    for (const ParamLoop& loop : loops)
        EXPECT_EQ(loop.front(), loop.back());
}

} // namespace

namespace {

TEST(SurfaceBuild, ClosedDirectionsTestTheirLastPoleRow) {
    // 4 x 3 poles, quadratic, closed in v. Without a repeated last row all three rows are distinct
    // and the unwrapped rows start with the last one; with it, the last row is dropped.
    std::vector<base::Vec3> poles;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            poles.push_back({static_cast<double>(i), static_cast<double>(j), 0});
    GBspSurfaceSource s{3, 3, {}, {}, 4, 3, poles.data(), nullptr};
    s.vClosed = true;
    GBspSurfacePtr open_rows = ViewCreateGBspSurface(s);
    ASSERT_TRUE(open_rows);
    EXPECT_EQ(open_rows->nv, 3 + 3 - 1);
    EXPECT_EQ(open_rows->poles[0].y, 2.0); // row 2 first
    EXPECT_EQ(open_rows->poles[4].y, 0.0);
    EXPECT_EQ(open_rows->vClosed, GCURVE_CLOSED);

    for (int i = 0; i < 4; ++i)
        poles[8 + i] = poles[i]; // the last row repeats the first
    GBspSurfacePtr repeated = ViewCreateGBspSurface(s);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->nv, 2 + 3 - 1);
    EXPECT_EQ(repeated->poles[0].y, 0.0);
    EXPECT_EQ(repeated->nkv, repeated->nv + 3);
}

TEST(SurfaceBuild, RecordsThatCannotBeMadeGiveNull) {
    std::vector<base::Vec3> poles(6);
    EXPECT_FALSE(ViewCreateGBspSurface({4, 2, {}, {}, 3, 2, poles.data(), nullptr})); // order above count
    EXPECT_FALSE(ViewCreateGBspSurface({3, 2, {}, {}, 3, 2, nullptr, nullptr}));
    EXPECT_FALSE(ViewCreateGBspSurface({3, 2, {}, {}, 0, 2, poles.data(), nullptr}));
    // An order below 2 keeps the poles and gets no knots.
    GBspSurfacePtr grid = ViewCreateGBspSurface({1, 2, {}, {}, 3, 2, poles.data(), nullptr});
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->nku, 0);
    EXPECT_EQ(grid->nu, 3);
    // Bad stored knots do not stop the surface: they are replaced by the uniform vector.
    const double bad[] = {0.7, 0.2};
    std::vector<base::Vec3> more(std::size_t{6} * 3);
    GBspSurfacePtr s = ViewCreateGBspSurface({4, 2, bad, {}, 6, 3, more.data(), nullptr});
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->uKnots[4], 1.0 / 3, 1e-12);
    EXPECT_NEAR(s->uKnots[5], 2.0 / 3, 1e-12);
}

} // namespace

namespace {

/// Whether `count` values at `p` lie within the surface's block of GBspSurfaceSize bytes.
template <typename T> bool inside_block(const GBspSurface& s, const T* p, std::size_t count) {
    const auto* begin = reinterpret_cast<const std::byte*>(&s);
    const auto* first = reinterpret_cast<const std::byte*>(p);
    return first >= begin + sizeof(GBspSurface) && first + sizeof(T) * count <= begin + GBspSurfaceSize(s);
}

TEST(SurfaceBuild, OpenSurfacesAreBuiltWhole) {
    const double usable_u[] = {0.3, 0.6, 0.9}; // one more than six poles of order 4 read
    const double usable_v[] = {0.5};
    const double unusable[] = {0.7, 0.2};
    struct open_case {
        int u_order, v_order, nu, nv;
        std::span<const double> u_knots, v_knots;
        bool weighted;
    };
    const open_case cases[] = {
        {2, 2, 2, 2, {}, {}, false},            // a face of four corners
        {4, 3, 6, 4, usable_u, usable_v, true}, // stored knots in both directions
        {3, 2, 5, 3, unusable, {}, true},       // unusable knots: the uniform vector
        {1, 3, 3, 4, usable_u, usable_v, true}, // an order below 2: poles only
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u_order << " x " << c.v_order);
        std::vector<base::Vec3> poles;
        std::vector<double> weights;
        for (int i = 0; i < c.nu * c.nv; ++i) {
            poles.push_back({i * 1.5, -i * 0.25, i * i * 0.125});
            weights.push_back(1.0 + i * 0.0625);
        }
        GBspSurfacePtr s = ViewCreateGBspSurface({c.u_order, c.v_order, c.u_knots, c.v_knots, c.nu, c.nv,
                                                  poles.data(), c.weighted ? weights.data() : nullptr});
        ASSERT_TRUE(s);
        EXPECT_EQ(s->nu, c.nu);
        EXPECT_EQ(s->nv, c.nv);
        EXPECT_EQ(s->rational, c.weighted ? 1 : 0);
        EXPECT_EQ(s->uClosed, 0);
        ASSERT_TRUE(inside_block(*s, s->poles, poles.size()));
        EXPECT_NE(s->poles, poles.data());
        EXPECT_TRUE(std::equal(poles.begin(), poles.end(), s->poles));
        const bool knotted = c.u_order >= 2 && c.v_order >= 2;
        if (!knotted) {
            EXPECT_EQ(s->weights, nullptr);
            EXPECT_EQ(s->nku, 0);
            EXPECT_EQ(s->uKnots, nullptr);
            continue;
        }
        if (c.weighted) {
            ASSERT_TRUE(inside_block(*s, s->weights, weights.size()));
            EXPECT_TRUE(std::equal(weights.begin(), weights.end(), s->weights));
        } else {
            EXPECT_EQ(s->weights, nullptr);
        }
        const auto u =
            unwrap_direction({c.u_order, c.nu, false,
                              c.u_knots.first(std::min<std::size_t>(c.u_knots.size(), c.nu - c.u_order))},
                             c.nu, false);
        const auto v =
            unwrap_direction({c.v_order, c.nv, false,
                              c.v_knots.first(std::min<std::size_t>(c.v_knots.size(), c.nv - c.v_order))},
                             c.nv, false);
        ASSERT_EQ(std::size_t(s->nku), u.knots.size());
        ASSERT_EQ(std::size_t(s->nkv), v.knots.size());
        ASSERT_TRUE(inside_block(*s, s->uKnots, u.knots.size()));
        ASSERT_TRUE(inside_block(*s, s->vKnots, v.knots.size()));
        EXPECT_TRUE(std::equal(u.knots.begin(), u.knots.end(), s->uKnots));
        EXPECT_TRUE(std::equal(v.knots.begin(), v.knots.end(), s->vKnots));
    }
}

} // namespace

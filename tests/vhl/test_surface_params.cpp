// Parameters of model-space boundary points found on the subdivision of a surface: checked against
// points of known parameters on a flat and on a curved surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "vhl/boundary_params.hpp"
#include "vhl/view_definition.hpp"

namespace {

using base::Vec2;
using base::Vec3;
using namespace vhl;

TEST(SurfaceParams, GridCountsFollowTheExtents) {
    struct Case {
        Vec3 high;
        int nx, ny, nz;
    };
    const Case cases[] = {
        {{1, 0, 0}, 512, 1, 1},
        {{1, 1, 0}, 15, 33, 1}, // 33 × 33 first; the first of the equal largest becomes 512 / 33
        {{1, 1, 1}, 8, 8, 8},
        {{0, 0, 4}, 1, 1, 512},
    };
    for (const Case& c : cases) {
        PointGrid grid;
        ViewPointGridInit(grid, {0, 0, 0}, c.high);
        EXPECT_EQ(grid.nx, c.nx);
        EXPECT_EQ(grid.ny, c.ny);
        EXPECT_EQ(grid.nz, c.nz);
        EXPECT_LE(grid.nx * grid.ny * grid.nz, point_grid_cells);
    }
    PointGrid grid;
    ViewPointGridInit(grid, {0, 0, 0}, {1, 1, 0});
    EXPECT_EQ(ViewPointGridCellX(grid, -3), 0);
    EXPECT_EQ(ViewPointGridCellX(grid, 1), 14); // the high side falls into the last cell
    EXPECT_EQ(ViewPointGridCellY(grid, 0.5), 16);
    EXPECT_EQ(ViewPointGridCellZ(grid, 7), 0);
    EXPECT_EQ(ViewPointGridCellX(grid, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(ViewPointGridIndex(grid, 2, 3, 0), 2 + 3 * 15);
    EXPECT_TRUE(ViewPointGridOverlaps(grid, {1, 1, 0}, {2, 2, 2})); // touching counts
    EXPECT_FALSE(ViewPointGridOverlaps(grid, {1.01, 0, 0}, {2, 1, 0}));
}

/// A flat rectangle 10 × 6 in the plane z = 0, or a quarter of a cylinder of radius 5 and height 6.
struct TestSurface final : SurfaceEvaluator {
    bool curved = false;
    Vec3 at(double u, double v) const {
        if (!curved) return {10 * u, 6 * v, 0};
        double a = u * std::numbers::pi / 2;
        return {5 * std::cos(a), 5 * std::sin(a), 6 * v};
    }
    void evaluate(double u, double v, Vec3* p, Vec3* tu, Vec3* tv) override {
        if (p) *p = at(u, v);
        double a = u * std::numbers::pi / 2;
        if (tu) *tu = curved ? Vec3{-std::sin(a), std::cos(a), 0} : Vec3{1, 0, 0};
        if (tv) *tv = curved ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    }
    double parameterLength(std::int32_t n, const Vec2* uv) override {
        double total = 0;
        for (std::int32_t i = 1; i < n; ++i)
            total += length(at(uv[i].x, uv[i].y) - at(uv[i - 1].x, uv[i - 1].y));
        return total;
    }
};

struct Subdivided {
    TestSurface surface;
    VIEWCONTEXT* ctx = ViewAllocateFacetContext(VIEW_CONTEXT_FACETS);
    ViewSubdiv* sd = nullptr;

    explicit Subdivided(bool curved) {
        surface.curved = curved;
        EXPECT_EQ(ViewSetOrthographic(ctx, {0, 0, 100}, {0, 0, -1}, {0, 1, 0}, 1, 1000, {500, 500, -1000},
                                      1000, 1000, 20, 1.0),
                  1);
        ctx->surfaceEvaluator = &surface;
        ViewSubdivSetup(ctx, 3, 3, {0, 0}, {1, 1}, {}, {}, false, false);
        sd = ViewSubdivOf(ctx);
    }
    ~Subdivided() {
        ctx->surfaceEvaluator = nullptr;
        ViewFreeContext(ctx);
    }
};

TEST(SurfaceParams, PointsOfAFlatSurfaceGetTheirExactParameters) {
    Subdivided s(false);
    ASSERT_TRUE(s.sd && s.sd->root);
    // Two loops: points inside, on leaf corners, on the border, one lifted off the plane (it
    // projects straight down) and two just beyond the surface (clamped to its rectangle).
    std::vector<Vec2> known = {{0.3, 0.7},   {0.5, 0.5}, {0.25, 0.75}, {0, 0},     {1, 1},
                               {0.91, 0.02}, {0.6, 0.1}, {0.33, 0.66}, {0.8, 0.45}};
    std::vector<Vec3> model;
    model.reserve(known.size());
    for (const Vec2& q : known)
        model.push_back(s.surface.at(q.x, q.y));
    model[6].z = 0.7;
    model.push_back({10.05, 3, 0}); // just right of the rectangle, in the cells of its border
    model.push_back({5, -0.05, 0}); // just below it
    known.push_back({1, 0.5});
    known.push_back({0.5, 0});
    const std::int32_t counts[] = {4, static_cast<std::int32_t>(model.size()) - 4};
    std::vector<Vec2> params(model.size(), Vec2{-1, -1});
    ASSERT_TRUE(ViewSubdivFindParams(*s.sd, 2, counts, model.data(), params.data()));
    for (size_t k = 0; k < known.size(); ++k) {
        EXPECT_NEAR(params[k].x, known[k].x, 1e-9) << k;
        EXPECT_NEAR(params[k].y, known[k].y, 1e-9) << k;
    }
}

TEST(SurfaceParams, PointsOfACurvedSurfaceGetParametersWithinTheLeafTolerance) {
    Subdivided s(true);
    ASSERT_TRUE(s.sd && s.sd->root);
    // More points than fit on the stack, so the records come from the heap; leaf corners first.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Vec2> known = {{0.5, 0.5}, {0.25, 0.75}, {0, 0}, {1, 1}};
    while (known.size() < 400)
        known.push_back({unit(random), unit(random)});
    std::vector<Vec3> model;
    model.reserve(known.size());
    for (const Vec2& q : known)
        model.push_back(s.surface.at(q.x, q.y));
    const std::int32_t count = static_cast<std::int32_t>(model.size());
    std::vector<Vec2> params(model.size(), Vec2{-1, -1});
    ASSERT_TRUE(ViewSubdivFindParams(*s.sd, 1, &count, model.data(), params.data()));
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(params[k].x, known[k].x, 1e-12) << k;
        EXPECT_NEAR(params[k].y, known[k].y, 1e-12) << k;
    }
    // Elsewhere the surface point at the found parameters lies within a pixel (1/20 unit) of the
    // given point: the leaves are flat to half a pixel.
    double worst = 0;
    for (size_t k = 0; k < known.size(); ++k) {
        worst = std::max(worst, length(s.surface.at(params[k].x, params[k].y) - model[k]));
        EXPECT_NEAR(params[k].y, known[k].y, 0.01) << k;
    }
    EXPECT_LT(worst, 1.0 / 20);
}

TEST(SurfaceParams, PointsThatAreAllOneKeepTheirPresets) {
    Subdivided s(false);
    ASSERT_TRUE(s.sd && s.sd->root);
    std::vector<Vec3> model(5, Vec3{3, 3, 0});
    std::vector<Vec2> params(5, Vec2{0.5, 0.5});
    const std::int32_t count = 5;
    EXPECT_TRUE(ViewSubdivFindParams(*s.sd, 1, &count, model.data(), params.data()));
    for (const Vec2& q : params)
        EXPECT_EQ(q, (Vec2{0.5, 0.5}));
}

} // namespace

// Surfaces drawn from their pole grid (an order below 2).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vhl/bspline_build.hpp"
#include "vhl/bspline_surface.hpp"
#include "vhl/view_definition.hpp"

namespace {

using base::Vec3;

// Keeps a copy of each delivered strip with its flags, cut into one float vector per vertex,
// because the context's buffer is reused.
struct Segments {
    struct Segment {
        std::int32_t flags;
        std::vector<std::vector<float>> vertices;
    };
    std::vector<Segment> list;
    static void eos(VIEWCONTEXT* ctx, std::int32_t, std::int32_t nVerts, std::int32_t flags, void* user) {
        auto* self = static_cast<Segments*>(user);
        // Vertex size and header length both depend on the flags, so they are worked out anew for
        // each strip. Vertex i then occupies the floats from i * size up to (i + 1) * size after
        // the header.
        const int size = ViewFloatsPerVertex(flags);
        const float* f = ctx->callerBuffer + ViewHeaderFloats(flags);
        Segment s{flags, {}};
        for (int i = 0; i < nVerts; ++i)
            s.vertices.emplace_back(f + std::ptrdiff_t{i} * size, f + std::ptrdiff_t{i + 1} * size);
        self->list.push_back(std::move(s));
    }
};

// Ties a context to its buffer and recorder for one drawing. The context holds the addresses of
// both, so the object must stay where it was built.
struct GridDraw {
    VIEWCONTEXT* ctx;
    std::vector<float> buffer;
    Segments out;
    GridDraw(int type, int floats = 3000)
        : ctx(ViewAllocateFacetContext(static_cast<std::int16_t>(type))),
          buffer(static_cast<size_t>(floats)) {
        ViewSetOutputBuffer(ctx, buffer.data(), floats);
        ViewSetEOSFunction(ctx, Segments::eos, &out);
        // The scale and image centre do not show up in the expected vertices: the tests below read
        // positions in the poles' own coordinates.
        ViewSetOrthographic(ctx, {0, 0, 50}, {0, 0, -1}, {0, 1, 0}, 1, 100, {300, 300, -500}, 600, 600, 20,
                            1);
    }
    ~GridDraw() { ViewFreeContext(ctx); }
};

// Pole (i, j) is stored at j * nu + i, with i running fastest. Poles with odd i + j are raised by
// bump, like the dark squares of a chessboard; a bump of 0 gives a flat grid whose normal is z.
std::vector<Vec3> grid(int nu, int nv, double bump) {
    std::vector<Vec3> poles;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
            poles.push_back({i * 1.0, j * 1.0, bump * ((i + j) % 2)});
    return poles;
}

TEST(SurfaceGrid, WireGivesRowsThenColumns) {
    auto poles = grid(3, 4, 0.5);
    // One order below 2 is enough for the surface to be drawn from its poles; the other direction
    // has order 3 here.
    auto s = ViewCreateGBspSurface({1, 3, {}, {}, 3, 4, poles.data(), nullptr});
    ASSERT_TRUE(s);
    GridDraw d(VIEW_CONTEXT_WIRE);
    viewGBspSurface(d.ctx, s.get());
    // Four rows of three poles come first, then three columns of four, which makes 7 lines.
    ASSERT_EQ(d.out.list.size(), 7u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(d.out.list[k].vertices.size(), 3u);
    for (size_t k = 4; k < 7; ++k)
        EXPECT_EQ(d.out.list[k].vertices.size(), 4u);
    EXPECT_EQ(d.out.list[5].vertices[2][1], 2.0f); // column 1, row 2
}

TEST(SurfaceGrid, ShadedStripCoversTheGridWithOneWinding) {
    auto poles = grid(5, 4, 0.0);
    auto s = ViewCreateGBspSurface({1, 1, {}, {}, 5, 4, poles.data(), nullptr});
    // At six floats a vertex, 100 floats hold at most 16 vertices, while three row pairs of five
    // poles need at least 30. The small buffer therefore forces the strip to be split, and the
    // large one does not.
    for (int floats : {100, 3000}) {
        GridDraw d(VIEW_CONTEXT_SHADED, floats);
        viewGBspSurface(d.ctx, s.get());
        double area = 0;
        for (const auto& seg : d.out.list) {
            EXPECT_EQ(seg.flags, EOS_VERTEX_NORMAL);
            for (size_t i = 0; i + 2 < seg.vertices.size(); ++i) {
                auto p = [&](size_t k) {
                    const auto& v = seg.vertices[k];
                    // The normal takes the first three floats and the position the next three.
                    return Vec3{v[3], v[4], v[5]};
                };
                Vec3 a = p(i), b = p(i + 1), c = p(i + 2);
                // Every second triangle of a strip runs the other way round, so its sign is
                // flipped before the check. A split that restarted on the wrong parity would show
                // up here as a negative value.
                double z = cross(b - a, c - a).z * (i % 2 ? -1 : 1);
                EXPECT_GE(z, -1e-9); // no triangle winds the other way
                area += z / 2;
            }
            for (const auto& v : seg.vertices)
                EXPECT_NEAR(v[2], 1.0f, 1e-6); // the flat grid's normal
        }
        // The grid has 4 by 3 unit cells. Repeated joining vertices add triangles of zero area, so
        // a missing or doubled cell would move the sum away from 12.
        EXPECT_NEAR(area, 4.0 * 3.0, 1e-9) << floats;
    }
}

TEST(SurfaceGrid, FacetsJoinRowPairsFromAlternatingEnds) {
    // Odd row pairs are walked from the far end, even ones from the start, each ending on its last
    // vertex once more, so the whole grid is one strip.
    auto poles = grid(3, 3, 0.0);
    auto s = ViewCreateGBspSurface({1, 1, {}, {}, 3, 3, poles.data(), nullptr});
    GridDraw d(VIEW_CONTEXT_FACETS);
    viewGBspSurface(d.ctx, s.get());
    ASSERT_EQ(d.out.list.size(), 1u);
    // Each row pair gives 6 vertices and one repeat, 14 in all. The repeat makes the second pair
    // start at index 7, an odd place, which offsets its opposite walking direction and keeps the
    // winding the same.
    const std::vector<std::pair<float, float>> expected = {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0},
                                                           {0, 1}, {0, 1}, {0, 1}, {0, 2}, {1, 1},
                                                           {1, 2}, {2, 1}, {2, 2}, {2, 2}};
    const auto& vertices = d.out.list[0].vertices;
    ASSERT_EQ(vertices.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(vertices[k][0], expected[k].first) << k;
        EXPECT_EQ(vertices[k][1], expected[k].second) << k;
    }
}

TEST(SurfaceGrid, TextureCoordinatesStepByOneOverTheCount) {
    auto poles = grid(4, 4, 0.3);
    auto s = ViewCreateGBspSurface({1, 1, {}, {}, 4, 4, poles.data(), nullptr});
    GridDraw d(VIEW_CONTEXT_MAPPED);
    ViewSetTexture(d.ctx, 1);
    viewGBspSurface(d.ctx, s.get());
    // Checked with an assertion that stops the test, because the maximum taken at the end needs at
    // least one value.
    ASSERT_FALSE(d.out.list.empty());
    std::vector<float> seen;
    for (const auto& seg : d.out.list) {
        EXPECT_EQ(seg.flags, EOS_TEXTURE | EOS_VERTEX_FRAME);
        for (const auto& v : seg.vertices) {
            // The row's coordinate comes first, along the first tangent (the v direction): j / nv
            // with the pole's y = j; then the one along the row, i / nu with the pole's x = i.
            seen.push_back(v[1]);
            // The position fills the last three of 11 floats, so index 9 is y and index 8 is x.
            // With four poles each way the factor is 1/4.
            EXPECT_NEAR(v[0], v[11 - 2] * 0.25f, 1e-6);
            EXPECT_NEAR(v[1], v[11 - 3] * 0.25f, 1e-6);
        }
    }
    // The last of four poles has index 3 and gets 3/4; the coordinate never reaches 1.
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 0.75f);
}

TEST(SurfaceGrid, CollapsedRowTakesItsDirectionFromTheNextRow) {
    // The first row collapses to one point (a cone's apex): its normals still come out finite and
    // along the grid's normal.
    std::vector<Vec3> poles = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0},
                               {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
    // All poles of the first row coincide, so differences along that row are zero and give no
    // direction for a normal.
    auto s = ViewCreateGBspSurface({1, 1, {}, {}, 3, 3, poles.data(), nullptr});
    GridDraw d(VIEW_CONTEXT_SHADED);
    viewGBspSurface(d.ctx, s.get());
    ASSERT_FALSE(d.out.list.empty());
    // Only the axis is checked, not which way along it the normal points.
    for (const auto& seg : d.out.list)
        for (const auto& v : seg.vertices)
            EXPECT_NEAR(std::fabs(v[2]), 1.0f, 1e-6);
}

} // namespace

// Triangulation of trimmed leaves in the leaf's unit square.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "vhl/leaf_triangulate.hpp"

namespace {

using base::Vec2;
using base::Vec3;
using vhl::SubdivRun;
using vhl::TrimmedLeaf;

// Adds up the signed area of all strips it receives, so a test can compare one number with the
// exact area. A gap or an overlap changes the sum, and a triangle turned the wrong way sets
// clockwise for good.
struct AreaSink : vhl::LeafStripSink {
    double area = 0;
    size_t longest = 0;
    int strips = 0;
    bool clockwise = false;
    void strip(std::span<const Vec2> u, std::span<const Vec3>) override {
        ++strips;
        longest = std::max(longest, u.size());
        for (size_t i = 0; i + 2 < u.size(); ++i) {
            const Vec2 &a = u[i], &b = u[i + 1], &c = u[i + 2];
            double cr = ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
            // Odd triangles in a strip have the opposite order; flipping them makes every correct
            // triangle positive. The small tolerance below only absorbs rounding.
            if (i % 2) cr = -cr;
            if (cr < -1e-15) clockwise = true;
            area += cr;
        }
    }
};

/// Runs over consecutive pieces of one point array: [first, first + count) each.
std::vector<SubdivRun> make_runs(const std::vector<Vec2>& pts,
                                 const std::vector<std::pair<int, int>>& pieces) {
    // Sized once up front, so the next pointers between elements stay valid. The runs point into
    // pts, which must outlive them.
    std::vector<SubdivRun> runs(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        runs[i].first = pts.data() + pieces[i].first;
        runs[i].count = pieces[i].second;
        runs[i].next = i + 1 < pieces.size() ? &runs[i + 1] : nullptr;
    }
    return runs;
}

double triangulated_area(const TrimmedLeaf& leaf, AreaSink& sink) {
    vhl::LeafWorkspace work;
    vhl::triangulate_leaf(leaf, work, sink);
    EXPECT_FALSE(sink.clockwise);
    return sink.area;
}

TEST(SurfaceLeaf, RunAcrossTheLeafKeepsTheSideTheCodesSay) {
    // A run from the bottom edge to the top edge at x = 0.3; the left side is kept.
    std::vector<Vec2> pts = {{0.3, -0.2}, {0.3, 0.5}, {0.3, 1.2}};
    // The run begins and ends outside the unit square, so it has to be cut at the bottom and top
    // edges.
    auto runs = make_runs(pts, {{0, 3}});
    TrimmedLeaf leaf;
    leaf.runs = runs.data();
    leaf.codes = {10, 4, 0, 0, 0, 4, 9, 11}; // (0,0), (0,1) and the left middle inside
    AreaSink left;
    EXPECT_NEAR(triangulated_area(leaf, left), 0.3, 1e-12);
    // The run is unchanged and only the codes differ, yet the other side is kept: the two areas,
    // 0.3 and 0.7, add up to the whole leaf.
    leaf.codes = {0, 8, 6, 7, 5, 8, 0, 0};
    AreaSink right;
    EXPECT_NEAR(triangulated_area(leaf, right), 0.7, 1e-12);
}

TEST(SurfaceLeaf, ClosedRunInsideIsAHoleOrAnIsland) {
    std::vector<Vec2> ring;
    // Index 150 comes back to the starting angle, so the 151 points form a closed ring.
    for (int i = 0; i <= 150; ++i) {
        double a = 2 * std::numbers::pi * i / 150;
        ring.push_back({0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)});
    }
    // The expected value is the polygon's own area, about 0.28266. The true circle has 0.28274,
    // which would fail the tolerance of 1e-12.
    double ring_area = 0;
    for (size_t i = 0; i + 1 < ring.size(); ++i)
        ring_area += (ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y) / 2;
    auto runs = make_runs(ring, {{0, 151}});
    TrimmedLeaf leaf;
    leaf.runs = runs.data();
    leaf.codes = {15, 15, 15, 15, 15, 15, 15, 15};
    AreaSink hole;
    EXPECT_NEAR(triangulated_area(leaf, hole), 1 - ring_area, 1e-12);
    leaf.codes = {};
    AreaSink island;
    EXPECT_NEAR(triangulated_area(leaf, island), ring_area, 1e-12);
    // The ring has too many points for one strip, so the island must come out in several, none
    // above the limit.
    EXPECT_LE(island.longest, static_cast<size_t>(vhl::leaf_strip_limit));
    EXPECT_GT(island.strips, 1);
}

TEST(SurfaceLeaf, RunsThatMeetInsideAreJoined) {
    // A loop's closing point inside the leaf: one run leaves it, another arrives; both exit right.
    std::vector<Vec2> pts = {{0.2, 0.2}, {1.5, 0.2}, {1.5, 0.8}, {0.2, 0.8}, {0.2, 0.2}};
    // The first run starts at (0.2, 0.2) and the second ends there. Joined at that point and cut
    // at x = 1, they enclose 0.8 by 0.6.
    auto runs = make_runs(pts, {{0, 2}, {2, 3}});
    TrimmedLeaf leaf;
    leaf.runs = runs.data();
    leaf.measured = {true, false, true, false, true, false, true, false};
    AreaSink sink;
    EXPECT_NEAR(triangulated_area(leaf, sink), 0.8 * 0.6, 1e-12);
}

TEST(SurfaceLeaf, EndsJustInsideTheBorderAreSnappedOntoIt) {
    std::vector<Vec2> pts = {{0.000005, 0.4}, {0.5, 0.4}, {0.5, 0.999996}};
    auto runs = make_runs(pts, {{0, 3}});
    TrimmedLeaf leaf;
    leaf.runs = runs.data();
    leaf.codes = {0, 0, 0, 0, 0, 8, 9, 11};
    leaf.measured = {true, false, true, false, true, true, true, true};
    AreaSink sink;
    // The ends lie 5e-6 and 4e-6 off the border. Left there, they would change the area by about
    // 5e-6, far more than the tolerance allows.
    EXPECT_NEAR(triangulated_area(leaf, sink), 0.5 * 0.6, 1e-9);
}

TEST(SurfaceLeaf, LeafRangeMapsRunsIntoTheUnitSquare) {
    // The same crossing in a leaf [2, 4] x [10, 11] of parameter space.
    std::vector<Vec2> pts = {{2.6, 9}, {2.6, 12}};
    auto runs = make_runs(pts, {{0, 2}});
    TrimmedLeaf leaf;
    // Along u, 2.6 maps to (2.6 - 2) / (4 - 2) = 0.3, and the v values 9 and 12 map to -1 and 2,
    // outside the square. The area is measured in the unit square, so it is 0.3 and not 0.6.
    leaf.ua = 2, leaf.ub = 4, leaf.va = 10, leaf.vb = 11;
    leaf.runs = runs.data();
    leaf.codes = {10, 4, 0, 0, 0, 4, 9, 11};
    AreaSink sink;
    EXPECT_NEAR(triangulated_area(leaf, sink), 0.3, 1e-12);
}

} // namespace

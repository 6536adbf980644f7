/*
 * Checks triangulation by area: the triangles of the strips handed to a callback must add up to
 * the area that the shoelace formula gives for the same region. Random regions with two holes, a
 * square ring and a long comb supply the input. The indexed form is compared strip by strip with
 * the plain one, and the tessellation library is run on the same random regions as a second
 * measure. Random regions are built from their seed alone, so a failing seed named in a message
 * can be run again by itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "pn/shapes/tessellate.hpp"
#include "pn/shapes/triangulate.hpp"
#include "vhl/view_definition.hpp"

namespace {

using base::Vec3f;

/// A region: an outer star-shaped outline (concave) and star-shaped holes inside its kernel.
struct region {
    // Points in each loop, the outline first and then the holes; the loops follow one another in
    // points without gaps.
    std::vector<int> sizes;
    std::vector<Vec3f> points;
    double area = 0;
};

// The area is signed, positive for a counterclockwise loop, and z is ignored. The index wraps so
// that the last point joins the first.
double shoelace(std::span<const Vec3f> loop) {
    double a = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Vec3f &p = loop[i], &q = loop[(i + 1) % loop.size()];
        a += double(p.x) * q.y - double(q.x) * p.y;
    }
    return a / 2;
}

void add_star(region& r, std::mt19937& rng, float cx, float cy, float r_min, float r_max, int n,
              bool reverse) {
    std::uniform_real_distribution<float> radius(r_min, r_max);
    std::vector<Vec3f> loop;
    for (int i = 0; i < n; ++i) {
        // The angle grows evenly and only the radius varies, so the loop cannot cross itself.
        double t = 2 * std::numbers::pi * i / n;
        float rr = radius(rng);
        loop.push_back({cx + rr * float(std::cos(t)), cy + rr * float(std::sin(t)), 0});
    }
    if (reverse) std::reverse(loop.begin(), loop.end());
    // The first loop adds its area and later ones take theirs away. The size must be pushed after
    // this line, as the empty list is what marks the outline; the absolute value makes the loop's
    // direction irrelevant.
    r.area += (r.sizes.empty() ? 1 : -1) * std::fabs(shoelace(loop));
    r.sizes.push_back(n);
    r.points.insert(r.points.end(), loop.begin(), loop.end());
}

region random_region(unsigned seed) {
    std::mt19937 rng(seed);
    region r;
    std::uniform_int_distribution<int> count(12, 60);
    // With at least 12 points of radius 5 or more, the outline stays 5 * cos 15° = 4.83 or more
    // from the origin. The holes reach at most 2.06 + 1.5 = 3.56, and their centres are 4.12 apart
    // against radii of 1.5 each, so loops never touch.
    add_star(r, rng, 0, 0, 5, 10, count(rng), seed % 2 == 0);
    add_star(r, rng, -2, 0.5f, 0.3f, 1.5f, count(rng), seed % 3 == 0);
    add_star(r, rng, 2, -0.5f, 0.3f, 1.5f, count(rng), false);
    return r;
}

double strip_area(std::span<const Vec3f> strip) {
    double a = 0;
    // From the third point on, each point forms a triangle with the two before it. Their winding
    // alternates, hence the absolute value; an overlap therefore adds to the sum instead of
    // cancelling. Writing i + 2 keeps a strip of fewer than three points from wrapping the
    // unsigned size.
    for (std::size_t i = 0; i + 2 < strip.size(); ++i) {
        Vec3f c = base::cross(strip[i + 1] - strip[i], strip[i + 2] - strip[i]);
        a += std::fabs(c.z) / 2;
    }
    return a;
}

TEST(Triangulate, AreaOfConcaveOutlinesWithHolesEqualsTheShoelaceArea) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        region r = random_region(seed);
        double area = 0;
        int calls = 0;
        triangulate_polygon(r.sizes, r.points, {0, 0, 1}, [&](std::span<const Vec3f> strip, const Vec3f& n) {
            EXPECT_EQ(strip.size() % 2, 0u);
            EXPECT_GE(strip.size(), 4u);
            EXPECT_LE(strip.size(), std::size_t(triangulate_strip_max));
            EXPECT_EQ(n, (Vec3f{0, 0, 1}));
            area += strip_area(strip);
            ++calls;
        });
        EXPECT_NEAR(area, r.area, 1e-3 * r.area) << "seed " << seed;
        EXPECT_GT(calls, 0);
    }
}

TEST(Triangulate, SquareWithASquareHoleLeavesTheHoleOpen) {
    std::vector<Vec3f> pts = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                              {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
    std::vector<int> sizes = {4, 4};
    double area = 0;
    int strips = 0;
    triangulate_polygon(sizes, pts, {0, 0, 1}, [&](std::span<const Vec3f> s, const Vec3f&) {
        area += strip_area(s);
        ++strips;
    });
    EXPECT_NEAR(area, 12, 1e-5);
    // The ring is cut into one strip on either side of the hole and two beside it, each a plain
    // rectangle.
    EXPECT_EQ(strips, 4);
}

TEST(Triangulate, LongStripsContinueAndFlatLoopsGiveNothing) {
    // A thin comb along the sweep axis gives one long band delivered in pieces.
    std::vector<Vec3f> pts;
    // The upper edge alternates between heights 1 and 1.5, so the area is 400 * 1.25 = 500. More
    // than one call shows that the band was split, and the area shows that nothing was lost at the
    // joins.
    const int teeth = 400;
    for (int i = 0; i <= teeth; ++i)
        pts.push_back({float(i), 0, 0});
    for (int i = teeth; i >= 0; --i)
        pts.push_back({float(i), 1 + 0.5f * float(i % 2), 0});
    std::vector<int> sizes = {int(pts.size())};
    double area = 0;
    int calls = 0;
    triangulate_polygon(sizes, pts, {0, 0, 1}, [&](std::span<const Vec3f> s, const Vec3f&) {
        area += strip_area(s);
        ++calls;
    });
    EXPECT_NEAR(area, std::fabs(shoelace(pts)), 1e-3);
    EXPECT_GT(calls, 1);

    // The three points lie on one line and enclose nothing, so any strip at all is a failure. The
    // same holds for an empty list of sizes, even with points present.
    std::vector<Vec3f> flat = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}};
    std::vector<int> three = {3};
    triangulate_polygon(three, flat, {0, 0, 1}, [&](std::span<const Vec3f>, const Vec3f&) { ADD_FAILURE(); });
    triangulate_polygon({}, flat, {0, 0, 1}, [&](std::span<const Vec3f>, const Vec3f&) { ADD_FAILURE(); });
}

TEST(Triangulate, IndexedStripsNameTheirSourcePoints) {
    // The random regions with holes and the comb whose band continues over several calls: the
    // indexed strips are the plain ones, each point tagged with its place or -1 where an edge was cut.
    std::vector<region> regions;
    for (unsigned seed = 1; seed <= 20; ++seed)
        regions.push_back(random_region(seed));
    region comb;
    for (int i = 0; i <= 400; ++i)
        comb.points.push_back({float(i), 0, 0});
    for (int i = 400; i >= 0; --i)
        comb.points.push_back({float(i), 1 + 0.5f * float(i % 2), 0});
    comb.sizes = {int(comb.points.size())};
    regions.push_back(comb);
    for (const region& r : regions) {
        std::vector<std::vector<Vec3f>> plain, indexed;
        triangulate_polygon(r.sizes, r.points, {0, 0, 1}, [&](std::span<const Vec3f> strip, const Vec3f&) {
            plain.emplace_back(strip.begin(), strip.end());
        });
        int cuts = 0;
        triangulate_polygon(r.sizes, r.points, {0, 0, 1},
                            [&](std::span<const Vec3f> strip, std::span<const int> sources, const Vec3f& n) {
                                // A failed ASSERT returns from this callback only; the strips that
                                // follow are still checked.
                                ASSERT_EQ(sources.size(), strip.size());
                                EXPECT_EQ(n, (Vec3f{0, 0, 1}));
                                for (std::size_t i = 0; i < strip.size(); ++i) {
                                    ASSERT_GE(sources[i], -1);
                                    ASSERT_LT(sources[i], int(r.points.size()));
                                    if (sources[i] >= 0)
                                        EXPECT_EQ(r.points[std::size_t(sources[i])], strip[i]);
                                    else
                                        ++cuts;
                                }
                                indexed.emplace_back(strip.begin(), strip.end());
                            });
        EXPECT_EQ(indexed, plain);
        EXPECT_LT(cuts, int(r.points.size()) * int(r.points.size()));
    }
}

// The tessellation library's own triangulation of the same regions, through the complex-shape method.
struct collected {
    double area = 0;
    // The context is given a raw pointer to these floats, so the vector must keep its size and
    // outlive the calls that write to it.
    std::vector<float> buffer = std::vector<float>(6000);
};

void collect_eos(VIEWCONTEXT* ctx, std::int32_t, std::int32_t n_verts, std::int32_t flags, void* user) {
    auto* c = static_cast<collected*>(user);
    // The buffer holds a header and then the vertices, both with lengths that depend on the flags.
    // The position is the last three floats of a vertex, so whatever precedes it is skipped: a
    // stride of 6 would skip 3.
    const float* f = ctx->callerBuffer + ViewHeaderFloats(flags);
    int stride = ViewFloatsPerVertex(flags);
    int skip = stride - 3;
    std::vector<Vec3f> v;
    for (int i = 0; i < n_verts; ++i) {
        const float* p = f + i * stride + skip;
        v.push_back({p[0], p[1], p[2]});
    }
    c->area += strip_area(v);
}

TEST(Triangulate, LibraryTriangulationOfComplexShapesHasTheSameArea) {
    VIEWCONTEXT* ctx = ViewAllocateFacetContext(VIEW_CONTEXT_SHADED);
    ASSERT_NE(ctx, nullptr);
    collected c;
    ViewSetOutputBuffer(ctx, c.buffer.data(), std::int32_t(c.buffer.size()));
    ViewSetEOSFunction(ctx, collect_eos, &c);
    ASSERT_EQ(ViewSetOrthographic(ctx, {0, 0, 50}, {0, 0, -1}, {0, 1, 0}, 1, 100, {500, 500, -1000}, 1000,
                                  1000, 50, 1),
              1);
    // cshape_tessellate takes no context argument, so the context is handed over through the
    // thread's state.
    tessellation_thread().facet_context = ctx;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        region r = random_region(seed);
        std::vector<Vec3f> entries;
        std::vector<char> codes;
        std::size_t k = 0;
        for (std::size_t l = 0; l < r.sizes.size(); ++l) {
            if (l > 0) {
                // A mark stands between loops, not before the first or after the last. Its entry
                // is a filler that keeps entries and codes in step.
                entries.push_back({});
                codes.push_back('d');
            }
            for (int i = 0; i < r.sizes[l]; ++i) {
                entries.push_back(r.points[k++]);
                codes.push_back('p');
            }
        }
        // The callback adds to the area strip by strip, so it must start from zero for each
        // region.
        c.area = 0;
        cshape_tessellate(cshape_view{entries, codes}, tessellate_options{});
        EXPECT_NEAR(c.area, r.area, 1e-3 * r.area) << "seed " << seed;
    }
    // Cleared before the context is freed, so that the thread's state is not left pointing at
    // released memory.
    tessellation_thread().facet_context = nullptr;
    ViewFreeContext(ctx);
}

} // namespace

// Polygon triangulation where an edge of a hole meets a sweep line at an outline's vertex.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "pn/shapes/triangulate.hpp"

namespace {

using base::Vec3f;

double filled_area(const std::vector<int>& sizes, const std::vector<Vec3f>& points) {
    double area = 0;
    triangulate_polygon(sizes, points, {0, 0, 1}, [&](std::span<const Vec3f> strip, const Vec3f&) {
        for (std::size_t i = 0; i + 2 < strip.size(); ++i)
            area += std::fabs(base::cross(strip[i + 1] - strip[i], strip[i + 2] - strip[i]).z) / 2;
    });
    return area;
}

TEST(TriangulationTies, EdgesLeavingOneVertexAreOrderedByTheirSlope) {
    // The hole's vertex (2, 2) starts two edges whose order at that height only their slopes tell.
    const std::vector<Vec3f> square_with_hole = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
                                                 {2, 2, 0}, {8, 4, 0},  {3, 3, 0}};
    EXPECT_NEAR(filled_area({4, 3}, square_with_hole), 98, 1e-4);
}

TEST(TriangulationTies, RandomConcaveOutlinesOnAGridFillTheirArea) {
    // Star-shaped outlines with vertices on a coarse grid, so that many share a height.
    std::mt19937 random(2000);
    std::uniform_int_distribution<int> points(5, 24), reach(2, 12);
    int wrong = 0, tried = 0;
    for (int n = 0; n < 2000; ++n) {
        const int count = points(random);
        std::vector<Vec3f> outline;
        for (int i = 0; i < count; ++i) {
            const double angle = 6.283185307179586 * (i + 0.5) / count;
            const int r = reach(random);
            outline.push_back(
                {float(std::lround(r * std::cos(angle))), float(std::lround(r * std::sin(angle))), 0});
        }
        double shoelace = 0;
        for (int i = 0; i < count; ++i) {
            const Vec3f& a = outline[std::size_t(i)];
            const Vec3f& b = outline[std::size_t((i + 1) % count)];
            shoelace += double(a.x) * b.y - double(b.x) * a.y;
        }
        shoelace = std::fabs(shoelace) / 2;
        // Rounding can fold an outline over itself; only simple ones have a shoelace area to meet.
        bool simple = true;
        auto cross = [](Vec3f o, Vec3f a, Vec3f b) {
            return double(a.x - o.x) * (b.y - o.y) - double(a.y - o.y) * (b.x - o.x);
        };
        for (int i = 0; i < count && simple; ++i)
            for (int j = i + 1; j < count && simple; ++j) {
                const Vec3f p = outline[std::size_t(i)], q = outline[std::size_t((i + 1) % count)];
                const Vec3f u = outline[std::size_t(j)], v = outline[std::size_t((j + 1) % count)];
                if (j == i + 1 || (i == 0 && j == count - 1)) continue;
                const double d1 = cross(p, q, u), d2 = cross(p, q, v), d3 = cross(u, v, p),
                             d4 = cross(u, v, q);
                if (((d1 > 0) != (d2 > 0) || d1 == 0 || d2 == 0) &&
                    ((d3 > 0) != (d4 > 0) || d3 == 0 || d4 == 0))
                    simple = false;
            }
        for (int i = 0; i < count && simple; ++i)
            if (outline[std::size_t(i)] == outline[std::size_t((i + 1) % count)]) simple = false;
        if (!simple || shoelace == 0) continue;
        ++tried;
        if (std::fabs(filled_area({count}, outline) - shoelace) > 1e-3 * shoelace) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "of " << tried;
    EXPECT_GT(tried, 1000);
}

} // namespace

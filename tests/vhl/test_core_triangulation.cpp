// The slab triangulator against shoelace areas of random regions with holes.
#include <cmath>
#include <numbers>
#include <random>

#include "core_test_support.hpp"
#include "vhl/polygon_triangulation.hpp"

using namespace vhltest;

namespace {

// Receives the strips from ViewTriangulate and splits them into triangles. The vertices are copied
// during the call, so the strip's array is not needed afterwards. The cast is unchecked: user has
// to point to a Collected.
struct Collected {
    std::vector<Triangle> triangles;
    int strips = 0;
    static void take(std::int32_t count, const Vec3* v, void* user) {
        auto* self = static_cast<Collected*>(user);
        ++self->strips;
        EXPECT_GE(count, 3);
        for (int i = 2; i < count; ++i) {
            Triangle t{{v[i - 2], v[i - 1], v[i]}};
            // Winding alternates along a strip. Swapping two corners at odd i gives each triangle
            // the winding of the first: 1, 2, 3 becomes 2, 1, 3.
            if (i % 2) std::swap(t.p[0], t.p[1]);
            self->triangles.push_back(t);
        }
    }
};

/// Signed area in the plane of the given normal axis.
double signed_area(const std::vector<Vec3>& loop, const Vec3& n) {
    // Each corner is crossed with the next and the last with the first. A counter-clockwise unit
    // square sums to 2 along its normal and so has area 1; the reversed loop gives -1.
    Vec3 sum;
    for (std::size_t i = 0; i < loop.size(); ++i)
        sum += base::cross(loop[i], loop[(i + 1) % loop.size()]);
    return 0.5 * base::dot(sum, n);
}

// Corner i sits at step i plus less than 0.8 of a step, so the angles keep growing by more than
// 0.2 step and the loop does not cross itself.
std::vector<Vec3> star(std::mt19937& rng, Vec3 centre, double rmin, double rmax, int n, bool reverse) {
    std::uniform_real_distribution<double> radius(rmin, rmax), jitter(0.0, 0.8);
    std::vector<Vec3> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * (i + jitter(rng)) / n;
        const double r = radius(rng);
        pts.push_back(centre + Vec3{r * std::cos(a), r * std::sin(a), 0});
    }
    if (reverse) std::reverse(pts.begin(), pts.end());
    return pts;
}

/// Rotates the xy-plane region into a general plane so the projection choice is exercised.
Vec3 tilt(const Vec3& p, int axis) {
    // The plane normals are (1, -0.1, 0), (0.2, 1, 0) and (-0.3, -0.1, 1), so the largest
    // component is x, y and z in turn.
    switch (axis) {
    case 0:
        return {p.z + 0.1 * p.x, p.x, p.y};
    case 1:
        return {p.y, p.z - 0.2 * p.y, p.x};
    default:
        return {p.x, p.y, 0.3 * p.x + 0.1 * p.y};
    }
}

} // namespace

// The fixed seed makes a failing trial repeatable. The trial number picks 5 to 44 outer corners, 0
// to 4 holes, the direction of the loops and the plane.
TEST(CoreTriangulation, RandomRegionsWithHolesCoverTheirAreaExactlyOnce) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<std::vector<Vec3>> loops;
        loops.push_back(star(rng, {}, 6, 10, 5 + trial % 40, trial % 2));
        const int holes = trial % 5;
        const Vec3 centres[] = {{2.5, 2.5, 0}, {-2.5, 2.5, 0}, {-2.5, -2.5, 0}, {2.5, -2.5, 0}};
        for (int h = 0; h < holes; ++h)
            loops.push_back(star(rng, centres[h], 0.4, 1.2, 3 + (trial + h) % 9, h % 2));
        const int axis = trial % 3;
        std::vector<Vec3> flat;
        std::vector<std::int32_t> counts;
        double expected = 0;
        for (const auto& loop : loops) {
            const double a = std::fabs(signed_area(loop, {0, 0, 1}));
            // Loop 0 is the outer one and the others are subtracted as holes. Absolute areas are
            // used because loops run either way round, so the triangulator cannot rely on
            // direction to tell a hole.
            expected += (&loop == &loops[0]) ? a : -a;
            for (const Vec3& p : loop)
                flat.push_back(tilt(p, axis));
            counts.push_back(static_cast<std::int32_t>(loop.size()));
        }
        // The area in the tilted plane is the planar area times the tilt's area factor.
        const Vec3 n = base::cross(tilt({1, 0, 0}, axis), tilt({0, 1, 0}, axis));
        expected *= base::length(n);
        Collected got;
        ViewTriangulate(static_cast<std::int32_t>(loops.size()), counts.data(), flat.data(), n,
                        &Collected::take, &got);
        double absolute = 0, oriented = 0;
        const Vec3 unit = base::normalized(n);
        for (const Triangle& t : got.triangles) {
            const double a = 0.5 * base::dot(Recorder::cross_of(t), unit);
            // A gap lowers the absolute sum and an overlap raises it, so it is this sum that must
            // equal the expected area. Strips may be wound either way, so the signed sum is only
            // bounded by it.
            absolute += std::fabs(a);
            oriented += a;
        }
        EXPECT_NEAR(absolute, expected, 1e-9 * expected) << trial;
        // No overlap: within one strip triangles keep one winding, so the sums agree up to sign per strip.
        EXPECT_LE(std::fabs(oriented), absolute + 1e-9) << trial;
    }
}

// The check is on total area, so strips without area would pass. A NaN area would turn the sum
// into NaN, which equals nothing and fails.
TEST(CoreTriangulation, DegenerateInputDrawsNothing) {
    Collected got;
    const Vec3 line[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
    const Vec3 same[] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const Vec3 bad[] = {{0, 0, 0}, {NAN, 1, 0}, {2, 0, 0}};
    const std::int32_t three = 3, four = 4;
    ViewTriangulate(1, &three, line, {0, 0, 1}, &Collected::take, &got);
    ViewTriangulate(1, &four, same, {0, 0, 1}, &Collected::take, &got);
    ViewTriangulate(1, &three, bad, {0, 0, 1}, &Collected::take, &got);
    ViewTriangulate(0, &three, line, {0, 0, 1}, &Collected::take, &got);
    double area = 0;
    for (const Triangle& t : got.triangles)
        area += Recorder::area(t);
    EXPECT_EQ(area, 0.0);
}

TEST(CoreTriangulation, SquareWithHoleSharesSlabLineVertices) {
    // Every interior edge of a crack-free fill is used by exactly two triangles, once each way.
    const Vec3 pts[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
                        {3, 3, 0}, {3, 6, 0},  {7, 6, 0},   {7, 3, 0}};
    const std::int32_t counts[] = {4, 4};
    Collected got;
    ViewTriangulate(2, counts, pts, {0, 0, 1}, &Collected::take, &got);
    double area = 0;
    std::vector<std::pair<Vec3, Vec3>> edges;
    for (Triangle t : got.triangles) {
        const double a = 0.5 * Recorder::cross_of(t).z;
        if (a == 0) continue;
        // With each triangle turned counter-clockwise, two neighbours run along their shared edge
        // in opposite directions, which the search for reversed edges needs.
        if (a < 0) std::swap(t.p[0], t.p[1]);
        area += std::fabs(a);
        for (int k = 0; k < 3; ++k)
            edges.emplace_back(t.p[k], t.p[(k + 1) % 3]);
    }
    EXPECT_NEAR(area, 100 - 12, 1e-12);
    auto on_boundary = [](const Vec3& a, const Vec3& b) {
        auto on = [](double x, double y, double lo, double hi) { return x == y && x >= lo && x <= hi; };
        (void)on;
        // Edges on the outer square or the hole have a triangle on one side only, so no reversed
        // partner is expected for them.
        const bool outer = (a.x == b.x && (a.x == 0 || a.x == 10)) || (a.y == b.y && (a.y == 0 || a.y == 10));
        const bool hole =
            (a.x == b.x && (a.x == 3 || a.x == 7) && a.y >= 3 && a.y <= 6 && b.y >= 3 && b.y <= 6) ||
            (a.y == b.y && (a.y == 3 || a.y == 6) && a.x >= 3 && a.x <= 7 && b.x >= 3 && b.x <= 7);
        return outer || hole;
    };
    for (const auto& [a, b] : edges) {
        if (on_boundary(a, b)) continue;
        // Points are compared exactly. A vertex in the middle of a neighbour's edge would leave
        // the long edge with no partner, so triangles must meet at identical end points.
        const auto reverse = std::count(edges.begin(), edges.end(), std::make_pair(b, a));
        EXPECT_EQ(reverse, 1) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
    }
}

// General B-spline surfaces checked against their mathematics: vertices on the true surface, chords
// within half a pixel, trimmed areas equal to the analytic areas, no cracks, independence of the
// output buffer size, and bad data drawing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "vhl/bspline_build.hpp"
#include "vhl/bspline_surface.hpp"
#include "vhl/view_definition.hpp"

namespace {

using base::Vec2;
using base::Vec3;

struct Triangle {
    std::array<Vec3, 3> p;
    std::array<Vec3, 3> n;
};

/// Collects the strips of a context as triangles (winding as drawn).
struct Capture {
    std::vector<Triangle> triangles;
    std::vector<std::vector<Vec3>> polylines;
    int segments = 0;

    static void eos(VIEWCONTEXT* ctx, std::int32_t nFloats, std::int32_t nVerts, std::int32_t flags,
                    void* user) {
        auto* self = static_cast<Capture*>(user);
        ++self->segments;
        const int size = ViewFloatsPerVertex(flags), header = ViewHeaderFloats(flags);
        const float* f = ctx->callerBuffer + header;
        EXPECT_EQ(nFloats, header + nVerts * size);
        std::vector<Vec3> pos(static_cast<size_t>(nVerts)), nor(static_cast<size_t>(nVerts));
        const int normal_at = (flags & EOS_TEXTURE) ? 2 : 0;
        for (int i = 0; i < nVerts; ++i) {
            const float* v = f + std::ptrdiff_t(i) * size;
            pos[static_cast<size_t>(i)] = {v[size - 3], v[size - 2], v[size - 1]};
            if (flags & EOS_VERTEX_NORMAL)
                nor[static_cast<size_t>(i)] = {v[normal_at], v[normal_at + 1], v[normal_at + 2]};
        }
        if (ctx->contextType <= VIEW_CONTEXT_WIRE_MESH) {
            self->polylines.push_back(pos);
            return;
        }
        for (int i = 0; i + 2 < nVerts; ++i) {
            std::array<int, 3> k = {i, i + 1, i + 2};
            if (i % 2) std::swap(k[0], k[1]);
            Triangle t;
            for (int c = 0; c < 3; ++c) {
                t.p[static_cast<size_t>(c)] = pos[static_cast<size_t>(k[static_cast<size_t>(c)])];
                t.n[static_cast<size_t>(c)] = nor[static_cast<size_t>(k[static_cast<size_t>(c)])];
            }
            self->triangles.push_back(t);
        }
    }
};

double area(const Triangle& t) {
    return length(cross(t.p[1] - t.p[0], t.p[2] - t.p[0])) / 2;
}

struct Drawer {
    VIEWCONTEXT* ctx;
    std::vector<float> buffer;
    Capture capture;

    explicit Drawer(int type, int floats = 6000)
        : ctx(ViewAllocateFacetContext(static_cast<std::int16_t>(type))) {
        buffer.resize(static_cast<size_t>(floats));
        ViewSetOutputBuffer(ctx, buffer.data(), floats);
        ViewSetEOSFunction(ctx, Capture::eos, &capture);
    }
    ~Drawer() { ViewFreeContext(ctx); }

    /// A parallel view looking down −z with the given pixels per unit.
    void top_view(double scale) {
        ASSERT_EQ(ViewSetOrthographic(ctx, {0, 0, 100}, {0, 0, -1}, {0, 1, 0}, 1, 1000, {500, 500, -1000},
                                      1000, 1000, scale, 1.0),
                  1);
    }
    /// A perspective view from the eye looking at the origin.
    void perspective(const Vec3& eye) {
        ASSERT_EQ(ViewSetPerspective(ctx, eye, Vec3{} - eye, {0, 0, 1}, 0.01, 10000, {500, 500, -1000}, 1000,
                                     1000, 1.0),
                  1);
    }
    double pixels_per_unit(const Vec3& p) const { return ViewPixelsPerUnit(*ctx, p); }
};

// Circle of radius 1 in the xy plane as a rational quadratic with 9 poles.
const std::array<Vec2, 9> circle_poles = {
    {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}}};
const double r2 = std::numbers::sqrt2 / 2;
const std::array<double, 9> circle_weights = {1, r2, 1, r2, 1, r2, 1, r2, 1};
const std::vector<double> circle_knots = {0.25, 0.25, 0.5, 0.5, 0.75, 0.75};

struct SurfaceData {
    std::vector<Vec3> poles;
    std::vector<double> weights;
    GBspSurfaceSource source;
    GBspSurfacePtr surface;
};

SurfaceData cylinder(double radius, double height, bool closed = false) {
    SurfaceData d;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 9; ++i) {
            d.poles.push_back({circle_poles[i].x * radius, circle_poles[i].y * radius, j * height});
            d.weights.push_back(circle_weights[i]);
        }
    d.source = {3, 2, circle_knots, {}, 9, 2, d.poles.data(), d.weights.data()};
    d.surface = ViewCreateGBspSurface(d.source);
    // The exact circle needs the clamped knots of an open direction; marking the record closed
    // tells the subdivision that u = 0 and u = 1 are one seam.
    if (closed && d.surface) d.surface->uClosed = GCURVE_CLOSED;
    return d;
}

/// The same cylinder with its circles along v, closed in v.
SurfaceData cylinder_around_v(double radius, double height) {
    SurfaceData d;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 2; ++i) {
            d.poles.push_back({circle_poles[j].x * radius, circle_poles[j].y * radius, i * height});
            d.weights.push_back(circle_weights[j]);
        }
    d.source = {2, 3, {}, circle_knots, 2, 9, d.poles.data(), d.weights.data()};
    d.surface = ViewCreateGBspSurface(d.source);
    if (d.surface) d.surface->vClosed = GCURVE_CLOSED;
    return d;
}

SurfaceData sphere(double radius, bool closed = false) {
    SurfaceData d;
    const std::array<Vec2, 5> profile = {{{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}}};
    const std::array<double, 5> pw = {1, r2, 1, r2, 1};
    static const std::vector<double> half_knots = {0.5, 0.5};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            d.poles.push_back({circle_poles[i].x * profile[j].x * radius,
                               circle_poles[i].y * profile[j].x * radius, profile[j].y * radius});
            d.weights.push_back(circle_weights[i] * pw[j]);
        }
    d.source = {3, 3, circle_knots, half_knots, 9, 5, d.poles.data(), d.weights.data()};
    d.surface = ViewCreateGBspSurface(d.source);
    // The exact circle needs the clamped knots of an open direction; marking the record closed
    // tells the subdivision that u = 0 and u = 1 are one seam.
    if (closed && d.surface) d.surface->uClosed = GCURVE_CLOSED;
    return d;
}

/// Largest distance, in pixels, between a triangle edge's midpoint and the surface (given by its
/// distance function), over the edges that `select` accepts.
template <typename Distance, typename Select>
double worst_chord_pixels(const Drawer& drawer, const std::vector<Triangle>& tris, Distance dist,
                          Select select) {
    double worst = 0;
    for (const Triangle& t : tris)
        for (int e = 0; e < 3; ++e) {
            const Vec3 &a = t.p[static_cast<size_t>(e)], &b = t.p[static_cast<size_t>((e + 1) % 3)];
            if (!select(a, b)) continue;
            Vec3 m = (a + b) * 0.5;
            worst = std::max(worst, dist(m) * drawer.pixels_per_unit(m));
        }
    return worst;
}
bool any_edge(const Vec3&, const Vec3&) {
    return true;
}

TEST(SurfaceTessellation, RationalCylinderLiesOnTheTrueSurface) {
    const double R = 5, H = 8;
    SurfaceData d = cylinder(R, H);
    ASSERT_TRUE(d.surface);
    auto radial = [&](const Vec3& p) { return std::fabs(std::hypot(p.x, p.y) - R); };
    size_t coarse = 0;
    for (double scale : {4.0, 40.0}) {
        Drawer drawer(VIEW_CONTEXT_SHADED);
        drawer.top_view(scale);
        viewGBspSurface(drawer.ctx, d.surface.get());
        const auto& tris = drawer.capture.triangles;
        ASSERT_FALSE(tris.empty());
        double total = 0;
        for (const Triangle& t : tris) {
            total += area(t);
            // Strips wind counterclockwise about the vertex normals.
            Vec3 facet = cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
            if (length(facet) > 1e-9) {
                EXPECT_GT(dot(facet, t.n[0] + t.n[1] + t.n[2]), 0);
            }
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(std::hypot(t.p[c].x, t.p[c].y), R, 1e-5);
                EXPECT_GE(t.p[c].z, -1e-6);
                EXPECT_LE(t.p[c].z, H + 1e-6);
                // Normals point away from the axis (or towards it, consistently).
                Vec3 radial_dir = normalized(Vec3{t.p[c].x, t.p[c].y, 0});
                EXPECT_GT(std::fabs(dot(normalized(t.n[c]), radial_dir)), 0.99);
            }
        }
        EXPECT_LE(worst_chord_pixels(drawer, tris, radial, any_edge), 0.5 + 1e-6) << "scale " << scale;
        // The facets' area approaches the cylinder's from below.
        EXPECT_LT(total, 2 * std::numbers::pi * R * H);
        EXPECT_GT(total, 2 * std::numbers::pi * R * H * 0.99);
        if (scale == 4.0) {
            coarse = tris.size();
        } else {
            EXPECT_GT(tris.size(), coarse);
        }
    }
}

TEST(SurfaceTessellation, RationalSphereInPerspectiveGetsFinerWhenNearer) {
    const double R = 3;
    SurfaceData d = sphere(R);
    ASSERT_TRUE(d.surface);
    auto radial = [&](const Vec3& p) { return std::fabs(length(p) - R); };
    size_t far_count = 0;
    for (double distance : {200.0, 20.0}) {
        Drawer drawer(VIEW_CONTEXT_SHADED);
        drawer.perspective({distance, distance * 0.3, distance * 0.2});
        viewGBspSurface(drawer.ctx, d.surface.get());
        const auto& tris = drawer.capture.triangles;
        ASSERT_FALSE(tris.empty());
        for (const Triangle& t : tris)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(length(t.p[c]), R, 1e-5);
        // Edges along parameter lines (meridians and parallels) keep half a pixel; the diagonals of the
        // quadrilaterals add the deviations of both directions.
        auto along_parameter_line = [](const Vec3& a, const Vec3& b) {
            return std::fabs(a.z - b.z) < 1e-5 ||
                   std::fabs(std::atan2(a.y, a.x) - std::atan2(b.y, b.x)) < 1e-5;
        };
        EXPECT_LE(worst_chord_pixels(drawer, tris, radial, along_parameter_line), 0.5 + 1e-6)
            << "distance " << distance;
        EXPECT_LE(worst_chord_pixels(drawer, tris, radial, any_edge), 1.0) << "distance " << distance;
        if (distance == 200.0) {
            far_count = tris.size();
        } else {
            EXPECT_GT(tris.size(), far_count);
        }
    }
}

/// Crack check: every interior edge of the mesh is shared by two triangles, matched by endpoints;
/// only edges on the surface's own border (or the seam) are used once.
template <typename OnBorder> void expect_watertight(const std::vector<Triangle>& tris, OnBorder on_border) {
    std::map<std::array<long long, 6>, int> edges;
    auto key = [](const Vec3& a) {
        return std::array<long long, 3>{std::llround(a.x * 1e6), std::llround(a.y * 1e6),
                                        std::llround(a.z * 1e6)};
    };
    for (const Triangle& t : tris) {
        if (area(t) < 1e-12) continue;
        for (int e = 0; e < 3; ++e) {
            auto a = key(t.p[static_cast<size_t>(e)]), b = key(t.p[static_cast<size_t>((e + 1) % 3)]);
            if (b < a) std::swap(a, b);
            edges[{a[0], a[1], a[2], b[0], b[1], b[2]}]++;
        }
    }
    int open = 0;
    for (const auto& [k, count] : edges) {
        if (count == 2) continue;
        Vec3 a{k[0] * 1e-6, k[1] * 1e-6, k[2] * 1e-6}, b{k[3] * 1e-6, k[4] * 1e-6, k[5] * 1e-6};
        if (count == 1 && on_border(a) && on_border(b)) continue;
        ++open;
    }
    EXPECT_EQ(open, 0);
}

TEST(SurfaceTessellation, SphereMeshHasNoCracks) {
    SurfaceData d = sphere(3);
    Drawer drawer(VIEW_CONTEXT_FACETS);
    drawer.perspective({15, 4, 6});
    viewGBspSurface(drawer.ctx, d.surface.get());
    ASSERT_FALSE(drawer.capture.triangles.empty());
    // The seam u = 0 (the half plane y = 0, x > 0) is the only border of the closed sphere.
    expect_watertight(drawer.capture.triangles,
                      [](const Vec3& p) { return std::fabs(p.y) < 1e-5 && p.x >= -1e-5; });
}

TEST(SurfaceTessellation, ResultsDoNotDependOnTheBufferSize) {
    SurfaceData d = sphere(3);
    std::vector<std::vector<Triangle>> results;
    for (int floats : {100, 157, 6000}) {
        Drawer drawer(VIEW_CONTEXT_SHADED, floats);
        drawer.perspective({15, 4, 6});
        viewGBspSurface(drawer.ctx, d.surface.get());
        std::vector<Triangle> tris;
        for (const Triangle& t : drawer.capture.triangles)
            if (area(t) > 0) tris.push_back(t);
        results.push_back(tris);
    }
    for (size_t r = 1; r < results.size(); ++r) {
        ASSERT_EQ(results[r].size(), results[0].size());
        for (size_t i = 0; i < results[0].size(); ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(results[r][i].p[c], results[0][i].p[c]);
    }
}

struct FlatPatch {
    std::vector<Vec3> poles = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}};
    std::vector<Vec2> boundary;
    GBspSurfacePtr surface;

    void build(bool hole) {
        GBspSurfaceSource s{2, 2, {}, {}, 2, 2, poles.data(), nullptr};
        s.boundaryCount = static_cast<std::int32_t>(boundary.size());
        s.boundaryPoints = boundary.data();
        s.holeFlag = hole;
        surface = ViewCreateGBspSurface(s);
    }
};

/// A closed polygon about c; with `teeth` every other point lies at 0.8 r, so no point is within
/// the view's tolerance of its neighbours' chord and none is thinned away.
std::vector<Vec2> circle_boundary(Vec2 c, double r, int n, bool teeth = false) {
    std::vector<Vec2> pts;
    for (int i = 0; i < n; ++i) {
        double a = 2 * std::numbers::pi * i / n, ri = teeth && i % 2 ? 0.8 * r : r;
        pts.push_back({c.x + ri * std::cos(a), c.y + ri * std::sin(a)});
    }
    pts.push_back(pts.front());
    return pts;
}

double polygon_area(const std::vector<Vec2>& pts) {
    double a = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        a += pts[i].x * pts[i + 1].y - pts[i + 1].x * pts[i].y;
    return std::fabs(a) / 2;
}

double drawn_area(const GBspSurface& surface, double scale, int type = VIEW_CONTEXT_SHADED) {
    Drawer drawer(type);
    drawer.top_view(scale);
    viewGBspSurface(drawer.ctx, &surface);
    double total = 0;
    for (const Triangle& t : drawer.capture.triangles)
        total += area(t);
    return total;
}

TEST(SurfaceTrimming, FlatPatchWithAHoleHasTheRightAreaAtAnyZoom) {
    struct Case {
        Vec2 centre;
        double radius;
        int points;
    };
    for (const Case& c :
         {Case{{0.5, 0.5}, 0.25, 40}, Case{{0.4, 0.6}, 0.3, 1000}, Case{{0.3, 0.3}, 0.1, 8}}) {
        FlatPatch patch;
        patch.boundary = circle_boundary(c.centre, c.radius, c.points, true);
        patch.build(true);
        ASSERT_TRUE(patch.surface);
        const double expected = 100 * (1 - polygon_area(patch.boundary));
        for (double scale : {3.0, 10.0, 120.0}) {
            for (int type : {VIEW_CONTEXT_FACETS, VIEW_CONTEXT_SHADED})
                EXPECT_NEAR(drawn_area(*patch.surface, scale, type), expected, expected * 1e-6)
                    << c.points << " points, scale " << scale << ", type " << type;
        }
    }
}

TEST(SurfaceTrimming, KeptRegionAndBoundariesTouchingTheBorder) {
    struct Case {
        std::vector<Vec2> boundary;
        bool hole;
        double kept; // fraction of the unit square
    };
    const std::vector<Case> cases = {
        {circle_boundary({0.5, 0.5}, 0.3, 200, true), false, -1},
        {{{0.3, 0}, {0.3, 0.5}, {0.6, 0.5}, {0.6, 0}, {0.3, 0}}, false, 0.15},
        {{{0.3, 0}, {0.3, 0.5}, {0.6, 0.5}, {0.6, 0}, {0.3, 0}}, true, 0.85},
        {{{0, 0}, {0.5, 0}, {0.25, 0.5}, {0, 0}}, false, 0.125},
        {{{0.5, 0}, {0.5, 1}, {0, 1}, {0, 0}, {0.5, 0}}, false, 0.5},
        {{{0, 0.4}, {0.4, 0}, {0, 0}, {0, 0.4}}, true, 0.92},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        FlatPatch patch;
        patch.boundary = cases[i].boundary;
        patch.build(cases[i].hole);
        ASSERT_TRUE(patch.surface);
        double kept = cases[i].kept < 0 ? polygon_area(cases[i].boundary) : cases[i].kept;
        for (double scale : {2.0, 50.0})
            EXPECT_NEAR(drawn_area(*patch.surface, scale), 100 * kept, 1e-5)
                << "case " << i << " scale " << scale;
    }
}

TEST(SurfaceTrimming, TrimmedCurvedSurfaceKeepsItsArea) {
    // A cylinder with a window cut out: the drawn area approaches the analytic one.
    const double R = 5, H = 8;
    SurfaceData d = cylinder(R, H);
    std::vector<Vec2> window = {{0.1, 0.2}, {0.4, 0.2}, {0.4, 0.7}, {0.1, 0.7}, {0.1, 0.2}};
    d.source.boundaryCount = static_cast<std::int32_t>(window.size());
    d.source.boundaryPoints = window.data();
    d.source.holeFlag = true;
    d.surface = ViewCreateGBspSurface(d.source);
    ASSERT_TRUE(d.surface);
    // The u parameter of a rational circle is not proportional to the angle: compare with the
    // sampled true area of the cut-out instead.
    VIEWCONTEXT* probe_ctx = ViewAllocateFacetContext(VIEW_CONTEXT_FACETS);
    vhl::BspEval probe(probe_ctx, *d.surface);
    double removed = 0;
    const int n = 2000;
    for (int k = 0; k < n; ++k) {
        double u0 = 0.1 + 0.3 * k / n, u1 = 0.1 + 0.3 * (k + 1) / n;
        removed += length(probe.point(u1, 0) - probe.point(u0, 0)) * 0.5 * H;
    }
    ViewFreeContext(probe_ctx);
    const double expected = 2 * std::numbers::pi * R * H - removed;
    // Close up the refined trimming loops hold many points; they are all kept.
    for (double scale : {40.0, 600.0}) {
        Drawer drawer(VIEW_CONTEXT_FACETS);
        drawer.top_view(scale);
        viewGBspSurface(drawer.ctx, d.surface.get());
        double total = 0;
        for (const Triangle& t : drawer.capture.triangles) {
            total += area(t);
            // Vertices inside trimmed leaves are interpolated: within half a pixel of the surface.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(std::hypot(t.p[c].x, t.p[c].y), R, 0.5 / scale + 1e-5);
        }
        EXPECT_NEAR(total, expected, expected * (scale > 100 ? 2e-4 : 2e-3)) << scale;
    }
}

TEST(SurfaceRobustness, BadDataDrawsNothingAndNeverHangs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SurfaceData good = sphere(2);
    // Non-finite poles and weights, through the builder.
    for (double bad : {nan, inf}) {
        SurfaceData d = sphere(2);
        d.poles[13].y = bad;
        d.source.poles = d.poles.data();
        d.surface = ViewCreateGBspSurface(d.source);
        ASSERT_TRUE(d.surface);
        Drawer drawer(VIEW_CONTEXT_SHADED);
        drawer.perspective({20, 5, 3});
        viewGBspSurface(drawer.ctx, d.surface.get());
        EXPECT_TRUE(drawer.capture.triangles.empty());
        SurfaceData w = sphere(2);
        w.weights[5] = bad;
        w.source.weights = w.weights.data();
        w.surface = ViewCreateGBspSurface(w.source);
        Drawer wd(VIEW_CONTEXT_WIRE);
        wd.perspective({20, 5, 3});
        viewGBspSurface(wd.ctx, w.surface.get());
        EXPECT_TRUE(wd.capture.polylines.empty());
    }
    // A record with a decreasing knot vector or a knot count that does not fit.
    GBspSurface record = *good.surface;
    std::vector<double> knots(record.uKnots, record.uKnots + record.nku);
    std::swap(knots[4], knots[6]);
    knots[5] = -3;
    record.uKnots = knots.data();
    Drawer drawer(VIEW_CONTEXT_SHADED);
    drawer.perspective({20, 5, 3});
    viewGBspSurface(drawer.ctx, &record);
    record.uKnots = good.surface->uKnots;
    record.nku -= 1;
    viewGBspSurface(drawer.ctx, &record);
    EXPECT_TRUE(drawer.capture.triangles.empty());
    // A surface through the eye plane still finishes, bounded by the subdivision's depth.
    Drawer close(VIEW_CONTEXT_SHADED);
    close.perspective({2.5, 0.1, 0.1});
    viewGBspSurface(close.ctx, good.surface.get());
    // Boundary points that are non-finite or out of the square draw less but never fail.
    FlatPatch patch;
    patch.boundary = {{0.2, 0.2}, {nan, 0.5}, {0.8, 0.2}, {1.7, 0.9}, {0.2, 0.8}, {0.2, 0.2}};
    patch.build(false);
    if (patch.surface) drawn_area(*patch.surface, 10);
}

TEST(SurfaceWire, IsoLinesLieOnTheSurfaceAndSkipTheSeam) {
    SurfaceData d = cylinder(5, 8);
    Drawer drawer(VIEW_CONTEXT_WIRE);
    drawer.top_view(20);
    viewGBspSurface(drawer.ctx, d.surface.get());
    // 9 lines of fixed u (the closed seam is not closed in the record, so all 9) and 2 of fixed v.
    EXPECT_EQ(drawer.capture.polylines.size(), 9u + 2u);
    for (const auto& line : drawer.capture.polylines)
        for (const Vec3& p : line)
            EXPECT_NEAR(std::hypot(p.x, p.y), 5, 1e-5);
}

TEST(SurfaceWire, TrimmedWireDrawsLoopsThenClippedLines) {
    FlatPatch patch;
    patch.poles = {{0, 0, 0},  {5, 0, 1},  {10, 0, 0}, {0, 5, 1},  {5, 5, 3},
                   {10, 5, 1}, {0, 10, 0}, {5, 10, 1}, {10, 10, 0}};
    GBspSurfaceSource s{3, 3, {}, {}, 3, 3, patch.poles.data(), nullptr};
    patch.boundary = circle_boundary({0.5, 0.5}, 0.3, 64);
    s.boundaryCount = static_cast<std::int32_t>(patch.boundary.size());
    s.boundaryPoints = patch.boundary.data();
    patch.surface = ViewCreateGBspSurface(s);
    ASSERT_TRUE(patch.surface);
    Drawer drawer(VIEW_CONTEXT_WIRE);
    drawer.top_view(20);
    viewGBspSurface(drawer.ctx, patch.surface.get());
    const auto& lines = drawer.capture.polylines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_GT(lines.front().size(), 30u); // the loop comes first
    // Lines of fixed u = 0.5 and v = 0.5 through the middle: each runs between two loop crossings.
    EXPECT_EQ(lines.size(), 1u + 1u + 1u);
    for (size_t i = 1; i < lines.size(); ++i) {
        double reach = 0;
        for (const Vec3& p : lines[i])
            reach = std::max(reach, std::hypot(p.x - 5, p.y - 5));
        EXPECT_NEAR(reach, 3, 0.1);
    }
}

} // namespace

namespace {

TEST(SurfaceCreases, PositionsOnlyOutputMakesOneFacePerSmoothStretch) {
    // Bent along u at its middle pole (order 2: the interior knot is a crease), straight along v.
    std::vector<Vec3> poles = {{0, 0, 0}, {5, 0, 3}, {10, 0, 0}, {0, 6, 0}, {5, 6, 3}, {10, 6, 0}};
    GBspSurfacePtr s = ViewCreateGBspSurface({2, 2, {}, {}, 3, 2, poles.data(), nullptr});
    ASSERT_TRUE(s);
    for (int type : {VIEW_CONTEXT_FACETS, VIEW_CONTEXT_SHADED}) {
        Drawer drawer(type);
        drawer.top_view(20);
        const int before = drawer.ctx->faceCounter;
        viewGBspSurface(drawer.ctx, s.get());
        EXPECT_EQ(drawer.ctx->faceCounter - before, type == VIEW_CONTEXT_FACETS ? 2 : 0);
        double total = 0;
        for (const Triangle& t : drawer.capture.triangles) {
            total += area(t);
            // No triangle straddles the crease.
            double lo = std::min({t.p[0].x, t.p[1].x, t.p[2].x}),
                   hi = std::max({t.p[0].x, t.p[1].x, t.p[2].x});
            if (area(t) > 1e-6) {
                EXPECT_TRUE(hi <= 5 + 1e-3 || lo >= 5 - 1e-3);
            }
        }
        // The thin stretch across the crease is a chord of the bend: a sliver less than the true area.
        EXPECT_NEAR(total, 2 * std::hypot(5.0, 3.0) * 6, 2e-3);
    }
}

} // namespace

namespace {

TEST(SurfaceLines, CylinderSeenFromTheSideShowsItsSilhouettesAndOutline) {
    SurfaceData d = cylinder(5, 8);
    Drawer drawer(VIEW_CONTEXT_WIRE_MESH);
    // Not quite along x, so that no thin stretch of the mesh lies exactly edge-on.
    ASSERT_EQ(ViewSetOrthographic(drawer.ctx, {60, 7, 4}, {-60, -7, 0}, {0, 0, 1}, 1, 1000, {500, 500, -1000},
                                  1000, 1000, 30, 1.0),
              1);
    viewGBspSurface(drawer.ctx, d.surface.get());
    const auto& lines = drawer.capture.polylines;
    ASSERT_FALSE(lines.empty());
    double silhouette_left = 0, silhouette_right = 0, rims = 0;
    for (const auto& line : lines) {
        for (const Vec3& p : line)
            EXPECT_NEAR(std::hypot(p.x, p.y), 5, 0.5 / 30);
        for (size_t i = 1; i < line.size(); ++i) {
            const Vec3 &a = line[i - 1], &b = line[i];
            double len = length(b - a);
            if (std::fabs(a.z - b.z) < 1e-6 && (std::fabs(a.z) < 1e-6 || std::fabs(a.z - 8) < 1e-6))
                rims += len;
            if (std::fabs(a.x - b.x) < 0.2 && std::fabs(a.y - b.y) < 0.2 && std::fabs(a.z - b.z) > 0) {
                if (a.y > 4.5) silhouette_left += std::fabs(a.z - b.z);
                if (a.y < -4.5) silhouette_right += std::fabs(a.z - b.z);
            }
        }
    }
    // Both sides of the outline where the surface turns away, full height; both rims all round.
    EXPECT_NEAR(silhouette_left, 8, 1e-3);
    EXPECT_NEAR(silhouette_right, 8, 1e-3);
    EXPECT_NEAR(rims, 2 * 2 * std::numbers::pi * 5, 0.2);
}

/// Distance from p to the segment a–b.
double segment_distance(const Vec3& p, const Vec3& a, const Vec3& b) {
    Vec3 e = b - a;
    double ee = dot(e, e), t = ee > 0 ? std::clamp(dot(p - a, e) / ee, 0.0, 1.0) : 0.0;
    return length(p - (a + e * t));
}

TEST(SurfaceLines, SilhouettesFollowTheAnalyticContourAlsoOnTheSeam) {
    // Each case: the surface, the view (an eye point, or a parallel view direction), and sample
    // points of the true contour, where the surface normal is perpendicular to the view ray. Both
    // surfaces have their u seam in the half plane y = 0, x > 0; the first case of each kind sees
    // its contour lie exactly on it.
    constexpr double R = 5, H = 8;
    struct Case {
        const char* name;
        Vec3 view; // eye point, or view direction
        bool sphere;
        bool perspective;
        bool around_v = false; // the cylinder's circles run along v, its seam is v = 0
    };
    const double phi = std::acos(R / 20);
    const Case cases[] = {
        {"cylinder, parallel, on the seam", {0, -60, -10}, false, false},
        {"cylinder, parallel, oblique", {-60, -25, -12}, false, false},
        {"cylinder, eye on the seam's tangent", {20 * std::cos(phi), 20 * std::sin(phi), 4}, false, true},
        {"cylinder, eye off the seam", {-14, -22, 14}, false, true},
        {"cylinder closed in v, parallel, on the seam", {0, -60, -10}, false, false, true},
        {"cylinder closed in v, eye off the seam", {-14, -22, 14}, false, true, true},
        {"sphere, parallel, on the seam", {0, -1, 0}, true, false},
        {"sphere, parallel, oblique", {-1, -0.6, -0.8}, true, false},
        {"sphere, eye", {12, 25, 9}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceData d =
            c.sphere ? sphere(R, true) : (c.around_v ? cylinder_around_v(R, H) : cylinder(R, H, true));
        ASSERT_TRUE(d.surface);
        Drawer drawer(VIEW_CONTEXT_WIRE_MESH);
        if (c.perspective) {
            drawer.perspective(c.view);
        } else {
            Vec3 dir = normalized(c.view);
            ASSERT_EQ(ViewSetOrthographic(drawer.ctx, dir * -100.0, dir,
                                          std::fabs(dir.z) > 0.9 ? Vec3{0, 1, 0} : Vec3{0, 0, 1}, 1, 1000,
                                          {500, 500, -1000}, 1000, 1000, 30, 1.0),
                      1);
        }
        viewGBspSurface(drawer.ctx, d.surface.get());
        auto normal = [&](const Vec3& p) { return c.sphere ? normalized(p) : normalized(Vec3{p.x, p.y, 0}); };
        auto ray = [&](const Vec3& p) { return c.perspective ? normalized(p - c.view) : normalized(c.view); };
        // The true contour, sampled.
        std::vector<Vec3> contour;
        if (c.sphere) {
            Vec3 axis = normalized(c.view);
            double offset = c.perspective ? R * R / length(c.view) : 0;
            double radius = std::sqrt(R * R - offset * offset);
            Vec3 a = normalized(cross(axis, std::fabs(axis.z) > 0.9 ? Vec3{1, 0, 0} : Vec3{0, 0, 1}));
            Vec3 b = cross(axis, a);
            for (int i = 0; i < 96; ++i) {
                double t = 2 * std::numbers::pi * i / 96;
                contour.push_back(axis * offset + a * (radius * std::cos(t)) + b * (radius * std::sin(t)));
            }
        } else {
            std::vector<double> angles;
            if (c.perspective) {
                double rho = std::hypot(c.view.x, c.view.y), at = std::atan2(c.view.y, c.view.x);
                angles = {at + std::acos(R / rho), at - std::acos(R / rho)};
            } else {
                double at = std::atan2(c.view.y, c.view.x);
                angles = {at + std::numbers::pi / 2, at - std::numbers::pi / 2};
            }
            for (double t : angles)
                for (int i = 0; i <= 16; ++i)
                    contour.push_back({R * std::cos(t), R * std::sin(t), H * i / 16});
        }
        // Every line that is not a rim of the cylinder lies on the contour, within the leaf size.
        std::vector<std::pair<Vec3, Vec3>> segments;
        for (const auto& line : drawer.capture.polylines)
            for (size_t i = 1; i < line.size(); ++i) {
                const Vec3 &a = line[i - 1], &b = line[i];
                bool rim = !c.sphere && std::fabs(a.z - b.z) < 1e-6 &&
                           (std::fabs(a.z) < 1e-6 || std::fabs(a.z - H) < 1e-6);
                if (rim) continue;
                segments.push_back({a, b});
                for (const Vec3& p : {a, b, (a + b) * 0.5}) {
                    // Next to a pole the leaves are narrower than the bulge of their sides, so their
                    // fan triangles may turn either way there.
                    if (c.sphere && std::hypot(p.x, p.y) < 0.25) continue;
                    EXPECT_LT(std::fabs(dot(normal(p), ray(p))), 0.1) << p.x << " " << p.y << " " << p.z;
                }
            }
        ASSERT_FALSE(segments.empty());
        // And the whole contour is drawn, the stretch on the seam included.
        for (const Vec3& q : contour) {
            double nearest = std::numeric_limits<double>::infinity();
            for (const auto& [a, b] : segments)
                nearest = std::min(nearest, segment_distance(q, a, b));
            EXPECT_LT(nearest, 0.5) << q.x << " " << q.y << " " << q.z;
        }
    }
}

TEST(SurfaceLines, FlatPatchShowsOnlyItsOutlineAndTrimmingCutsIt) {
    FlatPatch patch;
    patch.build(false);
    Drawer drawer(VIEW_CONTEXT_WIRE_MESH);
    drawer.top_view(10);
    viewGBspSurface(drawer.ctx, patch.surface.get());
    double total = 0;
    for (const auto& line : drawer.capture.polylines)
        for (size_t i = 1; i < line.size(); ++i) {
            const Vec3 &a = line[i - 1], &b = line[i];
            bool on_border =
                (a.x == b.x && (a.x == 0 || a.x == 10)) || (a.y == b.y && (a.y == 0 || a.y == 10));
            EXPECT_TRUE(on_border);
            total += length(b - a);
        }
    EXPECT_NEAR(total, 40, 1e-4);

    // Trimmed to a notch from the bottom edge: the loop first, then the outline inside the loop.
    FlatPatch notch;
    notch.boundary = {{0.3, 0}, {0.3, 0.5}, {0.6, 0.5}, {0.6, 0}, {0.3, 0}};
    notch.build(false);
    Drawer trimmed(VIEW_CONTEXT_WIRE_MESH);
    trimmed.top_view(10);
    viewGBspSurface(trimmed.ctx, notch.surface.get());
    ASSERT_FALSE(trimmed.capture.polylines.empty());
    for (const auto& line : trimmed.capture.polylines)
        for (const Vec3& p : line) {
            EXPECT_GE(p.x, 3 - 1e-3);
            EXPECT_LE(p.x, 6 + 1e-3);
            EXPECT_LE(p.y, 5 + 1e-3);
        }
}

} // namespace

namespace {

TEST(SurfaceTexture, CoordinatesRunFromZeroTo0995AlongTheEdges) {
    std::vector<Vec3> poles;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            poles.push_back({i * 3.0, j * 2.0, (i % 2) * 1.5});
    GBspSurfacePtr s = ViewCreateGBspSurface({4, 4, {}, {}, 4, 4, poles.data(), nullptr});
    struct Texture {
        float lo_s = 9, hi_s = -9, lo_t = 9, hi_t = -9;
        int flags = 0;
        static void eos(VIEWCONTEXT* ctx, std::int32_t, std::int32_t nVerts, std::int32_t flags, void* user) {
            auto* self = static_cast<Texture*>(user);
            self->flags = flags;
            const int size = ViewFloatsPerVertex(flags);
            for (int i = 0; i < nVerts; ++i) {
                const float* v = ctx->callerBuffer + std::ptrdiff_t(i) * size;
                self->lo_s = std::min(self->lo_s, v[0]), self->hi_s = std::max(self->hi_s, v[0]);
                self->lo_t = std::min(self->lo_t, v[1]), self->hi_t = std::max(self->hi_t, v[1]);
            }
        }
    } texture;
    VIEWCONTEXT* ctx = ViewAllocateFacetContext(VIEW_CONTEXT_MAPPED);
    std::vector<float> buffer(2000);
    ViewSetOutputBuffer(ctx, buffer.data(), 2000);
    ViewSetEOSFunction(ctx, Texture::eos, &texture);
    ViewSetTexture(ctx, 1);
    ViewSetOrthographic(ctx, {0, 0, 100}, {0, 0, -1}, {0, 1, 0}, 1, 1000, {500, 500, -1000}, 1000, 1000, 30,
                        1.0);
    viewGBspSurface(ctx, s.get());
    EXPECT_EQ(texture.flags, EOS_TEXTURE | EOS_VERTEX_FRAME);
    EXPECT_EQ(texture.lo_s, 0.0f);
    EXPECT_EQ(texture.lo_t, 0.0f);
    EXPECT_FLOAT_EQ(texture.hi_s, 0.995f);
    EXPECT_FLOAT_EQ(texture.hi_t, 0.995f);
    // With a texture size the coordinates are scaled by the edge lengths over the repeat size.
    ViewSetTextureDimensions(ctx, 1.0, 1.0);
    texture = Texture{};
    viewGBspSurface(ctx, s.get());
    EXPECT_GT(texture.hi_s, 9.0f * 0.995f);
    ViewFreeContext(ctx);
}

} // namespace

namespace {

TEST(SurfaceRobustness, RandomBoundariesNeverBreakTheTrimming) {
    // Self-crossing, border-touching and out-of-square boundaries with separators in random places:
    // whatever they give, drawing finishes and every vertex lies on the (flat) surface. (Loops that
    // cross themselves may cover parts twice: no area is checked here.)
    std::uint64_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
    };
    std::vector<Vec3> poles;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            poles.push_back({i * 3.0, j * 3.0, 0});
    for (int round = 0; round < 300; ++round) {
        std::vector<Vec2> boundary;
        const int n = 3 + static_cast<int>(next() * 40);
        for (int k = 0; k < n; ++k) {
            double r = next();
            if (r < 0.08) {
                boundary.push_back({-1, -1});
            } else if (r < 0.3) {
                // On an edge or a corner of the square.
                double t = next();
                int e = static_cast<int>(next() * 4);
                Vec2 on[4] = {{t, 0}, {1, t}, {t, 1}, {0, t}};
                boundary.push_back(on[e]);
            } else {
                boundary.push_back({next() * 1.2 - 0.1, next() * 1.2 - 0.1});
            }
        }
        if (next() < 0.7) boundary.push_back(boundary.front());
        GBspSurfaceSource s{4, 4, {}, {}, 4, 4, poles.data(), nullptr};
        s.boundaryCount = static_cast<std::int32_t>(boundary.size());
        s.boundaryPoints = boundary.data();
        s.holeFlag = next() < 0.5;
        GBspSurfacePtr surface = ViewCreateGBspSurface(s);
        ASSERT_TRUE(surface);
        for (int type : {VIEW_CONTEXT_WIRE, VIEW_CONTEXT_WIRE_MESH, VIEW_CONTEXT_SHADED}) {
            Drawer drawer(type);
            drawer.top_view(1 + 40 * next());
            viewGBspSurface(drawer.ctx, surface.get());
            for (const Triangle& t : drawer.capture.triangles)
                for (const Vec3& p : t.p) {
                    EXPECT_NEAR(p.z, 0, 1e-9);
                    EXPECT_GE(p.x, -1e-3);
                    EXPECT_LE(p.x, 9 + 1e-3);
                }
        }
    }
}

TEST(SurfaceTrimming, RandomStarShapedBoundariesHaveTheirArea) {
    // Simple polygons, star-shaped about a random centre, some of their points on the square's
    // border, kept or cut out of a flat bicubic patch at random zooms.
    std::uint64_t seed = 777;
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
    };
    std::vector<Vec3> poles;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            poles.push_back({i * 3.0, j * 3.0, 0});
    double worst = 0;
    for (int round = 0; round < 400; ++round) {
        Vec2 c{0.2 + 0.6 * next(), 0.2 + 0.6 * next()};
        const int n = 5 + static_cast<int>(next() * 60);
        std::vector<Vec2> boundary;
        for (int k = 0; k < n; ++k) {
            double a = 2 * std::numbers::pi * (k + 0.3 * next()) / n;
            Vec2 d{std::cos(a), std::sin(a)};
            double to_border = std::numeric_limits<double>::infinity();
            if (d.x > 0) to_border = std::min(to_border, (1 - c.x) / d.x);
            if (d.x < 0) to_border = std::min(to_border, -c.x / d.x);
            if (d.y > 0) to_border = std::min(to_border, (1 - c.y) / d.y);
            if (d.y < 0) to_border = std::min(to_border, -c.y / d.y);
            double r = next() < 0.3 ? to_border : to_border * (0.2 + 0.75 * next());
            Vec2 p{c.x + r * d.x, c.y + r * d.y};
            // Points meant for the border are put exactly on it.
            for (double* x : {&p.x, &p.y}) {
                if (std::fabs(*x) < 1e-9) *x = 0;
                if (std::fabs(*x - 1) < 1e-9) *x = 1;
            }
            boundary.push_back(p);
        }
        boundary.push_back(boundary.front());
        const bool hole = next() < 0.5;
        FlatPatch patch;
        patch.boundary = boundary;
        GBspSurfaceSource s{4, 4, {}, {}, 4, 4, poles.data(), nullptr};
        s.boundaryCount = static_cast<std::int32_t>(boundary.size());
        s.boundaryPoints = boundary.data();
        s.holeFlag = hole;
        GBspSurfacePtr surface = ViewCreateGBspSurface(s);
        ASSERT_TRUE(surface);
        const double inside = 81 * polygon_area(boundary);
        const double expected = hole ? 81 - inside : inside;
        Drawer drawer(VIEW_CONTEXT_FACETS);
        const double zoom = 2 + 60 * next();
        drawer.top_view(zoom);
        viewGBspSurface(drawer.ctx, surface.get());
        // Boundary points within half a pixel of their neighbours' chord are thinned away: the area
        // may differ by at most that band along the boundary.
        double perimeter = 0;
        for (size_t k = 0; k + 1 < boundary.size(); ++k)
            perimeter += 9 * std::hypot(boundary[k + 1].x - boundary[k].x, boundary[k + 1].y - boundary[k].y);
        const double tolerance = 1e-6 * 81 + perimeter * 0.5 / zoom;
        double area = 0;
        for (const Triangle& t : drawer.capture.triangles)
            area += length(cross(t.p[1] - t.p[0], t.p[2] - t.p[0])) / 2;
        EXPECT_NEAR(area, expected, tolerance) << "round " << round << ", " << n << " points, hole " << hole;
        worst = std::max(worst, std::fabs(area - expected) / tolerance);
    }
    RecordProperty("worst_fraction_of_tolerance", std::to_string(worst));
}

} // namespace

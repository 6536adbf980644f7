// Hidden lines against a brute-force visibility raster of the same faces.
#include <cmath>
#include <thread>

#include "box_faces.hpp"
#include "core_test_support.hpp"
#include "vhl/hidden_lines.hpp"
#include "vhl/view_drawing.hpp"

using namespace vhltest;

namespace {

// The views and the brute-force raster share this size, so line coordinates and pixel indices can
// be compared directly.
constexpr std::int16_t W = 200, H = 150;

using vhlbox::draw_face;
using vhlbox::Quad;

/// A box's six faces, turned by a general rotation and moved.
std::vector<Quad> box(Vec3 centre, Vec3 half, double a, double b) {
    // Turns about z by a, then about x by b, and adds the centre last, so the centre itself is not
    // rotated and half is measured along the box's own axes.
    auto turn = [&](Vec3 v) {
        const Vec3 r1{v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a), v.z};
        const Vec3 r2{r1.x, r1.y * std::cos(b) - r1.z * std::sin(b), r1.y * std::sin(b) + r1.z * std::cos(b)};
        return centre + r2;
    };
    return vhlbox::box_faces(half, turn);
}

// The main view, the auxiliary view and the raster all use this one setup. With any difference
// between them, lines and raster edges would no longer coincide.
bool set_view(VIEWCONTEXT* ctx) {
    return ViewSetPerspective(ctx, {7, -9, 5}, {-7, 9, -5}, {0, 0, 1}, 0.5, 100, {W / 2.0, H / 2.0, -260}, W,
                              H, 1.0) == 1;
}

// Collects the delivered polylines. The pass writes each piece into buffer, so take must copy the
// points out before the next piece overwrites them.
struct Lines {
    std::vector<std::vector<std::pair<float, float>>> pieces;
    std::vector<const void*> ids;
    std::vector<float> buffer = std::vector<float>(6000);
    static void take(VIEWCONTEXT*, std::int32_t nFloats, std::int32_t nVerts, const void* id,
                     std::int16_t flags, void* user) {
        auto* self = static_cast<Lines*>(user);
        // A vertex is a bare x, y pair with no header in front, which is why vertex k is read at
        // 2k and 2k + 1.
        EXPECT_EQ(nFloats, 2 * nVerts);
        EXPECT_EQ(flags, 0);
        std::vector<std::pair<float, float>> pts;
        pts.reserve(std::size_t(nVerts));
        for (int k = 0; k < nVerts; ++k)
            pts.emplace_back(self->buffer[2 * std::size_t(k)], self->buffer[2 * std::size_t(k) + 1]);
        self->pieces.push_back(std::move(pts));
        self->ids.push_back(id);
    }
};

/// Runs the hidden-line pass over the faces, each face its own object; both views when two threads.
Lines hidden_lines(const std::vector<Quad>& faces, bool twoThreads, int lineFloats = 6000) {
    Lines out;
    // The resize comes before data() is handed over, because it may move the storage and leave the
    // context with a stale pointer.
    out.buffer.resize(lineFloats);
    VIEWCONTEXT* main = VHLAllocateContext(nullptr);
    EXPECT_TRUE(main);
    EXPECT_TRUE(set_view(main));
    // The raster knows no edges beyond the image, so an unclipped line outside it would count as a
    // stray.
    ViewOutputClipEnable(main, 1);
    VHLSetOutputBuffer(main, out.buffer.data(), lineFloats);
    VHLSetEOSFunction(main, &Lines::take, &out);
    VIEWCONTEXT* aux = twoThreads ? VHLAllocateAuxView(main, nullptr) : nullptr;
    if (aux) {
        // The auxiliary view gets its own projection and clipping here, while the output buffer
        // and callback are set on main alone.
        EXPECT_TRUE(set_view(aux));
        ViewOutputClipEnable(aux, 1);
    }
    // Feeds every step-th face from first on: starts 0 and 1 with step 2 cover each face exactly
    // once. A face's address is its object id, which lets a test trace a line back to the face
    // array.
    auto feed = [&](VIEWCONTEXT* view, std::size_t first, std::size_t step) {
        for (std::size_t f = first; f < faces.size(); f += step) {
            VHLSetObjectID(view, &faces[f]);
            draw_face(view, faces[f]);
        }
    };
    if (aux) {
        std::thread other([&] { feed(aux, 1, 2); });
        feed(main, 0, 2);
        // Joining first ensures that no face is still being fed when main receives the null id and
        // is freed.
        other.join();
    } else {
        feed(main, 0, 1);
    }
    VHLSetObjectID(main, nullptr);
    // The context was allocated without a caller's view, so there is none to hand back and null is
    // expected.
    EXPECT_EQ(VHLFreeContext(main), nullptr);
    return out;
}

// Triangles of one face carry the same id, so the seam between them does not show up as an edge in
// the raster.
struct IdTriangle {
    Vec3 p[3];
    int id;
};

/// Id of the triangle nearest the eye at every pixel (−1: background), by brute force.
std::vector<int> id_raster(const std::vector<IdTriangle>& triangles) {
    Context ctx(VIEW_CONTEXT_FACETS);
    EXPECT_TRUE(set_view(ctx));
    std::vector<int> ids(std::size_t{W} * H, -1);
    // Depth holds 1/z, where larger means nearer. The very low start value lets the first triangle
    // at a pixel win.
    std::vector<double> depth(std::size_t{W} * H, -1e300);
    for (const IdTriangle& tri : triangles) {
        Vec3 p[3];
        bool front = true;
        for (int k = 0; k < 3; ++k) {
            // Under perspective 1/z is linear across the image and z is not, so blending 1/z with
            // the pixel weights is exact. Halfway between z = 2 and z = 4 it gives 0.375, that is
            // z = 2.67 and not 3. The sign is tested before the inversion, and a triangle with any
            // corner at z <= 0 is dropped whole rather than clipped.
            p[k] = ViewProjectPoint(*ctx.ctx, tri.p[k]);
            front = front && p[k].z > 0;
            p[k].z = 1.0 / p[k].z;
        }
        if (!front) continue;
        {
            const Vec3 a = p[0], b = p[1], c = p[2];
            // Twice the signed area. Dividing by it makes the weights of inside points positive
            // for either winding, so strips with alternating triangles need no reordering. An
            // edge-on triangle has area zero and is skipped before the division.
            const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            if (area == 0) continue;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const double w0 = ((b.x - x) * (c.y - y) - (b.y - y) * (c.x - x)) / area;
                    const double w1 = ((c.x - x) * (a.y - y) - (c.y - y) * (a.x - x)) / area;
                    const double w2 = 1 - w0 - w1;
                    // Pixels exactly on a border pass for both neighbouring triangles; the strict
                    // depth comparison then keeps whichever came first.
                    if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                    const double z = w0 * a.z + w1 * b.z + w2 * c.z;
                    if (z > depth[y * W + x]) {
                        depth[y * W + x] = z;
                        ids[y * W + x] = tri.id;
                    }
                }
        }
    }
    return ids;
}

/// Pixels where the visible face changes between neighbours.
std::vector<std::pair<int, int>> edge_pixels(const std::vector<int>& ids) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y + 1 < H; ++y)
        for (int x = 0; x + 1 < W; ++x) {
            const int c = ids[y * W + x];
            // Looking only right and down finds each change once. The last row and column are left
            // out because they lack one of those neighbours.
            if (c != ids[y * W + x + 1] || c != ids[(y + 1) * W + x]) out.emplace_back(x, y);
        }
    return out;
}

// Breaks the polylines into points less than half a pixel apart, so that distances can be measured
// point to point.
std::vector<std::pair<double, double>> samples(const Lines& lines) {
    std::vector<std::pair<double, double>> out;
    for (const auto& piece : lines.pieces)
        for (std::size_t k = 1; k < piece.size(); ++k) {
            const double x0 = piece[k - 1].first, y0 = piece[k - 1].second;
            const double x1 = piece[k].first, y1 = piece[k].second;
            // A segment 10 pixels long gives n = 21, hence 22 points about 0.48 apart. A segment
            // of zero length still gives n = 1 and no division by zero.
            const int n = 1 + static_cast<int>(std::hypot(x1 - x0, y1 - y0) * 2);
            for (int s = 0; s <= n; ++s)
                out.emplace_back(x0 + (x1 - x0) * s / n, y0 + (y1 - y0) * s / n);
        }
    return out;
}

double nearest(double x, double y, const std::vector<std::pair<double, double>>& pts) {
    // With an empty list this huge value is returned, which callers then count as too far away.
    double best = 1e300;
    for (const auto& [px, py] : pts)
        best = std::min(best, std::hypot(px - x, py - y));
    return best;
}

std::vector<Quad> scene() {
    std::vector<Quad> faces = box({0, 0, 0}, {1, 1, 1}, 0.4, 0.3);
    // The second box lies behind the first as seen from the eye, so some of its edges must be
    // hidden in part.
    for (const Quad& q : box({-2.5, 3, -0.5}, {1.5, 0.8, 1.2}, 0.1, 0.05))
        faces.push_back(q);
    return faces;
}

std::vector<IdTriangle> quad_triangles(const std::vector<Quad>& faces) {
    std::vector<IdTriangle> out;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const Quad& q = faces[f];
        // Both halves of the quad take the face index as id, so the diagonal from p[0] to p[2]
        // never counts as a visible edge.
        out.push_back({{q.p[0], q.p[1], q.p[2]}, static_cast<int>(f)});
        out.push_back({{q.p[0], q.p[2], q.p[3]}, static_cast<int>(f)});
    }
    return out;
}

// Declared ahead so that the quad overload below can pass its triangles on to it.
void expect_matches_raster(const Lines& lines, const std::vector<IdTriangle>& triangles);
void expect_matches_raster(const Lines& lines, const std::vector<Quad>& faces) {
    expect_matches_raster(lines, quad_triangles(faces));
}

// Checks both directions: every line sample must lie near a raster edge, and nearly every raster
// edge must have a line. The first alone would accept missing lines, the second alone would accept
// hidden lines that were drawn.
void expect_matches_raster(const Lines& lines, const std::vector<IdTriangle>& triangles) {
    const auto edges = edge_pixels(id_raster(triangles));
    const auto pts = samples(lines);
    ASSERT_FALSE(pts.empty());
    std::vector<std::pair<double, double>> edgePts;
    edgePts.reserve(edges.size());
    // The raster samples at whole coordinates, so a change found at pixel x lies between x and x +
    // 1; the half pixel puts the point in the middle.
    for (const auto& [x, y] : edges)
        edgePts.emplace_back(x + 0.5, y + 0.5);
    int far = 0;
    for (const auto& [x, y] : pts)
        if (nearest(x, y, edgePts) > 2.0) ++far;
    EXPECT_EQ(far, 0) << "line samples away from any visible edge";
    int missed = 0;
    for (const auto& [x, y] : edgePts)
        if (nearest(x, y, pts) > 2.0) ++missed;
    // One percent of the edge pixels may be missed, rounded down: 1234 edge pixels allow 12, fewer
    // than 100 allow none.
    EXPECT_LE(missed, static_cast<int>(edgePts.size() / 100)) << "visible edge pixels without a line";
}

} // namespace

TEST(HiddenLines, AgreeWithBruteForceVisibility) {
    const auto faces = scene();
    const Lines lines = hidden_lines(faces, false);
    expect_matches_raster(lines, faces);
    for (const void* id : lines.ids)
        EXPECT_TRUE(id >= static_cast<const void*>(faces.data()) &&
                    id < static_cast<const void*>(faces.data() + faces.size()));
}

TEST(HiddenLines, TwoFeedingThreadsGiveTheSameResult) {
    const auto faces = scene();
    // Only the geometry is compared, since the order of the pieces is not part of the expectation.
    expect_matches_raster(hidden_lines(faces, true), faces);
}

TEST(HiddenLines, WithoutAWorkerThreadBothSweepsRunHere) {
    const auto faces = scene();
    const std::size_t normal = samples(hidden_lines(faces, false)).size();
    // An empty function in return means that no thread was started, so the pass has to do all the
    // work on the calling thread.
    VHLSetThreadStarter([](const std::function<void()>&) { return std::function<void()>{}; });
    const Lines lines = hidden_lines(faces, false);
    // The starter is not tied to a context and would carry over into later tests, so it is reset
    // before anything is checked.
    VHLSetThreadStarter({});
    expect_matches_raster(lines, faces);
    EXPECT_EQ(samples(lines).size(), normal);
}

TEST(HiddenLines, SmallestLineBufferDeliversTwoPointPieces) {
    const auto faces = scene();
    // Four floats hold just two x, y points. Longer outlines must therefore arrive as separate
    // pieces, and the raster comparison shows that no stretch is lost between them.
    const Lines lines = hidden_lines(faces, false, 4);
    ASSERT_FALSE(lines.pieces.empty());
    for (const auto& p : lines.pieces)
        EXPECT_EQ(p.size(), 2u);
    expect_matches_raster(lines, faces);
}

TEST(HiddenLines, EmptySetsAndMisuseDoNothing) {
    Lines out;
    VIEWCONTEXT* main = VHLAllocateContext(nullptr);
    ASSERT_TRUE(main);
    ASSERT_TRUE(set_view(main));
    // Three floats cannot hold even one two-point piece; the valid call that follows must still
    // take effect.
    VHLSetOutputBuffer(main, out.buffer.data(), 3); // refused
    VHLSetOutputBuffer(main, out.buffer.data(), 6000);
    VHLSetEOSFunction(main, &Lines::take, &out);
    VHLSetObjectID(main, nullptr);
    VHLSetObjectID(main, nullptr);
    VHLSetObjectID(nullptr, nullptr);
    // Degenerate and non-finite faces collect nothing drawable.
    const Vec3 bad[] = {{NAN, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    VHLSetObjectID(main, bad);
    draw_face(main, Quad{{bad[0], bad[1], bad[2], bad[3]}});
    VHLSetObjectID(main, nullptr);
    EXPECT_TRUE(out.pieces.empty());
    EXPECT_EQ(VHLFreeContext(main), nullptr);
    // A caller's view is given back with its type and functions.
    Context own(VIEW_CONTEXT_SHADED);
    Recorder rec;
    rec.attach(own);
    // Given a view, the allocation takes over that same view instead of making a new one, and
    // switches it to facets until it is freed.
    VIEWCONTEXT* taken = VHLAllocateContext(own);
    ASSERT_EQ(taken, own.ctx);
    EXPECT_EQ(own->contextType, VIEW_CONTEXT_FACETS);
    EXPECT_EQ(VHLFreeContext(taken), own.ctx);
    EXPECT_EQ(own->contextType, VIEW_CONTEXT_SHADED);
    EXPECT_EQ(own->userData, &rec);
    EXPECT_EQ(own->callerBuffer, rec.buffer.data());
}

namespace {

/// A capped pipe and a sphere: strips of curved surfaces whose faces are told apart by faceCounter.
void draw_curved(VIEWCONTEXT* ctx) {
    const GEllipse e0{{0.5, -0.5, -1.5}, {0, 0, 1}, {1.0, 0, 0}, 1.0},
        e1{{0.5, -0.5, 1.5}, {0, 0, 1}, {1.0, 0, 0}, 1.0};
    const GCurve c0{&e0, GCURVE_ELLIPSE}, c1{&e1, GCURVE_ELLIPSE};
    viewGRuled(ctx, GRuled{&c0, &c1, 0, 1, 0, 1});
    ctx->faceCounter += 1;
    // A half circle of radius 1.4 that starts at the lower pole; a full turn about the z axis
    // through its centre sweeps out the sphere.
    const GArc half{{-1.5, 2, 0}, {0, 1, 0}, {0, 0, -1.4}, 1.0, 0.0, 3.14159265358979};
    const GCurve profile{&half, GCURVE_ARC};
    viewGRevolution(ctx, GRevolution{{-1.5, 2, 0}, {0, 0, 1}, 6.283185307179586, &profile});
}

struct FaceRecorder {
    std::vector<float> buffer = std::vector<float>(6000);
    std::vector<IdTriangle> triangles;
    static void eos(VIEWCONTEXT* ctx, std::int32_t, std::int32_t nVerts, std::int32_t, void* user) {
        auto* self = static_cast<FaceRecorder*>(user);
        const float* f = self->buffer.data();
        // Each vertex from the third on closes a triangle with the two before it, so 6 vertices
        // give 4 triangles and fewer than 3 give none. The id is the counter's value at the time
        // of delivery.
        for (int i = 2; i < nVerts; ++i) {
            IdTriangle t;
            for (int k = 0; k < 3; ++k)
                t.p[k] = {f[3L * (i - 2 + k)], f[3L * (i - 2 + k) + 1], f[3L * (i - 2 + k) + 2]};
            t.id = ctx->faceCounter;
            self->triangles.push_back(t);
        }
    }
};

} // namespace

TEST(HiddenLines, CurvedSurfacesShowOnlyTheirOutlinesAndFaceBorders) {
    FaceRecorder faces;
    Context ctx(VIEW_CONTEXT_FACETS);
    ASSERT_TRUE(set_view(ctx));
    ViewSetOutputBuffer(ctx, faces.buffer.data(), 6000);
    ViewSetEOSFunction(ctx, &FaceRecorder::eos, &faces);
    // The reference triangles come from the same drawing routine and view as the lines, so both
    // sides see the same surfaces.
    draw_curved(ctx);

    Lines out;
    VIEWCONTEXT* main = VHLAllocateContext(nullptr);
    ASSERT_TRUE(set_view(main));
    ViewOutputClipEnable(main, 1);
    VHLSetOutputBuffer(main, out.buffer.data(), 6000);
    VHLSetEOSFunction(main, &Lines::take, &out);
    // Everything is fed under one object id, so the borders between faces cannot come from a
    // change of object.
    int object = 0;
    VHLSetObjectID(main, &object);
    draw_curved(main);
    VHLSetObjectID(main, nullptr);
    VHLFreeContext(main);
    expect_matches_raster(out, faces.triangles);
}

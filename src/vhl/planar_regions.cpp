// Planar regions and end caps: loops stroked to the view, normal from the loops, strips out.
#include <algorithm>
#include <cmath>

#include "vhl/curve_stroking.hpp"
#include "vhl/polygon_triangulation.hpp"
#include "vhl/view_drawing.hpp"

namespace {

using base::Vec3;

/// The work record of one region for one call.
struct PlaneRegion {
    VIEWCONTEXT* context = nullptr;
    std::int32_t loopCount = 0;
    const std::int32_t* loopPoints = nullptr;
    const Vec3* points = nullptr;
    Vec3 boxMin, boxMax;
    // Squared length an edge must exceed to count. It is 1e-8 of the squared box diagonal of loop
    // 0: a diagonal of 10 gives 1e-6, so edges of up to 0.001 are passed over.
    double tolerance = 0;
    bool convex = false;
    // referenceLoop and referenceStart must change together: the start is the sum of the point
    // counts of the loops before it, and reference() and referenceCount() combine the two.
    std::int32_t referenceLoop = 0;
    std::int64_t referenceStart = 0;
    bool normalKnown = false;
    bool textured = false;
    // Meaningful only while normalKnown is true. ViewPlaneNormal gives it unit length; the ellipse
    // branch of ViewPlanarCap copies the curve's normal at whatever length it has.
    Vec3 normal;
    Vec3 texU, texV, texOrigin;
    double uMin = 0, uMax = 0, uScale = 0;
    double vMin = 0, vMax = 0, vScale = 0;

    const Vec3* reference() const { return points + referenceStart; }
    std::int32_t referenceCount() const { return loopPoints[referenceLoop]; }
    bool isTexturedOutput() const {
        return context->contextType == VIEW_CONTEXT_MAPPED || (context->options & VIEW_TEXTURE);
    }
};

// The diagonal stays squared because the callers only compare or scale it. Both corners start at
// the first point, so no value can lie below lo and above hi at once and the else-if misses
// nothing.
double box_diagonal2(const Vec3* p, std::int32_t n, Vec3& lo, Vec3& hi) {
    if (n <= 0) {
        lo = hi = {};
        return 0;
    }
    lo = hi = p[0];
    for (std::int32_t i = 1; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            if (p[i][k] < lo[k])
                lo[k] = p[i][k];
            else if (p[i][k] > hi[k])
                hi[k] = p[i][k];
        }
    const Vec3 d = hi - lo;
    return base::dot(d, d);
}

// Reads loopPoints[0] untested, so callers must pass at least one loop. The arrays are kept by
// pointer, not copied, and have to stay in place until the region is emitted.
void ViewPlaneInit(PlaneRegion& r, VIEWCONTEXT* ctx, std::int32_t loopCount, const std::int32_t* loopPoints,
                   const Vec3* points) {
    r.context = ctx;
    r.loopCount = loopCount;
    r.loopPoints = loopPoints;
    r.points = points;
    r.convex = r.normalKnown = r.textured = false;
    Vec3 lo, hi;
    const double d0 = box_diagonal2(points, loopPoints[0], r.boxMin, r.boxMax);
    r.referenceLoop = 0;
    r.referenceStart = 0;
    std::int64_t at = loopPoints[0];
    for (std::int32_t l = 1; l < loopCount; ++l) {
        const double d = box_diagonal2(points + at, loopPoints[l], lo, hi);
        for (int k = 0; k < 3; ++k) {
            r.boxMin[k] = std::min(r.boxMin[k], lo[k]);
            r.boxMax[k] = std::max(r.boxMax[k], hi[k]);
        }
        // The last loop larger than loop 0 gives the normal and the texture ranges.
        if (d0 < d) {
            r.referenceLoop = l;
            r.referenceStart = at;
        }
        at += loopPoints[l];
    }
    r.tolerance = 1e-8 * d0;
}

// Sums the cross products of successive edges of the reference loop, turning each one to the side
// of the sum so far, so opposite turns add up instead of cancelling. The first usable turn
// therefore fixes the sign, and any turn against the sum marks the loop as not convex. When no
// normal comes out, normalKnown stays false and the callers draw nothing.
bool ViewPlaneNormal(PlaneRegion& r) {
    r.convex = r.loopCount == 1;
    const Vec3* P = r.reference();
    const std::int32_t n = r.referenceCount();
    if (n < 3) return r.convex = false;
    Vec3 e;
    // The edge arriving at P[0] starts the walk. Searching back from the end skips points that
    // coincide with P[0], such as a repeated closing point, which would give a zero edge.
    for (std::int32_t k = n - 1; k >= 1; --k) {
        const Vec3 d = P[0] - P[k];
        if (base::dot(d, d) > r.tolerance) {
            e = d;
            break;
        }
    }
    // Edges under the tolerance give no direction to the normal, but they still decide convexity:
    // a loop whose notches are all short next to its size is no more convex for that, and filling
    // it as convex would fold its strip across the whole region.
    const double turn_tolerance = 1e-12 * r.tolerance;
    Vec3 sum, turns, e_turn;
    for (std::int32_t k = n - 1; k >= 1; --k) {
        const Vec3 d = P[0] - P[k];
        if (base::dot(d, d) > turn_tolerance) {
            e_turn = d;
            break;
        }
    }
    for (std::int32_t i = 1; i <= n; ++i) {
        const Vec3 f = (i == n ? P[0] : P[i]) - P[i - 1];
        const double ff = base::dot(f, f);
        if (r.convex && ff > turn_tolerance) {
            const Vec3 c = base::cross(e_turn, f);
            if (!(c.x == 0 && c.y == 0 && c.z == 0)) {
                if (base::dot(turns, c) < 0) r.convex = false;
                turns += c;
            }
            e_turn = f;
        }
        // Written as a negated comparison so that a NaN length is skipped too. The previous edge e
        // is kept, so the next long edge is crossed with the last long one.
        if (!(ff > r.tolerance)) continue;
        Vec3 c = base::cross(e, f);
        if (!(c.x == 0 && c.y == 0 && c.z == 0)) {
            if (base::dot(sum, c) < 0) {
                r.convex = false;
                c = -c;
            }
            sum += c;
        }
        e = f;
    }
    // No turn at all: the points are collinear or coincide, and there is no plane to fill.
    if (sum.x == 0 && sum.y == 0 && sum.z == 0) return r.convex;
    const double len = base::length(sum);
    if (!std::isfinite(len)) return r.convex;
    r.normal = sum / len;
    r.normalKnown = true;
    return r.convex;
}

// Needs r.normal to be set, since texV is built from it. The ranges come from the reference loop
// alone, so points of a larger loop could map outside 0 to 1.
void ViewPlaneTextureFrame(PlaneRegion& r, const Vec3& direction, const Vec3& origin) {
    const VIEWCONTEXT& ctx = *r.context;
    r.textured = true;
    r.texU = base::normalized(direction);
    r.texOrigin = origin;
    r.texV = base::normalized(base::cross(r.normal, r.texU));
    const Vec3* P = r.reference();
    const std::int32_t n = r.referenceCount();
    for (std::int32_t i = 0; i < n; ++i) {
        const double u = base::dot(P[i] - origin, r.texU), v = base::dot(P[i] - origin, r.texV);
        if (i == 0) {
            r.uMin = r.uMax = u;
            r.vMin = r.vMax = v;
            continue;
        }
        if (u < r.uMin)
            r.uMin = u;
        else if (u > r.uMax)
            r.uMax = u;
        if (v < r.vMin)
            r.vMin = v;
        else if (v > r.vMax)
            r.vMax = v;
    }
    if (ctx.options & VIEW_TEXTURE_SIZE) {
        r.uScale = 1.0 / ctx.textureSize.x;
        r.vScale = 1.0 / ctx.textureSize.y;
    } else {
        // Maps the loop's range onto 0 to 1: u from 2 to 6 gives a scale of 0.25, and a point at u
        // = 3 gets 0.25. A range of no width takes scale 0 rather than a division by zero.
        r.uScale = r.uMax > r.uMin ? 1.0 / (r.uMax - r.uMin) : 0.0;
        r.vScale = r.vMax > r.vMin ? 1.0 / (r.vMax - r.vMin) : 0.0;
    }
}

// Takes the first point that differs from P[0] for the u direction. A known normal guarantees such
// a point, because a loop of coinciding points has no turns.
void ViewPlaneTextureFrameFromEdge(PlaneRegion& r) {
    const Vec3* P = r.reference();
    const std::int32_t n = r.referenceCount();
    Vec3 direction;
    for (std::int32_t i = 1; i < n; ++i) {
        const Vec3 d = P[i] - P[0];
        if (!(d.x == 0 && d.y == 0 && d.z == 0)) {
            direction = d;
            break;
        }
    }
    ViewPlaneTextureFrame(r, direction, P[0]);
}

void write_vertex(const PlaneRegion& r, const Vec3& p) {
    if (r.textured) {
        const Vec3 d = p - r.texOrigin;
        ViewTexturedVertex(r.context, (base::dot(d, r.texU) - r.uMin) * r.uScale,
                           (base::dot(d, r.texV) - r.vMin) * r.vScale, p);
    } else {
        ViewAddPoint(r.context, p);
    }
}

/// Starts a facet segment with the header for the region's output and the given (oriented) normal.
void begin_facet(const PlaneRegion& r, const Vec3& N) {
    VIEWCONTEXT* ctx = r.context;
    std::int32_t flags = r.textured ? EOS_TEXTURE : 0;
    // The normal goes with shaded output and the frame with mapped output, so at most one of the
    // two headers is written, and plain facets get neither.
    if (ctx->contextType == VIEW_CONTEXT_SHADED) flags |= EOS_FACET_NORMAL;
    if (ctx->contextType == VIEW_CONTEXT_MAPPED && r.textured) flags |= EOS_FACET_FRAME;
    ViewBeginSegment(ctx, flags, 3);
    if (flags & EOS_FACET_NORMAL) ViewWriteHeader(ctx, N);
    if (flags & EOS_FACET_FRAME) ViewWriteHeader(ctx, r.texU, base::normalized(base::cross(N, r.texU)));
}

/// A strip from the triangulator: its normal agrees with its first non-degenerate triangle.
void ViewPlaneStripOut(std::int32_t count, const Vec3* V, void* user) {
    const PlaneRegion& r = *static_cast<const PlaneRegion*>(user);
    if (count < 3) return;
    // A local copy, so that turning the normal for one strip does not affect the strips that
    // follow.
    Vec3 N = r.normal;
    if (r.context->contextType != VIEW_CONTEXT_FACETS) {
        for (std::int32_t i = 0; i + 2 < count; ++i) {
            double d = base::dot(base::cross(V[i + 1] - V[i], V[i + 2] - V[i + 1]), N);
            // Triangles of a strip alternate in winding, so the sign of each odd one is reversed
            // before it is compared with N.
            if (i % 2) d = -d;
            if (d < 0) {
                N = -N;
                break;
            }
            if (d > 0) break;
        }
    }
    begin_facet(r, N);
    for (std::int32_t i = 0; i < count; ++i)
        write_vertex(r, V[i]);
    ViewEndSegment(r.context);
}

void ViewPlaneEmit(PlaneRegion& r) {
    // convex is true only for a region of a single loop, so the code below can read the points of
    // loop 0 from the start of the array.
    if (!r.convex) {
        ViewTriangulate(r.loopCount, r.loopPoints, r.points, r.normal, &ViewPlaneStripOut, &r);
        return;
    }
    const Vec3* P = r.points;
    const std::int32_t n = r.loopPoints[0];
    if (r.context->contextType != VIEW_CONTEXT_FACETS) {
        Vec3 e0;
        bool haveFirst = false;
        for (std::int32_t j = 0; j + 1 < n; ++j) {
            const Vec3 e = P[j + 1] - P[j];
            if (!(base::dot(e, e) > r.tolerance)) continue;
            if (!haveFirst) {
                e0 = e;
                haveFirst = true;
                continue;
            }
            // The strip below opens with P[0], P[n-1], P[1] and so winds against the loop.
            // Crossing the later edge with the earlier one gives the normal for that winding, and
            // r.normal is flipped if it disagrees.
            const double d = base::dot(base::cross(e, e0), r.normal);
            if (d < 0) {
                r.normal = -r.normal;
                break;
            }
            if (d > 0) break;
        }
    }
    begin_facet(r, r.normal);
    // Zigzags between the two ends of the loop, which fills a convex outline with one strip: five
    // points go out as 0, 4, 1, 3, 2.
    std::int32_t front = 0, back = n - 1;
    for (std::int32_t k = 0; k < n; ++k)
        write_vertex(r, (k % 2 == 0) ? P[front++] : P[back--]);
    ViewEndSegment(r.context);
}

} // namespace

void viewGPlane(VIEWCONTEXT* ctx, const GPlane& plane) {
    if (!ViewDrawingReady(ctx, "viewGPlane")) return;
    if (!plane.loops || plane.loopCount <= 0) return;
    const std::int32_t L = plane.loopCount;
    const std::int32_t C = ViewRegionCurveCount(L, plane.loops);
    // One index array serves both lists: C counts per curve, then L counts per loop. The pointers
    // are taken only after it has grown.
    const std::int64_t indexNeed = std::int64_t{L} + C;
    if (ViewGrowIndexArray(ctx, indexNeed) < indexNeed) return;
    std::int32_t* curveCounts = ctx->indexWork.get();
    std::int32_t* loopCounts = curveCounts + C;
    const std::int32_t T = ViewLoopPointCounts(ctx, L, plane.loops, curveCounts, loopCounts);
    if (T < 3 || ViewGrowVertexArray(ctx, T) < T) return;
    // Growth of the vertex array does not move the index array: counts stay valid.
    ViewStrokeLoops(ctx, L, plane.loops, curveCounts, ctx->workPoints);
    const Vec3* points = ctx->workPoints;
    if (!ViewPointsDrawable(points, T)) return;

    if (ctx->contextType <= VIEW_CONTEXT_WIRE_MESH) {
        ViewLoopPolylines(ctx, L, loopCounts, points);
        return;
    }
    PlaneRegion r;
    ViewPlaneInit(r, ctx, L, loopCounts, points);
    // The return value is not needed here, as ViewPlaneNormal also stores it in r.convex, where
    // ViewPlaneEmit reads it.
    ViewPlaneNormal(r);
    if (!r.normalKnown) return;
    if (r.isTexturedOutput()) ViewPlaneTextureFrame(r, plane.xDirection, plane.origin);
    ViewPlaneEmit(r);
}

// Treats the points of all the curves as one closed loop. Negative counts add nothing to the
// total, and a total under three or beyond 32 bits draws nothing.
void ViewPlanarCap(VIEWCONTEXT* ctx, std::int32_t curveCount, const std::int32_t* counts, const Vec3* points,
                   const GCurve* curves, const Vec3& direction) {
    if (ctx->contextType < VIEW_CONTEXT_FACETS || curveCount <= 0) return;
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < curveCount; ++i)
        total += std::max(0, counts[i]);
    if (total < 3 || total > INT32_MAX) return;
    const std::int32_t loopTotal = static_cast<std::int32_t>(total);
    if (!ViewPointsDrawable(points, total)) return;
    PlaneRegion r;
    ViewPlaneInit(r, ctx, 1, &loopTotal, points);
    // A lone ellipse is convex and carries its own normal, so the walk over its edges is skipped.
    // A zero normal in the data leaves the region undrawn.
    if (curveCount == 1 && curves[0].kind == GCURVE_ELLIPSE && curves[0].data) {
        const Vec3 n = static_cast<const GEllipse*>(curves[0].data)->normal;
        r.normal = n;
        r.convex = true;
        r.normalKnown = !(n.x == 0 && n.y == 0 && n.z == 0);
    } else {
        ViewPlaneNormal(r);
    }
    if (!r.normalKnown) return;
    // Has to come before the texture frame, because texV takes its sign from the normal.
    if (base::dot(direction, r.normal) < 0) r.normal = -r.normal;
    if (r.isTexturedOutput()) {
        if (curves[0].data && curves[0].kind == GCURVE_ELLIPSE) {
            const auto& e = *static_cast<const GEllipse*>(curves[0].data);
            ViewPlaneTextureFrame(r, e.majorAxis, e.centre);
        } else if (curves[0].data && curves[0].kind == GCURVE_ARC) {
            const auto& a = *static_cast<const GArc*>(curves[0].data);
            ViewPlaneTextureFrame(r, a.majorAxis, a.centre);
        } else {
            ViewPlaneTextureFrameFromEdge(r);
        }
    }
    ViewPlaneEmit(r);
}

// Ruled surfaces: straight rulings between a stroked base and a stroked top curve.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vhl/curve_stroking.hpp"
#include "vhl/view_drawing.hpp"

namespace {

using base::Vec3;

/// Pairs the n points of one side with the m points of the other, spreading the shorter side evenly
/// over the longer one. Integer arithmetic; the last pair may be visited twice.
struct PairingWalk {
    // Both counts must be at least 1, or the clamping in step() would yield index -1. The callers
    // test n > 0 && m > 0 before they start a walk.
    std::int32_t n, m;
    // rb and rt count the points still to be visited on each side, the current one included, so
    // the loop ends only after both last points have been seen. err is the error term that spreads
    // the shorter side.
    std::int32_t i = 0, j = 0, err = 0, rb, rt;

    PairingWalk(std::int32_t n_, std::int32_t m_) : n(n_), m(m_), rb(n_), rt(m_) {}
    bool more() const { return rb > 0 || rt > 0; }
    void step() {
        if (rb > 0 && rt > 0) {
            // The side with more points moves at every step, and the other follows when that
            // brings err closer to zero. For n = 2 and m = 4 the visits are (0,0), (0,1), (1,2),
            // (1,3) and once more (1,3), because rb is still 1 when rt reaches 0.
            if (m - 1 > n - 1) {
                ++j;
                --rt;
                err -= n - 1;
                const std::int32_t t = err + (m - 1);
                if (std::abs(t) < std::abs(err)) {
                    ++i;
                    --rb;
                    err = t;
                }
            } else {
                ++i;
                --rb;
                err += m - 1;
                const std::int32_t t = err - (n - 1);
                if (std::abs(t) < std::abs(err)) {
                    ++j;
                    --rt;
                    err = t;
                }
            }
        } else if (rb > 0) {
            ++i;
            --rb;
        } else if (rt > 0) {
            ++j;
            --rt;
        }
        // The step that uses up a side pushes its index one past the end. Clamping keeps it on the
        // last point while the other side finishes.
        i = std::min(i, n - 1);
        j = std::min(j, m - 1);
    }
};

// One side seen as an array of curves. The pointer refers to the caller's curve data and owns
// nothing.
struct Side {
    std::int32_t pieces = 0;
    const GCurve* curves = nullptr;
};

// A complex curve yields its member curves, any other kind counts as an array of one. On false,
// for a null curve or an empty complex, side is left unchanged.
bool side_of(const GCurve* curve, Side& side) {
    if (!curve) return false;
    if (curve->kind == GCURVE_COMPLEX) {
        const auto* c = static_cast<const GComplex*>(curve->data);
        if (!c || !c->curves || c->count <= 0) return false;
        side = {c->count, c->curves};
        return true;
    }
    side = {1, curve};
    return true;
}

/// The stroked surface: counts and points of both sides, piece by piece.
struct Ruled {
    VIEWCONTEXT* ctx;
    std::int32_t pieces;
    const GCurve* baseCurves;
    const GCurve* topCurves;
    const std::int32_t* baseCounts;
    const std::int32_t* topCounts;
    // The points of all pieces lie one after another without gaps, so a piece starts where the
    // positive counts before it add up to. The drawing functions keep running pointers or offsets
    // for this.
    Vec3* basePoints;
    Vec3* topPoints;
    // Parallel to the point arrays. The shaded and mapped types need both of them.
    const Vec3* baseTangents; ///< null unless requested
    const Vec3* topTangents;
    std::int32_t nb, nt;
};

// Equal counts are part of the test because line_string_rulings and the facet bands use one index
// for both sides.
bool both_line_strings(const Ruled& r, std::int32_t k) {
    return r.baseCurves[k].kind == GCURVE_LINE_STRING && r.topCurves[k].kind == GCURVE_LINE_STRING &&
           r.baseCounts[k] == r.topCounts[k];
}
// The counts may differ here, so the callers pick rulings at fractions of each side's own count.
bool both_full_ellipses(const Ruled& r, std::int32_t k) {
    return r.baseCurves[k].kind == GCURVE_ELLIPSE && r.topCurves[k].kind == GCURVE_ELLIPSE;
}

void polyline(VIEWCONTEXT* ctx, const Vec3* p, std::int32_t n) {
    ViewBeginSegment(ctx, 0, 2);
    for (std::int32_t i = 0; i < n; ++i)
        ViewAddPoint(ctx, p[i]);
    ViewEndSegment(ctx);
}

void ruling(VIEWCONTEXT* ctx, const Vec3& a, const Vec3& b) {
    ViewBeginSegment(ctx, 0, 2);
    ViewAddPoint(ctx, a);
    ViewAddPoint(ctx, b);
    ViewEndSegment(ctx);
}

/// One polyline zig-zagging through all rulings of two equal line strings.
void line_string_rulings(VIEWCONTEXT* ctx, const Vec3* B, const Vec3* T, std::int32_t n) {
    ViewBeginSegment(ctx, 0, 2);
    for (std::int32_t j = 0; j < n; ++j) {
        // Swapping the order at odd points makes each link between rulings run along an edge
        // instead of diagonally: three points give B0, T0, T1, B1, B2, T2.
        if (j % 2 == 0) {
            ViewAddPoint(ctx, B[j]);
            ViewAddPoint(ctx, T[j]);
        } else {
            ViewAddPoint(ctx, T[j]);
            ViewAddPoint(ctx, B[j]);
        }
    }
    ViewEndSegment(ctx);
}

void ViewRuledWire(const Ruled& r) {
    polyline(r.ctx, r.basePoints, r.nb);
    polyline(r.ctx, r.topPoints, r.nt);
    const Vec3* B = r.basePoints;
    const Vec3* T = r.topPoints;
    for (std::int32_t k = 0; k < r.pieces; ++k) {
        const std::int32_t n = r.baseCounts[k], m = r.topCounts[k];
        if (n > 0 && m > 0) {
            if (both_line_strings(r, k)) {
                line_string_rulings(r.ctx, B, T, n);
            } else if (both_full_ellipses(r, k)) {
                ruling(r.ctx, B[0], T[0]);
                ruling(r.ctx, B[n / 2], T[m / 2]);
                // One side having enough points suffices. If the other is a single point, m / 4
                // and 3 * m / 4 are both 0, so all rulings meet there. With n = 17 the quarter
                // rulings start at points 4 and 12.
                if (n >= 4 || m >= 4) {
                    ruling(r.ctx, B[n / 4], T[m / 4]);
                    ruling(r.ctx, B[3 * n / 4], T[3 * m / 4]);
                }
            } else {
                ruling(r.ctx, B[0], T[0]);
                // With two points on a side, n / 2 is already the last point, and that ruling is
                // left to the next piece or to the closing one below.
                if (n > 2 || m > 2) ruling(r.ctx, B[n / 2], T[m / 2]);
                if (n >= 16 || m >= 16) {
                    ruling(r.ctx, B[n / 4], T[m / 4]);
                    ruling(r.ctx, B[3 * n / 4], T[3 * m / 4]);
                }
                // Each piece draws the ruling at its start, so only the last piece has to draw the
                // one at its end.
                if (k + 1 == r.pieces) ruling(r.ctx, B[n - 1], T[m - 1]);
            }
        }
        // This also runs for a piece that was skipped, so later pieces still find their own
        // points. A negative count moves nothing.
        B += std::max(0, n);
        T += std::max(0, m);
    }
}

void ViewRuledWireSilhouette(const Ruled& r) {
    polyline(r.ctx, r.basePoints, r.nb);
    polyline(r.ctx, r.topPoints, r.nt);
    const VIEWCONTEXT& c = *r.ctx;
    const bool perspective = c.options & VIEW_PERSPECTIVE;
    const Vec3* B = r.basePoints;
    const Vec3* T = r.topPoints;
    for (std::int32_t k = 0; k < r.pieces; ++k) {
        const std::int32_t n = r.baseCounts[k], m = r.topCounts[k];
        if (n > 0 && m > 0) {
            if (both_line_strings(r, k)) {
                line_string_rulings(r.ctx, B, T, n);
            } else {
                const bool closed = both_full_ellipses(r, k);
                if (!closed) {
                    ruling(r.ctx, B[0], T[0]);
                    if (k + 1 == r.pieces) ruling(r.ctx, B[n - 1], T[m - 1]);
                }
                // Rulings where the sign of the view vector against the face normal changes.
                auto wrap = [closed](std::int32_t x, std::int32_t count) {
                    return closed && x > count - 1 ? 1 : x;
                };
                // Whether the face on the side edge (from, to) with the ruling `across` faces the other
                // way than the last face of that side that faced any way.
                auto facing_turns = [&](const Vec3& from, const Vec3& to, const Vec3& across, bool first,
                                        double& previous) {
                    const Vec3 N = base::cross(to - from, across);
                    // In perspective the view vector depends on the point, in a parallel view it
                    // is the same everywhere.
                    const Vec3 V = perspective ? from - c.eyePoint : c.viewDirection;
                    const double d = base::dot(V, N);
                    // The first face has nothing to be compared with, and a zero d counts as the
                    // positive side. previous keeps the last nonzero value, so a face seen edge-on
                    // or without area does not overwrite it.
                    const bool turns = !first && (previous >= 0) != (d >= 0);
                    if (d != 0) previous = d;
                    return turns;
                };
                double prevB = 0, prevT = 0;
                // The walk may hold an index still or visit the last pair twice. Remembering the
                // last tested index stops a face from being compared with itself.
                std::int32_t lastI = -1, lastJ = -1;
                for (PairingWalk w(n, m); w.more(); w.step()) {
                    const std::int32_t i = w.i, j = w.j;
                    bool found = false;
                    // Only the side with more points is tested, as its edges follow the surface
                    // more finely; with equal counts both are tested and found still draws the
                    // ruling just once.
                    if (i != lastI && m - 1 <= n - 1) {
                        const std::int32_t i1 = wrap(i + 1, n);
                        // On an open side the last point has no following edge, so no face is
                        // tested there.
                        if (i1 <= n - 1) {
                            if (facing_turns(B[i], B[i1], T[j] - B[i], i == 0, prevB)) found = true;
                            lastI = i;
                        }
                    }
                    if (j != lastJ && n - 1 <= m - 1) {
                        const std::int32_t j1 = wrap(j + 1, m);
                        if (j1 <= m - 1) {
                            if (facing_turns(T[j], T[j1], T[j] - B[i], j == 0, prevT)) found = true;
                            lastJ = j;
                        }
                    }
                    if (found) ruling(r.ctx, B[i], T[j]);
                }
            }
        }
        B += std::max(0, n);
        T += std::max(0, m);
    }
}

void ViewRuledFacets(const Ruled& r) {
    VIEWCONTEXT* ctx = r.ctx;
    const Vec3* B = r.basePoints;
    const Vec3* T = r.topPoints;
    for (std::int32_t k = 0; k < r.pieces; ++k) {
        const std::int32_t n = r.baseCounts[k], m = r.topCounts[k];
        if (n > 0 && m > 0) {
            if (both_line_strings(r, k)) {
                // Each flat band is a face of its own.
                for (std::int32_t j = 1; j < n; ++j) {
                    ViewBeginSegment(ctx, 0, 3);
                    ViewAddPoint(ctx, B[j - 1]);
                    ViewAddPoint(ctx, T[j - 1]);
                    ViewAddPoint(ctx, B[j]);
                    ViewAddPoint(ctx, T[j]);
                    ViewEndSegment(ctx);
                    ctx->faceCounter += 1;
                }
            } else {
                // A piece that is not a pair of equal line strings is one strip and counts as one
                // face. The pair that the walk may repeat at the end adds only triangles without
                // area.
                ViewBeginSegment(ctx, 0, 3);
                for (PairingWalk w(n, m); w.more(); w.step()) {
                    ViewAddPoint(ctx, B[w.i]);
                    ViewAddPoint(ctx, T[w.j]);
                }
                ViewEndSegment(ctx);
                ctx->faceCounter += 1;
            }
        }
        B += std::max(0, n);
        T += std::max(0, m);
    }
}

/// Normals at a pair: the ruling crossed with each side's tangent; a one-point side borrows.
void pair_normals(std::int32_t n, std::int32_t m, const Vec3& Bp, const Vec3& Tp, const Vec3& tB,
                  const Vec3& tT, Vec3& NB, Vec3& NT) {
    // Both normals use the same ruling direction, base to top, so they come out on the same side
    // when the two tangents run the same way. Their length is not normalized here.
    const Vec3 rv = Tp - Bp;
    NB = base::cross(rv, tB);
    NT = base::cross(rv, tT);
    // The order handles all cases: a one-point base takes the top's normal, a one-point top takes
    // the base's, and if both are single points they end up with the same one.
    if (n == 1) NB = NT;
    if (m == 1) NT = NB;
}

void ViewRuledShaded(const Ruled& r) {
    VIEWCONTEXT* ctx = r.ctx;
    // All pieces share one segment. Where neighbouring curves meet, the triangles between the
    // pieces have no area, while each piece keeps its own normals at the joint, so a crease stays
    // sharp.
    ViewBeginSegment(ctx, EOS_VERTEX_NORMAL, 3);
    std::int64_t ob = 0, ot = 0;
    for (std::int32_t k = 0; k < r.pieces; ++k) {
        const std::int32_t n = r.baseCounts[k], m = r.topCounts[k];
        if (n > 0 && m > 0) {
            for (PairingWalk w(n, m); w.more(); w.step()) {
                const std::int64_t bi = ob + w.i, tj = ot + w.j;
                Vec3 NB, NT;
                pair_normals(n, m, r.basePoints[bi], r.topPoints[tj], r.baseTangents[bi], r.topTangents[tj],
                             NB, NT);
                ViewAddNormalPoint(ctx, NB, r.basePoints[bi]);
                ViewAddNormalPoint(ctx, NT, r.topPoints[tj]);
            }
        }
        ob += std::max(0, n);
        ot += std::max(0, m);
    }
    ViewEndSegment(ctx);
}

double polyline_length(const Vec3* p, std::int32_t n) {
    double L = 0;
    for (std::int32_t i = 1; i < n; ++i)
        L += base::length(p[i] - p[i - 1]);
    return L;
}

void ViewRuledMapped(const Ruled& r) {
    VIEWCONTEXT* ctx = r.ctx;
    const int type = ctx->contextType;
    // Frames and normals are built from the sides' tangents.
    if ((type == VIEW_CONTEXT_MAPPED || type == VIEW_CONTEXT_SHADED) && (!r.baseTangents || !r.topTangents))
        return;
    const bool textured = ctx->options & VIEW_TEXTURE;
    const double Lb = polyline_length(r.basePoints, r.nb);
    const double Lt = polyline_length(r.topPoints, r.nt);
    double scaleB, scaleT, vTop;
    // With a texture size, both sides are stretched to the longer length so that their u values
    // end together. For lengths 2 and 4 and a size of 2 in x, the scales are 1 and 0.5, and both
    // sides end at u = 2. vTop is measured on the first ruling only.
    if (ctx->options & VIEW_TEXTURE_SIZE) {
        const double L = std::max(Lb, Lt);
        scaleB = Lb > 0 ? L / (Lb * ctx->textureSize.x) : 0;
        scaleT = Lt > 0 ? L / (Lt * ctx->textureSize.x) : 0;
        vTop = base::length(r.basePoints[0] - r.topPoints[0]) / ctx->textureSize.y;
    } else {
        // Without a texture size, u runs from 0 to 1 by arc length on each side and v from 0 to 1
        // across. A side without length gets scale 0 instead of a division by zero.
        scaleB = Lb > 0 ? 1 / Lb : 0;
        scaleT = Lt > 0 ? 1 / Lt : 0;
        vTop = 1;
    }
    // The flags describe the vertex layout and must match the calls in the switch below; a change
    // to one needs the same change in the other.
    std::int32_t flags = 0;
    if (type == VIEW_CONTEXT_MAPPED)
        flags = EOS_VERTEX_FRAME | (textured ? EOS_TEXTURE : 0);
    else if (type == VIEW_CONTEXT_SHADED)
        flags = EOS_TEXTURE | EOS_VERTEX_NORMAL;
    else
        flags = EOS_TEXTURE;
    ViewBeginSegment(ctx, flags, 3);
    // The running lengths and last points carry over from piece to piece, so u continues across
    // joints and a gap between curves counts just as it does in polyline_length.
    double sB = 0, sT = 0;
    Vec3 lastB = r.basePoints[0], lastT = r.topPoints[0];
    std::int64_t ob = 0, ot = 0;
    for (std::int32_t k = 0; k < r.pieces; ++k) {
        const std::int32_t n = r.baseCounts[k], m = r.topCounts[k];
        if (n > 0 && m > 0) {
            for (PairingWalk w(n, m); w.more(); w.step()) {
                const std::int64_t bi = ob + w.i, tj = ot + w.j;
                const Vec3& Bp = r.basePoints[bi];
                const Vec3& Tp = r.topPoints[tj];
                if (!(Bp == lastB)) sB += base::length(Bp - lastB);
                if (!(Tp == lastT)) sT += base::length(Tp - lastT);
                lastB = Bp;
                lastT = Tp;
                // A side stroked to one point (a cone's apex) has no length: it takes u from the other.
                double uB = scaleB * sB, uT = scaleT * sT;
                // The order covers two sides without length as well: both u values are then 0.
                if (!(Lb > 0)) uB = uT;
                if (!(Lt > 0)) uT = uB;
                switch (type) {
                case VIEW_CONTEXT_MAPPED: {
                    // Both vertices of a ruling get the same tangent pair, base first. A one-point
                    // side takes the other side's tangent.
                    Vec3 tB = r.baseTangents[bi], tT = r.topTangents[tj];
                    if (n == 1) tB = tT;
                    if (m == 1) tT = tB;
                    if (textured) {
                        ViewAddTexTangentsPoint(ctx, uB, 0, tB, tT, Bp);
                        ViewAddTexTangentsPoint(ctx, uT, vTop, tB, tT, Tp);
                    } else {
                        ViewAddTangentsPoint(ctx, tB, tT, Bp);
                        ViewAddTangentsPoint(ctx, tB, tT, Tp);
                    }
                    break;
                }
                case VIEW_CONTEXT_SHADED: {
                    Vec3 NB, NT;
                    pair_normals(n, m, Bp, Tp, r.baseTangents[bi], r.topTangents[tj], NB, NT);
                    ViewAddTexNormalPoint(ctx, uB, 0, NB, Bp);
                    ViewAddTexNormalPoint(ctx, uT, vTop, NT, Tp);
                    break;
                }
                default:
                    ViewTexturedVertex(ctx, uB, 0, Bp);
                    ViewTexturedVertex(ctx, uT, vTop, Tp);
                    break;
                }
            }
        }
        ob += std::max(0, n);
        ot += std::max(0, m);
    }
    ViewEndSegment(ctx);
}

} // namespace

void viewGRuled(VIEWCONTEXT* ctx, const GRuled& ruled) {
    if (!ViewDrawingReady(ctx, "viewGRuled")) return;
    Side base, top;
    if (!side_of(ruled.base, base) || !side_of(ruled.top, top)) return;
    // Piece k of the base is ruled to piece k of the top, so the numbers must agree.
    if (base.pieces != top.pieces) {
        ViewWarning("ViewGRuled, number of curves in Base and Top not equal");
        return;
    }
    const std::int32_t pieces = base.pieces;
    // One index array holds both sets of counts, the base's first and the top's from index pieces
    // on. The size is computed in 64 bits so that doubling cannot overflow.
    if (ViewGrowIndexArray(ctx, 2 * std::int64_t{pieces}) < 2 * std::int64_t{pieces}) return;
    // The type as it was asked for: the stroking calls below get the context but do not change it.
    const int type = ctx->contextType;
    const bool tangents = type == VIEW_CONTEXT_SHADED || type == VIEW_CONTEXT_MAPPED;
    std::int32_t* counts = ctx->indexWork.get();
    // Counting comes before stroking: the totals nb and nt give the room needed for both sides and
    // the place where the top's points begin.
    const std::int32_t nb = ViewToleranceGCurve(ctx, pieces, base.curves, counts, tangents);
    const std::int32_t nt = ViewToleranceGCurve(ctx, pieces, top.curves, counts + pieces, tangents);
    if (nb <= 0 || nt <= 0) return;
    const std::int64_t need = std::int64_t{nb} + nt;
    if (ViewGrowVertexArray(ctx, need) < need) return;
    // The pointers are taken after the growth, so they refer to the arrays as they are now.
    Vec3* points = ctx->workPoints;
    Vec3* vectors = tangents ? ctx->workVectors : nullptr;
    if (!points || (tangents && !vectors)) return;
    // The base fills points 0 to nb - 1 and the top the nt points after it; the tangents follow
    // the same layout. Without a request for tangents, null is passed for them.
    ViewStrokeGCurve(ctx, pieces, base.curves, counts, points, vectors);
    ViewStrokeGCurve(ctx, pieces, top.curves, counts + pieces, points + nb, vectors ? vectors + nb : nullptr);
    if (!ViewPointsDrawable(points, need)) return;

    const Ruled r{ctx,         pieces,
                  base.curves, top.curves,
                  counts,      counts + pieces,
                  points,      points + nb,
                  vectors,     vectors ? vectors + nb : nullptr,
                  nb,          nt};
    // The order of the tests matters. The two wire types come first and so ignore the texture
    // option, while textured facets and textured shading must reach ViewRuledMapped before their
    // plain versions are tried.
    if (type == VIEW_CONTEXT_WIRE)
        ViewRuledWire(r);
    else if (type == VIEW_CONTEXT_WIRE_MESH)
        ViewRuledWireSilhouette(r);
    else if (type == VIEW_CONTEXT_MAPPED || (ctx->options & VIEW_TEXTURE))
        ViewRuledMapped(r);
    else if (type == VIEW_CONTEXT_FACETS)
        ViewRuledFacets(r);
    else if (type == VIEW_CONTEXT_SHADED)
        ViewRuledShaded(r);

    if (ctx->contextType >= VIEW_CONTEXT_FACETS && ((ctx->options & VIEW_CAPS) || ruled.caps)) {
        // d runs from the top's first point to the base's, so it points out of the body at the
        // base, and -d does so at the top. The counter is raised in between to give the two caps
        // different face numbers.
        const Vec3 d = points[0] - points[nb];
        ViewPlanarCap(ctx, pieces, counts, points, base.curves, d);
        ctx->faceCounter += 1;
        ViewPlanarCap(ctx, pieces, counts + pieces, points + nb, top.curves, -d);
    }
}

// A loop of short pieces filled as a fan about its centroid.
#include <algorithm>

#include "vhl/view_drawing.hpp"

// Finds the loop's centroid G and normal N, then emits a pair of vertices, G and a rim point, for
// each point along the loop. The pieces lie one after another in points and tangents, counts
// giving their lengths; a negative count is treated as 0.
void ViewFillPlanarBoundary(VIEWCONTEXT* ctx, std::int32_t pieceCount, const std::int32_t* counts,
                            const base::Vec3* points, const base::Vec3* tangents) {
    using base::Vec3;
    if (!ViewContextValid(ctx) || ctx->contextType < VIEW_CONTEXT_FACETS || pieceCount <= 0) return;
    const bool textured = ctx->options & VIEW_TEXTURE;
    std::int32_t flags = textured ? EOS_TEXTURE : 0;
    if (ctx->contextType == VIEW_CONTEXT_SHADED) flags |= EOS_VERTEX_NORMAL;
    if (ctx->contextType == VIEW_CONTEXT_MAPPED) flags |= EOS_VERTEX_FRAME;

    // Centroid of the points, each piece's last point being the next piece's first.
    Vec3 G;
    std::int64_t counted = 0, at = 0;
    for (std::int32_t k = 0; k < pieceCount; ++k) {
        const std::int32_t m = std::max(0, counts[k]);
        // The last point of a piece is left out, since the next piece starts with it and it would
        // weigh twice.
        for (std::int32_t j = 0; j + 1 < m; ++j)
            G += points[at + j];
        counted += std::max(0, m - 1);
        at += m;
    }
    if (counted == 0) return; // every piece a single point: nothing to fill
    G = G / static_cast<double>(counted);
    Vec3 N;
    at = 0;
    for (std::int32_t k = 0; k < pieceCount; ++k) {
        const std::int32_t m = std::max(0, counts[k]);
        // The cross products add up to a vector along the loop's normal, twice the enclosed area
        // long: a unit square gives length 2. Its direction follows the order of the points.
        for (std::int32_t j = 0; j + 1 < m; ++j)
            N += base::cross(points[at + j] - G, points[at + j + 1] - G);
        at += m;
    }
    const double len = base::length(N);
    if (!(len > 0)) return; // all points on one line: no area
    N = N / len;

    ViewBeginSegment(ctx, flags, 3);
    std::int64_t first = 0;
    std::int64_t previousLast = 0;
    {
        std::int64_t a = 0;
        for (std::int32_t k = 0; k < pieceCount; ++k) {
            const std::int32_t m = std::max(0, counts[k]);
            // Ends up at the last point of the last non-empty piece, which is the neighbour before
            // the first piece in a closed loop.
            if (m > 0) previousLast = a + m - 1;
            a += m;
        }
    }
    for (std::int32_t k = 0; k < pieceCount; ++k) {
        const std::int32_t m = std::max(0, counts[k]);
        if (m == 0) continue;
        // The first tangent of the next non-empty piece (wrapping to the first piece).
        std::int64_t nextFirst = 0, scan = first + m;
        bool found = false;
        for (std::int32_t kk = k + 1; kk < pieceCount; ++kk) {
            if (counts[kk] > 0) {
                nextFirst = scan;
                found = true;
                break;
            }
            scan += std::max(0, counts[kk]);
        }
        // Nothing but empty pieces follow, so the neighbour is the first non-empty piece from the
        // start.
        if (!found) {
            std::int64_t a = 0;
            for (std::int32_t kk = 0; kk < pieceCount; ++kk) {
                if (counts[kk] > 0) {
                    nextFirst = a;
                    break;
                }
                a += std::max(0, counts[kk]);
            }
        }
        const Vec3 Tf = tangents[first], Tl = tangents[first + m - 1];
        // The normal at each end of a piece is the cross product of the tangents that meet at that
        // joint. In between, B and T are blended linearly and passed on without being normalised.
        const Vec3 b = base::cross(tangents[previousLast], Tf);
        const Vec3 a = base::cross(Tl, tangents[nextFirst]);
        // Makes t run from 0 to 1 over the piece: 5 points give steps of 0.25. The special case
        // keeps a single point from dividing by zero.
        const double Q = m < 3 ? 1.0 : 1.0 / (m - 1);
        // A piece leaves its last point to the next one; only the last non-empty piece emits it,
        // to close the fan. Counts 3, 3, 0 emit 2 and then 3 points.
        const std::int32_t emitted = k + 1 == pieceCount || !found ? m : m - 1;
        for (std::int32_t j = 0; j < emitted; ++j) {
            const double t = j * Q;
            const Vec3 B = b * (1 - t) + a * t;
            const Vec3 T = Tf * (1 - t) + Tl * t;
            const Vec3& P = points[first + j];
            switch (ctx->contextType) {
            case VIEW_CONTEXT_SHADED:
                if (textured) {
                    ViewAddTexNormalPoint(ctx, 0.5, 0.5, N, G);
                    ViewAddTexNormalPoint(ctx, 0.5, 0.5, B, P);
                } else {
                    ViewAddNormalPoint(ctx, N, G);
                    ViewAddNormalPoint(ctx, B, P);
                }
                break;
            case VIEW_CONTEXT_MAPPED: {
                const Vec3 TxN = base::cross(T, N);
                // For the unit normal N this is the part of T that lies in the fan's plane, so the
                // centre's frame stays flat while the rim uses T itself.
                const Vec3 along = base::cross(N, TxN);
                const Vec3 TxB = base::cross(T, B);
                if (textured) {
                    ViewAddTexTangentsPoint(ctx, 0.5, 0.5, along, TxN, G);
                    ViewAddTexTangentsPoint(ctx, 0.5, 0.5, T, TxB, P);
                } else {
                    ViewAddTangentsPoint(ctx, along, TxN, G);
                    ViewAddTangentsPoint(ctx, T, TxB, P);
                }
                break;
            }
            default:
                if (textured) {
                    ViewTexturedVertex(ctx, 0.5, 0.5, G);
                    ViewTexturedVertex(ctx, 0.5, 0.5, P);
                } else {
                    ViewAddPoint(ctx, G);
                    ViewAddPoint(ctx, P);
                }
                break;
            }
        }
        // Both move on only for non-empty pieces, so an empty one leaves the neighbour before it
        // in place.
        previousLast = first + m - 1;
        first += m;
    }
    ViewEndSegment(ctx);
}

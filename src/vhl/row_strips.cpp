// Stepping rules and the three two-row strip emitters.
#include "vhl/row_strips.hpp"

#include <cstdlib>

namespace {

using base::Vec3;

// Squared distances are enough, because step() only compares two of them and needs no square root.
double dist2(const Vec3& a, const Vec3& b) {
    const Vec3 d = a - b;
    return base::dot(d, d);
}

} // namespace

// Both rows need at least one point: a count of 0 makes the last index -1, and a backward walk
// would start there. The strip emitters return on such rows before they build a walk.
ViewRowWalk::ViewRowWalk(const Vec3* a, std::int32_t nA, const Vec3* b, std::int32_t nB, bool evenRule,
                         bool walkBackward)
    : A(a), B(b), lastA(nA - 1), lastB(nB - 1), even(evenRule), backward(walkBackward) {
    i = backward ? lastA : 0;
    j = backward ? lastB : 0;
}

bool ViewRowWalk::step() {
    const std::int32_t nA = lastA, nB = lastB;
    if (even) {
        if (p < nA && q < nB) {
            // The longer row moves at every step and e decides when the shorter one follows; a tie
            // leaves the shorter one in place. With last indices 1 and 3, e goes from 0 to -1,
            // then -2 is corrected to 1 and A moves too, which gives the pairs (0,0), (0,1),
            // (1,2), (1,3).
            if (nA < nB) {
                ++q;
                const std::int32_t d = e - nA;
                e = d;
                const std::int32_t s = d + nB;
                if (std::abs(s) < std::abs(d)) {
                    ++p;
                    e = s;
                }
            } else {
                ++p;
                const std::int32_t d = e + nB;
                e = d;
                const std::int32_t s = d - nA;
                if (std::abs(s) < std::abs(d)) {
                    ++q;
                    e = s;
                }
            }
        } else if (p < nA) {
            ++p;
        } else if (q < nB) {
            ++q;
        } else {
            return false;
        }
    } else {
        if (p >= nA && q >= nB) return false;
        if (p >= nA) {
            ++q;
        } else if (q >= nB) {
            ++p;
        } else {
            // Both rows still have a next point here, so p + 1 and q + 1 are in range. The row
            // whose new point gives the shorter diagonal moves; equal diagonals move both.
            const double r = dist2(pointB(q + 1), pointA(p));
            const double t = dist2(pointA(p + 1), pointB(q));
            if (r < t) {
                ++q;
            } else if (r > t) {
                ++p;
            } else {
                ++p;
                ++q;
            }
        }
    }
    // p and q count from the walk's start, so a backward walk mirrors them into real indices. A
    // call that returns false leaves i and j on the last pair, which the emitters still read for
    // their closing vertex.
    i = backward ? lastA - p : p;
    j = backward ? lastB - q : q;
    return true;
}

void ViewRowPairStrip(VIEWCONTEXT* ctx, int pairIndex, bool even, std::int32_t nA, const Vec3* A,
                      std::int32_t nB, const Vec3* B) {
    if (nA <= 0 || nB <= 0) return;
    ViewRowWalk w(A, nA, B, nB, even, pairIndex % 2 != 0);
    // When one row stands still its point is written again and one of the two new triangles
    // collapses: A0, B0, A0, B1 leaves only B0, A0, B1. With the closing vertex, k pairs make 2k +
    // 1 vertices, an odd count.
    do {
        ViewAddPoint(ctx, A[w.i]);
        ViewAddPoint(ctx, B[w.j]);
    } while (w.step());
    ViewAddPoint(ctx, B[w.j]);
}

void ViewRowPairStripNormals(VIEWCONTEXT* ctx, int pairIndex, bool keepNormals, bool even, std::int32_t nA,
                             const Vec3* A, const Vec3* An, std::int32_t nB, const Vec3* B, const Vec3* Bn) {
    if (nA <= 0 || nB <= 0) return;
    Vec3 apexA = An[0], apexB = Bn[0];
    // A negative dot product means the apex normal points against the other row's first normal.
    // The turned copy matters only with keepNormals, since the lambdas below otherwise return the
    // partner's normal.
    if (nA == 1 && base::dot(apexA, Bn[0]) < 0) apexA = -apexA;
    if (nB == 1 && base::dot(apexB, An[0]) < 0) apexB = -apexB;
    ViewRowWalk w(A, nA, B, nB, even, pairIndex % 2 != 0);
    auto normalA = [&](std::int32_t i, std::int32_t j) {
        if (nA == 1) return keepNormals ? apexA : Bn[j];
        return An[i];
    };
    auto normalB = [&](std::int32_t i, std::int32_t j) {
        if (nB == 1) return keepNormals ? apexB : An[i];
        return Bn[j];
    };
    do {
        ViewAddNormalPoint(ctx, normalA(w.i, w.j), A[w.i]);
        ViewAddNormalPoint(ctx, normalB(w.i, w.j), B[w.j]);
    } while (w.step());
    ViewAddNormalPoint(ctx, normalB(w.i, w.j), B[w.j]);
}

void ViewRowPairStripMapped(VIEWCONTEXT* ctx, int pairIndex, const Vec3& axis, const ViewMappedRow& a,
                            const ViewMappedRow& b) {
    if (a.n <= 0 || b.n <= 0) return;
    const bool textured = ctx->options & VIEW_TEXTURE;
    ViewRowWalk w(a.points, a.n, b.points, b.n, true, pairIndex % 2 != 0);
    // An apex keeps its own axial part of the first tangent and takes the rest from its partner.
    Vec3 dA, dB;
    // With a unit axis, adding this vector to a partner's tangent replaces the axial part of the
    // starting partner by the apex's own. A zero axis makes it zero, so the apex borrows the whole
    // tangent. dA and dB are used only for one-point rows.
    if (a.n == 1) dA = axis * base::dot(a.t1[0] - b.t1[w.j], axis);
    if (b.n == 1) dB = axis * base::dot(b.t1[0] - a.t1[w.i], axis);
    auto vertex = [&](const ViewMappedRow& row, std::int32_t k, const ViewMappedRow& other,
                      std::int32_t partner, const Vec3& d) {
        const double v = row.n == 1 ? other.v[partner] : row.v[k];
        // Both tangent arrays are read for every context type, so they must be filled even where
        // only texture coordinates and positions are written.
        Vec3 t1 = row.t1[k], t2 = row.t2[k];
        if (row.n == 1 && ctx->contextType >= VIEW_CONTEXT_SHADED) {
            t1 = other.t1[partner] + d;
            t2 = other.t2[partner];
        }
        const Vec3& q = row.points[k];
        switch (ctx->contextType) {
        case VIEW_CONTEXT_SHADED:
            ViewAddTexNormalPoint(ctx, row.u, v, base::cross(t2, t1), q);
            break;
        case VIEW_CONTEXT_MAPPED:
            if (textured)
                ViewAddTexTangentsPoint(ctx, row.u, v, t1, t2, q);
            else
                ViewAddTangentsPoint(ctx, t1, t2, q);
            break;
        default:
            ViewTexturedVertex(ctx, row.u, v, q);
            break;
        }
    };
    do {
        vertex(a, w.i, b, w.j, dA);
        vertex(b, w.j, a, w.i, dB);
    } while (w.step());
    vertex(b, w.j, a, w.i, dB);
}

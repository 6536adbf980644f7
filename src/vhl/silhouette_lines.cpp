// Silhouette lines across the bands of a ringed surface.
#include <algorithm>
#include <cstdlib>

#include "vhl/row_strips.hpp"

namespace {

using base::Vec3;

// Zero counts as positive: differ(0, 5) is false and differ(0, -5) is true.
bool differ(double a, double b) {
    return (a < 0) != (b < 0);
}

void polyline(VIEWCONTEXT* ctx, const Vec3* p, std::int32_t n) {
    ViewBeginSegment(ctx, 0, 2);
    for (std::int32_t i = 0; i < n; ++i)
        ViewAddPoint(ctx, p[i]);
    ViewEndSegment(ctx);
}

void emit(VIEWCONTEXT* ctx, const SilhouetteBuilder::Line& l) {
    ViewBeginSegment(ctx, 0, 2);
    // Points are stored in the order the bands added them; the line is drawn from its newest point
    // back to its oldest.
    for (auto it = l.points.rbegin(); it != l.points.rend(); ++it)
        ViewAddPoint(ctx, *it);
    ViewEndSegment(ctx);
}

/// A silhouette edge A[i]–B[j]: continues the open line that ends at i, else starts a new one.
void add_edge(SilhouetteBuilder& b, std::int32_t i, const Vec3& a, std::int32_t j, const Vec3& bp) {
    if (static_cast<int>(b.fresh.size()) >= SilhouetteBuilder::max_edges) return;
    // i is an index on this band's ring A, while end was set as an index on the previous band's
    // ring B, so the two must be the same ring. The continued flag lets one edge take the line; a
    // second edge from the same i starts a new one.
    for (SilhouetteBuilder::Line& l : b.open) {
        if (!l.continued && l.end == i) {
            l.continued = true;
            SilhouetteBuilder::Line moved;
            moved.points = std::move(l.points);
            moved.points.push_back(bp);
            moved.end = j;
            b.fresh.push_back(std::move(moved));
            return;
        }
    }
    SilhouetteBuilder::Line l;
    l.points = {a, bp};
    l.end = j;
    l.start = i;
    b.fresh.push_back(std::move(l));
}

/// Joins each open line that no edge continued to the nearest new line when the ring stretch between
/// them is all silhouette: the line runs along ring A to the new line's start and goes on with it.
void join(SilhouetteBuilder& b, const Vec3* A) {
    for (SilhouetteBuilder::Line& l : b.open) {
        if (l.continued || l.end < 0) continue;
        const std::int32_t d = l.end;
        SilhouetteBuilder::Line* best = nullptr;
        for (SilhouetteBuilder::Line& n : b.fresh)
            if (n.start >= 0 && (!best || std::abs(n.start - d) < std::abs(best->start - d))) best = &n;
        if (!best) continue;
        const std::int32_t c = best->start;
        // marks[k] covers the stretch from A[k] to A[k + 1]. With d = 2 and c = 5, marks 2, 3 and
        // 4 must be set; then A[3] and A[4] go in before the new line's points, which begin with
        // A[5]. c cannot equal d, since add_edge would have extended the open line instead, and
        // the loop that steps k towards c relies on that.
        const std::int32_t lo = std::min(c, d), hi = std::max(c, d);
        bool marked = true;
        for (std::int32_t k = lo; k < hi && marked; ++k)
            marked = b.marks[k] != 0;
        if (!marked) continue;
        std::vector<Vec3> points = std::move(l.points);
        const std::int32_t step = c > d ? 1 : -1;
        for (std::int32_t k = d + step; k != c; k += step)
            points.push_back(A[k]);
        points.insert(points.end(), best->points.begin(), best->points.end());
        best->points = std::move(points);
        // A start of -1 takes the merged line out of the search, so no second open line joins it;
        // continued keeps the emptied line from being drawn.
        best->start = -1;
        l.continued = true;
        l.end = -1;
    }
}

} // namespace

void ViewSilhouetteStart(SilhouetteBuilder& b, VIEWCONTEXT* ctx, bool closed, bool lineString) {
    b.ctx = ctx;
    b.closed = closed;
    b.lineString = lineString;
    b.wholeRings = lineString || !closed;
    b.open.clear();
    b.fresh.clear();
    ViewBeginSegment(ctx, 0, 2);
}

void ViewSilhouetteBand(SilhouetteBuilder& b, bool closedRings, bool even, std::int32_t nA, const Vec3* A,
                        double* scratchA, std::int32_t nB, const Vec3* B, double* scratchB) {
    if (nA <= 0 || nB <= 0) return;
    const VIEWCONTEXT& c = *b.ctx;
    const bool perspective = c.options & VIEW_PERSPECTIVE;
    auto eye = [&](const Vec3& p) { return perspective ? p - c.eyePoint : c.viewDirection; };
    b.marks.assign(static_cast<std::size_t>(nA), 0);
    struct Edge {
        std::int32_t i, j;
    };
    Edge edges[SilhouetteBuilder::max_edges];
    int edgeCount = 0;
    auto record = [&](std::int32_t i, std::int32_t j) {
        if (edgeCount < SilhouetteBuilder::max_edges) edges[edgeCount++] = {i, j};
    };

    ViewRowWalk walk(A, nA, B, nB, even, false);
    // Closed rings (the last point repeats the first): the walk's start pair is itself reached from
    // the pair before the seam, so the first face is the one that closes the loop.
    const bool seam = closedRings && nA >= 2 && nB >= 2;
    // With 5 points per closed ring the start pair is (3, 3), so face(0, 0) spans A[3]–A[0] and
    // B[3]–B[0]. It seeds previous for the next face; the tests on i != 0 and j != 0 keep it from
    // writing marks and scratch values.
    std::int32_t pi = seam ? nA - 2 : 0, pj = seam ? nB - 2 : 0;
    double previous = 0;
    bool havePrevious = false;
    auto face = [&](std::int32_t i, std::int32_t j) {
        if (i == pi && j != pj) {
            const Vec3 n = base::cross(B[j] - B[pj], B[j] - A[i]);
            const double f = base::dot(eye(B[j]), n);
            if (j != 0) {
                if (havePrevious && differ(f, previous)) record(pi, pj);
                // The facing is kept per stretch of ring B, so that a band given this array as
                // scratchA can mark the stretches where the sign changes across the ring.
                if (scratchB) scratchB[pj] = f;
            }
            // A zero facing does not replace previous, so a degenerate face cannot hide or fake a
            // change between its neighbours.
            if (f != 0) previous = f, havePrevious = true;
        } else if (j == pj && i != pi) {
            const Vec3 n = base::cross(A[i] - A[pi], B[j] - A[i]);
            const double f = base::dot(eye(A[i]), n);
            if (i != 0) {
                if (havePrevious && differ(f, previous)) record(pi, pj);
                if (scratchA && differ(f, scratchA[pi])) b.marks[pi] = 1;
            }
            if (f != 0) previous = f, havePrevious = true;
        } else if (i != pi && j != pj) {
            // The quad is split into four triangles about its centre: F01 lies on ring A, F12 on
            // the rung A[i]–B[j], F23 on ring B and F30 on the rung A[pi]–B[pj]. A sign change
            // between two neighbours puts the silhouette on the diagonal through their shared
            // corner. With signs +, +, -, - the diagonal A[pi]–B[j] is recorded.
            const Vec3 q[4] = {A[pi], A[i], B[j], B[pj]};
            const Vec3 centre = (q[0] + q[1] + q[2] + q[3]) / 4.0;
            Vec3 r[4];
            for (int k = 0; k < 4; ++k)
                r[k] = q[k] - centre;
            const Vec3 E = eye(centre);
            const double F01 = base::dot(E, base::cross(r[0], r[1])),
                         F12 = base::dot(E, base::cross(r[1], r[2]));
            const double F23 = base::dot(E, base::cross(r[2], r[3])),
                         F30 = base::dot(E, base::cross(r[3], r[0]));
            if (differ(F01, F12) || differ(F23, F30)) record(i, pj);
            if (differ(F01, F30) || differ(F23, F12)) record(pi, j);
            if (!(i == 0 && j == 0) && havePrevious && differ(F30, previous)) record(pi, pj);
            if (i != 0 && scratchA && differ(F01, scratchA[pi])) b.marks[pi] = 1;
            if (j != 0 && scratchB) scratchB[pj] = F23;
            if (F12 != 0) previous = F12, havePrevious = true;
        }
        pi = i;
        pj = j;
    };
    if (seam) face(walk.i, walk.j);
    while (walk.step())
        face(walk.i, walk.j);

    // On a closed surface, a band without scratchB adds no edges and leaves the open lines as they
    // are.
    if (scratchB || !b.closed) {
        for (int k = 0; k < edgeCount; ++k)
            add_edge(b, edges[k].i, A[edges[k].i], edges[k].j, B[edges[k].j]);
        if (!closedRings) {
            add_edge(b, 0, A[0], 0, B[0]);
            add_edge(b, nA - 1, A[nA - 1], nB - 1, B[nB - 1]);
        }
        // Must come before ViewSilhouetteEndBand, which draws the uncontinued open lines and
        // replaces them with the new ones.
        join(b, A);
        ViewSilhouetteEndBand(b);
    }
    // Ring A: whole for the first band (or every band of a line-string profile), else its marked runs.
    if (b.lineString || (b.wholeRings && !scratchA)) {
        polyline(b.ctx, A, nA);
    } else if (scratchA) {
        for (std::int32_t s = 0; s < nA - 1;) {
            if (!b.marks[s]) {
                ++s;
                continue;
            }
            // With nA = 5 and marks 0, 1, 1, 0, the run is s = 1, e = 3 and the line has three
            // points, A[1] to A[3].
            std::int32_t e = s;
            while (e < nA - 1 && b.marks[e])
                ++e;
            polyline(b.ctx, A + s, e - s + 1);
            s = e;
        }
    }
    if (!scratchB && b.wholeRings) polyline(b.ctx, B, nB);
}

// Draws the open lines that ended in this band and makes the new ones open for the next. A further
// call with no edges added in between draws the lines still open.
void ViewSilhouetteEndBand(SilhouetteBuilder& b) {
    for (const SilhouetteBuilder::Line& l : b.open)
        if (!l.continued) emit(b.ctx, l);
    b.open.swap(b.fresh);
    b.fresh.clear();
    for (SilhouetteBuilder::Line& l : b.open)
        l.continued = false;
}

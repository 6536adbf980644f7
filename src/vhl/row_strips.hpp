// Two-row strip emitters: join two rows of points (rings of a revolution, rows of a pole grid) with
// different point counts into one triangle strip.
//
// An even pair index walks the rows forward from their first points, an odd one backward from their
// last, so consecutive bands of one segment meet at the same end and keep one winding. At each step
// the vertex of A[i] and then that of B[j] is written; the last B vertex is written once more. The
// caller starts and ends the segment (ViewBeginSegment / ViewEndSegment) with the matching layout.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vec.hpp"
#include "vhl/view_context.hpp"

/// Stepping through two rows: even spreading (the shorter row evenly over the longer) or nearest
/// diagonal (the shorter of the two candidate diagonals).
struct ViewRowWalk {
    const base::Vec3* A;
    const base::Vec3* B;
    std::int32_t lastA, lastB; ///< last indices
    bool even, backward;
    std::int32_t i = 0, j = 0; ///< current indices into A and B
    std::int32_t e = 0;        ///< error term of the even rule

    ViewRowWalk(const base::Vec3* a, std::int32_t nA, const base::Vec3* b, std::int32_t nB, bool evenRule,
                bool walkBackward);
    /// Advances one step; false when both rows are used up.
    bool step();

  private:
    std::int32_t p = 0, q = 0; ///< walk positions counted from the walk's start
    base::Vec3 pointA(std::int32_t k) const { return A[backward ? lastA - k : k]; }
    base::Vec3 pointB(std::int32_t k) const { return B[backward ? lastB - k : k]; }
};

/// Positions only (3 floats a vertex).
void ViewRowPairStrip(VIEWCONTEXT* ctx, int pairIndex, bool even, std::int32_t nA, const base::Vec3* A,
                      std::int32_t nB, const base::Vec3* B);

/// Normal then position (6 floats). A one-point row (an apex) turns its normal toward the other row
/// and, unless keepNormals is set, borrows its partner's normal at every step.
void ViewRowPairStripNormals(VIEWCONTEXT* ctx, int pairIndex, bool keepNormals, bool even, std::int32_t nA,
                             const base::Vec3* A, const base::Vec3* An, std::int32_t nB, const base::Vec3* B,
                             const base::Vec3* Bn);

/// Texture coordinates (row u, per-point v) with normals (type 3: second × first tangent), tangent
/// pairs (type 4) or positions (type 2), always with the even rule. t1 are the first tangents (along
/// the rows' succession), t2 the second (along a row). axis (or zero) splits an apex's first tangent.
struct ViewMappedRow {
    std::int32_t n;
    const base::Vec3* points;
    const base::Vec3* t1;
    const base::Vec3* t2;
    double u;
    const double* v;
};
void ViewRowPairStripMapped(VIEWCONTEXT* ctx, int pairIndex, const base::Vec3& axis, const ViewMappedRow& a,
                            const ViewMappedRow& b);

/// Silhouette lines of a surface made of rings (context type 1): finds the edges of each band between
/// two rings where the surface turns from facing the eye to facing away, chains them across bands into
/// polylines, and draws the ring stretches that lie on the silhouette. Lives for one surface piece.
struct SilhouetteBuilder {
    static constexpr int max_edges = 50;
    VIEWCONTEXT* ctx = nullptr;
    bool closed = false;     ///< the sequence of rings comes back to its start
    bool lineString = false; ///< rings of a line-string profile: every ring drawn whole
    bool wholeRings = false;
    struct Line {
        std::vector<base::Vec3> points; ///< oldest first
        std::int32_t end = -1;          ///< index of its newest point in the ring it ends on
        std::int32_t start = -1;        ///< a new line's first-ring index, until it is joined
        bool continued = false;
    };
    std::vector<Line> open, fresh;
    std::vector<char> marks;
};

void ViewSilhouetteStart(SilhouetteBuilder& b, VIEWCONTEXT* ctx, bool closed, bool lineString);
/// One band between ring A (the previous) and ring B. closedRings: each ring is a closed loop (its last
/// point repeats its first). scratchA holds the facings the previous band left for ring A (null for the
/// first band); scratchB receives this band's facings for ring B (null at the last band). Both have
/// room for the ring's point count.
void ViewSilhouetteBand(SilhouetteBuilder& b, bool closedRings, bool even, std::int32_t nA,
                        const base::Vec3* A, double* scratchA, std::int32_t nB, const base::Vec3* B,
                        double* scratchB);
/// Emits the open lines not continued and makes the band's new lines open (call twice at the end).
void ViewSilhouetteEndBand(SilhouetteBuilder& b);

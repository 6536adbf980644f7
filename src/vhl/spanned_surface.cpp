// Surfaces spanned by their boundary curves: records with one pole along u, defined by their 3-D
// boundary loops alone. The largest loop's pieces are the sides of an N-sided patch made of N corner
// quads about a centre; each quad is a bicubically blended patch whose edges are two half sides and
// two spokes from the centre, corrected by four twist-like vectors fitted by least squares. The
// patch's parameter domain is a polygon in the disc of radius 0.5 about (0.5, 0.5).
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>
#include <vector>

#include "vhl/boundary_params.hpp"
#include "vhl/bspline_surface.hpp"
#include "vhl/curve_stroking.hpp"
#include "vhl/patch_mesh.hpp"
#include "vhl/view_drawing.hpp"

namespace vhl {

namespace {

using base::Vec2;
using base::Vec3;

// Sizes the per-side arrays of BoundaryPatch, so N must be checked against it before build() runs.
constexpr int max_sides = 20;

bool is_zero(const Vec3& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}
// A zero vector comes back unchanged instead of being divided by zero, so scaled_to also gives
// zero for it. build() relies on this where tangents or cross products vanish.
Vec3 unit(const Vec3& v) {
    double len = length(v);
    return len > 0 ? v / len : v;
}
Vec3 scaled_to(const Vec3& v, double len) {
    return unit(v) * len;
}

// Weights of a cubic between 0 and 1: h00 and h01 for the values at the two ends, h10 and h11 for
// the slopes there.
struct Blend {
    double h00, h01, h10, h11;
};

Blend hermite(double x) {
    if (x <= 1)
        return {1 - (3 - 2 * x) * x * x, (3 - 2 * x) * x * x, x - 2 * x * x + x * x * x, x * x * x - x * x};
    // Beyond 1 the weights repeat with an integer shift, keeping value and slope continuous at 1
    // and h00 + h01 = 1. For x = 1.25, k = 1 and phi = 0.25, which gives h00 = -0.15625, h01 =
    // 1.15625, h10 = 0 and h11 = 0.140625. phi is below 1, so the recursion goes one level deep.
    double k = std::floor(x), phi = x - k;
    Blend b = hermite(phi);
    return {b.h00 - k, b.h01 + k, 0, k == 1 ? b.h10 : 0};
}

// Set N, counts, the side pointers and sigma first, then call build(); evaluate() and
// side_parameter() read what it computes. Side i starts at corner i and ends at corner next(i), so
// corner b lies between sides prev(b) and b.
class BoundaryPatch final : public SurfaceEvaluator {
  public:
    int N = 0;
    const std::int32_t* counts = nullptr;
    // Borrowed pointers into arrays that must outlive the patch and must not be reallocated while
    // it is in use.
    std::array<const Vec3*, max_sides> side_points{}, side_tangents{};
    Vec3 PC, NC;
    // Indexed by side: PM, TM and XM are the point, tangent and inward cross direction at the
    // side's middle; T0, T1 and X0, X1 are tangents and cross directions at its start and end. CR
    // points from the centre towards the middle within the centre's tangent plane, and CT is
    // perpendicular to it there. K0 to K3 are the corrections of the quad at that corner.
    std::array<Vec3, max_sides> CR{}, CT{}, X0{}, X1{}, PM{}, TM{}, XM{}, T0{}, T1{}, K0{}, K1{}, K2{}, K3{};
    // A holds the angle at which each side ends, growing to 2π; Rc and Rm are the radii of corners
    // and middles, scaled so that the largest is 0.5. Dc and Dm are the same places as offsets
    // from the domain centre (0.5, 0.5).
    std::array<double, max_sides> A{}, Rc{}, Rm{};
    std::array<Vec2, max_sides> Dc{}, Dm{};
    // Weight of the cross directions XM: it lifts the centre off the mean of the side middles and
    // sets the slope with which the spokes reach the sides.
    double sigma = 0;

    int next(int i) const { return (i + 1) % N; }
    int prev(int i) const { return (i + N - 1) % N; }

    /// The stroked side at a fractional position along its points.
    Vec3 along(int side, double position) const {
        const int m = counts[side];
        if (m < 2) return side_points[static_cast<size_t>(side)][0];
        // k stops at m - 2 so that p[k + 1] exists. With m = 5, position 4 gives k = 3 and f = 1,
        // the last point; a position outside the range is extrapolated from the end segment.
        int k = std::clamp(static_cast<int>(std::floor(position)), 0, m - 2);
        double f = position - k;
        const Vec3* p = side_points[static_cast<size_t>(side)];
        return p[k] * (1 - f) + p[k + 1] * f;
    }

    Vec3 corner(int b) const { return side_points[static_cast<size_t>(b)][0]; }

    // Quad at corner b, with a the side before it: (0, 0) is the centre, (1, 0) the middle of side
    // b, (0, 1) the middle of side a and (1, 1) the corner. The outputs may be null individually.
    // The point adds the two half sides and the two spokes, takes off the corner counted twice,
    // then applies the K terms, which vanish on the borders.
    void quad(int a, int b, double s, double t, Vec3* point, Vec3* du, Vec3* dv) const {
        const size_t ia = static_cast<size_t>(a), ib = static_cast<size_t>(b);
        const Blend bs = hermite(s), bt = hermite(t);
        const Vec3 C = corner(b);
        if (point) {
            // The stroked points cover the half side up to the corner at s = 1; past it the edge
            // goes on by the extended Hermite weights.
            Vec3 Ea = s <= 1 ? along(a, (0.5 + 0.5 * s) * (counts[a] - 1))
                             : PM[ia] * bs.h00 + C * bs.h01 + TM[ia] * bs.h10 + T1[ia] * bs.h11;
            Vec3 Eb = t <= 1 ? along(b, (0.5 - 0.5 * t) * (counts[b] - 1))
                             : PM[ib] * bt.h00 + C * bt.h01 + TM[ib] * bt.h10 + T0[ib] * bt.h11;
            *point = PC * (bs.h00 * bt.h00) + CR[ib] * (bs.h10 * bt.h00) + CR[ia] * (bs.h00 * bt.h10) -
                     XM[ib] * (bs.h11 * bt.h00 * sigma) - XM[ia] * (bs.h00 * bt.h11 * sigma) + Ea * bt.h01 +
                     Eb * bs.h01 - C * (bs.h01 * bt.h01) - K0[ib] * (bs.h10 * bt.h10) +
                     K1[ib] * (bs.h11 * bt.h10) + K2[ib] * (bs.h10 * bt.h11) - K3[ib] * (bs.h11 * bt.h11);
        }
        if (du)
            *du = CT[ia] * (-bs.h00 * bt.h00) + TM[ia] * (bs.h00 * bt.h01) - X0[ib] * (bs.h01 * bt.h01) -
                  XM[ib] * (bs.h01 * bt.h00);
        if (dv)
            *dv = CT[ib] * (bs.h00 * bt.h00) - TM[ib] * (bs.h01 * bt.h00) - X1[ia] * (bs.h01 * bt.h01) -
                  XM[ia] * (bs.h00 * bt.h01);
    }

    /// The quad and its (s, t) at domain position (u, v).
    void locate(double u, double v, int& qa, int& qb, double& s, double& t) const {
        const double x = u - 0.5, y = v - 0.5;
        double theta = (x == 0 && y == 0) ? 0 : std::atan2(y, x);
        if (theta < 0) theta += 2 * std::numbers::pi;
        // The last side is the default, so an angle that rounding leaves at or above the final A
        // still finds a sector.
        int i = N - 1;
        for (int k = 0; k < N - 1; ++k)
            if (theta < A[static_cast<size_t>(k)]) {
                i = k;
                break;
            }
        const double a_prev = i == 0 ? 0 : A[static_cast<size_t>(i - 1)];
        const double span = A[static_cast<size_t>(i)] - a_prev;
        const double f = span > 0 ? (theta - a_prev) / span : 0;
        int mode;
        Vec2 E, F;
        // The first half of a side belongs to the quad at its start corner, the second half to the
        // quad at its end corner. With four equal sides the A values are π/2, π, 3π/2 and 2π;
        // theta = 2.0 falls in side 1 with f about 0.27, so qa = 0 and qb = 1.
        if (f >= 0.5) {
            qa = i, qb = next(i);
            E = Dm[static_cast<size_t>(qa)], F = Dc[static_cast<size_t>(qb)];
            mode = 1;
        } else {
            qa = prev(i), qb = i;
            E = Dc[static_cast<size_t>(qb)], F = Dm[static_cast<size_t>(qb)];
            mode = 2;
        }
        // A position on the centre's side of the border edge E–F is inside the polygon and uses
        // mode 0. Otherwise mode 1 or 2 continues the quad outwards across that edge.
        if ((x - E.x) * (F.y - E.y) - (y - E.y) * (F.x - E.x) < 0) mode = 0;
        const Vec2 dmb = Dm[static_cast<size_t>(qb)], dma = Dm[static_cast<size_t>(qa)],
                   dcb = Dc[static_cast<size_t>(qb)];
        Vec2 origin{0, 0}, P1, P3, W;
        if (mode == 0) {
            P1 = dmb, P3 = dma, W = {dcb.x - dmb.x - dma.x, dcb.y - dmb.y - dma.y};
        } else if (mode == 1) {
            origin = dma, P1 = {dcb.x - dma.x, dcb.y - dma.y}, P3 = dma, W = {dcb.x - dma.x, dcb.y - dma.y};
        } else {
            origin = dmb, P1 = dmb, P3 = {dcb.x - dmb.x, dcb.y - dmb.y}, W = {dcb.x - dmb.x, dcb.y - dmb.y};
        }
        // Solves p = s·P1 + t·P3 + s·t·W. Crossing p - s·P1 with P3 + s·W removes t and leaves
        // A2·s² + B·s + C = 0. For P1 = (0.3, 0), P3 = (0, 0.3), W = 0 and p = (0.15, 0.06), B =
        // -0.09 and C = 0.045, so s = 0.5; the x denominator is then 0 and y gives t = 0.2.
        const Vec2 p{x - origin.x, y - origin.y};
        double A2 = W.x * P1.y - W.y * P1.x;
        const double B = P3.x * P1.y + p.x * W.y - p.y * W.x - P3.y * P1.x;
        const double C = p.x * P3.y - p.y * P3.x;
        // When W is nearly parallel to P1 or tiny, the equation is treated as linear, which avoids
        // dividing by an almost zero A2.
        if (std::fabs(A2) < 1e-12 * std::fabs(B)) A2 = 0;
        auto t_of = [&](double sv) {
            double den = sv * W.x + P3.x;
            if (den != 0) return (p.x - sv * P1.x) / den;
            double den_y = sv * W.y + P3.y;
            return den_y != 0 ? (p.y - sv * P1.y) / den_y : 0.0;
        };
        bool accepted = false;
        if (A2 == 0 && B != 0) {
            s = -C / B;
            t = t_of(s);
            accepted = true;
        } else if (A2 != 0 && B * B - 4 * A2 * C >= 0) {
            double D = std::sqrt(B * B - 4 * A2 * C);
            double s1 = (D - B) / (2 * A2), s2 = -(D + B) / (2 * A2);
            double t1 = t_of(s1), t2 = t_of(s2);
            bool ok1 = s1 >= 0 && t1 >= 0, ok2 = s2 >= 0 && t2 >= 0;
            // Roots with a negative s or t lie outside the quad's corner; of two usable ones the
            // nearer to s = t = 0 is taken.
            if (ok1 && ok2) {
                bool first = s1 * s1 + t1 * t1 < s2 * s2 + t2 * t2;
                s = first ? s1 : s2, t = first ? t1 : t2;
                accepted = true;
            } else if (ok1 || ok2) {
                s = ok1 ? s1 : s2, t = ok1 ? t1 : t2;
                accepted = true;
            }
        }
        // With no usable root, s and t come from the angle and radius. For f = 0.25 the position
        // is halfway between corner and middle, so t = 0.5, and s is r divided by the border
        // radius interpolated there. These are already quad coordinates, hence the return before
        // the mode conversion.
        if (!accepted) {
            const double r = std::sqrt(x * x + y * y);
            if (f < 0.5) {
                t = 2 * (0.5 - f);
                double rho = Rc[static_cast<size_t>(qb)] * t + (1 - t) * Rm[static_cast<size_t>(qb)];
                s = rho != 0 ? r / rho : 0;
                if (s > 1) t *= s;
            } else {
                s = 2 * (f - 0.5);
                double rho = Rc[static_cast<size_t>(qb)] * s + (1 - s) * Rm[static_cast<size_t>(qa)];
                t = rho != 0 ? r / rho : 0;
                if (t > 1) s *= t;
            }
            return;
        }
        // In mode 1 the solved s is the fraction along the border edge and t the distance beyond
        // it. s = 0.5, t = 0.2 becomes t = 1.2, s = 0.6. The outward coordinate must be updated
        // first because the other is multiplied by its new value.
        if (mode == 1) {
            t = 1 + t;
            s = t * s;
        } else if (mode == 2) {
            s = 1 + s;
            t = s * t;
        }
    }

    void evaluate(double u, double v, Vec3* point, Vec3* first, Vec3* second) override {
        int qa, qb;
        double s, t;
        locate(u, v, qa, qb, s, t);
        Vec3 du, dv;
        quad(qa, qb, s, t, point, &du, &dv);
        if (!first && !second) return;
        // first and second are unit directions in the tangent plane, not parameter derivatives.
        // first is CR[0] projected onto that plane, so the frame keeps one reference direction
        // across the quads; where du and dv give no normal, the centre's NC stands in.
        Vec3 n = cross(du, dv);
        if (is_zero(n)) n = NC;
        Vec3 e = unit(cross(CR[0], n));
        if (first) *first = unit(cross(n, e));
        if (second) *second = e;
    }
    double parameterLength(std::int32_t, const Vec2*) override { return 0.0; }

    /// Least-squares correction vectors of the quad at corner b.
    void corrections(int b) {
        const int a = prev(b);
        const size_t ib = static_cast<size_t>(b);
        // quad() reads these vectors, so they must be zero while the uncorrected patch is sampled
        // below.
        K0[ib] = K1[ib] = K2[ib] = K3[ib] = Vec3{};
        const double lines[2] = {0.333, 0.667}, samples[2] = {0.145, 0.855};
        Vec3 R[8];
        int r = 0;
        for (int dir = 0; dir < 2; ++dir) {
            // On two lines in each direction, a Hermite curve is built from the end points and end
            // slopes, and the patch's distance from it is taken at two places. R fills by
            // direction, then line, then sample, and the columns of c depend on this order: K0
            // weighs R[0] and R[4] most, the samples nearest s = t = 0.
            for (double line : lines) {
                Vec3 p0, p1, d0, d1;
                if (dir == 0) {
                    quad(a, b, 0, line, &p0, &d0, nullptr);
                    quad(a, b, 1, line, &p1, &d1, nullptr);
                } else {
                    quad(a, b, line, 0, &p0, nullptr, &d0);
                    quad(a, b, line, 1, &p1, nullptr, &d1);
                }
                for (double x : samples) {
                    Blend h = hermite(x);
                    Vec3 H = p0 * h.h00 + p1 * h.h01 + d0 * h.h10 + d1 * h.h11;
                    Vec3 P;
                    if (dir == 0) {
                        quad(a, b, x, line, &P, nullptr, nullptr);
                    } else {
                        quad(a, b, line, x, &P, nullptr, nullptr);
                    }
                    R[r++] = P - H;
                }
            }
        }
        static constexpr double c[4][8] = {{39.07773728, -20.14792256, -9.058331066, 8.286424713, 39.07773728,
                                            -20.14792256, -9.058331066, 8.286424713},
                                           {-20.14792256, 39.07773728, 8.286424713, -9.058331066,
                                            -9.058331066, 8.286424713, 39.07773728, -20.14792256},
                                           {-9.058331066, 8.286424713, 39.07773728, -20.14792256,
                                            -20.14792256, 39.07773728, 8.286424713, -9.058331066},
                                           {8.286424713, -9.058331066, -20.14792256, 39.07773728, 8.286424713,
                                            -9.058331066, -20.14792256, 39.07773728}};
        Vec3 K[4];
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 8; ++j)
                K[k] += R[j] * c[k][j];
        K0[ib] = K[0], K1[ib] = K[1], K2[ib] = K[2], K3[ib] = K[3];
    }

    /// Builds the patch over the sides; false when it cannot be made.
    bool build() {
        Vec3 mean{};
        for (int i = 0; i < N; ++i)
            mean += corner(i);
        mean = mean / N;
        // The mean distance of the corners from their centroid becomes the length of the tangents
        // and cross directions, so their size follows the patch and not the curves' own
        // parametrisation.
        double rbar = 0;
        for (int i = 0; i < N; ++i)
            rbar += length(corner(i) - mean);
        rbar /= N;
        for (int i = 0; i < N; ++i) {
            const int h = prev(i);
            const size_t si = static_cast<size_t>(i), sh = static_cast<size_t>(h);
            T0[si] = scaled_to(side_tangents[si][0], rbar);
            T1[sh] = scaled_to(side_tangents[sh][counts[h] - 1], rbar);
            // The normal at a corner comes from the tangents of the two sides meeting there, and
            // both cross directions are turned from it. If those tangents are exactly parallel, n
            // and both cross directions are zero.
            Vec3 n = unit(cross(T1[sh], T0[si]));
            X0[si] = scaled_to(cross(n, T0[si]), rbar);
            X1[sh] = scaled_to(cross(n, T1[sh]), rbar);
        }
        // Needs a separate pass: X0 of a side is set at its start corner and X1 at its end corner,
        // so both are known once the loop over the corners has finished.
        for (int i = 0; i < N; ++i) {
            const size_t si = static_cast<size_t>(i);
            const int m = counts[i];
            const Vec3* p = side_points[si];
            const Vec3* tg = side_tangents[si];
            Vec3 tangent;
            // For 5 points the middle is p[2]; for 4 it is the mean of p[1] and p[2]. This equals
            // along() at half the side, so the quad borders meet the spokes exactly.
            if (m % 2) {
                PM[si] = p[m / 2], tangent = tg[m / 2];
            } else {
                PM[si] = (p[m / 2 - 1] + p[m / 2]) * 0.5, tangent = (tg[m / 2 - 1] + tg[m / 2]) * 0.5;
            }
            TM[si] = scaled_to(tangent, rbar);
            XM[si] = (X0[si] + X1[si]) * 0.5;
        }
        PC = Vec3{};
        // With sigma = 0 the centre is the mean of the side middles; a larger value moves it along
        // the inward cross directions by sigma / 2 times their mean.
        for (int i = 0; i < N; ++i)
            PC += PM[static_cast<size_t>(i)] + XM[static_cast<size_t>(i)] * (sigma / 2);
        PC = PC / N;
        Vec3 sum{}, previous{};
        bool have_previous = false;
        for (int i = 0; i < N; ++i) {
            const size_t si = static_cast<size_t>(i);
            if (PC == PM[si]) continue;
            Vec3 d = unit(PC - PM[si]);
            // Mirroring XM along d gives, up to sign, the direction in which a circular arc
            // leaving the side along XM would arrive at the centre. Crossing successive ones
            // cancels the sign and sums to the centre normal. A middle that coincides with the
            // centre has no d and is skipped.
            Vec3 reflected = XM[si] - d * (2 * dot(XM[si], d));
            if (have_previous && !is_zero(previous)) sum += cross(previous, reflected);
            previous = reflected;
            have_previous = true;
        }
        NC = unit(sum);
        for (int i = 0; i < N; ++i) {
            const size_t si = static_cast<size_t>(i);
            CT[si] = scaled_to(cross(PM[si] - PC, NC), rbar);
            CR[si] = scaled_to(cross(NC, CT[si]), rbar);
        }
        // Comes after the centre and the side vectors are complete, because corrections() samples
        // quad(), which reads them.
        for (int i = 0; i < N; ++i)
            corrections(i);
        double total = 0, largest = 0;
        for (int i = 0; i < N; ++i) {
            const size_t si = static_cast<size_t>(i);
            // A side takes a share of the full turn in proportion to its chord. Four chords of
            // length 1 give running sums 1, 2, 3, 4, scaled below to π/2, π, 3π/2 and 2π.
            total += length(side_points[si][0] - side_points[si][counts[i] - 1]);
            A[si] = total;
            Rc[si] = length(corner(i) - PC);
            Rm[si] = length(PM[si] - PC);
            largest = std::max({largest, Rc[si], Rm[si]});
        }
        // The negated comparisons also reject NaN. Past this point both divisors are positive and
        // finite.
        if (!(largest > 0) || !(total > 0) || !std::isfinite(largest) || !std::isfinite(total)) return false;
        for (int i = 0; i < N; ++i) {
            const size_t si = static_cast<size_t>(i);
            A[si] *= 2 * std::numbers::pi / total;
            Rc[si] *= 0.5 / largest;
            Rm[si] *= 0.5 / largest;
        }
        for (int i = 0; i < N; ++i) {
            const size_t si = static_cast<size_t>(i);
            // alpha is the angle where the side starts, beta the one halfway to its end, so corner
            // 0 lies at angle 0.
            double alpha = i == 0 ? 0 : A[si - 1];
            double beta = ((i == 0 ? 0 : A[si - 1]) + A[si]) / 2;
            Dc[si] = {Rc[si] * std::cos(alpha), Rc[si] * std::sin(alpha)};
            Dm[si] = {Rm[si] * std::cos(beta), Rm[si] * std::sin(beta)};
        }
        return true;
    }

    /// Parameters of the points of side i of the patched loop: along the domain polygon from
    /// Dc[i] through Dm[i] to Dc[i + 1], as the quads' border edges run.
    Vec2 side_parameter(int i, int k) const {
        const int m = counts[i];
        const Vec2 c0 = Dc[static_cast<size_t>(i)], mid = Dm[static_cast<size_t>(i)],
                   c1 = Dc[static_cast<size_t>(next(i))];
        // Position goes by point number, not arc length, to agree with along(). With 5 points, k =
        // 1 gives position 0.25 and t = 0.5, and quad() at t = 0.5 reads the same point 1. A side
        // with one point gets its corner.
        double position = m > 1 ? static_cast<double>(k) / (m - 1) : 0;
        Vec2 d;
        if (position <= 0.5) {
            double t = 1 - 2 * position; // 1 at the corner, 0 at the middle
            d = {mid.x + t * (c0.x - mid.x), mid.y + t * (c0.y - mid.y)};
        } else {
            double s = 2 * position - 1;
            d = {mid.x + s * (c1.x - mid.x), mid.y + s * (c1.y - mid.y)};
        }
        return {0.5 + d.x, 0.5 + d.y};
    }
};

} // namespace

namespace {

/// The surface's boundary loops stroked with their tangents: the point count of every piece, of
/// every loop and the pieces of every loop, with all points one loop after the other.
struct StrokedLoops {
    std::vector<std::int32_t> piece_counts, loop_counts, loop_pieces;
    std::vector<Vec3> points, tangents;
};

/// Strokes every piece of every loop to the context's tolerance. False when there is nothing to
/// tessellate: fewer than 3 points in all, too many to hold, a point that is not finite.
bool stroke_loops(VIEWCONTEXT* ctx, const GBspSurface& s, StrokedLoops& out) {
    constexpr std::int64_t most_points = std::int64_t{1} << 24;
    const std::int32_t L = s.loops3dCount;
    try {
        out.loop_counts.assign(static_cast<size_t>(L), 0);
        out.loop_pieces.assign(static_cast<size_t>(L), 0);
        out.piece_counts.assign(static_cast<size_t>(ViewRegionCurveCount(L, s.loops3d)), 0);
        std::int64_t total = 0;
        size_t at = 0;
        for (std::int32_t l = 0; l < L; ++l) {
            const GPlaneLoop& loop = s.loops3d[l];
            const std::int32_t n = std::max(0, loop.curveCount);
            out.loop_pieces[static_cast<size_t>(l)] = n;
            if (n == 0 || !loop.curves) continue;
            out.loop_counts[static_cast<size_t>(l)] =
                ViewToleranceGCurve(ctx, n, loop.curves, out.piece_counts.data() + at, true);
            total += out.loop_counts[static_cast<size_t>(l)];
            at += static_cast<size_t>(n);
        }
        // The limit is 2^24 = 16,777,216 points, checked before the point arrays are allocated.
        if (total < 3 || total > most_points) return false;
        out.points.assign(static_cast<size_t>(total), {});
        out.tangents.assign(static_cast<size_t>(total), {});
        at = 0;
        size_t offset = 0;
        for (std::int32_t l = 0; l < L; ++l) {
            const GPlaneLoop& loop = s.loops3d[l];
            const std::int32_t n = out.loop_pieces[static_cast<size_t>(l)];
            if (n == 0 || !loop.curves) continue;
            ViewStrokeGCurve(ctx, n, loop.curves, out.piece_counts.data() + at, out.points.data() + offset,
                             out.tangents.data() + offset);
            offset += static_cast<size_t>(out.loop_counts[static_cast<size_t>(l)]);
            at += static_cast<size_t>(n);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const Vec3& p : out.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    return true;
}

/// The loop whose points span the largest box: its number, its first point and its first piece.
struct ChosenLoop {
    size_t loop = 0, first_point = 0, first_piece = 0;
};
std::optional<ChosenLoop> largest_loop(const StrokedLoops& sl) {
    ChosenLoop chosen;
    size_t offset = 0, piece_at = 0;
    double best = -1;
    for (size_t l = 0; l < sl.loop_counts.size(); ++l) {
        const std::int32_t n = sl.loop_counts[l];
        if (n > 0) {
            Vec3 lo = sl.points[offset], hi = lo;
            for (std::int32_t k = 1; k < n; ++k) {
                const Vec3& p = sl.points[offset + static_cast<size_t>(k)];
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            // The squared diagonal is enough for comparing: a 3 by 4 by 0 box gives 25. On a tie
            // the earlier loop stays chosen.
            const double diagonal = dot(hi - lo, hi - lo);
            if (diagonal > best) {
                best = diagonal;
                chosen = {l, offset, piece_at};
            }
        }
        offset += static_cast<size_t>(n);
        piece_at += static_cast<size_t>(sl.loop_pieces[l]);
    }
    // Loops that are empty or have their points all in one place leave best at -1 or 0, so there
    // is nothing to span.
    if (!(best > 0)) return std::nullopt;
    return chosen;
}

/// The patch's own copy of its sides (joining the loops later compacts the stroked arrays).
struct PatchSides {
    std::vector<std::int32_t> counts;
    std::vector<Vec3> points, tangents;
};

/// Gives the patch the pieces of the chosen loop as its sides. False when a side has no point.
bool set_sides(BoundaryPatch& patch, const StrokedLoops& sl, const ChosenLoop& chosen, PatchSides& sides) {
    const auto first_piece = sl.piece_counts.begin() + static_cast<std::ptrdiff_t>(chosen.first_piece);
    sides.counts.assign(first_piece, first_piece + patch.N);
    const auto total = static_cast<std::ptrdiff_t>(sl.loop_counts[chosen.loop]);
    const auto first_point = static_cast<std::ptrdiff_t>(chosen.first_point);
    sides.points.assign(sl.points.begin() + first_point, sl.points.begin() + first_point + total);
    sides.tangents.assign(sl.tangents.begin() + first_point, sl.tangents.begin() + first_point + total);
    patch.counts = sides.counts.data();
    size_t side_at = 0;
    for (int i = 0; i < patch.N; ++i) {
        if (patch.counts[i] < 1) return false;
        patch.side_points[static_cast<size_t>(i)] = sides.points.data() + side_at;
        patch.side_tangents[static_cast<size_t>(i)] = sides.tangents.data() + side_at;
        side_at += static_cast<size_t>(patch.counts[i]);
    }
    return true;
}

/// The part of the unit square that the patch's domain polygon covers, from the box of its corner
/// and middle points (the domain is centred on (0.5, 0.5)), a little widened.
void domain_window(const BoundaryPatch& patch, Vec2& low, Vec2& high) {
    constexpr double near_half = 0.49, far_half = 0.51;
    // The box starts at the centre's offset (0, 0), so the window contains the centre. An x range
    // of -0.5 to 0.3 gives 0 to 0.81: the margin is 0.01 and the result is cut to the unit square.
    Vec2 box_lo{0, 0}, box_hi{0, 0};
    for (int i = 0; i < patch.N; ++i)
        for (Vec2 d : {patch.Dc[static_cast<size_t>(i)], patch.Dm[static_cast<size_t>(i)]}) {
            box_lo = {std::min(box_lo.x, d.x), std::min(box_lo.y, d.y)};
            box_hi = {std::max(box_hi.x, d.x), std::max(box_hi.y, d.y)};
        }
    low = {std::max(0.0, box_lo.x + near_half), std::max(0.0, box_lo.y + near_half)};
    high = {std::min(1.0, box_hi.x + far_half), std::min(1.0, box_hi.y + far_half)};
}

/// A single loop of pieces of at most 3 points is flat enough to be filled as it stands. True when
/// it was drawn so.
bool drew_as_flat_loop(VIEWCONTEXT* ctx, StrokedLoops& sl) {
    if (sl.loop_counts.size() != 1) return false;
    std::int32_t largest = 0;
    for (std::int32_t c : sl.piece_counts)
        largest = std::max(largest, c);
    constexpr std::int32_t flat_piece_points = 3;
    if (largest > flat_piece_points) return false;
    // A wire mesh gets just the outline; other contexts reaching this point get the filled
    // boundary.
    if (ctx->contextType == VIEW_CONTEXT_WIRE_MESH)
        ViewLoopPolylines(ctx, 1, sl.loop_counts.data(), sl.points.data());
    else
        ViewFillPlanarBoundary(ctx, sl.loop_pieces[0], sl.piece_counts.data(), sl.points.data(),
                               sl.tangents.data());
    return true;
}

} // namespace

void ViewBoundarySurface(VIEWCONTEXT* ctx, const GBspSurface& s) {
    if (!s.loops3d || s.loops3dCount <= 0) return;
    const std::int32_t L = s.loops3dCount;
    EvaluatorScope scope{ctx};
    BoundaryPatch patch;
    ctx->surfaceEvaluator = &patch;
    ctx->paramMapOn = 0;
    // A value that is not finite becomes 0, and 3.5 becomes 2.
    patch.sigma = std::isfinite(s.sweepValue) ? std::clamp(s.sweepValue, 0.0, 2.0) : 0.0;

    StrokedLoops sl;
    if (!stroke_loops(ctx, s, sl)) return;
    // Wire drawing needs nothing but the stroked loops, so it is finished before a patch is
    // attempted.
    if (ctx->contextType == VIEW_CONTEXT_WIRE) {
        ViewLoopPolylines(ctx, L, sl.loop_counts.data(), sl.points.data());
        return;
    }
    if (drew_as_flat_loop(ctx, sl)) return;
    // The sides: the pieces of the loop with the largest point box.
    const std::optional<ChosenLoop> chosen = largest_loop(sl);
    if (!chosen) return;
    patch.N = sl.loop_pieces[chosen->loop];
    // Fewer than 3 sides give no domain polygon, and more than max_sides would overrun the patch's
    // arrays.
    if (patch.N < 3 || patch.N > max_sides) return;
    PatchSides sides;
    if (!set_sides(patch, sl, *chosen, sides) || !patch.build()) return;
    Vec2 low, high;
    domain_window(patch, low, high);

    if (ctx->contextType == VIEW_CONTEXT_WIRE_MESH)
        ViewLoopPolylines(ctx, L, sl.loop_counts.data(), sl.points.data());
    // The patch must be built by now: it is the context's evaluator, and the window comes from its
    // polygon.
    ViewSubdivSetup(ctx, 3, 3, low, high, {}, {}, false, false);
    ViewSubdiv* sd = ViewSubdivOf(ctx);
    if (!sd || !sd->root) return;
    // Parameters of the boundary points, found on the subdivision. A point that no leaf comes near
    // keeps its preset: the place along the domain polygon for the patched loop's own points, the
    // window's centre for the others.
    std::vector<Vec2> params(sl.points.size(), Vec2{(low.x + high.x) / 2, (low.y + high.y) / 2});
    // k counts through the patched loop's points. The last point of a side and the first of the
    // next both get the shared corner Dc, so the presets close around the polygon.
    for (std::int32_t c = 0, k = 0; c < patch.N; ++c)
        for (std::int32_t q = 0; q < patch.counts[c]; ++q, ++k)
            params[chosen->first_point + static_cast<size_t>(k)] = patch.side_parameter(c, q);
    ViewSubdivFindParams(*sd, L, sl.loop_counts.data(), sl.points.data(), params.data());
    // Runs after the parameter search so that points and params are compacted together. The
    // positions in chosen refer to the arrays as they were before this call.
    ViewJoinPieces(L, sl.loop_counts.data(), sl.loop_pieces.data(), sl.piece_counts.data(), sl.points.data(),
                   params.data());
    ViewSubdivSetBoundary(*sd, sl.points.data(), params.data());
    // The loops are cut with the joined counts and parameters, and the mesh is drawn last, from
    // the trimmed subdivision.
    ViewSubdivTrim(*sd, L, sl.loop_counts.data(), params.data());
    ViewPatchMesh(*sd, ctx);
}

} // namespace vhl

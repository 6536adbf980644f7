// Surfaces of revolution: every stroked profile point sweeps a ring about the axis.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "vhl/curve_stroking.hpp"
#include "vhl/row_strips.hpp"
#include "vhl/view_drawing.hpp"

namespace {

using base::Vec3;

// Size of the ring arrays; make_ring clamps its point count to this, so the per-ring buffers of
// the drawing functions can share the same length.
constexpr int max_ring_points = 101;
// A sweep counts as a full turn from slightly below 2π, so rounding in the angle does not leave a
// seam to be drawn twice.
constexpr double full_turn = 2 * std::numbers::pi - 1e-4;

// x, y and direction form a right-handed set, with y = direction × x. Projections onto the axis
// use direction undivided, so it has to be of unit length. sweep is in radians and may be
// negative.
struct RevolutionFrame {
    Vec3 axisPoint, direction, x, y;
    double sweep;
};

/// One ring: the arc swept by a profile point.
struct Ring {
    Vec3 centre, u, v;
    double radius = 0;
    std::int32_t count = 0;
    Vec3 points[max_ring_points];
    Vec3 tangents[max_ring_points];
};

// Splits P into a height along the axis and a distance from it, then strokes an arc of that radius
// about the foot point. The profile need not lie in one plane with the axis.
void make_ring(const VIEWCONTEXT* ctx, const RevolutionFrame& f, const Vec3& P, Ring& ring,
               bool withTangents) {
    const Vec3 d = P - f.axisPoint;
    const double h = base::dot(d, f.direction);
    ring.centre = f.axisPoint + f.direction * h;
    const double xp = base::dot(d, f.x), yp = base::dot(d, f.y);
    ring.radius = std::sqrt(xp * xp + yp * yp);
    // u points from the axis to P itself, so each arc starts exactly at its own profile point. A
    // point on the axis has no such direction and borrows f.x, which also avoids dividing by zero.
    ring.u = ring.radius > 0 ? (f.x * xp + f.y * yp) / ring.radius : f.x;
    ring.v = base::cross(f.direction, ring.u);
    // At least one point is kept even for a radius of 0, so a profile point on the axis still
    // forms a ring that its neighbours can join to.
    ring.count = std::clamp(ViewArcPointCount(ctx, ring.centre, ring.radius, ring.radius, f.sweep), 1,
                            max_ring_points);
    ViewConicPoints(ring.centre, ring.u, ring.v, ring.radius, ring.radius, 0.0, f.sweep, ring.count,
                    ring.points, withTangents ? ring.tangents : nullptr);
}

/// The 3×3 product b·a.
base::Mat3 ViewMatrixProduct(const base::Mat3& a, const base::Mat3& b) {
    base::Mat3 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
    return out;
}

base::Mat3 ViewRevolutionRotation(const RevolutionFrame& f, double angle) {
    // Fᵀ·Z(θ)·F with F's rows the frame axes: the right-hand turn about the axis direction.
    base::Mat3 F;
    for (int c = 0; c < 3; ++c) {
        F.m[0][c] = f.x[c];
        F.m[1][c] = f.y[c];
        F.m[2][c] = f.direction[c];
    }
    base::Mat3 Z;
    Z.m = {{{std::cos(angle), -std::sin(angle), 0}, {std::sin(angle), std::cos(angle), 0}, {0, 0, 1}}};
    base::Mat3 Ft;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            Ft.m[i][j] = F.m[j][i];
    // Reads from the inside out: into the frame's axes, turn about the third one, then back out.
    // The transpose serves as the inverse because the axes are orthonormal.
    return ViewMatrixProduct(ViewMatrixProduct(F, Z), Ft);
}

// Overwrites the points. Subtracting the axis point first makes the turn run about the axis rather
// than about the origin.
void turn_points(const RevolutionFrame& f, const base::Mat3& R, Vec3* p, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
        p[i] = f.axisPoint + R * (p[i] - f.axisPoint);
}

struct Revolution {
    VIEWCONTEXT* ctx;
    RevolutionFrame frame;
    std::int32_t pieces;
    const GCurve* curves;
    const std::int32_t* counts;
    // Not const, because ViewRevolutionWire turns the profile in place to draw it at other angles.
    Vec3* points;
    // Null when the output needs no tangents; otherwise indexed in parallel with points.
    const Vec3* tangents;
    std::int64_t total;
};

void polyline(VIEWCONTEXT* ctx, const Vec3* p, std::int64_t n) {
    ViewBeginSegment(ctx, 0, 2);
    for (std::int64_t i = 0; i < n; ++i)
        ViewAddPoint(ctx, p[i]);
    ViewEndSegment(ctx);
}

/// Calls visit(k, first, n) for each profile piece k that has points: its n points start at index
/// `first` of the surface's point (and tangent) lists.
template <class Visit> void for_each_piece(const Revolution& r, Visit visit) {
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < r.pieces; ++k) {
        const std::int32_t n = r.counts[k];
        const std::int64_t first = at;
        at += std::max(0, n);
        if (n > 0) visit(k, first, n);
    }
}

// Draws rings at selected profile points, then copies of the profile at quarter steps of the
// sweep. The first part must run first, as it finds the largest ring count m that decides how many
// copies are drawn. On return the points stand turned by the whole sweep.
void ViewRevolutionWire(const Revolution& r, Ring& ring) {
    std::int32_t m = 0;
    const bool full = std::fabs(r.frame.sweep) > full_turn;
    auto circle = [&](const Vec3& P) {
        make_ring(r.ctx, r.frame, P, ring, false);
        if (ring.radius > 0) {
            polyline(r.ctx, ring.points, ring.count);
            m = std::max(m, ring.count);
        }
    };
    for_each_piece(r, [&](std::int32_t k, std::int64_t first, std::int32_t n) {
        if (n <= 1) return;
        const Vec3* P = r.points + first;
        const bool ellipse = r.curves[k].kind == GCURVE_ELLIPSE;
        const bool last = k + 1 == r.pieces;
        if (r.curves[k].kind == GCURVE_LINE_STRING) {
            // The last vertex of a piece is left to the next piece, which starts there; only the
            // final piece draws it.
            for (std::int32_t i = 0; i < (last ? n : n - 1); ++i)
                circle(P[i]);
            return;
        }
        for (int q = 0; q <= 4; ++q) {
            // Quarter points are drawn only on finely stroked pieces, or on ellipses with more
            // than three points. With n = 17 the rings fall at indices 0, 4, 8, 12 and 16.
            if ((q == 1 || q == 3) && !(n > 15 || (ellipse && n > 3))) continue;
            // An ellipse ends where it starts, and any other piece but the last ends where the
            // next begins, so that ring would be a repeat.
            if (q == 4 && (!last || ellipse)) continue;
            circle(P[((n - 1) * q) / 4]);
        }
    });
    const double step = r.frame.sweep / 4;
    const base::Mat3 Rs = ViewRevolutionRotation(r.frame, step);
    for (int q = 0; q <= 4; ++q) {
        // Each turn builds on the one before, so it must happen even when the copy at this step is
        // not drawn.
        if (q >= 1) turn_points(r.frame, Rs, r.points, r.total);
        // After a full turn the fourth copy would lie on the first.
        if (q == 4 && full) return;
        if (q % 2 == 1 && !(m > 15 || (full && m > 3))) continue;
        polyline(r.ctx, r.points, r.total);
    }
}

// Walks the bands between neighbouring rings. Rings and scratch rows alternate by parity, so the
// row passed for the second ring of a band is passed again for the first ring of the next one; the
// two outer ends get null.
void ViewRevolutionWireSilhouette(const Revolution& r, Ring rings[2]) {
    thread_local SilhouetteBuilder builder;
    double scratch[2][max_ring_points];
    const bool full = std::fabs(r.frame.sweep) > full_turn;
    for_each_piece(r, [&](std::int32_t k, std::int64_t first, std::int32_t n) {
        if (n <= 1) return;
        const Vec3* P = r.points + first;
        const bool ellipse = r.curves[k].kind == GCURVE_ELLIPSE;
        ViewSilhouetteStart(builder, r.ctx, ellipse, r.curves[k].kind == GCURVE_LINE_STRING);
        // A full-ellipse profile comes back to its start: one more ring closes the silhouette lines.
        const std::int32_t ringsHere = ellipse ? n + 1 : n;
        for (std::int32_t q = 0; q < ringsHere; ++q) {
            // Index n lies beyond the piece, so the extra ring reuses P[1]: the last point already
            // repeats the first, and the ring after it is the second. n > 1 was checked above.
            make_ring(r.ctx, r.frame, q == n ? P[1] : P[q], rings[q % 2], false);
            if (q == 0) continue;
            const Ring& a = rings[(q - 1) % 2];
            const Ring& b = rings[q % 2];
            if (a.count <= 0 || b.count <= 0) continue;
            ViewSilhouetteBand(builder, full, true, a.count, a.points,
                               q >= 2 ? scratch[(q - 1) % 2] : nullptr, b.count, b.points,
                               q + 1 < ringsHere ? scratch[q % 2] : nullptr);
        }
        ViewSilhouetteEndBand(builder);
        ViewSilhouetteEndBand(builder);
    });
}

// A smooth piece becomes one continuous strip that counts as one face. In a line string each band
// gets its own segment and its own face count.
void ViewRevolutionFacets(const Revolution& r, Ring rings[2]) {
    VIEWCONTEXT* ctx = r.ctx;
    for_each_piece(r, [&](std::int32_t k, std::int64_t first, std::int32_t n) {
        const Vec3* P = r.points + first;
        const bool lineString = r.curves[k].kind == GCURVE_LINE_STRING;
        ViewBeginSegment(ctx, 0, 3);
        for (std::int32_t q = 0; q < n; ++q) {
            Ring& cur = rings[q % 2];
            make_ring(ctx, r.frame, P[q], cur, false);
            if (q == 0) continue;
            const Ring& prev = rings[(q - 1) % 2];
            if (prev.count <= 0 || cur.count <= 0) continue;
            const std::int32_t a = prev.count, b = cur.count;
            const bool backward = q % 2 != 0;
            if (lineString) ViewBeginSegment(ctx, 0, 3);
            // The pairing walk of ruled surfaces, run backward on odd bands.
            std::int32_t i = 0, j = 0, err = 0, rb = a, rt = b;
            while (rb > 0 || rt > 0) {
                ViewAddPoint(ctx, prev.points[backward ? a - 1 - i : i]);
                ViewAddPoint(ctx, cur.points[backward ? b - 1 - j : j]);
                if (rb > 0 && rt > 0) {
                    if (b - 1 > a - 1) {
                        ++j, --rt, err -= a - 1;
                        const std::int32_t t = err + (b - 1);
                        if (std::abs(t) < std::abs(err)) ++i, --rb, err = t;
                    } else {
                        ++i, --rb, err += b - 1;
                        const std::int32_t t = err - (a - 1);
                        if (std::abs(t) < std::abs(err)) ++j, --rt, err = t;
                    }
                } else if (rb > 0) {
                    ++i, --rb;
                } else {
                    ++j, --rt;
                }
                // Once a ring is used up its index stays on its last point while the other ring
                // finishes.
                i = std::min(i, a - 1);
                j = std::min(j, b - 1);
            }
            if (lineString) {
                ViewEndSegment(ctx);
                ctx->faceCounter += 1;
            } else {
                // Repeat the band's last vertex so the next band, running the other way, keeps the winding.
                ViewAddPoint(ctx, cur.points[backward ? 0 : b - 1]);
            }
        }
        if (!lineString) {
            ViewEndSegment(ctx);
            ctx->faceCounter += 1;
        }
    });
}

// Finds one normal per profile point and sweeps it round the ring, so a tangent is needed only at
// the start of each arc. Tangents are read without a null test; viewGRevolution supplies them for
// shaded output.
void ViewRevolutionShaded(const Revolution& r, Ring rings[2]) {
    VIEWCONTEXT* ctx = r.ctx;
    Vec3 normals[2][max_ring_points];
    bool flat[2] = {false, false};
    for_each_piece(r, [&](std::int32_t, std::int64_t first, std::int32_t n) {
        const Vec3* P = r.points + first;
        const Vec3* T = r.tangents + first;
        ViewBeginSegment(ctx, EOS_VERTEX_NORMAL, 3);
        for (std::int32_t q = 0; q < n; ++q) {
            Ring& ring = rings[q % 2];
            make_ring(ctx, r.frame, P[q], ring, false);
            Vec3 nP = base::normalized(base::cross(ring.v, T[q]));
            // A negative sweep runs the arc the other way, so the side the cross product gives is
            // reversed.
            if (r.frame.sweep < 0) nP = -nP;
            // A zero tangent, or one along the ring, gives no cross product; the axis direction
            // stands in.
            if (nP.x == 0 && nP.y == 0 && nP.z == 0) nP = r.frame.direction;
            double a = base::dot(nP, r.frame.direction);
            // True when the normal lies within about 18 degrees of the axis, as on a nearly flat
            // disc.
            flat[q % 2] = std::fabs(a) > 0.95;
            double kk = 0;
            if (ring.radius > 0)
                kk = base::dot(nP, ring.u) / ring.radius;
            else
                a = 1;
            for (std::int32_t p = 0; p < ring.count; ++p)
                normals[q % 2][p] = r.frame.direction * a + (ring.points[p] - ring.centre) * kk;
            if (q == 0) continue;
            const Ring& prev = rings[(q - 1) % 2];
            if (prev.count <= 0 || ring.count <= 0) continue;
            ViewRowPairStripNormals(ctx, q, flat[0] || flat[1], true, prev.count, prev.points,
                                    normals[(q - 1) % 2], ring.count, ring.points, normals[q % 2]);
        }
        ViewEndSegment(ctx);
    });
}

// Uses two passes over the profile: the first measures its length and greatest radius, the second
// turns running lengths into texture coordinates. viewGRevolution comes here for mapped output and
// for any textured surface.
void ViewRevolutionMapped(const Revolution& r, Ring rings[2]) {
    VIEWCONTEXT* ctx = r.ctx;
    const bool textured = ctx->options & VIEW_TEXTURE;
    // Plain textured facets keep this value; mapped and shaded output replace it below.
    std::int32_t flags = EOS_TEXTURE;
    if (ctx->contextType == VIEW_CONTEXT_MAPPED) flags = EOS_VERTEX_FRAME | (textured ? EOS_TEXTURE : 0);
    if (ctx->contextType == VIEW_CONTEXT_SHADED) flags = EOS_TEXTURE | EOS_VERTEX_NORMAL;

    double profileLength = 0, rmax = 0;
    for (std::int64_t i = 0; i < r.total; ++i) {
        if (i > 0) profileLength += base::length(r.points[i] - r.points[i - 1]);
        const Vec3 d = r.points[i] - r.frame.axisPoint;
        rmax = std::max(rmax, base::length(d - r.frame.direction * base::dot(d, r.frame.direction)));
    }
    // With a texture size, coordinates count repeats: a size of 2 along a profile of length 6 runs
    // from 0 to 3. Without one, both directions run from 0 to 1.
    const bool sized = ctx->options & VIEW_TEXTURE_SIZE;
    const double L = sized ? ctx->textureSize.x : profileLength;
    // Taken from the widest ring and shared by them all, so both ends of every arc keep the same
    // coordinate and the texture narrows with the radius.
    const double vEnd = sized ? rmax * std::fabs(r.frame.sweep) / ctx->textureSize.y : 1.0;

    Vec3 carried[2][max_ring_points];
    double vs[2][max_ring_points];
    double us[2] = {0, 0};
    // Runs on across the pieces, so the coordinate does not restart where one curve of the profile
    // meets the next.
    double s = 0;
    for_each_piece(r, [&](std::int32_t, std::int64_t first, std::int32_t n) {
        const Vec3* P = r.points + first;
        const Vec3* T = r.tangents;
        ViewBeginSegment(ctx, flags, 3);
        for (std::int32_t q = 0; q < n; ++q) {
            const int slot = q % 2;
            const std::int64_t gi = first + q;
            // Includes the step from the last point of the previous piece, just as profileLength
            // does, so unsized coordinates end at 1.
            if (gi > 0) s += base::length(r.points[gi] - r.points[gi - 1]);
            us[slot] = L != 0 ? s / L : 0.0;
            Ring& ring = rings[slot];
            make_ring(ctx, r.frame, P[q], ring, true);
            for (std::int32_t p = 0; p < ring.count; ++p)
                ring.tangents[p] = base::normalized(ring.tangents[p]);
            // Chord length around the ring, scaled to run from 0 to vEnd.
            double chord = 0;
            vs[slot][0] = 0;
            for (std::int32_t p = 1; p < ring.count; ++p) {
                chord += base::length(ring.points[p] - ring.points[p - 1]);
                vs[slot][p] = chord;
            }
            for (std::int32_t p = 0; p < ring.count; ++p)
                vs[slot][p] = chord > 0 ? vs[slot][p] * vEnd / chord : 0.0;
            // The profile tangent carried about the axis.
            const Vec3 t = T ? T[gi] : Vec3{};
            // Splits the tangent into a radial and an axial part. The conic call then uses the
            // axial part as its centre and the radial part as its radius, so it yields directions,
            // not positions.
            const double tu = base::dot(t, ring.u);
            ViewConicPoints(r.frame.direction * base::dot(t, r.frame.direction), ring.u, ring.v, tu, tu, 0.0,
                            r.frame.sweep, ring.count, carried[slot], nullptr);
            if (q == 0) continue;
            const int ps = (q - 1) % 2;
            const Ring& prev = rings[ps];
            if (prev.count <= 0 || ring.count <= 0) continue;
            const ViewMappedRow a{prev.count, prev.points, carried[ps], prev.tangents, us[ps], vs[ps]};
            const ViewMappedRow b{ring.count, ring.points, carried[slot], ring.tangents, us[slot], vs[slot]};
            ViewRowPairStripMapped(ctx, q, r.frame.direction, a, b);
        }
        ViewEndSegment(ctx);
    });
}

} // namespace

void viewGRevolution(VIEWCONTEXT* ctx, const GRevolution& rev) {
    if (!ViewDrawingReady(ctx, "viewGRevolution")) return;
    if (!rev.profile) return;
    std::int32_t pieces = 1;
    const GCurve* curves = rev.profile;
    // A complex profile is opened one level deep, and its curves become the pieces; any other
    // curve is a single piece.
    if (rev.profile->kind == GCURVE_COMPLEX) {
        const auto* c = static_cast<const GComplex*>(rev.profile->data);
        if (!c || !c->curves || c->count <= 0) return;
        pieces = c->count;
        curves = c->curves;
    }
    // Adding the components tests all three at once: an infinity or NaN in any of them leaves the
    // sum non-finite.
    if (!std::isfinite(rev.sweep) || !std::isfinite(rev.axisPoint.x + rev.axisPoint.y + rev.axisPoint.z) ||
        !std::isfinite(rev.axisDirection.x + rev.axisDirection.y + rev.axisDirection.z))
        return;
    if (ViewGrowIndexArray(ctx, pieces) < pieces) return;
    const bool textured = ctx->options & VIEW_TEXTURE;
    // Both the stroking and the drawing depend on this flag, so it has to cover each output that
    // reads tangents.
    const bool tangents =
        ctx->contextType == VIEW_CONTEXT_SHADED || ctx->contextType == VIEW_CONTEXT_MAPPED || textured;
    std::int32_t* counts = ctx->indexWork.get();
    const std::int32_t total = ViewToleranceGCurve(ctx, pieces, curves, counts, tangents);
    if (total <= 0 || ViewGrowVertexArray(ctx, total) < total) return;
    // Read only after the growth above has succeeded, as the arrays may have been replaced by it.
    Vec3* points = ctx->workPoints;
    ViewStrokeGCurve(ctx, pieces, curves, counts, points, tangents ? ctx->workVectors : nullptr);
    if (!ViewPointsDrawable(points, total) || !ViewPointsDrawable(&rev.axisPoint, 1)) return;

    RevolutionFrame frame{rev.axisPoint, rev.axisDirection, {}, {}, rev.sweep};
    // The reference point off the axis fixes where angle 0 lies.
    Vec3 c;
    double best = 0;
    int improvements = 0;
    // Takes the second point that is farther from the axis than those before it, or the first if
    // there is no second. Distances 0, 1, 3, 7 choose the one at 3, because a point on the axis
    // never counts as an improvement.
    for (std::int32_t i = 0; i < total && improvements < 2; ++i) {
        const Vec3 ci = base::cross(frame.direction, points[i] - frame.axisPoint);
        const double len = base::length(ci);
        if (len > best) {
            c = ci;
            best = len;
            ++improvements;
        }
    }
    // The whole profile lies on the axis, so it sweeps no surface and gives no x direction.
    if (!(best > 0)) return;
    // c is direction × d, so crossing it with direction again gives the part of d at right angles
    // to the axis: x points from the axis towards the reference point.
    frame.x = base::normalized(base::cross(c, frame.direction));
    frame.y = base::normalized(base::cross(frame.direction, frame.x));

    const Revolution r{ctx,  frame, pieces, curves, counts, points, tangents ? ctx->workVectors : nullptr,
                       total};
    // Two ring buffers, alternating by ring index; kept off the stack.
    thread_local Ring rings[2];
    switch (ctx->contextType) {
    case VIEW_CONTEXT_WIRE:
        ViewRevolutionWire(r, rings[0]);
        break;
    case VIEW_CONTEXT_WIRE_MESH:
        ViewRevolutionWireSilhouette(r, rings);
        break;
    default:
        // Tested before the facet case, because textured facets and textured shading also go
        // through the mapped function.
        if (ctx->contextType == VIEW_CONTEXT_MAPPED || textured)
            ViewRevolutionMapped(r, rings);
        else if (ctx->contextType == VIEW_CONTEXT_FACETS)
            ViewRevolutionFacets(r, rings);
        else
            ViewRevolutionShaded(r, rings);
        break;
    }

    // The surface must be drawn first, since the end cap turns the profile points in place. The
    // facet, shaded and mapped functions leave them at the start angle, which the first cap relies
    // on.
    if (ctx->contextType >= VIEW_CONTEXT_FACETS && ((ctx->options & VIEW_CAPS) || rev.caps)) {
        Vec3 cd;
        for (std::int32_t i = 0; i < total; ++i) {
            // Points against a positive sweep, so out of the solid at its start. With the axis
            // along z and a point at (1,0,0) it is (0,-1,0), while the sweep sets off towards +y.
            cd = base::cross(points[i] - frame.axisPoint, frame.direction);
            if (!(cd.x == 0 && cd.y == 0 && cd.z == 0)) break;
        }
        if (frame.sweep < 0) cd = -cd;
        ViewPlanarCap(ctx, pieces, counts, points, curves, cd);
        ctx->faceCounter += 1;
        const base::Mat3 R = ViewRevolutionRotation(frame, frame.sweep);
        turn_points(frame, R, points, total);
        // At the far end outward is the direction of travel, so cd is negated and turned with the
        // profile. A quarter turn in the example above takes (0,1,0) to (-1,0,0).
        ViewPlanarCap(ctx, pieces, counts, points, curves, R * (-cd));
    }
}

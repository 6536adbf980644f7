// Swept surfaces: a tube (a circle of fixed radius swept along a spine curve), a translational sweep
// (a profile moved along a path) and a surface of revolution (a profile turned about an axis). The
// record holds one or two B-spline curves and a few points instead of a pole grid; the surface is
// seen through its own evaluator and tessellated like a general surface.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "vhl/bspline_surface.hpp"
#include "vhl/curve_stroking.hpp"
#include "vhl/patch_mesh.hpp"
#include "vhl/surface_boundary_map.hpp"

namespace vhl {

namespace {

using base::Vec2;
using base::Vec3;

// Draws one swept surface record by evaluating it directly instead of through a pole grid.
// ViewSwept checks the record, splits its pole array into one or two curves plus a few extra
// points, and fills a SweptEval, which it installs in the context as the surface evaluator. From
// there control goes to adaptive wire lines, to a trimmed subdivision or to an untrimmed one, and
// these get their points or line densities from that evaluator. SweptCurve caches its basis and
// SweptEval keeps running tangent minima, so evaluation changes state and one evaluator cannot be
// shared between threads. The extents and lengths set while preparing the sweep must be in place
// before a density is asked for.
enum SweptKind : std::uint8_t { swept_tube = 1, swept_translation = 2, swept_revolution = 3 };

// Upper limit on the point count of a single curved line, applied after the view-dependent
// estimate.
constexpr int max_density = 300;
constexpr double two_pi = 2 * std::numbers::pi;

bool finite(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/// One B-spline curve of the record, with its basis cached for the last parameter.
struct SweptCurve {
    const Vec3* poles = nullptr;
    const double* weights = nullptr;
    const double* knots = nullptr;
    std::int32_t count = 0, knot_count = 0;
    int order = 0;
    bool closed = false;
    // Starts outside the normalised range 0 to 1, so the first call of at() computes the basis
    // instead of using the empty arrays.
    double last = -1.0;
    int span = 0;
    double basis[VIEW_BSP_MAX_ORDER] = {}, derivs[VIEW_BSP_MAX_ORDER] = {};

    // Everything eval() relies on is checked once here: finite poles, positive weights so the
    // rational divisor cannot vanish, and non-decreasing knots that number count + order. Four
    // poles of order 4 therefore need exactly eight knots.
    bool valid() const {
        if (!poles || !knots || order < 2 || order > VIEW_BSP_MAX_ORDER || count < order) return false;
        if (knot_count != count + order) return false;
        for (std::int32_t i = 0; i < knot_count; ++i)
            if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1])) return false;
        for (std::int32_t i = 0; i < count; ++i) {
            if (!finite(poles[i])) return false;
            if (weights && !(std::isfinite(weights[i]) && weights[i] > 0)) return false;
        }
        // The usable domain runs from knot order - 1 to knot count; requiring it to have positive
        // length rules out curves whose knots all coincide there.
        return knots[knot_count - order] > knots[order - 1];
    }
    double low() const { return knots[order - 1]; }
    double high() const { return knots[knot_count - order]; }

    // Refreshes span, basis and derivs for x, and skips the work when x equals the previous
    // parameter. Callers that read basis and span directly, such as the density blends, must call
    // this first.
    void at(double x) {
        if (x == last) return;
        int s = ViewBspBasis(x, knot_count, knots, order, basis, derivs);
        // A negative result falls back to the first full span, so span - j stays a valid pole
        // index for j below order.
        span = s < 0 ? order - 1 : s;
        last = x;
    }
    /// Point and derivative (with respect to the knot parameter) at normalised x.
    void eval(double x, Vec3& c, Vec3& d) {
        at(x);
        Vec3 a{}, ad{};
        double w = 0, wd = 0;
        for (int j = 0; j < order; ++j) {
            // The basis values are stored backwards: entry j belongs to pole span - j.
            int k = span - j;
            double wk = weights ? weights[k] : 1.0;
            a += poles[k] * (basis[j] * wk);
            ad += poles[k] * (derivs[j] * wk);
            w += basis[j] * wk;
            wd += derivs[j] * wk;
        }
        if (!weights) {
            c = a;
            d = ad;
            return;
        }
        // The quotient rule for a rational curve C = A / W gives C' = (A' - C W') / W, which is
        // why c has to be computed before d.
        c = a / w;
        d = (ad - c * wd) / w;
    }
};

// Normalises v, but returns +z for a zero vector, so callers get a unit direction even where a
// tangent or cross product vanishes.
Vec3 unit_or_z(const Vec3& v) {
    double len = length(v);
    return len > 0 ? v / len : Vec3{0, 0, 1};
}

class SweptEval final : public SurfaceEvaluator {
  public:
    VIEWCONTEXT* ctx = nullptr;
    SweptKind kind = swept_tube;
    SweptCurve first, second;
    Vec3 O, A, E1, E2;
    double R = 0, theta0 = 0, rmax = 0;
    double L1 = 0, L2 = 0, h1 = 0, r2 = 0;
    Vec3 H1, H2;
    // Smallest squared tangent lengths accepted so far. They persist between calls of evaluate(),
    // which tests for collapse only when a tangent is shorter than these.
    double min_su = 1.0, min_sv = 1.0;

    Vec3 point(double u, double v) {
        Vec3 P, Pu, Pv;
        point_derivs(u, v, P, Pu, Pv);
        return P;
    }

    // Computes the point and two tangents at normalised u and v. The tangents are meant for
    // direction: their lengths follow a different scale in each kind, and evaluate() normalises
    // them before handing them out.
    void point_derivs(double u, double v, Vec3& P, Vec3& Pu, Vec3& Pv) {
        Vec3 c1, d1;
        first.eval(u, c1, d1);
        switch (kind) {
        case swept_tube: {
            Vec3 c2, d2;
            second.eval(u, c2, d2);
            double theta = two_pi * v + theta0;
            // The second curve only orients the circle. n is perpendicular to the spine tangent
            // and to the direction towards c2, and m is the part of that direction perpendicular
            // to the spine, so theta = 0 faces the second curve.
            Vec3 n = unit_or_z(cross(d1, c2 - c1));
            Vec3 m = unit_or_z(cross(n, d1));
            P = c1 + m * (R * std::cos(theta)) + n * (R * std::sin(theta));
            // The spine tangent stands in for the full u derivative; the change of the frame m, n
            // along u is not included.
            Pu = d1;
            Pv = n * (R * std::cos(theta)) - m * (R * std::sin(theta));
            break;
        }
        case swept_translation: {
            Vec3 c2, d2;
            second.eval(v, c2, d2);
            // O is the common reference point of profile and path, so c2 - O is the displacement
            // applied to the profile point.
            P = c1 + c2 - O;
            Pu = d1;
            Pv = d2;
            break;
        }
        case swept_revolution: {
            double theta = two_pi * v + theta0;
            Vec3 d = c1 - O;
            // Splits the profile point into height along the axis and distance along E1. A
            // component along E2 is dropped, so the profile is treated as lying in the plane of A
            // and E1.
            double h = dot(A, d), r = dot(E1, d);
            Vec3 radial = E1 * std::cos(theta) + E2 * std::sin(theta);
            P = O + A * h + radial * r;
            Pu = A * dot(A, d1) + radial * dot(E1, d1);
            // Left without the factor r, so the direction around the axis stays defined where the
            // profile touches the axis and r is 0.
            Pv = E2 * std::cos(theta) - E1 * std::sin(theta);
            break;
        }
        }
    }

    // Returns the point and, on request, unit tangents. Where one tangent has collapsed, as at a
    // pole of the surface, it is taken from a point slightly inside the parameter square instead;
    // the returned point itself is never moved.
    void evaluate(double u, double v, Vec3* p_out, Vec3* ut, Vec3* vt) override {
        Vec3 P, Pu, Pv;
        point_derivs(u, v, P, Pu, Pv);
        if (p_out) *p_out = P;
        if (!ut && !vt) return;
        // Steps towards the middle of the range, so 0 moves up and 1 moves down and the shifted
        // parameter stays within 0 to 1.
        auto inside = [](double t) {
            return t >= 0.5 ? t - VIEW_COLLAPSED_TANGENT_STEP : t + VIEW_COLLAPSED_TANGENT_STEP;
        };
        double su = dot(Pu, Pu);
        const double sv = dot(Pv, Pv);
        if (su < min_su) {
            // Collapse is judged relative to the other tangent, because a small surface has short
            // tangents everywhere. A short tangent that passes the test lowers the minimum, so
            // later ones of that size skip the comparison.
            if (su <= VIEW_COLLAPSED_TANGENT_RATIO * sv) {
                Vec3 q, qv;
                // The point and the other tangent go to throwaway variables, so only Pu is
                // replaced; su is then measured again because the test of Pv below compares
                // against it.
                point_derivs(u, inside(v), q, Pu, qv);
                su = dot(Pu, Pu);
            } else {
                min_su = su;
            }
        }
        if (sv < min_sv) {
            if (sv <= VIEW_COLLAPSED_TANGENT_RATIO * su) {
                Vec3 q, qu;
                point_derivs(inside(u), v, q, qu, Pv);
            } else {
                min_sv = sv;
            }
        }
        if (ut) *ut = unit_or_z(Pu);
        if (vt) *vt = unit_or_z(Pv);
    }

    // Estimates the length of a parameter polyline by treating the surface as a flat L1 by L2
    // rectangle. With L1 = 10, a step of 0.5 in u alone counts as 5. Fewer than two points give 0.
    double parameterLength(std::int32_t n, const Vec2* uv) override {
        double total = 0;
        for (std::int32_t k = 0; k + 1 < n; ++k) {
            double du = L1 * (uv[k + 1].x - uv[k].x), dv = L2 * (uv[k + 1].y - uv[k].y);
            total += std::sqrt(du * du + dv * dv);
        }
        return total;
    }

    // Number of points for a line along u. A curve of order 2 needs only its pole count; otherwise
    // the profile is treated as an arc of radius h1 and length L1, so L1 = 10 and h1 = 5 give an
    // angle of 2 radians. For a translation, j selects the path pole to which the profile is moved
    // before the view-dependent estimate.
    int profile_count(int j) const {
        if (first.order < 3) return first.count;
        Vec3 ref = first.poles[0] + H1;
        if (kind == swept_translation) ref = ref + (second.poles[j] - O);
        // All poles coincide, so one point is enough, and the division by h1 below is avoided.
        if (h1 == 0) return 1;
        return std::min(ViewArcPointCount(ctx, ref, h1, h1, L1 / h1), max_density);
    }
    // Counterpart of profile_count for lines along v, estimated at profile pole i. Tube and
    // revolution use a full circle, the latter centred on the axis at the height of the pole; a
    // translation uses the same arc approximation with the path's extent r2 and length L2.
    int path_count(int i) const {
        const Vec3& p = first.poles[i];
        switch (kind) {
        case swept_tube:
            return std::min(ViewArcPointCount(ctx, p, R, R, two_pi), max_density);
        case swept_revolution: {
            double r = dot(E1, p - O);
            return std::min(ViewArcPointCount(ctx, O + A * dot(A, p - O), r, r, two_pi), max_density);
        }
        case swept_translation:
            if (second.order < 3) return second.count;
            if (r2 == 0) return 1;
            return std::min(ViewArcPointCount(ctx, p + H2 - O, r2, r2, L2 / r2), max_density);
        }
        return 1;
    }
    // Blends the counts found at the path poles with the basis values at v, so density varies
    // smoothly between near and far parts. Basis values 0.25 and 0.75 with counts 10 and 20 give
    // 17.5, which rounds to 18. Curve weights are ignored, and the kinds with a circular sweep use
    // one count for all v.
    int profile_count_at(double v) {
        if (first.order < 3) return first.count;
        if (kind != swept_translation) return profile_count(0);
        second.at(v);
        double sum = 0;
        for (int j = 0; j < second.order; ++j)
            sum += second.basis[j] *
                   profile_count(((second.span - j) % second.count + second.count) % second.count);
        return static_cast<int>(std::trunc(sum + 0.5));
    }
    // The same blend over the profile poles. The basis values sum to 1, so equal counts at the
    // poles come back unchanged.
    int path_count_at(double u) {
        first.at(u);
        double sum = 0;
        for (int j = 0; j < first.order; ++j)
            sum += first.basis[j] * path_count(((first.span - j) % first.count + first.count) % first.count);
        return static_cast<int>(std::trunc(sum + 0.5));
    }
};

// Gives half the extents of the bounding box and the length of the control polygon, an upper bound
// on the curve's length when the weights are positive. It reads p[0], so n must be at least 1.
void box_of(const Vec3* p, int n, Vec3& half, double& polygon) {
    Vec3 lo = p[0], hi = p[0];
    polygon = 0;
    for (int i = 1; i < n; ++i) {
        lo = {std::min(lo.x, p[i].x), std::min(lo.y, p[i].y), std::min(lo.z, p[i].z)};
        hi = {std::max(hi.x, p[i].x), std::max(hi.y, p[i].y), std::max(hi.z, p[i].z)};
        polygon += length(p[i] - p[i - 1]);
    }
    half = (hi - lo) * 0.5;
}

/// The angle range of v from the record's second-parameter bounds: [0, 2π], [−π, π] or [−2π, 0].
void angle_range(const GBspSurface& s, double& low, double& high, double& theta0) {
    double lo = s.sweptParameters[2], hi = s.sweptParameters[4];
    if (lo >= 0) {
        // theta0 is the angle at v = 0. Bounds of -1 and 2 select the middle case, where v = 0
        // lies at -π and v = 0.5 at angle 0.
        low = 0, high = two_pi, theta0 = 0;
    } else if (hi > 0) {
        low = -std::numbers::pi, high = std::numbers::pi, theta0 = -std::numbers::pi;
    } else {
        // An offset of 0 serves as well as -2π here, because a full turn leaves sine and cosine
        // unchanged.
        low = -two_pi, high = 0, theta0 = 0;
    }
}

// Strokes one parameter line at a time, holding either u or v at fixed. The members list, along_v,
// fixed and min_depth are working state of the current line, set again by stroke() as it needs
// them.
struct Lines {
    VIEWCONTEXT* ctx;
    SweptEval& ev;
    bool perspective;
    // Squared factor from model units to pixels; in perspective it still has to be divided by the
    // squared depth of the point.
    double scale2;
    Vec3 eye, direction;
    std::vector<std::pair<double, Vec3>> list;
    int min_depth = 0;
    bool along_v = false;
    double fixed = 0;

    Vec3 at(double t) {
        Vec3 p;
        if (along_v) {
            ev.evaluate(fixed, t, &p, nullptr, nullptr);
        } else {
            ev.evaluate(t, fixed, &p, nullptr, nullptr);
        }
        return p;
    }
    // Splits the interval at its middle until the midpoint lies within half a pixel of the chord,
    // hence the squared limit 0.25. For pa = (0,0,0), pb = (2,0,0), pm = (1,0.1,0) the squared
    // distance is 1.01 - 4/4 = 0.01; with scale2 = 100 the error is 1, so the interval is split.
    void refine(double a, double b, const Vec3& pa, const Vec3& pb, int depth) {
        double m = (a + b) / 2;
        Vec3 pm = at(m);
        Vec3 e = pb - pa, d = pm - pa;
        double ee = dot(e, e);
        // For a closed line the ends coincide and the chord has no direction, so the distance from
        // pa is used instead.
        double err = (ee > 0 ? dot(d, d) - dot(e, d) * dot(e, d) / ee : dot(d, d)) * scale2;
        if (perspective) {
            double depth_m = dot(pm - eye, direction);
            err /= depth_m * depth_m;
        }
        if (err <= 0.25 && depth >= min_depth) return;
        // Together with the depth limit below, this bounds the line to 300 points, including the
        // two ends added before refinement.
        if (list.size() >= 300) return;
        list.emplace_back(m, pm);
        if (depth + 1 < 10) {
            refine(a, m, pa, pm, depth + 1);
            refine(m, b, pm, pb, depth + 1);
        }
    }
    void stroke(bool line_along_v, double value, int k, int order) {
        along_v = line_along_v;
        fixed = value;
        list.clear();
        // Straight pieces, or a count too small to refine, are stepped evenly: k = 5 gives 0,
        // 0.25, 0.5, 0.75 and 1, and k below 2 gives the single point at 0.
        if (order < 3 || k < 2) {
            double t = 0, step = k > 1 ? 1.0 / (k - 1) : 0;
            for (int i = 0; i < std::max(k, 1); ++i) {
                list.emplace_back(t, at(t));
                // Clamped because repeated addition of the step can round past 1.
                t = std::min(1.0, t + step);
            }
        } else {
            min_depth = 0;
            // Forces some splits regardless of the error, since a midpoint may lie on the chord of
            // an S-shaped line. For k = 17, q runs 4, 2, 1, so min_depth is 3 and the line has at
            // least nine points.
            for (int q = (k - 1) / 4; q > 0; q /= 2)
                ++min_depth;
            Vec3 p0 = at(0), p1 = at(1);
            list.emplace_back(0.0, p0);
            list.emplace_back(1.0, p1);
            refine(0, 1, p0, p1, 0);
            // Refinement appends each midpoint before its two halves, so the points must be put in
            // parameter order before output.
            std::sort(list.begin(), list.end(),
                      [](const auto& x, const auto& y) { return x.first < y.first; });
        }
        for (const auto& entry : list)
            ViewAddPoint(ctx, entry.second);
        ViewEndSegment(ctx);
    }
};

void swept_wire(VIEWCONTEXT* ctx, SweptEval& ev) {
    ViewBeginSegment(ctx, 0, 2);
    Lines lines{
        ctx, ev, (ctx->options & VIEW_PERSPECTIVE) != 0, 0, ctx->eyePoint, normalized(ctx->viewDirection),
        {}};
    lines.scale2 = lines.perspective ? ctx->eyePointPixels.z * ctx->eyePointPixels.z
                                     : ctx->scaleWorldToPixels * ctx->scaleWorldToPixels;
    const int p1 = ev.first.count;
    for (int i = ev.first.closed ? 1 : 0; i < p1; ++i) {
        double u = static_cast<double>(i) / (p1 - 1);
        lines.stroke(true, u, ev.path_count_at(u), ev.second.order);
    }
    // A circular sweep has no path poles to place lines at, so it gets lines at v = 0, 0.25, 0.5,
    // 0.75 and 1.
    const int c = ev.kind == swept_translation ? ev.second.count : 5;
    for (int j = ev.second.closed ? 1 : 0; j < c; ++j) {
        double v = static_cast<double>(j) / (c - 1);
        lines.stroke(false, v, ev.profile_count_at(v), ev.first.order);
    }
}

/// A swept surface trimmed by boundaries given both in parameter space and in model space, piece
/// for piece: the model points are stroked, placed in parameter space along the parameter pieces,
/// joined into loops, and trim the subdivision (or clip the wire lines).
void swept_trimmed(VIEWCONTEXT* ctx, SweptEval& ev, const GBspSurface& s, int M, int N,
                   const std::vector<double>& u_creases, const std::vector<double>& v_creases) {
    ViewSubdiv* sd = ViewSubdivOf(ctx);
    if (!sd) return;
    const std::int32_t L = s.loops3dCount;
    const std::int32_t pieces = ViewRegionCurveCount(L, s.loops3d);
    try {
        std::vector<std::int32_t> piece_counts(static_cast<size_t>(pieces) + 1),
            loop_pieces(static_cast<size_t>(L));
        sd->loop_counts.assign(static_cast<size_t>(L), 0);
        // The counts come from the model curves alone and size all three point arrays, so one
        // offset addresses the same boundary point in each.
        std::int32_t total =
            ViewLoopPointCounts(ctx, L, s.loops3d, piece_counts.data(), sd->loop_counts.data());
        if (total < 3) return;
        std::vector<Vec2> stroked(static_cast<size_t>(total));
        sd->loop_model.assign(static_cast<size_t>(total), {});
        sd->loop_param.assign(static_cast<size_t>(total), {});
        ViewStrokeLoops(ctx, L, s.loops3d, piece_counts.data(), sd->loop_model.data());
        size_t offset = 0, at = 0;
        for (std::int32_t l = 0; l < L; ++l) {
            const GPlaneLoop& loop = s.loops2d[l];
            loop_pieces[static_cast<size_t>(l)] = loop.curveCount;
            for (std::int32_t c = 0; c < loop.curveCount; ++c, ++at) {
                std::int32_t n = piece_counts[at];
                // The parameter piece is stroked with the point count of its model piece;
                // map_boundary_piece receives both as arrays of equal length n.
                ViewStrokePieces2d(ctx, 1, &loop.curves[c], &n, stroked.data() + offset);
                map_boundary_piece(ev, n, sd->loop_model.data() + offset, stroked.data() + offset,
                                   sd->loop_param.data() + offset);
                offset += static_cast<size_t>(n);
            }
        }
        ViewJoinPieces(L, sd->loop_counts.data(), loop_pieces.data(), piece_counts.data(),
                       sd->loop_model.data(), sd->loop_param.data());
    } catch (const std::bad_alloc&) {
        return;
    }
    // Joining can change the loop counts, so the total is taken again before the bounds are formed
    // and the loops are used.
    std::int64_t joined = 0;
    for (std::int32_t c : sd->loop_counts)
        joined += std::max(0, c);
    if (joined < 3) return;
    PreparedLoops loops;
    // These pointers refer to vectors owned by the subdivision, which must not be resized while
    // loops is in use.
    loops.model = sd->loop_model.data();
    loops.param = sd->loop_param.data();
    loops.counts = sd->loop_counts.data();
    loops.loop_count = L;
    loops.low = loops.high = sd->loop_param.front();
    for (std::int64_t k = 0; k < joined; ++k) {
        const Vec2& q = sd->loop_param[static_cast<size_t>(k)];
        loops.low = {std::min(loops.low.x, q.x), std::min(loops.low.y, q.y)};
        loops.high = {std::max(loops.high.x, q.x), std::max(loops.high.y, q.y)};
    }
    if (ctx->contextType == VIEW_CONTEXT_WIRE) {
        struct Adapter final : IsoLineSurface {
            SweptEval& ev;
            explicit Adapter(SweptEval& e) : ev(e) {}
            Vec3 point_at(double u, double v) override { return ev.point(u, v); }
            // A line of constant u runs along v, so its density is the path count; the v line
            // takes the profile count in the same way.
            int u_line_density(double u) override { return ev.path_count_at(u); }
            int v_line_density(double v) override { return ev.profile_count_at(v); }
        } adapter(ev);
        adapter.u_lines = ev.first.count;
        adapter.v_lines = ev.kind == swept_translation ? ev.second.count : 5;
        adapter.u_closed = ev.first.closed;
        adapter.v_closed = ev.second.closed;
        ViewWireTrimmedLines(ctx, adapter, loops);
        return;
    }
    if (ctx->contextType == VIEW_CONTEXT_WIRE_MESH) ViewLoopPolylines(ctx, L, loops.counts, loops.model);
    // The grid covers only the loops' parameter box, widened by 0.001 against rounding at the
    // border and cut back to the unit square.
    Vec2 low{std::max(0.0, loops.low.x - 0.001), std::max(0.0, loops.low.y - 0.001)};
    Vec2 high{std::min(1.0, loops.high.x + 0.001), std::min(1.0, loops.high.y + 0.001)};
    // Scales the density to the covered part: a width of 0.5 with M = 20 gives 10. A zero stays
    // zero, as it marks a direction of order 2 rather than a density.
    if (M != 0) M = std::max(2, static_cast<int>(std::trunc((high.x - low.x) * M + 0.5)));
    if (N != 0) N = std::max(2, static_cast<int>(std::trunc((high.y - low.y) * N + 0.5)));
    ViewSubdivSetup(ctx, M, N, low, high, u_creases, v_creases, ev.first.closed, ev.second.closed);
    ViewSubdivSetBoundary(*sd, loops.model, loops.param);
    ViewSubdivTrim(*sd, L, loops.counts, loops.param);
    ViewPatchMesh(*sd, ctx);
}

} // namespace

namespace {

/// Sets up the sweep of the surface's kind: the tube's radius, the translation's path, the
/// revolution's axis and frame, and the parameter range [va, vb] along the sweep. False when the
/// surface's data cannot describe one.
bool set_up_sweep(SweptEval& ev, const GBspSurface& s, std::int32_t p1, std::int32_t p2, double& va,
                  double& vb) {
    switch (ev.kind) {
    case swept_tube:
        ev.R = std::fabs(s.sweepValue);
        if (!std::isfinite(ev.R)) return false;
        angle_range(s, va, vb, ev.theta0);
        ev.L2 = two_pi * ev.R;
        ev.r2 = ev.R;
        break;
    case swept_translation:
        // The reference point is stored directly after the poles of both curves; ViewSwept has
        // already checked that the array is long enough.
        ev.O = s.poles[p1 + p2];
        if (!finite(ev.O)) return false;
        va = ev.second.low(), vb = ev.second.high();
        box_of(ev.second.poles, p2, ev.H2, ev.L2);
        ev.r2 = length(ev.H2);
        break;
    case swept_revolution: {
        ev.O = s.poles[p1];
        ev.A = normalized(s.poles[p1 + 1] - ev.O);
        if (!finite(ev.O) || !finite(ev.A) || length(ev.A) == 0) return false;
        // The profile pole farthest from the axis fixes E1, which gives the best-conditioned
        // direction. With axis z and d = (3,4,7), off is (3,4,0), so rmax is 5 and E1 is
        // (0.6,0.8,0).
        double best = 0;
        Vec3 offset_best;
        for (std::int32_t i = 0; i < p1; ++i) {
            Vec3 d = s.poles[i] - ev.O;
            Vec3 off = d - ev.A * dot(d, ev.A);
            if (dot(off, off) > best) {
                best = dot(off, off);
                offset_best = off;
            }
        }
        // With all poles on the axis there is no radial direction, and the turned profile would
        // have no area.
        if (best == 0) return false;
        ev.rmax = std::sqrt(best);
        ev.E1 = offset_best / ev.rmax;
        ev.E2 = normalized(cross(ev.A, ev.E1));
        angle_range(s, va, vb, ev.theta0);
        ev.L2 = two_pi * ev.rmax;
        ev.r2 = ev.rmax;
        break;
    }
    }
    return true;
}

} // namespace

// Entry point for a swept record. Records it cannot draw are left without output: unmatched
// boundaries and unknown kinds with a warning, malformed curve data silently.
void ViewSwept(VIEWCONTEXT* ctx, const GBspSurface& s) {
    const bool loops2d = s.loops2d && s.loops2dCount > 0, loops3d = s.loops3d && s.loops3dCount > 0;
    if ((loops2d || loops3d) &&
        (s.loops2dCount != s.loops3dCount || ViewRegionCurveCount(s.loops2dCount, s.loops2d) !=
                                                 ViewRegionCurveCount(s.loops3dCount, s.loops3d))) {
        ViewWarning("ViewSwept, 2D - 3D boundaries not matched");
        return;
    }
    if (s.sweptType < swept_tube || s.sweptType > swept_revolution) {
        ViewWarning("ViewSwept, unknown surface type");
        return;
    }
    SweptEval ev;
    ev.ctx = ctx;
    ev.kind = static_cast<SweptKind>(s.sweptType);
    // Pole counts follow from the knot counts: 8 knots of order 4 mean 4 poles. The array holds
    // the first curve's poles, then the second's, then the extra points, which are one reference
    // point for a translation or two axis points for a revolution.
    const std::int32_t p1 = s.nku - s.uOrder;
    const std::int32_t p2 = ev.kind == swept_revolution ? 0 : s.nkv - s.vOrder;
    const std::int32_t extra = ev.kind == swept_translation ? 1 : (ev.kind == swept_revolution ? 2 : 0);
    if (p1 < 2 || p2 < 0 || !s.poles) return;
    // Computed in 64 bits so that large counts cannot overflow, and done before a curve reads the
    // poles.
    if (static_cast<std::int64_t>(p1) + p2 + extra > std::int64_t{s.nu} * std::max(s.nv, 1)) return;
    ev.first = {s.poles, s.weights, s.uKnots, p1, s.nku, s.uOrder, s.uClosed >= 2};
    if (!ev.first.valid()) return;
    if (ev.kind != swept_revolution) {
        ev.second = {s.poles + p1,  s.weights ? s.weights + p1 : nullptr, s.vKnots, p2, s.nkv, s.vOrder,
                     s.vClosed >= 2};
        if (!ev.second.valid()) return;
    } else {
        // A revolution has no second curve, but the wire code still reads these two fields: order
        // 3 selects adaptive stroking of the circles, and closed drops the duplicate line at the
        // seam.
        ev.second.order = 3;
        ev.second.closed = true;
    }
    double ua = ev.first.low(), ub = ev.first.high(), va = 0, vb = 1;
    if (!set_up_sweep(ev, s, p1, p2, va, vb)) return;
    box_of(ev.first.poles, p1, ev.H1, ev.L1);
    ev.h1 = length(ev.H1);

    std::vector<double> u_creases =
        ViewBspCreases(ev.first.knots, ev.first.knot_count, ev.first.order, ua, ub);
    std::vector<double> v_creases;
    if (ev.kind == swept_translation)
        v_creases = ViewBspCreases(ev.second.knots, ev.second.knot_count, ev.second.order, va, vb);

    // Declared after ev, so it is destroyed first, while the evaluator that the context points to
    // still exists.
    EvaluatorScope scope{ctx};
    ctx->surfaceEvaluator = &ev;
    ViewMapParameterWindow(ctx, ua, ub, va, vb, u_creases, v_creases);
    // Zero passes a direction of order 2 on as straight, and up to three poles use the pole count
    // itself. The estimate needs H1, h1 and L1, so it must come after box_of.
    int M = ev.first.order < 3 ? 0 : (p1 <= 3 ? p1 : ev.profile_count(0));
    int N = 5;
    if (ev.kind == swept_translation) N = ev.second.order < 3 ? 0 : (p2 <= 3 ? p2 : ev.path_count(0));

    if (loops2d) {
        swept_trimmed(ctx, ev, s, M, N, u_creases, v_creases);
        return;
    }
    if (ctx->contextType == VIEW_CONTEXT_WIRE) {
        swept_wire(ctx, ev);
        return;
    }
    ViewSubdivSetup(ctx, M, N, {0, 0}, {1, 1}, u_creases, v_creases, ev.first.closed, ev.second.closed);
    if (ViewSubdiv* sd = ViewSubdivOf(ctx)) ViewPatchMesh(*sd, ctx);
}

} // namespace vhl

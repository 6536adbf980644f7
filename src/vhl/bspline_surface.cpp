/*
 * Checks the context and the record, picks a tessellator, and takes general surfaces from
 * evaluator to mesh or wire lines. The general path hangs on one BspEval, which is installed in
 * the context together with the parameter map before any loop is prepared and is removed again by
 * a scope guard. Crease lists are built in the surface's own knot units and then moved to the unit
 * square, where densities, loops and subdivision work. Trimmed surfaces narrow the subdivision to
 * the box of their loops; untrimmed ones use the whole square.
 */
#include "vhl/bspline_surface.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vhl/patch_mesh.hpp"

namespace vhl {

namespace {

// Masking the sign bit makes +0 and -0 equal, while the smallest subnormal still counts as
// nonzero.
bool is_zero_bits(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & ~(std::uint64_t{1} << 63)) == 0;
}

} // namespace

void ViewMapParameterWindow(VIEWCONTEXT* ctx, double ua, double ub, double va, double vb,
                            std::vector<double>& u_creases, std::vector<double>& v_creases) {
    // Switched off first so that a unit window does not inherit a map left on earlier; origin and
    // scale then keep their old values.
    ctx->paramMapOn = 0;
    if (is_zero_bits(ua) && is_zero_bits(va) && ub == 1.0 && vb == 1.0) return;
    ctx->paramMapOn = 1;
    ctx->paramOrigin = {ua, va};
    // A window [2, 6] gives origin 2 and scale 0.25, so a crease at 3 moves to 0.25.
    ctx->paramScale = {1 / (ub - ua), 1 / (vb - va)};
    for (double& x : u_creases)
        x = (x - ua) * ctx->paramScale.x;
    for (double& x : v_creases)
        x = (x - va) * ctx->paramScale.y;
}

namespace {

// Returns 0 for a direction of order 2, which is straight between its knots; ViewBspGeneral keeps
// that 0 unscaled. Up to three poles give the pole count itself, and larger nets are measured on
// their longest row or column.
int base_density(const BspEval& ev, bool along_u) {
    const GBspSurface& s = ev.surface();
    if (along_u) {
        if (s.uOrder < 3) return 0;
        if (s.nu <= 3) return s.nu;
        return ev.row_count(ev.longest_row());
    }
    if (s.vOrder < 3) return 0;
    if (s.nv <= 3) return s.nv;
    return ev.column_count(ev.longest_column());
}

} // namespace

// Relies on ascending knots: it skips those at the low end and stops at the first one near the
// high end. For order 4 on [0, 1] with 0.5 stored three times, the list is 0, 0.49995, 0.50005, 1.
std::vector<double> ViewBspCreases(const double* knots, std::int32_t count, int order, double low,
                                   double high) {
    std::vector<double> list;
    const double eps = (high - low) * 0.0001;
    list.push_back(low);
    double last = low;
    int multiplicity = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        double t = knots[k];
        if (t - low < eps) continue;
        if (high - t < eps) break;
        // Knots are compared with the first of their group, so a run of close values cannot drift
        // along as one knot.
        if (t - last < eps) {
            ++multiplicity;
        } else {
            last = t;
            multiplicity = 1;
        }
        // Testing for equality adds the pair once, even if the multiplicity rises further.
        if (multiplicity == order - 1) {
            list.push_back(last - eps / 2);
            list.push_back(last + eps / 2);
        }
    }
    if (list.size() == 1) return {};
    list.push_back(high);
    return list;
}

void ViewBspGeneral(VIEWCONTEXT* ctx, const GBspSurface& s) {
    BspEval ev(ctx, s);
    if (!ev.valid()) return;
    ViewSubdiv* state = ViewSubdivOf(ctx);
    if (!state) return;
    ViewSubdiv& sd = *state;

    const double ua = ev.u_low, ub = ev.u_high, va = ev.v_low, vb = ev.v_high;
    std::vector<double> u_creases = ViewBspCreases(s.uKnots, s.nku, s.uOrder, ua, ub);
    std::vector<double> v_creases = ViewBspCreases(s.vKnots, s.nkv, s.vOrder, va, vb);

    // Declared after ev, so it is destroyed first and the context never keeps a pointer to a dead
    // evaluator, whichever return is taken.
    EvaluatorScope scope{ctx};
    ctx->surfaceEvaluator = &ev;
    ViewMapParameterWindow(ctx, ua, ub, va, vb, u_creases, v_creases);
    int M = base_density(ev, true);
    int N = base_density(ev, false);

    if (s.loops2dCount <= 0 || !s.loops2d) {
        if (ctx->contextType == VIEW_CONTEXT_WIRE) {
            ViewBspWire(ctx, ev);
            return;
        }
        ViewSubdivSetup(ctx, M, N, {0, 0}, {1, 1}, u_creases, v_creases, ev.u_closed, ev.v_closed);
        ViewPatchMesh(sd, ctx);
        return;
    }

    PreparedLoops loops;
    if (!ViewBspPrepareLoops(ctx, ev, sd, loops)) return;
    if (ctx->contextType == VIEW_CONTEXT_WIRE) {
        ViewBspWireTrimmed(ctx, ev, loops);
        return;
    }
    if (ctx->contextType == VIEW_CONTEXT_WIRE_MESH)
        ViewLoopPolylines(ctx, loops.loop_count, loops.counts, loops.model);
    // The small margin keeps the loops off the window's edge, except where the unit square ends.
    base::Vec2 low{std::max(0.0, loops.low.x - 0.001), std::max(0.0, loops.low.y - 0.001)};
    base::Vec2 high{std::min(1.0, loops.high.x + 0.001), std::min(1.0, loops.high.y + 0.001)};
    // Scales the density to the window and rounds: M = 20 over a width of 0.5 gives 10. At least 2
    // remain, and 0 stays 0.
    if (M != 0) M = std::max(2, static_cast<int>(std::trunc((high.x - low.x) * M + 0.5)));
    if (N != 0) N = std::max(2, static_cast<int>(std::trunc((high.y - low.y) * N + 0.5)));
    ViewSubdivSetup(ctx, M, N, low, high, u_creases, v_creases, ev.u_closed, ev.v_closed);
    if (ctx->contextType != VIEW_CONTEXT_FACETS) ViewSubdivSetBoundary(sd, loops.model, loops.param);
    ViewSubdivTrim(sd, loops.loop_count, loops.counts, loops.param);
    ViewPatchMesh(sd, ctx);
}

} // namespace vhl

void viewGBspSurface(VIEWCONTEXT* ctx, const GBspSurface* surface) {
    if (!ViewContextValid(ctx)) {
        ViewWarning("viewGBspSurface, VIEWCONTEXT invalid");
        return;
    }
    if (!(ctx->options & VIEW_DEFINED)) {
        ViewWarning("viewGBspSurface, view not defined");
        return;
    }
    if (!surface) return;
    // The unsigned cast turns a negative count into a huge one, so only 0 and 1 match here.
    if (static_cast<std::uint32_t>(surface->nu) < 2) {
        vhl::ViewBoundarySurface(ctx, *surface);
    } else if (static_cast<std::uint32_t>(surface->nv) < 2) {
        vhl::ViewSwept(ctx, *surface);
    } else if (surface->uOrder < 2 || surface->vOrder < 2) {
        vhl::ViewBspGrid(ctx, *surface);
    } else {
        vhl::ViewBspGeneral(ctx, *surface);
    }
}

// The library's entry point for B-spline surfaces and the tessellation of general surfaces.
//
// viewGBspSurface sends a surface to one of four tessellators by its pole counts and orders: fewer
// than two poles along u, the surfaces spanned by their boundary curves; fewer than two along v, the
// swept surfaces; an order below 2, the pole grid itself; otherwise the general surface, of any
// orders from 2 to 16, rational or not, open or closed, trimmed or not. The general surface is
// tessellated in normalised parameters: base densities from its control net, a parameter line on
// both sides of every crease, trimming loops refined on the surface to half a pixel, then either the
// adaptive subdivision with trimming and meshing (context types 1 to 4) or isoparametric wire lines
// (type 0). Surfaces whose data cannot be evaluated draw nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "vhl/bspline_eval.hpp"
#include "vhl/geometry_records.hpp"
#include "vhl/subdiv.hpp"
#include "vhl/view_context.hpp"

/// Tessellates a B-spline surface record into the context's output. Warnings for an invalid context
/// ("viewGBspSurface, VIEWCONTEXT invalid") or a missing view ("viewGBspSurface, view not defined").
void viewGBspSurface(VIEWCONTEXT* ctx, const GBspSurface* surface);

namespace vhl {

/// Clears the surface in work and the parameter map from the context on every way out of a
/// tessellator that installed them.
struct EvaluatorScope {
    VIEWCONTEXT* ctx;
    explicit EvaluatorScope(VIEWCONTEXT* context) : ctx(context) {}
    EvaluatorScope(const EvaluatorScope&) = delete;
    EvaluatorScope& operator=(const EvaluatorScope&) = delete;
    ~EvaluatorScope() {
        ctx->surfaceEvaluator = nullptr;
        ctx->paramMapOn = 0;
    }
};

/// Maps a surface's parameter window [ua, ub] x [va, vb] onto the unit square: turns the context's
/// parameter map on unless the window is the unit square already (a window starting at -0 counts
/// as one), and moves the crease lists into the unit square with it. The window must not be empty.
void ViewMapParameterWindow(VIEWCONTEXT* ctx, double ua, double ub, double va, double vb,
                            std::vector<double>& u_creases, std::vector<double>& v_creases);

/// The general surface; called by viewGBspSurface after its checks.
void ViewBspGeneral(VIEWCONTEXT* ctx, const GBspSurface& surface);

/// The crease list of a knot vector over its domain [low, high]: empty, or [low, c1 − h, c1 + h, …,
/// high] around every interior knot of multiplicity order − 1 (h = half of 0.0001 of the domain).
std::vector<double> ViewBspCreases(const double* knots, std::int32_t count, int order, double low,
                                   double high);

/// Prepared trimming loops: closed loops of model points and normalised parameter points, one after
/// the other, with the box of their parameter points.
struct PreparedLoops {
    const base::Vec3* model = nullptr;
    base::Vec2* param = nullptr;
    const std::int32_t* counts = nullptr;
    std::int32_t loop_count = 0;
    base::Vec2 low, high;
};

/// Strokes the surface's 2-D trimming loops in parameter space, finds their points on the surface,
/// thins them and refines every edge on the surface to half a pixel. The evaluator must be the
/// context's surfaceEvaluator with the parameter map set. False when the loops give nothing to draw
/// (fewer than 3 points in all, or the work arrays cannot grow).
bool ViewBspPrepareLoops(VIEWCONTEXT* ctx, BspEval& eval, ViewSubdiv& sd, PreparedLoops& out);

/// What the wire lines of a trimmed surface need of it: points, the densities of its lines of fixed
/// u (points along v) and of fixed v, the number of lines of each family and the closed directions.
class IsoLineSurface {
  public:
    virtual base::Vec3 point_at(double u, double v) = 0;
    virtual int u_line_density(double u) = 0;
    virtual int v_line_density(double v) = 0;
    int u_lines = 0, v_lines = 0;
    bool u_closed = false, v_closed = false;

  protected:
    ~IsoLineSurface() = default;
};

/// The loops as polylines, then the stretches of the iso-parameter lines inside them.
void ViewWireTrimmedLines(VIEWCONTEXT* ctx, IsoLineSurface& surface, const PreparedLoops& loops);

/// Isoparametric wire lines of an untrimmed surface, and of a trimmed one within its loops.
void ViewBspWire(VIEWCONTEXT* ctx, BspEval& eval);
void ViewBspWireTrimmed(VIEWCONTEXT* ctx, BspEval& eval, const PreparedLoops& loops);

/// Records the loops' model points parallel to the parameter points given to ViewSubdivTrim.
void ViewSubdivSetBoundary(ViewSubdiv& sd, const base::Vec3* model, const base::Vec2* param);
/// Lays the closed loops (parameter points changed in place: snapped and clamped) over the tree.
void ViewSubdivTrim(ViewSubdiv& sd, std::int32_t loopCount, const std::int32_t* counts, base::Vec2* param);

/// Surfaces that are not general: the pole grid (an order below 2), swept surfaces (one pole along v)
/// and surfaces spanned by their boundary curves (one pole along u).
void ViewBspGrid(VIEWCONTEXT* ctx, const GBspSurface& surface);
void ViewSwept(VIEWCONTEXT* ctx, const GBspSurface& surface);
void ViewBoundarySurface(VIEWCONTEXT* ctx, const GBspSurface& surface);

} // namespace vhl

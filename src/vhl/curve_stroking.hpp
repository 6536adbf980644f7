// Curve stroking to the view's tolerance.
//
// Every curve the library draws, or that bounds or generates a surface, is first turned into points
// whose chords stay near half a pixel from the curve in the context's view. Counting and stroking are
// separate, so a tessellator counts all its curves, grows the context's work areas and then strokes.
// Model-space points are base::Vec3, parameter-space points base::Vec2; 2-D strokes are normalised
// through the context's parameter map when paramMapOn is set, and 2-D counts evaluate the surface
// through ctx->surfaceEvaluator (which must then be set).
//
// Counts are 32-bit per curve and summed in 64 bits, then clamped to the 32-bit range. A stroke writes
// nothing when the count asked for does not fit its kind (fewer than the points of a line string);
// callers pass the counts from the counting operations.
#pragma once

#include <cstdint>

#include "base/vec.hpp"
#include "vhl/geometry_records.hpp"
#include "vhl/view_context.hpp"

/// Highest B-spline order the evaluators accept.
inline constexpr int VIEW_BSP_MAX_ORDER = 16;
/// Largest segment count of the circle rule beyond the table.
inline constexpr int VIEW_ARC_MAX_SEGMENTS = 100;

/// Segments of a full circle of radius k pixels, k = 0 … 231.
int ViewArcTableEntry(int k);

/// Largest coordinate magnitude that is drawn; farther geometry, or non-finite, draws nothing.
inline constexpr double VIEW_MAX_COORDINATE = 1e30;
/// True when all n points are finite and within VIEW_MAX_COORDINATE.
bool ViewPointsDrawable(const base::Vec3* points, std::int64_t n);

// Counting (points, both ends included).

/// Points for a conic arc of radii r1, r2 about centre sweeping the given angle: 1 for a radius of at
/// most half a pixel, 100 when the centre is on or behind the eye plane.
std::int32_t ViewArcPointCount(const VIEWCONTEXT* ctx, const base::Vec3& centre, double r1, double r2,
                               double sweep);
std::int32_t ViewEllipseCount(const VIEWCONTEXT* ctx, const GEllipse& ellipse);
std::int32_t ViewArcCount(const VIEWCONTEXT* ctx, const GArc& arc);
std::int32_t ViewEllipseCount2d(VIEWCONTEXT* ctx, const GEllipse2d& ellipse);
std::int32_t ViewArcCount2d(VIEWCONTEXT* ctx, const GArc2d& arc);
std::int32_t ViewBspCurveCount(const VIEWCONTEXT* ctx, const GBspCurve& curve);
std::int32_t ViewBspCurveCount2d(VIEWCONTEXT* ctx, const GBspCurve2d& curve);
/// Counts each 3-D curve (into counts when non-null) and returns the sum. withTangents counts the
/// doubled interior points of line strings and linear B-splines.
std::int32_t ViewToleranceGCurve(VIEWCONTEXT* ctx, std::int32_t count, const GCurve* curves,
                                 std::int32_t* counts, bool withTangents);
/// Counts each 2-D curve (into counts when non-null) and returns the sum.
std::int32_t ViewToleranceGCurve2d(VIEWCONTEXT* ctx, std::int32_t count, const GCurve* curves,
                                   std::int32_t* counts);

// Stroking into caller arrays; tangents (unit) when the pointer is non-null.

void ViewStrokeLine(const GLine& line, std::int32_t count, base::Vec3* points, base::Vec3* tangents);
void ViewStrokeLineString(const GLineString& string, std::int32_t count, base::Vec3* points,
                          base::Vec3* tangents);
void ViewStrokeEllipse(const GEllipse& ellipse, std::int32_t count, base::Vec3* points, base::Vec3* tangents);
void ViewStrokeArc(const GArc& arc, std::int32_t count, base::Vec3* points, base::Vec3* tangents);
void ViewStrokeGBspCurve(const GBspCurve& curve, std::int32_t count, base::Vec3* points,
                         base::Vec3* tangents);
/// Each curve into its count, one after the other.
void ViewStrokeGCurve(VIEWCONTEXT* ctx, std::int32_t count, const GCurve* curves, const std::int32_t* counts,
                      base::Vec3* points, base::Vec3* tangents);

void ViewStrokeLine2d(const VIEWCONTEXT* ctx, const GLine2d& line, std::int32_t count, base::Vec2* points);
void ViewStrokeLineString2d(const VIEWCONTEXT* ctx, const GLineString2d& string, std::int32_t count,
                            base::Vec2* points);
void ViewStrokeEllipse2d(const VIEWCONTEXT* ctx, const GEllipse2d& ellipse, std::int32_t count,
                         base::Vec2* points);
void ViewStrokeArc2d(const VIEWCONTEXT* ctx, const GArc2d& arc, std::int32_t count, base::Vec2* points);
/// Parameter map with u and v clamped to [0, 1].
void ViewStrokeGBspCurve2d(const VIEWCONTEXT* ctx, const GBspCurve2d& curve, std::int32_t count,
                           base::Vec2* points);
/// The pieces of one loop end to end, each reversed where needed to follow the previous one.
void ViewStrokePieces2d(const VIEWCONTEXT* ctx, std::int32_t count, const GCurve* curves,
                        const std::int32_t* counts, base::Vec2* points);

/// Conic points by recurrence: centre + X.x·M + X.y·V at angles start + k·sweep/(count − 1).
/// Tangents are unit-scaled by the larger radius and follow the sweep's direction.
void ViewConicPoints(const base::Vec3& centre, const base::Vec3& M, const base::Vec3& V, double a, double b,
                     double start, double sweep, std::int32_t count, base::Vec3* points,
                     base::Vec3* tangents);
void ViewConicPoints2d(const base::Vec2& centre, const base::Vec2& M, const base::Vec2& V, double a, double b,
                       double start, double sweep, std::int32_t count, base::Vec2* points);

/// B-spline basis of the given order (2 … 16) at normalised x in [0, 1]: the parameter
/// t = (1 − x)·knots[order − 1] + x·knots[knotCount − order]; writes order values (and derivatives with
/// respect to t when non-null); value j pairs with pole span − j. Returns the span, always within
/// [order − 1, knotCount − order − 1]; −1 for an order or knot count it cannot handle.
int ViewBspBasis(double x, std::int32_t knotCount, const double* knots, int order, double* basis,
                 double* derivatives);

/// B-spline curve points at even steps of the normalised parameter; tangents not normalised.
void ViewBspCurvePoints(int order, std::int32_t poleCount, std::int32_t knotCount, const base::Vec3* poles,
                        const double* weights, const double* knots, std::int32_t count, base::Vec3* points,
                        base::Vec3* tangents);
void ViewBspCurvePoints2d(int order, std::int32_t poleCount, std::int32_t knotCount, const base::Vec2* poles,
                          const double* weights, const double* knots, std::int32_t count, base::Vec2* points);

// Loops of planar regions.

/// The sum of the loops' curve counts.
std::int32_t ViewRegionCurveCount(std::int32_t loopCount, const GPlaneLoop* loops);
/// Counts each curve (into curveCounts) and each loop (into loopCounts); returns the total points.
std::int32_t ViewLoopPointCounts(VIEWCONTEXT* ctx, std::int32_t loopCount, const GPlaneLoop* loops,
                                 std::int32_t* curveCounts, std::int32_t* loopCounts);
/// Strokes loop after loop into consecutive points.
void ViewStrokeLoops(VIEWCONTEXT* ctx, std::int32_t loopCount, const GPlaneLoop* loops,
                     const std::int32_t* curveCounts, base::Vec3* points);
/// Each loop as one polyline segment through the output protocol.
void ViewLoopPolylines(VIEWCONTEXT* ctx, std::int32_t loopCount, const std::int32_t* loopCounts,
                       const base::Vec3* points);

// Trimming boundaries of B-spline surfaces.

/// Removes points of each loop (more than 2 points) that lie within half a pixel of the chord in model
/// space and within 1e-3 of it in parameter space. counts are updated in place; both point arrays
/// hold the loops one after the other and are compacted.
void ViewThinBoundary(const VIEWCONTEXT* ctx, std::int32_t loopCount, std::int32_t* counts, base::Vec3* model,
                      base::Vec2* param);
/// Joins the pieces of each loop: every piece but the last of its loop loses its last point and the
/// loop's last point is set to its first. loopPieces[i] pieces belong to loop i; pieceCounts and
/// loopTotals are updated; the point arrays are compacted.
void ViewJoinPieces(std::int32_t loopCount, std::int32_t* loopTotals, const std::int32_t* loopPieces,
                    std::int32_t* pieceCounts, base::Vec3* model, base::Vec2* param);

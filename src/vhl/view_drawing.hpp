// The drawing entry points of the tessellation library for ellipses, planar regions, ruled surfaces
// and surfaces of revolution.
//
// Each takes a context with a defined view (view_definition.hpp) and one geometry record
// (geometry_records.hpp), strokes its curves to half a pixel and writes the result through the
// context's output protocol: polylines in the wire types, triangle strips in the facet types, with the
// normals, tangent pairs and texture coordinates the context asks for. An invalid context or one
// without a view is reported through ViewWarning and draws nothing; degenerate geometry draws less or
// nothing, silently. Results depend only on the geometry and the view, never on the buffer size.
#pragma once

#include <cstdint>

#include "base/vec.hpp"
#include "vhl/geometry_records.hpp"
#include "vhl/view_context.hpp"

/// A full ellipse: its outline (types 0, 1) or a filled disc as one zig-zag strip (types 2 to 4).
/// Type 3 carries the stored normal negated as facet normal; type 4 the frame M, unit(M × normal).
void viewGEllipse(VIEWCONTEXT* ctx, const GEllipse& ellipse);

/// A planar region of loops, filled even-odd: the loops as polylines (types 0, 1) or triangle strips
/// with facet normals (or frames) that agree with each strip's winding.
void viewGPlane(VIEWCONTEXT* ctx, const GPlane& plane);

/// The planar end cap bounded by one loop of curveCount stroked curves (counts per curve, points end
/// to end, the curves they came from); its normal is turned toward direction. Types 2 to 4 only.
void ViewPlanarCap(VIEWCONTEXT* ctx, std::int32_t curveCount, const std::int32_t* counts,
                   const base::Vec3* points, const GCurve* curves, const base::Vec3& direction);

/// Fills one closed loop of short pieces (each at most 3 points) as a fan about its centroid, one
/// strip alternating the centroid and the boundary points. tangents are the curve tangents at the
/// points. Types 2 to 4.
void ViewFillPlanarBoundary(VIEWCONTEXT* ctx, std::int32_t pieceCount, const std::int32_t* counts,
                            const base::Vec3* points, const base::Vec3* tangents);

/// The surface of straight rulings between base and top (pieces of complexes pair one by one).
void viewGRuled(VIEWCONTEXT* ctx, const GRuled& ruled);

/// The surface swept by the profile turning about the axis through the sweep angle.
void viewGRevolution(VIEWCONTEXT* ctx, const GRevolution& revolution);

/// Checks the context for a drawing entry point: warns "<name>, VIEWCONTEXT invalid" or
/// "<name>, view not defined" and returns false when it cannot draw.
bool ViewDrawingReady(const VIEWCONTEXT* ctx, const char* name);

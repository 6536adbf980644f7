// Triangulation of planar regions bounded by any number of closed loops (even-odd fill).
//
// The points are projected onto the coordinate plane most nearly parallel to the region and swept
// along the longer extent of the projection. Each loop is cut into pieces monotone in the sweep
// direction; the region is cut into slabs where a piece begins or ends, and every slab is filled
// between alternate pairs of pieces, as triangle strips that follow the pieces' own vertices. Where a
// slab line carries the end points of other pieces, those points become vertices of the fill, so
// neighbouring slabs share their vertices and the mesh has no T-junctions.
#pragma once

#include <cstdint>

#include "base/vec.hpp"

/// Receives one triangle strip of count (at least 3) vertices; the array is reused after the call.
using ViewStripCallback = void (*)(std::int32_t count, const base::Vec3* vertices, void* userData);

/// Vertices a strip may hold before it is handed on (the continuation repeats the last two).
inline constexpr int VIEW_TRIANGULATOR_STRIP_VERTICES = 300;

/// Fills the region bounded by loopCount loops; loopCounts[i] points of loop i follow one another in
/// points, each loop closed implicitly. normal (any length) picks the projection plane. Points closer
/// than 1e-6 of the projected diagonal to their predecessor are merged. Degenerate input gives no
/// strips. The callback must not call ViewTriangulate again; calls on separate threads are independent.
void ViewTriangulate(std::int32_t loopCount, const std::int32_t* loopCounts, const base::Vec3* points,
                     const base::Vec3& normal, ViewStripCallback callback, void* userData);

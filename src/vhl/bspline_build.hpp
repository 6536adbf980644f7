// Building a B-spline surface record from the data of a design-file element.
//
// The element carries its poles row by row, only the interior knots of each direction (or none), a
// closed flag per direction and its trimming boundaries as point lists in the unit parameter square.
// The builder completes the knot vectors, unwraps closed directions into open form with repeated
// poles and a periodic knot vector, closes boundaries that run into the square's edges along those
// edges, and puts everything into one allocation that the display object keeps. A surface open in
// both directions and without boundaries, as most are, is built straight into that allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/vec.hpp"
#include "vhl/geometry_records.hpp"

/// The element's surface data. Poles are nu·nv points with the u index fastest; weights are null for
/// a polynomial surface. Stored knots: an open direction gives n − order interior knots, a closed one
/// n − 1, all in [0, 1]; an empty span means none. Knots that are not finite, decrease, lie outside
/// [0, 1], are fewer than the pole count needs or do not fit it are treated as not stored (the uniform
/// vector is used); only as many values as a span holds are ever read.
/// Boundary points are (u, v) in the unit square; a point with a negative u separates boundaries.
/// holeFlag makes the boundaries holes in the whole square.
struct GBspSurfaceSource {
    int uOrder = 0, vOrder = 0;
    std::span<const double> uKnots;
    std::span<const double> vKnots;
    std::int32_t nu = 0, nv = 0;
    const base::Vec3* poles = nullptr;
    const double* weights = nullptr;
    std::int32_t boundaryCount = 0;
    const base::Vec2* boundaryPoints = nullptr;
    bool uClosed = false, vClosed = false;
    bool holeFlag = false;
};

/// The surface record, or null when the data cannot make one (no poles, an order above its pole
/// count, a size that does not fit, or memory running out). A surface with an order below 2 keeps
/// its poles and gets no knots; the pole-grid tessellator draws it.
GBspSurfacePtr ViewCreateGBspSurface(const GBspSurfaceSource& source);

/// Where a surface is built: `bytes` of storage aligned for doubles and pointers, owned by whoever
/// hands it out, or null when memory runs out.
using GBspSurfaceStorage = void* (*)(std::size_t bytes);

/// The surface record as ViewCreateGBspSurface makes it, in one piece of storage taken from
/// `storage` (the record at its start), or null, with no storage taken, when it cannot be made.
GBspSurface* ViewBuildGBspSurface(const GBspSurfaceSource& source, GBspSurfaceStorage storage);

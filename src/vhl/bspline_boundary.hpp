// Trimming boundaries of design-file B-spline surfaces as closed loops in the parameter square.
//
// A file gives a surface's boundaries as one list of (u, v) points in the unit square, separated by
// points with a negative u. A boundary may run into the square's edges; such boundaries are closed
// along the edges into loops, so that every loop is a closed polygon and the kept region is the
// even-odd interior of all loops. With the hole flag the boundaries cut holes out of the whole square.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "base/vec.hpp"

namespace vhl {

using ParamLoop = std::vector<base::Vec2>;

/// Splits the file's point list into boundaries (leading and repeated separators allowed; points
/// with a non-finite coordinate count as separators) and closes them against the square. Every
/// returned loop has more than 2 points and ends with its first point.
std::vector<ParamLoop> boundary_loops(std::span<const base::Vec2> points, bool hole_flag);

/// Closes boundary polygons (each ending with its first point) against the unit square. Boundaries
/// that never run along the square's edges are returned as they are. Returns nothing when the
/// result would exceed `max_loops` loops or `max_points` points in all (the caller then uses the
/// raw boundaries).
std::optional<std::vector<ParamLoop>> close_boundaries(std::span<const ParamLoop> boundaries, bool hole_flag,
                                                       size_t max_loops, size_t max_points);

} // namespace vhl

// Triangle strips for a planar region bounded by closed point loops (outlines and holes).
//
// The region is swept along one axis of the plane's projection; the boundary is cut into chains that
// rise monotonically along it, and the space between each pair of neighbouring chains is filled with
// one strip. No convexity and no particular winding are needed. Loops must not cross.
#pragma once

#include <functional>
#include <span>

#include "base/vec.hpp"

/// Points of the longest strip handed over at once; longer strips continue in a further call from the
/// last two points.
inline constexpr int triangulate_strip_max = 298;

/// Receives one triangle strip (vertex count even, 4 to 298) and the normal given to triangulate_polygon.
/// The points are the triangulator's own buffer, valid during the call only.
using strip_callback = std::function<void(std::span<const base::Vec3f> strip, const base::Vec3f& normal)>;

/// The same strips, each point with its place in the points given to triangulate_polygon, or -1 for a
/// point where the triangulation cut an edge.
using indexed_strip_callback = std::function<void(std::span<const base::Vec3f> strip,
                                                  std::span<const int> sources, const base::Vec3f& normal)>;

/// Triangulates `loop_sizes.size()` loops whose points follow one another in `points` (each loop closed
/// implicitly). The largest component of `normal` chooses the projection. Strips go to `out`.
void triangulate_polygon(std::span<const int> loop_sizes, std::span<const base::Vec3f> points,
                         const base::Vec3f& normal, const strip_callback& out);
/// The same triangulation, with the place of each strip point that is one of `points`.
void triangulate_polygon(std::span<const int> loop_sizes, std::span<const base::Vec3f> points,
                         const base::Vec3f& normal, const indexed_strip_callback& out);

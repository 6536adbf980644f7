// Surface parameters of boundary points given only in model space.
//
// A surface known only through its evaluator has its trimming loops as stroked model points; before
// they can trim the subdivision every point needs the (u, v) at which the surface passes through it.
// The points are hashed into a uniform grid over their box, the patch tree is walked, and each leaf
// whose corner box meets occupied cells has the points of those cells projected onto a piecewise
// planar stand-in of the leaf: five parallelograms spanned by its corners, side middles and centre.
// A point keeps the parameters of the leaf that brought it nearest. Only the corner samples of the
// leaves are read; the surface is not evaluated again.
#pragma once

#include <array>
#include <cstdint>

#include "base/vec.hpp"
#include "vhl/subdiv.hpp"

namespace vhl {

/// The most cells a point grid has, the product of its three counts.
constexpr int point_grid_cells = 512;

/// One boundary point in the grid.
struct GridPoint {
    GridPoint* next = nullptr;         ///< next point of the same cell
    const base::Vec3* point = nullptr; ///< the model point
    base::Vec2* params = nullptr;      ///< its (u, v) slot in the caller's array
    double best = 0;                   ///< smallest squared distance found so far
};

/// A uniform grid of cells over the box of the boundary points.
struct PointGrid {
    base::Vec3 low, high;
    std::array<GridPoint*, point_grid_cells> cells{}; ///< cell (i, j, k) at i + (j + k·ny)·nx
    base::Vec3 cell_size;
    int16_t nx = 1, ny = 1, nz = 1;
};

/// Stores the box, chooses cell counts in proportion to the extents (product at most 512, every
/// count at least 1; an axis under 1% of the diagonal counts as 1% of it) and empties the cells.
void ViewPointGridInit(PointGrid& grid, const base::Vec3& low, const base::Vec3& high);

/// Cell index of a coordinate along one axis, clamped to the grid.
int16_t ViewPointGridCellX(const PointGrid& grid, double c);
int16_t ViewPointGridCellY(const PointGrid& grid, double c);
int16_t ViewPointGridCellZ(const PointGrid& grid, double c);
int16_t ViewPointGridIndex(const PointGrid& grid, int i, int j, int k);

/// True when the box [low, high] meets the grid's box (closed on all three axes).
bool ViewPointGridOverlaps(const PointGrid& grid, const base::Vec3& low, const base::Vec3& high);

/// Projects the grid's points onto the leaves of the patch whose edges are given as bottom, top,
/// right and left edge roots, with its four corners.
void ViewSubdivProjectPoints(const SubdivPatch* patch, const std::array<SubdivEdge*, 4>& edges,
                             const SubdivPoint& c00, const SubdivPoint& c10, const SubdivPoint& c01,
                             const SubdivPoint& c11, PointGrid& grid);

/// Finds the normalised parameters of every boundary point on the surface whose subdivision tree
/// is built in sd. The loops hold counts[i] points each, one loop after the other in model; params
/// holds as many (u, v) pairs and is written for every point that some leaf brings closer than the
/// squared diagonal of the points' box (others keep what they held). Returns false only when the
/// point records cannot be allocated, and then writes nothing.
bool ViewSubdivFindParams(ViewSubdiv& sd, int32_t loop_count, const int32_t* counts, const base::Vec3* model,
                          base::Vec2* params);

} // namespace vhl

// Meshing of the patch subdivision into triangle strips.
//
// Whole leaves are assembled into long strips running through rows or columns of leaves (bands);
// a leaf next to a split neighbour is written as a fan around the neighbour's middle sample, so the
// mesh has no cracks at T-junctions. Leaves that trimming runs pass through are triangulated inside
// the loops and their vertices interpolated from the leaf's corners and edge middles. In positions-
// only output with creases, each smooth stretch between creases is written as a face of its own.
#pragma once

#include "vhl/subdiv.hpp"
#include "vhl/view_context.hpp"

namespace vhl {

/// Writes the mesh of the subdivision built (and trimmed) for the context's surface. Context type 1
/// gets the surface's silhouette and outline lines instead. Nothing is written without a tree.
void ViewPatchMesh(ViewSubdiv& sd, VIEWCONTEXT* ctx);

/// Line output of the subdivision (context type 1): the lines of the tessellation along which the
/// surface turns from facing the viewer to facing away, and the outline of an open surface, cut to
/// the inside of the trimming loops and joined into polylines.
void ViewPatchLines(ViewSubdiv& sd, VIEWCONTEXT* ctx);

} // namespace vhl

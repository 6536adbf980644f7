// Placement: the functions the element loader hands geometry to, which build display objects.
//
// Each takes the element's symbology (head), its geometry as doubles in design units relative to the
// model's origin, and the element's identity (tail). It validates the geometry (a box that is not
// finite places nothing), creates the object, links it into its element and file, gives it its
// symbology and membership, computes its range and files it in the octree.
#pragma once

#include <span>

#include "pn/model/display_object.hpp"
#include "rdzeps/rdzeps_placement.hpp"

void place_proj_arc(const zeps_place_head& head, const zeps_conic& first, const zeps_conic& second,
                    const zeps_place_tail& tail);
void place_rev_line(const zeps_place_head& head, const base::Vec3& start, const base::Vec3& end,
                    const zeps_conic& axis, const zeps_place_tail& tail);
void place_rev_arc(const zeps_place_head& head, const zeps_conic& profile, const zeps_conic& axis,
                   const zeps_place_tail& tail);
void place_proj_lstring(const zeps_place_head& head, std::span<const base::Vec3> first,
                        std::span<const base::Vec3> second, const zeps_place_tail& tail);
void place_ellipse(const zeps_place_head& head, const zeps_conic& ellipse, const zeps_place_tail& tail);
/// A closed polygon; a repeated last vertex is dropped. Over 101 vertices it is kept whole as a
/// complex shape.
void place_shape(const zeps_place_head& head, std::span<const base::Vec3> vertices,
                 const zeps_place_tail& tail);
void place_facet(const zeps_place_head& head, const zeps_facet_args& facet, const zeps_place_tail& tail);
/// A polyface mesh: its corners kept once, its triangles placed in runs of FACETs that share them
/// (mesh_facet_object). A triangle with a corner outside the mesh, or whose point or normal is not
/// finite, is not placed. False, with nothing placed, for a mesh of no corners.
bool place_mesh(const zeps_place_head& head, const zeps_mesh_args& mesh,
                std::span<const zeps_mesh_triangle> triangles, const zeps_place_tail& tail);
/// Entries with code letters; a shape of points only (and at most a final 'd') becomes a SHAPE.
void place_cshape(const zeps_place_head& head, std::span<const base::Vec3> entries,
                  std::span<const char> codes, const zeps_place_tail& tail);
void place_bsurf(const zeps_place_head& head, const zeps_bsurf_args& surface, const zeps_place_tail& tail);
void place_text(const zeps_place_head& head, const zeps_text_args& text, const zeps_place_tail& tail);

/// Registers every placement function with the loader's slots.
void placement_register();

/// Near: the ratio min(|x|, |y|) / max(|x|, |y|) (1 when equal) is above 0.999.
bool values_near(double x, double y);

// Shaded geometry that belongs to no display object: the circles, quadrilaterals and filled outlines
// of tags and annotations. The caller sets the state (set_gl_material) before the last two.
#pragma once

#include <array>
#include <span>

#include "base/vec.hpp"
#include "pn/shapes/view_record.hpp"

struct symbology_record;
struct dset_membership;

/// A filled ellipse facing the viewer, drawn as the ellipse objects are (nothing when too small).
void ellipse_draw_shaded_at(const view_record& view, const base::Vec3& centre, const base::Vec3& axis_u,
                            const base::Vec3& axis_v, double radius_u, double radius_v, symbology_record& sym,
                            dset_membership* membership);
/// Four points taken as a strip (first, second, fourth, third corner) with the normal made unit.
void draw_quad_shaded(const view_record& view, const std::array<base::Vec3f, 4>& points,
                      const base::Vec3f& normal);
/// One closed planar outline, concave allowed, filled with the normal made unit.
void draw_polygon_filled(const view_record& view, std::span<const base::Vec3f> points,
                         const base::Vec3f& normal);

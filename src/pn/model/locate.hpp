// Exact ray tests of display objects.
//
// The default test tessellates the object through the calling thread's facet context and tests the
// ray against every triangle; facets and text have tests of their own. Hits behind the ray's origin
// count (with a negative distance); only a view's near clipping distance rejects them.
#pragma once

#include <array>

#include "pn/model/display_object.hpp"

void locate_default(display_object& object, const pick_ray& ray, hit_list& hits, const view_record& view,
                    bool one_per_element);
void facet_locate(display_object& object, const pick_ray& ray, hit_list& hits, const view_record& view,
                  bool one_per_element);
void text_locate(display_object& object, const pick_ray& ray, hit_list& hits, const view_record& view,
                 bool one_per_element);

/// What the programming interface tells of an annotation: whether it is visible in the main view,
/// and then the four corners of its symbol square facing that view.
struct annotation_projection {
    bool visible = false;
    std::array<base::Vec3, 4> corners{};
};

/// The ray test of an annotation: its symbol square in the plane facing the main view, whose viewing
/// direction is `main_view_direction`. Called by the programming interface, not through the tables.
void annotation_ray_hit(display_object& object, const pick_ray& ray, hit_list& hits, const view_record& view,
                        bool one_per_element, const annotation_projection& projection,
                        const base::Vec3& main_view_direction);

/// Puts back what a ray test in progress changed (the context's end-of-segment function and the
/// drawing switches); called after a fault was caught inside one.
void locate_recover();

/// The ray test of one polygon (3 or 4 corners) with plane normal n: true with the ray parameter t of
/// the hit. A ray parallel to the plane misses.
bool ray_polygon_hit(const pick_ray& ray, std::span<const base::Vec3> corners, const base::Vec3& n,
                     double& t);

/// The ray in the object's stored coordinates: mapped by the inverse move when its display set is moved.
pick_ray ray_in_object(const display_object& object, const pick_ray& ray);

/// The triangle of a FACET that a hit found on it lies on: the one nearest the hit point, taken back
/// into the object's stored coordinates when its display set is moved.
std::size_t facet_nearest(const display_object& object, const base::Vec3& hit);

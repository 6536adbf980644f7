// The per-type routines of the range and tessellate tables (the locate routines are in locate.hpp).
#pragma once

#include "pn/model/display_object.hpp"

void ellipse_range(const display_object&, base::Vec3f& low, base::Vec3f& high, const move_matrix*);
void proj_arc_range(const display_object&, base::Vec3f& low, base::Vec3f& high, const move_matrix*);
void rev_arc_range(const display_object&, base::Vec3f& low, base::Vec3f& high, const move_matrix*);
void proj_lstr_range(const display_object&, base::Vec3f& low, base::Vec3f& high, const move_matrix*);
void shape_range(const display_object&, base::Vec3f& low, base::Vec3f& high, const move_matrix*);
void facet_range(const display_object&, base::Vec3f& low, base::Vec3f& high, const move_matrix*);
void cshape_range(const display_object&, base::Vec3f& low, base::Vec3f& high, const move_matrix*);
void bsurf_range(const display_object&, base::Vec3f& low, base::Vec3f& high, const move_matrix*);
void text_range(const display_object&, base::Vec3f& low, base::Vec3f& high, const move_matrix*);

void ellipse_tessellate(display_object&);
void proj_arc_tessellate(display_object&);
void rev_arc_tessellate(display_object&);
void proj_lstr_tessellate(display_object&);
void shape_tessellate(display_object&);
void cshape_tessellate(display_object&);
void bsurf_tessellate(display_object&);

/// The 37 points of one section of a projected arc (its centre alone when both radii are 0).
int proj_arc_points(const arc_section& section, const move_matrix* transform,
                    std::array<base::Vec3f, 37>& points);

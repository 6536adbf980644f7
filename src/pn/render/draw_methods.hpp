// The draw methods of the display objects: shaded and wireframe, one per object type, and the
// line helpers that tags, annotations and the range debugger draw with.
//
// A method takes the object and the view being drawn, sets the object's state through
// gl_object_state and sends its geometry to the calling thread's recording context. Geometry is built
// in the object's own coordinates; a display set's move reaches the picture through the model-view
// matrix. Curves are cut by segment_count, so that every chord stays within half a pixel.
#pragma once

#include <span>

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"

struct symbology_record;
struct dset_membership;

// Shaded round primitives: the filled ellipse, and the half of a pipe or cone facing the eye.
void ellipse_draw_shaded(display_object& object, const view_record& view);
void pipe_draw_shaded(display_object& object, const view_record& view);
void cone_draw_shaded(display_object& object, const view_record& view);
void proj_arc_draw_shaded(display_object& object, const view_record& view);
// Shaded revolved primitives: the elbow as its facing half, the revolved arc in full.
void elbow_draw_shaded(display_object& object, const view_record& view);
void rev_arc_draw_shaded(display_object& object, const view_record& view);
// Shaded flat objects. Stored normals are turned towards the eye and written back.
void proj_lstr_draw_shaded(display_object& object, const view_record& view);
void shape_draw_shaded(display_object& object, const view_record& view);
void facet_draw_shaded(display_object& object, const view_record& view);
void cshape_draw_shaded(display_object& object, const view_record& view);
/// A B-spline surface through the view's facet context.
void bsurf_draw_shaded(display_object& object, const view_record& view);
/// Text is drawn as its strokes also in shaded views.
void text_draw_shaded(display_object& object, const view_record& view);

// Wireframe methods.
void ellipse_draw_wire(display_object& object, const view_record& view);
void proj_arc_draw_wire(display_object& object, const view_record& view);
void rev_arc_draw_wire(display_object& object, const view_record& view);
void proj_lstr_draw_wire(display_object& object, const view_record& view);
void shape_draw_wire(display_object& object, const view_record& view);
void facet_draw_wire(display_object& object, const view_record& view);
void cshape_draw_wire(display_object& object, const view_record& view);
void bsurf_draw_wire(display_object& object, const view_record& view);
void text_draw_wire(display_object& object, const view_record& view);

/// One polyline of a wire method: overlay lines while the view highlights in mode 1, both eyes'
/// front buffers in mode 2, else a line strip in the current state. The membership may be null.
void wire_output(const view_record& view, std::span<const base::Vec3f> points,
                 const dset_membership* membership);
/// A line or polyline without a move (tags, annotations, stroke text).
void draw_line_wire(const view_record& view, const std::array<base::Vec3f, 2>& points);
void draw_polyline_wire(const view_record& view, std::span<const base::Vec3f> points);
/// The twelve edges of an object's range box.
void draw_range_box(display_object& object, const view_record& view);
/// An ellipse that is no display object (tag circles), in the given symbology.
void ellipse_draw_wire_at(const view_record& view, const base::Vec3& centre, const base::Vec3& axis_u,
                          const base::Vec3& axis_v, double radius_u, double radius_v, symbology_record& sym,
                          dset_membership* membership);
/// Text strokes through draw_polyline_wire.
void stroke_text_draw(const view_record& view, const base::Vec3& origin, const base::Vec3& x_dir,
                      const base::Vec3& y_dir, double char_width, double char_height, std::string_view text);

/// One triangle strip with one normal (the triangulator's strip callback).
void emit_triangle_strip(std::span<const base::Vec3f> strip, const base::Vec3f& normal);

/// The routines of this module for the model's operation tables.
object_draw_routines render_draw_routines();

// Shaded B-spline surfaces and text, and the shaded helpers of tags and annotations.
#include "pn/model/object_routines.hpp"
#include "pn/render/draw_common.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/draw_shapes.hpp"
#include "pn/render/facet_output.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/shapes/tessellate.hpp"
#include "pn/shapes/triangulate.hpp"
#include "vhl/bspline_surface.hpp"

using base::Vec3f;
using namespace draw_detail;

namespace {
/// Objects' worth of abort polling a B-spline surface counts for.
constexpr int surface_poll_work = 1000;
} // namespace

// The material decides the path. A skipped object returns before it adds poll work, a material
// asking for tessellation goes through bsurf_tessellate, and otherwise the library facets the
// surface straight into this thread's facet context. That last path needs both a surface and a
// context, and draws nothing when either is null.
void bsurf_draw_shaded(display_object& object, const view_record& view) {
    auto& b = static_cast<bsurf_object&>(object);
    const material_result r = set_gl_material(view, symbology_of(object), object.membership, false);
    if (r == material_result::skip) return;
    draw_pass().poll_work += surface_poll_work;
    if (r == material_result::tessellate) return tessellate_for_view(view, object, bsurf_tessellate);
    if (!b.surface || !thread_facet_context()) return;
    tessellate_for_view(view, object, [](display_object& o) {
        viewGBspSurface(thread_facet_context(), static_cast<bsurf_object&>(o).surface);
    });
}

void text_draw_shaded(display_object& object, const view_record& view) {
    auto& t = static_cast<text_object&>(object);
    set_gl_colour(view, symbology_of(object), object.membership);
    wire_membership_scope scope(object.membership);
    stroke_text_draw(view, t.origin, t.x_dir, t.y_dir, t.char_width, t.char_height, t.characters());
}

void ellipse_draw_shaded_at(const view_record& view, const base::Vec3& centre, const base::Vec3& axis_u,
                            const base::Vec3& axis_v, double radius_u, double radius_v, symbology_record& sym,
                            dset_membership* membership) {
    // A temporary ellipse lets callers without an object of their own share ellipse_draw_shaded.
    // Its normal is set after set_ellipse_at, from the view's sight direction and not from the two
    // axes.
    ellipse_object e;
    set_ellipse_at(e, centre, axis_u, axis_v, radius_u, radius_v, sym, membership);
    e.g.normal = normalized(view.sight_f);
    ellipse_draw_shaded(e, view);
}

// The points are taken in strip order, so the corners run zigzag and not round the outline. The
// normal may have any non-zero length, since it is normalized here.
void draw_quad_shaded(const view_record&, const std::array<Vec3f, 4>& points, const Vec3f& normal) {
    emit_triangle_strip(points, normalized(normal));
}

void draw_polygon_filled(const view_record&, std::span<const Vec3f> points, const Vec3f& normal) {
    if (points.size() < 3) return;
    // The polygon is a single contour, so the size list has one entry: five points give {5}.
    const int sizes[1] = {int(points.size())};
    triangulate_polygon(sizes, points, normalized(normal), emit_triangle_strip);
}

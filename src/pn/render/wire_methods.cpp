// Wireframe methods: outlines, silhouettes and meshes as line strips, and the line helpers.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "pn/render/draw_common.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/facet_output.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/shapes/stroke_font.hpp"
#include "pn/shapes/strokers.hpp"
#include "pn/shapes/tessellate.hpp"
#include "vhl/bspline_surface.hpp"
#include "vhl/view_context.hpp"

using base::Vec3f;
using namespace draw_detail;

namespace {

// Handed to the overlay hook with each strip; the two GL branches of wire_output do not use it.
constexpr std::uint32_t highlight_colour = 0xffffff;
/// Sweeps up to this are open arcs: their ends are joined by lines.
constexpr float open_sweep_max = 1.999f * std::numbers::pi_v<float>;
/// Revolved arcs whose path radii differ by less than this ratio are drawn as circular.
constexpr double circular_path_ratio = 0.999;
/// Objects' worth of abort polling a B-spline surface counts for.
constexpr int surface_poll_work = 1000;

// Expects at least one point; wire_output turns an empty span away before it gets here.
void line_strip(std::span<const Vec3f> points) {
    auto& rec = gl();
    rec.begin(platform::gl_primitive::line_strip);
    for (const Vec3f& p : points)
        rec.vertex(p.x, p.y, p.z);
    rec.end();
}

void wire_line(const view_record& view, const Vec3f& a, const Vec3f& b, const dset_membership* membership) {
    const std::array<Vec3f, 2> line{a, b};
    wire_output(view, line, membership);
}

} // namespace

// Every outline in these methods ends here, so the highlight mode is looked at in one place. In
// overlay mode the points go to the hook with the object's move, or null when there is none, and
// nothing is recorded for GL; with the hook unset, nothing is drawn at all.
void wire_output(const view_record& view, std::span<const Vec3f> points, const dset_membership* membership) {
    if (points.empty()) return;
    if (view.highlighting == view_highlight::overlay_lines) {
        const dset_move* move = membership_move(membership);
        if (const auto& overlay = render_draw_hooks_table().overlay_polyline)
            overlay(view, points, highlight_colour, move ? &move->transform : nullptr);
        return;
    }
    if (view.highlighting == view_highlight::gl) {
        set_gl_highlight_state(view, 0, membership);
        line_strip(points);
        set_gl_highlight_state(view, 1, membership);
    }
    line_strip(points);
}

void draw_line_wire(const view_record& view, const std::array<Vec3f, 2>& points) {
    wire_output(view, points, nullptr);
}

void draw_polyline_wire(const view_record& view, std::span<const Vec3f> points) {
    wire_output(view, points, nullptr);
}

void ellipse_draw_wire(display_object& object, const view_record& view) {
    auto& e = static_cast<ellipse_object&>(object).g;
    std::array<Vec3f, ellipse_stroke_max> points;
    const int count = ellipse_stroke(e, &view, membership_move(object.membership), points);
    // Leaving before the colour call means an ellipse with no stroked point changes no drawing
    // state.
    if (count < 1) return;
    set_gl_colour(view, symbology_of(object), object.membership);
    wire_output(view, std::span(points).first(std::size_t(count)), object.membership);
}

// Draws an ellipse given by its values alone: they fill an object on the stack, which then takes
// the same path as a stored ellipse.
void ellipse_draw_wire_at(const view_record& view, const base::Vec3& centre, const base::Vec3& axis_u,
                          const base::Vec3& axis_v, double radius_u, double radius_v, symbology_record& sym,
                          dset_membership* membership) {
    ellipse_object e;
    set_ellipse_at(e, centre, axis_u, axis_v, radius_u, radius_v, sym, membership);
    ellipse_draw_wire(e, view);
}

void proj_arc_draw_wire(display_object& object, const view_record& view) {
    const proj_arc_geometry g = proj_arc_of(object);
    const dset_membership* membership = object.membership;
    set_gl_colour(view, symbology_of(object), membership);
    const dset_move* move = membership_move(membership);
    // Both ends are stroked with the same view and move, so their results can be joined by
    // position: first point to first, last to last, silhouette a to a and b to b.
    arc_stroke_result base, top;
    arc_stroke_silhouette(&view, g.base(), move, base);
    arc_stroke_silhouette(&view, g.top(), move, top);
    // A strip needs two points. An end with a single point draws none here but can still take part
    // in the joining lines below.
    if (base.count > 1) wire_output(view, std::span(base.points).first(std::size_t(base.count)), membership);
    if (top.count > 1) wire_output(view, std::span(top.points).first(std::size_t(top.count)), membership);
    // One open end is enough to draw the side lines. The limit is 359.82 degrees: a sweep of 359.7
    // counts as open, one of 359.9 as a full turn whose ends need no line. The absolute value lets
    // a negative sweep be judged the same way.
    const bool open = std::fabs(g.base_sweep) <= open_sweep_max || std::fabs(g.top_sweep) <= open_sweep_max;
    if (open && base.count > 0 && top.count > 0) {
        wire_line(view, base.points[0], top.points[0], membership);
        wire_line(view, base.points[std::size_t(base.count - 1)], top.points[std::size_t(top.count - 1)],
                  membership);
    }
    // A silhouette line runs from one end to the other, so it needs the tangent points of both.
    if (base.silhouette_found && top.silhouette_found) {
        wire_line(view, base.silhouette_a, top.silhouette_a, membership);
        wire_line(view, base.silhouette_b, top.silhouette_b, membership);
    }
}

void rev_arc_draw_wire(display_object& object, const view_record& view) {
    auto& g = static_cast<rev_arc_object&>(object).g;
    const float ru = std::fabs(g.rev_radius_u), rv = std::fabs(g.rev_radius_v);
    const float larger = std::max(ru, rv);
    // Equal radii are answered first, which also keeps two zero radii from dividing zero by zero.
    // Radii of 99.95 and 100 give 0.9995 and take the circular stroker; 99.8 and 100 give 0.998
    // and take the general one.
    const float ratio = ru == rv ? 1.0f : std::min(ru, rv) / larger;
    const dset_membership* membership = object.membership;
    // The colour is set with the first line, so an arc too small for any chord touches no state.
    struct wire_target {
        const view_record& view;
        const display_object& object;
        bool colour_set = false;
    } target{view, object};
    // One captured pointer keeps the sink free of allocation.
    const polyline_sink sink = [t = &target](std::span<const Vec3f> points) {
        if (!t->colour_set) {
            set_gl_colour(t->view, symbology_of(t->object), t->object.membership);
            t->colour_set = true;
        }
        wire_output(t->view, points, t->object.membership);
    };
    const dset_move* move = membership_move(membership);
    if (double(ratio) > circular_path_ratio)
        rev_arc_stroke_circular(g, &view, move, &sink, nullptr);
    else
        rev_arc_stroke(g, &view, move, &sink, nullptr);
}

void proj_lstr_draw_wire(display_object& object, const view_record& view) {
    auto& p = static_cast<proj_lstr_object&>(object);
    if (p.point_count < 2) return;
    const Vec3f* points = p.points();
    set_gl_colour(view, symbology_of(object), object.membership);
    wire_output(view, {points, 2}, object.membership);
    // The strip leaves out its edge from point 2j to 2j + 1, which the first line or the strip
    // before has already drawn. Halving the count drops an odd last point.
    for (std::ptrdiff_t j = 0; j + 1 < std::ptrdiff_t(p.point_count) / 2; ++j) {
        const std::array<Vec3f, 4> quad{points[2 * j], points[2 * j + 2], points[2 * j + 3],
                                        points[2 * j + 1]};
        wire_output(view, quad, object.membership);
    }
}

void shape_draw_wire(display_object& object, const view_record& view) {
    auto& s = static_cast<shape_object&>(object);
    if (s.vertex_count == 0) return;
    set_gl_colour(view, symbology_of(object), object.membership);
    // One slot more than the largest shape, for the repeated first point; n is cut to the same
    // limit, so outline[n] stays inside the array.
    std::array<Vec3f, shape_vertex_max + 1> outline;
    const std::size_t n = std::min<std::size_t>(s.vertex_count, shape_vertex_max);
    shape_outline({s.vertices(), n}, s.convex != 0, std::span(outline).first(n));
    // A line strip does not close itself, so the first point is added again at the end.
    outline[n] = outline[0];
    wire_output(view, std::span(outline).first(n + 1), object.membership);
}

void facet_draw_wire(display_object& object, const view_record& view) {
    set_gl_colour(view, symbology_of(object), object.membership);
    // Each triangle is its own closed loop of four points, so an edge shared by two facets is
    // drawn with both.
    for (std::size_t i = 0, n = facet_count_of(object); i < n; ++i) {
        const std::array<Vec3f, 3> v = facet_vertices_of(object, i);
        const std::array<Vec3f, 4> loop{v[0], v[1], v[2], v[0]};
        wire_output(view, loop, object.membership);
    }
}

void cshape_draw_wire(display_object& object, const view_record& view) {
    auto& c = static_cast<cshape_object&>(object);
    if (!c.entries || !c.codes || c.entry_count <= 0) return;
    set_gl_colour(view, symbology_of(object), object.membership);
    // Scratch kept per thread, so that its storage is reused from one shape to the next and is not
    // shared between threads drawing at once.
    thread_local std::vector<int> sizes;
    thread_local std::vector<Vec3f> points;
    complex_shape_loops(c, &view, sizes, points);
    // The loops lie end to end in points, and sizes tells them apart. Sizes 5, 0 and 4 give points
    // 0 to 4, nothing, then points 5 to 8.
    std::size_t first = 0;
    for (int size : sizes) {
        if (size > 0)
            wire_output(view, std::span(points).subspan(first, std::size_t(size)), object.membership);
        first += std::size_t(size);
    }
}

void bsurf_draw_wire(display_object& object, const view_record& view) {
    auto& b = static_cast<bsurf_object&>(object);
    set_gl_colour(view, symbology_of(object), object.membership);
    // Counted before the checks below, so a surface that cannot be drawn adds to the poll work
    // too.
    draw_pass().poll_work += surface_poll_work;
    VIEWCONTEXT* ctx = thread_facet_context();
    if (!ctx || !b.surface) return;
    // The surface's lines come back through facet_eos in line mode, with the object's move.
    ViewModifyContext(ctx, 0);
    // The surface's lines arrive by callback without the object, so its membership is put in force
    // for as long as this scope lives.
    wire_membership_scope scope(object.membership);
    // The lambda captures nothing and so asks for the thread's context again instead of using ctx.
    tessellate_for_view(view, object, [](display_object& o) {
        viewGBspSurface(thread_facet_context(), static_cast<bsurf_object&>(o).surface);
    });
    ViewModifyContext(ctx, 3);
}

void text_draw_wire(display_object& object, const view_record& view) {
    auto& t = static_cast<text_object&>(object);
    set_gl_colour(view, symbology_of(object), object.membership);
    // stroke_text_draw takes no membership argument and reads the one in force, so the scope must
    // be open before the call.
    wire_membership_scope scope(object.membership);
    stroke_text_draw(view, t.origin, t.x_dir, t.y_dir, t.char_width, t.char_height, t.characters());
}

void stroke_text_draw(const view_record& view, const base::Vec3& origin, const base::Vec3& x_dir,
                      const base::Vec3& y_dir, double char_width, double char_height, std::string_view text) {
    // Read once, before any line is drawn, and passed on with every stroke. A caller that wants
    // the text to follow an object's move opens a wire_membership_scope first.
    const dset_membership* membership = wire_membership();
    stroke_text_lines(origin, x_dir, y_dir, char_width, char_height, text,
                      [&](std::span<const Vec3f> points) { wire_output(view, points, membership); });
}

// Twelve edges: a closed loop of four at the low z, another at the high z, then four uprights. No
// colour is set, so the box takes the current one, and no membership is passed, so no move goes
// with it.
void draw_range_box(display_object& object, const view_record& view) {
    const Vec3f l = object.low, h = object.high;
    for (float z : {l.z, h.z}) {
        const std::array<Vec3f, 5> loop{Vec3f{l.x, l.y, z}, Vec3f{h.x, l.y, z}, Vec3f{h.x, h.y, z},
                                        Vec3f{l.x, h.y, z}, Vec3f{l.x, l.y, z}};
        wire_output(view, loop, nullptr);
    }
    for (const auto& [x, y] : {std::pair{l.x, l.y}, {h.x, l.y}, {h.x, h.y}, {l.x, h.y}})
        wire_line(view, {x, y, l.z}, {x, y, h.z}, nullptr);
}

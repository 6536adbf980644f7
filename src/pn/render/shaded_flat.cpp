// Shaded projected line strings, shapes, facets and complex shapes, and the strips that the
// tessellation library and the triangulator hand back.
#include <algorithm>
#include <vector>

#include "pn/model/object_routines.hpp"
#include "pn/render/draw_common.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/facet_output.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/shapes/strokers.hpp"
#include "pn/shapes/triangulate.hpp"

using base::Vec3f;
using namespace draw_detail;

void emit_triangle_strip(std::span<const Vec3f> strip, const Vec3f& normal) {
    auto& rec = gl();
    rec.begin(platform::gl_primitive::triangle_strip);
    rec.normal(normal.x, normal.y, normal.z);
    for (const Vec3f& v : strip)
        rec.vertex(v.x, v.y, v.z);
    rec.end();
}

void proj_lstr_draw_shaded(display_object& object, const view_record& view) {
    auto& p = static_cast<proj_lstr_object&>(object);
    const material_result r = set_gl_material(view, symbology_of(object), object.membership, true);
    if (r == material_result::tessellate) return tessellate_for_view(view, object, proj_lstr_tessellate);
    if (r != material_result::draw) return;
    const Vec3f* points = p.points();
    Vec3f* normals = p.normals();
    for (std::ptrdiff_t j = 0; 2 * j < std::ptrdiff_t(p.point_count) - 2; ++j) {
        Vec3f& normal = normals[j];
        turn_towards(normal, view.eye_f, points[2 * j]);
        emit_triangle_strip({points + 2 * j, 4}, normal);
    }
}

void shape_draw_shaded(display_object& object, const view_record& view) {
    auto& s = static_cast<shape_object&>(object);
    const material_result r = set_gl_material(view, symbology_of(object), object.membership, true);
    if (r == material_result::tessellate) return tessellate_for_view(view, object, shape_tessellate);
    if (r != material_result::draw || s.vertex_count == 0) return;
    const Vec3f* vertices = s.vertices();
    turn_towards(s.normal, view.eye_f, vertices[0]);
    if (s.convex) return emit_triangle_strip({vertices, s.vertex_count}, s.normal);
    const shape_strip_view strips = s.strip_view();
    std::size_t place = 0;
    auto& rec = gl();
    for (std::size_t i = 0; i < strips.count(); ++i) {
        rec.begin(platform::gl_primitive::triangle_strip);
        rec.normal(s.normal.x, s.normal.y, s.normal.z);
        for (const std::size_t end = place + strips.point_count(i); place != end; ++place) {
            const Vec3f& v = vertices[strips.place(place)];
            rec.vertex(v.x, v.y, v.z);
        }
        rec.end();
    }
}

void facet_draw_shaded(display_object& object, const view_record& view) {
    const material_result r = set_gl_material(view, symbology_of(object), object.membership, false);
    if (r == material_result::skip) return;
    // Texture coordinates repeat every repeat_u, repeat_v design units across the facet set; without
    // a usable texture (hidden-line collection) the corners carry their coordinates unscaled.
    const std::size_t count = facet_count_of(object);
    float scale_u = 1, scale_v = 1;
    const bool with_coordinates = r == material_result::tessellate;
    if (with_coordinates) {
        const symbology_record& sym = effective_symbology(symbology_of(object), object.membership);
        const facet_geometry f = facet_of(object, 0);
        texture_use texture;
        if (sym.texture && render_draw_hooks_table().texture &&
            render_draw_hooks_table().texture(*sym.texture, texture)) {
            if (texture.repeat_u != 0) scale_u = float(f.extent_x / texture.repeat_u);
            if (texture.repeat_v != 0) scale_v = float(f.extent_y / texture.repeat_v);
        }
    }
    auto& rec = gl();
    for (std::size_t n = 0; n < count; ++n) {
        const facet_geometry f = facet_of(object, n);
        if (facet_to_hidden_lines(object, f.vertices)) continue;
        // A facet's normals follow the order in which its file lists the corners, so a surface seen
        // from the side they turn away from would be lit from behind and show black: it is lit from
        // the side the eye is on, as the other flat objects are, its normals kept as they are stored.
        const Vec3f sum = f.normals[0] + f.normals[1] + f.normals[2];
        const float side = dot(sum, view.eye_f - f.vertices[0]) < 0 ? -1.0f : 1.0f;
        rec.begin(platform::gl_primitive::triangles);
        for (std::size_t i = 0; i < 3; ++i) {
            if (with_coordinates) rec.tex_coord(f.s[i] * scale_u, f.t[i] * scale_v);
            send(rec, f.normals[i] * side, f.vertices[i]);
        }
        rec.end();
    }
}

namespace {

/// The loops of a complex shape with room for every point and any number of loops. Each loop is
/// built on its own, in a buffer large enough that no arc is coarsened to fit.
struct grown_loops {
    std::vector<int> sizes;
    std::vector<Vec3f> points;
    cshape_loops scratch;
};

/// Points a stroked arc can add at most.
constexpr int arc_points_max = segment_count_max + 1;

void build_grown_loops(const cshape_view& shape, const view_record* view, const dset_move* move,
                       grown_loops& out) {
    out.sizes.clear();
    out.points.clear();
    const std::size_t count = std::min(shape.entries.size(), shape.codes.size());
    std::size_t begin = 0;
    while (begin < count) {
        std::size_t end = begin + 1;
        while (end < count && shape.codes[end] != cshape_code::new_loop)
            ++end;
        std::int64_t room = 2;
        for (std::size_t k = begin; k < end; ++k)
            room += shape.codes[k] == cshape_code::arc ? arc_points_max : 1;
        const cshape_view one{shape.entries.subspan(begin, end - begin),
                              shape.codes.subspan(begin, end - begin)};
        cshape_build_loops(one, view, move, int(std::min<std::int64_t>(room, INT32_MAX)), out.scratch);
        for (int l = 0; l < out.scratch.loop_count; ++l) {
            const auto first = out.scratch.points.begin() + out.scratch.starts[std::size_t(l)];
            out.points.insert(out.points.end(), first, first + out.scratch.sizes[std::size_t(l)]);
            out.sizes.push_back(out.scratch.sizes[std::size_t(l)]);
        }
        begin = end;
    }
}

grown_loops& thread_loops() {
    thread_local grown_loops loops;
    return loops;
}

} // namespace

void complex_shape_loops(const cshape_object& shape, const view_record* view, std::vector<int>& sizes,
                         std::vector<Vec3f>& points) {
    grown_loops& loops = thread_loops();
    build_grown_loops(shape.view(), view, membership_move(shape.membership), loops);
    sizes.swap(loops.sizes);
    points.swap(loops.points);
}

void cshape_draw_shaded(display_object& object, const view_record& view) {
    auto& c = static_cast<cshape_object&>(object);
    const material_result r = set_gl_material(view, symbology_of(object), object.membership, true);
    if (r == material_result::tessellate) return tessellate_for_view(view, object, cshape_tessellate);
    if (r != material_result::draw || !c.entries || !c.codes || c.entry_count <= 0) return;
    grown_loops& loops = thread_loops();
    build_grown_loops(c.view(), &view, membership_move(object.membership), loops);
    if (loops.sizes.empty()) return;
    turn_towards(c.normal, view.eye_f, loops.points[0]);
    triangulate_polygon(loops.sizes, loops.points, c.normal, emit_triangle_strip);
}

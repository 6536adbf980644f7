/*
 * Turns the strips that the tessellation library leaves in the thread's facet buffer into recorder
 * calls, and passes single facets to the hidden-line collection. A tessellate method runs inside
 * tessellate_for_view, which names the view; facet_eos then reads that view and the buffer for
 * each finished strip. The view and the line membership are kept per thread, so threads can draw
 * different views at the same time.
 */
#include "pn/render/facet_output.hpp"

#include "pn/render/draw_common.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/shapes/tessellate.hpp"
#include "vhl/view_context.hpp"

using base::Vec3f;
using namespace draw_detail;

namespace {

// Null outside tessellate_for_view; facet_eos drops a strip that arrives then, since it has no eye
// to turn normals to.
thread_local const view_record* drawn_view = nullptr;
thread_local const dset_membership* line_membership = nullptr;

/// Normalises a normal in the buffer and turns it towards the eye seen from `point`.
Vec3f facing_normal(float* n, const Vec3f& eye, const float* point) {
    Vec3f v = normalized(Vec3f{n[0], n[1], n[2]});
    turn_towards(v, eye, Vec3f{point[0], point[1], point[2]});
    n[0] = v.x;
    n[1] = v.y;
    n[2] = v.z;
    return v;
}

void draw_line_mode(const view_record& view, const float* buffer, int vertex_count) {
    // Kept between calls so that its storage is reused from strip to strip.
    thread_local std::vector<Vec3f> points;
    points.resize(std::size_t(vertex_count));
    for (int i = 0; i < vertex_count; ++i)
        points[std::size_t(i)] = {buffer[3 * std::ptrdiff_t(i)], buffer[3 * std::ptrdiff_t(i) + 1],
                                  buffer[3 * std::ptrdiff_t(i) + 2]};
    wire_output(view, points, line_membership);
}

} // namespace

VIEWCONTEXT* thread_facet_context() {
    return tessellation_thread().facet_context;
}

const dset_membership* wire_membership() {
    return line_membership;
}

wire_membership_scope::wire_membership_scope(const dset_membership* membership) : saved(line_membership) {
    // The former membership comes back in the destructor, so scopes can nest and must end in
    // reverse order on the thread that opened them.
    line_membership = membership;
}
wire_membership_scope::~wire_membership_scope() {
    line_membership = saved;
}

bool hidden_line_collecting() {
    // Both conditions count: the mode is global, but only a thread with a hidden-line context of
    // its own can feed the collection.
    return tessellation_globals().hidden_line_mode && tessellation_thread().hidden_line_context != nullptr;
}

void tessellate_for_view(const view_record& view, display_object& object, void (*method)(display_object&)) {
    // The former view is put back rather than null, so a nested call leaves the outer view in
    // force.
    const view_record* saved = drawn_view;
    drawn_view = &view;
    method(object);
    drawn_view = saved;
}

void facet_eos(VIEWCONTEXT*, std::int32_t, std::int32_t vertex_count, std::int32_t flags, void*) {
    draw_thread_state& state = draw_state();
    const view_record* view = drawn_view;
    if (!view || !state.gl || vertex_count <= 0) return;
    float* buffer = state.facet_buffer.data();
    const bool textured = (flags & EOS_TEXTURE) != 0;
    const int uv = textured ? 2 : 0;
    const int limit = int(state.facet_buffer.size());
    auto& rec = *state.gl;
    if (flags & EOS_FACET_NORMAL) {
        const int stride = 3 + uv;
        // One normal leads the strip, then come 3 floats a vertex, or 5 with texture coordinates.
        // With 6000 floats a textured strip of 1199 vertices fits (3 + 5 * 1199 = 5998); one of
        // 1200 needs 6003 and is dropped whole.
        if (3 + stride * vertex_count > limit) return;
        // The first vertex's position, past its texture coordinates, decides which way the shared
        // normal faces.
        const Vec3f n = facing_normal(buffer, view->eye_f, buffer + 3 + uv);
        rec.begin(platform::gl_primitive::triangle_strip);
        rec.normal(n.x, n.y, n.z);
        for (int i = 0; i < vertex_count; ++i) {
            const float* v = buffer + 3 + std::ptrdiff_t(stride) * i;
            if (textured) rec.tex_coord(v[0], v[1]);
            rec.vertex(v[uv], v[uv + 1], v[uv + 2]);
        }
        rec.end();
    } else if (flags & EOS_VERTEX_NORMAL) {
        // Each vertex holds optional texture coordinates, then its normal, then its point: 6 or 8
        // floats, so at most 1000 or 750 vertices fit in 6000 floats.
        const int stride = 6 + uv;
        if (stride * vertex_count > limit) return;
        rec.begin(platform::gl_primitive::triangle_strip);
        for (int i = 0; i < vertex_count; ++i) {
            float* v = buffer + std::ptrdiff_t(stride) * i;
            if (textured) rec.tex_coord(v[0], v[1]);
            // Each normal is turned by its own vertex's position, so within one strip some may
            // flip and others not.
            const Vec3f n = facing_normal(v + uv, view->eye_f, v + uv + 3);
            send(rec, n, Vec3f{v[uv + 3], v[uv + 4], v[uv + 5]});
        }
        rec.end();
    } else {
        if (3 * vertex_count > limit) return;
        draw_line_mode(*view, buffer, vertex_count);
    }
}

bool facet_to_hidden_lines(const display_object& object, std::span<const Vec3f, 3> corners) {
    auto& globals = tessellation_globals();
    if (!hidden_line_collecting()) return false;
    VIEWCONTEXT* ctx = tessellation_thread().hidden_line_context;
    // The object is named before the segment opens, so that the triangle is collected under it.
    if (globals.set_object_id) globals.set_object_id(ctx, &object);
    const base::Vec3 a{corners[0].x, corners[0].y, corners[0].z};
    const base::Vec3 b{corners[1].x, corners[1].y, corners[1].z};
    const base::Vec3 c{corners[2].x, corners[2].y, corners[2].z};
    // The segment carries a normal only where the context's kind has one, as the tessellators'
    // facets do: the hidden-line collection reads its segments as corners alone.
    const bool with_normal = ctx->contextType == VIEW_CONTEXT_SHADED;
    ViewBeginSegment(ctx, with_normal ? EOS_FACET_NORMAL : 0, 3);
    // The corner order sets the normal's direction: (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
    if (with_normal) ViewWriteHeader(ctx, normalized(cross(b - a, c - a)));
    ViewAddPoint(ctx, a);
    ViewAddPoint(ctx, b);
    ViewAddPoint(ctx, c);
    ViewEndSegment(ctx);
    return true;
}

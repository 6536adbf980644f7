/*
 * Turns a ray into recorded hits by reducing each kind of object to flat polygons and passing
 * these to ray_polygon_hit. Tessellated objects take an indirect path: locate_default stores the
 * query in one static state, hooks the context's end-of-segment function and runs the type's
 * tessellate method, whose output comes back through locate_facet_eos. locate_recover must close
 * every such test, since it restores the context and drawing switches and clears the state.
 * Facets, text and annotations need no context and are tested directly. Rays are mapped into
 * stored coordinates for moved display sets, and facet_nearest maps hit points the same way.
 */
#include "pn/model/locate.hpp"

#include <cmath>

#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/shapes/stroke_font.hpp"
#include "pn/shapes/tessellate.hpp"
#include "vhl/view_context.hpp"
#include "vhl/view_definition.hpp"

namespace {

using base::Vec3;

/// The query that the end-of-segment function of a pick reads. Picking runs on the GUI thread only.
struct locate_state {
    display_object* object = nullptr;
    pick_ray ray;
    // Borrowed from the caller for the length of one test; locate_recover clears it, so no pointer
    // outlives the call.
    hit_list* hits = nullptr;
    const view_record* view = nullptr;
    bool one_per_element = false;
    // What a test in progress changed, for recovery after a caught fault.
    bool active = false;
    VIEWCONTEXT* context = nullptr;
    EOSFunction saved_eos = nullptr;
    void* saved_user = nullptr;
    bool saved_hidden = false, saved_textures = false;
    bool own_context = false; ///< the pick context was installed as the thread's facet context
};

locate_state& state() {
    static locate_state s;
    return s;
}

/// Floats of the pick context's output buffer.
constexpr int locate_buffer_floats = 6000;
/// Pixels across the view that a pick context without an owner's view is given.
constexpr double default_pick_pixels = 1000.0;

Vec3 mul_point(const move_matrix& m, const Vec3& p) {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}
// Leaves out the translation column, since a direction has no position.
Vec3 mul_direction(const move_matrix& m, const Vec3& d) {
    return {m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
            m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
}

void record(display_object& object, double t) {
    auto& s = state();
    // Only a ray test in progress has somewhere to put its hits.
    if (!s.hits || !s.view) return;
    locate_record_hit(object, t, *s.hits, *s.view, s.one_per_element);
}

// Reads one finished segment as a triangle strip: 5 vertices give the triangles 0-1-2, 1-2-3 and
// 2-3-4, and fewer than 3 give none. Every triangle hit is recorded by itself.
void locate_facet_eos(VIEWCONTEXT* ctx, std::int32_t, std::int32_t n_verts, std::int32_t flags, void*) {
    auto& s = state();
    if (!ctx || !ctx->callerBuffer || !s.object) return;
    const float* f = ctx->callerBuffer;
    if (flags & EOS_FACET_NORMAL) f += 3;
    if (flags & EOS_FACET_FRAME) f += 6;
    int stride = 3;
    // Optional data stands before each vertex's coordinates, so skip is both the offset within a
    // vertex and the growth of the stride. With texture and vertex normals, skip is 5 and stride
    // 8, so vertex 2 has its coordinates at floats 21 to 23 after the facet header.
    int skip = 0;
    if (flags & EOS_TEXTURE) skip += 2;
    if ((flags & EOS_VERTEX_NORMAL) && !(flags & EOS_FACET_NORMAL)) skip += 3;
    if (flags & EOS_VERTEX_FRAME) skip += 6;
    stride += skip;
    auto vertex = [&](int i) {
        const float* p = f + std::ptrdiff_t(i) * stride + skip;
        return Vec3{p[0], p[1], p[2]};
    };
    for (int i = 0; i + 2 < n_verts; ++i) {
        Vec3 c[3] = {vertex(i), vertex(i + 1), vertex(i + 2)};
        Vec3 n = base::cross(c[1] - c[0], c[2] - c[0]);
        double t = 0;
        if (ray_polygon_hit(s.ray, c, n, t)) record(*s.object, t);
    }
}

/// The pick context of this thread: the owner's facet context, or one of our own with a parallel view
/// over the model when no renderer owns the thread.
VIEWCONTEXT* pick_context() {
    auto& thread = tessellation_thread();
    if (thread.facet_context) return thread.facet_context;
    // Kept for the thread's later picks; if allocation fails it stays null and the next call tries
    // again.
    thread_local VIEWCONTEXT* own = nullptr;
    thread_local std::unique_ptr<float[]> own_buffer;
    if (!own) {
        own = ViewAllocateFacetContext(VIEW_CONTEXT_SHADED);
        if (!own) return nullptr;
        own_buffer = std::make_unique<float[]>(locate_buffer_floats);
        ViewSetOutputBuffer(own, own_buffer.get(), locate_buffer_floats);
    }
    // The view is set again on each call, because the model's range may have changed since the
    // last pick.
    base::Vec3 low{-1, -1, -1}, high{1, 1, 1};
    rtree_get_range(low, high);
    // The lower limit keeps the division by size below defined for a model that is a single point.
    double size = std::max({high.x - low.x, high.y - low.y, high.z - low.z, 1e-6});
    if (!std::isfinite(size)) size = 1;
    base::Vec3 centre = (low + high) * 0.5;
    base::Vec3 eye = centre + base::Vec3{0, 0, 2 * size};
    const double half = default_pick_pixels / 2;
    // The eye stands 2 * size above the centre, so the model lies 1.5 to 2.5 sizes away, within
    // the span from size * 1e-6 to 4 * size. For size 100 the scale is 1000 / 100 = 10 pixels per
    // unit.
    int ok = ViewSetOrthographic(own, eye, {0, 0, -1}, {0, 1, 0}, size * 1e-6, 4 * size,
                                 {half, half, -default_pick_pixels}, std::int16_t(default_pick_pixels),
                                 std::int16_t(default_pick_pixels), default_pick_pixels / size, 1.0);
    return ok ? own : nullptr;
}

} // namespace

// Finds where the ray meets the plane, then counts the edges crossed by a half-line from that
// point, pointing away from corner 0; an odd count means inside. The length and sign of n cancel
// out of t, so callers may pass unnormalised normals. A triangle of no area has a zero normal and
// misses. t may be written on a miss too, so read it only after true.
bool ray_polygon_hit(const pick_ray& ray, std::span<const Vec3> c, const Vec3& n, double& t) {
    const Vec3& o = ray.origin;
    const Vec3& d = ray.direction;
    double den = base::dot(n, d);
    if (den == 0 || c.size() < 3) return false;
    t = base::dot(n, c[0] - o) / den;
    Vec3 h = o + d * t;
    // Corner 0 itself gives no direction for the half-line and must be settled before normalising.
    if (h == c[0]) return true;
    Vec3 a = base::normalized(h - c[0]);
    Vec3 b = base::cross(a, n);
    double bl = base::length(b);
    if (bl == 0) return false;
    b = b / bl;
    int crossings = 0;
    // Starts at 1 because the edge from corner 0 to corner 1 meets the line only at corner 0,
    // which lies behind the hit point.
    for (std::size_t k = 1; k < c.size(); ++k) {
        const Vec3& p = c[k];
        const Vec3& q = c[(k + 1) % c.size()];
        double sk = base::dot(b, p - h), sk1 = base::dot(b, q - h);
        // Zero counts as the positive side, so a corner exactly on the line is not counted for
        // both of its edges. It also makes sk - sk1 nonzero below.
        if ((sk < 0) == (sk1 < 0)) continue;
        double ak = base::dot(a, p - h), ak1 = base::dot(a, q - h);
        // The edge crosses the half-line when both ends lie ahead, or it meets the line ahead.
        const bool both_ahead = ak > 0 && ak1 > 0, both_behind = ak < 0 && ak1 < 0;
        // The last term interpolates where the edge meets the line. With sk 1, sk1 -3, ak 2 and
        // ak1 -2 it gives 2 - 4 * 1 / 4 = 1, which is ahead and counts.
        if (!both_behind && (both_ahead || ak + (ak1 - ak) * sk / (sk - sk1) > 0)) ++crossings;
    }
    return crossings % 2 == 1;
}

// The mapped direction is deliberately not normalised: the same t then marks the same point on
// both rays, so hit distances of moved and unmoved objects can be compared.
pick_ray ray_in_object(const display_object& object, const pick_ray& ray) {
    if (!object.membership || !object.membership->move.moved) return ray;
    const move_matrix& inv = object.membership->move.inverse;
    return {mul_point(inv, ray.origin), mul_direction(inv, ray.direction)};
}

namespace {

/// The box test and early end shared by the tessellated and the facet test; false ends the test.
bool box_and_room(const display_object& object, const pick_ray& ray, const hit_list& hits) {
    double enter = 0, exit = 0;
    if (!ray_box_distance(object.box(), ray, enter, exit)) return false;
    int maximum = hits.maximum();
    // With the list full, an object whose box is entered beyond the last kept distance cannot
    // improve it. With maximum 3 and distances 2, 5, 9, a box entered at 10 is skipped and one
    // entered at 8 is tested. A maximum of 0 or less turns this early end off.
    if (maximum > 0 && hits.count >= maximum && hits.distances[std::size_t(maximum - 1)] < enter)
        return false;
    return true;
}

} // namespace

void locate_default(display_object& object, const pick_ray& ray, hit_list& hits, const view_record& view,
                    bool one_per_element) {
    if (!box_and_room(object, ray, hits)) return;
    if (object.type < 0 || object.type >= object_type_count) return;
    tessellate_method tess = object_methods().tessellate[std::size_t(object.type)];
    if (!tess || tess == tessellate_default) return;
    VIEWCONTEXT* ctx = pick_context();
    if (!ctx) return;

    auto& s = state();
    s.object = &object;
    s.ray = ray_in_object(object, ray);
    s.hits = &hits;
    s.view = &view;
    s.one_per_element = one_per_element;

    auto& globals = tessellation_globals();
    s.context = ctx;
    // Both switches are turned off for the tessellation, and the old values are kept for
    // locate_recover.
    s.saved_hidden = globals.hidden_line_mode.exchange(false);
    s.saved_textures = globals.texture_display.exchange(false);
    s.saved_eos = ctx->eosFunction;
    s.saved_user = ctx->userData;
    s.active = true;
    // Must be read before the next line installs the context, or a borrowed context could not be
    // told from our own.
    s.own_context = tessellation_thread().facet_context == nullptr;
    if (s.own_context) tessellation_thread().facet_context = ctx;
    ViewSetEOSFunction(ctx, locate_facet_eos, nullptr);
    tess(object);
    locate_recover();
}

void locate_recover() {
    auto& s = state();
    // Without a test in progress there is nothing to put back, so a second call merely clears the
    // state again.
    if (s.active) {
        ViewSetEOSFunction(s.context, s.saved_eos, s.saved_user);
        tessellation_globals().hidden_line_mode = s.saved_hidden;
        tessellation_globals().texture_display = s.saved_textures;
        if (s.own_context) tessellation_thread().facet_context = nullptr;
    }
    s = locate_state{};
}

void facet_locate(display_object& object, const pick_ray& ray, hit_list& hits, const view_record& view,
                  bool one_per_element) {
    if (!box_and_room(object, ray, hits)) return;
    const pick_ray r = ray_in_object(object, ray);
    // A run of a mesh's facets is hit where the nearest of its triangles is.
    bool hit = false;
    double nearest = 0;
    for (std::size_t i = 0, n = facet_count_of(object); i < n; ++i) {
        const std::array<base::Vec3f, 3> v = facet_vertices_of(object, i);
        Vec3 c[3];
        for (std::size_t k = 0; k < 3; ++k)
            c[k] = {v[k].x, v[k].y, v[k].z};
        const Vec3 normal = base::cross(c[1] - c[0], c[2] - c[0]);
        double t = 0;
        // t may be negative, so the flag rather than a starting value marks the first hit. Of hits
        // at 5 and -3, the one at -3 is kept.
        if (ray_polygon_hit(r, c, normal, t) && (!hit || t < nearest)) {
            hit = true;
            nearest = t;
        }
    }
    if (hit) locate_record_hit(object, nearest, hits, view, one_per_element);
}

// Tests the rectangle spanned by the text's width and height from its origin, so gaps between
// strokes count as hits. The object must be a text_object, as the cast is unchecked.
void text_locate(display_object& object, const pick_ray& ray, hit_list& hits, const view_record& view,
                 bool one_per_element) {
    double enter = 0, exit = 0;
    if (!ray_box_distance(object.box(), ray, enter, exit)) return;
    const auto& t = static_cast<const text_object&>(object);
    double w = stroke_text_width(t.characters(), t.char_width);
    double h = t.char_height;
    Vec3 c[4] = {t.origin, t.origin + t.x_dir * w, t.origin + t.x_dir * w + t.y_dir * h,
                 t.origin + t.y_dir * h};
    Vec3 n = base::cross(t.x_dir, t.y_dir);
    pick_ray r = ray_in_object(object, ray);
    double dist = 0;
    if (ray_polygon_hit(r, c, n, dist)) locate_record_hit(object, dist, hits, view, one_per_element);
}

void annotation_ray_hit(display_object& object, const pick_ray& ray, hit_list& hits, const view_record& view,
                        bool one_per_element, const annotation_projection& projection,
                        const Vec3& main_view_direction) {
    if (!projection.visible) return;
    if (!box_and_room(object, ray, hits)) return;
    double t = 0;
    // The ray is used unmapped, unlike in the other tests.
    if (ray_polygon_hit(ray, projection.corners, main_view_direction, t))
        locate_record_hit(object, t, hits, view, one_per_element);
}

namespace {

/// The square of the distance from the point to the triangle.
double distance_squared(const std::array<base::Vec3f, 3>& corners, const Vec3& p) {
    const Vec3 a{corners[0].x, corners[0].y, corners[0].z}, b{corners[1].x, corners[1].y, corners[1].z},
        c{corners[2].x, corners[2].y, corners[2].z};
    // The nearest point of the triangle, found by the region of its plane the point lies over.
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    // Corners are tried before the edges next to them, and the interior comes last; each later
    // test relies on the earlier ones having returned.
    const double d1 = base::dot(ab, ap), d2 = base::dot(ac, ap);
    auto to = [&](const Vec3& q) { return base::dot(p - q, p - q); };
    if (d1 <= 0 && d2 <= 0) return to(a);
    const Vec3 bp = p - b;
    const double d3 = base::dot(ab, bp), d4 = base::dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return to(b);
    const double vc = d1 * d4 - d3 * d2;
    // Over edge ab: for a (0,0,0), b (4,0,0), c (0,4,0) and p (1,-2,0), d1 is 4 and d3 is -12, so
    // the nearest point is a quarter along, (1,0,0), and the result is 4.
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return to(a + ab * (d1 / (d1 - d3)));
    const Vec3 cp = p - c;
    const double d5 = base::dot(ab, cp), d6 = base::dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return to(c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return to(a + ac * (d2 / (d2 - d6)));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return to(b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
    const double sum = va + vb + vc;
    if (sum == 0) return to(a); // a triangle of no area
    // Over the interior, the areas act as weights: p (1,1,3) above the same triangle gives va 128,
    // vb 64, vc 64, hence the point (1,1,0) and the result 9.
    return to(a + ab * (vb / sum) + ac * (vc / sum));
}

} // namespace

// Returns 0 also for an object without facets, so the caller has to know that there is at least
// one.
std::size_t facet_nearest(const display_object& object, const Vec3& hit) {
    const Vec3 point = object.membership && object.membership->move.moved
                           ? mul_point(object.membership->move.inverse, hit)
                           : hit;
    std::size_t nearest = 0;
    double best = 0;
    for (std::size_t i = 0, n = facet_count_of(object); i < n; ++i) {
        const double d = distance_squared(facet_vertices_of(object, i), point);
        // The strict comparison keeps the lowest index when triangles are equally near, as at a
        // shared edge.
        if (i == 0 || d < best) {
            nearest = i;
            best = d;
        }
    }
    return nearest;
}

/*
 * Turns ellipses, point outlines and coded complex shapes into curve and plane records and hands
 * each to the view context for drawing. Each of the three entry points rejects empty input, asks
 * begin for a context, gives up if there is none, then builds its geometry in double precision.
 * Complex shapes pass through build_curve_loops, which cuts the entries into loops held in the
 * thread's pool, and plane_frame_from_items, which derives the plane they lie in.
 */
#include "pn/shapes/tessellate.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include "pn/shapes/tessellate_common.hpp"

using namespace tessellate_detail;

// Picks the context from the shared mode switch and the calling thread's state. The result may be
// null, so callers test it before building geometry.
VIEWCONTEXT* tessellate_detail::begin(const tessellate_options& opt) {
    auto& globals = tessellation_globals();
    auto& thread = tessellation_thread();
    if (globals.hidden_line_mode) {
        VIEWCONTEXT* ctx = thread.hidden_line_context;
        if (ctx && globals.set_object_id) globals.set_object_id(ctx, opt.object);
        return ctx;
    }
    VIEWCONTEXT* ctx = thread.facet_context;
    // Texture state is set only on the facet context; the hidden-line path has already returned.
    if (ctx && globals.texture_display && opt.textured) {
        ViewSetTexture(ctx, 1);
        ViewSetTextureDimensions(ctx, opt.repeat_u, opt.repeat_v);
    }
    return ctx;
}

// One instance per thread, so contexts and the curve pool are not shared between threads.
tessellation_thread_state& tessellation_thread() {
    thread_local tessellation_thread_state state;
    return state;
}

// One instance for the whole process, seen by every thread.
tessellation_switches& tessellation_globals() {
    static tessellation_switches s;
    return s;
}

// Works in two passes: the first finds the end of the loop and counts its curves, the second fills
// an array of that size. Both must apply the same tests or the array would overflow. For three
// points, an arc and one more point it makes line string, arc, line string and returns 9. The
// return value is the index of the closing mark or the entry count; failed tells an exhausted pool
// from a loop without curves.
std::size_t build_curve_loop(std::span<const Vec3> items, std::span<const char> codes, GPool& pool,
                             std::span<GCurve>& curves, bool& failed) {
    const std::size_t count = std::min(items.size(), codes.size());
    // Count the curves up to the next loop mark.
    std::size_t end = 0, curve_count = 0;
    bool in_run = false;
    while (end < count && codes[end] != cshape_code::new_loop) {
        if (codes[end] == cshape_code::point) {
            if (!in_run) ++curve_count;
            in_run = true;
        } else {
            in_run = false;
            // An arc takes five entries: centre, two axes, the radii, then start and sweep. Its
            // four data entries are stepped over without reading their codes. An arc cut short by
            // the end of the input yields no curve.
            if (codes[end] == cshape_code::arc && end + 4 < count) {
                ++curve_count;
                end += 4;
            }
        }
        ++end;
    }
    curves = {};
    if (curve_count == 0) return end;
    GCurve* array = pool_new<GCurve>(pool, curve_count);
    if (!array) {
        failed = true;
        return end;
    }
    std::size_t made = 0;
    for (std::size_t k = 0; k < end;) {
        if (codes[k] == cshape_code::point) {
            std::size_t run = k;
            while (run < end && codes[run] == cshape_code::point)
                ++run;
            Vec3* points = pool_new<Vec3>(pool, run - k);
            auto* line = pool_new<GLineString>(pool);
            if (!points || !line) {
                failed = true;
                return end;
            }
            std::copy(items.begin() + std::ptrdiff_t(k), items.begin() + std::ptrdiff_t(run), points);
            line->points = points;
            line->count = std::int32_t(run - k);
            array[made++] = {line, GCURVE_LINE_STRING};
            k = run;
        } else if (codes[k] == cshape_code::arc && k + 4 < count) {
            const Vec3 &centre = items[k], &u = items[k + 1], &v = items[k + 2];
            double ru = items[k + 3].x, rv = items[k + 3].y, start = items[k + 4].x, sweep = items[k + 4].y;
            Vec3 normal = base::cross(u, v);
            // A negative sweep is made positive by reversing the normal, which negates angles.
            // Start 0.5 with sweep -1 becomes -0.5 to 0.5 about the opposite normal, the same
            // points in the same direction.
            if (sweep < 0) {
                sweep = -sweep;
                start = -start;
                normal = -normal;
            }
            double ratio = ru != 0 ? rv / ru : 0.0;
            // Sweeps beyond the limit become a closed ellipse, which needs no start or end angle.
            if (sweep <= full_arc_limit) {
                auto* arc = pool_new<GArc>(pool);
                if (!arc) {
                    failed = true;
                    return end;
                }
                *arc = {centre, normal, u * ru, ratio, start, start + sweep};
                array[made++] = {arc, GCURVE_ARC};
            } else {
                auto* ellipse = pool_new<GEllipse>(pool);
                if (!ellipse) {
                    failed = true;
                    return end;
                }
                *ellipse = {centre, normal, u * ru, ratio};
                array[made++] = {ellipse, GCURVE_ELLIPSE};
            }
            k += 5;
        } else {
            ++k;
        }
    }
    curves = {array, made};
    return end;
}

// The loops and their curves live in the pool, so they must be used before it is rewound. On
// failure the result is empty and false is returned.
bool build_curve_loops(std::span<const Vec3> items, std::span<const char> codes, GPool& pool,
                       std::span<GPlaneLoop>& loops) {
    const std::size_t count = std::min(items.size(), codes.size());
    std::size_t marks = 0;
    for (std::size_t k = 0; k < count; ++k)
        if (codes[k] == cshape_code::new_loop) ++marks;
    // Marks separate loops, so there is at most one more loop than marks; empty ones are dropped
    // below.
    GPlaneLoop* array = pool_new<GPlaneLoop>(pool, marks + 1);
    loops = {};
    if (!array) return false;
    std::size_t made = 0;
    for (std::size_t k = 0; k < count;) {
        if (codes[k] == cshape_code::new_loop) {
            ++k;
            continue;
        }
        std::span<GCurve> curves;
        bool failed = false;
        std::size_t used =
            build_curve_loop(items.subspan(k, count - k), codes.subspan(k, count - k), pool, curves, failed);
        if (failed) return false;
        if (!curves.empty() && made < marks + 1) array[made++] = {curves.data(), std::int32_t(curves.size())};
        k += std::max<std::size_t>(used, 1);
    }
    loops = {array, made};
    return true;
}

// An arc gives the frame directly from its centre and axes. Otherwise the first non-zero edge
// gives origin and x direction, and the first later edge not parallel to it gives the normal.
// Neither vector is normalised.
void plane_frame_from_items(std::span<const Vec3> items, std::span<const char> codes, Vec3& origin,
                            Vec3& normal, Vec3& x_direction) {
    const std::size_t count = std::min(items.size(), codes.size());
    origin = {0, 0, 0};
    normal = {0, 0, 1};
    x_direction = {1, 0, 0};
    bool have_edge = false;
    Vec3 e1, o1;
    for (std::size_t k = 0; k < count && codes[k] != cshape_code::new_loop; ++k) {
        if (codes[k] == cshape_code::arc && k + 2 < count) {
            origin = items[k];
            x_direction = items[k + 1];
            normal = base::cross(items[k + 1], items[k + 2]);
            return;
        }
        if (codes[k] != cshape_code::point) continue;
        std::size_t next = k + 1 < count ? k + 1 : 0;
        if (codes[next] != cshape_code::point) continue;
        Vec3 e = items[next] - items[k];
        if (!have_edge) {
            if (e == Vec3{}) continue;
            have_edge = true;
            e1 = e;
            o1 = items[k];
            continue;
        }
        // Points (0,0,0), (2,0,0), (4,0,0), (4,3,0) give a zero product for the second edge, then
        // (2,0,0) x (0,3,0) = (0,0,6).
        Vec3 n = base::cross(e1, e);
        if (n != Vec3{}) {
            origin = o1;
            x_direction = e1;
            normal = n;
            return;
        }
    }
}

// Convex outlines are stored in zigzag order, alternating between the two sides; others are
// already in boundary order and are copied.
void shape_outline(std::span<const base::Vec3f> stored, bool convex, std::span<base::Vec3f> outline) {
    const std::size_t n = std::min(stored.size(), outline.size());
    if (!convex) {
        std::copy(stored.begin(), stored.begin() + std::ptrdiff_t(n), outline.begin());
        return;
    }
    // Even slots fill from the front and odd ones from the back until they meet: five points 0 1 2
    // 3 4 come out as 0 2 4 3 1.
    std::size_t lo = 0, hi = n;
    for (std::size_t slot = 0; slot < n; ++slot) {
        if (slot % 2 == 0)
            outline[lo++] = stored[slot];
        else
            outline[--hi] = stored[slot];
    }
}

// The larger radius has to supply the major axis so that the ratio stays at most 1.
void ellipse_tessellate(const ellipse_geometry& g, const tessellate_options& opt) {
    if (g.radius_u == 0 && g.radius_v == 0) return;
    VIEWCONTEXT* ctx = begin(opt);
    if (!ctx) return;
    GEllipse e;
    e.centre = to_double(g.centre);
    // A zero radius_v gives infinity here, which takes the first branch, where the ratio is set to
    // 0.
    const double q = double(g.radius_u) / double(g.radius_v);
    if (q >= 1) {
        e.majorAxis = to_double(g.axis_u) * double(g.radius_u);
        e.normal = base::cross(to_double(g.axis_u), to_double(g.axis_v));
        e.ratio = g.radius_v == 0 ? 0.0 : 1.0 / q;
    } else {
        // With radii 2 and 4 the major axis is axis_v times 4 and the ratio 0.5. Swapping the
        // cross product turns the normal opposite to the first branch's.
        e.majorAxis = to_double(g.axis_v) * double(g.radius_v);
        e.normal = base::cross(to_double(g.axis_v), to_double(g.axis_u));
        e.ratio = q;
    }
    viewGEllipse(ctx, e);
}

// The records point at one another and at local vectors, so they are valid only until this
// function returns.
void shape_tessellate(std::span<const base::Vec3f> stored, bool convex, const tessellate_options& opt) {
    const std::size_t n = stored.size();
    if (n < 2) return;
    VIEWCONTEXT* ctx = begin(opt);
    if (!ctx) return;
    std::vector<base::Vec3f> outline(n);
    shape_outline(stored, convex, outline);
    std::vector<Vec3> points(n);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = to_double(outline[i]);
    GLineString line;
    line.points = points.data();
    line.count = std::int32_t(n);
    GCurve curve{&line, GCURVE_LINE_STRING};
    GPlaneLoop loop{&curve, 1};
    GPlane plane;
    plane.origin = {0, 0, 0};
    plane.normal = {0, 0, 1};
    plane.xDirection = {1, 0, 0};
    plane.loops = &loop;
    plane.loopCount = 1;
    // The edges include the closing one from last point to first. If all are parallel, as with
    // just two points, the default frame stays.
    bool have_edge = false;
    Vec3 e1, o1;
    for (std::size_t i = 0; i < n; ++i) {
        Vec3 e = points[(i + 1) % n] - points[i];
        if (!have_edge) {
            if (e == Vec3{}) continue;
            have_edge = true;
            e1 = e;
            o1 = points[i];
            continue;
        }
        Vec3 c = base::cross(e1, e);
        if (c != Vec3{}) {
            plane.origin = o1;
            plane.xDirection = e1;
            plane.normal = c;
            break;
        }
    }
    viewGPlane(ctx, plane);
}

void cshape_tessellate(const cshape_view& shape, const tessellate_options& opt) {
    const std::size_t count = std::min(shape.entries.size(), shape.codes.size());
    if (count == 0) return;
    VIEWCONTEXT* ctx = begin(opt);
    if (!ctx) return;
    std::vector<Vec3> items(count);
    for (std::size_t i = 0; i < count; ++i)
        items[i] = to_double(shape.entries[i]);
    GPool& pool = tessellation_thread().pool;
    // Declared before the loops are built and alive past viewGPlane, so the plane's pool memory is
    // used only within this guard's scope.
    pool_rewind rewind{pool};
    std::span<GPlaneLoop> loops;
    if (!build_curve_loops(items, shape.codes.first(count), pool, loops) || loops.empty()) return;
    GPlane plane;
    plane_frame_from_items(items, shape.codes.first(count), plane.origin, plane.normal, plane.xDirection);
    plane.loops = loops.data();
    plane.loopCount = std::int32_t(loops.size());
    viewGPlane(ctx, plane);
}

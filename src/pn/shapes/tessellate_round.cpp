// Tessellation of the ruled, revolved and B-spline objects.
#include "pn/shapes/tessellate_common.hpp"

using namespace tessellate_detail;

// Both sections must become curves before the library is called, so a failure in either draws
// nothing.
void proj_arc_tessellate(const proj_arc_geometry& g, const tessellate_options& opt) {
    VIEWCONTEXT* ctx = begin(opt);
    if (!ctx) return;
    GPool& pool = tessellation_thread().pool;
    // Stands ahead of the curve building so that the early return rewinds the pool too.
    pool_rewind rewind{pool};
    std::span<GCurve> base_curve, top_curve;
    if (!arc_curve(g.base(), pool, base_curve) || !arc_curve(g.top(), pool, top_curve)) return;
    GRuled ruled;
    ruled.base = base_curve.data();
    ruled.top = top_curve.data();
    ViewSetCaps(ctx, 0);
    viewGRuled(ctx, ruled);
}

void rev_arc_tessellate(const rev_arc_geometry& g, const tessellate_options& opt) {
    VIEWCONTEXT* ctx = begin(opt);
    if (!ctx) return;
    GPool& pool = tessellation_thread().pool;
    pool_rewind rewind{pool};
    std::span<GCurve> section;
    if (!arc_curve(g.section(), pool, section)) return;
    GRevolution rev;
    rev.axisPoint = to_double(g.axis_point);
    // Operand order sets the axis sense: u = (1,0,0) and v = (0,1,0) give (0,0,1); swapping them
    // would reverse the revolution.
    rev.axisDirection = base::cross(to_double(g.rev_axis_u), to_double(g.rev_axis_v));
    rev.sweep = g.rev_sweep;
    rev.profile = section.data();
    ViewSetCaps(ctx, 0);
    viewGRevolution(ctx, rev);
}

void proj_lstr_tessellate(std::span<const base::Vec3f> points, const tessellate_options& opt) {
    // An unpaired last point is dropped: 7 points give n = 3. Fewer than two pairs return before
    // begin is called.
    const std::size_t n = points.size() / 2;
    if (n < 2) return;
    VIEWCONTEXT* ctx = begin(opt);
    if (!ctx) return;
    // Sized once and not grown, because both line strings point into it; with n = 3 the base fills
    // 0 to 2 and the top 3 to 5.
    std::vector<Vec3> both(2 * n);
    for (std::size_t j = 0; j < n; ++j) {
        both[j] = to_double(points[2 * j]);
        both[n + j] = to_double(points[2 * j + 1]);
    }
    GLineString base_line, top_line;
    base_line.points = both.data();
    base_line.count = std::int32_t(n);
    top_line.points = both.data() + n;
    top_line.count = std::int32_t(n);
    GCurve base_curve{&base_line, GCURVE_LINE_STRING}, top_curve{&top_line, GCURVE_LINE_STRING};
    GRuled ruled;
    ruled.base = &base_curve;
    ruled.top = &top_curve;
    ViewSetCaps(ctx, 0);
    viewGRuled(ctx, ruled);
}

// Uses no pool records: the caller's surface goes straight to the library.
void bsurf_tessellate(const GBspSurface* surface, const tessellate_options& opt) {
    if (!surface) return;
    VIEWCONTEXT* ctx = begin(opt);
    if (!ctx) return;
    viewGBspSurface(ctx, surface);
}

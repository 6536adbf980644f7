// Tessellation of the ruled, revolved and B-spline objects.
#include "pn/shapes/tessellate_common.hpp"

using namespace tessellate_detail;

void proj_arc_tessellate(const proj_arc_geometry& g, const tessellate_options& opt) {
    VIEWCONTEXT* ctx = begin(opt);
    if (!ctx) return;
    GPool& pool = tessellation_thread().pool;
    pool_rewind rewind{pool};
    std::array<Vec3, 5> items{};
    std::array<char, 5> codes{};
    std::span<GCurve> base_curve, top_curve;
    bool failed = false;
    arc_items(g.base(), items, codes);
    build_curve_loop(items, codes, pool, base_curve, failed);
    arc_items(g.top(), items, codes);
    build_curve_loop(items, codes, pool, top_curve, failed);
    if (failed || base_curve.empty() || top_curve.empty()) return;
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
    std::array<Vec3, 5> items{};
    std::array<char, 5> codes{};
    std::span<GCurve> section;
    bool failed = false;
    arc_items(g.section(), items, codes);
    build_curve_loop(items, codes, pool, section, failed);
    if (failed || section.empty()) return;
    GRevolution rev;
    rev.axisPoint = to_double(g.axis_point);
    rev.axisDirection = base::cross(to_double(g.rev_axis_u), to_double(g.rev_axis_v));
    rev.sweep = g.rev_sweep;
    rev.profile = section.data();
    ViewSetCaps(ctx, 0);
    viewGRevolution(ctx, rev);
}

void proj_lstr_tessellate(std::span<const base::Vec3f> points, const tessellate_options& opt) {
    const std::size_t n = points.size() / 2;
    if (n < 2) return;
    VIEWCONTEXT* ctx = begin(opt);
    if (!ctx) return;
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

void bsurf_tessellate(const GBspSurface* surface, const tessellate_options& opt) {
    if (!surface) return;
    VIEWCONTEXT* ctx = begin(opt);
    if (!ctx) return;
    viewGBspSurface(ctx, surface);
}

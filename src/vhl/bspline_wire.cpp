// Isoparametric wire lines of general B-spline surfaces.
#include <algorithm>
#include <cmath>
#include <utility>

#include "vhl/bspline_surface.hpp"

namespace vhl {

namespace {

using base::Vec2;
using base::Vec3;

// Counts both end points of a curved line. Ten levels could yield 1023 midpoints, so this limit
// can stop a line before max_line_depth does.
constexpr int max_line_points = 300;
constexpr int max_crossings = 300;
constexpr int max_line_depth = 10;

// Strokes one iso-parameter line at a time into list. One object serves a whole surface, with
// stroke resetting the line's state on each call; list holds the last line until then.
struct LineStroker {
    BspEval& ev;
    bool perspective;
    double scale2;
    Vec3 eye, direction;
    bool along_u; // the line runs along u (fixed v)
    double fixed;
    // Levels that are split whatever the error says; derived from the density in stroke.
    int min_depth = 0;
    std::vector<std::pair<double, Vec3>> list;

    LineStroker(VIEWCONTEXT* ctx, BspEval& e) : ev(e) {
        perspective = (ctx->options & VIEW_PERSPECTIVE) != 0;
        scale2 = perspective ? ctx->eyePointPixels.z * ctx->eyePointPixels.z
                             : ctx->scaleWorldToPixels * ctx->scaleWorldToPixels;
        eye = ctx->eyePoint;
        direction = normalized(ctx->viewDirection);
    }

    Vec3 at(double t) { return along_u ? ev.point(t, fixed) : ev.point(fixed, t); }

    // Squared pixel distance of m from the line through a and b, or from a when the two coincide.
    // Perspective scales by the depth of m.
    double error(const Vec3& a, const Vec3& b, const Vec3& m) const {
        Vec3 e = b - a, d = m - a;
        double ee = dot(e, e);
        double err = (ee > 0 ? dot(d, d) - dot(e, d) * dot(e, d) / ee : dot(d, d)) * scale2;
        if (perspective) {
            double depth = dot(m - eye, direction);
            err /= depth * depth;
        }
        return err;
    }

    void refine(double a, double b, const Vec3& pa, const Vec3& pb, int depth) {
        double m = (a + b) / 2;
        Vec3 pm = at(m);
        double err = error(pa, pb, pm);
        // Stops only when the midpoint is within half a pixel (0.25 squared) and the forced levels
        // are done, so a wave that crosses its chord at the midpoint is not taken for flat.
        if (err <= 0.25 && depth >= min_depth) return;
        if (static_cast<int>(list.size()) >= max_line_points) return;
        // The midpoint is appended before its halves, so the list is out of order until stroke
        // sorts it.
        list.emplace_back(m, pm);
        if (depth + 1 < max_line_depth) {
            refine(a, m, pa, pm, depth + 1);
            refine(m, b, pm, pb, depth + 1);
        }
    }

    /// Strokes the line; k is its density. The points end up ordered by parameter.
    void stroke(bool line_along_u, double fixed_value, int k) {
        along_u = line_along_u;
        fixed = fixed_value;
        list.clear();
        int order = along_u ? ev.u_order() : ev.v_order();
        // A line of order 2, or one with a density below 2, gets evenly spaced points without an
        // error test: k = 5 gives 0, 0.25, 0.5, 0.75, 1. With k of 1 or less a single point at 0
        // results.
        if (order < 3 || k < 2) {
            double t = 0, step = k > 1 ? 1.0 / (k - 1) : 0;
            for (int i = 0; i < std::max(k, 1); ++i) {
                list.emplace_back(t, at(t));
                // Rounding in the repeated sum must not carry the parameter past 1.
                t = std::min(1.0, t + step);
            }
            return;
        }
        // Turns the density into forced levels: k = 17 gives 4, halved to 2, 1, 0, so min_depth is
        // 3 and the line has at least 8 spans. A density of 4 or less forces nothing.
        int quarter = (k - 1) / 4;
        min_depth = 0;
        while (quarter > 0) {
            quarter /= 2;
            ++min_depth;
        }
        Vec3 p0 = at(0), p1 = at(1);
        list.emplace_back(0.0, p0);
        list.emplace_back(1.0, p1);
        refine(0, 1, p0, p1, 0);
        std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    }
};

void write_line(VIEWCONTEXT* ctx, const std::vector<std::pair<double, Vec3>>& list) {
    for (const auto& entry : list)
        ViewAddPoint(ctx, entry.second);
    ViewEndSegment(ctx);
}

/// Sorted second coordinates where the closed loops cross the line first coordinate = c.
int loop_crossings(double c, std::vector<double>& out, std::int32_t loop_count, const std::int32_t* counts,
                   const Vec2* points) {
    out.clear();
    const Vec2* loop = points;
    // The pointer must advance before l does, as it needs the count of the loop just handled;
    // loops skipped inside the body are stepped over the same way.
    for (std::int32_t l = 0; l < loop_count; loop += std::max(0, counts[l]), ++l) {
        const std::int32_t n = counts[l];
        if (n < 2) continue;
        auto side_of = [&](const Vec2& p) { return p.x < c ? -1 : (p.x > c ? 1 : 0); };
        // Side of the first point that is off the line, needed to close the loop at its last
        // point.
        int first_side = 0;
        for (std::int32_t k = 0; k < n && first_side == 0; ++k)
            first_side = side_of(loop[k]);
        // Last side seen off the line. Points on the line leave it unchanged, so a loop that only
        // touches the line gives no crossing, and one that passes through a vertex gives exactly
        // one.
        int state = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            int side = side_of(loop[k]);
            // A last point on the line takes the side on which the loop starts, so a crossing at
            // the seam is still noticed.
            if (k == n - 1 && side == 0) side = first_side;
            if (side == 0) continue;
            if (state == 0) {
                state = side;
                continue;
            }
            if (side != state) {
                const Vec2 &a = loop[k - 1], &b = loop[k];
                // For c = 0.5 the edge from (0.4, 0.2) to (0.6, 0.4) crosses at 0.3. Crossings
                // beyond the limit are not stored, but the side is still tracked.
                if (static_cast<int>(out.size()) < max_crossings)
                    out.push_back(a.y + (c - a.x) * (b.y - a.y) / (b.x - a.x));
                state = side;
            }
        }
    }
    // Sorting over all loops together lets the caller pair neighbours into inside stretches, holes
    // included.
    std::sort(out.begin(), out.end());
    return static_cast<int>(out.size());
}

// Exchanges the coordinates in place; a second call restores them.
void swap_uv(std::int32_t loop_count, const std::int32_t* counts, Vec2* points) {
    std::int64_t total = 0;
    for (std::int32_t l = 0; l < loop_count; ++l)
        total += std::max(0, counts[l]);
    for (std::int64_t k = 0; k < total; ++k)
        std::swap(points[k].x, points[k].y);
}

} // namespace

void ViewBspWire(VIEWCONTEXT* ctx, BspEval& ev) {
    ViewBeginSegment(ctx, 0, 2);
    LineStroker stroker(ctx, ev);
    const GBspSurface& s = ev.surface();
    // Lines are spaced evenly in the parameter, one per pole: nu = 5 gives u = 0, 0.25, 0.5, 0.75,
    // 1. In a closed direction 0 and 1 are the same line, so the first is left out.
    for (int i = ev.u_closed ? 1 : 0; i < s.nu; ++i) {
        double u = static_cast<double>(i) / (s.nu - 1);
        stroker.stroke(false, u, ev.column_count_at(u));
        write_line(ctx, stroker.list);
    }
    for (int j = ev.v_closed ? 1 : 0; j < s.nv; ++j) {
        double v = static_cast<double>(j) / (s.nv - 1);
        stroker.stroke(true, v, ev.row_count_at(v));
        write_line(ctx, stroker.list);
    }
}

void ViewWireTrimmedLines(VIEWCONTEXT* ctx, IsoLineSurface& surface, const PreparedLoops& loops) {
    ViewLoopPolylines(ctx, loops.loop_count, loops.counts, loops.model);
    ViewBeginSegment(ctx, 0, 2);
    std::vector<double> crossings;
    crossings.reserve(max_crossings);
    // Lines of fixed u first, then, with the loop coordinates exchanged, lines of fixed v.
    for (int pass = 0; pass < 2; ++pass) {
        const bool fixed_u = pass == 0;
        const int n = fixed_u ? surface.u_lines : surface.v_lines;
        const bool closed = fixed_u ? surface.u_closed : surface.v_closed;
        const double low = fixed_u ? loops.low.x : loops.low.y, high = fixed_u ? loops.high.x : loops.high.y;
        // loop_crossings tests only the first coordinate, so the loops are turned over for the
        // lines of fixed v.
        if (!fixed_u) swap_uv(loops.loop_count, loops.counts, loops.param);
        for (int i = closed ? 1 : 0; i < n; ++i) {
            double c = static_cast<double>(i) / (n - 1);
            // Lines on the edge of the box are left out. Written as a negation, the test also
            // rejects the NaN that 0 / 0 gives when n is 1.
            if (!(low < c && c < high)) continue;
            int k = std::max(2, fixed_u ? surface.u_line_density(c) : surface.v_line_density(c));
            double step = 1.0 / (k - 1);
            int count = loop_crossings(c, crossings, loops.loop_count, loops.counts, loops.param);
            // Stretches need pairs, so an unmatched last crossing is dropped. Crossings 0.1, 0.4,
            // 0.6, 0.9 draw 0.1 to 0.4 and 0.6 to 0.9, leaving the hole between them empty.
            if (count % 2) --count;
            for (int p = 0; p + 1 < count; p += 2) {
                double a = crossings[static_cast<size_t>(p)], b = crossings[static_cast<size_t>(p) + 1];
                if (a == b) continue;
                auto point = [&](double t) {
                    return fixed_u ? surface.point_at(c, t) : surface.point_at(t, c);
                };
                ViewAddPoint(ctx, point(a));
                if (b - a > step) {
                    // Adds m inner points at equal distances: a = 0.2, b = 0.7 and step 0.2 give m
                    // = 2, hence three spans of about 0.167, none longer than the step.
                    int m = static_cast<int>(std::trunc((b - a) / step));
                    for (int q = 1; q <= m; ++q)
                        ViewAddPoint(ctx, point(a + (b - a) * q / (m + 1)));
                }
                ViewAddPoint(ctx, point(b));
                ViewEndSegment(ctx);
            }
        }
        // Puts the caller's loop parameters back as they were, since the exchange was made in its
        // own array.
        if (!fixed_u) swap_uv(loops.loop_count, loops.counts, loops.param);
    }
}

void ViewBspWireTrimmed(VIEWCONTEXT* ctx, BspEval& ev, const PreparedLoops& loops) {
    // Lets the evaluator serve the shared trimmed-line routine. A line of fixed u runs along v, so
    // its density comes from a column, and that of fixed v from a row.
    struct Adapter final : IsoLineSurface {
        BspEval& ev;
        explicit Adapter(BspEval& e) : ev(e) {}
        base::Vec3 point_at(double u, double v) override { return ev.point(u, v); }
        int u_line_density(double u) override { return ev.column_count_at(u); }
        int v_line_density(double v) override { return ev.row_count_at(v); }
    } adapter(ev);
    adapter.u_lines = ev.surface().nu;
    adapter.v_lines = ev.surface().nv;
    adapter.u_closed = ev.u_closed;
    adapter.v_closed = ev.v_closed;
    ViewWireTrimmedLines(ctx, adapter, loops);
}

} // namespace vhl

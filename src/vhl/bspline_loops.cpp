// Trimming loops of general B-spline surfaces, prepared on the surface to half a pixel.
#include <algorithm>
#include <cmath>
#include <new>

#include "vhl/bspline_surface.hpp"
#include "vhl/curve_stroking.hpp"
#include "vhl/surface_boundary_map.hpp"

namespace vhl {

namespace {

using base::Vec2;
using base::Vec3;

/// Deepest refinement of one loop edge, and the most points all refined loops may hold.
constexpr int refine_depth_limit = 14;
// This is 2,097,152 points for all loops together; ViewBspPrepareLoops applies the same limit to
// the stroked points before refinement starts.
constexpr size_t refined_point_limit = size_t{1} << 21;

// View constants read once per surface. scale2 is a squared factor because errors are compared
// squared; eye and direction are set only for a perspective view and must not be read otherwise.
struct ViewFactors {
    bool perspective;
    double scale2;
    Vec3 eye, direction;

    explicit ViewFactors(const VIEWCONTEXT* ctx) {
        perspective = (ctx->options & VIEW_PERSPECTIVE) != 0;
        if (perspective) {
            scale2 = ctx->eyePointPixels.z * ctx->eyePointPixels.z;
            eye = ctx->eyePoint;
            direction = normalized(ctx->viewDirection);
        } else {
            scale2 = ctx->scaleWorldToPixels * ctx->scaleWorldToPixels;
        }
    }

    // Squared pixel distance of m from the infinite line through a and b, by Pythagoras: for a =
    // (0,0,0), b = (10,0,0), m = (5,3,0) it is 34 - 2500/100 = 9 before scaling. When a and b
    // coincide there is no line, so the distance to a is used. In perspective the result is
    // divided by the squared depth of m.
    double error(const Vec3& a, const Vec3& b, const Vec3& m) const {
        Vec3 e = b - a, d = m - a;
        double ee = dot(e, e);
        double err = ee > 0 ? dot(d, d) - dot(e, d) * dot(e, d) / ee : dot(d, d);
        err *= scale2;
        if (perspective) {
            double depth = dot(m - eye, direction);
            err /= depth * depth;
        }
        return err;
    }
};

// Appends the interior points of an edge to two parallel arrays in order from a to b. The end
// points are left to the caller, which writes them around the call.
struct Refiner {
    BspEval& ev;
    const ViewFactors& view;
    std::vector<Vec3>& model;
    std::vector<Vec2>& param;

    bool room() const { return param.size() < refined_point_limit; }

    /// Refines the parameter segment a–b between its surface points; returns true when a point of it
    /// stays in the output.
    bool refine(Vec2 a, Vec2 b, const Vec3& pa, const Vec3& pb, int forced, int depth) {
        if (!room()) return false;
        Vec2 m{(a.x + b.x) / 2, (a.y + b.y) / 2};
        Vec3 pm = ev.point(m.x, m.y);
        double err = view.error(pa, pb, pm);
        // The error is squared, so 0.25 stands for half a pixel. A flat span is still split while
        // forced levels remain, since an S-shaped edge can have its midpoint right on the chord.
        bool coarse = err > 0.25;
        if (!coarse && forced <= 0) return false;
        // The deepest level may still store its midpoint but does not split again, so one edge
        // gains at most 2^15 - 1 = 32767 points.
        if (depth >= refine_depth_limit) {
            if (!coarse) return false;
            model.push_back(pm);
            param.push_back(m);
            return true;
        }
        bool left = refine(a, m, pa, pm, forced - 1, depth + 1);
        if (!room()) return left;
        // The midpoint goes in between the two recursive calls; that position alone keeps the
        // output ordered along the edge.
        model.push_back(pm);
        param.push_back(m);
        bool right = refine(m, b, pm, pb, forced - 1, depth + 1);
        // A midpoint that was only probed for is kept if it is needed itself or if a point on
        // either side of it stayed.
        if (coarse || left || right) return true;
        // Since the right half left nothing behind, the last element is this midpoint, and popping
        // it restores the arrays.
        model.pop_back();
        param.pop_back();
        return false;
    }
};

/// Refines every loop edge on the surface; loop counts become the refined counts.
void refine_loops(VIEWCONTEXT* ctx, BspEval& ev, ViewSubdiv& sd, const Vec3* model_in, const Vec2* param_in) {
    ViewFactors view(ctx);
    sd.loop_model.clear();
    sd.loop_param.clear();
    Refiner refiner{ev, view, sd.loop_model, sd.loop_param};
    // Start of the current loop in the input arrays, which hold the loops packed one after the
    // other.
    size_t offset = 0;
    for (int32_t& count : sd.loop_counts) {
        const size_t start = sd.loop_param.size();
        for (int32_t k = 0; k < count && refiner.room(); ++k) {
            const Vec3& p = model_in[offset + static_cast<size_t>(k)];
            const Vec2& q = param_in[offset + static_cast<size_t>(k)];
            if (k > 0) {
                const Vec3& p0 = model_in[offset + static_cast<size_t>(k) - 1];
                const Vec2& q0 = param_in[offset + static_cast<size_t>(k) - 1];
                Vec2 pair[2] = {q0, q};
                double e = ev.parameterLength(2, pair);
                double c = length(p - p0);
                // Limits the ratio e / c to 10, which matters for an edge whose ends nearly meet
                // on the surface: e = 5 and c = 0.2 give c = 0.5. It also makes c nonzero whenever
                // e is positive, so the division below is skipped only for a truly degenerate
                // edge.
                if (10 * c < e) c = 0.1 * e;
                int m = c == 0 ? 1 : ViewArcPointCount(ctx, (p + p0) * 0.5, c, c, e / c);
                int forced = 0;
                // Rounds m up to a power of two and takes its exponent: m = 5 gives 3 forced
                // levels, or 8 spans. The bound of 30 keeps the shift inside a 32-bit int.
                while ((1 << forced) < m && forced < 30)
                    ++forced;
                refiner.refine(q0, q, p0, p, forced, 0);
                // Once the limit is reached the edge's end point is dropped too, and later loops
                // end with a count of 0.
                if (!refiner.room()) break;
            }
            sd.loop_model.push_back(p);
            sd.loop_param.push_back(q);
        }
        // Must come before the count is overwritten: the input advances by the old count, while
        // the caller sees the refined one.
        offset += static_cast<size_t>(count);
        count = static_cast<int32_t>(sd.loop_param.size() - start);
    }
}

// Negative counts add nothing, and the sum is formed in 64 bits and capped, so it cannot wrap.
std::int32_t piece_count(const GPlaneLoop* loops, std::int32_t count) {
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < count; ++i)
        total += std::max(0, loops[i].curveCount);
    return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}

// Needs at least one point because it starts from front(); both callers have checked for three.
void parameter_box(const std::vector<Vec2>& points, Vec2& low, Vec2& high) {
    low = high = points.front();
    for (const Vec2& q : points) {
        low = {std::min(low.x, q.x), std::min(low.y, q.y)};
        high = {std::max(high.x, q.x), std::max(high.y, q.y)};
    }
}

} // namespace

bool ViewBspPrepareLoops(VIEWCONTEXT* ctx, BspEval& ev, ViewSubdiv& sd, PreparedLoops& out) {
    const GBspSurface& s = ev.surface();
    const std::int32_t L = s.loops2dCount;
    const std::int32_t C2 = piece_count(s.loops2d, L);
    const std::int32_t C3 = s.loops3d ? piece_count(s.loops3d, s.loops3dCount) : 0;
    Vec2 low, high;
    bool window_set = false;
    try {
        sd.loop_counts.assign(static_cast<size_t>(L), 0);
        // Without model-space loops that match in loop count and total piece count, the 2-D loops
        // are stroked and their model points evaluated. A null loops3d counts as 0 pieces.
        if (C2 != C3 || s.loops3dCount != L) {
            std::vector<std::int32_t> piece_counts(static_cast<size_t>(std::max(C2, 1)));
            std::int64_t total = 0;
            std::int32_t* pc = piece_counts.data();
            for (std::int32_t i = 0; i < L; ++i) {
                const GPlaneLoop& loop = s.loops2d[i];
                // A skipped loop keeps its count of 0 and does not advance pc. The stroking pass
                // below skips by the same test, so both passes read the same piece counts.
                if (loop.curveCount <= 0 || !loop.curves) continue;
                std::int32_t n = ViewToleranceGCurve2d(ctx, loop.curveCount, loop.curves, pc);
                sd.loop_counts[static_cast<size_t>(i)] = n;
                total += n;
                pc += loop.curveCount;
            }
            // Fewer than three points enclose no area, and the upper bound is tested before the
            // work arrays are sized.
            if (total < 3 || total > static_cast<std::int64_t>(refined_point_limit)) return false;
            sd.loop_param_work.assign(static_cast<size_t>(total), {});
            sd.loop_model_work.assign(static_cast<size_t>(total), {});
            size_t offset = 0;
            pc = piece_counts.data();
            for (std::int32_t i = 0; i < L; ++i) {
                const GPlaneLoop& loop = s.loops2d[i];
                if (loop.curveCount <= 0 || !loop.curves) continue;
                ViewStrokePieces2d(ctx, loop.curveCount, loop.curves, pc, sd.loop_param_work.data() + offset);
                offset += static_cast<size_t>(sd.loop_counts[static_cast<size_t>(i)]);
                pc += loop.curveCount;
            }
            for (size_t k = 0; k < sd.loop_param_work.size(); ++k) {
                Vec2& q = sd.loop_param_work[k];
                // Tested before the clamp because a NaN would pass through it. Only the evaluation
                // is clamped: a point at 1.02 is evaluated at 1.0 but keeps 1.02 in the loop and
                // in the window.
                if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
                sd.loop_model_work[k] = ev.point(std::clamp(q.x, 0.0, 1.0), std::clamp(q.y, 0.0, 1.0));
            }
            // The window is that of the stroked loops, before thinning drops any of their points.
            parameter_box(sd.loop_param_work, low, high);
            window_set = true;
            ViewThinBoundary(ctx, L, sd.loop_counts.data(), sd.loop_model_work.data(),
                             sd.loop_param_work.data());
            // Reads the work arrays and writes loop_model and loop_param, so input and output
            // never share storage.
            refine_loops(ctx, ev, sd, sd.loop_model_work.data(), sd.loop_param_work.data());
        } else {
            // Loops given in model space as well, piece for piece.
            std::vector<std::int32_t> piece_counts(static_cast<size_t>(std::max(C3, 1)));
            std::int32_t total = ViewLoopPointCounts(ctx, s.loops3dCount, s.loops3d, piece_counts.data(),
                                                     sd.loop_counts.data());
            if (total < 3) return false;
            std::vector<Vec2> stroked(static_cast<size_t>(total));
            sd.loop_model.assign(static_cast<size_t>(total), {});
            sd.loop_param.assign(static_cast<size_t>(total), {});
            ViewStrokeLoops(ctx, s.loops3dCount, s.loops3d, piece_counts.data(), sd.loop_model.data());
            size_t offset = 0;
            std::vector<std::int32_t> loop_pieces(static_cast<size_t>(L));
            const std::int32_t* pc = piece_counts.data();
            for (std::int32_t i = 0; i < L; ++i) {
                const GPlaneLoop& loop = s.loops2d[i];
                loop_pieces[static_cast<size_t>(i)] = loop.curveCount;
                for (std::int32_t c = 0; c < loop.curveCount; ++c) {
                    std::int32_t n = pc[c];
                    // The 2-D piece is stroked to the same n points as its model-space piece,
                    // which lets the mapping pair them by index and keeps model and param
                    // parallel.
                    ViewStrokePieces2d(ctx, 1, &loop.curves[c], &n, stroked.data() + offset);
                    map_boundary_piece(ev, n, sd.loop_model.data() + offset, stroked.data() + offset,
                                       sd.loop_param.data() + offset);
                    offset += static_cast<size_t>(n);
                }
                pc += loop.curveCount;
            }
            ViewJoinPieces(L, sd.loop_counts.data(), loop_pieces.data(), piece_counts.data(),
                           sd.loop_model.data(), sd.loop_param.data());
            // After joining, the loop counts decide how many points are in use, so both arrays are
            // cut to their sum.
            std::int64_t joined = 0;
            for (std::int32_t c : sd.loop_counts)
                joined += c;
            sd.loop_model.resize(static_cast<size_t>(joined));
            sd.loop_param.resize(static_cast<size_t>(joined));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (sd.loop_param.size() < 3) return false;
    // Only the model-space branch gets here without a window; its points are not thinned or
    // refined, so the final ones give the box.
    if (!window_set) parameter_box(sd.loop_param, low, high);
    // The result borrows the arrays of sd and stays valid only while those are neither resized nor
    // refilled.
    out.model = sd.loop_model.data();
    out.param = sd.loop_param.data();
    out.counts = sd.loop_counts.data();
    out.loop_count = L;
    out.low = low;
    out.high = high;
    return true;
}

} // namespace vhl

// Thinning and joining of stroked trimming boundaries.
#include <algorithm>
#include <vector>

#include "vhl/curve_stroking.hpp"
#include "vhl/view_definition.hpp"

namespace {

using base::Vec2;
using base::Vec3;

/// Squared pixel scale at a model point.
double pixel_scale2(const VIEWCONTEXT& ctx, const Vec3& p) {
    const double s = ViewPixelsPerUnit(ctx, p);
    return s * s;
}

/// Squared distance of p from the segment a–b; a zero-length chord counts as no deviation.
template <typename V> double chord_dist2(const V& p, const V& a, const V& b);

template <> double chord_dist2(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = b - a;
    const double len2 = base::dot(ab, ab);
    if (len2 == 0.0) return 0.0;
    const double t = std::clamp(base::dot(p - a, ab) / len2, 0.0, 1.0);
    const Vec3 d = p - (a + ab * t);
    return base::dot(d, d);
}

template <> double chord_dist2(const Vec2& p, const Vec2& a, const Vec2& b) {
    const double abx = b.x - a.x, aby = b.y - a.y;
    const double len2 = abx * abx + aby * aby;
    if (len2 == 0.0) return 0.0;
    const double t = std::clamp(((p.x - a.x) * abx + (p.y - a.y) * aby) / len2, 0.0, 1.0);
    const double dx = p.x - (a.x + abx * t), dy = p.y - (a.y + aby * t);
    return dx * dx + dy * dy;
}

int edge_code(const Vec2& p) {
    return (p.x == 0.0 ? 1 : 0) | (p.x == 1.0 ? 2 : 0) | (p.y == 0.0 ? 4 : 0) | (p.y == 1.0 ? 8 : 0);
}

// Compared with squared distances in (u, v), so the limit itself is 0.001.
constexpr double param_tolerance2 = 1e-6;

// Recursive thinning of one run. The pointers and keep start at the loop's first point, and thin
// writes flags for interior points only, so the ends of a run stay as the caller set them.
struct Thinner {
    const VIEWCONTEXT& ctx;
    const Vec3* model;
    const Vec2* param;
    std::vector<char>& keep;

    /// Thins points first … last (inclusive, more than 2); true when any interior point was kept.
    bool thin(std::int32_t first, std::int32_t last) {
        const std::int32_t n = last - first + 1;
        if (n <= 2) return false;
        std::int32_t b = first + n / 2;
        // An even count has two middle points. Taking the one nearer the model origin makes the
        // choice independent of direction, so a run walked backwards splits at the same point
        // unless both are equally far.
        if (n % 2 == 0 && base::dot(model[b - 1], model[b - 1]) < base::dot(model[b], model[b])) b -= 1;
        // The limit is half a pixel, squared. At 10 pixels per unit a deviation of 0.06 gives
        // 0.0036 · 100 = 0.36 and is kept, while 0.04 gives 0.16 and is not.
        bool kept = chord_dist2(model[b], model[first], model[last]) * pixel_scale2(ctx, model[b]) > 0.25;
        bool halves = false;
        if (b - first >= 2) halves = thin(first, b) || halves;
        if (last - b + 1 >= 3) halves = thin(b, last) || halves;
        // The halves were measured against chords that end at b, so b has to stay whenever either
        // of them kept a point.
        kept = kept || halves || chord_dist2(param[b], param[first], param[last]) > param_tolerance2;
        keep[b] = kept ? 1 : 0;
        return kept || halves;
    }
};

bool is_run_end(const Vec2* param, std::int32_t i) {
    const int c = edge_code(param[i]);
    const int cp = edge_code(param[i - 1]), cn = edge_code(param[i + 1]);
    // Nonzero when, for some edge this point lies on, exactly one neighbour lies on it too: the
    // loop joins or leaves that edge here.
    if (c & (cp ^ cn)) return true;
    const double ax = param[i].x - param[i - 1].x, ay = param[i].y - param[i - 1].y;
    const double bx = param[i + 1].x - param[i].x, by = param[i + 1].y - param[i].y;
    // A repeated point has no direction to measure a turn from.
    if ((ax == 0 && ay == 0) || (bx == 0 && by == 0)) return false;
    const double dot = ax * bx + ay * by;
    const double crs = ax * by - ay * bx;
    // A turn of more than 45 degrees: |crs| > dot means a tangent above 1, and dot <= 0 means a
    // right angle or more.
    return dot <= 0 || std::abs(crs) > dot;
}

} // namespace

// Compacts in place across all loops. The write position never passes the read position, so points
// still to be read are not overwritten.
void ViewThinBoundary(const VIEWCONTEXT* ctx, std::int32_t loopCount, std::int32_t* counts, Vec3* model,
                      Vec2* param) {
    std::int64_t in = 0, out = 0;
    std::vector<char> keep;
    for (std::int32_t loop = 0; loop < loopCount; ++loop) {
        const std::int32_t n = std::max(0, counts[loop]);
        Vec3* m = model + in;
        Vec2* p = param + in;
        // Flags start at 1, so run ends and loops of one or two points survive.
        keep.assign(static_cast<std::size_t>(n), 1);
        if (n > 2) {
            Thinner thinner{*ctx, m, p, keep};
            std::int32_t runStart = 0;
            for (std::int32_t i = 1; i < n; ++i) {
                if (i == n - 1 || is_run_end(p, i)) {
                    thinner.thin(runStart, i);
                    runStart = i;
                }
            }
        }
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (!keep[i]) continue;
            model[out + kept] = m[i];
            param[out + kept] = p[i];
            ++kept;
        }
        counts[loop] = kept;
        in += n;
        out += kept;
    }
}

// Pieces of 4, 3 and 5 points in one loop become 3, 2 and 5, a total of 10. pieceCounts runs on
// from loop to loop, so piece is not reset.
void ViewJoinPieces(std::int32_t loopCount, std::int32_t* loopTotals, const std::int32_t* loopPieces,
                    std::int32_t* pieceCounts, Vec3* model, Vec2* param) {
    std::int64_t in = 0, out = 0, piece = 0;
    for (std::int32_t loop = 0; loop < loopCount; ++loop) {
        const std::int32_t pieces = std::max(0, loopPieces[loop]);
        const std::int64_t loopStart = out;
        std::int64_t total = 0;
        for (std::int32_t k = 0; k < pieces; ++k, ++piece) {
            const std::int32_t n = std::max(0, pieceCounts[piece]);
            // Every piece but the last of its loop gives up its last point to the next piece's first.
            const std::int32_t m = k + 1 < pieces && n > 0 ? n - 1 : n;
            for (std::int32_t i = 0; i < m; ++i) {
                model[out + i] = model[in + i];
                param[out + i] = param[in + i];
            }
            pieceCounts[piece] = m;
            in += n;
            out += m;
            total += m;
        }
        // The last point becomes an exact copy of the first. For an empty loop, out - 1 would
        // belong to the loop before, hence the check.
        if (total > 0) {
            model[out - 1] = model[loopStart];
            param[out - 1] = param[loopStart];
        }
        loopTotals[loop] = static_cast<std::int32_t>(total);
    }
}

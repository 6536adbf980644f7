/*
 * Computes points, tangents, lengths and point densities of a B-spline surface. The constructor
 * validates the record and measures the control net; evaluations then blend the poles around the
 * current knot span, while the length and density estimates rest on the net's measurements. Basis
 * values, densities and the tangent thresholds are kept between calls, so even a query can change
 * the object. Everything apart from valid() relies on the constructor having reached its end,
 * since the arrays are neither sized nor bounds-checked otherwise.
 */
#include "vhl/bspline_eval.hpp"

#include <algorithm>
#include <cmath>

namespace vhl {

namespace {

using base::Vec2;
using base::Vec3;

constexpr int max_density = 300;

bool finite(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Equal neighbours pass, because clamped ends and multiple interior knots repeat values: 0, 0,
// 0.5, 0.5, 1, 1 is accepted, 0, 0.6, 0.5 is not.
bool knots_usable(const double* knots, std::int32_t count) {
    if (!knots) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(knots[i])) return false;
        if (i > 0 && knots[i] < knots[i - 1]) return false;
    }
    return true;
}

} // namespace

BspEval::BspEval(VIEWCONTEXT* ctx, const GBspSurface& surface) : ctx_(ctx), s_(surface) {
    const int ku = s_.uOrder, kv = s_.vOrder;
    // The basis arrays hold VIEW_BSP_MAX_ORDER values, so a higher order would overrun them.
    if (ku < 2 || kv < 2 || ku > VIEW_BSP_MAX_ORDER || kv > VIEW_BSP_MAX_ORDER) return;
    if (s_.nu < ku || s_.nv < kv || !s_.poles) return;
    // A direction has as many knots as poles plus order: 7 poles of order 3 need 10.
    if (s_.nku != s_.nu + ku || s_.nkv != s_.nv + kv) return;
    if (!knots_usable(s_.uKnots, s_.nku) || !knots_usable(s_.vKnots, s_.nkv)) return;
    const std::int64_t count = std::int64_t{s_.nu} * s_.nv;
    for (std::int64_t k = 0; k < count; ++k) {
        if (!finite(s_.poles[k])) return;
        // Basis values are not negative inside the domain, so positive weights keep the divisor in
        // point() above zero.
        if (s_.weights && !(std::isfinite(s_.weights[k]) && s_.weights[k] > 0)) return;
    }
    // The domain runs from knot order − 1 to knot count − order; for order 3 and 10 knots these
    // are indices 2 and 7.
    u_low = s_.uKnots[ku - 1];
    u_high = s_.uKnots[s_.nku - ku];
    v_low = s_.vKnots[kv - 1];
    v_high = s_.vKnots[s_.nkv - kv];
    if (!(u_high > u_low) || !(v_high > v_low)) return;
    u_closed = s_.uClosed >= 2;
    v_closed = s_.vClosed >= 2;

    // Control-net lengths: rows run along u (fixed v index), columns along v.
    row_lengths_.assign(static_cast<size_t>(s_.nv), 0.0);
    column_lengths_.assign(static_cast<size_t>(s_.nu), 0.0);
    for (std::int32_t j = 0; j < s_.nv; ++j) {
        for (std::int32_t i = 0; i < s_.nu; ++i) {
            const Vec3& p = s_.poles[i + std::int64_t{j} * s_.nu];
            if (i > 0)
                row_lengths_[static_cast<size_t>(j)] += length(p - s_.poles[i - 1 + std::int64_t{j} * s_.nu]);
            if (j > 0)
                column_lengths_[static_cast<size_t>(i)] +=
                    length(p - s_.poles[i + std::int64_t{j - 1} * s_.nu]);
        }
    }
    // The strict comparison keeps the lowest index among equally long rows.
    for (std::int32_t j = 1; j < s_.nv; ++j)
        if (row_lengths_[static_cast<size_t>(j)] > row_lengths_[static_cast<size_t>(longest_row_)])
            longest_row_ = j;
    for (std::int32_t i = 1; i < s_.nu; ++i)
        if (column_lengths_[static_cast<size_t>(i)] > column_lengths_[static_cast<size_t>(longest_column_)])
            longest_column_ = i;
    row_counts_.assign(static_cast<size_t>(s_.nv), -1);
    column_counts_.assign(static_cast<size_t>(s_.nu), -1);
    valid_ = true;
}

void BspEval::u_basis(double u) {
    // last_u_ starts at −1, outside the normalised range, so the first evaluation computes the
    // basis.
    if (u == last_u_) return;
    int span = ViewBspBasis(u, s_.nku, s_.uKnots, s_.uOrder, nu_, du_);
    // A negative span falls back to order − 1, the lowest one for which u_span_ − j still stays at
    // 0 or above.
    u_span_ = span < 0 ? s_.uOrder - 1 : span;
    last_u_ = u;
}

void BspEval::v_basis(double v) {
    if (v == last_v_) return;
    int span = ViewBspBasis(v, s_.nkv, s_.vKnots, s_.vOrder, nv_, dv_);
    v_span_ = span < 0 ? s_.vOrder - 1 : span;
    last_v_ = v;
}

Vec3 BspEval::point(double u, double v) {
    u_basis(u);
    v_basis(v);
    Vec3 sum{};
    double w = 0;
    for (int i = 0; i < s_.vOrder; ++i) {
        // Basis values run backwards from the span: nv_[i] belongs to row v_span_ − i. Order 4 at
        // span 5 uses rows 5, 4, 3 and 2.
        const std::int64_t row = std::int64_t{v_span_ - i} * s_.nu;
        for (int j = 0; j < s_.uOrder; ++j) {
            const std::int64_t k = row + (u_span_ - j);
            double b = nu_[j] * nv_[i];
            if (s_.weights) {
                // Poles are multiplied by their weights here, so the record must hold plain
                // positions, not already weighted ones.
                b *= s_.weights[k];
                w += b;
            }
            sum += s_.poles[k] * b;
        }
    }
    return s_.weights ? sum / w : sum;
}

void BspEval::point_derivs(double u, double v, Vec3& p, Vec3& pu, Vec3& pv) {
    u_basis(u);
    v_basis(v);
    Vec3 a{}, au{}, av{};
    double w = 0, wu = 0, wv = 0;
    for (int i = 0; i < s_.vOrder; ++i) {
        const std::int64_t row = std::int64_t{v_span_ - i} * s_.nu;
        for (int j = 0; j < s_.uOrder; ++j) {
            const std::int64_t k = row + (u_span_ - j);
            double weight = s_.weights ? s_.weights[k] : 1.0;
            const Vec3& pole = s_.poles[k];
            double b = nu_[j] * nv_[i] * weight, bu = du_[j] * nv_[i] * weight, bv = nu_[j] * dv_[i] * weight;
            a += pole * b;
            au += pole * bu;
            av += pole * bv;
            w += b;
            wu += bu;
            wv += bv;
        }
    }
    if (!s_.weights) {
        p = a;
        pu = au;
        pv = av;
        return;
    }
    p = a / w;
    // Quotient rule: p = a / w gives pu = (au − p·wu) / w. With equal weights wu is 0 up to
    // rounding and the second term vanishes.
    pu = au / w - p * (wu / w);
    pv = av / w - p * (wv / w);
}

void BspEval::evaluate(double u, double v, Vec3* point_out, Vec3* u_tangent, Vec3* v_tangent) {
    // The point is always written, so point_out must not be null; either tangent may be.
    if (!u_tangent && !v_tangent) {
        *point_out = point(u, v);
        return;
    }
    Vec3 p, pu, pv;
    point_derivs(u, v, p, pu, pv);
    *point_out = p;
    // Moves away from the nearer end of the range: 0 goes up, 1 goes down, and 0.5 itself goes
    // down.
    auto toward_middle = [](double& t) {
        t = t >= 0.5 ? t - VIEW_COLLAPSED_TANGENT_STEP : t + VIEW_COLLAPSED_TANGENT_STEP;
    };
    double su = dot(pu, pu), sv = dot(pv, pv);
    double mu = u, mv = v;
    // min_su_ is the smallest squared length accepted so far. If 0.25 is accepted, later values of
    // 0.25 or more skip the comparison with the other direction.
    if (su < min_su_) {
        if (su <= VIEW_COLLAPSED_TANGENT_RATIO * sv) {
            // A collapsed edge (the pole of a sphere): take the direction measured just inside.
            toward_middle(mu);
            toward_middle(mv);
            // Only the u tangent is replaced; the point and v tangent remain those of the
            // requested parameters.
            Vec3 q, qv;
            point_derivs(mu, mv, q, pu, qv);
            su = dot(pu, pu);
        } else {
            min_su_ = su;
        }
    }
    if (sv < min_sv_) {
        // su may be the re-measured value by now, and mu and mv may have moved already, in which
        // case this probe lies one step further in.
        if (sv <= VIEW_COLLAPSED_TANGENT_RATIO * su) {
            toward_middle(mu);
            toward_middle(mv);
            Vec3 q, qu;
            point_derivs(mu, mv, q, qu, pv);
            sv = dot(pv, pv);
        } else {
            min_sv_ = sv;
        }
    }
    // A zero or NaN length gives the z axis instead of a division by zero.
    auto unit = [](const Vec3& d, double len2) { return len2 > 0 ? d / std::sqrt(len2) : Vec3{0, 0, 1}; };
    if (u_tangent) *u_tangent = unit(pu, su);
    if (v_tangent) *v_tangent = unit(pv, sv);
}

double BspEval::parameterLength(std::int32_t n, const Vec2* uv) {
    if (n <= 1 || !uv) return 0;
    double total = 0;
    for (std::int32_t k = 0; k + 1 < n; ++k) {
        const Vec2 &a = uv[k], &b = uv[k + 1];
        double lr, lc;
        auto clamp_index = [](double x, int n_index) {
            // The negated test also catches NaN, which must not reach the cast to int.
            if (!(x >= 0)) return 0;
            if (x > n_index - 1) return n_index - 1;
            return static_cast<int>(x);
        };
        // The local maximum is searched along the direction with fewer poles; the other direction
        // uses its longest line throughout.
        if (s_.nu < s_.nv) {
            lr = row_lengths_[static_cast<size_t>(longest_row_)];
            // With nu = 4, a segment from u = 0.3 to 0.6 looks at columns 1 to 3: trunc(1.2) and
            // trunc(2.4) + 1.
            int i0 = clamp_index(std::trunc(s_.nu * std::min(a.x, b.x)), s_.nu);
            int i1 = clamp_index(std::trunc(s_.nu * std::max(a.x, b.x)) + 1, s_.nu);
            lc = 0;
            for (int i = i0; i <= i1; ++i)
                lc = std::max(lc, column_lengths_[static_cast<size_t>(i)]);
        } else {
            lc = column_lengths_[static_cast<size_t>(longest_column_)];
            int j0 = clamp_index(std::trunc(s_.nv * std::min(a.y, b.y)), s_.nv);
            int j1 = clamp_index(std::trunc(s_.nv * std::max(a.y, b.y)) + 1, s_.nv);
            lr = 0;
            for (int j = j0; j <= j1; ++j)
                lr = std::max(lr, row_lengths_[static_cast<size_t>(j)]);
        }
        // Row length 6 with a u step of 0.5 and column length 16 with a v step of 0.25 give 3 and
        // 4, so the segment counts as 5.
        double du = lr * (b.x - a.x), dv = lc * (b.y - a.y);
        total += std::sqrt(du * du + dv * dv);
    }
    return total;
}

int BspEval::density(const Vec3* first, std::int64_t stride, int count, double polygon_length) const {
    Vec3 lo = first[0], hi = first[0];
    for (int k = 1; k < count; ++k) {
        const Vec3& p = first[k * stride];
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // The pole line is treated as an arc around its bounding box, with sweep length / radius. A
    // straight line of length 10 has radius 5 and sweep 2.
    Vec3 centre = (lo + hi) * 0.5;
    double r = length(hi - lo) / 2;
    // All poles coincide, and the division by r below would fail.
    if (r == 0) return 1;
    return std::min(ViewArcPointCount(ctx_, centre, r, r, polygon_length / r), max_density);
}

int BspEval::row_count(int j) const {
    // Up to order 2 the curve follows the pole polygon itself, so the pole count is enough.
    if (s_.uOrder < 3) return s_.nu;
    int& cached = row_counts_[static_cast<size_t>(j)];
    if (cached < 0)
        cached = density(s_.poles + std::int64_t{j} * s_.nu, 1, s_.nu, row_lengths_[static_cast<size_t>(j)]);
    return cached;
}

int BspEval::column_count(int i) const {
    if (s_.vOrder < 3) return s_.nv;
    int& cached = column_counts_[static_cast<size_t>(i)];
    // A stride of nu steps from row to row within column i.
    if (cached < 0) cached = density(s_.poles + i, s_.nu, s_.nv, column_lengths_[static_cast<size_t>(i)]);
    return cached;
}

int BspEval::row_count_at(double v) {
    if (s_.uOrder < 3) return s_.nu;
    v_basis(v);
    double sum = 0;
    for (int j = 0; j < s_.vOrder; ++j) {
        // The double modulo keeps the index in range for negative values too: with nv = 5, −1
        // becomes 4.
        int index = ((v_span_ - j) % s_.nv + s_.nv) % s_.nv;
        sum += nv_[j] * row_count(index);
    }
    return static_cast<int>(std::trunc(sum + 0.5));
}

int BspEval::column_count_at(double u) {
    if (s_.vOrder < 3) return s_.nv;
    u_basis(u);
    double sum = 0;
    for (int j = 0; j < s_.uOrder; ++j) {
        int index = ((u_span_ - j) % s_.nu + s_.nu) % s_.nu;
        sum += nu_[j] * column_count(index);
    }
    // Rounds to the nearest count: 12.4 gives 12 and 12.5 gives 13.
    return static_cast<int>(std::trunc(sum + 0.5));
}

} // namespace vhl

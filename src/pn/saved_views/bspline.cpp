// Cubic B-spline basis, the tridiagonal solver and the natural-spline fit.
#include "pn/saved_views/bspline.hpp"

#include <algorithm>

namespace {

// Interpolates values given at increasing frames with a cubic spline whose second derivative is
// zero at both ends. bspline_fit_build turns the frames into knots and a tridiagonal matrix,
// bspline_fit_solve finds the control values for one set of values, and bspline_fit_value combines
// them with the weights from bspline_fit_basis. The matrix depends on the frames alone, so one fit
// serves several value sets. The recursive basis functions fill the matrix while evaluation uses
// an iterative scheme; both must number functions and knots alike.
constexpr int cubic_order = 4;

// Both ends count as inside; order 1 decides which span owns a shared knot.
bool outside(int k, int i, double t, const bspline_knots& q) {
    return t < q(i - k) || t > q(i);
}

double support(int k, int i, const bspline_knots& q) {
    return q(i) - q(i - k);
}

} // namespace

// An index beyond either end yields the end knot, as if it were repeated further, so the recursion
// may step outside the list.
double bspline_knots::operator()(int i) const {
    if (knots.empty()) return 0;
    long index = std::clamp<long>(long(base) + i, 0, long(knots.size()) - 1);
    return knots[std::size_t(index)];
}

double bspline_basis(int k, int i, double t, const bspline_knots& q, int m) {
    if (k < 1 || outside(k, i, t, q)) return 0;
    // A knot belongs to the span on its right. From span m on the right end counts too, otherwise
    // every function would be zero at the last frame.
    if (k == 1) return (t < q(i) || (t == q(i) && i >= m)) ? 1 : 0;
    double left = t - q(i - k), right = q(i) - t, value = 0;
    if (left != 0) value += left * bspline_basis_div(k - 1, i - 1, t, q, m);
    if (right != 0) value += right * bspline_basis_div(k - 1, i, t, q, m);
    return value;
}

// Repeated end knots give supports of zero length; their terms count as 0 instead of dividing by
// zero.
double bspline_basis_div(int k, int i, double t, const bspline_knots& q, int m) {
    double length = support(k, i, q);
    return length == 0 ? 0 : bspline_basis(k, i, t, q, m) / length;
}

// Product rule on the recursion in bspline_basis: the first two terms come from its linear
// factors, the others from the divided functions.
double bspline_basis_d1(int k, int i, double t, const bspline_knots& q, int m) {
    if (k <= 1 || outside(k, i, t, q)) return 0;
    return bspline_basis_div(k - 1, i - 1, t, q, m) - bspline_basis_div(k - 1, i, t, q, m) +
           (t - q(i - k)) * bspline_basis_div_d1(k - 1, i - 1, t, q, m) +
           (q(i) - t) * bspline_basis_div_d1(k - 1, i, t, q, m);
}

double bspline_basis_div_d1(int k, int i, double t, const bspline_knots& q, int m) {
    double length = support(k, i, q);
    return length == 0 ? 0 : bspline_basis_d1(k, i, t, q, m) / length;
}

double bspline_basis_d2(int k, int i, double t, const bspline_knots& q, int m) {
    if (k <= 1 || outside(k, i, t, q)) return 0;
    // The factors are linear in t, so only the cross terms remain, each occurring twice.
    return 2 * bspline_basis_div_d1(k - 1, i - 1, t, q, m) - 2 * bspline_basis_div_d1(k - 1, i, t, q, m) +
           (t - q(i - k)) * bspline_basis_div_d2(k - 1, i - 1, t, q, m) +
           (q(i) - t) * bspline_basis_div_d2(k - 1, i, t, q, m);
}

double bspline_basis_div_d2(int k, int i, double t, const bspline_knots& q, int m) {
    double length = support(k, i, q);
    return length == 0 ? 0 : bspline_basis_d2(k, i, t, q, m) / length;
}

// Elimination without row exchange: a pivot of exactly zero returns false, with out still
// untouched.
bool bspline_solve_banded(std::span<const tridiagonal_row> a, std::span<const double> right,
                          std::span<double> out) {
    std::size_t count = a.size();
    if (count == 0 || right.size() < count || out.size() < count) return false;
    std::vector<double> pivot(count), gain(count), y(count);
    pivot[0] = a[0].diagonal;
    if (pivot[0] == 0) return false;
    gain[0] = a[0].super / pivot[0];
    for (std::size_t r = 1; r < count; ++r) {
        pivot[r] = a[r].diagonal - a[r].sub * gain[r - 1];
        if (pivot[r] == 0) return false;
        gain[r] = r + 1 < count ? a[r].super / pivot[r] : 0;
    }
    y[0] = right[0] / pivot[0];
    for (std::size_t r = 1; r < count; ++r)
        y[r] = (right[r] - a[r].sub * y[r - 1]) / pivot[r];
    out[count - 1] = y[count - 1];
    // The test decrements r, so the body runs from count - 2 down to 0, and not at all for one
    // row.
    for (std::size_t r = count - 1; r-- > 0;)
        out[r] = y[r] - gain[r] * out[r + 1];
    return true;
}

bool bspline_fit_build(bspline_fit& fit, std::span<const double> frames) {
    fit = bspline_fit{};
    int n = int(frames.size());
    if (n < 2) return false;
    // The negated comparison rejects equal frames and NaN alike.
    for (int j = 1; j < n; ++j)
        if (!(frames[std::size_t(j)] > frames[std::size_t(j - 1)])) return false;
    fit.n = n;
    // Each end knot occurs four times, so the curve starts and ends on the outer control values.
    // Frames 0, 10, 20 give 0 0 0 0 10 20 20 20 20.
    fit.knots.assign(3, frames.front());
    fit.knots.insert(fit.knots.end(), frames.begin(), frames.end());
    fit.knots.insert(fit.knots.end(), 3, frames.back());
    bspline_knots q = fit.q();
    int m = fit.closing_span();
    fit.matrix.assign(std::size_t(n) + 2, tridiagonal_row{});
    // Three functions per row suffice: at a frame the remaining one of the span's four is zero, as
    // is its second derivative.
    auto row_of = [&](int row, int first, double t, bool second_derivative) {
        auto f = second_derivative ? bspline_basis_d2 : bspline_basis;
        fit.matrix[std::size_t(row)] = {f(cubic_order, first, t, q, m), f(cubic_order, first + 1, t, q, m),
                                        f(cubic_order, first + 2, t, q, m)};
    };
    fit.matrix[0] = {0, 1, 0};
    row_of(1, 1, frames.front(), true);
    for (int j = 1; j <= n - 2; ++j)
        row_of(j + 1, j + 1, frames[std::size_t(j)], false);
    row_of(n, n, frames.back(), true);
    fit.matrix[std::size_t(n) + 1] = {0, 1, 0};
    return true;
}

// Rows 1 and n keep 0 on the right, the end condition. Frames 0, 1 with values 0, 3 give the right
// side 0 0 0 3 and control 0 1 2 3. If the solver fails, control holds zeros.
bool bspline_fit_solve(const bspline_fit& fit, std::span<const double> values, std::vector<double>& control) {
    if (fit.n < 2 || int(values.size()) != fit.n) return false;
    std::vector<double> right(std::size_t(fit.n + 2), 0.0);
    right[0] = values.front();
    for (int j = 1; j <= fit.n - 2; ++j)
        right[std::size_t(j) + 1] = values[std::size_t(j)];
    right[std::size_t(fit.n) + 1] = values.back();
    control.assign(right.size(), 0.0);
    return bspline_solve_banded(fit.matrix, right, control);
}

bspline_span_basis bspline_fit_basis(const bspline_fit& fit, double t) {
    bspline_span_basis out;
    if (fit.n < 2 || t < fit.first_frame() || t > fit.last_frame()) return out;
    bspline_knots q = fit.q();
    // The span s with q(s - 1) <= t < q(s); the last span is closed at the last frame.
    // Knots q(1) .. q(m - 1) are fit.knots[4 .. m + 2]; s - 1 counts those at or below t.
    auto interior_begin = fit.knots.begin() + 4, interior_end = fit.knots.begin() + 3 + fit.closing_span();
    // With interior knots 10 and 20, t = 10 gives s = 2, and t = 20 or later gives s = 3.
    int s = 1 + int(std::upper_bound(interior_begin, interior_end, t) - interior_begin);
    out.first = s;
    // Triangular Cox-de Boor evaluation of the four functions N(4, s) .. N(4, s + 3).
    std::array<double, cubic_order> left{}, right{};
    auto& v = out.values;
    v = {1, 0, 0, 0};
    // Each pass raises the order by one in place. For frames 0 and 1 at t = 0.5, v becomes 0.5
    // 0.5, then 0.25 0.5 0.25, then 0.125 0.375 0.375 0.125.
    for (int j = 1; j < cubic_order; ++j) {
        left[std::size_t(j)] = t - q(s - j);
        right[std::size_t(j)] = q(s - 1 + j) - t;
        double saved = 0;
        for (int r = 0; r < j; ++r) {
            double denominator = right[std::size_t(r) + 1] + left[std::size_t(j) - std::size_t(r)];
            double temp = denominator != 0 ? v[std::size_t(r)] / denominator : 0;
            v[std::size_t(r)] = saved + right[std::size_t(r) + 1] * temp;
            saved = left[std::size_t(j - r)] * temp;
        }
        v[std::size_t(j)] = saved;
    }
    return out;
}

double bspline_fit_value(const bspline_span_basis& basis, std::span<const double> control) {
    double sum = 0;
    for (int k = 0; k < cubic_order; ++k) {
        // Functions count from 1 and control values from 0, hence the - 1.
        std::size_t c = std::size_t(basis.first) - 1 + std::size_t(k);
        if (basis.values[std::size_t(k)] != 0 && c < control.size())
            sum += control[c] * basis.values[std::size_t(k)];
    }
    return sum;
}

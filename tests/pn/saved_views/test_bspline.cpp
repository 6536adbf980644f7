/*
 * Checks cubic B-spline basis functions and the curve fitted through keyframes against answers
 * found another way: known polynomials, difference quotients and a separately solved spline. The
 * fit goes in a fixed order: bspline_fit_build sets it up from the frames, bspline_fit_solve turns
 * the values into control coefficients, and evaluation weights those by the basis at a given time.
 * Basis functions are numbered from 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pn/saved_views/bspline.hpp"

namespace {

/// An independent natural cubic spline through (x, y): second derivatives by the classic
/// three-term recurrence, then the cubic of the interval.
double natural_spline(const std::vector<double>& x, const std::vector<double>& y, double t) {
    std::size_t n = x.size();
    std::vector<double> m(n, 0.0), c(n, 0.0), d(n, 0.0);
    // Forward elimination for the inner second derivatives. Row 0 of c and d stays zero, so the
    // first step needs no special case, and m stays zero at both ends, which makes the spline
    // natural. With two points there are no turns and the result is a straight line.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
        double a = h0, b = 2 * (h0 + h1), r = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
        double denom = b - a * c[i - 1];
        c[i] = h1 / denom;
        d[i] = (r - a * d[i - 1]) / denom;
    }
    // The test comes before the decrement, so i runs from n - 2 down to 1 and m[i + 1] is already
    // final when it is read.
    for (std::size_t i = n - 1; i-- > 1;)
        m[i] = d[i] - c[i] * m[i + 1];
    // The bound k + 2 < n keeps a t beyond the last point in the last interval, so x[k + 1] stays
    // in range.
    std::size_t k = 0;
    while (k + 2 < n && t > x[k + 1])
        ++k;
    double h = x[k + 1] - x[k], a = x[k + 1] - t, b = t - x[k];
    return m[k] * a * a * a / (6 * h) + m[k + 1] * b * b * b / (6 * h) + (y[k] / h - m[k] * h / 6) * a +
           (y[k + 1] / h - m[k + 1] * h / 6) * b;
}

double spline_at(const bspline_fit& fit, const std::vector<double>& control, double t) {
    return bspline_fit_value(bspline_fit_basis(fit, t), control);
}

TEST(BsplineBasis, CubicOverOneSpanIsBernstein) {
    const std::vector<double> knots{0, 0, 0, 0, 10, 10, 10, 10};
    bspline_knots q{knots, 3};
    const double expected[] = {0.125, 0.375, 0.375, 0.125};
    double sum = 0;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NEAR(bspline_basis(4, i, 5, q, 1), expected[i - 1], 1e-12) << i;
        sum += bspline_basis(4, i, 5, q, 1);
    }
    EXPECT_NEAR(sum, 1, 1e-12);
    // Closed at the last knot: only the last function is 1 there.
    for (int i = 1; i <= 4; ++i)
        EXPECT_NEAR(bspline_basis(4, i, 10, q, 1), i == 4 ? 1 : 0, 1e-12) << i;
}

TEST(BsplineBasis, SecondDerivativesAtAClampedStartAreNonZeroAndSumToZero) {
    const std::vector<double> knots{0, 0, 0, 0, 4, 9, 9, 9, 9};
    bspline_knots q{knots, 3};
    double d[3], sum = 0;
    for (int i = 1; i <= 3; ++i) {
        // Near 0 the first function is (1 - t/4)^3, so its second derivative there is 6/16 =
        // 0.375. The three must cancel because the functions add up to the constant 1.
        d[i - 1] = bspline_basis_d2(4, i, 0, q, 2);
        EXPECT_NE(d[i - 1], 0) << i;
        sum += d[i - 1];
    }
    EXPECT_NEAR(sum, 0, 1e-12);
    // The first derivative of the sum of all functions is 0 too, and it matches a difference.
    double h = 1e-6, t = 2.5;
    // t = 2.5 lies well inside the span from 0 to 4, so both samples of the difference fall on the
    // same polynomial.
    for (int i = 1; i <= 5; ++i) {
        double numeric = (bspline_basis(4, i, t + h, q, 2) - bspline_basis(4, i, t - h, q, 2)) / (2 * h);
        EXPECT_NEAR(bspline_basis_d1(4, i, t, q, 2), numeric, 1e-6) << i;
    }
}

TEST(BsplineBasis, SpanEvaluationMatchesTheRecursion) {
    bspline_fit fit;
    const std::vector<double> frames{1, 5, 9, 20, 21, 40};
    ASSERT_TRUE(bspline_fit_build(fit, frames));
    bspline_knots q = fit.q();
    for (double t : {1.0, 1.5, 5.0, 7.25, 9.0, 20.5, 21.0, 33.0, 40.0}) {
        bspline_span_basis b = bspline_fit_basis(fit, t);
        for (int i = 1; i <= fit.n + 2; ++i) {
            double recursive = bspline_basis(4, i, t, q, fit.closing_span());
            // Only four functions can be non-zero at one time, and b.first is the number of the
            // first; outside that window the recursion must give zero too.
            int k = i - b.first;
            double fast = k >= 0 && k < 4 ? b.values[std::size_t(k)] : 0;
            EXPECT_NEAR(fast, recursive, 1e-12) << "t " << t << " i " << i;
        }
    }
}

TEST(BsplineSolve, SolvesTridiagonalAndRefusesAZeroPivot) {
    // 2x + y = 3, x + 2y + z = 4, y + 2z = 3: x = y = z = 1.
    const std::vector<tridiagonal_row> a{{0, 2, 1}, {1, 2, 1}, {1, 2, 0}};
    const std::vector<double> right{3, 4, 3};
    std::vector<double> out(3);
    ASSERT_TRUE(bspline_solve_banded(a, right, out));
    for (double v : out)
        EXPECT_NEAR(v, 1, 1e-12);
    // Second pivot: 1 - 1 * (1 / 1) = 0.
    const std::vector<tridiagonal_row> singular{{0, 1, 1}, {1, 1, 1}, {0, 1, 0}};
    // Rows are eliminated in their given order. This matrix has determinant -1, so exchanging rows
    // would get past the zero pivot; the test expects a refusal instead.
    EXPECT_FALSE(bspline_solve_banded(singular, right, out));
}

TEST(BsplineFit, PassesThroughItsKeyframesAndMatchesAnIndependentSpline) {
    const std::vector<double> frames{1, 5, 9, 20}, values{3, -7, 12, 40};
    bspline_fit fit;
    ASSERT_TRUE(bspline_fit_build(fit, frames));
    std::vector<double> control;
    ASSERT_TRUE(bspline_fit_solve(fit, values, control));
    for (std::size_t k = 0; k < frames.size(); ++k)
        EXPECT_NEAR(spline_at(fit, control, frames[k]), values[k], 1e-9) << frames[k];
    // Passing through the keyframes does not fix the curve between them; agreement here also needs
    // zero second derivatives at both ends.
    for (double t = 1; t <= 20; t += 0.75)
        EXPECT_NEAR(spline_at(fit, control, t), natural_spline(frames, values, t), 1e-9) << t;
}

TEST(BsplineFit, TwoFramesGiveAStraightLine) {
    bspline_fit fit;
    ASSERT_TRUE(bspline_fit_build(fit, std::vector<double>{10, 20}));
    std::vector<double> control;
    ASSERT_TRUE(bspline_fit_solve(fit, std::vector<double>{0, 100}, control));
    for (int t = 10; t <= 20; ++t)
        EXPECT_NEAR(spline_at(fit, control, t), 10.0 * (t - 10), 1e-9);
}

TEST(BsplineFit, RefusesRepeatedOrTooFewFrames) {
    bspline_fit fit;
    // Frames must rise strictly: a repeat would leave an interval of length zero. One frame alone
    // or a falling pair is refused as well.
    EXPECT_FALSE(bspline_fit_build(fit, std::vector<double>{1, 3, 3, 10}));
    EXPECT_FALSE(bspline_fit_build(fit, std::vector<double>{1, 5, 5, 9}));
    EXPECT_FALSE(bspline_fit_build(fit, std::vector<double>{7}));
    EXPECT_FALSE(bspline_fit_build(fit, std::vector<double>{9, 4}));
}

} // namespace

// Cubic B-spline interpolation over frame numbers: the basis functions with their derivatives
// (Cox-de Boor recursion), the tridiagonal solver of the collocation systems, and the natural cubic
// spline fit that the keyframe animation and the in-between named views share.
//
// A knot array is addressed relative to a base position: q(0) is the first frame of a fit, and the
// fit's knots are q(-3) to q(n+2). The closing span index m is the index of the last knot of the
// last non-empty span (n - 1 for n keyframes); that span is closed at its right end, so that the
// spline is defined at the last frame.
#pragma once

#include <array>
#include <span>
#include <vector>

/// A knot array with its base: q(i) is knots[base + i].
struct bspline_knots {
    std::span<const double> knots;
    int base = 0;

    /// The knot of index i; indices outside the array give the nearest end knot.
    double operator()(int i) const;
};

/// N(k, i)(t): the basis function of order k and index i, support [q(i-k), q(i)].
double bspline_basis(int k, int i, double t, const bspline_knots& q, int m);
/// D(k, i)(t): N(k, i) divided by the length of its support; 0 on an empty support.
double bspline_basis_div(int k, int i, double t, const bspline_knots& q, int m);
double bspline_basis_d1(int k, int i, double t, const bspline_knots& q, int m);
double bspline_basis_div_d1(int k, int i, double t, const bspline_knots& q, int m);
double bspline_basis_d2(int k, int i, double t, const bspline_knots& q, int m);
double bspline_basis_div_d2(int k, int i, double t, const bspline_knots& q, int m);

/// One row of a tridiagonal matrix: the coefficients of solution entries r - 1, r and r + 1.
struct tridiagonal_row {
    double sub = 0, diagonal = 0, super = 0;
};
/// Solves the system by elimination without pivoting. False on a zero pivot (out incomplete);
/// neither the matrix nor the right-hand side is changed. out must hold as many entries as rows.
bool bspline_solve_banded(std::span<const tridiagonal_row> matrix, std::span<const double> right,
                          std::span<double> out);

/// The natural cubic spline (second derivative 0 at both ends) through values at ascending frames,
/// in B-spline form: the knot vector and the collocation matrix, built once for many channels.
struct bspline_fit {
    std::vector<double> knots;           ///< n + 6 knots, knots[0] = q(-3)
    std::vector<tridiagonal_row> matrix; ///< n + 2 rows
    int n = 0;                           ///< keyframes

    int closing_span() const { return n - 1; }
    bspline_knots q() const { return {knots, 3}; }
    double first_frame() const { return knots.empty() ? 0 : knots.front(); }
    double last_frame() const { return knots.empty() ? 0 : knots.back(); }
};

/// Builds the fit for the frames; nullopt-like false with fewer than two frames or frames that are
/// not strictly ascending (two keyframes on one frame make the system singular).
bool bspline_fit_build(bspline_fit& fit, std::span<const double> frames);
/// The n + 2 control points of one channel through the values (one per frame); false on a zero pivot.
bool bspline_fit_solve(const bspline_fit& fit, std::span<const double> values, std::vector<double>& control);
/// The four basis functions that can be non-zero at t: values of N(4, i) for i = first .. first + 3.
/// Outside the frames all four are 0.
struct bspline_span_basis {
    int first = 1; ///< index i of the first of the four
    std::array<double, 4> values{};
};
bspline_span_basis bspline_fit_basis(const bspline_fit& fit, double t);
/// The spline's value at t from a channel's control points and the basis at t.
double bspline_fit_value(const bspline_span_basis& basis, std::span<const double> control);

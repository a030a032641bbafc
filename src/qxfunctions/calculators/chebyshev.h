// Chebyshev series of the first kind: basis values, least-squares fit and evaluation.
#pragma once

#include <vector>

namespace qx {

/// Maps x linearly onto [-1, 1] using its first and last value as the ends of the range:
/// u = 2 (x - (x_last + x_first) / 2) / (x_last - x_first).
/// Throws std::invalid_argument when x has fewer than two values or the ends coincide.
std::vector<double> normalise_to_chebyshev_range(const std::vector<double>& x);

/// The polynomials T0 ... T(n-1) at the given (normalised) values; element j holds T_j at every value.
/// Values outside [-1, 1] by rounding error still give the polynomial's value, never NaN.
std::vector<std::vector<double>> expand_chebyshev_polinomial(const std::vector<double>& u, int n);

/// Least-squares coefficients c0 ... c(degree) of sum c_j T_j(u) through the points (u, y).
/// With fewer points than coefficients the minimum-norm solution is returned.
/// Throws std::invalid_argument on a negative degree, mismatched sizes or no points.
std::vector<double> chebyshev_fit(const std::vector<double>& u, const std::vector<double>& y, int degree);

/// sum_j coefficients[j] * T_j(u) at every value of u.
std::vector<double> chebyshev_evaluate(const std::vector<double>& coefficients, const std::vector<double>& u);

}  // namespace qx

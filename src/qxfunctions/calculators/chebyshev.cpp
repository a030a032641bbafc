#include "qxfunctions/calculators/chebyshev.h"

#include <Eigen/Dense>
#include <stdexcept>

namespace qx {

std::vector<double> normalise_to_chebyshev_range(const std::vector<double>& x) {
  if (x.size() < 2) throw std::invalid_argument("At least two values are needed to set a Chebyshev range");
  const double first = x.front();
  const double last = x.back();
  if (last == first)
    throw std::invalid_argument("The Chebyshev range is empty (first and last value are equal)");
  const double middle = (last + first) / 2.0;
  const double half_width = (last - first) / 2.0;
  std::vector<double> u(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) u[i] = (x[i] - middle) / half_width;
  // The ends map exactly onto -1 and 1, whatever the rounding of the expression above.
  u.front() = -1.0;
  u.back() = 1.0;
  return u;
}

// The three-term recurrence T(j+1) = 2u T(j) - T(j-1) is exact at u = +-1 and defined everywhere,
// unlike cos(j acos u), which gives NaN for |u| a rounding error above 1.
std::vector<std::vector<double>> expand_chebyshev_polinomial(const std::vector<double>& u, int n) {
  std::vector<std::vector<double>> t;
  if (n <= 0) return t;
  t.reserve(static_cast<std::size_t>(n));
  t.emplace_back(u.size(), 1.0);
  if (n > 1) t.push_back(u);
  for (int j = 2; j < n; ++j) {
    std::vector<double> next(u.size());
    const auto& a = t[static_cast<std::size_t>(j - 1)];
    const auto& b = t[static_cast<std::size_t>(j - 2)];
    for (std::size_t i = 0; i < u.size(); ++i) next[i] = 2.0 * u[i] * a[i] - b[i];
    t.push_back(std::move(next));
  }
  return t;
}

std::vector<double> chebyshev_fit(const std::vector<double>& u, const std::vector<double>& y, int degree) {
  if (degree < 0) throw std::invalid_argument("The Chebyshev degree must not be negative");
  if (u.size() != y.size()) throw std::invalid_argument("Chebyshev fit: x and y differ in length");
  if (u.empty()) throw std::invalid_argument("Chebyshev fit: no points");
  const auto basis = expand_chebyshev_polinomial(u, degree + 1);
  const Eigen::Index rows = static_cast<Eigen::Index>(u.size());
  const Eigen::Index cols = degree + 1;
  Eigen::MatrixXd a(rows, cols);
  for (Eigen::Index j = 0; j < cols; ++j)
    for (Eigen::Index i = 0; i < rows; ++i)
      a(i, j) = basis[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
  const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(y.data(), rows);
  // Scaling the columns to unit norm keeps the problem well conditioned for high degrees.
  Eigen::VectorXd scale = a.colwise().norm().transpose();
  for (Eigen::Index j = 0; j < cols; ++j)
    if (scale(j) == 0.0) scale(j) = 1.0;
  const Eigen::MatrixXd scaled = a * scale.cwiseInverse().asDiagonal();
  const Eigen::VectorXd solution = scaled.completeOrthogonalDecomposition().solve(b).cwiseQuotient(scale);
  return {solution.data(), solution.data() + solution.size()};
}

std::vector<double> chebyshev_evaluate(const std::vector<double>& coefficients,
                                       const std::vector<double>& u) {
  // Clenshaw's recurrence: one pass per value, no basis table.
  std::vector<double> out(u.size(), 0.0);
  if (coefficients.empty()) return out;
  for (std::size_t i = 0; i < u.size(); ++i) {
    double b1 = 0.0, b2 = 0.0;
    for (std::size_t j = coefficients.size(); j-- > 1;) {
      const double b0 = coefficients[j] + 2.0 * u[i] * b1 - b2;
      b2 = b1;
      b1 = b0;
    }
    out[i] = coefficients[0] + u[i] * b1 - b2;
  }
  return out;
}

}  // namespace qx

#include "qxfunctions/calculators/background_calculator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "qxfunctions/calculators/pentadiagonal_solver.h"

namespace qx {

std::vector<double> BackgroundCalculator::calculate_background_asls(const PointTable& data, double log_lambda,
                                                                    double log_p, int max_solves) {
  const auto m = static_cast<size_t>(data.rows());
  if (m < 3) throw std::invalid_argument("The background estimate needs at least 3 data points");
  const double p = std::pow(10.0, log_p);
  const double lambda = std::pow(10.0, log_lambda);

  // λ·D·Dᵀ for the second-difference operator D: each column j adds (1, -2, 1)ᵀ(1, -2, 1) at rows
  // j .. j+2, giving the bands 1 5 6 ... 6 5 1 / -2 -4 ... -4 -2 / 1 ... 1.
  PentadiagonalMatrix penalty{std::vector<double>(m, 0.0), std::vector<double>(m - 1, 0.0),
                              std::vector<double>(m - 2, lambda)};
  for (size_t j = 0; j + 2 < m; ++j) {
    penalty.diag[j] += lambda;
    penalty.diag[j + 1] += 4 * lambda;
    penalty.diag[j + 2] += lambda;
    penalty.off1[j] -= 2 * lambda;
    penalty.off1[j + 1] -= 2 * lambda;
  }

  std::vector<double> y(m), w(m, 1.0), rhs(m), z;
  for (size_t i = 0; i < m; ++i) y[i] = data(static_cast<Eigen::Index>(i), 1);
  // The weights only take the values 1 (start), p, 1 - p and 0, so their norm is a function of the
  // counts above and below the curve; computing it from the counts keeps the stop test exact.
  double norm2 = static_cast<double>(m);
  PentadiagonalMatrix system = penalty;
  for (int solve = 0; solve < max_solves; ++solve) {
    for (size_t i = 0; i < m; ++i) {
      system.diag[i] = penalty.diag[i] + w[i];
      rhs[i] = w[i] * y[i];
    }
    z = solve_pentadiagonal(system, rhs);
    size_t above = 0, below = 0;
    for (size_t i = 0; i < m; ++i) {
      above += y[i] > z[i];
      below += y[i] < z[i];
    }
    const double new_norm2 =
        static_cast<double>(above) * p * p + static_cast<double>(below) * (1 - p) * (1 - p);
    if (std::sqrt(new_norm2) == std::sqrt(norm2)) break;
    norm2 = new_norm2;
    for (size_t i = 0; i < m; ++i) w[i] = y[i] > z[i] ? p : (y[i] < z[i] ? 1 - p : 0.0);
  }
  return z;
}

std::vector<double> BackgroundCalculator::calculate_background_manual(const PointTable& data,
                                                                      const PointTable& anchor_points) {
  const Eigen::Index n = data.rows();
  const Eigen::Index k = anchor_points.rows();
  std::vector<double> background(static_cast<size_t>(n), 0.0);
  if (k == 0) return background;
  const double* ax = anchor_points.col(0).data();
  for (Eigen::Index i = 0; i < n; ++i) {
    const double x = data(i, 0);
    // First anchor strictly to the right of x; the segment is [hi-1, hi].
    const Eigen::Index hi = std::upper_bound(ax, ax + k, x) - ax;
    double value = 0;
    if (hi == 0) {
      value = anchor_points(0, 1);
    } else if (hi == k) {
      value = anchor_points(k - 1, 1);
    } else {
      const double x0 = ax[hi - 1], x1 = ax[hi];
      const double y0 = anchor_points(hi - 1, 1), y1 = anchor_points(hi, 1);
      value = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
    background[static_cast<size_t>(i)] = value;
  }
  return background;
}

}  // namespace qx

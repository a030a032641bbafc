#include "qxfunctions/calculators/background_calculator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "qxfunctions/calculators/pentadiagonal_solver.h"
#include "qxfunctions/errors.h"

namespace qx {

namespace {

std::string number_text(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string unsolvable_message(double log_lambda, double log_p) {
  return "The background cannot be computed with log_p = " + number_text(log_p) +
         " and log_lambda = " + number_text(log_lambda) +
         " for this pattern: the smoothing system is numerically singular. Use a larger log_p or a smaller "
         "log_lambda.";
}

}  // namespace

std::vector<double> BackgroundCalculator::calculate_background_asls(const PointTable& data, double log_lambda,
                                                                    double log_p, int max_solves) {
  const auto m = static_cast<size_t>(data.rows());
  if (m < 3) throw std::invalid_argument("The background estimate needs at least 3 data points");
  const double p = std::pow(10.0, log_p);
  const double lambda = std::pow(10.0, log_lambda);
  const double* y = data.col(1).data();

  // λ·D·Dᵀ for the second-difference operator D (m × (m-2)): column j adds (1, -2, 1)ᵀ(1, -2, 1)
  // at rows j .. j+2, so the bands are computed per row rather than stored.
  const auto columns_at = [m](size_t i, size_t first_row_offset) {
    // Number of columns j with j + first_row_offset == i, i.e. whether column i - offset exists.
    return i >= first_row_offset && i - first_row_offset + 2 < m ? 1.0 : 0.0;
  };
  const auto penalty_diag = [&](size_t i) {
    return lambda * (columns_at(i, 0) + 4 * columns_at(i, 1) + columns_at(i, 2));
  };
  const auto off1 = [&](size_t i) { return -2 * lambda * (columns_at(i, 0) + columns_at(i, 1)); };
  const auto off2 = [lambda](size_t) { return lambda; };

  // Weight classes: 0 → 1 (start), 1 → p, 2 → 1 - p, 3 → 0. The weights take only these values, so
  // their norm follows from the counts above and below the curve, which keeps the stop test exact.
  const double weight_of[4] = {1.0, p, 1.0 - p, 0.0};
  // Scratch memory is kept per thread between calls: a slider recomputes the same pattern many
  // times, and fresh multi-megabyte buffers cost more in page faults than the solves themselves.
  thread_local std::vector<std::uint8_t> weight;
  thread_local PentadiagonalWorkspace workspace;
  weight.assign(m, 0);
  std::vector<double> z(m);
  double norm2 = static_cast<double>(m);
  for (int solve = 0; solve < max_solves; ++solve) {
    for (size_t i = 0; i < m; ++i) z[i] = weight_of[weight[i]] * y[i];
    try {
      solve_pentadiagonal_bands(
          m, [&](size_t i) { return penalty_diag(i) + weight_of[weight[i]]; }, off1, off2, z.data(),
          workspace);
    } catch (const std::runtime_error&) {
      // With a tiny p the points above the curve weigh almost nothing against λ·D·Dᵀ, and the
      // factorisation loses definiteness in rounding.
      throw BackgroundSolveError(unsolvable_message(log_lambda, log_p));
    }
    size_t above = 0, below = 0;
    for (size_t i = 0; i < m; ++i) {
      above += y[i] > z[i];
      below += y[i] < z[i];
    }
    const double new_norm2 =
        static_cast<double>(above) * p * p + static_cast<double>(below) * (1 - p) * (1 - p);
    if (std::sqrt(new_norm2) == std::sqrt(norm2)) break;
    norm2 = new_norm2;
    for (size_t i = 0; i < m; ++i) weight[i] = y[i] > z[i] ? 1 : (y[i] < z[i] ? 2 : 3);
  }
  if (workspace.l1.size() > (size_t{1} << 22)) workspace = {};  // do not hold on to huge buffers
  for (double v : z)
    if (!std::isfinite(v)) throw BackgroundSolveError(unsolvable_message(log_lambda, log_p));
  // A stiff curve held by a few points below it can swing far under the data; counts are never
  // negative, so the background stops at zero (or at the lowest intensity when the data go below).
  const double floor = std::min(0.0, *std::min_element(y, y + m));
  for (double& v : z) v = std::max(v, floor);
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

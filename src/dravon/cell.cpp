// Unit cell volume and metric tensors.
#include "dravon/cell.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace dravon {

namespace {

// Converts lattice parameters to a volume or metric tensor and back. cell_volume and metric_tensor
// call check_cell first, and the reciprocal tensor gets the same check through metric_tensor, so
// an impossible cell throws before a value is returned. cell_from_metric and sin_theta_over_lambda
// take their tensor as it comes.
constexpr double kDeg = std::numbers::pi / 180.0;

Eigen::Matrix3d to_eigen(const Matrix33& m) {
  Eigen::Matrix3d e;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) e(i, j) = m[i][j];
  return e;
}

Matrix33 from_eigen(const Eigen::Matrix3d& e) {
  Matrix33 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = e(i, j);
  return m;
}

// 1 - cos²α - cos²β - cos²γ + 2 cosα cosβ cosγ; must be positive for a cell.
double angular_factor(const Cell& c) {
  const double ca = std::cos(c.alpha * kDeg), cb = std::cos(c.beta * kDeg), cg = std::cos(c.gamma * kDeg);
  return 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
}

void check_cell(const Cell& c) {
  const bool lengths_ok =
      c.a > 0 && c.b > 0 && c.c > 0 && std::isfinite(c.a) && std::isfinite(c.b) && std::isfinite(c.c);
  // Each angle may be valid alone while the three together close no cell: 120, 120 and 120 degrees
  // give a factor of 0 up to rounding. NaN fails the comparisons as well.
  const bool angles_ok = c.alpha > 0 && c.alpha < 180 && c.beta > 0 && c.beta < 180 && c.gamma > 0 &&
                         c.gamma < 180 && angular_factor(c) > 1e-12;
  if (!lengths_ok || !angles_ok) throw std::invalid_argument("not a unit cell");
}

}  // namespace

double cell_volume(const Cell& cell) {
  check_cell(cell);
  return cell.a * cell.b * cell.c * std::sqrt(angular_factor(cell));
}

Matrix33 metric_tensor(const Cell& c) {
  check_cell(c);
  const double ca = std::cos(c.alpha * kDeg), cb = std::cos(c.beta * kDeg), cg = std::cos(c.gamma * kDeg);
  return {{{c.a * c.a, c.a * c.b * cg, c.a * c.c * cb},
           {c.a * c.b * cg, c.b * c.b, c.b * c.c * ca},
           {c.a * c.c * cb, c.b * c.c * ca, c.c * c.c}}};
}

Matrix33 reciprocal_metric_tensor(const Cell& cell) {
  return from_eigen(to_eigen(metric_tensor(cell)).inverse());
}

Cell cell_from_metric(const Matrix33& g) {
  Cell c;
  c.a = std::sqrt(g[0][0]);
  c.b = std::sqrt(g[1][1]);
  c.c = std::sqrt(g[2][2]);
  // Rounding can push a cosine just past 1 or -1, where acos gives NaN, hence the clamp.
  c.alpha = std::acos(std::clamp(g[1][2] / (c.b * c.c), -1.0, 1.0)) / kDeg;
  c.beta = std::acos(std::clamp(g[0][2] / (c.a * c.c), -1.0, 1.0)) / kDeg;
  c.gamma = std::acos(std::clamp(g[0][1] / (c.a * c.b), -1.0, 1.0)) / kDeg;
  return c;
}

double sin_theta_over_lambda(const Matrix33& gs, int h, int k, int l) {
  const double q = gs[0][0] * h * h + gs[1][1] * k * k + gs[2][2] * l * l +
                   2.0 * (gs[0][1] * h * k + gs[0][2] * h * l + gs[1][2] * k * l);
  // A tiny negative q from rounding counts as zero. For a cubic cell of 4 Å, reflection 200 has q
  // = 4/16 and the result is 0.25, so d = 2 Å.
  return 0.5 * std::sqrt(std::max(q, 0.0));
}

}  // namespace dravon

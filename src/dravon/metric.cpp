// Lattice symmetry of a cell: Niggli reduction and search for metric-preserving bases.
#include "dravon/metric.h"

#include <gemmi/cellred.hpp>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace dravon {

namespace {

// Finds the symmetry of a lattice from its cell alone. lattice_symmetry reduces the cell, counts
// the integer changes of basis that leave the reduced metric unchanged within the tolerance, and
// reads the holohedry from that count. The reduction has to come first, because the search tries
// only indices from -2 to 2.
constexpr double kDeg = std::numbers::pi / 180.0;

Eigen::Matrix3d metric_of(const Cell& cell) {
  const Matrix33 g = metric_tensor(cell);
  Eigen::Matrix3d e;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) e(i, j) = g[i][j];
  return e;
}

// Number of integer bases (entries -2..2, determinant ±1) that reproduce the
// lengths and angles of the reduced basis within the tolerance.
int count_lattice_operations(const Eigen::Matrix3d& g, const MetricTolerance& tol) {
  const Eigen::Vector3d len = g.diagonal().cwiseSqrt();
  std::vector<Eigen::Vector3d> candidates[3];
  for (int h = -2; h <= 2; ++h)
    for (int k = -2; k <= 2; ++k)
      for (int l = -2; l <= 2; ++l) {
        const Eigen::Vector3d v(h, k, l);
        const double lv = std::sqrt(v.dot(g * v));
        for (int i = 0; i < 3; ++i)
          if (std::abs(lv - len[i]) <= tol.relative_length * len[i]) candidates[i].push_back(v);
      }
  auto angle = [&](const Eigen::Vector3d& u, const Eigen::Vector3d& v) {
    const double c = u.dot(g * v) / std::sqrt(u.dot(g * u) * v.dot(g * v));
    return std::acos(std::clamp(c, -1.0, 1.0)) / kDeg;
  };
  const double a01 = angle(Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY());
  const double a02 = angle(Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitZ());
  const double a12 = angle(Eigen::Vector3d::UnitY(), Eigen::Vector3d::UnitZ());
  int count = 0;
  for (const Eigen::Vector3d& u : candidates[0])
    for (const Eigen::Vector3d& v : candidates[1]) {
      if (std::abs(angle(u, v) - a01) > tol.angle_degrees) continue;
      for (const Eigen::Vector3d& w : candidates[2]) {
        if (std::abs(angle(u, w) - a02) > tol.angle_degrees ||
            std::abs(angle(v, w) - a12) > tol.angle_degrees)
          continue;
        Eigen::Matrix3d m;
        m << u, v, w;
        // Determinant 1 or -1 means the three vectors span the same lattice and not a sublattice.
        // A primitive cubic cell has 6 choices for u, then 4 for v and 2 for w, which gives 48.
        if (std::abs(std::abs(m.determinant()) - 1.0) < 1e-9) ++count;
      }
    }
  return count;
}

}  // namespace

Cell reduced_cell(const Cell& cell) {
  const Eigen::Matrix3d g = metric_of(cell);
  // The reduction expects the three squared lengths, then twice the products b·c, a·c and a·b, in
  // this order.
  gemmi::GruberVector gv(
      std::array<double, 6>{g(0, 0), g(1, 1), g(2, 2), 2 * g(1, 2), 2 * g(0, 2), 2 * g(0, 1)});
  const double scale = std::cbrt(cell_volume(cell));
  // The tolerance is in Å² and grows with the cell: a volume of 64 Å³ gives a mean length of 4 Å
  // and a tolerance of 1.6e-5.
  gv.niggli_reduce(1e-6 * scale * scale);
  const std::array<double, 6> p = gv.cell_parameters();
  return {p[0], p[1], p[2], p[3], p[4], p[5]};
}

LatticeSymmetry lattice_symmetry(const Cell& cell, const MetricTolerance& tol) {
  LatticeSymmetry out;
  out.reduced = reduced_cell(cell);
  const Eigen::Matrix3d g = metric_of(out.reduced);
  MetricTolerance t = tol;
  int order = 0;
  // A tolerance that admits an incomplete set is narrowed until the set is a group order.
  for (int attempt = 0; attempt < 6; ++attempt) {
    order = count_lattice_operations(g, t);
    // These are the orders of the seven holohedries, inversion included. Any other count cannot be
    // a full lattice symmetry.
    if (order == 2 || order == 4 || order == 8 || order == 12 || order == 16 || order == 24 || order == 48)
      break;
    // Remains in force if all six attempts fail, so the lattice is then reported as triclinic.
    order = 2;
    t.relative_length /= 4;
    t.angle_degrees /= 4;
  }
  // Each order belongs to one holohedry, so the count alone decides. The reduced cell is carried
  // over because `out` is replaced as a whole.
  switch (order) {
    case 48:
      out = {"m-3m", "Cubic", "Cubic", out.reduced};
      break;
    case 24:
      out = {"6/mmm", "Hexagonal", "Hexagonal", out.reduced};
      break;
    case 12:
      out = {"-3m", "Hexagonal", "Trigonal", out.reduced};
      break;
    case 16:
      out = {"4/mmm", "Tetragonal", "Tetragonal", out.reduced};
      break;
    case 8:
      out = {"mmm", "Orthorhombic", "Orthorhombic", out.reduced};
      break;
    case 4:
      out = {"2/m", "Monoclinic", "Monoclinic", out.reduced};
      break;
    default:
      out = {"-1", "Triclinic", "Triclinic", out.reduced};
      break;
  }
  return out;
}

}  // namespace dravon

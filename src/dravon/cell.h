// Unit cell: six lattice parameters, volume and metric tensors.
#pragma once

#include <array>

namespace dravon {

/// Lattice parameters: lengths in Å, angles in degrees.
struct Cell {
  double a = 1.0;
  double b = 1.0;
  double c = 1.0;
  double alpha = 90.0;
  double beta = 90.0;
  double gamma = 90.0;
};

using Matrix33 = std::array<std::array<double, 3>, 3>;

/// Cell volume in Å³; throws std::invalid_argument for lengths <= 0 or angles
/// that do not describe a cell.
double cell_volume(const Cell& cell);

/// Direct metric tensor G (g_ij = a_i · a_j).
Matrix33 metric_tensor(const Cell& cell);

/// Reciprocal metric tensor G* = G⁻¹.
Matrix33 reciprocal_metric_tensor(const Cell& cell);

/// The cell whose metric tensor is `g` (inverse of metric_tensor).
Cell cell_from_metric(const Matrix33& g);

/// sinθ/λ = 1 / (2d) of reflection hkl for the reciprocal metric `gstar`.
double sin_theta_over_lambda(const Matrix33& gstar, int h, int k, int l);

}  // namespace dravon

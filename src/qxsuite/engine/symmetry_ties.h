// Symmetry ties of site coordinates, anisotropic betas and cell parameters.
#pragma once

#include <array>
#include <vector>

#include <Eigen/Dense>
#include <gemmi/symmetry.hpp>

namespace qxengine {

/// How one value follows symmetry: free (its own driver), fixed at `offset`, or
/// offset + mult * value[driver], the driver being a free value of the same group (x y z,
/// b11..b23 or a..gamma; index within that group).
struct ValueTie {
  enum class Kind { Free, Fixed, Tied };
  Kind kind = Kind::Free;
  int driver = -1;
  double mult = 0;
  double offset = 0;
};

/// An operation of the site-symmetry group: rot * x + shift == x at the site (fractions).
struct SiteOp {
  Eigen::Matrix3d rot;
  Eigen::Vector3d shift;
};

/// Positions closer than this (in fractions) to their image count as one.
constexpr double kSiteTolerance = 1e-3;

/// The operations of the group (centring included) mapping `xyz` onto itself modulo lattice
/// translations; the shift includes the lattice translation that closes the loop.
std::vector<SiteOp> site_symmetry(const gemmi::GroupOps& ops, const std::array<double, 3>& xyz,
                                  double tolerance = kSiteTolerance);

/// Solves a v = d for the values v, the drivers being the earliest free values; `current`
/// settles a value that would need two drivers (held fixed there, with the values it needs).
std::vector<ValueTie> linear_ties(const Eigen::MatrixXd& a, const Eigen::VectorXd& d,
                                  const std::vector<double>& current);

/// Ties of x, y, z of a site; fixed coordinates land exactly on the special position.
std::array<ValueTie, 3> position_ties(const gemmi::GroupOps& ops, const std::array<double, 3>& xyz);

/// Ties of b11 b22 b33 b12 b13 b23 of a site, invariant under beta' = R beta R^T of its site
/// operations; `beta` settles a value needing two drivers.
std::array<ValueTie, 6> beta_ties(const gemmi::GroupOps& ops, const std::array<double, 3>& xyz,
                                  const std::array<double, 6>& beta);

/// Ties of a b c alpha beta gamma from the crystal system of the group (rhombohedral axes for
/// an ":R" setting, the unique axis of a monoclinic group from its operations).
std::array<ValueTie, 6> cell_ties(const gemmi::SpaceGroup& sg);

/// Nearest fraction k/n (n up to 48) within 1e-6, else the value itself.
double snap_fraction(double v);

}  // namespace qxengine

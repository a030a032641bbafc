// Lattice symmetry of a cell metric: reduced cell and holohedry.
#pragma once

#include <string>

#include "dravon/cell.h"

namespace dravon {

/// Tolerances used when comparing lengths and angles of lattice vectors.
struct MetricTolerance {
  double relative_length = 1e-4;
  double angle_degrees = 0.01;
};

/// Highest lattice symmetry that a cell shows.
struct LatticeSymmetry {
  std::string holohedry;  // "-1", "2/m", "mmm", "4/mmm", "-3m", "6/mmm", "m-3m"
  std::string family;     // "Triclinic", ..., "Hexagonal" (also for rhombohedral), "Cubic"
  std::string system;     // as family, but "Trigonal" for a rhombohedral lattice
  Cell reduced;           // Niggli-reduced cell of the lattice
};

/// Niggli-reduced cell of the lattice spanned by `cell`.
Cell reduced_cell(const Cell& cell);

/// Finds the lattice symmetry operations of the reduced cell that keep
/// lengths and angles within `tol` and classifies the group they form.
LatticeSymmetry lattice_symmetry(const Cell& cell, const MetricTolerance& tol = {});

}  // namespace dravon

// Allowed reflections of a space group in a sinθ/λ range.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "dravon/cell.h"

namespace dravon {

class SpaceGroup;

/// Result of gen_hkl: one entry per set of symmetry-equivalent reflections,
/// sorted by sinθ/λ.
struct ReflectionList {
  std::vector<std::array<int, 3>> miller;     // [0] h, k, l
  std::vector<double> sin_theta_over_lambda;  // [1] 1/(2d) in Å⁻¹
  std::vector<int> multiplicity;              // number of equivalent reflections
  std::size_t size() const { return miller.size(); }
};

/// Every reflection allowed by the space group with smin <= sinθ/λ <= smax.
/// Throws UnknownSpaceGroupError, or std::invalid_argument for a bad cell or
/// a range that would hold more than about ten million reflections.
ReflectionList gen_hkl(const Cell& cell, const std::string& symbol, double smin, double smax);
ReflectionList gen_hkl(const Cell& cell, const SpaceGroup& group, double smin, double smax);

}  // namespace dravon

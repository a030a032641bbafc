// Symmetry-unique reflections of a phase with multiplicities, and their preferred-orientation factors.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <gemmi/symmetry.hpp>

#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/model.h"

namespace qxengine {

/// One symmetry-unique reflection.
struct Hkl {
  int h = 0, k = 0, l = 0;
  int mult = 0;
  double d = 0;
};

/// Unique, not systematically absent reflections with d >= d_min, by decreasing d; the symbol is
/// taken in the default setting. Throws what the crystallographic library throws.
std::vector<Hkl> generate_reflections(const std::string& symbol, const std::array<double, 6>& cell,
                                      double d_min);

/// March-Dollase (nor 1) or exponential (nor 0) preferred-orientation factor of a reflection.
double preferred_orientation(const Hkl& hkl, const gemmi::GroupOps& ops, const Metric& metric,
                             const PhaseProfile& prof, int nor);

}  // namespace qxengine

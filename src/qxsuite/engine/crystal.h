// Space-group lookup in the engine's default setting, cell metric and scattering-factor helpers.
#pragma once

#include <array>
#include <string>

#include <gemmi/symmetry.hpp>

#include "qxsuite/engine/model.h"

namespace qxengine {

/// The space group of a Hermann-Mauguin symbol in the default setting (origin choice 2,
/// hexagonal axes); nullptr when the symbol is unknown.
const gemmi::SpaceGroup* find_default_spacegroup(const std::string& symbol);

/// Reciprocal metric tensor G* of a cell (a b c alpha beta gamma, Angstrom and degrees).
struct Metric {
  std::array<double, 6> g{};  ///< g11 g22 g33 g12 g13 g23 of G*
  double volume = 0;
  double inv_d2(int h, int k, int l) const {
    return h * h * g[0] + k * k * g[1] + l * l * g[2] + 2 * (h * k * g[3] + h * l * g[4] + k * l * g[5]);
  }
};
Metric make_metric(const std::array<double, 6>& cell);

/// Element symbol of a site type ("O2-" -> "O", "Fe3+" -> "Fe", "SI" -> "Si"); empty when unknown.
std::string element_of(const std::string& type);

/// Scattering amplitude of one element at s^2 = (sin(theta)/lambda)^2; X-ray form factor
/// (electrons) or coherent neutron length (fm).
double scattering_factor(const std::string& element, Radiation radiation, double stol2);

/// Standard atomic weight of an element.
double atomic_weight(const std::string& element);

/// Mass of the cell contents (Z*M) from the sites, or atz when there are none.
double cell_mass(const Phase& phase);

}  // namespace qxengine

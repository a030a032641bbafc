/*
 * Turns crystal descriptions into numbers for pattern calculation: a symbol into a space group, a
 * cell into its reciprocal metric, and a site type into an element with its scattering and weight.
 * The functions keep no state of their own. Site types go through element_of before they reach the
 * element tables, and cell_mass joins that path with the space-group lookup to weigh a whole cell.
 */
#include "qxsuite/engine/crystal.h"

#include <cctype>
#include <cmath>

#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/neutron92.hpp>

namespace qxengine {

// Only a symbol without a colon is tried with ":2" and then ":H" before its bare form, so an
// explicit setting in the input is looked up as written.
const gemmi::SpaceGroup* find_default_spacegroup(const std::string& symbol) {
  std::string s = symbol;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  if (s.empty()) return nullptr;
  if (s.find(':') == std::string::npos) {
    if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(s + ":2")) return sg;
    if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(s + ":H")) return sg;
  }
  return gemmi::find_spacegroup_by_name(s);
}

// Reciprocal lengths come from the direct cell, such as a* = b*c*sin(alpha)/V. An orthogonal 4 5 6
// cell has V = 120 and a* = 30/120 = 0.25, so g11 = 0.0625.
Metric make_metric(const std::array<double, 6>& cell) {
  const double rad = M_PI / 180.0;
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ca = std::cos(cell[3] * rad), cb = std::cos(cell[4] * rad), cg = std::cos(cell[5] * rad);
  const double sa = std::sin(cell[3] * rad), sb = std::sin(cell[4] * rad), sg = std::sin(cell[5] * rad);
  Metric m;
  m.volume = a * b * c * std::sqrt(std::max(0.0, 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg));
  const double v = m.volume;
  const double as = b * c * sa / v, bs = a * c * sb / v, cs = a * b * sg / v;
  const double cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg),
               cgs = (ca * cb - cg) / (sa * sb);
  m.g = {as * as, bs * bs, cs * cs, as * bs * cgs, as * cs * cbs, bs * cs * cas};
  return m;
}

std::string element_of(const std::string& type) {
  std::string letters;
  for (char ch : type) {
    if (!std::isalpha(static_cast<unsigned char>(ch))) break;
    letters += ch;
  }
  if (letters.empty()) return {};
  // Try two letters first ("Si"), then one ("O" of "OH" is not meant; "S" of "SI" is).
  for (size_t n = std::min<size_t>(2, letters.size()); n >= 1; --n) {
    std::string sym(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letters[0]))));
    if (n == 2) sym += static_cast<char>(std::tolower(static_cast<unsigned char>(letters[1])));
    // gemmi returns El::X for an unknown symbol, so "OH" fails as "Oh" and is then accepted as
    // "O".
    if (gemmi::find_element(sym.c_str()) != gemmi::El::X) return sym;
  }
  return {};
}

double scattering_factor(const std::string& element, Radiation radiation, double stol2) {
  const gemmi::El el = gemmi::find_element(element.c_str());
  if (radiation == Radiation::Neutron) return gemmi::Neutron92<double>::get(el).c();
  // An element without an X-ray table entry scatters nothing instead of stopping the calculation.
  if (!gemmi::IT92<double>::has(el)) return 0.0;
  return gemmi::IT92<double>::get(el).calculate_sf(stol2);
}

double atomic_weight(const std::string& element) { return gemmi::Element(element.c_str()).weight(); }

double cell_mass(const Phase& phase) {
  if (phase.sites.empty()) return phase.atz;
  const gemmi::SpaceGroup* sg = find_default_spacegroup(phase.spacegroup);
  const double nops = sg ? static_cast<double>(sg->operations().order()) : 1.0;
  double mass = 0;
  // Occupancy is scaled by the full group order, so it must already include the site multiplicity:
  // occ 0.5 with 8 operations counts 4 atoms. An unknown space group counts as one operation.
  for (const Site& s : phase.sites) mass += s.occ * nops * atomic_weight(element_of(s.type));
  return mass;
}

}  // namespace qxengine

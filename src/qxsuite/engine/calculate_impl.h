// Inline peak sampling shared by the calculation and the Bragg R-factor.
#pragma once

#include <algorithm>

namespace qxengine {

// Calls fn(index, value) for the pattern points within wdt widths of a reflection's position,
// first at two_theta and then, if two_theta2 is positive, at the second position. Where the two
// ranges overlap an index comes twice, so a caller that wants the total has to add the values up.
template <class Fn>
void for_each_peak_point(const Pattern& pattern, const PhaseProfile& prof, const CalcReflection& r, Fn fn) {
  const Instrument& inst = pattern.inst;
  const auto sample = [&](double pos, double intensity, const PeakShape& s) {
    if (intensity == 0 || s.fwhm <= 0) return;
    const double half = inst.wdt * s.fwhm;
    // Both searches are binary and need pattern.x in ascending order.
    auto lo = std::lower_bound(pattern.x.begin(), pattern.x.end(), pos - half);
    auto hi = std::upper_bound(lo, pattern.x.end(), pos + half);
    const bool asym = pos < inst.asylim &&
                      (prof.asym[0] != 0 || prof.asym[1] != 0 || prof.asym[2] != 0 || prof.asym[3] != 0);
    for (auto it = lo; it != hi; ++it) {
      const double dx = *it - pos;
      double v = intensity * pseudo_voigt(s, dx, inst.wdt);
      if (asym) v *= asymmetry_factor(prof.asym, pos, dx, s.fwhm);
      fn(static_cast<size_t>(it - pattern.x.begin()), v);
    }
  };
  sample(r.two_theta, r.intensity, r.shape);
  if (r.two_theta2 > 0) sample(r.two_theta2, r.intensity2, r.shape2);
}

}  // namespace qxengine

/*
 * Supplies the dispersion corrections f' and f'' that gemmi calculates by the Cromer-Liberman
 * method, keeping each result in a table shared by all callers under a lock. Whatever cannot be
 * calculated comes back as zeros instead of an error, so a separate function builds a warning for
 * X-ray wavelengths outside the covered range.
 */
#include "qxsuite/engine/anomalous.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>

#include "qxsuite/engine/model.h"
#include "qxsuite/engine/text_output.h"

namespace qxengine {

namespace {

// Divided by a wavelength in Angstrom it gives the photon energy in eV: 1.5406 A is about 8048 eV.
constexpr double kHcEvAngstrom = 12398.4197386209;

Anomalous calculate(const std::string& element, double lambda) {
  const gemmi::El el = gemmi::find_element(element.c_str());
  const int z = gemmi::Element(el).atomic_number();
  // gemmi returns El::X for a symbol it does not know. Elements beyond uranium (92) get zeros as
  // well.
  if (el == gemmi::El::X || z < 3 || z > 92) return {};
  double fpp = 0;
  const double fp = gemmi::cromer_liberman(z, kHcEvAngstrom / lambda, &fpp);
  if (!std::isfinite(fp) || !std::isfinite(fpp)) return {};
  return {fp, fpp};
}

}  // namespace

bool anomalous_covers(double lambda) {
  return lambda >= kAnomalousMinLambda && lambda <= kAnomalousMaxLambda;
}

Anomalous anomalous_scattering(const std::string& element, double lambda) {
  // Every comparison with NaN is false, so this also keeps a NaN wavelength out of the map, whose
  // ordering it would break.
  if (!anomalous_covers(lambda) || element.empty()) return {};
  static std::mutex mutex;
  static std::map<std::pair<std::string, double>, Anomalous> known;
  // Held during the calculation too, so two threads asking for the same pair do not both calculate
  // it.
  const std::lock_guard<std::mutex> lock(mutex);
  // The wavelength is compared exactly; values differing in the last digit get entries of their
  // own, and entries are never removed.
  const auto key = std::make_pair(element, lambda);
  auto it = known.find(key);
  if (it == known.end()) it = known.emplace(key, calculate(element, lambda)).first;
  return it->second;
}

std::string anomalous_warning(const Model& model) {
  bool wanted = false;
  // One phase with sites that asks for the corrections is enough, whichever patterns it
  // contributes to.
  for (const Phase& ph : model.phases) wanted = wanted || (ph.anomalous && !ph.sites.empty());
  std::vector<double> outside;
  for (const Pattern& pat : model.patterns) {
    if (!wanted || pat.inst.radiation != Radiation::XRay) continue;
    // The second wavelength counts only with a positive ratio; the 0.0 put in its place is dropped
    // by the lambda > 0 test.
    for (double lambda : {pat.inst.lambda1, pat.inst.ratio > 0 ? pat.inst.lambda2 : 0.0})
      if (lambda > 0 && !anomalous_covers(lambda) &&
          std::find(outside.begin(), outside.end(), lambda) == outside.end())
        outside.push_back(lambda);
  }
  if (outside.empty()) return {};
  std::string list;
  for (double l : outside) list += (list.empty() ? "" : ", ") + strprintf("%.5g", l);
  return strprintf(
      "WARNING: f' and f'' are not known at wavelength %s A (outside %.4g to %.4g A): the form "
      "factors are f0 alone",
      list.c_str(), kAnomalousMinLambda, kAnomalousMaxLambda);
}

}  // namespace qxengine

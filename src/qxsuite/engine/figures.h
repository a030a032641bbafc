// Agreement figures of a calculated pattern: R-factors, Bragg R, weight fractions, size and strain.
#pragma once

#include <optional>
#include <vector>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/microstructure.h"

namespace qxengine {

/// Conventional profile R-factors, in percent, and the reduced chi-square.
struct RFactors {
  double rp = 0, rwp = 0, rexp = 0, chi2 = 0;
  size_t points = 0;
};

/// True when x lies inside one of the excluded regions (start inclusive, end exclusive).
bool is_excluded(const Pattern& pattern, double x);

/// R-factors over the non-excluded points with observations; n_params refined parameters.
RFactors profile_r_factors(const Pattern& pattern, const PatternCalc& calc, size_t n_params);

/// Observed integrated intensities of each reflection of a phase (both wavelengths together),
/// partitioned from yobs - ybkg in the proportion the model gives.
std::vector<double> observed_intensities(const Pattern& pattern, const PhaseProfile& prof,
                                         const PatternCalc& calc, size_t phase);

/// Bragg R-factor (percent) of a phase from its calculated and observed intensities.
double bragg_r_factor(const Pattern& pattern, const PhaseProfile& prof, const PatternCalc& calc,
                      size_t phase);

/// Weight fractions (percent) of the phases in one pattern: W = S*ZM*V / sum S*ZM*V.
std::vector<double> weight_fractions(const Model& model, const PatternCalc& calc, size_t pattern);

/// Apparent size (Angstrom) and strain (in 1e-4) of one reflection, from the sample broadening
/// (the profile's size and strain terms plus the anisotropic widths `aniso` of the reflection).
struct Microstructure {
  double beta_total = 0;       ///< integral breadth of the whole peak, degrees
  double beta_instrument = 0;  ///< instrumental integral breadth, degrees
  double size = 0;             ///< apparent size, 0 when there is no size broadening
  double strain = 0;           ///< strain, 0 when there is no strain broadening
  bool resolution_limited = false;
};
Microstructure reflection_microstructure(const PhaseProfile& prof, const Instrument& inst,
                                         const CalcReflection& r, const MicroWidths& aniso = {});

/// Mean and standard deviation of the sizes or strains that are not resolution limited.
std::optional<std::pair<double, double>> average(const std::vector<double>& values);

}  // namespace qxengine

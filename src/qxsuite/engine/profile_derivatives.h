// Derivatives of a phase's calculated profile with respect to the values that move its peaks.
#pragma once

#include <cstddef>
#include <vector>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/model.h"
#include "qxsuite/engine/structure_factors.h"

namespace qxengine {

/// One value of the model the peaks of a phase depend on, with the column its derivative goes to:
/// out[point] += mult * d(contribution)/d(value).
struct PeakTarget {
  double* value = nullptr;
  double mult = 1;
  std::vector<double>* out = nullptr;  ///< sized to the pattern's points
};

/// Whether the peaks of phase p on pattern i depend on `value` in a way the one-pass derivative
/// covers: the cell, the widths (U V W X Y GauSiz LorSiz, size and strain coefficients, Lorentzian
/// strain), the asymmetry, the phase's shifts, the pattern's Zero, SyCos, SySin, and the intensity
/// factors Bov (phases with a structure) and Pref1, Pref2.
bool moves_peaks(const Model& model, size_t i, size_t p, const double* value);

/// Same, for any phase on any pattern.
bool moves_any_peaks(const Model& model, const double* value);

/// Adds the derivatives of phase p's contribution to pattern i (from its reflections at the current
/// values) for every target, in one pass over the reflections and their points. Position, width
/// and mixing of each peak come from central differences per reflection; the profile itself is
/// differentiated analytically. The intensities follow the cell through Lorentz-polarisation,
/// preferred orientation and |F|^2 (through the spacing). Peaks entering or leaving the sampled
/// window are not counted. Targets the phase does not depend on are skipped. The model values are
/// restored before returning.
/// `factors`, when given, keeps the structure-factor terms of the phase from call to call.
void add_peak_derivatives(Model& model, size_t i, size_t p, const std::vector<CalcReflection>& reflections,
                          const std::vector<PeakTarget>& targets, StructureFactors* factors = nullptr);

}  // namespace qxengine

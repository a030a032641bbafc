// Calculated contributions of a model at its current values and their derivatives, for the least squares.
#pragma once

#include <map>
#include <vector>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/model.h"
#include "qxsuite/engine/params.h"

namespace qxengine {

/// The points of one observed pattern that enter the sums.
struct PatternRows {
  size_t pattern = 0;
  std::vector<size_t> points;  ///< indices of the points that enter the sums
  std::vector<double> sqrt_w;  ///< sqrt(w * w_pat)
  size_t offset = 0;           ///< first row in the residual vector
};

/// Current slot values, to put back later.
std::vector<double> slot_values(const std::vector<Slot>& slots);
void restore_slot_values(std::vector<Slot>& slots, const std::vector<double>& values);

/// Background and phase contributions of every observed pattern, cached per phase so a derivative
/// recalculates only the phases its values reach.
class Contributions {
 public:
  /// Rows of the active patterns with data: excluded regions and points without weight left out.
  Contributions(Model& model, std::vector<Slot>& slots, const std::vector<SlotTie>& ties);

  const std::vector<PatternRows>& rows() const { return rows_; }
  size_t observations() const { return n_obs_; }

  /// Recalculates every contribution at the current values. Throws EngineError.
  void compute_all();
  double ycalc(size_t pattern, size_t point) const;
  /// Sum of the weighted squared residuals of the points, and the weighted profile R (%).
  double weighted_sum() const;
  double rwp() const;

  /// Profile matching: extracts the intensities of jbt-2 phases again at the current values and
  /// recalculates. Returns false (and does nothing) when there is no such phase.
  bool extract_each_cycle();

  /// Starts the derivatives of the free parameters (the uses of each) at the current values: one
  /// pass over the reflections of every phase gives all the columns of the values that move peaks.
  void prepare_derivatives(const std::vector<std::vector<ParameterMap::Use>>& params);

  /// Derivative of the calculated patterns with respect to free parameter k of the last
  /// prepare_derivatives: dy[i] holds pattern i where touched[i] is set. Analytic for scale and
  /// background values, the cell, widths, asymmetry and shifts; forward differences for the rest.
  void derivative(size_t k, std::vector<std::vector<double>>& dy, std::vector<bool>& touched);

  /// Off: every value but scale and background by forward differences (for comparisons).
  void set_analytic_peaks(bool on) { analytic_peaks_ = on; }

 private:
  Model& model_;
  std::vector<Slot>& slots_;
  const std::vector<SlotTie>& ties_;
  std::vector<PatternRows> rows_;
  size_t n_obs_ = 0;
  std::vector<std::vector<double>> ybkg_;
  std::vector<std::vector<std::vector<double>>> yph_;
  std::map<size_t, std::vector<double>> basis_;  ///< background basis of each anchor or term slot
  std::vector<std::vector<std::vector<CalcReflection>>> refl_;  ///< per pattern and phase
  CalcCache cache_;
  CalcCache
      slope_cache_;  ///< structure-factor terms of the |F|^2 slopes with the cell, per pattern and phase
  bool analytic_peaks_ = true;
  std::vector<std::vector<ParameterMap::Use>> params_;
  std::vector<bool> peak_slot_;                            ///< per slot: moves peaks, with its tie dependents
  std::vector<std::vector<std::vector<double>>> peak_dy_;  ///< per parameter and pattern

  std::vector<double> phase_alone(size_t i, size_t p);
  std::vector<double> basis(size_t i, const Slot& s);
  template <class Add>
  void finite_difference(const std::vector<ParameterMap::Use>& uses, Add& add);
};

}  // namespace qxengine

// The result files of a run: summary (.sum), profiles (.prf), microstructure (.mic), phase patterns (.sub).
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/figures.h"
#include "qxsuite/engine/job.h"
#include "qxsuite/engine/params.h"
#include "qxsuite/engine/refine.h"

namespace qxengine {

/// Standard uncertainties of the refined values of a model, found by the address of the value in
/// the Model, and of quantities derived from them. A value no slot refines has none (0).
class ValueSigmas {
 public:
  /// A value's partial derivative of a derived quantity: (address of the value, derivative).
  using Gradient = std::vector<std::pair<const double*, double>>;

  ValueSigmas() = default;
  /// From the slots of a refinement, its symmetry ties and its result (one esd per slot, the
  /// covariance of the free parameters).
  ValueSigmas(const std::vector<Slot>& slots, const std::vector<SlotTie>& ties, const RefineResult& result);
  double operator()(const double& value) const;
  /// Uncertainty of a quantity derived from model values, with the covariances of the parameters.
  double derived(const Gradient& gradient) const;

 private:
  std::unordered_map<const double*, double> by_address_;
  /// Per value: the free parameters that move it and by how much per unit shift.
  std::unordered_map<const double*, std::vector<std::pair<size_t, double>>> moved_by_;
  Eigen::MatrixXd covariance_;
};

/// Figures of one pattern after the calculation.
struct PatternFigures {
  RFactors r;
  std::vector<double> bragg_r;  ///< per phase, percent
  std::vector<double> weight;   ///< per phase, percent
};

PatternFigures pattern_figures(const Job& job, const std::vector<PatternCalc>& calc, size_t pattern,
                               int n_params);

/// File name of an output: jobid + phase (k, from 1, or 0 for none) + "_n" (multi-pattern) + ext.
std::string output_name(const std::string& jobid, int phase, int pattern, bool multipattern,
                        const std::string& ext);

std::string format_sum(const Job& job, const std::string& jobid, const std::vector<PatternCalc>& calc,
                       const std::vector<PatternFigures>& figures, const ValueSigmas& sigmas = {});

/// A value with its uncertainty in parentheses in units of the last digit written: 0.12345(12).
/// The value takes as many decimals as two significant digits of the uncertainty need (at least
/// one); a value without an uncertainty keeps `decimals` and is followed by "(0)".
std::string with_sigma(double value, double sigma, int decimals);
std::string format_prf(const Job& job, const std::string& jobid, size_t pattern, const PatternCalc& calc);
std::string format_mic(const Job& job, size_t phase, size_t pattern, const PatternCalc& calc);
/// "xys" two columns, or the "free" layout (start step end, then intensities) for simulations.
std::string format_sub(const Job& job, size_t phase, size_t pattern, const PatternCalc& calc,
                       bool free_layout);

/// Writes J.sum and, per pattern, the .prf, .mic and .sub files into `folder`.
void write_outputs(const std::string& folder, const std::string& jobid, const Job& job,
                   const std::vector<PatternCalc>& calc, const std::vector<PatternFigures>& figures,
                   const ValueSigmas& sigmas = {});

}  // namespace qxengine

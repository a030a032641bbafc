// Damped Gauss-Newton (Marquardt) least squares of a model against its observed patterns.
#pragma once

#include <Eigen/Core>
#include <ostream>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/model.h"
#include "qxsuite/engine/params.h"

namespace qxengine {

/// Cycle count, convergence and relaxation factors (control-file flags ncy, eps, rat, ran, rpr, rgl).
struct RefineSettings {
  int ncy = 0;
  double eps = 0.1;
  double r_at = 1, r_an = 1, r_pr = 1, r_gl = 1;
  bool analytic_peaks = true;  ///< off: the values that move peaks by finite differences too
  /// Cycles against widened peaks first when a cell is refined ("FIX wide_start" switches it off).
  bool wide_start = true;
};

/// Whether the wide start refines this value: those that place and scale peaks (scales, cell,
/// zero and displacement shifts) and the background, never an atom's.
bool refined_in_wide_start(const Slot& s);

/// Reads the settings from the "params4" (or "params4global") line.
RefineSettings refine_settings(const qx::PcrIO& pcr);

/// Everything the least squares works on besides the model.
struct RefineProblem {
  std::vector<Slot> slots;
  std::vector<SlotTie> ties;
  std::vector<LinearRestraint> restraints;
  std::vector<ParameterLimit> limits;
};

/// Agreement of one cycle.
struct CycleFigures {
  int cycle = 0;
  double chi2 = 0;  ///< reduced chi-square
  double rwp = 0;   ///< weighted profile R of all patterns together, %
};

struct RefineResult {
  ParameterMap params;
  std::vector<double> esd;  ///< one per slot: 0 for a fixed value
  /// Covariance of the free parameters (in `params` order) from the normal matrix of the last
  /// cycle, scaled by the reduced chi-square; empty when nothing was refined.
  Eigen::MatrixXd covariance;
  std::vector<CycleFigures> cycles;
  double chi2 = 0;  ///< reduced chi-square of the refined model
  bool converged = false;
  /// No step lowered chi2 any more before convergence: the model holds the best values found.
  bool stalled = false;
};

/// Refines the slot values of `model` for settings.ncy cycles at most, writing one line per cycle to
/// `log`. When a cell is refined and the wide start is on, the first cycles (counted in NCY) refine
/// the values that place and scale peaks against peaks 8, 4 and 2 times wider. The codes of tie
/// dependents must already have passed to their drivers (pass_tied_codes).
/// Throws EngineError "Singular Matrix!!" (a rank-deficient set of codes) or "NaN detected"; the
/// model then holds the values of the last good cycle. When no step lowers chi2 any more the
/// result is `stalled`, never `converged`, and the model holds the best values.
RefineResult refine(Model& model, RefineProblem& problem, const RefineSettings& settings, std::ostream& log);

}  // namespace qxengine

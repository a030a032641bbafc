// The rule that decides whether the data ask for a phase: an F-test at 99 % on the weighted sum of
// squares of two nested fits, counting the phase's free parameters and the pattern's independent
// points (its points corrected for the serial correlation of the residuals).
#pragma once

#include <string>
#include <vector>

namespace qxgui {

/// Confidence of the test on an extra phase.
inline constexpr double kPhaseTestConfidence = 0.99;

/// The value F that the F distribution with (d1, d2) degrees of freedom stays below with the given
/// probability.
double f_quantile(double probability, double d1, double d2);

/// Independent points of a fitted profile: the number of points shrunk by the lag-one correlation
/// r of the weighted residuals, n (1 - r) / (1 + r) for r > 0 (measured residuals run in long
/// stretches of one sign). Poisson weights; fewer than three points give their count.
double independent_points(const std::vector<double>& observed, const std::vector<double>& calculated);

/// Outcome of comparing a fit with an extra phase against the fit without it.
struct PhaseTest {
  double fall = 0.0;    ///< relative fall of χ² (of the weighted sum of squares), 0.021 for 2.1 %
  double needed = 0.0;  ///< the fall the test asks for
  bool passes() const { return fall > needed; }
};

/// `rwp_without` and `rwp_with` are the Rwp of the fits without and with the phase on the same
/// pattern (χ² goes as Rwp²), `extra` the phase's free parameters, `points` the independent points,
/// `parameters` the free parameters of the fit with the phase.
PhaseTest extra_phase_test(double rwp_without, double rwp_with, int extra, double points, int parameters,
                           double confidence = kPhaseTestConfidence);

/// Cell parameters a crystal system leaves free: 1 for cubic, 2 for tetragonal, hexagonal and
/// trigonal, 3 orthorhombic, 4 monoclinic, 6 otherwise.
int free_cell_parameters(const std::string& crystal_system);

/// Free parameters the search refines for one phase: its scale, its cell when its weight fraction
/// is above `cell_above` and its `widths` profile parameters when above `profile_above`.
int phase_parameters(const std::string& crystal_system, double fraction, double cell_above,
                     double profile_above, int widths = 3);

}  // namespace qxgui

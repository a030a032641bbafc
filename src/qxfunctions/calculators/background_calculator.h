// Background estimation under a pattern: asymmetric least squares or anchor interpolation.
#pragma once

#include <vector>

#include "qxfunctions/signals/point_table.h"

namespace qx {

class BackgroundCalculator {
 public:
  /// Asymmetric least-squares baseline with smoothing λ = 10^log_lambda and asymmetry
  /// p = 10^log_p; at most `max_solves` weighted solves. Needs at least 3 points
  /// (std::invalid_argument otherwise); qx::BackgroundSolveError when the weighted system cannot be
  /// solved for these values. The curve never goes below zero, or below the lowest intensity when
  /// the data do.
  static std::vector<double> calculate_background_asls(const PointTable& data, double log_lambda,
                                                       double log_p, int max_solves = 20);

  /// Piecewise-linear interpolation through the anchor points (ascending x) at every x of the
  /// data, flat beyond the first and the last anchor.
  static std::vector<double> calculate_background_manual(const PointTable& data,
                                                         const PointTable& anchor_points);
};

}  // namespace qx

// Peak search on a background-subtracted pattern and removal of Kα2 partner peaks.
#pragma once

#include <array>
#include <vector>

#include "qxfunctions/signals/point_table.h"

namespace qx {

/// Prominence and width of one local maximum of a sampled signal.
struct PeakShape {
  int index = 0;
  double prominence = 0;
  int left_base = 0, right_base = 0;
  double width = 0;  // in samples, at half the prominence
};

/// Local maxima of `values`: samples higher than both neighbours; for a flat top the middle
/// sample (the lower one of the two middles). The first and the last sample are never maxima.
std::vector<int> local_maxima(const std::vector<double>& values);

/// Prominence (height above the higher of the two lowest points separating the peak from higher
/// ground on either side) and width at half prominence, with linear interpolation.
PeakShape peak_shape(const std::vector<double>& values, int peak);

class PeakFindCalculator {
 public:
  /// Results of the last search, one entry per peak in ascending x.
  std::vector<double> Yb;      // background at each peak
  std::vector<double> Yr;      // |y - background| / max(y) at each peak
  std::vector<int> peaks_idx;  // row index of each peak
  PointTable peaks;            // x and raw intensity

  /// Peaks of r = |y - background| / max(y) with prominence ≥ alpha·std(r) and width at half
  /// prominence ≥ `width` samples. Returns `peaks`.
  const PointTable& calculate_peaks_intens(const PointTable& data, const std::vector<double>& background,
                                           int width, double alpha);

  /// Drops the Kα2 partner of each Kα1 peak, given (λ1, λ2, ratio) with x in degrees 2θ. A peak is
  /// a partner of the one before it (in the unfiltered list) when the sines of the half angles
  /// stand in the ratio λ2/λ1 within `threshold` and the relative intensities in `ratio` within 0.2.
  /// All four result fields are filtered alike.
  void process_peaks(const std::array<double, 3>& wavelength, double threshold = 0.005);
};

}  // namespace qx

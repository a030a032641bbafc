/*
 * Finds peaks in the absolute difference between a pattern and its background, then thins the list
 * for a pair of wavelengths. The search scales that difference, takes candidates from local_maxima
 * and keeps those whose peak_shape passes the prominence and width limits. The peak table and its
 * three parallel vectors must keep the same length and order, because process_peaks reads them
 * together and replaces all four; it therefore has to run after a search.
 */
#include "qxfunctions/calculators/peak_find_calculator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qx {

std::vector<int> local_maxima(const std::vector<double>& x) {
  std::vector<int> peaks;
  const int n = static_cast<int>(x.size());
  int i = 1;
  while (i < n - 1) {
    if (x[i - 1] < x[i]) {
      int ahead = i + 1;
      while (ahead < n - 1 && x[ahead] == x[i]) ++ahead;
      if (x[ahead] < x[i]) {
        // The flat top covers samples i to ahead - 1: with i = 4 and ahead = 8 the result is (4 +
        // 7) / 2 = 5.
        peaks.push_back((i + ahead - 1) / 2);
        // The sample at ahead is lower than the top, so it cannot be a maximum and the increment
        // below may pass over it.
        i = ahead;
      }
    }
    ++i;
  }
  return peaks;
}

PeakShape peak_shape(const std::vector<double>& x, int peak) {
  const int n = static_cast<int>(x.size());
  PeakShape s;
  s.index = peak;
  const double top = x[peak];
  // Walk outwards while the ground is not higher than the peak; remember the lowest point.
  double left_min = top, right_min = top;
  s.left_base = s.right_base = peak;
  // Ground of equal height does not stop the walk, and the strict comparison keeps the lowest
  // point nearest to the peak.
  for (int i = peak; i >= 0 && x[i] <= top; --i)
    if (x[i] < left_min) {
      left_min = x[i];
      s.left_base = i;
    }
  for (int i = peak; i < n && x[i] <= top; ++i)
    if (x[i] < right_min) {
      right_min = x[i];
      s.right_base = i;
    }
  s.prominence = top - std::max(left_min, right_min);

  const double height = top - 0.5 * s.prominence;
  int i = peak;
  while (s.left_base < i && height < x[i]) --i;
  double left = i;
  // The crossing lies between i and i + 1: for height 5, x[i] = 4 and x[i + 1] = 8 the edge is i +
  // 0.25.
  if (x[i] < height) left += (height - x[i]) / (x[i + 1] - x[i]);
  i = peak;
  while (i < s.right_base && height < x[i]) ++i;
  double right = i;
  if (x[i] < height) right -= (height - x[i]) / (x[i - 1] - x[i]);
  s.width = right - left;
  return s;
}

const PointTable& PeakFindCalculator::calculate_peaks_intens(const PointTable& data,
                                                             const std::vector<double>& background, int width,
                                                             double alpha) {
  const auto n = static_cast<size_t>(data.rows());
  if (background.size() != n) throw std::invalid_argument("The background does not match the pattern");
  Yb.clear();
  Yr.clear();
  peaks_idx.clear();
  peaks.resize(0, 2);
  if (n == 0) return peaks;
  const double max_y = data.col(1).maxCoeff();
  if (!(max_y > 0)) return peaks;  // no positive intensity, nothing to find

  std::vector<double> r(n);
  double mean = 0;
  for (size_t i = 0; i < n; ++i) {
    // The absolute value lets a dip below the background count as a peak as well.
    r[i] = std::abs(data(static_cast<Eigen::Index>(i), 1) - background[i]) / max_y;
    mean += r[i];
  }
  mean /= static_cast<double>(n);
  double var = 0;
  for (double v : r) var += (v - mean) * (v - mean);
  const double min_prominence = alpha * std::sqrt(var / static_cast<double>(n));

  for (int peak : local_maxima(r)) {
    const PeakShape s = peak_shape(r, peak);
    if (s.prominence >= min_prominence && s.width >= width) peaks_idx.push_back(peak);
  }
  peaks.resize(static_cast<Eigen::Index>(peaks_idx.size()), 2);
  for (size_t k = 0; k < peaks_idx.size(); ++k) {
    const int i = peaks_idx[k];
    peaks(static_cast<Eigen::Index>(k), 0) = data(i, 0);
    peaks(static_cast<Eigen::Index>(k), 1) = data(i, 1);
    Yr.push_back(r[static_cast<size_t>(i)]);
    Yb.push_back(background[static_cast<size_t>(i)]);
  }
  return peaks;
}

void PeakFindCalculator::process_peaks(const std::array<double, 3>& wavelength, double threshold) {
  const auto [l1, l2, ratio] = wavelength;
  if (std::abs(l1 - l2) < 0.0001 || std::abs(l2) < 0.0001) return;
  const auto k = static_cast<size_t>(peaks.rows());
  // Yr is public, so its length is checked before it is indexed alongside peaks.
  if (Yr.size() != k) return;
  // Turns 2θ in degrees into θ in radians: 60 becomes π/6.
  const double to_half_rad = std::numbers::pi / 360.0;
  std::vector<bool> partner(k, false);
  for (size_t i = 1; i < k; ++i) {
    const double s1 = std::sin(peaks(static_cast<Eigen::Index>(i - 1), 0) * to_half_rad);
    const double s2 = std::sin(peaks(static_cast<Eigen::Index>(i), 0) * to_half_rad);
    partner[i] = std::abs(s2 / s1 - l2 / l1) < threshold && std::abs(Yr[i] / Yr[i - 1] - ratio) < 0.2;
  }
  PointTable kept(static_cast<Eigen::Index>(std::count(partner.begin(), partner.end(), false)), 2);
  std::vector<double> yb, yr;
  std::vector<int> idx;
  Eigen::Index row = 0;
  for (size_t i = 0; i < k; ++i) {
    if (partner[i]) continue;
    kept.row(row++) = peaks.row(static_cast<Eigen::Index>(i));
    yb.push_back(Yb[i]);
    yr.push_back(Yr[i]);
    idx.push_back(peaks_idx[i]);
  }
  peaks = std::move(kept);
  Yb = std::move(yb);
  Yr = std::move(yr);
  peaks_idx = std::move(idx);
}

}  // namespace qx

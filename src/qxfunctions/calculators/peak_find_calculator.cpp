#include "qxfunctions/calculators/peak_find_calculator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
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
        peaks.push_back((i + ahead - 1) / 2);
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
  if (x[i] < height) left += (height - x[i]) / (x[i + 1] - x[i]);
  i = peak;
  while (i < s.right_base && height < x[i]) ++i;
  double right = i;
  if (x[i] < height) right -= (height - x[i]) / (x[i - 1] - x[i]);
  s.width = right - left;
  return s;
}

namespace {

/// Range minima over the samples, answering "nearest sample at or below h" in O(log n).
class MinTree {
 public:
  explicit MinTree(const std::vector<double>& x) : n_(static_cast<int>(x.size())) {
    while (size_ < n_) size_ *= 2;
    tree_.assign(2 * static_cast<size_t>(size_), std::numeric_limits<double>::infinity());
    std::copy(x.begin(), x.end(), tree_.begin() + size_);
    for (int i = size_ - 1; i >= 1; --i) tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
  }
  /// Largest index in [lo, hi] whose value is <= h, or -1.
  int last_at_or_below(int lo, int hi, double h) const { return find(1, 0, size_ - 1, lo, hi, h, true); }
  /// Smallest index in [lo, hi] whose value is <= h, or -1.
  int first_at_or_below(int lo, int hi, double h) const { return find(1, 0, size_ - 1, lo, hi, h, false); }

 private:
  int find(int node, int nl, int nr, int lo, int hi, double h, bool last) const {
    if (lo > hi || nr < lo || nl > hi || tree_[node] > h) return -1;
    if (nl == nr) return nl;
    const int mid = (nl + nr) / 2;
    const int a =
        last ? find(2 * node + 1, mid + 1, nr, lo, hi, h, last) : find(2 * node, nl, mid, lo, hi, h, last);
    if (a >= 0) return a;
    return last ? find(2 * node, nl, mid, lo, hi, h, last) : find(2 * node + 1, mid + 1, nr, lo, hi, h, last);
  }

  int n_;
  int size_ = 1;
  std::vector<double> tree_;
};

struct Ground {
  double min;
  int arg;
};

/// For every peak: the lowest sample between it and the nearest strictly higher sample on one
/// side (or the end), nearest to the peak among equal lows. One monotonic-stack pass.
std::vector<Ground> lowest_ground(const std::vector<double>& x, const std::vector<int>& peaks,
                                  bool leftwards) {
  struct Entry {
    int idx;
    Ground seg;  // lowest sample from the entry below it (exclusive) to idx
  };
  const int n = static_cast<int>(x.size());
  std::vector<Ground> out(peaks.size());
  std::vector<Entry> stack;
  int k = leftwards ? 0 : static_cast<int>(peaks.size()) - 1;
  for (int step = 0; step < n; ++step) {
    const int i = leftwards ? step : n - 1 - step;
    Ground g{x[i], i};
    while (!stack.empty() && x[stack.back().idx] <= x[i]) {
      if (stack.back().seg.min < g.min) g = stack.back().seg;
      stack.pop_back();
    }
    if (k >= 0 && k < static_cast<int>(peaks.size()) && peaks[static_cast<size_t>(k)] == i) {
      out[static_cast<size_t>(k)] = g;
      k += leftwards ? 1 : -1;
    }
    stack.push_back({i, g});
  }
  return out;
}

}  // namespace

std::vector<PeakShape> peak_shapes(const std::vector<double>& x, const std::vector<int>& peaks) {
  std::vector<PeakShape> shapes(peaks.size());
  if (peaks.empty()) return shapes;
  const std::vector<Ground> left = lowest_ground(x, peaks, true);
  const std::vector<Ground> right = lowest_ground(x, peaks, false);
  // Half-height crossings are usually a few samples away: walk first, and only for long walks
  // build the range-minimum tree (once).
  std::optional<MinTree> tree;
  constexpr int kShortWalk = 64;
  const auto last_at_or_below = [&](int lo, int hi, double h) {
    for (int i = hi; i >= lo && i > hi - kShortWalk; --i)
      if (x[i] <= h) return i;
    if (hi - kShortWalk < lo) return -1;
    if (!tree) tree.emplace(x);
    return tree->last_at_or_below(lo, hi - kShortWalk, h);
  };
  const auto first_at_or_below = [&](int lo, int hi, double h) {
    for (int i = lo; i <= hi && i < lo + kShortWalk; ++i)
      if (x[i] <= h) return i;
    if (lo + kShortWalk > hi) return -1;
    if (!tree) tree.emplace(x);
    return tree->first_at_or_below(lo + kShortWalk, hi, h);
  };
  for (size_t k = 0; k < peaks.size(); ++k) {
    PeakShape& s = shapes[k];
    const int peak = s.index = peaks[k];
    s.left_base = left[k].arg;
    s.right_base = right[k].arg;
    s.prominence = x[peak] - std::max(left[k].min, right[k].min);
    const double height = x[peak] - 0.5 * s.prominence;
    int i = last_at_or_below(s.left_base + 1, peak, height);
    if (i < 0) i = s.left_base;
    double l = i;
    if (x[i] < height) l += (height - x[i]) / (x[i + 1] - x[i]);
    i = first_at_or_below(peak, s.right_base - 1, height);
    if (i < 0) i = s.right_base;
    double r = i;
    if (x[i] < height) r -= (height - x[i]) / (x[i - 1] - x[i]);
    s.width = r - l;
  }
  return shapes;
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
    r[i] = std::abs(data(static_cast<Eigen::Index>(i), 1) - background[i]) / max_y;
    mean += r[i];
  }
  mean /= static_cast<double>(n);
  double var = 0;
  for (double v : r) var += (v - mean) * (v - mean);
  const double min_prominence = alpha * std::sqrt(var / static_cast<double>(n));

  for (const PeakShape& s : peak_shapes(r, local_maxima(r)))
    if (s.prominence >= min_prominence && s.width >= width) peaks_idx.push_back(s.index);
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
  if (Yr.size() != k) return;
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

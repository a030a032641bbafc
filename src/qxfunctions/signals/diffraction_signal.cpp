/*
 * Edits and analyses one pattern held in memory. Small helpers append, find, delete or filter the
 * rows of a two-column table, and the methods apply them alike to anchor points and peaks. Anchor
 * points and background can each be computed from the other, while sampling anchor points and
 * searching for peaks both throw unless the background holds one value per data row. Editing the
 * peaks leaves the stored peak row indices as they were; only the background lookup at the peak
 * positions rebuilds them.
 */
#include "qxfunctions/signals/diffraction_signal.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "qxfunctions/patterns/io_diffraction_factory.h"
#include "qxfunctions/calculators/background_calculator.h"
#include "qxfunctions/calculators/peak_find_calculator.h"

namespace qx {

namespace {

// Works on a larger copy because Eigen's resize does not keep a matrix's contents. The stable sort
// puts a new point after stored points of equal x, so "first stored" tie rules still favour the
// older one.
void append_sorted(PointTable& table, const Point& p) {
  PointTable grown(table.rows() + 1, 2);
  grown.topRows(table.rows()) = table;
  grown.row(table.rows()) << p[0], p[1];
  std::vector<Eigen::Index> order(static_cast<size_t>(grown.rows()));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return grown(a, 0) < grown(b, 0); });
  table.resize(grown.rows(), 2);
  for (size_t i = 0; i < order.size(); ++i) table.row(static_cast<Eigen::Index>(i)) = grown.row(order[i]);
}

// Returns -1 for an empty table, which remove_row ignores. The strict comparison keeps the
// earliest row on ties. Neither axis is scaled, so with large intensities the y difference
// dominates the distance.
Eigen::Index nearest_in_plane(const PointTable& t, const Point& p) {
  Eigen::Index best = -1;
  double best_d = 0;
  for (Eigen::Index i = 0; i < t.rows(); ++i) {
    const double d = std::hypot(t(i, 0) - p[0], t(i, 1) - p[1]);
    if (best < 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

Eigen::Index nearest_in_x(const PointTable& t, double x) {
  Eigen::Index best = -1;
  double best_d = 0;
  for (Eigen::Index i = 0; i < t.rows(); ++i) {
    const double d = std::abs(t(i, 0) - x);
    if (best < 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// The range check also absorbs the -1 that the nearest-point searches give for an empty table,
// making removal from one a no-op.
void remove_row(PointTable& t, Eigen::Index row) {
  if (row < 0 || row >= t.rows()) return;
  PointTable out(t.rows() - 1, 2);
  out.topRows(row) = t.topRows(row);
  out.bottomRows(t.rows() - row - 1) = t.bottomRows(t.rows() - row - 1);
  t = std::move(out);
}

// Expects one flag per row of the table; the output is sized from the number of true flags, and
// the kept rows stay in order, so a table sorted by x remains sorted.
PointTable keep_rows(const PointTable& t, const std::vector<bool>& keep) {
  PointTable out(static_cast<Eigen::Index>(std::count(keep.begin(), keep.end(), true)), 2);
  Eigen::Index r = 0;
  for (Eigen::Index i = 0; i < t.rows(); ++i)
    if (keep[static_cast<size_t>(i)]) out.row(r++) = t.row(i);
  return out;
}

// Points on the border are left out, so a rectangle of zero width or height selects nothing.
PointTable in_rectangle(const PointTable& t, double xbeg, double xfin, double ybeg, double yfin) {
  const double x0 = std::min(xbeg, xfin), x1 = std::max(xbeg, xfin);
  const double y0 = std::min(ybeg, yfin), y1 = std::max(ybeg, yfin);
  std::vector<bool> keep(static_cast<size_t>(t.rows()));
  for (Eigen::Index i = 0; i < t.rows(); ++i)
    keep[static_cast<size_t>(i)] = x0 < t(i, 0) && t(i, 0) < x1 && y0 < t(i, 1) && t(i, 1) < y1;
  return keep_rows(t, keep);
}

// Only p[0] is used. An empty table gives a table of 0 rows rather than an error.
PointTable select_nearest_in_x(const PointTable& t, const Point& p) {
  const Eigen::Index i = nearest_in_x(t, p[0]);
  return i < 0 ? PointTable(0, 2) : PointTable(t.row(i));
}

}  // namespace

DiffractionSignal DiffractionSignal::from_file(const std::string& path, const std::string& format_key) {
  DiffractionSignal s;
  s.diffraction = IODiffractionFactory::factory_method(format_key)->read_fromfile(path);
  s.fmt = format_key;
  s.filename = path;
  const Eigen::Index n = s.diffraction.rows();
  // A pattern without rows leaves the anchor table empty; a single row is stored twice, as both
  // first and last point.
  if (n > 0) {
    s.anchor_points.resize(2, 2);
    s.anchor_points.row(0) = s.diffraction.row(0);
    s.anchor_points.row(1) = s.diffraction.row(n - 1);
  }
  return s;
}

void DiffractionSignal::add_anchor_point(const Point& point) {
  if (anchor_points.rows() >= max_anchor_points)
    throw std::length_error("Reached maximum number of _anchor_points (" + std::to_string(max_anchor_points) +
                            "), cannot add more.");
  append_sorted(anchor_points, point);
}

void DiffractionSignal::remove_anchor_point(const Point& point) {
  remove_row(anchor_points, nearest_in_plane(anchor_points, point));
}

void DiffractionSignal::remove_selected_anchor_points(const PointTable& points) {
  // Rows are handled in turn, each deleting the stored point nearest to it among those still left,
  // so coordinates need not match exactly.
  for (Eigen::Index i = 0; i < points.rows(); ++i) remove_anchor_point({points(i, 0), points(i, 1)});
}

void DiffractionSignal::remove_anchor_points_in_range(double xbeg, double xfin) {
  const double x0 = std::min(xbeg, xfin), x1 = std::max(xbeg, xfin);
  std::vector<bool> keep(static_cast<size_t>(anchor_points.rows()));
  // Both bounds belong to the removed range, unlike the rectangle selection, which excludes its
  // borders.
  for (Eigen::Index i = 0; i < anchor_points.rows(); ++i)
    keep[static_cast<size_t>(i)] = anchor_points(i, 0) < x0 || anchor_points(i, 0) > x1;
  anchor_points = keep_rows(anchor_points, keep);
}

PointTable DiffractionSignal::select_anchor_point(const Point& point) const {
  return select_nearest_in_x(anchor_points, point);
}

PointTable DiffractionSignal::select_anchor_points_in_range(double xbeg, double xfin, double ybeg,
                                                            double yfin) const {
  return in_rectangle(anchor_points, xbeg, xfin, ybeg, yfin);
}

void DiffractionSignal::get_anchor_points(int count) {
  if (count > max_anchor_points)
    throw std::length_error("Number of demanded _anchor_points exceeds the maximum");
  if (count < 1) throw std::invalid_argument("The number of anchor points must be at least 1");
  const Eigen::Index n = diffraction.rows();
  if (n == 0 || background.size() != static_cast<size_t>(n))
    throw std::logic_error("Anchor points need a background; estimate one first");
  // Integer division makes count a target rather than an exact number: 100 rows with count 30 give
  // step 3 and rows 0, 3, ..., 99, which is 34 points. The floor of 1 keeps the loop advancing
  // when count exceeds the number of rows.
  const Eigen::Index step = std::max<Eigen::Index>(1, n / count);
  std::vector<Eigen::Index> rows;
  for (Eigen::Index i = 0; i < n; i += step) rows.push_back(i);
  // The final data row is added only when the stepping missed it, so the samples span the whole
  // pattern without a repeated end row.
  if (rows.back() != n - 1) rows.push_back(n - 1);
  PointTable samples(static_cast<Eigen::Index>(rows.size()), 2);
  for (size_t k = 0; k < rows.size(); ++k)
    samples.row(static_cast<Eigen::Index>(k)) << diffraction(rows[k], 0),
        background[static_cast<size_t>(rows[k])];
  anchor_points = std::move(samples);
}

void DiffractionSignal::get_background_manual() {
  // An earlier background stays in place when there are too few points.
  if (anchor_points.rows() < 3) return;
  background = BackgroundCalculator::calculate_background_manual(diffraction, anchor_points);
}

void DiffractionSignal::get_background_asls(double log_p, double log_lambda) {
  // The calculator takes log_lambda before log_p, the reverse of this method's own parameter
  // order.
  background = BackgroundCalculator::calculate_background_asls(diffraction, log_lambda, log_p);
}

void DiffractionSignal::get_peaks_intens(double alpha, int width) {
  if (background.size() != static_cast<size_t>(diffraction.rows()) || diffraction.rows() == 0)
    throw std::logic_error("Peak search needs a background; estimate one first");
  PeakFindCalculator calculator;
  calculator.calculate_peaks_intens(diffraction, background, width, alpha);
  // This step works on the peaks the calculator holds from the search above, so it must run after
  // it and before they are moved out.
  calculator.process_peaks(wavelength);
  peaks = std::move(calculator.peaks);
}

void DiffractionSignal::add_peaks(const Point& point) { append_sorted(peaks, point); }

void DiffractionSignal::remove_peak(const Point& point) { remove_row(peaks, nearest_in_plane(peaks, point)); }

void DiffractionSignal::remove_selected_peaks(const PointTable& points) {
  for (Eigen::Index i = 0; i < points.rows(); ++i) remove_peak({points(i, 0), points(i, 1)});
}

PointTable DiffractionSignal::select_peak(const Point& point) const {
  return select_nearest_in_x(peaks, point);
}

PointTable DiffractionSignal::select_peaks_in_range(double xbeg, double xfin, double ybeg,
                                                    double yfin) const {
  return in_rectangle(peaks, xbeg, xfin, ybeg, yfin);
}

std::vector<double> DiffractionSignal::get_background_in_peak_pos() {
  const Eigen::Index n = diffraction.rows();
  if (peaks.rows() == 0 || n == 0 || background.size() != static_cast<size_t>(n)) return {};
  // Eigen stores this matrix column by column, so the x values are contiguous and the standard
  // algorithms can run on the raw pointer.
  const double* x = diffraction.col(0).data();
  // Binary search is valid only on sorted x; otherwise each peak takes a linear scan with the same
  // tie rule.
  const bool ascending = std::is_sorted(x, x + n);
  std::vector<int> idx;
  std::vector<double> values;
  for (Eigen::Index k = 0; k < peaks.rows(); ++k) {
    const double px = peaks(k, 0);
    Eigen::Index best = 0;
    if (ascending) {
      // First row with x >= px; the row before it wins ties.
      const Eigen::Index hi = std::lower_bound(x, x + n, px) - x;
      if (hi == n)
        best = n - 1;
      else if (hi == 0)
        best = 0;
      else
        best = (std::abs(x[hi] - px) < std::abs(x[hi - 1] - px)) ? hi : hi - 1;
      // Among equal x values the first row wins.
      while (best > 0 && x[best - 1] == x[best]) --best;
    } else {
      best = nearest_in_x(diffraction, px);
    }
    idx.push_back(static_cast<int>(best));
    values.push_back(background[static_cast<size_t>(best)]);
  }
  // Assigned only after the loop, so the early return above leaves the previous indices untouched.
  peaks_idx = std::move(idx);
  return values;
}

}  // namespace qx

// One powder pattern in memory with its import settings, background, anchor points and peaks.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "qxfunctions/signals/point_table.h"

namespace qx {

/// A measured or simulated pattern. Plain record: every operation replaces a field or returns a
/// value. Empty tables (0 rows) and empty vectors mean "not set".
struct DiffractionSignal {
  PointTable diffraction;    // N rows: x (2θ in degrees, or time of flight), intensity; ascending x
  PointTable anchor_points;  // background anchor points, ascending x
  std::string fmt;           // pattern format key ("xys", "free", "socabim", ...)
  std::string filename;      // path of the pattern file
  std::array<double, 3> wavelength{0.0, 0.0, 0.0};  // λ1, λ2, ratio λ2/λ1; λ2 = 0 or λ1 = λ2: single
  std::string irf;                                  // resolution file path, may be empty
  std::string irf_res;                              // resolution-file type, an integer as text
  std::string radiation;                            // "xrd", "cw" or "tof"
  std::string geometry;                             // "brag", "deby", "sync", "psd", "trmb" or "trmf"
  std::optional<double> option_ilo;                 // polarisation ("sync") or angle ("psd", "trmf")
  std::vector<double> background;                   // one value per row of `diffraction`
  PointTable peaks;                                 // K rows: x, intensity; ascending x
  std::vector<int> peaks_idx;                       // row in `diffraction` of each peak
  int max_anchor_points = 200;

  /// Reads the pattern with the reader of `format_key`; the anchor points are the first and the
  /// last data point. Reader errors (DiffractionReadError) pass through unchanged.
  static DiffractionSignal from_file(const std::string& path, const std::string& format_key);

  // Anchor points. Nearest in the (x, y) plane is the unscaled Euclidean distance; ties go to the
  // first stored point. The removal and selection operations need at least one stored point.

  /// Appends and re-sorts by x; std::length_error at `max_anchor_points` (points unchanged).
  void add_anchor_point(const Point& point);
  void remove_anchor_point(const Point& point);
  void remove_selected_anchor_points(const PointTable& points);
  /// Removes the points with x in [min(a,b), max(a,b)].
  void remove_anchor_points_in_range(double xbeg, double xfin);
  /// The anchor point nearest in x alone, as a 1-row table.
  PointTable select_anchor_point(const Point& point) const;
  /// The anchor points strictly inside the rectangle (bounds in either order).
  PointTable select_anchor_points_in_range(double xbeg, double xfin, double ybeg, double yfin) const;
  /// Samples the background every N / count rows from row 0, plus the last row. std::length_error
  /// when count exceeds `max_anchor_points`; needs a background.
  void get_anchor_points(int count = 30);

  // Background and peaks.

  /// Interpolates the anchor points; does nothing with fewer than 3 anchor points.
  void get_background_manual();
  void get_background_asls(double log_p, double log_lambda);
  /// Peaks of the background-subtracted pattern, then Kα2 partners removed using `wavelength`.
  void get_peaks_intens(double alpha, int width);

  void add_peaks(const Point& point);
  void remove_peak(const Point& point);
  void remove_selected_peaks(const PointTable& points);
  PointTable select_peak(const Point& point) const;
  PointTable select_peaks_in_range(double xbeg, double xfin, double ybeg, double yfin) const;

  /// Background at the data row nearest to each peak (first row on ties); fills `peaks_idx`.
  /// Empty, with `peaks_idx` unchanged, when there are no peaks or no background.
  std::vector<double> get_background_in_peak_pos();
};

}  // namespace qx

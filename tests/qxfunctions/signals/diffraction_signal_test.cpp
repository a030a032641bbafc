// DiffractionSignal: anchor and peak editing, anchor sampling and background at the peaks.
#include <gtest/gtest.h>

#include <string>

#include "qxfunctions/errors.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "temp_dir.h"

namespace {

using qx::DiffractionSignal;
using qx::PointTable;

// The index advances in the second assignment only; the comma guarantees that x is stored at the
// old index first.
PointTable table(std::initializer_list<std::pair<double, double>> rows) {
  PointTable t(static_cast<long>(rows.size()), 2);
  long i = 0;
  for (auto [x, y] : rows) t(i, 0) = x, t(i++, 1) = y;
  return t;
}

// x is 0.5 * i, the intensity 1000 + i and the background i. A value therefore shows which column
// and row it came from: at row 4 the background is 4 and the intensity 1004.
DiffractionSignal ramp(long n) {
  DiffractionSignal s;
  s.diffraction.resize(n, 2);
  for (long i = 0; i < n; ++i)
    s.diffraction(i, 0) = 0.5 * static_cast<double>(i), s.diffraction(i, 1) = 1000 + i;
  s.background.resize(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) s.background[static_cast<size_t>(i)] = static_cast<double>(i);
  return s;
}

// A freshly read signal has two anchors but no background and no peaks; those come from later
// calls.
TEST(DiffractionSignal, FromFileKeepsFirstAndLastPointAsAnchors) {
  TempDir dir;
  const std::string path = dir.write("p.xys", "1 10\n2 20\n3 30\n");
  const DiffractionSignal s = DiffractionSignal::from_file(path, "xys");
  EXPECT_EQ(s.fmt, "xys");
  EXPECT_EQ(s.filename, path);
  EXPECT_EQ(s.anchor_points, table({{1, 10}, {3, 30}}));
  EXPECT_TRUE(s.background.empty());
  EXPECT_EQ(s.peaks.rows(), 0);
  EXPECT_EQ(s.max_anchor_points, 200);
  EXPECT_THROW(DiffractionSignal::from_file(dir.path("none"), "xys"), qx::DiffractionReadError);
}

// Points are added out of order, one in the middle and one before the first, and must land in
// their place by x.
TEST(DiffractionSignal, AnchorPointsStaySortedAndStopAtTheLimit) {
  DiffractionSignal s;
  s.anchor_points = table({{1, 0}, {5, 0}});
  s.add_anchor_point({3, 7});
  s.add_anchor_point({0, 1});
  EXPECT_EQ(s.anchor_points, table({{0, 1}, {1, 0}, {3, 7}, {5, 0}}));

  // Four points are already stored, so the limit is reached and the next one must be refused,
  // leaving the table at four rows.
  s.max_anchor_points = 4;
  try {
    s.add_anchor_point({9, 9});
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Reached maximum number of _anchor_points (4), cannot add more.");
  }
  EXPECT_EQ(s.anchor_points.rows(), 4);
}

// Removal of a point measures distance in both coordinates, while the selection of a single point
// at the end uses x alone.
TEST(DiffractionSignal, RemovalAndSelectionOfAnchorPoints) {
  DiffractionSignal s;
  s.anchor_points = table({{1, 0}, {3, 10}, {4, 10}, {5, 0}, {6, 100}});
  // Nearest in the unscaled plane: (4.9, 99) is closer to (6, 100) than to (5, 0).
  s.remove_anchor_point({4.9, 99});
  EXPECT_EQ(s.anchor_points, table({{1, 0}, {3, 10}, {4, 10}, {5, 0}}));
  // Equal distances: the first stored point goes.
  s.remove_selected_anchor_points(table({{3.5, 10}, {0, 0}}));
  // (3.5, 10) lies 0.5 from both (3, 10) and (4, 10), and the earlier row is removed. After that
  // (0, 0) takes its nearest point, (1, 0).
  EXPECT_EQ(s.anchor_points, table({{4, 10}, {5, 0}}));

  s.anchor_points = table({{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}});
  s.remove_anchor_points_in_range(5.0, 3.0);  // bounds included, either order
  EXPECT_EQ(s.anchor_points, table({{2, 1}, {6, 1}}));

  s.anchor_points = table({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
  EXPECT_EQ(s.select_anchor_points_in_range(4, 1, 0, 10), table({{2, 2}, {3, 3}}));  // edges excluded
  // All four points lie between 0 and 5 in x; only y = 2 lies strictly between 1 and 3.
  EXPECT_EQ(s.select_anchor_points_in_range(0, 5, 3, 1), table({{2, 2}}));
  EXPECT_EQ(s.select_anchor_point({2.6, -50}), table({{3, 3}}));  // x alone
  EXPECT_EQ(s.select_anchor_point({2.5, 0}), table({{2, 2}}));    // tie: first
}

// The expected rows follow a whole-number stride of n / count, at least 1, with the last row added
// when the stride misses it. For 1000 and 30 the stride is 33: rows 0 to 990 give 31 samples and
// row 999 makes 32. For 1001 and 200 the stride is 5 and already ends on row 1000, so there are
// 201. For 10 and 30 the stride is 1 and every row is taken.
TEST(DiffractionSignal, SamplingAnchorPointsFromTheBackground) {
  struct Case {
    long n;
    int count;
    long samples;
    long second_to_last_row;
  };
  for (const Case c :
       {Case{1000, 30, 32, 990}, Case{990, 30, 31, 957}, Case{1001, 200, 201, 995}, Case{10, 30, 10, 8}}) {
    DiffractionSignal s = ramp(c.n);
    s.get_anchor_points(c.count);
    ASSERT_EQ(s.anchor_points.rows(), c.samples) << c.n;
    EXPECT_EQ(s.anchor_points(0, 0), 0.0);
    EXPECT_EQ(s.anchor_points(c.samples - 1, 0), 0.5 * static_cast<double>(c.n - 1));  // last row once
    EXPECT_EQ(s.anchor_points(c.samples - 2, 1),
              static_cast<double>(c.second_to_last_row));  // y from background
  }
  // 201 is one more than the default limit of 200, and a refused request must leave the anchors as
  // they were.
  DiffractionSignal s = ramp(100);
  const PointTable before = s.anchor_points;
  try {
    s.get_anchor_points(201);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Number of demanded _anchor_points exceeds the maximum");
  }
  EXPECT_EQ(s.anchor_points, before);
}

TEST(DiffractionSignal, ManualBackgroundNeedsThreeAnchors) {
  DiffractionSignal s = ramp(5);
  s.anchor_points = table({{0, 5}, {2, 5}});
  s.get_background_manual();
  EXPECT_EQ(s.background, (std::vector<double>{0, 1, 2, 3, 4}));  // unchanged
  // The new anchor is the third, which is enough. Straight lines through (0, 5), (1, 7) and (2, 5)
  // give 5, 6, 7, 6, 5 at x = 0, 0.5, 1, 1.5, 2.
  s.add_anchor_point({1, 7});
  s.get_background_manual();
  EXPECT_EQ(s.background, (std::vector<double>{5, 6, 7, 6, 5}));
}

// Two Gaussian peaks of height 1000 and 500 stand on a flat level of 200. With x = 20 + 0.02 * i
// their centres fall exactly on rows 1000 and 2000, which is why the positions can be checked so
// tightly.
TEST(DiffractionSignal, AutomaticBackgroundAndPeaks) {
  DiffractionSignal s;
  s.diffraction.resize(3000, 2);
  for (long i = 0; i < 3000; ++i) {
    const double x = 20 + 0.02 * static_cast<double>(i);
    s.diffraction(i, 0) = x;
    s.diffraction(i, 1) = 200 + 1000 * std::exp(-0.5 * std::pow((x - 40) / 0.08, 2)) +
                          500 * std::exp(-0.5 * std::pow((x - 60) / 0.08, 2));
  }
  EXPECT_THROW(s.get_peaks_intens(1.0, 3), std::logic_error);  // no background yet
  // Has to come before the peak search, which throws without a background.
  s.get_background_asls(-3, 7);
  ASSERT_EQ(s.background.size(), 3000u);
  s.get_peaks_intens(1.0, 3);
  ASSERT_EQ(s.peaks.rows(), 2);
  EXPECT_NEAR(s.peaks(0, 0), 40, 1e-9);
  EXPECT_NEAR(s.peaks(1, 0), 60, 1e-9);
  // This call also fills peaks_idx with the row of each peak, which the next line checks.
  const std::vector<double> at_peaks = s.get_background_in_peak_pos();
  EXPECT_EQ(s.peaks_idx, (std::vector<int>{1000, 2000}));
  // The background is an estimate drawn under the peak, so it is only expected to come near the
  // true level of 200.
  EXPECT_NEAR(at_peaks[0], 200, 10);
}

TEST(DiffractionSignal, PeakEditingAndBackgroundAtPeaks) {
  DiffractionSignal s = ramp(10);  // x = 0, 0.5, ..., 4.5
  EXPECT_TRUE(s.get_background_in_peak_pos().empty());
  // A stale index, planted to show that the background lookup below replaces the list and does not
  // append to it.
  s.peaks_idx = {42};
  s.add_peaks({2.2, 5});
  s.add_peaks({0.25, 5});  // halfway between rows 0 and 1: the first row wins
  s.add_peaks({9.0, 5});   // beyond the data: the last row
  EXPECT_EQ(s.peaks, table({{0.25, 5}, {2.2, 5}, {9.0, 5}}));
  // In the ramp the background equals the row number, so values and indices agree. The peak at 2.2
  // is nearest to x = 2.0, which is row 4.
  EXPECT_EQ(s.get_background_in_peak_pos(), (std::vector<double>{0, 4, 9}));
  EXPECT_EQ(s.peaks_idx, (std::vector<int>{0, 4, 9}));

  // Each given point removes its nearest peak, so no exact match is needed: (2, 5) takes the one
  // at 2.2 and (9, 0) the one at 9.0.
  s.remove_selected_peaks(table({{2, 5}, {9, 0}}));
  EXPECT_EQ(s.peaks, table({{0.25, 5}}));
  s.add_peaks({3, 1});
  // The peak at 0.25 lies inside the x range, but its height of 5 is above the upper bound of 4.
  EXPECT_EQ(s.select_peaks_in_range(0, 4, 0, 4), table({{3, 1}}));
  EXPECT_EQ(s.select_peak({0, 100}), table({{0.25, 5}}));
  s.remove_peak({0, 100});
  EXPECT_EQ(s.peaks, table({{3, 1}}));

  // Without a background the lookup returns nothing and, unlike the case above, leaves the old
  // indices in place.
  DiffractionSignal no_background = ramp(10);
  no_background.background.clear();
  no_background.peaks = table({{1, 1}});
  no_background.peaks_idx = {7};
  EXPECT_TRUE(no_background.get_background_in_peak_pos().empty());
  EXPECT_EQ(no_background.peaks_idx, (std::vector<int>{7}));
}

}  // namespace

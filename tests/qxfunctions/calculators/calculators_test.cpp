// Background and peak calculators against dense reference solves and hand-worked cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "qxfunctions/calculators/background_calculator.h"
#include "qxfunctions/calculators/peak_find_calculator.h"
#include "qxfunctions/calculators/pentadiagonal_solver.h"
#include "qxfunctions/errors.h"

namespace {

using qx::PointTable;

// Sizes 1 and 2 have one or both off-diagonals empty, so the loop also covers the lengths where
// the general recurrence has no neighbours to use. The largest size, 9, has full rows with two
// neighbours on each side.
TEST(PentadiagonalSolver, MatchesDenseSolveForAllSmallSizes) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n = 1; n <= 9; ++n) {
    // The bands hold n, n - 1 and n - 2 entries. The conditions stop the lengths going negative,
    // which as a vector size would become a huge unsigned number.
    qx::PentadiagonalMatrix a{std::vector<double>(n), std::vector<double>(n > 1 ? n - 1 : 0),
                              std::vector<double>(n > 2 ? n - 2 : 0)};
    Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(n, n);
    // Diagonal entries lie between 5 and 7, and the at most four off-diagonal entries in a row add
    // up to less than or about 4. Every random matrix is therefore diagonally dominant and
    // positive definite, as the solver requires.
    for (int i = 0; i < n; ++i) dense(i, i) = a.diag[i] = 6 + u(rng);
    for (int i = 0; i + 1 < n; ++i) dense(i, i + 1) = dense(i + 1, i) = a.off1[i] = u(rng);
    for (int i = 0; i + 2 < n; ++i) dense(i, i + 2) = dense(i + 2, i) = a.off2[i] = u(rng);
    std::vector<double> b(n);
    Eigen::VectorXd bd(n);
    for (int i = 0; i < n; ++i) bd(i) = b[i] = u(rng);
    const std::vector<double> x = qx::solve_pentadiagonal(a, b);
    const Eigen::VectorXd ref = dense.ldlt().solve(bd);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], ref(i), 1e-12) << "n=" << n << " i=" << i;
  }
  // This is the matrix with rows (1, 2) and (2, 1). Its determinant is 1 - 4 = -3, so the second
  // pivot is negative although both diagonal entries are positive.
  EXPECT_THROW(qx::solve_pentadiagonal({{1, 1}, {2}, {}}, {1, 1}),
               std::runtime_error);  // not positive definite
}

/// The same estimate with a dense matrix and the weight norms summed the plain way.
std::vector<double> dense_asls(const std::vector<double>& y, double lambda, double p) {
  const int m = static_cast<int>(y.size());
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(m, m - 2);
  // Each column holds one second difference (1, -2, 1), so d times its transpose links a point to
  // at most two neighbours on each side. That gives the same five bands the pentadiagonal solver
  // works on. The comma operators keep all three assignments inside the loop.
  for (int j = 0; j < m - 2; ++j) d(j, j) = 1, d(j + 1, j) = -2, d(j + 2, j) = 1;
  const Eigen::MatrixXd penalty = lambda * d * d.transpose();
  const Eigen::Map<const Eigen::VectorXd> yv(y.data(), m);
  Eigen::VectorXd w = Eigen::VectorXd::Ones(m), z;
  // Each round solves for the curve with the current weights, then derives new weights from the
  // side of the curve each point lies on. The cap of 20 rounds is part of the estimate: a
  // different cap could give a different curve for data that have not settled.
  for (int k = 0; k < 20; ++k) {
    Eigen::MatrixXd c = penalty;
    c.diagonal() += w;
    z = c.ldlt().solve(w.cwiseProduct(yv));
    Eigen::VectorXd nw(m);
    // Points above the curve get the small weight p and points below get 1 - p, which keeps the
    // curve under the peaks. A point exactly on the curve gets 0, not either weight.
    for (int i = 0; i < m; ++i) nw(i) = yv(i) > z(i) ? p : (yv(i) < z(i) ? 1 - p : 0.0);
    // The norm depends, apart from rounding, only on how many points lie above, below and on the
    // curve. The loop can thus stop when points have swapped sides in equal numbers. The returned
    // curve is the one solved with the old weights, since nw is dropped here.
    if (nw.norm() == w.norm()) break;
    w = nw;
  }
  return {z.data(), z.data() + m};
}

// Puts the values on an even grid, x = 10 + 0.1 i, so index 15 lies at x = 11.5. The manual
// background test relies on these positions.
PointTable pattern(const std::vector<double>& y) {
  PointTable t(static_cast<long>(y.size()), 2);
  for (size_t i = 0; i < y.size(); ++i)
    t(static_cast<long>(i), 0) = 10 + 0.1 * static_cast<double>(i), t(static_cast<long>(i), 1) = y[i];
  return t;
}

TEST(BackgroundCalculator, AslsMatchesDenseReference) {
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 2);
  std::vector<double> y(80);
  for (int i = 0; i < 80; ++i)
    y[i] = 100 - 0.5 * i + 60 * std::exp(-0.5 * std::pow((i - 30) / 2.0, 2)) +
           40 * std::exp(-0.5 * std::pow((i - 60) / 1.5, 2)) + noise(rng);
  // The pairs run from strong to weak smoothing. The last has p = 10^-0.30103, about 0.5, so
  // points above and below the curve weigh nearly the same.
  for (auto [log_p, log_lambda] : {std::pair{-1.5, 7.0}, {-3.0, 5.0}, {-2.0, 2.0}, {-0.30103, 3.0}}) {
    const auto z = qx::BackgroundCalculator::calculate_background_asls(pattern(y), log_lambda, log_p);
    const auto ref = dense_asls(y, std::pow(10, log_lambda), std::pow(10, log_p));
    ASSERT_EQ(z.size(), y.size());
    // The tolerance is relative, with a small absolute part so that a reference value near zero
    // does not demand an exact match.
    for (size_t i = 0; i < y.size(); ++i)
      EXPECT_NEAR(z[i], ref[i], 1e-6 * std::abs(ref[i]) + 1e-9) << log_p << " " << i;
  }
  // The smallest pattern solves; fewer points cannot.
  EXPECT_EQ(qx::BackgroundCalculator::calculate_background_asls(pattern({1, 2, 3}), 2, -2).size(), 3u);
  EXPECT_THROW(qx::BackgroundCalculator::calculate_background_asls(pattern({1, 2}), 2, -2),
               std::invalid_argument);
}

TEST(BackgroundCalculator, AslsStaysUnderPeaks) {
  std::vector<double> y(400);
  // The baseline is 50 + 0.05 i, so it is 60 under the peak centre at 200 and 51 at index 20, far
  // from the peak. The peak adds 500 at its centre.
  for (int i = 0; i < 400; ++i) y[i] = 50 + 0.05 * i + 500 * std::exp(-0.5 * std::pow((i - 200) / 3.0, 2));
  const auto z = qx::BackgroundCalculator::calculate_background_asls(pattern(y), 7, -3);
  EXPECT_NEAR(z[200], 60, 5);  // the baseline, not the peak top at 560
  EXPECT_NEAR(z[20], 51, 3);
}

/// The intensities of the first measured scan of the example series.
std::vector<double> example_scan() {
  // The path is joined from adjacent string literals, so KALVENOR_FIXTURES must itself be a string
  // literal. A file that cannot be opened gives an empty vector, which the caller catches with its
  // size check.
  std::ifstream in(KALVENOR_FIXTURES "/../../examples/series/scan_00.xye");
  std::vector<double> y;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double x = 0, v = 0;
    // Lines that do not begin with two numbers are skipped, which passes over blank and text
    // lines. Further columns are ignored.
    if (fields >> x >> v) y.push_back(v);
  }
  return y;
}

TEST(BackgroundCalculator, AslsAtExtremeAsymmetryNeverFallsBelowZeroOrFailsUnnamed) {
  const std::vector<double> y = example_scan();
  ASSERT_GT(y.size(), 1000u);
  // Smoothing and asymmetry at the slider's far ends: each either gives a curve that stays at or
  // above zero, or a BackgroundSolveError naming both values.
  int refused = 0;
  for (double log_lambda : {7.0, 9.0, 10.0}) {
    for (double log_p : {-8.0, -8.6, -10.0}) {
      try {
        const auto z = qx::BackgroundCalculator::calculate_background_asls(pattern(y), log_lambda, log_p);
        EXPECT_GE(*std::min_element(z.begin(), z.end()), 0.0) << log_lambda << " " << log_p;
      } catch (const qx::BackgroundSolveError& error) {
        ++refused;
        // The cast cuts towards zero, so -8.6 is searched for as "log_p = -8". That text is also
        // the start of "log_p = -8.6", so the check holds however many decimals the message
        // prints.
        EXPECT_NE(std::string(error.what()).find("log_p = " + std::to_string(static_cast<int>(log_p))),
                  std::string::npos)
            << error.what();
      }
    }
  }
  EXPECT_GT(refused, 0);  // this scan does reach the solver's limit
  // Data below zero may pull the curve as low as the data go, not lower.
  std::vector<double> shifted = y;
  // Moving the data down by 400 changes the lower bound being tested from zero to the smallest
  // shifted intensity.
  for (double& v : shifted) v -= 400;
  const auto z = qx::BackgroundCalculator::calculate_background_asls(pattern(shifted), 7, -8);
  EXPECT_GE(*std::min_element(z.begin(), z.end()), *std::min_element(shifted.begin(), shifted.end()));
}

TEST(BackgroundCalculator, ManualInterpolatesAndContinuesFlat) {
  PointTable anchors(2, 2);
  anchors << 11.0, 5.0, 12.0, 15.0;
  // The 31 points run from x = 10 to x = 13, one unit past each side of the anchors at 11 and 12.
  // The pattern's own intensities are all zero, so the expected values can come only from the
  // anchors. Between them the line rises by 10 per unit: at x = 11.5 it is 5 + 0.5 * 10 = 10.
  const auto b =
      qx::BackgroundCalculator::calculate_background_manual(pattern(std::vector<double>(31, 0)), anchors);
  EXPECT_DOUBLE_EQ(b[0], 5);     // x = 10, before the first anchor
  EXPECT_DOUBLE_EQ(b[10], 5);    // x = 11
  EXPECT_NEAR(b[15], 10, 1e-9);  // halfway
  EXPECT_NEAR(b[20], 15, 1e-9);  // x = 12
  EXPECT_DOUBLE_EQ(b[30], 15);   // beyond the last anchor
}

// One signal with its expected peaks. The prominences and widths run parallel to maxima, and
// widths are counted in samples. The name becomes part of the test name, so it may hold only
// letters, digits and underscores.
struct ShapeCase {
  const char* name;
  std::vector<double> values;
  std::vector<int> maxima;
  std::vector<double> prominences, widths;
};

class PeakShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(PeakShapes, MaximaProminenceAndWidth) {
  const ShapeCase& c = GetParam();
  // This must be a fatal check, because the loop below uses the expected indices to read the
  // signal.
  ASSERT_EQ(qx::local_maxima(c.values), c.maxima);
  for (size_t k = 0; k < c.maxima.size(); ++k) {
    // In {0, 5, 2, 3, 1, 0} the peak at index 3 has its left base at 2, where the higher peak at
    // index 1 ends the walk, and its right base at 0. The higher base counts, so the prominence is
    // 3 - 2 = 1. Half height is 2.5, crossed at 2.5 on the left and 3.25 on the right, a width of
    // 0.75.
    const qx::PeakShape s = qx::peak_shape(c.values, c.maxima[k]);
    EXPECT_DOUBLE_EQ(s.prominence, c.prominences[k]) << k;
    EXPECT_DOUBLE_EQ(s.width, c.widths[k]) << k;
  }
}

// Hand-worked: width is taken at top - prominence/2 between the bases, interpolating linearly.
INSTANTIATE_TEST_SUITE_P(
    HandWorked, PeakShapes,
    testing::Values(ShapeCase{"triangle", {0, 1, 0}, {1}, {1}, {1.0}},
                    ShapeCase{"even_flat_top_takes_lower_middle", {0, 2, 2, 2, 2, 0}, {2}, {2}, {4.0}},
                    ShapeCase{"odd_flat_top_takes_middle", {0, 1, 3, 3, 3, 1, 0}, {3}, {3}, {3.5}},
                    ShapeCase{"ends_are_never_peaks", {3, 1, 2, 1, 0, 4}, {2}, {1}, {1.0}},
                    ShapeCase{"rising_edge_and_plateau_at_end", {0, 1, 2, 1, 3, 3}, {2}, {1}, {1.0}},
                    ShapeCase{"equal_neighbours_do_not_block", {0, 2, 1, 2, 0}, {1, 3}, {2, 2}, {1.5, 1.5}},
                    ShapeCase{
                        "nested_peak_on_a_shoulder", {0, 5, 2, 3, 1, 0}, {1, 3}, {5, 1}, {4.0 / 3.0, 0.75}}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses the one-peak function, checked by hand above, as the reference for the batch one. The fixed
// seed makes a failing trial repeatable.
TEST(PeakShapes, BatchAgreesWithTheWalkOnRandomSignalsWithTies) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 320; ++trial) {
    std::uniform_int_distribution<int> level(0, 1 + trial % 6);  // few levels: many plateaus and ties
    // The first 300 trials use 3 to 62 samples, which hits short signals and edges often. The last
    // 20 use 3000 so that the walks become long.
    std::vector<double> x(static_cast<size_t>(trial < 300 ? 3 + trial % 60 : 3000));
    for (double& v : x) v = level(rng);
    if (trial >= 300) {  // broad peaks: half-height crossings hundreds of samples away
      for (size_t i = 0; i < x.size(); ++i)
        x[i] +=
            std::round(400 * std::exp(-0.5 * std::pow((static_cast<double>(i) - 1500) / (50.0 + trial), 2)));
    }
    const std::vector<int> maxima = qx::local_maxima(x);
    const std::vector<qx::PeakShape> batch = qx::peak_shapes(x, maxima);
    for (size_t k = 0; k < maxima.size(); ++k) {
      const qx::PeakShape one = qx::peak_shape(x, maxima[k]);
      // Signal values are whole numbers even after the broad peak is added, since that is rounded.
      // Prominences can therefore be compared exactly, and with ties both functions must choose
      // the same base sample. Only the width involves a division.
      EXPECT_EQ(batch[k].prominence, one.prominence) << trial;
      EXPECT_EQ(batch[k].left_base, one.left_base) << trial;
      EXPECT_EQ(batch[k].right_base, one.right_base) << trial;
      EXPECT_DOUBLE_EQ(batch[k].width, one.width) << trial;
    }
  }
}

// A flat background of 100 with Gaussians added, on a grid of 0.01 from x = 20. A centre at 25
// falls on sample 500, and a sigma of 0.05 is 5 samples. A negative height makes a dip.
PointTable gaussians(int n, const std::vector<std::pair<double, double>>& centre_height, double sigma) {
  PointTable t(n, 2);
  for (int i = 0; i < n; ++i) {
    const double x = 20 + 0.01 * i;
    double y = 100;
    for (auto [c, h] : centre_height) y += h * std::exp(-0.5 * std::pow((x - c) / sigma, 2));
    t(i, 0) = x, t(i, 1) = y;
  }
  return t;
}

TEST(PeakFindCalculator, FindsPeaksAboveProminenceAndWidth) {
  // Two broad peaks and one single-sample spike; background is the flat 100.
  PointTable data = gaussians(2000, {{25, 400}, {33, 200}}, 0.05);
  // Both neighbours stay at 100, so the half-height crossings lie half a sample to each side. The
  // width is exactly 1, which fails the limit of 3 and just meets the limit of 1 used at the end.
  data(1500, 1) += 300;  // spike: width below 3 samples
  const std::vector<double> background(2000, 100.0);
  qx::PeakFindCalculator calc;
  // The result is held by reference, so its checks come before calc runs again.
  const PointTable& peaks = calc.calculate_peaks_intens(data, background, 3, 1.0);
  ASSERT_EQ(peaks.rows(), 2);
  EXPECT_NEAR(peaks(0, 0), 25, 1e-9);
  EXPECT_NEAR(peaks(0, 1), 500, 1e-9);
  EXPECT_NEAR(peaks(1, 0), 33, 1e-9);
  EXPECT_EQ(calc.peaks_idx, (std::vector<int>{500, 1300}));
  // Relative height is taken above the background but divided by the strongest peak's intensity
  // with the background included: (500 - 100) / 500 = 0.8.
  EXPECT_NEAR(calc.Yr[0], 400.0 / 500, 1e-9);
  EXPECT_NEAR(calc.Yr[1], 200.0 / 500, 1e-9);
  EXPECT_EQ(calc.Yb, (std::vector<double>{100, 100}));
  // Width 1 lets the spike through.
  EXPECT_EQ(calc.calculate_peaks_intens(data, background, 1, 1.0).rows(), 3);
}

TEST(PeakFindCalculator, DipsCountAndAllZeroPatternsHaveNoPeaks) {
  // The signal falls to 50 at x = 25. One peak is expected for it, so the distance from the
  // background counts whatever its sign.
  PointTable data = gaussians(1000, {{25, -50}}, 0.05);  // a dip below the background
  qx::PeakFindCalculator calc;
  EXPECT_EQ(calc.calculate_peaks_intens(data, std::vector<double>(1000, 100.0), 3, 1.0).rows(), 1);
  // With all intensities zero there is no strongest peak to divide by. The same calc is used
  // again, so its results from the dip must not remain.
  data.col(1).setZero();
  EXPECT_EQ(calc.calculate_peaks_intens(data, std::vector<double>(1000, 0.0), 3, 1.0).rows(), 0);
  EXPECT_TRUE(calc.Yr.empty());
}

/// 2θ of the Kα2 line belonging to a Kα1 line at `two_theta`.
double alpha2_position(double two_theta, double l1, double l2) {
  const double rad = std::numbers::pi / 180;
  // Both lines come from the same lattice spacing, so by Bragg's law sin(theta) grows with the
  // wavelength. The angle is halved for the sine and doubled again afterwards. The product must
  // not exceed 1, or asin gives NaN.
  return 2 * std::asin(std::sin(two_theta * rad / 2) * l2 / l1) / rad;
}

struct Alpha2Case {
  const char* name;
  std::array<double, 3> wavelength;
  std::vector<double> x, yr;
  std::vector<double> kept_x;
};

class Alpha2Removal : public testing::TestWithParam<Alpha2Case> {};

// Fills the result members directly, so the filter is tested apart from the peak search. Row
// numbers are stored in peaks_idx, which later shows which original row each kept peak came from.
TEST_P(Alpha2Removal, DropsPartnersOnly) {
  const Alpha2Case& c = GetParam();
  qx::PeakFindCalculator calc;
  calc.peaks.resize(static_cast<long>(c.x.size()), 2);
  for (size_t i = 0; i < c.x.size(); ++i) {
    calc.peaks(static_cast<long>(i), 0) = c.x[i];
    calc.peaks(static_cast<long>(i), 1) = 1000 * c.yr[i];
    calc.peaks_idx.push_back(static_cast<int>(i));
    calc.Yb.push_back(static_cast<double>(i));
  }
  calc.Yr = c.yr;
  calc.process_peaks(c.wavelength);
  ASSERT_EQ(static_cast<size_t>(calc.peaks.rows()), c.kept_x.size());
  for (size_t i = 0; i < c.kept_x.size(); ++i) {
    EXPECT_DOUBLE_EQ(calc.peaks(static_cast<long>(i), 0), c.kept_x[i]);
    const size_t original = static_cast<size_t>(calc.peaks_idx[i]);
    EXPECT_DOUBLE_EQ(c.x[original], c.kept_x[i]);  // the other results follow the kept peaks
    EXPECT_DOUBLE_EQ(calc.Yr[i], c.yr[original]);
  }
}

const std::array<double, 3> cu{1.54059, 1.54431, 0.5};
// For a line at 100 degrees the partner lies at about 100.33, and a2b, the partner of that
// partner, at about 100.66. The definitions must stay in this order, because each is initialised
// from the ones above it.
const double a2 = alpha2_position(100, cu[0], cu[1]);
const double a2b = alpha2_position(a2, cu[0], cu[1]);

INSTANTIATE_TEST_SUITE_P(
    CuKAlpha, Alpha2Removal,
    testing::Values(
        Alpha2Case{"half_intensity_partner_removed", cu, {100, a2}, {0.8, 0.4}, {100}},
        Alpha2Case{"equal_intensity_kept", cu, {100, a2}, {0.8, 0.8}, {100, a2}},
        Alpha2Case{"far_peak_kept", cu, {100, 102}, {0.8, 0.4}, {100, 102}},
        Alpha2Case{
            "same_wavelengths_remove_nothing", {1.54059, 1.54059, 0.5}, {100, a2}, {0.8, 0.4}, {100, a2}},
        Alpha2Case{
            "no_second_wavelength_removes_nothing", {1.54059, 0.0, 0.5}, {100, a2}, {0.8, 0.4}, {100, a2}},
        // The third is compared with the (removed) second, not with the first.
        Alpha2Case{"chain_compares_unfiltered_neighbour", cu, {100, a2, a2b}, {0.8, 0.4, 0.2}, {100}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Checks the mapping of a range onto -1 to 1, the Chebyshev basis on it, and the fitting and
 * evaluation of curves. The fit tests go in a circle: values are evaluated from known
 * coefficients, and the fit must return those coefficients. The basis is checked separately
 * against cos(j acos u).
 */
#include "qxfunctions/calculators/chebyshev.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

// Needs n of at least 2, since the step divides by n - 1.
std::vector<double> linspace(double a, double b, int n) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = a + (b - a) * i / (n - 1);
  return v;
}

TEST(Chebyshev, NormalisationSendsTheEndsToMinusOneAndOne) {
  const auto u = qx::normalise_to_chebyshev_range({10.1, 20.3, 30.7, 110.3});
  EXPECT_EQ(u.front(), -1.0);
  EXPECT_EQ(u.back(), 1.0);
  // The midpoint of 10.1 and 110.3 is 60.2 and the length is 100.2, which gives this expected
  // value.
  EXPECT_NEAR(u[1], 2.0 * (20.3 - 60.2) / 100.2, 1e-12);
  // A single point or equal ends leave a range of length zero, which cannot be scaled.
  EXPECT_THROW(qx::normalise_to_chebyshev_range({5.0}), std::invalid_argument);
  EXPECT_THROW(qx::normalise_to_chebyshev_range({5.0, 5.0}), std::invalid_argument);
}

TEST(Chebyshev, BasisMatchesClosedFormAndIsExactAtTheEnds) {
  const std::vector<double> u = {-1.0, -0.3, 0.0, 0.7, 1.0};
  const auto t = qx::expand_chebyshev_polinomial(u, 24);
  ASSERT_EQ(t.size(), 24u);
  for (int j = 0; j < 24; ++j) {
    for (std::size_t i = 0; i < u.size(); ++i)
      EXPECT_NEAR(t[j][i], std::cos(j * std::acos(u[i])), 1e-12) << "j=" << j << " u=" << u[i];
    EXPECT_EQ(t[j].back(), 1.0);
    EXPECT_EQ(t[j].front(), j % 2 == 0 ? 1.0 : -1.0);
  }
  // A rounding error outside the range must not poison the values.
  const auto outside = qx::expand_chebyshev_polinomial({1.0 + 1e-15, -1.0 - 1e-15}, 5);
  for (const auto& tj : outside)
    for (double v : tj) EXPECT_FALSE(std::isnan(v));
  EXPECT_NEAR(outside[3][1], -1.0, 1e-12);
}

TEST(Chebyshev, FitReproducesAKnownPolynomialAndEvaluatesAtTheEnds) {
  // 3 - 2 T1 + 0.5 T2 + 0 T3 + 0.25 T4 sampled over an angular range.
  const std::vector<double> truth = {3.0, -2.0, 0.5, 0.0, 0.25};
  const auto x = linspace(5.0, 120.0, 37);
  const auto u = qx::normalise_to_chebyshev_range(x);
  const auto y = qx::chebyshev_evaluate(truth, u);
  // Degree 6 means seven coefficients, two more than the true curve has; those two must come out
  // as zero.
  const auto c = qx::chebyshev_fit(u, y, 6);
  ASSERT_EQ(c.size(), 7u);
  for (std::size_t j = 0; j < c.size(); ++j) EXPECT_NEAR(c[j], j < truth.size() ? truth[j] : 0.0, 1e-10);
  const auto ends = qx::chebyshev_evaluate(c, {-1.0, 1.0});
  // At -1 the odd polynomials change sign, so the -2 of T1 counts as +2 and the sum is 5.75.
  EXPECT_NEAR(ends[0], 3.0 + 2.0 + 0.5 + 0.25, 1e-10);
  EXPECT_NEAR(ends[1], 3.0 - 2.0 + 0.5 + 0.25, 1e-10);
}

TEST(Chebyshev, HighDegreeFitStaysAccurate) {
  const auto u = qx::normalise_to_chebyshev_range(linspace(0.0, 1.0, 200));
  std::vector<double> truth(24);
  for (std::size_t j = 0; j < truth.size(); ++j) truth[j] = 1.0 / (1.0 + j);
  const auto c = qx::chebyshev_fit(u, qx::chebyshev_evaluate(truth, u), 23);
  for (std::size_t j = 0; j < truth.size(); ++j) EXPECT_NEAR(c[j], truth[j], 1e-9);
}

TEST(Chebyshev, FitRejectsBadInput) {
  EXPECT_THROW(qx::chebyshev_fit({0.0, 1.0}, {1.0}, 1), std::invalid_argument);
  EXPECT_THROW(qx::chebyshev_fit({}, {}, 1), std::invalid_argument);
  EXPECT_THROW(qx::chebyshev_fit({0.0}, {1.0}, -1), std::invalid_argument);
  // Fewer points than coefficients still gives a curve through the points.
  const auto c = qx::chebyshev_fit({-1.0, 1.0}, {2.0, 4.0}, 3);
  const auto back = qx::chebyshev_evaluate(c, {-1.0, 1.0});
  EXPECT_NEAR(back[0], 2.0, 1e-10);
  EXPECT_NEAR(back[1], 4.0, 1e-10);
}

}  // namespace

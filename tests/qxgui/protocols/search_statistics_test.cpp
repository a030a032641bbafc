// The test that decides whether the data ask for a phase: F quantiles, independent points of
// correlated residuals, and the fall of χ² an extra phase must reach.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qxgui/protocols/search_statistics.h"

namespace {

TEST(SearchStatistics, FQuantilesMatchTheTables) {
  struct Case {
    double d1, d2, f;
  };
  // Upper 1 % points of the F distribution; a huge d2 gives chi-squared / d1.
  for (const Case& c : {Case{1, 1e7, 6.635}, Case{5, 10, 5.636}, Case{10, 100, 2.503}, Case{3, 4000, 3.786}})
    EXPECT_NEAR(qxgui::f_quantile(0.99, c.d1, c.d2), c.f, 2e-3 * c.f) << c.d1 << ", " << c.d2;
}

TEST(SearchStatistics, CorrelatedResidualsCountFewerIndependentPoints) {
  const int n = 4000;
  std::vector<double> observed(n), white(n), wavy(n);
  std::mt19937 random(12345);
  std::normal_distribution<double> noise(0.0, 30.0);
  for (int i = 0; i < n; ++i) {
    observed[i] = 1000.0;
    white[i] = observed[i] + noise(random);
    wavy[i] = observed[i] + 30.0 * std::sin(i / 40.0);  // a misfit that runs over many points
  }
  EXPECT_GT(qxgui::independent_points(observed, white), 0.8 * n);
  EXPECT_LT(qxgui::independent_points(observed, wavy), 0.01 * n);
  EXPECT_EQ(qxgui::independent_points({1.0, 2.0}, {1.0, 2.0}), 2.0);
}

TEST(SearchStatistics, AnExtraPhaseMustLowerChiSquaredByMoreThanNoiseWould) {
  // Rwp 10 -> 9.9 is a 2 % fall of chi-squared: enough on 4000 independent points, not on 150.
  const qxgui::PhaseTest many = qxgui::extra_phase_test(10.0, 9.9, 6, 4000.0, 20);
  EXPECT_NEAR(many.fall, 0.0199, 1e-4);
  EXPECT_TRUE(many.passes());
  EXPECT_LT(many.needed, 0.01);
  const qxgui::PhaseTest few = qxgui::extra_phase_test(10.0, 9.9, 6, 150.0, 20);
  EXPECT_FALSE(few.passes());
  EXPECT_GT(few.needed, 0.05);
  // More parameters ask for more.
  EXPECT_GT(qxgui::extra_phase_test(10.0, 9.9, 10, 150.0, 20).needed, few.needed);
  // A worse fit never passes; nothing to count, or no freedom left, asks for everything.
  EXPECT_FALSE(qxgui::extra_phase_test(10.0, 10.5, 6, 4000.0, 20).passes());
  EXPECT_EQ(qxgui::extra_phase_test(10.0, 5.0, 0, 4000.0, 20).needed, 1.0);
  EXPECT_EQ(qxgui::extra_phase_test(10.0, 5.0, 6, 15.0, 20).needed, 1.0);
}

TEST(SearchStatistics, FreeParametersFollowTheCrystalSystemAndTheThresholds) {
  EXPECT_EQ(qxgui::free_cell_parameters("Cubic"), 1);
  EXPECT_EQ(qxgui::free_cell_parameters("Tetragonal"), 2);
  EXPECT_EQ(qxgui::free_cell_parameters("Trigonal"), 2);
  EXPECT_EQ(qxgui::free_cell_parameters("Orthorhombic"), 3);
  EXPECT_EQ(qxgui::free_cell_parameters("Monoclinic"), 4);
  EXPECT_EQ(qxgui::free_cell_parameters("Triclinic"), 6);
  // Scale only below the cell threshold; cell, then profile widths above theirs.
  EXPECT_EQ(qxgui::phase_parameters("Hexagonal", 1.0, 2.0, 5.0), 1);
  EXPECT_EQ(qxgui::phase_parameters("Hexagonal", 3.0, 2.0, 5.0), 3);
  EXPECT_EQ(qxgui::phase_parameters("Hexagonal", 30.0, 2.0, 5.0), 6);
}

}  // namespace

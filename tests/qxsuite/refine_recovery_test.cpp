// The least squares recovers known parameters from seeded noisy patterns of a known model.
#include <gtest/gtest.h>

#include "refine_fit.h"

namespace {

using qxtest::corundum;
using qxtest::Fit;
using qxtest::PatternSpec;
using qxtest::PhaseSpec;

TEST(RefineRecovery, OnePhaseRecoversCellZeroScaleWidthsBisoAndACoordinate) {
  PatternSpec pat;
  pat.zero = 0.015;
  pat.background = {{10, 120, 0}, {45, 100, 0}, {80, 90, 0}, {110, 95, 0}};
  const PhaseSpec truth = corundum(4.7589, 12.991, 0.02, {0.006, -0.004, 0.004, 0.01, 0.03}, 0.35, 0.35216);
  PatternSpec start_pat = pat;
  start_pat.zero = -0.01;
  start_pat.zero_code = "1";
  start_pat.background = {{10, 100, 1}, {45, 100, 1}, {80, 100, 1}, {110, 100, 1}};
  PhaseSpec start = corundum(4.7569, 12.996, 0.017, {0.0045, -0.0035, 0.0048, 0.01, 0.03}, 0.6, 0.3500);
  start.scale_code = "1";
  start.uvwxy_codes = "1 1 1 0 0";
  start.cell_codes = "1 1 1 0 0 0";
  start.sites[0].second = "0 0 1 0 0";
  start.sites[1].second = "0 0 0 1 0";

  Fit fit(qxtest::single_pcr(pat, {truth}, 0), qxtest::single_pcr(start_pat, {start}, 15));
  ASSERT_EQ(fit.refine(), "") << fit.log;
  EXPECT_FALSE(fit.result.cycles.empty());
  const struct {
    const char* tag;
    int phase, site;
    double expected;
  } cases[] = {
      {"a", 0, -1, 4.7589},   {"c", 0, -1, 12.991}, {"zero", -1, -1, 0.015},
      {"scale", 0, -1, 0.02}, {"u", 0, -1, 0.006},  {"v", 0, -1, -0.004},
      {"w", 0, -1, 0.004},    {"biso", 0, 1, 0.35}, {"z", 0, 0, 0.35216},
  };
  for (const auto& c : cases) {
    const auto [v, esd] = fit.value(c.tag, c.phase, c.site);
    SCOPED_TRACE(c.tag);
    EXPECT_GT(esd, 0);
    EXPECT_LE(std::fabs(v - c.expected), 3 * esd) << v << " +- " << esd;
  }
  EXPECT_NEAR(fit.value("a").first, 4.7589, 1e-4);
  EXPECT_NEAR(fit.value("c").first, 12.991, 1e-4);
  // The tie keeps the hexagonal metric.
  EXPECT_EQ(fit.job.model.phases[0].cell[1], fit.job.model.phases[0].cell[0]);
  EXPECT_LT(fit.result.chi2, 1.3);
}

}  // namespace

// The least squares recovers known parameters from seeded noisy patterns of a known model.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

namespace {

TEST(RefineRecovery, ChebyshevBackgroundTermsAreRecovered) {
  PatternSpec pat;
  pat.cheb.assign(24, 0.0);
  pat.cheb_codes.assign(24, 0.0);
  const std::vector<double> truth = {150, -30, 12, -5};
  for (size_t j = 0; j < truth.size(); ++j) pat.cheb[j] = truth[j];
  PatternSpec start = pat;
  for (size_t j = 0; j < truth.size(); ++j) {
    start.cheb[j] = j == 0 ? 100 : 0;
    start.cheb_codes[j] = 1;
  }
  PhaseSpec si;
  si.scale = 0.002;
  PhaseSpec si_start = si;
  si_start.scale_code = "1";
  Fit fit(qxtest::single_pcr(pat, {si}, 0), qxtest::single_pcr(start, {si_start}, 5));
  ASSERT_EQ(fit.refine(), "") << fit.log;
  for (size_t j = 0; j < truth.size(); ++j) {
    const auto& s = fit.problem.slots;
    const auto it = std::find_if(s.begin(), s.end(), [&](const auto& sl) {
      return sl.tag == "cheb" && sl.index == static_cast<int>(j);
    });
    ASSERT_NE(it, s.end());
    const double esd = fit.result.esd[static_cast<size_t>(it - s.begin())];
    EXPECT_GT(esd, 0);
    // Weights 1/yobs pull a fit about one count below Poisson data: allow that on top of 3 esd.
    EXPECT_LE(std::fabs(*it->value - truth[j]), 3 * esd + 1.0) << "term " << j << ": " << *it->value;
  }
  // The refined terms go back to the coefficient rows, their codes stay.
  qxengine::write_slot_values(fit.pcr, fit.problem.slots, 5);
  const auto& table = fit.pcr.custom_pcr.get<qx::PcrTable>("background");
  EXPECT_EQ(table.at(0, 1), fit.job.model.patterns[0].background.cheb[1]);
  EXPECT_EQ(table.at(1, 1), 1.0);
}

}  // namespace

namespace {

// Silicon at 8a: b22 and b33 follow b11 and the cross terms stay 0, whatever the codes say.
TEST(RefineRecovery, AnisotropicBetasFollowTheSiteSymmetry) {
  PatternSpec pat;
  PhaseSpec truth;
  truth.scale = 0.002;
  truth.betas = {{0, {"0.004 0.004 0.004 0 0 0", "0 0 0 0 0 0"}}};
  PhaseSpec start = truth;
  start.scale_code = "1";
  start.betas = {{0, {"0.007 0.006 0.005 0.001 0 0", "1 1 1 1 1 1"}}};
  Fit fit(qxtest::single_pcr(pat, {truth}, 0), qxtest::single_pcr(pat, {start}, 8));
  ASSERT_EQ(fit.refine(), "") << fit.log;
  const auto& beta = fit.job.model.phases[0].sites[0].beta;
  EXPECT_EQ(beta[1], beta[0]);
  EXPECT_EQ(beta[2], beta[0]);
  for (size_t k = 3; k < 6; ++k) EXPECT_EQ(beta[k], 0.0) << k;
  const auto [b11, esd] = fit.value("b11", 0, 0);
  EXPECT_LE(std::fabs(b11 - 0.004), 3 * esd) << b11 << " +- " << esd;
  EXPECT_EQ(fit.result.params.uses.size(), 2u);
}

}  // namespace

namespace {

// The size harmonics of the fixture (codes 91 and 101 on Y00 and Y20) are refined from 300 / 100.
TEST(RefineRecovery, SizeHarmonicsAreRecovered) {
  std::ifstream in(std::string(KALVENOR_FIXTURES) + "/engine/zno_micro.pcr");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string truth = ss.str();
  truth.replace(truth.find("\n   2   7   1"), 13, "\n   0   7   1");
  truth.replace(truth.find("  0.001   0.00000"), 17, "  0.100   0.00000");
  std::string start = truth;
  start.replace(start.find("\n  0  0.10"), 10, "\n  8  0.10");
  start.replace(start.find("400.000    150.000"), 18, "300.000    100.000");
  start.replace(start.find("111.00       0.00     -21.50"), 28, "  0.00       0.00       0.00");
  start.replace(start.find("   0.3000   121.00"), 18, "   0.3000     0.00");
  Fit fit(truth, start);
  ASSERT_EQ(fit.refine(), "") << fit.log;
  EXPECT_EQ(fit.result.params.uses.size(), 2u);
  const struct {
    size_t index;
    double expected;
  } cases[] = {{0, 400.0}, {1, 150.0}};
  for (const auto& c : cases) {
    const auto& slots = fit.problem.slots;
    size_t n = 0;
    for (size_t s = 0; s < slots.size(); ++s) {
      if (slots[s].section != "sizeharmonics0" || slots[s].value_token != static_cast<int>(c.index)) continue;
      ++n;
      // Weights 1/yobs pull a fit about one count below Poisson data; the tails at the end of the
      // peak window, which follow the width, turn that into a slightly smaller width (about 0.3 %
      // of the size here, with weights from the true pattern there is none): allow it on top.
      EXPECT_LE(std::fabs(*slots[s].value - c.expected), 3 * fit.result.esd[s] + 0.005 * c.expected)
          << slots[s].tag << " " << *slots[s].value << " +- " << fit.result.esd[s] << "\n"
          << fit.log;
    }
    EXPECT_EQ(n, 1u);
  }
}

}  // namespace

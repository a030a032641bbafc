// Mixtures, joint refinements over several patterns and the failures of the least squares.
#include <gtest/gtest.h>

#include "qxsuite/engine/figures.h"
#include "refine_fit.h"

namespace {

using qxtest::Fit;
using qxtest::PatternSpec;
using qxtest::PhaseSpec;

// Cubic cell with the given edge in Angstrom; sites, widths and codes keep the PhaseSpec defaults,
// so a test frees just the codes it sets itself.
PhaseSpec silicon(double a, double scale) {
  PhaseSpec p;
  p.cell = {a, a, a, 90, 90, 90};
  p.scale = scale;
  return p;
}

std::vector<double> fractions(const qxengine::Model& m) {
  return qxengine::weight_fractions(m, qxengine::calculate_pattern(m, 0), 0);
}

// Data come from the true phases, and the fit starts from wrong scales, cells and zero. The
// expected fractions are computed from the truth by the same function as the refined ones, not
// typed in.
TEST(RefineCases, TwoPhaseMixtureGivesTheWeightFractions) {
  PatternSpec pat;
  pat.zero = 0.01;
  const std::vector<PhaseSpec> truth = {
      qxtest::corundum(4.7589, 12.991, 0.012, {0.004, -0.002, 0.003, 0.01, 0.02}, 0.35, 0.35216),
      silicon(5.4309, 0.0015)};
  // Starting from a copy keeps sites and widths at their true values, so the errors lie in what is
  // freed below.
  std::vector<PhaseSpec> start = truth;
  start[0].scale = 0.02;
  start[0].cell = {4.7579, 4.7579, 12.995, 90, 90, 120};
  start[1].scale = 0.001;
  start[1].cell = {5.4319, 5.4319, 5.4319, 90, 90, 90};
  for (PhaseSpec& p : start) {
    p.scale_code = "1";
    // The three edges are free and the angles fixed.
    p.cell_codes = "1 1 1 0 0 0";
  }
  PatternSpec start_pat = pat;
  start_pat.zero = 0;
  start_pat.zero_code = "1";
  // The third number of a background point is its code; 1 frees the height.
  for (auto& b : start_pat.background) b[2] = 1;

  Fit fit(qxtest::single_pcr(pat, truth, 0), qxtest::single_pcr(start_pat, start, 12));
  ASSERT_EQ(fit.refine(), "") << fit.log;
  qx::PcrIO tp;
  qxengine::Job tj = qxtest::read_job(qxtest::single_pcr(pat, truth, 0), tp);
  qxtest::grid(tj);
  const std::vector<double> expected = fractions(tj.model), refined = fractions(fit.job.model);
  ASSERT_EQ(refined.size(), 2u);
  // Fractions are in percent, so the tolerance is one percentage point.
  for (size_t p = 0; p < 2; ++p) EXPECT_NEAR(refined[p], expected[p], 1.0) << "phase " << p;
  // Silicon is the second phase, hence index 1. It started 1e-3 off, ten times the tolerance, so a
  // cell that never moved fails here.
  EXPECT_NEAR(fit.value("a", 1).first, 5.4309, 1e-4);
}

TEST(RefineCases, XRayAndNeutronPatternsRefineOneSharedCell) {
  PatternSpec xray, neutron;
  neutron.job = 1;
  // Equal wavelengths leave no second set of peaks in the neutron pattern.
  neutron.lambda1 = neutron.lambda2 = 1.594;
  neutron.thmin = 15;
  neutron.thmax = 150;
  neutron.step = 0.05;
  std::vector<PhaseSpec> truth = {silicon(5.4309, 0.002)};
  std::vector<PatternSpec> pats = {xray, neutron};
  std::vector<PhaseSpec> start = {silicon(5.4339, 0.0015)};
  start[0].scale_code = "1";
  // A code on a alone is enough: b and c have to follow through the cubic symmetry, which the
  // exact comparison of c with a below checks.
  start[0].cell_codes = "1 0 0 0 0 0";
  // The two patterns start from different scales; the cell is one value.
  Fit fit(qxtest::multi_pcr(pats, truth, 0), qxtest::multi_pcr(pats, start, 10));
  ASSERT_EQ(fit.refine(), "") << fit.log;
  EXPECT_NEAR(fit.job.model.phases[0].cell[0], 5.4309, 1e-4);
  EXPECT_EQ(fit.job.model.phases[0].cell[2], fit.job.model.phases[0].cell[0]);
  int cells = 0;
  // Two patterns each carry a cell line, yet one free value must serve both; two slots tagged "a"
  // would let the patterns drift to different cells.
  for (const auto& s : fit.problem.slots) cells += s.tag == "a";
  EXPECT_EQ(cells, 1);
  // Both cell lines carry the refined value.
  qxengine::write_slot_values(fit.pcr, fit.problem.slots, 3);
  const auto& rec = fit.pcr.custom_pcr.get<qx::PhaseRecord>("phase0");
  for (const char* key : {"profile3patt0", "profile3patt1"})
    EXPECT_NEAR(*qx::token_number(rec.get<qx::ParamsCode>(key).params[0]), 5.4309, 1e-4) << key;
  EXPECT_EQ(fit.pcr.custom_pcr.get<std::string>("number"), "3");
}

TEST(RefineCases, TwoCodesOnOnePeakShiftMakeTheMatrixSingular) {
  PatternSpec pat;
  // With a single phase, the pattern zero and the phase's own shift move the same peaks by the
  // same amount. Their derivatives are proportional, so the normal matrix has no inverse.
  PhaseSpec ph = silicon(5.4309, 0.002);
  ph.shift_codes = "1 0 0";
  PatternSpec start_pat = pat;
  start_pat.zero_code = "1";
  Fit fit(qxtest::single_pcr(pat, {silicon(5.4309, 0.002)}, 0), qxtest::single_pcr(start_pat, {ph}, 5));
  EXPECT_EQ(fit.refine(), "Singular Matrix!!");
}

}  // namespace

namespace {

TEST(RefineCases, SitesOnSpecialPositionsStayOnThemWhateverTheCodes) {
  PatternSpec pat;
  const PhaseSpec truth =
      qxtest::corundum(4.7589, 12.991, 0.02, {0.004, -0.002, 0.003, 0.01, 0.02}, 0.35, 0.35216);
  PhaseSpec start = qxtest::corundum(4.7589, 12.991, 0.02, {0.004, -0.002, 0.003, 0.01, 0.02}, 0.35, 0.3505);
  // Codes are set on x, y and z of both sites, though Al at 0,0,z may move along z alone and O at
  // x,0,1/4 along x alone. The fixed coordinates are compared exactly, so even a rounding-sized
  // shift fails.
  start.sites[0].second = start.sites[1].second = "1 1 1 0 0";
  Fit fit(qxtest::single_pcr(pat, {truth}, 0), qxtest::single_pcr(pat, {start}, 6));
  ASSERT_EQ(fit.refine(), "") << fit.log;
  const auto& al = fit.job.model.phases[0].sites[0];
  const auto& o = fit.job.model.phases[0].sites[1];
  EXPECT_EQ(al.x, 0.0);
  EXPECT_EQ(al.y, 0.0);
  EXPECT_NEAR(al.z, 0.35216, 1e-4);
  EXPECT_EQ(o.y, 0.0);
  EXPECT_EQ(o.z, 0.25);
  EXPECT_NEAR(o.x, 0.30624, 1e-3);
}

// Biso of silicon is parameter 1 (code 11); the data say 0.5 (esd about 0.015 on this pattern).
TEST(RefineCases, RestraintsAndLimitsHoldTheParameter) {
  PatternSpec pat;
  PhaseSpec truth;
  truth.scale = 0.002;
  PhaseSpec start = truth;
  start.sites[0].first = "Si Si 0.125 0.125 0.125 0.3 0.04167";
  start.sites[0].second = "0 0 0 11 0";
  // The free optimum of 0.5 lies above both upper limits, so each limit has to act: clipping ends
  // exactly on 0.45, while reflection may end anywhere from 0.2 to 0.35. The restraint's sigma of
  // 0.0001 against an esd of 0.015 gives it about 22500 times the weight of the data, which leaves
  // Biso within about 1e-5 of 0.8.
  const struct {
    const char* name;
    std::vector<std::string> limits, restraints;
    double low, high;
  } cases[] = {
      {"no relation", {}, {}, 0.47, 0.53},
      {"restraint to 0.8", {}, {"Bfix 1 0.8 0.0001", "1.0 1"}, 0.799, 0.801},
      {"clipped below 0.45", {"1 0.2 0.45 0 0"}, {}, 0.45, 0.45},
      {"reflected inside 0.35", {"1 0.2 0.35 0 1"}, {}, 0.2, 0.35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one case's limits and restraints out of the next.
    PatternSpec p = pat;
    p.limits = c.limits;
    p.restraints = c.restraints;
    Fit fit(qxtest::single_pcr(pat, {truth}, 0), qxtest::single_pcr(p, {start}, 8));
    ASSERT_EQ(fit.refine(), "") << fit.log;
    const double b = fit.job.model.phases[0].sites[0].biso;
    // The slack of 1e-12 allows for rounding where low and high are the same number.
    EXPECT_GE(b, c.low - 1e-12);
    EXPECT_LE(b, c.high + 1e-12);
  }
}

}  // namespace

namespace {

TEST(RefineCases, ProfileMatchingRefinesCellAndWidthsToTheNoise) {
  PatternSpec pat;
  PhaseSpec truth;
  truth.scale = 0.002;
  PhaseSpec start = truth;
  // Profile matching takes its intensities from the pattern instead of the sites, so a free scale
  // would duplicate them. That is why the scale can start at 1.0 against a true 0.002 and must
  // still be exactly 1.0 at the end.
  start.jbt = 2;
  start.scale = 1.0;
  start.cell = {5.4324, 5.4324, 5.4324, 90, 90, 90};
  start.cell_codes = "1 1 1 0 0 0";
  start.uvwxy = {0.006, -0.003, 0.004, 0.01, 0.02};
  start.uvwxy_codes = "1 1 1 0 0";
  start.scale_code = "1";  // a profile-matching phase keeps its scale whatever the code
  Fit fit(qxtest::single_pcr(pat, {truth}, 0), qxtest::single_pcr(pat, {start}, 10));
  ASSERT_EQ(fit.refine(), "") << fit.log;
  EXPECT_NEAR(fit.job.model.phases[0].cell[0], 5.4309, 1e-4);
  EXPECT_EQ(fit.job.model.phases[0].profile[0].scale, 1.0);
  EXPECT_LT(fit.result.chi2, 1.15) << fit.log;  // Rwp within 7 % of Rexp
}

}  // namespace

namespace {

// Spikes inside an excluded region do not move the cell; the same spikes without the exclusion do.
TEST(RefineCases, ExcludedRegionsStayOutOfTheSums) {
  PatternSpec pat;
  std::vector<PhaseSpec> truth = {silicon(5.4309, 0.002)};
  std::vector<PhaseSpec> start = {silicon(5.4329, 0.002)};
  start[0].scale_code = "1";
  start[0].cell_codes = "1 0 0 0 0 0";
  const std::string t = qxtest::single_pcr(pat, truth, 0), s = qxtest::single_pcr(pat, start, 8);
  // Builds a new Fit each time, so both runs start from the same cell and counts. EXPECT_EQ is
  // used because the ASSERT macros return without a value, which a lambda returning the cell
  // cannot do.
  const auto run = [&](bool exclude) {
    Fit fit(t, s);
    auto& p = fit.job.model.patterns[0];
    for (size_t k = 0; k < p.x.size(); ++k)
      if (p.x[k] > 47.0 && p.x[k] < 47.2) p.yobs[k] += 5e4;  // beside the 220 peak at 47.30
    // Covers the spikes from 47.0 to 47.2 with some margin but stops short of the 220 peak, which
    // still helps to fix the cell.
    if (exclude) p.excluded = {{46.9, 47.25}};
    EXPECT_EQ(fit.refine(), "") << fit.log;
    return fit.job.model.phases[0].cell[0];
  };
  EXPECT_NEAR(run(true), 5.4309, 1e-4);
  // The counter-check: without the exclusion the spikes must pull the cell away, otherwise the
  // first result would prove nothing.
  EXPECT_GT(std::fabs(run(false) - 5.4309), 1e-4);
}

}  // namespace

namespace {

TEST(RefineCases, ANotANumberStopsTheRun) {
  PatternSpec pat;
  PhaseSpec start = silicon(5.4309, 0.002);
  start.scale_code = "1";
  start.uvwxy_codes = "1 0 0 0 0";
  Fit fit(qxtest::single_pcr(pat, {start}, 0), qxtest::single_pcr(pat, {start}, 5));
  // Set after both files have been read, so the NaN reaches the least squares through the model
  // and not through the parser.
  fit.job.model.phases[0].profile[0].u = std::nan("");
  EXPECT_NE(fit.refine().find("NaN detected"), std::string::npos);
}

}  // namespace

namespace {

// The application sets codes on every pattern's profile lines, also where the phase is switched off.
TEST(RefineCases, CodesOfAPhaseThatDoesNotContributeAreLeftAlone) {
  PatternSpec xray, other;
  other.thmin = 20;
  std::vector<PhaseSpec> start = {silicon(5.4319, 0.0018)};
  start[0].scale_code = "1";
  start[0].cell_codes = "1 0 0 0 0 0";
  const std::vector<PatternSpec> pats = {xray, other};
  Fit fit(qxtest::multi_pcr(pats, {silicon(5.4309, 0.002)}, 0), qxtest::multi_pcr(pats, start, 6));
  // The codes were read for both patterns; switching the phase off afterwards leaves a code on a
  // scale that no calculated point depends on. Freeing it would put a zero row into the matrix.
  fit.job.model.phases[0].profile[1].contributes = false;
  ASSERT_EQ(fit.refine(), "") << fit.log;
  // The two uses left are the scale in the first pattern and the cell edge.
  EXPECT_EQ(fit.result.params.uses.size(), 2u);
  // Compared exactly: the switched-off scale must keep its start value, not move towards the true
  // 0.002.
  EXPECT_EQ(fit.job.model.phases[0].profile[1].scale, 0.0018);
  EXPECT_NEAR(fit.job.model.phases[0].cell[0], 5.4309, 1e-4);
}

}  // namespace

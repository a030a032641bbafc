// The uncertainties of a refinement reach the summary file and read back with the application's reader.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <map>
#include <optional>

#include "model_fixtures.h"
#include "qxfunctions/outputs/prfio.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxsuite/engine/outputs.h"
#include "refine_fit.h"
#include "run_program.h"

namespace {

using qxtest::PatternSpec;
using qxtest::PhaseSpec;

// One refinement of `start` against the counts of `truth`: by the program on files, and in process
// on the same counts; the program's summary read back with the control file it rewrote.
struct BothRuns {
  qxtest::JobFolder dir;
  std::optional<qxtest::Fit> fit;
  qx::PcrIO pcr;
  std::string id;
  qx::SumResults sum;
};

void run_both(BothRuns& r, const std::string& truth, const std::string& start, unsigned seed) {
  qxtest::write_counts(r.dir, truth, seed);
  r.dir.write("J.pcr", start);
  ASSERT_EQ(qxtest::run_qx2k(r.dir, {"J.pcr"}), 0) << r.dir.read("out.txt");
  r.fit.emplace(truth, start, seed);
  ASSERT_EQ(r.fit->refine(), "") << r.fit->log;
  r.pcr = qx::PcrIO(r.dir.path().string(), "J");
  ASSERT_TRUE(r.pcr.read_custom_pcr());
  r.id = r.pcr.read_ids().at(0);
  r.sum = qx::SumIO(r.dir.path().string(), "J").parse_all_info(r.pcr);
  ASSERT_FALSE(r.sum.empty()) << r.dir.read("J.sum");
}

// In-process esd of the slot with this tag in pattern `pattern` (phase 0, no site).
double slot_esd(const qxtest::Fit& fit, const std::string& tag, int pattern, int phase = 0) {
  for (size_t i = 0; i < fit.problem.slots.size(); ++i) {
    const qxengine::Slot& s = fit.problem.slots[i];
    if (s.tag == tag && s.pattern == pattern && s.phase == phase && s.site < 0) return fit.result.esd[i];
  }
  ADD_FAILURE() << "no slot " << tag << " in pattern " << pattern;
  return 0;
}

TEST(RefineSummary, ProgramWritesTheUncertaintiesOfTheRefinedValues) {
  PatternSpec pat;
  pat.zero = 0.015;
  pat.background = {{10, 120, 0}, {45, 100, 0}, {80, 90, 0}, {110, 95, 0}};
  const PhaseSpec truth =
      qxtest::corundum(4.7589, 12.991, 0.02, {0.006, -0.004, 0.004, 0.01, 0.03}, 0.35, 0.35216);
  PatternSpec start_pat = pat;
  start_pat.zero = -0.01;
  start_pat.zero_code = "1";
  start_pat.background = {{10, 100, 1}, {45, 100, 1}, {80, 100, 1}, {110, 100, 1}};
  PhaseSpec start =
      qxtest::corundum(4.7569, 12.996, 0.017, {0.0045, -0.0035, 0.0048, 0.01, 0.03}, 0.6, 0.3500);
  start.scale_code = "1";
  start.uvwxy_codes = "1 1 1 0 0";
  start.cell_codes = "1 1 1 0 0 0";
  // x, y and z coded on both sites: symmetry leaves Al z and O x free, O y and z fixed.
  start.sites[0].second = "1 1 1 0 0";
  start.sites[1].second = "1 1 1 1 0";
  const std::string truth_text = qxtest::single_pcr(pat, {truth}, 0);
  const std::string start_text = qxtest::single_pcr(start_pat, {start}, 10);
  const unsigned seed = 11;

  BothRuns runs;
  ASSERT_NO_FATAL_FAILURE(run_both(runs, truth_text, start_text, seed));
  const qxtest::Fit& fit = *runs.fit;
  const std::string& id = runs.id;
  const qx::SumResults& sum = runs.sum;

  const struct {
    qx::SumKey key;
    const char* tag;
    int phase, site;
    bool refined;
  } cases[] = {
      {{"Pattern 0", "cell_a", id}, "a", 0, -1, true},
      {{"Pattern 0", "cell_b", id}, "b", 0, -1, true},  // follows a
      {{"Pattern 0", "cell_c", id}, "c", 0, -1, true},
      {{"Pattern 0", "cell_gamma", id}, "gamma", 0, -1, false},
      {{"Pattern 0", "scale_factors", id}, "scale", 0, -1, true},
      {{"Pattern 0", "u_strain", id}, "u", 0, -1, true},
      {{"Pattern 0", "v", id}, "v", 0, -1, true},
      {{"Pattern 0", "x_strain", id}, "x", 0, -1, false},
      {{"Pattern 0", "zero"}, "zero", -1, -1, true},
      {{"Sites", "pos_z", id, "Al"}, "z", 0, 0, true},
      {{"Sites", "pos_x", id, "Al"}, "x", 0, 0, false},  // held at 0 by symmetry
      {{"Sites", "pos_x", id, "O"}, "x", 0, 1, true},
      {{"Sites", "pos_z", id, "O"}, "z", 0, 1, false},  // held at 1/4
      {{"Sites", "b_iso", id, "O"}, "biso", 0, 1, true},
      {{"Sites", "occupations", id, "O"}, "occ", 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key[1] + " " + c.key.back());
    const auto it = sum.find(c.key);
    ASSERT_NE(it, sum.end());
    const auto [value, esd] = fit.value(c.tag, c.phase, c.site);
    const auto [read_value, read_esd] = it->second;
    if (!c.refined) {
      EXPECT_EQ(read_esd, 0.0);
      continue;
    }
    ASSERT_GT(esd, 0);
    // Two significant digits of the uncertainty, the value to the same last digit.
    EXPECT_NEAR(read_esd, esd, 0.05 * esd) << "in process " << esd;
    EXPECT_NEAR(read_value, value, 0.05 * esd + 1e-12 * std::fabs(value)) << "in process " << value;
  }

  // The volume a^2 c sin(120) takes a twice (b follows it) and the a-c covariance; the fraction of
  // the only phase is 100 whatever the scale.
  const auto param_of = [&fit](const char* tag) {
    const auto& uses = fit.result.params.uses;
    for (size_t k = 0; k < uses.size(); ++k)
      for (const auto& u : uses[k])
        if (fit.problem.slots[u.slot].tag == tag && fit.problem.slots[u.slot].phase == 0)
          return static_cast<Eigen::Index>(k);
    ADD_FAILURE() << "no parameter " << tag;
    return Eigen::Index{0};
  };
  const double a = fit.value("a").first, c = fit.value("c").first;
  const double volume = a * a * c * std::sqrt(3.0) / 2;
  const Eigen::Index ka = param_of("a"), kc = param_of("c");
  const Eigen::Matrix2d cov{{fit.result.covariance(ka, ka), fit.result.covariance(ka, kc)},
                            {fit.result.covariance(kc, ka), fit.result.covariance(kc, kc)}};
  const Eigen::Vector2d g{2 * volume / a, volume / c};
  const double volume_esd = std::sqrt(g.dot(cov * g));
  const auto vol = sum.at({"Pattern 0", "cell_vol", id});
  EXPECT_NEAR(vol.first, volume, 1e-3);
  EXPECT_NEAR(vol.second, volume_esd, 0.05 * volume_esd);
  EXPECT_GT(volume_esd, 0);
  EXPECT_EQ(sum.at({"Pattern 0", "weight_fractions", id}), std::make_pair(100.0, 0.0));
}

// A shared cell has one uncertainty in the block of every pattern; scales and zeros have their own.
TEST(RefineSummary, MultiPatternBlocksCarryTheirOwnUncertainties) {
  PatternSpec xray, neutron;
  neutron.job = 1;
  neutron.lambda1 = neutron.lambda2 = 1.594;
  neutron.step = 0.05;
  PhaseSpec truth;
  truth.scale = 0.002;
  const std::vector<PatternSpec> pats = {xray, neutron};
  PhaseSpec start = truth;
  start.cell = {5.4289, 5.4289, 5.4289, 90, 90, 90};
  start.scale_code = "1";
  start.cell_codes = "1 1 1 0 0 0";
  std::vector<PatternSpec> start_pats = pats;
  start_pats[1].zero_code = "1";
  const std::string truth_text = qxtest::multi_pcr(pats, {truth}, 0);
  const std::string start_text = qxtest::multi_pcr(start_pats, {start}, 8);
  const unsigned seed = 11;

  BothRuns runs;
  ASSERT_NO_FATAL_FAILURE(run_both(runs, truth_text, start_text, seed));
  const qxtest::Fit& fit = *runs.fit;
  const std::string& id = runs.id;
  const qx::SumResults& sum = runs.sum;
  const double cell_esd = slot_esd(fit, "a", 0);
  ASSERT_GT(cell_esd, 0);
  const struct {
    qx::SumKey key;
    double esd;
  } cases[] = {
      {{"Pattern 0", "cell_a", id}, cell_esd},
      {{"Pattern 1", "cell_a", id}, cell_esd},
      {{"Pattern 1", "cell_c", id}, cell_esd},
      {{"Pattern 0", "scale_factors", id}, slot_esd(fit, "scale", 0)},
      {{"Pattern 1", "scale_factors", id}, slot_esd(fit, "scale", 1)},
      {{"Pattern 0", "zero"}, 0.0},
      {{"Pattern 1", "zero"}, slot_esd(fit, "zero", 1, -1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key[0] + " " + c.key[1]);
    const auto it = sum.find(c.key);
    ASSERT_NE(it, sum.end());
    EXPECT_NEAR(it->second.second, c.esd, 0.05 * c.esd);
  }
  for (int p : {0, 1}) EXPECT_GT(slot_esd(fit, "scale", p), 0);
  EXPECT_GT(slot_esd(fit, "zero", 1, -1), 0);
  EXPECT_NE(slot_esd(fit, "scale", 0), slot_esd(fit, "scale", 1));
}

// Two phases: the uncertainty of each weight fraction is that of the fraction moved through every
// free parameter (here by finite differences) with the parameters' covariance; the two fractions sum
// to 100, so they share it.
TEST(RefineSummary, WeightFractionsOfAMixtureCarryTheirUncertainty) {
  PatternSpec pat;
  PhaseSpec silicon;
  silicon.scale = 0.0015;
  const std::vector<PhaseSpec> truth = {
      qxtest::corundum(4.7589, 12.991, 0.012, {0.004, -0.002, 0.003, 0.01, 0.02}, 0.35, 0.35216), silicon};
  std::vector<PhaseSpec> start = truth;
  start[0].scale = 0.02;
  start[1].scale = 0.001;
  start[1].cell = {5.4319, 5.4319, 5.4319, 90, 90, 90};
  for (PhaseSpec& p : start) {
    p.scale_code = "1";
    p.cell_codes = "1 1 1 0 0 0";
  }
  const std::string truth_text = qxtest::single_pcr(pat, truth, 0);
  const std::string start_text = qxtest::single_pcr(pat, start, 10);
  qxtest::JobFolder dir;
  qxtest::write_counts(dir, truth_text, 11);
  dir.write("J.pcr", start_text);
  ASSERT_EQ(qxtest::run_qx2k(dir, {"J.pcr"}), 0) << dir.read("out.txt");
  qxtest::Fit fit(truth_text, start_text, 11);
  ASSERT_EQ(fit.refine(), "") << fit.log;

  qxengine::Model& m = fit.job.model;
  auto& slots = fit.problem.slots;
  const auto& uses = fit.result.params.uses;
  const auto fraction = [&m] {
    return qxengine::weight_fractions(m, qxengine::calculate_pattern(m, 0), 0)[0];
  };
  const auto move = [&](size_t k, double h) {
    for (const auto& u : uses[k]) *slots[u.slot].value += u.mult * h;
    qxengine::apply_ties(slots, fit.problem.ties);
  };
  Eigen::VectorXd g(static_cast<Eigen::Index>(uses.size()));
  for (size_t k = 0; k < uses.size(); ++k) {
    const double h = 1e-6 * std::max(1e-3, std::fabs(*slots[uses[k].front().slot].value));
    move(k, h);
    const double up = fraction();
    move(k, -2 * h);
    const double down = fraction();
    move(k, h);
    g[static_cast<Eigen::Index>(k)] = (up - down) / (2 * h);
  }
  const double expected = std::sqrt(g.dot(fit.result.covariance * g));
  ASSERT_GT(expected, 0);

  qx::PcrIO pcr(dir.path().string(), "J");
  ASSERT_TRUE(pcr.read_custom_pcr());
  const std::vector<std::string> ids = pcr.read_ids();
  const qx::SumResults sum = qx::SumIO(dir.path().string(), "J").parse_all_info(pcr);
  ASSERT_FALSE(sum.empty()) << dir.read("J.sum");
  for (const std::string& id : ids)
    EXPECT_NEAR(sum.at({"Pattern 0", "weight_fractions", id}).second, expected, 0.05 * expected) << id;
}

// Profile matching: the outputs come from intensities shared out once more at the refined profile,
// not from those of the start of the last cycle.
TEST(RefineSummary, ProfileMatchingOutputsUseIntensitiesOfTheRefinedProfile) {
  PatternSpec pat;
  PhaseSpec truth;
  truth.scale = 0.002;
  PhaseSpec start = truth;
  start.jbt = 2;
  start.cell = {5.4269, 5.4269, 5.4269, 90, 90, 90};
  start.cell_codes = "1 1 1 0 0 0";
  const std::string truth_text = qxtest::single_pcr(pat, {truth}, 0);
  const std::string start_text = qxtest::single_pcr(pat, {start}, 1);
  qxtest::JobFolder dir;
  qxtest::write_counts(dir, truth_text, 11);
  dir.write("J.pcr", start_text);
  ASSERT_EQ(qxtest::run_qx2k(dir, {"J.pcr"}), 0) << dir.read("out.txt");
  qx::PrfIO prf(dir.path().string(), "J");
  prf.read_data();

  qxtest::Fit fit(truth_text, start_text, 11);
  ASSERT_EQ(fit.refine(), "") << fit.log;
  qxengine::Model& m = fit.job.model;
  const std::vector<double> before = qxengine::calculate_pattern(m, 0).ycalc;
  qxengine::extract_intensities(m, 0, qxengine::calculate_pattern(m, 0));
  const std::vector<double> after = qxengine::calculate_pattern(m, 0).ycalc;
  ASSERT_EQ(prf.patterns.rows(), static_cast<Eigen::Index>(after.size()));
  double written = 0, moved = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    written = std::max(written, std::fabs(prf.patterns(static_cast<Eigen::Index>(i), 2) - after[i]));
    moved = std::max(moved, std::fabs(before[i] - after[i]));
  }
  EXPECT_LT(written, 0.01);
  EXPECT_GT(moved, 1.0);  // the last extraction shows in the profile
}

// Every coefficient of the size and strain blocks, and the profile values beside them, is written
// with the uncertainty of its own slot, whatever order the blocks list them in.
TEST(RefineSummary, SizeStrainAndProfileValuesTakeTheUncertaintyOfTheirSlot) {
  qx::PcrIO pcr(std::string(KALVENOR_FIXTURES) + "/engine", "zno_micro");
  ASSERT_TRUE(pcr.read_custom_pcr());
  qxengine::Job job = qxengine::job_from_pcr(pcr);
  job.model.patterns[0].x = qxtest::lab_pattern(20, 80, 500).x;
  const std::vector<qxengine::Slot> slots = qxengine::enumerate_slots(pcr, job.model);
  // Slot tag -> summary name.
  std::map<std::string, std::string> names = {
      {"scale", "scale_factors"}, {"u", "u_strain"}, {"gsz", "g_size"}, {"y", "y_size"}};
  for (const char* coefficient :
       {"y00", "y20", "y40", "y60", "y66+", "y66-", "s400", "s004", "s112", "lorentzstr"})
    names[coefficient] = coefficient;
  qxengine::RefineResult result;
  result.esd.assign(slots.size(), 0.0);
  std::map<std::string, double> given;
  for (size_t i = 0; i < slots.size(); ++i) {
    const auto it = names.find(slots[i].tag);
    if (slots[i].site >= 0 || it == names.end()) continue;
    result.esd[i] = 1.5e-4 * static_cast<double>(i + 1);
    given[it->second] = result.esd[i];
  }
  ASSERT_EQ(given.size(), names.size());
  const std::vector<qxengine::PatternCalc> calc = {qxengine::calculate_pattern(job.model, 0)};
  const std::vector<qxengine::PatternFigures> figures = {qxengine::pattern_figures(job, calc, 0, 0)};
  const qxengine::ValueSigmas sigmas(slots, {}, result);
  const qx::SumResults sum = qx::SumIO::parse_text(format_sum(job, "zno_micro", calc, figures, sigmas), pcr);
  ASSERT_FALSE(sum.empty());
  for (const auto& [name, esd] : given) {
    const auto it = sum.find({"Pattern 0", name, "ZnO"});
    ASSERT_NE(it, sum.end()) << name;
    EXPECT_NEAR(it->second.second, esd, 1e-5 * esd) << name;
  }
  EXPECT_EQ(sum.at({"Pattern 0", "v", "ZnO"}).second, 0.0);
}

TEST(RefineSummary, ValueWithUncertaintyInLastDigitNotation) {
  const struct {
    double value, sigma;
    int decimals;
    const char* text;
  } cases[] = {
      {0.123456, 0.000123, 5, "0.12346(12)"}, {0.35216, 0.0000042, 5, "0.3521600(42)"},
      {0.5, 0.0996, 3, "0.500(100)"},                                      // rounds up into a third digit
      {1.25, 0.031, 3, "1.250(31)"},          {0.3, 0.25, 5, "0.30(25)"},  // a large one takes fewer decimals
      {12.5, 37.0, 3, "12.5(370)"},           {0.125, 0.0, 5, "0.12500(0)"},  // fixed
      {-0.25, 0.0, 3, "-0.250(0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(qxengine::with_sigma(c.value, c.sigma, c.decimals), c.text);
}

}  // namespace

// Refinements started from cells up to 1 % away from the truth find it again: the wide start, the
// Marquardt damping and what happens when no step helps any more.
#include <gtest/gtest.h>

#include "basin_cases.h"
#include "qxsuite/engine/figures.h"
#include "refine_fit.h"

namespace {

using qxtest::Fit;

// A small silicon + rutile pattern with narrow peaks, Kalpha1 only.
const qxtest::PatternSpec kPattern = qxtest::basin_pattern(24, 70, 0.02, false);

std::vector<double> fractions(const qxengine::Model& m) {
  return qxengine::weight_fractions(m, qxengine::calculate_pattern(m, 0), 0);
}

struct Outcome {
  std::string error;
  size_t cycles = 0;
  double cell_error = 0;      ///< largest |refined - true| of the three cell values, Angstrom
  double fraction_error = 0;  ///< largest |refined - true| weight fraction, %
  bool converged = false, stalled = false;
};

Outcome refine_from(double e, bool refine_w, int ncy, bool wide_start = true) {
  const std::vector<qxtest::PhaseSpec> truth = qxtest::basin_truth();
  qxtest::PatternSpec start_pat = qxtest::basin_start_pattern(kPattern);
  std::string start = qxtest::single_pcr(start_pat, qxtest::basin_start(e, refine_w), ncy, 0.05);
  if (!wide_start) start.insert(start.find("!NCY"), "FIX wide_start\n");
  Fit fit(qxtest::single_pcr(kPattern, truth, 0), start);
  Outcome out;
  out.error = fit.refine();
  if (!out.error.empty()) return out;
  out.cycles = fit.result.cycles.size();
  out.converged = fit.result.converged;
  out.stalled = fit.result.stalled;
  const auto& ph = fit.job.model.phases;
  out.cell_error =
      std::max({std::fabs(ph[0].cell[0] - qxtest::kSiA), std::fabs(ph[1].cell[0] - qxtest::kRutileA),
                std::fabs(ph[1].cell[2] - qxtest::kRutileC)});
  qx::PcrIO tp;
  qxengine::Job tj = qxtest::read_job(qxtest::single_pcr(kPattern, truth, 0), tp);
  qxtest::grid(tj);
  const std::vector<double> want = fractions(tj.model), got = fractions(fit.job.model);
  for (size_t p = 0; p < want.size(); ++p)
    out.fraction_error = std::max(out.fraction_error, std::fabs(got[p] - want[p]));
  return out;
}

std::string describe(double e, bool w, const Outcome& o) {
  return qxtest::fmt("start %+.1f %%", 100 * e) + (w ? " with W" : "") + ": " + o.error +
         qxtest::fmt(" cycles %.0f", double(o.cycles)) + qxtest::fmt(" cell error %.2e A", o.cell_error) +
         qxtest::fmt(" fraction error %.2f %%", o.fraction_error) +
         (o.converged ? ", converged"
          : o.stalled ? ", no further descent"
                      : "");
}

// Every start within +-1 % recovers cells and fractions in 30 cycles; within +-0.3 % in 10.
TEST(RefineBasin, CellsUpToOnePercentOffAreRecovered) {
  const struct {
    double e;
    int ncy;
  } starts[] = {{-0.01, 30}, {-0.006, 30}, {-0.003, 10}, {0.003, 10}, {0.006, 30}, {0.01, 30}};
  for (bool refine_w : {false, true})
    for (const auto& s : starts) {
      const Outcome o = refine_from(s.e, refine_w, s.ncy);
      SCOPED_TRACE(describe(s.e, refine_w, o));
      ASSERT_EQ(o.error, "");
      EXPECT_LE(o.cycles, size_t(s.ncy));
      EXPECT_LT(o.cell_error, 3e-4);
      EXPECT_LT(o.fraction_error, 1.0);
    }
}

// "FIX wide_start" switches the wide start off: the peaks of a cell 0.6 % off then lie many
// widths from their place and 30 cycles do not find them (nor claim to have converged).
TEST(RefineBasin, WithoutTheWideStartAFarStartIsNotFound) {
  const Outcome o = refine_from(0.006, false, 30, false);
  SCOPED_TRACE(describe(0.006, false, o));
  ASSERT_EQ(o.error, "");
  EXPECT_GT(o.cell_error, 3e-3);
  EXPECT_FALSE(o.converged);
}

}  // namespace

namespace {

// Relaxed short runs, as a quick screening refinement makes them: 3 cycles with every shift halved.
std::string short_relaxed(const std::string& pcr) {
  std::string t = pcr;
  const size_t at = t.find(" 1.0 1.0 1.0 1.0 ");
  t.replace(at, 17, " 0.5 0.5 0.5 0.5 ");
  return t;
}

// Scales 10 times too small and cells 0.6 % off: the peaks found by the wide start change under the
// scales, which three halved cycles could not follow; scales fitted at every stage reach the fit.
TEST(RefineBasin, ShortRelaxedRunFromFarScalesFindsTheFit) {
  const std::vector<qxtest::PhaseSpec> truth = qxtest::basin_truth();
  std::vector<qxtest::PhaseSpec> start = qxtest::basin_start(0.006, false);
  for (qxtest::PhaseSpec& p : start) p.scale *= 0.1;
  Fit fit(qxtest::single_pcr(kPattern, truth, 0),
          short_relaxed(qxtest::single_pcr(qxtest::basin_start_pattern(kPattern), start, 3, 0.05)));
  ASSERT_EQ(fit.refine(), "") << fit.log;
  ASSERT_EQ(fit.result.cycles.size(), 3u) << fit.log;
  EXPECT_LT(fit.result.cycles.back().rwp, 12.0) << fit.log;
  qx::PcrIO tp;
  qxengine::Job tj = qxtest::read_job(qxtest::single_pcr(kPattern, truth, 0), tp);
  qxtest::grid(tj);
  const std::vector<double> want = fractions(tj.model), got = fractions(fit.job.model);
  for (size_t p = 0; p < want.size(); ++p) EXPECT_NEAR(got[p], want[p], 1.0) << fit.log;
}

// A hump the background misses (a background 200 counts too low in the middle) is not taken over
// by a phase that is not there spreading its peaks over tens of degrees: widths stay within what a
// crystal of 1 nm with 5 % strain gives.
TEST(RefineBasin, PeaksDoNotSpreadIntoAHumpTheBackgroundMisses) {
  qxtest::PatternSpec truth_pat = kPattern;
  truth_pat.background = {{24, 80, 0}, {47, 260, 0}, {70, 50, 0}};
  std::vector<qxtest::PhaseSpec> start = qxtest::basin_truth();
  qxtest::PhaseSpec absent = qxtest::basin_silicon(5.65, 0.0004);
  absent.name = "Absent";
  absent.scale_code = "1";
  absent.uvwxy_codes = "1 0 0 0 1";
  start.push_back(absent);
  Fit fit(qxtest::single_pcr(truth_pat, qxtest::basin_truth(), 0),
          qxtest::single_pcr(kPattern, start, 40, 0.05));
  ASSERT_EQ(fit.refine(), "") << fit.log;
  for (const qxengine::Phase& ph : fit.job.model.phases)
    EXPECT_FALSE(qxengine::unphysical_width(ph.profile[0], fit.job.model.patterns[0].inst, 24, 70))
        << ph.name << " U " << ph.profile[0].u << " Y " << ph.profile[0].y << " scale " << ph.profile[0].scale
        << "\n"
        << fit.log;
}

}  // namespace

namespace {

// Seven phases from cells 0.3 % off (alternately long and short): every cell is found again and
// chi2 ends where the truth puts it, not at a minimum where phases cover each other's peaks.
TEST(RefineBasin, SevenPhasesFromCellsOffFindTheirCells) {
  const qxtest::PatternSpec pat = qxtest::basin_pattern(20, 100, 0.02, true);
  const std::vector<qxtest::PhaseSpec> truth = qxtest::seven_phase_truth();
  const std::string truth_pcr = qxtest::single_pcr(pat, truth, 0);
  Fit fit(truth_pcr,
          qxtest::single_pcr(qxtest::basin_start_pattern(pat), qxtest::seven_phase_start(0.003), 30, 0.05));
  ASSERT_EQ(fit.refine(), "") << fit.log;
  // chi2 of the truth against the same counts, with the same number of free values.
  std::vector<qxtest::PhaseSpec> at_truth = qxtest::seven_phase_start(0.0);
  std::string ref_pcr = qxtest::single_pcr(pat, at_truth, 10, 0.05);
  ref_pcr.insert(ref_pcr.find("!NCY"), "FIX wide_start\n");
  Fit ref(truth_pcr, ref_pcr);
  ASSERT_EQ(ref.refine(), "") << ref.log;
  double worst = 0;
  for (size_t k = 0; k < truth.size(); ++k)
    for (size_t i = 0; i < 3; ++i)
      worst = std::max(worst, std::fabs(fit.job.model.phases[k].cell[i] - truth[k].cell[i]));
  EXPECT_LT(worst, 3e-4) << fit.log;
  EXPECT_LT(fit.result.chi2, 1.1 * ref.result.chi2) << fit.log << "\ntruth chi2 " << ref.result.chi2;
}

}  // namespace

namespace {

// A phase the model lacks keeps chi2 far above 1 at convergence: the run tries one more wide
// start, says so, and keeps the first values when the second start ends no lower.
TEST(RefineBasin, ConvergedFarAboveOneTriesTheWideStartOnce) {
  const std::vector<qxtest::PhaseSpec> truth = qxtest::basin_truth();
  std::vector<qxtest::PhaseSpec> start = {qxtest::basin_start(0.002, false)[0]};
  Fit fit(qxtest::single_pcr(kPattern, truth, 0),
          qxtest::single_pcr(qxtest::basin_start_pattern(kPattern), start, 30, 0.05));
  ASSERT_EQ(fit.refine(), "") << fit.log;
  ASSERT_GT(fit.result.chi2, 10.0) << fit.log;
  EXPECT_NE(fit.log.find("far above 1: one more wide start from the best values"), std::string::npos)
      << fit.log;
  EXPECT_EQ(fit.log.find("far above 1", fit.log.find("far above 1") + 1), std::string::npos) << fit.log;
  EXPECT_NEAR(fit.job.model.phases[0].cell[0], qxtest::kSiA, 3e-4) << fit.log;
}

}  // namespace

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

// Values of a control file that nothing sensible can come of are refused (or warned about) with
// the parameter named, before the engine allocates or refines anything from them.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "job_folder.h"
#include "qxsuite/engine/run.h"

namespace {

// Each case changes one spot of the same silicon simulation file and passes it to run_qx2k, so
// return code and log can be traced to that value. Code 1 goes with a refusal, code 0 with a
// warning that lets the run finish.
TEST(Qx2kValueChecks, BadValuesAreNamedBeforeAnythingIsAllocated) {
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/si_sim.pcr", "Si.pcr");
  const std::string sim = dir.read("Si.pcr");
  // The text to replace must occur in the fixture: otherwise find gives npos and replace throws
  // std::out_of_range while the table is still being built, before a single case has run.
  const auto with = [&sim](const std::string& from, const std::string& to) {
    std::string s = sim;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Search keys for the fixture, so the blanks between the numbers count as well.
  const std::string range = "10.0000   0.020000    120.0000";
  const std::string widths = "0.004000  -0.002000   0.003000   0.010000   0.020000";
  const struct {
    const char* name;
    std::string pcr;
    int rc;
    const char* text;
  } cases[] = {
      {"step 1e-9", with(range, "10.0000   0.000000001 120.0000"), 1, "more than the 50000000 allowed"},
      {"step 0", with(range, "10.0000   0.000000    120.0000"), 1, "Step = 0: the step"},
      {"wavelength 0", with(" 1.540590 1.544310", " 0.000000 1.544310"), 1,
       "wavelength Lambda1 = 0 must be positive"},
      {"negative wavelength", with(" 1.540590 1.544310", "-1.540590 1.544310"), 1, "Lambda1 = -1.54059"},
      {"negative widths", with(widths, "-0.004000 -0.002000  -0.003000  -0.010000  -0.020000"), 1,
       "the peak width is not positive anywhere"},
      {"NCY -5", with("\n  0  0.10", "\n -5  0.10"), 1, "NCY = -5: the number of refinement cycles"},
      {"occupancy -5", with("0.50000  0.04167", "0.50000 -5.00000"), 0,
       "WARNING: phase Silicon, site Si: occupancy Occ = -5"},
      {"W negative at low angle", with(widths, "0.004000  -0.002000  -0.000100   0.010000   0.020000"), 0,
       "WARNING: phase Silicon: the Gaussian width"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("J.pcr", c.pcr);
    std::ostringstream log;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = qxengine::run_qx2k({dir.file("J.pcr")}, log);
    // A step of 1e-9 from 10 to 120 asks for about 1.1e11 points; the bound catches a run that
    // starts working through them.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_EQ(rc, c.rc) << log.str();
    EXPECT_NE(log.str().find(c.text), std::string::npos) << log.str();
    // Standard library messages about oversized vectors mention max_size, so finding it means the
    // allocation was tried.
    EXPECT_EQ(log.str().find("max_size"), std::string::npos) << log.str();
  }
}

}  // namespace

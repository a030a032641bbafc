// From published CIF files to refined cells: the converter writes the control file, the engine
// refines it against a silicon + rutile pattern whose cells lie 0.08 to 0.22 % from the files'.
#include <gtest/gtest.h>

#include <sstream>

#include "job_folder.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/converter.h"
#include "qxsuite/engine/job.h"
#include "qxsuite/engine/run.h"
#include "refine_jobs.h"

namespace {

// The sample: cells of the files times these factors, narrow laboratory peaks, zero 0.01.
constexpr double kSiFactor = 1.0008, kRutileAFactor = 1.0022, kRutileCFactor = 0.9985;

// Writes the list of CIF files and the converter's input, then runs it in the folder. Silicon
// comes first in the list and is phase 0 in the code below, rutile phase 1. The log is replaced on
// each call.
int morvik(const qxtest::JobFolder& dir, const std::string& data_block, std::string& log) {
  dir.write("J.buf", "Silicon.cif\nRutile.cif\n");
  dir.write("J.mvk", "J.buf\nNPATT 1\n!\nIRF_FILE:    0   0\n!\nDAT_FILE: " + data_block + "\n");
  std::ostringstream out;
  const int rc = qxengine::run_morvik({"-file", dir.file("J.mvk"), "-f_stop"}, out);
  log = out.str();
  return rc;
}

// J.dat: Poisson counts of the converted model moved to the sample's cells and widths.
void write_sample_pattern(const qxtest::JobFolder& dir) {
  // Needs the control file of an earlier morvik() call. The changes below stay in memory: only
  // J.dat is written, so the control file keeps the published cells.
  qx::PcrIO pcr(dir.path().string(), "J");
  ASSERT_TRUE(pcr.read_custom_pcr());
  qxengine::Job job = qxengine::job_from_pcr(pcr);
  qxengine::Pattern& pat = job.model.patterns[0];
  // 5501 points from 10 to 120.
  for (int i = 0; i <= 5500; ++i) pat.x.push_back(10 + 0.02 * i);
  pat.inst.zero = 0.01;
  pat.background.kind = qxengine::Background::Kind::Points;
  pat.background.points = {{10, 120}, {60, 80}, {120, 60}};
  const double factors[2][3] = {{kSiFactor, kSiFactor, kSiFactor},
                                {kRutileAFactor, kRutileAFactor, kRutileCFactor}};
  const double peak_counts[2] = {8000, 12000};
  for (size_t p = 0; p < 2; ++p) {
    qxengine::Phase& ph = job.model.phases[p];
    // Only the three edges are scaled. Silicon goes from 5.43088 to 5.43522, while in rutile a
    // grows and c shrinks.
    for (size_t k = 0; k < 3; ++k) ph.cell[k] *= factors[p][k];
    qxengine::PhaseProfile& prof = ph.profile[0];
    prof.u = 0.0015;
    prof.v = -0.001;
    prof.w = 0.0012;
    prof.x = 0;
    prof.y = 0.025;
    // Scale to the given height of the strongest peak.
    prof.scale = 1;
    // The pattern is linear in the scale, so the height at scale 1 gives the factor directly. Only
    // the curve of this phase is searched, which keeps the background and the other phase out.
    const qxengine::PatternCalc alone = qxengine::calculate_pattern(job.model, 0);
    double top = 0;
    for (double y : alone.phases[p].y) top = std::max(top, y);
    prof.scale = peak_counts[p] / top;
  }
  const std::vector<double> y = qxtest::poisson_counts(qxengine::calculate_pattern(job.model, 0).ycalc, 11);
  std::string text;
  for (size_t i = 0; i < pat.x.size(); ++i)
    text += qxtest::fmt("%.3f ", pat.x[i]) + qxtest::fmt("%.0f\n", y[i]);
  dir.write("J.dat", text);
}

// Scales, zero and cells refined (and W when asked), NCY 30.
void set_codes(const qxtest::JobFolder& dir, bool refine_w) {
  qx::PcrIO pcr(dir.path().string(), "J");
  ASSERT_TRUE(pcr.read_custom_pcr());
  auto& s = pcr.custom_pcr;
  s.get<qx::TokenList>("params4")[0] = "30";
  s.get<qx::TokenList>("params5")[1] = "1.0";
  for (const char* key : {"phase0", "phase1"}) {
    // A reference is needed, because codes set on a copy would not reach the file written at the
    // end.
    qx::PhaseRecord& ph = s.get<qx::PhaseRecord>(key);
    ph.get<qx::ParamsCode>("profile1").code[0] = "1.0";
    auto& cell = ph.get<qx::ParamsCode>("profile3").code;
    // All three edges get a code, also in the cubic and tetragonal cells, where symmetry ties the
    // equal ones together.
    cell[0] = cell[1] = cell[2] = "1.0";
    if (refine_w) ph.get<qx::ParamsCode>("profile2").code[2] = "1.0";
  }
  ASSERT_TRUE(pcr.write_pcr_custom());
}

TEST(RefineFromCif, SiliconAndRutileConvergeFromThePublishedCells) {
  for (bool refine_w : {false, true}) {
    SCOPED_TRACE(refine_w ? "W refined" : "W fixed");
    qxtest::JobFolder dir;
    dir.copy_fixture("engine/Silicon_published.cif", "Silicon.cif");
    dir.copy_fixture("engine/Rutile_same_labels.cif", "Rutile.cif");
    std::string log;
    ASSERT_EQ(morvik(dir, "simulation", log), 0) << log;
    write_sample_pattern(dir);
    // The first conversion only supplied a model to simulate from. This one runs once J.dat exists
    // and names it as the data; the codes are set afterwards, so that they go into the file that
    // is refined.
    ASSERT_EQ(morvik(dir, "J.dat  10    0", log), 0) << log;
    set_codes(dir, refine_w);

    std::ostringstream out;
    ASSERT_EQ(qxengine::run_qx2k({dir.file("J.pcr"), "J.dat"}, out), 0) << out.str();
    EXPECT_NE(out.str().find(", converged"), std::string::npos) << out.str();
    // The results are read back from the control file on disk, so the test also covers their being
    // written there.
    qx::PcrIO pcr(dir.path().string(), "J");
    ASSERT_TRUE(pcr.read_custom_pcr());
    const qxengine::Job job = qxengine::job_from_pcr(pcr);
    // The published edge is 0.0043 short of the target, over ten times the tolerance, so an
    // unrefined cell cannot pass.
    EXPECT_NEAR(job.model.phases[0].cell[0], 5.43088 * kSiFactor, 3e-4) << out.str();
    EXPECT_NEAR(job.model.phases[1].cell[0], 4.5937 * kRutileAFactor, 3e-4) << out.str();
    EXPECT_NEAR(job.model.phases[1].cell[2], 2.9587 * kRutileCFactor, 3e-4) << out.str();
    EXPECT_NEAR(job.model.patterns[0].inst.zero, 0.01, 3e-3);
  }
}

}  // namespace

// The engine's output files read back by the application's readers with the values written.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "job_folder.h"
#include "model_fixtures.h"
#include "qxfunctions/patterns/diffraction_io.h"
#include "qxfunctions/outputs/micio.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/prfio.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/converter.h"
#include "qxsuite/engine/run.h"

namespace {

// The silicon calculation turned into an observed-data job with an excluded region and a
// background of anchor points; the data are the model itself plus a constant.
void make_observed_job(const qxtest::JobFolder& dir) {
  // Expects Si.pcr in the folder already, edits it in place and adds Si.xy beside it.
  std::string pcr = dir.read("Si.pcr");
  const auto replace = [&pcr](const std::string& from, const std::string& to) {
    const size_t at = pcr.find(from);
    // The assertion leaves only this lambda, not the function around it: the test is marked as
    // failed, but the remaining edits still run.
    ASSERT_NE(at, std::string::npos) << from;
    pcr.replace(at, from.size(), to);
  };
  // Turns the simulation into a job with observed data and announces three background anchors and
  // one excluded region. These counts have to agree with the lines inserted next, or the rest of
  // the control file would be read out of step.
  replace("\n   2   7   1   0   0", "\n   0   7   1   3   1");
  // The lines go directly after the range line, anchors first and then the region. The region
  // starts at 5, below the first point at 10, and so covers the first two degrees of data.
  replace(
      "    10.0000   0.020000    120.0000   0.000   0.000\n",
      "    10.0000   0.020000    120.0000   0.000   0.000\n 10.0 50.0 0.0\n 60.0 40.0 0.0\n 120.0 30.0 0.0\n"
      " 5.0 12.0\n");
  dir.write("Si.pcr", pcr);
  qxengine::Model m;
  m.phases = {qxtest::silicon()};
  qxtest::lab_profile(m.phases[0].profile[0]);
  std::string xy = "! observed\n";
  // 5501 points from 10 to 120 match the range in the control file. The counts cycle from 100 to
  // 106 with the index, so a shift by one row shows: row 3 must read 103.
  for (int i = 0; i <= 5500; ++i)
    xy += std::to_string(10 + 0.02 * i) + " " + std::to_string(100 + i % 7) + "\n";
  dir.write("Si.xy", xy);
}

}  // namespace

TEST(Qx2kReadback, ProfileMicrostructureAndPhaseFilesReadBack) {
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/si_sim.pcr", "Si.pcr");
  make_observed_job(dir);
  std::ostringstream log;
  ASSERT_EQ(qxengine::run_qx2k({dir.file("Si.pcr"), "Si.xy"}, log), 0) << log.str();

  qx::PrfIO prf(dir.path().string(), "Si");
  prf.read_data();
  EXPECT_EQ(prf.nphase, 1);
  // The points between 10 and 12 degrees are excluded but still have their rows, so a row index i
  // stands for x = 10 + 0.02 i throughout.
  ASSERT_EQ(prf.patterns.rows(), 5501);
  ASSERT_EQ(prf.excluded.rows(), 1);
  EXPECT_DOUBLE_EQ(prf.excluded(0, 1), 12.0);
  // Observed column is the data, the difference is observed - calculated, background interpolated.
  EXPECT_NEAR(prf.patterns(3, 1), 103, 1e-9);
  // Checks the first, middle and last row, the first of them inside the excluded region. The
  // tolerance covers the rounding of the printed columns.
  for (Eigen::Index i : {0, 2500, 5500}) {
    EXPECT_NEAR(prf.patterns(i, 3), prf.patterns(i, 1) - prf.patterns(i, 2), 2e-3);
  }
  // Row 2500 falls exactly on the middle anchor, so the expected value is the anchor's own 40.
  EXPECT_NEAR(prf.patterns(2500, 4), 40.0, 1e-3);  // x = 60
  ASSERT_FALSE(prf.reflections.empty());
  EXPECT_EQ(prf.reflections[0].h, 1);
  EXPECT_EQ(prf.reflections[0].l, 1);
  EXPECT_NEAR(prf.reflections[0].x, 28.442, 0.01);
  EXPECT_EQ(prf.reflections[0].ph, 1);

  const qx::MicData mic = qx::MicIO(dir.path().string(), "Si").read_fromfile(1);
  ASSERT_GT(mic.widths.rows(), 5);
  EXPECT_EQ(mic.widths(0, 0), 1);  // h of 111
  ASSERT_TRUE(mic.size.has_value());
  ASSERT_TRUE(mic.strain.has_value());
  EXPECT_GT(mic.size->first, 100);

  // Phase pattern as "xys": the calculated phase contribution over the same points.
  const qx::PointTable sub = qx::DiffractionIOXYS().read_fromfile(dir.file("Si1.sub"));
  // Both tables must have the same length, because the loop below uses one row index for both.
  ASSERT_EQ(sub.rows(), 5501);
  for (Eigen::Index i : {920, 1500, 2300})  // near 28.4, 40, 56.1 deg
    EXPECT_NEAR(sub(i, 1), prf.patterns(i, 2) - prf.patterns(i, 4), 2e-3);

  const std::string sum = dir.read("Si.sum");
  for (const char* marker : {"=> Phase No.", "ATOM PARAMETERS", "Conventional Rietveld R-factors for Pattern",
                             "BRAGG R-Factors and weight fractions for Pattern #", "Fract(%):"})
    EXPECT_NE(sum.find(marker), std::string::npos) << marker;
}

// Runs converter and engine on two phases and two patterns, then reads the summary through the
// control file, which tells the reader which patterns and phases to look for.
TEST(Qx2kReadback, SummaryReadsBackPerPatternAndPhase) {
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/Silicon_origin2.cif", "Si.cif");
  dir.copy_fixture("engine/Corundum_hex.cif", "Al2O3.cif");
  dir.write("J.buf", "Si.cif\nAl2O3.cif\n");
  std::string xy = "! data\n";
  for (int i = 0; i <= 4000; ++i)
    xy += std::to_string(20 + 0.02 * i) + " " + std::to_string(100 + i % 5) + "\n";
  dir.write("a.xy", xy);
  // Both patterns get identical counts, so a difference between their Rwp values must come from
  // the calculated side. In the converter input they differ only in the file name and the last
  // number of the IRF line.
  dir.write("b.xy", xy);
  dir.write("J.mvk",
            "J.buf\nNPATT 2\n!\nIRF_FILE:    0   0\n!\nDAT_FILE: a.xy  10    0\n"
            "!\nIRF_FILE:    0   1\n!\nDAT_FILE: b.xy  10    0\n");
  std::ostringstream log;
  ASSERT_EQ(qxengine::run_morvik({"-file", dir.file("J.mvk"), "-f_stop"}, log), 0) << log.str();
  ASSERT_EQ(qxengine::run_qx2k({dir.file("J.pcr")}, log), 0) << log.str();

  qx::PcrIO pcr(dir.path().string(), "J");
  ASSERT_TRUE(pcr.read_custom_pcr());
  const qx::SumIO sum(dir.path().string(), "J");
  const qx::SumResults all = sum.parse_all_info(pcr);
  ASSERT_FALSE(all.empty());
  // Patterns are numbered from 0 in the keys, so this is the second one. Values bound to a pattern
  // are keyed by pattern, quantity and phase; atom positions use Sites and add the atom name.
  EXPECT_NEAR(all.at({"Pattern 1", "cell_a", "Si"}).first, 5.4307, 1e-6);
  EXPECT_NEAR(all.at({"Pattern 0", "cell_gamma", "Al2O3"}).first, 120.0, 1e-6);
  EXPECT_NEAR(all.at({"Sites", "pos_z", "Al2O3", "Al"}).first, 0.35216, 1e-5);
  EXPECT_NEAR(all.at({"Pattern 0", "scale_factors", "Si"}).first, 0.001, 1e-12);

  // The two phases make up the whole sample, so their fractions must add up to 100 in each
  // pattern, apart from the rounding of the printed values.
  const auto fractions = sum.parse_volume_fractions(pcr, {"Si", "Al2O3"});
  ASSERT_EQ(fractions.size(), 2u);
  for (const auto& [patt, by_phase] : fractions)
    EXPECT_NEAR(by_phase.at("Si") + by_phase.at("Al2O3"), 100.0, 0.02) << patt;
  const auto rwp = sum.parse_rwp(pcr);
  ASSERT_EQ(rwp.size(), 2u);
  EXPECT_GT(rwp.at(0), 0.0);
  // The neutron pattern differs from the X-ray one with the same counts.
  EXPECT_NE(rwp.at(0), rwp.at(1));
  EXPECT_EQ(sum.parse_r_bragg(pcr, {"Si", "Al2O3"}).size(), 2u);
}

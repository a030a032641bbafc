// The built qx2k refines a job on files: refined control file on success, none on failure.
#include <gtest/gtest.h>

#include "refine_fit.h"
#include "run_program.h"

namespace {

using qxtest::PatternSpec;
using qxtest::PhaseSpec;

int run_qx2k(const qxtest::JobFolder& dir) {
  return qxtest::run_program(dir, qxtest::program("qx2k"), {"J.pcr"});
}

TEST(RefineProgram, RefinesOnFilesAndWritesTheRefinedControlFile) {
  qxtest::JobFolder dir;
  PatternSpec pat;
  PhaseSpec truth;
  truth.scale = 0.002;
  qxtest::write_counts(dir, qxtest::single_pcr(pat, {truth}, 0), 11);
  PhaseSpec start = truth;
  start.cell = {5.4329, 5.4329, 5.4329, 90, 90, 90};
  start.scale = 0.0015;
  start.scale_code = "1";
  start.cell_codes = "1 1 1 0 0 0";
  PatternSpec start_pat = pat;
  for (auto& b : start_pat.background) b[2] = 1;
  dir.write("J.pcr", qxtest::single_pcr(start_pat, {start}, 8));

  ASSERT_EQ(run_qx2k(dir), 0) << dir.read("out.txt");
  const std::string out = dir.read("out.txt");
  EXPECT_NE(out.find("cycle   1"), std::string::npos) << out;
  EXPECT_NE(out.find("finished normally"), std::string::npos) << out;
  for (const char* f : {"J.sum", "J.prf"}) EXPECT_TRUE(dir.exists(f)) << f;
  qx::PcrIO refined(dir.path().string(), "J");
  ASSERT_TRUE(refined.read_custom_pcr());
  const auto& rec = refined.custom_pcr.get<qx::PhaseRecord>("phase0");
  const qx::TokenList& cell = rec.get<qx::ParamsCode>("profile3").params;
  EXPECT_NEAR(*qx::token_number(cell[0]), 5.4309, 1e-4);
  EXPECT_EQ(cell[1], cell[0]);
  // Scale, the cell a (b and c follow it) and three anchor points.
  EXPECT_EQ(refined.custom_pcr.get<std::string>("number"), "5");

  // Zero and the phase's own zero shift refine one thing twice: the run fails, J.pcr stays.
  start.shift_codes = "1 0 0";
  start_pat.zero_code = "1";
  const std::string failing = qxtest::single_pcr(start_pat, {start}, 8);
  dir.write("J.pcr", failing);
  EXPECT_EQ(run_qx2k(dir), 1);
  EXPECT_NE(dir.read("out.txt").find("Singular Matrix!!"), std::string::npos) << dir.read("out.txt");
  EXPECT_EQ(dir.read("J.pcr"), failing);
}

TEST(RefineProgram, MultiPatternRunWritesTheSharedCellToEveryPattern) {
  qxtest::JobFolder dir;
  PatternSpec xray, neutron;
  neutron.job = 1;
  neutron.lambda1 = neutron.lambda2 = 1.594;
  neutron.step = 0.05;
  const std::vector<PatternSpec> pats = {xray, neutron};
  PhaseSpec truth;
  truth.scale = 0.002;
  qxtest::write_counts(dir, qxtest::multi_pcr(pats, {truth}, 0), 11);
  PhaseSpec start = truth;
  start.cell = {5.4289, 5.4289, 5.4289, 90, 90, 90};
  start.scale_code = "1";
  start.cell_codes = "1 1 1 0 0 0";
  dir.write("J.pcr", qxtest::multi_pcr(pats, {start}, 8));

  ASSERT_EQ(run_qx2k(dir), 0) << dir.read("out.txt");
  for (const char* f : {"J_1.prf", "J_2.prf"}) EXPECT_TRUE(dir.exists(f)) << f;
  qx::PcrIO refined(dir.path().string(), "J");
  ASSERT_TRUE(refined.read_custom_pcr());
  ASSERT_TRUE(refined.multipattern.value_or(false));
  const auto& rec = refined.custom_pcr.get<qx::PhaseRecord>("phase0");
  for (const char* key : {"profile3patt0", "profile3patt1"}) {
    const qx::TokenList& cell = rec.get<qx::ParamsCode>(key).params;
    EXPECT_NEAR(*qx::token_number(cell[0]), 5.4309, 1e-4) << key;
    EXPECT_EQ(cell[2], cell[0]) << key;
  }
  // One cell parameter and a scale per pattern.
  EXPECT_EQ(refined.custom_pcr.get<std::string>("number"), "3");
}

// Biso held below 0.45 by a limit while the data say 0.5: once at the bound no step lowers chi2.
// The run says so, is not called converged, ends normally and writes the best values.
TEST(RefineProgram, NoFurtherDescentKeepsTheBestValuesAndWritesEverything) {
  qxtest::JobFolder dir;
  PatternSpec pat;
  PhaseSpec truth;
  truth.scale = 0.002;
  qxtest::write_counts(dir, qxtest::single_pcr(pat, {truth}, 0), 11);
  PhaseSpec start = truth;
  start.sites[0].first = "Si Si 0.125 0.125 0.125 0.3 0.04167";
  start.sites[0].second = "0 0 0 11 0";
  PatternSpec start_pat = pat;
  start_pat.limits = {"1 0.2 0.45 0 0"};
  dir.write("J.pcr", qxtest::single_pcr(start_pat, {start}, 10));

  ASSERT_EQ(run_qx2k(dir), 0) << dir.read("out.txt");
  const std::string out = dir.read("out.txt");
  EXPECT_NE(out.find("\n   no further descent: "), std::string::npos) << out;
  EXPECT_NE(out.find(", no further descent\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("converged"), std::string::npos) << out;
  for (const char* f : {"J.sum", "J.prf"}) EXPECT_TRUE(dir.exists(f)) << f;
  qx::PcrIO refined(dir.path().string(), "J");
  ASSERT_TRUE(refined.read_custom_pcr());
  EXPECT_NEAR(refined.get_site_phase("Silicon", "Si", "biso").number(), 0.45, 1e-9);
}

}  // namespace

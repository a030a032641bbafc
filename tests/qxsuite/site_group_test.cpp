// The converter finds the space group of a structure's sites when its file gives a lower one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <gemmi/cif.hpp>
#include <gemmi/smcif.hpp>
#include <gemmi/symmetry.hpp>

#include "dravon/site_group.h"
#include "job_folder.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/converter.h"
#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/job.h"

namespace {

// These lines close each job file that convert writes, after its "NPATT 1" line. The data file is
// named as a simulation, so the folder needs no measured pattern and convert sets the 2θ grid
// itself.
const char* kSimulation =
    "!         IRF-Type    JobType\nIRF_FILE:    0   0\n!         Instrm    Integ. Int.\nDAT_FILE: "
    "simulation\n";

std::string fixture(const std::string& name) {
  return std::string(KALVENOR_FIXTURES) + "/engine/site_group/" + name + ".cif";
}

// The structure of a CIF written again in P 1: every site of the unit cell, no symmetry.
std::string p1_text(const std::string& path, const std::string& block) {
  // sole_block throws unless the CIF holds exactly one data block, so a fixture must not carry a
  // second one.
  const gemmi::SmallStructure st =
      gemmi::make_small_structure_from_block(gemmi::cif::read_file(path).sole_block());
  std::ostringstream out;
  // Eight significant digits write 1/3 as 0.33333333. The stream's default of six would shift the
  // sites more, and the search has to match them by position.
  out.precision(8);
  out << "data_" << block << "\n_cell_length_a " << st.cell.a << "\n_cell_length_b " << st.cell.b
      << "\n_cell_length_c " << st.cell.c << "\n_cell_angle_alpha " << st.cell.alpha << "\n_cell_angle_beta "
      << st.cell.beta << "\n_cell_angle_gamma " << st.cell.gamma
      << "\n_space_group_name_H-M_alt 'P 1'\nloop_\n_atom_site_label\n_atom_site_type_symbol\n"
         "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\n"
         "_atom_site_U_iso_or_equiv\n";
  // One counter runs over all elements, which keeps the labels unique: two titanium sites followed
  // by four oxygen sites become Ti1, Ti2, O3 to O6.
  int n = 0;
  // Each image is written with the occupancy and isotropic U of its site. Anisotropic values are
  // not carried over.
  for (const auto& s : st.get_all_unit_cell_sites())
    out << s.element.name() << ++n << ' ' << s.element.name() << ' ' << s.fract.x << ' ' << s.fract.y << ' '
        << s.fract.z << ' ' << s.occ << ' ' << s.u_iso << '\n';
  return out.str();
}

// When rc is not 0, phase and peaks keep their defaults, so a test must check rc before it looks
// at them. The log is filled in either case.
struct Converted {
  int rc = 0;
  std::string log;
  qxengine::Phase phase;
  std::vector<std::pair<double, double>> peaks;  ///< (2θ, intensity) of the reflections
};

// Converts one CIF text under the identifier `id` (with extra job-file lines) and calculates it.
Converted convert(const std::string& id, const std::string& cif, const std::string& extra = "") {
  qxtest::JobFolder dir;
  dir.write(id + ".cif", cif);
  dir.write("J.buf", id + ".cif\n");
  // The extra lines go in front of NPATT and must bring their own line end, or they would run into
  // that keyword.
  dir.write("J.mvk", "J.buf\n" + extra + "NPATT 1\n" + kSimulation);
  std::ostringstream log;
  Converted c;
  c.rc = qxengine::run_morvik({"-file", dir.file("J.mvk"), "-f_stop"}, log);
  c.log = log.str();
  // A refused job has no result to read back. Returning here still hands rc and the log to tests
  // that expect the refusal.
  if (c.rc != 0) return c;
  // The phase is read back from the converter's control file, so the tests see values as rounded
  // there.
  qx::PcrIO pcr(dir.path().string(), "J");
  // ASSERT_TRUE cannot be used here, because it returns without a value and this function returns
  // a Converted.
  EXPECT_TRUE(pcr.read_custom_pcr());
  qxengine::Job job = qxengine::job_from_pcr(pcr);
  c.phase = job.model.phases[0];
  // 4001 points from 10 to 110 degrees. Each is computed from i, so rounding errors do not add up
  // along the grid.
  for (int i = 0; i <= 4000; ++i) job.model.patterns[0].x.push_back(10 + 0.025 * i);
  const qxengine::PatternCalc calc = qxengine::calculate_pattern(job.model, 0);
  // Reflections with practically no intensity are left out; they would otherwise add positions to
  // the comparison and end up as divisors in its intensity ratios.
  for (const auto& r : calc.phases[0].reflections)
    if (r.intensity > 1e-9) c.peaks.emplace_back(r.two_theta, r.intensity);
  // by_position merges neighbours only, so it depends on this order.
  std::sort(c.peaks.begin(), c.peaks.end());
  return c;
}

// A file that cannot be opened gives an empty string, not an error; the failure shows only in what
// is done with the text.
std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The summed intensity of each 2θ position (reflections of one position add up whatever the group).
std::vector<std::pair<double, double>> by_position(const std::vector<std::pair<double, double>>& peaks) {
  std::vector<std::pair<double, double>> out;
  for (const auto& [x, y] : peaks) {
    // The distance is taken from the first reflection of the group, not the latest. With 30.00000,
    // 30.00006 and 30.00012 the second joins the first, while the third starts a new position.
    if (!out.empty() && std::abs(out.back().first - x) < 1e-4)
      out.back().second += y;
    else
      out.emplace_back(x, y);
  }
  return out;
}

}  // namespace

TEST(SiteGroup, StructuresWrittenInP1AreRaisedToTheirOwnGroup) {
  const struct {
    const char* name;
    const char* group;
    size_t sites;
  } cases[] = {
      {"TiO2_rutile", "P 42/m n m", 2}, {"TiO2_anatase", "I 41/a m d", 2},
      {"In2O3", "I a -3", 3},           {"ZrO2_monoclinic", "P 1 21/c 1", 3},
      {"LaOH3", "P 63/m", 3},           {"MnCO3", "R -3 c", 3},
      {"ZnO", "P 63 m c", 2},           {"Li2CO3", "C 1 2/c 1", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted symmetric = convert(c.name, read(fixture(c.name)));
    const std::string p1 = std::string(c.name) + "_P1";
    const Converted raised = convert(p1, p1_text(fixture(c.name), p1));
    ASSERT_EQ(symmetric.rc, 0) << symmetric.log;
    ASSERT_EQ(raised.rc, 0) << raised.log;
    EXPECT_NE(raised.log.find(p1 + ": P 1 given, " + c.group + " found"), std::string::npos) << raised.log;
    // A structure already given in its own group must not be reported as raised.
    EXPECT_EQ(symmetric.log.find("found"), std::string::npos) << symmetric.log;
    EXPECT_EQ(raised.phase.spacegroup, c.group);
    EXPECT_EQ(raised.phase.sites.size(), c.sites);
    // The cells are compared value by value, so a correct group in another setting, with axes
    // exchanged, would fail for unequal axes.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(raised.phase.cell[i], symmetric.phase.cell[i], 1e-4) << i;
    // Merging sites must keep the atoms in the cell: a lost image or a wrong occupancy changes the
    // mass.
    EXPECT_NEAR(qxengine::cell_mass(raised.phase), qxengine::cell_mass(symmetric.phase), 1e-3);
    // The same pattern: every position and intensity of the structure as published.
    const auto a = by_position(symmetric.peaks), b = by_position(raised.peaks);
    // The loop below indexes both lists with the length of a, so unequal lengths have to stop the
    // test.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(a[i].first, b[i].first, 1e-4);
      EXPECT_NEAR(b[i].second / a[i].second, 1.0, 1e-3) << a[i].first;
    }
  }
}

TEST(SiteGroup, ASubgroupIsRaisedAndPartialOccupancyKeptApart) {
  // Rock salt written in the primitive cubic subgroup: four sites instead of two.
  const std::string rock_salt =
      "data_NiO_Pm3m\n_cell_length_a 4.1771\n_cell_length_b 4.1771\n_cell_length_c 4.1771\n"
      "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n_space_group_name_H-M_alt 'P m -3 "
      "m'\n"
      "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
      "_atom_site_fract_z\n_atom_site_occupancy\nNi1 Ni 0 0 0 1\nNi2 Ni 0 0.5 0.5 1\nO1 O 0.5 0.5 0.5 1\n"
      "O2 O 0.5 0 0 1\n";
  const Converted nio = convert("NiO_Pm3m", rock_salt);
  ASSERT_EQ(nio.rc, 0) << nio.log;
  EXPECT_NE(nio.log.find("NiO_Pm3m: P m -3 m given, F m -3 m found"), std::string::npos) << nio.log;
  ASSERT_EQ(nio.phase.sites.size(), 2u);
  EXPECT_EQ(nio.phase.sites[0].label, "Ni1");
  // 4/192 is 0.0208333, kept as 0.02083, which times 192 gives 3.99936. Rounding at five decimals
  // can shift the product by at most 0.00096, within the 2e-3 allowed.
  EXPECT_NEAR(nio.phase.sites[0].occ * 192, 4, 2e-3);  // 4 atoms of 192 operations (5 decimals)

  // The same with the corner nickel half occupied: the two nickel sites differ, the group stays.
  std::string vacancy = rock_salt;
  // 14 is the length of the text searched for and must change with it. If the text is not found,
  // replace throws.
  vacancy.replace(vacancy.find("Ni1 Ni 0 0 0 1"), 14, "Ni1 Ni 0 0 0 0.5");
  const Converted kept = convert("NiO_Pm3m", vacancy);
  ASSERT_EQ(kept.rc, 0) << kept.log;
  EXPECT_EQ(kept.log.find("found"), std::string::npos) << kept.log;
  EXPECT_EQ(kept.phase.spacegroup, "P m -3 m");
  EXPECT_EQ(kept.phase.sites.size(), 4u);
}

TEST(SiteGroup, TriclinicSitesAndAZeroToleranceKeepTheStructureAsWritten) {
  const std::string triclinic =
      "data_T\n_cell_length_a 5.1\n_cell_length_b 6.2\n_cell_length_c 7.3\n_cell_angle_alpha 81\n"
      "_cell_angle_beta 95\n_cell_angle_gamma 102\n_space_group_name_H-M_alt 'P 1'\nloop_\n_atom_site_label\n"
      "_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nSi1 Si 0.1 0.2 "
      "0.3\n"
      "O1 O 0.37 0.11 0.52\nO2 O 0.71 0.64 0.18\n";
  const Converted t = convert("T", triclinic);
  ASSERT_EQ(t.rc, 0) << t.log;
  EXPECT_EQ(t.phase.spacegroup, "P 1");
  EXPECT_EQ(t.phase.sites.size(), 3u);
  EXPECT_EQ(t.log.find("found"), std::string::npos) << t.log;

  // Rutile is raised from P 1 in the first test; with a tolerance of 0 it keeps all six sites of
  // the cell, two titanium and four oxygen.
  const Converted off = convert("R_P1", p1_text(fixture("TiO2_rutile"), "R_P1"), "SYMMETRY_TOLERANCE: 0\n");
  ASSERT_EQ(off.rc, 0) << off.log;
  EXPECT_EQ(off.phase.spacegroup, "P 1");
  EXPECT_EQ(off.phase.sites.size(), 6u);

  // A negative tolerance is an error, not another way to switch the search off.
  const Converted bad = convert("R_P1", p1_text(fixture("TiO2_rutile"), "R_P1"), "SYMMETRY_TOLERANCE: -1\n");
  EXPECT_NE(bad.rc, 0);
  EXPECT_NE(bad.log.find("bad SYMMETRY_TOLERANCE line"), std::string::npos) << bad.log;
}

TEST(SiteGroup, SitesTheFinderCannotHandleGiveAWarningAndTheStructureAsWritten) {
  // Two oxygen sites 0.004 A apart: no group can be found for them.
  const std::string crowded =
      "data_C\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n_cell_angle_alpha 90\n"
      "_cell_angle_beta 90\n_cell_angle_gamma 90\n_space_group_name_H-M_alt 'P 1'\nloop_\n_atom_site_label\n"
      "_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nZn1 Zn 0 0 0\n"
      "O1 O 0.5 0.5 0.5\nO2 O 0.5 0.5 0.501\n";
  const Converted c = convert("C", crowded);
  // A failed search is no failed conversion: the job still succeeds and the log carries the
  // warning.
  ASSERT_EQ(c.rc, 0) << c.log;
  EXPECT_NE(c.log.find("WARNING: CIF file"), std::string::npos) << c.log;
  EXPECT_NE(c.log.find("the structure is used as written in P 1"), std::string::npos) << c.log;
  EXPECT_EQ(c.phase.spacegroup, "P 1");
  EXPECT_EQ(c.phase.sites.size(), 3u);
}

TEST(SiteGroup, SitesWithoutPositionOrACellWithoutVolumeAreRefusedBeforeTheFinder) {
  // The finder itself would crash on these; the outcome says why instead.
  const gemmi::GroupOps p1 = gemmi::find_spacegroup_by_name("P 1")->operations();
  const double nan = std::nan("");
  struct Case {
    std::array<double, 6> cell;
    std::array<double, 3> fract;
    const char* reason;
  };
  // Each case spoils one thing. In the last, gamma of 180 lays b along a, and the volume factor 1
  // - cos²α - cos²β - cos²γ + 2 cosα cosβ cosγ becomes 1 - 0 - 0 - 1 + 0 = 0.
  for (const Case& c : {Case{{4, 4, 4, 90, 90, 90}, {0.5, 0.5, nan}, "a site has no position"},
                        Case{{4, nan, 4, 90, 90, 90}, {0.5, 0.5, 0.5}, "a cell value is not a number"},
                        Case{{4, 4, 4, 90, 90, 180}, {0.5, 0.5, 0.5}, "the cell has no volume"}}) {
    // The site at the origin is the same in each case, so the refusal must come from the cell or
    // from the second site.
    const dravon::SiteGroup found =
        dravon::find_site_group(c.cell, p1, {{{0, 0, 0}, 1}, {c.fract, 2}}, 0.01, true);
    EXPECT_EQ(found.outcome, dravon::SiteGroup::Outcome::Failed) << c.reason;
    EXPECT_EQ(found.reason, c.reason);
  }
}

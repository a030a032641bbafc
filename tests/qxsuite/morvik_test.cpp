// The converter: control files from CIF files and pattern descriptions, settings, failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "job_folder.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/converter.h"
#include "qxsuite/engine/job.h"
#include "qxsuite/engine/run.h"

namespace {

// The block for one pattern: no resolution file, and the word "simulation" where a data file name
// would stand. The blocks are concatenated, one for each pattern.
const char* kSimulationBlock =
    "!         IRF-Type    JobType\nIRF_FILE:    0   0\n!         Instrm    Integ. Int.\nDAT_FILE: "
    "simulation\n";

// Writes J.buf and J.mvk for the given CIF fixtures (copied under their identifiers) and runs.
int convert(const qxtest::JobFolder& dir, const std::vector<std::pair<std::string, std::string>>& cifs,
            const std::string& blocks, int npatt, std::string* log_out = nullptr) {
  std::string buf;
  for (const auto& [fixture, id] : cifs) {
    // An empty fixture name lists a CIF in J.buf without creating it, which is how the
    // missing-file case is set up.
    if (!fixture.empty()) dir.copy_fixture("engine/" + fixture, id + ".cif");
    buf += id + ".cif\n";
  }
  dir.write("J.buf", buf);
  // npatt must equal the number of pattern blocks in the text; the helper does not check it.
  dir.write("J.mvk", "J.buf\nNPATT " + std::to_string(npatt) + "\n" + blocks);
  std::ostringstream log;
  const int rc = qxengine::run_morvik({"-file", dir.file("J.mvk"), "-f_stop"}, log);
  if (log_out) *log_out = log.str();
  return rc;
}

// Integrated intensities by position of the converted job's first phase.
std::vector<std::pair<double, double>> peaks_of(const qxtest::JobFolder& dir) {
  qx::PcrIO pcr(dir.path().string(), "J");
  EXPECT_TRUE(pcr.read_custom_pcr());
  qxengine::Job job = qxengine::job_from_pcr(pcr);
  qxengine::Pattern& pat = job.model.patterns[0];
  // Fills in the grid that a simulation job lacks in memory: 5001 points from 10 to 110 in steps
  // of 0.02.
  for (int i = 0; i <= 5000; ++i) pat.x.push_back(10 + 0.02 * i);
  const qxengine::PatternCalc calc = qxengine::calculate_pattern(job.model, 0);
  std::vector<std::pair<double, double>> out;
  // Drops reflections without intensity, so two descriptions of one structure give lists of equal
  // length and the later ratios have no zero divisor.
  for (const auto& r : calc.phases[0].reflections)
    if (r.intensity > 1e-9) out.emplace_back(r.two_theta, r.intensity);
  // Pairs sort by position first and intensity second, so lists generated in different orders line
  // up.
  std::sort(out.begin(), out.end());
  return out;
}

// Intensities are compared as ratios, so weak and strong peaks count alike. The length check
// leaves only this helper when it fails; the calling test goes on.
void expect_same_peaks(const std::vector<std::pair<double, double>>& a,
                       const std::vector<std::pair<double, double>>& b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].first, b[i].first, 0.01);
    EXPECT_NEAR(a[i].second / b[i].second, 1.0, tol) << a[i].first;
  }
}

}  // namespace

// Converts the same structure from both origin settings. Equal peaks show that the atoms were
// shifted along with the origin, as an unshifted site would change the intensities.
TEST(Morvik, OriginChoiceOneGivesTheOriginTwoStructure) {
  qxtest::JobFolder o1, o2;
  ASSERT_EQ(convert(o1, {{"Silicon_origin1.cif", "Silicon"}}, kSimulationBlock, 1), 0);
  ASSERT_EQ(convert(o2, {{"Silicon_origin2.cif", "Silicon"}}, kSimulationBlock, 1), 0);
  qx::PcrIO pcr(o1.path().string(), "J");
  ASSERT_TRUE(pcr.read_custom_pcr());
  const qxengine::Job job = qxengine::job_from_pcr(pcr);
  const qxengine::Phase& si = job.model.phases[0];
  EXPECT_EQ(si.name, "Silicon");
  EXPECT_EQ(si.spacegroup, "F d -3 m");
  // 8a of origin choice 2: (1/8,1/8,1/8) or its inverse image (7/8,7/8,7/8).
  EXPECT_NEAR(std::abs(si.sites[0].x - 0.5), 0.375, 1e-5);
  EXPECT_NEAR(si.sites[0].occ, 8.0 / 192.0, 1e-5);
  EXPECT_DOUBLE_EQ(si.sites[0].biso, 0.5);
  // Job type 2 is a calculated pattern; the data pattern in a later test gets 0.
  EXPECT_EQ(job.settings[0].job, 2);
  expect_same_peaks(peaks_of(o1), peaks_of(o2), 1e-4);
}

// The cell edges and the 120 degree angle show the change of axes, while the peak comparison shows
// that sites and indices were transformed consistently with it.
TEST(Morvik, RhombohedralAxesBecomeHexagonal) {
  qxtest::JobFolder rh, hex;
  ASSERT_EQ(convert(rh, {{"Corundum_rhombohedral.cif", "Corundum"}}, kSimulationBlock, 1), 0);
  ASSERT_EQ(convert(hex, {{"Corundum_hex.cif", "Corundum"}}, kSimulationBlock, 1), 0);
  qx::PcrIO pcr(rh.path().string(), "J");
  ASSERT_TRUE(pcr.read_custom_pcr());
  const qxengine::Phase ph = qxengine::job_from_pcr(pcr).model.phases[0];
  EXPECT_NEAR(ph.cell[0], 4.7602, 1e-3);
  EXPECT_NEAR(ph.cell[2], 12.9933, 1e-3);
  EXPECT_DOUBLE_EQ(ph.cell[5], 120.0);
  EXPECT_NEAR(ph.sites[1].occ, 0.5, 1e-5);  // O on 18e of 36
  // Same reflections, same intensities up to the rounding of the displacement parameters.
  expect_same_peaks(peaks_of(rh), peaks_of(hex), 0.01);
}

TEST(Morvik, DataPatternsGiveRangeAnchorsAndTheMultiPatternLayout) {
  qxtest::JobFolder dir;
  std::string xy = "! two peaks on a sloping background\n";
  // A line of 300 - x with one Gaussian of height 5000 at x = 40, on 2001 points from 10 to 110.
  // These numbers return as range and step below.
  for (int i = 0; i <= 2000; ++i) {
    const double x = 10 + 0.05 * i;
    xy += std::to_string(x) + " " + std::to_string(300 - x + 5000 * std::exp(-(x - 40) * (x - 40) / 0.5)) +
          "\n";
  }
  dir.write("a.xy", xy);
  // Two blocks, measured data first and simulation second, so the job types must come out as 0 and
  // 2 in that order.
  const std::string blocks =
      std::string("!\nIRF_FILE:    0   0\n!\nDAT_FILE: a.xy  10    0\n") + kSimulationBlock;
  ASSERT_EQ(convert(dir, {{"Silicon_origin2.cif", "Si"}, {"Corundum_hex.cif", "Al2O3"}}, blocks, 2), 0);
  qx::PcrIO pcr(dir.path().string(), "J");
  ASSERT_TRUE(pcr.read_custom_pcr());
  EXPECT_TRUE(*pcr.multipattern);
  EXPECT_EQ(pcr.read_ids(), (std::vector<std::string>{"Si", "Al2O3"}));
  const qxengine::Job job = qxengine::job_from_pcr(pcr);
  const qxengine::PatternSettings& a = job.settings[0];
  EXPECT_EQ(a.job, 0);
  EXPECT_EQ(a.data_file, "a.xy");
  EXPECT_DOUBLE_EQ(a.thmin, 10.0);
  EXPECT_NEAR(a.step, 0.05, 1e-9);
  EXPECT_DOUBLE_EQ(a.thmax, 110.0);
  EXPECT_EQ(job.settings[1].job, 2);
  const auto& anchors = job.model.patterns[0].background.points;
  // At least three anchors are required, otherwise the loop below could pass on an empty list.
  ASSERT_GE(anchors.size(), 3u);
  // At x = 40 the line is at 260 while the data reach 5260, so an anchor that followed the peak
  // would miss the tolerance of 15 by far.
  for (const auto& [x, y] : anchors) EXPECT_NEAR(y, 300 - x, 15) << x;  // under the peak at 40 too
  EXPECT_DOUBLE_EQ(job.model.patterns[0].inst.lambda1, 1.54059);

  // The engine runs the converted job end to end.
  std::ostringstream log;
  EXPECT_EQ(qxengine::run_qx2k({dir.file("J.pcr")}, log), 0) << log.str();
  // Names from both patterns and both phases, so a run that stopped after the first of either is
  // noticed.
  for (const char* f : {"J.sum", "J_1.prf", "J_2.prf", "J1_1.mic", "J2_2.sub"})
    EXPECT_TRUE(dir.exists(f)) << f;
}

TEST(Morvik, FailuresNameTheFileAndWriteNoControlFile) {
  // In each case the text is what the message must contain: the file name, the missing item, or
  // the line and the CIF tag at fault.
  const struct {
    const char* name;
    std::string fixture;
    const char* text;
  } cases[] = {
      {"missing CIF", "", "Missing.cif"},
      {"CIF without cell", "nocell.cif", "no unit cell"},
      {"cell length written as two values", "Rutile_broken_cell.cif", "line 4: the value of _cell_length_a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qxtest::JobFolder dir;
    std::string log;
    EXPECT_EQ(convert(dir, {{c.fixture, "Missing"}}, kSimulationBlock, 1, &log), 1);
    // rfind with start position 0 can match only at the beginning, so this asks that the log opens
    // with the error.
    EXPECT_EQ(log.rfind(" ERROR:", 0), 0u) << log;
    EXPECT_NE(log.find(c.text), std::string::npos) << log;
    EXPECT_FALSE(dir.exists("J.pcr"));
  }
}

// The irf file is the sole source of the wavelength, geometry and polarisation values checked
// here. Both wavelengths are equal and their ratio is 0, which describes a single line.
TEST(Morvik, ResolutionFileGivesWavelengthsGeometryAndInstrumentalWidths) {
  qxtest::JobFolder dir;
  dir.write("sync.irf",
            "! synchrotron instrument\nJOBT xr\nWAVE 0.825000 0.825000 0.0\nGEOM sync 0.05\n"
            "UVWXY 0.0010 -0.0005 0.0004 0.0020 0.0030\n");
  const std::string block =
      "!         IRF-Type    JobType\nIRF_FILE: sync.irf   1   0\n!         Instrm    Integ. Int.\n"
      "DAT_FILE: simulation\n";
  // Ends the test on failure, since the control file read next would not exist.
  ASSERT_EQ(convert(dir, {{"Silicon_origin2.cif", "Si"}}, block, 1), 0);
  qx::PcrIO pcr(dir.path().string(), "J");
  ASSERT_TRUE(pcr.read_custom_pcr());
  const qxengine::Job job = qxengine::job_from_pcr(pcr);
  const qxengine::PatternSettings& ps = job.settings[0];
  EXPECT_EQ(ps.res, 1);
  EXPECT_EQ(ps.irf_file, "sync.irf");
  const qxengine::Instrument& inst = job.model.patterns[0].inst;
  EXPECT_DOUBLE_EQ(inst.lambda1, 0.825);
  EXPECT_DOUBLE_EQ(inst.ratio, 0.0);
  // The geometry code that corresponds to "GEOM sync"; the number after that word becomes rpolarz.
  EXPECT_EQ(inst.ilo, 3);
  EXPECT_DOUBLE_EQ(inst.rpolarz, 0.05);
  // The engine adds the instrument's widths itself, so the phase starts with a small sample part.
  EXPECT_DOUBLE_EQ(job.model.phases[0].profile[0].u, 0.0);

  std::ostringstream log;
  // Runs in the same folder, where the control file's reference to sync.irf can be resolved.
  ASSERT_EQ(qxengine::run_qx2k({dir.file("J.pcr")}, log), 0) << log.str();
  // The microstructure table shows the instrumental breadth from the resolution file.
  const std::string mic = dir.read("J1.mic");
  EXPECT_NE(mic.find("Beta_inst"), std::string::npos);
  EXPECT_NE(mic.find("Average apparent size"), std::string::npos);
}

// Published files as they come: the structure in a later data block, a name with blanks and no
// quotes, both sites labelled "Label". The structure is read, every repair is named in the output,
// and each site gets a label of its own.
TEST(Morvik, RealCifFilesAreReadLenientlyWithUniqueLabels) {
  // Each case names the repair the log must report and the labels that must result. The structure
  // is the same in all three, so the cell, group and coordinate checks are shared.
  const struct {
    const char* fixture;
    const char* note;
    std::vector<std::string> labels;
  } cases[] = {
      {"Rutile_publication_first.cif",
       "structure from data block 'rutile_structure' (block 2 of 3)",
       {"Ti1", "O1"}},
      {"Rutile_unquoted_name.cif", "line 3: the value of _pd_phase_name holds blanks", {"Ti1", "O1"}},
      {"Rutile_same_labels.cif",
       "site label 'Label' is not unique; the sites are named Ti1, O1",
       {"Ti1", "O1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    qxtest::JobFolder dir;
    std::string log;
    ASSERT_EQ(convert(dir, {{c.fixture, "Rutile"}}, kSimulationBlock, 1, &log), 0) << log;
    // The conversion succeeds in these cases, so the note in the log is the one sign that the
    // input was altered.
    EXPECT_NE(log.find(c.note), std::string::npos) << log;
    qx::PcrIO pcr(dir.path().string(), "J");
    ASSERT_TRUE(pcr.read_custom_pcr());
    EXPECT_EQ(pcr.read_site_labels("Rutile"), c.labels);
    const qxengine::Job job = qxengine::job_from_pcr(pcr);
    const qxengine::Phase& ph = job.model.phases[0];
    EXPECT_EQ(ph.spacegroup, "P 42/m n m");
    EXPECT_DOUBLE_EQ(ph.cell[0], 4.5937);
    EXPECT_DOUBLE_EQ(ph.cell[2], 2.9587);
    // Site 1 is the oxygen. Its x coordinate shows that the sites kept their order and values when
    // they were renamed.
    EXPECT_NEAR(ph.sites[1].x, 0.30479, 1e-5);
  }
}

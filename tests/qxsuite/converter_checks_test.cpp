// The converter refuses cells no crystal has and codes out of range, naming the file and the tag,
// and makes repeated site labels unique in linear time.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>

#include "job_folder.h"
#include "qxsuite/engine/converter.h"
#include "qxsuite/engine/converter_checks.h"

namespace {

// Writes a chain of inputs, J.mvk naming J.buf and J.buf naming Rutile.cif, then runs the
// converter in-process on J.mvk. The exit code is returned, and the converter's output replaces
// whatever `log` held.
int convert(const qxtest::JobFolder& dir, const std::string& cif, const std::string& mvk, std::string& log) {
  dir.write("Rutile.cif", cif);
  dir.write("J.buf", "Rutile.cif\n");
  dir.write("J.mvk", "J.buf\n" + mvk);
  std::ostringstream out;
  const int rc = qxengine::run_morvik({"-file", dir.file("J.mvk"), "-f_stop"}, out);
  log = out.str();
  return rc;
}

// The part of J.mvk after its J.buf line: one pattern, simulated rather than read from data. The
// cases below replace exact substrings of it, so its spacing matters.
const std::string kSimulation =
    "NPATT 1\n!         IRF-Type    JobType\nIRF_FILE:    0   0\n!         Instrm    Integ. Int.\nDAT_FILE: "
    "simulation\n";

TEST(ConverterChecks, ImpossibleCellsAndCodesAreRefusedWithFileAndTag) {
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/Rutile_same_labels.cif", "template.cif");
  const std::string cif = dir.read("template.cif");
  // Swaps the first match of `from` in a copy of the template. If the fixture no longer holds that
  // text, find gives npos and replace throws std::out_of_range, so a case cannot quietly run on an
  // unaltered cell.
  const auto with = [&cif](const std::string& from, const std::string& to) {
    std::string s = cif;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const auto mvk_with = [](const std::string& from, const std::string& to) {
    std::string s = kSimulation;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Each case spoils one input and leaves the other valid. Three angles of 150 each lie between 0
  // and 180, but their sum of 450 exceeds 360, so only a check of the angles together can refuse
  // them.
  const struct {
    const char* name;
    std::string cif, mvk;
    const char* text;
  } cases[] = {
      {"gamma 0", with("_cell_angle_gamma 90", "_cell_angle_gamma 0"), kSimulation,
       "_cell_angle_gamma '0' is not an angle between 0 and 180 degrees"},
      {"gamma 180", with("_cell_angle_gamma 90", "_cell_angle_gamma 180"), kSimulation,
       "_cell_angle_gamma '180'"},
      {"gamma nan", with("_cell_angle_gamma 90", "_cell_angle_gamma nan"), kSimulation,
       "_cell_angle_gamma 'nan'"},
      {"negative length", with("_cell_length_b 4.5937", "_cell_length_b -4.5937"), kSimulation,
       "_cell_length_b '-4.5937' is not a positive length"},
      {"angles that close no cell",
       with("_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90",
            "_cell_angle_alpha 150\n_cell_angle_beta 150\n_cell_angle_gamma 150"),
       kSimulation, "close no cell"},
      {"IRF-Type out of range", cif, mvk_with("IRF_FILE:    0   0", "IRF_FILE:    99999999999   0"),
       "IRF_FILE: the IRF-Type '99999999999' is not a whole number from -9 to 9"},
      {"JobType out of range", cif, mvk_with("IRF_FILE:    0   0", "IRF_FILE:    0   7"), "the JobType '7'"},
      {"NPATT out of range", cif, mvk_with("NPATT 1", "NPATT 1e300"), "NPATT the number of patterns '1e300'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    EXPECT_EQ(convert(dir, c.cif, c.mvk, log), 1) << log;
    EXPECT_NE(log.find(c.text), std::string::npos) << log;
    // The folder is shared by the cases, so a J.pcr left by one would fail the later ones too.
    EXPECT_FALSE(dir.exists("J.pcr"));
  }
}

TEST(ConverterChecks, RepeatedLabelsAreMadeUniqueInLinearTime) {
  std::vector<qxengine::Site> sites(40000);
  for (size_t i = 0; i < sites.size(); ++i) {
    // Odd sites give 20000 times "Same"; even ones cycle, with i = 0, 2, 4, 6 giving O1, O2, O3,
    // O1.
    sites[i].label = i % 2 ? "Same" : "O" + std::to_string(i / 2 % 3 + 1);  // O1..O3 repeat too
    sites[i].type = i % 2 ? "Ti" : "O";
  }
  std::vector<std::string> notes;
  const auto t0 = std::chrono::steady_clock::now();
  qxengine::make_labels_unique(sites, "big.cif", notes);
  // Comparing every pair of 40000 labels would take about 800 million comparisons; the limit is
  // there to catch such quadratic growth.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  std::set<std::string> labels;
  for (const qxengine::Site& s : sites) labels.insert(s.label);
  // Equal counts mean that no new name collides with another new name or with a kept label.
  EXPECT_EQ(labels.size(), sites.size());
  // One note for each repeated label: Same, O1, O2 and O3. ASSERT stops the test here, before
  // notes[0] is read from an empty vector.
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_LT(notes[0].size(), 600u);  // the list of new names is cut short
}

}  // namespace

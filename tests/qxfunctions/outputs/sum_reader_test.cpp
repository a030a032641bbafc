// Summary file reader: every marker in single- and multi-pattern jobs, narrower views, misfits.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"

namespace fs = std::filesystem;

namespace {

// Reads summary files against the control file model of the same job and checks the values found.
// The model comes first, because it tells SumIO which phases and patterns to expect.
// parse_all_info returns one flat map from a list of names to a value and its uncertainty, and the
// narrower functions return parts of it by pattern and phase. Content that does not fit gives an
// empty result, while a missing file throws. Most misfits are made by editing the text of a good
// fixture.
const fs::path kSum = fs::path(KALVENOR_FIXTURES) / "sum";

std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Without a text, the job's own control file is read; with one, that text is used in its place. A
// model that does not read throws at once, so a fixture fault is not mistaken for a summary fault.
qx::PcrIO model(const std::string& job, const std::string& text = {}) {
  qx::PcrIO pcr((kSum / job).string(), job);
  const bool ok = text.empty() ? pcr.read_custom_pcr() : pcr.read_custom_pcr_text(text);
  if (!ok) throw std::runtime_error("control file fixture does not read");
  return pcr;
}

// Replaces the first match and throws if there is none. Otherwise a changed fixture would leave
// the text intact and a misfit case would test nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("fixture text not found: " + from);
  return text.replace(at, from.size(), to);
}

// A key runs from general to specific, for example pattern, quantity, phase. Sigma is 0.0 where no
// uncertainty is expected.
struct Expect {
  qx::SumKey key;
  double value;
  double sigma;
};

void check(const qx::SumResults& r, const std::vector<Expect>& cases) {
  for (const Expect& e : cases) {
    std::string name;
    for (const std::string& k : e.key) name += k + "|";
    const auto it = r.find(e.key);
    // The assertion must come before the iterator is used. It leaves this function alone, so later
    // entries are skipped while the calling test goes on.
    ASSERT_NE(it, r.end()) << name;
    EXPECT_NEAR(it->second.first, e.value, 1e-12) << name;
    EXPECT_NEAR(it->second.second, e.sigma, 1e-12) << name;
  }
}

TEST(SumReader, SinglePatternJobReadsEveryConstantWavelengthMarker) {
  const qx::PcrIO pcr = model("J");
  // No job name is passed, so it is taken from the last folder of the path.
  const qx::SumIO sum((kSum / "J").string());  // the job identifier is the folder's name
  EXPECT_EQ(sum.jobid, "J");
  const qx::SumResults r = sum.parse_all_info(pcr);
  ASSERT_FALSE(r.empty());
  // Site values do not depend on a pattern and have their own first key. A job with one pattern
  // still uses "Pattern 0" for the rest.
  for (const auto& [key, value] : r) EXPECT_TRUE(key[0] == "Sites" || key[0] == "Pattern 0") << key[0];
  // Uncertainties come in two forms. For a site, "0.35530(   12)" counts in units of the last
  // decimal: 12 times 0.00001 is 0.00012. For a weight fraction, "37.60( 0.81)" gives the value
  // 0.81 as it stands.
  check(r, {
               {{"Sites", "pos_z", "Fe2O3", "Fe1"}, 0.3553, 0.00012},
               {{"Sites", "b_iso", "Fe2O3", "Fe1"}, 0.33, 0.021},
               {{"Sites", "occupations", "Fe2O3", "Fe1"}, 0.33333, 0.0},
               {{"Sites", "pos_x", "Fe2O3", "O1"}, 0.3059, 0.00045},
               {{"Sites", "b_iso", "Silicon", "Si"}, 0.489, 0.012},
               {{"Pattern 0", "scale_factors", "Fe2O3"}, 0.123456e-2, 0.123e-4},
               {{"Pattern 0", "boverall", "Fe2O3"}, 0.12, 0.01},
               {{"Pattern 0", "boverall", "Silicon"}, 0.0, 0.0},
               {{"Pattern 0", "u_strain", "Fe2O3"}, 0.01, 0.0005},
               {{"Pattern 0", "v", "Fe2O3"}, -0.005, 0.0004},
               {{"Pattern 0", "cell_c", "Fe2O3"}, 13.748901, 0.000456},
               {{"Pattern 0", "cell_gamma", "Fe2O3"}, 120.0, 0.0},
               {{"Pattern 0", "cell_a", "Silicon"}, 5.430912, 0.000021},
               {{"Pattern 0", "asym1", "Fe2O3"}, 0.01, 0.001},
               {{"Pattern 0", "asym4", "Fe2O3"}, 0.04, 0.004},
               {{"Pattern 0", "x_strain", "Fe2O3"}, 0.001, 0.0001},
               {{"Pattern 0", "y_size", "Fe2O3"}, 0.05, 0.005},
               {{"Pattern 0", "g_size", "Fe2O3"}, 0.002, 0.0002},
               {{"Pattern 0", "phzero", "Fe2O3"}, 0.001, 0.0001},
               {{"Pattern 0", "phsysin", "Fe2O3"}, 0.003, 0.0003},
               {{"Pattern 0", "y00", "Fe2O3"}, 0.1, 0.01},
               {{"Pattern 0", "y43-", "Fe2O3"}, 0.04, 0.004},
               {{"Pattern 0", "y66+", "Fe2O3"}, 0.07, 0.007},
               {{"Pattern 0", "s112", "Fe2O3"}, 0.001, 0.0001},
               {{"Pattern 0", "lorentzstr", "Fe2O3"}, 0.2, 0.02},
               {{"Pattern 0", "k00", "Silicon"}, 1.1, 0.11},
               {{"Pattern 0", "k81", "Silicon"}, 0.15, 0.015},
               {{"Pattern 0", "s220", "Silicon"}, 0.003, 0.0003},
               {{"Pattern 0", "zero"}, 0.0123, 0.0005},
               {{"Pattern 0", "sysin"}, 0.0, 0.0},
               {{"Pattern 0", "Rp"}, 12.5, 0.0},
               {{"Pattern 0", "Rwp"}, 14.2, 0.0},
               {{"Pattern 0", "Rexp"}, 9.63, 0.0},
               {{"Pattern 0", "Chi2"}, 2.18, 0.0},
               {{"Pattern 0", "R-factor", "Silicon"}, 5.12, 0.0},
               {{"Pattern 0", "cell_vol", "Silicon"}, 162.147, 0.012},
               {{"Pattern 0", "weight_fractions", "Silicon"}, 37.6, 0.81},
               {{"Pattern 0", "weight_fractions", "Fe2O3"}, 62.4, 0.81},
           });
  EXPECT_EQ(r.count({"Pattern 0", "y00", "Silicon"}), 0u);  // cubic classes use k-harmonics
}

// The three patterns share one summary file, so the same quantity must end up under the right
// pattern key. Pattern 2 is the time-of-flight bank, with its own names for width and shape terms.
TEST(SumReader, MultiPatternJobKeysEachPatternAndReadsTimeOfFlightMarkers) {
  const qx::PcrIO pcr = model("M");
  const qx::SumIO sum((kSum / "M").string(), "M");
  const qx::SumResults r = sum.parse_all_info(pcr);
  ASSERT_FALSE(r.empty());
  // Terms that are zero in the file, such as "alpha0" and "ddt1d", must still be present in the
  // map.
  check(r, {
               {{"Pattern 1", "scale_factors", "Silicon"}, 0.004, 0.00004},
               {{"Pattern 2", "cell_c", "Fe2O3"}, 13.7489, 0.0006},
               {{"Pattern 0", "s112", "Fe2O3"}, 0.001, 0.0001},
               {{"Pattern 2", "sigma-2", "Fe2O3"}, 1.2, 0.1},
               {{"Pattern 2", "sigma-0", "Silicon"}, 3.0, 0.3},
               {{"Pattern 2", "sigma-q", "Fe2O3"}, 0.4, 0.04},
               {{"Pattern 2", "iso-gstrain", "Fe2O3"}, 0.5, 0.05},
               {{"Pattern 2", "iso-gsize", "Fe2O3"}, 0.6, 0.06},
               {{"Pattern 2", "gamma-1", "Fe2O3"}, 1.5, 0.15},
               {{"Pattern 2", "iso-lorstrain", "Fe2O3"}, 0.7, 0.07},
               {{"Pattern 2", "iso-lorsize", "Fe2O3"}, 0.8, 0.08},
               {{"Pattern 2", "alpha0", "Fe2O3"}, 0.0, 0.0},
               {{"Pattern 2", "beta0", "Fe2O3"}, 0.03, 0.003},
               {{"Pattern 2", "alpha1", "Fe2O3"}, 0.3, 0.03},
               {{"Pattern 2", "beta1", "Fe2O3"}, 0.005, 0.0005},
               {{"Pattern 2", "betaq", "Fe2O3"}, 0.0, 0.0},
               {{"Pattern 1", "zero"}, 0.02, 0.0005},
               {{"Pattern 2", "ddt1"}, 6000.123, 0.45},
               {{"Pattern 2", "ddt2"}, -1.5, 0.01},
               {{"Pattern 2", "ddt1d"}, 0.0, 0.0},
               {{"Pattern 2", "weight_fractions", "Fe2O3"}, 63.0, 0.81},
           });

  // The narrower functions key by the pattern number itself, from 0, and drop the uncertainty.
  EXPECT_EQ(sum.parse_rwp(pcr), (std::map<int, double>{{0, 13.0}, {1, 14.0}, {2, 15.0}}));
  EXPECT_EQ(sum.parse_chi2(pcr), (std::map<int, double>{{0, 2.5}, {1, 3.5}, {2, 4.5}}));
  // The list of phases is a filter: Fe2O3 was not asked for, so it does not appear in these maps.
  EXPECT_EQ(sum.parse_volume_fractions(pcr, {"Silicon"}),
            (qx::SumByPhase{{0, {{"Silicon", 39.0}}}, {1, {{"Silicon", 38.0}}}, {2, {{"Silicon", 37.0}}}}));
  EXPECT_EQ(sum.parse_r_bragg(pcr, {"Fe2O3", "Silicon"}).at(2),
            (std::map<std::string, double>{{"Fe2O3", 6.0}, {"Silicon", 8.0}}));
  const auto cells = sum.parse_cell_params(pcr, {"Fe2O3"});
  ASSERT_EQ(cells.size(), 3u);
  // One phase was asked for, and its six cell values are grouped under the phase name in each
  // pattern.
  EXPECT_EQ(cells.at(1).size(), 1u);
  EXPECT_EQ(cells.at(1).at("Fe2O3"), (std::map<std::string, double>{{"cell_a", 5.0356},
                                                                    {"cell_b", 5.0356},
                                                                    {"cell_c", 13.7489},
                                                                    {"cell_alpha", 90.0},
                                                                    {"cell_beta", 90.0},
                                                                    {"cell_gamma", 120.0}}));
}

TEST(SumReader, AnythingThatDoesNotFitGivesAnEmptyResult) {
  const std::string text = slurp(kSum / "J" / "J.sum");
  const qx::PcrIO pcr = model("J");
  // The unchanged text must parse first. Without this check, the empty results below could come
  // from a fault in the fixture itself.
  ASSERT_FALSE(qx::SumIO::parse_text(text, pcr).empty());
  // Keeps 30 characters from the start of the marker, so the block is opened but its numbers are
  // missing.
  const std::string cut = text.substr(0, text.find("=> Cell parameters") + 30);
  std::string no_header = text;
  // The marker is 39 characters long, and one more is removed after it. Values that follow then
  // have no pattern to belong to.
  no_header.erase(no_header.find(" ==> PROFILE PARAMETERS FOR PATTERN#  1"), 40);
  // One edit per case, so each empty result has one cause. The model holds two phases, which makes
  // phase numbers 3 and 5 impossible. A single bad value empties the whole result, including
  // blocks read before it.
  const std::pair<const char*, std::string> cases[] = {
      {"site value without uncertainty", replaced(text, "0.35530(   12)", "0.35530")},
      {"uncertainty that is not an integer", replaced(text, "0.35530(   12)", "0.35530( 1.2)")},
      {"Bragg phase beyond the model",
       replaced(text, "=> Phase:  2     Silicon", "=> Phase:  3     Silicon")},
      {"phase header beyond the model", replaced(text, "=> Phase No.  2 Silicon", "=> Phase No.  5 Silicon")},
      {"word in a number column", replaced(text, "13.748901   0.000456", "13.748901   x0.000456")},
      {"file ends inside a block", cut},
      {"profile value before any pattern header", no_header},
      {"size block too short", replaced(text, "     0.070    0.007\n", "\n")},
      {"R-factor line without a fraction", replaced(text, "Fract(%):   37.60( 0.81)", "")},
  };
  for (const auto& [what, variant] : cases) EXPECT_TRUE(qx::SumIO::parse_text(variant, pcr).empty()) << what;
}

TEST(SumReader, RhombohedralCellAllowsStrainButNotSizeHarmonics) {
  std::string pcr_text = slurp(kSum / "J" / "J.pcr");
  // Three equal edges and three equal angles of 55.28 describe the cell on rhombohedral axes in
  // place of hexagonal ones. The space group and the rest of the control file stay the same.
  pcr_text =
      replaced(pcr_text, "   5.035600   5.035600  13.748900  90.000000  90.000000 120.000000   #Cell Info",
               "   5.427000   5.427000   5.427000  55.280000  55.280000  55.280000   #Cell Info");
  const qx::PcrIO pcr = model("J", pcr_text);
  const std::string text = slurp(kSum / "J" / "J.sum");
  // The summary still has a block of size harmonics, which this cell does not allow, so nothing is
  // returned.
  EXPECT_TRUE(qx::SumIO::parse_text(text, pcr).empty());

  const std::size_t from = text.find(" => Spherical Harmonics coeff.(size):");
  const std::size_t to = text.find(" => Generalized S_HKL");
  std::string strain_only = text;
  // Cuts from the size marker up to the strain marker, which stays in place together with its
  // block.
  strain_only.erase(from, to - from);
  // This cell needs four strain terms where the hexagonal one had three. Both rows must grow, the
  // values and the uncertainties below them.
  strain_only =
      replaced(strain_only, "     0.00500    0.00000    0.00100\n     0.00050    0.00000    0.00010",
               "     0.00500    0.00000    0.00100   0.00200\n     0.00050    0.00000    0.00010   0.00020");
  const qx::SumResults r = qx::SumIO::parse_text(strain_only, pcr);
  ASSERT_FALSE(r.empty());
  // The added fourth column is read as "s211", with 0.002 from the upper row and 0.0002 from the
  // lower.
  check(r, {{{"Pattern 0", "s211", "Fe2O3"}, 0.002, 0.0002}});
}

TEST(SumReader, NarrowViewsAreEmptyWhenTheFileDoesNotFitAndMissingFileThrows) {
  // The process number goes into the parent folder, because the last folder has to be "J" for the
  // job name to be derived from it.
  const fs::path dir = fs::temp_directory_path() / ("kalvenor_sum_" + std::to_string(::getpid())) / "J";
  fs::create_directories(dir);
  // The Rwp value becomes a word, and the rest of the file stays good.
  std::ofstream(dir / "J.sum") << replaced(slurp(kSum / "J" / "J.sum"), "Rwp:   14.20", "Rwp:   n/a");
  // The model still comes from the fixtures, as the temporary folder holds no control file.
  const qx::PcrIO pcr = model("J");
  // The slash at the end must not lead to an empty job name.
  const qx::SumIO sum(dir.string() + "/");
  EXPECT_EQ(sum.jobid, "J");
  EXPECT_TRUE(sum.parse_all_info(pcr).empty());
  EXPECT_TRUE(sum.parse_rwp(pcr).empty());
  // Fractions and cell values are intact in the file, yet these views are empty too: one misfit
  // anywhere voids them all.
  EXPECT_TRUE(sum.parse_volume_fractions(pcr, {"Fe2O3"}).empty());
  EXPECT_TRUE(sum.parse_cell_params(pcr, {"Fe2O3"}).empty());
  fs::remove_all(dir.parent_path());
  // The same object now throws, so it reads the file anew on this call and does not keep earlier
  // content. Callers can tell a missing file from one that does not fit.
  EXPECT_THROW(sum.parse_all_info(pcr), fs::filesystem_error);
}

}  // namespace

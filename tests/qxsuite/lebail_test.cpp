// Profile matching: intensities extracted from noisy data, intensities from reflection lists, and
// the engine program's answers to profile-matching control files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>
#include <tuple>

#include "job_folder.h"
#include "model_fixtures.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/converter.h"
#include "qxsuite/engine/figures.h"
#include "qxsuite/engine/lebail.h"
#include "run_program.h"

namespace {

using qxengine::Model;
using qxengine::Pattern;
using qxengine::PatternCalc;

// Poisson counts of `mean` (seeded), with weights 1/max(y, 1).
void observe(Pattern& pat, const std::vector<double>& mean, unsigned seed) {
  // A fixed seed gives the same counts on each run, so the tolerances of the tests do not depend
  // on luck.
  std::mt19937 rng(seed);
  pat.yobs.clear();
  pat.weight.clear();
  for (double m : mean) {
    // The distribution needs a mean above zero; the floor of 1e-9 makes a zero mean draw
    // practically nothing but zeros.
    std::poisson_distribution<long> draw(std::max(m, 1e-9));
    const double y = static_cast<double>(draw(rng));
    pat.yobs.push_back(y);
    // The variance of a count equals its mean, estimated here by the count itself: 400 counts
    // weigh 1/400. A count of 0 weighs 1 instead of dividing by zero.
    pat.weight.push_back(1.0 / std::max(y, 1.0));
  }
}

// A laboratory pattern of the phases with a flat background of 40 counts and peaks of about
// `peak` counts, observed with Poisson noise.
Model noisy_model(std::vector<qxengine::Phase> phases, double lo, double hi, size_t n, double peak,
                  unsigned seed) {
  Model m;
  for (qxengine::Phase& phase : phases) qxtest::lab_profile(phase.profile[0]);
  m.phases = phases;
  m.patterns.push_back(qxtest::lab_pattern(lo, hi, n, true));
  m.patterns[0].background.kind = qxengine::Background::Kind::Points;
  m.patterns[0].background.points = {{lo, 40.0}, {hi, 40.0}};
  // The first calculation serves to measure the peak height at the scales given; the second, after
  // rescaling, provides the means for the noise.
  PatternCalc c = qxengine::calculate_pattern(m, 0);
  const double top = *std::max_element(c.ycalc.begin(), c.ycalc.end()) - 40.0;
  // One factor for all phases keeps their proportions. With `top` at 200 and `peak` at 8000 each
  // scale grows 40 times, while the background stays at 40.
  for (qxengine::Phase& phase : m.phases) phase.profile[0].scale *= peak / top;
  c = qxengine::calculate_pattern(m, 0);
  observe(m.patterns[0], c.ycalc, seed);
  return m;
}

// The same model with its first phase without structure, in profile matching `jbt`.
Model without_structure(Model m, int jbt) {
  m.phases[0].sites.clear();
  m.phases[0].jbt = jbt;
  // The extracted intensities take up the scale, so it can be set to 1; they then agree with the
  // true ones up to a common factor. With a reflection list the caller has to put the true scale
  // back.
  m.phases[0].profile[0].scale = 1.0;
  return m;
}

// Relative distance of Rwp from Rexp, the value that noise alone would give: 11 against 10 is 0.1.
// The absolute value makes a fit closer than the noise allows count as a gap too.
double fit_gap(const Model& m) {
  const qxengine::RFactors r =
      qxengine::profile_r_factors(m.patterns[0], qxengine::calculate_pattern(m, 0), 0);
  return std::abs(r.rwp - r.rexp) / r.rexp;
}

TEST(ProfileMatching, ExtractionFitsNoisyDataWithoutAStructure) {
  const Model truth = noisy_model({qxtest::corundum()}, 15, 110, 4751, 8000, 11);
  const PatternCalc true_calc = qxengine::calculate_pattern(truth, 0);
  Model m = without_structure(truth, 2);
  // Works on the model in place, so the calculations that follow use the extracted intensities;
  // the return value is the number of rounds it took.
  const int rounds = qxengine::settle_intensities(m);
  EXPECT_LT(rounds, 60);
  EXPECT_LT(fit_gap(m), 0.10);
  const PatternCalc calc = qxengine::calculate_pattern(m, 0);

  // Well separated strong reflections get the true intensities up to one common factor.
  const auto& truth_refl = true_calc.phases[0].reflections;
  const auto& refl = calc.phases[0].reflections;
  // The two lists are compared by position below, which needs equal lengths.
  ASSERT_EQ(truth_refl.size(), refl.size());
  double strongest = 0;
  for (const auto& t : truth_refl) strongest = std::max(strongest, t.intensity);
  std::vector<double> ratios;
  for (size_t k = 0; k < refl.size(); ++k) {
    // A reflection counts as alone when it has more than 5 % of the strongest intensity and no
    // neighbour within 0.6 degrees. Overlapping ones are left out because the data do not settle
    // how their sum is shared.
    bool alone = truth_refl[k].intensity > 0.05 * strongest;
    // The search ends at the first close neighbour and does not start for a weak reflection; j ==
    // k passes so that a reflection does not exclude itself.
    for (size_t j = 0; j < refl.size() && alone; ++j)
      alone = j == k || std::abs(refl[j].two_theta - refl[k].two_theta) > 0.6;
    if (alone) ratios.push_back(refl[k].intensity / truth_refl[k].intensity);
  }
  ASSERT_GE(ratios.size(), 5u);
  std::sort(ratios.begin(), ratios.end());
  // The median stands for the common factor, since one bad ratio would shift a mean. The check for
  // at least five ratios comes first, so the list is not empty.
  const double median = ratios[ratios.size() / 2];
  for (double q : ratios) EXPECT_NEAR(q / median, 1.0, 0.03);
}

TEST(ProfileMatching, ExtractionBesideAPhaseWithAStructure) {
  // Corundum extracted, silicon calculated from its structure at its known scale.
  const Model truth = noisy_model({qxtest::corundum(), qxtest::silicon()}, 15, 110, 4751, 8000, 17);
  // Only the first phase, corundum, loses its sites; silicon stays at index 1 with its structure
  // and scale.
  Model m = without_structure(truth, 2);
  qxengine::settle_intensities(m);
  EXPECT_LT(fit_gap(m), 0.10);
  // Extraction must not give intensities to the phase that is calculated from its structure.
  EXPECT_TRUE(m.phases[1].given_intensities.empty());
}

TEST(ProfileMatching, ReflectionListReproducesTheStructurePattern) {
  Model truth = noisy_model({qxtest::corundum()}, 15, 110, 4751, 8000, 5);
  truth.phases[0].profile[0].pref1 = 0.85;  // preferred orientation still applies to list intensities
  // A list holds one intensity per reflection; f' and f'' would make Kalpha2's differ slightly.
  truth.phases[0].anomalous = false;
  const PatternCalc want = qxengine::calculate_pattern(truth, 0);
  // The list: multiplicity x |F|^2 of each reflection, written as itself, its Friedel mate or its
  // image under the threefold axis in turn, and the strongest one left out.
  const auto& refl = want.phases[0].reflections;
  size_t strongest = 0;
  for (size_t k = 0; k < refl.size(); ++k)
    if (refl[k].intensity > refl[strongest].intensity) strongest = k;
  std::string list = "! corundum, calculated\n\n# h k l mult intensity\n";
  for (size_t k = 0; k < refl.size(); ++k) {
    if (k == strongest) continue;
    int h = refl[k].h, kk = refl[k].k, l = refl[k].l;
    if (k % 3 == 1) h = -h, kk = -kk, l = -l;
    if (k % 3 == 2) std::tie(h, kk) = std::make_pair(kk, -h - kk);
    char line[160];
    std::snprintf(line, sizeof line, "%d %d %d %d %.17g\n", h, kk, l, refl[k].mult,
                  refl[k].mult * refl[k].f2);
    list += line;
  }
  qxtest::JobFolder dir;
  dir.write("J1.hkl", list);
  Model m = without_structure(truth, 3);
  m.phases[0].profile[0].scale = truth.phases[0].profile[0].scale;
  qxengine::read_reflection_lists(dir.path().string(), "J", false, m);
  const PatternCalc got = qxengine::calculate_pattern(m, 0);
  ASSERT_EQ(got.phases[0].reflections.size(), refl.size() - 1);
  for (const auto& r : got.phases[0].reflections)
    EXPECT_FALSE(r.h == refl[strongest].h && r.k == refl[strongest].k && r.l == refl[strongest].l);
  // Put the missing peak back by hand: then every point agrees.
  std::vector<double> y = got.ycalc;
  qxengine::for_each_peak_point(truth.patterns[0], truth.phases[0].profile[0], refl[strongest],
                                [&y](size_t i, double v) { y[i] += v; });
  for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], want.ycalc[i], 1e-9 * want.ycalc[i]) << i;
}

TEST(ProfileMatching, ReflectionListFaults) {
  qxtest::JobFolder dir;
  const struct {
    const char* text;
    const char* error;  // empty when the list reads
  } cases[] = {
      {"1 1 1 8 10.5\n\n! note\n# note\n  2 0 0 6 3e2\n", ""},
      {"\xEF\xBB\xBF# list\r\n1\t1 1 8.0 10.5\r\n2 0 0 6 300\r\n", ""},
      {"1 1 1 8 10.5\n1 1 x 8 1\n", "ERROR: bad reflection list L.hkl line 2"},
      {"1 1 1 8\n", "ERROR: bad reflection list L.hkl line 1"},
      {"1 1 1 8 1 7\n", "ERROR: bad reflection list L.hkl line 1"},
      {"1 1 1.5 8 1\n", "ERROR: bad reflection list L.hkl line 1"},
      {"1 1 1 0 1\n", "ERROR: bad reflection list L.hkl line 1"},
      {"1 1 1 8 -1\n", "ERROR: bad reflection list L.hkl line 1"},
      {"0 0 0 1 1\n", "ERROR: bad reflection list L.hkl line 1"},
      {"1 1 1 8 1\n\n1 1 1 8 2\n", "ERROR: bad reflection list L.hkl line 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    dir.write("L.hkl", c.text);
    try {
      const qxengine::IntensityMap list = qxengine::read_reflection_list(dir.file("L.hkl"), "L.hkl");
      // Reached when the list reads. A case that should have failed is caught here by its
      // non-empty error text, and a good list that throws is caught by the comparison in the
      // handler.
      EXPECT_STREQ(c.error, "");
      EXPECT_EQ(list.size(), 2u);
      EXPECT_DOUBLE_EQ(list.at({2, 0, 0}), 300.0);
    } catch (const qxengine::EngineError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  EXPECT_THROW(qxengine::read_reflection_list(dir.file("none.hkl")), qxengine::EngineError);
  EXPECT_EQ(qxengine::reflection_list_name("J", 0, 0, false), "J1.hkl");
  // The phase index is written counting from one and the pattern index from zero, so 1 and 2 give
  // J2_2. Without the last argument the pattern is left out of the name.
  EXPECT_EQ(qxengine::reflection_list_name("J", 1, 2, true), "J2_2.hkl");
}

// ---- The engine program on control files ----

using qxtest::run_qx2k;

// The silicon control file with the phase's Jbt and Irf set, as a calculation (job 2) or with data (job 0).
std::string silicon_pcr(const qxtest::JobFolder& dir, const std::string& jbt_irf, bool with_data) {
  // Copies the fixture again on each call, so the edits start from the unchanged file. The edited
  // text is only returned; the caller has to write it to J.pcr.
  dir.copy_fixture("engine/si_sim.pcr", "J.pcr");
  std::string pcr = dir.read("J.pcr");
  const std::string flags = "1.0   0   0   0";
  // If the fixture lacked this text, find would give npos and replace would throw, so a changed
  // fixture does not go unnoticed.
  pcr.replace(pcr.find(flags), flags.size(), "1.0   " + jbt_irf + "   0");
  // 13 is the length of the searched text with its line break; just the job number changes, from 2
  // to 0.
  if (with_data) pcr.replace(pcr.find("\n   2   7   1"), 13, "\n   0   7   1");
  return pcr;
}

TEST(ProfileMatchingProgram, RefusesWhatItCannotRun) {
  qxtest::JobFolder dir;
  const struct {
    const char* name;
    const char* jbt_irf;
    const char* list;  // J1.hkl, none when null
    const char* text;
  } cases[] = {
      {"list missing", "3   2", nullptr, "ERROR: the reflection list J1.hkl does not exist"},
      {"bad list line", "3   2", "# list\n1 1 1 8 100\n2 2 x 12 50\n",
       "ERROR: bad reflection list J1.hkl line 3"},
      {"Jbt 3 without a list", "3   0", "1 1 1 8 100\n", "not supported"},
      {"Irf 2 with Jbt 2", "2   2", "1 1 1 8 100\n", "not supported"},
      {"Irf 1", "0   1", nullptr, "not supported"},
      {"Jbt 4", "4   0", nullptr, "not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the list of the case before, so a case with a null list really runs without one.
    std::filesystem::remove(dir.path() / "J1.hkl");
    if (c.list) dir.write("J1.hkl", c.list);
    dir.write("J.pcr", silicon_pcr(dir, c.jbt_irf, false));
    EXPECT_EQ(run_qx2k(dir, {"J.pcr"}), 1);
    const std::string out = dir.read("out.txt");
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    // A refused run must not also report a normal end.
    EXPECT_EQ(out.find("finished normally"), std::string::npos);
  }
  // A list with one reflection: the calculation shows that peak alone.
  dir.write("J1.hkl", "1 1 1 8 100\n");
  dir.write("J.pcr", silicon_pcr(dir, "3   2", false));
  ASSERT_EQ(run_qx2k(dir, {"J.pcr"}), 0) << dir.read("out.txt");
  EXPECT_NE(dir.read("out.txt").find("reflections     1 "), std::string::npos) << dir.read("out.txt");
}

TEST(ProfileMatchingProgram, ConstantScaleRunMatchesTheObservedProfile) {
  // Noisy silicon data on the control file's grid, with the control file's profile.
  Model truth;
  truth.phases.push_back(qxtest::silicon());
  qxtest::lab_profile(truth.phases[0].profile[0]);
  Pattern pat = qxtest::lab_pattern(10, 120, 5501, true);
  pat.inst.wdt = 10;
  truth.patterns.push_back(pat);
  PatternCalc c = qxengine::calculate_pattern(truth, 0);
  const double top = *std::max_element(c.ycalc.begin(), c.ycalc.end());
  // Scales the pattern so that its highest point is 6000 and then adds the 25 counts of
  // background, giving a maximum of 6025.
  for (double& y : c.ycalc) y = 6000 * y / top + 25;
  observe(truth.patterns[0], c.ycalc, 3);
  qxtest::JobFolder dir;
  std::string data;
  for (size_t i = 0; i < pat.x.size(); ++i)
    data += std::to_string(pat.x[i]) + " " + std::to_string(truth.patterns[0].yobs[i]) + "\n";
  dir.write("si.xy", data);
  // A flat background of 25 counts, as the data were made.
  std::string pcr = silicon_pcr(dir, "2   0", true);
  // The fourth number becomes 3 to match the three background points inserted below; 17 is again
  // the length of the searched text.
  pcr.replace(pcr.find("\n   0   7   1   0"), 17, "\n   0   7   1   3");
  const std::string number = "   0    !Number";
  // Three points at 25 counts from 10 to 120 cover the whole range of the data.
  pcr.insert(pcr.find(number), "   10.0 25.0 0.0\n   60.0 25.0 0.0\n  120.0 25.0 0.0\n");
  dir.write("J.pcr", pcr);
  ASSERT_EQ(run_qx2k(dir, {"J.pcr", "si.xy"}), 0) << dir.read("out.txt");
  const std::string out = dir.read("out.txt");
  std::smatch m;
  // The match refers to the text in `out`, which is therefore a named string that outlives it.
  ASSERT_TRUE(std::regex_search(out, m, std::regex("Rwp ([0-9.]+)  Rexp ([0-9.]+)"))) << out;
  const double rwp = std::stod(m[1]), rexp = std::stod(m[2]);
  EXPECT_LT(std::abs(rwp - rexp) / rexp, 0.10) << out;
}

TEST(ProfileMatchingProgram, MultiPatternListsArePerPattern) {
  // A two-pattern control file from the converter; silicon then set up as the application does
  // for constant relative intensities: no sites, Jbt 3, Irf 2 in every pattern.
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/Silicon_origin2.cif", "Si.cif");
  dir.write("J.buf", "Si.cif\n");
  std::string xy;
  // 4001 points from 20 to 100 in steps of 0.02, with the same file content used for both
  // patterns.
  for (int i = 0; i <= 4000; ++i) xy += std::to_string(20 + 0.02 * i) + " 100\n";
  dir.write("a.xy", xy);
  dir.write("b.xy", xy);
  dir.write("J.mvk",
            "J.buf\nNPATT 2\n!\nIRF_FILE:    0   0\n!\nDAT_FILE: a.xy  10    0\n"
            "!\nIRF_FILE:    0   0\n!\nDAT_FILE: b.xy  10    0\n");
  std::ostringstream log;
  ASSERT_EQ(qxengine::run_morvik({"-file", dir.file("J.mvk"), "-f_stop"}, log), 0) << log.str();
  qx::PcrIO pcr(dir.path().string(), "J");
  // The edits below change what was read into memory; the program sees them once write_pcr_custom
  // has run.
  ASSERT_TRUE(pcr.read_custom_pcr());
  pcr.remove_sites("Si");
  pcr.edit_flags_phase("Si", "jbt", 3);
  // Irf belongs to a pattern and is set for each index, while Jbt above is set once for the phase.
  for (int i = 0; i < 2; ++i) pcr.edit_flags_phase("Si", "irf", 2, i);
  ASSERT_TRUE(pcr.write_pcr_custom());

  // Only the list of the first pattern exists at this point, so the run has to stop and name the
  // missing J1_1.hkl.
  dir.write("J1_0.hkl", "1 1 1 8 100\n");
  EXPECT_EQ(run_qx2k(dir, {"J.pcr"}), 1);
  EXPECT_NE(dir.read("out.txt").find("ERROR: the reflection list J1_1.hkl does not exist"), std::string::npos)
      << dir.read("out.txt");
  dir.write("J1_1.hkl", "2 2 0 12 50\n3 1 1 24 30\n");
  ASSERT_EQ(run_qx2k(dir, {"J.pcr"}), 0) << dir.read("out.txt");
  const std::string out = dir.read("out.txt");
  // Starting one character past the first match finds the second mention of the pattern; npos
  // means there is none.
  const size_t second = out.find("pattern 2:", out.find("pattern 2:") + 1);
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_NE(out.find("reflections     1 "), std::string::npos) << out;
  // Searching from `second` onwards keeps a count printed earlier, for the first pattern, from
  // satisfying this check.
  EXPECT_NE(out.find("reflections     2 ", second), std::string::npos) << out;
}

}  // namespace

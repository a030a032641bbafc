// Structure factors with f' and f'' against a calculation made here with gemmi's own
// structure-factor code, and the cached factors against a fresh calculation after every change.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include <gemmi/fprime.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>

#include "model_fixtures.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/anomalous.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/figures.h"
#include "qxsuite/engine/job.h"
#include "qxsuite/engine/outputs.h"
#include "qxsuite/engine/params.h"

using namespace qxengine;

namespace {

// Zinc oxide (no centre of symmetry: f'' makes h and -h differ), iron (bcc) and the Co3O4
// spinel (origin choice 2, three sites).
Phase zinc_oxide() {
  Phase p;
  p.name = "ZnO";
  p.spacegroup = "P 63 m c";
  p.cell = {3.2498, 3.2498, 5.2066, 90, 90, 120};
  p.sites = {{"Zn", "Zn2+", 1.0 / 3, 2.0 / 3, 0, 0.6, 2.0 / 12, 0, {}},
             {"O", "O2-", 1.0 / 3, 2.0 / 3, 0.3819, 0.8, 2.0 / 12, 0, {}}};
  p.profile.resize(1);
  return p;
}

Phase iron() {
  Phase p;
  p.name = "Fe";
  p.spacegroup = "I m -3 m";
  p.cell = {2.8665, 2.8665, 2.8665, 90, 90, 90};
  p.sites = {{"Fe", "Fe", 0, 0, 0, 0.35, 2.0 / 96, 0, {}}};
  p.profile.resize(1);
  return p;
}

Phase cobalt_spinel() {
  Phase p;
  p.name = "Co3O4";
  p.spacegroup = "F d -3 m";
  p.cell = {8.084, 8.084, 8.084, 90, 90, 90};
  p.sites = {{"Co1", "Co2+", 0.125, 0.125, 0.125, 0.4, 8.0 / 192, 0, {}},
             {"Co2", "Co3+", 0.5, 0.5, 0.5, 0.3, 16.0 / 192, 0, {}},
             {"O", "O2-", 0.2627, 0.2627, 0.2627, 0.6, 32.0 / 192, 0, {}}};
  p.profile.resize(1);
  return p;
}

std::string element(const std::string& type) {
  return type.size() > 1 && std::islower(static_cast<unsigned char>(type[1])) ? type.substr(0, 2)
                                                                              : type.substr(0, 1);
}

// |F|^2, the mean over hkl and -h-k-l, with gemmi: f0 + f' through the addends, i f'' as a second
// sum with f'' as the scattering factor.
double gemmi_f2(const Phase& phase, const std::string& hm, const gemmi::Miller& hkl, double lambda,
                bool anomalous) {
  gemmi::SmallStructure small;
  const auto& c = phase.cell;
  small.cell.set(c[0], c[1], c[2], c[3], c[4], c[5]);
  small.spacegroup_hm = hm;
  small.setup_cell_images();
  for (const Site& s : phase.sites) {
    gemmi::SmallStructure::Site site;
    site.fract = gemmi::Fractional(s.x, s.y, s.z);
    site.occ = s.occ;
    site.u_iso = s.biso / (8 * M_PI * M_PI);
    site.element = gemmi::Element(element(s.type));
    small.sites.push_back(site);
  }
  gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(small.cell);
  const double energy = gemmi::hc() / lambda;
  if (anomalous)
    for (const auto& site : small.sites)
      calc.addends.set(site.element, static_cast<float>(gemmi::cromer_liberman(site.element.atomic_number(),
                                                                               energy, nullptr)));
  double sum = 0;
  for (int sign : {1, -1}) {
    const gemmi::Miller h{{sign * hkl[0], sign * hkl[1], sign * hkl[2]}};
    std::complex<double> f = calc.calculate_sf_from_small_structure(small, h);
    if (anomalous)
      for (const auto& site : small.sites) {
        double fpp = 0;
        gemmi::cromer_liberman(site.element.atomic_number(), energy, &fpp);
        f += std::complex<double>(0, 1) * calc.calculate_sf_from_atom_sf(site.fract, site, h, fpp);
      }
    sum += std::norm(f);
  }
  return 0.5 * sum;
}

std::vector<CalcReflection> reflections(const Phase& phase, double lambda1, double lambda2) {
  Model m;
  m.phases = {phase};
  qxtest::lab_profile(m.phases[0].profile[0]);
  m.patterns = {qxtest::lab_pattern(15, 140, 3000, true)};
  m.patterns[0].inst.lambda1 = lambda1;
  m.patterns[0].inst.lambda2 = lambda2;
  return calculate_pattern(m, 0).phases[0].reflections;
}

}  // namespace

// Cu Kalpha1 and Kalpha2 are each given their own f' and f''; with them switched off the factors
// are those of f0 alone to 1e-10.
TEST(StructureFactors, AgreeWithGemmiWithAndWithoutAnomalousScattering) {
  const struct {
    Phase phase;
    std::string hm;
  } cases[] = {{zinc_oxide(), "P 63 m c"}, {iron(), "I m -3 m"}, {cobalt_spinel(), "F d -3 m:2"}};
  for (const auto& c : cases)
    for (bool anomalous : {true, false}) {
      SCOPED_TRACE(c.phase.name + (anomalous ? " with f', f''" : " f0 alone"));
      Phase phase = c.phase;
      phase.anomalous = anomalous;
      const std::vector<CalcReflection> refl = reflections(phase, 1.54059, 1.54431);
      ASSERT_GT(refl.size(), 5u);
      double strongest = 0;
      for (const CalcReflection& r : refl) strongest = std::max(strongest, r.f2);
      const double tol = anomalous ? 2e-3 : 1e-10;
      for (const CalcReflection& r : refl) {
        const gemmi::Miller h{{r.h, r.k, r.l}};
        const double want1 = gemmi_f2(phase, c.hm, h, 1.54059, anomalous);
        const double want2 = gemmi_f2(phase, c.hm, h, 1.54431, anomalous);
        EXPECT_NEAR(r.f2, want1, tol * want1 + 1e-12 * strongest) << r.h << " " << r.k << " " << r.l;
        EXPECT_NEAR(r.f2_2, want2, tol * want2 + 1e-12 * strongest) << r.h << " " << r.k << " " << r.l;
      }
    }
}

// f' of Zn, Fe and Co under Cu Kalpha lowers the strong lines by several per cent: the fix
// is visible, not lost in rounding.
TEST(StructureFactors, AnomalousScatteringWeakensTheTransitionMetalLines) {
  for (const Phase& base : {zinc_oxide(), iron(), cobalt_spinel()}) {
    SCOPED_TRACE(base.name);
    Phase off = base;
    off.anomalous = false;
    const std::vector<CalcReflection> with = reflections(base, 1.54059, 1.54431);
    const std::vector<CalcReflection> without = reflections(off, 1.54059, 1.54431);
    size_t k = 0;
    for (size_t n = 0; n < with.size(); ++n)
      if (with[n].f2 > with[k].f2) k = n;
    EXPECT_LT(with[k].intensity, 0.97 * without[k].intensity);
    EXPECT_NE(with[k].f2, with[k].f2_2);  // each wavelength its own f'
  }
}

// Outside the wavelengths f' can be calculated for, the form factors are f0 alone and the run
// says so in one line.
TEST(StructureFactors, WavelengthOutsideTheTablesFallsBackToF0WithOneWarning) {
  Model m;
  m.phases = {iron()};
  qxtest::lab_profile(m.phases[0].profile[0]);
  m.patterns = {qxtest::lab_pattern(1, 20, 500, true)};
  m.patterns[0].inst.lambda1 = m.patterns[0].inst.lambda2 = 0.05;
  const std::string warning = anomalous_warning(m);
  EXPECT_NE(warning.find("WARNING: f' and f'' are not known at wavelength 0.05 A"), std::string::npos)
      << warning;
  EXPECT_EQ(warning.find('\n'), std::string::npos);
  const PatternCalc with = calculate_pattern(m, 0);
  m.phases[0].anomalous = false;
  EXPECT_EQ(anomalous_warning(m), "");
  const PatternCalc without = calculate_pattern(m, 0);
  ASSERT_EQ(with.ycalc.size(), without.ycalc.size());
  for (size_t i = 0; i < with.ycalc.size(); ++i) EXPECT_EQ(with.ycalc[i], without.ycalc[i]);
  m.patterns[0].inst.lambda1 = 1.54059;
  m.patterns[0].inst.lambda2 = 1.54431;
  m.phases[0].anomalous = true;
  EXPECT_EQ(anomalous_warning(m), "");
}

// "FIX anomalous" in a phase's commands switches f' and f'' off for that phase; it is no value
// to refine and no unknown word.
TEST(StructureFactors, FixAnomalousIsAPhaseCommand) {
  const struct {
    std::string commands;
    bool fixed;
  } cases[] = {{"FIX anomalous\n", true},
               {"VARY xyz\nFIX biso, Anomalous\n", true},
               {"VARY anomalous\n", false},
               {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    qx::PcrIO pcr;
    qx::PhaseRecord rec;
    rec.set("name", std::string("Fe"));
    if (!c.commands.empty()) rec.set("commands", c.commands);
    pcr.custom_pcr.set("phase0", rec);
    EXPECT_EQ(anomalous_fixed(rec), c.fixed);
    std::vector<Slot> slots;
    EXPECT_TRUE(apply_commands(pcr, slots).empty());
  }
}

// The cache gives what a fresh calculation gives after every kind of change, in sequence.
TEST(StructureFactors, CachedCalculationFollowsEveryChange) {
  Model m;
  m.phases = {zinc_oxide(), qxtest::corundum()};
  m.phases[1].sites[1].n_t = 2;
  m.phases[1].sites[1].beta = {0.004, 0.004, 0.0007, 0.002, 0.0003, 0.0003};
  for (Phase& p : m.phases) qxtest::lab_profile(p.profile[0]);
  m.patterns = {qxtest::lab_pattern(15, 120, 2500, true)};
  const struct {
    const char* what;
    void (*change)(Model&);
  } steps[] = {
      {"start", [](Model&) {}},
      {"atom moved", [](Model& x) { x.phases[0].sites[1].z += 0.01; }},
      {"same again", [](Model&) {}},
      {"displacement", [](Model& x) { x.phases[0].sites[0].biso = 1.1; }},
      {"occupancy", [](Model& x) { x.phases[1].sites[0].occ *= 0.9; }},
      {"betas", [](Model& x) { x.phases[1].sites[1].beta[2] = 0.001; }},
      {"cell", [](Model& x) { x.phases[0].cell[2] *= 1.004; }},
      {"overall B", [](Model& x) { x.phases[1].profile[0].bov = 0.3; }},
      {"wider peaks", [](Model& x) { x.patterns[0].inst.widen = 4; }},
      {"narrow again", [](Model& x) { x.patterns[0].inst.widen = 1; }},
      {"f' off", [](Model& x) { x.phases[0].anomalous = false; }},
      {"site removed", [](Model& x) { x.phases[0].sites.pop_back(); }},
      {"other group", [](Model& x) { x.phases[0].spacegroup = "P 63/m m c"; }},
      {"wavelength", [](Model& x) { x.patterns[0].inst.lambda1 = 1.7890; }},
  };
  CalcCache cache;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.change(m);
    const PatternCalc cached = calculate_pattern(m, 0, &cache);
    const PatternCalc fresh = calculate_pattern(m, 0);
    ASSERT_EQ(cached.ycalc.size(), fresh.ycalc.size());
    for (size_t i = 0; i < fresh.ycalc.size(); ++i)
      ASSERT_NEAR(cached.ycalc[i], fresh.ycalc[i], 1e-12 * std::fabs(fresh.ycalc[i]) + 1e-300) << i;
  }
}

// The summary names the f' and f'' each element was given, at each wavelength, or says they are off.
TEST(StructureFactors, SummaryListsTheDispersionTerms) {
  Job job;
  job.model.phases = {zinc_oxide()};
  qxtest::lab_profile(job.model.phases[0].profile[0]);
  job.model.patterns = {qxtest::lab_pattern(20, 80, 500, true)};
  job.settings.resize(1);
  const auto summary = [&job] {
    const std::vector<PatternCalc> calc = {calculate_pattern(job.model, 0)};
    const std::vector<PatternFigures> figures = {pattern_figures(job, calc, 0, 0)};
    return format_sum(job, "J", calc, figures);
  };
  double fpp = 0;
  const double fp = gemmi::cromer_liberman(30, gemmi::hc() / 1.54059, &fpp);
  char zn[64];
  std::snprintf(zn, sizeof zn, "  Zn %.4f %.4f", fp, fpp);
  const std::string on = summary();
  const size_t at = on.find(" => Anomalous scattering for pattern 1 at 1.54059 A (f', f''):");
  ASSERT_NE(at, std::string::npos) << on;
  EXPECT_EQ(on.substr(at, on.find('\n', at) - at).find(zn) != std::string::npos, true) << on;
  EXPECT_NE(on.find(" => Anomalous scattering for pattern 1 at 1.54431 A"), std::string::npos);
  job.model.phases[0].anomalous = false;
  EXPECT_NE(summary().find(" => Anomalous scattering for pattern 1: off (FIX anomalous), f0 alone"),
            std::string::npos);
}

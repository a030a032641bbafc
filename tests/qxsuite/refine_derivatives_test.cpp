// Derivatives of the calculated pattern against central differences, and the refinement with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "qxsuite/engine/refine_model.h"
#include "refine_fit.h"

namespace {

using qxtest::PatternSpec;
using qxtest::PhaseSpec;

// Two phases on a Kalpha1/Kalpha2 pattern with asymmetry, phase shifts and size/strain models.
struct DerivativeCase {
  qx::PcrIO pcr;
  qxengine::Job job;
  // Each slot points at a value inside job, so a copied DerivativeCase would have slots that still
  // move the original's model. Use the object where it was built.
  std::vector<qxengine::Slot> slots;
  std::vector<qxengine::SlotTie> ties;
  qxengine::ParameterMap map;

  DerivativeCase() {
    PatternSpec pat;
    pat.ratio = 0.5;
    pat.zero = 0.01;
    pat.thmin = 15;
    pat.thmax = 100;
    pat.sycos_code = pat.sysin_code = "1";
    PhaseSpec cor = qxtest::corundum(4.7589, 12.991, 0.02, {0.006, -0.004, 0.004, 0.02, 0.03}, 0.35, 0.35216);
    cor.shift_codes = "1 1 1";
    PhaseSpec si;
    si.scale = 0.004;
    job = qxtest::read_job(qxtest::single_pcr(pat, {cor, si}, 3), pcr);
    qxtest::grid(job);
    auto& pattern = job.model.patterns[0];
    // Set in the model because single_pcr writes both shifts as 0.0.
    pattern.inst.sycos = 0.01;
    pattern.inst.sysin = -0.008;
    // The size and strain models are set after the slots of the file are listed; their slots follow.
    slots = qxengine::enumerate_slots(pcr, job.model);
    // W is left out because it gets its own codes further down. Site values and scales are not
    // tested here.
    const std::vector<std::string> peak_tags = {
        "zero", "sycos", "sysin",  "u",       "v",       "x", "y", "gsz", "lsz",   "asy1", "asy2",
        "asy3", "asy4",  "zeroph", "sycosph", "sysinph", "a", "c", "bov", "pref1", "pref2"};
    for (auto& s : slots) {
      // Drops the codes read from the file, so that only the listed tags are free. Slots of atom
      // sites are passed over with code 0.
      s.code = 0;
      if (s.site >= 0) continue;
      // The loop runs on after a match, so the conditional has to keep a code that is already set.
      for (const std::string& t : peak_tags) s.code = s.tag == t ? 1.0 : s.code;
      // Preferred orientation only where it is on (Pref1 0 switches it off).
      if (s.tag.rfind("pref", 0) == 0 && s.phase != 0) s.code = 0;
    }
    auto& pc = job.model.phases[0].profile[0];
    pc.asym = {0.05, 0.01, 0.03, -0.01};
    pc.gau_siz = 0.002;
    pc.lor_siz = 0.01;
    pc.zero_ph = 0.005;
    pc.bov = 0.2;
    pc.pref1 = 0.9;
    pc.pref2 = 0.1;
    pc.size_model = 19;
    pc.size_coeffs = {{"y00", 300.0}, {"y20", 60.0}};
    auto& ps = job.model.phases[1].profile[0];
    ps.asym = {0.04, 0.0, 0.0, 0.02};
    ps.strain_model = 14;
    ps.strain_coeffs = {{"s400", 0.25}, {"s220", 0.5}};
    ps.lorentz_strain = 0.3;
    // The observed pattern is the calculated one with unit weights, since the test compares
    // columns and fits nothing.
    pattern.yobs = qxengine::calculate_pattern(job.model, 0).ycalc;
    pattern.weight.assign(pattern.yobs.size(), 1.0);

    // One parameter moving both W values, with multipliers 1 and -0.5.
    for (auto& s : slots)
      if (s.tag == "w") s.code = s.phase == 0 ? 31.0 : -30.5;
    // Appends a free slot for a value that the listing above could not contain. The pointer must
    // stay valid, so no coefficient may be added to or removed from the models after this.
    const auto add = [&](int phase, const std::string& tag, double* v) {
      qxengine::Slot s;
      s.tag = tag;
      s.phase = phase;
      s.value = v;
      s.code = 1;
      s.group = qxengine::RelaxGroup::Profile;
      slots.push_back(s);
    };
    for (auto& [name, v] : pc.size_coeffs) add(0, name, &v);
    for (auto& [name, v] : ps.strain_coeffs) add(1, name, &v);
    add(1, "lorentzstr", &ps.lorentz_strain);
    // Ties and map come after the last slot has been added and every code is final. The codes are
    // passed along the ties before the map is built from them.
    ties = qxengine::symmetry_ties(job.model, slots);
    qxengine::pass_tied_codes(slots, ties);
    // Slots whose codes name the same parameter share one entry: 31.0 and -30.5 both mean
    // parameter 3, the second with multiplier -0.5.
    map = qxengine::map_parameters(slots, ties);
  }
};

// Central difference of the calculated patterns for free parameter k with step h.
std::vector<std::vector<double>> central(qxengine::Model& model, std::vector<qxengine::Slot>& slots,
                                         const std::vector<qxengine::SlotTie>& ties,
                                         const std::vector<qxengine::ParameterMap::Use>& uses, double h) {
  // Both steps start from these values, and at() puts them back before it returns, so the model is
  // unchanged afterwards.
  const std::vector<double> saved = qxengine::slot_values(slots);
  const auto at = [&](double step) {
    // Moves all slots of the parameter together, each by its multiplier: a step of h raises the
    // first W by h and lowers the second by h/2.
    for (const auto& u : uses) *slots[u.slot].value += u.mult * step;
    // Carries the step to the tied values, such as b after a. Without it the cell would lose its
    // symmetry and the difference would not be that of the refined parameter.
    qxengine::apply_ties(slots, ties);
    std::vector<std::vector<double>> y;
    for (size_t i = 0; i < model.patterns.size(); ++i)
      y.push_back(qxengine::calculate_pattern(model, i).ycalc);
    qxengine::restore_slot_values(slots, saved);
    return y;
  };
  // The upper pattern is overwritten with the quotient and returned, so the result has one column
  // per pattern.
  std::vector<std::vector<double>> up = at(h), down = at(-h);
  for (size_t i = 0; i < up.size(); ++i)
    for (size_t q = 0; q < up[i].size(); ++q) up[i][q] = (up[i][q] - down[i][q]) / (2 * h);
  return up;
}

// Every column of the least squares against central differences, on every pattern.
void expect_columns_match(qxengine::Model& model, std::vector<qxengine::Slot>& slots,
                          const std::vector<qxengine::SlotTie>& ties, const qxengine::ParameterMap& map) {
  // The order matters: the contributions are computed first, then the derivatives are prepared for
  // all parameters, and only then is each column asked for by its index in map.uses.
  qxengine::Contributions calc(model, slots, ties);
  calc.compute_all();
  calc.prepare_derivatives(map.uses);
  std::vector<std::vector<double>> dy;
  std::vector<bool> touched;
  const std::vector<double> before = qxengine::slot_values(slots);
  for (size_t k = 0; k < map.uses.size(); ++k) {
    // The first slot of the parameter gives the step size and the name in the trace.
    const qxengine::Slot& s = slots[map.uses[k].front().slot];
    calc.derivative(k, dy, touched);
    // A point a peak window edge crosses within the step jumps: two steps tell those points apart
    // (the difference of the two is then of the size of the jump), and they are left out.
    const double h = 1e-5 * std::max(std::fabs(*s.value), 1e-2);
    // The step is 1e-5 of the value, but at least 1e-7: about 4.8e-5 for an edge of 4.7589, and
    // 1e-7 for a shift of -0.008, whose size is below the floor of 0.01.
    const auto ref = central(model, slots, ties, map.uses[k], h);
    // The error of a central difference falls with the square of the step, so the half step is the
    // better estimate and serves as the reference below.
    const auto half = central(model, slots, ties, map.uses[k], h / 2);
    for (size_t i = 0; i < ref.size(); ++i) {
      SCOPED_TRACE(s.tag + " of phase " + std::to_string(s.phase) + " on pattern " + std::to_string(i));
      double rms = 0;
      for (double v : half[i]) rms += v * v;
      // The parameter does not act on this pattern, as with the zero of the other one. The column
      // must then be untouched or all zeros, and the relative checks below, which would divide by
      // zero, are skipped.
      if (rms == 0) {
        EXPECT_TRUE(!touched[i] || std::all_of(dy[i].begin(), dy[i].end(), [](double v) { return v == 0; }));
        continue;
      }
      ASSERT_TRUE(touched[i]);
      rms = std::sqrt(rms / static_cast<double>(half[i].size()));
      double diff = 0, norm = 0;
      size_t jumps = 0;
      for (size_t q = 0; q < ref[i].size(); ++q) {
        // The limit is relative to the size of the column, so strong and weak parameters are
        // judged alike.
        if (std::fabs(ref[i][q] - half[i][q]) > 1e-3 * rms) {
          ++jumps;
          continue;
        }
        diff += (dy[i][q] - half[i][q]) * (dy[i][q] - half[i][q]);
        norm += half[i][q] * half[i][q];
      }
      // Fewer than 2 % of the points may be left out, or the comparison would mean little. A
      // pattern from 15 to 100 in steps of 0.02 has 4251 points, so the count must stay below 85.
      EXPECT_LT(jumps, ref[i].size() / 50);
      // Relative difference over the points kept. If none were left, 0/0 would give NaN and the
      // check would fail rather than pass.
      EXPECT_LT(std::sqrt(diff / norm), 1e-3);
    }
  }
  // The pass leaves the model as it found it.
  EXPECT_EQ(qxengine::slot_values(slots), before);
}

TEST(RefineDerivatives, PeakColumnsAgreeWithCentralDifferences) {
  DerivativeCase dc;
  // A tag that matches no slot is silently ignored above, so a minimum count guards against
  // testing too few columns.
  ASSERT_GE(dc.map.uses.size(), 25u);
  expect_columns_match(dc.job.model, dc.slots, dc.ties, dc.map);
}

TEST(RefineDerivatives, SharedCellColumnsSpanAnXRayAndANeutronPattern) {
  PatternSpec xray, neutron;
  xray.ratio = 0.5;
  neutron.job = 1;
  neutron.lambda1 = neutron.lambda2 = 1.594;
  neutron.thmin = 15;
  neutron.thmax = 150;
  neutron.step = 0.05;
  PhaseSpec si;
  si.scale = 0.004;
  qx::PcrIO pcr;
  qxengine::Job job = qxtest::read_job(qxtest::multi_pcr({xray, neutron}, {si}, 3), pcr);
  qxtest::grid(job);
  // Asymmetry belongs to the phase's profile on one pattern, so it is set for each before that
  // pattern is calculated.
  for (size_t i = 0; i < 2; ++i) {
    auto& pat = job.model.patterns[i];
    job.model.phases[0].profile[i].asym = {0.03, 0.01, 0.0, 0.0};
    pat.yobs = qxengine::calculate_pattern(job.model, i).ycalc;
    pat.weight.assign(pat.yobs.size(), 1.0);
  }
  std::vector<qxengine::Slot> slots = qxengine::enumerate_slots(pcr, job.model);
  // Every slot is given a code here, which also clears those read from the file.
  for (auto& s : slots)
    s.code = s.tag == "a" || s.tag == "zero" || s.tag == "u" || s.tag == "w" || s.tag == "asy1" ? 1.0 : 0.0;
  const auto ties = qxengine::symmetry_ties(job.model, slots);
  qxengine::pass_tied_codes(slots, ties);
  const auto map = qxengine::map_parameters(slots, ties);
  ASSERT_EQ(map.uses.size(), 9u);  // one cell value, four per pattern
  expect_columns_match(job.model, slots, ties, map);
}

TEST(RefineDerivatives, RefinementWithThemRecoversTheModel) {
  PatternSpec pat;
  pat.ratio = 0.5;
  pat.zero = 0.012;
  PatternSpec start_pat = pat;
  start_pat.zero = -0.01;
  start_pat.zero_code = "1";
  // Free although its true value is 0, so the fit has to find that no such shift is there. The
  // same holds for the two asymmetry codes of corundum below.
  start_pat.sycos_code = "1";
  const PhaseSpec cor =
      qxtest::corundum(4.7589, 12.991, 0.02, {0.006, -0.004, 0.004, 0.01, 0.03}, 0.35, 0.35216);
  PhaseSpec si;
  si.scale = 0.004;
  PhaseSpec cor0 =
      qxtest::corundum(4.7569, 12.996, 0.017, {0.0045, -0.0035, 0.0048, 0.015, 0.02}, 0.35, 0.35216);
  cor0.scale_code = "1";
  cor0.uvwxy_codes = "1 1 1 1 1";
  cor0.cell_codes = "1 1 1 0 0 0";
  cor0.profile4_codes = "0 0 1 1 0 0";
  PhaseSpec si0 = si;
  si0.cell = {5.4329, 5.4329, 5.4329, 90, 90, 90};
  si0.scale_code = "1";
  si0.cell_codes = "1 1 1 0 0 0";
  si0.uvwxy_codes = "0 0 1 0 1";
  // The fourth code of a site is that of Biso, which already starts at its true value.
  si0.sites[0].second = "0 0 0 1 0";
  const std::string truth = qxtest::single_pcr(pat, {cor, si}, 0);
  const std::string start = qxtest::single_pcr(start_pat, {cor0, si0}, 12, 0.01);
  // Both fits use the default seed and thus the same counts, which makes their chi2 comparable.
  qxtest::Fit analytic(truth, start), differences(truth, start);
  // Must be set before refine(), which copies the flag into its settings.
  differences.analytic_peaks = false;
  ASSERT_EQ(analytic.refine(), "") << analytic.log;
  ASSERT_EQ(differences.refine(), "") << differences.log;
  // The forward differences of the widths pick up the jumps of points entering the peak windows,
  // and stop short of the minimum; the analytic columns reach it.
  EXPECT_LE(analytic.result.chi2, differences.result.chi2 * (1 + 1e-6));
  const struct {
    const char* tag;
    int phase;
    double expected;
  } cases[] = {{"scale", 0, 0.02},  {"u", 0, 0.006}, {"v", 0, -0.004}, {"w", 0, 0.004},  {"x", 0, 0.01},
               {"y", 0, 0.03},      {"asy1", 0, 0},  {"asy2", 0, 0},   {"a", 0, 4.7589}, {"c", 0, 12.991},
               {"scale", 1, 0.004}, {"w", 1, 0.003}, {"y", 1, 0.02},   {"a", 1, 5.4309}, {"biso", 1, 0.5},
               {"zero", -1, 0.012}, {"sycos", -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " of phase " + std::to_string(c.phase));
    // Biso is the only tag of phase 1 here that begins with b. It belongs to site 0, while the
    // other values are looked up with site -1.
    const auto [v, esd] = analytic.value(c.tag, c.phase, c.phase == 1 && c.tag[0] == 'b' ? 0 : -1);
    // Shows that the value was really refined; with an esd of 0 the next check would also demand
    // exact equality.
    EXPECT_GT(esd, 0);
    EXPECT_LE(std::fabs(v - c.expected), 3 * esd) << v << " +- " << esd;
  }
}

}  // namespace

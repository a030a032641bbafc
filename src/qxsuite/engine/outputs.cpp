/*
 * Turns a finished calculation into report text: a summary for the whole job, a profile listing
 * per pattern, and a reflection table and a calculated curve for each phase that contributes to a
 * pattern. write_outputs drives it: each format function builds one string in memory, which is
 * then written to disk in one call. Uncertainties come from a ValueSigmas built from the
 * refinement and looked up by the address of a value inside the model. The formatters must
 * therefore get the same Model object the slots pointed into, and must pass its members by
 * reference. The calc and figures vectors are indexed by pattern, and their inner lists by phase,
 * without bounds checks.
 */
#include "qxsuite/engine/outputs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "qxsuite/engine/anomalous.h"
#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/microstructure.h"
#include "qxsuite/engine/text_output.h"

namespace qxengine {

namespace {

const char* kRule = " ------------------------------------------------------------------------\n";

// Decimals that show an uncertainty with two significant digits, at least `least`.
int sigma_decimals(double sigma, int least) {
  // The negated comparison also catches NaN, which would pass a plain `sigma <= 0` test and reach
  // the logarithm.
  if (!(sigma > 0) || !std::isfinite(sigma)) return least;
  // For sigma 0.00123 log10 is about -2.9, its floor -3, giving 1 + 3 = 4 decimals, so it prints
  // as 0.0012. `least` raises that when larger, and must not exceed the upper bound 12 that
  // std::clamp is given.
  return std::clamp(1 - static_cast<int>(std::floor(std::log10(sigma))), least, 12);
}

// Value and uncertainty as two columns of `width`, with as many decimals as the uncertainty needs.
std::string columns(double v, double sigma, int decimals, int width = 12) {
  // Value and uncertainty share one decimal count, so the last digits of the two columns have the
  // same weight.
  const int d = sigma_decimals(sigma, decimals);
  return strprintf("%*.*f   %*.*f", width, d, v, width, d, sigma);
}

// Derivatives of the cell volume by the six cell values, times `factor`.
ValueSigmas::Gradient volume_gradient(const Phase& ph, double factor) {
  ValueSigmas::Gradient g;
  for (size_t j = 0; j < 6; ++j) {
    // The step is relative for large values and never below 1e-6: an angle of 90 moves by 9e-5, a
    // length of 0.5 by 1e-6. A value near zero therefore still gets a usable divisor.
    const double h = 1e-6 * std::max(1.0, std::fabs(ph.cell[j]));
    std::array<double, 6> up = ph.cell, down = ph.cell;
    up[j] += h;
    down[j] -= h;
    // Central difference. The address stored is that of the model's own cell value, not of the
    // copies `up` and `down`, because ValueSigmas::derived finds the parameters by that address.
    g.emplace_back(&ph.cell[j], factor * (make_metric(up).volume - make_metric(down).volume) / (2 * h));
  }
  return g;
}

// Derivatives of the weight fraction (percent) of phase p by the scales and cells of the phases of
// one pattern: W_p = 100 x_p / sum x_q with x_q = S_q ZM_q V_q.
ValueSigmas::Gradient fraction_gradient(const Model& m, const PatternCalc& calc, const std::vector<double>& w,
                                        size_t pattern, size_t p) {
  ValueSigmas::Gradient g;
  // Summing the other fractions instead of subtracting from 100 avoids a rounding residue that
  // would give a lone phase a false uncertainty.
  double others = 0;  // 100 - W_p, exactly 0 for a single phase
  for (size_t q = 0; q < w.size(); ++q)
    if (q != p) others += w[q];
  for (size_t q = 0; q < m.phases.size(); ++q) {
    const Phase& ph = m.phases[q];
    // The size test must come first, since a phase may have fewer profiles than there are
    // patterns. A phase with zero weight would only add zero slopes.
    if (pattern >= ph.profile.size() || !ph.profile[pattern].contributes || !(w[q] > 0)) continue;
    // With fractions 70 and 30 and p the first phase, the slopes are 30 * 70 / 100 = 21 for its
    // own x and -70 * 30 / 100 = -21 for the other. They cancel, as scaling every phase alike
    // leaves the fractions unchanged.
    const double dlnx = (p == q ? others : -w[p]) * w[q] / 100;  // dW_p / d ln x_q
    const double s = ph.profile[pattern].scale, v = calc.phases[q].volume;
    // d ln x / dS = 1 / S, and below d ln x / dV = 1 / V. ZM counts as a constant, so refined
    // occupancies do not enter this uncertainty.
    if (s != 0) g.emplace_back(&ph.profile[pattern].scale, dlnx / s);
    if (v > 0)
      for (const auto& term : volume_gradient(ph, dlnx / v)) g.push_back(term);
  }
  return g;
}

// Appends the block of one phase on one pattern. `ph` and `prof` must be the model's own objects,
// as the uncertainties are looked up by the addresses of their members.
void append_phase_profile(std::string& out, const Phase& ph, const PhaseProfile& prof, size_t pattern,
                          const ValueSigmas& sig) {
  // The parameter has to stay a reference: taken by value, `v` would have the address of a local
  // copy and every uncertainty would print as 0.
  const auto col = [&sig](const double& v) { return columns(v, sig(v), 6); };
  out += strprintf(" => PROFILE PARAMETERS FOR PATTERN  %zu\n", pattern + 1);
  out += " => Cell parameters      :\n";
  for (const double& c : ph.cell) out += "       " + columns(c, sig(c), 6, 12) + "\n";
  // The scale uses significant digits rather than fixed decimals, so a very small scale still
  // shows its leading digits.
  out += strprintf(" => Overall scale factor :   %14.8g   %12.6g\n", prof.scale, sig(prof.scale));
  out += " => Overall tem. factor  :   " + col(prof.bov) + "\n";
  out += " => Halfwidth parameters :   " + col(prof.u) + "\n";
  out += "                             " + col(prof.v) + "\n";
  out += "                             " + col(prof.w) + "\n";
  out += " => Asymmetry parameters :   " + col(prof.asym[0]) + "\n";
  for (size_t i = 1; i < 4; ++i) out += "                             " + col(prof.asym[i]) + "\n";
  out += " => X and y parameters   :   " + col(prof.x) + "\n";
  out += "                             " + col(prof.y) + "\n";
  out += " => Size parameters (G,L):   " + col(prof.gau_siz) + "\n";
  out += "    Lorentzian size      :   " + col(prof.lor_siz) + "\n";
  out += " => Phase-dependent shift parameters:\n";
  out += "    Zero_ph   " + col(prof.zero_ph) + "\n";
  out += "    SyCos_ph  " + col(prof.sycos_ph) + "\n";
  out += "    SySin_ph  " + col(prof.sysin_ph) + "\n";
  // The coefficients in the order the block lists them: size, strain, Lorentzian strain.
  std::vector<double> micro;
  // Iterating by reference keeps the address of each coefficient. A coefficient that was not
  // refined pushes 0, so the list stays aligned with the coefficients.
  for (const auto& c : prof.size_coeffs) micro.push_back(sig(c.second));
  for (const auto& c : prof.strain_coeffs) micro.push_back(sig(c.second));
  micro.push_back(sig(prof.lorentz_strain));
  out += microstructure_summary(prof, micro);
}

}  // namespace

// Builds two lookups: the esd of each value, for operator(), and the free parameters that move
// each value, for derived(). Only addresses are kept, so the model must neither move nor be
// resized while this object is in use.
ValueSigmas::ValueSigmas(const std::vector<Slot>& slots, const std::vector<SlotTie>& ties,
                         const RefineResult& result)
    : covariance_(result.covariance) {
  for (size_t i = 0; i < slots.size() && i < result.esd.size(); ++i) {
    // Values skipped here are simply absent from the map, which operator() reports as 0.
    if (slots[i].value == nullptr || !(result.esd[i] > 0) || !std::isfinite(result.esd[i])) continue;
    double& s = by_address_[slots[i].value];
    // Several slots may point to the same value; the largest esd wins.
    s = std::max(s, result.esd[i]);
  }
  // Inverts the parameter map: `uses` lists the slots per parameter, `moved` the (parameter,
  // multiplier) pairs per slot.
  std::vector<std::vector<std::pair<size_t, double>>> moved(slots.size());
  for (size_t k = 0; k < result.params.uses.size(); ++k)
    for (const ParameterMap::Use& u : result.params.uses[k])
      if (u.slot < moved.size()) moved[u.slot].emplace_back(k, u.mult);
  // A dependent takes over the terms of its driver, scaled by the tie. If y = 2x and x moves by 1
  // per unit of parameter k, y gets (k, 2). Ties run in list order, so a driver that is itself a
  // dependent needs its own tie earlier in the list.
  for (const SlotTie& t : ties) {
    if (t.driver < 0 || static_cast<size_t>(t.driver) >= moved.size() || t.dependent >= moved.size())
      continue;
    // Works on a copy, since the driver's own terms must stay unscaled for its other dependents.
    std::vector<std::pair<size_t, double>> terms = moved[static_cast<size_t>(t.driver)];
    for (auto& term : terms) term.second *= t.mult;
    moved[t.dependent] = std::move(terms);
  }
  // Where slots share an address, emplace keeps the terms of the first one that has any.
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].value != nullptr && !moved[i].empty()) moved_by_.emplace(slots[i].value, moved[i]);
}

// Matches by address, not by number: a copy or a temporary equal to a refined value yields 0.
double ValueSigmas::operator()(const double& value) const {
  const auto it = by_address_.find(&value);
  return it == by_address_.end() ? 0.0 : it->second;
}

// Linear error propagation: the slopes by model value are first turned into slopes g by free
// parameter, then the variance is g^T C g, which includes the correlations between parameters.
double ValueSigmas::derived(const Gradient& gradient) const {
  const Eigen::Index n = covariance_.rows();
  // A default-constructed object has an empty covariance, so without a refinement every derived
  // uncertainty is 0.
  if (n == 0) return 0.0;
  Eigen::VectorXd g = Eigen::VectorXd::Zero(n);
  for (const auto& [value, slope] : gradient) {
    const auto it = moved_by_.find(value);
    if (it == moved_by_.end()) continue;
    // Slopes add up when one parameter moves several values. For a = b = c = 5 with right angles
    // and both b and c tied to a, the volume slopes 25 + 25 + 25 give 75, the 3a^2 of a cube.
    for (const auto& [k, mult] : it->second)
      if (static_cast<Eigen::Index>(k) < n) g[static_cast<Eigen::Index>(k)] += slope * mult;
  }
  const double var = g.dot(covariance_ * g);
  // Rounding can leave a tiny negative variance, whose root would be NaN.
  return var > 0 && std::isfinite(var) ? std::sqrt(var) : 0.0;
}

std::string with_sigma(double value, double sigma, int decimals) {
  if (!(sigma > 0) || !std::isfinite(sigma)) return strprintf("%.*f(0)", decimals, value);
  // Two significant digits of the uncertainty; large ones take fewer decimals than `decimals`.
  const int d = std::clamp(1 - static_cast<int>(std::floor(std::log10(sigma))), 1, 12);
  const double digits = std::round(sigma * std::pow(10.0, d));
  return strprintf("%.*f(%.0f)", d, value, digits);
}

PatternFigures pattern_figures(const Job& job, const std::vector<PatternCalc>& calc, size_t pattern,
                               int n_params) {
  PatternFigures f;
  const Pattern& pat = job.model.patterns[pattern];
  const PatternCalc& c = calc[pattern];
  // Clipping at 0 comes before the cast, because a negative count would wrap to a huge unsigned
  // number.
  f.r = profile_r_factors(pat, c, static_cast<size_t>(std::max(n_params, 0)));
  f.weight = weight_fractions(job.model, c, pattern);
  for (size_t p = 0; p < job.model.phases.size(); ++p) {
    const Phase& ph = job.model.phases[p];
    const bool on = pattern < ph.profile.size() && ph.profile[pattern].contributes;
    // A phase that does not contribute still gets an entry, so that bragg_r stays indexed by
    // phase.
    f.bragg_r.push_back(on ? bragg_r_factor(pat, ph.profile[pattern], c, p) : 0.0);
  }
  return f;
}

std::string output_name(const std::string& jobid, int phase, int pattern, bool multipattern,
                        const std::string& ext) {
  // For jobid "job": phase 2 on pattern 1 of several with ".mic" gives "job2_1.mic", phase 0 with
  // ".prf" gives "job_1.prf", and without multipattern phase 2 gives "job2.mic".
  std::string name = jobid;
  if (phase > 0) name += std::to_string(phase);
  if (multipattern) name += "_" + std::to_string(pattern);
  return name + ext;
}

// The f' and f'' the form factors of a phase's elements take on one pattern (X-rays).
void append_anomalous(std::string& out, const Phase& ph, const Instrument& inst, size_t pattern) {
  if (inst.radiation != Radiation::XRay || ph.sites.empty() || ph.profile_matching()) return;
  const std::string head = strprintf(" => Anomalous scattering for pattern %zu", pattern + 1);
  if (!ph.anomalous) {
    out += head + ": off (FIX anomalous), f0 alone\n";
    return;
  }
  std::vector<std::string> elements;
  for (const Site& s : ph.sites) {
    const std::string e = element_of(s.type);
    // Keeps each element once, in order of first appearance; sites whose type yields no element
    // are left out.
    if (!e.empty() && std::find(elements.begin(), elements.end(), e) == elements.end()) elements.push_back(e);
  }
  // The second wavelength counts only when its intensity ratio is positive. 0 marks it as absent
  // and the loop skips it.
  const double lambdas[2] = {inst.lambda1, inst.ratio > 0 && inst.lambda2 > 0 ? inst.lambda2 : 0.0};
  for (double lambda : lambdas) {
    if (!(lambda > 0)) continue;
    if (!anomalous_covers(lambda)) {
      out += head + strprintf(" at %.5f A: not known at this wavelength, f0 alone\n", lambda);
      continue;
    }
    std::string line = head + strprintf(" at %.5f A (f', f''):", lambda);
    for (const std::string& e : elements) {
      const Anomalous a = anomalous_scattering(e, lambda);
      line += strprintf("  %s %.4f %.4f", e.c_str(), a.fp, a.fpp);
    }
    out += line + "\n";
  }
}

std::string format_sum(const Job& job, const std::string& jobid, const std::vector<PatternCalc>& calc,
                       const std::vector<PatternFigures>& figures, const ValueSigmas& sig) {
  // Bound by reference on purpose: a copy of the model would have other addresses, and `sig` would
  // find no uncertainty.
  const Model& m = job.model;
  std::string out;
  out += " ** qx2k: Rietveld calculation and refinement of powder patterns **\n";
  out += " => Summary of job: " + jobid + "\n";
  out += strprintf(" => Number of patterns: %zu   Number of phases: %zu   Cycles: %d\n", m.patterns.size(),
                   m.phases.size(), job.ncy);
  out += kRule;
  for (size_t p = 0; p < m.phases.size(); ++p) {
    const Phase& ph = m.phases[p];
    out += kRule;
    out += strprintf(" => Phase No. %3zu   %s\n", p + 1, ph.name.c_str());
    out += kRule;
    out += " => Space group: " + ph.spacegroup + "\n";
    out += " => ATOM PARAMETERS:\n";
    out += "    Name        x            y            z          B         occ.\n";
    out += "    ----------------------------------------------------------------\n";
    for (const Site& s : ph.sites)
      out += "    " + s.label + "   " + with_sigma(s.x, sig(s.x), 5) + "   " + with_sigma(s.y, sig(s.y), 5) +
             "   " + with_sigma(s.z, sig(s.z), 5) + "   " + with_sigma(s.biso, sig(s.biso), 3) + "   " +
             with_sigma(s.occ, sig(s.occ), 5) + "\n";
    for (size_t i = 0; i < m.patterns.size(); ++i) append_anomalous(out, ph, m.patterns[i].inst, i);
    for (size_t i = 0; i < m.patterns.size(); ++i)
      if (i < ph.profile.size()) append_phase_profile(out, ph, ph.profile[i], i, sig);
  }
  for (size_t i = 0; i < m.patterns.size(); ++i) {
    const Instrument& inst = m.patterns[i].inst;
    out += kRule;
    out += strprintf(" => GLOBAL PARAMETERS FOR PATTERN  %zu\n", i + 1);
    out += kRule;
    out += " => Zero-point:                  " + columns(inst.zero, sig(inst.zero), 6) + "\n";
    out += " => Cos( theta)-shift parameter: " + columns(inst.sycos, sig(inst.sycos), 6) + "\n";
    out += " => Sin(2theta)-shift parameter: " + columns(inst.sysin, sig(inst.sysin), 6) + "\n";
  }
  for (size_t i = 0; i < m.patterns.size(); ++i) {
    const RFactors& r = figures[i].r;
    out += kRule;
    out += strprintf(" => RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS FOR PATTERN: %zu\n", i + 1);
    out += strprintf(" => Conventional Rietveld R-factors for Pattern: %zu\n", i + 1);
    out += strprintf(" => Rp: %8.2f    Rwp: %8.2f    Rexp: %8.2f    Chi2: %10.4g\n", r.rp, r.rwp, r.rexp,
                     r.chi2);
    out += strprintf(" => Points used: %zu\n", r.points);
  }
  for (size_t i = 0; i < m.patterns.size(); ++i) {
    out += kRule;
    out += strprintf(" => BRAGG R-Factors and weight fractions for Pattern # %zu\n", i + 1);
    for (size_t p = 0; p < m.phases.size(); ++p) {
      out += strprintf(" => Phase:  %zu     %s\n", p + 1, m.phases[p].name.c_str());
      // With factor 1 the gradient is that of the volume itself, so the result is in the unit of
      // the printed volume.
      const double sv = sig.derived(volume_gradient(m.phases[p], 1.0));
      const double sw = sig.derived(fraction_gradient(m, calc[i], figures[i].weight, i, p));
      const int dv = sigma_decimals(sv, 3), dw = sigma_decimals(sw, 2);
      out += strprintf(" => Bragg R-factor: %8.2f       Vol: %10.*f( %.*f)  Fract(%%): %8.*f( %.*f)\n",
                       figures[i].bragg_r[p], dv, calc[i].phases[p].volume, dv, sv, dw, figures[i].weight[p],
                       dw, sw);
    }
  }
  out += kRule;
  return out;
}

std::string format_prf(const Job& job, const std::string& jobid, size_t pattern, const PatternCalc& calc) {
  const Model& m = job.model;
  const Pattern& pat = m.patterns[pattern];
  const size_t nph = m.phases.size();
  std::string out =
      " " + jobid + strprintf("  pattern %zu: observed, calculated, difference, background\n", pattern + 1);
  out += strprintf("%4zu %7zu %10.5f %10.5f %10.5f %4zu\n", nph, pat.x.size(), pat.inst.lambda1,
                   pat.inst.lambda2, pat.inst.zero, pat.excluded.size());
  // Reflection counts go eight to a line, and the number of excluded regions ends the last line.
  // Ten phases give a line of eight, then one with two counts and the excluded number; eight
  // phases give a single line of nine numbers.
  for (size_t start = 0; start < nph; start += 8) {
    for (size_t p = start; p < std::min(nph, start + 8); ++p)
      out += strprintf("%6zu", calc.phases[p].reflections.size());
    if (start + 8 >= nph) out += strprintf("%6zu", pat.excluded.size());
    out += "\n";
  }
  for (const auto& [lo, hi] : pat.excluded) out += strprintf("%10.4f %10.4f\n", lo, hi);
  out += "   2Theta        Yobs         Ycal      Yobs-Ycal        Backg\n";
  const bool have_obs = pat.yobs.size() == pat.x.size();
  for (size_t i = 0; i < pat.x.size(); ++i) {
    // Without a matching set of observations the calculated curve stands in for them, which makes
    // the difference column 0.
    const double yo = have_obs ? pat.yobs[i] : calc.ycalc[i];
    append_fixed(out, pat.x[i], 4, 10);
    for (double v : {yo, calc.ycalc[i], yo - calc.ycalc[i], calc.ybkg[i]}) {
      out += ' ';
      append_fixed(out, v, 3, 12);
    }
    out += '\n';
  }
  for (size_t p = 0; p < nph; ++p)
    for (const CalcReflection& r : calc.phases[p].reflections)
      if (r.intensity > 0)
        out += strprintf("%10.4f     (%3d%3d%3d)  %3zu\n", r.two_theta, r.h, r.k, r.l, p + 1);
  return out;
}

std::string format_mic(const Job& job, size_t phase, size_t pattern, const PatternCalc& calc) {
  const Model& m = job.model;
  const Pattern& pat = m.patterns[pattern];
  const Phase& ph = m.phases[phase];
  // at() throws std::out_of_range when the phase has no profile for this pattern; write_outputs
  // skips such phases before calling.
  const PhaseProfile& prof = ph.profile.at(pattern);
  const PhaseCalc& pc = calc.phases[phase];
  // Indexed by k in step with pc.reflections below, so the `continue` for reflections without
  // intensity must not shift the index.
  const std::vector<double> iobs = observed_intensities(pat, prof, calc, phase);
  std::string out =
      strprintf(" Microstructure of phase %zu (%s), pattern %zu\n", phase + 1, ph.name.c_str(), pattern + 1);
  out +=
      "    h   k   l     2theta        Icalc         Iobs     Beta_TCH    Beta_inst      Size(A)  "
      "Strain(1e-4)\n";
  std::vector<double> sizes, strains;
  const AnisotropicBroadening aniso(ph, prof);
  for (size_t k = 0; k < pc.reflections.size(); ++k) {
    const CalcReflection& r = pc.reflections[k];
    if (r.intensity <= 0) continue;
    // The zero shift is taken off the peak position, so the sample widths are computed at the
    // corrected angle.
    const Microstructure mic = reflection_microstructure(
        prof, pat.inst, r, aniso.widths(r.h, r.k, r.l, r.d, r.two_theta - pat.inst.zero, pat.inst.lambda1));
    out += strprintf("  %3d %3d %3d %10.4f %12.3f %12.3f %12.6f %12.6f %12.2f %12.3f", r.h, r.k, r.l,
                     r.two_theta, r.intensity + r.intensity2, pat.yobs.empty() ? 0.0 : iobs[k],
                     mic.beta_total, mic.beta_instrument, mic.size, mic.strain);
    // Such a reflection keeps its row in the table but stays out of both averages.
    if (mic.resolution_limited) {
      out += "   Resolution limited\n";
      continue;
    }
    out += "\n";
    // Size and strain are collected separately, so the two averages may rest on different numbers
    // of reflections.
    if (mic.size > 0) sizes.push_back(mic.size);
    if (mic.strain > 0) strains.push_back(mic.strain);
  }
  out += " --------------------------------------------------------------------------------\n";
  const auto line = [&out](const char* label, const std::vector<double>& v) {
    // An empty average, as opposed to one equal to zero, selects the message line.
    if (const auto a = average(v))
      out += strprintf(" %s: %.4f(%.4f)\n", label, a->first, a->second);
    else
      out += strprintf(" %s: ! no broadening of this kind\n", label);
  };
  line("Average apparent size (A)", sizes);
  line("Average maximum strain (1e-4)", strains);
  return out;
}

std::string format_sub(const Job& job, size_t phase, size_t pattern, const PatternCalc& calc,
                       bool free_layout) {
  const Pattern& pat = job.model.patterns[pattern];
  const PhaseCalc& pc = calc.phases[phase];
  const double zero = pat.inst.zero;
  std::string out = strprintf(" Calculated pattern of phase %zu (%s), pattern %zu\n", phase + 1,
                              job.model.phases[phase].name.c_str(), pattern + 1);
  const size_t n = pat.x.size();
  if (free_layout) {
    // Mean step over the whole range: 1001 points from 10 to 20 give 10 / 1000 = 0.01. Fewer than
    // two points give 0, and the tests on n keep front() and back() from being called on an empty
    // vector.
    const double step = n > 1 ? (pat.x.back() - pat.x.front()) / static_cast<double>(n - 1) : 0.0;
    out += strprintf("%.6f %.6f %.6f\n", n ? pat.x.front() - zero : 0.0, step, n ? pat.x.back() - zero : 0.0);
    for (size_t i = 0; i < n; ++i) {
      // A phase without a calculated curve is written as zeros, so the number of intensities still
      // agrees with the header.
      append_fixed(out, pc.y.empty() ? 0.0 : pc.y[i], 4);
      out += (i % 10 == 9) ? '\n' : ' ';
    }
    // Ends a last row of fewer than ten values; a full row already got its newline in the loop.
    if (n % 10) out += "\n";
  } else {
    for (size_t i = 0; i < n; ++i) {
      append_fixed(out, pat.x[i] - zero, 6);
      out += ' ';
      append_fixed(out, pc.y.empty() ? 0.0 : pc.y[i], 6);
      out += '\n';
    }
  }
  return out;
}

void write_outputs(const std::string& folder, const std::string& jobid, const Job& job,
                   const std::vector<PatternCalc>& calc, const std::vector<PatternFigures>& figures,
                   const ValueSigmas& sigmas) {
  const std::filesystem::path dir(folder);
  const bool multi = job.multipattern;
  // The summary covers all patterns, so its name carries no pattern suffix even in a multi-pattern
  // job.
  write_file_atomically((dir / (jobid + ".sum")).string(), format_sum(job, jobid, calc, figures, sigmas));
  for (size_t i = 0; i < job.model.patterns.size(); ++i) {
    // Indices count from 0 inside the model and from 1 in file names, where phase 0 means no
    // phase.
    const int n = static_cast<int>(i) + 1;
    write_file_atomically((dir / output_name(jobid, 0, n, multi, ".prf")).string(),
                          format_prf(job, jobid, i, calc[i]));
    for (size_t p = 0; p < job.model.phases.size(); ++p) {
      const Phase& ph = job.model.phases[p];
      if (i >= ph.profile.size() || !ph.profile[i].contributes) continue;
      const int k = static_cast<int>(p) + 1;
      write_file_atomically((dir / output_name(jobid, k, n, multi, ".mic")).string(),
                            format_mic(job, p, i, calc[i]));
      // The settings of the pattern, not of the phase, choose the layout: simulations get the
      // header and rows of ten, others two columns.
      write_file_atomically((dir / output_name(jobid, k, n, multi, ".sub")).string(),
                            format_sub(job, p, i, calc[i], job.settings[i].simulation()));
    }
  }
}

}  // namespace qxengine

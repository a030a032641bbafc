#include "qxsuite/engine/outputs.h"

#include <cmath>
#include <filesystem>

#include "qxsuite/engine/microstructure.h"
#include "qxsuite/engine/text_output.h"

namespace qxengine {

namespace {

const char* kRule = " ------------------------------------------------------------------------\n";

// A value with a zero uncertainty in parentheses, as the summary's site lines carry them.
std::string with_sigma(double v, int decimals) { return strprintf("%.*f(0)", decimals, v); }

void append_phase_profile(std::string& out, const Phase& ph, const PhaseProfile& prof, size_t pattern) {
  out += strprintf(" => PROFILE PARAMETERS FOR PATTERN  %zu\n", pattern + 1);
  out += " => Cell parameters      :\n";
  for (double c : ph.cell) out += strprintf("       %12.6f   %10.6f\n", c, 0.0);
  out += strprintf(" => Overall scale factor :   %14.8g   %12.6g\n", prof.scale, 0.0);
  out += strprintf(" => Overall tem. factor  :   %12.6f   %12.6f\n", prof.bov, 0.0);
  out += strprintf(" => Halfwidth parameters :   %12.6f   %12.6f\n", prof.u, 0.0);
  out += strprintf("                             %12.6f   %12.6f\n", prof.v, 0.0);
  out += strprintf("                             %12.6f   %12.6f\n", prof.w, 0.0);
  out += strprintf(" => Asymmetry parameters :   %12.6f   %12.6f\n", prof.asym[0], 0.0);
  for (size_t i = 1; i < 4; ++i)
    out += strprintf("                             %12.6f   %12.6f\n", prof.asym[i], 0.0);
  out += strprintf(" => X and y parameters   :   %12.6f   %12.6f\n", prof.x, 0.0);
  out += strprintf("                             %12.6f   %12.6f\n", prof.y, 0.0);
  out += strprintf(" => Size parameters (G,L):   %12.6f   %12.6f\n", prof.gau_siz, 0.0);
  out += strprintf("    Lorentzian size      :   %12.6f   %12.6f\n", prof.lor_siz, 0.0);
  out += " => Phase-dependent shift parameters:\n";
  out += strprintf("    Zero_ph   %12.6f   %12.6f\n", prof.zero_ph, 0.0);
  out += strprintf("    SyCos_ph  %12.6f   %12.6f\n", prof.sycos_ph, 0.0);
  out += strprintf("    SySin_ph  %12.6f   %12.6f\n", prof.sysin_ph, 0.0);
  out += microstructure_summary(prof);
}

}  // namespace

PatternFigures pattern_figures(const Job& job, const std::vector<PatternCalc>& calc, size_t pattern,
                               int n_params) {
  PatternFigures f;
  const Pattern& pat = job.model.patterns[pattern];
  const PatternCalc& c = calc[pattern];
  f.r = profile_r_factors(pat, c, static_cast<size_t>(std::max(n_params, 0)));
  f.weight = weight_fractions(job.model, c, pattern);
  for (size_t p = 0; p < job.model.phases.size(); ++p) {
    const Phase& ph = job.model.phases[p];
    const bool on = pattern < ph.profile.size() && ph.profile[pattern].contributes;
    f.bragg_r.push_back(on ? bragg_r_factor(pat, ph.profile[pattern], c, p) : 0.0);
  }
  return f;
}

std::string output_name(const std::string& jobid, int phase, int pattern, bool multipattern,
                        const std::string& ext) {
  std::string name = jobid;
  if (phase > 0) name += std::to_string(phase);
  if (multipattern) name += "_" + std::to_string(pattern);
  return name + ext;
}

std::string format_sum(const Job& job, const std::string& jobid, const std::vector<PatternCalc>& calc,
                       const std::vector<PatternFigures>& figures) {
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
      out += "    " + s.label + "   " + with_sigma(s.x, 5) + "   " + with_sigma(s.y, 5) + "   " +
             with_sigma(s.z, 5) + "   " + with_sigma(s.biso, 3) + "   " + with_sigma(s.occ, 5) + "\n";
    for (size_t i = 0; i < m.patterns.size(); ++i)
      if (i < ph.profile.size()) append_phase_profile(out, ph, ph.profile[i], i);
  }
  for (size_t i = 0; i < m.patterns.size(); ++i) {
    const Instrument& inst = m.patterns[i].inst;
    out += kRule;
    out += strprintf(" => GLOBAL PARAMETERS FOR PATTERN  %zu\n", i + 1);
    out += kRule;
    out += strprintf(" => Zero-point:                  %12.6f   %10.6f\n", inst.zero, 0.0);
    out += strprintf(" => Cos( theta)-shift parameter: %12.6f   %10.6f\n", inst.sycos, 0.0);
    out += strprintf(" => Sin(2theta)-shift parameter: %12.6f   %10.6f\n", inst.sysin, 0.0);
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
      out += strprintf(" => Bragg R-factor: %8.2f       Vol: %10.3f( %.3f)  Fract(%%): %8.2f( %.2f)\n",
                       figures[i].bragg_r[p], calc[i].phases[p].volume, 0.0, figures[i].weight[p], 0.0);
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
  const PhaseProfile& prof = ph.profile.at(pattern);
  const PhaseCalc& pc = calc.phases[phase];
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
    const Microstructure mic = reflection_microstructure(
        prof, pat.inst, r, aniso.widths(r.h, r.k, r.l, r.d, r.two_theta - pat.inst.zero, pat.inst.lambda1));
    out += strprintf("  %3d %3d %3d %10.4f %12.3f %12.3f %12.6f %12.6f %12.2f %12.3f", r.h, r.k, r.l,
                     r.two_theta, r.intensity + r.intensity2, pat.yobs.empty() ? 0.0 : iobs[k],
                     mic.beta_total, mic.beta_instrument, mic.size, mic.strain);
    if (mic.resolution_limited) {
      out += "   Resolution limited\n";
      continue;
    }
    out += "\n";
    if (mic.size > 0) sizes.push_back(mic.size);
    if (mic.strain > 0) strains.push_back(mic.strain);
  }
  out += " --------------------------------------------------------------------------------\n";
  const auto line = [&out](const char* label, const std::vector<double>& v) {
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
    const double step = n > 1 ? (pat.x.back() - pat.x.front()) / static_cast<double>(n - 1) : 0.0;
    out += strprintf("%.6f %.6f %.6f\n", n ? pat.x.front() - zero : 0.0, step, n ? pat.x.back() - zero : 0.0);
    for (size_t i = 0; i < n; ++i) {
      append_fixed(out, pc.y.empty() ? 0.0 : pc.y[i], 4);
      out += (i % 10 == 9) ? '\n' : ' ';
    }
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
                   const std::vector<PatternCalc>& calc, const std::vector<PatternFigures>& figures) {
  const std::filesystem::path dir(folder);
  const bool multi = job.multipattern;
  write_file_atomically((dir / (jobid + ".sum")).string(), format_sum(job, jobid, calc, figures));
  for (size_t i = 0; i < job.model.patterns.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    write_file_atomically((dir / output_name(jobid, 0, n, multi, ".prf")).string(),
                          format_prf(job, jobid, i, calc[i]));
    for (size_t p = 0; p < job.model.phases.size(); ++p) {
      const Phase& ph = job.model.phases[p];
      if (i >= ph.profile.size() || !ph.profile[i].contributes) continue;
      const int k = static_cast<int>(p) + 1;
      write_file_atomically((dir / output_name(jobid, k, n, multi, ".mic")).string(),
                            format_mic(job, p, i, calc[i]));
      write_file_atomically((dir / output_name(jobid, k, n, multi, ".sub")).string(),
                            format_sub(job, p, i, calc[i], job.settings[i].simulation()));
    }
  }
}

}  // namespace qxengine

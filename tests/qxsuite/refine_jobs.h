// Control-file texts and seeded Poisson data for the refinement tests and benchmarks.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace qxtest {

inline std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

/// One phase of a generated control file; codes are texts as they appear on the code lines.
struct PhaseSpec {
  std::string name = "Silicon", spacegroup = "F d -3 m";
  /// Site lines "label type x y z biso occ" and their five codes.
  std::vector<std::pair<std::string, std::string>> sites{
      {"Si Si 0.125 0.125 0.125 0.5 0.04167", "0 0 0 0 0"}};
  double scale = 0.001;
  std::string scale_code = "0";
  std::array<double, 5> uvwxy{0.004, -0.002, 0.003, 0.01, 0.02};
  std::string uvwxy_codes = "0 0 0 0 0";
  std::array<double, 6> cell{5.4309, 5.4309, 5.4309, 90, 90, 90};
  std::string cell_codes = "0 0 0 0 0 0";
  double atz = 0;
  int jbt = 0;
  /// Anisotropic sites (N_t = 2): site index, the six betas and their six codes.
  std::vector<std::pair<size_t, std::pair<std::string, std::string>>> betas;
  /// Codes of Zero_ph SyCos_ph SySin_ph; empty for a phase without its own shifts.
  std::string shift_codes;
  /// Codes of Pref1 Pref2 Asy1..Asy4.
  std::string profile4_codes = "0 0 0 0 0 0";
};

/// One pattern of a generated control file.
struct PatternSpec {
  /// Limit lines and restraint line pairs written after the phases (single-pattern files).
  std::vector<std::string> limits, restraints;
  int job = 0;  ///< 0 X-ray, 1 neutrons
  double lambda1 = 1.54059, lambda2 = 1.54431, ratio = 0.0;
  double zero = 0;
  std::string zero_code = "0";
  std::string sycos_code = "0", sysin_code = "0";
  /// Anchor points: position, intensity, code.
  std::vector<std::array<double, 3>> background{{10, 100, 0}, {60, 100, 0}, {110, 100, 0}};
  double thmin = 10, step = 0.02, thmax = 110;
  /// Chebyshev coefficients and codes (24 each); when set they replace the anchor points.
  std::vector<double> cheb, cheb_codes;
};

inline int nba(const PatternSpec& p) { return p.cheb.empty() ? static_cast<int>(p.background.size()) : -5; }

// The eight Chebyshev lines: coefficient rows alternating with code rows.
inline std::string cheb_rows(const PatternSpec& p) {
  if (p.cheb.empty()) return "";
  std::string t;
  for (size_t r = 0; r < 4; ++r) {
    for (size_t j = 0; j < 6; ++j) t += fmt("%.8g ", p.cheb[6 * r + j]);
    t += "\n";
    for (size_t j = 0; j < 6; ++j) t += fmt("%.2f ", p.cheb_codes[6 * r + j]);
    t += "\n";
  }
  return t;
}

inline std::string phase_block(const PhaseSpec& ph, size_t npatt, bool multi) {
  std::string t = ph.name + "\n";
  if (multi) {
    t += "!Nat Dis Mom Jbt Isy Str Furth ATZ Nvk More\n";
    t += std::to_string(ph.sites.size()) + " 0 0 0 0 0 0 " + fmt("%.3f", ph.atz) + " 0 0\n";
    t += "!Contributions (0/1) of this phase to the patterns\n";
    for (size_t i = 0; i < npatt; ++i) t += " 1";
    t += "\n";
    for (size_t i = 0; i < npatt; ++i) {
      t += "!Irf Npr Jtyp Nsp_Ref Ph_Shift for Pattern# " + std::to_string(i + 1) + "\n";
      t += " 0 7 0 0 0\n";
      t += "! Pr1 Pr2 Pr3 Brind. Rmua Rmub Rmuc for Pattern# " + std::to_string(i + 1) + "\n";
      t += " 0.0 0.0 1.0 1.0 0.0 0.0 0.0\n";
    }
  } else {
    t += "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth ATZ Nvk Npr More\n";
    const bool more = !ph.shift_codes.empty();
    t += std::to_string(ph.sites.size()) + " 0 0 0.0 0.0 1.0 " + std::to_string(ph.jbt) + " 0 0 0 0 " +
         fmt("%.3f", ph.atz) + " 0 7 " + (more ? "1" : "0") + "\n";
    if (more) t += "0 0 0 0 0 0 1.0 0.0 0.0 0.0 0 0 1 0\n";
  }
  t += ph.spacegroup + " <--Space group symbol\n";
  for (size_t k = 0; k < ph.sites.size(); ++k) {
    const auto& [v, c] = ph.sites[k];
    const auto aniso =
        std::find_if(ph.betas.begin(), ph.betas.end(), [k](const auto& b) { return b.first == k; });
    if (aniso == ph.betas.end()) {
      t += v + " 0 0 0 0\n" + c + "\n";
    } else {
      t += v + " 0 0 2 0\n" + c + "\n" + aniso->second.first + "\n" + aniso->second.second + "\n";
    }
  }
  for (size_t i = 0; i < npatt; ++i) {
    if (multi) t += "! Scale Shape1 Bov Str1 Str2 Str3 Strain-Model\n";
    t += fmt("%.10g", ph.scale) + " 0 0 0 0 0 0\n" + ph.scale_code + " 0 0 0 0 0\n";
    for (double v : ph.uvwxy) t += fmt("%.10g ", v);
    t += "0 0 0\n" + ph.uvwxy_codes + " 0 0\n";
    for (double v : ph.cell) t += fmt("%.10g ", v);
    t += "\n" + ph.cell_codes + "\n";
    t += "0 0 0 0 0 0 0 0\n" + ph.profile4_codes + "\n";
    if (!multi && !ph.shift_codes.empty()) t += "0 0 0\n" + ph.shift_codes + "\n";
  }
  return t;
}

/// A single-pattern control file: pattern `pat`, the phases, NCY cycles, Pcr = 1.
inline std::string single_pcr(const PatternSpec& pat, const std::vector<PhaseSpec>& phases, int ncy,
                              double eps = 0.1) {
  std::string t = "COMM generated\n";
  t += "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut\n";
  t += std::to_string(pat.job) + " 7 " + std::to_string(phases.size()) + " " + std::to_string(nba(pat)) +
       " 0 0 1 0 0 0 0 0 1 " + std::to_string(pat.limits.size()) + " 0 0 0 0 0\n";
  t += "!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana\n";
  t += "0 0 1 0 1 0 4 0 " + std::to_string(pat.restraints.size() / 2) + " 3 10 0 0 0 0 0 0\n";
  t += "! Lambda1 Lambda2 Ratio Bkpos Wdt Cthm muR AsyLim Rpolarz 2nd-muR\n";
  t += fmt("%.6f ", pat.lambda1) + fmt("%.6f ", pat.lambda2) + fmt("%.4f", pat.ratio) +
       " 40.0 10.0 0.0 0.0 50.0 0.5 0.0\n";
  t += "!NCY Eps R_at R_an R_pr R_gl Thmin Step Thmax PSD Sent0\n";
  t += std::to_string(ncy) + fmt(" %.4f", eps) + " 1.0 1.0 1.0 1.0 " + fmt("%.4f ", pat.thmin) +
       fmt("%.4f ", pat.step) + fmt("%.4f", pat.thmax) + " 0.0 0.0\n";
  t += "!2Theta/TOF/E(Kev) Background Code\n";
  if (pat.cheb.empty())
    for (const auto& b : pat.background) t += fmt("%.4f ", b[0]) + fmt("%.6f ", b[1]) + fmt("%.2f\n", b[2]);
  t += "0 !Number of refined parameters\n";
  t += fmt("%.6f ", pat.zero) + pat.zero_code + " 0.0 " + pat.sycos_code + " 0.0 " + pat.sysin_code +
       " 0.0 0.0 0\n";
  t += cheb_rows(pat);
  for (const PhaseSpec& ph : phases) t += phase_block(ph, 1, false);
  for (const std::string& l : pat.limits) t += l + "\n";
  for (const std::string& l : pat.restraints) t += l + "\n";
  return t;
}

/// A multi-pattern control file: every phase contributes to every pattern.
inline std::string multi_pcr(const std::vector<PatternSpec>& pats, const std::vector<PhaseSpec>& phases,
                             int ncy, double eps = 0.1) {
  const size_t n = pats.size();
  std::string t = "COMM generated multi-pattern job\n";
  t += "NPATT " + std::to_string(n);
  for (size_t i = 0; i < n; ++i) t += " 1";
  t += "\nW_PAT";
  for (size_t i = 0; i < n; ++i) t += " 1.0";
  t += "\n" + std::to_string(phases.size()) + " 0 0 0 0 0 0 0\n";
  for (const PatternSpec& p : pats)
    t += std::to_string(p.job) + " 7 " + std::to_string(p.background.size()) + " 0 0 1 0 0 0 1\n";
  for (size_t i = 0; i < n; ++i) t += "pattern" + std::to_string(i) + ".dat\n";
  t += "0 1 0 0 0 0 0\n";
  for (size_t i = 0; i < n; ++i) t += "0 0 1 0 4 0 3 10 0 0 0\n";
  for (const PatternSpec& p : pats)
    t += fmt("%.6f ", p.lambda1) + fmt("%.6f ", p.lambda2) + fmt("%.4f", p.ratio) +
         " 40.0 10.0 0.0 0.0 50.0 0.5 0.0\n";
  t += std::to_string(ncy) + fmt(" %.4f", eps) + " 1.0 1.0 1.0 1.0\n";
  for (const PatternSpec& p : pats)
    t += fmt("%.4f ", p.thmin) + fmt("%.4f ", p.step) + fmt("%.4f", p.thmax) + " 0.0 0.0\n";
  for (const PatternSpec& p : pats)
    for (const auto& b : p.background) t += fmt("%.4f ", b[0]) + fmt("%.6f ", b[1]) + fmt("%.2f\n", b[2]);
  t += "0 !Number of refined parameters\n";
  for (const PatternSpec& p : pats)
    t +=
        fmt("%.6f ", p.zero) + p.zero_code + " 0.0 " + p.sycos_code + " 0.0 " + p.sysin_code + " 0.0 0.0 0\n";
  for (const PhaseSpec& ph : phases) t += phase_block(ph, n, true);
  return t;
}

/// Poisson counts around a calculated pattern, from a fixed seed.
inline std::vector<double> poisson_counts(const std::vector<double>& ycalc, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<double> y;
  for (double v : ycalc) {
    std::poisson_distribution<long> d(std::max(v, 1e-9));
    y.push_back(static_cast<double>(d(rng)));
  }
  return y;
}

}  // namespace qxtest

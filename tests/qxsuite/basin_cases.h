// Silicon + rutile with narrow laboratory peaks: the model the basin tests and benchmark start
// refinements of from cells scaled away from the truth.
#pragma once

#include <string>
#include <vector>

#include "refine_jobs.h"

namespace qxtest {

/// Published cells the patterns are made with.
constexpr double kSiA = 5.43088, kRutileA = 4.59373, kRutileC = 2.95812;

inline PhaseSpec basin_silicon(double a, double scale) {
  PhaseSpec p;
  p.name = "Silicon";
  p.sites = {{"Si1 Si 0.125 0.125 0.125 0.47 0.041667", "0 0 0 0 0"}};
  p.cell = {a, a, a, 90, 90, 90};
  p.scale = scale;
  p.uvwxy = {0.0015, -0.001, 0.0012, 0.0, 0.025};
  return p;
}

inline PhaseSpec basin_rutile(double a, double c, double scale) {
  PhaseSpec p;
  p.name = "Rutile";
  p.spacegroup = "P 42/m n m";
  p.sites = {{"Ti1 Ti 0 0 0 0.42 0.125", "0 0 0 0 0"}, {"O1 O 0.30479 0.30479 0 0.60 0.25", "0 0 0 0 0"}};
  p.cell = {a, a, c, 90, 90, 90};
  p.scale = scale;
  p.uvwxy = {0.002, -0.0015, 0.0015, 0.0, 0.03};
  return p;
}

/// The pattern: 2theta from `thmin` to `thmax` in steps of `step`, Kalpha1 alone or with Kalpha2.
inline PatternSpec basin_pattern(double thmin, double thmax, double step, bool kalpha2) {
  PatternSpec p;
  p.thmin = thmin;
  p.thmax = thmax;
  p.step = step;
  p.ratio = kalpha2 ? 0.5 : 0.0;
  p.zero = 0.012;
  p.background = {{thmin, 80, 0}, {0.5 * (thmin + thmax), 60, 0}, {thmax, 50, 0}};
  return p;
}

inline std::vector<PhaseSpec> basin_truth() {
  return {basin_silicon(kSiA, 0.004), basin_rutile(kRutileA, kRutileC, 0.012)};
}

/// The start: every cell times (1 + e), scales 20 % off, zero 0; scales, zero and cells refined,
/// and the W of both phases too (from 1.5 times its value) when `refine_w`.
inline std::vector<PhaseSpec> basin_start(double e, bool refine_w) {
  const double f = 1 + e;
  std::vector<PhaseSpec> s = {basin_silicon(kSiA * f, 0.004 * 0.8),
                              basin_rutile(kRutileA * f, kRutileC * f, 0.012 * 1.2)};
  s[0].cell_codes = "1 1 1 0 0 0";
  s[1].cell_codes = "1 1 1 0 0 0";
  for (PhaseSpec& p : s) {
    p.scale_code = "1";
    if (refine_w) {
      p.uvwxy[2] *= 1.5;
      p.uvwxy_codes = "0 0 1 0 0";
    }
  }
  return s;
}

inline PatternSpec basin_start_pattern(PatternSpec p) {
  p.zero = 0;
  p.zero_code = "1";
  return p;
}

/// A seven-phase mixture with interleaved lines: silicon, rutile, corundum, rock salt, zinc
/// oxide, periclase and iron, each with its published cell.
inline std::vector<PhaseSpec> seven_phase_truth() {
  std::vector<PhaseSpec> out = {basin_silicon(kSiA, 0.003), basin_rutile(kRutileA, kRutileC, 0.008)};
  const auto phase = [](const char* name, const char* sg, std::vector<std::string> sites,
                        std::array<double, 6> cell, double scale) {
    PhaseSpec p;
    p.name = name;
    p.spacegroup = sg;
    p.sites.clear();
    for (const std::string& s : sites) p.sites.push_back({s, "0 0 0 0 0"});
    p.cell = cell;
    p.scale = scale;
    p.uvwxy = {0.0015, -0.001, 0.0012, 0.0, 0.025};
    return p;
  };
  out.push_back(phase("Corundum", "R -3 c",
                      {"Al1 Al 0 0 0.35216 0.3 0.33333", "O1 O 0.30624 0 0.25 0.35 0.5"},
                      {4.7589, 4.7589, 12.991, 90, 90, 120}, 0.004));
  out.push_back(phase("Halite", "F m -3 m", {"Na1 Na 0 0 0 1.0 0.020833", "Cl1 Cl 0.5 0.5 0.5 1.0 0.020833"},
                      {5.6402, 5.6402, 5.6402, 90, 90, 90}, 0.004));
  out.push_back(phase("Zincite", "P 63 m c",
                      {"Zn1 Zn 0.33333 0.66667 0 0.6 0.16667", "O1 O 0.33333 0.66667 0.3819 0.8 0.16667"},
                      {3.2498, 3.2498, 5.2066, 90, 90, 120}, 0.01));
  out.push_back(phase("Periclase", "F m -3 m", {"Mg1 Mg 0 0 0 0.3 0.020833", "O1 O 0.5 0.5 0.5 0.4 0.020833"},
                      {4.2112, 4.2112, 4.2112, 90, 90, 90}, 0.012));
  out.push_back(
      phase("Iron", "I m -3 m", {"Fe1 Fe 0 0 0 0.35 0.020833"}, {2.8665, 2.8665, 2.8665, 90, 90, 90}, 0.02));
  return out;
}

/// The seven phases with every cell length e off, alternately too long and too short; scales,
/// cells, U, W, Y and the zero refined (39 values).
inline std::vector<PhaseSpec> seven_phase_start(double e) {
  std::vector<PhaseSpec> s = seven_phase_truth();
  for (size_t k = 0; k < s.size(); ++k) {
    const double f = 1 + (k % 2 == 0 ? e : -e);
    for (size_t i = 0; i < 3; ++i) s[k].cell[i] *= f;
    s[k].cell_codes = "1 1 1 0 0 0";
    s[k].scale_code = "1";
    s[k].uvwxy_codes = "1 0 1 0 1";
  }
  return s;
}

}  // namespace qxtest

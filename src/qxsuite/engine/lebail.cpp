/*
 * Supplies the reflection intensities of profile-matching phases, either read from text lists or
 * extracted from the observed pattern. Preparation first reads the lists and sizes the per-pattern
 * maps in the model, then loops: calculate a pattern, divide its observed net counts among the
 * overlapping peaks, and store the result as the intensities of the next calculation. These maps
 * are the state shared between rounds, so an extraction needs a calculation made from their
 * current content. Phases with jbt 3 keep their list values; those with jbt 2 have theirs
 * replaced.
 */
#include "qxsuite/engine/lebail.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "qxfunctions/numtext.h"
#include "qxsuite/engine/figures.h"
#include "qxsuite/engine/job.h"

namespace qxengine {

namespace {

// Whole number in a token, or nothing.
std::optional<long> whole(const std::string& token) {
  // A value of 3.0 counts as 3, while 3.5, infinities and magnitudes above one million are
  // refused, which keeps the later casts to int in range.
  const auto v = qx::token_number(token);
  if (!v || !std::isfinite(*v) || std::abs(*v) > 1e6 || *v != std::round(*v)) return std::nullopt;
  return static_cast<long>(std::lround(*v));
}

// Observed (yobs - ybkg partitioned in the proportion of the calculation) and calculated intensity
// of every reflection of a phase over the points that count, both wavelengths together.
void observed_and_calculated(const Pattern& pattern, const PhaseProfile& prof, const PatternCalc& calc,
                             size_t phase, std::vector<double>& iobs, std::vector<double>& icalc) {
  const PhaseCalc& pc = calc.phases[phase];
  iobs.assign(pc.reflections.size(), 0.0);
  icalc.assign(pc.reflections.size(), 0.0);
  for (size_t k = 0; k < pc.reflections.size(); ++k)
    for_each_peak_point(pattern, prof, pc.reflections[k], [&](size_t i, double v) {
      if (is_excluded(pattern, pattern.x[i])) return;
      icalc[k] += v;
      // Each peak gets the same share of the observed net count as it has of the calculated one:
      // where two peaks give 30 and 10 and the observed net is 60, the point adds 45 and 15. Where
      // the calculated net is not positive there is no usable ratio, so the point adds to icalc
      // alone.
      const double net_calc = calc.ycalc[i] - calc.ybkg[i];
      if (net_calc > 0) iobs[k] += v * (pattern.yobs[i] - calc.ybkg[i]) / net_calc;
    });
}

// Sum of w (yobs - ycalc)^2 over the points that count.
double weighted_residual(const Pattern& pattern, const PatternCalc& calc) {
  double s = 0;
  for (size_t i = 0; i < pattern.x.size() && i < pattern.yobs.size(); ++i) {
    if (is_excluded(pattern, pattern.x[i])) continue;
    const double d = pattern.yobs[i] - calc.ycalc[i];
    s += (i < pattern.weight.size() ? pattern.weight[i] : 1.0) * d * d;
  }
  return s;
}

}  // namespace

IntensityMap read_reflection_list(const std::string& path, const std::string& shown) {
  const std::string name = shown.empty() ? path : shown;
  std::ifstream in(path);
  if (!std::filesystem::is_regular_file(path) || !in)
    throw EngineError("ERROR: the reflection list " + name + " does not exist");
  IntensityMap out;
  std::string line;
  for (size_t n = 1; std::getline(in, line); ++n) {
    if (n == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // byte-order mark
    const std::string_view t = qx::trim(line);
    if (t.empty() || t[0] == '!' || t[0] == '#') continue;
    std::istringstream words{std::string(t)};
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    const auto bad = [&] {
      return EngineError("ERROR: bad reflection list " + name + " line " + std::to_string(n));
    };
    if (w.size() != 5) throw bad();
    const auto h = whole(w[0]), k = whole(w[1]), l = whole(w[2]), mult = whole(w[3]);
    const auto intensity = qx::token_number(w[4]);
    // The multiplicity must be a positive whole number but is neither stored nor applied; the
    // intensity column enters the map as it stands.
    if (!h || !k || !l || !mult || *mult <= 0 || !intensity || !std::isfinite(*intensity) || *intensity < 0)
      throw bad();
    if (*h == 0 && *k == 0 && *l == 0) throw bad();
    const std::array<int, 3> key{static_cast<int>(*h), static_cast<int>(*k), static_cast<int>(*l)};
    // emplace refuses a key that is already present, so a repeated h k l is an error;
    // symmetry-equivalent entries are not detected here.
    if (!out.emplace(key, *intensity).second) throw bad();
  }
  return out;
}

std::string reflection_list_name(const std::string& jobid, size_t phase, size_t pattern, bool multipattern) {
  std::string name = jobid + std::to_string(phase + 1);
  // Phases count from 1 in the name but patterns from 0: phase 0 in pattern 1 of job "abc" gives
  // abc1_1.hkl.
  if (multipattern) name += "_" + std::to_string(pattern);
  return name + ".hkl";
}

void read_reflection_lists(const std::string& folder, const std::string& jobid, bool multipattern,
                           Model& model) {
  const size_t npatt = model.patterns.size();
  for (size_t p = 0; p < model.phases.size(); ++p) {
    Phase& phase = model.phases[p];
    if (!phase.profile_matching()) continue;
    phase.given_intensities.resize(npatt);
    if (phase.jbt != 3) continue;
    for (size_t i = 0; i < npatt && i < phase.profile.size(); ++i) {
      if (!phase.profile[i].contributes) continue;
      const std::string name = reflection_list_name(jobid, p, i, multipattern);
      phase.given_intensities[i] =
          read_reflection_list((std::filesystem::path(folder) / name).string(), name);
    }
  }
}

const double* find_intensity(const IntensityMap& list, int h, int k, int l, const gemmi::GroupOps& ops) {
  // The returned pointer refers into the list, so it must not be kept across extract_intensities,
  // which replaces the whole map.
  if (auto it = list.find({h, k, l}); it != list.end()) return &it->second;
  for (const gemmi::Op& op : ops.sym_ops) {
    const auto& r = op.rot;
    std::array<int, 3> e;
    // Indices transform as a row vector times the rotation, whose elements gemmi stores multiplied
    // by DEN, hence the division. Both signs are tried below because a reflection and its inverse
    // count as equivalent, which extends the point group to the Laue class.
    for (int j = 0; j < 3; ++j) e[j] = (h * r[0][j] + k * r[1][j] + l * r[2][j]) / gemmi::Op::DEN;
    for (int sign : {1, -1}) {
      if (auto it = list.find({sign * e[0], sign * e[1], sign * e[2]}); it != list.end()) return &it->second;
    }
  }
  return nullptr;
}

double extract_intensities(Model& model, size_t pattern, const PatternCalc& calc) {
  const Pattern& pat = model.patterns.at(pattern);
  if (pat.yobs.size() != pat.x.size() || pat.yobs.empty()) return 0.0;
  double largest_change = 0;
  std::vector<double> iobs, icalc;
  for (size_t p = 0; p < model.phases.size(); ++p) {
    Phase& phase = model.phases[p];
    if (phase.jbt != 2 || pattern >= phase.profile.size() || !phase.profile[pattern].contributes) continue;
    if (p >= calc.phases.size()) continue;
    if (phase.given_intensities.size() < model.patterns.size())
      phase.given_intensities.resize(model.patterns.size());
    const PhaseCalc& pc = calc.phases[p];
    observed_and_calculated(pat, phase.profile[pattern], calc, p, iobs, icalc);
    IntensityMap next;
    double top = 0;
    for (size_t k = 0; k < pc.reflections.size(); ++k) {
      const CalcReflection& r = pc.reflections[k];
      const double used = r.mult * r.f2;  // what the calculation took for this reflection
      double v = used;
      // Scales by observed over calculated: 200 with sums of 45 and 30 becomes 300. A negative
      // observed sum counts as 0, and a reflection with no calculated area in the counted points
      // keeps its value.
      if (icalc[k] > 0 && used > 0) v = used * std::max(iobs[k], 0.0) / icalc[k];
      next[{r.h, r.k, r.l}] = v;
      top = std::max(top, v);
    }
    // A reflection that found nothing keeps a tiny intensity so that it can grow back.
    const double floor = top > 0 ? 1e-9 * top : 1e-30;
    IntensityMap& old = phase.given_intensities[pattern];
    double change = 0;
    for (auto& [key, v] : next) {
      v = std::max(v, floor);
      const auto it = old.find(key);
      // A reflection missing from the old map counts as risen from 0, so the first extraction into
      // an empty map reports a change of at least 1 when top is positive.
      change = std::max(change, std::abs(v - (it == old.end() ? 0.0 : it->second)));
    }
    if (top > 0) largest_change = std::max(largest_change, change / top);
    old = std::move(next);
  }
  return largest_change;
}

int settle_intensities(Model& model, int max_rounds, double tolerance) {
  bool any = false;
  for (const Phase& phase : model.phases) any = any || phase.jbt == 2;
  if (!any) return 0;
  // Overlapping peaks share their intensity out slowly while the fit no longer moves: stop when
  // either the intensities or the weighted residual settle.
  int rounds = 0;
  double last_residual = -1;
  while (rounds < max_rounds) {
    ++rounds;
    double change = 0, residual = 0;
    for (size_t i = 0; i < model.patterns.size(); ++i) {
      const Pattern& pat = model.patterns[i];
      if (pat.yobs.empty()) continue;
      const PatternCalc calc = calculate_pattern(model, i);
      // Taken before the extraction, so the residual describes the intensities this round started
      // with.
      residual += weighted_residual(pat, calc);
      change = std::max(change, extract_intensities(model, i, calc));
    }
    if (change < tolerance) break;
    // With a tolerance of 1e-3, going from 1000 to 999.5 stops the loop, since 0.5 is below
    // 0.9995. The start value of -1 keeps this test from passing in the first round.
    if (last_residual > 0 && std::abs(last_residual - residual) < tolerance * residual) break;
    last_residual = residual;
  }
  return rounds;
}

void prepare_profile_matching(const std::string& folder, const std::string& jobid, Job& job) {
  // The lists come first: this creates the maps and puts the jbt-3 intensities into the model
  // before the first calculation.
  read_reflection_lists(folder, jobid, job.multipattern, job.model);
  settle_intensities(job.model);
}

}  // namespace qxengine

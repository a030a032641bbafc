/*
 * Compares a calculated pattern with the observed one and derives agreement factors, phase weight
 * fractions and sample broadening. Profile factors work point by point, while the Bragg factor
 * first shares the observed counts among reflections and then compares them with the calculated
 * areas. Both skip excluded points. The functions read the model and a finished PatternCalc
 * without changing either, so the calculation has to match the current model when they are called.
 */
#include "qxsuite/engine/figures.h"

#include <cmath>

namespace qxengine {

namespace {
constexpr double kDeg = M_PI / 180.0;
}

bool is_excluded(const Pattern& pattern, double x) {
  for (const auto& [lo, hi] : pattern.excluded)
    if (x >= lo && x < hi) return true;
  return false;
}

RFactors profile_r_factors(const Pattern& pattern, const PatternCalc& calc, size_t n_params) {
  RFactors r;
  // Without one observation per x value there is nothing to compare, and every figure stays 0.
  if (pattern.yobs.size() != pattern.x.size()) return r;
  double sum_abs = 0, sum_obs = 0, sum_wd2 = 0, sum_wo2 = 0;
  for (size_t i = 0; i < pattern.x.size(); ++i) {
    if (is_excluded(pattern, pattern.x[i])) continue;
    const double yo = pattern.yobs[i], yc = calc.ycalc[i];
    // Points beyond the weight list get 1/yobs. The floor of 1 keeps a zero count from dividing by
    // zero and gives it weight 1.
    const double w = i < pattern.weight.size() ? pattern.weight[i] : 1.0 / std::max(yo, 1.0);
    sum_abs += std::abs(yo - yc);
    sum_obs += std::abs(yo);
    sum_wd2 += w * (yo - yc) * (yo - yc);
    sum_wo2 += w * yo * yo;
    ++r.points;
  }
  if (sum_obs > 0) r.rp = 100 * sum_abs / sum_obs;
  if (sum_wo2 > 0) {
    r.rwp = 100 * std::sqrt(sum_wd2 / sum_wo2);
    // Both counts are unsigned, so the comparison has to come before the subtraction to avoid
    // wrapping round. 1000 points and 20 parameters give 980; with too few points the divisor is
    // 1.
    const double dof = r.points > n_params ? static_cast<double>(r.points - n_params) : 1.0;
    r.rexp = 100 * std::sqrt(dof / sum_wo2);
    r.chi2 = sum_wd2 / dof;
  }
  return r;
}

std::vector<double> observed_intensities(const Pattern& pattern, const PhaseProfile& prof,
                                         const PatternCalc& calc, size_t phase) {
  const PhaseCalc& pc = calc.phases.at(phase);
  std::vector<double> out(pc.reflections.size(), 0.0);
  if (pattern.yobs.size() != pattern.x.size()) return out;
  for (size_t k = 0; k < pc.reflections.size(); ++k) {
    double iobs = 0;
    for_each_peak_point(pattern, prof, pc.reflections[k], [&](size_t i, double v) {
      if (is_excluded(pattern, pattern.x[i])) return;
      const double net_calc = calc.ycalc[i] - calc.ybkg[i];
      // With no calculated intensity above background the share is undefined, so the point is left
      // out.
      if (net_calc <= 0) return;
      // The reflection takes the same share of the observed net count as it has of the calculated
      // one: v = 30 out of 100, with 120 observed above background, adds 36.
      iobs += v * (pattern.yobs[i] - calc.ybkg[i]) / net_calc;
    });
    out[k] = iobs;
  }
  return out;
}

double bragg_r_factor(const Pattern& pattern, const PhaseProfile& prof, const PatternCalc& calc,
                      size_t phase) {
  const PhaseCalc& pc = calc.phases.at(phase);
  const std::vector<double> iobs = observed_intensities(pattern, prof, calc, phase);
  double num = 0, den = 0;
  for (size_t k = 0; k < pc.reflections.size(); ++k) {
    // The calculated area is summed over the same non-excluded points as the observed one, so a
    // partly excluded peak is not compared with its full area.
    double icalc = 0;
    for_each_peak_point(pattern, prof, pc.reflections[k], [&](size_t i, double v) {
      if (!is_excluded(pattern, pattern.x[i])) icalc += v;
    });
    // A reflection with no calculated area in the usable range enters neither sum.
    if (icalc <= 0) continue;
    num += std::abs(iobs[k] - icalc);
    den += std::abs(iobs[k]);
  }
  return den > 0 ? 100 * num / den : 0.0;
}

std::vector<double> weight_fractions(const Model& model, const PatternCalc& calc, size_t pattern) {
  std::vector<double> w(model.phases.size(), 0.0);
  double total = 0;
  for (size_t p = 0; p < model.phases.size(); ++p) {
    const Phase& ph = model.phases[p];
    // A phase that does not contribute keeps 0 and stays out of the total, so the others still add
    // up to 100. Products of 1e4 and 3e4 become 25 and 75 percent.
    if (pattern >= ph.profile.size() || !ph.profile[pattern].contributes) continue;
    w[p] = ph.profile[pattern].scale * calc.phases[p].mass * calc.phases[p].volume;
    total += w[p];
  }
  if (total > 0)
    for (double& v : w) v = 100 * v / total;
  return w;
}

Microstructure reflection_microstructure(const PhaseProfile& prof, const Instrument& inst,
                                         const CalcReflection& r, const MicroWidths& aniso) {
  Microstructure m;
  // The zero shift is taken off first, so that the angular terms use the corrected angle.
  const double tt = r.two_theta - inst.zero;
  const double th = 0.5 * tt * kDeg;
  const double t = std::tan(th), c = std::cos(th);
  m.beta_total = integral_breadth(r.shape);
  // Instrument: the resolution file when given, else the angle-independent W term.
  PeakShape inst_shape =
      inst.has_irf ? instrumental_shape(inst, tt) : tch_combine(std::sqrt(std::max(prof.w, 0.0)), 0.0);
  m.beta_instrument = integral_breadth(inst_shape);
  // Size terms vary as 1/cos(theta) and the strain terms below as tan(theta). The Gaussian
  // parameters are squared widths, hence the roots, and negative values are clamped to 0 first.
  const PeakShape size_shape =
      tch_combine(std::sqrt(std::max(prof.gau_siz, 0.0)) / c, (prof.y + prof.lor_siz) / c + aniso.size);
  const PeakShape strain_shape =
      tch_combine(std::hypot(std::sqrt(std::max(prof.u, 0.0)) * t, aniso.strain_gauss),
                  prof.x * t + aniso.strain_lorentz);
  // The shapes are in degrees, but the size and strain formulas need radians.
  const double beta_size = integral_breadth(size_shape) * kDeg;
  const double beta_strain = integral_breadth(strain_shape) * kDeg;
  const double lambda = inst.lambda1;
  // Scherrer relation without a shape constant: lambda 1.54, breadth 0.01 rad and cos(theta) 0.9
  // give about 171 Angstrom.
  if (beta_size > 0) m.size = lambda / (beta_size * c);
  // A breadth of 0.004 rad at tan(theta) = 0.5 gives 1e4 * 0.004 / 2 = 20.
  if (beta_strain > 0) m.strain = 1e4 * beta_strain / (4 * t);
  m.resolution_limited =
      (beta_size + beta_strain) / kDeg < m.beta_instrument * 1e-3 || (beta_size <= 0 && beta_strain <= 0);
  return m;
}

// Divides by n, not n - 1, so a single value has deviation 0 and the values 2 and 4 give mean 3
// and deviation 1. Empty input gives nullopt.
std::optional<std::pair<double, double>> average(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  double mean = 0;
  for (double v : values) mean += v;
  mean /= static_cast<double>(values.size());
  double var = 0;
  for (double v : values) var += (v - mean) * (v - mean);
  var /= static_cast<double>(values.size());
  return std::make_pair(mean, std::sqrt(var));
}

}  // namespace qxengine

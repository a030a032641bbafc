/*
 * Holds the numeric side of the simulation window, free of widgets. Slider positions are turned
 * into physical values and back, and a crystal-system name into the cell parameters that may vary.
 * generate_reflections lists peak positions for a cell; two such lists, for the reference and the
 * current cell, feed a CurveWarp, which moves curve points through interpolate_held.
 */
#include "qxgui/results/simulation_model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

#include "dravon/reflections.h"

namespace qxgui::sim {

namespace {
const double kLogMin = std::log(0.01);
const double kLogMax = std::log(100000.0);
}  // namespace

// Linear scale: position 0 gives -0.3, 500 gives 0 and 1000 gives +0.3.
double zero_from_position(int p) { return p * 0.6 / kZeroSteps - 0.3; }
int position_from_zero(double z) { return static_cast<int>((z + 0.3) * kZeroSteps / 0.6); }

// Positions are even steps in the logarithm, so each step multiplies by about 1.016. Position 0
// gives 0.01, 500 gives about 31.6 and 1000 gives 100000.
double multiplier_from_position(int p) { return std::exp(kLogMin + p * (kLogMax - kLogMin) / kScaleSteps); }
// The multiplier must be above zero, since its logarithm is taken.
int position_from_multiplier(double m) {
  return static_cast<int>((std::log(m) - kLogMin) / ((kLogMax - kLogMin) / kScaleSteps));
}

// Position 50000 leaves the cell length unchanged; 75000 gives +0.05, a 5 % increase.
double cell_factor(int p) { return p * 0.2 / kCellSteps - 0.1; }

void interpolate_held(const std::vector<double>& xm, const std::vector<double>& ym, const double* x,
                      std::size_t n, double shift, double* out) {
  if (xm.empty()) {
    std::fill(out, out + n, 0.0);
    return;
  }
  // The segment index j is kept between points, so sorted x values are handled in one pass over
  // xm.
  std::size_t j = 0;
  const std::size_t last = xm.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double xi = x[i] + shift;
    if (xi <= xm.front()) {
      out[i] = ym.front();
      continue;
    }
    // With this check and the one before, a single-point curve never reaches the division below,
    // which needs a right-hand neighbour.
    if (xi >= xm[last]) {
      out[i] = ym[last];
      continue;
    }
    if (j > 0 && xm[j] > xi) j = 0;  // unsorted input: search again from the start
    while (j + 1 < last && xm[j + 1] < xi) ++j;
    const double t = (xi - xm[j]) / (xm[j + 1] - xm[j]);
    out[i] = ym[j] + t * (ym[j + 1] - ym[j]);
  }
}

CellRule cell_rule(const QString& system) {
  CellRule rule;
  auto on = [&rule](std::initializer_list<int> which) {
    for (int w : which) rule.enabled[w] = true;
  };
  if (system.contains("Triclinic")) {
    on({0, 1, 2, 3, 4, 5});
  } else if (system.contains("Monoclinic")) {
    on({0, 1, 2, 4});
  } else if (system.contains("Orthorhombic")) {
    on({0, 1, 2});
  } else if (system.contains("Tetragonal") || system.contains("Trigonal") || system.contains("Hexagonal")) {
    on({0, 2});
    rule.b_follows_a = true;
  } else if (system.contains("Cubic")) {
    on({0});
    rule.b_follows_a = rule.c_follows_a = true;
  }
  return rule;
}

std::vector<Reflection> generate_reflections(const CellParams& p, const QString& symbol, double x_first,
                                             double x_last, double wavelength, double zero, int ph) {
  const double to_rad = std::numbers::pi / 180.0;
  // Limits are in sin(θ)/λ while x is 2θ in degrees, hence the half angle. For x = 60 and a
  // wavelength of 1.5 this is 0.5 / 1.5 = 0.333.
  const double smin = std::sin(x_first / 2.0 * to_rad) / wavelength;
  const double smax = std::sin(x_last / 2.0 * to_rad) / wavelength;
  const dravon::Cell cell{p[0], p[1], p[2], p[3], p[4], p[5]};
  const dravon::ReflectionList list = dravon::gen_hkl(cell, symbol.toStdString(), smin, smax);
  std::vector<Reflection> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Rounding can push the product just past 1, where asin would return NaN.
    const double s = std::clamp(list.sin_theta_over_lambda[i] * wavelength, -1.0, 1.0);
    out.push_back(
        {2.0 * std::asin(s) / to_rad + zero, list.miller[i][0], list.miller[i][1], list.miller[i][2], ph});
  }
  return out;
}

CurveWarp::CurveWarp(const std::vector<Reflection>& from, const std::vector<Reflection>& to) {
  std::map<std::tuple<int, int, int>, double> target;
  // Reflections are matched by their indices, not by position; those found in only one list are
  // left out.
  for (const Reflection& r : to) target[{r.h, r.k, r.l}] = r.x;
  std::vector<std::pair<double, double>> pairs;
  for (const Reflection& r : from) {
    const auto it = target.find({r.h, r.k, r.l});
    if (it != target.end()) pairs.emplace_back(r.x, it->second - r.x);
  }
  std::sort(pairs.begin(), pairs.end());
  // Coinciding reflections move as one: their mean shift.
  for (std::size_t i = 0; i < pairs.size();) {
    // Merging also keeps the nodes apart, so interpolation never divides by a zero width. Two
    // reflections at 30.0 with shifts 0.02 and 0.04 become one node with shift 0.03.
    std::size_t j = i;
    double sum = 0.0;
    while (j < pairs.size() && pairs[j].first - pairs[i].first < 1e-6) sum += pairs[j++].second;
    at_.push_back(pairs[i].first);
    shift_.push_back(sum / static_cast<double>(j - i));
    i = j;
  }
  bool moves = false;
  for (double s : shift_) moves = moves || std::fabs(s) > 1e-12;
  // When no shift exceeds 1e-12 the nodes are dropped, which makes identity() true and apply() a
  // plain copy.
  if (!moves) {
    at_.clear();
    shift_.clear();
  }
}

void CurveWarp::apply(const double* x, std::size_t n, double* out) const {
  if (at_.empty()) {
    std::copy(x, x + n, out);
    return;
  }
  // The shifts are written to out first and x is added afterwards, so x and out must be separate
  // buffers.
  interpolate_held(at_, shift_, x, n, 0.0, out);
  for (std::size_t i = 0; i < n; ++i) out[i] += x[i];
}

}  // namespace qxgui::sim

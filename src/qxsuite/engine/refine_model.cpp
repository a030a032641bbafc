/*
 * Splits each calculated pattern into a background and one curve per phase, then builds derivative
 * columns from those curves. The constructor fixes which points enter the sums. compute_all()
 * fills the cached curves and reflection lists that the sums and derivatives read, so it must run
 * after each change of the slot values. prepare_derivatives() then fills the peak columns, and
 * derivative() merges them with linear terms and forward differences. Slots point straight into
 * the model, so code that shifts values temporarily has to put them back.
 */
#include "qxsuite/engine/refine_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <utility>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/lebail.h"
#include "qxsuite/engine/profile_derivatives.h"

namespace qxengine {

namespace {

// The pattern is proportional to these values, so their derivative needs no new calculation. A
// scale of zero is excluded because its derivative is found by dividing the phase curve by the
// scale.
bool is_linear(const Slot& s) {
  return s.tag == "bkg" || s.tag == "cheb" || (s.tag == "scale" && *s.value != 0);
}

// Finite-difference step of one slot value.
double fd_step(const Slot& s) {
  const double v = std::fabs(*s.value);
  // The floor keeps the step usable for values near zero; the tag tests below adapt it to the size
  // of the quantity.
  double floor = 1e-4;
  if (s.tag == "alpha" || s.tag == "beta" || s.tag == "gamma") floor = 1e-3;
  if (s.tag == "u" || s.tag == "v" || s.tag == "w") floor = 1e-5;
  if (s.tag == "biso" || s.tag == "bov") floor = 1e-3;
  if (s.tag.size() == 3 && s.tag[0] == 'b' && std::isdigit(static_cast<unsigned char>(s.tag[1])))
    floor = 1e-6;
  // The relative step wins only for large values: with the 1e-4 floor, a value of 5 would give
  // 5e-5 and so steps by 1e-4, while 250 steps by 2.5e-3.
  return std::max(floor, v * 1e-5);
}

}  // namespace

std::vector<double> slot_values(const std::vector<Slot>& slots) {
  std::vector<double> v;
  v.reserve(slots.size());
  for (const Slot& s : slots) v.push_back(*s.value);
  return v;
}

// Needs the values in slot order, one for each slot, as slot_values() returns them.
void restore_slot_values(std::vector<Slot>& slots, const std::vector<double>& values) {
  for (size_t s = 0; s < slots.size(); ++s) *slots[s].value = values[s];
}

Contributions::Contributions(Model& model, std::vector<Slot>& slots, const std::vector<SlotTie>& ties)
    : model_(model), slots_(slots), ties_(ties) {
  for (size_t i = 0; i < model_.patterns.size(); ++i) {
    const Pattern& pat = model_.patterns[i];
    if (!pat.active || pat.yobs.empty()) continue;
    PatternRows pr;
    pr.pattern = i;
    // Rows of successive patterns follow one another: if the first two keep 100 and 50 points,
    // their offsets are 0 and 100.
    pr.offset = n_obs_;
    for (size_t k = 0; k < pat.x.size(); ++k) {
      bool out = false;
      for (const auto& [lo, hi] : pat.excluded) out = out || (pat.x[k] >= lo && pat.x[k] <= hi);
      // The negated test also drops a NaN weight, which a plain comparison with zero or less would
      // let through.
      if (out || k >= pat.weight.size() || !(pat.weight[k] > 0)) continue;
      pr.points.push_back(k);
      pr.sqrt_w.push_back(std::sqrt(pat.weight[k] * pat.w_pat));
    }
    n_obs_ += pr.points.size();
    rows_.push_back(std::move(pr));
  }
}

void Contributions::compute_all() {
  // Patterns without rows keep empty entries here, which is why later code tests for emptiness
  // before indexing.
  ybkg_.assign(model_.patterns.size(), {});
  yph_.assign(model_.patterns.size(), {});
  refl_.assign(model_.patterns.size(), {});
  for (const PatternRows& pr : rows_) {
    PatternCalc pc = calculate_pattern(model_, pr.pattern, &cache_);
    ybkg_[pr.pattern] = std::move(pc.ybkg);
    auto& ph = yph_[pr.pattern];
    ph.resize(model_.phases.size());
    for (size_t p = 0; p < model_.phases.size(); ++p) ph[p] = std::move(pc.phases[p].y);
    refl_.resize(model_.patterns.size());
    refl_[pr.pattern].resize(model_.phases.size());
    for (size_t p = 0; p < model_.phases.size(); ++p)
      refl_[pr.pattern][p] = std::move(pc.phases[p].reflections);
  }
}

// Contribution of phase p alone to pattern i at the current values.
std::vector<double> Contributions::phase_alone(size_t i, size_t p) {
  std::vector<bool> saved;
  for (size_t q = 0; q < model_.phases.size(); ++q) {
    auto& prof = model_.phases[q].profile;
    saved.push_back(i < prof.size() && prof[i].contributes);
    if (q != p && i < prof.size()) prof[i].contributes = false;
  }
  // Only phase p still contributes at this point. The flags belong to the model, so they are put
  // back on both the normal and the exception path.
  PatternCalc pc;
  try {
    pc = calculate_pattern(model_, i, &cache_);
  } catch (...) {
    for (size_t q = 0; q < model_.phases.size(); ++q)
      if (i < model_.phases[q].profile.size()) model_.phases[q].profile[i].contributes = saved[q];
    throw;
  }
  for (size_t q = 0; q < model_.phases.size(); ++q)
    if (i < model_.phases[q].profile.size()) model_.phases[q].profile[i].contributes = saved[q];
  return std::move(pc.phases[p].y);
}

double Contributions::ycalc(size_t i, size_t k) const {
  double y = ybkg_[i][k];
  for (const auto& ph : yph_[i])
    if (!ph.empty()) y += ph[k];
  return y;
}

double Contributions::weighted_sum() const {
  double s = 0;
  for (const PatternRows& pr : rows_) {
    const Pattern& pat = model_.patterns[pr.pattern];
    for (size_t n = 0; n < pr.points.size(); ++n) {
      const size_t k = pr.points[n];
      const double e = pr.sqrt_w[n] * (pat.yobs[k] - ycalc(pr.pattern, k));
      s += e * e;
    }
  }
  return s;
}

double Contributions::rwp() const {
  double num = 0, den = 0;
  for (const PatternRows& pr : rows_) {
    const Pattern& pat = model_.patterns[pr.pattern];
    for (size_t n = 0; n < pr.points.size(); ++n) {
      const size_t k = pr.points[n];
      const double w = pr.sqrt_w[n] * pr.sqrt_w[n];
      const double e = pat.yobs[k] - ycalc(pr.pattern, k);
      num += w * e * e;
      den += w * pat.yobs[k] * pat.yobs[k];
    }
  }
  // With no weighted intensity the result is 0 instead of a division by zero. For example, num 4
  // and den 400 give 10 %.
  return den > 0 ? 100 * std::sqrt(num / den) : 0;
}

bool Contributions::extract_each_cycle() {
  bool any = false;
  for (const Phase& ph : model_.phases) any = any || ph.jbt == 2;
  if (!any) return false;
  for (const PatternRows& pr : rows_)
    extract_intensities(model_, pr.pattern, calculate_pattern(model_, pr.pattern, &cache_));
  // The extraction changes the intensities, so the cached curves have to be refreshed before
  // anyone reads them.
  compute_all();
  return true;
}

void Contributions::prepare_derivatives(const std::vector<std::vector<ParameterMap::Use>>& params) {
  params_ = params;
  // The columns keep their storage from cycle to cycle.
  peak_dy_.resize(params_.size());
  for (auto& cols : peak_dy_) {
    cols.resize(model_.patterns.size());
    // An empty column means that the parameter moves no peaks in that pattern; derivative() skips
    // it.
    for (auto& c : cols) c.clear();
  }
  peak_slot_.assign(slots_.size(), false);
  if (!analytic_peaks_) return;
  // A value moves peaks when it and every value tied to it do.
  for (size_t s = 0; s < slots_.size(); ++s) peak_slot_[s] = moves_any_peaks(model_, slots_[s].value);
  // If one dependent cannot be handled analytically, the driver falls back to finite differences,
  // where apply_ties() carries the step to all its dependents together.
  for (const SlotTie& t : ties_)
    if (t.driver >= 0 && !peak_slot_[t.dependent]) peak_slot_[static_cast<size_t>(t.driver)] = false;
  for (const PatternRows& pr : rows_) {
    const size_t i = pr.pattern;
    for (size_t p = 0; p < model_.phases.size(); ++p) {
      const auto& prof = model_.phases[p].profile;
      if (i >= prof.size() || !prof[i].contributes || i >= refl_.size() || p >= refl_[i].size()) continue;
      std::vector<PeakTarget> targets;
      const auto target = [&](size_t k, size_t slot, double mult) {
        if (!moves_peaks(model_, i, p, slots_[slot].value)) return;
        auto& out = peak_dy_[k][i];
        if (out.empty()) out.assign(model_.patterns[i].x.size(), 0.0);
        // The stored pointer stays valid because peak_dy_ got its full size before this loop, and
        // a column is sized before its address is taken.
        targets.push_back({slots_[slot].value, mult, &out});
      };
      for (size_t k = 0; k < params_.size(); ++k)
        for (const ParameterMap::Use& u : params_[k]) {
          if (!peak_slot_[u.slot] || is_linear(slots_[u.slot])) continue;
          target(k, u.slot, u.mult);
          // Chain rule through the tie: a use multiplier of 0.5 and a tie multiplier of 2 give the
          // dependent a factor of 1.
          for (const SlotTie& t : ties_)
            if (t.driver == static_cast<long>(u.slot)) target(k, t.dependent, u.mult * t.mult);
        }
      if (!targets.empty())
        add_peak_derivatives(model_, i, p, refl_[i][p], targets, &slope_cache_.entry(i, p).factors);
    }
  }
}

void Contributions::derivative(size_t k, std::vector<std::vector<double>>& dy, std::vector<bool>& touched) {
  dy.resize(model_.patterns.size());
  touched.assign(model_.patterns.size(), false);
  const auto add = [&](size_t i, const std::vector<double>& y, double f) {
    if (y.empty()) return;
    auto& t = dy[i];
    // The first full-length contribution with factor 1 is copied directly, which saves a zero fill
    // and an addition pass.
    if (!touched[i] && f == 1.0 && y.size() == model_.patterns[i].x.size()) {
      t.assign(y.begin(), y.end());
      touched[i] = true;
      return;
    }
    if (!touched[i]) t.assign(model_.patterns[i].x.size(), 0.0);
    touched[i] = true;
    for (size_t q = 0; q < y.size(); ++q) t[q] += f * y[q];
  };
  for (size_t i = 0; i < peak_dy_[k].size(); ++i) add(i, peak_dy_[k][i], 1.0);
  std::vector<ParameterMap::Use> nonlinear;
  for (const ParameterMap::Use& u : params_[k]) {
    const Slot& s = slots_[u.slot];
    if (!is_linear(s)) {
      // Collected rather than differenced one by one, so that a single shifted calculation covers
      // all of them.
      if (!peak_slot_[u.slot]) nonlinear.push_back(u);
      continue;
    }
    const size_t i = static_cast<size_t>(s.pattern);
    if (s.tag == "scale") {
      // The phase curve already contains the scale, so dividing by it gives the slope: a curve
      // value of 10 at scale 2 contributes 5 times the multiplier.
      if (i < yph_.size() && !yph_[i].empty())
        add(i, yph_[i][static_cast<size_t>(s.phase)], u.mult / *s.value);
    } else if (i < ybkg_.size() && !ybkg_[i].empty()) {
      // The basis is computed once per slot and reused in later cycles; basis() clears the current
      // heights and coefficients, so they do not enter it.
      auto it = basis_.find(u.slot);
      if (it == basis_.end()) it = basis_.emplace(u.slot, basis(i, s)).first;
      add(i, it->second, u.mult);
    }
  }
  if (!nonlinear.empty()) finite_difference(nonlinear, add);
}

// Background basis function of one anchor point or Chebyshev term.
std::vector<double> Contributions::basis(size_t i, const Slot& s) {
  // The values are restored in place: the slots point into these arrays.
  Background& bg = model_.patterns[i].background;
  // With every height and coefficient at zero and this one at 1, the background equals the
  // response to a unit change.
  std::vector<double> saved;
  for (auto& pt : bg.points) saved.push_back(std::exchange(pt.second, 0.0));
  const std::array<double, 24> cheb = bg.cheb;
  bg.cheb.fill(0);
  *s.value = 1.0;
  std::vector<double> y = background_values(model_.patterns[i]);
  for (size_t k = 0; k < bg.points.size(); ++k) bg.points[k].second = saved[k];
  bg.cheb = cheb;
  return y;
}

// Forward difference for one free parameter: shifts all its slots at once, recalculates only the
// affected phases and subtracts their cached curves. The cache must therefore belong to the
// unshifted values.
template <class Add>
void Contributions::finite_difference(const std::vector<ParameterMap::Use>& uses, Add& add) {
  // Phases (per pattern) the values reach.
  std::set<std::pair<size_t, size_t>> pairs;
  for (const ParameterMap::Use& u : uses) {
    const Slot& s = slots_[u.slot];
    for (const PatternRows& pr : rows_) {
      const size_t i = pr.pattern;
      // A value without a phase belongs to a pattern and can affect every phase in it, but no
      // other pattern.
      if (s.phase < 0) {
        if (static_cast<size_t>(s.pattern) != i) continue;
        for (size_t p = 0; p < model_.phases.size(); ++p) pairs.insert({i, p});
      } else if (s.site >= 0 || s.section.rfind("profile3", 0) == 0) {
        // Site values and those of profile3 sections reach their phase in every observed pattern,
        // not just in one.
        pairs.insert({i, static_cast<size_t>(s.phase)});
      } else if (static_cast<size_t>(s.pattern) == i) {
        pairs.insert({i, static_cast<size_t>(s.phase)});
      }
    }
  }
  const Slot& first = slots_[uses.front().slot];
  // h is the step of the parameter, not of the slot. With a slot step of 1e-4 and a multiplier of
  // 0.5, h is 2e-4 and the first slot moves by 1e-4. The lower bound avoids dividing by a zero
  // multiplier.
  const double h = fd_step(first) / std::max(std::fabs(uses.front().mult), 1e-12);
  const std::vector<double> saved = slot_values(slots_);
  for (const ParameterMap::Use& u : uses) *slots_[u.slot].value += u.mult * h;
  // Dependents have to follow the shifted drivers before the calculation, or their share of the
  // derivative would be missing. The saved values cover them too.
  apply_ties(slots_, ties_);
  try {
    for (const auto& [i, p] : pairs) {
      const auto& prof = model_.phases[p].profile;
      if (i >= prof.size() || !prof[i].contributes) continue;
      std::vector<double> y = phase_alone(i, p);
      const auto& base = yph_[i][p];
      for (size_t q = 0; q < y.size() && q < base.size(); ++q) y[q] -= base[q];
      add(i, y, 1.0 / h);
    }
  } catch (...) {
    restore_slot_values(slots_, saved);
    throw;
  }
  restore_slot_values(slots_, saved);
}

}  // namespace qxengine

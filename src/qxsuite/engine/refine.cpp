#include "qxsuite/engine/refine.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <variant>

#include "qxfunctions/numtext.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/refine_model.h"
#include "qxsuite/engine/text_output.h"

namespace qxengine {

namespace {

bool is_cell_tag(const std::string& tag) {
  return tag == "a" || tag == "b" || tag == "c" || tag == "alpha" || tag == "beta" || tag == "gamma";
}

/// Why a run of cycles ended.
enum class Stop { Cycles, Converged, NoDescent };

class LeastSquares {
 public:
  LeastSquares(Model& model, RefineProblem& problem, const RefineSettings& settings)
      : model_(model), pb_(problem), set_(settings), calc_(model, problem.slots, problem.ties) {
    n_obs_ = calc_.observations();
    calc_.set_analytic_peaks(settings.analytic_peaks);
    drop_unseen_codes();
    map_ = map_parameters(pb_.slots, pb_.ties);
    n_rows_ = n_obs_ + pb_.restraints.size();
  }

  RefineResult run(std::ostream& log) {
    RefineResult res;
    res.params = map_;
    res.esd.assign(pb_.slots.size(), 0.0);
    apply_ties(pb_.slots, pb_.ties);
    check_values();
    calc_.compute_all();
    const size_t n_par = map_.uses.size();
    if (n_obs_ == 0) {
      log << "   no observed points: nothing to refine against\n";
      res.params = ParameterMap{};
      return res;
    }
    if (n_par == 0) {
      res.chi2 = reduced(chi_sum(), 0);
      return res;
    }
    if (n_obs_ + pb_.restraints.size() <= n_par)
      throw EngineError("Singular Matrix!! (more refined parameters than observations)");

    int cycle = 0;
    const std::vector<WideStage> stages = wide_stages();
    Stop stop = wide_and_normal(stages, cycle, res, log);
    if (stop == Stop::Converged && !stages.empty() && res.chi2 > kFarChi2)
      stop = retry(stages, cycle, res, log);
    res.converged = stop == Stop::Converged;
    res.stalled = stop == Stop::NoDescent;
    if (res.stalled)
      log << strprintf("   no further descent: the refinement stopped at the best values found (Chi2 %.5g)\n",
                       res.chi2);
    // Uncertainties from the normal matrix of the last cycle.
    const Eigen::VectorXd sigma = res.covariance.size() > 0
                                      ? Eigen::VectorXd(res.covariance.diagonal().cwiseSqrt())
                                      : Eigen::VectorXd::Zero(Eigen::Index(n_par));
    for (size_t k = 0; k < n_par; ++k)
      for (const ParameterMap::Use& u : map_.uses[k])
        res.esd[u.slot] = std::fabs(u.mult) * sigma[static_cast<Eigen::Index>(k)];
    for (const SlotTie& t : pb_.ties)
      if (t.driver >= 0) res.esd[t.dependent] = std::fabs(t.mult) * res.esd[static_cast<size_t>(t.driver)];
    return res;
  }

 private:
  struct WideStage {
    double factor;
    int cycles;
  };

  // The wide start (when there are stages) and the normal cycles after it, NCY cycles in all.
  Stop wide_and_normal(const std::vector<WideStage>& stages, int& cycle, RefineResult& res,
                       std::ostream& log) {
    const int first = cycle;
    if (!stages.empty()) remember_cell_lengths();
    for (const WideStage& st : stages) {
      ParameterMap sub = wide_map();
      set_widening(st.factor);
      if (&st == &stages.front()) align_cells(log);
      fit_scales();
      log << strprintf("   wide start: peak widths x%g, %zu parameters\n", st.factor, sub.uses.size());
      run_cycles(sub, st.cycles, cycle, res, log, st.factor);
    }
    set_widening(1.0);
    start_lengths_.clear();
    if (!stages.empty()) fit_scales();
    return run_cycles(map_, set_.ncy - (cycle - first), cycle, res, log, 1.0);
  }

  // A run that converged with chi2 far above what good weights give has found a minimum where
  // phases stand in for each other's peaks: one more wide start from the best values, kept only
  // when it ends lower.
  static constexpr double kFarChi2 = 10.0;
  Stop retry(const std::vector<WideStage>& stages, int& cycle, RefineResult& res, std::ostream& log) {
    log << strprintf("   converged at Chi2 %.5g, far above 1: one more wide start from the best values\n",
                     res.chi2);
    const std::vector<double> best = slot_values(pb_.slots);
    const RefineResult first = res;
    Stop again = Stop::NoDescent;
    bool better = false;
    try {
      again = wide_and_normal(stages, cycle, res, log);
      better = res.chi2 < first.chi2;
    } catch (const EngineError&) {  // the first values stand
    }
    if (better) {
      log << strprintf("   the second start lowered Chi2 from %.5g to %.5g\n", first.chi2, res.chi2);
      return again;
    }
    log << strprintf("   the second start did not lower Chi2: the values of the first are kept (Chi2 %.5g)\n",
                     first.chi2);
    for (Pattern& p : model_.patterns) p.inst.widen = 1.0;
    start_lengths_.clear();
    cur_ = &map_;
    restore_slot_values(pb_.slots, best);
    std::vector<CycleFigures> cycles = res.cycles;
    res = first;
    res.cycles = std::move(cycles);
    calc_.compute_all();
    return Stop::Converged;
  }

  Model& model_;
  RefineProblem& pb_;
  const RefineSettings& set_;
  ParameterMap map_;
  const ParameterMap* cur_ = &map_;  ///< the free parameters of the cycles running now
  Contributions calc_;
  size_t n_obs_ = 0, n_rows_ = 0;
  // Work arrays kept between cycles.
  Eigen::MatrixXd jac_;
  Eigen::VectorXd r_;
  std::vector<std::vector<double>> dy_;
  std::vector<bool> touched_;

  size_t n_par() const { return cur_->uses.size(); }

  // Widths x8, x4, x2 before the normal cycles when a cell is refined: peaks a few widths away
  // from their place still overlap the observed ones. The cycles come out of NCY.
  std::vector<WideStage> wide_stages() const {
    if (!set_.wide_start) return {};
    bool cell = false;
    for (const auto& uses : map_.uses)
      for (const ParameterMap::Use& u : uses)
        cell = cell || (is_cell_tag(pb_.slots[u.slot].tag) && pb_.slots[u.slot].site < 0);
    if (!cell) return {};
    if (set_.ncy >= 12) return {{8, 3}, {4, 3}, {2, 2}};
    if (set_.ncy >= 6) return {{8, 2}, {4, 1}, {2, 1}};
    if (set_.ncy >= 3) return {{8, 1}, {2, 1}};
    return {};
  }

  // Before the first wide cycle: each phase's refined cell lengths are stretched together over
  // ±1.2 % and the stretch with the lowest chi2 against the widened peaks is kept. A few
  // calculations put every peak within reach of the least squares, which a few cycles then could
  // not always do from a cell 1 % off.
  void align_cells(std::ostream& log) {
    std::vector<int> phases;
    for (const auto& uses : map_.uses)
      for (const ParameterMap::Use& u : uses) {
        const Slot& sl = pb_.slots[u.slot];
        if (sl.site < 0 && sl.phase >= 0 && (sl.tag == "a" || sl.tag == "b" || sl.tag == "c") &&
            std::find(phases.begin(), phases.end(), sl.phase) == phases.end())
          phases.push_back(sl.phase);
      }
    for (int ph : phases) {
      std::vector<size_t> lengths;
      for (const auto& uses : map_.uses)
        for (const ParameterMap::Use& u : uses) {
          const Slot& sl = pb_.slots[u.slot];
          if (sl.site < 0 && sl.phase == ph && (sl.tag == "a" || sl.tag == "b" || sl.tag == "c"))
            lengths.push_back(u.slot);
        }
      const std::vector<double> saved = slot_values(pb_.slots);
      const auto chi_at = [&](double f) {
        restore_slot_values(pb_.slots, saved);
        for (size_t k : lengths) *pb_.slots[k].value *= f;
        apply_ties(pb_.slots, pb_.ties);
        try {
          calc_.compute_all();
        } catch (const EngineError&) {
          return HUGE_VAL;
        }
        const double s = chi_sum();
        return std::isfinite(s) ? s : HUGE_VAL;
      };
      // Each way from the start while chi2 keeps falling: the nearest minimum, not the peaks of
      // another phase further off.
      const double s_start = chi_sum();
      double s_best = s_start, best = 0;
      for (const int dir : {-1, 1}) {
        double s_prev = s_start;
        for (int i = 1; i <= kAlignSteps; ++i) {
          const double s = chi_at(1 + dir * i * kAlignStep);
          if (!(s < s_prev)) break;
          s_prev = s;
          if (s < s_best) {
            s_best = s;
            best = dir * i * kAlignStep;
          }
        }
      }
      restore_slot_values(pb_.slots, saved);
      if (best != 0) {
        for (size_t k : lengths) *pb_.slots[k].value *= 1 + best;
        apply_ties(pb_.slots, pb_.ties);
        log << strprintf("   cell of phase %d stretched by %+.1f %%\n", ph + 1, 100 * best);
      }
      calc_.compute_all();
    }
  }
  static constexpr int kAlignSteps = 6;
  static constexpr double kAlignStep = 0.002;

  ParameterMap wide_map() const {
    ParameterMap sub;
    for (size_t k = 0; k < map_.uses.size(); ++k) {
      if (!refined_in_wide_start(pb_.slots[map_.uses[k].front().slot])) continue;
      sub.uses.push_back(map_.uses[k]);
      sub.number.push_back(map_.number[k]);
    }
    return sub;
  }

  void set_widening(double factor) {
    for (Pattern& p : model_.patterns) p.inst.widen = factor;
    calc_.compute_all();
  }

  // Marquardt cycles on the parameters of `map`: the damping is scaled by the largest sqrt(A_kk)
  // seen (so it does not depend on the units), raised until chi2 decreases and updated from the
  // gain ratio. A trial that drives a scale or a Gaussian FWHM^2 to 0 or below, or that cannot be
  // calculated, counts as a rejected one.
  Stop run_cycles(const ParameterMap& map, int max_cycles, int& cycle, RefineResult& res, std::ostream& log,
                  double widening) {
    cur_ = &map;
    const auto n = static_cast<Eigen::Index>(n_par());
    const bool main = widening == 1.0;
    if (n == 0 || max_cycles <= 0) return Stop::Cycles;
    double s_old = chi_sum();
    Eigen::VectorXd dscale = Eigen::VectorXd::Zero(n);
    double lambda = -1, nu = 2;
    for (int done = 0; done < max_cycles; ++done) {
      if (calc_.extract_each_cycle()) s_old = chi_sum();
      jacobian(jac_, r_);
      if (!jac_.allFinite() || !r_.allFinite()) throw EngineError("NaN detected");
      const Eigen::MatrixXd a = normal_matrix();
      const Eigen::VectorXd g = jac_.transpose() * r_;
      const Eigen::VectorXd d = a.diagonal().cwiseSqrt();
      for (Eigen::Index k = 0; k < n; ++k)
        if (!(d[k] > 0)) throw EngineError("Singular Matrix!!");
      {
        // A genuinely rank-deficient set of codes, whatever the damping.
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> unit(a.cwiseQuotient(d * d.transpose()));
        if (unit.info() != Eigen::Success) throw EngineError("NaN detected");
        const Eigen::VectorXd ev = unit.eigenvalues();
        if (!(ev.minCoeff() > 1e-10 * std::max(1.0, ev.maxCoeff()))) throw EngineError("Singular Matrix!!");
        if (main)
          res.covariance =
              (unit.eigenvectors() * ev.cwiseInverse().asDiagonal() * unit.eigenvectors().transpose())
                  .cwiseQuotient(d * d.transpose()) *
              reduced(s_old, size_t(n));
      }
      dscale = dscale.cwiseMax(d);
      const Eigen::MatrixXd m = a.cwiseQuotient(dscale * dscale.transpose());
      const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(m);
      if (eig.info() != Eigen::Success) throw EngineError("NaN detected");
      const Eigen::VectorXd ev = eig.eigenvalues().cwiseMax(0.0);
      const Eigen::VectorXd qg = eig.eigenvectors().transpose() * g.cwiseQuotient(dscale);
      const double ev_max = std::max(ev.maxCoeff(), 1e-300);
      if (lambda < 0) lambda = 1e-3 * m.diagonal().maxCoeff();
      const double lambda_max = 1e12 * ev_max;

      const std::vector<double> saved = slot_values(pb_.slots);
      const bool valid_before = admissible();
      Eigen::VectorXd delta;
      double s_new = s_old;
      bool accepted = false;
      while (!accepted && lambda <= lambda_max) {
        delta = (eig.eigenvectors() * qg.cwiseQuotient((ev.array() + lambda).matrix())).cwiseQuotient(dscale);
        for (Eigen::Index k = 0; k < n; ++k) delta[k] *= relax(size_t(k));
        if (!delta.allFinite()) throw EngineError("NaN detected");
        const double predicted = 2 * delta.dot(g) - delta.dot(a * delta);
        shift(delta);
        bool ok = !valid_before || admissible();
        if (ok) {
          try {
            calc_.compute_all();
            s_new = chi_sum();
            ok = std::isfinite(s_new);
          } catch (const EngineError&) {
            ok = false;
          }
        }
        const double rho = predicted > 0 ? (s_old - s_new) / predicted : 0.0;
        if (ok && s_new < s_old && rho > 0) {
          accepted = true;
          lambda *= std::max(1.0 / 3.0, 1 - std::pow(2 * rho - 1, 3));
          nu = 2;
        } else {
          restore_slot_values(pb_.slots, saved);
          lambda *= nu;
          nu *= 2;
        }
      }
      if (!accepted) {
        calc_.compute_all();
        res.chi2 = reduced(s_old, size_t(n));
        return Stop::NoDescent;
      }
      ++cycle;
      const double rwp_now = calc_.rwp();
      res.chi2 = reduced(s_new, size_t(n));
      res.cycles.push_back({cycle, res.chi2, rwp_now});
      log << strprintf("   cycle %3d  Chi2 %12.5g  Rwp %7.3f%s\n", cycle, res.chi2, rwp_now,
                       main ? "" : strprintf("  (widths x%g)", widening).c_str());
      const double gain = (s_old - s_new) / s_new;
      s_old = s_new;
      if (!main) {
        if (gain < 1e-3) return Stop::Converged;
        continue;
      }
      // Shifts below Eps esd count only while chi2 has stopped moving too: a scale near 0 makes
      // every esd of its phase huge without the fit being done.
      const Eigen::VectorXd sigma = res.covariance.diagonal().cwiseSqrt();
      bool small = gain < 1e-3;
      for (Eigen::Index k = 0; k < n; ++k) small = small && std::fabs(delta[k]) < set_.eps * sigma[k];
      if (small) return Stop::Converged;
    }
    res.chi2 = reduced(s_old, size_t(n));
    return Stop::Cycles;
  }

  // Sets the refined phase scales to their least-squares values with every other value held: the
  // calculated pattern is linear in them, so one unrelaxed Gauss-Newton step on the scales alone
  // lands there. Used where the peaks change under the scales (a stretched cell, another widening),
  // which relaxed cycles would otherwise spend most of a short run following. A scale that would
  // come out at 0 or below keeps its value; nothing changes unless chi2 falls.
  void fit_scales() {
    ParameterMap sub;
    for (size_t k = 0; k < map_.uses.size(); ++k) {
      const Slot& sl = pb_.slots[map_.uses[k].front().slot];
      if (sl.tag != "scale" || sl.site >= 0) continue;
      sub.uses.push_back(map_.uses[k]);
      sub.number.push_back(map_.number[k]);
    }
    const ParameterMap* keep = cur_;
    const std::vector<double> saved = slot_values(pb_.slots);
    const double s_old = chi_sum();
    bool done = false;
    while (!done && !sub.uses.empty()) {
      cur_ = &sub;
      jacobian(jac_, r_);
      const Eigen::MatrixXd a = normal_matrix();
      const Eigen::VectorXd delta = a.ldlt().solve(jac_.transpose() * r_);
      if (!delta.allFinite()) break;
      shift(delta);
      ParameterMap kept;
      for (size_t k = 0; k < sub.uses.size(); ++k)
        if (*pb_.slots[sub.uses[k].front().slot].value > 0) {
          kept.uses.push_back(sub.uses[k]);
          kept.number.push_back(sub.number[k]);
        }
      done = kept.uses.size() == sub.uses.size();
      if (!done) {
        restore_slot_values(pb_.slots, saved);
        sub = std::move(kept);
      }
    }
    cur_ = keep;
    bool better = done;
    if (better) {
      try {
        calc_.compute_all();
        better = chi_sum() < s_old;
      } catch (const EngineError&) {
        better = false;
      }
    }
    if (!better) {
      restore_slot_values(pb_.slots, saved);
      calc_.compute_all();
    }
  }

  // Cell lengths at the start of the wide start. Against widened peaks a length is poorly held where
  // the phase overlaps another one; there it may only move within kWideCellLimit of its start, the
  // narrow peaks of the normal cycles decide the rest.
  void remember_cell_lengths() {
    start_lengths_.clear();
    for (const auto& uses : map_.uses)
      for (const ParameterMap::Use& u : uses) {
        const Slot& sl = pb_.slots[u.slot];
        if (sl.site < 0 && sl.phase >= 0 && (sl.tag == "a" || sl.tag == "b" || sl.tag == "c"))
          start_lengths_.push_back({u.slot, *sl.value});
      }
  }
  std::vector<std::pair<size_t, double>> start_lengths_;
  static constexpr double kWideCellLimit = 0.02;

  // No phase scale at 0 or below and no negative Gaussian FWHM^2 in the range of any pattern.
  bool admissible() const {
    for (const auto& [slot, start] : start_lengths_)
      if (std::fabs(*pb_.slots[slot].value - start) > kWideCellLimit * std::fabs(start)) return false;
    for (const auto& uses : cur_->uses)
      for (const ParameterMap::Use& u : uses)
        if (pb_.slots[u.slot].tag == "scale" && pb_.slots[u.slot].site < 0 && !(*pb_.slots[u.slot].value > 0))
          return false;
    for (const Phase& ph : model_.phases)
      for (size_t i = 0; i < ph.profile.size() && i < model_.patterns.size(); ++i) {
        const Pattern& pat = model_.patterns[i];
        if (!ph.profile[i].contributes || pat.x.empty()) continue;
        if (negative_gaussian_width(ph.profile[i], pat.inst, pat.x.front(), pat.x.back())) return false;
        if (unphysical_width(ph.profile[i], pat.inst, pat.x.front(), pat.x.back())) return false;
      }
    return true;
  }

  Eigen::MatrixXd normal_matrix() const {
    const auto n = static_cast<Eigen::Index>(n_par());
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    a.selfadjointView<Eigen::Lower>().rankUpdate(jac_.transpose());
    return a.selfadjointView<Eigen::Lower>();
  }

  double relax(size_t k) const {
    switch (pb_.slots[cur_->uses[k].front().slot].group) {
      case RelaxGroup::Site:
        return set_.r_at;
      case RelaxGroup::Anisotropic:
        return set_.r_an;
      case RelaxGroup::Profile:
        return set_.r_pr;
      case RelaxGroup::Global:
        return set_.r_gl;
    }
    return 1.0;
  }

  double reduced(double s, size_t n_par) const {
    const double dof = static_cast<double>(n_obs_ + pb_.restraints.size()) - static_cast<double>(n_par);
    return dof > 0 ? s / dof : s;
  }

  // Values no observed point depends on (a phase that does not contribute to a pattern, a pattern
  // without data or switched off) are not refined: their codes would only make the matrix singular.
  void drop_unseen_codes() {
    std::vector<bool> observed(model_.patterns.size(), false);
    for (const PatternRows& pr : calc_.rows()) observed[pr.pattern] = !pr.points.empty();
    const auto seen = [&](size_t phase, size_t i) {
      const auto& prof = model_.phases[phase].profile;
      return i < observed.size() && observed[i] && i < prof.size() && prof[i].contributes;
    };
    for (Slot& sl : pb_.slots) {
      if (sl.code == 0) continue;
      bool any = false;
      if (sl.phase < 0) {
        any = seen_pattern(observed, static_cast<size_t>(sl.pattern));
      } else if (sl.site >= 0 || sl.section.rfind("profile3", 0) == 0) {
        for (size_t i = 0; i < model_.patterns.size(); ++i)
          any = any || seen(static_cast<size_t>(sl.phase), i);
      } else {
        any = seen(static_cast<size_t>(sl.phase), static_cast<size_t>(sl.pattern));
      }
      if (!any) sl.code = 0;
    }
  }
  static bool seen_pattern(const std::vector<bool>& observed, size_t i) {
    return i < observed.size() && observed[i];
  }

  // A value that is not a number would only blank its peaks in the calculation: stop instead.
  void check_values() const {
    for (const Slot& s : pb_.slots)
      if (!std::isfinite(*s.value))
        throw EngineError("NaN detected in " + s.tag +
                          (s.phase >= 0 ? " of phase " + std::to_string(s.phase + 1) : std::string()));
  }

  double chi_sum() const {
    double s = calc_.weighted_sum();
    for (const LinearRestraint& lr : pb_.restraints) {
      const double e = restraint_residual(lr);
      s += e * e;
    }
    return s;
  }

  // Value of parameter number p: the first slot whose code names it (restraints and limits reach
  // every numbered parameter, refined now or not).
  const Slot* numbered_slot(int p, double* mult_out, long* param_out) const {
    const long k = map_.find_number(p);
    if (k < 0) return nullptr;
    const ParameterMap::Use& u = map_.uses[static_cast<size_t>(k)].front();
    if (mult_out) *mult_out = u.mult;
    if (param_out) *param_out = cur_ == &map_ ? k : cur_->find_number(p);
    return &pb_.slots[u.slot];
  }

  double restraint_residual(const LinearRestraint& lr) const {
    double sum = 0;
    for (const auto& [coef, p] : lr.terms)
      if (const Slot* s = numbered_slot(p, nullptr, nullptr)) sum += coef * *s->value;
    return (lr.value - sum) / (lr.sigma > 0 ? lr.sigma : 1.0);
  }

  void shift(const Eigen::VectorXd& delta) {
    for (size_t k = 0; k < n_par(); ++k)
      for (const ParameterMap::Use& u : cur_->uses[k])
        *pb_.slots[u.slot].value += u.mult * delta[static_cast<Eigen::Index>(k)];
    for (const ParameterLimit& lim : pb_.limits) {
      double mult = 1;
      long k = -1;
      const Slot* s = numbered_slot(lim.parameter, &mult, &k);
      if (s == nullptr || k < 0 || !(lim.high >= lim.low)) continue;
      const double v = *s->value;
      double w = v;
      if (lim.boundary == 1) {
        if (w < lim.low) w = lim.low + (lim.low - w);
        if (w > lim.high) w = lim.high - (w - lim.high);
      }
      w = std::clamp(w, lim.low, lim.high);
      if (w != v)
        for (const ParameterMap::Use& u : cur_->uses[static_cast<size_t>(k)])
          *pb_.slots[u.slot].value += u.mult * (w - v) / mult;
    }
    apply_ties(pb_.slots, pb_.ties);
  }

  // Weighted residuals and their derivatives with respect to every free parameter.
  void jacobian(Eigen::MatrixXd& jac, Eigen::VectorXd& r) {
    const auto nr = static_cast<Eigen::Index>(n_rows_);
    jac.resize(nr, static_cast<Eigen::Index>(n_par()));
    jac.bottomRows(static_cast<Eigen::Index>(pb_.restraints.size())).setZero();
    r.resize(nr);
    for (const PatternRows& pr : calc_.rows()) {
      const Pattern& pat = model_.patterns[pr.pattern];
      for (size_t n = 0; n < pr.points.size(); ++n)
        r[static_cast<Eigen::Index>(pr.offset + n)] =
            pr.sqrt_w[n] * (pat.yobs[pr.points[n]] - calc_.ycalc(pr.pattern, pr.points[n]));
    }
    for (size_t j = 0; j < pb_.restraints.size(); ++j)
      r[static_cast<Eigen::Index>(n_obs_ + j)] = restraint_residual(pb_.restraints[j]);

    calc_.prepare_derivatives(cur_->uses);
    for (size_t k = 0; k < n_par(); ++k) {
      calc_.derivative(k, dy_, touched_);
      for (const PatternRows& pr : calc_.rows()) {
        const auto& t = dy_[pr.pattern];
        if (!touched_[pr.pattern]) {
          jac.col(static_cast<Eigen::Index>(k))
              .segment(static_cast<Eigen::Index>(pr.offset), static_cast<Eigen::Index>(pr.points.size()))
              .setZero();
          continue;
        }
        for (size_t n = 0; n < pr.points.size(); ++n)
          jac(static_cast<Eigen::Index>(pr.offset + n), static_cast<Eigen::Index>(k)) =
              pr.sqrt_w[n] * t[pr.points[n]];
      }
    }
    // Restraint rows: derivative of (value - sum c v) / sigma is -c * mult / sigma; the residual
    // convention is observed minus calculated, so the row holds +c * mult / sigma.
    for (size_t j = 0; j < pb_.restraints.size(); ++j) {
      const LinearRestraint& lr = pb_.restraints[j];
      for (const auto& [coef, p] : lr.terms) {
        double mult = 1;
        long k = -1;
        if (numbered_slot(p, &mult, &k) == nullptr || k < 0) continue;
        jac(static_cast<Eigen::Index>(n_obs_ + j), k) += coef * mult / (lr.sigma > 0 ? lr.sigma : 1.0);
      }
    }
  }
};

}  // namespace

RefineResult refine(Model& model, RefineProblem& problem, const RefineSettings& settings, std::ostream& log) {
  LeastSquares ls(model, problem, settings);
  return ls.run(log);
}

}  // namespace qxengine

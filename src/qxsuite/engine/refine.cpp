#include "qxsuite/engine/refine.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "qxfunctions/numtext.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/refine_model.h"
#include "qxsuite/engine/text_output.h"

namespace qxengine {

namespace {

double flag(const qx::TokenList& t, size_t pos, double fallback) {
  if (pos == 0 || pos > t.size()) return fallback;
  return qx::token_number(t[pos - 1]).value_or(fallback);
}

class LeastSquares {
 public:
  LeastSquares(Model& model, RefineProblem& problem, const RefineSettings& settings)
      : model_(model), pb_(problem), set_(settings), calc_(model, problem.slots, problem.ties) {
    n_obs_ = calc_.observations();
    calc_.set_analytic_peaks(settings.analytic_peaks);
    drop_unseen_codes();
    map_ = map_parameters(pb_.slots, pb_.ties);
    n_par_ = map_.uses.size();
    n_rows_ = n_obs_ + pb_.restraints.size();
  }

  RefineResult run(std::ostream& log) {
    RefineResult res;
    res.params = map_;
    res.esd.assign(pb_.slots.size(), 0.0);
    apply_ties(pb_.slots, pb_.ties);
    check_values();
    calc_.compute_all();
    double s_old = chi_sum();
    if (n_obs_ == 0) {
      log << "   no observed points: nothing to refine against\n";
      res.params = ParameterMap{};
      return res;
    }
    if (n_par_ == 0) {
      res.chi2 = reduced(s_old);
      return res;
    }
    if (n_obs_ + pb_.restraints.size() <= n_par_)
      throw EngineError("Singular Matrix!! (more refined parameters than observations)");
    double lambda = 1e-3;
    Eigen::VectorXd sigma = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(n_par_));
    for (int cycle = 1; cycle <= set_.ncy; ++cycle) {
      if (calc_.extract_each_cycle()) s_old = chi_sum();
      jacobian(jac_, r_);
      if (!jac_.allFinite() || !r_.allFinite()) throw EngineError("NaN detected");
      const Eigen::MatrixXd a = normal_matrix();
      const Eigen::VectorXd g = jac_.transpose() * r_;
      const Eigen::VectorXd d = a.diagonal().cwiseSqrt();
      for (Eigen::Index k = 0; k < d.size(); ++k)
        if (!(d[k] > 0)) throw EngineError("Singular Matrix!!");
      const Eigen::MatrixXd c = a.cwiseQuotient(d * d.transpose());
      const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(c);
      if (eig.info() != Eigen::Success) throw EngineError("NaN detected");
      const Eigen::VectorXd ev = eig.eigenvalues();
      if (!(ev.minCoeff() > 1e-10 * std::max(1.0, ev.maxCoeff()))) throw EngineError("Singular Matrix!!");
      const Eigen::MatrixXd& v = eig.eigenvectors();
      const Eigen::VectorXd gn = g.cwiseQuotient(d);
      const double chi2 = reduced(s_old);
      res.covariance =
          (v * ev.cwiseInverse().asDiagonal() * v.transpose()).cwiseQuotient(d * d.transpose()) * chi2;
      sigma = res.covariance.diagonal().cwiseSqrt();

      const std::vector<double> saved = slot_values(pb_.slots);
      bool accepted = false;
      double s_new = s_old;
      Eigen::VectorXd delta;
      for (int attempt = 0; attempt < 5 && !accepted; ++attempt) {
        const Eigen::VectorXd z = v * (v.transpose() * gn).cwiseQuotient((ev.array() + lambda).matrix());
        delta = z.cwiseQuotient(d);
        for (size_t k = 0; k < n_par_; ++k) delta[static_cast<Eigen::Index>(k)] *= relax(k);
        if (!delta.allFinite()) throw EngineError("NaN detected");
        shift(delta);
        check_values();
        bool failed = false;
        try {
          calc_.compute_all();
          s_new = chi_sum();
        } catch (const EngineError& e) {
          if (std::string(e.what()).find("NaN") != std::string::npos) throw;
          failed = true;
        }
        if (!failed && !std::isfinite(s_new)) throw EngineError("NaN detected");
        if (!failed && s_new <= s_old * (1 + 1e-12)) {
          accepted = true;
          lambda = std::max(lambda * 0.3, 1e-7);
        } else {
          restore_slot_values(pb_.slots, saved);
          lambda *= 10;
        }
      }
      if (!accepted) {
        calc_.compute_all();
        if (s_new > 10 * s_old) throw EngineError("Strong DIVERGENCE");
        res.converged = true;
        break;
      }
      const double rwp_now = calc_.rwp();
      res.cycles.push_back({cycle, reduced(s_new), rwp_now});
      log << strprintf("   cycle %3d  Chi2 %12.5g  Rwp %7.3f\n", cycle, reduced(s_new), rwp_now);
      s_old = s_new;
      bool small = true;
      for (size_t k = 0; k < n_par_; ++k) {
        const auto kk = static_cast<Eigen::Index>(k);
        small = small && std::fabs(delta[kk]) < set_.eps * sigma[kk];
      }
      if (small) {
        res.converged = true;
        break;
      }
    }
    // Uncertainties from the normal matrix of the last cycle.
    for (size_t k = 0; k < n_par_; ++k)
      for (const ParameterMap::Use& u : map_.uses[k])
        res.esd[u.slot] = std::fabs(u.mult) * sigma[static_cast<Eigen::Index>(k)];
    for (const SlotTie& t : pb_.ties)
      if (t.driver >= 0) res.esd[t.dependent] = std::fabs(t.mult) * res.esd[static_cast<size_t>(t.driver)];
    res.chi2 = reduced(s_old);
    return res;
  }

 private:
  Model& model_;
  RefineProblem& pb_;
  const RefineSettings& set_;
  ParameterMap map_;
  Contributions calc_;
  size_t n_par_ = 0, n_obs_ = 0, n_rows_ = 0;
  // Work arrays kept between cycles.
  Eigen::MatrixXd jac_;
  Eigen::VectorXd r_;
  std::vector<std::vector<double>> dy_;
  std::vector<bool> touched_;

  Eigen::MatrixXd normal_matrix() const {
    const auto n = static_cast<Eigen::Index>(n_par_);
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    a.selfadjointView<Eigen::Lower>().rankUpdate(jac_.transpose());
    return a.selfadjointView<Eigen::Lower>();
  }

  double relax(size_t k) const {
    switch (pb_.slots[map_.uses[k].front().slot].group) {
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

  double reduced(double s) const {
    const double dof = static_cast<double>(n_obs_ + pb_.restraints.size()) - static_cast<double>(n_par_);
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

  // Value of parameter number p: the first slot whose code names it.
  const Slot* numbered_slot(int p, double* mult_out, long* param_out) const {
    const long k = map_.find_number(p);
    if (k < 0) return nullptr;
    const ParameterMap::Use& u = map_.uses[static_cast<size_t>(k)].front();
    if (mult_out) *mult_out = u.mult;
    if (param_out) *param_out = k;
    return &pb_.slots[u.slot];
  }

  double restraint_residual(const LinearRestraint& lr) const {
    double sum = 0;
    for (const auto& [coef, p] : lr.terms)
      if (const Slot* s = numbered_slot(p, nullptr, nullptr)) sum += coef * *s->value;
    return (lr.value - sum) / (lr.sigma > 0 ? lr.sigma : 1.0);
  }

  void shift(const Eigen::VectorXd& delta) {
    for (size_t k = 0; k < n_par_; ++k)
      for (const ParameterMap::Use& u : map_.uses[k])
        *pb_.slots[u.slot].value += u.mult * delta[static_cast<Eigen::Index>(k)];
    for (const ParameterLimit& lim : pb_.limits) {
      double mult = 1;
      long k = -1;
      const Slot* s = numbered_slot(lim.parameter, &mult, &k);
      if (s == nullptr || !(lim.high >= lim.low)) continue;
      const double v = *s->value;
      double w = v;
      if (lim.boundary == 1) {
        if (w < lim.low) w = lim.low + (lim.low - w);
        if (w > lim.high) w = lim.high - (w - lim.high);
      }
      w = std::clamp(w, lim.low, lim.high);
      if (w != v)
        for (const ParameterMap::Use& u : map_.uses[static_cast<size_t>(k)])
          *pb_.slots[u.slot].value += u.mult * (w - v) / mult;
    }
    apply_ties(pb_.slots, pb_.ties);
  }

  // Weighted residuals and their derivatives with respect to every free parameter.
  void jacobian(Eigen::MatrixXd& jac, Eigen::VectorXd& r) {
    const auto nr = static_cast<Eigen::Index>(n_rows_);
    jac.resize(nr, static_cast<Eigen::Index>(n_par_));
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

    calc_.prepare_derivatives(map_.uses);
    for (size_t k = 0; k < n_par_; ++k) {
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
        if (numbered_slot(p, &mult, &k) == nullptr) continue;
        jac(static_cast<Eigen::Index>(n_obs_ + j), k) += coef * mult / (lr.sigma > 0 ? lr.sigma : 1.0);
      }
    }
  }
};

}  // namespace

RefineSettings refine_settings(const qx::PcrIO& pcr) {
  const bool multi = pcr.multipattern.value_or(false);
  const qx::TokenList& p4 = pcr.custom_pcr.get<qx::TokenList>(multi ? "params4global" : "params4");
  RefineSettings s;
  s.ncy = static_cast<int>(std::lround(flag(p4, 1, 0)));
  s.eps = flag(p4, 2, 0.1);
  s.r_at = flag(p4, 3, 1);
  s.r_an = flag(p4, 4, 1);
  s.r_pr = flag(p4, 5, 1);
  s.r_gl = flag(p4, 6, 1);
  return s;
}

RefineResult refine(Model& model, RefineProblem& problem, const RefineSettings& settings, std::ostream& log) {
  LeastSquares ls(model, problem, settings);
  return ls.run(log);
}

}  // namespace qxengine

#include "qxsuite/engine/refine.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "qxfunctions/numtext.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/lebail.h"
#include "qxsuite/engine/text_output.h"

namespace qxengine {

namespace {

double flag(const qx::TokenList& t, size_t pos, double fallback) {
  if (pos == 0 || pos > t.size()) return fallback;
  return qx::token_number(t[pos - 1]).value_or(fallback);
}

bool is_linear(const Slot& s) {
  return s.tag == "bkg" || s.tag == "cheb" || (s.tag == "scale" && *s.value != 0);
}

// Finite-difference step of one slot value.
double fd_step(const Slot& s) {
  const double v = std::fabs(*s.value);
  double floor = 1e-4;
  if (s.tag == "alpha" || s.tag == "beta" || s.tag == "gamma") floor = 1e-3;
  if (s.tag == "u" || s.tag == "v" || s.tag == "w") floor = 1e-5;
  if (s.tag == "biso" || s.tag == "bov") floor = 1e-3;
  if (s.tag.size() == 3 && s.tag[0] == 'b' && std::isdigit(static_cast<unsigned char>(s.tag[1])))
    floor = 1e-6;
  if (s.tag == "x" && s.site < 0) floor = 1e-4;
  return std::max(floor, v * 1e-5);
}

struct PatternRows {
  size_t pattern = 0;
  std::vector<size_t> points;  ///< indices of the points that enter the sums
  std::vector<double> sqrt_w;  ///< sqrt(w * w_pat)
  size_t offset = 0;           ///< first row in the residual vector
};

class LeastSquares {
 public:
  LeastSquares(Model& model, RefineProblem& problem, const RefineSettings& settings)
      : model_(model), pb_(problem), set_(settings) {
    size_t rows = 0;
    for (size_t i = 0; i < model_.patterns.size(); ++i) {
      const Pattern& pat = model_.patterns[i];
      if (!pat.active || pat.yobs.empty()) continue;
      PatternRows pr;
      pr.pattern = i;
      pr.offset = rows;
      for (size_t k = 0; k < pat.x.size(); ++k) {
        bool out = false;
        for (const auto& [lo, hi] : pat.excluded) out = out || (pat.x[k] >= lo && pat.x[k] <= hi);
        if (out || k >= pat.weight.size() || !(pat.weight[k] > 0)) continue;
        pr.points.push_back(k);
        pr.sqrt_w.push_back(std::sqrt(pat.weight[k] * pat.w_pat));
      }
      rows += pr.points.size();
      rows_.push_back(std::move(pr));
    }
    n_obs_ = rows;
    drop_unseen_codes();
    map_ = map_parameters(pb_.slots, pb_.ties);
    n_par_ = map_.uses.size();
    n_rows_ = rows + pb_.restraints.size();
    dependent_.assign(pb_.slots.size(), false);
    for (const SlotTie& t : pb_.ties) dependent_.at(t.dependent) = true;
  }

  RefineResult run(std::ostream& log) {
    RefineResult res;
    res.params = map_;
    res.esd.assign(pb_.slots.size(), 0.0);
    apply_ties(pb_.slots, pb_.ties);
    check_values();
    compute_all();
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
      if (extract_each_cycle()) s_old = chi_sum();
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
      const Eigen::VectorXd cinv_diag = (v * ev.cwiseInverse().asDiagonal() * v.transpose()).diagonal();
      const double chi2 = reduced(s_old);
      sigma = (cinv_diag.cwiseQuotient(d.cwiseProduct(d)) * chi2).cwiseSqrt();

      const std::vector<double> saved = values();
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
          compute_all();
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
          restore(saved);
          lambda *= 10;
        }
      }
      if (!accepted) {
        compute_all();
        if (s_new > 10 * s_old) throw EngineError("Strong DIVERGENCE");
        res.converged = true;
        break;
      }
      const double rwp_now = rwp();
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
  size_t n_par_ = 0, n_obs_ = 0, n_rows_ = 0;
  std::vector<PatternRows> rows_;
  std::vector<bool> dependent_;
  // Current contributions: background and every phase, per pattern.
  std::vector<std::vector<double>> ybkg_;
  std::vector<std::vector<std::vector<double>>> yph_;
  // Work arrays kept between cycles, and the background basis of each anchor or term.
  Eigen::MatrixXd jac_;
  Eigen::VectorXd r_;
  std::vector<std::vector<double>> dy_;
  std::map<size_t, std::vector<double>> basis_;

  // Profile matching: the intensities of jbt-2 phases are extracted again at the current values
  // before every cycle. Returns whether there was anything to extract.
  bool extract_each_cycle() {
    bool any = false;
    for (const Phase& ph : model_.phases) any = any || ph.jbt == 2;
    if (!any) return false;
    for (const PatternRows& pr : rows_)
      extract_intensities(model_, pr.pattern, calculate_pattern(model_, pr.pattern));
    compute_all();
    return true;
  }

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

  std::vector<double> values() const {
    std::vector<double> v;
    for (const Slot& s : pb_.slots) v.push_back(*s.value);
    return v;
  }
  // Values no observed point depends on (a phase that does not contribute to a pattern, a pattern
  // without data or switched off) are not refined: their codes would only make the matrix singular.
  void drop_unseen_codes() {
    std::vector<bool> observed(model_.patterns.size(), false);
    for (const PatternRows& pr : rows_) observed[pr.pattern] = !pr.points.empty();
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

  void restore(const std::vector<double>& v) {
    for (size_t s = 0; s < pb_.slots.size(); ++s) *pb_.slots[s].value = v[s];
  }

  void compute_all() {
    ybkg_.assign(model_.patterns.size(), {});
    yph_.assign(model_.patterns.size(), {});
    for (const PatternRows& pr : rows_) {
      PatternCalc pc = calculate_pattern(model_, pr.pattern);
      ybkg_[pr.pattern] = std::move(pc.ybkg);
      auto& ph = yph_[pr.pattern];
      ph.resize(model_.phases.size());
      for (size_t p = 0; p < model_.phases.size(); ++p) ph[p] = std::move(pc.phases[p].y);
    }
  }

  // Contribution of phase p alone to pattern i at the current values.
  std::vector<double> phase_alone(size_t i, size_t p) {
    std::vector<bool> saved;
    for (size_t q = 0; q < model_.phases.size(); ++q) {
      auto& prof = model_.phases[q].profile;
      saved.push_back(i < prof.size() && prof[i].contributes);
      if (q != p && i < prof.size()) prof[i].contributes = false;
    }
    PatternCalc pc;
    try {
      pc = calculate_pattern(model_, i);
    } catch (...) {
      for (size_t q = 0; q < model_.phases.size(); ++q)
        if (i < model_.phases[q].profile.size()) model_.phases[q].profile[i].contributes = saved[q];
      throw;
    }
    for (size_t q = 0; q < model_.phases.size(); ++q)
      if (i < model_.phases[q].profile.size()) model_.phases[q].profile[i].contributes = saved[q];
    return std::move(pc.phases[p].y);
  }

  double ycalc(size_t i, size_t k) const {
    double y = ybkg_[i][k];
    for (const auto& ph : yph_[i])
      if (!ph.empty()) y += ph[k];
    return y;
  }

  double chi_sum() const {
    double s = 0;
    for (const PatternRows& pr : rows_) {
      const Pattern& pat = model_.patterns[pr.pattern];
      for (size_t n = 0; n < pr.points.size(); ++n) {
        const size_t k = pr.points[n];
        const double e = pr.sqrt_w[n] * (pat.yobs[k] - ycalc(pr.pattern, k));
        s += e * e;
      }
    }
    for (const LinearRestraint& lr : pb_.restraints) {
      const double e = restraint_residual(lr);
      s += e * e;
    }
    return s;
  }

  double rwp() const {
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
    return den > 0 ? 100 * std::sqrt(num / den) : 0;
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
    for (const PatternRows& pr : rows_) {
      const Pattern& pat = model_.patterns[pr.pattern];
      for (size_t n = 0; n < pr.points.size(); ++n)
        r[static_cast<Eigen::Index>(pr.offset + n)] =
            pr.sqrt_w[n] * (pat.yobs[pr.points[n]] - ycalc(pr.pattern, pr.points[n]));
    }
    for (size_t j = 0; j < pb_.restraints.size(); ++j)
      r[static_cast<Eigen::Index>(n_obs_ + j)] = restraint_residual(pb_.restraints[j]);

    auto& dy = dy_;
    dy.resize(model_.patterns.size());
    std::vector<bool> touched(model_.patterns.size());
    for (size_t k = 0; k < n_par_; ++k) {
      std::fill(touched.begin(), touched.end(), false);
      const auto add = [&](size_t i, const std::vector<double>& y, double f) {
        if (y.empty()) return;
        auto& t = dy[i];
        if (!touched[i]) t.assign(model_.patterns[i].x.size(), 0.0);
        touched[i] = true;
        for (size_t q = 0; q < y.size(); ++q) t[q] += f * y[q];
      };
      std::vector<ParameterMap::Use> nonlinear;
      for (const ParameterMap::Use& u : map_.uses[k]) {
        const Slot& s = pb_.slots[u.slot];
        if (!is_linear(s)) {
          nonlinear.push_back(u);
          continue;
        }
        const size_t i = static_cast<size_t>(s.pattern);
        if (s.tag == "scale") {
          if (i < yph_.size() && !yph_[i].empty())
            add(i, yph_[i][static_cast<size_t>(s.phase)], u.mult / *s.value);
        } else if (i < ybkg_.size() && !ybkg_[i].empty()) {
          auto it = basis_.find(u.slot);
          if (it == basis_.end()) it = basis_.emplace(u.slot, basis(i, s)).first;
          add(i, it->second, u.mult);
        }
      }
      if (!nonlinear.empty()) finite_difference(nonlinear, add);
      for (const PatternRows& pr : rows_) {
        const auto& t = dy[pr.pattern];
        if (!touched[pr.pattern]) {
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

  // Background basis function of one anchor point or Chebyshev term.
  std::vector<double> basis(size_t i, const Slot& s) {
    // The values are restored in place: the slots point into these arrays.
    Background& bg = model_.patterns[i].background;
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

  template <class Add>
  void finite_difference(const std::vector<ParameterMap::Use>& uses, Add& add) {
    // Phases (per pattern) the values reach: -1 marks every phase of the pattern.
    std::set<std::pair<size_t, size_t>> pairs;
    for (const ParameterMap::Use& u : uses) {
      const Slot& s = pb_.slots[u.slot];
      for (const PatternRows& pr : rows_) {
        const size_t i = pr.pattern;
        if (s.phase < 0) {
          if (static_cast<size_t>(s.pattern) != i) continue;
          for (size_t p = 0; p < model_.phases.size(); ++p) pairs.insert({i, p});
        } else if (s.site >= 0 || s.section.rfind("profile3", 0) == 0) {
          pairs.insert({i, static_cast<size_t>(s.phase)});
        } else if (static_cast<size_t>(s.pattern) == i) {
          pairs.insert({i, static_cast<size_t>(s.phase)});
        }
      }
    }
    const Slot& first = pb_.slots[uses.front().slot];
    const double h = fd_step(first) / std::max(std::fabs(uses.front().mult), 1e-12);
    const std::vector<double> saved = values();
    for (const ParameterMap::Use& u : uses) *pb_.slots[u.slot].value += u.mult * h;
    apply_ties(pb_.slots, pb_.ties);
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
      restore(saved);
      throw;
    }
    restore(saved);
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

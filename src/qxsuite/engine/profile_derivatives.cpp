/*
 * Finds how the calculated pattern responds to model values, in two stages. Each target is first
 * matched by address to what it moves; for those other than asymmetry parameters, the position,
 * width, mixing and intensity of each reflection's two peaks are recomputed at the value plus and
 * minus a small step and differenced. The chain rule then joins these slopes to the analytic
 * derivatives of the profile function and adds the result to the targets' columns. The
 * differencing changes the model in place, so the model must not be used elsewhere meanwhile, and
 * the intensity terms must be built first because they record the unstepped values.
 */
#include "qxsuite/engine/profile_derivatives.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/microstructure.h"
#include "qxsuite/engine/profile.h"
#include "qxsuite/engine/reflections.h"
#include "qxsuite/engine/structure_factors.h"

namespace qxengine {

namespace {

constexpr double kDeg = M_PI / 180.0;

enum class Reach { None, Peak, Asymmetry };

// The field asym is 0 to 3 only together with Reach::Asymmetry; otherwise it stays -1, which later
// code uses to tell the two kinds of target apart.
struct Classified {
  Reach reach = Reach::None;
  int asym = -1;
};

// Compares addresses, not numbers, so v must point into this very model; a pointer to a copy of a
// value matches nothing. The phase index p is not checked here and must be in range.
Classified classify(const Model& model, size_t i, size_t p, const double* v) {
  const Phase& ph = model.phases[p];
  for (const double& c : ph.cell)
    if (&c == v) return {Reach::Peak};
  if (i >= ph.profile.size() || i >= model.patterns.size()) return {};
  const PhaseProfile& pr = ph.profile[i];
  for (const double* q : {&pr.u, &pr.v, &pr.w, &pr.x, &pr.y, &pr.gau_siz, &pr.lor_siz, &pr.zero_ph,
                          &pr.sycos_ph, &pr.sysin_ph, &pr.lorentz_strain})
    if (q == v) return {Reach::Peak};
  if (v == &pr.pref1 || v == &pr.pref2) return {Reach::Peak};
  // With profile matching the intensities do not follow bov (peak_states skips its factor too), so
  // it counts as out of reach.
  if (v == &pr.bov) return ph.profile_matching() ? Classified{} : Classified{Reach::Peak};
  for (const auto& c : pr.size_coeffs)
    if (&c.second == v) return {Reach::Peak};
  for (const auto& c : pr.strain_coeffs)
    if (&c.second == v) return {Reach::Peak};
  for (int j = 0; j < 4; ++j)
    if (&pr.asym[static_cast<size_t>(j)] == v) return {Reach::Asymmetry, j};
  const Instrument& inst = model.patterns[i].inst;
  if (v == &inst.zero || v == &inst.sycos || v == &inst.sysin) return {Reach::Peak};
  return {};
}

// Position, FWHM, mixing and integrated intensity of both peaks of a reflection.
using PeakStates = std::array<double, 8>;

// What the intensities need besides the reflections: the spacing at the current cell and the
// relative change of |F|^2 with it, and the symmetry for preferred orientation.
struct IntensityTerms {
  std::vector<double> d0;
  std::vector<double> f2_slope;  ///< d ln|F|^2 / dd per reflection; empty when |F|^2 is given
  gemmi::GroupOps ops;
  bool orientation = false;
  double bov0 = 0;  ///< overall displacement the intensities were calculated with
};

// Writes four numbers for each wavelength c, starting at 4 * c: position, FWHM, eta, intensity. A
// peak that cannot be formed keeps zeros. Reflection data stay fixed while phase, prof and inst
// are read afresh, so calling this at two values of one parameter shows that parameter's effect.
void peak_states(const Phase& phase, const PhaseProfile& prof, const Instrument& inst,
                 const std::vector<CalcReflection>& refl, const IntensityTerms& it,
                 std::vector<PeakStates>& out) {
  const Metric metric = make_metric(phase.cell);
  const AnisotropicBroadening micro(phase, prof);
  const double lambdas[2] = {inst.lambda1, inst.lambda2};
  out.resize(refl.size());
  for (size_t n = 0; n < refl.size(); ++n) {
    const CalcReflection& r = refl[n];
    PeakStates& st = out[n];
    st.fill(0);
    if (!(r.lp > 0)) continue;
    const double inv = metric.inv_d2(r.h, r.k, r.l);
    const double d = inv > 0 ? 1 / std::sqrt(inv) : r.d;
    // The stored intensity is stripped of its Lorentz-polarisation factor here, because the factor
    // is applied again below at the angle that follows from the current cell.
    double base = r.intensity / r.lp;
    if (!it.f2_slope.empty()) base *= 1 + it.f2_slope[n] * (d - it.d0[n]);
    // Only the change in bov since the intensities were calculated is applied. As
    // sin^2(theta)/lambda^2 = 1/(4 d^2), the intensity factor exp(-2 B sin^2(theta)/lambda^2)
    // becomes exp(-B / (2 d^2)): a change of 0.1 at d = 1 gives exp(-0.05), about 0.951.
    if (prof.bov != it.bov0 && !phase.profile_matching())
      base *= std::exp(-0.5 * (prof.bov - it.bov0) / (d * d));
    // Swaps the orientation factor already contained in the intensity for the one at the current
    // values; dividing by r.po avoids counting it twice.
    if (it.orientation && r.po > 0)
      base *= preferred_orientation({r.h, r.k, r.l, r.mult, d}, it.ops, metric, prof, phase.nor) / r.po;
    for (size_t c = 0; c < 2; ++c) {
      if (c == 1 && !(r.two_theta2 > 0)) continue;
      const double t = bragg_two_theta(d, lambdas[c]);
      if (!(t > 0)) continue;
      const PeakShape s = peak_shape(prof, inst, t, micro.widths(r.h, r.k, r.l, d, t, lambdas[c]).total());
      // The shifts enter the position alone: width and Lorentz-polarisation are evaluated at the
      // unshifted Bragg angle t.
      st[4 * c] = shifted_two_theta(inst, prof, t);
      st[4 * c + 1] = s.fwhm;
      st[4 * c + 2] = s.eta;
      // f' and f'' make |F|^2 at Kalpha2 differ from that at Kalpha1.
      const double f2_ratio = c == 1 && r.f2 > 0 ? r.f2_2 / r.f2 : 1.0;
      st[4 * c + 3] = base * f2_ratio * lorentz_polarisation(inst, t) * (c == 1 ? inst.ratio : 1.0);
    }
  }
}

// The intensity terms of phase p on pattern i; the |F|^2 slopes only when a cell value is refined.
IntensityTerms intensity_terms(const Model& model, size_t i, size_t p,
                               const std::vector<CalcReflection>& refl, bool cell, bool orientation,
                               StructureFactors* factors) {
  const Phase& phase = model.phases[p];
  const PhaseProfile& prof = phase.profile[i];
  IntensityTerms it;
  const gemmi::SpaceGroup* sg = find_default_spacegroup(phase.spacegroup);
  if (sg != nullptr) it.ops = sg->operations();
  // A refined pref1 or pref2 switches the factor on even when both are 0 now, since the difference
  // step moves them off 0 and its effect must show.
  it.orientation = sg != nullptr && (orientation || prof.pref1 != 0 || prof.pref2 != 0);
  it.bov0 = prof.bov;
  const Metric metric = make_metric(phase.cell);
  it.d0.resize(refl.size());
  for (size_t n = 0; n < refl.size(); ++n) {
    const double inv = metric.inv_d2(refl[n].h, refl[n].k, refl[n].l);
    it.d0[n] = inv > 0 ? 1 / std::sqrt(inv) : refl[n].d;
  }
  // An empty f2_slope tells peak_states to leave |F|^2 unchanged, which also saves the two
  // structure-factor calculations below.
  if (!cell || phase.profile_matching() || sg == nullptr) return it;
  constexpr double kRel = 1e-5;
  std::vector<Hkl> up, down;
  for (size_t n = 0; n < refl.size(); ++n) {
    const CalcReflection& r = refl[n];
    up.push_back({r.h, r.k, r.l, r.mult, it.d0[n] * (1 + kRel)});
    down.push_back({r.h, r.k, r.l, r.mult, it.d0[n] * (1 - kRel)});
  }
  const Scattering sc = scattering_for(phase, model.patterns[i].inst);
  // The site sums do not depend on the spacing: one set serves both sides (and the next cycles).
  StructureFactors own;
  StructureFactors& sf = factors != nullptr ? *factors : own;
  const std::vector<double> fu = sf.squared(phase, it.ops, up, sc, prof.bov).f2;
  const std::vector<double> fd = sf.squared(phase, it.ops, down, sc, prof.bov).f2;
  it.f2_slope.assign(refl.size(), 0.0);
  for (size_t n = 0; n < refl.size(); ++n) {
    const double mid = 0.5 * (fu[n] + fd[n]);
    // Relative slope from spacings a factor 1e-5 either side. With d0 = 2, a difference of 0.002
    // and a mean of 100 it is 0.002 / 4e-5 / 100 = 0.5 per Angstrom, so a spacing larger by 0.01
    // scales the intensity by 1.005. A reflection with zero mean keeps slope 0, avoiding a
    // division by zero.
    if (mid > 0) it.f2_slope[n] = (fu[n] - fd[n]) / (2 * kRel * it.d0[n]) / mid;
  }
  return it;
}

// A target in reach of the phase: central differences of the peak states per reflection, or the
// asymmetry parameter it is.
struct Active {
  const PeakTarget* target = nullptr;
  int asym = -1;
  std::vector<PeakStates> grad;
};

// Leaves d(state)/d(value) in a.grad, which first holds the states of the plus side. The
// references below alias the model, so writing through v is what peak_states sees.
void state_gradient(Model& model, size_t i, size_t p, const std::vector<CalcReflection>& refl,
                    const IntensityTerms& it, Active& a) {
  const Phase& phase = model.phases[p];
  const PhaseProfile& prof = phase.profile[i];
  const Instrument& inst = model.patterns[i].inst;
  double& v = *a.target->value;
  const double v0 = v;
  // The step is relative with a floor: 5e-6 for a value of 5, and 1e-8 for a value of 0, where a
  // purely relative step would vanish and the division below would fail.
  const double h = 1e-6 * std::max(std::fabs(v0), 1e-2);
  std::vector<PeakStates> minus;
  try {
    v = v0 + h;
    peak_states(phase, prof, inst, refl, it, a.grad);
    v = v0 - h;
    peak_states(phase, prof, inst, refl, it, minus);
  } catch (...) {
    // The saved number is put back on failure as well, so an exception does not leave the caller
    // with a stepped model.
    v = v0;
    throw;
  }
  v = v0;
  for (size_t n = 0; n < refl.size(); ++n)
    for (size_t q = 0; q < 8; ++q) a.grad[n][q] = (a.grad[n][q] - minus[n][q]) / (2 * h);
}

// One peak at its current values and the derivative coefficients of the targets that reach it.
struct Peak {
  double pos, intensity;
  PeakShape shape;
};
struct Coef {
  std::vector<double>* out;
  double pos, fwhm, eta, intensity;  ///< mult * d(peak quantity)/d(value)
};
struct AsymCoef {
  std::vector<double>* out;
  size_t j;
  double mult;
};

// Adds the derivatives of one peak at the points of its window.
void add_peak_points(const Pattern& pattern, const PhaseProfile& prof, const Peak& pk,
                     const std::vector<Coef>& coefs, const std::vector<AsymCoef>& asym_coefs) {
  const Instrument& inst = pattern.inst;
  const PeakShape& s = pk.shape;
  const bool asym_on = pk.pos < inst.asylim &&
                       (prof.asym[0] != 0 || prof.asym[1] != 0 || prof.asym[2] != 0 || prof.asym[3] != 0);
  // The terms are also needed when all four parameters are 0 but one is being refined: the
  // multiplier's derivative with respect to a parameter need not vanish there.
  const bool need_asym = asym_on || !asym_coefs.empty();
  constexpr std::array<double, 4> kNoAsymmetry{};
  const double half = inst.wdt * s.fwhm;
  // The binary searches need pattern.x in ascending order. With wdt = 10 and a FWHM of 0.1 the
  // window reaches 1 degree either side of the peak.
  const auto lo = std::lower_bound(pattern.x.begin(), pattern.x.end(), pk.pos - half);
  const auto hi = std::upper_bound(lo, pattern.x.end(), pk.pos + half);
  for (auto x = lo; x != hi; ++x) {
    const size_t k = static_cast<size_t>(x - pattern.x.begin());
    const double dx = *x - pk.pos;
    const PseudoVoigtTerms pv = pseudo_voigt_terms(s, dx, inst.wdt);
    AsymmetryTerms at;
    if (need_asym) at = asymmetry_terms(asym_on ? prof.asym : kNoAsymmetry, pk.pos, dx, s.fwhm);
    // y = I * PV(dx, fwhm, eta) * A(dx / fwhm, pos), dx = x - pos.
    const double z = dx / s.fwhm;
    // Moving the peak up lowers dx, hence the minus signs on d_dx and d_z; d_two_theta adds the
    // multiplier's direct dependence on the peak's angle.
    const double y_pos =
        pk.intensity * (-pv.d_dx * at.value + pv.value * (-at.d_z / s.fwhm + at.d_two_theta));
    // The FWHM also acts through z = dx / fwhm, with dz/dfwhm = -z / fwhm: for z = 0.5 and a FWHM
    // of 0.2 that is -2.5.
    const double y_fwhm = pk.intensity * (pv.d_fwhm * at.value - pv.value * at.d_z * z / s.fwhm);
    const double y_eta = pk.intensity * pv.d_eta * at.value;
    const double y_int = pv.value * at.value;
    for (const Coef& cf : coefs)
      (*cf.out)[k] += cf.pos * y_pos + cf.fwhm * y_fwhm + cf.eta * y_eta + cf.intensity * y_int;
    for (const AsymCoef& ac : asym_coefs) (*ac.out)[k] += ac.mult * pk.intensity * pv.value * at.d_asym[ac.j];
  }
}

}  // namespace

bool moves_peaks(const Model& model, size_t i, size_t p, const double* value) {
  return classify(model, i, p, value).reach != Reach::None;
}

bool moves_any_peaks(const Model& model, const double* value) {
  for (size_t p = 0; p < model.phases.size(); ++p)
    for (size_t i = 0; i < model.patterns.size(); ++i)
      if (moves_peaks(model, i, p, value)) return true;
  return false;
}

// Columns are added to, not cleared, so the caller must zero them before the first phase;
// contributions of several phases, or several targets sharing a column, then sum up.
void add_peak_derivatives(Model& model, size_t i, size_t p, const std::vector<CalcReflection>& refl,
                          const std::vector<PeakTarget>& targets, StructureFactors* factors) {
  std::vector<Active> active;
  bool cell = false, orientation = false;
  for (const PeakTarget& t : targets) {
    const Classified c = classify(model, i, p, t.value);
    if (c.reach == Reach::None) continue;
    Active a;
    a.target = &t;
    a.asym = c.asym;
    active.push_back(std::move(a));
    for (const double& v : model.phases[p].cell) cell = cell || &v == t.value;
    const PhaseProfile& prof = model.phases[p].profile[i];
    orientation = orientation || t.value == &prof.pref1 || t.value == &prof.pref2;
  }
  // Leaves before any structure-factor work when no target reaches this phase.
  if (active.empty()) return;
  const IntensityTerms terms = intensity_terms(model, i, p, refl, cell, orientation, factors);
  for (Active& a : active)
    if (a.asym < 0) state_gradient(model, i, p, refl, terms, a);

  const Pattern& pattern = model.patterns[i];
  const PhaseProfile& prof = model.phases[p].profile[i];
  std::vector<Coef> coefs;
  std::vector<AsymCoef> asym_coefs;
  for (size_t n = 0; n < refl.size(); ++n) {
    const CalcReflection& r = refl[n];
    for (size_t c = 0; c < 2; ++c) {
      // The profile is differentiated around the stored peak, while the slopes come from the
      // model, so refl must have been calculated at the model's current values for the two to
      // agree.
      Peak peak{c == 0 ? r.two_theta : r.two_theta2, c == 0 ? r.intensity : r.intensity2,
                c == 0 ? r.shape : r.shape2};
      if ((c == 1 && !(r.two_theta2 > 0)) || peak.intensity == 0 || peak.shape.fwhm <= 0) continue;
      const bool in_asym_range = peak.pos < pattern.inst.asylim;
      coefs.clear();
      asym_coefs.clear();
      for (const Active& a : active) {
        const double m = a.target->mult;
        if (a.asym >= 0) {
          // From asylim upwards the asymmetry is not applied, so its parameters contribute nothing
          // to such a peak.
          if (in_asym_range) asym_coefs.push_back({a.target->out, static_cast<size_t>(a.asym), m});
          continue;
        }
        const double* q = &a.grad[n][4 * c];
        // A target that leaves this peak untouched is dropped here, sparing the loop over its
        // points.
        if (q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 0) continue;
        coefs.push_back({a.target->out, m * q[0], m * q[1], m * q[2], m * q[3]});
      }
      if (!coefs.empty() || !asym_coefs.empty()) add_peak_points(pattern, prof, peak, coefs, asym_coefs);
    }
  }
}

}  // namespace qxengine

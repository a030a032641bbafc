#include "qxsuite/engine/profile.h"

#include <algorithm>
#include <cmath>

namespace qxengine {

namespace {
constexpr double kDeg = M_PI / 180.0;
constexpr double kLn2 = 0.69314718055994530942;

// Every width of a shape times `factor` (the mixing stays).
PeakShape widened(PeakShape s, double factor) {
  if (factor == 1.0) return s;
  s.fwhm *= factor;
  s.hg *= factor;
  s.hl *= factor;
  return s;
}

// The peak window ends in a taper rather than a cut: from kTaperStart of the half window
// (wdt * FWHM) the profile falls smoothly to 0 at its end, so chi2 does not jump when a width
// changes and a point leaves or enters the window.
constexpr double kTaperStart = 0.8;

struct Taper {
  double value = 1, d_t = 0;  ///< taper at t = |dx| / (wdt FWHM) and its derivative
};

Taper taper(double t) {
  if (t <= kTaperStart) return {};
  if (t >= 1) return {0, 0};
  const double s = (t - kTaperStart) / (1 - kTaperStart);
  return {0.5 * (1 + std::cos(M_PI * s)), -0.5 * M_PI * std::sin(M_PI * s) / (1 - kTaperStart)};
}

// Areas of the tapered unit Lorentzian and Gaussian within the window, per wdt.
struct WindowAreas {
  double lorentz = 1, gauss = 1;
};

WindowAreas window_areas(double wdt) {
  // Every peak of a pattern shares wdt: keep the last one.
  thread_local double last_wdt = -1;
  thread_local WindowAreas areas;
  if (wdt == last_wdt) return areas;
  last_wdt = wdt;
  // In u = dx / FWHM: L = (2/pi) / (1 + 4u^2), G = 2 sqrt(ln2/pi) exp(-4 ln2 u^2); Simpson's rule
  // over the tapered part, the flat part exactly.
  const double u0 = kTaperStart * wdt;
  areas.lorentz = (2.0 / M_PI) * std::atan(2.0 * u0);
  areas.gauss = std::erf(2.0 * std::sqrt(kLn2) * u0);
  constexpr int kN = 400;
  const double h = (wdt - u0) / kN;
  double sl = 0, sg = 0;
  for (int k = 0; k <= kN; ++k) {
    const double u = u0 + h * k;
    const double wgt = (k == 0 || k == kN) ? 1 : (k % 2 ? 4 : 2);
    const double tp = taper(u / wdt).value;
    sl += wgt * tp * (2.0 / M_PI) / (1 + 4 * u * u);
    sg += wgt * tp * 2.0 * std::sqrt(kLn2 / M_PI) * std::exp(-4 * kLn2 * u * u);
  }
  areas.lorentz += 2 * sl * h / 3;
  areas.gauss += 2 * sg * h / 3;
  return areas;
}
}  // namespace

PeakShape tch_combine(double hg, double hl) {
  hg = std::max(hg, 0.0);
  hl = std::max(hl, 0.0);
  const double g2 = hg * hg, l2 = hl * hl;
  const double h5 = g2 * g2 * hg + 2.69269 * g2 * g2 * hl + 2.42843 * g2 * hg * l2 + 4.47163 * g2 * l2 * hl +
                    0.07842 * hg * l2 * l2 + l2 * l2 * hl;
  PeakShape s;
  s.hg = hg;
  s.hl = hl;
  s.fwhm = std::pow(h5, 0.2);
  if (s.fwhm <= 0) return s;
  const double q = hl / s.fwhm;
  s.eta = std::clamp(1.36603 * q - 0.47719 * q * q + 0.11116 * q * q * q, 0.0, 1.0);
  return s;
}

PeakShape instrumental_shape(const Instrument& inst, double two_theta) {
  if (!inst.has_irf) return {};
  const double th = 0.5 * two_theta * kDeg;
  const double t = std::tan(th), c = std::cos(th);
  const double hg2 = inst.irf_u * t * t + inst.irf_v * t + inst.irf_w;
  const double hl = inst.irf_x * t + inst.irf_y / c;
  return tch_combine(std::sqrt(std::max(hg2, 0.0)), hl);
}

PeakShape peak_shape(const PhaseProfile& prof, const Instrument& inst, double two_theta, SampleWidths extra) {
  const double th = 0.5 * two_theta * kDeg;
  const double t = std::tan(th), c = std::cos(th);
  const auto [u, v, w, x, y] = with_resolution(prof, inst);
  const double hg2 = u * t * t + v * t + w + prof.gau_siz / (c * c) + extra.gauss * extra.gauss;
  constexpr double kMinWidth = 1e-4;
  if (prof.npr == 5) {
    PeakShape s;
    s.fwhm = std::max(std::sqrt(std::max(hg2, 0.0)) + extra.lorentz, kMinWidth);
    s.eta = std::clamp(prof.shape1 + x * two_theta, 0.0, 1.0);
    s.hg = s.fwhm * (1 - s.eta);
    s.hl = s.fwhm * s.eta;
    return widened(s, inst.widen);
  }
  const double hl = x * t + (y + prof.lor_siz) / c + extra.lorentz;
  PeakShape s = tch_combine(std::sqrt(std::max(hg2, 0.0)), hl);
  if (s.fwhm < kMinWidth) s = tch_combine(kMinWidth, 0.0);
  return widened(s, inst.widen);
}

bool negative_gaussian_width(const PhaseProfile& prof, const Instrument& inst, double tt_min, double tt_max) {
  const auto [u, v, w, x, y] = with_resolution(prof, inst);
  constexpr int kSteps = 64;
  for (int k = 0; k <= kSteps; ++k) {
    const double tt = std::clamp(tt_min + (tt_max - tt_min) * k / kSteps, 0.01, 179.0);
    const double th = 0.5 * tt * kDeg;
    const double t = std::tan(th), c = std::cos(th);
    if (u * t * t + v * t + w + prof.gau_siz / (c * c) < 0) return true;
  }
  return false;
}

bool unphysical_width(const PhaseProfile& prof, const Instrument& inst, double tt_min, double tt_max) {
  Instrument plain = inst;
  plain.widen = 1.0;
  constexpr int kSteps = 16;
  for (int k = 0; k <= kSteps; ++k) {
    const double tt = std::clamp(tt_min + (tt_max - tt_min) * k / kSteps, 0.01, 179.0);
    const double th = 0.5 * tt * kDeg;
    const double limit =
        (kMinApparentSizeWidth * inst.lambda1 / std::cos(th) + kMaxStrainWidth * std::tan(th)) / kDeg;
    if (peak_shape(prof, plain, tt, {}).fwhm > limit) return true;
  }
  return false;
}

double integral_breadth(const PeakShape& s) {
  const double bl = 0.5 * M_PI * s.fwhm;
  const double bg = 0.5 * s.fwhm * std::sqrt(M_PI / kLn2);
  return s.eta * bl + (1 - s.eta) * bg;
}

double pseudo_voigt(const PeakShape& s, double dx, double wdt) {
  const double h = s.fwhm;
  const Taper tp = taper(std::fabs(dx) / (wdt * h));
  if (tp.value == 0) return 0;
  const WindowAreas areas = window_areas(wdt);
  const double z2 = 4.0 * dx * dx / (h * h);
  const double g = (2.0 / h) * std::sqrt(kLn2 / M_PI) * std::exp(-kLn2 * z2) / areas.gauss;
  if (s.eta <= 0) return tp.value * g;
  const double l = (2.0 / (M_PI * h)) / (1.0 + z2) / areas.lorentz;
  return tp.value * (s.eta * l + (1 - s.eta) * g);
}

double asymmetry_factor(const std::array<double, 4>& asym, double two_theta, double dx, double fwhm) {
  const double z = dx / fwhm;
  const double fa = 2 * z * std::exp(-z * z);
  const double fb = 2 * (2 * z * z - 3) * fa;
  const double th = 0.5 * two_theta * kDeg;
  return 1.0 + (asym[0] * fa + asym[1] * fb) / std::tan(th) +
         (asym[2] * fa + asym[3] * fb) / std::tan(2 * th);
}

PseudoVoigtTerms pseudo_voigt_terms(const PeakShape& s, double dx, double wdt) {
  const double h = s.fwhm;
  const double t = std::fabs(dx) / (wdt * h);
  const Taper tp = taper(t);
  PseudoVoigtTerms out;
  if (tp.value == 0) return out;
  const WindowAreas areas = window_areas(wdt);
  const double z2 = 4.0 * dx * dx / (h * h);
  const double g = (2.0 / h) * std::sqrt(kLn2 / M_PI) * std::exp(-kLn2 * z2) / areas.gauss;
  // dz2/d(dx) = 8 dx / h^2, dz2/dh = -2 z2 / h.
  const double g_dx = -g * kLn2 * 8.0 * dx / (h * h);
  const double g_h = g * (-1.0 + 2.0 * kLn2 * z2) / h;
  const double l = (2.0 / (M_PI * h)) / (1.0 + z2) / areas.lorentz;
  const double l_dx = -l * (8.0 * dx / (h * h)) / (1.0 + z2);
  const double l_h = l * (-1.0 + 2.0 * z2 / (1.0 + z2)) / h;
  const double eta = std::max(s.eta, 0.0);
  const double p = eta * l + (1 - eta) * g;
  const double p_dx = eta * l_dx + (1 - eta) * g_dx;
  const double p_h = eta * l_h + (1 - eta) * g_h;
  // dt/d(dx) = sign(dx) / (wdt h), dt/dh = -t / h.
  const double sign = dx < 0 ? -1.0 : 1.0;
  out.value = tp.value * p;
  out.d_dx = tp.value * p_dx + tp.d_t * sign / (wdt * h) * p;
  out.d_fwhm = tp.value * p_h - tp.d_t * t / h * p;
  out.d_eta = tp.value * (l - g);
  return out;
}

AsymmetryTerms asymmetry_terms(const std::array<double, 4>& asym, double two_theta, double dx, double fwhm) {
  const double z = dx / fwhm;
  const double e = std::exp(-z * z);
  const double fa = 2 * z * e;
  const double fb = 2 * (2 * z * z - 3) * fa;
  const double fa_z = 2 * e * (1 - 2 * z * z);
  const double fb_z = 8 * z * fa + 2 * (2 * z * z - 3) * fa_z;
  // The angle terms belong to the peak: keep those of the last one.
  thread_local double last_tt = -1, c1 = 0, c2 = 0, c1_t = 0, c2_t = 0;
  if (two_theta != last_tt) {
    last_tt = two_theta;
    const double th = 0.5 * two_theta * kDeg;
    const double s1 = std::sin(th), s2 = std::sin(2 * th);
    c1 = 1.0 / std::tan(th);
    c2 = 1.0 / std::tan(2 * th);
    // d(cot th)/d(2theta) = -0.5 deg / sin^2 th; d(cot 2th)/d(2theta) = -deg / sin^2 2th.
    c1_t = -0.5 * kDeg / (s1 * s1);
    c2_t = -kDeg / (s2 * s2);
  }
  AsymmetryTerms t;
  const double p1 = asym[0] * fa + asym[1] * fb, p2 = asym[2] * fa + asym[3] * fb;
  t.value = 1.0 + p1 * c1 + p2 * c2;
  t.d_z = (asym[0] * fa_z + asym[1] * fb_z) * c1 + (asym[2] * fa_z + asym[3] * fb_z) * c2;
  t.d_two_theta = p1 * c1_t + p2 * c2_t;
  t.d_asym = {fa * c1, fb * c1, fa * c2, fb * c2};
  return t;
}

double lorentz_polarisation(const Instrument& inst, double two_theta) {
  const double th = 0.5 * two_theta * kDeg;
  const double s = std::sin(th), c = std::cos(th), c2 = std::cos(2 * th);
  const double lorentz = 1.0 / (s * s * c);
  if (inst.radiation == Radiation::Neutron) return lorentz;
  // Cthm is cos^2(2theta) of the monochromator; 0 means no monochromator (same as 1).
  const double m = inst.cthm > 0 ? inst.cthm : 1.0;
  double pol = 0;
  if (inst.ilo == 3) {
    // Synchrotron: Rpolarz is the unpolarised fraction of the beam.
    const double k = std::clamp(inst.rpolarz, 0.0, 1.0);
    pol = (1 - k) + k * c2 * c2;
  } else {
    pol = (1 + m * c2 * c2) / (1 + m);
  }
  double geometry = 1.0;
  if (inst.ilo == 1 && inst.psd_angle > 0) {
    // Flat plate at a fixed incidence angle: irradiated volume against the symmetric case.
    const double a = inst.psd_angle * kDeg, b = two_theta * kDeg - a;
    if (b > 0) geometry = 2.0 * std::sin(b) / (std::sin(a) + std::sin(b));
  }
  return lorentz * pol * geometry;
}

}  // namespace qxengine

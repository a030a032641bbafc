// Peak widths, shapes and asymmetry of the profile functions, and Lorentz-polarisation.
#pragma once

#include "qxsuite/engine/model.h"

namespace qxengine {

/// Width and mixing of one peak: total FWHM, its Gaussian and Lorentzian parts (degrees 2theta).
struct PeakShape {
  double fwhm = 0;
  double eta = 0;
  double hg = 0, hl = 0;
};

/// Extra sample broadening of one reflection, FWHM in degrees 2theta: the Gaussian part adds in
/// quadrature to the profile's Gaussian width, the Lorentzian part adds to its Lorentzian width
/// (for the pseudo-Voigt, npr 5, both add to the one width the same way).
struct SampleWidths {
  double gauss = 0, lorentz = 0;
};

/// The profile's U, V, W, X, Y with the resolution file's part added when the instrument has one.
struct ProfileWidths {
  double u, v, w, x, y;
};
inline ProfileWidths with_resolution(const PhaseProfile& prof, const Instrument& inst) {
  if (!inst.has_irf) return {prof.u, prof.v, prof.w, prof.x, prof.y};
  return {prof.u + inst.irf_u, prof.v + inst.irf_v, prof.w + inst.irf_w, prof.x + inst.irf_x,
          prof.y + inst.irf_y};
}

/// Peak shape at Bragg angle two_theta (degrees) for a phase's profile on an instrument; every
/// width is multiplied by the instrument's `widen` factor.
PeakShape peak_shape(const PhaseProfile& prof, const Instrument& inst, double two_theta,
                     SampleWidths extra = {});

/// True when the Gaussian FWHM^2 of the profile (with the resolution file's part) falls below 0
/// somewhere between tt_min and tt_max (degrees).
bool negative_gaussian_width(const PhaseProfile& prof, const Instrument& inst, double tt_min, double tt_max);

/// Peaks of a crystal are at most as wide as an apparent size of 1 nm and a strain of 5 % make
/// them: FWHM (radians of 2theta) <= lambda / (1 nm cos theta) + 4 * 0.05 tan theta. True when the
/// phase's peaks are wider than that somewhere between tt_min and tt_max (degrees), as happens when
/// a phase is spread out into a hump that stands in for background.
bool unphysical_width(const PhaseProfile& prof, const Instrument& inst, double tt_min, double tt_max);
inline constexpr double kMinApparentSizeWidth = 1.0 / 10.0;  ///< 1 / (1 nm in Angstrom)
inline constexpr double kMaxStrainWidth = 4 * 0.05;

/// Instrumental part alone (resolution file values), or all-zero widths when there is none.
PeakShape instrumental_shape(const Instrument& inst, double two_theta);

/// Thompson-Cox-Hastings combination of Gaussian and Lorentzian FWHMs.
PeakShape tch_combine(double hg, double hl);

/// Integral breadth (degrees) of a pseudo-Voigt with the given FWHM and mixing.
double integral_breadth(const PeakShape& s);

/// Unit-area pseudo-Voigt value at offset dx from its centre within the window +-wdt*FWHM. The
/// window's last 20 % taper smoothly to 0 (no step when a width changes), and each part is
/// renormalised to the tapered window so the sampled area does not depend on the width.
double pseudo_voigt(const PeakShape& s, double dx, double wdt);

/// Asymmetry multiplier (four-parameter, odd in dx so the area is kept).
double asymmetry_factor(const std::array<double, 4>& asym, double two_theta, double dx, double fwhm);

/// Pseudo-Voigt value (as pseudo_voigt) and its derivatives with respect to dx, the FWHM and eta.
struct PseudoVoigtTerms {
  double value = 0, d_dx = 0, d_fwhm = 0, d_eta = 0;
};
PseudoVoigtTerms pseudo_voigt_terms(const PeakShape& s, double dx, double wdt);

/// Asymmetry multiplier (as asymmetry_factor) and its derivatives with respect to z = dx / fwhm,
/// to two_theta (per degree) and to each of the four parameters.
struct AsymmetryTerms {
  double value = 1, d_z = 0, d_two_theta = 0;
  std::array<double, 4> d_asym{};
};
AsymmetryTerms asymmetry_terms(const std::array<double, 4>& asym, double two_theta, double dx, double fwhm);

/// Lorentz-polarisation (and geometry) factor at two_theta (degrees).
double lorentz_polarisation(const Instrument& inst, double two_theta);

}  // namespace qxengine

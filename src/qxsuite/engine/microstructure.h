// Anisotropic size (harmonic expansion) and strain (quartic S_HKL form) broadening of reflections.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/model.h"
#include "qxsuite/engine/params.h"
#include "qxsuite/engine/profile.h"

namespace qxengine {

/// Value of the harmonic called `name` at the unit vector u of the harmonic frame.
///
/// "ylm", "ylm+", "ylm-": real spherical harmonics, P_l^m(cos theta) times 1, cos(m phi) or
/// sin(m phi) (no Condon-Shortley sign), scaled so that the mean square over the sphere is 1 (y00 = 1).
/// "k00", "k41", "k61", "k81": the cubic harmonics of m-3m (1, and the invariants of order 4, 6, 8
/// with a positive value along [001]); "k62" the extra order-6 invariant of m-3,
/// (x^2-y^2)(y^2-z^2)(z^2-x^2); all with mean square 1. Throws EngineError for another name.
double harmonic_value(const std::string& name, const std::array<double, 3>& u);

/// The polynomial that multiplies strain coefficient `name` of strain model `model` at h k l.
///
/// Models 1, 2, -2, 3 (triclinic, monoclinic, orthorhombic): the monomial h^H k^K l^L of the name.
/// Models 4, 5 (tetragonal): s400 h^4+k^4, s004 l^4, s220 h^2k^2, s202 (h^2+k^2)l^2.
/// Models 8..12 (hexagonal axes, with Q = h^2+hk+k^2): s400 Q^2, s004 l^4, s112 Q l^2;
/// models 6, 7 add s211 (h+2k)(2h+k)(h-k) l, the trigonal term (indices in hexagonal axes, as
/// the engine lists rhombohedral groups). Models 13, 14 (cubic): s400 h^4+k^4+l^4,
/// s220 h^2k^2+h^2l^2+k^2l^2. Throws EngineError for a name the model does not have.
double strain_term(int model, const std::string& name, int h, int k, int l);

/// Sample widths of one reflection from the anisotropic models, FWHM in degrees 2theta.
struct MicroWidths {
  double size = 0;          ///< Lorentzian size width
  double strain_gauss = 0;  ///< Gaussian part of the strain width
  double strain_lorentz = 0;
  SampleWidths total() const { return {strain_gauss, size + strain_lorentz}; }
};

/// The anisotropic size and strain models of one phase on one pattern, ready to evaluate.
///
/// Size: D(hkl) = sum of coefficient * harmonic at the direction of the reciprocal vector (Angstrom),
/// Lorentzian FWHM = (180/pi) lambda / (D cos theta); D <= 0 gives no size width. The harmonic frame
/// has z along the unique axis: for monoclinic groups in the b-unique setting z along b and x along
/// a*; otherwise z along c* (which is c for every cell with a unique axis) and x along a, except in
/// -31m classes, where x is along a*.
///
/// Strain: Sigma(hkl) = sum of coefficient * strain_term. The coefficients are in units of 1e-8
/// Angstrom^-4, so that sqrt(Sigma) d^2 is the relative FWHM of the spread of 1/d^2 in units of
/// 1e-4; the strain FWHM is (180/pi) 1e-4 d^2 sqrt(Sigma) tan(theta), split into a Lorentzian share
/// xi (the Lorentzian strain value, clamped to 0..1) and a Gaussian share 1 - xi. Sigma <= 0 gives no
/// strain width.
class AnisotropicBroadening {
 public:
  AnisotropicBroadening(const Phase& phase, const PhaseProfile& prof);

  bool active() const { return size_on_ || strain_on_; }
  /// Apparent size D (Angstrom) of a reflection; 0 without a size model or when D <= 0.
  double size(int h, int k, int l) const;
  /// The quartic strain form Sigma (0 without a strain model).
  double strain_form(int h, int k, int l) const;
  /// Unit vector of the reciprocal vector h k l in the harmonic frame.
  std::array<double, 3> direction(int h, int k, int l) const;
  /// Widths at Bragg angle two_theta (degrees) for wavelength lambda.
  MicroWidths widths(int h, int k, int l, double d, double two_theta, double lambda) const;
  /// Derivatives of the widths' total() with respect to every refinable value of the models, in
  /// the order append_microstructure_slots lists them: size coefficients, strain coefficients, then
  /// the Lorentzian strain when a strain model is on. Zero where the width is zero (D <= 0,
  /// Sigma <= 0).
  std::vector<SampleWidths> width_derivatives(int h, int k, int l, double d, double two_theta,
                                              double lambda) const;

 private:
  std::array<double, 9> to_frame_{};  ///< row-major: h k l -> Cartesian reciprocal vector
  const PhaseProfile* prof_;
  bool size_on_ = false, strain_on_ = false;
};

/// The summary-file blocks of the size coefficients (value, uncertainty pairs, three to a line on
/// three lines), the strain coefficients (per control-file line: names, values, uncertainties) and
/// the Lorentzian strain; empty without models. `sigmas` are the uncertainties in the order of
/// width_derivatives (zeros when missing).
std::string microstructure_summary(const PhaseProfile& prof, const std::vector<double>& sigmas = {});

/// Reads the size and strain models of a phase on one pattern (`sfx` "" or "patt" + index) into
/// prof: the size model from the last token of "profile2" when it is 15..22, with its
/// "sizeharmonics" lines, the strain model from the last token of "profile1" when the phase's Str
/// flag is 1 with its "strainaniso" lines and the Lorentzian strain. Throws qx::PcrError when a line
/// of a switched-on model is missing or short.
void read_microstructure(const qx::PhaseRecord& rec, const std::string& sfx, bool strain_on,
                         PhaseProfile& prof);

/// Adds a Slot for every size and strain coefficient and Lorentzian strain of the models the job
/// reads (tags: the coefficient names, "lorentzstr"; group Profile). Sections are the phase
/// record keys "sizeharmonics"k / "strainaniso"k (value and code at the same token of the params and
/// code lists) and "lorentzstrain", a plain token list holding the value (token 0) and its code
/// (token 1); multi-pattern keys carry "patt" and the pattern index.
void append_microstructure_slots(const qx::PcrIO& pcr, Model& model, std::vector<Slot>& slots);

}  // namespace qxengine

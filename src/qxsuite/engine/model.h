// In-memory model of one calculation: phases, patterns and their profile and instrument settings.
#pragma once

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qxengine {

/// One atom site; occ follows the engine convention (chemical occupancy x site/general multiplicity).
struct Site {
  std::string label;
  std::string type;  ///< element or ion symbol, for example "Si" or "O2-"
  double x = 0, y = 0, z = 0;
  double biso = 0.5;
  double occ = 1.0;
  int n_t = 0;                   ///< 2 for anisotropic betas
  std::array<double, 6> beta{};  ///< b11 b22 b33 b12 b13 b23
  bool operator==(const Site&) const = default;
};

/// Per-pattern profile, scale and shift parameters of a phase.
struct PhaseProfile {
  int npr = 7;  ///< 7 Thompson-Cox-Hastings pseudo-Voigt, 5 pseudo-Voigt
  double scale = 1.0;
  double shape1 = 0.0;  ///< eta0 for npr 5
  double bov = 0.0;     ///< overall isotropic displacement
  double u = 0, v = 0, w = 0, x = 0, y = 0;
  double gau_siz = 0, lor_siz = 0;
  double pref1 = 0, pref2 = 0;
  std::array<double, 4> asym{};
  std::array<double, 3> pref_dir{0, 0, 1};  ///< Pr1 Pr2 Pr3
  double zero_ph = 0, sycos_ph = 0, sysin_ph = 0;
  bool contributes = true;
  /// Anisotropic size: harmonic model 15..22 (0 off) and its coefficients by name, in line order.
  int size_model = 0;
  std::vector<std::pair<std::string, double>> size_coeffs;
  /// Anisotropic strain: model number (0 off) and its S_HKL coefficients by name, in line order.
  int strain_model = 0;
  std::vector<std::pair<std::string, double>> strain_coeffs;
  double lorentz_strain = 0;  ///< Lorentzian share of the strain width, 0 Gaussian .. 1 Lorentzian
};

/// One crystalline phase.
struct Phase {
  std::string name;
  std::string spacegroup;  ///< Hermann-Mauguin symbol, engine default setting
  std::array<double, 6> cell{1, 1, 1, 90, 90, 90};
  std::vector<Site> sites;
  double atz = 0;  ///< cell mass Z*M when the phase has no sites
  int nor = 1;     ///< 1 March-Dollase, 0 exponential preferred orientation
  int jbt = 0;     ///< 0 structure, 2 profile matching (extracted intensities), 3 intensities from a list
  bool anomalous = true;  ///< X-ray form factors with f' and f'' ("FIX anomalous" in its commands: f0 alone)
  std::vector<PhaseProfile> profile;  ///< one per pattern
  /// Profile matching (jbt 2 or 3): per pattern, the intensity of each reflection keyed by h k l,
  /// standing for multiplicity x |F|^2 (scale, Lorentz-polarisation and preferred orientation
  /// still apply). Jbt 2 fills it by extraction, jbt 3 from the reflection-list files.
  std::vector<std::map<std::array<int, 3>, double>> given_intensities;
  bool profile_matching() const { return jbt == 2 || jbt == 3; }
};

enum class Radiation { XRay, Neutron };

/// Linear-anchor, Chebyshev or fixed-curve background of one pattern.
struct Background {
  enum class Kind { None, Points, Chebyshev, Curve };
  Kind kind = Kind::None;
  std::vector<std::pair<double, double>> points;  ///< position, intensity
  std::array<double, 24> cheb{};
  std::vector<double> curve;  ///< one value per pattern point (Fourier filtering start)
  int fourier_window = 0, fourier_cycles = 0;
};

/// Instrument and global settings of one pattern.
struct Instrument {
  Radiation radiation = Radiation::XRay;
  double lambda1 = 1.54059, lambda2 = 1.54431, ratio = 0.5;
  int ilo =
      0;  ///< 0 Bragg-Brentano, -2 Debye-Scherrer, 1 PSD, 2 transmission, 3 synchrotron, 4 transmission PSD
  double cthm = 0.0, rpolarz = 0.5, psd_angle = 0.0;
  double asylim = 90.0, wdt = 10.0;
  double zero = 0, sycos = 0, sysin = 0;
  bool has_irf = false;
  double irf_u = 0, irf_v = 0, irf_w = 0, irf_x = 0, irf_y = 0;
  double widen = 1.0;  ///< every peak width times this (the wide start of a refinement sets it above 1)
};

/// One pattern: its data points (ycalc-only when yobs is empty) and settings.
struct Pattern {
  std::vector<double> x;
  std::vector<double> yobs;    ///< empty for a calculation without data
  std::vector<double> weight;  ///< 1/sigma^2 per point
  std::vector<std::pair<double, double>> excluded;
  Instrument inst;
  Background background;
  bool active = true;
  double w_pat = 1.0;
};

/// The whole model: phases refined against one or more patterns.
struct Model {
  std::vector<Phase> phases;
  std::vector<Pattern> patterns;
};

}  // namespace qxengine

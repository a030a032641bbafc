// Structure factors of a phase with f0 + f' + i f'' form factors, reusing what unchanged values allow.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <gemmi/symmetry.hpp>

#include "qxsuite/engine/model.h"
#include "qxsuite/engine/reflections.h"

namespace qxengine {

/// What the form factors depend on besides the reflection: the radiation, the wavelengths of the
/// pattern (lambda2 0 when there is one) and whether f' and f'' enter (X-rays only).
struct Scattering {
  Radiation radiation = Radiation::XRay;
  double lambda1 = 0, lambda2 = 0;
  bool anomalous = false;
  bool operator==(const Scattering&) const = default;
};

/// The scattering of phase `phase` on a pattern with instrument `inst`: f' and f'' enter for
/// X-rays unless the phase switches them off, at each wavelength the calculation covers.
Scattering scattering_for(const Phase& phase, const Instrument& inst);

/// A symmetry operation with real matrices, acting on fractional coordinates.
struct RealOp {
  double r[3][3];
  double t[3];
};

/// |F|^2 of each reflection at the two wavelengths. For a structure without a centre of symmetry
/// f'' makes |F(hkl)| and |F(-h-k-l)| differ; the powder line holds both, so the mean is given.
struct SquaredFactors {
  std::vector<double> f2;    ///< at lambda1
  std::vector<double> f2_2;  ///< at lambda2 (equal to f2 without a second wavelength)
};

/// Structure factors of one phase. Form factors are evaluated once per element and reflection,
/// the symmetry sums of each site once per reflection while no position or anisotropic
/// displacement changes, and the whole result is kept while nothing it depends on changes.
class StructureFactors {
 public:
  /// The factors at the current values; the reference stays valid until the next call.
  const SquaredFactors& squared(const Phase& phase, const gemmi::GroupOps& ops, const std::vector<Hkl>& refl,
                                const Scattering& scattering, double bov);

 private:
  // The stored state the last result was made from.
  std::string spacegroup_;
  std::vector<Site> sites_;
  std::vector<Hkl> refl_;
  Scattering scattering_;
  double bov_ = 0;
  bool valid_ = false;
  SquaredFactors result_;
  // Per reflection met (keyed by its indices): the symmetry sum of every site.
  std::unordered_map<std::int64_t, size_t> sum_index_;
  std::vector<std::array<int, 3>> slot_hkl_;  ///< indices of each reflection met, in slot order
  std::vector<std::complex<double>> sums_;    ///< sites per slot
  std::array<int, 3> n_max_{};                ///< largest |h|, |k|, |l| met
  bool centric_ = false;
  std::vector<RealOp> summed_;  ///< the operations the sums run over
  void site_sums(const Phase& phase, const gemmi::GroupOps& ops, const std::vector<Hkl>& refl);
};

/// |F|^2 without keeping anything (for one-off calculations).
SquaredFactors structure_factors_squared(const Phase& phase, const gemmi::GroupOps& ops,
                                         const std::vector<Hkl>& refl, const Scattering& scattering,
                                         double bov);

}  // namespace qxengine

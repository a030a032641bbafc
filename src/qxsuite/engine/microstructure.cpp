/*
 * Turns the anisotropic size and strain models of a phase into peak widths in degrees and into the
 * derivatives of those widths. The constructor fixes which models are on and, for a size model,
 * builds the matrix that takes h k l to the harmonic frame. Evaluation then sums coefficients
 * times harmonics for the size, or times polynomial terms for the strain. Coefficients are read
 * through a pointer to the profile, which must outlive the object; new values take effect at once,
 * but a changed cell or model needs a new object.
 */
#include "qxsuite/engine/microstructure.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/crystal.h"

namespace qxengine {

namespace {

constexpr double kDeg = M_PI / 180.0;

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Divides without testing for zero length; the constructor calls it only after the cell volume has
// proved positive.
std::array<double, 3> unit(std::array<double, 3> v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (double& x : v) x /= n;
  return v;
}

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

}  // namespace

AnisotropicBroadening::AnisotropicBroadening(const Phase& phase, const PhaseProfile& prof) : prof_(&prof) {
  size_on_ = prof.size_model != 0 && !prof.size_coeffs.empty();
  strain_on_ = prof.strain_model != 0 && !prof.strain_coeffs.empty();
  // The strain form works on h k l directly, so without a size model the matrix stays zero and
  // direction() returns a zero vector.
  if (!size_on_) return;
  // Direct and reciprocal axes in a frame with x along a and z along c*.
  const auto& c = phase.cell;
  const double ca = std::cos(c[3] * kDeg), cb = std::cos(c[4] * kDeg), cg = std::cos(c[5] * kDeg),
               sg = std::sin(c[5] * kDeg);
  const std::array<double, 3> va{c[0], 0, 0}, vb{c[1] * cg, c[1] * sg, 0};
  // Follows from requiring that the dot product of vb and vc equal b c cos(alpha).
  const double cy = c[2] * (ca - cb * cg) / sg;
  const std::array<double, 3> vc{c[2] * cb, cy,
                                 std::sqrt(std::max(0.0, c[2] * c[2] - c[2] * c[2] * cb * cb - cy * cy))};
  const double vol = dot(va, cross(vb, vc));
  // Written as a negation so that a NaN volume is refused too.
  if (!(vol > 0)) throw EngineError("ERROR: impossible cell of phase " + phase.name);
  std::array<std::array<double, 3>, 3> rec{cross(vb, vc), cross(vc, va), cross(va, vb)};
  for (auto& r : rec)
    for (double& x : r) x /= vol;
  std::array<double, 3> ex{1, 0, 0}, ez{0, 0, 1};
  const gemmi::SpaceGroup* sg_ptr = find_default_spacegroup(phase.spacegroup);
  const std::vector<std::string> w = words(phase.spacegroup);
  if (sg_ptr != nullptr && sg_ptr->crystal_system() == gemmi::CrystalSystem::Monoclinic) {
    // "P 1 1 21/m" has c unique and keeps the default frame, while "P 1 21/c 1" takes z along b.
    // As a* is perpendicular to b, the axes stay orthonormal.
    const bool c_unique = w.size() == 4 && w[1] == "1" && w[2] == "1";
    if (!c_unique) {
      ez = unit(vb);
      ex = unit(rec[0]);
    }
  } else if (sg_ptr != nullptr && sg_ptr->laue_class() == gemmi::Laue::L3m && w.size() == 4 && w[2] == "1") {
    ex = unit(rec[0]);
  }
  const std::array<double, 3> ey = cross(ez, ex);
  const std::array<std::array<double, 3>, 3> frame{ex, ey, ez};
  // Column j is reciprocal axis j in frame coordinates: in a right-angled cell with a = 4,
  // reflection 1 0 0 becomes a vector of length 0.25.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) to_frame_[3 * i + j] = dot(frame[i], rec[j]);
}

std::array<double, 3> AnisotropicBroadening::direction(int h, int k, int l) const {
  std::array<double, 3> v{};
  for (int i = 0; i < 3; ++i)
    v[i] = to_frame_[3 * i] * h + to_frame_[3 * i + 1] * k + to_frame_[3 * i + 2] * l;
  const double n = std::sqrt(dot(v, v));
  if (n > 0)
    for (double& x : v) x /= n;
  return v;
}

double AnisotropicBroadening::size(int h, int k, int l) const {
  if (!size_on_) return 0;
  const std::array<double, 3> u = direction(h, k, l);
  double d = 0;
  for (const auto& [name, value] : prof_->size_coeffs)
    if (value != 0) d += value * harmonic_value(name, u);
  return d > 0 ? d : 0;
}

double AnisotropicBroadening::strain_form(int h, int k, int l) const {
  if (!strain_on_) return 0;
  double s = 0;
  for (const auto& [name, value] : prof_->strain_coeffs)
    if (value != 0) s += value * strain_term(prof_->strain_model, name, h, k, l);
  return s;
}

MicroWidths AnisotropicBroadening::widths(int h, int k, int l, double d, double two_theta,
                                          double lambda) const {
  MicroWidths w;
  if (!active()) return w;
  const double th = 0.5 * two_theta * kDeg;
  const double size = this->size(h, k, l);
  // With lambda 1.54, D = 100 and two_theta 60 this gives about 1.019 degrees.
  if (size > 0) w.size = lambda / (size * std::cos(th)) / kDeg;
  const double sigma = strain_form(h, k, l);
  if (sigma > 0) {
    // With d = 2, sigma = 25 and two_theta 90 this is 0.002 radians, about 0.115 degrees; xi =
    // 0.25 then gives a quarter of it to the Lorentzian part.
    const double full = 1e-4 * d * d * std::sqrt(sigma) * std::tan(th) / kDeg;
    const double xi = std::clamp(prof_->lorentz_strain, 0.0, 1.0);
    w.strain_gauss = (1 - xi) * full;
    w.strain_lorentz = xi * full;
  }
  return w;
}

std::vector<SampleWidths> AnisotropicBroadening::width_derivatives(int h, int k, int l, double d,
                                                                   double two_theta, double lambda) const {
  std::vector<SampleWidths> out;
  const double th = 0.5 * two_theta * kDeg;
  if (size_on_) {
    // H = K / D: dH/dc_i = -K Y_i / D^2.
    const std::array<double, 3> u = direction(h, k, l);
    const double size = this->size(h, k, l);
    const double f = size > 0 ? -lambda / (std::cos(th) * kDeg * size * size) : 0.0;
    // Unlike size(), this does not skip coefficients that are 0, because their derivative need not
    // vanish. When D <= 0 zeros are still pushed, so that later entries keep their positions.
    for (const auto& [name, value] : prof_->size_coeffs)
      out.push_back({0.0, f != 0 ? f * harmonic_value(name, u) : 0.0});
  }
  if (strain_on_) {
    // H = A sqrt(Sigma): dH/dS_j = A T_j / (2 sqrt(Sigma)), shared out as the width itself.
    const double sigma = strain_form(h, k, l);
    const double a = 1e-4 * d * d * std::tan(th) / kDeg;
    const double xi = std::clamp(prof_->lorentz_strain, 0.0, 1.0);
    const double f = sigma > 0 ? a / (2 * std::sqrt(sigma)) : 0.0;
    for (const auto& [name, value] : prof_->strain_coeffs) {
      const double dh = f != 0 ? f * strain_term(prof_->strain_model, name, h, k, l) : 0.0;
      out.push_back({(1 - xi) * dh, xi * dh});
    }
    const double full = sigma > 0 ? a * std::sqrt(sigma) : 0.0;
    // The clamp makes the width flat outside 0..1, so the derivative is set to zero there and at
    // both ends. Inside, raising xi moves width from the Gaussian to the Lorentzian part.
    const bool inside = prof_->lorentz_strain > 0 && prof_->lorentz_strain < 1;
    out.push_back(inside ? SampleWidths{-full, full} : SampleWidths{});
  }
  return out;
}

}  // namespace qxengine

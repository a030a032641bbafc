#include "qxsuite/engine/microstructure.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/crystal.h"

namespace qxengine {

namespace {

constexpr double kDeg = M_PI / 180.0;

double factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

// Associated Legendre function P_l^m(x), without the Condon-Shortley sign.
double legendre(int l, int m, double x) {
  double pmm = 1;
  const double s = std::sqrt(std::max(0.0, 1 - x * x));
  for (int i = 1; i <= m; ++i) pmm *= (2 * i - 1) * s;
  if (l == m) return pmm;
  double pm1 = x * (2 * m + 1) * pmm;
  for (int n = m + 2; n <= l; ++n) {
    const double pn = ((2 * n - 1) * x * pm1 - (n + m - 1) * pmm) / (n - m);
    pmm = pm1;
    pm1 = pn;
  }
  return pm1;
}

double spherical_harmonic(int l, int m, char form, const std::array<double, 3>& u) {
  const double p = legendre(l, m, u[2]);
  if (m == 0) return std::sqrt(2.0 * l + 1) * p;
  const double norm = std::sqrt(2.0 * (2 * l + 1) * factorial(l - m) / factorial(l + m));
  const double phi = std::atan2(u[1], u[0]);
  return norm * p * (form == '+' ? std::cos(m * phi) : std::sin(m * phi));
}

// Polynomials in x^2, y^2, z^2 on the unit sphere: exponents (a, b, c) of x^2a y^2b z^2c.
using Poly = std::map<std::array<int, 3>, double>;

Poly times(const Poly& p, const Poly& q) {
  Poly r;
  for (const auto& [e1, c1] : p)
    for (const auto& [e2, c2] : q) r[{e1[0] + e2[0], e1[1] + e2[1], e1[2] + e2[2]}] += c1 * c2;
  return r;
}

double double_factorial(int n) {
  double f = 1;
  for (int i = n; i > 1; i -= 2) f *= i;
  return f;
}

// Mean over the unit sphere.
double sphere_mean(const Poly& p) {
  double sum = 0;
  for (const auto& [e, c] : p)
    sum += c * double_factorial(2 * e[0] - 1) * double_factorial(2 * e[1] - 1) *
           double_factorial(2 * e[2] - 1) / double_factorial(2 * (e[0] + e[1] + e[2]) + 1);
  return sum;
}

double evaluate(const Poly& p, const std::array<double, 3>& u) {
  double sum = 0;
  for (const auto& [e, c] : p)
    sum += c * std::pow(u[0] * u[0], e[0]) * std::pow(u[1] * u[1], e[1]) * std::pow(u[2] * u[2], e[2]);
  return sum;
}

void add_scaled(Poly& p, const Poly& q, double f) {
  for (const auto& [e, c] : q) p[e] += f * c;
}

// The m-3m invariants of order 0, 4, 6, 8 (Gram-Schmidt of 1, s4, s6, s4^2 on the sphere) and the
// m-3 invariant of order 6, each with mean square 1.
struct CubicHarmonics {
  Poly k00, k41, k61, k81, k62;
  CubicHarmonics() {
    const Poly one{{{0, 0, 0}, 1.0}};
    const Poly s4{{{2, 0, 0}, 1.0}, {{0, 2, 0}, 1.0}, {{0, 0, 2}, 1.0}};
    const Poly s6{{{1, 1, 1}, 1.0}};
    std::vector<Poly> basis;
    for (const Poly& f : {one, s4, s6, times(s4, s4)}) {
      Poly g = f;
      for (const Poly& b : basis) add_scaled(g, b, -sphere_mean(times(f, b)));
      const double norm = std::sqrt(sphere_mean(times(g, g)));
      for (auto& [e, c] : g) c /= norm;
      if (evaluate(g, {0, 0, 1}) < 0)
        for (auto& [e, c] : g) c = -c;
      basis.push_back(g);
    }
    k00 = basis[0];
    k41 = basis[1];
    k61 = basis[2];
    k81 = basis[3];
    // (x^2-y^2)(y^2-z^2)(z^2-x^2) expanded.
    Poly t{{{2, 1, 0}, 1.0},  {{0, 2, 1}, 1.0},  {{1, 0, 2}, 1.0},
           {{1, 2, 0}, -1.0}, {{0, 1, 2}, -1.0}, {{2, 0, 1}, -1.0}};
    const double norm = std::sqrt(sphere_mean(times(t, t)));
    for (auto& [e, c] : t) c /= norm;
    k62 = t;
  }
};

const CubicHarmonics& cubic_harmonics() {
  static const CubicHarmonics h;
  return h;
}

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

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

double harmonic_value(const std::string& name, const std::array<double, 3>& u) {
  const bool digits = name.size() >= 3 && std::isdigit(static_cast<unsigned char>(name[1])) &&
                      std::isdigit(static_cast<unsigned char>(name[2]));
  if (digits && name[0] == 'y') {
    const int l = name[1] - '0', m = name[2] - '0';
    const char form = name.size() > 3 ? name[3] : ' ';
    const bool ok = m <= l && ((m == 0 && name.size() == 3) ||
                               (m > 0 && name.size() == 4 && (form == '+' || form == '-')));
    if (ok) return spherical_harmonic(l, m, form, u);
  }
  const CubicHarmonics& k = cubic_harmonics();
  if (name == "k00") return 1.0;
  if (name == "k41") return evaluate(k.k41, u);
  if (name == "k61") return evaluate(k.k61, u);
  if (name == "k62") return evaluate(k.k62, u);
  if (name == "k81") return evaluate(k.k81, u);
  throw EngineError("ERROR: unknown size harmonic " + name);
}

double strain_term(int model, const std::string& name, int h, int k, int l) {
  const double H = h, K = k, L = l;
  const auto bad = [&] {
    return EngineError("ERROR: strain model " + std::to_string(model) + " has no coefficient " + name);
  };
  switch (model) {
    case 1:
    case 2:
    case -2:
    case 3: {
      if (name.size() != 4 || name[0] != 's') throw bad();
      const int e[3] = {name[1] - '0', name[2] - '0', name[3] - '0'};
      if (e[0] < 0 || e[1] < 0 || e[2] < 0 || e[0] + e[1] + e[2] != 4) throw bad();
      return std::pow(H, e[0]) * std::pow(K, e[1]) * std::pow(L, e[2]);
    }
    case 4:
    case 5:
      if (name == "s400") return H * H * H * H + K * K * K * K;
      if (name == "s004") return L * L * L * L;
      if (name == "s220") return H * H * K * K;
      if (name == "s202") return (H * H + K * K) * L * L;
      throw bad();
    case 6:
    case 7:
      if (name == "s211") return (H + 2 * K) * (2 * H + K) * (H - K) * L;
      [[fallthrough]];
    case 8:
    case 9:
    case 10:
    case 11:
    case 12: {
      const double q = H * H + H * K + K * K;
      if (name == "s400") return q * q;
      if (name == "s004") return L * L * L * L;
      if (name == "s112") return q * L * L;
      throw bad();
    }
    case 13:
    case 14:
      if (name == "s400") return H * H * H * H + K * K * K * K + L * L * L * L;
      if (name == "s220") return H * H * K * K + H * H * L * L + K * K * L * L;
      throw bad();
    default:
      throw bad();
  }
}

AnisotropicBroadening::AnisotropicBroadening(const Phase& phase, const PhaseProfile& prof) : prof_(&prof) {
  size_on_ = prof.size_model != 0 && !prof.size_coeffs.empty();
  strain_on_ = prof.strain_model != 0 && !prof.strain_coeffs.empty();
  if (!size_on_) return;
  // Direct and reciprocal axes in a frame with x along a and z along c*.
  const auto& c = phase.cell;
  const double ca = std::cos(c[3] * kDeg), cb = std::cos(c[4] * kDeg), cg = std::cos(c[5] * kDeg),
               sg = std::sin(c[5] * kDeg);
  const std::array<double, 3> va{c[0], 0, 0}, vb{c[1] * cg, c[1] * sg, 0};
  const double cy = c[2] * (ca - cb * cg) / sg;
  const std::array<double, 3> vc{c[2] * cb, cy,
                                 std::sqrt(std::max(0.0, c[2] * c[2] - c[2] * c[2] * cb * cb - cy * cy))};
  const double vol = dot(va, cross(vb, vc));
  if (!(vol > 0)) throw EngineError("ERROR: impossible cell of phase " + phase.name);
  std::array<std::array<double, 3>, 3> rec{cross(vb, vc), cross(vc, va), cross(va, vb)};
  for (auto& r : rec)
    for (double& x : r) x /= vol;
  std::array<double, 3> ex{1, 0, 0}, ez{0, 0, 1};
  const gemmi::SpaceGroup* sg_ptr = find_default_spacegroup(phase.spacegroup);
  const std::vector<std::string> w = words(phase.spacegroup);
  if (sg_ptr != nullptr && sg_ptr->crystal_system() == gemmi::CrystalSystem::Monoclinic) {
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
  if (size > 0) w.size = lambda / (size * std::cos(th)) / kDeg;
  const double sigma = strain_form(h, k, l);
  if (sigma > 0) {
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
    const bool inside = prof_->lorentz_strain > 0 && prof_->lorentz_strain < 1;
    out.push_back(inside ? SampleWidths{-full, full} : SampleWidths{});
  }
  return out;
}

}  // namespace qxengine

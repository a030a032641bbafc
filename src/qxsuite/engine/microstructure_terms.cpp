// Size harmonics and strain polynomials of the anisotropic broadening models.
#include "qxsuite/engine/microstructure.h"

#include <cctype>
#include <cmath>
#include <map>

#include "qxsuite/engine/calculate.h"

namespace qxengine {

namespace {

// Computed in double: the largest argument here, l + m = 18 from single-digit orders, is still
// exact.
double factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

// Associated Legendre function P_l^m(x), without the Condon-Shortley sign.
double legendre(int l, int m, double x) {
  // Starts from P_m^m = (2m-1)!! s^m, steps to P_(m+1)^m and then raises the order by the
  // three-term recurrence. It needs 0 <= m <= l, which harmonic_value checks. For l = 2, m = 0 the
  // loop runs once and gives (3x^2 - 1)/2.
  double pmm = 1;
  // The clamp keeps the root real when rounding leaves |x| slightly above 1.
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

// Real harmonic scaled to mean square 1 over the sphere, so y20 along z is sqrt(5). u must be a
// unit vector because u[2] is used as cos(theta). At the poles phi is arbitrary, but there the
// Legendre factor vanishes for m > 0.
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
  // Products with equal exponents collect in one entry, since operator[] starts a new coefficient
  // at 0.
  for (const auto& [e1, c1] : p)
    for (const auto& [e2, c2] : q) r[{e1[0] + e2[0], e1[1] + e2[1], e1[2] + e2[2]}] += c1 * c2;
  return r;
}

// Returns 1 for n = -1, which sphere_mean relies on when an exponent is 0.
double double_factorial(int n) {
  double f = 1;
  for (int i = n; i > 1; i -= 2) f *= i;
  return f;
}

// Mean over the unit sphere.
double sphere_mean(const Poly& p) {
  // Uses the closed form (2a-1)!! (2b-1)!! (2c-1)!! / (2(a+b+c)+1)!! for each monomial. For x^4, a
  // = 2 gives 3/15 = 1/5.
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
      // The basis members already have mean square 1, so each projection needs no division. For s4
      // this removes its mean 3/5.
      for (const Poly& b : basis) add_scaled(g, b, -sphere_mean(times(f, b)));
      const double norm = std::sqrt(sphere_mean(times(g, g)));
      for (auto& [e, c] : g) c /= norm;
      // Normalising leaves the sign open; it is fixed by making the value along z positive. For
      // k41 that value is 0.4 / sqrt(16/525), about 2.291.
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
    // Swapping two axes changes the sign of this polynomial but not of the four above, so it is
    // already orthogonal to them and needs scaling alone. It is zero along z, so its sign comes
    // from the written product.
    const double norm = std::sqrt(sphere_mean(times(t, t)));
    for (auto& [e, c] : t) c /= norm;
    k62 = t;
  }
};

const CubicHarmonics& cubic_harmonics() {
  // Built once, on the first call, and then shared.
  static const CubicHarmonics h;
  return h;
}

}  // namespace

// Parses y<l><m> with a trailing + or - when m > 0, so "y22+" is l = 2, m = 2, cosine form. A
// malformed y name falls through to the throw at the end. u must be a unit vector.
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
  // Doubles keep the fourth powers clear of integer overflow.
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
      // The three digits are the exponents of h, k and l and must add up to 4: s220 is h^2 k^2. A
      // zero index with exponent 0 contributes 1.
      const int e[3] = {name[1] - '0', name[2] - '0', name[3] - '0'};
      if (e[0] < 0 || e[1] < 0 || e[2] < 0 || e[0] + e[1] + e[2] != 4) throw bad();
      return std::pow(H, e[0]) * std::pow(K, e[1]) * std::pow(L, e[2]);
    }
    case 4:
    case 5:
      // Terms are symmetric in h and k, so reflections that differ by swapping them get the same
      // value.
      if (name == "s400") return H * H * H * H + K * K * K * K;
      if (name == "s004") return L * L * L * L;
      if (name == "s220") return H * H * K * K;
      if (name == "s202") return (H * H + K * K) * L * L;
      throw bad();
    case 6:
    case 7:
      // Unchanged by the threefold rotation of (h, k, -h-k), but its sign flips when h and k are
      // swapped: 2 for (1 0 1), -2 for (0 1 1). The remaining names are shared with the models
      // below.
      if (name == "s211") return (H + 2 * K) * (2 * H + K) * (H - K) * L;
      [[fallthrough]];
    case 8:
    case 9:
    case 10:
    case 11:
    case 12: {
      // Invariant under the hexagonal rotations: (1, 1) and (1, -2) both give 3.
      const double q = H * H + H * K + K * K;
      if (name == "s400") return q * q;
      if (name == "s004") return L * L * L * L;
      if (name == "s112") return q * L * L;
      throw bad();
    }
    case 13:
    case 14:
      // Both sums keep their value under any permutation of h, k and l.
      if (name == "s400") return H * H * H * H + K * K * K * K + L * L * L * L;
      if (name == "s220") return H * H * K * K + H * H * L * L + K * K * L * L;
      throw bad();
    default:
      throw bad();
  }
}

}  // namespace qxengine

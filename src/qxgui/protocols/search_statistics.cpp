/*
 * Decides how far a pattern's fit must improve before an extra phase is accepted. The two Rwp
 * values become a relative fall of the sum of squares, and an F quantile, found by bisecting the
 * distribution function, becomes the fall required. The point count passed in can come from
 * independent_points, and the parameter counts from phase_parameters, which asks
 * free_cell_parameters for the cell's share.
 */
#include "qxgui/protocols/search_statistics.h"

#include <algorithm>
#include <cmath>
#include <unsupported/Eigen/SpecialFunctions>

namespace qxgui {
namespace {

/// P(F <= f) for the F distribution with (d1, d2) degrees of freedom.
double f_cdf(double f, double d1, double d2) {
  if (f <= 0.0) return 0.0;
  Eigen::ArrayXd a(1), b(1), x(1);
  a << d1 / 2.0;
  b << d2 / 2.0;
  // This maps F onto 0..1, where its distribution is the regularised incomplete beta function.
  x << d1 * f / (d1 * f + d2);
  const Eigen::ArrayXd p = Eigen::betainc(a, b, x);
  return p(0);
}

}  // namespace

double f_quantile(double probability, double d1, double d2) {
  double lo = 0.0, hi = 1.0;
  while (f_cdf(hi, d1, d2) < probability && hi < 1e12) hi *= 2.0;
  // Doubling has bracketed the quantile, so halving narrows it to a relative width of 1e-10.
  for (int i = 0; i < 200 && hi - lo > 1e-10 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    (f_cdf(mid, d1, d2) < probability ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

double independent_points(const std::vector<double>& observed, const std::vector<double>& calculated) {
  const size_t n = std::min(observed.size(), calculated.size());
  if (n < 3) return static_cast<double>(n);
  std::vector<double> r(n);
  // A count's variance is its value; the floor of 1 avoids dividing by zero on empty channels.
  for (size_t i = 0; i < n; ++i) r[i] = (observed[i] - calculated[i]) / std::sqrt(std::max(observed[i], 1.0));
  double lag = 0.0, square = 0.0;
  for (size_t i = 0; i < n; ++i) {
    square += r[i] * r[i];
    if (i + 1 < n) lag += r[i] * r[i + 1];
  }
  // Negative correlation counts as none. With rho 0.5, 900 points count as 300.
  const double rho = square > 0.0 ? std::clamp(lag / square, 0.0, 0.999) : 0.0;
  return static_cast<double>(n) * (1.0 - rho) / (1.0 + rho);
}

PhaseTest extra_phase_test(double rwp_without, double rwp_with, int extra, double points, int parameters,
                           double confidence) {
  PhaseTest test;
  // Rwp falling from 10 to 9 gives 1 - 0.81 = 0.19.
  test.fall = rwp_without > 0.0 ? 1.0 - (rwp_with / rwp_without) * (rwp_with / rwp_without) : 0.0;
  const double freedom = points - parameters;
  if (extra <= 0 || freedom < 1.0) {
    test.needed = 1.0;  // nothing to test against: the fit cannot justify the phase
    return test;
  }
  // F = ((S0 - S1) / extra) / (S1 / freedom) > Fc  <=>  S1 / S0 < 1 / (1 + extra Fc / freedom).
  const double fc = f_quantile(confidence, extra, freedom);
  test.needed = 1.0 - 1.0 / (1.0 + extra * fc / freedom);
  return test;
}

int free_cell_parameters(const std::string& crystal_system) {
  std::string s = crystal_system;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  if (s == "cubic") return 1;
  if (s == "tetragonal" || s == "hexagonal" || s == "trigonal" || s == "rhombohedral") return 2;
  if (s == "orthorhombic") return 3;
  if (s == "monoclinic") return 4;
  // Triclinic, empty and unrecognised names all count six.
  return 6;
}

int phase_parameters(const std::string& crystal_system, double fraction, double cell_above,
                     double profile_above, int widths) {
  int n = 1;
  if (fraction > cell_above) n += free_cell_parameters(crystal_system);
  if (fraction > profile_above) n += widths;
  return n;
}

}  // namespace qxgui

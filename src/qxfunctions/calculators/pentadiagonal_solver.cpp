/*
 * Solves a symmetric five-band system in one forward sweep that factorises and substitutes
 * together, followed by a division by the pivots and a backward sweep.
 */
#include "qxfunctions/calculators/pentadiagonal_solver.h"

#include <stdexcept>

namespace qx {

std::vector<double> solve_pentadiagonal(const PentadiagonalMatrix& a, const std::vector<double>& b) {
  const size_t n = a.diag.size();
  if (b.size() != n || (n > 1 && a.off1.size() < n - 1) || (n > 2 && a.off2.size() < n - 2))
    throw std::invalid_argument("pentadiagonal system: band sizes do not match");
  // A = L·D·Lᵀ with L unit lower triangular: l1[i] = L(i,i-1), l2[i] = L(i,i-2).
  std::vector<double> pivot(n), inv_d(n), l1(n, 0.0), l2(n, 0.0), x(b);
  for (size_t i = 0; i < n; ++i) {
    double d = a.diag[i];
    if (i >= 2) {
      l2[i] = a.off2[i - 2] * inv_d[i - 2];
      d -= l2[i] * a.off2[i - 2];
    }
    if (i >= 1) {
      // c is L(i,i-1) times the previous pivot, which is why it is divided by that pivot for l1
      // and used undivided to reduce d.
      const double c = a.off1[i - 1] - (i >= 2 ? l2[i] * pivot[i - 2] * l1[i - 1] : 0.0);
      l1[i] = c * inv_d[i - 1];
      d -= l1[i] * c;
    }
    // Written as a negation so that a NaN pivot is rejected too.
    if (!(d > 0.0)) throw std::runtime_error("pentadiagonal system is not positive definite");
    pivot[i] = d;
    inv_d[i] = 1.0 / d;
    // Forward substitution L·y = b, fused with the factorisation.
    if (i >= 1) x[i] -= l1[i] * x[i - 1];
    if (i >= 2) x[i] -= l2[i] * x[i - 2];
  }
  for (size_t i = 0; i < n; ++i) x[i] *= inv_d[i];
  // Back substitution with Lᵀ runs from the end, since x[k] needs the finished x[k + 1] and x[k +
  // 2].
  for (size_t k = n; k-- > 0;) {
    if (k + 1 < n) x[k] -= l1[k + 1] * x[k + 1];
    if (k + 2 < n) x[k] -= l2[k + 2] * x[k + 2];
  }
  return x;
}

}  // namespace qx

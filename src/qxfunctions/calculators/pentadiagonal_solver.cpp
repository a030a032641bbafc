#include "qxfunctions/calculators/pentadiagonal_solver.h"

namespace qx {

std::vector<double> solve_pentadiagonal(const PentadiagonalMatrix& a, const std::vector<double>& b) {
  const size_t n = a.diag.size();
  if (b.size() != n || (n > 1 && a.off1.size() < n - 1) || (n > 2 && a.off2.size() < n - 2))
    throw std::invalid_argument("pentadiagonal system: band sizes do not match");
  std::vector<double> x(b);
  PentadiagonalWorkspace ws;
  solve_pentadiagonal_bands(
      n, [&](size_t i) { return a.diag[i]; }, [&](size_t i) { return a.off1[i]; },
      [&](size_t i) { return a.off2[i]; }, x.data(), ws);
  return x;
}

}  // namespace qx

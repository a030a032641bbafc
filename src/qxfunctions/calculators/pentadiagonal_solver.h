// Direct solve of a symmetric positive definite five-band system by banded LDLᵀ factorisation.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace qx {

/// Symmetric matrix with bands: diag[i] = A(i,i), off1[i] = A(i,i+1), off2[i] = A(i,i+2).
/// off1 has n-1 entries and off2 n-2 (extra entries are ignored).
struct PentadiagonalMatrix {
  std::vector<double> diag, off1, off2;
};

/// Factor storage kept between solves of the same size, so repeated solves allocate nothing.
struct PentadiagonalWorkspace {
  std::vector<double> inv_pivot, l1, l2;
};

/// Solves A·x = b in place (x holds b on entry) in O(n) time, with the bands given as functions
/// of the row: diag(i) = A(i,i), off1(i) = A(i,i+1), off2(i) = A(i,i+2). Throws
/// std::runtime_error if a pivot is not positive (the matrix is not positive definite).
template <typename Diag, typename Off1, typename Off2>
void solve_pentadiagonal_bands(size_t n, Diag diag, Off1 off1, Off2 off2, double* x,
                               PentadiagonalWorkspace& ws) {
  ws.inv_pivot.resize(n);
  ws.l1.resize(n);
  ws.l2.resize(n);
  double* inv_d = ws.inv_pivot.data();
  double* l1 = ws.l1.data();
  double* l2 = ws.l2.data();
  // A = L·D·Lᵀ with L unit lower triangular: l1[i] = L(i,i-1), l2[i] = L(i,i-2); the forward
  // substitution L·y = b runs in the same pass. d1 and d2 are the pivots of rows i-1 and i-2.
  double d1 = 0, d2 = 0;
  for (size_t i = 0; i < n; ++i) {
    double d = diag(i);
    double c = 0;
    l1[i] = l2[i] = 0;
    if (i >= 2) {
      const double a2 = off2(i - 2);
      l2[i] = a2 * inv_d[i - 2];
      d -= l2[i] * a2;
      c = -l2[i] * d2 * l1[i - 1];
      x[i] -= l2[i] * x[i - 2];
    }
    if (i >= 1) {
      c += off1(i - 1);
      l1[i] = c * inv_d[i - 1];
      d -= l1[i] * c;
      x[i] -= l1[i] * x[i - 1];
    }
    if (!(d > 0.0)) throw std::runtime_error("pentadiagonal system is not positive definite");
    inv_d[i] = 1.0 / d;
    d2 = d1;
    d1 = d;
  }
  // D·z = y, then Lᵀ·x = z.
  for (size_t k = n; k-- > 0;) {
    x[k] *= inv_d[k];
    if (k + 1 < n) x[k] -= l1[k + 1] * x[k + 1];
    if (k + 2 < n) x[k] -= l2[k + 2] * x[k + 2];
  }
}

/// Solves A·x = b and returns x.
std::vector<double> solve_pentadiagonal(const PentadiagonalMatrix& a, const std::vector<double>& b);

}  // namespace qx

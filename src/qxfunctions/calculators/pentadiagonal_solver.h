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
  // substitution L·y = b runs in the same pass. The values of the two previous rows are carried in
  // locals so the loop-carried chain does not go through memory.
  double d1 = 0, d2 = 0;      // pivots of rows i-1 and i-2
  double inv1 = 0, inv2 = 0;  // their reciprocals
  double l1_prev = 0;         // L(i-1, i-2)
  double y1 = 0, y2 = 0;      // forward-substituted values of rows i-1 and i-2
  for (size_t i = 0; i < n; ++i) {
    double d = diag(i);
    double c = 0, li1 = 0, li2 = 0;
    double y = x[i];
    if (i >= 2) {
      const double a2 = off2(i - 2);
      li2 = a2 * inv2;
      d -= li2 * a2;
      c = -li2 * d2 * l1_prev;
      y -= li2 * y2;
    }
    if (i >= 1) {
      c += off1(i - 1);
      li1 = c * inv1;
      d -= li1 * c;
      y -= li1 * y1;
    }
    if (!(d > 0.0)) throw std::runtime_error("pentadiagonal system is not positive definite");
    const double inv = 1.0 / d;
    l1[i] = li1;
    l2[i] = li2;
    inv_d[i] = inv;
    x[i] = y;
    d2 = d1, d1 = d;
    inv2 = inv1, inv1 = inv;
    l1_prev = li1;
    y2 = y1, y1 = y;
  }
  // D·z = y, then Lᵀ·x = z, from the last row up.
  double x1 = 0, x2 = 0;  // solution of rows k+1 and k+2
  for (size_t k = n; k-- > 0;) {
    const double l1_next = k + 1 < n ? l1[k + 1] : 0.0;  // L(k+1, k)
    const double l2_next = k + 2 < n ? l2[k + 2] : 0.0;  // L(k+2, k)
    const double v = x[k] * inv_d[k] - l1_next * x1 - l2_next * x2;
    x[k] = v;
    x2 = x1, x1 = v;
  }
}

/// Solves A·x = b and returns x.
std::vector<double> solve_pentadiagonal(const PentadiagonalMatrix& a, const std::vector<double>& b);

}  // namespace qx

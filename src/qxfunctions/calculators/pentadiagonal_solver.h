// Direct solve of a symmetric positive definite five-band system by banded LDLᵀ factorisation.
#pragma once

#include <vector>

namespace qx {

/// Symmetric matrix with bands: diag[i] = A(i,i), off1[i] = A(i,i+1), off2[i] = A(i,i+2).
/// off1 has n-1 entries and off2 n-2 (extra entries are ignored).
struct PentadiagonalMatrix {
  std::vector<double> diag, off1, off2;
};

/// Solves A·x = b in O(n) time and memory. Throws std::runtime_error if a pivot is not positive
/// (the matrix is not positive definite).
std::vector<double> solve_pentadiagonal(const PentadiagonalMatrix& a, const std::vector<double>& b);

}  // namespace qx

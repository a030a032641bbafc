// Rhombohedral to hexagonal (obverse) setting.
#include "dravon/setting.h"

#include <cmath>
#include <stdexcept>

#include "dravon/space_group.h"

namespace dravon {

// Converts a rhombohedral cell to its hexagonal one by checking the group and the metric, reading
// the new axis lengths off the transformed metric tensor, and setting the angles to 90, 90 and 120
// outright.
HexagonalSetting transform_setting_R_to_H(const std::string& symbol, const Cell& r) {
  const SpaceGroup group = SpaceGroup::from_symbol(symbol, r);
  if (group.centring() != 'R')
    throw std::invalid_argument("Not a rhombohedral space group: '" + symbol + "'");
  const double tl = 1e-4 * r.a;
  const bool rhombohedral = std::abs(r.a - r.b) <= tl && std::abs(r.a - r.c) <= tl &&
                            std::abs(r.alpha - r.beta) <= 0.01 && std::abs(r.alpha - r.gamma) <= 0.01;
  if (!rhombohedral)
    throw std::invalid_argument("Cell is not rhombohedral (a = b = c, alpha = beta = gamma)");
  // Rows: a_H = a_R - b_R, b_H = b_R - c_R, c_H = a_R + b_R + c_R.
  const int p[3][3] = {{1, -1, 0}, {0, 1, -1}, {1, 1, 1}};
  const Matrix33 g = metric_tensor(r);
  Matrix33 gh{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) gh[i][j] += p[i][k] * g[k][l] * p[j][l];
  // The diagonal of gh holds squared lengths. The first two agree only within the tolerance above,
  // so their mean is taken. For a_R = 5 Å and α = 90° this gives a = 7.071 Å and c = 8.660 Å.
  const double a = 0.5 * (std::sqrt(gh[0][0]) + std::sqrt(gh[1][1]));
  return {{a, a, std::sqrt(gh[2][2])}, {90.0, 90.0, 120.0}};
}

}  // namespace dravon

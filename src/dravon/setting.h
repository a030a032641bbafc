// Setting transformations between rhombohedral and hexagonal axes.
#pragma once

#include <array>
#include <string>

#include "dravon/cell.h"

namespace dravon {

/// Result of transform_setting_R_to_H.
struct HexagonalSetting {
  std::array<double, 3> lengths{};  // [0] a, b, c in Å
  std::array<double, 3> angles{};   // [1] α, β, γ in degrees (90, 90, 120)
  Cell cell() const { return {lengths[0], lengths[1], lengths[2], angles[0], angles[1], angles[2]}; }
};

/// Hexagonal (obverse) cell of a rhombohedral one: a_H = a_R - b_R,
/// b_H = b_R - c_R, c_H = a_R + b_R + c_R. Throws std::invalid_argument when
/// the symbol is not a rhombohedral group or the cell has no rhombohedral metric.
HexagonalSetting transform_setting_R_to_H(const std::string& symbol, const Cell& rhombohedral);

}  // namespace dravon

// Plain numeric tables shared by patterns, anchor points and peaks.
#pragma once

#include <array>

#include <Eigen/Core>

namespace qx {

/// N rows of (x, y): a pattern (x, intensity), anchor points or peaks.
using PointTable = Eigen::Matrix<double, Eigen::Dynamic, 2>;

/// One (x, y) pair.
using Point = std::array<double, 2>;

}  // namespace qx

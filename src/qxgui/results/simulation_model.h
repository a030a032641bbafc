// The arithmetic behind the simulation window: slider scales, background under the simulated
// curves, crystal-system ties of the cell, reflection generation and curve shifts with the cell.
#pragma once

#include <QString>
#include <array>
#include <vector>

#include "qxgui/workspace/diffgraph.h"

namespace qxgui {

using CellParams = std::array<double, 6>;  ///< a, b, c, alpha, beta, gamma

namespace sim {

constexpr int kZeroSteps = 1000;
constexpr int kScaleSteps = 1000;
constexpr int kCellSteps = 100000;
constexpr double kScaleUnit = 1e-05;

double zero_from_position(int p);
int position_from_zero(double z);
/// The scale multiplier m (scale = m × 1e-05) of a scale slider position, from 0.01 to 100000.
double multiplier_from_position(int p);
int position_from_multiplier(double m);
/// Relative change f (-0.1 to +0.1) of a cell slider position.
double cell_factor(int p);

/// Linear interpolation of (xm, ym) at sorted x, held at the end values outside xm.
void interpolate_held(const std::vector<double>& xm, const std::vector<double>& ym, const double* x,
                      std::size_t n, double shift, double* out);

/// Sliders a cell's crystal system enables (a, b, c, alpha, beta, gamma) and its ties.
struct CellRule {
  std::array<bool, 6> enabled{};
  bool b_follows_a = false;
  bool c_follows_a = false;
};
/// The rule of a crystal-system name, matched by the word it contains; none enabled when no
/// system matches.
CellRule cell_rule(const QString& system);

/// Reflections of a phase between the first and last measured 2θ, at 2θ + zero. Throws what the
/// crystallographic library throws (unknown group, bad cell).
std::vector<Reflection> generate_reflections(const CellParams& cell, const QString& symbol, double x_first,
                                             double x_last, double wavelength, double zero, int ph);

/// Shifts a phase's curve with its reflections: every point moves by the shift of the reflections
/// around it (linear between neighbouring reflections, held beyond the outermost ones). `from` and
/// `to` are the reflection positions of the same indices at the reference and the current cell.
class CurveWarp {
 public:
  CurveWarp() = default;
  CurveWarp(const std::vector<Reflection>& from, const std::vector<Reflection>& to);
  bool identity() const { return at_.empty(); }
  /// Writes x + shift(x) for each x.
  void apply(const double* x, std::size_t n, double* out) const;

 private:
  std::vector<double> at_, shift_;
};

}  // namespace sim
}  // namespace qxgui

// Forward calculation of a powder pattern: reflections, intensities, profiles and background.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "qxsuite/engine/model.h"
#include "qxsuite/engine/profile.h"
#include "qxsuite/engine/reflections.h"
#include "qxsuite/engine/structure_factors.h"

namespace qxengine {

/// A failure of the calculation; the message is the line printed for the user.
class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One calculated reflection (the Kalpha1 peak, with its Kalpha2 partner folded in).
struct CalcReflection {
  int h = 0, k = 0, l = 0;
  int mult = 0;
  double d = 0;
  double two_theta = 0;   ///< peak position with all shifts, degrees
  double two_theta2 = 0;  ///< Kalpha2 position (0 when there is none)
  double f2 = 0;          ///< |F|^2 at Kalpha1
  double f2_2 = 0;        ///< |F|^2 at Kalpha2 (f' and f'' differ with the wavelength)
  double lp = 0, po = 1;
  double intensity = 0;   ///< integrated intensity of the Kalpha1 peak
  double intensity2 = 0;  ///< integrated intensity of the Kalpha2 peak
  PeakShape shape, shape2;
};

/// Result of one phase on one pattern.
struct PhaseCalc {
  std::vector<CalcReflection> reflections;
  std::vector<double> y;  ///< contribution of the phase at every pattern point
  double volume = 0;
  double mass = 0;  ///< Z*M
};

/// Calculated pattern: total, background and per-phase parts.
struct PatternCalc {
  std::vector<double> ycalc;
  std::vector<double> ybkg;
  std::vector<PhaseCalc> phases;  ///< one per phase of the model, empty when it does not contribute
};

/// Largest number of reflections one phase may have in a pattern.
constexpr size_t kMaxReflections = 60000;

/// What repeated calculations of one model reuse, per pattern and phase: the reflections of the
/// last cell (regenerated only when the cell or the group changes, or more are needed) and the
/// structure factors. Serves one model at a time, from one thread.
struct CalcCache {
  struct Entry {
    bool valid = false;
    std::string spacegroup;
    std::array<double, 6> cell{};
    double d_min = 0;  ///< the list holds every reflection with d >= d_min
    std::vector<Hkl> reflections;
    StructureFactors factors;
  };
  std::vector<std::vector<Entry>> entries;  ///< per pattern and phase
  Entry& entry(size_t pattern, size_t phase);
};

/// Calculates pattern `index` of the model, reusing what `cache` holds when one is given; the
/// numbers do not depend on it. Throws EngineError.
PatternCalc calculate_pattern(const Model& model, size_t index, CalcCache* cache = nullptr);

/// Bragg angle 2theta (degrees) of spacing d at wavelength lambda; 0 when out of reach.
double bragg_two_theta(double d, double lambda);

/// Peak position: 2theta moved by the pattern's and the phase's zero and displacement shifts.
double shifted_two_theta(const Instrument& inst, const PhaseProfile& prof, double tt);

/// Background of a pattern at its points.
std::vector<double> background_values(const Pattern& pattern);

/// Calls fn(point, value) for every point a reflection's peak (both wavelengths) reaches.
template <class Fn>
void for_each_peak_point(const Pattern& pattern, const PhaseProfile& prof, const CalcReflection& r, Fn fn);

}  // namespace qxengine

#include "qxsuite/engine/calculate_impl.h"

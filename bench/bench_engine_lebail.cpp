// Profile-matching speed: intensity extraction on a 10,000-point, two-phase pattern with Kalpha2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "engine_models.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/lebail.h"

using namespace qxengine;

namespace {

// Observed two-phase pattern (Poisson noise); both phases then without structure, in profile matching.
Model lebail_model() {
  Model m = qxbench::two_phase_model();
  const PatternCalc c = calculate_pattern(m, 0);
  std::mt19937 rng(1);
  for (double y : c.ycalc) {
    std::poisson_distribution<long> draw(std::max(y, 1e-9));
    const double v = static_cast<double>(draw(rng));
    m.patterns[0].yobs.push_back(v);
    m.patterns[0].weight.push_back(1.0 / std::max(v, 1.0));
  }
  for (Phase& p : m.phases) {
    p.sites.clear();
    p.jbt = 2;
  }
  return m;
}

// One extraction as a refinement cycle does it: calculate, then share out the observed profile.
void BM_ExtractionStep(benchmark::State& state) {
  Model m = lebail_model();
  settle_intensities(m);
  for (auto _ : state) benchmark::DoNotOptimize(extract_intensities(m, 0, calculate_pattern(m, 0)));
}
BENCHMARK(BM_ExtractionStep)->Unit(benchmark::kMillisecond);

// Settling from unit intensities, as a calculation run does before its outputs.
void BM_SettleFromUnitIntensities(benchmark::State& state) {
  const Model start = lebail_model();
  int rounds = 0;
  for (auto _ : state) {
    Model m = start;
    rounds = settle_intensities(m);
  }
  state.counters["rounds"] = rounds;
}
BENCHMARK(BM_SettleFromUnitIntensities)->Unit(benchmark::kMillisecond);

// A calculation of fixed-intensity phases whose lists name every reflection by its Friedel mate, so
// that no line matches the calculated index triple directly.
void BM_CalculateFromReflectionLists(benchmark::State& state) {
  Model m = lebail_model();
  settle_intensities(m);
  for (Phase& p : m.phases) {
    IntensityMap mates;
    for (const auto& [hkl, v] : p.given_intensities[0]) mates[{-hkl[0], -hkl[1], -hkl[2]}] = v;
    p.given_intensities[0] = mates;
    p.jbt = 3;
  }
  size_t n = 0;
  for (auto _ : state) {
    const PatternCalc c = calculate_pattern(m, 0);
    n = c.phases[0].reflections.size() + c.phases[1].reflections.size();
  }
  state.counters["reflections"] = static_cast<double>(n);
}
BENCHMARK(BM_CalculateFromReflectionLists)->Unit(benchmark::kMillisecond);

}  // namespace

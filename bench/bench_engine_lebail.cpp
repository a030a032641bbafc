// Profile-matching speed: intensity extraction on a 10,000-point, two-phase pattern with Kalpha2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/lebail.h"

using namespace qxengine;

namespace {

// Observed two-phase pattern (Poisson noise); both phases then without structure, in profile matching.
Model lebail_model() {
  Model m;
  Phase pv;  // orthorhombic perovskite
  pv.name = "CaTiO3";
  pv.spacegroup = "P n m a";
  pv.cell = {5.4405, 7.6436, 5.3812, 90, 90, 90};
  pv.sites = {{"Ca", "Ca", 0.0065, 0.25, 0.9935, 0.5, 0.5, 0, {}},
              {"Ti", "Ti", 0, 0, 0.5, 0.4, 0.5, 0, {}},
              {"O1", "O", 0.5711, 0.25, 0.0161, 0.6, 0.5, 0, {}},
              {"O2", "O", 0.2897, 0.0371, 0.7108, 0.6, 1.0, 0, {}}};
  Phase al;
  al.name = "Corundum";
  al.spacegroup = "R -3 c";
  al.cell = {4.7589, 4.7589, 12.991, 90, 90, 120};
  al.sites = {{"Al", "Al", 0, 0, 0.35216, 0.3, 12.0 / 36.0, 0, {}},
              {"O", "O", 0.30624, 0, 0.25, 0.35, 18.0 / 36.0, 0, {}}};
  for (Phase* p : {&pv, &al}) {
    PhaseProfile prof;
    prof.u = 0.004;
    prof.v = -0.002;
    prof.w = 0.003;
    prof.x = 0.01;
    prof.y = 0.02;
    prof.scale = 0.001;
    p->profile = {prof};
  }
  m.phases = {pv, al};
  Pattern pat;
  for (int i = 0; i < 10000; ++i) pat.x.push_back(10.0 + 0.0125 * i);  // 10 .. 135 deg
  pat.inst.wdt = 10;
  pat.background.kind = Background::Kind::Points;
  pat.background.points = {{10, 200}, {140, 100}};
  m.patterns = {pat};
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

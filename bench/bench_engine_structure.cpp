// Structure-factor and refinement costs in process: a 150-site cell after one atom moves, the
// calcite cell, a refinement that refines no atom, and the cost of one cycle against the number
// of phases (1, 2, 4, 7) on a fixed pattern.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>

#include "../tests/qxsuite/basin_cases.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/job.h"
#include "qxsuite/engine/params.h"
#include "qxsuite/engine/refine.h"

#if __has_include("qxsuite/engine/structure_factors.h")
#define QX_BENCH_CACHE 1
#endif

using namespace qxengine;

namespace {

// 150 sites in P 21/c (a 12 x 14 x 16 A cell), Cu Kalpha1 and Kalpha2 from 5 to 110 degrees.
Model large_cell() {
  Model m;
  Phase p;
  p.name = "Large";
  p.spacegroup = "P 1 21/c 1";
  p.cell = {12.0, 14.0, 16.0, 90, 95, 90};
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const char* types[] = {"Fe", "O", "O", "Si", "C", "O", "Co", "Zn", "N", "O"};
  for (int j = 0; j < 150; ++j)
    p.sites.push_back(
        {"A" + std::to_string(j), types[j % 10], u(rng), u(rng), u(rng), 0.3 + 0.01 * (j % 40), 1.0, 0, {}});
  PhaseProfile prof;
  prof.u = 0.004;
  prof.v = -0.002;
  prof.w = 0.003;
  prof.y = 0.02;
  prof.scale = 1e-6;
  p.profile = {prof};
  m.phases = {p};
  Pattern pat;
  for (int i = 0; i < 5250; ++i) pat.x.push_back(5.0 + 0.02 * i);
  pat.inst.ratio = 0.5;
  pat.inst.wdt = 10;
  m.patterns = {pat};
  return m;
}

// Calcite (R -3 c, hexagonal axes), 10 to 150 degrees.
Model calcite_cell() {
  Model m = large_cell();
  Phase& p = m.phases[0];
  p.name = "Calcite";
  p.spacegroup = "R -3 c";
  p.cell = {4.9896, 4.9896, 17.061, 90, 90, 120};
  p.sites = {{"Ca", "Ca", 0, 0, 0, 0.6, 6.0 / 36.0, 0, {}},
             {"C", "C", 0, 0, 0.25, 0.7, 6.0 / 36.0, 0, {}},
             {"O", "O", 0.2578, 0, 0.25, 0.9, 18.0 / 36.0, 0, {}}};
  m.patterns[0].x.clear();
  for (int i = 0; i < 7000; ++i) m.patterns[0].x.push_back(10.0 + 0.02 * i);
  return m;
}

size_t reflection_count(const Model& m) { return calculate_pattern(m, 0).phases[0].reflections.size(); }

// One pattern after one atom moved (the derivative of an atom value by differences does this).
void atom_move(benchmark::State& state, Model m) {
#ifdef QX_BENCH_CACHE
  CalcCache cache;
  CalcCache* c = &cache;
#endif
  size_t j = 0;
  for (auto _ : state) {
    Site& s = m.phases[0].sites[j++ % m.phases[0].sites.size()];
    s.x += (j % 2 ? 1e-4 : -1e-4);
#ifdef QX_BENCH_CACHE
    PatternCalc pc = calculate_pattern(m, 0, c);
#else
    PatternCalc pc = calculate_pattern(m, 0);
#endif
    benchmark::DoNotOptimize(pc.ycalc.data());
  }
  state.counters["reflections"] = static_cast<double>(reflection_count(m));
}

void fresh(benchmark::State& state, const Model& m) {
  for (auto _ : state) {
    PatternCalc pc = calculate_pattern(m, 0);
    benchmark::DoNotOptimize(pc.ycalc.data());
  }
  state.counters["reflections"] = static_cast<double>(reflection_count(m));
}

void BM_LargeCellAfterAtomMove(benchmark::State& state) { atom_move(state, large_cell()); }
void BM_LargeCellFresh(benchmark::State& state) { fresh(state, large_cell()); }
void BM_CalciteAfterAtomMove(benchmark::State& state) { atom_move(state, calcite_cell()); }
void BM_CalciteFresh(benchmark::State& state) { fresh(state, calcite_cell()); }
BENCHMARK(BM_LargeCellAfterAtomMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeCellFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalciteAfterAtomMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalciteFresh)->Unit(benchmark::kMillisecond);

// A refinement job against counts calculated from the truth.
struct RefineJob {
  qx::PcrIO pcr;
  Job job;
};

void grid(Job& job) {
  for (size_t i = 0; i < job.model.patterns.size(); ++i) {
    const PatternSettings& s = job.settings[i];
    auto& x = job.model.patterns[i].x;
    x.clear();
    const size_t n = static_cast<size_t>(std::floor((s.thmax - s.thmin) / s.step + 1e-6)) + 1;
    for (size_t k = 0; k < n; ++k) x.push_back(s.thmin + s.step * static_cast<double>(k));
  }
}

void make_job(const std::string& truth, const std::string& start, RefineJob& out) {
  qx::PcrIO tp;
  if (!tp.read_custom_pcr_text(truth) || !out.pcr.read_custom_pcr_text(start))
    throw std::runtime_error("control file");
  Job tj = job_from_pcr(tp);
  grid(tj);
  out.job = job_from_pcr(out.pcr);
  grid(out.job);
  Pattern& pat = out.job.model.patterns[0];
  pat.yobs = qxtest::poisson_counts(calculate_pattern(tj.model, 0).ycalc, 3);
  pat.weight.clear();
  for (double y : pat.yobs) pat.weight.push_back(1.0 / std::max(y, 1.0));
}

// Refines a copy of the job; returns the cycles done.
size_t refine_once(const RefineJob& rj) {
  Job job = rj.job;
  RefineProblem problem;
  problem.slots = enumerate_slots(rj.pcr, job.model);
  apply_commands(rj.pcr, problem.slots);
  problem.ties = symmetry_ties(job.model, problem.slots);
  pass_tied_codes(problem.slots, problem.ties);
  std::ostringstream log;
  return refine(job.model, problem, refine_settings(rj.pcr), log).cycles.size();
}

// Silicon and rutile, 2,300 points: scales, cells, zero and W, no atom, 10 cycles.
void BM_RefineNoAtoms(benchmark::State& state) {
  const qxtest::PatternSpec pat = qxtest::basin_pattern(24, 70, 0.02, true);
  RefineJob rj;
  make_job(qxtest::single_pcr(pat, qxtest::basin_truth(), 0),
           qxtest::single_pcr(qxtest::basin_start_pattern(pat), qxtest::basin_start(0.002, true), 10, 0.0),
           rj);
  size_t cycles = 0;
  for (auto _ : state) cycles = refine_once(rj);
  state.counters["cycles"] = static_cast<double>(cycles);
}
BENCHMARK(BM_RefineNoAtoms)->Unit(benchmark::kMillisecond);

// A 40-site monoclinic phase (P 21/c, about 900 reflections) on 3,500 points: scale, cell, zero
// and W, no atom, 6 cycles. Here the structure factors are most of a calculation.
void BM_RefineNoAtomsManySites(benchmark::State& state) {
  qxtest::PatternSpec pat = qxtest::basin_pattern(10, 80, 0.02, true);
  qxtest::PhaseSpec ph;
  ph.name = "Monoclinic";
  ph.spacegroup = "P 1 21/c 1";
  ph.cell = {8.1, 9.2, 10.3, 90, 97.0, 90};
  ph.sites.clear();
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const char* types[] = {"Fe", "O", "O", "Si", "O", "Ca", "O", "Mg"};
  for (int j = 0; j < 40; ++j) {
    char line[128];
    std::snprintf(line, sizeof line, "A%d %s %.5f %.5f %.5f %.2f 1.0", j, types[j % 8], u(rng), u(rng),
                  u(rng), 0.4 + 0.02 * (j % 10));
    ph.sites.push_back({line, "0 0 0 0 0"});
  }
  ph.scale = 1e-5;
  qxtest::PhaseSpec start = ph;
  for (size_t i = 0; i < 3; ++i) start.cell[i] *= 1.001;
  start.cell_codes = "1 1 1 0 1 0";
  start.scale_code = "1";
  start.uvwxy_codes = "0 0 1 0 0";
  std::string start_pcr = qxtest::single_pcr(qxtest::basin_start_pattern(pat), {start}, 6, 0.0);
  start_pcr.insert(start_pcr.find("!NCY"), "FIX wide_start\n");
  RefineJob rj;
  make_job(qxtest::single_pcr(pat, {ph}, 0), start_pcr, rj);
  size_t cycles = 0;
  for (auto _ : state) cycles = refine_once(rj);
  state.counters["cycles"] = static_cast<double>(cycles);
}
BENCHMARK(BM_RefineNoAtomsManySites)->Unit(benchmark::kMillisecond);

// The first N of the seven phases on 4,000 points, 8 normal cycles (no wide start): the time per
// cycle against N.
void BM_CyclePerPhases(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const qxtest::PatternSpec pat = qxtest::basin_pattern(20, 100, 0.02, true);
  std::vector<qxtest::PhaseSpec> truth = qxtest::seven_phase_truth(),
                                 start = qxtest::seven_phase_start(0.0005);
  truth.resize(n);
  start.resize(n);
  std::string start_pcr = qxtest::single_pcr(qxtest::basin_start_pattern(pat), start, 8, 0.0);
  start_pcr.insert(start_pcr.find("!NCY"), "FIX wide_start\n");
  RefineJob rj;
  make_job(qxtest::single_pcr(pat, truth, 0), start_pcr, rj);
  size_t cycles = 0;
  for (auto _ : state) cycles = refine_once(rj);
  state.counters["cycles"] = static_cast<double>(cycles);
  // Seconds per cycle (printed with an SI prefix: "m" for ms).
  state.counters["time_per_cycle"] =
      benchmark::Counter(static_cast<double>(cycles),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CyclePerPhases)->Arg(1)->Arg(2)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond);

}  // namespace

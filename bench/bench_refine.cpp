// Whole-process wall time of qx2k refinements: one phase, two phases, a phase-search load, and the
// basin map of starts away from the true cells.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "../tests/qxsuite/basin_cases.h"
#include "../tests/qxsuite/refine_jobs.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/figures.h"
#include "qxsuite/engine/job.h"

// Passed to posix_spawn so that qx2k runs with the environment of the benchmark process.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using qxtest::PatternSpec;
using qxtest::PhaseSpec;

const std::string kQx2k = std::string(KALVENOR_BIN_DIR) + "/resources/qxsuite/linux/qx2k";

// Runs the program in dir and waits for it. The result is its exit code, -1 if it could not be
// started, or -2 if it did not exit normally, for example when a signal ended it.
int run_qx2k(const fs::path& dir) {
  // Local copies, because argv needs writable char pointers; they must live until posix_spawn
  // returns.
  std::string exe = kQx2k, arg = "J.pcr";
  char* argv[] = {exe.data(), arg.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The file actions run in the order they are added, so the folder change comes first and out.txt
  // is created inside dir. J.pcr is found there for the same reason.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  // Descriptor 1 is standard output. O_TRUNC empties the file at each start, so count and
  // basin_run see the last run only.
  posix_spawn_file_actions_addopen(&fa, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  // Without a started child there is no valid pid to wait for.
  if (err != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// A job folder with J.dat from `truth` and the start control file text.
struct BenchJob {
  fs::path dir;
  std::string pcr;

  BenchJob(const std::string& name, const std::string& truth, std::string start) : pcr(std::move(start)) {
    dir = fs::temp_directory_path() /
          ("qx_bench_refine_" + name + "_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    qx::PcrIO tp;
    tp.read_custom_pcr_text(truth);
    qxengine::Job job = qxengine::job_from_pcr(tp);
    const auto& s = job.settings[0];
    // A reference into the job's own model: the positions must be filled in before
    // calculate_pattern, which works from that model.
    auto& x = job.model.patterns[0].x;
    // The 1e-6 guards against a quotient that falls just short of a whole number. From 10 to
    // 109.98 in steps of 0.02 there are 4999 steps; a quotient of 4998.9999999 would otherwise
    // lose the last of the 5000 points.
    const size_t n = static_cast<size_t>(std::floor((s.thmax - s.thmin) / s.step + 1e-6)) + 1;
    // Each position is computed from k, not by repeated addition, so rounding errors do not build
    // up.
    for (size_t k = 0; k < n; ++k) x.push_back(s.thmin + s.step * static_cast<double>(k));
    const std::vector<double> y = qxtest::poisson_counts(qxengine::calculate_pattern(job.model, 0).ycalc, 5);
    std::string text;
    for (size_t i = 0; i < x.size(); ++i) text += qxtest::fmt("%.4f ", x[i]) + qxtest::fmt("%.0f\n", y[i]);
    write(dir / "J.dat", text);
  }
  ~BenchJob() {
    // Setting the variable to anything, even an empty value, keeps the job folders for inspection.
    if (std::getenv("QX_BENCH_KEEP") != nullptr) return;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The control file is written again before every run, because qx2k leaves its refined values in
  // J.pcr, where basin_run reads them. Without this, a second iteration would start from the
  // solution of the first.
  bool run() const {
    write(dir / "J.pcr", pcr);
    return run_qx2k(dir) == 0;
  }
};

// With start false this gives the phase behind the data, with start true the same phase moved
// slightly off it. The switch d is 0 or 1, so the scale goes from 0.012 to 0.0132 and the c length
// from 12.991 to 12.988. The a and b lengths move by the same amount, so they stay equal.
PhaseSpec corundum(bool start) {
  PhaseSpec p;
  p.name = "Corundum";
  p.spacegroup = "R -3 c";
  const double d = start ? 1 : 0;
  p.sites = {{"Al Al 0 0 " + qxtest::fmt("%.6f", 0.35216 - 0.002 * d) + " 0.3 0.33333", "0 0 1 1 0"},
             {"O O " + qxtest::fmt("%.6f", 0.30624 + 0.002 * d) + " 0 0.25 0.35 0.5", "1 0 0 1 0"}};
  p.scale = 0.012 * (1 + 0.1 * d);
  p.uvwxy = {0.004 + 0.001 * d, -0.002, 0.003, 0.01, 0.02};
  p.uvwxy_codes = "1 1 1 1 1";
  p.cell = {4.7589 + 0.002 * d, 4.7589 + 0.002 * d, 12.991 - 0.003 * d, 90, 90, 120};
  p.cell_codes = "1 1 1 0 0 0";
  p.scale_code = "1";
  p.profile4_codes = "0 0 1 1 0 0";
  return p;
}

PhaseSpec silicon(bool start) {
  PhaseSpec p;
  const double d = start ? 1 : 0;
  p.scale = 0.0015 * (1 - 0.1 * d);
  p.cell = {5.4309 + 0.002 * d, 5.4309 + 0.002 * d, 5.4309 + 0.002 * d, 90, 90, 90};
  p.cell_codes = "1 1 1 0 0 0";
  p.scale_code = "1";
  p.uvwxy_codes = "1 1 1 1 1";
  // Changes the site that a default PhaseSpec already holds, so this relies on that default having
  // at least one.
  p.sites[0].second = "0 0 0 1 0";
  p.profile4_codes = "0 0 1 1 0 0";
  return p;
}

PatternSpec pattern(size_t points, size_t anchors, bool start, bool shifts = false) {
  PatternSpec p;
  p.thmin = 10;
  // The range is a nominal 100 degrees with the end point left out: 5000 points give a step of
  // 0.02 and a last position of 109.98.
  p.step = 100.0 / static_cast<double>(points);
  p.thmax = 10 + p.step * static_cast<double>(points - 1);
  p.zero = start ? 0 : 0.01;
  p.zero_code = "1";
  if (shifts) p.sycos_code = p.sysin_code = "1";
  p.background.clear();
  // Spreads the anchors evenly from 10 to 110, so 6 of them lie 20 degrees apart. At least two are
  // needed, because the spacing divides by anchors - 1.
  for (size_t k = 0; k < anchors; ++k)
    p.background.push_back({10 + 100.0 * static_cast<double>(k) / static_cast<double>(anchors - 1),
                            100 + 20 * std::sin(static_cast<double>(k)), 1});
  return p;
}

// Parameters and cycles from the run's "Refinement: N parameters, K cycles" line.
void count(benchmark::State& state, const BenchJob& job) {
  std::ifstream in(job.dir / "out.txt");
  std::string line;
  while (std::getline(in, line)) {
    int n = 0, k = 0;
    if (std::sscanf(line.c_str(), " Refinement: %d parameters, %d cycles", &n, &k) == 2) {
      state.counters["params"] = n;
      state.counters["cycles"] = k;
    }
  }
}

void measure(benchmark::State& state, const BenchJob& job) {
  for (auto _ : state)
    if (!job.run()) state.SkipWithError("qx2k failed");
  count(state, job);
}

// One phase, 5,000 points, 25 parameters, 10 cycles.
void BM_OnePhase(benchmark::State& state) {
  std::vector<PhaseSpec> truth = {corundum(false)}, start = {corundum(true)};
  start[0].sites[0].second = "0 0 1 1 0";
  start[0].sites[1].second = "1 0 0 1 0";
  // The 25 parameters are the zero, 10 background anchors and 14 of the phase: scale, 5 widths, 2
  // from profile4_codes, 2 cell lengths with a and b as one, and 4 from the sites.
  PatternSpec p = pattern(5000, 10, true);
  const BenchJob job("one", qxtest::single_pcr(pattern(5000, 10, false), truth, 0),
                     qxtest::single_pcr(p, start, 10, 1e-6));
  measure(state, job);
}

// Two phases, 10,000 points, 45 parameters, 15 cycles.
void BM_TwoPhases(benchmark::State& state) {
  std::vector<PhaseSpec> truth = {corundum(false), silicon(false)}, start = {corundum(true), silicon(true)};
  // The start uses 18 anchors against 14 in the truth, and also frees the two shifts. That makes 3
  // + 18 for the pattern, 14 for corundum and 10 for silicon, 45 in all.
  const BenchJob job("two", qxtest::single_pcr(pattern(10000, 14, false), truth, 0),
                     qxtest::single_pcr(pattern(10000, 18, true, true), start, 15, 1e-6));
  measure(state, job);
}

// 100 runs of 3 cycles (scale, cell, zero, background) on 5,000 points, one or two phases, two at a time.
void BM_PhaseSearchLoad(benchmark::State& state) {
  const auto short_job = [](PhaseSpec p) {
    p.uvwxy_codes = "0 0 0 0 0";
    p.profile4_codes = "0 0 0 0 0 0";
    for (auto& s : p.sites) s.second = "0 0 0 0 0";
    return p;
  };
  std::vector<PhaseSpec> truth = {corundum(false), silicon(false)};
  // Held by pointer because the destructor of BenchJob deletes its folder: a vector of objects
  // would copy them as it grows, and destroying the old copies would remove folders still in use.
  std::vector<std::unique_ptr<BenchJob>> jobs;
  for (int k = 0; k < 2; ++k) {
    // The data of both jobs contain both phases. The first job fits corundum alone, the second
    // adds silicon.
    std::vector<PhaseSpec> start = {short_job(corundum(true))};
    if (k == 1) start.push_back(short_job(silicon(true)));
    jobs.push_back(std::make_unique<BenchJob>("search" + std::to_string(k),
                                              qxtest::single_pcr(pattern(5000, 6, false), truth, 0),
                                              qxtest::single_pcr(pattern(5000, 6, true), start, 3)));
  }
  for (auto _ : state) {
    bool ok = true;
    const auto worker = [&](const BenchJob& job) {
      for (int r = 0; r < 50; ++r) ok = job.run() && ok;
    };
    // Each thread keeps to its own job folder, so the runs do not overwrite each other's J.pcr or
    // out.txt. The cref matters: std::thread copies its arguments, and a copied BenchJob would
    // delete the folder when destroyed.
    std::thread a(worker, std::cref(*jobs[0])), b(worker, std::cref(*jobs[1]));
    a.join();
    b.join();
    if (!ok) state.SkipWithError("qx2k failed");
  }
  count(state, *jobs[1]);
}

// Basin map: silicon + rutile, 2theta 10-120 deg in 0.01 deg steps with Kalpha1,2 and narrow
// peaks; every cell started (1 + e) away, scales, zero and cells refined (and W when the second
// argument is 1). Counters: cycles, the largest cell error (1e-4 A) and weight-fraction error (%).
// With NCY 3 (a phase-search scan) the counters show how close the cells get.
struct BasinRun {
  // Stays at -1 when the run fails or its log has no refinement line; BM_BasinMap reports that as
  // an error.
  int cycles = -1;
  // Deliberately huge, so a run without usable results cannot look like a good fit.
  double cell_error = 1e9, fraction_error = 1e9;
};

BasinRun basin_run(double e, bool refine_w, int ncy) {
  using namespace qxtest;
  const PatternSpec pat = basin_pattern(10, 120, 0.01, true);
  const std::string truth = single_pcr(pat, basin_truth(), 0);
  BenchJob job("basin", truth, single_pcr(basin_start_pattern(pat), basin_start(e, refine_w), ncy, 0.05));
  BasinRun out;
  if (!job.run()) return out;
  std::ifstream log(job.dir / "out.txt");
  std::string line;
  std::vector<double> fractions;
  while (std::getline(log, line)) {
    int n = 0, k = 0;
    if (std::sscanf(line.c_str(), " Refinement: %d parameters, %d cycles", &n, &k) == 2) out.cycles = k;
    // The searched text is 10 characters long, so the number is read from directly behind it.
    if (const size_t at = line.find(" fraction "); at != std::string::npos)
      fractions.push_back(std::atof(line.c_str() + at + 10));
  }
  qx::PcrIO refined(job.dir.string(), "J");
  // One fraction per phase is expected. With another count the errors keep their huge defaults,
  // though the cycles may already be set.
  if (!refined.read_custom_pcr() || fractions.size() != 2) return out;
  const qxengine::Job rj = qxengine::job_from_pcr(refined);
  const auto& ph = rj.model.phases;
  // Phase 0 is silicon, cubic, so one length is enough; phase 1 is rutile, tetragonal, so both a
  // and c are compared. The largest deviation counts.
  out.cell_error = std::max({std::fabs(ph[0].cell[0] - kSiA), std::fabs(ph[1].cell[0] - kRutileA),
                             std::fabs(ph[1].cell[2] - kRutileC)});
  // The true fractions from the truth's own calculation.
  qx::PcrIO tp;
  tp.read_custom_pcr_text(truth);
  qxengine::Job tj = qxengine::job_from_pcr(tp);
  for (double x = 10; x <= 120 + 1e-9; x += 0.01) tj.model.patterns[0].x.push_back(x);
  const std::vector<double> want =
      qxengine::weight_fractions(tj.model, qxengine::calculate_pattern(tj.model, 0), 0);
  out.fraction_error = std::max(std::fabs(fractions[0] - want[0]), std::fabs(fractions[1] - want[1]));
  return out;
}

void BM_BasinMap(benchmark::State& state) {
  // The argument is in thousandths: -3 becomes -0.003, so the cells start at 0.997 of their true
  // lengths.
  const double e = static_cast<double>(state.range(0)) * 1e-3;
  const bool refine_w = state.range(1) != 0;
  const int ncy = static_cast<int>(state.range(2));
  BasinRun r;
  for (auto _ : state) r = basin_run(e, refine_w, ncy);
  if (r.cycles < 0) state.SkipWithError("qx2k failed");
  state.counters["cycles"] = r.cycles;
  state.counters["cell_err_1e-4A"] = r.cell_error * 1e4;
  state.counters["wt_err_pct"] = r.fraction_error;
}

// e in per mille, W refined, NCY.
void basin_args(benchmark::internal::Benchmark* b) {
  // Starts within 3 per mille get 10 cycles and those further off 30. The two loops here give 28
  // cases, and the 3-cycle scan below adds 8.
  for (int w : {0, 1})
    for (int e : {-10, -8, -6, -4, -3, -2, -1, 1, 2, 3, 4, 6, 8, 10})
      b->Args({e, w, std::abs(e) <= 3 ? 10 : 30});
  for (int e : {-10, -6, -3, -1, 1, 3, 6, 10}) b->Args({e, 0, 3});
}

// Real time is used because the work happens in a child process, whose CPU time is not part of
// this one. A single iteration is enough, as the counters are the result of interest.
BENCHMARK(BM_BasinMap)->Apply(basin_args)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_OnePhase)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TwoPhases)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PhaseSearchLoad)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

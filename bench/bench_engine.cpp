// Engine core speed: a 10,000-point, two-phase pattern with Kalpha2.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine_models.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/converter.h"
#include "qxsuite/engine/run.h"

using namespace qxengine;
using qxbench::two_phase_model;

namespace {

void BM_CalculateTwoPhasePattern(benchmark::State& state) {
  // Built outside the loop, so the time covers calculate_pattern and the small count below but not
  // setting up the model.
  const Model m = two_phase_model();
  size_t n = 0;
  for (auto _ : state) {
    PatternCalc c = calculate_pattern(m, 0);
    // Reset in each pass so that the counter describes one pattern. A reflection adds one for each
    // positive intensity, so one with both lines counts as two peaks.
    n = 0;
    for (const PhaseCalc& pc : c.phases)
      for (const CalcReflection& r : pc.reflections) n += (r.intensity > 0) + (r.intensity2 > 0);
    benchmark::DoNotOptimize(c.ycalc.data());
  }
  state.counters["peaks"] = static_cast<double>(n);
}
BENCHMARK(BM_CalculateTwoPhasePattern)->Unit(benchmark::kMillisecond);

}  // namespace

// A whole engine run in process (control file, data, calculation and every output file),
// on a job the converter made from two CIF fixtures and a 10,000-point pattern.
namespace {

// Prepares the job on disk and cleans it up again. The constructor writes the inputs and runs the
// converter, whose control file J.pcr is what the benchmark then runs; the folder has to outlive
// the timed loop.
struct RunFolder {
  std::filesystem::path dir;
  RunFolder() {
    // The name is fixed, so a folder left by an earlier run is used again; that is why the copies
    // below overwrite existing files.
    dir = std::filesystem::temp_directory_path() / "qxsuite_bench_run";
    std::filesystem::create_directories(dir);
    const std::string fx = std::string(KALVENOR_FIXTURES) + "/engine/";
    std::filesystem::copy_file(fx + "Silicon_origin2.cif", dir / "Si.cif",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(fx + "Corundum_hex.cif", dir / "Al2O3.cif",
                               std::filesystem::copy_options::overwrite_existing);
    // These unnamed streams are destroyed at the end of their statements, so both files are closed
    // before the converter starts.
    std::ofstream(dir / "J.buf") << "Si.cif\nAl2O3.cif\n";
    std::ofstream(dir / "J.mvk") << "J.buf\nNPATT 1\n!\nIRF_FILE:    0   0\n!\nDAT_FILE: J.xy  10    0\n";
    std::ofstream xy(dir / "J.xy");
    xy << "! synthetic\n";
    // Gives x from 10 to 134.9875 and repeatable values between 100 and 122 without a random
    // generator: i = 0, 1, 2 give 100, 107, 114, and the sequence repeats after 23 points.
    for (int i = 0; i < 10000; ++i) xy << 10.0 + 0.0125 * i << " " << 100 + (i * 7919) % 23 << "\n";
    // Closed by hand because the stream would otherwise stay open, perhaps with unwritten data,
    // until the constructor ends, after the converter has run.
    xy.close();
    std::ostringstream log;
    if (qxengine::run_morvik({"-file", (dir / "J.mvk").string(), "-f_stop"}, log) != 0)
      throw std::runtime_error(log.str());
  }
  ~RunFolder() {
    // The error_code form reports failure without throwing, which matters in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_Qx2kRunWithFiles(benchmark::State& state) {
  RunFolder folder;
  const std::vector<std::string> args{(folder.dir / "J.pcr").string(), "J.xy"};
  for (auto _ : state) {
    // A new log in each pass keeps the text from growing and leaves only the failing run's
    // messages in the error.
    std::ostringstream log;
    if (qxengine::run_qx2k(args, log) != 0) state.SkipWithError(log.str().c_str());
  }
}
BENCHMARK(BM_Qx2kRunWithFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The same pattern with anisotropic size and strain models on both phases.
void BM_CalculateTwoPhasePatternAnisotropic(benchmark::State& state) {
  Model m = two_phase_model();
  PhaseProfile& p0 = m.phases[0].profile[0];
  p0.size_model = 18;
  p0.size_coeffs = {{"y00", 400}, {"y20", 40}, {"y22+", 10}, {"y40", 5}, {"y42+", 3}, {"y44+", 2}};
  p0.strain_model = 3;
  p0.strain_coeffs = {{"s400", 0.3}, {"s040", 0.2}, {"s004", 0.4},
                      {"s220", 0.1}, {"s202", 0.1}, {"s022", 0.2}};
  // Stays set in both variants, since the isotropic branch below does not touch it.
  p0.lorentz_strain = 0.4;
  PhaseProfile& p1 = m.phases[1].profile[0];
  p1.size_model = 16;
  p1.size_coeffs = {{"y00", 600}, {"y20", -50}, {"y40", 10}, {"y43-", 5},
                    {"y60", 2},   {"y63-", 1},  {"y66+", 1}};
  p1.strain_model = 9;
  p1.strain_coeffs = {{"s400", 0.2}, {"s004", 0.05}, {"s112", 0.1}};
  // Argument 1 keeps the models set above and argument 0 switches them off. The coefficient lists
  // stay filled in both cases; only the model numbers and the isotropic widths change.
  if (state.range(0) == 0) {
    // Same widths, isotropic: the cost of the anisotropic evaluation alone.
    p0.size_model = p1.size_model = p0.strain_model = p1.strain_model = 0;
    p0.lor_siz = 0.2;
    p1.lor_siz = 0.15;
    p0.gau_siz = 0.01;
  }
  for (auto _ : state) {
    PatternCalc c = calculate_pattern(m, 0);
    benchmark::DoNotOptimize(c.ycalc.data());
  }
}
BENCHMARK(BM_CalculateTwoPhasePatternAnisotropic)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

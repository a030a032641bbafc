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
  const Model m = two_phase_model();
  size_t n = 0;
  for (auto _ : state) {
    PatternCalc c = calculate_pattern(m, 0);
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

struct RunFolder {
  std::filesystem::path dir;
  RunFolder() {
    dir = std::filesystem::temp_directory_path() / "qxsuite_bench_run";
    std::filesystem::create_directories(dir);
    const std::string fx = std::string(KALVENOR_FIXTURES) + "/engine/";
    std::filesystem::copy_file(fx + "Silicon_origin2.cif", dir / "Si.cif",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(fx + "Corundum_hex.cif", dir / "Al2O3.cif",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir / "J.buf") << "Si.cif\nAl2O3.cif\n";
    std::ofstream(dir / "J.mvk") << "J.buf\nNPATT 1\n!\nIRF_FILE:    0   0\n!\nDAT_FILE: J.xy  10    0\n";
    std::ofstream xy(dir / "J.xy");
    xy << "! synthetic\n";
    for (int i = 0; i < 10000; ++i) xy << 10.0 + 0.0125 * i << " " << 100 + (i * 7919) % 23 << "\n";
    xy.close();
    std::ostringstream log;
    if (qxengine::run_morvik({"-file", (dir / "J.mvk").string(), "-f_stop"}, log) != 0)
      throw std::runtime_error(log.str());
  }
  ~RunFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_Qx2kRunWithFiles(benchmark::State& state) {
  RunFolder folder;
  const std::vector<std::string> args{(folder.dir / "J.pcr").string(), "J.xy"};
  for (auto _ : state) {
    std::ostringstream log;
    if (qxengine::run_qx2k(args, log) != 0) state.SkipWithError(log.str().c_str());
  }
}
BENCHMARK(BM_Qx2kRunWithFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

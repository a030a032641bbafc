// Speed of the pattern data layer: background estimate, peak search, reading a large xye file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "qxfunctions/patterns/io_diffraction_factory.h"
#include "qxfunctions/calculators/background_calculator.h"
#include "qxfunctions/calculators/peak_find_calculator.h"

namespace {

/// A powder-like pattern: sloping background, a peak every 0.8° (with its Kα2 line) and noise.
qx::PointTable synthetic_pattern(long n) {
  // The fixed seed makes the pattern a function of n alone, so repeated runs and the different
  // benchmarks time the same data.
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 1);
  qx::PointTable t(n, 2);
  // The range stays at 100 degrees whatever n is, so more points mean a finer step: 10000 points
  // give 0.01, 100000 give 0.001. The last x is one step short of 110.
  const double step = 100.0 / static_cast<double>(n);
  for (long i = 0; i < n; ++i) {
    const double x = 10 + step * static_cast<double>(i);
    double y = 400 - 2 * x;
    // Picks the nearest centre on the grid 10.4 + 0.8k, so a point gets one peak pair instead of a
    // sum over the whole list. For x = 11.0, 0.6 / 0.8 = 0.75 rounds to 1 and the centre is 11.2.
    const double centre = 10.4 + 0.8 * std::round((x - 10.4) / 0.8);
    // The second line sits 0.0025 * centre higher, 0.026 at 10.4 and about 0.27 near 110. That
    // stays below half the 0.8 spacing, so it never falls into the next peak's share of the range.
    const double d1 = (x - centre) / 0.02, d2 = (x - centre - 0.0025 * centre) / 0.02;
    y += 3000 * std::exp(-0.5 * d1 * d1) + 1500 * std::exp(-0.5 * d2 * d2);
    t(i, 0) = x;
    // The noise has the spread of counting statistics. The background falls no lower than 180 at x
    // = 110, so the square root has a positive argument.
    t(i, 1) = y + std::sqrt(y) * noise(rng);
  }
  return t;
}

void BM_AslsBackground(benchmark::State& state) {
  const qx::PointTable data = synthetic_pattern(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(qx::BackgroundCalculator::calculate_background_asls(data, 7.0, -3.0));
  // Counts points, so the report gives points per second and the two sizes can be compared
  // directly.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AslsBackground)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// The same estimate with exactly 20 solves (the upper bound of one estimate) on noise alone.
void BM_AslsBackgroundTwentySolves(benchmark::State& state) {
  qx::PointTable data = synthetic_pattern(state.range(0));
  for (auto _ : state) {
    for (int k = 0; k < 20; ++k)
      benchmark::DoNotOptimize(qx::BackgroundCalculator::calculate_background_asls(data, 7.0, -3.0, 1));
  }
}
BENCHMARK(BM_AslsBackgroundTwentySolves)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PeakSearchWithAlpha2Removal(benchmark::State& state) {
  const qx::PointTable data = synthetic_pattern(state.range(0));
  // Computed once before the loop, which keeps the background estimate out of the measured time.
  const std::vector<double> background = qx::BackgroundCalculator::calculate_background_asls(data, 7.0, -3.0);
  qx::PeakFindCalculator calc;
  for (auto _ : state) {
    // The calculator is reused between passes: this call fills it and process_peaks then works on
    // what it holds, so the two must stay in this order.
    calc.calculate_peaks_intens(data, background, 3, 1.0);
    calc.process_peaks({1.54059, 1.54431, 0.5});
    benchmark::DoNotOptimize(calc.peaks.data());
  }
  state.counters["peaks"] = static_cast<double>(calc.peaks.rows());
}
BENCHMARK(BM_PeakSearchWithAlpha2Removal)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadXyeFile(benchmark::State& state) {
  const qx::PointTable data = synthetic_pattern(state.range(0));
  // The process id keeps two benchmark runs at the same time from writing the same file.
  const auto path =
      std::filesystem::temp_directory_path() / ("bench_data_layer_" + std::to_string(getpid()) + ".xye");
  {
    // The stream lives in its own block so that it is flushed and closed before the reader opens
    // the file and file_size measures it.
    std::ofstream out(path);
    out << "# x intensity sigma\n";
    char line[96];
    for (long i = 0; i < data.rows(); ++i) {
      std::snprintf(line, sizeof line, "%.6f %.4f %.4f\n", data(i, 0), data(i, 1),
                    std::sqrt(std::abs(data(i, 1))));
      out << line;
    }
  }
  const auto reader = qx::IODiffractionFactory::factory_method("xys");
  for (auto _ : state) benchmark::DoNotOptimize(reader->read_fromfile(path.string()));
  // The size is taken from the disk, so this has to come before the file is removed.
  state.SetBytesProcessed(state.iterations() * static_cast<long>(std::filesystem::file_size(path)));
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadXyeFile)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// Speed of reflection generation and powder-pattern similarity.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "dravon/dravon.h"

namespace {

void BM_GenHkl(benchmark::State& state, const char* symbol) {
  // The three captures share this cell and the same limits, so differences in their times come
  // from the space group symbol.
  const dravon::Cell cell{10.0, 10.0, 10.0, 90, 90, 90};
  size_t n = 0;
  for (auto _ : state) {
    const dravon::ReflectionList r = dravon::gen_hkl(cell, symbol, 0.0, 0.6);
    // Overwritten in each pass with the same value; the counter below shows the length of one
    // list, not a total over the iterations.
    n = r.size();
    benchmark::DoNotOptimize(r.miller.data());
  }
  state.counters["reflections"] = static_cast<double>(n);
}
BENCHMARK_CAPTURE(BM_GenHkl, cubic_Pm3m_10A, "P m -3 m")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GenHkl, cubic_Fd3m_10A, "F d -3 m")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GenHkl, cubic_cell_P1_10A, "P 1")->Unit(benchmark::kMicrosecond);

// A structure with `sites` atoms in general positions, written as a CIF file.
std::string write_structure(const std::string& name, const std::string& symbol, const dravon::Cell& c,
                            int sites, unsigned seed) {
  // The path depends on the name alone, so two calls with the same name write the same file.
  // Callers must give different names to structures they need side by side.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench_dravon_" + name + ".cif")).string();
  // The stream closes when the function returns, so the file is complete by the time the caller
  // has its path.
  std::ofstream out(path);
  out << "data_" << name << "\n_cell_length_a " << c.a << "\n_cell_length_b " << c.b << "\n_cell_length_c "
      << c.c << "\n_cell_angle_alpha " << c.alpha << "\n_cell_angle_beta " << c.beta << "\n_cell_angle_gamma "
      << c.gamma << "\n_symmetry_space_group_name_H-M '" << symbol
      << "'\nloop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
         "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n";
  // Equal seeds give equal coordinates. The caller uses two seeds to get two structures that
  // differ in their atom positions but share cell and symbol.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.02, 0.98);
  // Elements are dealt out in turn by i % 8. With 50 sites O and Si occur seven times and the
  // other six elements six times.
  const char* elements[] = {"O", "Si", "Al", "Fe", "Ca", "Mg", "Na", "K"};
  for (int i = 0; i < sites; ++i)
    out << "X" << i << " " << elements[i % 8] << " " << u(rng) << " " << u(rng) << " " << u(rng) << " 0.01\n";
  return path;
}

void BM_SimilPow(benchmark::State& state, const char* symbol, dravon::Cell cell) {
  // The name carries the cell length, for example a10.000000, and the three captures have lengths
  // 10, 11 and 20, so their files do not collide. Writing happens before the loop and is not
  // timed.
  const std::string a = write_structure(std::string("a") + std::to_string(cell.a), symbol, cell, 50, 1);
  const std::string b = write_structure(std::string("b") + std::to_string(cell.a), symbol, cell, 50, 2);
  for (auto _ : state) benchmark::DoNotOptimize(dravon::simil_pow(a, b, 2000.0, 0.5, 60.0).similarity);
  // Removed only after the loop, because simil_pow is handed the paths again in each pass.
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}
BENCHMARK_CAPTURE(BM_SimilPow, monoclinic_50_sites, "P 21/c", dravon::Cell{10, 12, 14, 90, 100, 90})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimilPow, triclinic_50_sites, "P -1", dravon::Cell{11, 12, 13, 85, 95, 100})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimilPow, cubic_50_sites_general, "F d -3 m", dravon::Cell{20, 20, 20, 90, 90, 90})
    ->Unit(benchmark::kMillisecond);

void BM_SimilPowRealFiles(benchmark::State& state) {
  const std::string dir = std::string(KALVENOR_FIXTURES) + "/cif/";
  // Leaves the remaining arguments at their defaults, unlike BM_SimilPow, which passes its own
  // values. The inputs are fixtures, so nothing is deleted afterwards.
  for (auto _ : state)
    benchmark::DoNotOptimize(dravon::simil_pow(dir + "Sapphire.cif", dir + "Silicon.cif").similarity);
}
BENCHMARK(BM_SimilPowRealFiles)->Unit(benchmark::kMillisecond);

}  // namespace

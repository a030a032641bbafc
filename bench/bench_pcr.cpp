// Reading and writing a two-pattern control file with ten phases of 40 sites each.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "qxfunctions/controlfile/pcr.h"

namespace {

// Assembles the control file section by section, in the order it is read. The counts n, nph and
// nat drive the loops, and nph and nat are also printed into the text; the pattern count is
// written out by hand in the first lines, so a different n needs those lines changed too.
std::string big_pcr_text() {
  const int n = 2, nph = 10, nat = 40;
  std::string s = "COMM two patterns, ten phases\nNPATT 2 1 1\nW_PAT 1.0 1.0\n";
  s += "   " + std::to_string(nph) + "   0   0   0   0   0   1\n";
  for (int i = 0; i < n; ++i)
    s += "   0   5   6   1   0   0   0   0   0   0   0   0   0   0     !-> Patt# \n";
  s += "pattern_a.xy\npattern_b.xy\n   0   1   0   0   0   0\n";
  for (int i = 0; i < n; ++i) s += "   0   0   1   0   4   0   3  10   0   0   0\n";
  for (int i = 0; i < n; ++i)
    s += " 1.540560 1.544390  0.50000   40.000  8.0000  0.0000  0.0000   0.00    0.6000   0.0000\n";
  s += " 10  0.10  1.00  1.00  1.00  1.00\n";
  for (int i = 0; i < n; ++i) s += "   10.0000   0.020000    80.0000   0.000   0.000\n";
  for (int i = 0; i < n; ++i) {
    // Six background points per pattern, at 10, 24, 38, 52, 66 and 80, which span exactly the 10
    // to 80 range written just above.
    for (int k = 0; k < 6; ++k) s += "   " + std::to_string(10 + 14 * k) + ".0000    250.00     0.00\n";
    s += "   0.00   9.50\n";
  }
  s += "   12    !Number of refined parameters\n";
  for (int i = 0; i < n; ++i)
    s += "  0.01230    11.0  0.00000    0.0  0.00000    0.0  0.000000    0.00   0\n";
  for (int p = 0; p < nph; ++p) {
    s += "Phase" + std::to_string(p) + ".cif\nCOMMANDS\nVARY x\nEND COMMANDS\n";
    s += "  " + std::to_string(nat) + "   0   0   0   0   1   0   0.000   0   0\n   1   1\n";
    for (int i = 0; i < n; ++i)
      s += "   0   5   0   0   0\n  0.000  0.000  1.000  1.000  0.000  0.000  0.000\n";
    s += "P 1 21/c 1               <--Space group symbol\n";
    for (int k = 0; k < nat; ++k) {
      // Every fourth site is anisotropic, 10 of the 40 in a phase. Its flag 2 and the two extra
      // lines appended below go together: one without the other would put the following lines out
      // of step.
      bool aniso = k % 4 == 0;
      s += "A" + std::to_string(k) + "  FE  0.12345  0.23456  0.34567  0.50000  1.00000   0   0   " +
           (aniso ? "2" : "0") + "    0\n                 0.00     0.00   151.00     0.00     0.00\n";
      if (aniso)
        s += "  0.00300  0.00300  0.00100  0.00150  0.00000  0.00000\n     0.00     0.00     0.00     0.00   "
             "  0.00     0.00\n";
    }
    // The profile block is repeated for both patterns inside each phase, so the file holds 20 of
    // them.
    for (int i = 0; i < n; ++i) {
      s += "  0.1234E-02   0.00000   0.00000   0.00000   0.00000   0.00000       2\n"
           "    11.00000     0.000     0.000     0.000     0.000     0.000\n"
           "   0.010000  -0.005000   0.003000   0.000000   0.050000   0.000000   0.000000   15\n"
           "      0.000      0.000      0.000      0.000      0.000      0.000      0.000\n"
           "   5.150700   5.203000   5.315900  90.000000  99.230000  90.000000   #Cell Info\n"
           "   21.00000   21.00000   31.00000    0.00000    0.00000   21.00000\n"
           "  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000\n"
           "     0.00     0.00     0.00     0.00     0.00     0.00\n"
           "  0.10  0.0  0.0  0.0  0.0  0.0\n  0.0  0.0  0.0  0.0  0.0  0.0\n  0.0  0.0  0.0\n  0.0  0.0  "
           "0.0\n"
           "  0.001  0.0  0.0  0.0  0.0\n  0.0  0.0  0.0  0.0  0.0\n  0.0  0.0  0.0  0.0\n  0.0  0.0  0.0  "
           "0.0\n"
           "  0.0  0.0\n";
    }
  }
  return s;
}

// Owns the folder shared by the read and write benchmarks, from the first use until the program
// exits normally.
struct BenchFiles {
  std::filesystem::path dir;
  BenchFiles() {
    dir = std::filesystem::temp_directory_path() / ("bench_pcr_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "big.pcr", std::ios::binary) << big_pcr_text();
    qx::PcrIO check(dir.string(), "big");
    // Reads the generated file once and aborts if it is refused or not recognised as
    // multi-pattern; an unset multipattern counts as false. A generator error then cannot pass as
    // a fast read.
    if (!check.read_custom_pcr() || !check.multipattern.value_or(false)) std::abort();
  }
  ~BenchFiles() { std::filesystem::remove_all(dir); }
};

// A function-local static, so the folder is made only if a benchmark that needs it runs.
BenchFiles& files() {
  static BenchFiles f;
  return f;
}

void BM_ReadPcrFile(benchmark::State& state) {
  for (auto _ : state) {
    qx::PcrIO pcr(files().dir.string(), "big");
    benchmark::DoNotOptimize(pcr.read_custom_pcr());
  }
}
BENCHMARK(BM_ReadPcrFile)->Unit(benchmark::kMicrosecond);

// The control file is read once before the loop, leaving only the writing timed. The output goes
// to out.pcr, so big.pcr stays as it was for the read benchmark, and it lies in the shared folder,
// whose removal also clears it.
void BM_WritePcrFile(benchmark::State& state) {
  qx::PcrIO pcr(files().dir.string(), "big");
  pcr.read_custom_pcr();
  std::string target = (files().dir / "out.pcr").string();
  for (auto _ : state) benchmark::DoNotOptimize(pcr.write_pcr_custom(target));
}
BENCHMARK(BM_WritePcrFile)->Unit(benchmark::kMicrosecond);

}  // namespace

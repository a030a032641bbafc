// Speed of the file readers on large and hostile inputs: a 100,000-point XRDML document, deeply
// nested XML, fixed-column lines with long blank runs, and large profile files (with peak memory).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "qxfunctions/errors.h"
#include "qxfunctions/outputs/prfio.h"
#include "qxfunctions/patterns/io_diffraction_factory.h"

namespace {

namespace fs = std::filesystem;

/// A file in the temporary folder, removed when the benchmark ends.
class BenchFile {
 public:
  // The process id in the name keeps two benchmark processes running at once from sharing a file.
  // The temporary stream closes within the constructor, so the content is complete when a reader
  // opens it.
  BenchFile(const std::string& name, const std::string& content)
      : path_(fs::temp_directory_path() / ("kalvenor_bench_" + std::to_string(getpid()) + "_" + name)) {
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~BenchFile() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which matters in a
    // destructor.
    fs::remove(path_, ec);
  }
  std::string path() const { return path_.string(); }
  fs::path folder() const { return path_.parent_path(); }
  std::string stem() const { return path_.stem().string(); }

 private:
  fs::path path_;
};

// Reserves the full length first, so the appends do not reallocate. Zero gives an empty string; n
// must not be negative, since the cast to size_t would ask for a huge reserve.
std::string repeat(const std::string& part, long n) {
  std::string out;
  out.reserve(part.size() * static_cast<size_t>(n));
  for (; n > 0; --n) out += part;
  return out;
}

std::string xrdml(long points) {
  std::string counts;
  // Counts cycle from 100 to 1076: i = 976 gives 1076 and i = 977 starts again at 100.
  for (long i = 0; i < points; ++i) counts += std::to_string(100 + i % 977) + " ";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xrdMeasurements xmlns=\"urn:x\"><xrdMeasurement><scan>"
         "<dataPoints><positions axis=\"2Theta\" unit=\"deg\"><startPosition>5</startPosition>"
         "<endPosition>125</endPosition></positions><positions "
         "axis=\"Omega\"><commonPosition>1</commonPosition>"
         "</positions><counts unit=\"counts\">" +
         counts + "</counts></dataPoints></scan></xrdMeasurement></xrdMeasurements>\n";
}

// Writes content to a file, then times reading it through the reader chosen by format, which also
// serves as the file extension. The flag refused gives the expected outcome, and either surprise
// is reported as an error. Only DiffractionReadError counts as a refusal; another exception type
// would leave the function.
void read_pattern(benchmark::State& state, const std::string& format, const std::string& content,
                  bool refused) {
  const BenchFile file("pattern." + format, content);
  const auto reader = qx::IODiffractionFactory::factory_method(format);
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(reader->read_fromfile(file.path()));
      if (refused) state.SkipWithError("the hostile file was read");
    } catch (const qx::DiffractionReadError&) {
      if (!refused) state.SkipWithError("the file was refused");
    }
  }
  // Turns the time into bytes per second, so inputs of different sizes can be compared.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(content.size()));
}

void BM_ReadXrdml(benchmark::State& state) { read_pattern(state, "xrdml", xrdml(state.range(0)), false); }
BENCHMARK(BM_ReadXrdml)->Arg(100000)->Unit(benchmark::kMillisecond);

/// Nested elements without a 2Theta scan: parsed without recursion, then refused.
void BM_RefuseDeepXml(benchmark::State& state) {
  const long depth = state.range(0);
  read_pattern(state, "xrdml", "<m>" + repeat("<a>", depth) + repeat("</a>", depth) + "</m>", true);
}
BENCHMARK(BM_RefuseDeepXml)->Arg(200000)->Arg(300000)->Unit(benchmark::kMillisecond);

// The input ends with 200,001 elements still open, so the refusal has to come from reaching the
// end of the text.
void BM_RefuseDeepUnclosedXml(benchmark::State& state) {
  read_pattern(state, "xrdml", "<m>" + repeat("<a>", state.range(0)), true);
}
BENCHMARK(BM_RefuseDeepUnclosedXml)->Arg(200000)->Unit(benchmark::kMillisecond);

/// One data line of 45,000 fields followed by 450,000 blanks.
std::string fixed_fields(int width, long count) {
  std::string line;
  char buf[32];
  for (long i = 0; i < count; ++i) {
    // The width is passed as an argument through the * in the format. Values stay between 100 and
    // 999, so each field fills exactly width characters: with width 8 and 45,000 fields that is
    // 360,000 characters before the blanks.
    std::snprintf(buf, sizeof buf, "%*ld", width, 100 + i % 900);
    line += buf;
  }
  return line + std::string(450000, ' ');
}

void BM_ReadLongLineD1bd20(benchmark::State& state) {
  read_pattern(state, "d1bd20",
               "t\nx\nx\n 1 2 10 0 0.1 0 0 0\nx\n" + fixed_fields(10, 45000) + "\nskip\n-1000\n", false);
}
BENCHMARK(BM_ReadLongLineD1bd20)->Unit(benchmark::kMillisecond);

void BM_ReadLongLineD1ad2b(benchmark::State& state) {
  read_pattern(state, "d1ad2b", "title\n 1 2 0.05 4\n5.0\nx\n" + fixed_fields(8, 45000) + "\nskip\n-1000\n",
               false);
}
BENCHMARK(BM_ReadLongLineD1ad2b)->Unit(benchmark::kMillisecond);

// The 45000 in the header equals the number of fields on the data line; change the two together.
void BM_ReadLongLineDmc(benchmark::State& state) {
  read_pattern(state, "dmc", "t\nx\n1 1 45000\n" + fixed_fields(8, 45000) + "\n", false);
}
BENCHMARK(BM_ReadLongLineDmc)->Unit(benchmark::kMillisecond);

/// A profile file of `points` rows and one reflection per 100 points; reports the peak resident
/// memory of the process next to the file size.
void BM_ReadPrf(benchmark::State& state) {
  const long points = state.range(0);
  std::string text = "bench\n 1 " + std::to_string(points) + " 1.54056 1.54439 0.0 0 0\n " +
                     std::to_string(points / 100) + " 0\n  2Theta Yobs Ycal Yobs-Ycal Backg\n";
  // Room for the whole text: a data row is 60 bytes, and one reflection row of about 40 bytes per
  // 100 points adds less than one byte per point, so 62 is enough.
  text.reserve(static_cast<size_t>(points) * 62);
  char buf[128];
  for (long i = 0; i < points; ++i) {
    const double x = 5.0 + 0.001 * static_cast<double>(i);
    std::snprintf(buf, sizeof buf, " %10.4f %11.2f %11.2f %11.2f %11.2f\n", x,
                  100.0 + static_cast<double>(i % 97), 99.0, 1.0, 100.5);
    text += buf;
  }
  for (long i = 0; i < points / 100; ++i) {
    // Reflections are 0.1 apart, which is 100 rows of 0.001, so reflection i lies at the position
    // of row 100 * i.
    std::snprintf(buf, sizeof buf, " %10.4f  -5.0  (  1  0  %d)  0   1\n", 5.0 + 0.1 * static_cast<double>(i),
                  static_cast<int>(i % 9));
    text += buf;
  }
  const BenchFile file("bench.prf", text);
  const double file_mb = static_cast<double>(text.size()) / 1e6;
  // Frees the generated text before the reader runs, so the two are not in memory together.
  // Calling clear() would normally keep the storage. The size has to be taken first, as above.
  std::string().swap(text);
  for (auto _ : state) {
    qx::PrfIO prf(file.folder().string(), file.stem());
    prf.read_data();
    benchmark::DoNotOptimize(prf.patterns.data());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["file_MB"] = file_mb;
  // Linux gives ru_maxrss in kilobytes, hence the division. It is the highest value over the life
  // of the process, not the current use.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ReadPrf)->Arg(1000000)->Unit(benchmark::kMillisecond);
// The 10-million-point case, for the memory figure: run it alone (peak memory is per process).
BENCHMARK(BM_ReadPrf)
    ->Name("BM_ReadPrfTenMillion")
    ->Arg(10000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

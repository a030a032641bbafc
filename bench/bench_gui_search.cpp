// Whole phase search of one pattern on two engine slots, through the same headless driver as the
// batch mode: the two-phase example scan (2,001 points) with the 6 fixture candidates, and a
// two-phase pattern of 4,500 points (silicon and corundum) with 56 candidates. Counters split the
// scan cycles' time into converter runs, engine runs and the gaps between runs on a slot (our
// bookkeeping: step function, file edits, queueing, event loop); process start is measured apart.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <vector>

#include "qxgui/jobs/scheduler.h"
#include "qxgui/protocols/search_headless.h"

namespace {

const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES "/search");
const QString kSeries = QStringLiteral(KALVENOR_FIXTURES "/../../examples/series");
const QString kPool = QStringLiteral(KALVENOR_FIXTURES "/../../bench/validation_search/cifs");
const QString kSuite = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux");

QCoreApplication& app() {
  if (QCoreApplication::instance()) return *QCoreApplication::instance();
  static int argc = 1;
  static char name[] = "bench_gui_search";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  return *application;
}

/// `wanted` candidates from `folder`, `first` (the phases of the pattern) at the head, copied under
/// new names when the folder holds fewer.
QStringList fill_candidates(const QString& folder, const QString& into, int wanted,
                            const QStringList& first) {
  QDir().mkpath(into);
  QStringList base = first;
  for (const QString& f : QDir(folder).entryList({"*.cif"}, QDir::Files, QDir::Name)) {
    const QString id = QFileInfo(f).completeBaseName();
    if (f != "broken.cif" && !base.contains(id)) base << id;
  }
  QStringList ids;
  for (int i = 0; ids.size() < wanted; ++i) {
    const QString& b = base[i % base.size()];
    const QString id = i < base.size() ? b : b + "_copy" + QString::number(i / base.size());
    QFile::copy(folder + "/" + b + ".cif", into + "/" + id + ".cif");
    ids << id;
  }
  return ids;
}

/// Start-to-finish times of the scheduler's runs, by kind, and the idle gaps between runs of a slot.
struct Timeline {
  struct Run {
    qint64 start = -1, end = -1;
    int slot = 0;
    QString tag;
  };
  QElapsedTimer clock;
  std::vector<Run> runs;
  std::map<int, size_t> open;  // slot -> index of its running run

  void watch(qxgui::KalvenorProcessScheduler& s) {
    clock.start();
    QObject::connect(&s, &qxgui::ProcessScheduler::process_started,
                     [this](int slot, const QString& tag, const QString&) {
                       open[slot] = runs.size();
                       runs.push_back({clock.nsecsElapsed(), -1, slot, tag});
                     });
    QObject::connect(&s, &qxgui::ProcessScheduler::process_finished,
                     [this](int slot, const QString&, const QString&, int) {
                       const auto it = open.find(slot);
                       if (it != open.end()) runs[it->second].end = clock.nsecsElapsed();
                     });
  }
};

double process_start_ms() {
  QElapsedTimer t;
  t.start();
  constexpr int n = 20;
  for (int i = 0; i < n; ++i) {
    QProcess p;
    p.start(kSuite + "/qx2k", {});
    p.waitForFinished();
  }
  return t.nsecsElapsed() / 1e6 / n;
}

void search(benchmark::State& state, const QString& pattern, const QString& cif_source, int wanted,
            const QString& irf, const QString& format = "xys", const QStringList& first = {}) {
  app();
  QTemporaryDir work;
  const QString cifs = work.filePath("cifs");
  const QStringList candidates = fill_candidates(cif_source, cifs, wanted, first);
  QFile::copy(pattern, work.filePath(QFileInfo(pattern).fileName()));
  QFile::copy(irf, work.filePath("lab.irf"));
  for (auto _ : state) {
    qxgui::HeadlessSearch host(work.path(), 2);
    host.add_pattern(work.filePath(QFileInfo(pattern).fileName()), format, work.filePath("lab.irf"), {});
    Timeline timeline;
    host.watch = [&](qxgui::KalvenorProcessScheduler& s) { timeline.watch(s); };
    size_t detected = 0;
    host.run(
        cifs, candidates, qxgui::SearchSettings{},
        [&](const qxgui::SearchOutcome& out, const QString&, double) { detected = out.detected.size(); });
    if (detected != 2) state.SkipWithError("the search did not find the two phases");

    // Scan cycles: the stretches of consecutive "_phase_" runs.
    double converter = 0, engine = 0, gaps = 0, scan_wall = 0, busy = 0, all_busy = 0;
    int cycles = 0, runs = 0;
    std::map<int, qint64> slot_free;
    qint64 cycle_start = -1, cycle_end = -1;
    auto close_cycle = [&] {
      if (cycle_start >= 0) scan_wall += (cycle_end - cycle_start) / 1e9, ++cycles;
      cycle_start = -1;
      slot_free.clear();
    };
    for (const auto& r : timeline.runs) {
      if (r.end >= 0) all_busy += (r.end - r.start) / 1e9;
      if (!r.tag.contains("_phase_") || r.end < 0) {
        close_cycle();
        continue;
      }
      if (cycle_start < 0) cycle_start = r.start;
      cycle_end = std::max(cycle_end, r.end);
      const double seconds = (r.end - r.start) / 1e9;
      (r.tag.endsWith("___0") ? converter : engine) += seconds;
      busy += seconds;
      if (slot_free.count(r.slot)) gaps += (r.start - slot_free[r.slot]) / 1e9;
      slot_free[r.slot] = r.end;
      ++runs;
    }
    close_cycle();
    state.counters["scan_cycles"] = cycles;
    state.counters["s_per_scan_cycle"] = cycles ? scan_wall / cycles : 0.0;
    state.counters["scan_runs"] = runs;
    state.counters["converter_s"] = converter;
    state.counters["engine_s"] = engine;
    state.counters["gaps_s"] = gaps;
    // Share of the two slots' time that runs a process, during scan cycles and over the whole search.
    state.counters["scan_occupancy"] = scan_wall > 0 ? busy / (2.0 * scan_wall) : 0.0;
    const double wall = timeline.clock.nsecsElapsed() / 1e9;
    state.counters["occupancy"] = wall > 0 ? all_busy / (2.0 * wall) : 0.0;
  }
  state.counters["candidates"] = wanted;
  state.counters["ms_per_process_start"] = process_start_ms();
}

void BM_SearchExampleScan(benchmark::State& state) {
  search(state, kSeries + "/scan_07.xye", kFixtures, 6, kSeries + "/lab.irf");
}
BENCHMARK(BM_SearchExampleScan)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Search4500Points56Candidates(benchmark::State& state) {
  search(state, kFixtures + "/silicon_corundum_4500.xye", kPool, 56, kSeries + "/lab.irf");
}
BENCHMARK(BM_Search4500Points56Candidates)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

/// The measured two-phase scan (8,282 points) with 14, 28 and 56 candidates of the measured
/// mixtures' pool, its two phases among them: time should grow no faster than the candidates.
void BM_SearchMeasured(benchmark::State& state) {
  search(state, kFixtures + "/measured/TiO2_0p4009-ZnO_0p6010--8min.xrdml",
         KALVENOR_FIXTURES "/../../bench/validation_search/measured_cifs", static_cast<int>(state.range(0)),
         kSeries + "/lab.irf", "xrdml", {"TiO2_anatase", "ZnO"});
}
BENCHMARK(BM_SearchMeasured)
    ->Arg(14)
    ->Arg(28)
    ->Arg(56)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

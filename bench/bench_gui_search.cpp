// Whole phase search of the two-phase example scan (2001 points, silicon and corundum) on two engine
// slots, with the fixture candidates alone and replicated under new names up to 56 candidates.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/protocols/protocol_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_runner.h"
#include "qxgui/shell/scheduler.h"

namespace {

const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES "/search");
const QString kSeries = QStringLiteral(KALVENOR_FIXTURES "/../../examples/series");
const QString kSuite = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux");

QCoreApplication& app() {
  if (QCoreApplication::instance()) return *QCoreApplication::instance();
  static int argc = 1;
  static char name[] = "bench_gui_search";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  return *application;
}

class Host : public qxgui::RunHost {
 public:
  explicit Host(QString work) : work_(std::move(work)) {}
  void report(const QString&) override {}
  void prompt() override {}
  QWidget* dialog_parent() override { return nullptr; }
  QString work_directory() const override { return work_; }
  QString results_path() const override { return results_; }
  void set_results_path(const QString& path) override { results_ = path; }
  void show_terminal() override {}
  void set_kill_enabled(bool) override {}
  QString job_identifier(const QString&, int counter) const override {
    return counter == 0 ? "scan_07" : QString();
  }
  QStringList checked_job_identifiers() const override { return {"scan_07"}; }
  const qx::DiffractionSignal* entry_pattern(int entry, int index) const override {
    return entry == 0 && index == 0 ? &pattern : nullptr;
  }
  qx::DiffractionSignal pattern;

 private:
  QString work_, results_;
};

void BM_WholeSearch(benchmark::State& state) {
  app();
  const int wanted = static_cast<int>(state.range(0));
  QTemporaryDir work;
  const QString cifs = work.filePath("cifs");
  QDir().mkpath(cifs);
  QStringList candidates;
  const QStringList base{"Rutile", "Silicon", "NaCl", "Corundum", "ZnO", "Silicon_setting2"};
  for (int i = 0; candidates.size() < wanted; ++i) {
    const QString& b = base[i % base.size()];
    const QString id = i < base.size() ? b : b + "_copy" + QString::number(i / base.size());
    QFile::copy(kFixtures + "/" + b + ".cif", cifs + "/" + id + ".cif");
    candidates << id;
  }
  QFile::copy(kSeries + "/lab.irf", work.filePath("lab.irf"));
  QFile::copy(kSeries + "/scan_07.xye", work.filePath("scan_07.xye"));
  Host host(work.path());
  host.pattern = qx::DiffractionSignal::from_file(work.filePath("scan_07.xye").toStdString(), "xys");
  host.pattern.irf = work.filePath("lab.irf").toStdString();
  host.pattern.irf_res = "4";
  host.pattern.wavelength = {1.54056, 1.54439, 0.5};
  host.pattern.radiation = "xrd";
  host.pattern.geometry = "brag";
  host.pattern.get_background_asls(-3.0, 6.0);
  host.pattern.get_anchor_points(30);

  qxgui::KalvenorProcessScheduler scheduler(qxgui::KalvenorProcess::default_error_texts(), 2);
  qxgui::RunBookkeeping runs(host, scheduler);
  qxgui::SearchSources sources;
  sources.converter = kSuite + "/Morvik";
  sources.engine = kSuite + "/qx2k";
  sources.candidates = [&] { return candidates; };
  sources.cif_folder = [&] { return cifs; };
  sources.entry_index = [](const QString&) { return 0; };
  sources.settings = [] { return qxgui::SearchSettings{}; };
  qxgui::SearchRunner runner(runs, sources);
  runs.register_runner("SEARCH", &runner);
  for (auto _ : state) {
    runner.init_qx_search();
    while (runner.running()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (runner.outcomes().empty() || runner.outcomes().back().detected.size() != 2)
      state.SkipWithError("the search did not find the two phases");
  }
  state.counters["candidates"] = wanted;
}
BENCHMARK(BM_WholeSearch)->Arg(6)->Arg(56)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

// Cost of running the engine suite's jobs through Slurm: the time per trivial job on this machine
// versus through srun, and the whole phase search of the two-phase example scan with 56 candidates
// on local slots versus 8 Slurm slots. Needs a running cluster (scripts/slurm-local.sh start);
// the Slurm cases report an error otherwise.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/protocols/protocol_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_runner.h"
#include "qxgui/jobs/execution_backend.h"
#include "qxgui/jobs/scheduler.h"

namespace {

const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES "/search");
const QString kSeries = QStringLiteral(KALVENOR_FIXTURES "/../../examples/series");
const QString kSuite = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux");

// Qt keeps references to argc and argv for as long as the application lives, so they are static.
// The object is never deleted, which keeps it out of the static destructors at exit.
QCoreApplication& app() {
  if (QCoreApplication::instance()) return *QCoreApplication::instance();
  static int argc = 1;
  static char name[] = "bench_gui_slurm";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  return *application;
}

/// The Slurm backend with `slot_count`, or null and the reason in `state` when no cluster answers.
std::shared_ptr<const qxgui::ExecutionBackend> cluster(benchmark::State& state, int slot_count) {
  // A SLURM_CONF that is already set wins; the local file is used only when the variable is unset
  // or empty. The change holds for the whole process, so later benchmarks see it too.
  if (qEnvironmentVariableIsEmpty("SLURM_CONF") && QFile::exists("/tmp/kalvenor-slurm/slurm.conf"))
    qputenv("SLURM_CONF", "/tmp/kalvenor-slurm/slurm.conf");
  qxgui::BackendSettings s;
  s.kind = qxgui::BackendSettings::Kind::Slurm;
  s.job_slots = slot_count;
  auto backend = qxgui::make_backend(s);
  // An empty text means the backend is usable. Otherwise the error is recorded in `state` here, so
  // a caller that gets null only has to return.
  const QString problem = backend->problem();
  if (!problem.isEmpty()) {
    const std::string why = ("no Slurm cluster: " + problem).toStdString();
    state.SkipWithError(why.c_str());
    return nullptr;
  }
  return backend;
}

/// One trivial job (/bin/true) after the other on one slot: the launch cost per job.
void BM_JobOverhead(benchmark::State& state) {
  app();
  const bool slurm = state.range(0) == 1;
  QTemporaryDir work;
  // One slot keeps the jobs strictly one after the other, so the time per iteration is the full
  // cost of one launch.
  qxgui::KalvenorProcessScheduler scheduler(qxgui::KalvenorProcess::default_error_texts(), 1);
  if (slurm) {
    auto backend = cluster(state, 1);
    if (!backend) return;
    scheduler.set_backend(backend, 1);
  }
  bool idle = false;
  QObject::connect(&scheduler, &qxgui::ProcessScheduler::all_finished, [&] { idle = true; });
  for (auto _ : state) {
    // Cleared before the queue starts: clearing it afterwards could erase an all_finished that
    // arrived during start_all_processes(), and the wait below would not end.
    idle = false;
    scheduler.append_command_queue("/bin/true", {}, "0", work.path());
    scheduler.start_all_processes();
    while (!idle) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  state.SetLabel(slurm ? "Slurm" : "Local");
}
// Argument 0 is local, 1 is Slurm. Wall time is used because the jobs run in other processes,
// whose CPU time would not show up in this one's.
BENCHMARK(BM_JobOverhead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// Windowless host for the search: terminal, prompt and reports do nothing, and the only state is
// the work folder, the results path and one pattern. It presents a project with a single checked
// entry, scan_07.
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
  // Only counter 0 has a name; the empty string for higher counters marks the end of the entries.
  QString job_identifier(const QString&, int counter) const override {
    return counter == 0 ? "scan_07" : QString();
  }
  QStringList checked_job_identifiers() const override { return {"scan_07"}; }
  // The pointer refers to the member below, so it is valid only while the host lives. Any entry or
  // index other than 0 gives null.
  const qx::DiffractionSignal* entry_pattern(int entry, int index) const override {
    return entry == 0 && index == 0 ? &pattern : nullptr;
  }
  qx::DiffractionSignal pattern;

 private:
  QString work_, results_;
};

/// Whole search with 56 candidates; arguments: backend (0 local, 1 Slurm) and slots.
void BM_Search56(benchmark::State& state) {
  app();
  const bool slurm = state.range(0) == 1;
  const int slot_count = static_cast<int>(state.range(1));
  QTemporaryDir work;
  const QString cifs = work.filePath("cifs");
  QDir().mkpath(cifs);
  QStringList candidates;
  const QStringList base{"Rutile", "Silicon", "NaCl", "Corundum", "ZnO", "Silicon_setting2"};
  // The six names are used in turn, with a suffix from the second round on: i = 5 gives
  // Silicon_setting2, i = 6 gives Rutile_copy1 and i = 55, the last, gives Silicon_copy9. Unique
  // names keep the copies from colliding in the folder.
  for (int i = 0; candidates.size() < 56; ++i) {
    const QString& b = base[i % base.size()];
    const QString id = i < base.size() ? b : b + "_copy" + QString::number(i / base.size());
    QFile::copy(kFixtures + "/" + b + ".cif", cifs + "/" + id + ".cif");
    candidates << id;
  }
  QFile::copy(kSeries + "/lab.irf", work.filePath("lab.irf"));
  QFile::copy(kSeries + "/scan_07.xye", work.filePath("scan_07.xye"));
  Host host(work.path());
  // This assignment replaces the whole signal, so the instrument file, wavelengths, radiation and
  // geometry have to be set after it.
  host.pattern = qx::DiffractionSignal::from_file(work.filePath("scan_07.xye").toStdString(), "xys");
  host.pattern.irf = work.filePath("lab.irf").toStdString();
  host.pattern.irf_res = "4";
  host.pattern.wavelength = {1.54056, 1.54439, 0.5};
  host.pattern.radiation = "xrd";
  host.pattern.geometry = "brag";
  // Background and anchor points are prepared once, outside the timed loop, so the result covers
  // the search alone.
  host.pattern.get_background_asls(-3.0, 6.0);
  host.pattern.get_anchor_points(30);

  qxgui::KalvenorProcessScheduler scheduler(qxgui::KalvenorProcess::default_error_texts(), slot_count);
  if (slurm) {
    auto backend = cluster(state, slot_count);
    if (!backend) return;
    scheduler.set_backend(backend, slot_count);
  }
  qxgui::RunBookkeeping runs(host, scheduler);
  qxgui::SearchSources sources;
  sources.converter = kSuite + "/Morvik";
  sources.engine = kSuite + "/qx2k";
  // These callbacks capture the local list and folder by reference, so both must outlive the
  // runner; they do because they are declared before it.
  sources.candidates = [&] { return candidates; };
  sources.cif_folder = [&] { return cifs; };
  // Every job maps to entry 0, the only one for which the host returns a pattern.
  sources.entry_index = [](const QString&) { return 0; };
  sources.settings = [] { return qxgui::SearchSettings{}; };
  qxgui::SearchRunner runner(runs, sources);
  runs.register_runner("SEARCH", &runner);
  for (auto _ : state) {
    // The search advances through scheduler signals, so events have to be processed here until the
    // runner reports that it has stopped.
    runner.init_qx_search();
    while (runner.running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The newest outcome belongs to this iteration. A search that finds anything but two phases is
    // reported as an error, so a fast but wrong run does not pass as a good time.
    if (runner.outcomes().empty() || runner.outcomes().back().detected.size() != 2)
      state.SkipWithError("the search did not find the two phases");
  }
  state.SetLabel((slurm ? "Slurm, " : "Local, ") + std::to_string(slot_count) + " slots");
}
// Each pair is {backend, slots}, so local and Slurm can be compared at the same slot count.
BENCHMARK(BM_Search56)
    ->Args({0, 2})
    ->Args({0, 8})
    ->Args({1, 2})
    ->Args({1, 8})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

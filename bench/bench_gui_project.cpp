// Project file speed (offscreen): saving and loading a project of 500 entries, a sequential series
// whose every entry has a background, peaks, a control file in the automatic editor and a finished
// job folder with results. The job folders are copies of the bundled example's refined job. CPU time
// counts every thread of the process (loading does part of its reading on helper threads).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "gui_bench_app.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/results/results_area.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/project/project_state.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace {

constexpr int kEntries = 500;
const QString kExamples = QStringLiteral(KALVENOR_FIXTURES "/../../examples");

QApplication& app() { return kalvenor_bench::gui_app(); }

QString job_name(int k) { return QString("scan_%1").arg(k, 3, 10, QChar('0')); }

/// The example's refined job copied under another job identifier.
bool copy_job(const QString& from, const QString& from_id, const QString& to, const QString& to_id) {
  QDir().mkpath(to);
  for (const QString& file : QDir(from).entryList(QDir::Files)) {
    QString target = file;
    target.replace(from_id, to_id);
    if (!QFile::copy(from + "/" + file, to + "/" + target)) return false;
  }
  return true;
}

struct Series {
  Series() {
    app();
    dialogs = std::make_unique<qxgui::ScopedScriptedDialogs>();
    QDir::setCurrent(dir.path());
    QDir().mkpath(dir.filePath("data"));
    const QString job = kExamples + "/project/MANUAL000/scan_00";
    if (!QFileInfo(job + "/scan_00.pcr").exists()) return;
    window = std::make_unique<qxgui::MainWindow>();
    qxgui::PatternGroup group;
    for (int k = 0; k < kEntries; ++k) {
      const QString file = dir.filePath("data/" + job_name(k) + ".xye");
      QFile::copy(kExamples + QString("/series/scan_%1.xye").arg(k % 8, 2, 10, QChar('0')), file);
      group.patterns << file;
      group.irf << kExamples + "/series/lab.irf";
      group.fmt << "xys";
      group.res << "4";
      group.wavelength << std::array<double, 3>{1.54056, 1.54439, 0.5};
      group.radiation << "xrd";
      group.geometry << "brag";
      group.option_ilo << std::nullopt;
    }
    qxgui::PatternWorkspace* ws = window->workspace();
    if (!ws->set_patterns({group})) return;
    QList<int> all;
    for (int k = 0; k < kEntries; ++k) all << k;
    ws->toolbar()->grid()->check_indexes(all, {0});
    ws->background_values(-3.0, 6.0);
    ws->peak_values(0.1, 3.0);

    const QString run = dir.filePath("QXSEQ000");
    qx::PcrIO model((job).toStdString(), "scan_00");
    if (!model.read_custom_pcr()) return;
    qxgui::AutoRietveld* automatic = window->auto_panel();
    for (int k = 0; k < kEntries; ++k) {
      const QString folder = run + "/" + job_name(k);
      if (!copy_job(job, "scan_00", folder, job_name(k))) return;
      qx::PcrIO pcr = model;
      pcr.path = folder.toStdString();
      pcr.jobid = job_name(k).toStdString();
      automatic->pattern_pcrs.emplace(job_name(k), std::move(pcr));
    }
    automatic->update_parameters_phases();
    automatic->sequential_check->setChecked(true);
    window->set_results_path(run);
    window->runs()->run_number = 0;
    window->results_area()->obtain_all_results();
    window->results_area()->populate_tableresults();
    window->results_area()->plot_current_prf();
    window->set_tab_shown(window->graph_tabs(), "Prf Data", true);
    path = dir.filePath("series.qxapp");
    window->project()->save(path);
    ok = true;
  }
  ~Series() {
    // This runs at exit, after Qt's per-thread state is gone, where destroying a window crashes:
    // the window is left to the end of the process, and the scratch folder is still removed.
    static_cast<void>(window.release());
  }
  Series(const Series&) = delete;
  Series& operator=(const Series&) = delete;

  QTemporaryDir dir;
  std::unique_ptr<qxgui::ScopedScriptedDialogs> dialogs;
  std::unique_ptr<qxgui::MainWindow> window;
  QString path;
  bool ok = false;
};

Series& series() {
  static Series s;
  return s;
}

void BM_SaveProject500Entries(benchmark::State& state) {
  Series& s = series();
  if (!s.ok) return state.SkipWithError("the series could not be built (example job folder missing?)");
  for (auto _ : state) s.window->project()->save(s.path);
  state.counters["file_MB"] = static_cast<double>(QFileInfo(s.path).size()) / 1e6;
}
BENCHMARK(BM_SaveProject500Entries)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void BM_LoadProject500Entries(benchmark::State& state) {
  Series& s = series();
  if (!s.ok) return state.SkipWithError("the series could not be built (example job folder missing?)");
  qxgui::MainWindow other;
  for (auto _ : state) {
    if (!other.project()->load(s.path)) return state.SkipWithError("the project was refused");
  }
  if (other.workspace()->entries().size() != kEntries) state.SkipWithError("entries lost on loading");
}
BENCHMARK(BM_LoadProject500Entries)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

}  // namespace

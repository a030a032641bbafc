// Workflow editor speed (offscreen): the parameter tree of 5 phases over 3 patterns rebuilt in the
// automatic panel (tree, view and workflow reset), one workflow step taken from it, and a whole
// sequential refinement of a 200-scan series through the main window with the real engine.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cmath>
#include <memory>

#include "gui_bench_app.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/protocols/generation_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace {

const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES);
const QString kExamples = QStringLiteral(KALVENOR_FIXTURES "/../../examples");

QApplication& app() { return kalvenor_bench::gui_app(); }

/// Five one-phase control files (silicon renamed Phase0..Phase4) and three pattern positions.
void load_panel(qxgui::AutoRietveld& panel) {
  // The text is read once and parsed five times below, each time under another job and phase name.
  QFile file(kFixtures + "/engine/si_sim.pcr");
  file.open(QIODevice::ReadOnly);
  const QString text = QString::fromUtf8(file.readAll());
  for (int k = 0; k < 5; ++k) {
    const QString job = "job" + QString::number(k);
    qx::PcrIO pcr(".", job.toStdString());
    QString renamed = text;
    // The newlines on both sides limit the replacement to a line that holds exactly "Silicon"; the
    // word inside a longer line stays as it is.
    renamed.replace("\nSilicon\n", "\nPhase" + QString::number(k) + "\n");
    pcr.read_custom_pcr_text(renamed.toStdString());
    panel.pattern_pcrs[job] = pcr;
    panel.pattern_combo->addItem(job);
  }
  // One radiation entry per pattern position, hence three.
  panel.set_radiation({"cw", "cw", "cw"});
}

void BM_ParameterTreeRebuild(benchmark::State& state) {
  app();
  qxgui::AutoRietveld panel;
  load_panel(panel);
  for (auto _ : state) {
    panel.update_parameters_phases();
    // Reading the size through DoNotOptimize keeps the compiler from discarding the result.
    benchmark::DoNotOptimize(panel.parameter_tree.top.size());
  }
  state.counters["items"] = static_cast<double>(panel.tree_parameters->model()->rowCount());
}
BENCHMARK(BM_ParameterTreeRebuild)->Unit(benchmark::kMillisecond);

void BM_WorkflowStepAllTicked(benchmark::State& state) {
  app();
  qxgui::AutoRietveld panel;
  load_panel(panel);
  // The tree has to be built first: without it there are no groups to tick and the step would be
  // measured empty.
  panel.update_parameters_phases();
  // Starts at 1, so the first top-level item keeps its state. The path {k, g} addresses child g of
  // top-level item k.
  for (std::size_t k = 1; k < panel.parameter_tree.top.size(); ++k)
    for (int g = 0; g < static_cast<int>(panel.parameter_tree.top[k].children.size()); ++g)
      panel.parameter_tree.set_state({static_cast<int>(k), g}, Qt::Checked);
  for (auto _ : state) {
    // Emptied on every pass so that each step is added to an empty workflow; otherwise the list
    // would grow with the iterations and the time with it.
    panel.workflow_commands = {};
    panel.select_step();
  }
}
BENCHMARK(BM_WorkflowStepAllTicked)->Unit(benchmark::kMillisecond);

/// `count` scans of `points` points over 20-80 degrees, resampled from the first example scan with the
/// peaks drifting to lower angles along the series (a heating ramp).
QStringList write_series(const QString& folder, int count, int points) {
  QFile source(kExamples + "/series/scan_00.xye");
  source.open(QIODevice::ReadOnly);
  std::vector<double> x, y;
  for (const QByteArray& line : source.readAll().split('\n')) {
    // simplified() reduces runs of blanks to one, so a single-space split gives clean columns.
    // Blank lines yield fewer than two columns and are skipped.
    const QList<QByteArray> cols = line.simplified().split(' ');
    if (cols.size() < 2) continue;
    x.push_back(cols[0].toDouble());
    y.push_back(cols[1].toDouble());
  }
  // Linear interpolation in the source scan, held at the end values outside its range. It needs x
  // ascending and not empty. The two early returns guarantee that k has a neighbour on both sides.
  // With points (20.00, 100) and (20.02, 110), t = 20.005 gives f = 0.25 and 102.5.
  auto at = [&](double t) {
    if (t <= x.front()) return y.front();
    if (t >= x.back()) return y.back();
    const auto k = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), t) - x.begin());
    const double f = (t - x[k - 1]) / (x[k] - x[k - 1]);
    return y[k - 1] + f * (y[k] - y[k - 1]);
  };
  QStringList files;
  for (int i = 0; i < count; ++i) {
    const QString path = folder + QString("/ramp_%1.xye").arg(i, 3, 10, QChar('0'));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QTextStream out(&file);
    // Reading the source at t * drift moves its peaks down: for i = 199 the factor is 1.00398, so
    // a peak at 40 degrees appears near 39.84. Scan 0 is not shifted.
    const double drift = 1.0 + 2.0e-5 * i;
    for (int k = 0; k < points; ++k) {
      // Dividing by points - 1 puts the last point exactly on 80 degrees; `points` must be at
      // least 2. 3,000 points give a step of about 0.02 degrees.
      const double t = 20.0 + 60.0 * k / (points - 1);
      const double v = at(t * drift);
      // The third column is the square root of the intensity, taken from at least 1 so that no
      // point gets a zero error.
      out << QString::number(t, 'f', 4) << ' ' << QString::number(v, 'f', 2) << ' '
          << QString::number(std::sqrt(std::max(v, 1.0)), 'f', 2) << '\n';
    }
    files << path;
  }
  return files;
}

/// CPU seconds (user and system) of this process, or of its finished children.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs `start` and processes events until the scheduler has finished everything. Returns false
// when the timeout comes first; it does not stop the jobs in that case.
bool wait_idle(qxgui::MainWindow& window, const std::function<void()>& start, int timeout_ms) {
  QEventLoop loop;
  bool idle = false;
  // Connected before `start` runs, so that a finish signal sent during the call is not missed.
  const auto connection =
      QObject::connect(window.scheduler(), &qxgui::ProcessScheduler::all_finished, &loop, [&] {
        idle = true;
        loop.quit();
      });
  QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
  start();
  // If everything finished inside start(), quit() came before exec() and had no effect; entering
  // the loop then would wait for the full timeout.
  if (!idle) loop.exec();
  // The handler holds references to `idle` and `loop`, which end with this function, so it must
  // not stay connected to the scheduler.
  QObject::disconnect(connection);
  return idle;
}

/// 200 scans of 3,000 points, one phase, a 4-step workflow at NCY 5, run in sequential mode from the
/// first entry through the main window (engine, bookkeeping, results collection and views).
void BM_Sequential200(benchmark::State& state) {
  app();
  const int count = static_cast<int>(state.range(0));
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  const QStringList files = write_series(work.path(), count, 3000);
  QFile::copy(kExamples + "/series/lab.irf", work.filePath("lab.irf"));
  // Created before the window so that dialogs are already scripted while it is built. The messages
  // collected here are checked after the run.
  qxgui::ScopedScriptedDialogs dialogs;
  qxgui::MainWindow window;
  qxgui::PatternWorkspace* ws = window.workspace();
  qxgui::PatternGroup group;
  // The lists run in parallel: position k in each describes the same scan, so every file adds one
  // element to all of them.
  for (const QString& file : files) {
    group.patterns << file;
    group.irf << work.filePath("lab.irf");
    group.fmt << "xys";
    group.res << "4";
    group.wavelength << std::array<double, 3>{1.54056, 1.54439, 0.5};
    group.radiation << "xrd";
    group.geometry << "brag";
    group.option_ilo << std::nullopt;
  }
  if (!ws->set_patterns({group})) return state.SkipWithError("import failed");
  // Only the first entry is checked, so the background is set and one control file is generated
  // for it alone; the sequence starts from there.
  ws->toolbar()->grid()->check_indexes({0}, {0});
  ws->background_values(-3.0, 6.0);
  window.enable_actions_buttons();
  const QString cifs = work.filePath("cifs");
  QDir().mkpath(cifs);
  QFile::copy(kExamples + "/cifs/Silicon.cif", cifs + "/Silicon.cif");
  window.materials()->load_folder(cifs);
  QTableView* view = window.query_table();
  view->selectionModel()->select(view->model()->index(0, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window.materials()->update_selection();
  qxgui::AutoRietveld* panel = window.auto_panel();
  // Generating the control file may run jobs, so this waits up to two minutes. Success is judged
  // by the number of control files below, not by the return value.
  wait_idle(
      window, [&] { panel->button_plus->click(); }, 120000);
  if (panel->pattern_pcrs.size() != 1) return state.SkipWithError("no control file was generated");
  // Each list is one workflow step. The empty last one stands for the step that ticks Biso under
  // "Sites" instead of groups of "Pattern 0".
  const QList<QStringList> steps{
      {"Scale Factors", "Background"}, {"Zero", "Cell Parameters"}, {"Ustrain", "V", "Ysize"}, {}};
  for (const QStringList& groups : steps) {
    // Each name must exist in the tree, because the result of find() is dereferenced directly.
    for (const QString& g : groups)
      panel->set_parameter_state(*panel->parameter_tree.find({"Pattern 0", g}), Qt::Checked);
    if (groups.isEmpty())
      panel->set_parameter_state(*panel->parameter_tree.find({"Sites", "Biso"}), Qt::Checked);
    panel->button_select_step->click();
  }
  panel->line_ncy->setText("5");
  panel->sequential_check->setChecked(true);
  // Read after the set-up, so import and control file generation do not count towards the two CPU
  // counters.
  const double own_before = cpu_seconds(RUSAGE_SELF), engine_before = cpu_seconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    // The limit is one hour for the whole sequence.
    if (!wait_idle(
            window, [&] { panel->button_run_qx->click(); }, 3600000))
      state.SkipWithError("the run did not end");
  }
  // Where the time went: the engine processes, and the window's own bookkeeping.
  state.counters["engine_cpu_s"] = cpu_seconds(RUSAGE_CHILDREN) - engine_before;
  state.counters["window_cpu_s"] = cpu_seconds(RUSAGE_SELF) - own_before;
  // One arg() fills both places: for 200 scans this is QXSEQ000/ramp_199/ramp_199.sum. The file
  // shows that the last scan was reached, and any message shown on the way also counts as a
  // failure.
  const QString last = QString("QXSEQ000/ramp_%1/ramp_%1.sum").arg(count - 1, 3, 10, QChar('0'));
  if (!QFile::exists(work.filePath(last)) || !dialogs->message_texts().isEmpty())
    state.SkipWithError(("the sequence did not reach the last scan: " + dialogs->message_texts().join(" | "))
                            .toStdString()
                            .c_str());
  state.counters["patterns"] = count;
  // Leaves the scratch folder before `work` removes it on return, so the process does not stay in
  // a deleted directory.
  QDir::setCurrent(QDir::tempPath());
}
// Wall time, because the engine's work is done in child processes. The argument is the number of
// scans.
BENCHMARK(BM_Sequential200)->Arg(200)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

// Defines main() for all benchmarks linked into the program, so it may appear in only one of its
// source files.
BENCHMARK_MAIN();

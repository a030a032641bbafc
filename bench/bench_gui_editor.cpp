// Manual parameter editor: rebuilding the view of a large control file (five phases, three patterns),
// and one "Run QX" of ten entries in the main window, from the press to the results shown.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QScrollArea>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>
#include <memory>

#include "gui_bench_app.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/protocols/generation_runner.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/widgets/checktablewidget.h"
#include "qxgui/workspace/diffparamdialog_group.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace {

// Qt needs its application object before the first widget is made, so each benchmark or fixture
// here calls this before building a panel or window.
QApplication& app() { return kalvenor_bench::gui_app(); }

/// The three-pattern fixture with its phases copied up to five.
qx::PcrIO five_phase_file() {
  qx::PcrIO pcr(QDir(KALVENOR_FIXTURES).filePath("pcr").toStdString(), "multi_tof");
  if (!pcr.read_custom_pcr()) throw std::runtime_error("fixture does not read");
  const std::vector<std::string> ids = pcr.read_ids();
  // The id list is read once, so copies are taken from the original phases in turn: with two of
  // them, k = 2, 3 and 4 copy the first, the second and the first again. The fixture must hold at
  // least one phase, because the index is taken modulo their number.
  for (size_t k = ids.size(); k < 5; ++k) {
    qx::PhaseRecord copy = pcr.get_phase(ids[k % ids.size()]);
    // Gives each copy a name of its own, numbered by k.
    copy.set("name", "Copy" + std::to_string(k) + ".cif");
    pcr.add_phase(copy);
  }
  return pcr;
}

// Times repeated rebuilds of one unchanged file, in contrast to the next benchmark, where the
// shape changes on every pass.
void BM_ManualViewRebuild(benchmark::State& state) {
  app();
  qxgui::ManualParams panel;
  panel.resize(560, 780);
  panel.pattern_pcrs.emplace("entry", five_phase_file());
  panel.pattern_combo->addItem("entry");
  panel.show();
  for (auto _ : state) {
    panel.change_pcr_view();
    // Lays the widgets out at once; otherwise Qt would leave this to a later event and its cost
    // would fall outside the pass.
    panel.widget_layout->activate();
    // No event loop runs here, so objects given to deleteLater would pile up from pass to pass
    // unless their deletion is delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["phases"] = static_cast<double>(panel.pattern_pcrs.at("entry").read_ids().size());
  state.counters["tables"] = static_cast<double>(panel.view_models.size());
}
BENCHMARK(BM_ManualViewRebuild)->Unit(benchmark::kMillisecond);

/// Every rebuild needs other widgets: the file alternates between five and four phases.
void BM_ManualViewBuildNewShape(benchmark::State& state) {
  app();
  qxgui::ManualParams panel;
  panel.resize(560, 780);
  qx::PcrIO five = five_phase_file();
  qx::PcrIO four = five;
  four.remove_phase(four.read_ids().back());
  // Moved only after the four-phase copy has been taken from it.
  panel.pattern_pcrs.emplace("five", std::move(five));
  panel.pattern_pcrs.emplace("four", std::move(four));
  panel.pattern_combo->addItem("five");
  panel.pattern_combo->addItem("four");
  panel.show();
  int shown = 0;
  for (auto _ : state) {
    // Keeps the index change from emitting a signal, so the view is rebuilt by the explicit call
    // below and not also by a slot connected to the combo box.
    const QSignalBlocker quiet(panel.pattern_combo);
    // Alternates 1, 0, 1 and so on. The first item is current at the start, so even the first pass
    // switches files.
    panel.pattern_combo->setCurrentIndex(shown = 1 - shown);
    panel.change_pcr_view();
    panel.widget_layout->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_ManualViewBuildNewShape)->Unit(benchmark::kMillisecond);

const QString kExamples = QStringLiteral(KALVENOR_FIXTURES "/../../examples");
// The trailing slash matters, as program names are appended directly.
const QString kSuite = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux/");

/// The first example scan resampled to `points` points over its range, as an xye file.
bool resampled_scan(const QString& path, int points) {
  // Reads the scan fully, then interpolates linearly between neighbouring points. It returns false
  // if a file can't be opened or fewer than two points are read.
  QFile in(kExamples + "/series/scan_00.xye");
  if (!in.open(QIODevice::ReadOnly)) return false;
  std::vector<double> x, y;
  QTextStream text(&in);
  while (!text.atEnd()) {
    const QStringList cells = text.readLine().split(' ', Qt::SkipEmptyParts);
    bool ok_x = false, ok_y = false;
    // Together with the number checks below, this skips headers and other lines that don't begin
    // with two numbers.
    if (cells.size() < 2) continue;
    const double a = cells[0].toDouble(&ok_x), b = cells[1].toDouble(&ok_y);
    if (ok_x && ok_y) x.push_back(a), y.push_back(b);
  }
  if (x.size() < 2) return false;
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  QTextStream write(&out);
  // The index carries over between output points because t only rises, so the scan is walked once.
  // This relies on ascending x values; the bound j + 2 keeps j + 1 a valid index for the
  // interpolation.
  size_t j = 0;
  for (int i = 0; i < points; ++i) {
    // The first and last outputs fall on the ends of the scan, which takes points - 1 equal steps;
    // at least two points must be asked for.
    const double t = x.front() + (x.back() - x.front()) * i / (points - 1);
    while (j + 2 < x.size() && x[j + 1] < t) ++j;
    const double f = (t - x[j]) / (x[j + 1] - x[j]);
    // For example, a quarter of the way from 100 to 140 counts gives 100 + 0.25 * 40 = 110.
    const double v = y[j] + f * (y[j + 1] - y[j]);
    write << QString::number(t, 'f', 5) << ' ' << QString::number(v, 'f', 3) << ' '
          << QString::number(std::sqrt(std::max(v, 1.0)), 'f', 3) << '\n';
  }
  return true;
}

/// A main window with ten checked entries of 5,000 points and one generated phase each.
struct TenEntries {
  // Declared first so that it is destroyed last: the directory is removed after the window working
  // in it has gone.
  QTemporaryDir dir;
  std::unique_ptr<qxgui::MainWindow> window;
  std::unique_ptr<qxgui::ScopedScriptedDialogs> dialogs;
  // Stays false on every early return of the constructor, which is how a caller learns that the
  // preparation failed.
  bool ok = false;

  // Runs `start` and handles events until the scheduler reports that all is finished, or 300 s
  // have passed. Returns whether the signal came.
  bool idle_after(const std::function<void()>& start) {
    bool idle = false;
    // Connected before the start, so a signal sent during the call itself is not missed.
    const QMetaObject::Connection done = QObject::connect(
        window->scheduler(), &qxgui::ProcessScheduler::all_finished, [&idle] { idle = true; });
    start();
    QElapsedTimer clock;
    clock.start();
    while (!idle && clock.elapsed() < 300000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The slot refers to a local variable, so it must not outlive this call.
    QObject::disconnect(done);
    return idle;
  }

  TenEntries() {
    app();
    QDir::setCurrent(dir.path());
    dialogs = std::make_unique<qxgui::ScopedScriptedDialogs>();
    window = std::make_unique<qxgui::MainWindow>();
    window->resize(1280, 800);
    window->show();
    window->generation(true)->set_converter(kSuite + "Morvik");
    // The lists run in parallel: position i in each of them describes pattern i, so every pass of
    // the loop appends to all.
    qxgui::PatternGroup group;
    for (int i = 0; i < 10; ++i) {
      const QString file = dir.filePath(QString("scan_%1.xye").arg(i, 2, 10, QChar('0')));
      if (!resampled_scan(file, 5000)) return;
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
    QList<int> rows;
    for (int i = 0; i < 10; ++i) rows << i;
    ws->toolbar()->grid()->check_indexes(rows, {0});
    ws->background_values(-3.0, 6.0);
    window->enable_actions_buttons();
    const QString cifs = dir.filePath("cifs");
    QDir().mkpath(cifs);
    QFile::copy(kExamples + "/cifs/Silicon.cif", cifs + "/Silicon.cif");
    window->materials()->load_folder(cifs);
    QTableView* view = window->query_table();
    // The folder holds a single CIF, so row 0 is the one phase. The selection has to be made
    // before update_selection() is called.
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window->materials()->update_selection();
    qxgui::ManualParams* panel = window->manual_panel();
    // Generates the control files that the timed run needs, and waits for them before their number
    // is checked.
    if (!idle_after([&] { panel->button_plusplus->click(); })) return;
    ok = panel->pattern_pcrs.size() == 10 && panel->run_qx->isEnabled();
  }
};

// The preparation happens before the timed loop, so generation is not part of the result. Later
// passes run on the entries as the earlier ones left them.
void BM_ManualRunTenEntries(benchmark::State& state) {
  TenEntries setup;
  if (!setup.ok) {
    state.SkipWithError("the ten entries could not be prepared (engine suite built?)");
    return;
  }
  qxgui::ManualParams* panel = setup.window->manual_panel();
  for (auto _ : state) {
    if (!setup.idle_after([&] { panel->run_qx->click(); })) {
      state.SkipWithError("the run did not finish");
      return;
    }
    // The closing work (tables, profile, editor refill) runs on the idle signal; what it posts too.
    QCoreApplication::processEvents();
  }
  state.counters["entries"] = static_cast<double>(panel->pattern_pcrs.size());
}
// Real time is used because the engines are separate processes, whose work this process's CPU time
// would not show.
BENCHMARK(BM_ManualRunTenEntries)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

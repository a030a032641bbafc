// Materials and generation speed (offscreen): a CIF folder of 1,000 files into the Queried Materials
// view, and "++" generation through the converter for 50 entries with 3 phases each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <memory>

#include "gui_bench_app.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/protocols/generation_runner.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/app/terminal.h"
#include "qxgui/workspace/diffparamdialog_group.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace {

// The examples lie two levels above the fixture directory, and every scan, resolution file and CIF
// used here comes from them.
const QString kExamples = QStringLiteral(KALVENOR_FIXTURES "/../../examples");

QApplication& app() { return kalvenor_bench::gui_app(); }

// A file that can't be opened gives empty bytes.
QByteArray read_file(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
}

// The directory is declared before the window, so it exists when the constructor enters it and is
// removed only after the window is destroyed. The application object must come before both uses of
// Qt widgets.
struct Window {
  Window() {
    app();
    QDir::setCurrent(dir.path());
    window = std::make_unique<qxgui::MainWindow>();
  }
  QTemporaryDir dir;
  std::unique_ptr<qxgui::MainWindow> window;
};

// Adds one row at a time; the flags don't clear, so earlier rows stay selected.
void select_all(QTableView* view) {
  for (int r = 0; r < view->model()->rowCount(); ++r)
    view->selectionModel()->select(view->model()->index(r, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

/// Loading 1,000 CIF files (the three example structures under many names) into the view.
void BM_LoadCifFolder1000(benchmark::State& state) {
  Window w;
  const QString folder = w.dir.filePath("cifs");
  QDir().mkpath(folder);
  const QStringList names = {"Silicon", "Corundum", "Rutile"};
  // The number in each name keeps the files distinct. The three structures take turns, giving 334
  // Silicon files and 333 of each other one.
  for (int i = 0; i < 1000; ++i) {
    const QString name = names[i % 3];
    write_file(folder + QString("/%1_%2.cif").arg(name).arg(i),
               read_file(kExamples + "/cifs/" + name + ".cif"));
  }
  // The files are written beforehand, so only the loading is timed. Each pass loads the same
  // folder into the same window.
  for (auto _ : state) {
    w.window->materials()->load_folder(folder);
    benchmark::DoNotOptimize(w.window->materials_table.row_count());
  }
  state.counters["rows"] = w.window->materials_table.row_count();
}
BENCHMARK(BM_LoadCifFolder1000)->Unit(benchmark::kMillisecond)->UseRealTime();

/// "++" for 50 checked entries with three phases each, on a pool of two engine slots.
void BM_GeneratePlusPlus50x3(benchmark::State& state) {
  Window w;
  const QString converter = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux/Morvik");
  w.window->generation(false)->set_converter(converter);
  const QByteArray scan = read_file(kExamples + "/series/scan_00.xye");
  qxgui::PatternGroup group;
  for (int i = 0; i < 50; ++i) {
    group.patterns << w.dir.filePath(QString("scan_%1.xye").arg(i, 2, 10, QChar('0')));
    // Every entry gets the same scan under its own file name, so the entries are equal work.
    write_file(group.patterns.last(), scan);
    group.irf << kExamples + "/series/lab.irf";
    group.fmt << "xys";
    group.res << "4";
    group.wavelength << std::array<double, 3>{1.54056, 1.54439, 0.5};
    group.radiation << "xrd";
    group.geometry << "brag";
    group.option_ilo << std::nullopt;
  }
  auto* ws = w.window->workspace();
  ws->set_patterns({group});
  QList<int> rows;
  for (int i = 0; i < 50; ++i) rows << i;
  ws->toolbar()->grid()->check_indexes(rows, {0});
  ws->background_values(-3.0, 6.0);  // the plus buttons need background anchors
  const QString folder = w.dir.filePath("cifs");
  QDir().mkpath(folder);
  for (const char* name : {"Silicon", "Corundum", "Rutile"})
    QFile::copy(kExamples + "/cifs/" + name + ".cif", folder + "/" + name + ".cif");
  w.window->materials()->load_folder(folder);
  // Selecting all three CIF rows is what gives each entry three phases. It must follow the
  // loading, which fills the table.
  select_all(w.window->query_table());
  w.window->materials()->update_selection();

  auto* panel = w.window->auto_panel();
  if (!panel->button_plusplus->isEnabled()) {
    state.SkipWithError("the \"++\" button is disabled");
    return;
  }
  for (auto _ : state) {
    // Emptied on each pass, so the final count covers the last generation only.
    panel->pattern_pcrs.clear();
    bool idle = false;
    QEventLoop loop;
    // Connected before the click because the signal may come during it. Quitting a loop that isn't
    // running yet has no effect, so the flag records the signal and exec() is then skipped.
    const auto done =
        QObject::connect(w.window->scheduler(), &qxgui::ProcessScheduler::all_finished, &loop, [&] {
          idle = true;
          loop.quit();
        });
    // Ends the wait after 120 s if the signal never comes. The timer is bound to the loop object,
    // so it can't fire into a later pass.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    panel->button_plusplus->click();
    if (!idle) loop.exec();
    QObject::disconnect(done);
    if (!idle) {
      // The end of the terminal text is printed to show where the generation stopped.
      std::fprintf(stderr, "%s\n", qPrintable(w.window->terminal()->text().right(2000)));
      state.SkipWithError("generation did not finish");
    }
  }
  state.counters["slots"] = w.window->scheduler()->pool_size();
  state.counters["control_files"] = static_cast<double>(panel->pattern_pcrs.size());
}
// Real time counts the converter processes, which the CPU time of this process would leave out.
BENCHMARK(BM_GeneratePlusPlus50x3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

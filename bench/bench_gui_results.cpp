// Results speed (offscreen): a cell slider move in the simulation window, the results view over
// many job folders, and a large fitted profile. Job folders come from the engine suite.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "gui_bench_app.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/results/phase_ticks.h"
#include "qxgui/results/profile_data.h"
#include "qxgui/results/results_area.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/results/simgraph.h"
#include "qxgui/workspace/diffgraph.h"

namespace {

QApplication& app() { return kalvenor_bench::gui_app(); }

// True only if the program ends within two minutes, without a crash and with exit code 0. The exit
// code is read last because it means nothing after a crash or a time-out.
bool run_suite(const QString& name, const QStringList& args, const QString& cwd) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.start(QString(KALVENOR_BIN_DIR) + "/resources/qxsuite/linux/" + name, args);
  return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The names serve as fixture file names and as lines of J.buf, so each must match a CIF file in
// the fixtures.
const QStringList kPhases{"Silicon", "ZnO", "Sapphire"};

/// A simulation job of three phases with `points` profile points from 5 to 120 degrees.
bool simulation_job(const QString& folder, int points) {
  // Works in stages that depend on each other: the structures and J.buf, then J.mvk, then Morvik
  // for the control file, then the new range, then qx2k for the profile. The first failing check
  // ends it with false.
  QDir().mkpath(folder);
  QString buf;
  for (const QString& id : kPhases) {
    QFile::copy(QString(KALVENOR_FIXTURES) + "/cif/" + id + ".cif", folder + "/" + id + ".cif");
    buf += id + ".cif\n";
  }
  QFile f(folder + "/J.buf");
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(buf.toUtf8());
  // Closed explicitly because another process reads the file while this object is still alive.
  f.close();
  QFile m(folder + "/J.mvk");
  if (!m.open(QIODevice::WriteOnly)) return false;
  m.write("J.buf\nNPATT 1\n!\nIRF_FILE:    0   0\n!\nDAT_FILE: simulation\n");
  m.close();
  if (!run_suite("Morvik", {"-file", "J.mvk", "-f_stop"}, folder)) return false;
  qx::PcrIO pcr(folder.toStdString(), "J");
  if (!pcr.read_custom_pcr()) return false;
  pcr.edit_flags_global("thmin", 5.0);
  // There is one interval fewer than there are points, so the last point falls on 120. For 10000
  // points the step is 115 / 9999, about 0.0115.
  pcr.edit_flags_global("step", 115.0 / (points - 1));
  pcr.edit_flags_global("thmax", 120.0);
  // The edits exist only in memory until this call, and qx2k reads the control file from disk.
  if (!pcr.write_pcr_custom()) return false;
  return run_suite("qx2k", {"J.pcr"}, folder);
}

struct Jobs {
  Jobs() {
    app();
    // The second job is not attempted if the first fails, so ok means that both folders are ready.
    ok = simulation_job(dir.filePath("SIMULATE1/J"), 10000) &&
         simulation_job(dir.filePath("SIMULATE2/J"), 20000);
  }
  QTemporaryDir dir;
  bool ok = false;
};

Jobs& jobs() {
  // Built on the first call and shared by the benchmarks that need it. They call this before their
  // loops, so the engine runs are not timed.
  static Jobs j;
  return j;
}

qxgui::SimInputs sim_inputs(const QString& folder) {
  qxgui::SimInputs in;
  in.folder = folder;
  in.jobid = "J";
  // Uses the same grid as the 10000-point job, 5 to 120 degrees. The background falls from 195 to
  // 80 and the sine adds at most 30 either way, so the values stay positive.
  for (int i = 0; i < 10000; ++i) {
    const double x = 5.0 + 115.0 * i / 9999;
    in.x.push_back(x);
    in.background.push_back(200 - x);
    in.y.push_back(200 - x + 30 * std::sin(x));
  }
  in.wavelength = 1.54059;
  in.phases = {{"Silicon", "F d -3 m", {5.4309, 5.4309, 5.4309, 90, 90, 90}, "Cubic", "Cubic"},
               {"ZnO", "P 63 m c", {3.2498, 3.2498, 5.2066, 90, 90, 120}, "Hexagonal", "Hexagonal"},
               {"Sapphire", "R -3 c", {4.7589, 4.7589, 12.991, 90, 90, 120}, "Trigonal", "Hexagonal"}};
  return in;
}

/// One move of a cell slider: the phase's reflections regenerated, its curve shifted, both plots redrawn.
void BM_CellSliderMove(benchmark::State& state) {
  if (!jobs().ok) {
    state.SkipWithError("the engine suite is not built");
    return;
  }
  qxgui::SimGraph window(sim_inputs(jobs().dir.filePath("SIMULATE1/J")));
  window.resize(1280, 800);
  window.show();
  QSlider* slider = window.cell_vary("ZnO")->slider(2);
  int k = 0;
  for (auto _ : state) {
    // The value alternates between 47000 and 53000. A slider sends no change signal when set to
    // the value it already has, so a constant would leave later passes with nothing to recompute.
    slider->setValue(50000 + (k++ % 2 ? 3000 : -3000));
    // Both plots are redrawn inside the pass, so that drawing counts as part of the move.
    window.graph()->plot()->replot();
    window.graph()->strip()->replot();
  }
  state.counters["points"] = static_cast<double>(window.curve("ZnO")->dataCount());
  state.counters["reflections"] = static_cast<double>(window.reflections().size());
}
BENCHMARK(BM_CellSliderMove)->Unit(benchmark::kMillisecond);

/// 500 job folders read into the results view and one quantity (one curve per phase) plotted.
void BM_ResultsView500Jobs(benchmark::State& state) {
  app();
  QTemporaryDir dir;
  const QString source = QString(KALVENOR_FIXTURES) + "/sum/J";
  QStringList folders;
  for (int k = 0; k < 500; ++k) {
    // The files are renamed along with the folder, J000 to J499, so that each folder holds files
    // carrying its own job name.
    const QString job = QString("J%1").arg(k, 3, 10, QChar('0'));
    const QString folder = dir.filePath("RUN/" + job);
    QDir().mkpath(folder);
    QFile::copy(source + "/J.pcr", folder + "/" + job + ".pcr");
    QFile::copy(source + "/J.sum", folder + "/" + job + ".sum");
    folders << folder;
  }
  qxgui::ResultsView view;
  view.resize(1280, 600);
  view.show();
  // One control file is enough to build the tree, because the folders are copies of the same job.
  // It is read before the loop and is not timed.
  const auto control_files = qxgui::read_control_files(folders.mid(0, 1));
  for (auto _ : state) {
    // The order matters: the tree is set up first, then the results are read, and only then is the
    // quantity ticked, which needs its tree item to exist.
    view.initialize_tree_dict(control_files);
    view.fill_results_database(folders);
    view.click_path({"Pattern 0", "cell_a"}, Qt::Checked);
    view.graph()->plot()->replot();
  }
  state.counters["jobs"] = static_cast<double>(view.store().jobs.size());
  state.counters["curves"] = static_cast<double>(view.graph()->plot()->graphCount());
}
BENCHMARK(BM_ResultsView500Jobs)->Unit(benchmark::kMillisecond);

/// A fitted profile of 20,000 points with three phases read and drawn.
void BM_Profile20000Points(benchmark::State& state) {
  if (!jobs().ok) {
    state.SkipWithError("the engine suite is not built");
    return;
  }
  qxgui::DiffGraph graph;
  graph.resize(1280, 600);
  graph.show();
  auto* ticks = new qxgui::PhaseTicks(&graph);
  // Uses the second job, which has 20000 points.
  const QString folder = jobs().dir.filePath("SIMULATE2/J");
  for (auto _ : state) {
    // The profile is read from disk again in each pass, so the time covers reading as well as
    // drawing.
    const qxgui::ProfileCurves curves = qxgui::read_profile(folder, 1);
    qxgui::draw_profile(&graph, ticks, curves);
    graph.plot()->replot();
    graph.strip()->replot();
  }
  // Taken from the drawn curve and not from the request, so the report shows how many points were
  // really plotted.
  state.counters["points"] = static_cast<double>(graph.plot()->graph(0)->dataCount());
}
BENCHMARK(BM_Profile20000Points)->Unit(benchmark::kMillisecond);

}  // namespace

// Workflow editor speed (offscreen): the parameter tree of 5 phases over 3 patterns rebuilt in the
// automatic panel (tree, view and workflow reset), and one workflow step taken from it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>

#include "qxgui/editors/qxautorietveld.h"

namespace {

const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES);

QApplication& app() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_gui_workflow";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

/// Five one-phase control files (silicon renamed Phase0..Phase4) and three pattern positions.
void load_panel(qxgui::AutoRietveld& panel) {
  QFile file(kFixtures + "/engine/si_sim.pcr");
  file.open(QIODevice::ReadOnly);
  const QString text = QString::fromUtf8(file.readAll());
  for (int k = 0; k < 5; ++k) {
    const QString job = "job" + QString::number(k);
    qx::PcrIO pcr(".", job.toStdString());
    QString renamed = text;
    renamed.replace("\nSilicon\n", "\nPhase" + QString::number(k) + "\n");
    pcr.read_custom_pcr_text(renamed.toStdString());
    panel.pattern_pcrs[job] = pcr;
    panel.pattern_combo->addItem(job);
  }
  panel.set_radiation({"cw", "cw", "cw"});
}

void BM_ParameterTreeRebuild(benchmark::State& state) {
  app();
  qxgui::AutoRietveld panel;
  load_panel(panel);
  for (auto _ : state) {
    panel.update_parameters_phases();
    benchmark::DoNotOptimize(panel.parameter_tree.top.size());
  }
  state.counters["items"] = static_cast<double>(panel.tree_parameters->model()->rowCount());
}
BENCHMARK(BM_ParameterTreeRebuild)->Unit(benchmark::kMillisecond);

void BM_WorkflowStepAllTicked(benchmark::State& state) {
  app();
  qxgui::AutoRietveld panel;
  load_panel(panel);
  panel.update_parameters_phases();
  for (std::size_t k = 1; k < panel.parameter_tree.top.size(); ++k)
    for (int g = 0; g < static_cast<int>(panel.parameter_tree.top[k].children.size()); ++g)
      panel.parameter_tree.set_state({static_cast<int>(k), g}, Qt::Checked);
  for (auto _ : state) {
    panel.workflow_commands = {};
    panel.select_step();
  }
}
BENCHMARK(BM_WorkflowStepAllTicked)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Manual parameter editor: rebuilding the view of a large control file (five phases, three patterns).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QScrollArea>

#include "qxgui/editors/qxmanualparams.h"

namespace {

QApplication& app() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_gui_editor";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

/// The three-pattern fixture with its phases copied up to five.
qx::PcrIO five_phase_file() {
  qx::PcrIO pcr(QDir(KALVENOR_FIXTURES).filePath("pcr").toStdString(), "multi_tof");
  if (!pcr.read_custom_pcr()) throw std::runtime_error("fixture does not read");
  const std::vector<std::string> ids = pcr.read_ids();
  for (size_t k = ids.size(); k < 5; ++k) {
    qx::PhaseRecord copy = pcr.get_phase(ids[k % ids.size()]);
    copy.set("name", "Copy" + std::to_string(k) + ".cif");
    pcr.add_phase(copy);
  }
  return pcr;
}

void BM_ManualViewRebuild(benchmark::State& state) {
  app();
  qxgui::ManualParams panel;
  panel.resize(560, 780);
  panel.pattern_pcrs.emplace("entry", five_phase_file());
  panel.pattern_combo->addItem("entry");
  panel.show();
  for (auto _ : state) {
    panel.change_pcr_view();
    panel.widget_layout->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["phases"] = static_cast<double>(panel.pattern_pcrs.at("entry").read_ids().size());
  state.counters["tables"] = static_cast<double>(panel.view_models.size());
}
BENCHMARK(BM_ManualViewRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

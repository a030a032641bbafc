// Pattern workspace speed (offscreen): background slider moves, importing many files, the contour image.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "gui_bench_app.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/imagegraph.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace {

// Times three window operations on made-up patterns: moving the background slider, importing a
// batch of files and drawing the contour image. synthetic() derives its data from a point count
// and a seed alone, so runs are repeatable, and the data is prepared before the timed loops start.
// Each benchmark needs the shared QApplication before its first widget: two get it through Window,
// the contour one calls app() itself.
QApplication& app() { return kalvenor_bench::gui_app(); }

// Needs at least two points, because the grid from 5 to 120 divides by points - 1.
qx::DiffractionSignal synthetic(int points, int seed) {
  qx::DiffractionSignal s;
  s.filename = "/bench/p" + std::to_string(seed) + ".xye";
  s.fmt = "xys";
  s.wavelength = {1.54059, 1.54431, 0.5};
  s.diffraction.resize(points, 2);
  for (int i = 0; i < points; ++i) {
    const double x = 5.0 + 115.0 * i / (points - 1);
    double y = 300.0 * std::exp(-x / 40.0) + 50.0;
    // The seed shifts the whole row of peaks by 0, 1 or 2 degrees: seed 4 starts at 12 + 4 % 3 =
    // 13, followed by 20.3, 27.6 and so on below 118.
    for (double c = 12.0 + seed % 3; c < 118.0; c += 7.3)
      y += 2000.0 * std::exp(-std::pow((x - c) / 0.08, 2));
    s.diffraction(i, 0) = x;
    // Repeatable ripple of 0 to 12 counts in place of random noise: points 0, 1 and 2 add 0, 2 and
    // 4.
    s.diffraction(i, 1) = y + (i * 7919 % 13);
  }
  s.anchor_points.resize(2, 2);
  s.anchor_points << s.diffraction.row(0), s.diffraction.row(points - 1);
  return s;
}

struct Window {
  Window() {
    app();
    QDir::setCurrent(dir.path());
    window = std::make_unique<qxgui::MainWindow>();
    ws = window->workspace();
  }
  // Declared before window so that it is destroyed after it; the window is gone before its folder
  // is deleted.
  QTemporaryDir dir;
  std::unique_ptr<qxgui::MainWindow> window;
  qxgui::PatternWorkspace* ws;
};

/// A background slider move: recompute background and anchors of the checked entries, redraw.
void BM_BackgroundSliderMove(benchmark::State& state) {
  Window w;
  const int entries = static_cast<int>(state.range(0));
  std::vector<std::vector<qx::DiffractionSignal>> data;
  for (int e = 0; e < entries; ++e) data.push_back({synthetic(20000, e)});
  w.ws->set_entries(std::move(data));
  w.ws->toolbar()->grid()->check_uncheck_all(true);
  w.ws->open_background_tool();
  double lambda = 5.0;
  for (auto _ : state) {
    // Gives 5.1, 5.2 and so on until 8.0 is passed, then 5.0 again, so successive calls never pass
    // the same value.
    lambda = lambda > 8.0 ? 5.0 : lambda + 0.1;
    w.ws->background_values(-1.5, lambda);
  }
  state.SetLabel(std::to_string(entries) + " checked entries of 20000 points");
}
BENCHMARK(BM_BackgroundSliderMove)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Importing 200 xye files of 5000 points into entries, shown in the toolbar and graph.
void BM_Import200Files(benchmark::State& state) {
  Window w;
  qxgui::PatternGroup group;
  for (int f = 0; f < 200; ++f) {
    const auto s = synthetic(5000, f);
    QByteArray text;
    // A line takes at most 26 bytes (9 + 8 + 6 digits and points, 3 separators), so the text never
    // regrows.
    text.reserve(5000 * 32);
    for (int i = 0; i < 5000; ++i) {
      text += QByteArray::number(s.diffraction(i, 0), 'f', 5) + ' ' +
              QByteArray::number(s.diffraction(i, 1), 'f', 3) + ' ' +
              QByteArray::number(std::sqrt(s.diffraction(i, 1)), 'f', 3) + '\n';
    }
    const QString path = w.dir.filePath(QString("scan_%1.xye").arg(f, 3, 10, QChar('0')));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    // Every list gets one element per file, which keeps them in step: element f of each belongs to
    // scan f.
    group.patterns << path;
    group.irf << "";
    group.fmt << "xys";
    group.res << "1";
    group.wavelength << std::array<double, 3>{1.54059, 1.54431, 0.5};
    group.radiation << "xrd";
    group.geometry << "brag";
    group.option_ilo << std::nullopt;
  }
  for (auto _ : state) {
    if (!w.ws->set_patterns({group})) state.SkipWithError("import failed");
  }
}
BENCHMARK(BM_Import200Files)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The contour image of 500 patterns of 5000 points, built and drawn.
void BM_Contour500x5000(benchmark::State& state) {
  app();
  std::vector<qx::DiffractionSignal> patterns;
  for (int k = 0; k < 500; ++k) patterns.push_back(synthetic(5000, k));
  qxgui::ContourGraph contour;
  contour.resize(900, 650);
  contour.show();
  for (auto _ : state) {
    contour.parse_data(patterns);
    // An immediate refresh paints inside the timed loop; a queued one would leave the painting to
    // the event loop.
    contour.plot()->replot(QCustomPlot::rpImmediateRefresh);
  }
}
BENCHMARK(BM_Contour500x5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

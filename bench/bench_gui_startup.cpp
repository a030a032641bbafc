// Start-up time of the application window: from process start, and from an existing application
// object, to the main window shown and idle (offscreen).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "qxgui/widgets/dialogs.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/app/mainwindow_startup.h"

namespace {

/// Seconds since this process started (Linux /proc; 10 ms resolution).
double seconds_since_process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: start time in clock ticks
  const double start = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream uptime_file("/proc/uptime");
  double uptime = 0;
  uptime_file >> uptime;
  return uptime - start;
}

void wait_until_idle() {
  QEventLoop loop;
  QTimer::singleShot(0, &loop, &QEventLoop::quit);
  loop.exec();
}

QApplication& application() {
  static int argc = 1;
  static char name[] = "bench_gui_startup";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qxgui::set_high_dpi_policy();
    auto* created = new QApplication(argc, argv);
    qxgui::apply_style_and_icon(*created, KALVENOR_BIN_DIR, qxgui::host_system());
    return created;
  }();
  return *app;
}

// Runs once: the whole start of this process (loading, application object, style sheet, window).
void BM_ProcessStartToWindowIdle(benchmark::State& state) {
  for (auto _ : state) {
    application();
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    qxgui::MainWindow window;
    wait_until_idle();
    state.counters["seconds_from_process_start"] = seconds_since_process_start();
  }
}
BENCHMARK(BM_ProcessStartToWindowIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

// Window construction, show and first idle with the application already running.
void BM_MainWindowShownAndIdle(benchmark::State& state) {
  application();
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  for (auto _ : state) {
    auto window = std::make_unique<qxgui::MainWindow>();
    wait_until_idle();
    state.PauseTiming();
    window.reset();
    wait_until_idle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainWindowShownAndIdle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

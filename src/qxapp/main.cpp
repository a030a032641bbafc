// KalvenorAPP entry point: high-DPI policy, application object, style sheet and icon, main window.
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "batch_mode.h"
#include "qxgui/app/appinfo.h"
#include "qxgui/app/installcheck.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/app/mainwindow_startup.h"

namespace {

int fail(const QString& text) {
  std::cerr << text.toStdString() << '\n';
  QMessageBox::critical(nullptr, "Critical", text);
  return 1;
}

// `--check-install`: starts the application as usual (style sheet, icon, main window), checks that
// every file it needs at run time is in place, and quits. Used after installing a package.
int check_install(QApplication& app) {
  const QString error =
      qxgui::apply_style_and_icon(app, QCoreApplication::applicationDirPath(), qxgui::host_system());
  // The data must lie beside this executable, not be found in a source tree by the fallback lookup.
  const std::filesystem::path executable_dir = QCoreApplication::applicationDirPath().toStdString();
  QStringList problems =
      qxgui::installation_problems(executable_dir, executable_dir / "resources", qxgui::host_system());
  if (!error.isEmpty() && problems.isEmpty()) problems << error;
  if (problems.isEmpty()) {
    try {
      qxgui::MainWindow window;
      QApplication::processEvents();
    } catch (const std::exception& e) {
      problems << QString::fromUtf8(e.what());
    }
  }
  for (const QString& problem : problems) std::cerr << problem.toStdString() << '\n';
  std::cout << qxgui::kAppName << ' ' << qxgui::kAppVersion << ": installation in "
            << QCoreApplication::applicationDirPath().toStdString()
            << (problems.isEmpty() ? " is complete\n" : " is incomplete\n");
  return problems.isEmpty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--batch") return qxapp::run_batch(argc, argv);
  if (first == "--version") {
    std::cout << qxgui::kAppName << ' ' << qxgui::kAppVersion << '\n';
    return 0;
  }
  qxgui::set_high_dpi_policy();
  QApplication app(argc, argv);
  if (first == "--check-install") return check_install(app);
  const QString error =
      qxgui::apply_style_and_icon(app, QCoreApplication::applicationDirPath(), qxgui::host_system());
  if (!error.isEmpty()) return fail(error);
  try {
    qxgui::MainWindow window(QCoreApplication::arguments().mid(1));
    return app.exec();
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
}

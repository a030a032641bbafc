// KalvenorAPP entry point: high-DPI policy, application object, style sheet and icon, main window.
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "batch_mode.h"
#include "qxgui/app/appinfo.h"
#include "qxgui/app/installcheck.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/app/mainwindow_startup.h"
#include "usage.h"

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

// The first argument that looks like a long option but is neither ours nor Qt's, checked before Qt sees
// the arguments so that a mistyped option is reported even without a display.
QString unknown_option(int argc, char** argv) {
  static const std::set<std::string> known = {"--database",
                                              "--check-install",
                                              "--platform",
                                              "--platformpluginpath",
                                              "--platformtheme",
                                              "--plugin",
                                              "--qwindowgeometry",
                                              "--geometry",
                                              "--qwindowtitle",
                                              "--title",
                                              "--qwindowicon",
                                              "--icon",
                                              "--reverse",
                                              "--session",
                                              "--style",
                                              "--stylesheet",
                                              "--widgetcount",
                                              "--display",
                                              "--name",
                                              "--dialogs",
                                              "--nograb",
                                              "--dograb",
                                              "--sync"};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--database") {
      ++i;
      continue;
    }
    if (a.rfind("--", 0) == 0 && !known.contains(a.substr(0, a.find('=')))) return QString::fromStdString(a);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  // Asking for help never needs a display, so it is answered before any Qt object exists.
  if (qxapp::is_help_option(first)) {
    std::cout << qxapp::help_text();
    return 0;
  }
  if (first == "--batch" && argc > 2 && qxapp::is_help_option(argv[2])) {
    std::cout << qxapp::help_text();
    return 0;
  }
  if (first == "--batch" && argc > 3 && qxapp::is_help_option(argv[3])) {
    const std::string line = qxapp::batch_usage_line(argv[2]);
    std::cout << (line.empty() ? qxapp::help_text() : line + '\n');
    return 0;
  }
  if (first == "--batch") return qxapp::run_batch(argc, argv);
  if (first == "--version") {
    std::cout << qxgui::kAppName << ' ' << qxgui::kAppVersion << '\n';
    return 0;
  }
  if (const QString unknown = unknown_option(argc, argv); !unknown.isEmpty()) {
    std::cerr << "kalvenorapp: unknown option " << unknown.toStdString() << "\n\n" << qxapp::help_text();
    return 2;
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

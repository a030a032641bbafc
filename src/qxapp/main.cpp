// KalvenorAPP entry point: high-DPI policy, application object, style sheet and icon, main window.
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <iostream>
#include <string>

#include "batch_search.h"
#include "qxgui/shell/appinfo.h"
#include "qxgui/shell/mainwindow.h"
#include "qxgui/shell/mainwindow_startup.h"

namespace {

int fail(const QString& text) {
  std::cerr << text.toStdString() << '\n';
  QMessageBox::critical(nullptr, "Critical", text);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--batch") return qxapp::run_batch(argc, argv);
  qxgui::set_high_dpi_policy();
  QApplication app(argc, argv);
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

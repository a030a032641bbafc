#include "qxgui/app/mainwindow_startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>

namespace qxgui {

void set_high_dpi_policy() {
  // Scaling for high-DPI screens is always on in Qt 6; only the rounding needs setting.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

QString apply_style_and_icon(QApplication& app, const QString& executable_dir, HostSystem system) {
  const QDir dir(executable_dir);
  QFile style(dir.filePath(kStyleSheetRelativePath));
  if (!style.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return "The style sheet " + style.fileName() + " is missing; the installation is incomplete.";
  }
  // The style sheet names its arrow images as "qxicons:<file>".
  QDir::setSearchPaths("qxicons", {dir.filePath("qxgui/icons")});
  app.setStyleSheet(QString::fromUtf8(style.readAll()));
  const QString icon = window_icon_relative_path(system);
  if (icon.isEmpty()) return kUnsupportedSystemText;
  app.setWindowIcon(QIcon(dir.filePath(icon)));
  return {};
}

}  // namespace qxgui

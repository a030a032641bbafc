// Saves a rendering of a widget when QXGUI_SHOT_DIR is set, so forms can be looked at after a test run.
#pragma once

#include <QDir>
#include <QWidget>

namespace qxgui_test {

inline void save_shot(QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("QXGUI_SHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  widget.ensurePolished();
  if (widget.layout()) widget.layout()->activate();
  if (widget.size() == QSize(640, 480) || widget.size().isEmpty()) widget.resize(widget.sizeHint());
  widget.grab().save(QDir(dir).filePath(name + ".png"));
}

}  // namespace qxgui_test

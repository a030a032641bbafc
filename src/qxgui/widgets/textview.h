// The read-only "File Text" window that shows a file's content ("Show File" in the explorer).
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace qxgui {

class TextView : public QWidget {
  Q_OBJECT

 public:
  explicit TextView(QWidget* parent = nullptr);

  /// Shows the content of `path` (as UTF-8, invalid bytes replaced); false if it cannot be read.
  bool show_file(const QString& path);
  QString text() const;

 private:
  QPlainTextEdit* view_;
};

}  // namespace qxgui

/*
 * Shows a file's text, unwrapped and fixed-width, in a window of its own even when it has a
 * parent.
 */
#include "qxgui/widgets/textview.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qxgui {

TextView::TextView(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("textView");
  setWindowTitle("File Text");
  view_ = new QPlainTextEdit(this);
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font("Courier");
  font.setStyleHint(QFont::Monospace);
  view_->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  resize(700, 500);
}

bool TextView::show_file(const QString& path) {
  QFile file(path);
  // On failure the view is left untouched, so the previously shown text remains; on success the
  // whole file is read into memory.
  if (!file.open(QIODevice::ReadOnly)) return false;
  view_->setPlainText(QString::fromUtf8(file.readAll()));
  return true;
}

QString TextView::text() const { return view_->toPlainText(); }

}  // namespace qxgui

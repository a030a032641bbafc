/*
 * Shows program output in a read-only text view and offers buttons to clear it and to ask for a
 * kill. Text enters through append, which prompt and reset also use. Growth of the text changes
 * the scroll bar's range, and that signal, not append, moves the view to the end. The kill button
 * only emits a signal and starts disabled, so whoever tracks the runs has to enable it and act on
 * it.
 */
#include "qxgui/app/terminal.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace qxgui {

// Asking for a family does not guarantee a fixed pitch, so the font that Qt really resolves is
// checked through QFontInfo. If no installed family is fixed-pitch, the first choice is returned
// unchanged.
QFont terminal_font() {
  QFont font;
  if (QFontDatabase::families().contains("Consolas")) {
    font = QFont("Consolas");
  } else {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  }
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(12);
  // Some font sets map the generic fixed font to a proportional family; take a real one then.
  if (!QFontInfo(font).fixedPitch()) {
    for (const QString& family : QFontDatabase::families()) {
      if (QFontDatabase::isFixedPitch(family)) {
        font.setFamily(family);
        break;
      }
    }
  }
  return font;
}

Terminal::Terminal(QWidget* parent) : QWidget(parent) {
  setObjectName("terminal");
  view_ = new QPlainTextEdit(this);
  view_->setObjectName("terminalView");
  view_->setReadOnly(true);
  view_->setFont(terminal_font());
  view_->setStyleSheet("QPlainTextEdit { background-color: rgb(0, 0, 0); color: rgb(0, 255, 0); }");

  QFont button_font = font();
  button_font.setPointSize(10);
  kill_ = new QPushButton("Kill ", this);
  kill_->setObjectName("button_kill");
  kill_->setFont(button_font);
  kill_->setEnabled(false);
  clear_ = new QPushButton("Clear", this);
  clear_->setObjectName("button_clear");
  clear_->setFont(button_font);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(kill_);
  buttons->addWidget(clear_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(view_, 1);
  layout->addLayout(buttons);

  // The range changes only after the document has been laid out, so the maximum read in
  // scroll_to_end already counts the new lines.
  connect(view_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &Terminal::scroll_to_end);
  connect(clear_, &QPushButton::clicked, this, &Terminal::reset);
  connect(kill_, &QPushButton::clicked, this, &Terminal::kill_requested);
  // Comes last because it writes to view_; a new terminal thus starts with the banner and the
  // prompt.
  reset();
}

void Terminal::append(const QString& text) {
  // A separate cursor on the document is used, so text lands at the end wherever the user has
  // clicked. The read-only flag blocks typing but not this.
  QTextCursor cursor(view_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
}

void Terminal::prompt() { append(kPrompt); }

void Terminal::reset() {
  view_->clear();
  append(kBanner);
  prompt();
}

QString Terminal::text() const { return view_->toPlainText(); }

void Terminal::scroll_to_end() {
  auto* bar = view_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace qxgui

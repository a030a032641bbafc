// The console panel in which long-running work and every engine run report.
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace qxgui {

/// Read-only green-on-black text view with the buttons "Kill " and "Clear" below it at the right.
class Terminal : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kBanner = "### Terminal for displaying the standard output ###";
  static constexpr const char* kPrompt = "\n>>> ";

  explicit Terminal(QWidget* parent = nullptr);

  /// Inserts `text` unchanged at the end (no line break is added).
  void append(const QString& text);
  /// Appends the prompt "\n>>> ".
  void prompt();
  /// Clears the view, writes the banner and the prompt.
  void reset();

  QString text() const;
  QPlainTextEdit* view() const { return view_; }
  QPushButton* kill_button() const { return kill_; }
  QPushButton* clear_button() const { return clear_; }

 signals:
  /// "Kill " was pressed.
  void kill_requested();

 private:
  void scroll_to_end();

  QPlainTextEdit* view_;
  QPushButton* kill_;
  QPushButton* clear_;
};

/// "Consolas" when the system has it, else the system's fixed-width font; 12 points.
QFont terminal_font();

}  // namespace qxgui

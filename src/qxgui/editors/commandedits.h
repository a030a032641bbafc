// Editors of the control file's free-text command lines: the phase command block and the global
// VARY/FIX lines, with a highlighter for lines the engine would not recognise and word completion.
#pragma once

#include <QCompleter>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextEdit>

namespace qxgui {

/// Command words of a phase block, in completion order.
const QStringList& phase_command_keywords();
/// Parameter words offered after VARY, FIX, PEQU_pat and PEQU_pha in a phase block.
const QStringList& phase_parameter_words();
/// Parameter words offered after the keyword of a global VARY/FIX line.
const QStringList& global_parameter_words();

/// Marks whole lines: black when they start with a known command word, red italics otherwise.
class CustomHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  explicit CustomHighlighter(QTextDocument* document);
  /// True when `line` starts (after blanks) with a known command word.
  static bool known_command(const QString& line);

 protected:
  void highlightBlock(const QString& text) override;
};

/// Multi-line phase command editor with keyword and parameter completion.
class CommandsTextEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit CommandsTextEdit(QWidget* parent = nullptr);

  QCompleter* completer() const { return completer_; }
  CustomHighlighter* highlighter() const { return highlighter_; }
  /// Replaces the word before the cursor by `word`.
  void insert_completion(const QString& word);
  /// Recomputes the list and prefix of the completer from the text before the cursor.
  void update_completion();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void offer(const QStringList& words, const QString& prefix);

  CustomHighlighter* highlighter_;
  QCompleter* completer_;
};

/// One-line global command editor (VARY or FIX) with completion of its keyword and parameter words.
class CommandLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CommandLineEdit(const QStringList& keywords, QWidget* parent = nullptr);

  QCompleter* completer() const { return completer_; }
  /// Replaces the text from the last blank before the cursor up to the cursor by `word`.
  void insert_completion(const QString& word);
  /// Chooses the list and prefix from the text and shows the popup (or hides it).
  void show_completer(bool force_show_all = false);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QStringList keywords_;
  QCompleter* completer_;
};

}  // namespace qxgui

// Command editors of the manual parameter editor.
#include "qxgui/editors/commandedits.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextCharFormat>
#include <algorithm>

namespace qxgui {

// Drives a QCompleter by hand for two editors and colours the lines of one of them. After a key,
// focus or mouse event an editor reads its text, picks a word list, sets list and prefix, and
// leaves it to show_popup to open the popup or hide it. A word is accepted either through the
// completer's activated signal or through chosen_word, which the key handlers ask before the base
// class sees the key. The highlighter shares no state with completion: it judges a line by its own
// pattern.
const QStringList& phase_command_keywords() {
  static const QStringList words = {"DLIM",      "VARY",    "FIX",     "FIX_SPC", "PEQU_pat", "PEQU_pha",
                                    "SAME_Biso", "LAYER_A", "LAYER_B", "LAYER_C", "FILE_HKL", "EQUAL"};
  return words;
}

const QStringList& phase_parameter_words() {
  static const QStringList words = {"scale", "x",    "y",  "z",  "xyz", "biso", "bov",
                                    "occ",   "cell", "uu", "xx", "yy",  "gsz"};
  return words;
}

const QStringList& global_parameter_words() {
  static const QStringList words = {"Scale_Factors", "Cells",  "Boveralls", "Ysize", "Gsize",    "Xstrain",
                                    "Ustrain",       "backgd", "add_back",  "back_", "Microabs", "zero",
                                    "sycos",         "sysin",  "P0",        "Cp",    "Tau"};
  return words;
}

namespace {

// The widget owns both the model and the completer. It is attached with setWidget, not with
// QLineEdit's own setCompleter, so that the editors decide which part of the text is the prefix
// and when the popup opens.
QCompleter* make_completer(const QStringList& words, QWidget* widget) {
  auto* completer = new QCompleter(new QStringListModel(words, widget), widget);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setWidget(widget);
  return completer;
}

void set_words(QCompleter* completer, const QStringList& words) {
  // The cast relies on make_completer, which gives the completer a QStringListModel.
  auto* model = static_cast<QStringListModel*>(completer->model());
  // Setting the list resets the model and with it the popup's selected row, so an unchanged list
  // is left alone.
  if (model->stringList() != words) model->setStringList(words);
}

/// Shows the popup at `cursor`, wide enough for its longest word and its scroll bar; a word typed out
/// in full needs no list.
void show_popup(QCompleter* completer, QRect cursor) {
  QAbstractItemView* popup = completer->popup();
  const QString prefix = completer->completionPrefix();
  // With prefix "VARY" the single match equals the text and the list closes. "FIX" still matches
  // FIX_SPC too, so its list stays. The comparison is case-sensitive although matching is not:
  // "vary" keeps the list open.
  if (!prefix.isEmpty() && completer->completionCount() == 1 && completer->currentCompletion() == prefix) {
    popup->hide();
    return;
  }
  // Widths from the words themselves: the popup's own size hint lags behind a list just changed.
  const QAbstractItemModel* listed = completer->completionModel();
  const QFontMetrics metrics(popup->font());
  int widest = 0;
  for (int row = 0; row < listed->rowCount(); ++row)
    widest = std::max(widest, metrics.horizontalAdvance(listed->index(row, 0).data().toString()));
  // The popup takes its width from the rectangle given to complete(), so the cursor rectangle is
  // widened instead of the popup.
  cursor.setWidth(widest + 24 + popup->verticalScrollBar()->sizeHint().width());
  completer->complete(cursor);
}

/// The word Return, Enter or Tab takes while the list shows: the row the user moved to, else the
/// first completion of the word being typed. Empty when the key is not for the list. (Tab reaches
/// only the phase editor; in a line it moves the focus, as in any form.)
QString chosen_word(QCompleter* completer, const QKeyEvent* event) {
  const QAbstractItemView* popup = completer->popup();
  const int key = event->key();
  if (!popup->isVisible() || (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Tab)) return {};
  // A row picked with the arrow keys or mouse wins over the typed prefix.
  if (popup->currentIndex().isValid()) return popup->currentIndex().data().toString();
  // Without a prefix the list shows each word it holds, and taking the first would turn a plain
  // Return into an unwanted insertion. setCurrentRow(0) fails when nothing matches.
  if (completer->completionPrefix().isEmpty() || !completer->setCurrentRow(0)) return {};
  return completer->currentCompletion();
}

// Exact, case-sensitive test; FIX_SPC and the other keywords take no words from the parameter
// list.
bool takes_parameters(const QString& word) {
  return word == "VARY" || word == "FIX" || word == "PEQU_pat" || word == "PEQU_pha";
}

}  // namespace

// ---- highlighter ------------------------------------------------------------------------------------

CustomHighlighter::CustomHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

// The pattern repeats the words of phase_command_keywords(), so a new keyword has to go into both.
// The closing \b makes "VARYx" unknown, and since an underscore counts as a word character,
// "FIX_SPC" matches as itself and not as FIX. Case matters.
bool CustomHighlighter::known_command(const QString& line) {
  static const QRegularExpression pattern(
      "^\\s*(VARY|FIX|FIX_SPC|PEQU_pat|PEQU_pha|SAME_Biso|LAYER_A|LAYER_B|LAYER_C|FILE_HKL|EQUAL|DLIM)\\b");
  return pattern.match(line).hasMatch();
}

// Called by Qt for one text block at a time. An empty line takes the red branch, but with length 0
// nothing is coloured.
void CustomHighlighter::highlightBlock(const QString& text) {
  QTextCharFormat format;
  if (known_command(text)) {
    format.setForeground(Qt::black);
  } else {
    format.setForeground(Qt::red);
    format.setFontItalic(true);
  }
  setFormat(0, static_cast<int>(text.size()), format);
}

// ---- phase command editor ---------------------------------------------------------------------------

CommandsTextEdit::CommandsTextEdit(QWidget* parent)
    : QTextEdit(parent),
      highlighter_(new CustomHighlighter(document())),
      completer_(make_completer(phase_command_keywords(), this)) {
  // Pasted text loses its formatting, so the colours come from the highlighter.
  setAcceptRichText(false);
  connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
          &CommandsTextEdit::insert_completion);
}

// Only the part of the word before the cursor is replaced. With "VARY xy" and the cursor at the
// end, start goes from 7 back to 5, two characters are selected, and "xyz" takes their place.
void CommandsTextEdit::insert_completion(const QString& word) {
  QTextCursor cursor = textCursor();
  const QString before = cursor.block().text().left(cursor.positionInBlock());
  int start = static_cast<int>(before.size());
  while (start > 0 && !before.at(start - 1).isSpace()) --start;
  cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, static_cast<int>(before.size()) - start);
  cursor.insertText(word);
  setTextCursor(cursor);
  update_completion();
}

// The list goes in before the prefix, because show_popup measures and counts the matches of that
// prefix in the current list.
void CommandsTextEdit::offer(const QStringList& words, const QString& prefix) {
  set_words(completer_, words);
  completer_->setCompletionPrefix(prefix);
  show_popup(completer_, cursorRect());
}

// Only the text left of the cursor on its line decides. The first word selects the kind of list; a
// trailing blank means a new word begins, so the prefix is then empty.
void CommandsTextEdit::update_completion() {
  const QTextCursor cursor = textCursor();
  const QString before = cursor.block().text().left(cursor.positionInBlock());
  const QStringList parts = before.trimmed().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
  if (parts.isEmpty()) return offer(phase_command_keywords(), {});
  const bool ends_with_space = !before.isEmpty() && before.back().isSpace();
  const QString first = parts.first();
  const QString current = ends_with_space ? QString() : parts.last();
  const QStringList& keywords = phase_command_keywords();
  if (takes_parameters(first)) {
    if (parts.size() > 1 || ends_with_space) return offer(phase_parameter_words(), current);
    // Only the keyword itself is typed here, so `current` equals `first`. "VARY" passes the
    // upper-case test and goes to offer(); "PEQU_pat" becomes "PEQU_PAT", fails it, and the popup
    // closes.
    if (first.startsWith(current.toUpper())) return offer(keywords, current);
    return completer_->popup()->hide();
  }
  if (keywords.contains(first)) {
    if (parts.size() == 1 && first.startsWith(current.toUpper())) return offer(keywords, current);
    return completer_->popup()->hide();
  }
  // An unfinished or unknown first word ends here: "VA" narrows the keywords to VARY.
  offer(keywords, current);
}

void CommandsTextEdit::keyPressEvent(QKeyEvent* event) {
  // The list gets the key first. An accepted Return never reaches QTextEdit, which would otherwise
  // split the line.
  if (const QString word = chosen_word(completer_, event); !word.isEmpty()) {
    completer_->popup()->hide();
    insert_completion(word);
    event->accept();
    return;
  }
  // The base class runs first so that the new character is in the text when the list is
  // recomputed. Arrow keys carry no text and leave the list as it is.
  QTextEdit::keyPressEvent(event);
  const int key = event->key();
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter ||
      key == Qt::Key_Space || !event->text().isEmpty()) {
    update_completion();
  }
}

void CommandsTextEdit::focusInEvent(QFocusEvent* event) {
  QTextEdit::focusInEvent(event);
  update_completion();
}

void CommandsTextEdit::mousePressEvent(QMouseEvent* event) {
  // The base class moves the cursor to the click; the list must be worked out from that new place.
  QTextEdit::mousePressEvent(event);
  update_completion();
}

// ---- global command line ----------------------------------------------------------------------------

CommandLineEdit::CommandLineEdit(const QStringList& keywords, QWidget* parent)
    : QLineEdit(parent), keywords_(keywords), completer_(make_completer(keywords, this)) {
  connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
          &CommandLineEdit::insert_completion);
  // User edits only: filling the line from the control file must not pop the list up.
  connect(this, &QLineEdit::textEdited, this, [this] { show_completer(); });
}

// Without a blank before the cursor lastIndexOf gives -1, so start is 0 and the keyword is
// replaced. In "VARY Sc" with the cursor at 7 the blank is at 4, start is 5, and the line becomes
// "VARY Scale_Factors".
void CommandLineEdit::insert_completion(const QString& word) {
  const QString current = text();
  const int cursor = cursorPosition();
  const int space = static_cast<int>(current.left(cursor).lastIndexOf(' '));
  const int start = space + 1;
  const QSignalBlocker blocker(this);
  setText(current.left(start) + word + current.mid(cursor));
  setCursorPosition(start + static_cast<int>(word.size()));
  completer_->popup()->hide();
}

// Unlike the phase editor, this looks at the whole line and not just the text before the cursor.
// "VAR" gets the keywords, "VARY " and "VARY ze" get the parameter words, and a line of several
// words with an unknown first word hides the list.
void CommandLineEdit::show_completer(bool force_show_all) {
  const QString current = text();
  const QStringList parts = current.trimmed().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
  QStringList words;
  if (parts.isEmpty()) {
    words = keywords_;
  } else if (keywords_.contains(parts.first()) && (parts.size() > 1 || current.endsWith(' '))) {
    words = global_parameter_words();
  } else if (parts.size() == 1 && !current.endsWith(' ')) {
    words = keywords_;
  } else {
    completer_->popup()->hide();
    return;
  }
  // When forced, the prefix is dropped, so "VARY ze" lists each parameter word. chosen_word then
  // takes nothing on Return until the user moves to a row.
  const QString prefix =
      (force_show_all || current.endsWith(' ') || parts.isEmpty()) ? QString() : parts.last();
  set_words(completer_, words);
  completer_->setCompletionPrefix(prefix);
  show_popup(completer_, cursorRect());
}

void CommandLineEdit::keyPressEvent(QKeyEvent* event) {
  if (const QString word = chosen_word(completer_, event); !word.isEmpty()) {
    insert_completion(word);
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
  // Cursor keys emit no textEdited, so the list is refreshed here as well.
  show_completer();
}

void CommandLineEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  show_completer(true);
}

void CommandLineEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  show_completer(true);
}

}  // namespace qxgui

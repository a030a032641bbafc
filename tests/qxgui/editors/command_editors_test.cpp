// Command editors: line highlighting and word completion.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QStringListModel>
#include <QTest>
#include <QTextBlock>

#include "qt_app.h"
#include "qxgui/editors/commandedits.h"

namespace {

using qxgui::CommandLineEdit;
using qxgui::CommandsTextEdit;
using qxgui::CustomHighlighter;

// Steps through the completer's matches until setCurrentRow refuses a row past the end. The
// completer's current row is moved along the way.
QStringList offered(QCompleter* completer) {
  QStringList words;
  for (int i = 0; completer->setCurrentRow(i); ++i) words << completer->currentCompletion();
  return words;
}

// The cases show that leading blanks are ignored, case matters, and the first word must match as a
// whole: VARYING is not taken for VARY. An empty line does not count as a command either.
TEST(CommandEditors, LinesOutsideTheCommandWordsAreMarked) {
  const struct {
    const char* line;
    bool known;
  } cases[] = {{"  VARY xyz", true},  {"vary xyz", false},  {"! VARY xyz", false},  {"", false},
               {"FIX_SPC Fe1", true}, {"VARYING x", false}, {"PEQU_pha 1 2", true}, {"DLIM 0.1", true},
               {"SCALE", false},      {"EQUAL a b", true}};
  for (const auto& c : cases) EXPECT_EQ(CustomHighlighter::known_command(c.line), c.known) << c.line;

  // Qt needs the application object before the first widget is made; the static check above works
  // without it.
  qxgui_test::app();
  CommandsTextEdit edit;
  edit.setPlainText("VARY x\nvary x");
  // Highlights both lines at once, because the formats are read from the block layouts without
  // running the event loop first.
  edit.highlighter()->rehighlight();
  const auto formats = [&](int block) {
    return edit.document()->findBlockByNumber(block).layout()->formats();
  };
  // Stops before first(), which must not be called on an empty list.
  ASSERT_FALSE(formats(0).isEmpty());
  EXPECT_EQ(formats(0).first().format.foreground().color(), QColor(Qt::black));
  ASSERT_FALSE(formats(1).isEmpty());
  EXPECT_EQ(formats(1).first().format.foreground().color(), QColor(Qt::red));
  EXPECT_TRUE(formats(1).first().format.fontItalic());
}

// What is offered depends on the word before the cursor: parameters after VARY, command keywords
// after SAME_Biso or at the start of a line.
TEST(CommandEditors, PhaseEditorOffersParametersAfterTheirKeywords) {
  qxgui_test::app();
  CommandsTextEdit edit;
  edit.show();
  edit.setFocus();
  QTest::keyClicks(&edit, "VARY ");
  EXPECT_EQ(offered(edit.completer()), qxgui::phase_parameter_words());
  QTest::keyClicks(&edit, "x");
  EXPECT_EQ(offered(edit.completer()), (QStringList{"x", "xyz", "xx"}));
  // The completion replaces the typed "x"; adding it after the cursor would give "xxyz".
  edit.insert_completion("xyz");
  EXPECT_EQ(edit.toPlainText(), "VARY xyz");

  edit.clear();
  QTest::keyClicks(&edit, "SAME_Biso ");
  EXPECT_EQ(offered(edit.completer()), qxgui::phase_command_keywords());
  edit.clear();
  // Completion ignores case, unlike the line check, so lower-case "pe" finds the PEQU words, and
  // inserting one also corrects the case.
  QTest::keyClicks(&edit, "pe");
  EXPECT_EQ(offered(edit.completer()), (QStringList{"PEQU_pat", "PEQU_pha"}));
  edit.insert_completion("PEQU_pat");
  EXPECT_EQ(edit.toPlainText(), "PEQU_pat");
}

// The line editor is given its own keyword and offers it while the line is empty. Once the keyword
// and a blank are typed, the global parameter words take over.
TEST(CommandEditors, GlobalLineOffersItsKeywordThenGlobalWords) {
  qxgui_test::app();
  CommandLineEdit line({"FIX"});
  line.show();
  line.show_completer(true);
  EXPECT_EQ(offered(line.completer()), QStringList{"FIX"});
  QTest::keyClicks(&line, "FIX ");
  EXPECT_EQ(offered(line.completer()), qxgui::global_parameter_words());
  QTest::keyClicks(&line, "Sc");
  EXPECT_EQ(offered(line.completer()), QStringList{"Scale_Factors"});
  line.insert_completion("Scale_Factors");
  EXPECT_EQ(line.text(), "FIX Scale_Factors");
  // The cursor must end up behind the inserted word so that typing can go on from there.
  EXPECT_EQ(line.cursorPosition(), line.text().size());
}

// The key is sent to the popup while the list is open and to the editor itself once there is
// nothing left to complete.
TEST(CommandEditors, ReturnTakesTheFirstWordOfTheListWhileTyping) {
  qxgui_test::app();
  CommandLineEdit line({"VARY"});
  line.show();
  line.setFocus();
  QTest::keyClicks(&line, "VARY Sc");
  ASSERT_TRUE(line.completer()->popup()->isVisible());
  QTest::keyClick(line.completer()->popup(), Qt::Key_Return);
  EXPECT_EQ(line.text(), "VARY Scale_Factors");
  // Completion works again for each further word on the line: " zer" becomes zero and " Cel"
  // becomes Cells, the latter with the keypad's Enter key.
  QTest::keyClicks(&line, " zer");
  QTest::keyClick(line.completer()->popup(), Qt::Key_Return);
  QTest::keyClicks(&line, " Cel");
  QTest::keyClick(line.completer()->popup(), Qt::Key_Enter);
  EXPECT_EQ(line.text(), "VARY Scale_Factors zero Cells");

  CommandsTextEdit edit;
  edit.show();
  edit.setFocus();
  QTest::keyClicks(&edit, "VARY xy");
  ASSERT_TRUE(edit.completer()->popup()->isVisible());
  // In the text editor Tab takes the first word as well, here xyz for "xy".
  QTest::keyClick(edit.completer()->popup(), Qt::Key_Tab);
  EXPECT_EQ(edit.toPlainText(), "VARY xyz");
  // A word typed out in full, or a blank line, lets Return start the next line.
  edit.clear();
  // VARY is already complete, so the first Return ends the line, and the second, on the blank
  // line, adds another. The text then holds two line breaks and no inserted word.
  QTest::keyClicks(&edit, "VARY");
  QTest::keyClick(&edit, Qt::Key_Return);
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(edit.toPlainText(), "VARY\n\n");
}

}  // namespace

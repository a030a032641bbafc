/*
 * Checks the terminal widget on its own: its text, its two buttons, its scrolling and its font.
 * The tests feed it through append() and prompt() and read the result from text() or the view,
 * with the banner and first prompt as the common starting text.
 */
#include "qxgui/app/terminal.h"

#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "qt_app.h"

namespace {

const QString kStart = QString(qxgui::Terminal::kBanner) + "\n>>> ";

TEST(Terminal, StartsWithBannerAndPromptAndAppendsTextUnchanged) {
  qxgui_test::app();
  qxgui::Terminal terminal;
  EXPECT_EQ(terminal.text(), kStart);
  terminal.append("line one");
  terminal.append(" same line\n");
  terminal.prompt();
  // append() adds no line break, while prompt() begins with one, hence the empty line before the
  // new prompt.
  EXPECT_EQ(terminal.text(), kStart + "line one same line\n\n>>> ");
  EXPECT_TRUE(terminal.view()->isReadOnly());
  EXPECT_FALSE(terminal.kill_button()->isEnabled());
  EXPECT_EQ(terminal.kill_button()->text(), "Kill ");
}

TEST(Terminal, ClearResetsAndKillIsReported) {
  qxgui_test::app();
  qxgui::Terminal terminal;
  terminal.append("something");
  terminal.clear_button()->click();
  // Clearing goes back to the banner and prompt, not to an empty view.
  EXPECT_EQ(terminal.text(), kStart);

  int kills = 0;
  QObject::connect(&terminal, &qxgui::Terminal::kill_requested, [&] { ++kills; });
  // The button starts disabled and would ignore the click.
  terminal.kill_button()->setEnabled(true);
  terminal.kill_button()->click();
  EXPECT_EQ(kills, 1);
}

TEST(Terminal, FollowsTheEndAsTextGrows) {
  qxgui_test::app();
  qxgui::Terminal terminal;
  // Kept small so that 200 lines cannot fit and the view has to scroll.
  terminal.resize(300, 150);
  terminal.show();
  for (int i = 0; i < 200; ++i) terminal.append(QString("line %1\n").arg(i));
  QCoreApplication::processEvents();
  auto* bar = terminal.view()->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(Terminal, UsesAMonospaceFontOfTwelvePoints) {
  qxgui_test::app();
  const QFont font = qxgui::terminal_font();
  EXPECT_EQ(font.pointSize(), 12);
  bool any_fixed_family = false;
  for (const QString& family : QFontDatabase::families()) {
    any_fixed_family = any_fixed_family || QFontDatabase::isFixedPitch(family);
  }
  // A machine without any fixed-pitch family can only get the generic hint.
  if (any_fixed_family) {
    EXPECT_TRUE(QFontInfo(font).fixedPitch()) << font.family().toStdString();
  }
  EXPECT_EQ(font.styleHint(), QFont::Monospace);
}

}  // namespace

/*
 * Checks that the dialog helpers, run under a script, take queued answers instead of waiting for a
 * user and log what they would have shown. A test opens a ScopedScriptedDialogs, queues answers,
 * calls the helpers, then reads the log. The most recently opened scope receives the calls until
 * it ends.
 */
#include "qxgui/widgets/dialogs.h"

#include <gtest/gtest.h>

#include "qt_app.h"

namespace {

using qxgui::DialogKind;
using qxgui::MessageIcon;

TEST(Dialogs, ScriptRecordsTextsAndAnswersInOrder) {
  qxgui_test::app();
  qxgui::ScopedScriptedDialogs script;
  script->answer(QMessageBox::Cancel);
  script->answer(QMessageBox::Ok);
  script->answer_path("/tmp/a.qxapp");

  // Buttons and paths are matched by kind: the save dialog gets the path although Ok was queued
  // before it and is still waiting for the critical box.
  EXPECT_EQ(qxgui::warning(nullptr, "Warning", "first", QMessageBox::Ok | QMessageBox::Cancel),
            QMessageBox::Cancel);
  EXPECT_EQ(qxgui::save_file_name(nullptr, "Save QXAPP file", {}, "QXAPP files (*.qxapp)"), "/tmp/a.qxapp");
  EXPECT_EQ(qxgui::critical(nullptr, "Critical", "second"), QMessageBox::Ok);

  ASSERT_EQ(script->shown().size(), 3u);
  EXPECT_EQ(script->shown()[0].icon, MessageIcon::Warning);
  EXPECT_EQ(script->shown()[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(script->shown()[1].kind, DialogKind::SaveFile);
  EXPECT_EQ(script->shown()[1].filter, "QXAPP files (*.qxapp)");
  EXPECT_EQ(script->message_texts(), (QStringList{"first", "second"}));
  EXPECT_EQ(script->pending(), 0u);
}

TEST(Dialogs, EmptyScriptDismissesAndCancels) {
  qxgui_test::app();
  qxgui::ScopedScriptedDialogs script;
  // NoButton tells a dismissal apart from a real button answer.
  EXPECT_EQ(qxgui::question(nullptr, "Close", "save?"), QMessageBox::NoButton);
  EXPECT_TRUE(qxgui::open_file_name(nullptr, "Open").isEmpty());
  EXPECT_TRUE(qxgui::existing_directories(nullptr, "Choose Directories").isEmpty());
  EXPECT_EQ(script->shown().size(), 3u);
}

TEST(Dialogs, SingleChoiceDialogsReturnOnePathAndScopesNest) {
  qxgui_test::app();
  qxgui::ScopedScriptedDialogs outer;
  outer->answer_paths({"/a", "/b"});
  {
    qxgui::ScopedScriptedDialogs inner;
    inner->answer_paths({"/c", "/d"});
    EXPECT_EQ(qxgui::existing_directories(nullptr, "Choose Directories"), (QStringList{"/c", "/d"}));
  }
  // Only the first of the two queued paths comes back, and the call made under the inner scope is
  // not in the outer log.
  EXPECT_EQ(qxgui::existing_directory(nullptr, "Select Project Folder"), "/a");
  EXPECT_EQ(outer->shown().size(), 1u);
}

}  // namespace

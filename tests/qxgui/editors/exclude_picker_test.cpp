// Excluded-regions editor and the control-file picker.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTemporaryDir>

#include "qt_app.h"
#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/editors/pcrdialog.h"
#include "qxgui/widgets/dialogs.h"

namespace {

using qxgui::ExcludeTabWidget;
using qxgui::PcrDialog;

// Reads the visible list from top to bottom, so tests can compare it with the stored regions.
QStringList lines(const ExcludeTabWidget& w) {
  QStringList out;
  for (int i = 0; i < w.ranges_view->count(); ++i) out << w.ranges_view->item(i)->text();
  return out;
}

TEST(ExcludedRegions, NavigationFollowsThePositionCount) {
  qxgui_test::app();
  ExcludeTabWidget w;
  // The position count must be set before init_widget(), which creates one region list per
  // position.
  w.max_patt = 3;
  w.init_widget();
  EXPECT_EQ(w.regions.size(), 3u);
  EXPECT_FALSE(w.back_button->isEnabled());
  EXPECT_TRUE(w.next_button->isEnabled());
  w.next_button->click();
  EXPECT_TRUE(w.back_button->isEnabled());
  EXPECT_TRUE(w.next_button->isEnabled());
  // Positions count from 0, so with three of them the second click reaches the last one, 2, and
  // there is nowhere further to go.
  w.next_button->click();
  EXPECT_EQ(w.patt_num->text(), "2");
  EXPECT_FALSE(w.next_button->isEnabled());

  ExcludeTabWidget one;
  one.max_patt = 1;
  one.init_widget();
  EXPECT_FALSE(one.back_button->isEnabled());
  EXPECT_FALSE(one.next_button->isEnabled());
}

TEST(ExcludedRegions, AddingAndRemovingKeepListAndRegionsInStep) {
  qxgui_test::app();
  ExcludeTabWidget w;
  w.max_patt = 2;
  w.init_widget();
  // Regions go to the position named in this field, here the second of two, which is why the
  // checks look at regions[1].
  w.patt_num->setText("1");
  // A decimal comma is accepted and stored as a point, so "10,5" becomes 10.5. The pair with "x"
  // is refused as a whole and adds neither a line nor a region.
  for (const auto& [low, high] : {std::pair{"10,5", "12"}, std::pair{"20", "21"}, std::pair{"x", "3"}}) {
    w.range_min->setText(low);
    w.range_max->setText(high);
    w.add_region();
  }
  EXPECT_EQ(lines(w), (QStringList{"PATT: 1 Excluded Region #1 ==> Min: 10.5 --- Max: 12",
                                   "PATT: 1 Excluded Region #2 ==> Min: 20 --- Max: 21"}));
  EXPECT_EQ(w.regions[1], (std::vector<ExcludeTabWidget::Region>{{10.5, 12.0}, {20.0, 21.0}}));

  // Taking out the first line drops its own region; the other line is renumbered.
  w.ranges_view->item(0)->setSelected(true);
  w.remove_selected();
  EXPECT_EQ(lines(w), QStringList{"PATT: 1 Excluded Region #1 ==> Min: 20 --- Max: 21"});
  EXPECT_EQ(w.regions[1], (std::vector<ExcludeTabWidget::Region>{{20.0, 21.0}}));
  // Works without a selection and must empty both the list and the stored regions.
  w.remove_last();
  EXPECT_TRUE(lines(w).isEmpty());
  EXPECT_TRUE(w.regions[1].empty());

  // The map is keyed by position, and the list then shows position 0 although 1 was in use before.
  // Loaded numbers are formatted from doubles, so 10 reads "10.0", while a typed "12" stayed "12".
  w.load_regions({{0, {{10.0, 11.25}}}});
  EXPECT_EQ(lines(w), QStringList{"PATT: 0 Excluded Region #1 ==> Min: 10.0 --- Max: 11.25"});
  EXPECT_EQ(w.position_rows(0), (std::vector<std::vector<double>>{{10.0, 11.25}}));
}

/// Runs "Add Files" with the given candidates on a dialog of `entries` and returns the paths given.
QStringList hand_out(int entries, const QStringList& candidates, qxgui::ScriptedDialogs& script,
                     const QList<int>& selected = {}) {
  QStringList names;
  for (int i = 0; i < entries; ++i) names << "e" + QString::number(i);
  PcrDialog dialog(names);
  dialog.pcr_combo->addItems(candidates);
  // The Rows flag extends each selection to the whole row. With no rows given, the files are
  // handed out to all entries.
  for (int row : selected)
    dialog.table_files->selectionModel()->select(dialog.table_files->model()->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  dialog.add_files();
  QStringList given;
  // Read while the dialog still exists; an entry that was given nothing yields an empty string.
  for (int i = 0; i < entries; ++i) given << dialog.path_of(i);
  (void)script;
  return given;
}

TEST(PcrPicker, AddFilesHandsCandidatesOutInTurn) {
  qxgui_test::app();
  const QString warning =
      "The amount of .pcr that will be read is different from the amount of loadedpatterns. Continue with "
      "this job?";
  struct Case {
    int entries;
    QStringList candidates;
    // NoButton means that no question is expected and no answer is queued.
    QMessageBox::StandardButton answer;
    QStringList given;
    bool warned;
  };
  // Candidates are reused from the start when they run out, so entry i gets candidate i modulo
  // their number: four entries and two files give a, b, a, b. Cancel leaves all paths empty, and
  // an empty candidate list assigns nothing and asks nothing.
  const Case cases[] = {
      {3, {"a", "b"}, QMessageBox::NoButton, {"a", "b", "a"}, false},
      {4, {"a", "b"}, QMessageBox::Ok, {"a", "b", "a", "b"}, true},
      {4, {"a", "b"}, QMessageBox::Cancel, {"", "", "", ""}, true},
      {1, {"a", "b"}, QMessageBox::Ok, {"a"}, true},
      {2, {}, QMessageBox::NoButton, {"", ""}, false},
  };
  for (const Case& c : cases) {
    qxgui::ScopedScriptedDialogs script;
    if (c.answer != QMessageBox::NoButton) script->answer(c.answer);
    EXPECT_EQ(hand_out(c.entries, c.candidates, *script), c.given);
    EXPECT_EQ(script->message_texts(), c.warned ? QStringList{warning} : QStringList{});
  }
}

TEST(PcrPicker, SelectedRowsTakeOnePathEachOrNothing) {
  qxgui_test::app();
  qxgui::ScopedScriptedDialogs script;
  // Three candidates for two selected rows do not match, so nothing is assigned, not even to the
  // selected rows.
  EXPECT_EQ(hand_out(3, {"a", "b", "c"}, *script, {0, 2}), (QStringList{"", "", ""}));
  ASSERT_EQ(script->message_texts().size(), 1);
  EXPECT_TRUE(script->message_texts()[0].startsWith("The amount of .pcr files that you want to load"));
  script->clear();
  // With equal counts the files follow the selected rows: row 0 gets a, row 2 gets b, and the
  // unselected row 1 stays empty.
  EXPECT_EQ(hand_out(3, {"a", "b"}, *script, {0, 2}), (QStringList{"a", "", "b"}));
}

TEST(PcrPicker, JobFolderBrowseFindsEachEntrysFileAndOkGivesTheMap) {
  qxgui_test::app();
  QTemporaryDir run;
  // Builds one folder per job with a file of the same name inside. "other" matches no entry of the
  // dialog, so browsing must pass over it and find two files.
  for (const char* job : {"p1", "p2", "other"}) {
    QDir(run.path()).mkpath(job);
    QFile file(QDir(run.path()).filePath(QString(job) + "/" + job + ".pcr"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  qxgui::ScopedScriptedDialogs script;
  script->answer_path(run.path());
  PcrDialog dialog({"p1", "p2"});
  // Folder mode has to be on before browse(), as it makes the scripted path count as a folder to
  // search.
  dialog.from_folder->setChecked(true);
  dialog.browse();
  ASSERT_EQ(dialog.pcr_combo->count(), 2);
  EXPECT_TRUE(dialog.pcr_combo->itemText(0).endsWith("p1/p1.pcr"));
  dialog.add_files();
  // The output is read only after Ok. It is keyed by entry position, and each value pairs the
  // entry name with its path.
  dialog.buttons->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(dialog.get_output().has_value());
  ASSERT_EQ(dialog.get_output()->size(), 2u);
  EXPECT_EQ(dialog.get_output()->at(1).first, "p2");
  EXPECT_TRUE(dialog.get_output()->at(1).second.endsWith("p2/p2.pcr"));
  EXPECT_EQ(dialog.buttons->button(QDialogButtonBox::Cancel)->text(), "Cancel");
}

}  // namespace

/*
 * Checks how the toolbar steps through imported entries, each holding several patterns, and how
 * its grid of check boxes tracks the chosen ones. After init_toolbar two positions move
 * separately: the combo and its buttons change the entry, the patt buttons change the pattern, and
 * the combo texts follow the pattern. The grid has a row per entry and a column per pattern;
 * checked_index and checked_sum mirror its boxes, and the checks signal reports changes.
 */
#include "qxgui/workspace/toolbar.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include "qt_app.h"

namespace {

using qxgui::Toolbar;

// Only the file names are filled in, and no such files need exist. Entry 2, pattern 1 becomes
// /data/e2_p1.xye, which the toolbar shows without folder and extension as e2_p1.
std::vector<Toolbar::Entry> make_entries(int entries, int patterns) {
  std::vector<Toolbar::Entry> result(entries);
  for (int e = 0; e < entries; ++e) {
    for (int p = 0; p < patterns; ++p) {
      qx::DiffractionSignal s;
      s.filename = "/data/e" + std::to_string(e) + "_p" + std::to_string(p) + ".xye";
      result[e].push_back(s);
    }
  }
  return result;
}

class ToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override { qxgui_test::app(); }
  QApplication& app_ = qxgui_test::app();  // before any widget member
  Toolbar bar_;
};

TEST_F(ToolbarTest, EverythingDisabledBeforeImport) {
  // The casts give the braced list a single element type; the loop could not deduce one from
  // buttons and a combo box.
  for (QWidget* w :
       {static_cast<QWidget*>(bar_.back_button), static_cast<QWidget*>(bar_.combo),
        static_cast<QWidget*>(bar_.next_button), static_cast<QWidget*>(bar_.grid_button),
        static_cast<QWidget*>(bar_.contour_button), static_cast<QWidget*>(bar_.patt_next_button)}) {
    EXPECT_FALSE(w->isEnabled());
  }
  EXPECT_EQ(bar_.pattern_index(), -1);
}

TEST_F(ToolbarTest, ImportShowsFirstEntryAndChecksRowZero) {
  QSignalSpy checks(&bar_, &Toolbar::checks);
  QSignalSpy changed(bar_.combo, &QComboBox::currentIndexChanged);
  bar_.init_toolbar(make_entries(3, 2));
  EXPECT_EQ(checks.count(), 1);
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(bar_.current_entry(), 0);
  EXPECT_EQ(bar_.patt_num->text(), "0");
  EXPECT_FALSE(bar_.back_button->isEnabled());
  EXPECT_TRUE(bar_.next_button->isEnabled());
  EXPECT_FALSE(bar_.patt_back_button->isEnabled());
  EXPECT_TRUE(bar_.patt_next_button->isEnabled());
  EXPECT_EQ(bar_.checked_index, QList<int>({0}));
  // One count of checked patterns per entry: both boxes of row 0 are checked, yet the import
  // emitted checks just once.
  EXPECT_EQ(bar_.checked_sum, std::vector<int>({2, 0, 0}));
  EXPECT_EQ(bar_.names[1], QStringList({"e1_p0", "e1_p1"}));
  EXPECT_EQ(bar_.combo->itemText(2), "e2_p0");

  bar_.patt_next_button->click();
  EXPECT_EQ(bar_.patt_num->text(), "1");
  EXPECT_EQ(bar_.combo->itemText(0), "e0_p1");
  EXPECT_EQ(bar_.combo->itemText(2), "e2_p1");
  EXPECT_FALSE(bar_.patt_next_button->isEnabled());
  EXPECT_TRUE(bar_.patt_back_button->isEnabled());

  bar_.next_button->click();
  bar_.next_button->click();
  EXPECT_EQ(bar_.current_entry(), 2);
  EXPECT_FALSE(bar_.next_button->isEnabled());
  EXPECT_TRUE(bar_.back_button->isEnabled());
}

TEST_F(ToolbarTest, UpdateComboAlwaysEmitsOnce) {
  bar_.init_toolbar(make_entries(3, 2));
  // QComboBox stays silent when the index does not change, so update_combo has to force the
  // signal. Entry 0 is already current after the import, and the second 2 repeats the first.
  for (int entry : {0, 2, 2}) {
    QSignalSpy changed(bar_.combo, &QComboBox::currentIndexChanged);
    bar_.update_combo(entry, 0);
    ASSERT_EQ(changed.count(), 1) << entry;
    EXPECT_EQ(changed.at(0).at(0).toInt(), entry);
  }
}

TEST_F(ToolbarTest, SingleEntrySinglePatternDisablesNavigation) {
  bar_.init_toolbar(make_entries(1, 1));
  EXPECT_FALSE(bar_.back_button->isEnabled());
  EXPECT_FALSE(bar_.next_button->isEnabled());
  EXPECT_FALSE(bar_.patt_back_button->isEnabled());
  EXPECT_FALSE(bar_.patt_next_button->isEnabled());
  EXPECT_TRUE(bar_.contour_button->isEnabled());
}

TEST_F(ToolbarTest, GridClickSpreadsToSelectedCells) {
  bar_.init_toolbar(make_entries(3, 2));
  auto* grid = bar_.grid();
  QSignalSpy checks(&bar_, &Toolbar::checks);
  grid->setSelectionMode(QAbstractItemView::MultiSelection);
  grid->setCurrentCell(1, 0, QItemSelectionModel::Select);
  grid->setCurrentCell(2, 1, QItemSelectionModel::Select);
  // Clicking one selected box carries its new state to the other selected cell, with a single
  // signal for both. Row 0 is still checked from the import.
  grid->click_box(1, 0);
  EXPECT_TRUE(grid->box(1, 0)->isChecked());
  EXPECT_TRUE(grid->box(2, 1)->isChecked());
  EXPECT_FALSE(grid->box(2, 0)->isChecked());
  EXPECT_EQ(checks.count(), 1);
  EXPECT_EQ(bar_.checked_index, QList<int>({0, 1, 2}));
}

TEST_F(ToolbarTest, CheckAndUncheckByIndexes) {
  bar_.init_toolbar(make_entries(3, 2));
  auto* grid = bar_.grid();
  // Checks the cells where the given rows and columns cross and leaves the others alone, so (0, 0)
  // stays checked from the import.
  grid->check_indexes({0, 2}, {1});
  EXPECT_EQ(grid->return_checked_matrix(), (std::vector<std::vector<int>>{{1, 1}, {0, 0}, {0, 1}}));
  // A disabled box is passed over by check_uncheck_all and keeps its check.
  grid->box(2, 1)->setEnabled(false);
  grid->check_uncheck_all(false);
  EXPECT_EQ(grid->return_checked_matrix(), (std::vector<std::vector<int>>{{0, 0}, {0, 0}, {0, 1}}));
  grid->box(2, 1)->setEnabled(true);
  grid->uncheck_indexes({{2, 1}});
  EXPECT_TRUE(bar_.checked_index.isEmpty());
}

TEST_F(ToolbarTest, DoubleClickShowsThatCell) {
  bar_.init_toolbar(make_entries(3, 2));
  emit bar_.grid()->cellDoubleClicked(2, 1);
  EXPECT_EQ(bar_.current_entry(), 2);
  EXPECT_EQ(bar_.pattern_index(), 1);
}

}  // namespace

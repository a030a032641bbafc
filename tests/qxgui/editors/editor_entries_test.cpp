// The editors inside the window follow the pattern checks and the toolbar: the chooser, the tables
// and the files always belong to the same entry, and no check change loses a control file.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <cmath>

#include "manual_fixture.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/widgets/checktablewidget.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/workspace/toolbar.h"
#include "window_fixture.h"

namespace {

QByteArray scan_text(int shift) {
  QByteArray text;
  for (int i = 0; i < 300; ++i) {
    const double x = 10.0 + 0.2 * i;
    const double y = 100.0 + 500.0 * std::exp(-std::pow((x - 30.0 - shift) / 0.3, 2));
    text += QByteArray::number(x, 'f', 3) + " " + QByteArray::number(y, 'f', 3) + "\n";
  }
  return text;
}

class EditorEntries : public qxgui_test::WindowInWorkDir {
 protected:
  void SetUp() override {
    WindowInWorkDir::SetUp();
    ASSERT_TRUE(ws_->set_patterns({make_group("a", 3, ".xye", "xrd", scan_text)}));
    check({0, 1, 2});
    manual = window_->manual_panel();
    // Each entry's file carries its own scale, so the tables say whose file they show.
    for (int k = 0; k < 3; ++k) {
      qx::PcrIO pcr = qxgui_test::read_fixture("single_points");
      phase = pcr.read_ids().front();
      pcr.edit_profile_phase(phase, "scale", 0.25 * (k + 1));
      manual->pattern_pcrs.insert_or_assign("a" + QString::number(k), pcr);
    }
    manual->pattern_combo->setCurrentText("a2");
    manual->change_pcr_view();
    manual->enable_run_button();
  }
  void check(const QList<int>& rows) {
    ws_->toolbar()->grid()->check_uncheck_all(false);
    if (!rows.isEmpty()) ws_->toolbar()->grid()->check_indexes(rows, {0});
  }
  QStringList chooser() const {
    QStringList items;
    for (int i = 0; i < manual->pattern_combo->count(); ++i) items << manual->pattern_combo->itemText(i);
    return items;
  }
  /// The scale the tables show, "" without tables.
  QString shown_scale() const {
    auto* model = manual->view_model("table_phprof1", 0);
    return model ? model->data(model->index(0, 0), Qt::DisplayRole).toString() : QString();
  }
  /// Paints every table of the editor and types into its first cell, as the user would right after
  /// the change: a table left on a dropped file reads and writes freed memory here (caught under the
  /// sanitizer build). Returns the number of tables.
  int paint_and_type() {
    qxgui::ScopedScriptedDialogs boxes;  // a fault caught at the event boundary shows up as a box
    const QList<QTableView*> views = manual->findChildren<QTableView*>();
    for (QTableView* view : views) {
      (void)view->grab();
      if (!view->model() || view->model()->rowCount() == 0 || view->model()->columnCount() == 0) continue;
      const QModelIndex cell = view->model()->index(0, 0);
      if (!(view->model()->flags(cell) & Qt::ItemIsEditable)) continue;
      QLineEdit editor;  // what the cell's editor hands the model when the user presses Return
      editor.setText(view->model()->data(cell, Qt::EditRole).toString());
      view->model()->setData(cell, editor.text(), Qt::EditRole);
    }
    EXPECT_TRUE(boxes->message_texts().isEmpty()) << boxes->message_texts().join('\n').toStdString();
    return static_cast<int>(views.size());
  }
  double file_scale(const QString& id) const {
    return manual->pattern_pcrs.at(id).get_profile_phase(phase, "scale").number();
  }

  qxgui::ManualParams* manual = nullptr;
  std::string phase;
};

TEST_F(EditorEntries, ChecksChangingKeepTheShownEntryAndEveryFile) {
  ASSERT_EQ(shown_scale().toDouble(), 0.75);
  // Unticking another entry keeps a2 chosen and shown; a0's file stays for when it comes back.
  check({1, 2});
  EXPECT_EQ(chooser(), (QStringList{"a1", "a2"}));
  EXPECT_EQ(manual->pattern_combo->currentText(), "a2");
  EXPECT_DOUBLE_EQ(shown_scale().toDouble(), 0.75);
  EXPECT_EQ(manual->pattern_pcrs.size(), 3u);
  // Unticking the shown entry: the view shows the new chosen entry's own file, at once.
  check({1});
  EXPECT_EQ(manual->pattern_combo->currentText(), "a1");
  EXPECT_DOUBLE_EQ(shown_scale().toDouble(), 0.5);
  EXPECT_GT(paint_and_type(), 0);
  EXPECT_DOUBLE_EQ(file_scale("a2"), 0.75);  // typing went into a1's file, not the one shown before
  // Through "nothing checked" (a contour pick does that) no file is dropped and no table is left.
  check({});
  EXPECT_TRUE(chooser().isEmpty());
  EXPECT_EQ(shown_scale(), "");
  EXPECT_FALSE(manual->run_qx->isEnabled());
  EXPECT_EQ(manual->pattern_pcrs.size(), 3u);
  paint_and_type();
  check({2, 0});
  EXPECT_EQ(chooser(), (QStringList{"a0", "a2"}));  // entry order, whatever the click order
  EXPECT_DOUBLE_EQ(file_scale("a0"), 0.25);
  EXPECT_TRUE(manual->run_qx->isEnabled());
}

TEST_F(EditorEntries, RunStaysOffWithATooltipWhileAChosenEntryHasNoFile) {
  manual->pattern_pcrs.erase("a1");
  check({0, 1, 2});
  EXPECT_FALSE(manual->run_qx->isEnabled());
  EXPECT_TRUE(manual->run_qx->toolTip().contains("none yet for: a1"))
      << manual->run_qx->toolTip().toStdString();
  check({0, 2});
  EXPECT_TRUE(manual->run_qx->isEnabled());
  EXPECT_EQ(manual->run_qx->toolTip(), "Runs the control files in the current run folder");
}

TEST_F(EditorEntries, EditorChooserAndToolbarMoveTogether) {
  auto* toolbar = ws_->toolbar();
  manual->pattern_combo->setCurrentText("a1");
  EXPECT_EQ(toolbar->current_entry(), 1);
  EXPECT_DOUBLE_EQ(shown_scale().toDouble(), 0.5);
  toolbar->combo->setCurrentIndex(0);
  EXPECT_EQ(manual->pattern_combo->currentText(), "a0");
  EXPECT_EQ(window_->auto_panel()->pattern_combo->currentText(), "a0");
  EXPECT_DOUBLE_EQ(shown_scale().toDouble(), 0.25);
  // Checks changing leave the editors on the toolbar's entry while it is checked...
  check({1, 2});
  toolbar->combo->setCurrentIndex(2);
  check({2});
  EXPECT_EQ(manual->pattern_combo->currentText(), "a2");
  EXPECT_EQ(window_->auto_panel()->pattern_combo->currentText(), "a2");
  // ...and move the toolbar to the editors' entry when it is not.
  check({0, 1});
  EXPECT_EQ(manual->pattern_combo->currentText(), "a0");
  EXPECT_EQ(toolbar->current_entry(), 0);
  EXPECT_DOUBLE_EQ(shown_scale().toDouble(), 0.25);
}

// A new import replaces every entry: the editors forget the files and their tables with them.
TEST_F(EditorEntries, ImportWhileAFileIsShownTakesTheViewDown) {
  ASSERT_FALSE(shown_scale().isEmpty());
  ASSERT_TRUE(ws_->set_patterns({make_group("b", 2, ".xye", "xrd", scan_text)}));
  EXPECT_TRUE(manual->pattern_pcrs.empty());
  EXPECT_EQ(shown_scale(), "");
  check({0, 1});
  EXPECT_EQ(chooser(), (QStringList{"b0", "b1"}));
  EXPECT_FALSE(manual->run_qx->isEnabled());
  paint_and_type();
}

// The automatic editor keeps its workflow and files through check changes; its trees follow the
// chooser.
TEST_F(EditorEntries, AutomaticEditorKeepsItsWorkflowAndListsEntriesInOrder) {
  auto* automatic = window_->auto_panel();
  for (int k = 0; k < 3; ++k)
    automatic->pattern_pcrs.insert_or_assign("a" + QString::number(k),
                                             qxgui_test::read_fixture("single_points"));
  automatic->update_parameters_phases();
  const auto path = automatic->parameter_tree.find({"Pattern 0", "Scale Factors"});
  ASSERT_TRUE(path);
  automatic->set_parameter_state(*path, Qt::Checked);
  automatic->button_select_step->click();
  ASSERT_EQ(automatic->workflow_commands.step_count(), 1);
  check({});
  check({0, 2});
  EXPECT_EQ(automatic->workflow_commands.step_count(), 1);
  EXPECT_EQ(automatic->pattern_pcrs.size(), 3u);
  EXPECT_EQ(automatic->pattern_phase.size(), 2u);  // the trees follow the chooser
}

}  // namespace

#include "qxgui/workspace/patternworkspace.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>

#include "qt_app.h"
#include "qxgui/workspace/bckgrparam.h"
#include "qxgui/shell/dialogs.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/diffparamdialog.h"
#include "qxgui/workspace/imagegraph.h"
#include "qxgui/shell/mainwindow.h"
#include "qxgui/workspace/peaksparam.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/workspace/toolbar.h"
#include "screenshots.h"
#include "window_fixture.h"

namespace {

using qxgui::PatternGroup;
using qxgui::PatternWorkspace;

/// An xye pattern: sloped background with three peaks, `shift` moving them.
QByteArray pattern_text(double shift, int points = 800) {
  QByteArray text;
  for (int i = 0; i < points; ++i) {
    const double x = 10.0 + 70.0 * i / (points - 1);
    double y = 200.0 - x;
    for (double c : {25.0, 40.0, 61.0}) y += 3000.0 * std::exp(-std::pow((x - c - shift) / 0.15, 2));
    text += QByteArray::number(x, 'f', 4) + " " + QByteArray::number(y, 'f', 3) + " " +
            QByteArray::number(std::sqrt(y), 'f', 3) + "\n";
  }
  return text;
}

class WorkspaceTest : public qxgui_test::WindowInWorkDir {
 protected:
  PatternGroup group(const QString& prefix, int files) {
    return make_group(prefix, files, ".xye", "xrd", [](int i) { return pattern_text(0.1 * i); });
  }
  QAction* action(const char* name) { return window_->action(name); }
  qxgui::DiffGraph* graph() { return ws_->graph(); }
};

TEST_F(WorkspaceTest, GroupsTransposeIntoEntriesOfTheSmallestSize) {
  ASSERT_TRUE(ws_->set_patterns({group("a", 3), group("b", 3), group("c", 2)}));
  ASSERT_EQ(ws_->entries().size(), 2u);
  EXPECT_EQ(ws_->entries()[1].size(), 3u);
  EXPECT_EQ(qxgui::job_identifier(ws_->entries()[1]), "a1_and_b1_and_c1");
  EXPECT_EQ(ws_->entries()[0][2].geometry, "brag");
  EXPECT_EQ(ws_->toolbar()->combo->count(), 2);
  EXPECT_EQ(ws_->observed_curve()->dataCount(), 800);
  EXPECT_EQ(window_->manual_panel()->pattern_combo->itemText(0), "a0_and_b0_and_c0");
  EXPECT_TRUE(window_->manual_panel()->pattern_combo->isEnabled());
  EXPECT_TRUE(action("actionAutomatic_Background")->isEnabled());
  EXPECT_EQ(window_->loaded_pattern_files().size(), 6);
}

TEST_F(WorkspaceTest, UnreadableFileShowsReaderMessageAndKeepsNothing) {
  ASSERT_TRUE(ws_->set_patterns({group("a", 2)}));
  PatternGroup bad = group("b", 2);
  write("b1.xye", "not numbers at all\n");
  qxgui::ScopedScriptedDialogs script;
  EXPECT_FALSE(ws_->set_patterns({bad}));
  EXPECT_TRUE(ws_->entries().empty());
  ASSERT_EQ(script->message_texts().size(), 1);
  EXPECT_TRUE(script->message_texts()[0].startsWith("Error reading the pattern files:"));
  EXPECT_EQ(ws_->observed_curve(), nullptr);
  // Nothing of the earlier import stays reachable.
  EXPECT_EQ(ws_->toolbar()->combo->count(), 0);
  EXPECT_TRUE(ws_->toolbar()->checked_index.isEmpty());
  EXPECT_FALSE(action("actionAutomatic_Background")->isEnabled());
  EXPECT_FALSE(action("actionPeak_Detection")->isEnabled());
}

TEST_F(WorkspaceTest, MouseEditingOfAnchorsFollowsTheMode) {
  ASSERT_TRUE(ws_->set_patterns({group("a", 2)}));
  auto* p = ws_->current_pattern();
  ASSERT_EQ(p->anchor_points.rows(), 2);  // first and last data point

  emit graph()->select_add(QPointF(30, 150));  // no mode: nothing
  EXPECT_EQ(p->anchor_points.rows(), 2);

  action("actionEdit_Background")->setChecked(true);
  for (double x : {30.0, 50.0, 70.0}) emit graph()->select_add(QPointF(x, 200 - x));
  EXPECT_EQ(p->anchor_points.rows(), 5);
  EXPECT_EQ(p->background.size(), 800u);
  EXPECT_EQ(ws_->background_curve()->dataCount(), 800);
  EXPECT_EQ(ws_->anchor_symbols()->dataCount(), 5);

  emit graph()->delete_selected(true);  // nothing selected: nothing removed
  EXPECT_EQ(p->anchor_points.rows(), 5);

  emit graph()->select_drag(45, 75, 0, 1000);
  emit graph()->select_drag(75, 45, 1000, 0);  // same region again: both copies kept, sorted
  ASSERT_EQ(ws_->selection().rows(), 4);
  EXPECT_DOUBLE_EQ(ws_->selection()(0, 0), 50);
  EXPECT_DOUBLE_EQ(ws_->selection()(1, 0), 50);
  EXPECT_DOUBLE_EQ(ws_->selection()(3, 0), 70);
  EXPECT_EQ(ws_->selection_symbols()->dataCount(), 4);

  emit graph()->delete_selected(true);
  EXPECT_EQ(p->anchor_points.rows(), 3);
  EXPECT_EQ(ws_->selection().rows(), 0);
  EXPECT_FALSE(ws_->selection_symbols()->visible());

  emit graph()->add_point(QPointF(31, 0));
  EXPECT_EQ(ws_->selection().rows(), 1);
  emit graph()->reset_selection(true);
  EXPECT_EQ(ws_->selection().rows(), 0);

  action("actionEdit_Background")->setChecked(false);
  action("actionEdit_Peaks")->setChecked(true);
  emit graph()->select_add(QPointF(33, 900));
  EXPECT_EQ(p->peaks.rows(), 1);
  EXPECT_EQ(p->anchor_points.rows(), 3);
  EXPECT_EQ(ws_->peak_ticks()->dataCount(), 1);
}

TEST_F(WorkspaceTest, BackgroundToolRecomputesCheckedEntriesOnEverySliderMove) {
  ASSERT_TRUE(ws_->set_patterns({group("a", 3)}));
  ws_->toolbar()->grid()->check_indexes({2}, {0});
  action("actionAutomatic_Background")->trigger();
  auto* tool = ws_->background_tool();
  ASSERT_NE(tool, nullptr);
  auto& entries = ws_->entries();
  EXPECT_EQ(entries[0][0].background.size(), 800u);
  EXPECT_TRUE(entries[1][0].background.empty());  // not checked
  EXPECT_EQ(entries[2][0].background.size(), 800u);
  EXPECT_GT(entries[0][0].anchor_points.rows(), 2);
  const double before = entries[0][0].background[400];
  tool->slider_lambda->setValue(tool->slider_lambda->minimum());
  EXPECT_NE(entries[0][0].background[400], before);
  EXPECT_DOUBLE_EQ(ws_->background_curve()->data()->at(400)->value, entries[0][0].background[400]);
  EXPECT_TRUE(action("actionExport_Background")->isEnabled());

  // Opening again replaces the window.
  action("actionAutomatic_Background")->trigger();
  EXPECT_NE(ws_->background_tool(), nullptr);
}

TEST_F(WorkspaceTest, PeakToolFindsPeaksAndExportsThem) {
  PatternGroup g = group("a", 1);
  QFile::remove(g.patterns[0]);
  ASSERT_TRUE(QFile::copy(KALVENOR_FIXTURES "/../../examples/series/scan_00.xye", g.patterns[0]));
  ASSERT_TRUE(ws_->set_patterns({g}));
  action("actionAutomatic_Background")->trigger();
  action("actionPeak_Detection")->trigger();
  auto* p = ws_->current_pattern();
  ASSERT_GT(p->peaks.rows(), 0);
  EXPECT_EQ(ws_->peak_ticks()->dataCount(), p->peaks.rows());
  EXPECT_EQ(ws_->peak_symbols()->dataCount(), p->peaks.rows());

  qxgui::ScopedScriptedDialogs script;
  action("actionFree_Format")->trigger();
  QFile aps(dir_.filePath("a0.xye.aps"));
  ASSERT_TRUE(aps.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(aps.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3 + p->peaks.rows());
  EXPECT_EQ(lines[0], "! Data File: " + dir_.filePath("a0.xye"));
  EXPECT_EQ(lines[1], "! Format: 10 - xys");
  EXPECT_EQ(lines[2], "! peak_position     peak_intensity    peak_background");
  EXPECT_EQ(lines[3].split(' ').size(), 3);
  EXPECT_TRUE(script->message_texts().value(0).contains("a0.xye.aps"));
}

TEST_F(WorkspaceTest, BackgroundExportLeavesOutFirstAndLastAnchor) {
  qx::PointTable anchors(5, 2);
  anchors << 10, 1, 20, 2, 30, 3, 40, 4, 50, 5;
  EXPECT_EQ(qxgui::bgr_text(anchors),
            "2.000000000000000000e+01 2.000000000000000000e+00\n"
            "3.000000000000000000e+01 3.000000000000000000e+00\n"
            "4.000000000000000000e+01 4.000000000000000000e+00\n");

  ASSERT_TRUE(ws_->set_patterns({group("a", 1)}));
  ws_->current_pattern()->anchor_points = anchors;
  qxgui::ScopedScriptedDialogs script;
  action("actionExport_Background")->setEnabled(true);
  action("actionExport_Background")->trigger();
  QFile bgr(dir_.filePath("a0.xye.bgr"));
  ASSERT_TRUE(bgr.open(QIODevice::ReadOnly));
  EXPECT_EQ(bgr.readAll().count('\n'), 3);
  EXPECT_EQ(script->message_texts(), QStringList({"Background file a0.xye.bgr saved successfully."}));
}

TEST_F(WorkspaceTest, ContourPicksCheckedEntriesAtTheShownPattern) {
  ASSERT_TRUE(ws_->set_patterns({group("a", 10), group("b", 10)}));
  ws_->toolbar()->update_combo(0, 1);
  ws_->toolbar()->contour_button->click();
  auto* contour = ws_->contour();
  ASSERT_NE(contour, nullptr);
  EXPECT_EQ(contour->rows(), 10);
  contour->set_checks->setChecked(true);
  contour->mark_row(2.3);
  contour->mark_row(7.9);
  contour->accept();
  EXPECT_EQ(ws_->toolbar()->checked_index, QList<int>({2, 7}));
  EXPECT_EQ(ws_->toolbar()->checked_code[2], std::vector<int>({0, 1}));
  EXPECT_FALSE(contour->set_checks->isChecked());
  EXPECT_TRUE(contour->get_outputs().isEmpty());
  EXPECT_TRUE(contour->isHidden());
  EXPECT_EQ(window_->manual_panel()->pattern_combo->count(), 2);
}

TEST_F(WorkspaceTest, ContourOfUnequalPatternsIsRefusedWithAMessage) {
  PatternGroup g = group("a", 2);
  write("a1.xye", pattern_text(0, 500));
  ASSERT_TRUE(ws_->set_patterns({g}));
  qxgui::ScopedScriptedDialogs script;
  ws_->open_contour();
  ASSERT_EQ(script->message_texts().size(), 1);
  EXPECT_TRUE(script->message_texts()[0].startsWith("Can't load Contour Graphs\n\n "));
}

// Walks the example series through the workspace; with QXGUI_SHOT_DIR set it leaves pictures to look at.
TEST_F(WorkspaceTest, ExampleSeriesEndToEnd) {
  const QDir examples(KALVENOR_FIXTURES "/../../examples/series");
  PatternGroup g;
  for (const QString& name : examples.entryList({"scan_*.xye"}, QDir::Files, QDir::Name)) {
    g.patterns << examples.filePath(name);
    g.irf << examples.filePath("lab.irf");
    g.fmt << "xys";
    g.res << "4";
    g.wavelength << std::array<double, 3>{1.54056, 1.54439, 0.5};
    g.radiation << "xrd";
    g.geometry << "psd";
    g.option_ilo << 13.5;
  }
  ASSERT_EQ(g.size(), 8);
  ASSERT_TRUE(ws_->set_patterns({g}));
  window_->resize(1400, 900);
  ws_->toolbar()->grid()->check_indexes({0, 1, 2, 3, 4, 5, 6, 7}, {0});
  action("actionAutomatic_Background")->trigger();
  ws_->background_tool()->slider_lambda->setValue(75);
  action("actionEdit_Background")->setChecked(true);
  emit graph()->select_add(QPointF(33.0, 95.0));
  emit graph()->select_drag(40, 60, 0, 400);
  action("actionPeak_Detection")->trigger();
  auto* p = ws_->current_pattern();
  EXPECT_GT(p->peaks.rows(), 4);
  EXPECT_GT(p->anchor_points.rows(), 10);
  ws_->toolbar()->update_combo(5, 0);
  qxgui_test::save_shot(*window_, "workspace_main");
  qxgui_test::save_shot(*ws_->background_tool(), "workspace_background_tool");
  ws_->toolbar()->contour_button->click();
  ws_->contour()->resize(900, 600);
  ws_->contour()->set_checks->setChecked(true);
  ws_->contour()->mark_row(2.5);
  ws_->contour()->mark_row(6.5);
  ws_->contour()->zoom_to(QCPRange(30, 50), QCPRange(0, 8));
  qxgui_test::save_shot(*ws_->contour(), "workspace_contour");
  ws_->import_dialog()->resize(1000, 700);
  qxgui_test::save_shot(*ws_->import_dialog(), "workspace_import_dialog");
  ws_->contour()->accept();
  EXPECT_EQ(ws_->toolbar()->checked_index, QList<int>({2, 6}));
}

}  // namespace

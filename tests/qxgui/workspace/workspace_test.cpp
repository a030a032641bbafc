/*
 * Runs a PatternWorkspace inside a main window and compares the data of the loaded entries with
 * what the graph, the toolbar and the panels show. A test first loads groups with set_patterns,
 * then acts through menu actions, slider moves or graph signals emitted directly in place of mouse
 * events. Work applies to the checked entries, while the graph draws the pattern picked in the
 * toolbar, and several tests turn on that difference. The window, the workspace and the work
 * folder come from the base fixture.
 */
#include "qxgui/workspace/patternworkspace.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "qt_app.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/app/terminal.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/workspace/bckgrparam.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/diffparamdialog.h"
#include "qxgui/workspace/imagegraph.h"
#include "qxgui/workspace/peaksparam.h"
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
    // The points run from 10 to 80 with both ends included, so points must be at least 2. Starting
    // with 70.0 keeps the division out of integer arithmetic.
    const double x = 10.0 + 70.0 * i / (points - 1);
    // Away from the peaks the background at x is 200 - x, for example 170 at 30; the tests below
    // place their anchor points on this line.
    double y = 200.0 - x;
    // The peaks are 3000 high and narrow: with 800 points the step is 70 / 799, about 0.088, so
    // each spans just a few points.
    for (double c : {25.0, 40.0, 61.0}) y += 3000.0 * std::exp(-std::pow((x - c - shift) / 0.15, 2));
    text += QByteArray::number(x, 'f', 4) + " " + QByteArray::number(y, 'f', 3) + " " +
            QByteArray::number(std::sqrt(y), 'f', 3) + "\n";
  }
  return text;
}

// Adds pattern builders to the window fixture: synthetic scans whose peaks move by 0.1 from file
// to file, or measured ones copied from the examples.
class WorkspaceTest : public qxgui_test::WindowInWorkDir {
 protected:
  PatternGroup group(const QString& prefix, int files) {
    return make_group(prefix, files, ".xye", "xrd", [](int i) { return pattern_text(0.1 * i); });
  }
  /// The first `files` scans of the example series, copied into the work directory as group "s".
  PatternGroup series_group(int files) {
    // The files are made empty just to obtain the names and settings, and the loop then replaces
    // each one.
    PatternGroup g = make_group("s", files, ".xye", "xrd", [](int) { return QByteArray(); });
    for (int i = 0; i < files; ++i) {
      // QFile::copy refuses to overwrite, so the empty file has to go first.
      QFile::remove(g.patterns[i]);
      // The number is padded to two digits with zeros, so 3 gives scan_03.
      const QString scan =
          QString(KALVENOR_FIXTURES "/../../examples/series/scan_%1.xye").arg(i, 2, 10, QChar('0'));
      // An ASSERT returns without a value and would not compile in a function that returns a
      // group, hence EXPECT.
      EXPECT_TRUE(QFile::copy(scan, g.patterns[i]));
    }
    return g;
  }
  QAction* action(const char* name) { return window_->action(name); }
  qxgui::DiffGraph* graph() { return ws_->graph(); }
};

TEST_F(WorkspaceTest, GroupsTransposeIntoEntriesOfTheSmallestSize) {
  // Groups of 3, 3 and 2 files become 2 entries of 3 patterns: entry i takes file i of each group,
  // and the shortest group sets the number of entries.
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
  // Two entries of three patterns; the third files of a and b are left out of the list.
  EXPECT_EQ(window_->loaded_pattern_files().size(), 6);
}

// A wrong file or a wrong format in a new import leaves the loaded entries, and the work done on them, as
// they were.
TEST_F(WorkspaceTest, FailedImportKeepsTheLoadedEntriesAndTheirWork) {
  ASSERT_TRUE(ws_->set_patterns({series_group(2)}));
  ASSERT_EQ(ws_->toolbar()->checked_index, QList<int>({0}));
  action("actionAutomatic_Background")->trigger();
  action("actionPeak_Detection")->trigger();
  // A copy and not a pointer, so that changes made to the live pattern by a failed import would
  // show in the comparisons.
  const qx::DiffractionSignal before = *ws_->current_pattern();
  // A freshly loaded pattern already has two anchors, its first and last point, so more than two
  // proves that the background tool ran.
  ASSERT_GT(before.anchor_points.rows(), 2);
  ASSERT_GT(before.peaks.rows(), 0);

  struct Case {
    const char* fault;
    QString file_text;
    QString fmt;
  };
  const Case cases[] = {{"unreadable file", "not numbers at all\n", "xys"},
                        {"wrong format", QString::fromUtf8(pattern_text(0)), "xrdml"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The first file of the group is readable and the second one fails, so the import breaks off
    // halfway, when a careless load could already have replaced something.
    PatternGroup bad = group("b", 2);
    write("b1.xye", c.file_text.toUtf8());
    bad.fmt[1] = c.fmt;
    qxgui::ScopedScriptedDialogs script;
    EXPECT_FALSE(ws_->set_patterns({bad}));
    ASSERT_EQ(script->message_texts().size(), 1);
    EXPECT_TRUE(script->message_texts()[0].startsWith("Error reading the pattern files:"));

    ASSERT_EQ(ws_->entries().size(), 2u);
    // Fetched anew in each round, since an import that replaced the entries would leave an older
    // pointer dangling.
    const qx::DiffractionSignal* p = ws_->current_pattern();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->filename, before.filename);
    EXPECT_EQ(p->background, before.background);
    EXPECT_EQ(p->anchor_points, before.anchor_points);
    EXPECT_EQ(p->peaks, before.peaks);
    EXPECT_EQ(ws_->observed_curve()->dataCount(), before.diffraction.rows());
    EXPECT_EQ(ws_->peak_ticks()->dataCount(), before.peaks.rows());
    EXPECT_EQ(ws_->toolbar()->combo->count(), 2);
    EXPECT_EQ(ws_->toolbar()->checked_index, QList<int>({0}));
    EXPECT_TRUE(action("actionExport_Background")->isEnabled());
    EXPECT_EQ(window_->manual_panel()->pattern_combo->itemText(0), "s0");
  }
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
  // The background is worked out at each of the 800 data points, not just at the five anchors.
  EXPECT_EQ(p->background.size(), 800u);
  EXPECT_EQ(ws_->background_curve()->dataCount(), 800);
  EXPECT_EQ(ws_->anchor_symbols()->dataCount(), 5);

  emit graph()->delete_selected(true);  // nothing selected: nothing removed
  EXPECT_EQ(p->anchor_points.rows(), 5);

  // The arguments are two x limits followed by two y limits. The region holds the anchors at 50
  // and 70 but not the one at 30.
  emit graph()->select_drag(45, 75, 0, 1000);
  emit graph()->select_drag(75, 45, 1000, 0);  // same region again: both copies kept, sorted
  // Two anchors selected twice make four rows, sorted by x as 50, 50, 70, 70.
  ASSERT_EQ(ws_->selection().rows(), 4);
  EXPECT_DOUBLE_EQ(ws_->selection()(0, 0), 50);
  EXPECT_DOUBLE_EQ(ws_->selection()(1, 0), 50);
  EXPECT_DOUBLE_EQ(ws_->selection()(3, 0), 70);
  EXPECT_EQ(ws_->selection_symbols()->dataCount(), 4);

  emit graph()->delete_selected(true);
  // Doubled rows in the selection remove their anchor once: five less the two at 50 and 70 leaves
  // three.
  EXPECT_EQ(p->anchor_points.rows(), 3);
  EXPECT_EQ(ws_->selection().rows(), 0);
  EXPECT_FALSE(ws_->selection_symbols()->visible());

  // The anchors left are at 10, 30 and 80. The point is a little off in x and far off in y, and
  // still one anchor is selected.
  emit graph()->add_point(QPointF(31, 0));
  EXPECT_EQ(ws_->selection().rows(), 1);
  emit graph()->reset_selection(true);
  EXPECT_EQ(ws_->selection().rows(), 0);

  // One mode is left before the other is entered; from here the same signal adds a peak and leaves
  // the anchors alone.
  action("actionEdit_Background")->setChecked(false);
  action("actionEdit_Peaks")->setChecked(true);
  emit graph()->select_add(QPointF(33, 900));
  EXPECT_EQ(p->peaks.rows(), 1);
  EXPECT_EQ(p->anchor_points.rows(), 3);
  EXPECT_EQ(ws_->peak_ticks()->dataCount(), 1);
}

TEST_F(WorkspaceTest, DraggingASelectedAnchorMovesItAndTheBackground) {
  ASSERT_TRUE(ws_->set_patterns({group("a", 1)}));
  auto* p = ws_->current_pattern();
  action("actionEdit_Background")->setChecked(true);
  for (double x : {30.0, 50.0}) emit graph()->select_add(QPointF(x, 200 - x));
  window_->show();
  // Fixed ranges and a replot give the axes a known scale, so the pixel positions worked out below
  // match the drawing.
  graph()->plot()->xAxis->setRange(10, 80);
  graph()->plot()->yAxis->setRange(0, 400);
  graph()->plot()->replot();
  // Turns plot coordinates into the widget pixels that selection_near expects; the axes must be
  // laid out before it is used.
  const auto pixel = [&](double x, double y) {
    return QPoint(qRound(graph()->plot()->xAxis->coordToPixel(x)),
                  qRound(graph()->plot()->yAxis->coordToPixel(y)));
  };
  EXPECT_FALSE(ws_->selection_near(pixel(30, 170)));  // nothing selected yet
  emit graph()->add_point(QPointF(30, 0));
  EXPECT_TRUE(ws_->selection_near(pixel(30, 170)));
  EXPECT_FALSE(ws_->selection_near(pixel(50, 150)));

  // Dragged past its neighbour: the table stays sorted and the background follows.
  emit graph()->drag_selected(QPointF(30, 170), QPointF(55, 250));
  ASSERT_EQ(p->anchor_points.rows(), 4);
  // The rows are now 10, 50, 55 and 80: the dragged anchor moved from index 1 to index 2, and its
  // neighbour at 50 took its place.
  EXPECT_DOUBLE_EQ(p->anchor_points(2, 0), 55);
  EXPECT_DOUBLE_EQ(p->anchor_points(2, 1), 250);
  EXPECT_DOUBLE_EQ(p->anchor_points(1, 0), 50);
  EXPECT_DOUBLE_EQ(ws_->selection()(0, 0), 55);
  EXPECT_TRUE(ws_->selection_near(pixel(55, 250)));
  const double* at_55 = nullptr;
  for (const auto& d : *ws_->background_curve()->data()) {
    // The points are about 0.088 apart, so the nearest one lies within 0.044 of 55 and the window
    // of 0.05 cannot miss it.
    if (std::abs(d.key - 55) < 0.05) at_55 = &d.value;
  }
  ASSERT_NE(at_55, nullptr);
  EXPECT_NEAR(*at_55, 250, 5);
}

TEST_F(WorkspaceTest, BackgroundToolRecomputesCheckedEntriesOnEverySliderMove) {
  ASSERT_TRUE(ws_->set_patterns({group("a", 3)}));
  // This adds entry 2 to entry 0, which loading has already checked, so entry 1 stays the
  // unchecked one in the middle.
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
  // The graph shows entry 0, so the drawn curve must follow the recomputed values and not just the
  // stored data.
  EXPECT_DOUBLE_EQ(ws_->background_curve()->data()->at(400)->value, entries[0][0].background[400]);
  EXPECT_TRUE(action("actionExport_Background")->isEnabled());

  // Opening again replaces the window.
  action("actionAutomatic_Background")->trigger();
  EXPECT_NE(ws_->background_tool(), nullptr);
}

// A slider position the solver cannot handle for a measured scan is refused in the status bar; the
// window stays up and every pattern keeps its last good curve and anchor points.
TEST_F(WorkspaceTest, BackgroundSliderAtASingularValueKeepsTheLastCurve) {
  ASSERT_TRUE(ws_->set_patterns({series_group(1)}));
  ws_->toolbar()->grid()->check_indexes({0}, {0});
  action("actionAutomatic_Background")->trigger();
  auto* tool = ws_->background_tool();
  ASSERT_NE(tool, nullptr);
  // A reference into the entries, so it sees each recomputation; the two copies after it hold the
  // state to compare with.
  const auto& pattern = ws_->entries()[0][0];
  const std::vector<double> good = pattern.background;
  const qx::PointTable anchors = pattern.anchor_points;
  tool->slider_p->setValue(tool->slider_p->minimum());  // log_p = -10 at log_lambda = 7
  EXPECT_EQ(pattern.background, good);
  EXPECT_TRUE(pattern.anchor_points.isApprox(anchors));
  EXPECT_TRUE(window_->statusBar()->currentMessage().contains("log_p = -10"))
      << window_->statusBar()->currentMessage().toStdString();
  EXPECT_TRUE(window_->statusBar()->currentMessage().contains("The last background is kept"));
  tool->slider_p->setValue(-80);  // log_p = -8 solves, and the curve stays at or above zero
  // The refusal must not block later moves: the next position that can be solved replaces the kept
  // curve.
  EXPECT_NE(pattern.background, good);
  EXPECT_GE(*std::min_element(pattern.background.begin(), pattern.background.end()), 0.0);
}

// After the toolbar moves to another entry, the slider windows draw what belongs to the pattern shown.
TEST_F(WorkspaceTest, ToolsDrawTheShownPatternAndSayWhenItsEntryIsNotChecked) {
  ASSERT_TRUE(ws_->set_patterns({series_group(3)}));
  // Measured scans have their own length, so the count is taken from the data and not assumed to
  // be 800.
  const auto points = static_cast<std::size_t>(ws_->current_pattern()->diffraction.rows());
  auto& entries = ws_->entries();
  action("actionAutomatic_Background")->trigger();
  // Shows entry 1 while entry 0 remains the checked one, so that the pattern drawn and the pattern
  // computed differ.
  ws_->toolbar()->update_combo(1, 0);
  ws_->background_tool()->slider_lambda->setValue(60);
  EXPECT_TRUE(entries[1][0].background.empty());
  EXPECT_EQ(ws_->background_curve()->dataCount(), 0);
  // The anchors drawn are those of the shown pattern, which are there from loading even without a
  // background curve.
  EXPECT_EQ(ws_->anchor_symbols()->dataCount(), entries[1][0].anchor_points.rows());
  EXPECT_EQ(window_->statusBar()->currentMessage(), "s1 is not checked: its background is not computed");

  ws_->toolbar()->grid()->check_indexes({1}, {0});
  // Has to differ from 60, because a slider signals nothing when it is set to the value it already
  // has.
  ws_->background_tool()->slider_lambda->setValue(65);
  ASSERT_EQ(entries[1][0].background.size(), points);
  EXPECT_DOUBLE_EQ(ws_->background_curve()->data()->at(400)->value, entries[1][0].background[400]);

  action("actionPeak_Detection")->trigger();
  ASSERT_GT(entries[1][0].peaks.rows(), 0);
  ws_->toolbar()->update_combo(2, 0);
  // Away from the starting position of 50, so the peak search runs again; entry 2 is shown but not
  // checked and must stay without peaks.
  ws_->peaks_tool()->slider_alpha->setValue(40);
  EXPECT_EQ(entries[2][0].peaks.rows(), 0);
  EXPECT_EQ(ws_->peak_ticks()->dataCount(), 0);
  EXPECT_EQ(ws_->peak_symbols()->dataCount(), 0);
  EXPECT_EQ(window_->statusBar()->currentMessage(), "s2 is not checked: its peaks are not computed");
}

// The slider windows stay above the main window, open below its menus and toolbar, beside the graph,
// and show their values before any move.
TEST_F(WorkspaceTest, ToolWindowsOpenBesideTheGraphWithTheirValues) {
  ASSERT_TRUE(ws_->set_patterns({group("a", 1)}));
  window_->resize(780, 560);
  window_->show();
  // The window needs its real geometry before the tools open, as they are placed relative to the
  // graph.
  QCoreApplication::processEvents();
  action("actionAutomatic_Background")->trigger();
  action("actionPeak_Detection")->trigger();
  QWidget* background = ws_->background_tool();
  QWidget* peaks = ws_->peaks_tool();
  // Converted to global coordinates, because the geometry of a top-level window is given in screen
  // coordinates.
  const QRect area(graph()->mapToGlobal(QPoint(0, 0)), graph()->size());
  for (QWidget* tool : {background, peaks}) {
    SCOPED_TRACE(tool->windowTitle().toStdString());
    EXPECT_EQ(tool->windowType(), Qt::Tool);
    EXPECT_EQ(tool->parentWidget(), window_.get());
    EXPECT_GE(tool->geometry().top(), area.top());
  }
  // frameGeometry includes the title bars, so the two windows must not overlap even by their
  // frames.
  EXPECT_FALSE(background->frameGeometry().intersects(peaks->frameGeometry()));
  EXPECT_EQ(ws_->background_tool()->label_lambda->text(), "log_lambda: 7.0");
  EXPECT_EQ(ws_->peaks_tool()->label_alpha->text(), "alpha: 1.0");
  window_->close_tool_windows();
}

TEST_F(WorkspaceTest, EditModesShowTheirGesturesAndASelectionStopsDragZoom) {
  ASSERT_TRUE(ws_->set_patterns({group("a", 1)}));
  auto* hint = window_->statusBar()->findChild<QLabel*>("editHint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isHidden());
  EXPECT_TRUE(action("actionEdit_Background")->toolTip().contains("Shift + click: add an anchor point"));
  EXPECT_TRUE(action("actionEdit_Peaks")->toolTip().contains("Shift + click: add a peak"));

  action("actionEdit_Background")->setChecked(true);
  EXPECT_FALSE(hint->isHidden());
  EXPECT_TRUE(hint->text().contains("Shift+click: add anchor"));
  EXPECT_TRUE(graph()->plot()->toolTip().contains("Ctrl + drag: select the anchor points"));
  EXPECT_TRUE(graph()->drag_zoom());
  // Selects the first anchor, which sits at the first data point, x = 10. While something is
  // selected a drag is meant to move it, so drag zoom is off until the selection is reset.
  emit graph()->add_point(QPointF(10, 0));
  ASSERT_EQ(ws_->selection().rows(), 1);
  EXPECT_FALSE(graph()->drag_zoom());
  emit graph()->reset_selection(true);
  EXPECT_TRUE(graph()->drag_zoom());

  action("actionEdit_Background")->setChecked(false);
  action("actionEdit_Peaks")->setChecked(true);
  EXPECT_TRUE(hint->text().contains("Shift+click: add peak"));
  action("actionEdit_Peaks")->setChecked(false);
  EXPECT_TRUE(hint->isHidden());
  EXPECT_TRUE(graph()->plot()->toolTip().isEmpty());
}

TEST_F(WorkspaceTest, PeakToolFindsPeaksAndExportsThem) {
  PatternGroup g = group("a", 1);
  // The synthetic file is replaced by a measured scan; it has to be removed first because copy
  // does not overwrite.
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
  // Three header lines and then one line for each peak.
  ASSERT_EQ(lines.size(), 3 + p->peaks.rows());
  EXPECT_EQ(lines[0], "! Data File: " + dir_.filePath("a0.xye"));
  EXPECT_EQ(lines[1], "! Format: 10 - xys");
  EXPECT_EQ(lines[2], "! peak_position     peak_intensity    peak_background");
  // Splitting at single blanks into exactly three parts also shows that the columns are not padded
  // with extra spaces.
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
  // Puts in a known table directly, so the background tool never runs and the export action has to
  // be enabled by hand below.
  ws_->current_pattern()->anchor_points = anchors;
  qxgui::ScopedScriptedDialogs script;
  action("actionExport_Background")->setEnabled(true);
  action("actionExport_Background")->trigger();
  QFile bgr(dir_.filePath("a0.xye.bgr"));
  ASSERT_TRUE(bgr.open(QIODevice::ReadOnly));
  // Five anchors less the first and the last leave three lines, the same rule as for the text
  // above.
  EXPECT_EQ(bgr.readAll().count('\n'), 3);
  EXPECT_EQ(script->message_texts(), QStringList({"Background file a0.xye.bgr saved successfully."}));
  // Where the file went is said in the status bar and the terminal.
  const QString message = window_->statusBar()->currentMessage();
  ASSERT_TRUE(message.startsWith("Background written to ")) << message.toStdString();
  const QString written = message.mid(QString("Background written to ").size());
  EXPECT_TRUE(QFileInfo(written).isAbsolute());
  EXPECT_TRUE(QFileInfo(written).exists());
  EXPECT_TRUE(window_->terminal()->text().contains(message));
}

TEST_F(WorkspaceTest, ContourPicksCheckedEntriesAtTheShownPattern) {
  ASSERT_TRUE(ws_->set_patterns({group("a", 10), group("b", 10)}));
  // Shows the second pattern of the entry, so the contour stacks the files of group b, one row for
  // each of the ten entries.
  ws_->toolbar()->update_combo(0, 1);
  ws_->toolbar()->contour_button->click();
  auto* contour = ws_->contour();
  ASSERT_NE(contour, nullptr);
  EXPECT_EQ(contour->rows(), 10);
  contour->set_checks->setChecked(true);
  // A position is cut down to its row: 2.3 marks row 2 and 7.9 marks row 7, not 8.
  contour->mark_row(2.3);
  contour->mark_row(7.9);
  contour->accept();
  // The marked rows replace the earlier check on entry 0 and are not added to it.
  EXPECT_EQ(ws_->toolbar()->checked_index, QList<int>({2, 7}));
  // One flag for each pattern of the entry: the first is off, and the second, the one shown in the
  // contour, is on.
  EXPECT_EQ(ws_->toolbar()->checked_code[2], std::vector<int>({0, 1}));
  EXPECT_FALSE(contour->set_checks->isChecked());
  EXPECT_TRUE(contour->get_outputs().isEmpty());
  EXPECT_TRUE(contour->isHidden());
  EXPECT_EQ(window_->manual_panel()->pattern_combo->count(), 2);
}

TEST_F(WorkspaceTest, ContourOfUnequalPatternsIsRefusedWithAMessage) {
  PatternGroup g = group("a", 2);
  // Rewrites the second file with 500 points against 800 in the first. Loading accepts this; only
  // the contour needs rows of equal length.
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
  // Sorted by name, so the entry numbers follow the scan numbers.
  for (const QString& name : examples.entryList({"scan_*.xye"}, QDir::Files, QDir::Name)) {
    // The lists run in parallel, one item per file in each, so every list has to grow in every
    // round.
    g.patterns << examples.filePath(name);
    g.irf << examples.filePath("lab.irf");
    g.fmt << "xys";
    g.res << "4";
    g.wavelength << std::array<double, 3>{1.54056, 1.54439, 0.0};
    g.radiation << "xrd";
    g.geometry << "psd";
    g.option_ilo << 13.5;
  }
  ASSERT_EQ(g.size(), 8);
  ASSERT_TRUE(ws_->set_patterns({g}));
  window_->resize(1400, 900);
  ws_->toolbar()->grid()->check_indexes({0, 1, 2, 3, 4, 5, 6, 7}, {0});
  action("actionAutomatic_Background")->trigger();
  // 75 on the slider is a log_lambda of 7.5.
  ws_->background_tool()->slider_lambda->setValue(75);
  action("actionEdit_Background")->setChecked(true);
  emit graph()->select_add(QPointF(33.0, 95.0));
  emit graph()->select_drag(40, 60, 0, 400);
  action("actionPeak_Detection")->trigger();
  auto* p = ws_->current_pattern();
  EXPECT_GT(p->peaks.rows(), 4);
  EXPECT_GT(p->anchor_points.rows(), 10);
  // The toolbar moves to the sixth scan after the edits, so the pictures show an entry other than
  // the one edited.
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
  // Accepting hides the contour and applies the marks, so it comes after the pictures; the
  // positions 2.5 and 6.5 give rows 2 and 6.
  ws_->contour()->accept();
  EXPECT_EQ(ws_->toolbar()->checked_index, QList<int>({2, 6}));
}

}  // namespace

// "Run: QX Search" from the main window: the live window opens, the search finds the two phases of
// the example scan, and the results tab and profile follow; plus the window's own behaviour.
#include <gtest/gtest.h>
#include <qcustomplot.h>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cmath>

#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/models/custommodels_listtable.h"
#include "qxgui/protocols/qxsearchparams.h"
#include "qxgui/protocols/search_area.h"
#include "qxgui/protocols/search_runner.h"
#include "qxgui/protocols/search_window.h"
#include "qxgui/results/results_area.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/toolbar.h"
#include "screenshots.h"
#include "window_fixture.h"

namespace {

// Drives the phase search from the main window and checks the separate search window on its own.
// The first test selects structures, loads a scan with a background, clicks the run button and
// polls the runner; it then reads the outcome, the coloured tables and the control file in the job
// folder. Selection, pattern and excluded region have to be in place before the click, because the
// run works on what the window holds at that moment. The second test feeds the search window
// hand-made rows and needs no engine.
const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES "/search");
const QString kSeries = QStringLiteral(KALVENOR_FIXTURES "/../../examples/series");
const QString kSuite = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux");

class SearchWindowRun : public qxgui_test::WindowInWorkDir {};

TEST_F(SearchWindowRun, RunButtonSearchesTheCheckedEntryAndShowsItsResults) {
  window_->suite.converter = kSuite + "/Morvik";
  window_->suite.engine = kSuite + "/qx2k";
  const QString cifs = dir_.filePath("cifs");
  QDir().mkpath(cifs);
  // Four candidates go in and two are expected back, so Rutile and NaCl check that phases absent
  // from the scan are not reported.
  for (const char* name : {"Silicon", "Corundum", "Rutile", "NaCl"})
    QFile::copy(kFixtures + "/" + name + ".cif", cifs + "/" + name + ".cif");
  window_->materials()->load_folder(cifs);
  QTableView* query = window_->query_table();
  // Select adds to the present selection instead of replacing it, so each pass keeps the rows
  // taken before and all four end up selected.
  for (int r = 0; r < query->model()->rowCount(); ++r)
    query->selectionModel()->select(query->model()->index(r, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window_->materials()->update_selection();
  ASSERT_EQ(window_->selection_table.row_count(), 4);

  qxgui::PatternGroup group;
  add_lab_scan(group, kSeries + "/scan_07.xye", kSeries + "/lab.irf");
  ASSERT_TRUE(ws_->set_patterns({group}));
  ws_->toolbar()->grid()->check_indexes({0}, {0});
  ws_->background_values(-3.0, 6.0);
  window_->enable_actions_buttons();
  QPushButton* run = window_->search_panel()->button_run_qx;
  ASSERT_TRUE(run->isEnabled());
  // A region of the search panel's own editor reaches the search's control files.
  qxgui::ExcludeTabWidget* excluded = window_->search_panel()->exclude_tab;
  // One limit is typed with a comma and one with a point; the last check of the test expects both
  // to be read as decimals, {20.5, 21.5}.
  excluded->range_min->setText("20,5");
  excluded->range_max->setText("21.5");
  excluded->add_region();

  qxgui::ScopedScriptedDialogs dialogs;
  run->click();
  qxgui::SearchRunner* runner = window_->search_area()->runner();
  // Waits at most 600 x 100 ms, one minute. qWait keeps the event loop turning, which a plain
  // sleep would not do, and the run needs it to make progress.
  for (int i = 0; i < 600 && runner->running(); ++i) QTest::qWait(100);
  ASSERT_FALSE(runner->running());
  ASSERT_EQ(runner->outcomes().size(), 1u);
  QStringList found = runner->outcomes().front().detected;
  // The order of detection is not part of the check, so the names are sorted before they are
  // compared.
  found.sort();
  EXPECT_EQ(found, (QStringList{"Corundum", "Silicon"})) << dialogs->message_texts().join("\n").toStdString();

  qxgui::PhaseSearchWindow* view = window_->search_area()->search_window();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->detect_table(), nullptr);
  auto* detected = static_cast<qxgui::ListTableModel*>(view->detect_table()->model());
  ASSERT_EQ(detected->rowCount(), 2);
  for (int r = 0; r < 2; ++r) EXPECT_EQ(detected->row_brush(r).color(), QColor(0, 204, 0));
  EXPECT_TRUE(window_->tab_shown(window_->materials_tabs(), "Results"));
  EXPECT_TRUE(window_->tab_shown(window_->graph_tabs(), "Prf Data"));
  EXPECT_FALSE(window_->results_area()->collection.empty());
  const qxgui::SearchOutcome& out = runner->outcomes().front();
  // Reads the control file back from the job folder, which shows that the region went from the
  // editor into the run and not just into the panel's own table.
  qx::PcrIO pcr(out.folder.toStdString(), out.jobid.toStdString());
  ASSERT_TRUE(pcr.read_custom_pcr());
  const auto regions = pcr.get_excluded();
  ASSERT_TRUE(regions.has_value());
  EXPECT_EQ(regions->to_rows(), (std::vector<std::vector<double>>{{20.5, 21.5}}));
}

TEST(PhaseSearchWindowView, TablesGraphsAndColours) {
  qxgui_test::app();
  qxgui::PhaseSearchWindow view;
  EXPECT_EQ(view.windowTitle(), "Phase Search");
  auto* legend = view.findChild<QLabel*>("rowColours");
  ASSERT_NE(legend, nullptr);
  EXPECT_TRUE(legend->text().contains("detected"));
  view.setup_window({{"A", "Si"}, {"B", "Al2 O3"}, {"C", "Ti O2"}}, {{"D", "Zn O"}});
  QTableView* s2 = view.detect_table();
  ASSERT_NE(s2, nullptr);
  view.setup_window({{"A", "Si"}}, {});  // an empty S2 list keeps the table shown before
  EXPECT_EQ(view.detect_table(), s2);
  // The second setup_window call did replace the scan rows, three by one, although the other table
  // stayed.
  EXPECT_EQ(view.scan_table()->model()->rowCount(), 1);
  EXPECT_EQ(view.scan_table()->model()->headerData(1, Qt::Horizontal).toString(), "Formula");
  EXPECT_FALSE(view.scan_table()->model()->flags(view.scan_table()->model()->index(0, 0)) &
               Qt::ItemIsEditable);

  // The NaN has to keep its place: three values give three points, with the middle one undrawn, so
  // a point's position still tells which scan it belongs to.
  view.update_fom_graph({1.0, std::nan(""), 3.0});
  const QCPGraph* fom = view.fom_graph()->plot()->graph(0);
  EXPECT_EQ(fom->name(), "FoM");
  EXPECT_EQ(fom->pen().color(), QColor(0, 85, 255));
  ASSERT_EQ(fom->data()->size(), 3);
  EXPECT_TRUE(std::isnan((fom->data()->begin() + 1)->value));
  EXPECT_EQ(view.fom_graph()->plot()->yAxis->label(), "FoM");
  EXPECT_EQ(view.rwp_graph()->plot()->xAxis->label(), "Detected Phases");

  view.set_scan_background(QColor(255, 51, 51), {0});
  auto* model = static_cast<qxgui::ListTableModel*>(view.scan_table()->model());
  EXPECT_EQ(model->row_brush(0).color(), QColor(255, 51, 51));
  // The runner-ups are listed under the detected phases, hidden while there are none.
  EXPECT_FALSE(view.alternatives_label()->isVisibleTo(&view));
  view.show_alternatives({{"D", {{"E", 5.12, 41.0, "within noise"}, {"F", 5.3, 39.5, "similarity 93.40"}}}});
  // The view itself is never shown before this point, so isVisible would be false either way;
  // isVisibleTo asks whether the label would appear along with its window.
  EXPECT_TRUE(view.alternatives_label()->isVisibleTo(&view));
  const QString text = view.alternatives_label()->text();
  EXPECT_TRUE(text.contains("or E: Rwp 5.12, 41.0 %, within noise")) << text.toStdString();
  // The check above proves that "or E" is present; a missing "or F" would give index -1 and fail
  // here too.
  EXPECT_LT(text.indexOf("or E"), text.indexOf("or F"));
  qxgui_test::save_shot(view, "phase_search_window_alternatives");
}

}  // namespace

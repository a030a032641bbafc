// The main window's results: the View menu's profile, plotter and results actions, the result
// table following the toolbar.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QTabWidget>
#include <QTableView>

#include "engine_jobs.h"
#include "qxgui/results/results_area.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/app/terminal.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/toolbar.h"
#include "window_fixture.h"

using namespace qxgui;

namespace {

// Drives the main window's result actions against one refinement job that runs once for the suite
// and is copied into each test's own working folder. SetUp loads two entries, one named like the
// job folder J0 and one made of the patterns A and B, which has no folder in the run. It also
// replaces the launcher of outside programs with a recorder, so tests compare command lines in
// `started` instead of starting anything. Tests set a results path or a folder choice, trigger
// actions by name, and then read the tabs, plots, tables and files that follow. The signals built
// here have just three points, because the drawn profiles come from the job folder.
qx::DiffractionSignal signal_named(const QString& path) {
  qx::DiffractionSignal s;
  s.filename = path.toStdString();
  s.fmt = "xys";
  s.radiation = "xrd";
  s.wavelength = {1.54059, 1.54431, 0.5};
  s.diffraction.resize(3, 2);
  s.diffraction << 10, 1, 20, 2, 30, 3;
  s.background = {0, 0, 0};
  return s;
}

}  // namespace

class ResultsWindow : public qxgui_test::WindowInWorkDir {
 protected:
  // The outcome is stored rather than asserted here, so that SetUp can fail every test with the
  // engine's own output as the message.
  static void SetUpTestSuite() {
    qxgui_test::app();
    jobs_ = new QTemporaryDir;
    QString log;
    ok_ = qxgui_test::refine_job(jobs_->filePath("J0"), "J0", {"Silicon", "ZnO"}, &log);
    log_ = log;
  }
  static void TearDownTestSuite() {
    delete jobs_;
    jobs_ = nullptr;
  }
  void SetUp() override {
    // A failed job ends SetUp here, before a window is built, and the test body does not run.
    ASSERT_TRUE(ok_) << log_.toStdString();
    WindowInWorkDir::SetUp();
    area = window_->results_area();
    ASSERT_NE(area, nullptr);
    // Program and arguments go into one flat list, so a launch with a single argument adds two
    // entries. Returning true reports a successful start to the caller.
    area->start_detached = [this](const QString& program, const QStringList& args) {
      started << program << args;
      return true;
    };
    run = dir_.filePath("MANUAL1");
    // Each test works on a copy because files such as out.csv are written into the run folder, and
    // the shared job must stay as the engine left it.
    QDir().mkpath(run + "/J0");
    for (const QString& f : QDir(jobs_->filePath("J0")).entryList(QDir::Files))
      QFile::copy(jobs_->filePath("J0") + "/" + f, run + "/J0/" + f);
    std::vector<PatternWorkspace::Entry> entries{{signal_named("/data/J0.xy")},
                                                 {signal_named("/data/A.xy"), signal_named("/data/B.xy")}};
    ws_->set_entries(entries);
  }
  void trigger(const char* name) {
    QAction* a = window_->action(name);
    ASSERT_NE(a, nullptr) << name;
    // QAction::trigger() does nothing on a disabled action, so the action is enabled first,
    // whatever state the window gave it.
    a->setEnabled(true);
    a->trigger();
  }

  // Owns the folder of the shared job. Deleting it removes the files, so it has to outlive every
  // test that copies from it.
  static QTemporaryDir* jobs_;
  static bool ok_;
  static QString log_;
  ResultsArea* area = nullptr;
  QString run;
  QStringList started;
};
QTemporaryDir* ResultsWindow::jobs_ = nullptr;
bool ResultsWindow::ok_ = false;
QString ResultsWindow::log_;

TEST_F(ResultsWindow, CurrentProfileAndResultTableFollowTheShownEntry) {
  window_->set_results_path(run);
  trigger("actionCurrent_prf");
  EXPECT_TRUE(window_->tab_shown(window_->graph_tabs(), "Prf Data"));
  EXPECT_EQ(window_->graph_tabs()->currentWidget(), window_->prf_graph());
  auto* graph = static_cast<DiffGraph*>(window_->prf_graph());
  ASSERT_GE(graph->plot()->graphCount(), 4);
  EXPECT_EQ(graph->plot()->graph(0)->name(), "Yobs");
  EXPECT_EQ(graph->strip()->graphCount(), 2);

  EXPECT_TRUE(area->obtain_all_results().isEmpty());
  area->populate_tableresults();
  EXPECT_TRUE(window_->tab_shown(window_->materials_tabs(), "Results"));
  EXPECT_EQ(window_->results_table()->model()->rowCount(), 2);
  qxgui_test::hold_for_look();

  // An entry without a job folder leaves the profile as it was and shows no table.
  const int curves = graph->plot()->graphCount();
  ws_->toolbar()->update_combo(1, 0);
  EXPECT_EQ(graph->plot()->graphCount(), curves);
  EXPECT_EQ(window_->results_table()->model()->rowCount(), 0);
}

TEST_F(ResultsWindow, PlotterOpensTheShownPatternsProfile) {
  window_->set_results_path(run);
  ws_->toolbar()->update_combo(1, 0);
  trigger("actionCurrent_Sketra");
  // An entry with several patterns takes its names joined by "_and_", and the first pattern's
  // profile adds "_1". The folder does not exist in this run, yet the launch is still expected.
  const QString expected = QDir(run + "/A_and_B").filePath("A_and_B_1.prf");
  ASSERT_EQ(started.size(), 2);
  EXPECT_EQ(started[0], window_->suite.plotter);
  EXPECT_EQ(started[1], expected);
  EXPECT_TRUE(window_->terminal()->text().contains("Running Sketra on file " + expected + " \n\n"));

  ScopedScriptedDialogs dialogs;
  dialogs->answer_path("/some/where/x.prf");
  trigger("actionSelect_Sketra");
  // The first two items belong to the launch above, so the comparison starts after them.
  EXPECT_EQ(started.mid(2), (QStringList{window_->suite.plotter, "/some/where/x.prf"}));
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().title, "Open a file");
  EXPECT_EQ(dialogs->shown().back().filter, "All Files (*.*)");
}

TEST_F(ResultsWindow, SelectedFoldersOpenInThePopUpProfileAndResults) {
  area->choose_folders = [this]() -> std::optional<QStringList> {
    // Both folders are listed in the pop-up, the missing one included, which lets the test switch
    // to it below.
    return QStringList{run + "/J0", "/no/such/folder"};
  };
  trigger("actionSelect_prf");
  ASSERT_NE(area->popup_prf(), nullptr);
  EXPECT_TRUE(area->popup_prf()->isVisible());
  EXPECT_EQ(area->popup_prf()->folder_combo->count(), 2);
  EXPECT_EQ(area->popup_prf()->patt_field->text(), "0");
  EXPECT_GE(area->popup_prf()->plot()->graphCount(), 4);
  area->popup_prf()->folder_combo->setCurrentIndex(1);  // a folder that is gone: drawing stays
  EXPECT_GE(area->popup_prf()->plot()->graphCount(), 4);

  area->choose_folders = [this]() -> std::optional<QStringList> { return QStringList{run + "/J0"}; };
  trigger("actionSelect_Results_sum_mic");
  ASSERT_NE(area->popup_results(), nullptr);
  EXPECT_EQ(area->popup_results()->store().jobs, QStringList{"J0"});

  window_->set_results_path(run);
  trigger("actionCurrent_Results_sum_mic");
  EXPECT_TRUE(window_->tab_shown(window_->graph_tabs(), "Summary"));
  EXPECT_EQ(area->summary()->store().jobs, QStringList{"J0"});
  EXPECT_NE(area->summary()->item_at({"Pattern 0", "weight_fractions", "ZnO"}), nullptr);
  area->summary()->click_path({"Pattern 0", "cell_a"}, Qt::Checked);
  qxgui_test::hold_for_look();
}

TEST_F(ResultsWindow, EachFinishedJobRewritesTheRunsCsv) {
  area->begin_run(read_control_files({run + "/J0"}));
  area->job_finished(run + "/J0");
  EXPECT_TRUE(QFile::exists(run + "/out.csv"));
  EXPECT_EQ(qxgui_test::read_text(run + "/out.csv").count('\n'), 2);
  // The CSV is already there after job_finished, while the summary's jobs are checked only once
  // the run has ended.
  area->run_finished();
  EXPECT_EQ(area->summary()->store().jobs, QStringList{"J0"});
}

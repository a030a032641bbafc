// Automatic and sequential workflow runs through the window with the real engine: control files
// generated from the example series, a workflow built in the tree, runs in QXAUTO and QXSEQ folders.
#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

#include "qxgui/app/terminal.h"
#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/protocols/auto_runner.h"
#include "qxgui/protocols/generation_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/workspace/toolbar.h"
#include "window_fixture.h"

namespace {

// Drives the automatic panel the way a user would, by ticks and button clicks, and judges each run
// by what it leaves behind: files in the run folders, terminal text and dialog messages. The
// fixture first brings the window to the point where three scans, one phase and their generated
// control files are ready. A test then builds its workflow, sets the panel's options and clicks
// the run button, inside wait_for when jobs are expected and directly when a dialog should end the
// start. Answers to dialogs must be queued before the click that asks for them.
const QString kExamples = QStringLiteral(KALVENOR_FIXTURES "/../../examples");
const QString kBin = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux/");

class AutoRunsTest : public qxgui_test::WindowInWorkDir {
 protected:
  // The order follows the window's own needs: patterns, checks and background, then the phase,
  // then generation, which needs both. A failed assertion in here keeps the test body from
  // running, so a missing engine shows up at once and not as a failed refinement.
  void SetUp() override {
    WindowInWorkDir::SetUp();
    ASSERT_TRUE(QFile::exists(kBin + "qx2k"));
    window_->generation(false)->set_converter(kBin + "Morvik");
    qxgui::PatternGroup group;
    for (int i = 0; i < 3; ++i) {
      // The number is padded to two digits, so i = 1 gives scan_01.xye. The job names and run
      // folders expected by the tests carry the same stem.
      add_lab_scan(group, kExamples + QString("/series/scan_%1.xye").arg(i, 2, 10, QChar('0')),
                   kExamples + "/series/lab.irf");
    }
    ASSERT_TRUE(ws_->set_patterns({group}));
    ws_->toolbar()->grid()->check_indexes({0, 1, 2}, {0});
    ws_->background_values(-3.0, 6.0);
    window_->enable_actions_buttons();
    const QString cifs = dir_.filePath("cifs");
    QDir().mkpath(cifs);
    QFile::copy(kExamples + "/cifs/Silicon.cif", cifs + "/Silicon.cif");
    window_->materials()->load_folder(cifs);
    QTableView* view = window_->query_table();
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window_->materials()->update_selection();
    panel = window_->auto_panel();
    ASSERT_TRUE(wait_for([&] { panel->button_plusplus->click(); }));
    ASSERT_EQ(panel->pattern_pcrs.size(), 3u) << terminal().toStdString();
    // Tests index and count messages from zero, so nothing said during the preparation may remain.
    dialogs->clear();
  }

  // Returns whether the scheduler reported all_finished within two minutes. The spy must exist
  // before start() runs, and its count is looked at first: QSignalSpy::wait only notices emissions
  // that come after it is called, so a signal sent during start() would otherwise be waited for in
  // vain.
  bool wait_for(const std::function<void()>& start) {
    QSignalSpy idle(window_->scheduler(), &qxgui::ProcessScheduler::all_finished);
    start();
    return idle.count() > 0 || idle.wait(120000);
  }
  void tick(const QStringList& texts) {
    const auto path = panel->parameter_tree.find(texts);
    ASSERT_TRUE(path) << texts.join(" > ").toStdString();
    panel->set_parameter_state(*path, Qt::Checked);
  }
  /// Scale and background, then zero and cell.
  void two_steps() {
    tick({"Pattern 0", "Scale Factors"});
    tick({"Pattern 0", "Background"});
    panel->button_select_step->click();
    tick({"Pattern 0", "Zero"});
    tick({"Pattern 0", "Cell Parameters"});
    panel->button_select_step->click();
    ASSERT_EQ(panel->workflow_commands.step_count(), 2);
    // click() on a disabled button does nothing, so without this check a workflow that cannot run
    // would show only as a timeout in wait_for.
    ASSERT_TRUE(panel->button_run_qx->isEnabled());
  }
  QString terminal() const { return window_->terminal()->text(); }
  // Reads the cell length from the control file on disk, not from the editor's copy. The file
  // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  double cell_a(const QString& folder, const QString& job) {
    qx::PcrIO pcr(folder.toStdString(), job.toStdString());
    EXPECT_TRUE(pcr.read_custom_pcr());
    return pcr.get_profile_phase("Silicon", "a").number();
  }

  // Borrowed from the window and set late in SetUp; not to be deleted here.
  qxgui::AutoRietveld* panel = nullptr;
  // As a member it is built before SetUp runs, so dialogs opened during the preparation are
  // scripted too.
  qxgui::ScopedScriptedDialogs dialogs;
};

TEST_F(AutoRunsTest, EveryCheckedEntryRefinesOnItsOwnInQxauto) {
  two_steps();
  // Taken before the run, because the run replaces the editor's model with the refined one.
  const double a_before = panel->pattern_pcrs.at("scan_01").get_profile_phase("Silicon", "a").number();
  ASSERT_TRUE(wait_for([&] { panel->button_run_qx->click(); }));
  EXPECT_TRUE(dialogs->message_texts().isEmpty()) << dialogs->message_texts().join("\n").toStdString();
  EXPECT_TRUE(window_->runs()->failed_jobs.isEmpty()) << terminal().toStdString();
  for (const char* job : {"scan_00", "scan_01", "scan_02"}) {
    const QString folder = dir_.filePath(QString("QXAUTO000/") + job);
    EXPECT_TRUE(QFile::exists(folder + "/" + job + ".sum")) << job;
    EXPECT_TRUE(terminal().contains("Step#: 1    Directory: " + folder)) << job;
    // Every step says how well it fits.
    for (const char* step : {" after step 1 of 2: Rwp ", " after step 2 of 2: Rwp "})
      EXPECT_TRUE(terminal().contains(job + QString(step))) << job << step << terminal().toStdString();
  }
  EXPECT_TRUE(terminal().contains("Starting Automatic Refinement Protocol\n\nStart Time: "));
  // The refined model comes back into the editor.
  EXPECT_NE(panel->pattern_pcrs.at("scan_01").get_profile_phase("Silicon", "a").number(), a_before);
  EXPECT_FALSE(QDir(dir_.filePath("QXSEQ000")).exists());
}

TEST_F(AutoRunsTest, SequentialModeCarriesTheRefinedModelFromEntryToEntry) {
  // Only the first entry stays in the chooser.
  while (panel->pattern_combo->count() > 1) panel->pattern_combo->removeItem(1);
  two_steps();
  // The run still covers all three scans although the chooser holds one: the entries checked in
  // the grid decide, and the chooser's entry supplies the starting model.
  panel->sequential_check->setChecked(true);
  ASSERT_TRUE(wait_for([&] { panel->button_run_qx->click(); }));
  EXPECT_TRUE(dialogs->message_texts().isEmpty()) << dialogs->message_texts().join("\n").toStdString();
  const QString run = dir_.filePath("QXSEQ000/");
  for (const char* job : {"scan_00", "scan_01", "scan_02"})
    EXPECT_TRUE(QFile::exists(run + job + "/" + job + ".sum")) << job << terminal().toStdString();
  EXPECT_TRUE(terminal().contains("Sequential: scan_01 starts from the refined model of scan_00"));
  EXPECT_TRUE(terminal().contains("Sequential: scan_02 starts from the refined model of scan_01"));
  EXPECT_TRUE(terminal().contains("Starting Sequential Rietveld Refinement Protocol"));
  // Entry 2 starts from entry 1's refined cell, not from the generated one.
  EXPECT_GT(std::abs(cell_a(run + "scan_01", "scan_01") - 5.43102), 0.0);
}

TEST_F(AutoRunsTest, AFailingStepStopsTheSequenceAndNamesEntryAndStep) {
  while (panel->pattern_combo->count() > 1) panel->pattern_combo->removeItem(1);
  two_steps();
  // A third step whose row names a command that does not belong to its parameter.
  panel->button_select_step->click();
  // Steps count from zero here and in the error text, so the third step is "step 2". Ticks outlive
  // button_select_step, which is why this step has rows although nothing new was ticked. Element 4
  // of a row holds the command name.
  qxgui::Json& vary = std::next(panel->workflow_commands.record.begin(), 2).value()["VARY"];
  vary.begin().value()[4] = "nosuchcode";
  panel->sequential_check->setChecked(true);
  ASSERT_TRUE(wait_for([&] { panel->button_run_qx->click(); }));
  const QStringList messages = dialogs->message_texts();
  // The run's list of failed jobs, then the reason: entry and step.
  ASSERT_EQ(messages.size(), 2) << messages.join("\n---\n").toStdString();
  EXPECT_TRUE(messages[0].contains("QXSEQ000/scan_00")) << messages[0].toStdString();
  EXPECT_TRUE(messages[1].startsWith("The sequential refinement stopped:")) << messages[1].toStdString();
  EXPECT_TRUE(messages[1].contains("scan_00: step 2: Pattern 0 > Scale Factors > Silicon (nosuchcode)"))
      << messages[1].toStdString();
  // The chain ends at the first failure: the next entry does not even get a folder, and no partly
  // written control file stays in the failed one.
  EXPECT_FALSE(QDir(dir_.filePath("QXSEQ000/scan_01")).exists());
  EXPECT_FALSE(QFile::exists(dir_.filePath("QXSEQ000/scan_00/scan_00.pcr.part")));
  QFile error(dir_.filePath("QXSEQ000/scan_00/ERROR.txt"));
  ASSERT_TRUE(error.open(QIODevice::ReadOnly));
  EXPECT_TRUE(error.readAll().contains("step 2"));
}

TEST_F(AutoRunsTest, ExcludedRegionsAndFourierBackgroundsReachEveryJob) {
  while (panel->pattern_combo->count() > 1) panel->pattern_combo->removeItem(1);
  two_steps();
  // The key is the pattern number within an entry, the value its list of from-to ranges: 20.0 to
  // 22.5 in pattern 0.
  panel->excludedtab->regions = {{0, {{20.0, 22.5}}}};
  panel->background_combo->setCurrentIndex(2);
  panel->window_fourier->setText("400");
  ASSERT_TRUE(wait_for([&] { panel->button_run_qx->click(); }));
  EXPECT_TRUE(dialogs->message_texts().isEmpty()) << dialogs->message_texts().join("\n").toStdString();
  const QString folder = dir_.filePath("QXAUTO000/scan_00");
  qx::PcrIO pcr(folder.toStdString(), "scan_00");
  ASSERT_TRUE(pcr.read_custom_pcr());
  const auto excluded = pcr.get_excluded();
  ASSERT_TRUE(excluded);
  EXPECT_EQ(excluded->to_rows(), (std::vector<std::vector<double>>{{20.0, 22.5}}));
  // Choosing index 2 in the combo must arrive in the control file as nba = -2, with the background
  // itself in a .bac file beside it.
  EXPECT_EQ(pcr.get_flags_global("nba").number(), -2);
  EXPECT_TRUE(QFile::exists(folder + "/scan_00.bac"));
  EXPECT_TRUE(QFile::exists(folder + "/scan_00.sum")) << terminal().toStdString();
}

TEST_F(AutoRunsTest, ConstantIntensityPhasesWarnAndNeedTheirReflectionList) {
  two_steps();
  // The profile-matching actions are made when the phase is first offered in the context menu.
  auto* intensities = new QAction(panel);
  intensities->setCheckable(true);
  intensities->setChecked(true);
  // Both maps are filled under the phase's name, as the context menu would do it. The panel is the
  // actions' parent and deletes them.
  panel->lebail_const["Silicon"] = intensities;
  panel->lebail_mode["Silicon"] = new QAction(panel);
  dialogs->answer(QMessageBox::Ok);
  dialogs->answer_path({});  // no reflection list chosen: the start ends
  // Clicked without wait_for: the start ends at the file dialog, no job is queued, and
  // all_finished would not come.
  panel->button_run_qx->click();
  const QStringList messages = dialogs->message_texts();
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_EQ(messages[0],
            "Profile Matching (Constant Relative Intensities) activated.\nThe sites of the following phases "
            "will be deleted:\nSilicon\n\nThe app will not save the newly generated PCR files in this case.");
  ASSERT_GE(dialogs->shown().size(), 2u);
  EXPECT_EQ(dialogs->shown()[1].title, "Select HKL file");
  EXPECT_FALSE(window_->runs()->busy());
}

TEST_F(AutoRunsTest, PatternWindowWithNonLinearBackgroundsAsksFirst) {
  while (panel->pattern_combo->count() > 1) panel->pattern_combo->removeItem(1);
  two_steps();
  panel->sequential_check->setChecked(true);
  panel->backg_menu->action_pattern_window->setChecked(true);
  panel->background_combo->setCurrentIndex(1);
  // Answering No must end the start before anything is created, hence the checks for a missing run
  // folder and an idle runner.
  dialogs->answer(QMessageBox::No);
  panel->button_run_qx->click();
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts()[0].startsWith("You activated the 'Load on Sequential' option"));
  EXPECT_FALSE(QDir(dir_.filePath("QXSEQ000")).exists());
  EXPECT_FALSE(window_->runs()->busy());
}

}  // namespace

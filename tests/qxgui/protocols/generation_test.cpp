// Control-file generation through the converter from the editors' plus buttons, the merge into the
// editors, and failures that must leave a clear trace.
#include "qxgui/protocols/generation_runner.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/protocols/pcr_merge.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/app/terminal.h"
#include "qxgui/workspace/toolbar.h"
#include "window_fixture.h"

namespace {

// Presses the plus buttons of the automatic and manual editors in a real window and checks what
// the converter run leaves in the editors, on disk, in the terminal text and in the run
// bookkeeping. The fixture prepares three imported scans with background anchors and three
// selected structures, which the buttons need before they can start. The tests then swap the
// converter, remove input or press Kill to reach the failing paths. Since generation runs through
// the scheduler, click_and_wait holds a test until all jobs have ended. The last test exercises
// the merge of two control files on its own, without a window.
const QString kExamples = QStringLiteral(KALVENOR_FIXTURES "/../../examples");
const QString kMorvik = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux/Morvik");

std::vector<std::string> ids_of(const qx::PcrIO& pcr) { return pcr.read_ids(); }

class GenerationTest : public qxgui_test::WindowInWorkDir {
 protected:
  void SetUp() override {
    WindowInWorkDir::SetUp();
    ASSERT_TRUE(QFile::exists(kMorvik)) << kMorvik.toStdString();
    // The two editors have separate generation runners, true for the manual one and false for the
    // automatic one, and each needs its own converter path.
    window_->generation(true)->set_converter(kMorvik);
    window_->generation(false)->set_converter(kMorvik);
    import_scans(3);
    cif_folder = dir_.filePath("cifs");
    QDir().mkpath(cif_folder);
    for (const char* name : {"Silicon", "Corundum", "Rutile"})
      QFile::copy(kExamples + "/cifs/" + name + ".cif", cif_folder + "/" + name + ".cif");
    window_->materials()->load_folder(cif_folder);
    // Puts all three structures into the selected table, from which select_by_id later picks a
    // part.
    select_all(window_->query_table());
    window_->materials()->update_selection();
    // Drops any messages raised during preparation, so a test that counts messages sees only its
    // own.
    dialogs->clear();
  }

  /// The first `count` scans of the example series, every entry checked.
  void import_scans(int count) {
    qxgui::PatternGroup group;
    for (int i = 0; i < count; ++i) {
      add_lab_scan(group, kExamples + QString("/series/scan_%1.xye").arg(i, 2, 10, QChar('0')),
                   kExamples + "/series/lab.irf");
    }
    ASSERT_TRUE(ws_->set_patterns({group}));
    // Checks rows 0 to count - 1 in column 0; each checked entry then shows up in the editor's
    // pattern_combo, which the assertion below confirms.
    QList<int> rows;
    for (int i = 0; i < count; ++i) rows << i;
    ws_->toolbar()->grid()->check_indexes(rows, {0});
    ASSERT_EQ(window_->auto_panel()->pattern_combo->count(), count);
    ws_->background_values(-3.0, 6.0);  // "Automatic Background": the plus buttons need anchors
    window_->enable_actions_buttons();
  }
  void select_all(QTableView* view) {
    // The loop adds one row at a time to the selection, so whatever was selected before has to go
    // first.
    view->clearSelection();
    for (int r = 0; r < view->model()->rowCount(); ++r)
      view->selectionModel()->select(view->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Replaces the selection in the selected table with the rows whose identifier is in the list. An
  // identifier that is not in the table is passed over without a failure. Row r of the view is
  // taken to be row r of selection_table, so the view must not be sorted differently.
  void select_by_id(const QStringList& ids) {
    QTableView* view = window_->selected_table();
    view->clearSelection();
    const int col = window_->selection_table.column("identifier");
    for (int r = 0; r < window_->selection_table.row_count(); ++r) {
      if (ids.contains(window_->selection_table.rows[r][col].toString()))
        view->selectionModel()->select(view->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // Returns false at once for a disabled button, whose click would do nothing and leave the wait
  // to run its full minute. The spy exists before the click, so jobs that fail inside it and end
  // the run immediately are noticed as well.
  bool click_and_wait(QToolButton* button) {
    if (!button->isEnabled()) return false;
    QSignalSpy idle(window_->scheduler(), &qxgui::ProcessScheduler::all_finished);
    button->click();
    return idle.count() > 0 || idle.wait(60000);
  }
  QString terminal() const { return window_->terminal()->text(); }

  QString cif_folder;
  qxgui::ScopedScriptedDialogs dialogs;
};

TEST_F(GenerationTest, PlusPlusGeneratesForEveryEntryAndItsFoldersDisappear) {
  auto* panel = window_->auto_panel();
  ASSERT_TRUE(click_and_wait(panel->button_plusplus));

  ASSERT_EQ(panel->pattern_pcrs.size(), 3u) << terminal().toStdString();
  for (const auto& [job, pcr] : panel->pattern_pcrs) {
    auto ids = ids_of(pcr);
    // The order of the phases is not part of this test, so the identifiers are sorted before the
    // comparison.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"Corundum", "Rutile", "Silicon"})) << job.toStdString();
    EXPECT_EQ(panel->pattern_phase[job].size(), 3) << job.toStdString();
  }
  // Generating for every entry uses the numbered folders GENERATE0 to GENERATE2, while the single
  // plus button uses GENERATE; both are removed after success.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(QDir(dir_.filePath(QString("GENERATE%1").arg(i))).exists());
  EXPECT_TRUE(terminal().contains("Generating PCR files using Morvik\n\nStart Time: "));
  EXPECT_TRUE(terminal().contains("FINISHED ----> Process# "));
  EXPECT_TRUE(terminal().contains(qxgui::RunBookkeeping::kRunFinished));
  // An empty protocol name means that no run is active, which is what lets the next one start.
  EXPECT_TRUE(window_->runs()->current_protocol.isEmpty());
  EXPECT_TRUE(window_->runs()->failed_jobs.isEmpty());
  EXPECT_FALSE(window_->terminal()->kill_button()->isEnabled());
  EXPECT_TRUE(dialogs->message_texts().isEmpty());
  EXPECT_TRUE(panel->button_minus->isEnabled());
}

TEST_F(GenerationTest, PlusMergesOnlyTheSelectedPhasesIntoTheHeldControlFile) {
  auto* panel = window_->manual_panel();
  select_by_id({"Silicon", "Corundum"});
  ASSERT_TRUE(click_and_wait(panel->button_plus));
  const QString job = panel->pattern_combo->currentText();
  ASSERT_EQ(panel->pattern_pcrs.size(), 1u) << terminal().toStdString();
  // A reference into the editor's own map, so the edit of ncy below changes the control file that
  // the next generation merges into.
  qx::PcrIO& held = panel->pattern_pcrs.at(job);
  EXPECT_EQ(ids_of(held).size(), 2u);
  EXPECT_EQ(held.get_flags_global("ipr").text(), "2");
  EXPECT_EQ(held.get_flags_global("rpa").text(), "-1");
  EXPECT_FALSE(QDir(dir_.filePath("GENERATE")).exists());

  held.edit_flags_global("ncy", 7);  // the user's own setting survives the next generation
  select_by_id({"Silicon", "Rutile"});
  ASSERT_TRUE(click_and_wait(panel->button_plus));
  const qx::PcrIO& merged = panel->pattern_pcrs.at(job);
  // The first two identifiers are compared with themselves, which leaves their order open. What is
  // checked is that there are exactly three and that Rutile comes last: Silicon, selected both
  // times, is not added twice, and Corundum stays although it is no longer selected.
  EXPECT_EQ(ids_of(merged), (std::vector<std::string>{ids_of(merged)[0], ids_of(merged)[1], "Rutile"}));
  EXPECT_EQ(merged.get_flags_global("nph").text(), "3");
  EXPECT_EQ(merged.get_flags_global("ncy").text(), "7");
}

// The structures are still selected in the tables, but their files are gone. The job fails before
// a process is started, so everything is settled when click returns and the test needs no wait.
TEST_F(GenerationTest, VanishedCifFolderFailsTheJobWithoutStartingTheConverter) {
  QDir(cif_folder).removeRecursively();
  window_->auto_panel()->button_plus->click();
  const QString folder = dir_.filePath("GENERATE");
  EXPECT_EQ(window_->runs()->failed_jobs, QStringList{folder});
  QFile error(folder + "/ERROR.txt");
  ASSERT_TRUE(error.open(QIODevice::ReadOnly));
  EXPECT_TRUE(error.readAll().contains("does not hold Corundum.cif"));
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts()[0].startsWith("The following jobs failed:\n   -" + folder));
  EXPECT_TRUE(window_->auto_panel()->pattern_pcrs.empty());
  EXPECT_TRUE(window_->runs()->current_protocol.isEmpty());
}

TEST_F(GenerationTest, FailingConverterListsTheJobAndKeepsItsOutput) {
  struct Case {
    // Path of the program to run as the converter in this case.
    QString converter;
    QString cif;  // written as the only selected structure
  };
  const QString child = QStringLiteral(KALVENOR_BIN_DIR "/qx_test_child");
  const std::vector<Case> cases = {
      {kMorvik,
       "data_x\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n_cell_angle_alpha 90\n"
       "_cell_angle_beta 90\n_cell_angle_gamma 90\n_space_group_name_H-M_alt 'P m -3 m'\n"},
      {child, {}},                             // ends normally without writing a control file
      {dir_.filePath("no_such_program"), {}},  // cannot start
  };
  for (const Case& c : cases) {
    window_->generation(false)->set_converter(c.converter);
    // A case with its own structure writes a file with a cell but no atoms, reloads the folder and
    // rebuilds the selected table with all structures, then narrows the selection to the new one.
    // The later cases find Silicon still in that table.
    if (!c.cif.isEmpty()) {
      write("cifs/Empty_cell.cif", c.cif.toUtf8());
      window_->materials()->load_folder(cif_folder);
      select_all(window_->query_table());
      window_->materials()->update_selection();
      select_by_id({"Empty_cell"});
    } else {
      select_by_id({"Silicon"});
    }
    // Each round expects exactly one message, so those of the round before must be cleared.
    dialogs->clear();
    ASSERT_TRUE(click_and_wait(window_->auto_panel()->button_plus)) << c.converter.toStdString();
    const QString folder = dir_.filePath("GENERATE");
    // Still a single entry in the second and third round, so the list starts anew with each run
    // instead of growing.
    EXPECT_EQ(window_->runs()->failed_jobs, QStringList{folder}) << c.converter.toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/ERROR.txt")) << c.converter.toStdString();
    ASSERT_EQ(dialogs->message_texts().size(), 1);
    EXPECT_TRUE(window_->auto_panel()->pattern_pcrs.empty());
  }
}

TEST_F(GenerationTest, KillDuringGenerationStopsEveryJobAndLeavesTheEditorAlone) {
  const QString child = QStringLiteral(KALVENOR_BIN_DIR "/qx_test_child");
  window_->generation(false)->set_converter(child);
  // A child process copies the environment when it starts, so the variable is set before the click
  // and removed right after it, to keep it from later tests. The 20 seconds are longer than the
  // waits below.
  qputenv("QX_TEST_CHILD_SLEEP_MS", "20000");
  // Both spies are connected before the click so that no early signal is lost.
  QSignalSpy started(window_->scheduler(), &qxgui::ProcessScheduler::process_started);
  QSignalSpy idle(window_->scheduler(), &qxgui::ProcessScheduler::all_finished);
  window_->auto_panel()->button_plusplus->click();
  qunsetenv("QX_TEST_CHILD_SLEEP_MS");
  ASSERT_TRUE(started.count() > 0 || started.wait(10000));
  window_->manual_panel()->button_plus->click();  // a second start waits for the first
  EXPECT_EQ(window_->runs()->current_protocol, "GENERATE_AUTO");
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts()[0].startsWith("Other jobs are still running"));
  dialogs->clear();
  QPushButton* kill = window_->terminal()->kill_button();
  ASSERT_TRUE(kill->isEnabled());
  kill->click();
  // The limit of 10 seconds is half the child's delay, so reaching idle in time shows that Kill
  // ended the jobs and that they did not simply run out.
  ASSERT_TRUE(idle.count() > 0 || idle.wait(10000));
  EXPECT_FALSE(kill->isEnabled());
  EXPECT_TRUE(window_->runs()->current_protocol.isEmpty());
  // Jobs that were still waiting for a free slot are dropped as well, not started after the kill.
  EXPECT_TRUE(window_->scheduler()->command_queue().empty());
  EXPECT_TRUE(window_->auto_panel()->pattern_pcrs.empty());
  EXPECT_TRUE(terminal().contains("CANCELLED ----> GENERATE_AUTO was stopped by Kill: "))
      << terminal().toStdString();
  // A killed job is reported as cancelled only, neither as an error nor as finished, and the check
  // below shows that no list of failed jobs pops up.
  EXPECT_FALSE(terminal().contains("PROC ERR"));
  EXPECT_FALSE(terminal().contains("FINISHED ----> "));
  EXPECT_TRUE(dialogs->message_texts().isEmpty());
}

TEST(MixPcrs, AppendsTheMissingPhasesInTheSecondFilesOrderAndCountsThem) {
  const auto read = [](const char* name) {
    qx::PcrIO pcr;
    QFile f(QString(KALVENOR_FIXTURES "/pcr/") + name);
    f.open(QIODevice::ReadOnly);
    EXPECT_TRUE(pcr.read_custom_pcr_text(f.readAll().toStdString()));
    return pcr;
  };
  qx::PcrIO first = read("single_points.pcr");
  const qx::PcrIO second = read("single_cheb.pcr");
  const auto before = first.read_ids();
  qxgui::mix_pcrs(first, second);
  // Builds the expected order by hand: all phases of the first file, then those of the second that
  // the first lacks. With A, B and B, C this gives A, B, C, and nph must read 3.
  auto expected = before;
  for (const auto& id : second.read_ids()) {
    if (std::find(before.begin(), before.end(), id) == before.end()) expected.push_back(id);
  }
  EXPECT_EQ(first.read_ids(), expected);
  EXPECT_EQ(first.get_flags_global("nph").text(), std::to_string(expected.size()));
  qxgui::mix_pcrs(first, second);  // nothing left to add
  EXPECT_EQ(first.read_ids(), expected);
}

}  // namespace

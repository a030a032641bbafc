// Simulation runs with the real converter and engine: the selection's size limit, the run and job
// folders, the simulation window after the engine, reruns with adjusted values, refused structures.
#include "qxgui/protocols/simulation_runner.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include "fake_run_host.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/results/simgraph.h"
#include "qxgui/results/simulation_area.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/app/terminal.h"
#include "qxgui/workspace/toolbar.h"
#include "results/engine_jobs.h"
#include "window_fixture.h"

namespace {

// Runs simulations with the real converter and engine, first through the runner alone and then
// through the main window. The runner asks callbacks for the selection, the structure folder and
// the shown pattern, and reports the end of a run through another callback, whose strings the
// fixture collects for the tests to wait on. The window test takes the same road by buttons and
// sliders and recognises the end of a run by a new simulation window. In both cases the test has
// to keep the event loop running while it waits.
const QString kSuite = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux/");
const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES);
const QString kScan = QStringLiteral(KALVENOR_FIXTURES "/../../examples/series/scan_00.xye");

// Handles events in slices of up to 50 ms until the condition holds or the time is over, 60
// seconds by default. The condition is asked once more at the end, so a result that arrives in the
// last slice still counts.
bool wait_until(const std::function<bool()>& done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

// The lists run in parallel: index 0 of each describes the same single pattern. A second pattern
// would need one more value in every list.
qxgui::PatternGroup scan_group() {
  qxgui::PatternGroup group;
  group.patterns << kScan;
  group.irf << "";
  group.fmt << "xys";
  group.res << "1";
  group.wavelength << std::array<double, 3>{1.54056, 1.54439, 0.5};
  group.radiation << "xrd";
  group.geometry << "brag";
  group.option_ilo << std::nullopt;
  return group;
}

}  // namespace

/// The runner alone, on a host without a window.
class SimulationRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxgui_test::app();
    ASSERT_TRUE(dir.isValid());
    host = std::make_unique<qxgui_test::FakeRunHost>(dir.path());
    scheduler =
        std::make_unique<qxgui::KalvenorProcessScheduler>(qxgui::KalvenorProcess::default_error_texts(), 1);
    runs = std::make_unique<qxgui::RunBookkeeping>(*host, *scheduler);
    host->entries = {{qx::DiffractionSignal::from_file(kScan.toStdString(), "xys")}};
    // A reference, so the settings below change the host's own entry and not a copy of it.
    auto& pattern = host->entries[0][0];
    pattern.wavelength = {1.54056, 1.54439, 0.5};
    pattern.radiation = "xrd";
    pattern.geometry = "brag";
    pattern.irf_res = "1";
    // The window test makes the same two calls with the same numbers, so both roads start from an
    // equally prepared pattern.
    pattern.get_background_asls(-1.5, 7.0);
    pattern.get_anchor_points();
    cifs = dir.filePath("cifs");
    QDir().mkpath(cifs);
    qxgui::SimulationSources sources;
    sources.converter = kSuite + "Morvik";
    sources.engine = kSuite + "qx2k";
    // The callbacks read the fixture's fields when they are called, so a test can still fill the
    // selection after SetUp.
    sources.selected = [this] { return selected; };
    sources.cif_folder = [this] { return cifs; };
    sources.shown_entry = [] { return 0; };
    sources.shown_pattern = [] { return 0; };
    // Each finished run appends three strings: [0] the job folder, [1] the job id, [2] the phases
    // joined by commas. A test that waits for a second run has to clear the list first.
    sources.finished = [this](const QString& folder, const QString& jobid, const QStringList& phases) {
      finished << folder << jobid << phases.join(",");
    };
    runner = std::make_unique<qxgui::SimulationRunner>(*runs, std::move(sources));
    runs->register_runner("SIMULATE", runner.get());
  }
  // Copies a fixture under the name the selection will use: the identifier "ZnO" stands for
  // ZnO.cif in the structure folder.
  void add_cif(const QString& fixture, const QString& id) {
    QFile::copy(kFixtures + "/" + fixture, cifs + "/" + id + ".cif");
  }

  qxgui::ScopedScriptedDialogs dialogs;
  QTemporaryDir dir;
  QString cifs;
  QStringList selected, finished;
  // The declaration order matters: members are destroyed in reverse, so the runner goes before the
  // bookkeeping it was built on, and that goes before the scheduler and the host.
  std::unique_ptr<qxgui_test::FakeRunHost> host;
  std::unique_ptr<qxgui::KalvenorProcessScheduler> scheduler;
  std::unique_ptr<qxgui::RunBookkeeping> runs;
  std::unique_ptr<qxgui::SimulationRunner> runner;
};

TEST_F(SimulationRunnerTest, SixteenStructuresRunAndSeventeenAreRefused) {
  // S0 to S16 are 17 names, one above the limit. They need no files, since the refusal has to come
  // before any structure is read.
  for (int i = 0; i < 17; ++i) selected << QString("S%1").arg(i);
  runner->simulate_selection();
  ASSERT_EQ(dialogs->message_texts(),
            QStringList{"ERROR: Choose 16 or less phases for a single simulation (Kalvenor maximum)"});
  // A refusal leaves nothing behind: no run folder and no protocol marked as current, so the next
  // run can start.
  EXPECT_TRUE(QDir(dir.path()).entryList({"SIMULATE*"}, QDir::Dirs).isEmpty());
  EXPECT_TRUE(runs->current_protocol.isEmpty());
  // Dropping S16 leaves exactly 16, the largest selection that is accepted.
  selected.removeLast();
  dialogs->clear();
  runner->simulate_selection();  // no CIF files: the job fails at its first step, but it runs
  EXPECT_FALSE(dialogs->message_texts().join('\n').contains("Choose 16"));
  EXPECT_EQ(QDir(dir.path()).entryList({"SIMULATE*"}, QDir::Dirs).size(), 1);
  EXPECT_TRUE(host->terminal.contains("Starting Simulation of selected entries \n\n"));
}

TEST_F(SimulationRunnerTest, EngineSimulatesAgainstTheShownPatternAndRerunsWithAdjustedValues) {
  add_cif("cif/Silicon.cif", "Silicon");
  add_cif("cif/ZnO.cif", "ZnO");
  selected = {"Silicon", "ZnO"};
  runner->simulate_selection();
  // If the wait fails, the message gathers the terminal text, the boxes, the files in the job
  // folder and the engine's error file.
  ASSERT_TRUE(wait_until([this] { return !finished.isEmpty(); }))
      << host->terminal.toStdString() << dialogs->message_texts().join('\n').toStdString()
      << QDir(dir.filePath("SIMULATE000/scan_00")).entryList().join(' ').toStdString()
      << qxgui_test::read_text(dir.filePath("SIMULATE000/scan_00/ERROR.txt")).toStdString();
  const QString folder = finished[0];
  EXPECT_EQ(finished[1], "scan_00");
  EXPECT_EQ(finished[2], "Silicon,ZnO");
  EXPECT_EQ(QDir(folder).dirName(), "scan_00");
  EXPECT_TRUE(QDir(folder).absolutePath().contains("SIMULATE"));
  // The phase number is appended directly to the job id: scan_00 with phase 1 gives scan_001.sub,
  // and ZnO as phase 2 gives scan_002.sub.
  for (const char* f : {"scan_00.pcr", "scan_00.prf", "scan_001.sub", "scan_002.sub"})
    EXPECT_TRUE(QFile::exists(folder + "/" + f)) << f;
  EXPECT_TRUE(runs->current_protocol.isEmpty());
  EXPECT_FALSE(host->kill_enabled);

  // Without this the next wait would return at once with the strings of the first run.
  finished.clear();
  // A plain key addresses the whole pattern, a key with a phase name in front addresses that
  // phase. The "params" list holds the cell as a, b, c and the three angles; its first value is
  // read back below as "a".
  runner->rerun({{"zero", 0.05},
                 {"Silicon-scale", 2e-05},
                 {"Silicon-params", QVariantList{5.5, 5.5, 5.5, 90, 90, 90}}});
  ASSERT_TRUE(wait_until([this] { return !finished.isEmpty(); })) << host->terminal.toStdString();
  EXPECT_NE(finished[0], folder);  // a new run folder
  EXPECT_TRUE(host->terminal.contains("Rerunning Simulation with previous parameters \n\n"));
  // The adjusted values are read from the control file of the new folder; the job id inside it is
  // still scan_00.
  qx::PcrIO pcr(finished[0].toStdString(), "scan_00");
  ASSERT_TRUE(pcr.read_custom_pcr());
  EXPECT_DOUBLE_EQ(pcr.get_shifts_global("zero").number(), 0.05);
  EXPECT_DOUBLE_EQ(pcr.get_profile_phase("Silicon", "a").number(), 5.5);
  EXPECT_DOUBLE_EQ(pcr.get_profile_phase("Silicon", "scale").number(), 2e-05);
}

TEST_F(SimulationRunnerTest, ARefusedStructureIsNamedAndTheOthersStillSimulate) {
  add_cif("cif/Silicon.cif", "Silicon");
  add_cif("engine/nocell.cif", "nocell");
  selected = {"Silicon", "nocell"};
  runner->simulate_selection();
  ASSERT_TRUE(wait_until([this] { return !finished.isEmpty(); })) << host->terminal.toStdString();
  // The refused structure is missing from the reported phases, and the single box has to name both
  // its file and the structure the run goes on with.
  EXPECT_EQ(finished[2], "Silicon");
  EXPECT_EQ(runner->refused(), QStringList{"nocell"});
  ASSERT_EQ(dialogs->message_texts().size(), 1) << dialogs->message_texts().join('\n').toStdString();
  EXPECT_TRUE(dialogs->message_texts()[0].contains("nocell.cif"))
      << dialogs->message_texts()[0].toStdString();
  EXPECT_TRUE(dialogs->message_texts()[0].contains("goes on with Silicon"));
  EXPECT_TRUE(QFile::exists(finished[0] + "/scan_001.sub"));
}

/// The whole road in the window: select structures, simulate, the window opens; rerun from it.
class SimulationWindowRun : public qxgui_test::WindowInWorkDir {};

TEST_F(SimulationWindowRun, SimulateSelectionOpensTheWindowAndItsRerunOpensANewOne) {
  window_->suite.converter = kSuite + "Morvik";
  window_->suite.engine = kSuite + "qx2k";
  // The runner already exists together with its window, so it is given the program paths directly
  // as well.
  window_->simulation_area()->runner()->set_programs(kSuite + "Morvik", kSuite + "qx2k");
  ASSERT_TRUE(ws_->set_patterns({scan_group()}));
  // This has to follow set_patterns, which creates the entry that is prepared here.
  ws_->entries()[0][0].get_background_asls(-1.5, 7.0);
  ws_->entries()[0][0].get_anchor_points();
  const QString cifs = dir_.filePath("cifs");
  QDir().mkpath(cifs);
  for (const char* id : {"Silicon", "ZnO"})
    QFile::copy(kFixtures + "/cif/" + id + ".cif", cifs + "/" + id + ".cif");
  window_->materials()->load_folder(cifs);
  QTableView* view = window_->query_table();
  ASSERT_EQ(view->model()->rowCount(), 2);
  for (int r = 0; r < 2; ++r)
    view->selectionModel()->select(view->model()->index(r, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(window_->simulation_area()->selected_identifiers().size(), 2);
  // A disabled button ignores click(), so the test enables it by hand.
  window_->simulate_button()->setEnabled(true);
  window_->simulate_button()->click();
  qxgui::SimulationArea* area = window_->simulation_area();
  ASSERT_TRUE(wait_until([area] { return area->window() != nullptr; }))
      << window_->terminal()->text().toStdString();
  // Kept to tell the windows apart: the rerun counts as done when the area holds a window other
  // than this one.
  qxgui::SimGraph* first = area->window();
  EXPECT_TRUE(first->isVisible());
  ASSERT_NE(first->curve("Silicon"), nullptr);
  EXPECT_GT(first->curve("Silicon")->dataCount(), 1000);
  EXPECT_TRUE(first->problems_label()->isHidden()) << first->problems_label()->text().toStdString();
  EXPECT_TRUE(window_->tab_shown(window_->graph_tabs(), "Prf Data"));

  first->hkl_button("ZnO")->click();
  first->cell_vary("ZnO")->slider(2)->setValue(56000);
  qxgui_test::hold_for_look();
  first->cell_vary("ZnO")->close();
  // The new window has to take over this position, which is checked after the rerun.
  first->scale_slider("Silicon")->setValue(700);
  first->rerun_button()->click();
  ASSERT_TRUE(wait_until([area, first] { return area->window() != nullptr && area->window() != first; }))
      << window_->terminal()->text().toStdString();
  EXPECT_EQ(area->window()->scale_slider("Silicon")->value(), 700);
  // The rerun gets a folder of its own, so the files of the first simulation are not overwritten.
  EXPECT_EQ(QDir(dir_.path()).entryList({"SIMULATE*"}, QDir::Dirs).size(), 2);
}

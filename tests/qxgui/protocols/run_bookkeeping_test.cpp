// Run folder numbering, job folders, the scheduler's report lines, step dispatch, closing work, Kill,
// and the companion files of a job folder.
#include "qxgui/protocols/run_bookkeeping.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "fake_run_host.h"
#include "qt_app.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/jobs/scheduler.h"

namespace {

using qxgui::RunBookkeeping;
using qxgui_test::FakeRunHost;
using qxgui_test::RecordingRunner;

// Checks RunBookkeeping through what it leaves behind: folders on disk, text in host.terminal,
// calls noted by a RecordingRunner and message boxes kept by the scripted dialogs. Some tests
// start a real child program through the scheduler and wait for its idle signal; others call the
// slot methods directly with made-up tags and exit codes. Reports reach the runner registered
// under the word in current_protocol, so a test registers its runner and sets the protocol before
// a report can come.
const QString kChild = QStringLiteral(KALVENOR_BIN_DIR "/qx_test_child");

class RunBookkeepingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxgui_test::app();
    ASSERT_TRUE(dir.isValid());
  }
  // Gives back the full path, because report lines and failed_jobs hold full paths and are
  // compared as text. Missing parents are made too.
  QString mkdir(const QString& path) {
    QDir(dir.path()).mkpath(path);
    return QDir(dir.path()).filePath(path);
  }
  void touch(const QString& path) {
    QFile f(QDir(dir.path()).filePath(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // The spy counts from here on, so an idle signal sent before the call is missed. False means the
  // time ran out.
  bool run_until_idle(int ms = 15000) {
    QSignalSpy idle(&scheduler, &qxgui::ProcessScheduler::all_finished);
    return idle.wait(ms);
  }

  // Members are built in this order and destroyed in reverse: host takes the path of dir, and runs
  // is built on host and scheduler, so each must come after what it uses.
  QTemporaryDir dir;
  FakeRunHost host{dir.path()};
  qxgui::KalvenorProcessScheduler scheduler{qxgui::KalvenorProcess::default_error_texts(), 2};
  RunBookkeeping runs{host, scheduler};
  qxgui::ScopedScriptedDialogs dialogs;
};

// The number is the highest one found plus one, not a count and not the first gap: 000 and 002
// give 3. A folder counts only if digits alone follow the word, so MANUAL_old and MANUAL007x are
// passed over and MANUAL001 leads to 2.
TEST_F(RunBookkeepingTest, NextRunFolderIsOneAfterTheHighestNumberedFolderOfItsWord) {
  struct Case {
    QStringList folders;
    QStringList files;
    QString word;
    int expected;
  };
  const std::vector<Case> cases = {
      {{}, {}, "QXAUTO", 0},
      {{"MANUAL000", "MANUAL002"}, {}, "MANUAL", 3},
      {{"MANUAL999", "MANUAL1000"}, {}, "MANUAL", 1001},  // numbers, not text order
      {{"MANUAL001", "MANUAL_old", "MANUAL007x"}, {"MANUAL009.txt"}, "MANUAL", 2},
      {{"QXSEARCH004", "QXSEQ001"}, {}, "QXSEQ", 2},
  };
  for (const Case& c : cases) {
    QTemporaryDir work;
    for (const QString& f : c.folders) QDir(work.path()).mkpath(f);
    for (const QString& f : c.files) QFile(QDir(work.path()).filePath(f)).open(QIODevice::WriteOnly);
    EXPECT_EQ(qxgui::next_run_number(work.path(), c.word), c.expected) << c.folders.join(",").toStdString();
  }
  // Three digits are a minimum width, not a limit. From 1000 on, text order fails: MANUAL1000
  // sorts before MANUAL999, and taking the last name would give 1000 a second time.
  EXPECT_EQ(qxgui::run_folder_name("QXAUTO", 7), "QXAUTO007");
  EXPECT_EQ(qxgui::run_folder_name("QXAUTO", 1000), "QXAUTO1000");
}

TEST_F(RunBookkeepingTest, RunFolderBecomesResultsPathAndJobFoldersAreMadeInIt) {
  mkdir("MANUAL000");
  mkdir("MANUAL002");
  runs.current_protocol = "MANUAL";
  host.jobs = {"a_and_b", "c_and_d"};
  const auto number = runs.init_qxmanual();
  ASSERT_EQ(number, 3);
  EXPECT_EQ(runs.run_number, 3);
  EXPECT_EQ(host.results, QDir(dir.path()).filePath("MANUAL003"));
  EXPECT_EQ(host.terminal_shown, 1);

  const auto job = runs.init_current_workdir(1, number);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->second, "c_and_d");
  EXPECT_TRUE(QFileInfo(job->first).isDir());
  EXPECT_EQ(job->first, QDir(dir.path()).filePath("MANUAL003/c_and_d"));

  // Without a run number there is no folder to work in, so the call gives nothing back and tells
  // the user once.
  EXPECT_FALSE(runs.init_current_workdir(0, std::nullopt));
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts()[0].contains("not initialised"));
}

TEST_F(RunBookkeepingTest, CrashEndsOnlyThatJobAndTheFailedJobIsReportedWhenAllIdle) {
  RecordingRunner manual;
  runs.register_runner("MANUAL", &manual);
  const QString good = mkdir("MANUAL000/good");
  const QString bad = mkdir("MANUAL000/bad");
  touch("MANUAL000/good/good.pcr");
  touch("MANUAL000/bad/bad.pcr");
  // The good job takes two more steps; each is queued from its finish report.
  manual.on_step = [&](int step, const QString& folder, const QString&) {
    // A finish report hands the runner the next step: finishing step 0 calls with 1, which queues
    // 1, and so on until the call with 3 queues nothing and the scheduler can go idle.
    if (step < 3) runs.queue(kChild, {}, QString::number(step), folder);
  };
  runs.start_protocol("MANUAL", true);
  EXPECT_TRUE(host.kill_enabled);
  runs.queue(kChild, {"--crash"}, "0", bad);
  // The sleep keeps this job busy while the other crashes, so closing work done too early would
  // show as a wrong order of calls.
  runs.queue(kChild, {"--sleep", "200"}, "0", good);
  runs.start_processes();
  ASSERT_TRUE(run_until_idle());

  EXPECT_EQ(manual.calls,
            (QStringList{"step 1 good good", "step 2 good good", "step 3 good good", "closing"}));
  EXPECT_EQ(runs.failed_jobs, QStringList{bad});
  EXPECT_TRUE(runs.current_protocol.isEmpty());
  EXPECT_TRUE(host.terminal.contains("RUNNING  ----> Process# 0:    Step#: 0    Directory: " + good + "\n"));
  EXPECT_TRUE(host.terminal.contains("FINISHED ----> Process# 0:    Step#: 2    Directory: " + good + "\n"));
  EXPECT_TRUE(host.terminal.contains("QX ERROR ----> Process# 1:    Step#: 0    Directory: " + bad + "\n"));
  EXPECT_TRUE(host.terminal.contains("\n" + QString(RunBookkeeping::kRunFinished) + "\n\n"));
  EXPECT_TRUE(host.terminal.contains("ERROR    ----> Directory: " + bad + "\n\nEnd Time: "));
  EXPECT_TRUE(host.terminal.endsWith("\n>>> "));
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  const QString box = dialogs->message_texts()[0];
  EXPECT_TRUE(box.startsWith("The following jobs failed:\n   -" + bad + "\n")) << box.toStdString();
  EXPECT_TRUE(box.endsWith("\n\n Each job folder holds the whole output in ERROR.txt"));
  // The box quotes the first error of the job's output.
  const QString why = qxgui::first_error_of_job(bad);
  if (!why.isEmpty()) {
    EXPECT_TRUE(box.contains("\n      " + why + "\n")) << box.toStdString();
  }
}

// Without an ERROR.txt the result is empty. An arrow alone does not make an error line, as the
// Cycle line shows, and the found line comes back without its leading blanks.
TEST_F(RunBookkeepingTest, FirstErrorOfAJobIsTheFirstLineNamingOne) {
  const QString job = mkdir("MANUAL000/job");
  EXPECT_TRUE(qxgui::first_error_of_job(job).isEmpty());
  QFile out(job + "/ERROR.txt");
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(" => Cycle 1\n    R-factors 12.3\n  => Singular Matrix!! at parameter 7\n later ERROR\n");
  out.close();
  EXPECT_EQ(qxgui::first_error_of_job(job), "=> Singular Matrix!! at parameter 7");
}

TEST_F(RunBookkeepingTest, KillClearsTheProtocolSoLateReportsStepNothing) {
  RecordingRunner generation;
  runs.register_runner("GENERATE_AUTO", &generation);
  const QString job = mkdir("GENERATE");
  runs.start_protocol("GENERATE_AUTO", true);
  runs.queue(kChild, {"--sleep", "5000"}, "0", job);
  runs.start_processes();
  QSignalSpy started(&scheduler, &qxgui::ProcessScheduler::process_started);
  ASSERT_TRUE(started.count() > 0 || started.wait(5000));
  runs.kill_processes();
  EXPECT_TRUE(runs.current_protocol.isEmpty());
  EXPECT_FALSE(host.kill_enabled);
  // The killed child still has to report its end. Only after that does an empty call list prove
  // that the late report was ignored.
  ASSERT_TRUE(run_until_idle());
  EXPECT_TRUE(generation.calls.isEmpty());
  // One line says what Kill did; the killed process adds no error line of its own.
  EXPECT_TRUE(host.terminal.contains(
      "CANCELLED ----> GENERATE_AUTO was stopped by Kill: 1 running job ended, 0 queued jobs dropped\n"))
      << host.terminal.toStdString();
  EXPECT_FALSE(host.terminal.contains("PROC ERR")) << host.terminal.toStdString();
  EXPECT_TRUE(dialogs->message_texts().isEmpty());
}

// A tag is the file's name, three underscores and the step. An end with code 0 calls the runner
// with the step plus one, so 2 becomes 3; code 1 calls crashed with the tag's own step, 3.
TEST_F(RunBookkeepingTest, SearchReportsCarryTheStepOfTheTagAndCrashesGoToTheRunner) {
  RecordingRunner search;
  runs.register_runner("SEARCH", &search);
  runs.current_protocol = "SEARCH";
  const QString job = mkdir("QXSEARCH000/scan");
  runs.started_on_slot(1, "scan_phase_Si___2", job);
  runs.finished_on_slot(1, "scan_phase_Si___2", job, 0);
  runs.finished_on_slot(0, "scan_phase_ZnO___3", job, 1);
  runs.error_on_slot(0, "scan_phase_ZnO___3", job);
  EXPECT_EQ(search.calls, (QStringList{"step 3 scan scan_phase_Si", "crashed 3 scan scan_phase_ZnO"}));
  EXPECT_TRUE(host.terminal.contains("RUNNING  ----> Process# 1:    Step#: 2    Directory: " + job + "\n"));
  EXPECT_TRUE(host.terminal.contains("QX ERROR ----> Process# 0:    Step#: 3    Directory: " + job +
                                     "    File: scan_phase_ZnO\n"));
  EXPECT_TRUE(host.terminal.contains("PROC ERR ----> Process# 0:    Step#: scan_phase_ZnO___3"));
  EXPECT_TRUE(runs.failed_jobs.isEmpty());
}

TEST_F(RunBookkeepingTest, SearchIdleGoesOnByTheFilesOfTheLastCheckedJobWithAFolder) {
  struct Case {
    QStringList files;
    QString call;
    const char* banner;
  };
  // The order of the checks decides: the first case has both kinds of file and goes on with step
  // 6. With only the quantification file it is step 12, with neither it is step 13.
  const std::vector<Case> cases = {
      {{"b_phase_Si.pcr", "b_quantification_phases.pcr"},
       "step 6 b _quantification_phases",
       RunBookkeeping::kScanFinished},
      {{"b_quantification_phases.pcr"}, "step 12 b b", RunBookkeeping::kQuantificationFinished},
      {{"b.pcr"}, "step 13 b b", RunBookkeeping::kSearchFinished},
  };
  for (const Case& c : cases) {
    QTemporaryDir results;
    QDir(results.path()).mkpath("a");
    QDir(results.path()).mkpath("b");
    for (const QString& f : c.files) QFile(results.filePath("b/" + f)).open(QIODevice::WriteOnly);
    RecordingRunner search;
    runs.register_runner("SEARCH", &search);
    runs.current_protocol = "SEARCH";
    host.results = results.path();
    host.jobs = {"a", "b", "c"};  // c has no folder yet
    host.terminal.clear();
    runs.all_finished_slots();
    EXPECT_EQ(search.calls, QStringList{c.call});
    EXPECT_TRUE(host.terminal.startsWith("\n" + QString(c.banner) + "\n\n")) << host.terminal.toStdString();
    // Unlike in the manual run, going idle leaves the protocol set, so that reports of further
    // steps still find the runner.
    EXPECT_EQ(runs.current_protocol, "SEARCH");
  }
}

TEST_F(RunBookkeepingTest, BackgroundFileIsWrittenOnlyForFourierFilteredPatterns) {
  qx::PcrIO pcr(dir.path().toStdString(), "J");
  ASSERT_TRUE(pcr.read_custom_pcr_text([] {
    QFile f(KALVENOR_FIXTURES "/pcr/single_points.pcr");
    f.open(QIODevice::ReadOnly);
    return f.readAll().toStdString();
  }()));
  qx::DiffractionSignal pattern;
  const QString bac = QDir(dir.path()).filePath("J.bac");

  ASSERT_TRUE(runs.setup_bac_file(pcr, dir.path(), "J", 0, pattern));  // points: nothing to write
  EXPECT_FALSE(QFile::exists(bac));

  // With nba at -2 the file is needed, so an empty background is now a failure: one box, and no
  // file left behind.
  pcr.edit_flags_global("nba", -2);
  EXPECT_FALSE(runs.setup_bac_file(pcr, dir.path(), "J", 0, pattern));
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_EQ(dialogs->message_texts()[0],
            "Cannot setup .bac file for job J, make sure a background is generated "
            "using the 'Automatic Background' option");
  EXPECT_FALSE(QFile::exists(bac));

  pattern.background = {1.5, 250.0};
  ASSERT_TRUE(runs.setup_bac_file(pcr, dir.path(), "J", 0, pattern));
  QFile f(bac);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "! Background file\n1.500000000000000000e+00\n2.500000000000000000e+02\n");

  const QString next = mkdir("next");
  // The copy is renamed for the new job: J.bac becomes K.bac in the next folder.
  ASSERT_TRUE(runs.copy_previous_bac(pcr, dir.path(), "J", next, "K"));
  EXPECT_TRUE(QFile::exists(QDir(next).filePath("K.bac")));
}

TEST_F(RunBookkeepingTest, CopiedCifsAreRemovedFromJobFoldersButNeverFromTheWorkDirectory) {
  const QString job = mkdir("GENERATE");
  touch("GENERATE/Si.cif");
  touch("GENERATE/keep.cif");
  touch("Si.cif");
  runs.clean_cifs({"Si", "missing"}, job);
  // The work directory is left alone, even for a name that was just deleted from the job folder.
  runs.clean_cifs({"Si"}, dir.path());
  EXPECT_FALSE(QFile::exists(QDir(job).filePath("Si.cif")));
  EXPECT_TRUE(QFile::exists(QDir(job).filePath("keep.cif")));
  EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath("Si.cif")));
}

}  // namespace

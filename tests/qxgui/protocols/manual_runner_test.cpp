// Manual runs: folder reuse, engine arguments, refined file back into the editor, failures.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "fake_run_host.h"
#include "qt_app.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/protocols/manual_runner.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/jobs/scheduler.h"

namespace {

using qxgui::ManualRunner;

/// A stand-in engine: a script that records its arguments and marks the control file it was given as
/// refined (or crashes when the work folder holds a file named CRASH, or prints an error and ends with
/// exit code 1, as the engines do, when it holds FAIL).
QString write_engine(const QString& dir) {
  const QString path = dir + "/engine.sh";
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  // Runs inside a job folder such as MANUAL000/scan, so ../../ is the work folder where the tests
  // place CRASH and FAIL. Both are tested before sed, which leaves the control file unrefined on a
  // failure. The arguments are appended, so args.txt gains a line with every run in a reused
  // folder.
  file.write(
      "#!/bin/sh\n"
      "echo \"$@\" >> args.txt\n"
      "if [ -e ../../CRASH ]; then kill -ABRT $$; fi\n"
      "if [ -e ../../FAIL ]; then echo ' ERROR: data format Ins = 99 is not supported'; exit 1; fi\n"
      "sed -i 's/^COMM .*/COMM refined/' \"$1\"\n");
  // Closing writes the buffered script to disk before a job tries to run it; the owner's execute
  // permission is needed because the script is started as a program.
  file.close();
  file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
  return path;
}

// The order of the members matters: the bookkeeping refers to the host and the scheduler, and the
// runner to the bookkeeping and the editor. Members are destroyed in reverse order, so the runner
// goes before the objects it refers to.
struct ManualRun : ::testing::Test {
  bool app_made = (qxgui_test::app(), true);  // before the widgets below
  QTemporaryDir dir;
  qxgui_test::FakeRunHost host{dir.path()};
  qxgui::KalvenorProcessScheduler scheduler{qxgui::KalvenorProcess::default_error_texts(), 2};
  qxgui::RunBookkeeping runs{host, scheduler};
  qxgui::ManualParams editor;
  QString engine;
  // Holds one element. The entry_patterns hook hands out its address, so the vector must not be
  // resized during a test.
  std::vector<qx::DiffractionSignal> pattern{1};
  std::unique_ptr<ManualRunner> runner;
  qxgui::ScopedScriptedDialogs dialogs;
  // Counts the calls of the obtain_results hook, which shows whether a run's output was read.
  int obtained = 0;

  void SetUp() override {
    qxgui_test::app();
    engine = write_engine(dir.path());
    // The file itself is never created; only its path matters, since the script does not open it.
    pattern[0].filename = (dir.path() + "/scan.xy").toStdString();
    host.jobs = {"scan"};
    editor.pattern_combo->addItem("scan");
    editor.set_radiation({"xrd"});
    editor.build_pcr_objects({{"scan", QString(KALVENOR_FIXTURES "/pcr/single_points.pcr")}});
    qxgui::ManualRunHooks hooks;
    // Reads the member at the time of the call, so a test can change the engine path after SetUp.
    hooks.engine = [this] { return engine; };
    hooks.entry_patterns = [this](const QString& jobid) {
      return jobid == "scan" ? std::vector<const qx::DiffractionSignal*>{&pattern[0]}
                             : std::vector<const qx::DiffractionSignal*>{};
    };
    hooks.obtain_results = [this](const QString&, const QString&) { return ++obtained > 0; };
    runner = std::make_unique<ManualRunner>(runs, editor, std::move(hooks));
    // The bookkeeping gets a plain pointer; the fixture keeps ownership.
    runs.register_runner("MANUAL", runner.get());
  }

  /// Runs and waits for the closing work.
  bool run(bool fresh) {
    // The loop below looks for "RUN FINISHED" in the terminal text, and the line of an earlier run
    // would end it at once.
    host.terminal.clear();
    fresh ? runner->init_manual_rietveld_new() : runner->init_manual_rietveld();
    QElapsedTimer clock;
    clock.start();
    // Process signals arrive through the event loop, so it has to be turned by hand; after ten
    // seconds the run counts as not finished.
    while (!host.terminal.contains("RUN FINISHED") && clock.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return host.terminal.contains("RUN FINISHED");
  }
  QString comment() {
    return QString::fromStdString(editor.pattern_pcrs.at("scan").custom_pcr.get<std::string>("comment"));
  }
};

TEST_F(ManualRun, RefinedFileComesBackAndTheFolderIsReusedUntilANewOneIsAsked) {
  ASSERT_TRUE(run(false));
  const QString job = dir.filePath("MANUAL000/scan");
  EXPECT_EQ(host.results, dir.filePath("MANUAL000"));
  EXPECT_EQ(comment(), "COMM refined");
  // The editor's control file now points to the job folder, from which the next run continues.
  EXPECT_EQ(editor.pattern_pcrs.at("scan").path, job.toStdString());
  EXPECT_TRUE(host.terminal.contains("Starting Manual Refinement"));
  EXPECT_EQ(obtained, 1);
  QFile args(job + "/args.txt");
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  EXPECT_EQ(args.readAll().trimmed(), "scan.pcr ../../scan.xy");  // one pattern: file and pattern path

  // A plain second run stays in MANUAL000; only the explicit request for a new folder moves on to
  // MANUAL001.
  ASSERT_TRUE(run(false));
  EXPECT_EQ(host.results, dir.filePath("MANUAL000"));
  ASSERT_TRUE(run(true));
  EXPECT_EQ(host.results, dir.filePath("MANUAL001"));
  EXPECT_TRUE(dialogs->message_texts().isEmpty());
}

TEST_F(ManualRun, FailedJobKeepsTheEditorFileAndTheNextRunOpensANewFolder) {
  QFile crash(dir.filePath("CRASH"));
  ASSERT_TRUE(crash.open(QIODevice::WriteOnly));
  crash.close();
  // The full text is kept so that any change a failed run makes to the editor's control file shows
  // up.
  const std::string before = editor.pattern_pcrs.at("scan").format_pcr();
  ASSERT_TRUE(run(false));
  EXPECT_EQ(runs.failed_jobs, QStringList{dir.filePath("MANUAL000/scan")});
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts()[0].startsWith("The following jobs failed:"));
  EXPECT_EQ(editor.pattern_pcrs.at("scan").format_pcr(), before);
  EXPECT_EQ(obtained, 0);
  QFile::remove(dir.filePath("CRASH"));
  // The plain start is used here, not the one that asks for a new folder, so the move to MANUAL001
  // comes from the failure before it.
  ASSERT_TRUE(run(false));
  EXPECT_EQ(host.results, dir.filePath("MANUAL001"));
  EXPECT_EQ(comment(), "COMM refined");
}

TEST_F(ManualRun, EngineEndingWithAnErrorCodeIsAFailedJobWithItsOutputKept) {
  ASSERT_TRUE(run(false));  // a good run first: the failing one continues in its folder
  const std::string before = editor.pattern_pcrs.at("scan").format_pcr();
  QFile fail(dir.filePath("FAIL"));
  ASSERT_TRUE(fail.open(QIODevice::WriteOnly));
  fail.close();
  // Uses the plain start, so the failure happens in MANUAL000, where the good run already left its
  // files.
  ASSERT_TRUE(run(false));
  EXPECT_EQ(runs.failed_jobs, QStringList{dir.filePath("MANUAL000/scan")});
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts()[0].startsWith("The following jobs failed:"));
  QFile error(dir.filePath("MANUAL000/scan/ERROR.txt"));
  ASSERT_TRUE(error.open(QIODevice::ReadOnly));
  EXPECT_TRUE(error.readAll().contains("ERROR: data format Ins = 99"));
  EXPECT_EQ(editor.pattern_pcrs.at("scan").format_pcr(), before);
  EXPECT_EQ(obtained, 1);  // only the good run was read
  QFile::remove(dir.filePath("FAIL"));
  ASSERT_TRUE(run(false));
  EXPECT_EQ(host.results, dir.filePath("MANUAL001"));
}

TEST_F(ManualRun, MissingEngineGivesOneMessageAndNoFolder) {
  engine = dir.filePath("no_engine");
  // Called directly without run, because the start is refused before any job exists and no "RUN
  // FINISHED" would ever come.
  runner->init_manual_rietveld();
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts()[0].startsWith("The refinement engine cannot be run"));
  EXPECT_FALSE(QDir(dir.filePath("MANUAL000")).exists());
  EXPECT_TRUE(runs.current_protocol.isEmpty());
}

TEST(ManualRunPaths, PatternPathsAreRelativeToTheJobFolder) {
  // Two levels up from /w/MANUAL000/scan is /w, and the rest of the pattern's path follows from
  // there.
  EXPECT_EQ(ManualRunner::relative_to("/w/MANUAL000/scan", "/w/scan.xy"), "../../scan.xy");
  EXPECT_EQ(ManualRunner::relative_to("/w/MANUAL000/scan", "/w/data/a.xy"), "../../data/a.xy");
}

}  // namespace

// The Slurm backend without a cluster: stand-in srun, sinfo and scancel scripts on the PATH show the
// launch, the job ids, the checks before a run, Kill, the watchdog and a refused submission.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "protocols/fake_run_host.h"
#include "qt_app.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/jobs/execution_backend.h"
#include "qxgui/jobs/preferences_dialog.h"
#include "qxgui/jobs/scheduler.h"

namespace {

using qxgui::BackendSettings;
using qxgui::SlurmBackend;

// The two literals are joined at compile time, so KALVENOR_BIN_DIR has to be a string literal.
const QString kChild = QStringLiteral(KALVENOR_BIN_DIR "/qx_test_child");

TEST(SlurmOptions, SplitLikeACommandLineAndRefuseWhatWouldBecomeTheProgram) {
  struct Case {
    QString text;
    // Without a value, the text has to be refused.
    std::optional<QStringList> words;
  };
  // srun takes the first word that is not an option as the program to run. In "--qos short extra"
  // the word short is the value of --qos, but extra would be the program. In "--account=proj
  // stray" the value is already given after the equals sign, so stray cannot be one.
  const std::vector<Case> cases{
      {"", QStringList{}},
      {"--account=proj --qos short", QStringList{"--account=proj", "--qos", "short"}},
      {"-A proj --comment \"two words\"", QStringList{"-A", "proj", "--comment", "two words"}},
      // A shell would run the second command; here it stays one option value.
      {"--comment=\"x; rm -rf ~\"", QStringList{"--comment=x; rm -rf ~"}},
      {"bash", std::nullopt},
      {"--exclusive -- /bin/sh", std::nullopt},
      {"--qos short extra", std::nullopt},
      {"--account=proj stray", std::nullopt},
  };
  for (const Case& c : cases) {
    QString error;
    const auto words = SlurmBackend::split_options(c.text, &error);
    EXPECT_EQ(words, c.words) << c.text.toStdString();
    // An error text has to be given exactly when no words are returned.
    EXPECT_EQ(error.isEmpty(), c.words.has_value()) << c.text.toStdString();
  }
}

TEST(SlurmBackendLaunch, IsOneSrunJobNamedByTheStepTagInItsFolder) {
  BackendSettings s;
  s.kind = BackendSettings::Kind::Slurm;
  s.partition = "short";
  s.time_limit_minutes = 20;
  s.extra_options = "--account=proj --job-name=other";
  // The arguments travel as a list and not through a shell, so "scan 07" stays one argument
  // despite its space.
  const auto [program, args] = SlurmBackend(s).launch("/opt/suite/qx2k", {"scan 07", "-x"}, "scan_07___3",
                                                      "/work/QXSEARCH000/scan_07");
  EXPECT_EQ(program, "srun");
  // The tag's name comes after the free options, so the job keeps it.
  EXPECT_EQ(args, (QStringList{"--account=proj", "--job-name=other", "--verbose", "--job-name=scan_07___3",
                               "--chdir=/work/QXSEARCH000/scan_07", "--ntasks=1", "--nodes=1",
                               "--partition=short", "--time=20", "/opt/suite/qx2k", "scan 07", "-x"}));
  // No partition and no limit: the cluster's defaults.
  const auto plain = SlurmBackend(BackendSettings{}).launch("/p", {}, "0", "/w").second;
  EXPECT_FALSE(plain.join(' ').contains("--partition"));
  EXPECT_FALSE(plain.join(' ').contains("--time"));
}

TEST(SlurmBackendLaunch, ReadsJobIdsAndRefusalsFromSrunsDiagnostics) {
  const SlurmBackend slurm(BackendSettings{});
  // The same job is named in several forms here (job 17, jobid 17, StepId=17.0) and must be
  // reported once.
  const QByteArray pending =
      "srun: defined options\nsrun: job 17 queued and waiting for resources\nsrun: job 17 has been allocated "
      "resources\nsrun: jobid 17: nodes(1):`n1', cpu counts: 1(x1)\nsrun: launching StepId=17.0\n";
  EXPECT_EQ(slurm.job_ids(pending), QStringList{"17"});
  EXPECT_TRUE(slurm.refusal(pending).isEmpty());
  const QByteArray refused = "srun: error: Unable to allocate resources: Invalid partition name specified\n";
  // The refusal is the srun line without its line feed, ready to be shown to the user.
  EXPECT_EQ(slurm.refusal(refused),
            "srun: error: Unable to allocate resources: Invalid partition name specified");
  EXPECT_TRUE(slurm.job_ids(refused).isEmpty());
  // A task that failed is the program's failure, not a refusal.
  EXPECT_TRUE(slurm.refusal("srun: error: n1: task 0: Exited with exit code 1\n").isEmpty());
}

TEST(BackendSettingsStore, RoundTripsAndUnreadableValuesKeepTheDefaults) {
  QTemporaryDir dir;
  QSettings store(dir.filePath("settings.ini"), QSettings::IniFormat);
  BackendSettings s;
  s.kind = BackendSettings::Kind::Slurm;
  s.partition = "big";
  s.job_slots = 32;
  s.time_limit_minutes = 90;
  s.extra_options = "--qos=short";
  s.save(store);
  EXPECT_EQ(BackendSettings::load(store), s);

  // Each bad value falls back by itself: an unknown backend to Local, a slot count that is no
  // number to the default, a negative time limit to 0. The partition was not touched and keeps its
  // stored value.
  store.setValue("execution/backend", "Cloud");
  store.setValue("execution/slurm_slots", "many");
  store.setValue("execution/slurm_time_limit", -5);
  const BackendSettings bad = BackendSettings::load(store);
  EXPECT_EQ(bad.kind, BackendSettings::Kind::Local);
  EXPECT_EQ(bad.job_slots, BackendSettings{}.job_slots);
  EXPECT_EQ(bad.time_limit_minutes, 0);
  EXPECT_EQ(bad.partition, "big");
}

/// Stand-in Slurm client programs first on the PATH; each records its arguments in <tool>.args.
class FakeSlurm : public ::testing::Test {
 protected:
  void SetUp() override {
    qxgui_test::app();
    // Stops here if the child program was not built, instead of letting later tests run into
    // timeouts.
    ASSERT_TRUE(QFile::exists(kChild));
    old_path_ = qgetenv("PATH");
    qputenv("PATH", (tools.path() + ":" + QString::fromLocal8Bit(old_path_)).toLocal8Bit());
    // sinfo marks the default partition with a star. It has to be stripped, since the tests expect
    // the name debug.
    write_tool("sinfo", "printf 'debug*\\nbig\\n'");
    write_tool("scancel", "");
    // The usual srun names job 4242, the id that the Kill and watchdog tests look for in scancel's
    // arguments.
    srun_says("srun: jobid 4242: nodes(1):n1, cpu counts: 1(x1)");
  }
  // The environment belongs to the whole process, so a changed PATH would leak into the tests that
  // follow.
  void TearDown() override { qputenv("PATH", old_path_); }

  // Writing a tool again replaces its script but keeps its .args file, and the script appends to
  // that file. Two scancel calls therefore leave two lines.
  void write_tool(const QString& name, const QString& body) {
    QFile f(tools.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("#!/bin/sh\necho \"$@\" >> '" + tools.filePath(name + ".args") + "'\n" + body + "\n").toUtf8());
    f.close();
    // Without the execute bit the script could not be started as a program.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  }
  /// srun prints `diagnostics`, then runs the program that follows its options (or ends with `exit`).
  void srun_says(const QString& diagnostics, int exit = -1) {
    // The loop drops words that begin with a dash and stops at the first other word, the program.
    // This works because launch() writes its options as --name=value; a free option with a
    // separate value would be mistaken for the program. exec replaces the shell, so the child's
    // exit status and any signal pass straight through. The diagnostics stand in double quotes,
    // where the shell still expands dollar signs and backquotes.
    write_tool("srun",
               "echo \"" + diagnostics + "\" >&2\n" +
                   (exit >= 0 ? "exit " + QString::number(exit)
                              : "while [ $# -gt 0 ]; do case \"$1\" in -*) shift;; *) break;; esac; done\n"
                                "exec \"$@\""));
  }
  // One line per call, with the arguments joined by spaces, so the borders between them are lost.
  // A tool that was never called gives an empty text.
  QString args_of(const QString& tool) const {
    QFile f(tools.filePath(tool + ".args"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  std::shared_ptr<const SlurmBackend> slurm(const QString& partition = {}) const {
    BackendSettings s;
    s.kind = BackendSettings::Kind::Slurm;
    s.partition = partition;
    return std::make_shared<SlurmBackend>(s);
  }

  // Kept apart from the work folder, so that the scripts and their records do not mix with what
  // the jobs write.
  QTemporaryDir tools;
  QTemporaryDir work;
  QByteArray old_path_;
};

TEST_F(FakeSlurm, ProblemsNameTheMissingProgramThePartitionOrTheSilentController) {
  // An empty partition means the cluster's default, so there is no name to look up.
  EXPECT_TRUE(slurm()->problem().isEmpty());
  EXPECT_TRUE(slurm("big")->problem().isEmpty());
  const QString unknown = slurm("gpu")->problem();
  EXPECT_TRUE(unknown.startsWith("The Slurm partition \"gpu\" does not exist.")) << unknown.toStdString();
  EXPECT_TRUE(unknown.contains("Partitions: debug, big")) << unknown.toStdString();
  EXPECT_TRUE(unknown.contains("Choose \"Local\""));

  // The controller's own words from standard error have to reach the user behind the general
  // sentence.
  write_tool("sinfo", "echo 'slurm_load_partitions: Unable to contact slurm controller' >&2; exit 1");
  const QString silent = slurm()->problem();
  EXPECT_TRUE(silent.startsWith("Slurm does not answer: sinfo failed: ")) << silent.toStdString();
  EXPECT_TRUE(silent.contains("slurm_load_partitions: Unable to contact slurm controller"))
      << silent.toStdString();

  QFile::remove(tools.filePath("srun"));
  // The PATH shrinks to the tools folder, or an srun installed on the machine would be found.
  // sinfo still fails at this point, so the expected text also shows that the missing program is
  // reported first.
  qputenv("PATH", tools.path().toLocal8Bit());
  EXPECT_TRUE(slurm()->problem().startsWith(
      "Slurm is not available on this machine: the program srun cannot be found."));
}

TEST_F(FakeSlurm, OutputStreamsThroughSrunAndFailureTextsAreJudgedAsLocally) {
  qxgui::KalvenorProcessScheduler scheduler(qxgui::KalvenorProcess::default_error_texts(), 1);
  // The slot count given with the backend replaces the pool size of 1 from the constructor.
  ASSERT_TRUE(scheduler.set_backend(slurm("debug"), 2));
  EXPECT_EQ(scheduler.pool_size(), 2);
  QList<int> statuses;
  QObject::connect(&scheduler, &qxgui::ProcessScheduler::process_finished,
                   [&](int, const QString&, const QString&, int status) { statuses << status; });
  // The child exits with 0, so the failure can come only from the error text in its output, which
  // reaches the scheduler through srun.
  scheduler.append_command_queue(kChild, {"--print", "ERROR: the model is wrong"}, "bad", work.path());
  scheduler.append_command_queue(kChild, {"--print", "all fine"}, "good", work.path());
  // The spy has to exist before the start, or an early signal would be missed.
  QSignalSpy idle(&scheduler, &qxgui::ProcessScheduler::all_finished);
  scheduler.start_all_processes();
  ASSERT_TRUE(idle.wait(10000));
  EXPECT_EQ(statuses.size(), 2);
  // Both jobs run at once and may finish in either order, so the statuses are counted and not
  // compared by position.
  EXPECT_EQ(statuses.count(1), 1);
  QFile error(work.filePath("ERROR.txt"));
  ASSERT_TRUE(error.open(QIODevice::ReadOnly));
  EXPECT_TRUE(error.readAll().contains("ERROR: the model is wrong"));
  const QString srun = args_of("srun");
  EXPECT_TRUE(srun.contains("--job-name=good --chdir=" + work.path())) << srun.toStdString();
  // The program follows the last option directly. "all fine" was one argument; the record shows it
  // without quotes.
  EXPECT_TRUE(srun.contains("--partition=debug " + kChild + " --print all fine")) << srun.toStdString();
  // The job id can still be read after the process has ended.
  EXPECT_EQ(scheduler.engine_process(0)->cluster_jobs(), QStringList{"4242"});
  // The backend changes only while nothing runs; back to local, one process per processor.
  ASSERT_TRUE(scheduler.set_backend(nullptr, 0));
  EXPECT_EQ(scheduler.backend(), nullptr);
}

TEST_F(FakeSlurm, KillAndTheWatchdogCancelTheClusterJob) {
  qxgui::KalvenorProcessScheduler scheduler(qxgui::KalvenorProcess::default_error_texts(), 1);
  ASSERT_TRUE(scheduler.set_backend(slurm(), 1));
  QList<int> statuses;
  QObject::connect(&scheduler, &qxgui::ProcessScheduler::process_finished,
                   [&](int, const QString&, const QString&, int status) { statuses << status; });
  QSignalSpy started(&scheduler, &qxgui::ProcessScheduler::process_started);
  QSignalSpy errors(&scheduler, &qxgui::ProcessScheduler::process_error);

  // Kill: the job id srun named is cancelled, the launcher ends, one error report per slot.
  scheduler.append_command_queue(kChild, {"--sleep", "30000"}, "0", work.path());
  scheduler.start_all_processes();
  ASSERT_TRUE(started.wait(5000));
  // The id arrives on srun's standard error some time after the start. Killing earlier could leave
  // scancel without a job to name.
  QTRY_COMPARE_WITH_TIMEOUT(scheduler.engine_process(0)->cluster_jobs(), QStringList{"4242"}, 5000);
  scheduler.kill_all_processes();
  // Read without waiting, so scancel has to have run by the time kill_all_processes() returns.
  EXPECT_EQ(args_of("scancel"), "4242\n");
  EXPECT_EQ(errors.count(), 1);
  QTRY_VERIFY_WITH_TIMEOUT(!scheduler.any_running(), 5000);

  // Watchdog: a run past two ticks is ended the same way and finishes as a crash.
  scheduler.set_watchdog_interval(200);
  scheduler.append_command_queue(kChild, {"--sleep", "30000"}, "1", work.path());
  QSignalSpy idle(&scheduler, &qxgui::ProcessScheduler::all_finished);
  scheduler.start_all_processes();
  scheduler.start_all_timers();
  ASSERT_TRUE(idle.wait(10000));
  // The first line is from Kill, the second from the watchdog.
  EXPECT_EQ(args_of("scancel"), "4242\n4242\n");
  EXPECT_EQ(statuses.last(), 1);
}

TEST_F(FakeSlurm, ARefusedSubmissionFailsTheJobWithSrunsReason) {
  // This srun refuses the job yet exits with 0, so the failure has to be recognised from its
  // message and not from the exit status.
  srun_says("srun: error: Unable to allocate resources: Requested time limit is invalid", 0);
  qxgui::KalvenorProcessScheduler scheduler(qxgui::KalvenorProcess::default_error_texts(), 1);
  ASSERT_TRUE(scheduler.set_backend(slurm(), 1));
  QList<int> statuses;
  QObject::connect(&scheduler, &qxgui::ProcessScheduler::process_finished,
                   [&](int, const QString&, const QString&, int status) { statuses << status; });
  QSignalSpy idle(&scheduler, &qxgui::ProcessScheduler::all_finished);
  scheduler.append_command_queue(kChild, {}, "0", work.path());
  scheduler.start_all_processes();
  ASSERT_TRUE(idle.wait(5000));
  EXPECT_EQ(statuses, QList<int>{1});
  QFile error(work.filePath("ERROR.txt"));
  ASSERT_TRUE(error.open(QIODevice::ReadOnly));
  // The user finds the reason in the job's ERROR.txt, just as for a failed program.
  EXPECT_TRUE(
      error.readAll().startsWith("The cluster refused the job: srun: error: Unable to allocate resources: "
                                 "Requested time limit is invalid"));
}

TEST_F(FakeSlurm, AnUnusableClusterStopsTheRunBeforeAnyFolderIsMade) {
  qxgui::ScopedScriptedDialogs dialogs;
  qxgui_test::FakeRunHost host(work.path());
  qxgui::KalvenorProcessScheduler scheduler(qxgui::KalvenorProcess::default_error_texts(), 1);
  qxgui::RunBookkeeping runs(host, scheduler);
  ASSERT_TRUE(scheduler.set_backend(slurm("gpu"), 4));
  // The partition is checked before anything is written: the run is refused with one message, and
  // the work folder stays without subfolders.
  EXPECT_FALSE(runs.init_qxauto());
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts().front().startsWith("The Slurm partition \"gpu\" does not exist."));
  EXPECT_EQ(dialogs->shown().front().title, "Slurm");
  EXPECT_TRUE(QDir(work.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
  // Back to local: the same run starts.
  ASSERT_TRUE(scheduler.set_backend(std::make_shared<qxgui::LocalBackend>(), 0));
  EXPECT_TRUE(runs.init_qxauto());
}

TEST_F(FakeSlurm, PreferencesKeepOnlyUsableOptionsAndAskAboutAnUnknownPartition) {
  qxgui::ScopedScriptedDialogs dialogs;
  BackendSettings start;
  qxgui::PreferencesDialog dialog(start);
  // The default kind is Local, so the Slurm fields start disabled and follow the combo box.
  EXPECT_FALSE(dialog.slurm_group->isEnabled());
  dialog.backend_combo->setCurrentText("Slurm");
  EXPECT_TRUE(dialog.slurm_group->isEnabled());
  dialog.slots_spin->setValue(16);
  dialog.time_limit_spin->setValue(45);

  // The option carries its value after the equals sign, so hostname would become the program. The
  // dialog stays open with one message.
  dialog.options_edit->setText("--qos=short hostname");
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts().front().startsWith("The extra srun options cannot be used:"));

  dialog.options_edit->setText("--qos=short");
  dialog.partition_edit->setText("gpu");
  // The answer is queued beforehand, because accept() asks its question before it returns. No
  // keeps the dialog open for another try.
  dialogs->answer(QMessageBox::No);
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialogs->message_texts().last().endsWith("Keep these settings anyway?"));

  dialog.partition_edit->setText("big");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const BackendSettings chosen = dialog.settings();
  EXPECT_EQ(chosen.kind, BackendSettings::Kind::Slurm);
  EXPECT_EQ(chosen.partition, "big");
  EXPECT_EQ(chosen.job_slots, 16);
  EXPECT_EQ(chosen.time_limit_minutes, 45);
  EXPECT_EQ(chosen.extra_options, "--qos=short");
}

}  // namespace

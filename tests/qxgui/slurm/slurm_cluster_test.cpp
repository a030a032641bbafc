// The engine suite's jobs on a real Slurm cluster (start a local one with scripts/slurm-local.sh start):
// a batch phase search and an automatic refinement of three entries give the same results as on this
// machine, and every job went through the cluster. Skipped when no cluster answers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <functional>
#include <map>

#include "qt_app.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/protocols/generation_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/jobs/backend_preferences.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/jobs/execution_backend.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/app/terminal.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace {

const QString kExamples = QStringLiteral(KALVENOR_FIXTURES "/../../examples");
const QString kSearchCifs = QStringLiteral(KALVENOR_FIXTURES "/search");
const QString kBin = QStringLiteral(KALVENOR_BIN_DIR);
const QString kSuite = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux/");

/// Output of a Slurm client program, empty when it fails.
QString client(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

qxgui::BackendSettings slurm_settings(int count) {
  qxgui::BackendSettings s;
  s.kind = qxgui::BackendSettings::Kind::Slurm;
  s.partition = qEnvironmentVariable("KALVENOR_SLURM_PARTITION");
  s.job_slots = count;
  s.time_limit_minutes = 10;
  return s;
}

/// (job name, work dir) of every finished cluster job whose folder lies under `root`, from the
/// cluster's job-completion log, or from accounting when the cluster keeps no such log.
QList<std::pair<QString, QString>> finished_jobs_under(const QString& root) {
  QList<std::pair<QString, QString>> jobs;
  const QString config = client("scontrol", {"show", "config"});
  const auto log = QRegularExpression(R"(JobCompLoc\s*=\s*(\S+))").match(config);
  if (config.contains("jobcomp/filetxt") && log.hasMatch()) {
    QFile file(log.captured(1));
    if (!file.open(QIODevice::ReadOnly)) return jobs;
    static const QRegularExpression fields(R"(\bName=(\S*) .*\bWorkDir=(\S+))");
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
      const auto m = fields.match(line);
      if (m.hasMatch() && m.captured(2).startsWith(root)) jobs.append({m.captured(1), m.captured(2)});
    }
    return jobs;
  }
  for (const QString& line :
       client("sacct", {"-n", "-X", "-P", "--format=JobName,WorkDir", "-S", "now-2hours"})
           .split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split('|');
    if (f.size() == 2 && f[1].startsWith(root)) jobs.append({f[0], f[1]});
  }
  return jobs;
}

/// Cluster jobs still queued or running in folders under `root`.
QStringList live_jobs_under(const QString& root) {
  QStringList live;
  for (const QString& line : client("squeue", {"-h", "-o", "%i %Z"}).split('\n', Qt::SkipEmptyParts)) {
    if (line.section(' ', 1).startsWith(root)) live << line;
  }
  return live;
}

class SlurmCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    qxgui_test::app();
    // The local cluster of scripts/slurm-local.sh, unless the environment names another.
    if (qEnvironmentVariableIsEmpty("SLURM_CONF") && QFile::exists("/tmp/kalvenor-slurm/slurm.conf"))
      qputenv("SLURM_CONF", "/tmp/kalvenor-slurm/slurm.conf");
    // Asked once: a controller that does not answer takes seconds to say so.
    static const QString problem = qxgui::SlurmBackend(slurm_settings(1)).problem();
    if (!problem.isEmpty())
      GTEST_SKIP() << "Slurm is not running here, the cluster tests are skipped: " << problem.toStdString()
                   << "\n(start a single-node Slurm with scripts/slurm-local.sh start)";
    ASSERT_TRUE(QFile::exists(kSuite + "qx2k"));
    ASSERT_TRUE(work.isValid());
  }
  QTemporaryDir work;
};

// ---- batch phase search ----

/// Runs kalvenorapp's batch search in `dir`; its one JSON line without the time taken.
QJsonObject batch_search(const QString& dir, const QStringList& backend) {
  QDir().mkpath(dir + "/cifs");
  for (const char* id : {"Silicon", "Corundum", "Rutile", "ZnO"})
    QFile::copy(kSearchCifs + "/" + id + ".cif", dir + "/cifs/" + id + ".cif");
  QProcess app;
  app.start(kBin + "/kalvenorapp",
            QStringList{"--batch", "search", "--cif-folder", dir + "/cifs", "--format", "xys", "--irf",
                        kExamples + "/series/lab.irf", "--work-dir", dir + "/work"}
                << backend << kExamples + "/series/scan_07.xye");
  if (!app.waitForFinished(600000)) {
    app.kill();
    app.waitForFinished();
  }
  EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
  QJsonObject line = QJsonDocument::fromJson(app.readAllStandardOutput().trimmed()).object();
  line.remove("seconds");
  return line;
}

TEST_F(SlurmCluster, BatchPhaseSearchFindsTheLocalPhasesThroughClusterJobs) {
  const QJsonObject local = batch_search(work.filePath("local"), {});
  QStringList backend{"--backend", "slurm", "--slurm-slots", "4", "--slurm-time-limit", "10"};
  if (!qEnvironmentVariableIsEmpty("KALVENOR_SLURM_PARTITION"))
    backend << "--slurm-partition" << qEnvironmentVariable("KALVENOR_SLURM_PARTITION");
  const QJsonObject cluster = batch_search(work.filePath("slurm"), backend);
  ASSERT_FALSE(local.value("phases").toArray().isEmpty());
  EXPECT_EQ(cluster, local) << QJsonDocument(cluster).toJson().toStdString() << "\n"
                            << QJsonDocument(local).toJson().toStdString();

  // The cluster logs a job once it has released it, a moment after srun returned.
  QTRY_VERIFY_WITH_TIMEOUT(!finished_jobs_under(work.filePath("slurm")).isEmpty(), 10000);
  const auto jobs = finished_jobs_under(work.filePath("slurm"));
  // Every job is named by its step tag: the file identifier and the step number.
  for (const auto& [name, folder] : jobs)
    EXPECT_TRUE(QRegularExpression("^.+___\\d+$").match(name).hasMatch()) << name.toStdString();
  EXPECT_TRUE(finished_jobs_under(work.filePath("local")).isEmpty());
  EXPECT_TRUE(live_jobs_under(work.path()).isEmpty());
}

// ---- automatic refinement of several entries, through the window ----

struct AutoResult {
  std::map<QString, QString> models;  // job -> refined control file
  QStringList cluster_jobs;           // ids srun named, one list per finished run
  QStringList messages;
};

/// Three scans of the example series, silicon, two refinement steps, run in `dir` on `backend`.
AutoResult automatic_refinement(const QString& dir, const qxgui::BackendSettings& backend) {
  AutoResult result;
  QDir().mkpath(dir);
  QDir::setCurrent(dir);
  qxgui::ScopedScriptedDialogs dialogs;
  qxgui::MainWindow window;
  auto* preferences = window.findChild<qxgui::BackendPreferences*>("backendPreferences");
  EXPECT_TRUE(preferences && preferences->apply(backend, false));
  auto* scheduler = window.scheduler();
  QObject::connect(scheduler, &qxgui::ProcessScheduler::process_finished,
                   [&](int slot, const QString&, const QString&, int) {
                     result.cluster_jobs << scheduler->engine_process(slot)->cluster_jobs().join(',');
                   });
  auto wait_for = [&](const std::function<void()>& start) {
    QSignalSpy idle(scheduler, &qxgui::ProcessScheduler::all_finished);
    start();
    return idle.count() > 0 || idle.wait(300000);
  };
  window.generation(false)->set_converter(kSuite + "Morvik");
  qxgui::PatternGroup group;
  for (int i = 0; i < 3; ++i) {
    group.patterns << kExamples + QString("/series/scan_%1.xye").arg(i, 2, 10, QChar('0'));
    group.irf << kExamples + "/series/lab.irf";
    group.fmt << "xys";
    group.res << "4";
    group.wavelength << std::array<double, 3>{1.54056, 1.54439, 0.0};
    group.radiation << "xrd";
    group.geometry << "brag";
    group.option_ilo << std::nullopt;
  }
  auto* ws = window.workspace();
  EXPECT_TRUE(ws->set_patterns({group}));
  ws->toolbar()->grid()->check_indexes({0, 1, 2}, {0});
  ws->background_values(-3.0, 6.0);
  window.enable_actions_buttons();
  QDir().mkpath(dir + "/cifs");
  QFile::copy(kExamples + "/cifs/Silicon.cif", dir + "/cifs/Silicon.cif");
  window.materials()->load_folder(dir + "/cifs");
  QTableView* view = window.query_table();
  view->selectionModel()->select(view->model()->index(0, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window.materials()->update_selection();
  qxgui::AutoRietveld* panel = window.auto_panel();
  EXPECT_TRUE(wait_for([&] { panel->button_plusplus->click(); }));
  EXPECT_EQ(panel->pattern_pcrs.size(), 3u) << window.terminal()->text().toStdString();
  auto tick = [&](const QStringList& texts) {
    const auto path = panel->parameter_tree.find(texts);
    if (path) panel->set_parameter_state(*path, Qt::Checked);
  };
  tick({"Pattern 0", "Scale Factors"});
  tick({"Pattern 0", "Background"});
  panel->button_select_step->click();
  tick({"Pattern 0", "Zero"});
  tick({"Pattern 0", "Cell Parameters"});
  panel->button_select_step->click();
  EXPECT_TRUE(wait_for([&] { panel->button_run_qx->click(); }));
  EXPECT_TRUE(window.runs()->failed_jobs.isEmpty()) << window.terminal()->text().toStdString();
  for (const char* job : {"scan_00", "scan_01", "scan_02"}) {
    QFile pcr(dir + "/QXAUTO000/" + job + "/" + job + ".pcr");
    result.models[job] = pcr.open(QIODevice::ReadOnly) ? QString::fromUtf8(pcr.readAll()) : QString();
  }
  result.messages = dialogs->message_texts();
  return result;
}

TEST_F(SlurmCluster, AutomaticRefinementOfThreeEntriesGivesTheLocalModels) {
  const QString back = QDir::currentPath();
  const AutoResult local = automatic_refinement(work.filePath("local"), qxgui::BackendSettings{});
  const AutoResult cluster = automatic_refinement(work.filePath("slurm"), slurm_settings(3));
  QDir::setCurrent(back);
  EXPECT_TRUE(cluster.messages.isEmpty()) << cluster.messages.join("\n").toStdString();
  for (const auto& [job, model] : local.models) {
    EXPECT_FALSE(model.isEmpty()) << job.toStdString();
    EXPECT_EQ(cluster.models.at(job), model) << job.toStdString();
  }
  // Every run of the cluster side had its job id; none of the local side had one.
  ASSERT_FALSE(cluster.cluster_jobs.isEmpty());
  EXPECT_FALSE(cluster.cluster_jobs.contains(QString())) << cluster.cluster_jobs.join(' ').toStdString();
  EXPECT_EQ(local.cluster_jobs.join(""), "");
  QTRY_COMPARE_WITH_TIMEOUT(finished_jobs_under(work.filePath("slurm")).size(), cluster.cluster_jobs.size(),
                            10000);
  EXPECT_TRUE(live_jobs_under(work.path()).isEmpty());
}

// ---- Kill ----

TEST_F(SlurmCluster, KillLeavesNoJobInTheQueue) {
  qxgui::KalvenorProcessScheduler scheduler(qxgui::KalvenorProcess::default_error_texts(), 1);
  ASSERT_TRUE(scheduler.set_backend(qxgui::make_backend(slurm_settings(3)), 3));
  for (int i = 0; i < 5; ++i)
    scheduler.append_command_queue("/bin/sleep", {"120"}, QString::number(i), work.path());
  scheduler.start_all_processes();
  // Wait until the cluster knows the running ones.
  for (int i = 0; i < 200 && live_jobs_under(work.path()).size() < 3; ++i) QTest::qWait(100);
  ASSERT_EQ(live_jobs_under(work.path()).size(), 3);
  scheduler.kill_all_processes();
  QTRY_VERIFY_WITH_TIMEOUT(!scheduler.any_running(), 10000);
  QTRY_VERIFY_WITH_TIMEOUT(live_jobs_under(work.path()).isEmpty(), 20000);
  EXPECT_TRUE(scheduler.command_queue().empty());
}

}  // namespace

// The batch modes refine exactly as the window does: the same workflow run through the window
// (offscreen, real engine) and through `kalvenorapp --batch refine|sequential` gives the same refined
// control files, byte for byte.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

#include "qxgui/app/explorer.h"
#include "qxgui/app/terminal.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/jobs/execution_backend.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/protocols/generation_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/workspace/bckgrparam.h"
#include "qxgui/workspace/toolbar.h"
#include "window_fixture.h"

namespace {

// Runs one refinement workflow twice, once by driving the window's own widgets and once by
// starting the kalvenorapp program with --batch, and compares the control files the two leave
// behind. The fixture copies the example scans, resolution file and structure into a work folder
// where window/ and batch/ are siblings, then imports and selects them in the window. Each test
// calls run_in_window first, because that call also saves the workflow.json which the batch
// process reads. run_batch then collects the exit code and the JSON lines, and expect_same_files
// does the comparison. The Slurm variant reuses all of this and adds only backend arguments to the
// batch side.
const QString kExamples = QStringLiteral(KALVENOR_FIXTURES "/../../examples");
const QString kBin = QStringLiteral(KALVENOR_BIN_DIR);
const QString kSuite = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux/");
constexpr int kScans = 3;

// An unreadable file gives an empty array, the same as an empty file, so a caller that compares
// two results must first check that one of them is not empty.
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// The batch mode run to its end: exit code, JSON lines and standard error.
struct BatchRun {
  // Stays -1 when the process did not start, ran out of time or crashed, so comparing it with 0
  // covers those cases too.
  int code = -1;
  QList<QJsonObject> lines;
  QString err;
};

// Blocks for up to five minutes. On a timeout the default result comes back, with code -1 and no
// lines. Each non-blank line of standard output becomes one entry, and text that is not a JSON
// object becomes an empty object that still counts, so the tests on the number of lines also
// notice stray output.
BatchRun run_batch(const QStringList& args) {
  QProcess p;
  p.start(kBin + "/kalvenorapp", QStringList{"--batch"} << args);
  BatchRun r;
  if (!p.waitForFinished(300000)) return r;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  for (const QByteArray& raw : p.readAllStandardOutput().split('\n'))
    if (!raw.trimmed().isEmpty()) r.lines << QJsonDocument::fromJson(raw).object();
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

class BatchIdentity : public qxgui_test::WindowInWorkDir {
 protected:
  void SetUp() override {
    WindowInWorkDir::SetUp();
    ASSERT_TRUE(QFile::exists(kSuite + "qx2k"));
    // Window and batch work side by side, so the relative paths in their files are the same.
    for (const char* folder : {"series", "cifs", "window", "batch"}) QDir().mkpath(dir_.filePath(folder));
    QFile::copy(kExamples + "/series/lab.irf", dir_.filePath("series/lab.irf"));
    QFile::copy(kExamples + "/cifs/Silicon.cif", dir_.filePath("cifs/Silicon.cif"));
    qxgui::PatternGroup group;
    for (int i = 0; i < kScans; ++i) {
      // Pads the index to two digits, so i = 2 gives scan_02.xye; the sorted name order is
      // therefore the import order.
      const QString name = QString("scan_%1.xye").arg(i, 2, 10, QChar('0'));
      QFile::copy(kExamples + "/series/" + name, dir_.filePath("series/" + name));
      scans << dir_.filePath("series/" + name);
      // What the import dialog takes from the resolution file (RES, WAVE, JOBT, GEOM).
      group.patterns << scans.last();
      group.irf << dir_.filePath("series/lab.irf");
      group.fmt << "xys";
      group.res << "4";
      group.wavelength << std::array<double, 3>{1.54056, 1.54439, 0.0};
      group.radiation << "xrd";
      group.geometry << "psd";
      group.option_ilo << 13.5;
    }
    // Window runs land under window/, as batch runs land under batch/ through --work-dir. Both are
    // one level below the shared data, which keeps paths such as ../series equal in length and
    // text.
    ASSERT_TRUE(window_->explorer()->set_filesystem(dir_.filePath("window")));
    window_->generation(false)->set_converter(kSuite + "Morvik");
    ASSERT_TRUE(ws_->set_patterns({group}));
    // Checks rows 0 to 2 in column 0, one for each of the kScans patterns; the list has to grow
    // with that constant.
    ws_->toolbar()->grid()->check_indexes({0, 1, 2}, {0});
    ws_->background_values(qxgui::kBackgroundLogP, qxgui::kBackgroundLogLambda);
    window_->enable_actions_buttons();
    window_->materials()->load_folder(dir_.filePath("cifs"));
    QTableView* view = window_->query_table();
    // The cifs folder holds only Silicon.cif, so row 0 is the one structure there is. The
    // selection must be made before update_selection passes it on.
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window_->materials()->update_selection();
    panel = window_->auto_panel();
  }

  // The spy is connected before start runs, so a scheduler that goes idle inside start is still
  // counted. Otherwise the event loop runs for up to two minutes, and false means that the jobs
  // did not end in that time.
  bool wait_for(const std::function<void()>& start) {
    QSignalSpy idle(window_->scheduler(), &qxgui::ProcessScheduler::all_finished);
    start();
    return idle.count() > 0 || idle.wait(120000);
  }
  // Looks the parameter up by its texts from the top of the tree down and checks it. A missing
  // path is a fatal failure that ends this helper, though not the function that called it.
  void tick(const QStringList& texts) {
    const auto path = panel->parameter_tree.find(texts);
    ASSERT_TRUE(path) << texts.join(" > ").toStdString();
    panel->set_parameter_state(*path, Qt::Checked);
  }
  /// Generates the editor's control files, builds a three-step workflow, saves it and runs it.
  void run_in_window(bool sequential) {
    // A sequence starts from the first entry and runs through every later one.
    if (sequential)
      while (panel->pattern_combo->count() > 1) panel->pattern_combo->removeItem(1);
    // Generation has to finish before the tree is used, since the ticks below address entries of
    // the generated control files.
    ASSERT_TRUE(wait_for([&] { panel->button_plusplus->click(); }));
    // With the later entries removed, a sequence has one control file to generate; a parallel run
    // has one for each of the three scans.
    ASSERT_EQ(panel->pattern_pcrs.size(), sequential ? 1u : 3u) << window_->terminal()->text().toStdString();
    // Each click on button_select_step closes a step with what was ticked since the last one:
    // scale factors and background together, then zero, then cell parameters.
    tick({"Pattern 0", "Scale Factors"});
    tick({"Pattern 0", "Background"});
    panel->button_select_step->click();
    tick({"Pattern 0", "Zero"});
    panel->button_select_step->click();
    tick({"Pattern 0", "Cell Parameters"});
    panel->button_select_step->click();
    ASSERT_TRUE(panel->save_workflow(dir_.filePath("workflow.json")));
    // Must stay equal to the NCY=5 in batch_args, or the two sides would refine with different
    // cycle counts.
    panel->line_ncy->setText("5");
    panel->sequential_check->setChecked(sequential);
    ASSERT_TRUE(wait_for([&] { panel->button_run_qx->click(); }));
    EXPECT_TRUE(dialogs->message_texts().isEmpty()) << dialogs->message_texts().join("\n").toStdString();
    EXPECT_TRUE(window_->runs()->failed_jobs.isEmpty()) << window_->terminal()->text().toStdString();
  }
  // Gives the batch process the same structure folder, resolution file, format and scans that
  // SetUp gave the window. The scans come last, in import order, which is what sets the order of a
  // sequence.
  QStringList batch_args(const QString& command) const {
    return QStringList{command,
                       "--workflow",
                       dir_.filePath("workflow.json"),
                       "--cif-folder",
                       dir_.filePath("cifs"),
                       "--format",
                       "xys",
                       "--irf",
                       dir_.filePath("series/lab.irf"),
                       "--param",
                       "NCY=5",
                       "--work-dir",
                       dir_.filePath("batch"),
                       "--quiet"}
           << scans;
  }
  // Compares one control file per scan, for example window/QXAUTO000/scan_00/scan_00.pcr with its
  // twin under batch/. Both sides start numbering in an empty folder, hence the same run name.
  void expect_same_files(const QString& run) {
    for (int i = 0; i < kScans; ++i) {
      const QString job = QString("scan_%1").arg(i, 2, 10, QChar('0'));
      const QString file = run + "/" + job + "/" + job + ".pcr";
      const QByteArray window = contents(dir_.filePath("window/" + file));
      // Without this check two missing files would both read as empty and compare equal.
      ASSERT_FALSE(window.isEmpty()) << file.toStdString();
      EXPECT_EQ(window, contents(dir_.filePath("batch/" + file))) << file.toStdString();
    }
  }

  // Full paths in import order, used for the batch arguments and for the expected pattern of each
  // line.
  QStringList scans;
  qxgui::AutoRietveld* panel = nullptr;
  qxgui::ScopedScriptedDialogs dialogs;
};

TEST_F(BatchIdentity, AutomaticRefinementGivesTheWindowsControlFiles) {
  run_in_window(false);
  const BatchRun r = run_batch(batch_args("refine"));
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  ASSERT_EQ(r.lines.size(), kScans) << r.err.toStdString();
  expect_same_files("QXAUTO000");
  // Lines come as jobs end; each names its pattern, folders and figures.
  QStringList patterns;
  for (const QJsonObject& line : r.lines) {
    patterns << line["pattern"].toString();
    EXPECT_TRUE(line["rwp"].isDouble());
    EXPECT_TRUE(line["chi2"].isDouble());
    EXPECT_TRUE(line["weight_fractions"].toObject().contains("Silicon"));
    EXPECT_TRUE(line["parameters"].toObject().contains("Pattern-0__cell_a__Silicon"))
        << QJsonDocument(line).toJson().toStdString();
    EXPECT_EQ(line["job_folder"].toString(), dir_.filePath("batch/QXAUTO000/" + line["job"].toString()));
  }
  // The order in which parallel jobs end is not fixed, so the names are sorted before they are
  // compared with the already ordered scans.
  patterns.sort();
  EXPECT_EQ(patterns, scans);
}

TEST_F(BatchIdentity, SequentialRefinementGivesTheWindowsControlFiles) {
  run_in_window(true);
  const BatchRun r = run_batch(batch_args("sequential"));
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  ASSERT_EQ(r.lines.size(), kScans) << r.err.toStdString();
  // In a sequence the lines come in pattern order.
  for (int i = 0; i < kScans; ++i) EXPECT_EQ(r.lines[i]["pattern"].toString(), scans[i]);
  expect_same_files("QXSEQ000");
}

// The same through Slurm jobs (scripts/slurm-local.sh start gives a single-node cluster); skipped
// when no cluster answers. Run with `ctest -L slurm`.
class SlurmClusterBatch : public BatchIdentity {
 protected:
  void SetUp() override {
    qxgui_test::app();
    // A configuration set by the user wins. The variable is put into this process's environment,
    // from which the batch process and scontrol inherit it.
    if (qEnvironmentVariableIsEmpty("SLURM_CONF") && QFile::exists("/tmp/kalvenor-slurm/slurm.conf"))
      qputenv("SLURM_CONF", "/tmp/kalvenor-slurm/slurm.conf");
    qxgui::BackendSettings settings;
    settings.kind = qxgui::BackendSettings::Kind::Slurm;
    settings.partition = qEnvironmentVariable("KALVENOR_SLURM_PARTITION");
    // Being static, the cluster is asked once per test process and later tests reuse the answer.
    // The question comes before the base SetUp, so a skipped test builds no window and copies no
    // data.
    static const QString problem = qxgui::SlurmBackend(settings).problem();
    if (!problem.isEmpty())
      GTEST_SKIP() << "Slurm is not running here, the cluster tests are skipped: " << problem.toStdString();
    BatchIdentity::SetUp();
  }
};

TEST_F(SlurmClusterBatch, AutomaticRefinementThroughClusterJobsGivesTheWindowsControlFiles) {
  // The window side runs as in the plain test; only the batch call below is given the cluster
  // arguments.
  run_in_window(false);
  QStringList args = batch_args("refine");
  args << "--backend"
       << "slurm"
       << "--slurm-slots"
       << "3"
       << "--slurm-time-limit"
       << "10";
  if (const QString partition = qEnvironmentVariable("KALVENOR_SLURM_PARTITION"); !partition.isEmpty())
    args << "--slurm-partition" << partition;
  const BatchRun r = run_batch(args);
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  ASSERT_EQ(r.lines.size(), kScans) << r.err.toStdString();
  expect_same_files("QXAUTO000");
  // Every converter and engine run of the batch went through the cluster: one generation and three
  // workflow steps per pattern in the job-completion log, when the cluster keeps one.
  QProcess config;
  config.start("scontrol", {"show", "config"});
  config.waitForFinished(20000);
  // Captures the path after "JobCompLoc =" up to the next blank. If scontrol cannot be run there
  // is no match, the file name is empty, opening fails and the count is skipped, after the control
  // files have already been compared.
  const auto log = QRegularExpression(R"(JobCompLoc\s*=\s*(\S+))").match(QString::fromUtf8(config.readAll()));
  QFile done(log.hasMatch() ? log.captured(1) : QString());
  if (!done.open(QIODevice::ReadOnly))
    GTEST_SKIP() << "the cluster keeps no job-completion log to count jobs in";
  // Counts how often the path of this test's batch folder occurs in the log, which leaves out jobs
  // that worked in other folders.
  const int jobs = static_cast<int>(done.readAll().count(dir_.filePath("batch/").toUtf8()));
  // Three scans times one generation plus three steps makes 12.
  EXPECT_EQ(jobs, kScans * 4);
}

}  // namespace

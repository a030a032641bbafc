// kalvenorapp --batch generate|refine|sequential|manual|simulate as scripts use them: one JSON line
// per pattern, the series CSV, the exit code, and the reason on standard error for what failed or
// was refused (a refused command line leaves nothing behind).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kApp = QStringLiteral(KALVENOR_BIN_DIR "/kalvenorapp");
const QString kExamples = QStringLiteral(KALVENOR_FIXTURES "/../../examples");

struct BatchRun {
  int code = -1;
  QList<QJsonObject> lines;
  QString err;
};

BatchRun batch(const QStringList& args) {
  QProcess p;
  p.start(kApp, QStringList{"--batch"} << args);
  BatchRun r;
  if (!p.waitForFinished(180000)) return r;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  for (const QByteArray& raw : p.readAllStandardOutput().split('\n'))
    if (!raw.trimmed().isEmpty()) r.lines << QJsonDocument::fromJson(raw).object();
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

class BatchProtocols : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir().mkpath(dir_.filePath("cifs"));
    for (const char* name : {"Silicon", "Corundum"})
      QFile::copy(kExamples + "/cifs/" + name + ".cif", dir_.filePath(QString("cifs/") + name + ".cif"));
    for (const char* name : {"scan_00.xye", "scan_07.xye", "lab.irf", "workflow.json"})
      QFile::copy(kExamples + "/series/" + name, dir_.filePath(name));
  }
  QString path(const QString& name) const { return dir_.filePath(name); }
  QStringList sources() const {
    return {"--cif-folder", path("cifs"), "--format", "xys", "--irf", path("lab.irf")};
  }
  QStringList work() const { return {"--work-dir", path("work")}; }
  QTemporaryDir dir_;
};

TEST_F(BatchProtocols, RefusesBadInputBeforeWritingAnything) {
  QFile foreign(path("foreign.json"));
  ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
  foreign.write(
      R"({"Step 0": {"VARY": {"No. 0": ["Pattern 0", "Scale Factors", "Rutile", "", "scalecode", "", ""]},
                   "FIX": {}}})");
  foreign.close();
  const QString locked = path("locked");
  QDir().mkpath(locked);
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
  QFile probe(locked + "/probe");
  const bool can_lock = !probe.open(QIODevice::WriteOnly);  // root writes anyway
  if (!can_lock) probe.remove();
  const QString scan = path("scan_00.xye");
  const QStringList wf{"--workflow", path("workflow.json")};
  struct Case {
    QStringList args;
    int code;
    QString reason;
  };
  std::vector<Case> cases{
      {{"polish"}, 2, "unknown batch command 'polish'"},
      {QStringList{"refine"} << sources() << work() << scan, 2, "--workflow is needed"},
      {QStringList{"refine", "--workflow", path("none.json")} << sources() << work() << scan, 2,
       "the workflow file " + path("none.json") + " does not exist"},
      {QStringList{"sequential", "--workflow", path("foreign.json")} << sources() << work() << scan, 2,
       "refines phases that are not among the structures of the run: Rutile"},
      {QStringList{"refine"} << wf << sources() << work() << "--phases"
                             << "Silicon" << scan,
       2, "not among the structures of the run: Corundum"},
      {QStringList{"refine"} << wf << sources() << work() << "--param"
                             << "NCY=0" << scan,
       2, "does not fit the refinement field 'NCY'"},
      {QStringList{"refine"} << wf << sources() << work() << "--param"
                             << "Colour=3" << scan,
       2, "unknown refinement field 'Colour'"},
      {QStringList{"manual"} << sources() << work() << scan, 2, "--pcr is needed"},
      {QStringList{"refine"} << wf << sources() << work() << "--continue-on-failure" << scan, 2,
       "unknown option --continue-on-failure of refine"},
      {QStringList{"refine", "--workflow", path("workflow.json"), "--cif-folder", path("cifs"), "--format",
                   "xrdml", "--irf", path("lab.irf")}
           << work() << scan,
       1, scan + ": cannot be read as xrdml"},
  };
  cases.push_back({QStringList{"generate"} << sources() << "--work-dir" << path("scan_00.xye/work") << scan,
                   1, "cannot create the work directory " + path("scan_00.xye/work")});
  if (can_lock)
    cases.push_back({QStringList{"generate"} << sources() << "--work-dir" << locked << scan, 1,
                     "the work directory " + locked + " cannot be written to"});
  for (const Case& c : cases) {
    const BatchRun r = batch(c.args);
    EXPECT_EQ(r.code, c.code) << c.reason.toStdString() << "\n" << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
    EXPECT_TRUE(r.lines.isEmpty()) << c.reason.toStdString();
  }
  EXPECT_FALSE(QDir(path("work")).exists());
  EXPECT_TRUE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

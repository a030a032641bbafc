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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

namespace {

// Runs the application as a child process and judges it from outside, by exit code, JSON lines on
// standard output, text on standard error and the files left behind. A fixture gives each test its
// own temporary folder with copies of the example inputs, and its helpers supply the options that
// many command lines share. Inside a test the runs share one work folder, so their order matters:
// run folders are numbered by what is already there, and a later run may read what an earlier one
// wrote.
const QString kApp = QStringLiteral(KALVENOR_BIN_DIR "/kalvenorapp");
// The path is joined from adjacent literals at compile time, so the macro has to expand to a
// string literal.
const QString kExamples = QStringLiteral(KALVENOR_FIXTURES "/../../examples");

struct BatchRun {
  // Stays -1 when the process does not start, runs out of time or crashes, so it matches none of
  // the codes the tests expect.
  int code = -1;
  QList<QJsonObject> lines;
  QString err;
};

// Puts the batch switch in front, so callers begin their list with the command name.
BatchRun batch(const QStringList& args) {
  QProcess p;
  p.start(kApp, QStringList{"--batch"} << args);
  BatchRun r;
  // Waits up to three minutes. On a timeout the early return destroys the QProcess, which kills
  // the child, and the result holds neither lines nor error text.
  if (!p.waitForFinished(180000)) return r;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  // Blank lines are dropped, but a line that is not a JSON object is kept as an empty object.
  // Stray output therefore still counts, and breaks the checks on the number of lines.
  for (const QByteArray& raw : p.readAllStandardOutput().split('\n'))
    if (!raw.trimmed().isEmpty()) r.lines << QJsonDocument::fromJson(raw).object();
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

class BatchProtocols : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so nothing runs against an invalid
    // folder.
    ASSERT_TRUE(dir_.isValid());
    QDir().mkpath(dir_.filePath("cifs"));
    for (const char* name : {"Silicon", "Corundum"})
      QFile::copy(kExamples + "/cifs/" + name + ".cif", dir_.filePath(QString("cifs/") + name + ".cif"));
    // Only two scans are copied; a test that needs others has to copy them itself.
    for (const char* name : {"scan_00.xye", "scan_07.xye", "lab.irf", "workflow.json"})
      QFile::copy(kExamples + "/series/" + name, dir_.filePath(name));
  }
  QString path(const QString& name) const { return dir_.filePath(name); }
  // Leaves out the command, the patterns and the work folder, so a test can vary these or break
  // one at a time.
  QStringList sources() const {
    return {"--cif-folder", path("cifs"), "--format", "xys", "--irf", path("lab.irf")};
  }
  // The fixture does not create this folder, which lets a test check that a refused command has
  // not created it either.
  QStringList work() const { return {"--work-dir", path("work")}; }
  QTemporaryDir dir_;
};

// Runs command lines that are each wrong in one respect and checks the exit code, the reason and
// the absence of output, then looks once for traces on disk.
TEST_F(BatchProtocols, RefusesBadInputBeforeWritingAnything) {
  QFile foreign(path("foreign.json"));
  ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
  // Rutile is not among the copied structures, which are Silicon and Corundum, so this workflow is
  // well formed but cannot apply to the run.
  foreign.write(
      R"({"Step 0": {"VARY": {"No. 0": ["Pattern 0", "Scale Factors", "Rutile", "", "scalecode", "", ""]},
                   "FIX": {}}})");
  // Closing flushes the text, which has to be on disk before the child process reads it.
  foreign.close();
  const QString locked = path("locked");
  QDir().mkpath(locked);
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
  QFile probe(locked + "/probe");
  // Permissions do not stop root, so the test tries to write a file: if that succeeds, the locked
  // case is left out below.
  const bool can_lock = !probe.open(QIODevice::WriteOnly);  // root writes anyway
  // The probe has to go, because the folder is checked for being empty at the end.
  if (!can_lock) probe.remove();
  const QString scan = path("scan_00.xye");
  const QStringList wf{"--workflow", path("workflow.json")};
  struct Case {
    QStringList args;
    int code;
    QString reason;
  };
  // Code 2 goes with a command line that is wrong in itself, such as a missing option, an unknown
  // field or phases that do not match the workflow. Code 1 goes with a proper command line whose
  // files or folders cannot be used.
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
  // Passes a pattern file as the resolution file; the remaining options are valid, so only this
  // can cause the refusal.
  cases.push_back({QStringList{"refine", "--workflow", path("workflow.json"), "--cif-folder", path("cifs"),
                               "--format", "xys", "--irf", scan}
                       << work() << scan,
                   1, "is not a resolution file"});
  // The parent in this path is a regular file, so creating the folder fails whatever the user's
  // permissions, unlike the locked case.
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
  // Checked after the loop because the cases share this folder: if any of them had created it, it
  // would still be there.
  EXPECT_FALSE(QDir(path("work")).exists());
  // Hidden entries are included, so a leftover dot file would count as well.
  EXPECT_TRUE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  // Gives the owner write permission back before the fixture removes the temporary folder.
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(BatchProtocols, RunFolderInTheWayEndsWithTheReasonOnStandardErrorNotADialog) {
  const QString scan = path("scan_07.xye");
  // The work folder has to exist first, since the blocking files are created inside it.
  QDir().mkpath(path("work"));
  struct Case {
    QStringList args;
    const char* folder;
  };
  // Each case names the first run folder its command would create. The names differ, so both cases
  // can share one work folder.
  const Case cases[] = {
      {QStringList{"simulate", "--phases", "Silicon", "--output", path("si.xy")} << sources() << work()
                                                                                 << scan,
       "SIMULATE000"},
      {QStringList{"refine", "--workflow", path("workflow.json")} << sources() << work() << scan,
       "QXAUTO000"},
  };
  for (const Case& c : cases) {
    // A regular file with the run folder's name makes creating that folder fail.
    QFile in_the_way(path("work/") + c.folder);
    ASSERT_TRUE(in_the_way.open(QIODevice::WriteOnly));
    in_the_way.close();
    const BatchRun r = batch(c.args);
    EXPECT_EQ(r.code, 1) << c.folder << "\n" << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Cannot create the run folder " + path("work/") + c.folder))
        << r.err.toStdString();
    // Qt names QWidget in its message when a widget is built without a QApplication, so this text
    // would reveal an attempted dialog.
    EXPECT_FALSE(r.err.contains("QWidget")) << r.err.toStdString();
    EXPECT_TRUE(r.lines.isEmpty()) << c.folder;
  }
}

TEST_F(BatchProtocols, GeneratedRefinedManualAndSimulatedRunsOnTheExampleSeries) {
  const QStringList scans{path("scan_00.xye"), path("scan_07.xye")};
  // A structure the CIF reader refuses is named and left out of "all of the folder".
  QFile::copy(kExamples + "/cifs/Broken_example.cif", path("cifs/Broken_example.cif"));
  const BatchRun made =
      batch(QStringList{"generate"} << sources() << work() << "--output" << path("pcr") << scans);
  ASSERT_EQ(made.code, 0) << made.err.toStdString();
  ASSERT_EQ(made.lines.size(), 2);
  // Three CIF files are in the folder by now, yet two phases are expected, because the broken one
  // is left out.
  EXPECT_EQ(made.lines[0]["phases"].toArray().size(), 2);
  EXPECT_TRUE(made.err.contains("Broken_example.cif is left out")) << made.err.toStdString();
  EXPECT_TRUE(QFile::exists(path("pcr/scan_00.pcr")) && QFile::exists(path("pcr/scan_07.pcr")));

  const BatchRun refined =
      batch(QStringList{"refine", "--workflow", path("workflow.json"), "--csv", path("series.csv")}
            << sources() << work() << "--param"
            << "NCY=10" << scans);
  ASSERT_EQ(refined.code, 0) << refined.err.toStdString();
  ASSERT_EQ(refined.lines.size(), 2);
  for (const QJsonObject& line : refined.lines) {
    // The default of 100 makes a line without an Rwp fail the check instead of passing as 0.
    EXPECT_LT(line["rwp"].toDouble(100.0), 20.0) << line["job"].toString().toStdString();
    const QJsonObject fractions = line["weight_fractions"].toObject();
    // Missing fractions read as 0, so the sum reaches 100 only if the phases present make up the
    // whole.
    EXPECT_NEAR(fractions["Silicon"].toObject()["value"].toDouble() +
                    fractions["Corundum"].toObject()["value"].toDouble(),
                100.0, 0.1);
    // A positive uncertainty shows that the zero shift was really refined; a missing entry reads
    // as 0 and fails.
    EXPECT_GT(line["parameters"].toObject()["Pattern-0__zero"].toObject()["uncertainty"].toDouble(), 0.0);
  }
  // Progress lines name each job with its Rwp.
  EXPECT_TRUE(refined.err.contains(QRegularExpression(R"(\[2/2\] scan_0[07] Rwp \d+\.\d\d \d+\.\d\d s)")))
      << refined.err.toStdString();
  QFile csv(path("series.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QStringList rows = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
  // One header and two patterns; the empty piece after the last line break is skipped by the
  // split.
  ASSERT_EQ(rows.size(), 3);
  EXPECT_TRUE(rows[0].startsWith("number,jobid,"));
  EXPECT_TRUE(rows[1].startsWith("0,scan_00,") && rows[2].startsWith("1,scan_07,"))
      << rows.join("\n").toStdString();

  // The refined control file runs again as a manual run, now on a pattern of another name.
  const QString refined_pcr = path("work/QXAUTO000/scan_07/scan_07.pcr");
  // The new name shows that the job is named after the pattern, not the control file: the folder
  // checked below ends in other.
  QFile::copy(path("scan_07.xye"), path("other.xye"));
  const BatchRun manual =
      batch(QStringList{"manual", "--pcr", refined_pcr, "--format", "xys", "--irf", path("lab.irf")}
            << work() << "--quiet" << path("other.xye"));
  ASSERT_EQ(manual.code, 0) << manual.err.toStdString();
  ASSERT_EQ(manual.lines.size(), 1);
  EXPECT_TRUE(manual.lines[0]["job_folder"].toString().endsWith("MANUAL000/other"));
  double rwp_07 = 0.0;
  // Looks the job up by name, so the order of the JSON lines does not matter. If it were missing,
  // 0 would be compared and the check would fail for any Rwp above 1.
  for (const QJsonObject& line : refined.lines)
    if (line["job"].toString() == "scan_07") rwp_07 = line["rwp"].toDouble();
  EXPECT_NEAR(manual.lines[0]["rwp"].toDouble(), rwp_07, 1.0);
  // The quiet option has to suppress the progress lines too, so a successful run leaves standard
  // error empty.
  EXPECT_TRUE(manual.err.isEmpty()) << manual.err.toStdString();

  const BatchRun simulated = batch(QStringList{"simulate", "--phases", "Silicon", "--output", path("si.xy")}
                                   << sources() << work() << path("scan_07.xye"));
  ASSERT_EQ(simulated.code, 0) << simulated.err.toStdString();
  QFile calc(path("si.xy"));
  ASSERT_TRUE(calc.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = calc.readAll().split('\n');
  ASSERT_GT(lines.size(), 1000);
  double top = 0.0;
  // Skips the first line and takes only rows of two columns, so a heading or a blank end cannot
  // count as an intensity.
  for (const QByteArray& line : lines.mid(1))
    if (const auto f = line.simplified().split(' '); f.size() == 2) top = std::max(top, f[1].toDouble());
  EXPECT_GT(top, 0.0);
}

TEST_F(BatchProtocols, AFailingPatternStopsTheSequenceUnlessToldToGoOn) {
  // Scale, occupancy and displacement of the one site together: the engine cannot refine them.
  QFile bad(path("bad.json"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(
      R"({"Step 0": {"VARY": {"No. 0": ["Pattern 0", "Scale Factors", "Silicon", "", "scalecode", "", ""],
                                    "No. 1": ["Sites", "Occupations", "Silicon", "Si1", "occcode", "", ""],
                                    "No. 2": ["Sites", "Biso", "Silicon", "Si1", "bisocode", "", ""]}, "FIX": {}}})");
  bad.close();
  for (const char* name : {"scan_01.xye", "scan_02.xye"})
    QFile::copy(kExamples + "/series/" + name, path(name));
  // The same list serves both runs, so only the added option can explain a difference between
  // them.
  const QStringList args = QStringList{"sequential", "--workflow", path("bad.json"), "--phases", "Silicon"}
                           << sources() << work() << path("scan_00.xye") << path("scan_01.xye")
                           << path("scan_02.xye");
  const BatchRun stopped = batch(args);
  EXPECT_EQ(stopped.code, 1);
  EXPECT_TRUE(stopped.lines.isEmpty());
  EXPECT_TRUE(stopped.err.contains(path("scan_00.xye") + ": scan_00: the engine failed at step 0"))
      << stopped.err.toStdString();
  // The first failure ends the sequence, so the run folder never gets a job for the second scan.
  EXPECT_FALSE(QDir(path("work/QXSEQ000/scan_01")).exists());

  const BatchRun went_on = batch(QStringList(args) << "--continue-on-failure");
  EXPECT_EQ(went_on.code, 1);
  // Numbering goes on from the stopped run, which took 000. Each pattern after a failure starts a
  // new run folder, hence 001, 002 and 003 for the three scans.
  for (const char* job : {"QXSEQ001/scan_00", "QXSEQ002/scan_01", "QXSEQ003/scan_02"})
    EXPECT_TRUE(QDir(path(QString("work/") + job)).exists()) << job << went_on.err.toStdString();
  EXPECT_TRUE(went_on.err.contains(path("scan_02.xye") + ": scan_02: the engine failed at step 0"));
}

TEST_F(BatchProtocols, AProjectBuiltInTheWindowRunsUnchanged) {
  // The example project, moved with its folder: scan_00 and scan_07 checked, a two-step workflow and
  // control files in both editors.
  ASSERT_EQ(QProcess::execute("cp", {"-r", kExamples, path("examples")}), 0);
  const QString project = path("examples/example.qxapp");
  // Gives no structures, format, resolution file or workflow, so these have to come from the
  // project.
  const BatchRun refined = batch({"refine", "--project", project, "--work-dir", path("work"), "--quiet"});
  ASSERT_EQ(refined.code, 0) << refined.err.toStdString();
  QStringList jobs;
  for (const QJsonObject& line : refined.lines) jobs << line["job"].toString();
  // Sorting makes the comparison independent of the order in which the jobs report.
  jobs.sort();
  EXPECT_EQ(jobs, (QStringList{"scan_00", "scan_07"}));
  const BatchRun manual = batch({"manual", "--project", project, "--work-dir", path("work"), "--quiet"});
  ASSERT_EQ(manual.code, 0) << manual.err.toStdString();
  EXPECT_EQ(manual.lines.size(), 2);
  EXPECT_TRUE(QDir(path("work/MANUAL000/scan_07")).exists());
  // Generation and simulation take the same entries and structures.
  const BatchRun generated =
      batch({"generate", "--project", project, "--work-dir", path("work"), "--output", "gen", "--quiet"});
  ASSERT_EQ(generated.code, 0) << generated.err.toStdString();
  QStringList made;
  for (const QJsonObject& line : generated.lines) made << line["job"].toString();
  made.sort();
  EXPECT_EQ(made, (QStringList{"scan_00", "scan_07"}));
  // The relative output folder ends up under the work folder, not under the directory the test
  // runs in.
  EXPECT_TRUE(QFile::exists(path("work/gen/scan_07.pcr")));
  const BatchRun simulated = batch(
      {"simulate", "--project", project, "--work-dir", path("work"), "--output", path("calc.xy"), "--quiet"});
  ASSERT_EQ(simulated.code, 0) << simulated.err.toStdString();
  // Simulation writes a single pattern, so of the two checked entries only scan_00 is used.
  ASSERT_EQ(simulated.lines.size(), 1);
  EXPECT_TRUE(simulated.lines[0]["pattern"].toString().endsWith("scan_00.xye"))
      << simulated.lines[0]["pattern"].toString().toStdString();
  // The size of a missing file is 0, so this also checks that the file exists.
  EXPECT_GT(QFile(path("calc.xy")).size(), 1000);
  // Patterns come from the project alone.
  const BatchRun both = batch({"refine", "--project", project, path("scan_00.xye")});
  EXPECT_EQ(both.code, 2);
  EXPECT_TRUE(both.err.contains("give either --project or patterns")) << both.err.toStdString();
}

}  // namespace

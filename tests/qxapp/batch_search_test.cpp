// kalvenorapp --batch search as scripts use it: one JSON line per searched pattern, the exit code,
// and the reason on standard error for what could not be searched.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <map>

namespace {

// Runs the kalvenorapp binary as a child process and checks what a script would see of it: exit
// code, JSON lines on standard output, text on standard error. The BatchSearch fixture fills a
// fresh temporary folder with structures, scans and a resolution file; a test composes arguments
// from it, hands them to batch() and inspects the returned BatchRun. In these tests 0 means every
// pattern was searched, 1 that a file or folder could not be used, and 2 that the command line
// itself was refused.
const QString kApp = QStringLiteral(KALVENOR_BIN_DIR "/kalvenorapp");
const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES "/search");
const QString kSeries = QStringLiteral(KALVENOR_FIXTURES "/../../examples/series");

struct BatchRun {
  // Stays -1 when the program does not start, runs too long or crashes, so it cannot be mistaken
  // for one of the expected codes 0, 1 and 2.
  int code = -1;
  // Holds one entry per non-blank output line. A line that is no JSON object becomes an empty
  // object and still counts, so stray text on standard output breaks the checks on the number of
  // lines.
  QList<QJsonObject> lines;
  QString err;
};

BatchRun batch(const QStringList& args) {
  QProcess p;
  // A process environment set here replaces the inherited one, so it starts as a copy of the
  // system's and changes only the platform plugin; offscreen lets Qt run on machines without a
  // display.
  p.setProcessEnvironment([] {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
  }());
  p.start(kApp, QStringList{"--batch", "search"} << args);
  BatchRun r;
  // Also false when the program could not be started. On a time-out the early return destroys the
  // QProcess, which kills the child, and the result keeps code -1 with no output.
  if (!p.waitForFinished(120000)) return r;
  // exitCode() means something only after a normal exit, so a crash is mapped to -1.
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  // Splitting at line ends leaves an empty piece after the last newline; without the blank check
  // it would count as one more result.
  for (const QByteArray& raw : p.readAllStandardOutput().split('\n')) {
    if (!raw.trimmed().isEmpty()) r.lines << QJsonDocument::fromJson(raw).object();
  }
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

class BatchSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    cifs_ = dir_.filePath("cifs");
    QDir().mkpath(cifs_);
    // The tests expect silicon and corundum to be found; rutile is the candidate that must not
    // turn up.
    for (const char* name : {"Silicon", "Corundum", "Rutile"})
      QFile::copy(kFixtures + "/" + name + ".cif", cifs_ + "/" + name + ".cif");
    for (const char* scan : {"scan_00.xye", "scan_07.xye"})
      QFile::copy(kSeries + "/" + scan, dir_.filePath(scan));
    QFile::copy(kSeries + "/lab.irf", dir_.filePath("lab.irf"));
  }
  // Options of a complete run except for the pattern, which callers append after any further
  // options. The work folder is only named here, not created, so a test can tell from its absence
  // that no run began.
  QStringList common() const {
    return {"--cif-folder",           cifs_,        "--format",           "xys", "--irf",
            dir_.filePath("lab.irf"), "--work-dir", dir_.filePath("work")};
  }
  QTemporaryDir dir_;
  QString cifs_;
};

TEST_F(BatchSearch, PrintsOneLinePerSearchedPatternAndFailsForTheUnreadableOne) {
  QFile bad(dir_.filePath("bad.xye"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a pattern\n");
  // Closing writes the buffered text to disk before the child process reads the file.
  bad.close();
  const BatchRun r =
      batch(common() << "--param"
                     << "quan.NCY=12"
                     << "--param"
                     << "Similarity Index=85" << dir_.filePath("scan_07.xye") << dir_.filePath("bad.xye"));
  // One unreadable pattern is enough for exit code 1, yet the good pattern before it is still
  // searched and printed.
  EXPECT_EQ(r.code, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(dir_.filePath("bad.xye") + ": cannot be searched: ")) << r.err.toStdString();
  ASSERT_EQ(r.lines.size(), 1) << r.err.toStdString();
  const QJsonObject line = r.lines.front();
  EXPECT_EQ(line["pattern"].toString(), dir_.filePath("scan_07.xye"));
  EXPECT_GT(line["seconds"].toDouble(), 0.0);
  // The default of -1.0 makes a missing or non-numeric rwp fail the check that it is above zero.
  const double rwp = line["rwp"].toDouble(-1.0);
  EXPECT_GT(rwp, 0.0);
  EXPECT_LT(rwp, 30.0);
  QStringList ids;
  double total = 0.0;
  for (const QJsonValue& v : line["phases"].toArray()) {
    const QJsonObject phase = v.toObject();
    ids << phase["identifier"].toString();
    EXPECT_TRUE(phase["weight_fraction"].isDouble());
    EXPECT_TRUE(phase["uncertainty"].isDouble());
    EXPECT_GE(phase["uncertainty"].toDouble(), 0.0);
    total += phase["weight_fraction"].toDouble();
  }
  // Sorted because the order in which phases are reported is not part of what is tested.
  ids.sort();
  EXPECT_EQ(ids, (QStringList{"Corundum", "Silicon"}));
  // Weight fractions are percentages: 60.2 and 39.9 would add up to 100.1 and pass, while
  // fractions of one would not.
  EXPECT_NEAR(total, 100.0, 0.5);
  EXPECT_TRUE(QFile::exists(dir_.filePath("work/search_terminal.log")));
  // Progress on standard error: the first scan cycle, then every detected phase.
  EXPECT_TRUE(
      r.err.contains(QRegularExpression("Scan cycle 1 on scan_07: \\d+ candidates, detected so far: none\n")))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("Scan cycle 2 on scan_07: ")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("Detected phases in scan_07: ")) << r.err.toStdString();
}

TEST_F(BatchSearch, RunsWithoutAResolutionFileAndKeepsATraceOfCorundumSmall) {
  // The first scan of the example series holds about 1 wt% corundum, measured with Kα1 alone (told
  // here by --instrument instead of a resolution file): a refinement step in which corundum swallows
  // the silicon's peak tails must not make it a main phase, nor may a phase that is not there join.
  const BatchRun r = batch({"--cif-folder", cifs_, "--format", "xys", "--instrument", "Ratio=0", "--work-dir",
                            dir_.filePath("work"), dir_.filePath("scan_00.xye")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  ASSERT_EQ(r.lines.size(), 1) << r.err.toStdString();
  std::map<QString, double> found;
  for (const QJsonValue& v : r.lines.front()["phases"].toArray())
    found[v["identifier"].toString()] = v["weight_fraction"].toDouble();
  // Must stop the test here, since found["Silicon"] would otherwise insert a zero for the absent
  // phase.
  ASSERT_TRUE(found.count("Silicon")) << r.err.toStdString();
  // With about 1 wt% corundum the silicon share should be near 99, so the limits of 94 and 6 leave
  // about five points for the refinement's error.
  EXPECT_GT(found["Silicon"], 94.0);
  EXPECT_FALSE(found.count("Rutile"));
  // A trace this small may go undetected, which is accepted; only a share that is too large fails.
  if (found.count("Corundum")) {
    EXPECT_LT(found["Corundum"], 6.0);
  }
}

TEST_F(BatchSearch, RefusesBadCommandLinesBeforeStartingAnything) {
  // The folder exists but is empty, so the refusal concerns its content and not a missing path.
  const QString empty = dir_.filePath("empty");
  QDir().mkpath(empty);
  const QString scan = dir_.filePath("scan_07.xye");
  struct Case {
    QStringList args;
    // 2 goes with arguments that are wrong in themselves, 1 with well-formed arguments whose files
    // cannot be used, as in the last two cases.
    int code;
    const char* reason;
  };
  const Case cases[] = {
      {common() << "--param"
                << "scan.NCY=0" << scan,
       2, "does not fit the search parameter 'scan.NCY'"},
      {common() << "--param"
                << "Colour=3" << scan,
       2, "unknown search parameter 'Colour'"},
      {common() << "--instrument"
                << "Geometry=ROUND" << scan,
       2, "Geometry is one of"},
      {common() << "--instrument"
                << "Wav1=abc" << scan,
       2, "does not fit Wav1"},
      {common(), 2, "at least one pattern"},
      {QStringList{"--cif-folder", empty, "--format", "xys", "--irf", dir_.filePath("lab.irf"), scan}, 1,
       "holds no .cif files: nothing was started"},
      {QStringList{"--cif-folder", cifs_, "--format", "xys", "--irf", scan, scan}, 1,
       "is not a resolution file"},
  };
  for (const Case& c : cases) {
    const BatchRun r = batch(c.args);
    EXPECT_EQ(r.code, c.code) << c.reason;
    EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
    EXPECT_TRUE(r.lines.isEmpty()) << c.reason;
  }
  // The cases built on common() name this folder; its absence shows they were refused before any
  // work directory was made.
  EXPECT_FALSE(QDir(dir_.filePath("work")).exists());
}

TEST_F(BatchSearch, RunFolderThatCannotBeMadeEndsWithTheReasonNotADialog) {
  const QString scan = dir_.filePath("scan_07.xye");
  const QString blocked = dir_.filePath("blocked");
  QDir().mkpath(blocked);
  // A plain file takes the name the run folder would get, so creating that folder fails even
  // though the directory is writable.
  QFile in_the_way(blocked + "/QXSEARCH000");
  ASSERT_TRUE(in_the_way.open(QIODevice::WriteOnly));
  in_the_way.close();
  const QString locked = dir_.filePath("locked");
  QDir().mkpath(locked);
  // Read and execute without write: the folder can be entered and listed, but nothing can be
  // created in it.
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
  struct Case {
    QString work;
    const char* reason;
  };
  const Case cases[] = {{blocked, "a file of that name is in the way"},
                        {locked, "the work directory is not writable"}};
  for (const Case& c : cases) {
    if (QFileInfo(c.work).isWritable() && c.work == locked) continue;  // permissions do not bind this user
    const BatchRun r = batch(QStringList{"--cif-folder", cifs_, "--format", "xys", "--irf",
                                         dir_.filePath("lab.irf"), "--work-dir", c.work, scan});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Cannot create the run folder")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
    // Qt's own complaint about a widget built without a GUI application names QWidget, so its
    // absence shows that no dialog was tried.
    EXPECT_FALSE(r.err.contains("QWidget")) << r.err.toStdString();
    EXPECT_TRUE(r.lines.isEmpty());
  }
  // Gives the owner the write permission back before the fixture removes the temporary folder.
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

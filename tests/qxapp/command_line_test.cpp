// kalvenorapp and the local structure server on the command line: help without a display, mistyped options.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace {

// Starts the application and the local structure server as child processes and compares their help
// texts, error messages and exit codes. Each test goes through run(), which takes the display
// away, waits for the end and returns an Outcome. Its code stays -1 when the program does not
// start, crashes or is still running after 30 seconds, as a server that began to serve would be.
struct Outcome {
  int code = -1;
  QString out, err;
};

// Runs `program` with no display at all, as on a terminal without X: any Qt window would abort.
Outcome run(const QString& program, const QStringList& args) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  // Overwrites a value such as offscreen inherited from the test runner, with which a window could
  // open unnoticed.
  env.insert("QT_QPA_PLATFORM", "xcb");
  p.setProcessEnvironment(env);
  p.start(program, args);
  Outcome r;
  if (!p.waitForFinished(30000)) return r;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

const QString kApp = QStringLiteral(KALVENOR_BIN_DIR "/kalvenorapp");

TEST(CommandLine, HelpListsTheWindowStartAndEveryBatchCommandWithoutADisplay) {
  for (const QStringList& args :
       {QStringList{"--help"}, QStringList{"-h"}, QStringList{"--batch", "--help"}}) {
    const Outcome r = run(kApp, args);
    EXPECT_EQ(r.code, 0) << args.join(' ').toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("usage: kalvenorapp [--database ALIAS=URL ...] [PROJECT.qxapp]"));
    // Only the beginning of each usage line is compared, so options further along may change
    // freely.
    for (const char* command :
         {"search --cif-folder DIR", "generate (--cif-folder DIR", "refine --workflow WF.json",
          "sequential --workflow WF.json", "manual (--pcr J.pcr", "simulate (--cif-folder DIR"})
      EXPECT_TRUE(r.out.contains(QString("kalvenorapp --batch ") + command)) << command;
  }
  for (const char* command : {"search", "generate", "refine", "sequential", "manual", "simulate"}) {
    const Outcome one = run(kApp, {"--batch", command, "--help"});
    EXPECT_EQ(one.code, 0) << command;
    // The space after the command name keeps a longer name with the same beginning from matching.
    EXPECT_TRUE(one.out.startsWith(QString("usage: kalvenorapp --batch ") + command + " "))
        << one.out.toStdString();
  }
}

TEST(CommandLine, UnknownOptionIsReportedInsteadOfOpeningTheWindow) {
  const Outcome r = run(kApp, {"--hepl"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.startsWith("kalvenorapp: unknown option --hepl")) << r.err.toStdString();
}

TEST(CommandLine, LocalServerHelpServesNothing) {
  const QString server = QStringLiteral(KALVENOR_BIN_DIR "/local_optimade_server");
  const Outcome help = run(server, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.startsWith("usage: local_optimade_server FOLDER")) << help.out.toStdString();
  QTemporaryDir dir;
  // The path lies in a fresh temporary folder and is never created, so it is certain not to exist.
  const Outcome missing = run(server, {dir.filePath("no-such-folder")});
  EXPECT_EQ(missing.code, 2);
  EXPECT_TRUE(missing.err.contains("is not a folder"));
}

}  // namespace

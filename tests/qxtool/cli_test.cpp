// Runs the built qxtool executable and checks exit codes and output.
#include <gtest/gtest.h>

#include "qxtool/run_qxtool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(QxtoolCli, UsageErrorsExitWithTwo) {
  EXPECT_EQ(run_qxtool("").code, 2);
  EXPECT_EQ(run_qxtool("no-such-command").code, 2);
}

TEST(QxtoolCli, HelpListsCommands) {
  auto r = run_qxtool("help");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("usage: qxtool"), std::string::npos);
}

TEST(QxtoolCli, PipesAndFoldersAreRefusedByNameNeverWaitedOn) {
  char pattern[] = "/tmp/qxtool_cli_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string fifo = dir + "/input";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string args;
    const char* reason;
  };
  const Case cases[] = {
      {"pcr json " + fifo, "not a regular file"}, {"pcr json " + dir, "is a folder"},
      {"mic " + fifo, "not a regular file"},      {"mic " + dir, "a folder"},
      {"irf " + fifo, "not a regular file"},      {"irf " + dir, "Is a directory"},
  };
  for (const Case& c : cases) {
    // Standard error joins the output; a reader that opened the pipe would wait for a writer forever.
    const RunResult r = run_qxtool(c.args + " </dev/null", true);
    EXPECT_EQ(r.code, 1) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.args << ": " << r.out;
    EXPECT_EQ(r.out.find("No such file"), std::string::npos) << c.args << ": " << r.out;
  }
  std::remove(fifo.c_str());
  rmdir(dir.c_str());
}

}  // namespace

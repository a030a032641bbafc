// Runs the built qxtool executable and checks exit codes and output.
#include <gtest/gtest.h>

#include "qxtool/run_qxtool.h"

#include <cstdio>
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

}  // namespace

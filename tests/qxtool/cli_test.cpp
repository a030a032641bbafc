// Runs the built qxtool executable and checks exit codes and output.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct RunResult {
  int code;
  std::string out;
};

RunResult run_qxtool(const std::string& args) {
  const std::string cmd = std::string(KALVENOR_BIN_DIR) + "/qxtool " + args + " 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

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

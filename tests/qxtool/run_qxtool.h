// Runs the built qxtool executable and collects its exit code and standard output.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

struct RunResult {
  int code;
  std::string out;
};

/// `with_errors`: standard error joins the output instead of being dropped.
inline RunResult run_qxtool(const std::string& args, bool with_errors = false) {
  const std::string cmd =
      std::string(KALVENOR_BIN_DIR) + "/qxtool " + args + (with_errors ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Stand-in child program for the scheduler tests: prints, sleeps, then exits or crashes as told.
//   --print TEXT   write TEXT and a line feed to standard output (repeatable)
//   --bad-bytes    write bytes that are not valid UTF-8
//   --pwd          write the working directory and a line feed
//   --sleep MS     sleep MS milliseconds
//   --exit CODE    exit with CODE (default 0)
//   --crash        end by abort()
// QX_TEST_CHILD_SLEEP_MS in the environment adds a sleep before anything else (for programs started
// with fixed arguments, such as the converter).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  int code = 0;
  bool crash = false;
  if (const char* ms = std::getenv("QX_TEST_CHILD_SLEEP_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--print" && has_value) {
      std::printf("%s\n", argv[++i]);
    } else if (arg == "--bad-bytes") {
      std::fwrite("\xff\xfe", 1, 2, stdout);
    } else if (arg == "--pwd") {
      std::printf("%s\n", std::filesystem::current_path().string().c_str());
    } else if (arg == "--sleep" && has_value) {
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[++i])));
    } else if (arg == "--exit" && has_value) {
      code = std::atoi(argv[++i]);
    } else if (arg == "--crash") {
      crash = true;
    }
  }
  std::fflush(stdout);
  if (crash) std::abort();
  return code;
}

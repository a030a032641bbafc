// The built programs as the application starts them: child processes with argument lists.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "job_folder.h"

extern char** environ;

namespace {

std::string program(const std::string& name) { return std::string(KALVENOR_SUITE_DIR) + "/" + name; }

// Runs a program in `cwd` with the arguments; stdout goes to out.txt there. Returns the exit code.
int run_program(const qxtest::JobFolder& dir, const std::string& exe, std::vector<std::string> args) {
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
  posix_spawn_file_actions_addopen(&fa, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

const char* kMvk = "J.buf\nNPATT 1\n!\nIRF_FILE:    0   0\n!\nDAT_FILE: simulation\n";

}  // namespace

TEST(SuitePrograms, ConverterThenEngineInTheJobFolder) {
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/Silicon_origin1.cif", "Silicon.cif");
  dir.write("J.buf", "Silicon.cif\n");
  dir.write("J.mvk", kMvk);
  ASSERT_EQ(run_program(dir, program("Morvik"), {"-file", "J.mvk", "-f_stop"}), 0) << dir.read("out.txt");
  ASSERT_EQ(run_program(dir, program("qx2k"), {"J.pcr"}), 0) << dir.read("out.txt");
  EXPECT_NE(dir.read("out.txt").find("finished normally"), std::string::npos);
  for (const char* f : {"J.sum", "J.prf", "J1.mic", "J1.sub"}) EXPECT_TRUE(dir.exists(f)) << f;

  // A failing run: exit code 1 and a watched text in the output.
  dir.write("J.buf", "Absent.cif\n");
  EXPECT_EQ(run_program(dir, program("Morvik"), {"-file", "J.mvk", "-f_stop"}), 1);
  EXPECT_NE(dir.read("out.txt").find("ERROR:"), std::string::npos);
  EXPECT_EQ(run_program(dir, program("qx2k"), {"K.pcr"}), 1);
  EXPECT_NE(dir.read("out.txt").find("Error reading the PCR"), std::string::npos);
}

TEST(SuitePrograms, PlotterExportsProfilesAndRefusesUnreadableFiles) {
  const std::string sketra = program("sketra-2006");
  if (!std::filesystem::exists(sketra)) GTEST_SKIP() << "built without the GUI";
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/si_sim.pcr", "J.pcr");
  ASSERT_EQ(run_program(dir, program("qx2k"), {"J.pcr"}), 0);
  for (const char* image : {"p.png", "p.pdf", "p.svg"}) {
    EXPECT_EQ(run_program(dir, sketra, {"J.prf", "--export", image}), 0) << image;
    EXPECT_GT(std::filesystem::file_size(dir.path() / image), 1000u) << image;
  }
  EXPECT_EQ(run_program(dir, sketra, {"J1.sub", "--export", "s.png"}), 0);
  dir.write("bad.prf", "not a profile\n");
  EXPECT_EQ(run_program(dir, sketra, {"bad.prf", "--export", "b.png"}), 1);
  EXPECT_FALSE(dir.exists("b.png"));
}

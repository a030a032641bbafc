// The built programs as the application starts them: child processes with argument lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "job_folder.h"
#include "run_program.h"

namespace {

using qxtest::program;
using qxtest::run_program;

// Converter input for one simulated pattern. Its first line names J.buf, the list of structure
// files, so the test has to write that file under exactly this name.
const char* kMvk = "J.buf\nNPATT 1\n!\nIRF_FILE:    0   0\n!\nDAT_FILE: simulation\n";

}  // namespace

// Each step feeds the next: J.buf names the structure file, the converter turns both inputs into
// J.pcr, and the engine reads that. The exit codes are asserted because a failed converter leaves
// the engine nothing to run.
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
  // K.pcr is never written. J.pcr would not do here, because the successful run above needed it
  // and may have left it in the folder.
  EXPECT_EQ(run_program(dir, program("qx2k"), {"K.pcr"}), 1);
  EXPECT_NE(dir.read("out.txt").find("Error reading the PCR"), std::string::npos);
}

TEST(SuitePrograms, PlotterExportsProfilesAndRefusesUnreadableFiles) {
  const std::string sketra = program("sketra-2006");
  if (!std::filesystem::exists(sketra)) GTEST_SKIP() << "built without the GUI";
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/si_sim.pcr", "J.pcr");
  // The engine runs first because the exports below read its J.prf and J1.sub.
  ASSERT_EQ(run_program(dir, program("qx2k"), {"J.pcr"}), 0);
  for (const char* image : {"p.png", "p.pdf", "p.svg"}) {
    EXPECT_EQ(run_program(dir, sketra, {"J.prf", "--export", image}), 0) << image;
    // An exit code of 0 alone would also accept an empty or truncated image, hence the lower bound
    // of 1000 bytes.
    EXPECT_GT(std::filesystem::file_size(dir.path() / image), 1000u) << image;
  }
  EXPECT_EQ(run_program(dir, sketra, {"J1.sub", "--export", "s.png"}), 0);
  dir.write("bad.prf", "not a profile\n");
  EXPECT_EQ(run_program(dir, sketra, {"bad.prf", "--export", "b.png"}), 1);
  // A refused input must not leave an image behind that could pass for a result.
  EXPECT_FALSE(dir.exists("b.png"));
}

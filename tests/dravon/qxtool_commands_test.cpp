// The qxtool commands built on the library: spacegroup, cell, hkl, similarity.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// A code of -1 means the program did not exit normally, and -2 that the binary does not exist.
struct CliRun {
  int code;
  std::string out;
};

// The command runs through the shell, so symbols with blanks need quotes inside args. Standard
// error is merged into the output, which lets the tests search it for messages.
CliRun qxtool(const std::string& args) {
  const std::string exe = std::string(KALVENOR_BIN_DIR) + "/qxtool";
  if (!std::filesystem::exists(exe)) return {-2, ""};
  FILE* pipe = popen((exe + " " + args + " 2>&1").c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  // Reads up to the end of the output before pclose waits for the program, which could otherwise
  // block on a full pipe.
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), pipe)) > 0;) out.append(buf.data(), n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

const std::string kCif = std::string(KALVENOR_FIXTURES) + "/cif/";

class QxtoolCrystallography : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a build without qxtool reports skipped
    // tests and not failures.
    if (qxtool("help").code == -2) GTEST_SKIP() << "qxtool is not built";
  }
};

TEST_F(QxtoolCrystallography, SpaceGroupAndCellPrintJson) {
  EXPECT_EQ(
      qxtool("spacegroup 'F d 3 m'").out,
      "{\"number\": 227, \"symbol\": \"F d -3 m:2\", \"crystal_system\": \"Cubic\", \"laue\": \"m-3m\"}\n");
  EXPECT_EQ(
      qxtool("spacegroup 162").out,
      "{\"number\": 162, \"symbol\": \"P -3 1 m\", \"crystal_system\": \"Trigonal\", \"laue\": \"-31m\"}\n");
  // An unknown group is a failed operation with code 1, while five cell values in place of six,
  // below, are a bad command line with code 2.
  const CliRun bad = qxtool("spacegroup 'Q 7'");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.out.find("Q 7"), std::string::npos);
  EXPECT_EQ(qxtool("cell 5.128 5.128 5.128 55.28 55.28 55.28").out,
            "{\"volume\": 84.89244287, \"crystal_family\": \"Hexagonal\", \"crystal_system\": \"Trigonal\", "
            "\"holohedry\": \"-3m\"}\n");
  EXPECT_EQ(qxtool("cell 1 2 3 90 90").code, 2);
}

TEST_F(QxtoolCrystallography, HklListsOneLinePerReflection) {
  const CliRun r = qxtool("hkl --cell 5.4307 5.4307 5.4307 90 90 90 --sg 'F d -3 m' --smin 0.1 --smax 0.31");
  EXPECT_EQ(r.code, 0);
  // The last column is √(h² + k² + l²) / (2a): √3 / 10.8614 = 0.159468 for 111. The next line,
  // 222, would be at 0.318937, beyond the limit of 0.31.
  EXPECT_EQ(r.out,
            "   1    1    1    8 0.159468\n"
            "   2    2    0   12 0.260411\n"
            "   3    1    1   24 0.305359\n");
  // Without quotes the shell splits the symbol into four arguments.
  EXPECT_EQ(qxtool("hkl --cell 5.4307 5.4307 5.4307 90 90 90 --sg F d -3 m --smax 0.3").code, 2);
}

TEST_F(QxtoolCrystallography, SimilarityPrintsOneNumber) {
  const CliRun same = qxtool("similarity " + kCif + "ZnO.cif " + kCif + "ZnO.cif");
  EXPECT_EQ(same.code, 0);
  EXPECT_EQ(same.out, "100.0000\n");
  const CliRun other = qxtool("similarity " + kCif + "ZnO.cif " + kCif + "NaCl.cif 2000 0.5 60");
  EXPECT_EQ(other.code, 0);
  EXPECT_LT(std::stod(other.out), 60.0);
  const CliRun missing = qxtool("similarity " + kCif + "ZnO.cif " + kCif + "absent.cif");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.out.find("absent.cif"), std::string::npos);
}

}  // namespace

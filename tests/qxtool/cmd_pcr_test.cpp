// qxtool pcr: roundtrip, json, get and set on control-file fixtures.
#include <gtest/gtest.h>

#include "qxtool/run_qxtool.h"

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

RunResult qxtool(const std::string& args) { return run_qxtool(args); }

std::string fixture(const char* name) { return std::string(KALVENOR_FIXTURES) + "/pcr/" + name; }

// A file that cannot be opened gives an empty string, so two missing files would compare equal;
// check the exit code of the command that wrote them first.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Gives each test an empty scratch folder. The process id keeps parallel test processes apart, and
// removal after each test lets the checks for absent output files start clean.
class QxtoolPcr : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qxtool_pcr_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Only builds the path; the file exists once a test or the tool writes it.
  std::string out(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// The first pass may change the layout of the fixture, so its output is compared with a second
// pass over that output, not with the fixture itself.
TEST_F(QxtoolPcr, RoundtripIsStableAndRejectsOtherFiles) {
  ASSERT_EQ(qxtool("pcr roundtrip " + fixture("multi_tof.pcr") + " " + out("a.pcr")).code, 0);
  ASSERT_EQ(qxtool("pcr roundtrip " + out("a.pcr") + " " + out("b.pcr")).code, 0);
  EXPECT_EQ(read_text(out("a.pcr")), read_text(out("b.pcr")));
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // tool reads it.
  std::ofstream(out("junk.pcr")) << "not a control file\n";
  EXPECT_EQ(qxtool("pcr roundtrip " + out("junk.pcr") + " " + out("c.pcr")).code, 1);
  EXPECT_FALSE(std::filesystem::exists(out("c.pcr")));
  EXPECT_EQ(qxtool("pcr roundtrip " + out("missing.pcr") + " " + out("c.pcr")).code, 1);
  EXPECT_EQ(qxtool("pcr frobnicate x").code, 2);
}

// Patterns are counted from 0. Exit code 1 means the request was understood but could not be met,
// and 2 means the command line itself was wrong.
TEST_F(QxtoolPcr, JsonGetAndSet) {
  RunResult json = qxtool("pcr json " + fixture("single_points.pcr"));
  ASSERT_EQ(json.code, 0);
  EXPECT_NE(json.out.find("\"multipattern\": false"), std::string::npos);
  EXPECT_NE(json.out.find("\"custom_pcr\""), std::string::npos);

  const std::string multi = fixture("multi_tof.pcr");
  EXPECT_EQ(qxtool("pcr get " + multi + " psd --pattern 1").out, "0\n");
  EXPECT_EQ(qxtool("pcr get " + multi + " ncy").out, "10\n");
  EXPECT_EQ(qxtool("pcr get " + multi + " ddt1 --pattern 2").out, "6000.123\n");
  EXPECT_EQ(qxtool("pcr get " + multi + " phshift --phase Fe2O3 --pattern 0").out, "1\n");
  EXPECT_EQ(qxtool("pcr get " + multi + " c --phase Silicon --pattern 2").out, "5.4309\n");
  EXPECT_EQ(qxtool("pcr get " + multi + " type --phase Fe2O3 --site Fe1").out, "FE\n");
  EXPECT_EQ(qxtool("pcr get " + multi + " nba").code, 1);  // per-pattern tag without --pattern
  EXPECT_EQ(qxtool("pcr get " + multi + " sizetag --phase Fe2O3 --pattern 2").code, 1);

  ASSERT_EQ(qxtool("pcr set " + multi + " scale 0.00001 --phase Fe2O3 --pattern 0 -o " + out("s.pcr")).code,
            0);
  // Numbers are printed in the tool's own form, so 0.00001 reads back as 1e-05.
  EXPECT_EQ(qxtool("pcr get " + out("s.pcr") + " scale --phase Fe2O3 --pattern 0").out, "1e-05\n");
  ASSERT_EQ(qxtool("pcr set " + multi + " biso 2 --phase Fe2O3 --site O1 -o " + out("t.pcr")).code, 0);
  EXPECT_EQ(qxtool("pcr get " + out("t.pcr") + " biso --phase Fe2O3 --site O1").out, "2\n");
  EXPECT_EQ(qxtool("pcr set " + multi + " nba 3 -o " + out("u.pcr")).code, 1);
  EXPECT_EQ(qxtool("pcr set " + multi + " nba 3").code, 2);  // -o missing
}

// Two sites named alike: get and set refuse the label rather than reach the first site only.
TEST_F(QxtoolPcr, AmbiguousSiteLabelIsAnError) {
  std::string text = read_text(fixture("multi_tof.pcr"));
  const size_t at = text.find("\nO1     O ");
  ASSERT_NE(at, std::string::npos);
  // Skips the newline and swaps "O1 " for "Fe1", three characters for three, so the columns after
  // the label stay in place.
  text.replace(at + 1, 3, "Fe1");
  std::ofstream(out("dup.pcr")) << text;
  EXPECT_EQ(qxtool("pcr get " + out("dup.pcr") + " biso --phase Fe2O3 --site Fe1").code, 1);
  EXPECT_EQ(qxtool("pcr set " + out("dup.pcr") + " biso 2 --phase Fe2O3 --site Fe1 -o " + out("v.pcr")).code,
            1);
  // The refusal must leave no output file behind.
  EXPECT_FALSE(std::filesystem::exists(out("v.pcr")));
  // A request that names no site still works, since the repeated label plays no part in it.
  EXPECT_EQ(qxtool("pcr get " + out("dup.pcr") + " scale --phase Fe2O3 --pattern 0").code, 0);
}

}  // namespace

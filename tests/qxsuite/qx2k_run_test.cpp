// The engine program's run: outputs from a control file, and its failure texts.
#include <gtest/gtest.h>

#include <sstream>

#include "job_folder.h"
#include "qxfunctions/patterns/diffraction_io.h"
#include "qxfunctions/outputs/prfio.h"
#include "qxsuite/engine/run.h"

namespace {

// Runs the engine in-process and returns its log, with the exit code passed out through rc. The
// control file is looked up in the job folder; the data name is handed on as given, and an empty
// one leaves the argument out altogether.
std::string run_in(const qxtest::JobFolder& dir, const std::string& pcr, const std::string& data, int* rc) {
  std::ostringstream log;
  std::vector<std::string> args{dir.file(pcr)};
  if (!data.empty()) args.push_back(data);
  *rc = qxengine::run_qx2k(args, log);
  return log.str();
}

}  // namespace

TEST(Qx2kRun, SimulationWritesEveryOutputReadableByThePatternReaders) {
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/si_sim.pcr", "Si.pcr");
  // Starts from a value the test does not accept, so that a 0 can only come from the run itself.
  int rc = -1;
  const std::string log = run_in(dir, "Si.pcr", "", &rc);
  ASSERT_EQ(rc, 0) << log;
  for (const char* f : {"Si.sum", "Si.prf", "Si1.mic", "Si1.sub"}) EXPECT_TRUE(dir.exists(f)) << f;
  // Simulation folders read .sub files with the "free" reader; its points are the pattern grid.
  const qx::PointTable sub = qx::DiffractionIOFree().read_fromfile(dir.file("Si1.sub"));
  ASSERT_EQ(sub.rows(), 5501);
  EXPECT_DOUBLE_EQ(sub(0, 0), 10.0);
  EXPECT_NEAR(sub(5500, 0), 120.0, 1e-9);
  // The 111 peak at 28.44 deg is the strongest point.
  Eigen::Index imax = 0;
  sub.col(1).maxCoeff(&imax);
  // The tolerance is one grid step: 28.44 is point 922 of the grid, and the true maximum near
  // 28.442 lies just beside it.
  EXPECT_NEAR(sub(imax, 0), 28.44, 0.02);
  // The control file is rewritten (Pcr = 1) and still reads.
  EXPECT_NE(dir.read("Si.pcr").find("F d -3 m"), std::string::npos);
  // Without this reset the 0 of the first run could hide a second run that failed to set it.
  rc = -1;
  run_in(dir, "Si.pcr", "", &rc);
  EXPECT_EQ(rc, 0);
}

TEST(Qx2kRun, FailuresPrintTheWatchedTexts) {
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/si_sim.pcr", "Si.pcr");
  std::string sim = dir.read("Si.pcr");
  dir.copy_fixture("engine/tof.pcr", "tof.pcr");
  const std::string tof = dir.read("tof.pcr");
  // Edits a fresh copy each time, so changes do not carry over between cases. Text that is not
  // found makes replace throw, which stops the test instead of running an unchanged file.
  const auto with = [&sim](const std::string& from, const std::string& to) {
    std::string s = sim;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const struct {
    const char* name;
    std::string pcr;
    std::string data;
    const char* text;
  } cases[] = {
      {"garbage", "COMM nothing\n1 2 3\n", "", "Error reading the PCR"},
      {"missing data file", with("\n   2   7   1", "\n   0   7   1"), "none.xy", "does not exist"},
      {"time of flight", tof, "", "ERROR:"},
      {"unknown space group", with("F d -3 m", "Q q q"), "", "ERROR:"},
      {"huge cell", with("5.430900   5.430900   5.430900", "900.0000   900.0000   900.0000"), "",
       "Too many reflections"},
      {"magnetic phase",
       with("   0   0   0   0   0         0.000   0   7   0",
            "   1   0   0   0   0         0.000   0   7   0"),
       "", "ERROR:"},
      {"Fourier background without .bac", with("\n   2   7   1   0", "\n   2   7   1  -2"), "",
       "Error opening a BAC-file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.pcr;
    // Converted to std::string so that the characters are compared and not the two pointers.
    if (std::string(c.name) == "Fourier background without .bac") {
      // Nba -2 needs its window/cycles line after params5.
      const std::string p5 = "0.000000    0.00   0\n";
      text.replace(text.find(p5), p5.size(), p5 + "  12  3\n");
    }
    // The cases take turns with the same J.pcr. No J.bac is written in this folder, which the
    // Fourier case depends on.
    dir.write("J.pcr", text);
    int rc = 0;
    const std::string log = run_in(dir, "J.pcr", c.data, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(log.find(c.text), std::string::npos) << log;
    // A successful run prints this text, so a failing one must not, or a caller watching the
    // output would see both outcomes.
    EXPECT_EQ(log.find("finished normally"), std::string::npos);
  }
  int rc = 0;
  EXPECT_NE(run_in(dir, "absent.pcr", "", &rc).find("Error reading the PCR"), std::string::npos);
  EXPECT_EQ(rc, 1);
}

TEST(Qx2kRun, FourierFilteringStartsFromTheBackgroundFile) {
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/si_sim.pcr", "Si.pcr");
  std::string pcr = dir.read("Si.pcr");
  // 17 is the length of the search text, line break included. The replacement is just as long, so
  // the columns after it keep their places.
  pcr.replace(pcr.find("\n   2   7   1   0"), 17, "\n   2   7   1  -2");
  const std::string p5 = "0.000000    0.00   0\n";
  pcr.replace(pcr.find(p5), p5.size(), p5 + "  12  3\n");
  dir.write("Si.pcr", pcr);
  // The file has to exist before the run, which otherwise ends with an error. Its two points sit
  // at the ends of the 10 to 120 grid, so the first and last rows must return 200 and 90
  // unchanged.
  dir.write("Si.bac", "! Background file\n1.0e+01 2.0e+02\n1.2e+02 9.0e+01\n");
  int rc = -1;
  const std::string log = run_in(dir, "Si.pcr", "", &rc);
  ASSERT_EQ(rc, 0) << log;
  qx::PrfIO prf(dir.path().string(), "Si");
  prf.read_data();
  EXPECT_NEAR(prf.patterns(0, 4), 200.0, 1e-3);
  EXPECT_NEAR(prf.patterns(prf.patterns.rows() - 1, 4), 90.0, 1e-3);
  // Tests the interpolation itself: row 2750 is x = 10 + 55 = 65, and the straight line gives 200
  // - 110 * 55 / 110 = 145.
  EXPECT_NEAR(prf.patterns(2750, 4), 145.0, 1e-3);  // x = 65, halfway
}

// qxtool read, background, peaks and irf run as a child process on real and malformed files.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Checks the command-line tool from outside: a test writes small input files or picks fixtures,
// starts the executable as a child process, and compares exit code, standard output, standard
// error and exported files with expected text. The fixture class gives a test its own temporary
// directory, which holds the inputs, the captured streams and the exports until teardown removes
// it. Runs are sequential and reuse the same two capture files, so their text is copied into the
// result before the next run truncates them. Exit codes 0 to 3 are pinned here: success, data
// error, usage error and partial success.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(KALVENOR_FIXTURES) + "/";

struct RunResult {
  // Stays -1 when the child could not be started or was ended by a signal, which no test expects
  // as a code.
  int code = -1;
  std::string out, err;
  // Splits at newlines; a final newline adds no empty entry, so the size equals the number of
  // printed rows. Empty output gives an empty vector, hence the size assertions before front() or
  // [0].
  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }
};

class PatternCommands : public testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps tests apart when several test processes run at once.
    dir_ = fs::temp_directory_path() / ("qxtool_patterns_" + std::to_string(getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) const {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a child can open it.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // A file that cannot be opened yields an empty string rather than an error.
  static std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  /// Runs qxtool with an argument list (no shell), stdout and stderr captured in files.
  RunResult qxtool(std::vector<std::string> args) const {
    // The list was taken by value, so adding the program path leaves the caller's arguments as
    // they were.
    args.insert(args.begin(), std::string(KALVENOR_BIN_DIR) + "/qxtool");
    std::vector<char*> argv;
    // The pointers refer into the strings of args, so args must not grow or change between here
    // and the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = path("stdout.txt"), err = path("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    RunResult r;
    // Returns 0 on success and an error number otherwise; it does no PATH search, so argv[0] has
    // to be a full path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      // Waiting comes before the capture files are read, since they are complete only once the
      // child has ended.
      waitpid(pid, &status, 0);
      r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  fs::path dir_;
};

TEST_F(PatternCommands, ReadPrintsRowsOfEveryFormat) {
  struct Case {
    const char* fmt;
    std::string content;
    std::string first_line;
    size_t rows;
  };
  // Shared start of the d1ad2b input; the 5.0 on its third line is the position expected in the
  // first printed row, "5 1".
  const std::string ill = "t\n 1 2 0.05 4\n5.0\nx\n";
  const std::vector<Case> cases = {
      {"xys", "x y e\r\n1.25 10 3\r\n2.5 20 4", "1.25 10", 2},
      {"free", "10 0.5 11\n1 2\n3\n", "10 1", 3},
      {"socabim", "", "3 187", 2374},
      {"xrdml", "", "30.05 8", 196},
      {"d1ad2b", ill + "       1       2\nend\n-1000\n", "5 1", 2},
      {"d1bd20", "t\nx\nx\n 1 2 10 0 0.1 0 0 0\nx\n         5         6\nend\n-1000\n", "10 5", 2},
      {"dmc", "t\nx\n1 1 2\n     0.5     7.5\n", "1 0.5", 2},
  };
  for (const Case& c : cases) {
    // Empty content selects a fixture: empyrean.xrdml for xrdml, bt86.uxd otherwise. Other cases
    // are written to a file named after the format, such as p.xys.
    const std::string file =
        c.content.empty()
            ? kFixtures + "patterns/" + (std::string(c.fmt) == "xrdml" ? "empyrean.xrdml" : "bt86.uxd")
            : write(std::string("p.") + c.fmt, c.content);
    const RunResult r = qxtool({"read", "--format", c.fmt, file});
    EXPECT_EQ(r.code, 0) << c.fmt << ": " << r.err;
    ASSERT_EQ(r.lines().size(), c.rows) << c.fmt;
    EXPECT_EQ(r.lines().front(), c.first_line) << c.fmt;
  }
}

TEST_F(PatternCommands, BackgroundWritesTheAnchorExport) {
  const std::string bgr = path("bt86.uxd.bgr");
  const RunResult r = qxtool({"background", "--format", "socabim", "--log-p", "-2", "--anchors", "30",
                              "--bgr", bgr, kFixtures + "patterns/bt86.uxd"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.lines().size(), 2374u);
  EXPECT_TRUE(std::regex_match(r.lines()[0], std::regex("3 187 [-0-9.e+]+")));
  // 2374 rows sampled every 79 rows plus the last row: 32 anchors, 30 without the first and last.
  std::istringstream in(slurp(bgr));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The sampled rows are 0, 79, up to 30 * 79 = 2370, which makes 31; row 2373 is the 32nd, and
  // dropping both ends leaves 30.
  ASSERT_EQ(lines.size(), 30u);
  // Two columns with 18 decimals and a two-digit exponent; the match covers the whole line, so a
  // trailing blank fails too.
  const std::regex e18("-?\\d\\.\\d{18}e[+-]\\d\\d -?\\d\\.\\d{18}e[+-]\\d\\d");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, e18)) << line;
  // Positions start at 3.0 in steps of 0.015592, so row 79 lies at 4.231768.
  EXPECT_NEAR(std::stod(lines.front()), 3.0 + 79 * 0.015592, 1e-9);  // row 79, not row 0
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"bt86.uxd.bgr", "stderr.txt", "stdout.txt"}));  // no temp file left
}

TEST_F(PatternCommands, PeaksPrintAndExportThePeakList) {
  // Two Cu Kα doublets on a sloping background; the Kα2 lines go when the wavelengths are given.
  std::string xy;
  for (int i = 0; i < 8000; ++i) {
    const double x = 20 + 0.005 * i;
    // The background falls from 300 at x = 20 to about 220 at the end, giving 280 under the line
    // at 30 and 250 under the one at 45.
    double y = 300 - 2 * (x - 20);
    for (double c : {30.0, 45.0}) {
      // Bragg's law for the same lattice spacing: the sine of the half angle scales with the
      // wavelength ratio. The division by 360 halves the angle and converts it to radians. For c =
      // 30 the second line falls near 30.074, for c = 45 near 45.115, about five peak widths
      // (0.015) or more away, so both lines are resolved.
      const double c2 =
          2 * std::asin(std::sin(c * std::numbers::pi / 360) * 1.54431 / 1.54059) * 180 / std::numbers::pi;
      // The second line has half the height of the first, matching the ratio 0.5 passed with the
      // wavelengths below.
      y += 2000 * std::exp(-0.5 * std::pow((x - c) / 0.015, 2)) +
           1000 * std::exp(-0.5 * std::pow((x - c2) / 0.015, 2));
    }
    xy += std::to_string(x) + " " + std::to_string(y) + "\n";
  }
  const std::string file = write("doublets.xy", xy);
  const RunResult both = qxtool({"peaks", "--format", "xys", "--log-p", "-3", file});
  ASSERT_EQ(both.code, 0) << both.err;
  EXPECT_EQ(both.lines().size(), 4u) << both.out;
  const std::string aps = path("doublets.aps");
  const RunResult single = qxtool({"peaks", "--format", "xys", "--log-p", "-3", "--wavelength", "1.54059",
                                   "1.54431", "0.5", "--aps", aps, file});
  ASSERT_EQ(single.code, 0) << single.err;
  ASSERT_EQ(single.lines().size(), 2u);
  EXPECT_TRUE(
      std::regex_match(single.lines()[0], std::regex("30\\.000000 2\\d{3}\\.\\d{6} 2\\d\\d\\.\\d{6}")))
      << single.lines()[0];
  // The export must be the three header lines followed by exactly the bytes printed to standard
  // output; the header repeats the input path as it was passed.
  EXPECT_EQ(slurp(aps), "! Data File: " + file +
                            "\n! Format: 10 - xys\n! peak_position     peak_intensity    peak_background\n" +
                            single.out);
}

TEST_F(PatternCommands, IrfPrintsOneJsonObject) {
  const RunResult minimal = qxtool({"irf", write("m.irf", "JOBT XR\nGEOM BRAG\n")});
  ASSERT_EQ(minimal.code, 0) << minimal.err;
  // Compares the whole object, so key order, spacing and the final newline count. With no matching
  // line in the input a value is null, except ilo, which is 0 beside a null optional_ilo.
  EXPECT_EQ(minimal.out,
            "{\"res\": null, \"jobt\": 0, \"wave\": null, \"thrg\": null, \"prof\": null, \"cthm\": null, "
            "\"asym\": null, \"rkk\": null, \"ilo\": 0, \"optional_ilo\": null}\n");
  const RunResult full = qxtool({"irf", kFixtures + "irf/lab.irf"});
  ASSERT_EQ(full.code, 0) << full.err;
  EXPECT_NE(full.out.find("\"wave\": [1.54056, 1.54439, 0.5]"), std::string::npos) << full.out;
  EXPECT_NE(full.out.find("\"prof\": [7, 0.012, -0.004, 0.009]"), std::string::npos) << full.out;
}

TEST_F(PatternCommands, ErrorsGoToStderrWithExitCodes) {
  // Valid input, so the cases using it fail because of their arguments and not the data.
  const std::string good = write("good.xy", "1 2\n2 3\n3 4\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // exact stderr for data errors, a part of it for usage errors
  };
  const std::vector<Case> cases = {
      {{"read", "--format", "xys", path("none.xy")}, 1, "File " + path("none.xy") + " was not found!\n"},
      {{"read", "--format", "cif", good}, 1, "Format cif is not currently implemented!\n"},
      {{"read", "--format", "", good}, 1, "Please input a format from the list\n"},
      {{"read", "--format", "xys", write("bad.xy", "1 2\n3\n")},
       1,
       "File " + path("bad.xy") + ", line 2: expected 2 columns, found 1\n"},
      {{"irf", write("bad.irf", "WAVE 1.5\n")}, 1, "Error at reading WAVE from IRF file\n"},
      {{"read", good}, 2, "missing option --format"},
      {{"read", "--format", "xys", good, good}, 2, "expected exactly one FILE"},
      {{"peaks", "--format", "xys", "--wavelength", "1.5", "1.6", good}, 2, "three numbers"},
      {{"background", "--format", "xys", "--anchors", "500", good}, 2, "--anchors"},
      {{"background", "--format", "xys", "--log-p", "x", good}, 2, "not a number"},
      {{"background", "--format", "xys", write("two.xy", "1 2\n2 3\n")},
       1,
       "The background estimate needs at least 3 data points\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = qxtool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;  // nothing half-printed
    if (c.code == 1)
      EXPECT_EQ(r.err, c.err);
    else
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(PatternCommands, PartialFailuresAndRefusalsHaveTheirOwnExitCodes) {
  // A folder with an unreadable CIF: the table of the others, the failure on stderr, status 3.
  const RunResult some = qxtool({"cifs", kFixtures + "cif_folder"});
  EXPECT_EQ(some.code, 3) << some.err;
  EXPECT_NE(some.out.find("Sapphire"), std::string::npos) << some.out;
  EXPECT_NE(some.err.find("CIF READ ERROR"), std::string::npos) << some.err;
  fs::create_directories(dir_ / "good");
  fs::copy_file(kFixtures + "cif_folder/Silicon.cif", dir_ / "good" / "Silicon.cif");
  const RunResult all = qxtool({"cifs", path("good")});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_NE(all.out.find("Silicon"), std::string::npos) << all.out;

  const RunResult help = qxtool({"help"});
  EXPECT_NE(help.out.find("  3  some inputs could not be read"), std::string::npos) << help.out;

  // A search box no memory could hold is refused as a bad argument, before any work.
  for (const char* smax : {"1e6", "1e12", "1e300"}) {
    // The limit is passed as text and the message must echo it unchanged, for example 1e6 and not
    // 1000000.
    const RunResult hkl =
        qxtool({"hkl", "--cell", "5", "5", "5", "90", "90", "90", "--sg", "P 1", "--smax", smax});
    EXPECT_EQ(hkl.code, 2) << smax;
    EXPECT_NE(hkl.err.find(std::string("--smax ") + smax + " gives too many reflections"), std::string::npos)
        << hkl.err;
    EXPECT_TRUE(hkl.out.empty());
  }

  // Control files with an impossible counter are refused by every pcr subcommand.
  std::ifstream in(kFixtures + "pcr/single_points.pcr", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  const size_t remark = text.find("!Number of refined parameters");
  // Goes back from the remark to the start of its line and then to the first non-blank character,
  // the start of the counter. On a first line rfind returns npos, and adding 1 wraps to 0, which
  // is still right.
  const size_t b = text.find_first_not_of(' ', text.rfind('\n', remark) + 1);
  // Swaps only the characters up to the next blank: a line starting with 3 would then start with
  // 1000000000, the rest unchanged. The fixture must keep this remark and a blank after the
  // number.
  const std::string bad = write("bad.pcr", text.replace(b, text.find(' ', b) - b, "1000000000"));
  for (const char* sub : {"json", "roundtrip"}) {
    std::vector<std::string> args = {"pcr", sub, bad};
    // This subcommand also takes an output path, whose absence is checked after the loop: a
    // refused input must leave no file behind.
    if (std::string(sub) == "roundtrip") args.push_back(path("out.pcr"));
    const RunResult r = qxtool(args);
    EXPECT_EQ(r.code, 1) << sub;
    EXPECT_NE(r.err.find("not a control file"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(path("out.pcr")));
}

}  // namespace
